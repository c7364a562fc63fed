// The display form of BROWSE: the automatic layout, the browse-form reader
// (row grammar, options, colours, errors) drawn as screen snapshots, and
// the text of the settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "front_config.h"
#include "front_form.h"

namespace {

using namespace qn::browse::front;

FormKeywords words() {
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

// EMP's fields: number, display length, segment.
const std::map<std::string, FieldInfo> kFields = {
    {"EMP_ID", {true, 1, 6, 1}}, {"LAST_NAME", {true, 2, 15, 1}}, {"SALARY", {true, 3, 12, 1}},
    {"DEPT", {true, 4, 4, 2}},
};

FormRead read(const std::string& text, int form_no = 0) {
  std::vector<std::string> lines;
  size_t a = 0;
  while (a <= text.size()) {
    size_t b = text.find('\n', a);
    if (b == std::string::npos) b = text.size();
    lines.push_back(text.substr(a, b - a));
    a = b + 1;
  }
  auto lookup = [](std::string_view n) {
    auto it = kFields.find(std::string(n));
    return it == kFields.end() ? FieldInfo{} : it->second;
  };
  return read_form(lines, form_no, 19, 80, words(), lookup, pc_attribute);
}

// The nodes a browse form gives: one per field entry, values filled with
// the field's letter so that the snapshot shows where each lies.
std::vector<Node> nodes_of(const FormRead& f) {
  std::vector<Node> nodes;
  for (const FieldEntry& e : f.fields) {
    Node n;
    n.width = e.length;
    n.page = e.page;
    n.row = e.row;
    n.col = e.column;
    n.label_row = -1;
    n.attr = uint8_t(e.attribute == 255 ? 0x07 : e.attribute);
    n.attr2 = uint8_t(e.attribute == 255 ? 0x07 : 255);
    n.flags = e.flags;
    n.value = std::string(size_t(e.length), char('a' + e.field - 1));
    nodes.push_back(n);
  }
  return nodes;
}

std::vector<std::string> snapshot(const FormRead& f, int page, int first = 3, int count = 6) {
  Grid g = blank_grid(25, 80, 0x07);
  paint_page(nodes_of(f), &f, page, g, 0x07);
  auto rows = grid_rows(g);
  return std::vector<std::string>(rows.begin() + first, rows.begin() + first + count);
}

TEST(BrowseForm, RowsMarkersAndContinuedRowsGiveTheScreenTheFormShows) {
  const FormRead f = read(
      "FORM START 2\n"
      "TITLE Employees\n"
      "\"Number: <D.EMP_ID>  Name: <LAST_NAME|>|\"\n"
      "\"<.RH.><SALARY> <0X>\n"
      "\"and dept <DEPT/2>\"\n"
      "\"<30>at thirty</2>\"\n"
      "\"left          right\"\n");
  ASSERT_EQ(f.result, 0);
  ASSERT_EQ(f.fields.size(), 4u);
  EXPECT_EQ(f.titles, std::vector<std::string>{"Employees"});
  // Display only, the coloured field, the length given in the form.
  EXPECT_EQ(f.fields[0].flags & 1, 1);
  EXPECT_EQ(f.fields[2].attribute, pc_attribute(2 + 7, 1, 0));
  EXPECT_EQ(f.fields[1].attribute, 255);
  EXPECT_EQ(f.fields[3].length, 2);
  // START 2 leaves the first row blank; the continued row is one row; a
  // field takes its length and a gap column more, none after "|".
  EXPECT_EQ(snapshot(f, 0), (std::vector<std::string>{
                                "",
                                "Number: aaaaaa    Name: bbbbbbbbbbbbbbb |",
                                "cccccccccccc   and dept dd",
                                "                             at thirty",
                                "",
                                "",
                            }));
  EXPECT_EQ(snapshot(f, 0, 9, 1), std::vector<std::string>{"left          right"});
}

TEST(BrowseForm, TheBlockOfTheOlderFormRunsUntilAClosingQuote) {
  const FormRead f = read(
      "FORM\n"
      "\"Id <EMP_ID>\n"
      "Pay <SALARY>\n"
      "\"\n"
      "NOINPUT\n");
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(snapshot(f, 0, 3, 3), (std::vector<std::string>{"Id aaaaaa", "Pay cccccccccccc", ""}));
}

TEST(BrowseForm, OptionsFormsAndErrors) {
  const std::string two =
      "-* two forms\n"
      "NODELETE\n"
      "VALUES = offer\n"
      "FORM\n"
      "TITLE First\n"
      "\"<EMP_ID>\"\n"
      "FORM\n"
      "TITLE Second\n"
      "READONLY\n"
      "\"<LAST_NAME>\"\n";
  const FormRead second = read(two, 1);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.forms, 2);
  EXPECT_EQ(second.titles, (std::vector<std::string>{"First", "Second"}));
  EXPECT_TRUE(second.options.no_delete);
  EXPECT_TRUE(second.options.read_only);
  EXPECT_TRUE(second.options.keys_protected);
  EXPECT_EQ(second.options.value_list_mode, 2);
  ASSERT_EQ(second.fields.size(), 1u);
  EXPECT_EQ(second.fields[0].field, 2);

  struct Case {
    const char* what;
    std::string text;
    int form, result;
    std::string bad_name;
  } cases[] = {
      {"no such form number", two, 5, 1, ""},
      {"a block without fields", "FORM\n\"just text\"\n", 0, 1, ""},
      {"a name that is no field", "FORM\n\"<EMP_ID> <SALARY_X>\"\n", 0, -2, "SALARY_X"},
      {"a line over 200 characters", "FORM\n\"" + std::string(210, 'x') + "\"\n", 0, -2, ""},
  };
  for (const Case& c : cases) {
    const FormRead f = read(c.text, c.form);
    EXPECT_EQ(f.result, c.result) << c.what;
    EXPECT_EQ(f.bad_name, c.bad_name) << c.what;
  }
}

// Every number of a form is bounded by the screen (80 columns, 17 rows a
// page here) or by a field's widest display length (255): at the bound the
// form is read, past it (however many digits) the form is refused with the
// line that passes it, before any number can overflow.
TEST(BrowseForm, NumbersPastTheScreenOrTheFieldLimitsRefuseTheForm) {
  const std::string wide(190, 'x');
  struct Case {
    const char* what;
    std::string text;
    int result, bad_line;
  } cases[] = {
      {"a display length at the limit", "FORM\n\"<EMP_ID/255>\"\n", 0, 0},
      {"a display length past it", "FORM\n\"<EMP_ID/256>\"\n", -2, 2},
      {"a display length of many digits", "FORM\n\"<EMP_ID/99999999999>\"\n", -2, 2},
      {"a column at the screen's last", "FORM\n\"<80>x\"\n\"<EMP_ID>\"\n", 0, 0},
      {"a column past the screen", "FORM\n\"<81>x\"\n\"<EMP_ID>\"\n", -2, 2},
      {"a column of many digits", "FORM\n\"<EMP_ID>\"\n\"<3000000000>x\"\n", -2, 3},
      {"a field past the screen", "FORM\n\"<EMP_ID/78><LAST_NAME>\"\n", -2, 2},
      {"a row skip of a page", "FORM\n\"<EMP_ID></17>\"\n", 0, 0},
      {"a row skip past a page", "FORM\n\"<EMP_ID></18>\"\n", -2, 2},
      {"a row skip of many digits", "FORM\n\"<EMP_ID></99999999999>\"\n", -2, 2},
      {"a start row of a page", "FORM START 17\n\"<EMP_ID>\"\n", 0, 0},
      {"a start row past a page", "FORM START 18\n\"<EMP_ID>\"\n", -2, 1},
      {"a start row of many digits", "FORM START 99999999999\n\"<EMP_ID>\"\n", -2, 1},
      {"a row continued far past the screen",
       "FORM\n\"<EMP_ID>" + wide.substr(0, 180) + "<0X>\n\"" + wide + "\"\n", -2, 3},
  };
  for (const Case& c : cases) {
    const FormRead f = read(c.text);
    EXPECT_EQ(f.result, c.result) << c.what;
    EXPECT_EQ(f.bad_line, c.bad_line) << c.what;
    EXPECT_TRUE(f.bad_name.empty()) << c.what;
  }
}

TEST(BrowseForm, RowsPastTheLastFormRowStartANewPage) {
  std::string text = "FORM\n\"<EMP_ID></16>\"\n\"<SALARY>\"\n";
  const FormRead f = read(text);
  ASSERT_EQ(f.fields.size(), 2u);
  EXPECT_EQ(f.fields[0].page, 0);
  EXPECT_EQ(f.fields[1].page, 1);
  EXPECT_EQ(f.fields[1].row, 3);
}

Node field(const char* name, int width, int kind) {
  Node n;
  n.name = name;
  n.width = width;
  n.kind = kind;
  n.lines = lines_needed(width, int(n.name.size()), 80);
  n.value = std::string(size_t(width), 'x');
  return n;
}

TEST(BrowseForm, TheAutomaticLayoutSharesRowsKeepsKeysAloneAndWrapsLongValues) {
  std::vector<Node> nodes = {field("EMP_ID", 6, kAlphaKey), field("FIRST", 10, 0), field("LAST", 10, 0),
                             field("SALARY", 12, kNumeric), field("NOTE", 150, 0), field("DEPT", 4, 0)};
  auto_layout(nodes, 80, 19);
  struct Want {
    int row, label_col;
  } want[] = {{3, 1}, {4, 1}, {4, 41}, {5, 1}, {6, 1}, {9, 1}};
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].row, want[i].row) << nodes[i].name;
    EXPECT_EQ(nodes[i].label_col, want[i].label_col) << nodes[i].name;
    EXPECT_EQ(nodes[i].col, want[i].label_col + 15) << nodes[i].name;
  }
  Grid g = blank_grid(25, 80, 7);
  paint_page(nodes, nullptr, 0, g, 7);
  const auto rows = grid_rows(g);
  EXPECT_EQ(rows[3], " *EMP_ID      : xxxxxx");
  EXPECT_EQ(rows[4], "  FIRST       : xxxxxxxxxx" + std::string(16, ' ') + "LAST        : xxxxxxxxxx");
  // 150 characters from column 16: 64 + 64 + 22, nothing cut.
  EXPECT_EQ(rows[6], "  NOTE        : " + std::string(64, 'x'));
  EXPECT_EQ(rows[7], std::string(16, ' ') + std::string(64, 'x'));
  EXPECT_EQ(rows[8], std::string(16, ' ') + std::string(22, 'x'));
}

TEST(BrowseForm, ManyFieldsGoOnToFurtherPages) {
  std::vector<Node> nodes;
  for (int i = 0; i < 20; ++i) nodes.push_back(field("KEYF", 8, kAlphaKey));
  auto_layout(nodes, 80, 19);
  EXPECT_EQ(nodes[16].page, 0);
  EXPECT_EQ(nodes[16].row, 19);
  EXPECT_EQ(nodes[17].page, 1);
  EXPECT_EQ(nodes[17].row, 3);
}

const std::vector<std::string> kNames = {"CONFIRM_CHANGES", "EDIT_ON_DISPLAY", "ALLOW_KEY_CHANGE",
                                         "DEFAULT_RELATION", "SHOW_MARKERS",   "SAVE_SETTINGS",
                                         "KEEP_CASE",        "KEEP_VALUES",    "KEY_LINE"};

TEST(BrowseSettings, TheFileTextReadsBackAndPartialOrLowerCaseFilesWork) {
  Settings s;
  set_defaults(s, 0, 0);
  s.default_relation = 3;
  s.edit_on_display = 0;
  const auto lines = settings_lines(s, kNames);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "EDIT_ON_DISPLAY = 0");
  EXPECT_EQ(lines[3], "DEFAULT_RELATION = 1");
  Settings back;
  set_defaults(back, 0, 0);
  apply_lines(back, kNames, lines);
  EXPECT_EQ(back.default_relation, 1);
  EXPECT_EQ(back.edit_on_display, 0);

  Settings partial;
  set_defaults(partial, 1, 2);
  apply_lines(partial, kNames, {"keep_values =   0", "NO SUCH LINE = 0", "", "SAVE_SETTINGS=0"});
  EXPECT_EQ(partial.keep_values, 0);
  EXPECT_EQ(partial.save_settings, 0);
  EXPECT_EQ(partial.confirm_changes, 1);
  EXPECT_EQ(partial.keep_case, 1);
  EXPECT_EQ(partial.value_list_mode, 2);

  // The defaults come back, but not the key-help line.
  partial.key_line = 0;
  set_defaults(partial, 0, 0);
  EXPECT_EQ(partial.key_line, 0);
  EXPECT_EQ(partial.keep_values, 1);
}

}  // namespace

namespace {

std::vector<uint8_t> installed(const std::string& name) {
  std::ifstream in(std::string(QUARN_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
unsigned word(const std::vector<uint8_t>& b, size_t at) { return at + 1 < b.size() ? b[at] | b[at + 1] << 8 : 0; }

// Entry i of list l of QNRECBRW.BIN: the list offsets from byte 32, one
// 16-bit text offset per entry, counted texts.
std::string browse_text(const std::vector<uint8_t>& b, unsigned l, unsigned i) {
  const size_t at = word(b, word(b, 32 + 2 * l) + 2 * i);
  return at < b.size() ? std::string(b.begin() + long(at) + 1, b.begin() + long(at) + 1 + b[at]) : std::string();
}

// Line k (from 1) of message n of PAINTERR.BIN: the entry count at byte
// 16, 6-byte entries from byte 20, lines ended by CR LF.
std::string designer_line(const std::vector<uint8_t>& b, unsigned n, unsigned k) {
  const size_t count = b.size() >= 20 ? size_t(word(b, 16)) : 0;
  for (size_t e = 20; e < 20 + 6 * count; e += 6) {
    if (word(b, e) != n) continue;
    size_t at = word(b, e + 2);
    for (unsigned line = 1; at < b.size(); ++line) {
      std::string t;
      while (at < b.size() && b[at] != '\r' && b[at] != '\n') t.push_back(char(b[at++]));
      while (at < b.size() && (b[at] == '\r' || b[at] == '\n')) ++at;
      if (line == k) return t;
    }
  }
  return "<missing>";
}

}  // namespace

// A browse form as the screen designer writes a new one, with the words
// of its message file: the preamble, the head line with the status-area
// and start-line keywords, the held title line, the rows and the closing
// lines; BROWSE, with the words of its own text file, reads the form, its
// fields and its title.
TEST(BrowseForm, AFormWrittenInTheDesignersWordsIsReadByBrowse) {
  const std::vector<uint8_t> browse = installed("QNRECBRW.BIN"), designer = installed("PAINTERR.BIN");
  ASSERT_FALSE(browse.empty());
  ASSERT_FALSE(designer.empty());
  FormKeywords w;
  w.header = browse_text(browse, 11, 31);
  w.start = browse_text(browse, 11, 32);
  w.title = browse_text(browse, 11, 44);
  for (unsigned i = 0; i < 8; ++i) w.options[i] = browse_text(browse, 11, 36 + i);
  for (unsigned i = 0; i < 3; ++i) w.modes[i] = browse_text(browse, 8, i);
  auto p = [&](unsigned k) { return designer_line(designer, 527, k); };
  const std::string text = p(4) + " EMP     \n" + p(1) + " " + p(2) + " 2 " + p(3) + " 1 \n" +
                           designer_line(designer, 509, 9) + "Staff list\n" +
                           "\"Number <EMP_ID> Name <LAST_NAME>\"\n" + p(5) + "\n" + p(6) + "\n";
  std::vector<std::string> lines;
  for (size_t a = 0, b; a < text.size(); a = b + 1) {
    b = text.find('\n', a);
    lines.push_back(text.substr(a, b - a));
  }
  auto lookup = [](std::string_view n) {
    auto it = kFields.find(std::string(n));
    return it == kFields.end() ? FieldInfo{} : it->second;
  };
  const FormRead f = read_form(lines, 0, 19, 80, w, lookup, pc_attribute);
  EXPECT_EQ(f.result, 0) << text;
  EXPECT_EQ(f.forms, 1) << text;
  EXPECT_EQ(f.titles, (std::vector<std::string>{"Staff list"})) << text;
  ASSERT_EQ(f.fields.size(), 2u) << text;
  EXPECT_EQ(f.fields[0].field, 1);
  EXPECT_EQ(f.fields[1].field, 2);
}
