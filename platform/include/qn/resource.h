// Compiled-in resource tables.  Each library registers the string table
// it carries under its module name when it is loaded; LoadString-style
// look-ups then find a text by module and number.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qn/api.h"
#include "qn/module.h"

namespace qn::res {

struct String {
  uint16_t id;
  const char* text;
};

QN_API void add_strings(const char* module, const String* table, size_t count);

// The text of string id of the module, nullptr when it has none.
QN_API const char* string(const char* module, uint16_t id);

// LoadString: copies the text (cut to size - 1) and returns its length;
// 0 when the string is missing.
int load_string(mod::hmodule h, uint16_t id, char* buf, int size);

// Registers a library's string table when the library is loaded.
struct StringTable {
  template <size_t N>
  StringTable(const char* module, const String (&t)[N]) {
    add_strings(module, t, N);
  }
};

}  // namespace qn::res
