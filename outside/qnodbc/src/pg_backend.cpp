// The PostgreSQL side of QNODBC.  The connection is made from keyword
// arrays (never from a built connection string, and the database name is
// never read as one), with ISO dates and standard strings.  Statements go
// through the extended protocol (PQsendQueryParams), which takes one
// statement only, their values always as parameters; rows come one at a
// time, so a server that goes away mid-fetch is seen at the next row.
#include <libpq-fe.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "driver.h"

namespace qn::odbc {
namespace {

// Type OIDs of the server's catalogue.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700,
              kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kNumeric = 1700;

std::string message_of(PGconn* c) {
  std::string m = PQerrorMessage(c);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m.empty() ? "THE SERVER GAVE NO TEXT" : m;
}

std::string message_of(PGresult* r, PGconn* c) {
  std::string m = r ? PQresultErrorMessage(r) : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m.empty() ? message_of(c) : m;
}

// Counts the $n places of a text (outside quoted texts): the highest n.
int highest_place(const std::string& s) {
  int most = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < s.size()) {
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      i = j;
      continue;
    }
    if (c == '$' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))
      most = std::max(most, std::atoi(s.c_str() + i + 1));
  }
  return most;
}

class PgStatement : public Statement {
 public:
  PgStatement(PGconn* c, std::string text) : c_(c), text_(std::move(text)) {}
  ~PgStatement() override { close(); }

  int parameter_count() override { return highest_place(text_); }

  bool execute(const std::vector<Param>& params, std::string* error) override {
    close();
    int n = parameter_count();
    std::vector<std::string> texts(n);
    std::vector<const char*> values(n, nullptr);
    for (int k = 0; k < n && k < static_cast<int>(params.size()); ++k) {
      const Value& v = params[k].v;
      char buf[64];
      switch (v.kind) {
        case Value::null: continue;
        case Value::integer: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.i)); texts[k] = buf; break;
        case Value::real: texts[k] = shortest_text(v.d); break;
        case Value::text: texts[k] = v.s; break;
      }
      values[k] = texts[k].c_str();
    }
    if (!PQsendQueryParams(c_, text_.c_str(), n, nullptr, n ? values.data() : nullptr, nullptr,
                           nullptr, 0)) {
      *error = message_of(c_);
      return false;
    }
    busy_ = true;
    PQsetSingleRowMode(c_);
    PGresult* r = PQgetResult(c_);
    ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (s == PGRES_SINGLE_TUPLE || s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK) {
      describe(r);
      if (s == PGRES_SINGLE_TUPLE) {
        held_ = r;
      } else {
        PQclear(r);
        drain();
      }
      return true;
    }
    *error = message_of(r, c_);
    PQclear(r);
    drain();
    return false;
  }

  std::vector<Column> columns() override { return cols_; }

  int next(std::vector<Value>* row, std::string* error) override {
    PGresult* r = held_;
    held_ = nullptr;
    if (r == nullptr) {
      if (!busy_) return 0;
      r = PQgetResult(c_);
      ExecStatusType s = r ? PQresultStatus(r) : PGRES_TUPLES_OK;
      if (s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK) {
        PQclear(r);
        drain();
        return 0;
      }
      if (s != PGRES_SINGLE_TUPLE) {
        *error = message_of(r, c_);
        PQclear(r);
        drain();
        return -1;
      }
    }
    int n = PQnfields(r);
    row->resize(n);
    for (Value& v : *row) v.kind = Value::null;
    for (int k = 0; k < n; ++k) {
      if (PQgetisnull(r, 0, k)) continue;
      if (PQftype(r, k) == kBool) {
        // A truth value is the SMALLINT 1 or 0 it is described as.
        (*row)[k].kind = Value::integer;
        (*row)[k].i = PQgetvalue(r, 0, k)[0] == 't' ? 1 : 0;
        continue;
      }
      (*row)[k].kind = Value::text;
      (*row)[k].s.assign(PQgetvalue(r, 0, k), static_cast<size_t>(PQgetlength(r, 0, k)));
    }
    PQclear(r);
    return 1;
  }

  void close() override {
    if (held_) PQclear(held_);
    held_ = nullptr;
    drain();
  }

 private:
  void drain() {
    if (!busy_) return;
    while (PGresult* r = PQgetResult(c_)) PQclear(r);
    busy_ = false;
  }

  void describe(PGresult* r) {
    cols_.clear();
    int n = PQnfields(r);
    for (int k = 0; k < n; ++k) {
      Column c;
      c.name = PQfname(r, k);
      int mod = PQfmod(r, k);
      switch (PQftype(r, k)) {
        case kBool:
        case kInt2: c.sqltype = 501, c.sqllen = 2; break;
        case kInt4: c.sqltype = 497, c.sqllen = 4; break;
        case kInt8: c.sqltype = 485, c.sqllen = 19 << 8; break;
        case kFloat4: c.sqltype = 481, c.sqllen = 4; break;
        case kFloat8: c.sqltype = 481, c.sqllen = 8; break;
        case kDate: c.sqltype = 385, c.sqllen = 10; break;
        case kNumeric: {
          int p = mod >= 4 ? ((mod - 4) >> 16) & 0xFFFF : 15, s = mod >= 4 ? (mod - 4) & 0xFFFF : 0;
          if (p > 31) p = 31;
          if (s > p) s = p;
          if (p % 2 == 0) ++p;
          c.sqltype = 485, c.sqllen = static_cast<uint16_t>(p << 8 | s);
          break;
        }
        case kBpchar:
        case kVarchar:
          if (mod > 4) {
            c.sqltype = 453, c.sqllen = static_cast<uint16_t>(std::min(mod - 4, 32767));
            break;
          }
          [[fallthrough]];
        case kText:
        default: c.sqltype = 457, c.sqllen = 4096; break;
      }
      cols_.push_back(c);
    }
  }

  PGconn* c_;
  std::string text_;
  PGresult* held_ = nullptr;
  bool busy_ = false;
  std::vector<Column> cols_;
};

class PgConnection : public Connection {
 public:
  explicit PgConnection(PGconn* c) : c_(c) {}
  ~PgConnection() override { PQfinish(c_); }

  std::unique_ptr<Statement> prepare(const std::string& text, std::string* error) override {
    // The server checks the text when it runs; a statement that it refuses
    // is reported then, before anything of it is done.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
      *error = "NO STATEMENT IN THE TEXT";
      return nullptr;
    }
    return std::make_unique<PgStatement>(c_, text);
  }

  bool alive() override { return PQstatus(c_) == CONNECTION_OK; }

 private:
  PGconn* c_;
};

}  // namespace

std::unique_ptr<Connection> open_postgresql(const Settings& s, std::string* error) {
  std::vector<const char*> keys, values;
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    keys.push_back(k);
    values.push_back(v.c_str());
  };
  // Every value lives until the connection is made.
  const std::string options = "-c DateStyle=ISO -c standard_conforming_strings=on";
  const std::string application = "quarn", encoding = "UTF8";
  add("host", s.server);
  add("port", s.port);
  add("dbname", s.database);
  add("user", s.user);
  add("password", s.password);
  add("options", options);
  add("fallback_application_name", application);
  add("client_encoding", encoding);
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname 0: the database name is a name, never a connection string.
  PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
  if (c == nullptr) {
    *error = "NO MEMORY FOR THE CONNECTION";
    return nullptr;
  }
  if (PQstatus(c) != CONNECTION_OK) {
    *error = message_of(c);
    PQfinish(c);
    return nullptr;
  }
  // The server's notices and warnings (a shutdown under way, a table not
  // there to drop) are not written to the program's error stream: what
  // failed is said with the failure's own text.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  return std::make_unique<PgConnection>(c);
}

}  // namespace qn::odbc
