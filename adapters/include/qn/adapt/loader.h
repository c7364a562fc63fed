// The module loader of the adapter services and the interface link table.
// A library is named by 1 to 8 letters, digits or underscores and loaded
// only from the installation's module directory; an entry in it is found
// by name, then by the name with "_" in front, and a missing one is shown
// in a pop-up (" Missing procedure %s in %s.DLL").
//
// Text descriptor (8 bytes; names travel to the loader in them):
//   +0 length (16-bit)  +2 type (14 = text)  +3 class (1 = fixed)
//   +4 far pointer to the first character
//
// NTLNKTB, the link table (library data, 32 rows of 36 bytes; rows 1-16
// the reading set, 17-32 the maintenance set):
//   +0  engine file type (8)   +8  library (8, DUMMY = none)
//   +16 entry (8, DUMMY = none)
//   +24 built-in routine (code handle of the placeholder, or 0)
//   +28 word (16-bit: 400, 4 or 0)   +30 zero   +31 load flag (1 = look up)
//   +32 the routine found (code handle, kept after a successful look-up)
#pragma once
#include <cstdint>

#include "qn/adapt/layout.h"
#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::adapt {

namespace textdesc {
inline constexpr uint32_t kBytes = 8;
inline constexpr At<int16_t> LENGTH{0};
inline constexpr At<uint8_t> TYPE{2};
inline constexpr At<uint8_t> CLASS{3};
inline constexpr At<uint32_t> TEXT{4};  // far pointer
inline constexpr uint8_t kText = 14;
inline constexpr uint8_t kFixed = 1;
}  // namespace textdesc

namespace lnktb {
inline constexpr int32_t kRows = 32;
inline constexpr int32_t kSetRows = 16;
inline constexpr uint32_t kRowBytes = 36;
inline constexpr Span FILE_TYPE{0, 8};
inline constexpr Span LIBRARY{8, 8};
inline constexpr Span ENTRY{16, 8};
inline constexpr At<uint32_t> BUILT_IN{24};  // code handle
inline constexpr At<int16_t> WORD{28};
inline constexpr At<uint8_t> LOAD{31};
inline constexpr At<uint32_t> FOUND{32};  // code handle
}  // namespace lnktb

// Longest name handed to the loader.
inline constexpr int kMaxLoaderName = 39;

// Row n (1 to 32) of the link table.
uint8_t* link_row(int32_t n);

// REFLNK's request block: the words it clears and sets.
namespace reflnk {
inline constexpr At<int32_t> STATUS{116};
inline constexpr At<int32_t> CLEARED{128};
}  // namespace reflnk

}  // namespace qn::adapt

// Finds an entry: 1 with *entry its code handle, else 0 and 0.  Both
// descriptors are advanced past their first blank.
QN_EXPORT int32_t _LIBFIND_IMAGE_SYMBOL(uint8_t* library, uint8_t* entry, uint32_t* address);
// The same on copies: the caller's descriptors stay as they are.
QN_EXPORT int32_t _GETSYM(const uint8_t* library, const uint8_t* entry, uint32_t* address);
// The next item of source before delimiter into result; source advances.
QN_EXPORT void _UPD_SUBSTR(uint8_t* source, uint8_t* result, int32_t delimiter);
// Loads "QN" + the first 6 characters of the 8-character name and finds
// the entry of the whole name: 1 with *address its code handle, else 0.
QN_EXPORT int32_t VXFMOD(const char* name, uint32_t* address);
QN_EXPORT int32_t VXLOADL(const char* name, uint32_t* address, const void* unused);
QN_EXPORT void VXDEL(const void*);
QN_EXPORT void NTLNK1(const void*);
// The routine of a file type's row of the reading set (set 0) or the
// maintenance set (any other set).
QN_EXPORT void _LLOAD(const char* file_type, uint32_t* routine, const void*, const void*, int32_t* status,
                      int32_t set);
QN_EXPORT int32_t _LDEL(...);
QN_EXPORT void REFCH(char* file_type, int32_t* status);
QN_EXPORT void REFLNK(uint8_t* request, void* a2, void* a3, void* a4, void* a5, void* a6, void* a7, void* a8,
                      void* a9, void* a10, void* a11, void* a12, int32_t* status);
// The maintenance routine of a file type (code handle), 0 when none.
QN_EXPORT uint32_t MODLNK(const char* file_type, uint32_t* routine);
QN_EXPORT uint32_t QN(qn::farptr pointer);
QN_EXPORT uint32_t _ALITRL(const uint8_t* bytes);
QN_EXPORT void _PUT_ALITRL(uint8_t* target, qn::farptr pointer);
