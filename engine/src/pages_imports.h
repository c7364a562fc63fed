// Routines the page cache and the buffer pool call that belong to other
// parts of the system and are not yet in this tree: the name-type-mode
// name to DOS path conversions (file definitions), the message text
// look-up (messages), the terminal writer (terminal output) and the fatal
// end.  The text pop-ups and their record come from qn/popup.h.
//
// They are declared weak, so that the library links while one is missing;
// every caller checks present() first and takes the documented way out
// when it is not.  When the owners' headers land, this file goes and their
// headers are included instead.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/popup.h"

#define QN_IMPORT QN_EXPORT __attribute__((weak))

// Name-type-mode name (18 characters) to the DOS path the engine opens,
// NUL-terminated; and to the DOS path blank-padded to 64 characters.
QN_IMPORT void NTM2DOS(const char* name, char* path);
QN_IMPORT void CM2DOS(const char* name, char* path);
// One terminal line.
QN_IMPORT void TERMOT(const int16_t* length, const uint8_t* text, int16_t* status);
// The engine's fatal end (returns only for a call made while an earlier
// one is still under way).
QN_IMPORT void BDEXIT();

#undef QN_IMPORT

namespace qn::pages {

template <typename F>
inline bool present(F* f) {
  return f != nullptr;
}

}  // namespace qn::pages
