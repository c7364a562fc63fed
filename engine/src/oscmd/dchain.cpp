// The command runner DCHAIN and its relatives NCHAIN and _START_RUNNER.
//
// DCHAIN carries out a drive change ("D:") or one of the built-in
// commands, or starts the outside program named by the text's first word
// with the rest of the text as its argument text, and waits for it while
// the message queue is pumped.  The text is never given to a command
// interpreter: the host starts the program from an argument vector.  The
// desktop's own programs (the program table) are found along the engine's
// search paths when they are not on the process's PATH.  The interpreter
// (COMMAND.PIF along the search paths) is started only by itself, for the
// empty command; on a terminal the empty command is the user's own
// interactive shell ($SHELL, else /bin/sh), run on the terminal that quarn
// lends it until it ends.  Every path obeys the operating-system command
// rule.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/chain.h"
#include "qn/console_vio.h"
#include "qn/dossys.h"
#include "qn/environment.h"
#include "qn/external_programs.h"
#include "qn/filesearch.h"
#include "qn/os_commands.h"
#include "qn/session.h"

namespace {

using namespace qn;

// The desktop's programs: a text that begins with the key (its trailing
// blank included) runs the program file.
struct ProgramKey {
  const char* key;
  const char* file;
};
constexpr ProgramKey kPrograms[] = {
    {"QNSCRIPT ", "QNSCRIPT.EXE"}, {"QNPLOTTR ", "QNPLOTTR.EXE"}, {"QNAS400 ", "QNAS400.EXE"},
    {"QNCOAX ", "QNCOAX.EXE"},     {"QNCALC ", "QNCALC.EXE"},     {"QNVT ", "KRIV.EXE"},
    {"KWE ", "KWE.EXE"},
};

constexpr int16_t kRefused = 99;
constexpr int kFailureNameBytes = 260;

bool starts_with_key(const std::string& text, const char* key) {
  const size_t n = std::strlen(key);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != key[i]) return false;
  }
  return true;
}

struct Start {
  bool started = false;
  uint16_t termination = 0;  // 0 when started
  std::string failed_name;
};

// Starts a program with its argument text and waits for its end.
Start run_program(const std::string& program, const std::string& argument_text, bool wait) {
  std::string args = program;
  args.push_back('\0');
  if (!argument_text.empty()) {
    args += argument_text;
    args.push_back('\0');
  }
  args.push_back('\0');
  char failure[kFailureNameBytes] = {};
  uint8_t results[4] = {};
  if (wait) _SETCALLEDFROMCALLDOS();
  uint16_t rc = DOSEXECPGM(failure, kFailureNameBytes, 0, args.data(), nullptr, results, program.c_str());
  if (wait) _UNSETCALLEDFROMCALLDOS();
  Start s;
  s.started = rc == 0;
  s.termination = os2::RC_TERMINATION.get(results);
  if (!s.started) {
    s.failed_name = failure;
    if (s.termination == 0) s.termination = 4;
  }
  return s;
}

// The user's interactive shell.
std::string user_shell() {
  const char* sh = std::getenv("SHELL");
  if (sh != nullptr && sh[0] == '/' && access(sh, X_OK) == 0) return sh;
  return "/bin/sh";
}

void report_failure(const Start& s) {
  using DebugfFn = int(const char*, ...);
  static const char kText[] = "Dchain Error!! Return Code ->%d\nError Object ->%s\n";
  if (DebugfFn* debugf = host::bind<DebugfFn>("_DEBUGF", "QNKEYIN")) {
    debugf(kText, static_cast<int>(s.termination), s.failed_name.c_str());
  } else {
    std::fprintf(stderr, kText, static_cast<int>(s.termination), s.failed_name.c_str());
  }
}

// The outside part of DCHAIN.
int16_t outside_command(const std::string& text, bool empty_command) {
  std::string interpreter;
  search::find("COMMAND.PIF", &interpreter);
  const ProgramKey* key = nullptr;
  if (!empty_command) {
    const size_t b = text.find_first_not_of(' ');
    const std::string t = b == std::string::npos ? std::string() : text.substr(b);
    for (const ProgramKey& k : kPrograms)
      if (starts_with_key(t, k.key)) {
        key = &k;
        break;
      }
  }
  uint8_t mode[console::modeinfo::BYTES] = {};
  console::modeinfo::LENGTH.set(mode, console::modeinfo::BYTES);
  VIOGETMODE(mode, 0);
  if (OSCMDNO() != 0) return kRefused;

  Start last;
  if (empty_command && session::lend_terminal()) {
    last = run_program(user_shell(), std::string(), true);
    session::take_terminal_back();
  } else if (empty_command) {
    last = run_program(interpreter, std::string(), true);
  } else {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) b = text.size();
    size_t e = text.find(' ', b);
    std::string program = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::string rest = e == std::string::npos ? std::string() : text.substr(e + 1);
    last = run_program(program, rest, true);
    if (!last.started && key != nullptr) {
      // The desktop's program file along the engine's search paths.
      std::string full;
      if (!search::find(key->file, &full)) full = key->file;
      last = run_program(full, rest, true);
    }
  }
  if (!last.started) report_failure(last);

  uint8_t now[console::modeinfo::BYTES] = {};
  console::modeinfo::LENGTH.set(now, console::modeinfo::BYTES);
  VIOGETMODE(now, 0);
  if (console::modeinfo::TYPE.get(now) != console::modeinfo::TYPE.get(mode)) VIOSETMODE(mode, 0);
  return static_cast<int16_t>(last.termination);
}

}  // namespace

QN_EXPORT int16_t DCHAIN(const int16_t* length, const char* text, int16_t* status) {
  const int n = length && text ? *length : 0;
  std::string t;
  if (n > 0) t.assign(text, strnlen(text, static_cast<size_t>(n)));
  if (n > 0) {
    // A drive change: a letter and ":" alone.
    size_t b = t.find_first_not_of(' ');
    if (b != std::string::npos && b + 1 < t.size() && t[b + 1] == ':' && (b + 2 == t.size() || t[b + 2] == ' ')) {
      const int drive = static_cast<unsigned char>(t[b]) - 64;
      if (drive >= 1 && drive <= 26) {
        if (OSCMDNO() != 0) {
          if (status) *status = kRefused;
          return 0;
        }
        if (DOSSELECTDISK(static_cast<uint16_t>(drive)) == 0) {
          if (status) *status = 0;
          return static_cast<int16_t>(drive);
        }
      }
    }
    switch (qn::oscmd::run_builtin(t)) {
      case qn::oscmd::Outcome::Done:
        if (status) *status = 0;
        return 0;
      case qn::oscmd::Outcome::Failed:
      case qn::oscmd::Outcome::Refused:
        if (status) *status = kRefused;
        return 0;
      case qn::oscmd::Outcome::NotBuiltIn: break;
    }
  }
  const int16_t st = outside_command(t, n <= 0);
  if (status) *status = st;
  return 0;
}

QN_EXPORT void NCHAIN(const char* name, int16_t* status) {
  std::string text(name ? name : "", name ? strnlen(name, 8) : 0);
  text.resize(8, ' ');
  text += "  ";
  int left = qn::currnt::CHARS_LEFT.get();
  int position = qn::currnt::SCAN_POSITION.get();
  const int line = static_cast<int>(qn::currnt::COMMAND_LINE.len);
  if (position < 0) position = 0;
  if (position > line) position = line;
  if (left < 0) left = 0;
  if (left > line - position) left = line - position;
  text.append(reinterpret_cast<const char*>(qn::currnt::COMMAND_LINE.ptr()) + position, static_cast<size_t>(left));
  int16_t length = static_cast<int16_t>(text.size());
  int16_t st = 0;
  DCHAIN(&length, text.c_str(), &st);
  if (status) *status = st;
}

QN_EXPORT int16_t _START_RUNNER(const char* program, const char* arguments) {
  if (OSCMDNO() != 0) return 2;
  char failure[20] = {};
  uint8_t results[4] = {};
  return DOSEXECPGM(failure, sizeof failure, 0, arguments, nullptr, results, program) == 0 ? 0 : 2;
}
