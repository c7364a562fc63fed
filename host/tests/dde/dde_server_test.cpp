// The engine's DDE server, driven by DDE clients in this program and by
// quarn-dde from outside, with a stand-in for the engine's one-command
// re-entry that records what it was given.
#include <filesystem>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/wenvir.h"
#include "qn/console_window.h"
#include "qn/dde.h"
#include "qn/dde_server.h"
#include "qn/dialog.h"
#include "qn/dosname.h"
#include "qn/gdi.h"
#include "qn/engine_control.h"
#include "qn/keyboard.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "dde_client_run.h"

using namespace qn;
using namespace qn::dde;

namespace {

template <typename T>
T& var(const char* name) {
  return *static_cast<T*>(mod::sym(mod::load("QNHOST"), name));
}

// --- the engine's stand-in ---

struct Run {
  std::string keys;  // everything in the ring when the engine was entered
  // These are the wenvir words as they stood on entry. They must be copied then, because the
  // server puts the limit and the busy word back after the run.
  int16_t limit = 0, count = 0, conversation = 0, busy = 0;
};
// Shared by the tests and emptied in SetUp. Its size tells how many times the server entered the
// engine.
std::vector<Run> runs;
// A test hangs its own action here to do something while the server is still waiting for the
// command, such as writing HOLD.PRN or asking again from a second client.
std::function<void(const std::string& command)> on_command;

// Reading the ring also empties it, so nothing typed for this run is left for the next. The run is
// recorded before on_command is called, and a test action therefore finds it already in runs.
int16_t engine() {
  Run r;
  uint8_t rec[key::RECORD_BYTES];
  while (KEYBOARD(key::GET, rec)) r.keys += static_cast<char>(rec[0]);
  r.limit = wenvir::COMMAND_LIMIT.get();
  r.count = wenvir::COMMANDS_RUN.get();
  r.conversation = wenvir::DDE_CONVERSATION.get();
  r.busy = wenvir::BUSY.get();
  runs.push_back(r);
  // The command is the text up to the first carriage return, with a leading blank kept: " DIR\r\n"
  // gives " DIR". Without a carriage return the whole text is passed.
  if (on_command) on_command(r.keys.substr(0, r.keys.find('\r')));
  return 1;
}

// Reading takes the keys out, so a second call returns just what was typed since the first.
std::string ring() {
  std::string s;
  uint8_t rec[key::RECORD_BYTES];
  while (KEYBOARD(key::GET, rec)) s += static_cast<char>(rec[0]);
  return s;
}

// The first call, with no buffer, asks for the size; the second copies. The text is then cut at
// its first NUL, which matters for DATA EX answers, whose block is 64000 bytes however short the
// text is.
std::string text_of(hdata h) {
  std::string s(get_data(h, nullptr, 0, 0), '\0');
  get_data(h, s.data(), static_cast<uint32_t>(s.size()), 0);
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// Binary mode keeps CR LF and control bytes such as 0x1A exactly as the test gives them.
void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// For clients that just ask and wait: it takes no part in any callback and returns 0.
hdata quiet_cb(uint16_t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) { return 0; }

int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

// Sets up one server and one client in the same process, with a directory of their own. Every test
// starts with one command counted as run, no command limit and an empty list of runs.
struct Server : ::testing::Test {
  test::Host host;
  std::string dir;
  uint32_t client = 0;

  void SetUp() override {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::string(::testing::TempDir()) + "/ddesrv-" + t->name() + "-" + std::to_string(getpid());
    // Process numbers come round again: what an earlier run of the same
    // number left must not hand this one its sockets.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    mkdir(dir.c_str(), 0700);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The socket directory must be named before either side of DDE starts, so that tests running
    // side by side do not meet each other's servers.
    setenv("QUARN_DDE_DIR", (dir + "/sockets").c_str(), 1);
    ui::set_quiet(true);
    ASSERT_EQ(host.docomminit(1), 0);
    dos::reload_drives();
    // With this word at 0 the server refuses conversations, so it is set to 1 for the tests to
    // connect at all.
    wenvir::COMMANDS_RUN.put(1);
    wenvir::COMMAND_LIMIT.put(wenvir::NO_LIMIT);
    runs.clear();
    on_command = nullptr;
    ddesrv::set_reentry(&engine);
    ASSERT_EQ(_INITDDEINSTANCE(console::host_instance(), win::SW_HIDE, 0), 1);
    ASSERT_EQ(initialize(&client, &quiet_cb, APPCMD_CLIENTONLY), DMLERR_NO_ERROR);
  }
  void TearDown() override {
    std::error_code ignored;
    // The working directory is moved out first, since it is the very directory about to be
    // removed.
    std::filesystem::current_path(::testing::TempDir(), ignored);
    std::filesystem::remove_all(dir, ignored);
  }

  // String handles are made for the fixture's client. Tests with a second client instance make
  // theirs with create_string and that instance's number.
  hsz str(const char* s) { return create_string(client, s); }
  // Returns 0 when the server does not accept the conversation; several tests look for exactly
  // that.
  hconv talk(const char* topic, const char* service = "qrnserv") { return connect(client, str(service), str(topic)); }

  // A null handle becomes "<refused>", whether the server declined or the timeout ran out;
  // last_error tells the two apart. The answer belongs to the caller and is freed here once its
  // text is copied.
  std::string request(hconv c, const std::string& item, uint32_t timeout = 3000) {
    hdata h = transact(client, nullptr, 0, c, str(item.c_str()), CF_TEXT, XTYP_REQUEST, timeout, nullptr);
    if (h == 0) return "<refused>";
    std::string t = text_of(h);
    free_data(h);
    return t;
  }
  bool execute(hconv c, const std::string& text, uint32_t timeout = 3000) {
    // The length includes the closing NUL, so "DIR" travels as 4 bytes.
    return transact(client, text.c_str(), static_cast<uint32_t>(text.size() + 1), c, 0, CF_TEXT, XTYP_EXECUTE,
                    timeout, nullptr) != 0;
  }
  // The size is sent as given, so a caller poking text counts the NUL itself: "42" is passed with
  // 3.
  bool poke(hconv c, const std::string& item, const void* data, size_t n) {
    return transact(client, data, static_cast<uint32_t>(n), c, str(item.c_str()), CF_TEXT, XTYP_POKE, 3000,
                    nullptr) != 0;
  }
};

TEST_F(Server, ConversationsWaitForTheEnginesFirstCommand) {
  wenvir::COMMANDS_RUN.put(0);
  EXPECT_EQ(talk("KEY"), 0u);
  wenvir::COMMANDS_RUN.put(1);
  EXPECT_EQ(talk("Unknown"), 0u);
  EXPECT_EQ(talk("KEY", "Elsewhere"), 0u);
  // The second service name works as well as the first, and the topic matches without regard to
  // case.
  hconv a = talk("key", "WQUARN");
  hconv b = talk("System");
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_EQ(ddesrv::connections(), 2);
  // Two conversations are open but the word is 1: it is a flag, while connections() does the
  // counting.
  EXPECT_EQ(wenvir::DDE_CONVERSATION.get(), 1);
}

TEST_F(Server, AConnectsContextMustMatchTheFilter) {
  Context ctx;
  ctx.code_page = 1004;
  // The passing context has code page 1004 and security 0. The two refusals below change one field
  // each, so either one alone is enough to turn a client away.
  EXPECT_NE(connect(client, str("qrnserv"), str("System"), &ctx), 0u);
  ctx.security = 5;
  EXPECT_EQ(connect(client, str("qrnserv"), str("System"), &ctx), 0u);
  ctx.security = 0;
  ctx.code_page = 437;
  EXPECT_EQ(connect(client, str("qrnserv"), str("System"), &ctx), 0u);
}

TEST_F(Server, AnExecuteOnKeyRunsExactlyThatOneCommand) {
  wenvir::COMMAND_LIMIT.put(7);
  // Leftover typing must not run into the command, so something is put in the ring to be cleared.
  KEYBOARD(key::TYPE, const_cast<char*>("half-typed"));
  hconv c = talk("KEY");
  ASSERT_TRUE(execute(c, "DIR"));
  ASSERT_EQ(runs.size(), 1u);
  // On KEY the command is followed by two line ends, where a Command request on QUARN1 types one.
  EXPECT_EQ(runs[0].keys, "DIR\r\n\r\n") << "the ring was cleared first";
  EXPECT_EQ(runs[0].limit, 1);
  EXPECT_EQ(runs[0].count, 1);
  // An execute on KEY runs with the conversation word at 0, although a conversation is open; a
  // Command request runs with it at 1.
  EXPECT_EQ(runs[0].conversation, 0);
  EXPECT_EQ(runs[0].busy, 1);
  EXPECT_EQ(wenvir::COMMAND_LIMIT.get(), 7) << "the limit is as it was";
  EXPECT_EQ(wenvir::BUSY.get(), 0);
  // A client's own line end is taken off; the server ends the line.
  ASSERT_TRUE(execute(c, "TYPE X\r\n"));
  EXPECT_EQ(runs.back().keys, "TYPE X\r\n\r\n");
}

TEST_F(Server, ExecutesTheEngineCannotTakeAreRefusedUntouched) {
  hconv key = talk("KEY");
  struct Case {
    const char* what;
    std::string text;
    int16_t busy, count;
  } cases[] = {
      {"the engine is busy", "DIR", 1, 1},
      {"no command has run", "DIR", 0, 0},
      {"longer than the execute buffer", std::string(76, 'A'), 0, 1},
      {"two lines", "DIR\r\nFIN", 0, 1},
  };
  // Each row has one obstacle and leaves the rest in order. The "x" put in the ring beforehand
  // must still be there afterwards, which shows that a refusal neither clears nor types anything.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    KEYBOARD(key::CLEAR_AND_TYPE, const_cast<char*>("x"));
    wenvir::BUSY.put(k.busy);
    // The conversation was opened while the count was 1, so the row with count 0 shows that the
    // execute is checked too, not just the connect.
    wenvir::COMMANDS_RUN.put(k.count);
    EXPECT_FALSE(execute(key, k.text));
    EXPECT_EQ(last_error(client), DMLERR_NOTPROCESSED);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(ring(), "x");
  }
  wenvir::BUSY.put(0);
  wenvir::COMMANDS_RUN.put(1);
  // The boundary from the other side: 75 characters are taken where 76 were refused.
  EXPECT_TRUE(execute(key, std::string(75, 'A')));
  EXPECT_EQ(runs.size(), 1u);

  // On QUARN1 an execute is not processed; on System it is only kept.
  EXPECT_FALSE(execute(talk("QUARN1"), "DIR"));
  EXPECT_EQ(ddesrv::status_text(), "Execute received on non-system topic - ignored");
  hconv sys = talk("System");
  EXPECT_TRUE(execute(sys, "remember me"));
  EXPECT_EQ(runs.size(), 1u);
  // The text kept from the execute comes back as the answer to Help, and the engine has not been
  // entered again.
  EXPECT_EQ(request(sys, "Help"), "remember me");
  EXPECT_EQ(ddesrv::status_text(), "Help text requested.");
}

TEST_F(Server, ACommandRequestRunsTheCommandAfterTheItemWord) {
  wenvir::COMMAND_LIMIT.put(1000);
  hconv c = talk("QUARN1");
  EXPECT_EQ(request(c, "Command DIR"), "QUARN command complete.");
  ASSERT_EQ(runs.size(), 1u);
  // The word Command is taken off, but the blank after it is typed along with the rest, hence the
  // space before DIR.
  EXPECT_EQ(runs[0].keys, " DIR\r\n");
  EXPECT_EQ(runs[0].limit, 1);
  EXPECT_EQ(runs[0].conversation, 1);
  EXPECT_EQ(ddesrv::status_text(), "Command data requested.");
  EXPECT_EQ(wenvir::COMMAND_LIMIT.get(), 1000);
  // The item word is found without regard to case.
  EXPECT_EQ(request(c, "COMMAND TYPE A"), "QUARN command complete.");
  EXPECT_EQ(runs.back().keys, " TYPE A\r\n");
  // Busy: the answer says so and nothing is typed.
  wenvir::BUSY.put(1);
  KEYBOARD(key::CLEAR_AND_TYPE, const_cast<char*>("y"));
  // A busy engine still gives an answer here, unlike an execute on KEY, which is refused. The
  // client has to read the text to know that its command did not run.
  EXPECT_EQ(request(c, "Command DIR"), "Quarn is busy with prior request.");
  EXPECT_EQ(ring(), "y");
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(Server, ASecondRequestWhileTheEngineRunsIsToldItIsBusy) {
  uint32_t second = 0;
  initialize(&second, &quiet_cb, APPCMD_CLIENTONLY);
  // Both of the second client's conversations are opened before the command starts, so the test
  // covers transactions during a run and not connecting.
  hconv other = connect(second, create_string(second, "qrnserv"), create_string(second, "QUARN1"));
  hconv other_key = connect(second, create_string(second, "qrnserv"), create_string(second, "KEY"));
  std::string seen;
  bool key_taken = true;
  on_command = [&](const std::string& command) {
    // The nested requests are made for this one command; any other run would pass straight
    // through.
    if (command != " SLOW") return;
    // While this command runs, another client asks, also at a moment when
    // the engine has cleared its busy word to read the next line of a
    // procedure.
    wenvir::BUSY.put(0);
    // With BUSY at 0 these refusals cannot rest on that word: the server has to know by itself
    // that a command is under way.
    hdata h = transact(second, nullptr, 0, other, create_string(second, "Command DIR"), CF_TEXT, XTYP_REQUEST, 2000,
                       nullptr);
    seen = text_of(h);
    key_taken = transact(second, "DIR", 4, other_key, 0, CF_TEXT, XTYP_EXECUTE, 2000, nullptr) != 0;
    hdata d = transact(second, nullptr, 0, other, create_string(second, "DATA EX X"), CF_TEXT, XTYP_REQUEST, 2000,
                       nullptr);
    seen += "|" + text_of(d);
  };
  hconv c = talk("QUARN1");
  EXPECT_EQ(request(c, "Command SLOW"), "QUARN command complete.");
  // The two answers differ: the DATA EX one ends in CR LF and has no full stop, as it stands in
  // for file contents.
  EXPECT_EQ(seen, "Quarn is busy with prior request.|Quarn is busy with prior request\r\n");
  EXPECT_FALSE(key_taken);
  // Three transactions came in during the run, and none of them entered the engine.
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(Server, DataExAnswersWithTheHoldFileConverted) {
  hconv c = talk("QUARN1");
  // An old hold file is left on purpose. If the server kept it, a command that writes none would
  // be answered with the previous report.
  write_file(dir + "/HOLD.PRN", "stale");
  on_command = [&](const std::string& command) {
    struct stat st{};
    EXPECT_NE(stat((dir + "/HOLD.PRN").c_str(), &st), 0) << "the old hold file is gone before the run";
    // The file has one of each special case: a quoted comma, a form feed, the OEM byte 0x81 and a
    // closing 0x1A.
    write_file(dir + "/HOLD.PRN", std::string("a,\"b,c\",d\fe\x81\r\nf,g\x1A"));
  };
  hdata h = transact(client, nullptr, 0, c, str("DATA EX REPORT1"), CF_TEXT, XTYP_REQUEST, 3000, nullptr);
  ASSERT_NE(h, 0u);
  // The handle is the full 64000 bytes for a text of a few characters; text_of finds the end by
  // the NUL.
  EXPECT_EQ(get_data(h, nullptr, 0, 0), 64000u);
  // Quotes and form feeds are blanks, commas outside quotes TABs, the
  // closing control byte dropped, OEM bytes translated, CR LF appended.
  EXPECT_EQ(text_of(h), "a\t b,c \td e\xFC\r\nf\tg\r\n");
  ASSERT_EQ(runs.size(), 1u);
  // Here the word DATA goes together with its blank, so the typed line starts at EX, without the
  // leading space a Command request has.
  EXPECT_EQ(runs[0].keys, "EX REPORT1\r\n");
  EXPECT_EQ(runs[0].conversation, 1);
  EXPECT_EQ(ddesrv::status_text(), "LSRequest data requested.");
}

TEST_F(Server, DataExWithoutAHoldFileAnswersAnError) {
  hconv c = talk("QUARN1");
  ui::clear_boxes();
  EXPECT_EQ(request(c, "DATA EX NOTHING"), "Data file read error\r\n");
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Data file read error");
  EXPECT_EQ(ui::boxes()[0].caption, "HOLD.PRN");
  EXPECT_EQ(ui::boxes()[0].style & ui::MB_TYPEMASK, unsigned(ui::MB_RETRYCANCEL));
  // Retry looks again; Cancel gives up.
  ui::clear_boxes();
  ui::push_answer(ui::IDRETRY);
  ui::push_answer(ui::IDCANCEL);
  EXPECT_EQ(request(c, "DATA EX NOTHING"), "Data file read error\r\n");
  // The first box is answered with Retry and leads to a second look and a second box; Cancel there
  // ends it. Two boxes mean exactly one retry.
  EXPECT_EQ(ui::boxes().size(), 2u);
}

TEST_F(Server, AHoldFileTooLongForOneAnswerIsReportedAsCut) {
  hconv c = talk("QUARN1");
  std::string big;
  // Numbered lines make it plain where the answer starts, and the loop stops once the text has
  // reached 70000 bytes, well past one answer.
  for (int line = 0; big.size() < 70000; ++line) big += "line " + std::to_string(line) + "\r\n";
  on_command = [&](const std::string&) { write_file(dir + "/HOLD.PRN", big); };
  ::testing::internal::CaptureStderr();
  std::string answer = request(c, "DATA EX BIG");
  std::string log = ::testing::internal::GetCapturedStderr();
  const std::string notice = "\r\nDATA exceeds 64000 bytes. DATA TRUNCATED\r\n";
  ASSERT_GT(answer.size(), notice.size());
  EXPECT_EQ(answer.substr(answer.size() - notice.size()), notice);
  // At most 63999 characters fit, as the 64000-byte block also holds the closing NUL. The notice
  // counts towards that, so file text gives way to it.
  EXPECT_LE(answer.size(), 63999u);
  EXPECT_EQ(answer.substr(0, 14), "line 0\r\nline 1");
  EXPECT_NE(log.find("the answer is cut"), std::string::npos);

  // Just within one answer: nothing is cut.
  on_command = [&](const std::string&) { write_file(dir + "/HOLD.PRN", std::string(63996, 'x') + "\n"); };
  answer = request(c, "DATA EX FITS");
  // The closing newline is dropped and CR LF appended: 63996 + 2 gives 63998 characters, or 63999
  // bytes with the NUL, so no notice is added.
  EXPECT_EQ(answer, std::string(63996, 'x') + "\r\n");
}

TEST_F(Server, FinIsTypedForTheEnginesNextPrompt) {
  hconv c = talk("QUARN1");
  // FIN does not enter the engine. The line is left in the ring for the engine to read at its own
  // prompt, and the answer says that nothing was waited for.
  EXPECT_EQ(request(c, "FIN"), "Quarn No Wait command complete.");
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(ring(), "FIN \r\n");
  wenvir::BUSY.put(1);
  EXPECT_EQ(request(c, "FIN"), "Quarn is busy with prior request.");
  // ring() emptied the ring two steps earlier, so an empty result means the busy refusal typed
  // nothing.
  EXPECT_EQ(ring(), "");
}

TEST_F(Server, TheSystemTopicsListsAndUnknownItems) {
  hconv sys = talk("System");
  hconv q = talk("QUARN1");
  EXPECT_EQ(request(sys, "Topics"), "System\tQUARN1\tKEY");
  // The item is matched by how it begins and without regard to case; whatever follows the word is
  // ignored.
  EXPECT_EQ(request(sys, "topics and more"), "System\tQUARN1\tKEY");
  EXPECT_EQ(request(sys, "SysItems"), "Topics\tSysItems\tFormats\tHelp");
  EXPECT_EQ(request(q, "SysItems"), "Command\tPipe\tHold\tSysItems\tDATA EX\tFIN");
  EXPECT_EQ(request(sys, "Formats"), "CF_TEXT\tQuarnDummy1\tQuarnDummy2");
  // Each topic has its own items: Command belongs to QUARN1, so System refuses it, and KEY does
  // not even list Topics.
  EXPECT_EQ(request(sys, "Command DIR"), "<refused>");
  EXPECT_EQ(request(q, "Nothing"), "<refused>");
  EXPECT_EQ(request(talk("KEY"), "Topics"), "<refused>");
  // A format the server does not know is refused; its own are served.
  EXPECT_EQ(transact(client, nullptr, 0, sys, str("Topics"), 0x7777, XTYP_REQUEST, 1000, nullptr), 0u);
  hdata h = transact(client, nullptr, 0, sys, str("Topics"), register_format("QuarnDummy2"), XTYP_REQUEST, 1000,
                     nullptr);
  EXPECT_EQ(text_of(h), "System\tQUARN1\tKEY");
}

// Declared ahead because the next test passes it to initialize; the body comes after that test.
hdata advise_cb(uint16_t t, uint16_t, hconv, hsz, hsz item, hdata d, uint32_t, uint32_t);
std::vector<std::string> advised;

TEST_F(Server, ThePipeCounterIsPokedAndAdvised) {
  hconv c = talk("QUARN1");
  EXPECT_EQ(request(c, "Pipe"), "0");
  EXPECT_EQ(ddesrv::status_text(), "Pipe data requested.");
  EXPECT_TRUE(poke(c, "Pipe", "42", 3));
  EXPECT_EQ(ddesrv::status_text(), "Count poke received");
  EXPECT_EQ(request(c, "Pipe"), "42");
  // A client with an advise link hears of every poke; only ten bytes of
  // a poke count.
  uint32_t watcher = 0;
  initialize(&watcher, &advise_cb, APPCMD_CLIENTONLY);
  hconv w = connect(watcher, create_string(watcher, "qrnserv"), create_string(watcher, "QUARN1"));
  ASSERT_EQ(transact(watcher, nullptr, 0, w, create_string(watcher, "Pipe"), CF_TEXT, XTYP_ADVSTART, 1000, nullptr),
            1u);
  EXPECT_TRUE(poke(c, "Pipe", "12345678901234", 15));
  // The poke has 14 digits, of which the first ten are kept: "12345678901234" becomes
  // "1234567890".
  EXPECT_EQ(request(c, "Pipe"), "1234567890");
  // Advise data arrives through the message loop, so the test has to pump before the watcher can
  // have heard anything.
  for (int k = 0; k < 20; ++k) pump(2);
  // One entry is expected, since the poke of 42 came before the watcher's link was started.
  EXPECT_EQ(advised, (std::vector<std::string>{"Pipe=1234567890"}));
}

hdata advise_cb(uint16_t t, uint16_t, hconv, hsz, hsz item, hdata d, uint32_t, uint32_t) {
  // The callback gets other transaction types too, so just advise data is noted down, as
  // item=text.
  if (t == XTYP_ADVDATA) advised.push_back(query_string(item) + "=" + text_of(d));
  return FACK;
}

TEST_F(Server, HoldTestDataTravelsBothWays) {
  hconv c = talk("QUARN1");
  hdata h = transact(client, nullptr, 0, c, str("Hold"), CF_TEXT, XTYP_REQUEST, 3000, nullptr);
  ASSERT_NE(h, 0u);
  std::vector<uint8_t> block(get_data(h, nullptr, 0, 0));
  get_data(h, block.data(), static_cast<uint32_t>(block.size()), 0);
  // The block is handled as bytes with a known size, so 40 of them are copied out to give sscanf a
  // string with an end.
  std::string head(reinterpret_cast<const char*>(block.data()), 40);
  long length = 0;
  ASSERT_EQ(std::sscanf(head.c_str(), "%ld=4325*345+5;", &length), 1) << head;
  // The number at the head of the block is the length of the whole block, head included.
  EXPECT_EQ(static_cast<size_t>(length), block.size());
  EXPECT_EQ(ddesrv::status_text(), "Generating Hold data - length=" + std::to_string(length) + "...");
  // The block goes back as it came: accepted.
  EXPECT_TRUE(poke(c, "Hold", block.data(), block.size()));
  EXPECT_EQ(ddesrv::status_text(), "Hold poke data successfully received.");
  // One byte changed: refused and counted.
  block[block.size() / 2] ^= 1;
  EXPECT_FALSE(poke(c, "Hold", block.data(), block.size()));
  EXPECT_EQ(ddesrv::status_text(), std::to_string(block.size()) + " bytes of invalid Hold data received.");
  EXPECT_FALSE(poke(c, "Hold", "junk", 5));
  EXPECT_EQ(ddesrv::status_text(), "5 bytes of invalid Hold data received.");
}

TEST_F(Server, WildcardConnectsListEitherServicesTopics) {
  // Asks for the matching pairs and spells them out as service/topic; a zero handle for either
  // name matches any.
  auto pairs = [&](hsz service, hsz topic) {
    std::vector<std::string> v;
    hdata h = wild_connect(client, service, topic);
    std::vector<uint8_t> b(get_data(h, nullptr, 0, 0));
    get_data(h, b.data(), static_cast<uint32_t>(b.size()), 0);
    for (size_t off = 0; off + 8 <= b.size(); off += 8) {
      hsz s = hszpair::SERVICE.get(b.data() + off), t = hszpair::TOPIC.get(b.data() + off);
      // Pairs are 8 bytes each and a zero service handle ends the list, so whatever lies behind it
      // is not read.
      if (s == 0) break;
      v.push_back(query_string(s) + "/" + query_string(t));
    }
    return v;
  };
  // Two services with three topics each make six pairs.
  EXPECT_EQ(pairs(0, 0).size(), 6u);
  // The names come back in the server's own spelling, not in the lower case they were asked for.
  EXPECT_EQ(pairs(str("wquarn"), str("key")), std::vector<std::string>{"WQUARN/KEY"});
  EXPECT_EQ(pairs(0, str("System")), (std::vector<std::string>{"qrnserv/System", "WQUARN/System"}));
  EXPECT_TRUE(pairs(str("Elsewhere"), 0).empty());
}

// Adds a frame window with the console as its child. The base SetUp runs first, so the server is
// already there when the windows are made.
struct WithConsole : Server {
  win::hwnd frame = 0, console = 0;
  void SetUp() override {
    Server::SetUp();
    win::WndClass c;
    c.name = "test_frame";
    c.proc = &frame_proc;
    win::register_class(c);
    frame = win::create_window("test_frame", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, 0, 1);
    console = CREATESTDIOWINDOW("", win::WS_CHILD, 0, 0, 0, 0, frame, 1, 0);
    ASSERT_NE(console, 0);
  }
  void pump_for(uint32_t ms) {
    // Messages and timers are handled inside pump, so plain sleeping would not let the console's
    // delay run out. The unsigned difference stays right if the tick count wraps.
    uint32_t start = win::tick_count();
    while (win::tick_count() - start < ms) pump(2);
  }
};

TEST_F(WithConsole, TheConsoleReturnsASecondAfterTheLastConversationEnds) {
  hconv a = talk("System");
  hconv b = talk("KEY");
  // The limit, the menu word and the console are all set away from what the last disconnect should
  // leave, so each reset can be seen.
  wenvir::COMMAND_LIMIT.put(1);
  envir::MENU_REQUESTED.put(1);
  win::show(console, win::SW_HIDE);
  disconnect(a);
  pump_for(50);
  EXPECT_EQ(ddesrv::connections(), 1);
  EXPECT_EQ(wenvir::COMMAND_LIMIT.get(), 1) << "one conversation is still open";
  disconnect(b);
  pump_for(50);
  EXPECT_EQ(ddesrv::connections(), 0);
  EXPECT_EQ(wenvir::COMMAND_LIMIT.get(), 1000);
  EXPECT_EQ(wenvir::DDE_CONVERSATION.get(), 0);
  EXPECT_EQ(envir::MENU_REQUESTED.get(), 0);
  EXPECT_FALSE(win::is_visible(console));
  // About 750 ms have passed after this step and about 1250 after the next, which puts the
  // one-second mark well between the two checks.
  pump_for(700);
  EXPECT_FALSE(win::is_visible(console)) << "not before the second has passed";
  pump_for(500);
  EXPECT_TRUE(win::is_visible(console));
  EXPECT_TRUE(win::is_maximized(console));
  // A single carriage return is typed when the console comes back, and nothing else.
  EXPECT_EQ(ring(), "\r");
}

TEST_F(WithConsole, AReconnectWithinTheSecondKeepsTheConsoleHidden) {
  win::show(console, win::SW_HIDE);
  disconnect(talk("System"));
  pump_for(300);
  hconv again = talk("System");
  ASSERT_NE(again, 0u);
  // Together with the 300 ms before, this goes past the second at which the console would have
  // returned. The empty ring shows that the carriage return was held back too.
  pump_for(1200);
  EXPECT_FALSE(win::is_visible(console));
  EXPECT_EQ(ring(), "");
}

TEST_F(WithConsole, ACommandRequestHidesTheConsoleFirst) {
  win::show(console, win::SW_SHOWMAXIMIZED);
  // Starts as true, so the test also fails if the command is never run.
  bool visible_in_run = true;
  on_command = [&](const std::string&) { visible_in_run = win::is_visible(console); };
  EXPECT_EQ(request(talk("QUARN1"), "Command DIR"), "QUARN command complete.");
  EXPECT_FALSE(visible_in_run);
}

// --- from another program ---

int run_client(const std::vector<std::string>& args, std::string* out) {
  // The client is a separate process and the server lives in this one. The pump passed in keeps
  // the server answering while the client is waited for.
  return qn::test::run_dde_client(QUARN_DDE_CLIENT, args, out, 15000, [] { pump(2); });
}

TEST_F(Server, ProgramsReachTheServerThroughTheBridge) {
  std::string out;
  EXPECT_EQ(run_client({"execute", "KEY", "DIR"}, &out), 0);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].keys, "DIR\r\n\r\n");
  out.clear();
  EXPECT_EQ(run_client({"request", "QUARN1", "Command TYPE A"}, &out), 0);
  EXPECT_EQ(out, "QUARN command complete.\n");
  EXPECT_EQ(runs.back().keys, " TYPE A\r\n");
  out.clear();
  EXPECT_EQ(run_client({"-s", "WQUARN", "request", "System", "Topics"}, &out), 0);
  EXPECT_EQ(out, "System\tQUARN1\tKEY\n");
  // A command longer than the engine takes is refused with an answer and
  // never run cut short.
  out.clear();
  // The exit codes differ: 3 when the server refuses the transaction, 2 when no conversation can
  // be had, as with the unknown topic below.
  EXPECT_EQ(run_client({"execute", "KEY", std::string(100, 'D')}, &out), 3);
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_EQ(run_client({"request", "NoSuchTopic", "X"}, &out), 2);
  // The conversations have ended: the server counts none.
  pump(5);
  EXPECT_EQ(ddesrv::connections(), 0);
}

// --- the status window's test menu ---

struct Menu : Server {
  // The message is sent, not posted, so the menu action has finished on return. A dialog opened by
  // it also runs inside this call, so its script must be pushed beforehand.
  void command(uint16_t id) { win::send(ddesrv::window(), win::WM_COMMAND, id, 0); }
};

TEST_F(Menu, HeldCallbacksTimeOutUntilEnabledAgain) {
  hconv c = talk("System");
  command(ddesrv::CMD_BLOCK_ALL);
  // The short timeout is there because a held callback gives no answer at all. The error is
  // therefore a timeout, not DMLERR_NOTPROCESSED.
  EXPECT_EQ(request(c, "Topics", 200), "<refused>");
  EXPECT_EQ(last_error(client), DMLERR_DATAACKTIMEOUT);
  command(ddesrv::CMD_ENABLE_ALL);
  EXPECT_EQ(request(c, "Topics"), "System\tQUARN1\tKEY");
  // Block after the next callback: that one comes again once enabled.
  command(ddesrv::CMD_BLOCK_AFTER_NEXT);
  EXPECT_EQ(request(c, "Topics", 200), "<refused>");
  command(ddesrv::CMD_ENABLE_ALL);
  EXPECT_EQ(request(c, "Formats"), "CF_TEXT\tQuarnDummy1\tQuarnDummy2");
  // Terminate on the next callback: the conversation ends.
  command(ddesrv::CMD_TERMINATE_NEXT);
  EXPECT_EQ(request(c, "Topics", 500), "<refused>");
  // The first request meets the termination; the second is made on a conversation that is already
  // gone, and its error is the one checked.
  EXPECT_EQ(request(c, "Topics", 500), "<refused>");
  EXPECT_EQ(last_error(client), DMLERR_SERVER_DIED);
}

TEST_F(Menu, DialogsSetTheDelayTheTopicTheServiceAndTheFilter) {
  // The script types into the value field and then clicks button 1, which accepts; further down
  // button 2 cancels.
  dlg::push_script({{dlg::Step::Type, ddesrv::ITEM_VALUE, 0, "300"}, {dlg::Step::Click, 1}});
  command(ddesrv::CMD_RENDER_DELAY);
  ASSERT_FALSE(dlg::shown().empty());
  EXPECT_EQ(dlg::shown().back().caption, "Data Render Delay");
  bool labelled = false;
  for (auto& [id, text] : dlg::shown().back().texts)
    if (id == ddesrv::ITEM_VALUE_LABEL) labelled = text == "Delay in milliseconds:";
  EXPECT_TRUE(labelled);
  hconv q = talk("QUARN1");
  uint32_t t0 = win::tick_count();
  EXPECT_EQ(request(q, "Pipe"), "0");
  // The delay is spent before the answer is given, so the client's own clock shows it.
  EXPECT_GE(win::tick_count() - t0, 300u);
  // A cancelled dialog changes nothing.
  dlg::push_script({{dlg::Step::Type, ddesrv::ITEM_VALUE, 0, "5"}, {dlg::Step::Click, 2}});
  command(ddesrv::CMD_RENDER_DELAY);
  t0 = win::tick_count();
  EXPECT_EQ(request(q, "Pipe"), "0");
  // The cancelled 5 would have made this answer quick; 300 ms or more proves that the old delay
  // still holds.
  EXPECT_GE(win::tick_count() - t0, 300u);

  dlg::push_script({{dlg::Step::Type, ddesrv::ITEM_VALUE, 0, "ReportsTopicWithALongName"}, {dlg::Step::Click, 1}});
  command(ddesrv::CMD_SET_TOPIC);
  // The new name replaces QUARN1 as the topic, so the old one no longer connects.
  EXPECT_EQ(talk("QUARN1"), 0u);
  EXPECT_NE(talk("ReportsTopicWithALon"), 0u) << "20 characters of the name";
  EXPECT_EQ(win::text_of(ddesrv::window()), "qrnserv | ReportsTopicWithALon");

  dlg::push_script({{dlg::Step::Type, ddesrv::ITEM_VALUE, 0, "Renamed"}, {dlg::Step::Click, 1}});
  command(ddesrv::CMD_SET_SERVER);
  EXPECT_EQ(talk("System", "qrnserv"), 0u);
  // Renaming touches the first service name; WQUARN goes on working beside the new one.
  EXPECT_NE(talk("System", "Renamed"), 0u);
  EXPECT_NE(talk("System", "WQUARN"), 0u);

  dlg::push_script({{dlg::Step::Type, ddesrv::ITEM_CONTEXT_SECURITY, 0, "99"}, {dlg::Step::Click, 1}});
  command(ddesrv::CMD_CONTEXT_FILTER);
  EXPECT_EQ(talk("System", "WQUARN"), 0u) << "no context no longer passes";
  Context ctx;
  ctx.code_page = 1004;
  ctx.security = 99;
  // The code page must still match as well: the filter now passes 1004 together with security 99.
  EXPECT_NE(connect(client, str("WQUARN"), str("System"), &ctx), 0u);
}

TEST_F(Menu, ApplicationOwnedAnswersAreKeptUntilDropped) {
  hconv q = talk("QUARN1");
  menu::hmenu m = menu::of(ddesrv::window());
  EXPECT_EQ(menu::state(m, ddesrv::CMD_APPOWNED) & menu::MF_CHECKED, 0);
  command(ddesrv::CMD_APPOWNED);
  EXPECT_NE(menu::state(m, ddesrv::CMD_APPOWNED) & menu::MF_CHECKED, 0);
  EXPECT_EQ(request(q, "Command DIR"), "QUARN command complete.");
  EXPECT_EQ(request(q, "Command DIR"), "QUARN command complete.");
  EXPECT_EQ(runs.size(), 1u) << "the second answer was the kept one";
  // This answer is kept too, which is what gives the check after the poke its point: had the poke
  // not dropped it, "0" would come back instead of "9".
  EXPECT_EQ(request(q, "Pipe"), "0");
  poke(q, "Pipe", "9", 2);
  EXPECT_EQ(request(q, "Pipe"), "9") << "a poke drops the kept answers";
  // The same command switches the option off again, and the next request enters the engine once
  // more.
  command(ddesrv::CMD_APPOWNED);
  EXPECT_EQ(request(q, "Command DIR"), "QUARN command complete.");
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(Menu, ChangeDataAdvisesAndTheWindowShowsTheState) {
  uint32_t watcher = 0;
  initialize(&watcher, &advise_cb, APPCMD_CLIENTONLY);
  hconv w = connect(watcher, create_string(watcher, "qrnserv"), create_string(watcher, "QUARN1"));
  transact(watcher, nullptr, 0, w, create_string(watcher, "Pipe"), CF_TEXT, XTYP_ADVSTART, 1000, nullptr);
  command(ddesrv::CMD_CHANGE_DATA);
  for (int k = 0; k < 20; ++k) pump(2);
  // Change data adds one to the Pipe counter, from 0 to 1, and tells the watcher just as a poke
  // does.
  EXPECT_EQ(advised, std::vector<std::string>{"Pipe=1"});
  win::show(ddesrv::window(), win::SW_SHOW);
  // Painting is forced now, since the rows are read from the window's surface right afterwards.
  win::update_window(ddesrv::window());
  std::vector<std::string> rows;
  for (int r = 0; r < 9; ++r) {
    std::string row = gdi::surface_row(ddesrv::window(), r);
    // Trailing blanks are cut. For a row of nothing but blanks the search gives npos, and adding 1
    // makes 0, so the row becomes empty.
    rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  }
  // The watcher's conversation is the one counted; the fixture's own client has opened none in
  // this test.
  EXPECT_EQ(rows[1], "# of connections:1");
  EXPECT_EQ(rows[2], "All Conversations are Enabled.");
  EXPECT_EQ(rows[4], "Count item = 1");
  EXPECT_EQ(rows[7], "Render delay is 0 milliseconds.");
}


}  // namespace
