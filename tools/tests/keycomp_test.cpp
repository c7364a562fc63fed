// The master keyword compiler: the real source compiles, and broken
// sources are refused with the line of each fault.
#include <gtest/gtest.h>

#include <string>

#include "fileio.h"
#include "keycomp.h"

namespace {

using namespace qn::tools;

// A missing file is reported here and gives an empty text, so a failure in a later test can be
// traced to its cause.
std::string real_source() {
  auto bytes = read_file(MASTERKEYS_SOURCE);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(KeywordCompiler, TheTableCompiles) {
  KeywordResult r = compile_keywords(real_source());
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : format_diagnostic("masterkeys.txt", r.errors[0]));
  // The result is C++ source text. A row appears with its names in the order given, and a slot
  // with its name, title, format and level, so the two pieces stand for the two kinds of table
  // row.
  EXPECT_NE(r.source.find("{\"HELPMESSAGE\", \"HELPMSG\", \"MESSAGE\", \"HELP\"}"), std::string::npos);
  EXPECT_NE(r.source.find("{\"SUFFIX\", \"FILE SUFFIX\", \"A8\", 1}"), std::string::npos);
}

// The real source with one line replaced (by its first words) or added.
std::string with(const std::string& from, const std::string& to) {
  // The line feed in front of the searched words ties the match to the start of a line. The text
  // from at + 1 to the next line feed is replaced and both line feeds stay, so the lines below
  // keep their numbers. The first line of the source cannot be found this way.
  std::string s = real_source();
  size_t at = s.find("\n" + from);
  EXPECT_NE(at, std::string::npos) << from;
  size_t end = s.find('\n', at + 1);
  return s.substr(0, at + 1) + to + s.substr(end);
}

int line_of(const std::string& s, const std::string& text) {
  size_t at = s.find("\n" + text);
  int line = 2;
  for (size_t i = 0; i < at; ++i) line += s[i] == '\n';
  return line;
}

TEST(KeywordCompiler, BrokenSourcesNameTheirLine) {
  struct Case {
    const char* what;
    std::string from, to, message;
  } cases[] = {
      {"a name in two rows", "row  4 2 SEGTYPE", "row  4 2 SEGTYPE FILE", "already named"},
      {"a lower-case name", "row 11 3 ACTUAL", "row 11 3 ACTUAL actual", "invalid keyword name"},
      {"a name too long", "row 11 3 ACTUAL", "row 11 3 ACTUAL ACTUALFORMATS", "invalid keyword name"},
      {"a level that is not its slot's", "row 11 3 ACTUAL", "row 11 2 ACTUAL", "level differs"},
      {"five names", "row 11 3 ACTUAL", "row 11 3 ACTUAL AA BB CC DD", "at most four"},
      {"a bad format", "slot 11 ACTUAL", "slot 11 ACTUAL     ACTUAL        X8   3", "invalid format"},
      {"a slot out of order", "slot 11 ACTUAL", "slot 12 ACTUAL     ACTUAL        A8   3", "out of order"},
      {"an unknown line", "row 11 3 ACTUAL", "rows 11 3 ACTUAL", "unknown line kind"},
  };
  // Every error that carries the expected wording must name the changed line. Other errors caused
  // by the same edit are allowed, as some edits also leave a slot without its row.
  for (const Case& c : cases) {
    std::string s = with(c.from, c.to);
    KeywordResult r = compile_keywords(s);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.source.empty()) << c.what;
    bool found = false;
    for (const Diagnostic& d : r.errors)
      if (d.text.find(c.message) != std::string::npos) {
        found = true;
        EXPECT_EQ(d.line, line_of(s, c.to)) << c.what;
      }
    EXPECT_TRUE(found) << c.what << ": " << format_diagnostic("masterkeys.txt", r.errors[0]);
  }
  // A slot that no row reads.
  KeywordResult r = compile_keywords(with("row 11 3 ACTUAL", "row  - 3 ACTUAL"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errors[0].text.find("no row reads slot 11"), std::string::npos);
}

}  // namespace
