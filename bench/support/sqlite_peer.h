// The SQLite side of the database benches, set up as a user who knows
// SQLite would set it up against our database file, so that a ratio says
// something about us and not about a handicap given to the peer:
//
//   - the same rows (key k: a 20-character name "name k" and the amount
//     k / 2), stored in the same order, in one transaction or in one per
//     checkpoint interval when ours passes checkpoints;
//   - prepared statements reused; the full walk and the keyed look-ups run
//     inside one read transaction (no lock taken and dropped per
//     statement), each answer's three columns read;
//   - the same durability: with `sync` every commit of the load is synced
//     (synchronous=FULL), as our file is synced at each checkpoint and at
//     its close; without, neither side syncs (synchronous=OFF);
//   - a cache of the size of ours: the page pool plus the image cache of
//     the database-file library, in 4096-byte pages (cache_size);
//   - two tables: the rowid table with an index on the key (CREATE TABLE
//     and CREATE INDEX), and the keyed table a user would choose for a
//     keyed file (the key as PRIMARY KEY: an INTEGER PRIMARY KEY is the
//     rowid itself; a text key makes the table WITHOUT ROWID).
//
// Every answer is folded into a digest (key, name and amount of each row
// read) that a bench compares with its own side's and with the digest the
// rows must give, so a fast wrong answer never counts.
#pragma once
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/dbfile/local_startup.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/store.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Pages our side keeps in memory for a database file: the pool's buffers
// (the local engine's BINS2 block) and the images of the read cache.
inline constexpr long kOurPoolPages =
    long(qn::dbfile::LOCAL_BLOCK_BYTES[unsigned(qn::dbfile::LocalBlock::BINS2)] / qn::dbfile::PAGE_BYTES);
inline constexpr long kOurCachePages = kOurPoolPages + long(qn::dbfile::DosFileTable::CACHE_PAGES);

// The row the loads store for key k: its name and amount.
inline void expected_row(int k, char name[32], double* amount) {
  std::snprintf(name, 32, "name %-15d", k);
  *amount = k * 0.5;
}

// One row read, folded into a digest: equal digests, equal answers (in any
// order).
inline long long row_digest(int32_t key, const void* name20, double amount) {
  uint64_t h = 1469598103934665603ull;
  const auto* p = static_cast<const unsigned char*>(name20);
  for (int i = 0; i < 20; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return (long long)(h >> 20) + 31LL * key + (long long)(amount * 2);
}

// What the rows of keys `keys` must give.
inline long long expected_digest(const std::vector<int32_t>& keys) {
  long long d = 0;
  char name[32];
  double amount = 0;
  for (int32_t k : keys) {
    expected_row(k, name, &amount);
    d += row_digest(k, name, amount);
  }
  return d;
}

// The keys the keyed look-ups ask for, the same on both sides.
inline std::vector<int32_t> lookup_keys(int n, int count) {
  std::vector<int32_t> keys(size_t(count > 0 ? count : 0));
  uint32_t x = 12345;
  for (int32_t& k : keys) {
    x = x * 1103515245u + 12345u;
    k = int32_t((x >> 8) % uint32_t(n));
  }
  return keys;
}

enum class PeerTable { INDEXED, KEYED };

inline const char* peer_name(PeerTable t) { return t == PeerTable::INDEXED ? "rowid+index" : "keyed table"; }

struct PeerSetup {
  PeerTable table = PeerTable::INDEXED;
  bool sync = true;          // every commit of the load synced
  int checkpoint = 0;        // rows per commit of the load; 0: one commit at the end
  long cache_pages = kOurCachePages;
};

// The schema of the rows table in both forms (an integer key).
inline const char* peer_schema(PeerTable t) {
  return t == PeerTable::INDEXED
             ? "CREATE TABLE rows (key INTEGER, name TEXT, amount REAL); CREATE INDEX rows_key ON rows (key);"
             : "CREATE TABLE rows (key INTEGER PRIMARY KEY, name TEXT, amount REAL);";
}

// The pragmas of a peer connection: page size, cache and durability.
inline std::string peer_pragmas(const PeerSetup& s) {
  return "PRAGMA page_size = 4096; PRAGMA cache_size = -" + std::to_string(s.cache_pages * 4) +
         "; PRAGMA synchronous = " + (s.sync ? "FULL" : "OFF") + ";";
}

struct PeerTimes {
  double load = 0, walk = 0, fetch = 0;
  long long walked = 0, walk_digest = 0, fetch_digest = 0;
};

using Fail = void (*)(const char*, long long);

class PeerDb {
 public:
  PeerDb(const std::string& file, const PeerSetup& s, Fail fail, bool create) : fail_(fail) {
    const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) fail_("sqlite open", 0);
    exec(peer_pragmas(s).c_str());
  }
  ~PeerDb() { sqlite3_close(db_); }
  PeerDb(const PeerDb&) = delete;
  PeerDb& operator=(const PeerDb&) = delete;
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail_(sqlite3_errmsg(db_), 0);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) fail_(sqlite3_errmsg(db_), 0);
    return st;
  }
  // A file that is not a sound database of the rows table is refused
  // before anything is timed.
  void check_sound() {
    sqlite3_stmt* st = prepare("PRAGMA quick_check");
    const bool ok = sqlite3_step(st) == SQLITE_ROW &&
                    std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
    sqlite3_finalize(st);
    if (!ok) fail_("the SQLite file is damaged; refused", 0);
    st = prepare("SELECT count(*) FROM sqlite_schema WHERE name = 'rows' AND type = 'table'");
    const bool has = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
    sqlite3_finalize(st);
    if (!has) fail_("the SQLite file holds no rows table; refused", 0);
  }
  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  Fail fail_;
};

// Loads keys `order` (0 .. n-1 in order when empty) into a new file.
inline double peer_load(const std::string& file, const PeerSetup& s, int n, const std::vector<int32_t>& order,
                        Fail fail) {
  PeerDb db(file, s, fail, true);
  db.exec(peer_schema(s.table));
  sqlite3_stmt* ins = db.prepare("INSERT INTO rows VALUES (?, ?, ?)");
  char name[32];
  double amount = 0;
  const auto start = Clock::now();
  db.exec("BEGIN");
  for (int i = 0; i < n; ++i) {
    const int k = order.empty() ? i : order[size_t(i)];
    expected_row(k, name, &amount);
    sqlite3_bind_int(ins, 1, k);
    sqlite3_bind_text(ins, 2, name, 20, SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, amount);
    if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert", k);
    sqlite3_reset(ins);
    if (s.checkpoint > 0 && (i + 1) % s.checkpoint == 0 && i + 1 < n) db.exec("COMMIT; BEGIN");
  }
  db.exec("COMMIT");
  const double took = seconds_since(start);
  sqlite3_finalize(ins);
  return took;
}

// The full walk, `walks` times (the time of each in *times when given, the
// fastest answered), and the keyed look-ups of `keys`, all in one read
// transaction of a connection opened for them.
inline void peer_read(const std::string& file, const PeerSetup& s, const std::vector<int32_t>& keys, int walks,
                      PeerTimes* t, Fail fail) {
  PeerDb db(file, s, fail, false);
  db.check_sound();
  db.exec("BEGIN");
  sqlite3_stmt* walk = db.prepare("SELECT key, name, amount FROM rows");
  for (int r = 0; r < walks; ++r) {
    long long d = 0, seen = 0;
    const auto start = Clock::now();
    while (sqlite3_step(walk) == SQLITE_ROW) {
      const int32_t k = sqlite3_column_int(walk, 0);
      const unsigned char* name = sqlite3_column_text(walk, 1);
      if (sqlite3_column_bytes(walk, 1) != 20) fail("sqlite walk: a name not of 20 characters at key", k);
      d += row_digest(k, name, sqlite3_column_double(walk, 2));
      ++seen;
    }
    const double took = seconds_since(start);
    sqlite3_reset(walk);
    if (r == 0 || took < t->walk) t->walk = took;
    t->walk_digest = d;
    t->walked = seen;
  }
  sqlite3_finalize(walk);
  sqlite3_stmt* get = db.prepare("SELECT key, name, amount FROM rows WHERE key = ?");
  long long d = 0;
  const auto start = Clock::now();
  for (int32_t k : keys) {
    sqlite3_bind_int(get, 1, k);
    if (sqlite3_step(get) != SQLITE_ROW) fail("sqlite look-up found no row for key", k);
    const unsigned char* name = sqlite3_column_text(get, 1);
    if (sqlite3_column_bytes(get, 1) != 20) fail("sqlite look-up: a name not of 20 characters at key", k);
    d += row_digest(sqlite3_column_int(get, 0), name, sqlite3_column_double(get, 2));
    sqlite3_reset(get);
  }
  t->fetch = seconds_since(start);
  t->fetch_digest = d;
  sqlite3_finalize(get);
  db.exec("COMMIT");
}

// The whole peer in one process: load of keys 0 .. n-1 in order, the walk
// and the look-ups.
inline PeerTimes sqlite_peer(const std::string& file, const PeerSetup& s, int n, const std::vector<int32_t>& keys,
                             int walks, Fail fail) {
  PeerTimes t;
  t.load = peer_load(file, s, n, {}, fail);
  peer_read(file, s, keys, walks, &t, fail);
  return t;
}

// The loader of the benches that time something else over the rows: the
// indexed table, keys 0 .. n-1, then `lookups` look-ups.
inline PeerTimes sqlite_peer(const std::string& file, int n, int lookups, Fail fail) {
  return sqlite_peer(file, PeerSetup{}, n, lookup_keys(n, lookups), 1, fail);
}

// A bench's answer against what the rows must give and against the other
// side's: a difference ends the bench, saying where.
inline void check_answer(const char* bench, const char* phase, const char* side, long long got, long long want) {
  if (got == want) return;
  std::fprintf(stderr, "%s: %s: the %s side's answer differs from what the rows give (digest %lld, expected %lld)\n",
               bench, phase, side, got, want);
  std::exit(1);
}

// A plain fetch loop: every row of `sql` stepped and each column read as
// the program would read it (an integer key first, then texts and
// numbers); returns the sum of the keys, the number of rows in *rows.
inline long long sqlite_fetch(const std::string& file, const char* sql, long long* rows,
                              void (*fail)(const char*, long long)) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) fail("sqlite open", 0);
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db), 0);
  long long sum = 0;
  *rows = 0;
  char text[64];
  double numbers = 0;
  const int columns = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    sum += sqlite3_column_int(st, 0);
    for (int k = 1; k < columns; ++k) {
      if (sqlite3_column_type(st, k) == SQLITE_TEXT) {
        const int n = sqlite3_column_bytes(st, k);
        std::memcpy(text, sqlite3_column_text(st, k), size_t(n < 63 ? n : 63));
      } else {
        numbers += sqlite3_column_double(st, k);
      }
    }
    ++*rows;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return sum + (numbers < 0 ? 1 : 0);
}

}  // namespace bench
