// Fuzzes the reading of FILEDEF texts as programs give them (OPCALL's
// word list: 8-character words ended by the end word).  The words come
// from the input, the first always FILEDEF; the list lies in a buffer
// exactly as long as the words and the end word, so that a read past the
// end word is caught.  Whatever the words, the answer is a status, the
// ddname named is afterwards either undefined or defined with a record
// format of F or V, a record length of 0 or more and a printable device
// letter, and clearing it by its name leaves it undefined, except for the
// terminal's own two, SYSIN and SYSPRINT, which clearing binds to the
// terminal again.  Drive C: is the harness's own directory, so that no
// definition names a file elsewhere; the DF table is put back as it was
// after each input (the directory entries a definition makes stay
// otherwise, and a long run would fill the table).
//
// Input: the words after FILEDEF, separated by blanks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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
#include "qn/filedef.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/profile.h"

namespace {

using fuzz::setup;
using fuzz::table;
std::vector<uint8_t> fresh_table;

std::string word8(const std::string& w) {
  std::string s = w.substr(0, 8);
  s.resize(8, ' ');
  return s;
}

int32_t opcall(const std::string& list) {
  std::vector<uint8_t> buffer(list.begin(), list.end());
  int32_t rc = -1;
  OPCALL(buffer.data(), &rc);
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/filedef_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  fuzz::remove_at_exit(dir);
  setenv("QUARN_WINDIR", dir, 1);
  std::string work = std::string(dir) + "/c";
  if (mkdir(work.c_str(), 0700) != 0 || chdir(work.c_str()) != 0) std::abort();
  if (!qn::profile::write_string("Drives", "C", work.c_str(), "WQUARN.INI")) std::abort();
  qn::dos::reload_drives();
  setup();
  fuzz::silence_stdout();
  fresh_table.assign(qn::df::table(), qn::df::table() + qn::df::kTableBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"FILEDEF"};
  std::string cur;
  for (size_t i = 0; i <= size && words.size() < 24; ++i) {
    if (i == size || data[i] == ' ') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(data[i]);
    }
  }
  std::string list;
  for (const std::string& w : words) list += word8(w);
  check(opcall(list + "????????") >= 0);

  if (words.size() >= 2) {
    const std::string dd = word8(words[1]);
    int16_t info[3] = {-1, -1, -1}, flag = -1;
    RDJFCB(reinterpret_cast<const uint8_t*>(dd.data()), info, &flag);
    check(flag == 0 || flag == 1);
    if (flag == 1) {
      check(info[0] == 'F' || info[0] == 'V');
      check(info[1] >= 0);
      check(info[2] > ' ' && info[2] < 0x7F);
      // A ddname that is a word of the text's own ("(" opens the options)
      // is not cleared by name; every other one is.
      const bool plain = std::isalnum(static_cast<unsigned char>(dd[0])) != 0;
      // The name as the file table takes it: up to its first zero byte,
      // blank-padded, in capitals.
      std::string upper = dd.substr(0, dd.find('\0'));
      upper.resize(8, ' ');
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const bool terminal_own = upper == "SYSIN   " || upper == "SYSPRINT";
      check(opcall(word8("FILEDEF") + dd + word8("CLEAR") + "????????") >= 0);
      RDJFCB(reinterpret_cast<const uint8_t*>(dd.data()), info, &flag);
      if (terminal_own) {
        check(flag == 1 && info[0] == 'V' && info[2] == 'T');
      } else if (plain) {
        check(flag == 0);
      }
    }
  }
  qn::df::forget_streams();
  std::memcpy(qn::df::table(), fresh_table.data(), fresh_table.size());
  return 0;
}
