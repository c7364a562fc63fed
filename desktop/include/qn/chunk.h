// The procedure chunk parser of QWDESK: a stored procedure split into
// its statements.  CWORDPAIRSPARSER reads the procedure line by line,
// classifies each line by its first word (and by whether a second word
// follows it) with two keyword tables, and builds a CPARSERFILECHUNKLIST
// of CFILECHUNKs: one per report request, DEFINE, MODIFY, run of SET
// lines, EX line and so on, each carrying the comment lines that stood
// directly before it.  The parser works on words only.
//
// A keyword table is an array of KEYWORD records, exported as laid-out
// data (INITIAL_KEYS, TERMINAL_KEYS).  One record, 24 bytes, little-endian:
//
//   +0  14  word, NUL-padded
//   +14  2  length of the word
//   +16  2  alone: 1 = matches only a line of one word, 0 = only when a
//           second word follows
//   +18  2  prefix: 1 = the first word need only begin with the word
//   +20  2  kind: 0 line statement whose consecutive lines of one type
//           join, 1 multi-line statement, 2 line statement, 3 blank line
//           or terminator
//   +22  2  KEYTYPE (the kChunk* numbers below)
//
// A table's first record (the word one blank, length 1) stands for a line
// without words; the table ends with a record of length 0.
#pragma once
#include <cstdint>
#include <istream>

#include "qn/afx.h"
#include "qn/api.h"
#include "qn/bytes.h"

struct KEYWORD {
  uint8_t bytes[24];
};
static_assert(sizeof(KEYWORD) == 24);

namespace qn::chunk {

inline constexpr uint32_t KEYWORD_BYTES = 24;
inline constexpr uint32_t WORD_BYTES = 14;
inline constexpr At<uint16_t> WORD_LENGTH{14}, ALONE{16}, PREFIX{18}, KIND{20}, KEYTYPE{22};

enum : int16_t {
  KIND_JOINING_LINE = 0,
  KIND_MULTI_LINE = 1,
  KIND_LINE = 2,
  KIND_BLANK_OR_END = 3,
};

// KEYTYPE values.
enum : int16_t {
  TABLE = 1,
  TABLEF = 2,
  DEFINE = 3,
  MODIFY = 4,
  GRAPH = 5,
  WINFORM = 8,
  FILEDEF = 9,
  JOIN = 10,
  SET = 11,
  USE = 12,
  LET = 13,
  EXEC = 14,
  INCLUDE = 15,
  LINK = 16,
  GARBAGE = 17,
  COMMENT = 19,
  END_OF_STATEMENT = 20,  // also the type of a new chunk
  BLANK = 21,
  SCRIPT = 22,
};

// The longest line a procedure file gives; a longer one is read as
// several lines of at most this many characters.
inline constexpr int LINE_CHARS = 254;

// The record's word (up to its length) and fields.
std::string word_of(const KEYWORD& k);
inline int16_t kind_of(const KEYWORD& k) { return int16_t(KIND.get(k.bytes)); }
inline int16_t type_of(const KEYWORD& k) { return int16_t(KEYTYPE.get(k.bytes)); }

}  // namespace qn::chunk

// The two tables: words that start a statement (29 records) and words
// that end a multi-line statement (4 records).
QN_EXPORT const KEYWORD INITIAL_KEYS[29];
QN_EXPORT const KEYWORD TERMINAL_KEYS[4];

class QN_API CWORDPAIRSTABLE {
 public:
  // The record of the table that the line's first word (and whether a
  // second one follows) matches: the table's first record for a line
  // without words, null when none matches.
  const KEYWORD* LOOKUP(const char* line, const KEYWORD* table) const;
  const KEYWORD* LOOKUP(const CString& line, const KEYWORD* table) const { return LOOKUP(line.c_str(), table); }
};

// One statement: its lines and the comment lines before it.  The chunk
// owns both arrays (the comment array may be absent).
class QN_API CFILECHUNK : public CObject {
 public:
  CFILECHUNK();
  ~CFILECHUNK() override;
  CFILECHUNK(const CFILECHUNK&) = delete;
  CFILECHUNK& operator=(const CFILECHUNK&) = delete;

  void ADDLINE(const char* line);
  void ADDLINE(const CString& line) { ADDLINE(line.c_str()); }
  CStringArray& GETARRAY() { return *lines_; }
  CStringArray* GETCSTRINGARRAYPOINTER() { return lines_; }
  CStringArray* GETCSTRINGCOMMENTARRAYPOINTER() { return comments_; }
  // Replace an array: the chunk takes the new one and deletes the old.
  void SETARRAY(CStringArray* lines);
  void SETCOMMENTARRAY(CStringArray* comments);

  void SETTYPE(int16_t type) { type_ = type; }
  int16_t GETTYPE() const { return type_; }
  void SETBUSYFLAG(int16_t busy) { busy_ = busy; }
  int16_t GETBUSYFLAG() const { return busy_; }

  void RESETITERATOR() { iterator_ = 0; }
  // The next line, null after the last.
  const CString* GETNEXTLINE();

  // The comment lines become a copy of lines; their number.
  int SAVECOMMENTCHANGES(const CStringArray& lines);
  // 1 when the comment lines were marked changed or differ from lines
  // (which marks them), 0 when equal.
  int ISCOMMENTCHANGED(const CStringArray& lines);

 private:
  CStringArray* lines_;
  CStringArray* comments_ = nullptr;
  int16_t comment_changed_ = 0;
  int16_t iterator_ = 0;
  int16_t type_ = qn::chunk::END_OF_STATEMENT;
  int16_t busy_ = 0;
};

// The chunks of a procedure in order, and the building steps the parser
// uses.  The list owns its chunks and the pending comment lines.
class QN_API CPARSERFILECHUNKLIST : public CObject {
 public:
  CPARSERFILECHUNKLIST() = default;
  ~CPARSERFILECHUNKLIST() override;
  CPARSERFILECHUNKLIST(const CPARSERFILECHUNKLIST&) = delete;
  CPARSERFILECHUNKLIST& operator=(const CPARSERFILECHUNKLIST&) = delete;

  int GETCOUNT() const { return list_.GetCount(); }
  int16_t GETDIRTYSTATE() const { return dirty_; }
  void SETDIRTYSTATE(int flag) { dirty_ = flag ? 1 : 0; }

  // Close the open chunk; the iteration starts at the first chunk (at
  // chunk i).
  void RESETITERATOR();
  void RESETITERATOR(int i);
  // The next chunk of the iteration, null at the end.
  CFILECHUNK* GETNEXTCHUNK();
  // Chunk i, null when there is none.
  CFILECHUNK* GETCHUNKAT(int i) const;
  // Removes and deletes chunk i: 0 when there is none, else 1.
  int DELETEAT(int i);
  // Close the open chunk and insert a garbage chunk of one empty line
  // before (after) chunk i; 1.
  int INSERTNEWBEFORE(int i);
  int INSERTNEWAFTER(int i);
  // Puts the chunks parsed from an edited chunk's text (appended at the
  // end, from first on) in place of chunk target; 0 for arguments that do
  // not fit (first < last <= count and target < first), else 1.
  int MERGETAIL(int first, int last, int target);

  // The building steps.
  void STARTLINECHUNK(const char* line, int16_t type);
  void STARTMULTICHUNK(const char* line, int16_t type);
  void STARTGARBAGE(const char* line);
  void ADDLINE(const char* line);
  void ENDMULTICHUNK(const char* line);
  void STARTLINECHUNK(const CString& line, int16_t type) { STARTLINECHUNK(line.c_str(), type); }
  void STARTMULTICHUNK(const CString& line, int16_t type) { STARTMULTICHUNK(line.c_str(), type); }
  void STARTGARBAGE(const CString& line) { STARTGARBAGE(line.c_str()); }
  void ADDLINE(const CString& line) { ADDLINE(line.c_str()); }
  void ENDMULTICHUNK(const CString& line) { ENDMULTICHUNK(line.c_str()); }
  // Closes the open chunk; comment lines still pending become a garbage
  // chunk without lines.
  void ENDCOMMENTCHUNK();
  // Collapses each run of JOIN chunks from chunk from on into its first.
  void JOINTHEJOINS(int from);

 private:
  void close_open();
  void start(const char* line, int16_t type, int16_t state);

  int16_t dirty_ = 0;
  int16_t open_state_ = 0;  // 0 none or garbage, 1 multi-line, 2 line statement
  CObList list_;
  CFILECHUNK* open_ = nullptr;
  CStringArray* pending_comments_ = nullptr;
  POSITION iterator_ = nullptr;
};

class QN_API CWORDPAIRSPARSER : public CObject {
 public:
  // Keeps the tables and parses the file at once.
  CWORDPAIRSPARSER(const CString& file, const KEYWORD* initial_keys, const KEYWORD* terminal_keys);
  ~CWORDPAIRSPARSER() override;
  CWORDPAIRSPARSER(const CWORDPAIRSPARSER&) = delete;
  CWORDPAIRSPARSER& operator=(const CWORDPAIRSPARSER&) = delete;

  // The chunk list; null when the file could not be opened.
  CPARSERFILECHUNKLIST* GETCHUNKLIST() const { return list_; }

  // Parses a procedure file (a DOS name) into a new list, which replaces
  // the parser's; when it cannot be opened, the "Cannot open file" box
  // with the name as caption, and null.
  CPARSERFILECHUNKLIST* PARSE(const CString& file);
  // Parses a stream into a new list (the caller's).
  CPARSERFILECHUNKLIST* PARSE(std::istream& in);
  // Parses the lines of the first array, then of the second (may be null),
  // appending their chunks to the parser's list; the list.
  CPARSERFILECHUNKLIST* PARSE(const CStringArray* lines, const CStringArray* more_lines);

  // Writes the list as text to a file (a DOS name): 1, or 0 when it could
  // not be written (logged).
  int DUMP(const CString& file) const;

 private:
  struct Run;
  void feed(Run& run, const char* line);
  void finish(Run& run);

  const KEYWORD* initial_;
  const KEYWORD* terminal_;
  int16_t state_ = 0;  // 0 between statements, 1 in a multi-line one, 2 after a line statement, 3 after its end line
  CPARSERFILECHUNKLIST* list_ = nullptr;
  CWORDPAIRSTABLE table_;
};
