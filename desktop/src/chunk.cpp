// The procedure chunk parser: the keyword look-up, the chunks, the chunk
// list and its building steps, the splitter over a file, a stream and
// line arrays, and the dump.
//
// The dump (DUMP) is a text file of CR LF lines, two blocks a chunk:
//
//   <(Unknown Type.) START>        the comment lines' block (type 19)
//   "-* a comment line"            each line in double quotes
//   <(Unknown Type.) END>
//   <TABLE START>                  the chunk's own type name
//   "TABLE FILE CAR"
//   <TABLE END>
#include "qn/chunk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qn/dosname.h"
#include "qn/log.h"
#include "qn/msgbox.h"
#include "qn/resstrings.h"

using namespace qn;

namespace qn::chunk {

// Splits procedure text into typed chunks, keeps them in an ordered list that can be walked and
// edited, and writes that list out as a text dump. A line goes through LOOKUP against a keyword
// table, and feed's state turns the answer into a call on the chunk list: open a chunk, add the
// line, or close the chunk. The chunk being built stays outside the list until close_open moves it
// in, or, for comments, keeps its lines for the next statement. So finish must run after the last
// line, and JOINTHEJOINS may merge neighbouring JOIN chunks after that.
std::string word_of(const KEYWORD& k) {
  size_t n = WORD_LENGTH.get(k.bytes);
  if (n > WORD_BYTES) n = WORD_BYTES;
  return std::string(reinterpret_cast<const char*>(k.bytes), n);
}

}  // namespace qn::chunk

namespace {

constexpr uint16_t kCannotOpenFile = 20484;

bool is_separator(char c) { return c == ' ' || c == '\n' || c == '\t' || c == ',' || c == ':'; }

// The first and second word of a line.
void first_words(const char* line, std::string* first, bool* has_second) {
  // Of the second word, just its presence is reported: "TABLE FILE CAR" gives TABLE and true,
  // while "END  " gives END and false, because trailing separators are passed before the test. A
  // blank line gives an empty first word and false.
  const char* p = line;
  while (*p && is_separator(*p)) ++p;
  const char* start = p;
  while (*p && !is_separator(*p)) ++p;
  first->assign(start, size_t(p - start));
  while (*p && is_separator(*p)) ++p;
  *has_second = *p != '\0';
}

const char* type_name(int16_t type) {
  switch (type) {
    case chunk::TABLE: return "TABLE";
    case chunk::DEFINE: return "DEFINE";
    case chunk::MODIFY: return "MODIFY";
    case chunk::GRAPH: return "GRAPH";
    case chunk::WINFORM: return "WINFORM";
    case chunk::FILEDEF: return "FILEDEF";
    case chunk::JOIN: return "JOIN";
    case chunk::SET: return "SET";
    case chunk::USE: return "USE";
    case chunk::LET: return "LET";
    case chunk::GARBAGE: return "GARBAGE";
    case chunk::END_OF_STATEMENT: return "NAKEY";
    // COMMENT has no case of its own, and the dump's comment blocks get their marker text from
    // this default; a new case for it would change the dump format.
    default: return "(Unknown Type.)";
  }
}

// A null array does not count as one empty line, so MERGETAIL keeps a chunk whose comment pointer
// is null.
bool holds_one_empty_line(const CStringArray* a) { return a && a->GetSize() == 1 && a->GetAt(0).IsEmpty(); }

}  // namespace

// --- the look-up ---

const KEYWORD* CWORDPAIRSTABLE::LOOKUP(const char* line, const KEYWORD* table) const {
  // There are three kinds of answer: null for a line that no record fits, the table's first record
  // for a line without words, and otherwise the matching record. Callers compare the pointer with
  // the first record to recognise blank lines.
  if (!table) return nullptr;
  std::string first;
  bool second = false;
  first_words(line ? line : "", &first, &second);
  if (first.empty()) return &table[0];
  // Record 0 is reserved for blank lines, so the search starts at 1, and it ends at the record of
  // length 0, without which it would run off the table. The first fitting record wins, so the
  // order of the records matters.
  for (const KEYWORD* k = table + 1; chunk::WORD_LENGTH.get(k->bytes) != 0; ++k) {
    const size_t n = std::min<size_t>(chunk::WORD_LENGTH.get(k->bytes), chunk::WORD_BYTES);
    // Without the prefix mark the lengths must agree: TABLEF, six characters, does not match the
    // TABLE record, five. With it, "-*" also matches a first word such as "-*note".
    if (chunk::PREFIX.get(k->bytes) == 0 && n != first.size()) continue;
    const bool alone = chunk::ALONE.get(k->bytes) == 1;
    // A record marked alone fits a line of one word, an unmarked one a line with more. A keyword
    // valid both ways therefore needs two records; an END record marked alone passes over "END X".
    if (alone == second) continue;
    if (first.size() >= n && std::memcmp(first.data(), k->bytes, n) == 0) return k;
  }
  return nullptr;
}

// --- a chunk ---

CFILECHUNK::CFILECHUNK() : lines_(new CStringArray) { lines_->SetSize(0, 100); }

// The chunk owns both arrays, including those handed in through SETARRAY and SETCOMMENTARRAY.
CFILECHUNK::~CFILECHUNK() {
  delete lines_;
  delete comments_;
}

void CFILECHUNK::ADDLINE(const char* line) { lines_->Add(line ? line : ""); }

// Takes ownership, so the array must come from new and must not be given to a second chunk. Null
// becomes a fresh empty array, because ADDLINE and GETNEXTLINE use lines_ without a test. Passing
// the array already held must return early, or it would be deleted and then kept.
void CFILECHUNK::SETARRAY(CStringArray* lines) {
  if (lines == lines_) return;
  delete lines_;
  lines_ = lines ? lines : new CStringArray;
}

// Ownership passes as in SETARRAY, but null is stored as it is and means that the chunk has no
// comment lines.
void CFILECHUNK::SETCOMMENTARRAY(CStringArray* comments) {
  if (comments == comments_) return;
  delete comments_;
  comments_ = comments;
}

// The pointer leads into the chunk's own array, so it must not be kept across a change of the
// lines.
const CString* CFILECHUNK::GETNEXTLINE() {
  if (iterator_ < 0 || iterator_ >= lines_->GetSize()) return nullptr;
  return &lines_->GetAt(iterator_++);
}

int CFILECHUNK::SAVECOMMENTCHANGES(const CStringArray& lines) {
  // With the chunk's own array as the source, RemoveAll below would empty it before anything was
  // copied.
  if (&lines == comments_) return comments_->GetSize();
  if (!comments_) comments_ = new CStringArray;
  comments_->RemoveAll();
  for (int i = 0; i < lines.GetSize(); ++i) comments_->Add(lines.GetAt(i));
  return comments_->GetSize();
}

// Once a difference has been seen, comment_changed_ stays set and later calls answer 1 without
// comparing. A chunk without a comment array equals an empty argument, as both count 0 lines.
int CFILECHUNK::ISCOMMENTCHANGED(const CStringArray& lines) {
  if (comment_changed_) return 1;
  const int have = comments_ ? comments_->GetSize() : 0;
  bool same = have == lines.GetSize();
  for (int i = 0; same && i < have; ++i) same = comments_->GetAt(i) == lines.GetAt(i);
  if (same) return 0;
  comment_changed_ = 1;
  return 1;
}

// --- the chunk list ---

CPARSERFILECHUNKLIST::~CPARSERFILECHUNKLIST() {
  // GetNext moves p on before the chunk is deleted. The open chunk and the pending comments are
  // not in the list, so they are deleted separately below.
  for (POSITION p = list_.GetHeadPosition(); p;) delete list_.GetNext(p);
  list_.RemoveAll();
  delete open_;
  delete pending_comments_;
}

// A closing comment chunk hands its lines on to the next statement; any
// other takes the comment lines pending and joins the list.
void CPARSERFILECHUNKLIST::close_open() {
  CFILECHUNK* c = open_;
  open_ = nullptr;
  open_state_ = 0;
  if (!c) return;
  if (c->GETTYPE() == chunk::COMMENT) {
    CStringArray& lines = c->GETARRAY();
    if (!pending_comments_) {
      pending_comments_ = new CStringArray;
    }
    // The lines are appended, so several comment chunks in a row all reach the one statement that
    // follows them.
    for (int i = 0; i < lines.GetSize(); ++i) pending_comments_->Add(lines.GetAt(i));
    delete c;
    return;
  }
  if (pending_comments_) {
    c->SETCOMMENTARRAY(pending_comments_);
    // The chunk owns the array from here on; a pointer left behind would lead to a second delete.
    pending_comments_ = nullptr;
  }
  list_.AddTail(c);
}

// Closing first means that at most one chunk is open, so callers can start a new one without
// ending the last.
void CPARSERFILECHUNKLIST::start(const char* line, int16_t type, int16_t state) {
  close_open();
  open_ = new CFILECHUNK;
  open_->SETTYPE(type);
  open_->ADDLINE(line);
  open_state_ = state;
}

void CPARSERFILECHUNKLIST::STARTLINECHUNK(const char* line, int16_t type) { start(line, type, 2); }
void CPARSERFILECHUNKLIST::STARTMULTICHUNK(const char* line, int16_t type) { start(line, type, 1); }
void CPARSERFILECHUNKLIST::STARTGARBAGE(const char* line) { start(line, chunk::GARBAGE, 0); }

void CPARSERFILECHUNKLIST::ADDLINE(const char* line) {
  if (open_)
    open_->ADDLINE(line);
  else
    STARTGARBAGE(line);
}

void CPARSERFILECHUNKLIST::ENDMULTICHUNK(const char* line) {
  // The closing line belongs to the chunk. Afterwards nothing is open, so a following ADDLINE
  // starts a garbage chunk.
  ADDLINE(line);
  close_open();
}

// Comments after the last statement have no chunk to go to, so they get a garbage chunk that has
// comment lines but no lines of its own.
void CPARSERFILECHUNKLIST::ENDCOMMENTCHUNK() {
  close_open();
  if (!pending_comments_) return;
  auto* c = new CFILECHUNK;
  c->SETTYPE(chunk::GARBAGE);
  c->SETCOMMENTARRAY(pending_comments_);
  pending_comments_ = nullptr;
  list_.AddTail(c);
}

// Appends the lines of a JOIN chunk to the first JOIN of its unbroken run. With the types JOIN,
// JOIN, SET, JOIN, chunk 1 is merged into chunk 0 and chunk 3 stays, since SET ends the run.
// Chunks before from are neither changed nor used as the head of a run.
void CPARSERFILECHUNKLIST::JOINTHEJOINS(int from) {
  if (from < 0) from = 0;
  std::vector<int> gone;
  CFILECHUNK* head = nullptr;
  int i = 0;
  for (POSITION p = list_.GetHeadPosition(); p; ++i) {
    auto* c = static_cast<CFILECHUNK*>(list_.GetNext(p));
    if (i < from) continue;
    if (c->GETTYPE() != chunk::JOIN) {
      head = nullptr;
    } else if (!head) {
      head = c;
    } else {
      CStringArray& lines = c->GETARRAY();
      for (int k = 0; k < lines.GetSize(); ++k) head->ADDLINE(lines.GetAt(k));
      gone.push_back(i);
    }
  }
  // The highest index goes first, so the smaller ones still fit: with 2 and 3 to delete, removing
  // 2 first would turn 3 into 2.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) DELETEAT(*it);
}

void CPARSERFILECHUNKLIST::RESETITERATOR() {
  // The open chunk has to be in the list first, or the walk would miss it.
  close_open();
  iterator_ = list_.GetHeadPosition();
}

void CPARSERFILECHUNKLIST::RESETITERATOR(int i) {
  close_open();
  iterator_ = list_.FindIndex(i);
}

CFILECHUNK* CPARSERFILECHUNKLIST::GETNEXTCHUNK() {
  if (!iterator_) return nullptr;
  return static_cast<CFILECHUNK*>(list_.GetNext(iterator_));
}

CFILECHUNK* CPARSERFILECHUNKLIST::GETCHUNKAT(int i) const {
  POSITION p = list_.FindIndex(i);
  return p ? static_cast<CFILECHUNK*>(const_cast<CObList&>(list_).GetAt(p)) : nullptr;
}

int CPARSERFILECHUNKLIST::DELETEAT(int i) {
  POSITION p = list_.FindIndex(i);
  if (!p) return 0;
  CObject* c = list_.GetAt(p);
  // An iterator left on the removed node would dangle; null makes GETNEXTCHUNK report the end.
  if (iterator_ == p) iterator_ = nullptr;
  list_.RemoveAt(p);
  delete c;
  return 1;
}

int CPARSERFILECHUNKLIST::INSERTNEWBEFORE(int i) {
  close_open();
  auto* c = new CFILECHUNK;
  c->SETTYPE(chunk::GARBAGE);
  c->ADDLINE("");
  // A negative i means the front, and an index past the end, or an empty list, falls through to
  // appending.
  POSITION p = i < 0 ? list_.GetHeadPosition() : list_.FindIndex(i);
  if (p)
    list_.InsertBefore(p, c);
  else
    list_.AddTail(c);
  return 1;
}

int CPARSERFILECHUNKLIST::INSERTNEWAFTER(int i) {
  close_open();
  auto* c = new CFILECHUNK;
  c->SETTYPE(chunk::GARBAGE);
  c->ADDLINE("");
  POSITION p = list_.FindIndex(i);
  if (i < 0)
    list_.AddHead(c);
  else if (p)
    list_.InsertAfter(p, c);
  else
    list_.AddTail(c);
  return 1;
}

// The edited chunk target is replaced by chunk first, and the chunks
// after first follow it (an empty one, one empty line and one empty
// comment line, is left out); the moved chunks then leave the tail.  A
// target at or after first would be one of the chunks moved, so it is
// refused with the arguments that do not fit.
int CPARSERFILECHUNKLIST::MERGETAIL(int first, int last, int target) {
  const int count = GETCOUNT();
  // A target below first keeps the edited chunk out of the run that is moved.
  if (!(first < last) || last > count || target < 0 || first < 0 || target >= first) return 0;
  close_open();
  POSITION at_target = list_.FindIndex(target);
  POSITION at_first = list_.FindIndex(first);
  if (!at_target || !at_first) return 0;
  delete list_.GetAt(at_target);
  // The chunk is now in the list twice. The old node goes with the tail below, which drops nodes
  // without deleting their chunks.
  list_.SetAt(at_target, list_.GetAt(at_first));
  std::vector<CFILECHUNK*> left_out;
  int inserted = 0;
  POSITION after = at_target;
  POSITION p = at_first;
  list_.GetNext(p);
  while (p) {
    auto* c = static_cast<CFILECHUNK*>(list_.GetNext(p));
    if (holds_one_empty_line(c->GETCSTRINGARRAYPOINTER()) &&
        holds_one_empty_line(c->GETCSTRINGCOMMENTARRAYPOINTER())) {
      left_out.push_back(c);
      continue;
    }
    // New nodes go in ahead of p, so the walk never meets them. With A B C D E, first 3 and target
    // 1, B is deleted and the list becomes A D E C D E; cutting it to 3 + 1 entries leaves A D E
    // C.
    after = list_.InsertAfter(after, c);
    ++inserted;
  }
  while (list_.GetCount() > first + inserted) list_.RemoveTail();
  // These chunks may be deleted now that their nodes have left the list.
  for (CFILECHUNK* c : left_out) delete c;
  iterator_ = nullptr;
  return 1;
}

// --- the parser ---

// What one parse carries from line to line.
struct CWORDPAIRSPARSER::Run {
  explicit Run(CPARSERFILECHUNKLIST* l) : list(l) {}
  CPARSERFILECHUNKLIST* list;
  // A terminal line, or a blank line after it, held back until the next line shows whether the
  // chunk goes on.
  CString pending_end;
  int16_t last_type = chunk::GARBAGE;
};

CWORDPAIRSPARSER::CWORDPAIRSPARSER(const CString& file, const KEYWORD* initial_keys, const KEYWORD* terminal_keys)
    : initial_(initial_keys), terminal_(terminal_keys) {
  // Parsing happens during construction; if the file cannot be opened, list_ is left null. The
  // tables are kept as pointers, so they must outlive the parser.
  PARSE(file);
}

CWORDPAIRSPARSER::~CWORDPAIRSPARSER() { delete list_; }

// State 0 is outside a statement, 1 inside a multi-line chunk, 2 after a line chunk, and 3 after a
// terminal line that is still held in pending_end.
void CWORDPAIRSPARSER::feed(Run& run, const char* line) {
  CPARSERFILECHUNKLIST& l = *run.list;
  const KEYWORD* blank_initial = initial_;
  const KEYWORD* k = nullptr;
  // A record of the initial table, as a line met between statements
  // starts it.
  auto begin = [&](const KEYWORD* r) {
    const int16_t kind = chunk::kind_of(*r);
    const int16_t type = chunk::type_of(*r);
    if (kind == chunk::KIND_MULTI_LINE) {
      l.STARTMULTICHUNK(line, type);
      state_ = 1;
    } else {
      l.STARTLINECHUNK(line, type);
      state_ = 2;
      run.last_type = type;
    }
  };
  switch (state_) {
    case 0:
      k = table_.LOOKUP(line, initial_);
      if (!k || k == blank_initial)
        l.ADDLINE(line);
      else
        begin(k);
      break;
    case 1:
      // Inside a multi-line chunk the terminal table alone is asked, so a line that begins with
      // SET is part of the body here.
      k = table_.LOOKUP(line, terminal_);
      if (!k || k == terminal_) {
        l.ADDLINE(line);
      } else {
        run.pending_end = line;
        state_ = 3;
      }
      break;
    case 2: {
      k = table_.LOOKUP(line, initial_);
      if (!k) {
        l.STARTGARBAGE(line);
        state_ = 0;
        break;
      }
      if (k == blank_initial) {
        l.ADDLINE(line);
        break;
      }
      const int16_t kind = chunk::kind_of(*k);
      const int16_t type = chunk::type_of(*k);
      if (kind == chunk::KIND_MULTI_LINE) {
        l.STARTMULTICHUNK(line, type);
        // In state 2 last_type is the type of the open chunk, so a joining line of the same type
        // extends it and any other keyword starts a new one.
        state_ = 1;
      } else if (kind == chunk::KIND_JOINING_LINE && type == run.last_type) {
        l.ADDLINE(line);
      } else {
        l.STARTLINECHUNK(line, type);
        run.last_type = type;
      }
      break;
    }
    case 3:
      k = table_.LOOKUP(line, initial_);
      if (k == blank_initial) {
        // Blank lines after the terminal line stay with its chunk. For END, a blank line and then
        // SET, END is added here, the blank is held, and SET closes the chunk with the blank as
        // its last line.
        l.ADDLINE(run.pending_end);
        run.pending_end = line;
      } else if (k) {
        l.ENDMULTICHUNK(run.pending_end);
        begin(k);
      } else {
        l.ENDMULTICHUNK(run.pending_end);
        l.ADDLINE(line);
        state_ = 0;
      }
      break;
  }
}

void CWORDPAIRSPARSER::finish(Run& run) {
  // Text can end while a closing line is still held; without this call that line would be lost.
  if (state_ == 3) run.list->ENDMULTICHUNK(run.pending_end);
  state_ = 0;
  run.list->ENDCOMMENTCHUNK();
}

// Builds a new list that the caller owns; list_ is not touched.
CPARSERFILECHUNKLIST* CWORDPAIRSPARSER::PARSE(std::istream& in) {
  Run run(new CPARSERFILECHUNKLIST);
  state_ = 0;
  // Lines up to a line feed, read as a text file: a CR before the line
  // feed belongs to the line end, a Ctrl+Z ends the file; a line longer
  // than LINE_CHARS is taken as several.
  std::string line;
  bool more = true;
  while (more) {
    line.clear();
    int c = 0;
    while ((c = in.get()) != std::char_traits<char>::eof() && c != '\n' && c != 0x1A) line += char(c);
    const bool ended = c == '\n';
    more = ended;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A last line without a line feed still counts, but a file that ends in one gives no extra
    // empty line.
    if (line.empty() && !ended) break;
    size_t at = 0;
    // The body runs at least once, so an empty line is fed too. A line of LINE_CHARS + 1
    // characters gives two pieces, and the second is looked up as a line of its own.
    do {
      std::string piece = line.substr(at, chunk::LINE_CHARS);
      feed(run, piece.c_str());
      at += chunk::LINE_CHARS;
    } while (at < line.size());
  }
  finish(run);
  run.list->RESETITERATOR();
  run.list->JOINTHEJOINS(0);
  run.list->RESETITERATOR();
  return run.list;
}

CPARSERFILECHUNKLIST* CWORDPAIRSPARSER::PARSE(const CString& file) {
  CString name = file;
  name.AnsiToOem();
  dos::Resolved r = dos::resolve(name.str(), dos::Want::Existing);
  std::ifstream in;
  if (r.error == 0 && !r.is_dir) in.open(r.native, std::ios::binary);
  if (!in.is_open()) {
    ui::message_box(0, desk::GETRESSTRING2(kCannotOpenFile).c_str(), file.c_str(),
                    ui::MB_TASKMODAL | ui::MB_ICONSTOP);
    // A failed open also drops the list of the earlier parse, so pointers into it end here.
    delete list_;
    list_ = nullptr;
    return nullptr;
  }
  CPARSERFILECHUNKLIST* fresh = PARSE(in);
  delete list_;
  list_ = fresh;
  return list_;
}

// Unlike the parse of a file, this adds to the list already held. The state runs on from lines
// into more_lines, so a statement may start in one array and end in the other; a null array is
// skipped.
CPARSERFILECHUNKLIST* CWORDPAIRSPARSER::PARSE(const CStringArray* lines, const CStringArray* more_lines) {
  if (!list_) list_ = new CPARSERFILECHUNKLIST;
  const int before = list_->GETCOUNT();
  Run run(list_);
  state_ = 0;
  for (const CStringArray* a : {lines, more_lines})
    if (a)
      for (int i = 0; i < a->GetSize(); ++i) feed(run, a->GetAt(i).c_str());
  finish(run);
  list_->RESETITERATOR();
  // Joining starts at the first new chunk, so a JOIN from an earlier call is not merged with one
  // added now.
  list_->JOINTHEJOINS(before);
  list_->RESETITERATOR();
  return list_;
}

int CWORDPAIRSPARSER::DUMP(const CString& file) const {
  CString name = file;
  name.AnsiToOem();
  dos::Resolved r = dos::resolve(name.str(), dos::Want::Create);
  if (r.error != 0 || r.is_dir) {
    log::writef("QWDESK: DUMP: cannot create %s", name.c_str());
    return 0;
  }
  std::string out;
  auto block = [&out](int16_t type, const CStringArray* lines) {
    out += std::string("<") + type_name(type) + " START>\r\n";
    if (lines)
      for (int i = 0; i < lines->GetSize(); ++i) out += "\"" + lines->GetAt(i).str() + "\"\r\n";
    out += std::string("<") + type_name(type) + " END>\r\n";
  };
  if (list_) {
    for (int i = 0; i < list_->GETCOUNT(); ++i) {
      CFILECHUNK* c = list_->GETCHUNKAT(i);
      // Written for every chunk, with or without comments, so the blocks come in pairs; a null
      // array gives just the two markers.
      block(chunk::COMMENT, c->GETCSTRINGCOMMENTARRAYPOINTER());
      block(c->GETTYPE(), c->GETCSTRINGARRAYPOINTER());
    }
  }
  std::FILE* f = std::fopen(r.native.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok) ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Buffered data may first fail to be written at the close, so its result counts too. The file is
  // closed even after a short write.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    log::writef("QWDESK: DUMP: cannot write %s: %s", name.c_str(), std::strerror(errno));
    return 0;
  }
  return 1;
}
