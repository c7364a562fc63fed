// The server settings dialog played as a user plays it: what it shows for
// a kind the caller fixed or the user chose, what OK hands back and
// composes, what the profile keeps (never the password), the ODBC driver
// manager's sources, and the boxes of an interface that cannot be loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "reduced_install.h"
#include "qn/dialog.h"
#include "qn/log.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/serverdlg.h"

using namespace qn;
using dlg::Step;
namespace ss = qn::sqlsec;

namespace {

// Plays the dialog without a screen: present() stands in for the user, records what is shown and
// plays the steps listed in answers(). The record and its five text buffers lie in one block, so
// the tests can read what OK copied back.
struct ServerSettings : test::DeskDrive {
  uint16_t sel = 0;
  void SetUp() override {
    DeskDrive::SetUp();
    // The facade reaches the engine's modules only beside the host program.
    mod::register_program("WQUARN", "/proc/self/exe");
    dlg::set_presenter(&present);
    // These lists are static and outlast a test, so what an earlier test left must go, or
    // present() would pair views with the wrong answers.
    views().clear();
    answers().clear();
    ui::clear_boxes();
    // The record lies at offset 0 and text k at RECORD_BYTES + k * TEXT_BYTES. The block is
    // zeroed, so a buffer that no test fills reads as an empty text.
    sel = mem::alloc(ss::RECORD_BYTES + 5 * ss::TEXT_BYTES);
    std::memset(mem::at(mkfp(sel, 0), ss::RECORD_BYTES + 5 * ss::TEXT_BYTES), 0,
                ss::RECORD_BYTES + 5 * ss::TEXT_BYTES);
  }
  // The presenter is set for the whole program; taking it out keeps later tests from being
  // answered out of these lists.
  void TearDown() override { dlg::set_presenter(nullptr); }

  // The connection record, the buffers of those wanted (want: server,
  // database, user, password, source) filled with the caller's texts.
  uint8_t* record(const std::vector<bool>& want = {true, true, true, true, true},
                  const std::vector<std::string>& texts = {}) {
    uint8_t* r = mem::at(mkfp(sel, 0), ss::RECORD_BYTES);
    // The order here, server, database, user, password, source, is also the order of want, of
    // texts and of the k in buffer(k).
    const At<farptr> at[] = {ss::SERVER, ss::DATABASE, ss::USER, ss::PASSWORD, ss::SOURCE};
    for (int k = 0; k < 5; ++k) {
      farptr b = mkfp(sel, uint16_t(ss::RECORD_BYTES + k * ss::TEXT_BYTES));
      // A field that is not wanted gets a null pointer in the record, while its buffer stays where
      // it is. AFieldNotWantedIsDisabledAndItsBufferUntouched builds on that.
      at[k].set(r, want[k] ? b : 0);
      // The texts may be fewer than five; buffers past them keep what they hold. A text must fit
      // TEXT_BYTES with its closing zero.
      if (k < int(texts.size())) std::strcpy(reinterpret_cast<char*>(mem::at(b, ss::TEXT_BYTES)), texts[k].c_str());
    }
    return r;
  }
  std::string buffer(int k) {
    // 21 is the 20 characters an edit accepts plus the closing zero.
    return reinterpret_cast<const char*>(mem::at(mkfp(sel, uint16_t(ss::RECORD_BYTES + k * ss::TEXT_BYTES)), 21));
  }

  static std::vector<dlg::View>& views() {
    static std::vector<dlg::View> v;
    return v;
  }
  static std::vector<std::vector<Step>>& answers() {
    static std::vector<std::vector<Step>> a;
    return a;
  }
  static bool present(const dlg::View& view, std::vector<Step>* steps) {
    // The view is stored before the steps are played, so it shows the dialog as it stood when the
    // user was asked, not what the steps then typed.
    views().push_back(view);
    // The n-th view takes the n-th list of steps. If the dialog asks more often than the test has
    // answers, false tells it that there is none.
    if (answers().size() < views().size()) return false;
    *steps = answers()[views().size() - 1];
    return true;
  }
  static const dlg::Field& field(const dlg::View& v, uint16_t id) {
    for (const dlg::Field& f : v.fields)
      if (f.id == id) return f;
    // An empty field is returned after the failure is noted, so the caller's checks can go on
    // without a bad reference.
    static dlg::Field none;
    ADD_FAILURE() << "no control " << id;
    return none;
  }
  // The whole file as text, so a search for a password covers all sections and keys.
  std::string ini() { return read(windir + "/WQUARN.INI"); }
};

TEST_F(ServerSettings, AFixedKindShowsItsNameAndTheRememberedValues) {
  profile::write_string("SQLServer", "ServerName", "BIGBOX", "WQUARN.INI");
  profile::write_string("SQLServer", "UserId", "ANNA", "WQUARN.INI");
  answers() = {{Step{Step::Type, 24902, 0, "SECRET"}, Step{Step::Click, 1}}};
  // The return is 1 for OK and 0 for Cancel. The last false leaves out the source, which a SQL
  // Server connection is not asked for here.
  EXPECT_EQ(DOSQLSEC(0, ss::SQLSERVER, record({true, true, true, true, false})), 1);
  ASSERT_EQ(views().size(), 1u);
  const dlg::View& v = views()[0];
  EXPECT_EQ(v.caption, "Server Settings");
  EXPECT_EQ(field(v, 24916).text, "SQL Server");
  EXPECT_TRUE(field(v, 24916).visible);
  EXPECT_FALSE(field(v, 24914).visible);
  EXPECT_FALSE(field(v, 24914).enabled);
  EXPECT_EQ(field(v, 24905).text, "BIGBOX");
  EXPECT_EQ(field(v, 24904).text, "") << "the DB2/2 database of the profile, none";
  EXPECT_EQ(field(v, 24901).text, "ANNA");
  EXPECT_TRUE(field(v, 1).enabled) << "OK with a fixed kind";
  // The server comes before it but already holds BIGBOX from the profile, so the focus goes on to
  // the database.
  EXPECT_TRUE(field(v, 24904).focused) << "the first empty prepared edit";
  EXPECT_FALSE(field(v, 24913).enabled) << "no source wanted";
  EXPECT_FALSE(field(v, 24911).enabled);
  for (uint16_t id : {24905, 24904, 24901, 24902}) EXPECT_EQ(field(v, id).limit, 20) << id;
  // The user typed nothing but the password; the remembered server and user are copied to the
  // caller all the same.
  EXPECT_EQ(buffer(0), "BIGBOX");
  EXPECT_EQ(buffer(2), "ANNA");
  EXPECT_EQ(buffer(3), "SECRET");
  EXPECT_EQ(ini().find("SECRET"), std::string::npos);
}

TEST_F(ServerSettings, AFieldNotWantedIsDisabledAndItsBufferUntouched) {
  uint8_t* r = record({true, false, true, true, true});
  // The database's buffer lies where it would be; it holds a text of its
  // own that must stay.
  std::strcpy(reinterpret_cast<char*>(mem::at(mkfp(sel, uint16_t(ss::RECORD_BYTES + ss::TEXT_BYTES)), 21)), "KEEP");
  answers() = {{Step{Step::Type, 24905, 0, "SRV ONE"}, Step{Step::Click, 1}}};
  EXPECT_EQ(DOSQLSEC(0, ss::SQLSERVER, r), 1);
  ASSERT_EQ(views().size(), 1u);
  EXPECT_FALSE(field(views()[0], 24904).enabled);
  // Goes with the database edit 24904: when the field is not wanted, both controls are disabled.
  EXPECT_FALSE(field(views()[0], 24907).enabled);
  EXPECT_TRUE(field(views()[0], 24905).enabled);
  EXPECT_EQ(buffer(1), "KEEP");
  EXPECT_EQ(buffer(0), "SRV") << "a server of two words gives its first";
  // The profile must get the same cut word as the caller, not the "SRV ONE" that was typed.
  EXPECT_EQ(profile::get("SQLServer", "ServerName", "", "WQUARN.INI"), "SRV");
}

TEST_F(ServerSettings, CancelAfterEditingLeavesTheProfileAsItWas) {
  profile::write_string("Oracle", "UserId", "SCOTT", "WQUARN.INI");
  // The complete text of the file, so that a key added by Cancel would show as well as a changed
  // one.
  const std::string before = ini();
  answers() = {{Step{Step::Type, 24905, 0, "OTHER"}, Step{Step::Type, 24901, 0, "NOBODY"}, Step{Step::Click, 2}}};
  // Just the server is preset by the caller, so the server shows the caller's text while the user
  // id still comes from the profile.
  EXPECT_EQ(DOSQLSEC(0, ss::ORACLE, record({true, true, true, true, true}, {"CALLERS"})), 0);
  EXPECT_EQ(ini(), before);
  EXPECT_EQ(buffer(0), "CALLERS") << "Cancel copies nothing";
  ASSERT_EQ(views().size(), 1u);
  EXPECT_EQ(field(views()[0], 24905).text, "CALLERS") << "the caller's text over the profile's";
  EXPECT_EQ(field(views()[0], 24901).text, "SCOTT");
  EXPECT_EQ(field(views()[0], 24916).text, "Oracle");
  // Esc is Cancel too.
  views().clear();
  answers() = {{Step{Step::Key, 0, 0x1B}}};
  // record() does not clear the buffers, so the server still holds CALLERS here; it is the
  // unchanged profile that counts.
  EXPECT_EQ(DOSQLSEC(0, ss::ORACLE, record()), 0);
  EXPECT_EQ(ini(), before);
}

TEST_F(ServerSettings, ChoosingAKindWhoseSoftwareIsMissingSaysSo) {
  answers() = {{Step{Step::Select, 24914, 0, "Oracle"}}, {Step{Step::Click, 2}}};
  // Kind 0 leaves the choice to the user, so the list 24914 is shown in place of the fixed name
  // 24916.
  EXPECT_EQ(DOSQLSEC(0, 0, record()), 0);
  ASSERT_GE(views().size(), 1u);
  const dlg::View& v = views()[0];
  EXPECT_FALSE(field(v, 24916).visible);
  EXPECT_TRUE(field(v, 24914).visible);
  EXPECT_EQ(field(v, 24914).items, (std::vector<std::string>{"DB2/2", "ZRA", "Oracle", "Microsoft SQL Server",
                                                             "Sybase SQL Server", "Teradata", "ODBC"}));
  EXPECT_FALSE(field(v, 1).enabled) << "no kind yet, no OK";
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Unable to load Oracle software...");
  EXPECT_EQ(ui::boxes()[0].caption, "Server Security Settings");
  // 0xF0 picks the icon bits out of the style, so the buttons of the box are not compared.
  EXPECT_EQ(ui::boxes()[0].style & 0xF0, unsigned(ui::MB_ICONEXCLAMATION));
  // The dialog stays open after the box and asks again; the second list of steps then cancels it.
  ASSERT_EQ(views().size(), 2u);
  EXPECT_FALSE(field(views()[1], 1).enabled) << "OK stays as it was";
}

TEST_F(ServerSettings, OdbcListsTheSourcesOfOdbcIni) {
  // No ODBC.INI: an empty list and no box.
  answers() = {{Step{Step::Select, 24914, 0, "ODBC"}}, {Step{Step::Click, 2}}};
  EXPECT_EQ(DOSQLSEC(0, 0, record()), 0);
  ASSERT_EQ(views().size(), 2u);
  EXPECT_TRUE(field(views()[1], 24910).visible);
  EXPECT_FALSE(field(views()[1], 24913).visible);
  EXPECT_TRUE(field(views()[1], 24910).items.empty());
  EXPECT_TRUE(ui::boxes().empty());
  // Choosing ODBC enables OK even with no source to pick, as its software could be loaded.
  EXPECT_TRUE(field(views()[1], 1).enabled);

  // A source whose name would not fit the 20 characters is not offered.
  std::ofstream(windir + "/ODBC.INI") << "[ODBC Data Sources]\r\nDEMO=sqlite\r\nPGDEMO=postgresql\r\n"
                                         "A_SOURCE_NAME_OF_25_CHARS=sqlite\r\n\r\n"
                                         "[DEMO]\r\nDriver=sqlite\r\nDatabase=demo.db\r\n";
  // PGDEMO is the second source on purpose: were the profile's value to win, the result would be
  // PGDEMO and not DEMO.
  profile::write_string("ODBC", "Source", "PGDEMO", "WQUARN.INI");
  // present() picks its steps by the number of views, so the list must be emptied before new
  // answers are set.
  views().clear();
  CStringArray commands;
  answers() = {{Step{Step::Select, 24914, 0, "ODBC"}},
               {Step{Step::Type, 24901, 0, "ME"}, Step{Step::Type, 24902, 0, "PW"}, Step{Step::Click, 1}}};
  // Built directly instead of through DOSQLSEC, because the test needs result() and the list of
  // commands.
  CSERVERSETTINGSDLG dialog(0, 0, record(), &commands);
  EXPECT_EQ(dialog.DOMODAL(), 1);
  ASSERT_EQ(views().size(), 2u);
  EXPECT_EQ(field(views()[1], 24910).items, (std::vector<std::string>{"DEMO", "PGDEMO"}));
  // The interface's first source came in over the profile's.
  EXPECT_EQ(dialog.result(CSERVERSETTINGSDLG::SOURCE), "DEMO");
  std::vector<std::string> got;
  for (int i = 0; i < commands.GetSize(); ++i) got.push_back(commands[i].str());
  // The server and database are empty and give no command. The password goes into a command for
  // the engine, in contrast to the profile.
  EXPECT_EQ(got, (std::vector<std::string>{"SQL SQLODBC SET SOURCE DEMO", "SQL SQLODBC SET USER ME",
                                           "SQL SQLODBC SET PASSWORD PW"}));
}

TEST_F(ServerSettings, ZraOffersTheMiddlewaresServers) {
  profile::write_string("ZRA Servers", "SRV1", "one.db", "WQUARN.INI");
  profile::write_string("ZRA Servers", "SRV2", "two.db", "WQUARN.INI");
  // SRV2 is the second server, so selection 1, counted from 0, shows that the remembered one was
  // found and not merely the first entry.
  profile::write_string("ZRA", "ServerName", "SRV2", "WQUARN.INI");
  CStringArray commands;
  answers() = {{Step{Step::Select, 24914, 0, "ZRA"}}, {Step{Step::Select, 24912, 0, "SRV1"}, Step{Step::Click, 1}}};
  {
    // The profile is written when the dialog object is destroyed, not when OK is pressed. The
    // block ends its life before the last line of the test: SRV2 is still there inside, SRV1 after
    // it.
    CSERVERSETTINGSDLG dialog(0, 0, record(), &commands);
    EXPECT_EQ(dialog.DOMODAL(), 1);
    EXPECT_EQ(profile::get("ZRA", "ServerName", "", "WQUARN.INI"), "SRV2") << "written as the dialog goes";
  }
  ASSERT_EQ(views().size(), 2u);
  const dlg::View& v = views()[1];
  EXPECT_TRUE(field(v, 24912).visible);
  EXPECT_FALSE(field(v, 24905).visible);
  EXPECT_EQ(field(v, 24912).items, (std::vector<std::string>{"SRV1", "SRV2"}));
  EXPECT_EQ(field(v, 24912).selection, 1) << "the profile's server";
  EXPECT_FALSE(field(v, 24904).enabled);
  EXPECT_TRUE(ui::boxes().empty());
  // No user id or password was typed, so the destination is the single command.
  ASSERT_EQ(commands.GetSize(), 1);
  EXPECT_EQ(commands[0].str(), "REMOTE DESTINATION = SRV1");
  EXPECT_EQ(profile::get("ZRA", "ServerName", "", "WQUARN.INI"), "SRV1");
}

TEST_F(ServerSettings, WithoutTheMiddlewareZraCannotBeChosen) {
  // The first run starts the test again in an install without the library and expects an empty
  // report; the checks below run in that second process.
  if (!test::in_reduced_install()) {
    EXPECT_EQ(test::rerun_without({"libzrawn3.so"}), "");
    return;
  }
  answers() = {{Step{Step::Select, 24914, 0, "ZRA"}}, {Step{Step::Click, 2}}};
  EXPECT_EQ(DOSQLSEC(0, 0, record()), 0);
  std::vector<std::string> texts;
  for (const ui::Box& b : ui::boxes()) texts.push_back(b.text);
  // The boxes come from the inside out: the library that did not load, the failed start with its
  // code -1, then the dialog's own message. A wrong count prints the texts found.
  ASSERT_EQ(texts.size(), 3u) << testing::PrintToString(texts);
  EXPECT_TRUE(texts[0].find("ZRAWN3.DLL failed to load") != std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "ZRA initialization error:  -1");
  EXPECT_EQ(ui::boxes()[1].caption, "ZRA");
  EXPECT_EQ(texts[2], "Unable to load ZRA software...");
  ASSERT_EQ(views().size(), 2u);
  EXPECT_FALSE(field(views()[1], 1).enabled);
}

TEST_F(ServerSettings, AFixedZraKindSelectsTheCallersServerOverTheProfiles) {
  profile::write_string("ZRA Servers", "SRV1", "one.db", "WQUARN.INI");
  profile::write_string("ZRA Servers", "SRV2", "two.db", "WQUARN.INI");
  profile::write_string("ZRA", "ServerName", "SRV1", "WQUARN.INI");
  answers() = {{Step{Step::Click, 1}}};
  // Wants the server and the user id, with SRV2 from the caller against SRV1 in the profile.
  // Counted from 0, selection 1 below is SRV2.
  EXPECT_EQ(DOSQLSEC(0, ss::ZRA, record({true, false, true, false, false}, {"SRV2"})), 1);
  ASSERT_EQ(views().size(), 1u);
  const dlg::View& v = views()[0];
  EXPECT_EQ(field(v, 24916).text, "ZRA");
  EXPECT_TRUE(field(v, 24912).visible);
  EXPECT_TRUE(field(v, 24912).enabled);
  EXPECT_FALSE(field(v, 24905).visible);
  EXPECT_EQ(field(v, 24912).selection, 1);
  EXPECT_FALSE(field(v, 24902).enabled) << "no password wanted";
  EXPECT_TRUE(field(v, 24901).focused) << "the user id, empty, is the first prepared edit";
  EXPECT_EQ(buffer(0), "SRV2");
  // OK makes the caller's server the remembered one, in place of SRV1.
  EXPECT_EQ(profile::get("ZRA", "ServerName", "", "WQUARN.INI"), "SRV2");
}

TEST_F(ServerSettings, ThePasswordIsNeitherShownNorLoggedNorKept) {
  testing::internal::CaptureStderr();
  answers() = {{Step{Step::Type, 24901, 0, "SCOTT"}, Step{Step::Type, 24902, 0, "TIGER7"}, Step{Step::Click, 1}}};
  EXPECT_EQ(DOSQLSEC(0, ss::ORACLE, record()), 1);
  // The capture ends before the checks, so that their own messages reach the real stderr.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(buffer(3), "TIGER7");
  EXPECT_EQ(err.find("TIGER7"), std::string::npos) << err;
  ASSERT_FALSE(dlg::shown().empty());
  for (const auto& [id, text] : dlg::shown().back().texts) EXPECT_EQ(text.find("TIGER7"), std::string::npos) << id;
  EXPECT_EQ(ini().find("TIGER7"), std::string::npos);
  EXPECT_EQ(read(log::path()).find("TIGER7"), std::string::npos);
  // The user id was kept, which shows that the profile was written; the missing password is
  // therefore not due to a save that never took place.
  EXPECT_EQ(profile::get("Oracle", "UserId", "", "WQUARN.INI"), "SCOTT");
}

// The commands OK composes for a chosen kind, from the five texts.
TEST(ServerCommands, ComposedInTheirOrder) {
  // A row gives the five texts and the exact commands in order. ORCL, SCOTT and TIGER become
  // SCOTT/TIGER@ORCL, while SCOTT alone stays bare. For ZRA without a server the slash goes too:
  // ME,PW. BTRIEVE composes nothing even with five texts.
  struct Case {
    int16_t kind;
    std::vector<std::string> texts;  // server, database, user, password, source
    std::vector<std::string> commands;
  } cases[] = {
      {ss::ORACLE, {"ORCL", "X", "SCOTT", "TIGER", ""},
       {"SQL SQLORA SET DBSPACE X", "SQL SQLORA SET USER SCOTT/TIGER@ORCL"}},
      {ss::ORACLE, {"", "", "SCOTT", "", ""}, {"SQL SQLORA SET USER SCOTT"}},
      {ss::ZRA, {"SRV1", "", "", "", ""}, {"REMOTE DESTINATION = SRV1"}},
      {ss::ZRA, {"", "", "ME", "PW", ""},
       {"REMOTE USERID = ME", "REMOTE USERPASS = PW", "SQL ZRA SET USER ME,PW"}},
      {ss::ZRA, {"SRV1", "", "ME", "PW", ""},
       {"REMOTE DESTINATION = SRV1", "REMOTE USERID = ME", "REMOTE USERPASS = PW", "SQL ZRA SET USER SRV1/ME,PW"}},
      {ss::ZRA, {"SRV1", "", "ME", "", ""},
       {"REMOTE DESTINATION = SRV1", "REMOTE USERID = ME", "SQL ZRA SET USER SRV1/ME"}},
      {ss::TERADATA, {"", "", "DBC", "PW", ""}, {"SQL SQLDBC SET DBCLOGON DBC,PW"}},
      {ss::SQLSERVER, {"BOX", "", "SA", "PW", ""},
       {"SQL SQLSYB SET SERVER BOX", "SQL SQLSYB SET USER SA", "SQL SQLSYB SET PASSWORD PW"}},
      {ss::DB2, {"HOST", "SAMPLE", "U", "", ""},
       {"SQL SQLDBM SET SERVER HOST", "SQL SQLDBM SET DATABASE SAMPLE", "SQL SQLDBM SET USER U"}},
      {ss::ODBC, {"", "", "", "", "DEMO"}, {"SQL SQLODBC SET SOURCE DEMO"}},
      {ss::BTRIEVE, {"A", "B", "C", "D", "E"}, {}},
  };
  for (const Case& c : cases) {
    std::string texts[CSERVERSETTINGSDLG::RESULTS];
    for (int k = 0; k < 5; ++k) texts[k] = c.texts[size_t(k)];
    CStringArray out;
    // COMPOSE is called on the class with plain texts, so the commands are tested with no dialog,
    // profile or presenter.
    CSERVERSETTINGSDLG::COMPOSE(c.kind, texts, &out);
    std::vector<std::string> got;
    for (int i = 0; i < out.GetSize(); ++i) got.push_back(out[i].str());
    EXPECT_EQ(got, c.commands) << c.kind << " " << c.texts[0] << "/" << c.texts[2];
  }
}

}  // namespace
