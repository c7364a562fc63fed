// qnbrwc SOURCE OUTPUT
// Compiles the BROWSE menu texts (data/qnrecbrw.txt) into QNRECBRW.BIN,
// the words BROWSE shows and reads.  Every error is printed as
// "SOURCE:LINE: text"; with any error nothing is written and a stale
// OUTPUT is removed, so the build fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "brwcomp.h"
#include "fileio.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  if (argc != 3) {
    std::fprintf(stderr, "usage: qnbrwc SOURCE OUTPUT\n");
    return 2;
  }
  const std::string source = argv[1], output = argv[2];
  auto text = read_file(source);
  if (!text) {
    std::fprintf(stderr, "qnbrwc: cannot read %s\n", source.c_str());
    remove_file(output);
    return 1;
  }
  BrowseTextResult r = compile_browse_texts(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!r.ok()) {
    for (const Diagnostic& d : r.errors) std::fprintf(stderr, "%s\n", format_diagnostic(source, d).c_str());
    std::fprintf(stderr, "qnbrwc: %zu error(s); %s not written\n", r.errors.size(), output.c_str());
    remove_file(output);
    return 1;
  }
  std::string error;
  if (!write_file(output, r.bytes, error)) {
    std::fprintf(stderr, "qnbrwc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
