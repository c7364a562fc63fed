// Modal dialogs from compiled-in templates.
//
// A library registers its dialog templates under its module name when it
// is loaded: each has a name, a caption and its controls (push buttons,
// one of them the default, labels, combo boxes with or without an edit
// field).  dialog_box() builds the dialog as a window owned by the given
// window, sends WM_INITDIALOG to the dialog procedure and then plays what
// the user does: the steps a test has queued (or, for the quarn program,
// the button numbers QUARN_DIALOGS lists, one per dialog), then what the
// user does where a face shows dialogs (the full-screen terminal), and
// when nothing more comes, a press of the default button, said on
// standard error.
// The dialog procedure gets WM_COMMAND for every press and every new
// selection, and ends the dialog with end_dialog().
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
};

struct Control {
  uint16_t id;
  Kind kind;
  const char* text;
};

struct Template {
  const char* name;
  const char* caption;
  const Control* controls;
  size_t count;
};

QN_API void add_templates(const char* module, const Template* t, size_t count);
// The template of a module by name (found without regard to case).
const Template* find_template(const char* module, const char* name);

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
enum : uint16_t { BN_CLICKED = 0, CBN_SELCHANGE = 1, CBN_EDITCHANGE = 5 };
enum : int { CB_ERR = -1 };

// DialogBoxParam: the value given to end_dialog, -1 when the template is
// missing or there is no procedure.
QN_API int dialog_box(const char* module, const char* name, win::hwnd owner, DlgProc proc,
                      uint32_t param);
QN_API bool end_dialog(win::hwnd dlg, int result);
// The dialog being shown, 0 when none.
QN_API win::hwnd current();

win::hwnd item(win::hwnd dlg, uint16_t id);
QN_API bool set_item_text(win::hwnd dlg, uint16_t id, const char* text);
// A button's or label's text, a combo box's edit field.
QN_API std::string item_text(win::hwnd dlg, uint16_t id);

// Combo boxes.  Indexes count from 0; CB_ERR for a missing control or an
// index out of range.
QN_API int combo_add(win::hwnd dlg, uint16_t id, const std::string& text);
QN_API int combo_insert(win::hwnd dlg, uint16_t id, int index, const std::string& text);
QN_API int combo_delete(win::hwnd dlg, uint16_t id, int index);  // the count left
int combo_count(win::hwnd dlg, uint16_t id);
QN_API std::string combo_item(win::hwnd dlg, uint16_t id, int index);
// Selects an item (its text becomes the edit field's); -1 clears the
// selection.
QN_API int combo_select(win::hwnd dlg, uint16_t id, int index);
QN_API int combo_selection(win::hwnd dlg, uint16_t id);
// The most characters the edit field takes (0: no limit).
QN_API bool combo_limit(win::hwnd dlg, uint16_t id, int chars);

// What the user does in a dialog.
struct Step {
  enum Op { Click, Select, Type } op;
  uint16_t id;
  int index = 0;     // Select
  std::string text{};  // Type
};
// Queues the steps of the next dialog shown.
QN_API void push_script(const std::vector<Step>& steps);

// What a face shows of a dialog: its caption and its controls as they
// stand, in the template's order.
struct Field {
  uint16_t id = 0;
  Kind kind = Kind::Label;
  std::string text;                // caption, or the edit field
  std::vector<std::string> items;  // combo boxes
  int selection = CB_ERR;
  int limit = 0;
};
struct View {
  std::string caption;
  std::vector<Field> fields;
};
// A face that lets the user act in a dialog: it fills the steps the user
// took up to and including a button press (edits and selections first)
// and returns true, or returns false when it cannot ask.  It is asked
// again while the dialog stays open.
using Presenter = bool (*)(const View& view, std::vector<Step>* steps);
QN_API void set_presenter(Presenter p);

struct Shown {
  std::string name;
  std::string caption;
  int result = 0;
  bool scripted = false;
  std::vector<std::pair<uint16_t, std::string>> texts;  // the controls' texts at the end
};
// Every dialog shown so far, oldest first.
QN_API std::vector<Shown>& shown();

}  // namespace qn::dlg
