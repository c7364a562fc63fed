#include "qn/dosname.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>

#include "qn/codepage.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/profile.h"

namespace qn::dos {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Lexical normal form of a native absolute path: no "." or "..", no
// doubled or trailing slashes.
std::string normal_native(const std::string& p) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string c = p.substr(i, j - i);
    if (c.empty() || c == ".") {
    } else if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(c);
    }
    i = j;
  }
  std::string out;
  for (const std::string& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

std::string native_join(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// The components of the native path below root (root must cover it).
std::vector<std::string> below(const std::string& root, const std::string& path) {
  std::vector<std::string> out;
  std::string rest = root == "/" ? path.substr(1) : path.substr(root.size());
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == '/') ++i;
    size_t j = i;
    while (j < rest.size() && rest[j] != '/') ++j;
    if (j > i) out.push_back(rest.substr(i, j - i));
    i = j;
  }
  return out;
}

bool covers(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

struct DriveState {
  bool mapped = false;
  std::string root;  // normal native form
  std::string real;  // the root with links resolved (for covering tests)
  std::vector<std::string> cwd;  // native names below the root
};

struct State {
  bool loaded = false;
  DriveState drives[kDrives + 1];  // index 1 = A
  int current = 3;
  std::string native_cwd;  // the process's directory as last taken
};

State& state() {
  static State s;
  return s;
}

bool is_dir(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The drive whose root covers a native path most closely (lowest letter
// on a tie), 0 when none does.  *via_real tells whether it was matched
// through the resolved root.
int covering_drive(State& s, const std::string& path, bool use_real) {
  int best = 0;
  size_t best_len = 0;
  for (int d = 1; d <= kDrives; ++d) {
    const DriveState& ds = s.drives[d];
    if (!ds.mapped) continue;
    const std::string& r = use_real ? ds.real : ds.root;
    if (covers(r, path) && (best == 0 || r.size() > best_len)) {
      best = d;
      best_len = r.size();
    }
  }
  return best;
}

// The process's directory becomes the current drive and directory when a
// drive covers it.
void take_process_dir(State& s) {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return;
  s.native_cwd = cwd;
  std::string here = normal_native(cwd);
  int d = covering_drive(s, here, true);
  if (d != 0) {
    s.current = d;
    s.drives[d].cwd = below(s.drives[d].real, here);
  }
}

void load(State& s) {
  // The drive letters' settings are read from one settings file: its
  // directory is listed once for all of them.
  ListingPass pass;
  s = State{};
  s.loaded = true;
  for (int d = 1; d <= kDrives; ++d) {
    char key[2] = {static_cast<char>('A' + d - 1), 0};
    std::string v = profile::get("Drives", key, "", "WQUARN.INI");
    if (v.empty() && d == 3) v = "/";
    if (v.empty() || v[0] != '/') continue;
    DriveState& ds = s.drives[d];
    ds.mapped = true;
    ds.root = normal_native(v);
    char buf[PATH_MAX];
    ds.real = ::realpath(ds.root.c_str(), buf) ? normal_native(buf) : ds.root;
  }
  // The installation's own files are found whatever the map: when no
  // drive covers its directory, the last free letter does.
  const std::string& home = mod::dir();
  if (!home.empty() && home[0] == '/') {
    char buf[PATH_MAX];
    std::string real_home = ::realpath(home.c_str(), buf) ? normal_native(buf) : normal_native(home);
    if (covering_drive(s, real_home, true) == 0) {
      for (int d = kDrives; d >= 4; --d) {
        if (s.drives[d].mapped) continue;
        DriveState& ds = s.drives[d];
        ds.mapped = true;
        ds.root = ds.real = real_home;
        break;
      }
    }
  }
  s.current = s.drives[3].mapped ? 3 : 0;
  if (s.current == 0) {
    for (int d = 1; d <= kDrives; ++d)
      if (s.drives[d].mapped) {
        s.current = d;
        break;
      }
  }
  take_process_dir(s);
}

State& ready() {
  State& s = state();
  if (!s.loaded) {
    load(s);
  } else {
    // A program of the user's that changed its directory since (the
    // engine itself never does) has its names taken from the new one.
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr && s.native_cwd != cwd) take_process_dir(s);
  }
  return s;
}

int drive_or_current(State& s, int drive) { return drive == 0 ? s.current : drive; }

// A DOS path taken apart.
struct Parsed {
  int drive = 0;
  bool absolute = false;
  std::vector<std::string> parts;
};

// A trailing "." on a name says "no extension": REPORT. is REPORT.
std::string drop_trailing_dot(std::string c) {
  if (c.size() > 1 && c.back() == '.' && c != "..") c.pop_back();
  return c;
}

Parsed parse(State& s, std::string_view text) {
  Parsed p;
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') {
    p.drive = upper(text[0]) - 'A' + 1;
    text.remove_prefix(2);
  } else {
    p.drive = s.current;
  }
  p.absolute = !text.empty() && is_sep(text[0]);
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_sep(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !is_sep(text[j])) ++j;
    // The trailing dot goes first, so that "..." is taken as ".." below
    // and never reaches the file system as a name of its own.
    if (j > i) p.parts.push_back(drop_trailing_dot(std::string(text.substr(i, j - i))));
    i = j;
  }
  return p;
}

// The components from the drive's root: the current directory first for a
// relative path, "." and ".." taken lexically.
std::vector<std::string> full_parts(State& s, const Parsed& p) {
  std::vector<std::string> out;
  if (!p.absolute && p.drive >= 1 && p.drive <= kDrives) out = s.drives[p.drive].cwd;
  for (const std::string& c : p.parts) {
    if (c == ".") continue;
    if (c == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(c);
  }
  return out;
}

bool valid_drive(State& s, int d) { return d >= 1 && d <= kDrives && s.drives[d].mapped; }

// A native name (UTF-8) in the engine's code page, as a name typed at the
// console reaches the engine; the name itself when it is no UTF-8 or
// holds a character the code page lacks.
std::string oem_form(const std::string& native) {
  std::string out;
  size_t i = 0;
  bool changed = false;
  while (i < native.size()) {
    const auto c = static_cast<uint8_t>(native[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > native.size()) return native;
    char32_t u = c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<uint8_t>(native[i + k]);
      if ((b & 0xC0) != 0x80) return native;
      u = u << 6 | (b & 0x3F);
    }
    const int oem = cp::unicode_to_oem(u);
    if (oem < 0x80) return native;
    out += static_cast<char>(oem);
    changed = true;
    i += len;
  }
  return changed ? out : native;
}

// True when a text is UTF-8 throughout (ASCII included).
bool is_utf8(const std::string& t) {
  size_t i = 0;
  while (i < t.size()) {
    const auto c = static_cast<uint8_t>(t[i]);
    const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > t.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<uint8_t>(t[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The native spelling of a new name: bytes of the engine's code page (a
// name typed at the console) become UTF-8; UTF-8 stays as it is.
std::string native_spelling(const std::string& name) {
  if (is_utf8(name)) return name;
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<uint8_t>(ch);
    out += c < 0x80 ? std::string(1, ch) : cp::utf8(cp::oem_to_unicode(c));
  }
  return out;
}

// The listings kept while a listing pass is open.  A directory reached by
// two paths (/bin and /usr/bin where one is a link to the other, as in a
// search path that names both) is one directory, found by its device and
// inode number, and is read once for both.
//
// The listings of settled directories are carried on to the next pass (the
// start-up opens two, one after the other, over the same search path), and
// serve it only while the directory's status change time is what it was
// when the names were read.  Adding, removing or renaming a name sets that
// time to the present, and no call can set it back; a directory counts as
// settled when that time lay at least kSettled before the read began, so a
// change after the read, even on a file system that keeps whole seconds
// only, leaves a later time than the one kept.
constexpr time_t kSettled = 3;  // seconds

using Identity = std::pair<dev_t, ino_t>;

struct Listing {
  std::vector<std::string> names;
  struct timespec changed = {};  // the directory's status change time
  bool settled = false;
};

struct Listings {
  int open = 0;  // passes open
  std::vector<Listing> lists;
  std::map<std::string, size_t> by_path;      // native path -> lists
  std::map<Identity, size_t> by_identity;     // directory -> lists
  std::map<Identity, Listing> carried;        // settled listings of the last pass
  void clear() {
    lists.clear();
    by_path.clear();
    by_identity.clear();
  }
  // At the close of the outermost pass: its settled listings go on to the
  // next pass, the carried ones it did not use go.
  void close_pass() {
    carried.clear();
    for (const auto& [id, at] : by_identity)
      if (lists[at].settled) carried.emplace(id, std::move(lists[at]));
    clear();
  }
};

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Listings& listings() {
  static Listings l;
  return l;
}

// Reads the names of an open directory and closes it.
// A directory that cannot be read for want of memory is no missing
// directory: the shortage is counted, so callers say it as such.
bool read_open_directory(int fd, std::vector<std::string>* names) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    if (errno == ENOMEM) mem::note_shortage();
    ::close(fd);
    return false;
  }
  names->clear();
  try {
    while (struct dirent* e = ::readdir(d)) {
      const char* n = e->d_name;
      if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
      names->emplace_back(n);
    }
  } catch (const std::bad_alloc&) {
    mem::note_shortage();
    names->clear();
    ::closedir(d);
    return false;
  }
  ::closedir(d);
  return true;
}

// Finds a name in a native directory: the exact name first, else the
// first name in byte order that equals it without regard to case.  A
// native name also matches in its code-page form, so that a name typed at
// the console finds the file whose name holds the same letters in UTF-8.
bool find_entry(const std::string& dir, const std::string& want, std::string* found) {
  // "." and ".." are taken lexically before any look-up; as names they
  // would lead out of the drive.
  if (want.empty() || want == "." || want == "..") return false;
  struct stat st;
  if (::lstat(native_join(dir, want).c_str(), &st) == 0) {
    *found = want;
    return true;
  }
  std::vector<std::string> names;
  if (!directory_names(dir, &names)) return false;
  bool any = false;
  std::string best;
  for (const std::string& n : names) {
    const bool same = same_name(n, want) || (!is_utf8(want) && same_name(oem_form(n), want));
    if (same && (!any || n < best)) {
      best = n;
      any = true;
    }
  }
  if (any) *found = best;
  return any;
}

std::string dos_of(int drive, const std::vector<std::string>& parts) {
  std::string out;
  out += static_cast<char>('A' + drive - 1);
  out += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// The base and extension of a name (the extension after the last ".").
void split_name(std::string_view n, std::string_view* base, std::string_view* ext) {
  if (n == "." || n == "..") {
    *base = n;
    *ext = {};
    return;
  }
  size_t dot = n.rfind('.');
  if (dot == std::string_view::npos) {
    *base = n;
    *ext = {};
  } else {
    *base = n.substr(0, dot);
    *ext = n.substr(dot + 1);
  }
}

bool part_match(std::string_view p, std::string_view n) {
  size_t i = 0, j = 0;
  for (;;) {
    if (i == p.size()) return j == n.size();
    char c = p[i];
    if (c == '*') return true;
    if (c == '?') {
      if (j < n.size()) ++j;
      ++i;
      continue;
    }
    if (j == n.size() || upper(c) != upper(n[j])) return false;
    ++i;
    ++j;
  }
}

}  // namespace

bool directory_names(const std::string& native_dir, std::vector<std::string>* names) {
  Listings& l = listings();
  if (l.open != 0) {
    auto known = l.by_path.find(native_dir);
    if (known != l.by_path.end()) {
      *names = l.lists[known->second].names;
      return true;
    }
  }
  struct timespec began = {};
  if (l.open != 0) ::clock_gettime(CLOCK_REALTIME, &began);
  const int fd = ::open(native_dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (l.open == 0) return read_open_directory(fd, names);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const Identity id{st.st_dev, st.st_ino};
  auto same = l.by_identity.find(id);
  if (same != l.by_identity.end()) {
    ::close(fd);
    l.by_path.emplace(native_dir, same->second);
    *names = l.lists[same->second].names;
    return true;
  }
  Listing read;
  auto carried = l.carried.find(id);
  if (carried != l.carried.end() && same_time(carried->second.changed, st.st_ctim)) {
    ::close(fd);
    read = std::move(carried->second);
    l.carried.erase(carried);
  } else {
    if (!read_open_directory(fd, &read.names)) return false;
    read.changed = st.st_ctim;
    read.settled = st.st_ctim.tv_sec + kSettled <= began.tv_sec;
  }
  const size_t at = l.lists.size();
  l.lists.push_back(std::move(read));
  l.by_path.emplace(native_dir, at);
  l.by_identity.emplace(id, at);
  *names = l.lists[at].names;
  return true;
}

ListingPass::ListingPass() { ++listings().open; }

ListingPass::~ListingPass() {
  Listings& l = listings();
  if (--l.open == 0) l.close_pass();
}

void forget_listings() {
  listings().clear();
  listings().carried.clear();
}

void reload_drives() { load(state()); }

bool drive_mapped(int drive) { return valid_drive(ready(), drive); }

std::string drive_root(int drive) {
  State& s = ready();
  return valid_drive(s, drive) ? s.drives[drive].root : std::string();
}

uint32_t drive_map() {
  State& s = ready();
  uint32_t m = 0;
  for (int d = 1; d <= kDrives; ++d)
    if (s.drives[d].mapped) m |= 1u << (d - 1);
  return m;
}

int current_drive() { return ready().current; }

bool select_drive(int drive) {
  State& s = ready();
  if (!valid_drive(s, drive)) return false;
  s.current = drive;
  return true;
}

std::string current_dir(int drive) {
  State& s = ready();
  int d = drive_or_current(s, drive);
  if (!valid_drive(s, d)) return {};
  std::string full = dos_of(d, s.drives[d].cwd);
  return full.substr(3);
}

std::string full_current_dir(int drive) {
  State& s = ready();
  int d = drive_or_current(s, drive);
  if (!valid_drive(s, d)) return {};
  return dos_of(d, s.drives[d].cwd);
}

uint16_t change_dir(std::string_view dos_path) {
  Resolved r = resolve(dos_path, Want::Directory);
  if (r.error != 0) return r.error;
  State& s = ready();
  if (!covers(s.drives[r.drive].root, r.native)) return 3;
  s.drives[r.drive].cwd = below(s.drives[r.drive].root, r.native);
  return 0;
}

Device device_of(std::string_view c) {
  if (!c.empty() && c.back() == ':') c.remove_suffix(1);
  size_t dot = c.find('.');
  if (dot != std::string_view::npos) c = c.substr(0, dot);
  // Every device name has three or four characters: anything else is a
  // file, tested without building a copy of the name.
  if (c.size() != 3 && c.size() != 4) return Device::None;
  char u[4] = {};
  for (size_t i = 0; i < c.size(); ++i) u[i] = upper(c[i]);
  const std::string_view n(u, c.size());
  if (n == "CON") return Device::Con;
  if (n == "NUL") return Device::Nul;
  if (n == "PRN") return Device::Prn;
  if (n == "AUX") return Device::Aux;
  if (n.size() == 4 && n[3] >= '1' && n[3] <= '9') {
    if (n.substr(0, 3) == "LPT") return Device::Lpt;
    if (n.substr(0, 3) == "COM") return Device::Com;
  }
  return Device::None;
}

Resolved resolve(std::string_view dos_path, Want want) {
  State& s = ready();
  Resolved r;
  Parsed p = parse(s, dos_path);
  r.drive = p.drive;
  if (!valid_drive(s, p.drive)) {
    r.error = 15;
    return r;
  }
  if (dos_path.empty() && want != Want::Pattern) {
    r.error = want == Want::Directory ? 3 : 2;
    return r;
  }

  // The last part as written stays open for new names, patterns and
  // devices; "." and ".." there name directories (or, in a pattern, the
  // entries of those names).
  bool trailing = !dos_path.empty() && is_sep(dos_path.back());
  bool have_leaf = false;
  std::string leaf;
  if (!p.parts.empty() && !trailing) {
    const std::string& last = p.parts.back();
    bool dots = last == "." || last == "..";
    if (!dots) r.device = device_of(last);
    if (r.device != Device::None || want == Want::Pattern || (want == Want::Create && !dots)) {
      leaf = dots ? last : drop_trailing_dot(last);
      p.parts.pop_back();
      have_leaf = true;
    }
  }
  if (want == Want::Pattern && !have_leaf) have_leaf = true;  // an empty pattern
  std::vector<std::string> parts = full_parts(s, p);
  for (std::string& c : parts) c = drop_trailing_dot(c);

  std::string cur = s.drives[p.drive].root;
  // Whether cur has just been found to be a directory: each directory of
  // the path is asked once, not again as the next step's starting point.
  bool cur_is_dir = false;
  std::vector<std::string> found_parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& c = parts[i];
    bool last = i + 1 == parts.size() && !have_leaf;
    uint16_t missing = (last && want == Want::Existing) ? 2 : 3;
    std::string found;
    if (has_wildcards(c) || !(cur_is_dir || is_dir(cur)) || !find_entry(cur, c, &found)) {
      r.error = missing;
      return r;
    }
    std::string next = native_join(cur, found);
    if (!last && !is_dir(next)) {
      r.error = 3;
      return r;
    }
    cur = next;
    cur_is_dir = !last;
    found_parts.push_back(found);
  }
  if (have_leaf && !cur_is_dir && !is_dir(cur)) {
    r.error = 3;
    return r;
  }

  if (r.device != Device::None) {
    // A device is no directory: nobody changes into CON or NUL.
    if (want == Want::Directory) {
      r.device = Device::None;
      r.error = 3;
      return r;
    }
    r.native = r.device == Device::Nul ? "/dev/null" : "";
    found_parts.push_back(leaf);
    r.dos = dos_of(p.drive, found_parts);
    r.exists = true;
    return r;
  }
  if (want == Want::Pattern) {
    r.native = cur;
    r.dos = dos_of(p.drive, found_parts);
    r.pattern = leaf;
    r.exists = true;
    r.is_dir = true;
    return r;
  }
  if (have_leaf) {  // Create with a new or existing last part
    std::string found;
    if (find_entry(cur, leaf, &found)) {
      r.exists = true;
      r.is_dir = is_dir(native_join(cur, found));
    } else {
      found = native_spelling(leaf);
    }
    r.native = native_join(cur, found);
    found_parts.push_back(found);
    r.dos = dos_of(p.drive, found_parts);
    return r;
  }
  r.native = cur;
  r.dos = dos_of(p.drive, found_parts);
  r.exists = true;
  r.is_dir = is_dir(cur);
  if (want == Want::Directory && !r.is_dir) r.error = 3;
  return r;
}

std::string absolute(std::string_view dos_path, uint16_t* error) {
  State& s = ready();
  Parsed p = parse(s, dos_path);
  if (error) *error = valid_drive(s, p.drive) ? 0 : 15;
  std::vector<std::string> parts = full_parts(s, p);
  if (p.drive < 1 || p.drive > kDrives) p.drive = s.current;
  return dos_of(p.drive, parts);
}

std::string to_dos(const std::string& native) {
  if (native.empty() || native[0] != '/') return {};
  State& s = ready();
  std::string n = normal_native(native);
  int d = covering_drive(s, n, false);
  const std::string* root = d ? &s.drives[d].root : nullptr;
  if (d == 0) {
    char buf[PATH_MAX];
    if (::realpath(n.c_str(), buf) == nullptr) return {};
    n = normal_native(buf);
    d = covering_drive(s, n, true);
    if (d == 0) return {};
    root = &s.drives[d].real;
  }
  return dos_of(d, below(*root, n));
}

bool has_wildcards(std::string_view text) {
  return text.find('*') != std::string_view::npos || text.find('?') != std::string_view::npos;
}

bool match(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  split_name(pattern, &pb, &pe);
  split_name(name, &nb, &ne);
  return part_match(pb, nb) && part_match(pe, ne);
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (c == ';') {
      flush();
    } else if (c == ':' && !(cur.size() == 1 && is_letter(cur[0]))) {
      flush();
    } else {
      cur += c;
    }
  }
  flush();
  return out;
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !is_sep(out.back()) && out.back() != ':') out += '\\';
  out += name;
  return out;
}

}  // namespace qn::dos
