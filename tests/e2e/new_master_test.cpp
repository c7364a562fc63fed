// A new master described while painting, at the terminal (tmux, 80x25) in
// a fresh directory: PAINT without a master shows the master-file menu
// (Esc leaves it with nothing run); its new-master entry, a segment named
// with Ctrl-L, two fields with Ctrl-V, both placed, F4: the master file is
// written beside the screen's procedure, CREATE FILE makes its database,
// ?F lists its fields and the local database engine opens it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn_run.h"
#include "scan_install.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 10000;

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct Session {
  Tmux t{80, 25};
  std::string dir = temp_dir();
  bool start() {
    t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + temp_dir() + " " + scan_quarn() + "; echo quarn-ended-$?");
    return t.wait_for(">>", kWaitMs);
  }
  bool gone(const std::string& text) {
    return t.wait_until([&] { return !has(t.text(), text); }, kWaitMs);
  }
  bool prompt_back() {
    return t.wait_until([&] {
      for (const std::string& row : t.screen())
        if (row.rfind(">>", 0) == 0) return !has(t.text(), "Column ") && !has(t.text(), "MASTER FILES");
      return false;
    }, kWaitMs);
  }
  // Answers the field dialog: name, alias, format A and its length, the
  // key and index answers ("+" yes, "" no).
  bool master_field(const std::string& name, const std::string& alias, const std::string& length, bool key,
                    bool index) {
    t.keys("C-v");
    if (!t.wait_for("Alias:", kWaitMs)) return false;
    t.line(name);
    t.line(alias);
    if (!t.wait_for("FORMAT", kWaitMs)) return false;
    t.keys("Enter");
    if (!t.wait_for("Length of the alphanumeric", kWaitMs)) return false;
    t.line(length);
    if (!t.wait_for("A" + length, kWaitMs)) return false;
    if (key) t.type("+");
    t.keys("Enter");
    if (index) t.type("+");
    t.keys("Enter");
    return gone("Alias:");
  }
  // Places the n-th master field of the picker at the cursor.
  bool place(int n, const std::string& item) {
    t.keys("F6");
    if (!t.wait_for(item, kWaitMs)) return false;
    for (int k = 0; k < n; ++k) t.keys("Down");
    t.keys("Enter");
    return gone(item);
  }
};

TEST(NewMaster, DescribedWhilePaintingItIsWrittenCreatedListedAndOpened) {
  Session s;
  if (!s.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(s.start()) << s.t.text();

  // Without a master PAINT offers the menu; Esc leaves it and runs nothing.
  s.t.line("PAINT FORM");
  ASSERT_TRUE(s.t.wait_for("MASTER FILE FOR PAINT", kWaitMs)) << s.t.text();
  EXPECT_TRUE(has(s.t.text(), "(no master)")) << s.t.text();
  EXPECT_TRUE(has(s.t.text(), "(a new master)")) << s.t.text();
  EXPECT_TRUE(has(s.t.text(), "Esc leaves without one.")) << s.t.text();
  s.t.keys("Escape");
  ASSERT_TRUE(s.prompt_back()) << s.t.text();
  EXPECT_FALSE(exists(s.dir + "/FORM.QEX"));
  EXPECT_FALSE(has(s.t.text(), "UNRECOGNIZED")) << s.t.text();

  // The new-master entry, named EMPN, suffix QRN.
  s.t.line("PAINT");
  ASSERT_TRUE(s.t.wait_for("(a new master)", kWaitMs)) << s.t.text();
  s.t.keys("Down");
  s.t.keys("Enter");
  ASSERT_TRUE(s.t.wait_for("File name:", kWaitMs)) << s.t.text();
  s.t.line("EMPN");
  ASSERT_TRUE(s.t.wait_for("SUFFIX", kWaitMs)) << s.t.text();
  s.t.keys("Enter");
  ASSERT_TRUE(s.t.wait_for("Column  1", kWaitMs)) << s.t.text();
  // PAINT opens with its menu bar: Esc closes it.
  ASSERT_TRUE(s.t.wait_for("Attributes", kWaitMs)) << s.t.text();
  s.t.keys("Escape");
  ASSERT_TRUE(s.t.wait_until([&] { return !has(s.t.text(), "Attributes"); }, kWaitMs)) << s.t.text();

  // The segment, then the two fields.
  s.t.keys("C-l");
  ASSERT_TRUE(s.t.wait_for("Name of the new segment", kWaitMs)) << s.t.text();
  s.t.line("EMPSEG");
  ASSERT_TRUE(s.t.wait_for("SEGMENT TYPE", kWaitMs)) << s.t.text();
  EXPECT_FALSE(has(s.t.text(), "unique")) << "the first segment is offered S and SH\n" << s.t.text();
  s.t.keys("Enter");
  ASSERT_TRUE(s.gone("SEGMENT TYPE")) << s.t.text();
  ASSERT_TRUE(s.master_field("EMP_ID", "EID", "6", true, true)) << s.t.text();
  ASSERT_TRUE(s.master_field("LAST_NAME", "", "12", false, false)) << s.t.text();

  // Both placed, a column in (the leading marker needs one) and two lines
  // apart; F4 and yes.
  s.t.keys("Right");
  ASSERT_TRUE(s.t.wait_for("Column  2", kWaitMs)) << s.t.text();
  ASSERT_TRUE(s.place(1, "EMP_ID        A6")) << s.t.text();
  s.t.keys("Down");
  s.t.keys("Down");
  ASSERT_TRUE(s.t.wait_for("Line  3", kWaitMs)) << s.t.text();
  ASSERT_TRUE(s.place(2, "LAST_NAME     A12")) << s.t.text();
  s.t.keys("F4");
  // A screen without a name asks for one.
  ASSERT_TRUE(s.t.wait_for("File name:", kWaitMs)) << s.t.text();
  s.t.line("EMPS");
  ASSERT_TRUE(s.t.wait_for("Leave the painter", kWaitMs)) << s.t.text();
  s.t.keys("Enter");
  ASSERT_TRUE(s.prompt_back()) << s.t.text();

  EXPECT_EQ(read_file(s.dir + "/EMPN.MAS"),
            "FILENAME=EMPN, SUFFIX=QRN\r\n"
            "SEGNAME=EMPSEG, SEGTYPE=S1\r\n"
            "FIELDNAME=EMP_ID,EID,A6, FIELDTYPE=I,$\r\n"
            "FIELDNAME=LAST_NAME,,A12,$\r\n");
  const std::string qex = read_file(s.dir + "/EMPS.QEX");
  EXPECT_TRUE(has(qex, "MODIFY FILE EMPN")) << qex;
  EXPECT_TRUE(has(qex, "<EMP_ID>")) << qex;
  EXPECT_TRUE(has(qex, "<LAST_NAME>")) << qex;

  // The master serves the engine and the local database engine.
  s.t.line("CREATE FILE EMPN");
  s.t.line("?F EMPN");
  ASSERT_TRUE(s.t.wait_for("EMP_ID        LAST_NAME", kWaitMs)) << s.t.text();
  EXPECT_FALSE(has(s.t.text(), "ERROR")) << s.t.text();
  s.t.line("FIN");
  EXPECT_TRUE(s.t.wait_for("quarn-ended-0", kWaitMs)) << s.t.text();
  EXPECT_TRUE(exists(s.dir + "/EMPN.QRN"));

  Invocation r;
  r.program = QN_HLIDEMO;
  r.args = {"EMPN"};
  r.cwd = s.dir;
  r.input = "EMPSEG A100 SMITH\n";
  const Result out = run(r);
  EXPECT_EQ(out.status, 0) << out.out << out.err;
  EXPECT_FALSE(has(out.out, "open: status")) << out.out;
  EXPECT_TRUE(has(out.out, "EMPSEG   A100   SMITH")) << out.out;
  EXPECT_TRUE(has(out.out, "EMPSEG   under SYSTEM  : 1 instances (S   )")) << out.out;
}

}  // namespace

namespace {

TEST(NewMaster, ABreakInTheMasterMenuRunsNothing) {
  Session s;
  if (!s.t.ok()) GTEST_SKIP() << "no tmux";
  ASSERT_TRUE(s.start()) << s.t.text();
  s.t.line("PAINT FORM");
  ASSERT_TRUE(s.t.wait_for("MASTER FILE FOR PAINT", kWaitMs)) << s.t.text();
  s.t.keys("C-c");
  ASSERT_TRUE(s.t.wait_for("Kill Execution", kWaitMs)) << s.t.text();
  s.t.keys("K");
  ASSERT_TRUE(s.prompt_back()) << s.t.text();
  EXPECT_FALSE(has(s.t.text(), "A new screen.")) << "the painter is not started\n" << s.t.text();
  EXPECT_FALSE(exists(s.dir + "/FORM.QEX"));
  s.t.line("FIN");
  EXPECT_TRUE(s.t.wait_for("quarn-ended-0", kWaitMs)) << s.t.text();
}

}  // namespace
