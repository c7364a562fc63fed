// The message file compiler: the exact layout of QRNERR.BIN, its source
// rules, and the installed file as the engine's look-up sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fileio.h"
#include "msgcomp.h"
#include "qn/bytes.h"
#include "temp_dir.h"

namespace {

using namespace qn::tools;
namespace fs = std::filesystem;

// Reads a file the way the engine does: version check, binary search of the
// index, line k of the text, and the number written into row 0's text when
// the number has no row.
struct EngineView {
  // The whole file. The methods below read it by offset, so version_ok() should be checked first:
  // it also makes sure that the 32 header bytes exist.
  std::vector<uint8_t> f;

  bool version_ok() const {
    // The version field is 24 bytes at offset 8, filled up with NULs. Comparing all of it also
    // checks the filling.
    char want[24] = {};
    std::memcpy(want, "Version 1.1", 11);
    return f.size() >= 32 && std::memcmp(f.data() + 8, want, 24) == 0;
  }
  // The row count is the first word of the index, in front of the rows.
  uint32_t count() const { return qn::ld<uint32_t>(f.data(), index()); }
  uint32_t index() const { return qn::ld<uint32_t>(f.data(), 4); }
  // Skips the count and then 12 bytes for each row. With the index at 32, row 0 is at 36 and row 1
  // at 48.
  uint32_t row(uint32_t i) const { return index() + 4 + 12 * i; }

  std::string line(uint32_t number, int k) const {
    // Signed 64-bit values let high fall to -1 when the number lies below the first row; an
    // unsigned value would wrap and the loop would go on.
    int64_t low = 0, high = int64_t(count()) - 1, found = -1;
    while (low <= high) {
      int64_t mid = (low + high) / 2;
      uint32_t n = qn::ld<uint32_t>(f.data(), row(uint32_t(mid)));
      if (n < number) low = mid + 1;
      else if (n > number) high = mid - 1;
      else { found = mid; break; }
    }
    // A number that is not found uses row 0, which therefore has to be the fallback message.
    const uint32_t r = row(uint32_t(found < 0 ? 0 : found));
    // A row holds the message number, the length of the first line without its CR LF, the length
    // of the whole text with all CR LFs, and the offset of the text.
    const uint16_t len1 = qn::ld<uint16_t>(f.data(), r + 4);
    const uint16_t len = qn::ld<uint16_t>(f.data(), r + 6);
    const uint32_t at = qn::ld<uint32_t>(f.data(), r + 8);
    EXPECT_LE(at + len, f.size());
    // Has room for the longest text that the compiler accepts, 400 bytes with the line ends
    // counted.
    char text[400] = {};
    std::memcpy(text, f.data() + at, len);

    size_t start = 0, n = len1;
    if (k > 1) {
      // Moves start past k - 1 line feeds, so it stops on the first character of line k, or at the
      // end of the text when there are fewer lines.
      for (int skip = 1; skip < k && start < len; ++start)
        if (text[start] == '\n') ++skip;
      size_t end = start;
      while (end < len && text[end] != '\n') ++end;
      // The stretch up to the line feed still holds the CR, which the subtraction removes: "
      // HELP" with its CR is 10 characters, which gives 9. Past the last line the result is -1,
      // and the next step raises it to one character.
      long l = long(end - start) - 1;
      n = l < 2 ? 1 : size_t(l);
    }
    std::string out(text + start, n);
    if (found < 0) {
      // The digits are written over the zeros directly before the closing bracket, so 3 turns
      // (QRN00000) into (QRN00003) and the leading zeros stay.
      const std::string digits = std::to_string(number);
      const size_t close = out.find(')');
      if (close != std::string::npos && close >= digits.size())
        out.replace(close - digits.size(), digits.size(), digits);
      // By now the identifier no longer holds five zeros, as a number that was not found is not 0.
      // The search therefore reaches the second place, in the text itself, where the number is
      // padded with blanks to five characters.
      const size_t zeros = out.find("00000");
      if (zeros != std::string::npos) {
        char five[8];
        std::snprintf(five, sizeof five, "%5s", digits.c_str());
        out.replace(zeros, 5, five);
      }
    }
    return out;
  }
};

// Reports a failed compile with its first diagnostic and still returns, with whatever bytes the
// result holds.
std::vector<uint8_t> compile_ok(const std::string& source) {
  CompileResult r = compile_messages(source);
  EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : format_diagnostic("src", r.errors.front()));
  return r.bytes;
}

std::string text_at(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
}

// The doubled backslash puts a backslash and an n into the source, which is the compiler's own
// mark for a line break inside a message. The single \n ends the source line.
const char kSmall[] =
    "0 M0 0110 (QRN00000) NO TEXT 00000\n"
    "7 M7 1110 (QRN007) BAD\\n     HELP\n";

TEST(MessageFile, LaysOutHeaderIndexAndTextsAtTheirOffsets) {
  std::vector<uint8_t> b = compile_ok(kSmall);
  // The sum of the parts: a header of 32, a count of 4, two rows of 12, and texts of 31 and 30
  // bytes give 121.
  ASSERT_EQ(b.size(), 121u);

  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 0), 0u);
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 4), 32u);  // index offset
  EXPECT_EQ(text_at(b, 8, 24), std::string("Version 1.1") + std::string(13, '\0'));

  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 32), 2u);  // rows
  // row 0: message 0, first line 29, text 31 with CR LF, at 60
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 36), 0u);
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 40), 29u);
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 42), 31u);
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 44), 60u);
  // row 1: message 7, first line 17, two lines with CR LF = 30, at 91
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 48), 7u);
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 52), 17u);
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 54), 30u);
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 56), 91u);

  EXPECT_EQ(text_at(b, 60, 31), "0110 (QRN00000) NO TEXT 00000\r\n");
  EXPECT_EQ(text_at(b, 91, 30), "1110 (QRN007) BAD\r\n     HELP\r\n");
}

TEST(MessageFile, EngineLookUpReadsLinesAndFallsBackToRowZero) {
  // Reads the compiled bytes through the same steps as the engine, so this test covers the meaning
  // of the fields and the one above their places.
  EngineView v{compile_ok(kSmall)};
  ASSERT_TRUE(v.version_ok());
  EXPECT_EQ(v.line(7, 1), "1110 (QRN007) BAD");
  EXPECT_EQ(v.line(7, 2), "     HELP");
  EXPECT_EQ(v.line(7, 3).size(), 1u);  // past the last line
  // numbers below, between and above the rows take row 0 with the number written in
  EXPECT_EQ(v.line(3, 1), "0110 (QRN00003) NO TEXT     3");
  // Five digits fill both places completely, which is the widest number that the 16-bit range
  // allows.
  EXPECT_EQ(v.line(65535, 1), "0110 (QRN65535) NO TEXT 65535");
}

TEST(MessageFile, SourceFormAllowsCommentsCrLfAndEscapes) {
  // Mixes CR LF and LF line ends, blank lines and trailing blanks, and ends message 12 with a tab,
  // which has to be dropped like a trailing blank.
  const std::string source =
      "# comment\r\n"
      "\r\n"
      "0 M0 0110 (QRN00000) NO TEXT 00000   \r\n"
      "   \n"
      "12 M12 0000 (QRN012) A\\\\B\\n     C\t\n";
  EngineView v{compile_ok(source)};
  EXPECT_EQ(v.line(0, 1), "0110 (QRN00000) NO TEXT 00000");  // trailing blanks dropped
  // The source holds two backslashes between A and B, which stand for one in the message.
  EXPECT_EQ(v.line(12, 1), "0000 (QRN012) A\\B");
  EXPECT_EQ(v.line(12, 2), "     C");
}

// Number 0 is the exception with five digits, because its zeros are the place where a missing
// number is written. Others are filled up to three digits and grow when they need more.
TEST(MessageFile, IdentifierHasAtLeastThreeDigits) {
  EXPECT_EQ(message_identifier(0), "(QRN00000)");
  EXPECT_EQ(message_identifier(1), "(QRN001)");
  EXPECT_EQ(message_identifier(227), "(QRN227)");
  EXPECT_EQ(message_identifier(10103), "(QRN10103)");
}

// One faulty source, the line its error must name and a piece of the error text; name becomes part
// of the test's name.
struct BadSource {
  const char* name;
  std::string body;  // follows a valid message 0 on line 1
  int line;
  const char* says;
};

const std::string kZero = "0 M0 0110 (QRN00000) NO TEXT 00000\n";

class MessageFileErrors : public ::testing::TestWithParam<BadSource> {};

TEST_P(MessageFileErrors, FailWithTheLineAndTheReason) {
  const BadSource& c = GetParam();
  CompileResult r = compile_messages(kZero + c.body);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.bytes.empty());
  bool seen = false;
  // Line and wording have to match in the same diagnostic; one error with the right line and
  // another with the right text are not enough.
  for (const Diagnostic& d : r.errors)
    seen = seen || (d.line == c.line && d.text.find(c.says) != std::string::npos);
  EXPECT_TRUE(seen) << "got: " << format_diagnostic("src", r.errors.front());
}

// The message number and name do not count towards the line. "0110 (QRN005) " has 14 characters,
// and 67 more make 81, one over the limit.
std::string long_line() { return "5 M5 0110 (QRN005) " + std::string(67, 'X') + "\n"; }
// Each line has exactly 80 characters, 14 + 66 in the first and 4 + 76 in the others, so the line
// limit is kept and five lines are allowed. Only the limit on the whole text can refuse it.
std::string long_text() {  // five lines of 80 characters: 410 bytes with their CR LF
  std::string s = "5 M5 0110 (QRN005) " + std::string(66, 'A');
  for (int i = 0; i < 4; ++i) s += "\\n    " + std::string(76, 'Y');
  return s + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFileErrors,
    ::testing::Values(
        BadSource{"Descending", "9 M9 0110 (QRN009) A\n8 M8 0110 (QRN008) B\n", 3, "out of order"},
        BadSource{"Duplicate", "9 M9 0110 (QRN009) A\n9 N9 0110 (QRN009) B\n", 3, "already defined on line 2"},
        BadSource{"NumberAbove16Bits", "65536 M65536 0110 (QRN65536) A\n", 2, "above 65535"},
        BadSource{"NoNumber", " 5 0110 (QRN005) A\n", 2, "begins with its number"},
        BadSource{"NoBlankAfterNumber", "5\t0110 (QRN005) A\n", 2, "followed by one blank"},
        BadSource{"HeaderNotDigits", "5 M5 01O0 (QRN005) A\n", 2, "four header digits"},
        BadSource{"NoSeparator", "5 M5 0110(QRN005) A\n", 2, "blank must follow the header"},
        BadSource{"WrongIdentifier", "5 M5 0110 (QRN006) A\n", 2, "(QRN005) must follow"},
        BadSource{"IdentifierNotPadded", "5 M5 0110 (QRN5) A\n", 2, "(QRN005) must follow"},
        BadSource{"NoText", "5 M5 0110 (QRN005)\n", 2, "text after (QRN005) is missing"},
        BadSource{"NoBlankAfterIdentifier", "5 M5 0110 (QRN005)A\n", 2, "blank must follow (QRN005)"},
        BadSource{"LineOver80", long_line(), 2, "81 characters, at most 80"},
        BadSource{"SixLines", "5 M5 0110 (QRN005) A\\n     B\\n     C\\n     D\\n     E\\n     F\n", 2, "6 lines"},
        BadSource{"HelpLineWithoutLead", "5 M5 0110 (QRN005) A\\nHELP ME\n", 2, "four blanks"},
        BadSource{"EmptyHelpLine", "5 M5 0110 (QRN005) A\\n\n", 2, "line 2 must begin"},
        BadSource{"TextOver400", long_text(), 2, "at most 400"},
        BadSource{"UnknownEscape", "5 M5 0110 (QRN005) A\\tB\n", 2, "unknown escape"},
        BadSource{"ControlCharacter", "5 M5 0110 (QRN005) A\tB\n", 2, "control character"},
        BadSource{"NotAscii", "5 M5 0110 (QRN005) CAF\xc3\xa9\n", 2, "outside ASCII"},
        BadSource{"FlushNoticeTooShort", "10047 M10047 0000 (QRN10047) FLUSHED\n", 2, "characters 16 to 44"},
        BadSource{"PrefixWithoutSecondFormat", "10048 M10048 0000 (QRN10048) ('X',I5)\n", 2, "at least 2 lines"},
        BadSource{"PrefixFormatNotAtColumn17", "10048 M10048 0000 (QRN10048) ('X',I5)\\n     (A64)\n", 2,
                  "line 2 needs \"(\" in column 17"},
        BadSource{"NoName", "5 0110 (QRN005) A\n", 2, "followed by the message's name"},
        BadSource{"NameInSmallLetters", "5 Bad 0110 (QRN005) A\n", 2, "followed by the message's name"},
        BadSource{"NameBeginsWithADigit", "5 _X 0110 (QRN005) A\n", 2, "followed by the message's name"},
        BadSource{"NameGivenTwice", "5 SAME 0110 (QRN005) A\n6 SAME 0110 (QRN006) B\n", 3,
                  "the name SAME is already given on line 2"},
        BadSource{"NameOver40", "5 " + std::string(41, 'N') + " 0110 (QRN005) A\n", 2, "41 characters, at most 40"},
        BadSource{"PageReportTooShort", "219 M219 0110 (QRN219) WRITE ERROR\n", 2, "19 characters from character 15"},
        BadSource{"InterfaceMessageOnAnEngineNumber", "10119 E 0110 (QRN10119) A\n16/10 VX 0000 (QRN10119) B\n", 3,
                  "message 16/10 is message 10119, which the engine's message E on line 2 already is"},
        BadSource{"UnknownInterface", "15/3 X 0000 (QRN2003) B\n", 2, "15 is no adapter interface"},
        BadSource{"InterfaceMessagesDescending", "16/5 A 0000 (QRN10114) A\n16/4 B 0000 (QRN10113) B\n", 3,
                  "message 16/4 is out of order"},
        BadSource{"InterfaceMessageWithoutItsNumber", "16/ X 0000 (QRN10110) A\n", 2, "a number from 1"},
        BadSource{"InterfaceMessageOfNumberZero", "16/0 X 0000 (QRN10109) A\n", 2, "a number from 1"},
        BadSource{"InterfaceMessageNamedAsTheRange", "16/1 X 0000 (QRN001) A\n", 2, "(QRN10110) must follow"},
        BadSource{"InterfaceMessageNameGivenTwice", "5 SAME 0110 (QRN005) A\n16/1 SAME 0000 (QRN10110) B\n", 3,
                  "the name SAME is already given on line 2"}),
    [](const ::testing::TestParamInfo<BadSource>& i) { return std::string(i.param.name); });

TEST(MessageFile, FallbackMessageIsRequiredAndHoldsTheNumberPlace) {
  CompileResult none = compile_messages("5 M5 0110 (QRN005) A\n");
  ASSERT_FALSE(none.ok());
  // Whether message 0 exists is known only when the source has been read to its end, so the error
  // is looked for at the back of the list.
  EXPECT_NE(none.errors.back().text.find("message 0 is missing"), std::string::npos);

  // The identifier has its zeros here, but the text after it lacks the second place for the
  // number, and that alone is refused.
  CompileResult no_place = compile_messages("0 M0 0110 (QRN00000) NO TEXT\n");
  ASSERT_FALSE(no_place.ok());
  EXPECT_EQ(no_place.errors.front().line, 1);
  EXPECT_NE(no_place.errors.front().text.find("00000"), std::string::npos);

  // A source with nothing but a comment also lacks message 0 and so does not give an empty file.
  EXPECT_FALSE(compile_messages("# nothing\n").ok());
}

TEST(MessageFile, ReportsEveryErrorNotJustTheFirst) {
  CompileResult r = compile_messages(kZero + "5 M5 0110 (QRN005) A\n6 X\n7 M7 0110 (QRN008) B\n");
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].line, 3);
  EXPECT_EQ(r.errors[1].line, 4);
}

// A message written by its adapter interface takes its absolute place
// among the engine's, wherever it stands in the source.
TEST(MessageFile, InterfaceMessagesTakeTheirAbsoluteNumbers) {
  CompileResult r = compile_messages(kZero + "10100 LOW 0110 (QRN10100) A\n10300 HIGH 0110 (QRN10300) B\n"
                                             "16/96 VX_ONE 0000 (QRN10205) C\n16/147 VX_TWO 0000 (QRN10256) D\n");
  ASSERT_TRUE(r.ok()) << format_diagnostic("src", r.errors.front());
  // Messages 10205 and 10256 stand behind 10300 in the source but come before it here. The index
  // has to be sorted by number for the binary search, so the compiler merges the two runs and does
  // not treat this as a wrong order.
  std::vector<uint32_t> numbers;
  for (const Message& m : r.messages) numbers.push_back(m.number);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 10100, 10205, 10256, 10300}));
  // The generated header gives the absolute number and not the interface's own: 16/96 becomes
  // 10205.
  const std::string h = message_numbers_header(r.messages);
  EXPECT_NE(h.find("inline constexpr int32_t VX_ONE = 10205;\ninline constexpr int32_t VX_TWO = 10256;\n"),
            std::string::npos)
      << h;
}

TEST(MessageFile, HeaderNamesEveryNumber) {
  CompileResult r = compile_messages(kSmall);
  ASSERT_TRUE(r.ok());
  const std::string h = message_numbers_header(r.messages);
  // The constants are looked for as adjoining lines, so their order and exact form are part of the
  // test.
  EXPECT_NE(h.find("namespace qn::msgno {"), std::string::npos);
  EXPECT_NE(h.find("inline constexpr int32_t M0 = 0;\ninline constexpr int32_t M7 = 7;\n"), std::string::npos) << h;
}

// The program as the build runs it.
class Compiler : public ::testing::Test {
 protected:
  // Has to be declared before dir, which is initialised from it.
  qn::test::TempDir temp{"qnmsgc-"};
  fs::path dir = temp.path();
  void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  // Runs the program with source and output, and with the header path as a third argument only
  // when one is given. Error output goes to log, and the status of std::system is returned
  // unchanged.
  int run(const fs::path& src, const fs::path& out, const fs::path& log, const std::string& header = {}) {
    std::string cmd = std::string(QNMSGC_PATH) + " '" + src.string() + "' '" + out.string() + "'" +
                      (header.empty() ? "" : " '" + header + "'") + " 2>'" + log.string() + "'";
    return std::system(cmd.c_str());
  }
  // Gives an empty string for a missing file, so a comparison with expected text fails without a
  // separate check.
  std::string slurp(const fs::path& p) {
    auto b = read_file(p.string());
    return b ? std::string(b->begin(), b->end()) : std::string();
  }
};

TEST_F(Compiler, WritesTheFileThatTheLibraryBuilds) {
  put(dir / "m.txt", kSmall);
  // The directory "out" does not exist yet, so this run also shows that the program creates the
  // directory of its output.
  ASSERT_EQ(run(dir / "m.txt", dir / "out" / "QRNERR.BIN", dir / "log"), 0);
  auto b = read_file((dir / "out" / "QRNERR.BIN").string());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, compile_ok(kSmall));
  // No temporary file may stay beside the finished output.
  EXPECT_FALSE(fs::exists(dir / "out" / "QRNERR.BIN.tmp"));

  // The second run asks for the header too and compares it with the library's text, so program and
  // library cannot drift apart.
  ASSERT_EQ(run(dir / "m.txt", dir / "QRNERR.BIN", dir / "log", (dir / "names.h").string()), 0);
  EXPECT_EQ(slurp(dir / "names.h"), message_numbers_header(compile_messages(kSmall).messages));
}

TEST_F(Compiler, FailsNamingTheLineAndRemovesAStaleOutput) {
  put(dir / "m.txt", kZero + "\n5 M5 0110 (QRN006) A\n");
  put(dir / "QRNERR.BIN", "stale");
  EXPECT_NE(run(dir / "m.txt", dir / "QRNERR.BIN", dir / "log"), 0);
  EXPECT_NE(slurp(dir / "log").find((dir / "m.txt").string() + ":3: message 5:"), std::string::npos)
      << slurp(dir / "log");
  EXPECT_FALSE(fs::exists(dir / "QRNERR.BIN"));
}

// The file the build installed.
EngineView installed() {
  auto b = read_file(std::string(QUARN_DIR) + "/QRNERR.BIN");
  EXPECT_TRUE(b.has_value()) << "QRNERR.BIN is not in " << QUARN_DIR;
  // A missing file gives an empty view. Its version_ok() is false, which stops the tests that
  // assert it before they read any offset.
  return EngineView{b.value_or(std::vector<uint8_t>())};
}

TEST(InstalledMessageFile, IsCompiledFromTheCurrentSource) {
  auto src = read_file(std::string(QUARN_SOURCE_ROOT) + "/data/messages.txt");
  ASSERT_TRUE(src.has_value());
  CompileResult r = compile_messages(std::string(src->begin(), src->end()));
  ASSERT_TRUE(r.ok()) << format_diagnostic("data/messages.txt", r.errors.front());
  // Compares every byte, so an installed file left over from an older source is noticed.
  EXPECT_EQ(installed().f, r.bytes);
}

TEST(InstalledMessageFile, EveryRowIsFoundByTheEngineLookUp) {
  EngineView v = installed();
  ASSERT_TRUE(v.version_ok());
  // Keeps the loop from passing on an empty or nearly empty file.
  ASSERT_GT(v.count(), 100u);
  for (uint32_t i = 0; i < v.count(); ++i) {
    const uint32_t n = qn::ld<uint32_t>(v.f.data(), v.row(i));
    const std::string first = v.line(n, 1);
    // The identifier starts at index 5, after the four header digits and a blank. Finding the
    // row's own number there shows that the binary search reached that row and did not fall back
    // to row 0.
    EXPECT_EQ(first.substr(5, message_identifier(n).size()), message_identifier(n)) << "row " << i;
  }
}

TEST(InstalledMessageFile, KnownMessagesStandWhereTheEngineReadsThem) {
  EngineView v = installed();
  // an unknown command word is appended to 10103's text
  EXPECT_EQ(v.line(10103, 1).substr(0, 16), "1110 (QRN10103) ");
  // the flush notice is characters 16 to 44 of 10047
  const std::string flush = v.line(10047, 1);
  // Must come before the two index checks, which would read past the end of a shorter message.
  // Characters count from 1 in the engine's terms, so 16 and 44 are indexes 15 and 43.
  ASSERT_GE(flush.size(), 44u);
  EXPECT_EQ(flush[15], ' ');
  EXPECT_NE(flush[43], ' ');
  // the procedure-line prefix: two FORMAT texts from column 17
  EXPECT_EQ(v.line(10048, 1).substr(16, 1), "(");
  EXPECT_EQ(v.line(10048, 2).substr(16, 1), "(");
  // the page failure report takes 19 characters from character 15
  const std::string page = v.line(219, 1).substr(14, 19);
  // "0110 (QRN219) " takes 14 characters, so the piece has to start with the text itself. A
  // closing bracket in it would mean that part of the identifier had been cut out instead.
  EXPECT_NE(page.front(), ' ');
  EXPECT_EQ(page.find(')'), std::string::npos) << page;
  // a number without a text shows message 0 with the number written in
  const std::string none = v.line(9999, 1);
  // The two places are filled differently: the identifier keeps its leading zero, while the place
  // in the text gets a blank in front of the four digits.
  EXPECT_NE(none.find("(QRN09999)"), std::string::npos) << none;
  EXPECT_NE(none.find(" 9999"), std::string::npos) << none;
}

}  // namespace
