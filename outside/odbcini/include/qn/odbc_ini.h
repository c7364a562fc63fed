// ODBC.INI: the data sources that the SQL driver QNODBC connects to and that
// _SERVERINFO lists.  The file lies in the settings directory (the Windows
// directory, $QUARN_WINDIR) and reads as
//
//   [ODBC Data Sources]
//   DEMO=sqlite
//   PGDEMO=postgresql
//
//   [DEMO]
//   Driver=sqlite
//   Database=demo.db            ; relative names lie in the settings directory
//
//   [PGDEMO]
//   Driver=postgresql
//   Servername=/run/postgresql  ; a host name or a socket directory
//   Port=5432
//   Database=demo
//   UserId=quarn
//
// No password is ever read from this file (a Password or PWD key is
// ignored) and this library never writes the file.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qn::odbcini {

enum class Driver { sqlite, postgresql, unknown };

struct Source {
  std::string name;        // as listed under [ODBC Data Sources]
  Driver driver = Driver::unknown;
  std::string driver_text; // the driver word as written
  std::string database;    // SQLite: an absolute native path; PostgreSQL: the database name
  std::string server;      // PostgreSQL: host name or socket directory (may be empty)
  std::string port;        // PostgreSQL: port (may be empty)
  std::string user;        // PostgreSQL: user id (may be empty)
};

// Native path of ODBC.INI in the settings directory.
std::string path();

// The data source names in the order the file lists them.
std::vector<std::string> source_names();

// The named source (found without regard to case), or nothing when the file
// does not list it.  A listed source whose driver is neither sqlite nor
// postgresql comes back with Driver::unknown.
std::optional<Source> find(const std::string& name);

// "sqlite" / "postgresql" (any case) to the driver kind.
Driver driver_of(const std::string& word);

}  // namespace qn::odbcini
