// Inside the OCCURS layer: its tables (the segment index entries, their
// position records, the navigator and the record-type maps) and the steps
// of its walk, shared by the reads (occurs.cpp) and the updates
// (occurs_update.cpp).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "context.h"
#include "qn/adapt/conversion.h"
#include "occurs.h"

namespace qn::xfile {

namespace occ {
// Kind flags.
constexpr uint8_t kPositioned = 0x01, kCounted = 0x02, kFixed = 0x04, kBounded = 0x08, kMapField = 0x10,
                  kMapValue = 0x20, kRecType = 0x40, kOrder = 0x80;
// Role flags.
constexpr uint8_t kSimple = 0x01, kPositionedChild = 0x02, kHoldsCounter = 0x04, kSimpleChild = 0x08,
                  kTypedChild = 0x10, kLeaf = 0x20, kUntyped = 0x40, kReal = 0x80;
// Entry states.
constexpr int32_t kNone = 0, kCurrent = 16, kNoFurther = 4, kExhausted = 36;
// Retrieval methods.
constexpr int32_t kWalk = 0, kByPosition = 1, kFixedSkip = 2, kCountedSkip = 3;
}  // namespace occ

struct TypeMap {
  int32_t length = 0, offset = 0, format = 0;
  int32_t first = 0, count = 0;
  // One entry per segment index (index i at i - 1): its values, none when
  // the child has no type value.
  std::vector<std::vector<std::vector<uint8_t>>> values;
  // Per segment index: its values came from a value list of the range
  // kind, so that anything from the first to the last matches too.
  std::vector<uint8_t> range;
};

struct Position {
  int32_t found = 0, skip = 0, offset = 0, limit = 0, counted = 0, type = 0;
};

struct NavEntry {
  int32_t level = 0, down = 0, next = 0, unique = 0;
};

struct OccEntry {
  std::string name;
  int32_t segment = 0;
  int32_t base = 0, parent = 0;  // indexes
  SegmentBits descendants = 0, children = 0;  // index bits
  int32_t first_child = 0;
  int32_t first_internal = 0;
  int32_t occ_length = 0;
  int32_t field_count = 0;
  int32_t first = 0, last = 0, last_data = 0;
  uint8_t* record = nullptr;
  int32_t record_length = 0, room = 0;
  int32_t* length_cell = nullptr;
  int32_t walk = 0;
  int32_t occ_offset = 0;
  int32_t counter_field = 0, counter_holder = 0;  // holder: index
  int32_t count = 0, number = 0;
  int32_t order_field = 0, mapvalue_field = 0, map_field = 0, rectype_field = 0;
  int32_t map_offset = 0, map_length = 0, map_format = 0;
  int32_t offset_field = 0, position_offset = 0;
  uint8_t kind = 0, role = 0;
  int32_t state = occ::kNone;
  bool has_map = false;
  TypeMap map;
  std::vector<uint8_t> empty;
  std::vector<uint8_t> insert;
  int32_t max_record = 0;
  int32_t method = occ::kWalk;
  // Conversion lists (far pointers, 0 = none): the segment's fields to
  // their ACTUAL form and back (data maintenance), the counter field from
  // and to an integer, the OFFSET field to an integer.  An integer
  // counter is read in place instead: its ACTUAL length and offset.
  uint32_t to_physical = 0, to_engine = 0, counter_writer = 0, counter_reader = 0, offset_reader = 0;
  int32_t counter_length = 0, counter_offset = 0;
};

struct OccursContext {
  FileContext* model = nullptr;
  std::vector<OccEntry> entries;  // index i at i - 1
  std::vector<Position> positions;
  std::vector<NavEntry> nav;
  int32_t nav_start = 0, nav_current = 0, nav_descend = 0;
  int32_t max_record = 0;
  std::vector<uint8_t> work;
  int32_t maintenance = 0;
  SegmentBits mask = 0;
  std::vector<uint8_t> field_bits;
  std::array<int16_t, kMaxIndexes + 1> to_index{};
  std::array<int16_t, kMaxIndexes + 1> to_segment{};

  ~OccursContext() {
    for (OccEntry& x : entries)
      for (uint32_t* list : {&x.to_physical, &x.to_engine, &x.counter_writer, &x.counter_reader, &x.offset_reader})
        _NTCNVD(list);
  }
  int32_t count() const { return int32_t(entries.size()); }
  OccEntry& at(int32_t i) { return entries[size_t(i - 1)]; }
  Position& pos(int32_t i) { return positions[size_t(i - 1)]; }
};

// A counter or OFFSET field read in the base record, where the occurrence
// that holds it starts at `at`.
bool read_number(const FileContext& c, const OccEntry& base, int32_t f, uint32_t reader, int32_t at,
                 int64_t& value);
// Where the current occurrence of index h starts in its base record.
int32_t holder_offset(OccursContext& o, int32_t h);
// The counter of counted entry i, bounded by its base record; false
// (message 24 reported) when it cannot be had.
bool counter(OccursContext& o, int32_t i, int32_t& value);
// The navigator's next index, 0 at the end of the walk.
int32_t ntnav(OccursContext& o);
// ntrg over a map at a place of a record: the child recognised, 0 when
// none (only `only` is tried when it is nonzero).
int32_t ntrg(const TypeMap& m, const uint8_t* record, int32_t length, int32_t at, int32_t only);
bool inside(const OccEntry& x, const OccEntry& b);
int32_t typed_step(OccursContext& o, int32_t i, int32_t w, bool& error);
void xortv(OccursContext& o, int32_t i, bool& error);
bool xopos(OccursContext& o, int32_t i);

}  // namespace qn::xfile
