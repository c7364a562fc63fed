// QNVSAMX through its exports, as the engine reaches it: masters of
// external files read by FILRET into the engine's blocks, the module
// found by QNADAPT's loader under "QN" + "VSAMX", its first call reading
// the access file and rewriting the first segment's descriptors, the
// access file reader's cases and refusals, and the key comparison.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_loader.h"
#include "install_copy.h"
#include "rerun_test.h"
#include "scripted_driver.h"
#include "temp_dir.h"
#include "log_lines.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/routing.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/filedef.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/module.h"
#include "qn/recio.h"
#include "qn/xfile/acx.h"
#include "qn/vsamx_request.h"
#include "qn/xfile/vsamx.h"
#include "qn/xfile/vxdrv.h"

// A typical test writes a master, an access file and data into one temporary directory, has
// describe() run FILRET over the master, and then calls VSAMX or VSAMXCMD on a Request whose
// pointers lead to the blocks FILRET filled. Those blocks belong to the process, so a master has
// to be described before the calls that depend on it, and the next describe() replaces it. Which
// step a VSAMX call performs depends on the file record's context: the call that finds none opens,
// later ones read, and a status of -1 ends the use. Expected results are tables of cases run in
// loops.
extern "C" void QNCORE(const uint8_t* table);

using namespace qn;
using namespace qn::xfile;

namespace {

// The fixtures of an external file: F, a fixed-column file; K, a keyed
// file with a group over its key; O, OCCURS in a fixed-column file; C, a
// group in a segment whose count a field of its parent holds.
const char* const kEmpF =
    "FILENAME=EMPF, SUFFIX=FIX,$\n"
    "SEGNAME=EMPF, SEGTYPE=S0,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15, ACTUAL=A15,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=I6, ACTUAL=A6,$\n";
// The group EMPKEY takes no room of its own: it shares offset 0 and its 6 bytes with its member
// EMP_ID. LAST_NAME therefore starts at 6 and SALARY at 21, and the record is 6 + 15 + 4 = 25
// bytes. The group counts as field 1, which makes EMP_ID field 2, LAST_NAME field 3 and SALARY
// field 4 in the tests.
const char* const kEmpK =
    "FILENAME=EMPK, SUFFIX=VSAM,$\n"
    "SEGNAME=EMPK, SEGTYPE=S1,$\n"
    "GROUPNAME=EMPKEY, FORMAT=A6,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=LAST_NAME, FORMAT=A15, ACTUAL=A15, FIELDTYPE=I,$\n"
    "FIELDNAME=SALARY, FORMAT=I6, ACTUAL=I4,$\n";
// PHONE lies over its parent's PHONES field: 3 occurrences of 10 bytes fill its 30. The EMP record
// is 36 bytes with the phones inside it, and PHONE's own offsets start again at 0.
const char* const kEmpO =
    "FILENAME=EMPO, SUFFIX=FIX,$\n"
    "SEGNAME=EMP, SEGTYPE=S0,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=PHONES, FORMAT=A30, ACTUAL=A30,$\n"
    "SEGNAME=PHONE, PARENT=EMP, OCCURS=3, POSITION=PHONES,$\n"
    "FIELDNAME=PHONE_NO, FORMAT=A10, ACTUAL=A10,$\n";
// The count is field 2, and the segment word expected for OCCURS=NPHONES is -2, the negative field
// number, where a fixed group has its positive count. DIALLED covers AREA and NUMBER, 3 + 10 = 13
// bytes, so KIND lies at 13 and an occurrence is 14 bytes long.
const char* const kEmpC =
    "FILENAME=EMPC, SUFFIX=ISAM,$\n"
    "SEGNAME=EMP, SEGTYPE=S0,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=NPHONES, FORMAT=I2, ACTUAL=I2,$\n"
    "SEGNAME=PHONE, PARENT=EMP, OCCURS=NPHONES,$\n"
    "GROUPNAME=DIALLED, FORMAT=A13,$\n"
    "FIELDNAME=AREA, FORMAT=A3, ACTUAL=A3, MISSING=ON,$\n"
    "FIELDNAME=NUMBER, FORMAT=A10, ACTUAL=A10,$\n"
    "FIELDNAME=KIND, FORMAT=A1, ACTUAL=A1,$\n";

// One field for each remaining ACTUAL letter, and a last one without ACTUAL, whose physical type
// and length are expected to come from its FORMAT, A3. The offsets add up the ACTUAL lengths: 0,
// 8, 14, 18, 26, and 29 for the whole record.
const char* const kNumbers =
    "FILENAME=NUMS, SUFFIX=FIX,$\n"
    "SEGNAME=NUMS, SEGTYPE=S0,$\n"
    "FIELDNAME=PACKED, FORMAT=P15.2, ACTUAL=P8,$\n"
    "FIELDNAME=ZONED, FORMAT=P9, ACTUAL=Z6,$\n"
    "FIELDNAME=SINGLE, FORMAT=F8, ACTUAL=F4,$\n"
    "FIELDNAME=DOUBLE, FORMAT=D12.2, ACTUAL=D8,$\n"
    "FIELDNAME=NOACTUAL, FORMAT=A3,$\n";

// Shared ground of the tests: a directory and an engine start that are made once per process, and
// module entries that are looked up again for each test. Because the engine's blocks outlive a
// test, a test describes the master it needs instead of relying on what an earlier one left.
struct External : ::testing::Test {
  qn::test::Host host;
  // The directory the process was in before SetUp, which TearDown goes back to.
  std::string was;
  mod::hmodule vsamx = 0;
  void (*filret)() = nullptr;

  // The function-local static makes the directory on the first call and returns the same one
  // afterwards. An empty string means that mkdtemp failed, which SetUp asserts against.
  static const std::string& work_dir() {
    static const std::string d = [] {
      char t[] = "/tmp/qnxfile-XXXXXX";
      // The exit handler captures nothing, so it needs a static to find the path. It cannot use
      // the string d: the handler is registered while d is still being initialised, so at exit d
      // is destroyed before the handler runs. A plain character array has no destructor and is
      // still there.
      static char made[sizeof t];
      if (::mkdtemp(t) == nullptr) return std::string();
      std::memcpy(made, t, sizeof t);
      std::atexit([] { std::system((std::string("rm -rf '") + made + "'").c_str()); });
      return std::string(made);
    }();
    return d;
  }

  void SetUp() override {
    ASSERT_FALSE(work_dir().empty());
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    // describe() hands the engine a bare file name, and write() puts the files into this
    // directory, so the directory has to be current before any master is looked up.
    ASSERT_EQ(::chdir(work_dir().c_str()), 0);
    // The static makes the engine's start-up run once, in the first test of the process, with that
    // test's host. Later tests only see the remembered return code, so a start that failed stops
    // each of them at the assertion below.
    static const int16_t started = [this] {
      const int16_t rc = host.docomminit(1);
      QNCORE(qn::commons());
      return rc;
    }();
    ASSERT_EQ(started, 0);
    host.refresh();
    mod::hmodule file = mod::load("QNFILE");
    ASSERT_NE(file, 0) << mod::last_error();
    // A module is handed the engine's table of commons through its own entry before any other
    // export of it is called; QNVSAMX gets the same treatment below. FILRET and VSAMX work on the
    // blocks this table leads to.
    reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(file, "QNFILE"))(qn::commons());
    filret = reinterpret_cast<void (*)()>(mod::sym(file, "FILRET"));
    vsamx = mod::load("QNVSAMX");
    ASSERT_NE(vsamx, 0) << mod::last_error();
    reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(vsamx, "QNVSAMX"))(qn::commons());
  }

  void TearDown() override {
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
  }

  // Finds an export of QNVSAMX by name and gives it the type F. A name the module does not export
  // is reported as a failed expectation that says which one.
  template <typename F>
  F* fn(const char* name) {
    void* p = mod::sym(vsamx, name);
    EXPECT_NE(p, nullptr) << "QNVSAMX has no export " << name;
    return reinterpret_cast<F*>(p);
  }

  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // the engine can read it at once. An existing file of that name is replaced, which lets cases in
  // a loop rewrite their data.
  void write(const std::string& name, const std::string& text) { std::ofstream(work_dir() + "/" + name) << text; }

  // Runs FILRET over the master called name, as if the command line read "FILE name". It returns
  // true when the engine's error flag stays 0; after a refusal currnt::STATUS holds the message
  // number, which the tests compare.
  bool describe(const std::string& name) {
    std::string line = "FILE " + name;
    // The command line is 140 bytes, padded with blanks. The resize also gives the copy below its
    // full 140 bytes to read.
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION.put(0);
    // The characters still to be scanned: the 5 of "FILE " and the name, so 9 for EMPF.
    currnt::CHARS_LEFT.put(int16_t(5 + name.size()));
    // Cleared before the call, because the result is read from this flag and an earlier refusal
    // would otherwise still show.
    currnt::ERROR_FLAG.put(0);
    filret();
    return currnt::ERROR_FLAG.get() == 0;
  }
};

// Takes the type and the export's name from the same token, so the signature declared in the
// header and the symbol looked up cannot drift apart.
#define XF(name) fn<decltype(name)>(#name)

// Suffixes are kept as 8 bytes padded with blanks and have no terminator, hence the fixed length.
// Expected values must be written with their blanks, as in "FIX     ".
std::string text8(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 8); }

// A field's physical words as FILRET or the access file leave them.
struct Physical {
  // Numbered from 1 through the whole master, groups included, not per segment: in EMPO the first
  // field of PHONE is field 3.
  uint32_t field;
  // The offset counts from the start of the field's own segment. The expected type codes can be
  // read off the cases: 1 for ACTUAL I, 2 for F, 3 for D, 4 for P, 5 for Z and 6 for A.
  int16_t offset, actual_type, actual_length;
  uint8_t flags;
};

// Compares only the fields listed, each under a trace that names the place and the field number.
// The checks are expectations, so one run shows every word that differs.
void expect_fields(const std::vector<Physical>& want, const std::string& where) {
  for (const Physical& p : want) {
    SCOPED_TRACE(where + " field " + std::to_string(p.field));
    EXPECT_EQ(recdes::FIELD_PHYSICAL_OFFSET.at(p.field).get(), p.offset);
    EXPECT_EQ(recdes::FIELD_ACTUAL_TYPE.at(p.field).get(), p.actual_type);
    EXPECT_EQ(recdes::FIELD_ACTUAL_LENGTH.at(p.field).get(), p.actual_length);
    EXPECT_EQ(recdes::FIELD_EXTERNAL_FLAGS.at(p.field).get(), p.flags);
  }
}

struct SegmentWords {
  uint32_t segment;
  // occurs is 0 for a segment that does not repeat, the count for a fixed group, and minus the
  // counter's field number for a counted one. position is the number of the field named by
  // POSITION, or 0. data_length is the segment's own physical length.
  int16_t type, occurs, data_length, key_fields, position;
};

struct MasterCase {
  // Serves as the file name of the master as well as the name given to describe().
  const char* name;
  const char* master;
  const char* suffix;
  std::vector<Physical> fields;
  std::vector<SegmentWords> segments;
};

// Each master is written, described and then compared word by word in the engine's blocks. The
// numbers follow from the ACTUAL lengths: in EMPF the fields of 6, 15 and 6 bytes start at 0, 6
// and 21 and make a segment of 27. A group adds nothing to the sum, since its members already
// account for its bytes.
TEST_F(External, FilretLaysOutThePhysicalRecordsOfExternalMasters) {
  const MasterCase cases[] = {
      {"EMPF", kEmpF, "FIX     ", {{1, 0, 6, 6, 0}, {2, 6, 6, 15, 0}, {3, 21, 6, 6, 0}}, {{1, 2, 0, 27, 0, 0}}},
      {"EMPK", kEmpK, "VSAM    ",
       {{1, 0, 6, 6, recdes::EXTERNAL_GROUP}, {2, 0, 6, 6, recdes::EXTERNAL_MEMBER}, {3, 6, 6, 15, 0}, {4, 21, 1, 4, 0}},
       {{1, 2, 0, 25, 1, 0}}},
      {"EMPO", kEmpO, "FIX     ", {{1, 0, 6, 6, 0}, {2, 6, 6, 30, 0}, {3, 0, 6, 10, 0}},
       {{1, 2, 0, 36, 0, 0}, {2, 1, 3, 10, 1, 2}}},
      {"EMPC", kEmpC, "ISAM    ",
       {{1, 0, 6, 6, 0},
        {2, 6, 1, 2, 0},
        {3, 0, 6, 13, recdes::EXTERNAL_GROUP},
        {4, 0, 6, 3, recdes::EXTERNAL_MEMBER | recdes::EXTERNAL_MISSING},
        {5, 3, 6, 10, recdes::EXTERNAL_MEMBER},
        {6, 13, 6, 1, 0}},
       {{1, 2, 0, 8, 0, 0}, {2, 1, -2, 14, 1, 0}}},
      {"NUMS", kNumbers, "FIX     ", {{1, 0, 4, 8, 0}, {2, 8, 5, 6, 0}, {3, 14, 2, 4, 0}, {4, 18, 3, 8, 0}, {5, 26, 6, 3, 0}},
       {{1, 2, 0, 29, 0, 0}}},
  };
  for (const MasterCase& c : cases) {
    SCOPED_TRACE(c.name);
    write(std::string(c.name) + ".MAS", c.master);
    ASSERT_TRUE(describe(c.name)) << currnt::STATUS.get();
    EXPECT_EQ(text8(recdes::MASTER_SUFFIX.ptr()), c.suffix);
    // The suffix has to arrive in two places, the record description and the file control entry of
    // file 1.
    EXPECT_EQ(text8(filctl::suffix(1).ptr()), c.suffix);
    expect_fields(c.fields, c.name);
    for (const SegmentWords& s : c.segments) {
      SCOPED_TRACE("segment " + std::to_string(s.segment));
      EXPECT_EQ(levcm::TYPE.at(s.segment).get(), s.type);
      EXPECT_EQ(levcm::OCCURS.at(s.segment).get(), s.occurs);
      EXPECT_EQ(levcm::DATA_LENGTH.at(s.segment).get(), s.data_length);
      EXPECT_EQ(levcm::KEY_FIELDS.at(s.segment).get(), s.key_fields);
      EXPECT_EQ(levcm::POSITION_FIELD.at(s.segment).get(), s.position);
    }
  }
  // FIELDTYPE=I marks the field's alternate index.
  write("EMPK.MAS", kEmpK);
  // The loop above ended with another master in the blocks, so EMPK is described once more before
  // its index words are read.
  ASSERT_TRUE(describe("EMPK"));
  // Field 3 is LAST_NAME, the only one with FIELDTYPE=I. SALARY, field 4, shows that the word
  // stays 0 without it.
  EXPECT_NE(recdes::FIELD_INDEX.at(3).get(), 0);
  EXPECT_EQ(recdes::FIELD_INDEX.at(4).get(), 0);
}

// Each case changes one thing against a master that would be accepted, and a refusal is checked by
// its message number as well, so that a master refused for some other reason does not pass.
TEST_F(External, FilretRefusesWhatOnlyExternalFilesMayHave) {
  // POSITION is an external file's and must name a field of the parent;
  // S0 (a sorted segment without key fields) is taken in every kind of
  // file, U1 in none.
  write("OWN.MAS", "FILENAME=OWN, SUFFIX=QRN,$\nSEGNAME=S, SEGTYPE=S0,$\nFIELDNAME=A, FORMAT=A2,$\n");
  EXPECT_TRUE(describe("OWN"));
  EXPECT_EQ(levcm::KEY_FIELDS.at(1).get(), 0);
  write("OWNU.MAS", "FILENAME=OWNU, SUFFIX=FIX,$\nSEGNAME=S, SEGTYPE=U1,$\nFIELDNAME=A, FORMAT=A2, ACTUAL=A2,$\n");
  EXPECT_FALSE(describe("OWNU"));
  EXPECT_EQ(currnt::STATUS.get(), msgno::INVALID_SEGTYPE);
  write("BADPOS.MAS",
        "FILENAME=BADPOS, SUFFIX=FIX,$\nSEGNAME=EMP, SEGTYPE=S0,$\nFIELDNAME=A, FORMAT=A2, ACTUAL=A2,$\n"
        "SEGNAME=P, PARENT=EMP, OCCURS=2, POSITION=NONE,$\nFIELDNAME=B, FORMAT=A1, ACTUAL=A1,$\n");
  // The parent EMP has only the field A, so POSITION=NONE names nothing in it, and the refusal is
  // the one for a bad OCCURS.
  EXPECT_FALSE(describe("BADPOS"));
  EXPECT_EQ(currnt::STATUS.get(), msgno::INVALID_OCCURS);
}

// The interface request block and the records it names, in emulated
// memory, over the engine's own description blocks.
struct Request {
  // Selectors of emulated memory: a block is reached as offset 0 of its selector, through a far
  // pointer made with mkfp. The request holds such far pointers, while e is the host address of
  // the same request block, through which the fields are set.
  uint16_t block = 0, file_record = 0, error_area = 0;
  uint8_t* e = nullptr;
  // The records are zeroed because a context of 0 in the file record marks a file that is not
  // open, so the first VSAMX call on a new Request is its open. The master must have been
  // described already: the pointers set here lead to the engine's blocks, not to copies of them.
  Request() {
    block = mem::alloc(request::kBytes);
    file_record = mem::alloc(filerec::kBytes);
    error_area = mem::alloc(errarea::kBytes);
    e = mem::ptr(mkfp(block, 0), request::kBytes);
    std::memset(e, 0, request::kBytes);
    std::memset(record(), 0, filerec::kBytes);
    std::memset(mem::ptr(mkfp(error_area, 0), errarea::kBytes), 0, errarea::kBytes);
    request::FIELD_BLOCK.set(e, block_far(Blk::RECDES));
    request::FIRST_SEGMENT.set(e, levcm::segment_entry(1).far());
    // The segment table (its count first) and the field descriptors.
    adapt::request::SEGMENT_TABLE.set(e, block_far(Blk::LEVCM));
    // The descriptors start behind the header of the RECDES block. FIELD_BLOCK above is given the
    // start of the same block, header included.
    adapt::request::FIRST_DESCRIPTOR.set(e, mem::add(block_far(Blk::RECDES), recdes::HEADER_BYTES));
    request::FILE_RECORD.set(e, mkfp(file_record, 0));
    request::ERROR_AREA.set(e, mkfp(error_area, 0));
  }
  // Frees the selectors, so the end-of-use call, which still reads the request and its file
  // record, has to come before the Request goes out of scope. The request record exists only if
  // route() was called.
  ~Request() {
    mem::free(block);
    mem::free(file_record);
    mem::free(error_area);
    if (request_record) mem::free(request_record);
  }
  uint8_t* record() { return mem::ptr(mkfp(file_record, 0), filerec::kBytes); }
  // The interface row of the master's SUFFIX and a request record with
  // the file's maximum record length, as the file layer gives them.
  uint16_t request_record = 0;
  // Supplies what the driver needs. The row comes from QNADAPT's NTGTYP for the suffix and stays
  // -1 if that export is not found. The record allocated here is kept in the one request_record
  // member that the destructor frees, so call route() once for each Request. Tests that expect the
  // first call to fail earlier leave it out.
  void route(const char* suffix, int32_t max_length) {
    int32_t row = -1;
    auto* ntgtyp = reinterpret_cast<decltype(NTGTYP)*>(mod::sym(mod::load("QNADAPT"), "NTGTYP"));
    if (ntgtyp != nullptr) ntgtyp(suffix, &row);
    adapt::request::INTERFACE_ROW.set(e, row);
    adapt::request::FILE_CONTROL.set(e, block_far(Blk::FILCTL));
    request_record = mem::alloc(reqrec::kBytes);
    // This length limits the driver's line buffer: with 64 here, the test of the FIX driver
    // expects an 80-character line to be refused as longer than 64 bytes.
    reqrec::MAX_RECORD_LENGTH.set(mem::ptr(mkfp(request_record, 0), reqrec::kBytes), max_length);
    request::REQUEST_RECORD.set(e, mkfp(request_record, 0));
  }
  // Reads the request's error area. The file record has an error code of its own, which the tests
  // check separately.
  int32_t error_code() { return errarea::ERROR_CODE.get(mem::ptr(mkfp(error_area, 0), errarea::kBytes)); }
};

TEST_F(External, QnadaptsLoaderFindsTheModuleAndItsEntries) {
  mod::hmodule adapt = mod::load("QNADAPT");
  ASSERT_NE(adapt, 0);
  auto* vxfmod = reinterpret_cast<int32_t (*)(const char*, uint32_t*)>(mod::sym(adapt, "VXFMOD"));
  ASSERT_NE(vxfmod, nullptr);
  uint32_t entry = 0;
  ASSERT_EQ(vxfmod("VSAMX   ", &entry), 1);
  // The loader answers with a 32-bit code value, not an address. code::get turns it back into a
  // host pointer, which must be the VSAMX of the module this fixture loaded, so both have to share
  // one copy of the module.
  EXPECT_EQ(reinterpret_cast<void*>(code::get(entry)), mod::sym(vsamx, "VSAMX"));
  for (const char* name : {"WEP", "QNVSAMX", "VSAMX", "_READ_ACX_FILE", "_QRNKEYCMP", "VSAMXCMD"})
    EXPECT_NE(mod::sym(vsamx, name), nullptr) << name;
  // The host's refresh reaches the module by its name.
  auto* update = host.fn<void(const uint8_t*)>("UPDATEALLCOMMONS");
  // The refresh is given a copy of the pointer table, with the same contents. The check is that
  // the call reaches the module and returns, hence the bare SUCCEED after it.
  std::vector<uint8_t> table(qn::commons(), qn::commons() + kPointerTableBytes);
  update(table.data());
  SUCCEED();
}

// VSAMX's first call on file K: the access file rewrites the descriptors
// of segment 1 and the file is opened, the length left alone; the get
// call finds no store and reads it as empty.
TEST_F(External, TheFirstCallAppliesTheAccessFile) {
  write("EMPK.MAS", kEmpK);
  // The LENGTH=2 for SALARY is there to be overruled: the field is still 4 bytes afterwards and
  // the segment still 25.
  write("EMPK.ACX", "FILE=EMPK,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n"
                    "FIELDNAME=SALARY, TYPE=INTEGER, LENGTH=2,$\n");
  ASSERT_TRUE(describe("EMPK"));
  // Saved before the call, because the access file may change a field's physical words but not its
  // internal length.
  const int16_t internal_salary = recdes::FIELD_LENGTH.at(4).get();
  Request r;
  r.route("VSAM    ", 64);
  // The 7 and the 5 are marks. The open must leave the length at 7, and the get call later must
  // set both length and occurs to 0, which shows which call wrote what.
  int32_t length = 7, occurs = 5, segment = 1, status = 0;
  uint8_t buffer[64] = {};
  testing::internal::CaptureStdout();
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(length, 7) << shown;
  EXPECT_EQ(r.error_code(), 0);
  EXPECT_EQ(filerec::ERROR_CODE.get(r.record()), 0);
  EXPECT_NE(filerec::CONTEXT.get(r.record()), 0u);
  // INTEGER fixes 4 bytes whatever LENGTH says; the internal length stays.
  expect_fields({{1, 0, 6, 6, recdes::EXTERNAL_GROUP},
                 {2, 0, 6, 6, recdes::EXTERNAL_MEMBER},
                 {3, 6, 6, 15, 0},
                 {4, 21, 1, 4, 0}},
                "after the access file");
  EXPECT_EQ(recdes::FIELD_LENGTH.at(4).get(), internal_salary);
  EXPECT_EQ(levcm::DATA_LENGTH.at(1).get(), 25);
  // The get call finds no EMPK.QVX: its message, and no record; the end
  // of use frees the context, and a second end does nothing.
  length = 3;
  testing::internal::CaptureStdout();
  // The arguments are those of the open. What makes this a get call is the context the open stored
  // in the file record.
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(length, 0);
  EXPECT_EQ(occurs, 0);
  EXPECT_NE(said.find("(QRN10110) FILE NOT FOUND"), std::string::npos) << said;
  status = -1;
  length = 9;
  // The first pass frees the context and zeroes its pointer in the file record. The second finds 0
  // there and must return without touching the length, so a caller may end a use twice.
  for (int i = 0; i < 2; ++i) {
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    EXPECT_EQ(filerec::CONTEXT.get(r.record()), 0u);
    EXPECT_EQ(length, 9) << "the end of use sets no length";
  }
}

// Fixture F through the driver: a first call that opens the file leaves
// the length alone; the get calls give the three lines of 27 bytes, then
// 0 at the end; a missing data file reads as empty after its message; a
// first call that failed answers -100 with its error on every get call.
constexpr int32_t kSameAsEnd = INT32_MIN;
// Every case runs the whole life of a file: a first call, get calls until the length is no longer
// 27, one more get call after that, and the end of use. A record is 6 + 15 + 6 = 27 bytes; shorter
// lines are padded to it and longer ones cut, and a line may end in LF or CR LF.
TEST_F(External, VsamxReadsAFixFileThroughItsDriver) {
  write("EMPF.MAS", kEmpF);
  write("EMPF.ACX", "FILE=EMPF,$\n");
  struct Case {
    const char* what;
    const char* data;  // nullptr: no EMPF.DAT
    bool access_file;
    std::vector<std::string> want;
    // end is the length answered by the get call that stops the loop. error is the code left in
    // the file record, which can be set although end is 0: without a data file the read ends like
    // an empty one and the error is still recorded.
    int32_t end, error;
    int32_t after = kSameAsEnd;  // the get call after the end
  };
  const std::string too_long = "A00001SMITH          001200\n" + std::string(80, 'X') + "\nA00003LEE\n";
  const Case cases[] = {
      {"three lines", "A00001SMITH          001200\r\nA00002JONES          000900\nA00003LEE            001500\n",
       true,
       {"A00001SMITH          001200", "A00002JONES          000900", "A00003LEE            001500"}, 0, 0},
      {"a short line padded, a long one cut", "A00001SMITH\nA00002JONES          0009001234\n", true,
       {std::string("A00001SMITH") + std::string(16, ' '), "A00002JONES          000900"}, 0, 0},
      {"no data file", nullptr, true, {}, 0, kErrorCodeBase + adapt::external_message(msgno::VX_DRIVER_NO_FILE)},
      // A line longer than the driver's buffer is a driver error naming
      // its line, after the records before it; the driver reads on past
      // it.
      {"a line too long", too_long.c_str(), true, {"A00001SMITH          001200"}, kEndOfData,
       kErrorCodeBase + adapt::external_message(msgno::VX_DRIVER_ERROR), 27},
      {"no access file", "A00001SMITH          001200\n", false, {}, kEndOfData,
       kErrorCodeBase + adapt::external_message(msgno::VX_ACCESS_FILE_MISSING)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((work_dir() + "/EMPF.DAT").c_str());
    // The data file was removed just above, so a case without data really runs without one,
    // whatever the case before it wrote.
    if (c.data) write("EMPF.DAT", c.data);
    if (c.access_file) {
      write("EMPF.ACX", "FILE=EMPF,$\n");
    } else {
      ::unlink((work_dir() + "/EMPF.ACX").c_str());
    }
    ASSERT_TRUE(describe("EMPF"));
    Request r;
    r.route("FIX     ", 64);
    int32_t length = 7, occurs = 5, segment = 1, status = 0;
    uint8_t buffer[64];
    testing::internal::CaptureStdout();
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    EXPECT_EQ(length, c.access_file ? 7 : kEndOfData) << "a first call that opens leaves the length alone";
    std::vector<std::string> got;
    // Six calls are more than the longest case has records, so the loop ends through its break and
    // the length it leaves is that of the end or the error.
    for (int i = 0; i < 6; ++i) {
      // The stars show an overrun: after a record of 27 bytes, byte 27 must still be a star. The
      // length of 99 set next means that a call which forgot to set it would leave the loop and
      // fail the check of the end.
      std::memset(buffer, '*', sizeof buffer);
      length = 99;
      XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, r.e);
      EXPECT_EQ(occurs, 0);
      if (length != 27) break;
      EXPECT_EQ(buffer[27], '*') << "nothing past the record length";
      got.emplace_back(reinterpret_cast<const char*>(buffer), 27);
    }
    EXPECT_EQ(length, c.end);
    // A get call after the end, or after a failed first call, answers the same.
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(length, c.after == kSameAsEnd ? c.end : c.after) << shown;
    EXPECT_EQ(got, c.want) << shown;
    EXPECT_EQ(filerec::ERROR_CODE.get(r.record()), c.error) << shown;
    if (!c.data) {
      EXPECT_NE(shown.find("(QRN10110) FILE NOT FOUND"), std::string::npos) << shown;
    }
    // Compares pointers, not text: only the case built from too_long holds this very address.
    if (c.data == too_long.c_str()) {
      EXPECT_NE(shown.find("LINE 2 IS LONGER THAN 64 BYTES"), std::string::npos) << shown;
    }
    status = -1;
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    EXPECT_EQ(filerec::CONTEXT.get(r.record()), 0u);
  }
}

// Fixture O through VSAMX: each EMP record read by the driver becomes the
// base record of its PHONE group, whose get calls deliver the phones that
// lie in the record, one occurrence each, up to the first empty slot or
// the record's end; the next EMP record starts the group again.
TEST_F(External, VsamxServesAnOccursGroupFromEachRecordItReads) {
  write("EMPO.MAS", kEmpO);
  write("EMPO.ACX", "FILE=EMPO,$\n");
  // Three slots of 10 bytes, the third blank, so the group ends there after two phones.
  const std::string phones2 = "5551234   5555678             ";
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::string> want;  // "EMP ..." and "PHONE ..." in read order
  };
  // Slots are read in order, and the first blank one ends the group even if a later slot is
  // filled, as with A00004. For A00005 the line of 18 characters is padded to 36 before the group
  // sees it, so the cut "22" becomes a whole phone, "22" and eight blanks.
  const Case cases[] = {
      {"two phones", "A00001" + phones2 + "\n",
       {"EMP A00001", "PHONE 5551234   ", "PHONE 5555678   "}},
      {"two records", "A00001" + phones2 + "\nA000025550000   " + std::string(20, ' ') + "\n",
       {"EMP A00001", "PHONE 5551234   ", "PHONE 5555678   ", "EMP A00002", "PHONE 5550000   "}},
      {"three phones", "A00003111       222       333       \n",
       {"EMP A00003", "PHONE 111       ", "PHONE 222       ", "PHONE 333       "}},
      {"the first slot empty", "A00004" + std::string(10, ' ') + "5559999   " + std::string(10, ' ') + "\n",
       {"EMP A00004"}},
      // The driver hands a short line on padded with blanks.
      {"a short line", "A00005111       22\n", {"EMP A00005", "PHONE 111       ", "PHONE 22        "}},
      {"no phones", "A00006\n", {"EMP A00006"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write("EMPO.DAT", k.data);
    ASSERT_TRUE(describe("EMPO"));
    Request r;
    r.route("FIX     ", 64);
    int32_t length = 7, occurs = 5, segment = 1, status = 0;
    uint8_t buffer[64];
    // Arguments 6, 7 and 10 to 12 are never looked at.
    void* const junk = reinterpret_cast<void*>(uintptr_t(1));
    testing::internal::CaptureStdout();
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    EXPECT_EQ(length, 7);
    std::vector<std::string> got;
    for (int records = 0; records < 5; ++records) {
      // Set again for each record, because the inner loop leaves the segment at 2. The same export
      // serves both: segment 1 reads the next record, segment 2 the next phone in the record just
      // read.
      segment = 1;
      XF(VSAMX)(&length, buffer, &occurs, &segment, &status, junk, junk, nullptr, nullptr, junk, junk, junk, r.e);
      if (length <= 0) break;
      EXPECT_EQ(length, 36);
      got.push_back("EMP " + std::string(reinterpret_cast<const char*>(buffer), 6));
      // Five calls for at most three slots, so the loop leaves through its break and the check
      // after it sees the length of 0 that ends the group.
      for (int n = 0; n < 5; ++n) {
        segment = 2;
        std::memset(buffer, '*', sizeof buffer);
        XF(VSAMX)(&length, buffer, &occurs, &segment, &status, junk, junk, nullptr, nullptr, junk, junk, junk, r.e);
        EXPECT_EQ(occurs, 0);
        EXPECT_EQ(segment, 2);
        if (length <= 0) break;
        EXPECT_EQ(length, 10);
        EXPECT_EQ(buffer[10], '*') << "nothing past the occurrence";
        got.push_back("PHONE " + std::string(reinterpret_cast<const char*>(buffer), 10));
      }
      EXPECT_EQ(length, 0) << "the group ends with 0";
    }
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(length, 0) << shown;
    EXPECT_EQ(got, k.want) << shown;
    EXPECT_EQ(filerec::ERROR_CODE.get(r.record()), 0) << shown;
    status = -1;
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    EXPECT_EQ(filerec::CONTEXT.get(r.record()), 0u);
  }
}

// A group counted by a field of its record, through VSAMX over FIX
// lines: each record's counter says how many phones follow its fields; a
// counter that is no number or promises more phones than the record can
// hold is message 24 and the group's get call answers -100, the next
// record reads as before.
TEST_F(External, VsamxRefusesACounterThatLiesAndReadsOnWithTheNextRecord) {
  write("EMPC.MAS",
        "FILENAME=EMPC, SUFFIX=FIX,$\n"
        "SEGNAME=EMP, SEGTYPE=S0,$\n"
        "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
        "FIELDNAME=NPHONES, FORMAT=I2, ACTUAL=A2,$\n"
        "SEGNAME=PHONE, PARENT=EMP, OCCURS=NPHONES,$\n"
        "FIELDNAME=PHONE_NO, FORMAT=A10, ACTUAL=A10,$\n");
  write("EMPC.ACX", "FILE=EMPC,$\n");
  // After the 6-byte id come two characters of counter. They read " 2", " X", " 9", " 0" and " 1":
  // two phones, no number, more phones than the line has room for, an empty group, and one phone.
  write("EMPC.DAT",
        "A00001 25551234   5555678   \n"
        "A00002 X15551234   \n"
        "A00003 95551234   \n"
        "A00004 0\n"
        "A00005 15559999   \n");
  ASSERT_TRUE(describe("EMPC"));
  Request r;
  r.route("FIX     ", 64);
  int32_t length = 0, occurs = 0, segment = 1, status = 0;
  uint8_t buffer[64];
  testing::internal::CaptureStdout();
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  std::vector<std::string> got;
  // Eight rounds for five records. A refused group breaks only the inner loop, and the next round
  // asks for segment 1 again, which is how the test shows that reading goes on with the following
  // record.
  for (int records = 0; records < 8; ++records) {
    segment = 1;
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    if (length <= 0) break;
    got.push_back(std::string(reinterpret_cast<const char*>(buffer), 6));
    for (int n = 0; n < 8; ++n) {
      segment = 2;
      XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, r.e);
      // The refusal has to be noted before the next line, because kEndOfData is negative and that
      // line leaves the loop. A normal end of the group, length 0, adds nothing to the list, as
      // A00004 shows.
      if (length == kEndOfData) got.push_back("  refused " + std::to_string(filerec::ERROR_CODE.get(r.record())));
      if (length <= 0) break;
      got.push_back("  " + std::string(reinterpret_cast<const char*>(buffer), 7));
    }
  }
  const std::string shown = testing::internal::GetCapturedStdout();
  const std::string refused = "  refused " + std::to_string(kErrorCodeBase + adapt::external_message(msgno::VX_OCCURS_COUNTER_BAD));
  EXPECT_EQ(got, (std::vector<std::string>{"A00001", "  5551234", "  5555678", "A00002", refused, "A00003", refused,
                                           "A00004", "A00005", "  5559999"}))
      << shown;
  EXPECT_NE(shown.find("PHONE"), std::string::npos) << "the message names the group: " << shown;
  status = -1;
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  EXPECT_EQ(filerec::CONTEXT.get(r.record()), 0u);
}

// A keyed store of EMPN (EMP_NO INTEGER 4 under a KEY group, NAME A10,
// an alternate index on NAME) laid out as the driver keeps it: each key
// class-encoded (an integer big-endian with its sign bit flipped), the
// records in the order given.
const char* const kEmpN =
    "FILENAME=EMPN, SUFFIX=VSAM,$\n"
    "SEGNAME=EMPN, SEGTYPE=S1,$\n"
    "GROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=I4,$\n"
    "FIELDNAME=EMP_NO, ALIAS=ENO, FORMAT=I4, ACTUAL=I4,$\n"
    "FIELDNAME=NAME, ALIAS=NM, FORMAT=A10, ACTUAL=A10, FIELDTYPE=I,$\n";

// Builds the SQLite file that the keyed driver opens. Each person becomes a row in qvx_rec under
// the encoded key and a row in qvx_alt that leads from the name to that key. Returns false if the
// file cannot be opened or a statement fails.
bool write_store(const std::string& path, const std::vector<std::pair<int32_t, std::string>>& people) {
  // An older store has to go first, since CREATE TABLE fails on a table that exists.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  std::string sql =
      "PRAGMA application_id = 1364613169; PRAGMA user_version = 1;"
      "CREATE TABLE qvx_meta(k TEXT PRIMARY KEY, v TEXT);"
      "CREATE TABLE qvx_rec(k BLOB PRIMARY KEY, r BLOB) WITHOUT ROWID;"
      "CREATE TABLE qvx_seq(n INTEGER PRIMARY KEY, r BLOB);"
      "CREATE TABLE qvx_alt(p, k, pk);"
      "INSERT INTO qvx_meta VALUES ('kind', 'KSDS'), ('key', '0:4:1'), ('alt:NM', '4:10:6');";
  bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const auto& [no, name] : people) {
    uint8_t key[4];
    // SQLite orders blobs byte by byte, so the key is encoded to make that order the numeric one.
    // 1 becomes 80 00 00 01 and 256 becomes 80 00 01 00, so 1 comes first; in little-endian form,
    // 01 00 00 00 and 00 01 00 00, it would come second. The flipped sign bit puts negative
    // numbers below 0.
    const uint32_t v = uint32_t(no) ^ 0x80000000u;
    for (int b = 0; b < 4; ++b) key[b] = uint8_t(v >> (24 - 8 * b));
    std::string record(4, '\0');
    // Inside the record the number keeps the machine's own byte order; only the key column is
    // encoded. The name follows at offset 4, padded so that the record is 14 bytes.
    std::memcpy(record.data(), &no, 4);
    record += name;
    record.resize(14, ' ');
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO qvx_rec(k, r) VALUES (?1, ?2)", -1, &st, nullptr) == SQLITE_OK;
    if (st != nullptr) {
      sqlite3_bind_blob(st, 1, key, 4, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 2, record.data(), int(record.size()), SQLITE_TRANSIENT);
      ok = ok && sqlite3_step(st) == SQLITE_DONE;
      sqlite3_finalize(st);
    }
    // The alternate key is the name padded to the field's 10 bytes, as it stands in the record,
    // and the row's pk is the encoded primary key of the same person.
    std::string alt(name);
    alt.resize(10, ' ');
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO qvx_alt(p, k, pk) VALUES ('NM', ?1, ?2)", -1, &st, nullptr) ==
                   SQLITE_OK;
    if (st != nullptr) {
      sqlite3_bind_blob(st, 1, alt.data(), 10, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 2, key, 4, SQLITE_TRANSIENT);
      ok = ok && sqlite3_step(st) == SQLITE_DONE;
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return ok;
}

// The engine's screening tests in its GTEST block: one test (8 words) and
// its values, as the range builder reads them.
struct Tests {
  // Byte offsets into the GTEST block: the tests lie at the first, their values at the second.
  // value_at moves on with each value written, so several tests do not overwrite each other's
  // lists.
  static constexpr uint32_t kTestsAt = 528, kValuesAt = 2400;
  int count = 0;
  uint32_t value_at = kValuesAt;
  uint8_t* base() { return block_base(Blk::GTEST); }
  const uint8_t* tests() { return base() + kTestsAt; }
  // Adds one test on an integer field and returns its word number, the form in which the request
  // refers to a test. Words are 16 bits and count from 1, and a test is 8 words long, so the first
  // test is word 1 at byte 0 of the table and the second is word 9 at byte 16.
  int16_t integers(int field, int relation, const std::vector<int32_t>& values, int next = 0) {
    const int word = 1 + 8 * count++;
    uint8_t* t = base() + kTestsAt + 2 * (word - 1);
    namespace kr = adapt::kr;
    kr::TEST_FIELD.set(t, int16_t(field));
    kr::TEST_RELATION.set(t, uint8_t(relation));
    kr::TEST_TYPE.set(t, uint8_t(adapt::fd::kInteger));
    kr::TEST_COUNT.set(t, uint16_t(values.size()));
    // The length byte holds the length less one, so 3 stands for a 4-byte integer.
    kr::TEST_LENGTH.set(t, uint8_t(4 - 1));
    // The address of the values is an IADDR value stored in two parts: the lower 16 bits in one
    // word and the next 8 bits in a byte.
    const uint32_t ia = IADDR(mem::add(block_far(Blk::GTEST), value_at));
    kr::TEST_VALUES_LOW.set(t, uint16_t(ia & 0xFFFF));
    kr::TEST_VALUES_HIGH.set(t, uint8_t(ia >> 16));
    // The word number of the next test in the chain; 0 ends it.
    kr::TEST_NEXT.set(t, int16_t(next));
    for (int32_t v : values) {
      std::memcpy(base() + value_at, &v, 4);
      value_at += 4;
    }
    return int16_t(word);
  }
};

// A keyed file read through VSAMX over its key ranges: EMP_NO EQ 1 OR 256
// reads exactly those two records, 1 before 256, whatever order the
// test gives them in; the request's access field (its request record
// +194) makes the alternate index on NAME the path, read in name order;
// without tests the file is read once, in key order.
TEST_F(External, VsamxReadsAKeyedFileOverTheRangesOfItsScreeningTests) {
  write("EMPN.MAS", kEmpN);
  write("EMPN.ACX", "FILE=EMPN,$\nFIELDNAME=EMPKEY, TYPE=INTEGER, LENGTH=4,$\nFIELDNAME=EMP_NO, TYPE=INTEGER, LENGTH=4,$\n");
  // The rows go in with falling numbers and rising names. Reading by key and reading by NAME
  // therefore give opposite orders, and neither result can come from the wrong path.
  ASSERT_TRUE(write_store(work_dir() + "/EMPN.QVX", {{300, "ADAMS"}, {256, "BAKER"}, {2, "CLARK"}, {1, "DAVIS"}}));
  struct Case {
    const char* what;
    std::vector<int32_t> eq;  // EMP_NO EQ these; none: no test
    int16_t access_field;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"EMP_NO EQ 1 OR 256", {256, 1}, 0, {"1 DAVIS", "256 BAKER"}},
      {"EMP_NO EQ 2", {2}, 0, {"2 CLARK"}},
      {"EMP_NO EQ 7", {7}, 0, {}},
      {"no test", {}, 0, {"1 DAVIS", "2 CLARK", "256 BAKER", "300 ADAMS"}},
      {"no test, read by NAME", {}, 3, {"300 ADAMS", "256 BAKER", "2 CLARK", "1 DAVIS"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(describe("EMPN"));
    Request r;
    r.route("VSAM    ", 64);
    // Field 3 is NAME, counting the group EMPKEY as field 1 and EMP_NO as field 2. With 0 the file
    // is read by its primary key.
    reqrec::ACCESS_FIELD.set(mem::ptr(mkfp(r.request_record, 0), reqrec::kBytes), k.access_field);
    Tests t;
    // One entry per segment with the word number of its first test. 0 means that the segment has
    // none, so the whole file is read.
    int16_t first[2] = {0, 0};
    if (!k.eq.empty()) first[0] = t.integers(2, 1, k.eq);
    int32_t length = 7, occurs = 0, segment = 1, status = 0;
    uint8_t buffer[64];
    testing::internal::CaptureStdout();
    // The same tests are handed to the open and to every get call below. The values stand as 256,
    // 1 in the list, yet record 1 has to be delivered first, because the ranges are read in key
    // order.
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, first, t.tests(), nullptr, nullptr,
              nullptr, r.e);
    EXPECT_EQ(length, 7);
    std::vector<std::string> got;
    for (int n = 0; n < 8; ++n) {
      XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, first, t.tests(), nullptr, nullptr,
                nullptr, r.e);
      if (length <= 0) break;
      EXPECT_EQ(length, 14);
      int32_t no = 0;
      std::memcpy(&no, buffer, 4);
      // The name is taken from offset 4, behind the number, and its trailing blanks are cut so
      // that it compares with the short form in the table.
      std::string name(reinterpret_cast<const char*>(buffer) + 4, 10);
      name.erase(name.find_last_not_of(' ') + 1);
      got.push_back(std::to_string(no) + " " + name);
    }
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(length, 0) << shown;
    EXPECT_EQ(got, k.want) << shown;
    EXPECT_EQ(filerec::ERROR_CODE.get(r.record()), 0) << shown;
    status = -1;
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
  }
}

// Both masters are accepted by FILRET, so the refusal comes from VSAMX's first call. The Request
// has no route: these errors are answered without an interface row or a request record. The length
// must be kEndOfData, and the code must stand in both the error area and the file record.
TEST_F(External, AFirstCallRefusesKeysTheAdapterCannotUse) {
  // KEY names a group; on a plain field it is error 21, shown with the
  // field.  A key the access file makes longer than a key area is error
  // 31.
  struct {
    const char* master;
    const char* access;
    int32_t error;
    // Text the message on the terminal must contain. With nullptr the case checks instead that
    // "(QRN10140)" was not shown.
    const char* shown;
  } cases[] = {
      {"FILENAME=EMPX, SUFFIX=VSAM,$\nSEGNAME=EMPX, SEGTYPE=S1,$\n"
       "FIELDNAME=EMP_ID, ALIAS=KEY, FORMAT=A6, ACTUAL=A6,$\n",
       "FILE=EMPX,$\n", adapt::external_message(msgno::VX_KEY_ALIAS_NOT_GROUP), "(QRN10130)"},
      {"FILENAME=EMPX, SUFFIX=VSAM,$\nSEGNAME=EMPX, SEGTYPE=S1,$\n"
       "GROUPNAME=LONGKEY, ALIAS=KEY, FORMAT=A10,$\n"
       "FIELDNAME=BIG, FORMAT=A10, ACTUAL=A10,$\n",
       "FILE=EMPX,$\nFIELDNAME=BIG, TYPE=STRING, LENGTH=300,$\n", 31, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.master);
    write("EMPX.MAS", k.master);
    write("EMPX.ACX", k.access);
    ASSERT_TRUE(describe("EMPX"));
    Request r;
    int32_t length = 7, occurs = 0, segment = 1, status = 0;
    uint8_t buffer[64] = {};
    testing::internal::CaptureStdout();
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(length, kEndOfData);
    EXPECT_EQ(r.error_code(), kErrorCodeBase + k.error);
    EXPECT_EQ(filerec::ERROR_CODE.get(r.record()), kErrorCodeBase + k.error);
    if (k.shown) EXPECT_NE(shown.find(k.shown), std::string::npos) << shown;
    else EXPECT_EQ(shown.find("(QRN10140)"), std::string::npos) << shown;
    status = -1;
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
  }
}

// With FSTRACE5 defined, the first call writes the build's steps on it,
// each named before and its result after.
TEST_F(External, TheFirstCallTracesTheBuildOnTraceFileFive) {
  write("EMPK.MAS", kEmpK);
  write("EMPK.ACX", "FILE=EMPK,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n");
  ASSERT_TRUE(describe("EMPK"));
  // The FILEDEF command as words of 8 characters, each padded with blanks: the ddname FSTRACE5,
  // the device, the file name VXTRACE and the type TXT. The trace is read back below as
  // VXTRACE.TXT in the work directory.
  const std::string words = std::string("FILEDEF ") + "FSTRACE5" + "DISK    " + "VXTRACE " + "TXT     " + "*       " +
                            "????????";
  std::vector<uint8_t> list(words.begin(), words.end());
  int32_t rc = -1;
  OPCALL(list.data(), &rc);
  ASSERT_EQ(rc, 0);
  Request r;
  r.route("VSAM    ", 64);
  int32_t length = 7, occurs = 0, segment = 1, status = 0;
  uint8_t buffer[64] = {};
  testing::internal::CaptureStdout();
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  testing::internal::GetCapturedStdout();
  // A get call on the file, which has no store: its open, read and end.
  testing::internal::CaptureStdout();
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(length, 0);
  status = -1;
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  // The file is closed before it is read back, so that the whole trace is in it.
  CLOSE(reinterpret_cast<const uint8_t*>("FSTRACE5"), nullptr);
  std::ifstream in(work_dir() + "/VXTRACE.TXT", std::ios::binary);
  std::vector<std::string> got;
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    // A line that holds only the end-of-text mark is not part of the trace. Blanks and CR at the
    // end of a line were cut before, while leading blanks stay and are compared.
    if (l != "\x1a") got.push_back(l);
  }
  // EMPK's one key field: LAST_NAME (field 3), an alternate index.
  // The open's steps (the OCCURS layer finds no group to serve), the
  // build's inside fvstp, then the get call and the end of use.
  const std::vector<std::string> want = {
      " occurs interf is called",
      " Routine xoref is called",
      " Return from xoref N of occ seg  0",
      " Return from xoset  0",
      " Routine nthrref is called",
      " Return from nthrref",
      " Routine fvstp is called",
      " Routine nthr is called",
      " Return from nthr, N of files 1  N of sgx 1",
      " Routine fvbld is called, nsgx = 1",
      " Routine fvsgx is called",
      " Return from fvsgx 0",
      " Routine fvrctp is called",
      " Return from fvrctp 0",
      " Routine fvtpl is called",
      " Return from fvtpl",
      " Routine fvbuf is called",
      " Return from fvbuf 0",
      " Routine fvkfld is called",
      " Routine fvnewk is called seg = 1 fld = 3",
      " Routine fvnewi is called",
      " Return from fvnewi",
      " Routine fvnewfk is called fld = 3",
      " Return from fvnewfk rc = 0",
      " Return from fvnewk rc = 0",
      " Return from fvkfld 0",
      " Routine fvrev is called",
      " Return from fvrev",
      " Routine fvstrk is called",
      " Return from fvstrk 0",
      " Return from fvbld 0",
      " Routine fvrqd is called",
      " Return from fvrqd  0",
      " Return from fvstp  0",
      " Routine fveqv  is called",
      " Return from fveqv",
      " Routine fvsqch is called",
      " Return from fvsqch",
      " Routine fvent  is called",
      " Return from fvent   0",
      " Routine fvpsbt is called",
      " Return from fvpsbt  0",
      " Routine fvenvr is called",
      " Return from fvenvr  0",
      " vsamx is called segment  1",
      " Routine fvgete is called  seg = 1",
      " Return from fvgete rc = 0  seg = 1",
      " VSAMX  returned  segment 1  retc= 0, lchar = 0",
      " Routine fvend is called",
  };
  // The whole list is compared in order, so a step that is added, dropped or moved in the build
  // shows here, and so does any change to the spacing of a message.
  EXPECT_EQ(got, want);
}

// A second file opened while trace file 5 is open keeps what the first
// wrote: both files' steps are there, each file's in call order, the
// group's reads traced between its base records.
TEST_F(External, TraceFileFiveKeepsTheStepsOfEveryFileOfTheRun) {
  // Two Requests over one description stand for two open files: each has its own file record and
  // with it its own context. Their calls are interleaved, so the trace has to show the second open
  // between the first file's base record and its phone.
  write("EMPO.MAS", kEmpO);
  write("EMPO.ACX", "FILE=EMPO,$\n");
  write("EMPO.DAT", "A000015551234   " + std::string(20, ' ') + "\n");
  ASSERT_TRUE(describe("EMPO"));
  const std::string words = std::string("FILEDEF ") + "FSTRACE5" + "DISK    " + "VXTRACE2" + "TXT     " + "*       " +
                            "????????";
  std::vector<uint8_t> list(words.begin(), words.end());
  int32_t rc = -1;
  OPCALL(list.data(), &rc);
  ASSERT_EQ(rc, 0);
  Request one, two;
  one.route("FIX     ", 64);
  two.route("FIX     ", 64);
  int32_t length = 0, occurs = 0, segment = 1, status = 0;
  uint8_t buffer[64];
  // segment and status are shared with the test body by reference. Setting status to -1 below
  // therefore turns the next two calls into ends of use without any other change.
  auto call = [&](Request& r, int32_t s) {
    segment = s;
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
  };
  testing::internal::CaptureStdout();
  call(one, 1);  // the first file's open
  call(one, 1);  // its record
  call(two, 1);  // the second file's open, the first still in use
  call(one, 2);  // a phone of the first file's record
  status = -1;
  call(one, 1);
  call(two, 1);
  testing::internal::GetCapturedStdout();
  CLOSE(reinterpret_cast<const uint8_t*>("FSTRACE5"), nullptr);
  std::ifstream in(work_dir() + "/VXTRACE2.TXT", std::ios::binary);
  std::vector<std::string> got;
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    if (l.empty() || l == "\x1a") continue;
    // The steps that say which file and segment each call was for.
    for (const char* mark : {" occurs interf is called", " Routine fvseqr is called", " Routine xobase is called",
                             " Routine xoget is called", " VSAMX  returned", " Routine xoend is called",
                             " Routine fvend is called", " Return from xoref"})
      if (l.rfind(mark, 0) == 0) got.push_back(l);
  }
  const std::vector<std::string> want = {
      " occurs interf is called",
      " Return from xoref N of occ seg  1",
      " Routine fvseqr is called  seg = 1",
      " Routine xobase is called  seg = 1",
      " VSAMX  returned  segment 1  retc= 0, lchar = 36",
      " occurs interf is called",
      " Return from xoref N of occ seg  1",
      " Routine xoget is called  seg = 2",
      " VSAMX  returned  segment 2  retc= 0, lchar = 10",
      " Routine xoend is called",
      " Routine fvend is called",
      " Routine xoend is called",
      " Routine fvend is called",
  };
  EXPECT_EQ(got, want);
}

// Both failures have to come before anything is applied: one master has no access file, the other
// has a line whose TYPE word is not known. The length must be kEndOfData, and the end of use
// afterwards must still leave a context of 0.
TEST_F(External, AFirstCallWithoutAGoodAccessFileFailsWithItsError) {
  struct Case {
    const char* name;
    const char* acx;  // nullptr: none
    int32_t message;
  };
  const Case cases[] = {
      {"NOACX", nullptr, msgno::VX_ACCESS_FILE_MISSING},
      {"BADACX", "FIELDNAME=EMP_ID, TYPE=CHARS, LENGTH=6,$\n", msgno::VX_ACCESS_FILE_BAD_LINE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string master = kEmpF;
    // Replaces only the first EMPF, the one after FILENAME=. The segment keeps its name, which
    // plays no part here.
    master.replace(master.find("EMPF"), 4, c.name);
    write(std::string(c.name) + ".MAS", master);
    if (c.acx) write(std::string(c.name) + ".ACX", c.acx);
    ASSERT_TRUE(describe(c.name));
    // SALARY's offset before the call. It must be the same after it, since an access file that is
    // refused may not have changed a descriptor.
    const int16_t before = recdes::FIELD_PHYSICAL_OFFSET.at(3).get();
    Request r;
    int32_t length = 0, occurs = 0, segment = 1, status = 0;
    uint8_t buffer[64];
    testing::internal::CaptureStdout();
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(length, kEndOfData);
    EXPECT_EQ(r.error_code(), kErrorCodeBase + adapt::external_message(c.message));
    EXPECT_EQ(recdes::FIELD_PHYSICAL_OFFSET.at(3).get(), before) << "nothing applied";
    status = -1;
    XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, r.e);
    EXPECT_EQ(filerec::CONTEXT.get(r.record()), 0u);
  }
}

TEST_F(External, TheCommandRoutineAnswersWithoutTheDriver) {
  Request r;
  const uint16_t sel = mem::alloc(cmdblock::kBytes);
  uint8_t* block = mem::ptr(mkfp(sel, 0), cmdblock::kBytes);
  std::memset(block, 0, cmdblock::kBytes);
  struct Case {
    int32_t command;
    int32_t rc;
    int32_t error;  // the command block's error code after it
  };
  // Without an interface row no driver can be bound: an Open (or a
  // Fcontrol) is error 132; a command on no open file does nothing and
  // answers 1, never a stale 0; Control and code 0 answer 0.
  const int32_t no_driver = kErrorCodeBase + adapt::external_message(msgno::VX_NO_STORAGE);
  testing::internal::CaptureStdout();
  for (const Case c : {Case{kCmdNone, 0, 0}, Case{kCmdControl, 0, 0}, Case{kCmdDisconnect, 0, 0},
                       Case{kCmdClose, 0, 0}, Case{kCmdOpen, 4, no_driver}, Case{2, 1, 0}, Case{6, 1, 0},
                       Case{5, 1, 0}, Case{kCmdFcontrol, 4, no_driver}}) {
    // The -7 is an answer no case expects, so a command that sets no return code fails the check.
    // The -1 put into the block's error code below does the same for the error.
    int32_t segment = 1, rc = -7;
    cmdblock::ERROR_CODE.set(block, -1);
    XF(VSAMXCMD)(&c.command, &segment, nullptr, &rc, r.e, block);
    EXPECT_EQ(rc, c.rc) << "command " << c.command;
    // For these three commands the block's error code is not compared, so the test does not say
    // whether they clear it. The others must overwrite the -1, also when their answer is 0.
    if (c.command != kCmdNone && c.command != kCmdControl && c.command != kCmdDisconnect) {
      EXPECT_EQ(cmdblock::ERROR_CODE.get(block), c.error) << "command " << c.command;
    }
    EXPECT_EQ(cmdblock::CONTEXT.get(block), 0u) << "command " << c.command;
  }
  testing::internal::GetCapturedStdout();
  mem::free(sel);
}

// --- the command routine over the keyed store ---

const char* const kEmpKeyed =
    "FILENAME=EMPK, SUFFIX=VSAM,$\n"
    "SEGNAME=EMPK, SEGTYPE=S1,$\n"
    "GROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=LAST_NAME, FORMAT=A15, ACTUAL=A15, FIELDTYPE=I,$\n"
    "FIELDNAME=SALARY, FORMAT=I6, ACTUAL=I4,$\n";

// What a caller of the command routine lays out besides the request: the
// two host records (engine layout), the command block, one EQ test on the
// key group and one on its member, and the changed-field bit string.
struct Commands {
  // Six selectors of kHost bytes each: the record the adapter fills, the record the caller
  // supplies, the command block, the screening tests, the first test of each segment, and the bits
  // of the changed fields.
  uint16_t host = 0, command_host = 0, block = 0, tests = 0, first = 0, changed = 0;
  uint32_t (*iaddr)(uint32_t) = nullptr;
  // kHost is the size of each block. kTests is where the tested values start within the tests
  // block, so the test entries have the 256 bytes before it.
  static constexpr uint32_t kHost = 512, kTests = 256;
  Commands(Request& r) {
    for (uint16_t* sel : {&host, &command_host, &block, &tests, &first, &changed}) {
      *sel = mem::alloc(kHost);
      std::memset(mem::ptr(mkfp(*sel, 0), kHost), 0, kHost);
    }
    iaddr = reinterpret_cast<uint32_t (*)(uint32_t)>(mod::sym(mod::load("QNCORE"), "IADDR"));
    // The request leads to the host records and the tests, while the changed-field bits are
    // reached from the command block. All the selectors must therefore stay allocated until the
    // last command has run.
    request::HOST_RECORD.set(r.e, mkfp(host, 0));
    request::COMMAND_HOST.set(r.e, mkfp(command_host, 0));
    request::COMMAND_TESTS.set(r.e, mkfp(tests, 0));
    request::COMMAND_FIRST_TESTS.set(r.e, mkfp(first, 0));
    cmdblock::CHANGED_FIELDS.set(at(block), mkfp(changed, 0));
  }
  ~Commands() {
    for (uint16_t sel : {host, command_host, block, tests, first, changed}) mem::free(sel);
  }
  uint8_t* at(uint16_t sel) { return mem::ptr(mkfp(sel, 0), kHost); }
  // A field's position in the engine's own record layout, which is where the host records keep it.
  // It is not the physical offset that expect_fields compares.
  static uint32_t pos(int f) { return uint32_t(recdes::FIELD_POSITION.at(uint32_t(f)).get()); }
  // The transaction's fields in the command host.
  void give(const std::string& id, const std::string& name, int32_t salary) {
    uint8_t* h = at(command_host);
    std::string n = name;
    n.resize(15, ' ');
    std::memcpy(h + pos(2), id.data(), 6);
    std::memcpy(h + pos(3), n.data(), 15);
    st<int32_t>(h + pos(4), salary);
  }
  // EQ tests on fields 1 and 2 with the value id, chained from test 1.
  void key(const std::string& id) {
    // Builds the tests afresh for each step: one on the group, field 1, and one on its member,
    // field 2. Both point to the same 6 bytes, since the member covers the whole key. Clearing the
    // block also drops anything laid behind them, so further tests have to be added after this
    // call.
    uint8_t* t = at(tests);
    std::memset(t, 0, kHost);
    std::memcpy(t + kTests, id.data(), 6);
    const uint32_t ia = iaddr(mkfp(tests, kTests));
    for (int i = 0; i < 2; ++i) {
      uint8_t* e = t + vsamxreq::kTestBytes * uint32_t(i);
      vsamxreq::T_FIELD.set(e, int16_t(i + 1));
      vsamxreq::T_RELATION.set(e, vsamxreq::kRelationEq);
      vsamxreq::T_COUNT.set(e, 1);
      vsamxreq::T_OFFSET.set(e, uint16_t(pos(i + 1)));
      // The length less one: 5 for the 6 characters of the key.
      vsamxreq::T_LENGTH.set(e, 5);
      vsamxreq::T_VALUES_LOW.set(e, uint16_t(ia & 0xFFFF));
      vsamxreq::T_VALUES_HIGH.set(e, uint8_t(ia >> 16));
      // The first entry names the word right behind itself as the next test, and the second ends
      // the chain with 0. An entry of kTestBytes takes half as many 16-bit words, and words count
      // from 1.
      vsamxreq::T_NEXT.set(e, i == 0 ? int16_t(1 + vsamxreq::kTestBytes / 2) : int16_t(0));
    }
    // Segment 1 starts at test word 1. The entries of other segments stay as they were.
    st<int16_t>(at(first), 1);
  }
  void change(const std::vector<int>& fields) {
    uint8_t* m = at(changed);
    std::memset(m, 0, kHost);
    // Field 1 is the highest bit of the first byte. Field 2 sets 0x40 and field 4 sets 0x10 in
    // byte 0, and field 9 would set 0x80 in byte 1.
    for (int f : fields) m[(f - 1) / 8] |= uint8_t(0x80 >> ((f - 1) % 8));
  }
  // The delivered record as one line, such as "A00003 JONES 900": the key, the name without its
  // trailing blanks, and the salary as a number.
  std::string found() {
    const uint8_t* h = at(host);
    std::string name(reinterpret_cast<const char*>(h + pos(3)), 15);
    name.erase(name.find_last_not_of(' ') + 1);
    return std::string(reinterpret_cast<const char*>(h + pos(2)), 6) + " " + name + " " +
           std::to_string(ld<int32_t>(h + pos(4)));
  }
};

// The command routine on file K over the keyed store: includes, a
// duplicate key (database code 2, said by the caller), matches by the key
// tests, an update that would change the key refused with 125 before the
// driver, an update, a delete, a command with no action answering 1 after
// a found record (never the match's stale 0), and a segment the adapter
// has no descriptor for going to the OCCURS layer.
TEST_F(External, TheCommandRoutineChangesAKeyedStoreThroughItsDriver) {
  write("EMPK.MAS", kEmpKeyed);
  write("EMPK.ACX", "FILE=EMPK,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n");
  ::unlink((work_dir() + "/EMPK.QVX").c_str());
  ASSERT_TRUE(describe("EMPK"));
  Request r;
  r.route("VSAM    ", 4096);
  Commands m(r);
  const int32_t key_changed = kErrorCodeBase + adapt::external_message(msgno::VX_KEY_FIELD_CHANGED);
  const int32_t not_present = kErrorCodeBase + adapt::external_message(msgno::VX_FACILITY_NOT_PRESENT);
  struct Step {
    const char* what;
    int32_t code, segment;
    const char* id;  // the key tested and given
    const char* name;
    int32_t salary;
    std::vector<int> changed;
    int32_t rc, error, database;
    const char* found;  // the host record after, nullptr: not looked at
  };
  // The steps form one story over one store, so their order matters. SMITH is included with 1200,
  // changed to 1300 and then deleted, and the matches in between look for exactly those states.
  // JONES stays to the end and shows that the refused key update wrote nothing. The duplicate
  // include answers 4 with database code 2 and an error code of 0.
  const Step steps[] = {
      {"open", kCmdOpen, 1, "", "", 0, {}, 0, 0, 0, nullptr},
      {"control", kCmdControl, 1, "", "", 0, {}, 0, 0, 0, nullptr},
      {"include", 8, 1, "A00001", "SMITH", 1200, {}, 0, 0, 0, nullptr},
      {"include", 8, 1, "A00003", "JONES", 900, {}, 0, 0, 0, nullptr},
      {"include a key the store holds", 8, 1, "A00001", "SMYTHE", 1, {}, 4, 0, 2, nullptr},
      {"match", 2, 1, "A00003", "", 0, {}, 0, 0, 0, "A00003 JONES 900"},
      {"a code with no action", 13, 1, "A00003", "", 0, {}, 1, 0, 0, nullptr},
      {"an update of the key", 6, 1, "A00009", "JONES", 900, {2}, 1, key_changed, 0, nullptr},
      {"match", 4, 1, "A00001", "", 0, {}, 0, 0, 0, "A00001 SMITH 1200"},
      {"update", 6, 1, "A00001", "SMITH", 1300, {4}, 0, 0, 0, nullptr},
      {"match a key not there", 2, 1, "A00002", "", 0, {}, 1, 0, 0, nullptr},
      {"match the updated", 3, 1, "A00001", "", 0, {}, 0, 0, 0, "A00001 SMITH 1300"},
      {"delete", 7, 1, "A00001", "", 0, {}, 0, 0, 0, nullptr},
      {"match the deleted", 2, 1, "A00001", "", 0, {}, 1, 0, 0, nullptr},
      {"match what the key update left", 2, 1, "A00003", "", 0, {}, 0, 0, 0, "A00003 JONES 900"},
      {"find by the key of the command host", 23, 1, "A00003", "", 0, {}, 0, 0, 0, nullptr},
      {"find a key not there", 23, 1, "A00001", "", 0, {}, 1, 0, 0, nullptr},
      {"lookup", 22, 1, "A00003", "", 0, {}, 0, 0, 0, "A00003 JONES 900"},
      {"a segment without a descriptor", 2, 2, "A00003", "", 0, {}, 4, not_present, 0, nullptr},
      {"close", kCmdClose, 1, "", "", 0, {}, 0, 0, 0, nullptr},
  };
  testing::internal::CaptureStdout();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    m.give(s.id, s.name, s.salary);
    m.key(s.id);
    m.change(s.changed);
    int32_t rc = -7;
    XF(VSAMXCMD)(&s.code, &s.segment, nullptr, &rc, r.e, m.at(m.block));
    EXPECT_EQ(rc, s.rc);
    EXPECT_EQ(cmdblock::ERROR_CODE.get(m.at(m.block)), s.error);
    EXPECT_EQ(cmdblock::DATABASE_CODE.get(m.at(m.block)), s.database);
    if (s.found) {
      EXPECT_EQ(m.found(), s.found);
    }
    // Codes 22 and 23 also report through the block's FOUND word, which must agree with the return
    // code: 1 when that is 0, and 0 otherwise.
    if (s.code == 22 || s.code == 23) {
      EXPECT_EQ(cmdblock::FOUND.get(m.at(m.block)), s.rc == 0 ? 1 : 0);
    }
    // Each step starts from a host record of its own.
    std::memset(m.at(m.host), 0, Commands::kHost);
  }
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cmdblock::CONTEXT.get(m.at(m.block)), 0u);
  EXPECT_NE(shown.find("(QRN10234) A KEY FIELD CANNOT BE CHANGED"), std::string::npos) << shown;
  // The duplicate key was reported through the database code alone, so no driver error may have
  // been printed for it.
  EXPECT_EQ(shown.find("PHYSICAL DRIVER ERROR"), std::string::npos) << shown;
}

// The command routine's cases against the scripted driver, which counts
// its calls: Control touches neither the context nor the driver; an
// update that would change a key field is refused with 125 before the
// driver; a code with no action answers 1 after a record was found; a
// duplicate key on an include is the caller's to say; a driver error is
// said with its database code; a close the driver refuses is the close's
// answer; a segment that neither the model nor an OCCURS layer serves is
// "facility not present".
TEST_F(External, TheCommandRoutinesCasesAgainstTheScriptedDriver) {
  namespace sd = qn::test::scripted;
  namespace vx = qn::vxdrv;
  // Without the variable this is the outer run: it copies the installation, puts the scripted
  // driver in the place of libqnvvset.so, and runs this same test again in a child process. A new
  // process is needed because the dynamic linker takes LD_LIBRARY_PATH from the environment at
  // program start. The child finds the variable set and goes on to the steps below.
  if (std::getenv("QN_SCRIPTED_INSTALL") == nullptr) {
    qn::test::TempDir made("quarn-xfcmd-", "/tmp");
    ASSERT_TRUE(qn::test::copy_installation(QUARN_DIR, made.path(), {"libqnvvset.so"}));
    std::filesystem::copy_file(QN_SCRIPTED_DRIVER, made.path() + "/libqnvvset.so");
    EXPECT_EQ(qn::test::rerun_current_test(made.path() + "/child.out",
                                           {{"LD_LIBRARY_PATH", made.path()}, {"QN_SCRIPTED_INSTALL", "1"}}),
              "");
    return;
  }
  write("EMPK.MAS", kEmpKeyed);
  write("EMPK.ACX", "FILE=EMPK,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n");
  ASSERT_TRUE(describe("EMPK"));
  Request r;
  r.route("VSAM    ", 4096);
  Commands m(r);
  mod::hmodule h = mod::load("QNVVSET");
  auto* add = reinterpret_cast<ScriptAddFn*>(mod::sym(h, "SCRIPT_ADD"));
  auto* calls = reinterpret_cast<ScriptCallsFn*>(mod::sym(h, "SCRIPT_CALLS"));
  auto* seen = reinterpret_cast<ScriptSeenFn*>(mod::sym(h, "SCRIPT_SEEN"));
  ASSERT_TRUE(add && calls && seen);
  // Adds up the calls of every slot of the driver's table, whose slots are 4 bytes apart. The
  // difference around a step shows whether it reached the driver at all, by whatever slot.
  auto total = [&] {
    int32_t n = 0;
    for (uint32_t slot = 0; slot < vx::kTableBytes; slot += 4) n += calls(int32_t(slot));
    return n;
  };
  // B0 04 00 00 is 0x04B0, or 1200, in little-endian order. With the 6-byte key and the 15-byte
  // name the record is 25 bytes. The explicit length keeps the zero bytes, which would otherwise
  // end the literal.
  std::string smith = std::string("A00001SMITH          ") + std::string("\xB0\x04\x00\x00", 4);
  sd::Answer found;
  found.record = smith;
  sd::Answer duplicate;
  duplicate.rc = vx::kDriverError;
  duplicate.code = vx::kDbDuplicate;
  duplicate.message = vx::kMsgError + vx::kDbDuplicate;
  duplicate.text = "EMPK.QVX: A RECORD WITH THAT KEY EXISTS";
  // Keeps the return code of a driver error and replaces the code, message number and text. The
  // two answers differ only in which database error they report, and that decides whether a
  // message is printed.
  sd::Answer broken = duplicate;
  broken.code = vx::kDbIo;
  broken.message = vx::kMsgError + vx::kDbIo;
  broken.text = "EMPK.QVX: DISK I/O ERROR";
  sd::Answer small;
  // The size the driver gives for its buffer when the file is opened. A record of 25 bytes does
  // not fit in 10, so the include must fail before the driver's insert is called.
  small.announced = 10;
  const int32_t key_changed = kErrorCodeBase + adapt::external_message(msgno::VX_KEY_FIELD_CHANGED);
  const int32_t driver_error = kErrorCodeBase + adapt::external_message(msgno::VX_DRIVER_ERROR);
  const int32_t not_present = kErrorCodeBase + adapt::external_message(msgno::VX_FACILITY_NOT_PRESENT);
  struct Step {
    const char* what;
    int32_t code, segment;
    const char* id;
    int32_t salary;
    std::vector<int> changed;
    std::vector<std::pair<uint32_t, sd::Answer>> script;
    int32_t rc, error, database;
    int32_t driver_calls;  // -1: not counted
    uint32_t slot;         // a slot whose calls are counted after
    // The count since the process started, not since the step. Two includes reach the insert slot,
    // so it reads 1, then 2, and stays at 2 through the include that is too long.
    int32_t slot_calls;
  };
  // The script of a step is queued just before its command. A refused close still ends the use:
  // the end-of-use slot counts 1, and closing again makes no driver call and answers 0.
  const Step steps[] = {
      {"open", kCmdOpen, 1, "", 0, {}, {}, 0, 0, 0, -1, vx::kSlotOpenFile, 0},
      {"control", kCmdControl, 1, "", 0, {}, {}, 0, 0, 0, 0, vx::kSlotOpenFile, 0},
      {"an update of the key", 6, 1, "A00001", 1200, {2}, {}, 1, key_changed, 0, 0, vx::kSlotRewrite, 0},
      {"match", 2, 1, "A00001", 0, {}, {{vx::kSlotKeyedRead, found}}, 0, 0, 0, -1, vx::kSlotKeyedRead, 1},
      {"no action after a found record", 5, 1, "A00001", 0, {}, {}, 1, 0, 0, 0, vx::kSlotKeyedRead, 1},
      {"an update of the group by its member", 6, 1, "A00001", 1300, {1, 2, 4}, {}, 1, key_changed, 0, 0,
       vx::kSlotRewrite, 0},
      {"update", 6, 1, "A00001", 1300, {4}, {}, 0, 0, 0, 1, vx::kSlotRewrite, 1},
      {"include a key the file holds", 8, 1, "A00001", 1, {}, {{vx::kSlotInsert, duplicate}}, 4, 0,
       vx::kDbDuplicate, 1, vx::kSlotInsert, 1},
      {"include on a failing disk", 8, 1, "A00002", 1, {}, {{vx::kSlotInsert, broken}}, 4, driver_error, vx::kDbIo,
       1, vx::kSlotInsert, 2},
      {"a segment without a descriptor", 2, 2, "A00001", 0, {}, {}, 4, not_present, 0, 0, vx::kSlotInsert, 2},
      {"close refused", kCmdClose, 1, "", 0, {}, {{vx::kSlotCloseFile, broken}}, 4, driver_error, vx::kDbIo, -1,
       vx::kSlotEndUse, 1},
      {"close again", kCmdClose, 1, "", 0, {}, {}, 0, 0, 0, 0, vx::kSlotEndUse, 1},
      {"open again", kCmdOpen, 1, "", 0, {}, {}, 0, 0, 0, -1, vx::kSlotEndUse, 1},
      {"an include longer than the driver's buffer", 8, 1, "A00002", 1, {}, {{vx::kSlotOpenPath, small}}, 4,
       driver_error, vx::kDbIo, -1, vx::kSlotInsert, 2},
      {"close", kCmdClose, 1, "", 0, {}, {}, 0, 0, 0, -1, vx::kSlotEndUse, 2},
  };
  testing::internal::CaptureStdout();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (const auto& [slot, answer] : s.script) add(int32_t(slot), &answer);
    m.give(s.id, "SMITH", s.salary);
    m.key(s.id);
    m.change(s.changed);
    const int32_t before = total();
    const farptr context = cmdblock::CONTEXT.get(m.at(m.block));
    int32_t rc = -7;
    XF(VSAMXCMD)(&s.code, &s.segment, nullptr, &rc, r.e, m.at(m.block));
    EXPECT_EQ(rc, s.rc);
    EXPECT_EQ(cmdblock::ERROR_CODE.get(m.at(m.block)), s.error);
    EXPECT_EQ(cmdblock::DATABASE_CODE.get(m.at(m.block)), s.database);
    if (s.driver_calls >= 0) {
      EXPECT_EQ(total() - before, s.driver_calls);
    }
    EXPECT_EQ(calls(int32_t(s.slot)), s.slot_calls);
    if (s.code == kCmdControl) {
      EXPECT_EQ(cmdblock::CONTEXT.get(m.at(m.block)), context);
    }
    // Only the step called exactly "match" is meant. Its key tests must have become the low key of
    // the read, and the scripted record must have arrived in the host record, field by field.
    if (std::string(s.what) == "match") {
      EXPECT_EQ(seen(vx::kSlotKeyedRead)->low_key, "A00001");
      EXPECT_EQ(m.found(), "A00001 SMITH 1200");
    }
    if (std::string(s.what) == "update") {
      // 14 05 00 00 is 0x0514, or 1300: the new salary in the record found by the match, with the
      // key and name unchanged.
      EXPECT_EQ(seen(vx::kSlotRewrite)->written,
                std::string("A00001SMITH          ") + std::string("\x14\x05\x00\x00", 4));
    }
  }
  const std::string shown = testing::internal::GetCapturedStdout();
  // What was said, with the failures of the steps, when any failed.
  if (HasFailure()) std::fputs(shown.c_str(), stderr);
  EXPECT_EQ(shown.find("A RECORD WITH THAT KEY EXISTS"), std::string::npos) << shown;
  EXPECT_NE(shown.find("EMPK.QVX: DISK I/O ERROR"), std::string::npos) << shown;
  EXPECT_NE(shown.find("A RECORD OF 25 BYTES DOES NOT FIT THE BUFFER OF 10"), std::string::npos) << shown;
}

// The OCCURS road of the command routine against the scripted driver: a
// record with a counted group (EMPO: EMP_ID, NPH, then NPH phones of
// PHONE_NO and PTYPE) read by a Match of its segment, its phones matched
// under screening tests and read on without them (Next), changed,
// included, refused and deleted inside the record, each change written
// back at once; a lying counter; a write the driver refuses mid-run.
const char* const kEmpOccurs =
    "FILENAME=EMPO, SUFFIX=VSAM,$\n"
    "SEGNAME=EMPO, SEGTYPE=S1,$\n"
    "GROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=NPH, FORMAT=I4, ACTUAL=I4,$\n"
    "SEGNAME=PHONE, PARENT=EMPO, OCCURS=NPH,$\n"
    "FIELDNAME=PHONE_NO, FORMAT=A7, ACTUAL=A7,$\n"
    "FIELDNAME=PTYPE, FORMAT=A1, ACTUAL=A1,$\n";

TEST_F(External, TheOccursRoadsCasesAgainstTheScriptedDriver) {
  namespace sd = qn::test::scripted;
  namespace vx = qn::vxdrv;
  if (std::getenv("QN_SCRIPTED_INSTALL") == nullptr) {
    qn::test::TempDir made("quarn-xfocc-", "/tmp");
    ASSERT_TRUE(qn::test::copy_installation(QUARN_DIR, made.path(), {"libqnvvset.so"}));
    std::filesystem::copy_file(QN_SCRIPTED_DRIVER, made.path() + "/libqnvvset.so");
    EXPECT_EQ(qn::test::rerun_current_test(made.path() + "/child.out",
                                           {{"LD_LIBRARY_PATH", made.path()}, {"QN_SCRIPTED_INSTALL", "1"}}),
              "");
    return;
  }
  write("EMPO.MAS", kEmpOccurs);
  write("EMPO.ACX", "FILE=EMPO,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n");
  ASSERT_TRUE(describe("EMPO"));
  Request r;
  r.route("VSAM    ", 4096);
  Commands m(r);
  mod::hmodule h = mod::load("QNVVSET");
  auto* add = reinterpret_cast<ScriptAddFn*>(mod::sym(h, "SCRIPT_ADD"));
  auto* calls = reinterpret_cast<ScriptCallsFn*>(mod::sym(h, "SCRIPT_CALLS"));
  auto* seen = reinterpret_cast<ScriptSeenFn*>(mod::sym(h, "SCRIPT_SEEN"));
  ASSERT_TRUE(add && calls && seen);
  auto total = [&] {
    int32_t n = 0;
    for (uint32_t slot = 0; slot < vx::kTableBytes; slot += 4) n += calls(int32_t(slot));
    return n;
  };
  // A record as the file holds it: the key, a 4-byte counter with n in its lowest byte, and the
  // phones of 8 bytes each. The count is given apart from the phones so that a record can claim
  // more than it has.
  auto counted = [](int n, const std::string& phones) {
    std::string c(4, '\0');
    c[0] = char(n);
    return "A00001" + c + phones;
  };
  sd::Answer found, lying, buffer, broken;
  found.record = counted(2, "5551234H5555678W");
  // Claims 99 phones and holds two. The record itself is still matched without error; the counter
  // is judged only when a command turns to its phones.
  lying.record = counted(99, "5551234H5555678W");
  // The path's buffer: room for two phones more than the record holds.
  buffer.announced = 40;
  broken.rc = vx::kDriverError;
  broken.code = vx::kDbIo;
  broken.message = vx::kMsgError + vx::kDbIo;
  broken.text = "EMPO.QVX: DISK I/O ERROR";
  // The command host's fields and the screening tests: EMPKEY and EMP_ID
  // EQ A00001 on segment 1, PHONE_NO EQ a phone on segment 2.
  auto pos = [](int f) { return Commands::pos(f); };
  // Lays out the transaction's fields and the tests of both segments for one step. m.key clears
  // the tests block, so the phone's value and its test have to be written after it. The test's
  // next word then stays 0, which ends segment 2's chain.
  auto lay = [&](const std::string& phone, const std::string& type, int32_t nph) {
    uint8_t* c = m.at(m.command_host);
    std::memcpy(c + pos(2), "A00001", 6);
    std::memcpy(c + pos(1), "A00001", 6);
    st<int32_t>(c + pos(3), nph);
    std::memcpy(c + pos(4), phone.data(), 7);
    std::memcpy(c + pos(5), type.data(), 1);
    m.key("A00001");
    uint8_t* t = m.at(m.tests);
    // 256 + 64 = 320, behind the 6 bytes of the key's value at 256.
    const uint32_t value = Commands::kTests + 64;
    std::memcpy(t + value, phone.data(), 7);
    const uint32_t ia = m.iaddr(mkfp(m.tests, value));
    // The third entry of the table, behind the two key tests. Each takes kTestBytes / 2 words, and
    // the first word is 1.
    const int16_t word = int16_t(1 + 2 * (vsamxreq::kTestBytes / 2));
    uint8_t* e = t + 2 * uint32_t(word - 1);
    vsamxreq::T_FIELD.set(e, 4);
    vsamxreq::T_RELATION.set(e, vsamxreq::kRelationEq);
    vsamxreq::T_COUNT.set(e, 1);
    vsamxreq::T_OFFSET.set(e, uint16_t(pos(4)));
    vsamxreq::T_LENGTH.set(e, 6);
    vsamxreq::T_VALUES_LOW.set(e, uint16_t(ia & 0xFFFF));
    vsamxreq::T_VALUES_HIGH.set(e, uint8_t(ia >> 16));
    // The second 16-bit entry, 2 bytes in, is segment 2's first test. Segment 1's entry was set by
    // m.key.
    st<int16_t>(m.at(m.first) + 2, word);
  };
  const int32_t key_changed = kErrorCodeBase + adapt::external_message(msgno::VX_KEY_FIELD_CHANGED);
  const int32_t too_big = kErrorCodeBase + adapt::external_message(msgno::VX_RECORD_TOO_BIG);
  const int32_t counter_bad = kErrorCodeBase + adapt::external_message(msgno::VX_OCCURS_COUNTER_BAD);
  const int32_t driver_error = kErrorCodeBase + adapt::external_message(msgno::VX_DRIVER_ERROR);
  struct Step {
    const char* what;
    int32_t code, segment;
    const char* phone;  // the command host's PHONE_NO and the test's value
    const char* type;
    int32_t nph;
    std::vector<int> changed;
    std::vector<std::pair<uint32_t, sd::Answer>> script;
    int32_t rc, error, database;
    int32_t driver_calls;    // -1: not counted
    const char* host;        // PHONE_NO and PTYPE in the host record after, nullptr: not looked at
    // The bytes handed to the driver, also when it then refuses them. In the table these literals
    // are split behind the counter, because the digits of the phone would otherwise be read as
    // part of the \x00 escape.
    const char* written;     // the record the last rewrite was given, nullptr: no rewrite this step
  };
  // The phones are worked on in memory, so matches on segment 2 make no driver call and each
  // accepted change makes one rewrite. A third phone makes 10 + 3 * 8 = 34 bytes, which fit the
  // buffer of 40; a fourth would make 42 and is refused before the driver. After the refused
  // rewrite the next match finds "5551234H" again, so the change in memory was taken back.
  const Step steps[] = {
      {"open", kCmdOpen, 1, "", "", 0, {}, {{vx::kSlotOpenPath, buffer}}, 0, 0, 0, -1, nullptr, nullptr},
      {"a group's command before its record is read", 2, 2, "5551234", "H", 0, {}, {}, 1, 0, 0, 0, nullptr, nullptr},
      {"match the record", 2, 1, "", "", 0, {}, {{vx::kSlotKeyedRead, found}}, 0, 0, 0, -1, nullptr, nullptr},
      {"match the second phone by its test", 2, 2, "5555678", "W", 0, {}, {}, 0, 0, 0, 0, "5555678W", nullptr},
      {"Hlinxt screens: no further phone passes", 10, 2, "5555678", "W", 0, {}, {}, 1, 0, 0, 0, nullptr, nullptr},
      {"match the first phone by its test", 9, 2, "5551234", "H", 0, {}, {}, 0, 0, 0, 0, "5551234H", nullptr},
      {"Next passes over the test", 14, 2, "5551234", "H", 0, {}, {}, 0, 0, 0, 0, "5555678W", nullptr},
      {"Next at the end", 14, 2, "5551234", "H", 0, {}, {}, 1, 0, 0, 0, nullptr, nullptr},
      {"Repos, then Next from the first", 15, 2, "", "", 0, {}, {}, 0, 0, 0, 0, nullptr, nullptr},
      {"Next after Repos", 14, 2, "5551234", "H", 0, {}, {}, 0, 0, 0, 0, "5551234H", nullptr},
      {"Next again", 14, 2, "5551234", "H", 0, {}, {}, 0, 0, 0, 0, "5555678W", nullptr},
      {"update the current phone, written back at once", 6, 2, "5555678", "M", 0, {5}, {}, 0, 0, 0, 1, nullptr,
       "A00001\x02\x00\x00\x00" "5551234H5555678M"},
      {"an update of the counter", 6, 1, "", "", 5, {3}, {}, 1, key_changed, 0, 0, nullptr, nullptr},
      {"include a phone: the counter is 3", 8, 2, "5559999", "C", 0, {}, {}, 0, 0, 0, 1, nullptr,
       "A00001\x03\x00\x00\x00" "5551234H5555678M5559999C"},
      {"an include past the path's buffer", 8, 2, "5550000", "X", 0, {}, {}, 1, too_big, 0, 0, nullptr, nullptr},
      {"match the middle phone", 2, 2, "5555678", "", 0, {}, {}, 0, 0, 0, 0, "5555678M", nullptr},
      {"delete it: the counter is 2", 7, 2, "5555678", "", 0, {}, {}, 0, 0, 0, 1, nullptr,
       "A00001\x02\x00\x00\x00" "5551234H5559999C"},
      {"match the first phone", 2, 2, "5551234", "", 0, {}, {}, 0, 0, 0, 0, "5551234H", nullptr},
      {"an update the driver refuses", 6, 2, "5551234", "X", 0, {5}, {{vx::kSlotRewrite, broken}}, 4, driver_error,
       vx::kDbIo, 1, nullptr, "A00001\x02\x00\x00\x00" "5551234X5559999C"},
      {"the record is as the file holds it", 2, 2, "5551234", "", 0, {}, {}, 0, 0, 0, 0, "5551234H", nullptr},
      {"a record whose counter lies", 2, 1, "", "", 0, {}, {{vx::kSlotKeyedRead, lying}}, 0, 0, 0, -1, nullptr,
       nullptr},
      {"its phones are refused", 2, 2, "5551234", "", 0, {}, {}, 1, counter_bad, 0, 0, nullptr, nullptr},
      {"an include into it is refused, nothing written", 8, 2, "5559999", "C", 0, {}, {}, 1, counter_bad, 0, 0,
       nullptr, nullptr},
      {"close: nothing left to write", kCmdClose, 1, "", "", 0, {}, {}, 0, 0, 0, -1, nullptr, nullptr},
  };
  testing::internal::CaptureStdout();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (const auto& [slot, answer] : s.script) add(int32_t(slot), &answer);
    lay(s.phone, s.type, s.nph);
    m.change(s.changed);
    // Both counts are taken before the command, so the step is judged by its own calls and not by
    // those of earlier ones.
    const int32_t before = total(), rewrites = calls(int32_t(vx::kSlotRewrite));
    int32_t rc = -7;
    // Cleared for each step, so a phone found in the host record afterwards was delivered by this
    // command.
    std::memset(m.at(m.host), 0, Commands::kHost);
    XF(VSAMXCMD)(&s.code, &s.segment, nullptr, &rc, r.e, m.at(m.block));
    EXPECT_EQ(rc, s.rc);
    EXPECT_EQ(cmdblock::ERROR_CODE.get(m.at(m.block)), s.error);
    EXPECT_EQ(cmdblock::DATABASE_CODE.get(m.at(m.block)), s.database);
    if (s.driver_calls >= 0) {
      EXPECT_EQ(total() - before, s.driver_calls);
    }
    if (s.host != nullptr) {
      const uint8_t* delivered = m.at(m.host);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(delivered + pos(4)), 7) +
                    std::string(reinterpret_cast<const char*>(delivered + pos(5)), 1),
                s.host);
    }
    if (s.written != nullptr) {
      EXPECT_EQ(calls(int32_t(vx::kSlotRewrite)), rewrites + 1);
      // The key and the counter's 4 bytes, then the phones.
      EXPECT_EQ(seen(vx::kSlotRewrite)->written, std::string(s.written, 10 + std::strlen(s.written + 10)));
    } else {
      EXPECT_EQ(calls(int32_t(vx::kSlotRewrite)), rewrites);
    }
  }
  EXPECT_EQ(calls(int32_t(vx::kSlotEndUse)), 1);
  const std::string shown = testing::internal::GetCapturedStdout();
  if (HasFailure()) std::fputs(shown.c_str(), stderr);
  EXPECT_NE(shown.find("(QRN10234) A KEY FIELD CANNOT BE CHANGED"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(QRN10235) RECORD TOO BIG FOR THE FILE"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(QRN10133) OCCURS COUNTER OR OFFSET FIELD NOT USABLE"), std::string::npos) << shown;
  EXPECT_NE(shown.find("EMPO.QVX: DISK I/O ERROR"), std::string::npos) << shown;
}

// --- the access file reader ---

struct Key {
  std::string name;
  // The expected type is the number the reader gives to the TYPE word, such as 0 for STRING and 1
  // for INTEGER. It is not the physical type code that FILRET stores for a field.
  int16_t type, length;
};

struct AcxCase {
  const char* what;
  std::string text;
  int32_t status;
  // The keys expected in the table, in line order. For a refused file these are the ones read
  // before the bad line.
  std::vector<Key> keys;
  std::string file_value;
};

// Writes the text as ACXT.ACX, reads it through the export and compares the status, the keys and
// the FILE value. A fatal check here leaves only this helper, so the caller's loop goes on with
// the next case.
void expect_read(External& t, const AcxCase& c) {
  SCOPED_TRACE(c.what);
  t.write("ACXT.ACX", c.text);
  // Filled with 0xEE and not with zeros, so that the end of a name has to come from the reader
  // itself; the names are compared as C strings.
  std::vector<uint8_t> keys(acxkey::kBytes * kMaxKeys, 0xEE);
  int32_t count = -1;
  char file_value[kFileValueBytes] = {};
  EXPECT_EQ(t.XF(_READ_ACX_FILE)(keys.data(), &count, reinterpret_cast<const uint8_t*>("ACXT    "), file_value),
            c.status);
  // Fatal, because the loop below runs over the expected keys and would read entries the reader
  // did not fill if the counts differed.
  ASSERT_EQ(count, int32_t(c.keys.size()));
  for (size_t k = 0; k < c.keys.size(); ++k) {
    const uint8_t* e = keys.data() + acxkey::kBytes * k;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e)), c.keys[k].name);
    EXPECT_EQ(acxkey::TYPE.get(e), c.keys[k].type) << c.keys[k].name;
    EXPECT_EQ(acxkey::LENGTH.get(e), c.keys[k].length) << c.keys[k].name;
  }
  EXPECT_EQ(std::string(file_value), c.file_value);
}

TEST_F(External, TheAccessFileReaderTakesWhatTheLinesSay) {
  // Blanks and tabs around names, equal signs and values do not count, and a TYPE word may be in
  // small letters. A LENGTH without leading digits is taken as 0. In the last case the line behind
  // the end mark has an unknown TYPE, so the status of 0 proves that it was not read.
  const AcxCase cases[] = {
      {"blanks everywhere", "  FIELDNAME =  KEY1 ,  TYPE  = INTEGER ,LENGTH =  2 , $\n", 0, {{"KEY1", 1, 2}}, ""},
      {"tabs and CR LF", "FIELDNAME=\tK2,\tTYPE=STRING,LENGTH=8,$\r\n", 0, {{"K2", 0, 8}}, ""},
      {"type words in small letters", "FIELDNAME=Z,TYPE=zstring,LENGTH=5,$\n", 0, {{"Z", 11, 5}}, ""},
      {"autoincrement", "FIELDNAME=N,TYPE=AUTOINCREMENT,LENGTH=4,$\n", 0, {{"N", 15, 4}}, ""},
      {"unsigned binary with its blank", "FIELDNAME=U,TYPE=UNSIGNED BINARY,LENGTH=2,$\n", 0, {{"U", 14, 2}}, ""},
      {"an empty file", "", 0, {}, ""},
      {"the file line", "FILE = EMPK ,$\n", 0, {}, "EMPK"},
      {"other lines are passed over", "-* keys of EMPK\n\nSEGNAME=EMPK,$\nFIELDNAME=A,TYPE=DATE,LENGTH=0,$\n", 0,
       {{"A", 3, 0}}, ""},
      {"a length without digits", "FIELDNAME=L,TYPE=LOGICAL,LENGTH=X1,$\n", 0, {{"L", 7, 0}}, ""},
      {"a value to the line's end", "FIELDNAME=E,TYPE=MONEY,LENGTH=12\n", 0, {{"E", 6, 12}}, ""},
      {"a name of 20 characters", "FIELDNAME=ABCDEFGHIJKLMNOPQRST,TYPE=TIME,LENGTH=1,$\n", 0,
       {{"ABCDEFGHIJKLMNOPQRST", 4, 1}}, ""},
      {"a FILE value of 63 characters", "FILE=" + std::string(63, 'F') + ",$\n", 0, {}, std::string(63, 'F')},
      {"a text's end mark ends it", "FIELDNAME=A,TYPE=FLOAT,LENGTH=4,$\n\x1A" "FIELDNAME=B,TYPE=BAD,LENGTH=4,$\n", 0,
       {{"A", 2, 4}}, ""},
  };
  for (const AcxCase& c : cases) expect_read(*this, c);
}

TEST_F(External, TheAccessFileReaderRefusesALineItCannotTakeWhole) {
  std::string many;
  // The table takes 256 keys. The 257th line makes the file bad, and the 256 before it stay in the
  // table with their count.
  for (int k = 1; k <= 257; ++k) many += "FIELDNAME=K" + std::to_string(k) + ",TYPE=STRING,LENGTH=1,$\n";
  std::vector<Key> first256;
  for (int k = 1; k <= 256; ++k) first256.push_back({"K" + std::to_string(k), 0, 1});
  const std::string good = "FIELDNAME=G,TYPE=STRING,LENGTH=3,$\n";
  // Reading stops at the first bad line. Where a good line G stands before it, G is still
  // returned, and a good line after it is not. Keywords, unlike TYPE words, must be in capitals
  // and in the order FIELDNAME, TYPE, LENGTH. A length of 40000 is refused because the key's
  // length is a signed 16-bit word, which ends at 32767.
  const AcxCase cases[] = {
      {"keywords in small letters", "fieldname=K,type=STRING,length=5,$\n", kAcxBadLine, {}, ""},
      {"a file line in small letters", "file=EMPK,$\n", kAcxBadLine, {}, ""},
      {"no LENGTH", good + "FIELDNAME=K,TYPE=STRING,$\n", kAcxBadLine, {{"G", 0, 3}}, ""},
      {"keywords out of order", "FIELDNAME=K,LENGTH=5,TYPE=STRING,$\n", kAcxBadLine, {}, ""},
      {"a TYPE word of no row", good + "FIELDNAME=K,TYPE=CHAR,LENGTH=5,$\n", kAcxBadLine, {{"G", 0, 3}}, ""},
      {"an empty row's place", "FIELDNAME=K,TYPE=,LENGTH=5,$\n", kAcxBadLine, {}, ""},
      {"a name over 20 characters", good + "FIELDNAME=ABCDEFGHIJKLMNOPQRSTU,TYPE=STRING,LENGTH=5,$\n" + good,
       kAcxBadLine, {{"G", 0, 3}}, ""},
      {"a FILE value over 63 characters", "FILE=" + std::string(64, 'F') + ",$\n", kAcxBadLine, {}, ""},
      {"a file line without FILE=", "FILENAME=EMPK,$\n", kAcxBadLine, {}, ""},
      {"a 257th key line", many, kAcxBadLine, first256, ""},
      {"a length past 16 bits", "FIELDNAME=K,TYPE=STRING,LENGTH=40000,$\n", kAcxBadLine, {}, ""},
      {"a line of 170 characters read in pieces",
       "FIELDNAME=K,TYPE=STRING," + std::string(140, ' ') + "LENGTH=5,$\n", kAcxBadLine, {}, ""},
  };
  for (const AcxCase& c : cases) expect_read(*this, c);
  // No access file at all.
  std::vector<uint8_t> keys(acxkey::kBytes * kMaxKeys);
  // Starts at 5 to show that the reader sets the count to 0 when it finds no file.
  int32_t count = 5;
  char file_value[kFileValueBytes] = {};
  EXPECT_EQ(XF(_READ_ACX_FILE)(keys.data(), &count, reinterpret_cast<const uint8_t*>("NONE    "), file_value),
            kAcxNotFound);
  EXPECT_EQ(count, 0);
}

// The file's name is first a ddname: FILEDEF names the access file.
TEST_F(External, TheAccessFileMayBeNamedByADdname) {
  write("KEYS.ACX", "FIELDNAME=VIA, TYPE=STRING, LENGTH=3,$\n");
  // Ties the ddname EMPDD to the file KEYS ACX. No EMPDD.ACX is written, so the key VIA can only
  // come through the ddname.
  const std::string words = std::string("FILEDEF ") + "EMPDD   " + "DISK    " + "KEYS    " + "ACX     " + "*       " +
                            "????????";
  std::vector<uint8_t> list(words.begin(), words.end());
  int32_t rc = -1;
  OPCALL(list.data(), &rc);
  ASSERT_EQ(rc, 0);
  std::vector<uint8_t> keys(acxkey::kBytes * kMaxKeys);
  int32_t count = 0;
  char file_value[kFileValueBytes] = {};
  EXPECT_EQ(XF(_READ_ACX_FILE)(keys.data(), &count, reinterpret_cast<const uint8_t*>("EMPDD   "), file_value), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys.data())), "VIA");
}

// fvacx over a group field of ACTUAL length 6 and two 3-byte members, and
// a second group after it: each group gets its own members' sum.
TEST_F(External, EachGroupGetsTheSumOfItsOwnMembers) {
  // The fields are G1, A, B, G2, C and D, numbered 1 to 6. By the master alone C has 4 bytes and D
  // 4, which makes a segment of 14.
  write("GRPS.MAS",
        "FILENAME=GRPS, SUFFIX=FIXX,$\nSEGNAME=G, SEGTYPE=S0,$\n"
        "GROUPNAME=G1, FORMAT=A6,$\nFIELDNAME=A, FORMAT=A3, ACTUAL=A3,$\nFIELDNAME=B, FORMAT=A3, ACTUAL=A3,$\n"
        "GROUPNAME=G2, FORMAT=A4,$\nFIELDNAME=C, FORMAT=A4, ACTUAL=A4,$\n"
        "FIELDNAME=D, FORMAT=I4, ACTUAL=I4,$\n");
  write("GRPS.ACX", "FIELDNAME=C, TYPE=ZSTRING, LENGTH=7,$\nFIELDNAME=D, TYPE=FLOAT, LENGTH=8,$\n");
  ASSERT_TRUE(describe("GRPS"));
  Request r;
  int32_t length = 0, occurs = 0, segment = 1, status = 0;
  uint8_t buffer[64];
  testing::internal::CaptureStdout();
  // The call's own answer is not checked, and no route is given. The test looks only at the
  // descriptors as the access file left them.
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  testing::internal::GetCapturedStdout();
  const uint8_t g = recdes::EXTERNAL_GROUP, m = recdes::EXTERNAL_MEMBER;
  // C keyed to 7 bytes makes G2 7 long; D, a FLOAT of 8, is a double.
  expect_fields({{1, 0, 6, 6, g}, {2, 0, 6, 3, m}, {3, 3, 6, 3, m}, {4, 6, 6, 7, g}, {5, 6, 6, 7, m}, {6, 13, 3, 8, 0}},
                "GRPS");
  // The two members of G1 give 6, C gives 7 and D gives 8, together 21. D starts at 13, behind the
  // lengthened C.
  EXPECT_EQ(levcm::DATA_LENGTH.at(1).get(), 21);
  status = -1;
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
}

TEST_F(External, AnEmptyAccessFileStillLaysOutTheOffsets) {
  write("EMPF.MAS", kEmpF);
  write("EMPF.ACX", "");
  ASSERT_TRUE(describe("EMPF"));
  // Puts wrong values into an offset and the segment length. An empty access file names no key, so
  // the right values can only return if the layout is computed again for all the fields: 6 + 15 =
  // 21 and 21 + 6 = 27.
  recdes::FIELD_PHYSICAL_OFFSET.at(3).put(99);
  levcm::DATA_LENGTH.at(1).put(1);
  Request r;
  int32_t length = 0, occurs = 0, segment = 1, status = 0;
  uint8_t buffer[64];
  testing::internal::CaptureStdout();
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(recdes::FIELD_PHYSICAL_OFFSET.at(3).get(), 21);
  EXPECT_EQ(levcm::DATA_LENGTH.at(1).get(), 27);
  status = -1;
  XF(VSAMX)(&length, buffer, &occurs, &segment, &status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, r.e);
}

// --- the key comparison ---

template <typename T>
std::vector<uint8_t> bytes_of(T v) {
  // The value's bytes in the machine's own order, as a key lies in a record. That order is what
  // makes the bytewise comparisons below come out differently from the numeric ones.
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

TEST_F(External, KeysCompareByTheirClass) {
  struct Case {
    const char* what;
    std::vector<uint8_t> left, right;
    int32_t type_class;
    int sign;
  };
  // Most pairs are chosen so that the numeric and the bytewise order disagree. On a little-endian
  // machine -1 is FF FF FF FF, which is above 01 00 00 00 byte by byte but below it as a number.
  // The 16-bit 256 is 00 01, below 01 00 as bytes and above it as a number. A class applies only
  // at its own widths; at any other length the comparison falls back to bytes.
  const Case cases[] = {
      {"class 1 is signed", bytes_of<int32_t>(-1), bytes_of<int32_t>(1), 1, -1},
      {"the same bytes compare bytewise", bytes_of<int32_t>(-1), bytes_of<int32_t>(1), 6, 1},
      {"class 1 of 1 byte", bytes_of<int8_t>(-3), bytes_of<int8_t>(2), 1, -1},
      {"class 1 of 2 bytes", bytes_of<int16_t>(256), bytes_of<int16_t>(1), 1, 1},
      {"class 1 of 8 bytes", bytes_of<int64_t>(-(int64_t(1) << 40)), bytes_of<int64_t>(7), 1, -1},
      {"class 1 of 3 bytes is bytewise", {0xFF, 0, 0}, {1, 0, 0}, 1, 1},
      {"class 2 at 4 bytes", bytes_of<float>(-1.5f), bytes_of<float>(2.0f), 2, -1},
      {"class 2 at 8 bytes is bytewise", bytes_of<double>(-1.0), bytes_of<double>(1.0), 2, 1},
      {"class 3 at 8 bytes", bytes_of<double>(-1.0), bytes_of<double>(1.0), 3, -1},
      {"class 3 equal", bytes_of<double>(2.5), bytes_of<double>(2.5), 3, 0},
      {"class 3 at 4 bytes is bytewise", bytes_of<float>(-1.0f), bytes_of<float>(1.0f), 3, 1},
      {"an unknown class is bytewise", {'A', 'B'}, {'A', 'C'}, 9, -1},
      {"an unknown type is bytewise", {'B'}, {'A'}, -1, 1},
  };
  for (const Case& c : cases) {
    // Each value in a buffer of exactly its length: nothing past it is read.
    auto left = std::make_unique<uint8_t[]>(c.left.size());
    auto right = std::make_unique<uint8_t[]>(c.right.size());
    std::memcpy(left.get(), c.left.data(), c.left.size());
    std::memcpy(right.get(), c.right.data(), c.right.size());
    const int16_t r = XF(_QRNKEYCMP)(left.get(), right.get(), int32_t(c.left.size()), c.type_class);
    // Only the sign of the result is fixed, not its size, so it is brought to -1, 0 or 1 before it
    // is compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.what;
  }
  const uint8_t a = 1, b = 2;
  // With a length of 0 the answer is equal, although the two bytes differ.
  EXPECT_EQ(XF(_QRNKEYCMP)(&a, &b, 0, 6), 0) << "no bytes, nothing to compare";
  bool told = false;
  // The comparisons above include classes and lengths that have no comparison of their own. They
  // are still answered, and the log must hold this line about them.
  for (const std::string& l : qn::test::own_log_lines()) told = told || l == "QNSTUB: _UNIMPCOMP: facility not present";
  EXPECT_TRUE(told);
}

}  // namespace
