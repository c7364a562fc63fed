// The CMS commands that the engine's file handling issues itself: STATE,
// FILEDEF, FINIS and ERASE over the unit table.  See qn/dbeng/frame.h.
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/dbeng/frame.h"

namespace qn::dbeng {

namespace {

// Runs one command held as a list of 8-character words and returns its code. run_cms takes the
// words in order through a Words cursor, turns the command word into a number with code(), and
// then either acts on the units itself or hands the same cursor to filedef, which ends in UDEFINE.
// File names pass through name18, so the unit routines get one blank-padded 18-character form. The
// tables below are matched by position and the switch labels depend on that order, so new entries
// belong at the end.
const char* const kCommands[] = {"STATE", "FILEDEF", "FINIS", "ERASE", "DIR", "TYPE", "RENAME"};
const char* const kDevices[] = {"DISK", "TERMINAL", "PRINTER", "CLEAR", "TERM", "DIAL"};
// The empty entry matches a blank word, such as a lone "(" leaves behind, so filedef passes over
// it instead of refusing it.
const char* const kOptions[] = {"RECFM", "LRECL", "DISP", "BLKSIZE", "BLOCK", ")", "", "APPEND", "LOWER"};

// The words of a command text, one at a time.
class Words {
 public:
  Words(const uint8_t* text, uint32_t count) : t_(text), n_(count) {}
  // The next word (8 characters); false at the end of the list.
  bool next(std::string* w) {
    while (i_ < n_) {
      const uint8_t* p = t_ + 8 * i_++;
      std::string s(reinterpret_cast<const char*>(p), 8);
      if (s == "????????") {
        // Moving to the end makes later calls fail too, so nothing after the terminator is read.
        i_ = n_;
        return false;
      }
      if (s[0] == '(') {
        if (s.find_first_not_of(' ', 1) != std::string::npos) continue;  // an option opener: passed over
        // A lone "(" counts as a blank word. In "DISK fn ft ( LRECL 80" it fills the mode's place,
        // which name18 turns into "*", and LRECL is still read as an option.
        s = std::string(8, ' ');
      }
      *w = s;
      return true;
    }
    return false;
  }
  // The next word or blanks.
  std::string take() {
    std::string w;
    return next(&w) ? w : std::string(8, ' ');
  }

 private:
  const uint8_t* t_;
  uint32_t n_;
  uint32_t i_ = 0;
};

std::string trim(const std::string& w) {
  size_t e = w.find_last_not_of(' ');
  return e == std::string::npos ? "" : w.substr(0, e + 1);
}

template <size_t N>
int code(const char* const (&table)[N], const std::string& w) {
  std::string t = trim(w);
  for (size_t k = 0; k < N; ++k)
    if (t == table[k]) return int(k + 1);
  return 0;
}

// The 18-character name of fn ft fm (a blank mode becomes "*").
void name18(const std::string& fn, const std::string& ft, const std::string& fm, uint8_t* out) {
  std::memset(out, ' ', 18);
  std::memcpy(out, fn.data(), 8);
  std::memcpy(out + 8, ft.data(), 8);
  std::string m = trim(fm);
  if (m.empty()) m.push_back('*');  // push_back: GCC 12 misreads the assignment
  std::memcpy(out + 16, m.data(), std::min<size_t>(m.size(), 2));
}

int32_t filedef(Words& w) {
  std::string dd = w.take();
  std::string dev = w.take();
  int device = code(kDevices, dev);
  if (device == 0) return 1;
  bool terminal = device == 2 || device == 5;
  bool clear = device == 4;
  char recfm = 'V', disp = ' ';
  int16_t lrecl = 0;
  uint8_t name[24];
  std::memset(name, ' ', sizeof name);
  if (device == 1) {
    std::string fn = w.take(), ft = w.take(), fm = w.take();
    name18(fn, ft, fm, name);
  }
  std::string opt;
  while (w.next(&opt)) {
    int o = code(kOptions, opt);
    if (o == 0) return 1;
    if (o == 6) break;
    switch (o) {
      case 1: {
        std::string v = trim(w.take());
        if (v == "F") {
          recfm = 'F';
          // An LRECL given earlier is kept, so "LRECL 133 RECFM F" stays at 133; one given later
          // simply replaces the 80.
          if (lrecl == 0) lrecl = 80;
        } else if (v == "V") {
          recfm = 'V';
        } else {
          return 1;
        }
        break;
      }
      case 2: {
        std::string v = trim(w.take());
        char* end = nullptr;
        long n = v.empty() ? -1 : std::strtol(v.c_str(), &end, 10);
        // The test for an empty word must come first, because end is still null then. A word has
        // at most 8 characters, so strtol cannot overflow.
        if (v.empty() || *end != 0 || n < 0 || n > 32767) return 1;
        lrecl = int16_t(n);
        break;
      }
      case 3: {
        std::string v = trim(w.take()).substr(0, 3);
        if (v == "NEW")
          disp = 'N';
        else if (v == "OLD")
          disp = 'O';
        else if (v == "MOD")
          disp = 'M';
        else
          return 1;
        break;
      }
      case 4:
      case 5:
        w.take();
        break;
      case 8:
        disp = 'M';
        break;
      case 9:
        if (!terminal) return 1;
        terminal = false;
        break;
      default:
        break;
    }
  }
  char dev_letter = device == 1 ? 'N' : (device == 2 || device == 5) ? 'T' : device == 3 ? 'P' : 'N';
  if (device == 6) return 1;  // no dial-up line here
  (void)terminal;             // upper-casing of terminal text is the console's
  return UDEFINE(reinterpret_cast<const uint8_t*>(dd.data()), name, recfm, lrecl, disp, clear ? -1 : 0,
                 dev_letter, 1);
}

}  // namespace

int32_t run_cms(const uint8_t* text, uint32_t count) {
  Words w(text, count);
  std::string cmd;
  if (!w.next(&cmd)) return 1;
  uint8_t name[18];
  switch (code(kCommands, cmd)) {
    case 1: {
      // Separate declarators are evaluated left to right, which keeps name, type and mode in word
      // order; as arguments of a single call their order would be unspecified.
      std::string fn = w.take(), ft = w.take(), fm = w.take();
      name18(fn, ft, fm, name);
      return UEXIST(name) ? 0 : 28;
    }
    case 2:
      return filedef(w);
    case 3: {
      std::string fn = w.take(), ft = w.take(), fm = w.take();
      name18(fn, ft, fm, name);
      if (fn[0] == '*') {
        uint8_t star[18];
        std::memset(star, ' ', 18);
        star[0] = '*';
        // The raw mode word is tested here, so a blank mode does not count as "*" although name18
        // has made it one in name.
        if (ft[0] == '*' && fm[0] == '*') star[2] = '*';
        FINIS_UNITS(star);
      } else {
        FINIS_UNITS(name);
      }
      return 0;
    }
    case 4: {
      std::string fn = w.take(), ft = w.take(), fm = w.take();
      name18(fn, ft, fm, name);
      return UERASE(name);
    }
    // TYPE is accepted with nothing done, while DIR and RENAME are known names that still end in
    // the default with 1.
    case 6:
      return 0;
    default:
      return 1;
  }
}

}  // namespace qn::dbeng
