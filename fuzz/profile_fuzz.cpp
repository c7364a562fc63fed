// Fuzzes the profile (INI) reader.  A fuzzed file is read the ways the
// system reads its settings: the section list, each section's key list,
// each key's value as text and as a number, each into a buffer exactly
// as long as the room it gives.  Every answer is NUL-terminated inside
// its room and no longer than the room allows; a value written into the
// file afterwards reads back as written, and the sections that were there
// before are still listed.
//
// Input: the file's bytes.
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "private_dir.h"
#include "qn/profile.h"

namespace {

// A broken promise ends the run, saying which.
#define check(ok) ((ok) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok), std::abort()))

const char kFile[] = "FUZZ.INI";

// A NUL-separated list ended by a second NUL, as the reader gives it.
std::vector<std::string> names(const char* section, int room) {
  std::vector<char> buf(static_cast<size_t>(room));
  int n = qn::profile::get_string(section, nullptr, "", buf.data(), room, kFile);
  check(n >= 0 && n <= room);
  std::vector<std::string> out;
  size_t i = 0;
  while (i < static_cast<size_t>(n) && buf[i] != 0) {
    size_t len = strnlen(buf.data() + i, static_cast<size_t>(n) - i);
    out.emplace_back(buf.data() + i, len);
    i += len + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/profile_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  fuzz::remove_at_exit(dir);
  setenv("QUARN_WINDIR", dir, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qn::profile::path_of(kFile);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  const int room = 1 + (size ? data[0] % 200 : 0);
  std::vector<std::string> sections = names(nullptr, 4096);
  names(nullptr, room);
  for (size_t s = 0; s < sections.size() && s < 8; ++s) {
    std::vector<std::string> keys = names(sections[s].c_str(), 4096);
    for (size_t k = 0; k < keys.size() && k < 8; ++k) {
      std::vector<char> buf(static_cast<size_t>(room));
      int n = qn::profile::get_string(sections[s].c_str(), keys[k].c_str(), "", buf.data(), room, kFile);
      check(n >= 0 && n < room && buf[static_cast<size_t>(n)] == 0);
      std::string value = qn::profile::get(sections[s].c_str(), keys[k].c_str(), "", kFile);
      check(value.find('\n') == std::string::npos);
      qn::profile::get_int(sections[s].c_str(), keys[k].c_str(), -1, kFile);
    }
  }
  // A missing key gives the default, cut to the room.
  std::vector<char> buf(static_cast<size_t>(room));
  int n = qn::profile::get_string("NO SUCH SECTION \x01", "NO SUCH KEY", "DEFAULT TEXT", buf.data(), room, kFile);
  check(n == std::min(room - 1, 12) && std::memcmp(buf.data(), "DEFAULT TEXT", static_cast<size_t>(n)) == 0);

  // Writing a value keeps what was there and reads back as written.
  if (qn::profile::write_string("FUZZ WRITTEN", "KEY", "VALUE 1", kFile)) {
    check(qn::profile::get("FUZZ WRITTEN", "KEY", "", kFile) == "VALUE 1");
    std::vector<std::string> after = names(nullptr, 1 << 16);
    for (const std::string& s : sections) {
      bool kept = false;
      for (const std::string& a : after) kept |= strcasecmp(a.c_str(), s.c_str()) == 0;
      check(kept);
    }
  }
  return 0;
}
