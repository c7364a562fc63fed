// qnmsgc SOURCE OUTPUT [HEADER]
// Compiles the message source (data/messages.txt) into the message file
// QRNERR.BIN, and writes the header that names the message numbers
// (qn/message_numbers.h) when HEADER is given (only when its text changes).  Every error is printed as "SOURCE:LINE: text"; with any
// error nothing is written and a stale OUTPUT is removed, so the build
// fails.
#include <cstdio>
#include <string>
#include <string_view>

#include "fileio.h"
#include "msgcomp.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qnmsgc SOURCE OUTPUT [HEADER]\n");
    return 2;
  }
  const std::string source = argv[1], output = argv[2];
  auto text = read_file(source);
  if (!text) {
    std::fprintf(stderr, "qnmsgc: cannot read %s\n", source.c_str());
    remove_file(output);
    return 1;
  }
  CompileResult r = compile_messages(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!r.ok()) {
    for (const Diagnostic& d : r.errors) std::fprintf(stderr, "%s\n", format_diagnostic(source, d).c_str());
    std::fprintf(stderr, "qnmsgc: %zu error(s); %s not written\n", r.errors.size(), output.c_str());
    remove_file(output);
    return 1;
  }
  std::string error;
  if (argc == 4) {
    const std::string header = message_numbers_header(r.messages);
    auto old = read_file(argv[3]);
    if (!old || std::string(old->begin(), old->end()) != header) {
      if (!write_file(argv[3], std::vector<uint8_t>(header.begin(), header.end()), error)) {
        std::fprintf(stderr, "qnmsgc: %s\n", error.c_str());
        return 1;
      }
    }
  }
  if (!write_file(output, r.bytes, error)) {
    std::fprintf(stderr, "qnmsgc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
