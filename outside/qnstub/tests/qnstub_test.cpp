// The optional-facility module QNSTUB as the engine meets it when no
// optional facility is installed: each entry answers as its callers expect
// of an absent facility, and the entries that hand on to another library
// never call themselves back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_loader.h"
#include "log_lines.h"
#include "qn/commons.h"
#include "qn/module.h"

using namespace qn;

namespace {

struct Stub : ::testing::Test {
  test::Host host;
  void SetUp() override {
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
  atermot(&three, reinterpret_cast<const char*>(&three), &three);
  const std::string line = " (QRN056) ADAPTER SAYS NO";
  int32_t n = static_cast<int32_t>(line.size()), severity = 1;
  atermot(&n, line.c_str(), &severity);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(QRN056) ADAPTER SAYS NO"), std::string::npos) << out;
  EXPECT_EQ(out.find("(QRN056)"), out.rfind("(QRN056)")) << "once: " << out;
}

TEST_F(Stub, AbsentFacilitiesRefuseAndTheHandOnsFindNothing) {
  int32_t status = 0;
  entry<void(uint8_t*, const char*, int32_t*, const int32_t*, int32_t*)>("QSET")(nullptr, "OPN ", &status, nullptr,
                                                                                 nullptr);
  EXPECT_EQ(status, 1) << "QSET without the data adapters";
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
  entry<void()>("RESTORE_ORIG_HOLDCM")();
  entry<void()>("RESTORE_RELOC_HOLDCM")();
}

TEST_F(Stub, ACallThatCannotBeServedIsLoggedNotShown) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int32_t status = 0;
  entry<void(uint8_t*, const char*, int32_t*, const int32_t*, int32_t*)>("QSET")(nullptr, "OPN ", &status, nullptr,
                                                                                 nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "") << "nothing on the user's terminal";
  EXPECT_EQ(out, "");
  const std::vector<std::string> logged = test::own_log_lines();
  EXPECT_NE(std::find(logged.begin(), logged.end(), "QNSTUB: QSET: facility not present"), logged.end())
      << log::path();
}

TEST_F(Stub, APopUpsTextIsShown) {
  testing::internal::CaptureStdout();
  entry<void(int16_t, const char*, int16_t)>("_FRM_ERROR")(20008, " A POP-UP TEXT", 1);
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
    std::memset(w, 0xEE, 16);
    int32_t n = int32_t(c.packed.size()), rc = -1;
    EXPECT_EQ(ntpp(c.packed.data(), w, &n, &rc), c.rc);
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(w[13], 0x01);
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
  std::memcpy(p16 + 8, p8, 8);
  EXPECT_EQ(ntpz(p16, z), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(z), 15), "000000000000123");
  EXPECT_EQ(z[15], 0x74) << "the sign in the last digit's zone";
  uint8_t again[16];
  const int32_t sixteen = 16;
  int32_t rc = -1;
  EXPECT_EQ(ntzp(z, again, &sixteen, &rc, nullptr), 0);
  EXPECT_EQ(std::memcmp(again, p16, 16), 0);
  z[3] = 'X';
  EXPECT_EQ(ntzp(z, again, &sixteen, &rc, nullptr), 1);
  EXPECT_EQ(rc, 1);
  char text[40];
  int32_t two = 2, length = 0, extra = -1;
  EXPECT_EQ(ntpa(p16, text, &two, &length, &extra), 0);
  EXPECT_EQ(std::string(text, size_t(length)), "-12.34");
  const double big = 1e40, v = -12.125;
  EXPECT_EQ(ntdp(&big, p16, &two, &rc, nullptr), 1);
  EXPECT_EQ(rc, 1);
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
    double back = -7;
    int32_t status = -1;
    to_double(&back, g, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(back, v);
  }
  const uint8_t source[2] = {0xA5, 0x0F};
  uint8_t target[2] = {0, 0};
  const int32_t count = 8, from = 5, to = 3;
  int32_t status = -1;
  bits(&count, source, &from, target, &to, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(target[0], 0x14);  // bits 5-12 of A5 0F are 0101 0000, placed from bit 3
  EXPECT_EQ(target[1], 0x00);
}
