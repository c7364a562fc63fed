// Fuzzes the command scanner with LET definitions and stored-procedure
// lines.  Each input line is, by its first byte, a LET command (typed,
// its word LET read, then LETCTL run as the command loop chains it), a
// command line typed at the keyboard, or a procedure line stacked in the
// stacked-command file (PUTREC to QRNSTACK, as a procedure run stacks
// it, the file closed before and after); the words are then read through NEXT and NEXTB, which put LET
// values in their place.  When the scanner asks for a line that is not
// there, the keyboard gives it "END", which ends block LETs and the
// line's reading.
//
// What must hold: no crash; every word read fits the word room (the
// buffer given to NEXT and NEXTB is exactly 128 bytes and the 8 blanks
// after them) and a word is followed by its 8 blanks; a word's length is never
// negative; a stacked line is accepted (PUTREC answers 0); the LET pools
// stay readable (LETDEF of any word answers an entry or -1); and a run of
// substitutions ends.
//
// Input: lines split at '\n'; the first byte of each line says what it is
// (mod 4: LET, a line read by NEXT, a line read by NEXT then NEXTB, a
// stacked procedure line).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/letcm.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/exit.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/recio.h"
#include "qn/scanner.h"
#include "qn/win.h"

namespace {

using fuzz::setup;
using fuzz::table;
void (*letctl)() = nullptr;
void ignore(const char*, size_t) {}

// The engine waited for a line: it gets "END".
int waits = 0;
bool give_line() {
  if (qn::key::pending() != 0) return false;
  ++waits;
  check(waits < 1000);
  char end[] = "END\r";
  KEYBOARD(qn::key::TYPE, end);
  return true;
}

void type(const std::string& line) {
  std::string t = line + "\r";
  KEYBOARD(qn::key::TYPE, t.data());
}

struct Dd {
  uint8_t b[8];
  explicit Dd(const char* s) {
    std::memset(b, ' ', 8);
    std::memcpy(b, s, std::strlen(s));
  }
};

// One word through NEXT (or NEXTB) into a room of exactly its size.
int32_t read_word(bool of_line) {
  std::vector<uint8_t> room(qn::scan::kMaxWord + 8);
  int32_t length = -1;
  if (of_line)
    NEXTB(&length, room.data());
  else
    NEXT(&length, room.data());
  check(length >= 0 && length <= qn::scan::kMaxWord);
  // A word is followed by its 8 blanks (a line that ends the input, such
  // as END, is answered with length 0 and its status, the word left in
  // the room).
  if (length > 0)
    for (int k = 0; k < 8; ++k) check(room[size_t(length + k)] == ' ');
  return length;
}

// Reads the words of the line just given, up to the point where the
// scanner asks for one more line (and gets "END"), or a bound.
void read_words(bool then_of_line) {
  const int before = waits;
  for (int k = 0; k < 64 && waits == before; ++k) read_word(false);
  if (then_of_line)
    for (int k = 0; k < 16; ++k)
      if (read_word(true) == 0) break;
}

// The rest of the current line is dropped, as a new command starts.
void drop_line() {
  qn::currnt::SCAN_POSITION_32.put(0);
  qn::currnt::CHARS_LEFT_32.put(0);
}

}  // namespace


extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/scanner_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  setenv("TMPDIR", dir, 1);
  // The keyboard, screen and shared-routine (LET) modules come from the
  // fuzz tree's own module directory.
  fuzz::take_modules_from(dir, QUARN_FUZZ_MODULES);
  setup();
  qn::mod::hmodule share = 0;
  if (qn::mod::load_user("QNSCREEN") == 0 || qn::mod::load_user("QNKEYIN") == 0 ||
      (share = qn::mod::load_user("QNSHARE")) == 0) {
    std::fprintf(stderr, "%s\n", qn::mod::last_error().c_str());
    std::abort();
  }
  letctl = reinterpret_cast<void (*)()>(qn::mod::sym(share, "LETCTL"));
  if (letctl == nullptr) std::abort();
  fuzz::silence_stdout();
  qn::console::set_writer(&ignore);
  qn::win::add_source(give_line);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < size && lines.size() < 24; ++i) {
    if (data[i] == '\n' || data[i] == '\r') {
      lines.push_back(cur);
      cur.clear();
    } else if (cur.size() < 300) {
      cur.push_back(char(data[i]));
    }
  }
  if (!cur.empty() && lines.size() < 24) lines.push_back(cur);

  KEYBOARD(qn::key::FLUSH, nullptr);
  waits = 0;
  try {
    for (const std::string& l : lines) {
      if (l.empty()) continue;
      const std::string text = l.substr(1);
      switch (uint8_t(l[0]) % 4) {
        case 0:
          drop_line();
          type("LET " + text);
          PCNEXT();  // the word LET, as the command loop reads it
          letctl();
          break;
        case 1:
          type(text);
          read_words(false);
          break;
        case 2:
          type(text);
          read_words(true);
          break;
        case 3: {
          // A procedure line as a run stacks it: the file closed (reading
          // it leaves it open to read), the 80-byte command and the 22
          // bytes of state kept with it written, the file closed again.
          std::string rec = text.substr(0, 80);
          rec.resize(102, ' ');
          int16_t len = 102, rc = -1;
          CLOSE(Dd("QRNSTACK").b, nullptr);
          PUTREC(&len, Dd("QRNSTACK").b, reinterpret_cast<const uint8_t*>(rec.data()), &rc);
          check(rc == 0);
          CLOSE(Dd("QRNSTACK").b, nullptr);
          qn::envir::STACKED_PENDING.put(1);
          drop_line();
          read_words(false);
          check(qn::envir::STACKED_PENDING.get() == 0);  // the stacked line was read
          break;
        }
      }
    }
  } catch (const qn::EngineExit&) {
    // The engine's own orderly end (a QUIT or FIN line read at the top).
  }
  // The LET pools stay readable: any word is found or not.
  for (const char* w : {"A", "P", "T", "LET", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}) {
    int16_t n = int16_t(std::strlen(w));
    check(LETDEF(&n, reinterpret_cast<const uint8_t*>(w)) >= -1);
  }
  // The next input starts with no stacked line, no pending LET lines and
  // no LET words.
  qn::envir::STACKED_PENDING.put(0);
  LETSOF();
  drop_line();
  KEYBOARD(qn::key::FLUSH, nullptr);
  type("LET CLEAR");
  PCNEXT();
  letctl();
  LETSOF();
  drop_line();
  KEYBOARD(qn::key::FLUSH, nullptr);
  return 0;
}
