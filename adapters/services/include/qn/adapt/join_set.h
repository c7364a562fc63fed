// Join sets: the field pairs that join a segment to its parent, with the
// conversion lists between the two sides.  One block of emulated memory
// (NTJM_T):
//
//   0    "NTJM_T  "
//   8    number of entries (1 to 16)
//   12   zero (12 bytes)
//   24   16 entries of 48 bytes
//   792  an extra area of e bytes per entry (the caller's)
//
//   entry: parent field (0), own field (4), internal offset of the parent
//   field (8), physical offset of the own field (12), internal length of
//   the parent field (16), status of the first list (20), first list
//   parent -> own (28), second list own -> parent (32), extra area (36);
//   lists and the area are far pointers.
//
// The first entry is the main key pair; the others must agree as well.
// Messages (interface 3, severity 3): 41 a pair cannot be converted, 131
// a join field not found or not of the segment, 132 no memory or a name
// over 66 characters, 144/145/146 the two name lists do not match.
// C calling order; records, entries and descriptors are native.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::adapt::js {

inline constexpr char kEyecatcher[] = "NTJM_T  ";
inline constexpr uint32_t EYECATCHER = 0;
inline constexpr At<int32_t> COUNT{8};
inline constexpr uint32_t ENTRIES = 24;
inline constexpr uint32_t kEntryBytes = 48;
inline constexpr int kMaxEntries = 16;
inline constexpr uint32_t EXTRA_AREAS = 792;
inline constexpr uint32_t kNameLimit = 66;

inline constexpr At<int32_t> PARENT_FIELD{0};
inline constexpr At<int32_t> OWN_FIELD{4};
inline constexpr At<int32_t> PARENT_OFFSET{8};
inline constexpr At<int32_t> OWN_OFFSET{12};
inline constexpr At<int32_t> PARENT_LENGTH{16};
inline constexpr At<int32_t> LIST_STATUS{20};
inline constexpr At<uint32_t> TO_OWN{28};
inline constexpr At<uint32_t> TO_PARENT{32};
inline constexpr At<uint32_t> EXTRA{36};

inline constexpr uint32_t entry_offset(int i) { return ENTRIES + kEntryBytes * uint32_t(i); }

}  // namespace qn::adapt::js

QN_EXPORT int32_t _NTJSET(int32_t segment, const uint8_t* segments, const uint8_t* descriptors,
                          const uint8_t* request, int32_t extra, uint32_t* set);
QN_EXPORT int32_t _NTJSETAC(int32_t segment, const uint8_t* segments, const uint8_t* descriptors,
                            const uint8_t* request, int32_t prefix_length, const char* prefix,
                            int32_t parent_length, const char* parent_names, int32_t own_length,
                            const char* own_names, int32_t extra, uint32_t* set);
QN_EXPORT int32_t _NTJSTST(const uint8_t* descriptors, uint32_t set);
QN_EXPORT int32_t _NTJXTST(const uint8_t* parent_record, const uint8_t* candidate, uint32_t set);
QN_EXPORT int32_t _NTJGET(int32_t field, uint32_t set);
QN_EXPORT void _NTJDRP(uint32_t* set);

// The key fields of a join (routine order, every argument by reference):
//   segments (32-bit segment numbers), index (1-based into them), the
//   first segment entry, the first field descriptor, the interface request
//   block, prefix length and text, parent-list length and text, own-list
//   length and text (the name lists _NTJSETAC reads when the segment is
//   not cross-referenced), the GETSP chain head the two 64-byte work
//   lists are taken on, host-field list out (integer address), its count,
//   target-field list out (integer address), its count, status.
// The lists hold 32-bit field numbers; the counts are the number of join
// entries (0 when there is no join).  Status 1 when no work list can be
// had (message 132), else 0.
QN_EXPORT void NTCONK(const int32_t* segments, const int32_t* index, const uint8_t* first_segment,
                      const uint8_t* descriptors, const uint8_t* request, const int32_t* prefix_length,
                      const char* prefix, const int32_t* parent_length, const char* parent_names,
                      const int32_t* own_length, const char* own_names, int32_t* chain, int32_t* host_list,
                      int32_t* host_count, int32_t* target_list, int32_t* target_count, int32_t* status);
