// The remote master retrieval played as a user plays it, over a SQLite
// file the stand-in middleware client serves: the servers and tables it
// lists, the master and access files Retrieve writes (read back by
// QWMETA and by the engine), the replace prompt, names that cannot be file
// names, a failing disk, and the session at Exit.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "qn/dialog.h"
#include "qn/meta.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/win.h"
#include "qn/zramas.h"
#include "quarn_run.h"
#include "reduced_install.h"
#include "under_faults.h"

using namespace qn;
using dlg::Step;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test scripts the user in answers(), one list of steps for each time the dialog is
// presented. The presenter stores what the dialog showed in views() and replays the list of the
// same index, so views()[n] is the state before answers()[n] acts.
struct ZraMasters : test::DeskDrive {
  void SetUp() override {
    // Comes first because the helpers below build their paths on the base's directories.
    DeskDrive::SetUp();
    // On Linux this path is the running executable, so the test binary itself stands for the
    // program of that name.
    mod::register_program("WQUARN", "/proc/self/exe");
    dlg::set_presenter(&present);
    // These lists are static and would carry one test's views and steps into the next within the
    // same process.
    views().clear();
    answers().clear();
    ui::clear_boxes();
  }
  void TearDown() override { dlg::set_presenter(nullptr); }

  // A SQLite file made by these statements, named SRV1 in WQUARN.INI.
  void server(const std::string& sql, const std::string& name = "SRV1") {
    // The database lies in windir, while the profile entry written below gives only its file name.
    std::string path = windir + "/" + name + ".db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // One call runs all the statements in the string, so a test can create several tables at once.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // SQLite allocates the message, so its own function must free it; a null pointer is harmless
    // when there was no error.
    sqlite3_free(error);
    // Closed before the dialog runs, so this connection can't hold the file while the client reads
    // it.
    sqlite3_close(db);
    profile::write_string("ZRA Servers", name.c_str(), (name + ".db").c_str(), "WQUARN.INI");
  }

  // A static function, since the presenter is a plain function pointer without a fixture instance;
  // the same holds for answers().
  static std::vector<dlg::View>& views() {
    static std::vector<dlg::View> v;
    return v;
  }
  static std::vector<std::vector<Step>>& answers() {
    static std::vector<std::vector<Step>> a;
    return a;
  }
  static bool present(const dlg::View& view, std::vector<Step>* steps) {
    // Stored before the lookup, so the size less one is this view's index. With three scripts the
    // third view takes answers()[2], and a fourth returns false: nobody answers.
    views().push_back(view);
    if (answers().size() < views().size()) return false;
    *steps = answers()[views().size() - 1];
    return true;
  }
  static const dlg::Field& field(const dlg::View& v, uint16_t id) {
    for (const dlg::Field& f : v.fields)
      if (f.id == id) return f;
    // The function returns a reference, so a missing control needs an object that outlives the
    // call; the test fails but can go on.
    static dlg::Field none;
    ADD_FAILURE() << "no control " << id;
    return none;
  }
  // The user signs on to SRV1, then selects the tables of these indexes
  // and retrieves them, then leaves.
  void retrieve(const std::vector<int>& tables) {
    // Each list ends with a click that hands control back to the dialog: 24807 connects and fills
    // the table list 24801, 24805 retrieves the selected tables, and 2 leaves. The dialog is
    // presented again after the first two, which makes three views.
    answers() = {{Step{Step::Type, 24802, 0, "ME"}, Step{Step::Type, 24803, 0, "PW"},
                  Step{Step::Select, 24804, 0, "SRV1"}, Step{Step::Click, 24807}},
                 {Step{Step::SelectMany, 24801, 0, "", tables}, Step{Step::Click, 24805}},
                 {Step{Step::Click, 2}}};
    DOZRAMAS(0);
  }
  std::vector<std::string> box_texts() {
    std::vector<std::string> t;
    for (const ui::Box& b : ui::boxes()) t.push_back(b.text);
    return t;
  }
};

// The four columns take different paths to a format: integer, decimal with a scale, character and
// date.
const char kTable[] = "CREATE TABLE T(ID INTEGER, PRICE DECIMAL(9,2), NAME CHAR(10), D DATE);";

TEST_F(ZraMasters, RetrieveWritesTheMasterAndAccessFileOfATable) {
  server(kTable);
  retrieve({0});
  // An assertion, because the views are indexed below; the boxes are printed since an error
  // message would explain a missing view.
  ASSERT_EQ(views().size(), 3u) << testing::PrintToString(box_texts());
  const dlg::View& opened = views()[0];
  EXPECT_EQ(opened.caption, "ZRA MASTER RETRIEVAL");
  EXPECT_EQ(field(opened, 24804).items, (std::vector<std::string>{"SRV1"}));
  EXPECT_FALSE(field(opened, 24807).enabled) << "no server remembered yet";
  EXPECT_FALSE(field(opened, 24805).enabled);
  EXPECT_EQ(field(opened, 24802).limit, 127);
  EXPECT_EQ(field(opened, 24803).limit, 127);
  EXPECT_EQ(field(views()[1], 24801).items, (std::vector<std::string>{"T"}));
  EXPECT_TRUE(box_texts().empty()) << testing::PrintToString(box_texts());
  // The whole file is compared, line ends included. DECIMAL(9,2), for example, becomes format F9.2
  // with the actual format F4, while DATE takes YYMD without a length.
  EXPECT_EQ(read(root + "/T.MAS"),
            "FILENAME=T,SUFFIX=ZRA\r\n"
            "SEGNAME=ONE,SEGTYPE=S0\r\n"
            "FIELDNAME=ID,ALIAS=ID,FORMAT=I11,ACTUAL=I4,$\r\n"
            "FIELDNAME=PRICE,ALIAS=PRICE,FORMAT=F9.2,ACTUAL=F4,$\r\n"
            "FIELDNAME=NAME,ALIAS=NAME,FORMAT=A10,ACTUAL=A10,$\r\n"
            "FIELDNAME=D,ALIAS=D,FORMAT=YYMD,ACTUAL=I4,$\r\n");
  EXPECT_EQ(read(root + "/T.ACX"), "SEGNAME=ONE, TABLENAME=T,KEYS=1,WRITE=YES,SERVER=SRV1,$\r\n");
  // QWMETA reads it whole.
  CMASTERFILE m((root + "/T.MAS").c_str(), CMASTERFILE::READONLY);
  EXPECT_EQ(m.GETERROR(), 0) << m.GETPARSEERRORMSG().str();
  EXPECT_EQ(m.GETNUMFIELDS(), 4u);
  // The password went nowhere.
  EXPECT_FALSE(has(read(windir + "/WQUARN.INI"), "PW"));
  // Guards back(), which must not be called on an empty list.
  ASSERT_FALSE(dlg::shown().empty());
  for (const auto& [id, text] : dlg::shown().back().texts) EXPECT_NE(text, "PW") << id;
}

TEST_F(ZraMasters, TheEngineReadsTheRetrievedMaster) {
  server(kTable);
  retrieve({0});
  // Stops here if the master was not written, so that a failure further on is the engine's reading
  // of it.
  ASSERT_TRUE(has(read(root + "/T.MAS"), "FIELDNAME=D,"));
  e2e::Invocation r;
  // The engine runs in the directory that holds T.MAS and is asked for the fields of T by name
  // alone.
  r.cwd = root;
  r.input = "?F T\nFIN\n";
  e2e::Result out = e2e::run(r);
  EXPECT_EQ(out.status, 0) << out.out << out.err;
  for (const char* f : {"ID", "PRICE", "NAME"}) EXPECT_TRUE(has(out.out, f)) << out.out;
  EXPECT_FALSE(has(out.out, "(QRN")) << out.out;
}

TEST_F(ZraMasters, LongNamesAreCutInTheFieldPartAndDeclarationsBreakBefore78) {
  // One character more than the 66 the field part keeps, so the cut shows there while the alias
  // still carries all 67.
  const std::string long_name(67, 'L');
  server("CREATE TABLE W(" + long_name + " CHAR(4), GOODNAME_TWENTYSIX_CHARS_ DECIMAL(31,12));");
  retrieve({0});
  // A part moves to a new line when it would make the current one too long. The second field's
  // name has 25 characters: its first two parts take 36 + 32 = 68 columns, and FORMAT=F31.12,
  // would bring them to 82, so it breaks. In the first field the cut name alone fills 77.
  EXPECT_EQ(read(root + "/W.MAS"),
            "FILENAME=W,SUFFIX=ZRA\r\n"
            "SEGNAME=ONE,SEGTYPE=S0\r\n"
            "FIELDNAME=" + long_name.substr(0, 66) + ",\r\n"
            "  ALIAS=" + long_name + ",\r\n"
            "  FORMAT=A4,ACTUAL=A4,$\r\n"
            "FIELDNAME=GOODNAME_TWENTYSIX_CHARS_,ALIAS=GOODNAME_TWENTYSIX_CHARS_,\r\n"
            "  FORMAT=F31.12,ACTUAL=F4,$\r\n");
}

TEST_F(ZraMasters, TheDeclarationsOfEachType) {
  // A column is given as name, type, length and scale. A scale of 0 leaves out the decimal part
  // (FLOAT 8,0 gives F8, DOUBLE 12,3 gives D12.3), and GRAPHIC doubles its length, 10 becoming
  // A20.
  struct Case {
    CZRAMASTERDLG::Column c;
    const char* line;
  } cases[] = {
      {{"G", "GRAPHIC", 10, 0}, "FIELDNAME=G,ALIAS=G,FORMAT=A20,ACTUAL=A20,$"},
      {{"P", "DECIMAL", 9, 2}, "FIELDNAME=P,ALIAS=P,FORMAT=F9.2,ACTUAL=F4,$"},
      {{"F", "FLOAT", 8, 0}, "FIELDNAME=F,ALIAS=F,FORMAT=F8,ACTUAL=F4,$"},
      {{"B", "DOUBLE", 12, 3}, "FIELDNAME=B,ALIAS=B,FORMAT=D12.3,ACTUAL=D8,$"},
      {{"K", "PACKED", 7, 0}, "FIELDNAME=K,ALIAS=K,FORMAT=P7,ACTUAL=D8,$"},
      {{"Z", "BINARY", 16, 0}, "FIELDNAME=Z,ALIAS=Z,FORMAT=Z16,ACTUAL=Z16,$"},
      {{"D", "DATE", 8, 0}, "FIELDNAME=D,ALIAS=D,FORMAT=YYMD,ACTUAL=I4,$"},
      {{"V", "VARCHAR", 30, 0}, "FIELDNAME=V,ALIAS=V,FORMAT=A30,ACTUAL=A30,$"},
  };
  for (const Case& c : cases) {
    CStringArray lines;
    CZRAMASTERDLG::DECLARATION(c.c, &lines);
    // These declarations are short enough not to break, so each gives a single line; the assertion
    // also protects the index below.
    ASSERT_EQ(lines.GetSize(), 1);
    EXPECT_EQ(lines[0].str(), c.line);
  }
  // With an empty server name the SERVER part is left out altogether, not written with an empty
  // value.
  EXPECT_EQ(CZRAMASTERDLG::ACCESSLINE("T", "").str(), "SEGNAME=ONE, TABLENAME=T,KEYS=1,WRITE=YES,$");
  EXPECT_EQ(CZRAMASTERDLG::STATUSTEXT(-9).str(), "Unable to connect to server.");
  EXPECT_EQ(CZRAMASTERDLG::STATUSTEXT(5).str(), "End of set indicator");
  EXPECT_EQ(CZRAMASTERDLG::STATUSTEXT(-18).str(), "Internal API/SQL error.");
  // A status without a text of its own gets its number appended directly. The next check puts -19,
  // just past the known -18, on the same path.
  EXPECT_EQ(CZRAMASTERDLG::STATUSTEXT(7).str(), "Unknown error number.7");
  EXPECT_EQ(CZRAMASTERDLG::STATUSTEXT(-19).str(), "Unknown error number.-19");
  // Eight characters is the longest name accepted, and the first refused one after the empty name
  // has nine.
  for (const char* ok : {"T", "A_B#$@9", "ABCDEFGH"}) EXPECT_TRUE(CZRAMASTERDLG::FILENAMEOK(ok)) << ok;
  for (const char* bad : {"", "ABCDEFGHI", "A.B", "O'K", "..", "A/B", "A\\B", "A B"})
    EXPECT_FALSE(CZRAMASTERDLG::FILENAMEOK(bad)) << bad;
}

TEST_F(ZraMasters, RefusingOneReplaceStillRetrievesTheOthers) {
  server(std::string(kTable) + "CREATE TABLE A(X INTEGER); CREATE TABLE Z(Y CHAR(2));");
  file("A.MAS", "OLD MASTER");
  file("Z.MAS", "OLD Z");
  // The user refuses A and takes Z; meanwhile the progress window says
  // which file is retrieved.
  static std::vector<std::string> progress;
  // The lambda below captures nothing and can reach the list only because it is static, so it is
  // emptied by hand.
  progress.clear();
  // Runs while the prompt is up, the one moment at which the progress window can be observed from
  // here.
  ui::set_box_presenter([](const ui::Box& box) {
    win::hwnd w = win::find_window("ZraMessage");
    progress.push_back(w && (win::style_of(w) & win::WS_VISIBLE) ? win::text_of(w) : std::string(w ? "(hidden)" : "(none)"));
    return has(box.text, "A.MAS") ? int(ui::IDNO) : int(ui::IDYES);
  });
  // The list is sorted by name, so the indexes mean A, T and Z. T has no old master and raises no
  // prompt, hence two boxes for three tables.
  retrieve({0, 1, 2});
  ui::set_box_presenter(nullptr);
  EXPECT_EQ(progress, (std::vector<std::string>{"ZRA Message", "ZRA Message"}));
  EXPECT_EQ(win::find_window("ZraMessage"), 0) << "the progress window goes with its step";
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"A.MAS exists. Replace?", "Z.MAS exists. Replace?"}));
  EXPECT_EQ(read(root + "/A.MAS"), "OLD MASTER");
  EXPECT_FALSE(has(read(root + "/T.MAS"), "OLD"));
  EXPECT_TRUE(has(read(root + "/T.MAS"), "FIELDNAME=ID,"));
  EXPECT_TRUE(has(read(root + "/Z.MAS"), "FIELDNAME=Y,ALIAS=Y,FORMAT=A2,ACTUAL=A2,$"));
  // The low byte of the style holds the buttons and the icon; other bits are left out of the
  // comparison.
  EXPECT_EQ(ui::boxes()[0].style & 0xFF, unsigned(ui::MB_YESNO | ui::MB_ICONQUESTION));
  EXPECT_EQ(ui::boxes()[0].caption, "");
}

TEST_F(ZraMasters, ATableThatCannotNameAFileIsSkippedAfterItsQuery) {
  // In SQL the double quotes make these names identifiers, so the apostrophe and the dot become
  // part of the table names.
  server(std::string(kTable) + "CREATE TABLE \"O'K\"(X INTEGER); CREATE TABLE \"A.B\"(Y INTEGER);");
  retrieve({0, 1, 2});
  ASSERT_EQ(views().size(), 3u);
  EXPECT_EQ(field(views()[1], 24801).items, (std::vector<std::string>{"A.B", "O'K", "T"}));
  // The quote went into the query doubled: no query failed, both names
  // only failed to make files.
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"File creation error.", "File creation error."}));
  EXPECT_TRUE(has(read(root + "/T.MAS"), "FIELDNAME=ID,"));
  EXPECT_EQ(read(root + "/A.B.MAS"), "");
  EXPECT_EQ(read(root + "/O'K.MAS"), "");
}

TEST_F(ZraMasters, AFailingDiskLeavesTheOldFilesWhole) {
  // The test runs twice: the first pass only starts itself again with the faults set and expects
  // an empty report, and the body below runs in that second process.
  if (!test::in_faulted_run()) {
    // Writes to the temporary beside the master fail as on a full disk.
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_ERRNO=28", "QN_FAULT_PATH=/ZR"}), "");
    return;
  }
  server(kTable);
  file("T.MAS", "OLD MASTER");
  file("T.ACX", "OLD ACCESS");
  // Agrees to the replacement, so the retrieval gets as far as the failing write instead of
  // stopping at the prompt.
  ui::push_answer(ui::IDYES);
  retrieve({0});
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"T.MAS exists. Replace?", "File creation error."}));
  EXPECT_EQ(ui::boxes()[1].caption, "");
  EXPECT_EQ(read(root + "/T.MAS"), "OLD MASTER");
  // The access file belongs to the same retrieval, so a failed master must leave it alone as well.
  EXPECT_EQ(read(root + "/T.ACX"), "OLD ACCESS");
  // rfind from position 0 matches only at the start of the name, so a result of 0 would mean a
  // file beginning with ZR.
  for (const auto& e : std::filesystem::directory_iterator(root))
    EXPECT_NE(e.path().filename().string().rfind("ZR", 0), 0u) << "a temporary left: " << e.path();
}

TEST_F(ZraMasters, ADialogEndedWithoutExitClosesItsSession) {
  server(kTable);
  // Nobody answers: each dialog ends as the platform ends it, and its
  // session must go with it (the client holds few).
  for (int i = 0; i < 12; ++i) DOZRAMAS(0);
  // A session left open by each run would in time use up the client's supply, and the
  // initialization error would appear here as a box.
  EXPECT_TRUE(box_texts().empty()) << testing::PrintToString(box_texts());
  EXPECT_EQ(dlg::shown().size(), 12u);
}

TEST_F(ZraMasters, ConnectAgainSignsOnAnewToTheServerChosen) {
  server(kTable);
  server("CREATE TABLE OTHER(X INTEGER);", "SRV2");
  // The second list connects again from a dialog already signed on, without typing the user name
  // anew. Its result is views()[2], and the third list retrieves from there.
  answers() = {{Step{Step::Type, 24802, 0, "ME"}, Step{Step::Select, 24804, 0, "SRV1"}, Step{Step::Click, 24807}},
               {Step{Step::Select, 24804, 0, "SRV2"}, Step{Step::Click, 24807}},
               {Step{Step::SelectMany, 24801, 0, "", {0}}, Step{Step::Click, 24805}},
               {Step{Step::Click, 2}}};
  DOZRAMAS(0);
  ASSERT_EQ(views().size(), 4u);
  EXPECT_EQ(field(views()[1], 24801).items, (std::vector<std::string>{"T"}));
  // The new server's tables replace the old list; T must not remain beside OTHER.
  EXPECT_EQ(field(views()[2], 24801).items, (std::vector<std::string>{"OTHER"}));
  EXPECT_TRUE(box_texts().empty()) << testing::PrintToString(box_texts());
  EXPECT_EQ(read(root + "/OTHER.ACX"), "SEGNAME=ONE, TABLENAME=OTHER,KEYS=1,WRITE=YES,SERVER=SRV2,$\r\n");
}

TEST_F(ZraMasters, ASessionThatCannotBeOpenedEndsTheDialogWithItsStatus) {
  server(kTable);
  // Every session of the client taken by someone else.
  mod::hmodule client = mod::load("zrawn3.dll");
  ASSERT_NE(client, 0);
  auto* init = reinterpret_cast<zra::Entry*>(mod::sym(client, "ZRAINIT"));
  ASSERT_NE(init, nullptr);
  // The status must start at zero for the loop to run. Each successful call takes one more
  // session, and the first refusal ends it.
  int32_t status = 0, session = 0;
  while (status == 0) init(&status, &session, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Makes sure the loop ended because no session was left and not through some other error.
  ASSERT_EQ(status, -2);
  DOZRAMAS(0);
  // The session is opened before the dialog is presented, so a refusal leaves nothing for the user
  // to answer.
  EXPECT_TRUE(views().empty());
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"ZRA initialization error: Too many ZRA identifiers"}));
  EXPECT_EQ(ui::boxes()[0].caption, "ZRA Error");
}

TEST_F(ZraMasters, TheServerBoxTakesOnlyLettersAndDigits) {
  server(kTable);
  // The counter runs on across tests, so only the difference is meaningful.
  const int beeps = ui::beep_count();
  // Three keys go to the server box: the dot and the hyphen are refused with a beep each, the
  // letter passes silently, which makes two.
  answers() = {{Step{Step::Key, 24804, 0xBE, "."}, Step{Step::Key, 24804, 0xBD, "-"}, Step{Step::Key, 24804, 'S', "S"},
                Step{Step::Click, 2}}};
  DOZRAMAS(0);
  EXPECT_EQ(ui::beep_count() - beeps, 2);
  ASSERT_EQ(views().size(), 1u);
}

TEST_F(ZraMasters, AServerThatDoesNotOpenIsReportedAndTheDialogStays) {
  profile::write_string("ZRA Servers", "GONE", "gone.db", "WQUARN.INI");
  // Written before the dialog opens, since it reads the remembered server and user while setting
  // up its controls.
  profile::write_string("ZRA", "ServerName", "GONE", "WQUARN.INI");
  profile::write_string("ZRA", "UserId", "ME", "WQUARN.INI");
  // Connect can be clicked at once because server and user are already filled in; the second list
  // answers the dialog that remains after the failure.
  answers() = {{Step{Step::Click, 24807}}, {Step{Step::Click, 2}}};
  DOZRAMAS(0);
  ASSERT_EQ(views().size(), 2u);
  EXPECT_TRUE(field(views()[0], 24807).enabled) << "the remembered server is selected";
  EXPECT_EQ(field(views()[0], 24802).text, "ME");
  // With the user name filled in from the profile, the focus starts on the password.
  EXPECT_TRUE(field(views()[0], 24803).focused);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"Unable to connect to server."}));
  EXPECT_EQ(ui::boxes()[0].caption, "ZRA Error");
  EXPECT_TRUE(field(views()[1], 24807).enabled) << "Connect again";
}

TEST_F(ZraMasters, WithoutTheMiddlewareTheDialogEndsAtOnce) {
  // As with the failing disk, the first pass only starts the test again, here without the client
  // library, and the second process runs the rest.
  if (!test::in_reduced_install()) {
    EXPECT_EQ(test::rerun_without({"libzrawn3.so"}), "");
    return;
  }
  DOZRAMAS(0);
  // The client is loaded before the dialog is presented, so the message box is all the user gets.
  EXPECT_TRUE(views().empty());
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_TRUE(has(ui::boxes()[0].text, "ZRAWN3.DLL failed to load")) << ui::boxes()[0].text;
}

}  // namespace
