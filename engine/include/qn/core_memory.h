// The engine's core memory manager: the CORE pool of 32-byte granules
// handed out as core offsets, far pointers or integer addresses; the
// growth of the two other huge blocks (RECDES by field count, HEADCM by
// units); the list of large blocks; and the re-allocation of a CORE block
// of elements.
//
// A core offset is unit << 16 | offset within the unit; offset 0 of unit 0
// is never a block, so a core offset of 0 means "none".  Every routine-
// style entry takes its arguments by reference; return codes are 0 for
// success and 1 for failure unless stated.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

// The 12-byte core state: reserved word, units in the pool (16-bit),
// bytes in use (32-bit), bytes left (32-bit).
QN_EXPORT uint8_t _S_CORE[12];
// Nonzero: every GETCOR, FRECOR, HGETCOR and HFRECOR writes a line.
QN_EXPORT uint8_t _MEMORY_DEBUG;

// Ordinary blocks of 1 to 65504 bytes, never spanning two units.
QN_EXPORT void GETCOR(const int32_t* size, int32_t* core_offset, int32_t* return_code);
QN_EXPORT void FRECOR(const int32_t* size, int32_t* core_offset, int32_t* return_code);
QN_EXPORT void PNTGET(const int32_t* size, int32_t* core_offset, int32_t* return_code);
QN_EXPORT void PNTFRE(const int32_t* size, int32_t* core_offset, int32_t* return_code);

// The same blocks as integer addresses.
QN_EXPORT void YGETCR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void YFRECR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void CGETCR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void IGETCR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void MGETCR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void PGETCR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void CFRECR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void IFRECR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void MFRECR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void PFRECR(const int32_t* size, int32_t* iaddr, int32_t* return_code);

// The same blocks as far pointers, zero-filled; a failure ends the engine
// (BDBOOM 206).  The size is a 16-bit word read as unsigned.
QN_EXPORT void PCGETCOR(const int16_t* size, uint32_t* far_pointer, int32_t* return_code);
QN_EXPORT void GETCRS(const int16_t* size, uint32_t* far_pointer, int32_t* return_code);
QN_EXPORT void PCFRECOR(const int16_t* size, const uint32_t* far_pointer, int32_t* return_code);
QN_EXPORT void FRECRS(const int16_t* size, const uint32_t* far_pointer, int32_t* return_code);

// Blocks of 65536 to 1,048,576 bytes that may span units.
QN_EXPORT void HGETCOR(const int32_t* size, int32_t* core_offset, int32_t* return_code);
QN_EXPORT void HFRECOR(const int32_t* size, int32_t* core_offset, int32_t* return_code);
QN_EXPORT void HYGETCR(const int32_t* size, int32_t* iaddr, int32_t* return_code);
QN_EXPORT void HYFRECR(const int32_t* size, int32_t* iaddr, int32_t* return_code);

QN_EXPORT void CHKCOR(int32_t* used, int32_t* left);
QN_EXPORT void COREINFO();
QN_EXPORT void SAVCOR();
QN_EXPORT void RESCOR();
QN_EXPORT void _SET_S_CORE_SEGS(int16_t units);

// RECDES holds room for n field descriptors (at most 3072).
QN_EXPORT void RESZREC(const int16_t* fields);
// HEADCM is n units of 64 KB long (1 to 16); the return code is the
// segment service's result (nonzero: no change).
QN_EXPORT void RESZHEADCM(const int32_t* units, int32_t* return_code);
QN_EXPORT void GROWHEADCM(const int32_t* units_to_add, int32_t* return_code);
QN_EXPORT void MAXHEADCMSZ(int32_t* bytes);
QN_EXPORT void SIZEHEADCM();

// Large blocks kept on a list for reuse; far pointers, null when none.
QN_EXPORT uint32_t _BIG_ALLOC();
QN_EXPORT uint32_t _BIG_CALLOC(uint16_t count, uint16_t size);
QN_EXPORT int32_t _BIG_FREE(uint32_t block);
QN_EXPORT int32_t _BIG_FREEALL();

// Re-allocates a CORE block of elements (far pointer in *block).  Return
// codes: 0 done, 1 no memory, 2 a block with old size 0, 3 the new size is
// less than two elements larger than the old.
QN_EXPORT void _CORSWP(uint32_t* block, const int32_t* old_size, const int32_t* new_size,
                       const int32_t* element_size, const int32_t* base, int32_t* element_index,
                       uint32_t* cursor, int32_t* bytes_left, int32_t* return_code);

namespace qn::coremem {

inline constexpr uint32_t kGranule = 32;
inline constexpr uint32_t kGranulesPerUnit = 2048;
inline constexpr uint32_t kMaxUnits = 32;
inline constexpr uint32_t kPoolBytes = kMaxUnits * mem::kUnit;  // 2,097,152
inline constexpr int32_t kMaxBlock = 65504;
inline constexpr int32_t kMaxHugeBlock = 1048576;

// Positions in the core state (_S_CORE).
inline constexpr At<int16_t> STATE_UNITS{2};
inline constexpr At<int32_t> STATE_IN_USE{4};
inline constexpr At<int32_t> STATE_LEFT{8};

// Far pointer of a core offset (CORE's unit selector stepped by the unit).
farptr far_of(int32_t core_offset);
// Units in the pool.
uint16_t pool_units();

// HEADCM's size in bytes and RECDES's descriptor capacity, as the saved
// engine state records them.
int32_t headcm_size();
int32_t recdes_capacity();

// Message 10092 with the counts filled in: the first run of '#' marks takes
// the bytes in use, the second the bytes left, each right-aligned in its
// run (a longer number widens the run).  A count without a run of its own
// is appended after a blank.
std::string fill_counts(std::string_view text, int32_t used, int32_t left);

}  // namespace qn::coremem
