// The fixed-column file NAME.DAT: one record a line.
//
//   A00001SMITH          1200 CR LF      a line ends with LF; a CR before
//   A00002JONES           900 LF         the LF is dropped; a 0x1A that
//   ... 0x1A                             ends the file is dropped
//
// A line is never cut: one longer than the caller's buffer is an error
// that names its line number, and reading goes on at the next line.
#include "qn/vvset.h"

namespace qn::vvset {

LineReader::Got LineReader::next(uint8_t* buf, size_t cap, size_t* len) {
  *len = 0;
  size_t n = 0;
  bool any = false, too_long = false, cr = false;
  int c;
  // The stream is this reader's alone (one thread): no lock a character.
  while ((c = getc_unlocked(f_)) != EOF) {
    any = true;
    if (c == '\n') break;
    // A CR is held back: it belongs to the line only when no LF follows.
    if (cr) {
      if (n < cap) buf[n] = '\r';
      else too_long = true;
      ++n;
      cr = false;
    }
    if (c == '\r') {
      cr = true;
      continue;
    }
    if (n < cap) buf[n] = static_cast<uint8_t>(c);
    else too_long = true;
    ++n;
  }
  if (std::ferror(f_)) return Got::io;
  if (!any) return Got::end;
  if (c == EOF) {
    if (cr) {
      if (n < cap) buf[n] = '\r';
      else too_long = true;
      ++n;
    }
    // The end-of-file mark: dropped with the line it ends when nothing else
    // is on it.
    if (n > 0 && n <= cap && buf[n - 1] == 0x1A) --n;
    else if (n == cap + 1 && too_long) {
      // Exactly one byte over: that byte may be the mark itself.
      std::fseek(f_, -1, SEEK_CUR);
      if (std::fgetc(f_) == 0x1A) --n, too_long = false;
    }
    if (n == 0) return Got::end;
  }
  ++line_;
  if (too_long) return Got::too_long;
  *len = n;
  return Got::record;
}

void LineReader::rewind() {
  std::rewind(f_);
  line_ = 0;
}

}  // namespace qn::vvset
