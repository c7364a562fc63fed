// VSAMX's get call: the dispatch on the segment's access kind, the five
// readers and the dummy segment, and the delivery of a record into the
// engine's buffer.  The driver calls, cursors and error reports are
// driver.cpp's; the keys, ranges and join tests keys.cpp's.
#include "entry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qn/adapt/conversion.h"
#include "qn/adapt/join_set.h"
#include "qn/adapt/message_ranges.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "driver.h"
#include "occurs.h"
#include "qn/xfile/vsamx.h"
#include "qn/xfile/vxdrv.h"

namespace qn::xfile {
namespace {

constexpr int32_t kHostKeyBackwards = adapt::external_message(msgno::VX_HOST_KEY_BACKWARDS);
constexpr int32_t kNotInKeyOrder = adapt::external_message(msgno::VX_FILE_NOT_IN_KEY_ORDER);
constexpr int32_t kHostKeyRepeated = adapt::external_message(msgno::VX_HOST_KEY_REPEATED);
constexpr uint32_t kNameBytes = 8;

// The path segment k reads on: its current key's, else its file's first.
int32_t path_of(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  if (d.current_key >= 1 && d.current_key <= int32_t(c.key_entries.size())) return c.key(d.current_key).path;
  return d.file_entry >= 1 && d.file_entry <= int32_t(c.files.size()) ? c.file_of(k).first_path : 0;
}

// A failed driver call: the driver's message reported, -100.
int32_t failed(FileContext& c, int32_t k, int32_t rc, int32_t* length) {
  *length = kEndOfData;
  int32_t p = path_of(c, k);
  const Descriptor& d = c.at(k);
  if (d.cursor >= 1 && size_t(d.cursor) <= c.cursors.size() && c.cursors[size_t(d.cursor - 1)].path != 0)
    p = c.cursors[size_t(d.cursor - 1)].path;
  report_driver(c, p, c.driver.status);
  return rc;
}

// Opens segment k's path for its cursor when it is not open yet; true
// when it was opened in this call.
int32_t open_once(FileContext& c, int32_t k, bool* opened) {
  Descriptor& d = c.at(k);
  *opened = false;
  if (cursor(c, d.cursor).path_handle != 0) return 0;
  *opened = true;
  return fvopnp(c, k, d.cursor, path_of(c, k), c.driver.status);
}

void reset_descendants(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  if (d.requested_count != 0 && (d.read_state & rs::kDelivered)) fvrstd(c, k);
}

// The record into the engine's buffer: exactly the segment's record
// length, a shorter record laid over the segment's initial image.
void deliver(FileContext& c, int32_t k, const RecordPair& pair, uint8_t* buffer, int32_t* length) {
  Descriptor& d = c.at(k);
  d.read_state |= rs::kDelivered;
  const int32_t L = std::max(d.record_length, 0);
  const int32_t got = pair.record != nullptr ? std::max(pair.length, 0) : 0;
  if (buffer != nullptr) {
    if (L > got) {
      const size_t image = std::min(d.initial_image.size(), size_t(L));
      std::memset(buffer, 0, size_t(L));
      if (image > 0) std::memcpy(buffer, d.initial_image.data(), image);
      if (got > 0) std::memcpy(buffer, pair.record, size_t(got));
    } else if (L > 0) {
      std::memcpy(buffer, pair.record, size_t(L));
    }
  }
  *length = L;
}

// What a keyed reader does after delivery: the key image saved, the
// assembled keys written into the buffer.
void after_delivery(FileContext& c, int32_t k, uint8_t* buffer) {
  if (buffer == nullptr) return;
  fvsavk(c, k, buffer);
  if (c.at(k).assembled_keys != 0) fvputk(c, k, buffer);
}

void end_of_segment(FileContext& c, int32_t k, int32_t* length) {
  c.at(k).read_state |= rs::kEnded;
  *length = 0;
}

// A cross-reference message with the file's name and the segment's key.
void xref_error(FileContext& c, int32_t k, int32_t message) {
  Descriptor& d = c.at(k);
  std::string name = c.file_of(k).name;
  name.resize(kNameBytes, ' ');
  const int32_t n = std::clamp(d.low_key_length, 0, kKeyAreaBytes);
  fverr(c, message, int32_t(name.size()), name.data(), n, reinterpret_cast<const char*>(d.low_key()));
}

// What the file's record types say of a record read for segment k.
enum class Seen { kDeliver, kSkip, kEndsChain };

// Without a record-type table every record is k's.  With one, `own`
// readers take only records of k's type; the others also take a record
// of a sibling the parent requested (*target becomes the sibling), and
// end k's chain on a type of its chain-end set when `chain_end` is set.
Seen recognise(FileContext& c, int32_t k, const RecordPair& pair, bool own, bool chain_end, int32_t* target) {
  *target = k;
  const Descriptor& d = c.at(k);
  if (!has_record_types(c, d.file_entry)) return Seen::kDeliver;
  int32_t index = own ? k : 0;
  if (ntrg(c, d.file_entry, pair.record, pair.length, &index) == 0) return Seen::kSkip;
  if (index == k) return Seen::kDeliver;
  if (own) return Seen::kSkip;
  if (d.parent != 0 && has(c.at(d.parent).requested_children, index)) {
    *target = index;
    return Seen::kDeliver;
  }
  if (chain_end && has(d.chain_end_set, index)) return Seen::kEndsChain;
  return Seen::kSkip;
}

// A record of another segment than the one asked for is delivered under
// that segment's number.
void switch_to(FileContext& c, int32_t* segment, int32_t* k, int32_t target) {
  if (target == *k) return;
  *k = target;
  if (segment != nullptr) *segment = c.at(target).segment;
}

// The further pairs of segment k's join (those after the first, which
// the key matched) hold between the host record and a record read.  The
// host record must hold every place the test reads in it and the record
// every place it converts from, else the record does not pass.
bool further_joins_hold(FileContext& c, int32_t k, const RecordPair& pair) {
  namespace js = adapt::js;
  namespace cnv = adapt::cnv;
  const Descriptor& d = c.at(k);
  const uint8_t* set = d.join_set != 0 ? mem::ptr(d.join_set, js::entry_offset(js::kMaxEntries)) : nullptr;
  if (set == nullptr) return true;
  const int32_t n = std::min(js::COUNT.get(set), js::kMaxEntries);
  if (n <= 1) return true;
  int64_t host_end = 0, own_end = 0;
  for (int32_t i = 1; i < n; ++i) {
    const uint8_t* e = set + js::entry_offset(i);
    const int32_t host_at = js::PARENT_OFFSET.get(e), length = js::PARENT_LENGTH.get(e), own_at = js::OWN_OFFSET.get(e);
    if (host_at < 0 || length < 0 || own_at < 0) return false;
    host_end = std::max<int64_t>(host_end, int64_t(host_at) + length);
    const uint32_t list = js::TO_PARENT.get(e);
    const uint8_t* head = list != 0 ? mem::ptr(list, cnv::ENTRIES) : nullptr;
    const int32_t count = head != nullptr ? cnv::COUNT.get(head) : -1;
    const uint8_t* entries = count >= 0 ? mem::ptr(list, cnv::entry_offset(count)) : nullptr;
    if (entries == nullptr) return false;
    for (int32_t j = 0; j < count; ++j) {
      const uint8_t* ce = entries + cnv::entry_offset(j);
      if (cnv::SOURCE_TYPE.get(ce) == 0) continue;
      if (cnv::SOURCE_OFFSET.get(ce) < 0 || cnv::TARGET_OFFSET.get(ce) < 0 ||
          cnv::TARGET_OFFSET.get(ce) + cnv::TARGET_LENGTH.get(ce) > length)
        return false;
      own_end = std::max<int64_t>(own_end, int64_t(own_at) + cnv::SOURCE_OFFSET.get(ce) + cnv::SOURCE_LENGTH.get(ce));
    }
  }
  const uint8_t* host = c.host_record != 0 ? mem::ptr(c.host_record, uint32_t(std::max<int64_t>(host_end, 1))) : nullptr;
  if (host == nullptr || pair.record == nullptr || own_end > pair.length) return false;
  return _NTJXTST(host, pair.record, d.join_set) == 1;
}

// The OCCURS hand-off: the record of a segment with OCCURS children
// becomes the OCCURS layer's base record.  The segment's own base buffer
// keeps it, so that later reads on the same cursor do not change what
// the groups are read from.
void handoff(FileContext& c, int32_t k, const RecordPair& pair) {
  Descriptor& d = c.at(k);
  if (!(d.flags_a & fa::kOccursChildren) || c.occurs == nullptr) return;
  const int32_t got = pair.record != nullptr ? std::max(pair.length, 0) : 0;
  uint8_t* base = pair.record;
  int32_t length = got, room = got;
  if (d.owns_base && !d.base_record.empty()) {
    room = int32_t(d.base_record.size());
    length = std::min(got, room);
    if (length > 0) std::memcpy(d.base_record.data(), pair.record, size_t(length));
    base = d.base_record.data();
  }
  QN_VXTRACE(c, "Routine xobase is called  seg = %d\n", int(d.segment));
  xobase(c.occurs, d.segment, kBaseRecord, &d.pending_length, base, length, room);
  QN_VXTRACE(c, "Return from xobase  \n");
}

}  // namespace

int32_t fvseqr(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* segment, int32_t k) {
  Descriptor& d = c.at(k);
  RecordPair pair;
  bool opened = false;
  if (int32_t rc = open_once(c, k, &opened)) return failed(c, k, rc, length);
  if (opened) {
    // Positioned at the start: the first read-next hands this record.
    if (int32_t rc = fvrdky(c, k, d.cursor, pair, c.driver.status)) return failed(c, k, rc, length);
    cursor(c, d.cursor).pushed_back = 1;
  }
  reset_descendants(c, k);
  int32_t target = k;
  for (;;) {
    if (int32_t rc = fvrdnx(c, d.cursor, pair, c.driver.status)) return failed(c, k, rc, length);
    if (pair.length <= 0 || pair.record == nullptr) {
      end_of_segment(c, k, length);
      return 0;
    }
    const Seen seen = recognise(c, k, pair, false, true, &target);
    if (seen == Seen::kDeliver) break;
    if (seen == Seen::kEndsChain) {
      // The record starts a segment above this one: it waits for it.
      cursor(c, d.cursor).pushed_back = 1;
      end_of_segment(c, k, length);
      return 0;
    }
  }
  switch_to(c, segment, &k, target);
  deliver(c, k, pair, buffer, length);
  handoff(c, k, pair);
  return 0;
}

int32_t fvseqj(FileContext& c, int32_t* length, uint8_t* buffer, int32_t*, int32_t k) {
  Descriptor& d = c.at(k);
  RecordPair pair;
  bool opened = false;
  if (int32_t rc = open_once(c, k, &opened)) return failed(c, k, rc, length);
  if (opened) {
    if (int32_t rc = fvrdky(c, k, d.cursor, pair, c.driver.status)) return failed(c, k, rc, length);
    cursor(c, d.cursor).pushed_back = 1;
  }
  const bool repeated = (d.flags_a & fa::kRepeatedKeys) != 0;
  if (!((d.read_state & rs::kDelivered) && !repeated)) {
    const int32_t r = fvjkey(c, k);
    if (r == 1) {
      xref_error(c, k, kHostKeyBackwards);
      *length = kEndOfData;
      return 0;
    }
    if (r == 2) {
      xref_error(c, k, kHostKeyRepeated);
      *length = 0;
      return 0;
    }
  } else {
    reset_descendants(c, k);
  }
  Cursor& cu = cursor(c, d.cursor);
  int32_t target = k;
  for (;;) {
    if (int32_t rc = fvrdnx(c, d.cursor, pair, c.driver.status)) return failed(c, k, rc, length);
    if (pair.length <= 0 || pair.record == nullptr) {
      d.read_state = rs::kEnded;
      *length = 0;
      return 0;
    }
    if (recognise(c, k, pair, true, false, &target) != Seen::kDeliver) continue;
    if (fvjseq(c, k, pair) != 0) {
      xref_error(c, k, kNotInKeyOrder);
      *length = kEndOfData;
      return 0;
    }
    // 0: the wanted key is higher, read on.  A record past it (length
    // 0) is no match for this host record and waits for the next; a
    // match that the next host record may share waits as well.
    if (fvjcmp(c, k, pair, cu) == 0) continue;
    if (pair.length == 0) {
      *length = 0;
      return 0;
    }
    // A key match whose further join pairs differ is no match: the
    // search goes on.
    if (!further_joins_hold(c, k, pair)) {
      cu.pushed_back = 0;
      continue;
    }
    break;
  }
  d.read_state = rs::kDelivered;
  deliver(c, k, pair, buffer, length);
  handoff(c, k, pair);
  return 0;
}

int32_t fvgetr(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* segment, int32_t k) {
  Descriptor& d = c.at(k);
  RecordPair pair;
  reset_descendants(c, k);
  Cursor& cu = cursor(c, d.cursor);
  int32_t target = k;
  for (;;) {
    if (int32_t rc = fvrdnx(c, d.cursor, pair, c.driver.status)) return failed(c, k, rc, length);
    if (pair.length <= 0 || pair.record == nullptr) {
      end_of_segment(c, k, length);
      return 0;
    }
    // Past the parent's key: the record waits for the next parent.
    if (fvpkey(c, k, pair, cu) != 0) {
      *length = 0;
      return 0;
    }
    if (recognise(c, k, pair, false, false, &target) == Seen::kDeliver) break;
  }
  switch_to(c, segment, &k, target);
  deliver(c, k, pair, buffer, length);
  after_delivery(c, k, buffer);
  handoff(c, k, pair);
  return 0;
}

int32_t fvgeth(FileContext& c, int32_t* length, uint8_t* buffer, int32_t*, int32_t k) {
  Descriptor& d = c.at(k);
  RecordPair pair;
  bool opened = false;
  if (int32_t rc = open_once(c, k, &opened)) return failed(c, k, rc, length);
  reset_descendants(c, k);
  int32_t target = k;
  for (bool first = true;; first = false) {
    int32_t rc = 0;
    if (first && !(d.read_state & rs::kDelivered)) {
      fvkeyp(c, k);
      rc = fvrdky(c, k, d.cursor, pair, c.driver.status);
    } else {
      d.read_state = 0;
      rc = fvrdnx(c, d.cursor, pair, c.driver.status);
    }
    if (rc != 0) return failed(c, k, rc, length);
    if (pair.length <= 0 || pair.record == nullptr) {
      end_of_segment(c, k, length);
      return 0;
    }
    if (recognise(c, k, pair, true, false, &target) == Seen::kDeliver && further_joins_hold(c, k, pair)) break;
  }
  deliver(c, k, pair, buffer, length);
  after_delivery(c, k, buffer);
  handoff(c, k, pair);
  return 0;
}

int32_t fvgete(FileContext& c, int32_t* length, uint8_t* buffer, int32_t*, int32_t k) {
  Descriptor& d = c.at(k);
  RecordPair pair;
  bool opened = false;
  if (int32_t rc = open_once(c, k, &opened)) return failed(c, k, rc, length);
  if (d.read_state & rs::kDelivered) {
    reset_descendants(c, k);
  } else {
    range_reset(c, k);
    d.range_active = 0;
  }
  d.read_state = 0;
  int32_t target = k;
  for (;;) {
    pair = RecordPair{};
    if (d.range_active) {
      int32_t rc = 0;
      if (d.restart_flag == 1) {
        d.restart_flag = 0;
        d.low_key_length = 0;
        rc = fvrdky(c, k, d.cursor, pair, c.driver.status);
      } else {
        rc = fvrdnx(c, d.cursor, pair, c.driver.status);
      }
      if (rc != 0) return failed(c, k, rc, length);
    }
    if (pair.length <= 0 || pair.record == nullptr) {
      d.range_active = 0;
      if (fvrngn(c, k) == 0) break;
      if (int32_t rc = fvrdky(c, k, d.cursor, pair, c.driver.status)) return failed(c, k, rc, length);
      if (pair.length > 0 && pair.record != nullptr) {
        d.range_active = 1;
        if (d.parent != 0) c.at(d.parent).restart_flag = 1;
      }
    }
    if (pair.length > 0 && pair.record != nullptr && recognise(c, k, pair, true, false, &target) == Seen::kDeliver)
      break;
  }
  if (pair.length <= 0 || pair.record == nullptr) {
    end_of_segment(c, k, length);
    return 0;
  }
  if (d.read_state & rs::kUniqueHit) d.range_active = 0;
  deliver(c, k, pair, buffer, length);
  after_delivery(c, k, buffer);
  handoff(c, k, pair);
  return 0;
}

void vx_get(FileContext& c, int32_t* length, uint8_t* buffer, int32_t* occurs, int32_t* segment) {
  const int32_t s = segment != nullptr ? *segment : 0;
  QN_VXTRACE(c, "vsamx is called segment  %d\n", int(s));
  if (occurs != nullptr) *occurs = 0;
  const int32_t k = s >= 1 && s <= kMaxIndexes ? c.to_index[size_t(s)] : 0;
  if (k < 1 || k > c.index_count()) {
    // A segment served by the OCCURS layer: its occurrence fills the
    // engine's record area of the segment's length.
    const int32_t room = s >= 1 && s <= c.in.segment_count ? segentry::RECORD_LENGTH.get(c.segment(s)) : 0;
    QN_VXTRACE(c, "Routine xoget is called  seg = %d\n", int(s));
    const int32_t r = xoget(c, length, buffer, room, occurs, segment, &c.occurs);
    QN_VXTRACE(c, "Return from xoget rc = %d  seg = %d\n", int(r), int(s));
    if (r != 0) *length = kEndOfData;
    return;
  }
  Descriptor& d = c.at(k);
  using Reader = int32_t (*)(FileContext&, int32_t*, uint8_t*, int32_t*, int32_t);
  struct Kind {
    const char* name;
    Reader reader;
  };
  static const Kind kinds[] = {{"fvseqr", fvseqr}, {"fvseqj", fvseqj}, {"fvgetr", fvgetr},
                               {"fvgeth", fvgeth}, {"fvgete", fvgete}};
  if (d.access_kind == kKindDummy) {
    // One empty occurrence for the whole run of the file.
    *length = d.pass_counter == 0 ? 1 : 0;
    ++d.pass_counter;
    return;
  }
  if (d.access_kind == kKindOwnCursor && c.driver.request_block != nullptr &&
      request::RESTART_CHILD.get(c.driver.request_block) == 0)
    d.read_state = 0;
  if (d.access_kind >= kKindSequential && d.access_kind <= kKindRanges) {
    const Kind& kind = kinds[d.access_kind - 1];
    QN_VXTRACE(c, "Routine %s is called  seg = %d\n", kind.name, int(s));
    const int32_t rc = kind.reader(c, length, buffer, segment, k);
    QN_VXTRACE(c, "Return from %s rc = %d  seg = %d\n", kind.name, int(rc), int(segment ? *segment : s));
  }
}

}  // namespace qn::xfile
