// Fuzzes record input from a named file (GETREC, and GETREV's reads at a
// position).  The fuzzed bytes are the file bound to a ddname with the
// record format and length the input chooses; records are read until the
// end, each into a buffer exactly as long as the longest record the
// definition allows, and blocks are read at fuzzed positions into
// buffers of exactly the length asked for.  No read goes past its buffer,
// a variable record holds no line end, every answer is a status, and the
// reading ends.
//
// Input: the record format (odd: variable), a record length byte (0: none
// for a variable file), two positions and lengths for GETREV, then the
// file's bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/recio.h"

namespace {

using fuzz::setup;
using fuzz::table;

struct Blank {
  uint8_t b[18];
  Blank(const char* s, size_t n) {
    std::memset(b, ' ', sizeof b);
    std::memcpy(b, s, std::min(std::strlen(s), n));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/records_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  fuzz::remove_at_exit(dir);
  setenv("QUARN_WINDIR", dir, 1);
  std::string work = std::string(dir) + "/work";
  if (mkdir(work.c_str(), 0700) != 0 || chdir(work.c_str()) != 0) std::abort();
  qn::dos::reload_drives();
  setup();
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const bool variable = data[0] & 1;
  int16_t lrecl = static_cast<int16_t>(variable ? data[1] : 1 + data[1]);
  const int32_t positions[2] = {data[2] * 7, data[3] * 13};
  const int16_t lengths[2] = {static_cast<int16_t>(data[4]), static_cast<int16_t>(data[5] * 3)};
  FILE* f = std::fopen("IN.TXT", "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data + 6, 1, size - 6, f);
  std::fclose(f);

  Blank dd("IN", 8), name("IN      TXT", 18);
  uint8_t format = variable ? 'V' : 'F', disp = ' ', device = 'D';
  int16_t clear = 0, upper = 0, rc = -1;
  PCFDF(dd.b, name.b, &format, &lrecl, &disp, &clear, &device, &upper, &rc);
  if (rc != 0) return 0;
  const int limit = lrecl > 0 ? lrecl : qn::recio::kDefaultLimit;
  int records = 0;
  for (; records < 2000; ++records) {
    std::vector<uint8_t> buffer(static_cast<size_t>(limit));
    int16_t len = -1, status = -1;
    GETREC(&len, dd.b, buffer.data(), &status);
    check(status == 0 || status == 1);
    check(len >= 0 && len <= limit);
    if (len == 0) break;
    if (variable) check(std::memchr(buffer.data(), '\n', static_cast<size_t>(len)) == nullptr);
    else check(len == lrecl);
  }
  check(records < 2000 || size - 6 >= 2000);  // the reading ends
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> block(static_cast<size_t>(lengths[k]));
    int16_t count = -1, status = -1;
    GETREV(&positions[k], &lengths[k], &count, dd.b, block.data(), &status);
    check(status == 0 || status == 1);
    check(count >= 0 && count <= lengths[k]);
  }
  CLOSE(dd.b, nullptr);
  return 0;
}
