/*
 * Turns quoted screen text with "<...>" markers into a grid of character cells plus a list of
 * fields, and builds such text from a plain field list. read_rows resets the outputs and runs a
 * Reader, whose loop puts plain characters into cells and hands each "<" to marker(), which leaves
 * whatever it doesn't recognise to field(). They share one cursor, and the first failure records
 * its place in Error and ends the reading. Separately, pack_line and unpack_line convert text to
 * and from length-prefixed segments, and error_insert words the recorded place for a message.
 */
#include "rows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "qn/message_numbers.h"

namespace qn::modify::forms {

namespace {

// A letter's index is its three-bit colour number, so the order matters: N is 0, R is 4, W is 7.
constexpr const char* kColours = "NBGARPYW";

int colour_of(char c) {
  for (int i = 0; kColours[i]; ++i)
    if (kColours[i] == c) return i;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the reader stands: the current row and column of the screen, the
// attribute, the line of the statement's text and the position in it.
struct Reader {
  const std::vector<std::string>& lines;
  int rows, columns;
  const Resolver& resolve;
  Screen& screen;
  Error& error;
  int row = 0, column = 0;
  uint8_t attribute = kPlainAttribute;
  size_t line = 0, at = 0;

  // Returns false in every case, so a caller can record the error and give up in one statement.
  // The line is stored counting from 1, while characters is the number already passed on that
  // line.
  bool fail(int32_t message, const std::string& name = std::string()) {
    error.message = message;
    error.line = int(line) + 1;
    error.characters = int(at);
    error.name = name;
    return false;
  }
  const std::string& text() const { return lines[line]; }
  bool more() const { return at < text().size(); }
  char peek() const { return more() ? text()[at] : '\0'; }

  bool put(char c) {
    // The column may stand at columns after the last cell is filled; only the next character
    // fails. Text never wraps to the next row.
    if (column >= columns) return fail(msgno::SCREEN_LINE_ERROR);
    if (row >= rows) return fail(msgno::SCREEN_LINE_ERROR);
    Cell& cell = screen.at(row, column++);
    cell.character = c;
    cell.attribute = attribute;
    screen.rows_used = std::max(screen.rows_used, row + 1);
    return true;
  }
  // Fails without moving when no digit stands here. Digits are taken only while n is below 100000,
  // so n ends at 999999 at most and can't overflow an int; further digits stay unread.
  bool number(int& n) {
    if (!is_digit(peek())) return false;
    n = 0;
    while (is_digit(peek()) && n < 100000) n = n * 10 + (text()[at++] - '0');
    return true;
  }
  // A marker's closing ">".
  bool close() {
    if (peek() != '>') return fail(msgno::SCREEN_FIELD_ERROR);
    ++at;
    return true;
  }
  bool marker(bool& continues);
  bool field();
  bool run();
};

// A field: [&[&]][:label.][attr.][D.|T.]name[(n)][/len][>]
bool Reader::field() {
  Field f;
  f.row = row;
  f.column = column;
  // Starts from the running attribute; a colour given inside the marker changes this field alone,
  // not the text after it.
  f.attribute = attribute;
  while (peek() == '&' && f.variable < 2) ++f.variable, ++at;
  bool labelled = false;
  if (peek() == ':') {
    ++at;
    const size_t dot = text().find('.', at);
    if (dot == std::string::npos) return fail(msgno::SCREEN_FIELD_ERROR);
    f.label = text().substr(at, dot - at);
    if (f.label.empty() || f.label.size() > 12) return fail(msgno::SCREEN_FIELD_ERROR);
    at = dot + 1;
    labelled = true;
  }
  // The field's own attribute: after a label directly, else after ".".
  // Attribute letters are followed by "." (and may be left out).
  auto try_attribute = [&](size_t from) -> bool {
    const size_t dot = text().find('.', from);
    if (dot == std::string::npos || dot == from) return false;
    uint8_t a = 0;
    const std::string letters = text().substr(from, dot - from);
    // "D" and "T" alone are the use prefixes, not colours.
    if (letters == "D" || letters == "T") return false;
    if (!attribute_of(letters, a)) return false;
    f.attribute = a;
    at = dot + 1;
    return true;
  };
  if (peek() == '.') {
    ++at;
    if (!try_attribute(at)) {
      // "<.D.name>" or "<.T.name>": the prefix after an empty colour.
      if (!(more() && (peek() == 'D' || peek() == 'T') && at + 1 < text().size() && text()[at + 1] == '.'))
        return fail(msgno::SCREEN_FIELD_ERROR);
    }
  } else if (labelled) {
    // The result is ignored on purpose: after a label the colour is optional, and on failure the
    // position hasn't moved, so the same text is read as a prefix or name.
    try_attribute(at);
  }
  if ((peek() == 'D' || peek() == 'T') && at + 1 < text().size() && text()[at + 1] == '.') {
    f.use = peek() == 'D' ? Use::Display : Use::Turnaround;
    at += 2;
  }
  // The name: up to blank, "(", "<", ">", double quote or "/"; "|" and "\"
  // are skipped.
  while (more()) {
    const char c = peek();
    if (c == ' ' || c == '(' || c == '<' || c == '>' || c == '"' || c == '/') break;
    if (c != '|' && c != '\\') f.name.push_back(c);
    ++at;
  }
  if (f.name.empty()) return fail(msgno::SCREEN_FIELD_ERROR);
  if (peek() == '(') {
    ++at;
    if (!number(f.occurrence) || peek() != ')') return fail(msgno::SCREEN_FIELD_ERROR);
    ++at;
  }
  int own = 0;
  if (peek() == '/') {
    ++at;
    if (!number(own) || own < 1) return fail(msgno::SCREEN_FIELD_ERROR);
  }
  // A blank may end the marker instead of ">". It isn't consumed, so run() then puts it on the
  // screen as an ordinary character after the field.
  if (peek() == '>') {
    ++at;
  } else if (peek() != ' ') {
    // The marker runs into the end of the row or another marker.
    return fail(msgno::SCREEN_FIELD_ERROR);
  }
  const FieldInfo info = resolve ? resolve(f.name) : FieldInfo{};
  // A name marked with "&" may stay unresolved; any other needs a positive number. The name goes
  // into the error because error_insert returns it for this message.
  if (info.number <= 0 && f.variable == 0) return fail(msgno::FIELD_REFERENCE_ERROR, f.name);
  f.number = info.number;
  // A length written as "/len" wins over the resolved one: "/5" on a field of length 8 takes 5
  // cells.
  f.length = own > 0 ? own : info.length;
  if (f.length < 1) return fail(msgno::SCREEN_FIELD_ERROR);
  // Checked before any cell is written, since the loop below indexes the grid without a test of
  // its own. With 80 columns, a field of length 10 fits from column 70 but not from 71, counting
  // from 0.
  if (f.column + f.length > columns) return fail(msgno::SCREEN_LINE_ERROR);
  for (int i = 0; i < f.length; ++i) {
    Cell& cell = screen.at(row, column++);
    cell.character = ' ';
    cell.attribute = f.attribute;
  }
  screen.rows_used = std::max(screen.rows_used, row + 1);
  screen.fields.push_back(f);
  return true;
}

bool Reader::marker(bool& continues) {
  ++at;  // "<"
  const char c = peek();
  int n = 0;
  // Must come before the digit case, which would otherwise read the 0 as a column number and fail.
  if (text().compare(at, 3, "0X>") == 0) {
    at += 3;
    continues = true;
    return true;
  }
  if (is_digit(c)) {
    number(n);
    if (!close()) return false;
    if (n < 1 || n > columns) return fail(msgno::SCREEN_LINE_ERROR);
    // Markers count columns from 1, the cursor from 0. Moving back is allowed, and later text then
    // overwrites the cells there.
    column = n - 1;
    return true;
  }
  if (c == '+' || c == '-') {
    ++at;
    if (!number(n)) return fail(msgno::SCREEN_FIELD_ERROR);
    if (!close()) return false;
    // Plus writes blanks in the current attribute and can fail at the right edge; minus only moves
    // the cursor, erasing nothing and stopping at column 0.
    if (c == '+') {
      for (int i = 0; i < n; ++i)
        if (!put(' ')) return false;
    } else {
      column = std::max(0, column - n);
    }
    return true;
  }
  if (c == '/') {
    ++at;
    if (!number(n) || n < 1) return fail(msgno::SCREEN_FIELD_ERROR);
    row += n;
    column = 0;
    if (row >= rows) return fail(msgno::SCREEN_LINE_ERROR);
    return true;
  }
  if (c == '.') {
    // "<.attr.>" alone sets the attribute; "<.attr.name>" is a field.
    const size_t dot = text().find('.', at + 1);
    if (dot != std::string::npos && dot + 1 < text().size() && text()[dot + 1] == '>') {
      uint8_t a = 0;
      if (!attribute_of(text().substr(at + 1, dot - at - 1), a)) return fail(msgno::SCREEN_FIELD_ERROR);
      attribute = a;
      at = dot + 2;
      return true;
    }
  }
  return field();
}

bool Reader::run() {
  bool continuing = false;
  for (line = 0; line < lines.size(); ++line) {
    const std::string& t = text();
    at = t.find_first_not_of(' ');
    if (at == std::string::npos || t[at] != '"') return fail(msgno::SCREEN_LINE_ERROR);
    ++at;
    if (!continuing) {
      // The first line stays on the starting row chosen by read_rows; later ones move down unless
      // the line before continued.
      if (line > 0) ++row;
      column = 0;
      if (row >= rows) return fail(msgno::SCREEN_LINE_ERROR);
    }
    continuing = false;
    bool closed = false;
    while (more()) {
      const char c = peek();
      if (c == '"') {
        closed = true;
        ++at;
        break;
      }
      if (c == '<') {
        bool continues = false;
        if (!marker(continues)) return false;
        if (continues) continuing = true;
        continue;
      }
      ++at;
      if (!put(c)) return false;
    }
    // A line without its closing quote continues just as "<0X>" does: the next line carries on at
    // the same row and column.
    if (!closed) continuing = true;
  }
  return true;
}

}  // namespace

std::string Screen::row_text(int r) const {
  std::string s;
  for (int c = 0; c < columns; ++c) s.push_back(at(r, c).character);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The first colour letter is the foreground, the second the background, and a third fails. The
// output is written only on success. "RB" gives 0x14 and "RBH" 0x1C.
bool attribute_of(const std::string& letters, uint8_t& attribute) {
  int colours[2] = {-1, -1}, count = 0;
  bool blink = false, high = false, inverse = false;
  if (letters.empty()) return false;
  for (char c : letters) {
    const char u = char(std::toupper(static_cast<unsigned char>(c)));
    if (u == 'F') blink = true;
    else if (u == 'H') high = true;
    else if (u == 'I') inverse = true;
    else if (colour_of(u) >= 0 && count < 2) colours[count++] = colour_of(u);
    else return false;
  }
  int fg = colours[0] >= 0 ? colours[0] : 7, bg = colours[1] >= 0 ? colours[1] : 0;
  // Without colours, inverse is black on white, 0x70. Otherwise the pair is swapped, so "RI" turns
  // red on black into 0x40.
  if (inverse) {
    if (count == 0) fg = 0, bg = 7;
    else std::swap(fg, bg);
  }
  attribute = uint8_t((bg << 4) | fg | (high ? 0x08 : 0) | (blink ? 0x80 : 0));
  return true;
}

bool read_rows(const std::vector<std::string>& lines, int rows, int columns, int first_row, const Resolver& resolve,
               Screen& screen, Error& error) {
  // Everything from an earlier call is dropped first. After a failure the screen keeps the cells
  // and fields read up to that point.
  screen = Screen{};
  screen.rows = rows;
  screen.columns = columns;
  screen.cells.assign(size_t(rows * columns), Cell{});
  error = Error{};
  Reader r{lines, rows, columns, resolve, screen, error};
  r.row = std::max(0, first_row);
  return r.run();
}

std::string error_insert(const Error& error, int screen) {
  if (error.message == msgno::FIELD_REFERENCE_ERROR) return error.name;
  char text[64];
  // The remainders keep each number within its three-character field, so the text has a fixed
  // width that the cut below relies on.
  if (screen == 0)
    std::snprintf(text, sizeof text, " LINE %3d ,%3d CHARACTERS.", error.line % 1000, error.characters % 1000);
  else
    std::snprintf(text, sizeof text, " SCREEN %3d , LINE %3d ,%3d CHARACTERS.", screen % 1000, error.line % 1000,
                  error.characters % 1000);
  std::string s = text;
  // Drops the 17 characters of " ,%3d CHARACTERS.", leaving only the line, as in " LINE   7".
  if (error.message == msgno::SCREEN_LINE_ERROR) s.resize(s.size() - 17);
  return s;
}

// Each segment is a 2, a length byte and up to 255 characters; a 0 ends the list and zeros pad it
// to a multiple of 4. 300 characters make segments of 257 and 47 bytes, 305 with the end byte,
// padded to 308. An empty line gives four zeros.
std::vector<uint8_t> pack_line(const std::string& line) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at < line.size(); at += 255) {
    const size_t n = std::min<size_t>(255, line.size() - at);
    out.push_back(2);
    out.push_back(uint8_t(n));
    out.insert(out.end(), line.begin() + long(at), line.begin() + long(at + n));
  }
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
  return out;
}

std::string unpack_line(const uint8_t* bytes, int32_t length) {
  std::string s;
  int32_t at = 0;
  while (at + 1 < length && bytes[at] == 2) {
    const int32_t n = bytes[at + 1];
    // A segment reaching past the given length is dropped whole, and the text gathered before it
    // is returned.
    if (at + 2 + n > length) break;
    s.append(reinterpret_cast<const char*>(bytes + at + 2), size_t(n));
    at += 2 + n;
  }
  return s;
}

}  // namespace qn::modify::forms

namespace qn::modify::forms {

bool generate_screens(const std::vector<GeneratedField>& fields, Generated mode, int rows,
                      std::vector<std::vector<std::string>>& screens, std::string& unplaced) {
  screens.clear();
  const char* prefix = mode == Generated::All ? "<.I." : mode == Generated::Display ? "<.I.D." : "<.I.T.";
  std::vector<std::string> lines;
  std::string line;
  int column = 0;  // cells used on the line
  int on_line = 0;
  // Ends the current line, and the screen too once it holds rows lines (at least one), adding the
  // function key line on top of that count. Calling it with nothing pending adds no line.
  auto flush = [&] {
    on_line = 0;
    if (!line.empty()) lines.push_back("\"" + line + "\"");
    line.clear();
    column = 0;
    if (int(lines.size()) >= std::max(rows, 1)) {
      lines.push_back(std::string("\"") + kFunctionKeyLine + "\"");
      screens.push_back(lines);
      lines.clear();
    }
  };
  for (const GeneratedField& f : fields) {
    std::string label = f.name;
    // Labels are exactly 12 characters: longer names keep 11 and a ">" as the sign of the cut,
    // shorter ones are padded.
    if (label.size() > 12) label = label.substr(0, 11) + ">";
    label.resize(12, ' ');
    // Counts screen cells, not characters of marker text: 12 for the label, one for the colon,
    // then the field. Two fields of length 24 need 37 + 2 + 37 = 76 and share a line; with 25 for
    // the second, it starts a new one.
    const int cells = 13 + f.length;
    if (cells > 80) {
      // A length above 67 can't fit in 80 cells. The caller gets the name, and screens holds only
      // those completed before it.
      unplaced = f.name;
      return false;
    }
    // At most two fields a line, the second when it ends before column 77
    // (two blanks between them).
    if (on_line == 2 || (column > 0 && column + 2 + cells >= 77)) flush();
    if (column > 0) line += "  ", column += 2;
    line += label + ":" + prefix + f.name + ">";
    column += cells;
    ++on_line;
  }
  flush();
  if (!lines.empty()) screens.push_back(lines);
  return true;
}

}  // namespace qn::modify::forms
