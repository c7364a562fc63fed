// A preloaded library for tests: the emulated memory's checked accessors
// (qn::mem::ptr and qn::mem::at) raise qn::MemFault when called from the
// chosen library, as they do for an access outside a segment, so that a
// test can drive a memory fault through each entry from outside.
//
// The environment chooses: QN_MEMFAULT_FROM, a part of the file name of
// the library whose calls fault (libqnupdate.so); QN_MEMFAULT_AFTER, how
// many of its calls pass first (0); QN_MEMFAULT_TIMES, how many fault (1);
// QN_MEMFAULT_LOG, a file that gets a line for each fault raised.  The
// libraries of the system link with -Bsymbolic, so only calls from one
// library into the platform library's accessors are met here.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn/mem.h"

namespace {

using Accessor = uint8_t* (*)(qn::farptr, uint32_t);

struct Settings {
  const char* from = std::getenv("QN_MEMFAULT_FROM");
  long after = std::getenv("QN_MEMFAULT_AFTER") ? std::atol(std::getenv("QN_MEMFAULT_AFTER")) : 0;
  long times = std::getenv("QN_MEMFAULT_TIMES") ? std::atol(std::getenv("QN_MEMFAULT_TIMES")) : 1;
  const char* log = std::getenv("QN_MEMFAULT_LOG");
  long calls = 0;
};

Settings& settings() {
  static Settings s;
  return s;
}

bool strikes(void* caller) {
  Settings& s = settings();
  if (s.from == nullptr || s.times <= 0) return false;
  Dl_info info;
  if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr || std::strstr(info.dli_fname, s.from) == nullptr)
    return false;
  if (s.calls++ < s.after) return false;
  --s.times;
  if (s.log) {
    if (FILE* f = std::fopen(s.log, "a")) {
      std::fprintf(f, "memory fault raised in %s\n", s.from);
      std::fclose(f);
    }
  }
  return true;
}

Accessor real(const char* name) {
  static_assert(sizeof(void*) == sizeof(Accessor));
  void* p = dlsym(RTLD_NEXT, name);
  Accessor a;
  std::memcpy(&a, &p, sizeof a);
  return a;
}

}  // namespace

namespace qn::mem {

uint8_t* ptr(farptr fp, uint32_t len) {
  static const Accessor next = real("_ZN2qn3mem3ptrEjj");
  if (strikes(__builtin_return_address(0))) throw MemFault(fp, len);
  return next(fp, len);
}

uint8_t* at(farptr fp, uint32_t len) {
  static const Accessor next = real("_ZN2qn3mem2atEjj");
  if (strikes(__builtin_return_address(0))) throw MemFault(fp, len);
  return next(fp, len);
}

}  // namespace qn::mem
