// What the fuzz targets that drive the engine share: the check that ends
// a run on a broken promise, the engine started with its blocks (QNHOST's
// COMMON blocks, their pointer table handed to QNCORE), and a private
// working directory that is also the settings directory and the only
// search path, so that a run reads and writes nothing outside it.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "private_dir.h"
#include "qn/commons.h"
#include "qn/module.h"
#include "qn/msgbox.h"

// A broken promise ends the run, saying which.
#define check(ok) ((ok) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok), std::abort()))

namespace fuzz {

// The harness's own copy of the COMMON pointer table: the one its field
// accesses read through qn::commons() (every target links that table).
inline uint8_t (&table)[qn::kPointerTableBytes] = qn_library_pointer_table;

// Loads QNHOST and QNCORE, allocates the blocks and hands their table to
// QNCORE; boxes answer by themselves.
inline void setup() {
  qn::ui::set_quiet(true);
  qn::mod::hmodule host = qn::mod::load("QNHOST");
  qn::mod::hmodule core = qn::mod::load("QNCORE");
  if (host == 0 || core == 0) std::abort();
  auto docomminit = reinterpret_cast<int16_t (*)(int16_t)>(qn::mod::sym(host, "_DOCOMMINIT"));
  auto get_commons = reinterpret_cast<void (*)(uint8_t*)>(qn::mod::sym(host, "_GET_COMMONS"));
  auto refresh = reinterpret_cast<void (*)(const uint8_t*)>(qn::mod::sym(core, "QNCORE"));
  if (docomminit == nullptr || get_commons == nullptr || refresh == nullptr || docomminit(1) != 0) std::abort();
  get_commons(table);
  refresh(table);
}

// Makes a fresh directory from the mkdtemp pattern and works in it: it is
// the settings directory and the only search path, so a run looks at no
// large directory.
inline void enter_private_dir(char* pattern) {
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
  remove_at_exit(pattern);
  setenv("QUARN_WINDIR", pattern, 1);
  setenv("PATH", pattern, 1);
  unsetenv("QRNPATH");
}

// Writes the private directory's WQUARN.INI so that the engine takes its
// user libraries (the screen, keyboard and shared-routine modules of the
// fuzz tree) from `modules`.
inline void take_modules_from(const char* dir, const char* modules) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s/WQUARN.INI", dir);
  FILE* ini = std::fopen(path, "wb");
  if (ini == nullptr) std::abort();
  std::fprintf(ini, "[FUSE]\r\nDirectories=%s\r\n", modules);
  std::fclose(ini);
}

// The engine's console lines go nowhere.
inline void silence_stdout() {
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
}

}  // namespace fuzz
