// QWDESK's resource strings, FINDFILE, the help-aware modal dialog and the
// procedure-list dialog of _L5QEXES, played as a user plays it: what the
// dialog shows when it opens (caption, radio texts and which is checked,
// the names listed, OK disabled, its place), and the choices made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "qn/dialog.h"
#include "qn/helpdlg.h"
#include "qn/mem.h"
#include "qn/proclist.h"
#include "qn/resstrings.h"
#include "qn/shell_services.h"
#include "qn/code.h"
#include "qn/module.h"
#include "qn/win.h"

using namespace qn;
using dlg::Step;

namespace {

std::string text_at(farptr fp) {
  std::string_view v;
  return mem::text_at(fp, &v) ? std::string(v) : std::string("(bad pointer)");
}

TEST(ResourceStrings, TextsOfTheStringTableInOneBuffer) {
  farptr first = GETRESSTRING(20797);
  EXPECT_EQ(text_at(first), "Parse Successful.");
  farptr second = GETRESSTRING(20504);
  EXPECT_EQ(second, first);
  EXPECT_EQ(text_at(first), "QUARN is executing\na previous request.");
  EXPECT_EQ(text_at(GETRESSTRING(1)), "String Not In Resource Table");
  CString copy = desk::GETRESSTRING2(20853);
  EXPECT_EQ(copy.str(), "All Files in Application %s &Paths");
  GETRESSTRING(20852);
  EXPECT_EQ(copy.str(), "All Files in Application %s &Paths");
  EXPECT_EQ(desk::GETRESSTRING2(65535).str(), "String Not In Resource Table");
}

struct Desk : test::DeskDrive {
  void SetUp() override {
    DeskDrive::SetUp();
    for (const char* d : {"APPS", "APP", "QUARN", "EMPTY"}) dir(d);
    profile::write_string("Shell", "PXBPath", "C:\\APPS", "WQUARN.INI");
    file("APP/SALES.QEX");
    file("APP/CARS.QEX");
    file("QUARN/SALES.QEX");
    file("QUARN/LONGNAME12.QEX");
    file("QUARN/NOTE.TXT");
    dlg::set_presenter(&present);
    views().clear();
    answers().clear();
  }
  void TearDown() override { dlg::set_presenter(nullptr); }

  // An application file of revision 2.0 with these tasks.
  void application(const std::string& name, const std::vector<std::string>& tasks) {
    std::string body = "PXB rev 2.0\n" + std::to_string(tasks.size()) + " 0\n*.QEX\n*.MAS\nQRNEX=\nQRNDATA=\n"
                       "QRNPATH=\nC:\\APP;\n\nC:\\QUARN;\n";
    for (const std::string& t : tasks) body += t + "\n";
    file("APPS/" + name + ".PXB", body + "comment\n");
  }

  // What the dialog showed each time the user was asked, and where it
  // stood; the steps the user takes, one list per time asked.
  struct Seen {
    dlg::View view;
    win::Rect rect;
  };
  static std::vector<Seen>& views() {
    static std::vector<Seen> v;
    return v;
  }
  static std::vector<std::vector<Step>>& answers() {
    static std::vector<std::vector<Step>> a;
    return a;
  }
  static bool present(const dlg::View& view, std::vector<Step>* steps) {
    views().push_back({view, win::window_rect(dlg::current())});
    if (answers().size() < views().size()) return false;
    *steps = answers()[views().size() - 1];
    return true;
  }
  static const dlg::Field& field(const dlg::View& v, uint16_t id) {
    for (const dlg::Field& f : v.fields)
      if (f.id == id) return f;
    static dlg::Field none;
    ADD_FAILURE() << "no control " << id;
    return none;
  }
};

TEST_F(Desk, FindFileGivesTheFirstFileAlongThePathList) {
  CString found = "junk";
  EXPECT_EQ(desk::FINDFILE("LONGNAME12.QEX", found, "C:\\APP;C:\\QUARN").str(), "C:\\QUARN\\LONGNAME12.QEX");
  EXPECT_EQ(found.str(), "C:\\QUARN\\LONGNAME12.QEX");
  EXPECT_EQ(desk::FINDFILE("SALES.QEX", found, "C:\\QUARN;C:\\APP").str(), "C:\\QUARN\\SALES.QEX");
  EXPECT_EQ(desk::FINDFILE("NONE.QEX", found, "C:\\APP;C:\\QUARN").str(), "");
  EXPECT_EQ(found.str(), "");
}

TEST_F(Desk, TheApplicationListOpensFirstAndGivesTheChosenName) {
  application("SALESAPP", {"SALES.QEX", "REPORT.QEX"});
  answers() = {{Step{Step::Select, 10033, 1}, Step{Step::Click, 1}}};
  char out[16];
  std::memset(out, 'x', sizeof out);
  _L5QEXES(0, "D:\\ANY\\SALESAPP.TXT", out);
  EXPECT_STREQ(out, "REPORT");
  ASSERT_EQ(views().size(), 1u);
  const dlg::View& v = views()[0].view;
  EXPECT_EQ(v.caption, "QrnExec File List");
  EXPECT_EQ(field(v, 10034).text, "&Only Files in Application SALESAPP");
  EXPECT_EQ(field(v, 10035).text, "All Files in Application SALESAPP &Paths");
  EXPECT_EQ(field(v, 10034).checked, 1);
  EXPECT_EQ(field(v, 10035).checked, 0);
  EXPECT_EQ(field(v, 10033).items, (std::vector<std::string>{"SALES", "REPORT"}));
  EXPECT_FALSE(field(v, 1).enabled);
  // Centred on the screen, its size kept.
  const win::Rect& r = views()[0].rect;
  EXPECT_EQ(r.left, win::system_metrics(win::SM_CXSCREEN) / 2 - r.width() / 2);
  EXPECT_EQ(r.top, win::system_metrics(win::SM_CYSCREEN) / 2 - r.height() / 2);
  ASSERT_FALSE(dlg::shown().empty());
  EXPECT_EQ(dlg::shown().back().caption, "QrnExec File List");
}

TEST_F(Desk, CancelAndOkWithoutASelectionGiveNothing) {
  application("SALESAPP", {"SALES.QEX"});
  answers() = {{Step{Step::Click, 2}}};
  char out[16] = "junk";
  _L5QEXES(0, "SALESAPP", out);
  EXPECT_STREQ(out, "");
  // Esc is Cancel too.
  views().clear();
  answers() = {{Step{Step::Key, 0, 0x1B}}};
  std::strcpy(out, "junk");
  _L5QEXES(0, "SALESAPP", out);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(dlg::shown().back().result, 2);
}

TEST_F(Desk, AnApplicationWithoutProceduresOpensOnItsPaths) {
  application("EMPTYAPP", {});
  // The names of the task mask along ".;C:\APP;C:\QUARN;", sorted and
  // once each; a double click is OK, and a name is cut to 8 characters.
  answers() = {{Step{Step::DoubleClick, 10033, 1}}};
  char out[16];
  std::memset(out, 'x', sizeof out);
  _L5QEXES(0, "EMPTYAPP", out);
  EXPECT_EQ(std::string(out), "LONGNAME");
  EXPECT_EQ(out[9], 'x');
  const dlg::View& v = views()[0].view;
  EXPECT_EQ(field(v, 10035).checked, 1);
  EXPECT_EQ(field(v, 10033).items, (std::vector<std::string>{"CARS", "LONGNAME12", "SALES"}));
  EXPECT_FALSE(field(v, 1).enabled);
}

TEST_F(Desk, TheRadioButtonsRefillTheListAndASelectionEnablesOk) {
  application("SALESAPP", {"SALES.QEX", "REPORT.QEX"});
  answers() = {{Step{Step::Check, 10035}},
               {Step{Step::Select, 10033, 0}},
               {Step{Step::Check, 10034}},
               {Step{Step::Select, 10033, 0}, Step{Step::Click, 1}}};
  char out[16];
  _L5QEXES(0, "SALESAPP", out);
  EXPECT_STREQ(out, "SALES");
  ASSERT_EQ(views().size(), 4u);
  EXPECT_EQ(field(views()[1].view, 10033).items, (std::vector<std::string>{"CARS", "LONGNAME12", "SALES"}));
  EXPECT_FALSE(field(views()[1].view, 1).enabled);
  EXPECT_TRUE(field(views()[2].view, 1).enabled);
  // Back to the application's list: OK is disabled again.
  EXPECT_EQ(field(views()[3].view, 10033).items, (std::vector<std::string>{"SALES", "REPORT"}));
  EXPECT_FALSE(field(views()[3].view, 1).enabled);
}

TEST_F(Desk, AMissingApplicationFileListsThePathsOfTheEnvironment) {
  ::setenv("QRNPATH", "C:\\EMPTY", 1);
  ::setenv("PATH", "C:\\EMPTY", 1);
  answers() = {{Step{Step::Click, 1}}};  // OK is disabled: the press does nothing
  char out[16] = "junk";
  _L5QEXES(0, "NOSUCH", out);
  EXPECT_STREQ(out, "");
  const dlg::View& v = views()[0].view;
  EXPECT_EQ(field(v, 10035).checked, 1);
  EXPECT_TRUE(field(v, 10033).items.empty());
}

// The base class: its help id, its default buttons, a missing template.
TEST_F(Desk, HelpModalDialogRunsItsTemplate) {
  CHELPMODALDIALOG plain(20579, 0, 0);
  EXPECT_EQ(plain.help_id(), 20579u);
  EXPECT_EQ(CHELPMODALDIALOG(20579, 0, 77).help_id(), 77u);
  answers() = {{Step{Step::Click, 2}}};
  EXPECT_EQ(plain.DOMODAL(), 2);
  CHELPMODALDIALOG none(1, 0, 0);
  EXPECT_EQ(none.DOMODAL(), -1);
}

// With the shell's application object stored, DOMODAL hands the dialog's
// help id to the shell before the dialog runs and takes it back after.
std::vector<std::string> g_help_calls;
void dialog_help_seen(farptr, int16_t word, int32_t context) {
  g_help_calls.push_back("dialog " + std::to_string(word) + " " + std::to_string(context));
}
void reset_help_seen(farptr) { g_help_calls.push_back("reset"); }

TEST_F(Desk, HelpModalDialogTellsTheShellItsHelpWhileItRuns) {
  const uint16_t sel = mem::alloc(4 + shell::VTABLE_BYTES);
  uint8_t* p = mem::at(mkfp(sel, 0), 4 + shell::VTABLE_BYTES);
  std::memset(p, 0, 4 + shell::VTABLE_BYTES);
  st<uint32_t>(p, mkfp(sel, 4));
  st<uint32_t>(p + 4 + shell::vtable_slot(shell::SET_DIALOG_HELP), code::of(&dialog_help_seen));
  st<uint32_t>(p + 4 + shell::vtable_slot(shell::RESET_DIALOG_HELP), code::of(&reset_help_seen));
  // The library's own word (the program's copy of the data export is
  // not the one the library reads).
  const mod::hmodule desk = mod::load("QWDESK");
  ASSERT_NE(desk, 0) << mod::last_error();
  auto* object = static_cast<farptr*>(mod::sym(desk, "P_QWDESK_KOBBSAPP"));
  ASSERT_NE(object, nullptr);
  *object = mkfp(sel, 0);
  g_help_calls.clear();
  answers() = {{Step{Step::Click, 2}}};
  CHELPMODALDIALOG d(20579, 0, 77);
  EXPECT_EQ(d.DOMODAL(), 2);
  *object = 0;
  // DOMODAL's call around the dialog, and the dialog's own as it becomes
  // active (template id and help id) and inactive.
  EXPECT_EQ(g_help_calls, (std::vector<std::string>{"dialog 77 0", "dialog 20579 77", "reset", "reset"}));
}

}  // namespace
