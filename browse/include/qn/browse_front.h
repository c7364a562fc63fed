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

// The front end's work areas (the screen-save buffers of its pop-ups),
// their table in HOLDCM: WORKSET sets the four up (result 0, or 1 when
// one cannot be had), WORKAREA gives area k's far address (0-3), WORKFREE
// releases them (result 0).  WORKPTR makes a far address in the engine's
// shared block; BRWINTL is the optional-facility module's memory service
// (mode 2 obtain, 3 release, 4 make addressable; 0 done).
QN_EXPORT void WORKSET(int16_t* result);
QN_EXPORT uint32_t WORKAREA(const int16_t* k);
QN_EXPORT void WORKFREE(int16_t* result);
QN_EXPORT uint32_t WORKPTR(const uint16_t* offset);
QN_EXPORT int32_t BRWINTL(int32_t* handle, const int32_t* mode);
// The hold line, shown by the screen module until a key (nothing while
// the operating-system command rule is set).
QN_EXPORT void HOLDLN();
// Message boxes of the front end, bright and waiting for a key: SCANBOX a
// text (a length below 1: up to its NUL), ERRBOX an engine message
// without its 10-character prefix.
QN_EXPORT void SCANBOX(const uint8_t* text, int16_t length);
QN_EXPORT void ERRBOX(int16_t number);
// The DELETE lines of the front end's delete actions: DELLINE the line of
// the current instance of the segment chosen (its length, 19), DELSEG the
// segment a record's deletion starts from (0 none), DELSTEP the next line
// of action 702 or 703 (its length, 0 when none is left).
QN_EXPORT int16_t DELLINE(uint8_t* line);
QN_EXPORT int16_t DELSEG();
QN_EXPORT int16_t DELSTEP(int16_t action, uint8_t* line);
// Whether the parent instance of the MULTI display's segment has changed
// since the display began (1) or not (0).
QN_EXPORT int16_t PARCHG();
