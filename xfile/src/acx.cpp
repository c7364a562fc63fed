// The access file (qn/xfile/acx.h): finding it, reading its key lines into
// key entries, and applying the keys to the descriptors of the file's
// first segment (fvacx).
#include "acx_internal.h"
#include "qn/xfile/acx.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/field_names.h"
#include "qn/filesearch.h"
#include "qn/mem.h"

namespace qn::xfile {
namespace {

constexpr KeyType kTable[kKeyTypes] = {
    {"STRING", -1, 6},  {"INTEGER", 4, 1},  {"FLOAT", -1, 2},   {"DATE", 4, 1},
    {"TIME", 11, 6},    {"DECIMAL", 8, 3},  {"MONEY", 8, 3},    {"LOGICAL", -1, 6},
    {"NUMERIC", 8, 3},  {"BFLOAT", -1, -1}, {"LSTRING", -1, 6}, {"ZSTRING", -1, 6},
    {"", -1, -1},       {"", -1, -1},       {"UNSIGNED BINARY", -1, 1}, {"AUTOINCREMENT", -1, 1},
};

// The reader takes a line in pieces of at most this many characters, as a
// text read into a 160-byte buffer.
constexpr size_t kPiece = 159;
constexpr int32_t kMaxLength = 32767;

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
  return true;
}

std::string without_blanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
  return out;
}

// The row of a TYPE word, -1 when none names it.  The line has lost its
// blanks, so a word is also compared with its own blanks removed
// ("UNSIGNEDBINARY" is UNSIGNED BINARY).
int32_t type_code(const std::string& word) {
  for (int32_t k = 0; k < kKeyTypes; ++k) {
    const std::string w = kTable[k].word;
    if (w.empty()) continue;
    if (same_ignoring_case(word, w) || same_ignoring_case(word, without_blanks(w))) return k;
  }
  return -1;
}

// The value after `keyword` found at or after `from`: up to the next ","
// or "$" or the end; false when the keyword is not there.  `end` gets the
// place after the value.
bool value_of(const std::string& line, const char* keyword, size_t from, std::string* value, size_t* end) {
  const size_t at = line.find(keyword, from);
  if (at == std::string::npos) return false;
  const size_t start = at + std::strlen(keyword);
  size_t stop = line.find_first_of(",$", start);
  if (stop == std::string::npos) stop = line.size();
  *value = line.substr(start, stop - start);
  *end = stop;
  return true;
}

// LENGTH's leading decimal digits (none: 0); false when it exceeds what
// the entry's 16-bit length holds.
bool leading_number(const std::string& text, int16_t* out) {
  int32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > kMaxLength) return false;
  }
  *out = int16_t(n);
  return true;
}

std::string unpadded(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  const size_t end = s.find_last_not_of(" \0", std::string::npos, 2);
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The native path of the access file of `name8`; "" when it is not found.
std::string access_file(const uint8_t* name8) {
  int16_t defined = 0;
  std::string dos_name;
  const farptr dd = _RFDEF(name8, &defined);
  // The ddname's entry holds its DOS path in 64 characters, NUL-terminated.
  constexpr uint32_t kPathBytes = 64;
  const uint8_t* path = defined != 0 && dd != 0 ? mem::ptr(dd, kPathBytes) : nullptr;
  if (path != nullptr) {
    dos_name.assign(reinterpret_cast<const char*>(path), strnlen(reinterpret_cast<const char*>(path), kPathBytes));
  } else {
    uint8_t ntm[18];
    std::memcpy(ntm, name8, 8);
    std::memcpy(ntm + 8, "ACX     ", 8);
    std::memcpy(ntm + 16, "  ", 2);
    char out[16] = {};
    _CMS2DOS(ntm, out);
    dos_name = out;
  }
  if (dos_name.empty()) return {};
  std::string found;
  if (!search::find(dos_name.c_str(), &found)) return {};
  if (!found.empty() && found[0] == '/') return found;
  const dos::Resolved r = dos::resolve(found, dos::Want::Existing);
  return r.error == 0 && !r.is_dir ? r.native : std::string();
}

// One piece of a line as the reader takes it: blanks, tabs and line ends
// dropped.  Returns 0 to go on or the status that ends the read.
int32_t take_line(const std::string& raw, uint8_t* keys, int32_t* count, char* file_value) {
  const std::string line = without_blanks(raw);
  if (line.size() >= 4 && same_ignoring_case(line.substr(0, 4), "FILE")) {
    std::string value;
    size_t end = 0;
    if (!value_of(line, "FILE=", 0, &value, &end)) return kAcxBadLine;
    if (value.size() >= kFileValueBytes) return kAcxBadLine;
    if (file_value != nullptr) {
      std::memset(file_value, 0, kFileValueBytes);
      std::memcpy(file_value, value.data(), value.size());
    }
    return 0;
  }
  if (line.size() < 9 || !same_ignoring_case(line.substr(0, 9), "FIELDNAME")) return 0;
  std::string name, type, length;
  size_t end = 0;
  if (!value_of(line, "FIELDNAME=", 0, &name, &end)) return kAcxBadLine;
  if (!value_of(line, "TYPE=", end, &type, &end)) return kAcxBadLine;
  if (!value_of(line, "LENGTH=", end, &length, &end)) return kAcxBadLine;
  if (name.size() > acxkey::kNameChars || *count >= kMaxKeys) return kAcxBadLine;
  const int32_t code = type_code(type);
  int16_t n = 0;
  if (code < 0 || !leading_number(length, &n)) return kAcxBadLine;
  uint8_t* entry = keys + acxkey::kBytes * uint32_t(*count);
  std::memset(entry, 0, acxkey::kBytes);
  std::memcpy(entry + acxkey::NAME, name.data(), name.size());
  acxkey::TYPE.set(entry, int16_t(code));
  acxkey::LENGTH.set(entry, n);
  ++*count;
  return 0;
}

// The field's name as the look-ups know it: its long name while long names
// are in force, when the block is the engine's own description.
std::string field_name(uint32_t field_block, const uint8_t* descriptor, int32_t field) {
  if (field_block == block_far(Blk::RECDES)) {
    uint8_t name[80] = {};
    int32_t length = 0;
    GETNAM(name, &length, &field);
    if (length > 0 && length <= int32_t(sizeof name)) return unpadded(name, size_t(length));
  }
  return unpadded(descriptor + recdes::DESCRIPTOR_NAME, recdes::NAME_BYTES);
}

}  // namespace

const KeyType& key_type(int32_t code) {
  static constexpr KeyType kNone{"", -1, -1};
  return code >= 0 && code < kKeyTypes ? kTable[code] : kNone;
}

int32_t fvacx(uint32_t field_block, uint32_t segment_entry) {
  const uint8_t* header = mem::ptr(field_block, recdes::HEADER_BYTES);
  const uint8_t* segment = mem::ptr(segment_entry, levcm::SEGMENT_BYTES);
  if (header == nullptr || segment == nullptr) return kAcxNotOpened;
  uint8_t name8[8];
  std::memcpy(name8, header + recdes::FILE_NAME.off, sizeof name8);
  std::vector<uint8_t> keys(acxkey::kBytes * kMaxKeys);
  int32_t count = 0;
  char file_value[kFileValueBytes] = {};
  const int32_t status = _READ_ACX_FILE(keys.data(), &count, name8, file_value);
  if (status != 0) return status;

  const int32_t first = ld<int16_t>(segment + levcm::SEGMENT_FIRST_FIELD);
  const int32_t last = ld<int16_t>(segment + levcm::SEGMENT_LAST_FIELD);
  // Every descriptor is resolved before any is changed: a range that runs
  // outside the block changes nothing.
  std::vector<uint8_t*> fields;
  for (int32_t f = std::max(first, 1); f <= last && uint32_t(f) <= recdes::MAX_DESCRIPTORS; ++f) {
    uint8_t* d = mem::ptr(mem::add(field_block, recdes::descriptor_offset(uint32_t(f))), recdes::DESCRIPTOR_BYTES);
    if (d == nullptr) return kAcxNotOpened;
    fields.push_back(d);
  }
  int32_t offset = 0;
  // The group being covered: its descriptor, the bytes its members still
  // have to cover and their ACTUAL lengths as keyed.  Each group gets the
  // sum of its own members.
  uint8_t* group = nullptr;
  int32_t remaining = 0, sum = 0;
  auto close_group = [&]() {
    if (group != nullptr) st<int16_t>(group + recdes::DESCRIPTOR_ACTUAL_LENGTH, int16_t(sum));
    group = nullptr;
    remaining = 0;
    sum = 0;
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = fields[i];
    st<int16_t>(d + recdes::DESCRIPTOR_PHYSICAL_OFFSET, int16_t(offset));
    const int16_t actual = ld<int16_t>(d + recdes::DESCRIPTOR_ACTUAL_LENGTH);
    bool member = false;
    if (d[recdes::DESCRIPTOR_EXTERNAL_FLAGS] & recdes::EXTERNAL_GROUP) {
      close_group();
      group = d;
      remaining = actual;
    } else if (remaining > 0) {
      member = true;
      d[recdes::DESCRIPTOR_EXTERNAL_FLAGS] |= recdes::EXTERNAL_MEMBER;
      remaining -= actual;
    }
    const std::string name = field_name(field_block, d, first + int32_t(i));
    for (int32_t k = 0; k < count; ++k) {
      const uint8_t* entry = keys.data() + acxkey::kBytes * uint32_t(k);
      const std::string key(reinterpret_cast<const char*>(entry + acxkey::NAME));
      if (!same_ignoring_case(key, name)) continue;
      const KeyType& t = key_type(acxkey::TYPE.get(entry));
      int16_t length = t.fixed_length >= 0 ? t.fixed_length : acxkey::LENGTH.get(entry);
      int16_t type = t.type_class;
      // A FLOAT key of 8 bytes is a double.
      if (type == kClassSingle && length == 8) type = kClassDouble;
      st<int16_t>(d + recdes::DESCRIPTOR_ACTUAL_LENGTH, length);
      if (type >= 0) st<int16_t>(d + recdes::DESCRIPTOR_ACTUAL_TYPE, type);
      break;
    }
    const int16_t keyed = ld<int16_t>(d + recdes::DESCRIPTOR_ACTUAL_LENGTH);
    if (member) sum += keyed;
    if (d != group) offset += keyed;
    if (member && remaining <= 0) close_group();
  }
  close_group();
  st<int16_t>(mem::ptr(segment_entry, levcm::SEGMENT_BYTES) + levcm::SEGMENT_DATA_LENGTH, int16_t(offset));
  return 0;
}

}  // namespace qn::xfile

using namespace qn;
using namespace qn::xfile;

QN_EXPORT int32_t _READ_ACX_FILE(uint8_t* keys, int32_t* count, const uint8_t* name8, char* file_value) {
  if (count) *count = 0;
  if (keys == nullptr || count == nullptr || name8 == nullptr) return kAcxNotFound;
  const std::string path = access_file(name8);
  if (path.empty()) return kAcxNotFound;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return kAcxNotOpened;
  char piece[kPiece + 1];
  int32_t status = 0;
  while (status == 0 && std::fgets(piece, sizeof piece, f) != nullptr) {
    // A text's end mark ends it, as the engine's text files end.
    const size_t n = std::strlen(piece);
    const char* eof = static_cast<const char*>(std::memchr(piece, 0x1A, n));
    status = take_line(std::string(piece, eof ? size_t(eof - piece) : n), keys, count, file_value);
    if (eof) break;
  }
  if (status == 0 && std::ferror(f)) status = kAcxNotOpened;
  std::fclose(f);
  return status;
}
