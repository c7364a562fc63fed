// QWVIEW2's frame CQWHOTFRAME and the library's exports: library start,
// the launch and its four modes, the form-control look-up, creation,
// the page-count updates, completion, the menu commands that belong to
// the frame itself (Continue, Select All, Exit, Exit All, Tile, Cascade),
// the private messages and destruction with the break request.
//
// Library-wide state (one per loaded library): the copy of the COMMON
// pointer table (taken once at library start), the open viewer list in
// creation order, the viewer counter shown in the completed title, the
// link cursor and the print-aborted flag.
//
// Decisions where the description leaves it open or is unsafe:
// - the output name of an RTF launch (HOLDCM 24) must be a plain DOS file
//   name of one to eight name characters, not a device; any other name
//   gives "Cannot Open the viewer" and nothing is written;
// - a frame handle the formatter passes that is not a live viewer of this
//   library is ignored by the exports;
// - Print is enabled at completion only when there is a printer, since
//   without one it could do nothing;
// - the page-size code selects the screen layout only as the 32-bit value
//   42; the orientation code is read and written back as its low word.
#include "styled_frame.h"
#include "svgoto.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "qn/blocks/holdcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/stylcm.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/wenvir.h"
#include "qn/clib.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/engine_control.h"
#include "qn/library.h"
#include "qn/log.h"
#include "qn/menu.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "styled_draw.h"
#include "qn/styled_record.h"
#include "styled_ids.h"

using namespace qn;
using namespace qn::styled;

namespace {

constexpr const char* kTitle = "Report Viewer";
constexpr const char* kClassName = "CQWHOTFRAME";
constexpr win::Rect kDefaultPlace{20, 20, 620, 460};
// The double-click class style (the platform delivers no double clicks;
// the style is kept for the class as the viewer registers it).
constexpr uint16_t kDoubleClicks = 0x0008;

std::vector<CQWHOTFRAME*>& open_viewers() {
  static std::vector<CQWHOTFRAME*> list;
  return list;
}
std::map<win::hwnd, CQWHOTFRAME*>& windows() {
  static std::map<win::hwnd, CQWHOTFRAME*> map;
  return map;
}
int16_t viewer_counter = 0;
win::hcursor link_cursor = 0;

bool live(const CQWHOTFRAME* f) {
  const auto& l = open_viewers();
  return f && std::find(l.begin(), l.end(), f) != l.end();
}

int box(win::hwnd owner, const char* text, const char* caption, unsigned style) {
  return ui::message_box(owner, text, caption, style);
}

int32_t frame_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  auto it = windows().find(wnd);
  if (it == windows().end()) return win::def_window_proc(wnd, message, wparam, lparam);
  return it->second->Handle(message, wparam, lparam);
}

bool register_frame_class() {
  static const bool registered = [] {
    win::WndClass wc;
    wc.style = win::CS_HREDRAW | win::CS_VREDRAW | kDoubleClicks | win::CS_SAVEBITS | win::CS_BYTEALIGNCLIENT |
               win::CS_BYTEALIGNWINDOW;
    wc.proc = &frame_proc;
    wc.name = kClassName;
    wc.background = true;
    wc.icon = "2";
    return win::register_class(wc);
  }();
  return registered;
}

// Tile and Cascade are enabled in every own-window viewer when more than
// one exists.
void update_arrange_items() {
  int own = 0;
  for (CQWHOTFRAME* f : open_viewers())
    if (f->OwnWindow() && f->Window()) ++own;
  for (CQWHOTFRAME* f : open_viewers()) {
    if (!f->OwnWindow() || !f->Window()) continue;
    const menu::hmenu m = menu::of(f->Window());
    for (uint16_t id : {cmd::TILE, cmd::CASCADE}) menu::enable_item(m, id, own > 1 ? menu::MF_ENABLED : menu::MF_GRAYED);
  }
}

// The own-window viewers that Tile and Cascade arrange: not minimized,
// in list order.
std::vector<win::hwnd> arranged_windows() {
  std::vector<win::hwnd> out;
  for (CQWHOTFRAME* f : open_viewers())
    if (f->OwnWindow() && f->Window() && !(win::style_of(f->Window()) & win::WS_MINIMIZE)) out.push_back(f->Window());
  return out;
}

// The report control of a form the commons name, 0 for none.
win::hwnd form_control_lookup() {
  const uint8_t* field = penvir::REPORT_CONTROL.ptr();
  if (field[0] == 0) return 0;
  const mod::hmodule m = mod::handle("QRNWIN");
  if (!m) {
    box(0, "QRNWIN.DLL not found", "Report Error", ui::MB_OK);
    return 0;
  }
  using Lookup = uint16_t (*)(const char* form, const char* control);
  const auto lookup = reinterpret_cast<Lookup>(mod::sym(m, "object_to_hwnd"));
  if (!lookup) {
    box(0, "Procedure not found", "Report Error", ui::MB_OK);
    return 0;
  }
  char text[33] = {};
  std::memcpy(text, field, 32);
  // The run-time tokenizer keeps its place between calls, as the
  // engine's own does.
  char* form = _STRTOK(text, ".");
  char* control = form ? _STRTOK(nullptr, " ") : nullptr;
  const win::hwnd h = lookup(form ? form : "", control ? control : "");
  if (h == 0) {
    box(0, "Form-Control not found", "Report Error", ui::MB_OK);
    return 0;
  }
  return win::is_window(h) ? h : 0;
}

}  // namespace

namespace qn::styled {

const std::vector<CQWHOTFRAME*>& OpenViewers() { return open_viewers(); }

CQWHOTFRAME* FrameOf(win::hwnd wnd) {
  auto it = windows().find(wnd);
  return it == windows().end() ? nullptr : it->second;
}

void LibraryStart() {
  BindFontTable();
  COPYCOMMONTODLL(commons());
}

win::hcursor LinkCursor() { return link_cursor; }

bool& PrintAborted() {
  static bool aborted = false;
  return aborted;
}

bool PlainDosName(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z') continue;
    if (c >= 'a' && c <= 'z') continue;
    if (c >= '0' && c <= '9') continue;
    if (c >= 0x80) continue;
    if (std::strchr("_-$~!#%&'(){}@^`", c)) continue;
    return false;  // blanks, path characters, drives, extensions, wildcards
  }
  std::string up;
  for (char c : name) up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  static const char* const kDevices[] = {"CON", "NUL", "PRN", "AUX", "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                                         "LPT1", "LPT2", "LPT3", "LPT4"};
  for (const char* d : kDevices)
    if (up == d) return false;
  return true;
}

int16_t LaunchMode(std::string* outputName) {
  int16_t mode = 0;
  if (stylcm::PRINT_AT_ONCE.get() != 0) mode = 1;
  if (wenvir::VIEWER_TO_RTF.get() != 0) mode = 2;
  if (wenvir::VIEWER_TO_CLIPBOARD.get() != 0) mode = 3;
  if (outputName) {
    outputName->clear();
    if (mode == 2) {
      std::string name(reinterpret_cast<const char*>(holdcm::VIEWER_OUTPUT_NAME.ptr()), holdcm::VIEWER_OUTPUT_NAME.len);
      const size_t blank = name.find(' ');
      if (blank != std::string::npos && blank != 0) name.resize(blank);
      const size_t z = name.find('\0');
      if (z != std::string::npos) name.resize(z);
      if (PlainDosName(name)) *outputName = name;
    }
  }
  return mode;
}

}  // namespace qn::styled

// ---- the frame -------------------------------------------------------------

CQWHOTFRAME::CQWHOTFRAME(const char* reportFile, int16_t pageSize, int16_t orientation, win::hwnd formControl)
    : form_control_(formControl), report_file_(reportFile ? reportFile : ""), orientation_(orientation),
      page_size_(pageSize) {
  maximize_ = wenvir::VIEWER_MAXIMIZED.get();
  release_at_end_ = wenvir::VIEWER_RELEASE_AT_END.get();
  mapper_.SETSCALE(100);
  open_viewers().push_back(this);
}

bool CQWHOTFRAME::Create(int16_t mode, const std::string& outputName) {
  mode_ = mode;
  if (!link_cursor) link_cursor = win::load_cursor(1, "QWVIEW2LINK");

  // 2. A control another viewer owns is freed of it first.
  if (form_control_) {
    if (win::get_window_word(form_control_, 4) == form_control_) {
      if (CQWHOTFRAME* other = FrameOf(form_control_); other && other != this) delete other;
    } else {
      win::send(form_control_, WM_STYLEDVIEWER_CLOSE, 0, 0);
    }
    win::set_window_word(form_control_, 4, form_control_);
    marked_control_ = true;
  }

  // 3. The document.
  document_ = std::make_unique<CStyledReportDoc>(report_file_.c_str());
  const bool bad_output = mode == 2 && outputName.empty();
  if (!document_->Open() || bad_output) {
    if (bad_output) log::writef("QWVIEW2: the RTF output name is not a plain file name; nothing is written");
    box(0, "Cannot Open the viewer", kTitle, ui::MB_OK | ui::MB_ICONSTOP);
    document_.reset();
    return false;
  }

  // 4. The drill-down definition list the engine left is ours from now.
  drill_list_ = stylcm::DRILL_LIST.get();
  stylcm::DRILL_LIST.put(0);

  // 5. The window.
  if (OwnWindow()) {
    register_frame_class();
    ++viewer_counter;
    wnd_ = win::create_window(kClassName, kTitle, win::WS_OVERLAPPEDWINDOW | win::WS_VSCROLL | win::WS_HSCROLL,
                              kDefaultPlace.left, kDefaultPlace.top, kDefaultPlace.width(), kDefaultPlace.height(), 0,
                              0);
    if (!wnd_) return false;
    windows()[wnd_] = this;
    menu::set(wnd_, menu::load(kModule, kFrameMenu));
    if (maximize_) win::post(wnd_, WM_STYLEDVIEWER_MAXIMIZE, 0, 0);
    const menu::hmenu file = menu::sub_menu(menu::of(wnd_), 0);
    menu::insert(file, menu::item_count(file) - 3, menu::MF_BYPOSITION | menu::MF_STRING, cmd::DRALON, "&Dralon");
  } else {
    windows()[form_control_] = this;
    old_proc_ = win::set_window_long(form_control_, win::GWL_WNDPROC, code::of(&frame_proc));
    if (old_proc_ == 0) {
      windows().erase(form_control_);
      box(0, "Report control subclass failed", kTitle, ui::MB_OK | ui::MB_ICONSTOP);
    } else {
      wnd_ = form_control_;
    }
  }

  // 6 - 8.
  update_arrange_items();
  selecting_ = panning_ = auto_scroll_ = 0;
  selection_ = CLRange(-1, -1);
  last_found_ = 0;
  zoom_cmd_ = cmd::ZOOM_NORMAL;
  if (OwnWindow()) {
    const menu::hmenu m = menu::of(wnd_);
    menu::check_item(m, cmd::ZOOM_NORMAL, menu::MF_CHECKED);
    for (uint16_t id : {cmd::HOLD, cmd::PRINT, cmd::CONTINUE, cmd::SAVE_SELECTION, cmd::COPY}) EnableItem(id, false);
    engine_waits_ = 0;
  }

  // 9. The printer, in the launch's orientation and page size, then the
  // engine's own settings back.
  engine_.SSWINSETPRINTERORIENTATION(orientation_);
  engine_.SSWINSETPRINTERPAGESIZE(page_size_);
  int16_t dc = 0;
  engine_.SETUPPRINTERDEFAULT(1, &dc);
  if (dc) {
    has_printer_ = true;
    FillMetrics(dc, printer_);
    gdi::delete_dc(dc);
  } else if (OwnWindow()) {
    EnableItem(cmd::PRINT, false);
  }
  engine_.SSWINSETPRINTERORIENTATION(stylcm::ORIENTATION_WORD.get());
  engine_.SSWINSETPRINTERPAGESIZE(static_cast<int16_t>(stylcm::PAGE_SIZE_CODE.get()));

  // 10. The screen.
  if (wnd_) {
    const gdi::hdc sdc = gdi::get_dc(wnd_);
    FillMetrics(sdc, screen_);
    gdi::release_dc(wnd_, sdc);
  } else {
    screen_ = PageMetrics{};
  }
  if (!has_printer_) printer_ = screen_;

  // 11. Screen layout.
  screen_layout_ = stylcm::PAGE_SIZE_CODE.get() == 42 ? 1 : 0;
  if (screen_layout_) screen_.width = screen_.Down(stylcm::SCREEN_WIDTH_POINTS.get());

  // 12. Margins.
  ApplyMargins(screen_);
  ApplyMargins(printer_);

  // 13.
  top_line_ = 0;
  SetupScrollBars(document_->GetLineCount());
  if (!OwnWindow() && wnd_) win::invalidate(wnd_);

  // 14.
  switch (mode_) {
    case 1:
      if (has_printer_) PrintReport(*this, true);
      else box(0, "No Windows printer installed\nCannot Continue.", "OFFLINE PRINT", ui::MB_OK);
      break;
    case 2:
      SelectAll();
      WriteRtfFile(*this, outputName + ".rtf");
      break;
    case 3:
      SelectAll();
      CopyRtf(*this);
      break;
    default: break;
  }
  return true;
}

void CQWHOTFRAME::FillMetrics(gdi::hdc dc, PageMetrics& m) {
  m.ppi_x = gdi::device_caps(dc, gdi::LOGPIXELSX);
  m.ppi_y = gdi::device_caps(dc, gdi::LOGPIXELSY);
  m.height = gdi::device_caps(dc, gdi::VERTRES);
  m.width = gdi::device_caps(dc, gdi::HORZRES);
}

void CQWHOTFRAME::ApplyMargins(PageMetrics& m) {
  const auto bounded = [](int v, int limit) { return static_cast<unsigned>(v) > static_cast<unsigned>(limit) ? limit : v; };
  m.left = bounded(m.Down(stylcm::LEFT_MARGIN_POINTS.get()), m.width);
  m.top = bounded(m.Down(stylcm::TOP_MARGIN_POINTS.get()), m.height);
  m.right = bounded(m.Down(stylcm::RIGHT_MARGIN_POINTS.get()), m.width);
  m.bottom = bounded(m.Down(stylcm::BOTTOM_MARGIN_POINTS.get()), m.height);
}

void CQWHOTFRAME::EnableItem(uint16_t id, bool on) {
  if (!OwnWindow() || !wnd_) return;
  menu::enable_item(menu::of(wnd_), id, on ? menu::MF_ENABLED : menu::MF_GRAYED);
}

void CQWHOTFRAME::UpdatePageCount(int32_t pageCount, int32_t lineCount) {
  if (closing_ || !document_) return;
  document_->GrowIndexes(pageCount, lineCount);
  SetVerticalRange(document_->GetLineCount());
  vscroll_pos_ -= vscroll_pos_ % vscroll_scale_;
  if (wnd_) win::set_scroll_pos(wnd_, win::SB_VERT, vscroll_pos_ / vscroll_scale_, true);
  char title[64];
  std::snprintf(title, sizeof title, "Formatting page %li ", static_cast<long>(pageCount));
  if (wnd_) win::set_text(wnd_, title);
}

void CQWHOTFRAME::Completed() {
  if (closing_) return;
  char title[64];
  std::snprintf(title, sizeof title, "%s - %i", kTitle, static_cast<int>(viewer_counter));
  if (wnd_) win::set_text(wnd_, title);
  complete_ = 1;
  if (!OwnWindow()) return;
  EnableItem(cmd::PRINT, has_printer_);
  if (release_at_end_) {
    for (uint16_t id : {cmd::HOLD, cmd::CONTINUE}) EnableItem(id, false);
    engine_waits_ = 0;
    wenvir::VIEWER_STATE.put(kEngineGoesOn);
    wenvir::BUSY.put(0);
  } else {
    for (uint16_t id : {cmd::HOLD, cmd::CONTINUE}) EnableItem(id, true);
    engine_waits_ = 1;
  }
}

void CQWHOTFRAME::Continue() {
  for (CQWHOTFRAME* f : open_viewers()) {
    if (!f->OwnWindow()) continue;
    for (uint16_t id : {cmd::HOLD, cmd::CONTINUE}) f->EnableItem(id, false);
    f->engine_waits_ = 0;
  }
  wenvir::VIEWER_STATE.put(kEngineGoesOn);
}

void CQWHOTFRAME::SelectAll() {
  if (!document_) return;
  selection_ = CLRange(0, document_->GetLineCount() - 1);
  EnableItem(cmd::SAVE_SELECTION, true);
  EnableItem(cmd::COPY, true);
  if (wnd_) win::invalidate(wnd_);
}

void CQWHOTFRAME::Close() {
  closing_ = 1;
  if (OwnWindow() && wnd_) win::destroy(wnd_);  // the frame goes with its window
  else delete this;
}

void CQWHOTFRAME::ExitAll() {
  const std::vector<CQWHOTFRAME*> list = open_viewers();
  for (CQWHOTFRAME* f : list)
    if (f != this && live(f) && f->OwnWindow() && f->complete_) f->Close();
  if (OwnWindow() && complete_) Close();
}

void CQWHOTFRAME::Tile() {
  const std::vector<win::hwnd> w = arranged_windows();
  const int n = static_cast<int>(w.size());
  if (n == 0) return;
  int r = 1;
  while ((r + 1) * (r + 1) <= n) ++r;
  const int c = n / r;
  int e = n % r;
  const win::Rect area = win::window_rect(win::desktop_window());
  const int width = area.width() / c;
  win::hdwp batch = win::begin_defer(n);
  size_t i = 0;
  for (int k = 0; k < c; ++k) {
    int rows = r;
    if (e >= c - k && e > 0) {
      ++rows;
      --e;
    }
    const int height = area.height() / rows;
    for (int l = 0; l < rows && i < w.size(); ++l, ++i)
      batch = win::defer_window_pos(batch, w[i], 0, area.left + width * k, area.top + height * l, width, height,
                                    win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  }
  win::end_defer(batch);
}

void CQWHOTFRAME::Cascade() {
  const std::vector<win::hwnd> w = arranged_windows();
  const int n = static_cast<int>(w.size());
  if (n == 0) return;
  const win::Rect area = win::window_rect(win::desktop_window());
  const int h = std::max(1, win::system_metrics(win::SM_CYCAPTION));
  const int steps = (area.height() / 3) / h;
  win::hdwp batch = win::begin_defer(n);
  for (int k = 0; k < n; ++k) {
    const int at = (k % (steps + 1)) * h;
    batch = win::defer_window_pos(batch, w[k], 0, at, at, area.width() - steps * h, area.height() * 2 / 3,
                                  win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  }
  win::end_defer(batch);
}

void CQWHOTFRAME::RunPendingCommand() {
  if (pending_command_.empty()) return;
  Continue();
  wenvir::BUSY.put(0);
  const std::string command = pending_command_;
  pending_command_.clear();
  if (engine_.GETFORMSTATUS() & 2) {
    const std::string trigger = "-* FORM FILE RETURN\r\n" + command + "\r\n-RUN\r\n";
    engine_.RUNTRIGGER(trigger.c_str());
  } else {
    engine_.KEYBOARDCOMMAND(command.c_str());
  }
}

void CQWHOTFRAME::DrillDownClick(gdi::Point p) {
  if (!document_ || document_->GetLineCount() == 0) return;
  const int32_t n = LineAtPoint(p);
  if (n < 0) return;
  CStyledLine line(*document_, n);
  if (line.GetLineNumber() < 0) return;
  const int offset = DrillRunAt(line, p.x);
  if (offset < 0) return;
  const int16_t drill = styrec::run::DRILL.get(line.Data() + offset);
  if (drill < 0) return;
  Continue();
  pending_command_ = BuildDrillCommand(*this, line, offset);
  if (wnd_) win::post(wnd_, WM_STYLEDVIEWER_RUNCOMMAND, 0, 0);
}

void CQWHOTFRAME::Command(uint16_t id) {
  switch (id) {
    case cmd::PRINT: PrintReport(*this, false); break;
    case cmd::SAVE_SELECTION:
      if (HasSelection()) SaveSelection(*this);
      break;
    case cmd::CONTINUE: Continue(); break;
    case cmd::HOLD: HoldCommand(*this); break;
    case cmd::REPLOT: ReplotCommand(*this); break;
    case cmd::DRALON: DralonCommand(*this); break;
    case cmd::EXIT: Close(); break;
    case cmd::EXIT_ALL: ExitAll(); break;
    case cmd::COPY:
      if (HasSelection()) CopySelection(*this);
      break;
    case cmd::SELECT_ALL: SelectAll(); break;
    case cmd::GOTO_LINE: GotoLine(*this); break;
    case cmd::GOTO_PAGE: GotoPage(*this); break;
    case cmd::FIND: FindText(*this); break;
    case cmd::TILE: Tile(); break;
    case cmd::CASCADE: Cascade(); break;
    default:
      if (id >= cmd::ZOOM_25 && id <= cmd::FIT_WIDTH) Magnify(id);
      break;
  }
}

CQWHOTFRAME::~CQWHOTFRAME() {
  // The viewer's search dialogs go with it.
  ForgetGotoView(*this);
  // 1 - 2.
  std::erase(open_viewers(), this);
  if (wnd_) windows().erase(wnd_);
  update_arrange_items();
  if (open_viewers().empty()) {
    viewer_counter = 0;
    link_cursor = 0;
  }
  // 3.
  if (form_control_ && win::is_window(form_control_)) {
    if (old_proc_) win::set_window_long(form_control_, win::GWL_WNDPROC, old_proc_);
    if (marked_control_) win::set_window_word(form_control_, 4, 0);
  }
  // 4.
  if (engine_waits_) wenvir::VIEWER_STATE.put(kEngineGoesOn);
  // 5.
  closing_ = 1;
  if (timer_id_ && wnd_ && win::is_window(wnd_)) win::kill_timer(wnd_, timer_id_);
  document_.reset();
  if (drill_list_) FreeDrillList(drill_list_);
  drill_list_ = 0;
  // 6.
  if (!complete_) {
    oscom::BREAK.put(1);
    trace::BREAK_MARK.put(1);
    trace::BREAK_MARK_HIGH.put(0);
  }
  // An own window still standing (modes 1 to 3, a failed launch) goes.
  if (OwnWindow() && wnd_ && !destroyed_ && win::is_window(wnd_)) {
    destroyed_ = true;
    win::destroy(wnd_);
  }
}

int32_t CQWHOTFRAME::Handle(uint16_t message, uint16_t wparam, uint32_t lparam) {
  const gdi::Point p{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>(lparam >> 16)};
  switch (message) {
    case win::WM_CLOSE: Close(); return 0;
    case win::WM_DESTROY:
      if (OwnWindow() && !destroyed_) {
        destroyed_ = true;
        windows().erase(wnd_);
        closing_ = 1;
        delete this;
        return 0;
      }
      break;
    case win::WM_COMMAND: Command(wparam); return 0;
    case WM_STYLEDVIEWER_CLOSE:
      if (wnd_) win::set_scroll_range(wnd_, win::SB_VERT, 0, 0, true);
      vscroll_scale_ = 1;
      if (OwnWindow()) Close();
      else delete this;
      return 0;
    case WM_STYLEDVIEWER_RUNCOMMAND: RunPendingCommand(); return 0;
    case WM_STYLEDVIEWER_MAXIMIZE: win::show(wnd_, win::SW_SHOWMAXIMIZED); return 0;
    case win::WM_PAINT: Paint(); return 0;
    case win::WM_ERASEBKGND: EraseBackground(static_cast<gdi::hdc>(wparam)); return 1;
    case win::WM_VSCROLL: OnVScroll(wparam, static_cast<int16_t>(lparam & 0xFFFF)); return 0;
    case win::WM_HSCROLL: OnHScroll(wparam, static_cast<int16_t>(lparam & 0xFFFF)); return 0;
    case win::WM_KEYDOWN: OnKeyDown(wparam); return 0;
    case win::WM_TIMER: OnTimer(wparam); return 0;
    case win::WM_SIZE: OnSize(); break;
    case win::WM_LBUTTONDOWN: OnLButtonDown(wparam, p); break;
    case win::WM_LBUTTONUP: OnLButtonUp(wparam, p); break;
    case win::WM_RBUTTONDOWN: OnRButtonDown(wparam, p); return 0;
    case win::WM_RBUTTONUP: OnRButtonUp(wparam, p); return 0;
    case win::WM_MOUSEMOVE: OnMouseMove(wparam, p); return 0;
    default: break;
  }
  // A taken-over control's own procedure serves the rest (and the left
  // button after the frame's handling).
  if (!OwnWindow() && old_proc_) return win::call_window_proc(old_proc_, wnd_, message, wparam, lparam);
  return win::def_window_proc(wnd_, message, wparam, lparam);
}

// ---- exports ---------------------------------------------------------------

QN_EXPORT CQWHOTFRAME* LAUNCHSTYLEDVIEWER(const char* reportFile, int16_t pageSize, int16_t orientation) {
  std::string output;
  const int16_t mode = LaunchMode(&output);
  const win::hwnd control = form_control_lookup();
  CQWHOTFRAME* frame = new (std::nothrow) CQWHOTFRAME(reportFile, pageSize, orientation, control);
  if (!frame) return nullptr;
  if (!frame->Create(mode, output)) {
    delete frame;
    return nullptr;
  }
  if (mode != 0) {
    delete frame;
    return nullptr;
  }
  if (frame->Window()) {
    win::show(frame->Window(), win::SW_SHOWNORMAL);
    win::update_window(frame->Window());
  }
  if (frame->OwnWindow()) wenvir::VIEWER_STATE.put(kEngineWaits);
  return frame;
}

QN_EXPORT void UPDATESTYLEVIEWERPAGECOUNT(CQWHOTFRAME* frame, int32_t pageCount, int32_t lineCount) {
  if (live(frame)) frame->UpdatePageCount(pageCount, lineCount);
}

QN_EXPORT void REPORTCOMPLETED(CQWHOTFRAME* frame) {
  if (live(frame)) frame->Completed();
}

QN_EXPORT int16_t CQWHOTFRAME__ISREPORTCOMPLETE(const CQWHOTFRAME* frame) {
  return live(frame) && frame->ISREPORTCOMPLETE() ? 1 : 0;
}

// The host offers each message before it dispatches it: the windows of
// this library on the way from the message's window up through its
// parents get it first.  The frames take no keys of their own (they have
// no accelerator table); the library's modeless dialogs join here.
QN_EXPORT int16_t FILTERHOT2DLLMSG(qn::farptr message) {
  const uint8_t* rec = mem::ptr(message, win::msgrec::BYTES);
  if (!rec) return 0;
  win::Msg m;
  m.wnd = win::msgrec::WND.get(rec);
  m.message = win::msgrec::MESSAGE.get(rec);
  m.wparam = win::msgrec::WPARAM.get(rec);
  m.lparam = win::msgrec::LPARAM.get(rec);
  // The open search dialogs take their keys first.
  if (FilterSearchDialogMessage(&m)) return 1;
  for (win::hwnd w = m.wnd; w; w = win::parent(w))
    if (FrameOf(w)) return 0;
  return 0;
}

// The printer abort procedure: serves the messages (the progress dialog's
// Cancel among them) and goes on unless printing was aborted.
QN_EXPORT int16_t QWHOTPRINTABORTPROC(uint16_t, int16_t) {
  _GOODWINDOWAPP();
  return PrintAborted() ? 0 : 1;
}

#ifndef QN_STYLED_TESTS
__attribute__((constructor)) static void qwview2_library_start() { qn::styled::LibraryStart(); }
#endif
