// The resource compiler: QWDESK's source compiles to its tables, and broken
// sources are refused with the line of each fault.
#include <gtest/gtest.h>

#include <string>

#include "fileio.h"
#include "rescomp.h"

namespace {

using namespace qn::tools;

// The result is C++ source text, so the test looks for pieces of it exactly as written, spaces
// included. A change in how the compiler lays out a row breaks these searches even when the values
// stay right.
TEST(ResourceCompiler, QwdeskSourceCompiles) {
  auto bytes = read_file(QWDESK_RESOURCES);
  ASSERT_TRUE(bytes.has_value());
  ResourceResult r = compile_resources(std::string(bytes->begin(), bytes->end()));
  ASSERT_TRUE(r.ok()) << format_diagnostic("qwdesk.txt", r.errors[0]);
  EXPECT_NE(r.source.find("{20853, \"All Files in Application %s &Paths\"}"), std::string::npos);
  // The doubled backslash means that the generated text holds the escape \012, not a line break.
  // An octal escape ends after three digits, so the "a" that follows stays a letter; a hexadecimal
  // escape would take it in as a digit.
  EXPECT_NE(r.source.find("{20504, \"QUARN is executing\\012a previous request.\"}"), std::string::npos);
  EXPECT_NE(r.source.find("{10033, qn::dlg::Kind::ListBox, nullptr, 8, 52, 140, 90, 0x10230001u}"),
            std::string::npos)
      << r.source;
  EXPECT_NE(r.source.find("\"QREXECLIST\", \"\", kDialog0, 6, 20579, 220, 150, \"MS Sans Serif\", 8"),
            std::string::npos);
  EXPECT_NE(r.source.find("TemplateTable templates(\"QWDESK\", kTemplates)"), std::string::npos);
}

TEST(ResourceCompiler, DataResourcesAreTheirLinesBytes) {
  // The text "AB" in a field of 5 becomes 65, 66, a zero byte and two spaces (32). The word 258 is
  // 1 * 256 + 2 and is stored low byte first, as 2, 1. With the two zeros that makes 9 bytes, in
  // the order of the source lines.
  ResourceResult r = compile_resources(
      "module QWDESK\ndata 3\n  text \"AB\" 5\n  word 258\n  zero 2\nend\n");
  ASSERT_TRUE(r.ok()) << r.errors[0].text;
  EXPECT_NE(r.source.find("const uint8_t kData3[] = {\n    65, 66, 0, 32, 32, 2, 1, 0, 0,\n};"), std::string::npos)
      << r.source;
  EXPECT_NE(r.source.find("DataResource data3(\"QWDESK\", 3, kData3)"), std::string::npos);
}

TEST(ResourceCompiler, FaultsAreNamedWithTheirLine) {
  const std::string head = "module QWDESK\n";
  const std::string box = "dialog D 7 \"x\" 100 100\n  button 1 \"OK\" 0 0 40 14\nend\n";
  // Where a fault is reported depends on its kind: a missing end line and an empty data block at
  // the opening line, a dialog without controls at its end line, a repeat at the second use.
  // Several cases sit just past a limit: 256 bytes against 255, a button from 80 to 120 in a
  // dialog 100 wide, and "ABCD" in 4 bytes, which leaves no room for its zero byte.
  struct Case {
    std::string source;
    int line;
    const char* text;
  } cases[] = {
      {"string 1 \"a\"\n", 1, "the source starts with its module line"},
      {"module QWDESKLONG\n", 1, "module NAME"},
      {head + "string 5 \"a\"\nstring 5 \"b\"\n", 3, "string 5 is given twice"},
      {head + "string 0 \"a\"\n", 2, "string NUMBER"},
      {head + "string 6 \"" + std::string(256, 'x') + "\"\n", 2, "over 255 bytes"},
      {head + "string 6 \"open\n", 2, "closing quote"},
      {head + "string 6 \"\\q\"\n", 2, "unknown escape"},
      {head + box + box, 5, "dialog D is given twice"},
      {head + "dialog D 7 \"x\" 100 100\n  button 1 \"OK\" 0 0 40 14 shiny\nend\n", 3, "unknown style shiny"},
      {head + "dialog D 7 \"x\" 100 100\n  button 1 \"OK\" 80 0 40 14\nend\n", 3, "lies outside"},
      {head + "dialog D 7 \"x\" 100 100\n  button 0 \"OK\" 0 0 40 14\nend\n", 3, "needs an id"},
      {head + "dialog D 7 \"x\" 100 100\n  radio 3 \"a\" 0 0 40 14\n  radio 3 \"b\" 0 20 40 14\nend\n", 4,
       "control id 3 is used twice"},
      {head + "dialog D 7 \"x\" 100 100\n  button 1 \"OK\" 0 0 40 14\n", 2, "has no end line"},
      {head + "  button 1 \"OK\" 0 0 40 14\n", 2, "a control outside a dialog"},
      {head + "dialog D 7 \"x\" 100 100\nend\n", 3, "has no controls"},
      {head + "menu 1\n", 2, "unknown line: menu"},
      {head + "data 9\n  text \"ABCD\" 4\nend\n", 3, "do not fit in 4 bytes"},
      {head + "data 9\n  word 70000\nend\n", 3, "inside data"},
      {head + "data 9\nend\n", 2, "data 9 has no bytes"},
      {head + "data 9\n  zero 2\n", 2, "data 9 has no end line"},
      {head + "data 9\n  zero 2\nend\ndata 9\n  zero 2\nend\n", 5, "data 9 is given twice"},
  };
  for (const Case& c : cases) {
    ResourceResult r = compile_resources(c.source);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.errors[0].line, c.line) << c.text;
    EXPECT_NE(r.errors[0].text.find(c.text), std::string::npos) << r.errors[0].text;
    // After a fault there is no generated source, not even for the parts that were correct.
    EXPECT_TRUE(r.source.empty());
  }
}

}  // namespace
