// The Kermit request block: what a caller fills to run one Kermit
// operation (the Kermit menu, QWKERMIT through QWEMUL's "/K" mode, and
// the `qwterm --kermit` program).  It lies in emulated memory; the two
// names are far addresses of NUL-terminated texts, never native pointers.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::term::kreq {

// Byte offsets in the block.
inline constexpr int kCommand = 0;     // 4 bytes: text holding "/K"
inline constexpr int kOperation = 4;   // 16 bits: an Operation
inline constexpr int kBinary = 6;      // 8 bits: 1 = no translation
inline constexpr int kCtrlZ = 8;       // 16 bits: nonzero = Ctrl-Z mode
inline constexpr int kParity = 10;     // 16 bits: nonzero = 7 data bits
inline constexpr int kLocalName = 12;  // 4 bytes: far address of the local name
inline constexpr int kRemoteName = 16; // 4 bytes: far address of the remote name
inline constexpr int kBytes = 20;

enum Operation : uint16_t { SEND = 3, RECEIVE = 4, GET = 5, FINISH = 6 };

}  // namespace qn::term::kreq

namespace qn::term {
// Runs the request at far address `block`; always 0.  The outcome is in
// the Kermit result byte and on the transfer screen.
QN_API int16_t kermit_request(uint32_t block);
}  // namespace qn::term
