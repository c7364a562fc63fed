// The record layer's start through the module exports, over the engine's
// own blocks and page cache: FILRET reads a master into the description
// blocks, QRNFST creates the missing data file (the same file the
// database-file library creates for that master) and sets it up from page
// 1, and a FILRET of an existing file sets it up at once.  Damaged or
// unreadable input ends in the status and changes nothing on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/page.h"
#include "qn/module.h"

extern "C" void QNCORE(const uint8_t* table);

using namespace qn;

namespace {

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A hex dump with bytes 3989-3999 of each page masked, runs of equal lines
// written once and followed by "*" (the form of the library's golden files).
std::string dump(const std::vector<uint8_t>& bytes) {
  std::ostringstream out;
  std::string previous;
  bool starred = false;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    std::ostringstream line;
    for (size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
      const size_t in_page = i % dbfile::PAGE_BYTES;
      char hex[4];
      if (in_page >= 3989 && in_page <= 3999) std::snprintf(hex, sizeof hex, " ..");
      else std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
      line << hex;
    }
    if (line.str() == previous && at % dbfile::PAGE_BYTES != 0) {
      if (!starred) out << "*\n";
      starred = true;
      continue;
    }
    char head[32];
    std::snprintf(head, sizeof head, "%05zx:", at);
    out << head << line.str() << "\n";
    previous = line.str();
    starred = false;
  }
  return out.str();
}

std::string text_of(const std::string& path) {
  std::vector<uint8_t> b = slurp(path);
  return std::string(b.begin(), b.end());
}

// The master the library's "one" golden file was made for (its data
// file takes the master's name).
const char* const kOne =
    "FILENAME=ONE, SUFFIX=QRN,$\n"
    "SEGNAME=CARS, SEGTYPE=S1,$\n"
    "FIELDNAME=MODEL, ALIAS=M, FORMAT=A20,$\n";

struct RecordLayer : ::testing::Test {
  qn::test::Host host;
  std::string dir, was;
  using Routine = void();
  Routine* filret = nullptr;
  Routine* qrnfst = nullptr;
  Routine* checkf = nullptr;

  // One directory for the whole program: the engine takes its current
  // directory once.
  static const std::string& work_dir() {
    static const std::string d = [] {
      char t[] = "/tmp/qnreclayer-XXXXXX";
      return std::string(::mkdtemp(t) ? t : "");
    }();
    return d;
  }

  void SetUp() override {
    dir = work_dir();
    ASSERT_FALSE(dir.empty());
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ASSERT_EQ(host.docomminit(1), 0);
    QNCORE(qn::commons());
    bins::PAGE_BUFFERS.put(4);
    bins::FIRST_BUFFER_POSITION.put(0);
    bins::BUFFER_WORDS.put(1024);
    passcm::PAGE_KEY.put(dbfile::BUILT_IN_PAGE_KEY);
    std::memset(passcm::DBA_PASSWORD.ptr(), ' ', 8);
    filret = bind("QNFILE", "FILRET");
    checkf = bind("QNFILE", "CHECKF");
    qrnfst = bind("QNSHARE", "QRNFST");
  }

  void TearDown() override {
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
    std::system(("rm -f '" + dir + "'/*").c_str());
  }

  Routine* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, module));
    if (refresh) refresh(qn::commons());
    auto* r = reinterpret_cast<Routine*>(mod::sym(h, entry));
    if (!r) ADD_FAILURE() << module << " has no " << entry;
    return r;
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }

  // FILRET as the FILE clause calls it.
  bool describe(const std::string& name) {
    std::string line = "FILE " + name;
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(int16_t(5 + name.size()));
    currnt::ERROR_FLAG.put(0);
    filret();
    return currnt::ERROR_FLAG.get() == 0;
  }

  std::string bytes(const Bytes<Blk::RECDES>& b) { return std::string(reinterpret_cast<const char*>(b.ptr()), b.len); }
};

TEST_F(RecordLayer, FilretLeavesTheWordsItsCallersRead) {
  write("EMP.MAS",
        "FILENAME=EMP, SUFFIX=QUARN,$\n"
        "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
        "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A9,$\n"
        "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D12.2,$\n");
  ASSERT_TRUE(describe("EMP")) << currnt::STATUS.get();
  EXPECT_EQ(recdes::FIELD_COUNT.get(), 2);
  EXPECT_EQ(recdes::OWN_FIELDS.get(), 2);
  EXPECT_EQ(recdes::FIRST_SEGMENT_RECORD.get(), 0);
  EXPECT_EQ(bytes(recdes::FILE_NAME), "EMP     ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::SUFFIX.ptr()), 8), "QRN     ");
  EXPECT_EQ(bytes(recdes::DESCRIPTION_NAME), "EMP     ");
  // The work record: SALARY (a double, on a multiple of 8) ends at 24; 12
  // bytes more, on a multiple of 4.
  EXPECT_EQ(recdes::FIELD_POSITION.at(2).get(), 16);
  EXPECT_EQ(recdes::FIELD_POSITION.at(3).get(), 36);
  EXPECT_EQ(levcm::SEGMENT_COUNT.get(), 1);
  EXPECT_EQ(filctl::FIRST_FILE.get(), 1);
  EXPECT_EQ(filsts::CURRENT_FILE.get(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(filctl::file_name(1).ptr()), 8), "EMP     ");
  EXPECT_EQ(filctl::READ_ONLY.at(1).get(), 0);
  EXPECT_EQ(filctl::REGISTRATION.at(1).get(), 1) << "the file may be changed";
  EXPECT_EQ(filctl::HIGHEST_PAGE.at(1).get(), 0) << "no data file yet";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(filctl::remote_node(1).ptr()), 8), std::string(8, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(filctl::suffix(1).ptr()), 8), std::string(8, ' '));
  EXPECT_EQ(passcm::FRESH_DESCRIPTION.get(), 0);
}

TEST_F(RecordLayer, QrnfstCreatesTheMissingFileAsTheLibraryDoesAndSetsItUp) {
  write("ONE.MAS", kOne);
  ASSERT_TRUE(describe("ONE"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  const std::string golden = std::string(QUARN_SOURCE_ROOT) + "/localdb/dbfile/tests/golden/created-one-oneseg.hex";
  EXPECT_EQ(dump(slurp(dir + "/ONE.QRN")), text_of(golden));
  EXPECT_EQ(filctl::HIGHEST_PAGE.at(1).get(), 1);
  EXPECT_EQ(filsts::CURRENT_FILE.get(), 1);

  // The file now exists: the next FILRET sets it up from page 1 at once,
  // and QRNFST leaves it as it is.
  ASSERT_TRUE(describe("ONE")) << currnt::STATUS.get();
  EXPECT_EQ(filctl::HIGHEST_PAGE.at(1).get(), 1);
  const std::vector<uint8_t> before = slurp(dir + "/ONE.QRN");
  qrnfst();
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  EXPECT_EQ(slurp(dir + "/ONE.QRN"), before);

  // A run that only prepares the file makes it afresh.
  std::ofstream(dir + "/ONE.QRN", std::ios::app) << std::string(4096, 'x');
  funcm::VERB.put(7);
  ASSERT_TRUE(describe("ONE"));
  qrnfst();
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  EXPECT_EQ(dump(slurp(dir + "/ONE.QRN")), text_of(golden));
}

TEST_F(RecordLayer, BadInputEndsInItsStatusAndWritesNothing) {
  write("ONE.MAS", kOne);
  struct Case {
    const char* what;
    std::string data;  // ONE.QRN, "" for none
    std::string master;
    int32_t status;
  };
  std::string damaged(4096, '\0');
  const Case cases[] = {
      {"no master", "", "", 216},
      {"an unknown SUFFIX", "", "FILENAME=ONE, SUFFIX=NOSUCH,$\nSEGNAME=CARS, SEGTYPE=S1,$\n"
                                "FIELDNAME=MODEL, ALIAS=M, FORMAT=A20,$\n", 428},
      {"a damaged page 1", damaged, kOne, 335},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((dir + "/ONE.MAS").c_str());
    ::unlink((dir + "/ONE.QRN").c_str());
    if (!c.master.empty()) write("ONE.MAS", c.master);
    if (!c.data.empty()) write("ONE.QRN", c.data);
    EXPECT_FALSE(describe("ONE"));
    EXPECT_EQ(currnt::STATUS.get(), c.status);
    EXPECT_EQ(recdes::FIELD_COUNT.get(), 0);
    EXPECT_EQ(bytes(recdes::DESCRIPTION_NAME), std::string(8, ' '));
    if (c.data.empty()) EXPECT_NE(::access((dir + "/ONE.QRN").c_str(), F_OK), 0) << "nothing was made";
    else EXPECT_EQ(text_of(dir + "/ONE.QRN"), c.data) << "nothing was written";
  }
}

TEST_F(RecordLayer, CheckfClearDropsEveryDescription) {
  write("ONE.MAS", kOne);
  ASSERT_TRUE(describe("ONE"));
  std::string line = "CLEAR * ";
  line.resize(140, ' ');
  std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
  currnt::SCAN_POSITION.put(0);
  currnt::CHARS_LEFT.put(8);
  checkf();
  EXPECT_EQ(recdes::FIELD_COUNT.get(), 0);
  EXPECT_EQ(recdes::OWN_FIELDS.get(), 0);
  EXPECT_EQ(levcm::SEGMENT_COUNT.get(), 0);
  EXPECT_EQ(filctl::FILE_COUNT.get(), 0);
  EXPECT_EQ(bytes(recdes::DESCRIPTION_NAME), std::string(8, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(filctl::file_name(1).ptr()), 8), std::string(8, '\0'));
}

}  // namespace
