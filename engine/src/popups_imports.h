// Routines and data of other parts of the engine that the pop-ups and the
// break routine use but that are not in this tree yet, declared weak: a
// missing one reads as null and the caller goes on without it.  When its
// owner's header arrives, the declaration here gives way to it.
#pragma once
#include <cstdint>

// The orderly end of the engine (it does not return).
extern "C" __attribute__((weak)) void OKEXIT();
// Set by the /QA command-line option: the engine's test mode.
extern "C" __attribute__((weak)) uint8_t _QA_FLAG;
