// Our side of the database benches that work as a user program does,
// through the public header of the local database engine: the master
// BENCH (KEY an indexed I9, NAME A20, AMOUNT D12.2) in the current
// directory, loaded in load mode and saved (the file is synced at SAV and
// at the close), then opened again with read rights for the full walk
// (FST and NEX) and the keyed look-ups (NXD with an EQ test on KEY), each
// answer folded into the digest of the SQLite peer (sqlite_peer.h).
#pragma once
#include <cstddef>
#include <cstring>
#include <fstream>
#include <vector>

#include "qndbeng.h"
#include "sqlite_peer.h"

namespace bench {

inline void pad(char* dst, const char* src, size_t n) {
  size_t l = std::strlen(src);
  if (l > n) l = n;
  std::memcpy(dst, src, l);
  std::memset(dst + l, ' ', n - l);
}

// The answer layout of the master: KEY at 0, NAME at 4, AMOUNT at 24.
struct HliRow {
  unsigned char b[32];
  void set(int32_t key, const char* name, double amount) {
    std::memcpy(b, &key, 4);
    pad(reinterpret_cast<char*>(b + 4), name, 20);
    std::memcpy(b + 24, &amount, 8);
  }
  int32_t key() const {
    int32_t k;
    std::memcpy(&k, b, 4);
    return k;
  }
  long long digest() const {
    double amount;
    std::memcpy(&amount, b + 24, 8);
    return row_digest(key(), b + 4, amount);
  }
};

inline void write_hli_master() {
  std::ofstream("BENCH.MAS") << "FILENAME=BENCH, SUFFIX=QRN,$\n"
                                "SEGNAME=ROWS,$\n"
                                "FIELDNAME=KEY, FORMAT=I9, FIELDTYPE=I,$\n"
                                "FIELDNAME=NAME, FORMAT=A20,$\n"
                                "FIELDNAME=AMOUNT, FORMAT=D12.2,$\n";
}

inline qn_fcb hli_fcb(bool update) {
  qn_fcb f;
  std::memset(&f, ' ', sizeof f);
  pad(f.name, "BENCH", 8);
  pad(f.type, "QRN", 8);
  pad(f.rights, update ? "MODIFY" : "", 8);
  std::memset(&f.newseg_number, 0, sizeof f - offsetof(qn_fcb, newseg_number));
  return f;
}

inline void hli_close(qn_fcb& f, Fail fail) {
  int32_t count = 2;
  HLICT1(&count, QN_HLI_CLO, &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (f.status != 0) fail("HLI close", f.status);
}

// A new file of keys 0 .. n-1 in key order; the load's time.
inline double hli_load(int n, Fail fail) {
  write_hli_master();
  qn_fcb f = hli_fcb(true);
  int32_t count = 3, mode = QN_HLI_CREATE_LOAD;
  HLIOPN(&count, nullptr, &f, &mode);
  if (f.status != 0) fail("HLI open for the load", f.status);
  char seg[8], name[32];
  pad(seg, "ROWS", 8);
  HliRow row;
  int32_t option = 0;
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    double amount = 0;
    expected_row(i, name, &amount);
    row.set(i, name, amount);
    count = 6;
    HLICT1(&count, QN_HLI_INP, &f, row.b, seg, &option, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (f.status != 0) fail("INP", f.status);
  }
  count = 2;
  HLICT1(&count, QN_HLI_SAV, &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (f.status != 0) fail("SAV", f.status);
  const double took = seconds_since(start);
  hli_close(f, fail);
  return took;
}

// The walk `walks` times (the fastest kept) and the look-ups of `keys`,
// through the file opened again with read rights.  A file that does not
// open (damaged, foreign, another master's) is refused before anything
// is timed.
inline void hli_read(const std::vector<int32_t>& keys, int walks, PeerTimes* t, Fail fail) {
  qn_fcb f = hli_fcb(false);
  int32_t count = 2;
  HLIOPN(&count, nullptr, &f, nullptr);
  if (f.status != 0) fail("the database file does not open (damaged or not ours); refused", f.status);
  char seg[8], system[8];
  pad(seg, "ROWS", 8);
  pad(system, "SYSTEM", 8);
  HliRow row;
  for (int r = 0; r < walks; ++r) {
    long long d = 0, seen = 0;
    const auto start = Clock::now();
    const char* word = QN_HLI_FST;
    for (;; word = QN_HLI_NEX) {
      count = 5;
      HLICT1(&count, word, &f, row.b, seg, system, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (f.status != 0) break;
      d += row.digest();
      ++seen;
    }
    const double took = seconds_since(start);
    if (f.status == QN_HLI_PAGE_DAMAGED) fail("the database file is damaged; refused", f.status);
    if (f.status != QN_HLI_END_OF_CHAIN) fail("walk (FST, NEX)", f.status);
    if (r == 0 || took < t->walk) t->walk = took;
    t->walk_digest = d;
    t->walked = seen;
  }
  char relations[12], field[12];
  pad(relations, "EQ", 12);
  pad(field, "KEY", 12);
  int32_t ntest = 1;
  HliRow value;
  long long d = 0;
  const auto start = Clock::now();
  for (int32_t k : keys) {
    value.set(k, "", 0);
    unsigned char cursor[64] = {};
    count = 9;
    HLICT1(&count, QN_HLI_NXD, &f, row.b, seg, field, &ntest, relations, value.b, cursor, nullptr);
    if (f.status == QN_HLI_PAGE_DAMAGED) fail("the database file is damaged; refused", f.status);
    if (f.status != 0) fail("keyed NXD found no instance for key", k);
    d += row.digest();
  }
  t->fetch = seconds_since(start);
  t->fetch_digest = d;
  hli_close(f, fail);
}

}  // namespace bench
