// Damaged database files as a user meets them: a file cut short, a page
// zeroed, moved, renumbered or given another owner, a twin chain that
// comes back to itself.  Each is read three ways (the database engine's
// user program walking it, a MODIFY that looks keys up, SCAN locating a
// key): each names the damaged page and its file, ends with a failure,
// never goes round for ever, never answers a record the file does not
// hold, and writes nothing.  CREATE FILE makes such a file anew when told
// to go on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quarn_run.h"
#include "scan_install.h"

using namespace qn::e2e;

namespace {

constexpr size_t kPage = 4096;
constexpr int kRecords = 1500;

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QUARN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

std::string key(int i) {
  char k[8];
  std::snprintf(k, sizeof k, "E%05d", i);
  return k;
}

// The line hlidemo prints for record i.
std::string listed(int i) {
  char line[64];
  std::snprintf(line, sizeof line, "EMPINFO  %s %-12s %.2f", key(i).c_str(), ("NAME" + std::to_string(i)).c_str(),
                double(i));
  return line;
}

uint16_t word(const std::string& f, size_t at) { return uint16_t(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); }
void set_word(std::string& f, size_t at, uint16_t v) {
  f[at] = char(v & 0xFF);
  f[at + 1] = char(v >> 8);
}
size_t page_at(int n) { return size_t(n - 1) * kPage; }

// EMP with kRecords records, loaded once by a MODIFY run.
const std::string& loaded() {
  static const std::string file = [] {
    const std::string dir = temp_dir();
    write_file(dir + "/EMP.MAS", kEmp);
    std::string typed =
        "CREATE FILE EMP\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n";
    for (int i = 1; i <= kRecords; ++i) typed += key(i) + ",NAME" + std::to_string(i) + "," + std::to_string(i) + "\n";
    typed += "END\nFIN\n";
    Invocation r;
    r.cwd = dir;
    r.args = {"NOMENU"};
    r.input = typed;
    const Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(has(res.out, "ACCEPTED=  1500")) << res.out;
    return read_file(dir + "/EMP.QRN");
  }();
  return file;
}

struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
  int page;            // the page the message names (0: the file's last)
  bool at_open;        // found when the file is opened, before any walk
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> all = {
      {"cut at a page boundary", [](std::string& f) { f.resize(page_at(8)); }, 0, true},
      {"cut inside a page", [](std::string& f) { f.resize(page_at(8) + 1000); }, 0, true},
      {"a page of zeros", [](std::string& f) { f.replace(page_at(8), kPage, std::string(kPage, '\0')); }, 8, false},
      {"two pages swapped",
       [](std::string& f) {
         const std::string five = f.substr(page_at(5), kPage);
         f.replace(page_at(5), kPage, f.substr(page_at(9), kPage));
         f.replace(page_at(9), kPage, five);
       },
       5, false},
      {"a page number changed", [](std::string& f) { set_word(f, page_at(8) + 3982, 9); }, 8, false},
      {"an owner changed", [](std::string& f) { f[page_at(8) + 3978] = 7; }, 8, false},
      {"a twin chain looped to itself",
       [](std::string& f) {
         // The first instance of page 8 (its next-twin pointer is its
         // first word) made to lead to itself.
         set_word(f, page_at(8), 8);
         set_word(f, page_at(8) + 2, uint16_t(4 << 10 | 1));
       },
       8, false},
  };
  return all;
}

struct Damaged {
  std::string dir = temp_dir();
  std::string bytes;
  int pages = 0;
  explicit Damaged(const Damage& d) {
    write_file(dir + "/EMP.MAS", kEmp);
    bytes = loaded();
    pages = int(bytes.size() / kPage);
    d.apply(bytes);
    write_file(dir + "/EMP.QRN", bytes);
  }
  std::string named(const Damage& d) const {
    char text[48];
    std::snprintf(text, sizeof text, "DATABASE DAMAGED AT PAGE %5d FILE ", d.page == 0 ? pages : d.page);
    return text;
  }
};

Invocation quarn_in(const std::string& dir, const std::string& typed, const std::string& program = "") {
  Invocation r;
  r.cwd = dir;
  r.args = {"NOMENU"};
  r.input = typed;
  r.program = program;
  r.timeout_seconds = 20;
  return r;
}

// The user program's walk: every record it lists is one the file was
// loaded with, in order, none twice; then the status of the damage.
TEST(DamagedFile, TheUserProgramsWalkEndsWithTheDamageStatus) {
  {
    // The file as loaded walks whole.
    ASSERT_GE(loaded().size(), 12 * kPage) << "the table damages pages up to 9";
    ASSERT_EQ(word(loaded(), page_at(8) + 3982), 8);
    const std::string dir = temp_dir();
    write_file(dir + "/EMP.MAS", kEmp);
    write_file(dir + "/EMP.QRN", loaded());
    Invocation r;
    r.cwd = dir;
    r.program = std::string(QUARN_DIR) + "/hlidemo";
    r.args = {"EMP"};
    const Result res = run(r);
    ASSERT_EQ(res.status, 0) << res.out.substr(0, 400);
    ASSERT_TRUE(has(res.out, listed(kRecords) + "\nEMPINFO  under SYSTEM  : 1500 instances")) << res.out.substr(0, 400);
  }
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.what);
    Damaged f(d);
    Invocation r;
    r.cwd = f.dir;
    r.program = std::string(QUARN_DIR) + "/hlidemo";
    r.args = {"EMP"};
    r.timeout_seconds = 20;
    const Result res = run(r);
    EXPECT_EQ(res.status, 1) << res.out.substr(0, 400);
    if (d.at_open) {
      EXPECT_EQ(res.out, "open: status 221\n");
      continue;
    }
    std::istringstream lines(res.out);
    std::string line;
    int next = 1, count = 0;
    bool ended = false;
    while (std::getline(lines, line)) {
      if (line == "EMPINFO : NEX  status 221" || line == "EMPINFO : FST  status 221") {
        ended = true;
        continue;
      }
      ASSERT_FALSE(ended) << "after the status: " << line;
      // Ascending keys that the file was loaded with, each once.
      bool found = false;
      for (; next <= kRecords && !found; ++next) found = line == listed(next);
      ASSERT_TRUE(found) << "not a record of the file, or out of order: " << line;
      ++count;
    }
    EXPECT_TRUE(ended) << res.out.substr(res.out.size() > 300 ? res.out.size() - 300 : 0);
    EXPECT_LT(count, kRecords);
    EXPECT_EQ(read_file(f.dir + "/EMP.QRN"), f.bytes) << "nothing written";
  }
}

// MODIFY's look-ups of keys that lie past the damage, and SCAN's LOCATE of
// one: the damage is named, the run ends with a failure, no key is
// answered as missing, nothing is written.
TEST(DamagedFile, ModifyAndScanNameTheDamagedPageAndEndTheRun) {
  const std::string modify =
      "MODIFY FILE EMP\nFREEFORM EMP_ID SALARY\nMATCH EMP_ID\nON MATCH TYPE \"FOUND <EMP_ID> <D.LAST_NAME>\"\n"
      "ON MATCH UPDATE SALARY\nON NOMATCH REJECT\nEND\nE01400,1\nE01450,2\nEND\nFIN\n";
  const std::string scan = "SCAN FILE EMP\nLOCATE EMP_ID=E01400\nTYPE\nEND\nFIN\n";
  for (const Damage& d : damages()) {
    for (const bool through_scan : {false, true}) {
      SCOPED_TRACE(std::string(d.what) + (through_scan ? " (SCAN)" : " (MODIFY)"));
      Damaged f(d);
      const Result res = run(through_scan ? quarn_in(f.dir, scan, scan_quarn()) : quarn_in(f.dir, modify));
      EXPECT_NE(res.status, 0) << res.out;
      EXPECT_TRUE(has(res.out, f.named(d) + "C:")) << res.out;
      EXPECT_TRUE(has(res.out, "EMP.QRN")) << res.out;
      EXPECT_FALSE(has(res.out, "NO MATCH FOUND")) << res.out;
      EXPECT_FALSE(has(res.out, "ACCEPTED=")) << res.out;
      EXPECT_EQ(read_file(f.dir + "/EMP.QRN"), f.bytes) << "nothing written";
    }
  }
}

// CREATE FILE over a file whose page 1 cannot be read: kept when the
// answer to 441 stops it, made anew (empty, and sound) when it goes on.
TEST(DamagedFile, CreateRecreatesAFileWhosePageOneCannotBeRead) {
  const std::vector<std::pair<const char*, std::string>> firsts = {
      {"a zeroed page 1", [] {
         std::string f = loaded();
         f.replace(0, kPage, std::string(kPage, '\0'));
         return f;
       }()},
      {"a file cut inside page 1", loaded().substr(0, 1000)},
      {"an empty file", ""},
  };
  for (const auto& [what, bytes] : firsts) {
    SCOPED_TRACE(what);
    const std::string dir = temp_dir();
    write_file(dir + "/EMP.MAS", kEmp);
    write_file(dir + "/EMP.QRN", bytes);
    Result res = run(quarn_in(dir, "CREATE FILE EMP\nN\nFIN\n"));
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(has(res.out, "(QRN441)")) << res.out;
    EXPECT_EQ(read_file(dir + "/EMP.QRN"), bytes) << "kept";
    res = run(quarn_in(dir, "CREATE FILE EMP\nY\nMODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\n"
                            "ON NOMATCH INCLUDE\nEND\nE00001,NEW,5\nEND\nFIN\n"));
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_TRUE(has(res.out, "ACCEPTED=     1")) << res.out;
    Invocation r;
    r.cwd = dir;
    r.program = std::string(QUARN_DIR) + "/hlidemo";
    r.args = {"EMP"};
    const Result walk = run(r);
    EXPECT_EQ(walk.status, 0) << walk.out;
    EXPECT_EQ(walk.out, "EMPINFO  E00001 NEW          5.00\nEMPINFO  under SYSTEM  : 1 instances (S   )\n");
  }
}

}  // namespace
