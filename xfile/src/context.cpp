// The adapter's model of a file (context.h): the segment descriptors,
// the file entries, the buffers and each segment's access plan.
#include <algorithm>
#include <cstring>

#include "context.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/join_set.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/segment_index.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/xfile/vsamx.h"

namespace qn::xfile {
namespace {

// Builds the adapter's model of one file inside a shared FileContext and then decides how its
// segments are read. fvstp drives the build: it numbers the selected segments, has the services
// describe them, runs the steps of fvbld in order and finishes with fvmode and fvrqd. fveqv,
// fvsqch and fvpsbt work on the finished model, and fvpsbt comes last because it reads the sets
// and counts the other two fill. Two numberings run side by side, engine segment numbers and dense
// indexes from 1, and to_index and to_segment translate between them. The build steps return
// nonzero to stop the build.
constexpr int32_t kDummyFields = adapt::external_message(msgno::VX_DUMMY_FIELDS);
constexpr int32_t kNoStorage = adapt::external_message(msgno::VX_NO_STORAGE);
// fvstp stores this in last_return on each of its failing exits.
constexpr int32_t kNoErrorReturn = 4;
constexpr int32_t kServicesInterface = 3, kJoinSeverity = 3;
constexpr int32_t kJoinFieldNotFound = adapt::services_message(msgno::JOIN_FIELD_NOT_IN_SEGMENT);

// The 8 characters carry no terminator, and trailing blanks are kept, so later comparisons must
// use names padded to 8.
std::string name8(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 8); }
// Also cuts a longer string, since resize brings any length to exactly 8.
std::string pad8(std::string s) {
  s.resize(8, ' ');
  return s;
}

// An engine bit string of 8 bytes (segment s at bit s from the high bit of
// byte 0) as the model's segment bits.
SegmentBits segment_bits(const uint8_t* p) {
  SegmentBits b = 0;
  // Segment 10, for example, is tested in byte 1 with mask 0x80 >> 1 = 0x40 and becomes bit 9 of
  // the result, counted from the low end.
  for (int32_t s = 1; s <= kMaxIndexes; ++s)
    if (p[(s - 1) / 8] & (0x80 >> ((s - 1) % 8))) b |= bit(s);
  return b;
}

}  // namespace

// Keeps the first error alone, so that a failure further up the call chain cannot hide the cause.
void build_error(FileContext& c, int32_t message, const std::string& value) {
  if (c.error != 0) return;
  c.error = message;
  c.error_value = value;
  c.error_code = 1000 + message;
}

// One ascending pass is enough because a parent counts only when its number is lower, so its
// membership is already settled. With segment 1 referenced and a chain 1, 2, 3 in one physical
// file without OCCURS, 2 enters through 1 and then 3 through 2. An OCCURS segment gets in only by
// being referenced itself.
SegmentBits nthrref(const FileContext& c, SegmentBits referenced) {
  SegmentBits out = 0;
  for (int32_t s = 1; s <= c.in.segment_count && s <= kMaxIndexes; ++s) {
    const uint8_t* e = c.segment(s);
    const int32_t parent = segentry::PARENT.get(e);
    bool with_parent = false;
    if (parent >= 1 && parent < s && has(out, parent) && segentry::OCCURS.get(e) == 0)
      with_parent = segentry::FILE_NUMBER.get(c.segment(parent)) == segentry::FILE_NUMBER.get(e);
    if (has(referenced, s) || with_parent) out |= bit(s);
  }
  return out;
}

int32_t fvstp(FileContext& c) {
  // The segment indexes: the segments the request selects, in segment
  // order, at most 64.
  c.descriptors.clear();
  c.files.clear();
  c.to_index.fill(0);
  c.to_segment.fill(0);
  const int32_t n = std::min(c.in.segment_count, kMaxIndexes);
  // Indexes are dense and ascend with the segment numbers: segments 2 and 5 give to_index[2] = 1
  // and to_index[5] = 2, with to_segment the reverse. A segment left out keeps index 0, which
  // later steps take as "not indexed".
  for (int32_t s = 1; s <= n; ++s) {
    if (!has(c.in.requested, s)) continue;
    Descriptor d;
    d.segment = s;
    c.descriptors.push_back(std::move(d));
    const int32_t k = c.index_count();
    c.to_index[size_t(s)] = int16_t(k);
    c.to_segment[size_t(k)] = int16_t(s);
  }
  c.referenced_segments = c.in.requested;
  if (c.in.request != nullptr) {
    // The reverse of segment_bits: the services take the selection as an engine bit string, high
    // bit first.
    uint8_t mask[8] = {};
    for (int32_t s = 1; s <= kMaxIndexes; ++s)
      if (has(c.in.requested, s)) mask[(s - 1) / 8] |= uint8_t(0x80 >> ((s - 1) % 8));
    QN_VXTRACE(c, "Routine nthr is called \n");
    _NTHR(mask, c.in.request, kCallerAreaBytes, kPhysicalAreaBytes, &c.seg_index);
    const uint8_t* d = c.seg_index != 0 ? mem::ptr(c.seg_index, adapt::hr::AREAS) : nullptr;
    QN_VXTRACE(c, "Return from nthr, N of files %d  N of sgx %d\n", d != nullptr ? int(adapt::hr::FILE_COUNT.get(d)) : 0,
               d != nullptr ? int(adapt::hr::COUNT.get(d)) : 0);
    // The description must hold exactly as many indexes as the model. A description that was not
    // obtained and a differing count end in the same storage error.
    if (d == nullptr || adapt::hr::COUNT.get(d) != c.index_count()) {
      build_error(c, kNoStorage, "");
      c.last_return = kNoErrorReturn;
      return 1;
    }
  }
  const size_t indexes = size_t(c.index_count());
  try {
    // Reserving here brings a shortage of storage out as a build error before any key is built.
    // Two indexes reserve 32 paths, 32 keys and 128 parts; this is no upper limit, as links are
    // numbers and survive growth.
    c.path_entries.reserve(kPathsPerIndex * indexes);
    c.key_entries.reserve(kKeysPerIndex * indexes);
    c.key_parts.reserve(kPartsPerIndex * indexes);
    c.key_segments.reserve(kSegmentsPerIndex * indexes);
  } catch (const std::bad_alloc&) {
    build_error(c, kNoStorage, "");
    c.last_return = kNoErrorReturn;
    return 1;
  }
  // Must be set before fvbld, because fvbuf already chooses its buffers by it.
  c.command_mode = c.in.command_mode;
  QN_VXTRACE(c, "Routine fvbld is called, nsgx = %d\n", int(c.index_count()));
  int32_t r = fvbld(c);
  QN_VXTRACE(c, "Return from fvbld %d\n", int(r));
  if (r == 0 && c.command_mode) {
    QN_VXTRACE(c, "Routine fvmode is called \n");
    // Needs the primary keys and their paths, so it cannot run before fvbld has succeeded.
    fvmode(c, c.in.requested);
    QN_VXTRACE(c, "Return from fvmode \n");
  }
  if (r == 0) {
    QN_VXTRACE(c, "Routine fvrqd is called \n");
    r = fvrqd(c);
    QN_VXTRACE(c, "Return from fvrqd  %d\n", int(r));
  }
  if (r != 0) {
    c.last_return = kNoErrorReturn;
    return 1;
  }
  return 0;
}

// The order of the steps matters: fvtpl compares the file entries fvsgx assigns, fvbuf relies on
// the record lengths and the OCCURS mark from fvsgx, and fvrev tests the flags fvtpl sets. The
// first nonzero return ends the sequence and is passed up.
int32_t fvbld(FileContext& c) {
  // The host records and the request's maximum record length.
  c.max_record_length = c.in.max_record_length;
  if (c.in.request != nullptr) {
    c.command_host = request::COMMAND_HOST.get(c.in.request);
    c.host_record = request::HOST_RECORD.get(c.in.request);
    const uint8_t* record = mem::ptr(request::REQUEST_RECORD.get(c.in.request), reqrec::kBytes);
    // A request without a reachable record gives 0, and fvbuf then falls back on kMinBaseRecord.
    c.max_record_length = record != nullptr ? reqrec::MAX_RECORD_LENGTH.get(record) : 0;
  }
  int32_t r = 0;
  QN_VXTRACE(c, "Routine fvsgx is called \n");
  r = fvsgx(c);
  QN_VXTRACE(c, "Return from fvsgx %d\n", int(r));
  if (r != 0) return r;
  QN_VXTRACE(c, "Routine fvrctp is called \n");
  r = fvrctp(c);
  QN_VXTRACE(c, "Return from fvrctp %d\n", int(r));
  if (r != 0) return r;
  QN_VXTRACE(c, "Routine fvtpl is called \n");
  fvtpl(c);
  QN_VXTRACE(c, "Return from fvtpl \n");
  QN_VXTRACE(c, "Routine fvbuf is called \n");
  r = fvbuf(c);
  QN_VXTRACE(c, "Return from fvbuf %d\n", int(r));
  if (r != 0) return r;
  QN_VXTRACE(c, "Routine fvkfld is called \n");
  r = fvkfld(c);
  QN_VXTRACE(c, "Return from fvkfld %d\n", int(r));
  if (r != 0) return r;
  QN_VXTRACE(c, "Routine fvrev is called \n");
  fvrev(c);
  QN_VXTRACE(c, "Return from fvrev  \n");
  QN_VXTRACE(c, "Routine fvstrk is called \n");
  r = fvstrk(c);
  QN_VXTRACE(c, "Return from fvstrk %d\n", int(r));
  return r;
}

// Fills the descriptors and opens the file entries in ascending segment order. A child copies its
// parent's file entry, so the parent has to be numbered lower and handled first.
int32_t fvsgx(FileContext& c) {
  // The segments the request refers to: its bit string, or without one
  // every segment the build indexes.
  c.referred_segments = c.in.referred != 0 ? c.in.referred : c.in.requested;
  // The request's own bit string overrides the choice above; if its address cannot be resolved,
  // the set is empty.
  if (c.in.request != nullptr && request::REFERRED_SEGMENTS.get(c.in.request) != 0) {
    const uint8_t* bits = mem::ptr(request::REFERRED_SEGMENTS.get(c.in.request), 8);
    c.referred_segments = bits != nullptr ? segment_bits(bits) : 0;
  }
  for (int32_t s = 1; s <= c.in.segment_count && s <= kMaxIndexes; ++s) {
    const uint8_t* e = c.segment(s);
    const int32_t parent_segment = segentry::PARENT.get(e);
    // An OCCURS segment the request refers to marks its parent.
    if (segentry::OCCURS.get(e) != 0 && has(c.referred_segments, s) && parent_segment > 0 &&
        parent_segment <= kMaxIndexes && c.to_index[size_t(parent_segment)] != 0)
      c.at(c.to_index[size_t(parent_segment)]).flags_a |= fa::kOccursChildren;
    // Tested only after the OCCURS mark above, so an OCCURS segment without an index still marks
    // its parent.
    const int32_t k = c.to_index[size_t(s)];
    if (k == 0) continue;
    Descriptor& d = c.at(k);
    d.name = name8(e + segentry::NAME);
    d.xref_field = segentry::XREF_FIELD.get(e);
    d.first_field = segentry::FIRST_FIELD.get(e);
    const int32_t last = segentry::LAST_FIELD.get(e);
    // Later steps walk this field range without further checks, so it must lie wholly inside the
    // descriptor table. The range is inclusive: fields 3 to 7 make a count of 5.
    if (d.first_field < 1 || last < d.first_field || last > c.in.field_count) {
      build_error(c, kDummyFields, c.in.file_name);
      return 1;
    }
    d.field_count = last - d.first_field + 1;
    if (d.xref_field != 0) {
      // The fields that join the segment to its host, with the
      // conversions of the host's values into the segment's keys.  Both
      // must be fields of the description, else the join is refused as
      // the services refuse a join field they cannot find.
      const int32_t host = segentry::HOST_FIELD.get(e);
      if (d.xref_field < 0 || d.xref_field > c.in.field_count || host < 0 || host > c.in.field_count) {
        _NTCERR(kServicesInterface, kJoinSeverity, kJoinFieldNotFound, 8, d.name.data(), 0, nullptr);
        return 1;
      }
      // A nonzero answer from either call is returned as it stands, with no build_error; fvstp
      // turns it into 1.
      if (int32_t r = _NTJSET(s, c.in.segments, c.in.fields, c.in.request, 0, &d.join_set)) return r;
      if (int32_t r = _NTJSTST(c.in.fields, d.join_set)) return r;
    }
    d.first_field_position = adapt::fd::INTERNAL_OFFSET.get(c.field(d.first_field));
    d.record_length = segentry::RECORD_LENGTH.get(e);
    // The parent among the indexes; a top or cross-referenced segment
    // starts a file of its own, any other one is read with its parent's.
    const int32_t pk = parent_segment > 0 && parent_segment <= kMaxIndexes ? c.to_index[size_t(parent_segment)] : 0;
    d.parent = pk;
    // pk is also 0 when the parent exists but was not selected, so such a child opens a file entry
    // too, under the file's own name unless it is a cross-reference.
    if (pk == 0 || d.xref_field != 0 || segentry::LEVEL.get(e) == 1) {
      FileEntry f;
      f.name = d.xref_field != 0 ? pad8(d.name) : pad8(c.in.file_name);
      f.type_word = pad8(c.in.type_word);
      f.first_index = k;
      c.files.push_back(std::move(f));
      // The size after the push is the new entry's number, counted from 1.
      d.file_entry = int32_t(c.files.size());
    } else {
      d.file_entry = c.at(pk).file_entry;
    }
    // Taken after the push, which may move the entries and would leave an earlier reference
    // dangling.
    FileEntry& f = c.file_of(k);
    if (d.name == "DUMMY   ") {
      f.dummy = 1;
      d.flags_b |= fb::kDummy;
      if (pk != 0) d.flags_a |= fa::kRootOrDummyChild;
      if (d.field_count != 1) {
        build_error(c, kDummyFields, f.name);
        return 1;
      }
    } else if (d.name == "ROOT    ") {
      d.flags_a |= fa::kRootOrDummyChild;
    }
    // Each ancestor collects the index, even across a file boundary, while the file's own set
    // below takes only the segments read with it. In a chain 1, 2, 3, index 3 is added to the
    // descendants of both 2 and 1.
    for (int32_t a = pk; a != 0; a = c.at(a).parent) c.at(a).descendants |= bit(k);
    f.segments |= bit(k);
    ++f.segment_count;
  }
  return 0;
}

// fvrctp, the record-type tables of the files, is the OCCURS layer's
// (occurs.cpp), which builds the same maps for its typed groups.

void fvtpl(FileContext& c) {
  // Only segments that start a file entry are flagged here; one read with its parent's file is
  // passed over.
  for (int32_t k = 1; k <= c.index_count(); ++k) {
    Descriptor& d = c.at(k);
    const bool other_file = d.parent != 0 && c.at(d.parent).file_entry != d.file_entry;
    if (d.parent != 0 && !other_file) continue;
    if (d.xref_field != 0) {
      d.flags_a |= fa::kCrossReference;
      const int32_t type = segentry::TYPE.get(c.segment(d.segment));
      if (type == 5 || type == 9) d.flags_a |= fa::kCrossReference | fa::kRepeatedKeys;
    } else if (!(d.flags_b & fb::kDummy)) {
      // A dummy segment gets no kFileTop. For segments not read sequentially, fvpsbt gives the
      // flag to the dummy's children instead.
      d.flags_a |= fa::kFileTop;
    }
    if (other_file) c.at(d.parent).flags_a |= fa::kChildInOtherFile;
  }
}

int32_t fvbuf(FileContext& c) {
  try {
    c.work_area.assign(512, 0);
    for (Descriptor& d : c.descriptors) {
      // Behind the record lie three key areas of 256 bytes. For a record of 100 bytes, the low key
      // starts at 100, the key image at 356 and the high key at 612, and the buffer ends at 868.
      d.record_buffer.assign(size_t(std::max(d.record_length, 0) + kRecordSlack), 0);
      // The segment's record before any read holds blanks in its
      // alphanumeric fields and zeros elsewhere; its empty image is all
      // zeros, the record of a segment that has no occurrence.
      d.initial_image.assign(size_t(std::max(d.record_length, 0)), 0);
      d.empty_image.assign(size_t(std::max(d.record_length, 0)), 0);
      for (int32_t f = d.first_field; f < d.first_field + d.field_count; ++f) {
        const uint8_t* fdp = c.field(f);
        // Blanking a group as a whole would also overwrite members that are not alphanumeric and
        // must stay zero.
        if (fieldkey::FLAGS.get(fdp) & fieldkey::kGroup) continue;
        if (adapt::fd::ACTUAL_TYPE.get(fdp) != adapt::fd::kAlpha) continue;
        // Offsets are made relative to the segment's first field: a field at 52 in a segment
        // starting at 40 lands at 12.
        const int32_t off = adapt::fd::EXTERNAL_OFFSET.get(fdp) - adapt::fd::EXTERNAL_OFFSET.get(c.field(d.first_field));
        const int32_t len = adapt::fd::ACTUAL_LENGTH.get(fdp);
        // A field that does not fit the record is skipped, which keeps the fill below inside the
        // image.
        if (off < 0 || len <= 0 || off + len > d.record_length) continue;
        std::memset(d.initial_image.data() + off, ' ', size_t(len));
      }
      // A segment with OCCURS children keeps each record it reads as the
      // groups' base record, in a buffer of its own: the driver's buffer
      // is the next read's on the same cursor.
      if (!c.command_mode && (d.flags_a & fa::kOccursChildren)) {
        // The buffer is never smaller than 12288 bytes: a maximum record length of 4000 gives
        // 12288, one of 20000 gives 20000.
        d.base_record.assign(size_t(std::max(c.max_record_length, kMinBaseRecord)), 0);
        d.owns_base = 1;
      }
      // Commands move whole records both ways: the segment's fields from
      // the engine's record into the file's and back.
      if (c.command_mode) {
        const int32_t last = d.first_field + d.field_count - 1;
        // The fifth argument sets the direction, 1 for engine to file and 0 for file to engine.
        // Failure of either call is reported as a lack of storage.
        if (_NTCNVI(d.first_field, last, c.in.fields, &d.to_file_list, 1, nullptr) != 0 ||
            _NTCNVI(d.first_field, last, c.in.fields, &d.to_engine_list, 0, nullptr) != 0) {
          build_error(c, kNoStorage, "");
          return 1;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    build_error(c, kNoStorage, "");
    return 1;
  }
  return 0;
}

// Marks the way from a ROOT segment or a dummy's kin up to, but not including, the segment that
// starts the file. With 1 as file top, 2 below it and ROOT as 3, both 3 and 2 get kTopKeyPath, and
// fvpsbt then gives such segments cursors of their own unless they are read sequentially.
void fvrev(FileContext& c) {
  for (int32_t k = 1; k <= c.index_count(); ++k) {
    const Descriptor& d = c.at(k);
    if (!(d.flags_a & fa::kRootOrDummyChild) || (d.flags_a & (fa::kFileTop | fa::kCrossReference))) continue;
    const SegmentBits same = c.file_of(k).segments;
    for (int32_t a = k; a != 0 && has(same, a); a = c.at(a).parent)
      if (!(c.at(a).flags_a & (fa::kFileTop | fa::kCrossReference))) c.at(a).flags_a |= fa::kTopKeyPath;
  }
}

void fvmode(FileContext& c, SegmentBits updated) {
  for (int32_t s = 1; s <= c.in.segment_count && s <= kMaxIndexes; ++s) {
    if (!has(updated, s)) continue;
    // A change to a segment without an index falls on its nearest indexed ancestor, whose primary
    // path is marked for update. If the climb ends without one, nothing is marked.
    int32_t t = s;
    while (t > 0 && t <= kMaxIndexes && c.to_index[size_t(t)] == 0) t = segentry::PARENT.get(c.segment(t));
    if (t <= 0 || t > kMaxIndexes) continue;
    const Descriptor& d = c.at(c.to_index[size_t(t)]);
    if (d.primary_key != 0) c.path(c.key(d.primary_key).path).update = 1;
  }
}

int32_t fvrqd(FileContext& c) {
  for (int32_t k = 1; k <= c.index_count(); ++k) {
    Descriptor& d = c.at(k);
    if (c.command_mode) d.cursor = ++c.cursor_count;
    // This set holds engine segment numbers, whereas a file's segments set holds indexes; mixing
    // them would pick the wrong segment as soon as a lower-numbered one was left out.
    if (c.file_of(k).access_method == kFix || d.key_count == 0) c.sequential_set |= bit(d.segment);
    // A segment's keys are one unbroken run of entries: first entry 4 with a count of 3 covers 4,
    // 5 and 6. A first entry of 0 means no keys.
    for (int32_t e = d.first_key_entry; e != 0 && e < d.first_key_entry + d.key_count; ++e) {
      KeyEntry& key = c.key(e);
      // A part on a join field takes its value from the host, with the
      // join entry's length; any other part converts its field's internal
      // value into the key's form.
      for (int32_t p = key.first_part; p != 0; p = c.part(p).next) {
        KeyPart& part = c.part(p);
        const int32_t j = d.join_set != 0 ? _NTJGET(part.field, d.join_set) : 0;
        if (j != 0) {
          // Entry j starts at entry_offset(j - 1), so the view has to reach entry_offset(j) to
          // cover it completely.
          const uint8_t* set = mem::ptr(d.join_set, adapt::js::entry_offset(j));
          part.join_length = set != nullptr ? adapt::js::PARENT_LENGTH.get(set + adapt::js::entry_offset(j - 1)) : 0;
          continue;
        }
        // A conversion list already present is kept; building another would lose the only link to
        // the first.
        if (part.conversion != 0) continue;
        int32_t converted = 0;
        if (_NTCNVF(part.field, part.field, 1, c.in.fields, &part.conversion, &converted) != 0) {
          build_error(c, kNoStorage, "");
          return 1;
        }
      }
      if (c.command_mode) {
        // Each use of a key path is counted on its path entry; a top
        // segment's keys read through the segment's cursor.
        ++c.path(key.path).cursor_count;
        if (d.parent == 0) key.cursor = d.cursor;
      }
    }
  }
  return 0;
}

// Takes segment numbers but records the children by index. The count is added to on each call, so
// a second call would double it while the set stayed the same.
void fveqv(FileContext& c, SegmentBits requested) {
  for (int32_t k = 1; k <= c.index_count(); ++k) {
    Descriptor& d = c.at(k);
    if (!has(requested, d.segment) || d.parent == 0) continue;
    c.at(d.parent).requested_children |= bit(k);
    ++c.at(d.parent).requested_count;
  }
}

// In a file read sequentially, each segment also learns which indexes of that file stand at a
// lower level, on any branch. With levels 1, 2, 3, 2, index 4 gets index 1 alone, while index 3
// gets 1, 2 and 4. Command mode fills only the sequential set.
void fvsqch(FileContext& c) {
  for (FileEntry& f : c.files) {
    if (f.access_method != kSequentialVsam && f.access_method != kFix) continue;
    for (int32_t k = 1; k <= c.index_count(); ++k) {
      if (!has(f.segments, k)) continue;
      c.sequential_set |= bit(c.at(k).segment);
      if (c.command_mode) continue;
      const int32_t level = segentry::LEVEL.get(c.segment(c.at(k).segment));
      for (int32_t j = 1; j <= c.index_count(); ++j)
        if (has(f.segments, j) && segentry::LEVEL.get(c.segment(c.at(j).segment)) < level)
          c.at(k).chain_end_set |= bit(j);
    }
  }
}

// Assigns cursors and access kinds in one ascending pass, so a parent's cursor, kind and tied
// child must be settled before its children are reached. Current keys, range lists and the counts
// of fveqv have to be in place beforehand.
int32_t fvpsbt(FileContext& c) {
  auto own_cursor = [&](int32_t k) {
    Descriptor& d = c.at(k);
    d.cursor_index = k;
    d.flags_b |= fb::kOwnsCursor;
    d.cursor = ++c.cursor_count;
    if (d.current_key != 0) ++c.path(c.key(d.current_key).path).cursor_count;
  };
  for (int32_t k = 1; k <= c.index_count(); ++k) {
    Descriptor& d = c.at(k);
    FileEntry& f = c.file_of(k);
    Descriptor* parent = d.parent != 0 ? &c.at(d.parent) : nullptr;
    const bool dummy = (d.flags_b & fb::kDummy) != 0;
    if (dummy) d.access_kind = kKindDummy;
    if (has(c.sequential_set, d.segment)) {
      if (d.flags_a & (fa::kFileTop | fa::kCrossReference)) {
        // Segments that start a file entry share one cursor number in a FIX file: the first takes
        // a new one and leaves it in first_cursor.
        if (f.access_method == kFix && f.first_cursor != 0) {
          d.cursor = f.first_cursor;
        } else {
          d.cursor = ++c.cursor_count;
          if (f.access_method == kFix) f.first_cursor = d.cursor;
          if (f.first_path != 0) ++c.path(f.first_path).cursor_count;
        }
        d.cursor_index = k;
      } else if (parent != nullptr) {
        d.cursor = parent->cursor;
        d.cursor_index = parent->cursor_index;
      }
      if (!dummy) {
        d.access_kind = (d.flags_a & fa::kCrossReference) ? kKindXrefSequential : kKindSequential;
        // The first requested child becomes the tied child; later ones find the place taken.
        if (parent != nullptr && parent->access_kind == kKindXrefSequential && parent->tied_child == 0 &&
            has(c.in.requested, d.segment))
          parent->tied_child = k;
      }
      continue;
    }
    if (dummy) continue;
    // The child is cut loose from the dummy and treated as a file top, since a dummy outside the
    // sequential set has no cursor to share.
    if (parent != nullptr && (parent->flags_b & fb::kDummy)) {
      d.flags_a |= fa::kFileTop;
      d.parent = 0;
      parent = nullptr;
    }
    if (d.flags_a & (fa::kFileTop | fa::kCrossReference | fa::kTopKeyPath) || parent == nullptr) {
      own_cursor(k);
    } else {
      // The flag stays even if the segment ends up with its own cursor below. Its children then
      // follow cursor_index, which names the true owner in both cases.
      d.flags_a |= fa::kParentCursor;
      int32_t owner = 0;
      if (parent->flags_a & fa::kParentCursor)
        owner = parent->cursor_index;
      else if (parent->current_key != 0 && parent->current_key == parent->primary_key)
        owner = parent->cursor_index;
      else if (parent->tied_child != 0)
        owner = parent->tied_child;
      if (owner != 0) {
        d.cursor_index = owner;
        d.cursor = c.at(owner).cursor;
        c.at(owner).cursor_sharers |= bit(k);
      } else {
        // Reached when the parent's cursor does not run on its primary key and no child has a
        // cursor yet. With parent 1 on an alternate key and children 2 and 3, index 2 opens a
        // cursor and becomes the tied child, and 3 then shares it.
        parent->tied_child = k;
        own_cursor(k);
      }
    }
    const bool owns = (d.flags_b & fb::kOwnsCursor) != 0;
    // A child takes over its parent's range reading only with a range list of its own and no more
    // than one requested child under that parent. With two, each falls back to the kind its cursor
    // gives.
    if ((d.flags_a & fa::kFileTop) ||
        (parent != nullptr && parent->access_kind == kKindRanges && parent->requested_count <= 1 && d.range_list != 0))
      d.access_kind = kKindRanges;
    else
      d.access_kind = owns ? kKindOwnCursor : kKindParentCursor;
  }
  return 0;
}

}  // namespace qn::xfile
