// Painted rows in the PAINT form (rows_paint.h).
#include "rows_paint.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "block.h"
#include "block_read.h"
#include "canvas.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "master_writer.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/clib.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

// Turns the text rows of a screen block into painted cells plus field entries, and writes them
// back as text when the screen is saved. Reading finds the block, then passes its lines through
// one shared row text to the row parser, which fills a work line, appends fields and stores the
// line; an exception ends the read from any depth. Saving writes the head, the declarations and
// the rows, each row rebuilt from its cells and the field list. The emitter carries the colour
// last written and the count of blank rows held back from row to row, so rows must be emitted in
// order.
constexpr int kRowCells = kPaintRowCells;  // 78
constexpr int kPageLines = 20;
constexpr int kLastCanvasLine = 230;
constexpr int kMaxTemporaries = 100;
constexpr int kLineLimit = 74;       // characters of a written line
constexpr int kMarkerLimit = 70;     // a column marker goes on below this
constexpr uint16_t kLengthPrompt = 516, kSaving = 9, kBrowseDatabaseOnly = 993;
constexpr uint16_t kBadLength = 84;
constexpr uint16_t kPastCanvas = 992, kTooManyTemporaries = 984, kTooManyFields = 983;
constexpr char kColourLetters[] = "NBGARPYW";
constexpr char kFieldAttributeLetters[] = "IHFNBGARPYW";

// Thrown out of the row parser and its helpers; read_block_paint catches it, empties the canvas
// and the temporaries, and picks the message from the reason.
struct ReadAbandoned {
  Abandon reason;
};

// One row text shared by the reader and the parser. Its position has to survive between calls,
// because a row with a line skip is parsed in several passes.
RowText& row() {
  static RowText r;
  return r;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Takes at most five digits and leaves a sixth in the text. Without a digit the result is 0 and
// the position stays.
int digits(RowText& r) {
  int n = 0, k = 0;
  while (r.peek() >= '0' && r.peek() <= '9' && k < 5) n = n * 10 + (r.peek() - '0'), ++r.at, ++k;
  return n;
}

// The letters that name an attribute.
std::string letters_of(uint8_t a) {
  // Flash and high intensity come first, then the foreground, then a background other than 0. So
  // 0x1C gives "HRB": high, foreground 4 = R, background 1 = B. Foreground 0 is written as I, not
  // N.
  std::string s;
  if (a & 0x80) s += 'F';
  if (a & 0x08) s += 'H';
  const int fg = a & 7, bg = (a >> 4) & 7;
  s += fg == 0 ? 'I' : kColourLetters[fg];
  if (bg != 0) s += kColourLetters[bg];
  return s;
}

// The attribute of a run of attribute letters at the row's position (just
// after "."), the position left on the "." that ends it.
uint8_t attribute_run(RowText& r) {
  --r.at;  // the letters begin after the character at the position
  return row_attribute_letters(r);
}

// Does "." at the position begin a run of field attribute letters that
// ends with ".", "D." or "T."?
bool attribute_run_follows(const RowText& r) {
  if (r.peek() != '.') return false;
  // strchr also finds the terminating null, so the end of the text must be tested first.
  size_t k = 1;
  while (r.peek(k) != '\0' && std::strchr(kFieldAttributeLetters, r.peek(k)) != nullptr) ++k;
  if (k == 1) return false;
  const char end = r.peek(k);
  return end == '.' || ((end == 'D' || end == 'T') && r.peek(k + 1) == '.');
}

// A cell outside the work line is dropped but still counted, so the write position stays true to
// the text's columns.
struct WorkLine {
  uint8_t* cells;
  int at = 0;  // write position in cells
  void put(uint8_t c, uint8_t a) {
    if (at >= 0 && at < kWorkLineCells) {
      cells[2 * at] = c;
      cells[2 * at + 1] = a;
    }
    ++at;
  }
};

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// For a multi-row master field the row count and the width of one row are passed back too;
// otherwise *rows is 0 and *width is left as it was. Negative ids are temporaries.
int field_length_of(int id, uint8_t* rows, int* width) {
  *rows = 0;
  if (id < 0) return temp_length(-id);
  const farptr rec = field_record(id);
  const uint8_t* m = rec != 0 ? mem::ptr(rec, 72) : nullptr;
  if (m != nullptr && (masterfield::KIND.get(m) & masterfield::KIND_MULTIROW) != 0) {
    *rows = masterfield::ROWS.get(m);
    *width = masterfield::WIDTH_LESS_1.get(m) + 1;
    return *width;
  }
  return field_width(id);
}

// The length prompt of a new temporary field on the status row; F3
// abandons the read.
int ask_length(const std::string& name) {
  const farptr prompt = find_message(kLengthPrompt);
  const std::string text = block_line(prompt, 1) + " " + name + " : ";
  free_text_block(prompt);
  // Asks until the answer is from 1 to 78. An entry ended in another way counts as 0 and is
  // refused like a bad number.
  while (true) {
    scr_set_cursor(view().status_row, 0);
    scr_write_attr(text.c_str());
    char answer[8] = {};
    const int end = text_entry(answer, 3, 0, 2 | kF3Answers61);
    if (end == kEntryF3) throw ReadAbandoned{Abandon::F3};
    const int n = end == kEntryAccepted ? std::atoi(answer) : 0;
    if (n >= 1 && n <= kRowCells) return n;
    show_message(kBadLength, 2);
  }
}

// A field item after "<": its entry and cells.
void parse_field(RowText& r, WorkLine& w, int a) {
  PaintRows& pr = paint_rows();
  const bool variable_form = view().variable_form;
  bool variable = false;
  uint8_t flags = 0;
  // In the variable form the first "&" is just passed and a second one marks a variable; in the
  // other form one is enough.
  if (r.peek() == '&') {
    ++r.at;
    if (!variable_form) variable = true;
    else if (r.peek() == '&') ++r.at, variable = true;
  }
  std::string label;
  if (r.peek() == ':') {
    row_name_part(r, label);
    if (label.size() > size_t(kNameChars)) label.resize(size_t(kNameChars));
  }
  bool own = false;
  uint8_t colour = 0;
  if (attribute_run_follows(r)) {
    // The field's own colour; the text around it keeps its attribute.
    const uint8_t text_attribute = r.attribute;
    ++r.at;
    colour = attribute_run(r);
    r.attribute = text_attribute;
    own = true;
    flags |= kFlagOwnColour;
  }
  if (r.peek() == '.') ++r.at;
  if ((r.peek() == 'D' || r.peek() == 'T') && r.peek(1) == '.') {
    flags |= r.peek() == 'D' ? kFlagDisplayOnly : kFlagTurnaround;
    r.at += 2;
  }
  bool temp_flag = false;
  if (r.peek() == '&') ++r.at, temp_flag = true;
  std::string name;
  while (!r.done()) {
    const char c = r.peek();
    if (c == ' ' || c == '(' || c == '<' || c == '>' || c == '"' || c == '/' || c == '\r' || c == '\n') break;
    // "|" and "\" are passed over without becoming part of the name.
    if (c != '|' && c != '\\') name.push_back(c);
    ++r.at;
  }
  if (name.size() > size_t(kNameChars)) name.resize(size_t(kNameChars));
  uint16_t number = 0;
  if (r.peek() == '(') {
    ++r.at;
    number = uint16_t(digits(r));
    if (r.peek() == ')') ++r.at;
  }
  int slash = 0;
  if (r.peek() == '/') {
    ++r.at;
    slash = digits(r);
  }
  bool alias = false;
  int id = 0;
  if (!variable) {
    id = field_lookup(name.c_str(), &alias);
    // A screen of the variable form uses no master fields.
    if (id > 0 && variable_form) id = 0, alias = false;
  } else {
    // Temporaries are numbered from 1 and carried as negative ids, which leaves 0 to mean not
    // found.
    const int j = temp_find(name.c_str());
    id = j > 0 ? -j : 0;
  }
  if (alias) flags |= kFlagAlias;
  // An unknown name becomes a new temporary field. Its length comes from "/n" or, without one,
  // from the prompt, which can abandon the whole read.
  if (id == 0) {
    if (temp_next() > kMaxTemporaries) throw ReadAbandoned{Abandon::Temporaries};
    const int length = slash > 0 ? slash : ask_length(name);
    const int j = temp_add(name, std::min(length, 255), (variable || temp_flag) ? 1 : 0);
    if (j == 0) throw ReadAbandoned{Abandon::Temporaries};
    id = -j;
  }
  uint8_t rows = 0;
  int width = 0;
  // A length written in the text wins over the field's own. Rows then stays 0, so even a multi-row
  // field is laid out as a single row.
  int length = slash > 0 ? slash : field_length_of(id, &rows, &width);
  if (length <= 0) length = 1;
  if (r.peek() == '>') ++r.at;
  else flags |= kFlagNoClose;
  if (field_count() >= kMaxFields) throw ReadAbandoned{Abandon::Fields};
  const bool display_only = (flags & kFlagDisplayOnly) != 0;
  uint8_t field_colour;
  if (own) {
    field_colour = colour;
    pr.field_colour = colour;
  } else {
    // With the setting on, a field without its own colour takes over the colour of the last field
    // that had one.
    field_colour = penvir::DESIGN_FIELD_COLOUR_KEPT.get() != 0 ? pr.field_colour : colours().field_mark;
  }
  FieldEntry e;
  e.id = int16_t(id);
  e.label = label.empty() ? 0 : label_copy(label);
  e.number = number;
  // Line and column are stored counting from 1, while a and w.at count from 0.
  e.line = uint8_t(a + 1);
  e.column = uint8_t(std::clamp(w.at + 1, 0, 255));
  // The width includes the left marker and, unless the field is display-only, the right one:
  // length 5 gives 7, or 6 for display-only.
  e.width = uint16_t(length + 1 + (display_only ? 0 : 1));
  e.rows = rows;
  e.flags = flags;
  if (field_append(e) < 0) throw ReadAbandoned{Abandon::Fields};
  w.put(kMarkerCell, colours().canvas);
  for (int k = 0; k < length; ++k) w.put(kFieldCell, field_colour);
  if (rows <= 1 && !display_only) w.put(kMarkerCell, colours().canvas);
}

// Trailing blanks are cut only in the canvas colour; a blank in another colour is kept because it
// shows. Cells past the 78th are not stored.
void store_line(int a, const uint8_t* cells) {
  int n = kRowCells;
  const uint8_t blank_attribute = colours().canvas;
  while (n > 0 && cells[2 * (n - 1)] == ' ' && cells[2 * (n - 1) + 1] == blank_attribute) --n;
  line_store(a, cells, n);
}

// Gives an empty name for an id past the descriptor table; the alias flag decides which of a
// master field's two names is written.
std::string field_name_of(const FieldEntry& e) {
  if (e.id <= 0) return temp_name(-e.id);
  const uint32_t n = uint32_t(e.id);
  if (n > recdes::MAX_DESCRIPTORS) return std::string();
  const Bytes<Blk::RECDES> b = (e.flags & kFlagAlias) ? recdes::field_alias(n) : recdes::field_name(n);
  return trimmed(b.ptr(), b.len);
}

}  // namespace

PaintRows& paint_rows() {
  static PaintRows p;
  return p;
}

int first_painted_line() {
  const int16_t n = blocks().head_number;
  return n > 0 ? n : 1;
}

// Parses the shared row text from its current position into canvas line a. The result is -1 for a
// row with nothing before its quote, where no line is stored, 0 when the row is finished, and n
// when the text continues n lines further down from resume_at.
int parse_row_paint(int a) {
  if (a > kLastCanvasLine) throw ReadAbandoned{Abandon::PastCanvas};
  PaintRows& pr = paint_rows();
  RowText& r = row();
  WorkLine w{work_line()};
  for (int k = 0; k < kWorkLineCells; ++k) {
    w.cells[2 * k] = ' ';
    w.cells[2 * k + 1] = pr.canvas_attribute;
  }
  if (r.peek() == '"') return -1;
  int skip = 0;
  while (!r.done()) {
    const char c = r.peek();
    if (c == '\r' || c == '\n' || c == '"') break;
    if (c != '<') {
      w.put(uint8_t(c), r.attribute);
      ++r.at;
      continue;
    }
    ++r.at;
    const char m = r.peek();
    // "</n>" ends this line. The caller parses the remaining text on a later one.
    if (m == '/' && r.peek(1) >= '0' && r.peek(1) <= '9') {
      ++r.at;
      skip = digits(r);
      if (r.peek() == '>') ++r.at;
      break;
    }
    // "<+n>" puts n blanks; "<-n>" moves back without erasing, so later text overwrites. From
    // position 10, "<-3>" goes on at 7, and the position stops at 0.
    if ((m == '+' || m == '-') && r.peek(1) >= '0' && r.peek(1) <= '9') {
      ++r.at;
      const int n = digits(r);
      if (r.peek() == '>') ++r.at;
      if (m == '+')
        for (int k = 0; k < n; ++k) w.put(' ', r.attribute);
      else
        w.at = std::max(0, w.at - n);
      continue;
    }
    if (m >= '0' && m <= '9') {
      // "<0X>" places nothing; the emitter puts it at the end of a line that is continued.
      if (m == '0' && (r.peek(1) == 'X' || r.peek(1) == 'x') && r.peek(2) == '>') {
        r.at += 3;
        continue;
      }
      // The marker routine counts in bytes, two to a cell, so position 10 goes in as 20 and the
      // result is halved again. During the call the row carries the canvas attribute.
      int offset = w.at * 2;
      const uint8_t keep = r.attribute;
      r.attribute = pr.canvas_attribute;
      row_column_marker(r, w.cells, kWorkLineCells, &offset);
      r.attribute = keep;
      w.at = offset / 2;
      continue;
    }
    // An attribute change alone: "<." letters "." and no field after it.
    if (m == '.' && attribute_run_follows(r)) {
      // The letters are read on trial. If a letter or "&" follows the closing ".", they belong to
      // a field, and the position goes back so that parse_field reads them again.
      const size_t back = r.at;
      ++r.at;
      const uint8_t attribute = attribute_run(r);
      const char after = r.peek(1);
      if (r.peek() == '.' && !is_letter(after) && after != '&') {
        ++r.at;
        // The change holds for the rest of this row and, through canvas_attribute, for the rows
        // after it. Cells left of the position keep their colour.
        r.attribute = attribute;
        pr.canvas_attribute = attribute;
        for (int k = std::max(w.at, 0); k < kWorkLineCells; ++k) w.cells[2 * k + 1] = attribute;
        if (!pr.have_first_attribute) pr.first_attribute = attribute, pr.have_first_attribute = true;
        if (r.peek() == '|') ++r.at;
        continue;
      }
      r.at = back;
      r.attribute = row().attribute;
    }
    parse_field(r, w, a);
  }
  if (!r.done() && skip == 0) ++r.at;  // the closing quote
  store_line(a, w.cells);
  pr.resume_at = r.at;
  return skip;
}

// Returns 1 with a screen ready to edit and 0 when none could be opened. An empty path or a
// missing file gives a new screen; append mode gives an empty canvas without reading any rows.
int read_block_paint(bool check, int block_index, int line_number) {
  BlockFiles& b = blocks();
  PaintRows& pr = paint_rows();
  View& v = view();
  scr_set_cursor(0, 1);
  keyword_509(1);
  release(b.held_text);
  b.held_text = 0;
  pr.have_first_attribute = false;
  pr.canvas_attribute = colours().canvas;
  const std::string path = target_path();
  // Reuses an existing head node with its offsets cleared, or makes one, so that b.current points
  // to a node for a new screen too.
  auto new_screen = [&] {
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
    b.new_file = true;
    temp_set_next(1);
    mode_store_view(true);
    pr.field_colour = colours().canvas;
    return 1;
  };
  if (path.empty()) return new_screen();
  // A missing file is created at once, so a path that cannot be written shows up here and not at
  // the first save.
  if (_ACCESS(path.c_str(), 0) != 0) {
    const farptr made = _FOPEN(path.c_str(), "wb+");
    if (made == 0) {
      msg_file_error("002");
      return 0;
    }
    _FCLOSE(made);
    return new_screen();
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
    // Cleared after closing, because the next read closes any nonzero source handle.
    b.source = 0;
    return 0;
  }
  _FSEEK(b.source, 0, 0);
  if (b.append) {
    b.current = block_at(block_index);
    b.index = block_index;
    canvas_clear_all(false);
    temp_set_next(1);
    mode_store_view(true);
    return 1;
  }
  temp_set_next(1);
  b.index = 0;
  b.current = b.head;
  // Stops at the last block when the list is shorter than block_index; b.index counts the steps
  // really taken.
  for (int i = 0; i < block_index; ++i) {
    const farptr next = blocknode::NEXT.get(mem::at(b.current, blocknode::BYTES));
    if (next == 0) break;
    b.current = next;
    ++b.index;
  }
  // Moves on to the last block that begins no later than line_number + 1.
  if (line_number > 0) {
    while (true) {
      const farptr next = blocknode::NEXT.get(mem::at(b.current, blocknode::BYTES));
      if (next == 0 || blocknode::FIRST_LINE.get(mem::at(next, blocknode::BYTES)) > line_number + 1) break;
      b.current = next;
      ++b.index;
    }
  }
  if (b.current == 0) return 0;
  _FSEEK(b.source, int32_t(blocknode::START.get(mem::at(b.current, blocknode::BYTES))), 0);
  std::string first;
  if (read_text_line(first, 200, b.source) != 1) return 0;
  const std::string k1 = keyword_509(1), k2 = keyword_509(2);
  if (first.compare(0, 2, "-*") == 0 || first[0] == '"') return 0;
  // The second keyword is tested first, so a line holding both counts as the variable form. With
  // neither, the block is not a screen and the read fails.
  if (!k2.empty() && first.find(k2) != std::string::npos) {
    v.variable_form = true;
  } else if (!k1.empty() && first.find(k1) != std::string::npos) {
    v.variable_form = false;
  } else {
    return 0;
  }
  b.dash_form = first[0] == '-';
  // The status-area size after the type keyword.
  int size = 0;
  const std::string type = " " + keyword_527(2) + " ";
  // The first letter or digit after the keyword decides: a letter leaves the size at 0, and so
  // does a number outside 1 to 4. Size 0 is stored as it is but painted as 4 rows.
  if (const size_t at = first.find(type); !keyword_527(2).empty() && at != std::string::npos) {
    size_t k = at + type.size();
    while (k < first.size() && !is_letter(first[k]) && !(first[k] >= '0' && first[k] <= '9')) ++k;
    int n = 0;
    while (k < first.size() && first[k] >= '0' && first[k] <= '9' && n < 100) n = n * 10 + (first[k++] - '0');
    if (n >= 1 && n <= 4) size = n;
  }
  v.status_size = int16_t(size);
  paint_status_area(size == 0 ? 4 : size, false);
  // First painted line; the head line copy without its trailing blanks.
  const int first_line = head_type_number(first);
  while (!first.empty() && (first.back() == ' ' || first.back() == '\r' || first.back() == '\n')) first.pop_back();
  b.first_line_paint = first;
  canvas_clear_all(false);
  temp_set_next(1);
  scr_set_attr(colours().text);
  run().modified = false;
  pr.field_colour = colours().field_mark;
  // Line numbers in the text count from 1. A number too high is held at 231, which makes
  // parse_row_paint report the canvas overrun: 500 becomes 499, then 231.
  int a = std::clamp(first_line - 1, 0, kLastCanvasLine + 1);
  const uint32_t end = blocknode::END.get(mem::at(b.current, blocknode::BYTES));
  try {
    // An end offset of 0 sets no limit; reading then goes on until block_line has no more.
    while (end == 0 || uint32_t(_FTELL(b.source)) < end) {
      if (block_line() == 0) break;
      std::string text = block_line_text();
      if (text.compare(0, 2, "-*") == 0) {
        // A declaration may stand in a "-*" line. A name already known is not added twice, and the
        // line itself never reaches the canvas.
        RowText decl{text, 1};
        Declaration d;
        if (declaration_line(decl, &d) == 1 && temp_find(d.name.c_str()) == 0) {
          if (temp_next() > kMaxTemporaries) throw ReadAbandoned{Abandon::Temporaries};
          temp_add(d.name, std::clamp(d.length, 0, 255), d.flag ? 1 : 0);
        }
        continue;
      }
      RowText& r = row();
      r.text = text;
      r.at = 0;
      // Starts from the canvas attribute as the rows before left it, so a colour change carries
      // over.
      r.attribute = pr.canvas_attribute;
      while (true) {
        const int skip = parse_row_paint(a);
        if (skip <= 0) {
          ++a;
          break;
        }
        // The rest of the text goes on skip lines further down, at most at
        // the start of the next page (the rows the view shows).
        const int page = std::max<int>(v.last_screen_row + 1, 1);
        int to = a + skip;
        if (to / page != a / page) to = (a / page + 1) * page;
        // The lines skipped are stored as blanks in the row's attribute, which keeps a coloured
        // background unbroken.
        for (int k = a + 1; k < to && k <= kLastCanvasLine; ++k) {
          uint8_t* cells = work_line();
          for (int c = 0; c < kRowCells; ++c) cells[2 * c] = ' ', cells[2 * c + 1] = r.attribute;
          store_line(k, cells);
        }
        a = to;
        r.at = pr.resume_at;
      }
    }
  } catch (const ReadAbandoned& why) {
    // The rows read so far are thrown away, so a half-read screen cannot be edited. Leaving with
    // F3 shows no message.
    canvas_clear_all(false);
    temp_set_next(1);
    const uint16_t message = why.reason == Abandon::PastCanvas    ? kPastCanvas
                             : why.reason == Abandon::Temporaries ? kTooManyTemporaries
                             : why.reason == Abandon::Fields      ? kTooManyFields
                                                                  : 0;
    if (message != 0) show_message(message, 2);
    return 0;
  }
  // The lower rows of multi-row fields are filled last, since storing the text lines any later
  // would overwrite them.
  for (int k = 0; k < field_count(); ++k) {
    const FieldEntry e = field_get(k);
    if (e.rows > 1) multirow_fill_rows(e);
  }
  mode_show(0, true);
  scr_set_attr(pr.have_first_attribute ? pr.first_attribute : colours().text);
  v.current_line = 1;
  v.current_column = 1;
  scr_set_cursor(v.first_screen_row, 1);
  return 1;
}

// ---- the emitter ---------------------------------------------------------------------

namespace {

// The lines of one row as they are written.
struct RowWriter {
  std::string line;
  bool first = true;
  int written = 0;
  // Closes a full line with "<0X>" and starts the next with a column marker, so the text resumes
  // at the same column whatever the first part held.
  void flush_continued(int column) {
    line += "<0X>";
    out();
    first = false;
    line = "<" + std::to_string(column) + ">";
  }
  void out() {
    PaintRows& pr = paint_rows();
    // Blank rows are written only once a row with text follows them.
    for (; pr.held_blank_rows > 0; --pr.held_blank_rows) write_block_line("\" \"");
    write_block_line(line);
    ++written;
  }
};

}  // namespace

// Scans the cells from left to right. f is the column looked at, counted from 1, and e the column
// the written text has reached; the distance between them is written as blanks or a marker.
void emit_row_paint(int a) {
  PaintRows& pr = paint_rows();
  uint8_t ch[kRowCells], at[kRowCells];
  for (int k = 0; k < kRowCells; ++k) line_cell(a, k, &ch[k], &at[k]);
  uint8_t reference = at[0];
  RowWriter w;
  w.line = "\"";
  int e = 1;  // the next free column
  // A character goes on while the line holds fewer than 74, a field's
  // item while the line and it stay below 74.
  auto room = [&](size_t n) { return n == 1 ? int(w.line.size()) < kLineLimit : int(w.line.size() + n) < kLineLimit; };
  auto marker = [&](int column) {
    if (int(w.line.size()) >= kMarkerLimit) w.flush_continued(column);
    else w.line += "<" + std::to_string(column) + ">";
    e = column;
  };
  // The colour is repeated at the first row and at the start of each page up to the last one with
  // text, even when it has not changed.
  const bool first_page_line = a == first_painted_line() - 1 || a == 0 ||
                               (a % kPageLines == 0 && a / kPageLines <= pr.last_text_page);
  bool any = false;
  const uint8_t canvas_before = pr.emitted_canvas;
  if (!pr.colours_off && (first_page_line || reference != pr.emitted_canvas)) {
    // The blank after the closing "." keeps the parser from taking a following letter as a field
    // name; "<1>" then returns to the first column over it.
    w.line += "<." + letters_of(reference) + ". <1>";
    pr.emitted_canvas = reference;
  }
  for (int f = 1; f <= kRowCells; ++f) {
    const int k = f - 1;
    const bool next_is_field = k + 1 < kRowCells && ch[k + 1] == kFieldCell;
    const bool blank_cell = ch[k] == ' ';
    // A blank in the current colour writes nothing. It leaves e behind, and the next item closes
    // the gap.
    if (blank_cell && !next_is_field && (pr.colours_off || at[k] == reference)) continue;
    if (ch[k] == kFieldCell) continue;  // inside a field passed over below
    // A field: this cell is its left marker.
    int field = -1;
    if (next_is_field || ch[k] == kMarkerCell) {
      for (int n = 0; n < field_count(); ++n) {
        const FieldEntry fe = field_get(n);
        if (fe.covers(a + 1) && fe.column == f) {
          field = n;
          break;
        }
      }
    }
    if (field >= 0) {
      const FieldEntry fe = field_get(field);
      if (fe.line != a + 1) {
        // A lower row of a multi-row field: written with its first row.
        f += fe.width - 1;
        continue;
      }
      const int gap = f - e;
      // Up to three columns are written as blanks, more as a marker: from e = 5, a field at 8 gets
      // three blanks and one at 9 gets " <9>".
      if (gap >= 1 && gap <= 3) w.line.append(size_t(gap), ' ');
      else if (gap >= 4) {
        if (!w.line.empty() && w.line.back() != ' ' && w.line.back() != '"') w.line += ' ';
        marker(f);
      }
      // Taken from the cell after the marker, as the marker itself is in the canvas colour.
      const uint8_t colour = k + 1 < kRowCells ? at[k + 1] : reference;
      std::string spec = "<";
      if (fe.id <= 0 && view().variable_form) spec += "&";
      const std::string label = fe.label != 0 && !pr.browse_form ? label_text(fe.label) : std::string();
      if (!label.empty()) spec += ":" + label + ".";
      const bool write_colour = !pr.colours_off && (fe.flags & kFlagOwnColour ||
                                                    (penvir::DESIGN_OWN_COLOURS_ONLY.get() == 0 && colour != colours().field_mark));
      // A label has already ended with ".", which also serves to open the colour letters.
      if (write_colour) spec += (label.empty() ? "." : "") + letters_of(colour);
      const bool td = fe.flags & (kFlagTurnaround | kFlagDisplayOnly);
      // With T or D the closing "." comes from "T." or "D.", as in "<.RT.NAME>" against
      // "<.R.NAME>".
      if (write_colour && !td) spec += ".";
      if (fe.flags & kFlagTurnaround) spec += "T.";
      else if (fe.flags & kFlagDisplayOnly) spec += "D.";
      if (fe.id <= 0) {
        if (view().variable_form) spec += "&";
        if (temp_flag(-fe.id)) spec += "&";
      }
      spec += field_name_of(fe);
      if (fe.number != 0) spec += "(" + std::to_string(fe.number) + ")";
      // The written length spares the next read the length prompt.
      if (fe.id <= 0 && view().variable_form) spec += "/" + std::to_string(temp_length(-fe.id));
      if (!(fe.flags & kFlagNoClose)) spec += ">";
      // A field item is never split; if it does not fit, it goes whole onto a continued line.
      if (!room(spec.size())) w.flush_continued(f);
      w.line += spec;
      any = true;
      // Together with the loop's own step this passes over all cells of the field.
      f += fe.width - 1;
      e = f + 1;
      // The column after the field, which readers that count a field's
      // cells otherwise could not tell.
      if (!(fe.flags & kFlagNoClose) && e <= kRowCells) marker(e);
      continue;
    }
    // A gap (in the attribute before any change), a colour change, the
    // character.
    const bool change = !pr.colours_off && at[k] != reference;
    const int gap = f - e;
    if (gap >= 1 && gap <= 3) {
      w.line.append(size_t(gap), ' ');
      e = f;
    } else if (gap >= 4) {
      if (!w.line.empty() && w.line.back() != ' ' && w.line.back() != '"') w.line += ' ';
      marker(f);
    }
    if (change) {
      const std::string m = "<." + letters_of(at[k]) + ".";
      // The 4 allows for the marker that follows. It keeps the line below 70 after the letters, so
      // marker() does not break the line between the two.
      if (!room(m.size() + 4)) w.flush_continued(e);
      w.line += m;
      marker(f);
      reference = at[k];
      pr.emitted_canvas = reference;
    }
    if (!room(1)) w.flush_continued(f);
    w.line += char(ch[k]);
    any = true;
    e = f + 1;
  }
  if (!any) {
    // The colour text built for a blank row is dropped, so the colour must count as not yet
    // written or the next row would leave it out.
    pr.emitted_canvas = canvas_before;
    ++pr.held_blank_rows;
    return;
  }
  w.line += "\"";
  w.out();
}

// Returns 1 when the block was written and 0 otherwise. The checks and the master come before
// begin_rewrite, so a refusal there leaves the screen file unopened for writing.
int save_block_paint() {
  BlockFiles& b = blocks();
  PaintRows& pr = paint_rows();
  if (pr.browse_form) {
    // A browse form has no dash form and takes database fields only.
    b.dash_form = false;
    for (int k = 0; k < field_count(); ++k)
      if (field_get(k).id <= 0) {
        show_message(kBrowseDatabaseOnly, 2);
        return 0;
      }
  }
  // A new master is written first; one that could not be written keeps
  // the screen from being saved against it.
  if (headcm::DESIGN_NEW_MASTER.get() != 0 && write_master_file() != 1) return 0;
  const farptr notice = find_message(kSaving);
  const int window = notice != 0 ? open_message_window(notice, 2, false) : -1;
  // Every exit after the notice goes through here, so the window and its text are released. A
  // failed save keeps new_file set, and the next one writes a full new head again.
  auto finish = [&](bool saved) {
    close_window(window);
    free_text_block(notice);
    run().modified = false;
    b.append = false;
    b.forward_move = false;
    if (saved) b.new_file = false;
    return saved ? 1 : 0;
  };
  if (begin_rewrite() != 1) return finish(false);
  // A new or appended screen gets a head line built from keywords; an existing one gets back the
  // line it was read with.
  const bool fresh = b.new_file || b.append;
  const bool dash = b.dash_form;
  if (b.new_file && !dash && headcm::DESIGN_MASTER_ANSWER_LENGTH.get() != 0)
    write_block_line(keyword_527(4) + " " + std::string(reinterpret_cast<const char*>(recdes::FILE_NAME.ptr()), 8));
  // The head line.
  if (!fresh) {
    std::string head = b.first_line_paint;
    if (dash && !b.new_file) {
      const size_t minus = head.find('-');
      if (minus != std::string::npos) head.erase(0, minus + 1);
    }
    write_block_line(head);
  } else if (dash) {
    write_block_line(keyword_527(1));
  } else {
    std::string head = keyword_527(1);
    const int size = view().status_size;
    // Sizes other than 1 to 3 are left out; a head without a size is painted with 4 status rows
    // when read.
    if (size >= 1 && size <= 3) head += " " + keyword_527(2) + " " + std::to_string(size);
    head += " " + keyword_527(3) + " 1 ";
    write_block_line(head);
  }
  if (b.held_text != 0) {
    // At most 70 characters are taken, fewer if a null comes first.
    const uint8_t* held = mem::at(b.held_text, 80);
    write_block_line(keyword_509(9) + std::string(reinterpret_cast<const char*>(held), strnlen(reinterpret_cast<const char*>(held), 70)));
  }
  if (!dash) {
    // temp_next is the first free number, so the loop covers the temporaries in use. Names are
    // padded to a fixed width to keep the formats aligned.
    for (int j = 1; j < temp_next(); ++j) {
      std::string name = temp_name(j);
      std::string line = keyword_527(7) + "  " + (temp_flag(j) ? "&&" : "") + name;
      if (name.size() < size_t(kNameChars)) line.append(size_t(kNameChars) - name.size(), ' ');
      line += "A" + std::to_string(temp_length(j));
      write_block_line(line);
    }
  }
  // Reset before the first row, because emit_row_paint carries both values from row to row.
  pr.held_blank_rows = 0;
  pr.emitted_canvas = colours().canvas;
  // Pages count from 0: a last used line of 45 gives 44 / 20 = 2.
  pr.last_text_page = std::max(last_used_line() - 1, 0) / kPageLines;
  for (int a = first_painted_line() - 1; a < kPaintLineCount; ++a) emit_row_paint(a);
  // Blank rows still held after the last text are dropped, not written.
  pr.held_blank_rows = 0;
  // An appended screen gets no closing lines, although its head is built like a new one's.
  if (b.new_file && !dash) {
    write_block_line(keyword_527(5));
    write_block_line(keyword_527(6));
  }
  return finish(finish_rewrite() == 1);
}

}  // namespace qn::design
