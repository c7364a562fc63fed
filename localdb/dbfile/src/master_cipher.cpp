// Scrambled masters (qn/dbfile/master_cipher.h).
#include "qn/dbfile/master_cipher.h"

#include <cstring>

#include "qn/dbfile/cipher.h"
#include "qn/profile.h"

namespace qn::dbfile {
namespace {

// Scrambles a master's lines by shifting printable characters with a key-derived stream and moving
// them to other columns, and undoes both. The first line stays plain, and the second carries a
// marker inside its scrambled text. marked_line unscrambles that line and looks for the marker,
// which tells whether a key fits.
constexpr uint32_t kColumns = SCRAMBLED_LINE;
constexpr int kPrintable = 95;

uint32_t column(uint32_t i) { return (37 * i + 11) % kColumns; }

void keystream(uint32_t key, int* k) {
  uint8_t zeros[kColumns] = {};
  uint8_t bytes[kColumns];
  cipher(key, zeros, kColumns, bytes);
  for (uint32_t i = 0; i < kColumns; ++i) k[i] = bytes[i] % kPrintable;
}

bool printable(unsigned char c) { return c >= 32 && c <= 126; }

std::string padded(const std::string& line) {
  std::string t = line.substr(0, kColumns);
  t.resize(kColumns, ' ');
  return t;
}

}  // namespace

uint32_t master_key_setting() {
  std::string text = profile::get(PAGE_KEY_SECTION, MASTER_KEY_NAME, "", SETTINGS_FILE);
  uint32_t key = BUILT_IN_MASTER_KEY;
  // The key already holds the built-in value, which stands if the parse stores nothing.
  parse_page_key(text.c_str(), &key);
  return key;
}

std::string scramble_line(uint32_t key, const std::string& line) {
  int k[kColumns];
  keystream(key, k);
  const std::string in = padded(line);
  std::string out(kColumns, ' ');
  for (uint32_t i = 0; i < kColumns; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // The shift wraps within 32 to 126: '~' (126) with k 5 gives 32 + 99 % 95 = 36, '$'. Other
    // bytes move column but keep their value, so unscrambling skips the same ones.
    if (printable(c)) c = static_cast<unsigned char>(32 + (c - 32 + k[i]) % kPrintable);
    out[column(i)] = static_cast<char>(c);
  }
  return out;
}

std::string unscramble_line(uint32_t key, const std::string& line) {
  int k[kColumns];
  keystream(key, k);
  const std::string in = padded(line);
  std::string out(kColumns, ' ');
  for (uint32_t i = 0; i < kColumns; ++i) {
    unsigned char c = static_cast<unsigned char>(in[column(i)]);
    // Adding 95 first keeps the sum from going negative: 4 + 95 - 5 = 94 restores '~'.
    if (printable(c)) c = static_cast<unsigned char>(32 + (c - 32 + kPrintable - k[i]) % kPrintable);
    out[i] = static_cast<char>(c);
  }
  return out;
}

bool marked_line(uint32_t key, const std::string& line2, std::string* text) {
  if (line2.size() > kColumns) return false;
  std::string plain = unscramble_line(key, line2);
  if (plain.compare(MARKER_COLUMN, 4, SCRAMBLE_MARKER) != 0) return false;
  if (text) *text = plain.substr(0, MARKED_LINE_TEXT);
  return true;
}

bool scramble_master(uint32_t key, const std::vector<std::string>& lines, std::vector<std::string>& out) {
  out.clear();
  for (size_t n = 1; n <= lines.size(); ++n) {
    const std::string& l = lines[n - 1];
    if (n == 1) {
      out.push_back(l);
      continue;
    }
    // Too long a line fails rather than being cut by padded; out then keeps the lines already
    // done.
    if (l.size() > (n == 2 ? MARKED_LINE_TEXT : kColumns)) return false;
    std::string t = padded(l);
    if (n == 2) t.replace(MARKER_COLUMN, 4, SCRAMBLE_MARKER);
    out.push_back(scramble_line(key, t));
  }
  return true;
}

}  // namespace qn::dbfile
