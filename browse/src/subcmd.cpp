// SUBCMD: SCAN's next subcommand.  The first word of a line is looked up
// by abbreviation among the 38 keywords of SCANDATA.BIN (the first keyword
// that begins with it); END, RUN and QUIT lines end SCAN.  The reader takes
// a count after PRINT and NEXT, a trailing ",$n" repeat count after the
// locate and change subcommands, and handles by itself the subcommands
// that only work on lines: repeat and show the last line, the two stored
// lines, and the file query.  Every accepted line becomes the last line
// (VERBCM); a word that is not known, or a count that is not a number,
// gives message 16 and a fresh line.
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/verbcm.h"
#include "qn/browse_module.h"
#include "qn/numread.h"
#include "qn/scandata.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "scan_internal.h"
#include "subcmd.h"

namespace qn::browse {

namespace {

constexpr int32_t kAll = 1000000;
constexpr int kLineWidth = 80;

struct Slots {
  std::string stored[2];
  int32_t previous = 0;
};

Slots& slots() {
  static Slots s;
  return s;
}

uint8_t* line() { return currnt::LINE_AREA.ptr(); }
int32_t left() { return currnt::CHARS_LEFT.get(); }
int32_t position() { return currnt::SCAN_POSITION.get(); }

std::string word() {
  const int32_t n = std::clamp<int32_t>(currnt::WORD_LENGTH.get(), 0, 128);
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(n));
}

void set_line(const std::string& text) {
  std::memset(line(), ' ', currnt::LINE_AREA.len);
  std::memcpy(line(), text.data(), std::min(text.size(), size_t(currnt::LINE_AREA.len)));
  currnt::SCAN_POSITION_32.put(0);
  currnt::CHARS_LEFT_32.put(int32_t(std::min(text.size(), size_t(currnt::LINE_AREA.len))));
}

// The rest of the line from the read position.
std::string rest() {
  const int32_t p = std::clamp<int32_t>(position(), 0, int32_t(currnt::LINE_AREA.len));
  const int32_t n = std::clamp<int32_t>(left(), 0, int32_t(currnt::LINE_AREA.len) - p);
  return std::string(reinterpret_cast<const char*>(line() + p), size_t(n));
}

bool to_number(const std::string& w, int32_t* value) {
  if (w.empty() || w.find_first_not_of("0123456789+- ") != std::string::npos) return false;
  int16_t length = int16_t(w.size()), kind = 1, rc = 1, decimals = 0;
  const int32_t unused = 0;
  CHARCV(&length, reinterpret_cast<const uint8_t*>(w.data()), value, &kind, &rc, &unused, &decimals);
  return rc == 0;
}

int lookup(std::string w) {
  const uint8_t* table = keywords();
  if (table == nullptr || w.empty() || w.size() > scandata::kKeywordBytes) return 0;
  for (char& c : w) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (uint32_t k = 0; k < scandata::kKeywordCount; ++k)
    if (std::memcmp(table + k * scandata::kKeywordBytes, w.data(), w.size()) == 0) return int(k + 1);
  return 0;
}

void refuse() { show_entry(16); }

}  // namespace

void SUBCMD(int32_t* code, int32_t* period, int32_t* count) {
  Slots& s = slots();
  bool replay = false;
  for (;;) {
    currnt::ERROR_FLAG.put(0);
    *period = 0;
    *count = 0;
    if (!replay && envir::SCAN_SCREEN_MODE.get() != 0) {
      // The screen reads the line; Esc or F3 is END.
      std::memset(line(), ' ', currnt::LINE_AREA.len);
      int32_t length = 0, none = 0, status = 0;
      const int16_t read_line = 5;
      SCANRT(&length, line(), &none, &read_line, &status);
      if (status != 0) {
        *code = 3;
        return;
      }
      currnt::SCAN_POSITION_32.put(0);
      currnt::CHARS_LEFT_32.put(length);
      int16_t status16 = 0, l16 = int16_t(length);
      ENDR(&status16, &l16, line());
      currnt::LINE_STATUS.put(status16);
      if (status16 != 0) {
        *code = status16 == 3 || status16 == 6 ? 21 : 3;
        PCNEXTB();
        return;
      }
      PCNEXTB();
      if (currnt::WORD_LENGTH.get() <= 0) continue;
    } else if (!replay) {
      currnt::CHARS_LEFT_32.put(0);
      currnt::SCAN_POSITION_32.put(0);
      currnt::LINE_STATUS.put(0);
      PCNEXT();
    }
    replay = false;
    int32_t status = currnt::LINE_STATUS.get();
    if (status != 0) {
      *code = status == 3 ? 21 : 3;
      return;
    }
    std::string w = word();
    if (w.empty()) continue;
    // The line kept as the last line: the word and the rest after it.
    const int32_t keep_from = std::max<int32_t>(0, position() - int32_t(w.size()));
    const int32_t keep_length = std::min<int32_t>(kLineWidth, left() + int32_t(w.size()));
    const size_t dot = w.rfind('.');
    if (dot != std::string::npos) {
      *period = int32_t(dot) + 1;
      w.erase(dot, 1);
    }
    if (w.size() >= 2 && w[0] == w[1]) w.erase(0, 1);
    const int k = lookup(w);
    if (k == 0) {
      refuse();
      continue;
    }
    *code = k;
    if (k == 1 || k == 2) {
      PCNEXTB();
      const std::string n = word();
      if (!n.empty()) {
        if (n[0] == '*') *count = kAll;
        else if (!to_number(n, count)) {
          refuse();
          continue;
        }
      }
    } else if (k == 7 || k == 8 || k == 9 || k == 11 || k == 27) {
      // A trailing ", $n" (or ", $*") is the repeat count.
      const std::string r = rest();
      const size_t d = r.rfind('$');
      if (d != std::string::npos) {
        const size_t c = r.find_last_not_of(' ', d == 0 ? 0 : d - 1);
        if (d > 0 && c != std::string::npos && r[c] == ',') {
          std::string n = r.substr(d + 1);
          n = n.substr(0, n.find_last_not_of(' ') + 1);
          if (n.find('*') != std::string::npos) *count = kAll;
          else if (!to_number(n, count)) {
            refuse();
            continue;
          }
          std::memset(line() + position() + c, ' ', r.size() - c);
          currnt::CHARS_LEFT_32.put(int32_t(c));
        }
      }
    } else if (k == 15) {
      const int32_t n = verbcm::LAST_LINE_LENGTH.get();
      if (n <= 0) {
        refuse();
        continue;
      }
      set_line(std::string(reinterpret_cast<const char*>(verbcm::LAST_LINE.ptr()), size_t(std::min(n, kLineWidth))));
      currnt::LINE_STATUS.put(0);
      PCNEXTB();
      replay = true;
      continue;
    } else if (k == 19 || k == 20) {
      std::string& slot = s.stored[k - 19];
      const std::string r = rest();
      if (r.find_first_not_of(' ') != std::string::npos) {
        slot = r.substr(r.find_first_not_of(' '));
        continue;
      }
      if (slot.empty()) {
        refuse();
        continue;
      }
      set_line(slot);
      PCNEXTB();
      replay = true;
      continue;
    } else if (k == 22) {
      refuse();
      continue;
    } else if (k == 23) {
      const int32_t n = verbcm::LAST_LINE_LENGTH.get();
      if (n <= 0) {
        refuse();
        continue;
      }
      int16_t length = int16_t(std::min(n, kLineWidth) + 2), st_ = 0;
      uint8_t* lead = verbcm::LAST_LINE.ptr() - 2;
      lead[0] = ' ';
      lead[1] = ' ';
      TERMOT(&length, lead, &st_);
      continue;
    } else if (k == 29) {
      QFILE();
      continue;
    } else if (k == 30 && s.previous != 7 && s.previous != 27 && s.previous != 30) {
      refuse();
      continue;
    }
    s.previous = k;
    std::string kept(reinterpret_cast<const char*>(line() + keep_from), size_t(std::max(0, keep_length)));
    std::memset(verbcm::LAST_LINE.ptr(), ' ', verbcm::LAST_LINE.len);
    std::memcpy(verbcm::LAST_LINE.ptr(), kept.data(), std::min(kept.size(), size_t(verbcm::LAST_LINE.len)));
    verbcm::LAST_LINE_LENGTH.put(int32_t(kept.size()));
    return;
  }
}

void reset_subcommands() {
  slots() = Slots();
  verbcm::LAST_LINE_LENGTH.put(0);
}

}  // namespace qn::browse
