// The COMMON blocks: the 66 named areas that hold the engine's shared
// state, their descriptor catalogue, the 268-byte pointer table through
// which every engine library reaches them, and typed access to their
// fields at named offsets.
//
// Each library keeps its own copy of the pointer table (commons()); it is
// filled at library start-up and replaced whenever a block moves, through
// the refresh export named after the library's module.
//
// A field is declared once, in the header of its block under
// qn/blocks/, as a Field<Block, Type>{offset}; a field that would lie past
// the end of its block does not compile.  Code reads and writes fields
// with get() and put(), tables of fields with Table::at(), and byte
// ranges with Bytes::ptr().
#pragma once
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn {

enum class Blk : uint8_t {
  ADREC, ASCM, BCDCOM, BINS, BINS2, CKIVEN, COLCM, COMCM, CORE, CRTSTR,
  CTLSTR, CVTX, CURRNT, DATREC, DIALCM, DIALOG, ENVIR, FILCTL, FILSTS, FLYCM,
  FUNCM, GTEST, HEADCM, HELPCM, HOLDCM, JOINCM, JXTCM, KVCB, LETCM, LEVCM,
  LINKT, LINREC, LOGMSG, LONGCM, MASDES, MCM, MYCHAR, NTPARM, OSCOM, OUTCM,
  PARMS, PARSCM, PENVIR, PASSCM, RECDES, RECSUF, ROWCM, SCHDCM, STYLCM, SMCM,
  STATCM, TRACE, TWHEN, USERCM, VERBCM, WHENCM, WHERCM, FCBS, HLICM, NETCOR,
  NETSEC, NETWRK, SHOW, CONCOR, TLCOM, WENVIR,
};

inline constexpr unsigned kBlockCount = 66;
inline constexpr unsigned kPointerTableBytes = 4 * (kBlockCount + 1);  // 268

struct BlockInfo {
  const char* name;
  uint32_t size;    // bytes; for a huge block, the size when fully grown
  uint16_t flags;   // selection flags
  uint16_t units;   // 64 KB units the block may occupy
};

// The descriptor catalogue, in the order that fixes the slot numbers.
inline constexpr BlockInfo kBlocks[kBlockCount] = {
    {"ADREC", 2558, 1, 1},     {"ASCM", 2444, 1, 1},      {"BCDCOM", 162, 1, 1},
    {"BINS", 1061, 1, 1},      {"BINS2", 61440, 1, 1},    {"CKIVEN", 232, 1, 1},
    {"COLCM", 654, 1, 1},      {"COMCM", 400, 1, 1},      {"CORE", 2097152, 1, 32},
    {"CRTSTR", 2606, 1, 1},    {"CTLSTR", 4096, 1, 1},    {"CVTX", 724, 1, 1},
    {"CURRNT", 1023, 1, 1},    {"DATREC", 31776, 1, 1},   {"DIALCM", 7053, 4, 1},
    {"DIALOG", 428, 1, 1},     {"ENVIR", 808, 1, 1},      {"FILCTL", 4024, 1, 1},
    {"FILSTS", 532, 1, 1},     {"FLYCM", 2, 1, 1},        {"FUNCM", 808, 1, 1},
    {"GTEST", 3636, 1, 1},     {"HEADCM", 1048576, 1, 16}, {"HELPCM", 4, 1, 1},
    {"HOLDCM", 200, 1, 1},     {"JOINCM", 2336, 1, 1},    {"JXTCM", 224, 1, 1},
    {"KVCB", 270, 1, 1},       {"LETCM", 172, 1, 1},      {"LEVCM", 4622, 1, 1},
    {"LINKT", 3120, 1, 1},     {"LINREC", 31776, 1, 1},   {"LOGMSG", 120, 1, 1},
    {"LONGCM", 780, 1, 1},     {"MASDES", 2330, 1, 1},    {"MCM", 630, 1, 1},
    {"MYCHAR", 296, 1, 1},     {"NTPARM", 256, 1, 1},     {"OSCOM", 20, 1, 1},
    {"OUTCM", 2196, 1, 1},     {"PARMS", 1856, 1, 1},     {"PARSCM", 90, 1, 1},
    {"PENVIR", 748, 1, 1},     {"PASSCM", 294, 1, 1},     {"RECDES", 221240, 1, 4},
    {"RECSUF", 1652, 1, 1},    {"ROWCM", 748, 1, 1},      {"SCHDCM", 164, 1, 1},
    {"STYLCM", 542, 1, 1},     {"SMCM", 9200, 1, 1},      {"STATCM", 168, 1, 1},
    {"TRACE", 2184, 1, 1},     {"TWHEN", 4320, 1, 1},     {"USERCM", 68, 1, 1},
    {"VERBCM", 1232, 1, 1},    {"WHENCM", 74, 1, 1},      {"WHERCM", 148, 1, 1},
    {"FCBS", 24000, 2, 1},     {"HLICM", 1048, 2, 1},     {"NETCOR", 1, 2, 1},
    {"NETSEC", 1538, 2, 1},    {"NETWRK", 808, 2, 1},     {"SHOW", 12692, 2, 1},
    {"CONCOR", 1180, 26, 1},   {"TLCOM", 284, 1, 1},      {"WENVIR", 166, 16, 1},
};

constexpr const BlockInfo& block_info(Blk b) { return kBlocks[static_cast<unsigned>(b)]; }
constexpr uint32_t block_size(Blk b) { return block_info(b).size; }
constexpr unsigned slot_of(Blk b) { return static_cast<unsigned>(b) + 1; }

}  // namespace qn

// This library's own copy of the pointer table (268 bytes), defined once
// in every library and hidden in it, so that each library reads its own
// table with a load in place.
extern "C" [[gnu::visibility("hidden")]] uint8_t qn_library_pointer_table[qn::kPointerTableBytes];

namespace qn {

inline uint8_t* commons() { return qn_library_pointer_table; }

inline farptr slot_pointer(const uint8_t* table, unsigned slot) { return ld<uint32_t>(table + 4 * slot); }
inline void set_slot_pointer(uint8_t* table, unsigned slot, farptr fp) { st<uint32_t>(table + 4 * slot, fp); }

// Far pointer to offset 0 of a block through this library's table.
inline farptr block_far(Blk b) { return slot_pointer(commons(), slot_of(b)); }

// Native address of len bytes at off inside block b.  An unallocated
// block or a range outside the block's current size raises MemFault.
//
// Each library keeps the native address and size of every block it reached
// last, with the pointer-table entry and the layout stamp they were taken
// under; while both are unchanged (no block made, resized or freed, the
// block not re-pointed) the address is that block's own and needs no
// look-up.  Anything else goes the checked way.
namespace blockspan {
struct BlockSpan {
  farptr base = 0;
  uint32_t stamp = 0;
  uint8_t* native = nullptr;
  // Bytes from base to the block's current end; -1 while no address is
  // kept (never taken, or the block had none), so that no range passes.
  int64_t bytes = -1;
};
inline BlockSpan block_spans[kBlockCount];
// Where the layout stamp lives, asked of the platform library by every
// checked look-up.  Until the first one it names a stand-in: no span is
// kept before then (every base is 0), so the stand-in is never trusted.
inline constexpr uint32_t kNoStampYet = 0;
inline const uint32_t* layout_stamp_at = &kNoStampYet;
}  // namespace blockspan

// The span taken afresh, and any range past it, go the checked way; kept
// out of line so that the common case stays a few instructions in place.
[[gnu::noinline]] inline uint8_t* block_ptr_checked(Blk b, farptr base, uint32_t off, uint32_t len) {
  if (base == 0) throw MemFault(0, len);
  blockspan::BlockSpan& s = blockspan::block_spans[static_cast<unsigned>(b)];
  s.native = mem::ptr(base, 0);
  s.base = base;
  blockspan::layout_stamp_at = mem::layout_stamp_address();
  s.stamp = *blockspan::layout_stamp_at;
  s.bytes = s.native == nullptr ? -1 : int64_t(mem::size(fpsel(base))) - fpoff(base);
  if (s.native != nullptr && int64_t(off) + int64_t(len) <= s.bytes) return s.native + off;
  return mem::at(off < mem::kUnit ? base + off : mem::add(base, off), len);
}

[[gnu::always_inline]] inline uint8_t* block_ptr(Blk b, uint32_t off, uint32_t len) {
  const farptr base = block_far(b);
  const blockspan::BlockSpan& s = blockspan::block_spans[static_cast<unsigned>(b)];
  // A kept span always has its base and address: an unallocated block
  // (base 0) or one without an address has bytes -1, which no range
  // passes, and goes the checked way.
  if (s.base == base && s.stamp == *blockspan::layout_stamp_at && int64_t(off) + int64_t(len) <= s.bytes)
    return s.native + off;
  return block_ptr_checked(b, base, off, len);
}

// Native address of a block's first byte; nullptr when it is not allocated.
inline uint8_t* block_base(Blk b) {
  farptr base = block_far(b);
  return base == 0 ? nullptr : mem::ptr(base, 1);
}

template <Blk B, typename T>
struct Field {
  static_assert(std::is_trivially_copyable_v<T>);
  uint32_t off;
  constexpr Field(uint32_t o) : off(o) {
    if (o + sizeof(T) > block_size(B)) throw std::logic_error("field lies past the end of its block");
  }
  // Inline wherever they are used: a field access is a few instructions
  // in place, and the engine's loops make millions of them.
  [[gnu::always_inline]] T get() const { return ld<T>(block_ptr(B, off, sizeof(T))); }
  [[gnu::always_inline]] void put(std::type_identity_t<T> v) const { st<T>(block_ptr(B, off, sizeof(T)), v); }
  [[gnu::always_inline]] uint8_t* ptr() const { return block_ptr(B, off, sizeof(T)); }
  farptr far() const { return off < mem::kUnit ? block_far(B) + off : mem::add(block_far(B), off); }
};

// count entries of type T, the first at base, each stride bytes after the
// one before; at(i) is entry i counted from 1.
template <Blk B, typename T>
struct Table {
  uint32_t base;
  uint32_t stride;
  uint32_t count;
  constexpr Table(uint32_t b, uint32_t s, uint32_t c) : base(b), stride(s), count(c) {
    if (c == 0 || b + s * (c - 1) + sizeof(T) > block_size(B))
      throw std::logic_error("table lies past the end of its block");
  }
  [[gnu::always_inline]] Field<B, T> at(uint32_t i) const {
    if (i < 1 || i > count) [[unlikely]] throw std::out_of_range("table entry out of range");
    return Field<B, T>(base + stride * (i - 1));
  }
};

// A run of len bytes (a text field, an array kept as bytes).
template <Blk B>
struct Bytes {
  uint32_t off;
  uint32_t len;
  constexpr Bytes(uint32_t o, uint32_t l) : off(o), len(l) {
    if (l == 0 || o + l > block_size(B)) throw std::logic_error("bytes lie past the end of their block");
  }
  [[gnu::always_inline]] uint8_t* ptr() const { return block_ptr(B, off, len); }
  farptr far() const { return off < mem::kUnit ? block_far(B) + off : mem::add(block_far(B), off); }
};

template <Blk B, typename T>
inline T get(const Field<B, T>& f) { return f.get(); }
template <Blk B, typename T>
inline void put(const Field<B, T>& f, std::type_identity_t<T> v) { f.put(v); }

}  // namespace qn
