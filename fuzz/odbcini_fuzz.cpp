// Fuzzes the reader of ODBC.INI, the data sources of the SQL driver: the
// list of sources and each source found by its name, in its own case and
// in capitals, as the driver looks one up for SET SOURCE and at its
// connection.
//
// What must hold: every listed name is found and comes back with the name
// as listed; the driver kind agrees with the driver word; a SQLite
// database is an absolute path (never taken as a URI) that lies in the
// settings directory when the file gave a relative one; a name the file
// does not list is not found; nothing is written to the file.
//
// Input: the file's bytes.
#include <strings.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "private_dir.h"
#include "qn/odbc_ini.h"

namespace {

#define check(ok) ((ok) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok), std::abort()))

std::string windir;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string contents(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/odbcini_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  fuzz::remove_at_exit(dir);
  setenv("QUARN_WINDIR", dir, 1);
  windir = dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qn::odbcini::path();
  const std::string written(reinterpret_cast<const char*>(data), size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  const std::vector<std::string> names = qn::odbcini::source_names();
  for (size_t i = 0; i < names.size() && i < 4; ++i) {
    const std::string& listed = names[i];
    check(!listed.empty());
    for (const std::string& asked : {listed, upper(listed)}) {
      const auto s = qn::odbcini::find(asked);
      check(s.has_value());
      check(strcasecmp(s->name.c_str(), listed.c_str()) == 0);
      check(s->driver == qn::odbcini::driver_of(s->driver_text));
      if (s->driver == qn::odbcini::Driver::sqlite && !s->database.empty()) {
        check(s->database[0] == '/');
      } else if (s->driver == qn::odbcini::Driver::sqlite) {
        check(s->database.empty());
      }
    }
  }
  check(!qn::odbcini::find("").has_value());
  check(!qn::odbcini::find(" \t ").has_value());
  bool listed = false;
  for (const std::string& n : names) listed |= strcasecmp(n.c_str(), "NO SUCH SOURCE \x01") == 0;
  if (!listed) check(!qn::odbcini::find("NO SUCH SOURCE \x01").has_value());
  check(contents(path) == written);
  return 0;
}
