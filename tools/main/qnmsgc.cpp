// qnmsgc SOURCE OUTPUT [HEADER]
// Compiles the message source (data/messages.txt) into the message file
// QRNERR.BIN, and writes the header that names the message numbers
// (qn/message_numbers.h) when HEADER is given (only when its text changes).  Every error is printed as "SOURCE:LINE: text"; with any
// error nothing is written and a stale OUTPUT is removed, so the build
// fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "compiler_main.h"
#include "msgcomp.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnmsgc", argc, argv, true, &run, &code)) return code;
  const CompileResult r = compile_messages(run.view());
  if (!compiled(run, r.errors)) return 1;
  if (run.header)
    if (int c = write_header(run, message_numbers_header(r.messages)); c != 0) return c;
  return write_out(run, run.output, r.bytes);
}
