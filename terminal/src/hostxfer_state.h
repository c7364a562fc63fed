// What the two host transfer dialogues share inside the library: the
// dialogue's clock and sleep, the session record's fields, typing to the
// host and the line's data given to the emulator.
#pragma once
#include <cstdint>
#include <string>

#include "qn/bytes.h"

namespace qn::term::hostxfer::detail {

uint64_t now();
void sleep_ms(uint32_t ms);
int16_t rec_word(At<int16_t> at);
void set_result(int16_t v);
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qn::term::hostxfer::detail
