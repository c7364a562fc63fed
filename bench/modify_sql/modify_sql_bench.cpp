// modify_sql_bench: `count` INCLUDE transactions loaded through quarn's
// MODIFY into a SQL table (a master with SUFFIX=SQLODBC), on SQLite (DEMO)
// and on a private PostgreSQL server (PGDEMO), timed as whole quarn
// processes, beside the sqlite3 and psql clients running the same INSERTs
// in one transaction.  Prints the times and the ratios of ours to theirs.
//
//   modify_sql_bench [count]        (default 10000)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pg_server.h"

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

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (count < 1) fail("count must be positive");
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
  const std::string quarn = QUARN_PROGRAM;
  const double ours_sqlite = run(dir, {quarn, "NOMENU"}, dir + "/sqlite.txt", dir + "/quarn_sqlite.out", windir);
  const double their_sqlite = run(dir, {SQLITE3_PROGRAM, dir + "/peer.db"}, dir + "/peer.sql", dir + "/sqlite.out", windir);
  const double ours_pg = run(dir, {quarn, "NOMENU"}, dir + "/pg.txt", dir + "/quarn_pg.out", windir);
  const double their_pg = run(dir, {PSQL_PROGRAM, "-q", "-h", pg.socket_dir(), "-p", pg.port(), "-U", pg.user(), "-d", "peer",
                                    "-v", "ON_ERROR_STOP=1", "-f", dir + "/peer.sql"},
                              "/dev/null", dir + "/psql.out", windir);
  std::printf("INCLUDE transactions: %d\n", count);
  std::printf("SQLite:     quarn %8.3f s  sqlite3 %8.3f s  ratio %.2f (goal at most 5)\n  %s\n", ours_sqlite,
              their_sqlite, their_sqlite > 0 ? ours_sqlite / their_sqlite : 0.0, totals(dir + "/quarn_sqlite.out").c_str());
  std::printf("PostgreSQL: quarn %8.3f s  psql    %8.3f s  ratio %.2f (goal at most 3)\n  %s\n", ours_pg, their_pg,
              their_pg > 0 ? ours_pg / their_pg : 0.0, totals(dir + "/quarn_pg.out").c_str());
  pg.stop();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
