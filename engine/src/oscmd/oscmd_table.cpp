// The table of built-in commands and its look-up; CD, MD, RD, the screen
// line switches; the change-directory service MCHDIR and CHDIR.
#include <cstring>
#include <string>

#include "oscmd/oscmd_internal.h"
#include "qn/chain.h"
#include "qn/clib.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/environment.h"
#include "qn/os_commands.h"

namespace qn::oscmd {
namespace {

using Handler = bool (*)(std::string);

// Names are kept in upper case, because run_builtin folds only the typed letters before it
// compares them. A handler gets the trimmed text after the command word and returns true on
// success.
struct Command {
  const char* name;
  Handler handler;
};

// The sixteen built-in commands, looked up in this order.
constexpr Command kCommands[] = {
    {"COPY", cmd_copy},       {"DELETE", cmd_delete}, {"DEL", cmd_delete}, {"DIR", cmd_dir},
    {"ERASE", cmd_delete},    {"TYPE", cmd_type},     {"25LINES", cmd_25lines}, {"43LINES", cmd_43lines},
    {"CD", cmd_chdir},        {"CHDIR", cmd_chdir},   {"MD", cmd_mkdir},   {"MKDIR", cmd_mkdir},
    {"RD", cmd_rmdir},        {"RENAME", cmd_rename}, {"REN", cmd_rename}, {"RMDIR", cmd_rmdir},
};

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool set_lines(int16_t rows) {
  using SetlinFn = void(const int16_t*);
  SetlinFn* setlin = host::bind<SetlinFn>("SETLIN", "QNSCREEN");
  if (setlin == nullptr) return false;
  setlin(&rows);
  return true;
}

// The current directory of a drive (0: the current one) as "X:\DIR".
bool current_directory(int drive, std::string* out) {
  // The zero fill matters: for drive 0 the path stays empty, which MCHDIR reads as a question
  // about the current drive. Drive 3 puts "C:" there instead.
  char path[kPathBytes] = {};
  if (drive != 0) {
    path[0] = static_cast<char>('A' + drive - 1);
    path[1] = ':';
  }
  // MCHDIR writes its result back over the operation, so this has to be a fresh variable for each
  // call.
  int16_t operation = 1;
  if (MCHDIR(path, &operation) != 0) return false;
  *out = path;
  return true;
}

}  // namespace

// Finds the command whose name begins the text and ends there at a blank, a control character or
// the end of the text. "DIR C:" runs cmd_dir, while "DIR/W" is NotBuiltIn because "/" follows the
// name.
Outcome run_builtin(std::string_view text) {
  std::string t = trim(text);
  for (const Command& c : kCommands) {
    const size_t n = std::strlen(c.name);
    if (t.size() < n) continue;
    bool same = true;
    for (size_t i = 0; i < n && same; ++i) same = upper_char(t[i]) == c.name[i];
    if (!same || (t.size() > n && static_cast<unsigned char>(t[n]) > ' ')) continue;
    // Asked only once a name has matched, so an unknown word gives NotBuiltIn even when commands
    // are refused.
    if (OSCMDNO() != 0) return Outcome::Refused;
    reset_output();
    bool done = false;
    try {
      done = c.handler(trim(std::string_view(t).substr(n)));
    } catch (...) {
      // The redirection file is closed and unfinished text printed before the exception travels
      // on; otherwise the handle would stay open until the next command resets the output.
      end_output();
      throw;
    }
    // This must come before output_lost is read, since printing the pending text or closing the
    // file can still fail and turn a finished command into a failed one.
    end_output();
    set_paging(PAGING_OFF);
    return done && !output_lost() ? Outcome::Done : Outcome::Failed;
  }
  return Outcome::NotBuiltIn;
}

bool cmd_25lines(std::string) { return set_lines(25); }
bool cmd_43lines(std::string) { return set_lines(43); }

bool cmd_mkdir(std::string text) {
  std::string name = first_word(text);
  return !name.empty() && _MKDIR(name.c_str()) == 0;
}

bool cmd_rmdir(std::string text) {
  std::string name = first_word(text);
  return !name.empty() && _RMDIR(name.c_str()) == 0;
}

// Without an argument, or with a bare drive such as "D:", the current directory is shown; anything
// longer changes it. The drive number runs from 1 for A, so "d:" gives 4, and 0 means that no
// drive was typed.
bool cmd_chdir(std::string text) {
  const std::string arg = trim(text);
  int drive = 0;
  if (arg.size() >= 2 && arg[1] == ':') {
    const char letter = upper_char(arg[0]);
    if (letter < 'A' || letter > 'Z') {
      print("Invalid drive specification ( %c ).\n", arg[0]);
      return false;
    }
    drive = letter - 'A' + 1;
  }
  if (arg.empty() || (arg.size() == 2 && drive != 0)) {
    std::string dir;
    if (!current_directory(drive, &dir)) {
      if (drive != 0) print("Invalid drive specification ( %c ).\n", static_cast<char>('A' + drive - 1));
      else print("Current drive is invalid.\n");
      return false;
    }
    print("Current directory is: %s\n", dir.c_str());
    return true;
  }
  if (DOSCHDIR(arg.c_str(), 0) != 0) {
    print("Directory %s not found.\n", arg.c_str());
    return false;
  }
  // The report shows the directory as the system now gives it, not as typed; the typed text serves
  // only when that query fails.
  std::string dir;
  if (!current_directory(drive, &dir)) dir = arg;
  print("Directory set to: %s\n", dir.c_str());
  return true;
}

}  // namespace qn::oscmd

using namespace qn;

// Operations 0 and 2 set a directory, 1 and 3 ask for it; other values, or a null pointer, give
// 999. For a query the caller's buffer must have room for kPathBytes bytes, because the answer is
// copied over the path.
QN_EXPORT int32_t MCHDIR(char* path, int16_t* operation) {
  constexpr int16_t kFailed = 999;
  const int16_t op = operation ? *operation : -1;
  int32_t result = kFailed;
  if (path != nullptr && (op == 0 || op == 2)) {
    std::string p = oscmd::trim(std::string_view(path, strnlen(path, 4096)));
    bool ok = true;
    const bool has_drive = p.size() >= 2 && p[1] == ':';
    if (op == 0) {
      // For operation 0 the disk is selected first: "C:\DOS" selects disk 3, loses its "C:" and
      // leaves "\DOS" for DOSCHDIR. A plain "C:" leaves nothing, so only the disk changes.
      const char letter = p.empty() ? 0 : oscmd::upper(p.substr(0, 1))[0];
      ok = letter >= 'A' && letter <= 'Z' && DOSSELECTDISK(static_cast<uint16_t>(letter - 'A' + 1)) == 0;
    }
    if (ok && has_drive) p.erase(0, 2);
    if (ok && !p.empty()) ok = DOSCHDIR(p.c_str(), 0) == 0;
    if (ok) result = 0;
  } else if (path != nullptr && (op == 1 || op == 3)) {
    uint16_t drive = 0;
    if (path[0] != 0 && path[1] == ':') {
      const char letter = oscmd::upper(std::string_view(path, 1))[0];
      // 0xFFFF marks a character that is no drive letter, and the query below is then skipped.
      drive = letter >= 'A' && letter <= 'Z' ? static_cast<uint16_t>(letter - 'A' + 1) : 0xFFFF;
    } else {
      uint32_t map = 0;
      DOSQCURDISK(&drive, &map);
    }
    char dir[oscmd::kPathBytes];
    uint16_t length = sizeof dir;
    if (drive != 0xFFFF && DOSQCURDIR(drive, dir, &length) == 0) {
      std::string answer = op == 1 ? std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" : std::string();
      answer += dir;
      // The strict comparison leaves one byte for the closing zero; a longer answer fails and the
      // caller's path stays as it was.
      if (answer.size() < static_cast<size_t>(oscmd::kPathBytes)) {
        std::memcpy(path, answer.c_str(), answer.size() + 1);
        result = 0;
      }
    }
  }
  if (operation) *operation = static_cast<int16_t>(result);
  return result;
}

// Operation 1 becomes 3, so the answer comes without the drive and root: "DOS" where MCHDIR would
// give "C:\DOS".
QN_EXPORT int32_t CHDIR(char* path, int16_t* operation) {
  if (operation && *operation == 1) *operation = 3;
  return MCHDIR(path, operation);
}
