// The command engine's master sink (qn/dbfile/engine_sink.h).
#include "qn/dbfile/engine_sink.h"

#include <algorithm>
#include <cstring>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/mem.h"

namespace qn::dbfile {

// Puts a parsed master into the command engine's shared blocks, or a failure's status and message
// there instead. The constructor pads the mode to two characters with blanks, and place writes it
// into each file entry. Both place and fail clear the old description first, so a refused or
// failed master leaves none of the earlier one behind. place checks limits and memory before it
// writes files, segments, fields and header, and reports status 0 last.
EngineSink::EngineSink(const char* mode) {
  mode_[0] = mode && mode[0] ? mode[0] : ' ';
  mode_[1] = mode && mode[0] && mode[1] ? mode[1] : ' ';
}

namespace {

// Empties the description: no fields, no segments, no files (the file
// entries are cleared too, one past the count as well: the file table is
// read up to there).
void clear_description() {
  std::memset(recdes::COUNTS.ptr(), 0, recdes::COUNTS.len);
  levcm::SEGMENT_COUNT.put(0);
  // The count comes from shared memory, so it is held to MAX_FILES - 1; the loop's one extra entry
  // then still lies inside the table.
  const int32_t files = std::clamp<int32_t>(filctl::FILE_COUNT.get(), 0, int32_t(filctl::MAX_FILES) - 1);
  for (int32_t f = 1; f <= files + 1; ++f) std::memset(filctl::entry(uint32_t(f)).ptr(), 0, filctl::ENTRY_BYTES);
  filctl::FILE_COUNT.put(0);
}

}  // namespace

int32_t EngineSink::place(const Master& m) {
  clear_description();
  const uint32_t n = uint32_t(m.fields.size());
  if (m.segments.size() > levcm::MAX_SEGMENTS || m.files.size() > filctl::MAX_FILES) return STATUS_TOO_MANY_FIELDS;
  if (n > recdes::MAX_DESCRIPTORS) return STATUS_TOO_MANY_FIELDS;
  if (n > 0) {
    // The descriptor area is enlarged before it is touched. Asking block_ptr for everything
    // through descriptor n then turns missing memory into a status here, before a copy could fault
    // halfway.
    if (grow && !grow(n)) return STATUS_TOO_MANY_FIELDS;
    try {
      block_ptr(Blk::RECDES, 0, recdes::descriptor_offset(n) + recdes::DESCRIPTOR_BYTES);
    } catch (const MemFault&) {
      return STATUS_TOO_MANY_FIELDS;
    }
  }
  // Files: entry f for the master's file f.
  for (uint32_t f = 1; f <= m.files.size(); ++f) {
    const MasterFile& mf = m.files[f - 1];
    std::memset(filctl::entry(f).ptr(), 0, filctl::ENTRY_BYTES);
    std::memcpy(filctl::file_name(f).ptr(), mf.name.data(), 8);
    // The name, type and mode lie side by side: 8 bytes of name, 8 of type, then the 2 mode
    // characters at offset 16.
    uint8_t* ntm = filctl::name_type_mode(f).ptr();
    std::memcpy(ntm, mf.name.data(), 8);
    std::memcpy(ntm + 8, "QRN     ", 8);
    std::memcpy(ntm + 16, mode_, 2);
    std::memcpy(filctl::suffix(f).ptr(), mf.suffix.data(), 8);
  }
  // Ends the table with a cleared entry for readers that go one past the count. A full table has
  // no such entry.
  if (m.files.size() < filctl::MAX_FILES) std::memset(filctl::entry(uint32_t(m.files.size() + 1)).ptr(), 0, filctl::ENTRY_BYTES);
  filctl::FILE_COUNT.put(int16_t(m.files.size()));
  filctl::FIRST_FILE.put(1);
  filctl::DESCRIBED_FILES.put(int32_t(m.files.size()));
  // Segments.
  for (uint32_t s = 1; s <= m.segments.size(); ++s)
    std::memcpy(levcm::segment_entry(s).ptr(), m.segments[s - 1].data(), SE_BYTES);
  levcm::SEGMENT_COUNT.put(int16_t(m.segments.size()));
  // Fields and the description's header.
  for (uint32_t f = 1; f <= n; ++f) std::memcpy(recdes::descriptor(f).ptr(), m.fields[f - 1].data(), FD_BYTES);
  // The header takes its file name and suffix from the first file, so the master must have at
  // least one.
  std::memcpy(recdes::FILE_NAME.ptr(), m.files[0].name.data(), 8);
  std::memcpy(recdes::SUFFIX.ptr(), m.files[0].suffix.data(), 4);
  std::memcpy(recdes::DESCRIPTION_NAME.ptr(), m.name.data(), 8);
  recdes::DEFINE_COUNT.put(m.define_count);
  recdes::INDEXED_FIELDS.put(m.indexed_count);
  recdes::OWN_FIELDS.put(int32_t(n));
  recdes::FIELD_COUNT.put(int32_t(n));
  // The copy is kept after the last step that can refuse, so it matches what the blocks hold.
  kept_ = m;
  currnt::STATUS.put(0);
  return 0;
}

void EngineSink::fail(const Failure& failure) {
  clear_description();
  kept_ = Master{};
  // The insert's length goes along as the limit, because the copy below uses the text's own size.
  const std::string text = message_insert(failure, currnt::MESSAGE_INSERT.len);
  const size_t len = text.size();
  // Blanks go in first, so a short text leaves no tail of an earlier message.
  std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
  std::memcpy(currnt::MESSAGE_INSERT.ptr(), text.data(), len);
  currnt::INSERT_LENGTH.put(int32_t(len));
  currnt::STATUS.put(failure.status);
  currnt::ERROR_FLAG.put(1);
}

}  // namespace qn::dbfile
