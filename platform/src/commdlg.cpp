#include "qn/commdlg.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "qn/dialog.h"
#include "qn/dosname.h"
#include "qn/log.h"
#include "qn/msgbox.h"

namespace qn::cdlg {
namespace {

using dlg::Kind;

constexpr uint32_t kTab = win::WS_VISIBLE | win::WS_TABSTOP;
constexpr uint32_t kGroup = kTab | win::WS_GROUP;

const dlg::Control kFind[] = {
    {1088, Kind::Label, "Fi&nd What:", 4, 8, 42, 8, win::WS_VISIBLE},
    {FIND_WHAT_EDIT, Kind::Edit, nullptr, 47, 7, 128, 12, kGroup},
    {WHOLE_WORD_CHECK, Kind::Check, "Match &Whole Word Only", 4, 26, 100, 12, kGroup},
    {MATCH_CASE_CHECK, Kind::Check, "Match &Case", 4, 42, 64, 12, kGroup},
    {1072, Kind::GroupBox, "Direction", 107, 26, 68, 28, win::WS_VISIBLE | win::WS_GROUP},
    {UP_RADIO, Kind::Radio, "&Up", 111, 38, 25, 12, kGroup},
    {DOWN_RADIO, Kind::Radio, "&Down", 138, 38, 35, 12, win::WS_VISIBLE},
    {FIND_NEXT_BUTTON, Kind::DefaultButton, "&Find Next", 182, 5, 50, 14, kGroup},
    {CLOSE_BUTTON, Kind::Button, "Cancel", 182, 23, 50, 14, kGroup},
};

const dlg::Control kReplace[] = {
    {1088, Kind::Label, "Fi&nd What:", 4, 9, 48, 8, win::WS_VISIBLE},
    {FIND_WHAT_EDIT, Kind::Edit, nullptr, 54, 7, 114, 12, kGroup},
    {1089, Kind::Label, "Re&place With:", 4, 26, 48, 8, win::WS_VISIBLE},
    {REPLACE_WITH_EDIT, Kind::Edit, nullptr, 54, 24, 114, 12, kGroup},
    {WHOLE_WORD_CHECK, Kind::Check, "Match &Whole Word Only", 5, 46, 104, 12, kGroup},
    {MATCH_CASE_CHECK, Kind::Check, "Match &Case", 5, 62, 59, 12, kGroup},
    {FIND_NEXT_BUTTON, Kind::DefaultButton, "&Find Next", 174, 4, 50, 14, kGroup},
    {REPLACE_BUTTON, Kind::Button, "&Replace", 174, 21, 50, 14, kGroup},
    {REPLACE_ALL_BUTTON, Kind::Button, "Replace &All", 174, 38, 50, 14, kGroup},
    {CLOSE_BUTTON, Kind::Button, "Cancel", 174, 55, 50, 14, kGroup},
};

const dlg::Template kTemplates[] = {
    {"FINDDLGORD", "Find", kFind, std::size(kFind), 1540, 236, 62, "Helv", 8},
    {"REPLACEDLGORD", "Replace", kReplace, std::size(kReplace), 1541, 230, 94, "Helv", 8},
};
const dlg::TemplateTable table("COMMDLG", kTemplates);

struct State {
  uint32_t error = 0;
  std::deque<FileAnswer> files;
  std::deque<ColorAnswer> colors;
  FilePresenter file_face = nullptr;
  ColorPresenter color_face = nullptr;
  std::map<win::hwnd, farptr> finds;  // open find dialogs -> their records
};

State& state() {
  static State s;
  return s;
}

uint32_t fail(uint32_t error, const char* what) {
  state().error = error;
  log::writef("COMMDLG: %s (error 0x%04X)", what, unsigned(error));
  return error;
}

void say(const std::string& caption, const std::string& what, bool answered) {
  if (ui::quiet()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "[%s] %s%s\n", caption.c_str(), what.c_str(), answered ? "" : " (default)");
}

// A record of at least bytes bytes at fp whose size word says so.
uint8_t* record_at(farptr fp, uint32_t bytes) {
  uint8_t* r = mem::ptr(fp, bytes);
  if (r == nullptr || ld<uint32_t>(r, 0) != bytes) return nullptr;
  return r;
}

std::string text_or_empty(farptr fp) {
  std::string_view v;
  return fp != 0 && mem::text_at(fp, &v) ? std::string(v) : std::string();
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The name's last part and its extension.
size_t name_start(const std::string& path) {
  const size_t slash = path.find_last_of("\\:");
  return slash == std::string::npos ? 0 : slash + 1;
}
size_t ext_start(const std::string& path) {
  const size_t n = name_start(path);
  const size_t dot = path.find('.', n);
  return dot == std::string::npos ? 0 : dot + 1;
}

// Writes a text and its NUL into a buffer of size bytes; false (and the
// size needed in its first word) when it does not fit.
bool put_text(farptr buffer, uint32_t size, const std::string& text) {
  const uint32_t need = static_cast<uint32_t>(text.size() + 1);
  if (need > size) {
    if (size >= 2)
      if (uint8_t* p = mem::ptr(buffer, 2)) st<uint16_t>(p, 0, static_cast<uint16_t>(std::min<uint32_t>(need, 0xFFFF)));
    return false;
  }
  uint8_t* p = mem::ptr(buffer, need);
  if (p == nullptr) return false;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  return true;
}

bool file_dialog(farptr fp, bool save) {
  State& s = state();
  s.error = 0;
  uint8_t* r = record_at(fp, ofn::BYTES);
  if (r == nullptr) return fail(CDERR_STRUCTSIZE, "no OPENFILENAME record of 72 bytes") == 0;
  const farptr file = ofn::FILE.get(r);
  const uint32_t max_file = ofn::MAX_FILE.get(r);
  if (file == 0 || max_file == 0 || mem::ptr(file, 1) == nullptr)
    return fail(CDERR_INITIALIZATION, "no file name buffer") == 0;
  FileView v;
  v.save = save;
  v.flags = ofn::FLAGS.get(r);
  v.title = text_or_empty(ofn::TITLE.get(r));
  if (v.title.empty()) v.title = save ? "Save As" : "Open";
  v.initial = text_or_empty(file);
  v.default_ext = text_or_empty(ofn::DEF_EXT.get(r));
  if (ofn::FILTER.get(r) != 0 && !filter_pairs(ofn::FILTER.get(r), &v.filters))
    return fail(CDERR_INITIALIZATION, "the filter does not end with an empty text") == 0;
  const win::hwnd owner = ofn::OWNER.get(r);

  // The answers in turn; one that the checks refuse keeps the dialog open
  // for the next.
  for (int round = 0; round < 100; ++round) {
    FileAnswer a;
    bool answered = true;
    if (!s.files.empty()) {
      a = s.files.front();
      s.files.pop_front();
    } else if (s.file_face && s.file_face(v, &a)) {
    } else {
      answered = false;
      a.name = v.initial;
      a.ok = !v.initial.empty();
      if (a.ok && !save) a.ok = dos::resolve(v.initial, dos::Want::Existing).error == 0;
    }
    if (!a.ok || a.name.empty()) {
      s.error = 0;
      say(v.title, "file dialog: Cancel", answered);
      return false;
    }
    std::string name = a.name;
    if (ext_start(name) == 0 && !v.default_ext.empty()) name += "." + v.default_ext;
    const dos::Resolved where = dos::resolve(name, dos::Want::Create);
    if (where.error == 15 || where.device != dos::Device::None) {
      fail(FNERR_INVALIDFILENAME, "not a file name");
      if (!answered) return false;
      continue;
    }
    if (where.error != 0 && (v.flags & OFN_PATHMUSTEXIST)) {
      ui::message_box(owner, (name + "\nPath does not exist.").c_str(), v.title.c_str(), ui::MB_OK | ui::MB_ICONEXCLAMATION);
      if (!answered) return false;
      continue;
    }
    const bool exists = where.error == 0 && where.exists && !where.is_dir;
    if (!save && (v.flags & OFN_FILEMUSTEXIST) && !exists) {
      ui::message_box(owner, (name + "\nFile not found.").c_str(), v.title.c_str(), ui::MB_OK | ui::MB_ICONEXCLAMATION);
      if (!answered) return false;
      continue;
    }
    const std::string full = upper(where.error == 0 ? where.dos : dos::absolute(name));
    if (save && exists && (v.flags & OFN_OVERWRITEPROMPT)) {
      const std::string ask = full.substr(name_start(full)) + " already exists. Replace it?";
      if (ui::message_box(owner, ask.c_str(), v.title.c_str(), ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) {
        if (!answered) return false;
        continue;
      }
    }
    // The whole name or nothing: a short buffer gets the size it needs.
    if (!put_text(file, max_file, full)) {
      fail(FNERR_BUFFERTOOSMALL, "the file name buffer is too short");
      return false;
    }
    r = mem::ptr(fp, ofn::BYTES);
    if (r == nullptr) return false;
    const farptr title = ofn::FILE_TITLE.get(r);
    if (title != 0 && !put_text(title, ofn::MAX_FILE_TITLE.get(r), full.substr(name_start(full)))) {
      fail(FNERR_BUFFERTOOSMALL, "the file title buffer is too short");
      return false;
    }
    ofn::FILE_OFFSET.set(r, static_cast<uint16_t>(name_start(full)));
    ofn::FILE_EXTENSION.set(r, static_cast<uint16_t>(ext_start(full)));
    uint32_t flags = v.flags & ~uint32_t(OFN_EXTENSIONDIFFERENT);
    const size_t e = ext_start(full);
    if (!v.default_ext.empty() && (e == 0 || upper(full.substr(e)) != upper(v.default_ext))) flags |= OFN_EXTENSIONDIFFERENT;
    if (v.flags & OFN_HIDEREADONLY) flags &= ~uint32_t(OFN_READONLY);
    ofn::FLAGS.set(r, flags);
    if (!(v.flags & OFN_NOCHANGEDIR) && where.error == 0) {
      // As the dialog leaves it: the chosen file's directory is current.
      dos::change_dir(full.substr(0, name_start(full) > 3 ? name_start(full) - 1 : name_start(full)));
    }
    s.error = 0;
    say(v.title, "file dialog: " + full + " -> OK", answered);
    return true;
  }
  return false;
}

void write_back(win::hwnd d, farptr fp, uint32_t action) {
  uint8_t* r = mem::ptr(fp, frr::BYTES);
  if (r == nullptr) return;
  const uint16_t find_len = frr::FIND_WHAT_LEN.get(r);
  std::string what = dlg::item_text(d, FIND_WHAT_EDIT);
  if (find_len > 0 && what.size() >= find_len) what.resize(find_len - 1u);
  put_text(frr::FIND_WHAT.get(r), find_len, what);
  if (dlg::item(d, REPLACE_WITH_EDIT) != 0) {
    const uint16_t with_len = frr::REPLACE_WITH_LEN.get(r);
    std::string with = dlg::item_text(d, REPLACE_WITH_EDIT);
    if (with_len > 0 && with.size() >= with_len) with.resize(with_len - 1u);
    if (with_len > 0) put_text(frr::REPLACE_WITH.get(r), with_len, with);
  }
  uint32_t flags = frr::FLAGS.get(r) & ~uint32_t(FR_DOWN | FR_MATCHCASE | FR_WHOLEWORD | FR_FINDNEXT | FR_REPLACE |
                                                 FR_REPLACEALL | FR_DIALOGTERM);
  if (dlg::item(d, DOWN_RADIO) == 0 || dlg::button_checked(d, DOWN_RADIO)) flags |= FR_DOWN;
  if (dlg::button_checked(d, MATCH_CASE_CHECK)) flags |= FR_MATCHCASE;
  if (dlg::button_checked(d, WHOLE_WORD_CHECK)) flags |= FR_WHOLEWORD;
  frr::FLAGS.set(r, flags | action);
}

int32_t find_proc(win::hwnd d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  State& s = state();
  if (message == dlg::WM_INITDIALOG) {
    s.finds[d] = lparam;
    const uint8_t* r = mem::ptr(lparam, frr::BYTES);
    if (r == nullptr) return 1;
    const uint32_t flags = frr::FLAGS.get(r);
    dlg::set_item_text(d, FIND_WHAT_EDIT, text_or_empty(frr::FIND_WHAT.get(r)).c_str());
    dlg::edit_limit(d, FIND_WHAT_EDIT, frr::FIND_WHAT_LEN.get(r) - 1);
    if (dlg::item(d, REPLACE_WITH_EDIT) != 0) {
      dlg::set_item_text(d, REPLACE_WITH_EDIT, text_or_empty(frr::REPLACE_WITH.get(r)).c_str());
      if (frr::REPLACE_WITH_LEN.get(r) > 0) dlg::edit_limit(d, REPLACE_WITH_EDIT, frr::REPLACE_WITH_LEN.get(r) - 1);
    }
    dlg::check_button(d, MATCH_CASE_CHECK, (flags & FR_MATCHCASE) ? 1 : 0);
    dlg::check_button(d, WHOLE_WORD_CHECK, (flags & FR_WHOLEWORD) ? 1 : 0);
    dlg::check_radio(d, UP_RADIO, DOWN_RADIO, (flags & FR_DOWN) ? DOWN_RADIO : UP_RADIO);
    if (flags & FR_NOMATCHCASE) dlg::enable_item(d, MATCH_CASE_CHECK, false);
    if (flags & FR_NOWHOLEWORD) dlg::enable_item(d, WHOLE_WORD_CHECK, false);
    if (flags & FR_NOUPDOWN) {
      dlg::enable_item(d, UP_RADIO, false);
      dlg::enable_item(d, DOWN_RADIO, false);
    }
    return 1;
  }
  if (message != win::WM_COMMAND || (lparam >> 16) != dlg::BN_CLICKED) return 0;
  auto it = s.finds.find(d);
  if (it == s.finds.end()) return 0;
  const farptr fp = it->second;
  const uint8_t* r = mem::ptr(fp, frr::BYTES);
  const win::hwnd owner = r ? frr::OWNER.get(r) : 0;
  uint32_t action = 0;
  switch (wparam) {
    case FIND_NEXT_BUTTON: action = FR_FINDNEXT; break;
    case REPLACE_BUTTON: action = FR_REPLACE; break;
    case REPLACE_ALL_BUTTON: action = FR_REPLACEALL; break;
    case CLOSE_BUTTON: action = FR_DIALOGTERM; break;
    default: return 0;
  }
  write_back(d, fp, action);
  win::send(owner, find_replace_message(), 0, fp);
  if (action == FR_DIALOGTERM) {
    s.finds.erase(d);
    dlg::destroy_dialog(d);
  }
  return 1;
}

win::hwnd find_dialog(farptr fp, bool replace) {
  State& s = state();
  s.error = 0;
  uint8_t* r = record_at(fp, frr::BYTES);
  if (r == nullptr) {
    fail(CDERR_STRUCTSIZE, "no FINDREPLACE record of 36 bytes");
    return 0;
  }
  const uint16_t find_len = frr::FIND_WHAT_LEN.get(r);
  if (find_len == 0 || (replace && frr::REPLACE_WITH_LEN.get(r) == 0)) {
    fail(FRERR_BUFFERLENGTHZERO, "a find or replace buffer of no length");
    return 0;
  }
  if (mem::ptr(frr::FIND_WHAT.get(r), find_len) == nullptr ||
      (replace && mem::ptr(frr::REPLACE_WITH.get(r), frr::REPLACE_WITH_LEN.get(r)) == nullptr)) {
    fail(CDERR_INITIALIZATION, "a find or replace buffer outside memory");
    return 0;
  }
  if (!win::is_window(frr::OWNER.get(r))) {
    fail(CDERR_DIALOGFAILURE, "no owner window for the find dialog");
    return 0;
  }
  const win::hwnd d =
      dlg::create_dialog("COMMDLG", replace ? "REPLACEDLGORD" : "FINDDLGORD", frr::OWNER.get(r), &find_proc, fp);
  if (d == 0) fail(CDERR_DIALOGFAILURE, "the find dialog cannot be made");
  return d;
}

}  // namespace

bool filter_from_bars(std::string_view bars, std::string* out) {
  // Pieces between bars; the text ends with "||" (or one "|" after the
  // last pattern), and the pieces must pair up.
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < bars.size()) {
    const size_t bar = bars.find('|', at);
    if (bar == std::string_view::npos) {
      pieces.emplace_back(bars.substr(at));
      at = bars.size();
      break;
    }
    if (bar == at) break;  // "||": the end
    pieces.emplace_back(bars.substr(at, bar - at));
    at = bar + 1;
  }
  if (pieces.empty() || pieces.size() % 2 != 0) {
    log::writef("COMMDLG: a filter whose pieces do not pair up: %.*s", int(std::min<size_t>(bars.size(), 200)),
                bars.data());
    return false;
  }
  std::string r;
  for (const std::string& p : pieces) {
    r += p;
    r += '\0';
  }
  r += '\0';
  if (out) *out = std::move(r);
  return true;
}

bool filter_pairs(farptr filter, std::vector<std::pair<std::string, std::string>>* out) {
  std::vector<std::pair<std::string, std::string>> pairs;
  farptr at = filter;
  for (int n = 0; n < 1000; ++n) {
    std::string_view description, pattern;
    if (!mem::text_at(at, &description)) return false;
    if (description.empty()) {
      if (out) *out = std::move(pairs);
      return true;
    }
    at = mem::add(at, static_cast<int64_t>(description.size() + 1));
    if (!mem::text_at(at, &pattern) || pattern.empty()) return false;
    at = mem::add(at, static_cast<int64_t>(pattern.size() + 1));
    pairs.emplace_back(std::string(description), std::string(pattern));
  }
  return false;
}

bool get_open_file_name(farptr record) { return file_dialog(record, false); }
bool get_save_file_name(farptr record) { return file_dialog(record, true); }

win::hwnd find_text(farptr record) { return find_dialog(record, false); }
win::hwnd replace_text(farptr record) { return find_dialog(record, true); }

uint16_t find_replace_message() {
  static const uint16_t n = win::register_message("commdlg_FindReplace");
  return n;
}

bool choose_color(farptr fp) {
  State& s = state();
  s.error = 0;
  uint8_t* r = record_at(fp, chc::BYTES);
  if (r == nullptr) return fail(CDERR_STRUCTSIZE, "no CHOOSECOLOR record of 32 bytes") == 0;
  const farptr custom = chc::CUST_COLORS.get(r);
  if (custom == 0 || mem::ptr(custom, 64) == nullptr)
    return fail(CDERR_INITIALIZATION, "no room for the 16 custom colours") == 0;
  const uint32_t flags = chc::FLAGS.get(r);
  const uint32_t initial = (flags & CC_RGBINIT) ? chc::RGB_RESULT.get(r) : 0;
  ColorAnswer a;
  bool answered = true;
  if (!s.colors.empty()) {
    a = s.colors.front();
    s.colors.pop_front();
  } else if (s.color_face && s.color_face(initial, &a)) {
  } else {
    answered = false;
    a.ok = true;
    a.rgb = initial;
  }
  char what[64];
  std::snprintf(what, sizeof what, "colour dialog: %06X -> %s", unsigned(a.rgb & 0xFFFFFF), a.ok ? "OK" : "Cancel");
  say("Color", what, answered);
  if (!a.ok) return false;
  r = mem::ptr(fp, chc::BYTES);
  chc::RGB_RESULT.set(r, a.rgb & 0x00FFFFFF);
  uint8_t* c = mem::ptr(custom, 64);
  for (size_t i = 0; i < a.custom.size() && i < 16; ++i) st<uint32_t>(c, static_cast<uint32_t>(i * 4), a.custom[i]);
  return true;
}

uint32_t comm_dlg_extended_error() { return state().error; }

void push_file_answer(const FileAnswer& a) { state().files.push_back(a); }
void push_color_answer(const ColorAnswer& a) { state().colors.push_back(a); }
void set_file_presenter(FilePresenter p) { state().file_face = p; }
void set_color_presenter(ColorPresenter p) { state().color_face = p; }

}  // namespace qn::cdlg
