// The go-to dialogs, the search dialog and the viewer's Search.
#include "svgoto.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "qn/code.h"
#include "qn/dialog.h"
#include "qn/msgbox.h"
#include "styled_line.h"

using namespace qn;

// The shell services that pass a dialog's help to the desktop shell; they
// do nothing when no shell has stored its object.  Bound weakly, as the
// desktop's own help-aware dialogs bind them.
extern "C" {
__attribute__((weak)) void _SETDIALOGBOXHELP(uint16_t word, uint32_t context);
__attribute__((weak)) void _RESETDIALOGBOXHELP();
}

namespace qn::styled {
namespace {

constexpr const char* kModule = QN_MODULE_NAME;

// --- the number edit: digits and backspace only ---

uint32_t g_plain_edit = 0;

int32_t number_edit_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  if (m == win::WM_CHAR && !(wp >= '0' && wp <= '9') && wp != 0x08) {
    ui::beep();
    return 0;
  }
  return win::call_window_proc(g_plain_edit, w, m, wp, lp);
}

void take_over_edit(win::hwnd edit) {
  if (edit == 0) return;
  const uint32_t mine = code::of(&number_edit_proc);
  const uint32_t old = win::set_window_long(edit, win::GWL_WNDPROC, mine);
  if (old != mine && old != 0) g_plain_edit = old;
}

// The leading digits of a text as a number, held at `ceiling` (no
// overflow however many digits come); an empty text gives 0.
int64_t leading_number(const std::string& t, int64_t ceiling) {
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > ceiling) return ceiling + 1;
  }
  return v;
}

// --- the modal go-to dialog being started, and the open search dialogs ---

CSVGOTODLG* g_starting = nullptr;
std::map<win::hwnd, CSVGOTODLG*>& running() {
  static std::map<win::hwnd, CSVGOTODLG*> m;
  return m;
}

CSVSEARCHDLG* g_opening = nullptr;
std::map<win::hwnd, CSVSEARCHDLG*>& searches() {
  static std::map<win::hwnd, CSVSEARCHDLG*> m;
  return m;
}

// Closes a search dialog's window and deletes its object.
void close_search(win::hwnd d) {
  auto it = searches().find(d);
  if (it == searches().end()) return;
  CSVSEARCHDLG* self = it->second;
  searches().erase(it);
  dlg::destroy_dialog(d);
  delete self;
}

}  // namespace

// --- CSVGOTODLG ---

CSVGOTODLG::CSVGOTODLG(win::hwnd parent, int32_t maximum) : parent_(parent), maximum_(maximum) {}

CSVGOTODLG::~CSVGOTODLG() {
  if (hwnd_) running().erase(hwnd_);
}

int CSVGOTODLG::DOMODAL() {
  if (_SETDIALOGBOXHELP) _SETDIALOGBOXHELP(svid::GOTO_TEMPLATE, 0);
  CSVGOTODLG* outer = g_starting;
  g_starting = this;
  const int result = dlg::dialog_box(kModule, svid::GOTO_TEMPLATE, parent_, &dialog_proc, 0);
  g_starting = outer;
  if (hwnd_) running().erase(hwnd_);
  hwnd_ = 0;
  if (_RESETDIALOGBOXHELP) _RESETDIALOGBOXHELP();
  return result;
}

void CSVGOTODLG::OnInitDialog() {
  max_label_ = dlg::item(hwnd_, svid::GOTO_MAX_LABEL);
  prompt_label_ = dlg::item(hwnd_, svid::GOTO_PROMPT_LABEL);
  edit_ = dlg::item(hwnd_, svid::GOTO_EDIT);
  take_over_edit(edit_);
  char text[64];
  std::snprintf(text, sizeof text, MaxFormat(), static_cast<long>(maximum_));
  dlg::set_item_text(hwnd_, svid::GOTO_MAX_LABEL, text);
  dlg::set_item_text(hwnd_, svid::GOTO_PROMPT_LABEL, Prompt());
  win::set_text(hwnd_, Title());
  dlg::set_item_text(hwnd_, svid::GOTO_EDIT, "");
  if (edit_) win::set_focus(edit_);
}

bool CSVGOTODLG::OnCommand(uint16_t id) {
  if (id == 1) {
    const int64_t v = leading_number(dlg::item_text(hwnd_, svid::GOTO_EDIT), maximum_ < 0 ? 0 : maximum_);
    value_ = static_cast<int32_t>(v > maximum_ ? maximum_ : v);
    if (value_ < 0) value_ = 0;
    dlg::end_dialog(hwnd_, 1);
    return true;
  }
  if (id == 2) {
    value_ = -1;
    dlg::end_dialog(hwnd_, 2);
    return true;
  }
  return false;
}

int32_t CSVGOTODLG::dialog_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    CSVGOTODLG* self = g_starting;
    if (!self) return 0;
    g_starting = nullptr;
    self->hwnd_ = dlg;
    running()[dlg] = self;
    self->OnInitDialog();
    // The focus is given to the edit already.
    return 0;
  }
  auto it = running().find(dlg);
  if (it == running().end()) return 0;
  if (message == win::WM_COMMAND && uint16_t(lparam >> 16) == dlg::BN_CLICKED)
    return it->second->OnCommand(wparam) ? 1 : 0;
  if (message == win::WM_ACTIVATE) {
    if (wparam != win::WA_INACTIVE) {
      if (_SETDIALOGBOXHELP) _SETDIALOGBOXHELP(svid::GOTO_TEMPLATE, svid::GOTO_TEMPLATE);
    } else if (_RESETDIALOGBOXHELP) {
      _RESETDIALOGBOXHELP();
    }
  }
  return 0;
}

// --- CSVSEARCHDLG ---

CSVSEARCHDLG::CSVSEARCHDLG(CSVGotoView& view) : view_(view) {
  const std::string name = "#" + std::to_string(svid::SEARCH_TEMPLATE);
  CSVSEARCHDLG* outer = g_opening;
  g_opening = this;
  const win::hwnd d = dlg::create_dialog(kModule, name.c_str(), view.Window(), &dialog_proc, 0);
  g_opening = outer;
  if (d == 0) return;
  hwnd_ = d;
  win::show(d, win::SW_SHOW);
}

CSVSEARCHDLG::~CSVSEARCHDLG() {
  if (hwnd_ && searches().count(hwnd_)) {
    searches().erase(hwnd_);
    dlg::destroy_dialog(hwnd_);
  }
}

void CSVSEARCHDLG::OnInitDialog(win::hwnd dlg) {
  hwnd_ = dlg;
  edit_ = dlg::item(dlg, svid::SEARCH_EDIT);
  forward_ = dlg::item(dlg, svid::SEARCH_FORWARD);
  back_ = dlg::item(dlg, svid::SEARCH_BACK);
  from_top_ = dlg::item(dlg, svid::SEARCH_FROM_TOP);
  match_case_ = dlg::item(dlg, svid::SEARCH_MATCH_CASE);
  cancel_ = dlg::item(dlg, svid::CANCEL);
  dlg::check_button(dlg, svid::SEARCH_MATCH_CASE, 0);
  dlg::check_button(dlg, svid::SEARCH_FROM_TOP, 0);
  dlg::enable_item(dlg, svid::SEARCH_BACK, true);
}

void CSVSEARCHDLG::RunSearch(bool forward) {
  text_ = dlg::item_text(hwnd_, svid::SEARCH_EDIT);
  const win::hcursor before = win::set_cursor(win::load_cursor(0, win::IDC_WAIT));
  if (!text_.empty()) {
    const bool match = dlg::button_checked(hwnd_, svid::SEARCH_MATCH_CASE) != 0;
    const int32_t start = dlg::button_checked(hwnd_, svid::SEARCH_FROM_TOP) ? 0 : -1;
    if (!Search(view_, text_, match, start, forward))
      ui::message_box(hwnd_, "Not found", text_.c_str(), ui::MB_OK);
  }
  win::set_cursor(before);
}

void CSVSEARCHDLG::OnCommand(uint16_t id) {
  switch (id) {
    case svid::SEARCH_FROM_TOP:
      // "<<" goes with searching on from the last hit only.
      dlg::enable_item(hwnd_, svid::SEARCH_BACK, dlg::button_checked(hwnd_, svid::SEARCH_FROM_TOP) == 0);
      break;
    case svid::SEARCH_FORWARD: RunSearch(true); break;
    case svid::SEARCH_BACK: RunSearch(false); break;
    case svid::CANCEL:
      // The object goes with its window; nothing of it is touched after.
      close_search(hwnd_);
      break;
    default: break;
  }
}

int32_t CSVSEARCHDLG::dialog_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    CSVSEARCHDLG* self = g_opening;
    if (!self) return 0;
    g_opening = nullptr;
    searches()[dlg] = self;
    self->OnInitDialog(dlg);
    return 1;
  }
  auto it = searches().find(dlg);
  if (it == searches().end()) return 0;
  if (message == win::WM_COMMAND && uint16_t(lparam >> 16) == dlg::BN_CLICKED) {
    it->second->OnCommand(wparam);
    return 1;
  }
  return 0;
}

// --- the viewer's Search and the frame's commands ---

bool Search(CSVGotoView& view, const std::string& text, bool matchCase, int32_t start, bool forward) {
  CStyledReportDoc& doc = view.Document();
  if (start < 0) start = forward ? view.LastFoundLine() + 1 : view.LastFoundLine() - 1;
  if (start < 0) start = 0;
  const int32_t count = doc.GetLineCount();
  const int32_t step = forward ? 1 : -1;
  for (int32_t n = start; forward ? n < count : n >= 0; n += step) {
    if (n >= count) continue;  // backwards from past the end
    CStyledLine line(doc, n);
    if (!line.FindText(text, matchCase, true)) continue;
    view.SelectSingleLine(n);
    view.ScrollVertical(n - view.TopLine());
    view.SetLastFoundLine(n);
    return true;
  }
  return false;
}

bool GotoLineCommand(CSVGotoView& view) {
  CSVGOTOLINEDLG d(view.Window(), view.Document().GetLineCount());
  if (d.DOMODAL() != 1 || d.Value() < 0) return false;
  view.ScrollVertical(d.Value() - view.TopLine());
  return true;
}

bool GotoPageCommand(CSVGotoView& view) {
  CStyledReportDoc& doc = view.Document();
  CSVGOTODLG d(view.Window(), doc.GetPageCount() + 1);
  if (d.DOMODAL() != 1 || d.Value() < 1) return false;
  // The page-break line that ends the page before, so the page is shown
  // from its top edge; the scroll keeps the top line at 0 or more.
  const int32_t top = doc.GetFirstLineOfPage(d.Value() - 1) - 1;
  view.ScrollVertical(top - view.TopLine());
  return true;
}

CSVSEARCHDLG* FindCommand(CSVGotoView& view) {
  auto d = std::make_unique<CSVSEARCHDLG>(view);
  if (d->window() == 0) return nullptr;
  return d.release();  // deleted as its window is closed
}

bool FilterSearchDialogMessage(win::Msg* msg) {
  if (msg == nullptr) return false;
  // A dialog whose window went with its owner's goes with it here.
  std::vector<win::hwnd> gone;
  for (const auto& [d, self] : searches())
    if (!win::is_window(d)) gone.push_back(d);
  for (win::hwnd d : gone) close_search(d);
  // The windows are taken first: a key may close a dialog (Esc, Cancel).
  std::vector<win::hwnd> open;
  for (const auto& [d, self] : searches()) open.push_back(d);
  for (win::hwnd d : open)
    if (searches().count(d) && dlg::is_dialog_message(d, msg)) return true;
  return false;
}

void CloseSearchDialogs(const CSVGotoView* view) {
  std::vector<win::hwnd> closing;
  for (const auto& [d, self] : searches())
    if (view == nullptr || &self->view() == view) closing.push_back(d);
  for (win::hwnd d : closing) close_search(d);
}

int OpenSearchDialogCount() { return static_cast<int>(searches().size()); }

}  // namespace qn::styled
