#include "qn/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace qn::textfile {

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return lines;
  std::string cur;
  bool any = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == 0x1A) break;
    any = true;
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  if (any) {
    if (!cur.empty() && cur.back() == '\r') cur.pop_back();
    lines.push_back(cur);
  }
  std::fclose(f);
  return lines;
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::string tmpl = path + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  std::string data;
  for (const std::string& l : lines) {
    data += l;
    data += "\r\n";
  }
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  if (!ok || rename(tmpl.c_str(), path.c_str()) != 0) {
    unlink(tmpl.c_str());
    return false;
  }
  return true;
}

}  // namespace qn::textfile
