// The path settings, search paths by extension, the NT test, the
// currency symbol and the screen image of a screen stream.
#include "qn/host_services.h"

#include <cstring>
#include <string>

#include "qn/blocks/penvir.h"
#include "qn/code.h"
#include "qn/codepage.h"
#include "qn/commons.h"
#include "qn/global.h"
#include "qn/module.h"
#include "qn/profile.h"

extern char** environ;

namespace qn::host {
// KEEPENV and GETENV of QNCORE as _COMMINIT bound them.
code::handle keepenv_entry();
code::handle getenv_entry();
}  // namespace qn::host

namespace {

using namespace qn;

// Owned here: each new search frees the block of the one before, so a pointer handed out earlier
// is then no longer valid.
global::hglobal search_list = 0;  // the last search-path text

char* text_of(global::hglobal h) {
  return h ? reinterpret_cast<char*>(mem::ptr(global::lock(h), global::size(h))) : nullptr;
}

}  // namespace

// Answers 1 only when both entries are bound, as setting and reading a path each need their own.
QN_EXPORT int16_t QRNISPATHINIT() { return host::keepenv_entry() != 0 && host::getenv_entry() != 0 ? 1 : 0; }

QN_EXPORT int16_t QRNPATHSET(const char* name, const char* value) {
  using KeepFn = int16_t(const char*, const char*);
  auto* keep = code::as<KeepFn>(host::keepenv_entry());
  // Without a bound KEEPENV the answer is -1; otherwise it is KEEPENV's own.
  return keep ? keep(name, value) : -1;
}

QN_EXPORT int16_t QRNPATHGET(const char* name, farptr* cursor) {
  using GetFn = uint32_t(const char*);
  auto* get = code::as<GetFn>(host::getenv_entry());
  if (get == nullptr || name == nullptr) return 0;
  farptr value = get(name);
  // The cursor is written also when the name has no value, and is then 0.
  if (cursor) *cursor = value;
  return value != 0 ? 1 : 0;
}

QN_EXPORT farptr _GETQUARNSEARCHPATHFROMEXT(const char* name) {
  mod::hmodule core = mod::handle("QNCORE.DLL");
  if (core == 0 || name == nullptr) return 0;
  using FindFn = farptr(int16_t*, const char*, int16_t*);
  auto* find = reinterpret_cast<FindFn*>(mod::sym(core, "_FIND_QUARN_FILE"));
  if (find == nullptr) return 0;
  // "*" and the extension of the name's last part, its dot included.
  std::string n = name;
  size_t part = n.find_last_of("\\/:");
  size_t dot = n.rfind('.');
  std::string pattern = "*";
  // A dot counts only within the last part of the path: "dir/x.abc" gives "*.abc", while "dir.d/x"
  // gives just "*".
  if (dot != std::string::npos && (part == std::string::npos || dot > part)) pattern += n.substr(dot);
  int16_t request = 15;
  farptr found = find(&request, pattern.c_str(), nullptr);
  if (search_list) global::free(search_list);
  search_list = 0;
  const char* list = found ? reinterpret_cast<const char*>(mem::ptr(found, 1)) : nullptr;
  std::string text = list ? list : "";
  // Two bytes more than the text, for the closing ";" and the NUL. When nothing was found the list
  // is ";" alone.
  search_list = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, static_cast<uint32_t>(text.size() + 2));
  char* block = text_of(search_list);
  if (block == nullptr) return 0;
  std::memcpy(block, text.c_str(), text.size());
  block[text.size()] = ';';
  block[text.size() + 1] = 0;
  // The block stays locked, since the caller goes on using the pointer.
  return global::lock(search_list);
}

// Cuts the list down to its first path in place. The result is the same block, so the rest of the
// list is lost and the next search frees it.
QN_EXPORT farptr _GETQUARNFIRSTPATHFROMEXT(const char* name) {
  farptr list = _GETQUARNSEARCHPATHFROMEXT(name);
  char* text = list ? text_of(search_list) : nullptr;
  if (text == nullptr) return 0;
  // The first path ends at a semicolon or a blank. "/a;/b;" becomes "/a" with a backslash added,
  // "/a/;/b;" becomes "/a/", and an empty first path becomes a lone backslash.
  size_t end = std::strcspn(text, "; ");
  if (end == 0 || (text[end - 1] != '\\' && text[end - 1] != '/')) {
    // The list always ends with ";", so there is room for the backslash
    // and the NUL after it.
    text[end] = '\\';
    text[end + 1] = 0;
  } else {
    text[end] = 0;
  }
  return list;
}

QN_EXPORT int16_t _IS_NT() {
  // Worked out at the first call and kept; later changes to the environment are not seen.
  static int answer = -1;
  if (answer < 0) {
    std::string kept;
    for (char** e = environ; e && *e; ++e) {
      const char* entry = *e;
      if (std::strncmp(entry, "OS", 2) != 0) continue;
      const char* eq = std::strchr(entry, '=');
      if (eq && eq[1] != 0) kept = eq + 1;
    }
    answer = kept == "Windows_NT" ? 1 : 0;
  }
  return static_cast<int16_t>(answer);
}

QN_EXPORT void SETCURRENCY() {
  if (block_far(Blk::PENVIR) == 0) return;
  char symbol[4] = {};
  int n = profile::get_string("intl", "sCurrency", "", symbol, sizeof symbol, "WIN.INI");
  // Converted in place, at most three characters, as the buffer holds the NUL too.
  cp::ansi_to_oem(symbol, symbol, static_cast<size_t>(n));
  uint8_t* text = penvir::CURRENCY_TEXT.ptr();
  // The whole field is cleared first, so a shorter symbol leaves nothing of the old one behind.
  std::memset(text, 0, penvir::CURRENCY_TEXT.len);
  std::memcpy(text, symbol, static_cast<size_t>(n));
  penvir::CURRENCY_LENGTH.put(static_cast<int16_t>(n));
}

// Replays the stream into a 2000-byte image that starts out blank. p is the write position; an
// operand that runs past the stream's end stops the work, and what was drawn so far stays.
QN_EXPORT void WRTMFLTR(const int16_t* length, const uint8_t* stream, uint8_t* image) {
  constexpr int kImage = 2000;
  if (image == nullptr) return;
  std::memset(image, ' ', kImage);
  int n = length ? *length : 0;
  if (stream == nullptr || n <= 1) return;
  // Reading starts at the second byte; the first is not examined, so a stream of one byte draws
  // nothing.
  int i = 1, p = 0;
  auto put = [&](int at, uint8_t c) {
    // A position taken from the stream can be as high as 65535, so writes outside the image are
    // dropped here.
    if (at >= 0 && at < kImage) image[at] = c;
  };
  // The low byte comes first: 0x50 0x00 is position 80.
  auto word = [&](int at) { return static_cast<int>(stream[at] | stream[at + 1] << 8); };
  while (i < n) {
    uint8_t b = stream[i++];
    switch (b) {
      case 0x01:
      case 0x02:
      case 0x04:
        if (i + 6 > n) return;
        i += 6;
        break;
      case 0x03:
      case 0x12:
      case 0x13: break;
      case 0x11:
        if (i + 2 > n) return;
        p = word(i);
        i += 2;
        break;
      case 0x1D:
        if (i + 1 > n) return;
        // Any operand but 3 moves one place on and leaves the image there as it is.
        if (stream[i] != 3) ++p;
        i += 1;
        break;
      case 0x1E: {
        if (i + 3 > n) return;
        int end = word(i);
        uint8_t fill = stream[i + 2];
        i += 3;
        // Fills up to but not including end, then goes on one place after it: from 10 with end 14,
        // places 10 to 13 are filled and p becomes 15. An end at or before p changes nothing.
        if (end > p) {
          for (int k = p; k < end; ++k) put(k, fill);
          p = end + 1;
        }
        break;
      }
      default:
        // Control codes not handled above take up one place as a blank.
        put(p, b < 0x20 ? ' ' : b);
        ++p;
        break;
    }
  }
}
