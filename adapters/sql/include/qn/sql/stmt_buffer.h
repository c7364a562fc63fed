// SQL statement buffers (QSSTMBUF): the text of one statement written front
// to back, with a table of host-variable parameters whose places are marked
// ":H" until the statement is finished.  One block of 50,791 bytes in
// emulated memory:
//
//   +0  text start (far)       +4  append point (far)   +8  text end (far)
//   +12 parameter count (32)   +16 environment block    +20 finished (32)
//   +24 parameter area (far)   +28 text length (16)     +30 text (32,760)
//   +32,790 parameters: 750 entries of 24 bytes
//   +50,790 refusal byte: bit 0 text or a parameter was dropped (the
//           statement is refused, message 2502), bit 1 a name that is no
//           identifier within its width (message 2501)
//
// A parameter entry (QSPRMENT, 24 bytes): +0 text position of its ":H",
// +4 host-variable number (0: automatic), +8 kind (0, 1, 2), +12/+16/+20
// three values (the translator's: type, decimals, length).
//
// A compact copy has the same header, its text at 30 and its parameters
// right after the text; its addresses point into itself.
//
// Every routine takes 32-bit values in order (C order) and is exported
// for the relational interface modules.
#pragma once
#include <cstdint>

#include "qn/adapt/message_ranges.h"
#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/message_numbers.h"

namespace qn::sql::stmt {

inline constexpr uint32_t kBlockBytes = 50791;
inline constexpr uint32_t kTextStart = 30;
inline constexpr uint32_t kTextBytes = 32760;
inline constexpr uint32_t kParamArea = kTextStart + kTextBytes;  // 32,790
inline constexpr uint32_t kParamBytes = 24;
inline constexpr uint32_t kMaxParams = 750;
inline constexpr uint32_t kRefusal = kParamArea + kMaxParams * kParamBytes;  // 50,790

inline constexpr At<uint32_t> TEXT_START{0};
inline constexpr At<uint32_t> APPEND_POINT{4};
inline constexpr At<uint32_t> TEXT_END{8};
inline constexpr At<uint32_t> PARAM_COUNT{12};
inline constexpr At<uint32_t> ENV_BLOCK{16};
inline constexpr At<uint32_t> FINISHED{20};
inline constexpr At<uint32_t> PARAM_START{24};
inline constexpr At<uint16_t> TEXT_LENGTH{28};
inline constexpr At<uint8_t> REFUSAL{kRefusal};
inline constexpr uint8_t REFUSED_OVERFLOW = 0x01;
inline constexpr uint8_t REFUSED_NAME = 0x02;

namespace prm {
inline constexpr At<uint32_t> POSITION{0};
inline constexpr At<uint32_t> NUMBER{4};
inline constexpr At<uint32_t> KIND{8};
inline constexpr At<uint32_t> VALUE1{12};
inline constexpr At<uint32_t> VALUE2{16};
inline constexpr At<uint32_t> VALUE3{20};
}  // namespace prm

// Message numbers of the translator's own set (interface 2).
inline constexpr int32_t kMsgBadName = adapt::conversion_message(msgno::SQL_NAME_NOT_IDENTIFIER);
inline constexpr int32_t kMsgOverflowed = adapt::conversion_message(msgno::SQL_STATEMENT_TOO_LONG);

}  // namespace qn::sql::stmt

QN_EXPORT uint32_t _QSSTMCRT(uint32_t env);
QN_EXPORT void _QSSTMDST(uint32_t buf);
QN_EXPORT void _QSSTMINI(uint32_t buf);
QN_EXPORT int32_t _QSSTMM(uint32_t buf, uint32_t bytes, int32_t n);
QN_EXPORT int32_t _QSSTMC(uint32_t buf, uint32_t text);
QN_EXPORT int32_t _QSSTMEMP(uint32_t buf);
QN_EXPORT void _QSSTMCNC(uint32_t target, uint32_t source);
QN_EXPORT uint32_t _QSSTMCMP(uint32_t buf);
QN_EXPORT void _QSGPRM(uint32_t buf, int32_t kind, int32_t number, int32_t v1, int32_t v2, int32_t v3);
QN_EXPORT uint32_t _QSSTMSQL(uint32_t buf, int32_t statement, int32_t paired, uint32_t copy_out,
                             uint32_t length_out);
// Writes a statement (far address of its length word and text) to trace
// stream 4 in pieces of at most 64 characters, the last ending with ";".
QN_EXPORT void _QSSTMDMP(uint32_t length_word);
QN_EXPORT void _QSGFFT(uint32_t buf);
QN_EXPORT void _QSGOPF(uint32_t buf, int32_t rows);
QN_EXPORT void _QSGCAST(int32_t type, int32_t length, int32_t decimals, uint32_t buf);
// The access check of a request's n tables for the interface row: 1 when
// the check refuses any of them (every table is checked), else 0.
QN_EXPORT int32_t _QSACE(uint32_t entries, int32_t n, int32_t row);
QN_EXPORT void _QSGTBN(int32_t table, uint32_t name8, uint32_t entries, uint32_t buf, uint32_t env,
                       int32_t correlation);
QN_EXPORT void _QSGCOL(uint32_t buf, int32_t field, uint32_t field_info, int32_t correlation);
QN_EXPORT void _QSGIXN(int32_t table, uint32_t name8, uint32_t entries, uint32_t buf, uint32_t env);

namespace qn::sql::stmt {
// Appends native bytes (the writers' common path); the refusal byte is
// set when they do not fit.  Returns false when nothing was appended.
bool append(uint32_t buf, const char* bytes, uint32_t n);
inline bool append(uint32_t buf, const char* text);
// Marks the buffer refused for a name that is no identifier.
void refuse_name(uint32_t buf);
}  // namespace qn::sql::stmt

#include <cstring>
inline bool qn::sql::stmt::append(uint32_t buf, const char* text) {
  return append(buf, text, static_cast<uint32_t>(std::strlen(text)));
}
