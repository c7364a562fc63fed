// QWLOOKS as the styled viewer binds it: by name from the installation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn/module.h"

namespace {

using GetTable = void* (*)();
using GetName = const char* (*)(const void*, int);

TEST(Qwlooks, FaceNamesByIndexAndTheRtfWritersLoop) {
  qn::mod::hmodule m = qn::mod::load("QWLOOKS.DLL");
  ASSERT_NE(m, 0);
  auto table = reinterpret_cast<GetTable>(qn::mod::sym(m, "GETFONTTABLE"));
  auto name = reinterpret_cast<GetName>(qn::mod::sym(m, "TFONTTABLE__GETFONTNAME"));
  ASSERT_TRUE(table && name);
  void* t = table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t, table()) << "one table";
  const std::vector<std::string> want = {"Times New Roman", "Courier New", "Arial", "Times", "Times New Roman",
                                         "Times New Roman"};
  for (int i = -1; i <= 4; ++i) EXPECT_EQ(name(t, i), want[size_t(i + 1)]) << i;
  EXPECT_STREQ(name(t, 32767), "Times New Roman");
  // The RTF writer's font table: from -1 on, until the name of -1 comes
  // a second time.
  const std::string first = name(t, -1);
  std::vector<std::string> fonts;
  int seen = 0;
  for (int i = -1; seen < 2; ++i) {
    const std::string n = name(t, i);
    if (n == first && ++seen == 2) break;
    fonts.push_back(n);
  }
  EXPECT_EQ(fonts, (std::vector<std::string>{"Times New Roman", "Courier New", "Arial", "Times"}));
  qn::mod::release(m);
}

}  // namespace
