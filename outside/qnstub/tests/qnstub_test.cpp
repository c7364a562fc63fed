// The optional-facility module QNSTUB as the engine meets it when no
// optional facility is installed: each entry answers as its callers expect
// of an absent facility, and the entries that hand on to another library
// never call themselves back.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "log_lines.h"
#include "qn/commons.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/vsamx_request.h"

using namespace qn;

namespace {

// Starts the host and hands QNCORE the commons before each test body, so the entries under test
// find the engine's shared blocks set up. Tests reach QNSTUB by name through entry(), which casts
// the symbol to the signature written at the call. The compiler cannot check that signature
// against the module, so a changed parameter list must be changed here by hand too.
struct Stub : ::testing::Test {
  test::Host host;
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body, so no entry runs against a host
    // that did not start.
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
  }
  template <typename F>
  F* entry(const char* name) {
    void* p = mod::sym(mod::load("QNSTUB"), name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F*>(p);
  }
};

TEST_F(Stub, AnAdapterMessageLineReachesTheTerminalAndAGroupEndWritesNothing) {
  auto* atermot = entry<void(const int32_t*, const char*, const int32_t*)>("ATERMOT");
  testing::internal::CaptureStdout();
  int32_t three = 3;
  // The group end passes the same integer as length, text and severity. Taken for a message line
  // it would put three raw bytes of that integer on the terminal.
  atermot(&three, reinterpret_cast<const char*>(&three), &three);
  const std::string line = " (QRN056) ADAPTER SAYS NO";
  // The length travels apart from the text, 25 characters here, so the entry need not look for a
  // terminator.
  int32_t n = static_cast<int32_t>(line.size()), severity = 1;
  atermot(&n, line.c_str(), &severity);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(QRN056) ADAPTER SAYS NO"), std::string::npos) << out;
  // The first and the last occurrence being at the same place proves that the line was written a
  // single time.
  EXPECT_EQ(out.find("(QRN056)"), out.rfind("(QRN056)")) << "once: " << out;
}

TEST_F(Stub, AbsentFacilitiesRefuseAndTheHandOnsFindNothing) {
  int32_t status = 0;
  entry<void(uint8_t*, const char*, int32_t*, const int32_t*, int32_t*)>("QSET")(nullptr, "OPN ", &status, nullptr,
                                                                                 nullptr);
  EXPECT_EQ(status, 1) << "QSET (handed on to the data adapters) with no structure prepared";
  // rc starts at 0, so the 1 expected below can only have been stored by the entry.
  int32_t handle = -1, form_status = -1, rc = 0;
  entry<void(int32_t*, int32_t*, int32_t*)>("FRM_MOD")(&handle, &form_status, &rc);
  EXPECT_EQ(rc, 1) << "a WINFORM statement cannot be compiled without the forms run time";
  int32_t request = 3, eight = 8;
  EXPECT_EQ(entry<int32_t(const int32_t*, const char*, const int32_t*, const char*, const char*)>("MNTIPT")(
                &request, "NAME", &eight, nullptr, nullptr),
            0)
      << "no name is a MAINTAIN procedure";
  EXPECT_EQ(entry<int32_t(const int32_t*, const int32_t*)>("HOLPAR")(&request, &request), 2);
  // The registry of compiled procedures lives in QNUPDATE; without it
  // nothing is held, and the hand-on does not come back to itself.
  int16_t find = 3;
  EXPECT_EQ(entry<uint32_t(const int16_t*, const void*)>("QRCOMP")(&find, "NAME    QNM     * "), 0u);
  // Neither call gives a result to compare; the test is that both names resolve and that the calls
  // return.
  entry<void()>("RESTORE_ORIG_HOLDCM")();
  entry<void()>("RESTORE_RELOC_HOLDCM")();
}

TEST_F(Stub, ACallThatCannotBeServedIsLoggedNotShown) {
  // Both streams are captured before the call, since the rule tested is that the complaint goes to
  // the log and to neither of them.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int16_t count = 0;
  entry<void(const int16_t*, const char*, ...)>("QRNSEN")(&count, "OPN ");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "") << "nothing on the user's terminal";
  EXPECT_EQ(out, "");
  const std::vector<std::string> logged = test::own_log_lines();
  // The search compares whole lines, so a change in the wording or a prefix left on the logged
  // line fails it.
  EXPECT_NE(std::find(logged.begin(), logged.end(), "QNSTUB: QRNSEN: facility not present"), logged.end())
      << log::path();
}

TEST_F(Stub, APopUpsTextIsShown) {
  testing::internal::CaptureStdout();
  entry<void(int16_t, const char*, int16_t)>("_FRM_ERROR")(20008, " A POP-UP TEXT", 1);
  // The text comes out as given, its leading blank kept, with a line end added by the entry.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " A POP-UP TEXT\n");
}

}  // namespace

// The number converters: packed values of 8 or 16 bytes with a trailing
// sign nibble, zoned values of 16 digits, each converter saying whether
// it failed.
TEST_F(Stub, TheNumberConvertersConvertAndSayWhenTheyFail) {
  using Pp = int32_t(const uint8_t*, uint8_t*, const int32_t*, int32_t*);
  using Pi = int32_t(const uint8_t*, int32_t*);
  using Ip = int32_t(const int32_t*, uint8_t*);
  using Pz = int32_t(const uint8_t*, uint8_t*);
  using Zp = int32_t(const uint8_t*, uint8_t*, const int32_t*, int32_t*, uint8_t*);
  using Pa = int32_t(const uint8_t*, char*, const int32_t*, int32_t*, int32_t*);
  using Dp = int32_t(const double*, uint8_t*, const int32_t*, int32_t*, uint8_t*);
  auto* ntpp = entry<Pp>("_NTPP");
  auto* ntpi = entry<Pi>("_NTPI");
  auto* ntip = entry<Ip>("_NTIP");
  auto* ntpz = entry<Pz>("_NTPZ");
  auto* ntzp = entry<Zp>("_NTZP");
  auto* ntpa = entry<Pa>("_NTPA");
  auto* ntdp = entry<Dp>("_NTDP");
  struct Case {
    std::vector<uint8_t> packed;
    int32_t rc;
  } cases[] = {
      {{0x01, 0x23, 0x4C}, 0}, {{0x01, 0x23, 0x4D}, 0}, {{0x01, 0x23, 0x4F}, 0},
      {{0x01, 0x23, 0x47}, 1},  // a bad sign nibble
      {{0x0A, 0x23, 0x4C}, 1},  // a bad digit
      {{}, 1},
  };
  for (const Case& c : cases) {
    uint8_t w[16];
    // The filler is neither a digit pair nor a valid sign, so bytes the converter leaves alone
    // cannot pass for a result.
    std::memset(w, 0xEE, 16);
    int32_t n = int32_t(c.packed.size()), rc = -1;
    // The outcome is reported twice, as the return value and through the last argument, and the
    // two must agree.
    EXPECT_EQ(ntpp(c.packed.data(), w, &n, &rc), c.rc);
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 0) {
      // The three bytes are right-aligned in the sixteen: 01 23 4C ends up in bytes 13 to 15.
      EXPECT_EQ(w[13], 0x01);
      // The sign is normalised: D stays D, while C and the unsigned F both come out as C. Reading
      // packed[2] is possible because the empty case expects failure and never gets here.
      EXPECT_EQ(w[15] & 0xF, c.packed[2] == 0x4D ? 0xD : 0xC);
    }
  }
  uint8_t p8[8];
  const int32_t minus = -1234;
  EXPECT_EQ(ntip(&minus, p8), 0);
  int32_t back = 0;
  EXPECT_EQ(ntpi(p8, &back), 0);
  EXPECT_EQ(back, -1234);
  uint8_t p16[16] = {}, z[16];
  // An 8-byte value widens to 16 bytes by filling the low-order half; the zero bytes in front are
  // leading zeros, so it is still -1234.
  std::memcpy(p16 + 8, p8, 8);
  EXPECT_EQ(ntpz(p16, z), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(z), 15), "000000000000123");
  // The last digit of -1234 is 4, and zone 7 in place of the usual 3 marks the value negative.
  EXPECT_EQ(z[15], 0x74) << "the sign in the last digit's zone";
  uint8_t again[16];
  const int32_t sixteen = 16;
  int32_t rc = -1;
  EXPECT_EQ(ntzp(z, again, &sixteen, &rc, nullptr), 0);
  // Byte equality also covers the leading zeros and the sign nibble D, not just the numeric value.
  EXPECT_EQ(std::memcmp(again, p16, 16), 0);
  z[3] = 'X';
  EXPECT_EQ(ntzp(z, again, &sixteen, &rc, nullptr), 1);
  EXPECT_EQ(rc, 1);
  char text[40];
  int32_t two = 2, length = 0, extra = -1;
  // With two decimals the digits 1234 read as 12.34. The text is taken by the returned length, not
  // up to a terminator.
  EXPECT_EQ(ntpa(p16, text, &two, &length, &extra), 0);
  EXPECT_EQ(std::string(text, size_t(length)), "-12.34");
  const double big = 1e40, v = -12.125;
  // 1e40 has 41 digits before the point, while 16 packed bytes hold 31 digits and a sign, so the
  // conversion must fail.
  EXPECT_EQ(ntdp(&big, p16, &two, &rc, nullptr), 1);
  EXPECT_EQ(rc, 1);
  // -12.125 is exact in binary, so scaling by 100 gives a true tie at -1212.5 and the rounding
  // rule alone decides the last digit.
  EXPECT_EQ(ntdp(&v, p16, &two, &rc, nullptr), 0);
  EXPECT_EQ(p16[14], 0x21);
  EXPECT_EQ(p16[15], 0x3D) << "-1213 hundredths: rounded half away from zero";
}

TEST_F(Stub, TheGFormAndTheBitMoverRoundTrip) {
  using Gd = int32_t(double*, const uint8_t*, int32_t*);
  using Dg = int32_t(uint8_t*, const double*);
  using Bits = int32_t(const int32_t*, const uint8_t*, const int32_t*, uint8_t*, const int32_t*, int32_t*);
  auto* to_double = entry<Gd>("_CVTGTD");
  auto* to_g = entry<Dg>("_DCDTG");
  auto* bits = entry<Bits>("_BTSHFT");
  for (double v : {0.0, 1.0, -2.5, 1e100, 3.141592653589793}) {
    uint8_t g[8];
    EXPECT_EQ(to_g(g, &v), 0);
    // No value in the list is -7, and the status starts at -1, so an entry that stores nothing
    // fails both checks.
    double back = -7;
    int32_t status = -1;
    to_double(&back, g, &status);
    EXPECT_EQ(status, 0);
    // Exact equality is intended: the trip through the G form must not lose a single bit of these
    // values.
    EXPECT_EQ(back, v);
  }
  const uint8_t source[2] = {0xA5, 0x0F};
  uint8_t target[2] = {0, 0};
  // Bit positions count from 1 at the high-order end of the first byte. Both fields cross a byte
  // boundary: bits 5 to 12 of the source go to bits 3 to 10 of the target.
  const int32_t count = 8, from = 5, to = 3;
  int32_t status = -1;
  bits(&count, source, &from, target, &to, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(target[0], 0x14);  // bits 5-12 of A5 0F are 0101 0000, placed from bit 3
  EXPECT_EQ(target[1], 0x00);
}

// The physical drivers' user identification: the login name in upper
// case, blank-padded to 12 characters, nothing written past them.
TEST_F(Stub, TheUserIsTheLoginNameUpperCasedInTwelveCharacters) {
  // Two bytes more than the field, filled with asterisks, show whether the entry writes past its
  // twelve characters.
  char user[14];
  std::memset(user, '*', sizeof user);
  entry<void(char*)>("_GETUSER")(user);
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  std::string want = pw->pw_name;
  for (char& c : want) c = char(std::toupper(static_cast<unsigned char>(c)));
  // This cuts a login name longer than twelve characters as well as padding a shorter one.
  want.resize(12, ' ');
  EXPECT_EQ(std::string(user, 12), want);
  EXPECT_EQ(std::string(user + 12, 2), "**");
}

// The external file adapter's screening of a host record: a chain of
// tests, each on a field of the record with values at an integer address;
// nonzero when every test holds.
TEST_F(Stub, TheSegmentTestHoldsWhenEveryTestOfItsChainHolds) {
  namespace rq = qn::vsamxreq;
  auto* segment_test = entry<int32_t(const uint8_t*, const uint8_t*, uint8_t*, const int32_t*)>("_CSEGTST");
  auto* iaddr = test::core_fn<uint32_t(uint32_t)>("IADDR");
  ASSERT_NE(iaddr, nullptr);
  // One area serves all the cases: test entries from 0, their values from 256, the record from
  // 512. The values must lie in engine memory because the tests name them by integer address.
  const uint16_t sel = mem::alloc(1024);
  uint8_t* area = mem::ptr(mkfp(sel, 0), 1024);
  std::memset(area, 0, 1024);
  // The record: an id at 0, a 32-bit integer at 8.
  constexpr At<int32_t> kSalary{8};
  uint8_t* record = area + 512;
  std::memcpy(record, "A00003", 6);
  kSalary.set(record, 900);
  struct OneTest {
    int field;
    uint8_t relation, type;
    uint16_t offset;
    // A test's values are stored one behind another and its length is taken from the first, so
    // they must all be equally long.
    std::vector<std::string> values;  // each of the field's length
  };
  auto as_int = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  struct Case {
    const char* what;
    std::vector<OneTest> chain;
    int32_t holds;
  };
  const Case cases[] = {
      {"EQ on the id", {{1, 1, 0, 0, {"A00003"}}}, 1},
      {"EQ on another id", {{1, 1, 0, 0, {"A00001"}}}, 0},
      {"EQ on any of two", {{1, 1, 0, 0, {"A00001", "A00003"}}}, 1},
      {"NE", {{1, 3, 0, 0, {"A00003"}}}, 0},
      {"EQ and GT 899 as integers", {{1, 1, 0, 0, {"A00003"}}, {2, 8, 1, 8, {as_int(899)}}}, 1},
      {"EQ and GT 900", {{1, 1, 0, 0, {"A00003"}}, {2, 8, 1, 8, {as_int(900)}}}, 0},
      {"LT 1000 as an integer, not as bytes", {{2, 6, 1, 8, {as_int(1000)}}}, 1},
      {"FROM 800 TO 900", {{2, 14, 1, 8, {as_int(800), as_int(900)}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t* tests = area;
    // Clears the tests and values of the case before; the record in the upper half stays.
    std::memset(tests, 0, 512);
    uint32_t value = 256;
    for (size_t i = 0; i < c.chain.size(); ++i) {
      const OneTest& t = c.chain[i];
      uint8_t* e = tests + rq::kTestBytes * i;
      const uint32_t length = uint32_t(t.values[0].size());
      for (size_t v = 0; v < t.values.size(); ++v) std::memcpy(tests + value + length * v, t.values[v].data(), length);
      // The selector and offset are turned into the integer address that the test entry stores.
      const uint32_t ia = iaddr(mkfp(sel, uint16_t(value)));
      value += uint32_t(length * t.values.size());
      rq::T_FIELD.set(e, int16_t(t.field));
      rq::T_RELATION.set(e, t.relation);
      rq::T_TYPE.set(e, t.type);
      rq::T_COUNT.set(e, uint16_t(t.values.size()));
      rq::T_OFFSET.set(e, t.offset);
      // The length is stored less one: 5 for the six-character id, 3 for a 32-bit integer.
      rq::T_LENGTH.set(e, uint8_t(length - 1));
      // The address is split into its low 16 bits and the 8 bits above them.
      rq::T_VALUES_LOW.set(e, uint16_t(ia & 0xFFFF));
      rq::T_VALUES_HIGH.set(e, uint8_t(ia >> 16));
      // The link is the next test's position in 16-bit words, counted from 1, hence half of
      // kTestBytes for each entry; 0 ends the chain.
      rq::T_NEXT.set(e, i + 1 < c.chain.size() ? int16_t(1 + rq::kTestBytes / 2 * (i + 1)) : int16_t(0));
    }
    // The chain starts at word 1, the beginning of the area, in the same counting as the links.
    const int32_t first = 1;
    uint8_t scratch[512];
    // Any nonzero answer means that the chain holds, so it is reduced to 1 before the comparison.
    EXPECT_EQ(segment_test(record, tests, scratch, &first) != 0 ? 1 : 0, c.holds);
  }
  mem::free(sel);
}
