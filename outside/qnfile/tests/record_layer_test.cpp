// The record layer's start through the module exports, over the engine's
// own blocks and page cache: FILRET reads a master into the description
// blocks, QRNFST creates the missing data file (the same file the
// database-file library creates for that master) and sets it up from page
// 1, and a FILRET of an existing file sets it up at once.  Damaged or
// unreadable input ends in the status and changes nothing on disk.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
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
#include "qn/blocks/parms.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/smcm.h"
#include "qn/commons.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/directory.h"
#include "qn/work_storage.h"
#include "qn/exit.h"
#include "qn/dbfile/page.h"
#include "qn/iaddr.h"
#include "qn/module.h"
#include "qn/page_pool.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/statcm.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/store.h"
#include "qn/dbfile/walk.h"
#include "qn/dbfile/screen.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/qualified_names.h"
#include "qn/dosname.h"
#include "qn/bytes.h"
#include "qndbeng.h"
#include "qndbeng.h"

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
      static char made[sizeof t];
      if (::mkdtemp(t) == nullptr) return std::string();
      std::memcpy(made, t, sizeof t);
      // The directory goes when the program ends.
      std::atexit([] { std::system((std::string("rm -rf '") + made + "'").c_str()); });
      return std::string(made);
    }();
    return d;
  }

  void SetUp() override {
    dir = work_dir();
    ASSERT_FALSE(dir.empty());
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    // The engine's blocks and core are made once for the program.
    static const int16_t started = [this] {
      const int16_t rc = host.docomminit(1);
      QNCORE(qn::commons());
      return rc;
    }();
    ASSERT_EQ(started, 0);
    host.refresh();
    // No page of an earlier test stays in the cache or open.
    BASCLO("*");
    for (uint32_t b = 1; b <= bins::MAX_BUFFERS; ++b) {
      bins::PAGE_NUMBER.at(b).put(0);
      bins::BUFFER_FILE.at(b).put(0);
      bins::BUFFER_AGE.at(b).put(0);
    }
    std::memset(bins::CHANGED_PAGES.ptr(), 0, bins::CHANGED_PAGES.len);
    funcm::VERB.put(0);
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
  EXPECT_EQ(recdes::FIELD_SOURCE_OFFSET.at(1).get(), 0);
  EXPECT_EQ(recdes::FIELD_SOURCE_OFFSET.at(2).get(), 16) << "in the instance as in the record";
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
  const Case cases[] = {
      {"no master", "", "", 216},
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
  // A damaged page 1 (zeros: it names no page as its own) is reported
  // with the page and the file, and the engine ends; nothing is written.
  const std::string damaged(4096, '\0');
  write("ONE.MAS", kOne);
  write("ONE.QRN", damaged);
  testing::internal::CaptureStdout();
  EXPECT_THROW(describe("ONE"), EngineExit);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("DATABASE DAMAGED AT PAGE     1 FILE "), std::string::npos) << out;
  EXPECT_EQ(text_of(dir + "/ONE.QRN"), damaged) << "nothing was written";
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

// ---- the small routines of the shared module --------------------------------

template <typename F>
F* share(const char* entry) {
  auto* f = reinterpret_cast<F*>(mod::sym(mod::load("QNSHARE"), entry));
  if (!f) ADD_FAILURE() << "QNSHARE has no " << entry;
  return f;
}

TEST_F(RecordLayer, WorkStorageIsAChainOfLabelledBlocks) {
  auto* getsp = share<void(int32_t*, const int32_t*, int32_t*)>("GETSP");
  auto* freesp = share<void(int32_t*)>("FREESP");
  int32_t head = 0, first = 0, second = 0;
  const int32_t size = 100, none = 0;
  getsp(&head, &size, &first);
  ASSERT_NE(first, 0);
  EXPECT_EQ(head, first - 8);
  const uint8_t* h1 = ia::ptr(uint32_t(first - 16), 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h1), 8), "GETSP   ");
  EXPECT_EQ(workstorage::LINK.get(h1), 0);
  EXPECT_EQ(workstorage::SIZE.get(h1), 132);
  std::memset(ia::ptr(uint32_t(first), 100), 0xAB, 100);  // the caller's storage is all its own
  getsp(&head, &none, &second);
  ASSERT_NE(second, 0) << "a size of 0 still takes a block";
  EXPECT_EQ(head, second - 8);
  EXPECT_EQ(ld<int32_t>(ia::ptr(uint32_t(second - 8), 4)), first - 8) << "linked to the first block";
  freesp(&head);
  EXPECT_EQ(head, 0);
}

TEST_F(RecordLayer, BitMapsAreReadFromTheirHighBit) {
  auto* firstb = share<void(const int32_t*, const uint8_t*, int32_t*)>("FIRSTB");
  auto* isbts = share<int32_t(const int32_t*, const int32_t*, const uint8_t*)>("ISBTS");
  auto* ptol = share<void(int32_t*, int32_t*, const uint8_t*, const int32_t*)>("PTOL");
  struct Case {
    std::vector<uint8_t> map;
    int32_t count, first_set;
    int32_t from, to, any;
  };
  const Case cases[] = {
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, 64, 1, 2, 64, 0},
      {{0x00, 0x01, 0, 0, 0, 0, 0, 0}, 64, 16, 16, 16, 1},
      {{0x00, 0x01, 0, 0, 0, 0, 0, 0}, 15, 0, 1, 15, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x01}, 64, 64, 60, 64, 1},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 64, 0, 1, 64, 0},
  };
  for (const Case& c : cases) {
    int32_t n = -1;
    firstb(&c.count, c.map.data(), &n);
    EXPECT_EQ(n, c.first_set);
    EXPECT_EQ(isbts(&c.from, &c.to, c.map.data()) != 0, c.any != 0) << c.from << "-" << c.to;
  }
  const uint8_t segments[8] = {0xA0, 0, 0, 0, 0, 0, 0, 0x01};
  int32_t list[64] = {}, count = 0;
  const int32_t two = 2;
  ptol(list, &count, segments, &two);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 3);
  EXPECT_EQ(list[2], 64);
}

TEST_F(RecordLayer, FieldsOfRecordImagesAreResetMovedAndCompared) {
  write("EMP.MAS",
        "FILENAME=EMP,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
        "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
        "FIELDNAME=PAY, ALIAS=P, FORMAT=I6,$\n"
        "FIELDNAME=NOTE, ALIAS=N, FORMAT=A3,$\n");
  ASSERT_TRUE(describe("EMP"));
  auto* sfinit = share<void(const int32_t*, const int32_t*, uint8_t*, const uint8_t*)>("SFINIT");
  auto* deprs = share<void(const int32_t*, const int32_t*, const uint8_t*, uint8_t*, const uint8_t*)>("DEPRS");
  auto* rclc = share<int32_t(const int32_t*, const int32_t*, const uint8_t*, const uint8_t*)>("RCLC");
  const uint8_t* d = recdes::descriptor(1).ptr();
  const int32_t one = 1, two = 2, three = 3;
  const int at1 = recdes::FIELD_POSITION.at(1).get(), at2 = recdes::FIELD_POSITION.at(2).get(),
            at3 = recdes::FIELD_POSITION.at(3).get();
  std::vector<uint8_t> record(64, 0xEE);
  sfinit(&one, &three, record.data(), d);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[at1]), 6), "      ");
  EXPECT_EQ(ld<int32_t>(&record[at2]), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[at3]), 3), "   ");
  EXPECT_EQ(record[63], 0xEE) << "only the fields change";

  // Instance data at the source offsets the descriptors give.
  recdes::FIELD_SOURCE_OFFSET.at(1).put(0);
  recdes::FIELD_SOURCE_OFFSET.at(2).put(8);
  std::vector<uint8_t> instance(64, 0);
  std::memcpy(&instance[recdes::FIELD_SOURCE_OFFSET.at(1).get()], "E00042", 6);
  st<int32_t>(&instance[recdes::FIELD_SOURCE_OFFSET.at(2).get()], 1234);
  deprs(&one, &two, instance.data(), record.data(), d);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[at1]), 6), "E00042");
  EXPECT_EQ(ld<int32_t>(&record[at2]), 1234);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[at3]), 3), "   ") << "field 3 not moved";

  std::vector<uint8_t> other = record;
  EXPECT_EQ(rclc(&one, &three, record.data(), other.data()), 0);
  other[at3] = 'X';
  EXPECT_EQ(rclc(&one, &two, record.data(), other.data()), 0) << "field 3 lies outside the range";
  EXPECT_NE(rclc(&one, &three, record.data(), other.data()), 0);
}

TEST_F(RecordLayer, PointerWordsAreMadeAndTakenApart) {
  auto* upoint = share<void(const uint32_t*, int32_t*, int32_t*, int32_t*)>("UPOINT");
  auto* npoint = share<void(uint32_t*, const int32_t*, const int32_t*, const int32_t*)>("NPOINT");
  struct Case {
    int32_t kind, position, page;
    bool fits;
  };
  const Case cases[] = {
      {1, 1, 1, true},      {7, 1023, 65535, true}, {63, 0, 0, true},  {0, 0, 0, true},
      {64, 1, 1, false},    {1, 1024, 1, false},    {1, 1, 65536, false}, {-1, 1, 1, false},
  };
  for (const Case& c : cases) {
    uint32_t word = 0xDEADBEEF;
    npoint(&word, &c.kind, &c.position, &c.page);
    int32_t kind = -1, position = -1, page = -1;
    upoint(&word, &kind, &position, &page);
    if (c.fits) {
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(position, c.position);
      EXPECT_EQ(page, c.page);
    } else {
      EXPECT_EQ(word, 0u) << c.kind << " " << c.position << " " << c.page;
      EXPECT_EQ(position, 0) << "no instance";
    }
  }
  // The word as an instance stores it: the page first, then position and kind.
  uint32_t word = 0;
  const int32_t kind = 4, position = 3, page = 0x0102;
  npoint(&word, &kind, &position, &page);
  uint8_t stored[4];
  st<uint32_t>(stored, word);
  EXPECT_EQ(stored[0], 0x02);
  EXPECT_EQ(stored[1], 0x01);
}

TEST_F(RecordLayer, PactesFillsATestTheWalkEvaluates) {
  using Pactes = void(uint8_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                      const int32_t*, const int32_t*, const int32_t*, const int32_t*);
  auto* pactes = share<Pactes>("PACTES");
  // Values at address 0x000100 of the test's resolver: 42 and 50.
  std::vector<uint8_t> values(512, 0);
  st<int32_t>(&values[0x100], 42);
  st<int32_t>(&values[0x104], 50);
  dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
  dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
  dbfile::LocalStore store(b, files);
  dbfile::Db db{b, store, [&](uint32_t a, uint32_t n) -> const uint8_t* {
                  return (a & 0xFFFF) + n <= values.size() ? values.data() + (a & 0xFFFF) : nullptr;
                }};
  struct Case {
    int32_t relation, count, stored;
    int holds;
  };
  // The instance holds 45 at offset 4.
  const Case cases[] = {
      {1, 1, 45, 0}, {1, 2, 50, 1}, {3, 2, 45, 1}, {7, 1, 45, 1}, {6, 1, 45, 0}, {14, 2, 45, 1}, {13, 2, 45, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> instance(16, 0);
    st<int32_t>(&instance[4], c.stored);
    const int32_t field = 1, type = 1, offset = 4, stored_length = 4, length = 0, address = 0x100, next = 0;
    pactes(block_ptr(Blk::GTEST, dbfile::test_offset(1), 16), &field, &c.relation, &type, &c.count, &offset,
           &stored_length, &length, &address, &next);
    EXPECT_EQ(dbfile::evaluate_tests(db, 1, instance.data(), uint32_t(instance.size())), c.holds)
        << "relation " << c.relation << " values " << c.count << " stored " << c.stored;
  }
}

TEST_F(RecordLayer, ZbinsEmptiesThePageBuffers) {
  write("ONE.MAS", kOne);
  ASSERT_TRUE(describe("ONE"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0);
  int held = 0;
  for (int b = 1; b <= 4; ++b) held += bins::PAGE_NUMBER.at(b).get() != 0;
  ASSERT_GT(held, 0);
  auto* zbins = share<void(const int32_t*, const int32_t*)>("ZBINS");
  const int32_t first = 1, last = 4;
  zbins(&first, &last);
  for (int b = 1; b <= 4; ++b) EXPECT_EQ(bins::PAGE_NUMBER.at(b).get(), 0) << b;
}

}  // namespace

namespace {

// A file with an indexed field beside the key: NAME orders the instances,
// CODE is indexed.
const char* const kIndexed =
    "FILENAME=IXF, SUFFIX=QRN,$\n"
    "SEGNAME=PARTS, SEGTYPE=S1,$\n"
    "FIELDNAME=NAME, ALIAS=N, FORMAT=A8,$\n"
    "FIELDNAME=CODE, ALIAS=C, FORMAT=A4, FIELDTYPE=I,$\n";

std::string datrec_field(int field, uint32_t length) {
  const uint8_t* p = block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(uint32_t(field)).get()), length);
  std::string v(reinterpret_cast<const char*>(p), length);
  return v.substr(0, v.find_last_not_of(' ') + 1);
}

void linrec_field(int field, uint32_t length, const std::string& value) {
  uint8_t* p = block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(uint32_t(field)).get()), length);
  std::memset(p, ' ', length);
  std::memcpy(p, value.data(), value.size());
}

}  // namespace

TEST_F(RecordLayer, AnIndexSearchGivesTheInstancesOfAKeyAndOutrc2ReadsThem) {
  auto* inrec = share<void(const int32_t*, uint8_t*, const int32_t*, const uint8_t*)>("INREC");
  auto* indque = share<void(const int32_t*, int32_t*, int32_t*)>("INDQUE");
  using Indotm = void(const int32_t*, const int32_t*, const int32_t*, const uint8_t*, int32_t*, const int32_t*,
                      int16_t*, int16_t*, const int32_t*);
  auto* indotm = share<Indotm>("INDOTM");
  auto* upoint = share<void(const uint32_t*, int32_t*, int32_t*, int32_t*)>("UPOINT");
  auto* outrc2 = share<void()>("OUTRC2");
  write("IXF.MAS", kIndexed);
  ASSERT_TRUE(describe("IXF"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  const int32_t one = 1, none = 0;
  // 450 parts: every third has code X, the others Y; N000 .. N449.
  for (int n = 0; n < 450; ++n) {
    char name[9];
    std::snprintf(name, sizeof name, "N%03d", n);
    linrec_field(1, 8, name);
    linrec_field(2, 4, n % 3 == 0 ? "X" : "Y");
    inrec(&one, nullptr, &none, nullptr);
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << name << " " << currnt::STATUS.get();
  }

  const int entry = recdes::FIELD_INDEX_ENTRY.at(2).get();
  ASSERT_GT(entry, 0);
  const int32_t root = linkt::FIRST_PAGE.at(uint32_t(entry)).get();
  const int32_t file = linkt::FILE.at(uint32_t(entry)).get();
  filsts::CURRENT_FILE.put(file);
  int32_t type = -1, length = -1;
  indque(&root, &type, &length);
  EXPECT_EQ(type, recdes::FIELD_TYPE.at(2).get()) << "the index's key type is its field's";
  EXPECT_EQ(length, 4);
  const int32_t data_root = 1;  // the directory page is no index root
  int32_t no_type = -1, no_length = -1;
  indque(&data_root, &no_type, &no_length);
  EXPECT_EQ(no_type, 0);
  EXPECT_EQ(no_length, 0);

  // The 150 parts of code X come in one list.
  std::vector<uint8_t> header(28, 0);
  std::vector<int32_t> list(smcm::MAX_CANDIDATES, 0);
  auto* count = reinterpret_cast<int16_t*>(header.data());
  auto* more = reinterpret_cast<int16_t*>(header.data() + 2);
  const int32_t kind = 5;
  uint8_t key[4] = {'X', ' ', ' ', ' '};
  indotm(&root, &type, &length, key, list.data(), &kind, count, more, &file);
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  EXPECT_EQ(*count, 150);
  EXPECT_EQ(*more, 0);

  // The walk of the parts, as the caller sets it up.
  {
    dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
    dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
    dbfile::LocalStore store(b, files);
    dbfile::WalkState w;
    uint8_t target[8], anchor[8];
    std::memcpy(target, "PARTS   ", 8);
    std::memcpy(anchor, "SYSTEM  ", 8);
    int t = 0, a = 0;
    ASSERT_EQ(dbfile::resolve_walk(dbfile::Db{b, store, nullptr}, w, anchor, target, dbfile::COMMAND_FST, &t, &a), 0);
  }
  // Each candidate is a live instance whose CODE is X: OUTRC2 reads the
  // one the caller positions on.
  auto position_on = [&](int32_t position, int32_t page) {
    linkt::CURRENT_SLOT.at(1).put(int16_t(position));
    linkt::CURRENT_PAGE.at(1).put(uint16_t(page));
    linkt::CHAIN_INDEX.at(1).put(0);
    filsts::CURRENT_SEGMENT.put(1);
    filsts::CURRENT_FILE.put(linkt::FILE.at(1).get());
  };
  std::set<std::string> names;
  int32_t at447 = 0, page447 = 0;
  for (int i = 0; i < *count; ++i) {
    const uint32_t word = uint32_t(list[size_t(i)]);
    int32_t k = -1, position = 0, page = 0;
    upoint(&word, &k, &position, &page);
    ASSERT_LT(k, 8);
    ASSERT_GT(page, 0);
    position_on(position, page);
    outrc2();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    ASSERT_EQ(filsts::RETRIEVAL_OUTCOME.get(), 0);
    EXPECT_EQ(datrec_field(2, 4), "X");
    names.insert(datrec_field(1, 8));
    if (datrec_field(1, 8) == "N447") at447 = position, page447 = page;
  }
  EXPECT_EQ(names.size(), 150u);
  ASSERT_GT(page447, 0);
  // Called again without a new position, OUTRC2 steps along the chain:
  // N448 and N449 follow N447, then the chain ends.
  position_on(at447, page447);
  std::vector<std::string> chain;
  for (int n = 0; n < 5; ++n) {
    outrc2();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    if (filsts::RETRIEVAL_OUTCOME.get() != 0) break;
    chain.push_back(datrec_field(1, 8));
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"N447", "N448", "N449"}));

  // 600 parts of code Y: more than one list holds, handed out in two
  // calls, the header keeping where the first ended.
  for (int n = 450; n < 750; ++n) {
    char name[9];
    std::snprintf(name, sizeof name, "N%03d", n);
    linrec_field(1, 8, name);
    linrec_field(2, 4, "Y");
    inrec(&one, nullptr, &none, nullptr);
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << name << " " << currnt::STATUS.get();
  }
  key[0] = 'Y';
  std::fill(header.begin(), header.end(), 0);
  indotm(&root, &type, &length, key, list.data(), &kind, count, more, &file);
  EXPECT_EQ(*count, int16_t(smcm::MAX_CANDIDATES));
  EXPECT_EQ(*more, 1);
  std::set<int32_t> seen(list.begin(), list.end());
  indotm(&root, &type, &length, key, list.data(), &kind, count, more, &file);
  EXPECT_EQ(*count, 600 - int16_t(smcm::MAX_CANDIDATES));
  EXPECT_EQ(*more, 0);
  for (int i = 0; i < *count; ++i) EXPECT_TRUE(seen.insert(list[size_t(i)]).second) << "each instance once";
  EXPECT_EQ(seen.size(), 600u);
  // A zeroed header starts afresh; a key of no instance gives none.
  std::fill(header.begin(), header.end(), 0);
  key[0] = 'Q';
  indotm(&root, &type, &length, key, list.data(), &kind, count, more, &file);
  EXPECT_EQ(*count, 0);
  EXPECT_EQ(*more, 0);
}

TEST_F(RecordLayer, RevbitRefusesKeysNoIndexCanHold) {
  auto* revbit = share<void(uint8_t*, const int32_t*, const int32_t*, const int32_t*, int32_t*)>("REVBIT");
  const double nan = std::nan(""), d = 12.5;
  const float f = 2.5f;
  struct Case {
    int32_t type, length;
    std::vector<uint8_t> key;
    int32_t usable;
  };
  auto bytes_of = [](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
  };
  const Case cases[] = {
      {6, 4, {'A', 'B', ' ', ' '}, 1},
      {6, 0, {}, 0},                         // no key
      {6, 1309, std::vector<uint8_t>(1309, 'A'), 0},  // longer than any index key
      {1, 4, {1, 0, 0, 0}, 1},
      {3, 8, bytes_of(&d, 8), 1},
      {3, 8, bytes_of(&nan, 8), 0},          // not a number: no place in the order
      {3, 4, {0, 0, 0, 0}, 0},               // shorter than its real
      {2, 4, bytes_of(&f, 4), 1},
      {9, 4, {0, 0, 0, 0}, 0},               // no such key type
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> key = c.key, before = c.key;
    if (key.empty()) key.push_back(0);
    const int32_t flag = 1;
    int32_t usable = -1;
    revbit(key.data(), &c.length, &flag, &c.type, &usable);
    EXPECT_EQ(usable, c.usable) << "type " << c.type << " length " << c.length;
    if (!c.key.empty()) {
      EXPECT_EQ(key, before) << "the key is searched for as its field holds it";
    }
  }
}

namespace {

const char* const kFamily =
    "FILENAME=FAM, SUFFIX=QRN,$\n"
    "SEGNAME=PARENT, SEGTYPE=S1,$\n"
    "FIELDNAME=PNAME, ALIAS=PN, FORMAT=A8,$\n"
    "SEGNAME=CHILD, SEGTYPE=S1, PARENT=PARENT,$\n"
    "FIELDNAME=CNAME, ALIAS=CN, FORMAT=A8,$\n";

}  // namespace

TEST_F(RecordLayer, ModsetAndFinitSetTheWalkOfAnUpdateRun) {
  auto* modset = share<void()>("MODSET");
  auto* finit = share<void(const uint8_t*)>("FINIT");
  write("FAM.MAS", kFamily);
  ASSERT_TRUE(describe("FAM"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  ASSERT_EQ(levcm::SEGMENT_COUNT.get(), 2);
  dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
  // The bits an update run decides; the others are the set-up's.
  auto bits = [&](uint32_t s) {
    std::string on;
    for (int n : {1, 2, 3, 4, 5, 6, 10, 11, 12})
      if (dbfile::mode_bit(b, s, n)) on += std::to_string(n) + " ";
    return on;
  };
  struct Case {
    uint8_t routed, parsed;
    std::string parent, child;
  };
  const Case cases[] = {
      {0x00, 0x00, "1 2 3 5 ", "1 2 3 5 "},  // no segment named: every one
      {0x40, 0x00, "", "1 2 3 5 "},
      {0x00, 0x80, "1 2 3 5 ", ""},
      {0x80, 0x40, "1 2 3 5 ", "1 2 3 5 "},
  };
  for (const Case& c : cases) {
    for (uint32_t s = 1; s <= 2; ++s) dbfile::set_mode_word(b, s, 0xFFFF);
    std::memset(parms::ROUTE_SEGMENTS.ptr(), 0, 8);
    std::memset(parms::PARSER_SEGMENTS.ptr(), 0, 8);
    parms::ROUTE_SEGMENTS.ptr()[0] = c.routed;
    parms::PARSER_SEGMENTS.ptr()[0] = c.parsed;
    filsts::READ_IN_PLACE.put(1);
    modset();
    EXPECT_EQ(bits(1), c.parent) << int(c.routed) << "/" << int(c.parsed);
    EXPECT_EQ(bits(2), c.child) << int(c.routed) << "/" << int(c.parsed);
    EXPECT_EQ(filsts::READ_IN_PLACE.get(), 0);
  }
  // FINIT: only the segments with a field in the set move their fields.
  const uint8_t child_field[1] = {0x40};
  finit(child_field);
  EXPECT_EQ(bits(1), "1 3 5 ");
  EXPECT_EQ(bits(2), "1 2 3 5 ");
  const uint8_t all[1] = {0xFF};
  finit(all);
  EXPECT_EQ(bits(1), "1 2 3 5 ");
}

// Data maintenance re-points a block with QNUPDATE's COMMOV, which hands
// the new table to QNSHARE through the module's ordinal 2: the record
// routines then work on the block's new place, and on its home again once
// it is pointed back.
TEST_F(RecordLayer, ARePointedBlockReachesTheSharedModuleThroughItsOrdinal2) {
  const mod::hmodule share_module = mod::load("QNSHARE");
  ASSERT_NE(share_module, 0);
  EXPECT_EQ(mod::ordinal_name(share_module, 2), "QNSHARE");
  EXPECT_EQ(mod::sym_ordinal(share_module, 2), mod::sym(share_module, "QNSHARE"));
  for (uint16_t none : {0, 1, 3, 999}) EXPECT_EQ(mod::sym_ordinal(share_module, none), nullptr) << none;
  EXPECT_EQ(mod::sym_ordinal(mod::load("QNFILE"), 2), nullptr);  // a module without an ordinal table
  auto* commov = reinterpret_cast<void (*)(const uint32_t*, const uint32_t*)>(
      mod::sym(mod::load("QNUPDATE"), "COMMOV"));
  ASSERT_NE(commov, nullptr);
  auto* modset = share<void()>("MODSET");
  write("FAM.MAS", kFamily);
  ASSERT_TRUE(describe("FAM"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();

  // FILSTS's home and a copy of it in a segment of its own.
  const farptr home = block_far(Blk::FILSTS);
  const uint32_t size = block_size(Blk::FILSTS);
  const uint16_t sel = mem::alloc(size);
  ASSERT_NE(sel, 0);
  const farptr moved = mkfp(sel, 0);
  std::memcpy(mem::at(moved, size), mem::at(home, size), size);
  auto read_in_place = [&](farptr block) { return ld<int32_t>(mem::at(block, size) + filsts::READ_IN_PLACE.off); };
  auto mark_both = [&] {
    for (farptr block : {home, moved}) st<int32_t>(mem::at(block, size) + filsts::READ_IN_PLACE.off, 1);
  };
  // MODSET clears FILSTS 28 in the block the table names at that call.
  mark_both();
  commov(&home, &moved);
  modset();
  EXPECT_EQ(read_in_place(moved), 0);
  EXPECT_EQ(read_in_place(home), 1);
  mark_both();
  commov(&moved, &home);
  modset();
  EXPECT_EQ(read_in_place(home), 0);
  EXPECT_EQ(read_in_place(moved), 1);
  mem::free(sel);
}

namespace {

const char* const kOrders =
    "FILENAME=ORDERS, SUFFIX=QRN,$\n"
    "SEGNAME=ORDER, SEGTYPE=S1,$\n"
    "FIELDNAME=ORDER_NO, ALIAS=ONO, FORMAT=I6,$\n"
    "FIELDNAME=PART_NO, ALIAS=PNO, FORMAT=A8,$\n"
    "SEGNAME=PART, SEGTYPE=KU, PARENT=ORDER, CRFILENAME=PARTS, CRKEY=PART_NO,$\n";
const char* const kParts =
    "FILENAME=PARTS, SUFFIX=QRN,$\n"
    "SEGNAME=PART, SEGTYPE=S1,$\n"
    "FIELDNAME=PNO, ALIAS=PARTNUM, FORMAT=A8, FIELDTYPE=I,$\n"
    "FIELDNAME=DESCR, ALIAS=DS, FORMAT=A20,$\n";

}  // namespace

// FILRET names the files the cross-references read; LUINIT starts the
// look-up of a cross-reference segment and takes its fields out of the
// caller's map, and refuses a segment that is no cross-reference of the
// file it is given.
TEST_F(RecordLayer, FilretNamesTheCrossReferencedFilesAndLuinitTakesTheirFields) {
  auto* luinit = share<void(const int32_t*, const int32_t*, uint8_t*, int32_t*)>("LUINIT");
  write("PARTS.MAS", kParts);
  write("ORDERS.MAS", kOrders);
  std::memset(parms::XREF_FILE_2.ptr(), 'X', 8);
  ASSERT_TRUE(describe("ORDERS"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parms::XREF_FILE_1.ptr()), 8), "PARTS   ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parms::XREF_FILE_2.ptr()), 8), std::string(8, ' '));
  ASSERT_EQ(levcm::TYPE.at(2).get(), 5);
  ASSERT_EQ(levcm::FILE.at(2).get(), 2);
  struct Case {
    int32_t file, segment, status;
    uint8_t map_after;  // fields 1-4 from the high bit, all four given
  };
  const Case cases[] = {
      {2, 2, 0, 0xC0},  // PART's fields 3 and 4 are accounted for
      {1, 2, 442, 0xF0},  // PART's instances are not in ORDERS
      {2, 1, 442, 0xF0},  // ORDER is no cross-reference
      {2, 0, 442, 0xF0},
      {2, 99, 442, 0xF0},
  };
  for (const Case& c : cases) {
    uint8_t map[32] = {0xF0};
    int32_t status = -1;
    linkt::CURRENT_SLOT.at(2).put(7);
    luinit(&c.file, &c.segment, map, &status);
    EXPECT_EQ(status, c.status) << c.file << "/" << c.segment;
    EXPECT_EQ(map[0], c.map_after) << c.file << "/" << c.segment;
    EXPECT_EQ(linkt::CURRENT_SLOT.at(2).get(), c.status == 0 ? 0 : 7) << c.file << "/" << c.segment;
  }
  // A master without cross-references names none.
  write("ONE.MAS", kOne);
  ASSERT_TRUE(describe("ONE"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parms::XREF_FILE_1.ptr()), 8), std::string(8, ' '));
}

// The DEFINE lines of a master are counted in RECDES 8 and describe no
// field of the file; a DEFINE the reader refuses fails the description.
TEST_F(RecordLayer, FilretCountsTheDefinesOfAMasterAndDescribesItsFields) {
  struct Case {
    const char* defines;
    bool ok;
    int32_t count;
  };
  const Case cases[] = {
      {"", true, 0},
      {"DEFINE UP/A20 = MODEL;\nDEFINE TWO/A40 = MODEL | MODEL\n   ;\n", true, 2},
      {"DEFINE X/A8 = Y\nDEFINE Z/A8 = W;\n", false, 0},
  };
  for (const Case& c : cases) {
    write("DEF.MAS", std::string("FILENAME=DEF, SUFFIX=QRN,$\nSEGNAME=CARS, SEGTYPE=S1,$\n"
                                 "FIELDNAME=MODEL, ALIAS=M, FORMAT=A20,$\n") + c.defines);
    EXPECT_EQ(describe("DEF"), c.ok) << c.defines;
    if (!c.ok) continue;
    EXPECT_EQ(recdes::DEFINE_COUNT.get(), c.count) << c.defines;
    EXPECT_EQ(recdes::FIELD_COUNT.get(), 1) << c.defines;
  }
}

TEST_F(RecordLayer, TabsetReadsTheSlotsOfRestoredPositionsAgain) {
  auto* inrec = share<void(const int32_t*, uint8_t*, const int32_t*, const uint8_t*)>("INREC");
  auto* modset = share<void()>("MODSET");
  auto* tabset = share<void()>("TABSET");
  auto* outrc2 = share<void()>("OUTRC2");
  write("ONE.MAS", kOne);
  ASSERT_TRUE(describe("ONE"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  const int32_t one = 1, none = 0;
  for (const char* k : {"A1", "A2", "A3"}) {
    linrec_field(1, 20, k);
    inrec(&one, nullptr, &none, nullptr);
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << k << " " << currnt::STATUS.get();
  }
  std::memset(parms::ROUTE_SEGMENTS.ptr(), 0, 8);
  std::memset(parms::PARSER_SEGMENTS.ptr(), 0, 8);
  modset();
  // The reader's one active segment.
  std::memset(levcm::USED_SEGMENTS.ptr(), 0, levcm::USED_SEGMENTS.len);
  levcm::USED_SEGMENTS.ptr()[0] = 0x80;
  dbfile::Blocks blocks = dbfile::Blocks::from_table(qn::commons());
  // Read A1 where the caller puts it, then keep its link entry aside.
  const uint32_t first_word = uint32_t(linkt::FIRST_SLOT.at(1).get());
  linkt::CHAIN_INDEX.at(1).put(0);
  filsts::CURRENT_SEGMENT.put(1);
  {
    // The first instance: the root chain pointer on page 1.
    dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
    dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
    dbfile::LocalStore store(b, files);
    int32_t st = 0;
    const uint8_t* p1 = dbfile::load_page(dbfile::Db{b, store, nullptr}, linkt::FILE.at(1).get(), 1, &st);
    ASSERT_NE(p1, nullptr);
    dbfile::Pointer head = dbfile::unpack(p1 + dbfile::word_offset(994));
    linkt::CURRENT_SLOT.at(1).put(int16_t(head.position));
    linkt::CURRENT_PAGE.at(1).put(head.page);
  }
  outrc2();
  ASSERT_EQ(filsts::RETRIEVAL_OUTCOME.get(), 0);
  ASSERT_EQ(datrec_field(1, 20), "A1");
  std::vector<uint8_t> saved(block_ptr(Blk::LINKT, 0, 30), block_ptr(Blk::LINKT, 0, 30) + 30);
  outrc2();
  ASSERT_EQ(datrec_field(1, 20), "A2");
  // The entry of A1 is put back and its slots spoilt, as a copy taken
  // before other changes would leave them; TABSET reads them again, and
  // the next read steps on from A1.
  std::memcpy(block_ptr(Blk::LINKT, 0, 30), saved.data(), 30);
  for (uint32_t i = 0; i < uint32_t(linkt::PATH_LENGTH.at(1).get()); ++i)
    linkt::POINTER_WORD.at(first_word + i).put(0);
  dbfile::set_mode_bit(blocks, 1, 12);
  dbfile::set_mode_bit(blocks, 1, 6);  // a key search's bit: TABSET clears it
  tabset();
  for (int bit : {1, 2, 3, 5, 12}) EXPECT_TRUE(dbfile::mode_bit(blocks, 1, bit)) << bit;
  EXPECT_FALSE(dbfile::mode_bit(blocks, 1, 6));
  outrc2();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  ASSERT_EQ(filsts::RETRIEVAL_OUTCOME.get(), 0);
  EXPECT_EQ(datrec_field(1, 20), "A2");
  // A segment that is not active leaves the reader's walk.
  levcm::USED_SEGMENTS.ptr()[0] = 0;
  tabset();
  EXPECT_FALSE(dbfile::mode_bit(blocks, 1, 1));
  EXPECT_TRUE(dbfile::mode_bit(blocks, 1, 12));
}

TEST_F(RecordLayer, Retvw1KeepsTheSegmentTableForRetvw2) {
  auto* retvw1 = share<void(const int32_t*, const uint8_t*, uint8_t*, int32_t*)>("RETVW1");
  auto* retvw2 = share<void(const uint8_t*, uint8_t*, const int32_t*)>("RETVW2");
  std::vector<uint8_t> table(levcm::SEGMENT_BYTES * 3), area(1280, 0);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i);
  const std::vector<uint8_t> before = table;
  const int32_t three = 3;
  int32_t kept = -1;
  retvw1(&three, table.data(), area.data(), &kept);
  EXPECT_EQ(kept, 3);
  // What the navigation changes in the kept words is undone; the words
  // after them are the navigation's to keep.
  for (uint32_t s = 0; s < 3; ++s) {
    std::memset(&table[levcm::SEGMENT_BYTES * s], 0xEE, 20);
    table[levcm::SEGMENT_BYTES * s + 24] = 0x55;
  }
  retvw2(area.data(), table.data(), &three);
  for (uint32_t s = 0; s < 3; ++s) {
    EXPECT_TRUE(std::equal(&table[levcm::SEGMENT_BYTES * s], &table[levcm::SEGMENT_BYTES * s + 20],
                           &before[levcm::SEGMENT_BYTES * s]))
        << s;
    EXPECT_EQ(table[levcm::SEGMENT_BYTES * s + 24], 0x55);
  }
  for (int32_t bad : {0, 65}) {
    kept = -1;
    retvw1(&bad, table.data(), area.data(), &kept);
    EXPECT_EQ(kept, 0) << bad;
  }
}

TEST_F(RecordLayer, CharcwAndPcharwConvertPackedZonedAndText) {
  using Charcw = int32_t(const int32_t*, const uint8_t*, void*, const int32_t*, const int32_t*, const int32_t*,
                         const int32_t*, const int32_t*);
  using Pcharw = int32_t(const int32_t*, const uint8_t*, const int32_t*, void*, const int32_t*, int32_t*,
                         const int32_t*, const int32_t*, const int32_t*, const int32_t*);
  auto* charcw = share<Charcw>("CHARCW");
  auto* pcharw = share<Pcharw>("PCHARW");
  struct Case {
    std::vector<uint8_t> source;
    int32_t kind;        // 4 packed, 5 zoned, 0 text
    int32_t decimals;    // of the source
    int32_t target;      // 1 integer, 3 double, 4 packed (16 bytes)
    int32_t target_decimals;
    int32_t rc;
    double expect;       // integer and double targets
    std::vector<uint8_t> packed;  // packed targets
  };
  const Case cases[] = {
      {{0x12, 0x34, 0x5C}, 4, 2, 3, 0, 0, 123.45, {}},
      {{0x12, 0x34, 0x5D}, 4, 2, 1, 0, 0, -123, {}},          // truncated toward zero
      {{0x00, 0x00, 0x7F}, 4, 0, 1, 0, 0, 7, {}},
      {{0x12, 0x3A, 0x5C}, 4, 0, 1, 0, 1, 0, {}},             // a nibble that is no digit
      {{0x12, 0x34, 0x56}, 4, 0, 1, 0, 1, 0, {}},             // no sign
      {{0x09, 0x99, 0x99, 0x99, 0x99, 0x9C}, 4, 0, 1, 0, 1, 0, {}},  // beyond 32 bits
      {{'0', '1', '2', '5'}, 5, 1, 3, 0, 0, 12.5, {}},
      {{'0', '1', '2', 0x75}, 5, 1, 3, 0, 0, -12.5, {}},      // negative on the last digit
      {{'0', '-', '2', '5'}, 5, 0, 1, 0, 1, 0, {}},
      {{0x12, 0x34, 0x5C}, 4, 2, 4, 1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23, 0x4C}},  // 123.4 with one decimal
      {{0x12, 0x34, 0x5D}, 4, 0, 4, 3, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0x00, 0x0D}},  // -12345.000
      {{' ', '4', '2', '.', '5'}, 0, 0, 3, 0, 0, 42.5, {}},
      {{'4', 'X'}, 0, 0, 1, 0, 1, 0, {}},
      {{0x12, 0x5C}, 4, 0, 9, 0, 1, 0, {}},                   // no such target
  };
  for (const Case& c : cases) {
    const int32_t length = int32_t(c.source.size());
    uint8_t target[16];
    std::memset(target, 0xAA, sizeof target);
    const int32_t zero = 0;
    const int32_t rc = charcw(&length, c.source.data(), target, &c.target, &zero, &c.decimals, &c.target_decimals,
                              &c.kind);
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " target " << c.target << " first byte "
                                    << int(c.source[0]));
    EXPECT_EQ(rc, c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(target[0], 0xAA) << "a failed conversion leaves the target";
      continue;
    }
    if (c.target == 1) {
      EXPECT_EQ(ld<int32_t>(target), int32_t(c.expect));
    } else if (c.target == 3) {
      EXPECT_DOUBLE_EQ(ld<double>(target), c.expect);
    } else {
      EXPECT_EQ(std::vector<uint8_t>(target, target + 16), c.packed);
    }
  }
  // PCHARW reads from a start position.
  const uint8_t packed[] = {0xEE, 0x12, 0x34, 0x5C};
  const int32_t length = 4, start = 2, to_double = 3, from_packed = 4, none = 0, two = 2;
  const int32_t zero = 0;
  double d = 0;
  int32_t rc = -1;
  pcharw(&length, packed, &start, &d, &to_double, &rc, &zero, &none, &two, &from_packed);
  EXPECT_EQ(rc, 0);
  EXPECT_DOUBLE_EQ(d, 123.45);
  const int32_t beyond = 5;
  pcharw(&length, packed, &beyond, &d, &to_double, &rc, &zero, &none, &two, &from_packed);
  EXPECT_EQ(rc, 1);
}

// ---------------------------------------------------------------------------
// One file, two sides: what the engine's record layer writes, a user
// program reads through the local database engine (HLI), and the other
// way round.  The user program runs in a child process, as it would run
// beside the engine; it writes what it read to a pipe.

namespace {

const char* const kItems =
    "FILENAME=ITEMS, SUFFIX=QRN,$\n"
    "SEGNAME=ITEM, SEGTYPE=S1,$\n"
    "FIELDNAME=INO, ALIAS=NO, FORMAT=I6,$\n"
    "FIELDNAME=INAME, ALIAS=NM, FORMAT=A20,$\n";

// The instances in the order of their keys, with their names.
const std::vector<std::pair<int32_t, std::string>> kItemsStored = {{30, "THIRTY"}, {10, "TEN"}, {20, "TWENTY"}};
const std::string kItemsInOrder = "10 TEN;20 TWENTY;30 THIRTY;";

std::string padded(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// Runs `job` with HLI in a child process whose DOS current directory is
// `dir`; answers what the job wrote, or "child failed".
std::string through_hli(const std::string& dir, const std::function<std::string(decltype(&::HLIOPN),
                                                                                 decltype(&::HLICT1))>& job) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string out = "no library";
    if (void* h = ::dlopen(QNDBENG_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
      auto* open = reinterpret_cast<decltype(&::HLIOPN)>(::dlsym(h, "HLIOPN"));
      auto* ct1 = reinterpret_cast<decltype(&::HLICT1)>(::dlsym(h, "HLICT1"));
      const std::string d = dos::to_dos(dir);
      dos::select_drive(d[0] - 'A' + 1);
      dos::change_dir(d);
      out = open && ct1 ? job(open, ct1) : "no entries";
    }
    if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : "child failed";
}

qn_fcb items_fcb() {
  qn_fcb f;
  std::memset(&f, ' ', sizeof f);
  std::memcpy(f.name, padded("ITEMS", 8).data(), 8);
  std::memcpy(f.type, padded("QRN", 8).data(), 8);
  std::memcpy(f.rights, padded("MODIFY", 8).data(), 8);
  std::memcpy(f.password, padded("", 8).data(), 8);
  std::memcpy(f.userid, padded("TESTER", 8).data(), 8);
  f.handle = 0;
  return f;
}

// FST and NEX over ITEM under SYSTEM: "key name;" for each instance.
std::string hli_read(decltype(&::HLIOPN) open, decltype(&::HLICT1) ct1) {
  qn_fcb f = items_fcb();
  int32_t two = 2, mode = 0;
  open(&two, nullptr, &f, &mode);
  if (f.status != QN_HLI_OK) return "open " + std::to_string(f.status);
  std::string item = padded("ITEM", 8), system = padded("SYSTEM", 8), out;
  int32_t five = 5;
  const char* word = "FST ";
  for (int n = 0; n < 10; ++n, word = "NEX ") {
    uint8_t answer[24];
    ct1(&five, word, &f, answer, item.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (f.status != QN_HLI_OK) break;
    std::string name(reinterpret_cast<const char*>(answer + 4), 20);
    out += std::to_string(ld<int32_t>(answer)) + " " + name.substr(0, name.find_last_not_of(' ') + 1) + ";";
  }
  if (f.status != QN_HLI_END_OF_CHAIN) out += "status " + std::to_string(f.status);
  int32_t close_count = 2;
  ct1(&close_count, "CLO ", &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return out;
}

// The stored instances added through HLI, into a new file.
std::string hli_store(decltype(&::HLIOPN) open, decltype(&::HLICT1) ct1) {
  qn_fcb f = items_fcb();
  int32_t three = 3, mode = QN_HLI_CREATE;
  open(&three, nullptr, &f, &mode);
  if (f.status != QN_HLI_OK) return "open " + std::to_string(f.status);
  std::string item = padded("ITEM", 8);
  int32_t five = 5;
  for (const auto& [key, name] : kItemsStored) {
    uint8_t answer[24];
    st<int32_t>(answer, key);
    std::memcpy(answer + 4, padded(name, 20).data(), 20);
    ct1(&five, "INP ", &f, answer, item.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (f.status != QN_HLI_OK) return "inp " + std::to_string(f.status);
  }
  int32_t two = 2;
  ct1(&two, "CLO ", &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return f.status == QN_HLI_OK ? "stored" : "clo " + std::to_string(f.status);
}

}  // namespace

struct CrossSide : RecordLayer {
  // The items stored through INREC, the files written back.
  void store_through_the_engine() {
    auto* inrec = share<void(const int32_t*, uint8_t*, const int32_t*, const uint8_t*)>("INREC");
    write("ITEMS.MAS", kItems);
    ASSERT_TRUE(describe("ITEMS"));
    funcm::VERB.put(8);
    qrnfst();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    const int32_t one = 1, none = 0;
    for (const auto& [key, name] : kItemsStored) {
      st<int32_t>(block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(1).get()), 4), key);
      linrec_field(2, 20, name);
      inrec(&one, nullptr, &none, nullptr);
      ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << key << " " << currnt::STATUS.get();
    }
    BASCLO("*");
  }
  // OUTREC over the whole file: "key name;" for each instance.
  std::string engine_read() {
    auto* outrec = share<void()>("OUTREC");
    {
      dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
      dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
      dbfile::LocalStore store(b, files);
      dbfile::WalkState w;
      linkt::CURRENT_SLOT.at(1).put(0);
      linkt::CURRENT_PAGE.at(1).put(0);
      uint8_t target[8], anchor[8];
      std::memcpy(target, "ITEM    ", 8);
      std::memcpy(anchor, "SYSTEM  ", 8);
      int t = 0, a = 0;
      if (dbfile::resolve_walk(dbfile::Db{b, store, nullptr}, w, anchor, target, dbfile::COMMAND_FST, &t, &a) != 0)
        return "resolve failed";
    }
    std::string out;
    for (int n = 0; n < 10; ++n) {
      filsts::READ_IN_PLACE.put(0);
      outrec();
      if (currnt::ERROR_FLAG.get() != 0) return out + "status " + std::to_string(currnt::STATUS.get());
      if (filsts::RETRIEVAL_OUTCOME.get() != 0) break;
      out += std::to_string(ld<int32_t>(block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(1).get()), 4))) +
             " " + datrec_field(2, 20) + ";";
    }
    return out;
  }
};

TEST_F(CrossSide, WhatTheEngineStoresHliReadsInTheSameOrder) {
  store_through_the_engine();
  EXPECT_EQ(engine_read(), kItemsInOrder);
  EXPECT_EQ(through_hli(dir, hli_read), kItemsInOrder);
}

TEST_F(CrossSide, WhatHliStoresTheEngineReadsInTheSameOrder) {
  write("ITEMS.MAS", kItems);
  ASSERT_EQ(through_hli(dir, hli_store), "stored");
  ASSERT_TRUE(describe("ITEMS")) << currnt::STATUS.get();
  EXPECT_EQ(engine_read(), kItemsInOrder);
}

TEST_F(CrossSide, OneInsertSequenceMakesTheSameFileOnBothSides) {
  // Through HLI in a directory of its own, then through the engine here.
  const std::string other = dir + "/hli";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  std::ofstream(other + "/ITEMS.MAS") << kItems;
  ASSERT_EQ(through_hli(other, hli_store), "stored");
  store_through_the_engine();
  const std::vector<uint8_t> by_hli = slurp(other + "/ITEMS.QRN"), by_engine = slurp(dir + "/ITEMS.QRN");
  std::system(("rm -rf '" + other + "'").c_str());
  ASSERT_FALSE(by_engine.empty());
  EXPECT_EQ(dump(by_engine), dump(by_hli));
}

TEST_F(RecordLayer, WithLongNamesFilretEntersTheWholeNames) {
  write("LONG.MAS",
        "FILENAME=LONG, SUFFIX=QRN,$\n"
        "SEGNAME=ROOT, SEGTYPE=S1,$\n"
        "FIELDNAME=CUSTOMER_ACCOUNT_NUMBER, ALIAS=ACCOUNT_NUMBER_ALIAS, FORMAT=I6,$\n"
        "FIELDNAME=SHORT, ALIAS=S, FORMAT=A4,$\n");
  auto name = [](int32_t f, bool alias) {
    uint8_t text[80];
    int32_t length = 0;
    if (alias) GETALI(text, &length, &f);
    else GETNAM(text, &length, &f);
    std::string s(reinterpret_cast<const char*>(text), size_t(std::clamp(length, 0, 80)));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  const int32_t off = 0, on = 1, character = 0;
  FLDMODE(&off, &on, &character, &character);
  ASSERT_TRUE(describe("LONG")) << currnt::STATUS.get();
  EXPECT_EQ(name(1, false), "CUSTOMER_ACCOUNT_NUMBER");
  EXPECT_EQ(name(1, true), "ACCOUNT_NUMBER_ALIAS");
  EXPECT_EQ(name(2, false), "SHORT");
  EXPECT_EQ(name(2, true), "S");
  FLDMODE(&on, &off, &character, &character);
  EXPECT_FALSE(describe("LONG")) << "without long names a name of more than 12 characters is refused";
  EXPECT_EQ(currnt::STATUS.get(), 212);
}

TEST_F(RecordLayer, FilretNumbersTheAcceptListsTheMasterHolds) {
  write("ACC.MAS",
        "FILENAME=ACC, SUFFIX=QRN,$\n"
        "SEGNAME=ROOT, SEGTYPE=S1,$\n"
        "FIELDNAME=AREA, ALIAS=AR, FORMAT=A5, ACCEPTS=EAST WEST NORTH,$\n"
        "FIELDNAME=NOTE, ALIAS=NT, FORMAT=A8,$\n"
        "FIELDNAME=RATING, FORMAT=I2, ACCEPT=1 TO 9,$\n");
  ASSERT_TRUE(describe("ACC")) << currnt::STATUS.get();
  // The value check finds a field's list by this number among the lists
  // the shared reader gives for the master.
  EXPECT_EQ(recdes::FIELD_ACCEPT_LIST.at(1).get(), 1);
  EXPECT_EQ(recdes::FIELD_ACCEPT_LIST.at(2).get(), 0);
  EXPECT_EQ(recdes::FIELD_ACCEPT_LIST.at(3).get(), 2);
}
