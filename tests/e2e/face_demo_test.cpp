// The terminal face with frames of its own (facedemo under tmux): the
// menu bar and its popups on keys, a box asked through the menu, the
// modeless find dialog, moving between frames, a dialog laid out from its
// dialog units with a password field, resizes and a hang-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "tmux_session.h"

using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 10000;

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// facedemo started in the tmux terminal in a directory of its own, which
// is also its Windows directory; stderr_to, when given, is where its
// standard error goes.
struct Demo {
  Tmux t;
  std::string dir = qn::e2e::temp_dir();

  int shown_rows;  // the terminal's rows at the start

  explicit Demo(int cols = 80, int screen_rows = 25) : t(cols, screen_rows), shown_rows(screen_rows) {}

  bool start(const std::string& stderr_to = "") {
    if (!t.ok()) return false;
    t.line("cd " + dir + " && QUARN_WINDIR=" + dir + " sh -c 'echo $$ > pid; exec " + QN_FACEDEMO + "'" +
           (stderr_to.empty() ? "" : " 2>" + stderr_to) + "; echo demo-ended-$?");
    // Up when every window has painted: the menu bar on the first row,
    // the status bar on the last.
    return t.wait_until([&] { return row(0) == "File  Search" && row(static_cast<size_t>(shown_rows - 1)) == "Ready"; },
                        kWaitMs);
  }
  std::string row(size_t r) {
    std::vector<std::string> rows = t.screen();
    return r < rows.size() ? rows[r] : std::string();
  }
  // The screen column where text starts in row r (characters, not
  // bytes: the frame's lines are several bytes each); -1 when it is not
  // there.
  int col_of(size_t r, const std::string& text) {
    const std::string line = row(r);
    const size_t at = line.find(text);
    if (at == std::string::npos) return -1;
    int col = 0;
    for (size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
    return col;
  }
  // The row that holds text, -1 when none.
  int row_of(const std::string& text) {
    std::vector<std::string> rows = t.screen();
    for (size_t r = 0; r < rows.size(); ++r)
      if (has(rows[r], text)) return static_cast<int>(r);
    return -1;
  }
  pid_t pid() {
    std::ifstream f(dir + "/pid");
    pid_t p = 0;
    f >> p;
    return p;
  }
  ~Demo() {
    pid_t p = pid();
    if (p > 0 && ::kill(p, 0) == 0) ::kill(p, SIGTERM);
  }
};

// The shell has its terminal back as it was: lines read with echo, and
// the cursor shown.
void expect_given_back(Tmux& t) {
  EXPECT_EQ(t.format("#{cursor_flag}"), "1") << "the cursor is shown";
  t.line("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e -icanon -e -echo | tr '\\n' ' '; echo end");
  EXPECT_TRUE(t.wait_for("icanon echo end", 5000)) << t.text();
}

// Where the 24900 dialog's controls stand: the box of 158 by 161 dialog
// units is 40 columns and 21 rows inside its frame, centred.
struct Place {
  int row, col;
};
// The cell of dialog units (x, y); a control of one row stands on the row
// of its middle, so its y is given as top + height / 2.
Place place_of(int x, int y, int screen_rows, int screen_cols) {
  const int box_rows = (161 + 7) / 8 + 2, box_cols = (158 + 3) / 4 + 2;
  return {(screen_rows - box_rows) / 2 + 1 + y / 8, (screen_cols - box_cols) / 2 + 1 + x / 4};
}

void open_server_settings(Demo& d) {
  d.t.keys("M-f");
  ASSERT_TRUE(d.t.wait_for("Open...", kWaitMs)) << d.t.text();
  d.t.keys("Down");
  d.t.keys("Enter");
  ASSERT_TRUE(d.t.wait_for("Server Settings", kWaitMs)) << d.t.text();
}

}  // namespace

TEST(FaceDemo, TheMenuOpensOnKeysAndExitAsksAboutTheChangedPane) {
  Demo d;
  if (!d.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(d.start()) << d.t.text();
  EXPECT_EQ(d.t.pane_title(), "Demo");
  d.t.type("abc");
  ASSERT_TRUE(d.t.wait_for("Pane: abc", kWaitMs)) << d.t.text();

  d.t.keys("M-f");
  ASSERT_TRUE(d.t.wait_for("Exit", kWaitMs)) << d.t.text();
  const int exit_row = d.row_of("Exit");
  const int new_row = d.row_of("New");
  EXPECT_EQ(new_row, 2) << "the popup's box stands under its title\n" << d.t.text();
  EXPECT_TRUE(has(d.row(static_cast<size_t>(exit_row - 1)), "\u251C\u2500\u2500")) << "a line above Exit\n"
                                                                                 << d.t.text();
  EXPECT_TRUE(has(d.row(static_cast<size_t>(d.row_of("Open..."))), "Open...")) << d.t.text();
  EXPECT_EQ(d.row(0).substr(0, 12), "File  Search");

  // Down over Open... and past the line to Exit, then Enter: the pane
  // changed, so a box asks.
  d.t.keys("Down");
  d.t.keys("Down");
  d.t.keys("Enter");
  ASSERT_TRUE(d.t.wait_for("Keep the changes to the pane?", kWaitMs)) << d.t.text();
  const std::string box = d.t.text();
  for (const char* b : {"[ Yes ]", "[ No ]", "[ Cancel ]"}) EXPECT_TRUE(has(box, b)) << b << "\n" << box;
  d.t.type("n");
  ASSERT_TRUE(d.t.wait_for("demo-ended-0", kWaitMs)) << d.t.text();
  expect_given_back(d.t);
}

TEST(FaceDemo, CtrlFOpensTheModelessFindDialogWhoseRequestsReachTheStatusBar) {
  Demo d;
  if (!d.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(d.start()) << d.t.text();
  EXPECT_EQ(d.row(24), "Ready") << "the status bar on the last row";
  d.t.keys("C-f");
  ASSERT_TRUE(d.t.wait_for("Find what:", kWaitMs)) << d.t.text();
  d.t.type("x");
  d.t.keys("Enter");
  ASSERT_TRUE(d.t.wait_until([&] { return d.row(24) == "Find request: x"; }, kWaitMs)) << d.t.text();
  EXPECT_TRUE(has(d.t.text(), "Find what:")) << "the dialog stays open";
  d.t.keys("Escape");
  ASSERT_TRUE(d.t.wait_until([&] { return d.row(24) == "Find closed"; }, kWaitMs)) << d.t.text();
  EXPECT_FALSE(has(d.t.text(), "Find what:")) << d.t.text();
  // The keys go to the pane again.
  d.t.type("q");
  EXPECT_TRUE(d.t.wait_for("Pane: q", kWaitMs)) << d.t.text();
}

TEST(FaceDemo, CtrlF12MovesBetweenTheFrames) {
  Demo d;
  if (!d.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(d.start()) << d.t.text();
  d.t.keys("C-F12");
  ASSERT_TRUE(d.t.wait_until([&] { return d.t.pane_title() == "Second"; }, kWaitMs)) << d.t.pane_title();
  EXPECT_TRUE(d.t.wait_for("Second window", kWaitMs)) << d.t.text();
  EXPECT_NE(d.row(0), "File  Search") << "Second has no menu\n" << d.t.text();
  d.t.keys("C-F12");
  ASSERT_TRUE(d.t.wait_until([&] { return d.t.pane_title() == "Demo"; }, kWaitMs)) << d.t.pane_title();
  // The focus is back in the pane.
  d.t.type("z");
  EXPECT_TRUE(d.t.wait_for("Pane: z", kWaitMs)) << d.t.text();
  // Ctrl+Shift+F12 goes the other way round, to Second again.
  d.t.keys("C-S-F12");
  EXPECT_TRUE(d.t.wait_until([&] { return d.t.pane_title() == "Second"; }, kWaitMs)) << d.t.pane_title();
}

TEST(FaceDemo, TheDialogStandsAtItsDialogUnitsAndNeverShowsThePassword) {
  // Standard error to the log (a terminal) and to a file.
  for (const std::string& redirect : {std::string(), std::string("stderr.txt")}) {
    Demo d;
    if (!d.t.ok()) GTEST_SKIP() << "no tmux";
    ASSERT_TRUE(d.start(redirect.empty() ? "" : d.dir + "/" + redirect)) << d.t.text();
    open_server_settings(d);
    const Place corner = place_of(0, 0, 25, 80);
    EXPECT_TRUE(has(d.row(static_cast<size_t>(corner.row - 1)), "\u2500 Server Settings \u2500")) << d.t.text();
    struct Label {
      const char* text;
      int x, y;
    } labels[] = {{"Database Type:", 7, 7}, {"Server Name:", 7, 23}, {"Source:", 7, 39},
                  {"Database:", 7, 55},     {"User Id:", 7, 71},     {"Password:", 7, 87}};
    for (const Label& l : labels) {
      const Place p = place_of(l.x, l.y + 4, 25, 80);  // labels are 8 units high
      EXPECT_EQ(d.col_of(static_cast<size_t>(p.row), l.text), p.col) << l.text << "\n" << d.t.text();
    }
    const Place shown_kind = place_of(70, 5 + 6, 25, 80);  // edits are 12 units high
    EXPECT_EQ(d.col_of(static_cast<size_t>(shown_kind.row), "ZRA"), shown_kind.col)
        << "the read-only edit over the hidden list\n" << d.t.text();
    // Tab from the kind over the server, source, database and user to the
    // password.
    const Place password = place_of(70, 85 + 6, 25, 80);
    for (int i = 0; i < 5; ++i) d.t.keys("Tab");
    ASSERT_TRUE(d.t.wait_until([&] { return d.t.cursor() == std::make_pair(password.col, password.row); }, kWaitMs))
        << d.t.cursor().first << "," << d.t.cursor().second << "\n" << d.t.text();
    d.t.type("tiger");
    ASSERT_TRUE(
        d.t.wait_until([&] { return d.col_of(static_cast<size_t>(password.row), "*****") == password.col; }, kWaitMs))
        << d.t.text();
    EXPECT_FALSE(has(d.t.text(), "tiger"));
    d.t.keys("Escape");
    ASSERT_TRUE(d.t.wait_until([&] { return d.row(24) == "Server Settings: 2"; }, kWaitMs)) << d.t.text();
    EXPECT_FALSE(has(d.t.text(), "tiger"));
    d.t.keys("M-f");
    ASSERT_TRUE(d.t.wait_for("Exit", kWaitMs)) << d.t.text();
    d.t.keys("x");
    ASSERT_TRUE(d.t.wait_for("demo-ended-0", kWaitMs)) << d.t.text();
    const std::string written = redirect.empty() ? read_file(d.dir + "/quarn.log") : read_file(d.dir + "/" + redirect);
    EXPECT_TRUE(has(written, "Server Settings") || has(written, "SERVERSET")) << "the dialog is told\n" << written;
    EXPECT_FALSE(has(written, "tiger")) << written;
    EXPECT_FALSE(has(read_file(d.dir + "/quarn.log"), "tiger"));
  }
}

TEST(FaceDemo, AResizeRedrawsTheFrameAndTheDialogAndAHangUpGivesTheTerminalBack) {
  Demo d;
  if (!d.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(d.start()) << d.t.text();
  d.t.resize(100, 30);
  ASSERT_TRUE(d.t.wait_until([&] { return d.row(29) == "Ready"; }, kWaitMs)) << "the status bar on the last row\n"
                                                                             << d.t.text();
  EXPECT_EQ(d.row(0), "File  Search");
  open_server_settings(d);
  EXPECT_TRUE(has(d.row(static_cast<size_t>(place_of(0, 0, 30, 100).row - 1)), "Server Settings")) << d.t.text();
  // Smaller than the dialog: the box is cut, the focus kept in view.
  d.t.resize(60, 16);
  for (int i = 0; i < 5; ++i) d.t.keys("Tab");
  d.t.type("abc");
  ASSERT_TRUE(d.t.wait_for("***", kWaitMs)) << "the password field in view\n" << d.t.text();
  EXPECT_TRUE(d.t.wait_for("Password:", kWaitMs)) << d.t.text();
  d.t.resize(80, 25);
  const Place label = place_of(7, 87 + 4, 25, 80);
  ASSERT_TRUE(
      d.t.wait_until([&] { return d.col_of(static_cast<size_t>(label.row), "Password:") == label.col; }, kWaitMs))
      << d.t.text();
  ASSERT_GT(d.pid(), 0);
  ::kill(d.pid(), SIGHUP);
  ASSERT_TRUE(d.t.wait_for("demo-ended-", kWaitMs)) << d.t.text();
  expect_given_back(d.t);
}

TEST(FaceDemo, ThePixelPaneShowsItsTextAtItsCellsAndKeepsItThroughKeysAndAResize) {
  Demo d;
  if (!d.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(d.start()) << d.t.text();
  // The pane drawn in pixels stands 23 columns in from the pane's right
  // edge on its second row (screen row 2 under the menu bar), its texts
  // 8 pixels in: one column.
  auto reads_at = [&](int cols, size_t row, const std::string& text) {
    return d.col_of(row, text) == cols - 23 + 1;
  };
  ASSERT_TRUE(d.t.wait_until([&] { return reads_at(80, 2, "Total 12.50"); }, kWaitMs)) << d.t.text();
  EXPECT_TRUE(reads_at(80, 3, "Keys 0")) << d.t.text();
  // A key typed into the pane counts there: the pixel pane is drawn anew.
  d.t.type("ab");
  ASSERT_TRUE(d.t.wait_until([&] { return reads_at(80, 3, "Keys 2"); }, kWaitMs)) << d.t.text();
  EXPECT_TRUE(d.t.wait_for("Pane: ab", kWaitMs)) << d.t.text();
  EXPECT_TRUE(reads_at(80, 2, "Total 12.50")) << d.t.text();
  // A wider terminal moves it with the pane's right edge.
  d.t.resize(100, 30);
  ASSERT_TRUE(d.t.wait_until([&] { return reads_at(100, 2, "Total 12.50"); }, kWaitMs)) << d.t.text();
  EXPECT_TRUE(reads_at(100, 3, "Keys 2")) << d.t.text();
  EXPECT_EQ(d.row(29), "Ready");
  // A terminal narrower than the pixel pane: it stands at the pane's left
  // edge, cut by the pane's scroll bar in the last column.
  d.t.resize(16, 12);
  ASSERT_TRUE(d.t.wait_until([&] { return d.row(11) == "Ready"; }, kWaitMs)) << d.t.text();
  EXPECT_EQ(d.col_of(2, "Total 12.50"), 1) << d.t.text();
  EXPECT_EQ(d.col_of(3, "Keys 2"), 1) << d.t.text();
  EXPECT_EQ(d.col_of(3, "\u2591"), 15) << "the scroll bar's track over it\n" << d.t.text();
  d.t.resize(80, 25);
  ASSERT_TRUE(d.t.wait_until([&] { return reads_at(80, 2, "Total 12.50"); }, kWaitMs)) << d.t.text();
  d.t.keys("M-f");
  ASSERT_TRUE(d.t.wait_for("Exit", kWaitMs)) << d.t.text();
  d.t.keys("x");
  ASSERT_TRUE(d.t.wait_for("Keep the changes", kWaitMs)) << d.t.text();
  d.t.type("n");
  ASSERT_TRUE(d.t.wait_for("demo-ended-0", kWaitMs)) << d.t.text();
  expect_given_back(d.t);
}
