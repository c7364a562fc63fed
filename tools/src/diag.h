// Diagnostics of the build-time compilers: one line each, in the form
// "<file>:<line>: <text>" so that editors can jump to the line.
#pragma once
#include <string>
#include <vector>

namespace qn::tools {

struct Diagnostic {
  int line = 0;  // 1-based source line; 0 when the error concerns the whole source
  std::string text;
};

using Diagnostics = std::vector<Diagnostic>;

inline std::string format_diagnostic(const std::string& file, const Diagnostic& d) {
  if (d.line > 0) return file + ":" + std::to_string(d.line) + ": " + d.text;
  return file + ": " + d.text;
}

}  // namespace qn::tools
