// The designer's single source of keys: one byte per IBGETCH call, 0
// announcing an extended key whose scan code the next call gives.  After
// every read the engine's break word is looked at; a break ends the run.
#pragma once
#include <cstdint>

namespace qn::design {

// The letters a-z as A-Z; every other character as it is.
uint8_t key_upper(uint8_t c);

// Raw: 0 for an extended key, its scan code on the next call.
uint8_t key_raw(bool upper = false);
// The character, or the scan code for an extended key.
uint8_t key_or_scan(bool upper = false);
// The character; 0 for an extended key, its scan code set aside as the
// last scan code (last_scan_code(), entry.h).
uint8_t key_scan_aside(bool upper = false);

}  // namespace qn::design
