// DDE conversations inside one process: string handles, connects,
// transactions and their answers, blocking and time-outs, advise links,
// disconnects, data handles.
#include "qn/dde.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qn/mem.h"
#include "qn/win.h"

using namespace qn;
using namespace qn::dde;

namespace {

// Each instance's callback is a std::function chosen by the test; the
// plain callbacks below hand over to them.
std::function<hdata(uint16_t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t)> server_fn, client_fn;

// With no function set the answer is 0, which for a connect means refusal, so an instance can stay
// registered while no test is steering it.
hdata server_cb(uint16_t t, uint16_t f, hconv c, hsz a, hsz b, hdata d, uint32_t d1, uint32_t d2) {
  return server_fn ? server_fn(t, f, c, a, b, d, d1, d2) : 0;
}
hdata client_cb(uint16_t t, uint16_t f, hconv c, hsz a, hsz b, hdata d, uint32_t d1, uint32_t d2) {
  return client_fn ? client_fn(t, f, c, a, b, d, d1, d2) : 0;
}

// The first call has no buffer and returns the size, the second fills the string. All bytes are
// kept, a terminating zero included, so four bytes of "abc" come back as a string of length 4.
std::string text_of(hdata h) {
  std::string s(get_data(h, nullptr, 0, 0), '\0');
  get_data(h, s.data(), static_cast<uint32_t>(s.size()), 0);
  return s;
}

// Two instances in one process stand for the two ends of a conversation. String handles made under
// one are used with the other: the client passes the server's topic to connect, and the server's
// callback compares against the client's item.
struct Pair : ::testing::Test {
  uint32_t server = 0, client = 0;
  hsz service = 0, topic = 0, item = 0;
  std::vector<std::string> seen;  // what the server's callback was given, in order

  void SetUp() override {
    // The last argument makes setenv replace a value already in the environment, so the directory
    // is the one under the test's temporary directory.
    setenv("QUARN_DDE_DIR", (std::string(::testing::TempDir()) + "/dde-inproc").c_str(), 1);
    ASSERT_EQ(initialize(&server, &server_cb, APPCLASS_STANDARD), DMLERR_NO_ERROR);
    ASSERT_EQ(initialize(&client, &client_cb, APPCMD_CLIENTONLY), DMLERR_NO_ERROR);
    service = create_string(server, "TestService");
    topic = create_string(server, "Topic");
    item = create_string(client, "Item");
    ASSERT_NE(name_service(server, service, DNS_REGISTER), 0u);
  }
  // The functions live as long as the process, but the lambdas the tests put in them capture
  // locals of the test body by reference. They are dropped here so that a later callback cannot
  // reach variables that no longer exist.
  void TearDown() override {
    server_fn = nullptr;
    client_fn = nullptr;
  }

  // A server that accepts "Topic" and answers its items as the test says.
  void accept_topic() {
    server_fn = [this](uint16_t t, uint16_t f, hconv c, hsz a, hsz b, hdata d, uint32_t, uint32_t) -> hdata {
      if (t == XTYP_CONNECT) return compare_strings(a, topic) == 0 ? 1 : 0;
      return 0;
    };
  }
};

TEST(DdeStrings, HandlesCompareWithoutRegardToCaseAndCountTheirUses) {
  uint32_t inst = 0;
  ASSERT_EQ(initialize(&inst, &client_cb, APPCMD_CLIENTONLY), DMLERR_NO_ERROR);
  hsz a = create_string(inst, "System");
  hsz b = create_string(inst, "SYSTEM");
  EXPECT_EQ(a, b);
  EXPECT_EQ(query_string(b), "System");  // the first spelling stays
  // The create_string inside the comparison counts as one more use of the same handle. Together
  // with a and b it makes the three uses that the frees below take away.
  EXPECT_EQ(compare_strings(a, create_string(inst, "system")), 0);
  EXPECT_NE(compare_strings(a, create_string(inst, "Topics")), 0);
  // Three uses of "System": two frees leave it, the third ends it.
  EXPECT_TRUE(free_string(inst, a));
  EXPECT_TRUE(free_string(inst, a));
  EXPECT_EQ(query_string(a), "System");
  EXPECT_TRUE(free_string(inst, a));
  // Once the last use is gone the handle reads as an empty string, and a fourth free is refused.
  EXPECT_EQ(query_string(a), "");
  EXPECT_FALSE(free_string(inst, a));
  // The length limit lies between these two lines: 256 characters give the handle 0, 255 still
  // give a real one.
  EXPECT_EQ(create_string(inst, std::string(256, 'x').c_str()), 0u);
  EXPECT_NE(create_string(inst, std::string(255, 'x').c_str()), 0u);
}

TEST_F(Pair, ConnectAsksTheServerWithTopicServiceAndContext) {
  Context seen_ctx;
  bool had_ctx = false;
  int confirms = 0;
  // For a connect the first string is the topic and the second the service. The first number is
  // the address of the client's context in emulated memory, or 0 if the client gave none.
  server_fn = [&](uint16_t t, uint16_t, hconv c, hsz a, hsz b, hdata, uint32_t d1, uint32_t) -> hdata {
    if (t == XTYP_CONNECT) {
      EXPECT_EQ(b, service);
      had_ctx = d1 != 0;
      if (d1) {
        const uint8_t* p = mem::at(d1, context::BYTES);
        seen_ctx.flags = context::FLAGS.get(p);
        seen_ctx.code_page = context::CODE_PAGE.get(p);
        seen_ctx.security = context::SECURITY.get(p);
      }
      return compare_strings(a, topic) == 0 ? 1 : 0;
    }
    if (t == XTYP_CONNECT_CONFIRM) ++confirms;
    return 0;
  };
  // The service exists but the topic does not match, so the callback's 0 makes connect fail. No
  // context is passed, and the final count of one confirmation shows that this attempt brought
  // none.
  EXPECT_EQ(connect(client, service, create_string(client, "Other")), 0u);
  EXPECT_EQ(last_error(client), DMLERR_NO_CONV_ESTABLISHED);
  EXPECT_FALSE(had_ctx);

  Context ctx;
  ctx.flags = 3;
  ctx.code_page = 1004;
  ctx.security = 77;
  // Both names differ in case from the server's spelling and still match. The context values are
  // arbitrary but distinct, so a mixed-up field would show.
  hconv c = connect(client, create_string(client, "TESTSERVICE"), create_string(client, "topic"), &ctx);
  EXPECT_NE(c, 0u);
  EXPECT_TRUE(had_ctx);
  EXPECT_EQ(seen_ctx.flags, 3);
  EXPECT_EQ(seen_ctx.code_page, 1004);
  EXPECT_EQ(seen_ctx.security, 77u);
  EXPECT_EQ(confirms, 1);
  // The names come back as the very handles the server made, although the client spelled them
  // differently.
  hsz s = 0, t = 0;
  EXPECT_TRUE(conversation_names(c, &s, &t));
  EXPECT_EQ(s, service);
  EXPECT_EQ(t, topic);
}

TEST_F(Pair, AnInstanceThatRefusesItsOwnConnectsIsNotAsked) {
  uint32_t self = 0;
  int asked = 0;
  // This callback would accept anything, so the refusal below has to come from the
  // CBF_FAIL_SELFCONNECTIONS flag and not from the answer.
  client_fn = [&](uint16_t t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata {
    if (t == XTYP_CONNECT) ++asked;
    return 1;
  };
  ASSERT_EQ(initialize(&self, &client_cb, CBF_FAIL_SELFCONNECTIONS), DMLERR_NO_ERROR);
  hsz own = create_string(self, "Own");
  name_service(self, own, DNS_REGISTER);
  EXPECT_EQ(connect(self, own, topic), 0u);
  EXPECT_EQ(asked, 0);
}

// Each answer of the server's callback and what the client sees of it.
TEST_F(Pair, TransactionAnswersReachTheClient) {
  // One row is one transaction. A poke answered FBUSY, for instance, gives result 0, status FBUSY
  // and error DMLERR_BUSY, while an advise start answered with plain 1 reaches the client as
  // status FACK.
  struct Case {
    uint16_t type;
    hdata answer;  // what the callback gives (for a request: 1 = the data "abc")
    hdata result;  // what transact gives
    uint32_t status;
    uint16_t error;
  } cases[] = {
      {XTYP_EXECUTE, FACK, 1, FACK, DMLERR_NO_ERROR},
      {XTYP_EXECUTE, FNOTPROCESSED, 0, 0, DMLERR_NOTPROCESSED},
      {XTYP_POKE, FBUSY, 0, FBUSY, DMLERR_BUSY},
      {XTYP_POKE, FACK, 1, FACK, DMLERR_NO_ERROR},
      {XTYP_ADVSTART, 1, 1, FACK, DMLERR_NO_ERROR},
      {XTYP_ADVSTART, 0, 0, 0, DMLERR_NOTPROCESSED},
      {XTYP_REQUEST, 0, 0, 0, DMLERR_NOTPROCESSED},
  };
  hdata answer = 0;
  std::string got_data;
  uint16_t got_type = 0;
  server_fn = [&](uint16_t t, uint16_t f, hconv, hsz a, hsz b, hdata d, uint32_t, uint32_t) -> hdata {
    // Connect and confirm return before the checks below, because their strings are a topic and a
    // service, not the item those checks expect.
    if (t == XTYP_CONNECT) return 1;
    if (t == XTYP_CONNECT_CONFIRM) return 0;
    got_type = t;
    got_data = d ? text_of(d) : "";
    EXPECT_EQ(compare_strings(b, item), 0);
    EXPECT_EQ(f, CF_TEXT);
    return answer;
  };
  hconv c = connect(client, service, topic);
  ASSERT_NE(c, 0u);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    answer = k.answer;
    // 99 is in no row, so a status that transact left unwritten would fail the comparison, also
    // where 0 is expected.
    uint32_t status = 99;
    hdata r = transact(client, "hello", 5, c, item, CF_TEXT, k.type, 2000, &status);
    EXPECT_EQ(got_type, k.type);
    EXPECT_EQ(r, k.result);
    EXPECT_EQ(status, k.status);
    // Successful rows follow failed ones, so the error of an earlier transaction must not still
    // show here.
    EXPECT_EQ(last_error(client), k.error);
    // "hello" is passed with all the types, but what the callback receives is checked just for the
    // two that send data to the server.
    if (k.type == XTYP_POKE || k.type == XTYP_EXECUTE) {
      EXPECT_EQ(got_data, "hello");
    }
  }
  // A request answered with data: the client gets a handle of its own.
  answer = create_data(server, "abc", 4, 0, item, CF_TEXT, 0);
  hdata r = transact(client, nullptr, 0, c, item, CF_TEXT, XTYP_REQUEST, 2000, nullptr);
  ASSERT_NE(r, 0u);
  // The fourth byte is the terminating zero, which create_data was told to include; the size
  // passes through unchanged.
  EXPECT_EQ(text_of(r), std::string("abc\0", 4));
  EXPECT_EQ(get_data(answer, nullptr, 0, 0), 0u) << "the server's own handle is freed once delivered";
  EXPECT_TRUE(free_data(r));
  // An application-owned answer stays the server's and may be answered again.
  answer = create_data(server, "kept", 4, 0, item, CF_TEXT, HDATA_APPOWNED);
  // The second round would have nothing to deliver if the first had freed the server's handle, as
  // happened to "abc" above. The client frees its own handle both times, and the server's stays
  // readable.
  for (int k = 0; k < 2; ++k) {
    hdata again = transact(client, nullptr, 0, c, item, CF_TEXT, XTYP_REQUEST, 2000, nullptr);
    EXPECT_EQ(text_of(again), "kept");
    free_data(again);
  }
  EXPECT_EQ(text_of(answer), "kept");
}

TEST_F(Pair, TheServersCallbackRunsFromThePumpAndMayNest) {
  // The server, while answering, is itself a client of a second server.
  uint32_t inner = 0;
  // The callback given to initialize is a lambda without captures, since it must convert to a
  // plain function pointer. It can therefore reach this function only because it is static.
  static std::function<hdata(uint16_t, hdata)> inner_fn;
  inner_fn = [](uint16_t t, hdata) -> hdata { return t == XTYP_CONNECT ? hdata(1) : hdata(FACK); };
  ASSERT_EQ(initialize(&inner, [](uint16_t t, uint16_t, hconv, hsz, hsz, hdata d, uint32_t, uint32_t) -> hdata {
              return inner_fn(t, d);
            }, 0),
            DMLERR_NO_ERROR);
  hsz inner_service = create_string(inner, "Inner");
  name_service(inner, inner_service, DNS_REGISTER);
  int depth = 0, max_depth = 0;
  hconv to_inner = 0;
  server_fn = [&](uint16_t t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata {
    if (t == XTYP_CONNECT) return 1;
    if (t != XTYP_EXECUTE) return 0;
    ++depth;
    max_depth = std::max(max_depth, depth);
    // The inner conversation is opened on the first execute, from inside the server's callback,
    // while the client's own transact is still waiting.
    if (!to_inner) to_inner = connect(server, inner_service, topic);
    // The inner server answers FACK to the poke, so r is 1, the outer callback returns FACK, and
    // the client sees result 1 with status FACK.
    hdata r = transact(server, "x", 1, to_inner, 0, CF_TEXT, XTYP_POKE, 2000, nullptr);
    --depth;
    return r ? hdata(FACK) : hdata(FNOTPROCESSED);
  };
  hconv c = connect(client, service, topic);
  uint32_t status = 0;
  EXPECT_EQ(transact(client, "go", 2, c, 0, CF_TEXT, XTYP_EXECUTE, 2000, &status), 1u);
  EXPECT_EQ(status, FACK);
  EXPECT_EQ(max_depth, 1);
}

// The timer callback below has no captures, so it finds the server instance through this global.
uint32_t g_server = 0;

TEST_F(Pair, HeldCallbacksTimeOutAndBlockedOnesComeAgain) {
  int calls = 0;
  bool block_once = false;
  hconv server_side = 0;
  server_fn = [&](uint16_t t, uint16_t, hconv c, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata {
    if (t == XTYP_CONNECT) return 1;
    // The confirmation hands over the server's own handle of the conversation, which
    // enable_callback needs further down to address this one conversation. Control then falls
    // through to the return of 0.
    if (t == XTYP_CONNECT_CONFIRM) server_side = c;
    if (t != XTYP_EXECUTE) return 0;
    // Counted before the block is decided, so a transaction that is blocked once and then repeated
    // counts twice.
    ++calls;
    if (block_once) {
      block_once = false;
      return CBR_BLOCK;
    }
    return FACK;
  };
  hconv c = connect(client, service, topic);
  ASSERT_NE(server_side, 0u);

  // Every callback held back: the client's wait ends at its time-out and
  // the transaction is withdrawn, never to run later.
  EXPECT_TRUE(enable_callback(server, 0, EC_DISABLE));
  uint32_t t0 = win::tick_count();
  EXPECT_EQ(transact(client, "a", 1, c, 0, CF_TEXT, XTYP_EXECUTE, 150, nullptr), 0u);
  EXPECT_EQ(last_error(client), DMLERR_EXECACKTIMEOUT);
  // The difference is taken in unsigned arithmetic and stays right even if the tick counter wraps
  // during the wait. The upper bound is loose to allow for a slow machine.
  EXPECT_GE(win::tick_count() - t0, 150u);
  EXPECT_LT(win::tick_count() - t0, 2000u);
  EXPECT_TRUE(enable_callback(server, 0, EC_ENABLEALL));
  // Pumping after callbacks are enabled gives a transaction left in a queue its chance to run;
  // calls staying 0 shows that none was.
  for (int k = 0; k < 20; ++k) pump(1);
  EXPECT_EQ(calls, 0);

  // The callback blocks once: the transaction waits until callbacks are
  // enabled again (by a timer here) and then comes a second time.
  block_once = true;
  uint16_t timer = win::set_timer(0, 0, 100, [](win::hwnd, uint16_t, uint16_t id, uint32_t) {
    // Killing the timer first makes it fire a single time.
    win::kill_timer(0, id);
    enable_callback(g_server, 0, EC_ENABLEALL);
  });
  // Must be set before the transact below, because the timer is meant to fire during that wait and
  // its callback reads this value.
  g_server = server;
  ASSERT_NE(timer, 0);
  uint32_t status = 0;
  EXPECT_EQ(transact(client, "b", 1, c, 0, CF_TEXT, XTYP_EXECUTE, 3000, &status), 1u);
  EXPECT_EQ(status, FACK);
  EXPECT_EQ(calls, 2);

  // Enable one: of two held conversations' transactions, one passes.
  calls = 0;
  // Here one conversation is held instead of the whole instance. "c" times out and is withdrawn,
  // so it does not use up the single pass given next: "d" takes that, "e" is held again, and calls
  // ends at 1.
  enable_callback(server, server_side, EC_DISABLE);
  EXPECT_EQ(transact(client, "c", 1, c, 0, CF_TEXT, XTYP_EXECUTE, 100, nullptr), 0u);
  EXPECT_EQ(calls, 0);
  enable_callback(server, server_side, EC_ENABLEONE);
  EXPECT_EQ(transact(client, "d", 1, c, 0, CF_TEXT, XTYP_EXECUTE, 1000, nullptr), 1u);
  EXPECT_EQ(transact(client, "e", 1, c, 0, CF_TEXT, XTYP_EXECUTE, 100, nullptr), 0u);
  EXPECT_EQ(calls, 1);
}

TEST_F(Pair, AdviseLinksCarryPostedData) {
  int value = 1;
  server_fn = [&](uint16_t t, uint16_t f, hconv, hsz a, hsz b, hdata, uint32_t, uint32_t) -> hdata {
    if (t == XTYP_CONNECT) return 1;
    if (t == XTYP_ADVSTART) return 1;
    // The value is read when the server is asked for it, not when the link starts. That is why the
    // client receives 5, set after the advise start, and not 1.
    if (t == XTYP_ADVREQ) {
      std::string v = std::to_string(value);
      return create_data(server, v.c_str(), static_cast<uint32_t>(v.size() + 1), 0, b, f, 0);
    }
    return 0;
  };
  std::vector<std::string> updates;
  client_fn = [&](uint16_t t, uint16_t, hconv, hsz, hsz b, hdata d, uint32_t, uint32_t) -> hdata {
    if (t == XTYP_ADVDATA) {
      EXPECT_EQ(compare_strings(b, item), 0);
      // The data was sent with its terminating zero; going through c_str() drops it, so the entry
      // compares equal to "5".
      updates.push_back(text_of(d).c_str());
      return FACK;
    }
    return 0;
  };
  hconv c = connect(client, service, topic);
  EXPECT_EQ(transact(client, nullptr, 0, c, item, CF_TEXT, XTYP_ADVSTART, 1000, nullptr), 1u);
  value = 5;
  post_advise(server, topic, item);
  // No link exists for this item, so it must add no update.
  post_advise(server, topic, create_string(server, "Elsewhere"));
  for (int k = 0; k < 10; ++k) pump(1);
  EXPECT_EQ(updates, std::vector<std::string>{"5"});
  // The stop succeeds although the server's callback answers it with 0; the posts after it no
  // longer reach the client.
  EXPECT_EQ(transact(client, nullptr, 0, c, item, CF_TEXT, XTYP_ADVSTOP, 1000, nullptr), 1u);
  post_advise(server, topic, item);
  for (int k = 0; k < 10; ++k) pump(1);
  EXPECT_EQ(updates.size(), 1u);
}

TEST_F(Pair, APartnerIsToldWhenTheConversationEnds) {
  int server_heard = 0, client_heard = 0;
  server_fn = [&](uint16_t t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata {
    if (t == XTYP_CONNECT) return 1;
    if (t == XTYP_DISCONNECT) ++server_heard;
    return FACK;
  };
  client_fn = [&](uint16_t t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) -> hdata {
    if (t == XTYP_DISCONNECT) ++client_heard;
    return 0;
  };
  hconv c = connect(client, service, topic);
  EXPECT_TRUE(disconnect(c));
  // The first call ended the conversation, so the handle is no longer valid for a second one.
  EXPECT_FALSE(disconnect(c));
  for (int k = 0; k < 5; ++k) pump(1);
  EXPECT_EQ(server_heard, 1);
  // The side that disconnects is not told about it itself. The count is still 0 here, so the 1
  // expected further down comes from the server's ending alone.
  EXPECT_EQ(client_heard, 0);

  // The server ends: the client hears of it and its transactions fail.
  c = connect(client, service, topic);
  ASSERT_NE(c, 0u);
  uninitialize(server);
  for (int k = 0; k < 5; ++k) pump(1);
  EXPECT_EQ(client_heard, 1);
  EXPECT_EQ(transact(client, "x", 1, c, 0, CF_TEXT, XTYP_EXECUTE, 100, nullptr), 0u);
  EXPECT_NE(last_error(client), DMLERR_NO_ERROR);
}

TEST_F(Pair, WildcardConnectsListTheServersPairs) {
  hsz system = create_string(server, "System");
  server_fn = [&](uint16_t t, uint16_t, hconv, hsz a, hsz b, hdata, uint32_t, uint32_t) -> hdata {
    if (t != XTYP_WILDCONNECT) return 0;
    // Room for three pairs, all zero. Two are filled in and the third stays zero to mark the end
    // of the list, which the client checks at offset 16.
    std::vector<uint8_t> list(3 * hszpair::BYTES, 0);
    hszpair::SERVICE.set(list.data(), service);
    hszpair::TOPIC.set(list.data(), topic);
    hszpair::SERVICE.set(list.data() + 8, service);
    hszpair::TOPIC.set(list.data() + 8, system);
    return create_data(server, list.data(), static_cast<uint32_t>(list.size()), 0, 0, 0, 0);
  };
  // Zero for both service and topic leaves them open. The result is a data handle holding the
  // list, to be read with get_data.
  hdata h = wild_connect(client, 0, 0);
  ASSERT_NE(h, 0u);
  std::vector<uint8_t> b(get_data(h, nullptr, 0, 0));
  get_data(h, b.data(), static_cast<uint32_t>(b.size()), 0);
  ASSERT_EQ(b.size(), 3 * hszpair::BYTES);
  EXPECT_EQ(hszpair::TOPIC.get(b.data()), topic);
  EXPECT_EQ(hszpair::TOPIC.get(b.data() + 8), system);
  EXPECT_EQ(hszpair::SERVICE.get(b.data() + 16), 0u);
}

TEST(DdeData, BytesLieInEmulatedMemory) {
  uint32_t inst = 0;
  initialize(&inst, &client_cb, APPCMD_CLIENTONLY);
  // The three bytes are placed at offset 2, so the block is 2 + 3 = 5 bytes long and begins with
  // two zeros.
  hdata h = create_data(inst, "xyz", 3, 2, 0, CF_TEXT, 0);
  ASSERT_NE(h, 0u);
  uint32_t size = 0;
  farptr f = access_data(h, &size);
  ASSERT_EQ(size, 5u);
  const uint8_t* p = mem::at(f, size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 5), std::string("\0\0xyz", 5));
  char part[2];
  // Two bytes from offset 3 of "\0\0xyz" are "yz". Offset 9 lies past the 5 bytes, so the later
  // call copies nothing and returns 0.
  EXPECT_EQ(get_data(h, part, 2, 3), 2u);
  EXPECT_EQ(std::string(part, 2), "yz");
  EXPECT_EQ(get_data(h, part, 2, 9), 0u);
  EXPECT_EQ(data_format(h), CF_TEXT);
  // 70000 bytes: a data handle may pass 64 KB.
  std::string big(70000, 'q');
  hdata g = create_data(inst, big.data(), 70000, 0, 0, CF_TEXT, 0);
  EXPECT_EQ(text_of(g), big);
  EXPECT_TRUE(free_data(h));
  // A freed handle is refused from then on: a second free fails and access_data gives address 0.
  EXPECT_FALSE(free_data(h));
  EXPECT_EQ(access_data(h, &size), 0u);
}

TEST(DdeFormats, RegisteredFormatsAreNamedWithoutRegardToCase) {
  uint16_t a = register_format("QuarnDummy1");
  // Registered formats are numbered from 0xC000 up, clear of the predefined ones such as CF_TEXT.
  EXPECT_GE(a, 0xC000);
  EXPECT_EQ(register_format("QUARNDUMMY1"), a);
  EXPECT_NE(register_format("QuarnDummy2"), a);
}

}  // namespace
