// The local engine's utility routines.  See qn/dbeng/utility.h.
#include "qn/dbeng/utility.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "qn/dosname.h"
#include "qn/mem.h"

namespace qn::dbeng {

namespace {

// Entry i (1-based) of a table scanned in the stride's direction.
struct Scan {
  const uint8_t* table;
  int stride;
  int count;
  int index(int step) const { return stride < 0 ? count - step : step + 1; }
  const uint8_t* entry(int i) const { return table + size_t(i - 1) * size_t(stride < 0 ? -stride : stride); }
};

int32_t lookup(const uint8_t* table, int stride, int keylen, int count, const uint8_t* key, bool alias) {
  if (count < 1 || stride == 0 || keylen == 0) return 0;
  Scan s{table, stride, count};
  bool differ = keylen < 0;
  size_t n = size_t(differ ? -keylen : keylen);
  for (int step = 0; step < count; ++step) {
    int i = s.index(step);
    const uint8_t* e = s.entry(i);
    bool eq = std::memcmp(e, key, n) == 0;
    if (!eq && alias && !differ) eq = std::memcmp(e + 12, key, n) == 0;
    if (differ ? !eq : eq) return i;
  }
  return 0;
}

bool blank_rest(const uint8_t* p, int from, int to) {
  for (int k = from; k < to; ++k)
    if (p[k] != ' ') return false;
  return true;
}

// Abbreviation look-up; `stop_on_second` is the positional form's rule.
int32_t abbreviation(const uint8_t* table, int stride, int namelen, int count, const uint8_t* key, int keylen,
                     bool stop_on_second) {
  if (count < 1 || namelen < 1 || keylen < 1 || keylen > namelen || stride == 0) return 0;
  Scan s{table, stride, count};
  int32_t found = 0;
  for (int step = 0; step < count; ++step) {
    int i = s.index(step);
    const uint8_t* e = s.entry(i);
    bool partial = false;
    for (const uint8_t* name : {e, e + 12}) {
      if (name == e + 12 && std::abs(stride) < 24) break;
      if (std::memcmp(name, key, size_t(keylen)) != 0) continue;
      if (blank_rest(name, keylen, namelen)) return i;
      partial = true;
    }
    if (!partial) continue;
    if (found == 0) {
      found = i;
    } else {
      found = -1;
      if (stop_on_second) return -1;
    }
  }
  return found;
}

// The selector table of integer addresses.
std::vector<uint16_t>& selectors() {
  static std::vector<uint16_t> table;
  return table;
}

}  // namespace

int32_t LKP(const uint8_t* t, const int16_t* st, const int16_t* kl, const int16_t* n, const uint8_t* k) {
  return lookup(t, *st, *kl, *n, k, false);
}
int32_t LKPA(const uint8_t* t, const int16_t* st, const int16_t* kl, const int16_t* n, const uint8_t* k) {
  return lookup(t, *st, *kl, *n, k, true);
}
int32_t PLKP(const uint8_t* b, const int16_t* p, const int16_t* st, const int16_t* kl, const int16_t* n,
             const uint8_t* kb, const int16_t* kp) {
  return lookup(b + *p - 1, *st, *kl, *n, kb + *kp - 1, false);
}
int32_t PLKPA(const uint8_t* b, const int16_t* p, const int16_t* st, const int16_t* kl, const int16_t* n,
              const uint8_t* kb, const int16_t* kp) {
  return lookup(b + *p - 1, *st, *kl, *n, kb + *kp - 1, true);
}
int32_t LKPXA(const uint8_t* t, const int16_t* st, const int16_t* nl, const int16_t* n, const uint8_t* k,
              const int16_t* kl) {
  return abbreviation(t, *st, *nl, *n, k, *kl, false);
}
int32_t PLKPXA(const uint8_t* b, const int16_t* p, const int16_t* st, const int16_t* nl, const int16_t* n,
               const uint8_t* kb, const int16_t* kp, const int16_t* kl) {
  return abbreviation(b + *p - 1, *st, *nl, *n, kb + *kp - 1, *kl, true);
}

void MVC1(const uint8_t* s, uint8_t* d) { std::memmove(d, s, 1); }
void MVC2(const uint8_t* s, uint8_t* d) { std::memmove(d, s, 2); }
void MVC3(const uint8_t* s, uint8_t* d) { std::memmove(d, s, 3); }
void MVC4(const uint8_t* s, uint8_t* d) { std::memmove(d, s, 4); }
void MVCLB(const int16_t* slen, const uint8_t* s, const int16_t* dlen, uint8_t* d) {
  int sl = *slen < 0 ? 0 : *slen, dl = *dlen < 0 ? 0 : *dlen;
  int n = sl < dl ? sl : dl;
  std::memmove(d, s, size_t(n));
  if (dl > n) std::memset(d + n, ' ', size_t(dl - n));
}

uint32_t IADDRL(uint32_t fp) {
  uint16_t sel = uint16_t(fp >> 16);
  auto& t = selectors();
  size_t i = 0;
  for (; i < t.size(); ++i)
    if (t[i] == sel) break;
  if (i == t.size()) {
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
  if (index >= selectors().size()) return 0;
  return uint32_t(selector_of_index(uint8_t(index))) << 16 | (ia & 0xFFFF);
}

namespace {
struct Now {
  int year, month, day, hours, minutes, seconds, hundredths;
};
Now now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  time_t s = ts.tv_sec;
  localtime_r(&s, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(ts.tv_nsec / 10000000)};
}
void two(char* p, int v) {
  p[0] = char('0' + (v / 10) % 10);
  p[1] = char('0' + v % 10);
}
}  // namespace

void DOSDATE(uint8_t* d, uint8_t* t, char* dt, char* tt) {
  Now n = now();
  d[0] = 0, d[1] = uint8_t(n.month), d[2] = uint8_t(n.day), d[3] = uint8_t(n.year - 1900);
  t[0] = uint8_t(n.hundredths), t[1] = uint8_t(n.seconds), t[2] = uint8_t(n.minutes), t[3] = uint8_t(n.hours);
  two(dt, n.month), dt[2] = '/', two(dt + 3, n.day), dt[5] = '/', two(dt + 6, n.year % 100);
  two(tt, n.hours), tt[2] = '.', two(tt + 3, n.minutes), tt[5] = '.', two(tt + 6, n.seconds);
}

int numtxt_width(int16_t v) {
  if (v < 0 || v >= 10000) return 4;
  return v < 100 ? 2 : v < 1000 ? 3 : 4;
}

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

void FIRSTBIT(const int32_t* n, const uint8_t* map, int32_t* out) {
  *out = 0;
  for (int32_t b = 1; b <= *n; ++b)
    if (map[(b - 1) / 8] & (0x80 >> ((b - 1) % 8))) {
      *out = b;
      return;
    }
}

void ENDWORD(int32_t* out, const int16_t* length, const uint8_t* text) {
  static const uint8_t kWords[] = "END     RUN     QUIT    'END'   'RUN'   'QUIT'  ";
  *out = 0;
  int n = *length, p = 0;
  while (p < n && text[p] == ' ') ++p;
  if (p >= n) return;
  uint8_t word[8];
  std::memset(word, ' ', 8);
  for (int k = 0; k < 8 && p + k < n; ++k) word[k] = text[p + k];
  const int16_t stride = 8, keylen = 8, count = 6;
  *out = LKP(kWords, &stride, &keylen, &count, word);
}

void DRIVE1(char* out) { *out = char('A' + dos::current_drive() - 1); }
void DRIVE4(char* out) {
  DRIVE1(out);
  std::memset(out + 1, ' ', 3);
}

}  // namespace qn::dbeng
