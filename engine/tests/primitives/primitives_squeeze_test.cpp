// Run-length packing: the exact packed bytes, round trips, long runs, the
// room checks on both sides and malformed packed input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qn/primitives.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Result {
  Bytes out;
  int32_t rc;
};

constexpr uint8_t kSentinel = 0xA5;

// Runs a packing routine with the given room; the area behind the room
// holds sentinels that must survive.
Result run(decltype(&SQUEEZE) fn, const Bytes& in, int32_t room) {
  Bytes area(static_cast<size_t>(room) + 16, kSentinel);
  int32_t in_len = static_cast<int32_t>(in.size());
  int32_t out_len = room;
  int32_t rc = -1;
  fn(in.data(), &in_len, area.data(), &out_len, &rc);
  EXPECT_GE(out_len, 0);
  EXPECT_LE(out_len, room);
  for (size_t i = static_cast<size_t>(room); i < area.size(); ++i)
    EXPECT_EQ(area[i], kSentinel) << "written past the room at " << i;
  return {Bytes(area.begin(), area.begin() + out_len), rc};
}

Result squeeze(const Bytes& in, int32_t room) { return run(SQUEEZE, in, room); }
Result unsqueeze(const Bytes& in, int32_t room) { return run(UNSQUEEZE, in, room); }
Result squeeze(const Bytes& in) { return squeeze(in, static_cast<int32_t>(2 * in.size() + 3)); }

void expect_round_trip(const Bytes& in) {
  Result packed = squeeze(in);
  ASSERT_EQ(packed.rc, 0);
  EXPECT_LE(packed.out.size(), 2 * in.size() + 3);
  Result back = unsqueeze(packed.out, static_cast<int32_t>(in.size()));
  ASSERT_EQ(back.rc, 0);
  EXPECT_EQ(back.out, in);
}

}  // namespace

TEST(Squeeze, PackedBytes) {
  struct Case {
    std::string in;
    std::string packed;
  } cases[] = {
      {"aaaaaaaaX", std::string("$-\x08\x00" "aX", 6)},  // eight a's: a group
      {"ab$", "ab$$"},                                    // a single '$' doubled
      {"xx", std::string("$-\x01\x00" "xx", 6)},          // a final run of two: group of 1, then x
      {"zxx", std::string("z$-\x01\x00" "xx", 7)},
      {"aab", "aab"},                                     // short runs stay plain
      {"aaaaaab", "aaaaaab"},                             // six stay plain
      {"aaaaaaab", std::string("$-\x07\x00" "ab", 6)},    // seven become a group
      {"$$a", std::string("$-\x02\x00$a", 6)},            // any run of '$' is a group
      {"$", "$$"},
      {"$$", std::string("$-\x01\x00$$$", 7)},            // final '$' run: group, then "$$"
      {"aaa", std::string("$-\x02\x00" "aa", 6)},
      {"abc", "abc"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result r = squeeze(bytes(c.in), 64);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.packed);
    Result back = unsqueeze(r.out, 64);
    EXPECT_EQ(back.rc, 0);
    EXPECT_EQ(std::string(back.out.begin(), back.out.end()), c.in);
  }
}

TEST(Squeeze, EveryShortInputRoundTripsWithinTwiceItsLengthPlusThree) {
  // Every text of up to seven bytes over 'a', 'b' and '$'.
  const char alphabet[] = {'a', 'b', '$'};
  size_t worst_excess = 0;
  for (size_t len = 0; len <= 7; ++len) {
    size_t total = 1;
    for (size_t i = 0; i < len; ++i) total *= 3;
    for (size_t k = 0; k < total; ++k) {
      Bytes in(len);
      size_t v = k;
      for (size_t i = 0; i < len; ++i, v /= 3) in[i] = static_cast<uint8_t>(alphabet[v % 3]);
      expect_round_trip(in);
      Result packed = squeeze(in);
      size_t excess = packed.out.size() > 2 * len ? packed.out.size() - 2 * len : 0;
      worst_excess = std::max(worst_excess, excess);
    }
  }
  // Twice the input is not enough room: "$$" packs to 7 bytes.
  EXPECT_EQ(worst_excess, 3u);
}

TEST(Squeeze, LongRunsAndLargeInputsRoundTrip) {
  for (size_t n : {65534u, 65535u, 65536u, 65537u, 70000u, 200000u}) {
    SCOPED_TRACE(n);
    expect_round_trip(Bytes(n, 0));             // the whole input one final run
    Bytes middle(n, '$');
    middle.push_back('E');
    expect_round_trip(middle);                  // a long run a different byte follows
    Bytes ends(1, 'S');
    ends.insert(ends.end(), n, 'x');
    expect_round_trip(ends);
  }
  std::mt19937 gen(12345);
  for (int round = 0; round < 50; ++round) {
    Bytes in(gen() % 5000);
    for (uint8_t& b : in) b = "aa$b\0"[gen() % 5];
    expect_round_trip(in);
  }
}

TEST(Squeeze, OutputThatDoesNotFitGivesCodeTwo) {
  // "xx" needs 6 bytes: room for twice the input (4) is not enough.
  Result r = squeeze(bytes("xx"), 4);
  EXPECT_EQ(r.rc, 2);
  EXPECT_TRUE(r.out.empty());  // groups are never cut
  EXPECT_EQ(squeeze(bytes("xx"), 6).rc, 0);

  // Whatever was written before the room ran out is the packed form of a
  // prefix of the input.
  Bytes in = bytes("abcdddddddddd$efgh$$ijjjjjjjjjjjjjjk");
  Result full = squeeze(in);
  ASSERT_EQ(full.rc, 0);
  for (int32_t room = 0; room < static_cast<int32_t>(full.out.size()); ++room) {
    SCOPED_TRACE(room);
    Result part = squeeze(in, room);
    EXPECT_EQ(part.rc, 2);
    Result back = unsqueeze(part.out, static_cast<int32_t>(in.size()));
    EXPECT_EQ(back.rc, 0);
    ASSERT_LE(back.out.size(), in.size());
    EXPECT_TRUE(std::equal(back.out.begin(), back.out.end(), in.begin()));
  }
}

TEST(Unsqueeze, ExpandsGroupsAndDoubledEscapes) {
  struct Case {
    std::string packed;
    std::string out;
  } cases[] = {
      {std::string("$-\x03\x00z", 5), "zzz"},
      {std::string("a$-\x00\x00zb", 7), "ab"},  // a group of count 0
      {"$$$$", "$$"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    Result r = unsqueeze(bytes(c.packed), 16);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.out);
  }
  // A count beyond 32767 is unsigned.
  Result big = unsqueeze(bytes(std::string("$-\x10\x80q", 5)), 0x8010);
  EXPECT_EQ(big.rc, 0);
  EXPECT_EQ(big.out, Bytes(0x8010, 'q'));
}

TEST(Unsqueeze, MalformedInputGivesCodeOne) {
  struct Case {
    std::string packed;
    std::string written;  // what came out before the fault
  } cases[] = {
      {"ab$c", "ab"},                       // '$' followed by another byte
      {"ab$", "ab"},                        // an escape cut off at the end
      {std::string("a$-\x05", 4), "a"},     // a group cut off
      {std::string("a$-\x05\x00", 5), "a"},
      {"$-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    Result r = unsqueeze(bytes(c.packed), 16);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.written);
  }
}

TEST(Unsqueeze, OutputThatDoesNotFitGivesCodeTwo) {
  Bytes packed = bytes(std::string("ab$-\x10\x00z$$c", 10));  // 2 + 16 + 1 + 1 = 20 bytes
  EXPECT_EQ(unsqueeze(packed, 20).rc, 0);
  for (int32_t room : {0, 1, 5, 18, 19}) {
    SCOPED_TRACE(room);
    Result r = unsqueeze(packed, room);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out.size(), static_cast<size_t>(room));
  }
  int32_t in_len = 3, out_len = -5, rc = -1;
  uint8_t out[1] = {kSentinel};
  UNSQUEEZE(reinterpret_cast<const uint8_t*>("abc"), &in_len, out, &out_len, &rc);
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(out_len, 0);
  EXPECT_EQ(out[0], kSentinel);
}
