// Fuzzes the SCAN command line over an open database, and BROWSE started
// on a browse form.  A small file of one segment (a key, a name and a
// number) is loaded once through the HLI; the engine is started as a host starts it for one
// command at a time (ROOT with a limit of one command), and each input is
// the subcommand lines typed after "SCAN FILE EMP": moves, screening
// tests, displays, changes, inputs, deletions, saves.  When SCAN asks for
// a line the input does not have, the keyboard gives it "QUIT" (and, when
// that does not end it, "END" and a bare Enter), so that every run ends.
// Before each input the database file is put back as it was loaded.  An
// input may begin with a browse form: the bytes before its first 0x01 are
// written as the file's own form EMP.BRC and the command is BROWSE FILE EMP,
// whose set-up reads the form (a refused one ends BROWSE at once); the
// keyboard then gives Esc and F3 until BROWSE ends.
//
// What must hold: no crash, no sanitizer report; SCAN returns to the
// engine within a bound of lines asked for; and the engine still runs its
// next command afterwards (a further re-entry returns).
//
// Input: [a browse form, 0x01,] lines split at '\n' (at most 32, each at
// most 200 bytes).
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
#include "qn/dbeng/hli.h"
#include "qn/dosname.h"
#include "qn/exit.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/session.h"
#include "qn/task.h"
#include "qn/win.h"

namespace {

using namespace qn::dbeng;

const char* kMaster =
    "FILENAME=EMP, SUFFIX=QRN,$\n"
    "SEGNAME=S1, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n";

std::string g_dir, g_file;
void (*root)(const uint8_t*) = nullptr;
void ignore(const char*, size_t) {}

int32_t ld32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The file loaded through the HLI: its records put in one by one.
void load_file() {
  uint8_t fcb[FCB_BYTES];
  std::memset(fcb, ' ', FCB_BYTES);
  std::memcpy(fcb, "EMP     QRN     ", 16);
  std::memcpy(fcb + FCB_RIGHTS, "MODIFY  ", 8);
  std::memset(fcb + FCB_STATUS, 0, FCB_BYTES - FCB_STATUS);
  int32_t count = 3, mode = 1;
  hli_open(&count, fcb, &mode);
  check(ld32(fcb + FCB_STATUS) == 0);
  static uint8_t info[4 + 48 * 4];
  int32_t zero = 0, four = 4;
  void* info_args[8] = {info, &zero, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  hli_command(&four, "INFO", fcb, info_args);
  check(ld32(fcb + FCB_STATUS) == 0 && ld32(info) == 3);
  const char* names[] = {"SMITH", "BROWN", "JONES", "GREEN", "WHITE", "BLACK", "STONE", "WOODS"};
  char segment[8] = {'S', '1', ' ', ' ', ' ', ' ', ' ', ' '};
  for (int i = 0; i < 40; ++i) {
    // The answer positions (from 1) of each field at byte 44 of its
    // 48-byte entry: the texts as they stand, the number as a double.
    uint8_t values[128];
    std::memset(values, ' ', sizeof values);
    char id[8];
    std::snprintf(id, sizeof id, "A%03d", 100 + 10 * i);
    const char* texts[2] = {id, names[i % 8]};
    for (int f = 0; f < 2; ++f) {
      const size_t at = size_t(ld32(info + 4 + 48 * f + 44) - 1);
      check(at + std::strlen(texts[f]) <= sizeof values);
      std::memcpy(values + at, texts[f], std::strlen(texts[f]));
    }
    const double salary = 1000 + 37 * i + i / 100.0;
    const size_t at = size_t(ld32(info + 4 + 48 * 2 + 44) - 1);
    check(at + sizeof salary <= sizeof values);
    std::memcpy(values + at, &salary, sizeof salary);
    int32_t option = 2, six = 6;
    void* args[8] = {values, segment, &option, nullptr, nullptr, nullptr, nullptr, nullptr};
    hli_command(&six, "INP ", fcb, args);
    check(ld32(fcb + FCB_STATUS) == 0);
  }
  int32_t two = 2;
  void* none[8] = {};
  hli_command(&two, "CLO ", fcb, none);
  check(ld32(fcb + FCB_STATUS) == 0);
}

// The engine waited for a line: QUIT, then END, then a bare Enter; BROWSE
// waited for a key: Esc (which closes a menu or a box), then F3 (which
// leaves).
int waits = 0;
bool browsing = false;
bool give_line() {
  if (qn::key::pending() != 0) return false;
  ++waits;
  check(waits < 200);
  if (browsing && waits % 4 != 0) {
    uint8_t key[qn::key::RECORD_BYTES] = {};
    key[0] = waits % 2 == 1 ? 27 : 0;
    key[1] = waits % 2 == 1 ? 0x01 : 0x3D;
    KEYBOARD(qn::key::PUT, key);
    return true;
  }
  char quit[] = "QUIT\r", end[] = "END\r", enter[] = "\r";
  KEYBOARD(qn::key::TYPE, waits % 3 == 1 ? quit : waits % 3 == 2 ? end : enter);
  return true;
}

void type(const std::string& line) {
  std::string t = line + "\r";
  KEYBOARD(qn::key::TYPE, t.data());
}

// One command run by the engine as a host re-enters it.
void run_one() {
  qn::wenvir::COMMANDS_RUN.put(1);
  qn::wenvir::COMMAND_LIMIT.put(1);
  root(qn::mem::at(qn::task::command_tail(), 128));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/scan_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  g_dir = dir;
  setenv("TMPDIR", dir, 1);
  fuzz::take_modules_from(dir, QUARN_FUZZ_MODULES);
  // The installation's data files (messages, verbs, SCAN's texts and help).
  for (const auto& e : std::filesystem::directory_iterator(QUARN_FUZZ_DATA)) {
    const std::string name = e.path().filename().string(), ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".BIN" || ext == ".ERR" || name.rfind("SCANH", 0) == 0))
      std::filesystem::copy_file(e.path(), g_dir + "/" + name, std::filesystem::copy_options::overwrite_existing);
  }
  std::ofstream(g_dir + "/EMP.MAS") << kMaster;
  const std::string d = qn::dos::to_dos(g_dir);
  qn::dos::select_drive(d[0] - 'A' + 1);
  qn::dos::change_dir(d);
  load_file();
  std::ifstream in(g_dir + "/EMP.QRN", std::ios::binary);
  g_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  check(!g_file.empty());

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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t from = 0;
  {
    const void* mark = std::memchr(data, 1, size);
    std::ofstream form(g_dir + "/EMP.BRC", std::ios::binary | std::ios::trunc);
    if (mark != nullptr) {
      from = size_t(static_cast<const uint8_t*>(mark) - data) + 1;
      form.write(reinterpret_cast<const char*>(data), std::streamsize(from - 1));
    }
  }
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = from; i < size && lines.size() < 32; ++i) {
    if (data[i] == '\n' || data[i] == '\r') {
      lines.push_back(cur);
      cur.clear();
    } else if (cur.size() < 200 && data[i] != 0) {
      cur.push_back(char(data[i]));
    }
  }
  if (!cur.empty() && lines.size() < 32) lines.push_back(cur);
  {
    std::ofstream out(g_dir + "/EMP.QRN", std::ios::binary | std::ios::trunc);
    out.write(g_file.data(), std::streamsize(g_file.size()));
  }
  KEYBOARD(qn::key::FLUSH, nullptr);
  waits = 0;
  try {
    browsing = from > 0;
    type(browsing ? "BROWSE FILE EMP" : "SCAN FILE EMP");
    for (const std::string& l : lines) type(l);
    run_one();
    // The engine goes on: the next command runs and returns.
    KEYBOARD(qn::key::FLUSH, nullptr);
    waits = 0;
    browsing = false;
    type("? F");  // a command of its own, refused or answered
    run_one();
  } catch (const qn::EngineExit&) {
    // The engine's own orderly end (a FIN among the lines).
  }
  KEYBOARD(qn::key::FLUSH, nullptr);
  return 0;
}
