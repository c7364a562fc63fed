// qnvtc SOURCE OUTPUT
// Compiles the terminal session's texts (data/masterbin/qnvtbin.txt) into
// QNVTBIN.BIN, the member of the MASTERBIN archive that QWTERM loads.
// Every error is printed as "SOURCE:LINE: text"; with any error nothing is
// written and a stale OUTPUT is removed, so the build fails.
#include "compiler_main.h"
#include "vtcomp.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnvtc", argc, argv, false, &run, &code)) return code;
  const VtTextResult r = compile_vt_texts(run.view());
  if (!compiled(run, r.errors)) return 1;
  return write_out(run, run.output, r.bytes);
}
