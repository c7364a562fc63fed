// The automatic layout of the display form and the browse-form reader.
//
// A browse form is a text file of one or more forms.  Each form starts
// with a header line (its first word the header keyword; an optional
// start keyword and a number n leave the first n - 1 rows blank), may
// carry option lines and a title line, and then a screen block: rows of
// screen text in double quotes.  A row is the text after its opening
// quote up to its closing quote; the next line that starts with a quote
// is the next row, and a line that starts with none ends the block.  A
// row whose closing quote is missing runs to the end of its line and the
// block goes on line by line until a quote closes it.  Markers inside a
// row:
//   </n>          skip n rows (a new page past the last form row)
//   <.letters>    a colour: F flashing, I intense, N black, H bright (added
//                 after the whole letter run), colour letters B R P G A Y W
//                 (foreground, then background); "<.letters.>" directly
//                 before a field, or "<.letters.FIELD>", colours that field
//   <n>           go on at column n
//   <0X>          the row goes on with the next line of the file
//   <D.T.name(n)/len|>  a field: D. display only, T. accepted, an
//                 occurrence (n) and a display length /len; "|" leaves no
//                 gap column after it
// Every number is bounded before it is used: a column within the screen,
// a display length within a field's width byte, a row skip or a header's
// start row within one page; a field starts on the screen, and the text of
// a row (continued over any number of lines) stays within one field's
// width past it.  A form that passes them is refused with its line.
#include "front_form.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qn::browse::front {

int lines_needed(int width, int name_len, int columns) {
  int lines = 1;
  const int over = width + name_len + kValueOffset - columns;
  if (over > 0) lines += over / columns;
  // A value that wraps at its own column must still fit whole.
  const int room = columns - kValueOffset - 1;
  if (room > 0) lines = std::max(lines, (width + room - 1) / room);
  return std::max(lines, 1);
}

void auto_layout(std::vector<Node>& nodes, int columns, int last_row) {
  const int half = columns / 2;
  int row = kFirstFormRow, page = 0;
  bool left_taken = false;
  int left_lines = 1;
  for (Node& n : nodes) {
    const bool wide = n.width + kValueOffset >= half;
    if (left_taken && (wide || key_kind(n.kind))) {
      row += left_lines;
      left_taken = false;
    }
    if (row > last_row || (row > kFirstFormRow && row + n.lines - 1 > last_row)) {
      row = kFirstFormRow;
      ++page;
      left_taken = false;
    }
    const bool right = left_taken;
    n.page = page;
    n.row = n.label_row = row;
    n.label_col = right ? half + 1 : 1;
    n.col = n.label_col + kValueOffset;
    if (wide || right || key_kind(n.kind)) {
      row += right ? std::max(left_lines, n.lines) : n.lines;
      left_taken = false;
    } else {
      left_taken = true;
      left_lines = n.lines;
    }
  }
}

namespace {

bool delimiter(char c) { return c == '|' || c == '.' || c == '"' || c == '<' || c == '>' || c == '\t'; }

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string first_word(std::string_view s, size_t* after = nullptr) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) {
    if (after) *after = s.size();
    return {};
  }
  size_t b = s.find_first_of(" =", a);
  if (b == std::string_view::npos) b = s.size();
  if (after) *after = b;
  return upper(s.substr(a, b - a));
}

// The value after the "=" of an option line.
std::string value_after_equals(std::string_view s) {
  size_t e = s.find('=');
  if (e == std::string_view::npos) return {};
  return first_word(s.substr(e + 1));
}

int colour_code(char c) {
  switch (c) {
    case 'B': return 5;
    case 'R': return 2;
    case 'P': return 6;
    case 'G': return 3;
    case 'A': return 7;
    case 'Y': return 4;
    case 'W': return 8;
    case 'N': return 1;
    default: return 0;
  }
}

// Digits from i as a number; i moves past them all.  The value stops
// growing past `kNumberCap`, which is above every bound a form's numbers
// are checked against, so no sum with it can overflow.
constexpr int kNumberCap = 1000000;
int digits(const std::string& line, size_t& i, bool* any = nullptr) {
  int n = 0;
  if (any) *any = false;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
    if (n < kNumberCap) n = n * 10 + (line[i] - '0');
    ++i;
    if (any) *any = true;
  }
  return std::min(n, kNumberCap);
}

struct Reader {
  Reader(const FormKeywords& w, const FieldLookup& l, const AttributeOf& a, int last, int cols)
      : words(w), lookup(l), attribute_of(a), last_row(std::max(last, kFirstFormRow)), columns(std::max(cols, 1)) {}
  const FormKeywords& words;
  const FieldLookup& lookup;
  const AttributeOf& attribute_of;
  int last_row;
  int columns;
  // Rows of one form page.
  int page_rows() const { return std::max(last_row - kFirstFormRow + 1, 1); }
  // The furthest column a row may reach: a field of the widest display
  // length that starts at the screen's last column ends there.
  int column_limit() const { return columns + kMaxFormFieldLength + 1; }
  bool overrun = false;  // a row went past `column_limit`
  FormRead out;
  int page = 0, row = kFirstFormRow, col = 0;
  int pending_attr = 255;
  bool continued = false;  // the row goes on with the next line
  TextElement current;
  bool open = false;

  void close() {
    if (open && !current.text.empty()) out.text.push_back(current);
    open = false;
    current = TextElement{};
  }
  void put(char c) {
    if (!open) {
      current = TextElement{};
      current.kind = TextElement::TEXT;
      current.row = row;
      current.page = page;
      current.column = col;
      open = true;
    }
    if (col >= column_limit()) {
      overrun = true;
      return;
    }
    current.text.push_back(c);
    ++col;
  }
  void element(TextElement::Kind k, int value) {
    close();
    TextElement e;
    e.kind = k;
    e.row = row;
    e.page = page;
    e.column = col;
    e.value = value;
    out.text.push_back(e);
  }
  void next_row(int n = 1) {
    close();
    row += n;
    while (row > last_row) {
      row -= page_rows();
      ++page;
    }
    col = 0;
  }

  // The attribute of a run of letters; i moves past them.
  int attribute(const std::string& line, size_t& i) {
    int fg = 0, bg = 0, flags = 0;
    bool bright = false;
    while (i < line.size() && !delimiter(line[i])) {
      const char c = char(std::toupper(static_cast<unsigned char>(line[i])));
      if (c == 'F') flags |= 0x80;
      else if (c == 'I') flags |= 8;
      else if (c == 'H') bright = true;
      else if (int code = colour_code(c); code != 0) {
        if (fg == 0) fg = code;
        else if (bg == 0) bg = code;
      }
      ++i;
    }
    if (fg == 0) fg = 3;
    if (bg == 0) bg = 1;
    if (bright) fg += 7;
    return attribute_of(fg, bg, flags);
  }

  // A field marker from i (just after "<"); false on an unknown name.
  bool field(const std::string& line, size_t& i) {
    uint8_t flags = 0;
    auto prefix = [&](char letter) {
      if (i + 1 < line.size() && std::toupper(static_cast<unsigned char>(line[i])) == letter && line[i + 1] == '.') {
        i += 2;
        return true;
      }
      return false;
    };
    if (prefix('D')) flags |= 1;
    prefix('T');
    size_t start = i;
    while (i < line.size() && !delimiter(line[i]) && line[i] != '(' && line[i] != '/') ++i;
    std::string name = line.substr(start, i - start);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    int length = -1;
    if (i < line.size() && line[i] == '(') {
      size_t close_at = line.find(')', i);
      i = close_at == std::string::npos ? line.size() : close_at + 1;
    }
    if (i < line.size() && line[i] == '/') {
      ++i;
      bool any = false;
      const int n = digits(line, i, &any);
      if (n > kMaxFormFieldLength) return false;
      if (any && n > 0) length = n;
    }
    FieldInfo f = lookup(name);
    if (!f.found || name.empty()) {
      out.bad_name = name;
      return false;
    }
    // A field starts on the screen.
    if (col >= columns) return false;
    close();
    FieldEntry e;
    e.length = length > 0 ? length : f.length;
    e.field = f.field;
    e.row = row;
    e.column = col;
    e.page = page;
    e.attribute = pending_attr;
    e.segment = f.segment;
    e.flags = flags;
    out.fields.push_back(e);
    pending_attr = 255;
    const bool bar = i < line.size() && line[i] == '|';
    // A field of the file wider than a form field runs past the screen:
    // the row's column stops at the furthest a row may reach.
    col = std::min(col + e.length + 1 + (bar ? 0 : 1), column_limit());
    while (i < line.size() && line[i] != '>' && line[i] != '"' && line[i] != '<') ++i;
    if (i < line.size() && line[i] == '>') ++i;
    return true;
  }

  // One row of the block from position i; returns false on an error and
  // sets `closed` when a quote closes the row.
  bool row_text(const std::string& line, size_t i, bool& closed) {
    closed = false;
    continued = false;
    int blanks = 0;
    auto flush_blanks = [&] {
      if (blanks > 5) {
        if (col + blanks > column_limit()) {
          overrun = true;
          blanks = 0;
          return;
        }
        element(TextElement::FILL, blanks);
        col += blanks;
      } else {
        for (int k = 0; k < blanks; ++k) put(' ');
      }
      blanks = 0;
    };
    while (i < line.size()) {
      if (overrun) return false;
      char c = line[i];
      if (c == '\t') c = ' ';
      if (c == ' ') {
        ++blanks;
        ++i;
        continue;
      }
      flush_blanks();
      if (c == '"') {
        closed = true;
        return true;
      }
      if (c == '>') {
        ++i;
        continue;
      }
      if (c != '<') {
        put(c);
        ++i;
        continue;
      }
      ++i;
      if (i < line.size() && line[i] == '/') {
        ++i;
        const int n = digits(line, i);
        if (i < line.size() && line[i] == '>') ++i;
        // A skip reaches at most the same row of the next page.
        if (n > page_rows()) return false;
        if (n > 0) next_row(n);
        continue;
      }
      if (i < line.size() && line[i] == '.') {
        ++i;
        const int a = attribute(line, i);
        if (i < line.size() && line[i] == '.') {
          ++i;
          if (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i]))) {
            pending_attr = a;
            if (!field(line, i)) return false;
            continue;
          }
          if (i < line.size() && line[i] == '>') ++i;
          if (i < line.size() && line[i] == '<') {
            pending_attr = a;
            continue;
          }
        } else if (i < line.size() && line[i] == '>') {
          ++i;
        }
        element(TextElement::COLOUR, a);
        continue;
      }
      if (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        size_t start = i;
        const int n = digits(line, i);
        if (i - start == 1 && i < line.size() && std::toupper(static_cast<unsigned char>(line[i])) == 'X') {
          // The row goes on with the next line of the file.
          continued = true;
          close();
          return true;
        }
        if (i < line.size() && line[i] == '>') ++i;
        if (n > columns) return false;
        const int to = std::max(n - 1, 0);
        if (to < col) {
          close();
          col = to;
        } else {
          while (col < to) put(' ');
        }
        continue;
      }
      if (!field(line, i)) return false;
    }
    flush_blanks();
    return !overrun;
  }
};

}  // namespace

FormRead read_form(const std::vector<std::string>& lines, int form_no, int last_row, int columns,
                   const FormKeywords& words, const FieldLookup& lookup, const AttributeOf& attribute_of) {
  Reader r(words, lookup, attribute_of, last_row, columns);
  constexpr size_t kMaxLine = 200;
  int forms = -1;
  bool in_form = false, in_block = false, row_open = false, done = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string line = lines[n];
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.size() > kMaxLine) {
      r.out.result = -2;
      r.out.bad_line = int(n + 1);
      return r.out;
    }
    if (line.empty()) continue;
    if (in_block && !done) {
      bool closed = false;
      size_t from = 0;
      if (r.continued || !row_open) {
        size_t q = line.find_first_not_of(' ');
        if (q != std::string::npos && line[q] == '"') from = q + 1;
        else if (!r.continued) {
          in_block = false;
          done = true;
        }
      }
      if (!done) {
        if (!r.row_text(line, from, closed)) {
          r.out.result = -2;
          r.out.bad_line = int(n + 1);
          return r.out;
        }
        if (!r.continued) r.next_row();
        row_open = !closed && !r.continued;
        continue;
      }
    }
    // Outside the screen block: options, headers, titles.
    std::string_view v(line);
    size_t a = v.find_first_not_of(' ');
    v.remove_prefix(a);
    if (v.substr(0, 2) == "-*") {
      v.remove_prefix(2);
      size_t b = v.find_first_not_of(' ');
      v.remove_prefix(b == std::string_view::npos ? v.size() : b);
      // A comment inside a form, unless it is the title line the screen
      // designer writes (its title keyword behind "-*").
      if (in_form && (words.title.empty() || first_word(v) != upper(words.title))) continue;
    }
    const std::string w = first_word(v);
    const auto& o = words.options;
    bool option = true;
    if (!o[0].empty() && w == o[0]) r.out.options.keys_protected = true;
    else if (!o[1].empty() && w == o[1]) r.out.options.no_multi = true;
    else if (!o[2].empty() && w == o[2]) r.out.options.fixed_file = true;
    else if (!o[3].empty() && w == o[3]) r.out.options.keys_protected = r.out.options.read_only = true;
    else if (!o[4].empty() && w == o[4]) r.out.options.no_input = true;
    else if (!o[5].empty() && w == o[5]) r.out.options.no_delete = true;
    else if (!o[6].empty() && w == o[6]) {
      r.out.options.no_delete = true;
      const std::string name = value_after_equals(v);
      FieldInfo f = lookup(name);
      if (f.found) r.out.options.del_field = f.field;
    } else if (!o[7].empty() && w == o[7]) {
      const std::string m = value_after_equals(v);
      for (int k = 0; k < 3; ++k)
        if (!words.modes[k].empty() && m == upper(words.modes[k])) r.out.options.value_list_mode = k;
    } else option = false;
    if (option) continue;
    if (!words.header.empty() && w == upper(words.header)) {
      ++forms;
      r.out.titles.emplace_back();
      if (done) continue;
      in_form = forms == form_no;
      if (in_form) {
        size_t after = 0;
        first_word(v, &after);
        std::string_view rest = v.substr(after);
        size_t after2 = 0;
        if (!words.start.empty() && first_word(rest, &after2) == upper(words.start)) {
          const std::string number(rest.substr(after2));
          size_t at = number.find_first_not_of(' ');
          if (at == std::string::npos) at = number.size();
          const int start = digits(number, at);
          // The first rows left blank stay within the first page.
          if (start > r.page_rows()) {
            r.out.result = -2;
            r.out.bad_line = int(n + 1);
            return r.out;
          }
          if (start > 1) r.row = kFirstFormRow + start - 1;
        }
      }
      continue;
    }
    if (!words.title.empty() && w == upper(words.title)) {
      if (forms >= 0 && size_t(forms) < r.out.titles.size()) {
        size_t after = 0;
        first_word(v, &after);
        std::string t(v.substr(after));
        size_t b = t.find_first_not_of(' ');
        r.out.titles[size_t(forms)] = b == std::string::npos ? std::string() : t.substr(b);
      }
      continue;
    }
    if (in_form && !done && v[0] == '"') {
      in_block = true;
      bool closed = false;
      const size_t q = line.find('"');
      if (!r.row_text(line, q + 1, closed)) {
        r.out.result = -2;
        r.out.bad_line = int(n + 1);
        return r.out;
      }
      if (!r.continued) r.next_row();
      row_open = !closed && !r.continued;
      continue;
    }
    if (in_form) done = true;
  }
  r.close();
  TextElement end;
  end.kind = TextElement::END;
  end.row = -1;
  r.out.text.push_back(end);
  r.out.forms = forms + 1;
  r.out.result = r.out.fields.empty() ? 1 : 0;
  return r.out;
}

}  // namespace qn::browse::front

namespace qn::browse::front {

int pc_attribute(int fg, int bg, int flags) {
  static constexpr int kColour[9] = {0, 0, 4, 2, 6, 1, 5, 3, 7};
  auto colour = [](int code) {
    const bool bright = code > 8;
    if (bright) code -= 7;
    if (code < 1 || code > 8) code = 1;
    return kColour[code] | (bright ? 8 : 0);
  };
  int a = (colour(bg) & 7) << 4 | colour(fg);
  if (flags & 8) a |= 8;
  if (flags & 0x80) a |= 0x80;
  return a;
}

}  // namespace qn::browse::front

namespace qn::browse::front {

Grid blank_grid(int rows, int columns, uint8_t attr) {
  return Grid(size_t(std::max(rows, 0)), std::vector<Cell>(size_t(std::max(columns, 0)), Cell{' ', attr}));
}

namespace {

void put_text(Grid& g, int row, int col, std::string_view t, uint8_t attr) {
  if (row < 0 || size_t(row) >= g.size()) return;
  auto& r = g[size_t(row)];
  for (size_t i = 0; i < t.size(); ++i) {
    const int c = col + int(i);
    if (c < 0 || size_t(c) >= r.size()) break;
    r[size_t(c)] = Cell{t[i], attr};
  }
}

}  // namespace

void paint_page(const std::vector<Node>& nodes, const FormRead* form, int page, Grid& g, uint8_t normal) {
  const int rows = int(g.size());
  const int columns = rows > 0 ? int(g[0].size()) : 0;
  const int last = rows - 2;  // the status line stays
  bool screen_text = false;
  for (const Node& n : nodes)
    if (n.page == page && n.label_row < 0) screen_text = true;
  if (screen_text && form) {
    uint8_t attr = normal;
    for (const TextElement& e : form->text) {
      if (e.kind == TextElement::END) break;
      if (e.page != page || e.row > last) continue;
      if (e.kind == TextElement::COLOUR) attr = uint8_t(e.value);
      else if (e.kind == TextElement::FILL) put_text(g, e.row, e.column, std::string(size_t(e.value), ' '), attr);
      else if (e.kind == TextElement::TEXT) put_text(g, e.row, e.column, e.text, attr);
    }
  } else {
    for (const Node& n : nodes) {
      if (n.page != page || n.label_row < 0 || n.label_row > last) continue;
      std::string label(kLabelWidth, ' ');
      if (key_kind(n.kind)) label[0] = '*';
      label.replace(1, std::min<size_t>(n.name.size(), 12), n.name.substr(0, 12));
      label[13] = ':';
      put_text(g, n.label_row, n.label_col, label, n.label_attr);
    }
  }
  for (const Node& n : nodes) {
    if (n.page != page) continue;
    const uint8_t attr = n.attr2 == 255 ? n.attr : n.attr2;
    std::string v = n.value;
    v.resize(size_t(std::max(n.width, 0)), ' ');
    int row = n.row;
    size_t at = 0;
    while (at < v.size() && row <= last) {
      const int room = columns - n.col;
      if (room <= 0) break;
      put_text(g, row, n.col, std::string_view(v).substr(at, size_t(room)), attr);
      at += size_t(room);
      ++row;
    }
  }
}

std::vector<std::string> grid_rows(const Grid& g) {
  std::vector<std::string> out;
  for (const auto& r : g) {
    std::string s;
    for (const Cell& c : r) s.push_back(c.ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out.push_back(s);
  }
  return out;
}

}  // namespace qn::browse::front
