// The MODIFY language's constant words: the statement, ON condition,
// ON MATCH and ON NOMATCH action tables, the LOG event table and the small
// tables of single statements, each a run of fixed-width blank-padded
// entries searched with the engine's table search (LKP: the first entry
// whose first `compare` characters equal the word's wins), and the other
// words and generated texts the parser writes.
#pragma once
#include <cstdint>
#include <string_view>

namespace qn::modify {

struct KeywordTable {
  std::string_view entries;  // count x width characters
  int16_t width;             // bytes per entry
  int16_t compare;           // characters compared
  int16_t count() const { return int16_t(entries.size() / size_t(width)); }
};

// 1-based entry number of the word (at least `compare` characters,
// blank-padded as the scanner gives it), 0 when no entry matches.
int lookup(const KeywordTable& table, const uint8_t* word);

// Statement numbers: the entry numbers of the statement table.
enum Statement : int {
  ST_DATA = 1, ST_FORM, ST_UPDATE, ST_INCLUDE, ST_DELETE, ST_MATCH, ST_VALIDATE, ST_COMPUTE, ST_LOG,
  ST_CHECK, ST_ON, ST_NOMATCH, ST_PROMPT, ST_START, ST_STOP, ST_FREEFORM, ST_LOOKUP, ST_FIXFORM,
  ST_CRTFORM, ST_TYPE, ST_CASE, ST_ENDCASE, ST_GOTO, ST_IF, ST_NEXT, ST_ECHO, ST_TRACE, ST_REPT,
  ST_INIT, ST_HOLD, ST_ENDREPEAT, ST_GOSUB, ST_GETHOLD, ST_DEACTIVATE, ST_REPEAT, ST_REPOSITION,
  ST_ACTIVATE, ST_SQL, ST_VSAM, ST_SQLDBC, ST_PERFORM, ST_DO, ST_RESTORE, ST_AUTO, ST_AUTORUN,
  ST_QUARN, ST_NEXT_DOT, ST_SORTHOLD, ST_DEBUG, ST_WINFORM
};

// 50 statements, compared on 5 characters: VALID is VALIDATE, DEACT is
// DEACTIVATE, and ON is found before anything later that begins alike.
inline constexpr KeywordTable kStatements{
    "DATA    FORM    UPDATE  INCLUDE DELETE  MATCH   VALIDATECOMPUTE LOG     CHECK   "
    "ON      NOMATCH PROMPT  START   STOP    FREEFORMLOOKUP  FIXFORM CRTFORM TYPE    "
    "CASE    ENDCASE GOTO    IF      NEXT    ECHO    TRACE   REPT.   INIT.   HOLD    "
    "ENDREPEAGOSUB   GETHOLD DEACTIVAREPEAT  REPOSITIACTIVATESQL     VSAM    SQLDBC  "
    "PERFORM DO.     RESTORE AUTO    AUTORUN QUARN   NEXT.   SORTHOLDDEBUG   WINFORM ",
    8, 5};

// The actions after ON MATCH (34), compared on 8 characters.
inline constexpr KeywordTable kOnMatchActions{
    "INCLUDE UPDATE  DELETE  REJECT  CONTINUECOMPUTE VALIDATETYPE    CRTFORM PROMPT  "
    "FREEFORMFIXFORM GOTO    IF      FORM    REPT.   INIT.   HOLD    ENDREPEAGOSUB   "
    "GETHOLD DEACTIVAREPEAT  REPOSITIACTIVATESQL     VSAM    SQLDBC  PERFORM DO.     "
    "RESTORE QUARN   SORTHOLDWINFORM ",
    8, 8};

// The actions after ON NOMATCH (31), compared on 8 characters; the same
// table serves the two-sided conditions, which accept only CRTFORM,
// PROMPT, GOTO, IF, WINFORM and the entries from REPT. to SORTHOLD.
inline constexpr KeywordTable kOnNomatchActions{
    "REJECT  INCLUDE COMPUTE VALIDATECRTFORM PROMPT  FREEFORMFIXFORM FORM    GOTO    "
    "IF      TYPE    REPT.   INIT.   HOLD    ENDREPEAGOSUB   GETHOLD DEACTIVAREPEAT  "
    "REPOSITIACTIVATESQL     VSAM    SQLDBC  PERFORM DO.     RESTORE QUARN   SORTHOLD"
    "WINFORM ",
    8, 8};

// The conditions after ON (10), compared on 8 characters.
inline constexpr KeywordTable kOnConditions{
    "MATCH   NOMATCH VALID   INVALID MATCH/NONOMATCH/NEXT    NONEXT  NEXT/NONNEXT.   ", 8, 8};

enum OnCondition : int {
  ON_MATCH = 1, ON_NOMATCH, ON_VALID, ON_INVALID, ON_MATCH_NOMATCH, ON_NOMATCH_MATCH, ON_NEXT,
  ON_NONEXT, ON_NEXT_NONEXT, ON_NEXT_DOT
};

// Which action lists an ON condition selects.
enum class OnSide { Match, Nomatch, Both, Valid, Invalid };
OnSide on_side(int condition);

// Whether an action of the ON NOMATCH table may follow a two-sided
// condition (MATCH/NOMATCH, NOMATCH/MATCH, NEXT/NONEXT).
bool allowed_on_both(int nomatch_action);

// The LOG events (6), compared on 8 characters; the run time's reject
// categories bear the same words.
inline constexpr KeywordTable kLogEvents{"NOMATCH INVALID FORMAT  DUPL    TRANS   ACCEPT  ", 8, 8};

// Small tables.
inline constexpr KeywordTable kDataWords{"ON  VIA ", 4, 3};
inline constexpr KeywordTable kLogMsgWords{"OFF ON  ", 4, 4};
inline constexpr KeywordTable kCheckWords{"ON OFF", 3, 3};
inline constexpr KeywordTable kTypeAtWords{"STARTEND  ", 5, 4};

// The reserved targets of GOTO, GOSUB and PERFORM (12 characters each).
inline constexpr KeywordTable kReservedTargets{
    "TOP         ENDCASE     EXITREPEAT  ENDREPEAT   EXIT        ", 12, 12};

// Names and generated statements.
inline constexpr std::string_view kErrorField = "QRNERROR    ";
inline constexpr std::string_view kErrorFieldStatement = "QRNERROR/I5=;";
inline constexpr std::string_view kCurrentField = "QRCURRENT   ";
inline constexpr std::string_view kCurrentFieldFormat = "I4      ";
inline constexpr std::string_view kRepeatCountField = "REPEATCOUNT ";
inline constexpr std::string_view kRepeatCountStatement = "REPEATCOUNT/I5=;";
inline constexpr std::string_view kHoldIndexStatement = "HOLDINDEX/I5=;";
inline constexpr std::string_view kHoldCountStatement = "HOLDCOUNT/I5=;";
inline constexpr std::string_view kIfComputePrefix = "MDIF0101/A13=";
inline constexpr std::string_view kAtStartCase = " AT    START";
inline constexpr std::string_view kTopCase = "TOP         ";
inline constexpr std::string_view kListingDdname = "HLIPRINT";
inline constexpr std::string_view kFiledefWords = "FILEDEF HLIPRINTTERM    ";
inline constexpr std::string_view kTypeDdname = "SYSPRINT";
inline constexpr std::string_view kScreenReader = "KIVEN   ";

// The parser's report and notice FORMATs.
inline constexpr std::string_view kFieldAreasFormat = "('    TOTAL SIZE OF FIELD AREAS:',I5)";
inline constexpr std::string_view kTotalFieldsFormat = "('    TOTAL NUMBER OF FIELDS   :',I5)";
inline constexpr std::string_view kDatabaseFieldsFormat = "('    NUMBER OF DATABASE FIELDS:',I5)";
inline constexpr std::string_view kInCaseFormat = "(' IN CASE: ',A12)";
inline constexpr std::string_view kNotSupportedFormat = "(' SUBCOMMAND RECOGNIZED BUT NOT SUPPRTED: ',A8)";

}  // namespace qn::modify
