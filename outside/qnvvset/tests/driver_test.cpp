// QNVVSET loaded by name and driven slot by slot, as the adapter drives it,
// on real files in a directory of the test's own: the keyed store, the
// entry-sequenced store, alternate paths, fixed-column files, damaged and
// foreign stores, and the key encoding against the class comparison.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "driver_harness.h"
#include "qn/dftable.h"
#include "qn/vvset.h"
#include "rerun_test.h"
#include "temp_dir.h"
#include "under_faults.h"

namespace qn::test {
namespace {

namespace vx = qn::vxdrv;

// A directory of the test's own, made the current directory.
class InDir {
 public:
  InDir() : dir_(temp_dir_for_run("qnvvset-")) {
    EXPECT_EQ(dos::change_dir(dos::to_dos(dir_)), 0);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint32_t(v) >> (8 * i));
  return s;
}

// The K fixture's record: EMP_ID A6, LAST_NAME A15, SALARY I4.
std::string emp(const std::string& id, const std::string& name, int32_t salary) {
  std::string r = id;
  r.resize(6, ' ');
  std::string n = name;
  n.resize(15, ' ');
  return r + n + le32(salary);
}
const std::vector<Seg> kEmpKey = {{0, 6, 6}};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Runs SQL on a file as any SQLite client may (no defensive mode).
void exec_sql(const std::string& path, const char* text) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Writes the three K records through the driver and closes the store.
void write_empk(Driver& d) {
  uint32_t f = 0, p = 0;
  Answer a = d.open_file("EMPK", vx::kModeKeyed, true, kEmpKey, &f);
  ASSERT_EQ(a.rc, 0) << a.text;
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  for (auto [id, name, sal] : {std::tuple{"A00003", "LEE", 1500}, {"A00001", "SMITH", 1200}, {"A00002", "JONES", 900}})
    ASSERT_EQ(d.insert(p, emp(id, name, sal)).rc, 0);
  ASSERT_EQ(d.close_file(f).rc, 0);
}

TEST(Qnvvset, EntryFillsEveryOneOfTheThirteenSlots) {
  Driver d;
  EXPECT_EQ(d.entry_rc, 0);
  for (uint32_t off = 0; off < vx::kTableBytes; off += 4)
    EXPECT_NE(d.slot<void()>(off), nullptr) << "slot +" << off;
  Answer c = d.connect();
  EXPECT_EQ(c.rc, 0);
  EXPECT_NE(d.connection(), 0u);
  EXPECT_EQ(d.begin_use().rc, 0);
  EXPECT_EQ(d.end_use().rc, 0);
  Answer ctl = d.control(77);
  EXPECT_EQ(ctl.rc, vx::kDriverError);
  EXPECT_EQ(ctl.message, vx::kMsgInformation);
  EXPECT_EQ(d.control(0).rc, 0);
  EXPECT_EQ(d.disconnect().rc, 0);
}

// The keyed store slot by slot: made on first update, records in key
// order, ranges, the end answered again, a duplicate, rewrite and delete.
TEST(Qnvvset, KeyedStoreSlotBySlot) {
  InDir dir;
  Driver d;
  d.connect();
  write_empk(d);
  uint32_t f = 0, p = 0;
  Answer o = d.open_file("EMPK", vx::kModeKeyed, true, kEmpKey, &f);
  ASSERT_EQ(o.rc, 0) << o.text;
  int32_t cap = 0;
  ASSERT_EQ(d.open_path(f, 25, &p, &cap).rc, 0);
  EXPECT_EQ(cap, 25);
  Answer first = d.keyed_read(p, "", "");
  ASSERT_EQ(first.rc, 0) << first.text;
  std::vector<std::string> all = d.read_rest(p, first.record);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], emp("A00001", "SMITH", 1200));
  EXPECT_EQ(all[1], emp("A00002", "JONES", 900));
  EXPECT_EQ(all[2], emp("A00003", "LEE", 1500));
  EXPECT_TRUE(d.read_next(p).record.empty()) << "the end is answered again";
  // One key: exactly that record, then the end of the range.
  Answer one = d.keyed_read(p, "A00002", "A00002");
  EXPECT_EQ(one.record, emp("A00002", "JONES", 900));
  EXPECT_TRUE(d.read_next(p).record.empty());
  // A key prefix as the range.
  Answer pre = d.keyed_read(p, "A0000", "A0000");
  EXPECT_EQ(d.read_rest(p, pre.record).size(), 3u);
  // Past every key.
  EXPECT_TRUE(d.keyed_read(p, "B", "").record.empty());
  Answer dup = d.insert(p, emp("A00002", "OTHER", 1));
  EXPECT_EQ(dup.rc, vx::kDriverError);
  EXPECT_EQ(dup.code, vx::kDbDuplicate);
  EXPECT_EQ(d.rewrite(p, emp("A00002", "JONES", 950)).rc, 0);
  EXPECT_EQ(d.keyed_read(p, "A00002", "A00002").record, emp("A00002", "JONES", 950));
  EXPECT_EQ(d.remove(p, emp("A00001", "", 0)).rc, 0);
  Answer gone = d.rewrite(p, emp("A00001", "SMITH", 1));
  EXPECT_EQ(gone.code, vx::kDbNoFile);
  EXPECT_EQ(d.keyed_read(p, "", "").record, emp("A00002", "JONES", 950));
  // A record longer than the buffer the path announced is refused.
  uint32_t small = 0;
  ASSERT_EQ(d.open_path(f, 10, &small).rc, 0);
  Answer big = d.keyed_read(small, "", "");
  EXPECT_EQ(big.rc, vx::kDriverError);
  EXPECT_EQ(big.code, vx::kDbTooLong);
  EXPECT_EQ(d.close_file(f).rc, 0);
  // Handles that are not open are refused, not followed.
  EXPECT_EQ(d.read_next(p).rc, vx::kDriverError);
  EXPECT_EQ(d.close_file(f).rc, vx::kDriverError);
  EXPECT_EQ(d.disconnect().rc, 0);
}

// A store written in one process reads back in another, through the
// driver and through sqlite3; its schema is exactly the four tables.
TEST(Qnvvset, StoreWrittenInOneProcessReadsBackInAnother) {
  if (const char* dir = std::getenv("QNVVSET_READ_DIR")) {
    ASSERT_EQ(dos::change_dir(dos::to_dos(dir)), 0);
    Driver d;
    d.connect();
    uint32_t f = 0, p = 0;
    ASSERT_EQ(d.open_file("EMPK", vx::kModeKeyed, false, kEmpKey, &f).rc, 0);
    ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
    Answer a = d.keyed_read(p, "", "");
    std::vector<std::string> all = d.read_rest(p, a.record);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], emp("A00001", "SMITH", 1200));
    EXPECT_EQ(all[2], emp("A00003", "LEE", 1500));
    return;
  }
  InDir dir;
  {
    Driver d;
    d.connect();
    write_empk(d);
  }
  EXPECT_EQ(rerun_current_test(dir.file("child.out"), {{"QNVVSET_READ_DIR", dir.path()}}), "");
  EXPECT_EQ(run("cd " + dir.path() + " && sqlite3 EMPK.QVX .schema"),
            "CREATE TABLE qvx_meta(k TEXT PRIMARY KEY, v TEXT);\n"
            "CREATE TABLE qvx_rec(k BLOB PRIMARY KEY, r BLOB) WITHOUT ROWID;\n"
            "CREATE TABLE qvx_seq(n INTEGER PRIMARY KEY, r BLOB);\n"
            "CREATE TABLE qvx_alt(p, k, pk);\n");
  EXPECT_EQ(run("cd " + dir.path() + " && sqlite3 EMPK.QVX 'PRAGMA application_id; PRAGMA user_version;"
                " SELECT k, v FROM qvx_meta ORDER BY k; SELECT count(*) FROM qvx_rec'"),
            "1364613169\n1\nkey|0:6:6\nkind|KSDS\n3\n");
}

// An INTEGER key: 1, 256 and the negatives in numeric order, not in the
// order of their little-endian bytes.
TEST(Qnvvset, IntegerKeysReadInNumericOrder) {
  InDir dir;
  Driver d;
  d.connect();
  uint32_t f = 0, p = 0;
  const std::vector<Seg> key = {{0, 4, 1}};
  ASSERT_EQ(d.open_file("EMPN", vx::kModeKeyed, true, key, &f).rc, 0);
  ASSERT_EQ(d.open_path(f, 8, &p).rc, 0);
  for (int32_t v : {256, 1, -1, 65536, -300, 0}) ASSERT_EQ(d.insert(p, le32(v) + "DATA").rc, 0);
  Answer a = d.keyed_read(p, "", "");
  std::vector<std::string> all = d.read_rest(p, a.record);
  std::vector<int32_t> got;
  for (const std::string& r : all) got.push_back(int32_t(ld<uint32_t>(r.data())));
  EXPECT_EQ(got, (std::vector<int32_t>{-300, -1, 0, 1, 256, 65536}));
  // The range 1 to 256 holds exactly 1 and 256.
  Answer r = d.keyed_read(p, le32(1), le32(256));
  std::vector<std::string> in = d.read_rest(p, r.record);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[1].substr(0, 4), le32(256));
}

// The key encoding's byte order equals the class comparison of the
// external file adapter (_QRNKEYCMP of QNVSAMX, bound by name) over a
// table of values, pair by pair.
using KeyCompareFn = int16_t(const uint8_t*, const uint8_t*, int32_t, int32_t);

template <typename T>
std::string bytes_of(T v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}

TEST(Qnvvset, KeyEncodingOrderEqualsTheClassComparison) {
  const mod::hmodule adapter = mod::load("QNVSAMX");
  ASSERT_NE(adapter, 0);
  auto* compare = reinterpret_cast<KeyCompareFn*>(mod::sym(adapter, "_QRNKEYCMP"));
  ASSERT_NE(compare, nullptr);
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  struct Case {
    const char* what;
    int32_t cls;
    std::vector<std::string> values;
  };
  const float inf = INFINITY;
  std::vector<Case> cases = {
      {"class 1, 4 bytes", 1,
       {bytes_of<int32_t>(INT32_MIN), bytes_of<int32_t>(-256), bytes_of<int32_t>(-1), bytes_of<int32_t>(0),
        bytes_of<int32_t>(1), bytes_of<int32_t>(255), bytes_of<int32_t>(256), bytes_of<int32_t>(INT32_MAX)}},
      {"class 1, 2 bytes", 1,
       {bytes_of<int16_t>(-32768), bytes_of<int16_t>(-1), bytes_of<int16_t>(0), bytes_of<int16_t>(1),
        bytes_of<int16_t>(256), bytes_of<int16_t>(32767)}},
      {"class 1, 1 byte", 1, {bytes_of<int8_t>(-128), bytes_of<int8_t>(-1), bytes_of<int8_t>(0), bytes_of<int8_t>(127)}},
      {"class 1, 8 bytes", 1,
       {bytes_of<int64_t>(INT64_MIN), bytes_of<int64_t>(-4294967296LL), bytes_of<int64_t>(-1), bytes_of<int64_t>(0),
        bytes_of<int64_t>(256), bytes_of<int64_t>(INT64_MAX)}},
      {"class 1, 3 bytes (bytewise)", 1, {std::string("\x01\x00\x00", 3), std::string("\x00\x01\x00", 3), std::string("\xff\xff\x7f", 3)}},
      {"class 2, 4 bytes", 2,
       {bytes_of<float>(-inf), bytes_of<float>(-1e30f), bytes_of<float>(-256.0f), bytes_of<float>(-1.5f),
        bytes_of<float>(-1e-30f), bytes_of<float>(-0.0f), bytes_of<float>(0.0f), bytes_of<float>(1e-30f),
        bytes_of<float>(1.0f), bytes_of<float>(256.0f), bytes_of<float>(inf)}},
      {"class 3, 8 bytes", 3,
       {bytes_of<double>(-double(inf)), bytes_of<double>(-1e300), bytes_of<double>(-2.5), bytes_of<double>(-0.0),
        bytes_of<double>(0.0), bytes_of<double>(5e-324), bytes_of<double>(1.0), bytes_of<double>(1e300)}},
      {"class 2 at 8 bytes (bytewise)", 2, {bytes_of<double>(-1.0), bytes_of<double>(1.0), bytes_of<double>(2.0)}},
      {"class 6", 6, {"A00001", "A00002", "B     ", "a     ", std::string("\xe9     ")}},
  };
  for (const Case& c : cases) {
    for (const std::string& a : c.values)
      for (const std::string& b : c.values) {
        std::string ea(a.size(), '\0'), eb(b.size(), '\0');
        vvset::encode_value(reinterpret_cast<const uint8_t*>(a.data()), a.size(), c.cls,
                            reinterpret_cast<uint8_t*>(ea.data()));
        vvset::encode_value(reinterpret_cast<const uint8_t*>(b.data()), b.size(), c.cls,
                            reinterpret_cast<uint8_t*>(eb.data()));
        const int by_class = sign(compare(reinterpret_cast<const uint8_t*>(a.data()),
                                          reinterpret_cast<const uint8_t*>(b.data()), int32_t(a.size()), c.cls));
        EXPECT_EQ(sign(std::memcmp(ea.data(), eb.data(), a.size())), by_class) << c.what;
      }
  }
}

// The entry-sequenced store: records in entry order; rewrite and delete
// act on the record last read.
TEST(Qnvvset, EntrySequencedStore) {
  InDir dir;
  Driver d;
  d.connect();
  uint32_t f = 0, p = 0;
  ASSERT_EQ(d.open_file("LOG", vx::kModeSequential, true, {}, &f).rc, 0);
  ASSERT_EQ(d.open_path(f, 10, &p).rc, 0);
  for (const char* r : {"THIRD", "FIRST", "SECOND"}) ASSERT_EQ(d.insert(p, r).rc, 0);
  Answer a = d.keyed_read(p, "", "");
  EXPECT_EQ(a.record, "THIRD");
  EXPECT_EQ(d.rewrite(p, "3RD").rc, 0);
  EXPECT_EQ(d.read_next(p).record, "FIRST");
  EXPECT_EQ(d.remove(p, "FIRST").rc, 0);
  EXPECT_EQ(d.keyed_read(p, "KEY", "").code, vx::kDbNotPresent);
  a = d.keyed_read(p, "", "");
  EXPECT_EQ(d.read_rest(p, a.record), (std::vector<std::string>{"3RD", "SECOND"}));
  EXPECT_EQ(d.close_file(f).rc, 0);
  EXPECT_EQ(run("cd " + dir.path() + " && sqlite3 LOG.QVX 'SELECT n, r FROM qvx_seq'"), "1|3RD\n3|SECOND\n");
}

// An alternate path: kept on every write, read in its own order; a cursor
// on the primary path reading while another writes seeks again after its
// last key.
TEST(Qnvvset, AlternatePathKeptOnEveryWriteAndCursorsSeekAgain) {
  InDir dir;
  Driver d;
  d.connect();
  uint32_t fp = 0, pp = 0, fa = 0, pa = 0, pr = 0;
  ASSERT_EQ(d.open_file("EMPK", vx::kModeKeyed, true, kEmpKey, &fp, "EMPKEY").rc, 0);
  ASSERT_EQ(d.open_path(fp, 25, &pp).rc, 0);
  ASSERT_EQ(d.open_path(fp, 25, &pr).rc, 0);
  ASSERT_EQ(d.insert(pp, emp("A00001", "SMITH", 1200)).rc, 0);
  // The alternate path on LAST_NAME, added to the store with its first
  // record already there.
  Answer alt = d.open_file("EMPK", vx::kModeKeyed, true, {{6, 15, 6}}, &fa, "NAMEIX", false);
  ASSERT_EQ(alt.rc, 0) << alt.text;
  ASSERT_EQ(d.open_path(fa, 25, &pa).rc, 0);
  ASSERT_EQ(d.insert(pp, emp("A00002", "JONES", 900)).rc, 0);
  ASSERT_EQ(d.insert(pp, emp("A00003", "ADAMS", 1500)).rc, 0);
  auto names = [&](uint32_t path) {
    Answer a = d.keyed_read(path, "", "");
    std::vector<std::string> out;
    for (const std::string& r : d.read_rest(path, a.record)) out.push_back(r.substr(6, 5));
    return out;
  };
  EXPECT_EQ(names(pa), (std::vector<std::string>{"ADAMS", "JONES", "SMITH"}));
  ASSERT_EQ(d.rewrite(pp, emp("A00001", "BAKER", 1200)).rc, 0);
  EXPECT_EQ(names(pa), (std::vector<std::string>{"ADAMS", "BAKER", "JONES"}));
  // Reader pr has delivered A00001; a record put in before and one after
  // it: the next read goes on after A00001.
  EXPECT_EQ(d.keyed_read(pr, "", "").record.substr(0, 6), "A00001");
  ASSERT_EQ(d.insert(pp, emp("A00000", "EARLY", 1)).rc, 0);
  ASSERT_EQ(d.insert(pp, emp("A00004", "LATE", 1)).rc, 0);
  ASSERT_EQ(d.remove(pp, emp("A00002", "", 0)).rc, 0);
  std::vector<std::string> rest = d.read_rest(pr, "");
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].substr(0, 6), "A00003");
  EXPECT_EQ(rest[1].substr(0, 6), "A00004");
  EXPECT_EQ(names(pa), (std::vector<std::string>{"ADAMS", "BAKER", "EARLY", "LATE "}));
  // An alternate path by another layout under the same name is refused.
  uint32_t bad = 0;
  EXPECT_EQ(d.open_file("EMPK", vx::kModeKeyed, true, {{6, 10, 6}}, &bad, "NAMEIX", false).code,
            vx::kDbLayoutDiffers);
  // One the records are too short for is refused and leaves no trace.
  EXPECT_EQ(d.open_file("EMPK", vx::kModeKeyed, true, {{20, 10, 6}}, &bad, "SHORTIX", false).code,
            vx::kDbLayoutDiffers);
  EXPECT_EQ(d.close_file(fa).rc, 0);
  EXPECT_EQ(d.close_file(fp).rc, 0);
  EXPECT_EQ(run("cd " + dir.path() + " && sqlite3 EMPK.QVX \"SELECT count(*) FROM qvx_alt; SELECT v FROM qvx_meta "
                "WHERE k LIKE 'alt:%'\""),
            "4\n6:15:6\n");
}

// Writes are committed every 1000 writes, at end of use and at close:
// another connection sees them then and not before.
TEST(Qnvvset, WritesCommittedEveryThousandAndAtEndOfUse) {
  InDir dir;
  Driver d;
  d.connect();
  uint32_t f = 0, p = 0;
  ASSERT_EQ(d.open_file("BULK", vx::kModeKeyed, true, {{0, 4, 1}}, &f).rc, 0);
  ASSERT_EQ(d.open_path(f, 4, &p).rc, 0);
  auto committed = [&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dir.file("BULK.QVX").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM qvx_rec", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
  };
  for (int32_t i = 0; i < 999; ++i) ASSERT_EQ(d.insert(p, le32(i)).rc, 0);
  EXPECT_EQ(committed(), 0);
  ASSERT_EQ(d.insert(p, le32(999)).rc, 0);
  EXPECT_EQ(committed(), 1000);
  ASSERT_EQ(d.insert(p, le32(1000)).rc, 0);
  EXPECT_EQ(committed(), 1000);
  EXPECT_EQ(d.end_use().rc, 0);
  EXPECT_EQ(committed(), 1001);
  ASSERT_EQ(d.insert(p, le32(1001)).rc, 0);
  EXPECT_EQ(d.close_file(f).rc, 0);
  EXPECT_EQ(committed(), 1002);
}

// Opening: read mode on a missing file says message 1 with the DOS name and
// reads as empty; update makes the store; a primary layout that differs
// is code 3; a private module, no connection or a bad name are refused.
TEST(Qnvvset, OpenAnswers) {
  InDir dir;
  Driver d;
  uint32_t f = 0, p = 0;
  EXPECT_EQ(d.open_file("EMPK", vx::kModeKeyed, false, kEmpKey, &f).rc, vx::kDriverError) << "not connected";
  d.connect();
  Answer miss = d.open_file("EMPK", vx::kModeKeyed, false, kEmpKey, &f);
  EXPECT_EQ(miss.rc, vx::kDriverError);
  EXPECT_EQ(miss.message, vx::kMsgNoFile);
  EXPECT_EQ(miss.code, vx::kDbNoFile);
  EXPECT_EQ(miss.text, "EMPK.QVX") << "the name as it was asked for";
  ASSERT_NE(f, 0u);
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  EXPECT_TRUE(d.keyed_read(p, "", "").record.empty());
  EXPECT_EQ(d.insert(p, emp("A00001", "X", 1)).code, vx::kDbNotPresent) << "read mode writes nothing";
  EXPECT_EQ(d.close_file(f).rc, 0);
  EXPECT_NE(access(dir.file("EMPK.QVX").c_str(), F_OK), 0) << "read mode makes no file";
  write_empk(d);
  Answer other = d.open_file("EMPK", vx::kModeKeyed, true, {{0, 4, 1}}, &f);
  EXPECT_EQ(other.rc, vx::kDriverError);
  EXPECT_EQ(other.code, vx::kDbLayoutDiffers);
  EXPECT_EQ(d.open_file("EMPK", vx::kModePrivate, false, kEmpKey, &f).code, vx::kDbNotPresent);
  EXPECT_EQ(d.open_file("../X", vx::kModeKeyed, true, kEmpKey, &f).code, vx::kDbNoFile);
  EXPECT_NE(access((dir.path() + "/../X.QVX").c_str(), F_OK), 0);
  // The name as a FILEDEF ddname: the file it names is the one used.
  const uint8_t ddname[] = "EMPK    ", ntm[] = "STAFF   QVX       ", fmt[] = "F", disp[] = " ", dev[] = " ";
  const int16_t lrecl = 0, clear = 0, up = 0;
  int16_t rc = -1;
  PCFDF(ddname, ntm, fmt, &lrecl, disp, &clear, dev, &up, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(d.open_file("EMPK", vx::kModeKeyed, true, kEmpKey, &f).rc, 0);
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  EXPECT_TRUE(d.keyed_read(p, "", "").record.empty()) << "a new, empty STAFF.QVX";
  EXPECT_EQ(d.close_file(f).rc, 0);
  EXPECT_EQ(access(dir.file("STAFF.QVX").c_str(), F_OK), 0);
  // A FILEDEF into a directory that is not there: read mode reads an empty
  // file after message 1; update mode is refused with another message.
  const std::string gone = dos::to_dos(dir.file("GONE")) + "\\STAFF.QVX";
  uint8_t ntm2[18];
  const int16_t n = int16_t(gone.size());
  DO2CMS(&n, gone.c_str(), ntm2);
  PCFDF(ddname, ntm2, fmt, &lrecl, disp, &clear, dev, &up, &rc);
  ASSERT_EQ(rc, 0);
  Answer nodir = d.open_file("EMPK", vx::kModeKeyed, false, kEmpKey, &f);
  EXPECT_EQ(nodir.message, vx::kMsgNoFile);
  EXPECT_NE(nodir.text.find("GONE"), std::string::npos) << nodir.text;
  ASSERT_NE(f, 0u);
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  EXPECT_TRUE(d.keyed_read(p, "", "").record.empty());
  Answer nodir_update = d.open_file("EMPK", vx::kModeKeyed, true, kEmpKey, &f);
  EXPECT_EQ(nodir_update.code, vx::kDbNoFile);
  EXPECT_NE(nodir_update.message, vx::kMsgNoFile);
}

// A damaged or foreign store: database code 4 and no crash, whether the
// damage is in a page, the file's length, the header or the schema.
TEST(Qnvvset, DamagedOrForeignStoresAreCodeFour) {
  struct Case {
    const char* what;
    void (*spoil)(const std::string& path);
  };
  const Case cases[] = {
      {"a flipped byte in a page's header",
       [](const std::string& p) {
         std::string b = slurp(p);
         ASSERT_GT(b.size(), 4096u * 2);
         b[4096 + 0] = char(b[4096 + 0] ^ 0x55);  // page 2's type byte
         spit(p, b);
       }},
      {"a flipped byte in a cell pointer",
       [](const std::string& p) {
         std::string b = slurp(p);
         b[4096 * 2 + 9] = char(b[4096 * 2 + 9] ^ 0x7F);
         spit(p, b);
       }},
      {"a truncated file", [](const std::string& p) { spit(p, slurp(p).substr(0, 4096 + 100)); }},
      {"a trigger", [](const std::string& p) {
         exec_sql(p, "CREATE TRIGGER t AFTER INSERT ON qvx_seq BEGIN DELETE FROM qvx_rec; END");
       }},
      {"a view", [](const std::string& p) { exec_sql(p, "CREATE VIEW v AS SELECT * FROM qvx_rec"); }},
      {"an index", [](const std::string& p) { exec_sql(p, "CREATE INDEX i ON qvx_alt(k)"); }},
      {"another application", [](const std::string& p) { exec_sql(p, "PRAGMA application_id = 7"); }},
      {"another version", [](const std::string& p) { exec_sql(p, "PRAGMA user_version = 2"); }},
      {"a meta row not ours", [](const std::string& p) { exec_sql(p, "INSERT INTO qvx_meta VALUES ('x', 'y')"); }},
      {"a text file", [](const std::string& p) { spit(p, "A00001 SMITH 1200\r\n"); }},
      {"an empty file", [](const std::string& p) { spit(p, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InDir dir;
    Driver d;
    d.connect();
    uint32_t f = 0, p = 0;
    ASSERT_EQ(d.open_file("EMPK", vx::kModeKeyed, true, kEmpKey, &f).rc, 0);
    ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
    // Enough records for several pages.
    for (int i = 0; i < 400; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "B%05d", i);
      ASSERT_EQ(d.insert(p, emp(id, std::string(15, char('A' + i % 26)), i)).rc, 0);
    }
    ASSERT_EQ(d.close_file(f).rc, 0);
    // Found sound once in this run: the damage done after is found all the
    // same at the next open.
    ASSERT_EQ(d.open_file("EMPK", vx::kModeKeyed, false, kEmpKey, &f).rc, 0);
    ASSERT_EQ(d.close_file(f).rc, 0);
    c.spoil(dir.file("EMPK.QVX"));
    for (bool update : {false, true}) {
      Answer a = d.open_file("EMPK", vx::kModeKeyed, update, kEmpKey, &f);
      EXPECT_EQ(a.rc, vx::kDriverError) << a.text;
      EXPECT_EQ(a.code, vx::kDbDamaged) << a.text;
      EXPECT_NE(a.message, vx::kMsgNoFile);
      EXPECT_EQ(a.text.find_first_of("\r\n"), std::string::npos) << "one line: " << a.text;
      EXPECT_EQ(a.text.rfind(dos::to_dos(dir.file("EMPK.QVX")), 0), 0u) << "the file named: " << a.text;
    }
  }
}

// Fixed-column files: one record a line, CR LF or LF, the closing 0x1A
// dropped, a keyed read of length 0 rewinds, a line too long names its
// line, no writes.
TEST(Qnvvset, FixedColumnFile) {
  InDir dir;
  const std::string lines =
      "A00001SMITH          1200\r\nA00002JONES           900\nA00003LEE\r\n"
      "A00004THIS LINE IS MUCH TOO LONG\r\nA00005LAST           1500\r\n\x1a";
  spit(dir.file("EMPF.DAT"), lines);
  Driver d;
  d.connect();
  uint32_t f = 0, p = 0;
  ASSERT_EQ(d.open_file("EMPF", vx::kModeFix, false, {}, &f).rc, 0);
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  EXPECT_EQ(d.read_next(p).record, "A00001SMITH          1200");
  EXPECT_EQ(d.read_next(p).record, "A00002JONES           900");
  EXPECT_EQ(d.read_next(p).record, "A00003LEE                ") << "a short line has the blanks it lost";
  Answer longer = d.read_next(p);
  EXPECT_EQ(longer.rc, vx::kDriverError);
  EXPECT_EQ(longer.code, vx::kDbTooLong);
  EXPECT_NE(longer.text.find("LINE 4 "), std::string::npos) << longer.text;
  EXPECT_EQ(d.read_next(p).record, "A00005LAST           1500");
  EXPECT_TRUE(d.read_next(p).record.empty()) << "the 0x1A is no record";
  EXPECT_TRUE(d.read_next(p).record.empty());
  EXPECT_EQ(d.keyed_read(p, "", "").record, "A00001SMITH          1200") << "rewound";
  EXPECT_EQ(d.keyed_read(p, "A00002", "").code, vx::kDbNotPresent);
  EXPECT_EQ(d.insert(p, "A00009X").code, vx::kDbNotPresent);
  EXPECT_EQ(d.close_file(f).rc, 0);
  EXPECT_EQ(slurp(dir.file("EMPF.DAT")), lines) << "the file is as it was";
  // A missing FIX file: message 1 and an empty file.
  Answer miss = d.open_file("NOFIX", vx::kModeFix, false, {}, &f);
  EXPECT_EQ(miss.message, vx::kMsgNoFile);
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  EXPECT_TRUE(d.read_next(p).record.empty());
}

// Answers stay inside their buffers: no record longer than the path's
// buffer, no text longer than 1024, whatever the store holds.
TEST(Qnvvset, AnswersStayInsideTheirBounds) {
  InDir dir;
  Driver d;
  d.connect();
  uint32_t f = 0, p = 0;
  ASSERT_EQ(d.open_file("WIDE", vx::kModeSequential, true, {}, &f).rc, 0);
  ASSERT_EQ(d.open_path(f, 3000, &p).rc, 0);
  ASSERT_EQ(d.insert(p, std::string(3000, 'W')).rc, 0);
  ASSERT_EQ(d.close_file(f).rc, 0);
  ASSERT_EQ(d.open_file("WIDE", vx::kModeSequential, false, {}, &f).rc, 0);
  for (int32_t cap : {1, 2999}) {
    ASSERT_EQ(d.open_path(f, cap, &p).rc, 0);
    Answer a = d.keyed_read(p, "", "");
    EXPECT_EQ(a.code, vx::kDbTooLong);
    EXPECT_LE(a.text.size(), size_t(vx::kMaxText));
  }
  EXPECT_EQ(d.open_path(f, 0, &p).code, vx::kDbTooLong);
  ASSERT_EQ(d.open_path(f, 100000, &p).rc, 0);
  EXPECT_EQ(d.keyed_read(p, "", "").record, std::string(3000, 'W'));
  // A name made of 8 odd bytes, a key segment chain that loops, keys over
  // 256 bytes: refused with a bounded text.
  Answer odd = d.open_file(std::string("\xff\x01\x02\x03\x04\x05\x06\x07", 8), vx::kModeKeyed, true, kEmpKey, &f);
  EXPECT_EQ(odd.code, vx::kDbNoFile);
  std::vector<Seg> many(70, Seg{0, 4, 6});
  EXPECT_EQ(d.open_file("MANY", vx::kModeKeyed, true, many, &f).code, vx::kDbLayoutDiffers);
  EXPECT_EQ(d.open_file("LONGKEY", vx::kModeKeyed, true, {{0, 300, 6}}, &f).code, vx::kDbLayoutDiffers);
}

// A second process writing the store: reads go on from what it committed;
// a write waits for it a while, then is said as in use, and nothing is lost.
TEST(Qnvvset, SecondProcessHoldingTheStore) {
  InDir dir;
  Driver d;
  d.connect();
  write_empk(d);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("EMPK.QVX").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM qvx_rec", nullptr, nullptr, nullptr), SQLITE_OK);
  uint32_t f = 0, p = 0;
  ASSERT_EQ(d.open_file("EMPK", vx::kModeKeyed, true, kEmpKey, &f).rc, 0);
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  Answer a = d.keyed_read(p, "", "");
  EXPECT_EQ(d.read_rest(p, a.record).size(), 3u);
  Answer w = d.insert(p, emp("A00009", "WAITS", 1));
  EXPECT_EQ(w.rc, vx::kDriverError);
  EXPECT_EQ(w.code, vx::kDbIo);
  EXPECT_NE(w.text.find("IN USE"), std::string::npos) << w.text;
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(d.insert(p, emp("A00009", "WAITS", 1)).rc, 0);
  EXPECT_EQ(d.close_file(f).rc, 0);
  EXPECT_EQ(run("cd " + dir.path() + " && sqlite3 EMPK.QVX 'SELECT count(*) FROM qvx_rec'"), "4\n");
}

// A writer killed in the middle of a transaction leaves a hot journal; the
// next open, even to read, rolls it back and reads what was committed.
TEST(Qnvvset, WriterKilledMidTransactionIsRolledBackAtTheNextOpen) {
  InDir dir;
  {
    Driver d;
    d.connect();
    write_empk(d);
  }
  pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(dir.file("EMPK.QVX").c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN; DELETE FROM qvx_rec;", nullptr, nullptr, nullptr);
    for (int i = 0; i < 300; ++i)
      sqlite3_exec(db, "INSERT INTO qvx_rec VALUES (randomblob(16), randomblob(900))", nullptr, nullptr, nullptr);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(access(dir.file("EMPK.QVX-journal").c_str(), F_OK), 0) << "the killed writer left its journal";
  Driver d;
  d.connect();
  uint32_t f = 0, p = 0;
  Answer o = d.open_file("EMPK", vx::kModeKeyed, false, kEmpKey, &f);
  ASSERT_EQ(o.rc, 0) << o.text;
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  Answer a = d.keyed_read(p, "", "");
  EXPECT_EQ(d.read_rest(p, a.record).size(), 3u);
}

// A disk that fails under the store: the failed write is said (database
// code 7), nothing crashes, and the store keeps what was committed before.
TEST(Qnvvset, FailingDiskSaysTheWriteAndKeepsTheStore) {
  if (qn::test::in_faulted_run()) {
    ASSERT_EQ(dos::change_dir(dos::to_dos(std::getenv("QNVVSET_FAULT_DIR"))), 0);
    Driver d;
    d.connect();
    uint32_t f = 0, p = 0;
    ASSERT_EQ(d.open_file("EMPK", vx::kModeKeyed, true, kEmpKey, &f).rc, 0);
    ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
    bool said = false;
    for (int i = 0; i < 50 && !said; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "C%05d", i);
      Answer w = d.insert(p, emp(id, "LOST", i));
      said = w.rc == vx::kDriverError && w.code == vx::kDbIo;
    }
    Answer c = d.close_file(f);
    said = said || (c.rc == vx::kDriverError && c.code == vx::kDbIo);
    EXPECT_TRUE(said) << c.text;
    return;
  }
  InDir dir;
  {
    Driver d;
    d.connect();
    write_empk(d);
  }
  EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=write,pwrite,fsync", "QN_FAULT_PATH=EMPK.QVX",
                                          "QNVVSET_FAULT_DIR=" + dir.path()}),
            "");
  Driver d;
  d.connect();
  uint32_t f = 0, p = 0;
  Answer o = d.open_file("EMPK", vx::kModeKeyed, false, kEmpKey, &f);
  ASSERT_EQ(o.rc, 0) << o.text;
  ASSERT_EQ(d.open_path(f, 25, &p).rc, 0);
  Answer a = d.keyed_read(p, "", "");
  std::vector<std::string> all = d.read_rest(p, a.record);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], emp("A00001", "SMITH", 1200));
}

// QNXVSET, the placeholder: every slot answers "facility not present".
TEST(Qnxvset, EverySlotAnswersFacilityNotPresent) {
  const std::string windir = temp_dir_for_run("qnxvset-");
  ::setenv("QUARN_WINDIR", windir.c_str(), 1);
  Driver d("QNXVSET", "XVSET");
  EXPECT_EQ(d.entry_rc, 0);
  Answer c = d.connect();
  EXPECT_EQ(c.rc, vx::kDriverError);
  EXPECT_EQ(c.code, vx::kDbNotPresent);
  EXPECT_EQ(c.text, "facility not present");
  uint32_t f = 0;
  EXPECT_EQ(d.open_file("EMPK", vx::kModeKeyed, false, kEmpKey, &f).code, vx::kDbNotPresent);
  EXPECT_EQ(d.read_next(1).code, vx::kDbNotPresent);
  EXPECT_EQ(d.disconnect().code, vx::kDbNotPresent);
  const std::string log = slurp(windir + "/quarn.log");
  for (const char* call : {"connect", "open file", "read next", "disconnect"})
    EXPECT_NE(log.find(std::string("QNXVSET: ") + call + ": facility not present"), std::string::npos) << call;
}

}  // namespace
}  // namespace qn::test
