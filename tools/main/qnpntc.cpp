// qnpntc SOURCE BROWSE_SOURCE OUTPUT
// Compiles the screen designer's messages (data/painterr.txt) into
// PAINTERR.BIN, taking the texts it refers to from BROWSE's menu texts
// (data/qnrecbrw.txt).  Every error is printed as "SOURCE:LINE: text";
// with any error nothing is written and a stale OUTPUT is removed, so the
// build fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "brwcomp.h"
#include "fileio.h"
#include "pntcomp.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  if (argc != 4) {
    std::fprintf(stderr, "usage: qnpntc SOURCE BROWSE_SOURCE OUTPUT\n");
    return 2;
  }
  const std::string source = argv[1], browse_source = argv[2], output = argv[3];
  auto text = read_file(source);
  auto browse_text = read_file(browse_source);
  if (!text || !browse_text) {
    std::fprintf(stderr, "qnpntc: cannot read %s\n", (!text ? source : browse_source).c_str());
    remove_file(output);
    return 1;
  }
  BrowseLists browse =
      read_browse_lists(std::string_view(reinterpret_cast<const char*>(browse_text->data()), browse_text->size()));
  if (!browse.ok()) {
    for (const Diagnostic& d : browse.errors) std::fprintf(stderr, "%s\n", format_diagnostic(browse_source, d).c_str());
    std::fprintf(stderr, "qnpntc: %s has errors; %s not written\n", browse_source.c_str(), output.c_str());
    remove_file(output);
    return 1;
  }
  PaintTextResult r =
      compile_paint_texts(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), browse.lists);
  if (!r.ok()) {
    for (const Diagnostic& d : r.errors) std::fprintf(stderr, "%s\n", format_diagnostic(source, d).c_str());
    std::fprintf(stderr, "qnpntc: %zu error(s); %s not written\n", r.errors.size(), output.c_str());
    remove_file(output);
    return 1;
  }
  std::string error;
  if (!write_file(output, r.bytes, error)) {
    std::fprintf(stderr, "qnpntc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
