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

// Numbered RCDATA: a library's raw data resources, kept as registered
// (the bytes are not copied: they are the library's own constant data).
QN_API void add_data(const char* module, uint16_t id, const uint8_t* bytes, size_t size);
// The bytes and size of data resource id of the module; false when it has
// none.
QN_API bool data(const char* module, uint16_t id, const uint8_t** bytes, size_t* size);

struct DataResource {
  template <size_t N>
  DataResource(const char* module, uint16_t id, const uint8_t (&bytes)[N]) {
    add_data(module, id, bytes, N);
  }
};

// Registers a library's string table when the library is loaded.
struct StringTable {
  template <size_t N>
  StringTable(const char* module, const String (&t)[N]) {
    add_strings(module, t, N);
  }
};

}  // namespace qn::res
