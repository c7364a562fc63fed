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

#include "qn/adapt/qset.h"
#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace {

namespace qs = qn::adapt::qset;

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
      if (s >= 1 && s <= 64) request[qs::REQ_REFUSED + (s - 1) / 8] |= uint8_t(0x80 >> ((s - 1) % 8));
      const char* comma = std::strchr(p, ',');
      if (comma == nullptr) break;
      p = comma + 1;
    }
  }
  const char* dump = std::getenv("QN_MAINT_DUMP");
  if (dump == nullptr) return;
  FILE* f = std::fopen(dump, "w");
  if (f == nullptr) return;
  const int32_t n = int32_t(qs::REQ_LISTED.get(request));
  const uint32_t requests = qs::REQ_SEGMENT_REQUESTS.get(request), positions = qs::REQ_POSITIONS.get(request);
  for (int32_t i = 1; i <= n; ++i) {
    const uint8_t* p = qn::mem::ptr(positions + qs::kPositionBytes * uint32_t(i - 1), qs::kPositionBytes);
    std::fprintf(f, "P %d %d %d %d %d %d %d %d %d %02X%02X\n", int(i), int(qs::POS_SEGMENT.get(p)),
                 int(qs::POS_ENTRY.get(p)), int(qs::POS_PARENT.get(p)), int(qs::POS_ANCESTOR.get(p)),
                 int(qs::POS_DESCENDANT.get(p)), int(qs::POS_SIBLING.get(p)), int(qs::POS_NEXT_IN_ORDER.get(p)),
                 int(qs::POS_LEVEL.get(p)), p[qs::POS_FLAGS], p[qs::POS_FLAGS + 1]);
  }
  for (int32_t i = 1; i <= n; ++i) {
    const uint8_t* r = qn::mem::ptr(requests + qs::kSegmentRequestBytes * uint32_t(i - 1), qs::kSegmentRequestBytes);
    std::fprintf(f, "R %d %02X %02X\n", int(i), r[qs::SREQ_POSITIONS], r[qs::SREQ_FLAGS]);
  }
  const uint8_t* bits = qn::mem::ptr(qs::REQ_FIELD_BITMAP.get(request), 4);
  std::fprintf(f, "B %02X%02X%02X%02X\n", bits[0], bits[1], bits[2], bits[3]);
  std::fclose(f);
}

}  // namespace

QN_EXPORT void DUMMY(int32_t* code, int32_t* value, uint8_t* buffer, int32_t* rc, uint8_t*, uint8_t* request) {
  const char* log = std::getenv("QN_MAINT_LOG");
  const int call = log ? logged(log) : 0;
  if (log) {
    if (FILE* f = std::fopen(log, "a")) {
      const int32_t length = qs::REQ_IMAGE_LENGTH.get(request);
      std::fprintf(f, "%d %d %d %02X\n", *code, *value, length, buffer[0]);
      std::fclose(f);
    }
  }
  if (*code == 11 || *code == 18) open_call(request);
  *rc = scripted(call);
}
