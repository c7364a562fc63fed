// The interfaces' SET commands and run-time environment through QNADAPT's
// exports: the grammar of the translator's SET words, the value area of
// the SET parameters, the entry table's growth and the SQL error report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qn/adapt/engine_records.h"
#include "qn/adapt/environment.h"
#include "qn/adapt/routing.h"
#include "qn/adapt/set_parameters.h"
#include "qn/adapt/tokenizer.h"
#include "qn/environment.h"
#include "services_fixture.h"

using namespace qn;
using namespace qn::test;
namespace senv = qn::adapt::env;

namespace {

// Runs SET texts, entry requests and error reports against one environment block that each
// SetCommands test makes fresh. SetUp looks up the row for a suffix, writes it and the static
// record's address into the file area, and makes the block with operation 1 of _QSENVRU; TearDown
// passes it to operation 6. The set method lays a text out in the command area and calls _QSLICTL,
// and the effect is read back from the settings word, the block's fields or captured output.
// Commands in one test share the block, so their order matters.
struct SetCommands : Services {
  uint32_t block = 0;
  Area file{600};
  Area command{300};
  Area static_record{32};
  uint8_t* b() { return mem::ptr(block, senv::kBlockBytes); }
  void SetUp() override {
    Services::SetUp();
    int32_t row = -1;
    char suffix[9] = "SQLORA  ";
    NTGTYP(suffix, &row);
    ASSERT_GE(row, 0);
    adapt::request::INTERFACE_ROW.set(file.p, row);
    // SET STATIC writes its word into this record, which _QSLICTL reaches through the file area,
    // so the link must be there before the first command.
    senv::FILE_STATIC_RECORD.set(file.p, static_record.fp);
    ASSERT_EQ(_QSENVRU(0, &block, 0, 1, row, 0, nullptr), 0);
    ASSERT_NE(block, 0u);
  }
  void TearDown() override {
    if (block) _QSENVRU(0, &block, 0, 6, 0, 0, nullptr);
  }
  int32_t set(const std::string& text, int32_t mode = 1, int32_t check = 0) {
    // A 16-bit length goes in front and the characters follow from byte 2 without a null, so the
    // 300-byte area takes at most 298. Bytes of a longer earlier command stay behind the text; the
    // length alone marks its end.
    st<int16_t>(command.p, int16_t(text.size()));
    std::memcpy(command.p + 2, text.data(), text.size());
    return _QSLICTL(command.p, mode, check, file.p, b(), 0, 0);
  }
  uint32_t settings() { return senv::SETTINGS.get(b()); }
};

// Bit numbers count from 0 at the low end and must stay below 32: bits({10, 12}) is 0x400 | 0x1000
// = 0x1400.
uint32_t bits(std::initializer_list<int> l) {
  uint32_t v = 0;
  for (int n : l) v |= 1u << n;
  return v;
}

TEST_F(SetCommands, AFreshBlockIsMadeWithOptimizationOn) {
  EXPECT_EQ(settings(), bits({senv::kMade, senv::kOptOn}));
  EXPECT_EQ(senv::ENTRY_CAPACITY.get(b()), 64);
  uint32_t again = block;
  EXPECT_EQ(_QSENVRU(0, &again, 0, 1, 0, 0, nullptr), 0);
  EXPECT_EQ(again, block) << "a second make leaves the block alone";
}

TEST_F(SetCommands, EveryKeywordOfTheGrammarSetsItsBitsAndGivesItsResult) {
  struct Case {
    const char* command;
    int32_t result;
    uint32_t on, off;  // bits set and bits clear afterwards
  } cases[] = {
      {"SET DEBUG SERVER", 0, bits({11}), bits({10})},
      {"SET DEBUG QUARN", 0, bits({10}), bits({11})},
      {"SET DEBUG QRN", 0, bits({10}), bits({11})},
      {"SET DEBUG LITE", 0, bits({13}), bits({12})},
      {"SET DEBUG HEAVY", 0, bits({12}), bits({13})},
      {"SET DEBUG", 0, 0, bits({11, 12, 13})},
      {"SET DEBUG WHAT", -1, 0, 0},
      {"SET AUTOCLOSE OFF", 0, 0, bits({29, 30})},
      {"SET AUTOCLOSE ON FIN", 0, 0, bits({29, 30})},
      {"SET AUTOCLOSE ON COMMAND", 0, bits({29}), bits({30})},
      {"SET AUTOCLOSE ON CMD", 0, bits({29}), bits({30})},
      {"SET AUTOCLOSE ON", 0, bits({29}), bits({30})},
      {"SET AUTOCLOSE ON COMMIT", 0, bits({30}), bits({29})},
      {"SET AUTOCOMMIT ON COMMAND", 0, 0, bits({19})},
      {"SET AUTOCOMMIT ON FIN", 0, bits({19}), 0},
      {"SET AUTOCOMMIT OFF", -1, 0, 0},
      {"SET AUTODISCONNECT OFF", 0, 0, bits({17, 18})},
      {"SET AUTODISCONNECT ON FIN", 0, 0, bits({17, 18})},
      {"SET AUTODISCONNECT ON", 0, bits({18}), bits({17})},
      {"SET AUTODISCONNECT ON COMMIT", 0, bits({17}), bits({18})},
      {"SET AUTODISCONNECT ON LOCK", -1, 0, 0},
      {"SET OPTIMIZATION SQL", 0, bits({27, 28}), 0},
      {"SET OPT STD", 0, bits({28}), bits({27})},
      {"SET OPTIMIZATION ON", 0, bits({28}), bits({27})},
      {"SET SQLJOIN OFF", 0, 0, bits({27, 28})},
      {"SET OPT QUARN", 0, bits({27}), bits({28})},
      {"SET OPT SOMETIMES", -1, 0, bits({27, 28})},
      {"SET ERRORTYPE DBMS", 0, 0, 0},
      {"SET ERRORTYPE QRN", 0, 0, 0},
      {"SET ERRORTYPE LOUD", 4, 0, 0},
      {"SET EXPLAIN ON", 0, 0, 0},  // the DBMS has no EXPLAIN: nothing changes
      {"SET STATIC NOBIND", 0, 0, 0},
      {"SET STATIC MAYBE", 4, 0, 0},
      {"SET DEFDATE OLD", 0, bits({15}), 0},
      {"SET DEFDATE NEW", 0, 0, bits({15})},
      {"SET DEFDATE SOON", -1, 0, 0},
      {"SET HVARS ON", 0, bits({14}), 0},
      {"SET HVARS OFF", 0, 0, bits({14})},
      {"SET HVARS 3", -1, 0, 0},
      {"SET SOURCE DEMO", -1, 0, 0},
      {"BEGIN TRANSACTION", -2, 0, 0},
      {"BEGIN TRANSACTION;", -2, 0, 0},
      {"BEGIN WORK", -1, 0, 0},
      {"LOCK TABLE X", -2, 0, 0},
      {"BT;", -2, 0, 0},
      {"SELECT * FROM T", -1, 0, 0},
      {"set opt sql", -1, 0, 0},  // the words are matched with their case
  };
  // The rows run in order on one block and build on each other. OPT QUARN leaves bit 27 on, for
  // instance, and the refused OPT SOMETIMES after it must still clear it, although it gives -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const uint32_t before = settings();
    EXPECT_EQ(set(c.command), c.result);
    const uint32_t after = settings();
    EXPECT_EQ(after & c.on, c.on);
    EXPECT_EQ(after & c.off, 0u);
    // Rows with a mask check just the bits they name. Two zero masks demand an untouched word,
    // also for commands that succeed, such as ERRORTYPE QRN, whose effect lies in another field.
    if (c.on == 0 && c.off == 0) {
      EXPECT_EQ(after, before) << "nothing else changes";
    }
  }
  EXPECT_EQ(senv::ERRORTYPE.get(b()), 1);
  EXPECT_EQ(senv::STATIC_WORD.get(static_record.p), 2);
}

TEST_F(SetCommands, ACheckOnlyCallChangesNothingAndDefdateLeavesTheOtherSettings) {
  EXPECT_EQ(set("SET AUTOCOMMIT ON FIN"), 0);
  EXPECT_EQ(set("SET AUTODISCONNECT ON COMMIT"), 0);
  EXPECT_EQ(set("SET OPT SQL"), 0);
  const uint32_t before = settings();
  EXPECT_EQ(set("SET DEFDATE OLD", 1, 1), 0);
  // This one is not check-only: with mode 2 the command still gives 0, but bit 14 stays as it was.
  EXPECT_EQ(set("SET HVARS ON", 2, 0), 0);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(set("SET DEFDATE NEW"), 0);
  EXPECT_EQ(settings(), before & ~bits({15}));
  EXPECT_EQ(set("SET DEBUG ZRALINE NAMEOFALINE"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b() + senv::DEBUG_NAME), 8), "NAMEOFAL");
}

TEST_F(SetCommands, ExplainAndGovernorNeedTheDbmsAndKeepTheirQueryNumber) {
  // Without these feature bits SET EXPLAIN ON gives 0 and has no effect, as the grammar table
  // shows, so they are set by hand first.
  senv::DBMS_FEATURES.set(b(), 2 | 4);
  EXPECT_EQ(set("SET EXPLAIN ON 12A4"), 0);
  const uint8_t* x = mem::ptr(senv::EXPLAIN_BLOCK.get(b()), senv::kExplainBytes);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(senv::EXPLAIN_FLAGS.get(x), 0x80);
  // The letter in 12A4 is dropped and the digits close up to 124, padded with blanks to eight.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(x + senv::QUERY_NUMBER), 8), "124     ");
  EXPECT_EQ(set("SET EXPLAIN MAYBE"), 4);
  EXPECT_EQ(set("SET GOVERNOR"), 4);
  EXPECT_EQ(set("SET GOVERNOR LIMIT 5000"), 0);
  // 0xC0 is the 0x80 of EXPLAIN plus 0x40 for the governor; the two commands refused with 4 in
  // between have not disturbed the first bit.
  EXPECT_EQ(senv::EXPLAIN_FLAGS.get(x), 0xC0);
  EXPECT_EQ(set("SET GOVERNOR OFF"), 0);
  EXPECT_EQ(set("SET EXPLAIN OFF"), 0);
  EXPECT_EQ(senv::EXPLAIN_FLAGS.get(x), 0);
}

TEST_F(SetCommands, TheSixtyFourthEntryIsTakenOnlyAfterTheTableGrew) {
  int32_t n = -1;
  for (int i = 0; i < 63; ++i) {
    ASSERT_EQ(_QSENVRU(0, &block, 0, 2, 0, 7, &n), 0);
    EXPECT_EQ(n, i);
  }
  EXPECT_EQ(senv::ENTRY_CAPACITY.get(b()), 64);
  // Entries 0 to 62 are taken, so number 63 would still fit in 64 places. The table grows by ten
  // on this call all the same, before its last place is used up.
  ASSERT_EQ(_QSENVRU(0, &block, 0, 2, 0, 7, &n), 0);
  EXPECT_EQ(n, 63);
  EXPECT_EQ(senv::ENTRY_CAPACITY.get(b()), 74);
  // A given-back entry is taken again before the table grows.
  int32_t five = 5;
  ASSERT_EQ(_QSENVRU(0, &block, 0, 3, 0, 0, &five), 0);
  ASSERT_EQ(_QSENVRU(0, &block, 0, 2, 0, 7, &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(senv::ENTRY_COUNT.get(b()), 64);
  // An operation with upper bits set does nothing.
  EXPECT_EQ(_QSENVRU(0, &block, 0, 0x10006, 0, 0, nullptr), 0);
  EXPECT_NE(block, 0u);
}

TEST_F(SetCommands, SetParametersFillTheirSlotsAndConfirmWithTheirMessage) {
  const std::string shown = output_of([] { EXPECT_EQ(_NTDMST("SQLWRITE", nullptr, "ON", -1, 1), 0); });
  EXPECT_NE(shown.find("(QRN1441) WRITE : ON"), std::string::npos) << shown;
  const uint32_t area = adapt::setp::value_area();
  int32_t held = 0;
  ASSERT_EQ(_QNQRYMBX(reinterpret_cast<const uint8_t*>("NTDMDATA"), &held), 0);
  EXPECT_EQ(uint32_t(held), area);
  // Slots are numbered from 1 and take 12 blank-padded bytes each: slot 41 starts at 12 * 40 =
  // 480, and the 696 bytes hold 58 slots.
  auto slot = [&](int r) { return std::string(reinterpret_cast<const char*>(mem::ptr(area, 696)) + 12 * (r - 1), 12); };
  EXPECT_EQ(slot(1), "ON          ");
  EXPECT_EQ(_NTDMST("ORAEMS_", "SQLORA  ", "DBMS", -1, 0), 0);
  EXPECT_EQ(slot(41), "DBMS        ");
  // ORAEMS_ belongs to one interface: with no suffix or another one the call still gives 0 but
  // stores nothing, so slot 41 keeps DBMS. A result of 0 is therefore no proof of a store.
  EXPECT_EQ(_NTDMST("ORAEMS_", nullptr, "XX", -1, 0), 0);
  EXPECT_EQ(_NTDMST("ORAEMS_", "SQLDBC  ", "XX", -1, 0), 0);
  EXPECT_EQ(slot(41), "DBMS        ");
  EXPECT_EQ(_NTDMST("SQLWRITE", nullptr, "ABCDEFGHIJKLMNOPQRST", 20, 0), 0);
  EXPECT_EQ(slot(1), "ABCDEFGHIJKL");
  const std::string silent = output_of([] { EXPECT_EQ(_NTDMST("HPQSMODE", nullptr, "FAST", -1, 1), 0); });
  EXPECT_EQ(silent, "");
  EXPECT_EQ(slot(52), "FAST        ");
}

TEST_F(SetCommands, SetQuestionStoresTheTranslatorsSettingsUnderTheInterfacesPrefix) {
  EXPECT_EQ(set("SET OPT QUARN"), 0);
  EXPECT_EQ(set("SET ERRORTYPE DBMS"), 0);
  const std::string shown = output_of([&] { EXPECT_EQ(set("SET ?"), 0); });
  EXPECT_NE(shown.find("(QRN1445) OPTIMIZATION : QUARN"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(QRN1441) WRITE : OFF"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(QRN1484) ERROR MESSAGES : DBMS"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(QRN1552) DEFAULT DATE : NEW"), std::string::npos) << shown;
  EXPECT_EQ(output_of([&] { EXPECT_EQ(set("SET ? QUIET"), 0); }), "");
}

TEST_F(SetCommands, TheSqlErrorReportShowsTheCodeThePendingMessageAndText) {
  senv::SQL_CODE.set(b(), -204);
  senv::PENDING_MESSAGE.set(b(), 5);
  const char text[] = "NO SUCH TABLE";
  std::memcpy(b() + senv::PENDING_TEXT, text, sizeof text - 1);
  senv::PENDING_TEXT_LENGTH.set(b(), int32_t(sizeof text - 1));
  int32_t result = 0;
  const std::string shown = output_of([&] { result = _QSERR2(0, nullptr, 0, b(), 0); });
  EXPECT_EQ(result, 1400);
  // The code is shown twice, in decimal and as its 32-bit pattern: 0x100000000 - 204 is
  // 0xFFFFFF34.
  EXPECT_NE(shown.find("(QRN1400) SQL ERROR CODE : -204/FFFFFF34"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(QRN1355)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("NO SUCH TABLE"), std::string::npos) << shown;
  // Reporting uses the pending message and text up, so a later report does not show them again.
  EXPECT_EQ(senv::PENDING_MESSAGE.get(b()), 0);
  EXPECT_EQ(senv::PENDING_TEXT_LENGTH.get(b()), 0);
  EXPECT_EQ(_QSERR2(7, "TABLE1  ", 0, b(), 0), 1357);
}

}  // namespace

namespace {

TEST(TableAccess, EveryTableIsAllowedAndTheTextsStayAsTheyAre) {
  uint8_t texts[4][12];
  for (int i = 0; i < 4; ++i) {
    qn::st<int16_t>(texts[i], 8);
    std::memcpy(texts[i] + 2, "ABCDEFGH", 8);
  }
  uint8_t before[4][12];
  // The copy takes all 48 bytes, two behind each ten-byte text included, so a write past a text's
  // end is noticed too.
  std::memcpy(before, texts, sizeof texts);
  EXPECT_EQ(_QSACCHK(texts[0], texts[1], texts[2], texts[3]), 1);
  EXPECT_EQ(std::memcmp(before, texts, sizeof texts), 0);
}

}  // namespace
