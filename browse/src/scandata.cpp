// SDLOAD, SDADDR, SDCOPY: SCANDATA.BIN (layout in qn/scandata.h) loaded
// whole into the library's buffer and checked before anything of it is
// used: the signature, every header offset and every entry inside the
// file, entry lengths of at most 127, and the 304 bytes of the keyword
// table.  A file that fails is not used.
#include <cstring>

#include "qn/browse_module.h"
#include "qn/masterbin.h"
#include "qn/mem.h"
#include "qn/scandata.h"
#include "scan_internal.h"

namespace {

using namespace qn;
using namespace qn::scandata;

struct Texts {
  // The length word before the buffer, as the loader is given it.
  int32_t size = kMaxBytes;
  uint8_t buffer[kMaxBytes] = {};
  uint32_t bytes = 0;
  bool loaded = false;
};

Texts& texts() {
  static Texts* t = [] {
    // The buffer lies in the library's own segment so that its entries
    // have far addresses (SDADDR).
    auto* p = new Texts;
    mem::adopt(p, sizeof *p);
    return p;
  }();
  return *t;
}

uint16_t word(const Texts& t, uint32_t w) { return ld<uint16_t>(t.buffer + 2 * w); }

bool check(const Texts& t) {
  if (t.bytes < kHeaderBytes) return false;
  auto inside = [&](uint32_t at, uint32_t n) { return at >= kHeaderBytes && uint64_t(at) + n <= t.bytes; };
  if (!inside(word(t, SIGNATURE), kSignatureBytes) ||
      std::memcmp(t.buffer + word(t, SIGNATURE), kSignature, kSignatureBytes) != 0)
    return false;
  if (!inside(word(t, RELATIONS), 2 * (kLastRelationItem - kFirstRelationItem + 1))) return false;
  for (Word w : {TITLE, WAITING, CORNER, LAYOUT, PROMPT})
    if (!inside(word(t, w), 1) || !inside(word(t, w), 1 + t.buffer[word(t, w)])) return false;
  for (Word w : {RULE, ABOVE, MARKER})
    if (!inside(word(t, w), 1)) return false;
  if (!inside(word(t, LEGEND), kLegendEntryBytes * word(t, LEGEND_COUNT))) return false;
  if (!inside(word(t, SCREENING_LEGEND), kLegendEntryBytes * word(t, SCREENING_LEGEND_COUNT))) return false;
  const uint32_t table = word(t, ENTRIES);
  if (!inside(table, 2 * kEntries)) return false;
  for (uint32_t n = 1; n <= kEntries; ++n) {
    const uint32_t at = ld<uint16_t>(t.buffer + table + 2 * (n - 1));
    if (!inside(at, 1)) return false;
    const uint32_t length = n == uint32_t(kKeywords) ? kKeywordCount * kKeywordBytes : t.buffer[at];
    if (n != uint32_t(kKeywords) && length > kMaxEntryText) return false;
    if (!inside(at, 1 + length)) return false;
  }
  return true;
}

const uint8_t* entry(int16_t n) {
  const Texts& t = texts();
  if (!t.loaded || n < 1 || uint32_t(n) > kEntries) return nullptr;
  return t.buffer + ld<uint16_t>(t.buffer + word(t, ENTRIES) + 2 * uint32_t(n - 1));
}

}  // namespace

QN_EXPORT void SDLOAD() {
  Texts& t = texts();
  t.loaded = false;
  std::memset(t.buffer, 0, sizeof t.buffer);
  t.size = kMaxBytes;
  // One byte more than the buffer tells a file that is too long.
  static uint8_t probe[kMaxBytes + 1];
  int32_t room = kMaxBytes + 1;
  const int32_t got = BINLOAD(kFileName, probe, &room);
  if (got <= 0 || uint32_t(got) > kMaxBytes) return;
  std::memcpy(t.buffer, probe, size_t(got));
  t.bytes = uint32_t(got);
  t.loaded = check(t);
}

QN_EXPORT uint32_t SDADDR(const int16_t* n) {
  const uint8_t* e = entry(*n);
  return e ? mem::far(e) : 0;
}

QN_EXPORT void SDCOPY(const int16_t* n, uint8_t* destination, int16_t* length) {
  *length = 0;
  const uint8_t* e = entry(*n);
  if (e == nullptr || *n == kKeywords) return;
  std::memcpy(destination, e + 1, e[0]);
  *length = e[0];
}

namespace qn::browse {

bool scandata_loaded() { return texts().loaded; }

const uint8_t* scandata_header_text(uint32_t w) {
  const Texts& t = texts();
  if (!t.loaded || w >= kHeaderWords) return nullptr;
  return t.buffer + word(t, w);
}

int scandata_header_word(uint32_t w) {
  const Texts& t = texts();
  return t.loaded && w < kHeaderWords ? word(t, w) : 0;
}

std::string entry_text(int n) {
  const uint8_t* e = entry(int16_t(n));
  if (e == nullptr || n == kKeywords) return {};
  return std::string(reinterpret_cast<const char*>(e + 1), e[0]);
}

const uint8_t* keywords() {
  const uint8_t* e = entry(kKeywords);
  return e ? e + 1 : nullptr;
}

}  // namespace qn::browse
