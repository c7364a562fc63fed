// The module loader of the adapter services (qn/adapt/loader.h): entries
// found by name in libraries loaded by name, VXFMOD's "QN" + name rule,
// the interface link table NTLNKTB with its kept routines, and the small
// address routines QN, _ALITRL and _PUT_ALITRL.
#include "qn/adapt/loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapt_internal.h"
#include "qn/adapt/utility.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/iaddr.h"
#include "qn/messages.h"
#include "qn/terminal.h"

namespace qn::adapt {
namespace {

// The placeholder routine of the link table: any arguments, result 0.
int32_t placeholder(...) { return 0; }

// One link table row in readable form. LinkTable turns it into the byte layout that the lnktb
// fields describe, and the lookups read only that byte form.
struct LinkText {
  const char* type;
  const char* library;
  const char* entry;
  bool built_in;
  int16_t word;
  uint8_t load;
};

// Position is meaning here: row n is element n - 1, and find_type searches one half or the other,
// so a row moved across the middle changes sets. In each row load is 1 exactly when built_in is
// true is not the case, so _LLOAD either searches the named library or hands out the placeholder.
// The DUMMY names of built-in rows are not looked up.
constexpr LinkText kLinks[lnktb::kRows] = {
    // The reading set, rows 1 to 16.
    {"KIVEN", "DUMMY", "DUMMY", true, 0, 0},        {"KI3270", "DUMMY", "DUMMY", true, 0, 0},
    {"QRNSAM", "DUMMY", "DUMMY", true, 400, 0},     {"RDB", "QRNRDB", "DUMMY", false, 400, 1},
    {"ORACLE", "QRNORA", "DUMMY", false, 400, 1},   {"SYB", "QNSYBSET", "_DSQL", false, 400, 1},
    {"DBM", "QNDBMSET", "_DSQL", false, 400, 1},    {"INGRES", "QRNRTI", "DUMMY", false, 400, 1},
    {"QRN", "DUMMY", "DUMMY", true, 4, 0},          {"XDB", "QNXDBSET", "_DSQL", false, 400, 1},
    {"OCCURS", "QRNWSAM", "DUMMY", false, 0, 1},    {"IDM", "QRNIDM", "DUMMY", false, 400, 1},
    {"GNTINT", "QNGNTINT", "_GNTINT", false, 400, 1}, {"SQLDS", "QNGNTINT", "_GNTINT", false, 400, 1},
    {"SQLDBC", "QNGNTINT", "_GNTINT", false, 400, 1}, {"QQRN1", "QNQQRNQM", "QQRNQMF", false, 0, 1},
    // The maintenance set, rows 17 to 32.
    {"KIVEN", "DUMMY", "DUMMY", true, 0, 0},        {"KI3270", "DUMMY", "DUMMY", true, 0, 0},
    {"QRNSAM", "DUMMY", "DUMMY", true, 0, 0},       {"JOININT", "DUMMY", "DUMMY", true, 0, 0},
    {"RDB", "QRNWRDB", "DUMMY", false, 0, 1},       {"ORACLE", "QRNWORA", "DUMMY", false, 0, 1},
    {"SYB", "QNSYBSET", "RSQL", false, 0, 1},       {"DBM", "QNDBMSET", "RSQL", false, 0, 1},
    {"INGRES", "QRNRTI", "DUMMY", false, 400, 1},   {"QRN", "DUMMY", "DUMMY", true, 0, 0},
    {"NCL", "DUMMY", "RSQL", false, 0, 1},          {"OCCURS", "QRNWSAM", "DUMMY", false, 0, 1},
    {"IDM", "QRNIDM", "DUMMY", false, 400, 1},      {"SQLDS", "QMFINT", "_QMFINT", false, 400, 1},
    {"SQLDBC", "QMFINT", "_QMFINT", false, 400, 1}, {"QQRN1", "QNQQRNQM", "QQRNQMF", false, 0, 1},
};

// The table as bytes, built from kLinks. The zero initializer matters: FOUND is not set by the
// constructor, and 0 there tells MODLNK that no routine is kept yet.
struct LinkTable {
  uint8_t bytes[lnktb::kRows * lnktb::kRowBytes] = {};
  LinkTable() {
    // Names are blank-padded to eight bytes with no closing zero, and longer ones are cut. "RDB"
    // becomes three letters and five blanks, the form in which find_type compares a caller's type.
    auto put = [](uint8_t* p, const char* text) {
      std::memset(p, ' ', 8);
      std::memcpy(p, text, std::min<size_t>(8, std::strlen(text)));
    };
    for (int32_t r = 0; r < lnktb::kRows; ++r) {
      uint8_t* row = bytes + r * lnktb::kRowBytes;
      put(lnktb::FILE_TYPE.in(row), kLinks[r].type);
      put(lnktb::LIBRARY.in(row), kLinks[r].library);
      put(lnktb::ENTRY.in(row), kLinks[r].entry);
      // The placeholder is stored as a code handle, which has to be asked for at run time; this is
      // why the table is built by a constructor and is not a constant.
      lnktb::BUILT_IN.set(row, kLinks[r].built_in ? code::of(&placeholder) : 0);
      lnktb::WORD.set(row, kLinks[r].word);
      lnktb::LOAD.set(row, kLinks[r].load);
    }
  }
};

// Built on first use and kept until the program ends, so row pointers from link_row stay valid and
// routines stored in FOUND last from call to call.
LinkTable& links() {
  static LinkTable t;
  return t;
}

// The row (1 to 32) of a file type in a set, 0 when it is not there.
int32_t find_type(const void* type, bool maintenance) {
  // The type must have eight readable bytes, blank-padded, because the lookup compares the full
  // field and does not stop at a zero byte.
  if (type == nullptr) return 0;
  const int32_t first = maintenance ? lnktb::kSetRows + 1 : 1;
  // lkp counts from 1 within the rows it is given, so the hit is moved to the table's numbering.
  // In the maintenance set first is 17, and "RDB" is hit 5 there, which gives row 17 + 5 - 1 = 21.
  const int32_t hit = lkp(link_row(first), int16_t(lnktb::kRowBytes), 8, int16_t(lnktb::kSetRows),
                          static_cast<const uint8_t*>(type));
  return hit > 0 ? first + hit - 1 : 0;
}

// Table fields have no closing zero, so the text is taken by its size first and then cut. The
// explicit count of 2 makes the search look for a zero byte as well as a blank; without it the set
// would end at the zero. A field filled to its last byte comes back whole.
std::string upto_blank(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  const size_t blank = s.find_first_of(" \0", 0, 2);
  if (blank != std::string::npos) s.resize(blank);
  return s;
}

// Both names are cut at 39 characters, which keeps the longest line at 19 + 39 + 4 + 39 + 4 = 105
// characters, within the 128 bytes of text.
void missing(const std::string& entry, const std::string& library) {
  char text[128];
  std::snprintf(text, sizeof text, " Missing procedure %.39s in %.39s.DLL", entry.c_str(), library.c_str());
  POPWIN(text);
}

}  // namespace

// Rows count from 1, matching find_type, whose 0 for "not there" gives nullptr here. The pointer
// leads into the shared table, so a write through it is seen by later calls.
uint8_t* link_row(int32_t n) {
  if (n < 1 || n > lnktb::kRows) return nullptr;
  return links().bytes + (n - 1) * lnktb::kRowBytes;
}

// Finds entry in library: its code handle, 0 (after the pop-up) when
// neither the name nor "_" + name can be had.  Library names are checked
// by the module loader: 1 to 8 letters, digits or underscores, loaded from
// the installation's module directory only.
uint32_t find_symbol(const std::string& library, const std::string& entry) {
  // Refused names take the same way out as names not found: the pop-up and 0. Callers therefore
  // need no check of their own for empty words.
  if (library.empty() || entry.empty() || library.size() > size_t(kMaxLoaderName) ||
      entry.size() > size_t(kMaxLoaderName)) {
    missing(entry, library);
    return 0;
  }
  // The trace line is optional: when QNKEYIN or its _DEBUGF cannot be bound, the search goes on
  // without it.
  if (auto* debugf = host::bind<int(const char*, ...)>("_DEBUGF", "QNKEYIN"))
    debugf("Loading %s from %s [GFINDSYM]", entry.c_str(), library.c_str());
  uint32_t address = 0;
  if (_PROC_ADDR(entry.c_str(), library.c_str(), &address) == 0 && address != 0) return address;
  const std::string underscored = "_" + entry;
  // Cleared again so that the test after the second call judges only what that call stored, not a
  // value left by the first.
  address = 0;
  if (_PROC_ADDR(underscored.c_str(), library.c_str(), &address) == 0 && address != 0) return address;
  missing(entry, library);
  return 0;
}

}  // namespace qn::adapt

using namespace qn;
using namespace qn::adapt;

namespace {

// The text a descriptor names, or nullptr.
uint8_t* described(const uint8_t* d, int32_t* length) {
  *length = textdesc::LENGTH.get(d);
  // A length of 0 or less means no text. The test has to come before the conversion to unsigned,
  // which would turn a negative length into a huge one.
  if (*length <= 0) return nullptr;
  return mem::ptr(textdesc::TEXT.get(d), uint32_t(*length));
}

// The text before the first blank of a descriptor, advancing it past the
// blank.
std::string take_word(uint8_t* d) {
  // Starts as zero bytes and is filled in by _UPD_SUBSTR. The characters are copied into the
  // returned string, so the word does not depend on the descriptor's memory afterwards.
  uint8_t result[textdesc::kBytes] = {};
  _UPD_SUBSTR(d, result, ' ');
  int32_t n = 0;
  const uint8_t* p = described(result, &n);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), size_t(n));
}

}  // namespace

// Splits off the text before the delimiter without copying characters: result is pointed at the
// start of the same text, and source is moved past the delimiter. With "AB CD" and a blank, result
// has length 2 ("AB") and source is left with length 2 ("CD"). Repeated calls walk through a list.
QN_EXPORT void _UPD_SUBSTR(uint8_t* source, uint8_t* result, int32_t delimiter) {
  if (source == nullptr || result == nullptr) return;
  const farptr start = textdesc::TEXT.get(source);
  int32_t n = 0;
  const uint8_t* text = described(source, &n);
  textdesc::TYPE.set(result, textdesc::kText);
  textdesc::CLASS.set(result, textdesc::kFixed);
  textdesc::TEXT.set(result, start);
  // With no text both lengths become 0, so a caller that loops until source is empty comes to an
  // end.
  if (text == nullptr) {
    textdesc::LENGTH.set(result, 0);
    textdesc::LENGTH.set(source, 0);
    return;
  }
  const uint8_t* at = static_cast<const uint8_t*>(std::memchr(text, uint8_t(delimiter), size_t(n)));
  int32_t piece = at == nullptr ? n : int32_t(at - text);
  // Taken before the trailing blanks are trimmed, since source must move by the untrimmed length.
  // For "AB ,CD" split at a comma, piece goes from 3 to 2 while advance stays 4. Without a
  // delimiter the whole text is used up and source ends with length 0.
  const int32_t advance = at == nullptr ? n : piece + 1;
  if (delimiter != ' ')
    while (piece > 0 && text[piece - 1] == ' ') --piece;
  textdesc::LENGTH.set(result, int16_t(piece));
  textdesc::LENGTH.set(source, int16_t(n - advance));
  textdesc::TEXT.set(source, mem::add(start, advance));
}

// Both descriptors are used up by one word, even when the search fails; _GETSYM is the form that
// leaves them alone. The answer is 1 for found and 0 for not found, and address is cleared first
// so that it never keeps an old value.
QN_EXPORT int32_t _LIBFIND_IMAGE_SYMBOL(uint8_t* library, uint8_t* entry, uint32_t* address) {
  if (address) *address = 0;
  if (library == nullptr || entry == nullptr) return 0;
  const std::string lib = take_word(library), name = take_word(entry);
  const uint32_t found = find_symbol(lib, name);
  if (address) *address = found;
  return found != 0 ? 1 : 0;
}

QN_EXPORT int32_t _GETSYM(const uint8_t* library, const uint8_t* entry, uint32_t* address) {
  if (library == nullptr || entry == nullptr) {
    if (address) *address = 0;
    return 0;
  }
  // Only the descriptors are copied, not their text. The search then advances the copies, and the
  // caller's descriptors can stay const and be used again.
  uint8_t lib[textdesc::kBytes], name[textdesc::kBytes];
  std::memcpy(lib, library, sizeof lib);
  std::memcpy(name, entry, sizeof name);
  return _LIBFIND_IMAGE_SYMBOL(lib, name, address);
}

// The name is read as exactly eight bytes, blank-padded. The library is "QN" and the first six
// characters, the entry is the whole name: "GNTINT" is looked for in QNGNTINT, and "ABCDEFGH" in
// QNABCDEF.
QN_EXPORT int32_t VXFMOD(const char* name, uint32_t* address) {
  if (address) *address = 0;
  if (name == nullptr) return 0;
  std::string whole(name, 8);
  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the name
  // becomes empty and find_symbol refuses it.
  whole.erase(whole.find_last_not_of(' ') + 1);
  std::string library = "QN" + whole.substr(0, 6);
  // Needed besides the first trim, because cutting at six characters can leave a blank at the end
  // when the name has one inside.
  library.erase(library.find_last_not_of(' ') + 1);
  const uint32_t found = find_symbol(library, whole);
  if (address) *address = found;
  return found != 0 ? 1 : 0;
}

QN_EXPORT int32_t VXLOADL(const char* name, uint32_t* address, const void*) { return VXFMOD(name, address); }

QN_EXPORT void VXDEL(const void*) {}
QN_EXPORT void NTLNK1(const void*) {}

// Status is written only on failure, as 0, so a caller must set it to something else beforehand to
// tell the outcomes apart, as MODLNK does with 1. The routine is 0 on each failure path.
QN_EXPORT void _LLOAD(const char* file_type, uint32_t* routine, const void*, const void*, int32_t* status,
                      int32_t set) {
  if (routine) *routine = 0;
  const int32_t r = find_type(file_type, set != 0);
  if (r == 0) {
    if (status) *status = 0;
    return;
  }
  const uint8_t* row = link_row(r);
  uint32_t found = lnktb::BUILT_IN.get(row);
  int32_t result = 1;
  // Rows with load 1 are searched anew on each call, as nothing is kept here; MODLNK does the
  // keeping. The other rows give the placeholder's handle and cannot fail.
  if (lnktb::LOAD.get(row) == 1) {
    found = find_symbol(upto_blank(lnktb::LIBRARY.in(row), 8), upto_blank(lnktb::ENTRY.in(row), 8));
    result = found != 0 ? 1 : 0;
  }
  if (result == 0) {
    if (status) *status = 0;
    return;
  }
  if (routine) *routine = found;
}

QN_EXPORT int32_t _LDEL(...) { return 0; }

// Here status 0 means accepted and 1 means unknown type, the reverse of _LLOAD.
QN_EXPORT void REFCH(char* file_type, int32_t* status) {
  if (status) *status = 0;
  const int32_t r = find_type(file_type, false);
  if (r == 0) {
    static const char kNotImplemented[] = " DATA VIA NOT IMPLEMENTED";
    // The length leaves out the closing zero of the array, which is not part of the text to be
    // written.
    int16_t n = int16_t(sizeof kNotImplemented - 1), rc = 0;
    TERMOT(&n, reinterpret_cast<const uint8_t*>(kNotImplemented), &rc);
    if (status) *status = 1;
    return;
  }
  // Rows 1 and 2 keep their name; a type found in rows 3 to 16 is overwritten in place, so the
  // caller must pass eight writable bytes and not a literal.
  if (r >= 3) std::memcpy(file_type, "REQUARN\0", 8);
}

QN_EXPORT void REFLNK(uint8_t* request, void* a2, void* a3, void* a4, void* a5, void* a6, void* a7, void* a8,
                      void* a9, void* a10, void* a11, void* a12, int32_t* status) {
  const int32_t r = find_type("REQUARN\0", false);
  if (r == 0 || r <= 2) return;
  uint8_t* row = link_row(r);
  if (lnktb::FOUND.get(row) == 0 && request != nullptr) {
    reflnk::CLEARED.set(request, 0);
    uint32_t found = 0;
    int32_t st = 1;
    _LLOAD("REQUARN\0", &found, nullptr, nullptr, &st, 0);
    reflnk::STATUS.set(request, st);
    lnktb::FOUND.set(row, found);
  }
  using Routine = void(uint8_t*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                       int32_t*);
  auto* f = code::as<Routine>(lnktb::FOUND.get(row));
  if (f == nullptr) {
    if (status) *status = -10;
    return;
  }
  f(request, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, status);
  if (status && *status <= 0 && *status != -1) {
    lnktb::FOUND.set(row, 0);
    _LDEL();
  }
}

// Looks in the maintenance set only and returns the same handle it stores in routine. The first
// success is kept in the row and later calls skip the library search. A failure leaves 0 there, so
// the next call searches again and shows the pop-up again.
QN_EXPORT uint32_t MODLNK(const char* file_type, uint32_t* routine) {
  if (routine) *routine = 0;
  const int32_t r = find_type(file_type, true);
  if (r == 0) return 0;
  uint8_t* row = link_row(r);
  if (lnktb::FOUND.get(row) == 0) {
    uint32_t found = 0;
    int32_t status = 1;
    _LLOAD(file_type, &found, nullptr, nullptr, &status, 1);
    lnktb::FOUND.set(row, found);
  }
  const uint32_t kept = lnktb::FOUND.get(row);
  if (routine) *routine = kept;
  return kept;
}

QN_EXPORT uint32_t QN(farptr pointer) { return IADDR(pointer); }

// Reads three bytes, lowest first: 0x34, 0x12, 0x01 give 0x011234. The top byte of the result is
// always 0.
QN_EXPORT uint32_t _ALITRL(const uint8_t* bytes) {
  if (bytes == nullptr) return 0;
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

// The counterpart of _ALITRL. Exactly three bytes are written, so a fourth byte after them in a
// packed field is left as it was, and bits 24 to 31 of the address are not stored.
QN_EXPORT void _PUT_ALITRL(uint8_t* target, farptr pointer) {
  if (target == nullptr) return;
  const uint32_t ia = IADDR(pointer);
  target[0] = uint8_t(ia);
  target[1] = uint8_t(ia >> 8);
  target[2] = uint8_t(ia >> 16);
}
