// qnscanc SOURCE OUTPUT
// Compiles the SCAN text source (data/scandata.txt) into SCANDATA.BIN,
// the words and texts of SCAN and BROWSE.  Every error is printed as
// "SOURCE:LINE: text"; with any error nothing is written and a stale
// OUTPUT is removed, so the build fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "scancomp.h"
#include "compiler_main.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnscanc", argc, argv, false, &run, &code)) return code;
  const ScandataResult r = compile_scandata(run.view());
  if (!compiled(run, r.errors)) return 1;
  return write_out(run, run.output, r.bytes);
}
