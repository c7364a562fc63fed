// Fuzzes the built-in operating-system commands' reading of their
// argument texts (COPY, DEL, DIR, TYPE, REN, CD, MD, RD and the others,
// with their switches, patterns and redirections), run for real over a
// sandbox.  Every drive letter is mapped (the [Drives] setting of the
// harness's own WQUARN.INI) to a directory of its own inside a fresh
// sandbox, the working directory is C:'s root, and before each input C:
// holds a few files and a directory again.  Beside the sandbox, in its
// parent, lie a file and a directory that no command may reach.
//
// What must hold: no crash; the command's answer is one of its outcomes;
// nothing outside the sandbox changes (the parent's entries, their sizes,
// times and contents are as they were, whatever the text names); and the
// process's working directory is never changed.
//
// Input: the command text.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "private_dir.h"
#include "engine_harness.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/dosname.h"
#include "qn/exit.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/os_commands.h"

namespace {

using fuzz::setup;
using fuzz::table;
std::string parent, box, work;
void ignore(const char*, size_t) {}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string read_file(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          remove_tree(path + "/" + e->d_name);
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Everything under a directory but the sandbox: each entry's kind, size,
// modification time and (for files) contents.
using Snapshot = std::map<std::string, std::string>;
void snapshot(const std::string& dir, const std::string& skip, Snapshot& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string p = dir + "/" + e->d_name;
    if (p == skip) continue;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) v += " " + read_file(p);
    out[p] = v;
    if (S_ISDIR(st.st_mode)) snapshot(p, skip, out);
  }
  closedir(d);
}

Snapshot before;

// The drives as each input finds them: empty but for C:'s files and
// directory and one file on D:.  The drives' roots themselves stay (C:'s
// is the working directory).
void clear_dir(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) remove_tree(dir + "/" + e->d_name);
    closedir(d);
  }
}

void fill_drive() {
  mkdir(box.c_str(), 0700);
  chmod(box.c_str(), 0700);
  for (char c = 'A'; c <= 'Z'; ++c) {
    const std::string d = box + "/" + c;
    mkdir(d.c_str(), 0700);
    chmod(d.c_str(), 0700);
    clear_dir(d);
  }
  write_file(work + "/REPORT.TXT", "line one\r\nline two\r\n\x1a");
  write_file(work + "/DATA.DAT", std::string(300, 'x'));
  write_file(work + "/EMPTY", "");
  mkdir((work + "/SUB").c_str(), 0700);
  write_file(work + "/SUB/INNER.TXT", "inner\r\n");
  write_file(box + "/D/OTHER.TXT", "other drive\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/oscmd_fuzzXXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  fuzz::remove_at_exit(dir);
  parent = dir;
  box = parent + "/box";
  work = box + "/C";
  char windows[] = "/tmp/oscmd_fuzz_windowsXXXXXX";
  if (mkdtemp(windows) == nullptr) std::abort();
  fuzz::remove_at_exit(windows);
  const std::string windir = windows;
  // What lies beside the sandbox, out of every drive's reach.
  write_file(parent + "/OUTSIDE.TXT", "must stay\r\n");
  mkdir((parent + "/OUTDIR").c_str(), 0700);
  write_file(parent + "/OUTDIR/KEEP.TXT", "must stay too\r\n");
  std::string ini = "[Drives]\r\n";
  for (char c = 'A'; c <= 'Z'; ++c) ini += std::string(1, c) + "=" + box + "/" + c + "\r\n";
  write_file(windir + "/WQUARN.INI", ini);
  setenv("QUARN_WINDIR", windir.c_str(), 1);
  setenv("PATH", work.c_str(), 1);
  setenv("TMPDIR", work.c_str(), 1);
  unsetenv("QRNPATH");
  fill_drive();
  if (chdir(work.c_str()) != 0) std::abort();
  setup();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);  // COPY CON reads nothing
    dup2(null, STDOUT_FILENO);
  }
  qn::console::set_writer(&ignore);
  snapshot(parent, box, before);
  check(before.size() == 3);  // the file, the directory and its file
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  fill_drive();
  qn::dos::reload_drives();
  check(qn::dos::drive_mapped(3));
  const std::string text(reinterpret_cast<const char*>(data), size);
  qn::oscmd::Outcome o = qn::oscmd::Outcome::NotBuiltIn;
  try {
    o = qn::oscmd::run_builtin(text);
  } catch (const qn::EngineExit&) {
    check(false);  // a built-in command never ends the engine
  }
  check(o == qn::oscmd::Outcome::NotBuiltIn || o == qn::oscmd::Outcome::Done || o == qn::oscmd::Outcome::Failed ||
        o == qn::oscmd::Outcome::Refused);
  char cwd[4096];
  check(getcwd(cwd, sizeof cwd) != nullptr && work == cwd);
  Snapshot after;
  snapshot(parent, box, after);
  if (after != before) {
    for (const auto& [k, v] : after)
      if (before.count(k) == 0 || before[k] != v) std::fprintf(stderr, "changed or new: %s\n", k.c_str());
    for (const auto& [k, v] : before)
      if (after.count(k) == 0) std::fprintf(stderr, "gone: %s\n", k.c_str());
    check(after == before);
  }
  return 0;
}
