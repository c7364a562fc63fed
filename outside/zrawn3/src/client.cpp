// The stand-in middleware client.  A session (ZRAINIT) knows the servers
// of [ZRA Servers] in WQUARN.INI, each NAME=path of a SQLite file (a
// relative path lies in the settings directory; names of at most 8
// characters); a connection (ZRACONNECT) opens its server's file
// read-only, in defensive mode, with the schema untrusted and no
// extensions.  The user id and password are passed on and never kept or
// logged (a SQLite file asks for neither).  Requests make a set of rows at
// once: TABLIST (ZRARPC) the file's tables, the catalog query (ZRASQL)
// one table's columns from pragma_table_info, the table's name bound as a
// parameter; ZRAWAIT, ZRATEST, ZRANEXT and ZRAFIELD hand the rows out.
// Every status goes into the control block's status pair
// (qn/zra_client.h).
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog_defaults.h"
#include "qn/api.h"
#include "qn/log.h"
#include "qn/profile.h"
#include "qn/zra_client.h"

using namespace qn;

namespace {

// Answers catalog questions about SQLite files from rows that a request reads in full before it
// returns. A caller goes from ZRAINIT to ZRACONNECT, then to ZRARPC or ZRASQL, then to ZRAWAIT,
// and takes the rows with ZRANEXT and their fields with ZRAFIELD. All sessions and connections
// live in one state for the whole process; the control block holds the connection's number, by
// which later calls find it again. A request that succeeds replaces the connection's set and its
// position, one that fails leaves both as they were. The exports return 0, so a caller must look
// at the status word or the block.
constexpr const char* kServers = "ZRA Servers";
constexpr int kMostSessions = 8;
constexpr int kMostConnections = 16;

// number says which member counts: n for a number, text otherwise. ZRAFIELD chooses its output
// form by it.
struct Value {
  bool number = false;
  int64_t n = 0;
  std::string text;
};
using Row = std::vector<Value>;

// Owns db but has no destructor: ZRATERM and ZRAXCONNECT close the handle before they erase the
// entry, and new code that drops a connection must do the same.
struct Connection {
  sqlite3* db = nullptr;
  // The session that opened the connection; ZRAWAIT accepts no other, and ZRATERM closes by it.
  int32_t session = 0;
  std::vector<Row> rows;
  size_t next = 0;         // the row ZRANEXT gives next
  bool has_set = false;    // a request made a set
  bool waited = false;     // ZRAWAIT took it
  bool on_row = false;     // ZRANEXT gave a row
};

// Ids count up from 1 and are not handed out again when an entry is erased, so an old id finds
// nothing and 0 can stand for no connection.
struct State {
  // Only the presence of the key counts; the bool is set to true and not read.
  std::map<int32_t, bool> sessions;
  std::map<int32_t, Connection> connections;
  int32_t last_session = 0;
  int32_t last_connection = 0;
};
State& st() {
  static State s;
  return s;
}

int32_t* word(void* p) { return static_cast<int32_t*>(p); }
// A null pointer is passed over, so a caller may leave the status out.
void set_status(void* p, int32_t v) {
  if (p) *word(p) = v;
}
// info falls back to 0, so each new status also clears the SQLite code an earlier failure left in
// the block.
void block_status(uint8_t* cb, int32_t status, int32_t info = 0) {
  if (cb == nullptr) return;
  zra::STATUS.set(cb, status);
  zra::STATUS_INFO.set(cb, info);
}

std::string upper(std::string s) {
  // The cast to uint8_t is needed because std::toupper is undefined for the negative values a
  // plain char may have.
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// The servers WQUARN.INI names, in its order; a name over 8 characters
// is left out and logged.
std::vector<std::string> server_names() {
  std::vector<char> list(8192);
  // The null key asks for the names of the section's keys, which arrive one after the other, each
  // ended by a NUL.
  int n = profile::get_string(kServers, nullptr, "", list.data(), int(list.size()), "WQUARN.INI");
  std::vector<std::string> out;
  for (int i = 0; i < n;) {
    std::string name(list.data() + i);
    // Steps over the name and its NUL: with SRV1 and SRV2 in the list, i goes 0, 5, 10. It comes
    // before the length check, so that continue cannot stay on the same name.
    i += int(name.size()) + 1;
    if (name.empty()) break;
    // ZRASERVERS copies a name whole into a cell of this size, so a longer one let through here
    // would run into the next cell or past the buffer.
    if (name.size() > zra::SERVER_NAME_BYTES) {
      log::writef("ZRAWN3: the server name %s is over 8 characters and is not offered", name.c_str());
      continue;
    }
    out.push_back(name);
  }
  return out;
}

// The native path of a server's file, nothing when WQUARN.INI does not
// name it.
std::optional<std::string> server_path(const std::string& name) {
  // Goes through the offered names instead of asking the profile directly, so a name that is too
  // long to be listed cannot be connected to either.
  for (const std::string& s : server_names()) {
    if (upper(s) != upper(name)) continue;
    // Looks the key up in the profile's own spelling, s, not in the caller's.
    std::string path = profile::get(kServers, s.c_str(), "", "WQUARN.INI");
    if (path.empty()) return std::nullopt;
    if (path[0] != '/') path = profile::windir() + "/" + path;
    return path;
  }
  return std::nullopt;
}

// Returns a handle the caller must close, or null when any step fails; each failing path closes
// what was opened.
sqlite3* open_server(const std::string& path) {
  sqlite3* db = nullptr;
  // Without the CREATE flag a missing file is an error and is not made. NOMUTEX drops SQLite's
  // lock on the handle, so two threads must not use one connection at the same time.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // SQLite usually gives a handle even when the open fails, and it has to be closed; closing
    // null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // Each call writes the setting now in force into on. Checking it as well as the return code
  // catches a library that accepts the call but keeps the old setting.
  int on = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on) != SQLITE_OK || on != 1 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &on) != SQLITE_OK || on != 0 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &on) != SQLITE_OK || on != 0) {
    sqlite3_close(db);
    return nullptr;
  }
  // A file that is no database opens lazily: read its schema once.
  sqlite3_stmt* s = nullptr;
  bool ok = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW;
  // Must come before any sqlite3_close, which refuses to close while a statement is open. A null
  // statement does no harm.
  sqlite3_finalize(s);
  if (!ok) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Reads at most *length bytes and stops at a NUL, so a length that counts the terminator gives the
// same text. Null pointers give an empty string.
std::string text_of(const void* p, const void* length) {
  if (p == nullptr || length == nullptr) return std::string();
  int32_t n = *static_cast<const int32_t*>(length);
  // A negative length would turn into a huge size_t below.
  if (n <= 0) return std::string();
  const char* t = static_cast<const char*>(p);
  return std::string(t, strnlen(t, size_t(n)));
}

// Takes off blanks only, not tabs or line ends; a text of nothing but blanks becomes empty.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a);
}

// Null for a null block or an unknown number; each caller turns that into its own status. The
// pointer holds until the entry is erased, since a std::map does not move its elements when others
// are added.
Connection* connection_of(uint8_t* cb) {
  if (cb == nullptr) return nullptr;
  auto it = st().connections.find(zra::CONNECTION.get(cb));
  return it == st().connections.end() ? nullptr : &it->second;
}

// Clearing on_row makes ZRAFIELD refuse until ZRANEXT has stepped into the new rows; without it
// next - 1 would index before the first row.
void new_set(Connection& c, std::vector<Row> rows) {
  c.rows = std::move(rows);
  c.next = 0;
  c.has_set = true;
  c.waited = false;
  c.on_row = false;
}

// The catalog query's one form, word by word: its table's name is the
// string literal (quotes doubled) in the place of the empty word.
const char* const kCatalogWords[] = {"SELECT", "NAME", ",",      "COLTYPE", ",",     "LENGTH", ",",  "SCALE",
                                     ",",      "COLNO", "FROM",  "SYSCOLUM", "WHERE", "TBNAME", "=",  "",
                                     "ORDER",  "BY",    "COLNO"};

// The table the catalog query names, nothing when the text is not that
// query.
std::optional<std::string> catalog_table(const std::string& q) {
  // The text is cut into words and compared with kCatalogWords. For TBNAME = 'T' the words are
  // TBNAME, = and an empty one, while literal holds T.
  std::vector<std::string> words;
  std::optional<std::string> literal;
  size_t i = 0;
  while (i < q.size()) {
    char c = q[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == ',' || c == '=') {
      words.push_back(std::string(1, c));
      ++i;
    } else if (c == '\'') {
      // A second string literal cannot belong to the query's one form.
      if (literal) return std::nullopt;
      std::string t;
      ++i;
      bool closed = false;
      while (i < q.size()) {
        if (q[i] == '\'') {
          // Two quotes in a row are one quote of the name, so 'O''K' gives O'K; a single quote
          // ends the literal.
          if (i + 1 < q.size() && q[i + 1] == '\'') {
            t += '\'';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        t += q[i++];
      }
      if (!closed) return std::nullopt;
      literal = t;
      // No other branch makes an empty word, so the comparison below also proves that the literal
      // stands after TBNAME =.
      words.push_back("");
    } else if (std::isalnum(uint8_t(c)) || c == '_') {
      std::string w;
      while (i < q.size() && (std::isalnum(uint8_t(q[i])) || q[i] == '_')) w += q[i++];
      // Keywords match without regard to case; the literal keeps the case it was written in.
      words.push_back(upper(w));
    } else {
      // Any other character, such as a semicolon, a star or a parenthesis, refuses the whole text.
      return std::nullopt;
    }
  }
  const size_t n = sizeof kCatalogWords / sizeof kCatalogWords[0];
  // The count is checked first, so words[k] in the loop is within range.
  if (words.size() != n || !literal) return std::nullopt;
  for (size_t k = 0; k < n; ++k)
    if (words[k] != kCatalogWords[k]) return std::nullopt;
  return literal;
}

// A declared type as the catalog gives it: type word, length, scale.
void catalog_type(const std::string& declared, std::string* type, int32_t* length, int32_t* scale) {
  // For DECIMAL(9,2) base becomes DECIMAL and the numbers are read after the parenthesis. Without
  // a parenthesis open is npos, and substr takes the whole text.
  std::string d = upper(declared);
  size_t open = d.find('(');
  std::string base = trimmed(d.substr(0, open));
  // Only the first word counts, so DOUBLE PRECISION is looked up as DOUBLE.
  size_t blank = base.find(' ');
  if (blank != std::string::npos) base = base.substr(0, blank);
  *type = base.substr(0, zrawn3::kTypeChars);
  // Compares the uncut base, so a declared word longer than kTypeChars can still be found. A type
  // not in the table keeps its own word, cut to that size.
  for (const zrawn3::TypeWord& w : zrawn3::kTypeWords)
    if (base == w.declared) *type = w.type;
  // The default goes by the catalog's type word, so this must follow the translation above.
  zrawn3::TypeDefault def = zrawn3::kOtherDefault;
  for (const zrawn3::TypeDefault& t : zrawn3::kTypeDefaults)
    if (*type == t.type) def = t;
  *length = def.length;
  *scale = def.scale;
  // The defaults are already stored here, so each return from this point on leaves them standing.
  if (open == std::string::npos) return;
  // (p) or (p, s), numbers of at most 9 digits.
  const char* p = d.c_str() + open + 1;
  // Reads one number with blanks around it. Nine digits always fit an int32_t; at a tenth the loop
  // stops, the digit left over is neither comma nor closing parenthesis, and the defaults stay.
  auto number = [&p](int32_t* out) {
    while (*p == ' ') ++p;
    int digits = 0;
    int32_t v = 0;
    while (std::isdigit(uint8_t(*p)) && digits < 9) {
      v = v * 10 + (*p++ - '0');
      ++digits;
    }
    while (*p == ' ') ++p;
    if (digits == 0) return false;
    *out = v;
    return true;
  };
  // (9,2) gives l = 9 and s = 2; (30) leaves s at 0, which then replaces the default scale. Both
  // are stored only once the closing parenthesis is seen.
  int32_t l = 0, s = 0;
  if (!number(&l)) return;
  if (*p == ',') {
    ++p;
    if (!number(&s)) return;
  }
  if (*p != ')') return;
  *length = l;
  *scale = s;
}

// On false the rows may be half filled; the caller hands in a local vector and drops it. The
// underscore is escaped because LIKE takes a bare one for any character.
bool table_list(sqlite3* db, std::vector<Row>* rows) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                         "ESCAPE '\\' ORDER BY name",
                         -1, &s, nullptr) != SQLITE_OK)
    return false;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    // The text belongs to the statement and is gone after the next step, so it is copied into the
    // row.
    const unsigned char* t = sqlite3_column_text(s, 0);
    rows->push_back({Value{false, 0, t ? reinterpret_cast<const char*>(t) : ""}});
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE;
}

bool columns(sqlite3* db, const std::string& table, std::vector<Row>* rows) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT cid, name, type FROM pragma_table_info(?1) ORDER BY cid", -1, &s, nullptr) !=
      SQLITE_OK)
    return false;
  if (sqlite3_bind_text(s, 1, table.data(), int(table.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    sqlite3_finalize(s);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(s, 1);
    const unsigned char* declared = sqlite3_column_text(s, 2);
    std::string type;
    int32_t length = 0, scale = 0;
    catalog_type(declared ? reinterpret_cast<const char*>(declared) : "", &type, &length, &scale);
    // The order is that of the query's column list, NAME, COLTYPE, LENGTH, SCALE, COLNO, and
    // ZRAFIELD counts by it. cid starts at 0, COLNO at 1.
    rows->push_back({Value{false, 0, name ? reinterpret_cast<const char*>(name) : ""}, Value{false, 0, type},
                     Value{true, length, ""}, Value{true, scale, ""},
                     Value{true, sqlite3_column_int64(s, 0) + 1, ""}});
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE;
}

// Keeps C++ exceptions such as a failed allocation from leaving an export. They become status -14
// in whichever of block and status word the caller gave.
template <typename F>
int32_t guarded(uint8_t* cb, void* status, F body) {
  try {
    body();
  } catch (const std::exception&) {
    block_status(cb, -14);
    set_status(status, -14);
  }
  return 0;
}

}  // namespace

QN_EXPORT int32_t ZRAINIT(void* status, void* session, void*, void*, void*, void*, void*, void*) {
  return guarded(nullptr, status, [&] {
    if (session == nullptr) return set_status(status, zra::INVALID_PARAMETER);
    // Counts the sessions now open, so ZRATERM makes room again.
    if (int(st().sessions.size()) >= kMostSessions) return set_status(status, -2);
    int32_t id = ++st().last_session;
    st().sessions[id] = true;
    *word(session) = id;
    set_status(status, zra::OK);
  });
}

QN_EXPORT int32_t ZRAINSPECT(void* session, void*, void*, void* code, void* value, void* status, void*, void*) {
  return guarded(nullptr, status, [&] {
    if (session == nullptr || !st().sessions.count(*word(session))) return set_status(status, zra::INVALID_SID);
    if (code == nullptr || value == nullptr || *word(code) != zra::INSPECT_SERVER_COUNT)
      return set_status(status, zra::INVALID_PARAMETER);
    *word(value) = int32_t(server_names().size());
    set_status(status, zra::OK);
  });
}

QN_EXPORT int32_t ZRASERVERS(void* session, void* buffer, void* size, void* status, void*, void*, void*, void*) {
  return guarded(nullptr, status, [&] {
    if (session == nullptr || !st().sessions.count(*word(session))) return set_status(status, zra::INVALID_SID);
    if (buffer == nullptr || size == nullptr || *word(size) < 0) return set_status(status, zra::INVALID_PARAMETER);
    const size_t room = size_t(*word(size));
    char* out = static_cast<char*>(buffer);
    std::memset(out, ' ', room);
    size_t at = 0;
    for (const std::string& name : server_names()) {
      // Cells are 8 bytes, blank-filled and without a NUL. A name that does not fit whole is left
      // out while the status stays OK: a room of 20 holds two names.
      if (at + zra::SERVER_NAME_BYTES > room) break;
      std::memcpy(out + at, name.data(), name.size());
      at += zra::SERVER_NAME_BYTES;
    }
    set_status(status, zra::OK);
  });
}

QN_EXPORT int32_t ZRATERM(void* session, void* status, void*, void*, void*, void*, void*, void*) {
  return guarded(nullptr, status, [&] {
    if (session == nullptr || !st().sessions.count(*word(session))) return set_status(status, zra::INVALID_SID);
    const int32_t id = *word(session);
    // Closes the session's connections first. A control block that still carries one of their
    // numbers then finds no connection.
    for (auto it = st().connections.begin(); it != st().connections.end();) {
      if (it->second.session == id) {
        sqlite3_close(it->second.db);
        it = st().connections.erase(it);
      } else {
        ++it;
      }
    }
    st().sessions.erase(id);
    set_status(status, zra::OK);
  });
}

QN_EXPORT int32_t ZRACONNECT(void* session, void* block, void* user, void* user_length, void* password,
                             void* password_length, void* server, void* server_length) {
  uint8_t* cb = static_cast<uint8_t*>(block);
  return guarded(cb, nullptr, [&] {
    if (cb == nullptr) return;
    // Cleared before any check, so a failed connect leaves no earlier number in the block.
    zra::CONNECTION.set(cb, 0);
    if (session == nullptr || !st().sessions.count(*word(session))) return block_status(cb, zra::INVALID_SID);
    // The limit is for all sessions together, not for each.
    if (int(st().connections.size()) >= kMostConnections) return block_status(cb, -4);
    // The user id and the password are what a server would check; a
    // SQLite file checks neither, and neither is kept.
    (void)user;
    (void)user_length;
    (void)password;
    (void)password_length;
    const std::string name = trimmed(text_of(server, server_length));
    std::optional<std::string> path = name.empty() ? std::nullopt : server_path(name);
    sqlite3* db = path ? open_server(*path) : nullptr;
    if (db == nullptr) {
      log::writef("ZRAWN3: the server %s cannot be opened", name.c_str());
      return block_status(cb, zra::CANNOT_CONNECT);
    }
    // A number is taken only after the file has opened.
    int32_t id = ++st().last_connection;
    Connection c;
    c.db = db;
    c.session = *word(session);
    st().connections[id] = std::move(c);
    zra::CONNECTION.set(cb, id);
    block_status(cb, zra::OK);
  });
}

QN_EXPORT int32_t ZRAXCONNECT(void* block, void*, void*, void*, void*, void*, void*, void*) {
  uint8_t* cb = static_cast<uint8_t*>(block);
  return guarded(cb, nullptr, [&] {
    Connection* c = connection_of(cb);
    if (c == nullptr) return block_status(cb, -10);
    // c points into the map, so the handle is closed before the entry goes. Setting the block's
    // number to 0 makes a second call end in -10.
    sqlite3_close(c->db);
    st().connections.erase(zra::CONNECTION.get(cb));
    zra::CONNECTION.set(cb, 0);
    block_status(cb, zra::OK);
  });
}

QN_EXPORT int32_t ZRARPC(void* block, void* name, void* name_length, void* parameters, void* parameter_length,
                         void*, void*, void*) {
  uint8_t* cb = static_cast<uint8_t*>(block);
  return guarded(cb, nullptr, [&] {
    Connection* c = connection_of(cb);
    if (c == nullptr) return block_status(cb, zra::SCB_NOT_INITIALIZED);
    const std::string procedure = upper(trimmed(text_of(name, name_length)));
    if (procedure != "TABLIST") return block_status(cb, zra::INVALID_PARAMETER);
    // Filled apart from the connection, so a failure keeps the earlier set readable.
    std::vector<Row> rows;
    if (!table_list(c->db, &rows)) return block_status(cb, zra::INTERNAL_SQL_ERROR, sqlite3_errcode(c->db));
    new_set(*c, std::move(rows));
    block_status(cb, zra::OK);
  });
}

QN_EXPORT int32_t ZRASQL(void* block, void* text, void* length, void*, void*, void*, void*, void*) {
  uint8_t* cb = static_cast<uint8_t*>(block);
  return guarded(cb, nullptr, [&] {
    Connection* c = connection_of(cb);
    if (c == nullptr) return block_status(cb, zra::SCB_NOT_INITIALIZED);
    // The caller's SQL never reaches SQLite; only the table's name goes on. A refused text has
    // info 0, an error while reading the columns has SQLite's code there.
    std::optional<std::string> table = catalog_table(text_of(text, length));
    if (!table) return block_status(cb, zra::INTERNAL_SQL_ERROR);
    std::vector<Row> rows;
    if (!columns(c->db, *table, &rows)) return block_status(cb, zra::INTERNAL_SQL_ERROR, sqlite3_errcode(c->db));
    new_set(*c, std::move(rows));
    block_status(cb, zra::OK);
  });
}

QN_EXPORT int32_t ZRAWAIT(void* session, void* block, void*, void*, void*, void*, void*, void*) {
  uint8_t* cb = static_cast<uint8_t*>(block);
  return guarded(cb, nullptr, [&] {
    Connection* c = connection_of(cb);
    if (c == nullptr) return block_status(cb, zra::SCB_NOT_INITIALIZED);
    if (session == nullptr || *word(session) != c->session) return block_status(cb, zra::INVALID_SID);
    if (!c->has_set) return block_status(cb, zra::NOT_PERMITTED);
    // There is nothing to wait for, since the request has already read its rows; the flag is what
    // ZRATEST looks at.
    c->waited = true;
    block_status(cb, zra::OK);
  });
}

QN_EXPORT int32_t ZRATEST(void* block, void* n, void*, void*, void*, void*, void*, void*) {
  uint8_t* cb = static_cast<uint8_t*>(block);
  return guarded(cb, nullptr, [&] {
    Connection* c = connection_of(cb);
    if (c == nullptr) return block_status(cb, zra::SCB_NOT_INITIALIZED);
    block_status(cb, c->has_set && c->waited ? zra::OK : zra::NOT_PERMITTED);
  });
}

QN_EXPORT int32_t ZRANEXT(void* block, void*, void*, void*, void*, void*, void*, void*) {
  uint8_t* cb = static_cast<uint8_t*>(block);
  return guarded(cb, nullptr, [&] {
    Connection* c = connection_of(cb);
    if (c == nullptr) return block_status(cb, zra::SCB_NOT_INITIALIZED);
    if (!c->has_set) return block_status(cb, zra::NOT_PERMITTED);
    // At the end on_row goes off, so the last row can no longer be read, and further calls give
    // END_OF_SET again.
    if (c->next >= c->rows.size()) {
      c->on_row = false;
      return block_status(cb, zra::END_OF_SET);
    }
    ++c->next;
    c->on_row = true;
    block_status(cb, zra::OK);
  });
}

QN_EXPORT int32_t ZRAFIELD(void* block, void* field, void* buffer, void* size, void*, void*, void*, void*) {
  uint8_t* cb = static_cast<uint8_t*>(block);
  return guarded(cb, nullptr, [&] {
    Connection* c = connection_of(cb);
    if (c == nullptr) return block_status(cb, zra::SCB_NOT_INITIALIZED);
    if (!c->on_row) return block_status(cb, zra::NOT_PERMITTED);
    if (field == nullptr || buffer == nullptr || size == nullptr || *word(size) <= 0)
      return block_status(cb, zra::INVALID_PARAMETER);
    // next is already one past the current row; on_row guarantees that it is at least 1.
    const Row& row = c->rows[c->next - 1];
    const int32_t k = *word(field);
    if (k < 1 || size_t(k) > row.size()) return block_status(cb, 1);
    const Value& v = row[size_t(k - 1)];
    const size_t room = size_t(*word(size));
    // Only a size of exactly 4 gives the binary int32; with any other size the number comes as
    // decimal text.
    if (v.number && room == 4) {
      *word(buffer) = int32_t(v.n);
      return block_status(cb, zra::OK);
    }
    std::string t = v.number ? std::to_string(v.n) : v.text;
    char* out = static_cast<char*>(buffer);
    std::memset(out, ' ', room);
    std::memcpy(out, t.data(), std::min(room, t.size()));
    // The front part is delivered even when the field is cut: PRICE in 3 bytes gives PRI.
    block_status(cb, t.size() > room ? zra::FIELD_TRUNCATED : zra::OK);
  });
}
