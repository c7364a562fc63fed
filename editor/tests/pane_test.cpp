// The text pane on the platform's drawing surface: what it draws (read
// back from the surface's rows), where its caret stands, and how keys,
// typing, the clipboard and undo change its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit1.h"
#include "ved_find.h"
#include "qn/clipboard.h"
#include "qn/msgbox.h"
#include "temp_dir.h"

namespace qn::edit {
namespace {

using win::send;

// Every message goes to the default handler, so the frame adds no behaviour of its own and the
// tests see only what the pane does.
int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

// A frame of 640 by 320 client pixels (20 rows of 16) with a pane over
// it, the spill and temporary files in a directory of the test's own.
struct Fixture {
  // Declared first and so destroyed last: the destructor's body has already deleted the pane when
  // this directory goes.
  test::TempDir dir{"quarn-pane-", "/tmp"};
  win::hwnd frame = 0;
  TWpPane* pane = nullptr;
  explicit Fixture(int rows = 20) {
    ::setenv("TMP", dir.path().c_str(), 1);
    // The list behind ui::boxes() is shared by the whole process, so it is emptied here to keep
    // one test's boxes out of the next test's count.
    ui::set_quiet(true);
    ui::clear_boxes();
    win::WndClass wc;
    wc.proc = frame_proc;
    wc.name = "PaneTestFrame";
    win::register_class(wc);
    frame = win::create_window("PaneTestFrame", "frame", win::WS_OVERLAPPED | win::WS_VISIBLE, 0, 0, 640, rows * 16, 0, 0);
    const win::Rect r = win::client_rect(frame);
    pane = new TWpPane(frame, r, win::WS_VISIBLE, nullptr);
    win::set_focus(pane->window());
  }
  // The pane goes first, while the frame that holds its window still exists.
  ~Fixture() {
    delete pane;
    win::destroy(frame);
  }
  // Lines are deleted from the end until one is left, and that one is then overwritten, so the
  // text never drops to zero lines. An empty vector therefore gives one empty line. The text is
  // changed behind the pane's back, which is why the view is reset and repainted afterwards.
  void load(const std::vector<std::string>& lines) {
    TVirtFile& t = pane->text();
    while (t.GetLineCount() > 1) t.DeleteLine(t.GetLineCount());
    t.SetLine(1, lines.empty() ? "" : lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) t.AppendLine(lines[i]);
    pane->ResetView();
    pane->Repaint();
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // The text counts its lines from 1, while Pos and the returned vector count from 0.
    for (int32_t n = 1; n <= pane->text().GetLineCount(); ++n) out.push_back(*pane->text().GetLine(n));
    return out;
  }
  // Shift and Ctrl are sent as key messages around the key itself and released afterwards, so no
  // modifier is left held for the next call.
  void key(uint16_t vk, uint16_t modifiers = 0) {
    if (modifiers & TWpPane::kShift) send(pane->window(), win::WM_KEYDOWN, win::VK_SHIFT, 0);
    if (modifiers & TWpPane::kCtrl) send(pane->window(), win::WM_KEYDOWN, win::VK_CONTROL, 0);
    send(pane->window(), win::WM_KEYDOWN, vk, 0);
    if (modifiers & TWpPane::kShift) send(pane->window(), win::WM_KEYUP, win::VK_SHIFT, 0);
    if (modifiers & TWpPane::kCtrl) send(pane->window(), win::WM_KEYUP, win::VK_CONTROL, 0);
  }
  void type(const std::string& s) {
    // The unsigned type matters for bytes above 0x7F: as a signed char, 0xE9 would widen to 0xFFE9
    // in the 16-bit message parameter.
    for (unsigned char c : s) send(pane->window(), win::WM_CHAR, c, 0);
  }
  // Both ends are the same position, so any selection is dropped. Line and column count from 0,
  // and the column is an expanded one.
  void go(int line, int col) {
    pane->SetSelection({line, col}, {line, col});
    // SetSelection leaves the cursor where the caret is.
  }
  // The text of a row as drawn, from the left edge.
  std::string row(int r) {
    // Trailing blanks are trimmed, so this cannot tell a line that ends in spaces from one that
    // does not.
    std::string t = gdi::projection(pane->window()).row_text(r);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  std::string clipboard() {
    std::string out;
    clip::open(0);
    clip::get_text(&out, clip::CF_TEXT);
    clip::close();
    return out;
  }
};

TEST(Pane, AnEmptyTextShowsAnEmptyRowAndTheCaretAtTheMargin) {
  Fixture f;
  f.pane->Repaint();
  EXPECT_EQ(f.pane->text().GetLineCount(), 1);
  EXPECT_EQ(f.row(0), "");
  const win::Caret c = win::caret();
  EXPECT_EQ(c.owner, f.pane->window());
  EXPECT_EQ(c.x, TWpPane::kLeftMargin);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.width, 4);  // insert mode
  EXPECT_EQ(c.height, 16);
}

TEST(Pane, TabsAreDrawnToTheNextStopAndTheCaretCountsExpandedColumns) {
  Fixture f;
  f.load({"a\tb", "PLAIN"});
  EXPECT_EQ(f.row(0), " a       b");  // the margin of 10 pixels takes the first cell
  EXPECT_EQ(f.row(1), " PLAIN");
  f.key(win::VK_END);
  // The line holds three bytes but nine columns: the tab after "a" runs from column 1 to the stop
  // at 8, where "b" stands.
  EXPECT_EQ(f.pane->cursor().col, 9);
  EXPECT_EQ(win::caret().x, TWpPane::kLeftMargin + 9 * 8);
  f.key(win::VK_DOWN);
  // Column 9 does not exist in "PLAIN", so the caret is held at that line's end, 5.
  EXPECT_EQ(f.pane->cursor().col, 5);
  EXPECT_EQ(win::caret().y, 16);
}

TEST(Pane, PaintingPullsTheTopLineBackToFillTheWindow) {
  Fixture f;
  std::vector<std::string> lines;
  for (int i = 1; i <= 100; ++i) lines.push_back("L" + std::to_string(i));
  f.load(lines);
  f.pane->GoToLine(100);
  f.pane->Repaint();
  EXPECT_EQ(f.row(19), " L100");
  // A vertical range is never 0, even for a short text.
  Fixture g;
  int lo = 0, hi = 0;
  // The fixture's own pane has no scroll bar, so a second pane is made with one. It is declared
  // after g and is therefore destroyed before g's frame.
  TWpPane short_pane(g.frame, win::client_rect(g.frame), win::WS_VISIBLE | win::WS_VSCROLL, nullptr);
  win::scroll_range(short_pane.window(), win::SB_VERT, &lo, &hi);
  short_pane.ResetView();
  win::scroll_range(short_pane.window(), win::SB_VERT, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
}

TEST(Pane, TopLineOfNinetyWithTwentyRowsBecomesEightyOne) {
  Fixture f;
  std::vector<std::string> lines;
  for (int i = 1; i <= 110; ++i) lines.push_back("L" + std::to_string(i));
  f.load(lines);
  f.pane->GoToLine(110);
  EXPECT_EQ(f.pane->top_line(), 90);
  for (int i = 0; i < 10; ++i) f.pane->text().DeleteLine(101);
  f.pane->Repaint();
  // The limit is 100 - 20 + 1 = 81, so L100 lands on row 18 and one row stays blank below it.
  EXPECT_EQ(f.pane->top_line(), 81);
  EXPECT_EQ(f.row(0), " L82");
  EXPECT_EQ(f.row(18), " L100");
}

TEST(Pane, TypingEnterBackspaceAndTabEditTheLines) {
  Fixture f;
  f.type("abc");
  f.key(win::VK_LEFT, TWpPane::kShift);
  // The two ends are not sorted: true gives the end that stayed at 3, false the one that moved to
  // 2.
  EXPECT_EQ(f.pane->GetPosition(true), (Pos{0, 3}));
  EXPECT_EQ(f.pane->GetPosition(false), (Pos{0, 2}));
  EXPECT_EQ(f.row(0), " abc");

  f.load({"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"});
  f.go(4, 0);
  f.type("\r");
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"ONE", "TWO", "THREE", "FOUR", "", "FIVE", "SIX"}));
  EXPECT_EQ(f.pane->cursor(), (Pos{5, 0}));
  EXPECT_EQ(*f.pane->text().GetLine(6), "FIVE");

  f.go(1, 0);
  // Backspace at column 0 joins the line to the one above, and the cursor lands at the seam, the
  // old length of "ONE".
  f.type("\b");
  EXPECT_EQ(f.lines()[0], "ONETWO");
  EXPECT_EQ(f.pane->cursor(), (Pos{0, 3}));

  f.load({"abc"});
  f.go(0, 3);
  f.type("\t");
  // Tab is stored as blanks up to the next stop, here five of them from column 3 to 8, and not as
  // a tab byte.
  EXPECT_EQ(f.lines()[0], "abc     ");
  EXPECT_EQ(f.pane->cursor().col, 8);

  // Enter in the middle of a line splits it; overwrite mode replaces.
  f.load({"HEADTAIL"});
  f.go(0, 4);
  f.type("\r");
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"HEAD", "TAIL"}));
  f.key(win::VK_INSERT);
  EXPECT_FALSE(f.pane->insert_mode());
  EXPECT_EQ(win::caret().width, 1);
  // After the split the cursor is at the start of "TAIL", so the X replaces its T.
  f.type("X");
  EXPECT_EQ(f.lines()[1], "XAIL");
  EXPECT_TRUE(f.pane->modified);
}

TEST(Pane, ATabSizeOfZeroDividesNothingByZero) {
  Fixture f;
  f.pane->tab_size = 0;
  f.load({"a\tb"});
  f.type("\t");
  // The typed tab becomes one blank in front, and the edit also stores the line's older tab as a
  // blank.
  EXPECT_EQ(f.lines()[0], " a b");  // expanded with a tab size of 1
  EXPECT_EQ(f.pane->cursor().col, 1);
  EXPECT_EQ(ExpandTabs("a\tb", 0), "a b");
}

TEST(Pane, CopyPutsTheSelectionOnTheClipboardAsCrLfLines) {
  Fixture f;
  f.load({"abcdef", "line two", "three", "four"});
  f.pane->SetSelection({2, 5}, {0, 2});
  f.key(win::VK_INSERT, TWpPane::kCtrl);
  // The selection ends at the end of "three", and the copy then closes with a line end. One that
  // stops inside its last line, such as "cd" below, gets none.
  EXPECT_EQ(f.clipboard(), "cdef\r\nline two\r\nthree\r\n");
  f.pane->SetSelection({0, 4}, {0, 2});
  f.key(win::VK_INSERT, TWpPane::kCtrl);
  EXPECT_EQ(f.clipboard(), "cd");
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"abcdef", "line two", "three", "four"}));
}

TEST(Pane, PasteUndoAndUndoAgain) {
  Fixture f;
  f.load({"leftright"});
  clip::open(0);
  clip::empty();
  clip::set_text("ONE\r\nTWO\r\nTHREE", clip::CF_TEXT);
  clip::close();
  f.go(0, 4);
  f.key(win::VK_INSERT, TWpPane::kShift);
  // The first pasted piece joins the text left of the cursor and the last one the text right of
  // it.
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"leftONE", "TWO", "THREEright"}));
  EXPECT_EQ(f.pane->cursor(), (Pos{2, 5}));
  f.pane->Undo();
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"leftright"}));
  // An undo can itself be undone: the second call puts the paste back and leaves it selected.
  f.pane->Undo();
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"leftONE", "TWO", "THREEright"}));
  EXPECT_EQ(f.pane->GetPosition(true), (Pos{0, 4}));
  EXPECT_EQ(f.pane->GetPosition(false), (Pos{2, 5}));
  f.pane->Repaint();
  // The re-inserted text is drawn in the selection's colours.
  const gdi::Projection p = gdi::projection(f.pane->window());
  // "TWO" lies wholly between the selection's ends, (0,4) and (2,5), and its first letter is in
  // cell 1 because of the margin.
  EXPECT_EQ(p.at(1, 1).bg, win::sys_color(win::COLOR_HIGHLIGHT));
  EXPECT_EQ(p.at(0, 1).bg, win::sys_color(win::COLOR_WINDOW));
}

TEST(Pane, PasteSplitsLongLinesAndLoneLineEndsWithoutLosingAByte) {
  Fixture f;
  const std::string long_line(4500, 'x');
  clip::open(0);
  clip::empty();
  clip::set_text("A\rB\nC\r\n" + long_line, clip::CF_TEXT);
  clip::close();
  f.key(win::VK_INSERT, TWpPane::kShift);
  const std::vector<std::string> lines = f.lines();
  // CR, LF and the CR LF pair each count as one break, giving A, B and C. The 4500 bytes are cut
  // into pieces of at most 2000, which makes three more lines.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "A");
  EXPECT_EQ(lines[1], "B");
  EXPECT_EQ(lines[2], "C");
  EXPECT_EQ(lines[3], std::string(2000, 'x'));
  EXPECT_EQ(lines[4], std::string(2000, 'x'));
  EXPECT_EQ(lines[5], std::string(500, 'x'));
}

TEST(Pane, CutFromRightToLeftThenUndoRestoresTheText) {
  Fixture f;
  f.load({"first line", "second line", "third"});
  f.pane->SetSelection({0, 6}, {1, 7});  // caret before anchor
  f.key(win::VK_DELETE, TWpPane::kCtrl);
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"first line", "third"}));
  EXPECT_EQ(f.clipboard(), "line\r\nsecond ");
  f.pane->Undo();
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"first line", "second line", "third"}));
  // Ctrl+Delete without a selection: the copy failure box.
  f.go(0, 0);
  ui::clear_boxes();
  f.key(win::VK_DELETE, TWpPane::kCtrl);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "Copy to clipboard failed");
  EXPECT_EQ(ui::boxes()[0].caption, "ERROR");
}

TEST(Pane, CtrlArrowsMoveByWords) {
  Fixture f;
  f.load({"abc def ghi"});
  f.go(0, 8);
  f.key(win::VK_LEFT, TWpPane::kCtrl);
  // Going left stops on the blank before "ghi", while going right stops on the first letter of the
  // next word.
  EXPECT_EQ(f.pane->cursor().col, 7);
  f.go(0, 0);
  f.key(win::VK_RIGHT, TWpPane::kCtrl);
  EXPECT_EQ(f.pane->cursor().col, 4);
  f.key(win::VK_END, TWpPane::kCtrl | TWpPane::kShift);
  EXPECT_EQ(f.pane->GetPosition(false), (Pos{0, 11}));
  EXPECT_EQ(f.pane->GetPosition(true), (Pos{0, 4}));
}

TEST(Pane, TheDeleteKeyJoinsLinesAtTheEndAndDeletesASelection) {
  Fixture f;
  f.load({"AB", "CD"});
  f.go(0, 2);
  f.key(win::VK_DELETE);
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"ABCD"}));
  f.pane->SetSelection({0, 3}, {0, 1});
  f.key(win::VK_DELETE);
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"AD"}));
  f.pane->Undo();
  // Only the last deletion comes back; the earlier join of the two lines stays.
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"ABCD"}));
}

TEST(Pane, TheMouseSetsTheCaretAndShiftClickExtendsTheSelection) {
  Fixture f;
  f.load({"abcdefgh", "second"});
  win::send(f.pane->window(), win::WM_LBUTTONDOWN, 0, uint32_t(16 + 20) << 16 | (10 + 3 * 8 + 2));
  win::send(f.pane->window(), win::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(f.pane->cursor(), (Pos{1, 3}));
  win::send(f.pane->window(), win::WM_LBUTTONDOWN, win::MK_SHIFT, uint32_t(2) << 16 | (10 + 6 * 8));
  win::send(f.pane->window(), win::WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(f.pane->GetPosition(true), (Pos{0, 6}));
  EXPECT_EQ(f.pane->GetPosition(false), (Pos{1, 3}));
}

// FindInPane and ReplaceSelection over the lines in their display form.
TEST(Find, SearchesSelectAndReplacementsAsTheirEdgeCasesSay) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    // Columns are those of the expanded line, so the X behind a tab is found at 8. A forward
    // search begins at the selection's end and a backward one before its start, so neither finds
    // the selected text again.
    Pos anchor, caret;
    bool match_case;
    int direction;
    const char* text;
    bool found;
    // The selection expected afterwards; a failed search leaves it as it was.
    Pos start, end;
  } cases[] = {
      {"after the last occurrence", {"one two", "two one"}, {1, 7}, {1, 7}, true, 1, "two", false, {1, 7}, {1, 7}},
      {"behind a tab", {"\tX"}, {0, 0}, {0, 0}, true, 1, "X", true, {0, 8}, {0, 9}},
      {"case-blind upper", {"SELECT A"}, {0, 0}, {0, 0}, false, 1, "select", true, {0, 0}, {0, 6}},
      {"case-blind mixed, next line", {"none", "x Select"}, {0, 0}, {0, 0}, false, 1, "select", true, {1, 2}, {1, 8}},
      {"match case refuses", {"SELECT"}, {0, 0}, {0, 0}, true, 1, "select", false, {0, 0}, {0, 0}},
      {"accented letters only themselves", {"\xC9T\xC9"}, {0, 0}, {0, 0}, false, 1, "\xE9t", false, {0, 0}, {0, 0}},
      {"towards the start", {"ab ab ab"}, {0, 6}, {0, 8}, true, -1, "ab", true, {0, 3}, {0, 5}},
      {"towards the start, line before", {"ab", "cd"}, {1, 0}, {1, 0}, true, -1, "ab", true, {0, 0}, {0, 2}},
      {"towards the end from the selection's end", {"ab ab"}, {0, 0}, {0, 2}, true, 1, "ab", true, {0, 3}, {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.load(c.lines);
    // SetSelection takes the caret first and the anchor second, the reverse of the table's order.
    f.pane->SetSelection(c.caret, c.anchor);
    EXPECT_EQ(FindInPane(*f.pane, c.match_case, c.direction, c.text), c.found);
    EXPECT_EQ(f.pane->GetPosition(true), c.start);
    EXPECT_EQ(f.pane->GetPosition(false), c.end);
  }
}

TEST(Find, ReplacingStoresTheLineExpandedAndKeepsTheCursorInIt) {
  Fixture f;
  f.load({"\tab\tcd"});
  ASSERT_TRUE(FindInPane(*f.pane, true, 1, "cd"));
  ReplaceSelection(*f.pane, "XYZ");
  EXPECT_EQ(f.lines()[0], "        ab      XYZ");
  // The tabs end at columns 8 and 16, so "cd" started at 16 and the three new letters end at 19.
  EXPECT_EQ(f.pane->GetPosition(false), (Pos{0, 19}));
  EXPECT_TRUE(f.pane->modified);
  f.load({"ab"});
  f.pane->SetSelection({0, 0}, {0, 0});
  ReplaceSelection(*f.pane, "");
  EXPECT_EQ(f.pane->cursor().col, 0);
  std::string shown;
  // A tab size of 0 gives an empty result here, unlike ExpandTabs, which treats 0 as 1.
  ExpandTabsTo(shown, "a\tb", 0);
  EXPECT_EQ(shown, "");
  ExpandTabsTo(shown, "a\tb", 4);
  EXPECT_EQ(shown, "a   b");
}

}  // namespace
}  // namespace qn::edit
