// QNODBC's entries: ODBC (the driver of the SQLODBC row) and _odbcinfo.
// The environment call makes and ends the driver's state for a block,
// opens and closes statement slots and runs their statements; the SET call
// goes to the registered SET handler.
#include <algorithm>
#include <cstring>
#include <map>

#include "driver.h"
#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/odbc_ini.h"
#include "qn/qnodbc.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/sqlda.h"

namespace qn::odbc {
namespace {

namespace env = qn::sql::env;
namespace da = qn::sql::sqlda;

// One statement slot. kTake opens it without a statement, prepare puts one in, execute lets it be
// fetched from, and fetch keeps its row and address lookups here between rows.
struct Slot {
  std::unique_ptr<Statement> stmt;
  bool executed = false;
  // Kept from row to row, so that a fetch allocates nothing once warm.
  std::vector<Value> row;
  // Data and indicator address of each SQLDA entry; the indicator is null where the entry has
  // none.
  std::vector<std::pair<uint8_t*, uint8_t*>> places;
  // SQLTYPE and SQLLEN of each entry, under the same index as places.
  std::vector<std::pair<uint16_t, uint16_t>> types;
  // The SQLDA the places were found for, and the memory layout then: while
  // neither changes the native addresses hold.
  farptr places_of = 0;
  uint32_t places_generation = 0;
};

// All that is kept for one environment block. Members are destroyed in reverse order, so slots
// must stay declared after conn: a statement may still use the connection's handle while it
// closes.
struct State {
  Settings settings;
  // The settings the connection was made with: a SET that changes them
  // takes effect at the next statement, on a new connection.
  Settings connected_with;
  std::unique_ptr<Connection> conn;
  Dialect dialect = Dialect::sqlite;
  std::map<uint32_t, Slot> slots;
};

// States by the far address of their block. Map nodes do not move, so a reference to one state
// survives the making of others and ends only when kEnd erases it.
std::map<farptr, State>& states() {
  static std::map<farptr, State> s;
  return s;
}

SetHandler g_set_handler = nullptr;

// A zero address, or one that does not map to four bytes, reads as 0; callers cannot tell that
// from a stored 0.
uint32_t word_at(farptr fp) {
  uint8_t* p = fp ? mem::ptr(fp, 4) : nullptr;
  return p ? ld<uint32_t>(p) : 0;
}
// A result for an address that does not map is dropped without a report.
void put_word(farptr fp, uint32_t v) {
  if (uint8_t* p = fp ? mem::ptr(fp, 4) : nullptr) st<uint32_t>(p, v);
}

// Leaves a failure's report in the block: the SQL code and the database's
// text on one line, which the SQL error report (message 1400) shows.
void report(farptr block, int32_t code, std::string text) {
  uint8_t* b = mem::ptr(block, env::kBlockBytes);
  if (b == nullptr) return;
  // Line ends become blanks before the trim below, so a text ending in a newline loses it
  // altogether.
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The cut keeps the copy below inside the block's text field. The text is stored without a
  // terminator; its length is what bounds it.
  if (text.size() > env::PENDING_TEXT_MAX) text.resize(env::PENDING_TEXT_MAX);
  // A failure without a code of its own is stored as -1, so that it does not read as code 0.
  env::LAST_SQL_CODE.set(b, code == 0 ? -1 : code);
  env::PENDING_TEXT_LENGTH.set(b, static_cast<int32_t>(text.size()));
  std::memcpy(b + env::PENDING_TEXT, text.data(), text.size());
}

// The translator switches for SQLite and PostgreSQL.
void set_switches(uint8_t* b) {
  env::STATEMENT_SWITCHES.set(b, 0);
  // Clears bit 0x02 alone and keeps the block's other bits; the other fields here are overwritten
  // whole.
  env::OPTIMIZE_SWITCHES.set(b, env::OPTIMIZE_SWITCHES.get(b) & ~0x02);
  env::CAST_SWITCHES.set(b, 0);
  env::TRANSLATOR_SWITCHES.set(b, env::TR_LIKE);
  env::HOST_VARIABLE_STYLE.set(b, 1);
  env::COUNT_SWITCHES.set(b, 0);
  env::DATE_STYLE.set(b, 0x02);
  env::DECIMAL_POINT.set(b, 0x01);
  env::NOT_EQUAL_FORM.set(b, 2);
}

// Compares the settings as they were set, not as ODBC.INI completes them: naming the first source
// outright differs from leaving the source empty, and so leads to a new connection.
bool same(const Settings& a, const Settings& b) {
  return a.source == b.source && a.server == b.server && a.port == b.port && a.database == b.database &&
         a.user == b.user && a.password == b.password;
}

// Keeps a live connection while the settings are unchanged. Otherwise a new one is made and all
// slots of the block are dropped, so statements prepared earlier must be prepared again. Each
// failure leaves its report before returning false.
bool connect(farptr block, State& s) {
  if (s.conn && s.conn->alive() && same(s.settings, s.connected_with)) return true;
  s.conn.reset();
  s.slots.clear();
  std::string source = s.settings.source;
  if (source.empty()) {
    std::vector<std::string> names = odbcini::source_names();
    if (names.empty()) {
      report(block, -1, "NO DATA SOURCE: " + odbcini::path() + " LISTS NONE");
      return false;
    }
    source = names.front();
  }
  std::optional<odbcini::Source> src = odbcini::find(source);
  if (!src) {
    report(block, -1, "DATA SOURCE NOT FOUND IN ODBC.INI: " + source);
    return false;
  }
  std::string error;
  if (src->driver == odbcini::Driver::sqlite) {
    std::string path = s.settings.database.empty() ? src->database : s.settings.database;
    // A relative path from the settings is taken from the directory of ODBC.INI: with
    // /etc/odbc.ini, "data/a.db" becomes "/etc/data/a.db". Without a slash in the INI path, rfind
    // gives npos, npos + 1 wraps to 0, and the path stays as it was.
    if (!s.settings.database.empty() && path[0] != '/') {
      std::string ini = odbcini::path();
      path = ini.substr(0, ini.rfind('/') + 1) + path;
    }
    if (path.empty()) {
      report(block, -1, "DATA SOURCE " + src->name + " NAMES NO DATABASE");
      return false;
    }
    s.conn = open_sqlite(path, &error);
    s.dialect = Dialect::sqlite;
  } else if (src->driver == odbcini::Driver::postgresql) {
    // The completed settings go into a copy. s.settings keeps its empty fields, because
    // connected_with is taken from it and compared with it at the next prepare.
    Settings c;
    c.server = s.settings.server.empty() ? src->server : s.settings.server;
    c.port = s.settings.port.empty() ? src->port : s.settings.port;
    c.database = s.settings.database.empty() ? src->database : s.settings.database;
    c.user = s.settings.user.empty() ? src->user : s.settings.user;
    c.password = s.settings.password;
    s.conn = open_postgresql(c, &error);
    s.dialect = Dialect::postgresql;
  } else {
    report(block, -1, "DATA SOURCE " + src->name + ": DRIVER NOT SUPPORTED: " + src->driver_text);
    return false;
  }
  if (!s.conn) {
    report(block, -1, error);
    return false;
  }
  s.connected_with = s.settings;
  return true;
}

int32_t prepare(farptr block, State& s, uint32_t entry, farptr text_fp) {
  uint8_t* lw = text_fp ? mem::ptr(text_fp, 2) : nullptr;
  if (lw == nullptr) {
    report(block, -1, "NO STATEMENT TEXT");
    return kFailed;
  }
  uint16_t len = ld<uint16_t>(lw);
  // An empty text still asks for one byte, so the address is checked in that case too.
  uint8_t* tp = mem::ptr(text_fp + 2, len ? len : 1);
  if (tp == nullptr) {
    report(block, -1, "STATEMENT TEXT OUTSIDE ITS SEGMENT");
    return kFailed;
  }
  std::string text(reinterpret_cast<const char*>(tp), len);
  // A connection that cannot be made (a server that refuses it, a wrong
  // password, a database file that cannot be opened) is no refused
  // statement: nothing can run until it is made.
  if (!connect(block, s)) return kLost;
  // The slot is looked up only after connect, which may clear the map and would leave an earlier
  // reference dangling. The lookup also makes a slot that kTake never opened.
  Slot& slot = s.slots[entry];
  slot.stmt.reset();
  slot.executed = false;
  // Forces the next fetch to look up the row addresses again, since the new statement may come
  // with a differently filled SQLDA.
  slot.places_of = 0;
  std::string error;
  // The dialect is settled by connect, so the text cannot be lexed before the connection stands.
  slot.stmt = s.conn->prepare(lex(text, s.dialect), &error);
  if (!slot.stmt) {
    report(block, s.conn->last_code(), error);
    return kFailed;
  }
  return kDone;
}

// A slot that was taken but never prepared has no statement and is refused like a missing one.
// Callers return kFailed on null, as the report is already made.
Slot* slot_of(farptr block, State& s, uint32_t entry) {
  auto it = s.slots.find(entry);
  if (it == s.slots.end() || !it->second.stmt) {
    report(block, -1, "STATEMENT NOT PREPARED");
    return nullptr;
  }
  return &it->second;
}

int32_t execute(farptr block, State& s, uint32_t entry, farptr sqlda) {
  Slot* slot = slot_of(block, s, entry);
  if (slot == nullptr) return kFailed;
  std::vector<Param> params;
  if (sqlda) {
    // The header is mapped first because it holds the entry count, from which the size of the
    // whole area follows.
    uint8_t* h = mem::ptr(sqlda, da::HEADER_BYTES);
    if (h == nullptr || std::memcmp(h, "SQLDA   ", 8) != 0) {
      report(block, -1, "PARAMETER AREA IS NO SQLDA");
      return kFailed;
    }
    uint16_t n = da::IN_USE.get(h);
    uint8_t* all = mem::ptr(sqlda, da::bytes_for(n));
    if (all == nullptr) {
      report(block, -1, "PARAMETER AREA SHORTER THAN ITS ENTRIES");
      return kFailed;
    }
    for (uint16_t k = 0; k < n; ++k) {
      const uint8_t* e = all + da::entry_at(k);
      uint16_t type = da::SQLTYPE.get(e), len = da::SQLLEN.get(e);
      int16_t ind = 0;
      if (farptr ip = da::INDICATOR.get(e)) {
        uint8_t* p = mem::ptr(ip, 2);
        if (p) ind = ld<int16_t>(p);
      }
      // Bytes to map. DECIMAL has its precision in the high byte of the length: DECIMAL(9,2) gives
      // 9 / 2 + 1 = 5 packed bytes. For LONG_VARCHAR only the two-byte length is mapped here, as
      // the text's size is not known before it is read.
      uint32_t bytes = type == qn::sql::sqltype::DECIMAL ? ((len >> 8) / 2 + 1)
                       : type == qn::sql::sqltype::LONG_VARCHAR ? 2u
                                                                : std::max<uint32_t>(len, 1);
      // A negative indicator means NULL, and the data address is then not looked at.
      const uint8_t* d = ind < 0 ? nullptr : mem::ptr(da::DATA.get(e), bytes);
      if (ind >= 0 && d == nullptr) {
        report(block, -1, "PARAMETER " + std::to_string(k + 1) + " HAS NO DATA");
        return kFailed;
      }
      if (type == qn::sql::sqltype::LONG_VARCHAR && d) {
        uint16_t vl = ld<uint16_t>(d);
        d = mem::ptr(da::DATA.get(e), 2u + vl);
        if (d == nullptr) {
          report(block, -1, "PARAMETER " + std::to_string(k + 1) + " RUNS PAST ITS SEGMENT");
          return kFailed;
        }
      }
      Param p;
      std::string why;
      bool read = load_param(type, len, d, ind, &p, &why);
      // A text holding a NUL byte is refused alike on every database (one
      // would keep it, another cut the value there).
      if (read && p.v.kind == Value::text && p.v.s.find('\0') != std::string::npos) {
        read = false;
        why = "VALUE HOLDS A NUL BYTE";
      }
      if (!read) {
        report(block, -1, "PARAMETER " + std::to_string(k + 1) + ": " + why);
        return kFailed;
      }
      params.push_back(std::move(p));
    }
  }
  // Surplus entries are accepted; only too few are refused.
  int wanted = slot->stmt->parameter_count();
  if (wanted > static_cast<int>(params.size())) {
    report(block, -1, "STATEMENT NAMES " + std::to_string(wanted) + " PARAMETERS, " +
                          std::to_string(params.size()) + " GIVEN");
    return kFailed;
  }
  std::string error;
  if (!slot->stmt->execute(params, &error)) {
    report(block, s.conn->last_code(), error);
    // A live connection means the statement alone was refused. On a lost one the statements go
    // before the connection they run on; slot points into the cleared map and must not be used
    // afterwards.
    if (!s.conn->alive()) {
      s.slots.clear();
      s.conn.reset();
      return kLost;
    }
    return kFailed;
  }
  slot->executed = true;
  return kDone;
}

int32_t describe(farptr block, State& s, uint32_t entry, farptr sqlda, farptr second) {
  Slot* slot = slot_of(block, s, entry);
  if (slot == nullptr) return kFailed;
  std::vector<Column> cols = slot->stmt->columns();
  // The full column count is given even when the SQLDA is absent or too small: with 5 columns and
  // room for 3, the second word gets 5 and IN_USE gets 3.
  put_word(second, static_cast<uint32_t>(cols.size()));
  if (sqlda == 0) return kDone;
  uint8_t* h = mem::ptr(sqlda, da::HEADER_BYTES);
  if (h == nullptr || std::memcmp(h, "SQLDA   ", 8) != 0) {
    report(block, -1, "RESULT AREA IS NO SQLDA");
    return kFailed;
  }
  uint16_t room = da::ALLOCATED.get(h);
  uint8_t* all = mem::ptr(sqlda, da::bytes_for(room));
  if (all == nullptr) {
    report(block, -1, "RESULT AREA SHORTER THAN ITS ENTRIES");
    return kFailed;
  }
  uint16_t n = static_cast<uint16_t>(std::min<size_t>(room, cols.size()));
  for (uint16_t k = 0; k < n; ++k) {
    uint8_t* e = all + da::entry_at(k);
    da::SQLTYPE.set(e, cols[k].sqltype);
    da::SQLLEN.set(e, cols[k].sqllen);
    // Longer names are cut to the field and shorter ones padded with blanks. The data and
    // indicator addresses of the entry are left for the caller to set before fetching.
    std::string name = cols[k].name.substr(0, da::NAME_BYTES);
    da::NAME_LENGTH.set(e, static_cast<uint16_t>(name.size()));
    std::memset(e + da::NAME, ' ', da::NAME_BYTES);
    std::memcpy(e + da::NAME, name.data(), name.size());
  }
  da::IN_USE.set(h, n);
  return kDone;
}

// Bytes the data of an entry takes in the row buffer.
uint32_t data_bytes(uint16_t type, uint16_t len) {
  // DECIMAL(15,0) has length 15 << 8 and takes 15 / 2 + 1 = 8 bytes; LONG_VARCHAR of 4096 takes
  // 4098 with its length word; GRAPHIC counts two-byte characters.
  switch (type) {
    case qn::sql::sqltype::DECIMAL: return (len >> 8) / 2 + 1;
    case qn::sql::sqltype::LONG_VARCHAR: return 2u + len;
    case qn::sql::sqltype::GRAPHIC: return 2u * len;
    default: return std::max<uint32_t>(len, 1);
  }
}

int32_t fetch(farptr block, State& s, uint32_t entry, farptr sqlda) {
  Slot* slot = slot_of(block, s, entry);
  if (slot == nullptr) return kFailed;
  if (!slot->executed) {
    report(block, -1, "STATEMENT NOT EXECUTED");
    return kFailed;
  }
  std::vector<Value>& row = slot->row;
  std::string error;
  int r = slot->stmt->next(&row, &error);
  if (r < 0) {
    report(block, s.conn->last_code(), error);
    // After an error the statement must be executed again before another fetch is accepted.
    slot->executed = false;
    if (!s.conn->alive()) {
      s.slots.clear();
      s.conn.reset();
      return kLost;
    }
    return kFailed;
  }
  if (r == 0) return kNoMoreRows;
  if (sqlda == 0) return kDone;
  // Entries are read again only for another SQLDA address or a changed memory layout. The caller
  // must therefore leave types, lengths and addresses in the same SQLDA alone between fetches.
  if (slot->places_of != sqlda || slot->places_generation != mem::layout_generation()) {
    uint8_t* h = mem::ptr(sqlda, da::HEADER_BYTES);
    if (h == nullptr || std::memcmp(h, "SQLDA   ", 8) != 0) {
      report(block, -1, "RESULT AREA IS NO SQLDA");
      return kFailed;
    }
    uint16_t n = da::IN_USE.get(h);
    uint8_t* all = mem::ptr(sqlda, da::bytes_for(n));
    if (all == nullptr) {
      report(block, -1, "RESULT AREA SHORTER THAN ITS ENTRIES");
      return kFailed;
    }
    // Every address is checked before anything is written: a row is stored
    // whole or not at all.
    slot->places.resize(n);
    slot->types.resize(n);
    for (uint16_t k = 0; k < n; ++k) {
      const uint8_t* e = all + da::entry_at(k);
      uint8_t* d = mem::ptr(da::DATA.get(e), data_bytes(da::SQLTYPE.get(e), da::SQLLEN.get(e)));
      uint8_t* ip = da::INDICATOR.get(e) ? mem::ptr(da::INDICATOR.get(e), 2) : nullptr;
      if (d == nullptr || (da::INDICATOR.get(e) && ip == nullptr)) {
        // The lists may be half overwritten by now, so they must not pass for valid at the next
        // fetch.
        slot->places_of = 0;
        report(block, -1, "COLUMN " + std::to_string(k + 1) + " HAS NO ROOM IN THE ROW BUFFER");
        return kFailed;
      }
      slot->places[k] = {d, ip};
      slot->types[k] = {da::SQLTYPE.get(e), da::SQLLEN.get(e)};
    }
    slot->places_of = sqlda;
    slot->places_generation = mem::layout_generation();
  }
  static const Value missing;
  // Takes the indicator of entries that have none, so that store_value has somewhere to write it.
  uint8_t scratch[2];
  for (size_t k = 0; k < slot->places.size(); ++k) {
    // Entries beyond the row's last column are stored as NULL.
    const Value& v = k < row.size() ? row[k] : missing;
    store_value(v, slot->types[k].first, slot->types[k].second, slot->places[k].first,
                slot->places[k].second ? slot->places[k].second : scratch);
  }
  return kDone;
}

// Arguments count from 1 in the interface and from 0 here, so a[8] is argument 9. The result goes
// both to the status word and to the caller.
int32_t environment_call(const uint32_t (&a)[15]) {
  const farptr status = a[1], second = a[2];
  const uint32_t entry = a[3];
  const int32_t op = static_cast<int32_t>(word_at(a[8]));
  const farptr block = a[10];
  if (block == 0 || mem::ptr(block, env::kBlockBytes) == nullptr) {
    put_word(status, static_cast<uint32_t>(kFailed));
    return kFailed;
  }
  int32_t result = kDone;
  switch (op) {
    case kMake:
      set_switches(mem::ptr(block, env::kBlockBytes));
      // The lookup makes the state; one that already exists keeps its settings and connection.
      states()[block];
      break;
    case kTake:
      states()[block].slots[entry];
      break;
    case kGive:
      states()[block].slots.erase(entry);
      break;
    case kEnd:
      // Also forgets the settings, the password included; a later call for this block starts from
      // empty ones.
      states().erase(block);
      break;
    case kPass:
      break;
    case kPrepare:
      result = prepare(block, states()[block], entry, word_at(a[9]));
      break;
    case kExecute:
      result = execute(block, states()[block], entry, word_at(a[9]));
      break;
    case kDescribe:
      result = describe(block, states()[block], entry, word_at(a[9]), second);
      break;
    case kFetch:
      result = fetch(block, states()[block], entry, word_at(a[9]));
      break;
    case kClose: {
      auto& slots = states()[block].slots;
      // Closing a slot without a statement counts as done. The statement itself stays, so it can
      // be executed again without a new prepare.
      if (auto it = slots.find(entry); it != slots.end() && it->second.stmt) {
        it->second.stmt->close();
        it->second.executed = false;
      }
      break;
    }
    default:
      break;
  }
  put_word(status, static_cast<uint32_t>(result));
  return result;
}

}  // namespace

// The reference holds until kEnd erases the block's state, so it should not be kept across calls.
Settings& settings_for(farptr block) { return states()[block].settings; }

void register_set_handler(SetHandler h) { g_set_handler = h; }

}  // namespace qn::odbc

using qn::odbc::kEnvironmentCall;
using qn::odbc::kSetCall;

QN_EXPORT int32_t ODBC(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                       uint32_t a6, uint32_t a7, uint32_t a8, uint32_t a9, uint32_t a10,
                       uint32_t a11, uint32_t a12, uint32_t a13, uint32_t a14, uint32_t a15) {
  const uint32_t args[15] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
  // The kind must be read before the call runs, because the result overwrites the same word.
  const int32_t kind = static_cast<int32_t>(qn::odbc::word_at(a2));
  if (kind == kEnvironmentCall) return qn::odbc::environment_call(args);
  if (kind == kSetCall) {
    if (qn::odbc::g_set_handler) qn::odbc::g_set_handler(args);
    // The handler returns nothing, so its result is read back from the status word.
    return static_cast<int32_t>(qn::odbc::word_at(a2));
  }
  return 0;
}

// The server-settings area: consecutive 21-byte texts (20 characters and a
// zero byte): data source, database, user id.  Empty texts take the first
// source of ODBC.INI and its database and user id.
QN_EXPORT int32_t _odbcinfo(uint32_t area) {
  constexpr uint32_t kText = 21;
  uint8_t* p = area ? qn::mem::ptr(area, 3 * kText) : nullptr;
  if (p == nullptr) return 0;
  std::vector<std::string> names = qn::odbcini::source_names();
  if (names.empty()) return 1;
  std::optional<qn::odbcini::Source> src = qn::odbcini::find(names.front());
  const std::string values[3] = {names.front(), src ? src->database : "", src ? src->user : ""};
  for (int k = 0; k < 3; ++k) {
    uint8_t* t = p + k * kText;
    // The first character alone decides whether a text counts as empty.
    if (t[0] != 0 && t[0] != ' ') continue;
    // A SQLite path that does not fit is left out rather than cut.
    if (values[k].size() > kText - 1) continue;
    // Clearing all 21 bytes removes old remains and supplies the closing zero, even after a value
    // of the full 20 characters.
    std::memset(t, 0, kText);
    std::memcpy(t, values[k].data(), values[k].size());
  }
  return 1;
}
