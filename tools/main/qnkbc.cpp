// qnkbc SOURCE DIRECTORY
// Compiles the terminal session's key maps (data/keymaps.txt) into one
// .KB2 file each in DIRECTORY.  Every error is printed as "SOURCE:LINE:
// text"; with any error no map is written.
#include "compiler_main.h"
#include "kbcomp.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  CompilerRun run;
  int code = 0;
  if (!start_compiler("qnkbc", argc, argv, false, &run, &code)) return code;
  const KeyMapResult r = compile_key_maps(run.view());
  if (!r.ok()) {
    for (const Diagnostic& d : r.errors) std::fprintf(stderr, "%s\n", format_diagnostic(run.source, d).c_str());
    std::fprintf(stderr, "qnkbc: %zu error(s); no map written\n", r.errors.size());
    return 1;
  }
  for (const KeyMap& m : r.maps)
    if (int status = write_out(run, run.output + "/" + m.name, m.bytes); status != 0) return status;
  return 0;
}
