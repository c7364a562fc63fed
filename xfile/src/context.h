// Inside QNVSAMX: the adapter's working model of one file, built on its
// first call from the engine's segment entries and field descriptors.
// Every structure here is the module's own native memory, reached only
// through the context stub the file record holds; nothing in it is laid
// out for the engine.  Links between the structures are numbers into the
// context's arrays (from 1, 0 = none), so that the arrays may grow.
//
// Engine inputs read here:
//   segment entry (48 bytes, segment s at 48 (s - 1)): +0 level, +2 parent
//   segment number, +4 segment type code, +6 OCCURS marker, +8 record
//   length, +10 first field, +12 last field, +22 cross-reference key
//   field, +24 name (8), +42 the host's field of a cross-reference (an
//   OCCURS segment's POSITION field), +44 physical file number (8 bits)
//   field descriptor (72 bytes, qn/adapt/field_descriptor.h): +12 alias,
//   +52 physical offset, +62 ACTUAL type, +64 ACTUAL length, +66
//   alternate-index mark, +69 bits 0x01 group, 0x08 missing value
//   defined, 0x10 group member
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qn/adapt/trace.h"
#include "qn/bytes.h"
#include "driver_state.h"

namespace qn::xfile {

namespace segentry {
inline constexpr uint32_t kBytes = 48;
inline constexpr At<int16_t> LEVEL{0};
inline constexpr At<int16_t> PARENT{2};
inline constexpr At<int16_t> TYPE{4};
inline constexpr At<int16_t> OCCURS{6};
inline constexpr At<int16_t> RECORD_LENGTH{8};
inline constexpr At<int16_t> FIRST_FIELD{10};
inline constexpr At<int16_t> LAST_FIELD{12};
inline constexpr At<int16_t> XREF_FIELD{22};
inline constexpr uint32_t NAME = 24;
inline constexpr At<int16_t> HOST_FIELD{42};
inline constexpr At<uint8_t> FILE_NUMBER{44};
}  // namespace segentry

namespace fieldkey {
inline constexpr uint32_t ALIAS = 12;
inline constexpr At<int16_t> ALTERNATE{66};
inline constexpr At<uint8_t> FLAGS{69};
inline constexpr uint8_t kGroup = 0x01;
inline constexpr uint8_t kMissing = 0x08;  // a missing value is defined
inline constexpr uint8_t kMember = 0x10;
}  // namespace fieldkey

// A file entry's caller area in the segment-index description.
inline constexpr int16_t kCallerAreaBytes = 16;
inline constexpr int16_t kPhysicalAreaBytes = 32;
namespace callerarea {
inline constexpr uint32_t TYPE_WORD = 0;  // 8 characters
inline constexpr At<int32_t> PRIMARY_KEYS{8};
}  // namespace callerarea

using SegmentBits = uint64_t;
inline constexpr int32_t kMaxIndexes = 64;
inline constexpr int32_t kMaxKeyLength = 256;  // a key area's room
inline constexpr int32_t kKeyAreaBytes = 256;
inline constexpr int32_t kRecordSlack = 3 * kKeyAreaBytes;
inline constexpr int32_t kMinBaseRecord = 12288;
inline constexpr int32_t kPathsPerIndex = 16, kKeysPerIndex = 16, kPartsPerIndex = 64, kSegmentsPerIndex = 16,
                         kCursorsPerIndex = 16;

inline constexpr SegmentBits bit(int32_t n) { return n >= 1 && n <= 64 ? SegmentBits(1) << (n - 1) : 0; }
inline constexpr bool has(SegmentBits s, int32_t n) { return (s & bit(n)) != 0; }

// Flags A and B of a segment descriptor.
namespace fa {
inline constexpr uint8_t kFileTop = 0x01, kCrossReference = 0x02, kRootOrDummyChild = 0x04, kTopKeyPath = 0x08,
                         kRepeatedKeys = 0x10, kOccursChildren = 0x20, kChildInOtherFile = 0x40,
                         kParentCursor = 0x80;
}
namespace fb {
inline constexpr uint8_t kDummy = 0x01, kOwnsCursor = 0x02, kJoinMatched = 0x04;
}
namespace rs {
inline constexpr int32_t kEnded = 4, kInsertPending = 8, kDelivered = 0x10, kUniqueHit = 0x20;
}

// Access methods of a physical file.
inline constexpr int32_t kKeyed = 0, kSequentialVsam = 1, kFix = 2, kPrivate = 3;

// Access kinds of a segment.
inline constexpr int32_t kKindSequential = 1, kKindXrefSequential = 2, kKindParentCursor = 3, kKindOwnCursor = 4,
                         kKindRanges = 5, kKindDummy = 6;

// Key kinds: 0 an alternate-index field, 1 a KEY group, 2 an assembled
// DKEY group, 3 a group with an alternate-index mark.
inline constexpr int32_t kKeyField = 0, kKeyGroup = 1, kKeyAssembled = 2, kKeyMarkedGroup = 3;

struct KeyPart {
  int32_t next = 0;
  int32_t field = 0;
  // The field's conversion from its internal form to the form it has in
  // the key (far pointer of a conversion list), 0 for a join field.
  uint32_t conversion = 0;
  int32_t offset = 0;  // inside the key
  int32_t length = 0;
  // For a field of the segment's join: the length of the host's value
  // (the join entry's).
  int32_t join_length = 0;
};

struct KeySegment {
  int32_t next = 0;
  int32_t length = 0;
  int32_t key_offset = 0;
  int32_t record_offset = 0;
  int32_t compare_class = 0;
};

struct PathEntry {
  std::string name;  // 8 characters
  std::string access_options;
  int32_t file = 0;  // the file entry (from 1)
  int32_t handle = 0;
  int32_t cursor_count = 0;  // +28: cursors on the path, uses in command mode
  int32_t key_length = 0;
  int32_t update = 0;
  int32_t first_segment = 0;  // +44
};

struct KeyEntry {
  int32_t first_part = 0;
  int32_t length = 0;
  int32_t assembled_offset = 0;  // 0: not assembled
  int32_t path = 0;
  int32_t cursor = 0;  // command mode
  int32_t kind = 0;
  int32_t index = 0;   // the segment index it belongs to
  int32_t field = 0;   // the key field
};

// A file's record types (fvrctp): where the type lies in each record and
// the value of each of its segments that has a RECTYPE field.
struct RecordTypeTable {
  int32_t offset = 0, length = 0, format = 0;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> values;  // index, value
  // Ranges of values (a value list of the range kind): index, lowest and
  // highest value.
  struct Range {
    int32_t index = 0;
    std::vector<uint8_t> low, high;
  };
  std::vector<Range> ranges;
};

// A file of the request: a top, first-level or cross-referenced segment
// and the descendants read with it, each its own physical file (the
// segment-index description's file entries, in the same order).
struct FileEntry {
  std::string name;       // 8 characters
  SegmentBits segments = 0;
  int32_t segment_count = 0;
  int32_t first_index = 0;
  int32_t dummy = 0;
  // The caller area: the file type word (+0, 8 characters) and the
  // primary-key count (+8).
  std::string type_word;
  int32_t primary_key_count = 0;
  // The access record.
  int32_t access_method = kKeyed;
  int32_t first_path = 0;
  int32_t primary_path = 0;
  int32_t first_cursor = 0;  // a FIX file's shared cursor
  RecordTypeTable record_types;
};

struct Descriptor {
  std::string name;
  int32_t segment = 0;  // its engine segment number
  int32_t parent = 0;   // parent_index
  SegmentBits descendants = 0;
  int32_t cursor_index = 0;
  SegmentBits cursor_sharers = 0;
  SegmentBits chain_end_set = 0;
  int32_t access_kind = 0;
  int32_t record_length = 0;
  int32_t assembled_keys = 0;
  int32_t field_count = 0;
  int32_t first_field = 0;
  int32_t first_field_position = 0;
  uint8_t flags_a = 0;
  uint8_t flags_b = 0;
  int32_t read_state = 0;
  int32_t tied_child = 0;
  int32_t file_entry = 0;
  int32_t first_key_entry = 0;
  int32_t key_count = 0;
  int32_t primary_key = 0;
  int32_t current_key = 0;
  int32_t xref_field = 0;
  // The join set of a cross-referenced segment (far pointer), 0 = none.
  uint32_t join_set = 0;
  // Command mode: the conversion lists of the segment's fields, engine to
  // file and file to engine (far pointers).
  uint32_t to_file_list = 0;
  uint32_t to_engine_list = 0;
  int32_t restart_flag = 0;
  int32_t pending_length = 0;  // a record waiting to be written back
  // Command mode: the copy of a record with OCCURS children that the
  // driver answered outside a buffer of its announced size (far, owned
  // by the driver state), and its bytes.
  uint32_t command_base = 0;
  int32_t command_base_bytes = 0;
  std::vector<uint8_t> record_buffer;  // record length + 768
  int32_t low_key_length = 0;
  int32_t high_key_length = 0;
  std::vector<uint8_t> base_record;
  SegmentBits requested_children = 0;
  int32_t cursor = 0;
  int32_t pass_counter = 0;
  uint32_t range_list = 0;  // far pointer of the key-range list
  int32_t requested_count = 0;
  int32_t range_active = 0;
  int32_t owns_base = 0;
  // The initial image of the segment's record (what a read starts from)
  // and its empty image (a record that holds no value).
  std::vector<uint8_t> initial_image;
  std::vector<uint8_t> empty_image;

  uint8_t* low_key() { return record_buffer.data() + record_length; }
  uint8_t* key_image() { return record_buffer.data() + record_length + kKeyAreaBytes; }
  uint8_t* high_key() { return record_buffer.data() + record_length + 2 * kKeyAreaBytes; }
};

// What the build reads: the engine's segment table and field descriptors
// (native views of the engine's blocks) and the request.
struct BuildInput {
  const uint8_t* segments = nullptr;
  int32_t segment_count = 0;
  const uint8_t* fields = nullptr;
  int32_t field_count = 0;
  // The engine segment numbers the build indexes; without a request they
  // are also the segments the request refers to.
  SegmentBits requested = 0;
  // The segments the request refers to when its block has no bit string
  // of them (+164); 0: the segments the build indexes.
  SegmentBits referred = 0;
  std::string file_name;      // 8 characters
  std::string type_word;      // the master's SUFFIX, 8 characters
  int32_t max_record_length = 0;  // without a request record
  int32_t access_field = 0;       // without a request record, 0 = none
  int32_t command_mode = 0;
  // Command mode: the segments the command's request updates, deletes or
  // includes; their primary paths are opened for update (without a
  // command request, every segment).
  SegmentBits changed = ~SegmentBits(0);
  // The engine's request (its segment table, first segment entry and
  // field descriptors as far pointers): when given, the build lays the
  // segment-index description out in emulated memory, where each file
  // entry's 16-byte caller area gets the file type word (+0) and the
  // primary-key count (+8).
  const uint8_t* request = nullptr;
};

struct Cursor;
struct OccursContext;

struct FileContext {
  BuildInput in;
  uint32_t seg_index = 0;  // the segment-index description (far), 0 = none
  std::vector<Descriptor> descriptors;  // index k at k - 1
  std::array<int16_t, kMaxIndexes + 1> to_index{};  // engine segment -> index
  std::array<int16_t, kMaxIndexes + 1> to_segment{};
  std::vector<FileEntry> files;
  std::vector<KeyPart> key_parts;
  std::vector<KeyEntry> key_entries;
  std::vector<PathEntry> path_entries;
  std::vector<KeySegment> key_segments;
  int32_t cursor_count = 0;
  int32_t error_code = 0;
  int32_t last_return = 0;
  int32_t command_mode = 0;
  // The request's maximum record length (its request record +352).
  int32_t max_record_length = 0;
  // The segments the request refers to (its bit string at +164).
  SegmentBits referred_segments = 0;
  // The host records of the cross-reference keys (far pointers): read
  // mode's (request +24) and command mode's (request +92).
  uint32_t host_record = 0;
  uint32_t command_host = 0;
  // The trace switches of trace files 0 and 5: the build and the keys
  // write their steps on trace file 5 when its switch is on.
  int32_t trace_general = 0;
  int32_t trace_switch = 0;
  // 256 bytes of emulated memory a host's value is converted into.
  uint16_t key_scratch = 0;
  std::vector<uint8_t> work_area;
  // The segments the build indexes: the ordinary segments the request
  // refers to and their descendants in the same physical file (nthrref).
  SegmentBits referenced_segments = 0;
  // The OCCURS layer (occurs.h) when the request needs one, and the sets
  // its set-up fills: the ordinary segments referred to, the segments it
  // serves and their parents.
  OccursContext* occurs = nullptr;
  SegmentBits plain_segments = 0, occurs_segments = 0, occurs_parents = 0;
  SegmentBits sequential_set = 0;
  // The first error's number and value, for the report.
  int32_t error = 0;
  std::string error_value;
  // The physical driver and the cursors on its paths (driver.cpp); cursor
  // n at n - 1.
  DriverState driver;
  std::vector<Cursor> cursors;

  int32_t index_count() const { return int32_t(descriptors.size()); }
  Descriptor& at(int32_t k) { return descriptors[size_t(k - 1)]; }
  FileEntry& file_of(int32_t k) { return files[size_t(at(k).file_entry - 1)]; }
  KeyEntry& key(int32_t n) { return key_entries[size_t(n - 1)]; }
  KeyPart& part(int32_t n) { return key_parts[size_t(n - 1)]; }
  PathEntry& path(int32_t n) { return path_entries[size_t(n - 1)]; }
  KeySegment& key_segment(int32_t n) { return key_segments[size_t(n - 1)]; }
  const uint8_t* segment(int32_t s) const { return in.segments + segentry::kBytes * uint32_t(s - 1); }
  const uint8_t* field(int32_t f) const { return in.fields + 72u * uint32_t(f - 1); }
};

// Build error 31: a key that does not start at its path's first key
// segment, or one longer than a key area.  Interface 16's number 31 falls
// on an engine message, so the error has its code (1031) and no text of
// its own.
inline constexpr int32_t kKeyNotOnPath = 31;
// Error 33: the record-type fields of one parent differ in length or
// offset; it too has its code (1033) alone.
inline constexpr int32_t kTypeFieldsDiffer = 33;

// Build errors: the adapter message and its value (a field or file name).
void build_error(FileContext& c, int32_t message, const std::string& value);

// A line on trace file 5 when the context's trace switch is on.
#define QN_VXTRACE(c, ...)                    \
  do {                                        \
    if ((c).trace_switch) _PRINTF5(__VA_ARGS__); \
  } while (0)

// nthrref: the ordinary segments `referenced` extended by every segment
// that is no OCCURS segment and whose parent is already in the set and
// in the same physical file (segment entry +44).
SegmentBits nthrref(const FileContext& c, SegmentBits referenced);

// fvstp: the whole model.  0, or 1 with the first error in c.error and
// last_return 4.
int32_t fvstp(FileContext& c);
int32_t fvbld(FileContext& c);
int32_t fvsgx(FileContext& c);
int32_t fvrctp(FileContext& c);
void fvtpl(FileContext& c);
int32_t fvbuf(FileContext& c);
int32_t fvkfld(FileContext& c);
void fvrev(FileContext& c);
int32_t fvstrk(FileContext& c);
void fvmode(FileContext& c, SegmentBits updated);
int32_t fvrqd(FileContext& c);
void fveqv(FileContext& c, SegmentBits requested);
void fvsqch(FileContext& c);
int32_t fvpsbt(FileContext& c);

// The record pair a reader delivers: its length (0 = pushed back) and the
// record.
struct RecordPair {
  int32_t length = 0;
  uint8_t* record = nullptr;
};
struct Cursor {
  int32_t pushed_back = 0;
  // The driver's path (driver.cpp): the last record it answered (far
  // address and length), its path handle (0: not open), the path entry
  // it was opened on and the record length the driver announced then.
  uint32_t last_record = 0;
  int32_t last_length = 0;
  uint32_t path_handle = 0;
  int32_t path = 0;
  int32_t announced = 0;
};

// Keys (keys.cpp).
int32_t fvnewk(FileContext& c, int32_t k, int32_t field, int32_t kind);
int32_t fvnewi(FileContext& c, int32_t entry, const std::string& name, bool primary);
int32_t fvnewfk(FileContext& c, int32_t k, int32_t entry, int32_t field, int32_t kind, bool first);
// The screening tests: the engine's test table (far pointer) and the
// first test of each engine segment (native, segment s at s - 1).
struct Screening {
  uint32_t description = 0;  // the segment-index description (far)
  uint32_t tests = 0;
  const int16_t* first_test = nullptr;
};
bool usable_relation(int32_t code);
int32_t fvent(FileContext& c, const Screening& s);
int32_t fvrngb(FileContext& c, int32_t k, const Screening& s);
int32_t fvrngn(FileContext& c, int32_t k);
void range_reset(FileContext& c, int32_t k);
void fvkeyp(FileContext& c, int32_t k);
int32_t fvpkey(FileContext& c, int32_t k, RecordPair& pair, Cursor& cursor);
void fvsavk(FileContext& c, int32_t k, const uint8_t* record);
void fvputk(FileContext& c, int32_t k, uint8_t* buffer);
// The cross-reference keys of a segment read along its host: the wanted
// key converted from the host record through the join set, the order of
// the cross-referenced file's keys and the match of a record.
int32_t fvjkey(FileContext& c, int32_t k);
int32_t fvjseq(FileContext& c, int32_t k, const RecordPair& pair);
int32_t fvjcmp(FileContext& c, int32_t k, RecordPair& pair, Cursor& cursor);
// Frees what the context holds in emulated memory: its range lists, join
// sets and conversion lists, and its segment-index description.
void release_model(FileContext& c);

}  // namespace qn::xfile
