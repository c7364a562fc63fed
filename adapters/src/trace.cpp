// The trace streams (qn/adapt/trace.h): FSTRACE and FSTRACE1 to FSTRACE5,
// opened by number and written as 79-character records through PUTREC.
#include "qn/adapt/trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qn/chain.h"
#include "qn/dftable.h"
#include "qn/recio.h"

namespace {

using TracedecFn = int32_t(const char*, const char*, int32_t, int32_t, const char*, int32_t, int32_t);

// The ddname of stream n: "FSTRACE " for 0, "FSTRACE" and the digit for
// the others (8 characters, not terminated).
void ddname(int32_t stream, char* name) {
  char text[16];
  if (stream == 0) std::snprintf(text, sizeof text, "FSTRACE ");
  else std::snprintf(text, sizeof text, "FSTRACE%1.1d", int(stream));
  std::memcpy(name, text, 8);
}

// Writes the formatted text as records of the stream.
int32_t write_trace(int32_t stream, const char* format, va_list values) {
  if (format == nullptr) return 0;
  char area[qn::adapt::kTraceArea];
  const int n = std::vsnprintf(area, sizeof area, format, values);
  if (n <= 0) return n;
  // The area is the limit: a longer text is written as far as it holds.
  const int length = std::min(n, int(sizeof area) - 1);
  char name[8];
  ddname(stream, name);
  const int text_room = qn::adapt::kTraceRecord - 1;
  int at = 0;
  while (at < length) {
    int end = at;
    while (end < length && end - at < text_room && area[end] != '\n') ++end;
    char record[qn::adapt::kTraceRecord];
    std::memset(record, ' ', sizeof record);
    std::memcpy(record + 1, area + at, size_t(end - at));
    int16_t record_length = qn::adapt::kTraceRecord, rc = 0;
    PUTREC(&record_length, reinterpret_cast<const uint8_t*>(name), reinterpret_cast<const uint8_t*>(record), &rc);
    at = end;
    if (at < length && area[at] == '\n') ++at;
  }
  return n;
}

}  // namespace

QN_EXPORT int32_t _NTTROP(int32_t stream) {
  if (stream < 0 || stream >= qn::adapt::kTraceStreams) return 0;
  char name[9] = {};
  ddname(stream, name);
  if (auto* announce = qn::host::bind<TracedecFn>("_TRACEDEC", "QNSTUB"))
    announce(name, name, 0, 1, "This is FSTRACE ", 0, 0);
  int16_t defined = 0;
  QFDEF(reinterpret_cast<const uint8_t*>(name), &defined);
  if (defined == 0) return 0;
  int16_t mode = 4, rc = 0;
  OPEN(reinterpret_cast<const uint8_t*>(name), &mode, &rc);
  return rc == 0 ? 1 : 0;
}

QN_EXPORT void _NTTRCL() {}

// The six trace writers, one a stream (each its own export, so that a
// caller binds it by name).
#define QN_TRACE_ARGS(stream)                                \
  va_list values;                                            \
  va_start(values, format);                                  \
  const int32_t n = write_trace(stream, format, values);     \
  va_end(values);                                            \
  return n
QN_EXPORT int32_t _PRINTF0(const char* format, ...) { QN_TRACE_ARGS(0); }
QN_EXPORT int32_t _PRINTF1(const char* format, ...) { QN_TRACE_ARGS(1); }
QN_EXPORT int32_t _PRINTF2(const char* format, ...) { QN_TRACE_ARGS(2); }
QN_EXPORT int32_t _PRINTF3(const char* format, ...) { QN_TRACE_ARGS(3); }
QN_EXPORT int32_t _PRINTF4(const char* format, ...) { QN_TRACE_ARGS(4); }
QN_EXPORT int32_t _PRINTF5(const char* format, ...) { QN_TRACE_ARGS(5); }
#undef QN_TRACE_ARGS
