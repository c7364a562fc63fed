// qnstyrec [-n N] FIXTURE REPORT
// Writes a styled report's three files from a readable fixture (see
// tools/src/styrec.h): REPORT, and its line and page index beside it under
// the names the viewer derives.  With -n only the first N lines get their
// index entries (and only the pages that begin in them), so a test can
// grow a report while it is read.  Errors are printed as
// "FIXTURE:LINE: text"; with any error nothing is written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fileio.h"
#include "qn/styled_files.h"
#include "styrec.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  int indexed = -1, arg = 1;
  if (argc == 5 && std::string(argv[1]) == "-n") {
    indexed = std::atoi(argv[2]);
    arg = 3;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: qnstyrec [-n LINES] FIXTURE REPORT\n");
    return 2;
  }
  const std::string fixture = argv[arg], report = argv[arg + 1];
  auto text = read_file(fixture);
  if (!text) {
    std::fprintf(stderr, "%s: cannot be read\n", fixture.c_str());
    return 1;
  }
  Diagnostics errors;
  const StyledReport r =
      compile_styled({reinterpret_cast<const char*>(text->data()), text->size()}, indexed, &errors);
  for (const Diagnostic& d : errors) std::fprintf(stderr, "%s\n", format_diagnostic(fixture, d).c_str());
  if (!errors.empty()) return 1;
  std::string why;
  if (!write_file(report, r.report, why) || !write_file(qn::styfile::index_name(report, ".lid"), r.lid, why) ||
      !write_file(qn::styfile::index_name(report, ".pid"), r.pid, why)) {
    std::fprintf(stderr, "qnstyrec: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
