// Key layouts and the key encoding of the store.  The store's key column
// is a BLOB that SQLite orders bytewise; each key segment is encoded so
// that this byte order is the order of the class comparison:
//
//   class 1, 1/2/4/8 bytes   little-endian signed  -> big-endian, sign bit flipped
//   class 2, 4 bytes         IEEE single           -> big-endian bits, then
//   class 3, 8 bytes         IEEE double              sign clear: sign bit set
//                                                     sign set:   every bit inverted
//   anything else            compared bytewise     -> as it is
//
// An encoded segment has the length of the value, so the encoded key of a
// key image's first n bytes is the first n bytes of the record's encoded
// key whenever n ends on a segment boundary.
#include <cstdlib>
#include <cstring>

#include "qn/vvset.h"

namespace qn::vvset {

bool encoded_class(int32_t cls, size_t n) {
  if (cls == 1) return n == 1 || n == 2 || n == 4 || n == 8;
  return (cls == 2 && n == 4) || (cls == 3 && n == 8);
}

void encode_value(const uint8_t* v, size_t n, int32_t cls, uint8_t* out) {
  if (!encoded_class(cls, n)) {
    std::memmove(out, v, n);
    return;
  }
  uint64_t bits = 0;
  for (size_t i = 0; i < n; ++i) bits |= uint64_t(v[i]) << (8 * i);
  const uint64_t sign = uint64_t(1) << (8 * n - 1);
  if (cls == 1) {
    bits ^= sign;
  } else {
    if ((bits & ~sign) == 0) bits = 0;  // minus zero compares equal to zero
    bits = (bits & sign) ? ~bits : (bits | sign);
  }
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * (n - 1 - i)));
}

int32_t Layout::record_extent() const {
  int32_t end = 0;
  for (const KeySeg& s : segs) end = std::max(end, s.record_offset + s.length);
  return end;
}

std::string Layout::text() const {
  std::string t;
  for (const KeySeg& s : segs) {
    if (!t.empty()) t += ',';
    t += std::to_string(s.record_offset) + ':' + std::to_string(s.length) + ':' + std::to_string(s.cls);
  }
  return t;
}

namespace {

// A decimal number of at most 9 digits (a sign allowed), up to the stop
// character; false otherwise.
bool number(const std::string& t, size_t* at, char stop, int32_t* out) {
  size_t i = *at;
  bool neg = false;
  if (i < t.size() && t[i] == '-') neg = true, ++i;
  size_t start = i;
  int64_t v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - start < 9) v = v * 10 + (t[i++] - '0');
  if (i == start) return false;
  if (stop != 0 && (i >= t.size() || t[i] != stop)) return false;
  if (stop == 0 && i < t.size() && t[i] != ',') return false;
  *out = static_cast<int32_t>(neg ? -v : v);
  *at = i + (i < t.size() ? 1 : 0);
  return true;
}

}  // namespace

bool Layout::parse(const std::string& text, Layout* out) {
  out->segs.clear();
  if (text.empty()) return true;
  size_t at = 0;
  int32_t key_offset = 0;
  while (at < text.size()) {
    KeySeg s;
    if (!number(text, &at, ':', &s.record_offset) || !number(text, &at, ':', &s.length) ||
        !number(text, &at, 0, &s.cls))
      return false;
    if (s.record_offset < 0 || s.length <= 0 || s.record_offset > 65535 || key_offset + s.length > 256) return false;
    s.key_offset = key_offset;
    key_offset += s.length;
    out->segs.push_back(s);
    if (out->segs.size() > 256) return false;
  }
  return text.back() != ',';
}

bool record_key(const Layout& l, const uint8_t* rec, size_t n, std::string* out) {
  out->clear();
  for (const KeySeg& s : l.segs) {
    if (size_t(s.record_offset) + size_t(s.length) > n) return false;
    size_t at = out->size();
    out->resize(at + size_t(s.length));
    encode_value(rec + s.record_offset, size_t(s.length), s.cls, reinterpret_cast<uint8_t*>(&(*out)[at]));
  }
  return true;
}

std::string image_key(const Layout& l, const uint8_t* image, size_t n) {
  std::string k;
  for (const KeySeg& s : l.segs) {
    size_t from = size_t(s.key_offset), len = size_t(s.length);
    if (from >= n) break;
    if (from + len > n) {
      // Only part of this segment is given: a bytewise segment keeps its
      // prefix; an encoded number cannot be cut, so the key ends here.
      if (!encoded_class(s.cls, len)) k.append(reinterpret_cast<const char*>(image + from), n - from);
      break;
    }
    size_t at = k.size();
    k.resize(at + len);
    encode_value(image + from, len, s.cls, reinterpret_cast<uint8_t*>(&k[at]));
  }
  return k;
}

}  // namespace qn::vvset
