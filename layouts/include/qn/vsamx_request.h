// The records a caller of the external file adapter's command routine
// VSAMXCMD lays out for it: the interface request block (the fields the
// command routine reads), its request record, its command request and the
// command block.  The adapter (xfile/) reads them; QNSTUB's maintenance
// hooks lay them out for a MODIFY run over an external file.
//
// Interface request block (304 bytes):
//   +0    far: the segment table (LEVCM: the segment count first, the
//         48-byte segment entries from +12)
//   +8    far: the field-description block (RECDES's layout)
//   +12   far: the file-control table (FILCTL)
//   +20   far: the request record (below)
//   +24   far: the host record a retrieval converts into
//   +76   far: the error area; its +124 gets 1000 + message number
//   +92   far: the host record a change converts from
//   +116  far: the interface file record (its +108 the adapter's context)
//   +144  far: the first 72-byte field descriptor
//   +148  far: the first 48-byte segment entry
//   +200  far: the screening tests of a command (16-byte tests, test n at
//         +2 (n - 1)), 0 = none
//   +204  far: the first test of each segment (16-bit words, segment s at
//         2 (s - 1))
//   +248  far: the command request (below)
//   +300  32-bit: the interface row of the file's SUFFIX
// Request record (356 bytes): +194 (16-bit) the access field of a Find,
//   +352 (32-bit) the largest record the file may hold.
// Command request (32 bytes): the 8-byte bit strings of the segments the
//   run updates (+0), deletes (+8) and includes (+24), segment s at bit s
//   from the high bit of byte 0.
// Command block (128 bytes): +0 (out) the driver's database code of the
//   last error, +4 the value of a Fcontrol, +44 far: the bit string of the
//   fields an update changes, +92 (out) 1 when a Lookup or Find found its
//   record, +108 far: the adapter's context, +124 (out) the error code.
// Error area (128 bytes): +124 (out) the error code.
// Screening test (16 bytes): +0 field, +2 relation (1 EQ), +3 storage
//   type, +4 value count, +6 the field's offset in the host record, +8
//   its length - 1, +9 the values' integer address (16-bit offset, then
//   the 8-bit selector index at +11), +12 the next test (0: the last).
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::vsamxreq {

inline constexpr uint32_t kBytes = 304;
inline constexpr At<uint32_t> SEGMENT_TABLE{0};
inline constexpr At<uint32_t> FIELD_BLOCK{8};
inline constexpr At<uint32_t> FILE_CONTROL{12};
inline constexpr At<uint32_t> REQUEST_RECORD{20};
inline constexpr At<uint32_t> HOST_RECORD{24};
inline constexpr At<uint32_t> ERROR_AREA{76};
inline constexpr At<uint32_t> COMMAND_HOST{92};
inline constexpr At<uint32_t> FILE_RECORD{116};
inline constexpr At<uint32_t> FIRST_DESCRIPTOR{144};
inline constexpr At<uint32_t> FIRST_SEGMENT{148};
inline constexpr At<uint32_t> COMMAND_TESTS{200};
inline constexpr At<uint32_t> COMMAND_FIRST_TESTS{204};
inline constexpr At<uint32_t> COMMAND_REQUEST{248};
inline constexpr At<int32_t> INTERFACE_ROW{300};

inline constexpr uint32_t kRequestRecordBytes = 356;
inline constexpr At<int16_t> RR_ACCESS_FIELD{194};
inline constexpr At<int32_t> RR_MAX_RECORD_LENGTH{352};

inline constexpr uint32_t kCommandRequestBytes = 32;
inline constexpr uint32_t CR_UPDATED = 0, CR_DELETED = 8, CR_INCLUDED = 24;

inline constexpr uint32_t kCommandBlockBytes = 128;
inline constexpr At<int32_t> CB_DATABASE_CODE{0};
inline constexpr At<int32_t> CB_CONTROL_VALUE{4};
inline constexpr At<uint32_t> CB_CHANGED_FIELDS{44};
inline constexpr At<int32_t> CB_FOUND{92};
inline constexpr At<uint32_t> CB_CONTEXT{108};
inline constexpr At<int32_t> CB_ERROR_CODE{124};

inline constexpr uint32_t kFileRecordBytes = 112;
inline constexpr uint32_t kErrorAreaBytes = 128;

inline constexpr uint32_t kTestBytes = 16;
inline constexpr At<int16_t> T_FIELD{0};
inline constexpr At<uint8_t> T_RELATION{2};
inline constexpr At<uint8_t> T_TYPE{3};
inline constexpr At<uint16_t> T_COUNT{4};
inline constexpr At<uint16_t> T_OFFSET{6};
inline constexpr At<uint8_t> T_LENGTH{8};
inline constexpr At<uint16_t> T_VALUES_LOW{9};
inline constexpr At<uint8_t> T_VALUES_HIGH{11};
inline constexpr At<int16_t> T_NEXT{12};
inline constexpr uint8_t kRelationEq = 1;

// The driver's database code of a duplicate key.
inline constexpr int32_t kDatabaseDuplicate = 2;

// Command codes.
inline constexpr int32_t kCmdMatch = 2, kCmdUpdate = 6, kCmdDelete = 7, kCmdInclude = 8, kCmdOpen = 11,
                         kCmdClose = 12, kCmdControl = 16, kCmdFind = 23;

}  // namespace qn::vsamxreq
