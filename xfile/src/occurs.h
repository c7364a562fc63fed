// Inside QNVSAMX: the OCCURS layer, which serves the segments that live
// inside the record of a real segment (repeating groups, counted groups,
// groups placed by a field, groups of several record types) as child
// segments of their own.  The physical driver reads only real segments;
// every record a reader of a real segment delivers is handed over here
// (xobase), and a get call for a segment the layer serves is answered
// from that record (xoget).
//
// The layer's tables are native memory of the module.  Nothing in a
// record is trusted: counters, OFFSET fields and occurrence counts are
// bounded by the base record and its buffer, and an occurrence is
// delivered only when it lies wholly inside the record.
#pragma once
#include <cstdint>
#include <vector>

#include "context.h"

namespace qn::xfile {

struct OccursContext;

// The segments the request refers to and the adapter's three sets, which
// xoset fills: ordinary segments referenced, OCCURS segments it serves and
// their parents.
struct OccursSets {
  SegmentBits referenced = 0;
  SegmentBits ordinary = 0;
  SegmentBits occurs = 0;
  SegmentBits parents = 0;
};

// Once per file, after the model is built: decides which segments the
// layer serves and builds its tables from the model's segment entries and
// field descriptors (c.in).  maintenance: the file is used for data
// maintenance (conversion lists, empty and insert images, children reset
// at each new parent record).  0 (also when no segment needs the layer:
// *context stays null) or 1 (the error is reported through fverr).
int32_t xoset(FileContext& c, OccursSets& sets, int32_t maintenance, OccursContext** context);

// xobase's operation codes: a new base record (read, or included, or
// changed in place), the saved length handed back or cleared, and the
// insert images of the segment's simple groups appended to the record.
inline constexpr int32_t kBaseRecord = 2, kBaseSavedLength = 6, kBaseClearLength = 7, kBaseAppendInserts = 8,
                         kBaseIncluded = 9, kBaseUpdated = 10, kBaseRead = 14;

// The hand-off of a record of real segment `segment`: *pending (the
// segment's write-back length) is cleared and kept as the cell where the
// layer reports a changed length.  Operations 2, 9, 10 and 14 make the
// record the segment's base record and start the walk through it again
// (length is the record's length, room the bytes of its buffer); 6 puts
// the saved length into *pending, 7 clears it; 8 appends the insert
// images after the record when they fit its room and records it.  The
// record's length after the operation, -1 when 8 finds no room.
int32_t xobase(OccursContext* context, int32_t segment, int32_t operation, int32_t* pending, uint8_t* record,
               int32_t length, int32_t room);

// A get call for a segment the layer serves: the first four arguments of
// VSAMX.  *length gets the occurrence's length and buffer its bytes, or
// 0 when there is no further occurrence.  buffer_room bounds what is
// copied.  0, or a nonzero status after a reported error (the caller
// answers the end-of-data length).
int32_t xoget(FileContext& c, int32_t* length, uint8_t* buffer, int32_t buffer_room, int32_t* occurs,
              const int32_t* segment, OccursContext** context);

// ntrg over the record-type table of file entry `file` (built by
// fvrctp): 1 when the record's type field holds the value of one of the
// file's segments, *index then that segment's index; 0 when none matches
// or the record is too short to hold the type.  A nonzero *index on
// entry tests that segment alone.
int32_t ntrg(const FileContext& c, int32_t file, const uint8_t* record, int32_t length, int32_t* index);
// Whether file entry `file` has a record-type table at all.
bool has_record_types(const FileContext& c, int32_t file);

// A command on a segment the layer serves: the next occurrence (codes 2,
// 9, 10 with the segment's screening word, 14 without), Update (6),
// Delete (7), Include (8) or Repos (15).  changed is the request's
// changed-field bitmap (field n at bit n), screening_words the first test
// of each segment, tests the screening tests.  *not_found becomes 1 when
// no occurrence is current afterwards.  0, or 1 refused (said).
int32_t xodo(FileContext& c, OccursContext** context, int32_t segment, int32_t code, const uint8_t* changed,
             const int16_t* screening_words, uint32_t tests, int32_t* not_found);

// Whether an update of segment `segment` (real or served by the layer)
// would change a counter field it holds for a counted group below it:
// changed is the changed-field bitmap (field n at bit n), null for none.
bool changes_counter(const OccursContext* context, int32_t segment, const uint8_t* changed);

// The real segment whose record holds the occurrences of segment
// `segment`, 0 when the layer does not serve it.
int32_t base_segment(const OccursContext* context, int32_t segment);

// The bytes of the record that holds the occurrences of segment
// `segment` (empty when there is none), and that record put back as
// saved, its walks started again: what a change the file refused leaves.
std::vector<uint8_t> base_bytes(const OccursContext* context, int32_t segment);
void restore_base(OccursContext* context, int32_t segment, const std::vector<uint8_t>& bytes);

// End of use: frees the layer's tables; *context becomes null.
void xoend(OccursContext** context);

}  // namespace qn::xfile
