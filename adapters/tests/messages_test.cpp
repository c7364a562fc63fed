// The adapter message services through their exports: the texts as
// formatted from the message file, the missing-text line, the forms, the
// values' slots, the output routine held as a code handle with the split
// at the output width, and the severities ATERMOT is given.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "install_copy.h"
#include "log_lines.h"
#include "qn/exit.h"
#include "qn/adapt/messages.h"
#include "qn/code.h"
#include "rerun_test.h"
#include "temp_dir.h"

using namespace qn;
using namespace qn::adapt;

namespace {

struct Written {
  int32_t severity;
  std::string text;
};
std::vector<Written>& written() {
  static std::vector<Written> w;
  return w;
}
void record_output(const int32_t* length, const char* text, const int32_t* severity) {
  written().push_back({*severity, std::string(text, size_t(*length))});
}

struct AdapterMessages : adapt_test::Adapter {
  std::string ntcerrx(int32_t interface, int32_t number, const std::string& v1 = "", const std::string& v2 = "") {
    char buffer[kMessageBuffer];
    int32_t length = -1;
    ADAPT(_NTCERRX)(interface, number, int32_t(v1.size()), v1.data(), int32_t(v2.size()), v2.data(), buffer,
                    &length);
    EXPECT_GE(length, 1) << "never an empty line";
    return std::string(buffer, size_t(std::max(length, 0)));
  }
  int32_t sub(const std::string& text, int32_t slot) {
    const int32_t n = int32_t(text.size());
    return ADAPT(_EMGSUB)(text.data(), &n, &slot);
  }
  std::string fmt(int32_t number, int32_t room = kMessageBuffer, int32_t* result = nullptr) {
    std::vector<char> buffer(size_t(std::max(room, 1)));
    int32_t length = -1;
    const int32_t r = ADAPT(_EMGFMT)(&number, buffer.data(), &room, &length);
    if (result) *result = r;
    return std::string(buffer.data(), size_t(std::max(length, 0)));
  }
  int32_t form(int32_t f) {
    int32_t old = -7;
    return ADAPT(_EMGTXF)(&f, &old);
  }
};

const std::string kMissing = " (QRN000) ERROR MESSAGE TEXT MISSING:  ";
const std::string kTooLong(81, 'V');

}  // namespace

TEST_F(AdapterMessages, TextsComeFromTheMessageFileWithTheirValues) {
  struct Case {
    int32_t interface, number;
    const char* v1;
    const char* v2;
    std::string shown;
  } cases[] = {
      {3, 165, "", "", " (QRN1165) NOT ENOUGH MEMORY FOR AN ADAPTER CONTROL BLOCK"},
      {3, 176, "", "", " (QRN1176) MAILBOX TABLE FULL: ADAPTER CONTROL BLOCK NOT REGISTERED"},
      {1, 1, "NOSUCH", "", " (QRN1351) UNKNOWN SQL INTERFACE : NOSUCH"},
      {1, 1, "", "", " (QRN1351) UNKNOWN SQL INTERFACE"},
      // The second value's "/" and text have no place in this text.
      {1, 1, "A", "B", " (QRN1351) UNKNOWN SQL INTERFACE : A"},
      // Interface 0 numbers are absolute.
      {0, 1351, "X", "", " (QRN1351) UNKNOWN SQL INTERFACE : X"},
      // A value longer than a slot holds is not shown; the rest is.
      {1, 1, kTooLong.c_str(), "", " (QRN1351) UNKNOWN SQL INTERFACE : "},
      // Numbers without a text: the range is not consulted for interfaces
      // other than 0; an interface without a row counts from 99999.
      // Interface 3's number 400 lies outside its set and still resolves
      // to 1400, a message of the SQL interfaces.
      {3, 400, "", "", " (QRN1400) SQL ERROR CODE"},
      {0, 2300, "", "", kMissing + "2300"},
      {2, 1, "", "", " (QRN2501) NAME IS NO SQL IDENTIFIER: STATEMENT NOT EXECUTED"},
      {2, 199, "", "", kMissing + "2699"},
      {16, 5, "", "", kMissing + "10114"},
      {99, 1, "", "", kMissing + "99999"},
      {0, 0, "", "", kMissing + "0"},
      {0, -3, "", "", kMissing + "-3"},
      {0, 66887, "", "", kMissing + "66887"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ntcerrx(c.interface, c.number, c.v1, c.v2), c.shown) << c.interface << "/" << c.number;
}

TEST_F(AdapterMessages, SlotsFillTheTextsPercentReferencesAndAreClearedAfterEachMessage) {
  // An unset %2 loses its two characters; the blanks around it stay.
  ASSERT_EQ(sub("100", 1), 0);
  EXPECT_EQ(fmt(10092), " (QRN10092) CORE USED: 100 BYTES, LEFT:  BYTES");
  EXPECT_EQ(fmt(10092), " (QRN10092) CORE USED:  BYTES, LEFT:  BYTES") << "the slots were cleared";
  // A text that asks for the current word ("1" in its header) and names
  // no %1 gets slot 1 after its last word.
  sub("NOSUCH", 1);
  EXPECT_EQ(fmt(438), " (QRN438) UNKNOWN FILE SUFFIX: NOSUCH");
  EXPECT_EQ(fmt(438), " (QRN438) UNKNOWN FILE SUFFIX:");
  // A slot holds 1 to 80 characters, slots are 0 to 9.
  struct Bad {
    std::string text;
    int32_t slot, result;
  } subs[] = {{"", 1, 8}, {std::string(81, 'x'), 1, 8}, {"x", -1, 8}, {"x", 10, 8},
              {std::string(80, 'x'), 9, 0}, {"x", 0, 0}};
  for (const Bad& b : subs) EXPECT_EQ(sub(b.text, b.slot), b.result) << b.text.size() << "/" << b.slot;
  // A text cut to the buffer answers 1.
  int32_t result = -1;
  EXPECT_EQ(fmt(1165, 12, &result), " (QRN1165) N");
  EXPECT_EQ(result, 1);
  fmt(1165, kMessageBuffer, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(AdapterMessages, TheFormsGiveTheNumberAndValuesAloneOrTheFirstValueAlone) {
  EXPECT_EQ(form(0), 1) << "form 1 at creation";
  sub("AB", 2);
  const std::string zero(1, '\0');
  EXPECT_EQ(fmt(7), " (QRN  7)" + zero + zero + "AB" + std::string(8, '\0'));
  EXPECT_EQ(form(2), 0);
  sub("HELLO", 1);
  sub("NOT SHOWN", 2);
  EXPECT_EQ(fmt(1165), " HELLO");
  EXPECT_EQ(form(3), -1);
  EXPECT_EQ(form(-1), -1);
  EXPECT_EQ(form(1), 2) << "a refused form changed nothing";
  EXPECT_EQ(fmt(1165), " (QRN1165) NOT ENOUGH MEMORY FOR AN ADAPTER CONTROL BLOCK");
}

TEST_F(AdapterMessages, TheOutputRoutineIsACodeHandleAndLongTextsSplitAtTheWidth) {
  // At creation the routine is the engine's terminal writer.
  const int32_t first = 1351;
  const std::string at_first = output_of([&] { ADAPT(_EMGOUT)(&first); });
  EXPECT_NE(at_first.find("(QRN1351) UNKNOWN SQL INTERFACE"), std::string::npos) << at_first;
  written().clear();
  const uint32_t mine = code::of(&record_output);
  const int32_t width = 30;
  uint32_t old_routine = 0;
  int32_t old_width = 0;
  const int16_t both = 3;
  ADAPT(_EMGIOAD)(&mine, &width, &old_routine, &old_width, &both);
  EXPECT_NE(old_routine, 0u) << "the engine's terminal writer at creation";
  EXPECT_EQ(old_width, 80);
  const int32_t number = 1165;
  ADAPT(_EMGOUT)(&number);
  ASSERT_EQ(written().size(), 2u);
  EXPECT_EQ(written()[0].text, " (QRN1165) NOT ENOUGH MEMORY");
  EXPECT_EQ(written()[1].text, " FOR AN ADAPTER CONTROL BLOCK");
  EXPECT_EQ(written()[0].severity, 1);
  EXPECT_EQ(written()[1].severity, 1);
  // Each part is cut at a blank; _EMGPRT writes a ready text.
  written().clear();
  const int32_t short_number = 1351;
  ADAPT(_EMGOUT)(&short_number);
  const int32_t five = 5;
  ADAPT(_EMGPRT)("HELLO", &five);
  ASSERT_EQ(written().size(), 3u);
  EXPECT_EQ(written()[0].text, " (QRN1351) UNKNOWN SQL");
  EXPECT_EQ(written()[1].text, " INTERFACE");
  EXPECT_EQ(written()[2].text, "HELLO");
  EXPECT_EQ(written()[2].severity, 1);
  // Only the width: the routine stays, and a text within it goes whole.
  const int16_t width_only = 2;
  const int32_t wide = 200;
  uint32_t routine_now = 0;
  ADAPT(_EMGIOAD)(&old_routine, &wide, &routine_now, &old_width, &width_only);
  EXPECT_EQ(routine_now, mine);
  written().clear();
  ADAPT(_EMGOUT)(&short_number);
  ASSERT_EQ(written().size(), 1u);
  EXPECT_EQ(written()[0].text, " (QRN1351) UNKNOWN SQL INTERFACE");
  // No routine: the writers take ATERMOT.
  const uint32_t none = 0;
  const int16_t routine_only = 1;
  ADAPT(_EMGIOAD)(&none, &wide, &routine_now, &old_width, &routine_only);
  const std::string shown = output_of([&] { ADAPT(_EMGOUT)(&number); });
  EXPECT_NE(shown.find("(QRN1165) NOT ENOUGH MEMORY FOR AN ADAPTER CONTROL BLOCK"), std::string::npos) << shown;
  ADAPT(_EMGIOAD)(&none, &wide, &routine_now, &old_width, &routine_only);
  EXPECT_NE(routine_now, 0u);
  EXPECT_NE(routine_now, mine);
}

// _NTCERR writes severity 0 through TERMOT and the others through QNSTUB's
// ATERMOT, which the test sees in a copy of the installation with a
// QNSTUB that records what it is given.
TEST_F(AdapterMessages, SeveritiesReachAtermotAndSeverityZeroTheTerminal) {
  const char* log = std::getenv("QN_ATERMOT_LOG");
  if (log == nullptr) {
    namespace fs = std::filesystem;
    qn::test::TempDir made("quarn-recorder-", "/tmp");
    const std::string copy = made.path();
    ASSERT_TRUE(qn::test::copy_installation(QUARN_DIR, copy, {"libqnstub.so"}));
    fs::copy_file(QN_STUB_RECORDER, copy + "/libqnstub.so");
    EXPECT_EQ(qn::test::rerun_current_test(copy + "/child.out",
                                           {{"LD_LIBRARY_PATH", copy}, {"QN_ATERMOT_LOG", copy + "/atermot.log"}}),
              "");
    return;
  }
  std::string shown = output_of([&] {
    ADAPT(_NTCERR)(3, 2, 165, 0, nullptr, 0, nullptr);
    ADAPT(_NTCERR)(1, 1, 1, 6, "NOSUCH", 0, nullptr);
    ADAPT(_NTCERR)(3, 1, 56, 0, nullptr, 0, nullptr);
    ADAPT(_NTCERR)(0, 1, 57, 0, nullptr, 0, nullptr);
    ADAPT(_NTCERRE)(3, 1, 56, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                    0, nullptr, 0, nullptr);
    ADAPT(_NTCERR)(3, 0, 176, 0, nullptr, 0, nullptr);
  });
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> expected = {
      "2| (QRN1165) NOT ENOUGH MEMORY FOR AN ADAPTER CONTROL BLOCK",
      "1| (QRN1351) UNKNOWN SQL INTERFACE : NOSUCH",
      // Messages 56 and 57 always go with severity 2, except from _NTCERRE.
      "2|" + kMissing + "1056",
      "2| (QRN057) " + std::string(),
      "1|" + kMissing + "1056",
  };
  ASSERT_EQ(lines.size(), expected.size()) << shown;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 3) EXPECT_EQ(lines[i].substr(0, 2), "2|") << lines[i];
    else EXPECT_EQ(lines[i], expected[i]);
  }
  EXPECT_NE(shown.find("(QRN1176) MAILBOX TABLE FULL"), std::string::npos) << "severity 0 through TERMOT: " << shown;
}

// The message control block cannot be registered in a full mailbox table:
// the engine ends through QNSTUB's _HLIABN with code 721.
TEST_F(AdapterMessages, AFullMailboxTableEndsTheEngineWithItsAbendCode) {
  for (int n = 0; n < 100; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "FILL%04d", n);
    int32_t value = 1, full = 0;
    core<void(const uint8_t*, const int32_t*, int32_t*)>("_MBXWRT")(reinterpret_cast<const uint8_t*>(name), &value,
                                                                    &full);
    if (full) break;
  }
  bool ended = false;
  output_of([&] {
    try {
      ADAPT(_NTCERR)(3, 1, 165, 0, nullptr, 0, nullptr);
    } catch (const qn::EngineExit& e) {
      ended = e.fatal;
    }
  });
  EXPECT_TRUE(ended);
  bool logged = false;
  for (const std::string& line : qn::test::own_log_lines())
    if (line.find("_HLIABN: adapter abend 721") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
}
