// The terminal session record (QWTERM and its channel drivers): the caller's record that QWEMUL, QWXFER
// and QWKERMIT receive by far pointer and hand on to the channel drivers.
// Byte offsets from the start of the record; words are 16-bit
// little-endian, signed unless said.
//
//   0 kind  2 working directory (68)  70 prompt sel  72 type  74 script
//  76 parity  78 speed (unsigned)  80 data bits  83 LAT option  84 echo
//  86 host prompt (8)  94 record limit  96 block option  98 result
// 104 serial open result (32)  108 LAT channel  122 transfer pause
// 124 line name (64)  579 option block (far)  591 archive block (far)
// 684 window option  799 LAT service (18)  817 LAT port
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::termrec {

// 8 LAT, 12 telnet, anything else serial (7: a serial kind whose failed
// open is reported with its status number).
inline constexpr At<int16_t> CONNECTION_KIND{0};
inline constexpr uint32_t WORKING_DIRECTORY = 2;  // NUL-terminated
inline constexpr uint32_t WORKING_DIRECTORY_BYTES = 68;
inline constexpr At<int16_t> PROMPT_SELECTOR{70};  // 0 to 8
inline constexpr At<int16_t> TERMINAL_TYPE{72};
inline constexpr At<int16_t> RUN_SCRIPT{74};  // cleared when taken
// The drivers' own: 0 none, 1 odd, 2 even.
inline constexpr At<int16_t> PARITY{76};
inline constexpr At<uint16_t> LINE_SPEED{78};  // bits per second; 0 read as 9600
inline constexpr At<uint8_t> DATA_BITS{80};
inline constexpr At<uint8_t> LAT_OPTION{83};
inline constexpr At<uint8_t> LOCAL_ECHO{84};
inline constexpr uint32_t HOST_PROMPT = 86;  // NUL-terminated
inline constexpr uint32_t HOST_PROMPT_BYTES = 8;
inline constexpr At<int16_t> RECORD_LIMIT{94};
inline constexpr At<int16_t> BLOCK_OPTION{96};
inline constexpr At<int16_t> TRANSFER_RESULT{98};
inline constexpr At<int32_t> SERIAL_OPEN_RESULT{104};
inline constexpr At<int16_t> LAT_CHANNEL{108};
inline constexpr At<int16_t> TRANSFER_PAUSE{122};
// The drivers' own: the line, "COM1", a device path or "host:port".
inline constexpr uint32_t LINE_NAME = 124;  // NUL-terminated
inline constexpr uint32_t LINE_NAME_BYTES = 64;
inline constexpr At<uint32_t> OPTION_BLOCK{579};   // far pointer, 0: QWTERM's own
inline constexpr At<uint32_t> ARCHIVE_BLOCK{591};  // far pointer, 0: QWTERM's own
inline constexpr At<uint8_t> WINDOW_OPTION{684};
inline constexpr uint32_t LAT_SERVICE = 799;  // NUL-terminated
inline constexpr uint32_t LAT_SERVICE_BYTES = 18;
inline constexpr uint32_t LAT_PORT = 817;  // NUL-terminated
inline constexpr uint32_t LAT_PORT_BYTES = 32;
// Bytes a caller lays out for the record.
inline constexpr uint32_t BYTES = LAT_PORT + LAT_PORT_BYTES;

// Connection kinds the session tells apart.
inline constexpr int16_t KIND_LAT = 8;
inline constexpr int16_t KIND_TELNET = 12;

// The option block's transfer-menu word and the archive block's handle.
inline constexpr At<int16_t> OPTION_TRANSFER_WORD{264};
inline constexpr At<int16_t> ARCHIVE_HANDLE{488};

}  // namespace qn::termrec
