// The verb file compiler: turns the readable verb source (data/verbs.txt)
// into QRNVERB.BIN, the file the start-up routine PCINIT reads the verb
// table from.  The layout is in engine/include/qn/verb_file.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

struct VerbResult {
  std::vector<uint8_t> bytes;       // empty when there are errors
  std::vector<std::string> words;   // words[n - 1] is verb n
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

// Reads and checks the source (one "NUMBER WORD [note]" line per verb,
// numbers 1 to 100 in ascending order, each word once, 1 to 8 printable
// characters without lower-case letters) and lays out the file.  Every
// error found is reported with its source line.
VerbResult compile_verbs(std::string_view source);

}  // namespace qn::tools
