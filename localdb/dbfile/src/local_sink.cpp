// The local engine's master sink (qn/dbfile/local_sink.h).
#include "qn/dbfile/local_sink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/engine_sink.h"
#include "qn/dbfile/store.h"

namespace qn::dbfile {
namespace {

// The upper limit on fields even where RECDES has room for more descriptors.
constexpr uint32_t kMaxFields = 900;

// Zeroes the RECDES header and the segment count but leaves the descriptors and segment entries
// themselves in place.
void clear_description(const Blocks& b) {
  std::memset(b.at(Blk::RECDES, 0, recdes::HEADER_BYTES), 0, recdes::HEADER_BYTES);
  b.put(levcm::SEGMENT_COUNT, 0);
}

}  // namespace

// Empties the old description first and sets the segment count only after the entries are copied,
// so a return with an error status leaves no segments counted. Returns 0 when the whole master is
// placed.
int32_t LocalSink::place(const Master& m) {
  clear_description(b_);
  // Whole descriptors that fit behind the header. With room for 1000 the limit is still 900; with
  // room for 500 it is 500.
  const uint32_t room = (b_.area(Blk::RECDES).size - recdes::HEADER_BYTES) / recdes::DESCRIPTOR_BYTES;
  if (m.fields.size() > std::min(room, kMaxFields)) return STATUS_TOO_MANY_FIELDS;
  // The segment entries must fit in LEVCM as well; too many of them give the same status as too
  // many fields.
  if (levcm::SEGMENT_BASE + levcm::SEGMENT_BYTES * m.segments.size() > b_.area(Blk::LEVCM).size)
    return STATUS_TOO_MANY_FIELDS;
  // The files, registered in the order the master names them.
  std::vector<int> entry(m.files.size() + 1, 0);
  // Builds the map from the master's file numbers, counted from 1, to the entries FILREG hands
  // out. The segments below are renumbered through it, so this has to run before them.
  for (size_t i = 0; i < m.files.size(); ++i) {
    int f = 0;
    const int32_t status = FILREG(b_, m.files[i].name.data(), model_, exists_, &f);
    if (status != 0) return status;
    entry[i + 1] = f;
    std::memcpy(b_.ptr(filctl::suffix(uint32_t(f))), m.files[i].suffix.data(), 8);
  }
  b_.put(filctl::FIRST_FILE, entry[1]);
  b_.put(filctl::DYNAMIC_XREFS, m.dynamic_count);
  for (uint32_t s = 1; s <= m.segments.size(); ++s) {
    uint8_t* e = b_.at(Blk::LEVCM, levcm::segment_offset(s), levcm::SEGMENT_BYTES);
    std::memcpy(e, m.segments[s - 1].data(), SE_BYTES);
    const uint8_t file = e[SE_FILE];
    // The copied entry still holds the master's own file number. If the second file was registered
    // as entry 5, a 2 here becomes 5; a 0 or a number past the last file falls back to the first
    // file's entry.
    e[SE_FILE] = uint8_t(file >= 1 && file < entry.size() ? entry[file] : entry[1]);
  }
  b_.put(levcm::SEGMENT_COUNT, int16_t(m.segments.size()));
  for (uint32_t n = 1; n <= m.fields.size(); ++n)
    std::memcpy(b_.at(Blk::RECDES, recdes::descriptor_offset(n), FD_BYTES), m.fields[n - 1].data(), FD_BYTES);
  b_.put(recdes::FIELD_COUNT, int32_t(m.fields.size()));
  b_.put(recdes::OWN_FIELDS, int32_t(m.fields.size()));
  b_.put(recdes::DEFINE_COUNT, m.define_count);
  b_.put(recdes::INDEXED_FIELDS, m.indexed_count);
  // The name is 8 characters in a 12-byte field, so the last 4 are blanked.
  uint8_t* names = b_.at(Blk::RECDES, recdes::FILE_NAME.off, 12);
  std::memcpy(names, m.name.data(), 8);
  std::memset(names + 8, ' ', 4);
  std::memcpy(b_.ptr(recdes::DESCRIPTION_NAME), m.name.data(), 8);
  // Without defines the BINS words for the define area are left as they were.
  if (m.define_count > 0) {
    std::memcpy(b_.at(Blk::BINS2, DEFINE_AREA_START, uint32_t(m.defines.size())), m.defines.data(), m.defines.size());
    st<int32_t>(b_.at(Blk::BINS, BINS_DEFINE_AREA, 4), int32_t(DEFINE_AREA_START));
    st<int32_t>(b_.at(Blk::BINS, BINS_DEFINE_BUFFER, 4), 4096);
    st<int32_t>(b_.at(Blk::BINS, BINS_DEFINE_USED, 4), 1);
  }
  b_.put(passcm::DBA_LINE, int32_t(m.dba_line));
  b_.put(filsts::CURRENT_FILE, entry[1]);
  b_.put(currnt::STATUS, 0);
  return 0;
}

// Drops any description already placed, then leaves the failure in CURRNT: the insert text, its
// length, the status and the error flag.
void LocalSink::fail(const Failure& failure) {
  clear_description(b_);
  // The field's length is passed as the limit because the copy below takes the whole text without
  // a check of its own.
  const std::string text = message_insert(failure, currnt::MESSAGE_INSERT.len);
  const size_t len = text.size();
  uint8_t* insert = b_.ptr(currnt::MESSAGE_INSERT);
  std::memset(insert, ' ', currnt::MESSAGE_INSERT.len);
  std::memcpy(insert, text.data(), len);
  b_.put(currnt::INSERT_LENGTH, int32_t(len));
  b_.put(currnt::STATUS, failure.status);
  b_.put(currnt::ERROR_FLAG, 1);
}

}  // namespace qn::dbfile
