// The verb file compiler: turns the readable verb source (data/verbs.txt)
// into QRNVERB.BIN, the file the start-up routine PCINIT reads the verb
// table from.  The layout is in layouts/include/qn/verb_file.h.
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

// The name a verb's number goes by in the code: its word, with "?" read
// as QUERY and any other character that cannot stand in a name as "_".
std::string verb_name(std::string_view word);

// The C++ header that names every verb number (qn/verb_numbers.h), from
// the words of a compiled source; empty with an error when two words give
// one name.
std::string verb_numbers_header(const std::vector<std::string>& words, Diagnostics* errors);

}  // namespace qn::tools
