// The page cipher and its key setting (the algorithm is described in
// qn/dbfile/cipher.h).
#include "qn/dbfile/cipher.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "qn/bytes.h"
#include "qn/dbfile/page.h"
#include "qn/profile.h"

namespace qn::dbfile {

namespace {

constexpr uint32_t kSeedMix = 0x9E3779B9;
constexpr uint8_t kZeroByte = 0xA5;

}  // namespace

// XORs the input with bytes drawn from a shifting 32-bit state, so a second run with the same key
// restores it. in and out may be the same buffer, as in cipher_page, and n need not be a multiple
// of four.
void cipher(uint32_t key, const uint8_t* in, uint32_t n, uint8_t* out) {
  uint32_t s = key ^ kSeedMix;
  // The shifts below would keep a zero state at zero, which a key equal to kSeedMix would cause.
  if (s == 0) s = kSeedMix;
  for (uint32_t i = 0; i < n; i += 4) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    for (uint32_t j = 0; j < 4 && i + j < n; ++j) {
      uint8_t k = static_cast<uint8_t>(s >> (8 * j));
      // A zero stream byte would leave the input byte unchanged, so it is replaced.
      out[i + j] = in[i + j] ^ (k != 0 ? k : kZeroByte);
    }
  }
}

uint32_t key_of(const uint8_t* key_area) { return ld<uint32_t>(key_area); }

void cipher_page(uint32_t key, uint8_t* page) { cipher(key, page, DATA_BYTES, page); }

bool parse_page_key(const char* text, uint32_t* key) {
  if (text == nullptr) return false;
  std::string t(text);
  size_t b = t.find_first_not_of(" \t");
  size_t e = t.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  t = t.substr(b, e - b + 1);
  int base = 10;
  const char* digits = t.c_str();
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  // strtoull would accept a sign and wrap a negative number, so signs are refused first.
  if (*digits == 0 || *digits == '-' || *digits == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(digits, &end, base);
  if (errno != 0 || *end != 0 || v > 0xFFFFFFFFull) return false;
  *key = static_cast<uint32_t>(v);
  return true;
}

uint32_t page_key_setting() {
  std::string text = profile::get(PAGE_KEY_SECTION, PAGE_KEY_NAME, "", SETTINGS_FILE);
  uint32_t key = BUILT_IN_PAGE_KEY;
  // On failure the parser leaves key alone, so unusable text falls back to the built-in key.
  parse_page_key(text.c_str(), &key);
  return key;
}

}  // namespace qn::dbfile
