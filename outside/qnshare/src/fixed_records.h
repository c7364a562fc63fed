// REF2's reading of one record of a fixed-column form (the control words
// of qn::share::fixed); REF2 hands a negative control word here.
#pragma once
#include <cstdint>

namespace qn::share {

// The command is to stop (the break menu's stop, the interrupt dialog's
// Kill Execution: OSCOM 12 = 1): a read of transactions ends its data.
bool stop_requested();

void read_fixed_record(const int32_t* limit, uint8_t* present_map, uint8_t* segment_map, uint8_t* line,
                       uint8_t* record, int32_t* line_length, int16_t* control);

}  // namespace qn::share
