// The store NAME.QVX: an SQLite database (application_id 0x51565831,
// user_version 1) of exactly these four tables and the one index SQLite
// makes for qvx_meta's key:
//
//   qvx_meta(k TEXT PRIMARY KEY, v TEXT)            "kind"  KSDS | ESDS
//                                                  "key"   primary layout off:len:class,...
//                                                  "alt:NAME" one row per alternate path
//   qvx_rec(k BLOB PRIMARY KEY, r BLOB) WITHOUT ROWID   keyed records: encoded key, record
//   qvx_seq(n INTEGER PRIMARY KEY, r BLOB)          entry-sequenced records in entry order
//   qvx_alt(p, k, pk)                               alternate paths: path name, encoded
//                                                  alternate key, primary key (keyed) or
//                                                  entry number (entry-sequenced)
//
// Anything else in the file (another table, an index, a trigger, a view,
// other header words, a page that does not check) is damage: database
// code 4.  Every statement is a constant text; values are bound.
#include <cstring>

#include "qn/vvset.h"
#include "qn/xfile/vxdrv.h"

namespace qn::vvset {

namespace {

const char* const kMeta = "CREATE TABLE qvx_meta(k TEXT PRIMARY KEY, v TEXT)";
const char* const kRec = "CREATE TABLE qvx_rec(k BLOB PRIMARY KEY, r BLOB) WITHOUT ROWID";
const char* const kSeq = "CREATE TABLE qvx_seq(n INTEGER PRIMARY KEY, r BLOB)";
const char* const kAlt = "CREATE TABLE qvx_alt(p, k, pk)";

struct SchemaRow {
  const char* type;
  const char* name;
  const char* tbl;
  const char* sql;  // null: no text (SQLite's own index)
};
// In name order, as the check reads them.
const SchemaRow kSchema[] = {
    {"table", "qvx_alt", "qvx_alt", kAlt},
    {"table", "qvx_meta", "qvx_meta", kMeta},
    {"table", "qvx_rec", "qvx_rec", kRec},
    {"table", "qvx_seq", "qvx_seq", kSeq},
    {"index", "sqlite_autoindex_qvx_meta_1", "qvx_meta", nullptr},
};

std::string col(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// The database code of an SQLite failure.
int32_t code_of(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return vxdrv::kDbDamaged;
    case SQLITE_CANTOPEN:
      return vxdrv::kDbNoFile;
    default:
      return vxdrv::kDbIo;
  }
}

int32_t fail(sqlite3* db, int rc, std::string* why) {
  *why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return code_of(rc);
}

// A failure while the store is being checked: whatever SQLite says, the
// file is not a store we can read.
int32_t damaged(sqlite3* db, int rc, std::string* why) {
  int32_t c = fail(db, rc, why);
  return c == vxdrv::kDbIo && (rc & 0xFF) == SQLITE_BUSY ? c : vxdrv::kDbDamaged;
}

// Runs a constant statement with no result rows.
int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int32_t pragma_int(sqlite3* db, const char* sql, int64_t* v, std::string* why) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) *v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW) return fail(db, rc, why);
  return 0;
}

// The settings every connection gets before it reads anything.
int32_t harden(sqlite3* db, std::string* why) {
  int on = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on) != SQLITE_OK || on != 1 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &on) != SQLITE_OK || on != 0 ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &on) != SQLITE_OK || on != 0) {
    *why = "cannot set the connection's safety settings";
    return vxdrv::kDbIo;
  }
  sqlite3_busy_timeout(db, 5000);
  int rc = exec(db, "PRAGMA cell_size_check = ON");
  if (rc == SQLITE_OK) rc = exec(db, "PRAGMA mmap_size = 0");
  if (rc != SQLITE_OK) return fail(db, rc, why);
  return 0;
}

}  // namespace

int32_t open_db(const std::string& native, bool update, sqlite3** db, std::string* why) {
  *db = nullptr;
  int flags = (update ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(native.c_str(), db, flags, nullptr);
  if (rc != SQLITE_OK) {
    int32_t c = fail(*db, rc, why);
    sqlite3_close(*db);
    *db = nullptr;
    return c;
  }
  sqlite3_extended_result_codes(*db, 1);
  int32_t c = harden(*db, why);
  if (c != 0) {
    sqlite3_close(*db);
    *db = nullptr;
  }
  return c;
}

int32_t check_store(sqlite3* db, Kind* kind, Layout* primary, std::vector<std::pair<std::string, Layout>>* alternates,
                    std::string* why, bool every_page) {
  int64_t v = 0;
  int32_t c = pragma_int(db, "PRAGMA application_id", &v, why);
  if (c != 0) return c;
  if (v != kApplicationId) {
    *why = "not a QVX store";
    return vxdrv::kDbDamaged;
  }
  if ((c = pragma_int(db, "PRAGMA user_version", &v, why)) != 0) return c;
  if (v != kUserVersion) {
    *why = "store version " + std::to_string(v);
    return vxdrv::kDbDamaged;
  }
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name", -1, &s, nullptr);
  size_t n = 0;
  bool same = rc == SQLITE_OK;
  while (same && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (n >= std::size(kSchema)) {
      same = false;
      break;
    }
    const SchemaRow& want = kSchema[n++];
    bool sql_null = sqlite3_column_type(s, 3) == SQLITE_NULL;
    same = col(s, 0) == want.type && col(s, 1) == want.name && col(s, 2) == want.tbl &&
           (want.sql ? !sql_null && col(s, 3) == want.sql : sql_null);
  }
  sqlite3_finalize(s);
  if (!same || n != std::size(kSchema)) {
    *why = "the schema is not a QVX store's";
    return vxdrv::kDbDamaged;
  }
  if (rc != SQLITE_DONE) return damaged(db, rc, why);
  // Every page of the file, read once.
  std::string verdict = "ok";
  if (every_page) {
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr);
    verdict.clear();
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) verdict = col(s, 0);
    sqlite3_finalize(s);
  }
  if (verdict != "ok") {
    *why = verdict.empty() ? std::string(sqlite3_errmsg(db)) : verdict;
    return rc == SQLITE_BUSY ? vxdrv::kDbIo : vxdrv::kDbDamaged;
  }
  // The meta rows.
  std::string kind_text, key_text;
  bool have_kind = false, have_key = false, rows_ok = true;
  alternates->clear();
  rc = sqlite3_prepare_v2(db, "SELECT k, v FROM qvx_meta ORDER BY k", -1, &s, nullptr);
  while (rc == SQLITE_OK && rows_ok && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::string k = col(s, 0), val = col(s, 1);
    if (sqlite3_column_type(s, 0) != SQLITE_TEXT || sqlite3_column_type(s, 1) != SQLITE_TEXT) rows_ok = false;
    else if (k == "kind") kind_text = val, have_kind = true;
    else if (k == "key") key_text = val, have_key = true;
    else if (k.compare(0, 4, "alt:") == 0 && k.size() > 4 && k.size() <= 12) {
      Layout l;
      if (!Layout::parse(val, &l) || l.empty()) rows_ok = false;
      else alternates->emplace_back(k.substr(4), l);
    } else {
      rows_ok = false;
    }
    if (rc == SQLITE_ROW) rc = SQLITE_OK;
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_OK && rc != SQLITE_DONE) return damaged(db, rc, why);
  if (!rows_ok || !have_kind || (kind_text != "KSDS" && kind_text != "ESDS")) {
    *why = "the store's description rows are not readable";
    return vxdrv::kDbDamaged;
  }
  *kind = kind_text == "KSDS" ? Kind::keyed : Kind::sequential;
  if (!Layout::parse(key_text, primary) || (*kind == Kind::keyed) != (have_key && !primary->empty())) {
    *why = "the store's primary key layout is not readable";
    return vxdrv::kDbDamaged;
  }
  return 0;
}

int32_t create_store(const std::string& native, Kind kind, const Layout& primary, sqlite3** db, std::string* why) {
  *db = nullptr;
  int rc = sqlite3_open_v2(native.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    int32_t c = fail(*db, rc, why);
    sqlite3_close(*db);
    *db = nullptr;
    return c == vxdrv::kDbNoFile ? vxdrv::kDbIo : c;
  }
  sqlite3_extended_result_codes(*db, 1);
  int32_t c = harden(*db, why);
  if (c == 0) {
    rc = exec(*db, "BEGIN IMMEDIATE");
    // The file must be new: an empty file someone else began is not ours.
    sqlite3_stmt* s = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(*db, "SELECT count(*) FROM sqlite_schema", -1, &s, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) rc = sqlite3_column_int(s, 0) == 0 ? SQLITE_OK : SQLITE_NOTADB;
    sqlite3_finalize(s);
    if (rc == SQLITE_OK) rc = exec(*db, "PRAGMA application_id = 1364613169");  // 0x51565831
    if (rc == SQLITE_OK) rc = exec(*db, "PRAGMA user_version = 1");
    if (rc == SQLITE_OK) rc = exec(*db, kMeta);
    if (rc == SQLITE_OK) rc = exec(*db, kRec);
    if (rc == SQLITE_OK) rc = exec(*db, kSeq);
    if (rc == SQLITE_OK) rc = exec(*db, kAlt);
    s = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(*db, "INSERT INTO qvx_meta(k, v) VALUES (?1, ?2)", -1, &s, nullptr);
    const std::string key = primary.text();
    std::pair<const char*, std::string> rows[] = {{"kind", kind == Kind::keyed ? "KSDS" : "ESDS"}, {"key", key}};
    for (auto& [k, v] : rows) {
      if (rc != SQLITE_OK) break;
      if (kind != Kind::keyed && std::strcmp(k, "key") == 0) continue;
      sqlite3_bind_text(s, 1, k, -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 2, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(s);
      rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_OK) rc = exec(*db, "COMMIT");
    if (rc != SQLITE_OK) {
      c = fail(*db, rc, why);
      exec(*db, "ROLLBACK");
    }
  }
  if (c != 0) {
    sqlite3_close(*db);
    *db = nullptr;
  }
  return c;
}

int32_t walk_store(sqlite3* db, Kind kind, size_t* records, std::string* why) {
  *records = 0;
  sqlite3_stmt* s = nullptr;
  const char* sql = kind == Kind::keyed ? "SELECT k, r FROM qvx_rec ORDER BY k" : "SELECT n, r FROM qvx_seq ORDER BY n";
  int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    (void)sqlite3_column_blob(s, 1);
    ++*records;
    rc = SQLITE_OK;
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return fail(db, rc, why);
  rc = sqlite3_prepare_v2(db, "SELECT p, k, pk FROM qvx_alt ORDER BY p, k, pk", -1, &s, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) rc = SQLITE_OK;
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return fail(db, rc, why);
  return 0;
}

}  // namespace qn::vvset
