// The message routine PCREPR and its fixed-mode entries.
//
// A message's first line begins with four header characters that decide
// how it is shown:
//   1  "0": nothing appended; else the scanner's current word follows the
//      text (an 18-character word is a file name and is shown as its path)
//   2  "0": in a procedure nothing more happens, at the terminal a reply
//      is asked; "2": in a procedure the input is flushed, at the terminal
//      the error flag is set; else: flushed, or a reply is asked
//   3  "0": no prefix; else, while a procedure line is current, a line
//      naming the line and the procedure comes first
//   4  "2": the text without the message identifier; "3": in a pop-up;
//      else the whole text
// (the reply rules apply to the modes that expect one: REPAIR and
// ERRFSC's fetch; ERRFSC returns before any reply).
#include <cstdio>
#include <cstring>
#include <string>

#include "loop/fatal_end.h"
#include "messages/messages_imports.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/console.h"
#include "qn/dftable.h"
#include "qn/format.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/screen_services.h"
#include "terminal/terminal_line.h"
#include "scanner/command_line.h"

namespace qn::messages {

namespace {

// Line 1 of a message is fetched into this many blank-filled characters:
// room for the text (at most 80) and a word or path appended to it.
constexpr int kLine = 160;
// The longest text ERRFSC hands back.
constexpr int kMaxFetched = 75;
// The reply prompt and the FORMAT of the missing-text line.
constexpr char kReplyPrompt[] = "+REPLY : ";
constexpr char kMissingFormat[] = "(2X,26HERROR MESSAGE TEXT MISSING,I8) ";

bool server_mode() { return wenvir::SHELL.get() != 0; }

// Line k of a message into a blank-filled area of kLine characters (and a
// NUL behind them); its length, 0 when there is no text.
int fetch(uint16_t number, int32_t k, uint8_t* line) {
  std::memset(line, ' ', kLine);
  line[kLine] = 0;
  const int32_t n = number;
  int32_t length = 0;
  FNDERR(&n, reinterpret_cast<char*>(line), &length, &k);
  return length;
}

// Runs a FORMAT text (at most text_length characters) over a value list
// into out (room characters); the output's length.
int format(const uint8_t* text, size_t text_length, int count, const void* values, uint8_t* out,
           size_t room) {
  static uint8_t program[fmt::kProgramBytes];
  fmt::compile(text, text_length, program, sizeof program, 0);
  int16_t kind = 0;
  return int(fmt::run(program, sizeof program, count, values, out, room, &kind));
}

// The line "ERROR MESSAGE TEXT MISSING" with the number.
void write_missing(uint16_t number) {
  const int32_t value = number;
  uint8_t out[kLine];
  int n = format(reinterpret_cast<const uint8_t*>(kMissingFormat), sizeof kMissingFormat - 1, 1, &value,
                 out, sizeof out);
  term::write_line(out, n);
}

// The procedure-line prefix: the line number and the procedure's path, by
// the two FORMAT texts of message 10048.
void write_prefix() {
  const int32_t line_number = envir::PROCEDURE_LINE.get();
  if (penvir::FIRST_FAILING_LINE.get() == 0) penvir::FIRST_FAILING_LINE.put(line_number);
  char path[64];
  CM2DOS(envir::PROCEDURE_NAME.ptr(), path);

  uint8_t first[kLine + 1], second[kLine + 1];
  const int l1 = fetch(kProcedurePrefix, 1, first);
  const int l2 = fetch(kProcedurePrefix, 2, second);
  constexpr int kFormatAt = 16;  // the FORMAT texts begin at character 17
  uint8_t out1[kLine], out2[kLine];
  int n1 = 0, n2 = 0;
  if (l1 > kFormatAt) {
    // A line number wider than the text's field gets a field of its own
    // width and a blank before it, rather than running into the text or
    // showing as stars.
    std::string f(reinterpret_cast<const char*>(first + kFormatAt), size_t(l1 - kFormatAt));
    const std::string digits = std::to_string(line_number);
    const size_t field = f.find(",I5,");
    if (digits.size() > 4 && field != std::string::npos) f.replace(field, 4, ",I" + std::to_string(digits.size() + 1) + ",");
    n1 = format(reinterpret_cast<const uint8_t*>(f.data()), f.size(), 1, &line_number, out1, sizeof out1);
    term::write_line(out1, n1);
  }
  if (l2 > kFormatAt) n2 = format(second + kFormatAt, size_t(l2 - kFormatAt), 1, path, out2, sizeof out2);
  if (n1 + n2 > penvir::PREFIX_LINE_WIDTH.get()) TRMLIN();
  term::write_line(out2, n2);
}

// Lines 1 to 5 of a message, each without its first four characters;
// false when a line has no text.
bool write_help(uint16_t number) {
  uint8_t* line = currnt::HELP_LINE.ptr();
  for (int32_t k = 1; k <= 5; ++k) {
    std::memset(line, ' ', currnt::HELP_LINE.len);
    const int32_t n = number;
    int32_t length = 0;
    FNDERR(&n, reinterpret_cast<char*>(line), &length, &k);
    if (length == 0) return false;
    term::write_line(line + 4, 75);
  }
  return true;
}

int first_nonblank(const uint8_t* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] != ' ') return i;
  return -1;
}

int last_nonblank(const uint8_t* s, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (s[i] != ' ') return i;
  return -1;
}

enum class Step { Flush, Help, Reply, Missing, End, Finish };

// Reads replies until one takes the place of the word in error, or the
// user ends the command.  Help and the file query prompt again.
Step reply(uint16_t number) {
  uint8_t* line = currnt::COMMAND_LINE.ptr();
  const int width = int(currnt::COMMAND_LINE.len);
  // The unread rest of the command line.
  const std::string rest = scan::rest_of_line();
  const int kept = static_cast<int>(rest.size());
  currnt::CHARS_LEFT_32.put(0);
  currnt::SCAN_POSITION_32.put(0);
  // Piped input holds no replies, only what comes next (a procedure's
  // next line, the next command): no reply is asked and the command ends
  // as at an END, its request not run.
  if (console::line_mode() && !server_mode()) {
    currnt::REPLY_STATUS.put(1);
    return Step::End;
  }

  for (;;) {
    if (server_mode()) out::error_bracket(0);
    term::write_line(kReplyPrompt, int(sizeof kReplyPrompt - 1));
    const int length = out::read_line(line);
    if (length < 0) {  // no more input: the command ends
      currnt::REPLY_STATUS.put(1);
      return Step::End;
    }
    const int code = out::end_code(line, length);
    currnt::REPLY_STATUS.put(code);
    if (code != 0) {
      currnt::CHARS_LEFT_32.put(0);
      return Step::End;
    }
    const int first = first_nonblank(line, 80);
    // "?" or the word HELP asks for the help lines (the line ends in
    // blanks at character 80).
    const bool help =
        first >= 0 && (line[first] == '?' || (first + 4 <= 80 && std::memcmp(line + first, "HELP", 4) == 0 &&
                                              (first + 4 == 80 || line[first + 4] == ' ')));
    if (help) {
      if (line[first] == '?' && first + 1 < 80 && line[first + 1] == 'F') {
        currnt::SCAN_POSITION_32.put(first + 2);
        currnt::CHARS_LEFT_32.put(length > first + 2 ? length - (first + 2) : 0);
        QFILE();
        continue;
      }
      if (!write_help(number)) return Step::Missing;
      continue;
    }
    // The reply, then one blank and the rest of the old line.
    const int last = last_nonblank(line, 80);
    const int word = first < 0 ? 0 : last - first + 1;
    currnt::WORD_LENGTH.put(word);
    const int at = first < 0 ? 1 : last + 2;
    int append = kept;
    if (append > width - at) append = width - at;
    if (append > 0) std::memcpy(line + at, rest.data(), size_t(append));
    const int from = first > 0 ? first - 1 : 0;
    currnt::SCAN_POSITION_32.put(from);
    currnt::CHARS_LEFT_32.put(at + append - from);
    return Step::End;
  }
}

// Flushes stacked input after an error up to the end of the command.
void flush() {
  currnt::ERROR_FLAG.put(1);
  if (envir::PROCEDURE_INPUT.get() == 0 && currnt::REPLY_STATUS.get() == 0) currnt::REPLY_STATUS.put(1);
  if (currnt::REPLY_STATUS.get() > 0) return;
  uint8_t notice[kLine + 1];
  fetch(kFlushNotice, 1, notice);
  if (!server_mode()) term::write_line(notice + 15, 29);  // characters 16 to 44
  currnt::REPLY_STATUS.put(0);
  uint8_t* line = currnt::COMMAND_LINE.ptr();
  do {
    std::memset(line, ' ', 80);
    if (envir::STACKED_PENDING.get() == 0 && envir::STACKED_QUEUED.get() == 0) {
      currnt::REPLY_STATUS.put(1);
      return;
    }
    const int length = out::read_line(line);
    if (length < 0) {
      currnt::WORD_LENGTH.put(0);
      currnt::REPLY_STATUS.put(1);
      return;
    }
    currnt::WORD_LENGTH.put(length);
    currnt::REPLY_STATUS.put(out::end_code(line, length));
  } while (currnt::REPLY_STATUS.get() <= 0);
}

}  // namespace

}  // namespace qn::messages

using namespace qn;
using namespace qn::messages;

QN_EXPORT void PCREPR(const int32_t* number_word, char* buffer, int32_t* mode_word) {
  const int mode = *mode_word;
  // The fetch's length is 0 until a text is handed back.
  if (mode == MODE_FETCH) *mode_word = 0;
  if (wenvir::MESSAGES_OFF.get() == 1) {
    currnt::REPLY_STATUS.put(3);
    return;
  }
  const uint16_t number = ld<uint16_t>(number_word);
  const bool bracket = mode >= MODE_REPAIR && mode <= MODE_HELP_TEXT;

  QRNLOGO();
  if (bracket) out::error_bracket(static_cast<int16_t>(number));
  const bool modify = funcm::VERB_16.get() == funcm::VERB_MODIFY;
  if (modify) out::restore_original_holdcm();
  if (holdcm::SPREADSHEET_STATE.get() != 0) {
    CRTCLR();
    out::sysprint_to_terminal();
  }
  if (modify) out::restore_relocated_holdcm();
  const int16_t running = oscom::COMMAND_RUNNING.get();
  oscom::COMMAND_RUNNING.put(1);

  bool reply_expected = false;
  Step step = Step::End;
  bool show = false;
  switch (mode) {
    case MODE_SHOW:
    case MODE_WARN: show = true; break;
    case MODE_FLUSH: step = Step::Flush; break;
    case MODE_HELP: step = Step::Help; break;
    case MODE_HELP_TEXT: step = Step::Finish; break;
    default:
      currnt::ERROR_FLAG.put(0);
      reply_expected = true;
      show = true;
      break;
  }

  if (show) {
    statcm::LAST_MESSAGE.put(number);
    uint8_t text[kLine + 1];
    const int length = fetch(number, 1, text);
    if (length == 0) {
      step = Step::Missing;
    } else {
      const char append = text[0], answer = text[1], prefix = text[2], where = text[3];
      if (mode != MODE_FETCH && prefix != '0' && envir::PROCEDURE_LINE.get() != 0) write_prefix();
      // n: the text after the header runs from character 5 to character
      // n + 4.
      int n = last_nonblank(text + 4, length - 4) + 1;
      bool two_lines = false;
      if (append != '0') {
        int w = currnt::WORD_LENGTH.get();
        if (w < 0) w = 0;
        if (w > 72) w = 72;
        const uint8_t* word = currnt::CURRENT_WORD.ptr();
        if (w + n >= 70 && mode != MODE_FETCH) {
          // Too long for one line: the text, then the word on a line of
          // its own behind a blank.
          currnt::BYTE_BEFORE_WORD.put(' ');
          term::write_line(text + 4, last_nonblank(text + 4, 75) + 1);
          term::write_line(currnt::BYTE_BEFORE_WORD.ptr(), w + 1);
          two_lines = true;
        } else if (w == 18) {
          // A file name: its DOS path, one blank after the text.
          CM2DOS(word, reinterpret_cast<char*>(text + n + 5));
          n += 1 + last_nonblank(text + n + 5, 64) + 1;
        } else {
          std::memcpy(text + n + 5, word, size_t(w));
          n += w + 2;
        }
      }
      if (mode == MODE_FETCH) {
        int m = n - 1;
        if (m < 0) m = 0;
        if (m > kMaxFetched) m = kMaxFetched;
        std::memcpy(buffer, text + 5, size_t(m));
        *mode_word = m;
        step = Step::Finish;
      } else {
        if (!two_lines) {
          if (where == '2') {
            const uint8_t* close = static_cast<const uint8_t*>(std::memchr(text, ')', 80));
            const int from = close != nullptr ? int(close - text) + 1 : 4;
            term::write_line(text + from, n + 4 - from);
          } else if (where == '3') {
            uint8_t popup[kLine + 1];
            std::memcpy(popup, text + 4, size_t(n));
            popup[0] = ' ';
            popup[n] = 0;
            POPWIN(reinterpret_cast<const char*>(popup));
          } else {
            term::write_line(text + 4, n);
          }
        }
        if (!reply_expected)
          step = Step::End;
        else if (envir::PROCEDURE_INPUT.get() != 0)
          step = answer == '0' ? Step::End : Step::Flush;
        else if (answer == '2') {
          currnt::ERROR_FLAG.put(1);
          step = Step::End;
        } else {
          step = Step::Reply;
        }
      }
    }
  }

  if (step == Step::Reply) step = reply(number);
  if (step == Step::Help) step = write_help(number) ? Step::End : Step::Missing;
  if (step == Step::Missing) {
    write_missing(number);
    currnt::STATUS.put(kTextMissingStatus);
    step = Step::Flush;
  }
  if (step == Step::Flush) {
    flush();
    step = Step::End;
  }
  if (step == Step::End && currnt::ERROR_FLAG.get() != 0) statcm::COMMAND_STATUS.put(8);
  oscom::COMMAND_RUNNING.put(running);
  if (bracket) out::error_bracket(0);
}

namespace {

void pcrepr(const int32_t* number, char* buffer, Mode mode) {
  int32_t m = mode;
  PCREPR(number, buffer, &m);
}

// FLUSH and HELPTX name no message; the bracket they open is that of the
// flush notice.
const int32_t kBracketNumber = kFlushNotice;

}  // namespace

QN_EXPORT void REPAIR(const int32_t* number) { pcrepr(number, nullptr, MODE_REPAIR); }
QN_EXPORT void ERRMSG(const int32_t* number) { pcrepr(number, nullptr, MODE_SHOW); }
QN_EXPORT void FLUSH() { pcrepr(&kBracketNumber, nullptr, MODE_FLUSH); }
QN_EXPORT void HELPMS(const int32_t* number) { pcrepr(number, nullptr, MODE_HELP); }
QN_EXPORT void HELPTX(const char*) { pcrepr(&kBracketNumber, nullptr, MODE_HELP_TEXT); }
QN_EXPORT void ERRWARN(const int32_t* number) { pcrepr(number, nullptr, MODE_WARN); }

QN_EXPORT void ERRFSC(const int32_t* number, char* buffer, int32_t* length) {
  int32_t m = MODE_FETCH;
  PCREPR(number, buffer, &m);
  *length = m;
}

QN_EXPORT void ERRTXT(const int32_t* number, char* buffer, int32_t* length) {
  ERRFSC(number, buffer, length);
  const int l = *length;
  if (l == 0) return;
  // Drop the identifier and its blank: the text from the twelfth
  // character moves to the front; ten blanks follow it.
  const int kept = l > 11 ? l - 11 : 0;
  std::memmove(buffer, buffer + 11, size_t(kept));
  std::memset(buffer + kept, ' ', size_t(l - kept));
  *length = l > 10 ? l - 10 : 0;
}

QN_EXPORT void BDBOOM(const int32_t* number) {
  if (block_far(Blk::WENVIR) != 0 && block_far(Blk::CURRNT) != 0) {
    wenvir::SHELL_OUTPUT.put(1);
    ERRMSG(number);
  } else {
    // Before the blocks exist only the number can be reported.
    char text[48];
    std::snprintf(text, sizeof text, " FATAL ERROR %u", unsigned(ld<uint16_t>(number)));
    term::write_line(text, int(std::strlen(text)));
  }
  core::fatal_end();
}
