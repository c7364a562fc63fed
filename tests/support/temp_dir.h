// Test support: temporary directories of the test's own, made under
// $TMPDIR (else /tmp) and removed with everything in them when the
// TempDir object goes (or, from temp_dir_for_run, when the program ends).  Removal walks the tree itself (no shell) and first gives back
// write permission to directories a test made read-only.
#pragma once
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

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

// Makes a new directory named <prefix>XXXXXX in `base` (by default
// $TMPDIR, else /tmp; a test that needs a short path gives "/tmp") and
// gives its path; throws when it cannot.
inline std::string make_temp_dir(const std::string& prefix = "quarn-test-", std::string base = "") {
  if (base.empty()) {
    const char* t = std::getenv("TMPDIR");
    base = t && *t ? t : "/tmp";
  }
  std::string pattern = base + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory under " + pattern);
  return pattern;
}

// A new directory as make_temp_dir makes it, removed when the test program
// ends (each test case runs in a process of its own).  A child forked from
// the program leaves it alone.
inline std::string temp_dir_for_run(const std::string& prefix = "quarn-test-", const std::string& base = "") {
  struct Made {
    pid_t owner = ::getpid();
    std::vector<std::string> dirs;
    ~Made() {
      if (::getpid() == owner)
        for (const std::string& d : dirs) remove_tree(d);
    }
  };
  static Made made;
  made.dirs.push_back(make_temp_dir(prefix, base));
  return made.dirs.back();
}

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quarn-test-", const std::string& base = "")
      : path_(make_temp_dir(prefix, base)) {}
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
