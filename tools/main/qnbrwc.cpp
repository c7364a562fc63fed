// qnbrwc SOURCE OUTPUT
// Compiles the BROWSE menu texts (data/qnrecbrw.txt) into QNRECBRW.BIN,
// the words BROWSE shows and reads.  Every error is printed as
// "SOURCE:LINE: text"; with any error nothing is written and a stale
// OUTPUT is removed, so the build fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "brwcomp.h"
#include "compiler_main.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnbrwc", argc, argv, false, &run, &code)) return code;
  const BrowseTextResult r = compile_browse_texts(run.view());
  if (!compiled(run, r.errors)) return 1;
  return write_out(run, run.output, r.bytes);
}
