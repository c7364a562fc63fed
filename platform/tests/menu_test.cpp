// Menus and accelerators as the framework libraries use them: the
// messages a choice sends and the flags the status bar reads from
// WM_MENUSELECT, menu mode by keys, building and changing menus,
// compiled-in menus and accelerator tables, and accelerators translated
// by a pre-translate filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_lines.h"
#include "qn/accel.h"
#include "qn/menu.h"
#include "qn/win.h"

using namespace qn;

namespace {

std::vector<win::Msg> got;  // what the frame's procedure was sent

// Set by a test: the frame greys this command on WM_INITMENU, as the
// editor's frame sets its items' states there.
uint16_t grey_on_init = 0;

// Records the message before acting on it, so got keeps the order of arrival. On WM_INITMENU wp is
// the menu's handle, which is why it can go straight to enable_item. Each message then goes on to
// the default procedure, whose result is returned.
int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  got.push_back(win::Msg{w, m, wp, lp, 0});
  if (m == win::WM_INITMENU && grey_on_init) menu::enable_item(wp, grey_on_init, menu::MF_GRAYED);
  return win::def_window_proc(w, m, wp, lp);
}

// Makes a visible frame with the keyboard focus, so that the keys a test presses go to it.
// Creating it may already send messages to frame_proc, so tests clear got before the part they
// measure.
win::hwnd frame() {
  win::WndClass c;
  c.name = "menuframe";
  c.proc = &frame_proc;
  win::register_class(c);
  const win::hwnd h =
      win::create_window("menuframe", "frame", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 0, 0, 300, 200, 0, 1);
  win::set_focus(h);
  return h;
}

// Runs until the queue is empty, including messages posted while earlier ones are handled.
// Messages go through pump_message, where the accelerator filter gets its turn.
void pump_all() {
  win::Msg m;
  while (win::peek(&m, true)) win::pump_message(m);
}

// Copies the recorded messages of the given kinds in their order of arrival. A kind listed twice
// would give its messages twice.
std::vector<win::Msg> of_kind(std::initializer_list<uint16_t> kinds) {
  std::vector<win::Msg> out;
  for (const win::Msg& m : got)
    for (uint16_t k : kinds)
      if (m.message == k) out.push_back(m);
  return out;
}

size_t commands(uint16_t id) {
  size_t n = 0;
  for (const win::Msg& m : got)
    if (m.message == win::WM_COMMAND && m.wparam == id) ++n;
  return n;
}

// The frame's menu: File (New, Open greyed, a separator, Status Bar
// checked), Edit (Undo, Cut, and a Search popup holding Find).
struct Bar {
  // The handles stay 0 until load_bar fills them. Tests compare them with the menu handles found
  // in message parameters.
  menu::hmenu bar = 0, file = 0, edit = 0, search = 0;
};

// The first number of a row is its depth: 0 is a title on the bar, 1 an item in the popup above
// it, 2 an item in a popup inside that. A popup row is followed by its contents one level deeper,
// so the order of rows decides the tree. Popups and separators carry no command, hence id 0.
const menu::TemplateItem kFrameMenu[] = {
    {0, 0, "&File", menu::MF_POPUP},
    {1, 16384, "&New", 0},
    {1, 16385, "&Open...", menu::MF_GRAYED},
    {1, 0, nullptr, menu::MF_SEPARATOR},
    {1, 16420, "&Status Bar", menu::MF_CHECKED},
    {0, 0, "&Edit", menu::MF_POPUP},
    {1, 16399, "&Undo", 0},
    {1, 16400, "Cu&t", 0},
    {1, 0, "&Search", menu::MF_POPUP},
    {2, 16408, "&Find...", 0},
};
// Constructing this object makes the rows loadable by module name and number, before the tests
// run.
const menu::Template kRegistered("MENUTEST", 16385, kFrameMenu);

// Loads the registered menu and puts it on the frame. Submenus are found by position counted from
// 0: in Edit, Undo is 0, Cut is 1 and Search is 2. Changing the order of kFrameMenu's rows means
// changing these positions.
Bar load_bar(win::hwnd f) {
  Bar b;
  b.bar = menu::load("MENUTEST", 16385);
  b.file = menu::sub_menu(b.bar, 0);
  b.edit = menu::sub_menu(b.bar, 1);
  b.search = menu::sub_menu(b.edit, 2);
  menu::set(f, b.bar);
  return b;
}

// The status bar's reading of WM_MENUSELECT (the item id, the flags and
// the menu): the closing, a popup title, a separator or an item.
std::string prompt(const win::Msg& m) {
  // The low word holds the flags and the high word the menu that contains the item.
  const unsigned flags = m.lparam & 0xFFFF;
  const unsigned owner = m.lparam >> 16;
  // This must be tested first: 0xFFFF has all flag bits set, so a closing would otherwise read as
  // a popup.
  if (flags == 0xFFFF && owner == 0) return "closed";
  if (flags & menu::MF_POPUP) return "popup";
  if (flags & menu::MF_SEPARATOR) return "separator";
  return "item " + std::to_string(m.wparam);
}

TEST(Menus, AChoiceSendsItsMessagesInOrder) {
  const win::hwnd f = frame();
  const Bar b = load_bar(f);
  // Drops what creating the frame and setting its menu sent, so that the list starts with the
  // choice.
  got.clear();
  EXPECT_TRUE(menu::choose(f, 16408));
  // The expected path goes from the bar through Edit and Search to Find. For a popup title
  // WM_MENUSELECT carries the popup's handle in wparam, for a command its id. WM_INITMENUPOPUP
  // carries the popup's position in its parent: 1 for Edit on the bar, 2 for Search in Edit. The
  // closing message comes before WM_COMMAND, so the menu is already gone when the frame handles
  // the command.
  struct Want {
    uint16_t message, wparam;
    uint32_t lparam;
  } want[] = {
      {win::WM_INITMENU, b.bar, 0},
      {win::WM_MENUSELECT, b.edit, menu::MF_POPUP | menu::MF_HILITE | uint32_t(b.bar) << 16},
      {win::WM_INITMENUPOPUP, b.edit, 1},
      {win::WM_MENUSELECT, b.search, menu::MF_POPUP | menu::MF_HILITE | uint32_t(b.edit) << 16},
      {win::WM_INITMENUPOPUP, b.search, 2},
      {win::WM_MENUSELECT, 16408, menu::MF_HILITE | uint32_t(b.search) << 16},
      {win::WM_MENUSELECT, 0, 0xFFFF},
      {win::WM_COMMAND, 16408, 0},
  };
  // An assertion, because the loop below indexes want by the size of got.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message, want[i].message) << i;
    EXPECT_EQ(got[i].wparam, want[i].wparam) << i;
    EXPECT_EQ(got[i].lparam, want[i].lparam) << i;
  }
}

TEST(Menus, MenuSelectFlagsAsTheStatusBarReadsThem) {
  const win::hwnd f = frame();
  const Bar b = load_bar(f);
  // Menu mode on File, then the pointer over each of its items.
  win::press(win::VK_MENU, 0x38, false, 0);
  pump_all();
  win::press(win::VK_DOWN, 0x50, true, 0);
  pump_all();
  // Two open menus, the bar and File: Alt entered menu mode on the first title and Down opened it.
  ASSERT_EQ(menu::tracking().menus.size(), 2u);
  struct Case {
    int pos;  // in File; -1: the title on the bar
    std::string reads;
    unsigned set, clear;  // flag bits that must be there and must not
  } cases[] = {
      {0, "item 16384", menu::MF_HILITE, menu::MF_GRAYED | menu::MF_CHECKED | menu::MF_POPUP},
      {1, "item 16385", menu::MF_GRAYED, menu::MF_CHECKED},
      {2, "separator", menu::MF_SEPARATOR, menu::MF_POPUP},
      {3, "item 16420", menu::MF_CHECKED, menu::MF_GRAYED},
  };
  for (const Case& c : cases) {
    got.clear();
    // Pointing sends its message at once, without the pump. It does so even for item 0, which
    // opening File had already highlighted.
    ASSERT_TRUE(menu::point_at(c.pos));
    const auto sel = of_kind({win::WM_MENUSELECT});
    ASSERT_EQ(sel.size(), 1u) << c.reads;
    EXPECT_EQ(prompt(sel[0]), c.reads);
    EXPECT_EQ(sel[0].lparam & c.set, c.set) << c.reads;
    EXPECT_EQ(sel[0].lparam & c.clear, 0u) << c.reads;
    EXPECT_EQ(sel[0].lparam >> 16, b.file) << c.reads;
    // The last entry belongs to the innermost open menu, here File.
    EXPECT_EQ(menu::tracking().highlighted.back(), c.pos);
  }
  // Esc closes File back to its title (a popup), Esc again the menu.
  got.clear();
  win::press(win::VK_ESCAPE, 0x01, false, 0);
  pump_all();
  auto sel = of_kind({win::WM_MENUSELECT});
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(prompt(sel[0]), "popup");
  // Back on the title, wparam is File's handle and no longer an item id.
  EXPECT_EQ(sel[0].wparam, b.file);
  got.clear();
  win::press(win::VK_ESCAPE, 0x01, false, 0);
  pump_all();
  sel = of_kind({win::WM_MENUSELECT});
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(prompt(sel[0]), "closed");
  EXPECT_EQ(sel[0].lparam, 0xFFFFu) << "flags 0xFFFF, menu 0";
  // A frame of 0 means that no window is in menu mode.
  EXPECT_EQ(menu::tracking().frame, 0);
  EXPECT_TRUE(of_kind({win::WM_COMMAND}).empty());
}

TEST(Menus, AGreyedOrDisabledItemSendsNoCommand) {
  const win::hwnd f = frame();
  const Bar b = load_bar(f);
  // Disabled without being greyed, a state of its own that must stop the command just the same.
  // The id is looked up from the bar and found inside Edit.
  menu::enable_item(b.bar, 16400, menu::MF_DISABLED);
  struct Case {
    uint16_t id;
    bool command;
  } cases[] = {{16385, false}, {16400, false}, {16384, true}, {16420, true}};
  for (const Case& c : cases) {
    got.clear();
    EXPECT_EQ(menu::choose(f, c.id), c.command) << c.id;
    EXPECT_EQ(commands(c.id), c.command ? 1u : 0u) << c.id;
    ASSERT_FALSE(got.empty());
    // When a command was sent it is the last message and the closing stands just before it;
    // otherwise the closing itself is last.
    EXPECT_EQ(prompt(got.back().message == win::WM_COMMAND ? got[got.size() - 2] : got.back()), "closed")
        << "the menu closes either way";
  }
  // The frame greys an item on WM_INITMENU: the choice reads the new state.
  grey_on_init = 16384;
  got.clear();
  // The item was enabled when choose was called. frame_proc greys it during WM_INITMENU, so the
  // state has to be read after that message, not before.
  EXPECT_FALSE(menu::choose(f, 16384));
  EXPECT_EQ(commands(16384), 0u);
  // The variable is shared by the tests of this file, and left set it would grey the item in later
  // menus.
  grey_on_init = 0;
}

// Keys in menu mode, each script from the frame with the keyboard.
TEST(Menus, MenuModeByKeys) {
  const win::hwnd f = frame();
  const Bar b = load_bar(f);
  struct Key {
    uint8_t vk;
    uint8_t ch;  // the character the key gives, 0 for none
    bool alt;    // held down with Alt
  };
  // Opening a popup by key highlights its first item, so the first Down counts as a move onto it.
  // In File the three Downs reach New, Open and, past the separator, Status Bar. In Edit, Up from
  // Undo wraps round to Search, and Right opens Search on Find. A greyed item can be highlighted,
  // but Enter on it closes the menu without a command.
  struct Case {
    const char* what;
    std::vector<Key> keys;
    uint16_t command;  // 0: none
    bool still_open;
  } cases[] = {
      {"Alt, Right, Down, Enter: Edit's first item",
       {{win::VK_MENU, 0, false}, {win::VK_RIGHT, 0, false}, {win::VK_DOWN, 0, false}, {win::VK_RETURN, 0, false}},
       16399,
       false},
      {"F10, Down, Down, Enter: File's second item is greyed",
       {{win::VK_F10, 0, false}, {win::VK_DOWN, 0, false}, {win::VK_DOWN, 0, false}, {win::VK_RETURN, 0, false}},
       0,
       false},
      {"Alt+E, t: Edit's Cut by its letter", {{'E', 'e', true}, {'T', 't', false}}, 16400, false},
      {"Alt+E, Up, Right, Enter: round to Search, Find in it",
       {{'E', 'e', true}, {win::VK_UP, 0, false}, {win::VK_RIGHT, 0, false}, {win::VK_RETURN, 0, false}},
       16408,
       false},
      {"Alt, Down, Down, Down: the separator passed over, Status Bar",
       {{win::VK_MENU, 0, false}, {win::VK_DOWN, 0, false}, {win::VK_DOWN, 0, false}, {win::VK_DOWN, 0, false},
        {win::VK_RETURN, 0, false}},
       16420,
       false},
      {"Alt, Left: round to the last title, still open",
       {{win::VK_MENU, 0, false}, {win::VK_LEFT, 0, false}},
       0,
       true},
      {"Alt, Alt: in and out", {{win::VK_MENU, 0, false}, {win::VK_MENU, 0, false}}, 0, false},
      {"Alt+Q: no title of that letter", {{'Q', 'q', true}}, 0, false},
  };
  for (const Case& c : cases) {
    got.clear();
    for (const Key& k : c.keys) {
      // Alt is held around the key and released before the pump runs, so the queued key itself
      // must carry the fact that Alt was down.
      if (k.alt) win::key_event(win::VK_MENU, 0x38, false, true);
      win::press(k.vk, 0x10, false, k.ch);
      if (k.alt) win::key_event(win::VK_MENU, 0x38, false, false);
      pump_all();
    }
    // Counts commands of all ids, so an unexpected one fails the script too; the check below then
    // confirms the id.
    size_t n = 0;
    for (const win::Msg& m : got)
      if (m.message == win::WM_COMMAND) ++n;
    EXPECT_EQ(n, c.command ? 1u : 0u) << c.what;
    if (c.command) {
      EXPECT_EQ(commands(c.command), 1u) << c.what;
    }
    EXPECT_EQ(menu::tracking().frame != 0, c.still_open) << c.what;
    // No key reached the frame's own handling while the menu had them.
    for (const win::Msg& m : got)
      EXPECT_FALSE(m.message == win::WM_KEYDOWN && m.wparam == win::VK_DOWN) << c.what;
    // The script ending with Left leaves the menu open, and its state would spoil the next script.
    menu::end_tracking();
  }
  // The states read while open: Alt highlights File, Right Edit, Down
  // opens Edit on its first item.
  win::press(win::VK_MENU, 0x38, false, 0);
  pump_all();
  menu::Tracking t = menu::tracking();
  EXPECT_EQ(t.frame, f);
  EXPECT_EQ(t.menus, std::vector<menu::hmenu>{b.bar});
  EXPECT_EQ(t.highlighted, std::vector<int>{0});
  win::press(win::VK_RIGHT, 0x4D, true, 0);
  win::press(win::VK_DOWN, 0x50, true, 0);
  pump_all();
  t = menu::tracking();
  // The two lists run in parallel from the bar inwards: {1, 0} means Edit, title 1 on the bar, and
  // Undo, item 0 in Edit.
  EXPECT_EQ(t.menus, (std::vector<menu::hmenu>{b.bar, b.edit}));
  EXPECT_EQ(t.highlighted, (std::vector<int>{1, 0}));
  menu::end_tracking();
}

TEST(Menus, AltWithAnotherKeyOpensNoMenu) {
  const win::hwnd f = frame();
  load_bar(f);
  // Pressing and releasing Alt alone enters menu mode. A key pressed in between makes Alt a
  // modifier, and its release must then do nothing.
  win::key_event(win::VK_MENU, 0x38, false, true);
  win::key_event(win::VK_F4 + 1, 0x3F, false, true);  // Alt+F5: nothing of the menu's
  win::key_event(win::VK_F4 + 1, 0x3F, false, false);
  win::key_event(win::VK_MENU, 0x38, false, false);
  pump_all();
  EXPECT_EQ(menu::tracking().frame, 0);
}

TEST(Menus, BuildingAndChangingMenus) {
  const menu::hmenu bar = menu::create();
  const menu::hmenu pop = menu::create_popup();
  // The steps give One, Three, then One, Two, Three, and last a separator in front, which makes
  // four items. The ids and texts are checked in that order below.
  ASSERT_TRUE(menu::append(pop, 1, "&One"));
  ASSERT_TRUE(menu::append(pop, 3, "&Three"));
  ASSERT_TRUE(menu::insert(pop, 3, menu::MF_BYCOMMAND, 2, "&Two")) << "before the item of command 3";
  ASSERT_TRUE(menu::insert(pop, 0, menu::MF_BYPOSITION | menu::MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(menu::append(bar, pop, "&Numbers", menu::MF_POPUP));
  EXPECT_FALSE(menu::append(pop, bar, "loop", menu::MF_POPUP)) << "a popup may not hold its own bar";
  EXPECT_FALSE(menu::append(pop, pop, "self", menu::MF_POPUP));

  EXPECT_EQ(menu::item_count(pop), 4);
  struct Item {
    int id;
    const char* text;
  } want[] = {{0, ""}, {1, "&One"}, {2, "&Two"}, {3, "&Three"}};
  for (int i = 0; i < 4; ++i) {
    char buf[16];
    EXPECT_EQ(menu::item_id(pop, i), want[i].id) << i;
    // The returned length leaves out the NUL, and a separator reads as an empty text of length 0.
    EXPECT_EQ(menu::text(pop, i, menu::MF_BYPOSITION, buf, sizeof buf), int(std::strlen(want[i].text)));
    EXPECT_STREQ(buf, want[i].text);
  }
  EXPECT_EQ(menu::item_id(bar, 0), -1) << "a popup item has no command";
  EXPECT_EQ(menu::sub_menu(bar, 0), pop);
  // For a popup the state holds the flags in the low byte and the number of items in the high
  // byte, here 4 for the separator and three commands.
  EXPECT_EQ(menu::state(bar, 0, menu::MF_BYPOSITION), int(menu::MF_POPUP | 4u << 8));
  EXPECT_EQ(menu::state(pop, 0, menu::MF_BYPOSITION), int(menu::MF_SEPARATOR));

  // By command the popups are searched.
  EXPECT_EQ(menu::check_item(bar, 2, menu::MF_CHECKED), 0);
  EXPECT_EQ(menu::state(bar, 2), int(menu::MF_CHECKED));
  // Modifying replaces flags, id and text together. The check mark set above is gone, the item
  // answers to 22, and looking up 2 gives -1.
  EXPECT_TRUE(menu::modify(bar, 2, menu::MF_BYCOMMAND | menu::MF_GRAYED, 22, "T&wo"));
  EXPECT_EQ(menu::state(bar, 2), -1);
  EXPECT_EQ(menu::state(bar, 22), int(menu::MF_GRAYED));
  EXPECT_TRUE(menu::remove(bar, 1, menu::MF_BYCOMMAND));
  EXPECT_EQ(menu::item_count(pop), 3);

  // RemoveMenu keeps the popup, DeleteMenu destroys it.
  const menu::hmenu kept = menu::create_popup();
  // The new popup lands at position 1, behind Numbers, which is the position removed next.
  menu::append(bar, kept, "&Kept", menu::MF_POPUP);
  EXPECT_TRUE(menu::remove(bar, 1, menu::MF_BYPOSITION));
  EXPECT_TRUE(menu::is_menu(kept));
  EXPECT_TRUE(menu::delete_item(bar, 0, menu::MF_BYPOSITION));
  EXPECT_FALSE(menu::is_menu(pop));
  EXPECT_EQ(menu::item_count(bar), 0);
  EXPECT_TRUE(menu::destroy(bar));
  // Removed from the bar, this popup is no longer destroyed along with it, so the caller has to do
  // it. Success here also shows that destroying the bar left it alone.
  EXPECT_TRUE(menu::destroy(kept));
}

TEST(Menus, BadInputGetsTheWin16Result) {
  const win::hwnd f = frame();
  EXPECT_EQ(menu::load("MENUTEST", 999), 0);
  EXPECT_EQ(menu::load("NOSUCH", 16385), 0);
  // Must run before load_bar gives the frame its menu.
  EXPECT_FALSE(menu::choose(f, 16384)) << "a frame without a menu";
  const Bar b = load_bar(f);
  EXPECT_FALSE(menu::choose(f, 4242));
  EXPECT_FALSE(menu::choose(0x7777, 16384));
  // -1 stands for an unknown menu or item, since 0 is a valid earlier state. The handle 0x7777 is
  // the 30583 seen in the log lines below.
  EXPECT_EQ(menu::enable_item(0x7777, 1, 0), -1);
  EXPECT_EQ(menu::enable_item(b.bar, 4242, 0), -1);
  EXPECT_FALSE(menu::append(0x7777, 1, "x"));
  EXPECT_FALSE(menu::append(b.bar, 0x7777, "x", menu::MF_POPUP)) << "a popup that does not exist";
  EXPECT_FALSE(menu::modify(b.bar, 40, menu::MF_BYPOSITION, 1, "x"));
  EXPECT_FALSE(menu::remove(b.bar, -1, menu::MF_BYPOSITION));
  EXPECT_EQ(menu::item_count(0x7777), -1);
  EXPECT_EQ(menu::sub_menu(b.bar, 9), 0);
  EXPECT_FALSE(menu::point_at(0)) << "outside menu mode";
  // A short buffer takes what fits and its NUL, nothing past it.
  char buf[6];
  std::memset(buf, 'X', sizeof buf);
  // A size of 4 leaves room for three characters and the NUL, and the result counts the three. The
  // array is larger than the size passed, so an overrun would show at buf[4].
  EXPECT_EQ(menu::text(b.file, 16420, menu::MF_BYCOMMAND, buf, 4), 3);
  EXPECT_STREQ(buf, "&St");
  EXPECT_EQ(buf[4], 'X');
  EXPECT_EQ(menu::text(b.file, 4242, menu::MF_BYCOMMAND, buf, 4), 0);
  EXPECT_EQ(buf[0], 0);
  const auto lines = test::own_log_lines();
  // Looks for a part of a line, so the rest of the line is free to differ.
  auto logged = [&](const std::string& part) {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("LOADMENU: MENUTEST has no menu 999"));
  EXPECT_TRUE(logged("LOADMENU: NOSUCH has no menu 16385"));
  EXPECT_TRUE(logged("no menu item 4242"));
  EXPECT_TRUE(logged("APPENDMENU: menu 30583 cannot take item 1"));
}

// --- accelerators ---

const accel::Entry kFrameKeys[] = {
    {accel::FVIRTKEY | accel::FCONTROL, 'F', 16408},
    {accel::FVIRTKEY | accel::FCONTROL, 'X', 16400},
    {accel::FVIRTKEY | accel::FSHIFT, win::VK_DELETE, 16400},
    {accel::FVIRTKEY | accel::FALT, win::VK_BACK, 16399},
    {accel::FVIRTKEY, win::VK_F4, 16410},
    {0, '?', 17005},
};
// The same keys are registered under a number and under a name, so both ways of loading can be
// tested. The entry for '?' has no FVIRTKEY and is matched against a typed character, the others
// against a key.
const accel::Table kKeysByNumber("MENUTEST", 16385, kFrameKeys);
const accel::Table kKeysByName("MENUTEST", "FrameKeys", kFrameKeys);

// The filter is a plain function without a context argument, so its window and table live in
// globals. A test sets both before adding the filter and removes the filter at its end.
win::hwnd g_frame = 0;
accel::haccel g_table = 0;
bool accel_filter(win::Msg& m) { return accel::translate(g_frame, g_table, m); }

// A key with shift keys held while the pump runs, as a user types it.
void chord(const std::vector<uint8_t>& shifts, uint8_t vk, uint8_t ch = 0) {
  // The pump runs while the shift keys are still down, because an accelerator is matched against
  // their state. Releasing them first would turn Ctrl+F into F alone. They are released in reverse
  // order, and a second pump clears the release messages.
  for (uint8_t s : shifts) win::key_event(s, 0x1D, false, true);
  win::key_event(vk, 0x21, false, true);
  if (ch) win::char_event(ch, 0x21, false);
  pump_all();
  win::key_event(vk, 0x21, false, false);
  for (auto s = shifts.rbegin(); s != shifts.rend(); ++s) win::key_event(*s, 0x1D, false, false);
  pump_all();
}

TEST(Accelerators, CtrlFThroughAFilterGivesTheCommandAndNoKey) {
  g_frame = frame();
  g_table = accel::load("MENUTEST", 16385);
  ASSERT_NE(g_table, 0);
  EXPECT_EQ(accel::load("MENUTEST", 16385), g_table) << "loaded once";
  EXPECT_EQ(accel::load("MENUTEST", "framekeys"), accel::load("MENUTEST", "FRAMEKEYS")) << "names without case";
  win::add_filter(&accel_filter);
  got.clear();
  chord({win::VK_CONTROL}, 'F');
  ASSERT_EQ(commands(16408), 1u);
  for (const win::Msg& m : got) {
    if (m.message == win::WM_COMMAND) {
      EXPECT_EQ(m.lparam, 1u << 16) << "high word 1: an accelerator";
    }
    EXPECT_FALSE(m.message == win::WM_KEYDOWN && m.wparam == 'F') << "the key never reaches the frame";
  }
  win::remove_filter(&accel_filter);
  // The same chord again without the filter: the key message now reaches the frame and no command
  // follows, so the translation was the filter's work.
  got.clear();
  chord({win::VK_CONTROL}, 'F');
  EXPECT_EQ(commands(16408), 0u);
  size_t keys = 0;
  for (const win::Msg& m : got)
    if (m.message == win::WM_KEYDOWN && m.wparam == 'F') ++keys;
  EXPECT_EQ(keys, 1u) << "without the filter the frame gets the key";
}

TEST(Accelerators, TheShiftKeysMustMatchExactly) {
  g_frame = frame();
  g_table = accel::load("MENUTEST", "FrameKeys");
  ASSERT_NE(g_table, 0);
  win::add_filter(&accel_filter);
  // Each listed combination differs from its neighbour by a missing or an extra shift key. For '?'
  // Shift is held although the entry does not name it: a character entry is compared with the
  // character typed, which already includes Shift.
  struct Case {
    const char* what;
    std::vector<uint8_t> shifts;
    uint8_t vk, ch;
    int command;  // -1: none
  } cases[] = {
      {"Ctrl+F", {win::VK_CONTROL}, 'F', 0, 16408},
      {"F alone", {}, 'F', 'f', -1},
      {"Ctrl+Shift+F", {win::VK_CONTROL, win::VK_SHIFT}, 'F', 0, -1},
      {"Shift+Delete", {win::VK_SHIFT}, win::VK_DELETE, 0, 16400},
      {"Delete", {}, win::VK_DELETE, 0, -1},
      {"Alt+Backspace", {win::VK_MENU}, win::VK_BACK, 0, 16399},
      {"F4", {}, win::VK_F4, 0, 16410},
      {"Ctrl+F4", {win::VK_CONTROL}, win::VK_F4, 0, -1},
      {"? as a character", {win::VK_SHIFT}, win::VK_OEM_2, '?', 17005},
  };
  for (const Case& c : cases) {
    got.clear();
    chord(c.shifts, c.vk, c.ch);
    // Collects all command ids, so one chord giving two commands fails as well.
    std::vector<uint16_t> cmds;
    for (const win::Msg& m : got)
      if (m.message == win::WM_COMMAND) cmds.push_back(m.wparam);
    if (c.command < 0)
      EXPECT_TRUE(cmds.empty()) << c.what;
    else
      EXPECT_EQ(cmds, std::vector<uint16_t>{uint16_t(c.command)}) << c.what;
  }
  win::remove_filter(&accel_filter);
}

TEST(Accelerators, AMenuIsInitialisedFirstAndAGreyedItemGivesNothing) {
  g_frame = frame();
  g_table = accel::load("MENUTEST", 16385);
  const Bar b = load_bar(g_frame);
  win::add_filter(&accel_filter);
  got.clear();
  chord({win::VK_CONTROL}, 'F');
  const auto seq = of_kind({win::WM_INITMENU, win::WM_COMMAND});
  // Exactly one of each: the menu is initialised once for the accelerator, and its command
  // follows.
  ASSERT_EQ(seq.size(), 2u);
  EXPECT_EQ(seq[0].message, win::WM_INITMENU);
  EXPECT_EQ(seq[0].wparam, b.bar);
  EXPECT_EQ(seq[1].message, win::WM_COMMAND);
  EXPECT_EQ(seq[1].wparam, 16408);

  // Greyed beforehand, or by the frame on WM_INITMENU: no command, no key.
  for (bool on_init : {false, true}) {
    // The second round enables the item again, undoing the first round's greying, so that the
    // frame's answer to WM_INITMENU is what stops the command.
    menu::enable_item(b.bar, 16408, on_init ? menu::MF_ENABLED : menu::MF_GRAYED);
    grey_on_init = on_init ? 16408 : 0;
    got.clear();
    chord({win::VK_CONTROL}, 'F');
    EXPECT_EQ(commands(16408), 0u) << on_init;
    EXPECT_EQ(of_kind({win::WM_INITMENU}).size(), 1u) << on_init;
    // The key is used up although no command was sent; it does not fall through to the frame as
    // ordinary input.
    for (const win::Msg& m : got) EXPECT_FALSE(m.message == win::WM_KEYDOWN && m.wparam == 'F') << on_init;
  }
  grey_on_init = 0;
  win::remove_filter(&accel_filter);
}

TEST(Accelerators, BadInputGetsTheWin16Result) {
  const win::hwnd f = frame();
  EXPECT_EQ(accel::load("MENUTEST", 4242), 0);
  EXPECT_EQ(accel::load("MENUTEST", "NoSuchTable"), 0);
  EXPECT_EQ(accel::load(nullptr, nullptr), 0);
  const accel::haccel t = accel::load("MENUTEST", 16385);
  // Built by hand and passed straight to translate. The message says nothing of Ctrl, which is why
  // the key state is set by key_event on the next line.
  win::Msg key{f, win::WM_KEYDOWN, 'F', 0, 0};
  win::key_event(win::VK_CONTROL, 0x1D, false, true);
  EXPECT_FALSE(accel::translate(f, 0x7777, key));
  EXPECT_FALSE(accel::translate(0x7777, t, key));
  // The same message with a valid window and table is taken, so the two refusals above came from
  // the bad handles.
  EXPECT_TRUE(accel::translate(f, t, key));
  win::key_event(win::VK_CONTROL, 0x1D, false, false);
  // Starts at a value other than 0, so that the call is seen to set it.
  size_t n = 99;
  EXPECT_EQ(accel::entries(0x7777, &n), nullptr);
  EXPECT_EQ(n, 0u);
  const auto lines = test::own_log_lines();
  auto logged = [&](const std::string& part) {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("LOADACCELERATORS: MENUTEST has no table #4242"));
  // The name was asked for in mixed case and is logged in capitals.
  EXPECT_TRUE(logged("LOADACCELERATORS: MENUTEST has no table NOSUCHTABLE"));
  EXPECT_TRUE(logged("TRANSLATEACCELERATOR: no table 30583"));
  EXPECT_TRUE(logged("TRANSLATEACCELERATOR: no window 30583"));
}

}  // namespace
