// What every engine library does with the COMMON pointer table: take a
// copy at library start-up and export the refresh entry named after its
// module, through which UPDATEALLCOMMONS hands it a fresh table whenever a
// block moves.  A library writes QN_ENGINE_LIBRARY(ITS_MODULE_NAME) once.
#pragma once
#include <cstdint>
#include <cstring>

#include "qn/api.h"
#include "qn/commons.h"

// Exported by QNHOST: copies its 268-byte table to destination.
QN_EXPORT int16_t COPYCOMMONTODLL(uint8_t* destination);

#define QN_ENGINE_LIBRARY(MODULE)                                              \
  QN_EXPORT void MODULE(const uint8_t* table) {                                \
    std::memcpy(qn::commons(), table, qn::kPointerTableBytes);                 \
  }                                                                            \
  __attribute__((constructor)) static void qn_library_start_##MODULE() {       \
    COPYCOMMONTODLL(qn::commons());                                            \
  }
