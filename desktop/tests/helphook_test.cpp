// The help object and the help-aware dialogs as the shell uses them: the
// help file found along [MISC] QRNHELP, F1 in a message box or a dialog
// turned into the shell's help command, the dialog help reaching the
// shell and the help object, the "Developer Message" box, help closed at
// the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "qn/code.h"
#include "qn/dialog.h"
#include "qn/helpdlg.h"
#include "qn/helphook.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/shell_services.h"
#include "qn/win.h"

using namespace qn;
using dlg::Step;

namespace {

std::vector<uint16_t> g_commands;  // WM_COMMAND ids the main window got
int32_t main_proc(win::hwnd w, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == win::WM_COMMAND) g_commands.push_back(lparam == 0 ? wparam : 0);
  return win::def_window_proc(w, message, wparam, lparam);
}

// The keys the hooks after the help hook see, as "down F1" ...
std::vector<std::string> g_later;
win::hhook g_later_hook = 0;
int32_t later_hook(int code, uint16_t wparam, uint32_t lparam) {
  if (const uint8_t* m = mem::ptr(lparam, win::msgrec::BYTES)) {
    const uint16_t msg = win::msgrec::MESSAGE.get(m);
    if (msg == win::WM_KEYDOWN || msg == win::WM_KEYUP)
      g_later.push_back(std::string(msg == win::WM_KEYDOWN ? "down " : "up ") +
                        std::to_string(win::msgrec::WPARAM.get(m)));
  }
  return win::call_next_hook(g_later_hook, code, wparam, lparam);
}

// The shell's object: its dialog-help operations recorded and handed to
// the shell's help object, as the shell does.
CHELPHOOK* g_shell_help = nullptr;
std::vector<std::string> g_host;
void host_dialog_help(farptr, int16_t word, int32_t context) {
  g_host.push_back(std::to_string(word) + "/" + std::to_string(context));
  if (g_shell_help) g_shell_help->SETDIALOGHELP(uint16_t(word), uint32_t(context));
}
void host_reset(farptr) {
  g_host.push_back("reset");
  if (g_shell_help) g_shell_help->RESETDIALOGHELP();
}

struct Help : test::DeskDrive {
  std::string d_root;
  win::hwnd main = 0;
  farptr* object = nullptr;

  void SetUp() override {
    DeskDrive::SetUp();
    d_root = test::temp_dir_for_run("qwdesk-d", "/tmp");
    ASSERT_TRUE(profile::write_string("Drives", "D", d_root.c_str(), "WQUARN.INI"));
    dos::reload_drives();
    ui::set_quiet(true);
    ui::clear_boxes();
    // The desktop program runs, so the facade reaches the engine.
    mod::register_program("WQUARN", "/proc/self/exe");
    main = win::create("HelpMain", &main_proc);
    _REGISTERSHELLWINDOW(main);
    g_commands.clear();
    g_host.clear();
  }
  void TearDown() override {
    if (object) *object = 0;
    _REGISTERSHELLWINDOW(0);
    win::destroy(main);
  }
  void list(const char* value) { ASSERT_TRUE(profile::write_string("MISC", "QRNHELP", value, "WQUARN.INI")); }
  // The shell's object stored in the library's own word.
  void store_shell_object() {
    const uint16_t sel = mem::alloc(4 + shell::VTABLE_BYTES);
    uint8_t* p = mem::at(mkfp(sel, 0), 4 + shell::VTABLE_BYTES);
    std::memset(p, 0, 4 + shell::VTABLE_BYTES);
    st<uint32_t>(p, mkfp(sel, 4));
    st<uint32_t>(p + 4 + shell::vtable_slot(shell::SET_DIALOG_HELP), code::of(&host_dialog_help));
    st<uint32_t>(p + 4 + shell::vtable_slot(shell::RESET_DIALOG_HELP), code::of(&host_reset));
    const mod::hmodule desk = mod::load("QWDESK");
    ASSERT_NE(desk, 0);
    object = static_cast<farptr*>(mod::sym(desk, "P_QWDESK_KOBBSAPP"));
    ASSERT_NE(object, nullptr);
    *object = mkfp(sel, 0);
  }
};

TEST_F(Help, TheHelpFileIsTheFirstFoundAlongTheListElseTheLastCandidate) {
  dir("HELP");
  ::mkdir((d_root + "/DOCS").c_str(), 0755);
  std::ofstream(d_root + "/DOCS/QRNSHELL.HLP") << "help";
  std::ofstream(d_root + "/QRNSHELL.HLP") << "help";
  struct Case {
    const char* list;
    const char* file;
    bool answered;
  } cases[] = {
      {"C:\\HELP;D:\\DOCS\\", "D:\\DOCS\\QRNSHELL.HLP", true},
      {"", "QRNSHELL.HLP", false},
      {"C:\\HELP", "C:\\HELP\\QRNSHELL.HLP", false},
      {"C:\\HELP;D:", "D:QRNSHELL.HLP", true},
      {"D:\\DOCS;C:\\HELP", "D:\\DOCS\\QRNSHELL.HLP", true},
      {"C:\\HELP;;", "QRNSHELL.HLP", false},
      // An engine setting that is not there, with no QRNHELP setting.
      {"%NOSUCH%", "QRNSHELL.HLP", false},
      // Two characters are no setting's name: a directory list.
      {"%%", "%%\\QRNSHELL.HLP", false},
  };
  for (const Case& c : cases) {
    list(c.list);
    CHELPHOOK h;
    h.SETCONTEXT(5);
    h.HELP();
    ASSERT_FALSE(win::help_calls().empty());
    const win::HelpCall& call = win::help_calls().back();
    EXPECT_EQ(call.file, c.file) << c.list;
    EXPECT_EQ(call.command, win::HELP_CONTEXT);
    EXPECT_EQ(call.data, 5u);
    EXPECT_EQ(call.wnd, main);
    EXPECT_EQ(call.answer, c.answered) << c.list;
  }
  // Only help that could not be given told the user so.
  for (const ui::Box& b : ui::boxes()) EXPECT_EQ(b.caption, "Developer Message") << b.text;
  EXPECT_EQ(ui::boxes().size(), 5u);
}

TEST_F(Help, ANamedEngineSettingGivesTheList) {
  dir("HELP");
  ::mkdir((d_root + "/DOCS").c_str(), 0755);
  ::setenv("MYHELP", "D:\\DOCS\\", 1);
  ::setenv("QRNHELP", "C:\\HELP", 1);
  const mod::hmodule core = mod::load("QNCORE");
  ASSERT_NE(core, 0) << mod::last_error();
  auto* init = reinterpret_cast<int16_t (*)()>(mod::sym(core, "INITENV"));
  ASSERT_NE(init, nullptr);
  init();
  const std::pair<const char*, const char*> cases[] = {
      {"%MYHELP%", "D:\\DOCS\\QRNSHELL.HLP"},
      {"%NOSUCH%", "C:\\HELP\\QRNSHELL.HLP"},  // the engine's QRNHELP instead
      {"", "C:\\HELP\\QRNSHELL.HLP"},
      {"D:\\DOCS", "D:\\DOCS\\QRNSHELL.HLP"},
  };
  for (const auto& [value, file] : cases) {
    list(value);
    CHELPHOOK h;
    EXPECT_EQ(h.CALLHELPDIRECT(win::HELP_INDEX, 0, 1), 0);
    EXPECT_EQ(win::help_calls().back().file, file) << value;
  }
  mod::release(core);
}

TEST_F(Help, F1InABoxOrADialogSendsTheHelpCommandOnceAPressAndOtherKeysPassOn) {
  g_later.clear();
  g_later_hook = win::set_hook(win::WH_MSGFILTER, &later_hook);
  {
    CHELPHOOK h;
    EXPECT_EQ(win::hook_count(win::WH_MSGFILTER), 2u);
    ui::push_keys({win::VK_F1, 'A', win::VK_F1, win::VK_RETURN});
    EXPECT_EQ(ui::message_box(0, "text", "caption", ui::MB_OK), ui::IDOK);
    EXPECT_EQ(g_commands, (std::vector<uint16_t>{help::kHelpCommand, help::kHelpCommand}));
    EXPECT_EQ(g_later, (std::vector<std::string>{"down 112", "up 112", "down 65", "up 65", "down 112", "up 112",
                                                 "down 13"}));

    g_commands.clear();
    dlg::push_script({Step{Step::Key, 0, win::VK_F1}, Step{Step::Key, 0, win::VK_F4}, Step{Step::Click, 2}});
    CHELPMODALDIALOG d(20579, 0, 0);
    EXPECT_EQ(d.DOMODAL(), 2);
    EXPECT_EQ(g_commands, (std::vector<uint16_t>{help::kHelpCommand}));

    // A second object shares the hook; destroying any object removes it.
    {
      CHELPHOOK again;
      EXPECT_EQ(win::hook_count(win::WH_MSGFILTER), 2u);
    }
    EXPECT_EQ(win::hook_count(win::WH_MSGFILTER), 1u);
  }
  CHELPHOOK fresh;
  EXPECT_EQ(win::hook_count(win::WH_MSGFILTER), 2u);
  win::unhook(g_later_hook);
}

TEST_F(Help, HelpThatCannotBeGivenShowsTheDeveloperMessageAndHelpClosesAtTheEnd) {
  list("C:\\");
  {
    CHELPHOOK h;
    h.SETCONTEXT(5);
    h.HELP();
    ASSERT_EQ(ui::boxes().size(), 1u);
    EXPECT_EQ(ui::boxes()[0].text, "Help is not available for context 5 [0x5].\r\n");
    EXPECT_EQ(ui::boxes()[0].caption, "Developer Message");
    EXPECT_EQ(ui::boxes()[0].style, unsigned(ui::MB_OK));

    file("QRNSHELL.HLP", "help");
    h.SETDIALOGHELP(24900, 0);
    h.HELP();
    EXPECT_EQ(ui::boxes().size(), 1u);
    EXPECT_EQ(win::help_calls().back().data, 0x80006144u);
    EXPECT_EQ(win::help_calls().back().file, "C:\\QRNSHELL.HLP");
  }
  EXPECT_EQ(win::help_calls().back().command, win::HELP_QUIT);

  // Help never called: nothing to close.
  const size_t calls = win::help_calls().size();
  { CHELPHOOK quiet; }
  EXPECT_EQ(win::help_calls().size(), calls);
}

TEST_F(Help, ADialogsHelpReachesTheShellAndTheHelpObject) {
  CHELPHOOK h;
  h.SETDIALOGHELP(24900, 0);
  EXPECT_EQ(h.context(), 0x80006144u);
  h.SETDIALOGHELP(24900, 77);
  EXPECT_EQ(h.context(), 0x8000004Du);
  h.RESETDIALOGHELP();
  EXPECT_EQ(h.context(), 0x8000004Du);
  EXPECT_EQ(CHELPMODALDIALOG(24900, 0, 0).help_id(), 24900u);

  store_shell_object();
  g_shell_help = &h;
  // Modal, help id 0: the template id is the help id.
  dlg::push_script({Step{Step::Click, 2}});
  CHELPMODALDIALOG modal(20579, 0, 0);
  EXPECT_EQ(modal.DOMODAL(), 2);
  EXPECT_EQ(g_host, (std::vector<std::string>{"20579/0", "20579/20579", "reset", "reset"}));
  EXPECT_EQ(h.context(), 0x80000000u | 20579u);

  // Modeless: active while open, the flag following.
  g_host.clear();
  CHELPDIALOG modeless(0);
  ASSERT_TRUE(modeless.CREATE(20579, 0));
  EXPECT_EQ(modeless.help_id(), 20579u);
  EXPECT_TRUE(modeless.help_shown());
  EXPECT_EQ(g_host.back(), "20579/20579");
  modeless.DESTROY();
  EXPECT_FALSE(modeless.help_shown());
  EXPECT_EQ(g_host.back(), "reset");
  EXPECT_EQ(modeless.window(), 0);
  CHELPDIALOG missing(9);
  EXPECT_FALSE(missing.CREATE(1, 0));
  g_shell_help = nullptr;
}

}  // namespace
