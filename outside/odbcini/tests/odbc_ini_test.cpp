// ODBC.INI as QNODBC and _SERVERINFO read it: the list's order, the per-source
// keys, relative SQLite names in the settings directory, unknown drivers and
// a missing file.
#include "qn/odbc_ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../../../tests/support/temp_dir.h"

namespace {

// Googletest builds a new fixture for each test, so every test starts with its own directory and
// no ODBC.INI left by another.
class OdbcIni : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QUARN_WINDIR", dir_.path().c_str(), 1); }
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the reader opens it.
  void write(const std::string& text) {
    std::ofstream(dir_.path() + "/ODBC.INI") << text;
  }
  qn::test::TempDir dir_;
};

TEST_F(OdbcIni, ListsSourcesInFileOrderAndReadsTheirKeys) {
  // The [demo] section differs in case from its list entry, PGDEMO has no Driver key, ODD has no
  // section, and line ends are mixed. The Password key must do no harm: find() never asks for it.
  write("[ODBC Data Sources]\r\nDEMO=sqlite\r\nPGDEMO=postgresql\r\nODD=oracle\r\n\r\n"
        "[demo]\r\nDriver=SQLite\r\nDatabase=demo.db\r\n\r\n"
        "[PGDEMO]\nServername=/run/pg\nPort=5433\nDatabase=demo\nUserId=quarn\nPassword=secret\n");
  EXPECT_EQ(qn::odbcini::source_names(), (std::vector<std::string>{"DEMO", "PGDEMO", "ODD"}));

  auto demo = qn::odbcini::find("Demo");
  ASSERT_TRUE(demo);
  // The name comes back as the list spells it, not as the caller typed it.
  EXPECT_EQ(demo->name, "DEMO");
  EXPECT_EQ(demo->driver, qn::odbcini::Driver::sqlite);
  EXPECT_EQ(demo->database, dir_.path() + "/demo.db");

  auto pg = qn::odbcini::find("PGDEMO");
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->driver, qn::odbcini::Driver::postgresql);  // from the list's word
  EXPECT_EQ(pg->server, "/run/pg");
  EXPECT_EQ(pg->port, "5433");
  EXPECT_EQ(pg->database, "demo");
  EXPECT_EQ(pg->user, "quarn");

  auto odd = qn::odbcini::find("ODD");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->driver, qn::odbcini::Driver::unknown);
  // With no [ODD] section to give a Driver, the word falls back to the list's.
  EXPECT_EQ(odd->driver_text, "oracle");

  EXPECT_FALSE(qn::odbcini::find("NOSUCH"));
  EXPECT_FALSE(qn::odbcini::find(""));
}

TEST_F(OdbcIni, SqliteNamesAreAlwaysAbsolutePathsNeverUris) {
  // B's value does not begin with "/", so the directory goes in front and "file:" no longer leads,
  // which SQLite would need to take it as a URI.
  write("[ODBC Data Sources]\nA=sqlite\nB=sqlite\n[A]\nDatabase=/data/a.db\n"
        "[B]\nDatabase=file:b.db?mode=memory\n");
  EXPECT_EQ(qn::odbcini::find("A")->database, "/data/a.db");
  EXPECT_EQ(qn::odbcini::find("B")->database, dir_.path() + "/file:b.db?mode=memory");
}

TEST_F(OdbcIni, MissingFileListsNothing) {
  // Nothing was written here; find() searches source_names(), so an empty list also means no
  // source.
  EXPECT_TRUE(qn::odbcini::source_names().empty());
  EXPECT_FALSE(qn::odbcini::find("DEMO"));
}

}  // namespace
