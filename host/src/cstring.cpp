// The C library's memory, string, conversion and classification
// operations, and the small others (arithmetic, sorting, environment,
// exit functions).
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn/clib.h"
#include "qn/clib_getenv.h"
#include "qn/dosfile.h"
#include "qn/rtfile.h"

namespace {

namespace rt = qn::host::rt;

// Both case functions change ASCII letters only and ignore the locale; other values, bytes from
// 0x80 up included, come back unchanged.
int lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Digits of an unsigned value in a radix (2 to 36), lower-case letters.
std::string digits(unsigned long long v, int radix) {
  // An invalid radix gives an empty string, so put_number then writes just the terminator.
  if (radix < 2 || radix > 36) return {};
  std::string out;
  // The body runs once even for 0, which gives "0". Digits come out lowest first and are therefore
  // inserted at the front: 26 in radix 16 yields "a", then "1a".
  do {
    int d = static_cast<int>(v % static_cast<unsigned>(radix));
    out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
    v /= static_cast<unsigned>(radix);
  } while (v);
  return out;
}

// Only radix 10 shows a sign; any other prints the bit pattern in as_unsigned, which callers make
// from their own 32-bit type, so -1 in radix 16 is "ffffffff". The buffer's size is not known
// here: 32 bits in radix 2 need 33 bytes with the terminator.
char* put_number(long long value, unsigned long long as_unsigned, char* buffer, int radix) {
  if (buffer == nullptr) return nullptr;
  std::string s;
  if (radix == 10 && value < 0)
    s = "-" + digits(static_cast<unsigned long long>(-value), 10);
  else
    s = digits(radix == 10 ? static_cast<unsigned long long>(value) : as_unsigned, radix);
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return buffer;
}

// The list is built at the first call, so a function registered while other static objects are
// still being set up finds it ready.
std::vector<void (*)()>& exit_functions() {
  static std::vector<void (*)()> list;
  return list;
}

// When QNHOST ends, the functions registered with _ATEXIT run, the last
// registered first.
__attribute__((destructor)) void run_exit_functions() {
  std::vector<void (*)()>& list = exit_functions();
  while (!list.empty()) {
    void (*f)() = list.back();
    // The entry is removed before its function is called. If that function registers another one,
    // the new entry lands at the back and is the next to run, and nothing runs twice for one
    // registration.
    list.pop_back();
    f();
  }
}

}  // namespace

// ---- memory ----

QN_EXPORT void* _MALLOC(size_t size) {
  // A request for 0 bytes becomes 1, so a null result means failure alone.
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) rt::set_crt_error(qn::dos::CRT_ENOMEM);
  return p;
}

QN_EXPORT void* _CALLOC(size_t count, size_t size) {
  // Zero factors are raised to 1 separately: a count of 0 with size 8 gives 8 zeroed bytes.
  void* p = std::calloc(count ? count : 1, size ? size : 1);
  if (p == nullptr) rt::set_crt_error(qn::dos::CRT_ENOMEM);
  return p;
}

// When growing fails, null comes back and the old block is still allocated, so the caller must
// keep its old pointer until it has checked the result.
QN_EXPORT void* _REALLOC(void* block, size_t size) { return std::realloc(block, size); }
// Takes blocks from _MALLOC, _CALLOC, _REALLOC and _STRDUP, which all draw on the same heap.
QN_EXPORT void _FREE(void* block) { std::free(block); }

// With n of 0 the library is not called, because it demands valid pointers even for an empty
// range; here null pointers with length 0 do no harm. The next three functions follow the same
// rule.
QN_EXPORT void* _MEMCPY(void* to, const void* from, size_t n) { return n ? std::memcpy(to, from, n) : to; }
QN_EXPORT void* _MEMMOVE(void* to, const void* from, size_t n) { return n ? std::memmove(to, from, n) : to; }
QN_EXPORT void* _MEMSET(void* to, int value, size_t n) { return n ? std::memset(to, value, n) : to; }
QN_EXPORT int _MEMCMP(const void* a, const void* b, size_t n) { return n ? std::memcmp(a, b, n) : 0; }

QN_EXPORT int _MEMICMP(const void* a, const void* b, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(a);
  const unsigned char* q = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    // Bytes compare as unsigned and in lower case, and the difference itself is returned: "a"
    // against "B" gives 97 - 98 = -1. A zero byte does not end the comparison, unlike in _STRICMP.
    int d = lower(p[i]) - lower(q[i]);
    if (d) return d;
  }
  return 0;
}

QN_EXPORT void* _MEMCHR(const void* p, int c, size_t n) {
  return n ? const_cast<void*>(std::memchr(p, c, n)) : nullptr;
}

QN_EXPORT void* __FMEMCPY(void* to, const void* from, size_t n) { return _MEMCPY(to, from, n); }
QN_EXPORT void* __FMEMMOVE(void* to, const void* from, size_t n) { return _MEMMOVE(to, from, n); }
QN_EXPORT void* __FMEMSET(void* to, int value, size_t n) { return _MEMSET(to, value, n); }

// ---- strings ----

QN_EXPORT char* _STRCPY(char* to, const char* from) { return std::strcpy(to, from); }
QN_EXPORT char* _STRNCPY(char* to, const char* from, size_t n) { return std::strncpy(to, from, n); }
QN_EXPORT char* _STRCAT(char* to, const char* from) { return std::strcat(to, from); }
QN_EXPORT char* _STRNCAT(char* to, const char* from, size_t n) { return std::strncat(to, from, n); }
QN_EXPORT int _STRCMP(const char* a, const char* b) { return std::strcmp(a, b); }
QN_EXPORT int _STRNCMP(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }

QN_EXPORT int _STRICMP(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int d = lower(static_cast<unsigned char>(*a)) - lower(static_cast<unsigned char>(*b));
    // Testing only a for its end is enough: once d is 0, b has ended at the same place.
    if (d || *a == 0) return d;
  }
}

QN_EXPORT int _STRNICMP(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int d = lower(static_cast<unsigned char>(a[i])) - lower(static_cast<unsigned char>(b[i]));
    if (d || a[i] == 0) return d;
  }
  return 0;
}

QN_EXPORT char* _STRCHR(const char* s, int c) { return const_cast<char*>(std::strchr(s, c)); }
QN_EXPORT char* _STRRCHR(const char* s, int c) { return const_cast<char*>(std::strrchr(s, c)); }
QN_EXPORT char* _STRSTR(const char* s, const char* sub) { return const_cast<char*>(std::strstr(s, sub)); }

// The position between calls is one static pointer for the whole process, so two strings cannot be
// split in turns, nor by two threads at once. The text is cut in place and must be writable. The
// delimiters may differ from call to call.
QN_EXPORT char* _STRTOK(char* s, const char* delimiters) {
  static char* next = nullptr;
  if (s == nullptr) s = next;
  if (s == nullptr) return nullptr;
  // Leading delimiters are skipped together, so "a,,b" gives "a" and "b" with no empty piece
  // between them.
  s += std::strspn(s, delimiters);
  if (*s == 0) {
    next = nullptr;
    return nullptr;
  }
  char* end = s + std::strcspn(s, delimiters);
  if (*end) {
    *end = 0;
    next = end + 1;
  } else {
    // The last piece ran to the end of the text; with null kept here, further calls return null
    // until a new string is given.
    next = nullptr;
  }
  return s;
}

QN_EXPORT size_t _STRSPN(const char* s, const char* set) { return std::strspn(s, set); }
QN_EXPORT char* _STRPBRK(const char* s, const char* set) { return const_cast<char*>(std::strpbrk(s, set)); }

QN_EXPORT char* _STRDUP(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  // Going through _MALLOC sets the runtime's error code when memory runs out. The caller owns the
  // copy and releases it with _FREE.
  char* p = static_cast<char*>(_MALLOC(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

QN_EXPORT size_t _STRLEN(const char* s) { return std::strlen(s); }

QN_EXPORT char* _STRUPR(char* s) {
  // Changes the text in place, so it must not be a constant; a null pointer is handed straight
  // back.
  for (char* p = s; p && *p; ++p) *p = static_cast<char>(upper(static_cast<unsigned char>(*p)));
  return s;
}

QN_EXPORT char* _STRLWR(char* s) {
  for (char* p = s; p && *p; ++p) *p = static_cast<char>(lower(static_cast<unsigned char>(*p)));
  return s;
}

QN_EXPORT int _TOUPPER(int c) { return upper(c); }

QN_EXPORT int __FSTRCMP(const char* a, const char* b) { return _STRCMP(a, b); }
QN_EXPORT size_t __FSTRLEN(const char* s) { return _STRLEN(s); }
QN_EXPORT char* __FSTRNCPY(char* to, const char* from, size_t n) { return _STRNCPY(to, from, n); }
QN_EXPORT char* __FSTRCHR(const char* s, int c) { return _STRCHR(s, c); }

// ---- conversions ----

QN_EXPORT int _ATOI(const char* s) { return s ? std::atoi(s) : 0; }
// Where long has 64 bits, the cast keeps the low 32: "4294967297" gives 1. _STRTOL clamps instead.
QN_EXPORT int32_t _ATOL(const char* s) { return s ? static_cast<int32_t>(std::atol(s)) : 0; }
QN_EXPORT double _ATOF(const char* s) { return s ? std::atof(s) : 0.0; }
QN_EXPORT long double __ATOLD(const char* s) { return s ? std::strtold(s, nullptr) : 0.0L; }

QN_EXPORT char* _ITOA(int value, char* buffer, int radix) {
  return put_number(value, static_cast<unsigned>(value), buffer, radix);
}

QN_EXPORT char* _LTOA(int32_t value, char* buffer, int radix) {
  return put_number(value, static_cast<uint32_t>(value), buffer, radix);
}

QN_EXPORT int32_t _STRTOL(const char* s, char** end, int base) {
  // strtol leaves errno alone on success, so an old ERANGE would otherwise be taken for this
  // call's.
  errno = 0;
  long v = std::strtol(s, end, base);
  // The host's long can be wider than 32 bits, so the value is checked as well as errno:
  // "3000000000" fits a 64-bit long but gives INT32_MAX and the range error. INT32_MAX itself
  // passes without an error.
  if (v > INT32_MAX || (errno == ERANGE && v > 0)) {
    rt::set_crt_error(qn::dos::CRT_ERANGE);
    return INT32_MAX;
  }
  if (v < INT32_MIN || (errno == ERANGE && v < 0)) {
    rt::set_crt_error(qn::dos::CRT_ERANGE);
    return INT32_MIN;
  }
  return static_cast<int32_t>(v);
}

// The digits come back in the library's static storage, which a later call may overwrite. The
// point is reported apart: 12.5 with n of 3 gives "125" and decimal 2.
QN_EXPORT char* _ECVT(double value, int n, int16_t* decimal, int16_t* sign) {
  // The library writes full ints, while the caller's variables hold 16 bits, so the results go
  // through locals; either pointer may be null.
  int d = 0, s = 0;
  char* r = ::ecvt(value, n, &d, &s);
  if (decimal) *decimal = static_cast<int16_t>(d);
  if (sign) *sign = static_cast<int16_t>(s);
  return r;
}

// Here n counts the digits after the point, not all of them: 12.5 with n of 2 gives "1250" and
// decimal 2.
QN_EXPORT char* _FCVT(double value, int n, int16_t* decimal, int16_t* sign) {
  int d = 0, s = 0;
  char* r = ::fcvt(value, n, &d, &s);
  if (decimal) *decimal = static_cast<int16_t>(d);
  if (sign) *sign = static_cast<int16_t>(s);
  return r;
}

QN_EXPORT char* _GCVT(double value, int n, char* buffer) { return buffer ? ::gcvt(value, n, buffer) : nullptr; }

// These tests compare ranges instead of indexing a table, so any int may be passed, negative ones
// included, and the answer is exactly 0 or 1.
QN_EXPORT int _ISALPHA(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0; }
QN_EXPORT int _ISDIGIT(int c) { return c >= '0' && c <= '9' ? 1 : 0; }
// The range from tab to carriage return is codes 9 to 13, which takes in line feed, vertical tab
// and form feed.
QN_EXPORT int _ISSPACE(int c) { return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0; }

// ---- others ----

QN_EXPORT int _ABS(int v) { return v < 0 ? -v : v; }
QN_EXPORT int32_t _LABS(int32_t v) { return v < 0 ? -v : v; }
QN_EXPORT double _POW(double x, double y) { return std::pow(x, y); }

QN_EXPORT void _QSORT(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  // Fewer than two elements are already in order. Elements that compare equal may end in any
  // order.
  if (base && compare && count > 1 && size > 0) std::qsort(base, count, size, compare);
}

QN_EXPORT char* _GETENV(const char* name) { return name ? std::getenv(name) : nullptr; }
QN_EXPORT int _GETPID() { return static_cast<int>(::getpid()); }

QN_EXPORT int _ATEXIT(void (*function)()) {
  // At most 32 functions can wait at a time. One registered twice takes two places and runs twice.
  if (function == nullptr || exit_functions().size() >= 32) return -1;
  exit_functions().push_back(function);
  return 0;
}
