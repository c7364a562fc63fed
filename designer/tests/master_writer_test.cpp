// The master-file writer: the records it makes of LEVCM and RECDES (key
// fields first, the segment types, parents, names cut at a blank), the
// file it writes through QNSHARE's line files and what a failing disk
// leaves, and the written masters read back by the master reader with the
// command engine's formats and with the local database engine's.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "canvas_fixture.h"
#include "block.h"
#include "master_writer.h"
#include "qn/blocks/headcm.h"
#include "qn/clib.h"
#include "qn/dbfile/master.h"
#include "qn/fieldfmt.h"
#include "rows_paint.h"
#include "temp_dir.h"
#include "under_faults.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

// Binary mode keeps CR and LF as they are on disk, so callers compare byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The library calls take DOS paths: "/tmp/x" becomes "C:\tmp\x".
std::string dos_of(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

// type is the number kept in LEVCM: the cases below have 2 written as S, 3 as U and 4 as SH.
// parent is a segment number counted from 1, with 0 for none.
struct Seg {
  std::string name;
  int16_t type, keys, parent;
};
// segment counts from 1 like Seg's parent; key and index are yes/no words, 0 or 1.
struct Fld {
  std::string name, alias, format;
  int16_t segment, key, index;
};

// Writes exactly width bytes, cut or filled up with blanks and without a terminating zero: "EMPN"
// in 8 becomes "EMPN" and four blanks. The target must have room for them all.
void fixed(uint8_t* at, const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  std::memcpy(at, s.data(), width);
}

// LEVCM and RECDES as the new-master dialogs leave them.
void describe(const std::string& master, const std::vector<Seg>& segments, const std::vector<Fld>& fields) {
  fixed(recdes::DESCRIPTION_NAME.ptr(), master, 8);
  fixed(recdes::FILE_NAME.ptr(), master, 8);
  fixed(recdes::SUFFIX.ptr(), "QRN", 4);
  levcm::SEGMENT_COUNT.put(int16_t(segments.size()));
  for (size_t k = 0; k < segments.size(); ++k) {
    // LEVCM's entries are numbered from 1, the vector from 0.
    const uint32_t s = uint32_t(k + 1);
    // Cleared first, because one test describes several masters in a row and the words not set
    // below would otherwise keep the previous case's values.
    std::memset(levcm::segment_entry(s).ptr(), 0, levcm::SEGMENT_BYTES);
    fixed(levcm::segment_name(s).ptr(), segments[k].name, 8);
    levcm::TYPE.at(s).put(segments[k].type);
    levcm::KEY_FIELDS.at(s).put(segments[k].keys);
    levcm::PARENT.at(s).put(segments[k].parent);
  }
  // Descriptors past this count are not cleared, so a shorter description after a longer one
  // relies on the count alone to hide the old ones.
  recdes::OWN_FIELDS.put(int32_t(fields.size()));
  for (size_t k = 0; k < fields.size(); ++k) {
    uint8_t* r = recdes::field_name(uint32_t(k + 1)).ptr();
    std::memset(r, 0, recdes::DESCRIPTOR_BYTES);
    fixed(r, fields[k].name, 12);
    fixed(r + recdes::DESCRIPTOR_ALIAS, fields[k].alias, 12);
    fixed(r + recdes::DESCRIPTOR_FORMAT, fields[k].format, 8);
    fixed(r + recdes::DESCRIPTOR_ACCEPT_LIST, "", 8);
    st<int16_t>(r + recdes::DESCRIPTOR_SEGMENT, fields[k].segment);
    st<int16_t>(r + recdes::DESCRIPTOR_KEY_ANSWER, fields[k].key);
    st<int16_t>(r + recdes::DESCRIPTOR_INDEX, fields[k].index);
  }
}

struct MasterWriter : Painted {
  test::TempDir dir{"designer-masters-", "/tmp"};
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(0);
    // write_master_file takes no path and its result is looked for in this directory, so the
    // current directory has to be the test's own before a master is written.
    ASSERT_EQ(_CHDIR(dos_of(dir.path()).c_str()), 0);
  }
  std::string file(const std::string& name) const { return dir.path() + "/" + name; }
  // Names beginning with FL are the ones the writer uses until the master is complete; the fault
  // tests aim at the same names with /FL.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().compare(0, 2, "FL") == 0) out.push_back(e.path().filename().string());
    return out;
  }
};

// Compares the lines before a file is involved. In the last case B and A are both keys of segment
// 1 and stay in the order described, while C, which stands between them in RECDES, moves to its
// own segment. In the first case field A names segment 1, but the segment count is 0, so no field
// line appears.
TEST_F(MasterWriter, RecordsOfSegmentsAndFields) {
  struct Case {
    const char* what;
    std::vector<Seg> segments;
    std::vector<Fld> fields;
    std::vector<std::string> lines;
  } cases[] = {
      {"a master without segments is its file record", {}, {{"A", "", "A1", 1, 0, 0}}, {"FILENAME=M, SUFFIX=QRN"}},
      {"a key answered after a field that is none is written first, a field of no segment not at all",
       {{"S1", 2, 1, 0}},
       {{"LAST_NAME", "", "A12", 1, 0, 0}, {"EMP_ID", "EID", "A6", 1, 1, 1}, {"LOST", "", "A1", 7, 0, 0}},
       {"FILENAME=M, SUFFIX=QRN", "SEGNAME=S1, SEGTYPE=S1", "FIELDNAME=EMP_ID,EID,A6, FIELDTYPE=I,$",
        "FIELDNAME=LAST_NAME,,A12,$"}},
      {"SH keeps its count, U has none, a parent is named, a name stops at its blank",
       {{"TOP", 4, 2, 0}, {"ONE OF", 3, 1, 1}, {"DOWN", 2, 0, 2}},
       {{"B", "", "I4", 1, 1, 0}, {"C", "", "D12.2", 2, 1, 0}, {"A", "", "A2", 1, 1, 0}, {"NAME X", "AL Y", "A3", 3, 0, 1}},
       {"FILENAME=M, SUFFIX=QRN", "SEGNAME=TOP, SEGTYPE=SH2", "FIELDNAME=B,,I4,$", "FIELDNAME=A,,A2,$",
        "SEGNAME=ONE, SEGTYPE=U, PARENT=TOP", "FIELDNAME=C,,D12.2,$", "SEGNAME=DOWN, SEGTYPE=S, PARENT=ONE",
        "FIELDNAME=NAME,AL,A3, FIELDTYPE=I,$"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe("M", c.segments, c.fields);
    EXPECT_EQ(master_file_lines(), c.lines);
  }
}

TEST_F(MasterWriter, TheFileIsItsLinesEndedByCrLf) {
  describe("EMPN", {{"EMPSEG", 2, 1, 0}}, {{"EMP_ID", "EID", "A6", 1, 1, 1}, {"LAST_NAME", "", "A12", 1, 0, 0}});
  // A shorter file of the same name is there already, so the comparison below also shows that it
  // is replaced and not appended to.
  std::ofstream(file("EMPN.MAS"), std::ios::binary) << "old";
  EXPECT_EQ(write_master_file(), 1);
  EXPECT_EQ(slurp(file("EMPN.MAS")),
            "FILENAME=EMPN, SUFFIX=QRN\r\nSEGNAME=EMPSEG, SEGTYPE=S1\r\n"
            "FIELDNAME=EMP_ID,EID,A6, FIELDTYPE=I,$\r\nFIELDNAME=LAST_NAME,,A12,$\r\n");
  EXPECT_EQ(run().file_error, "");
  EXPECT_TRUE(temporaries().empty());
}

// A disk that fails while the master is written: the old master stays
// byte for byte, no temporary is left, code 003 is shown.
struct MasterWriterFaults : MasterWriter {
  // Shared check of the fault tests. It must run in the process where the fault is active, since
  // elsewhere the write would succeed and return 1.
  void expect_old_master_kept() {
    describe("EMPN", {{"EMPSEG", 2, 1, 0}}, {{"EMP_ID", "EID", "A6", 1, 1, 1}, {"LAST_NAME", "", "A12", 1, 0, 0}});
    // Differs from the description above in segment and field, so even a partly written new master
    // would show in the comparison.
    const std::string before = "FILENAME=EMPN, SUFFIX=QRN\r\nSEGNAME=OLD, SEGTYPE=S1\r\nFIELDNAME=X,,A1,$\r\n";
    std::ofstream(file("EMPN.MAS"), std::ios::binary) << before;
    // The error pop-up waits for a key. Enter is queued before the call, or the test would hang
    // there.
    type({kEnter});
    EXPECT_EQ(write_master_file(), 0);
    EXPECT_EQ(run().file_error, "003");
    EXPECT_EQ(slurp(file("EMPN.MAS")), before);
    EXPECT_TRUE(temporaries().empty());
  }
};

TEST_F(MasterWriterFaults, AFailedRecordWrite) {
  // The first pass only starts this same test again with the faults set and reports what the rerun
  // complains of. In the rerun in_faulted_run is true, this block is skipped and the real check
  // below runs.
  if (!test::in_faulted_run()) {
    // The path limits the fault to the temporary, so the stream that lays down the old EMPN.MAS is
    // not hit.
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_PATH=/FL", "QN_FAULT_AFTER=2"}), "");
    return;
  }
  expect_old_master_kept();
}

// The records are written without trouble here and the failure comes at the close, so a writer
// that ignored the result of closing would replace the old master.
TEST_F(MasterWriterFaults, AFailedClose) {
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=close", "QN_FAULT_PATH=/FL"}), "");
    return;
  }
  expect_old_master_kept();
}

TEST_F(MasterWriterFaults, AFailedRename) {
  if (!test::in_faulted_run()) {
    // No path is given: the old master is laid down without a rename, so the writer's own rename
    // is the one to fail.
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=rename"}), "");
    return;
  }
  expect_old_master_kept();
}

// The failure comes before a temporary exists, so there is nothing to remove, yet the code shown
// and the result must be the same as for a later failure.
TEST_F(MasterWriterFaults, ADirectoryThatTakesNoNewFile) {
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=create", "QN_FAULT_PATH=/FL", "QN_FAULT_ERRNO=13"}), "");
    return;
  }
  expect_old_master_kept();
}

// The PAINT writer with a new master: the master first, and no block when
// it could not be written.
TEST_F(MasterWriterFaults, TheScreenIsNotSavedWhenTheMasterIsNot) {
  if (!test::in_faulted_run()) {
    EXPECT_EQ(test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_PATH=/FL"}), "");
    return;
  }
  reset_blocks();
  paint_rows() = PaintRows{};
  headcm::DESIGN_NEW_MASTER.put(1);
  headcm::DESIGN_MASTER_ANSWER_LENGTH.put(4);
  store_text(0, "Employee");
  ASSERT_TRUE(set_target_path(dos_of(file("EMPS.QEX")), "002"));
  blocks().new_file = true;
  blocks().current = 0;
  run().modified = true;
  // Shows first that the master write fails by itself, and leaves EMPN described in LEVCM and
  // RECDES for the save that follows.
  expect_old_master_kept();
  // The Enter queued by the helper went to its own pop-up; the save's failure needs another.
  type({kEnter});
  EXPECT_EQ(save_block_paint(), 0);
  EXPECT_FALSE(std::filesystem::exists(file("EMPS.QEX")));
  EXPECT_TRUE(run().modified) << "the screen is still to be saved";
  close_block_files();
}

// The reader wants an opener for other masters. This one has none to give, so the result rests on
// the lines of RB.MAS alone.
struct NoOthers : dbfile::MasterOpener {
  dbfile::LineSource* open(const uint8_t*) override { return nullptr; }
};

TEST_F(MasterWriter, WrittenMastersReadBackWithTheirSegmentsFieldsAndKeys) {
  struct Case {
    const char* what;
    std::vector<Seg> segments;
    std::vector<Fld> fields;
  } cases[] = {
      {"one segment", {{"EMPSEG", 2, 1, 0}}, {{"LAST_NAME", "", "A12", 1, 0, 0}, {"EMP_ID", "EID", "A6", 1, 1, 1}}},
      {"two segments, the second under the first",
       {{"CUST", 2, 1, 0}, {"ORDERS", 4, 2, 1}},
       {{"CNO", "", "I6", 1, 1, 1}, {"ONO", "", "I8", 2, 1, 0}, {"AMOUNT", "AMT", "D12.2C", 2, 0, 0},
        {"ODATE", "", "YMD", 2, 1, 0}, {"CNAME", "", "A20", 1, 0, 0}}},
      {"three segments: a unique one and one without a parent named",
       {{"TOP", 2, 1, 0}, {"INFO", 3, 0, 1}, {"ITEMS", 2, 1, 0}},
       {{"T1", "", "A4", 1, 1, 0}, {"NOTE", "", "A30", 2, 0, 0}, {"I1", "", "P8.2", 3, 1, 1}, {"I2", "", "F6", 3, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe("RB", c.segments, c.fields);
    ASSERT_EQ(write_master_file(), 1);
    for (bool local : {true, false}) {
      SCOPED_TRACE(local ? "the local engine's formats" : "the command engine's formats");
      // Lines, rules, master and failure are made anew in each pass, so the second reading cannot
      // lean on the first.
      dbfile::TextLines lines = dbfile::TextLines::from_file(file("RB.MAS"));
      NoOthers none;
      dbfile::ReaderRules rules;
      if (!local) {
        // As FILRET reads a master.
        rules.format = FSIZE;
        rules.actual = FSIZEX;
      }
      dbfile::Master m;
      dbfile::Failure f;
      const uint8_t name[8] = {'R', 'B', ' ', ' ', ' ', ' ', ' ', ' '};
      ASSERT_EQ(dbfile::read_master(name, lines, none, rules, m, f), 0) << f.status << " " << f.argument << " line " << f.line;
      // ASSERT and not EXPECT, because the loops below index the segments read by the number
      // described.
      ASSERT_EQ(m.segments.size(), c.segments.size());
      for (size_t k = 0; k < c.segments.size(); ++k) {
        const auto& e = m.segments[k];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data() + dbfile::SE_NAME), 8).substr(0, c.segments[k].name.size()),
                  c.segments[k].name);
        EXPECT_EQ(ld<int16_t>(e.data() + dbfile::SE_TYPE), c.segments[k].type) << k;
        // A unique segment is written without a count; the reader gives it
        // its own.
        if (c.segments[k].type != 3) {
          EXPECT_EQ(ld<int16_t>(e.data() + dbfile::SE_KEY_FIELDS), c.segments[k].keys) << k;
        }
        // A segment without a parent named hangs under the one before it.
        const int16_t parent = c.segments[k].parent != 0 ? c.segments[k].parent : int16_t(k);
        // ITEMS in the third case has index 2 and no parent, so segment 2, INFO, is expected.
        EXPECT_EQ(ld<int16_t>(e.data() + dbfile::SE_PARENT), parent) << k;
      }
      // Each field once, in its segment, with its format; the keys of
      // each segment are its first fields, the indexes counted.
      ASSERT_EQ(m.fields.size(), c.fields.size());
      // Looked up by name, because writing changes the order: EMP_ID is described second and
      // written first.
      for (const Fld& want : c.fields) {
        const int32_t n = dbfile::find_field(m.fields, uint32_t(m.fields.size()), want.name);
        ASSERT_GT(n, 0) << want.name;
        // find_field answers with a number from 1, and 0 or less is ruled out above.
        const auto& d = m.fields[size_t(n - 1)];
        std::string format(reinterpret_cast<const char*>(d.data() + dbfile::FD_FORMAT), 8);
        // The record holds 8 bytes filled with blanks; the cut at the first blank leaves "D12.2C".
        // A format of the full 8 has no blank and is compared whole.
        EXPECT_EQ(format.substr(0, format.find(' ')), want.format) << want.name;
        EXPECT_EQ(ld<int16_t>(d.data() + dbfile::FD_SEGMENT), want.segment) << want.name;
      }
      for (size_t k = 0; k < c.segments.size(); ++k) {
        const auto& e = m.segments[k];
        if (c.segments[k].type == 3) continue;
        // Field numbers run through the whole master from 1. In the second case CUST has CNO and
        // CNAME, so ORDERS begins at 3, and its two keys are at index 3 + 0 - 1 = 2, ONO, and 3,
        // ODATE.
        const int16_t first = ld<int16_t>(e.data() + dbfile::SE_FIRST_FIELD);
        for (int16_t j = 0; j < ld<int16_t>(e.data() + dbfile::SE_KEY_FIELDS); ++j) {
          std::string field(reinterpret_cast<const char*>(m.fields[size_t(first + j - 1)].data()), 12);
          // Needs a blank within the 12 bytes, so the names in the cases must stay shorter than
          // 12; resize would throw otherwise.
          field.resize(field.find(' '));
          // Starts as false, so a name that is not among the described fields fails as well.
          bool key = false;
          for (const Fld& g : c.fields)
            if (g.name == field) key = g.key != 0;
          EXPECT_TRUE(key) << field << " stands among the keys of segment " << k + 1;
        }
      }
      // Counts fields with a nonzero index word; in the second case only CNO has one, giving 1.
      EXPECT_EQ(m.indexed_count, [&] {
        int n = 0;
        for (const Fld& g : c.fields) n += g.index != 0;
        return n;
      }());
    }
  }
}

}  // namespace
