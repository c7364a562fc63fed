// The character translation table and its dialog.
#include "qn/xlate.h"

#include <cstring>
#include <string>

#include "qn/codepage.h"
#include "qn/dialog.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/win.h"

namespace {

using namespace qn;

constexpr const char* kFile = "WQUARN.EIS";
constexpr const char* kSection = "EIS";
constexpr int kFirst = 33, kLast = 254;
// List position i in the dialog stands for code kFirst + i: position 0 is code 33 and position 221
// is code 254.
constexpr int kEntries = kLast - kFirst + 1;  // 222

uint8_t table[256] = {};
// Set by _GETXLATETABLE, so that xlate_table reads the settings file at most once by itself.
bool loaded = false;
int remembered = 0;  // the dialog's position, kept while QNHOST is loaded

const dlg::Control kControls[] = {
    {host::IDC_XLATE_OEM_LABEL, dlg::Kind::Label, "Oem Glyph"},
    {host::IDC_XLATE_OEM, dlg::Kind::DropList, nullptr},
    {host::IDC_XLATE_ANSI_LABEL, dlg::Kind::Label, "Ansi Glyph"},
    {host::IDC_XLATE_ANSI, dlg::Kind::Combo, nullptr},
    {host::IDC_XLATE_SET, dlg::Kind::Button, "&Set"},
    {host::IDC_XLATE_DONE, dlg::Kind::DefaultButton, "&Done"},
};
const dlg::Template kTemplates[] = {
    {"EISXLATE", "Character Translation Table", kControls, std::size(kControls)},
};
const dlg::TemplateTable templates("QNHOST", kTemplates);

// Converts the codes 0 to 254 in one call with an explicit length, since the code 0 at the front
// would end a C string. Entry 255 is set to 0 separately.
void default_table() {
  char codes[255];
  for (int c = 0; c < 255; ++c) codes[c] = static_cast<char>(c);
  cp::oem_to_ansi(codes, reinterpret_cast<char*>(table), 255);
  table[255] = 0;
}

std::string one(uint8_t c) { return std::string(1, static_cast<char>(c)); }

// Keeps both lists on the same position, so the ANSI box shows the translation of the chosen OEM
// character.
void select_both(win::hwnd d, int pos) {
  dlg::combo_select(d, host::IDC_XLATE_OEM, pos);
  dlg::combo_select(d, host::IDC_XLATE_ANSI, pos);
}

}  // namespace

namespace qn::host {
const uint8_t* xlate_table() {
  if (!loaded) _GETXLATETABLE();
  return table;
}
}  // namespace qn::host

// Returns 1 only when the saved text is not exactly 222 characters although INITIALIZED is set;
// the default table is then in use and the file is left alone. Without that mark it counts as a
// first use: the defaults are written out and the result is 0.
QN_EXPORT int16_t _GETXLATETABLE() {
  loaded = true;
  default_table();
  char text[kEntries + 1] = {};
  int n = profile::get_string(kSection, "TRANSLATE", "", text, sizeof text, kFile);
  if (n == kEntries) {
    std::memcpy(table + kFirst, text, kEntries);
    table[255] = 0;
    return 0;
  }
  default_table();
  if (_CHECKXLATEINIT() != 0) return 1;
  _WRITEXLATETABLE();
  return 0;
}

QN_EXPORT int16_t _CHECKXLATEINIT() {
  return static_cast<int16_t>(profile::get_int(kSection, "INITIALIZED", 0, kFile));
}

QN_EXPORT int16_t _WRITEXLATETABLE() {
  std::string value;
  // Stops at the first zero entry, because the value is written as a C string. A text shortened
  // this way fails the length test when it is read back.
  for (int c = kFirst; c <= kLast && table[c] != 0; ++c) value.push_back(static_cast<char>(table[c]));
  // The settings reader drops blanks around a value and one pair of
  // quotes: a value that begins or ends with either is written quoted,
  // so it reads back whole.
  auto edge = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
  if (!value.empty() && (edge(value.front()) || edge(value.back()))) value = "\"" + value + "\"";
  // The mark is written only after the table itself was written. The result is 1 for success, the
  // reverse of _GETXLATETABLE.
  bool ok = profile::write_string(kSection, "TRANSLATE", value.c_str(), kFile) &&
            profile::write_string(kSection, "INITIALIZED", "1", kFile);
  return ok ? 1 : 0;
}

// Edits live in the ANSI list until Done copies them into the table; Set changes only the list.
// The result is 1 for a handled message and 0 for others.
QN_EXPORT int32_t XLATTABLEDLGPROC(uint16_t d, uint16_t message, uint16_t wparam, uint32_t lparam) {
  using namespace qn::host;
  switch (message) {
    case dlg::WM_INITDIALOG: {
      if (_GETXLATETABLE() == 1)
        ui::message_box(d, "Eis translate table was corrupt\nUsing default table", "Error",
                        ui::MB_OK | ui::MB_ICONSTOP);
      dlg::combo_limit(d, IDC_XLATE_ANSI, 1);
      dlg::combo_limit(d, IDC_XLATE_OEM, 1);
      // Both lists are filled in code order, which is what makes a position equal to the code
      // minus kFirst.
      for (int c = kFirst; c <= kLast; ++c) {
        dlg::combo_add(d, IDC_XLATE_ANSI, one(table[c]));
        dlg::combo_add(d, IDC_XLATE_OEM, one(static_cast<uint8_t>(c)));
      }
      if (remembered < 0 || remembered >= kEntries) remembered = 0;
      select_both(d, remembered);
      return 1;
    }
    case win::WM_COMMAND:
      switch (wparam) {
        case IDC_XLATE_OEM:
          // The notification code is in the high word of lparam.
          if ((lparam >> 16) == dlg::CBN_SELCHANGE) {
            int pos = dlg::combo_selection(d, IDC_XLATE_OEM);
            if (pos >= 0) remembered = pos;
            select_both(d, remembered);
          }
          return 1;
        case IDC_XLATE_SET: {
          std::string text = dlg::item_text(d, IDC_XLATE_ANSI);
          // An empty translation would cut the saved table short, and a
          // control character would break its line in the file: both are
          // refused and the entry keeps its character.
          if (text.empty() || static_cast<uint8_t>(text[0]) < 0x20) {
            ui::message_box(d, "The translation must be one printable character; nothing was set.",
                            "Character Translation Table", ui::MB_OK | ui::MB_ICONEXCLAMATION);
            dlg::combo_select(d, IDC_XLATE_ANSI, remembered);
            return 1;
          }
          // The entry is replaced at its own position, so the later ones keep their codes. The
          // position comes from remembered, not from the list's current selection.
          dlg::combo_delete(d, IDC_XLATE_ANSI, remembered);
          dlg::combo_insert(d, IDC_XLATE_ANSI, remembered, text.substr(0, 1));
          dlg::combo_select(d, IDC_XLATE_ANSI, remembered);
          return 1;
        }
        case IDC_XLATE_DONE: {
          for (int i = 0; i < kEntries; ++i) {
            std::string item = dlg::combo_item(d, IDC_XLATE_ANSI, i);
            // An empty item leaves the old entry in place, as a zero would end the saved text
            // early.
            if (!item.empty()) table[kFirst + i] = static_cast<uint8_t>(item[0]);
          }
          _WRITEXLATETABLE();
          dlg::end_dialog(d, 1);
          return 1;
        }
        default: return 0;
      }
    default: return 0;
  }
}
