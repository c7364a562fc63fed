// Modal dialogs from compiled-in templates.
//
// A library registers its dialog templates under its module name when it
// is loaded: each has a name, a caption and its controls (push buttons,
// one of them the default, labels, combo boxes with or without an edit
// field).  dialog_box() builds the dialog as a window owned by the given
// window, sends WM_INITDIALOG to the dialog procedure and then plays what
// the user does: the steps a test has queued (or, for the quarn program,
// what QUARN_DIALOGS lists, one entry per dialog: a button number, or
// steps joined by "+", each a button number or ID=TEXT, the item TEXT
// chosen in list or combo box ID), then what the
// user does where a face shows dialogs (the full-screen terminal), and
// when nothing more comes, a press of the default button, said on
// standard error.
// The dialog procedure gets WM_COMMAND for every press and every new
// selection, and ends the dialog with end_dialog().  It hears its
// activation as a top-level window does (WM_NCACTIVATE, then WM_ACTIVATE
// with the other window in lparam): active once WM_INITDIALOG is done,
// inactive as it closes; a modal dialog opened over another makes that
// one inactive until it closes.
//
// Every control is a child window of the dialog with a procedure of its
// kind, so that a library may subclass it; the control messages
// (SendDlgItemMessage) and the dlg:: functions reach one body per
// message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/win.h"

namespace qn::dlg {

enum class Kind : uint8_t {
  Button,
  DefaultButton,
  Label,
  DropList,  // a combo box without an edit field
  Combo,     // a combo box with an edit field
  Edit,      // ES_READONLY, ES_PASSWORD
  ListBox,   // one selection, or LBS_MULTIPLESEL
  Radio,     // an automatic radio button: checking one clears its group
  Check,     // an automatic check box
  GroupBox,
  Static,
};

// Control styles (beside the window styles WS_TABSTOP, WS_GROUP,
// WS_DISABLED and WS_VISIBLE).  A template control whose style is 0 takes
// its kind's: visible, and a tab stop unless it is a label, static or
// group box; a control with a style of its own is shown only with
// WS_VISIBLE.
enum : uint32_t {
  ES_PASSWORD = 0x0020,
  ES_READONLY = 0x0800,
  LBS_NOTIFY = 0x0001,
  LBS_MULTIPLESEL = 0x0008,
};

struct Control {
  uint16_t id;
  Kind kind;
  const char* text;
  // The place in dialog units; a control without one (cx and cy 0) is
  // laid out under the one before.
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
};

struct Template {
  const char* name;
  const char* caption;
  const Control* controls;
  size_t count;
  uint16_t number = 0;  // found by "#number" or the number too (0: none)
  int16_t cx = 0, cy = 0;  // the size in dialog units
  const char* font = nullptr;
  int16_t point = 0;
};

QN_API void add_templates(const char* module, const Template* t, size_t count);
// The template of a module by name (found without regard to case; "#n"
// names template number n) or by number; nullptr when there is none.
QN_API const Template* find_template(const char* module, const char* name);
QN_API const Template* find_template(const char* module, uint16_t number);

// Registers a library's templates when it is loaded.
struct TemplateTable {
  template <size_t N>
  TemplateTable(const char* module, const Template (&t)[N]) {
    add_templates(module, t, N);
  }
};

using DlgProc = int32_t (*)(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam);

enum : uint16_t { WM_INITDIALOG = 0x0110 };
// Notification codes, in the high word of WM_COMMAND's lparam (the low
// word is the control's window).
enum : uint16_t {
  BN_CLICKED = 0,
  CBN_SELCHANGE = 1,
  CBN_EDITCHANGE = 5,
  LBN_SELCHANGE = 1,
  LBN_DBLCLK = 2,
  EN_CHANGE = 0x0300,
  EN_MAXTEXT = 0x0501,
};
enum : int { CB_ERR = -1, LB_ERR = -1 };

// The messages a control takes (SendDlgItemMessage).  Texts travel as far
// pointers to NUL-terminated texts in emulated memory; LB_GETSELITEMS
// fills wparam words at lparam.
enum : uint16_t {
  EM_GETSEL = 0x0400,
  EM_SETSEL = 0x0401,
  EM_LIMITTEXT = 0x0415,
  LB_ADDSTRING = 0x0401,
  LB_INSERTSTRING = 0x0402,
  LB_DELETESTRING = 0x0403,
  LB_RESETCONTENT = 0x0405,
  LB_SETSEL = 0x0406,
  LB_SETCURSEL = 0x0407,
  LB_GETSEL = 0x0408,
  LB_GETCURSEL = 0x0409,
  LB_GETTEXT = 0x040A,
  LB_GETTEXTLEN = 0x040B,
  LB_GETCOUNT = 0x040C,
  LB_SELECTSTRING = 0x040D,
  LB_FINDSTRING = 0x0410,
  LB_GETSELCOUNT = 0x0411,
  LB_GETSELITEMS = 0x0412,
  LB_FINDSTRINGEXACT = 0x0423,
  CB_LIMITTEXT = 0x0401,
  CB_ADDSTRING = 0x0403,
  CB_DELETESTRING = 0x0404,
  CB_GETCOUNT = 0x0406,
  CB_GETCURSEL = 0x0407,
  CB_GETLBTEXT = 0x0408,
  CB_GETLBTEXTLEN = 0x0409,
  CB_INSERTSTRING = 0x040A,
  CB_RESETCONTENT = 0x040B,
  CB_FINDSTRING = 0x040C,
  CB_SELECTSTRING = 0x040D,
  CB_SETCURSEL = 0x040E,
  CB_FINDSTRINGEXACT = 0x0418,
  BM_GETCHECK = 0x0400,
  BM_SETCHECK = 0x0401,
};
// WM_GETDLGCODE answers.
enum : int32_t {
  DLGC_WANTARROWS = 0x0001,
  DLGC_WANTTAB = 0x0002,
  DLGC_WANTALLKEYS = 0x0004,
  DLGC_HASSETSEL = 0x0008,
  DLGC_DEFPUSHBUTTON = 0x0010,
  DLGC_UNDEFPUSHBUTTON = 0x0020,
  DLGC_RADIOBUTTON = 0x0040,
  DLGC_WANTCHARS = 0x0080,
  DLGC_STATIC = 0x0100,
  DLGC_BUTTON = 0x2000,
};

// DialogBoxParam: the value given to end_dialog, -1 when the template is
// missing or there is no procedure.  The dialog runs a loop of its own:
// each message it takes goes to the WH_MSGFILTER hooks (MSGF_DIALOGBOX),
// then to the pre-translate filters, then to is_dialog_message.
QN_API int dialog_box(const char* module, const char* name, win::hwnd owner, DlgProc proc,
                      uint32_t param);
QN_API int dialog_box(const char* module, uint16_t number, win::hwnd owner, DlgProc proc, uint32_t param);
// CreateDialogParam: a modeless dialog, left open; 0 when the template is
// missing or there is no procedure.  The owner's loop hands it its
// messages through is_dialog_message; destroy_dialog closes it.
QN_API win::hwnd create_dialog(const char* module, const char* name, win::hwnd owner, DlgProc proc,
                               uint32_t param);
QN_API bool destroy_dialog(win::hwnd dlg);
// IsDialogMessage: a message for the dialog or one of its controls is
// handled as the dialog handles keys (Tab and Shift+Tab move the focus
// over the visible, enabled tab stops, the arrows move in a group, Enter
// presses the default button, Esc cancels; a control whose WM_GETDLGCODE
// wants the key gets it) and dispatched; false for any other message.
QN_API bool is_dialog_message(win::hwnd dlg, win::Msg* m);
QN_API bool end_dialog(win::hwnd dlg, int result);
// The dialog being shown, 0 when none.
QN_API win::hwnd current();

QN_API win::hwnd item(win::hwnd dlg, uint16_t id);
// SendDlgItemMessage: 0 (or LB_ERR where the message has it) for a
// missing control.
QN_API int32_t send_item(win::hwnd dlg, uint16_t id, uint16_t message, uint16_t wparam, uint32_t lparam);
QN_API bool set_item_text(win::hwnd dlg, uint16_t id, const char* text);
// A button's or label's text, a combo box's edit field, an edit's text.
QN_API std::string item_text(win::hwnd dlg, uint16_t id);
// GetDlgItemInt: the text as a number (signed or not); *ok false for a
// text that is not one (0 returned).
QN_API int32_t get_item_int(win::hwnd dlg, uint16_t id, bool* ok, bool is_signed);
QN_API bool set_item_int(win::hwnd dlg, uint16_t id, int32_t value, bool is_signed);

// Enabling and showing a control: a hidden or disabled one takes no
// focus; a hidden one keeps its text.
QN_API bool enable_item(win::hwnd dlg, uint16_t id, bool enable);
QN_API bool show_item(win::hwnd dlg, uint16_t id, bool show);
QN_API bool item_visible(win::hwnd dlg, uint16_t id);
QN_API bool item_enabled(win::hwnd dlg, uint16_t id);
// CheckDlgButton, IsDlgButtonChecked, CheckRadioButton.
QN_API bool check_button(win::hwnd dlg, uint16_t id, int state);
QN_API int button_checked(win::hwnd dlg, uint16_t id);
QN_API bool check_radio(win::hwnd dlg, uint16_t first, uint16_t last, uint16_t id);

// Combo boxes.  Indexes count from 0; CB_ERR for a missing control or an
// index out of range.
QN_API int combo_add(win::hwnd dlg, uint16_t id, const std::string& text);
QN_API int combo_insert(win::hwnd dlg, uint16_t id, int index, const std::string& text);
QN_API int combo_delete(win::hwnd dlg, uint16_t id, int index);  // the count left
QN_API int combo_count(win::hwnd dlg, uint16_t id);
QN_API std::string combo_item(win::hwnd dlg, uint16_t id, int index);
// Selects an item (its text becomes the edit field's); -1 clears the
// selection.
QN_API int combo_select(win::hwnd dlg, uint16_t id, int index);
QN_API int combo_selection(win::hwnd dlg, uint16_t id);
// The most characters the edit field takes (0: no limit).
QN_API bool combo_limit(win::hwnd dlg, uint16_t id, int chars);
// CB_FINDSTRINGEXACT: the item equal to text without regard to case, from
// after start (-1: from the first); CB_ERR when none.
QN_API int combo_find_exact(win::hwnd dlg, uint16_t id, int start, const std::string& text);
// CB_SELECTSTRING: selects the first item that begins with text.
QN_API int combo_select_string(win::hwnd dlg, uint16_t id, int start, const std::string& text);
QN_API bool combo_reset(win::hwnd dlg, uint16_t id);

// List boxes, the same way; LB_ERR for a missing control.
QN_API int list_add(win::hwnd dlg, uint16_t id, const std::string& text);
QN_API int list_insert(win::hwnd dlg, uint16_t id, int index, const std::string& text);
QN_API int list_delete(win::hwnd dlg, uint16_t id, int index);
QN_API bool list_reset(win::hwnd dlg, uint16_t id);
QN_API int list_count(win::hwnd dlg, uint16_t id);
QN_API std::string list_item(win::hwnd dlg, uint16_t id, int index);
// LB_SETCURSEL (one-selection boxes) and LB_GETCURSEL.
QN_API int list_select(win::hwnd dlg, uint16_t id, int index);
QN_API int list_selection(win::hwnd dlg, uint16_t id);
// LB_SETSEL (index -1: every item), LB_GETSEL, LB_GETSELCOUNT,
// LB_GETSELITEMS (multiple-selection boxes).
QN_API int list_set_sel(win::hwnd dlg, uint16_t id, int index, bool on);
QN_API int list_is_selected(win::hwnd dlg, uint16_t id, int index);
QN_API int list_sel_count(win::hwnd dlg, uint16_t id);
QN_API std::vector<int> list_sel_items(win::hwnd dlg, uint16_t id);
QN_API int list_find_exact(win::hwnd dlg, uint16_t id, int start, const std::string& text);

// Edits: EM_LIMITTEXT (0: no limit) and EM_SETSEL (end -1: to the end).
QN_API bool edit_limit(win::hwnd dlg, uint16_t id, int chars);
QN_API bool edit_set_sel(win::hwnd dlg, uint16_t id, int start, int end);

// What the user does in a dialog.
//  Click     presses a button (a check box or radio button as Check does)
//  Select    chooses item index of a combo or list box (with a text: the
//            item of that text, found without regard to case)
//  Type      types text into an edit or a combo box's edit field, as keys
//            (the field's procedure, a subclass too, takes each
//            character); it replaces what was there, cut at the limit
//  Check     ticks a check box (or clears a ticked one) or checks a radio
//            button, clearing the rest of its group
//  SelectMany sets the selection of a multiple-selection list to indexes
//  DoubleClick selects item index of a list box and double-clicks it
//  Key       presses the key index (a virtual-key code; text[0] the
//            character it gives, if any) in control id (0: where the
//            focus is), through the hooks, the filters and the dialog
struct Step {
  enum Op { Click, Select, Type, Check, SelectMany, DoubleClick, Key } op;
  uint16_t id;
  int index = 0;       // Select, DoubleClick, Key
  std::string text{};  // Type, Key
  std::vector<int> indexes{};  // SelectMany
};
// Queues the steps of the next dialog shown.
QN_API void push_script(const std::vector<Step>& steps);
// Plays steps in an open dialog (a modeless one), then runs the messages
// they made; false when the dialog is not open or a step named no control
// it could act on (the rest are played).
QN_API bool play(win::hwnd dlg, const std::vector<Step>& steps);

// What a face shows of a dialog: its caption and its controls as they
// stand, in the template's order.  A password edit's text comes as
// asterisks.
struct Field {
  uint16_t id = 0;
  Kind kind = Kind::Label;
  std::string text;                // caption, or the edit field
  std::vector<std::string> items;  // combo and list boxes
  int selection = CB_ERR;
  int limit = 0;
  win::Rect rect{};  // dialog units
  bool placed = false;  // the template gave the place (else laid out in order)
  uint32_t style = 0;
  bool enabled = true;
  bool visible = true;
  int checked = 0;
  bool focused = false;
  std::vector<int> selections{};  // multiple-selection list boxes
};
struct View {
  std::string caption;
  std::vector<Field> fields;
  int cx = 0, cy = 0;  // the dialog's size in dialog units
  std::string font;
  int point = 0;
};
// A face that lets the user act in a dialog: it fills the steps the user
// took up to and including a button press (edits and selections first)
// and returns true, or returns false when it cannot ask.  It is asked
// again while the dialog stays open.
using Presenter = bool (*)(const View& view, std::vector<Step>* steps);
QN_API void set_presenter(Presenter p);
// The view of an open dialog.
QN_API View view_of(win::hwnd dlg);

struct Shown {
  std::string name;
  std::string caption;
  int result = 0;
  bool scripted = false;
  // The controls' texts at the end; a password edit's is kept empty and
  // its id listed in hidden.
  std::vector<std::pair<uint16_t, std::string>> texts;
  std::vector<uint16_t> hidden{};
};
// Every dialog shown so far, oldest first.
QN_API std::vector<Shown>& shown();

}  // namespace qn::dlg
