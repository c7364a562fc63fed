// CHOTEdit, the hot screen's read-only report view: the lines of its line
// store drawn row by row, a caret and a selection as (line, column), the
// scroll bars kept in step with the store, copying to CF_TEXT.  Every key,
// character or command that would change the text beeps.
//
// Decisions where the description leaves it open: Ctrl+Left and
// Ctrl+Right step by the page step (10 columns); a tab is drawn as the
// byte it is; lines past 32,767 are kept in the store and reached by the
// find and line commands, the view's 16-bit rows and scroll range stop
// there.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "hotstore.h"
#include "qn/gdi.h"
#include "qn/win.h"

namespace qn::hot {

struct TextPos {
  int16_t line = 0;
  int16_t col = 0;
  bool operator==(const TextPos&) const = default;
};

class CHOTEdit {
 public:
  enum Mode : uint16_t { kButton = 1, kInsert = 2, kFocus = 8, kShift = 16, kCtrl = 32 };
  static constexpr int kLeft = 10;      // left margin in pixels
  static constexpr int kPageStep = 10;  // columns per horizontal page
  static constexpr int kMaxRange = 32766;

  CHOTEdit() = default;
  ~CHOTEdit();
  CHOTEdit(const CHOTEdit&) = delete;
  CHOTEdit& operator=(const CHOTEdit&) = delete;

  // Makes the child window over parent with both scroll bars.
  bool Create(win::hwnd parent, const win::Rect& r);
  win::hwnd window() const { return wnd_; }
  HotLineStore& store() { return store_; }
  // Closes the store and the scratch store (their files go).
  void CloseStores() {
    store_.Close();
    scratch_.Close();
  }

  void SetScrollRanges();
  void Reset();
  void GoToLine(int32_t n);
  void SetSelection(TextPos anchor, TextPos end);
  TextPos anchor() const { return anchor_; }
  TextPos selection_end() const { return end_; }
  TextPos caret() const { return caret_; }
  int16_t top_line() const { return top_; }
  int16_t first_column() const { return first_col_; }
  int visible_lines() const { return visible_; }
  void SelectAll();
  // Copies the selection to the clipboard; false after "Copy to clipboard
  // failed".
  bool CopySelection();
  // Takes a font; one the view owns (made from the font dialog) is
  // deleted when the next one comes.
  void SetFont(gdi::hfont f, bool owned = false);
  gdi::hfont font() const { return font_; }
  void Key(uint16_t vk);
  int tab_size() const { return tab_size_; }
  void set_tab_size(int t) { tab_size_ = t > 0 && t < 100 ? t : 8; }
  uint16_t mode() const { return mode_; }
  // The text of a line with its tabs expanded to the tab size.
  std::string Expanded(int32_t line);

  // Told when the view loses the keyboard; after each key, character and
  // mouse move (for the status bar); when a system character is typed.
  std::function<void()> on_lost_focus;
  std::function<void()> on_event;
  std::function<void(uint16_t, uint16_t, uint32_t)> on_sys_char;
  // The find dialog's notifications (the record's far pointer).
  std::function<void(uint32_t)> on_find;

 private:
  static int32_t WndProc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
  int32_t handle(uint16_t message, uint16_t wparam, uint32_t lparam);
  void paint();
  void measure();
  int width_of(const std::string& line, int from, int to);
  TextPos hit(int x, int y);
  void move_caret(int d, int e, bool select);
  void scroll_lines(int k);
  void scroll_columns(int k);
  void keep_visible();
  void on_vscroll(uint16_t code, int pos);
  void on_hscroll(uint16_t code, int pos);
  const std::string& line_text(int32_t i);

  win::hwnd wnd_ = 0;
  HotLineStore store_;
  HotLineStore scratch_;
  uint16_t mode_ = 0;
  int tab_size_ = 8;
  gdi::hfont font_ = 0;
  bool font_owned_ = false;
  int char_h_ = 16, max_w_ = 8, ave_w_ = 8;
  int16_t top_ = 0, first_col_ = 0;
  int widest_ = 0;
  int visible_ = 1;
  int vmax_ = 1, hmax_ = 1;
  TextPos anchor_, end_, caret_;
  std::string empty_;
};

}  // namespace qn::hot
