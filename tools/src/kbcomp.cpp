/*
 * Compiles key map source into one binary table image per map, in a single pass over the lines. A
 * heading starts a new image, filled either with the initial tables or with a copy of an earlier
 * map, and the key lines after it change the newest image. Each key line is first resolved to an
 * entry in that image, then its value is written there as a function code or as literal bytes.
 * Errors are collected while the pass continues, and maps are handed over only when there are
 * none.
 */
#include "kbcomp.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "qn/term_keymap.h"

namespace qn::tools {
namespace {

namespace km = qn::term::keymap;

// Also drops the carriage return of a CR LF line; text of nothing but white space becomes empty.
std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Takes one or two digits in either case, so the result is 0 to 255 ("1f" gives 31). Anything
// else, including empty text, gives -1.
int hex_value(const std::string& s) {
  if (s.empty() || s.size() > 2) return -1;
  int v = 0;
  for (char c : s) {
    v *= 16;
    if (c >= '0' && c <= '9') {
      v += c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v += c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v += c - 'A' + 10;
    } else {
      return -1;
    }
  }
  return v;
}

// The extended number of a key by its listing name, -1 when none.
int extended_number(const std::string& name) {
  for (int n = 0; n < static_cast<int>(km::EXTENDED_ENTRIES); ++n) {
    const std::string k = km::extended_name(n);
    // Names beginning Ext_H are passed over, so a key listed under such a name cannot be defined
    // by it.
    if (k.rfind("Ext_H", 0) != 0 && k == name) return n;
  }
  return -1;
}

// Returns 1 to 32 or 127, and -1 for an unknown name; zero is not a possible result.
int control_code(const std::string& name) {
  for (int c = 1; c <= 32; ++c)
    if (name == km::control_name(static_cast<uint8_t>(c))) return c;
  if (name == "DEL") return 127;
  return -1;
}

// The bytes of a definition's tokens; false with the reason.
bool definition_bytes(const std::string& value, std::string* out, std::string* why) {
  out->clear();
  size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '<') {
      const size_t end = value.find('>', i);
      if (end == std::string::npos) {
        *why = "a control name is written <Name>";
        return false;
      }
      const std::string name = value.substr(i + 1, end - i - 1);
      const int code = control_code(name);
      if (code < 0) {
        *why = "unknown control name <" + name + ">";
        return false;
      }
      out->push_back(static_cast<char>(code));
      i = end + 1;
    } else if (c == '\'') {
      // The length test comes first so that both later characters exist. A quote is written '''
      // because just the third position is tested for the closing one. A space is refused here,
      // and its code 32 is reached through a control name.
      if (i + 2 >= value.size() || value[i + 2] != '\'' || value[i + 1] < 33 || value[i + 1] > 126) {
        *why = "a character is written 'c' (33 to 126)";
        return false;
      }
      out->push_back(value[i + 1]);
      i += 3;
    } else {
      size_t end = i;
      while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end]))) ++end;
      const std::string word = value.substr(i, end - i);
      // A byte token is H and one or two hex digits, so H1B gives 27. H00 is refused along with
      // bad words: entries are padded with zeros and no length is stored with them.
      const int byte = word.size() > 1 && word[0] == 'H' ? hex_value(word.substr(1)) : -1;
      if (byte <= 0) {
        *why = "unknown function name or token " + word;
        return false;
      }
      out->push_back(static_cast<char>(byte));
      i = end;
    }
  }
  return true;
}

const km::LocalFunction* function_by_name(const std::string& name) {
  for (const km::LocalFunction& f : km::kLocal)
    if (name == f.name) return &f;
  return nullptr;
}

void put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// A map under construction. The set holds the keys defined by this map's own lines and is not
// copied from a base, so a base's key may be redefined once. The count of grey slots in use is
// copied, because it describes the copied bytes.
struct Building {
  KeyMap map;
  std::set<std::string> defined;
  unsigned grey = 0;
};

}  // namespace

KeyMapResult compile_key_maps(std::string_view source) {
  KeyMapResult r;
  std::vector<Building> maps;
  int line_no = 0;
  size_t at = 0;
  auto error = [&](const std::string& text) { r.errors.push_back({line_no, text}); };
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string line = trim(source.substr(at, end - at));
    at = end + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']') {
        error("a map begins [NAME.KB2] or [NAME.KB2 like OTHER.KB2]");
        continue;
      }
      const std::string inside = trim(std::string_view(line).substr(1, line.size() - 2));
      std::string name = inside, base;
      const size_t like = inside.find(" like ");
      if (like != std::string::npos) {
        name = trim(std::string_view(inside).substr(0, like));
        base = trim(std::string_view(inside).substr(like + 6));
      }
      if (name.size() < 5 || name.size() > 12 || name.substr(name.size() - 4) != ".KB2" ||
          name.find_first_of(" \t/\\") != std::string::npos) {
        error("a map's name is a file name of at most 12 characters ending .KB2");
        continue;
      }
      Building b;
      b.map.name = name;
      b.map.bytes.assign(km::BYTES, 0);
      bool found_base = base.empty();
      // A base must stand earlier in the source, which rules out cycles and a map based on itself.
      for (const Building& m : maps) {
        if (m.map.name == name) error("map " + name + " is defined twice");
        if (!base.empty() && m.map.name == base) {
          // The base's keys, which this map's lines may define again.
          b.map.bytes = m.map.bytes;
          b.grey = m.grey;
          found_base = true;
        }
      }
      // The map is still added after this error, so its key lines are checked in the same run.
      if (!found_base) error("map " + base + " is not defined above");
      if (base.empty()) km::initial_tables(b.map.bytes.data());
      // A copied image still holds the base's name; clearing the whole field keeps the tail of a
      // longer name from surviving.
      std::memset(b.map.bytes.data() + km::PATH, 0, km::PATH_BYTES);
      std::memcpy(b.map.bytes.data() + km::PATH, name.data(), name.size());
      maps.push_back(std::move(b));
      continue;
    }
    // The split is at the first equals sign, so a definition may itself contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      error("a key line is KEY = definition");
      continue;
    }
    if (maps.empty()) {
      error("a key line before the first map");
      continue;
    }
    Building& b = maps.back();
    const std::string key = trim(std::string_view(line).substr(0, eq));
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    uint8_t* e = nullptr;
    if (key.rfind("Grey", 0) == 0) {
      // Grey <hh:ll>: the key code as the listing shows it.
      const std::string code = trim(std::string_view(key).substr(4));
      const size_t colon = code.find(':');
      const int high = code.size() > 2 && code.front() == '<' && code.back() == '>' && colon != std::string::npos
                           ? hex_value(code.substr(1, colon - 1))
                           : -1;
      // For <4e:2b> the colon is at 3, so the parts are "4e" and "2b", and the key code is 78 *
      // 256 + 43 = 20011. The high part must not be zero; the low part may be.
      const int low = high >= 0 ? hex_value(code.substr(colon + 1, code.size() - colon - 2)) : -1;
      if (high <= 0 || low < 0) {
        error("unknown key name " + key + " (a grey key is Grey <hh:ll>, its code in hexadecimal)");
        continue;
      }
      const unsigned key_code = static_cast<unsigned>(high * 256 + low);
      // Duplicates are found by number, so <4E:2B> and <4e:2b> count as the same key.
      if (!b.defined.insert("Grey" + std::to_string(key_code)).second) {
        error("key " + key + " is defined twice in map " + b.map.name);
        continue;
      }
      // A grey key of the base map keeps its place.
      unsigned slot = 0;
      while (slot < b.grey && static_cast<unsigned>(b.map.bytes[km::GREY + 4 * slot] | b.map.bytes[km::GREY + 4 * slot + 1] << 8) != key_code) ++slot;
      if (slot == b.grey) {
        // The last entry of the grey table is left unused, whether the slots came from this map or
        // its base.
        if (b.grey + 1 >= km::GREY_ENTRIES) {
          error("more than 49 grey keys in map " + b.map.name);
          continue;
        }
        put16(b.map.bytes, km::GREY + 4 * slot, key_code);
        // Each four-byte slot pairs the key code with 256 plus the slot number, the same number
        // used below to find its definition entry. Slot 3 therefore stores 259.
        put16(b.map.bytes, km::GREY + 4 * slot + 2, 256 + slot);
        ++b.grey;
      }
      e = km::entry(b.map.bytes.data(), false, 256 + slot);
    } else {
      const int n = extended_number(key);
      if (n < 0) {
        error("unknown key name " + key);
        continue;
      }
      if (!b.defined.insert(key).second) {
        error("key " + key + " is defined twice in map " + b.map.name);
        continue;
      }
      e = km::entry(b.map.bytes.data(), true, static_cast<uint32_t>(n));
    }
    // Function names are tried on the whole value first, so they win over a token spelled the same
    // way and cannot be mixed with other tokens.
    if (const km::LocalFunction* f = function_by_name(value)) {
      km::set_function(e, f->code);
      continue;
    }
    std::string bytes, why;
    if (!definition_bytes(value, &bytes, &why)) {
      error(why);
      continue;
    }
    if (bytes.size() > static_cast<size_t>(km::kDefinitionMax)) {
      error("the definition of " + key + " is " + std::to_string(bytes.size()) + " bytes; at most 9");
      continue;
    }
    // The entry may hold a longer definition from the base or the initial tables, so it is cleared
    // before the new bytes go in. A value without tokens leaves it all zero.
    std::memset(e, 0, km::ENTRY);
    std::memcpy(e, bytes.data(), bytes.size());
  }
  // One error anywhere withholds every map, including those that compiled.
  if (r.errors.empty()) {
    for (Building& b : maps) r.maps.push_back(std::move(b.map));
  }
  return r;
}

}  // namespace qn::tools
