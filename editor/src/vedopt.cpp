// The editor's settings, file types, status bar and option dialogs.
#include "vedopt.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "edit1.h"
#include "qn/dialog.h"
#include "qn/profile.h"
#include "ved_ids.h"

namespace qn::edit {
namespace {

// Loads the editor's settings from the ini file, keeps them in memory and writes them back when
// TVedOptions is destroyed, so the TFileTypeTable it refers to must outlive it. The table starts
// with the built-in types; the options constructor then changes or extends it from the ini file,
// while the defaults stay as built in. The status bar's window procedure is static and finds its
// object through a shared map from window to bar. Each dialog function stores its pane or table in
// a file-wide pointer before the dialog opens, and the dialog procedure works on that.
constexpr const char* kIni = "WQUARN.INI";
constexpr const char* kSection = "qnedit";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool same(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// A decimal number as the settings' parser reads it: leading blanks and
// tabs and one sign skipped, digits up to the first other character.
long decimal(const std::string& text, size_t* end = nullptr) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long v = 0;
  // The bound on v stops a long run of digits from growing the number without limit.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < 1000000000L)
    v = v * 10 + (text[i++] - '0');
  if (end) *end = i;
  return negative ? -v : v;
}

// Only a missing or empty key, or a number outside lo..hi, gives the default. For "Tab Size" (8,
// 0..100), "150" gives 8 and "12abc" gives 12, but "abc" reads as 0, which is in range and is
// kept.
int ranged(const char* key, int deflt, int lo, int hi) {
  const std::string v = profile::get(kSection, key, "", kIni);
  if (v.empty()) return deflt;
  const long n = decimal(v);
  return n < lo || n > hi ? deflt : static_cast<int>(n);
}

// A built-in type is four string resources: the name at id n, the others at fixed offsets from it.
// The two numbers are kept as text and parsed here.
TFileTypeDesc builtin(uint16_t n) {
  TFileTypeDesc d;
  d.name = text(n);
  d.description = text(static_cast<uint16_t>(n + str::TYPE_DESCRIPTION));
  d.max_length = static_cast<int>(decimal(text(static_cast<uint16_t>(n + str::TYPE_MAX_LENGTH))));
  d.upper = decimal(text(static_cast<uint16_t>(n + str::TYPE_UPPER_CASE))) != 0;
  return d;
}

// Flags passed as bool become 0 or 1, the form ranged() reads back.
void put(const char* key, long value) {
  profile::write_string(kSection, key, std::to_string(value).c_str(), kIni);
}

}  // namespace

// A name without a dot, or whose only dot comes first, counts as TYPE_QEX. Only three characters
// of the extension are compared, so "A.DATA" is TYPE_DAT.
uint16_t FileTypeOfName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return str::TYPE_QEX;
  const std::string ext = upper(name.substr(dot + 1, 3));
  if (ext == "MAS") return str::TYPE_MAS;
  if (ext == "DAT") return str::TYPE_DAT;
  if (ext == "FTM") return str::TYPE_FTM;
  if (ext == "QEX") return str::TYPE_QEX;
  return str::TYPE_OTHERS;
}

std::string ExtensionOf(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory: "C:\A.B\FILE" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return upper(name.substr(dot + 1));
}

TFileTypeTable::TFileTypeTable() {
  // The ids from TYPE_QEX to TYPE_OTHERS must be consecutive, and TYPE_OTHERS must stay the
  // highest, or the loop loads wrong strings or misses types.
  for (uint16_t n = str::TYPE_QEX; n <= str::TYPE_OTHERS; ++n) types.push_back(builtin(n));
  // Copied before any settings are applied, so the dialog's Default button can still show the
  // built-in values.
  defaults = types;
}

void TFileTypeTable::select(const std::string& extension) {
  for (size_t i = 0; i < types.size(); ++i)
    if (same(types[i].name, extension)) {
      current_ = i;
      return;
    }
  current_ = types.size() - 1;
}

TVedOptions::TVedOptions(TFileTypeTable& types, const std::string& first_title) : types_(types) {
  // The FONT section's name and size serve as defaults for the editor's own "Font Name" and "Font
  // Size" keys.
  char face[32] = {};
  profile::get_string("FONT", "NAME", "Swiss Monospaced", face, sizeof face, kIni);
  char name[100] = {};
  profile::get_string(kSection, "Font Name", face, name, sizeof name, kIni);
  font_face = name;
  weight = ranged("Font Weight", 0, 0, 1000);
  italic = ranged("Font Italic", 0, 0, 1) != 0;
  int size = static_cast<int>(decimal(profile::get("FONT", "SIZE", "0", kIni)));
  // The fallback must itself be in range, because ranged() returns its default unchecked.
  if (size < -200 || size > 200) size = 0;
  font_size = ranged("Font Size", size, -200, 200);
  fixed_font = ranged("Fixed Font", 1, 0, 1) != 0;
  show_status = ranged("Show Status", 1, 0, 1) != 0;
  tab_size = ranged("Tab Size", 8, 0, 100);
  win::Rect r{ranged("Win Left", 25, -4000, 4000), ranged("Win Top", 25, -4000, 4000),
              ranged("Win Right", 500, -4000, 4000), ranged("Win Bottom", 500, -4000, 4000)};
  // One side too short discards all four numbers: left 100 and right 120 give a width of 20, so
  // the window becomes 25, 25, 500, 500.
  if (r.width() < 50 || r.height() < 50) r = {25, 25, 500, 500};
  window = r;
  last_file = first_title;
  // The file types: "Extentions" names them, each key gives its numbers.
  char list[100] = {};
  profile::get_string(kSection, "Extentions", "", list, sizeof list, kIni);
  // The added blank ends the last name as the others are ended, so the loop can cut every name at
  // a blank.
  std::string rest = upper(list) + " ";
  while (rest.size() >= 3) {
    const size_t blank = rest.find(' ');
    const std::string type = rest.substr(0, blank);
    rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    // Two blanks in a row give an empty name, which is skipped.
    if (type.empty()) continue;
    char value[100] = {};
    profile::get_string(kSection, type.c_str(), "", value, sizeof value, kIni);
    const std::string v = value;
    // A listed name without a value ends the reading; the names after it are ignored.
    if (v.empty()) break;
    size_t end = 0;
    const long length = decimal(v, &end);
    const size_t comma = v.find(',');
    // The value is "length,flag": "500,1" means 500 characters and capitals. Without a comma the
    // flag is 0.
    const long up = comma == std::string::npos ? 0 : decimal(v.substr(comma + 1));
    TFileTypeDesc* d = nullptr;
    // A name already in the table has its entry changed, so a name listed twice adds only one
    // type.
    for (TFileTypeDesc& t : types_.types)
      if (same(t.name, type)) d = &t;
    if (!d) {
      // A new type starts from a built-in one. A name without a dot is passed as an empty string,
      // which selects TYPE_QEX.
      types_.types.push_back(builtin(FileTypeOfName(type.find('.') == std::string::npos ? std::string() : type)));
      // The pointer is taken after push_back, which may move the vector's elements.
      d = &types_.types.back();
      d->name = type;
    }
    // A length out of range leaves the built-in or earlier length in place.
    if (length >= 1 && length <= 32000) d->max_length = static_cast<int>(length);
    d->upper = up != 0;
  }
}

// Settings changed while the editor runs reach the ini file only here. last_file is not written.
TVedOptions::~TVedOptions() {
  profile::write_string(kSection, "Font Name", font_face.c_str(), kIni);
  put("Font Weight", weight);
  put("Font Italic", italic);
  put("Font Size", font_size);
  put("Fixed Font", fixed_font);
  put("Show Status", show_status);
  put("Tab Size", tab_size);
  put("Win Left", window.left);
  put("Win Top", window.top);
  put("Win Right", window.right);
  put("Win Bottom", window.bottom);
  std::string names;
  // The list has the form the constructor splits: names in capitals, each followed by a blank.
  for (const TFileTypeDesc& t : types_.types) names += upper(t.name) + " ";
  profile::write_string(kSection, "Extentions", names.c_str(), kIni);
  for (const TFileTypeDesc& t : types_.types) {
    // For example "2000,1" for 2000 characters in capitals.
    const std::string v = std::to_string(t.max_length) + "," + std::to_string(t.upper ? 1 : 0);
    profile::write_string(kSection, t.name.c_str(), v.c_str(), kIni);
  }
}

// ---------------------------------------------------------------- status bar

void TStatusBar::create(win::hwnd frame) {
  win::WndClass wc;
  wc.proc = &TStatusBar::proc;
  wc.background = true;
  wc.name = "TStatusBar";
  win::register_class(wc);
  wnd_ = win::create_window("TStatusBar", "", win::WS_CHILD | win::WS_VISIBLE | win::WS_BORDER, 0, 0, 0, 0, frame, 0);
  uint8_t lf[gdi::logfont::BYTES] = {};
  gdi::logfont::HEIGHT.set(lf, 13);
  gdi::logfont::CHARSET.set(lf, gdi::ANSI_CHARSET);
  gdi::logfont::PITCH_AND_FAMILY.set(lf, 0x20);  // the Swiss family
  font_ = gdi::create_font(lf);
  const gdi::hdc dc = gdi::get_dc(wnd_);
  gdi::select_font(dc, font_);
  gdi::TextMetrics tm;
  gdi::text_metrics(dc, &tm);
  // The column widths are measured in the bar's own font, so it has to be selected into the
  // context first.
  const int w = std::max(1, gdi::text_extent(dc, "M", 1));
  const int h = std::max(1, tm.height);
  gdi::release_dc(wnd_, dc);
  // Five edges bound four adjoining fields of 11, 10, 14 and 7 "M" widths. With w = 10 the edges
  // are 8, 118, 218, 358 and 428.
  const int cols[5] = {8, 8 + 11 * w, 8 + 21 * w, 8 + 35 * w, 8 + 42 * w};
  for (int i = 0; i < 4; ++i) fields_[i] = {cols[i], 0, cols[i + 1], h};
  // With a border of 1 and text 13 high this is 5 + 13 + 4 = 22.
  height_ = 5 * win::system_metrics(win::SM_CYBORDER) + h + 4;
  // Entered last: messages sent while the window is being created find no bar and get the default
  // handling.
  bars()[wnd_] = this;
}

TStatusBar::~TStatusBar() {
  auto it = bars().find(wnd_);
  // The entry is removed only if it still points to this object, so another bar registered under
  // the same handle is kept.
  if (it != bars().end() && it->second == this) bars().erase(it);
}

std::map<win::hwnd, TStatusBar*>& TStatusBar::bars() {
  // Built at first use and shared by every bar.
  static std::map<win::hwnd, TStatusBar*> map;
  return map;
}

// Entry 0 is the message; entries 1 to 4 belong to fields_[0] to fields_[3]. The bar is redrawn at
// once, without waiting for a WM_PAINT.
void TStatusBar::set_texts(const std::string& message, const std::string& line, const std::string& column,
                           const std::string& total, const std::string& insert) {
  texts_[0] = message;
  texts_[1] = line;
  texts_[2] = column;
  texts_[3] = total;
  texts_[4] = insert;
  paint();
}

void TStatusBar::paint() {
  // Texts may be set before create() or after the window has gone; they are then only stored.
  if (!wnd_ || !win::is_window(wnd_)) return;
  const gdi::hdc dc = gdi::get_dc(wnd_);
  const gdi::colorref face = win::sys_color(15 /* COLOR_BTNFACE */);
  gdi::select_font(dc, font_);
  gdi::set_bk_mode(dc, gdi::OPAQUE);
  gdi::set_bk_color(dc, face);
  gdi::set_text_color(dc, win::sys_color(win::COLOR_WINDOWTEXT));
  const win::Rect client = win::client_rect(wnd_);
  gdi::fill_rect(dc, client, face);
  // A message takes the whole bar and hides the four fields until it is set to empty again.
  if (!texts_[0].empty()) {
    gdi::text_out(dc, 8, 0, texts_[0].data(), static_cast<int>(texts_[0].size()));
  } else {
    for (int i = 0; i < 4; ++i) {
      const std::string& t = texts_[i + 1];
      gdi::fill_rect(dc, fields_[i], face);
      gdi::text_out(dc, fields_[i].left, 0, t.data(), static_cast<int>(t.size()));
    }
  }
  gdi::release_dc(wnd_, dc);
  // Everything has just been drawn, so a pending WM_PAINT is no longer needed.
  win::validate(wnd_);
}

int32_t TStatusBar::proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  auto it = bars().find(wnd);
  if (message == win::WM_PAINT && it != bars().end()) {
    gdi::PaintInfo ps;
    // The empty begin and end pair only marks the update region as painted; paint() then draws the
    // whole bar with its own context.
    gdi::begin_paint(wnd, &ps);
    gdi::end_paint(wnd, ps);
    it->second->paint();
    return 0;
  }
  if (message == win::WM_DESTROY && it != bars().end()) {
    // Clearing the handle makes later paint() calls return early and leaves the destructor no
    // entry to find.
    it->second->wnd_ = 0;
    bars().erase(it);
  }
  return win::def_window_proc(wnd, message, wparam, lparam);
}

// ---------------------------------------------------------------- dialogs

namespace {

// Set by the dialog functions below before the dialog opens; the procedures use them without a
// null check.
TWpPane* dialog_pane = nullptr;
TFileTypeTable* dialog_types = nullptr;

// The text is cut to `most` characters before it is parsed, so "123456" with 5 gives 12345. Text
// without a number gives 0, which the callers' ranges refuse.
long field_number(win::hwnd dlg, uint16_t id, size_t most) {
  std::string t = dlg::item_text(dlg, id);
  if (t.size() > most) t.resize(most);
  return decimal(t);
}

int32_t tab_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t) {
  if (message == dlg::WM_INITDIALOG) {
    dlg::set_item_int(dlg, dlgid::TAB_SIZE_FIELD, dialog_pane->tab_size, false);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  // Default takes effect at once and is not undone by Cancel.
  if (wparam == dlgid::TAB_SIZE_DEFAULT) {
    dlg::set_item_text(dlg, dlgid::TAB_SIZE_FIELD, "8");
    dialog_pane->tab_size = 8;
    dialog_pane->Repaint();
  } else if (wparam == 1) {
    // Only the low 16 bits count: -1 becomes 65535 and is refused. A refused size leaves the
    // dialog open.
    const long v = field_number(dlg, dlgid::TAB_SIZE_FIELD, 5) & 0xFFFF;
    if (v >= 2 && v <= 100) {
      dialog_pane->tab_size = static_cast<int>(v);
      dlg::end_dialog(dlg, 1);
      dialog_pane->Repaint();
    } else {
      ShowEditorMessage(dlg, str::BAD_TAB_SIZE);
    }
  } else if (wparam == 2) {
    dlg::end_dialog(dlg, 2);
  }
  return 1;
}

// Fills the controls only; the table changes in apply_type().
void show_type(win::hwnd dlg, const TFileTypeDesc& t) {
  dlg::set_item_text(dlg, dlgid::FILE_TYPES_DESCRIPTION, t.description.c_str());
  dlg::set_item_int(dlg, dlgid::FILE_TYPES_LENGTH, t.max_length, false);
  dlg::check_radio(dlg, dlgid::FILE_TYPES_UPPER, dlgid::FILE_TYPES_MIXED,
                   t.upper ? dlgid::FILE_TYPES_UPPER : dlgid::FILE_TYPES_MIXED);
}

bool apply_type(win::hwnd dlg) {
  int i = dlg::list_selection(dlg, dlgid::FILE_TYPES_LIST);
  // With nothing selected the last type is changed.
  if (i < 0) i = static_cast<int>(dialog_types->types.size()) - 1;
  TFileTypeDesc& t = dialog_types->by_index(static_cast<size_t>(i));
  const long v = field_number(dlg, dlgid::FILE_TYPES_LENGTH, 9);
  // The dialog accepts 80 to 2000, a narrower range than the settings file. The check comes before
  // either field is stored, so a refused length changes nothing.
  if (v < 80 || v > 2000) {
    ShowEditorMessage(dlg, str::BAD_LINE_LENGTH);
    return false;
  }
  t.max_length = static_cast<int>(v);
  t.upper = dlg::button_checked(dlg, dlgid::FILE_TYPES_UPPER) != 0;
  return true;
}

int32_t types_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == dlg::WM_INITDIALOG) {
    dlg::list_reset(dlg, dlgid::FILE_TYPES_LIST);
    for (const TFileTypeDesc& t : dialog_types->types) dlg::list_add(dlg, dlgid::FILE_TYPES_LIST, t.name);
    dlg::list_select(dlg, dlgid::FILE_TYPES_LIST, static_cast<int>(dialog_types->current_index()));
    show_type(dlg, dialog_types->current());
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int i = dlg::list_selection(dlg, dlgid::FILE_TYPES_LIST);
  // The high word of lparam holds the notification code. Showing the newly selected type
  // overwrites numbers typed but not saved.
  if (wparam == dlgid::FILE_TYPES_LIST && (lparam >> 16) == dlg::LBN_SELCHANGE && i >= 0) {
    show_type(dlg, dialog_types->by_index(static_cast<size_t>(i)));
  } else if (wparam == dlgid::FILE_TYPES_DEFAULT) {
    // The defaults are only shown; Save or OK must follow to store them.
    show_type(dlg, dialog_types->default_by_index(static_cast<size_t>(std::max(i, 0))));
  } else if (wparam == dlgid::FILE_TYPES_SAVE) {
    // Save stores the type and keeps the dialog open; a later Cancel does not take it back.
    apply_type(dlg);
  } else if (wparam == 1) {
    if (apply_type(dlg)) dlg::end_dialog(dlg, 1);
  } else if (wparam == 2) {
    dlg::end_dialog(dlg, 2);
  }
  return 1;
}

int32_t goto_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t) {
  if (message == dlg::WM_INITDIALOG) return 1;
  if (message != win::WM_COMMAND) return 0;
  if (wparam == dlgid::GO_TO_LINE_OK) {
    const long v = field_number(dlg, dlgid::GO_TO_LINE_FIELD, 19);
    // Lines count from 1. A bad number shows the message and leaves the dialog open for another
    // try.
    if (v < 1 || v > dialog_pane->text().GetLineCount()) {
      ShowEditorMessage(dlg, str::BAD_LINE_NUMBER);
    } else {
      dialog_pane->GoToLine(static_cast<int>(v));
      dlg::end_dialog(dlg, 1);
    }
  } else if (wparam == 2) {
    dlg::end_dialog(dlg, 2);
  }
  return 1;
}

int32_t range_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t) {
  if (message == dlg::WM_INITDIALOG) {
    dlg::set_item_int(dlg, dlgid::LINE_RANGE_TOTAL, dialog_pane->text().GetLineCount(), false);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  if (wparam == dlgid::LINE_RANGE_OK) {
    const long count = dialog_pane->text().GetLineCount();
    long from = field_number(dlg, dlgid::LINE_RANGE_FROM, 5);
    // Both ends are checked before the selection is touched, so a bad number leaves the pane as it
    // was.
    if (from < 1 || from > count) {
      ShowEditorMessage(dlg, str::BAD_LINE_NUMBER);
      return 1;
    }
    long to = field_number(dlg, dlgid::LINE_RANGE_TO, 5);
    if (to < 1 || to > count) {
      ShowEditorMessage(dlg, str::BAD_LINE_NUMBER);
      return 1;
    }
    // A range given backwards, such as 9 to 4, is taken as 4 to 9.
    if (to < from) std::swap(from, to);
    const std::string* last = dialog_pane->text().GetLine(static_cast<int32_t>(to));
    // The end column is counted in the text with its tabs expanded, so it depends on the pane's
    // tab size.
    const int end = last ? static_cast<int>(ExpandTabs(*last, dialog_pane->tab_size).size()) : 0;
    dialog_pane->SetSelection({static_cast<int>(to - 1), end}, {static_cast<int>(from - 1), 0});
    dlg::end_dialog(dlg, 1);
  } else if (wparam == 2) {
    dlg::end_dialog(dlg, 2);
  }
  return 1;
}

}  // namespace

bool TabSizeDialog(win::hwnd owner, TWpPane& pane) {
  dialog_pane = &pane;
  const int r = dlg::dialog_box(kModule, dlgid::TAB_SIZE, owner, tab_proc, 0);
  // Runs after Cancel too, since the Default button may already have changed the tab size.
  pane.RefreshMetrics();
  return r == 1;
}

bool FileTypesDialog(win::hwnd owner, TFileTypeTable& types) {
  dialog_types = &types;
  return dlg::dialog_box(kModule, dlgid::FILE_TYPES, owner, types_proc, 0) == 1;
}

bool GoToLineDialog(win::hwnd owner, TWpPane& pane) {
  dialog_pane = &pane;
  return dlg::dialog_box(kModule, dlgid::GO_TO_LINE, owner, goto_proc, 0) == 1;
}

bool LineRangeDialog(win::hwnd owner, TWpPane& pane) {
  dialog_pane = &pane;
  return dlg::dialog_box(kModule, dlgid::LINE_RANGE, owner, range_proc, 0) == 1;
}

}  // namespace qn::edit
