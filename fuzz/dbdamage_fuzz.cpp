// Fuzzes the reading of damaged database files.  A small file of one
// sorted segment is loaded once; each input damages a copy of it (cut it
// short, zero a page, swap two pages, overwrite a trailer word, an owner
// byte, or a pointer word of an instance) and reads it the two ways the
// system looks records up: the retrieval walk (FST and NEX under SYSTEM,
// through the HLI) and the keyed search of a new instance's place (INP
// with option 2, the search MODIFY's MATCH makes through the same record
// routines).  Data bytes are never damaged, so every answer can be held
// against the model of the records loaded:
//   - a walk delivers only records the file was loaded with, and ends
//     (a status other than 0) within a bound of calls: a walk that goes
//     on past it is going round a loop (a loop that comes back to the
//     instance it leaves, or to the first of its chain, is found before
//     anything is delivered twice; any other within about twice its
//     length);
//   - a key the file was never loaded with is never found (784);
//   - an undamaged file delivers every record in key order and finds
//     every key it holds.
//
// Input: 6-byte damages (kind, page, two offset bytes, two value bytes),
// then a byte that picks the keys looked up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "private_dir.h"
#include "qn/dbeng/hli.h"
#include "qn/dosname.h"

namespace {

using namespace qn::dbeng;

void check(bool ok, int line = __builtin_LINE()) {
  if (!ok) {
    std::fprintf(stderr, "dbdamage_fuzz: check at line %d failed\n", line);
    std::abort();
  }
}

const char* kMaster =
    "FILENAME=DMG, SUFFIX=QRN,$\n"
    "SEGNAME=TOP, SEGTYPE=S1,$\n"
    "FIELDNAME=KEY, FORMAT=A6,$\n"
    "FIELDNAME=NAME, FORMAT=A10,$\n";

constexpr int kRecords = 800;  // four pages and a bit
constexpr size_t kPage = 4096;
// Where KEY (6 bytes) and NAME (10) lie in an answer (INFO tells).
size_t g_key_at = 0, g_name_at = 6;

std::string g_dir;
std::string g_file;          // the loaded file's bytes
std::set<std::string> g_model;  // the answers of the records loaded

int32_t ld32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p + 0, 4);
  return v;
}
int32_t status_of(const uint8_t* fcb) { return ld32(fcb + FCB_STATUS); }

std::string key(int i) {
  char k[8];
  std::snprintf(k, sizeof k, "K%05d", i);
  return k;
}
std::string record(const std::string& k, int i) {
  std::string r = k;
  std::string name = "N" + std::to_string(i);
  name.resize(10, ' ');
  return r + name;
}

void fcb_for(uint8_t* fcb) {
  std::memset(fcb, ' ', FCB_BYTES);
  std::memcpy(fcb, "DMG     QRN     ", 16);
  std::memcpy(fcb + FCB_RIGHTS, "MODIFY  ", 8);
  std::memset(fcb + FCB_STATUS, 0, FCB_BYTES - FCB_STATUS);
}

int32_t call(uint8_t* fcb, int32_t count, const char* word, void* a4 = nullptr, void* a5 = nullptr,
             void* a6 = nullptr, void* a7 = nullptr) {
  void* args[8] = {a4, a5, a6, a7, nullptr, nullptr, nullptr, nullptr};
  hli_command(&count, word, fcb, args);
  return status_of(fcb);
}

char g_top[8] = {'T', 'O', 'P', ' ', ' ', ' ', ' ', ' '};
char g_system[8] = {'S', 'Y', 'S', 'T', 'E', 'M', ' ', ' '};

// Walks every record under SYSTEM; the answers delivered in order.
std::vector<std::string> walk(uint8_t* fcb, int32_t* end) {
  std::vector<std::string> got;
  const char* word = "FST ";
  // The walk watches each chain for a loop and finds one within about
  // twice its length: a walk that goes on past three times the records
  // (and a few calls for the end) is going round a loop unseen.
  for (int n = 0;; ++n, word = "NEX ") {
    check(n <= 3 * kRecords + 8);
    uint8_t answer[64];
    std::memset(answer, ' ', sizeof answer);
    const int32_t st = call(fcb, 5, word, answer, g_top, g_system);
    if (st != 0) {
      *end = st;
      return got;
    }
    got.push_back(std::string(reinterpret_cast<const char*>(answer) + g_key_at, 6) +
                  std::string(reinterpret_cast<const char*>(answer) + g_name_at, 10));
  }
}

// INP with option 2 of a record with this key: 784 when the key search
// finds an instance of that key.
int32_t look_up(uint8_t* fcb, const std::string& rec) {
  uint8_t values[64];
  std::memset(values, ' ', sizeof values);
  std::memcpy(values + g_key_at, rec.data(), 6);
  std::memcpy(values + g_name_at, rec.data() + 6, 10);
  int32_t option = 2;
  return call(fcb, 6, "INP ", values, g_top, &option);
}

void write_file(const std::string& bytes) {
  std::ofstream out(g_dir + "/DMG.QRN", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  check(bool(out));
}

uint16_t w16(const std::string& f, size_t at) { return uint16_t(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); }
void put16(std::string& f, size_t at, uint16_t v) {
  if (at + 1 >= f.size()) return;
  f[at] = char(v & 0xFF);
  f[at + 1] = char(v >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char t[] = "/tmp/qndbdamage-XXXXXX";
  g_dir = ::mkdtemp(t);
  fuzz::remove_at_exit(g_dir);
  std::ofstream(g_dir + "/DMG.MAS") << kMaster;
  std::string d = qn::dos::to_dos(g_dir);
  qn::dos::select_drive(d[0] - 'A' + 1);
  qn::dos::change_dir(d);
  uint8_t fcb[FCB_BYTES];
  fcb_for(fcb);
  int32_t count = 3, mode = 1;
  hli_open(&count, fcb, &mode);
  check(status_of(fcb) == 0);
  // The answer layout: a count, then 48 bytes a field (its answer
  // position, from 1, at 44).
  static uint8_t info[4 + 48 * 4];
  int32_t zero = 0;
  check(call(fcb, 4, "INFO", info, &zero) == 0 && ld32(info) == 2);
  g_key_at = size_t(ld32(info + 4 + 44) - 1);
  g_name_at = size_t(ld32(info + 4 + 48 + 44) - 1);
  check(g_key_at + 6 <= 64 && g_name_at + 10 <= 64);
  // Loaded in an order of its own, so that the chain's pointers jump
  // between pages.
  for (int i = 0; i < kRecords; ++i) {
    const int k = (i * 37) % kRecords;
    const std::string rec = record(key(2 * k + 2), k);
    check(look_up(fcb, rec) == 0);
    g_model.insert(rec);
  }
  check(call(fcb, 2, "CLO ") == 0);
  std::ifstream in(g_dir + "/DMG.QRN", std::ios::binary);
  g_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  check(g_file.size() >= 4 * kPage && g_file.size() % kPage == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string f = g_file;
  const size_t pages = f.size() / kPage;
  size_t at = 0;
  bool damaged = false;
  for (; at + 6 <= size && at < 6 * 8; at += 6) {
    const uint8_t kind = data[at] % 7;
    const size_t page = data[at + 1] % pages;  // 0-based
    const uint16_t off = uint16_t(data[at + 2] | data[at + 3] << 8);
    const uint16_t value = uint16_t(data[at + 4] | data[at + 5] << 8);
    const size_t base = page * kPage;
    if (base >= f.size()) continue;
    damaged = true;
    switch (kind) {
      case 0:  // cut short, at or inside a page
        f.resize(std::min(f.size(), base + off % (kPage + 1)));
        break;
      case 1:  // a page of zeros
        std::memset(f.data() + base, 0, std::min(kPage, f.size() - base));
        break;
      case 2: {  // two pages swapped
        const size_t other = (value % pages) * kPage;
        if (base + kPage <= f.size() && other + kPage <= f.size()) {
          std::string a = f.substr(base, kPage);
          f.replace(base, kPage, f.substr(other, kPage));
          f.replace(other, kPage, a);
        }
        break;
      }
      case 3:  // a trailer word: next page, owner, capacity, own number, free list, next unused
        put16(f, base + 3976 + 2 * (off % 6), value);
        break;
      case 4:  // the owner byte alone
        if (base + 3978 < f.size()) f[base + 3978] = char(value);
        break;
      case 5: {  // a pointer word of an instance: its page, or its code and position
        const uint16_t words = w16(g_file, 3970 - 20 + 12);  // the segment's instance length
        if (words == 0) break;
        const size_t place = size_t(off % (993 / words)) * words;
        put16(f, base + 4 * place + 2 * (value & 1), uint16_t(value >> 1 | (off & 0x8000)));
        break;
      }
      case 6:  // the root chain pointer of page 1
        put16(f, 3972 + 2 * (off & 1), value);
        break;
    }
  }
  write_file(f);

  uint8_t fcb[FCB_BYTES];
  fcb_for(fcb);
  int32_t count = 3, mode = 0;
  hli_open(&count, fcb, &mode);
  if (status_of(fcb) != 0) {
    check(damaged);
    return 0;
  }
  int32_t end = 0;
  const std::vector<std::string> got = walk(fcb, &end);
  for (const std::string& r : got) check(g_model.count(r) == 1);
  if (!damaged) {
    check(end == 1);
    check(got == std::vector<std::string>(g_model.begin(), g_model.end()));
  }
  // Keyed look-ups: keys the file holds, and keys between them it never
  // held (the loaded keys are even).
  const uint8_t pick = at < size ? data[at] : 0;
  for (int n = 0; n < 6; ++n) {
    const int k = (pick * 13 + n * 71) % kRecords;
    const bool held = n % 2 == 0;
    const std::string rec = record(key(held ? 2 * k + 2 : 2 * k + 1), k);
    const int32_t st = look_up(fcb, rec);
    if (!held) check(st != 784);
    if (!damaged) check(held ? st == 784 : st == 0);
  }
  call(fcb, 2, "CLO ");
  return 0;
}
