// QSET, the file-action hook of the data-maintenance run (its work areas,
// the caller's action record and the message numbers of QRNSAM.ERR).
//
// QSET(CVTX, operation, status out, code, fifth argument): the operation
// is one of "OPN" "CLO" "SAV" "REL" "QRN" "OPC" (3 characters); status 0
// done, 1 refused (an unknown operation, a failed preparation, a routine
// that answered 4).  For "OPN"/"OPC" the fifth argument is the indicator
// out (1 when a routine answered 2); for "QRN" it is the action record.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::adapt::qset {

inline constexpr uint32_t kRequestBytes = 200;
inline constexpr uint32_t kRecordBytes = 400;
inline constexpr int32_t kMaxEntries = 16;
inline constexpr uint32_t kSetsBytes = 256;
// The CVTX word that names the segment set of the entry being called.
inline constexpr uint32_t kCvtxSegmentSet = 164;

// The request area handed to every maintenance routine.
inline constexpr uint32_t REQ_REFUSED = 8;  // 8-byte set of refused segments
inline constexpr At<uint32_t> REQ_STATEMENT{4};  // integer address of the statement text
inline constexpr At<int32_t> REQ_IMAGE_LENGTH{16};
inline constexpr At<uint32_t> REQ_RESULT{68};  // integer address of result data
inline constexpr uint32_t REQ_PARAMETERS = 80;  // four words; the fourth is also the answer
inline constexpr uint32_t kStatementBytes = 512;

// The caller's action record ("QRN").
inline constexpr At<int32_t> REC_SEGMENT{0};
inline constexpr At<int32_t> REC_MORE{4};      // code 16: more pieces follow
inline constexpr At<int32_t> REC_FOUND{8};      // code 16: the piece's length
inline constexpr At<uint32_t> REC_PIECE{12};    // code 16: the piece; code 19: length and destination
inline constexpr uint32_t REC_PARAMETERS = 4;
inline constexpr uint32_t PARAMETER_ANSWER = 12;  // the fourth word of either group
// Code 19's pair that REC_PIECE names: the length, then the destination.
inline constexpr At<int32_t> COPY_LENGTH{0};
inline constexpr At<uint32_t> COPY_TARGET{4};   // codes 22/23: four words, the fourth the answer
inline constexpr At<int32_t> REC_VALUE{16};
inline constexpr At<int32_t> REC_DONE{28};
inline constexpr At<int32_t> REC_LENGTH{32};
inline constexpr uint32_t REC_IMAGE = 44;

// The control block (80 bytes, emulated memory), zeroed at every open.
inline constexpr uint32_t kControlBytes = 80;
inline constexpr At<uint32_t> CB_POSITIONS_COPY{4};    // far address of the list position records
inline constexpr At<uint32_t> CB_POSITIONS{8};
inline constexpr At<uint32_t> CB_POSITIONS_WORKER{12};
inline constexpr At<uint32_t> CB_SEGMENT_REQUESTS{16};  // far address of the segment request records
inline constexpr At<int32_t> CB_LISTED{20};              // n, segments in the segment list
inline constexpr At<int32_t> CB_LAST_FIELD{32};          // last field of the last listed segment
inline constexpr At<uint32_t> CB_LIST{36};               // integer address of the segment list
inline constexpr At<uint32_t> CB_POSITION_TABLE{40};     // integer address of the position table
inline constexpr At<int32_t> CB_DESCEND{44};             // descend flag of the sub-tree walk
inline constexpr At<int32_t> CB_STATUS{48};              // nonzero: the preparation failed
inline constexpr At<int32_t> CB_ENTRY_IN_USE{52};
inline constexpr At<uint32_t> CB_ENTRIES{56};            // far address of the file entries
inline constexpr At<int32_t> CB_ENTRY_COUNT{60};
inline constexpr At<int32_t> CB_ENTRY_SIZE{64};
inline constexpr At<uint32_t> CB_FIELD_AREA{72};         // far address of the per-field area got last
inline constexpr At<uint32_t> CB_STORAGE{76};            // chain head of this open's work storage

// The segment list area (256 bytes): 16-bit words, word i-1 the segment
// at list position i; from byte 128 word s-1 the position of segment s.
inline constexpr uint32_t kListBytes = 256;
inline constexpr uint32_t LIST_POSITIONS = 128;
inline constexpr int32_t kMaxListed = 64;

// A list position record (72 bytes, record i at 72(i-1); the area holds
// n x 72 + 4 bytes).
inline constexpr uint32_t kPositionBytes = 72;
inline constexpr uint32_t POS_NAME = 0;                 // 8 characters
inline constexpr At<int32_t> POS_ENTRY{8};               // file entry serving the segment (0 none)
inline constexpr At<int32_t> POS_PARENT{12};             // position of the parent (0 not listed)
inline constexpr At<int32_t> POS_ANCESTOR{16};           // nearest listed ancestor of another type
inline constexpr At<int32_t> POS_DESCENDANT{20};         // first descendant position
inline constexpr At<int32_t> POS_SIBLING{24};            // next sibling position
inline constexpr At<int32_t> POS_SEGMENT{28};
inline constexpr uint32_t POS_FLAGS = 32;               // 32 flag bits, bit 1 the high bit of byte 32
inline constexpr At<int32_t> POS_RECORD_LENGTH{36};      // the segment's record length before the open
inline constexpr At<int32_t> POS_MARK{40};               // walk mark
inline constexpr At<int32_t> POS_LEVEL{48};
inline constexpr At<int32_t> POS_KEY{52};                // order key
inline constexpr At<int32_t> POS_NEXT_IN_ORDER{56};      // next position in key order (0 none)
// Its flags.
inline constexpr int32_t FLAG_IN_SET = 1, FLAG_IN_SET_TOO = 2, FLAG_NO_DESCENDANTS = 3, FLAG_PASSED_TYPE = 4,
                         FLAG_FIRST = 5, FLAG_NO_SIBLING = 6, FLAG_HAS_DESCENDANTS = 7,
                         FLAG_ANCESTOR_IN_PARSER_SET = 8, FLAG_SKIP_IN_WALK = 12;

// A segment request record (200 bytes, record i at 200(i-1); the area
// holds n x 316 bytes).
inline constexpr uint32_t kSegmentRequestBytes = 200;
inline constexpr uint32_t kSegmentRequestStride = 316;
inline constexpr uint32_t SREQ_NAME = 0;                // 8 characters
inline constexpr uint32_t SREQ_POSITIONS = 8;           // 64-bit set of list positions
inline constexpr uint32_t SREQ_FLAGS = 28;              // bit 1: refused by its maintenance routine
inline constexpr int32_t SREQ_REFUSED = 1;

// A file entry (56 bytes, at most 16).
inline constexpr uint32_t kEntryBytes = 56;
inline constexpr uint32_t ENTRY_MASTER = 0;             // 8 characters
inline constexpr uint32_t ENTRY_TYPE = 8;               // 8 characters, "OCCURS" for OCCURS segments
inline constexpr At<uint32_t> ENTRY_ROUTINE{32};         // code handle of the maintenance routine
inline constexpr At<uint32_t> ENTRY_SEGMENTS{44};        // far address of the entry's 16-byte segment set

// The per-field run-time record (72 bytes, field f at 72(f-1) from the
// place CVTX slot 36 names: the field descriptors).
inline constexpr uint32_t FIELD_RECORD_BYTES = 72;
inline constexpr uint32_t FIELD_RECORD_NAME = 12;       // 12 characters
inline constexpr At<int16_t> FIELD_RECORD_OFFSET{52};    // offset inside the segment's record
inline constexpr At<int16_t> FIELD_RECORD_LENGTH{64};
inline constexpr uint32_t FIELD_RECORD_FLAGS = 68;      // bit 16: the field takes no room
inline constexpr int32_t FIELD_TAKES_NO_ROOM = 16;

// The request area's field bitmap and OCCURS segments.
inline constexpr At<uint32_t> REQ_LISTED{40};
inline constexpr At<uint32_t> REQ_SEGMENT_REQUESTS{44};
inline constexpr At<uint32_t> REQ_POSITIONS{48};
inline constexpr At<uint32_t> REQ_LIST{52};
inline constexpr At<uint32_t> REQ_FIELD_BITMAP{56};
inline constexpr uint32_t REQ_OCCURS_SEGMENTS = 72;      // 8-byte segment set

// The caller's action record: code 8's segment set.
inline constexpr uint32_t REC_CHAIN_SET = 20;

// Lines of QRNSAM.ERR.
inline constexpr int32_t kNoStorage = 55;
inline constexpr int32_t kNoRoutine = 101;
inline constexpr int32_t kRefusedSegment = 108;
inline constexpr int32_t kStatementTooLong = 109;
inline constexpr int32_t kStatementKind = 110;
inline constexpr int32_t kImageTooLong = 111;

}  // namespace qn::adapt::qset

QN_EXPORT void QSET(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code, int32_t* fifth);
