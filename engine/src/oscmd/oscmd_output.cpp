// The print step of the built-in commands: every line goes to the terminal
// output, paged while paging is on, or to the redirection file with CR LF;
// the questions and the key waits of the commands.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "oscmd/oscmd_internal.h"
#include "qn/blocks/oscom.h"
#include "qn/chain.h"
#include "qn/clib.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/ending.h"
#include "qn/terminal.h"

namespace qn::oscmd {
namespace {

struct Output {
  int handle = -1;  // the redirection file (a C-library handle), -1 for the console
  std::string name;      // the redirection file's name as given
  bool lost = false;     // output did not reach its file: the command failed
  Paging paging = PAGING_OFF;
  int count = 0;         // lines printed since the last pause
  std::string pending;   // formatted text not yet ended by a line feed
};

Output& out() {
  static Output o;
  return o;
}

using GetkeyFn = int16_t();
using EditFn = int16_t(uint8_t*, int16_t*, const int16_t*);

GetkeyFn* getkey() { return host::bind<GetkeyFn>("GETKEY", "QNKEYIN"); }
EditFn* line_editor() { return host::bind<EditFn>("_DOSEDIT", "QNKEYIN"); }

// One terminal line; its first character is the carriage control: a blank
// ends the line, "+" leaves the cursor behind the text.
void terminal_record(char control, std::string_view line) {
  // TERMOT takes a 16-bit length: a longer line is written in pieces,
  // each after the control character.  A short line is put together on
  // the stack (a command such as TYPE writes a great many).
  constexpr size_t kMostPiece = 32000;
  size_t at = 0;
  do {
    const size_t n = std::min(line.size() - at, at == 0 ? kMostPiece - 1 : kMostPiece);
    char small[256];
    std::string large;
    char* piece = small;
    if (n + 1 > sizeof small) {
      large.resize(n + 1);
      piece = large.data();
    }
    piece[0] = control;
    std::memcpy(piece + 1, line.data() + at, n);
    int16_t length = static_cast<int16_t>(n + 1), status = 0;
    TERMOT(&length, reinterpret_cast<const uint8_t*>(piece), &status);
    if (status != 0) out().lost = true;
    at += n;
  } while (at < line.size());
}

void terminal_line(std::string_view line) { terminal_record(' ', line); }

void pause_line() {
  Output& o = out();
  terminal_record('+', o.paging == PAGING_MORE ? "--More--" : "Press any key to Continue . . .");
  wait_key();
  terminal_line("");
  o.count = 0;
}

// The redirection file did not take what was written: said once, on the
// console, with the file's name and the reason; the command fails.
void redirection_failed(int native_errno) {
  Output& o = out();
  o.lost = true;
  console_failure("Error writing file " + o.name + ": " + std::strerror(native_errno ? native_errno : EIO));
}

}  // namespace

void console_failure(const std::string& text) {
  console::write(text + "\n\r");
  ending::note_failure();
}

void reset_output() {
  end_output();
  Output& o = out();
  o.paging = PAGING_OFF;
  o.count = 0;
  o.pending.clear();
  o.lost = false;
}

bool output_lost() { return out().lost; }

bool take_redirection(std::string& text) {
  size_t gt = text.find('>');
  if (gt == std::string::npos) return true;
  bool append = gt + 1 < text.size() && text[gt + 1] == '>';
  std::string name = first_word(std::string_view(text).substr(gt + (append ? 2 : 1)));
  text.erase(gt);
  if (name.empty()) {
    print("Required parameter is missing\n");
    return false;
  }
  int flags = crt::OPEN_WRONLY | crt::OPEN_CREAT | crt::OPEN_BINARY | (append ? crt::OPEN_APPEND : crt::OPEN_TRUNC);
  int h = _OPEN(name.c_str(), flags, crt::PERM_READ | crt::PERM_WRITE);
  if (h < 0) {
    print("Cannot open destination file %s\n", name.c_str());
    return false;
  }
  out().handle = h;
  out().name = name;
  return true;
}

void end_output() {
  Output& o = out();
  if (!o.pending.empty()) {
    std::string rest;
    rest.swap(o.pending);
    print_line(rest);
  }
  if (o.handle >= 0 && _CLOSE(o.handle) != 0 && !o.lost) redirection_failed(errno);
  o.handle = -1;
}

void set_paging(Paging mode) {
  out().paging = mode;
  out().count = 0;
}

void print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  std::string text;
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  Output& o = out();
  o.pending += text;
  size_t nl;
  while ((nl = o.pending.find('\n')) != std::string::npos) {
    std::string line = o.pending.substr(0, nl);
    o.pending.erase(0, nl + 1);
    print_line(line);
  }
}

void print_line(std::string_view line) {
  Output& o = out();
  if (o.handle >= 0) {
    // After a failed write nothing more is written: no line is missing
    // from the middle of what the file holds.
    if (o.lost) return;
    std::string record(line);
    record += "\r\n";
    if (_WRITE(o.handle, record.data(), static_cast<unsigned>(record.size())) != static_cast<int>(record.size()))
      redirection_failed(errno);
    return;
  }
  if (o.paging != PAGING_OFF && ++o.count >= 24) pause_line();
  terminal_line(line);
}

void console_line(std::string_view line) { terminal_line(line); }

bool ask(const char* question, std::string* answer) {
  // The question stays on the line where the answer is typed, as it
  // stands (a terminal line would lose its closing blank).
  console::write(std::string(question));
  answer->clear();
  EditFn* edit = line_editor();
  if (edit == nullptr) return false;
  uint8_t buffer[128];
  std::memset(buffer, ' ', sizeof buffer);
  int16_t length = 0;
  const int16_t fold = 0;
  edit(buffer, &length, &fold);
  for (int i = 0; i < length && i < 80 && buffer[i] >= ' '; ++i) answer->push_back(static_cast<char>(buffer[i]));
  return true;
}

bool wait_key() {
  GetkeyFn* key = getkey();
  if (key == nullptr) return false;
  key();
  return true;
}

bool break_pending() { return block_far(Blk::OSCOM) != 0 && oscom::BREAK.get() != 0; }

}  // namespace qn::oscmd
