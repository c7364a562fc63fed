// What terminal output reads of a part of the engine that is not in the
// tree yet, declared weak: a missing one is detected at the use.
#pragma once
#include <cstdint>

// The QA option flag, set by the /QA command-line option; being built
// with the command-line options.
extern "C" __attribute__((weak)) uint8_t _QA_FLAG;
