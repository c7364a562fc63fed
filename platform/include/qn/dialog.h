// Modal dialogs from compiled-in templates.  A dialog is a headless
// window whose controls are numbered items holding texts.  It takes the
// next scripted answer when a test has queued one (texts put into items,
// then a button pressed), otherwise its default button is pressed; either
// way its dialog procedure sees WM_INITDIALOG and then the button's
// WM_COMMAND, exactly as it would from a user, and the answer is said on
// standard error.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qn/api.h"
#include "qn/win.h"

namespace qn::dlg {

enum : uint16_t { WM_INITDIALOG = 0x0110 };

enum class Kind : uint8_t { Static, Edit, Button, DefaultButton };

struct Control {
  uint16_t id = 0;
  Kind kind = Kind::Static;
  std::string text;
};

struct Template {
  std::string module;  // the module whose resource it is
  std::string name;
  std::string caption;
  std::vector<Control> controls;
};

using DlgProc = int32_t (*)(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam);

QN_API void add_template(const Template& t);

// DialogBoxParam: runs the dialog named name of module and returns the
// result its procedure gave end_dialog (-1 when there is no such
// template).
QN_API int dialog_box(const char* module, const char* name, win::hwnd owner, DlgProc proc, uint32_t param = 0);
QN_API bool end_dialog(win::hwnd dlg, int result);

QN_API bool set_item_text(win::hwnd dlg, uint16_t id, const char* text);
QN_API std::string item_text(win::hwnd dlg, uint16_t id);
// The item's text as a decimal number; *ok false when it is none.
QN_API int32_t item_int(win::hwnd dlg, uint16_t id, bool* ok);
QN_API bool set_item_int(win::hwnd dlg, uint16_t id, int32_t value);

// What the next dialog is answered with.
struct Answer {
  std::vector<std::pair<uint16_t, std::string>> items;
  uint16_t press = 1;  // the button pressed (1 = OK)
};
QN_API void push_answer(const Answer& a);

struct Shown {
  std::string name;
  std::string caption;
  std::map<uint16_t, std::string> items;  // the items as the procedure set them up
  int result = 0;
  bool scripted = false;
};
// Every dialog shown so far, oldest first.
QN_API std::vector<Shown>& shown();

}  // namespace qn::dlg
