// The CORE pool: 32-byte granules over the CORE huge block, one bit each
// in the allocation bitmap whose far pointer sits in CORE's first four
// bytes.  The pool grows one 64 KB unit at a time, up to 32 units.  The
// first granule of every unit in the pool stays marked in use, so that an
// ordinary block never spans two units; HGETCOR lifts those marks for the
// length of one call so that its blocks may.
#include "qn/core_memory.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "qn/blocks/core.h"
#include "qn/bytes.h"
#include "qn/clib.h"
#include "qn/commons.h"
#include "qn/dosmem.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/primitives.h"
#include "qn/terminal.h"

namespace {

using qn::At;
using qn::farptr;
namespace mem = qn::mem;
namespace cm = qn::coremem;

constexpr uint32_t kBitmapBytes = 8192;
constexpr uint32_t kGranules = cm::kMaxUnits * cm::kGranulesPerUnit;  // 65536
constexpr uint32_t kBytesPerUnitMap = cm::kGranulesPerUnit / 8;        // 256
constexpr uint32_t kFirstPiece = 8192;  // CORE's size before the pool has a unit

// Fields of the 12-byte core state.
constexpr At<int16_t> S_UNITS{2};
constexpr At<int32_t> S_USED{4};
constexpr At<int32_t> S_LEFT{8};

}  // namespace

// The data exports: the core state starts with no units, nothing in use
// and the whole 2,097,152 bytes left.
extern "C" {
QN_API uint8_t _S_CORE[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x20, 0x00};
QN_API uint8_t _MEMORY_DEBUG = 0;
}

namespace {

struct Pool {
  bool huge = false;
  // Bit k: the first granule of unit k lies inside a live HGETCOR block,
  // so HGETCOR must not lift its mark.
  uint32_t huge_cover = 0;
  // SAVCOR's copy.
  bool saved = false;
  uint8_t saved_state[12] = {};
  uint32_t saved_cover = 0;
  uint16_t saved_sel = 0;
  int32_t saved_len = 0;
  bool saved_packed = false;
};

Pool& pool() {
  static Pool p;
  return p;
}

uint16_t units() {
  int16_t u = S_UNITS.get(_S_CORE);
  return u < 0 ? 0 : static_cast<uint16_t>(u);
}
void set_units(uint16_t u) { S_UNITS.set(_S_CORE, static_cast<int16_t>(u)); }
void count(int64_t delta) {
  S_USED.set(_S_CORE, static_cast<int32_t>(S_USED.get(_S_CORE) + delta));
  S_LEFT.set(_S_CORE, static_cast<int32_t>(S_LEFT.get(_S_CORE) - delta));
}

uint16_t core_selector() { return qn::fpsel(qn::block_far(qn::Blk::CORE)); }

// The bitmap, or nullptr while CORE or its bitmap is not there.
uint8_t* bitmap() {
  if (qn::block_far(qn::Blk::CORE) == 0) return nullptr;
  farptr fp = qn::core::BITMAP_POINTER.get();
  return fp == 0 ? nullptr : mem::ptr(fp, kBitmapBytes);
}

bool bit(const uint8_t* bm, uint32_t g) { return (bm[g >> 3] & (0x80u >> (g & 7))) != 0; }
void set_bits(uint8_t* bm, uint32_t g, uint32_t n, bool on) {
  for (uint32_t i = g; i < g + n; ++i) {
    uint8_t m = static_cast<uint8_t>(0x80u >> (i & 7));
    if (on) bm[i >> 3] |= m;
    else bm[i >> 3] &= static_cast<uint8_t>(~m);
  }
}

// First free granule at or after g, skipping whole bytes in use; kGranules
// when there is none.
uint32_t next_free(const uint8_t* bm, uint32_t g) {
  while (g < kGranules) {
    if ((g & 7) == 0 && bm[g >> 3] == 0xFF) {
      g += 8;
      continue;
    }
    if (!bit(bm, g)) return g;
    ++g;
  }
  return kGranules;
}

// First granule in use within [g, g + n); kGranules when all are free.
uint32_t first_used(const uint8_t* bm, uint32_t g, uint32_t n) {
  for (uint32_t i = g; i < g + n; ++i)
    if (bit(bm, i)) return i;
  return kGranules;
}

void mark_unit_starts(uint8_t* bm) {
  for (uint32_t k = 0; k < cm::kMaxUnits; ++k) bm[k * kBytesPerUnitMap] |= 0x80;
}

// Adds one unit to the pool; false when the pool is full or CORE cannot
// grow (nothing changes then).
bool grow(uint8_t* bm) {
  uint16_t k = units();
  if (k >= cm::kMaxUnits) return false;
  uint8_t* map = bm + k * kBytesPerUnitMap;
  std::memset(map, 0, kBytesPerUnitMap);
  if (k == 0 || !pool().huge) map[0] |= 0x80;
  set_units(static_cast<uint16_t>(k + 1));
  if (DOSREALLOCHUGE(static_cast<uint16_t>(k + 1), 0, core_selector()) != 0) {
    std::memset(map, 0xFF, kBytesPerUnitMap);
    set_units(k);
    return false;
  }
  if (k == 0) {
    uint8_t* unit0 = mem::ptr(qn::mkfp(core_selector(), 0), mem::kUnit);
    if (unit0) std::memset(unit0 + kFirstPiece, 0, mem::kUnit - kFirstPiece);
  }
  return true;
}

// First-fit search for a run of n free granules, growing the pool when the
// run cannot be found in the units it has.  Marks the run in use and
// returns its first granule, or -1.
int64_t search(uint8_t* bm, uint32_t n) {
  uint32_t g = 0;
  for (;;) {
    uint32_t f = next_free(bm, g);
    if (f >= kGranules || f + n > kGranules) {
      uint16_t before = units();
      if (!grow(bm)) return -1;
      g = (before == 0 || pool().huge) ? 0 : uint32_t(before) * cm::kGranulesPerUnit;
      continue;
    }
    uint32_t busy = first_used(bm, f, n);
    if (busy == kGranules) {
      set_bits(bm, f, n, true);
      return f;
    }
    g = busy;
  }
}

int32_t offset_of(uint32_t g) {
  return static_cast<int32_t>(((g / cm::kGranulesPerUnit) << 16) | ((g % cm::kGranulesPerUnit) * cm::kGranule));
}

uint32_t granules(int64_t size) { return static_cast<uint32_t>((size - 1) / cm::kGranule + 1); }

// Granule of a core offset; false for a null offset or one outside the 32
// units.
bool granule_of(int32_t co, uint32_t* g) {
  uint32_t v = static_cast<uint32_t>(co);
  uint32_t unit = v >> 16, off = v & 0xFFFF;
  if (v == 0 || unit >= cm::kMaxUnits) return false;
  *g = unit * cm::kGranulesPerUnit + off / cm::kGranule;
  return true;
}

void debug_line(const char* format, int32_t size, int32_t where, int32_t rc) {
  if (_MEMORY_DEBUG == 0) return;
  _PRINTF(format, static_cast<unsigned long>(static_cast<uint32_t>(size)),
          static_cast<unsigned long>(static_cast<uint32_t>(where)),
          static_cast<unsigned long>(static_cast<uint32_t>(rc)),
          static_cast<unsigned long>(static_cast<uint32_t>(S_USED.get(_S_CORE))),
          static_cast<unsigned long>(static_cast<uint32_t>(S_LEFT.get(_S_CORE))));
}

void getcor(int32_t size, int32_t* co, int32_t* rc) {
  *co = 0;
  *rc = 1;
  uint8_t* bm = bitmap();
  if (bm != nullptr && size >= 1 && size <= cm::kMaxBlock) {
    uint32_t n = granules(size);
    int64_t g = search(bm, n);
    if (g >= 0) {
      if ((g % cm::kGranulesPerUnit) * cm::kGranule + uint32_t(size) > mem::kUnit) {
        int32_t number = qn::msgno::INSUFFICIENT_MEMORY;
        BDBOOM(&number);
      }
      *co = offset_of(static_cast<uint32_t>(g));
      count(int64_t(n) * cm::kGranule);
      *rc = 0;
    }
  }
  debug_line("GETCOR - size: %lX   address: %lX   rc: %lX   used: %lX   left: %lX\n", size, *co, *rc);
}

void frecor(int32_t size, int32_t* co, int32_t* rc) {
  int32_t given = *co;
  *rc = 1;
  uint8_t* bm = bitmap();
  uint32_t g = 0;
  if (bm != nullptr && size >= 1 && size <= cm::kMaxBlock && granule_of(given, &g)) {
    uint32_t n = granules(size);
    uint32_t in_unit = g % cm::kGranulesPerUnit;
    // The block must lie inside one unit of the pool, clear of the unit's
    // reserved first granule: anything else would free granules that were
    // never handed out.
    if (g / cm::kGranulesPerUnit < units() && in_unit >= 1 && in_unit + n <= cm::kGranulesPerUnit) {
      set_bits(bm, g, n, false);
      count(-int64_t(n) * cm::kGranule);
      *co = 0;
      *rc = 0;
    }
  }
  debug_line("FRECOR - size: %lX   offset: %lX   rc: %lX   used: %lX   left: %lX\n", size, given, *rc);
}

// The units (a bit each, from unit 1) whose first granule lies in the n
// granules from granule g: those a huge block of them covers.
uint32_t units_starting_in(uint32_t g, uint32_t n) {
  uint32_t units = 0;
  for (uint32_t k = 1; k < cm::kMaxUnits; ++k) {
    uint32_t first = k * cm::kGranulesPerUnit;
    if (first >= g && first < g + n) units |= 1u << k;
  }
  return units;
}

void hgetcor(int32_t size, int32_t* co, int32_t* rc) {
  *co = 0;
  *rc = 1;
  uint8_t* bm = bitmap();
  if (bm != nullptr && size >= int32_t(mem::kUnit) && size <= cm::kMaxHugeBlock) {
    Pool& p = pool();
    p.huge = true;
    // Lift the marks of the units already in the pool, except those that a
    // live block of this kind covers; units not yet added stay in use.
    for (uint32_t k = 1; k < units(); ++k)
      if ((p.huge_cover & (1u << k)) == 0) bm[k * kBytesPerUnitMap] &= 0x7F;
    uint32_t n = granules(size);
    int64_t g = search(bm, n);
    if (g >= 0) {
      p.huge_cover |= units_starting_in(static_cast<uint32_t>(g), n);
      *co = offset_of(static_cast<uint32_t>(g));
      count(size);
      *rc = 0;
    }
    mark_unit_starts(bm);
    p.huge = false;
  }
  debug_line("HGETCOR -> size: %lX    address: %lX    rc: %lX    used: %lX    left: %lX\n", size, *co, *rc);
}

void hfrecor(int32_t size, int32_t* co, int32_t* rc) {
  int32_t given = *co;
  *rc = 1;
  uint8_t* bm = bitmap();
  uint32_t g = 0;
  if (bm != nullptr && size >= 1 && size <= cm::kMaxHugeBlock && granule_of(given, &g)) {
    uint32_t n = granules(size);
    if (g + n <= uint32_t(units()) * cm::kGranulesPerUnit) {
      Pool& p = pool();
      p.huge = true;
      set_bits(bm, g, n, false);
      p.huge_cover &= ~units_starting_in(g, n);
      count(-int64_t(size));
      mark_unit_starts(bm);
      p.huge = false;
      *co = 0;
      *rc = 0;
    }
  }
  debug_line("hfrecor -> size: %lX    offset: %lX    rc: %lX    used: %lX    left: %lX\n", size, given, *rc);
}

// Integer address of CORE's first unit; CORE's units were registered one
// after another, so adding a core offset lands on the right unit.
uint32_t core_iaddr() { return IADDR(qn::mkfp(core_selector(), 0)); }

void ygetcr(const int32_t* size, int32_t* ia, int32_t* rc) {
  int32_t co = 0;
  getcor(*size, &co, rc);
  *ia = *rc == 0 ? static_cast<int32_t>(core_iaddr() + uint32_t(co)) : 0;
}

void yfrecr(const int32_t* size, int32_t* ia, int32_t* rc) {
  if (qn::block_far(qn::Blk::CORE) == 0) {
    *rc = 1;
    return;
  }
  int32_t co = static_cast<int32_t>(uint32_t(*ia) - core_iaddr());
  frecor(*size, &co, rc);
  if (*rc == 0) *ia = 0;
}

// Core offset of a far pointer into CORE; false when it is not one.
bool core_offset_of(farptr fp, int32_t* co) {
  uint16_t base = core_selector();
  uint16_t sel = qn::fpsel(fp);
  if (base == 0 || sel < base || (sel - base) % mem::kSelStep != 0) return false;
  uint32_t unit = uint32_t(sel - base) / mem::kSelStep;
  if (unit >= cm::kMaxUnits) return false;
  *co = static_cast<int32_t>((unit << 16) | qn::fpoff(fp));
  return true;
}

[[noreturn]] void fatal() {
  int32_t number = qn::msgno::INSUFFICIENT_MEMORY;
  BDBOOM(&number);
}

// A zero-filled block as a far pointer; 0 when the pool has no room.
farptr get_zeroed(uint32_t size) {
  int32_t co = 0, rc = 1;
  getcor(static_cast<int32_t>(size), &co, &rc);
  if (rc != 0) return 0;
  farptr fp = cm::far_of(co);
  std::memset(mem::at(fp, size), 0, size);
  return fp;
}

// Zero-fills and frees a far-pointer block; false when it is not a block
// of the pool.
bool free_zeroed(uint32_t size, farptr fp) {
  int32_t co = 0;
  if (!core_offset_of(fp, &co) || co == 0 || size < 1 || size > uint32_t(cm::kMaxBlock)) return false;
  uint8_t* p = mem::ptr(fp, size);
  if (p == nullptr) return false;
  uint32_t g = 0;
  granule_of(co, &g);
  uint32_t in_unit = g % cm::kGranulesPerUnit;
  if (g / cm::kGranulesPerUnit >= units() || in_unit < 1 || in_unit + granules(size) > cm::kGranulesPerUnit)
    return false;
  std::memset(p, 0, size);
  int32_t s = static_cast<int32_t>(size);
  int32_t ia = static_cast<int32_t>(core_iaddr() + uint32_t(co));
  int32_t rc = 1;
  yfrecr(&s, &ia, &rc);
  return rc == 0;
}

}  // namespace

namespace qn::coremem {

farptr far_of(int32_t core_offset) {
  uint32_t v = static_cast<uint32_t>(core_offset);
  return mkfp(static_cast<uint16_t>(core_selector() + (v >> 16) * mem::kSelStep), static_cast<uint16_t>(v & 0xFFFF));
}

uint16_t pool_units() { return units(); }

std::string fill_counts(std::string_view text, int32_t used, int32_t left) {
  std::string out;
  const int32_t values[2] = {used, left};
  int next = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '#' && next < 2) {
      size_t j = i;
      while (j < text.size() && text[j] == '#') ++j;
      std::string digits = std::to_string(values[next++]);
      size_t width = j - i;
      if (digits.size() < width) out.append(width - digits.size(), ' ');
      out += digits;
      i = j;
      continue;
    }
    out += text[i++];
  }
  for (; next < 2; ++next) out += " " + std::to_string(values[next]);
  return out;
}

}  // namespace qn::coremem

QN_EXPORT void GETCOR(const int32_t* size, int32_t* core_offset, int32_t* return_code) {
  getcor(*size, core_offset, return_code);
}
QN_EXPORT void FRECOR(const int32_t* size, int32_t* core_offset, int32_t* return_code) {
  frecor(*size, core_offset, return_code);
}
QN_EXPORT void PNTGET(const int32_t* size, int32_t* core_offset, int32_t* return_code) {
  getcor(*size, core_offset, return_code);
}
QN_EXPORT void PNTFRE(const int32_t* size, int32_t* core_offset, int32_t* return_code) {
  frecor(*size, core_offset, return_code);
}

QN_EXPORT void YGETCR(const int32_t* size, int32_t* iaddr, int32_t* rc) { ygetcr(size, iaddr, rc); }
QN_EXPORT void YFRECR(const int32_t* size, int32_t* iaddr, int32_t* rc) { yfrecr(size, iaddr, rc); }
QN_EXPORT void CGETCR(const int32_t* size, int32_t* iaddr, int32_t* rc) { ygetcr(size, iaddr, rc); }
QN_EXPORT void IGETCR(const int32_t* size, int32_t* iaddr, int32_t* rc) { ygetcr(size, iaddr, rc); }
QN_EXPORT void MGETCR(const int32_t* size, int32_t* iaddr, int32_t* rc) { ygetcr(size, iaddr, rc); }
QN_EXPORT void PGETCR(const int32_t* size, int32_t* iaddr, int32_t* rc) { ygetcr(size, iaddr, rc); }
QN_EXPORT void CFRECR(const int32_t* size, int32_t* iaddr, int32_t* rc) { yfrecr(size, iaddr, rc); }
QN_EXPORT void IFRECR(const int32_t* size, int32_t* iaddr, int32_t* rc) { yfrecr(size, iaddr, rc); }
QN_EXPORT void MFRECR(const int32_t* size, int32_t* iaddr, int32_t* rc) { yfrecr(size, iaddr, rc); }
QN_EXPORT void PFRECR(const int32_t* size, int32_t* iaddr, int32_t* rc) { yfrecr(size, iaddr, rc); }

QN_EXPORT void PCGETCOR(const int16_t* size, uint32_t* far_pointer, int32_t* return_code) {
  farptr fp = get_zeroed(static_cast<uint16_t>(*size));
  if (fp == 0) fatal();
  *far_pointer = fp;
  *return_code = 0;
}
QN_EXPORT void GETCRS(const int16_t* size, uint32_t* far_pointer, int32_t* return_code) {
  PCGETCOR(size, far_pointer, return_code);
}

QN_EXPORT void PCFRECOR(const int16_t* size, const uint32_t* far_pointer, int32_t* return_code) {
  if (!free_zeroed(static_cast<uint16_t>(*size), *far_pointer)) fatal();
  *return_code = 0;
}
QN_EXPORT void FRECRS(const int16_t* size, const uint32_t* far_pointer, int32_t* return_code) {
  PCFRECOR(size, far_pointer, return_code);
}

QN_EXPORT void HGETCOR(const int32_t* size, int32_t* core_offset, int32_t* return_code) {
  hgetcor(*size, core_offset, return_code);
}
QN_EXPORT void HFRECOR(const int32_t* size, int32_t* core_offset, int32_t* return_code) {
  hfrecor(*size, core_offset, return_code);
}

QN_EXPORT void HYGETCR(const int32_t* size, int32_t* iaddr, int32_t* rc) {
  int32_t co = 0;
  hgetcor(*size, &co, rc);
  *iaddr = *rc == 0 ? static_cast<int32_t>(core_iaddr() + uint32_t(co)) : 0;
}

QN_EXPORT void HYFRECR(const int32_t* size, int32_t* iaddr, int32_t* rc) {
  if (qn::block_far(qn::Blk::CORE) == 0) {
    *rc = 1;
    return;
  }
  int32_t co = static_cast<int32_t>(uint32_t(*iaddr) - core_iaddr());
  hfrecor(*size, &co, rc);
  if (*rc == 0) *iaddr = 0;
}

QN_EXPORT void CHKCOR(int32_t* used, int32_t* left) {
  *used = S_USED.get(_S_CORE);
  *left = S_LEFT.get(_S_CORE);
}

// Message 10092 with the used and left counts in place of %1 and %2,
// written to the terminal like every other line of the engine (so a
// redirected SYSPRINT receives it).
QN_EXPORT void COREINFO() {
  const int32_t number = qn::msgno::CORE_REPORT, first = 1;
  char text[qn::messages::kMaxLine + 1];
  std::memset(text, 0, sizeof text);
  int32_t n = 0;
  FNDERR(&number, text, &n, &first);
  std::string msg(text, n > 0 ? static_cast<size_t>(n) : 0);
  // After the four header digits and the identifier.
  const size_t close = msg.find(')');
  msg = close == std::string::npos ? std::string() : msg.substr(close + 1);
  msg.erase(msg.find_last_not_of(' ') + 1);
  const std::string counts[2] = {std::to_string(S_USED.get(_S_CORE)), std::to_string(S_LEFT.get(_S_CORE))};
  const char* marks[2] = {"%1", "%2"};
  for (int k = 0; k < 2; ++k) {
    const size_t at = msg.find(marks[k]);
    if (at != std::string::npos)
      msg.replace(at, 2, counts[k]);
    else
      msg += " " + counts[k];
  }
  const std::string line = msg;  // its first blank is the carriage control
  const int16_t length = static_cast<int16_t>(line.size());
  int16_t status = 0;
  TERMOT(&length, reinterpret_cast<const uint8_t*>(line.data()), &status);
}

QN_EXPORT void SAVCOR() {
  uint8_t* bm = bitmap();
  if (bm == nullptr) return;
  Pool& p = pool();
  if (p.saved && p.saved_sel != 0) DOSFREESEG(p.saved_sel);
  p.saved = false;
  uint16_t sel = 0;
  if (DOSALLOCSEG(kBitmapBytes, &sel, 0) != 0) return;
  uint8_t* out = mem::at(qn::mkfp(sel, 0), kBitmapBytes);
  int32_t in_len = kBitmapBytes, out_len = kBitmapBytes, rc = 1;
  SQUEEZE(bm, &in_len, out, &out_len, &rc);
  if (rc == 0) {
    // Keep only the packed bytes.
    if (out_len > 0 && out_len < int32_t(kBitmapBytes)) DOSREALLOCSEG(static_cast<uint16_t>(out_len), sel);
    p.saved_packed = true;
    p.saved_len = out_len;
  } else {
    // Packing would not fit: keep the bitmap as it is.
    std::memcpy(out, bm, kBitmapBytes);
    p.saved_packed = false;
    p.saved_len = kBitmapBytes;
  }
  std::memcpy(p.saved_state, _S_CORE, sizeof _S_CORE);
  p.saved_cover = p.huge_cover;
  p.saved_sel = sel;
  p.saved = true;
}

QN_EXPORT void RESCOR() {
  uint8_t* bm = bitmap();
  Pool& p = pool();
  if (bm == nullptr || !p.saved) return;
  const uint8_t* in = mem::ptr(qn::mkfp(p.saved_sel, 0), static_cast<uint32_t>(p.saved_len));
  bool restored = false;
  if (in != nullptr) {
    if (p.saved_packed) {
      std::vector<uint8_t> map(kBitmapBytes);
      int32_t in_len = p.saved_len, out_len = kBitmapBytes, rc = 1;
      UNSQUEEZE(in, &in_len, map.data(), &out_len, &rc);
      if (rc == 0 && out_len == int32_t(kBitmapBytes)) {
        std::memcpy(bm, map.data(), kBitmapBytes);
        restored = true;
      }
    } else {
      std::memcpy(bm, in, kBitmapBytes);
      restored = true;
    }
  }
  DOSFREESEG(p.saved_sel);
  p.saved_sel = 0;
  p.saved = false;
  if (!restored) return;
  std::memcpy(_S_CORE, p.saved_state, sizeof _S_CORE);
  p.huge_cover = p.saved_cover;
  uint16_t u = units();
  if (u > cm::kMaxUnits) u = cm::kMaxUnits;
  if (u > 0) {
    DOSREALLOCHUGE(u, 0, core_selector());
  } else {
    DOSREALLOCHUGE(0, kFirstPiece, core_selector());
    std::memset(bm, 0xFF, kBitmapBytes);
  }
}

QN_EXPORT void _SET_S_CORE_SEGS(int16_t units_in_pool) {
  if (units_in_pool < 0 || units_in_pool > int16_t(cm::kMaxUnits)) return;
  set_units(static_cast<uint16_t>(units_in_pool));
}

QN_EXPORT void _CORSWP(uint32_t* block, const int32_t* old_size, const int32_t* new_size,
                       const int32_t* element_size, const int32_t* base, int32_t* element_index,
                       uint32_t* cursor, int32_t* bytes_left, int32_t* return_code) {
  // The callers may pass one scratch location for the three outputs, so
  // every input is read before anything is written.
  const farptr old_block = *block;
  const int32_t old_len = *old_size, new_len = *new_size, elem = *element_size, at = *base;
  const farptr old_cursor = *cursor;

  auto carry = [&](farptr new_block) {
    int64_t k = 0;
    int32_t co_block = 0, co_cursor = 0;
    if (old_block != 0 && elem > 0 && core_offset_of(old_block, &co_block) &&
        core_offset_of(old_cursor, &co_cursor)) {
      int64_t distance = (int64_t(uint32_t(co_cursor) >> 16) - (uint32_t(co_block) >> 16)) * mem::kUnit +
                         (int64_t(co_cursor & 0xFFFF) - (co_block & 0xFFFF));
      if (distance > 0) k = (distance + elem - 1) / elem;
    }
    int64_t into = k * elem + at;
    *element_index = static_cast<int32_t>(k);
    *cursor = mem::add(new_block, into);
    *bytes_left = static_cast<int32_t>(new_len - into);
  };

  if (old_block == 0) {
    if (new_len == 0) {
      *return_code = 0;
      return;
    }
    farptr fresh = new_len > 0 && new_len <= cm::kMaxBlock ? get_zeroed(uint32_t(new_len)) : 0;
    if (fresh == 0) {
      *return_code = 1;
      return;
    }
    *block = fresh;
    carry(fresh);
    *return_code = 0;
    return;
  }
  if (old_len == 0) {
    *return_code = 2;
    return;
  }
  if (new_len == 0) {
    if (!free_zeroed(uint32_t(old_len), old_block)) fatal();
    *block = 0;
    *return_code = 0;
    return;
  }
  if (elem != 0 && int64_t(old_len) + 2 * int64_t(elem) > new_len) {
    *return_code = 3;
    return;
  }
  const uint8_t* from = mem::ptr(old_block, uint32_t(old_len));
  if (from == nullptr || old_len < 0 || old_len > cm::kMaxBlock) fatal();
  farptr fresh = new_len > 0 && new_len <= cm::kMaxBlock ? get_zeroed(uint32_t(new_len)) : 0;
  if (fresh == 0) {
    *return_code = 1;
    return;
  }
  std::memcpy(mem::at(fresh, uint32_t(new_len)), from, uint32_t(std::min(old_len, new_len)));
  if (!free_zeroed(uint32_t(old_len), old_block)) fatal();
  *block = fresh;
  carry(fresh);
  *return_code = 0;
}
