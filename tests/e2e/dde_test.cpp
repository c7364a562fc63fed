// quarn driven over DDE from another program: quarn runs at its prompt on
// piped standard input, quarn-dde sends it commands through the bridge.
//
// Most commands used are words the engine does not know (PLUGH, XYZZY):
// the engine answers each with its message, which shows that exactly one
// command ran.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qn/dde.h"
#include "quarn_run.h"

using namespace qn::e2e;

namespace {

const std::string kQuarn = std::string(QUARN_DIR) + "/quarn";
const std::string kClient = std::string(QUARN_DIR) + "/quarn-dde";

uint64_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// quarn running with its standard input a pipe kept open by the test.
struct Session {
  std::string dir, dde, out_path, err_path;
  pid_t pid = 0;
  int input = -1;

  // A DDE directory of its own, or one shared with other sessions.
  // WQUARN.INI holds the settings given.
  explicit Session(const std::string& dde_dir = "", const std::string& settings = "") {
    dir = temp_dir();
    dde = dde_dir.empty() ? dir + "/dde" : dde_dir;
    if (!settings.empty()) {
      mkdir((dir + "/win").c_str(), 0700);
      write_file(dir + "/win/WQUARN.INI", settings);
    }
    out_path = dir + "/out.txt";
    err_path = dir + "/err.txt";
    int fds[2];
    if (pipe(fds) != 0) return;
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      if (chdir(dir.c_str()) != 0) _exit(97);
      setenv("QUARN_WINDIR", (dir + "/win").c_str(), 1);
      setenv("QUARN_DDE_DIR", dde.c_str(), 1);
      unsetenv("QRNLOAD");
      execl(kQuarn.c_str(), "quarn", static_cast<char*>(nullptr));
      _exit(98);
    }
    close(fds[0]);
    input = fds[1];
  }

  ~Session() {
    if (input >= 0) close(input);
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  std::string out() const { return read_file(out_path); }
  std::string err() const { return read_file(err_path); }

  void type(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(input, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }

  // Waits (at most ms) until the output holds what at least n times.
  bool shows(const std::string& what, size_t n = 1, int ms = 10000) const {
    uint64_t start = now_ms();
    for (;;) {
      if (count(out(), what) >= n) return true;
      if (now_ms() - start >= static_cast<uint64_t>(ms)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Waits until the session's own socket of the service is there, and
  // the service's plain name (the first session's).
  bool serving(int ms = 10000) const {
    uint64_t start = now_ms();
    while (now_ms() - start < static_cast<uint64_t>(ms)) {
      struct stat own{}, plain{};
      if (stat((dde + "/qrnserv@" + std::to_string(pid)).c_str(), &own) == 0 &&
          stat((dde + "/qrnserv").c_str(), &plain) == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The end: FIN, then the exit status (-1 when it had to be killed).
  int finish(int ms = 10000) {
    type("FIN");
    close(input);
    input = -1;
    uint64_t start = now_ms();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (now_ms() - start > static_cast<uint64_t>(ms)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = 0;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Runs quarn-dde against the session; its exit code, standard output and
// standard error.
struct Client {
  int rc = -1;
  std::string out, err;
};

Client client(const Session& s, const std::vector<std::string>& args, int ms = 20000) {
  Client c;
  static int calls = 0;
  std::string tag = std::to_string(getpid()) + "-" + std::to_string(++calls);
  std::string out = s.dir + "/client-out-" + tag, err = s.dir + "/client-err-" + tag;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    setenv("QUARN_DDE_DIR", s.dde.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("quarn-dde")};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kClient.c_str(), argv.data());
    _exit(98);
  }
  uint64_t start = now_ms();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (now_ms() - start > static_cast<uint64_t>(ms)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return c;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  c.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.out = read_file(out);
  c.err = read_file(err);
  return c;
}

const char* kUnknown = "(QRN10103) UNRECOGNIZED COMMAND: ";

TEST(DdeSession, AnExecuteOnKeyRunsExactlyOneCommandAndTheEngineIsBackAtItsPrompt) {
  Session s;
  ASSERT_TRUE(s.serving());
  s.type("XYZZY");
  ASSERT_TRUE(s.shows(std::string(kUnknown) + "XYZZY"));
  Client c = client(s, {"execute", "KEY", "DIR"});
  EXPECT_EQ(c.rc, 0) << c.err;
  EXPECT_TRUE(s.shows("Listing of")) << s.out();
  // Back at its prompt: the next typed line is read and run.
  s.type("FROBOZZ");
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "FROBOZZ")) << s.out();
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(count(s.out(), "Listing of"), 1u) << s.out();
  EXPECT_EQ(count(s.out(), "bytes free"), 1u) << s.out();
  struct stat st{};
  EXPECT_NE(stat((s.dde + "/qrnserv").c_str(), &st), 0) << "the services' sockets go with the engine";
}

TEST(DdeSession, AtItsFirstPromptTheEngineTakesACommand) {
  Session s;
  ASSERT_TRUE(s.serving());
  // The start-up's last step ends before the first prompt; until then the
  // engine is busy and an execute is refused.
  ASSERT_TRUE(s.shows("MENU ENDED"));
  Client c = client(s, {"execute", "KEY", "PLUGH"});
  EXPECT_EQ(c.rc, 0) << c.err;
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "PLUGH"));
  s.type("XYZZY");
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "XYZZY"));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(count(s.out(), std::string(kUnknown) + "PLUGH"), 1u);
}

TEST(DdeSession, ACommandRequestAnswersWhenTheCommandIsDone) {
  Session s;
  ASSERT_TRUE(s.serving());
  s.type("XYZZY");
  ASSERT_TRUE(s.shows(std::string(kUnknown) + "XYZZY"));
  Client c = client(s, {"request", "QUARN1", "Command PLUGH"});
  EXPECT_EQ(c.rc, 0) << c.err;
  EXPECT_EQ(c.out, "QUARN command complete.\n");
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "PLUGH"));
  Client topics = client(s, {"-s", "WQUARN", "request", "System", "Topics"});
  EXPECT_EQ(topics.out, "System\tQUARN1\tKEY\n");
  s.type("FROBOZZ");
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "FROBOZZ"));
  EXPECT_EQ(s.finish(), 0);
}

TEST(DdeSession, WhileTheEngineIsBusyOthersAreToldSo) {
  Session s;
  ASSERT_TRUE(s.serving());
  // A procedure long enough to keep the engine busy for a while, also on
  // a loaded machine where each client the test starts takes long.
  // It lists the directory first, so that the test sees it has begun.
  std::string lines = "DIR\r\n";
  for (int k = 0; k < 400000; ++k) lines += "NOP\r\n";
  write_file(s.dir + "/BIG.QEX", lines);
  s.type("XYZZY");
  ASSERT_TRUE(s.shows(std::string(kUnknown) + "XYZZY"));
  std::fflush(nullptr);
  pid_t first = fork();
  if (first == 0) {
    Client c = client(s, {"-t", "180000", "request", "QUARN1", "Command EX BIG"}, 180000);
    if (c.rc == 0 && c.out == "QUARN command complete.\n") _exit(0);
    std::fprintf(stderr, "first client: %d [%s] [%s]\n", c.rc, c.out.c_str(), c.err.c_str());
    _exit(1);
  }
  // Ask until the engine answers busy (or the long command is over).
  bool busy_seen = false, key_refused = false;
  int status = 0;
  uint64_t start = now_ms();
  while (waitpid(first, &status, WNOHANG) == 0 && now_ms() - start < 180000) {
    if (!s.shows("Listing of", 1, 0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    Client c = client(s, {"request", "QUARN1", "Command PLUGH"});
    if (c.out == "Quarn is busy with prior request.\n") {
      busy_seen = true;
      EXPECT_EQ(c.rc, 3) << "busy is a refusal";
      Client data = client(s, {"request", "QUARN1", "DATA EX PLUGH"});
      EXPECT_EQ(data.out, "Quarn is busy with prior request\r\n");
      EXPECT_EQ(data.rc, 3);
      Client k = client(s, {"execute", "KEY", "PLUGH"});
      key_refused = k.rc == 3;
      break;
    }
  }
  if (waitpid(first, &status, 0) < 0) status = -1;
  EXPECT_TRUE(busy_seen);
  EXPECT_TRUE(key_refused);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(count(s.out(), std::string(kUnknown) + "PLUGH"), 0u) << "a refused command never runs later";
}

TEST(DdeSession, DataExWithoutAHoldFileAnswersAnError) {
  Session s;
  ASSERT_TRUE(s.serving());
  s.type("XYZZY");
  ASSERT_TRUE(s.shows(std::string(kUnknown) + "XYZZY"));
  Client c = client(s, {"request", "QUARN1", "DATA PLUGH"});
  EXPECT_EQ(c.rc, 3) << "the request was not carried out\n" << c.err;
  EXPECT_EQ(c.out, "Data file read error\r\n");
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "PLUGH"));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_NE(s.err().find("Data file read error"), std::string::npos) << "the box is logged";
}

TEST(DdeSession, ACommandTooLongForTheEngineIsRefusedAndNeverRun) {
  Session s;
  ASSERT_TRUE(s.serving());
  s.type("XYZZY");
  ASSERT_TRUE(s.shows(std::string(kUnknown) + "XYZZY"));
  Client c = client(s, {"execute", "KEY", std::string(80, 'Q')});
  EXPECT_EQ(c.rc, 3);
  Client ok = client(s, {"execute", "KEY", "PLUGH"});
  EXPECT_EQ(ok.rc, 0);
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "PLUGH"));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(s.out().find("QQQQ"), std::string::npos);
}

TEST(DdeSession, ACommandRequestTheEngineCannotTakeAsOneLineIsRefusedAndNeverRun) {
  Session s;
  ASSERT_TRUE(s.serving());
  s.type("XYZZY");
  ASSERT_TRUE(s.shows(std::string(kUnknown) + "XYZZY"));
  // The engine reads a line of 80 characters: the blank after the item
  // word and 79 more fit, one more does not.
  const std::string fits = "Command " + std::string(79, 'F');
  const std::string cases[] = {
      "Command " + std::string(80, 'Q'),
      "Command PLUGH\r\nQQQQ",
      "DATA " + std::string(81, 'Q'),
      "DATA PLUGH\nQQQQ",
  };
  for (const std::string& item : cases) {
    Client c = client(s, {"request", "QUARN1", item});
    EXPECT_EQ(c.rc, 3) << item << "\n" << c.out << c.err;
  }
  Client ok = client(s, {"request", "QUARN1", fits});
  EXPECT_EQ(ok.rc, 0) << ok.err;
  EXPECT_EQ(ok.out, "QUARN command complete.\n");
  EXPECT_TRUE(s.shows(std::string(kUnknown) + std::string(42, 'F')));
  s.type("FROBOZZ");
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "FROBOZZ"));
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(s.out().find("QQQQ"), std::string::npos) << s.out();
  EXPECT_EQ(s.out().find("PLUGH"), std::string::npos) << s.out();
}

}  // namespace

TEST(DdeSession, AClientThatLeavesWhileItsCommandRunsLeavesTheEngineFreeWhenItEnds) {
  Session s;
  ASSERT_TRUE(s.serving());
  std::string lines = "DIR\r\n";
  for (int k = 0; k < 300000; ++k) lines += "NOP\r\n";
  write_file(s.dir + "/BIG.QEX", lines);
  write_file(s.dir + "/A.TXT", "after the long one\r\n");
  // On a heavily loaded machine the client's connect can time out before
  // the engine answers it; such a client leaves having sent nothing, so it
  // is started again (at most three times) until the command has begun.
  pid_t first = -1;
  bool begun = false;
  for (int attempt = 0; attempt < 3 && !begun; ++attempt) {
    std::fflush(nullptr);
    first = fork();
    if (first == 0) {
      setenv("QUARN_DDE_DIR", s.dde.c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(kClient.c_str(), "quarn-dde", "-t", "60000", "request", "QUARN1", "Command EX BIG",
            static_cast<char*>(nullptr));
      _exit(98);
    }
    // A sanitized build reads the big procedure slowly.
    uint64_t start = now_ms();
    while (now_ms() - start < 120000) {
      if (s.shows("Listing of", 1, 200)) {
        begun = true;
        break;
      }
      if (waitpid(first, nullptr, WNOHANG) == first) {
        first = -1;
        break;
      }
    }
  }
  ASSERT_TRUE(begun) << s.out();
  ASSERT_GT(first, 0) << "the client left before its command began";
  // The client goes away in the middle of its command.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  // Once the procedure has run to its end the engine takes the next
  // request; until then it is busy.  The bound is generous: a sanitized
  // build on a loaded machine takes most of a minute over the procedure.
  std::string answer;
  uint64_t start = now_ms();
  while (now_ms() - start < 240000) {
    answer = client(s, {"request", "QUARN1", "Command TYPE A.TXT"}).out;
    if (answer != "Quarn is busy with prior request.\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(answer, "QUARN command complete.\n");
  EXPECT_TRUE(s.shows("after the long one")) << s.out();
  s.type("FROBOZZ");
  EXPECT_TRUE(s.shows(std::string(kUnknown) + "FROBOZZ")) << s.out();
  EXPECT_EQ(s.finish(), 0);
}

TEST(DdeSession, EveryRunningQuarnOffersItsServicesAndEachCanBeChosenByItsProcessId) {
  Session first;
  ASSERT_TRUE(first.serving());
  first.type("XYZZY");
  ASSERT_TRUE(first.shows(std::string(kUnknown) + "XYZZY"));
  Session second(first.dde);
  ASSERT_TRUE(second.serving());
  second.type("XYZZY");
  ASSERT_TRUE(second.shows(std::string(kUnknown) + "XYZZY"));

  // The first by default, either by its process id.
  Client plain = client(first, {"request", "QUARN1", "Command PLUGH"});
  EXPECT_EQ(plain.rc, 0) << plain.err;
  EXPECT_TRUE(first.shows(std::string(kUnknown) + "PLUGH"));
  Client chosen = client(first, {"-p", std::to_string(second.pid), "request", "QUARN1", "Command FROBOZZ"});
  EXPECT_EQ(chosen.rc, 0) << chosen.err;
  EXPECT_TRUE(second.shows(std::string(kUnknown) + "FROBOZZ"));
  Client again = client(first, {"-p", std::to_string(first.pid), "execute", "KEY", "GRUE"});
  EXPECT_EQ(again.rc, 0) << again.err;
  EXPECT_TRUE(first.shows(std::string(kUnknown) + "GRUE"));
  Client nobody = client(first, {"-p", std::to_string(getpid()), "request", "System", "Topics"});
  EXPECT_EQ(nobody.rc, 2) << "a process that offers nothing";

  // A wildcard connect hears from both: each offers its two services'
  // three topics.
  setenv("QUARN_DDE_DIR", first.dde.c_str(), 1);
  uint32_t inst = 0;
  ASSERT_EQ(qn::dde::initialize(&inst, [](uint16_t, uint16_t, qn::dde::hconv, qn::dde::hsz, qn::dde::hsz,
                                          qn::dde::hdata, uint32_t, uint32_t) -> qn::dde::hdata { return 0; },
                                qn::dde::APPCMD_CLIENTONLY),
            qn::dde::DMLERR_NO_ERROR);
  auto pairs = [&](const char* service) {
    qn::dde::hsz h = service ? qn::dde::create_string(inst, service) : 0;
    qn::dde::hdata list = qn::dde::wild_connect(inst, h, 0);
    uint32_t n = list ? qn::dde::get_data(list, nullptr, 0, 0) / qn::dde::hszpair::BYTES : 0;
    if (list) qn::dde::free_data(list);
    return n == 0 ? 0 : n - 1;  // the list ends with a pair of zeros
  };
  EXPECT_EQ(pairs("qrnserv"), 6u);
  EXPECT_EQ(pairs(nullptr), 12u);
  qn::dde::uninitialize(inst);

  EXPECT_EQ(first.finish(), 0);
  // The first has gone: the next that offers the service is reached.
  Client left = client(second, {"request", "QUARN1", "Command ZORK"});
  EXPECT_EQ(left.rc, 0) << left.err;
  EXPECT_TRUE(second.shows(std::string(kUnknown) + "ZORK"));
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(second.err().find("already offered"), std::string::npos) << second.err();
}

TEST(DdeSession, TheSettingShowsTheServersStatusWindowWhoseTextGoesToStandardErrorWhenPiped) {
  struct Case {
    const char* settings;
    bool shown;
  } cases[] = {{"", false}, {"[DDE]\r\nStatusWindow=0\r\n", false}, {"[DDE]\r\nStatusWindow=1\r\n", true}};
  for (const Case& k : cases) {
    Session s("", k.settings);
    ASSERT_TRUE(s.serving());
    s.type("XYZZY");
    ASSERT_TRUE(s.shows(std::string(kUnknown) + "XYZZY"));
    Client c = client(s, {"request", "QUARN1", "Pipe"});
    EXPECT_EQ(c.out, "0\n") << c.err;
    EXPECT_EQ(s.finish(), 0);
    const std::string err = s.err();
    EXPECT_EQ(err.find("[Quarn DDE Server] Pipe data requested.") != std::string::npos, k.shown)
        << k.settings << "\n" << err;
    EXPECT_EQ(err.find("[Quarn DDE Server] Initialized") != std::string::npos, k.shown) << err;
  }
}
