// The records of a QUARN database: the record layer's walk over the
// segments the request uses, from the top of the file, each instance
// screened by the tests of its segment in the walk itself; every record
// the walk delivers has its fields in DATREC and is a line of the report.
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/trace.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/page_cache.h"
#include "reader.h"

namespace qn::table {

namespace {

// Page 1's word that holds the root's chain pointer.
constexpr uint32_t kRootChain = 3972;
// The first root instance lies behind the file's anchor in page 1.
constexpr int16_t kAnchorSlot = 995;

int32_t segments() { return std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS)); }

void set_bit(uint8_t* map, int32_t n) { map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8)); }

// The segments the walk reads: those of the fields printed and tested,
// and every segment above them.
void choose_segments(const Request& r) {
  uint8_t* used = levcm::USED_SEGMENTS.ptr();
  std::memset(used, 0, levcm::USED_SEGMENTS.len);
  auto take = [&](int32_t s) {
    for (int guard = 0; s >= 1 && s <= segments() && guard < 64; ++guard) {
      set_bit(used, s);
      s = levcm::PARENT.at(uint32_t(s)).get();
    }
  };
  take(1);
  for (int32_t f : r.fields) take(recdes::FIELD_SEGMENT.at(uint32_t(f)).get());
  for (uint32_t s = 1; s <= uint32_t(segments()); ++s)
    if (gtest::SEGMENT_WORD.at(s).get() != 0) take(int32_t(s));
}

// Every segment without a position; the root on the file's anchor in
// page 1, so that the walk's next read brings the first root instance.
void to_top() {
  for (int32_t s = 1; s <= segments(); ++s) {
    linkt::PREVIOUS_SLOT.at(uint32_t(s)).put(0);
    linkt::PREVIOUS_PAGE.at(uint32_t(s)).put(0);
    linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
    linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
    linkt::CHAIN_INDEX.at(uint32_t(s)).put(0);
  }
  const int16_t next_twin = linkt::CHILD_CHAINS.at(1).get();
  linkt::CURRENT_SLOT.at(1).put(int16_t(kAnchorSlot - next_twin));
  linkt::CURRENT_PAGE.at(1).put(1);
  linkt::PREVIOUS_SLOT.at(1).put(int16_t(kAnchorSlot - next_twin));
  linkt::PREVIOUS_PAGE.at(1).put(1);
  filsts::CURRENT_PAGE_32.put(1);
  filsts::CURRENT_FILE.put(linkt::FILE.at(1).get());
  const int32_t words = FINDBK();
  linkt::CHAIN_INDEX.at(1).put(int16_t(next_twin - 1));
  const int32_t slot = linkt::FIRST_SLOT.at(1).get() + next_twin - 1;
  if (slot >= 1 && uint32_t(slot) <= linkt::MAX_POINTER_WORDS)
    linkt::POINTER_WORD.at(uint32_t(slot)).put(ld<int32_t>(block_ptr(Blk::BINS2, 4 * uint32_t(words) + kRootChain, 4)));
  // The walk steps on from the root's place.
  filsts::CURRENT_SEGMENT.put(1);
  filsts::READ_IN_PLACE.put(0);
  std::memset(trace::RETRIEVED_SEGMENTS.ptr(), 0, trace::RETRIEVED_SEGMENTS.len);
}

}  // namespace

bool read_database(const Request& r, Report& report) {
  using TabsetFn = void();
  static TabsetFn* const tabset = host::bind_reported<TabsetFn>("TABSET", "QNSHARE");
  static TabsetFn* const outrec = host::bind_reported<TabsetFn>("OUTREC", "QNSHARE");
  if (tabset == nullptr || outrec == nullptr) {
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  if (segments() < 1 || linkt::FIRST_SLOT.at(1).get() < 1) {
    // The data file was never set up from its page 1.
    refuse(msgno::TABLE_NO_DATA_FILE, std::string());
    return false;
  }
  CoreArea values;
  if (values.p == nullptr) {
    refuse(msgno::INSUFFICIENT_MEMORY, std::string());
    return false;
  }
  if (!screening_tests(r.conditions, values.p)) return false;
  choose_segments(r);
  tabset();
  to_top();
  report.heading();
  bool good = true;
  for (;;) {
    currnt::STATUS.put(0);
    outrec();
    if (currnt::ERROR_FLAG.get() != 0) {
      // A read the record layer could not finish: its message, and the
      // report ends there.
      int32_t n = currnt::STATUS.get();
      currnt::WORD_LENGTH.put(0);
      if (n != 0) ERRMSG(&n);
      good = false;
      break;
    }
    if (filsts::RETRIEVAL_OUTCOME.get() != 0) break;
    report.line(block_ptr(Blk::DATREC, 0, 1));
    // The break key ends the report after the line shown.
    if (oscom::BREAK.get() != 0) break;
  }
  CLOSBK();
  clear_tests();
  report.close();
  if (!good) currnt::ERROR_FLAG.put(1);
  return good;
}

}  // namespace qn::table
