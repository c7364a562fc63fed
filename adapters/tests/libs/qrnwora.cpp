// A maintenance library for the QSET tests, loaded as the ORACLE row's
// QRNWORA: its routine DUMMY writes one line per call to the file
// $QN_MAINT_LOG ("code value segments-set-bytes") and answers the return
// codes listed in $QN_MAINT_SCRIPT (comma-separated, one per call; when
// the list is used up, $QN_MAINT_REST or 0).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace {

int rest() {
  const char* r = std::getenv("QN_MAINT_REST");
  return r ? std::atoi(r) : 0;
}

int scripted(int n) {
  const char* s = std::getenv("QN_MAINT_SCRIPT");
  if (s == nullptr) return rest();
  std::string list = s;
  size_t at = 0;
  for (int k = 0; k < n; ++k) {
    at = list.find(',', at);
    if (at == std::string::npos) return rest();
    ++at;
  }
  return std::atoi(list.c_str() + at);
}

// The calls logged so far: the script's position.
int logged(const char* log) {
  int n = 0;
  if (FILE* f = std::fopen(log, "r")) {
    for (int c; (c = std::fgetc(f)) != EOF;) n += c == '\n';
    std::fclose(f);
  }
  return n;
}
// At an open: the segments named in $QN_MAINT_REFUSE (comma-separated)
// are refused, and when $QN_MAINT_DUMP names a file the structure the
// request area describes is written there, one line a list position
// ("P position segment entry parent ancestor descendant sibling next
// level flags"), one a segment request ("R position set flags"), then the
// field bitmap's first four bytes ("B hex").
void open_call(const uint8_t* request_area) {
  uint8_t* request = const_cast<uint8_t*>(request_area);
  if (const char* refuse = std::getenv("QN_MAINT_REFUSE")) {
    for (const char* p = refuse; *p;) {
      const int s = std::atoi(p);
      if (s >= 1 && s <= 64) request[8 + (s - 1) / 8] |= uint8_t(0x80 >> ((s - 1) % 8));
      const char* comma = std::strchr(p, ',');
      if (comma == nullptr) break;
      p = comma + 1;
    }
  }
  const char* dump = std::getenv("QN_MAINT_DUMP");
  if (dump == nullptr) return;
  FILE* f = std::fopen(dump, "w");
  if (f == nullptr) return;
  const int32_t n = qn::ld<int32_t>(request + 40);
  const uint32_t requests = qn::ld<uint32_t>(request + 44), positions = qn::ld<uint32_t>(request + 48);
  for (int32_t i = 1; i <= n; ++i) {
    const uint8_t* p = qn::mem::ptr(positions + 72 * uint32_t(i - 1), 72);
    std::fprintf(f, "P %d %d %d %d %d %d %d %d %d %02X%02X\n", int(i), int(qn::ld<int32_t>(p + 28)),
                 int(qn::ld<int32_t>(p + 8)), int(qn::ld<int32_t>(p + 12)), int(qn::ld<int32_t>(p + 16)),
                 int(qn::ld<int32_t>(p + 20)), int(qn::ld<int32_t>(p + 24)), int(qn::ld<int32_t>(p + 56)),
                 int(qn::ld<int32_t>(p + 48)), p[32], p[33]);
  }
  for (int32_t i = 1; i <= n; ++i) {
    const uint8_t* r = qn::mem::ptr(requests + 200 * uint32_t(i - 1), 200);
    std::fprintf(f, "R %d %02X %02X\n", int(i), r[8], r[28]);
  }
  const uint8_t* bits = qn::mem::ptr(qn::ld<uint32_t>(request + 56), 4);
  std::fprintf(f, "B %02X%02X%02X%02X\n", bits[0], bits[1], bits[2], bits[3]);
  std::fclose(f);
}

}  // namespace

QN_EXPORT void DUMMY(int32_t* code, int32_t* value, uint8_t* buffer, int32_t* rc, uint8_t*, uint8_t* request) {
  const char* log = std::getenv("QN_MAINT_LOG");
  const int call = log ? logged(log) : 0;
  if (log) {
    if (FILE* f = std::fopen(log, "a")) {
      int32_t length = 0;
      std::memcpy(&length, request + 16, 4);
      std::fprintf(f, "%d %d %d %02X\n", *code, *value, length, buffer[0]);
      std::fclose(f);
    }
  }
  if (*code == 11 || *code == 18) open_call(request);
  *rc = scripted(call);
}
