// qnverbc SOURCE OUTPUT [HEADER]
// Compiles the verb source (data/verbs.txt) into the verb file
// QRNVERB.BIN, and writes the header that names the verb numbers
// (qn/verb_numbers.h) when HEADER is given (only when its text changes).  Every error is printed as "SOURCE:LINE: text"; with any
// error nothing is written and a stale OUTPUT is removed, so the build
// fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "compiler_main.h"
#include "verbcomp.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnverbc", argc, argv, true, &run, &code)) return code;
  const VerbResult r = compile_verbs(run.view());
  if (!compiled(run, r.errors)) return 1;
  if (run.header) {
    Diagnostics errors;
    const std::string header = verb_numbers_header(r.words, &errors);
    if (!compiled(run, errors, false)) return 1;
    if (int c = write_header(run, header); c != 0) return c;
  }
  return write_out(run, run.output, r.bytes);
}
