// The message loop's services as the framework libraries use them:
// registered messages, pre-translate filters, subclassing through window
// words, WH_MSGFILTER hooks, enabling, help, cursors and coordinates, the
// DOS module name, safe temporary files and data resources.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/resource.h"
#include "qn/win.h"

using namespace qn;

namespace {

// Drives the message loop and the services around it through their public calls and checks the
// messages, answers and files that result. Input is made by hand as key and mouse events, which
// reach the window procedures only when the queue is pumped. A shared frame procedure keeps what
// it was sent and the characters it took; these globals outlive a test, so tests that count on
// them clear them first. Tests that need files make them in a temporary directory, which is
// removed with its contents when its owner goes out of scope.
struct Dir {
  std::string path;
  Dir() {
    // The template has to be a writable array, because mkdtemp puts the chosen name in place of
    // the six X characters.
    char t[] = "/tmp/qnwinsvc-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~Dir() { std::filesystem::remove_all(path); }
};

std::vector<win::Msg> got;  // what the frame's procedure was sent
std::string typed;         // the characters it took

// The message is kept before default handling, so it counts as received whatever the default
// procedure does with it.
int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  got.push_back(win::Msg{w, m, wp, lp, 0});
  if (m == win::WM_CHAR) typed += char(wp);
  return win::def_window_proc(w, m, wp, lp);
}

// The focus is set here because keys go to the window that has it. The extra bytes are given per
// class, so a test that needs them uses a class name of its own.
win::hwnd frame(const char* cls, int extra = 0) {
  win::WndClass c;
  c.name = cls;
  c.proc = &frame_proc;
  c.wnd_extra = extra;
  win::register_class(c);
  const win::hwnd h = win::create_window(cls, "frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 0, 0, 300, 200, 0, 1);
  win::set_focus(h);
  return h;
}

size_t count(win::hwnd w, uint16_t message, uint16_t wparam) {
  size_t n = 0;
  for (const win::Msg& m : got)
    if (m.wnd == w && m.message == message && m.wparam == wparam) ++n;
  return n;
}

void pump_all() {
  win::Msg m;
  while (win::peek(&m, true)) win::pump_message(m);
}

TEST(Services, RegisteredMessagesAreOneNumberANameWithoutRegardToCase) {
  const uint16_t a = win::register_message("ved_finished");
  // Registered messages lie from 0xC000 up, which keeps them apart from the numbers that a window
  // class picks for itself.
  EXPECT_GE(a, 0xC000);
  EXPECT_EQ(win::register_message("ved_finished"), a);
  EXPECT_EQ(win::register_message("VED_FINISHED"), a);
  const uint16_t b = win::register_message("commdlg_FindReplace");
  EXPECT_GE(b, 0xC000);
  EXPECT_NE(b, a);
  // The spelling first registered is kept, even though another spelling finds the same number.
  EXPECT_EQ(win::atom_name(a), "ved_finished");
  EXPECT_EQ(win::register_message(""), 0);
  EXPECT_EQ(win::register_message(nullptr), 0);
  // A number that nobody registered has an empty name.
  EXPECT_EQ(win::atom_name(0x1234), "");
}

// Ctrl+F held by a filter: the frame gets command 16408 with 1 in the
// high word of lparam (as an accelerator gives it) and never the key.
win::hwnd g_frame = 0;
bool ctrl_f_filter(win::Msg& m) {
  // The high bit of the key state says that the key is down now. Returning true takes the message
  // out of the loop; anything else is left to go on to its window.
  if (m.message == win::WM_KEYDOWN && m.wparam == 'F' && (win::key_state(win::VK_CONTROL) & 0x8000)) {
    // The command is sent and not posted, so the frame has handled it by the time the filter
    // returns.
    win::send(g_frame, win::WM_COMMAND, 16408, 1u << 16);
    return true;
  }
  return false;
}

TEST(Services, AFilterTakesAKeyBeforeItIsDispatched) {
  got.clear();
  g_frame = frame("filterframe");
  // The same keystrokes are played twice, with the filter and without it, so that the difference
  // in what the frame receives comes from the filter alone.
  auto ctrl_f = [] {
    win::key_event(win::VK_CONTROL, 0x1D, false, true);
    win::key_event('F', 0x21, false, true);
    pump_all();  // the key state is read as the key comes
    win::key_event('F', 0x21, false, false);
    win::key_event(win::VK_CONTROL, 0x1D, false, false);
    pump_all();
  };
  win::add_filter(&ctrl_f_filter);
  EXPECT_EQ(win::filter_count(), 1u);
  ctrl_f();
  EXPECT_EQ(count(g_frame, win::WM_COMMAND, 16408), 1u);
  EXPECT_EQ(count(g_frame, win::WM_KEYDOWN, 'F'), 0u);
  for (const win::Msg& m : got)
    if (m.message == win::WM_COMMAND) {
      EXPECT_EQ(m.lparam >> 16, 1u);
    }
  win::remove_filter(&ctrl_f_filter);
  // The first round's command is still in the record, so it has to go before the count of 0 below
  // can mean anything.
  got.clear();
  ctrl_f();
  EXPECT_EQ(count(g_frame, win::WM_COMMAND, 16408), 0u);
  EXPECT_EQ(count(g_frame, win::WM_KEYDOWN, 'F'), 1u);
  win::destroy(g_frame);
}

// An edit-like window subclassed to refuse ".": the new procedure beeps
// and swallows it, and hands everything else to the old one.
uint32_t g_old_proc = 0;
int32_t no_point_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  if (m == win::WM_CHAR && wp == '.') {
    win::message_beep();
    return 0;
  }
  return win::call_window_proc(g_old_proc, w, m, wp, lp);
}

TEST(Services, SubclassingThroughTheWindowProcedureWord) {
  typed.clear();
  const win::hwnd w = frame("subclassed");
  // Setting the word returns the procedure it replaces. It has to be stored before a message
  // reaches the new procedure, which passes on through it. Procedures are held as 32-bit numbers
  // here, and code::of gives the number for a function.
  g_old_proc = win::set_window_long(w, win::GWL_WNDPROC, code::of(&no_point_proc));
  ASSERT_NE(g_old_proc, 0u);
  EXPECT_EQ(win::get_window_long(w, win::GWL_WNDPROC), code::of(&no_point_proc));
  // The beep count runs on for the whole program, so only the difference across the typing is
  // compared.
  const int beeps = ui::beep_count();
  for (char c : std::string("1.5")) win::press(uint8_t(c), 0, false, uint8_t(c));
  pump_all();
  EXPECT_EQ(typed, "15");
  EXPECT_EQ(ui::beep_count() - beeps, 1);
  // A handle that stands for no function is refused and changes nothing.
  EXPECT_EQ(win::set_window_long(w, win::GWL_WNDPROC, 0x12345678), 0u);
  EXPECT_EQ(win::get_window_long(w, win::GWL_WNDPROC), code::of(&no_point_proc));
  win::destroy(w);
}

TEST(Services, WindowWordsLieInsideTheClassesExtraBytes) {
  const win::hwnd w = frame("worded", 6);
  EXPECT_EQ(win::set_window_word(w, 0, 0x1234), 0);
  // The word at 0 takes bytes 0 and 1 and the long at 2 takes bytes 2 to 5, which fills the six
  // extra bytes exactly.
  EXPECT_EQ(win::set_window_long(w, 2, 0xA1B2C3D4), 0u);
  EXPECT_EQ(win::get_window_word(w, 0), 0x1234);
  EXPECT_EQ(win::get_window_long(w, 2), 0xA1B2C3D4u);
  EXPECT_EQ(win::set_window_word(w, 4, 7), 0xA1B2);  // the high half of the long
  // Outside the six bytes, or a false handle: 0, nothing written.
  for (int off : {5, 6, 100, -2}) {
    EXPECT_EQ(win::set_window_word(w, off, 9), 0) << off;
    EXPECT_EQ(win::get_window_word(w, off), 0) << off;
  }
  EXPECT_EQ(win::set_window_long(w, 3, 1), 0u);
  EXPECT_EQ(win::get_window_word(0x7FFE, 0), 0);
  // The named words have their own offsets and do not use the extra bytes. The first call returns
  // the old value 0, and the next line reads the new one.
  EXPECT_EQ(win::set_window_word(w, win::GWW_ID, 101), 0);
  EXPECT_EQ(win::get_window_word(w, win::GWW_ID), 101);
  win::destroy(w);
}

// 9.106's help hook: F1 in a dialog's loop becomes command 17005 to the
// main window; every call is handed on down the chain.
win::hwnd g_main = 0;
win::hhook g_hook = 0;
std::vector<int> g_codes;
int32_t help_hook(int code, uint16_t wp, uint32_t lp) {
  g_codes.push_back(code);
  // The hook gets the message record as a 32-bit number. It is turned into a pointer for the
  // record's full size, and the fields are read only if that pointer is not null.
  const uint8_t* r = mem::ptr(lp, win::msgrec::BYTES);
  if (code == win::MSGF_DIALOGBOX && r && win::msgrec::MESSAGE.get(r) == win::WM_KEYDOWN &&
      win::msgrec::WPARAM.get(r) == win::VK_F1)
    win::send(g_main, win::WM_COMMAND, 17005, 0);
  // The answer of the rest of the chain is returned even after F1 was acted on, so this hook sends
  // its command without claiming the message.
  return win::call_next_hook(g_hook, code, wp, lp);
}
int g_older_calls = 0;
int32_t older_hook(int, uint16_t, uint32_t) {
  ++g_older_calls;
  return 0;
}

TEST(Services, MessageFilterHooksSeeEachMessageOfAModalLoop) {
  got.clear();
  g_main = frame("hookmain");
  // The hook set last is called first, so help_hook runs before this one and reaches it only
  // through call_next_hook.
  const win::hhook older = win::set_hook(win::WH_MSGFILTER, &older_hook);
  g_hook = win::set_hook(win::WH_MSGFILTER, &help_hook);
  ASSERT_NE(g_hook, 0u);
  EXPECT_EQ(win::hook_count(win::WH_MSGFILTER), 2u);
  const win::Msg f1{g_main, win::WM_KEYDOWN, win::VK_F1, 0, 0};
  const win::Msg other{g_main, win::WM_KEYDOWN, 'A', 0, 0};
  // False means that no hook claimed the message. Both hooks end in the 0 of older_hook, so this
  // holds for F1 as well.
  EXPECT_FALSE(win::call_msg_filter(f1, win::MSGF_DIALOGBOX));
  EXPECT_FALSE(win::call_msg_filter(other, win::MSGF_DIALOGBOX));
  EXPECT_FALSE(win::call_msg_filter(f1, win::MSGF_DIALOGBOX));
  // Three messages went through and two of them were F1.
  EXPECT_EQ(count(g_main, win::WM_COMMAND, 17005), 2u);
  EXPECT_EQ(g_codes, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(g_older_calls, 3);  // handed on every time
  EXPECT_TRUE(win::unhook(g_hook));
  EXPECT_FALSE(win::unhook(g_hook));
  // With help_hook gone the chain still has the older hook, but no further command is sent, so the
  // count stays at 2.
  EXPECT_FALSE(win::call_msg_filter(f1, win::MSGF_DIALOGBOX));
  EXPECT_EQ(count(g_main, win::WM_COMMAND, 17005), 2u);
  EXPECT_TRUE(win::unhook(older));
  EXPECT_EQ(win::set_hook(42, &older_hook), 0u);
  EXPECT_EQ(win::set_hook(win::WH_MSGFILTER, nullptr), 0u);
  win::destroy(g_main);
}

TEST(Services, ADisabledWindowTakesNoInput) {
  got.clear();
  typed.clear();
  const win::hwnd w = frame("disabled");
  // The answer tells whether the window was disabled before the call: false here, and true when it
  // is enabled again below.
  EXPECT_FALSE(win::enable_window(w, false));
  EXPECT_EQ(count(w, win::WM_ENABLE, 0), 1u);
  EXPECT_FALSE(win::is_enabled(w));
  EXPECT_NE(win::style_of(w) & win::WS_DISABLED, 0u);
  // Asking for the focus must not open a way round the disabling: the x typed next has to be lost,
  // not kept until the window is enabled.
  win::set_focus(w);
  win::press('x', 0, false, 'x');
  win::mouse_event(w, win::WM_LBUTTONDOWN, 0, 5, 5);
  pump_all();
  EXPECT_EQ(typed, "");
  EXPECT_EQ(count(w, win::WM_LBUTTONDOWN, 0), 0u);
  EXPECT_TRUE(win::enable_window(w, true));
  win::set_focus(w);
  win::press('y', 0, false, 'y');
  pump_all();
  EXPECT_EQ(typed, "y");
  win::destroy(w);
}

TEST(Services, HelpIsLoggedAndListed) {
  Dir d;
  std::ofstream(d.path + "/LANGREF.HLP") << "help";
  const std::string dos_dir = dos::to_dos(d.path);
  ASSERT_FALSE(dos_dir.empty());
  // The list of help calls is kept for the whole program, so the new entries are found by counting
  // on from its present length.
  const size_t before = win::help_calls().size();
  // Only LANGREF.HLP exists. Asking a missing file for its index fails, but quitting help succeeds
  // without the file. Each call is listed, whatever its answer.
  struct Case {
    std::string file;
    uint16_t command;
    bool answer;
  } cases[] = {
      {dos_dir + "\\LANGREF.HLP", win::HELP_PARTIALKEY, true},
      {dos_dir + "\\MISSING.HLP", win::HELP_INDEX, false},
      {dos_dir + "\\MISSING.HLP", win::HELP_QUIT, true},
      {"", win::HELP_INDEX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(win::help(0, c.file.c_str(), c.command, 7), c.answer) << c.file;
  ASSERT_EQ(win::help_calls().size(), before + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(win::help_calls()[before + i].file, cases[i].file);
    EXPECT_EQ(win::help_calls()[before + i].command, cases[i].command);
    EXPECT_EQ(win::help_calls()[before + i].answer, cases[i].answer);
  }
}

TEST(Services, TheMessageLoopEndsAtQuitAndIdlesWithoutSpinning) {
  const win::hwnd w = frame("loop");
  // The timer gives the loop about a second with nothing to do, long enough for a busy wait to
  // show in the processor time measured below.
  win::set_timer(w, 1, 1000);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  win::Msg m;
  int timers = 0;
  while (win::get_message(&m)) {
    if (m.message == win::WM_TIMER) {
      ++timers;
      // Stopping the timer first keeps a second tick from being counted before the quit message is
      // reached.
      win::kill_timer(w, 1);
      win::post_quit(3);
    }
    win::pump_message(m);
  }
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(timers, 1);
  // The loop ends when get_message returns false, and m then holds the quit message with the value
  // 3 given to post_quit.
  EXPECT_EQ(m.message, win::WM_QUIT);
  EXPECT_EQ(m.wparam, 3);
  // User and system time are added up in seconds. Time spent asleep counts in neither, so waiting
  // a second stays far below the limit of 0.3.
  const double cpu = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                     double(after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                     double(after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                     double(after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpu, 0.3);  // a second waited, not spun
  EXPECT_TRUE(win::translate_message(win::Msg{w, win::WM_KEYDOWN, 'A', 0, 0}));
  EXPECT_EQ(win::queued(), 0u);  // no second WM_CHAR
  win::destroy(w);
}

TEST(Services, CursorsCoordinatesAndMulDiv) {
  const win::hcursor arrow = win::load_cursor(0, win::IDC_ARROW);
  const win::hcursor beam = win::load_cursor(0, win::IDC_IBEAM);
  ASSERT_NE(arrow, 0);
  EXPECT_NE(beam, arrow);
  EXPECT_EQ(win::load_cursor(0, win::IDC_ARROW), arrow);
  // A number that is no stock cursor gives 0 and not some default shape.
  EXPECT_EQ(win::load_cursor(0, uint16_t(1)), 0);
  const win::hcursor own = win::load_cursor(5, "SPLITBAR");
  EXPECT_EQ(win::cursor_name(own), "SPLITBAR");
  win::set_cursor(beam);
  // Setting a cursor returns the one it replaces, so this shows that beam really was in force.
  EXPECT_EQ(win::set_cursor(win::load_cursor(0, win::IDC_WAIT)), beam);
  EXPECT_EQ(win::cursor_name(win::cursor()), "WAIT");

  const win::hwnd d = win::desktop_window();
  EXPECT_EQ(win::desktop_window(), d);
  EXPECT_EQ(win::window_rect(d).width(), win::system_metrics(win::SM_CXSCREEN));
  const win::hwnd w = frame("coords");
  win::move_window(w, 40, 30, 300, 200, false);
  int x = 5, y = 6;
  win::client_to_screen(w, &x, &y);
  // The client area starts at the window's corner or further in, so the screen point is at least
  // 45 across and 36 down. The exact width of the border and caption is left open.
  EXPECT_GT(x, 40 + 5 - 1);
  EXPECT_GT(y, 30 + 6 - 1);
  win::screen_to_client(w, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  win::destroy(w);

  // Halves go away from zero: 30 / 4 is 7.5 and gives 8, and -7.5 gives -8. A zero divisor or a
  // result too large for 32 bits gives -1. The product itself may be larger, as 0x40000000 * 4 is,
  // so long as the quotient fits.
  struct Case {
    int32_t a, b, c, want;
  } cases[] = {{10, 3, 4, 8}, {10, 3, -4, -8}, {-10, 3, 4, -8}, {1, 1, 2, 1}, {-1, 1, 2, -1},
               {7, 5, 0, -1}, {0x7FFFFFFF, 4, 2, -1}, {0x40000000, 4, 8, 0x20000000}, {96, 72, 96, 72}};
  for (const Case& c : cases) EXPECT_EQ(win::mul_div(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Services, TheProgramsDosNameAndTheErrorMode) {
  Dir d;
  std::filesystem::create_directories(d.path + "/quarn");
  std::ofstream(d.path + "/quarn/quarn") << "";
  const mod::hmodule h = mod::register_program("QUARNX", (d.path + "/quarn/quarn").c_str());
  ASSERT_NE(h, 0);
  const std::string name = mod::dos_file_name(h);
  EXPECT_NE(name.find("\\QUARN\\QUARN"), std::string::npos) << name;
  EXPECT_EQ(name, dos::to_dos(d.path + "/quarn/quarn").empty() ? "" : name);
  for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
  EXPECT_EQ(mod::dos_file_name(0x7777), "");
  // Setting the mode returns the old one, so the second call puts the first mode back and at the
  // same time proves that 0x8001 was in force.
  const uint16_t first = mod::set_error_mode(0x8001);
  EXPECT_EQ(mod::set_error_mode(first), 0x8001);
}

TEST(Services, TemporaryFilesAreNewPrivateAndFollowNoLink) {
  Dir d;
  const std::string target = d.path + "/target";
  std::ofstream(target) << "keep";
  // A link planted where the first name would be: passed over, and the
  // file it points to is not touched.
  ASSERT_EQ(::symlink(target.c_str(), (d.path + "/kwe0010").c_str()), 0);
  std::ofstream(d.path + "/kwe0011") << "someone's";
  int fd = -1;
  // The search starts at 0x10 and writes the number as four hex digits. Names 0010 and 0011 are
  // taken, by the link and by a file, so 0012 is the first one free.
  const std::string made = dos::create_temp(d.path, "kwe", "", &fd, 0x10);
  EXPECT_EQ(made, d.path + "/kwe0012");
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat st{};
  // lstat looks at the name itself; stat would follow a link and report on its target, hiding the
  // very thing tested for.
  ASSERT_EQ(::lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  // The parts are cut to fit a DOS name: four letters of the prefix, which leaves room for four
  // digits, and three of the extension.
  const std::string hot = dos::create_temp(d.path, "HOTFILE", "HOTX");
  EXPECT_EQ(std::filesystem::path(hot).extension(), ".HOT");
  EXPECT_EQ(std::filesystem::path(hot).stem().string().substr(0, 4), "HOTF");
  // Failure is told by an empty name, both for a directory that does not exist and for no
  // directory at all.
  EXPECT_EQ(dos::create_temp(d.path + "/missing", "kwe", ""), "");
  EXPECT_EQ(dos::create_temp("", "kwe", ""), "");
}

TEST(Services, DataResourcesReadBackByteEqual) {
  // The table and its registration are static, so the bytes outlive this test. The first 792 bytes
  // get a pattern and the last 72 stay zero, as static storage starts out.
  static uint8_t table[11 * 72 + 72];
  for (size_t i = 0; i < 11 * 72; ++i) table[i] = uint8_t(i * 7 + 1);
  static res::DataResource reg("QWDESKT", 200, table);
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  // The module is found in lower case and with its file extension, though it was registered as
  // QWDESKT.
  ASSERT_TRUE(res::data("qwdeskt.dll", 200, &bytes, &size));
  ASSERT_EQ(size, sizeof table);
  EXPECT_EQ(std::memcmp(bytes, table, size), 0);
  // The zeros at the end belong to the resource: the size has to be the full 864 and not stop at
  // the last byte that is not zero.
  for (size_t i = 11 * 72; i < size; ++i) EXPECT_EQ(bytes[i], 0);
  EXPECT_FALSE(res::data("QWDESKT", 201, &bytes, &size));
  EXPECT_FALSE(res::data("NOSUCH", 200, &bytes, &size));
}

}  // namespace
