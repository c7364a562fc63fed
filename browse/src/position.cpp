// Positions: UNPACK brings the current instance of every active segment
// out of the page buffers into a record and a pointer table; SEGMRK marks
// every active segment for delivery by itself; bookmarks keep and restore
// the link words of the active segments; BUFLEND and BUFBACK lend page
// buffers of the engine's cache and take them back.
//
// A bookmark entry, 14 bytes (seven 16-bit words):
//
//   | segment | prev pos | prev page | cur pos | cur page | flags | brought |
//
// bookmark n of a file of c segments takes entries n*c + 1 .. n*c + c
// (entry k at byte 14(k - 1)); bookmark -1 puts every segment in entry 1.
#include <algorithm>
#include <cstring>

#include "qn/blocks/bins.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/trace.h"
#include "qn/bookmark.h"
#include "qn/browse_module.h"
#include "qn/mem.h"
#include "qn/page_cache.h"
#include "scan_internal.h"

namespace {

using namespace qn;
using qn::browse::bit;
using qn::browse::set_bit;

constexpr uint32_t kEntryBytes = bookmark::ENTRY_BYTES;
// Flag bits of a link entry (from the high bit of byte 26).
constexpr int kUnpacked = 1;
constexpr int kDeliverEach = 12;

int32_t segments() { return std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS)); }
bool active(int32_t s) { return bit(levcm::USED_SEGMENTS.ptr(), s); }

// The link entry of s inside a table laid out as LINKT.
uint8_t* entry_of(uint8_t* table, int32_t s) { return table + linkt::position_offset(uint32_t(s)); }
bool flag(const uint8_t* entry, int n) { return bit(entry + linkt::POSITION_FLAGS, n); }

uint32_t book_entry(int16_t n, int32_t s) { return n < 0 ? 1 : uint32_t(int16_t(n * segments() + s)); }

// Lending state: lent over the library's life, and the count kept.
int16_t lent_total = 0;
int16_t kept_count = 0;

}  // namespace

QN_EXPORT void UNPACK(uint8_t* link_table, uint8_t* record, int32_t* segment, uint8_t* pointer_table) {
  filsts::RETRIEVAL_OUTCOME.put(1);
  const auto& layer = qn::browse::record_layer();
  for (int32_t s = 1; s <= segments(); ++s) {
    uint8_t* e = entry_of(link_table, s);
    const int16_t position = ld<int16_t>(e + linkt::POSITION_CURRENT_SLOT);
    if (!flag(e, kUnpacked) || !active(s) || position <= 0) continue;
    // A page the file does not have is never read (a stale position).
    const uint16_t page = ld<uint16_t>(e + linkt::POSITION_CURRENT_PAGE);
    const int16_t file = ld<int16_t>(e + linkt::POSITION_FILE);
    if (file < 1 || uint32_t(file) > filctl::MAX_FILES || page < 1 || page > filctl::HIGHEST_PAGE.at(uint32_t(file)).get())
      continue;
    filsts::CURRENT_PAGE_32.put(page);
    filsts::RETRIEVAL_OUTCOME.put(0);
    filsts::CURRENT_SEGMENT.put(s);
    filsts::CURRENT_FILE.put(ld<int16_t>(e + linkt::POSITION_FILE));
    const int32_t words = FINDBK();
    const int16_t count = ld<int16_t>(e + linkt::POSITION_PATH_LENGTH);
    const uint32_t instance = 4 * uint32_t(words + position - 1);
    if (count < 0 || uint32_t(position) + uint32_t(count) > 1024) continue;
    Field<Blk::FILSTS, int32_t>{8}.put(words + position - 1 + count);
    const uint8_t* data = block_ptr(Blk::BINS2, instance + 4 * uint32_t(count), 4);
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get(), last = levcm::LAST_FIELD.at(uint32_t(s)).get();
    if (layer.deprs) layer.deprs(&first, &last, data, record, recdes::descriptor(1).ptr());
    *segment = s;
    const int16_t base = ld<int16_t>(e + linkt::POSITION_FIRST_SLOT);
    if (base >= 1 && base + count - 1 <= int16_t(linkt::MAX_POINTER_WORDS))
      std::memcpy(pointer_table + 4 * uint32_t(base - 1), block_ptr(Blk::BINS2, instance, 4 * uint32_t(count)),
                  4 * size_t(count));
  }
}

QN_EXPORT void SEGMRK() {
  for (int32_t s = 1; s <= segments(); ++s)
    if (active(s)) set_bit(entry_of(block_ptr(Blk::LINKT, 0, 3120), s) + linkt::POSITION_FLAGS, kDeliverEach);
}

QN_EXPORT int16_t SETBOOK(uint8_t* table, const int16_t* number) {
  uint8_t* links = block_ptr(Blk::LINKT, 0, 3120);
  for (int32_t s = 1; s <= segments(); ++s) {
    if (!active(s)) continue;
    uint8_t* b = table + kEntryBytes * (book_entry(*number, s) - 1);
    const uint8_t* e = entry_of(links, s);
    bookmark::SEGMENT.set(b, int16_t(s));
    std::memcpy(b + bookmark::POSITIONS, e + linkt::POSITION_PREVIOUS_SLOT, bookmark::POSITION_BYTES);
    std::memcpy(b + bookmark::FLAGS, e + linkt::POSITION_FLAGS, 2);
    bookmark::BROUGHT.set(b, bit(qn::trace::RETRIEVED_SEGMENTS.ptr(), s) ? 1 : 0);
  }
  return 0;
}

QN_EXPORT int16_t GOBOOK(const uint8_t* table, const int16_t* number) {
  uint8_t* links = block_ptr(Blk::LINKT, 0, 3120);
  uint8_t* map = qn::trace::RETRIEVED_SEGMENTS.ptr();
  std::memset(map, 0, 8);
  for (int32_t s = 1; s <= segments(); ++s) {
    if (!active(s)) continue;
    const uint8_t* b = table + kEntryBytes * (book_entry(*number, s) - 1);
    const int16_t t = bookmark::SEGMENT.get(b);
    if (t < 1 || t > segments()) return 1;
    if (bookmark::BROUGHT.get(b) != 0) set_bit(map, t);
    uint8_t* e = entry_of(links, t);
    std::memcpy(e + linkt::POSITION_PREVIOUS_SLOT, b + bookmark::POSITIONS, bookmark::POSITION_BYTES);
    std::memcpy(e + linkt::POSITION_FLAGS, b + bookmark::FLAGS, 2);
  }
  return 0;
}

QN_EXPORT int16_t BOOKEQ(const uint8_t* a, const int16_t* i, const uint8_t* b, const int16_t* j) {
  if (*i < 1 || *j < 1) return 0;
  // The segment and the previous position and page.
  constexpr size_t kCompared = bookmark::POSITIONS + 4;
  return std::memcmp(a + kEntryBytes * uint32_t(*i - 1), b + kEntryBytes * uint32_t(*j - 1), kCompared) == 0 ? 1 : 0;
}

QN_EXPORT int16_t GOPOS(const uint8_t* table) {
  const int16_t one = -1;
  const int16_t r = GOBOOK(table, &one);
  if (r == 0) {
    int32_t s = filsts::CURRENT_SEGMENT.get();
    UNPACK(block_ptr(Blk::LINKT, 0, 3120), block_ptr(Blk::DATREC, 0, 1), &s,
           block_ptr(Blk::LINKT, linkt::POINTER_WORD_BASE, 4 * linkt::MAX_POINTER_WORDS));
    filsts::CURRENT_SEGMENT.put(s);
  }
  return r;
}

// Lends the last n page buffers: their memory leaves the cache (whose
// pages they held are forgotten) until BUFBACK.  At most 8 buffers over
// the library's life.
QN_EXPORT uint32_t BUFLEND(int16_t n) {
  if (n < 1 || uint16_t(lent_total + n) > 8) return 0;
  const int16_t a = bins::PAGE_BUFFERS.get();
  if (a - n < 1) return 0;
  lent_total = int16_t(lent_total + n);
  if (kept_count == 0) kept_count = a;
  CLOSBK();
  bins::PAGE_BUFFERS.put(int16_t(a - n));
  for (int16_t k = int16_t(a - n + 1); k <= a; ++k) {
    bins::PAGE_NUMBER.at(uint32_t(k)).put(0);
    bins::BUFFER_FILE.at(uint32_t(k)).put(0);
    bins::BUFFER_AGE.at(uint32_t(k)).put(0);
  }
  // A buffer is BINS word 20 4-byte words long, at least a page.
  const uint32_t buffer_words = uint32_t(std::max<int16_t>(bins::BUFFER_WORDS.get(), 1024));
  const uint32_t words = uint32_t(std::max<int16_t>(bins::FIRST_BUFFER_POSITION.get(), 0)) + uint32_t(a - n) * buffer_words;
  return mem::far(block_ptr(Blk::BINS2, 4 * words, 4096u * uint32_t(n)));
}

QN_EXPORT void BUFRET(int16_t) {
  if (kept_count == 0) return;
  bins::PAGE_BUFFERS.put(kept_count);
  kept_count = 0;
}

QN_EXPORT void BUFBACK() { BUFRET(0); }
