// The hand-off to the forms agent against the test agent (plovarn-peer),
// the pipe verb with stand-ins for the scanner and the terminal, and the
// middleware probes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "scanner_fixture.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/dialcm.h"
#include "qn/blocks/dialog.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/console.h"
#include "qn/msgbox.h"
#include "qn/win.h"

using namespace qn;

namespace {

// Runs the engine's exported routines against a real partner process, a scripted command line and
// a set of module probes, and judges them by what they leave behind. For the hand-off, start()
// forks the agent, call() sends one operation, and the test then reads the agent's log directory
// and the message boxes. The log files are read whole through read_file, which gives an empty
// string for a missing file as well as for an empty one. The pipe tests compare the 80-byte
// command line before and after the verb, and the middleware tests depend on the settings being
// written before the first probe.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Agent : ::testing::Test {
  std::string dir, log;
  pid_t peer = 0;

  void SetUp() override {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::string(::testing::TempDir()) + "/handoff-" + t->name() + "-" + std::to_string(getpid());
    log = dir + "/log";
    mkdir(dir.c_str(), 0700);
    mkdir(log.c_str(), 0700);
    // Set before the fork in start(), so the agent inherits the same socket directory and the two
    // sides can meet there. The directory name holds the test name and process id, which keeps
    // parallel runs apart.
    setenv("QUARN_DDE_DIR", (dir + "/sockets").c_str(), 1);
    setenv("QUARN_WINDIR", dir.c_str(), 1);
    ui::set_quiet(true);
    blocks = std::make_unique<test::Blocks>();
    ui::clear_boxes();
  }
  void TearDown() override {
    // The agent has to be gone before its log directory is removed.
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void start(std::vector<std::string> args) {
    stop();
    std::string events = log + "/events.txt";
    // An events file left by an earlier agent already says ready and would end the wait below too
    // soon.
    unlink(events.c_str());
    args.insert(args.begin(), {"--log", log, "--life", "20000"});
    // Flushed before the fork so that the child does not start with a copy of pending output.
    std::fflush(nullptr);
    peer = fork();
    if (peer == 0) {
      std::vector<char*> argv{const_cast<char*>("plovarn-peer")};
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(PLOVARN_PEER, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio flushing inherited
      // from the test process; the parent then never sees ready and fails after 1000 tries of 5
      // ms, about 5 seconds.
      _exit(98);
    }
    for (int k = 0; k < 1000 && read_file(events).find("ready") == std::string::npos; ++k) usleep(5000);
    ASSERT_NE(read_file(events).find("ready"), std::string::npos);
  }
  void stop() {
    // The guard matters because kill with 0 or -1 would signal a whole group of processes. Setting
    // peer back to 0 lets start() and TearDown both call stop() without harm, and waitpid reaps
    // the child.
    if (peer > 0) {
      kill(peer, SIGTERM);
      waitpid(peer, nullptr, 0);
    }
    peer = 0;
  }

  int32_t call(int16_t op, const char* line = nullptr) {
    return test::core_fn<int32_t(const int16_t*, const char*)>("CALL_MESTRALO")(&op, line);
  }
  std::string events() { return read_file(log + "/events.txt"); }
  // The agent writes down what it did once its own transaction is over,
  // which may be a little after the engine has gone on.
  bool event_comes(const std::string& what) {
    // Gives the agent 400 tries of 5 ms, about 2 seconds, to write its line.
    for (int k = 0; k < 400; ++k) {
      if (events().find(what) != std::string::npos) return true;
      usleep(5000);
    }
    return false;
  }
  std::vector<std::string> box_texts() {
    std::vector<std::string> v;
    for (auto& b : ui::boxes()) v.push_back(b.text);
    return v;
  }

  std::unique_ptr<test::Blocks> blocks;
};

TEST_F(Agent, WithTheModeOffNothingIsSent) {
  // An agent is running here, so a missing index file means that the mode held the request back
  // and not that nobody was there to take it.
  start({});
  penvir::MESTRALO_MODE.put(0);
  EXPECT_EQ(call(2), 0);
  EXPECT_EQ(read_file(log + "/index.txt"), "");
  EXPECT_TRUE(ui::boxes().empty());
  EXPECT_EQ(test::core_fn<int16_t(int16_t)>("SET_MESTRALO_MODE")(3), 3);
  EXPECT_EQ(test::core_fn<int32_t()>("GET_MESTRALO_MODE")(), 3);
}

// Each operation's request, as the agent receives it: no trailing blanks
// and no terminator.
TEST_F(Agent, EachOperationSendsItsRequest) {
  std::string line = "XX -MESTRALO FORM ORDERS    tail not counted";
  struct Case {
    int16_t op;
    std::string request;
  } cases[] = {
      {2, "-RUN"},
      {3, "END OF QEX"},
      {4, "IMPLIED RUN"},
      {1, "-MESTRALO FORM ORDERS"},
      {0, "MESTRALO  FORM=ABC ORDER"},
      {7, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.op);
    // A new agent for each case starts its numbering afresh, so the request is always found in
    // file 001.
    start({});
    penvir::MESTRALO_MODE.put(1);
    // Operation 1 takes its request from this line. The text up to ORDERS is 24 characters and
    // four blanks make 28, so the tail lies just outside; the leading XX and the trailing blanks
    // are not sent either.
    dialog::MESTRALO_LINE_LENGTH.put(28);
    // The command line after the scanner has read the verb's word.
    std::string cmd = "MESTRALO FORM=ABC ORDER";
    // The command line is a fixed field, so it is blanked first to leave no text behind the 23
    // characters copied in.
    std::memset(currnt::COMMAND_LINE.ptr(), ' ', currnt::COMMAND_LINE.len);
    std::memcpy(currnt::COMMAND_LINE.ptr(), cmd.data(), cmd.size());
    // Nine characters are used up, MESTRALO and one blank, which leaves 23 - 9 = 14: FORM=ABC
    // ORDER. The expected request has two blanks after the verb where the typed line has one.
    currnt::SCAN_POSITION_32.put(9);
    currnt::CHARS_LEFT_32.put(static_cast<int32_t>(cmd.size() - 9));
    ui::clear_boxes();
    call(k.op, line.c_str());
    // For operation 7 the expected text is empty, which a missing file would also satisfy; the
    // reply event checked next shows that a transaction did take place.
    EXPECT_EQ(read_file(log + "/001-DDEInput.bin"), k.request);
    EXPECT_TRUE(event_comes("reply taken")) << events();
    if (k.op == 7) {
      EXPECT_EQ(box_texts(), std::vector<std::string>{"Call To Mestralo With Unknown OpCode"});
    } else {
      EXPECT_TRUE(ui::boxes().empty());
    }
    // Removed so that the next case cannot pass on this case's request.
    unlink((log + "/001-DDEInput.bin").c_str());
    unlink((log + "/index.txt").c_str());
  }
}

// The writer gets only text and a length, with no context pointer, so what it gathers has to live
// at namespace scope.
std::string written;
void gather(const char* text, size_t n) { written.append(text, n); }

TEST_F(Agent, ModeFourPrintsEachRequest) {
  start({});
  penvir::MESTRALO_MODE.put(4);
  console::set_writer(&gather);
  call(2);
  // Taken out again at once, so that later console output does not end up in written.
  console::set_writer(nullptr);
  EXPECT_NE(written.find("Sending To Mestrallo This String->(-RUN)\n"), std::string::npos) << written;
  EXPECT_EQ(read_file(log + "/001-DDEInput.bin"), "-RUN");
}

TEST_F(Agent, AnAgentThatLeavesWithoutAReplyEndsTheWait) {
  start({"--mode", "drop"});
  penvir::MESTRALO_MODE.put(1);
  // The difference of two unsigned tick counts stays right even if the counter wraps between them.
  uint32_t t0 = win::tick_count();
  call(2);
  EXPECT_LT(win::tick_count() - t0, 5000u);
  EXPECT_EQ(box_texts(), std::vector<std::string>{"PLOVARN Has Not Responded"});
}

TEST_F(Agent, AnAgentThatNeverAnswersEndsTheWaitAtABreak) {
  start({"--mode", "silent"});
  penvir::MESTRALO_MODE.put(1);
  // Raises BREAK about 300 ms into the wait, which the silent agent would not end. The callback
  // kills its own timer first, so the break is set once.
  win::set_timer(0, 0, 300, [](win::hwnd, uint16_t, uint16_t id, uint32_t) {
    win::kill_timer(0, id);
    oscom::BREAK.put(1);
  });
  uint32_t t0 = win::tick_count();
  call(3);
  uint32_t took = win::tick_count() - t0;
  EXPECT_GE(took, 300u);
  EXPECT_LT(took, 3000u);
  EXPECT_EQ(box_texts(), std::vector<std::string>{"PLOVARN Has Not Responded"});
  EXPECT_EQ(read_file(log + "/001-DDEInput.bin"), "END OF QEX");
}

TEST_F(Agent, AnAgentThatNeverAnswersEndsTheWaitAtTheTimeOut) {
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the engine can read it. The value counts seconds: 1 is expected to end the wait after at least
  // 1000 ms.
  std::ofstream(dir + "/WQUARN.INI") << "[MESTRALO]\r\nReplyTimeout=1\r\n";
  start({"--mode", "silent"});
  penvir::MESTRALO_MODE.put(1);
  uint32_t t0 = win::tick_count();
  call(3);
  uint32_t took = win::tick_count() - t0;
  EXPECT_GE(took, 1000u);
  EXPECT_LT(took, 4000u);
  EXPECT_EQ(box_texts(), std::vector<std::string>{"PLOVARN Has Not Responded"});
}

TEST_F(Agent, FailuresAreShownAndTheCommandGoesOn) {
  penvir::MESTRALO_MODE.put(1);
  // No agent: nothing is sent and nothing shown.
  call(2);
  EXPECT_TRUE(ui::boxes().empty());
  // An agent that does not process the request.
  start({"--mode", "refuse"});
  call(2);
  EXPECT_EQ(box_texts(),
            std::vector<std::string>{"PLOVARN Can Not Process Any DDE Requests.  MESTRALLO Request Aborted"});
}

TEST_F(Agent, AReplyOnAnotherTopicIsRefused) {
  start({"--reply-topic", "QRNFORM2"});
  penvir::MESTRALO_MODE.put(1);
  // A refused reply does not count as an answer, so the engine goes on waiting; the break at 800
  // ms ends the test without sitting out the time-out.
  win::set_timer(0, 0, 800, [](win::hwnd, uint16_t, uint16_t id, uint32_t) {
    win::kill_timer(0, id);
    oscom::BREAK.put(1);
  });
  call(2);
  EXPECT_TRUE(event_comes("reply refused")) << events();
  EXPECT_EQ(box_texts(), std::vector<std::string>{"PLOVARN Has Not Responded"});
}

// --- the pipe verb ---

// The pipe verb's line as the user types it; what the command line holds
// afterwards (empty: as the scanner left it), what the terminal shows (the
// line's carriage-control blank is not shown) and the message number.
struct PipeCase {
  const char* typed;
  std::string line;
  const char* terminal;
  int32_t message;
};

// GoogleTest uses this to print the parameter; without it a failing case would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const PipeCase& c) { return os << c.typed; }

struct Pipe : test::Scanner, ::testing::WithParamInterface<PipeCase> {};

// Takes at most 80 characters, since the unsigned subtraction would wrap for a longer text. The 22
// characters of the ORDERS line get 58 blanks.
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST_P(Pipe, TheWordsBecomeAFiledefLine) {
  const PipeCase& k = GetParam();
  currnt::MESSAGE_NUMBER.put(0);
  type({k.typed});
  // The verb's word must be read first, because PCPIPE goes on from where the scanner stands. The
  // copy in before is taken after that, so it holds the line as the scanner left it.
  ASSERT_EQ(pcnext().text, "PIPE");
  std::string before(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()), 80);
  engine([] { test::core_fn<void()>("PCPIPE")(); });
  std::string after(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()), 80);
  if (k.line.empty()) {
    EXPECT_EQ(after, before);
    EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), k.message);
  } else {
    // The line FILEDEF was given (its own outcome is its affair).
    EXPECT_EQ(after, k.line);
  }
  if (*k.terminal) {
    std::string shown = output();
    EXPECT_NE(shown.find(k.terminal), std::string::npos) << "[" << shown << "]";
  }
}

// OPENER and CLOSED are accepted but OPE is not, so extra letters pass and missing ones do not. A
// missing name is told on the terminal with the message number left at 0, while an unknown word
// sets message 2. The accepted lines are laid out in fields of eight: SYSIN, then PIPE or CLEAR,
// then the name from column 17.
INSTANTIATE_TEST_SUITE_P(
    Words, Pipe,
    ::testing::Values(PipeCase{"PIPE", "", "\nMISSING NAME FOR PIPE\n", 0},
                      PipeCase{"PIPE OPEN", "", "\nMISSING NAME FOR PIPE\n", 0},
                      PipeCase{"PIPE OPENER ORDERS", padded("SYSIN   PIPE    ORDERS"), "", 0},
                      PipeCase{"PIPE CLOSED", padded("SYSIN   CLEAR"), "", 0},
                      PipeCase{"PIPE STOP", "", "", 2},
                      PipeCase{"PIPE OPE", "", "", 2}));

struct PipeName : test::Scanner {};

TEST_F(PipeName, ALongerNameThanTheLineHoldsIsRefused) {
  currnt::MESSAGE_NUMBER.put(0);
  // The name starts after two fields of eight, so 80 - 16 = 64 characters fit and 65 is the first
  // length that does not.
  type({"PIPE OPEN " + std::string(65, 'P')});
  ASSERT_EQ(pcnext().text, "PIPE");
  std::string before(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()), 80);
  engine([] { test::core_fn<void()>("PCPIPE")(); });
  EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()), 80), before);
}

// --- the middleware probes ---

struct Middleware : ::testing::Test {
  std::string dir;
  std::unique_ptr<test::Blocks> blocks;
  void SetUp() override {
    dir = std::string(::testing::TempDir()) + "/zra-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    setenv("QUARN_WINDIR", dir.c_str(), 1);
    ui::set_quiet(true);
    blocks = std::make_unique<test::Blocks>();
  }
  void TearDown() override {
    std::error_code ignored;
    // The directory is named by process id alone and so is the same for each test of this fixture;
    // removing it keeps one test's settings from reaching the next.
    std::filesystem::remove_all(dir, ignored);
  }
  void settings(const std::string& text) { std::ofstream(dir + "/WQUARN.INI") << text; }
};

TEST_F(Middleware, WithoutTheClientLibrariesItCannotBeUsed) {
  EXPECT_EQ(test::core_fn<int32_t()>("CAN_WE_DO_ZRA")(), 0);
  EXPECT_EQ(test::core_fn<int32_t()>("ANY_ZRA_SESSIONS")(), 0);
  int32_t on = 1;
  // ENABLE_ZRA returns the value it was given, and that value then decides the answer even though
  // no client library was found.
  EXPECT_EQ(test::core_fn<int32_t(const int32_t*)>("ENABLE_ZRA")(&on), 1);
  EXPECT_EQ(test::core_fn<int32_t()>("CAN_WE_DO_ZRA")(), 1);
}

TEST_F(Middleware, TheLibrariesAreProbedOnce) {
  // Two modules of the installation stand in for the client libraries.
  settings("[ZRA]\r\nClient1=QNDESIGN\r\nClient2=QNRECBRW\r\n");
  EXPECT_EQ(test::core_fn<int32_t()>("CAN_WE_DO_ZRA")(), 1);
  int32_t off = 0;
  EXPECT_EQ(test::core_fn<int32_t(const int32_t*)>("ENABLE_ZRA")(&off), 0);
  EXPECT_EQ(test::core_fn<int32_t()>("CAN_WE_DO_ZRA")(), 0) << "no new probe after ENABLE_ZRA";
}

TEST_F(Middleware, AnEnableWithZeroNeedsNoProbe) {
  settings("[ZRA]\r\nClient1=QNDESIGN\r\nClient2=QNRECBRW\r\n");
  int32_t off = 0;
  test::core_fn<int32_t(const int32_t*)>("ENABLE_ZRA")(&off);
  // The settings name two modules that a probe would find, so 0 can only come from the earlier
  // ENABLE_ZRA.
  EXPECT_EQ(test::core_fn<int32_t()>("CAN_WE_DO_ZRA")(), 0);
}

TEST_F(Middleware, SutypeAndTheOtherProbes) {
  auto sutype = test::core_fn<int32_t(const char*)>("SUTYPE");
  EXPECT_EQ(sutype("        "), 0);
  // c_str() of eight zero bytes hands over a full eight-byte field, so blank and zero-filled names
  // are both covered.
  EXPECT_EQ(sutype(std::string(8, '\0').c_str()), 0);
  EXPECT_EQ(sutype("ORACLE  "), 2) << "the check answers no";
  dialcm::GUIDED_TOOLS.put(-5);
  EXPECT_EQ(test::core_fn<int32_t()>("CAN_WE_DO_TMURL")(), -5);
  // Starts at a value other than 0, so that the zero checked below must have been written by the
  // call.
  uint32_t entry = 77;
  test::core_fn<void(const char*, uint32_t*, int16_t)>("_NETLOAD")("SYNINI", &entry, 1);
  EXPECT_EQ(entry, 0u);
  EXPECT_EQ(test::core_fn<int32_t(void*, void*)>("SETNAME")(const_cast<char*>("HOST"), nullptr), 0);
  EXPECT_EQ(test::core_fn<int32_t()>("_OPENPIPE")(), 0);
}

}  // namespace
