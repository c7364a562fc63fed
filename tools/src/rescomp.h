// The resource compiler: turns a library's readable resource source (its
// string table and dialog templates, data/qwdesk.txt) into the C++ tables
// the library compiles in and registers under its module name when it is
// loaded (qn/resource.h, qn/dialog.h).
#pragma once
#include <string>
#include <string_view>

#include "diag.h"

namespace qn::tools {

struct ResourceResult {
  std::string source;  // the generated C++ text; empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

// Reads and checks the source (module, string, dialog, control, data and end
// lines; the top of data/qwdesk.txt says how they are written) and writes
// the tables.  Checks: one module line first, its name a module name
// (1 to 8 letters, digits or _); string numbers 1 to 65535, each once,
// texts of at most 255 bytes; dialog names and numbers each once; every
// control inside a dialog, of a known kind, with known styles, a place
// inside 0 to 1000 dialog units, and an id (1 to 65535) used once in its
// dialog (0 for a label or group box that is never addressed).
ResourceResult compile_resources(std::string_view source);

}  // namespace qn::tools
