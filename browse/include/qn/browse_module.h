// QNRECBRW, the record-browsing library: SCAN's command routine and the
// routines around it that other modules may call.
//
//   SCANCL                 the SCAN command (CHAIN routine, no arguments)
//   SCANMARK               keeps the current position as bookmark 0
//   SCOND                  screening conditions and assignments (below)
//   SDLOAD SDADDR SDCOPY   the texts of SCANDATA.BIN
//   SCANRT SCANTX SCANMS   the screen router and the message routines
//   SCANCH                 the text change inside a field value
//   UNPACK SEGMRK          the current record out of the page buffers
//   SETBOOK GOBOOK BOOKEQ  bookmarks in a table of the caller's
//
// Every argument is passed by reference.
#pragma once
#include <cstdint>

#include "qn/api.h"

QN_EXPORT void SCANCL();
QN_EXPORT void SCANMARK();

// Screening mode (assign and no-tests false): each condition of the text
// becomes a test entry in GTEST, chained by segment, its values packed in
// the value area.  Assignment mode (both true): each value goes to its
// field's record position in the value area.  Segment and field bits are
// set for what was named; count grows by one per condition.  Result 0, or
// -1 when an error was shown.
QN_EXPORT int32_t SCOND(const int32_t* length, const uint8_t* text, uint8_t* segments, uint8_t* values,
                        uint8_t* fields, int32_t* count, const int32_t* first_field, const uint8_t* assign,
                        const uint8_t* no_tests, const uint8_t* engine_messages);

QN_EXPORT void SDLOAD();
// The far address of entry n's length byte.
QN_EXPORT uint32_t SDADDR(const int16_t* entry);
QN_EXPORT void SDCOPY(const int16_t* entry, uint8_t* destination, int16_t* length);

QN_EXPORT void SCANRT(void* a, void* b, void* c, const int16_t* operation, void* e);
QN_EXPORT void SCANTX(const int32_t* length, const uint8_t* text, int32_t* result);
QN_EXPORT void SCANMS(const int16_t* entry);
QN_EXPORT void SCANER(const int32_t* number);
QN_EXPORT void SCANFN();
// SCANFN's message for field `field` under its own 12-character name.
QN_EXPORT void SCANHF(const int32_t* field);
QN_EXPORT void SCANNP(const int32_t* number);
// Result 0 done, 1 nothing changed.
QN_EXPORT void SCANCH(uint8_t* value, const int32_t* value_length, const uint8_t* text, const int32_t* text_length,
                      int32_t* result);

// The instance current in a saved copy of LINKT (its pointer table at the
// copy's byte 2320) taken out of its chain (operations 1 and 2) and put
// back after the current instance of its segment or first under the
// current parent (1 and 3); status 3110 when it cannot be taken out.
QN_EXPORT void RELINK(uint8_t* saved, uint8_t* saved_pointers, const int32_t* segment, int32_t* status,
                      const int32_t* operation);
QN_EXPORT void RELMOV(uint8_t* saved, uint8_t* saved_pointers, const int32_t* segment, int32_t* status);
QN_EXPORT void RELOUT(uint8_t* saved, uint8_t* saved_pointers, const int32_t* segment, int32_t* status);
QN_EXPORT void RELIN(uint8_t* saved, uint8_t* saved_pointers, const int32_t* segment, int32_t* status);
QN_EXPORT void UNPACK(uint8_t* link_table, uint8_t* record, int32_t* segment, uint8_t* pointer_table);
QN_EXPORT void SEGMRK();
QN_EXPORT int16_t SETBOOK(uint8_t* table, const int16_t* number);
QN_EXPORT int16_t GOBOOK(const uint8_t* table, const int16_t* number);
QN_EXPORT int16_t GOPOS(const uint8_t* table);
QN_EXPORT int16_t BOOKEQ(const uint8_t* a, const int16_t* i, const uint8_t* b, const int16_t* j);
QN_EXPORT void QNRECBRW(const uint8_t* table);
