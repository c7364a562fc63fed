// The adapter utility routines: bit strings, labelled storage chains in
// the engine's core area, the adapter work area, doubly linked queues,
// the keyword=value item parser, width moves, a move to an integer
// address and the call through a variable (BR14).
//
// Bit strings count bits from 1 at the high bit of byte 0; n bits cover
// n / 8 whole bytes and the top n mod 8 bits of the next one, whose other
// bits never change.
//
// Storage block (core area, YGETCR/YFRECR):
//   +0 label (8, kStorageLabel)  +8 link (32-bit: the chain variable's
//   value before the block came)  +12 size (requested + 32)  +16 the area
// A D-chain keeps far pointers in its links and chain variable, a
// G-chain integer addresses; each names the newest block's link field.
//
// Adapter work area: +0 "NTCL"  +4 total length (32-bit)  +8 n x size
// zero bytes (the caller gets the address of byte 8).
//
// Queue head: first, last (far pointers; both 0 = empty); an element
// begins with next, previous (far pointers); the queue is circular
// through its head.
#pragma once
#include <cstdint>

#include "qn/adapt/layout.h"
#include "qn/api.h"
#include <type_traits>

#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/mem.h"

namespace qn::adapt {

inline constexpr char kStorageLabel[] = "QNSTORBK";

namespace storblk {
inline constexpr uint32_t kHeader = 16;
inline constexpr uint32_t kOverhead = 32;
inline constexpr Span LABEL{0, 8};
inline constexpr At<uint32_t> LINK{8};
inline constexpr At<int32_t> SIZE{12};
inline constexpr uint32_t LINK_FIELD = 8;  // the chain names this field
}  // namespace storblk

namespace workarea {
inline constexpr uint32_t kHeader = 8;
inline constexpr Span EYE_CATCHER{0, 4};
inline constexpr At<int32_t> TOTAL{4};
}  // namespace workarea

namespace queue {
inline constexpr At<uint32_t> FIRST{0};
inline constexpr At<uint32_t> LAST{4};
inline constexpr At<uint32_t> NEXT{0};
inline constexpr At<uint32_t> PREVIOUS{4};
}  // namespace queue

// _AXPARS result codes.
enum AxResult : int32_t {
  AX_ITEM = 1, AX_NOTHING = 2, AX_END = 3, AX_NO_DELIMITER = 4, AX_NO_VALUE = 5,
  AX_NO_COMMA = 7, AX_QUOTED_TO_END = 8,
};

}  // namespace qn::adapt

// Bit strings (C order; status 32-bit, set to 0).
QN_EXPORT void _ANDBTS(int16_t n, const uint8_t* a, const uint8_t* b, uint8_t* result, int32_t* status);
QN_EXPORT void _NANDBT(int16_t n, const uint8_t* a, const uint8_t* b, uint8_t* result, int32_t* status);
QN_EXPORT void _ORBTS(int16_t n, const uint8_t* a, const uint8_t* b, uint8_t* result, int32_t* status);
QN_EXPORT void _NOTBTS(int16_t n, const uint8_t* a, uint8_t* result, int32_t* status);
QN_EXPORT void _SETBTS(int16_t n, uint8_t* bits, int32_t* status);
QN_EXPORT void _CLRBTS(int16_t n, uint8_t* bits, int32_t* status);
QN_EXPORT int32_t _CMPBTS(int16_t n, const uint8_t* a, const uint8_t* b, int32_t* status);
QN_EXPORT int32_t _CHKBTS(int16_t n, const uint8_t* bits, int32_t* status);
QN_EXPORT void _MOVBTA(int16_t source_count, int16_t source_first, const uint8_t* source, int16_t target_count,
                       int16_t target_first, uint8_t* target, int32_t* status);

// Storage chains (routine order).
QN_EXPORT void DGETSP(qn::farptr* chain, const int32_t* size, qn::farptr* address);
QN_EXPORT void DFRESP(qn::farptr* chain);
QN_EXPORT void GGETSP(uint32_t* chain, const int32_t* size, qn::farptr* address);
QN_EXPORT void GFRESP(uint32_t* chain);
QN_EXPORT void GGETCR(const int32_t* size, qn::farptr* address, int32_t* return_code);
QN_EXPORT void GFRECR(const int32_t* size, qn::farptr* address, int32_t* return_code);

// The work area of n x size zero bytes: far address of byte 8, or 0.
QN_EXPORT qn::farptr _NTCALLC(int16_t n, int16_t size);
QN_EXPORT int16_t _INSQUE(uint8_t* head, uint8_t* element, int16_t position);
QN_EXPORT int16_t _REMQUE(uint8_t* element, int16_t position);
QN_EXPORT int32_t _AXPARS(uint8_t* item, uint8_t* keyword, uint8_t* value);
QN_EXPORT void MVCAX(const int16_t* length, const uint8_t* source, const uint32_t* target);
QN_EXPORT void MV1TO2(const uint8_t* source, uint16_t* target);
QN_EXPORT void MV1TO4(const uint8_t* source, uint32_t* target);
QN_EXPORT void MV2TO1(const uint16_t* source, uint8_t* target);
QN_EXPORT void MV4TO1(const uint32_t* source, uint8_t* target);
QN_EXPORT void MV4TO2(const uint32_t* source, uint16_t* target);
QN_EXPORT void MV2TO4(const uint16_t* source, uint32_t* target);

namespace qn::adapt {

// BR14: calls the routine whose code handle *routine holds with the
// arguments before it; the routine's result, 0 when there is none.  The
// export takes up to twelve arguments and the variable after them; a
// caller in C++ uses this form.
template <typename R, typename... A>
R br14(const uint32_t* routine, A... args);

// The local entries through which the C-order routines reach QNCORE's LKP
// and MVCL.
int32_t lkp(const uint8_t* table, int16_t stride, int16_t key_length, int16_t count, const uint8_t* key);
void mvcl(int16_t source_length, const uint8_t* source, int16_t target_length, uint8_t* target);

}  // namespace qn::adapt

// BR14 for the maintenance routines: six arguments, then the variable
// holding the routine's code handle.
QN_EXPORT void BR14(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6, const uint32_t* routine);

template <typename R, typename... A>
R qn::adapt::br14(const uint32_t* routine, A... args) {
  auto* f = routine != nullptr ? qn::code::as<R(A...)>(*routine) : nullptr;
  if constexpr (std::is_void_v<R>) {
    if (f) f(args...);
  } else {
    return f ? f(args...) : R{};
  }
}
