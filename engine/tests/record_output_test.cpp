// Report output handed record by record to a driving program's callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/concor.h"
#include "qn/code.h"
#include "qn/record_output.h"

using namespace qn;

namespace {

struct Call {
  int op;
  std::string data;
};

// The callback is a plain function reached through a stored code address and gets no pointer to
// the fixture, so what it records and what it answers live at file scope. SetUp resets both, or
// one test's calls would leak into the next.
std::vector<Call> calls;
int32_t answer = 0;

// Copies the bytes during the call, taking exactly the given length, so zero bytes are kept and a
// later change to the caller's buffer cannot alter what was recorded.
int32_t recorder(uint8_t* work, uint8_t*, const uint8_t* zero, const uint8_t* three, const uint8_t* op,
                 const uint8_t* data, const int32_t* length) {
  EXPECT_NE(work, nullptr);
  EXPECT_EQ(*zero, 0);
  EXPECT_EQ(*three, 3);
  calls.push_back({*op, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(*length))});
  return answer;
}

struct Output : ::testing::Test {
  test::Host host;
  int32_t (*crnouf)(const uint8_t*, const int32_t*, const uint8_t*) = nullptr;
  uint8_t* conversion = nullptr;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    crnouf = test::core_fn<int32_t(const uint8_t*, const int32_t*, const uint8_t*)>("CRNOUF");
    calls.clear();
    answer = 0;
    // A connection record whose far pointer at byte 20 leads to the
    // conversion record.
    uint16_t sel = mem::alloc(256);
    uint8_t* conn = mem::at(mkfp(sel, 0), 256);
    // The callback and the connection go in through the common blocks, because crnouf takes
    // neither as an argument. Both must be in place before the first announce or put.
    concor::CONNECTION_CONVERSION.set(conn, mkfp(sel, 100));
    conversion = conn + 100;
    concor::CONNECTION.put(mkfp(sel, 0));
    concor::OUTPUT_CALLBACK.put(code::of(&recorder));
  }
  // Names are compared at a fixed width of 46: "REPORT" becomes its 6 letters and 40 blanks.
  static std::string name(const char* n) {
    std::string s(46, ' ');
    s.replace(0, std::string(n).size(), n);
    return s;
  }
  // A zero length with a name in the third argument makes the call an announcement; put passes a
  // length and data with a null name instead.
  int32_t announce(const char* n) {
    std::string s = name(n);
    int32_t zero = 0;
    return crnouf(nullptr, &zero, reinterpret_cast<const uint8_t*>(s.data()));
  }
  int32_t put(const std::string& rec) {
    int32_t len = static_cast<int32_t>(rec.size());
    return crnouf(reinterpret_cast<const uint8_t*>(rec.data()), &len, nullptr);
  }
};

}  // namespace

// The announcement sends only its own name with op 6. The first record then brings the hot-screen
// name, the opening of REPORT with op 1 and the record itself, so one announcement and two records
// make five calls.
TEST_F(Output, AnnouncementThenRecordsReachTheCallbackInOrder) {
  announce("REPORT");
  put("line one");
  put("line two");
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].op, 6);
  EXPECT_EQ(calls[0].data, name("REPORT"));
  EXPECT_EQ(calls[1].op, 6);
  EXPECT_EQ(calls[1].data, name("SYSPRINT.HTS"));
  EXPECT_EQ(calls[2].op, 1);
  EXPECT_EQ(calls[2].data, name("REPORT"));
  EXPECT_EQ(calls[3].data, "line one");
  EXPECT_EQ(calls[4].data, "line two");
}

TEST_F(Output, TheHotScreenFileIsAnnouncedAtMostTwice) {
  for (const char* n : {"ONE", "TWO", "THREE"}) {
    announce(n);
    put("x");
  }
  int hot = 0;
  for (const Call& c : calls) hot += c.data == name("SYSPRINT.HTS");
  EXPECT_EQ(hot, 2);
}

TEST_F(Output, AStopAnswerEndsAllFurtherOutput) {
  // The stop comes as the answer to the hot-screen announcement: neither
  // the output's opening nor its record follows it.
  announce("REPORT");
  // Set after announce, so the announcement is answered 0 and the 75 meets the first call that put
  // makes.
  answer = 75;
  EXPECT_EQ(put("first"), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].data, name("SYSPRINT.HTS"));
  EXPECT_EQ(concor::OUTPUT_STOPPED.get(), -1);
  answer = 0;
  put("second");
  announce("NEXT");
  put("third");
  EXPECT_EQ(calls.size(), 2u);

  // The stop answer to a record keeps back everything after it; once the
  // driving program clears the stop, output flows again.
  concor::OUTPUT_STOPPED.put(0);
  calls.clear();
  announce("AGAIN");
  put("one");
  answer = 75;
  put("two");
  answer = 0;
  put("three");
  announce("LATER");
  put("four");
  // "two" is in the list because the stop is an answer to it: the record has already been handed
  // over, and only what comes later is held back.
  std::vector<std::string> seen;
  for (const Call& c : calls) seen.push_back(c.data);
  EXPECT_EQ(seen, (std::vector<std::string>{name("AGAIN"), name("SYSPRINT.HTS"), name("AGAIN"), "one", "two"}));
}

TEST_F(Output, Answer49IsNoted) {
  answer = 49;
  announce("REPORT");
  EXPECT_EQ(concor::CALLBACK_ANSWER_49.get(), -1);
}

TEST_F(Output, RecordsAreTranslatedAsTheConnectionAsks) {
  struct Case {
    uint8_t selector;
    // In the last case PC code 0x80 becomes 0x40, the EBCDIC blank.
    std::string in, out;
  } cases[] = {{2, "A1", "\xC1\xF1"}, {1, "\xC1\xF1", "A1"}, {0, "A1", "A1"}, {2, "\x80", "\x40"}};
  for (const Case& c : cases) {
    concor::CONVERSION_TRANSLATION.set(conversion, c.selector);
    calls.clear();
    put(c.in);
    ASSERT_FALSE(calls.empty());
    // Only the last call is compared, so anything sent ahead of the record does not matter.
    EXPECT_EQ(calls.back().data, c.out) << int(c.selector);
  }
}

TEST_F(Output, WithoutACallbackNothingIsSent) {
  concor::OUTPUT_CALLBACK.put(0);
  EXPECT_EQ(announce("REPORT"), 0);
  EXPECT_EQ(put("line"), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Output, TheTwoTablesInvertEachOtherForPcCodes) {
  std::string all;
  for (int c = 0; c < 128; ++c) all.push_back(static_cast<char>(c));
  concor::CONVERSION_TRANSLATION.set(conversion, 2);
  put(all);
  std::string ebcdic = calls.back().data;
  concor::CONVERSION_TRANSLATION.set(conversion, 1);
  put(ebcdic);
  std::string back = calls.back().data;
  ASSERT_EQ(back.size(), 128u);
  for (int c = 0; c < 128; ++c) {
    int expect = c == 0x04 ? 0x7F : c;  // PC 0x04 and 0x7F share EBCDIC 0x07
    EXPECT_EQ(static_cast<uint8_t>(back[c]), expect) << c;
  }
  // The way back does yield 0x04, but from EBCDIC 0x37, while 0xFF comes back as the PC blank
  // 0x20.
  put(std::string("\x37\xFF", 2));
  EXPECT_EQ(calls.back().data, std::string("\x04\x20", 2));
}
