// qnautc SOURCE OUTPUT
// Compiles the preset-text source (data/masterbin/qnautdat.txt) into
// QNAUTDAT.BIN, the member of the MASTERBIN archive that the preset-text
// reader loads.  Every error is printed as "SOURCE:LINE: text"; with any
// error nothing is written and a stale OUTPUT is removed, so the build
// fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "autcomp.h"
#include "compiler_main.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnautc", argc, argv, false, &run, &code)) return code;
  const AutdatResult r = compile_autdat(run.view());
  if (!compiled(run, r.errors)) return 1;
  return write_out(run, run.output, r.bytes);
}
