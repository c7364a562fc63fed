// The two start-up settings the command loop applies at its first entry:
// the parameter file run as a SET command, and the profile procedure run
// as the first command.
#include <cstring>
#include <string>
#include <string_view>

#include "options/options_imports.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/penvir.h"
#include "qn/chain.h"
#include "qn/dftable.h"
#include "qn/engine_steps.h"
#include "qn/filedef.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/ntm_name.h"

namespace qn::steps {

namespace {

// Turns the start-up text into commands by filling the shared CURRNT line and scan fields and
// setting the FUNCM verb number. The parameter step looks its file up and then carries the SET
// command out itself through CHAIN. The profile step only prepares the line and verb and reports 1
// through result, leaving the run to its caller. Both overwrite the same line and verb, so one
// command must be finished before the other step is called. Keywords are found by plain substring
// search, which makes the order of the tests matter.
constexpr size_t kTextLimit = 2048;
constexpr size_t kLine = 80;
constexpr size_t kNameKept = 65;
constexpr int32_t kSetVerb = 9;
constexpr int32_t kExVerb = 6;

// The text after its length byte, to its first zero byte; false when no
// zero byte lies within the first 2048 characters.
bool text_of(const uint8_t* command_text, std::string_view* out) {
  *out = {};
  // Null gives an empty view and false. An unterminated text also gives false, but out still holds
  // its first 2048 characters, and parameter_file_step searches those because it ignores the
  // result.
  if (command_text == nullptr) return false;
  const char* t = reinterpret_cast<const char*>(command_text + 1);
  size_t n = strnlen(t, kTextLimit);
  *out = std::string_view(t, n);
  return n < kTextLimit;
}

bool run_only() {
  int32_t mode = envir::RUN_MODE.get();
  return mode == 2 || mode == 4;
}

// An 18-character name from a DOS file name; a blank mode becomes "*".
void engine_name(const std::string& file, uint8_t* name) {
  std::memset(name, ' ', 18);
  int16_t length = static_cast<int16_t>(file.size());
  DO2CMS(&length, file.c_str(), name);
  qn::ntmrec::default_mode(name);
}

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The command line: the text blank-padded to 80 characters.
void set_line(const std::string& text, int16_t position, int16_t left) {
  uint8_t* line = currnt::COMMAND_LINE.ptr();
  std::memset(line, ' ', kLine);
  std::memcpy(line, text.data(), text.size() < kLine ? text.size() : kLine);
  currnt::SCAN_POSITION.put(position);
  currnt::CHARS_LEFT.put(left);
}

bool exists(const uint8_t* name) {
  // Starts at 1 so that a STATE call that leaves rc alone counts as not found.
  int16_t rc = 1;
  STATE(name, &rc);
  return rc == 0;
}

}  // namespace

void parameter_file_step(const uint8_t* command_text) {
  std::string_view t;
  text_of(command_text, &t);
  // Has to come before the search for QRNPARM, which would also match inside NOQRNPARM.
  if (t.find("NOQRNPARM") != std::string_view::npos) return;
  uint8_t name[18];
  std::memcpy(name, "QRNPARM CFG     * ", 18);
  size_t at = t.find("QRNPARM");
  if (at != std::string_view::npos) {
    size_t p = at + 7;
    while (p < t.size() && t[p] == ' ') ++p;
    // A QRNPARM with no "=" or no name after it ends the step, and the default file is not tried.
    // "QRNPARM = A.CFG EX" yields A.CFG.
    if (p >= t.size() || t[p] != '=') return;
    ++p;
    while (p < t.size() && t[p] == ' ') ++p;
    size_t e = p;
    while (e < t.size() && t[e] != ' ') ++e;
    if (e == p) return;
    engine_name(std::string(t.substr(p, e - p)), name);
  }
  if (!exists(name)) return;

  std::string file = trimmed(name, 8);
  std::string type = trimmed(name + 8, 3);
  std::string line = "SET USING=" + file + "." + type;
  // The default file gives "SET USING=QRNPARM.CFG", 21 characters; position 4 lies just past "SET
  // ", since the verb is passed by number. The longest line is 10 + 8 + 1 + 3 = 22 characters, so
  // set_line does not cut it.
  set_line(line, 4, static_cast<int16_t>(line.size()));
  funcm::VERB.put(kSetVerb);

  // Read before SETCTL runs, because FLDMODE needs both the old and the new values.
  const int32_t long_names = penvir::LONG_NAMES.get();
  const int32_t qualifier = penvir::QUALIFIER.get();
  static const int32_t unused = 0;
  CHAIN("SETCTL  ", &unused);
  const int32_t new_long = penvir::LONG_NAMES.get();
  const int32_t new_qualifier = penvir::QUALIFIER.get();
  FLDMODE(&long_names, &new_long, &qualifier, &new_qualifier);
}

void profile_step(int32_t* result, uint8_t* record, const uint8_t* command_text) {
  // Static, so the key chosen in a run-only mode stays in force for later calls.
  static std::string key = "EX ";
  if (result != nullptr) *result = 0;
  if (record == nullptr) return;
  std::string_view t;
  const bool ended = text_of(command_text, &t);
  if (run_only()) {
    // Run-only modes leave through BDEXIT on a null or unterminated text; other modes go on with
    // what text_of returned.
    if (!ended) {
      BDEXIT();
      return;
    }
    key = std::string("\x08\x09 ", 3);
  }

  uint8_t* name = record + 8;  // words 2 to 4: name, type, mode
  std::string given;           // the procedure name as found, ".QEX" added
  std::string arguments;
  const size_t at = t.find(key);
  if (at != std::string_view::npos) {
    size_t p = at + key.size();
    while (p < t.size() && t[p] == ' ') ++p;
    size_t e = p;
    while (e < t.size() && t[e] != ' ') ++e;
    // With "EX RPT A B", given becomes "RPT.QEX" and arguments " A B", its leading blank kept. The
    // 65-character cut comes before the suffix. Given is never empty in this branch, which the
    // tests after OPCALL rely on to tell a named procedure from the default profile.
    given = std::string(t.substr(p, e - p));
    if (given.size() > kNameKept) given.resize(kNameKept);
    if (e < t.size()) arguments = std::string(t.substr(e));
    if (given.find('.') == std::string::npos) given += ".QEX";
    engine_name(given, name);
  } else {
    // Without the key a run-only mode has nothing it may run, so NOPRO and the default profile are
    // not considered.
    if (run_only()) {
      BDEXIT();
      return;
    }
    if (t.find("NOPRO") != std::string_view::npos) return;
    std::memcpy(name, "PROFILE QEX             ", 24);
  }

  int32_t rc = 1;
  OPCALL(record, &rc);
  auto run = [&](const std::string& line_name) {
    std::string line = line_name;
    if (!arguments.empty()) {
      line.resize(line_name.size() + 1, ' ');
      line += arguments;
    }
    set_line(line, 0, static_cast<int16_t>(kLine));
    funcm::VERB.put(kExVerb);
    if (result != nullptr) *result = 1;
  };
  // Only the low 16 bits of rc decide; its start value of 1 means failure if OPCALL does not set
  // it.
  if ((rc & 0xFFFF) == 0) {
    run(given.empty() ? std::string("PROFILE ") : given);
    return;
  }
  // A named procedure that is missing is reported under its converted 8-character name, result
  // stays 0, and PROFILE$ is not tried.
  if (!given.empty()) {
    currnt::WORD_LENGTH.put(8);
    uint8_t* w = currnt::CURRENT_WORD.ptr();
    std::memset(w, ' ', currnt::CURRENT_WORD.len);
    std::memcpy(w, name, 8);
    int32_t number = msgno::NOT_FOUND;
    ERRMSG(&number);
    return;
  }
  uint8_t dollar[18];
  std::memcpy(dollar, "PROFILE$QEX     * ", 18);
  if (exists(dollar)) run("PROFILE$.QEX");
}

}  // namespace qn::steps
