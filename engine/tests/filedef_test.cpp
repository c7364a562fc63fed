// The file commands of programs: OPCALL's word lists and OPGET's reading
// of them, and the existence test STATE and the deletion ERRDEL they use.
#include <string>
#include <vector>

#include "options_fixture.h"
#include "qn/filedef.h"

using namespace qn;

namespace {

// Drives the file commands as a program would, by passing fixed-width word lists to OPCALL, and
// then looks at the effect by other routes. Definitions are read back through RDJFCB, files
// through STATE and the file system, and OPGET is also called directly on a list. Each test calls
// start_host before its first core call. The return codes start at -1, so a routine that sets none
// does not pass for success.
struct FileCommands : optest::Engine {
  // An OPCALL word list: the words blank-padded to 8 characters, the end
  // word behind them.
  std::vector<uint8_t> words(const std::vector<std::string>& w) {
    std::vector<uint8_t> out;
    // Each word is taken by value because resize changes it. It cuts as well as pads, and an empty
    // string becomes a word of eight blanks.
    for (std::string s : w) {
      s.resize(8, ' ');
      out.insert(out.end(), s.begin(), s.end());
    }
    // OPCALL and OPGET receive a bare pointer without a count, so this word is what marks the end
    // of the list.
    const std::string end = "????????";
    out.insert(out.end(), end.begin(), end.end());
    return out;
  }
  int32_t opcall(const std::vector<std::string>& w) {
    std::vector<uint8_t> list = words(w);
    int32_t rc = -1;
    core<void(const uint8_t*, int32_t*)>("OPCALL")(list.data(), &rc);
    return rc;
  }
  // Record format, record length and device of a ddname; empty when it is
  // not defined.
  std::string definition(const char* ddname) {
    // ddname must not exceed eight characters, since the copy is bounded by its own length and not
    // by the buffer.
    uint8_t dd[8];
    std::memset(dd, ' ', 8);
    std::memcpy(dd, ddname, std::strlen(ddname));
    int16_t info[3] = {}, flag = 0;
    core<void(const uint8_t*, int16_t*, int16_t*)>("RDJFCB")(dd, info, &flag);
    if (flag == 0) return {};
    // The three numbers become one comparable text: 'F', 132 and 'D' give "F132D".
    return std::string(1, char(info[0])) + std::to_string(info[1]) + char(info[2]);
  }
  // name18 must hold all 18 characters, blanks included: 8 for the name, 8 for the type, 2 for the
  // mode. Only its address is passed on.
  int16_t state(const std::string& name18) {
    int16_t rc = -1;
    core<void(const uint8_t*, int16_t*)>("STATE")(reinterpret_cast<const uint8_t*>(name18.data()), &rc);
    return rc;
  }
};

}  // namespace

TEST_F(FileCommands, FiledefWordListsDefineOrDefineNothing) {
  start_host();
  // The rows also show the defaults: RECFM F alone gives length 80, LRECL alone gives format F,
  // and neither gives V0. A broken option list mostly defines nothing yet returns 0; only the
  // length that is not a number returns 1.
  struct Case {
    std::vector<std::string> list;
    const char* ddname;
    std::string defined;  // format, length, device; "" for nothing
    int32_t rc;
  } cases[] = {
      {{"FILEDEF", "OUT", "DISK", "REPORT", "TXT", " "}, "OUT", "V0D", 0},
      {{"FILEDEF", "F80", "DISK", "A", "B", "-", "(RECFM", "F"}, "F80", "F80D", 0},
      {{"FILEDEF", "L12", "DISK", "A", "B", "*", "LRECL", "12", "RECFM", "V"}, "L12", "V12D", 0},
      {{"FILEDEF", "LR", "DISK", "A", "B", "*", "(", "LRECL", "132", ")"}, "LR", "F132D", 0},
      {{"FILEDEF", "BLK", "DISK", "A", "B", "*", "BLKSIZE", "800", "DISP", "MOD"}, "BLK", "V0D", 0},
      {{"FILEDEF", "TT", "TERM", "(LOWER"}, "TT", "V0T", 0},
      {{"FILEDEF", "PR", "PRINTER"}, "PR", "V0P", 0},
      {{"FILEDEF", "NL", "DISK", "A", "B", "*", "LOWER"}, "NL", "", 0},
      {{"FILEDEF", "CUT", "DISK", "A"}, "CUT", "", 0},
      {{"FILEDEF", "UNK", "DISK", "A", "B", "*", "COLOR", "RED"}, "UNK", "", 0},
      {{"FILEDEF", "NOV", "DISK", "A", "B", "*", "RECFM"}, "NOV", "", 0},
      {{"FILEDEF", "DL", "DIAL", "RECFM", "F"}, "DL", "", 0},
      {{"FILEDEF", "BAD", "DISK", "A", "B", "*", "LRECL", "X1"}, "BAD", "", 1},
      {{"DIR", "X"}, "X", "", 0},
      {{"NOSUCH", "X"}, "X", "", 0},
  };
  // The rows share one host, so earlier definitions remain. Names are not reused after being
  // defined, which keeps an expected "" meaningful, and OUT is still there for the CLEAR below.
  for (const Case& c : cases) {
    EXPECT_EQ(opcall(c.list) & 0xFFFF, c.rc) << c.list[1];
    EXPECT_EQ(definition(c.ddname), c.defined) << c.list[1] << " " << c.ddname;
  }
  // CLEAR drops a definition; clearing one that is not there is no error.
  EXPECT_EQ(opcall({"FILEDEF", "OUT", "CLEAR"}), 0);
  EXPECT_EQ(definition("OUT"), "");
  EXPECT_EQ(opcall({"FILEDEF", "OUT", "CLEAR"}), 0);
}

TEST_F(FileCommands, OpgetReadsTheOptionListThroughItsParenthesis) {
  start_host();
  std::vector<uint8_t> list = words({"FILEDEF", "(", "(RECFM", "F"});
  // Word numbers count from 1, so this starts at the lone "(". The call passes it, takes word 3
  // without its parenthesis and leaves 4, the number of "F".
  int16_t index = 2;
  uint8_t out[8];
  // index is captured by reference, so each call goes on where the last one stopped.
  auto next = [&] {
    core<void(const uint8_t*, uint8_t*, int16_t*)>("OPGET")(list.data(), out, &index);
    return optest::bytes(out, 8);
  };
  EXPECT_EQ(next(), "RECFM   ") << "a \"(\" alone is passed over, one in front is dropped";
  EXPECT_EQ(index, 4);
  EXPECT_EQ(next(), "F       ");
  EXPECT_EQ(next(), "????????");
  EXPECT_EQ(next(), "????????") << "the end stays the end";
}

TEST_F(FileCommands, StateEraseAndType) {
  start_host();
  put("HERE.TXT", "first\r\nsecond\r\n");
  EXPECT_EQ(state("HERE    TXT       "), 0) << "a blank mode is the current directory";
  EXPECT_EQ(state("HERE    TXT     * "), 0) << "along the search path";
  EXPECT_EQ(state("GONE    TXT       "), 1);
  // The last empty string becomes a blank mode word, the list form of the blank mode used above.
  EXPECT_EQ(opcall({"STATE", "HERE", "TXT", ""}) & 0xFFFF, 0);
  EXPECT_EQ(opcall({"STATE", "GONE", "TXT", ""}) & 0xFFFF, 1);

  testing::internal::CaptureStdout();
  opcall({"TYPE", "HERE", "TXT", ""});
  // Pushes buffered stdio output into the capture before it is read back.
  std::fflush(stdout);
  std::string typed = testing::internal::GetCapturedStdout();
  EXPECT_NE(typed.find("first"), std::string::npos) << typed;
  EXPECT_NE(typed.find("second"), std::string::npos) << typed;

  // Comes last because STATE and TYPE above need the file. The return code alone would not show
  // the deletion, so the directory is checked too.
  EXPECT_EQ(opcall({"ERASE", "HERE", "TXT", ""}) & 0xFFFF, 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/HERE.TXT"));
  EXPECT_EQ(opcall({"ERASE", "HERE", "TXT", ""}) & 0xFFFF, 1) << "nothing left to delete";
}
