// QNHOST's COMMON blocks: allocation of the 66 blocks and the operations
// that hand the 268-byte pointer table to the engine libraries.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

QN_EXPORT int16_t _DOCOMMINIT(int16_t row);
QN_EXPORT int16_t _COMMINIT(int16_t mask, int16_t mode);
QN_EXPORT void _GET_COMMONS(uint8_t* destination);
QN_EXPORT void KERNAL_GET_COMMONS();
QN_EXPORT void QNHOST(const uint8_t* table);
QN_EXPORT void UPDATEALLCOMMONS(const uint8_t* table);
QN_EXPORT uint32_t GET_COMMON_BY_NAME(const char* name);
QN_EXPORT uint32_t _GETCOMMBEG();
QN_EXPORT void REGISTERROOTCOMMONS(uint32_t first, uint32_t second);
QN_EXPORT uint32_t _WINDOWSCOMMON();
QN_EXPORT uint32_t _ENVIRCOMMON();
QN_EXPORT uint32_t _PENVIRCOMMON();
// Shows a text in a box captioned "Error Message..."; the box's answer.
QN_EXPORT int16_t ERRORMESSAGE(const char* text);
