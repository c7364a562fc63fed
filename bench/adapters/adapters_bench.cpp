// adapters_bench: the adapter services beside plain C++ doing the same
// work, in one process: seven rounds, the two sides taking turns (the
// plain side first in every other round), each printed as its median and
// spread, with the ratio of the medians.
//   tokenizer      1,000,000 words cut by _NTTKGT beside strtok_r
//   conversion     1,000,000 records of 20 fields run by a conversion list
//                  beside a converter written for exactly those fields
//   key ranges     an equal test of 5,000 values made a sorted key-range
//                  list by ntltint beside std::sort + std::unique
// Each pair's results are compared, so a fast wrong answer does not count:
// a disagreement is said and the bench exits with a failure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qn/adapt/conversion.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/segment_index.h"
#include "qn/adapt/tokenizer.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "samples.h"

using namespace qn;
namespace fd = qn::adapt::fd;
namespace kr = qn::adapt::kr;

namespace {

// Each bench builds its input before the timing starts, hands two lambdas to alternate, and
// compares what the last rounds left in the captured variables. The generators have fixed seeds,
// so the input is the same in every run. start_engine has to succeed first, because the services
// work on the engine's memory and common blocks. A disagreement is remembered in disagreed, and
// main turns it into the exit code after the remaining benches have run.
constexpr int kRounds = 7;

using bench::Pair;

// The services' side must be the first argument, since report prints the pair's ours under that
// heading.
template <typename A, typename B>
Pair alternate(A&& ours, B&& theirs) {
  return bench::alternate(kRounds, ours, theirs);
}

// It is set but never cleared, so one disagreement fails the whole run even when later pairs
// agree.
bool disagreed = false;

void disagree(const char* what) {
  std::fprintf(stderr, "adapters_bench: %s: the two disagree\n", what);
  disagreed = true;
}

// The order matters: the host sets up the common blocks, then _GET_COMMONS fills this program's
// pointer table, and only then can QNCORE and QNADAPT be given that table. A missing export or a
// nonzero result from the set-up returns false.
bool start_engine() {
  ui::set_quiet(true);
  const mod::hmodule host = mod::load("QNHOST");
  auto* init = reinterpret_cast<int16_t (*)(int16_t)>(mod::sym(host, "_DOCOMMINIT"));
  auto* get = reinterpret_cast<void (*)(uint8_t*)>(mod::sym(host, "_GET_COMMONS"));
  auto* core = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNCORE"), "QNCORE"));
  auto* adapt = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNADAPT"), "QNADAPT"));
  // The pointer tests stand before init(1), so the short circuit keeps a missing export from being
  // called.
  if (!init || !get || !core || !adapt || init(1) != 0) return false;
  get(commons());
  core(commons());
  adapt(commons());
  return true;
}

void report(const char* what, const Pair& p) {
  std::printf("%-12s services %s ms   plain %s ms   ratio %s\n", what, bench::shown(p.ours, 1e3).c_str(),
              bench::shown(p.theirs, 1e3).c_str(), bench::ratio_shown(p.ours, p.theirs).c_str());
}

// --- tokenizer ---

void bench_tokenizer() {
  std::string text;
  std::mt19937 rng(1);
  constexpr int kWords = 1000000;
  for (int i = 0; i < kWords; ++i) {
    text += "W" + std::to_string(rng() % 100000);
    text += ' ';
  }
  // The check compares the total length of all words, not the words one by one. Each side starts
  // its sum again at 0, so what remains is the total of one round.
  size_t ours_sum = 0, theirs_sum = 0;
  std::string copy;
  const Pair p = alternate(
      [&] {
    ours_sum = 0;
    void* c = _NTTKOP(text.data(), int32_t(text.size()), ' ', 0);
    const char *s, *e;
    while (_NTTKGT(c, &s, &e) == 0) ours_sum += size_t(e - s);
    _NTTKCL(c);
      },
      [&] {
        // strtok_r overwrites the separators with zero bytes, so every round needs a fresh copy.
        // Making that copy is part of the plain side's work.
        copy = text;
        theirs_sum = 0;
        char* save = nullptr;
        for (char* w = strtok_r(copy.data(), " ", &save); w; w = strtok_r(nullptr, " ", &save))
          theirs_sum += std::strlen(w);
      });
  if (ours_sum != theirs_sum) disagree("tokenizer");
  report("tokenizer", p);
}

// --- conversion list ---

struct Layout {
  std::vector<uint8_t> descriptors;
  // Running offsets of the next field on each side. After the last add they are the two record
  // lengths.
  int external = 0, internal = 0;
  // Arguments are the actual type and length, then the display type and length. Fields follow each
  // other without gaps: after one packed field of 5 bytes shown in 4, the next starts at external
  // offset 5 and internal offset 4. The offsets are stored in 16 bits, which limits the record
  // length.
  void add(int16_t at, int16_t al, int16_t dt, int16_t dl) {
    const size_t o = descriptors.size();
    descriptors.resize(o + fd::kBytes, 0);
    // Taken after the resize, which may move the vector's storage.
    uint8_t* d = descriptors.data() + o;
    std::memset(d, ' ', fd::NAME_BYTES);
    fd::ACTUAL_TYPE.set(d, at);
    fd::ACTUAL_LENGTH.set(d, al);
    fd::EXTERNAL_OFFSET.set(d, int16_t(external));
    fd::DISPLAY_TYPE.set(d, dt);
    fd::DISPLAY_LENGTH.set(d, dl);
    fd::INTERNAL_OFFSET.set(d, int16_t(internal));
    external += al;
    internal += dl;
  }
};

// The converter written for the layout: five packed, five integer, five
// text and five double fields.
void by_hand(const uint8_t* src, uint8_t* dst, bool* bad) {
  const uint8_t* s = src;
  uint8_t* t = dst;
  for (int i = 0; i < 5; ++i, s += 5, t += 4) {
    int64_t v = 0;
    // Nine digits and a sign fill the ten half bytes, high half first. 00 01 23 45 6D gives
    // 000123456 with sign D, so -123456.
    for (int k = 0; k < 9; ++k) {
      const uint8_t nib = k % 2 == 0 ? s[k / 2] >> 4 : s[k / 2] & 15;
      if (nib > 9) *bad = true;
      v = v * 10 + nib;
    }
    const uint8_t sign = s[4] & 15;
    // D and B mean minus, the other values from A up mean plus, and a digit in the sign's place
    // marks the record as bad.
    if (sign == 0xD || sign == 0xB) v = -v;
    else if (sign < 0xA) *bad = true;
    // Nine digits are at most 999,999,999, which fits 32 bits.
    st<int32_t>(t, int32_t(v));
  }
  for (int i = 0; i < 5; ++i, s += 4, t += 4) std::memcpy(t, s, 4);
  for (int i = 0; i < 5; ++i, s += 8, t += 8) std::memcpy(t, s, 8);
  for (int i = 0; i < 5; ++i, s += 8, t += 8) std::memcpy(t, s, 8);
}

void bench_conversion() {
  Layout l;
  for (int i = 0; i < 5; ++i) l.add(4, 5, 1, 4);
  for (int i = 0; i < 5; ++i) l.add(1, 4, 1, 4);
  for (int i = 0; i < 5; ++i) l.add(6, 8, 6, 8);
  for (int i = 0; i < 5; ++i) l.add(3, 8, 3, 8);
  // The million conversions go round 64 records. These take 64 * 125 = 8000 bytes outside and 64 *
  // 120 = 7680 inside, so every offset fits the 16 bits of a far address.
  constexpr int kDistinct = 64, kRecords = 1000000;
  const uint32_t rec = uint32_t(l.external), out = uint32_t(l.internal);
  const uint16_t ss = mem::alloc(rec * kDistinct), ts = mem::alloc(out * kDistinct);
  uint8_t* src = mem::ptr(mkfp(ss, 0), rec * kDistinct);
  uint8_t* dst = mem::ptr(mkfp(ts, 0), out * kDistinct);
  std::mt19937 rng(2);
  for (int r = 0; r < kDistinct; ++r) {
    uint8_t* p = src + rec * r;
    // p walks through the record in the order of the add calls above; changing one without the
    // other would put values into the wrong fields.
    for (int i = 0; i < 5; ++i, p += 5) {
      uint32_t v = rng() % 100000000;
      // Digits are written from the last to the first, each into its own half byte with the other
      // half kept. v has at most eight digits, so the leading one is 0.
      for (int k = 8; k >= 0; --k, v /= 10) {
        const uint8_t nib = uint8_t(v % 10);
        if (k % 2 == 0) p[k / 2] = uint8_t((p[k / 2] & 0x0F) | (nib << 4));
        else p[k / 2] = uint8_t((p[k / 2] & 0xF0) | nib);
      }
      p[4] = uint8_t((p[4] & 0xF0) | (rng() % 2 ? 0xC : 0xD));
    }
    for (int i = 0; i < 5; ++i, p += 4) st<int32_t>(p, int32_t(rng()));
    for (int i = 0; i < 5; ++i, p += 8) std::memcpy(p, "ABCDEFGH", 8);
    for (int i = 0; i < 5; ++i, p += 8) st<double>(p, double(rng()) / 7.0);
  }
  uint32_t list = 0;
  // Without a list there is nothing to time. Reporting it as a disagreement makes the run fail
  // instead of passing with a pair left out.
  if (_NTCNVI(1, 20, l.descriptors.data(), &list, 0, nullptr) != 0) {
    disagree("conversion list (not built)");
    return;
  }
  int32_t failed = 0;
  std::vector<uint8_t> theirs_out(out * kDistinct);
  bool bad = false;
  const Pair p = alternate(
      [&] {
    for (int r = 0; r < kRecords; ++r) {
      const uint32_t s = mkfp(ss, uint16_t(rec * (r % kDistinct))), t = mkfp(ts, uint16_t(out * (r % kDistinct)));
      int32_t rc = 0;
      _NTCNVR(&list, &rc, &s, &t, nullptr);
      // Return codes are collected over all records and rounds, so a single failed conversion is
      // enough to fail the comparison.
      failed |= rc;
    }
      },
      [&] {
        for (int r = 0; r < kRecords; ++r)
          by_hand(src + rec * (r % kDistinct), theirs_out.data() + out * (r % kDistinct), &bad);
      });
  // Each side writes to a buffer of its own, and both hold the 64 converted records in the end.
  // They are compared byte for byte, doubles included.
  const std::vector<uint8_t> ours_out(dst, dst + out * kDistinct);
  if (failed || bad || ours_out != theirs_out) disagree("conversion");
  report("conversion", p);
  _NTCNVD(&list);
}

// --- key ranges ---

void bench_key_ranges() {
  constexpr int kValues = 5000;
  // The values lie in a COMMON block, where integer addresses reach.
  uint8_t* values = block_ptr(Blk::HEADCM, 0, 4 * kValues + 64);
  uint8_t* tests = block_ptr(Blk::GTEST, 0, 600);
  if (values == nullptr || tests == nullptr) {
    disagree("key ranges (no blocks)");
    return;
  }
  std::vector<int32_t> numbers(kValues);
  std::mt19937 rng(3);
  for (int i = 0; i < kValues; ++i) {
    // Values run from -2000 to 1999. With 5000 draws from 4000 values there must be duplicates,
    // which both sides have to remove.
    numbers[size_t(i)] = int32_t(rng() % 4000) - 2000;
    st<int32_t>(values + 4 * i, numbers[size_t(i)]);
  }
  // The test entry lies 528 bytes into the block; tests_far below must use the same offset, as it
  // is the address ntltint gets.
  uint8_t* t = tests + 528;
  kr::TEST_FIELD.set(t, 1);
  kr::TEST_RELATION.set(t, 1);
  kr::TEST_TYPE.set(t, 1);
  kr::TEST_COUNT.set(t, kValues);
  kr::TEST_LENGTH.set(t, 3);
  const uint32_t ia = IADDR(block_far(Blk::HEADCM));
  // The integer address is split into its low 16 bits and the 8 bits above: 0x123456 would be
  // stored as 0x3456 and 0x12.
  kr::TEST_VALUES_LOW.set(t, uint16_t(ia & 0xFFFF));
  kr::TEST_VALUES_HIGH.set(t, uint8_t(ia >> 16));
  kr::TEST_NEXT.set(t, 0);
  // A one-segment description over one integer field.
  Layout l;
  l.add(1, 4, 1, 4);
  const uint16_t ds = mem::alloc(fd::kBytes), seg_s = mem::alloc(48), tab = mem::alloc(4), req = mem::alloc(512);
  std::memcpy(mem::ptr(mkfp(ds, 0), fd::kBytes), l.descriptors.data(), fd::kBytes);
  st<int16_t>(mem::ptr(mkfp(tab, 0), 2), 1);
  uint8_t* r = mem::ptr(mkfp(req, 0), 512);
  // The request holds far addresses, which is why the table, segment and descriptor were placed in
  // emulated memory and not in local arrays.
  adapt::request::SEGMENT_TABLE.set(r, mkfp(tab, 0));
  adapt::request::FIRST_SEGMENT.set(r, mkfp(seg_s, 0));
  adapt::request::FIRST_DESCRIPTOR.set(r, mkfp(ds, 0));
  uint8_t mask[8] = {0x80};
  uint32_t description = 0;
  // The description is made once and used by all rounds, so it is dropped only after the timing.
  _NTHR(mask, r, 0, 0, &description);
  const uint32_t tests_far = mem::add(block_far(Blk::GTEST), 528);
  int32_t ranges = 0;
  size_t unique = 0;
  const Pair p = alternate(
      [&] {
        uint32_t list = 0;
        ntltint(description, 1, tests_far, 1, 0, &list);
        // The count must be read before ntltrel releases the list. Building and releasing both
        // belong to the round.
        ranges = kr::RANGES.get(mem::ptr(list, kr::kListBytes));
        ntltrel(&list);
      },
      [&] {
        // Sorting changes its input, so each round works on a copy.
        std::vector<int32_t> v = numbers;
        std::sort(v.begin(), v.end());
        unique = size_t(std::unique(v.begin(), v.end()) - v.begin());
      });
  // An equal test should give one range for each distinct value: 5, 5 and 6 make two. Only the
  // number of ranges is compared, not their bounds.
  if (size_t(ranges) != unique) disagree("key ranges");
  report("key ranges", p);
  _NTHRDRP(&description);
}

}  // namespace

int main() {
  if (!start_engine()) {
    std::fprintf(stderr, "adapters_bench: the engine does not start\n");
    return 1;
  }
  bench_tokenizer();
  bench_conversion();
  bench_key_ranges();
  return disagreed ? 1 : 0;
}
