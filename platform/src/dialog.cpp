/*
 * Keeps the dialogs a program opens from templates, with each control's state in a record here and
 * a window that carries its messages. Opening a dialog creates the windows and records, sends
 * WM_INITDIALOG and sets the focus; closing it takes a record of the final texts and result and
 * gives the focus back. A modal dialog is then driven by a queued script, next by the presenter if
 * one is set, and last by its default button. Control messages and the typed functions meet in one
 * routine that changes the record. Templates must be registered before a dialog is opened by name
 * or number. Handlers may end or destroy a dialog during a send, so records are looked up again
 * afterwards.
 */
#include "qn/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "qn/log.h"
#include "qn/mem.h"
#include "qn/msgbox.h"

namespace qn::dlg {
namespace {

// A control's whole state. The window in wnd carries messages, the focus and the enabled flag;
// texts, items and check marks are kept here and not in the window layer.
struct Ctl {
  uint16_t id = 0;
  Kind kind = Kind::Button;
  win::hwnd wnd = 0;
  std::string text;  // caption, or the edit field
  std::vector<std::string> items;
  int selection = CB_ERR;     // the one selected (or, in a multiple-selection list, the focus item)
  // Runs parallel to items: inserting, deleting and resetting change both together, since body()
  // indexes it with item numbers. It stays empty for other kinds of control.
  std::vector<bool> selected;  // multiple-selection lists
  // 0 means no limit. It is applied where characters are typed; texts set by the program are not
  // cut to it.
  int limit = 0;
  uint32_t style = 0;
  // show_item keeps this and the WS_VISIBLE bit of style in step, so change both together.
  bool visible = true;
  int checked = 0;
  win::Rect rect;
  bool placed = false;             // the template gave the place
  // Byte offsets into text. The text can be replaced without these being updated, so type_char
  // clamps them to the current length before use.
  int sel_start = 0, sel_end = 0;  // the edit's selection
  bool typing = false;             // a Type step: one change notice at its end
};

// One open dialog. The record lives from open() to close(); ending a dialog sets a flag and leaves
// the record in place, so its result can still be read.
struct Dialog {
  const Template* tpl = nullptr;
  // Null until open() has created all the control windows; dialog_wndproc answers 0 to whatever
  // arrives before that.
  DlgProc proc = nullptr;
  std::vector<Ctl> controls;
  bool ended = false;
  bool modal = true;
  int result = 0;
  win::hwnd old_focus = 0;
};

struct State {
  std::map<std::string, std::vector<Template>> templates;  // module -> templates
  // A map keeps its elements in place, so a Dialog pointer stays good while other dialogs open and
  // close, and is lost when close() erases that very dialog.
  std::map<win::hwnd, Dialog> dialogs;
  std::map<win::hwnd, win::hwnd> control_dialog;  // control window -> its dialog
  // Holds modal dialogs alone; open() pushes a modeless one nowhere, so current() does not report
  // it.
  std::vector<win::hwnd> stack;  // dialogs being shown, innermost last
  // One script for each modal dialog, taken from the front when the dialog is shown.
  std::deque<std::vector<Step>> scripts;
  std::vector<Shown> shown;
  bool env_read = false;
  Presenter presenter = nullptr;
};

// Built on first use, so a call made while another source file's static objects are being set up
// already finds it.
State& st() {
  static State s;
  return s;
}

// A null becomes an empty string. The cast to unsigned char is needed because toupper is undefined
// for negative values, which bytes above 127 would be where char is signed.
std::string upper(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}
std::string upper(const std::string& s) { return upper(s.c_str()); }

// QUARN_DIALOGS: the button pressed in each dialog shown, in turn.
void read_env(State& s) {
  // Runs once, when the first modal dialog is shown, so scripts pushed before that moment are
  // ahead of those from the variable.
  if (s.env_read) return;
  s.env_read = true;
  const char* e = std::getenv("QUARN_DIALOGS");
  if (e == nullptr) return;
  // "1,2": the buttons of two dialogs; "10033=SALES+1": one dialog, the
  // item SALES chosen in list 10033, then button 1.
  std::vector<Step> steps;
  // Traced on "10033=SALES+1,2": 10033 is followed by '=', giving a Select step with SALES; '+'
  // keeps the script going, so Click 1 joins it; the comma closes that script, and 2 becomes a
  // second script with one Click.
  while (*e) {
    char* end = nullptr;
    long v = std::strtol(e, &end, 10);
    // Something other than a number ends the reading; the scripts completed so far are kept.
    if (end == e) break;
    e = end;
    if (*e == '=') {
      // The text runs to the next '+' or ',', so an item whose text contains either cannot be
      // named this way.
      const char* t = ++e;
      while (*e && *e != '+' && *e != ',') ++e;
      steps.push_back(Step{Step::Select, static_cast<uint16_t>(v), 0, std::string(t, e)});
    } else {
      steps.push_back(Step{Step::Click, static_cast<uint16_t>(v), 0, {}});
    }
    if (*e == '+') {
      ++e;
      continue;
    }
    s.scripts.push_back(steps);
    steps.clear();
    while (*e == ',' || *e == ' ') ++e;
  }
  // Steps are left over when the text stops after a '+': "1+" leaves Click 1 here, as the loop
  // ends before that script is stored.
  if (!steps.empty()) s.scripts.push_back(steps);
}

// Null once the dialog is closed. Callers repeat this lookup after sending a message, because a
// handler may have destroyed the dialog.
Dialog* dialog(win::hwnd d) {
  auto it = st().dialogs.find(d);
  return it == st().dialogs.end() ? nullptr : &it->second;
}

// With duplicate ids the first control in template order wins. The pointer goes into the dialog's
// vector, which does not grow after open(), so it holds until close().
Ctl* control(win::hwnd d, uint16_t id) {
  Dialog* g = dialog(d);
  if (g == nullptr) return nullptr;
  for (Ctl& c : g->controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Finds the control from its window. During creation the window is not yet registered, and during
// closing no longer, so null is a normal answer here.
Ctl* control_of(win::hwnd wnd, win::hwnd* dlg_out = nullptr) {
  auto it = st().control_dialog.find(wnd);
  if (it == st().control_dialog.end()) return nullptr;
  Dialog* g = dialog(it->second);
  if (g == nullptr) return nullptr;
  if (dlg_out) *dlg_out = it->second;
  for (Ctl& c : g->controls)
    if (c.wnd == wnd) return &c;
  return nullptr;
}

bool is_combo(const Ctl* c) { return c && (c->kind == Kind::DropList || c->kind == Kind::Combo); }
bool is_list(const Ctl* c) { return c && c->kind == Kind::ListBox; }
bool has_items(const Ctl* c) { return is_combo(c) || is_list(c); }
bool multiple(const Ctl* c) { return is_list(c) && (c->style & LBS_MULTIPLESEL); }
bool has_edit(const Ctl* c) { return c && (c->kind == Kind::Edit || c->kind == Kind::Combo); }
bool is_password(const Ctl* c) { return c && c->kind == Kind::Edit && (c->style & ES_PASSWORD); }
bool is_push(const Ctl* c) { return c && (c->kind == Kind::Button || c->kind == Kind::DefaultButton); }
bool is_checkable(const Ctl* c) { return c && (c->kind == Kind::Check || c->kind == Kind::Radio); }
bool takes_focus(const Ctl& c) {
  return c.visible && win::is_enabled(c.wnd) && c.kind != Kind::Label && c.kind != Kind::Static &&
         c.kind != Kind::GroupBox;
}

// Used for a control whose template gives a zero style, so that it is visible and, unless it is
// static, reachable by Tab.
uint32_t default_style(Kind k) {
  switch (k) {
    case Kind::Label:
    case Kind::Static:
    case Kind::GroupBox: return win::WS_VISIBLE;
    case Kind::ListBox: return win::WS_VISIBLE | win::WS_TABSTOP | LBS_NOTIFY;
    default: return win::WS_VISIBLE | win::WS_TABSTOP;
  }
}

// Packs the notice in the 16-bit form: the id in wparam, the code in the high word of lparam and
// the window in the low word, so code 1 from window 0x12 gives 0x00010012. The handler may close
// the dialog, so the control must not be used after this without a new lookup.
void command(win::hwnd d, const Ctl& c, uint16_t code) {
  win::send(d, win::WM_COMMAND, c.id, static_cast<uint32_t>(code) << 16 | c.wnd);
}

// --- one body per control message ---

enum class Op {
  None,
  Add,
  Insert,
  Delete,
  Reset,
  Count,
  GetText,
  GetTextLen,
  SetCur,
  GetCur,
  SetSel,
  GetSel,
  SelCount,
  SelItems,
  Find,
  FindExact,
  SelectString,
  Limit,
  SetEditSel,
  GetEditSel,
  GetCheck,
  SetCheck,
};

// The operation a message asks of a control of this kind (the numbers of
// list boxes, combo boxes, edits and buttons overlap).
Op op_of(const Ctl& c, uint16_t message) {
  if (is_list(&c)) {
    switch (message) {
      case LB_ADDSTRING: return Op::Add;
      case LB_INSERTSTRING: return Op::Insert;
      case LB_DELETESTRING: return Op::Delete;
      case LB_RESETCONTENT: return Op::Reset;
      case LB_SETSEL: return Op::SetSel;
      case LB_SETCURSEL: return Op::SetCur;
      case LB_GETSEL: return Op::GetSel;
      case LB_GETCURSEL: return Op::GetCur;
      case LB_GETTEXT: return Op::GetText;
      case LB_GETTEXTLEN: return Op::GetTextLen;
      case LB_GETCOUNT: return Op::Count;
      case LB_SELECTSTRING: return Op::SelectString;
      case LB_FINDSTRING: return Op::Find;
      case LB_GETSELCOUNT: return Op::SelCount;
      case LB_GETSELITEMS: return Op::SelItems;
      case LB_FINDSTRINGEXACT: return Op::FindExact;
      default: return Op::None;
    }
  }
  if (is_combo(&c)) {
    switch (message) {
      case CB_LIMITTEXT: return Op::Limit;
      case CB_ADDSTRING: return Op::Add;
      case CB_DELETESTRING: return Op::Delete;
      case CB_GETCOUNT: return Op::Count;
      case CB_GETCURSEL: return Op::GetCur;
      case CB_GETLBTEXT: return Op::GetText;
      case CB_GETLBTEXTLEN: return Op::GetTextLen;
      case CB_INSERTSTRING: return Op::Insert;
      case CB_RESETCONTENT: return Op::Reset;
      case CB_FINDSTRING: return Op::Find;
      case CB_SELECTSTRING: return Op::SelectString;
      case CB_SETCURSEL: return Op::SetCur;
      case CB_FINDSTRINGEXACT: return Op::FindExact;
      default: return Op::None;
    }
  }
  if (c.kind == Kind::Edit) {
    switch (message) {
      case EM_GETSEL: return Op::GetEditSel;
      case EM_SETSEL: return Op::SetEditSel;
      case EM_LIMITTEXT: return Op::Limit;
      default: return Op::None;
    }
  }
  if (is_checkable(&c)) {
    switch (message) {
      case BM_GETCHECK: return Op::GetCheck;
      case BM_SETCHECK: return Op::SetCheck;
      default: return Op::None;
    }
  }
  return Op::None;
}

// What travels with a control message: from a dlg:: function native
// texts, from SendDlgItemMessage far pointers in lparam.
struct Args {
  // For SetSel wparam is on or off and the item is in the low word of lparam; the other item
  // operations take the index from wparam.
  uint16_t wparam = 0;
  uint32_t lparam = 0;
  const std::string* in = nullptr;
  std::string* out = nullptr;
  std::vector<int>* many = nullptr;
  // Decides how texts and arrays travel: true uses the three pointers above, which are borrowed
  // for the call, false treats lparam as a far pointer.
  bool native = false;
};

// Fails only when a far pointer cannot be read as text; a native call without a text counts as an
// empty one.
bool text_in(const Args& a, std::string* s) {
  if (a.native) {
    *s = a.in ? *a.in : std::string();
    return true;
  }
  std::string_view v;
  if (!mem::text_at(a.lparam, &v)) return false;
  *s = std::string(v);
  return true;
}

// Searches from the item after start and wraps round, so start itself is tried last: with 3 items
// and start 1 the order is 2, 0, 1. A start outside the list counts as -1, which begins at item 0.
// Case is ignored; without exact a prefix is enough, so an empty text matches the first item
// tried.
int find_item(const Ctl& c, int start, const std::string& text, bool exact) {
  const int n = static_cast<int>(c.items.size());
  if (n == 0) return LB_ERR;
  if (start < -1 || start >= n) start = -1;
  const std::string want = upper(text);
  for (int k = 1; k <= n; ++k) {
    const int i = (start + k) % n;
    const std::string have = upper(c.items[static_cast<size_t>(i)]);
    if (exact ? have == want : have.compare(0, want.size(), want) == 0) return i;
  }
  return LB_ERR;
}

void fit_selection(Ctl& c) {
  if (multiple(&c)) c.selected.resize(c.items.size(), false);
}

// Carries out one operation on the record and sends no notice to the dialog; callers acting for
// the user send that themselves. Failures come back as LB_ERR for combo boxes too.
int32_t body(Ctl& c, Op op, const Args& a) {
  const int n = static_cast<int>(c.items.size());
  // Read as signed 16 bits, so 0xFFFF in wparam means -1, the value for "no item" or "at the end".
  const int index = static_cast<int16_t>(a.wparam);
  switch (op) {
    case Op::None: return 0;
    case Op::Add:
    case Op::Insert: {
      std::string t;
      if (!text_in(a, &t)) return LB_ERR;
      int at = op == Op::Add ? n : index;
      // A negative position appends, while one beyond the end is an error. Position n itself is
      // allowed and appends as well.
      if (at < 0) at = n;
      if (at > n) return LB_ERR;
      c.items.insert(c.items.begin() + at, t);
      if (multiple(&c)) c.selected.insert(c.selected.begin() + at, false);
      // The selection follows its item: with item 2 selected, an insertion at 1 makes it 3. Adding
      // at the end moves nothing.
      if (c.selection >= at && op == Op::Insert) ++c.selection;
      return at;
    }
    case Op::Delete:
      if (index < 0 || index >= n) return LB_ERR;
      c.items.erase(c.items.begin() + index);
      if (multiple(&c)) c.selected.erase(c.selected.begin() + index);
      // Deleting the selected item leaves nothing selected; deleting an earlier one moves the
      // number down, so the same item stays selected.
      if (c.selection == index) c.selection = LB_ERR;
      else if (c.selection > index) --c.selection;
      return n - 1;
    case Op::Reset:
      c.items.clear();
      c.selected.clear();
      c.selection = LB_ERR;
      return 1;
    case Op::Count: return n;
    case Op::GetText: {
      if (index < 0 || index >= n) return LB_ERR;
      const std::string& t = c.items[static_cast<size_t>(index)];
      if (a.native) {
        if (a.out) *a.out = t;
      } else {
        // The caller's buffer holds the text and its NUL (LB_GETTEXTLEN
        // says how long); nothing is written where no segment reaches.
        uint8_t* p = mem::ptr(a.lparam, static_cast<uint32_t>(t.size() + 1));
        if (p == nullptr) return LB_ERR;
        std::copy(t.begin(), t.end(), p);
        p[t.size()] = 0;
      }
      return static_cast<int32_t>(t.size());
    }
    case Op::GetTextLen:
      if (index < 0 || index >= n) return LB_ERR;
      return static_cast<int32_t>(c.items[static_cast<size_t>(index)].size());
    case Op::SetCur:
      // Multiple-selection lists are changed through SetSel, where selection is merely the focus
      // item.
      if (multiple(&c)) return LB_ERR;
      // An index outside the list clears the selection in either case, but only -1 counts as a
      // request to do so and returns 0; others return LB_ERR.
      if (index < 0 || index >= n) {
        c.selection = LB_ERR;
        return index == -1 ? 0 : LB_ERR;
      }
      c.selection = index;
      // A combo box shows its chosen item in its field, so the text changes along with the
      // selection.
      if (is_combo(&c)) c.text = c.items[static_cast<size_t>(index)];
      return index;
    case Op::GetCur: return c.selection;
    case Op::SetSel: {
      if (!multiple(&c)) return LB_ERR;
      fit_selection(c);
      const int which = static_cast<int16_t>(a.lparam & 0xFFFF);
      // Item -1 stands for the whole list: all items are switched on or off, and the focus item
      // stays where it was.
      if (which == -1) {
        std::fill(c.selected.begin(), c.selected.end(), a.wparam != 0);
        return 0;
      }
      if (which < 0 || which >= n) return LB_ERR;
      c.selected[static_cast<size_t>(which)] = a.wparam != 0;
      // The item last switched becomes the focus item, even when it was switched off.
      c.selection = which;
      return 0;
    }
    case Op::GetSel:
      if (index < 0 || index >= n) return LB_ERR;
      if (multiple(&c)) return c.selected[static_cast<size_t>(index)] ? 1 : 0;
      return c.selection == index ? 1 : 0;
    case Op::SelCount:
      if (!multiple(&c)) return LB_ERR;
      return static_cast<int32_t>(std::count(c.selected.begin(), c.selected.end(), true));
    case Op::SelItems: {
      if (!multiple(&c)) return LB_ERR;
      std::vector<int> got;
      for (int i = 0; i < n; ++i)
        if (c.selected[static_cast<size_t>(i)]) got.push_back(i);
      // The native form hands over the whole list and ignores wparam, which is why list_sel_items
      // can pass 0 for it.
      if (a.native) {
        if (a.many) *a.many = got;
        return static_cast<int32_t>(got.size());
      }
      // At most wparam words go to the caller's array.
      const size_t room = std::min<size_t>(a.wparam, got.size());
      if (room == 0) return 0;
      uint8_t* p = mem::ptr(a.lparam, static_cast<uint32_t>(room * 2));
      if (p == nullptr) return LB_ERR;
      for (size_t i = 0; i < room; ++i) qn::st<uint16_t>(p, static_cast<uint32_t>(i * 2), static_cast<uint16_t>(got[i]));
      return static_cast<int32_t>(room);
    }
    case Op::Find:
    case Op::FindExact:
    case Op::SelectString: {
      std::string t;
      if (!text_in(a, &t)) return LB_ERR;
      // The found item becomes the selection for SelectString alone; the two find operations leave
      // the control unchanged.
      const int i = find_item(c, index, t, op == Op::FindExact);
      if (op == Op::SelectString && i != LB_ERR) {
        if (multiple(&c)) return LB_ERR;
        c.selection = i;
        if (is_combo(&c)) c.text = c.items[static_cast<size_t>(i)];
      }
      return i;
    }
    case Op::Limit:
      // The sign test uses the 16-bit signed value, so 0 and anything from 32768 up mean no limit:
      // 40000 reads as -25536 and gives 0.
      c.limit = index <= 0 ? 0 : a.wparam;
      return 1;
    case Op::SetEditSel: {
      // wparam unused; lparam: start in the low word, end in the high
      // word (-1: to the end).
      const int len = static_cast<int>(c.text.size());
      // For "HELLO" and lparam 0xFFFF0000 the start is 0 and the end -1, which becomes 5, so the
      // whole text is selected. A start of -1 becomes the length. Reversed ends are swapped below,
      // keeping sel_start at or below sel_end.
      int s = static_cast<int16_t>(a.lparam & 0xFFFF), e = static_cast<int16_t>(a.lparam >> 16);
      if (s < 0) s = len;
      if (e < 0 || e > len) e = len;
      if (s > len) s = len;
      c.sel_start = std::min(s, e);
      c.sel_end = std::max(s, e);
      return 1;
    }
    case Op::GetEditSel: return static_cast<int32_t>(static_cast<uint32_t>(c.sel_end) << 16 | static_cast<uint32_t>(c.sel_start));
    case Op::GetCheck: return c.checked;
    case Op::SetCheck: c.checked = a.wparam; return 0;
  }
  return 0;
}

// Calls body() directly and not through the window, so a procedure that subclasses the control
// does not see it; send_item is the way that does. It also skips op_of, so the caller has to check
// the control's kind first.
int32_t native(win::hwnd d, uint16_t id, Op op, uint16_t wparam, uint32_t lparam, const std::string* in = nullptr,
               std::string* out = nullptr, std::vector<int>* many = nullptr) {
  Ctl* c = control(d, id);
  if (c == nullptr) return LB_ERR;
  Args a;
  a.wparam = wparam;
  a.lparam = lparam;
  a.in = in;
  a.out = out;
  a.many = many;
  a.native = true;
  return body(*c, op, a);
}

// --- the controls' own handling of input ---

void group_of(const Dialog& g, size_t i, size_t* first, size_t* last) {
  // A group begins at the nearest control with WS_GROUP at or before i and ends before the next
  // one that has it. With the style on controls 0 and 3 of 5, control 1 gives 0 to 3 and control 4
  // gives 3 to 5; last is one past the end.
  size_t f = i;
  while (f > 0 && !(g.controls[f].style & win::WS_GROUP)) --f;
  size_t l = i + 1;
  while (l < g.controls.size() && !(g.controls[l].style & win::WS_GROUP)) ++l;
  *first = f;
  *last = l;
}

// Works by address, so c must be the element inside g.controls and never a copy.
size_t index_of(const Dialog& g, const Ctl& c) { return static_cast<size_t>(&c - g.controls.data()); }

// What a click on a check box or radio button does, then BN_CLICKED.
void click(win::hwnd d, uint16_t id) {
  Dialog* g = dialog(d);
  Ctl* c = control(d, id);
  if (g == nullptr || c == nullptr) return;
  if (c->kind == Kind::Check) c->checked = c->checked ? 0 : 1;
  if (c->kind == Kind::Radio) {
    size_t first = 0, last = 0;
    group_of(*g, index_of(*g, *c), &first, &last);
    // Clears the radio buttons of the group and then sets the clicked one, so one is left checked;
    // check boxes in the same group keep their state.
    for (size_t i = first; i < last; ++i)
      if (g->controls[i].kind == Kind::Radio) g->controls[i].checked = 0;
    c->checked = 1;
  }
  // Sent last, when the new state is already readable; the handler may close the dialog.
  command(d, *c, BN_CLICKED);
}

void edit_changed(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  if (c) command(d, *c, c->kind == Kind::Combo ? CBN_EDITCHANGE : EN_CHANGE);
}

// These answers steer is_dialog_message: a control that wants the arrows receives them itself,
// while for buttons the arrows move the focus within the group.
int32_t dlgcode(const Ctl& c) {
  switch (c.kind) {
    case Kind::Edit: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case Kind::Combo: return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    case Kind::DropList:
    case Kind::ListBox: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case Kind::Button: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case Kind::DefaultButton: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case Kind::Radio: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case Kind::Check: return DLGC_BUTTON;
    default: return DLGC_STATIC;
  }
}

// A character typed into an edit field: it replaces the selection, within
// the limit; a read-only edit or a full one beeps.
void type_char(win::hwnd d, Ctl& c, uint8_t ch) {
  const uint16_t id = c.id;
  if (c.kind == Kind::Edit && (c.style & ES_READONLY)) {
    ui::beep();
    return;
  }
  const size_t len = c.text.size();
  // The offsets may lie beyond a text that has since become shorter; without the clamp erase and
  // replace would throw.
  size_t s = std::min<size_t>(static_cast<size_t>(std::max(c.sel_start, 0)), len);
  size_t e = std::min<size_t>(static_cast<size_t>(std::max(c.sel_end, 0)), len);
  if (ch == '\b') {
    // With nothing selected, Backspace takes the character before the caret; with a selection it
    // removes just that.
    if (s == e && s > 0) --s;
    c.text.erase(s, e - s);
  } else if (ch >= 32) {
    // Counts the length after the replacement. With limit 5 and 5 characters, a selection of 2
    // gives 5 - 2 + 1 = 4 and is accepted; without a selection it gives 6 and beeps.
    if (c.limit > 0 && len - (e - s) + 1 > static_cast<size_t>(c.limit)) {
      ui::beep();
      if (c.kind == Kind::Edit) command(d, c, EN_MAXTEXT);
      return;
    }
    c.text.replace(s, e - s, 1, static_cast<char>(ch));
    ++s;
  } else {
    return;
  }
  c.sel_start = c.sel_end = static_cast<int>(s);
  // A Type step sets the flag and sends one notice at its end, so handlers do not see each
  // character as a separate change.
  if (!c.typing) edit_changed(d, id);
}

void list_key(win::hwnd d, Ctl& c, uint16_t vk) {
  const int n = static_cast<int>(c.items.size());
  if (n == 0 || multiple(&c)) return;
  // With nothing selected, Up and Down both choose the first item. The ends do not wrap: Down on
  // the last item changes nothing and so sends no notice.
  int to = c.selection;
  if (vk == win::VK_DOWN) to = to < 0 ? 0 : std::min(to + 1, n - 1);
  else if (vk == win::VK_UP) to = to < 0 ? 0 : std::max(to - 1, 0);
  else if (vk == win::VK_HOME) to = 0;
  else if (vk == win::VK_END) to = n - 1;
  else return;
  if (to == c.selection) return;
  c.selection = to;
  if (is_combo(&c)) {
    // Set before the notice, so a handler that reads the field gets the new text.
    c.text = c.items[static_cast<size_t>(to)];
    command(d, c, CBN_SELCHANGE);
  } else if (c.style & LBS_NOTIFY) {
    command(d, c, LBN_SELCHANGE);
  }
}

int32_t control_wndproc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  win::hwnd d = 0;
  Ctl* c = control_of(wnd, &d);
  // Reached while the control's window is being created or destroyed, when no record belongs to
  // it.
  if (c == nullptr) return win::def_window_proc(wnd, message, wparam, lparam);
  switch (message) {
    case win::WM_GETDLGCODE: return dlgcode(*c);
    case win::WM_CHAR:
      if (has_edit(c)) {
        type_char(d, *c, static_cast<uint8_t>(wparam));
      } else if (wparam == ' ' && (is_push(c) || is_checkable(c))) {
        if (is_checkable(c)) click(d, c->id);
        else command(d, *c, BN_CLICKED);
      }
      return 0;
    case win::WM_KEYDOWN:
      if (has_items(c)) list_key(d, *c, wparam);
      return 0;
    default: break;
  }
  // Sent messages and the typed functions meet in body(); the same number can ask for different
  // things of different kinds, so the control's kind is settled first.
  const Op op = op_of(*c, message);
  if (op == Op::None) return win::def_window_proc(wnd, message, wparam, lparam);
  Args a;
  a.wparam = wparam;
  a.lparam = lparam;
  return body(*c, op, a);
}

int32_t dialog_wndproc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  Dialog* g = dialog(wnd);
  if (g && g->proc) return g->proc(wnd, message, wparam, lparam);
  return 0;
}

void say(const Template& t, const char* what, bool scripted) {
  if (ui::quiet()) return;
  std::fflush(stdout);  // what was written before comes first
  std::fprintf(stderr, "[%s] dialog %s: %s%s\n", t.caption ? t.caption : "", t.name ? t.name : "", what,
               scripted ? "" : " (default)");
}

// --- focus and the dialog's keys ---

Ctl* focused(win::hwnd d) { return control_of(win::focus()); }

void move_focus(win::hwnd d, bool back) {
  Dialog* g = dialog(d);
  if (g == nullptr || g->controls.empty()) return;
  const Ctl* now = focused(d);
  const size_t n = g->controls.size();
  // Without a focused control the start is chosen so that the first step lands on an end: of 4
  // controls, forward from 3 gives 0, and back from 0 gives 3.
  size_t at = now ? index_of(*g, *now) : (back ? 0 : n - 1);
  // Counts up to n, so the starting control is tried last and keeps the focus when no other tab
  // stop can take it.
  for (size_t k = 1; k <= n; ++k) {
    const size_t i = back ? (at + n - k) % n : (at + k) % n;
    const Ctl& c = g->controls[i];
    if (takes_focus(c) && (c.style & win::WS_TABSTOP)) {
      win::set_focus(c.wnd);
      return;
    }
  }
}

void move_in_group(win::hwnd d, bool back) {
  Dialog* g = dialog(d);
  Ctl* now = focused(d);
  if (g == nullptr || now == nullptr) return;
  size_t first = 0, last = 0;
  group_of(*g, index_of(*g, *now), &first, &last);
  const size_t n = last - first, at = index_of(*g, *now) - first;
  // Stops before n, so the control itself is not tried again. The place wraps within the group:
  // forward from the last of 3 gives the first.
  for (size_t k = 1; k < n; ++k) {
    const size_t i = first + (back ? (at + n - k) % n : (at + k) % n);
    Ctl& c = g->controls[i];
    if (!takes_focus(c)) continue;
    win::set_focus(c.wnd);
    // An arrow that reaches a radio button also chooses it, with the same notice as a click.
    if (c.kind == Kind::Radio) click(d, c.id);
    return;
  }
}

void press_default(win::hwnd d) {
  Dialog* g = dialog(d);
  if (g == nullptr) return;
  // A focused push button takes Enter ahead of the default one. With neither available, IDOK is
  // sent with no window, so the procedure still hears of the key.
  if (Ctl* f = focused(d); f && is_push(f)) {
    command(d, *f, BN_CLICKED);
    return;
  }
  for (const Ctl& c : g->controls)
    if (c.kind == Kind::DefaultButton && c.visible && win::is_enabled(c.wnd)) {
      command(d, c, BN_CLICKED);
      return;
    }
  win::send(d, win::WM_COMMAND, ui::IDOK, 0);
}

void cancel(win::hwnd d) {
  const Ctl* c = control(d, ui::IDCANCEL);
  // A disabled Cancel button blocks Esc. A dialog without such a button still gets IDCANCEL, with
  // window 0.
  if (c && !win::is_enabled(c->wnd)) return;
  win::send(d, win::WM_COMMAND, ui::IDCANCEL, c ? c->wnd : 0);
}

// The messages waiting, through the dialog's loop: the WH_MSGFILTER hooks,
// the pre-translate filters, then the dialog.  false when WM_QUIT came
// (it is posted again for the loop outside).
bool run_messages(win::hwnd d) {
  win::Msg m;
  // The bound ends the loop even when handlers keep posting new messages. The dialog is looked up
  // on each turn because the previous message may have ended or destroyed it.
  for (int n = 0; n < 100000; ++n) {
    Dialog* g = dialog(d);
    if (g == nullptr || g->ended) return true;
    if (!win::peek(&m, true)) return true;
    if (m.message == win::WM_QUIT) {
      // The quit message was removed from the queue by peek; posting it again lets the outer loop
      // end too.
      win::post_quit(m.wparam);
      return false;
    }
    if (win::call_msg_filter(m, win::MSGF_DIALOGBOX)) continue;
    if (win::pre_translate(m)) continue;
    if (!is_dialog_message(d, &m)) {
      win::translate_message(m);
      win::dispatch(m);
    }
  }
  return true;
}

bool usable(const Ctl* c) { return c && c->visible && win::is_enabled(c->wnd); }

// Plays one step; false when it names no control it can act on.
bool play_step(win::hwnd d, const Step& s) {
  Ctl* c = control(d, s.id);
  if (s.op == Step::Key) {
    // Id 0 sends the key to whatever has the focus; any other id moves the focus to that control
    // first.
    if (s.id != 0) {
      if (!usable(c) || !takes_focus(*c)) return false;
      win::set_focus(c->wnd);
    }
    const uint8_t vk = static_cast<uint8_t>(s.index);
    win::key_event(vk, 0, false, true);
    // The character goes between key down and key up. Only the first one of the text is used.
    if (!s.text.empty()) win::char_event(static_cast<uint8_t>(s.text[0]), 0, false);
    win::key_event(vk, 0, false, false);
    run_messages(d);
    return true;
  }
  if (!usable(c)) return false;
  const uint16_t id = s.id;
  switch (s.op) {
    case Step::Click:
      if (is_checkable(c)) {
        click(d, id);
        return true;
      }
      if (!is_push(c)) return false;
      command(d, *c, BN_CLICKED);
      return true;
    case Step::Check:
      if (!is_checkable(c)) return false;
      click(d, id);
      return true;
    case Step::Select: {
      if (!has_items(c) || multiple(c)) return false;
      int index = s.index;
      // A text overrides the index and must equal a whole item, ignoring case; when none matches,
      // the index stays -1 and the step fails.
      if (!s.text.empty()) {
        index = -1;
        for (size_t i = 0; i < c->items.size() && index < 0; ++i)
          if (upper(c->items[i]) == upper(s.text)) index = static_cast<int>(i);
      }
      if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
      // Setting the selection sends nothing, so the notice a user's choice would cause follows by
      // hand.
      native(d, id, Op::SetCur, static_cast<uint16_t>(index), 0);
      if (is_combo(c)) command(d, *c, CBN_SELCHANGE);
      else if (c->style & LBS_NOTIFY) command(d, *c, LBN_SELCHANGE);
      return true;
    }
    case Step::SelectMany:
      if (!multiple(c)) return false;
      // The indexes are checked before anything changes, so one bad index leaves the old selection
      // as it was.
      for (int i : s.indexes)
        if (i < 0 || i >= static_cast<int>(c->items.size())) return false;
      // 0xFFFF is item -1: the whole list is switched off before the wanted items are switched on.
      native(d, id, Op::SetSel, 0, 0xFFFF);
      for (int i : s.indexes) native(d, id, Op::SetSel, 1, static_cast<uint16_t>(i));
      if (c->style & LBS_NOTIFY) command(d, *c, LBN_SELCHANGE);
      return true;
    case Step::DoubleClick:
      if (!is_list(c) || s.index < 0 || s.index >= static_cast<int>(c->items.size())) return false;
      win::set_focus(c->wnd);
      if (multiple(c)) native(d, id, Op::SetSel, 1, static_cast<uint16_t>(s.index));
      else native(d, id, Op::SetCur, static_cast<uint16_t>(s.index), 0);
      if (c->style & LBS_NOTIFY) {
        command(d, *c, LBN_SELCHANGE);
        // The handler of the first notice may have closed the dialog, so the control is looked up
        // again for the second.
        if (Ctl* again = control(d, id)) command(d, *again, LBN_DBLCLK);
      }
      return true;
    case Step::Type: {
      if (!has_edit(c)) return false;
      // The text replaces what is there (an empty one clears it); the
      // characters come as keys to whatever procedure the field has now.
      win::set_focus(c->wnd);
      const std::string before = c->text;
      if (!(c->kind == Kind::Edit && (c->style & ES_READONLY))) c->text.clear();  // a read-only one only beeps
      c->sel_start = c->sel_end = 0;
      c->typing = true;
      for (char ch : s.text) {
        win::char_event(static_cast<uint8_t>(ch), 0, false);
        if (!run_messages(d)) break;
      }
      // The messages handled above may have closed the dialog. That counts as a step played, and
      // the old pointer must not be used.
      c = control(d, id);
      if (c == nullptr) return true;
      c->typing = false;
      // One notice for the whole text, and none when the field ends as it began.
      if (c->text != before) edit_changed(d, id);
      return true;
    }
    case Step::Key: break;
  }
  return false;
}

// Plays the steps in order. A step that cannot be played is logged and clears *all, and the next
// one is tried; once the dialog has ended the rest are dropped without counting as failures.
void play_steps(win::hwnd d, const Template& t, const std::vector<Step>& steps, bool from_face, bool* all) {
  for (const Step& step : steps) {
    Dialog* g = dialog(d);
    if (g == nullptr || g->ended) break;
    if (from_face && step.op == Step::Click)
      if (const Ctl* c = control(d, step.id)) say(t, (c->text + " pressed").c_str(), true);
    if (!play_step(d, step)) {
      char what[80];
      std::snprintf(what, sizeof what, "no control %u for this step", step.id);
      log::writef("DIALOG %s: %s", t.name ? t.name : "", what);
      say(t, what, true);
      if (all) *all = false;
    }
    // Handles what the step caused to be posted, so the next step meets the dialog in its settled
    // state.
    run_messages(d);
  }
}

win::Rect du_rect(const Control& c, size_t i, const Template& t) {
  // A size in either direction means the template gave the place. Otherwise control 2 of a
  // template 160 wide gets width 146 and top 7 + 2 * 14 = 35, that is the rectangle 7, 35, 153,
  // 47.
  if (c.cx != 0 || c.cy != 0) return win::Rect{c.x, c.y, c.x + c.cx, c.y + c.cy};
  // Laid out in order: one under another.
  const int width = t.cx > 14 ? t.cx - 14 : 60;
  const int top = 7 + static_cast<int>(i) * 14;
  return win::Rect{7, top, 7 + width, top + 12};
}

// A dialog is a window inside its owner's top-level window, so the
// window layer's activation never reaches it; the dialog layer tells it
// itself, as a dialog hears it: WM_NCACTIVATE, then WM_ACTIVATE (lparam
// the other window), when it opens and when it closes, and a modal
// dialog's opening and closing tell the dialog it covers.
void tell_active(win::hwnd d, bool active, win::hwnd other) {
  if (dialog(d) == nullptr) return;
  win::send(d, win::WM_NCACTIVATE, active ? 1 : 0, 0);
  // The handler of the first message may have destroyed the dialog.
  if (dialog(d) == nullptr) return;
  win::send(d, win::WM_ACTIVATE, active ? win::WA_ACTIVE : win::WA_INACTIVE, other);
}

// Returns 0 when no window can be made. The template is kept by pointer and read again when the
// dialog closes, so it must outlive the dialog.
win::hwnd open(const Template* t, win::hwnd owner, DlgProc proc, uint32_t param, bool modal) {
  State& s = st();
  // Taken before the new dialog goes on the stack; afterwards back() would be the new dialog
  // itself.
  const win::hwnd below = modal && !s.stack.empty() ? s.stack.back() : 0;
  win::hwnd d = win::create("#32770", &dialog_wndproc, owner);
  if (d == 0) return 0;
  win::set_text(d, t->caption);
  Dialog& g = s.dialogs[d];
  g.tpl = t;
  g.modal = modal;
  // Read before the focus moves to the new dialog, for close() to give it back.
  g.old_focus = win::focus();
  for (size_t i = 0; i < t->count; ++i) {
    const Control& tc = t->controls[i];
    Ctl c;
    c.id = tc.id;
    c.kind = tc.kind;
    c.text = tc.text ? tc.text : "";
    c.style = tc.style ? tc.style : default_style(tc.kind);
    c.visible = (c.style & win::WS_VISIBLE) != 0;
    c.rect = du_rect(tc, i, *t);
    c.placed = tc.cx != 0 || tc.cy != 0;
    c.wnd = win::create("qn_dlgitem", &control_wndproc, d);
    // Registered once the window exists, and the record is added further down, so messages sent in
    // between find no control and get the default handling.
    s.control_dialog[c.wnd] = d;
    if (c.style & win::WS_DISABLED) win::enable_window(c.wnd, false);
    g.controls.push_back(c);
  }
  if (modal) s.stack.push_back(d);
  // Puts the focus on the dialog window itself; a control that has it after WM_INITDIALOG was
  // therefore chosen by the procedure, and that choice is kept.
  win::set_focus(d);
  // The procedure is set only now, so that creating the windows sends it
  // nothing before WM_INITDIALOG.
  g.proc = proc;
  // The procedure may destroy a modeless dialog while handling WM_INITDIALOG, so the record is
  // looked up before its controls are used.
  if (proc(d, WM_INITDIALOG, 0, param) != 0 && dialog(d) && !control_of(win::focus())) {
    // Non-zero: the first tab stop that takes the focus gets it.
    for (const Ctl& c : dialog(d)->controls)
      if (takes_focus(c) && (c.style & win::WS_TABSTOP)) {
        win::set_focus(c.wnd);
        break;
      }
  }
  if (below) tell_active(below, false, d);
  tell_active(d, true, below);
  return d;
}

// Requires an open dialog. The procedure hears of the deactivation while the record is still
// complete; after that the texts are copied and the record is taken apart.
Shown close(win::hwnd d) {
  State& s = st();
  {
    const bool covers = dialog(d)->modal && s.stack.size() >= 2 && s.stack.back() == d;
    const win::hwnd below = covers ? s.stack[s.stack.size() - 2] : 0;
    tell_active(d, false, below);
  }
  Dialog& done = *dialog(d);
  Shown sh;
  sh.name = done.tpl->name ? done.tpl->name : "";
  sh.caption = win::text_of(d);
  sh.result = done.result;
  for (const Ctl& c : done.controls) {
    if (is_password(&c)) {
      // A password is recorded as an empty text, with its id in hidden to tell it from a field
      // that was left empty.
      sh.texts.emplace_back(c.id, std::string());
      sh.hidden.push_back(c.id);
    } else {
      sh.texts.emplace_back(c.id, c.text);
    }
  }
  // Copied out because the record they belong to is erased below.
  const win::hwnd back = done.old_focus;
  const bool modal = done.modal;
  if (modal && !s.stack.empty()) s.stack.pop_back();
  for (const Ctl& c : done.controls) {
    // Unregistered before the window goes, so messages sent during its destruction reach no
    // record.
    s.control_dialog.erase(c.wnd);
    win::destroy(c.wnd);
  }
  // Erased before the window is destroyed, so dialog_wndproc finds no procedure to call for the
  // messages of that destruction.
  s.dialogs.erase(d);
  win::destroy(d);
  // The window that had the focus may itself have been destroyed in the meantime.
  if (win::is_window(back)) win::set_focus(back);
  if (modal && !s.stack.empty()) tell_active(s.stack.back(), true, 0);
  return sh;
}

// Number 0 never matches, since it stands for a template without a number.
const Template* find_number(const char* module, uint16_t number) {
  auto it = st().templates.find(upper(module));
  if (it == st().templates.end() || number == 0) return nullptr;
  for (const Template& t : it->second)
    if (t.number == number) return &t;
  return nullptr;
}

// Returns the dialog's result, or -1 when there is no template, no procedure or no window. The
// record stays valid throughout, because destroy_dialog merely flags a modal dialog.
int run_modal(const char* module, const char* shown_name, const Template* t, win::hwnd owner, DlgProc proc,
              uint32_t param) {
  if (t == nullptr || proc == nullptr) {
    log::writef("DIALOG: %s template %s of %s%s", t ? "no procedure for" : "no", shown_name, module ? module : "",
                t ? "" : " (missing)");
    return -1;
  }
  State& s = st();
  read_env(s);
  win::hwnd d = open(t, owner, proc, param, true);
  if (d == 0) return -1;

  bool scripted = false;
  if (!dialog(d)->ended && !s.scripts.empty()) {
    // Copied and removed from the queue before it is played, so a dialog opened by one of its
    // steps takes the next script and not this one again.
    std::vector<Step> steps = s.scripts.front();
    s.scripts.pop_front();
    scripted = true;
    play_steps(d, *t, steps, false, nullptr);
  }
  run_messages(d);
  // The user, where a face shows the dialog; asked again while the
  // dialog stays open (a button that only changes something in it).
  bool asked = false;
  // The limit on rounds ends the exchange when the presenter keeps answering with steps that never
  // end the dialog. A refusal or an empty list of steps passes on to the default button.
  for (int round = 0; s.presenter && !dialog(d)->ended && round < 1000; ++round) {
    View v = view_of(d);
    std::vector<Step> steps;
    if (!s.presenter(v, &steps) || steps.empty()) break;
    asked = true;
    play_steps(d, *t, steps, true, nullptr);
  }
  if (asked) scripted = true;
  if (!dialog(d)->ended) {
    // Nobody answers: the default button is pressed.
    for (const Ctl& c : dialog(d)->controls) {
      if (c.kind != Kind::DefaultButton || !usable(&c)) continue;
      char what[128];
      std::snprintf(what, sizeof what, "%s pressed", c.text.c_str());
      say(*t, what, false);
      command(d, c, BN_CLICKED);
      // Leaves the loop at once: one button is pressed, and the handler may have changed the
      // dialog.
      break;
    }
  }
  Dialog& done = *dialog(d);
  if (!done.ended) {
    say(*t, "closed, nothing ended it", false);
    // Nothing ended it, not even the default button, so the caller gets IDCANCEL and does not
    // wait.
    done.ended = true;
    done.result = ui::IDCANCEL;
  }
  Shown sh = close(d);
  sh.scripted = scripted;
  const int result = sh.result;
  // Recorded on closing, so a dialog opened from within another one stands before it in the list.
  s.shown.push_back(std::move(sh));
  return result;
}

}  // namespace

// Adds to what the module already has; the first match wins in a search, so an earlier template
// hides a later one of the same name. Adding may move the module's templates in memory, so finish
// it before opening a dialog from them.
void add_templates(const char* module, const Template* t, size_t count) {
  auto& v = st().templates[upper(module)];
  for (size_t i = 0; i < count; ++i) v.push_back(t[i]);
}

const Template* find_template(const char* module, const char* name) {
  // "#12" asks for number 12. The rest must be a whole number from 1 to 65535; "#0", "#70000" and
  // "#12x" find nothing and are not tried as names.
  if (name && name[0] == '#') {
    char* end = nullptr;
    const long n = std::strtol(name + 1, &end, 10);
    if (end != name + 1 && *end == 0 && n > 0 && n <= 0xFFFF) return find_number(module, static_cast<uint16_t>(n));
    return nullptr;
  }
  auto it = st().templates.find(upper(module));
  if (it == st().templates.end()) return nullptr;
  std::string n = upper(name);
  for (const Template& t : it->second)
    if (t.name && upper(t.name) == n) return &t;
  return nullptr;
}

const Template* find_template(const char* module, uint16_t number) { return find_number(module, number); }

int dialog_box(const char* module, const char* name, win::hwnd owner, DlgProc proc, uint32_t param) {
  return run_modal(module, name ? name : "(none)", find_template(module, name), owner, proc, param);
}

int dialog_box(const char* module, uint16_t number, win::hwnd owner, DlgProc proc, uint32_t param) {
  const std::string shown_name = "#" + std::to_string(number);
  return run_modal(module, shown_name.c_str(), find_template(module, number), owner, proc, param);
}

namespace {

// The dialog keys (Tab, Enter, Esc, the arrows) typed into a modeless
// dialog work the dialog, whichever program's loop takes them: a pump
// that does not ask the dialog itself still gets a working dialog.  Every
// other key goes on to the pump (its menus and accelerators, F4 while the
// find dialog has the focus).
bool modeless_keys(win::Msg& m) {
  const bool dialog_key =
      (m.message == win::WM_KEYDOWN &&
       (m.wparam == win::VK_TAB || m.wparam == win::VK_RETURN || m.wparam == win::VK_ESCAPE ||
        m.wparam == win::VK_UP || m.wparam == win::VK_DOWN || m.wparam == win::VK_LEFT || m.wparam == win::VK_RIGHT)) ||
      (m.message == win::WM_CHAR && (m.wparam == '\t' || m.wparam == '\r' || m.wparam == 27));
  if (!dialog_key) return false;
  State& s = st();
  // The key may be addressed to the dialog's own window or to one of its controls; both lead to
  // the same dialog.
  win::hwnd d = 0;
  if (s.dialogs.count(m.wnd)) d = m.wnd;
  else if (auto it = s.control_dialog.find(m.wnd); it != s.control_dialog.end()) d = it->second;
  const Dialog* g = d ? dialog(d) : nullptr;
  // Modal dialogs are left out, since run_messages hands them their keys itself after the filters.
  if (g == nullptr || g->modal) return false;
  return is_dialog_message(d, &m);
}

}  // namespace

// Returns at once with the window open, or 0. No queued script is used up by it; play() drives a
// modeless dialog.
win::hwnd create_dialog(const char* module, const char* name, win::hwnd owner, DlgProc proc, uint32_t param) {
  const Template* t = find_template(module, name);
  if (t == nullptr || proc == nullptr) {
    log::writef("DIALOG: no template %s of %s, or no procedure", name ? name : "(none)", module ? module : "");
    return 0;
  }
  // Added again after any filter of the program's: it is asked first.
  win::remove_filter(&modeless_keys);
  win::add_filter(&modeless_keys);
  return open(t, owner, proc, param, false);
}

// A modal dialog stays until its loop sees the flag, with the result it had; a modeless one is
// closed and recorded right here.
bool destroy_dialog(win::hwnd d) {
  Dialog* g = dialog(d);
  if (g == nullptr) return false;
  const bool modal = g->modal;
  if (modal) {
    // A modal dialog is closed by its loop.
    g->ended = true;
    return true;
  }
  st().shown.push_back(close(d));
  return true;
}

// True means the message is fully dealt with, including its dispatch, so the caller must not
// dispatch it again. False means it belongs to another window.
bool is_dialog_message(win::hwnd d, win::Msg* m) {
  if (m == nullptr || dialog(d) == nullptr) return false;
  win::hwnd under = 0;
  if (m->wnd != d && !(control_of(m->wnd, &under) && under == d)) return false;
  const Ctl* c = control_of(m->wnd);
  // The control says which keys it handles itself (a subclass may want
  // more).
  const int32_t code = c ? win::send(m->wnd, win::WM_GETDLGCODE, m->wparam, 0) : 0;
  if (m->message == win::WM_KEYDOWN && !(code & DLGC_WANTALLKEYS)) {
    const bool shift = (win::key_state(win::VK_SHIFT) & 0x8000) != 0;
    switch (m->wparam) {
      case win::VK_TAB:
        // Leaving the switch sends the key on to the control, which has asked for it.
        if (code & DLGC_WANTTAB) break;
        move_focus(d, shift);
        return true;
      case win::VK_RETURN: press_default(d); return true;
      case win::VK_ESCAPE: cancel(d); return true;
      case win::VK_UP:
      case win::VK_DOWN:
      case win::VK_LEFT:
      case win::VK_RIGHT:
        if (code & DLGC_WANTARROWS) break;
        move_in_group(d, m->wparam == win::VK_UP || m->wparam == win::VK_LEFT);
        return true;
      default: break;
    }
  }
  if (m->message == win::WM_CHAR && !(code & DLGC_WANTALLKEYS) &&
      (m->wparam == '\t' || m->wparam == '\r' || m->wparam == 27))
    return true;  // the key did its work when it went down
  win::translate_message(*m);
  win::dispatch(*m);
  return true;
}

// True when no step failed. Steps skipped because the dialog had ended do not count as failures.
bool play(win::hwnd d, const std::vector<Step>& steps) {
  Dialog* g = dialog(d);
  if (g == nullptr) {
    log::writef("DIALOG: steps for window %u, which is no open dialog", unsigned(d));
    return false;
  }
  bool all = true;
  // Belongs to the template store and not to the dialog, so it can still be used when a step
  // closes the dialog.
  const Template& t = *g->tpl;
  play_steps(d, t, steps, false, &all);
  return all;
}

// Only marks the end: the modal loop closes the window later, and a modeless dialog stays until
// destroy_dialog.
bool end_dialog(win::hwnd d, int result) {
  Dialog* g = dialog(d);
  if (g == nullptr) return false;
  g->ended = true;
  g->result = result;
  return true;
}

win::hwnd current() { return st().stack.empty() ? 0 : st().stack.back(); }

win::hwnd item(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return c ? c->wnd : 0;
}

// Goes through the control's window, so a procedure that subclasses it sees the message.
int32_t send_item(win::hwnd d, uint16_t id, uint16_t message, uint16_t wparam, uint32_t lparam) {
  Ctl* c = control(d, id);
  if (c == nullptr) {
    log::writef("DIALOG: a message for control %u, which window %u lacks", unsigned(id), unsigned(d));
    return 0;
  }
  return win::send(c->wnd, message, wparam, lparam);
}

// Puts the caret at the start, sends no change notice and does not apply the typing limit.
bool set_item_text(win::hwnd d, uint16_t id, const char* text) {
  Ctl* c = control(d, id);
  if (c == nullptr) return false;
  c->text = text ? text : "";
  c->sel_start = c->sel_end = 0;
  return true;
}

std::string item_text(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return c ? c->text : std::string();
}

// A failure returns 0, so ok is what tells it from a field holding 0. Spaces around the number are
// accepted, other characters after it are not: "12 " gives 12 and "12a" fails.
int32_t get_item_int(win::hwnd d, uint16_t id, bool* ok, bool is_signed) {
  if (ok) *ok = false;
  Ctl* c = control(d, id);
  if (c == nullptr) return 0;
  const std::string& t = c->text;
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool neg = false;
  if (is_signed && i < t.size() && t[i] == '-') {
    neg = true;
    ++i;
  }
  if (i >= t.size()) return 0;
  int64_t v = 0;
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
    v = v * 10 + (t[i] - '0');
    // Stops as soon as the value leaves 16 bits, so a long row of digits cannot overflow v.
    if (v > 0xFFFF) return 0;
  }
  while (i < t.size() && t[i] == ' ') ++i;
  if (i != t.size()) return 0;
  if (neg) v = -v;
  // "40000" is accepted unsigned and refused signed; "-32768" is the lowest signed value.
  if (is_signed ? (v < -32768 || v > 32767) : v > 65535) return 0;
  if (ok) *ok = true;
  return static_cast<int32_t>(v);
}

bool set_item_int(win::hwnd d, uint16_t id, int32_t value, bool is_signed) {
  // Uses the low 16 bits: 65535 is written as "-1" when signed and "65535" when not.
  const std::string t = is_signed ? std::to_string(static_cast<int16_t>(value)) : std::to_string(static_cast<uint16_t>(value));
  return set_item_text(d, id, t.c_str());
}

bool enable_item(win::hwnd d, uint16_t id, bool enable) {
  Ctl* c = control(d, id);
  if (c == nullptr) return false;
  return win::enable_window(c->wnd, enable);
}

// Returns whether the control was visible before the call.
bool show_item(win::hwnd d, uint16_t id, bool show) {
  Ctl* c = control(d, id);
  if (c == nullptr) return false;
  const bool was = c->visible;
  // Changed before the focus moves, so that move_focus passes over the control being hidden.
  c->visible = show;
  if (show) c->style |= win::WS_VISIBLE;
  else c->style &= ~uint32_t(win::WS_VISIBLE);
  // A hidden control keeps its text but loses the focus.
  if (!show && win::focus() == c->wnd) move_focus(d, false);
  // No other control could take the focus, so the dialog window itself gets it.
  if (!show && win::focus() == c->wnd) win::set_focus(d);
  return was;
}

bool item_visible(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return c && c->visible;
}

bool item_enabled(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return c && win::is_enabled(c->wnd);
}

// Sets the mark without a notice and without clearing other radio buttons; check_radio does the
// latter.
bool check_button(win::hwnd d, uint16_t id, int state) {
  Ctl* c = control(d, id);
  if (!is_checkable(c)) return false;
  native(d, id, Op::SetCheck, static_cast<uint16_t>(state), 0);
  return true;
}

int button_checked(win::hwnd d, uint16_t id) {
  Ctl* c = control(d, id);
  return is_checkable(c) ? native(d, id, Op::GetCheck, 0, 0) : 0;
}

bool check_radio(win::hwnd d, uint16_t first, uint16_t last, uint16_t id) {
  Dialog* g = dialog(d);
  if (g == nullptr || control(d, id) == nullptr) return false;
  // Works by id range and not by WS_GROUP. An id outside the range clears the whole range and
  // checks nothing.
  for (Ctl& c : g->controls)
    if (c.id >= first && c.id <= last && is_checkable(&c)) c.checked = c.id == id ? 1 : 0;
  return true;
}

// The kind is tested first, here and in the functions below, because native() would carry out the
// operation on any control, even one of the wrong kind.
int combo_add(win::hwnd d, uint16_t id, const std::string& text) {
  return is_combo(control(d, id)) ? native(d, id, Op::Add, 0, 0, &text) : CB_ERR;
}

int combo_insert(win::hwnd d, uint16_t id, int index, const std::string& text) {
  return is_combo(control(d, id)) ? native(d, id, Op::Insert, static_cast<uint16_t>(index), 0, &text) : CB_ERR;
}

int combo_delete(win::hwnd d, uint16_t id, int index) {
  return is_combo(control(d, id)) ? native(d, id, Op::Delete, static_cast<uint16_t>(index), 0) : CB_ERR;
}

int combo_count(win::hwnd d, uint16_t id) { return is_combo(control(d, id)) ? native(d, id, Op::Count, 0, 0) : CB_ERR; }

std::string combo_item(win::hwnd d, uint16_t id, int index) {
  std::string out;
  if (is_combo(control(d, id))) native(d, id, Op::GetText, static_cast<uint16_t>(index), 0, nullptr, &out);
  return out;
}

int combo_select(win::hwnd d, uint16_t id, int index) {
  if (!is_combo(control(d, id))) return CB_ERR;
  const int r = native(d, id, Op::SetCur, static_cast<uint16_t>(index), 0);
  // Index -1 clears the selection, for which body() returns 0; callers get CB_ERR for it, as
  // nothing is selected.
  return index < 0 ? CB_ERR : r;
}

int combo_selection(win::hwnd d, uint16_t id) {
  return is_combo(control(d, id)) ? native(d, id, Op::GetCur, 0, 0) : CB_ERR;
}

bool combo_limit(win::hwnd d, uint16_t id, int chars) {
  if (!is_combo(control(d, id))) return false;
  native(d, id, Op::Limit, static_cast<uint16_t>(chars < 0 ? 0 : chars), 0);
  return true;
}

int combo_find_exact(win::hwnd d, uint16_t id, int start, const std::string& text) {
  return is_combo(control(d, id)) ? native(d, id, Op::FindExact, static_cast<uint16_t>(start), 0, &text) : CB_ERR;
}

int combo_select_string(win::hwnd d, uint16_t id, int start, const std::string& text) {
  return is_combo(control(d, id)) ? native(d, id, Op::SelectString, static_cast<uint16_t>(start), 0, &text) : CB_ERR;
}

bool combo_reset(win::hwnd d, uint16_t id) { return is_combo(control(d, id)) && native(d, id, Op::Reset, 0, 0) > 0; }

int list_add(win::hwnd d, uint16_t id, const std::string& text) {
  return is_list(control(d, id)) ? native(d, id, Op::Add, 0, 0, &text) : LB_ERR;
}

int list_insert(win::hwnd d, uint16_t id, int index, const std::string& text) {
  return is_list(control(d, id)) ? native(d, id, Op::Insert, static_cast<uint16_t>(index), 0, &text) : LB_ERR;
}

int list_delete(win::hwnd d, uint16_t id, int index) {
  return is_list(control(d, id)) ? native(d, id, Op::Delete, static_cast<uint16_t>(index), 0) : LB_ERR;
}

bool list_reset(win::hwnd d, uint16_t id) { return is_list(control(d, id)) && native(d, id, Op::Reset, 0, 0) > 0; }

int list_count(win::hwnd d, uint16_t id) { return is_list(control(d, id)) ? native(d, id, Op::Count, 0, 0) : LB_ERR; }

std::string list_item(win::hwnd d, uint16_t id, int index) {
  std::string out;
  if (is_list(control(d, id))) native(d, id, Op::GetText, static_cast<uint16_t>(index), 0, nullptr, &out);
  return out;
}

int list_select(win::hwnd d, uint16_t id, int index) {
  return is_list(control(d, id)) ? native(d, id, Op::SetCur, static_cast<uint16_t>(index), 0) : LB_ERR;
}

int list_selection(win::hwnd d, uint16_t id) {
  return is_list(control(d, id)) ? native(d, id, Op::GetCur, 0, 0) : LB_ERR;
}

// Index -1 travels as 0xFFFF and switches the whole list on or off.
int list_set_sel(win::hwnd d, uint16_t id, int index, bool on) {
  return is_list(control(d, id)) ? native(d, id, Op::SetSel, on ? 1 : 0, static_cast<uint16_t>(index)) : LB_ERR;
}

int list_is_selected(win::hwnd d, uint16_t id, int index) {
  return is_list(control(d, id)) ? native(d, id, Op::GetSel, static_cast<uint16_t>(index), 0) : LB_ERR;
}

int list_sel_count(win::hwnd d, uint16_t id) {
  return is_list(control(d, id)) ? native(d, id, Op::SelCount, 0, 0) : LB_ERR;
}

std::vector<int> list_sel_items(win::hwnd d, uint16_t id) {
  std::vector<int> out;
  if (is_list(control(d, id))) native(d, id, Op::SelItems, 0, 0, nullptr, nullptr, &out);
  return out;
}

int list_find_exact(win::hwnd d, uint16_t id, int start, const std::string& text) {
  return is_list(control(d, id)) ? native(d, id, Op::FindExact, static_cast<uint16_t>(start), 0, &text) : LB_ERR;
}

bool edit_limit(win::hwnd d, uint16_t id, int chars) {
  Ctl* c = control(d, id);
  if (!has_edit(c)) return false;
  // Stored directly and not through native(), so limits above 32767 are kept here, while the
  // message form would turn them into no limit.
  c->limit = chars < 0 ? 0 : chars;
  return true;
}

bool edit_set_sel(win::hwnd d, uint16_t id, int start, int end) {
  Ctl* c = control(d, id);
  if (!has_edit(c)) return false;
  // Both offsets are cut to 16 bits and body() reads them as signed, so an end of -1 reaches the
  // end of the text.
  return native(d, id, Op::SetEditSel, 0,
                static_cast<uint32_t>(static_cast<uint16_t>(end)) << 16 | static_cast<uint16_t>(start)) != 0;
}

void push_script(const std::vector<Step>& steps) { st().scripts.push_back(steps); }

void set_presenter(Presenter p) { st().presenter = p; }

// A copy of the dialog for a presenter; later changes do not show in it, so run_modal makes a new
// one each round. A window that is no open dialog gives an empty view.
View view_of(win::hwnd d) {
  View v;
  Dialog* g = dialog(d);
  if (g == nullptr) return v;
  v.caption = win::text_of(d);
  v.cx = g->tpl->cx;
  v.cy = g->tpl->cy;
  v.font = g->tpl->font ? g->tpl->font : "";
  v.point = g->tpl->point;
  const win::hwnd f = win::focus();
  for (const Ctl& c : g->controls) {
    Field fl;
    fl.id = c.id;
    fl.kind = c.kind;
    // A face shows a password as asterisks, never the text.
    fl.text = is_password(&c) ? std::string(c.text.size(), '*') : c.text;
    fl.items = c.items;
    fl.selection = c.selection;
    fl.limit = c.limit;
    fl.rect = c.rect;
    fl.placed = c.placed;
    fl.style = c.style;
    fl.enabled = win::is_enabled(c.wnd);
    fl.visible = c.visible;
    fl.checked = c.checked;
    fl.focused = c.wnd == f;
    // Stays without entries for lists of single selection, whose choice is in selection.
    for (size_t i = 0; i < c.selected.size(); ++i)
      if (c.selected[i]) fl.selections.push_back(static_cast<int>(i));
    v.fields.push_back(std::move(fl));
  }
  return v;
}

// The live list and not a copy: what a caller removes is gone, and dialogs closed later are added
// to it.
std::vector<Shown>& shown() { return st().shown; }

}  // namespace qn::dlg
