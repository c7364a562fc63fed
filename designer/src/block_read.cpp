// The block readers' shared routines (block_read.h).
#include "block_read.h"

#include <cstring>

#include "block.h"
#include "frame.h"
#include "memory.h"
#include "qn/clib.h"
#include "screen.h"

namespace qn::design {

namespace {

// Reads the lines of a block and takes its rows apart. block_line fetches the next row from
// blocks().source, joins it when it runs over several lines and leaves it in the string behind
// block_line_text, which the next call overwrites. The RowText routines work at row.at and move it
// past what they took, so the order of the calls decides what is read. line_edit stands apart from
// these and edits a text on the screen key by key.
constexpr int kLineChars = 200;
constexpr size_t kHeldTextChars = 70;
constexpr uint32_t kHeldTextBytes = 80;

bool blank(char c) { return c == ' ' || c == '\t'; }

// An empty word matches nothing, so a missing keyword is never found. `at` must not exceed the
// text's length, or compare throws.
bool begins(const std::string& text, size_t at, const std::string& word) {
  return !word.empty() && text.compare(at, word.size(), word) == 0;
}

// One physical line, at most max - 1 characters, with its line end.
bool physical_line(std::string& out, int max, farptr stream) {
  // A line longer than max - 1 characters comes in pieces over several calls, and only the last
  // piece carries the line end.
  out.clear();
  if (stream == 0 || max < 2) return false;
  std::string buffer(size_t(max), '\0');
  if (_FGETS(buffer.data(), max, stream) == nullptr) return false;
  out.assign(buffer.c_str());
  return true;
}

// The LF has to go first, as the CR stands before it; a line ended by LF alone loses just that.
void strip_line_end(std::string& s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
}

// Every physical line raises the counter, blank ones included, so the number matches the line's
// place in the file. Leading blanks are removed and trailing ones kept; at the end of the file
// dest is emptied.
int read_line(std::string& dest, int max, farptr stream, int32_t* counter) {
  std::string line;
  while (physical_line(line, max, stream)) {
    if (counter) ++*counter;
    size_t from = 0;
    while (from < line.size() && blank(line[from])) ++from;
    line.erase(0, from);
    strip_line_end(line);
    if (line.empty()) continue;
    dest = line;
    return 1;
  }
  dest.clear();
  return 0;
}

// The digit limit keeps the sum within an int. On "80>" it returns 80 and leaves row.at on the
// '>'; without a digit it returns 0 and row.at does not move.
int decimal(RowText& row, int most = 9) {
  int n = 0, k = 0;
  while (k < most && row.peek() >= '0' && row.peek() <= '9') {
    n = n * 10 + (row.peek() - '0');
    ++row.at;
    ++k;
  }
  return n;
}

}  // namespace

int read_text_line(std::string& dest, int max, farptr stream) { return read_line(dest, max, stream, nullptr); }

int read_text_line_counted(std::string& dest, int max, farptr stream, int32_t* counter) {
  return read_line(dest, max, stream, counter);
}

std::string& block_line_text() {
  static std::string text;
  return text;
}

// Returns the length of the row, or 0 when the block is over. The opening quote is dropped but the
// closing one stays in the text with whatever follows it, so an empty row "" still has length 1
// and is not taken for the end. A -* comment is passed on whole.
int block_line() {
  std::string& text = block_line_text();
  const farptr stream = blocks().source;
  std::string line;
  if (!physical_line(line, kLineChars, stream)) return 0;
  strip_line_end(line);
  const bool rpaint = rpaint_mode();
  if (rpaint) {
    if (begins(line, 0, keyword_509(5))) return 0;
  } else if (!(begins(line, 0, "\"") || begins(line, 0, "-\"") || begins(line, 0, "-*"))) {
    return 0;
  }
  if (begins(line, 0, "-*")) {
    text = line;
    return int(text.size());
  }
  size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  if (rpaint) {
    if (at >= line.size() || line[at] != '"') {
      text = line.substr(at);
      return int(text.size());
    }
    ++at;
  } else {
    const size_t q = line.find('"', at);
    at = q == std::string::npos ? line.size() : q + 1;
  }
  text = line.substr(at);
  // A row without its closing quote goes on over the following lines.
  while (text.find('"') == std::string::npos) {
    std::string more;
    if (!physical_line(more, kLineChars, stream)) return 0;
    strip_line_end(more);
    if (!rpaint && more.find("<0X") == std::string::npos && more.find("<0x") == std::string::npos &&
        more.find('"') == std::string::npos)
      return 0;
    size_t from = 0;
    while (from < more.size() && blank(more[from])) ++from;
    if (from < more.size() && more[from] == '-') ++from;
    text += more.substr(from);
  }
  return int(text.size());
}

// The keyword must stand between blanks. Without a positive number after it the type is 1 and
// head_number is -1, which tells this default from a 1 written in the line.
int head_type_number(const std::string& head_line) {
  const std::string key = " " + keyword_527(3) + " ";
  BlockFiles& b = blocks();
  const size_t at = keyword_527(3).empty() ? std::string::npos : head_line.find(key);
  if (at != std::string::npos) {
    RowText row{head_line, at + key.size()};
    while (blank(row.peek())) ++row.at;
    const int n = decimal(row, 5);
    if (n > 0) {
      b.head_number = int16_t(n);
      return n;
    }
  }
  b.head_number = -1;
  return 1;
}

// Returns 2 for a comment, 1 for a declaration, 0 for neither and -1 when the length is missing.
// Both keywords are compared without their first character, so row.at must already stand behind
// it. out may be null and is filled only for 1.
int declaration_line(RowText& row, Declaration* out) {
  const std::string comment = keyword_509(9).empty() ? std::string() : keyword_509(9).substr(1);
  const std::string declare = keyword_509(7).empty() ? std::string() : keyword_509(7).substr(1);
  if (begins(row.text, row.at, comment)) {
    row.at += comment.size();
    while (blank(row.peek())) ++row.at;
    BlockFiles& b = blocks();
    if (b.held_text == 0) b.held_text = allocate(kHeldTextBytes);
    uint8_t* held = mem::at(b.held_text, kHeldTextBytes);
    std::memset(held, 0, kHeldTextBytes);
    // At most 70 characters go into the zeroed 80-byte block, so the held text always ends with a
    // zero byte. The block is allocated once, and a later comment replaces the earlier one.
    const std::string rest = row.text.substr(row.at, kHeldTextChars);
    std::memcpy(held, rest.data(), rest.size());
    row.at = row.text.size();
    return 2;
  }
  if (!begins(row.text, row.at, declare)) return 0;
  row.at += declare.size();
  while (blank(row.peek())) ++row.at;
  Declaration d;
  if (row.peek() == '&') {
    d.flag = true;
    ++row.at;
    if (row.peek() == '&') ++row.at;
  }
  while (!row.done() && !blank(row.peek()) && d.name.size() < 12) d.name.push_back(row.text[row.at++]);
  // A name of 12 characters may have its length right after it ("A12").
  const bool length_follows = (row.peek() == 'A' || row.peek() == 'a') && row.peek(1) >= '0' && row.peek(1) <= '9';
  // CUSTOMERNAMEA12 gives the name CUSTOMERNAME and the length 12. In any other case the rest of
  // an overlong name is skipped up to the next blank.
  if (!length_follows)
    while (!row.done() && !blank(row.peek())) ++row.at;
  if (row.done()) return -1;
  while (blank(row.peek())) ++row.at;
  if (row.done()) return -1;
  // The length in decimal (the writer puts an "A" before it), at most 5
  // characters.
  if (row.peek() == 'A' || row.peek() == 'a') ++row.at;
  for (int k = 0; k < 5 && row.peek() >= '0' && row.peek() <= '9'; ++k) d.length = d.length * 10 + (row.text[row.at++] - '0');
  if (out) *out = d;
  return 1;
}

// Skips the lead character and one '&', then takes all up to the '.', which stays for the caller.
void row_name_part(RowText& row, std::string& dest) {
  dest.clear();
  ++row.at;
  if (row.peek() == '&') ++row.at;
  while (!row.done() && row.peek() != '.') dest.push_back(row.text[row.at++]);
}

// Columns count from 1 and a cell takes two bytes: with the offset at 6, "11>" gives 20, so seven
// blank cells are filled in the row's attribute. A column further left moves the offset back and
// fills nothing, column 0 leaves it alone, and capacity, in cells, is the upper limit.
void row_column_marker(RowText& row, uint8_t* cells, int capacity, int* offset) {
  const int column = decimal(row, 5);
  int to = (column - 1) * 2;
  if (to > capacity * 2) to = capacity * 2;
  for (int o = *offset; o + 1 < to; o += 2) {
    cells[o] = ' ';
    cells[o + 1] = row.attribute;
  }
  if (to >= 0) *offset = to;
  if (row.peek() == '>') ++row.at;
}

// A colour letter's index in kColours is its number. The first sets the foreground and a later one
// the background: YB gives 0x16, YBH gives 0x1E, and IR gives 0x40. Reading stops at the '.' or at
// an unknown character without taking it.
uint8_t row_attribute_letters(RowText& row) {
  static const char kColours[] = "NBGARPYW";
  int colours = 0;
  uint8_t foreground = 0, background = 0, extra = 0;
  bool inverse = false;
  ++row.at;
  while (!row.done() && row.peek() != '.') {
    const char c = row.peek();
    if (std::strchr("INBGARPYWFHU$", c) == nullptr || c == '\0') break;
    if (c == 'F') extra |= 0x80;
    if (c == 'H') extra |= 0x08;
    if (c == 'I') inverse = true;
    if (const char* p = std::strchr(kColours, c); p != nullptr) {
      if (colours == 0) foreground = uint8_t(p - kColours);
      else background = uint8_t(p - kColours);
      ++colours;
    }
    ++row.at;
  }
  uint8_t a = uint8_t(foreground | (background << 4) | extra);
  // Inverse: the foreground becomes the background on black; a bare I is
  // black on white, as the form readers take it.
  if (inverse) a = colours == 0 ? uint8_t(0x70) : uint8_t((foreground & 7) * 16);
  row.attribute = a;
  return a;
}

// Inserting at the very end is allowed, deleting there does nothing. An insertion that exceeds max
// pushes the last character out.
void line_edit_shift(int max, int position, int count, char filler, std::string& text) {
  if (position < 0 || position > int(text.size())) return;
  if (count == 1) {
    text.insert(size_t(position), 1, filler);
    if (int(text.size()) > max) text.resize(size_t(max));
  } else if (count == -1 && position < int(text.size())) {
    text.erase(size_t(position), 1);
  }
}

// n is the first character shown and f the cursor's offset in the field, so n + f is the place in
// the text. The text is edited in place: after Esc the result is -1, but the changes made so far
// remain in it.
int line_edit(std::string& text, int max, int width) {
  constexpr int kHome = 71 << 8, kEnd = 79 << 8, kLeft = 75 << 8, kRight = 77 << 8, kDel = 83 << 8;
  constexpr int kBackspace = 8, kEnter = 13, kEsc = 27;
  if (int(text.size()) > max) text.resize(size_t(max));
  const int row = painter().row, column = painter().column;
  int f = 0, n = 0;
  auto show = [&] {
    const std::string shown = size_t(n) < text.size() ? text.substr(size_t(n)) : std::string();
    scr_write_padded(row, column, shown.c_str(), width);
    scr_set_cursor(row, column + f);
  };
  auto left = [&] {
    // In the left half of the field the text scrolls while anything is hidden on the left;
    // otherwise the cursor moves. Either way n + f falls by one.
    if (n > 0 && f <= width / 2) --n;
    else if (f > 0) --f;
  };
  show();
  while (true) {
    const int key = read_key();
    const int length = int(text.size());
    const int p = n + f;
    if (key == kEnter) return 0;
    if (key == kEsc) return -1;
    if (key == kHome) {
      f = 0, n = 0;
    } else if (key == kEnd && p < length) {
      if (length > n + width) {
        // With 50 characters in a field of 20, f becomes 19 and n 31, which puts the cursor just
        // behind the last character.
        f = width - 1;
        n = length - width + 1;
      } else {
        f += length - p;
      }
    } else if (key == kLeft && p > 0) {
      left();
    } else if (key == kRight && p < length) {
      if (f < width / 2 || length <= n + width) ++f;
      else ++n;
    } else if (key == kDel && p < length) {
      line_edit_shift(max, p, -1, ' ', text);
    } else if (key == kBackspace && p > 0) {
      // Removes the character before the cursor, and left() then keeps the cursor in front of the
      // same following character.
      line_edit_shift(max, p - 1, -1, ' ', text);
      left();
    } else if (key >= 32 && key < 256 && p < max && length < max) {
      line_edit_shift(max, p, 1, char(key), text);
      if (f == width - 1 && width < max) ++n;
      else ++f;
    }
    if (f > width - 1) f = width - 1;
    show();
  }
}

}  // namespace qn::design
