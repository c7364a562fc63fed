// The stand-in middleware client through its exports, loaded by name as
// the engine facade loads it, over SQLite files named in WQUARN.INI.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qn/module.h"
#include "qn/profile.h"
#include "qn/zra_client.h"
#include "temp_dir.h"

using namespace qn;

namespace {

// Drives the client through its exported names alone, each test with a session, a control block
// and a temporary settings directory. A test writes its servers into the profile, then calls init
// and connect, since connect needs the session number. sql joins a catalog query with the wait for
// it, and text_rows takes the rows up to the end of the set, so a second reading needs a new
// query. The calls' own return values are not looked at; results are read from the block or a
// status word.
struct Client : ::testing::Test {
  std::string windir;
  mod::hmodule h = 0;
  int32_t session = 0;
  uint8_t cb[zra::BLOCK_BYTES] = {};

  void SetUp() override {
    // database puts its files into this same directory, which is how a relative path in the
    // profile finds them.
    windir = test::temp_dir_for_run("zrawn3-win", "/tmp");
    ::setenv("QUARN_WINDIR", windir.c_str(), 1);
    h = mod::load("zrawn3.dll");
    ASSERT_NE(h, 0);
  }
  zra::Entry* entry(const char* name) {
    auto* f = reinterpret_cast<zra::Entry*>(mod::sym(h, name));
    // EXPECT and not ASSERT, because ASSERT works only in functions that return void.
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // Arguments left out go as null; the exports share one signature of eight pointers.
  int32_t call(const char* name, void* a = nullptr, void* b = nullptr, void* c = nullptr, void* d = nullptr,
               void* e = nullptr, void* f = nullptr, void* g = nullptr, void* i = nullptr) {
    return entry(name)(a, b, c, d, e, f, g, i);
  }
  // A SQLite file in the settings directory made by these statements.
  std::string database(const std::string& name, const std::string& sql) {
    std::string path = windir + "/" + name;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void init() {
    // 99 is no status that ZRAINIT sets, so a 0 afterwards proves that the call wrote it.
    int32_t status = 99;
    call("ZRAINIT", &status, &session);
    ASSERT_EQ(status, 0);
    ASSERT_GT(session, 0);
  }
  int32_t connect(const std::string& server, const std::string& user = "ME", const std::string& pw = "PW") {
    // Lengths go by pointer and do not count a NUL.
    int32_t ul = int32_t(user.size()), pl = int32_t(pw.size()), sl = int32_t(server.size());
    call("ZRACONNECT", &session, cb, const_cast<char*>(user.data()), &ul, const_cast<char*>(pw.data()), &pl,
         const_cast<char*>(server.data()), &sl);
    return zra::STATUS.get(cb);
  }
  int32_t status() const { return zra::STATUS.get(cb); }
  // The rows of the set: field 1 as text, the others as text too.
  std::vector<std::string> text_rows(int fields) {
    std::vector<std::string> rows;
    // The comma runs ZRANEXT first and then tests its status. Any status but 0 ends the loop, so
    // the check after it tells the end of the set from an error.
    while (call("ZRANEXT", cb), status() == 0) {
      std::string row;
      for (int32_t k = 1; k <= fields; ++k) {
        char buffer[40];
        // 40 and not 4, so that numbers come as text too.
        int32_t size = sizeof buffer;
        call("ZRAFIELD", cb, &k, buffer, &size);
        std::string t(buffer, sizeof buffer);
        // For an all-blank field find_last_not_of gives npos, and npos + 1 is 0, so the whole text
        // is erased.
        t.erase(t.find_last_not_of(' ') + 1);
        row += (k > 1 ? "|" : "") + t;
      }
      rows.push_back(row);
    }
    EXPECT_EQ(status(), zra::END_OF_SET);
    return rows;
  }
  int32_t sql(const std::string& q) {
    int32_t n = int32_t(q.size());
    call("ZRASQL", cb, const_cast<char*>(q.data()), &n);
    // A refused query returns here; waiting would overwrite its status.
    if (status() != 0) return status();
    call("ZRAWAIT", &session, cb);
    return status();
  }
  // The literal goes in as it is, so a test must double the quotes itself.
  static std::string catalog(const std::string& literal) {
    return "SELECT NAME, COLTYPE, LENGTH, SCALE, COLNO FROM SYSCOLUM WHERE TBNAME = '" + literal + "' ORDER BY COLNO";
  }
};

TEST_F(Client, ServersAreTheShortNamesOfTheProfile) {
  profile::write_string("ZRA Servers", "SRV1", "one.db", "WQUARN.INI");
  profile::write_string("ZRA Servers", "TOOLONGNAME", "two.db", "WQUARN.INI");
  profile::write_string("ZRA Servers", "SRV2", "/abs/two.db", "WQUARN.INI");
  init();
  int32_t zero = 0, code = zra::INSPECT_SERVER_COUNT, count = -1, st = 99;
  call("ZRAINSPECT", &session, &zero, &zero, &code, &count, &st);
  EXPECT_EQ(st, 0);
  // TOOLONGNAME has 11 characters and is not counted.
  EXPECT_EQ(count, 2);
  char names[256];
  int32_t size = 256;
  call("ZRASERVERS", &session, names, &size, &st);
  EXPECT_EQ(st, 0);
  // Two cells of 8 bytes and one more byte, which shows that the rest of the buffer is blank.
  EXPECT_EQ(std::string(names, 17), "SRV1    SRV2     ");
  // A session that is not there.
  int32_t other = session + 100;
  call("ZRAINSPECT", &other, &zero, &zero, &code, &count, &st);
  EXPECT_EQ(st, zra::INVALID_SID);
  call("ZRATERM", &session, &st);
  EXPECT_EQ(st, 0);
  call("ZRATERM", &session, &st);
  EXPECT_EQ(st, zra::INVALID_SID);
}

TEST_F(Client, AServerThatDoesNotOpenIsStatusMinus9) {
  // SQLite opens such a file without complaint; only reading its schema fails.
  std::ofstream(windir + "/junk.db") << "this is no database at all, not even a little";
  profile::write_string("ZRA Servers", "JUNK", "junk.db", "WQUARN.INI");
  profile::write_string("ZRA Servers", "GONE", "gone.db", "WQUARN.INI");
  init();
  // In turn: a file that is no database, a file that is missing, a name the profile lacks, and an
  // empty name.
  for (const char* s : {"JUNK", "GONE", "NONE", ""}) {
    EXPECT_EQ(connect(s), zra::CANNOT_CONNECT) << s;
    EXPECT_EQ(zra::CONNECTION.get(cb), 0);
  }
  struct stat sb;
  EXPECT_NE(::stat((windir + "/gone.db").c_str(), &sb), 0) << "a read-only open makes no file";
  // The block's number is 0 after the failed connects, so no connection is found.
  call("ZRANEXT", cb);
  EXPECT_EQ(status(), zra::SCB_NOT_INITIALIZED);
}

TEST_F(Client, TablesAndTheirCatalogRows) {
  const std::string path =
      database("t.db",
               "CREATE TABLE T(ID INTEGER, PRICE DECIMAL(9,2), NAME CHAR(10), D DATE, B BLOB, F FLOAT, V VARCHAR(30),"
               " X, N NUMERIC( 7 , 3 ), I INT);"
               "CREATE TABLE \"O'K\"(A CHAR(2));"
               "CREATE TABLE \"A B\"(C INTEGER);"
               "CREATE INDEX TI ON T(ID); CREATE VIEW VW AS SELECT ID FROM T;"
               "INSERT INTO T(ID) VALUES (1);");
  const std::string before = read(path);
  profile::write_string("ZRA Servers", "SRV1", "t.db", "WQUARN.INI");
  init();
  ASSERT_EQ(connect("srv1  "), 0) << "the name without regard to case, blanks dropped";
  std::string proc = "TABLIST";
  int32_t n = 7, zero = 0, one = 1;
  call("ZRARPC", cb, proc.data(), &n, const_cast<char*>(""), &zero);
  ASSERT_EQ(status(), 0);
  call("ZRAWAIT", &session, cb);
  EXPECT_EQ(status(), 0);
  call("ZRATEST", cb, &one);
  EXPECT_EQ(status(), 0);
  // The names come in byte order; the index and the view are not in the list.
  EXPECT_EQ(text_rows(1), (std::vector<std::string>{"A B", "O'K", "T"}));

  ASSERT_EQ(sql(catalog("T")), 0);
  // D has no parenthesis and shows a default, N shows NUMERIC translated and blanks inside the
  // parentheses, X has no declared type at all.
  EXPECT_EQ(text_rows(5), (std::vector<std::string>{
                              "ID|INTEGER|11|0|1", "PRICE|DECIMAL|9|2|2", "NAME|CHAR|10|0|3", "D|DATE|8|0|4",
                              "B|BINARY|255|0|5", "F|FLOAT|16|0|6", "V|VARCHAR|30|0|7", "X||255|0|8",
                              "N|DECIMAL|7|3|9", "I|INTEGER|11|0|10"}));
  // A number into a 4-byte buffer comes as an int32.
  ASSERT_EQ(sql(catalog("T")), 0);
  // The second step lands on PRICE, whose third field, the length, is 9.
  call("ZRANEXT", cb);
  call("ZRANEXT", cb);
  int32_t length = 0, four = 4, field = 3;
  call("ZRAFIELD", cb, &field, &length, &four);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(length, 9);
  char small[3];
  int32_t three = 3;
  field = 1;
  call("ZRAFIELD", cb, &field, small, &three);
  EXPECT_EQ(status(), zra::FIELD_TRUNCATED);
  EXPECT_EQ(std::string(small, 3), "PRI");
  // A catalog row has five fields, so the sixth is the first one out of range.
  field = 6;
  call("ZRAFIELD", cb, &field, small, &three);
  EXPECT_EQ(status(), 1) << "no such field";

  // The table's name is the literal with its quotes undone, bound as a
  // parameter: what would break out of a spliced text finds no table.
  ASSERT_EQ(sql(catalog("O''K")), 0);
  EXPECT_EQ(text_rows(5), (std::vector<std::string>{"A|CHAR|2|0|1"}));
  // The literal ends after T, and the parenthesis that follows is a character the query may not
  // hold.
  ASSERT_EQ(sql(catalog("T') UNION SELECT 1,2,3 --")), zra::INTERNAL_SQL_ERROR) << "a quote left open";
  // The doubled quotes keep all of this inside one literal. It is a table name that does not
  // exist, hence an empty set and no error.
  ASSERT_EQ(sql(catalog("T'' OR ''1''=''1")), 0);
  EXPECT_TRUE(text_rows(5).empty());
  ASSERT_EQ(sql("  select name ,coltype,length , scale,colno from syscolum where tbname='A B' order by colno "), 0);
  EXPECT_EQ(text_rows(5), (std::vector<std::string>{"C|INTEGER|11|0|1"}));
  // The star and the semicolon are refused as characters, the others because their words are not
  // those of the catalog query.
  for (const char* other : {"SELECT * FROM T", "DELETE FROM T", "ATTACH 'x.db' AS x", "",
                            "SELECT NAME, COLTYPE, LENGTH, SCALE, COLNO FROM SYSCOLUM WHERE TBNAME = 'T' ORDER BY COLNO;"})
    EXPECT_EQ(sql(other), zra::INTERNAL_SQL_ERROR) << other;

  call("ZRAXCONNECT", cb);
  EXPECT_EQ(status(), 0);
  call("ZRAXCONNECT", cb);
  EXPECT_EQ(status(), -10);
  int32_t st = 0;
  call("ZRATERM", &session, &st);
  // Compares the file byte for byte with its state before the first connect.
  EXPECT_EQ(read(path), before) << "the server's file is only read";
}

}  // namespace
