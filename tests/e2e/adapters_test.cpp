// The data adapters as a user meets them at the command line: the SQL
// command routes its interface word through QNADAPT's SUFFIX table, and an
// unknown interface is named in the adapters' own message.
#include <gtest/gtest.h>

#include <string>

#include "quarn_run.h"

using namespace qn::e2e;

TEST(QuarnAdapters, TheSqlCommandNamesAnUnknownInterface) {
  Invocation r;
  r.input = "SQL NOSUCH SET X\nSQL\nSQL ODBC SET X\nSQL SQLODBC\nFIN\n";
  Result res = run(r);
  EXPECT_NE(res.out.find("(QRN1351) UNKNOWN SQL INTERFACE : NOSUCH\n"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("(QRN1351) UNKNOWN SQL INTERFACE\n"), std::string::npos) << "no word at all: " << res.out;
  // ODBC is an alias of SQLODBC, which the table knows.
  EXPECT_EQ(res.out.find("INTERFACE : ODBC"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.find("INTERFACE : SQLODBC"), std::string::npos) << res.out;
  EXPECT_EQ(res.status, 0) << res.err;
}

TEST(QuarnAdapters, WithoutTheAdapterLibraryTheSqlCommandCannotBeLoaded) {
  Invocation r;
  r.program = install_without({"libqnadapt.so"});
  r.input = "SQL NOSUCH\nFIN\n";
  Result res = run(r);
  EXPECT_EQ(res.out.find("(QRN1351)"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("QNSQL"), std::string::npos) << "the loader names the module: " << res.out;
  EXPECT_LT(res.status, 128) << "no crash";
}
