// QNVSAMX's entries for the engine's file layer: VSAMX (the reads and the
// end of use of an external file), VSAMXCMD (the command routine), the
// refresh export QNVSAMX and WEP; and the fields of the engine's blocks
// that they use.
//
// Interface request block (argument 13 of VSAMX, the file layer's):
//   +8    far pointer: the field-description block (RECDES's layout)
//   +20   far pointer: the request record: +194 (16-bit) the access
//         field, +352 (32-bit) the maximum record length
//   +24   far pointer: the host record of read mode's cross-reference keys
//   +76   far pointer: the error area; its +124 gets 1000 + message number
//   +92   far pointer: the host record of command mode
//   +116  far pointer: the interface file record
//   +120  0 makes a child with a cursor of its own start again under its
//         parent's current record
//   +148  far pointer: the file's first 48-byte segment entry
//   +164  far pointer: the 8-byte bit string of the segments the request
//         refers to (segment s at bit s, from the high bit of byte 0)
// Interface file record:
//   +0    the adapter's error code at the end of every get call
//   +108  far pointer: the adapter's context (0 before the first call)
//   +112  non-zero when the file is used for data maintenance (a record
//         of 112 bytes has none)
// Command block (argument 6 of VSAMXCMD):
//   +0    database code of the last driver error
//   +108  far pointer: the adapter's context
//   +124  error code (1000 + message number)
//
// The context is reached through a 16-byte stub in emulated memory
// ("VXFILCTX", a 32-bit number and its check); the context itself is a
// private native structure of the module.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::xfile {

namespace request {
inline constexpr At<uint32_t> FIELD_BLOCK{8};
inline constexpr At<uint32_t> REQUEST_RECORD{20};
inline constexpr At<uint32_t> HOST_RECORD{24};
inline constexpr At<uint32_t> ERROR_AREA{76};
inline constexpr At<uint32_t> COMMAND_HOST{92};
inline constexpr At<uint32_t> FILE_RECORD{116};
inline constexpr At<int32_t> RESTART_CHILD{120};
inline constexpr At<uint32_t> FIRST_SEGMENT{148};
inline constexpr At<uint32_t> REFERRED_SEGMENTS{164};
inline constexpr uint32_t kBytes = 304;
}  // namespace request

namespace reqrec {
inline constexpr At<int16_t> ACCESS_FIELD{194};
inline constexpr At<int32_t> MAX_RECORD_LENGTH{352};
inline constexpr uint32_t kBytes = 356;
}  // namespace reqrec

namespace errarea {
inline constexpr At<int32_t> ERROR_CODE{124};
inline constexpr uint32_t kBytes = 128;
}  // namespace errarea

namespace filerec {
inline constexpr At<int32_t> ERROR_CODE{0};
inline constexpr At<uint32_t> CONTEXT{108};
inline constexpr uint32_t kBytes = 112;
// The file is used for data maintenance (read by the OCCURS layer's
// set-up when the record is long enough to hold it).
inline constexpr At<int32_t> MAINTENANCE{112};
}  // namespace filerec

namespace cmdblock {
inline constexpr At<int32_t> DATABASE_CODE{0};
inline constexpr At<uint32_t> CONTEXT{108};
inline constexpr At<int32_t> ERROR_CODE{124};
inline constexpr uint32_t kBytes = 128;
}  // namespace cmdblock

// The context stub.
namespace stub {
inline constexpr uint32_t kBytes = 16;
inline constexpr char kEyecatcher[] = "VXFILCTX";
inline constexpr At<uint32_t> NUMBER{8};
inline constexpr At<uint32_t> CHECK{12};
}  // namespace stub

// VSAMX's returned lengths.
inline constexpr int32_t kEndOfData = -100;

// Error codes the adapter leaves: 1000 + the message number.
inline constexpr int32_t kErrorCodeBase = 1000;

// Command codes of VSAMXCMD.
inline constexpr int32_t kCmdNone = 0;
inline constexpr int32_t kCmdOpen = 11;
inline constexpr int32_t kCmdClose = 12;
inline constexpr int32_t kCmdControl = 16;
inline constexpr int32_t kCmdFcontrol = 19;
inline constexpr int32_t kCmdDisconnect = 21;
inline constexpr int32_t kCmdDisconnectAll = 30;

}  // namespace qn::xfile

// The read entry: every argument by reference (native pointers the caller
// resolved).  Arguments 6, 7 and 10 to 12 are not used.
QN_EXPORT void VSAMX(int32_t* length, uint8_t* buffer, int32_t* occurs, int32_t* segment, const int32_t* status,
                     void*, void*, const int16_t* test_index, const uint8_t* tests, void*, void*, void*,
                     uint8_t* request_block);
// The command routine: command code, segment, -, return code (out), the
// interface request block, the command block.
QN_EXPORT void VSAMXCMD(const int32_t* command, const int32_t* segment, void*, int32_t* return_code,
                        uint8_t* request_block, uint8_t* command_block);
QN_EXPORT int16_t WEP(int16_t);
