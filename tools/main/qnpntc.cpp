// qnpntc SOURCE BROWSE_SOURCE MASTERKEYS OUTPUT
// qnpntc --help PAINTHP|RPAINTHP SOURCE BROWSE_SOURCE OUTPUT
// Compiles the screen designer's messages (data/painterr.txt) into
// PAINTERR.BIN, taking the texts it refers to from BROWSE's menu texts
// (data/qnrecbrw.txt) and checking the master-file writer's keywords
// against data/masterkeys.txt; with --help, the help texts
// (data/painthp.txt) into one of the two help files.  Every error is printed as "SOURCE:LINE: text";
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
  PaintFile file = PaintFile::Messages;
  std::string masterkeys;
  if (argc == 6 && std::string_view(argv[1]) == "--help" &&
      (std::string_view(argv[2]) == "PAINTHP" || std::string_view(argv[2]) == "RPAINTHP")) {
    file = std::string_view(argv[2]) == "PAINTHP" ? PaintFile::PaintHelp : PaintFile::RpaintHelp;
    argv += 2;
  } else if (argc == 5) {
    masterkeys = argv[3];
    argv[3] = argv[4];
  } else {
    std::fprintf(stderr,
                 "usage: qnpntc SOURCE BROWSE_SOURCE MASTERKEYS OUTPUT\n"
                 "       qnpntc --help PAINTHP|RPAINTHP SOURCE BROWSE_SOURCE OUTPUT\n");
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
  MasterKeywords master;
  if (!masterkeys.empty()) {
    auto keys = read_file(masterkeys);
    if (!keys) {
      std::fprintf(stderr, "qnpntc: cannot read %s\n", masterkeys.c_str());
      remove_file(output);
      return 1;
    }
    master = read_master_keywords(std::string_view(reinterpret_cast<const char*>(keys->data()), keys->size()));
  }
  PaintTextResult r = compile_paint_texts(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                                          browse.lists, file, master);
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
