// Test support: a temporary directory of the test's own, made under
// $TMPDIR (else /tmp) and removed with everything in it when the object
// goes.  Removal walks the tree itself (no shell) and first gives back
// write permission to directories a test made read-only.
#pragma once
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qn::test {

// Removes `path` and everything under it; a missing path is no error.
inline void remove_tree(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  // Directories first get write and search permission back, so that
  // their entries can go.
  nftw(path.c_str(), [](const char* p, const struct stat* s, int type, FTW*) {
    if (type == FTW_D || type == FTW_DNR) ::chmod(p, (s->st_mode & 07777) | S_IRWXU);
    return 0;
  }, 32, FTW_PHYS);
  nftw(path.c_str(), [](const char* p, const struct stat*, int type, FTW*) {
    if (type == FTW_DP) ::rmdir(p); else ::unlink(p);
    return 0;
  }, 32, FTW_PHYS | FTW_DEPTH);
}

// Makes a new directory named <prefix>XXXXXX under $TMPDIR (else /tmp)
// and gives its path; throws when it cannot.
inline std::string make_temp_dir(const std::string& prefix = "quarn-test-") {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory under " + pattern);
  return pattern;
}

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quarn-test-") : path_(make_temp_dir(prefix)) {}
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qn::test
