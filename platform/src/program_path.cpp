// Where programs are looked for (qn/program_path.h).
#include "qn/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace qn::programs {

std::vector<std::string> search_dirs() {
  const char* path = std::getenv("PATH");
  // An unset PATH gets this default list, but a PATH set to an empty string yields no directories.
  const std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> dirs;
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    std::string dir = list.substr(i, j - i);
    i = j + 1;
    // Empty and relative entries are dropped: "/bin::x:/usr/bin" gives /bin and /usr/bin, so an
    // empty entry does not stand for the current directory here.
    if (!dir.empty() && dir[0] == '/') dirs.push_back(std::move(dir));
  }
  return dirs;
}

bool executable(const std::string& native_path) {
  struct stat st {};
  return ::stat(native_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native_path.c_str(), X_OK) == 0;
}

}  // namespace qn::programs
