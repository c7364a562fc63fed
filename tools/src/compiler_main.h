// What every source compiler's program does around its compiler: the
// arguments SOURCE OUTPUT [HEADER], the source read, each error printed as
// "SOURCE:LINE: text", and OUTPUT written only when there is no error (a
// stale OUTPUT is removed then, so the build fails).
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"
#include "fileio.h"

namespace qn::tools {

struct CompilerRun {
  const char* tool;
  std::string source, output;
  const char* header = nullptr;  // the optional third argument
  std::vector<uint8_t> text;
  std::string_view view() const { return {reinterpret_cast<const char*>(text.data()), text.size()}; }
};

// The arguments and the source read: false (with the usage or the error
// said, OUTPUT removed) when the program must end; *code is its status.
inline bool start_compiler(const char* tool, int argc, char** argv, bool header_allowed, CompilerRun* run,
                           int* code) {
  if (argc != 3 && !(header_allowed && argc == 4)) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT%s\n", tool, header_allowed ? " [HEADER]" : "");
    *code = 2;
    return false;
  }
  run->tool = tool;
  run->source = argv[1];
  run->output = argv[2];
  run->header = argc == 4 ? argv[3] : nullptr;
  auto text = read_file(run->source);
  if (!text) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, run->source.c_str());
    remove_file(run->output);
    *code = 1;
    return false;
  }
  run->text = std::move(*text);
  return true;
}

// Prints the errors; true when there were none.  With errors OUTPUT is
// removed.
inline bool compiled(const CompilerRun& run, const Diagnostics& errors, bool count = true) {
  if (errors.empty()) return true;
  for (const Diagnostic& d : errors) std::fprintf(stderr, "%s\n", format_diagnostic(run.source, d).c_str());
  if (count) std::fprintf(stderr, "%s: %zu error(s); %s not written\n", run.tool, errors.size(), run.output.c_str());
  remove_file(run.output);
  return false;
}

// Writes a file of the run; the program's status.
inline int write_out(const CompilerRun& run, const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!write_file(path, bytes, error)) {
    std::fprintf(stderr, "%s: %s\n", run.tool, error.c_str());
    return 1;
  }
  return 0;
}

// A generated header is written only when its text changed, so that what
// includes it is not rebuilt for nothing.
inline int write_header(const CompilerRun& run, const std::string& text) {
  auto old = read_file(run.header);
  if (old && std::string(old->begin(), old->end()) == text) return 0;
  return write_out(run, run.header, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace qn::tools
