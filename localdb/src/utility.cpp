// The local engine's utility routines.  See qn/dbeng/utility.h.
#include "qn/dbeng/utility.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "qn/common/lookup.h"
#include "qn/common/moves.h"
#include "qn/dosname.h"
#include "qn/mem.h"

namespace qn::dbeng {

namespace {

// The local engine's rules (the searches are the ones QNDBENG shares with
// QNCORE): an alias takes no part in the negative-key-length test of LKPA;
// LKPXA and PLKPXA try the alias of every entry of 24 bytes or more,
// even when the name matched as an abbreviation; PLKPXA stops at the
// second abbreviation.
constexpr lookup::KeyRules kPlain{};
constexpr lookup::KeyRules kWithAlias{true, false};
constexpr lookup::NameRules kNameOrAlias{true, true, false};
constexpr lookup::NameRules kNameOrAliasStopping{true, true, true};

// The selector table of integer addresses.
std::vector<uint16_t>& selectors() {
  // A single table, built on first use and shared by the three functions below. IADDRL only
  // appends to it, so an index once given out keeps naming the same selector.
  static std::vector<uint16_t> table;
  return table;
}

}  // namespace

int32_t LKP(const uint8_t* t, const int16_t* st, const int16_t* kl, const int16_t* n, const uint8_t* k) {
  return lookup::find(t, *st, *kl, *n, k, kPlain);
}
int32_t LKPA(const uint8_t* t, const int16_t* st, const int16_t* kl, const int16_t* n, const uint8_t* k) {
  return lookup::find(t, *st, *kl, *n, k, kWithAlias);
}
int32_t PLKP(const uint8_t* b, const int16_t* p, const int16_t* st, const int16_t* kl, const int16_t* n,
             const uint8_t* kb, const int16_t* kp) {
  // Positions count from 1: *p = 1 is the first byte of b, and *kp = 1 the first byte of kb.
  return lookup::find(b + *p - 1, *st, *kl, *n, kb + *kp - 1, kPlain);
}
int32_t PLKPA(const uint8_t* b, const int16_t* p, const int16_t* st, const int16_t* kl, const int16_t* n,
              const uint8_t* kb, const int16_t* kp) {
  return lookup::find(b + *p - 1, *st, *kl, *n, kb + *kp - 1, kWithAlias);
}
int32_t LKPXA(const uint8_t* t, const int16_t* st, const int16_t* nl, const int16_t* n, const uint8_t* k,
              const int16_t* kl) {
  return lookup::find_name(t, *st, *nl, *n, k, *kl, kNameOrAlias);
}
int32_t PLKPXA(const uint8_t* b, const int16_t* p, const int16_t* st, const int16_t* nl, const int16_t* n,
               const uint8_t* kb, const int16_t* kp, const int16_t* kl) {
  return lookup::find_name(b + *p - 1, *st, *nl, *n, kb + *kp - 1, *kl, kNameOrAliasStopping);
}

// The moves take the source as it was when the two overlap.
void MVC1(const uint8_t* s, uint8_t* d) { moves::move(d, s, 1, moves::Overlap::Preserve); }
void MVC2(const uint8_t* s, uint8_t* d) { moves::move(d, s, 2, moves::Overlap::Preserve); }
void MVC3(const uint8_t* s, uint8_t* d) { moves::move(d, s, 3, moves::Overlap::Preserve); }
void MVC4(const uint8_t* s, uint8_t* d) { moves::move(d, s, 4, moves::Overlap::Preserve); }
void MVCLB(const int16_t* slen, const uint8_t* s, const int16_t* dlen, uint8_t* d) {
  moves::move_padded(*slen, s, *dlen, d, ' ', moves::Overlap::Preserve);
}

// Packs a far pointer as table index and offset. If 0x12340010 brings the first selector, 0x1234
// takes index 0 and the result is 0x00000010; the next new selector gets 0x0001 in the high half.
// far_of_iaddr reverses this.
uint32_t IADDRL(uint32_t fp) {
  uint16_t sel = uint16_t(fp >> 16);
  auto& t = selectors();
  size_t i = 0;
  for (; i < t.size(); ++i)
    if (t[i] == sel) break;
  if (i == t.size()) {
    // The limit keeps every index within the uint8_t that selector_of_index takes. Once the table
    // is full, selectors already in it still convert; a new one gives 0.
    if (t.size() >= 256) return 0;
    t.push_back(sel);
  }
  return uint32_t(i) << 16 | (fp & 0xFFFF);
}

uint16_t selector_of_index(uint8_t index) {
  auto& t = selectors();
  return index < t.size() ? t[index] : 0;
}

uint32_t far_of_iaddr(uint32_t ia) {
  uint32_t index = ia >> 16;
  // The whole 16-bit index is tested before the cast below, which would cut 0x0100 to 0 and answer
  // with the first selector.
  if (index >= selectors().size()) return 0;
  return uint32_t(selector_of_index(uint8_t(index))) << 16 | (ia & 0xFFFF);
}

namespace {
struct Now {
  int year, month, day, hours, minutes, seconds, hundredths;
};
Now now() {
  timespec ts{};
  // One reading supplies both the seconds and the hundredths, so they belong to the same instant.
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  time_t s = ts.tv_sec;
  localtime_r(&s, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(ts.tv_nsec / 10000000)};
}
// Writes exactly two digits and no NUL; higher digits are dropped, so 123 gives "23".
void two(char* p, int v) {
  p[0] = char('0' + (v / 10) % 10);
  p[1] = char('0' + v % 10);
}
}  // namespace

// All four results come from one call of now(), so the binary and text forms agree. The texts are
// 8 characters each without a NUL. The year 2001 is 101 in d[3] but "01" in dt.
void DOSDATE(uint8_t* d, uint8_t* t, char* dt, char* tt) {
  Now n = now();
  d[0] = 0, d[1] = uint8_t(n.month), d[2] = uint8_t(n.day), d[3] = uint8_t(n.year - 1900);
  t[0] = uint8_t(n.hundredths), t[1] = uint8_t(n.seconds), t[2] = uint8_t(n.minutes), t[3] = uint8_t(n.hours);
  two(dt, n.month), dt[2] = '/', two(dt + 3, n.day), dt[5] = '/', two(dt + 6, n.year % 100);
  two(tt, n.hours), tt[2] = '.', two(tt + 3, n.minutes), tt[5] = '.', two(tt + 6, n.seconds);
}

// At least two digits: 7 takes 2 places, 123 takes 3 and 1234 takes 4. Values NUMTXT cannot show
// take the 4 places of its asterisks.
int numtxt_width(int16_t v) {
  if (v < 0 || v >= 10000) return 4;
  return v < 100 ? 2 : v < 1000 ? 3 : 4;
}

// Writes numtxt_width characters and no NUL, so a caller needs that function to know the length.
// Digits are filled in from the right, which turns 7 into "07".
void NUMTXT(const int16_t* number, char* out) {
  int v = *number, w = numtxt_width(*number);
  if (v < 0 || v >= 10000) {
    std::memcpy(out, "****", 4);
    return;
  }
  for (int k = w - 1; k >= 0; --k, v /= 10) out[k] = char('0' + v % 10);
}

void DAYSECS(int32_t* out) {
  Now n = now();
  *out = n.hours * 3600 + n.minutes * 60 + n.seconds;
}

// Bits count from 1, starting at the high bit of the first byte. For the bytes 0x00 0x20, b = 11
// tests byte 1 with mask 0x80 >> 2 and is the answer; with *n = 10 the answer stays 0.
void FIRSTBIT(const int32_t* n, const uint8_t* map, int32_t* out) {
  *out = 0;
  for (int32_t b = 1; b <= *n; ++b)
    if (map[(b - 1) / 8] & (0x80 >> ((b - 1) % 8))) {
      *out = b;
      return;
    }
}

void ENDWORD(int32_t* out, const int16_t* length, const uint8_t* text) {
  // Each entry must stay padded to 8 characters, as the stride and key length below assume.
  static const uint8_t kWords[] = "END     RUN     QUIT    'END'   'RUN'   'QUIT'  ";
  *out = 0;
  int n = *length, p = 0;
  while (p < n && text[p] == ' ') ++p;
  if (p >= n) return;
  uint8_t word[8];
  std::memset(word, ' ', 8);
  // Only 8 characters after the leading blanks count, and blanks fill up a shorter word. "END X"
  // keeps its X in the key, while in "QUIT    NOW" the NOW falls outside it.
  for (int k = 0; k < 8 && p + k < n; ++k) word[k] = text[p + k];
  const int16_t stride = 8, keylen = 8, count = 6;
  *out = LKP(kWords, &stride, &keylen, &count, word);
}

// Drive numbers count from 1, so 3 gives 'C'.
void DRIVE1(char* out) { *out = char('A' + dos::current_drive() - 1); }
void DRIVE4(char* out) {
  DRIVE1(out);
  std::memset(out + 1, ' ', 3);
}

}  // namespace qn::dbeng
