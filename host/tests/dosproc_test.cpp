// QNHOST's OS/2-style process, time and device services and its fixed
// answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "dos_fixture.h"
#include "qn/dossys.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/win.h"

using namespace qn;

// decltype takes the signature from the header's declaration, and the quoted name is what fn looks
// up, so a changed declaration shows up at compile time and a lost export when the test runs.
#define HOST(name) fn<decltype(name)>(#name)

namespace {

// The two buffers are what DOSEXECPGM writes back: the name of a program that failed, and the
// result codes that the os2::RC_ accessors read. The results start as 0xEE, so a call that leaves
// them alone cannot pass for one that stored zeros.
struct Programs : test::DosDrive {
  char failure[32] = {};
  uint8_t results[4] = {0xEE, 0xEE, 0xEE, 0xEE};

  // Runs a program with its argument strings (NUL-separated, as the
  // engine passes them) and returns the service's result.
  uint16_t run(const std::string& args, int16_t failure_size = sizeof(failure)) {
    // The first NUL ends the last string and the second, an empty string, ends the list.
    // "D:\PLAIN" thus becomes the name, NUL, NUL: a program without arguments.
    std::string list = args;
    list.push_back('\0');
    list.push_back('\0');
    return HOST(DOSEXECPGM)(failure, failure_size, 0, list.data(), nullptr, results, "");
  }

  // gtest redirects the process's standard output, which a started program inherits. The text is
  // complete only if the program has ended before the capture is read, so callers use
  // wait_for_programs() first.
  std::string run_and_capture(const std::string& args, uint16_t* rc) {
    testing::internal::CaptureStdout();
    *rc = run(args);
    return testing::internal::GetCapturedStdout();
  }

  // Sets the flag that makes DOSEXECPGM return after the program has ended.
  // TheWaitFlagDecidesWhetherTheCallWaits shows both settings.
  void wait_for_programs() { HOST(_SETCALLEDFROMCALLDOS)(); }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST_F(Programs, StartFromAnArgumentVectorNeverThroughAShell) {
  wait_for_programs();
  // The lengths are spelled out because a plain literal would stop at the embedded NUL: 11
  // characters of "C:/bin/echo", the NUL and 13 of "hello   world" make 25. The argument string is
  // split at blanks unless they are quoted, and echo joins the pieces with one blank, so three
  // blanks come out as one.
  struct Case {
    std::string args;
    std::string output;
  } cases[] = {
      {std::string("C:/bin/echo\0hello   world", 25), "hello world\n"},
      {std::string("C:\\BIN\\ECHO\0\"a  b\" c", 20), "a  b c\n"},
      {std::string("C:/bin/echo\0$HOME;ls `id` > x", 29), "$HOME;ls `id` > x\n"},
      {std::string("echo\0found along PATH", 21), "found along PATH\n"},
      {std::string("ECHO.EXE\0a DOS name", 19), "a DOS name\n"},
  };
  for (const Case& c : cases) {
    uint16_t rc = 0xEEEE;
    EXPECT_EQ(run_and_capture(c.args, &rc), c.output) << c.args;
    EXPECT_EQ(rc, 0) << c.args;
    EXPECT_EQ(os2::RC_TERMINATION.get(results), 0);
    EXPECT_EQ(os2::RC_RESULT.get(results), 0);
  }
  // The "> x" of the third case is text for echo; a shell would have taken it as a redirection and
  // made the file.
  EXPECT_FALSE(exists("x"));
}

TEST_F(Programs, RunInTheCurrentDosDirectoryAndFoundThroughDosNames) {
  wait_for_programs();
  mkdir("Work");
  mkdir("BIN");
  // A script whose interpreter is echo prints its own path followed by its arguments. The output
  // therefore tells which native file was started, provided that the file has its execute bits.
  write("BIN/hello", "#!/bin/echo\n");
  ::chmod(native("BIN/hello").c_str(), 0755);
  // WORK has to find the directory made as Work. The path that pwd prints below has the spelling
  // on disk, not the one asked for.
  ASSERT_EQ(HOST(DOSCHDIR)("D:\\WORK", 0), 0);
  uint16_t rc = 0;
  EXPECT_EQ(run_and_capture("C:/bin/pwd", &rc), root + "/Work\n");
  EXPECT_EQ(rc, 0);
  // Both the case and the .EXE ending of the DOS name differ from the native file BIN/hello.
  EXPECT_EQ(run_and_capture(std::string("D:\\BIN\\HELLO.EXE\0there", 22), &rc),
            root + "/BIN/hello there\n");
  EXPECT_EQ(rc, 0);
}

TEST_F(Programs, FailuresNameTheProgram) {
  // This file exists but cannot be run, so the failure is a different one from a name that is not
  // found.
  write("plain", "not a program");
  struct Case {
    std::string args;
    // The size includes the closing NUL: with 5 bytes, four characters of "nosuchprogram" fit and
    // the caller gets "nosu".
    int16_t size;
    const char* name;
  } cases[] = {
      {std::string("nosuchprogram\0x", 15), 32, "nosuchprogram"},
      {std::string("nosuchprogram\0x", 15), 5, "nosu"},
      {"D:\\PLAIN", 32, "D:\\PLAIN"},
      {"D:\\NODIR\\PROG", 32, "D:\\NODIR\\PROG"},
  };
  for (const Case& c : cases) {
    // With no zero byte left in the buffer, the comparison below succeeds only if the service
    // writes the terminator itself.
    std::memset(failure, 'x', sizeof failure);
    EXPECT_EQ(run(c.args, c.size), 1) << c.args;
    EXPECT_STREQ(failure, c.name);
    // A program that could not start gives return value 1, termination code 4 and result code 0.
    EXPECT_EQ(os2::RC_TERMINATION.get(results), 4);
    EXPECT_EQ(os2::RC_RESULT.get(results), 0);
  }
}

TEST_F(Programs, TheWaitFlagDecidesWhetherTheCallWaits) {
  auto t = std::chrono::steady_clock::now();
  // The "0.4" is appended separately because "\00.4" in one literal would take the first digit of
  // the number into the octal escape. No flag has been set yet, so this is the default behaviour.
  EXPECT_EQ(run(std::string("C:/bin/sleep\0", 13) + "0.4"), 0);
  EXPECT_LT(seconds_since(t), 0.3);  // started, not waited for

  HOST(_SETCALLEDFROMCALLDOS)();
  t = std::chrono::steady_clock::now();
  // The same 0.4 second sleep now has to pass in full before the call returns.
  EXPECT_EQ(run(std::string("C:/bin/sleep\0", 13) + "0.4"), 0);
  EXPECT_GE(seconds_since(t), 0.4);
  EXPECT_EQ(run(std::string("C:/usr/bin/touch\0", 17) + native("made")), 0);
  EXPECT_TRUE(exists("made"));  // the program has ended when the call returns

  // Clearing the flag has to bring back the behaviour of the first call.
  HOST(_UNSETCALLEDFROMCALLDOS)();
  t = std::chrono::steady_clock::now();
  EXPECT_EQ(run(std::string("C:/bin/sleep\0", 13) + "0.4"), 0);
  EXPECT_LT(seconds_since(t), 0.3);
}

namespace {

int dispatched = 0;
// Counts the posted WM_USER alone; other messages that reach the window are answered with 0 and
// not counted, so the exact count of 1 below holds.
int32_t count_messages(win::hwnd, uint16_t message, uint16_t, uint32_t) {
  if (message == win::WM_USER) ++dispatched;
  return 0;
}

struct Time : test::DosDrive {};

}  // namespace

TEST_F(Time, SleepKeepsTheMessagesMoving) {
  win::hwnd w = win::create("test", &count_messages);
  ASSERT_NE(w, 0);
  // The test does not dispatch anything itself, so this message can arrive only if DOSSLEEP pumps
  // while it waits.
  win::post(w, win::WM_USER, 0, 0);
  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(HOST(DOSSLEEP)(120), 0);
  EXPECT_GE(seconds_since(t), 0.12);
  // The upper limit is loose on purpose of the clock: 120 ms must pass, and a busy machine may add
  // to it.
  EXPECT_LT(seconds_since(t), 1.0);
  EXPECT_EQ(dispatched, 1);

  EXPECT_EQ(HOST(TIMERFUNC)(0, 0, 0, 1000), 0);  // starts a timer
  EXPECT_EQ(HOST(TIMERFUNC)(0, win::WM_TIMER, 1, 0), 1);  // a running one ends
}

TEST_F(Time, DateTimeAndInformationBlocks) {
  uint8_t rec[os2::DATETIME_BYTES];
  // The fill makes a field that the service leaves unwritten differ from the zeros expected below.
  std::memset(rec, 0xEE, sizeof rec);
  time_t before = std::time(nullptr);
  EXPECT_EQ(HOST(DOSGETDATETIME)(rec), 0);
  struct tm now;
  gmtime_r(&before, &now);  // TZ is UTC here
  // struct tm counts years from 1900 and months from 0, while the record holds the calendar
  // values: tm_year 100 and tm_mon 0 stand for 2000 and 1.
  EXPECT_EQ(os2::DT_YEAR.get(rec), now.tm_year + 1900);
  EXPECT_EQ(os2::DT_MONTH.get(rec), now.tm_mon + 1);
  EXPECT_EQ(os2::DT_DAY.get(rec), now.tm_mday);
  EXPECT_EQ(os2::DT_WEEKDAY.get(rec), now.tm_wday);
  EXPECT_EQ(os2::DT_HUNDREDTHS.get(rec), 0);
  EXPECT_EQ(os2::DT_TIMEZONE.get(rec), 0);
  EXPECT_LT(os2::DT_HOURS.get(rec), 24);

  uint16_t g = 0, l = 0;
  EXPECT_EQ(HOST(DOSGETINFOSEG)(&g, &l), 0);
  ASSERT_NE(g, 0);
  ASSERT_NE(l, 0);
  EXPECT_NE(g, l);
  // The service returns selectors, not pointers. mkfp joins one with offset 0, and mem::at turns
  // that into an address for the given number of bytes.
  const uint8_t* gi = mem::at(mkfp(g, 0), os2::GLOBAL_INFO_BYTES);
  EXPECT_GE(os2::GINFO_TIME.get(gi), static_cast<uint32_t>(before));
  // The clock is read after "before" was taken, so the block may be later by the time the calls
  // took; five seconds are allowed.
  EXPECT_LE(os2::GINFO_TIME.get(gi), static_cast<uint32_t>(before) + 5);
  const uint8_t* li = mem::at(mkfp(l, 0), os2::LOCAL_INFO_BYTES);
  for (uint32_t i = 0; i < os2::LOCAL_INFO_BYTES; ++i) EXPECT_EQ(li[i], 0) << i;

  uint8_t ids[6];
  EXPECT_EQ(HOST(DOSGETPID)(ids), 0);
  // The ids are constants, whatever ids the system gave the test process.
  EXPECT_EQ(os2::PID_PROCESS.get(ids), 1);
  EXPECT_EQ(os2::PID_THREAD.get(ids), 2);
  EXPECT_EQ(os2::PID_PARENT.get(ids), 3);
}

TEST_F(Time, DeviceConfiguration) {
  struct Case {
    uint16_t item;
    // Items 0 to 2 store two bytes, items 3 to 6 store one and leave the second alone, and item 7
    // stores nothing although the call still returns 0.
    uint8_t b0, b1;  // the first two bytes after the call (0xEE: unchanged)
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0xEE}, {4, 0, 0xEE},
               {5, 0, 0xEE}, {6, 1, 0xEE}, {7, 0xEE, 0xEE}};
  for (const Case& c : cases) {
    uint8_t info[2] = {0xEE, 0xEE};
    EXPECT_EQ(HOST(DOSDEVCONFIG)(info, c.item, 0), 0);
    EXPECT_EQ(info[0], c.b0) << c.item;
    EXPECT_EQ(info[1], c.b1) << c.item;
  }
  // The counter runs on through the process, so the difference is compared, not the value.
  int beeps = ui::beep_count();
  EXPECT_EQ(HOST(DOSBEEP)(440, 100), 0);
  EXPECT_EQ(ui::beep_count(), beeps + 1);
}

TEST_F(Time, FixedAnswers) {
  using Zero = uint16_t();
  for (const char* name : {"_PMQUERY"}) EXPECT_EQ(fn<Zero>(name)(), 0) << name;
  EXPECT_EQ(HOST(DOSCREATETHREAD)(0, nullptr, nullptr), 0);
  EXPECT_EQ(HOST(DOSRESUMETHREAD)(1), 0);
  EXPECT_EQ(HOST(DOSSUSPENDTHREAD)(1), 0);
  EXPECT_EQ(HOST(DOSHOLDSIGNAL)(0), 0);
  EXPECT_EQ(HOST(DOSSETSIGHANDLER)(0, nullptr, nullptr, 0, 0), 0);
  // The services in each of these loops share a signature, which the braced list needs to deduce
  // one type.
  for (auto f : {HOST(DOSSEMCLEAR), HOST(DOSSEMSET)}) EXPECT_EQ(f(0x10000), 0);
  for (auto f : {HOST(DOSSEMREQUEST), HOST(DOSSEMWAIT), HOST(DOSSEMSETWAIT)}) EXPECT_EQ(f(0x10000, -1), 0);
  EXPECT_EQ(HOST(DOSMUXSEMWAIT)(nullptr, nullptr, -1), 0);
  EXPECT_EQ(HOST(DOSMAKEPIPE)(nullptr, nullptr, 512), 0);
  uint16_t pipe = 0;
  // The refusal also stores 0xFFFF as the handle, and that value is what the pipe calls below are
  // given.
  EXPECT_EQ(HOST(DOSMAKENMPIPE)("\\PIPE\\X", &pipe, 0, 0, 0, 0, 0), 84);
  EXPECT_EQ(pipe, 0xFFFF);
  EXPECT_EQ(HOST(DOSPEEKNMPIPE)(pipe, nullptr, 0, nullptr, nullptr, nullptr), 230);
  EXPECT_EQ(HOST(DOSWAITNMPIPE)("\\PIPE\\X", 0), 230);
  EXPECT_EQ(HOST(DOSTRANSACTNMPIPE)(pipe, nullptr, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(HOST(DOSCONNECTNMPIPE)(pipe), 0);
  EXPECT_EQ(HOST(DOSDISCONNECTNMPIPE)(pipe), 0);
}

TEST_F(Time, SharedSegmentsAreRefusedWithTheBox) {
  ui::clear_boxes();
  uint16_t sel = 0xEEEE;
  // The refusal returns 8 and sets the selector to 0, so the 0xEEEE put there beforehand must be
  // gone.
  EXPECT_EQ(HOST(DOSALLOCSHRSEG)(100, "\\SHAREMEM\\X", &sel), 8);
  EXPECT_EQ(sel, 0);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Shared segments are not but a dream!");
}
