// The BROWSE front end of QNRECBRW: its menu texts, settings and display
// form.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Loads QNRECBRW.BIN: 0, -1 missing or empty, -2 damaged or outdated.
QN_EXPORT int32_t BRWLOAD();
// The settings: defaults, read from QNBRWORK.CFG, written to it (0 written).
QN_EXPORT void BRWDFLT();
QN_EXPORT void BRWCFGR();
QN_EXPORT int32_t BRWCFGW();
// Reads form FORMNO (0-based) of the browse-form file FILENAME (8
// characters, type BRC) and sets the fields it shows in the field map: 0 a
// form with fields, 1 none (the automatic layout), -2 an error (told in a
// message, the engine's break word set).
// One event of SCAN for the front end (see front_step.cpp).
QN_EXPORT void BRWSTEP(int16_t* length, uint8_t* line, int16_t* mode, const int16_t* event, int16_t* stop);
QN_EXPORT int32_t FRMREAD(const int16_t* form_no, const uint8_t* file_name, uint8_t* field_map,
                          const int16_t* map_length);
