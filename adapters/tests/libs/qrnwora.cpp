// A maintenance library for the QSET tests, loaded as the ORACLE row's
// QRNWORA: its routine DUMMY writes one line per call to the file
// $QN_MAINT_LOG ("code value segments-set-bytes") and answers the return
// codes listed in $QN_MAINT_SCRIPT (comma-separated, one per call; 0 when
// the list is used up).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/api.h"

namespace {

int scripted(int n) {
  const char* s = std::getenv("QN_MAINT_SCRIPT");
  if (s == nullptr) return 0;
  std::string list = s;
  size_t at = 0;
  for (int k = 0; k < n; ++k) {
    at = list.find(',', at);
    if (at == std::string::npos) return 0;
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
  *rc = scripted(call);
}
