// The compiled MODIFY file (NAME.QNM) and the registry node, as laid out
// on disk and in memory.  Every number is little-endian.
//
// File:
//   +0   header (75 bytes): master name, CR LF NUL, blanks to 22; the
//        version text at 23; zero from 49 (the layout and access stamps
//        of the compiling run at 50-65, the file's digest at 66-73: see
//        qn/qnm_digest.h)
//   +75  version (602)   +77 WINFORM revision   +79 packing flag
//   +81  N block descriptors (6 bytes each), then R relocation records
//        (9 bytes each), then U UWS entries (12 bytes each), each list
//        after its 16-bit count; then the N areas; then the forms section:
//        "OS/2 WINFORM STUFF", the forms flag, the forms data.
#pragma once
#include <cstdint>

#include "qn/bytes.h"
#include "qn/qnm_digest.h"

namespace qn::qnm {

inline constexpr uint32_t HEADER_BYTES = 75;
inline constexpr uint32_t HEADER_NAME_BYTES = 23;
inline constexpr uint32_t VERSION_TEXT = 23;
inline constexpr char kVersionText[] = "Compile modify - ver. 6.02";  // 26 characters, then NUL at 49
inline constexpr uint32_t VERSION_TEXT_BYTES = 27;
inline constexpr uint32_t LAYOUT_STAMP = 50;
inline constexpr uint32_t ACCESS_STAMP = 58;
inline constexpr uint32_t STAMP_BYTES = 8;
static_assert(DIGEST == ACCESS_STAMP + STAMP_BYTES && DIGEST + DIGEST_BYTES < HEADER_BYTES &&
              DIGESTED_HEADER_BYTES == HEADER_BYTES);

inline constexpr At<uint16_t> VERSION{75};
inline constexpr At<uint16_t> WINFORM_REVISION{77};
inline constexpr At<uint16_t> PACKING{79};
inline constexpr At<uint16_t> BLOCK_COUNT{81};
inline constexpr uint32_t FIXED_BYTES = 83;

inline constexpr uint16_t kVersion = 602;
inline constexpr uint32_t kMostBlocks = 6000;
inline constexpr uint32_t kMostRelocations = 24576;
inline constexpr uint32_t kMostUws = 1000;

// Block descriptor.
inline constexpr uint32_t DESCRIPTOR_BYTES = 6;
inline constexpr At<uint16_t> PLAIN_SIZE{0};
inline constexpr At<uint16_t> STORED_SIZE{2};
inline constexpr At<int16_t> AREA_KIND{4};

// Relocation record.
inline constexpr uint32_t RELOCATION_BYTES = 9;
inline constexpr At<int16_t> TARGET_AREA{0};
inline constexpr At<uint16_t> TARGET_OFFSET{2};
inline constexpr At<int16_t> HOLDER_AREA{4};
inline constexpr At<uint16_t> HOLDER_OFFSET{6};
inline constexpr At<uint8_t> RELOCATION_KIND{8};
inline constexpr int16_t kInLinrec = -1;
inline constexpr int16_t kInDatrec = -2;
inline constexpr uint8_t kFarPointer = 0;
inline constexpr uint8_t kIntegerAddress = 1;
inline constexpr uint8_t kCoreWordIndex = 2;

// UWS entry.
inline constexpr uint32_t UWS_BYTES = 12;
inline constexpr uint32_t UWS_NAME_BYTES = 8;
inline constexpr At<int16_t> UWS_HOLDER_AREA{8};
inline constexpr At<uint16_t> UWS_HOLDER_OFFSET{10};

inline constexpr char kFormsText[] = "OS/2 WINFORM STUFF";
inline constexpr uint32_t FORMS_TEXT_BYTES = 18;

// Area kinds.
enum Kind : int16_t {
  POOL_BLOCK = 0, RECORD_BLOCK = 1, HOLD_TABLE = 2, CONTROL_LIST = 3, CORE_BLOCK = 4, OTHER_BLOCK = 5,
  HEADCM_SEGMENT = 6, CTLSTR_AREA = 7, CRTSTR_AREA = 8, PARMS_AREA = 9, LOGMSG_AREA = 10, GTEST_AREA = 11,
  RECDES_NAMES = 12, MEMORY_CONTEXT = 13, LEVCM_WORDS = 14
};
inline constexpr int16_t kLastKind = LEVCM_WORDS;
inline constexpr uint32_t kHeadcmSegmentBytes = 65535;

// Registry node (180 bytes).
inline constexpr uint32_t NODE_BYTES = 180;
inline constexpr uint32_t NODE_FILE_NAME = 0;
inline constexpr uint32_t NODE_FILE_NAME_BYTES = 13;
inline constexpr uint32_t NODE_MASTER = 13;
inline constexpr uint32_t NODE_MASTER_BYTES = 8;
inline constexpr At<uint32_t> NODE_PREVIOUS{28};
inline constexpr At<uint32_t> NODE_NEXT{32};
inline constexpr uint32_t NODE_SLOTS = 36;
inline constexpr uint32_t SLOT_BYTES = 14;
inline constexpr uint32_t SLOT_COUNT = 10;
inline constexpr At<uint32_t> NODE_FORMS{176};
// Area slot.
inline constexpr At<uint32_t> SLOT_COPY{0};
inline constexpr At<uint32_t> SLOT_LIVE{4};
inline constexpr At<uint16_t> SLOT_SIZE{8};
inline constexpr At<uint16_t> SLOT_ZERO{10};
inline constexpr At<uint16_t> SLOT_SEGMENTS{12};
inline constexpr uint32_t kHeadcmSlot = 7;
inline constexpr uint32_t kContextSlot = 8;
inline constexpr uint32_t kUsedSlots = 9;
// Forms record: two blocks and the next record.
inline constexpr At<uint32_t> FORMS_FIRST{0};
inline constexpr At<uint32_t> FORMS_SECOND{4};
inline constexpr At<uint32_t> FORMS_NEXT{8};

}  // namespace qn::qnm
