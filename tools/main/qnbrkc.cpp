// qnbrkc SOURCE OUTPUT
// Compiles the break-menu source (data/masterbin/brkbin.txt) into
// BRKBIN.BIN, the member of the MASTERBIN archive that the break key's
// menus come from.  Every error is printed as "SOURCE:LINE: text"; with
// any error nothing is written and a stale OUTPUT is removed, so the build
// fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "brkcomp.h"
#include "compiler_main.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnbrkc", argc, argv, false, &run, &code)) return code;
  const BrkbinResult r = compile_brkbin(run.view());
  if (!compiled(run, r.errors)) return 1;
  return write_out(run, run.output, r.bytes);
}
