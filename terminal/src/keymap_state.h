// What the key-map editor shares with the key tables' own file.
#pragma once
#include <cstdint>
#include <string>

namespace qn::term::keymap_detail {
// A definition as the screens and listings show it.
std::string definition(const uint8_t* entry);
}  // namespace qn::term::keymap_detail
