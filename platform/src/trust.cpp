// The trust of files that are run (qn/trust.h).
#include "qn/trust.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "qn/profile.h"

namespace qn::trust {
namespace {

std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::vector<std::string> trusted_directories() {
  char text[4096] = {};
  profile::get_string("Trust", "Directories", "", text, sizeof text, "WQUARN.INI");
  std::vector<std::string> dirs;
  std::string all(text), one;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i == all.size() || all[i] == ';') {
      while (!one.empty() && (one.back() == ' ' || one.back() == '/')) one.pop_back();
      size_t b = one.find_first_not_of(' ');
      if (b != std::string::npos) {
        std::string r = real(one.substr(b));
        if (!r.empty()) dirs.push_back(r);
      }
      one.clear();
    } else {
      one.push_back(all[i]);
    }
  }
  return dirs;
}

bool mine(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// The user's own group that no one else is a member of (the usual group
// of one user): a directory writable by it is written by this user only.
bool private_group(gid_t gid) {
  if (gid != ::getegid()) return false;
  struct group g {}, *found = nullptr;
  std::vector<char> buf(16384);
  if (getgrgid_r(gid, &g, buf.data(), buf.size(), &found) != 0 || found == nullptr) return false;
  return g.gr_mem == nullptr || g.gr_mem[0] == nullptr;
}

}  // namespace

Verdict check(const std::string& native_path) {
  // Opened without blocking, so that a FIFO of that name does not hold
  // the program; the checks are made on what was opened.
  int fd = ::open(native_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Verdict::Missing;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok || !S_ISREG(st.st_mode)) return Verdict::NotRegular;
  std::string file = real(native_path);
  std::string dir = file.substr(0, file.rfind('/'));
  if (dir.empty()) dir.push_back('/');  // the root (push_back: GCC 12 misreads the assignment)
  for (const std::string& t : trusted_directories())
    if (t == dir) return Verdict::Trusted;
  if (!mine(st.st_uid)) return Verdict::OwnedByOther;
  struct stat ds {};
  if (::stat(dir.c_str(), &ds) != 0 || !mine(ds.st_uid) || (ds.st_mode & S_IWOTH) != 0 ||
      ((ds.st_mode & S_IWGRP) != 0 && !private_group(ds.st_gid)))
    return Verdict::DirectoryShared;
  return Verdict::Trusted;
}

}  // namespace qn::trust
