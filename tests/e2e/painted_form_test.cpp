// Browse forms the screen designer saves open in BROWSE at the terminal
// (tmux): the texts of painted_forms.h, which the designer's tests hold its
// PAINT writer to, shape BROWSE's display of a file's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "painted_forms.h"
#include "quarn_run.h"
#include "scan_install.h"
#include "tmux_session.h"

using namespace qn::e2e;
using qn::test::Tmux;

namespace {

constexpr int kWaitMs = 10000;

TEST(PaintedForms, EachSavedBrowseFormOpensInBrowse) {
  Tmux t(80, 25);
  if (!t.ok()) GTEST_SKIP() << "no tmux";
  const std::string dir = temp_dir(), windir = temp_dir();
  write_file(dir + "/EMP.MAS",
             "FILENAME=EMP, SUFFIX=QRN,$\nSEGNAME=S1, SEGTYPE=S1,$\n"
             "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
             "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
  {
    Invocation r;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.cwd = dir;
    r.input = "S1 A100 SMITH 1500\n";
    ASSERT_EQ(run(r).status, 0);
  }
  t.line("cd " + dir + " && env -u QRNLOAD QUARN_WINDIR=" + windir + " " + scan_quarn() + "; echo quarn-ended-$?");
  ASSERT_TRUE(t.wait_for(">>", kWaitMs)) << t.text();
  const struct {
    const char* form;
    const char* label;               // a text of the form before a record
    std::vector<std::string> shown;  // texts on the screen with the record
  } forms[] = {
      {painted::kFieldsAndColours, "Employee number", {"Employee number A100", "SMITH", "Monthly pay", "1,500.00"}},
      {painted::kLongRows, "Far down", {std::string(70, '-') + "Number", "A100", "Far down"}},
  };
  for (const auto& f : forms) {
    write_file(dir + "/EMP.BRC", f.form);
    t.line("BROWSE FILE EMP");
    ASSERT_TRUE(t.wait_for("Next record", kWaitMs)) << f.form << t.text();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_until([&] { return t.text().find("Next record") == std::string::npos &&
                                          t.text().find(f.label) != std::string::npos; }, kWaitMs))
        << f.form << t.text();
    t.keys("F8");
    for (const std::string& s : f.shown) EXPECT_TRUE(t.wait_for(s, kWaitMs)) << s << "\n" << f.form << t.text();
    EXPECT_EQ(t.text().find("Error in the browse form"), std::string::npos) << f.form << t.text();
    t.keys("F3");
    ASSERT_TRUE(t.wait_until([&] { return t.text().find("File: EMP") == std::string::npos; }, kWaitMs)) << t.text();
  }
  t.line("FIN");
  EXPECT_TRUE(t.wait_for("quarn-ended-0", kWaitMs)) << t.text();
}

}  // namespace
