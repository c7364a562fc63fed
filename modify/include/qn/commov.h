// Data maintenance's own copy of the COMMON pointer table and the
// routines that re-point blocks while a MODIFY procedure is parsed or run,
// handing every change to all the other libraries.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void QNUPDATE(const uint8_t* table);
// Replaces every far pointer of the table equal to old_value by *new_value
// and propagates the table.
QN_EXPORT void COMMOV(const uint32_t* old_value, const uint32_t* new_value);
QN_EXPORT void _COMSAVE(uint8_t* buffer);
QN_EXPORT void _COMRESTORE(const uint8_t* buffer);
QN_EXPORT void RESTORE_ORIG_HOLDCM();
QN_EXPORT void RESTORE_RELOC_HOLDCM();
