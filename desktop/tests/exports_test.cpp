// Every entry of QWDESK's export list, the flat CLASS__METHOD forms
// included, is found in the built library's export table by the module
// loader's own reader; and the library exports nothing that the list
// leaves out but C++ names (the class library and the classes QWMETA
// links against).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qn/module.h"
#include "qn/qwdesk_exports.h"

TEST(QwdeskExports, EveryListedEntryIsExportedAndEveryCEntryIsListed) {
  std::vector<std::string> names;
  ASSERT_TRUE(qn::mod::exported_functions(std::string(QUARN_DIR) + "/libqwdesk.so", &names));
  std::set<std::string> exported(names.begin(), names.end());
  std::set<std::string> listed(std::begin(qn::desk::kExports), std::end(qn::desk::kExports));
  for (const std::string& name : listed) {
    EXPECT_TRUE(exported.count(name)) << name << " is listed, not exported";
  }
  for (const std::string& name : exported) {
    if (name.compare(0, 2, "_Z") == 0) continue;
    EXPECT_TRUE(listed.count(name)) << name << " is exported, not listed";
  }
}
