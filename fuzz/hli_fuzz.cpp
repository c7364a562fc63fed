// Fuzzes HLICT1 over an open database: each input is a list of calls,
// each a command word (one of the seventeen or four arbitrary bytes), a
// count and the bytes of its arguments; now and then the call goes to a
// copy of the FCB whose library fields the input overwrote.  Every call
// must end with a status in the FCB, and the real FCB must still describe
// its file afterwards (reopened when a call closed it).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "private_dir.h"
#include "qn/dbeng/hli.h"
#include "qn/dosname.h"

namespace {

using namespace qn::dbeng;

void check(bool ok) {
  if (!ok) std::abort();
}

const char* kMaster =
    "FILENAME=FUZZ, SUFFIX=QRN,$\n"
    "SEGNAME=TOP, SEGTYPE=S1,$\n"
    "FIELDNAME=KEY, FORMAT=I6, FIELDTYPE=I,$\n"
    "FIELDNAME=NAME, FORMAT=A12,$\n"
    "SEGNAME=MID, SEGTYPE=S1, PARENT=TOP,$\n"
    "FIELDNAME=AMOUNT, FORMAT=D12.2,$\n"
    "SEGNAME=LOW, PARENT=MID,$\n"
    "FIELDNAME=TEXT, FORMAT=A8,$\n";

constexpr size_t kArea = 65536;

uint8_t g_fcb[FCB_BYTES];
// Set once a reopen is refused with 788 (256 FCBs or 50 files open): an
// FCB refused with 762 is reopened under a new handle and what the old one
// held stays open, so a long run can fill the library's tables.  From then
// on nothing can be opened in this process, and the remaining inputs run
// without the final check.
bool g_slots_full = false;

int32_t ld_status(const uint8_t* f) {
  int32_t v;
  std::memcpy(&v, f + FCB_STATUS, 4);
  return v;
}
int32_t ld_handle(const uint8_t* f) {
  int32_t v;
  std::memcpy(&v, f + FCB_HANDLE, 4);
  return v;
}

void open_fcb() {
  std::memset(g_fcb, ' ', FCB_BYTES);
  std::memcpy(g_fcb, "FUZZ    QRN     ", 16);
  std::memcpy(g_fcb + FCB_RIGHTS, "MODIFY  ", 8);
  std::memset(g_fcb + FCB_STATUS, 0, FCB_BYTES - FCB_STATUS);
  int32_t count = 3, mode = 1;
  hli_open(&count, g_fcb, &mode);
  if (ld_status(g_fcb) == 788) {
    g_slots_full = true;
    return;
  }
  check(ld_status(g_fcb) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char t[] = "/tmp/qnhlifuzz-XXXXXX";
  std::string dir = ::mkdtemp(t);
  fuzz::remove_at_exit(dir);
  std::ofstream(dir + "/FUZZ.MAS") << kMaster;
  std::string d = qn::dos::to_dos(dir);
  qn::dos::select_drive(d[0] - 'A' + 1);
  qn::dos::change_dir(d);
  open_fcb();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kWords[] = "NEX OPN CLO SHO FST CHA DEL INP NXP FSP NXD INFOSAV NXK RD  QRN USE ";
  static std::vector<std::vector<uint8_t>> areas(8, std::vector<uint8_t>(kArea));
  size_t at = 0;
  while (at + 3 <= size) {
    uint8_t pick = data[at], count_byte = data[at + 1], len = data[at + 2];
    at += 3;
    char word[4];
    if (pick < 17 * 14) {
      std::memcpy(word, kWords + 4 * (pick % 17), 4);
    } else {
      for (int k = 0; k < 4; ++k) word[k] = at + size_t(k) < size ? char(data[at + size_t(k)]) : ' ';
    }
    int32_t count = int32_t(count_byte % 12) - (count_byte >= 240 ? 20 : 0);
    for (auto& a : areas) std::memset(a.data(), 0, 64);
    size_t n = std::min<size_t>(len, size - at);
    // The argument bytes fill the start of each area in turn, 8 at a time.
    for (size_t k = 0; k < n; ++k) areas[(k / 8) % 8][k % 8 + 8 * (k / 64)] = data[at + k];
    at += n;
    void* args[8];
    for (int k = 0; k < 8; ++k) args[k] = areas[size_t(k)].data();
    uint8_t* target = g_fcb;
    uint8_t copy[FCB_BYTES];
    if (pick % 5 == 4 && n >= 8) {
      std::memcpy(copy, g_fcb, FCB_BYTES);
      std::memcpy(copy + FCB_FILE_NUMBER + (data[at - 1] % 40), data + at - 8, 8);
      target = copy;
    }
    hli_command(&count, word, target, args);
    if (target == g_fcb && ld_handle(g_fcb) != 0 && std::memcmp(word, "CLO ", 4) == 0 && ld_status(g_fcb) == 0)
      open_fcb();
  }
  // The real FCB still describes its file.
  uint8_t out[16];
  int32_t count = 4, mode = 2;
  void* args[8] = {out, &mode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  if (g_slots_full) return 0;
  hli_command(&count, "INFO", g_fcb, args);
  if (ld_status(g_fcb) == 762) {
    std::memset(g_fcb + FCB_HANDLE, 0, 4);
    open_fcb();
    if (g_slots_full) return 0;
    hli_command(&count, "INFO", g_fcb, args);
  }
  check(ld_status(g_fcb) == 0);
  return 0;
}
