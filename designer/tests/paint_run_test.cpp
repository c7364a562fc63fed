// The PAINT run's rules that need no screen: the file-name rule and the
// BROWSE command that Ctrl-Q hands the engine.
#include <gtest/gtest.h>

#include <string>

#include "paint_run.h"

namespace qn::design {
namespace {

TEST(PaintFileName, TheTypeIsAddedAndABrowseFormKnownByTheNamePartOnly) {
  struct Case {
    const char* name;
    const char* path;
    bool browse_form;
  } cases[] = {
      {"X", "X.QEX", false},
      {"X.QEX", "X.QEX", false},
      {"EMPF.BRC", "EMPF.BRC", true},
      {"X.brc", "X.brc", false},                    // the comparison is exact
      {"X.BRCX", "X.BRCX", true},                   // the type begins with .BRC
      {"X.A.BRC", "X.A.BRC", false},                // from the first dot
      {"A.B\\FORM", "A.B\\FORM.QEX", false},        // a dot in a directory counts for nothing
      {"A.BRC\\FORM", "A.BRC\\FORM.QEX", false},
      {"C:FORM", "C:FORM.QEX", false},
      {"DIR/A.B/FORM.BRC", "DIR/A.B/FORM.BRC", true},
  };
  for (const Case& c : cases) {
    const PaintName n = paint_file_name(c.name);
    EXPECT_EQ(n.path, c.path) << c.name;
    EXPECT_EQ(n.browse_form, c.browse_form) << c.name;
  }
}

TEST(BrowseChainCommand, WordsStandAtTheirColumnsAndTheLengthCountsOneBlankAfter) {
  struct Case {
    const char* what;
    std::string master, path;
    bool new_file;
    std::string command;
  } cases[] = {
      {"a master and a form", "EMP     ", "EMPF.BRC", false, "BROWSE  FILE  EMP       WITH  EMPF.BRC "},
      {"a master and a new screen", "EMP     ", "", true, "BROWSE  FILE  EMP       WITH NONE "},
      {"no master", "", "F.BRC", false, "BROWSE  WITH  F.BRC "},
      {"no master, a new screen", "", "", true, "BROWSE  WITH NONE "},
  };
  for (const Case& c : cases) EXPECT_EQ(browse_chain_command(c.master, c.path, c.new_file), c.command) << c.what;
}

}  // namespace
}  // namespace qn::design
