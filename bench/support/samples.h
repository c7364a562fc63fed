// Repeated measurements of the benches: each figure is taken once per
// round, the sides taking turns (odd rounds ours first, even rounds the
// peers first), and printed as its median with the spread (lowest and
// highest).  A ratio is the ratio of the medians; its spread is that of the
// ratios round by round, which holds when the machine's speed drifts.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Samples {
  std::vector<double> v;
  void add(double x) { v.push_back(x); }
  bool empty() const { return v.empty(); }
  double median() const {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const size_t k = s.size();
    return k % 2 ? s[k / 2] : (s[k / 2 - 1] + s[k / 2]) / 2;
  }
  double low() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
  double high() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

// The ratios a / b round by round (rounds where b took no time are left out).
inline Samples ratios(const Samples& a, const Samples& b) {
  Samples r;
  for (size_t i = 0; i < a.v.size() && i < b.v.size(); ++i)
    if (b.v[i] > 0) r.add(a.v[i] / b.v[i]);
  return r;
}

// "1.234 (1.200-1.300)": the median and spread of a figure, scaled (1e3
// for milliseconds, 1e6 for microseconds).
inline std::string shown(const Samples& s, double scale = 1, const char* format = "%.3f") {
  char a[32], b[32], c[32], out[112];
  std::snprintf(a, sizeof a, format, s.median() * scale);
  std::snprintf(b, sizeof b, format, s.low() * scale);
  std::snprintf(c, sizeof c, format, s.high() * scale);
  std::snprintf(out, sizeof out, "%s (%s-%s)", a, b, c);
  return out;
}

// "1.23 (1.10-1.40)": ours over theirs, the ratio of the medians and the
// spread of the ratios round by round.
inline std::string ratio_shown(const Samples& ours, const Samples& theirs) {
  const double m = theirs.median() > 0 ? ours.median() / theirs.median() : 0;
  const Samples r = ratios(ours, theirs);
  char out[64];
  std::snprintf(out, sizeof out, "%.2f (%.2f-%.2f)", m, r.low(), r.high());
  return out;
}

template <typename F>
double timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Two sides of one in-process comparison, each run `rounds` times, taking
// turns (the second side first in every other round).
struct Pair {
  Samples ours, theirs;
};

template <typename A, typename B>
Pair alternate(int rounds, A&& ours, B&& theirs) {
  Pair p;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2) {
      p.theirs.add(timed(theirs));
      p.ours.add(timed(ours));
    } else {
      p.ours.add(timed(ours));
      p.theirs.add(timed(theirs));
    }
  }
  return p;
}

}  // namespace bench
