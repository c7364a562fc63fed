// The styled viewer's go-to and search dialogs: CSVGOTODLG asks for a page
// number, CSVGOTOLINEDLG for a line number (templates 2100, modal), and
// CSVSEARCHDLG (template 2101, modeless) finds a text in the report's
// lines forwards or backwards.
//
// The frame lends the dialogs what it keeps through CSVGotoView: the
// document, its window, the top line, the vertical scroll without the
// smooth move, the single-line selection and the last found line.  Its
// commands call one entry each:
//   Goto Line (1042)  GotoLineCommand(view)
//   Goto Page (1043)  GotoPageCommand(view)
//   Find (1044)       FindCommand(view)
// and its message filter offers every message to
// FilterSearchDialogMessage first.  A viewer that goes away first closes
// its search dialogs with CloseSearchDialogs(view).
#pragma once
#include <cstdint>
#include <string>

#include "qn/win.h"
#include "styled_doc.h"

namespace qn::styled {

namespace svid {
// Template 2100 and its controls.
inline constexpr uint16_t GOTO_TEMPLATE = 2100;
inline constexpr uint16_t GOTO_MAX_LABEL = 2010;
inline constexpr uint16_t GOTO_PROMPT_LABEL = 2011;
inline constexpr uint16_t GOTO_EDIT = 2012;
// Template 2101 and its controls.
inline constexpr uint16_t SEARCH_TEMPLATE = 2101;
inline constexpr uint16_t SEARCH_EDIT = 201;
inline constexpr uint16_t SEARCH_BACK = 202;
inline constexpr uint16_t SEARCH_FORWARD = 203;
inline constexpr uint16_t SEARCH_MATCH_CASE = 204;
inline constexpr uint16_t SEARCH_NEXT_LABEL = 205;
inline constexpr uint16_t SEARCH_FOR_LABEL = 206;
inline constexpr uint16_t SEARCH_FROM_TOP = 207;
inline constexpr uint16_t CANCEL = 2;
}  // namespace svid

// What the viewer lends its go-to and search dialogs.
class CSVGotoView {
 public:
  virtual ~CSVGotoView() = default;
  virtual CStyledReportDoc& Document() = 0;
  // The viewer's window: the dialogs' owner.
  virtual win::hwnd Window() const = 0;
  virtual int32_t TopLine() const = 0;
  // Scrolls by delta lines without the smooth move; the top line stays
  // within 0 .. last line and the window is redrawn.
  virtual void ScrollVertical(int32_t delta) = 0;
  // The selection becomes the single line (Save Selection and Copy keep
  // their menu states).
  virtual void SelectSingleLine(int32_t line) = 0;
  // The line of the last search hit, 0 when the viewer is created.
  virtual int32_t LastFoundLine() const = 0;
  virtual void SetLastFoundLine(int32_t line) = 0;
};

// The go-to dialog for pages: the number entered, limited to 0 ..
// maximum, or -1 for Cancel.
class CSVGOTODLG {
 public:
  CSVGOTODLG(win::hwnd parent, int32_t maximum);
  virtual ~CSVGOTODLG();
  CSVGOTODLG(const CSVGOTODLG&) = delete;
  CSVGOTODLG& operator=(const CSVGOTODLG&) = delete;

  // Runs the dialog: 1 for OK, 2 for Cancel, -1 when it cannot be shown.
  int DOMODAL();
  int32_t Maximum() const { return maximum_; }
  int32_t Value() const { return value_; }

 protected:
  // The label texts: "Max page %li" (with the maximum), "Goto page: ",
  // the title.
  virtual const char* MaxFormat() const { return "Max page %li"; }
  virtual const char* Prompt() const { return "Goto page: "; }
  virtual const char* Title() const { return "Goto Page"; }

 private:
  static int32_t dialog_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam);
  void OnInitDialog();
  bool OnCommand(uint16_t id);

  // The fields in their order: the two labels and the edit (their
  // windows), the maximum and the value entered.
  win::hwnd parent_;
  win::hwnd max_label_ = 0, prompt_label_ = 0, edit_ = 0;
  int32_t maximum_;
  int32_t value_ = -1;
  win::hwnd hwnd_ = 0;
};

// The same for lines.
class CSVGOTOLINEDLG : public CSVGOTODLG {
 public:
  using CSVGOTODLG::CSVGOTODLG;

 protected:
  const char* MaxFormat() const override { return "Max line %li"; }
  const char* Prompt() const override { return "Goto line: "; }
  const char* Title() const override { return "Goto Line"; }
};

// The modeless search dialog; created by FindCommand, deleted when its
// window is destroyed.
class CSVSEARCHDLG {
 public:
  // Opens and shows the dialog; window() is 0 when it cannot be opened
  // (the object is then the caller's to delete).
  explicit CSVSEARCHDLG(CSVGotoView& view);
  ~CSVSEARCHDLG();
  CSVSEARCHDLG(const CSVSEARCHDLG&) = delete;
  CSVSEARCHDLG& operator=(const CSVSEARCHDLG&) = delete;

  win::hwnd window() const { return hwnd_; }
  CSVGotoView& view() const { return view_; }
  const std::string& SearchText() const { return text_; }

 private:
  static int32_t dialog_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t lparam);
  void OnInitDialog(win::hwnd dlg);
  void OnCommand(uint16_t id);
  void RunSearch(bool forward);

  // The controls: the edit of 201, the buttons of 203, 202, 207, 204, 2.
  win::hwnd edit_ = 0, forward_ = 0, back_ = 0, from_top_ = 0, match_case_ = 0, cancel_ = 0;
  CSVGotoView& view_;
  std::string text_;
  win::hwnd hwnd_ = 0;
};

// The viewer's Search: from start (below 0: on from the last found line)
// forwards to the last line or backwards to line 0, the first line whose
// text holds `text`; found, it becomes the single selected line, is
// scrolled to the top and is the last found line.
bool Search(CSVGotoView& view, const std::string& text, bool matchCase, int32_t start, bool forward);

// The frame's commands.  Each returns whether the view moved (Find:
// whether the dialog opened).
bool GotoLineCommand(CSVGotoView& view);
bool GotoPageCommand(CSVGotoView& view);
CSVSEARCHDLG* FindCommand(CSVGotoView& view);

// Offers a message to the open search dialogs (keyboard navigation);
// true when one of them took it.
bool FilterSearchDialogMessage(win::Msg* msg);
// The open search dialogs of a view are closed (0 when view is null: all).
void CloseSearchDialogs(const CSVGotoView* view);
// How many search dialogs are open.
int OpenSearchDialogCount();

}  // namespace qn::styled
