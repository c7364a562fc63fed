// QNVIEW1's frame CHOTFrame, its module state and the seven exports.
//
// Module state (one per loaded library): the current frame the exports
// act on, the shown-once flag, the launch name (80 bytes: 79 characters
// and the zero), the number of "ved_finished", and the search state
// shared by every hot screen.  The frame reads the settings of section
// "HOT STUFF" of WQUARN.INI at launch and writes them at close, deletes
// the file named at launch, and tells QNVIEWSV through its SETHOTDONE,
// at most once per window.
//
// Decisions where the description leaves it open:
// - a launch name of 80 characters or more opens nothing: the export
//   returns 0 and nothing is written past the field;
// - the status bar's four fields show "Line: %d", "Col: %d", "Total
//   Lines: %d" and "Ins On"/"Ins Off", in that order, while no prompt shows;
// - About shows the resources' own about box IDD_ABOUT;
// - a second launch while a hot screen is open gives the new window its
//   own settings record; each close writes the record of its own window;
// - settings outside what a 16-bit screen can hold (a tab size outside 1
//   to 99, a rectangle that is empty or beyond +-32767) are read as the
//   defaults.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <cstdlib>
#include <vector>

#include "hot_frame.h"
#include "hot_ids.h"
#include "hot_view.h"
#include "hotstore.h"
#include "qn/accel.h"
#include "qn/api.h"
#include "qn/clib.h"
#include "qn/clipboard.h"
#include "qn/commdlg.h"
#include "qn/dialog.h"
#include "qn/dosname.h"
#include "qn/gdi.h"
#include "qn/log.h"
#include "qn/mem.h"
#include "qn/menu.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/print.h"
#include "qn/profile.h"
#include "qn/resource.h"
#include "qn/win.h"

namespace qn::hot {
namespace {

constexpr size_t kNameBytes = 80;
constexpr uint16_t kQueryEndSession = 0x0011;  // WM_QUERYENDSESSION
// The framework's default place, before the settings' rectangle is applied.
constexpr win::Rect kDefaultPlace{25, 25, 500, 500};
constexpr const char* kSettingsFile = "wquarn.ini";

struct Settings {
  std::string last_file;
  int tab_size = 8;
  win::Rect window{25, 25, 500, 500};
};

class CHOTFrame;
CHOTFrame* current_frame = nullptr;
bool shown_once = false;
char launch_name[kNameBytes] = {};
uint16_t finished_message = 0;
std::string store_name;  // the last name GETSTORENAME gave

// The search state, shared by all hot screens.
struct Search {
  std::string text;
  bool match_case = false;
  win::hwnd dialog = 0;
  uint16_t record = 0;  // the dialog's FINDREPLACE record and its text
} search;
constexpr uint16_t kFindTextBytes = 128;

// Hot screens still open when the program ends: their files go with the
// library, so that no store, swap or launch file outlives the program.
// (Only files: the windows and the settings are the running program's.)
// The clean-up is registered with atexit when the first hot screen opens,
// after the platform's own state (settings, log) was made, so that it runs
// before that state is destroyed at the program's end (or when the library
// is unloaded).
struct OpenFiles {
  std::vector<CHOTFrame*> frames;
  bool registered = false;
  void add(CHOTFrame* f);
  static void at_end();
} open_files;

std::map<win::hwnd, CHOTFrame*>& frames() {
  static std::map<win::hwnd, CHOTFrame*> map;
  return map;
}

std::string text(uint16_t id) {
  const char* s = res::string(kModule, id);
  return s ? s : "";
}

int box(win::hwnd owner, const std::string& t, unsigned style = ui::MB_OK | ui::MB_ICONEXCLAMATION) {
  return ui::message_box(owner, t.c_str(), kAppName, style);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void read_settings(Settings& s) {
  s.tab_size = profile::get_int(kAppName, "tabSz", 8, kSettingsFile);
  if (s.tab_size < 1 || s.tab_size > 99) s.tab_size = 8;
  win::Rect r;
  r.left = profile::get_int(kAppName, "winSzL", 25, kSettingsFile);
  r.top = profile::get_int(kAppName, "winSzT", 25, kSettingsFile);
  r.right = profile::get_int(kAppName, "winSzR", 500, kSettingsFile);
  r.bottom = profile::get_int(kAppName, "winSzB", 500, kSettingsFile);
  const auto fits = [](int v) { return v >= -32767 && v <= 32767; };
  if (fits(r.left) && fits(r.top) && fits(r.right) && fits(r.bottom) && r.right > r.left && r.bottom > r.top)
    s.window = r;
}

void write_settings(const Settings& s) {
  const std::pair<const char*, int> keys[] = {{"tabSz", s.tab_size},         {"winSzL", s.window.left},
                                              {"winSzT", s.window.top},      {"winSzR", s.window.right},
                                              {"winSzB", s.window.bottom}};
  for (const auto& [key, value] : keys) {
    char digits[16];
    _ITOA(value, digits, 10);
    profile::write_string(kAppName, key, digits, kSettingsFile);
  }
}

// The status bar: a prompt, or four fields when the prompt is empty.
class StatusBar {
 public:
  bool Create(win::hwnd parent) {
    static const bool registered = [] {
      win::WndClass wc;
      wc.proc = &StatusBar::WndProc;
      wc.name = "HotStatusBar";
      return win::register_class(wc);
    }();
    (void)registered;
    wnd_ = win::create_window("HotStatusBar", "", win::WS_CHILD | win::WS_BORDER, 0, 0, 10, height(), parent, 0);
    if (wnd_) bars()[wnd_] = this;
    return wnd_ != 0;
  }
  ~StatusBar() {
    if (wnd_) bars().erase(wnd_);
  }
  win::hwnd window() const { return wnd_; }
  int height() const { return 16 + 4 + 5 * std::max(1, win::system_metrics(win::SM_CYBORDER)); }
  void SetPrompt(const std::string& p) {
    prompt_ = p;
    win::invalidate(wnd_);
  }
  void SetFields(const std::string (&f)[4]) {
    for (int i = 0; i < 4; ++i) fields_[i] = f[i];
    win::invalidate(wnd_);
  }
  const std::string& prompt() const { return prompt_; }

 private:
  static std::map<win::hwnd, StatusBar*>& bars() {
    static std::map<win::hwnd, StatusBar*> map;
    return map;
  }
  static int32_t WndProc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
    auto it = bars().find(wnd);
    if (message != win::WM_PAINT || it == bars().end()) return win::def_window_proc(wnd, message, wparam, lparam);
    it->second->paint();
    return 0;
  }
  void paint() {
    gdi::PaintInfo ps;
    const gdi::hdc dc = gdi::begin_paint(wnd_, &ps);
    const win::Rect c = win::client_rect(wnd_);
    const gdi::colorref face = win::sys_color(win::COLOR_MENU);
    gdi::fill_rect(dc, c, face);
    gdi::set_bk_color(dc, face);
    gdi::set_text_color(dc, win::sys_color(win::COLOR_MENUTEXT));
    gdi::TextMetrics tm;
    gdi::text_metrics(dc, &tm);
    const int w = std::max(1, tm.ave_char_width);
    if (!prompt_.empty()) {
      gdi::text_out(dc, 8, 2, prompt_.data(), static_cast<int>(prompt_.size()));
    } else {
      const int starts[4] = {8, 8 + 11 * w, 8 + 21 * w, 8 + 35 * w};
      for (int i = 0; i < 4; ++i) gdi::text_out(dc, starts[i], 2, fields_[i].data(), static_cast<int>(fields_[i].size()));
    }
    gdi::end_paint(wnd_, ps);
  }
  win::hwnd wnd_ = 0;
  std::string prompt_;
  std::string fields_[4];
};

class CHOTFrame {
 public:
  CHOTFrame() {
    read_settings(settings_);
    static const bool registered = [] {
      win::WndClass wc;
      wc.style = win::CS_VREDRAW | win::CS_HREDRAW;
      wc.proc = &CHOTFrame::WndProc;
      wc.name = "CHOTFrame";
      return win::register_class(wc);
    }();
    (void)registered;
    wnd_ = win::create_window("CHOTFrame", kAppName, win::WS_OVERLAPPEDWINDOW, kDefaultPlace.left, kDefaultPlace.top,
                              kDefaultPlace.width(), kDefaultPlace.height(), 0, 0);
    if (!wnd_) return;
    frames()[wnd_] = this;
    menu::set(wnd_, menu::load(kModule, kFrameMenu));
    const win::Rect c = win::client_rect(wnd_);
    view_ = std::make_unique<CHOTEdit>();
    if (!view_->Create(wnd_, c)) return;
    view_->on_lost_focus = [this] {
      if (current_frame == this) current_frame = nullptr;
    };
    view_->on_event = [this] { update_status(); };
    view_->on_find = [this](uint32_t record) { find_request(record); };
    view_->on_sys_char = [this](uint16_t m, uint16_t wp, uint32_t lp) { win::def_window_proc(wnd_, m, wp, lp); };
    status_.Create(wnd_);
    if (status_shown_) {
      status_.SetPrompt(text(str::MENU_CLOSED));
      win::show(status_.window(), win::SW_SHOW);
    }
    keys_ = accel::load(kModule, kFrameKeys);
  }
  ~CHOTFrame() {
    if (wnd_) frames().erase(wnd_);
    std::erase(open_files.frames, this);
  }
  // At the program's end: the store's files and the launch file go.
  void DropFiles() {
    if (view_) view_->CloseStores();
    if (!launch_native_.empty()) ::unlink(launch_native_.c_str());
  }
  win::hwnd window() const { return wnd_; }
  CHOTEdit* view() { return view_.get(); }
  accel::haccel keys() const { return keys_; }
  bool fixed_font() const { return fixed_font_; }
  bool untitled() const { return untitled_; }

  void AddLine(const char* t, int16_t length) {
    view_->store().Append(std::string(t, static_cast<size_t>(length)));
    view_->SetScrollRanges();
  }
  void Show() {
    win::show(wnd_, win::SW_SHOWNORMAL);
    win::show(view_->window(), win::SW_SHOWNORMAL);
    win::update_window(wnd_);
    win::enable_window(wnd_, true);
    win::update_window(view_->window());
    win::release_capture();
    layout();
  }

 private:
  static int32_t WndProc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
    auto it = frames().find(wnd);
    if (it == frames().end()) return win::def_window_proc(wnd, message, wparam, lparam);
    return it->second->handle(message, wparam, lparam);
  }

  int32_t handle(uint16_t message, uint16_t wparam, uint32_t lparam) {
    switch (message) {
      case win::WM_COMMAND: command(wparam); return 0;
      case win::WM_SIZE: layout(); return 0;
      case win::WM_CLOSE: close(); return 0;
      case kQueryEndSession: close(); return 1;
      case win::WM_SETFOCUS:
        if (view_ && win::is_visible(view_->window())) win::set_focus(view_->window());
        return 0;
      case win::WM_INITMENUPOPUP: menu_state(); return 0;
      case win::WM_MENUSELECT: menu_prompt(wparam, static_cast<uint16_t>(lparam & 0xFFFF), lparam >> 16); return 0;
      default: return win::def_window_proc(wnd_, message, wparam, lparam);
    }
  }

  void layout() {
    if (!view_) return;
    const win::Rect c = win::client_rect(wnd_);
    if (!(win::style_of(wnd_) & win::WS_MINIMIZE) && status_shown_ && status_.window()) {
      const int h = status_.height(), bx = win::system_metrics(win::SM_CXBORDER);
      win::move_window(status_.window(), -bx, c.height() - h, c.width() + 2 * bx, h, true);
      win::move_window(view_->window(), 0, 0, c.width(), c.height() - h, true);
    } else {
      win::move_window(view_->window(), 0, 0, c.width(), c.height(), true);
    }
  }

  void update_status() {
    if (!status_.window()) return;
    char f[4][40];
    const TextPos p = view_->caret();
    std::snprintf(f[0], sizeof f[0], "Line: %d", p.line + 1);
    std::snprintf(f[1], sizeof f[1], "Col: %d", p.col + 1);
    std::snprintf(f[2], sizeof f[2], "Total Lines: %d", static_cast<int>(view_->store().LineCount()));
    std::snprintf(f[3], sizeof f[3], "%s", (view_->mode() & CHOTEdit::kInsert) ? "Ins On" : "Ins Off");
    const std::string fields[4] = {f[0], f[1], f[2], f[3]};
    status_.SetFields(fields);
  }

  void menu_state() {
    if (win::style_of(wnd_) & win::WS_MINIMIZE) return;
    const menu::hmenu m = menu::of(wnd_);
    const auto enable = [&](uint16_t id, bool on) { menu::enable_item(m, id, on ? menu::MF_ENABLED : menu::MF_GRAYED); };
    const bool selection = !(view_->anchor() == view_->selection_end());
    enable(cmd::CUT, selection);
    enable(cmd::COPY, selection);
    enable(cmd::DELETE, selection);
    enable(cmd::PASTE, clip::is_format_available(clip::CF_TEXT));
    enable(cmd::FIND_NEXT, !search.text.empty());
    enable(cmd::FIND_PREVIOUS, !search.text.empty());
    enable(cmd::SELECT_ALL, true);
    enable(cmd::FIND, true);
    menu::check_item(m, cmd::STATUS_BAR, status_shown_ ? menu::MF_CHECKED : menu::MF_UNCHECKED);
    menu::check_item(m, cmd::FIXED_FONT, fixed_font_ ? menu::MF_CHECKED : menu::MF_UNCHECKED);
    menu::check_item(m, cmd::PROPORTIONAL_FONT, fixed_font_ ? menu::MF_UNCHECKED : menu::MF_CHECKED);
  }

  void menu_prompt(uint16_t id, uint16_t flags, uint32_t hmenu) {
    std::string t;
    if (flags == 0xFFFF && hmenu == 0) t = text(str::MENU_CLOSED);
    else if (flags & menu::MF_POPUP) t = text(str::MENU_POPUP);
    else if (!(flags & menu::MF_SEPARATOR)) t = text(id).substr(0, 127);
    status_.SetPrompt(t);
  }

  void key_to_view(uint16_t vk, bool ctrl) {
    const uint16_t saved = view_->mode();
    if (ctrl) win::send(view_->window(), win::WM_KEYDOWN, win::VK_CONTROL, 0);
    view_->Key(vk);
    if (ctrl && !(saved & CHOTEdit::kCtrl)) win::send(view_->window(), win::WM_KEYUP, win::VK_CONTROL, 0);
    update_status();
  }

  void command(uint16_t id) {
    switch (id) {
      case cmd::OPEN_LAUNCH_NAME: open_launch_name(); break;
      case cmd::NEW: new_or_open(true); break;
      case cmd::OPEN: new_or_open(false); break;
      case cmd::HOLD: break;  // the view never holds changes
      case cmd::EXIT: close(); break;
      case cmd::RELEASE: notify(); break;
      case cmd::UNDO:
      case cmd::CUT:
      case cmd::PASTE:
      case cmd::DELETE: win::message_beep(); break;
      case cmd::COPY: view_->CopySelection(); break;
      case cmd::SELECT_ALL: view_->SelectAll(); update_status(); break;
      case cmd::TOP: key_to_view(win::VK_HOME, true); break;
      case cmd::BOTTOM: key_to_view(win::VK_END, true); break;
      case cmd::LINE_START: key_to_view(win::VK_HOME, false); break;
      case cmd::LINE_END: key_to_view(win::VK_END, false); break;
      case cmd::FIND: open_find(); break;
      case cmd::FIND_NEXT: find_again(+1); break;
      case cmd::FIND_PREVIOUS: find_again(-1); break;
      case cmd::GO_TO_LINE: go_to_line(); break;
      case cmd::SELECT_RANGE: select_range(); break;
      case cmd::STATUS_BAR:
        status_shown_ = !status_shown_;
        win::show(status_.window(), status_shown_ ? win::SW_SHOW : win::SW_HIDE);
        layout();
        break;
      case cmd::FIXED_FONT:
      case cmd::PROPORTIONAL_FONT:
        fixed_font_ = id == cmd::FIXED_FONT;
        view_->SetFont(static_cast<gdi::hfont>(gdi::stock_object(fixed_font_ ? gdi::OEM_FIXED_FONT : gdi::SYSTEM_FONT)));
        break;
      case cmd::FONT_LIST: font_list(); break;
      case cmd::TICK_FIXED: fixed_font_ = true; break;
      case cmd::TICK_PROPORTIONAL: fixed_font_ = false; break;
      case cmd::ABOUT:
        dlg::dialog_box(
            kModule, dlgid::ABOUT, wnd_,
            [](win::hwnd dlg, uint16_t m, uint16_t wp, uint32_t) -> int32_t {
              if (m == win::WM_COMMAND && (wp == 16385 || wp == 2)) dlg::end_dialog(dlg, wp);
              return m == dlg::WM_INITDIALOG ? 1 : 0;
            },
            0);
        break;
      default: break;
    }
  }

 public:
  // Searches from the selection for T (Part of the find commands); true
  // when found, the match selected.
  bool Find(int direction, bool match_case, const std::string& t) {
    if (t.empty()) return false;
    HotLineStore& s = view_->store();
    const int32_t n = s.LineCount();
    const std::string want = match_case ? t : lower_ascii(t);
    const TextPos a = view_->anchor(), e = view_->selection_end();
    int32_t line = e.line;
    bool first = true;
    while (line >= 0 && line < n) {
      std::string hay = view_->Expanded(line);
      if (!match_case) hay = lower_ascii(hay);
      size_t at = std::string::npos;
      if (direction > 0) {
        const size_t from = first ? std::min<size_t>(static_cast<size_t>(std::max<int>(0, e.col)), hay.size()) : 0;
        at = hay.find(want, from);
      } else {
        const size_t limit = first ? std::min<size_t>(static_cast<size_t>(std::max<int>(0, a.col)), hay.size()) : hay.size();
        at = limit >= want.size() ? hay.rfind(want, limit - want.size()) : std::string::npos;
      }
      if (at != std::string::npos && line <= 32766) {
        const TextPos from{static_cast<int16_t>(line), static_cast<int16_t>(at)};
        const TextPos to{static_cast<int16_t>(line), static_cast<int16_t>(at + want.size())};
        view_->SetSelection(from, to);
        update_status();
        return true;
      }
      first = false;
      line += direction;
    }
    return false;
  }

 private:
  void not_found(const std::string& t) {
    char buf[300];
    std::snprintf(buf, sizeof buf, text(str::NOT_FOUND).c_str(), t.substr(0, 200).c_str());
    box(wnd_, buf);
  }

  // Next and Previous with no search text yet do nothing.
  void find_again(int direction) {
    if (search.text.empty()) return;
    if (Find(direction, search.match_case, search.text)) {
      if (search.dialog && win::is_window(search.dialog)) win::set_focus(search.dialog);
    } else {
      not_found(search.text);
    }
  }

  void enable_next(bool on) {
    const menu::hmenu m = menu::of(wnd_);
    for (uint16_t id : {cmd::FIND_NEXT, cmd::FIND_PREVIOUS}) menu::enable_item(m, id, on ? menu::MF_ENABLED : menu::MF_GRAYED);
  }

  void open_find() {
    if (search.dialog && win::is_window(search.dialog)) {
      win::bring_to_top(search.dialog);
      win::set_focus(search.dialog);
      return;
    }
    if (search.record) mem::free(search.record);
    search.record = mem::alloc(cdlg::frr::BYTES + kFindTextBytes);
    if (!search.record) return;
    uint8_t* r = mem::ptr(mkfp(search.record, 0), cdlg::frr::BYTES + kFindTextBytes);
    std::memcpy(r + cdlg::frr::BYTES, search.text.data(), std::min<size_t>(search.text.size(), kFindTextBytes - 1));
    cdlg::frr::STRUCT_SIZE.set(r, cdlg::frr::BYTES);
    cdlg::frr::OWNER.set(r, view_->window());
    cdlg::frr::FLAGS.set(r, cdlg::FR_DOWN | cdlg::FR_NOWHOLEWORD);
    cdlg::frr::FIND_WHAT.set(r, mkfp(search.record, cdlg::frr::BYTES));
    cdlg::frr::FIND_WHAT_LEN.set(r, kFindTextBytes);
    search.dialog = cdlg::find_text(mkfp(search.record, 0));
    if (search.dialog) win::set_focus(search.dialog);
  }

  void find_request(uint32_t record) {
    const uint8_t* r = mem::ptr(record, cdlg::frr::BYTES);
    if (!r) return;
    const uint32_t flags = cdlg::frr::FLAGS.get(r);
    if (flags & cdlg::FR_DIALOGTERM) {
      search.dialog = 0;
      menu::enable_item(menu::of(wnd_), cmd::FIND, menu::MF_ENABLED);
      if (!search.text.empty()) enable_next(true);
      win::set_focus(view_->window());
      return;
    }
    if (!(flags & cdlg::FR_FINDNEXT)) return;
    const win::hcursor old = win::set_cursor(win::load_cursor(0, win::IDC_WAIT));
    search.match_case = flags & cdlg::FR_MATCHCASE;
    std::string_view v;
    const std::string t = mem::text_at(cdlg::frr::FIND_WHAT.get(r), &v) ? std::string(v) : std::string();
    if (!t.empty()) {
      if (Find((flags & cdlg::FR_DOWN) ? 1 : -1, search.match_case, t)) {
        enable_next(true);
      } else {
        not_found(t);
      }
      if (search.dialog && win::is_window(search.dialog)) win::set_focus(search.dialog);
      search.text = t;
    }
    win::set_cursor(old);
  }

  static int32_t go_to_proc(win::hwnd dlg, uint16_t m, uint16_t wp, uint32_t) {
    if (m == dlg::WM_INITDIALOG) return 1;
    if (m != win::WM_COMMAND) return 0;
    if (wp == 2) dlg::end_dialog(dlg, 0);
    if (wp != dlgid::GO_TO_OK && wp != 1) return 1;
    CHOTFrame* f = dialog_frame;
    const std::string t = dlg::item_text(dlg, dlgid::GO_TO_EDIT).substr(0, 19);
    const long n = std::atol(t.c_str());
    if (n < 1 || n > f->view_->store().LineCount()) {
      box(dlg, text(str::BAD_LINE_NUMBER));
      return 1;
    }
    f->view_->GoToLine(static_cast<int32_t>(n));
    f->update_status();
    dlg::end_dialog(dlg, 1);
    return 1;
  }

  void go_to_line() {
    dialog_frame = this;
    dlg::dialog_box(kModule, dlgid::GO_TO_LINE, wnd_, &go_to_proc, 0);
  }

  static int32_t select_proc(win::hwnd dlg, uint16_t m, uint16_t wp, uint32_t) {
    CHOTFrame* f = dialog_frame;
    if (m == dlg::WM_INITDIALOG) {
      dlg::set_item_text(dlg, dlgid::SELECT_TOTAL, std::to_string(f->view_->store().LineCount()).c_str());
      return 1;
    }
    if (m != win::WM_COMMAND) return 0;
    if (wp == dlgid::SELECT_CANCEL || wp == 2) dlg::end_dialog(dlg, 0);
    if (wp != dlgid::SELECT_OK && wp != 1) return 1;
    const int32_t total = f->view_->store().LineCount();
    const long from = std::atol(dlg::item_text(dlg, dlgid::SELECT_FROM).substr(0, 5).c_str());
    const long to = std::atol(dlg::item_text(dlg, dlgid::SELECT_TO).substr(0, 5).c_str());
    if (from < 1 || from > total || to < 1 || to > total) {
      box(dlg, text(str::BAD_LINE_NUMBER));
      return 1;
    }
    const long lo = std::min(from, to), hi = std::max(from, to);
    const int16_t last = static_cast<int16_t>(std::min<long>(hi - 1, 32766));
    const int16_t end_col = static_cast<int16_t>(std::min<size_t>(f->view_->Expanded(last).size(), 32767));
    f->view_->SetSelection({static_cast<int16_t>(std::min<long>(lo - 1, 32766)), 0}, {last, end_col});
    f->update_status();
    dlg::end_dialog(dlg, 1);
    return 1;
  }

  void select_range() {
    dialog_frame = this;
    dlg::dialog_box(kModule, dlgid::SELECT_LINES, wnd_, &select_proc, 0);
  }

  // The file dialog until the user cancels or gives a usable name.
  bool ask_name(bool new_file, std::string* out) {
    for (;;) {
      constexpr uint32_t kFileBytes = 260;
      const uint16_t sel = mem::alloc(cdlg::ofn::BYTES + kFileBytes);
      if (!sel) return false;
      uint8_t* rec = mem::ptr(mkfp(sel, 0), cdlg::ofn::BYTES + kFileBytes);
      std::string filter;
      cdlg::filter_from_bars(text(str::FILE_FILTER), &filter);
      const farptr filter_fp = mem::copy_text(filter);
      const farptr ext_fp = mem::copy_text(text(str::DEFAULT_EXTENSION));
      const farptr title_fp = new_file ? mem::copy_text("File New...") : 0;
      cdlg::ofn::STRUCT_SIZE.set(rec, cdlg::ofn::BYTES);
      cdlg::ofn::OWNER.set(rec, wnd_);
      cdlg::ofn::FILTER.set(rec, filter_fp);
      cdlg::ofn::FILTER_INDEX.set(rec, 1);
      cdlg::ofn::FILE.set(rec, mkfp(sel, cdlg::ofn::BYTES));
      cdlg::ofn::MAX_FILE.set(rec, kFileBytes);
      cdlg::ofn::TITLE.set(rec, title_fp);
      cdlg::ofn::DEF_EXT.set(rec, ext_fp);
      const bool ok = cdlg::get_open_file_name(mkfp(sel, 0));
      const char* buf = reinterpret_cast<const char*>(rec + cdlg::ofn::BYTES);
      const std::string name(buf, strnlen(buf, kFileBytes - 1));
      for (farptr fp : {filter_fp, ext_fp, title_fp})
        if (fp) mem::free(fpsel(fp));
      mem::free(sel);
      if (!ok) return false;
      if (!IsValidShortName(name)) {
        box(wnd_, text(str::INVALID_NAME));
        continue;
      }
      const dos::Resolved r = dos::resolve(name, dos::Want::Existing);
      const bool exists = r.error == 0;
      if (!new_file && !exists) {
        box(wnd_, text(str::CANNOT_READ));
        continue;
      }
      if (new_file && exists) {
        if (_ACCESS(name.c_str(), 2) != 0) {
          box(wnd_, text(str::CANNOT_WRITE));
          continue;
        }
        if (box(wnd_, text(str::OVERWRITE), ui::MB_YESNO | ui::MB_ICONEXCLAMATION | ui::MB_DEFBUTTON2) != ui::IDYES)
          continue;
      }
      *out = name;
      return true;
    }
  }

  // New and Open: the window shows the chosen file (New: empty).  A file
  // chosen here is never deleted at close.
  void new_or_open(bool new_file) {
    std::string name;
    if (ask_name(new_file, &name)) {
      std::memset(launch_name, 0, sizeof launch_name);
      std::memcpy(launch_name, name.data(), std::min(name.size(), kNameBytes - 1));
      view_->store().Open(name, new_file);
      check_line_length();
      settings_.last_file = view_->store().DisplayName();
      settings_.tab_size = view_->tab_size();
      settings_.window = win::window_rect(wnd_);
      untitled_ = false;
      view_->Reset();
      win::set_text(wnd_, upper(name).c_str());
    }
    win::set_focus(view_->window());
    win::set_scroll_pos(view_->window(), win::SB_VERT, 0, true);
    win::set_scroll_pos(view_->window(), win::SB_HORZ, 0, true);
    view_->SetScrollRanges();
  }

  // Font List: the font dialog from the view's font; on OK the view takes
  // the chosen font and the frame learns whether it has fixed pitch (a
  // text-metric pitch bit set means variable pitch); the caret goes to
  // column 0 of its line either way.
  void font_list() {
    uint8_t lf[gdi::logfont::BYTES] = {};
    gdi::hfont current = view_->font();
    if (!current) current = static_cast<gdi::hfont>(gdi::stock_object(gdi::SYSTEM_FONT));
    gdi::get_object(current, sizeof lf, lf);
    if (prn::choose_font(wnd_, lf)) {
      const gdi::hfont f = gdi::create_font(lf);
      if (f) {
        gdi::TextMetrics tm;
        gdi::font_metrics(f, &tm);
        const bool fixed = !(tm.pitch_and_family & gdi::TMPF_FIXED_PITCH);
        win::send(wnd_, win::WM_COMMAND, fixed ? cmd::TICK_FIXED : cmd::TICK_PROPORTIONAL, 0);
        view_->SetFont(f, true);
      }
    }
    view_->GoToLine(view_->caret().line + 1);
    update_status();
  }

  void open_launch_name() {
    std::string name = launch_name;
    if (name.empty()) name = settings_.last_file;
    view_->set_tab_size(settings_.tab_size);
    name = upper(name);
    untitled_ = true;
    if (!name.empty() && name != "UNTITLED.QEX") {
      if (IsValidShortName(name)) {
        untitled_ = false;
      } else {
        box(wnd_, text(str::INVALID_NAME));
        new_or_open(false);
      }
    }
    view_->store().Open(name, false);
    const win::Rect r = settings_.window;
    win::move_window(wnd_, r.left, r.top, r.width(), r.height(), true);
    win::show(wnd_, win::SW_SHOW);
    layout();
    check_line_length();
    win::set_text(wnd_, untitled_ ? "Untitled.QEX" : name.c_str());
  }

  void check_line_length() {
    const std::string& file = view_->store().DisplayName();
    const size_t dot = file.find_last_of('.');
    const size_t slash = file.find_last_of('\\');
    const std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? file.substr(dot + 1) : "";
    int type = 4;
    for (int i = 0; i < 5; ++i)
      if (text(static_cast<uint16_t>(str::TYPE_FIRST + i)) == ext) type = i;
    const int max_length = std::atoi(text(static_cast<uint16_t>(str::TYPE_FIRST + 32 + type)).c_str());
    if (max_length < view_->store().LongestLine()) box(wnd_, text(str::LINE_TOO_LONG));
  }

  void notify() {
    if (notify_module_ != 0 || notify_tries_ > 0) return;
    ++notify_tries_;
    notify_module_ = mod::load("qnviewsv.dll");
    if (notify_module_ == 0) {
      ui::message_box(wnd_, "QNVIEWSV in NotifyQuarn Not Loaded Properly!!!", "SEVERE ERROR!!!!!", ui::MB_OK);
      return;
    }
    using Done = void (*)();
    auto done = reinterpret_cast<Done>(mod::sym(notify_module_, "SETHOTDONE"));
    if (!done) {
      ui::message_box(wnd_, "NotifyQuarn GetProcAddr Failed!", "ERROR", ui::MB_OK);
      return;
    }
    done();
  }

  void close() {
    if (closing_) return;
    closing_ = true;
    settings_.tab_size = view_ ? view_->tab_size() : settings_.tab_size;
    settings_.window = win::window_rect(wnd_);
    if (search.dialog && win::is_window(search.dialog)) {
      dlg::destroy_dialog(search.dialog);
      search.dialog = 0;
    }
    if (!launch_file_.empty()) _UNLINK(launch_file_.c_str());
    launch_native_.clear();
    if (view_) {
      view_->store().Close();
      view_->Reset();
    }
    const win::hwnd wnd = wnd_;
    frames().erase(wnd_);
    view_.reset();
    win::destroy(wnd);
    write_settings(settings_);
    if (current_frame == this) current_frame = nullptr;
    notify();
    if (notify_module_) mod::release(notify_module_);
    delete this;
  }

 public:
  std::string launch_file_;    // the file named at launch, deleted at close
  std::string launch_native_;  // ... its native path
  static CHOTFrame* dialog_frame;

 private:
  win::hwnd wnd_ = 0;
  std::unique_ptr<CHOTEdit> view_;
  StatusBar status_;
  accel::haccel keys_ = 0;
  Settings settings_;
  mod::hmodule notify_module_ = 0;
  int notify_tries_ = 0;
  bool status_shown_ = true;
  bool fixed_font_ = false;
  bool untitled_ = true;
  bool closing_ = false;
};

CHOTFrame* CHOTFrame::dialog_frame = nullptr;

void OpenFiles::add(CHOTFrame* f) {
  frames.push_back(f);
  if (!registered) registered = std::atexit(&OpenFiles::at_end) == 0;
}

void OpenFiles::at_end() {
  std::vector<CHOTFrame*>& frames = open_files.frames;
  if (!frames.empty())
    log::writef("QNVIEW1: the program ends with %zu hot screen(s) open; their files are removed", frames.size());
  for (CHOTFrame* f : frames) f->DropFiles();
  frames.clear();
}

// Translates a frame's accelerators for a message to one of its windows.
// The pump's filter serves every open hot screen, so that a window the
// exports no longer reach (detached) keeps its keys; FILTERHOTDLLMSG, the
// caller's road, serves the current frame alone.
bool translate_for(win::Msg& m, bool current_only) {
  for (win::hwnd w = m.wnd; w; w = win::parent(w)) {
    auto it = frames().find(w);
    if (it == frames().end()) continue;
    if (current_only && it->second != current_frame) return false;
    return accel::translate(w, it->second->keys(), m);
  }
  return false;
}

bool filter(win::Msg& m) { return translate_for(m, false); }

}  // namespace

win::hwnd current_hot_frame() { return current_frame ? current_frame->window() : 0; }
CHOTEdit* current_hot_view() { return current_frame ? current_frame->view() : nullptr; }
win::hwnd find_dialog() { return search.dialog && win::is_window(search.dialog) ? search.dialog : 0; }
bool FindInCurrent(int direction, bool match_case, const std::string& t) {
  return current_frame && current_frame->Find(direction, match_case, t);
}
CHOTEdit* hot_view_of(win::hwnd frame) {
  auto it = frames().find(frame);
  return it == frames().end() ? nullptr : it->second->view();
}

}  // namespace qn::hot

using namespace qn::hot;

QN_ORDINAL(1, LAUNCHHOTINSTANCE);
QN_EXPORT uint16_t LAUNCHHOTINSTANCE(const char* name) {
  shown_once = false;
  if (name && std::strlen(name) >= kNameBytes) {
    qn::log::write("QNVIEW1: a launch name longer than 79 characters opens no hot screen");
    return 0;
  }
  finished_message = qn::win::register_message("ved_finished");
  static const bool filtered = [] {
    qn::win::add_filter(&filter);
    return true;
  }();
  (void)filtered;
  auto* frame = new CHOTFrame();
  const qn::win::hwnd wnd = frame->window();
  if (!wnd || !frame->view()) {
    delete frame;
    return 0;
  }
  std::memset(launch_name, 0, sizeof launch_name);
  if (name) std::memcpy(launch_name, name, std::strlen(name));
  frame->launch_file_ = launch_name;
  if (*launch_name) {
    const qn::dos::Resolved r = qn::dos::resolve(launch_name, qn::dos::Want::Existing);
    if (r.error == 0 && r.device == qn::dos::Device::None) frame->launch_native_ = r.native;
  }
  open_files.add(frame);
  current_frame = frame;
  qn::win::send(wnd, qn::win::WM_COMMAND, cmd::OPEN_LAUNCH_NAME, 0);
  if (qn::win::is_window(wnd)) qn::win::send(wnd, qn::win::WM_COMMAND, cmd::FIXED_FONT, 0);
  return wnd;
}

QN_ORDINAL(2, ADDHOTLINE);
QN_EXPORT void ADDHOTLINE(int16_t length, const char* text, const int16_t* go_flag) {
  if (!go_flag || *go_flag == 0 || length <= 0 || !text || !current_frame) return;
  current_frame->AddLine(text, length);
  if (current_frame->view()->store().LineCount() > 40 && !shown_once) {
    current_frame->Show();
    shown_once = true;
  }
}

QN_ORDINAL(3, FILTERHOTDLLMSG);
QN_EXPORT int16_t FILTERHOTDLLMSG(qn::farptr message) {
  const uint8_t* rec = qn::mem::ptr(message, qn::win::msgrec::BYTES);
  if (!rec || !current_frame) return 0;
  qn::win::Msg m;
  m.wnd = qn::win::msgrec::WND.get(rec);
  m.message = qn::win::msgrec::MESSAGE.get(rec);
  m.wparam = qn::win::msgrec::WPARAM.get(rec);
  m.lparam = qn::win::msgrec::LPARAM.get(rec);
  return translate_for(m, true) ? 1 : 0;
}

QN_ORDINAL(4, FLASHSCREEN);
QN_EXPORT void FLASHSCREEN() {
  if (!current_frame) return;
  current_frame->Show();
  shown_once = true;
}

QN_ORDINAL(5, SETSCROLL);
QN_EXPORT void SETSCROLL() {
  if (current_frame) current_frame->view()->SetScrollRanges();
}

QN_ORDINAL(6, GETSTORENAME);
QN_EXPORT const char* GETSTORENAME() {
  store_name = MakeStoreFile(".HOT");
  return store_name.c_str();
}

QN_ORDINAL(7, SETWINDOWNAME);
QN_EXPORT void SETWINDOWNAME(const char* name) {
  if (!current_frame) return;
  std::string title = "TABLE FILE ";
  if (name) title += name;
  for (char& c : title)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  qn::win::set_text(current_frame->window(), title.c_str());
}
