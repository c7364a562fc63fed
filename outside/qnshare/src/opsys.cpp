// OPSYS for the painter's verbs: PAINT (67) and RPAINT (69) take their
// master and the name of the file to paint from the command line, run the
// screen designer, and leave the engine what the run asks for next.
// For TED (33) it runs the procedure editor through the editor link
// module on the file the line names, and leaves the procedure the user
// chose to run.
// VIEW HOT (91) shows a file on the hot screen (opsys_view.cpp).
//
// The engine chains OPSYS again for as long as OPSYS leaves the verb
// negative, running one FILPRE in between: that is how a FILE clause,
// typed or taken from the master-file menu, loads RECDES and LEVCM.
#include <cstring>
#include <string>

#include "qn/api.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/module.h"
#include "qn/win.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "qn/verb_numbers.h"
#include "opsys_view.h"

QN_EXPORT void OPSYS();

namespace {

using namespace qn;

constexpr uint32_t kAnswerBytes = 80;  // MASMEN's answer at CURRNT 8
constexpr int kChainVerb = 90;          // the function code of a chain command
constexpr int16_t kRunResult = 5;       // StartVed: the user chose Run
constexpr int16_t kNoScreen = -2;       // StartVed: no screen to show the editor on

void console(const std::string& text) {
  int16_t n = static_cast<int16_t>(text.size()), status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(text.c_str()), &status);
}

// The next word of the line, empty when the line is used up.
std::string next_word() {
  PCNEXTB();
  const int32_t n = currnt::WORD_LENGTH.get();
  if (n <= 0) return {};
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(n));
}

void put_back(const std::string& word) {
  if (word.empty()) return;
  const int16_t n = static_cast<int16_t>(word.size());
  int16_t status = 0;
  UNNEXT(&n, reinterpret_cast<const uint8_t*>(word.data()), &status);
}

void chain(const char* routine) {
  char name[9] = "        ";
  std::memcpy(name, routine, std::strlen(routine));
  CHAIN(name, nullptr);
}

// The rest of the line from the scan position.
std::string rest_of_line() {
  const int16_t pos = currnt::SCAN_POSITION.get(), left = currnt::CHARS_LEFT.get();
  if (left <= 0) return {};
  return std::string(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()) + pos, size_t(left));
}

void set_line(const std::string& text) {
  uint8_t* line = currnt::COMMAND_LINE.ptr();
  std::memset(line, ' ', currnt::COMMAND_LINE.len);
  const size_t n = text.size() < currnt::COMMAND_LINE.len ? text.size() : currnt::COMMAND_LINE.len;
  std::memcpy(line, text.data(), n);
  currnt::SCAN_POSITION.put(0);
  currnt::CHARS_LEFT.put(static_cast<int16_t>(n));
}

// A designer run that could not start is never silent: a message file
// that did not load has been named on the console by the loader already
// (status 2); one whose fixed texts are missing is named here (status 3).
bool report_designer_files() {
  const uint8_t status = currnt::DESIGN_RUN_STATUS.get();
  if (status == 3) console(" PAINTERR.BIN lacks texts the painter needs.");
  return status == 2 || status == 3;
}

// The master chosen from the master-file menu: false when the command
// stops here, or goes on through FILPRE (the verb made negative).
bool take_menu_answer(int32_t verb) {
  // An answer the menu never wrote reads as its stop answer.
  uint8_t* answer = currnt::CURRENT_WORD.ptr();
  std::memset(answer, ' ', kAnswerBytes);
  answer[0] = '*';
  currnt::DESIGN_RUN_STATUS.put(0);
  chain("MASMEN");
  if (report_designer_files()) return false;
  const std::string text(reinterpret_cast<const char*>(answer), kAnswerBytes);
  if (text[0] == '*') return false;
  if (text[0] == '!') {
    std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "*       ", 8);
    return true;
  }
  if (headcm::DESIGN_NEW_MASTER.get() == 1) return true;
  const size_t end = text.find(' ');
  const std::string name = text.substr(0, end == std::string::npos ? text.size() : end);
  if (name.empty()) return true;  // the master in use is kept
  set_line("FILE " + name + " " + rest_of_line());
  funcm::VERB.put(-verb);
  return true;
}

// After the run: what the engine does next.
void leave_next_command() {
  uint8_t* word = currnt::CURRENT_WORD.ptr();
  if (report_designer_files()) {
    word[0] = 0;
    return;
  }
  if (headcm::DESIGN_RUN_REQUEST.get() == 1) {
    // The procedure just painted runs through EX, as a counted text.
    const int16_t n = headcm::DESIGN_NAME_LENGTH.get();
    if (n > 0 && n < int16_t(kAnswerBytes) - 1) {
      word[0] = uint8_t(n);
      std::memcpy(word + 1, headcm::DESIGN_NAME.ptr(), size_t(n));
      return;
    }
  }
  // A chain command stays in the line the designer wrote.
  if (funcm::VERB.get() == kChainVerb) return;
  // Anything else left in the word area (the menu's "*" read as a length
  // would run 42 bytes as a command) is no command.
  word[0] = 0;
}

void paint(int32_t verb) {
  const bool negative = verb < 0;
  const int32_t v = negative ? -verb : verb;
  if (!negative) {
    headcm::DESIGN_MODE.put(v == verbs::RPAINT ? 1 : 0);
    const std::string word = next_word();
    if (word == "FILE") {
      // FILPRE reads the clause and loads the master.
      put_back(word);
      funcm::VERB.put(-v);
      return;
    }
    put_back(word);
    if (!take_menu_answer(v)) {
      currnt::CURRENT_WORD.ptr()[0] = 0;
      return;
    }
    if (funcm::VERB.get() < 0) return;
  } else {
    funcm::VERB.put(v);
    // A FILE clause that did not load ends the command; FILPRE said why.
    if (currnt::ERROR_FLAG.get() != 0) {
      currnt::CURRENT_WORD.ptr()[0] = 0;
      return;
    }
  }
  // The name of the file to paint, when the line gives one.
  const std::string name = next_word();
  const size_t room = headcm::DESIGN_NAME.len;
  const size_t n = name.size() < room ? name.size() : room;
  headcm::DESIGN_NAME_LENGTH.put(static_cast<int16_t>(n));
  std::memcpy(headcm::DESIGN_NAME.ptr(), name.data(), n);
  currnt::DESIGN_RUN_STATUS.put(0);
  chain(v == verbs::RPAINT ? "RPAINT" : "PAINT");
  leave_next_command();
}

// TED name: the editor on the file; after Run, the file's name is left
// as the counted text at CURRNT 8 (its length) and 9 (its text), which
// the command loop runs as the line of EX (verb 30), as it runs a
// procedure just painted.
void ted() {
  using StartVedFn = int16_t (*)(uint16_t, const char*, int32_t, char*);
  uint8_t* word = currnt::CURRENT_WORD.ptr();
  const std::string name = next_word();
  const mod::hmodule link = mod::load("QNEDLINK");
  auto start = link ? reinterpret_cast<StartVedFn>(mod::sym(link, "StartVed")) : nullptr;
  if (!start) {
    console(" Function TED      not implemented.");
    currnt::ERROR_FLAG.put(1);
    word[0] = 0;
    return;
  }
  char final_name[80] = {};
  const int16_t result = start(win::active_window(), name.c_str(), 0, final_name);
  word[0] = 0;
  if (result == kNoScreen) {
    const int32_t n = msgno::EDITOR_NEEDS_TERMINAL;
    ERRMSG(&n);
    return;
  }
  if (result != kRunResult) return;
  const std::string text = final_name;
  if (text.size() >= kAnswerBytes - 1) {
    const int32_t n = msgno::PROCEDURE_LINE_TOO_LONG;
    ERRMSG(&n);
    return;
  }
  word[0] = static_cast<uint8_t>(text.size());
  std::memcpy(word + 1, text.data(), text.size());
}

}  // namespace

void OPSYS() {
  const int32_t verb = funcm::VERB.get();
  const int32_t v = verb < 0 ? -verb : verb;
  if (v == verbs::PAINT || v == verbs::RPAINT) {
    paint(verb);
    return;
  }
  if (v == verbs::TED) {
    ted();
    return;
  }
  if (v == verbs::VIEW && qn::share::view_hot()) return;
  // The other verbs OPSYS serves are not built: said, and the rest of
  // their line not run.
  std::string word(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), 8);
  for (char& c : word)
    if (c == '\0') c = ' ';
  console(" Function " + word + " not implemented.");
  currnt::ERROR_FLAG.put(1);
}
