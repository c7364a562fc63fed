// The styled viewer's go-to and search dialogs, scripted as a user plays
// them, over a report of three pages that qnstyrec writes; the viewer is a
// stand-in that keeps the top line, the selection and the last found line
// as the frame does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qn/dialog.h"
#include "qn/msgbox.h"
#include "styled_doc.h"
#include "styled_fixture.h"
#include "svgoto.h"

namespace {

using namespace styled_test;
using namespace qn;
using qn::styled::CSVGotoView;
using qn::styled::CStyledReportDoc;
namespace svid = qn::styled::svid;
using S = dlg::Step;

// Lines 4 and 8 are the page breaks.
const char* const kLines[] = {"total header", "row", "Total 10", "row", nullptr, "TOTAL 20", "row",
                              "total 30", nullptr, "row", "total end"};

// A null entry becomes a PAGE record. It counts as a report line of its own, so the eleven entries
// give eleven lines and the two nulls split them into three pages.
std::string fixture() {
  std::string out;
  for (const char* l : kLines) out += l ? std::string("LINE\nRUN font=0 size=10 \"") + l + "\"\n" : "PAGE\n";
  return out;
}

// Line numbers here count from 0, as the indexes of kLines do. The tests set the public fields
// directly to put the view in a known state, then read them back after a command.
class View : public CSVGotoView {
 public:
  explicit View(CStyledReportDoc& doc) : doc_(doc) {}
  CStyledReportDoc& Document() override { return doc_; }
  win::hwnd Window() const override { return 0; }
  int32_t TopLine() const override { return top; }
  // Holds the top line within 0 and the last line, so a command may pass a delta that overshoots.
  // The inner max keeps the upper bound from falling below 0 for a report without lines, since
  // std::clamp needs ordered bounds. The call is counted even when the top line stays where it
  // was.
  void ScrollVertical(int32_t delta) override {
    top = std::clamp(top + delta, int32_t(0), std::max(doc_.GetLineCount() - 1, int32_t(0)));
    ++scrolls;
  }
  void SelectSingleLine(int32_t line) override { selected = line; }
  int32_t LastFoundLine() const override { return last_found; }
  void SetLastFoundLine(int32_t line) override { last_found = line; }

  int32_t top = 0, selected = -1, last_found = 0;
  int scrolls = 0;

 private:
  CStyledReportDoc& doc_;
};

class SvGoto : public ::testing::Test {
 protected:
  // The directory comes first because R.TMP is a relative name. The line and page counts are
  // asserted here because the tests' expected numbers rest on them.
  void SetUp() override {
    dir_ = enter_temp_dir();
    ui::set_quiet(true);
    ASSERT_EQ(styrec(fixture(), "R.TMP"), 0) << read_bytes("R.TMP.err");
    doc_ = std::make_unique<CStyledReportDoc>("R.TMP");
    ASSERT_EQ(doc_->Open(), 1);
    ASSERT_EQ(doc_->GetLineCount(), 11);
    ASSERT_EQ(doc_->GetPageCount(), 3);
    view_ = std::make_unique<View>(*doc_);
  }
  // Runs while view_ and doc_ still exist. A search dialog stays open after FindCommand returns,
  // so one left by a test must be closed before the view it searches is destroyed.
  void TearDown() override { qn::styled::CloseSearchDialogs(nullptr); }
  std::string dir_;
  std::unique_ptr<CStyledReportDoc> doc_;
  // Declared after doc_, so it is destroyed first: the view keeps a reference to the document.
  std::unique_ptr<View> view_;
};

// Gives the text of the first control with this id. "(none)" tells a control that is absent from
// one whose text is empty.
std::string shown_text(const dlg::Shown& s, uint16_t id) {
  for (const auto& [i, t] : s.texts)
    if (i == id) return t;
  return "(none)";
}

TEST_F(SvGoto, GotoLineAndGotoPageMoveTheTopLineAsTheNumberSays) {
  // GetFirstLineOfPage counts pages from 0, the dialog from 1. Typing 2 therefore leads to index
  // 1, whose first line is 4, and the top line becomes 4 - 1 = 3.
  const int32_t first1 = doc_->GetFirstLineOfPage(1), first2 = doc_->GetFirstLineOfPage(2),
                first3 = doc_->GetFirstLineOfPage(3);
  // qnstyrec begins a page with its page-break line; the top line is the
  // line before the page's first.
  ASSERT_EQ(first1, 4);
  struct {
    const char* what;
    bool page;
    std::vector<S> steps;
    int32_t top_before, top_after;
    // Both the command's expected result and whether it scrolls, which it must then do exactly
    // once.
    bool moved;
  } cases[] = {
      {"line 0 shows the first line", false, {{S::Type, svid::GOTO_EDIT, 0, "0"}, {S::Click, 1}}, 6, 0, true},
      {"line 7", false, {{S::Type, svid::GOTO_EDIT, 0, "7"}, {S::Click, 1}}, 2, 7, true},
      {"above the line count the last line is the top line", false,
       {{S::Type, svid::GOTO_EDIT, 0, "999999999999999999999"}, {S::Click, 1}}, 2, 10, true},
      {"an empty line number is line 0", false, {{S::Click, 1}}, 3, 0, true},
      {"Cancel moves nothing", false, {{S::Type, svid::GOTO_EDIT, 0, "4"}, {S::Click, 2}}, 3, 3, false},
      {"page 1 is line -1 held at 0", true, {{S::Type, svid::GOTO_EDIT, 0, "1"}, {S::Click, 1}}, 6, 0, true},
      {"page 2 from its page-break line", true, {{S::Type, svid::GOTO_EDIT, 0, "2"}, {S::Click, 1}}, 0,
       first1 - 1, true},
      {"page 3", true, {{S::Type, svid::GOTO_EDIT, 0, "3"}, {S::Click, 1}}, 0, first2 - 1, true},
      {"above the maximum: the page count + 1", true, {{S::Type, svid::GOTO_EDIT, 0, "77"}, {S::Click, 1}}, 0,
       first3 - 1, true},
      {"an empty page number is 0 and moves nothing", true, {{S::Click, 1}}, 6, 6, false},
      {"Cancel moves nothing", true, {{S::Type, svid::GOTO_EDIT, 0, "2"}, {S::Click, 2}}, 6, 6, false},
  };
  for (const auto& c : cases) {
    view_->top = c.top_before;
    view_->scrolls = 0;
    // The script is queued before the command, because the command runs its dialog to the end
    // before it returns.
    dlg::push_script(c.steps);
    const bool moved = c.page ? qn::styled::GotoPageCommand(*view_) : qn::styled::GotoLineCommand(*view_);
    EXPECT_EQ(moved, c.moved) << c.what;
    EXPECT_EQ(view_->scrolls, c.moved ? 1 : 0) << c.what;
    EXPECT_EQ(view_->top, c.top_after) << c.what;
    ASSERT_FALSE(dlg::shown().empty());
    const dlg::Shown& s = dlg::shown().back();
    EXPECT_EQ(s.caption, c.page ? "Goto Page" : "Goto Line") << c.what;
    EXPECT_EQ(shown_text(s, svid::GOTO_MAX_LABEL), c.page ? "Max page 4" : "Max line 11") << c.what;
    EXPECT_EQ(shown_text(s, svid::GOTO_PROMPT_LABEL), c.page ? "Goto page: " : "Goto line: ") << c.what;
  }
}

TEST_F(SvGoto, TheNumberEditBeepsAtAnythingButDigitsAndBackspace) {
  qn::styled::CSVGOTOLINEDLG d(0, 11);
  const int beeps = ui::beep_count();
  dlg::push_script({{S::Type, svid::GOTO_EDIT, 0, "a1-b2 "}, {S::Click, 1}});
  EXPECT_EQ(d.DOMODAL(), 1);
  // The four refused characters are "a", "-", "b" and the blank. The counter runs on across
  // dialogs, so only the difference is compared.
  EXPECT_EQ(ui::beep_count(), beeps + 4);
  EXPECT_EQ(shown_text(dlg::shown().back(), svid::GOTO_EDIT), "12");
  EXPECT_EQ(d.Value(), 11) << "12 is above the maximum";

  qn::styled::CSVGOTODLG cancelled(0, 4);
  dlg::push_script({{S::Type, svid::GOTO_EDIT, 0, "3"}, {S::Click, 2}});
  EXPECT_EQ(cancelled.DOMODAL(), 2);
  // Cancel drops the typed 3. The edit takes no minus sign, so -1 can't be mistaken for a number
  // the user entered.
  EXPECT_EQ(cancelled.Value(), -1);
}

TEST_F(SvGoto, TheSearchDialogFindsOnwardsBackwardsAndFromTheTop) {
  qn::styled::CSVSEARCHDLG* d = qn::styled::FindCommand(*view_);
  ASSERT_NE(d, nullptr);
  const win::hwnd w = d->window();
  EXPECT_TRUE(win::is_visible(w));
  EXPECT_EQ(win::text_of(w), "Search");
  EXPECT_EQ(dlg::button_checked(w, svid::SEARCH_MATCH_CASE), 0);
  EXPECT_EQ(dlg::button_checked(w, svid::SEARCH_FROM_TOP), 0);
  struct {
    const char* what;
    std::vector<S> steps;
    // A forward search begins one line after the last hit and a backward one a line before it:
    // from 5, "<<" tries 4 and 3 and stops at 2.
    int32_t found;  // the selected, top and last found line after
    bool back_enabled;
    bool not_found_box;
  } steps[] = {
      {"forwards right after opening begins at line 1", {{S::Type, svid::SEARCH_EDIT, 0, "total"}, {S::Click, 203}},
       2, true, false},
      {"a second >> finds the next line", {{S::Click, 203}}, 5, true, false},
      {"<< searches from the line above the hit", {{S::Click, 202}}, 2, true, false},
      {"match case passes the capitals", {{S::Check, svid::SEARCH_MATCH_CASE}, {S::Click, 203}}, 7, true, false},
      {"from the top begins at line 0 and disables <<",
       {{S::Check, svid::SEARCH_MATCH_CASE}, {S::Check, svid::SEARCH_FROM_TOP}, {S::Click, 203}}, 0, false, false},
      {"from the top again finds line 0 again", {{S::Click, 203}}, 0, false, false},
      {"the box cleared enables <<", {{S::Check, svid::SEARCH_FROM_TOP}, {S::Click, 203}}, 2, true, false},
      {"nothing found leaves everything", {{S::Type, svid::SEARCH_EDIT, 0, "zzz"}, {S::Click, 203}}, 2, true, true},
      {"no match backwards from line 1 either", {{S::Type, svid::SEARCH_EDIT, 0, "total e"}, {S::Click, 202}}, 2,
       true, true},
      {"an empty text does nothing", {{S::Type, svid::SEARCH_EDIT, 0, ""}, {S::Click, 203}}, 2, true, false},
  };
  for (const auto& s : steps) {
    const size_t boxes = ui::boxes().size();
    ASSERT_TRUE(dlg::play(w, s.steps)) << s.what;
    EXPECT_EQ(view_->selected, s.found) << s.what;
    EXPECT_EQ(view_->top, s.found) << s.what;
    EXPECT_EQ(view_->last_found, s.found) << s.what;
    EXPECT_EQ(dlg::item_enabled(w, svid::SEARCH_BACK), s.back_enabled) << s.what;
    // Boxes pile up over the whole run, so the count is compared with the one taken before the
    // step. Being an assertion, it also guards the calls of back() below.
    ASSERT_EQ(ui::boxes().size(), boxes + (s.not_found_box ? 1 : 0)) << s.what;
    if (s.not_found_box) {
      EXPECT_EQ(ui::boxes().back().text, "Not found") << s.what;
      EXPECT_EQ(ui::boxes().back().caption, dlg::item_text(w, svid::SEARCH_EDIT)) << s.what;
    }
  }
  EXPECT_EQ(d->SearchText(), "");
  // Every Find opens another dialog; Cancel closes one and its object.
  qn::styled::CSVSEARCHDLG* e = qn::styled::FindCommand(*view_);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->window(), w);
  EXPECT_EQ(qn::styled::OpenSearchDialogCount(), 2);
  ASSERT_TRUE(dlg::play(w, {{S::Click, svid::CANCEL}}));
  // The first dialog's object went with its window, so d must not be used from here on.
  EXPECT_FALSE(win::is_window(w));
  EXPECT_EQ(qn::styled::OpenSearchDialogCount(), 1);
  // The second searches on from the view's last found line.
  ASSERT_TRUE(dlg::play(e->window(), {{S::Type, svid::SEARCH_EDIT, 0, "total"}, {S::Click, 203}}));
  EXPECT_EQ(view_->last_found, 5);
}

// The host offers its messages to the library's dialogs first: Enter in
// the search text presses ">>"; a message for another window is left to
// the host.  The pointer is the one from before the search again.
TEST_F(SvGoto, TheHostsFilterGivesTheSearchDialogItsKeys) {
  qn::styled::CSVSEARCHDLG* d = qn::styled::FindCommand(*view_);
  ASSERT_NE(d, nullptr);
  const win::hwnd w = d->window();
  ASSERT_TRUE(dlg::play(w, {{S::Type, svid::SEARCH_EDIT, 0, "row"}}));
  const win::hcursor arrow = win::load_cursor(0, win::IDC_ARROW);
  // Sets a known pointer beforehand, so that the check after the search can tell that it was put
  // back.
  win::set_cursor(arrow);
  win::Msg enter{dlg::item(w, svid::SEARCH_EDIT), win::WM_KEYDOWN, win::VK_RETURN, 0, 0};
  EXPECT_TRUE(qn::styled::FilterSearchDialogMessage(&enter));
  EXPECT_EQ(view_->last_found, 1);
  EXPECT_EQ(view_->selected, 1);
  EXPECT_EQ(win::cursor(), arrow);
  win::Msg other{0, win::WM_KEYDOWN, win::VK_RETURN, 0, 0};
  EXPECT_FALSE(qn::styled::FilterSearchDialogMessage(&other));
  EXPECT_EQ(view_->last_found, 1);
  // Esc is Cancel: the dialog closes and its object goes.
  win::Msg esc{dlg::item(w, svid::SEARCH_EDIT), win::WM_KEYDOWN, win::VK_ESCAPE, 0, 0};
  EXPECT_TRUE(qn::styled::FilterSearchDialogMessage(&esc));
  EXPECT_FALSE(win::is_window(w));
  EXPECT_EQ(qn::styled::OpenSearchDialogCount(), 0);
  // Closing the viewer's dialogs deletes them.
  ASSERT_NE(qn::styled::FindCommand(*view_), nullptr);
  ASSERT_NE(qn::styled::FindCommand(*view_), nullptr);
  EXPECT_EQ(qn::styled::OpenSearchDialogCount(), 2);
  // Given a view, the call closes both dialogs opened for it, while the view is still alive.
  qn::styled::CloseSearchDialogs(view_.get());
  EXPECT_EQ(qn::styled::OpenSearchDialogCount(), 0);
}

TEST_F(SvGoto, SearchAtTheEndsOfTheReport) {
  using qn::styled::Search;
  struct {
    const char* what;
    // A start of -1 takes the place from last_found: 10 forwards gives 11, past the end, and 0
    // backwards is held at 0. Any other start is a line index, and 40 is held at the last line,
    // 10.
    int32_t last_found, start;
    bool forward;
    const char* text;
    bool match_case, found;
    // The last found and selected line afterwards. For a search that fails it equals last_found,
    // since a failure must leave both alone.
    int32_t line;
  } cases[] = {
      {"forwards from the last line finds nothing", 10, -1, true, "total", false, false, 10},
      {"backwards from line 0 starts at 0", 0, -1, false, "total", false, true, 0},
      {"backwards from past the end starts at the last line", 0, 40, false, "end", false, true, 10},
      {"match case", 0, 0, true, "TOTAL", true, true, 5},
      {"a page-break line holds no text", 0, 0, true, "\f", false, false, 0},
  };
  for (const auto& c : cases) {
    view_->last_found = c.last_found;
    // Top line and selection start at the last found line, the state a real hit leaves behind.
    view_->top = view_->selected = c.last_found;
    EXPECT_EQ(Search(*view_, c.text, c.match_case, c.start, c.forward), c.found) << c.what;
    EXPECT_EQ(view_->last_found, c.line) << c.what;
    EXPECT_EQ(view_->selected, c.line) << c.what;
  }
}

}  // namespace
