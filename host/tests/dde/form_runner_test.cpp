// The form-runner client against the test form runner (zintek-peer),
// which keeps every record it is sent: the records' fixed-width layouts,
// the runner's answers, and runners that fail or never answer.
#include "qn/form_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/oscom.h"
#include "qn/console_window.h"
#include "qn/dde.h"
#include "qn/msgbox.h"
#include "qn/win.h"

using namespace qn;

namespace {

// A file that does not exist reads as an empty string, so start can poll an events file the runner
// has not made yet, and a record that never came simply compares as empty. Binary mode and the
// whole-buffer copy keep the NUL bytes that close the records.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A number field as the records write it.
std::string num(long v, size_t width) {
  // Left-justified and padded with blanks, sign included: num(-3, 8) is "-3" and six blanks. A
  // number longer than its width would lose its last digits here, so the values a test uses have
  // to fit.
  std::string t = std::to_string(v);
  t.resize(width, ' ');
  return t;
}

int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

// Holds one test's directory, its runner process and the console window that has to vanish while a
// conversation is open. A test that wants a runner calls start before its first KMASK; one that
// does not leaves peer at 0 and exercises the client with nobody to talk to.
struct Runner : ::testing::Test {
  test::Host host;
  std::string dir, log;
  pid_t peer = 0;
  win::hwnd console = 0;

  void SetUp() override {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id together keep runs side by side from sharing sockets or logs.
    dir = std::string(::testing::TempDir()) + "/formrun-" + t->name() + "-" + std::to_string(getpid());
    log = dir + "/log";
    mkdir(dir.c_str(), 0700);
    mkdir(log.c_str(), 0700);
    // Set before start forks, so that the runner inherits the same socket directory through its
    // environment.
    setenv("QUARN_DDE_DIR", (dir + "/sockets").c_str(), 1);
    ui::set_quiet(true);
    ASSERT_EQ(host.docomminit(1), 0);
    win::WndClass c;
    c.name = "test_frame";
    c.proc = &frame_proc;
    win::register_class(c);
    win::hwnd frame = win::create_window("test_frame", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, 0, 1);
    console = CREATESTDIOWINDOW("", win::WS_CHILD, 0, 0, 0, 0, frame, 1, 0);
    win::show(console, win::SW_SHOWMAXIMIZED);
  }

  void TearDown() override {
    // Signalling 0 would reach the test's own process group and -1 every process it may signal, so
    // only a real child id is used. The child is reaped before the directory holding its log is
    // removed.
    if (peer > 0) {
      kill(peer, SIGTERM);
      waitpid(peer, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Starts the test form runner and waits until it serves.
  void start(std::vector<std::string> args) {
    args.insert(args.begin(), {"--log", log, "--life", "30000"});
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    peer = fork();
    if (peer == 0) {
      std::vector<char*> argv{const_cast<char*>("zintek-peer")};
      // The pointers lead into the strings of args, which live until execv replaces the process.
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ZINTEK_PEER, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream flushing inherited
      // from the test process.
      _exit(98);
    }
    // Looks at most 1000 times, 5 ms apart, so about five seconds. The ASSERT after it returns
    // from start alone: the calling test goes on, with the failure recorded.
    for (int k = 0; k < 1000 && read_file(log + "/events.txt").find("ready") == std::string::npos; ++k) usleep(5000);
    ASSERT_NE(read_file(log + "/events.txt").find("ready"), std::string::npos);
  }

  // The runner's n-th record (1 = the first) and its item.
  std::string record(int n, const char* item) {
    // n = 2 with KMASK gives /002-KMASK.bin. A record of another kind at that place has another
    // file name and reads as empty, so the order and the item are checked together.
    char name[64];
    std::snprintf(name, sizeof name, "/%03d-%s.bin", n, item);
    return read_file(log + name);
  }
  std::string index() { return read_file(log + "/index.txt"); }

  // A field table of n fields: word w of field i holds 100 i + w, word 4
  // the data length, then the name, word 14 and the flags.
  std::vector<uint8_t> table(int n, const std::vector<uint16_t>& lengths) {
    // lengths needs at least n entries, as each field takes its own.
    std::vector<uint8_t> t(formrun::field::BYTES * n, 0);
    for (int i = 0; i < n; ++i) {
      uint8_t* f = t.data() + formrun::field::BYTES * i;
      // Each word's value tells its place, so a swapped or skipped word shows up in the record:
      // word 3 of the second field is 103. Word 4 is overwritten just below, so the length has to
      // be set after this loop.
      for (unsigned w = 0; w < 10; ++w) formrun::field::word(w).set(f, static_cast<uint16_t>(100 * i + w));
      formrun::field::DATA_LENGTH.set(f, lengths[i]);
      // Exactly eight bytes, padded with blanks and without a closing NUL.
      std::memcpy(f + formrun::field::NAME, i == 0 ? "CUSTNAME" : "CITY    ", 8);
      formrun::field::WORD14.set(f, 0xFFFF);  // written unsigned
      formrun::field::FLAGS.set(f, static_cast<uint8_t>(i == 0 ? 0x02 : 0x01));
    }
    return t;
  }
};

TEST_F(Runner, TheScreenDescriptionHasItsFixedWidthLayout) {
  start({});
  std::vector<uint8_t> fields = table(2, {12, 5});
  const char* mask = "NAME ____ CITY __";
  int16_t m = 17, n = 2, passed = -3;
  KMASK(mask, fields.data(), &m, &n, &passed);
  EXPECT_FALSE(win::is_visible(console)) << "hidden while the conversation is open";
  // The explicit length of 12 keeps the closing NUL, which a string built from the bare literal
  // would drop.
  EXPECT_EQ(record(1, "KEND"), std::string("QUARN START\0", 12));

  // The header is three numbers of 12 and three of 8, 60 bytes, so the mask starts at 60 and the
  // fields at 60 + 17 = 77. A field is ten words, an 8-byte name and three more numbers, 112
  // bytes. With the final NUL that makes 60 + 17 + 224 + 1 = 302.
  std::string want = num(2 * 112 + 17 + 61, 12) + num(17, 12) + num(2, 12) + num(-3, 8) + num(60, 8) +
                     num(77, 8) + mask;
  for (int i = 0; i < 2; ++i) {
    for (int w = 0; w < 10; ++w) want += num(w == 4 ? (i == 0 ? 12 : 5) : 100 * i + w, 8);
    want += i == 0 ? "CUSTNAME" : "CITY    ";
    want += num(65535, 8);
    want += num(i == 0 ? 0 : 1, 8);  // bit 0 of the flags
    want += num(i == 0 ? 1 : 0, 8);  // bit 1
  }
  want += std::string(1, '\0');
  std::string got = record(2, "KMASK");
  EXPECT_EQ(got.size(), 2u * 112 + 17 + 61);
  EXPECT_EQ(got, want);

  KEND();
  EXPECT_EQ(record(3, "KEND"), std::string("QUARN DONE\0", 11));
  EXPECT_TRUE(win::is_visible(console));
  EXPECT_TRUE(win::is_maximized(console));
}

TEST_F(Runner, AScreenWithoutFieldsEndsAtItsFieldOffset) {
  start({});
  int16_t m = 4, n = 0, passed = 0;
  KMASK("MASK", nullptr, &m, &n, &passed);
  std::string got = record(2, "KMASK");
  ASSERT_EQ(got.size(), 65u);
  // The field offset is the last header number, at 52. It is 60 + 4 = 64 even with no field behind
  // it, which is where the closing NUL lies.
  EXPECT_EQ(got.substr(52, 8), num(64, 8));
  EXPECT_EQ(got.substr(60, 4), "MASK");
  EXPECT_EQ(got[64], '\0');
  KEND();
}

TEST_F(Runner, FieldDataAndTextLinesHaveTheirLayouts) {
  start({});
  std::vector<uint8_t> fields = table(2, {12, 5});
  int16_t m = 1, n = 2, passed = 0;
  KMASK("X", fields.data(), &m, &n, &passed);
  int16_t f = 2;
  KFIELD(&f, "PARIS");
  // Field numbers count from 1 in the call and from 0 in the record, so field 2 goes out as 1.
  // Four numbers of 8 put the text at 32, and 32 + 5 + 1 gives 38.
  EXPECT_EQ(record(3, "KFIELD"), num(38, 8) + num(32, 8) + num(1, 8) + num(5, 8) + "PARIS" + std::string(1, '\0'));
  // Fields the table does not hold are not sent.
  for (int16_t bad : {0, 3, -1}) KFIELD(&bad, "XXXXX");
  int16_t t = 8;
  KTYPE("hi there", &t);
  EXPECT_EQ(record(4, "KTYPE"), num(40, 8) + num(8, 8) + num(24, 8) + "hi there" + std::string(1, '\0'));
  KEND();
  // The refused fields leave no gap in the numbering: KTYPE is record 4, right after the one
  // KFIELD. The 286 is 60 header bytes, 1 of mask, 224 of fields and the NUL.
  EXPECT_EQ(index(), "001 KEND 12\n002 KMASK 286\n003 KFIELD 38\n004 KTYPE 33\n005 KEND 11\n");
}

TEST_F(Runner, TheRunnerIsAskedOnceASecondUntilTheScreenIsDone) {
  // The numbers of the final answer come back as status 3, b 7 and a 9, although KRUNNER takes a
  // before b.
  start({"--answers", "wait,wait,return:3:7:9:HELLO WORLD"});
  int16_t m = 1, n = 0, passed = 0;
  KMASK("X", nullptr, &m, &n, &passed);
  int16_t status = 0, p = 8, second = 11, a = 0, b = 0, first = 22, mode = 1;
  char text[16];
  std::memset(text, '.', sizeof text);
  uint32_t t0 = win::tick_count();
  KRUNNER(&status, &p, text, &second, &a, &b, &first, &mode);
  uint32_t took = win::tick_count() - t0;
  EXPECT_EQ(status, 3);
  EXPECT_EQ(a, 9);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(std::string(text, 8), "HELLO ..") << "p - 2 bytes of the text";
  // Two "wait" answers mean two pauses of a second before the third request succeeds. The upper
  // bound leaves room for a slow machine.
  EXPECT_GE(took, 2000u);
  EXPECT_LT(took, 6000u);
  EXPECT_EQ(record(3, "KRUNNER"), num(33, 8) + num(22, 8) + num(11, 8) + num(3, 8) + std::string(1, '\0'));
  std::string events = read_file(log + "/events.txt");
  size_t asked = 0;
  for (size_t at = 0; (at = events.find("request KRUNNER_BACK", at)) != std::string::npos; ++at) ++asked;
  EXPECT_EQ(asked, 3u);
  KEND();
}

// Each failing answer gives status 1 and A = -1 and leaves the text.
TEST_F(Runner, EveryFailureEndsTheRunTheSameWay) {
  struct Case {
    const char* answer;
    int16_t p;
  } cases[] = {
      {"kill", 8},
      {"short", 8},
      {"return:3:7:9:AB", 20},  // a returned text shorter than p - 2
  };
  // One runner serves all four runs and hands out its answers in this order, so the cases must
  // stay in step with the list. The fourth answer belongs to the run after the loop.
  start({"--answers", "kill,short,return:3:7:9:AB,return:4:5:6:ABCDEF"});
  int16_t m = 1, n = 0, passed = 0;
  KMASK("X", nullptr, &m, &n, &passed);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answer);
    int16_t status = 0, p = k.p, second = 0, a = 0, b = 0, first = 0, mode = 0;
    char text[32];
    std::memset(text, '.', sizeof text);
    KRUNNER(&status, &p, text, &second, &a, &b, &first, &mode);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(text[0], '.');
  }
  // With p = 2 a complete answer gives its numbers and no text.
  int16_t status = 0, p = 2, second = 0, a = 0, b = 0, first = 0, mode = 0;
  char text[4] = {'.', '.', '.', '.'};
  KRUNNER(&status, &p, text, &second, &a, &b, &first, &mode);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(text[0], '.');
  KEND();
}

TEST_F(Runner, ARunnerThatNeverAnswersEndsTheWaitAtTheTimeOut) {
  start({"--answers", "silent"});
  int16_t m = 1, n = 0, passed = 0;
  KMASK("X", nullptr, &m, &n, &passed);
  int16_t status = 0, p = 4, second = 0, a = 0, b = 0, first = 0, mode = 0;
  char text[8] = {};
  uint32_t t0 = win::tick_count();
  KRUNNER(&status, &p, text, &second, &a, &b, &first, &mode);
  uint32_t took = win::tick_count() - t0;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(a, -1);
  // The wait is ten seconds of real time, so this test is slow by design.
  EXPECT_GE(took, 10000u);
  EXPECT_LT(took, 13000u);
}

TEST_F(Runner, ABreakEndsTheWaitForAScreenThatIsNeverDone) {
  start({"--answers", "wait"});
  int16_t m = 1, n = 0, passed = 0;
  KMASK("X", nullptr, &m, &n, &passed);
  // The timer can fire only if KRUNNER dispatches messages while it waits, as nothing else here
  // does. It removes itself first, so BREAK is set once, and the run must end well before the
  // ten-second time-out.
  win::set_timer(0, 0, 1500, [](win::hwnd, uint16_t, uint16_t id, uint32_t) {
    win::kill_timer(0, id);
    oscom::BREAK.put(1);
  });
  int16_t status = 0, p = 4, second = 0, a = 0, b = 0, first = 0, mode = 0;
  char text[8] = {};
  uint32_t t0 = win::tick_count();
  KRUNNER(&status, &p, text, &second, &a, &b, &first, &mode);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(a, -1);
  EXPECT_LT(win::tick_count() - t0, 4000u);
  KEND();
}

TEST_F(Runner, WithoutARunnerTheExchangeStaysClosed) {
  // Drops boxes from earlier work, so that the count of one below is KMASK's own.
  ui::clear_boxes();
  int16_t m = 1, n = 0, passed = 0;
  KMASK("X", nullptr, &m, &n, &passed);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Cannot establish conversation with ZINTEK");
  EXPECT_EQ(ui::boxes()[0].caption, "WQUARN DDE SERVER");
  // The mask keeps only the icon bits of the style, leaving buttons and other flags unchecked.
  EXPECT_EQ(ui::boxes()[0].style & 0xF0, unsigned(ui::MB_ICONSTOP));
  EXPECT_TRUE(win::is_visible(console));
  int16_t status = 0, p = 4, second = 0, a = 0, b = 0, first = 0, mode = 0;
  char text[8] = {};
  KRUNNER(&status, &p, text, &second, &a, &b, &first, &mode);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(a, -1);
  // Nothing is checked after these calls: without a conversation they just have to return.
  int16_t f = 1, t = 2;
  KFIELD(&f, "ab");
  KTYPE("ab", &t);
  KEND();
}

TEST_F(Runner, TheDescriptionIsPokedAgainWhileTheRunnerFails) {
  start({"--fail-kmask", "2"});
  int16_t m = 1, n = 0, passed = 0;
  KMASK("X", nullptr, &m, &n, &passed);
  // Two failures and a success make three equal records of 60 + 1 + 1 = 62 bytes. The opening KEND
  // is not repeated, so the retries run inside one conversation.
  EXPECT_EQ(index(), "001 KEND 12\n002 KMASK 62\n003 KMASK 62\n004 KMASK 62\n");
  int16_t t = 1;
  KTYPE("z", &t);  // the conversation is still open
  EXPECT_NE(index().find("KTYPE"), std::string::npos);
  KEND();
}

TEST_F(Runner, TheSixthAttemptEndsTheExchange) {
  start({"--fail-kmask", "9"});
  int16_t m = 1, n = 0, passed = 0;
  KMASK("X", nullptr, &m, &n, &passed);
  std::string want = "001 KEND 12\n";
  // Records 2 to 7 are the six attempts. The runner would fail nine, so it is the client that
  // gives up, and it still sends its closing KEND as record 8.
  for (int k = 2; k <= 7; ++k) want += "00" + std::to_string(k) + " KMASK 62\n";
  want += "008 KEND 11\n";
  EXPECT_EQ(index(), want);
  EXPECT_TRUE(win::is_visible(console));
}

}  // namespace
