// Segment names (8 characters in LEVCM, or a long name in the name pool),
// the segment second-name table of RECSUF, and the long-text pool with its
// 12-byte handles.
#include <algorithm>
#include <cstring>

#include "fields/names_internal.h"
#include "qn/core_memory.h"
#include "qn/field_names.h"

namespace qn::names {

// A null entry and an unresolved long-name pointer both come back as an empty string, so callers
// cannot tell a missing segment from an unnamed one by the text alone.
std::string segment_name(const View& v, int32_t s) {
  uint8_t* e = v.segment(s);
  if (!e) return {};
  // Zero in the first two bytes of the name marks a long name: the entry then holds a length and a
  // far pointer instead of characters.
  if (ld<int16_t>(e + levcm::SEGMENT_NAME) == 0) {
    int32_t len = ld<int16_t>(e + levcm::SEGMENT_NAME_LENGTH);
    const uint8_t* p = len > 0 ? mem::ptr(ld<uint32_t>(e + levcm::SEGMENT_NAME_POINTER), uint32_t(len)) : nullptr;
    return p ? std::string(text_of(p, len)) : std::string();
  }
  const uint8_t* p = e + levcm::SEGMENT_NAME;
  return std::string(text_of(p, trimmed_length(p, levcm::SEGMENT_NAME_BYTES)));
}

namespace {

constexpr uint16_t kFlagBits = 0xC000;
constexpr uint16_t kMovedBit = 0x4000;
// The table grows by room for 16 entries at a time, so most additions need no reallocation.
constexpr int32_t kSecondNamesStep = 16 * int32_t(recsuf::SECOND_NAME_ENTRY_BYTES);

// The second-name table's entries, resolved for one call.
struct SecondNames {
  uint8_t* entries = nullptr;
  int32_t count = 0;

  explicit SecondNames(const View& v) {
    int32_t size = v.get(recsuf::SECOND_NAMES_SIZE);
    count = v.get(recsuf::SECOND_NAMES_COUNT);
    if (size <= 0 || count <= 0) {
      count = 0;
      return;
    }
    entries = at(v.get(recsuf::SECOND_NAMES), 0, uint32_t(size));
    // The stored count is cut to what the block can hold, and to 0 when the block does not
    // resolve, so loops up to count stay inside it.
    count = entries ? std::min<int32_t>(count, size / int32_t(recsuf::SECOND_NAME_ENTRY_BYTES)) : 0;
  }
  // No bounds check here: i must lie within the block, though SETSG2 asks for the entry just past
  // the old count.
  uint8_t* entry(int32_t i) const { return entries + recsuf::SECOND_NAME_ENTRY_BYTES * i; }
  // The entry of segment s (a flagged entry no longer answers to its
  // number); nullptr when none.
  uint8_t* find(int32_t s) const {
    // The whole 16-bit word is compared, flag bits included, so an entry holding 0x4003 is not
    // found as segment 3.
    for (int32_t i = 0; i < count; ++i)
      if (recsuf::SECOND_NAME_SEGMENT.get(entry(i)) == uint16_t(s)) return entry(i);
    return nullptr;
  }
};

std::string second_name(const View& v, int32_t s) {
  uint8_t* e = SecondNames(v).find(s);
  if (!e) return {};
  const uint8_t* p = e + recsuf::SECOND_NAME_TEXT;
  return std::string(text_of(p, trimmed_length(p, levcm::SEGMENT_NAME_BYTES)));
}

}  // namespace

std::string segment_display(const View& v, int32_t s) {
  if (v.long_names() && SecondNames(v).find(s)) return second_name(v, s);
  return segment_name(v, s);
}

}  // namespace qn::names

using namespace qn;
using namespace qn::names;

namespace {

// Returns the lowest-numbered segment whose name matches and whose fields all lie in the given
// range, or 0. A name match outside the range does not end the search, so duplicate names are told
// apart by their fields.
int32_t find_segment(const View& v, int32_t first, int32_t count, const uint8_t* name, int32_t length) {
  int32_t len = std::max(length, 0);
  if (!v.long_names()) len = std::min<int32_t>(len, levcm::SEGMENT_NAME_BYTES);
  std::string_view key = text_of(name, len);
  // Exclusive end, widened so that first + count cannot overflow. With first 10 and count 5 it is
  // 15: a segment of fields 10 to 14 is accepted, one of 10 to 15 is not.
  const int64_t end = int64_t(first) + count;
  for (int32_t s = 1; s <= v.segment_count(); ++s) {
    uint8_t* e = v.segment(s);
    if (!e || compare_padded(segment_name(v, s), key) != 0) continue;
    int32_t a = ld<int16_t>(e + levcm::SEGMENT_FIRST_FIELD), b = ld<int16_t>(e + levcm::SEGMENT_LAST_FIELD);
    if (a >= first && b < end) return s;
  }
  return 0;
}

// A short name is copied as its full 8 bytes, blanks included, with the trimmed length reported. A
// long name is copied at its exact length without padding or cutting, so the buffer must have room
// for it.
void get_segment(const View& v, uint8_t* buffer, int32_t* length, int32_t s) {
  uint8_t* e = v.segment(s);
  if (!e) {
    *length = 0;
    return;
  }
  if (ld<int16_t>(e + levcm::SEGMENT_NAME) == 0) {
    std::string name = segment_name(v, s);
    std::memcpy(buffer, name.data(), name.size());
    *length = int32_t(name.size());
    return;
  }
  std::memcpy(buffer, e + levcm::SEGMENT_NAME, levcm::SEGMENT_NAME_BYTES);
  *length = trimmed_length(e + levcm::SEGMENT_NAME, levcm::SEGMENT_NAME_BYTES);
}

}  // namespace

QN_EXPORT int32_t SEGLKP(const int32_t* first, const int32_t* count, const uint8_t* name,
                         const int32_t* length) {
  return find_segment(default_view(), *first, *count, name, *length);
}

QN_EXPORT int32_t _H_SEGLKP(uint8_t* table, const int32_t* first, const int32_t* count,
                            const uint8_t* name, const int32_t* length) {
  return find_segment(View(table), *first, *count, name, *length);
}

QN_EXPORT void GETSEG(uint8_t* buffer, int32_t* length, const int32_t* segment) {
  get_segment(default_view(), buffer, length, *segment);
}

QN_EXPORT void _H_GETSEG(uint8_t* table, uint8_t* buffer, int32_t* length, const int32_t* segment) {
  get_segment(View(table), buffer, length, *segment);
}

QN_EXPORT void LFNSETSEG(const uint8_t* name, const int32_t* length, const int32_t* segment) {
  View v = default_view();
  uint8_t* e = v.segment(*segment);
  if (!e) return;
  const bool long_names = v.long_names();
  // A negative length asks for the text to be measured up to its last non-blank.
  int32_t len = *length < 0 ? trimmed_length(name, long_names ? v.longest() : levcm::SEGMENT_NAME_BYTES)
                            : *length;
  if (long_names && len > int32_t(levcm::SEGMENT_NAME_BYTES)) {
    // The limits can bring the length back to 8 or less, hence the second test; such a name is
    // stored in the entry itself.
    len = std::min({len, v.longest(), kNameRoom});
    if (len > int32_t(levcm::SEGMENT_NAME_BYTES)) {
      farptr text = pool_name(v, text_of(name, len));
      st<int16_t>(e + levcm::SEGMENT_NAME, 0);
      st<int16_t>(e + levcm::SEGMENT_NAME_LENGTH, int16_t(len));
      st<uint32_t>(e + levcm::SEGMENT_NAME_POINTER, text);
      return;
    }
  }
  put_padded(e + levcm::SEGMENT_NAME, levcm::SEGMENT_NAME_BYTES, text_of(name, len));
}

QN_EXPORT int32_t SETSG2(const uint8_t* name, const int32_t* length, const int32_t* segment) {
  View v = default_view();
  if (!v.long_names()) return 0;
  SecondNames table(v);
  uint8_t* e = table.find(*segment);
  if (!e) {
    int32_t size = std::max(v.get(recsuf::SECOND_NAMES_SIZE), 0);
    int32_t used = table.count * int32_t(recsuf::SECOND_NAME_ENTRY_BYTES);
    if (used + int32_t(recsuf::SECOND_NAME_ENTRY_BYTES) > size) {
      uint32_t block = size ? v.get(recsuf::SECOND_NAMES) : 0;
      // The pointer field is checked before allocating because put silently skips a field outside
      // its block, and the new block's address would then be lost.
      if (!v.recsuf(recsuf::SECOND_NAMES.off, 4) || !reallocate(&block, size, size + kSecondNamesStep)) return 0;
      v.put(recsuf::SECOND_NAMES, block);
      v.put(recsuf::SECOND_NAMES_SIZE, size + kSecondNamesStep);
    }
    v.put(recsuf::SECOND_NAMES_COUNT, table.count + 1);
    // The table is resolved again because reallocation may have moved it. The raised count must
    // already be stored: with a count of 0 the constructor leaves entries null, which would break
    // the first addition.
    e = SecondNames(v).entry(table.count);
    recsuf::SECOND_NAME_SEGMENT.set(e, uint16_t(*segment));
  }
  int32_t len = *length < 0 ? trimmed_length(name, levcm::SEGMENT_NAME_BYTES) : *length;
  put_padded(e + recsuf::SECOND_NAME_TEXT, levcm::SEGMENT_NAME_BYTES, text_of(name, len));
  return 0;
}

QN_EXPORT int32_t GETSG2(uint8_t* buffer, int32_t* length, const int32_t* segment) {
  View v = default_view();
  if (!v.long_names()) return 0;
  std::string name = segment_display(v, *segment);
  if (name.size() > levcm::SEGMENT_NAME_BYTES) name.resize(levcm::SEGMENT_NAME_BYTES);
  put_padded(buffer, levcm::SEGMENT_NAME_BYTES, name);
  return *length = int32_t(name.size());
}

// Renumbers in two phases. To swap 3 and 5, the first call turns 3 into 0x4005, so the second
// call, for 5, finds only the original 5 and makes it 0x4003. A final call with segment 0 strips
// the flags, leaving 5 and 3.
QN_EXPORT int32_t CHGSG2(const int32_t* segment, const int32_t* word) {
  View v = default_view();
  if (!v.long_names()) return 0;
  SecondNames table(v);
  if (*segment != 0) {
    if (uint8_t* e = table.find(*segment)) recsuf::SECOND_NAME_SEGMENT.set(e, uint16_t(*word) | kMovedBit);
    return 0;
  }
  for (int32_t i = 0; i < table.count; ++i) {
    uint8_t* e = table.entry(i);
    recsuf::SECOND_NAME_SEGMENT.set(e, recsuf::SECOND_NAME_SEGMENT.get(e) & uint16_t(~kFlagBits));
  }
  return 0;
}

// ---- The long-text pool -------------------------------------------------------------

namespace {

using namespace qn::namepool;

// The block of the pool chain (from the current block on) that p names,
// and the block before it (nullptr for the current one).
bool find_text_block(const View& v, farptr p, uint8_t** before) {
  // The chain cannot hold more blocks than the core pool has room for, so this limit ends the walk
  // even if the links form a loop.
  constexpr int kMaxBlocks = int(coremem::kPoolBytes / BLOCK_BYTES);
  uint8_t* prev = nullptr;
  farptr fp = v.get(recsuf::TEXT_BLOCK);
  for (int i = 0; fp != 0 && i < kMaxBlocks; ++i) {
    uint8_t* block = mem::ptr(fp, BLOCK_BYTES);
    if (!block) return false;
    if (fp == p) {
      *before = prev;
      return true;
    }
    prev = block;
    fp = TEXT_NEXT.get(block);
  }
  return false;
}

}  // namespace

// Texts of up to 12 characters live in the handle itself, blank-padded; longer ones go to the pool
// when long names are on.
QN_EXPORT void PUTPOL(const uint8_t* text, const int32_t* length, uint8_t* handle) {
  View v = default_view();
  const bool long_names = v.long_names();
  int32_t len = *length < 0 ? trimmed_length(text, long_names ? v.longest() : int32_t(HANDLE_BYTES)) : *length;
  if (!long_names || len <= int32_t(HANDLE_BYTES)) {
    put_padded(handle, HANDLE_BYTES, text_of(text, len));
    return;
  }
  len = std::min({len, v.longest(), kTextRoom});
  if (len <= int32_t(HANDLE_BYTES)) {
    put_padded(handle, HANDLE_BYTES, text_of(text, len));
    return;
  }
  farptr current = v.get(recsuf::TEXT_BLOCK);
  uint8_t* block = at(current, 0, BLOCK_BYTES);
  // Only the current block is tried, so space left in older blocks is not used again.
  if (!block || TEXT_FILL.get(block) < TEXT_FIRST_TEXT || TEXT_FILL.get(block) + len > int32_t(BLOCK_BYTES)) {
    int16_t size = int16_t(BLOCK_BYTES);
    int32_t rc = 0;
    uint32_t fresh = 0;
    PCGETCOR(&size, &fresh, &rc);
    uint8_t* nb = mem::at(fresh, BLOCK_BYTES);
    // The new block goes to the head of the chain and links to the previous one, which keeps older
    // blocks reachable for RLSPOL and RLSPLS.
    TEXT_NEXT.set(nb, block ? current : 0);
    TEXT_LIVE.set(nb, 0);
    TEXT_FILL.set(nb, TEXT_FIRST_TEXT);
    v.put(recsuf::TEXT_BLOCK, fresh);
    current = fresh;
    block = nb;
  }
  int32_t fill = TEXT_FILL.get(block);
  std::memcpy(block + fill, text, size_t(len));
  TEXT_FILL.set(block, fill + len);
  TEXT_LIVE.set(block, TEXT_LIVE.get(block) + 1);
  // A zero mark tells GETPOL and RLSPOL that the handle points into the pool. An empty text stored
  // as blanks has a nonzero mark and reads back with length 0.
  HANDLE_MARK.set(handle, 0);
  HANDLE_LENGTH.set(handle, int16_t(len));
  HANDLE_TEXT.set(handle, mem::add(current, fill));
  HANDLE_BLOCK.set(handle, current);
}

// The buffer is always filled to the longest name length, or 12 if that is greater, whatever
// length is reported.
QN_EXPORT void GETPOL(uint8_t* buffer, int32_t* length, const uint8_t* handle) {
  View v = default_view();
  const int32_t width = std::max<int32_t>(v.longest(), HANDLE_BYTES);
  if (HANDLE_MARK.get(handle) != 0) {
    std::memcpy(buffer, handle, HANDLE_BYTES);
    put_padded(buffer + HANDLE_BYTES, width - int32_t(HANDLE_BYTES), {});
    *length = trimmed_length(handle, HANDLE_BYTES);
    return;
  }
  int32_t len = std::max<int32_t>(HANDLE_LENGTH.get(handle), 0);
  const uint8_t* p = len ? mem::ptr(HANDLE_TEXT.get(handle), uint32_t(len)) : nullptr;
  std::string_view t = p ? text_of(p, std::min(len, width)) : std::string_view();
  put_padded(buffer, width, t);
  *length = int32_t(t.size());
}

QN_EXPORT void RLSPOL(uint8_t* handle) {
  View v = default_view();
  farptr block_fp = HANDLE_BLOCK.get(handle);
  uint8_t* before = nullptr;
  // The block must still be in the chain before its count is touched; otherwise the handle is only
  // cleared.
  if (HANDLE_MARK.get(handle) == 0 && block_fp != 0 && find_text_block(v, block_fp, &before)) {
    uint8_t* block = mem::at(block_fp, BLOCK_BYTES);
    int32_t live = TEXT_LIVE.get(block) - 1;
    TEXT_LIVE.set(block, live);
    // Space is reclaimed by whole blocks: the last live text to go unlinks the block and frees it.
    // The next pointer is read and relinked first, while the block is still allocated.
    if (live <= 0) {
      farptr next = TEXT_NEXT.get(block);
      if (before)
        TEXT_NEXT.set(before, next);
      else
        v.put(recsuf::TEXT_BLOCK, next);
      int16_t size = int16_t(BLOCK_BYTES);
      int32_t rc = 0;
      PCFRECOR(&size, &block_fp, &rc);
    }
  }
  // A cleared handle reads as an empty text, and releasing it again changes nothing because its
  // block pointer is 0.
  std::memset(handle, 0, HANDLE_BYTES);
}

QN_EXPORT void RLSPLS() {
  View v = default_view();
  free_chain(v.get(recsuf::TEXT_BLOCK));
  // Without this reset the next PUTPOL would try to append to a freed block. Handles already given
  // out are not cleared and must not be used afterwards.
  v.put(recsuf::TEXT_BLOCK, 0);
  release_second_names(v);
}
