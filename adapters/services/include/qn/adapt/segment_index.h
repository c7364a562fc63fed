// Segment-index descriptions: the segments a request uses, in selection
// order (their segment indexes 1..n), grouped into files of the request
// (a root or a cross-referenced segment starts one, its descendants are
// read with it) and the physical files behind them.  One zero-filled
// area of emulated memory, for N segments of the file:
//
//   0   n          4 -> segment to index (64 words at 456)
//   8   -> index to segment (at 328)   12 -> index to file entry (at 584)
//   20  number of file entries   24 -> file entries (at 712)
//   28  -> physical file entries   32 64 pointers of attached data
//   288 segment-table block  292 first segment entry  296 field block
//   300 first field descriptor  304 file-control table  308 -> second
//   table  312 request block  316 number of physical file entries
//   712 N file entries (44), N physical entries (52), N caller areas of
//       c bytes, N caller areas of d bytes
//
//   file entry: physical entry (0), file number (8), prefix length (12),
//   first segment index (28), caller area (36), prefix (40, 4)
//   physical entry: file name (0, 8), word 46 of its file-control entry
//   (12, 8), identifier (20, 8), caller area (28)
//   second table entry (68 bytes, then n caller areas of a bytes):
//   segment name (0, 8), parent entry (8), descendants (12, 64 bits),
//   parent index (20), record length (24), field count (28), first field
//   (32), internal offset of the first field (36), flags (40: 1 unique,
//   2 filled, 4 join set prepared), node chain (44), join set (48),
//   caller area (52)
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::adapt::hr {

inline constexpr int kMaxSegments = 64;
inline constexpr At<int32_t> COUNT{0};
inline constexpr At<uint32_t> TO_INDEX{4};
inline constexpr At<uint32_t> TO_SEGMENT{8};
inline constexpr At<uint32_t> TO_FILE{12};
inline constexpr At<int32_t> FILE_COUNT{20};
inline constexpr At<uint32_t> FILES{24};
inline constexpr At<uint32_t> PHYSICAL{28};
inline constexpr uint32_t ATTACHED = 32;  // 64 far pointers
inline constexpr At<uint32_t> SEGMENT_TABLE{288};
inline constexpr At<uint32_t> FIRST_SEGMENT{292};
inline constexpr At<uint32_t> FIELD_BLOCK{296};
inline constexpr At<uint32_t> FIRST_DESCRIPTOR{300};
inline constexpr At<uint32_t> FILE_CONTROL{304};
inline constexpr At<uint32_t> SECOND_TABLE{308};
inline constexpr At<uint32_t> REQUEST{312};
inline constexpr At<int32_t> PHYSICAL_COUNT{316};
inline constexpr uint32_t MAP_TO_SEGMENT = 328, MAP_TO_INDEX = 456, MAP_TO_FILE = 584;
inline constexpr uint32_t kMapWordBytes = 2;
inline constexpr uint32_t AREAS = 712;

inline constexpr uint32_t kFileBytes = 44;
inline constexpr At<uint32_t> FILE_PHYSICAL{0};
inline constexpr At<int32_t> FILE_NUMBER{8};
inline constexpr At<int32_t> FILE_PREFIX_LENGTH{12};
inline constexpr At<int32_t> FILE_FIRST_INDEX{28};
inline constexpr At<uint32_t> FILE_AREA{36};
inline constexpr uint32_t FILE_PREFIX = 40;

inline constexpr uint32_t kPhysicalBytes = 52;
inline constexpr uint32_t PHYSICAL_NAME = 0;
inline constexpr uint32_t PHYSICAL_WORD = 12;
inline constexpr uint32_t PHYSICAL_IDENTIFIER = 20;
inline constexpr At<uint32_t> PHYSICAL_AREA{28};

inline constexpr uint32_t kSecondBytes = 68;
inline constexpr uint32_t SECOND_NAME = 0;
inline constexpr At<uint32_t> SECOND_PARENT{8};
inline constexpr uint32_t SECOND_DESCENDANTS = 12;
inline constexpr At<int32_t> SECOND_PARENT_INDEX{20};
inline constexpr At<int32_t> SECOND_RECORD_LENGTH{24};
inline constexpr At<int32_t> SECOND_FIELD_COUNT{28};
inline constexpr At<int32_t> SECOND_FIRST_FIELD{32};
inline constexpr At<int32_t> SECOND_FIRST_OFFSET{36};
inline constexpr At<int32_t> SECOND_FLAGS{40};
inline constexpr At<uint32_t> SECOND_NODES{44};
inline constexpr At<uint32_t> SECOND_JOIN_SET{48};
inline constexpr At<uint32_t> SECOND_AREA{52};
inline constexpr At<uint32_t> NODE_NEXT{8};
inline constexpr At<uint32_t> NODE_SUB{12};

}  // namespace qn::adapt::hr

// Builds the description of the segments the mask selects; *place null
// when memory runs out.
QN_EXPORT void _NTHR(const uint8_t* mask, const uint8_t* request, int16_t file_area, int16_t physical_area,
                     uint32_t* place);
// Frees the description, its attached data and its second table.
QN_EXPORT void _NTHRDRP(uint32_t* place);
// The identifier of file number *file (routine order).
QN_EXPORT void NTHRID(const uint8_t* first_entry, const int32_t* file, const uint8_t* request, char* identifier);
// The second table: 1 when memory runs out or a join set fails, else 0.
QN_EXPORT int32_t _NTHRBAC(int16_t area, int32_t join_mode, uint32_t description);
