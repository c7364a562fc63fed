#include "case_compile.h"

#include <cstring>

#include "elements.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/parms.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"

namespace qn::modify {

namespace {

// Positions in a compiled record's header.
constexpr int kWorkCountPosition = 2;
constexpr int kTypePoolPosition = 5;
constexpr int kRecordBlockPosition = 13;
constexpr int kTestBlockPosition = 39;
constexpr int kDirectoryPosition = 41;

// The directory level and list of an element: true for the ON NOMATCH
// list.
struct Place {
  int level = 0;
  bool nomatch = false;
};

Place place_of(int kind, int segment_word, int levels) {
  // The MATCH and NEXT steps run on the main line, in order.
  if (kind == K_STEP || kind == K_STEP_MATCH || kind == K_STEP_NOMATCH) return {0, false};
  int level = segment_word < 0 || segment_word > levels ? 0 : segment_word;
  if (is_nomatch_kind(kind)) return {level, true};
  return {level, false};
}

void put_long(std::vector<int16_t>& r, int position, int32_t v) {
  r[size_t(position - 1)] = int16_t(uint32_t(v) & 0xFFFF);
  r[size_t(position)] = int16_t(uint32_t(v) >> 16);
}

using PoolFn = void(int32_t*, const int32_t*, int32_t*);

}  // namespace

int32_t area_word_index(uint32_t iaddr) {
  const uint32_t base = IADDR(block_far(Blk::ADREC));
  return int32_t((iaddr - base) / 2);
}

CompiledCase compile_case(const CaseWork& work) {
  const int n = work.segments();
  const int levels = n + 2;
  const int header = work.header_size();
  const int w = work.bitmap_words();
  std::memset(parms::EXPRESSION_WORK.ptr(), 0, parms::EXPRESSION_WORK.len);

  // The elements of each list, in statement order.
  std::vector<std::vector<int>> lists(size_t(2 * (levels + 1)));
  for (int p = header + 1; p <= work.count();) {
    const int kind = work.word(p);
    const int length = kind_length(kind, w);
    if (length <= 0) break;
    const Place at = place_of(kind, work.word(p + 1), levels);
    lists[size_t(2 * at.level + (at.nomatch ? 1 : 0))].push_back(p);
    p += length;
  }

  CompiledCase c;
  c.record.assign(size_t(header), 0);
  c.record[size_t(kWorkCountPosition - 1)] = int16_t(work.count());
  put_long(c.record, kTypePoolPosition, int32_t(crtstr::TYPE_POOL_ADDRESS.get()));
  put_long(c.record, kTypePoolPosition + 2, crtstr::TYPE_POOL_SIZE.get());
  put_long(c.record, kTypePoolPosition + 4, int32_t(crtstr::TYPE_POOL_BASE.get()));
  put_long(c.record, kRecordBlockPosition, int32_t(crtstr::RECORD_BLOCK_ADDRESS.get()));
  put_long(c.record, kRecordBlockPosition + 2, crtstr::RECORD_BLOCK_SIZE.get());
  put_long(c.record, kTestBlockPosition, 0);

  c.lowest_level = -1;
  for (int level = 0; level <= levels; ++level) {
    for (int side = 0; side < 2; ++side) {
      std::vector<int> elements = lists[size_t(2 * level + side)];
      // A plain segment without ON NOMATCH actions rejects a transaction
      // that does not match it.
      const bool plain = level >= 1 && level <= n && levcm::TYPE.at(uint32_t(level)).get() <= 4;
      const bool default_reject = side == 1 && plain && elements.empty();
      if (elements.empty() && !default_reject) continue;
      const int first = int(c.record.size()) + 1;
      int repeat_start = 0;
      if (default_reject) {
        c.record.push_back(K_REJECT_NOMATCH);
        c.record.push_back(int16_t(level));
      }
      for (int p : elements) {
        const int kind = work.word(p);
        const int length = kind_length(kind, w);
        const int at = int(c.record.size()) + 1;
        for (int i = 0; i < length; ++i) c.record.push_back(work.word(p + i));
        c.moved.emplace_back(p, at);
        if (kind == K_NO_FORM || kind == K_NULL_FORM) c.record[size_t(at + 4)] = int16_t(at);
        if (is_repeat_kind(kind)) repeat_start = at + length;
        if (kind == 49 || kind == 56 || kind == 63) c.record[size_t(at + 1)] = int16_t(repeat_start);
      }
      const int last = int(c.record.size()) + 1;
      c.record.push_back(K_SKIP_SEG0);
      c.record.push_back(0);
      c.record[size_t(kDirectoryPosition + 4 * level + 2 * side - 1)] = int16_t(first);
      c.record[size_t(kDirectoryPosition + 4 * level + 2 * side)] = int16_t(last);
      if (!default_reject && c.lowest_level < 0) c.lowest_level = level;
      if (!default_reject && level >= 1 && level <= n && level <= 64)
        c.segments[(level - 1) / 8] |= uint8_t(0x80 >> ((level - 1) % 8));
    }
  }
  if (c.lowest_level < 0) c.lowest_level = 0;
  return c;
}

int32_t store_case(const CompiledCase& c, bool pooled) {
  int32_t bytes = int32_t(2 * c.record.size()), iaddr = 0;
  if (pooled) {
    if (auto* pool = host::bind_reported<PoolFn>("POOLGT", "QNUPDATE"))
      pool(reinterpret_cast<int32_t*>(crtstr::POOL_CHAIN.ptr()), &bytes, &iaddr);
  } else {
    int32_t rc = 1;
    CGETCR(&bytes, &iaddr, &rc);
    if (rc != 0) iaddr = 0;
    if (iaddr != 0) {
      crtstr::RECORD_BLOCK_ADDRESS.put(uint32_t(iaddr));
      crtstr::RECORD_BLOCK_SIZE.put(bytes);
    }
  }
  if (iaddr == 0) {
    int32_t n = msgno::INSUFFICIENT_MEMORY;
    currnt::MESSAGE_NUMBER.put(n);
    ERRMSG(&n);
    return -1;
  }
  std::memcpy(ia::ptr(uint32_t(iaddr), uint32_t(bytes)), c.record.data(), size_t(bytes));
  const int32_t index = area_word_index(uint32_t(iaddr));
  if (!pooled) crtstr::CASE_RECORD_INDEX.put(index);
  return index;
}

}  // namespace qn::modify
