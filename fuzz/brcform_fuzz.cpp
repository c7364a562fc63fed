// Fuzzes the browse-form reader and the set-up BROWSE makes from a form it
// read: the input is a browse-form file (lines split at '\n'), read for
// its first forms over screens of a few sizes with the keywords the
// installed text files give, over a file of four fields; a form with
// fields then places the display nodes of its fields as the front end
// does, and every page it has is drawn into a screen grid.
//
// What must hold: the reader ends with 0, 1 or -2; a refused form names a
// line of the file or a name; every field entry of a read form starts on
// the screen, on a form row, with a display length of 1 to 255, on a page
// no later than two a line of the file; every text element starts on a form
// row; drawing a page writes only inside the grid.  (An overflow of the
// reader's numbers is undefined behaviour, which the sanitizer reports.)
//
// Input: the first byte chooses the screen size and the form number; the
// rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "front_form.h"

namespace {

using namespace qn::browse::front;

void check(bool ok) {
  if (!ok) std::abort();
}

FormKeywords keywords() {
  FormKeywords w;
  w.header = "FORM";
  w.start = "START";
  w.title = "TITLE";
  const char* o[8] = {"PROTECT", "NOMULTI", "FIXFILE", "READONLY", "NOINPUT", "NODELETE", "DELFIELD", "VALUES"};
  for (int i = 0; i < 8; ++i) w.options[i] = o[i];
  w.modes[0] = "NONE";
  w.modes[1] = "SHOW";
  w.modes[2] = "OFFER";
  return w;
}

struct Known {
  const char* name;
  FieldInfo info;
};
// Number, display length, segment; one alphanumeric field as wide as a
// field can be shown.
const Known kFields[] = {
    {"EMP_ID", {true, 1, 6, 1}},
    {"LAST_NAME", {true, 2, 15, 1}},
    {"SALARY", {true, 3, 12, 1}},
    {"NOTES", {true, 4, kMaxFormFieldLength, 2}},
};

FieldInfo lookup(std::string_view n) {
  for (const Known& k : kFields)
    if (n == k.name) return k.info;
  return FieldInfo{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const FormKeywords words = keywords();
  static const struct {
    int rows, columns;
  } kScreens[] = {{25, 80}, {43, 80}, {25, 132}, {12, 40}};
  const auto& screen = kScreens[data[0] & 3];
  const int form_no = (data[0] >> 2) & 3;
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(char(data[i]));
    }
  }
  lines.push_back(line);
  const int last_row = screen.rows - 6;
  const FormRead f = read_form(lines, form_no, last_row, screen.columns, words, lookup, pc_attribute);
  check(f.result == 0 || f.result == 1 || f.result == -2);
  if (f.result == -2) {
    check(!f.bad_name.empty() || (f.bad_line >= 1 && size_t(f.bad_line) <= lines.size()));
    return 0;
  }
  check(f.forms >= 0 && size_t(f.forms) == f.titles.size());
  check(!f.text.empty() && f.text.back().kind == TextElement::END);
  // A line moves on by at most a row skip of a page and its own end.
  const int pages = 2 * int(lines.size()) + 1;
  for (const FieldEntry& e : f.fields) {
    check(e.length >= 1 && e.length <= kMaxFormFieldLength);
    check(e.column >= 0 && e.column < screen.columns);
    check(e.row >= kFirstFormRow && e.row <= last_row);
    check(e.page >= 0 && e.page <= pages);
  }
  for (const TextElement& e : f.text) {
    if (e.kind == TextElement::END) continue;
    check(e.row >= kFirstFormRow && e.row <= last_row);
    check(e.column >= 0 && e.column <= screen.columns + kMaxFormFieldLength + 1);
  }
  if (f.result != 0) return 0;
  // The nodes the front end places from the form's entries.
  std::vector<Node> nodes;
  int last_page = 0;
  for (const FieldEntry& e : f.fields) {
    Node n;
    n.width = e.length;
    n.field_no = e.field;
    n.row = e.row;
    n.col = e.column;
    n.page = e.page;
    n.label_row = -1;
    n.attr = e.attribute == 255 ? 0x70 : uint8_t(e.attribute);
    n.attr2 = e.attribute == 255 ? 0x07 : 255;
    n.value.assign(size_t(n.width), char('A' + e.field % 26));
    nodes.push_back(n);
    last_page = std::max(last_page, e.page);
  }
  for (int page = 0; page <= last_page && page < 64; ++page) {
    Grid g = blank_grid(screen.rows, screen.columns, 0x07);
    paint_page(nodes, &f, page, g, 0x07);
    check(int(g.size()) == screen.rows);
    for (const auto& r : g) check(int(r.size()) == screen.columns);
  }
  return 0;
}
