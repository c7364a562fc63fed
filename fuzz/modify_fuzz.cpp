// Fuzzes the MODIFY procedure text over one engine for many inputs: the
// statements, the data lines its forms read (FREEFORM, FIXFORM, PROMPT
// and CRTFORM rows typed as lines, FIXFORM and DATA ON from a file) and the
// CRTFORM screens it compiles.  A file of two segments (EMPINFO: a key, a
// name and a number; PAYINFO below it: a date and an amount) is created
// and loaded once; the engine is started as a host starts it for one
// command at a time (ROOT with a limit of one command), the ddname
// TRANSIN is defined on TRANS.DAT, and each input is one MODIFY FILE EMP:
// its procedure lines, the END that closes them, its data lines.  When the
// engine asks for a line the input does not have, the keyboard gives it
// "END" (and, when that does not end it, "QUIT" and a bare Enter), so that
// every run ends.  Before each input the database file is put back as it
// was loaded.
//
// The engine runs through many requests in one process, as a user's long
// session does: what a request leaves behind builds up.  So what must
// hold: no crash, no sanitizer report, never the engine's fatal end; the
// request returns within a bound of lines asked for; the engine runs its
// next command afterwards; and the core area in use after each request
// stays within 64 KB of what it was after the first one (its 2 MB running
// out was the fatal end of a long run), the files the process holds open
// within a few of the first one's.
//
// Input: procedure lines, [0x01, data lines, [0x01, the bytes of
// TRANS.DAT]]; lines split at '\n' (at most 48 in all, each at most 200
// bytes).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "qn/blocks/wenvir.h"
#include "qn/console.h"
#include "qn/core_memory.h"
#include "qn/dosname.h"
#include "qn/exit.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/session.h"
#include "qn/task.h"
#include "qn/win.h"

namespace {

const char* kMaster =
    "FILENAME=EMP, SUFFIX=QRN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n"
    "SEGNAME=PAYINFO, PARENT=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=PAY_DATE, ALIAS=PD, FORMAT=I6,$\n"
    "FIELDNAME=GROSS, ALIAS=GR, FORMAT=D8.2,$\n";

std::string g_dir, g_file;
void (*root)(const uint8_t*) = nullptr;
void ignore(const char*, size_t) {}

// The engine waited for a line: END, then QUIT, then a bare Enter.
int waits = 0;
bool give_line() {
  if (qn::key::pending() != 0) return false;
  ++waits;
  check(waits < 300);
  char end[] = "END\r", quit[] = "QUIT\r", enter[] = "\r";
  KEYBOARD(qn::key::TYPE, waits % 3 == 1 ? end : waits % 3 == 2 ? quit : enter);
  return true;
}

void type(const std::string& line) {
  std::string t = line + "\r";
  KEYBOARD(qn::key::TYPE, t.data());
}

// One command run by the engine as a host re-enters it; the fatal end is
// a find, the orderly one (a FIN reached as a command) is not.
void run_one() {
  qn::wenvir::COMMANDS_RUN.put(1);
  qn::wenvir::COMMAND_LIMIT.put(1);
  try {
    root(qn::mem::at(qn::task::command_tail(), 128));
  } catch (const qn::EngineExit& e) {
    if (e.fatal) std::fprintf(stderr, "the engine's fatal end (status %d)\n", e.status);
    check(!e.fatal);
  }
}

// A command of its own, its lines typed first.
void command(const std::vector<std::string>& lines) {
  KEYBOARD(qn::key::FLUSH, nullptr);
  waits = 0;
  for (const std::string& l : lines) type(l);
  run_one();
  KEYBOARD(qn::key::FLUSH, nullptr);
}

// What a request may leave behind: the core area in use, and the files
// the process holds open.
int32_t core_in_use() {
  int32_t used = 0, left = 0;
  CHKCOR(&used, &left);
  return used;
}
int open_descriptors() {
  int n = 0;
  std::error_code e;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", e); !e && it != std::filesystem::directory_iterator();
       it.increment(e))
    ++n;
  return n;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

int32_t settled_core = -1;
constexpr int32_t kMostGrowth = 64 * 1024;
int settled_descriptors = -1;
constexpr int kMostMoreDescriptors = 8;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/modify_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  g_dir = dir;
  setenv("TMPDIR", dir, 1);
  fuzz::take_modules_from(dir, QUARN_FUZZ_MODULES);
  // The installation's data files (messages, verbs).
  for (const auto& e : std::filesystem::directory_iterator(QUARN_FUZZ_DATA)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".BIN" || ext == ".ERR"))
      std::filesystem::copy_file(e.path(), g_dir + "/" + e.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  std::ofstream(g_dir + "/EMP.MAS") << kMaster;
  write_bytes(g_dir + "/TRANS.DAT", "A00001SMITH       1500\r\nA00002JONES       2500\r\n");
  const std::string d = qn::dos::to_dos(g_dir);
  qn::dos::select_drive(d[0] - 'A' + 1);
  qn::dos::change_dir(d);

  qn::session::set_face(qn::session::Face::Line);
  qn::task::set_command_tail(" NOMENU");
  fuzz::setup();
  if (qn::mod::load_user("QNSCREEN") == 0 || qn::mod::load_user("QNKEYIN") == 0 ||
      qn::mod::load_user("QNSHARE") == 0 || qn::mod::load_user("QNUPDATE") == 0) {
    std::fprintf(stderr, "%s\n", qn::mod::last_error().c_str());
    std::abort();
  }
  root = reinterpret_cast<void (*)(const uint8_t*)>(qn::mod::sym(qn::mod::load("QNCORE"), "ROOT"));
  check(root != nullptr);
  fuzz::silence_stdout();
  qn::console::set_writer(&ignore);
  qn::win::add_source(give_line);
  // The start-up, with no command run.
  qn::wenvir::COMMANDS_RUN.put(0);
  qn::wenvir::COMMAND_LIMIT.put(1);
  root(qn::mem::at(qn::task::command_tail(), 128));
  // The file made and loaded: three employees, two with pay records.
  command({"CREATE FILE EMP"});
  command({"MODIFY FILE EMP", "FREEFORM EMP_ID LAST_NAME SALARY PAY_DATE GROSS", "MATCH EMP_ID",
           "ON NOMATCH INCLUDE", "ON MATCH CONTINUE TO PAYINFO", "MATCH PAY_DATE", "ON NOMATCH INCLUDE",
           "ON MATCH REJECT", "END", "A00001,SMITH,1500,1,100", "A00001,SMITH,1500,2,200",
           "A00002,JONES,2500,1,300", "A00003,BROWN,900,3,50", "END"});
  command({"FILEDEF TRANSIN DISK TRANS.DAT"});
  std::ifstream in(g_dir + "/EMP.QRN", std::ios::binary);
  g_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  check(!g_file.empty());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The three parts: procedure lines, data lines, TRANS.DAT.
  std::vector<std::string> procedure, lines;
  std::string trans;
  int part = 0;
  std::string cur;
  size_t count = 0;
  auto end_line = [&] {
    if (count < 48) (part == 0 ? procedure : lines).push_back(cur);
    ++count;
    cur.clear();
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (part == 2) {
      trans.push_back(char(c));
    } else if (c == 1) {
      if (!cur.empty()) end_line();
      ++part;
    } else if (c == '\n' || c == '\r') {
      end_line();
    } else if (cur.size() < 200 && c != 0) {
      cur.push_back(char(c));
    }
  }
  if (!cur.empty() && part < 2) end_line();
  write_bytes(g_dir + "/EMP.QRN", g_file);
  write_bytes(g_dir + "/TRANS.DAT", trans);

  std::vector<std::string> typed = {"MODIFY FILE EMP"};
  typed.insert(typed.end(), procedure.begin(), procedure.end());
  if (part > 0) {
    typed.push_back("END");
    typed.insert(typed.end(), lines.begin(), lines.end());
  }
  command(typed);
  // The engine goes on: the next command runs and returns.
  command({"? F"});

  // Nothing builds up from one request to the next: the core in use
  // stays near what it was after the first request (a block a session
  // takes once, a cache or a ddname defined, is not a build-up; a request
  // that keeps even one granule is, long before the core runs out).
  const int32_t used = core_in_use();
  if (settled_core < 0) settled_core = used;
  if (std::getenv("QUARN_FUZZ_CORE_REPORT")) std::fprintf(stderr, "core in use %d\n", used);
  if (used > settled_core + kMostGrowth)
    std::fprintf(stderr, "core in use: %d after the first request, %d now\n", settled_core, used);
  check(used <= settled_core + kMostGrowth);
  // Nor do the files it opened stay open.
  const int descriptors = open_descriptors();
  if (settled_descriptors < 0) settled_descriptors = descriptors;
  if (descriptors > settled_descriptors + kMostMoreDescriptors)
    std::fprintf(stderr, "open files: %d after the first request, %d now\n", settled_descriptors, descriptors);
  check(descriptors <= settled_descriptors + kMostMoreDescriptors);
  return 0;
}
