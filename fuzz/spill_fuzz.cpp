// Fuzzes the reading of an in-core file's spill file, above all the
// stacked-command file QRNSTACK's.  The harness takes the whole core
// pool, so that every record written goes to the spill file; it writes
// one record, puts the fuzzed bytes in the spill file's place and reads
// the file back record by record into a buffer of exactly the 255 bytes
// a record may hold.  Every read answers a record of the lengths its
// kind of file holds (a stacked command 0 to 255 bytes, a plain record 1
// to 254) or a status with length 0, the reading ends, and discarding
// the file removes its spill file.
//
// Input: a flags byte (odd: the compressed stacked-command file; even: a
// plain file), then the spill file's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/virtfile.h"

namespace {

using fuzz::setup;
using fuzz::table;
std::string tmp;

// Every block of the core pool, so that in-core files have no room.
void take_the_core_pool() {
  for (int32_t size : {int32_t(qn::vf::kAllocBytes), int32_t(32)})
    for (;;) {
      int32_t co = 0, rc = 1;
      GETCOR(&size, &co, &rc);
      if (rc != 0) break;
    }
}

std::vector<std::string> files_in(const std::string& d) {
  std::vector<std::string> out;
  if (DIR* dd = ::opendir(d.c_str())) {
    while (dirent* e = ::readdir(dd))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    ::closedir(dd);
  }
  return out;
}

struct Ntm {
  uint8_t b[18];
  Ntm(const char* name, const char* type) {
    std::memset(b, ' ', 18);
    std::memcpy(b, name, std::strlen(name));
    std::memcpy(b + 8, type, std::strlen(type));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/spill_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  fuzz::remove_at_exit(dir);
  setenv("QUARN_WINDIR", dir, 1);
  tmp = std::string(dir) + "/tmp";
  std::string work = std::string(dir) + "/work";
  if (mkdir(tmp.c_str(), 0700) != 0 || mkdir(work.c_str(), 0700) != 0 || chdir(work.c_str()) != 0) std::abort();
  setenv("TMPDIR", tmp.c_str(), 1);
  setup();
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);  // the going-to-disk notice
  take_the_core_pool();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool stack = data[0] & 1;
  const char* name = stack ? "QRNSTACK.FTM" : "TABLE.DAT";
  int16_t mode = qn::vf::WRITE, id = -1, rc = 1;
  VIRTOP(name, &mode, &id);
  check(id > 0);
  std::string record = stack ? std::string("EX PROC") + std::string(95, ' ') : std::string("PLAIN RECORD");
  int16_t len = static_cast<int16_t>(record.size());
  VIRTWT(&id, &len, reinterpret_cast<const uint8_t*>(record.data()), &rc);
  check(rc == 0);
  VIRTCL(&id, &rc);
  std::vector<std::string> spill = files_in(tmp);
  check(spill.size() == 1);
  FILE* f = std::fopen((tmp + "/" + spill[0]).c_str(), "wb");
  check(f != nullptr);
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  mode = qn::vf::READ;
  VIRTOP(name, &mode, &id);
  check(id > 0);
  int records = 0;
  for (; records < 100000; ++records) {
    std::vector<uint8_t> buffer(255);
    int16_t got = -1, status = -1;
    VIRTRD(&id, &got, buffer.data(), &status);
    if (status != 0) {
      check(got == 0);
      break;
    }
    // A stacked-command record may be empty; a plain one holds 1 to 254
    // bytes.
    check(stack ? got >= 0 && got <= 255 : got >= 1 && got <= 254);
  }
  check(records < 100000);
  VIRTCL(&id, &rc);
  Ntm discard(stack ? "QRNSTACK" : "TABLE", stack ? "FTM" : "DAT");
  PRUNLD(discard.b, &rc);
  check(files_in(tmp).empty());
  return 0;
}
