// The master keyword compiler: turns the readable keyword source
// (data/masterkeys.txt) into the C++ table that the database-file library
// compiles in (qn/dbfile/keywords.h says what it holds).
#pragma once
#include <string>
#include <string_view>

#include "diag.h"

namespace qn::tools {

struct KeywordResult {
  std::string source;  // the generated C++ text; empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

// Reads and checks the source (slot, dba and row lines; the top of the
// source says how they are written) and writes the table.  Checks: slots 1
// to 24 each once and in order, six DBA keywords, levels 1, 2, 3 or 5, a
// row's level equal to its slot's, every name in upper case, 1 to 12
// characters and in only one row, at most four names a row, every slot
// reached by at least one row, formats of a type letter and a length.
KeywordResult compile_keywords(std::string_view source);

}  // namespace qn::tools
