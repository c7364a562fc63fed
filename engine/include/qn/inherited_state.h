// The inherited-state file QUARN.ENV: a snapshot of the engine's main
// state blocks and of the DF table that one engine run writes (SAVE) and a
// later run restores (RESTORE, the /INHERIT option); the in-place
// upper-casing routine CHCASE.
//
// File layout (little-endian):
// - A 32-byte header: the signature "QUARNENV", the format version, the
//   header's size, the layout size (the sum of the sizes the area list
//   gives its areas), the layout key (a check value of the COMMON pointer
//   table, the block sizes and the area list, so that a file written by an
//   engine whose blocks lie elsewhere is refused), the number of bytes
//   that follow the header and their CRC-32.
// - The area records, in the order of the area list: the 8-character name;
//   an area header (CORE: the 12-byte core state and the 16-bit number of
//   CORE units carried; HEADCM: its 32-bit size; RECDES: its 16-bit
//   descriptor count; other areas: none); then the units.  CORE's first
//   unit is the 8192-byte allocation bitmap of the core pool, then the
//   carried CORE units follow.
// - A unit: 16-bit raw size, 16-bit packed size (0: stored as it is), then
//   the packed form (SQUEEZE) or the raw bytes.
// A file with another signature, version or layout, cut short, longer
// than its header says or failing its check is refused whole: nothing is
// restored from it.
//
// The area list (emulated memory, 14-byte entries): an 8-character name,
// a 16-bit size, the far pointer of the area; an entry whose name begins
// with a zero byte ends the list.  Its pointers are taken from the COMMON
// pointer table at every use; "dftab" is the DF table.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/verb_numbers.h"

// Writes the area records of the list to the open stream (a QNHOST stream);
// 1, or 0 when a write failed.
QN_EXPORT int16_t _SAVE_COMMONS(const uint8_t* area_list, qn::farptr stream);
// Reads and checks the whole file from the open stream, then restores the
// areas; 1, or 0 when the file was refused (nothing is changed then).
QN_EXPORT int16_t _RESTORE_COMMONS(const uint8_t* area_list, qn::farptr stream);
// Upper-cases the letters a to z of the first *length bytes of text.
QN_EXPORT void CHCASE(const int16_t* length, uint8_t* text);

namespace qn::envfile {

inline constexpr char kFileName[] = "QUARN.ENV";

// Header.
inline constexpr char kSignature[] = "QUARNENV";
inline constexpr uint16_t kVersion = 1;
inline constexpr uint32_t HEADER_BYTES = 32;
inline constexpr uint32_t SIGNATURE = 0;  // 8 bytes
inline constexpr At<uint16_t> VERSION{8};
inline constexpr At<uint16_t> HEADER_SIZE{10};
inline constexpr At<uint32_t> LAYOUT_SIZE{12};
inline constexpr At<uint32_t> LAYOUT_KEY{16};
inline constexpr At<uint32_t> BODY_BYTES{20};
inline constexpr At<uint32_t> BODY_CHECK{24};

// Area list entries.
inline constexpr uint32_t ENTRY_BYTES = 14;
inline constexpr uint32_t ENTRY_NAME = 0;  // 8 characters
inline constexpr At<uint16_t> ENTRY_SIZE{8};
inline constexpr At<uint32_t> ENTRY_AREA{10};
inline constexpr uint32_t kAreas = 8;

// A unit's sizes, before its bytes.
inline constexpr At<uint16_t> UNIT_RAW_SIZE{0};
inline constexpr At<uint16_t> UNIT_PACKED_SIZE{2};

// The carried part of ENVIR.
inline constexpr uint32_t kEnvirFrom = 176;
inline constexpr uint32_t kEnvirBytes = 32;
// A multi-unit area's unit: its 64 KB segment less the last byte (a 16-bit
// size cannot state 65536).
inline constexpr uint32_t kUnitBytes = 65535;
// RECDES descriptors that fit one unit.
inline constexpr uint32_t kDescriptorsPerUnit = 909;
// Units of CORE not carried when the current verb is this one.
inline constexpr int32_t kVerbWithoutLastUnit = verbs::COMPILE;

// The engine's area list (made on first use), its pointers filled from
// this library's pointer table.
QN_API uint8_t* area_list();

// The CRC-32 of a byte run (the file's check).
QN_API uint32_t crc32(const uint8_t* bytes, size_t n);

}  // namespace qn::envfile
