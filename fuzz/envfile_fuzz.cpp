// Fuzzes the restore of the inherited-state file QUARN.ENV.  The harness
// saves the engine's own state once, keeps that file's header (its
// layout and layout key are this engine's), and puts the fuzzed bytes in
// place of the body with the body's length and check fixed up, so that
// the restore reaches the area records.  Every restore answers 1 or 0; a
// refused file changes none of the areas; an accepted one is undone by
// restoring the saved state.  A file whose header itself is fuzzed
// (first input bit) must be refused or restored the same way.
//
// Input: a flags byte, then the body (flag 1: the whole file; flag 2:
// changes to the saved body, flag 4 with it: the body cut to half).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "private_dir.h"
#include "engine_harness.h"
#include "qn/bytes.h"
#include "qn/clib.h"
#include "qn/commons.h"
#include "qn/inherited_state.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"

namespace {

namespace ef = qn::envfile;

using fuzz::setup;
using fuzz::table;
std::string saved;  // the engine's own file

std::string read_all(const char* path) {
  std::string s;
  FILE* f = std::fopen(path, "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

void write_all(const char* path, const std::string& s) {
  FILE* f = std::fopen(path, "wb");
  if (!f) std::abort();
  std::fwrite(s.data(), 1, s.size(), f);
  std::fclose(f);
}

// The bytes of every area the list names.
std::vector<std::string> areas() {
  std::vector<std::string> out;
  const uint8_t* list = ef::area_list();
  for (uint32_t i = 0; list && i < ef::kAreas; ++i) {
    const uint8_t* e = list + ef::ENTRY_BYTES * i;
    if (e[0] == 0) break;
    uint32_t size = ef::ENTRY_SIZE.get(e);
    const uint8_t* p = qn::mem::ptr(ef::ENTRY_AREA.get(e), size);
    out.emplace_back(p ? std::string(reinterpret_cast<const char*>(p), size) : std::string());
  }
  return out;
}

int16_t restore(const std::string& bytes) {
  write_all(ef::kFileName, bytes);
  qn::farptr f = _FOPEN(ef::kFileName, "rb");
  check(f != 0);
  int16_t rc = _RESTORE_COMMONS(ef::area_list(), f);
  _FCLOSE(f);
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/envfile_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  fuzz::remove_at_exit(dir);
  setenv("QUARN_WINDIR", dir, 1);
  setup();
  fuzz::silence_stdout();
  qn::farptr f = _FOPEN(ef::kFileName, "wb");
  check(f != 0 && _SAVE_COMMONS(ef::area_list(), f) == 1);
  _FCLOSE(f);
  saved = read_all(ef::kFileName);
  check(saved.size() >= ef::HEADER_BYTES);
  check(restore(saved) == 1);  // the engine takes its own file
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string file;
  if (data[0] & 1) {
    file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else if (data[0] & 2) {
    // The saved file with bytes of its body changed (each change: a
    // 16-bit position and the new byte) and its check fixed: the records
    // as the engine writes them, damaged here and there.
    file = saved;
    size_t body = file.size() - ef::HEADER_BYTES;
    for (size_t i = 1; i + 3 <= size && body > 0; i += 3)
      file[ef::HEADER_BYTES + (data[i] | data[i + 1] << 8) % body] = static_cast<char>(data[i + 2]);
    if (data[0] & 4) file.resize(ef::HEADER_BYTES + body / 2);
    uint8_t* h = reinterpret_cast<uint8_t*>(file.data());
    ef::BODY_BYTES.set(h, static_cast<uint32_t>(file.size() - ef::HEADER_BYTES));
    ef::BODY_CHECK.set(h, ef::crc32(h + ef::HEADER_BYTES, file.size() - ef::HEADER_BYTES));
  } else {
    // The saved header with the fuzzed body, its length and check fixed.
    file = saved.substr(0, ef::HEADER_BYTES);
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    uint8_t* h = reinterpret_cast<uint8_t*>(file.data());
    ef::BODY_BYTES.set(h, static_cast<uint32_t>(size - 1));
    ef::BODY_CHECK.set(h, ef::crc32(reinterpret_cast<const uint8_t*>(file.data()) + ef::HEADER_BYTES, size - 1));
  }
  std::vector<std::string> before = areas();
  int16_t rc = restore(file);
  check(rc == 0 || rc == 1);
  if (rc == 0) {
    check(areas() == before);  // a refused file changes nothing
  } else {
    // The saved state back: every area as it was (the core pool may keep
    // the memory an accepted file had it take; its bitmap is back).
    check(restore(saved) == 1);
    std::vector<std::string> after = areas();
    check(after.size() == before.size());
    for (size_t i = 0; i < after.size(); ++i) check(before[i].empty() || after[i] == before[i]);
  }
  return 0;
}
