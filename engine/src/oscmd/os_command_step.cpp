// The operating-system verbs and the spreadsheet verbs: the built-in
// STATE, FILEDEF and FI commands, CLS, the spreadsheet program's data
// file, and every other command handed to the command interpreter.
#include <cstring>
#include <string>

#include "options/options_imports.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/statcm.h"
#include "qn/dftable.h"
#include "qn/engine_steps.h"
#include "qn/environment.h"
#include "qn/filedef.h"
#include "qn/message_numbers.h"
#include "qn/recio.h"
#include "qn/screen_services.h"
#include "qn/verb_numbers.h"
#include "qn/ntm_name.h"
#include "loop/verb_internal.h"
#include "scanner/command_line.h"

namespace qn::steps {

namespace {
// Takes the rest of the command line, decides whether the engine can answer it itself, and
// otherwise hands the text to DCHAIN and turns the returned status into messages. The shared
// CURRNT scan position and count carry the line between the steps, so a word that is only looked
// at must be put back before another step reads it. Spreadsheet verbs first have their line
// rebuilt, and inside a procedure their data lines copied to a file, then join the common path.
// After the program ends, after_command redefines SYSPRINT for them and reports failures.
constexpr char kAllWorkFiles[] = "*       *       * ";
constexpr char kCalcDdname[] = "CALCTMP1";

bool spreadsheet_verb(int32_t v) { return v == verbs::CALC || v == verbs::REPCALC; }

void inrupc(int16_t operation) {
  using InrupcFn = void(const int16_t*);
  // When the entry cannot be bound, outside() reports it once and the command goes on without the
  // call.
  if (auto* f = optimp::outside<InrupcFn>("INRUPC", "QNSTUB")) f(&operation);
}

void pcfdf(const char* ddname, const uint8_t* name, uint8_t device, uint8_t disposition, int16_t clear,
           int16_t* rc) {
  // PCFDF takes a blank-padded 8-byte ddname, so a shorter name is filled and a longer one cut.
  // The upper flag is 1 only for device 'T'.
  uint8_t dd[8];
  std::memset(dd, ' ', 8);
  std::memcpy(dd, ddname, std::strlen(ddname) < 8 ? std::strlen(ddname) : 8);
  uint8_t format = 'V';
  int16_t length = 0, upper = device == 'T' ? 1 : 0;
  PCFDF(dd, name, &format, &length, &disposition, &clear, &device, &upper, rc);
}

// Writes the procedure lines that follow CALC into the spreadsheet's data
// file CALCTEMP FTM (in the sort directory) up to and with the line that
// begins with RUN or END; false when the file could not be written.
bool spreadsheet_data() {
  uint8_t name[qn::ntmrec::kBytes];
  std::memcpy(name, "CALCTEMPFTM       ", qn::ntmrec::kBytes);
  // Replaces the blank mode with that of the sort directory, so the file is defined there.
  std::memcpy(name + qn::ntmrec::MODE, envir::SORT_DIRECTORY_MODE.ptr(), qn::ntmrec::MODE_BYTES);
  int16_t rc = 0;
  pcfdf(kCalcDdname, name, 'D', 'N', 0, &rc);
  uint8_t dd[8];
  std::memcpy(dd, kCalcDdname, 8);
  bool ok = rc == 0;
  if (ok) {
    // The first record is always four bytes of CURRENT_WORD, whatever the word's length, and goes
    // out before any procedure line is read.
    int16_t four = 4;
    PUTREC(&four, dd, currnt::CURRENT_WORD.ptr(), &rc);
    ok = rc == 0;
  }
  while (ok) {
    uint8_t l[82];
    // Blanked for each line so that the RUN and END test never sees remains of the line before.
    std::memset(l, ' ', sizeof l);
    int16_t n = 0, status = 0;
    TERMIN(&n, l, &status);
    // Input that ends without RUN or END still counts as success.
    if (status != 0) break;
    if (n < 0) n = 0;
    if (n > 80) n = 80;
    // Written before the test below, so the RUN or END line itself reaches the file. The test
    // compares three characters only, so a line starting "RUNNING" ends the data too.
    PUTREC(&n, dd, l, &rc);
    if (rc != 0) ok = false;
    if (std::memcmp(l, "RUN", 3) == 0 || std::memcmp(l, "END", 3) == 0) break;
  }
  // Close and redefinition also run after a failure; their outcome goes to a separate variable and
  // does not change ok.
  CLOSE(dd, nullptr);
  int16_t cleared = 0;
  uint8_t blank[18];
  std::memset(blank, ' ', 18);
  pcfdf(kCalcDdname, blank, 'D', ' ', -1, &cleared);
  return ok;
}

// The spreadsheet program's command line; false when its data file could
// not be written (the command is over then).
bool spreadsheet_line() {
  std::string program = "QNCALC ";
  const std::string w = verb::next_b();
  if (w == "RESUME") {
    program += "CALCTEMP.MOD";
  } else if (w == "EX") {
    program += verb::next_b() + ".QEX";
  } else {
    program += w;
  }
  // This replaces whatever the words above built, but those words have already been taken from the
  // line.
  if (envir::PROCEDURE_INPUT.get() == 1) {
    // Inside a procedure the lines that follow are the data.
    program = "QNCALC CALCTEMP.FTM";
    if (!spreadsheet_data()) {
      CRTCLR();
      verb::message(msgno::CALCTEMP_NOT_WRITTEN);
      verb::fail();
      return false;
    }
  }
  while (!program.empty() && program.back() == ' ') program.pop_back();
  // A bare CALC leaves "QNCALC" after trimming; the line becomes " QNCALC", scanned from position
  // 1 with a count of 6 + 2 = 8.
  verb::set_line(" " + program, 1, static_cast<int32_t>(program.size() + 2), 100);
  return true;
}

void after_command(int32_t v, int32_t status) {
  if (spreadsheet_verb(v)) {
    uint8_t name[18];
    const bool to_terminal = holdcm::SPREADSHEET_STATE.get() == 1;
    std::memset(name, ' ', 18);
    if (!to_terminal) std::memcpy(name, "NUL     ", 8);
    int16_t rc = 0;
    pcfdf("SYSPRINT", name, to_terminal ? 'T' : 'D', 'N', 0, &rc);
    // This branch returns without reaching the common status check, so fail is called here for
    // status 8 and 2 only. Status 9 gives the two start messages and then the SYSPRINT one.
    if (rc != 0) {
      if (status == 9) {
        verb::message(msgno::SPREADSHEET_NOT_STARTED);
        verb::message(msgno::CHECK_QNCALC_PATH);
      } else {
        verb::message(msgno::OS_COMMAND_FAILED);
      }
      if (status == 8) {
        CRTCLR();
        verb::message(msgno::COMMAND_ENDED_IN_ERROR);
        verb::fail();
      } else if (status == 2) {
        CRTCLR();
        verb::message(msgno::PROGRAM_NOT_FOUND);
        verb::fail();
      } else {
        verb::message(msgno::SYSPRINT_NOT_REDEFINED);
      }
      return;
    }
  }
  if (status == 0) return;
  // DCHAIN's 99 for a refused command, like any nonzero status but 1, gives OS_COMMAND_FAILED.
  verb::message(status == 1 ? msgno::COMMAND_ENDED_IN_ERROR : msgno::OS_COMMAND_FAILED);
  verb::fail();
}

}  // namespace

void state_filedef_step() {
  std::string w = verb::next_b();
  const size_t slash = w.find('/');
  if (slash != std::string::npos) {
    // The word ends before "/"; the "/" part is read next.
    const int16_t back = static_cast<int16_t>(w.size() - slash);
    // For "STATE/X" the word has 7 characters and the slash is at 5, so back is 2: the position
    // drops by 2, the count grows by 2, and w becomes "STATE".
    currnt::SCAN_POSITION.put(static_cast<int16_t>(currnt::SCAN_POSITION.get() - back));
    currnt::CHARS_LEFT.put(static_cast<int16_t>(currnt::CHARS_LEFT.get() + back));
    w.resize(slash);
    verb::set_word(w);
  }
  if (w == "FILEDEF" || w == "FI") {
    FILDEF();
    return;
  }
  if (w != "STATE") {
    verb::message(msgno::COMMAND_NOT_SUPPORTED);
    statcm::COMMAND_STATUS.put(1);
    return;
  }
  const std::string file = verb::next_b();
  if (file.empty()) {
    verb::message(msgno::STATE_NEEDS_FILE);
    return;
  }
  // Laid out in 8-byte words: the verb at 0, the 18-byte file name from 8, the end word at 32. The
  // blanks between them come from the fill.
  uint8_t words[40];
  std::memset(words, ' ', sizeof words);
  std::memcpy(words, "STATE   ", 8);
  int16_t length = static_cast<int16_t>(file.size());
  DO2CMS(&length, file.c_str(), words + 8);
  std::memcpy(words + 32, filedef::kEndWord, 8);
  int32_t rc = 0;
  OPCALL(words, &rc);
  statcm::COMMAND_STATUS.put(static_cast<int16_t>(rc & 0xFFFF));
  if (words[8 + qn::ntmrec::MODE] == qn::ntmrec::kPathEntry) PATHCL(words + 8, nullptr);
}

void os_command_step() {
  const int32_t v = funcm::VERB.get();
  if (v == verbs::TED || v == verbs::PAINT || v == verbs::RPAINT) {
    std::memset(block_ptr(Blk::HEADCM, 0, 1000), 0, 1000);
    verb::chain("OPSYS");
    return;
  }
  if (spreadsheet_verb(v)) {
    if (!spreadsheet_line()) return;
  } else {
    // The first word, looked at without taking it.
    const int16_t pos = currnt::SCAN_POSITION.get(), left = currnt::CHARS_LEFT.get();
    // Start skips leading blanks: with pos 3, left 10 and two blanks it becomes 5, and the count
    // set further down is 10 - 2 = 8.
    int16_t start = pos;
    for (int16_t i = 0; i < left && verb::line()[pos + i] == ' '; ++i) ++start;
    const std::string w = verb::next_b();
    // Undoes next_b, because state_filedef_step reads the same word again from the line.
    currnt::SCAN_POSITION.put(pos);
    currnt::CHARS_LEFT.put(left);
    if (w == "CLS") {
      CRTCLR();
      return;
    }
    if (w == "STATE" || w == "FILEDEF" || w == "FINIS" || w == "FI" || w.rfind("STATE/", 0) == 0 ||
        w.rfind("FILEDEF/", 0) == 0 || w.rfind("FI/", 0) == 0) {
      state_filedef_step();
      return;
    }
    if (w.empty()) {
      const int16_t rule = penvir::OS_COMMAND_RULE.get();
      // Rule 2, or rule 1 outside a procedure, ends an empty command silently, before the shell
      // message appears.
      if (rule == 2 || (rule == 1 && envir::PROCEDURE_INPUT.get() == 0)) return;
      verb::message(msgno::SHELL_STARTING);
      // Moves past the line with nothing left, so text stays empty and DCHAIN receives length 0,
      // its sign for the interactive shell or interpreter.
      currnt::SCAN_POSITION.put(static_cast<int16_t>(pos + left));
      currnt::CHARS_LEFT.put(0);
    } else {
      // The command starts at the word.
      currnt::SCAN_POSITION.put(start);
      currnt::CHARS_LEFT.put(static_cast<int16_t>(left - (start - pos)));
    }
  }

  std::string text;
  // Must be copied before CHARS_LEFT is cleared below; DCHAIN works from this copy and not from
  // the line.
  if (currnt::CHARS_LEFT.get() > 0) text = scan::rest_of_line(1);
  FINIS(reinterpret_cast<const uint8_t*>(kAllWorkFiles));
  currnt::CHARS_LEFT.put(0);
  currnt::LINE_STATUS.put(0);
  inrupc(1);
  int16_t length = static_cast<int16_t>(text.size()), status = 0;
  // The return value, a drive number after a drive change, is not used; status alone decides what
  // after_command reports.
  DCHAIN(&length, text.c_str(), &status);
  inrupc(0);
  after_command(v, status);
}

}  // namespace qn::steps
