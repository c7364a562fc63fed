// sql_bench: rows fetched through QNODBC and the record conversion beside
// the databases' own client loops, and a translated WHERE beside fetching
// everything and filtering in C++.
//
//   1. 100,000 rows of 4 columns (INTEGER, VARCHAR(20), DECIMAL(9,2),
//      DATE) fetched through QNODBC into the row buffer and moved into an
//      engine record (_QSSQ2QRN), beside a plain sqlite3_step loop and a
//      plain PQexec / PQgetvalue loop (a private PostgreSQL server).
//      Goals: at most 2.5 (SQLite) and 2 (PostgreSQL).
//   2. 1,000,000 rows, a predicate that keeps 1%: the translator's WHERE
//      (K BETWEEN :A001 AND :A002) run by the database, beside fetching
//      every row through QNODBC and testing it in C++.  Goal: at least 5
//      on SQLite.
// Each figure is the median (with the spread) of five rounds, the two sides
// of a ratio taking turns; checksums of the keys read are compared between
// the two sides of every ratio, and a difference ends the bench with a
// failure.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pg_server.h"
#include "samples.h"
#include "sqlite_peer.h"
#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/qnodbc.h"
#include "qn/sql/context.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/sqlda.h"
#include "qn/sql/stmt_buffer.h"
#include "temp_dir.h"

namespace {

using qn::farptr;
namespace t = qn::sql::sqltype;
namespace da = qn::sql::sqlda;
namespace act = qn::sql::actlist;
namespace cd = qn::sql::cd;


[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "sql_bench: %s\n", what.c_str());
  std::exit(1);
}

// Selector 0 marks a failed allocation and ends the bench, so callers use the result unchecked.
// The block starts at offset 0 of its own segment, and offsets such as list + 8 count from there.
farptr alloc(uint32_t n) {
  uint16_t s = qn::mem::alloc(n);
  if (s == 0) fail("no emulated memory");
  return qn::mkfp(s, 0);
}

// QNODBC with one environment block and statement slot 1.
struct Driver {
  qn::odbc::EntryFn entry = nullptr;
  // The 16 bytes of words hold the arguments that call passes by far address: the status at 0, a
  // second word at 4, the operation at 8 and its argument at 12.
  farptr block = alloc(qn::sql::env::kBlockBytes), words = alloc(16);
  Driver() {
    entry = reinterpret_cast<qn::odbc::EntryFn>(qn::mod::sym(qn::mod::load("QNODBC"), "ODBC"));
    if (!entry) fail("QNODBC does not load");
    call(qn::odbc::kMake, 0);
    call(qn::odbc::kTake, 0);
  }
  ~Driver() { call(qn::odbc::kEnd, 0); }
  // The driver takes far addresses, not values, so the operation and argument are first written
  // into emulated memory. The status word works both ways: it goes in as kEnvironmentCall and
  // comes back as the result, so it has to be set again before each call.
  int32_t call(int32_t op, uint32_t arg) {
    uint8_t* w = qn::mem::at(words, 16);
    constexpr qn::At<int32_t> STATUS{0}, OP{8};
    constexpr qn::At<uint32_t> ARG{12};
    STATUS.set(w, qn::odbc::kEnvironmentCall);
    OP.set(w, op);
    ARG.set(w, arg);
    entry(0, words, words + 4, 1, 0, 0, 0, 0, words + 8, words + 12, block, 0, 0, 0, 0);
    return STATUS.get(w);
  }
  // The text goes over as a 16-bit length followed by its bytes, which limits a statement to
  // 65,535 bytes. Execute runs only if prepare returned 0. A params of 0 means the statement has
  // no host variables; otherwise it is the far address of their SQLDA.
  void run(const std::string& text, farptr params = 0) {
    farptr fp = alloc(uint32_t(text.size() + 2));
    uint8_t* p = qn::mem::at(fp, uint32_t(text.size() + 2));
    qn::st<uint16_t>(p, uint16_t(text.size()));
    std::memcpy(p + 2, text.data(), text.size());
    if (call(qn::odbc::kPrepare, fp) != 0 || call(qn::odbc::kExecute, params) != 0) {
      // On failure the driver's message is taken from the environment block, where its length is
      // held apart from its text.
      uint8_t* b = qn::mem::at(block, qn::sql::env::kBlockBytes);
      fail(text + ": " + std::string(reinterpret_cast<char*>(b + qn::sql::env::PENDING_TEXT),
                                     qn::sql::env::PENDING_TEXT_LENGTH.get(b)));
    }
    // The statement text is given back only after execute, so it stays in place through both
    // calls.
    qn::mem::free(qn::fpsel(fp));
  }
};

// The fetch side of an interface module: an action list of the 4 columns,
// its SQLDA with real addresses, the row buffer and the engine record.
struct Fetch {
  farptr list, sqlda, row, record;
  Fetch() {
    // Type, length and decimals in the order of the SELECT list: INTEGER, VARCHAR(20),
    // DECIMAL(9,2), DATE. A statement fetched through this object must return these four columns
    // in this order.
    struct Col {
      uint16_t type, len, dec;
    } cols[] = {{1, 4, 0}, {6, 20, 0}, {4, 5, 2}, {11, 10, 1}};
    list = _QSGACTL(4);
    uint8_t* l = qn::mem::at(list, act::entry_at(4));
    uint32_t boff = 0, roff = 0;
    for (int k = 0; k < 4; ++k) {
      uint8_t* e = l + act::entry_at(uint32_t(k));
      act::FIELD.set(e, uint16_t(k + 1));
      act::TYPE.set(e, cols[k].type);
      act::SQL_LENGTH.set(e, cols[k].len);
      // A date is 10 characters in the row buffer but 4 bytes in the engine record; the other
      // columns have the same length in both.
      act::STORED_LENGTH.set(e, cols[k].type == 11 ? 4 : cols[k].len);
      act::DECIMALS.set(e, cols[k].dec);
      act::BUFFER_OFFSET.set(e, boff);
      act::RECORD_OFFSET.set(e, roff);
      // A column takes its length plus 2 bytes in the row buffer, so the offsets are 0, 6, 28 and
      // 35. In the record the columns stand 24 bytes apart, at 0, 24, 48 and 72, which fits the
      // 128 bytes allocated below.
      boff += cols[k].len + 2u;
      roff += 24;
    }
    // The order matters: the SQLDA is built from the finished entries, the row buffer is sized
    // from the same list, and only then is there a selector to put into the SQLDA's addresses.
    sqlda = _QSALCSDA(4);
    _QSAPNSDA(sqlda, list + 8, 4, 0);
    row = alloc(uint32_t(_QSGBUFL(list)) + 8);
    _QSSDAFX(sqlda + 16, 4, 0, qn::fpsel(row));
    record = alloc(128);
  }
  // K has record offset 0, so its four bytes open the record. The value is that of the row last
  // converted by _QSSQ2QRN.
  int32_t key() { return qn::ld<int32_t>(qn::mem::at(record, 4)); }
};

// Runs the statement and returns the sum of the keys kept, with their count in *rows. Any nonzero
// fetch status ends the loop, so callers compare the count with the one they expect. The sum needs
// 64 bits: keys 0 to 99,999 already add up to 4,999,950,000.
long long fetch_all(Driver& d, Fetch& f, const std::string& text, bool filter, int lo, int hi, long long* rows) {
  d.run(text);
  long long sum = 0;
  *rows = 0;
  while (d.call(qn::odbc::kFetch, f.sqlda) == 0) {
    // All four columns are converted before the key is tested, so a row that the filter drops has
    // still cost a full fetch and conversion.
    _QSSQ2QRN(0, 4, f.list + 8, f.row, f.record);
    int32_t k = f.key();
    if (filter && (k < lo || k > hi)) continue;
    sum += k;
    ++*rows;
  }
  return sum;
}

// The translated WHERE of one FROM-TO test on field 1 (K), with its two
// values as host variables: the statement text and its parameter SQLDA.
std::string translated_where(int lo, int hi, farptr* params) {
  // This environment block belongs to the translator alone and is separate from the one Driver
  // passes to QNODBC.
  farptr env = alloc(qn::sql::env::kBlockBytes);
  uint8_t* e = qn::mem::at(env, qn::sql::env::kBlockBytes);
  qn::sql::env::HOST_VARIABLE_STYLE.set(e, 1);
  qn::sql::env::NOT_EQUAL_FORM.set(e, 2);
  qn::sql::env::TRANSLATOR_SWITCHES.set(e, qn::sql::env::TR_LIKE);
  farptr header = alloc(8), names = alloc(16), info = alloc(cd::kFieldInfoBytes), values = alloc(16);
  qn::st<uint32_t>(qn::mem::at(header, 8) + 4, 1);
  uint8_t* n = qn::mem::at(names, 16);
  qn::st<uint16_t>(n, 1);
  qn::st<uint16_t>(n + 4, 1);
  // The one-letter name follows 8 bytes of words, which gives the names length of 9 set below.
  n[8] = 'K';
  uint8_t* fi = qn::mem::at(info, cd::kFieldInfoBytes);
  cd::FI_HEADER.set(fi, header);
  cd::FI_DESCRIPTORS.set(fi, alloc(cd::kDescriptorBytes));
  cd::FI_NAMES.set(fi, names);
  cd::FI_NAMES_LENGTH.set(fi, 9);
  farptr ctx = _CDTAB(0, 0, env, alloc(104), info, 0, 0, 0, 0, 0, 0, 0);
  farptr tests = alloc(cd::kTestBytes);
  uint8_t* ts = qn::mem::at(tests, cd::kTestBytes);
  // The two bounds lie side by side as 4-byte integers, lo at 0 and hi at 4, matching the value
  // count of 2 and value length of 4 in the test.
  qn::st<int32_t>(qn::mem::at(values, 8), lo);
  qn::st<int32_t>(qn::mem::at(values, 8) + 4, hi);
  cd::TS_FIELD.set(ts, 1);
  cd::TS_RELATION.set(ts, 14);
  cd::TS_TYPE.set(ts, 1);
  cd::TS_VALUE_COUNT.set(ts, 2);
  cd::TS_VALUE_LENGTH.set(ts, 4);
  cd::TS_VALUES.set(ts, values);
  cd::TS_FLAGS.set(ts, cd::F_TAKEN | cd::F_HOST);
  uint8_t* c = qn::mem::at(ctx, cd::kContextBytes);
  // The test has to be attached to the context and analysed before _CDIFRL turns it into text.
  cd::CTX_TESTS.set(c, tests);
  cd::CTX_TEST_COUNT.set(c, 1);
  cd::analyse_test(ctx, ts);
  farptr buf = _QSSTMCRT(env);
  // The SELECT up to WHERE goes into the buffer first, and _CDIFRL then adds the condition to the
  // same buffer. The select list matches the columns that Fetch describes.
  _QSSTMC(buf, qn::mem::copy_text("SELECT K, NAME, AMOUNT, D FROM R WHERE "));
  _CDIFRL(ctx, 0, buf, 1, qn::fpoff(values), qn::fpsel(values));
  farptr out = alloc(8);
  // A result of 0 means refusal; otherwise it is the far address of a 16-bit length with the text
  // behind it, the same layout Driver::run writes.
  uint32_t lw = _QSSTMSQL(buf, 1, 0, out, out + 4);
  if (lw == 0) fail("the translator refused the statement");
  uint16_t len = qn::ld<uint16_t>(qn::mem::at(lw, 2));
  std::string text(reinterpret_cast<char*>(qn::mem::at(lw + 2, len)), len);
  // The parameters get their own action list, SQLDA and row buffer, built in the same order as in
  // Fetch. _QSQN2SQL then converts lo and hi the opposite way, from engine form into that buffer.
  // The SQLDA points into the buffer, so both must stay allocated for as long as the statement is
  // executed.
  farptr list = _CDGACTF(ctx, 0);
  farptr sqlda = _QSALCSDA(2);
  _QSAPNSDA(sqlda, list + 8, 2, info);
  farptr row = alloc(uint32_t(_QSGBUFL(list)) + 8);
  _QSSDAFX(sqlda + 16, 2, 0, qn::fpsel(row));
  _QSQN2SQL(0, 2, list + 8, values, row, env);
  *params = sqlda;
  return text;
}

// PQexec brings the whole result into client memory before the loop starts. The loop then copies
// or converts all four columns, so that it does work comparable to the record conversion on our
// side.
long long pg_plain(PGconn* c, long long* rows) {
  PGresult* r = PQexec(c, "SELECT K, NAME, AMOUNT, D FROM R");
  if (PQresultStatus(r) != PGRES_TUPLES_OK) fail(PQresultErrorMessage(r));
  long long sum = 0;
  int n = PQntuples(r);
  char name[24], date[12];
  double amount = 0;
  for (int i = 0; i < n; ++i) {
    sum += std::atoi(PQgetvalue(r, i, 0));
    std::strncpy(name, PQgetvalue(r, i, 1), 20);
    amount += std::atof(PQgetvalue(r, i, 2));
    std::strncpy(date, PQgetvalue(r, i, 3), 10);
  }
  *rows = n;
  PQclear(r);
  // Using amount here keeps the atof calls from being dropped as unused. The amounts loaded are
  // never negative, so the term adds 0 and the sum stays comparable.
  return sum + (amount < 0 ? 1 : 0);
}

constexpr int kRounds = 5;

std::string figures(const bench::Pair& p) {
  return bench::shown(p.ours) + " s and " + bench::shown(p.theirs) + " s, ratio " +
         bench::ratio_shown(p.ours, p.theirs);
}

// Replaces table R with n rows whose keys run from 0 to n - 1. Row 49, for example, gets the date
// 1999-02-22; days stop at 28, so every date is valid.
void load_sqlite(const std::string& file, int n) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "DROP TABLE IF EXISTS R; CREATE TABLE R (K INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), D DATE)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO R VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
  // One transaction around the inserts; otherwise SQLite would commit after each row.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  char name[32], date[16];
  for (int i = 0; i < n; ++i) {
    // Five characters and a 15-wide number make exactly the 20 characters bound below.
    std::snprintf(name, sizeof name, "name %-15d", i);
    std::snprintf(date, sizeof date, "19%02d-%02d-%02d", 50 + i % 50, 1 + i % 12, 1 + i % 28);
    sqlite3_bind_int(ins, 1, i);
    // SQLITE_STATIC makes SQLite read the buffers in place, so name and date must not change until
    // the step is done. The next pass overwrites them only after that.
    sqlite3_bind_text(ins, 2, name, 20, SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, (i % 100000) * 0.25);
    sqlite3_bind_text(ins, 4, date, 10, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) fail(sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  sqlite3_close(db);
}

}  // namespace

int main() {
  qn::test::TempDir dir("quarn-sqlbench-");
  ::setenv("QUARN_WINDIR", dir.path().c_str(), 1);
  qn::test::PgServer pg;
  pg.create_database("demo");
  const std::string file = dir.path() + "/demo.db";
  // Rewrites ODBC.INI with `first` as the sole entry under the data sources, while both sections
  // stay in the file. Driver names no database itself, so this has to run before a Driver is made.
  auto ini = [&](const char* first) {
    std::ofstream(dir.path() + "/ODBC.INI")
        << "[ODBC Data Sources]\n" << first << "=" << (std::string(first) == "DEMO" ? "sqlite" : "postgresql")
        << "\n[DEMO]\nDriver=sqlite\nDatabase=demo.db\n[PGDEMO]\nDriver=postgresql\nServername=" << pg.socket_dir()
        << "\nPort=" << pg.port() << "\nDatabase=demo\nUserId=" << pg.user() << "\n";
  };
  constexpr int kRows = 100000, kBig = 1000000;
  long long rows_a = 0, rows_b = 0, sum_a = 0, sum_b = 0;

  // 1. SQLite.
  load_sqlite(file, kRows);
  ini("DEMO");
  {
    // The block's end destroys the driver, which sends kEnd, before load_sqlite later drops and
    // refills R in the same file.
    Driver d;
    Fetch f;
    const bench::Pair p = bench::alternate(
        kRounds, [&] { sum_a = fetch_all(d, f, "SELECT K, NAME, AMOUNT, D FROM R", false, 0, 0, &rows_a); },
        [&] {
          sum_b = bench::sqlite_fetch(file, "SELECT K, NAME, AMOUNT, D FROM R", &rows_b,
                                      [](const char* what, long long) { fail(what); });
        });
    if (rows_a != kRows || rows_b != kRows || sum_a != sum_b) fail("SQLite: the two loops read different rows");
    std::printf("fetch 100000 rows, SQLite: QNODBC and sqlite3_step %s (goal <= 2.5)\n", figures(p).c_str());
  }

  // 1. PostgreSQL.
  {
    // Named strings keep the pointers in vals valid until the connection is made.
    std::string conninfo_host = pg.socket_dir(), port = pg.port(), user = pg.user();
    const char* keys[] = {"host", "port", "dbname", "user", nullptr};
    const char* vals[] = {conninfo_host.c_str(), port.c_str(), "demo", user.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, vals, 0);
    if (PQstatus(c) != CONNECTION_OK) fail(PQerrorMessage(c));
    PQclear(PQexec(c, "CREATE TABLE R (K INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), D DATE)"));
    // Keys, names and amounts equal those of load_sqlite. The dates differ: they are consecutive
    // days that start again after 18,000 rows.
    PGresult* r = PQexec(c,
                         "INSERT INTO R SELECT g, rpad('name ' || g, 20), (g % 100000) * 0.25, "
                         "DATE '1950-01-01' + (g % 18000) FROM generate_series(0, 99999) g");
    if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(PQresultErrorMessage(r));
    PQclear(r);
    ini("PGDEMO");
    Driver d;
    Fetch f;
    const bench::Pair p = bench::alternate(
        kRounds, [&] { sum_a = fetch_all(d, f, "SELECT K, NAME, AMOUNT, D FROM R", false, 0, 0, &rows_a); },
        [&] { sum_b = pg_plain(c, &rows_b); });
    if (rows_a != kRows || rows_b != kRows || sum_a != sum_b) fail("PostgreSQL: the two loops read different rows");
    std::printf("fetch 100000 rows, PostgreSQL: QNODBC and PQexec/PQgetvalue %s (goal <= 2)\n", figures(p).c_str());
    PQfinish(c);
  }

  // 2. The translated WHERE on SQLite, 1% of 1,000,000 rows.
  load_sqlite(file, kBig);
  ini("DEMO");
  {
    Driver d;
    Fetch f;
    // Both bounds are inclusive, as in BETWEEN: 509,999 - 500,000 + 1 = 10,000 rows, 1% of the
    // table.
    const int lo = 500000, hi = 509999;
    farptr params = 0;
    // Translation happens once, outside the timed rounds; the rounds reuse the text and the
    // parameter SQLDA.
    const std::string where = translated_where(lo, hi, &params);
    // Here the ratio is the other way round: fetching all over the
    // translated WHERE.
    const bench::Pair p = bench::alternate(
        kRounds, [&] { sum_b = fetch_all(d, f, "SELECT K, NAME, AMOUNT, D FROM R", true, lo, hi, &rows_b); },
        [&] {
          // Preparing and executing are timed here too, as they are inside fetch_all on the other
          // side.
          d.run(where, params);
          sum_a = 0;
          rows_a = 0;
          while (d.call(qn::odbc::kFetch, f.sqlda) == 0) {
            _QSSQ2QRN(0, 4, f.list + 8, f.row, f.record);
            sum_a += f.key();
            ++rows_a;
          }
        });
    // The count is checked against the range itself as well as the other side, so two loops that
    // both stopped early would not pass.
    if (rows_a != hi - lo + 1 || rows_b != rows_a || sum_a != sum_b) fail("the translated WHERE kept other rows");
    std::printf("1%% of 1000000 rows, SQLite: fetch all and filter, and %s: %s (goal >= 5)\n", where.c_str(),
                figures(p).c_str());
  }
  return 0;
}
