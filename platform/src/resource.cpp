/*
 * Keeps two process-wide tables, one of byte blocks and one of strings, both keyed by normalized
 * module name and 16-bit id. Lookups normalize the name the same way, so differing spellings of a
 * module meet at one key. The tables store the given pointers without copying, so registered bytes
 * and texts must outlive the lookups. load_string turns a module handle into a name and goes
 * through string().
 */
#include "qn/resource.h"

#include <cstring>
#include <map>
#include <string>

namespace qn::res {
namespace {
// Built on the first call, so static initializers in other source files can register before main
// starts.
std::map<std::pair<std::string, uint16_t>, const char*>& strings() {
  static std::map<std::pair<std::string, uint16_t>, const char*> s;
  return s;
}
struct Data {
  const uint8_t* bytes;
  size_t size;
};
std::map<std::pair<std::string, uint16_t>, Data>& datas() {
  static std::map<std::pair<std::string, uint16_t>, Data> d;
  return d;
}
}  // namespace

void add_data(const char* module, uint16_t id, const uint8_t* bytes, size_t size) {
  const std::string m = mod::normalize(module);
  if (m.empty() || (bytes == nullptr && size != 0)) return;
  datas()[{m, id}] = Data{bytes, size};
}

bool data(const char* module, uint16_t id, const uint8_t** bytes, size_t* size) {
  auto it = datas().find({mod::normalize(module), id});
  if (it == datas().end()) return false;
  if (bytes) *bytes = it->second.bytes;
  if (size) *size = it->second.size;
  return true;
}

void add_strings(const char* module, const String* table, size_t count) {
  std::string m = mod::normalize(module);
  for (size_t i = 0; i < count; ++i) strings()[{m, table[i].id}] = table[i].text;
}

const char* string(const char* module, uint16_t id) {
  auto it = strings().find({mod::normalize(module), id});
  return it == strings().end() ? nullptr : it->second;
}

int load_string(mod::hmodule h, uint16_t id, char* buf, int size) {
  std::string name = mod::name_of(h);
  const char* s = string(name.c_str(), id);
  if (s == nullptr || buf == nullptr || size <= 0) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
  }
  int n = static_cast<int>(std::strlen(s));
  // With size 4 the text "Hello" becomes "Hel" plus the terminator, and 3 is returned.
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, s, static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

}  // namespace qn::res
