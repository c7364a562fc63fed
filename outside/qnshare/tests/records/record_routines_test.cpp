// QNSHARE's record routines as MODIFY calls them, on a real database file
// described by FILRET and made by QRNFST: INREC stores the transaction's
// instance, UPREC rewrites the current one's changed fields, DELREC deletes
// the current one, OUTREC reads them back.  What they leave is read back
// by a user program through the local database engine (HLI), in a child
// process over the same directory.  The error answers a caller gets: a
// key that is there already, an instance that is gone, a data file that
// cannot be had, and a disk that fills up while instances are stored.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/directory.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/store.h"
#include "qn/dbfile/walk.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/exit.h"
#include "qn/module.h"
#include "qn/page_pool.h"
#include "qn/session.h"
#include "qndbeng.h"
#include "under_faults.h"

extern "C" void QNCORE(const uint8_t* table);

using namespace qn;

namespace {

// Instances of ITEM: the key INO and a name.
const char* const kItems =
    "FILENAME=ITEMS, SUFFIX=QRN,$\n"
    "SEGNAME=ITEM, SEGTYPE=S1,$\n"
    "FIELDNAME=INO, ALIAS=NO, FORMAT=I6,$\n"
    "FIELDNAME=INAME, ALIAS=NM, FORMAT=A20,$\n";

// What the engine showed while the disk filled up.
std::string shown;

constexpr uint32_t kLinktSave = 3120;  // the link table bytes DELREC hands back

using Inrec = void(const int32_t*, uint8_t*, const int32_t*, const uint8_t*);
using Uprec = void(const int32_t*, const uint8_t*);
using Delrec = void(const int32_t*, uint8_t*);

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string padded(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// The user program's side: FST and NEX of ITEM under SYSTEM through HLI
// in a child process whose DOS current directory is `dir`, with read
// rights only; "key name;" for each instance, then the status unless it
// is the end of the chain, or "child failed".
std::string hli_read(const std::string& dir) {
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
      qn_fcb f;
      std::memset(&f, ' ', sizeof f);
      std::memcpy(f.name, padded("ITEMS", 8).data(), 8);
      std::memcpy(f.type, padded("QRN", 8).data(), 8);
      std::memcpy(f.userid, padded("READER", 8).data(), 8);
      f.handle = 0;
      int32_t two = 2, mode = 0, five = 5;
      open(&two, nullptr, &f, &mode);
      if (f.status != QN_HLI_OK) {
        out = "open " + std::to_string(f.status);
      } else {
        out.clear();
        std::string item = padded("ITEM", 8), system = padded("SYSTEM", 8);
        const char* word = "FST ";
        for (int n = 0; n < 200; ++n, word = "NEX ") {
          uint8_t answer[24];
          ct1(&five, word, &f, answer, item.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
          if (f.status != QN_HLI_OK) break;
          std::string name(reinterpret_cast<const char*>(answer + 4), 20);
          out += std::to_string(ld<int32_t>(answer)) + " " + name.substr(0, name.find_last_not_of(' ') + 1) + ";";
        }
        if (f.status != QN_HLI_END_OF_CHAIN) out += "status " + std::to_string(f.status);
        ct1(&two, "CLO ", &f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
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

struct RecordRoutines : ::testing::Test {
  qn::test::Host host;
  std::string dir, was;
  void (*filret)() = nullptr;
  void (*qrnfst)() = nullptr;
  Inrec* inrec = nullptr;
  Uprec* uprec = nullptr;
  Delrec* delrec = nullptr;
  void (*outrec)() = nullptr;
  void (*outchk)() = nullptr;

  // One directory for the whole program: the engine takes its current
  // directory once.
  static const std::string& work_dir() {
    static const std::string d = [] {
      char t[] = "/tmp/qnrecords-XXXXXX";
      if (::mkdtemp(t) == nullptr) return std::string();
      static std::string made;
      made = t;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
      });
      return made;
    }();
    return d;
  }

  void SetUp() override {
    dir = work_dir();
    ASSERT_FALSE(dir.empty());
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    static const int16_t started = [this] {
      const int16_t rc = host.docomminit(1);
      QNCORE(qn::commons());
      return rc;
    }();
    ASSERT_EQ(started, 0);
    host.refresh();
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
    filret = bind<void()>("QNFILE", "FILRET");
    qrnfst = bind<void()>("QNSHARE", "QRNFST");
    inrec = bind<Inrec>("QNSHARE", "INREC");
    uprec = bind<Uprec>("QNSHARE", "UPREC");
    delrec = bind<Delrec>("QNSHARE", "DELREC");
    outrec = bind<void()>("QNSHARE", "OUTREC");
    outchk = bind<void()>("QNSHARE", "OUTCHK");
  }

  void TearDown() override {
    BASCLO("*");
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
  }

  template <typename F>
  F* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, module));
    if (refresh) refresh(qn::commons());
    auto* r = reinterpret_cast<F*>(mod::sym(h, entry));
    if (!r) ADD_FAILURE() << module << " has no " << entry;
    return r;
  }

  std::string data_file() const { return dir + "/ITEMS.QRN"; }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }

  template <typename F>
  F* share(const char* entry) {
    return bind<F>("QNSHARE", entry);
  }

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

  // The description and the data file of a MODIFY run over ITEMS.
  void start_run() {
    write("ITEMS.MAS", kItems);
    ASSERT_TRUE(describe("ITEMS")) << currnt::STATUS.get();
    funcm::VERB.put(8);
    qrnfst();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  }

  // The transaction's fields in LINREC.
  void transaction(int32_t key, const std::string& name) {
    st<int32_t>(block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(1).get()), 4), key);
    uint8_t* p = block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(2).get()), 20);
    std::memset(p, ' ', 20);
    std::memcpy(p, name.data(), std::min<size_t>(name.size(), 20));
  }

  // INREC of one instance; the status it leaves (0 stored).
  int32_t store(int32_t key, const std::string& name) {
    transaction(key, name);
    currnt::STATUS.put(0);
    currnt::ERROR_FLAG.put(0);
    const int32_t one = 1, none = 0;
    inrec(&one, nullptr, &none, nullptr);
    return currnt::STATUS.get();
  }

  // A match of the key, as the run's match positions the segment on the
  // instance with that key: true when it was found.
  bool match(int32_t key) {
    transaction(key, "");
    dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
    dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
    dbfile::LocalStore store(b, files);
    dbfile::WalkState w;
    linkt::CURRENT_SLOT.at(1).put(0);
    linkt::CURRENT_PAGE.at(1).put(0);
    return dbfile::key_search(dbfile::Db{b, store, nullptr}, w, 1) == 0 && filsts::RETRIEVAL_OUTCOME.get() == 0;
  }

  // UPREC of the name of the current instance.
  void rename(const std::string& name) {
    uint8_t* p = block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(2).get()), 20);
    std::memset(p, ' ', 20);
    std::memcpy(p, name.data(), name.size());
    const uint8_t changed[8] = {0x40, 0, 0, 0, 0, 0, 0, 0};  // field 2
    std::memset(parms::UPDATE_FIELDS.ptr(), 0, parms::UPDATE_FIELDS.len);
    parms::UPDATE_FIELDS.ptr()[0] = 0x40;
    currnt::STATUS.put(0);
    currnt::ERROR_FLAG.put(0);
    const int32_t one = 1;
    uprec(&one, changed);
  }

  void remove(uint8_t* work) {
    currnt::STATUS.put(0);
    currnt::ERROR_FLAG.put(0);
    const int32_t one = 1;
    delrec(&one, work);
  }

  // OUTREC from the top of the file: "key name;" for each instance.
  std::string read_through_outrec() {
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
    for (int n = 0; n < 200; ++n) {
      filsts::READ_IN_PLACE.put(0);
      outrec();
      if (currnt::ERROR_FLAG.get() != 0) return out + "status " + std::to_string(currnt::STATUS.get());
      if (filsts::RETRIEVAL_OUTCOME.get() != 0) break;
      const uint8_t* name = block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(2).get()), 20);
      std::string v(reinterpret_cast<const char*>(name), 20);
      out += std::to_string(ld<int32_t>(block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(1).get()), 4))) +
             " " + v.substr(0, v.find_last_not_of(' ') + 1) + ";";
    }
    return out;
  }
};

TEST_F(RecordRoutines, WhatIsStoredUpdatedAndDeletedIsWhatAUserProgramReads) {
  start_run();
  const int32_t input = statcm::SEGMENTS_INPUT.get(), updated = statcm::SEGMENTS_UPDATED.get(),
                deleted = statcm::SEGMENTS_DELETED.get();
  for (const auto& [key, name] : std::vector<std::pair<int32_t, std::string>>{
           {30, "THIRTY"}, {10, "TEN"}, {20, "TWENTY"}, {40, "FORTY"}}) {
    ASSERT_EQ(store(key, name), 0) << key;
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << key;
  }
  EXPECT_EQ(statcm::SEGMENTS_INPUT.get() - input, 4);
  EXPECT_EQ(hli_read(dir), "10 TEN;20 TWENTY;30 THIRTY;40 FORTY;") << "each store is on the disk when INREC returns";

  ASSERT_TRUE(match(20));
  rename("TWENTY-TWO");
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  EXPECT_EQ(statcm::SEGMENTS_UPDATED.get() - updated, 1);

  ASSERT_TRUE(match(10));
  std::vector<uint8_t> work(kLinktSave, 0);
  remove(work.data());
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  EXPECT_EQ(statcm::SEGMENTS_DELETED.get() - deleted, 1);

  const std::string left = "20 TWENTY-TWO;30 THIRTY;40 FORTY;";
  EXPECT_EQ(read_through_outrec(), left);
  EXPECT_EQ(hli_read(dir), left);
  // A new instance takes its key's place among those left.
  ASSERT_EQ(store(25, "TWENTY-FIVE"), 0);
  EXPECT_EQ(hli_read(dir), "20 TWENTY-TWO;25 TWENTY-FIVE;30 THIRTY;40 FORTY;");
}

TEST_F(RecordRoutines, AKeyThatIsThereAlreadyIsRefusedAndTheFileKeepsItsBytes) {
  start_run();
  ASSERT_EQ(store(10, "TEN"), 0);
  ASSERT_EQ(store(20, "TWENTY"), 0);
  const std::vector<uint8_t> before = slurp(data_file());
  const int32_t input = statcm::SEGMENTS_INPUT.get();
  for (int32_t key : {10, 20}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store(key, "AGAIN"), 430);
    EXPECT_EQ(statcm::SEGMENTS_INPUT.get(), input) << "nothing counted";
  }
  EXPECT_EQ(slurp(data_file()), before) << "nothing written";
  EXPECT_EQ(hli_read(dir), "10 TEN;20 TWENTY;");
  // The refusal leaves the run able to go on.
  EXPECT_EQ(store(15, "FIFTEEN"), 0);
  EXPECT_EQ(hli_read(dir), "10 TEN;15 FIFTEEN;20 TWENTY;");
}

TEST_F(RecordRoutines, AnInstanceDeletedIsNeitherUpdatedNorDeletedAgain) {
  start_run();
  for (int32_t key : {10, 20, 30}) ASSERT_EQ(store(key, "N" + std::to_string(key)), 0);
  ASSERT_TRUE(match(20));
  std::vector<uint8_t> work(kLinktSave, 0);
  remove(work.data());
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  const std::vector<uint8_t> after_delete = slurp(data_file());
  const int32_t updated = statcm::SEGMENTS_UPDATED.get(), deleted = statcm::SEGMENTS_DELETED.get();

  // The caller's position from before the delete: the link table DELREC
  // handed back, on the instance that is gone.
  auto stale = [&] {
    std::memcpy(block_ptr(Blk::LINKT, 0, kLinktSave), work.data(), kLinktSave);
    filsts::CURRENT_SEGMENT.put(1);
  };
  stale();
  rename("CHANGED");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(currnt::STATUS.get(), dbfile::INSTANCE_GONE);
  EXPECT_EQ(statcm::SEGMENTS_UPDATED.get(), updated);
  stale();
  remove(nullptr);
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(currnt::STATUS.get(), dbfile::INSTANCE_GONE);
  EXPECT_EQ(statcm::SEGMENTS_DELETED.get(), deleted);
  stale();
  currnt::STATUS.put(0);
  outchk();
  EXPECT_EQ(currnt::STATUS.get(), dbfile::INSTANCE_GONE);
  EXPECT_EQ(filsts::RETRIEVAL_OUTCOME.get(), 3);

  EXPECT_EQ(slurp(data_file()), after_delete) << "the refused calls wrote nothing";
  EXPECT_EQ(hli_read(dir), "10 N10;30 N30;");
  // A live instance passes the check.
  ASSERT_TRUE(match(30));
  currnt::STATUS.put(0);
  outchk();
  EXPECT_EQ(currnt::STATUS.get(), 0);
  EXPECT_EQ(filsts::RETRIEVAL_OUTCOME.get(), 0);
}

// A file described whose data file was never made (QRNFST not called):
// a store answers an error and makes no file; once QRNFST has made it
// the same store goes.
TEST_F(RecordRoutines, WithoutItsDataFileAStoreIsAnErrorAndMakesNoFile) {
  write("ITEMS.MAS", kItems);
  ASSERT_TRUE(describe("ITEMS")) << currnt::STATUS.get();
  ASSERT_FALSE(std::filesystem::exists(data_file()));
  funcm::VERB.put(8);
  const int32_t input = statcm::SEGMENTS_INPUT.get();
  EXPECT_NE(store(10, "TEN"), 0);
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(statcm::SEGMENTS_INPUT.get(), input) << "nothing counted as stored";
  EXPECT_FALSE(std::filesystem::exists(data_file())) << "no file made behind the caller's back";

  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  EXPECT_EQ(store(10, "TEN"), 0);
  EXPECT_EQ(hli_read(dir), "10 TEN;");
}

// The disk fills up while instances are stored one transaction at a time:
// the page write that fails ends the engine naming the file, and the file
// holds every instance whose INREC had returned (and at most the one being
// stored), readable as before.
TEST_F(RecordRoutines, ADiskThatFillsUpEndsTheRunAndLeavesTheStoredInstancesReadable) {
  if (!qn::test::in_faulted_run()) {
    // QRNFST's file takes its first writes; the faults strike at later
    // stores, on a new page or on one already written.
    for (const char* after : {"QN_FAULT_AFTER=4", "QN_FAULT_AFTER=7", "QN_FAULT_AFTER=12"})
      EXPECT_EQ(qn::test::rerun_under_faults(
                    {"QN_FAULT_CALLS=pwrite,write", "QN_FAULT_ERRNO=ENOSPC", "QN_FAULT_PATH=ITEMS.QRN", after}),
                "")
          << after;
    return;
  }
  // Piped in, as no one is at a terminal to answer the disk-full dialog:
  // the dialog's default, the engine's end, is taken.
  session::set_face(session::Face::Line);
  shown.clear();
  console::set_writer([](const char* text, size_t n) { shown.append(text, n); });
  start_run();
  std::string stored;
  bool ended = false;
  int32_t failed_key = 0;
  for (int32_t key = 1; key <= 400 && !ended; ++key) {
    const std::string name = "ITEM NUMBER " + std::to_string(key);
    try {
      const int32_t status = store(key, name);
      ASSERT_EQ(status, 0) << "a store that failed otherwise than by ending the engine, at " << key;
      ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << key;
      stored += std::to_string(key) + " " + name + ";";
    } catch (const EngineExit&) {
      ended = true;
      failed_key = key;
    }
  }
  console::flush();
  const std::string out = shown;
  console::set_writer(nullptr);
  ASSERT_TRUE(ended) << "the full disk was met";
  EXPECT_NE(out.find("WRITE ERROR ON PAGE"), std::string::npos) << out;
  EXPECT_NE(out.find("ITEMS.QRN"), std::string::npos) << out;
  const std::string read = hli_read(dir);
  const std::string with_failed =
      stored + std::to_string(failed_key) + " ITEM NUMBER " + std::to_string(failed_key) + ";";
  EXPECT_TRUE(read == stored || read == with_failed) << "read back: " << read << "\nstored: " << stored;
}

// ---------------------------------------------------------------------------
// The walk, the stores and the deletes read back through the database-file
// library's own walk over the engine's blocks, and OUTREC and OUTRC2
// stepping as their callers position them.

// A master of one segment keyed by MODEL, and one of a parent with a
// child segment.
const char* const kOne =
    "FILENAME=ONE, SUFFIX=QRN,$\n"
    "SEGNAME=CARS, SEGTYPE=S1,$\n"
    "FIELDNAME=MODEL, ALIAS=M, FORMAT=A20,$\n";
const char* const kFamily =
    "FILENAME=FAM, SUFFIX=QRN,$\n"
    "SEGNAME=PARENT, SEGTYPE=S1,$\n"
    "FIELDNAME=PNAME, ALIAS=PN, FORMAT=A8,$\n"
    "SEGNAME=CHILD, SEGTYPE=S1, PARENT=PARENT,$\n"
    "FIELDNAME=CNAME, ALIAS=CN, FORMAT=A8,$\n";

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

// The instances of the root segment in walk order, read by the library's
// own walk over the engine's blocks and the files on disk.
std::vector<std::string> root_instances(int field) {
  dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
  dbfile::DosFileTable files([](const uint8_t* ntm) {
    std::string dos_path;
    if (!df::ntm_to_dos(ntm, &dos_path)) return std::string();
    return dos::resolve(dos_path, dos::Want::Create).native;
  });
  dbfile::LocalStore store(b, files);
  dbfile::Db db{b, store, nullptr};
  dbfile::WalkState w;
  for (int s = 1; s <= levcm::SEGMENT_COUNT.get(); ++s) {
    linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
    linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
  }
  uint8_t target[8], anchor[8];
  std::memcpy(target, "CARS    ", 8);
  std::memcpy(anchor, "SYSTEM  ", 8);
  int t = 0, a = 0;
  std::vector<std::string> seen;
  if (dbfile::resolve_walk(db, w, anchor, target, dbfile::COMMAND_FST, &t, &a) != 0) return {"resolve failed"};
  for (int n = 0; n < 100; ++n) {
    if (dbfile::step_next(db, w) != 0) return {"step failed"};
    if (filsts::RETRIEVAL_OUTCOME.get() != 0) break;
    const uint8_t* p = block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(uint32_t(field)).get()), 20);
    std::string v(reinterpret_cast<const char*>(p), 20);
    seen.push_back(v.substr(0, v.find_last_not_of(' ') + 1));
  }
  return seen;
}

TEST_F(RecordRoutines, InstancesStoredAndDeletedReadBackThroughTheLibrary) {
  write("ONE.MAS", kOne);
  ASSERT_TRUE(describe("ONE"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  const int32_t one = 1, none = 0;
  auto key = [](const std::string& k) {
    uint8_t* p = block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(1).get()), 20);
    std::memset(p, ' ', 20);
    std::memcpy(p, k.data(), k.size());
  };
  const int32_t counted = statcm::SEGMENTS_INPUT.get();
  for (const char* k : {"BETA", "ALPHA", "GAMMA"}) {
    key(k);
    currnt::STATUS.put(0);
    inrec(&one, nullptr, &none, nullptr);
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << k << " " << currnt::STATUS.get();
    EXPECT_EQ(currnt::STATUS.get(), 0) << k;
  }
  EXPECT_EQ(statcm::SEGMENTS_INPUT.get() - counted, 3);
  key("ALPHA");
  inrec(&one, nullptr, &none, nullptr);
  EXPECT_EQ(currnt::STATUS.get(), 430) << "a key that is there already";
  EXPECT_EQ(root_instances(1), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));

  // BETA made current by a key search, then deleted; the link table before
  // the deletion is in the work area.
  key("BETA");
  {
    dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
    dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
    dbfile::LocalStore store(b, files);
    dbfile::WalkState w;
    ASSERT_EQ(dbfile::key_search(dbfile::Db{b, store, nullptr}, w, 1), 0);
    ASSERT_EQ(filsts::RETRIEVAL_OUTCOME.get(), 0);
  }
  std::vector<uint8_t> work(3120, 0), linkt_before(block_ptr(Blk::LINKT, 0, 3120), block_ptr(Blk::LINKT, 0, 3120) + 3120);
  delrec(&one, work.data());
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  EXPECT_EQ(work, linkt_before);
  EXPECT_EQ(root_instances(1), (std::vector<std::string>{"ALPHA", "GAMMA"}));

  // OUTREC steps through the walk the link table describes: the same
  // instances in the same order.
  {
    dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
    dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
    dbfile::LocalStore store(b, files);
    dbfile::WalkState w;
    linkt::CURRENT_SLOT.at(1).put(0);
    linkt::CURRENT_PAGE.at(1).put(0);
    uint8_t target[8], anchor[8];
    std::memcpy(target, "CARS    ", 8);
    std::memcpy(anchor, "SYSTEM  ", 8);
    int t = 0, a = 0;
    ASSERT_EQ(dbfile::resolve_walk(dbfile::Db{b, store, nullptr}, w, anchor, target, dbfile::COMMAND_FST, &t, &a), 0);
  }
  std::vector<std::string> read;
  for (int n = 0; n < 10; ++n) {
    filsts::READ_IN_PLACE.put(0);  // the caller asks for a step each time
    outrec();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    if (filsts::RETRIEVAL_OUTCOME.get() != 0) break;
    const uint8_t* p = block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(1).get()), 20);
    std::string v(reinterpret_cast<const char*>(p), 20);
    read.push_back(v.substr(0, v.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"ALPHA", "GAMMA"}));
}

TEST_F(RecordRoutines, UprecRewritesTheMarkedFieldsFromTheTransaction) {
  write("TWO.MAS",
        "FILENAME=TWO, SUFFIX=QRN,$\nSEGNAME=CARS, SEGTYPE=S1,$\n"
        "FIELDNAME=MODEL, ALIAS=M, FORMAT=A20,$\nFIELDNAME=PRICE, ALIAS=P, FORMAT=I6,$\n");
  ASSERT_TRUE(describe("TWO"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  uint8_t* model = block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(1).get()), 20);
  uint8_t* price = block_ptr(Blk::LINREC, uint32_t(recdes::FIELD_POSITION.at(2).get()), 4);
  std::memset(model, ' ', 20);
  std::memcpy(model, "ROADSTER", 8);
  st<int32_t>(price, 5);
  const int32_t one = 1, none = 0;
  inrec(&one, nullptr, &none, nullptr);
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  ASSERT_EQ(root_instances(1), (std::vector<std::string>{"ROADSTER"}));
  {
    dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
    dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
    dbfile::LocalStore store(b, files);
    dbfile::WalkState w;
    linkt::CURRENT_SLOT.at(1).put(0);
    linkt::CURRENT_PAGE.at(1).put(0);
    ASSERT_EQ(dbfile::key_search(dbfile::Db{b, store, nullptr}, w, 1), 0);
    ASSERT_EQ(filsts::RETRIEVAL_OUTCOME.get(), 0);
  }
  // A field is written when the call's map marks it and the run's update
  // map allows it.
  const uint8_t price_bit = 0x40, both = 0xC0;
  struct Case {
    uint8_t changed, allowed;
    int32_t new_price;
    const char* stored_model;
  };
  for (const Case& c : {Case{price_bit, both, 9, "ROADSTER"}, Case{both, price_bit, 10, "ROADSTER"},
                        Case{both, both, 11, "CHANGED"}}) {
    SCOPED_TRACE(c.new_price);
    st<int32_t>(price, c.new_price);
    std::memcpy(model, "CHANGED ", 8);
    const uint8_t map[8] = {c.changed, 0, 0, 0, 0, 0, 0, 0};
    std::memset(parms::UPDATE_FIELDS.ptr(), 0, parms::UPDATE_FIELDS.len);
    parms::UPDATE_FIELDS.ptr()[0] = c.allowed;
    const int32_t updated = statcm::SEGMENTS_UPDATED.get();
    uprec(&one, map);
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    EXPECT_EQ(statcm::SEGMENTS_UPDATED.get() - updated, 1);
    EXPECT_EQ(root_instances(1), (std::vector<std::string>{c.stored_model}));
    EXPECT_EQ(ld<int32_t>(block_ptr(Blk::DATREC, uint32_t(recdes::FIELD_POSITION.at(2).get()), 4)), c.new_price)
        << "read back from the file";
  }
}

TEST_F(RecordRoutines, Outrc2ReadsAChainsFirstInstanceEachTimeTheCallerPutsItThere) {
  auto* modset = share<void()>("MODSET");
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
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << k;
  }
  std::memset(parms::ROUTE_SEGMENTS.ptr(), 0, 8);
  std::memset(parms::PARSER_SEGMENTS.ptr(), 0, 8);
  modset();
  dbfile::Pointer head;
  {
    dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
    dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
    dbfile::LocalStore store(b, files);
    int32_t st = 0;
    const uint8_t* p1 = dbfile::load_page(dbfile::Db{b, store, nullptr}, linkt::FILE.at(1).get(), 1, &st);
    ASSERT_NE(p1, nullptr);
    head = dbfile::unpack(p1 + dbfile::word_offset(994));
  }
  // As a match positions a segment on the first instance of its chain:
  // that instance, saved position 0.
  auto match = [&] {
    linkt::CURRENT_SLOT.at(1).put(int16_t(head.position));
    linkt::CURRENT_PAGE.at(1).put(head.page);
    linkt::PREVIOUS_SLOT.at(1).put(0);
    linkt::PREVIOUS_PAGE.at(1).put(0);
    linkt::CHAIN_INDEX.at(1).put(0);
    filsts::CURRENT_SEGMENT.put(1);
  };
  auto read = [&] {
    outrc2();
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    return filsts::RETRIEVAL_OUTCOME.get() == 0 ? datrec_field(1, 20) : std::string("end");
  };
  match();
  EXPECT_EQ(read(), "A1");
  EXPECT_EQ(read(), "A2") << "the next of the chain";
  match();
  EXPECT_EQ(read(), "A1") << "matched again";
  match();
  EXPECT_EQ(read(), "A1") << "matched again on the instance just read";
  EXPECT_EQ(read(), "A2");
  EXPECT_EQ(read(), "A3");
  EXPECT_EQ(read(), "end");
}

TEST_F(RecordRoutines, OutrecStepsOnAndFilsts28DecidesWhetherTheDependantsAreEntered) {
  write("FAM.MAS", kFamily);
  ASSERT_TRUE(describe("FAM"));
  funcm::VERB.put(8);
  qrnfst();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  // P1 with C1 and C2, P2 with C3: each parent stored with its first
  // child, the second child under the parent made current by the first.
  const int32_t one = 1, two = 2, none = 0;
  uint8_t with_child[8];
  for (const auto& [p, c] : std::vector<std::pair<std::string, std::string>>{{"P1", "C1"}, {"P2", "C3"}}) {
    linrec_field(1, 8, p);
    linrec_field(2, 8, c);
    std::memcpy(with_child, "\xC0\0\0\0\0\0\0\0", 8);  // INREC clears the bits it stored
    // A new parent's child starts a chain of its own, as callers that
    // store under a new parent clear the dependants' positions.
    linkt::CURRENT_SLOT.at(2).put(0);
    linkt::CURRENT_PAGE.at(2).put(0);
    inrec(&one, with_child, &none, nullptr);
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << p << " " << currnt::STATUS.get();
    if (p == "P1") {
      linrec_field(2, 8, "C2");
      inrec(&two, nullptr, &none, nullptr);
      ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    }
  }
  // Every child under the level above the root, the parent's fields
  // brought with it.
  auto from_the_top = [] {
    dbfile::Blocks b = dbfile::Blocks::from_table(qn::commons());
    dbfile::DosFileTable files([](const uint8_t*) { return std::string(); });
    dbfile::LocalStore store(b, files);
    dbfile::WalkState w;
    for (uint32_t s = 1; s <= 2; ++s) {
      linkt::CURRENT_SLOT.at(s).put(0);
      linkt::CURRENT_PAGE.at(s).put(0);
    }
    uint8_t target[8], anchor[8];
    std::memcpy(target, "CHILD   ", 8);
    std::memcpy(anchor, "SYSTEM  ", 8);
    int t = 0, a = 0;
    return dbfile::resolve_walk(dbfile::Db{b, store, nullptr}, w, anchor, target, dbfile::COMMAND_FST, &t, &a);
  };
  auto read = [&] {
    outrec();
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    if (filsts::RETRIEVAL_OUTCOME.get() != 0) return std::string("end");
    EXPECT_EQ(filsts::READ_IN_PLACE.get(), 1) << "an accepted instance leaves its screening result";
    return datrec_field(1, 8) + "/" + datrec_field(2, 8);
  };

  // Reads one after another, FILSTS 28 as each read left it: no instance
  // is delivered twice.
  ASSERT_EQ(from_the_top(), 0);
  std::string all;
  for (int n = 0; n < 6; ++n) {
    const std::string r = read();
    all += r + ";";
    if (r == "end") break;
  }
  EXPECT_EQ(all, "P1/C1;P1/C2;P2/C3;end;");

  // After P1/C1, the walk re-positioned at the parent as a caller does it:
  // the read cursor and FILSTS 28 say where the step goes.
  struct Case {
    const char* what;
    bool into_child_chain;  // else at the parent's next twin
    int32_t filsts28;
    std::string next;
  };
  const Case cases[] = {
      {"the child's chain of an accepted parent is entered again", true, 1, "P1/C1"},
      {"the child's chain of a parent passed by is not entered", true, 0, "P2/C3"},
      {"the parent's next twin", false, 0, "P2/C3"},
      {"the parent's next twin, whatever FILSTS 28 says", false, 1, "P2/C3"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(from_the_top(), 0);
    ASSERT_EQ(read(), "P1/C1") << c.what;
    filsts::CURRENT_SEGMENT.put(1);
    filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(1).get());
    filsts::CURRENT_FILE.put(linkt::FILE.at(1).get());
    linkt::CHAIN_INDEX.at(1).put(
        int16_t(c.into_child_chain ? linkt::PARENT_CHAIN.at(2).get() - 1 : linkt::CHILD_CHAINS.at(1).get() - 1));
    filsts::READ_IN_PLACE.put(c.filsts28);
    EXPECT_EQ(read(), c.next) << c.what;
  }
}

}  // namespace
