// The terminal text-table compiler: the file QWTERM's loader reads, and
// the sources whose file the loader could not use.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fileio.h"
#include "vtcomp.h"

namespace {

using namespace qn::tools;

uint16_t word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Text `entry` of `list`, found the way the loader finds it.
std::string text(const std::vector<uint8_t>& b, int list, int entry) {
  const uint16_t table = word(b, 32 + 2 * static_cast<size_t>(list));
  const uint16_t at = word(b, table + 2 * static_cast<size_t>(entry));
  return std::string(reinterpret_cast<const char*>(b.data()) + at);
}

// A source with every list full: list 0 rows of 39 characters, list 1
// rows of 41, the others short texts; `change` edits the lines first.
std::string source(const std::function<void(std::vector<std::string>&)>& change = {}) {
  std::vector<std::string> lines = {"# a comment", ""};
  for (size_t l = 0; l < kVtLists; ++l)
    for (size_t e = 0; e < kVtListCounts[l]; ++e) {
      std::string t = l == 0 ? std::string(kVtMenuRow, 'M') : l == 1 ? std::string(kVtWindowRow, 'W')
                                                                      : "TEXT " + std::to_string(l) + "." + std::to_string(e);
      lines.push_back(std::to_string(l) + "." + std::to_string(e) + " \"" + t + "\"");
    }
  if (change) change(lines);
  std::string s;
  for (const std::string& line : lines) s += line + "\n";
  return s;
}

// The line of text L.E in source()'s lines.
size_t line_of(size_t list, size_t entry) {
  size_t n = 2;
  for (size_t l = 0; l < list; ++l) n += kVtListCounts[l];
  return n + entry;
}

}  // namespace

TEST(VtTexts, TheFileHoldsTheSignatureTheListTablesAndTheTexts) {
  const VtTextResult r = compile_vt_texts(source([](std::vector<std::string>& lines) {
    lines[line_of(2, 5)] = "2.5 \"A \\\"QUOTED\\\" \\\\ TEXT \\xBA\"";
  }));
  ASSERT_TRUE(r.ok()) << r.errors.front().text;
  ASSERT_GE(r.bytes.size(), 42u);
  EXPECT_EQ(std::memcmp(r.bytes.data(), "vt text signature  1-27-92     ", 31), 0);
  // The list tables follow the header one after another.
  EXPECT_EQ(word(r.bytes, 32), 42);
  EXPECT_EQ(word(r.bytes, 34), 42 + 2 * 15);
  EXPECT_EQ(word(r.bytes, 36), 42 + 2 * 24);
  EXPECT_EQ(word(r.bytes, 38), 42 + 2 * 45);
  EXPECT_EQ(word(r.bytes, 40), 42 + 2 * 59);
  // The first text follows the last table.
  EXPECT_EQ(word(r.bytes, 42), 42 + 2 * 118);
  EXPECT_EQ(text(r.bytes, 0, 14), std::string(39, 'M'));
  EXPECT_EQ(text(r.bytes, 1, 0), std::string(41, 'W'));
  EXPECT_EQ(text(r.bytes, 2, 5), "A \"QUOTED\" \\ TEXT \xBA");
  EXPECT_EQ(text(r.bytes, 4, 58), "TEXT 4.58");
  EXPECT_EQ(r.bytes.back(), 0);
}

TEST(VtTexts, SourcesTheLoaderCannotUseAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"list 2 one text short", [](auto& l) { l.erase(l.begin() + line_of(2, 20)); }, "list 2 has 20 texts; it needs 21"},
      {"list 4 one text over", [](auto& l) { l.push_back("4.59 \"MORE\""); }, "list 4 has 60 texts; it needs 59"},
      {"list 0 empty", [](auto& l) { l.erase(l.begin() + line_of(0, 0), l.begin() + line_of(1, 0)); },
       "list 0 has 0 texts; it needs 15"},
      {"a menu row of 38", [](auto& l) { l[line_of(0, 3)] = "0.3 \"" + std::string(38, 'M') + "\""; },
       "a transfer-menu row (list 0) is 39 characters, not 38"},
      {"a menu row of 40", [](auto& l) { l[line_of(0, 3)] = "0.3 \"" + std::string(40, 'M') + "\""; },
       "a transfer-menu row (list 0) is 39 characters, not 40"},
      {"a window row of 40", [](auto& l) { l[line_of(1, 8)] = "1.8 \"" + std::string(40, 'W') + "\""; },
       "a message-window row (list 1) is 41 characters, not 40"},
      {"a window row of 39 escapes counted as bytes",
       [](auto& l) { l[line_of(1, 1)] = "1.1 \"\\xBA" + std::string(38, 'W') + "\""; },
       "a message-window row (list 1) is 41 characters, not 39"},
      {"over 5000 bytes", [](auto& l) { l[line_of(4, 0)] = "4.0 \"" + std::string(4000, 'X') + "\""; },
       "the texts take"},
      {"an entry out of order", [](auto& l) { l[line_of(3, 4)] = "3.5 \"X\""; }, "the next entry of list 3 is 4"},
      {"a sixth list", [](auto& l) { l.push_back("5.0 \"X\""); }, "the lists are 0 to 4"},
      {"no quotes", [](auto& l) { l[line_of(2, 0)] = "2.0 X"; }, "LIST.ENTRY \"text\""},
      {"a control character", [](auto& l) { l[line_of(2, 0)] = "2.0 \"A\\x07\""; }, "control character"},
      {"a bad escape", [](auto& l) { l[line_of(2, 0)] = "2.0 \"A\\n\""; }, "an escape is"},
      {"an unclosed quote", [](auto& l) { l[line_of(2, 0)] = "2.0 \"A"; }, "double quotes"},
  };
  for (const Case& c : cases) {
    const VtTextResult r = compile_vt_texts(source(c.change));
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.bytes.empty()) << c.what;
    bool said = false;
    for (const Diagnostic& d : r.errors) said = said || d.text.find(c.error) != std::string::npos;
    EXPECT_TRUE(said) << c.what << ": " << r.errors.front().text;
  }
}

TEST(VtTexts, TheShippedSourceCompilesAndTheWindowsAreFramed) {
  auto bytes = read_file(QNVTBIN_SOURCE);
  ASSERT_TRUE(bytes);
  const VtTextResult r = compile_vt_texts(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(r.ok()) << r.errors.front().text;
  EXPECT_LE(r.bytes.size(), kVtBytesMax);
  // The menu's field places are blank in its rows, so the fields drawn
  // over them leave the frame whole.
  struct Field { int row, column, width; };
  for (const Field f : {Field{3, 29, 8}, Field{4, 34, 3}, Field{5, 31, 6}, Field{7, 2, 25}, Field{9, 2, 25}})
    EXPECT_EQ(text(r.bytes, 0, f.row).substr(static_cast<size_t>(f.column), static_cast<size_t>(f.width)),
              std::string(static_cast<size_t>(f.width), ' '))
        << "row " << f.row;
  EXPECT_EQ(text(r.bytes, 2, 9), "COMMUNICATIONS LINE LOST");
}
