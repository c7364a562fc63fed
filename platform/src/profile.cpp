/*
 * Reads and writes settings files of [section] and key=value lines, by default in a per-user
 * directory. Every read parses the file anew, so changes made by others are seen, and only the
 * directory path is kept between calls. write_string replaces the file as a whole, carrying over
 * the text of lines it does not change. A write that cannot be done is logged and shown in a
 * message box as well as returned.
 */
#include "qn/profile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "qn/dosname.h"
#include "qn/log.h"
#include "qn/msgbox.h"
#include "qn/textfile.h"

namespace qn::profile {
namespace {

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The raw text is kept beside the parsed parts so that write_string can put untouched lines back
// with their spacing and comments.
struct Line {
  std::string text;     // the line as it stands
  std::string section;  // for a [section] line
  std::string key;      // for a key=value line
  std::string value;
  enum Kind { Other, Section, Key } kind = Other;
};

// A settings file that could not be written: said to the user and kept
// in the log.
void refused(const std::string& path, int native_errno) {
  // An errno of 0 would read as success, so EIO stands in for it.
  std::string text = "Cannot write " + path + ": " + std::strerror(native_errno ? native_errno : EIO);
  log::write(text);
  ui::message_box(0, text.c_str(), "Settings", ui::MB_OK | ui::MB_ICONSTOP);
}

// ' Key = "a b" ' gives the key Key and the value a b. Lines starting with ';', lines without '='
// and a '[' without its ']' are kept as Other.
std::vector<Line> parse(const std::string& path, bool* readable = nullptr) {
  std::vector<Line> out;
  std::vector<std::string> raws;
  bool ok = textfile::read_lines(path, &raws);
  if (readable) *readable = ok;
  for (const std::string& raw : raws) {
    Line l;
    l.text = raw;
    std::string t = trim(raw);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      if (close != std::string::npos) {
        l.kind = Line::Section;
        l.section = trim(t.substr(1, close - 1));
      }
    } else if (!t.empty() && t[0] != ';') {
      size_t eq = t.find('=');
      if (eq != std::string::npos) {
        l.kind = Line::Key;
        l.key = trim(t.substr(0, eq));
        l.value = trim(t.substr(eq + 1));
        // Strips one pair of matching quotes; the length check keeps a value that is a single
        // quote mark as it is.
        if (l.value.size() >= 2 && (l.value.front() == '"' || l.value.front() == '\'') &&
            l.value.back() == l.value.front())
          l.value = l.value.substr(1, l.value.size() - 2);
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

int copy_out(const std::string& s, char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  int n = static_cast<int>(s.size());
  // Leaves room for the NUL: "hello" into 4 bytes gives "hel" and the result 3.
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, s.data(), static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

// A NUL-separated list ending with a second NUL, cut to fit like Windows
// does (the result counts the characters without the final NUL).
int copy_list(const std::vector<std::string>& names, char* buf, int size) {
  if (buf == nullptr || size < 2) {
    if (buf && size == 1) buf[0] = 0;
    return 0;
  }
  int pos = 0;
  for (const std::string& n : names) {
    // Two bytes stay reserved for the closing NULs. With size 8, "ab" takes 3 bytes and leaves
    // room for 3, so "cdef" is cut to "cde" and the result is 6.
    int room = size - 2 - pos;
    if (room <= 0) break;
    int len = static_cast<int>(n.size());
    if (len > room) {
      std::memcpy(buf + pos, n.data(), static_cast<size_t>(room));
      pos += room;
      buf[pos++] = 0;
      buf[pos] = 0;
      return size - 2;
    }
    std::memcpy(buf + pos, n.data(), static_cast<size_t>(len));
    pos += len;
    buf[pos++] = 0;
  }
  buf[pos] = 0;
  return pos > 0 ? pos : 0;
}

}  // namespace

const std::string& windir() {
  // Worked out once, at first use; later changes to the environment have no effect.
  static const std::string d = [] {
    std::string w;
    if (const char* e = std::getenv("QUARN_WINDIR"); e && *e) {
      w = e;
    } else {
      const char* home = std::getenv("HOME");
      w = std::string(home && *home ? home : "/tmp") + "/.quarn";
    }
    while (w.size() > 1 && w.back() == '/') w.pop_back();
    // The directory and any of its parents that are missing are made, for
    // the owner alone; when that cannot be done the user is told why once.
    int failure = 0;
    // For /home/u/.quarn this tries /home, /home/u and then the whole path. Starting at 1 passes
    // over the leading slash.
    for (size_t at = 1; at <= w.size(); ++at) {
      if (at != w.size() && w[at] != '/') continue;
      const std::string part = w.substr(0, at);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) failure = errno;
    }
    struct stat st;
    // Only the final directory decides: a parent that could not be made does not matter if the
    // whole path is there.
    if (::stat(w.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (failure == 0) failure = ::stat(w.c_str(), &st) != 0 ? errno : ENOTDIR;
      std::fprintf(stderr, "quarn: cannot make the settings directory %s: %s\n", w.c_str(),
                   std::strerror(failure));
    }
    return w;
  }();
  return d;
}

std::string path_of(const char* file) {
  std::string f = file ? file : "";
  // A name with a slash is used as it stands. Others are matched in the settings directory without
  // regard to case, so "win.ini" finds WIN.INI. When nothing matches, the plain name is returned,
  // so that a write can create it.
  if (f.find('/') != std::string::npos) return f;
  const std::string& dir = windir();
  std::vector<std::string> names;
  if (qn::dos::directory_names(dir, &names)) {
    for (const std::string& n : names)
      if (iequal(n, f)) return dir + "/" + n;
  }
  return dir + "/" + f;
}

// A null section lists the section names and a null key lists the keys of one section. Sections
// that occur twice are read as one, since each heading decides anew whether its lines count.
int get_string(const char* section, const char* key, const char* deflt, char* buf, int size,
               const char* file) {
  std::vector<Line> lines = parse(path_of(file));
  if (section == nullptr) {
    std::vector<std::string> names;
    for (const Line& l : lines)
      if (l.kind == Line::Section) names.push_back(l.section);
    return copy_list(names, buf, size);
  }
  bool in = false;
  std::vector<std::string> keys;
  for (const Line& l : lines) {
    if (l.kind == Line::Section) {
      in = iequal(l.section, section);
    } else if (in && l.kind == Line::Key) {
      if (key == nullptr) {
        keys.push_back(l.key);
      } else if (iequal(l.key, key)) {
        // The first match wins, and an empty value is returned as empty, not replaced by the
        // default.
        return copy_out(l.value, buf, size);
      }
    }
  }
  if (key == nullptr) return copy_list(keys, buf, size);
  return copy_out(deflt ? deflt : "", buf, size);
}

std::string get(const char* section, const char* key, const char* deflt, const char* file) {
  // Values longer than 4095 characters are cut.
  std::vector<char> buf(4096);
  int n = get_string(section, key, deflt, buf.data(), static_cast<int>(buf.size()), file);
  return std::string(buf.data(), static_cast<size_t>(n));
}

int get_int(const char* section, const char* key, int deflt, const char* file) {
  std::string v = get(section, key, nullptr, file);
  if (v.empty()) return deflt;
  size_t i = 0;
  bool neg = false;
  if (v[0] == '-') {
    neg = true;
    i = 1;
  }
  // At least one digit must follow the optional minus: "12abc" gives 12, while "abc" and "+5" give
  // the default.
  if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return deflt;
  long n = 0;
  // Stopping at 100000000 keeps the number to nine digits, which fit an int: "1234567890" gives
  // 123456789.
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && n < 100000000)
    n = n * 10 + (v[i++] - '0');
  return static_cast<int>(neg ? -n : n);
}

// A null key removes the whole section and a null value removes the key.
bool write_string(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr) return false;
  std::string path = path_of(file);
  // A settings file that exists but cannot be read is never written: the
  // rest of what it holds would be lost.
  bool readable = true;
  std::vector<Line> lines = parse(path, &readable);
  if (!readable) {
    refused(path, errno);
    return false;
  }
  std::vector<std::string> out;
  bool in = false, found_section = false, done = false;
  size_t section_end = 0;  // index in out after the last line of the section
  for (const Line& l : lines) {
    if (l.kind == Line::Section) {
      if (in) section_end = out.size();
      in = iequal(l.section, section);
      if (in) {
        found_section = true;
        if (key == nullptr) continue;  // the whole section goes
      }
    } else if (in && key == nullptr) {
      continue;
    } else if (in && l.kind == Line::Key && !done && iequal(l.key, key)) {
      // Only the first match is changed, the one get_string would read. The key keeps its spelling
      // from the file.
      done = true;
      if (value != nullptr) out.push_back(l.key + "=" + value);
      continue;
    }
    out.push_back(l.text);
    if (in) section_end = out.size();
  }
  if (key != nullptr && value != nullptr && !done) {
    std::string entry = std::string(key) + "=" + value;
    if (found_section) {
      // Place the key behind the section's last key, before blank lines.
      size_t at = section_end;
      while (at > 0 && trim(out[at - 1]).empty()) --at;
      // With "[a]", "x=1" and a blank line, the new entry lands right behind "x=1" and the blank
      // line still parts it from the next section.
      out.insert(out.begin() + static_cast<long>(at), entry);
    } else {
      if (!out.empty() && !trim(out.back()).empty()) out.push_back("");
      out.push_back(std::string("[") + section + "]");
      out.push_back(entry);
    }
  }
  const bool written = textfile::write_lines(path, out);
  // Saved at once, because dropping the listings may change errno before it is reported.
  const int error = errno;
  // The file may be new: a listing kept for the directory no longer holds.
  qn::dos::forget_listings();
  if (!written) {
    refused(path, error);
    return false;
  }
  return true;
}

}  // namespace qn::profile
