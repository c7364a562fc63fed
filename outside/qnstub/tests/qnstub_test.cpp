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
