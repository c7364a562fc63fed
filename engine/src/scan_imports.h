// Routines that terminal input and output call but that other parts of
// the system provide and that are not in the tree yet, declared weak: a
// missing one is detected at the call.
#pragma once
#include <cstdint>

// The QA option flag (the command-line options).
extern "C" __attribute__((weak)) uint8_t _QA_FLAG;
