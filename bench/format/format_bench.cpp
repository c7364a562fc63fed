// Formats one million report lines of ten descriptors three ways and
// prints the lines per second of each:
//   snprintf    the C library, the reference;
//   FCV         compiling the FORMAT text and running it for every line;
//   FC1 + FC2   compiling once and running the program for every line.
// Every line is first checked to come out byte for byte as snprintf
// writes it.  The COMMON blocks are allocated as in the engine, so that a
// run reads its settings from them.
//
// The methods run in turn for several rounds and each reports its best.
//
//   build/bench/format_bench [lines [rounds]]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn/commons.h"
#include "qn/format.h"
#include "qn/hostcommons.h"

extern "C" void QNCORE(const uint8_t* table);

namespace {

constexpr int kFields = 10;
const char kFormat[] = "(I6,1X,I8,1X,A8,1X,I5,1X,D10.2,1X,A4,1X,I7,1X,I3,1X,I9,1X,D8.2)";
const char kPrintf[] = "%6d %8d %.8s %5d %10.2f %.4s %7d %3d %9d %8.2f";

// One line's values as FC2 takes them: one after another, each rounded up
// to four bytes.
struct Line {
  int32_t a, b;
  char name[8];
  int32_t c;
  double amount;
  char code[4];
  int32_t d, e, f;
  double rate;
};

uint64_t seed = 88172645463325252ull;
uint32_t next() {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return uint32_t(seed);
}
int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint32_t(hi - lo + 1)); }
// Values of magnitude 1 or more (the FORMAT shows no "0" before the point
// of a smaller one) with at most two binary-exact decimals, so that
// neither side has anything to round.
double money(int32_t hi) {
  double v = range(1, hi) + 0.25 * range(0, 3);
  return next() % 4 == 0 ? -v : v;
}

void pack(const Line& l, uint8_t* out) {
  uint8_t* p = out;
  auto put = [&](const void* v, size_t n) {
    std::memcpy(p, v, n);
    p += (n + 3) & ~size_t(3);
  };
  put(&l.a, 4);
  put(&l.b, 4);
  put(l.name, 8);
  put(&l.c, 4);
  put(&l.amount, 8);
  put(l.code, 4);
  put(&l.d, 4);
  put(&l.e, 4);
  put(&l.f, 4);
  put(&l.rate, 8);
}
constexpr size_t kValueBytes = 4 + 4 + 8 + 4 + 8 + 4 + 4 + 4 + 4 + 8;

int by_printf(const Line& l, char* out, size_t room) {
  return std::snprintf(out, room, kPrintf, l.a, l.b, l.name, l.c, l.amount, l.code, l.d, l.e, l.f,
                       l.rate);
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (_DOCOMMINIT(1) != 0) {
    std::fprintf(stderr, "format_bench: the COMMON blocks could not be allocated\n");
    return 1;
  }
  uint8_t table[qn::kPointerTableBytes];
  _GET_COMMONS(table);
  QNCORE(table);

  std::vector<Line> data(static_cast<size_t>(lines));
  std::vector<uint8_t> values(static_cast<size_t>(lines) * kValueBytes);
  static const char* names[] = {"ALPHA   ", "BRAVO   ", "CHARLIE ", "DELTA   ", "ECHOECHO"};
  static const char* codes[] = {"AB12", "CD34", "EF56", "GH78"};
  for (long k = 0; k < lines; ++k) {
    Line& l = data[size_t(k)];
    l.a = range(-9999, 99999);
    l.b = range(0, 9999999);
    std::memcpy(l.name, names[next() % 5], 8);
    l.c = range(-999, 9999);
    l.amount = money(999999);
    std::memcpy(l.code, codes[next() % 4], 4);
    l.d = range(-99999, 999999);
    l.e = range(0, 999);
    l.f = range(-9999999, 99999999);
    l.rate = money(9999);
    pack(l, values.data() + size_t(k) * kValueBytes);
  }

  std::vector<uint8_t> program(qn::fmt::kProgramBytes);
  const int16_t mode = 0;
  FC1(reinterpret_cast<const uint8_t*>(kFormat), program.data(), &mode);
  const int16_t count = kFields;
  char ref[256];
  uint8_t out[256];

  // The same bytes on every line.
  for (long k = 0; k < lines; ++k) {
    int n = by_printf(data[size_t(k)], ref, sizeof ref);
    int16_t len = sizeof out, kind = 0;
    FC2(&count, values.data() + size_t(k) * kValueBytes, &len, out, program.data(), &kind);
    int16_t len2 = sizeof out, m = 0;
    uint8_t out2[256];
    FCV(&count, values.data() + size_t(k) * kValueBytes, &len2, out2,
        reinterpret_cast<const uint8_t*>(kFormat), &m);
    if (len != n || len2 != n || std::memcmp(out, ref, size_t(n)) != 0 || std::memcmp(out2, ref, size_t(n)) != 0) {
      std::fprintf(stderr, "line %ld differs:\n  snprintf  [%.*s]\n  FC2       [%.*s]\n  FCV       [%.*s]\n", k, n,
                   ref, int(len), reinterpret_cast<char*>(out), int(len2), reinterpret_cast<char*>(out2));
      return 1;
    }
  }

  // The three methods take turns, round after round, so that a change in
  // the machine's speed falls on all of them alike; each reports its best
  // round (the least disturbed by the rest of the machine).
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  volatile size_t sink = 0;
  auto run_printf = [&] {
    for (long k = 0; k < lines; ++k) sink = sink + size_t(by_printf(data[size_t(k)], ref, sizeof ref));
  };
  auto run_fcv = [&] {
    for (long k = 0; k < lines; ++k) {
      int16_t len = sizeof out, m = 0;
      FCV(&count, values.data() + size_t(k) * kValueBytes, &len, out,
          reinterpret_cast<const uint8_t*>(kFormat), &m);
      sink = sink + size_t(len);
    }
  };
  auto run_fc2 = [&] {
    FC1(reinterpret_cast<const uint8_t*>(kFormat), program.data(), &mode);
    for (long k = 0; k < lines; ++k) {
      int16_t len = sizeof out, kind = 0;
      FC2(&count, values.data() + size_t(k) * kValueBytes, &len, out, program.data(), &kind);
      sink = sink + size_t(len);
    }
  };
  double t_printf = 1e30, t_fcv = 1e30, t_fc2 = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    run_printf();
    t_printf = std::min(t_printf, seconds(t0));
    t0 = std::chrono::steady_clock::now();
    run_fcv();
    t_fcv = std::min(t_fcv, seconds(t0));
    t0 = std::chrono::steady_clock::now();
    run_fc2();
    t_fc2 = std::min(t_fc2, seconds(t0));
  }

  auto report = [&](const char* what, double t) {
    std::printf("%-10s %12.0f lines/s   %5.2f x snprintf's time\n", what, double(lines) / t, t / t_printf);
  };
  std::printf("%ld lines of %d descriptors: %s\n", lines, kFields, kFormat);
  std::printf("best of %d interleaved rounds\n", rounds);
  report("snprintf", t_printf);
  report("FCV", t_fcv);
  report("FC1+FC2", t_fc2);
  return 0;
}
