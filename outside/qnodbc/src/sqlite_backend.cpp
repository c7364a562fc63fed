// The SQLite side of QNODBC.  A database file is opened by its plain path
// (never as a URI), LIKE compares case by case, and a statement is
// prepared only when nothing follows it: one statement per call.
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "driver.h"

namespace qn::odbc {
namespace {

std::string message_of(sqlite3* db) { return sqlite3_errmsg(db); }

// Wraps one prepared statement, which it owns and finalizes; db_ is only borrowed for its error
// messages. execute() already fetches the first row, held_ marks that row as not yet handed out,
// and done_ tells next() that nothing is left to step.
class SqliteStatement : public Statement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  ~SqliteStatement() override { sqlite3_finalize(st_); }

  // The answer is the highest parameter number, not how many places there are: a text with only
  // :A001 and :A003 gives 3, so the caller's list must reach that far.
  int parameter_count() override {
    int n = sqlite3_bind_parameter_count(st_), most = 0;
    for (int i = 1; i <= n; ++i) most = std::max(most, number_of(i));
    return most;
  }

  bool execute(const std::vector<Param>& params, std::string* error) override {
    // Places can be bound only on a statement that has been reset, and the reset leaves old
    // bindings in place, so both calls come before the loop.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    int n = sqlite3_bind_parameter_count(st_);
    for (int i = 1; i <= n; ++i) {
      int k = number_of(i);
      // Numbers count from 1 and params from 0. A place such as :A000 gives k = 0 and is refused
      // here, before params[k - 1] is read.
      if (k < 1 || k > static_cast<int>(params.size())) {
        *error = "PARAMETER " + std::to_string(i) + " HAS NO VALUE";
        return false;
      }
      const Value& v = params[k - 1].v;
      int rc = SQLITE_OK;
      switch (v.kind) {
        case Value::null: rc = sqlite3_bind_null(st_, i); break;
        case Value::integer: rc = sqlite3_bind_int64(st_, i, v.i); break;
        case Value::real: rc = sqlite3_bind_double(st_, i, v.d); break;
        case Value::text:
          // SQLITE_TRANSIENT makes SQLite take its own copy, so params need not outlive this call
          // while rows are still being fetched.
          rc = sqlite3_bind_text(st_, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) {
        *error = message_of(db_);
        return false;
      }
    }
    // The first step runs the statement. One that returns no rows is finished here, while for a
    // query the first row stays current in st_ until next() reads it.
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) {
      held_ = true;
      done_ = false;
    } else if (rc == SQLITE_DONE) {
      held_ = false;
      done_ = true;
    } else {
      *error = message_of(db_);
      sqlite3_reset(st_);
      return false;
    }
    // This must follow the step, since columns without a usable declared type are typed from the
    // row now held.
    describe();
    return true;
  }

  std::vector<Column> columns() override { return cols_; }

  int next(std::vector<Value>* row, std::string* error) override {
    // The row held since execute() is read without another step, or it would be lost. After the
    // end no step is made either, because SQLite would start the statement again from its first
    // row.
    if (!held_) {
      if (done_) return 0;
      int rc = sqlite3_step(st_);
      if (rc == SQLITE_DONE) {
        done_ = true;
        return 0;
      }
      if (rc != SQLITE_ROW) {
        *error = message_of(db_);
        done_ = true;
        return -1;
      }
    }
    held_ = false;
    int n = sqlite3_column_count(st_);
    row->resize(n);
    // The caller may pass the same vector for row after row, so old kinds are cleared before the
    // columns are filled.
    for (Value& v : *row) v.kind = Value::null;
    for (int k = 0; k < n; ++k) {
      Value& v = (*row)[k];
      switch (sqlite3_column_type(st_, k)) {
        case SQLITE_INTEGER: v.kind = Value::integer; v.i = sqlite3_column_int64(st_, k); break;
        case SQLITE_FLOAT: v.kind = Value::real; v.d = sqlite3_column_double(st_, k); break;
        case SQLITE_NULL: v.kind = Value::null; break;
        default: {
          v.kind = Value::text;
          // Texts and blobs both come here. The text is fetched before its byte count, as the
          // fetch may convert the value and so change its length; a null pointer becomes an empty
          // text.
          const unsigned char* t = sqlite3_column_text(st_, k);
          v.s.assign(reinterpret_cast<const char*>(t ? t : reinterpret_cast<const unsigned char*>("")),
                     static_cast<size_t>(sqlite3_column_bytes(st_, k)));
        }
      }
    }
    return 1;
  }

  void close() override {
    // The reset ends the read and lets go of its locks, while the statement stays prepared for
    // another execute(). Until then next() returns 0.
    sqlite3_reset(st_);
    held_ = false;
    done_ = true;
  }

 private:
  // The parameter number a bound place stands for: ":Annn" names nnn, any
  // other place its position.
  int number_of(int i) {
    const char* name = sqlite3_bind_parameter_name(st_, i);
    // Five characters means a colon, the letter and three more, so ":A003" gives 3. An unnamed "?"
    // has a null name and falls through to its position.
    if (name && name[0] == ':' && (name[1] == 'A' || name[1] == 'a') && std::strlen(name) == 5 &&
        std::isdigit(static_cast<unsigned char>(name[2])))
      return std::atoi(name + 2);
    return i;
  }

  // Column types by declared type; an expression column (no declared type)
  // by the first row's value.
  void describe() {
    cols_.clear();
    int n = sqlite3_column_count(st_);
    for (int k = 0; k < n; ++k) {
      Column c;
      const char* name = sqlite3_column_name(st_, k);
      c.name = name ? name : "";
      const char* decl = sqlite3_column_decltype(st_, k);
      if (!(decl && column_of_declared(decl, &c))) {
        // A column's value type can be asked only while a row is current. With no row, or a null
        // in the first one, the column becomes LONG VARCHAR of up to 4096 characters.
        int type = held_ ? sqlite3_column_type(st_, k) : SQLITE_NULL;
        if (type == SQLITE_INTEGER) c.sqltype = 497, c.sqllen = 4;
        else if (type == SQLITE_FLOAT) c.sqltype = 481, c.sqllen = 8;
        else c.sqltype = 457, c.sqllen = 4096;
      }
      cols_.push_back(c);
    }
  }

  sqlite3* db_;
  sqlite3_stmt* st_;
  bool held_ = false, done_ = true;
  std::vector<Column> cols_;
};

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  // With sqlite3_close_v2 the handle lives on until its last statement is finalized, so a
  // statement may be destroyed after its connection.
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  std::unique_ptr<Statement> prepare(const std::string& text, std::string* error) override {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &st, &tail);
    if (rc != SQLITE_OK) {
      *error = message_of(db_);
      return nullptr;
    }
    // SQLite reports success with no statement when the text is empty or holds just blanks and
    // comments.
    if (st == nullptr) {
      *error = "NO STATEMENT IN THE TEXT";
      return nullptr;
    }
    // Blanks and comments may follow the statement (as the server's own
    // parser takes them); anything else is a second statement.
    const char* end = text.c_str() + text.size();
    while (tail && tail < end) {
      if (std::isspace(static_cast<unsigned char>(*tail))) {
        ++tail;
      } else if (tail + 1 < end && tail[0] == '-' && tail[1] == '-') {
        while (tail < end && *tail != '\n') ++tail;
      } else if (tail + 1 < end && tail[0] == '/' && tail[1] == '*') {
        // The search may run to the NUL that ends text. A comment that is never closed takes up
        // the rest, as SQLite itself reads it.
        const char* close = std::strstr(tail + 2, "*/");
        tail = close ? close + 2 : end;
      } else {
        break;
      }
    }
    // For "SELECT 1; SELECT 2" the scan stops at the second SELECT. The first statement is already
    // compiled and must be finalized before the text is refused.
    if (tail && tail < end) {
      sqlite3_finalize(st);
      *error = "ONLY ONE STATEMENT MAY BE RUN AT A TIME";
      return nullptr;
    }
    return std::make_unique<SqliteStatement>(db_, st);
  }

  bool alive() override { return true; }

  // Codes are handed on as negative numbers: a constraint failure, 19 in SQLite, gives -19. When
  // the handle records no error the answer is -1, so the result is never 0.
  int32_t last_code() override {
    const int code = sqlite3_errcode(db_);
    return code != SQLITE_OK ? -code : -1;
  }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI: the name is a path and nothing else.  The engine
  // runs on one thread: the connection needs no mutex.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    *error = db ? message_of(db) + ": " + path : "CANNOT OPEN " + path;
    // A failed open usually still yields a handle that has to be closed; closing a null one does
    // nothing.
    sqlite3_close_v2(db);
    return nullptr;
  }
  // A statement that meets another connection's lock retries for up to 5000 milliseconds before it
  // fails as busy.
  sqlite3_busy_timeout(db, 5000);
  char* msg = nullptr;
  // The setting belongs to the connection and is not stored in the database file, so it is made at
  // each open. If it fails the connection is given up, as LIKE would otherwise ignore the case of
  // ASCII letters.
  if (sqlite3_exec(db, "PRAGMA case_sensitive_like=ON", nullptr, nullptr, &msg) != SQLITE_OK) {
    *error = msg ? msg : "PRAGMA case_sensitive_like FAILED";
    sqlite3_free(msg);
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<SqliteConnection>(db);
}

}  // namespace qn::odbc
