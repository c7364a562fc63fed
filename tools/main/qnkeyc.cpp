// qnkeyc SOURCE OUTPUT
// Compiles the master keyword source (data/masterkeys.txt) into the C++
// table of the database-file library.  Every error is printed as
// "SOURCE:LINE: text"; with any error nothing is written and a stale
// OUTPUT is removed, so the build fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "compiler_main.h"
#include "keycomp.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnkeyc", argc, argv, false, &run, &code)) return code;
  const KeywordResult r = compile_keywords(run.view());
  if (!compiled(run, r.errors)) return 1;
  return write_out(run, run.output, std::vector<uint8_t>(r.source.begin(), r.source.end()));
}
