// qnresc SOURCE OUTPUT
// Compiles a library's resource source (data/qwdesk.txt) into the C++
// tables of its string table and dialog templates.  Every error is
// printed as "SOURCE:LINE: text"; with any error nothing is written and a
// stale OUTPUT is removed, so the build fails.
#include <string>
#include <vector>

#include "compiler_main.h"
#include "rescomp.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnresc", argc, argv, false, &run, &code)) return code;
  const ResourceResult r = compile_resources(run.view());
  if (!compiled(run, r.errors)) return 1;
  return write_out(run, run.output, std::vector<uint8_t>(r.source.begin(), r.source.end()));
}
