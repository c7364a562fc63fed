// The SQLite side of the database benches: the same work done on a table
// of the same columns (key, a 20-character name, an amount) with an index
// on the key, in one transaction: `n` inserts in key order, a full scan,
// and `lookups` keyed look-ups of pseudo-random keys (the sequence the
// benches' own look-ups draw).  The checksum adds every key read, so a
// bench can check both sides read the same rows.
#pragma once
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Times {
  double insert = 0, scan = 0, lookup = 0;
  long long checksum = 0;
};

// The row the loads store for key k: its name and amount.
inline void expected_row(int k, char name[32], double* amount) {
  std::snprintf(name, 32, "name %-15d", k);
  *amount = k * 0.5;
}

// `fail` reports a failed step and does not return.  With `whole_rows`
// the look-ups run in one read transaction (as the load runs in one: no
// lock taken and no journal looked for at every statement), and each
// reads all three columns and checks them against the row stored for its
// key (what a program using the answer does); without, each look-up is a
// statement of its own that reads the key only.
// The full scan runs `scans` times; its time is the fastest run's (a
// loaded machine slows some runs, never speeds one up).
inline Times sqlite_peer(const std::string& file, int n, int lookups, void (*fail)(const char*, long long),
                         bool whole_rows = false, int scans = 1) {
  Times t;
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) fail("sqlite open", 0);
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db), 0);
  };
  exec("CREATE TABLE rows (key INTEGER, name TEXT, amount REAL)");
  exec("CREATE INDEX rows_key ON rows (key)");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rows VALUES (?, ?, ?)", -1, &ins, nullptr);
  auto start = Clock::now();
  exec("BEGIN");
  char name[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "name %-15d", i);
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_text(ins, 2, name, 20, SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, i * 0.5);
    if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert", i);
    sqlite3_reset(ins);
  }
  exec("COMMIT");
  t.insert = seconds_since(start);
  sqlite3_finalize(ins);

  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(db, "SELECT key, name, amount FROM rows", -1, &scan, nullptr);
  for (int r = 0; r < scans; ++r) {
    start = Clock::now();
    while (sqlite3_step(scan) == SQLITE_ROW) t.checksum += sqlite3_column_int(scan, 0);
    const double took = seconds_since(start);
    if (r == 0 || took < t.scan) t.scan = took;
    sqlite3_reset(scan);
  }
  sqlite3_finalize(scan);

  sqlite3_stmt* get = nullptr;
  sqlite3_prepare_v2(db, "SELECT key, name, amount FROM rows WHERE key = ?", -1, &get, nullptr);
  start = Clock::now();
  if (whole_rows) exec("BEGIN");
  uint32_t x = 12345;
  for (int i = 0; i < lookups; ++i) {
    x = x * 1103515245u + 12345u;
    sqlite3_bind_int(get, 1, int((x >> 8) % uint32_t(n)));
    if (sqlite3_step(get) != SQLITE_ROW) fail("sqlite look-up", i);
    const int k = sqlite3_column_int(get, 0);
    t.checksum += k;
    if (whole_rows) {
      char want[32];
      double amount = 0;
      expected_row(k, want, &amount);
      const unsigned char* got = sqlite3_column_text(get, 1);
      if (sqlite3_column_bytes(get, 1) != 20 || std::memcmp(got, want, 20) != 0 ||
          sqlite3_column_double(get, 2) != amount)
        fail("sqlite look-up answer", k);
    }
    sqlite3_reset(get);
  }
  if (whole_rows) exec("COMMIT");
  t.lookup = seconds_since(start);
  sqlite3_finalize(get);
  sqlite3_close(db);
  return t;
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
