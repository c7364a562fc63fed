// The run frame: the library's blocks, its call status and the core
// allocator.  See qn/dbeng/frame.h.
#include "qn/dbeng/frame.h"

#include <cstring>
#include <ctime>

#include "qn/blocks/hlicm.h"
#include "qn/bytes.h"
#include "qn/dbeng/utility.h"
#include "qn/dbfile/cipher.h"
#include "qn/global.h"
#include "qn/mem.h"

namespace qn::dbeng {

namespace {

// The engine's block names of the local blocks, for the database-file
// library's view of them.
constexpr Blk kEngineName[dbfile::LOCAL_BLOCK_COUNT] = {
    Blk::BINS,   Blk::BINS2, Blk::CORE,   Blk::CURRNT, Blk::DATREC, Blk::ENVIR,  Blk::FILCTL, Blk::FILSTS,
    Blk::FUNCM,  Blk::GTEST, Blk::LEVCM,  Blk::LINKT,  Blk::LINREC, Blk::MASDES, Blk::OSCOM,  Blk::PARMS,
    Blk::PENVIR, Blk::PASSCM, Blk::RECDES, Blk::SHOW, Blk::STATCM, Blk::TRACE,  Blk::HLICM,
};

void LIBSTART(Frame& f) {
  bool all = true;
  for (unsigned b = 0; b < dbfile::LOCAL_BLOCK_COUNT && all; ++b) {
    uint32_t size = dbfile::LOCAL_BLOCK_BYTES[b];
    uint16_t h = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, size);
    farptr fp = h ? global::lock(h) : 0;
    if (!fp) {
      all = false;
      break;
    }
    f.handle[b] = h;
    f.far[b] = fp;
    f.native.block[b] = mem::ptr(fp, size);
    f.blocks.set(kEngineName[b], f.native.block[b], size);
  }
  f.ready = all;
  if (!all) return;
  uint8_t date[4], clock[4];
  char dt[8], tt[8];
  DOSDATE(date, clock, dt, tt);
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  char drive;
  DRIVE1(&drive);
  dbfile::local_startup(f.native,
                        dbfile::StartClock{date[1], date[2], t.tm_year + 1900, clock[0], clock[1], clock[2], clock[3]},
                        drive, dbfile::page_key_setting());
  // The core map's own units are never given out.
  uint8_t* core = f.native[LocalBlock::CORE];
  core[0] = 0xFF;
  // The trace writes its header before its first record.
  f.blocks.put(hlicm::TRACE_HEADER_PENDING, 1);
}

}  // namespace

namespace detail {

Frame* started_frame = nullptr;

Frame& start_frame() {
  static Frame f;
  if (started_frame == nullptr) {
    started_frame = &f;
    try {
      LIBSTART(f);
    } catch (const MemFault&) {
      // A start that a memory fault broke off gives its blocks back and
      // is made again at the next call, not left half done for good.
      for (unsigned b = 0; b < dbfile::LOCAL_BLOCK_COUNT; ++b) {
        if (f.handle[b] != 0) global::free(f.handle[b]);
        f.handle[b] = 0;
        f.far[b] = 0;
        f.native.block[b] = nullptr;
      }
      f.ready = false;
      started_frame = nullptr;
      throw;
    }
  }
  return f;
}

}  // namespace detail

void set_status(int32_t s) {
  // Before the frame has started there is no status block (and the start
  // is not made here: a fault that broke it off is being reported).
  if (detail::started_frame == nullptr) return;
  uint8_t* c = block(LocalBlock::CURRNT);
  if (!c) return;
  st<int32_t>(c + CURRNT_STATUS, s);
  c[CURRNT_ERROR_FLAG] = s != 0;
}
int32_t status() {
  uint8_t* c = block(LocalBlock::CURRNT);
  return c ? ld<int32_t>(c + CURRNT_STATUS) : 0;
}

void facility_hook() { set_status(FACILITY_ABSENT); }

namespace {
constexpr int kUnits = 1928;
bool used(const uint8_t* map, int u) { return map[(u - 1) / 8] & (0x80 >> ((u - 1) % 8)); }
void mark(uint8_t* map, int u, bool on) {
  uint8_t bit = uint8_t(0x80 >> ((u - 1) % 8));
  map[(u - 1) / 8] = on ? map[(u - 1) / 8] | bit : map[(u - 1) / 8] & ~bit;
}
}  // namespace

void CORGET(int32_t bytes, int32_t* offset, int32_t* error) {
  *offset = 0;
  *error = 1;
  uint8_t* map = block(LocalBlock::CORE);
  if (!map || bytes < 1 || bytes > 61440) return;
  int k = (bytes - 1) / 32 + 1;
  int byte = 1;
  while (byte < kUnits / 8 && map[byte] == 0xFF) ++byte;
  for (int first = byte * 8 + 1; first + k - 1 <= kUnits; ++first) {
    bool free = true;
    for (int u = first; u < first + k && free; ++u) free = !used(map, u);
    if (!free) continue;
    for (int u = first; u < first + k; ++u) mark(map, u, true);
    *offset = (first - 1) * 32;
    *error = 0;
    return;
  }
}

void CORFRE(int32_t offset, int32_t bytes, int32_t* error) {
  *error = 1;
  uint8_t* map = block(LocalBlock::CORE);
  if (!map || offset < 256 || offset > 61440 || bytes < 1 || bytes > 61440) return;
  int first = offset / 32 + 1, last = first + (bytes - 1) / 32;
  if (last > kUnits) return;
  for (int u = first; u <= last; ++u) {
    if (!used(map, u)) return;
    mark(map, u, false);
  }
  *error = 0;
}

}  // namespace qn::dbeng
