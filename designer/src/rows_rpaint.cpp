// Painted rows in the RPAINT form (rows_rpaint.h).
#include "rows_rpaint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block.h"
#include "block_read.h"
#include "canvas.h"
#include "entry.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/recdes.h"
#include "qn/clib.h"
#include "rpaint_canvas.h"
#include "rpaint_commands.h"
#include "screen.h"

namespace qn::design {

namespace {

constexpr int kRowCells = kRpaintRowCells;  // 128
constexpr int kScanCells = 130;             // the emitter's work row
// Besides its half, 130 cells, four times this value (1040 characters) ends the joining of a row's
// file lines when no closing quote turns up.
constexpr size_t kRowTextBytes = 260;       // cells a row's text may make
constexpr int kLineChars = 200;
constexpr int kLineLimit = 78;
constexpr int kMarkerLimit = 74;
constexpr int kKeywords = 11;
constexpr uint16_t kLengthPrompt = 516, kBadLength = 84, kRowTooLong = 982, kSaving = 9;
constexpr uint16_t kPastSection = 992, kTooManyTemporaries = 984, kTooManyFields = 983;
constexpr uint16_t kKeywordMessage = 534;
constexpr char kFieldAttributeLetters[] = "IHFNBGARPYW";

// Reader and emitter share one such state. The text and place outlive a call, so that
// parse_row_rpaint, called again after a "</n", goes on in the same row one or more canvas lines
// further down.
struct RowState {
  std::string text;
  size_t at = 0;
  // The emitter's held blank rows.
  int held_blank_rows = 0;
};

RowState& rs() {
  static RowState r;
  return r;
}

// A read given up: the message that says why.
struct Damaged {
  // A message number; read_block_rpaint catches it, clears what was read and shows that message.
  uint16_t message;
};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// An empty word matches nothing. Without that test a keyword missing from the message file would
// match every line of the block.
bool begins(const std::string& text, const std::string& word) {
  return !word.empty() && text.compare(0, word.size(), word) == 0;
}

// Gives a zero character past the end, so callers may look ahead without checking the length
// first.
char peek(size_t ahead = 0) {
  const RowState& r = rs();
  return r.at + ahead < r.text.size() ? r.text[r.at + ahead] : '\0';
}

// Counts the first five digits and passes over the rest: "1234567" gives 12345 and leaves the
// place after the 7. With no digit it gives 0 and does not move.
int digits() {
  int n = 0;
  for (int k = 0; k < 5 && is_digit(peek()); ++k) n = n * 10 + (peek() - '0'), ++rs().at;
  while (is_digit(peek())) ++rs().at;
  return n;
}

std::vector<std::string>& keywords() {
  static std::vector<std::string> k;
  return k;
}

// Lines 2-12 of message 534: keyword k is line k + 1.
void load_keywords() {
  // Slot 0 stays empty because keyword 0 means "none" in a field entry. When the message is
  // missing the slots stay empty too, and both parser and emitter then work without keywords.
  std::vector<std::string>& k = keywords();
  k.assign(kKeywords + 1, std::string());
  const farptr m = find_message(kKeywordMessage);
  if (m == 0) return;
  for (int i = 1; i <= kKeywords; ++i) k[size_t(i)] = block_line(m, i + 1);
  free_text_block(m);
}

// The work line a row is built in, with the furthest cell written.
struct WorkLine {
  // Two bytes a cell: the character, then its attribute.
  uint8_t* cells;
  int at = 0;
  int extent = 0;
  // A cell past the end of the work line is not stored, but the place and the extent still
  // advance, so parse_row_rpaint can tell that the row was too long.
  void put(uint8_t c, uint8_t a) {
    if (at >= 0 && at < kWorkLineCells) {
      cells[2 * at] = c;
      cells[2 * at + 1] = a;
    }
    ++at;
    extent = std::max(extent, at);
  }
  // Fills with blanks going forward only. A target to the left just moves the place, and the cells
  // already written stay until they are overwritten.
  void blanks_to(int to, uint8_t attribute) {
    while (at < to) put(' ', attribute);
    at = std::max(0, to);
    extent = std::max(extent, at);
  }
};

// Asks until a length from 1 to 78 is given. Any other end of the entry counts as 0 and leads to
// the message and a new prompt, so the caller can rely on a usable number.
int ask_length(const std::string& name) {
  const farptr prompt = find_message(kLengthPrompt);
  const std::string text = (prompt != 0 ? block_line(prompt, 1) : std::string()) + " " + name + " : ";
  free_text_block(prompt);
  CursorKept keep;
  AttributeKept keep_attribute;
  while (true) {
    scr_set_cursor(view().status_row, 0);
    scr_set_attr(colours().text);
    scr_write_plain(text.c_str());
    char answer[8] = {};
    const int end = text_entry(answer, 3, 0, kAcceptDigits);
    const int n = end == kEntryAccepted ? std::atoi(answer) : 0;
    cells_blank_at(view().status_row, 0, kScreenColumns, colours().text);
    if (n >= 1 && n <= 78) return n;
    show_message(kBadLength, 2);
  }
}

// For a multi-row master field the length is that of one row and *rows holds the number of rows;
// for other fields *rows is 0.
int master_length(int id, uint8_t* rows) {
  *rows = 0;
  const farptr rec = field_record(id);
  const uint8_t* m = rec != 0 ? mem::ptr(rec, 72) : nullptr;
  if (m != nullptr && (masterfield::KIND.get(m) & masterfield::KIND_MULTIROW) != 0) {
    *rows = masterfield::ROWS.get(m);
    return masterfield::WIDTH_LESS_1.get(m) + 1;
  }
  return field_width(id);
}

// A field description after "<" (the attribute markers already taken).
void parse_field(WorkLine& w, int line, uint8_t attribute, const std::string& label) {
  RowState& r = rs();
  uint8_t keyword = 0;
  const std::vector<std::string>& k = keywords();
  // The first keyword in message order that fits is taken, so one that begins another must stand
  // after it.
  for (int i = 1; i <= kKeywords; ++i)
    if (!k[size_t(i)].empty() && r.text.compare(r.at, k[size_t(i)].size(), k[size_t(i)]) == 0) {
      keyword = uint8_t(i);
      r.at += k[size_t(i)].size();
      break;
    }
  std::string name;
  while (r.at < r.text.size()) {
    const char c = peek();
    if (c == ' ' || c == '(' || c == '<' || c == '>' || c == '"' || c == '/') break;
    // These two characters are taken from the row but left out of the name.
    if (c != '|' && c != '\\') name.push_back(c);
    ++r.at;
  }
  if (name.size() > size_t(kNameChars)) name.resize(size_t(kNameChars));
  uint16_t number = 0;
  if (peek() == '(') {
    ++r.at;
    number = uint16_t(digits());
    if (peek() == ')') ++r.at;
  }
  int slash = 0;
  if (peek() == '/') {
    ++r.at;
    slash = digits();
  }
  uint8_t flags = 0;
  if (peek() == '>') ++r.at;
  else flags |= kFlagNoClose;
  bool alias = false;
  int id = field_lookup(name.c_str(), &alias);
  if (alias) flags |= kFlagAlias;
  // An unknown name becomes a temporary field. Its length comes from "/len" or, failing that, from
  // the operator, so a read can stop here to ask.
  if (id == 0) {
    if (temp_next() >= kMaxTemporaryFields) throw Damaged{kTooManyTemporaries};
    const int length = slash > 0 ? slash : ask_length(name);
    const int j = temp_add(name, std::min(length, 255), 0);
    if (j == 0) throw Damaged{kTooManyTemporaries};
    // Negative ids are temporary fields and positive ones database fields; rpaint_field_name and
    // the length choice below depend on the sign.
    id = -j;
  }
  uint8_t rows = 0;
  // A length written in the row wins over the stored one.
  int length = slash > 0 ? slash : id < 0 ? temp_length(-id) : master_length(id, &rows);
  length = std::clamp(length, 1, kWorkLineCells);
  FieldEntry e;
  e.id = int16_t(id);
  e.label = label.empty() ? 0 : label_copy(label);
  e.number = number;
  // The line is kept 1-based but the column 0-based; the emitter looks fields up by the same
  // mixture.
  e.line = uint8_t(line + 1);
  e.column = uint8_t(std::clamp(w.at, 0, 255));
  e.width = uint16_t(length);
  e.rows = rows;
  e.keyword = keyword;
  e.flags = flags;
  if (field_append(e) < 0) {
    // The entry did not get into the table, so nothing else would free the copied label.
    release(e.label);
    throw Damaged{kTooManyFields};
  }
  // These cells mark the field's place on the canvas; the emitter finds the field again by its
  // first one.
  for (int i = 0; i < length; ++i) w.put(kFieldCell, attribute);
}

// The page a row skip may not cross: the rows the view shows.
int skip_target(int line, int n) {
  const int page = std::max<int>(view().last_screen_row + 1, 1);
  const int to = line + n;
  return to / page == line / page ? to : (line / page + 1) * page;
}

// Sets up one empty block as the current one. The new_file mark makes the next save write the
// heading lines itself, as there is no first line to keep.
void new_screen() {
  BlockFiles& b = blocks();
  if (b.head == 0) {
    b.head = allocate(blocknode::BYTES);
    blocknode::FIRST_LINE.set(mem::at(b.head, blocknode::BYTES), -1);
  }
  uint8_t* h = mem::at(b.head, blocknode::BYTES);
  blocknode::START.set(h, 0);
  blocknode::END.set(h, 0);
  blocknode::FIRST_LINE.set(h, 0);
  blocknode::OPENING.set(h, 0);
  blocknode::MOVED_START.set(h, 0);
  b.current = b.head;
  b.index = 0;
  b.new_file = true;
}

// One physical line of the block, its line end removed; false at the end
// of the file.
bool next_line(std::string& out, farptr stream) {
  // A line longer than the buffer arrives in pieces, each returned as a line of its own.
  char buffer[kLineChars + 1] = {};
  if (stream == 0 || _FGETS(buffer, kLineChars, stream) == nullptr) return false;
  out.assign(buffer);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  // The file is opened in binary mode, so the carriage return of a CR LF pair is still there.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

std::string without_leading_blanks(const std::string& s) {
  size_t k = 0;
  while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
  return s.substr(k);
}

}  // namespace

// Both are references into the shared state, so a caller can load a row, call parse_row_rpaint and
// see where it stopped.
std::string& rpaint_row_text() { return rs().text; }
size_t& rpaint_row_at() { return rs().at; }

std::string rpaint_field_name(const FieldEntry& e) {
  if (e.id <= 0) return temp_name(-e.id);
  const uint32_t n = uint32_t(e.id);
  if (n > recdes::MAX_DESCRIPTORS) return std::string();
  // A field that was found by its alias is written back under the alias.
  const auto b = (e.flags & kFlagAlias) ? recdes::field_alias(n) : recdes::field_name(n);
  std::string s(reinterpret_cast<const char*>(b.ptr()), b.len);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Returns -1 for a row with nothing before its quote, -2 for one that is too long, otherwise the
// row skip (0 for none). In the first two cases nothing is stored on the canvas. After a skip the
// place stands behind its digits, ready for the next call.
int parse_row_rpaint(int line, uint8_t attribute) {
  RowState& r = rs();
  if (keywords().empty()) load_keywords();
  if (peek() == '"') {
    ++r.at;
    return -1;
  }
  WorkLine w{work_line()};
  int skip = 0;
  // Starts afresh at each call, so an attribute change does not carry over a "</n" to the piece
  // below.
  uint8_t current = attribute;
  while (r.at < r.text.size()) {
    const char c = peek();
    if (c == '"') {
      ++r.at;
      break;
    }
    if (c != '<') {
      w.put(uint8_t(c), current);
      ++r.at;
      continue;
    }
    ++r.at;
    const char m = peek();
    if (m == '/' && is_digit(peek(1))) {
      ++r.at;
      // "</0" counts as 1, so a skip always moves down and cannot be taken for the 0 that means no
      // skip.
      skip = std::max(digits(), 1);
      break;
    }
    if ((m == '+' || m == '-') && is_digit(peek(1))) {
      ++r.at;
      const int n = digits();
      if (peek() == '>') ++r.at;
      if (m == '+') w.blanks_to(w.at + n, current);
      else w.at = std::max(0, w.at - n);
      continue;
    }
    if (is_digit(m)) {
      // Must be tested before the column number, or digits() would read the 0 as a column. The
      // file lines are already joined here, so the marker is only passed over.
      if (m == '0' && (peek(1) == 'X' || peek(1) == 'x') && peek(2) == '>') {
        r.at += 3;
        continue;
      }
      const int column = digits();
      if (peek() == '>') ++r.at;
      // Columns are 1-based: "<10>" leaves the place at index 9, with blanks up to index 8. The
      // cap keeps a huge number from running far beyond the work line.
      w.blanks_to(std::min(column, kWorkLineCells + 1) - 1, current);
      continue;
    }
    // A field description, or an attribute change alone.
    std::string label;
    if (m == ':') {
      ++r.at;
      while (r.at < r.text.size() && peek() != '.' && peek() != '"' && peek() != '>') label.push_back(r.text[r.at++]);
      if (label.size() > size_t(kNameChars)) label.resize(size_t(kNameChars));
    }
    if (peek() == '.') {
      // The test for zero comes first because strchr also finds the terminator of its string and
      // would take the end of the row for a letter.
      size_t k = 1;
      while (peek(k) != '\0' && std::strchr(kFieldAttributeLetters, peek(k)) != nullptr) ++k;
      // Only letters closed by a second dot are an attribute; otherwise they belong to the name
      // that follows.
      if (k > 1 && peek(k) == '.') {
        RowText letters{r.text, r.at, current};
        current = row_attribute_letters(letters);
        r.at = letters.at;
      }
      if (peek() == '.') {
        ++r.at;
        // With no name after the dot this was an attribute change alone, and the row goes on.
        if (!is_letter(peek()) && peek() != '&') continue;
      }
    }
    parse_field(w, line, current, label);
  }
  const int cells = std::min(w.extent, int(kRowTextBytes / 2));
  if (w.extent > kRowCells) {
    show_message(kRowTooLong, 2);
    return -2;
  }
  // Trailing blanks are dropped whatever their attribute, so a row of blanks is stored with length
  // 0.
  int n = cells;
  while (n > 0 && w.cells[2 * (n - 1)] == ' ') --n;
  line_store(line, w.cells, n);
  return skip;
}

// Returns 1 also when the canvas is left empty: without a path, for a file just created, when
// appending, and for a block whose first line is not a painted form. 0 means that nothing usable
// was read.
int read_block_rpaint(bool check, int block_index, int line_number) {
  BlockFiles& b = blocks();
  RpaintSections& s = rpaint_sections();
  View& v = view();
  scr_set_cursor(0, 0);
  section_switch(0, false);
  keyword_509(1);
  load_keywords();
  release(b.held_text);
  b.held_text = 0;
  const std::string path = target_path();
  if (path.empty()) {
    new_screen();
    return 1;
  }
  {
    uint8_t* previous = crtstr::DESIGN_PREVIOUS_PATH.ptr();
    std::memset(previous, 0, crtstr::DESIGN_PREVIOUS_PATH.len);
    std::memcpy(previous, path.data(), std::min(path.size(), size_t(crtstr::DESIGN_PREVIOUS_PATH.len - 1)));
  }
  if (_ACCESS(path.c_str(), 0) != 0) {
    // A missing file is created at once, so a path that cannot be written is reported before any
    // painting is done.
    const farptr made = _FOPEN(path.c_str(), "wb+");
    if (made == 0) {
      msg_file_error("002");
      return 0;
    }
    _FCLOSE(made);
    new_screen();
    return 1;
  }
  if (b.source != 0) _FCLOSE(b.source);
  b.source = _FOPEN(path.c_str(), "rb+");
  if (b.source == 0) {
    msg_file_error("001");
    return 0;
  }
  b.new_file = false;
  if (check && locate_blocks() == 0) {
    _FCLOSE(b.source);
    b.source = 0;
    return 0;
  }
  _FSEEK(b.source, 0, 0);
  // Appending keeps the chosen block as the current one but reads none of its rows.
  if (b.append) {
    canvas_set_size(kRowCells, 66);
    b.current = block_at(block_index);
    b.index = block_index;
    canvas_clear_all(false);
    s.request_rows = 0;
    section_redraw_all(false);
    return 1;
  }
  temp_set_next(1);
  canvas_set_size(kRowCells, 66);
  b.current = block_at(block_index);
  b.index = 0;
  for (farptr n = b.head; n != 0 && n != b.current; n = blocknode::NEXT.get(mem::at(n, blocknode::BYTES))) ++b.index;
  s.request_rows = 0;
  v.section0_lines = 0;
  int result = 1;
  if (line_number > 0) {
    // Moves on from the given block to the first one whose first line number is line_number or
    // more.
    while (blocknode::FIRST_LINE.get(mem::at(b.current, blocknode::BYTES)) < line_number) {
      const farptr next = blocknode::NEXT.get(mem::at(b.current, blocknode::BYTES));
      if (next == 0) {
        result = 0;
        break;
      }
      b.current = next;
      ++b.index;
    }
    if (result == 0) return 0;
  }
  const uint8_t* node = mem::at(b.current, blocknode::BYTES);
  _FSEEK(b.source, int32_t(blocknode::START.get(node)), 0);
  std::string first;
  if (read_text_line(first, kLineChars, b.source) != 1) return 0;
  // Kept as read, because save_block_rpaint writes it back unchanged as the head of the block.
  b.first_line_rpaint = first;
  canvas_clear_all(false);
  temp_set_next(1);
  if (!begins(first, keyword_509(3)) && !begins(first, keyword_509(4))) {
    canvas_set_size(kRowCells, v.line_count);
    return 1;
  }
  scr_set_cursor(0, 1);
  canvas_text_colours();
  run().modified = false;
  v.offset = 0;
  canvas_status_area(0, false);
  const std::string screen2 = keyword_509(6), opener = keyword_509(4), end_word = keyword_509(5);
  const uint32_t end = blocknode::END.get(node);
  int line = 0;
  int section = 0;
  int section0_lines = 0;
  // Looks at the section in force at the time of the call, so the limit follows the switch to
  // section 2.
  auto section_end = [&] {
    const Section& sec = s.sections[section];
    return sec.first_line + sec.line_count;
  };
  try {
    std::string raw;
    // An end of 0 means that the block runs to the end of the file.
    while ((end == 0 || uint32_t(_FTELL(b.source)) < end) && next_line(raw, b.source)) {
      std::string text = without_leading_blanks(raw);
      if (text.empty()) continue;
      if (begins(text, end_word)) break;
      if (begins(text, screen2)) {
        section_switch(2, false);
        canvas_text_colours();
        section = 2;
        line = s.sections[2].top_line;
        continue;
      }
      if (begins(text, opener)) continue;
      // A leading "-" does not count when the kind of line is decided; rows and declarations may
      // both carry one.
      const std::string body = text[0] == '-' ? text.substr(1) : text;
      if (!body.empty() && body[0] == '*') {
        RowText declaration{body, 0};
        Declaration d;
        // A name declared twice keeps its first declaration.
        if (declaration_line(declaration, &d) == 1 && temp_find(d.name.c_str()) == 0) {
          if (temp_next() >= kMaxTemporaryFields) throw Damaged{kTooManyTemporaries};
          temp_add(d.name, std::clamp(d.length, 0, 255), d.flag ? 1 : 0);
        }
        continue;
      }
      if (body.empty() || body[0] != '"') {
        // Request text, kept as it stands.
        if (s.request_rows >= s.sections[kRequestSection].line_count) throw Damaged{kPastSection};
        section_append_text(raw);
        continue;
      }
      // A row, perhaps over several lines up to its closing quote.
      std::string row = body.substr(1);
      // Continuation lines are joined with nothing between them, after losing their indent and a
      // leading "-". Blanks at a break would be unreliable, which is why the emitter starts such
      // lines with a column marker.
      while (row.find('"') == std::string::npos) {
        std::string more;
        if ((end != 0 && uint32_t(_FTELL(b.source)) >= end) || !next_line(more, b.source)) break;
        more = without_leading_blanks(more);
        if (!more.empty() && more[0] == '-') more.erase(0, 1);
        row += more;
        if (row.size() > 4 * kRowTextBytes) break;
      }
      RowState& r = rs();
      r.text = row;
      r.at = 0;
      while (true) {
        if (line >= section_end()) throw Damaged{kPastSection};
        const int result_row = parse_row_rpaint(line, colours().text);
        if (result_row == -2) {
          canvas_clear_all(false);
          s.request_rows = 0;
          return 0;
        }
        if (result_row <= 0) {
          ++line;
          break;
        }
        line = skip_target(line, result_row);
        if (r.at >= r.text.size()) break;
      }
      // Section 0 holds every line up to its last row.
      if (section == 0) section0_lines = std::max(section0_lines, line);
    }
  } catch (const Damaged& why) {
    // Rows read before the failure are cleared away too, so that no half-read block stays on the
    // canvas.
    canvas_clear_all(false);
    s.request_rows = 0;
    temp_set_next(1);
    show_message(why.message, 2);
    section_switch(0, false);
    return 0;
  }
  section_switch(0, false);
  v.section0_lines = int16_t(section0_lines);
  if (section0_lines > 0) {
    // The save takes this as a fixed size and writes all blank rows of section 0, also those at
    // its end.
    s.size_changed = true;
    canvas_set_size(kRowCells, section0_lines);
  } else {
    canvas_set_size(kRowCells, v.line_count);
  }
  canvas_show(v.top_line, true);
  return 1;
}

// ---- the emitter ---------------------------------------------------------------------

namespace {

struct RowWriter {
  std::string line = "\"";
  int lines_written = 0;
  // The second file line of a row breaks 4 characters sooner than the others: at 74 instead of 78,
  // and markers at 70 instead of 74.
  int limit(int base) const { return lines_written == 1 ? base - 4 : base; }
  void out() {
    RowState& r = rs();
    // Held blank rows come out only when a row with text follows, so blank rows at the end of a
    // section are never written.
    for (; r.held_blank_rows > 0; --r.held_blank_rows) write_block_line("\" \"");
    write_block_line(line);
    ++lines_written;
  }
  // The new line opens with the column of the next cell, which the reader needs to find its place
  // again.
  void next_line(int column) {
    out();
    line = "<" + std::to_string(column) + ">";
  }
};

}  // namespace

void begin_rpaint_rows() { rs().held_blank_rows = 0; }

void emit_row_rpaint(int a) {
  if (keywords().empty()) load_keywords();
  uint8_t ch[kScanCells], at[kScanCells];
  for (int k = 0; k < kScanCells; ++k) line_cell(a, k, &ch[k], &at[k]);
  RowWriter w;
  // The column, 1-based, where a reader of the text written so far would stand; the gap to the
  // next cell is measured from it.
  int e = 1;
  bool any = false;
  auto marker = [&](int column) {
    const std::string m = "<" + std::to_string(column) + ">";
    // A line break already writes the column marker, so it replaces the marker here.
    if (int(w.line.size()) >= w.limit(kMarkerLimit)) w.next_line(column);
    else w.line += m;
    e = column;
  };
  // The RPAINT form writes no attributes: a blank is a blank in whatever
  // attribute the screen gave it.
  for (int f = 1; f <= kScanCells; ++f) {
    const int k = f - 1;
    if (ch[k] == ' ') continue;
    if (ch[k] == kFieldCell) {
      int field = -1;
      for (int n = 0; n < field_count(); ++n) {
        const FieldEntry fe = field_get(n);
        // Only a field's first cell matches, since the column must be equal and not just within
        // the width.
        if (fe.covers(a + 1) && fe.column == k) {
          field = n;
          break;
        }
      }
      if (field < 0) {
        // A cell of a field that starts further left: written as the
        // field it belongs to, or passed over.
        continue;
      }
      const FieldEntry fe = field_get(field);
      if (fe.line != a + 1) {
        // A lower row of a multi-row field: the field is described once, on its first line. As e
        // does not move, the next text gets a marker across the gap. The 1 is taken off because
        // the loop adds it.
        f += std::max<int>(fe.width, 1) - 1;
        continue;
      }
      const int gap = f - e;
      // Up to three blanks are no longer than a marker. After a letter in column 1, the next in
      // column 4 is written with two blanks, but one in column 10 with "<10>".
      if (gap >= 1 && gap <= 3) w.line.append(size_t(gap), ' ');
      else if (gap >= 4) marker(f);
      std::string spec = "<";
      const std::string label = fe.label != 0 ? label_text(fe.label) : std::string();
      if (!label.empty()) spec += ":" + label + ".";
      if (fe.keyword >= 1 && fe.keyword <= kKeywords) spec += keywords()[fe.keyword];
      // No length is written with the name; for temporary fields it stands in the declarations
      // that the save puts before the rows.
      spec += rpaint_field_name(fe);
      if (fe.number != 0) spec += "(" + std::to_string(fe.number) + ")";
      if (!(fe.flags & kFlagNoClose)) spec += ">";
      // A description is moved to the next line as a whole and never split.
      if (int(w.line.size() + spec.size()) >= w.limit(kLineLimit)) w.next_line(f);
      w.line += spec;
      any = true;
      // A field of width 5 at column 3 moves f to 7 and e to 8, and "<8>" follows the closing ">".
      f += std::max<int>(fe.width, 1) - 1;
      e = f + 1;
      if (!(fe.flags & kFlagNoClose)) marker(e);
      continue;
    }
    const int gap = f - e;
    if (gap >= 1 && gap <= 3) w.line.append(size_t(gap), ' ');
    else if (gap >= 4) marker(f);
    if (int(w.line.size()) >= w.limit(kLineLimit)) w.next_line(f);
    w.line += char(ch[k]);
    any = true;
    e = f + 1;
  }
  if (!any) {
    if (rpaint_sections().section0_fixed) write_block_line("\" \"");
    else ++rs().held_blank_rows;
    return;
  }
  w.line += "\"";
  w.out();
}

int save_block_rpaint() {
  BlockFiles& b = blocks();
  RpaintSections& s = rpaint_sections();
  View& v = view();
  canvas_store_view(false);
  // The request is built first; the builder's 0 stops the save.
  std::vector<std::string> request;
  for (int k = 0; k < s.request_rows; ++k) request.push_back(section_text(k));
  const int built = request_builder(request);
  if (built == 0) return 0;
  if (built == 1) {
    // The builder changed the request, so its rows replace the old ones; other results leave the
    // section as it is.
    const Section& sec = s.sections[kRequestSection];
    for (int k = 0; k < sec.line_count; ++k) line_release(sec.first_line + k);
    s.request_rows = 0;
    for (const std::string& row : request) section_append_text(row);
  }
  const farptr notice = find_message(kSaving);
  const int window = notice != 0 ? open_message_window(notice, 2, false) : -1;
  auto finish = [&](bool saved) {
    close_window(window);
    free_text_block(notice);
    run().modified = false;
    b.append = false;
    b.forward_move = false;
    // After a failed save the mark stays, and a later save of a new file still writes the heading.
    if (saved) b.new_file = false;
    return saved ? 1 : 0;
  };
  if (begin_rewrite() != 1) return finish(false);
  const bool fresh = b.new_file || b.append;
  if (!fresh) {
    write_block_line(b.first_line_rpaint);
  } else {
    write_block_line(keyword_509(3) + " " +
                     std::string(reinterpret_cast<const char*>(recdes::FILE_NAME.ptr()), recdes::FILE_NAME.len));
    write_block_line(keyword_509(8));
    write_block_line(keyword_509(4));
  }
  if (b.held_text != 0) {
    const char* held = reinterpret_cast<const char*>(mem::at(b.held_text, 80));
    write_block_line(keyword_509(9) + std::string(held, strnlen(held, 70)));
  }
  // The declarations come before the rows so that a later read knows the lengths when it meets the
  // fields. Names are padded to a fixed width, which puts the "A" and the length in the same
  // column on each line.
  for (int j = 1; j < temp_next(); ++j) {
    std::string line = keyword_509(7) + temp_name(j);
    if (temp_name(j).size() < size_t(kNameChars)) line.append(size_t(kNameChars) - temp_name(j).size(), ' ');
    write_block_line(line + "A" + std::to_string(temp_length(j)));
  }
  const int section0 = v.section0_lines == 0 ? 66 : v.section0_lines;
  begin_rpaint_rows();
  s.section0_fixed = s.size_changed;
  for (int a = 0; a < section0; ++a) emit_row_rpaint(a);
  // Drops blank rows still held from section 0, which would otherwise come out ahead of the next
  // section's text.
  begin_rpaint_rows();
  s.section0_fixed = false;
  section_write_text();
  section_write_rows();
  begin_rpaint_rows();
  write_block_line(keyword_509(5));
  return finish(finish_rewrite() == 1);
}

}  // namespace qn::design
