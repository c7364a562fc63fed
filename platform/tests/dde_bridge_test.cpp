// The DDE bridge: conversations between two programs over the per-user
// sockets, the peer's user checked, and peers that break the rules.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qn/dde.h"
#include "qn/win.h"
#include "dde_client_run.h"

using namespace qn;
using namespace qn::dde;

namespace {

std::string g_dir;

// Every test uses a socket directory of its own, set before the first
// DDE call (and before any child is forked, so that the child starts with
// a DDE layer of its own).
struct Bridge : ::testing::Test {
  // The directory name holds the test's name and the process number, so tests running side by side
  // do not share sockets. The variable must be set before the first DDE call, and children inherit
  // it.
  void SetUp() override {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    g_dir = std::string(::testing::TempDir()) + "/dde-" + t->name() + "-" + std::to_string(getpid());
    // Process numbers come round again: a directory an earlier run left
    // (one that crashed) must not hand this one its sockets.
    std::error_code ignored;
    // The overload with an error code does not throw; a directory that was never made is the usual
    // case here.
    std::filesystem::remove_all(g_dir, ignored);
    setenv("QUARN_DDE_DIR", g_dir.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
  }
};

// A child that starts afresh: this test program run again with the role
// in its environment (see the hook at the end of the file), so that it
// shares no DDE state with the test.
pid_t spawn_child(const char* role, const char* arg = "", int uid = -1) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The variables are set after the fork, so only the child's environment changes and the test
    // program does not take itself for a child.
    setenv("QN_DDE_CHILD", role, 1);
    setenv("QN_DDE_ARG", arg, 1);
    // A negative uid means that the child keeps this user; otherwise child_main switches to the
    // number given.
    if (uid >= 0) setenv("QN_DDE_UID", std::to_string(uid).c_str(), 1);
    // Runs this same executable again. The call returns only on failure, and 98 then tells the
    // caller that no child program ran.
    execl("/proc/self/exe", "dde-child", static_cast<char*>(nullptr));
    _exit(98);
  }
  return pid;
}

// A forked child for work that uses no DDE.
pid_t spawn(const std::function<int()>& body) {
  // The child flushes its streams before it leaves, so text still buffered at the fork would be
  // written twice without this.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // 99 stays the exit code when body throws; the exception must not travel up into the test
    // framework's copy in the child.
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
    }
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors, which belong to the parent.
    _exit(rc);
  }
  return pid;
}

// The child's exit code; -1 when it had to be killed after ms.
int reap(pid_t pid, int ms, const std::function<void()>& meanwhile = {}) {
  // Looks at the child without blocking, so that meanwhile can pump this program's DDE. A child
  // that waits for an answer from this process would otherwise never end.
  uint32_t start = win::tick_count();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    // The unsigned difference stays right when the tick counter wraps round.
    if (win::tick_count() - start > static_cast<uint32_t>(ms)) {
      kill(pid, SIGKILL);
      // After the kill the child still has to be collected, or it stays behind as a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    if (meanwhile)
      meanwhile();
    else
      usleep(2000);
  }
  // A death by signal is reported as 128 plus its number, so SIGTERM gives 143 and cannot be taken
  // for one of the small codes the children return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Looks every 5 ms, so 5000 gives a thousand tries. It shows only that the path exists, not that
// somebody listens there.
bool wait_for(const std::string& path, int ms) {
  for (int k = 0; k < ms / 5; ++k) {
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) return true;
    usleep(5000);
  }
  return false;
}

std::string text_of(hdata h) {
  // The first call, without a buffer, gives the size; the second copies that many bytes. A NUL
  // within the data stays in the string.
  std::string s(get_data(h, nullptr, 0, 0), '\0');
  get_data(h, s.data(), static_cast<uint32_t>(s.size()), 0);
  return s;
}

// --- the echo server a child runs ---

struct EchoState {
  uint32_t inst = 0;
  hsz tick = 0, topic = 0;
  // The bytes of the latest poke, which the items "Last" and "Size" report back.
  std::string last;
  int disconnects = 0;
  bool quit = false;
  bool fail_requests = false;
};
// Used by the echo child, and by the command line test, which runs the same callback in the test's
// own process.
EchoState echo;

// The result means something different by type: yes or no for a connection or an advise link, FACK
// for a poke or a command, a data handle for a request. Zero refuses.
hdata echo_cb(uint16_t t, uint16_t fmt, hconv c, hsz a, hsz b, hdata d, uint32_t, uint32_t) {
  std::string item = query_string(b);
  switch (t) {
    case XTYP_CONNECT: return query_string(a) == "T" ? 1 : 0;
    case XTYP_WILDCONNECT: {
      // Room for two pairs: the first is filled in and the second stays zero, which ends the list.
      uint8_t list[2 * hszpair::BYTES] = {};
      hszpair::SERVICE.set(list, create_string(echo.inst, "Echo"));
      hszpair::TOPIC.set(list, echo.topic);
      return create_data(echo.inst, list, sizeof list, 0, 0, 0, 0);
    }
    case XTYP_DISCONNECT: ++echo.disconnects; return 0;
    case XTYP_POKE: echo.last = text_of(d); return FACK;
    case XTYP_ADVSTART: return item == "Tick";
    // Five bytes take in the NUL of "tock"; client_cb cuts it off again.
    case XTYP_ADVREQ: return create_data(echo.inst, "tock", 5, 0, b, fmt, 0);
    case XTYP_EXECUTE: {
      std::string cmd = text_of(d);
      if (cmd == "quit") echo.quit = true;
      // Posting the advise makes the DDE layer ask this callback for the data with XTYP_ADVREQ,
      // and the client then gets "tock" as XTYP_ADVDATA.
      if (cmd == "tick") post_advise(echo.inst, echo.topic, echo.tick);
      return FACK;
    }
    case XTYP_REQUEST: {
      std::string answer;
      if (item == "Last") answer = echo.last;
      if (item == "Size") answer = std::to_string(echo.last.size());
      if (item.rfind("Echo", 0) == 0) answer = item + "!";
      if (item == "Slow") {
        // The callback holds its answer back for 600 ms but goes on pumping. Clients that ask for
        // "Slow" with a time-out of 200 ms have given up by then.
        uint32_t start = win::tick_count();
        while (win::tick_count() - start < 600) pump(5);
        answer = "late";
      }
      // An empty answer means that the item is unknown, except for "Last", which is rightly empty
      // before the first poke.
      if (answer.empty() && item != "Last") return 0;
      return create_data(echo.inst, answer.data(), static_cast<uint32_t>(answer.size()), 0, b, fmt, 0);
    }
    default: return 0;
  }
}

// Serves "Echo" until told to quit and the conversation has ended; the
// exit code is the number of disconnects seen.
int run_echo_server() {
  // The error codes 90 and 91 lie far from the few disconnects a run can count, so the parent can
  // tell them apart.
  if (initialize(&echo.inst, &echo_cb, APPCLASS_STANDARD) != DMLERR_NO_ERROR) return 90;
  echo.topic = create_string(echo.inst, "T");
  echo.tick = create_string(echo.inst, "Tick");
  if (!name_service(echo.inst, create_string(echo.inst, "Echo"), DNS_REGISTER)) return 91;
  // Both conditions are needed: "quit" arrives while the conversation is open, and leaving at once
  // would miss the disconnect to be counted. After 15 seconds the child ends in any case.
  uint32_t start = win::tick_count();
  while (!(echo.quit && echo.disconnects > 0) && win::tick_count() - start < 15000) pump(5);
  uninitialize(echo.inst);
  return echo.disconnects;
}

std::vector<std::string> g_adv;
hdata client_cb(uint16_t t, uint16_t, hconv, hsz, hsz b, hdata d, uint32_t, uint32_t) {
  if (t == XTYP_ADVDATA) {
    // c_str() ends the value at its NUL, so the five bytes sent give "Tick=tock".
    g_adv.push_back(query_string(b) + "=" + text_of(d).c_str());
    return FACK;
  }
  return 0;
}

TEST_F(Bridge, TwoProgramsHoldAConversation) {
  pid_t child = spawn_child("echo");
  // The socket file has the service's name in lower case, and its appearance shows that the child
  // has registered "Echo".
  ASSERT_TRUE(wait_for(g_dir + "/echo", 5000));
  struct stat st{};
  ASSERT_EQ(stat(g_dir.c_str(), &st), 0);
  // Only the user may enter the directory, and only the user may open the socket.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((g_dir + "/echo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  uint32_t inst = 0;
  ASSERT_EQ(initialize(&inst, &client_cb, APPCMD_CLIENTONLY), DMLERR_NO_ERROR);
  hsz service = create_string(inst, "ECHO");
  // The pairs the other program's server offers.
  hdata pairs = wild_connect(inst, service, 0);
  ASSERT_NE(pairs, 0u);
  std::vector<uint8_t> list(get_data(pairs, nullptr, 0, 0));
  get_data(pairs, list.data(), static_cast<uint32_t>(list.size()), 0);
  // One pair and the zero pair that ends the list.
  ASSERT_EQ(list.size(), 2 * hszpair::BYTES);
  EXPECT_EQ(hszpair::SERVICE.get(list.data()), service) << "the same name in any case";
  EXPECT_EQ(query_string(hszpair::TOPIC.get(list.data())), "T");
  // The server is there but its callback accepts only the topic "T".
  EXPECT_EQ(connect(inst, service, create_string(inst, "Other")), 0u);
  hconv c = connect(inst, service, create_string(inst, "T"));
  ASSERT_NE(c, 0u);

  hdata r = transact(inst, nullptr, 0, c, create_string(inst, "Echo Mixed Case"), CF_TEXT, XTYP_REQUEST, 3000,
                     nullptr);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(text_of(r), "Echo Mixed Case!");
  // Data far past one frame's buffer goes both ways whole.
  std::string big(200000, 'z');
  // A different first byte makes the comparison notice data that came back shifted or with its
  // start missing.
  big[0] = 'a';
  uint32_t status = 0;
  EXPECT_EQ(transact(inst, big.data(), static_cast<uint32_t>(big.size()), c, create_string(inst, "Store"), CF_TEXT,
                     XTYP_POKE, 3000, &status),
            1u);
  EXPECT_EQ(status, FACK);
  EXPECT_EQ(text_of(transact(inst, nullptr, 0, c, create_string(inst, "Last"), CF_TEXT, XTYP_REQUEST, 3000, nullptr)),
            big);
  // An item the server does not serve: refused, and the conversation goes on.
  EXPECT_EQ(transact(inst, nullptr, 0, c, create_string(inst, "Unknown"), CF_TEXT, XTYP_REQUEST, 3000, nullptr), 0u);
  EXPECT_EQ(last_error(inst), DMLERR_NOTPROCESSED);
  // A server slower than the time-out: the client gives up in time, and
  // the late answer does not confuse the next transaction.
  uint32_t t0 = win::tick_count();
  // The server takes 600 ms and the client waits 200, so the answer is still on its way when the
  // call returns.
  EXPECT_EQ(transact(inst, nullptr, 0, c, create_string(inst, "Slow"), CF_TEXT, XTYP_REQUEST, 200, nullptr), 0u);
  EXPECT_EQ(last_error(inst), DMLERR_DATAACKTIMEOUT);
  EXPECT_LT(win::tick_count() - t0, 1000u);
  // "late" arrives around this request and must not be taken as its answer. The right one is the
  // length of the text poked above.
  EXPECT_EQ(text_of(transact(inst, nullptr, 0, c, create_string(inst, "Size"), CF_TEXT, XTYP_REQUEST, 3000, nullptr)),
            "200000");
  // An advise link across the programs.
  EXPECT_EQ(transact(inst, nullptr, 0, c, create_string(inst, "Tick"), CF_TEXT, XTYP_ADVSTART, 3000, nullptr), 1u);
  EXPECT_EQ(transact(inst, "tick", 4, c, 0, CF_TEXT, XTYP_EXECUTE, 3000, nullptr), 1u);
  // The data comes as a message of its own and need not be there when the command is acknowledged,
  // so the client pumps until its callback has run.
  for (int k = 0; k < 100 && g_adv.empty(); ++k) pump(5);
  EXPECT_EQ(g_adv, std::vector<std::string>{"Tick=tock"});

  EXPECT_EQ(transact(inst, "quit", 4, c, 0, CF_TEXT, XTYP_EXECUTE, 3000, nullptr), 1u);
  EXPECT_TRUE(disconnect(c));
  // The child's exit code is its count of disconnects. Pumping goes on while it ends, so that this
  // side keeps working its connection.
  EXPECT_EQ(reap(child, 10000, [] { pump(5); }), 1) << "the server saw one disconnect";
}

// Serves "Brief" until the file "go" appears, then leaves.
int run_brief_server() {
  uint32_t inst = 0;
  initialize(&inst, [](uint16_t t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata {
    return t == XTYP_CONNECT ? 1 : 0;
  }, 0);
  name_service(inst, create_string(inst, "Brief"), DNS_REGISTER);
  // The server leaves without a disconnect or uninitialize, and its process ends through _exit.
  // The client can learn of the end only from the closed socket.
  uint32_t start = win::tick_count();
  while (win::tick_count() - start < 5000 && access((g_dir + "/go").c_str(), F_OK) != 0) pump(5);
  return 0;
}

TEST_F(Bridge, AServerThatGoesAwayEndsTheConversation) {
  pid_t child = spawn_child("brief");
  ASSERT_TRUE(wait_for(g_dir + "/brief", 5000));
  // Static, because a lambda that captures nothing is needed for the callback and it can still
  // reach this.
  static int heard = 0;
  uint32_t inst = 0;
  initialize(&inst, [](uint16_t t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata {
    if (t == XTYP_DISCONNECT) ++heard;
    return 0;
  }, APPCMD_CLIENTONLY);
  hconv c = connect(inst, create_string(inst, "Brief"), create_string(inst, "x"));
  ASSERT_NE(c, 0u);
  // The empty file is the signal the child waits for. It is made only once the conversation
  // stands, so the end falls within it.
  close(open((g_dir + "/go").c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_EQ(reap(child, 5000), 0);
  for (int k = 0; k < 200 && heard == 0; ++k) pump(5);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(transact(inst, "x", 1, c, 0, CF_TEXT, XTYP_EXECUTE, 500, nullptr), 0u);
}

// Runs quarn-dde with the arguments, pumping this program's DDE while it
// runs; gives its exit code and standard output.
int run_client(const std::vector<std::string>& args, std::string* out) {
  // The server the client talks to lives in this process, so it answers only while this process
  // pumps.
  return qn::test::run_dde_client(QUARN_DDE_CLIENT, args, out, 10000, [] { pump(2); });
}

TEST_F(Bridge, TheCommandLineClientRunsOneTransaction) {
  ASSERT_EQ(initialize(&echo.inst, &echo_cb, APPCLASS_STANDARD), DMLERR_NO_ERROR);
  echo.topic = create_string(echo.inst, "T");
  ASSERT_NE(name_service(echo.inst, create_string(echo.inst, "Echo"), DNS_REGISTER), 0u);
  // The cases run in order against one server, and the request for "Last" needs the poke before
  // it. The exit codes expected are 0 for success, 1 for bad arguments, 2 for no conversation, 3
  // for a refused item and 4 for a time-out.
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string out;
  } cases[] = {
      {{"-s", "Echo", "request", "T", "Echo Hi"}, 0, "Echo Hi!\n"},
      {{"-s", "echo", "poke", "T", "Store", "hello"}, 0, ""},
      {{"-s", "Echo", "request", "T", "Last"}, 0, "hello\n"},
      {{"-s", "Echo", "execute", "T", "anything"}, 0, ""},
      {{"-s", "Echo", "request", "Nope", "X"}, 2, ""},
      {{"-s", "Absent", "request", "T", "X"}, 2, ""},
      {{"-s", "Echo", "request", "T", "Unknown"}, 3, ""},
      {{"-s", "Echo", "-t", "200", "request", "T", "Slow"}, 4, ""},
      {{"request", "T"}, 1, ""},
      {{"-t", "x", "request", "T", "I"}, 1, ""},
  };
  for (const Case& k : cases) {
    std::string out;
    SCOPED_TRACE(k.args.back());
    EXPECT_EQ(run_client(k.args, &out), k.rc);
    EXPECT_EQ(out, k.out);
  }
}

// --- peers of another user ---

int try_connect(const char* service) {
  // Gives 1 when the conversation is accepted, 0 when it is refused and 2 when the socket never
  // appeared, so that a server that failed to start is not mistaken for a refusal.
  uint32_t inst = 0;
  initialize(&inst, [](uint16_t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata { return 0; },
             APPCMD_CLIENTONLY);
  if (!wait_for(g_dir + "/" + std::string(service), 5000)) return 2;
  hconv c = connect(inst, create_string(inst, service), create_string(inst, "T"));
  return c != 0 ? 1 : 0;
}

struct Served {
  uint32_t inst = 0;
  static int connects;
  // The server says yes to every conversation and counts the questions, so a refusal seen by a
  // client comes from the layer below the callback.
  explicit Served(const char* name) {
    initialize(&inst, [](uint16_t t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata {
      if (t == XTYP_CONNECT) ++connects;
      return 1;
    }, 0);
    name_service(inst, create_string(inst, name), DNS_REGISTER);
  }
};
int Served::connects = 0;

TEST_F(Bridge, AConnectionFromAnotherUserIsRefusedAndLogged) {
  // The peer's user id as the socket reports it is replaced by another.
  pid_t child = spawn_child("try", "guarded");
  // The replacement holds in this process alone. The child is a program of its own and waits for
  // the socket, so it may be started first.
  set_peer_uid_for_tests(static_cast<int64_t>(geteuid()) + 4242);
  ::testing::internal::CaptureStderr();
  Served server("Guarded");
  int rc = reap(child, 8000, [] { pump(5); });
  std::string log = ::testing::internal::GetCapturedStderr();
  // 0 means that the child found the socket and was turned away; 2 would mean that it never found
  // it.
  EXPECT_EQ(rc, 0) << "the child's connect failed";
  EXPECT_EQ(Served::connects, 0) << "the server was never asked";
  char want[200];
  std::snprintf(want, sizeof want, "refused a connection to the service \"Guarded\" from user id %u (only user id %u",
                unsigned(geteuid() + 4242), unsigned(geteuid()));
  EXPECT_NE(log.find(want), std::string::npos) << log;

  // The same user is let in.
  set_peer_uid_for_tests(-1);
  // With the real user id back in force the same server accepts the same kind of child, so it was
  // the id that decided before.
  child = spawn_child("try", "guarded");
  EXPECT_EQ(reap(child, 8000, [] { pump(5); }), 1);
  EXPECT_EQ(Served::connects, 1);
}

TEST_F(Bridge, AServiceOfferedByAnotherUserIsNotTrusted) {
  pid_t child = spawn_child("serve", "Offered");
  ASSERT_TRUE(wait_for(g_dir + "/offered", 5000));
  // Here the client does the checking: the child offers the service normally, and this process
  // believes that its socket belongs to somebody else.
  set_peer_uid_for_tests(static_cast<int64_t>(geteuid()) + 7);
  ::testing::internal::CaptureStderr();
  uint32_t inst = 0;
  initialize(&inst, [](uint16_t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata { return 0; },
             APPCMD_CLIENTONLY);
  EXPECT_EQ(connect(inst, create_string(inst, "Offered"), create_string(inst, "T")), 0u);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("refused the service \"Offered\" offered by user id"), std::string::npos) << log;
  // The child would go on serving for 5 seconds; the signal ends it as soon as the test is done
  // with it.
  kill(child, SIGTERM);
  reap(child, 5000);
}

TEST_F(Bridge, ARealSecondUserIsRefusedEvenWhenTheDirectoryIsOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ::testing::internal::CaptureStderr();
  Served server("Shared");
  // A careless directory: the file system no longer keeps others out, the
  // peer check still does.
  chmod(g_dir.c_str(), 0777);
  // The socket needs its own mode opened as well, since connecting asks for write permission on
  // it.
  chmod((g_dir + "/shared").c_str(), 0777);
  pid_t child = spawn_child("rawtry", "shared", 65534);
  int rc = reap(child, 8000, [] { pump(5); });
  std::string log = ::testing::internal::GetCapturedStderr();
  // 0 says that the raw connection was made and then not accepted. Code 3 would mean that the
  // change of user failed, and 4 that the socket could not be reached.
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Served::connects, 0);
  EXPECT_NE(log.find("from user id 65534"), std::string::npos) << log;
}

TEST_F(Bridge, TheSocketDirectoryIsPrivate) {
  // The directory exists beforehand with a wider mode, so bridge_dir has to narrow it and not
  // merely create it.
  mkdir(g_dir.c_str(), 0755);
  EXPECT_EQ(bridge_dir(), g_dir);
  struct stat st{};
  stat(g_dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Bridge, ALeftoverSocketIsReplacedALiveOneIsNot) {
  mkdir(g_dir.c_str(), 0700);
  // A socket file whose program has gone.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = g_dir + "/leftover";
  std::strcpy(a.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Closing the descriptor does not remove the file that bind made, which leaves the state of a
  // program that ended without tidying up.
  close(fd);
  // ... and the socket of its own that an ended program left.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  // The child must be collected as well as ended: a zombie still holds its process number and
  // could pass for a living owner.
  waitpid(ended, nullptr, 0);
  int fd2 = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un b{};
  b.sun_family = AF_UNIX;
  // The socket a program has for itself is named by the service, an @ and its process number.
  std::string dead = g_dir + "/leftover@" + std::to_string(ended);
  std::strcpy(b.sun_path, dead.c_str());
  ASSERT_EQ(bind(fd2, reinterpret_cast<sockaddr*>(&b), sizeof b), 0);
  close(fd2);
  Served first("Leftover");
  struct stat swept{};
  EXPECT_NE(stat(dead.c_str(), &swept), 0) << "an ended program's socket is swept away";
  pid_t child = spawn_child("try", "leftover");
  // A stale file would satisfy the child's wait but not its connect, so 1 shows that a live socket
  // took its place.
  EXPECT_EQ(reap(child, 8000, [] { pump(5); }), 1);

  // Another program serves "Busy" first: it keeps the plain name, and ours
  // is offered too, under our process id, without a complaint.
  child = spawn_child("serve", "Busy");
  // The child's own socket and then the plain one must be there before "Busy" is offered here, or
  // this process could be the first.
  ASSERT_TRUE(wait_for(g_dir + "/busy@" + std::to_string(child), 5000));
  ASSERT_TRUE(wait_for(g_dir + "/busy", 5000));
  struct stat theirs{};
  ASSERT_EQ(stat((g_dir + "/busy").c_str(), &theirs), 0);
  ::testing::internal::CaptureStderr();
  {
    Served second("Busy");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("already offered"), std::string::npos) << log;
    struct stat ours{}, plain{};
    EXPECT_EQ(stat((g_dir + "/busy@" + std::to_string(getpid())).c_str(), &ours), 0);
    ASSERT_EQ(stat((g_dir + "/busy").c_str(), &plain), 0);
    // The same inode means the same file: the plain socket was not removed and bound anew.
    EXPECT_EQ(plain.st_ino, theirs.st_ino) << "the first keeps the plain name";
    // Served has no destructor that does this, so the end of the block alone would leave the
    // service registered.
    uninitialize(second.inst);
  }
  struct stat gone{};
  EXPECT_NE(stat((g_dir + "/busy@" + std::to_string(getpid())).c_str(), &gone), 0) << "our socket goes with our server";
  EXPECT_EQ(stat((g_dir + "/busy").c_str(), &gone), 0) << "theirs stays";
  kill(child, SIGTERM);
  reap(child, 5000);
}

// --- peers that break the rules ---

struct Frame {
  // The frame's body, built up by chained calls. Numbers go in with the low byte first, so
  // u16(300) adds 2C 01.
  std::string b;
  Frame& u8(uint8_t v) {
    b += static_cast<char>(v);
    return *this;
  }
  Frame& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Frame& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Frame& text(const std::string& s) {
    // A text is its length as a word and then its bytes, without a NUL.
    u16(static_cast<uint16_t>(s.size()));
    b += s;
    return *this;
  }
  std::string framed(uint8_t kind) const {
    Frame h;
    // The header is 5 bytes: the length of the body as a double word, not counting the header, and
    // the kind. Frame().u8(1).framed(2) gives 01 00 00 00 02 01.
    h.u32(static_cast<uint32_t>(b.size())).u8(kind);
    return h.b + b;
  }
};

std::string connect_frame(const std::string& service, const std::string& topic) {
  // A frame of kind 1 asks for a conversation. For "Sturdy" and "T" the body is 8 + 3 + 1 = 12
  // bytes and the frame 17.
  return Frame().text(service).text(topic).u8(0).framed(1);
}

std::string request_frame(uint32_t id, uint16_t type, const std::string& item, const std::string& data) {
  Frame f;
  // Kind 3 carries a transaction: its id, type, format and item, then the size of the data and the
  // data itself.
  f.u32(id).u16(type).u16(CF_TEXT).text(item).u32(static_cast<uint32_t>(data.size()));
  f.b += data;
  return f.framed(3);
}

int raw_connect(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, (g_dir + "/" + name).c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // Set after the connection is made, so connect may wait but later reads return at once and leave
  // time to pump.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// Pumps until the server has closed the socket (true) or ms passed; what
// the server sent meanwhile is appended to got.
bool closed_by_server(int fd, int ms, std::string* got = nullptr) {
  uint32_t start = win::tick_count();
  while (win::tick_count() - start < static_cast<uint32_t>(ms)) {
    pump(2);
    char buf[4096];
    ssize_t k = recv(fd, buf, sizeof buf, 0);
    // Zero bytes mean that the other end closed. A negative result, as when nothing has arrived
    // yet, just lets the loop go on until the time is up.
    if (k == 0) return true;
    if (k > 0 && got) got->append(buf, static_cast<size_t>(k));
  }
  return false;
}

hdata sturdy_cb(uint16_t t, uint16_t fmt, hconv, hsz, hsz b, hdata, uint32_t, uint32_t) {
  // Kept inside the callback, which needs the instance to create data; the test passes it in
  // through the made-up type below.
  static uint32_t inst = 0;
  if (t == 0xFFFF) inst = b;  // the test hands over the instance this way
  if (t == XTYP_CONNECT) return 1;
  if (t == XTYP_REQUEST) {
    if (query_string(b) == "Slow") {
      uint32_t start = win::tick_count();
      while (win::tick_count() - start < 300) pump(2);
    }
    return create_data(inst, "fine", 5, 0, b, fmt, 0);
  }
  return 0;
}

TEST_F(Bridge, AFrameThatBreaksTheRulesEndsOnlyItsConnection) {
  uint32_t inst = 0;
  initialize(&inst, &sturdy_cb, 0);
  // Must come before a client can make a request, which would otherwise create its data with
  // instance 0.
  sturdy_cb(0xFFFF, 0, 0, 0, inst, 0, 0, 0);
  name_service(inst, create_string(inst, "Sturdy"), DNS_REGISTER);
  std::string good = connect_frame("Sturdy", "T");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"unknown kind", Frame().u8(0).framed(99)},
      {"length past the limit", std::string("\xFF\xFF\xFF\xFF\x01", 5)},
      {"request before connect", request_frame(1, XTYP_REQUEST, "x", "")},
      {"text longer than 255", Frame().u16(300).framed(1) + std::string(300, 'a')},
      {"lengths that do not add up", Frame().text("Sturdy").u16(50).u8('x').framed(1)},
      {"another service", connect_frame("Other", "T")},
      {"unknown transaction type", good + request_frame(1, 0x1234, "x", "")},
      {"a server's frame from a client", good + Frame().u8(1).framed(2)},
      {"a text with a zero byte", Frame().text(std::string("Stu\0dy", 6)).text("T").u8(0).framed(1)},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case gets a connection of its own, and the same server goes on through all of them.
    int fd = raw_connect("sturdy");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, k.bytes.data(), k.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(k.bytes.size()));
    EXPECT_TRUE(closed_by_server(fd, 2000));
    close(fd);
  }
  // A peer that leaves in the middle of a frame, and one that leaves in
  // the middle of a transaction.
  int fd = raw_connect("sturdy");
  // Seven bytes are the 5 of the header and the 2 of the first text's length; the rest never
  // comes.
  send(fd, good.data(), 7, MSG_NOSIGNAL);
  close(fd);
  fd = raw_connect("sturdy");
  std::string mid = good + request_frame(7, XTYP_REQUEST, "Slow", "");
  send(fd, mid.data(), mid.size(), MSG_NOSIGNAL);
  for (int k = 0; k < 20; ++k) pump(2);
  close(fd);
  for (int k = 0; k < 200; ++k) pump(2);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("malformed frame from a peer of the service \"Sturdy\""), std::string::npos) << log;

  // The server goes on: a proper peer is answered.
  fd = raw_connect("sturdy");
  std::string proper = good + request_frame(9, XTYP_REQUEST, "Item", "");
  send(fd, proper.data(), proper.size(), MSG_NOSIGNAL);
  std::string got;
  uint32_t start = win::tick_count();
  while (got.find("fine") == std::string::npos && win::tick_count() - start < 3000) {
    pump(2);
    char buf[512];
    ssize_t k = recv(fd, buf, sizeof buf, 0);
    if (k > 0) got.append(buf, static_cast<size_t>(k));
  }
  // A body of one byte, kind 2, and the value 1 for yes.
  EXPECT_EQ(got.substr(0, 6), std::string("\x01\x00\x00\x00\x02\x01", 6)) << "CONNECTED, accepted";
  EXPECT_NE(got.find("fine"), std::string::npos);
  close(fd);
}

TEST_F(Bridge, APeerThatNeverAnswersEndsTheWaitAtTheTimeOut) {
  // A fake server that accepts the conversation and then stays silent.
  mkdir(g_dir.c_str(), 0700);
  int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, (g_dir + "/mute").c_str());
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The socket listens before the fork, so the client's connection is queued even when the child
  // has not reached accept.
  listen(lfd, 4);
  pid_t child = spawn([lfd] {
    int fd = accept(lfd, nullptr, nullptr);
    std::string ok = Frame().u8(1).framed(2);
    char buf[1024];
    recv(fd, buf, sizeof buf, 0);
    send(fd, ok.data(), ok.size(), MSG_NOSIGNAL);
    // Reads and drops everything until the client closes, then ends with 0.
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
    return 0;
  });
  // Only the child is to hold the listening socket; it has its own copy from the fork.
  close(lfd);
  uint32_t inst = 0;
  initialize(&inst, [](uint16_t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata { return 0; },
             APPCMD_CLIENTONLY);
  hconv c = connect(inst, create_string(inst, "Mute"), create_string(inst, "T"));
  ASSERT_NE(c, 0u);
  uint32_t t0 = win::tick_count();
  EXPECT_EQ(transact(inst, "x", 1, c, create_string(inst, "i"), CF_TEXT, XTYP_POKE, 300, nullptr), 0u);
  // A poke that gets no answer has an error of its own, unlike the request that timed out in the
  // test of two programs.
  EXPECT_EQ(last_error(inst), DMLERR_POKEACKTIMEOUT);
  EXPECT_LT(win::tick_count() - t0, 2000u);
  // Closing the conversation ends the child's read loop, and so the child.
  disconnect(c);
  EXPECT_EQ(reap(child, 5000, [] { pump(5); }), 0);
}

// --- the children ---

int child_main(const std::string& role, const std::string& arg) {
  // SetUp does not run in a child, so the directory comes from the environment the test set.
  if (const char* d = std::getenv("QUARN_DDE_DIR")) g_dir = d;
  if (const char* u = std::getenv("QN_DDE_UID")) {
    int uid = std::atoi(u);
    // The group changes first: once the user id is given up, the process may no longer change its
    // group.
    if (setgid(uid) != 0 || setuid(uid) != 0) return 3;
  }
  if (role == "echo") return run_echo_server();
  if (role == "brief") return run_brief_server();
  if (role == "try") return try_connect(arg.c_str());
  if (role == "rawtry") {
    // Straight to the socket (this user's own DDE layer would not use a
    // directory of another user): 1 when the conversation is accepted.
    int fd = raw_connect(arg);
    if (fd < 0) return 4;
    std::string hello = connect_frame(arg, "T");
    send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    std::string got;
    // About two seconds of looking every 2 ms, unless the server closes or answers sooner.
    for (int k = 0; k < 1000; ++k) {
      char buf[64];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n == 0) break;
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      if (got.size() >= 6) break;
      usleep(2000);
    }
    // Byte 5 is the first of the body, after the 5-byte header; 1 there means accepted.
    return got.size() >= 6 && got[5] == 1 ? 1 : 0;
  }
  if (role == "serve") {
    Served server(arg.c_str());
    // Ends by itself after 5 seconds, so a test that fails before its kill leaves no server behind
    // for long.
    uint32_t start = win::tick_count();
    while (win::tick_count() - start < 5000) pump(5);
    return 0;
  }
  // A role not known here gets a code that none of the roles returns.
  return 97;
}

// The initialiser runs before main, so in a child the role is played and the process ends without
// a single test being started. It must stay below the globals it uses, such as g_dir and echo,
// because those of one file are initialised from top to bottom.
const bool g_is_child = [] {
  const char* role = std::getenv("QN_DDE_CHILD");
  if (role == nullptr) return false;
  const char* arg = std::getenv("QN_DDE_ARG");
  int rc = child_main(role, arg ? arg : "");
  std::fflush(nullptr);
  _exit(rc);
}();

}  // namespace
