// Terminal input and output: the next input line for the scanner and one
// output line of the engine.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/blocks/concor.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/schdcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/chain.h"
#include "qn/clib.h"
#include "qn/console.h"
#include "qn/dftable.h"
#include "qn/code.h"
#include "qn/message_numbers.h"
#include "qn/recio.h"
#include "qn/engine_control.h"
#include "qn/engine_exit.h"
#include "qn/messages.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/screen_services.h"
#include "qn/terminal.h"
#include "qn/direct_data.h"
#include "qn/options.h"
#include "qn/verb_numbers.h"
#include "terminal/terminal_internal.h"
#include "terminal/terminal_line.h"

namespace qn::term {
namespace {

// Length of the previous terminal line (-1 before the first).
int previous_length = -1;
// The last stacked line has been read and no terminal line since.
bool stacked_ran_out = false;
// The hot screen is open.
bool hot_screen_open = false;
int32_t refused_line_count = 0;
// The line read answers a form's field: an empty line is an answer, read
// like any other, and not passed over.
bool empty_line_answers = false;

constexpr const char* kSysin = "SYSIN   ";
constexpr const char* kSysprint = "SYSPRINT";
constexpr const char* kOffline = "OFFLINE ";
constexpr const char* kStack = "QRNSTACK";
// The line editor's result when more was typed than a line holds.
constexpr int16_t kEditorOverflowed = 2;

// Binds an entry of an outside module at its use; a missing one is shown
// as the loader shows it and nullptr comes back.
template <typename F>
F* outside(const char* entry, const char* module) {
  return qn::host::bind_reported<F>(entry, module);
}

bool server_mode() { return wenvir::SHELL.get() != 0; }

// The prompt and, after an empty line, the header line before it.
void prompt() {
  int32_t verb = funcm::VERB.get();
  std::string word;
  if (verb >= 1 && verb <= static_cast<int32_t>(funcm::VERB_COUNT)) {
    const uint8_t* w = funcm::verb_word(static_cast<uint32_t>(verb)).ptr();
    word.assign(reinterpret_cast<const char*>(w), funcm::VERB_WORD_BYTES);
    word.erase(word.find_last_not_of(' ') + 1);
  }
  if (previous_length == 0) {
    std::string header = (verb != 0 && !word.empty() ? word : "QUARN") + ":\r\n";
    recio::std_write(header.data(), header.size());
  }
  std::string p;
  if (oscom::COMMAND_RUNNING.get() != 1) p = verb != 0 && !word.empty() ? word.substr(0, 3) : ">";
  p += ">";
  recio::std_write(p.data(), p.size());
}

int16_t standard_input_state() {
  farptr stream = _STDIN_FOR_DLL();
  if (stream == 0) return 1;
  return _FERROR(stream) != 0 ? 1 : 0;
}

void pad(uint8_t* line, int n) {
  if (n < kLineLength) std::memset(line + n, ' ', static_cast<size_t>(kLineLength - n));
}

// A stacked line: 80 characters of command, 22 state bytes for ENVIR 144.
void read_stacked(int16_t* length, uint8_t* line, int16_t* status) {
  envir::PROCEDURE_INPUT.put(1);
  uint8_t record[256];
  std::memset(record, ' ', sizeof record);
  int16_t n = 0;
  // Past the end of the stack file the read gives no record.
  const bool got = read_record(kStack, &n, record) && n > 0;
  // The read lets the waiting messages through.  A stop taken there (the
  // break menu, the interrupt dialog) has dropped the stacked input: the
  // line just read is not run.  A stack file that ends before its count
  // has no more lines to give.  Either way the stacked input is over, no
  // count is left behind, and the reader is told that no line came.
  if (!got || envir::STACKED_PENDING.get() <= 0) {
    envir::STACKED_PENDING.put(0);
    std::memset(line, ' ', kLineLength);
    *length = 0;
    *status = 1;
    stacked_ran_out = true;
    return;
  }
  std::memcpy(envir::STACKED_STATE.ptr(), record + kLineLength, envir::STACKED_STATE.len);
  std::memcpy(line, record, kLineLength);
  *length = kLineLength;
  *status = 0;
  int32_t pending = envir::STACKED_PENDING.get() - 1;
  envir::STACKED_PENDING.put(pending);
  stacked_ran_out = pending == 0;
}

// SYSIN goes back to the terminal (standard input when it is piped).
void sysin_to_terminal() {
  const int16_t clear = -1;
  int16_t rc = 0;
  PCFDF(reinterpret_cast<const uint8_t*>(kSysin), nullptr, nullptr, nullptr, nullptr, &clear, nullptr, nullptr, &rc);
}

// The first line of a message with a word behind it, on the terminal.
void show_with_word(int32_t number, const char* word) {
  const int32_t first = 1;
  char text[messages::kMaxLine + 1];
  std::memset(text, 0, sizeof text);
  int32_t n = 0;
  FNDERR(&number, text, &n, &first);
  // The text after its four header digits and their blank, then the word.
  std::string shown = n > 5 ? std::string(text + 5, static_cast<size_t>(n - 5)) : std::string();
  shown.erase(shown.find_last_not_of(' ') + 1);
  write_line(" " + shown + " " + word);
}

// Message 403 for SYSIN: its file cannot be opened.
void sysin_cannot_open() { show_with_word(msgno::DDNAME_NOT_OPENED, "SYSIN"); }

// A line of the file bound to SYSIN.  At its end, or when it cannot be
// opened, SYSIN goes back to the terminal and says so: *status 2 asks
// the caller to read the terminal instead.
void read_sysin_file(int16_t* length, uint8_t* line, int16_t* status) {
  oscom::TYPING_OFF.put(0);
  static uint8_t record[10008];
  int16_t n = 0;
  const bool opened = read_record(kSysin, &n, record);
  if (!opened || n <= 0) {
    if (opened)
      write_line(" SYSIN ENDED, INPUT FROM THE TERMINAL");
    else
      sysin_cannot_open();
    sysin_to_terminal();
    *length = 0;
    *status = 2;
    return;
  }
  int16_t rc = 0;
  n = std::clamp<int16_t>(n, 0, kLineLength);
  std::memcpy(line, record, static_cast<size_t>(n));
  *length = n;
  *status = rc;
}

// The last terminal read met the end of a data run's data.
bool data_ended = false;
// The last line TERMIN gave.
std::string last_read;

void read_terminal(int16_t* length, uint8_t* line, int16_t* status) {
  if (envir::CLEAR_BEFORE_LINE.get() == 1) {
    CRTCLR();
    envir::CLEAR_BEFORE_LINE.put(0);
  }
  if (penvir::FORMS_STATE.get() != penvir::NO_FORMS) {
    using CleanupFn = void(const int16_t*);
    if (auto* cleanup = outside<CleanupFn>("FRM_CLEANUP", "QNSTUB")) {
      const int16_t all = -1;
      cleanup(&all);
    }
    if (penvir::BATCH_RUN.get() != 0) OKEXIT();
  }
  envir::PROCEDURE_INPUT.put(0);
  oscom::TYPING_OFF.put(0);
  if (server_mode() && wenvir::BUSY.get() != 0) {
    int32_t verb = funcm::VERB.get();
    if (stacked_ran_out && (verb == verbs::TABLE || verb == verbs::DEFINE || verb == verbs::GRAPH)) {
      stacked_ran_out = false;
      std::memcpy(line, "QUIT", 4);
      *length = 4;
      *status = 0;
      return;
    }
    SHOWQUARNWINDOW();
  }
  stacked_ran_out = false;
  const bool upper = sysin_upper_case();
  int n = 0;
  for (;;) {
    prompt();
    uint8_t typed[keyin_line_room];
    int16_t typed_length = 0;
    n = 0;
    if (auto* edit = line_editor()) {
      const int16_t fold = upper ? 1 : 0;
      if (edit(typed, &typed_length, &fold) == kEditorOverflowed) {
        // A line longer than a command line does not run, cut or whole.
        show_with_word(msgno::PROCEDURE_LINE_TOO_LONG, "SYSIN");
        ++refused_line_count;
        previous_length = -1;
        continue;
      }
      // The end of a data run's data (the end of standard input or an end
      // signal) is no line: the reader meets the end of its input.
      if (console::take_data_end()) {
        data_ended = true;
        *length = 0;
        *status = 1;
        return;
      }
      int limit = std::clamp<int>(typed_length, 0, kLineLength);
      while (n < limit && typed[n] >= ' ') {
        uint8_t c = typed[n];
        if (upper && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        line[n++] = c;
      }
    }
    if (server_mode()) {
      std::string shell = "INPUT WRITE " + std::string(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
      CSHELLCOMMAND(shell.c_str());
    }
    previous_length = n;
    if (n > 0 || empty_line_answers || SWOKEUP() != 0 || line_editor() == nullptr) break;
  }
  *length = static_cast<int16_t>(n);
  *status = standard_input_state();
}

}  // namespace

int32_t refused_lines() { return refused_line_count; }

const std::string& last_line() { return last_read; }

// QNKEYIN's line editor, bound once.
EditFn* line_editor() {
  static EditFn* const edit = host::bind<EditFn>("_DOSEDIT", "QNKEYIN");
  return edit;
}

}  // namespace qn::term

using namespace qn;
using namespace qn::term;

QN_EXPORT int32_t SWOKEUP() {
  return schdcm::WAITING_FOR_INPUT.get() == 1 && schdcm::EVENT_PENDING.get() != 0 ? 1 : 0;
}

QN_EXPORT void TERMIN(int16_t* length, uint8_t* line, int16_t* status) {
  int16_t n = 0;
  int16_t st = 0;
  uint8_t room[kLineLength];
  uint8_t* out = line ? line : room;
  if (envir::STACKED_PENDING.get() != 0) {
    read_stacked(&n, out, &st);
  } else if (concor::RETURN_WHEN_IDLE.get() != 0) {
    n = 0;
  } else {
    char device = sysin_device();
    if (device == 'N') {
      POPWIN("'N' not a supported device [TERMIN]");
    } else if (device != 'T') {
      read_sysin_file(&n, out, &st);
      if (st == 2) read_terminal(&n, out, &st);
    } else {
      read_terminal(&n, out, &st);
    }
  }
  // The end of the data is no line passed over: the next prompt has no
  // header before it.
  previous_length = data_ended ? -1 : n;
  data_ended = false;
  pad(out, n);
  last_read.assign(reinterpret_cast<const char*>(out), size_t(std::clamp<int>(n, 0, kLineLength)));
  if (length) *length = n;
  if (status) *status = st;
}

namespace qn::term {

void read_field_line(int16_t* length, uint8_t* line, int16_t* status) {
  struct Answering {
    Answering() { empty_line_answers = true; }
    ~Answering() { empty_line_answers = false; }
  } answering;
  int16_t n = 0;
  TERMIN(&n, line, status);
  if (length) *length = n;
  // An empty answer is not a line passed over: the next prompt has no
  // header before it.
  if (n == 0) previous_length = -1;
}

}  // namespace qn::term

QN_EXPORT void TERMOT(const int16_t* length, const uint8_t* text, int16_t* status) {
  int16_t n = length ? std::max<int16_t>(*length, 0) : 0;
  if (status) *status = 0;
  envir::LINE_WIDTH_COPY.put(envir::LINE_WIDTH.get());
  if (oscom::TYPING_OFF.get() == 1) return;
  int16_t rc = 0;
  if (envir::OUTPUT_MODE.get() == 2) {
    envir::OFFLINE_WIDTH.put(envir::LINE_WIDTH.get());
    std::string path = dos_path(kOffline);
    set_print_job(kOffline, path == "PRN:" || path == "LPT1:" || path == "LPT2:");
    if (concor::RETURN_WHEN_IDLE.get() == 1) {
      using HoldFn = void(const int32_t*, const char*, const uint8_t*, int16_t*);
      if (auto* hold = outside<HoldFn>("HOLDPC", "QNSHARE")) {
        std::string line(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
        if (!line.empty()) {
          if (line[0] == '0')
            line[0] = '\n';
          else if (line[0] == '1' || line[0] == '2')
            line[0] = '\f';
        }
        size_t cut = path.find_last_of(":\\");
        std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
        int32_t n32 = n;
        hold(&n32, file.c_str(), reinterpret_cast<const uint8_t*>(line.data()), &rc);
      }
    } else {
      write_record(kOffline, n, text, &rc);
    }
    if (status) *status = rc;
    return;
  }
  if (envir::CLEAR_BEFORE_LINE.get() == 1 && device_of(kSysprint) == 'T') {
    CRTCLR();
    envir::CLEAR_BEFORE_LINE.put(0);
  }
  if (wenvir::DIRECT_DATA.get() != 0) {
    QUARNDIRECT(n, text);
  } else {
    write_record(kSysprint, n, text, &rc);
  }
  if (status) *status = rc;
}

QN_EXPORT void TRMLIN() {
  const int16_t n = 2;
  int16_t status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>("  "), &status);
}

QN_EXPORT void TERMOT_ERROR(const int16_t* code) {
  static int16_t remembered = 0;
  if (_QA_FLAG != 0) return;
  if (wenvir::SHELL.get() == 0 && wenvir::SHELL_OUTPUT.get() == 0) return;
  int16_t c = code ? *code : 0;
  if (c != 0) {
    remembered = c;
    capture_start();
    return;
  }
  std::string text = capture_text();
  if (text.size() > 1) {
    using ErrorFn = void(int16_t, const char*, int16_t);
    // The gathered lines follow the one-character mark that started it.
    if (auto* show = outside<ErrorFn>("_FRM_ERROR", "QNSTUB")) show(remembered, text.c_str() + 1, 1);
  }
  capture_stop();
  remembered = 0;
}

QN_EXPORT void TERMOT_HOT(const int16_t* flag) {
  bool server_or_shell = wenvir::SHELL.get() != 0 || wenvir::SHELL_OUTPUT.get() != 0;
  if (flag && *flag != 0 && server_or_shell && envir::OUTPUT_MODE.get() == 0) {
    using LaunchFn = void(const uint8_t*);
    hot_screen_open = true;
    set_hot_screen(true);
    if (auto* launch = outside<LaunchFn>("LAUNCHHOT", "QNVIEWSV")) launch(penvir::FORMS_STATE.ptr());
    return;
  }
  if (hot_screen_open) {
    hot_screen_open = false;
    set_hot_screen(false);
    using EndFn = void();
    if (auto* end = outside<EndFn>("HSEOR", "QNVIEWSV")) end();
  }
}
