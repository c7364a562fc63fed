// A scripted line for the Kermit tests: the driver table's read, write,
// count and flush slots bound to a byte queue and a record of what was
// sent, with a hook that answers each packet as its end of line goes out,
// and a clock that moves on by a fixed step at every look.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "qn/code.h"
#include "qn/kermit.h"
#include "qn/qwterm.h"

namespace kermit_test {

struct FakeLine {
  static inline std::deque<uint8_t> in;
  static inline std::string out;      // every byte sent
  static inline std::string current;  // the packet being sent
  static inline std::function<void(const std::string&)> on_packet;
  static inline std::function<void()> on_empty;
  static inline uint64_t empty_reads = 0;
  static inline uint32_t now = 0;      // hundredths since midnight
  static inline uint32_t step = 10;    // per look at the clock

  static int16_t getc() {
    if (in.empty()) {
      ++empty_reads;
      if (on_empty) on_empty();
      return -1;
    }
    const uint8_t c = in.front();
    in.pop_front();
    return c;
  }
  static void putc(int16_t b) {
    out += static_cast<char>(b);
    current += static_cast<char>(b);
    if (static_cast<uint8_t>(b) == qn::term::kermit::params().send_eol) {
      const std::string p = current;
      current.clear();
      if (on_packet) on_packet(p);
    }
  }
  static int16_t bufcnt() { return static_cast<int16_t>(in.size()); }
  static void flush() { in.clear(); }
  static uint32_t clock() {
    const uint32_t t = now;
    now = (now + step) % (24u * 60 * 60 * 100);
    return t;
  }

  static void bind() {
    using namespace qn::term;
    *slot(GETC) = qn::code::of(&getc);
    *slot(PUTC) = qn::code::of(&putc);
    *slot(BUFCNT) = qn::code::of(&bufcnt);
    *slot(FLUSH) = qn::code::of(&flush);
    qn::term::kermit::set_clock(&clock);
    in.clear();
    out.clear();
    current.clear();
    on_packet = nullptr;
    on_empty = nullptr;
    empty_reads = 0;
  }
  static void feed(const std::string& bytes) {
    for (char c : bytes) in.push_back(static_cast<uint8_t>(c));
  }
};

// A packet as a peer puts it on the line, with its check of `check` type.
inline std::string make_packet(char type, int seq, const std::string& data, int check = 1) {
  using namespace qn::term::kermit;
  std::string head;
  const int L = static_cast<int>(data.size()) + 2 + check;
  if (L <= 94) {
    head = {static_cast<char>(tochar(L)), static_cast<char>(tochar(seq)), type};
  } else {
    head = {static_cast<char>(tochar(0)), static_cast<char>(tochar(seq)), type,
            static_cast<char>(tochar((L - 2) / 95)), static_cast<char>(tochar((L - 2) % 95))};
    uint32_t s = 0;
    for (char c : head) s += static_cast<uint8_t>(c);
    uint8_t h[3];
    block_check(1, s, 0, h);
    head += static_cast<char>(h[0]);
  }
  const std::string body = head + data;
  uint32_t s = 0;
  for (char c : body) s += static_cast<uint8_t>(c);
  const uint16_t crc = crc16(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  uint8_t chk[3];
  block_check(check, s, crc, chk);
  return "\x01" + body + std::string(reinterpret_cast<const char*>(chk), static_cast<size_t>(check)) + "\r";
}

// The parts of a packet we sent (normal or extended form).
struct Sent {
  char type = 0;
  int seq = -1;
  std::string data;
  int length = 0;  // n + 2 + c
};
inline Sent parse_sent(const std::string& p, int check) {
  using namespace qn::term::kermit;
  Sent s;
  const size_t m = p.find('\x01');
  if (m == std::string::npos || p.size() < m + 5) return s;
  const int len = unchar(static_cast<uint8_t>(p[m + 1]));
  s.seq = unchar(static_cast<uint8_t>(p[m + 2]));
  s.type = p[m + 3];
  size_t data_at = m + 4;
  int n;
  if (len == 0) {
    n = unchar(static_cast<uint8_t>(p[m + 4])) * 95 + unchar(static_cast<uint8_t>(p[m + 5])) - check;
    data_at = m + 7;
    s.length = n + 2 + check;
  } else {
    n = len - 2 - check;
    s.length = len;
  }
  if (n > 0 && data_at + static_cast<size_t>(n) <= p.size()) s.data = p.substr(data_at, static_cast<size_t>(n));
  return s;
}

}  // namespace kermit_test
