// The interrupt dialog of Ctrl+C, the typing and paging switches, the
// kill request, the statistics boxes and QNHOST's modal dialogs.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/commons.h"
#include "qn/console_window.h"
#include "qn/dialog.h"
#include "qn/host_clipboard.h"
#include "qn/host_strings.h"
#include "qn/keyboard.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/win.h"

namespace {

using namespace qn;

// Caption of the box that load_res_string shows when one of this dialog's strings is missing.
constexpr const char* kWhere = "WNCLIPBD - GetResString()";

// The dialog template; what each button does is INTERUPTQUARNDLG's.
const dlg::Control kInterruptControls[] = {
    {host::IDC_CONTINUE, dlg::Kind::DefaultButton, "&Continue"},
    {host::IDC_KILL, dlg::Kind::Button, "&Kill Execution"},
    {host::IDC_TYPING, dlg::Kind::Button, "&Disable Typing"},
    {host::IDC_PAGING, dlg::Kind::Button, "&More OFF"},
    {host::IDC_QUIT, dlg::Kind::Button, "&Quit QUARN"},
    {host::IDC_STATISTICS, dlg::Kind::Button, "Show &Statistics"},
};
const dlg::Template kTemplates[] = {
    {"INTERUPT", "QUARN Interrupted", kInterruptControls, std::size(kInterruptControls)},
};
const dlg::TemplateTable templates("QNHOST", kTemplates);

// The switches lie in two blocks, MORE_PAUSE in ENVIR and TYPING_OFF in OSCOM, so both must exist
// before either is touched.
bool blocks_ready() { return block_far(Blk::ENVIR) != 0 && block_far(Blk::OSCOM) != 0; }

std::string text(uint16_t id) { return host::res_text(id, kWhere); }

menu::hmenu frame_menu() { return menu::of(_HWNDSTDIOPARENT); }

uint32_t counter(uint32_t n) { return static_cast<uint32_t>(statcm::COUNTERS.at(n).get()); }

// Counters 1, 2 and 4 to 15: the third does not count as a statistic.
bool any_statistics() {
  for (uint32_t n = 1; n <= 15; ++n)
    if (n != 3 && counter(n) != 0) return true;
  return false;
}

// "TABLE    Current NON-Zero Statistics", or the words without a verb.
std::string statistics_caption() {
  int verb = funcm::VERB_16.get();
  // Verbs count from 1; a number outside the table gets the fixed caption.
  if (verb < 1 || verb > static_cast<int>(funcm::VERB_COUNT)) return text(20523);
  const uint8_t* w = funcm::verb_word(static_cast<uint32_t>(verb)).ptr();
  std::string word;
  // NULs in the word become blanks, because the caption is passed on as a C string and would end
  // at the first one.
  for (uint32_t i = 0; i < funcm::VERB_WORD_BYTES; ++i) word.push_back(w[i] == 0 ? ' ' : static_cast<char>(w[i]));
  return word + text(20524);
}

void show_dialog_statistics(win::hwnd owner) {
  std::string body;
  if (!any_statistics()) {
    body = text(20525);
  } else {
    // Counter 3 alone does not bring up this list, but it is shown here when another counter is
    // not zero.
    for (uint32_t n = 1; n <= 15; ++n) {
      uint32_t v = counter(n);
      if (v == 0) continue;
      // The label numbers run with the counters: counter 1 has 20483, "Records:".
      body += text(static_cast<uint16_t>(20482 + n));
      body += std::to_string(v);
      body += "\n";
    }
  }
  ui::message_box(owner, body.c_str(), statistics_caption().c_str(), ui::MB_OK);
}

// Each button names what a press will do, not the present state: while MORE_PAUSE is on, it reads
// "Set More Off".
void set_switch_texts(win::hwnd d) {
  dlg::set_item_text(d, host::IDC_PAGING, text(envir::MORE_PAUSE.get() != 0 ? 20518 : 20519).c_str());
  dlg::set_item_text(d, host::IDC_TYPING, text(oscom::TYPING_OFF.get() != 0 ? 20520 : 20521).c_str());
}

void open_interrupt() { DODLG("INTERUPT", &INTERUPTQUARNDLG, 0, 1); }

// Runs while the program is loaded, before main, so the hook is in place without a call from
// elsewhere.
__attribute__((constructor)) void install_interrupt_dialog() { host::set_interrupt_dialog(&open_interrupt); }

}  // namespace

QN_EXPORT void TOGGLEMORESTATE() {
  if (!blocks_ready()) return;
  // Any value other than zero counts as on and becomes 0. The menu's check mark is then brought
  // into line.
  envir::MORE_PAUSE.put(envir::MORE_PAUSE.get() != 0 ? 0 : 1);
  CHECKMORESTATE();
}

QN_EXPORT void CHECKMORESTATE() {
  if (!blocks_ready()) return;
  menu::check_item(frame_menu(), host::CMD_PAGING, envir::MORE_PAUSE.get() != 0 ? menu::MF_CHECKED : menu::MF_UNCHECKED);
}

QN_EXPORT void TOGGLETYPINGSTATE() {
  if (!blocks_ready()) return;
  oscom::TYPING_OFF.put(oscom::TYPING_OFF.get() != 0 ? 0 : 1);
  CHECKTYPINGSTATE();
}

QN_EXPORT void CHECKTYPINGSTATE() {
  if (!blocks_ready()) return;
  // The item is checked while typing is off, not while it is on.
  menu::check_item(frame_menu(), host::CMD_TYPING, oscom::TYPING_OFF.get() != 0 ? menu::MF_CHECKED : menu::MF_UNCHECKED);
}

QN_EXPORT void BRKKILLEXICUTION() {
  if (!blocks_ready()) return;
  // Set before the key is put in, so a read that wakes up finds the request already there.
  // KRUNNER's polling loop tests this same word.
  oscom::BREAK.put(1);
  trace::TRACE_VALUE.put(1);
  envir::STACKED_PENDING.put(0);
  envir::STACKED_QUEUED.put(0);
  // A read that waits for a key returns.  Only a read that waits: an
  // Enter left in the ring while the command works would be read after it
  // ends, as an empty command line.
  if (key::pending() == 0 && key::waiting()) {
    // An Enter with the other fields of the record left at zero.
    uint8_t rec[key::RECORD_BYTES] = {};
    key::CHAR.set(rec, 13);
    KEYBOARD(key::PUT, rec);
  }
}

QN_EXPORT void SHOWNONZEROSTATS() {
  if (block_far(Blk::STATCM) == 0) return;
  std::string body;
  if (!any_statistics()) {
    body = text(20525);
  } else {
    // Shows all 16 counters, zeros included, four to a group: group 2 prints counters 9 to 12 with
    // string 20528.
    for (uint16_t g = 0; g < 4; ++g) {
      std::string format = text(static_cast<uint16_t>(20526 + g));
      // Each line has 11 characters of label, at most 10 digits and a newline, so four lines need
      // 88 bytes.
      char lines[256];
      uint32_t n = 1 + 4u * g;
      std::snprintf(lines, sizeof lines, format.c_str(), static_cast<unsigned long>(counter(n)),
                    static_cast<unsigned long>(counter(n + 1)), static_cast<unsigned long>(counter(n + 2)),
                    static_cast<unsigned long>(counter(n + 3)));
      body += lines;
    }
  }
  ui::message_box(_HWNDSTDIO, body.c_str(), statistics_caption().c_str(), ui::MB_OK);
}

QN_EXPORT int16_t DODLG(const char* name, dlg::DlgProc proc, uint32_t param, int16_t restore_focus) {
  // When the interrupt dialog is switched off, 1 is returned without showing it. Other dialogs are
  // not affected.
  if (name && strcasecmp(name, "INTERUPT") == 0 && blocks_ready() && envir::NO_INTERRUPT_DIALOG.get() != 0) return 1;
  // Noted before the dialog opens, as the dialog takes the keyboard. The window may be gone by the
  // time it closes, hence the test before the focus is given back.
  win::hwnd had_keyboard = win::focus();
  int result = dlg::dialog_box("QNHOST", name, _HWNDSTDIO, proc, param);
  if (restore_focus && had_keyboard != 0 && win::is_window(had_keyboard)) win::set_focus(had_keyboard);
  return static_cast<int16_t>(result);
}

// Returns 1 for a message handled here and 0 for the rest.
QN_EXPORT int32_t INTERUPTQUARNDLG(uint16_t d, uint16_t message, uint16_t wparam, uint32_t) {
  switch (message) {
    case dlg::WM_INITDIALOG:
      // Setting the texts once is enough, because each button, the switches included, closes the
      // dialog.
      if (blocks_ready()) set_switch_texts(d);
      return 1;
    case win::WM_COMMAND:
      switch (wparam) {
        case host::IDC_CONTINUE: break;
        case host::IDC_KILL: BRKKILLEXICUTION(); break;
        case host::IDC_TYPING: TOGGLETYPINGSTATE(); break;
        case host::IDC_PAGING: TOGGLEMORESTATE(); break;
        case host::IDC_QUIT:
          // The close is posted, so this dialog ends before the frame window handles it. Cancel
          // also ends the dialog, but QUARN goes on.
          if (ui::message_box(d, text(20522).c_str(), "Quit", ui::MB_OKCANCEL) == ui::IDOK && _HWNDSTDIOPARENT != 0)
            win::post(_HWNDSTDIOPARENT, win::WM_CLOSE, 0, 0);
          break;
        case host::IDC_STATISTICS:
          if (block_far(Blk::STATCM) != 0) show_dialog_statistics(d);
          break;
        // An unknown command returns before end_dialog, so the dialog stays open.
        default: return 0;
      }
      // The button's number becomes the dialog's result, which DODLG returns to its caller.
      dlg::end_dialog(d, wparam);
      return 1;
    default: return 0;
  }
}
