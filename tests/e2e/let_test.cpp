// LET substitution and the command scanner as a user meets them: commands
// typed on standard input or run from a procedure file with EX.
#include <gtest/gtest.h>

#include <string>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

// Runs quarn with the typed lines, a procedure PROC.QEX in its working
// directory holding the procedure lines; gives what it wrote.
std::string session(const std::string& typed, const std::string& procedure = "") {
  Invocation r;
  r.cwd = temp_dir();
  if (!procedure.empty()) write_file(r.cwd + "/PROC.QEX", procedure);
  r.input = typed;
  Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  return res.out;
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST(Let, AWordIsReplacedByItsText) {
  std::string out = session("EX PROC\nFIN\n", "LET W = NOSUCHVERB\nW\n");
  EXPECT_TRUE(has(out, "(QRN10103) UNRECOGNIZED COMMAND: NOSUCHVERB")) << out;
  EXPECT_FALSE(has(out, "UNRECOGNIZED COMMAND: W\n")) << out;
}

TEST(Let, ParametersTakeTheWordsThatFollow) {
  std::string out = session("EX PROC\nFIN\n", "LET GLUE = #2-#1\nGLUE LEFT RIGHT\n");
  EXPECT_TRUE(has(out, "UNRECOGNIZED COMMAND: RIGHT-LEFT")) << out;
}

TEST(Let, AMultiLineTextGivesItsLinesInTurn) {
  // The first line is a comment; the second comes as the next line read.
  std::string out = session("EX PROC\nFIN\n", "LET TWO = *|SECONDLINE\nTWO\n*\n");
  EXPECT_TRUE(has(out, "UNRECOGNIZED COMMAND: SECONDLINE")) << out;
}

TEST(Let, ALineMadeTooLongIsDroppedWithItsMessages) {
  std::string out = session("EX PROC\nFIN\n", "LET QUAD = #1#1#1#1\nQUAD " + std::string(70, 'Z') + "\n");
  size_t first = out.find("(QRN10045) LET SUBSTITUTION MAKES THE LINE LONGER THAN 256 CHARACTERS");
  ASSERT_NE(first, std::string::npos) << out;
  size_t word = out.find("\nQUAD\n", first);
  size_t second = out.find("(QRN10046) LINE IGNORED", first);
  EXPECT_NE(word, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_LT(word, second) << out;
  EXPECT_FALSE(has(out, std::string(70, 'Z'))) << "the line is not run: " << out;
}

TEST(Let, AQuotedWordIsNotReplaced) {
  std::string out = session("EX PROC\nFIN\n", "LET W = OTHER\n'W' X\n");
  EXPECT_TRUE(has(out, "UNRECOGNIZED COMMAND: W")) << out;
  EXPECT_FALSE(has(out, "OTHER\n")) << out;
}

TEST(Scanner, AnUnbalancedQuoteTakesTheRestOfTheLine) {
  std::string out = session("'UNCLOSED WORDS\nFIN\n");
  EXPECT_TRUE(has(out, ">>'UNCLOSED WORDS\n")) << out;
  EXPECT_TRUE(has(out, "(QRN10103) UNRECOGNIZED COMMAND: UNCLOSED WORDS")) << out;
}

TEST(Scanner, AnOverlongTypedLineIsRefusedNotCut) {
  std::string line = "TOOLONG" + std::string(100, 'X');
  std::string out = session(line + "\nFIN\n");
  EXPECT_TRUE(has(out, ">>" + line.substr(0, 80) + "\n")) << out;
  EXPECT_FALSE(has(out, line.substr(0, 81))) << out;
  EXPECT_TRUE(has(out, "(QRN10120) PROCEDURE LINE LONGER THAN 80 CHARACTERS IN SYSIN")) << out;
  EXPECT_FALSE(has(out, "UNRECOGNIZED COMMAND")) << "the cut line does not run\n" << out;
}

TEST(Scanner, AnOverlongTypedLineNeverSwallowsTheNextLine) {
  // Lines longer than the keyboard takes at once: each still ends where
  // its line ends, and the next typed line runs as typed.
  for (size_t length : {254u, 255u, 256u, 600u, 5000u}) {
    std::string line = "TOOLONG" + std::string(length - 7, 'X');
    std::string out = session(line + "\nREMOTE\nFIN\n");
    EXPECT_TRUE(has(out, ">>" + line.substr(0, 80) + "\n")) << length << ": " << out;
    EXPECT_TRUE(has(out, ">>REMOTE\n(QRN10017) REMOTE REQUEST MISSING")) << length << ": " << out;
    EXPECT_TRUE(has(out, ">>FIN")) << length << ": " << out;
  }
}

TEST(Scanner, TypedLinesAreEchoedInUpperCase) {
  std::string out = session("let x = y\nFIN\n");
  EXPECT_TRUE(has(out, ">>LET X = Y\n")) << out;
}

}  // namespace
