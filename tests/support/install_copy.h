// Test support: a copy of the installation directory without some of its
// files, for runs that must meet a missing module or data file.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace qn::test {

// Copies every regular file of `from` into `to` (which exists) but those
// named in `without`, keeping their permission bits.  False when `from`
// cannot be read.
inline bool copy_installation(const std::string& from, const std::string& to,
                              const std::vector<std::string>& without) {
  DIR* d = opendir(from.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool skip = false;
    for (const std::string& f : without) skip = skip || f == name;
    const std::string source = from + "/" + name;
    struct stat st {};
    if (skip || stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string target = to + "/" + name;
    std::ifstream src(source, std::ios::binary);
    std::ofstream dst(target, std::ios::binary);
    dst << src.rdbuf();
    dst.close();
    chmod(target.c_str(), st.st_mode & 0777);
  }
  closedir(d);
  return true;
}

}  // namespace qn::test
