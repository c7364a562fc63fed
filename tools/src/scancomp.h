// The SCAN text compiler: turns data/scandata.txt (its top describes the
// form) into SCANDATA.BIN, laid out as layouts/include/qn/scandata.h draws
// it.  It checks what the readers rely on: the signature, nine relation
// items of two characters, one-character rule and marker texts, legends
// of 7-character entries, every entry 1-48 given once (entries 9-15 may be
// empty), entry texts of at most 127 characters (62 for entries 4-8, 100
// for messages), entry 45 of two 4-character words, 38 keywords of at
// most 8 characters, and a file of at most 2000 bytes.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

struct ScandataResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

ScandataResult compile_scandata(std::string_view source);

}  // namespace qn::tools
