// QNSHARE's expression language: the COMPUTE, VALIDATE and IF statements of
// a MODIFY procedure, compiled by COMCTM into blocks of the procedure's core
// chain and evaluated by XQPOLV; beside them the small compile-time
// services the MODIFY parser calls (CASELG, LNKXTM, SETFIL, SUBTP1, SETELM).
//
// Statements (read from the raw command line, from the scan position on):
//
//   statement  = target "=" [rhs] ";"          (empty rhs: defines the field)
//              | test ";"                      (a bare test: value restrictions)
//   target     = field ["/" format]            (a format makes a new field, or
//                                               reuses the one this procedure
//                                               added under that name and format)
//   rhs        = expr | ["IF"] test "THEN" value ["ELSE" value]
//   value      = expr | "GOTO" label | "PERFORM" label | "CONTINUE"
//                (the last three in an A13 target only)
//   expr       = or-expression over: OR, AND, NOT, the relations EQ IS NE
//                IS-NOT LT LE GT EXCEEDS GE CONTAINS OMITS = <> < <= > >=,
//                x FROM a TO b, x NOT-FROM a TO b, "|" and "||"
//                concatenation, + - * / **, unary minus, numbers, quoted
//                texts ('' is a quote, at most 256 characters), field
//                names, D.field (the database value), and ABS INT SQRT LOG
//                MIN MAX EDIT.
//
// Arithmetic is done in double through the engine's real routines (FDADD,
// FDSUB, FDMUL, FDDIV, FDPOW, FDLN, FDINT, FDABS, FDNEG, FDCMP), so it
// rounds as the rest of the engine does; an I target truncates (FCDTL),
// an A target is blank-padded or cut.  Numbers are read by the engine's
// number reader: under the decimal-comma setting (ENVIR 356) a comma
// between two digits is the decimal separator ("1,5"), a comma before
// anything else separates function arguments.
//
// Dates: a field whose format is a date (YMD, MDYY, YYM, JUL, ...) holds
// the date's internal number under its date code (days, months or
// quarters since 1901).  A date plus or minus a number is a date of its
// code; a date less a date is their distance.  A constant that meets a
// date in a relation, a FROM ... TO, or an assignment to a date field
// (digits or a text in the code's order: 950131, '95/01/31') is read as a
// date of that code when the statement is compiled, and refused when it
// is none; a text constant taken from a date is read the same way.  Any
// other value meeting a date, or a date of another code, is converted
// when the statement runs (token 11: the engine's date reader for digits
// and texts, its date conversion between codes; a value that is no date
// is an evaluation error).  A branch value writes 13 characters: the label
// padded to 12, then a blank (GOTO) or "%" (PERFORM); CONTINUE, and an IF
// without ELSE whose test fails, write 13 blanks into an A target and 0
// into a numeric one.  Labels are handed to CASELG.
//
// The compiled form of one statement is one core-chain block (layout in
// qn/expr_chain.h), appended at the tail of the chain that BINS 572 heads,
// so that chain order is definition order.  The statements of one call that
// belong to one segment are linked into one statement chain; its handle
// (the integer address of its first block) goes to PARMS 1748 (main-line
// COMPUTE), 1744 (main-line VALIDATE) or 1228 + 4s (segment s).  A slot
// that already holds a handle has the new statements linked behind its
// chain.  Statements with an empty right-hand side define their field and
// join no statement chain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/message_numbers.h"

// COMCTM (kind, segment, segment map out, status out) compiles statements
// from the command line's scan position (CURRNT 160) until the next word
// does not begin a further statement, reading further lines (through the
// scanner) while a statement is incomplete, and leaves the scan position
// before the word that ended the chain.
//
//   kind     1 COMPUTE (and IF), 2 VALIDATE, 3 a value restriction (bare
//            tests allowed; chains per segment as for segment > 0)
//   segment  0 the main line: every statement joins the one main-line chain
//            of its kind; s > 0 an ON action of segment s: each statement
//            joins the chain of the highest-numbered segment whose database
//            fields it names (s when it names none)
//   map      8 bytes: the bit of every segment that got statements (bit 1
//            the high bit of byte 0); cleared first
//   status   0 compiled; else the message number (451 expression missing,
//            406 unknown field, 412 VALIDATE / 420 COMPUTE syntax or type
//            error, 471 label over 12 characters, 206 no memory, or the
//            number SETFLD refused a new field with, which SETFLD has shown
//            itself); the token in error is then the current word (CURRNT
//            0 and 8) and the number is in CURRNT 152.  COMCTM shows
//            nothing: the caller reports it (REPAIR or ERRMSG).  On failure
//            no handle slot changes and no block joins the core chain
//            (fields already added stay).
//
// Statements that follow a complete one are looked for on the rest of the
// line and on the next lines, except after a statement with an empty
// right-hand side that stood on the caller's line (the parser's generated
// "HOLDINDEX/I5=;" in the line area, whose own line it puts back): then
// only the rest of the line is looked at.  An IF (the target MDIF0101) is
// one statement: the scan position is left after its ";".
//
// When a line read to look for a further statement begins with END, RUN
// or QUIT, the scanner's end state is left as NEXT leaves it (CURRNT 148
// set, the current word empty): the caller tests CURRNT 148 before reading
// on.
QN_EXPORT void COMCTM(const int32_t* kind, const int32_t* segment, uint8_t* segment_map, int32_t* status);

// XQPOLV (handle, result out, field-present map, data-segment map) runs the
// statements of the chain whose handle is given, in order.
//
//   result   0 every statement ran and every test held; 1 a test failed
//            (VALIDATE target 0, or a bare test false): CURRNT 4 is then
//            the number of that statement's target field (0 for a bare
//            test) and the statements after it do not run; 2 an evaluation
//            error (divide by zero, overflow, SQRT or LOG of a value out of
//            their domain, a value that does not fit an I target): that
//            statement's target keeps its value and the chain stops.
//   present  the transaction's field-present map (bit f = field f); a
//            database field is present when its bit is set or its segment's
//            bit is set in the data-segment map; a stored target gets its
//            bit set.  D.field is present when its segment's bit is set.
//            Computed fields are always present.
//   segments the data-segment map (bit s = segment s has data).
//
// A missing operand makes arithmetic, concatenation and functions missing
// and relations false; a missing result stores the field's empty value
// (blanks or 0) and clears the target's present bit.  Values are read from
// LINREC (D.field from DATREC) at the descriptor's record position (RECDES
// descriptor word 58); results are written to LINREC.  A handle of 0 runs
// nothing (result 0).
QN_EXPORT void XQPOLV(const int32_t* handle, int32_t* result, uint8_t* present_map, const uint8_t* segment_map);

// CASELG (12-character name, status out) keeps a case name in the
// case-name reference table (CRTSTR 48 count, 52 capacity, 56 integer
// address; 12-byte entries, made with 64 entries and grown by 64); a name
// already there is not added again.  Status 0, or 206 when the table
// cannot grow (the table is then as it was).
QN_EXPORT void CASELG(const uint8_t* name, int32_t* status);

// LNKXTM (8-character subroutine name, address out, two unused arguments):
// the address of a user-written subroutine.  No subroutine is ever loaded
// for a name that comes from a procedure, so the answer is always 0 ("not
// loaded").
QN_EXPORT void LNKXTM(const uint8_t* name, uint32_t* address, const void* unused1, const void* unused2);

// SETFIL (8-character ddname, status out) opens the ddname for input:
// status 0 when it can be read, else 1.  The ddname stays open for the
// run's readers.
QN_EXPORT void SETFIL(const uint8_t* ddname, int32_t* status);

// SUBTP1 (text, text length, out, out capacity in / length out, status out)
// turns one TYPE or screen text line into its compact form: a run of items
// ended by a 0 byte, the whole padded with 0 bytes to a multiple of 4.
//   item 2, text:   2, length n (1-255), the n characters
//   item 1, field:  1, display code (2 the transaction value, 1 D.field,
//                   shown only), field number (16 bits), display length (16
//                   bits), 0 (16 bits): 8 bytes
// In the text "<name" or "<name>" (and "<D.name", "<T.name") names a field;
// "<<" stands for "<".  Status 0; 406 for an unknown field (its name is the
// current word); 417 when the out area is too small.
QN_EXPORT void SUBTP1(const uint8_t* text, const int32_t* length, uint8_t* out, int32_t* out_length,
                      int32_t* status);

// SETELM (a form's entry list, position in/out, field code, second word,
// status out) writes one entry of two 16-bit words at word position (from
// 1) of the list and advances the position by 2:
//   field f (1-1999)     a FREEFORM or PROMPT field: f, or f + 4000 with
//                        a prompt text reference as the second word
//   -f                   a FIXFORM field with its width in columns (0: the
//                        field's display length)
//   6000, n              FIXFORM: move n columns (negative: back)
//   6001                 FIXFORM: go on at the next record's first column
// For the FIXFORM entries the column is counted over the list's entries
// before the position (a move never goes before the first column): a
// field or move that would end past the 300 columns of the record the
// reader holds, or a width below 1, gives status 429 and nothing is
// written; so does a field numbered 2000 or more, whose number the list's
// control codes take.  Status 0; 406 for a field number that is not a field of the
// description.
QN_EXPORT void SETELM(uint8_t* list, int32_t* position, const int32_t* field, const int32_t* second,
                      int32_t* status);

namespace qn::expr {

enum Kind : int32_t { COMPUTE = 1, VALIDATE = 2, RESTRICTION = 3 };

inline constexpr int32_t kMissingExpression = msgno::EXPRESSION_MISSING;
inline constexpr int32_t kBadField = msgno::INVALID_FIELD_NAME;
inline constexpr int32_t kNotPlaced = msgno::FIELD_NOT_IN_FORM;
inline constexpr int32_t kValidateError = msgno::VALIDATE_ERROR;
inline constexpr int32_t kComputeError = msgno::COMPUTE_ERROR;
inline constexpr int32_t kLabelTooLong = msgno::CASE_NAME_TOO_LONG;
inline constexpr int32_t kNoMemory = msgno::INSUFFICIENT_MEMORY;

// XQPOLV's results.
inline constexpr int32_t kHolds = 0;
inline constexpr int32_t kTestFailed = 1;
inline constexpr int32_t kEvaluationError = 2;

// Releases every block of the core chain that BINS 572 heads (each block
// gives its size at +4) and clears the head: RLCSA's work on the memory
// context in force.
void release_core_chain();

// The deepest evaluation stack a statement may need.
inline constexpr int kMaxStack = 32;
// The longest quoted text.
inline constexpr int kMaxText = 256;
// A branch value's length: the label (12) and the PERFORM mark.
inline constexpr int kLabelBytes = 12;
inline constexpr int kBranchBytes = 13;
inline constexpr char kPerformMark = '%';

// The relation words, with the op code an expression compiles them to and
// the relation code of a screening test (PACTES) that means the same; a
// FROM or NOT-FROM takes its TO value as the range's end.
struct RelationWord {
  const char* word;
  uint8_t op;         // 0: FROM and NOT-FROM, compiled as two relations
  uint8_t screening;  // PACTES's relation
};
inline constexpr RelationWord kRelationWords[] = {
    {"EQ", 33, 1},       {"IS", 33, 1},     {"NE", 34, 3},      {"IS-NOT", 34, 3}, {"LT", 35, 6},
    {"LE", 37, 5},       {"GT", 36, 8},     {"EXCEEDS", 36, 8}, {"GE", 38, 7},     {"CONTAINS", 39, 9},
    {"OMITS", 40, 10},   {"FROM", 0, 14},   {"NOT-FROM", 0, 13}, {"=", 33, 1},     {"<>", 34, 3},
    {"<", 35, 6},        {"<=", 37, 5},     {">", 36, 8},       {">=", 38, 7},
};
// The entry of a relation word (upper case), nullptr when it is none.
inline const RelationWord* relation_word(const char* w, size_t n) {
  for (const RelationWord& r : kRelationWords)
    if (std::char_traits<char>::length(r.word) == n && std::char_traits<char>::compare(r.word, w, n) == 0) return &r;
  return nullptr;
}

// SUBTP1's items.
inline constexpr uint8_t kItemField = 1;
inline constexpr uint8_t kItemText = 2;
inline constexpr uint32_t FIELD_ITEM_BYTES = 8;
inline constexpr At<uint8_t> ITEM_CODE{0};
inline constexpr At<uint8_t> ITEM_DISPLAY{1};  // field items: 2 transaction value, 1 D.field
inline constexpr At<uint8_t> ITEM_TEXT_LENGTH{1};
inline constexpr uint32_t ITEM_TEXT = 2;
inline constexpr At<int16_t> ITEM_FIELD{2};
inline constexpr At<int16_t> ITEM_WIDTH{4};

}  // namespace qn::expr
