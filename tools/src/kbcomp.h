// The key-map compiler: turns the readable source of the terminal
// session's key maps (data/keymaps.txt, whose top describes the form)
// into the .KB2 files QWTERM loads, 6060 bytes each (the layout is
// terminal/include/qn/term_keymap.h's).
//
// Every map starts from the session's initial tables (each character key
// sends itself, the local functions on their default keys), or from an
// earlier map of the source, and then takes its lines in order.  The
// compiler refuses an unknown key name, an unknown function name or
// definition token, a definition over 9 bytes, a key defined twice in
// one map, more than 49 grey keys and a line outside a map.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

struct KeyMap {
  std::string name;            // the file name, e.g. VT100.KB2
  std::vector<uint8_t> bytes;  // 6060 bytes
};

struct KeyMapResult {
  std::vector<KeyMap> maps;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

KeyMapResult compile_key_maps(std::string_view source);

}  // namespace qn::tools
