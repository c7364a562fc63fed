// Fuzzes the DOS-name layer with random drive maps, current directories
// and DOS names over a small tree of directories.  Every name that
// resolves must lie inside its drive's root, and an existing one must
// resolve back to the same file from the DOS path it was given and from
// the DOS path of its native path.
//
// Input: byte 0 picks the drive map, byte 1 the kind of resolution; the
// rest is split at the byte 0xFF into a path to change to and a name, each
// byte of which is a piece of a DOS path (a separator, dots, a name, a
// drive, a device, a wildcard) or, above the pieces, a raw byte.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "private_dir.h"
#include "qn/dosname.h"

namespace {

void check(bool ok, const char* what, const std::string& detail) {
  if (ok) return;
  std::fprintf(stderr, "dosname_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::string& base() {
  static std::string b;
  return b;
}

void make(const std::string& rel, bool dir) {
  const std::string p = base() + "/" + rel;
  if (dir) {
    ::mkdir(p.c_str(), 0755);
  } else {
    std::ofstream(p) << rel << "\n";
  }
}

// The sandbox: roots r0 (with SUB, SUB/DEEP) and r1 side by side, and a
// file beside them that no drive may reach.
void build_tree() {
  char tmpl[] = "/tmp/qn-dosname-fuzz-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  fuzz::remove_at_exit(tmpl);
  char real[PATH_MAX];
  base() = ::realpath(tmpl, real) ? real : tmpl;
  for (const char* d : {"r0", "r0/SUB", "r0/SUB/DEEP", "r0/Mixed", "r1", "r1/SUB", "win"}) make(d, true);
  for (const char* f : {"OUTSIDE.TXT", "r0/A.TXT", "r0/SUB/B.TXT", "r0/SUB/DEEP/C.TXT", "r0/Mixed/Low.txt",
                        "r1/A.TXT", "r0/\xC3\xBC.TXT"})
    make(f, false);
  ::setenv("QUARN_WINDIR", (base() + "/win").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(base(), ignored);
  });
}

// Drive maps: C always maps (never to "/"), the others by the bits.
void write_map(uint8_t pick) {
  static const char* const roots[] = {"r0", "r1", "r0/SUB", "r0/SUB/DEEP"};
  std::string ini = "[Drives]\nC=" + base() + "/" + roots[pick & 1] + "\n";
  if (pick & 2) ini += "D=" + base() + "/" + roots[(pick >> 4) & 3] + "\n";
  if (pick & 4) ini += "E=" + base() + "/" + roots[(pick >> 6) & 3] + "/\n";
  if (pick & 8) ini += "F=relative/not/mapped\n";
  std::ofstream(base() + "/win/WQUARN.INI") << ini;
  qn::dos::reload_drives();
}

const char* const kPieces[] = {"\\", "/", ".", "..", "...", "....", ". .", "SUB", "sub", "DEEP", "A.TXT", "a.txt",
                               "B.TXT", "C.TXT", "MIXED", "LOW.TXT", "OUTSIDE.TXT", "C:", "D:", "E:", "F:", "Z:",
                               "CON", "NUL.TXT", "PRN:", "*", "?", "*.*", " ", "X", ":", "\x81.TXT", "NEW.TXT", "\\\\",
                               "..\\", "\\..", "r0", "win", "~"};
constexpr size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];

std::string spell(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && out.size() < 160; ++i) {
    if (p[i] < kPieceCount)
      out += kPieces[p[i]];
    else
      out += static_cast<char>(p[i]);
  }
  return out;
}

bool inside(const std::string& root, const std::string& path) {
  if (root.empty() || path.empty()) return false;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string real_of(const std::string& native) {
  char buf[PATH_MAX];
  return ::realpath(native.c_str(), buf) ? std::string(buf) : std::string();
}

void check_inside(const qn::dos::Resolved& r, const std::string& name) {
  const std::string root = qn::dos::drive_root(r.drive);
  check(!root.empty(), "resolved on an unmapped drive", name);
  check(inside(root, r.native), "outside its drive's root", name + " -> " + r.native + " (root " + root + ")");
  // What the file system makes of it lies inside too.
  const std::string real_root = real_of(root);
  std::string probe = r.exists ? r.native : r.native.substr(0, r.native.rfind('/'));
  if (probe.empty()) probe = "/";
  const std::string real = real_of(probe);
  if (!real.empty())
    check(inside(real_root, real), "the file system puts it outside", name + " -> " + real);
  check(!inside(base() + "/OUTSIDE.TXT", real_of(r.native)), "reached the file beside the roots", name);
}

void check_round_trip(const qn::dos::Resolved& r, const std::string& name) {
  if (!r.exists) return;
  const std::string real = real_of(r.native);
  qn::dos::Resolved again = qn::dos::resolve(r.dos, qn::dos::Want::Existing);
  check(again.error == 0 && real_of(again.native) == real, "its DOS path names another file",
        name + " -> " + r.dos + " -> " + again.native);
  const std::string dos = qn::dos::to_dos(r.native);
  check(!dos.empty(), "its native path has no DOS path", r.native);
  qn::dos::Resolved back = qn::dos::resolve(dos, qn::dos::Want::Existing);
  check(back.error == 0 && real_of(back.native) == real, "its native path's DOS path names another file",
        r.native + " -> " + dos + " -> " + back.native);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  build_tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  write_map(data[0]);
  const uint8_t kind = data[1];
  const uint8_t* rest = data + 2;
  size_t n = size - 2, split = n;
  for (size_t i = 0; i < n; ++i)
    if (rest[i] == 0xFF) {
      split = i;
      break;
    }
  const std::string cd = spell(rest, split);
  const std::string name = split < n ? spell(rest + split + 1, n - split - 1) : cd;
  if (split < n) {
    qn::dos::change_dir(cd);
    qn::dos::Resolved here = qn::dos::resolve(qn::dos::full_current_dir(), qn::dos::Want::Directory);
    check(here.error == 0 && inside(qn::dos::drive_root(here.drive), here.native), "the current directory left its drive",
          cd + " -> " + qn::dos::full_current_dir());
  }
  static const qn::dos::Want kWants[] = {qn::dos::Want::Existing, qn::dos::Want::Create, qn::dos::Want::Directory,
                                         qn::dos::Want::Pattern};
  qn::dos::Resolved r = qn::dos::resolve(name, kWants[kind & 3]);
  if (r.error == 0 && r.device == qn::dos::Device::None) {
    check_inside(r, name);
    check_round_trip(r, name);
  }
  // The lexical form stays on its drive as well.
  uint16_t error = 0;
  const std::string abs = qn::dos::absolute(name, &error);
  check(abs.size() >= 3 && abs[1] == ':' && abs[2] == '\\', "an absolute path without its root", abs);
  check(abs.find("\\..\\") == std::string::npos && abs.find("\\.\\") == std::string::npos &&
            (abs.size() < 3 || abs.compare(abs.size() - 3, 3, "\\..") != 0),
        "dots left in an absolute path", name + " -> " + abs);
  return 0;
}
