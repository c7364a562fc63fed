// Every entry of QWMETA's export list (the C interface, the input layer
// and the flat forms of the members) is in the built library's export
// table, and the library exports no C entry the list leaves out.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qn/module.h"
#include "qn/qwdesk_exports.h"

TEST(QwmetaExports, EveryListedEntryIsExportedAndEveryCEntryIsListed) {
  std::vector<std::string> names;
  ASSERT_TRUE(qn::mod::exported_functions(std::string(QUARN_DIR) + "/libqwmeta.so", &names));
  std::set<std::string> exported(names.begin(), names.end());
  std::set<std::string> listed(std::begin(qn::desk::kQwmetaExports), std::end(qn::desk::kQwmetaExports));
  for (const std::string& name : listed) EXPECT_TRUE(exported.count(name)) << name << " is listed, not exported";
  for (const std::string& name : exported) {
    if (name.compare(0, 2, "_Z") == 0) continue;
    EXPECT_TRUE(listed.count(name)) << name << " is exported, not listed";
  }
}
