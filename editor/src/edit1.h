// TWpPane, the editor's text pane, and TFacePane, the pane with a font
// record that the frame makes.
//
// The pane shows the lines of its TVirtFile in one font from a left margin
// of 10 pixels, the selection (anchor to caret) in the highlight colours,
// keeps a caret and scrolls by lines and columns.  Columns count the
// line's text with its tabs expanded.  Keys, typing, the mouse, the
// clipboard (CF_TEXT, lines ended by CR LF) and a one-step undo edit the
// text; the owner hears of changes through its TNotifier.
//
// Decisions where the description leaves the choice:
// - Ctrl+Shift+End: the caret goes to the end of the last line (the
//   cursor with it), the anchor staying, so the selection reaches the end
//   of the text.
// - A pasted line longer than 2,000 characters is inserted as pieces of
//   2,000 characters, each a line of its own; nothing is lost.
// - Pasted text is split at CR LF; a lone CR or a lone LF also ends a
//   line, so no line of the buffer holds either.
// - The tab size is held at 1 or more wherever the pane divides by it.
// - GoToLine past the last line goes to the last line.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notifier.h"
#include "qn/gdi.h"
#include "qn/win.h"
#include "wpvirt.h"

namespace qn::edit {

struct Pos {
  int line = 0;  // 0-based line index
  int col = 0;   // 0-based column in the tab-expanded text
  bool operator==(const Pos&) const = default;
  bool before(const Pos& o) const { return line < o.line || (line == o.line && col < o.col); }
};

// The line with its tabs expanded to the next multiple of tab_size.
std::string ExpandTabs(const std::string& line, int tab_size);

class TWpPane {
 public:
  enum : uint16_t { kButton = 0x01, kInsert = 0x02, kFocus = 0x08, kShift = 0x10, kCtrl = 0x20 };
  enum : uint16_t { kHorzBar = 0x01, kVertBar = 0x02 };
  static constexpr int kLeftMargin = 10;
  static constexpr int kColumnStep = 10;
  static constexpr size_t kPastePiece = 2000;

  TWpPane(win::hwnd parent, const win::Rect& rect, uint32_t style, TNotifier* notifier);
  virtual ~TWpPane();
  TWpPane(const TWpPane&) = delete;
  TWpPane& operator=(const TWpPane&) = delete;

  win::hwnd window() const { return wnd_; }
  TVirtFile& text() { return text_; }

  bool modified = false;
  int tab_size = 8;

  bool SetPaneFont(const std::string& face, int height, bool fixed, int weight, bool italic);
  void UseDefaultFont(bool fixed);
  void RefreshMetrics();
  void GoToLine(int n);
  void SetSelection(Pos caret, Pos anchor);
  Pos GetPosition(bool anchor) const { return anchor ? anchor_ : caret_; }
  Pos cursor() const { return cursor_; }
  void ResetView();
  virtual bool CanPaste();
  void Undo();
  void SetModifierBits(uint16_t bits, bool set);
  int CurrentLineLength();
  void ShowWordHelp(const char* file);
  void ChoosePaneFont();
  bool insert_mode() const { return state_ & kInsert; }
  bool has_selection() const { return !(anchor_ == caret_); }
  bool can_undo() const { return undo_flags_ != 0 && undo_.GetByteCount() >= 1; }
  bool fixed_font() const { return fixed_; }
  int top_line() const { return top_; }
  int first_column() const { return first_col_; }
  int visible_lines() const { return visible_; }
  int line_height() const { return line_height_; }
  win::Rect caret_pixel() const { return {caret_x_, caret_y_, caret_x_, caret_y_ + line_height_}; }
  int undo_flags() const { return undo_flags_; }
  void set_colours(gdi::colorref text, gdi::colorref back);
  gdi::colorref text_colour() const { return text_colour_; }
  gdi::colorref back_colour() const { return back_colour_; }
  void Repaint();

 protected:
  virtual int32_t Proc(uint16_t message, uint16_t wparam, uint32_t lparam);
  int32_t OnChar(uint8_t ch);
  void OnKeyDown(uint16_t vk);
  // A derived pane is told its window is gone.
  virtual void AfterDestroy() {}

  // The font record of TFacePane.
  std::string face_;
  int weight_ = 0, height_ = 0;
  bool italic_ = false, fixed_ = true;

 private:
  static int32_t WndProc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);

  std::string line_text(int index);  // the expanded text of a line, "" when none
  int line_count() const { return text_.GetLineCount(); }
  void measure();
  void scroll_ranges();
  void paint(const win::Rect& area, gdi::hdc dc);
  int pixel_of(const std::string& expanded, int col);
  Pos hit_test(int x, int y);
  void keep_in_view(Pos& p, int lines, int cols);
  void place_caret();
  void make_caret();
  void move(int lines, int cols, bool with_shift);
  int word_distance(bool right);
  void expand_line_tabs(int index);
  std::vector<std::string> selection_text(Pos start, Pos end);
  void delete_selection();
  bool copy();
  void cut();
  void paste();
  void insert_text(const std::string& clip);
  void empty_undo();
  void show_pointer(bool show);
  void vscroll(uint16_t code, int pos);
  void hscroll(uint16_t code, int pos);
  void change_view();

  win::hwnd wnd_ = 0;
  bool erase_pending_ = true;
  TNotifier* notifier_;
  TVirtFile text_;
  uint16_t state_ = 0;
  uint16_t style_bits_ = 0;
  int line_height_ = 16, widest_ = 8, average_ = 8;
  int top_ = 0, first_col_ = 0;
  int widest_painted_ = 0;
  int visible_ = 1, partial_ = 0;
  int vpos_ = 0, hpos_ = 0, vmax_ = 0, hmax_ = 0;
  int caret_x_ = kLeftMargin, caret_y_ = 0;
  Pos anchor_, caret_, cursor_;
  gdi::colorref text_colour_ = 0, back_colour_ = 0, sel_text_ = 0, sel_back_ = 0;
  gdi::hfont font_ = 0;
  bool font_owned_ = false;
  win::Rect client_;
  TVirtFile undo_;
  Pos undo_start_, undo_end_;
  int undo_flags_ = 0;
  int last_expanded_ = -1;
};

// The pane the frame makes, with its font record.  Closes its window on
// WM_CLOSE and deletes itself once its window is gone, so it is made with
// new.
class TFacePane : public TWpPane {
 public:
  TFacePane(win::hwnd parent, const win::Rect& rect, uint32_t style, TNotifier* notifier)
      : TWpPane(parent, rect, style, notifier) {}
  const std::string& face() const { return face_; }
  int weight() const { return weight_; }
  int height() const { return height_; }
  bool italic() const { return italic_; }

 protected:
  int32_t Proc(uint16_t message, uint16_t wparam, uint32_t lparam) override;
  void AfterDestroy() override { delete this; }
};

}  // namespace qn::edit
