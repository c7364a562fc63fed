// A stand-in for QNSTUB in the message tests: ATERMOT appends each line
// it is given to the file $QN_ATERMOT_LOG as "severity|text" (the group
// end as "end"); the other entries the adapters reach answer as QNSTUB's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn/api.h"
#include "qn/bytes.h"

QN_EXPORT void ATERMOT(const int32_t* length, const char* text, const int32_t* severity) {
  const char* path = std::getenv("QN_ATERMOT_LOG");
  if (path == nullptr || length == nullptr || text == nullptr || severity == nullptr) return;
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  if (*length == 3 && *severity == 3 && qn::ld<int32_t>(text) == 3) std::fputs("end\n", f);
  else std::fprintf(f, "%d|%.*s\n", int(*severity), int(*length), text);
  std::fclose(f);
}

QN_EXPORT int32_t _TRACEDEC(const char*, const char*, int32_t, int32_t, const char*, int32_t, int32_t) { return 0; }
