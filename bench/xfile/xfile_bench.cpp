// xfile_bench: the external file adapter's reads beside plain readers of
// the same files, in one process, run by hand (never by CI).
//
//   load     100,000 fixture-K records (EMP_ID A6, LAST_NAME A15, SALARY
//            I4) written in random order through QNVVSET's insert slot
//            into EMPK.QVX; timed, no peer
//   pass     the whole store through VSAMX (its first call: the access
//            file, the model, the driver's open; get calls to the end; the
//            end of use) beside the SQLite API on the same file:
//            SELECT r FROM qvx_rec ORDER BY k                  goal <= 3
//   lookups  10,000 exact keys through VSAMX (one EQ test of 10,000
//            values: the adapter's key ranges, one keyed read each)
//            beside a prepared SELECT r FROM qvx_rec WHERE k = ? run
//            10,000 times                                      goal <= 5
//   fix      a 1,000,000-line fixed-column file (fixture F) through VSAMX
//            beside a plain line-reading loop
//
// Arguments name the parts to run (pass, lookups, fix); none runs all.
//
// Each side folds every record it reads into a digest (the count and a
// sum of per-record hashes, so that the order does not matter where it
// may differ); a difference is said and the bench exits with status 1.
// The sides take turns over the rounds (bench/support/samples.h); medians
// with their spread, and each ratio ours over the peer's.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qn/adapt/engine_records.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/routing.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/xfile/vsamx.h"
#include "qn/xfile/vxdrv.h"
#include "samples.h"

using namespace qn;

namespace {

constexpr int kRounds = 7;
constexpr int kRecords = 100000;
constexpr int kLookups = 10000;
constexpr int kFixLines = 1000000;
constexpr int32_t kEmpKLength = 25;
constexpr int32_t kEmpFLength = 27;

const char* const kEmpKMaster =
    "FILENAME=EMPK, SUFFIX=VSAM,$\n"
    "SEGNAME=EMPK, SEGTYPE=S1,$\n"
    "GROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=LAST_NAME, FORMAT=A15, ACTUAL=A15,$\n"
    "FIELDNAME=SALARY, FORMAT=I6, ACTUAL=I4,$\n";
const char* const kEmpKAccess = "FILE=EMPK,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n";
const char* const kEmpFMaster =
    "FILENAME=EMPF, SUFFIX=FIX,$\n"
    "SEGNAME=EMPF, SEGTYPE=S0,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15, ACTUAL=A15,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=I6, ACTUAL=A6,$\n";

bool disagreed = false;

void disagree(const char* what, const std::string& how) {
  std::fprintf(stderr, "xfile_bench: %s: the two sides disagree: %s\n", what, how.c_str());
  disagreed = true;
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "xfile_bench: %s\n", why.c_str());
  std::exit(2);
}

// The records one side read: their count and the sum of their hashes.
struct Digest {
  uint64_t count = 0, sum = 0;
  void add(const void* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    ++count;
    sum += h;
  }
  bool operator==(const Digest& o) const { return count == o.count && sum == o.sum; }
  std::string text() const { return std::to_string(count) + " records, sum " + std::to_string(sum); }
};

void check(const char* what, const Digest& ours, const Digest& theirs, uint64_t want) {
  if (!(ours == theirs)) disagree(what, "ours " + ours.text() + ", the peer's " + theirs.text());
  if (ours.count != want) disagree(what, "ours read " + std::to_string(ours.count) + " of " + std::to_string(want));
}

// A zero-filled block of emulated memory.
farptr area(uint32_t n) {
  const uint16_t sel = mem::alloc(n);
  if (sel == 0) die("no emulated memory");
  const farptr fp = mkfp(sel, 0);
  std::memset(mem::at(fp, n), 0, n);
  return fp;
}

// --- the engine ---------------------------------------------------------

using FilretFn = void();
using VsamxFn = void(int32_t*, uint8_t*, int32_t*, int32_t*, const int32_t*, void*, void*, const int16_t*,
                     const uint8_t*, void*, void*, void*, uint8_t*);
FilretFn* filret = nullptr;
VsamxFn* vsamx = nullptr;

void start_engine() {
  ui::set_quiet(true);
  std::string dos = std::string("C:") + QUARN_DIR;
  for (char& c : dos)
    if (c == '/') c = '\\';
  ::setenv("QRNLOAD", dos.c_str(), 0);
  const mod::hmodule host = mod::load("QNHOST");
  auto* init = reinterpret_cast<int16_t (*)(int16_t)>(mod::sym(host, "_DOCOMMINIT"));
  auto* get = reinterpret_cast<void (*)(uint8_t*)>(mod::sym(host, "_GET_COMMONS"));
  if (!init || !get || init(1) != 0) die("the engine does not start: " + mod::last_error());
  get(commons());
  for (const char* name : {"QNCORE", "QNADAPT", "QNFILE", "QNVSAMX"}) {
    const mod::hmodule m = mod::load(name);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(m ? mod::sym(m, name) : nullptr);
    if (refresh == nullptr) die(std::string(name) + " does not load: " + mod::last_error());
    refresh(commons());
  }
  filret = reinterpret_cast<FilretFn*>(mod::sym(mod::load("QNFILE"), "FILRET"));
  vsamx = reinterpret_cast<VsamxFn*>(mod::sym(mod::load("QNVSAMX"), "VSAMX"));
  if (!filret || !vsamx) die("FILRET or VSAMX is missing");
}

// The FILE clause: the description of NAME in force.
void describe(const std::string& name) {
  std::string line = "FILE " + name;
  line.resize(currnt::COMMAND_LINE.len, ' ');
  std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), line.size());
  currnt::SCAN_POSITION.put(0);
  currnt::CHARS_LEFT.put(int16_t(5 + name.size()));
  currnt::ERROR_FLAG.put(0);
  filret();
  if (currnt::ERROR_FLAG.get() != 0) die("the master " + name + " is refused");
}

// The interface request block over the description in force, as the
// report reader lays it out for a read of segment 1 alone.
struct RequestBlock {
  farptr block = area(512), file_record = area(xfile::filerec::kBytes), error_area = area(xfile::errarea::kBytes),
         request_record = area(xfile::reqrec::kBytes), used = area(8), buffer = area(256);
  uint8_t* e() { return mem::at(block, 512); }
  explicit RequestBlock(const char* suffix) {
    namespace rq = adapt::request;
    rq::SEGMENT_TABLE.set(e(), block_far(Blk::LEVCM));
    rq::FIELD_BLOCK.set(e(), block_far(Blk::RECDES));
    rq::FILE_CONTROL.set(e(), block_far(Blk::FILCTL));
    rq::FIRST_DESCRIPTOR.set(e(), mem::add(block_far(Blk::RECDES), recdes::HEADER_BYTES));
    rq::FIRST_SEGMENT.set(e(), mem::add(block_far(Blk::LEVCM), levcm::SEGMENT_BASE));
    int32_t row = -1;
    NTGTYP(suffix, &row);
    if (row < 0) die(std::string("no interface row for ") + suffix);
    rq::INTERFACE_ROW.set(e(), row);
    xfile::reqrec::MAX_RECORD_LENGTH.set(mem::at(request_record, xfile::reqrec::kBytes),
                                         levcm::DATA_LENGTH.at(1).get());
    xfile::request::REQUEST_RECORD.set(e(), request_record);
    xfile::request::ERROR_AREA.set(e(), error_area);
    xfile::request::FILE_RECORD.set(e(), file_record);
    mem::at(used, 8)[0] = 0x80;
    xfile::request::REFERRED_SEGMENTS.set(e(), used);
  }
  int32_t error_code() { return xfile::filerec::ERROR_CODE.get(mem::at(file_record, xfile::filerec::kBytes)); }
};

// The first calls of the reads through VSAMX (the access file, the model,
// the driver's open), timed apart.
bench::Samples open_seconds;

// One read of the file through VSAMX: the first call (with the screening
// tests in GTEST, if any), get calls on segment 1 to the end, the end of
// use; every record into the digest.
Digest read_through_vsamx(RequestBlock& r, int32_t length_wanted) {
  Digest d;
  const int16_t* first_tests = reinterpret_cast<const int16_t*>(gtest::SEGMENT_WORD.at(1).ptr());
  const uint8_t* tests = gtest::TEST_TABLE.ptr();
  uint8_t* buffer = mem::at(r.buffer, 256);
  int32_t length = INT32_MIN, occurs = 0, segment = 1, status = 0;
  const auto t0 = std::chrono::steady_clock::now();
  vsamx(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, first_tests, tests, nullptr, nullptr, nullptr,
        r.e());
  if (length == xfile::kEndOfData) die("VSAMX's first call failed, error " + std::to_string(r.error_code()));
  for (bool first = true;; first = false) {
    length = 0;
    segment = 1;
    vsamx(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, first_tests, tests, nullptr, nullptr,
          nullptr, r.e());
    // The first get call opens the file's path: part of the open.
    if (first) open_seconds.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (length <= 0) break;
    if (length != length_wanted) die("VSAMX delivered " + std::to_string(length) + " bytes");
    d.add(buffer, size_t(length));
  }
  if (length < 0 || r.error_code() != 0) die("VSAMX failed, error " + std::to_string(r.error_code()));
  status = -1;
  vsamx(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        r.e());
  return d;
}

// --- the driver's insert slot --------------------------------------------

struct DriverSlots {
  farptr record = area(vxdrv::kDriverRecordBytes), table = area(vxdrv::kTableBytes), status = area(vxdrv::kStatusBytes),
         pair = area(vxdrv::kPairBytes), out = area(4);
  DriverSlots() {
    const mod::hmodule m = mod::load("QNVVSET");
    auto* entry = reinterpret_cast<vxdrv::EntryFn*>(m ? mod::sym(m, "VVSET") : nullptr);
    if (entry == nullptr) die("QNVVSET does not load");
    vxdrv::DRIVER_TABLE.set(mem::at(record, vxdrv::kDriverRecordBytes), table);
    if (entry(record) != 0) die("VVSET filled no table");
  }
  template <typename F>
  F* slot(uint32_t off) {
    return code::as<F>(ld<uint32_t>(mem::at(table, vxdrv::kTableBytes), off));
  }
  uint8_t* st() { return mem::at(status, vxdrv::kStatusBytes); }
  void ok(const char* what) {
    if (vxdrv::ST_RETURN.get(st()) == 0) return;
    const int32_t n = std::clamp(vxdrv::ST_TEXT_LENGTH.get(st()), 0, vxdrv::kMaxText);
    std::string text = n > 0 ? std::string(reinterpret_cast<const char*>(mem::at(vxdrv::ST_TEXT.get(st()), uint32_t(n))),
                                           size_t(n))
                             : std::string();
    die(std::string("the driver's ") + what + " failed: " + text);
  }
};

// 100,000 records into EMPK.QVX through the insert slot, in random order;
// the ids, in key order.
std::vector<std::string> load_store(double* seconds) {
  std::vector<std::string> ids;
  for (int i = 0; i < kRecords; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "E%05d", i);
    ids.push_back(id);
  }
  std::vector<std::string> order = ids;
  std::shuffle(order.begin(), order.end(), std::mt19937(48));
  DriverSlots d;
  *seconds = bench::timed([&] {
    d.slot<vxdrv::ConnectFn>(vxdrv::kSlotConnect)(0, d.status, 0);
    d.ok("connect");
    const farptr name = area(8);
    std::memcpy(mem::at(name, 8), "EMPK    ", 8);
    d.slot<vxdrv::BeginUseFn>(vxdrv::kSlotBeginUse)(0, name, d.status);
    // The physical file record, the primary path entry and its key segment
    // (EMP_ID: record offset 0, 6 bytes, class 6).
    const farptr file = area(52), path = area(vxdrv::kPathEntryBytes), key = area(vxdrv::kKeySegmentBytes);
    std::memcpy(mem::at(file, 8), "EMPK    ", 8);
    uint8_t* pe = mem::at(path, vxdrv::kPathEntryBytes);
    std::memcpy(pe + vxdrv::PE_NAME, "EMPK    ", 8);
    std::memset(pe + vxdrv::PE_OPTIONS, ' ', 8);
    vxdrv::PE_FILE_RECORD.set(pe, file);
    vxdrv::PE_CURSORS.set(pe, 1);
    vxdrv::PE_UPDATE.set(pe, 1);
    vxdrv::PE_PRIMARY.set(pe, 1);
    vxdrv::PE_KEY_LENGTH.set(pe, 6);
    vxdrv::PE_FIRST_KEY_SEGMENT.set(pe, key);
    uint8_t* ks = mem::at(key, vxdrv::kKeySegmentBytes);
    vxdrv::KS_LENGTH.set(ks, 6);
    vxdrv::KS_CLASS.set(ks, 6);
    const farptr user = area(12);
    std::memset(mem::at(user, 12), ' ', 12);
    d.slot<vxdrv::OpenFileFn>(vxdrv::kSlotOpenFile)(file + vxdrv::PF_IDENTIFIER, user, file, path,
                                                    path + vxdrv::PE_OPTIONS, key, 1, 0, vxdrv::kModeKeyed, 1,
                                                    d.out, d.status);
    d.ok("open file");
    const uint32_t handle = ld<uint32_t>(mem::at(d.out, 4));
    vxdrv::PAIR_LENGTH.set(mem::at(d.pair, 8), kEmpKLength);
    d.slot<vxdrv::OpenPathFn>(vxdrv::kSlotOpenPath)(handle, d.out, d.pair, d.status);
    d.ok("open path");
    const uint32_t p = ld<uint32_t>(mem::at(d.out, 4));
    const farptr in = area(vxdrv::kPairBytes), rec = area(kEmpKLength);
    vxdrv::PAIR_LENGTH.set(mem::at(in, 8), kEmpKLength);
    vxdrv::PAIR_RECORD.set(mem::at(in, 8), rec);
    std::mt19937 rng(7);
    for (const std::string& id : order) {
      char r[kEmpKLength + 1];
      std::snprintf(r, sizeof r, "%s%-15s", id.c_str(), ("NAME" + std::to_string(rng() % 100000)).c_str());
      const int32_t salary = int32_t(rng() % 200000);
      std::memcpy(r + 21, &salary, 4);
      std::memcpy(mem::at(rec, kEmpKLength), r, kEmpKLength);
      d.slot<vxdrv::InsertFn>(vxdrv::kSlotInsert)(p, in, d.status, 0);
      d.ok("insert");
    }
    d.slot<vxdrv::CloseFileFn>(vxdrv::kSlotCloseFile)(handle, d.status);
    d.ok("close");
    d.slot<vxdrv::EndUseFn>(vxdrv::kSlotEndUse)(d.status);
    d.slot<vxdrv::DisconnectFn>(vxdrv::kSlotDisconnect)(d.status);
  });
  return ids;
}

// --- the SQLite side -------------------------------------------------------

sqlite3* open_peer(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("SQLite does not open the store");
  return db;
}

Digest sqlite_pass() {
  Digest d;
  sqlite3* db = open_peer("EMPK.QVX");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT r FROM qvx_rec ORDER BY k", -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) d.add(sqlite3_column_blob(s, 0), size_t(sqlite3_column_bytes(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return d;
}

Digest sqlite_lookups(const std::vector<std::string>& keys) {
  Digest d;
  sqlite3* db = open_peer("EMPK.QVX");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT r FROM qvx_rec WHERE k = ?", -1, &s, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const std::string& k : keys) {
    sqlite3_bind_blob(s, 1, k.data(), int(k.size()), SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW) d.add(sqlite3_column_blob(s, 0), size_t(sqlite3_column_bytes(s, 0)));
    sqlite3_reset(s);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return d;
}

// One EQ test on EMP_ID (field 2) with the keys as its values, in engine
// core as the screening reader leaves them; segment 1's first test.
struct KeyTest {
  int32_t size = 0, address = 0;
  explicit KeyTest(const std::vector<std::string>& keys) {
    size = int32_t(keys.size() * 6);
    int32_t rc = 1;
    YGETCR(&size, &address, &rc);
    if (rc != 0 || address == 0) die("no engine core for the keys");
    uint8_t* v = ia::ptr(uint32_t(address), uint32_t(size));
    for (size_t i = 0; i < keys.size(); ++i) std::memcpy(v + 6 * i, keys[i].data(), 6);
    uint8_t* t = gtest::TEST_TABLE.ptr();
    std::memset(t, 0, adapt::kr::kTestBytes);
    adapt::kr::TEST_FIELD.set(t, 2);
    adapt::kr::TEST_RELATION.set(t, 1);
    adapt::kr::TEST_TYPE.set(t, 6);
    adapt::kr::TEST_COUNT.set(t, uint16_t(keys.size()));
    adapt::kr::TEST_LENGTH.set(t, 5);
    adapt::kr::TEST_VALUES_LOW.set(t, uint16_t(uint32_t(address)));
    adapt::kr::TEST_VALUES_HIGH.set(t, uint8_t(uint32_t(address) >> 16));
    adapt::kr::TEST_NEXT.set(t, 0);
    gtest::SEGMENT_WORD.at(1).put(1);
  }
  ~KeyTest() {
    gtest::SEGMENT_WORD.at(1).put(0);
    int32_t rc = 0;
    YFRECR(&size, &address, &rc);
  }
};

// --- the fixed-column pair ---------------------------------------------------

void write_fix_file() {
  std::ofstream out("EMPF.DAT", std::ios::binary);
  char line[64];
  for (int i = 0; i < kFixLines; ++i) {
    std::snprintf(line, sizeof line, "F%05d%-15s%06d\r\n", i % 100000, ("NAME" + std::to_string(i)).c_str(),
                  (i * 37) % 1000000);
    out << line;
  }
  if (!out) die("EMPF.DAT cannot be written");
}

Digest plain_lines() {
  Digest d;
  FILE* f = std::fopen("EMPF.DAT", "rb");
  if (f == nullptr) die("EMPF.DAT cannot be read");
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    d.add(line, n);
  }
  std::fclose(f);
  return d;
}

void report(const char* what, const bench::Pair& p, const char* peer, double goal) {
  const double ratio = p.theirs.median() > 0 ? p.ours.median() / p.theirs.median() : 0;
  std::printf("%-8s VSAMX %s ms   %s %s ms   ratio %s", what, bench::shown(p.ours, 1e3).c_str(), peer,
              bench::shown(p.theirs, 1e3).c_str(), bench::ratio_shown(p.ours, p.theirs).c_str());
  if (goal > 0) std::printf("   goal <= %.0f: %s", goal, ratio <= goal ? "met" : "MISSED");
  std::printf("\n");
}

}  // namespace

// Arguments name the parts to run (pass, lookups, fix); none runs all.
int main(int argc, char** argv) {
  auto part = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  char made[] = "/tmp/xfile-bench-XXXXXX";
  if (::mkdtemp(made) == nullptr || ::chdir(made) != 0) die("no work directory");
  start_engine();
  std::ofstream("EMPK.MAS") << kEmpKMaster;
  std::ofstream("EMPK.ACX") << kEmpKAccess;
  std::ofstream("EMPF.MAS") << kEmpFMaster;
  std::ofstream("EMPF.ACX") << "FILE=EMPF,$\n";

  double load_seconds = 0;
  const std::vector<std::string> ids = load_store(&load_seconds);
  std::printf("load     %d records through the insert slot: %.1f ms\n", kRecords, load_seconds * 1e3);
  // The store reads back whole and in key order through SQLite.
  if (sqlite_pass().count != uint64_t(kRecords)) disagree("load", "the store does not hold every record");

  describe("EMPK");
  if (part("pass")) {
    RequestBlock r("VSAM    ");
    Digest ours, theirs;
    const bench::Pair p = bench::alternate(
        kRounds, [&] { ours = read_through_vsamx(r, kEmpKLength); }, [&] { theirs = sqlite_pass(); });
    check("pass", ours, theirs, kRecords);
    report("pass", p, "SQLite", 3);
    std::printf("         of which VSAMX's open (access file, model, the store's open and check): %s ms\n",
                bench::shown(open_seconds, 1e3).c_str());
  }
  if (part("lookups")) {
    std::vector<std::string> keys;
    std::mt19937 rng(10);
    std::vector<std::string> pool = ids;
    std::shuffle(pool.begin(), pool.end(), rng);
    keys.assign(pool.begin(), pool.begin() + kLookups);
    RequestBlock r("VSAM    ");
    KeyTest test(keys);
    Digest ours, theirs;
    const bench::Pair p = bench::alternate(
        kRounds, [&] { ours = read_through_vsamx(r, kEmpKLength); }, [&] { theirs = sqlite_lookups(keys); });
    check("lookups", ours, theirs, kLookups);
    report("lookups", p, "SQLite", 5);
  }

  if (part("fix")) {
    write_fix_file();
    describe("EMPF");
    RequestBlock r("FIX     ");
    Digest ours, theirs;
    const bench::Pair p = bench::alternate(
        kRounds, [&] { ours = read_through_vsamx(r, kEmpFLength); }, [&] { theirs = plain_lines(); });
    check("fix", ours, theirs, kFixLines);
    report("fix", p, "lines", 0);
  }
  std::error_code gone;
  std::filesystem::remove_all(made, gone);
  return disagreed ? 1 : 0;
}
