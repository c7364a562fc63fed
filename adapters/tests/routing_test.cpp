// SUFFIX routing and the interface control blocks as the adapter modules
// meet them: every SUFFIX and alias under every switch state, the row
// columns, the three blocks found through their mailboxes, their context
// slots, and their release.
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "qn/adapt/control_blocks.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/routing.h"
#include "rerun_test.h"
#include "temp_dir.h"

using namespace qn;
using namespace qn::adapt;
using adapt_test::word8;

namespace {

struct AdapterRouting : adapt_test::Adapter {
  int32_t row_of(const std::string& suffix) {
    int32_t row = -99;
    ADAPT(NTGTYP)(word8(suffix).data(), &row);
    return row;
  }
  uint8_t* user() { return mem::ptr(mailbox(kUserMailbox), usrcb::kBytes); }
  uint8_t* server() { return mem::ptr(mailbox(kServerMailbox), srvcb::kBytes); }
  uint8_t* shared() { return mem::ptr(mailbox(kSharedMailbox), msocb::kBytes); }
  // Sets the three switches of the user block (made on the way).
  void switches(int32_t s1, int32_t s2, int32_t s3) {
    farptr at = 0;
    ADAPT(NTSVSM)(&at);
    ASSERT_NE(at, 0u);
    st<int32_t>(mem::at(at, 4), s1);
    usrcb::SWITCH2.set(user(), s2);
    usrcb::SWITCH3.set(user(), s3);
  }
  std::string column(decltype(NTGMNM)* f, int32_t row) {
    char w[8];
    f(&row, w);
    return std::string(w, 8);
  }
  int32_t flag(decltype(NTGOCC)* f, int32_t row) {
    int32_t v = -1;
    f(&row, &v);
    return v;
  }
};

}  // namespace

TEST_F(AdapterRouting, EverySuffixAndAliasUnderEverySwitchState) {
  struct Case {
    const char* suffix;
    int32_t s1, s2, s3;
    int32_t row;
  } cases[] = {
      // Kind 0 aliases apply whatever the switches say.
      {"SQL", 1, 0, 0, -1},      {"DB2", 1, 0, 0, -1},      {"IDMSIN", 1, 0, 0, -1},  {"SYBASE", 0, 0, 0, 6},
      {"OS2EE", 0, 0, 0, 1},     {"ODBC", 0, 1, 1, 7},      {"FIXX", 0, 0, 0, 32},    {"FIXX", 1, 0, 0, 32},
      // Kind 1: switch 1 sends the record files to VSAMX.
      {"VSAM", 1, 0, 0, 32},     {"VSAM", 0, 0, 0, 27},     {"ISAM", 1, 0, 0, 32},    {"ISAM", 0, 0, 0, 24},
      {"FIX", 1, 0, 0, 32},      {"FIX", 0, 0, 0, 25},      {"PRIVATE", 1, 0, 0, 32}, {"PRIVATE", 0, 0, 0, 26},
      {"BTRIEVE", 1, 0, 0, 32},  {"BTRIEVE", 0, 0, 0, 42},
      // Kinds 2 and 3: the replacement is no SUFFIX of the table.
      {"IMS", 1, 0, 0, 23},      {"IMS", 1, 1, 0, -1},      {"ADBSIN", 1, 0, 0, 9},   {"ADBSIN", 1, 0, 1, -1},
      // Plain SUFFIXes.
      {"SQLODBC", 1, 0, 0, 7},   {"SQLDBC", 1, 0, 0, 0},    {"SQLIDM", 1, 0, 0, 12},  {"VSAMXMI", 1, 0, 0, 37},
      {"QQRN1", 1, 0, 0, 41},    {"NOSUCH", 1, 0, 0, -1},   {"QRN", 1, 0, 0, -1},     {"", 1, 0, 0, -1},
      {"sqlodbc", 1, 0, 0, -1},  {"XXX", 1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    switches(c.s1, c.s2, c.s3);
    EXPECT_EQ(row_of(c.suffix), c.row) << c.suffix << " with switches " << c.s1 << c.s2 << c.s3;
  }
}

TEST_F(AdapterRouting, XxxTakesTheDefaultSuffixOfTheUserBlock) {
  EXPECT_EQ(row_of("XXX"), -1) << "a blank default leaves XXX as it is";
  std::memcpy(usrcb::DEFAULT_SUFFIX.in(user()), "SQLSYB  ", 8);
  EXPECT_EQ(row_of("XXX"), 6);
  char w[8];
  ADAPT(NTGDFT)(w);
  EXPECT_EQ(std::string(w, 8), "SQLSYB  ");
  // The default goes through the aliases too.
  std::memcpy(usrcb::DEFAULT_SUFFIX.in(user()), "ODBC    ", 8);
  EXPECT_EQ(row_of("XXX"), 7);
}

TEST_F(AdapterRouting, EveryRowsSuffixFindsItsRowExceptWhereAnEarlierRowOrAnAliasWins) {
  switches(0, 0, 0);
  for (int32_t r = 0; r < 43; ++r) {
    const std::string suffix = column(ADAPT(NTGSUF), r);
    int32_t expected = r == 14 ? 12 : r == 30 ? 32 : r;
    EXPECT_EQ(row_of(suffix), expected) << "row " << r << " " << suffix;
  }
}

TEST_F(AdapterRouting, RowColumnsAndRowsOutsideTheTable) {
  EXPECT_EQ(column(ADAPT(NTGMNM), 32), "VSAMX   ");
  EXPECT_EQ(column(ADAPT(NTGMNM), 41), "QRNQMF  ");
  EXPECT_EQ(column(ADAPT(NTGPHY), 7), "ODBC    ");
  EXPECT_EQ(column(ADAPT(NTGPHY), 40), "QNHLIX  ");
  EXPECT_EQ(column(ADAPT(NTGXMI), 29), "VSAMXMI ");
  EXPECT_EQ(column(ADAPT(NTGXMI), 37), "        ");
  for (int32_t r : {43, 44, -1, 1000})
    for (auto* f : {ADAPT(NTGMNM), ADAPT(NTGSUF), ADAPT(NTGPHY), ADAPT(NTGXMI)})
      EXPECT_EQ(column(f, r), "        ") << "row " << r;
  EXPECT_EQ(flag(ADAPT(NTGOCC), 32), 1);
  EXPECT_EQ(flag(ADAPT(NTGOCC), 21), 0);
  EXPECT_EQ(flag(ADAPT(NTGRF1), 21), 0);
  EXPECT_EQ(flag(ADAPT(NTGFIJ), 23), 1);
  EXPECT_EQ(flag(ADAPT(NTGGIN), 23), 0);
  EXPECT_EQ(flag(ADAPT(NTGRF1), 7), 1);
  for (int32_t r : {44, -1})
    for (auto* f : {ADAPT(NTGRF1), ADAPT(NTGFIJ), ADAPT(NTGGIN), ADAPT(NTGOCC)}) EXPECT_EQ(flag(f, r), 0);
}

TEST_F(AdapterRouting, TheBlocksAreFoundThroughTheirMailboxesWithTheirFieldsInPlace) {
  EXPECT_EQ(mailbox(kUserMailbox), 0u) << "no block before the first call that needs one";
  EXPECT_EQ(row_of("VSAM"), 32);
  uint8_t* u = user();
  uint8_t* s = server();
  uint8_t* m = shared();
  ASSERT_TRUE(u && s && m);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cb::EYE_CATCHER.in(u)), 8), "ISUSRCB ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cb::EYE_CATCHER.in(s)), 8), "ISSRVCB ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cb::EYE_CATCHER.in(m)), 8), "ISMSOCB ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(usrcb::DEFAULT_SUFFIX.in(u)), 8), "        ");
  EXPECT_EQ(usrcb::SWITCH1.get(u), 1);
  EXPECT_EQ(usrcb::SWITCH2.get(u), 0);
  EXPECT_EQ(usrcb::SWITCH3.get(u), 0);
  EXPECT_EQ(cb::OWNER.get(u), 0);
  // The stamp is the clock's time text, hh.mm.ss.
  const std::string stamp(reinterpret_cast<char*>(cb::STAMP.in(u)), 8);
  EXPECT_EQ(stamp[2], '.') << stamp;
  EXPECT_EQ(stamp[5], '.') << stamp;
  EXPECT_EQ(srvcb::USERS.get(s), 1);
  EXPECT_EQ(srvcb::FIRST_USER.get(s), mailbox(kUserMailbox));
  EXPECT_EQ(srvcb::LAST_USER.get(s), mailbox(kUserMailbox));
  EXPECT_EQ(usrcb::NEXT.get(u), 0u);
  EXPECT_EQ(usrcb::PREVIOUS.get(u), 0u);
  // NTSVSM names switch 1 of that block.
  farptr sw = 0;
  ADAPT(NTSVSM)(&sw);
  EXPECT_EQ(sw, mailbox(kUserMailbox) + usrcb::SWITCH1.off);
  // The same blocks on every later call.
  const farptr before = mailbox(kUserMailbox);
  row_of("IMS");
  EXPECT_EQ(mailbox(kUserMailbox), before);
  EXPECT_EQ(ADAPT(_NTGMSOCB)(5), mailbox(kSharedMailbox)) << "an existing shared block keeps its owner";
  EXPECT_EQ(cb::OWNER.get(shared()), 0);
}

TEST_F(AdapterRouting, ContextSlotsLieInTheBlockTheKindChooses) {
  struct Case {
    int32_t kind, row;
    const char* mailbox;
    uint32_t offset;  // 0: a null address
  } cases[] = {
      {0, 0, kUserMailbox, 48},   {0, 44, kUserMailbox, 48 + 4 * 44}, {1, 7, kServerMailbox, 24 + 4 * 7},
      {2, 3, kSharedMailbox, 60 + 44 * 3}, {2, 44, kSharedMailbox, 60 + 44 * 44},
      {3, 1, nullptr, 0},          {-1, 1, nullptr, 0},   {0, 45, nullptr, 0},  {1, -1, nullptr, 0},
  };
  for (const Case& c : cases) {
    farptr at = 0xDEAD;
    ADAPT(NTGCTXL)(c.kind, &c.row, &at);
    if (c.mailbox == nullptr) EXPECT_EQ(at, 0u) << c.kind << "/" << c.row;
    else EXPECT_EQ(at, mailbox(c.mailbox) + c.offset) << c.kind << "/" << c.row;
  }
  // NTGCTX is the user block's.
  const int32_t row = 30;
  farptr at = 0;
  ADAPT(NTGCTX)(&row, &at);
  EXPECT_EQ(at, mailbox(kUserMailbox) + usrcb::CONTEXT.at(30));
  // A slot keeps what an adapter stores there.
  st<uint32_t>(mem::at(at, 4), 0x12345678);
  ADAPT(NTGCTX)(&row, &at);
  EXPECT_EQ(ld<uint32_t>(mem::at(at, 4)), 0x12345678u);
}

TEST_F(AdapterRouting, ReleasingTheUserBlockFreesOnlyWhatTheOwnerMadeAndUnlinksOnce) {
  EXPECT_EQ(ADAPT(_NTDUSRCB)(0), -1) << "no user block yet";
  row_of("VSAM");
  const farptr u = mailbox(kUserMailbox);
  // Another owner: unlinked and counted down, nothing freed, the mailbox
  // still names the block.
  EXPECT_EQ(ADAPT(_NTDUSRCB)(7), 0);
  EXPECT_EQ(mailbox(kUserMailbox), u);
  ASSERT_NE(server(), nullptr);
  EXPECT_EQ(srvcb::USERS.get(server()), 0);
  EXPECT_EQ(srvcb::FIRST_USER.get(server()), 0u);
  EXPECT_EQ(srvcb::LAST_USER.get(server()), 0u);
  EXPECT_NE(mem::ptr(u, usrcb::kBytes), nullptr) << "not freed";
  // Again: the block is no longer linked, so the count stays.
  EXPECT_EQ(ADAPT(_NTDUSRCB)(7), 0);
  EXPECT_EQ(srvcb::USERS.get(server()), 0);
  // The creator's release frees the user block; the server block, with
  // its count already at 0 and its owner matching, goes with the shared
  // block.
  EXPECT_EQ(ADAPT(_NTDUSRCB)(0), 0);
  EXPECT_EQ(mailbox(kUserMailbox), 0u);
  EXPECT_EQ(mailbox(kServerMailbox), 0u);
  EXPECT_EQ(mailbox(kSharedMailbox), 0u);
  EXPECT_EQ(ADAPT(_NTDUSRCB)(0), 0) << "the mailboxes hold null blocks";
  // The next routing call makes them anew.
  EXPECT_EQ(row_of("VSAM"), 32);
  EXPECT_NE(mailbox(kUserMailbox), 0u);
}

// The blocks are registered shared, server, user: with room for one or
// two more mailboxes only the first ones come, and the routing goes on
// without a user block (no switch-dependent alias, no default).
TEST_F(AdapterRouting, RegistrationOrderShowsWhenTheMailboxTableFillsUp) {
  // The message services' own mailbox first, so that their reports can
  // be written.
  int32_t form = 1, old = 0;
  ADAPT(_EMGTXF)(&form, &old);
  auto fill = [&](int limit) {
    int n = 0;
    for (; n < limit; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "FILL%04d", n);
      int32_t value = 1, full = 0;
      core<void(const uint8_t*, const int32_t*, int32_t*)>("_MBXWRT")(reinterpret_cast<const uint8_t*>(name), &value,
                                                                      &full);
      if (full) break;
    }
    return n;
  };
  const char* fill_env = std::getenv("QN_TEST_MAILBOX_FILL");
  if (fill_env == nullptr) {
    const int free_entries = fill(1000);
    ASSERT_GE(free_entries, 3);
    const std::string out = qn::test::temp_dir_for_run() + "/child.out";
    for (int left : {0, 1, 2})
      EXPECT_EQ(qn::test::rerun_current_test(out, {{"QN_TEST_MAILBOX_FILL", std::to_string(free_entries - left)},
                                                   {"QN_TEST_MAILBOX_LEFT", std::to_string(left)}}),
                "")
          << "room for " << left;
    return;
  }
  // In the child: the table has room for `left` more entries.
  const int fill_count = std::atoi(fill_env);
  const int left = std::atoi(std::getenv("QN_TEST_MAILBOX_LEFT"));
  ASSERT_EQ(fill(fill_count), fill_count);
  const std::string shown =
      output_of([&] { EXPECT_EQ(row_of("VSAM"), 27) << "without a user block switch 1 cannot send VSAM on"; });
  EXPECT_NE(shown.find("(QRN1176) MAILBOX TABLE FULL"), std::string::npos) << shown;
  EXPECT_EQ(mailbox(kSharedMailbox) != 0, left >= 1);
  EXPECT_EQ(mailbox(kServerMailbox) != 0, left >= 2);
  EXPECT_EQ(mailbox(kUserMailbox), 0u);
  if (left == 2) {
    // The user block that could not be registered is not left linked.
    EXPECT_EQ(srvcb::USERS.get(server()), 0);
    EXPECT_EQ(srvcb::FIRST_USER.get(server()), 0u);
    row_of("VSAM");
    EXPECT_EQ(srvcb::USERS.get(server()), 0) << "a second try adds no unreachable user";
  }
}

// The data-maintenance module binds NTGTYP, REFCH and TEXTSM through QNSTUB,
// which hands them on to this library.
TEST_F(AdapterRouting, QnstubHandsTheRoutingEntriesOnToTheLibrary) {
  const mod::hmodule stub = mod::load("QNSTUB");
  auto* ntgtyp = reinterpret_cast<decltype(NTGTYP)*>(mod::sym(stub, "NTGTYP"));
  ASSERT_NE(ntgtyp, nullptr);
  ASSERT_NE(reinterpret_cast<void*>(ntgtyp), mod::sym(adapt, "NTGTYP")) << "QNSTUB's own entry";
  for (const auto& [suffix, row] : std::vector<std::pair<std::string, int32_t>>{
           {"NOSUCH", -1}, {"SQLODBC", 7}, {"ODBC", 7}, {"GNTINT", -1}, {"VSAM", 32}}) {
    int32_t r = -99;
    ntgtyp(word8(suffix).data(), &r);
    EXPECT_EQ(r, row) << suffix;
  }
  auto* refch = reinterpret_cast<void (*)(char*, int32_t*)>(mod::sym(stub, "REFCH"));
  std::string type = word8("QRN");
  int32_t status = -1;
  refch(type.data(), &status);
  EXPECT_EQ(type, std::string("REQUARN\0", 8));
  EXPECT_EQ(status, 0);
}
