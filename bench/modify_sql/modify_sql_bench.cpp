// modify_sql_bench: `count` INCLUDE transactions loaded through quarn's
// MODIFY into a SQL table (a master with SUFFIX=SQLODBC), on SQLite (DEMO)
// and on a private PostgreSQL server (PGDEMO), timed as whole quarn
// processes, beside the sqlite3 and psql clients running the same INSERTs
// in one transaction.  The four runs take turns, in a new order each
// round, every one from an empty database; each figure is the median (with
// the spread) of `rounds`.  After every run the table is read back through
// the database's own client and must hold exactly the rows given (their
// number, the sum of the keys, of twice the amounts, and the names that
// match their keys), on our side as on the peer's; a difference ends the
// bench with a failure, saying which run.
//
//   modify_sql_bench [count [rounds]]        (defaults 10000 and 3)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pg_server.h"
#include "samples.h"

namespace {

using Clock = std::chrono::steady_clock;

void fail(const std::string& what) {
  std::fprintf(stderr, "modify_sql_bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs the program in dir with stdin and stdout from and to files; the
// seconds it took.
double run(const std::string& dir, const std::vector<std::string>& args, const std::string& in,
           const std::string& out, const std::string& windir) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout)) _exit(127);
    setenv("QUARN_WINDIR", windir.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(args[0] + " failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string totals(const std::string& file) {
  std::ifstream q(file);
  std::string l, t;
  while (std::getline(q, l))
    if (l.find("TRANSACTIONS:") != std::string::npos) t = l;
  return t;
}

std::string contents(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The check of a table's rows, in SQL both databases take, over the
// columns of the key, the name and the amount.
std::string check_query(const char* key, const char* name, const char* amount) {
  return std::string("SELECT count(*), sum(") + key + "), CAST(sum(" + amount + " * 2) AS BIGINT), sum(CASE WHEN rtrim(" +
         name + ") = 'NAME ' || " + key + " THEN 1 ELSE 0 END) FROM ROWS;";
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (count < 1 || rounds < 1) fail("usage: modify_sql_bench [count [rounds]]");
  char tmpl[] = "/tmp/modify_sql_bench-XXXXXX";
  if (!mkdtemp(tmpl)) fail("mkdtemp");
  const std::string dir = tmpl, windir = dir + "/win";
  if (mkdir(windir.c_str(), 0700) != 0) fail("mkdir");
  qn::test::PgServer pg;
  pg.create_database("demo");
  pg.create_database("peer");
  std::ofstream(windir + "/ODBC.INI") << "[ODBC Data Sources]\nDEMO=sqlite\nPGDEMO=postgresql\n\n[DEMO]\nDriver=sqlite\n"
                                         "Database=demo.db\n\n[PGDEMO]\nDriver=postgresql\nServername="
                                      << pg.socket_dir() << "\nPort=" << pg.port() << "\nDatabase=demo\nUserId="
                                      << pg.user() << "\n";
  std::ofstream(dir + "/ROWS.MAS") << "FILENAME=ROWS, SUFFIX=SQLODBC,$\n"
                                      "SEGNAME=ROWS, SEGTYPE=S1,$\n"
                                      "FIELDNAME=ID, ALIAS=K, FORMAT=I9,$\n"
                                      "FIELDNAME=NAME, ALIAS=N, FORMAT=A20,$\n"
                                      "FIELDNAME=AMOUNT, ALIAS=A, FORMAT=D12.2,$\n";
  {
    std::ofstream data(dir + "/ROWS.DAT");
    std::ofstream sql(dir + "/peer.sql");
    sql << "CREATE TABLE ROWS (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), AMOUNT DOUBLE PRECISION);\nBEGIN;\n";
    for (int i = 1; i <= count; ++i) {
      data << i << ",NAME " << i << "," << i << ".5\r\n";
      sql << "INSERT INTO ROWS (ID, NAME, AMOUNT) VALUES (" << i << ", 'NAME " << i << "', " << i << ".5);\n";
    }
    sql << "COMMIT;\n";
  }
  const std::string load =
      "CREATE FILE ROWS\nFILEDEF ROWSIN DISK ROWS.DAT\nMODIFY FILE ROWS\n"
      "FREEFORM FROM ROWSIN ID NAME AMOUNT\nMATCH ID\nON NOMATCH INCLUDE\nON MATCH REJECT\nEND\nFIN\n";
  std::ofstream(dir + "/sqlite.txt") << "SQL SQLODBC SET SOURCE DEMO\n" << load;
  std::ofstream(dir + "/pg.txt") << "SQL SQLODBC SET SOURCE PGDEMO\n" << load;
  // Our table's columns are the fields' aliases; the peer's the names.
  std::ofstream(dir + "/check_ours.sql") << check_query("K", "N", "A") << "\n";
  std::ofstream(dir + "/check_peer.sql") << check_query("ID", "NAME", "AMOUNT") << "\n";
  std::ofstream(dir + "/drop.sql") << "SET client_min_messages = warning;\nDROP TABLE IF EXISTS ROWS;\n";
  const long long n = count;
  const std::string want = std::to_string(n) + "|" + std::to_string(n * (n + 1) / 2) + "|" +
                           std::to_string(n * (n + 1) + n) + "|" + std::to_string(n) + "\n";

  const std::string quarn = QUARN_PROGRAM;
  auto psql = [&](const std::string& db, const std::string& file) {
    return std::vector<std::string>{PSQL_PROGRAM, "-q", "-At", "-h", pg.socket_dir(), "-p", pg.port(), "-U", pg.user(),
                                    "-d", db, "-v", "ON_ERROR_STOP=1", "-f", dir + "/" + file};
  };
  // The data source's database lies in the settings directory.
  auto sqlite_file = [&](bool ours) { return ours ? windir + "/demo.db" : dir + "/peer.db"; };
  auto sqlite = [&](bool ours) { return std::vector<std::string>{SQLITE3_PROGRAM, sqlite_file(ours)}; };
  struct Run {
    const char* name;
    bool ours, postgres;
    bench::Samples times;
    std::string totals;
  };
  Run runs[4] = {{"quarn on SQLite", true, false, {}, {}},
                 {"sqlite3", false, false, {}, {}},
                 {"quarn on PostgreSQL", true, true, {}, {}},
                 {"psql", false, true, {}, {}}};
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 4; ++k) {
      Run& x = runs[(r + k) % 4];
      const std::string db = x.ours ? "demo" : "peer";
      const std::string out = dir + "/" + db + (x.postgres ? "-pg" : "-sqlite") + ".out";
      // Every run from an empty database.
      if (x.postgres)
        run(dir, psql(db, "drop.sql"), "/dev/null", dir + "/drop.out", windir);
      else
        std::remove(sqlite_file(x.ours).c_str());
      double t = 0;
      if (x.ours)
        t = run(dir, {quarn, "NOMENU"}, dir + (x.postgres ? "/pg.txt" : "/sqlite.txt"), out, windir);
      else if (x.postgres)
        t = run(dir, psql("peer", "peer.sql"), "/dev/null", out, windir);
      else
        t = run(dir, sqlite(false), dir + "/peer.sql", out, windir);
      x.times.add(t);
      if (x.ours) x.totals = totals(out);
      const std::string check = x.ours ? "check_ours.sql" : "check_peer.sql";
      const std::string got_file = dir + "/check.out";
      if (x.postgres)
        run(dir, psql(db, check), "/dev/null", got_file, windir);
      else
        run(dir, sqlite(x.ours), dir + "/" + check, got_file, windir);
      const std::string got = contents(got_file);
      if (got != want)
        fail(std::string(x.name) + ": the table read back gives " + got + " where the rows give " + want +
             " (count, sum of keys, sum of twice the amounts, names matching their keys)");
    }
  std::printf("INCLUDE transactions: %d, %d rounds, runs alternated: median (lowest-highest) seconds; every "
              "run's table read back and checked\n",
              count, rounds);
  for (int p = 0; p < 2; ++p) {
    const Run& o = runs[2 * p];
    const Run& t = runs[2 * p + 1];
    std::printf("%-11s quarn %s  %s %s  ratio %s (goal at most %d)\n  %s\n", p ? "PostgreSQL:" : "SQLite:",
                bench::shown(o.times).c_str(), t.name, bench::shown(t.times).c_str(),
                bench::ratio_shown(o.times, t.times).c_str(), p ? 3 : 5, o.totals.c_str());
  }
  pg.stop();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
