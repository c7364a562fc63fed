// Fuzzes the access-description reader (NTPROP, NTPRRD, NTPRCL of QNADAPT)
// over a description file of the fuzzed bytes, read both ways a
// description is read: by its name-type-mode name (PREGET) and through a
// ddname defined with FILEDEF (GETREC).  The keyword table is the one the
// SQL interfaces give (SEGNAME, TABLENAME, KEYS), with a second group
// (MODNAME, WRITE) laid out at offsets of its own, so that entries of
// either kind, entries of both kinds mixed, comments, continued entries
// and the description marker are all met.
//
// What must hold, whatever the bytes: the opening answers 0, -1 (nothing
// to read) or 143 (a record too long); every entry read answers 0, 2 or
// an entry error (134 to 143), an entry read belongs to one of the
// table's groups, and the value buffer, exactly as long as the reader
// asked for, is never written past (an entry of a "$" alone has no group
// and no value); a description refused for a record too long reads
// nothing more.
//
// Input: byte 0 chooses the way of reading (bit 0: through the ddname;
// bit 1: the ddname's records fixed at 300 bytes); the rest is the file.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "qn/adapt/access_description.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/filedef.h"
#include "qn/module.h"
#include "qn/profile.h"
#include "qn/recio.h"

namespace {

namespace acx = qn::adapt::acx;

std::vector<uint8_t> keywords;
int32_t keyword_count = 0;
std::vector<uint8_t> fresh_table;

void keyword(int32_t group, const char* word, int32_t longest, int32_t offset) {
  const size_t at = keywords.size();
  keywords.resize(at + acx::kKeywordBytes, 0);
  uint8_t* k = keywords.data() + at;
  acx::KW_GROUP.set(k, group);
  std::memset(k + acx::KW_WORD, ' ', acx::kWordBytes);
  std::memcpy(k + acx::KW_WORD, word, std::strlen(word));
  acx::KW_LONGEST.set(k, longest);
  acx::KW_OFFSET.set(k, offset);
  ++keyword_count;
}

std::string word8(const char* w) {
  std::string s(w);
  s.resize(8, ' ');
  return s;
}

bool entry_error(int32_t status) { return status >= 134 && status <= 143; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/acx_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  // Drive C: is the private directory, where FILEDEF finds the file.
  if (!qn::profile::write_string("Drives", "C", dir, "WQUARN.INI")) std::abort();
  qn::dos::reload_drives();
  // The message file, for the refusals the adapter shows.
  std::filesystem::copy_file(QUARN_FUZZ_DATA "/QRNERR.BIN", "QRNERR.BIN");
  fuzz::setup();
  fuzz::silence_stdout();
  void* refresh = qn::mod::sym(qn::mod::load("QNADAPT"), "QNADAPT");
  if (refresh == nullptr) std::abort();
  reinterpret_cast<void (*)(const uint8_t*)>(refresh)(fuzz::table);
  keyword(1, "SEGNAME", 32, 0);
  keyword(1, "TABLENAME", 32, 0);
  keyword(1, "KEYS", 32, 0);
  keyword(2, "MODNAME", 8, 100);
  keyword(2, "WRITE", 3, 120);
  fresh_table.assign(qn::df::table(), qn::df::table() + qn::df::kTableBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool by_ddname = (data[0] & 1) != 0;
  FILE* f = std::fopen("FUZZ.ACX", "wb");
  if (f == nullptr) std::abort();
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  std::string name = "FUZZ    ACX     * ";
  if (by_ddname) {
    // Bit 1: fixed records of 300 bytes rather than lines.
    const std::string words = word8("FILEDEF") + word8("ACXDD") + word8("DISK") + word8("FUZZ") + word8("ACX") +
                              word8("*") + ((data[0] & 2) ? word8("LRECL") + word8("300") : std::string()) +
                              "????????";
    std::vector<uint8_t> list(words.begin(), words.end());
    int32_t rc = -1;
    OPCALL(list.data(), &rc);
    check(rc == 0);
    name = std::string(8, ' ') + word8("ACXDD") + "* ";
  }

  void* context = nullptr;
  int32_t buffer_size = -1, status = -9, unused = 0;
  NTPROP(keywords.data(), &keyword_count, reinterpret_cast<const uint8_t*>(name.data()), &unused, &context,
         &buffer_size, &status);
  check(status == 0 || status == -1 || status == 143);
  check((status == 0) == (context != nullptr));
  if (context != nullptr) {
    check(buffer_size == 123);
    std::vector<uint8_t> values(static_cast<size_t>(buffer_size), 0);
    bool refused = false;
    for (int n = 0; n < 200; ++n) {
      int32_t group = -9;
      status = -9;
      NTPRRD(&context, values.data(), &group, &status);
      check(status == 0 || status == 2 || entry_error(status));
      if (refused) check(status == 143);
      if (status == 143) refused = true;
      // An entry of a "$" alone belongs to no group and gives no value.
      if (status == 0)
        check(group == 1 || group == 2 ||
              (group == -1 && std::all_of(values.begin(), values.end(), [](uint8_t c) { return c == ' '; })));
      if (status == 2) break;
    }
    NTPRCL(&context);
    check(context == nullptr);
  }

  if (by_ddname) {
    const uint8_t* dd = reinterpret_cast<const uint8_t*>("ACXDD   ");
    CLOSE(dd, nullptr);
    std::memcpy(qn::df::table(), fresh_table.data(), fresh_table.size());
  }
  return 0;
}
