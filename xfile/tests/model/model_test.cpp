// The adapter's model of a file: segment descriptors, access plans and
// keys built from engine segment entries and field descriptors laid out
// here as the record layer lays them out, and the key ranges of a top
// segment from screening tests as the request holds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "context.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/segment_index.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/xfile/vsamx.h"
#include "services_fixture.h"

using namespace qn;
using namespace qn::xfile;
namespace fd = qn::adapt::fd;
namespace kr = qn::adapt::kr;

namespace {

constexpr int16_t A = fd::kAlpha, I = fd::kInteger;

// A master's description: its fields and segments, laid out as the
// engine's blocks hold them.
struct Master {
  std::vector<uint8_t> fields;
  std::vector<uint8_t> segments;
  int16_t next_offset = 0;

  // A field: ACTUAL type and length at the running offset (a group does
  // not move the offset); alias, alternate-index mark and byte 69.  Its
  // internal form is its ACTUAL one, at the same offset.
  int field(const char* name, const char* alias, int16_t type, int16_t length, bool group = false,
            bool member = false, int16_t alternate = 0) {
    const size_t at = fields.size();
    fields.resize(at + fd::kBytes, 0);
    uint8_t* d = fields.data() + at;
    std::memset(d, ' ', 24);
    std::memcpy(d, name, std::min<size_t>(std::strlen(name), 12));
    std::memcpy(d + 12, alias, std::min<size_t>(std::strlen(alias), 12));
    fd::ACTUAL_TYPE.set(d, type);
    fd::ACTUAL_LENGTH.set(d, length);
    fd::EXTERNAL_OFFSET.set(d, next_offset);
    fd::INTERNAL_OFFSET.set(d, next_offset);
    fd::DISPLAY_TYPE.set(d, group ? A : type);
    fd::DISPLAY_LENGTH.set(d, length);
    fieldkey::ALTERNATE.set(d, alternate);
    fieldkey::FLAGS.set(d, uint8_t((group ? fieldkey::kGroup : 0) | (member ? fieldkey::kMember : 0)));
    if (!group) next_offset = int16_t(next_offset + length);
    return int(fields.size() / fd::kBytes);
  }
  // A segment over fields first..last; a new segment's record starts at
  // offset 0.
  // A cross-referenced segment names its own key field (xref) and the
  // host's field it joins (host).
  void segment(const char* name, int16_t parent, int16_t first, int16_t last, int16_t xref = 0, int16_t type = 0,
               int16_t level = 1, int16_t host = 0, int16_t occurs = 0) {
    const size_t at = segments.size();
    segments.resize(at + segentry::kBytes, 0);
    uint8_t* e = segments.data() + at;
    segentry::LEVEL.set(e, level);
    segentry::PARENT.set(e, parent);
    segentry::TYPE.set(e, type);
    int16_t len = 0;
    for (int f = first; f <= last; ++f) {
      const uint8_t* d = fields.data() + fd::kBytes * size_t(f - 1);
      if (!(fieldkey::FLAGS.get(d) & fieldkey::kGroup))
        len = int16_t(std::max<int>(len, fd::EXTERNAL_OFFSET.get(d) + fd::ACTUAL_LENGTH.get(d)));
    }
    segentry::RECORD_LENGTH.set(e, len);
    segentry::FIRST_FIELD.set(e, first);
    segentry::LAST_FIELD.set(e, last);
    segentry::XREF_FIELD.set(e, xref);
    segentry::HOST_FIELD.set(e, host);
    segentry::OCCURS.set(e, occurs);
    std::memset(e + segentry::NAME, ' ', 8);
    std::memcpy(e + segentry::NAME, name, std::min<size_t>(std::strlen(name), 8));
  }
  void restart_offsets() { next_offset = 0; }
  // Where field f lies in the engine's record.
  int16_t internal_offset(int f) const { return fd::INTERNAL_OFFSET.get(fields.data() + fd::kBytes * size_t(f - 1)); }

  BuildInput input(const char* suffix, const char* file = "EMPK") const {
    BuildInput in;
    in.segments = segments.data();
    in.segment_count = int32_t(segments.size() / segentry::kBytes);
    in.fields = fields.data();
    in.field_count = int32_t(fields.size() / fd::kBytes);
    in.requested = (SegmentBits(1) << in.segment_count) - 1;
    in.file_name = file;
    in.file_name.resize(8, ' ');
    in.type_word = suffix;
    in.type_word.resize(8, ' ');
    return in;
  }
};

// The open of a read: the model, the requested children, the sequential
// files, the key paths and the access plan.
int32_t open_plan(FileContext& c, const Screening& s = {}) {
  if (int32_t r = fvstp(c)) return r;
  fveqv(c, c.in.requested);
  fvsqch(c);
  if (int32_t r = fvent(c, s)) return r;
  return fvpsbt(c);
}

struct Plan {
  int kind, owner, tied;
  bool operator==(const Plan& o) const { return kind == o.kind && owner == o.owner && tied == o.tied; }
};
std::ostream& operator<<(std::ostream& o, const Plan& p) {
  return o << "{kind " << p.kind << ", owner " << p.owner << ", tied " << p.tied << "}";
}

struct Structure {
  const char* what;
  Master master;
  const char* suffix;
  int32_t access_field;
  std::vector<Plan> want;
};

Structure fix_one_segment() {
  Structure s{"a FIX file of one segment without keys", {}, "FIX", 0, {{kKindSequential, 1, 0}}};
  s.master.field("EMP_ID", "EID", A, 6);
  s.master.field("LAST_NAME", "LN", A, 15);
  s.master.segment("EMPF", 0, 1, 2);
  return s;
}

// A keyed parent EMP (KEY group over EMP_ID, an alternate index on
// LAST_NAME) and a child PAY in the same file keyed on EMP_ID + PAY_DATE.
Master keyed_parent_and_child() {
  Master m;
  m.field("EMPKEY", "KEY", A, 6, true);
  m.field("EMP_ID", "EID", A, 6, false, true);
  m.field("LAST_NAME", "LNAME", A, 15, false, false, 1);
  m.segment("EMP", 0, 1, 3);
  m.restart_offsets();
  m.field("PAYKEY", "KEY", A, 14, true);
  m.field("PAY_EMP", "PE", A, 6, false, true);
  m.field("PAY_DATE", "PD", A, 8, false, true);
  m.field("GROSS", "GR", I, 4);
  m.segment("PAY", 1, 4, 7, 0, 0, 2);
  return m;
}

Structure child_on_parent_path() {
  return {"a child read through its parent's primary key path", keyed_parent_and_child(), "VSAM", 0,
          {{kKindRanges, 1, 0}, {kKindParentCursor, 1, 0}}};
}

Structure child_own_path() {
  // The request reads EMP by LAST_NAME: the child can no longer follow
  // its parent's cursor and takes its own, tied to the parent.
  return {"a child with its own key path under a parent read on an alternate path", keyed_parent_and_child(),
          "VSAM", 3, {{kKindRanges, 1, 2}, {kKindOwnCursor, 2, 0}}};
}

Structure xref_sequential_parent() {
  Structure s{"a sequential cross-referenced segment and its requested child", {}, "VSAM", 0,
              {{kKindRanges, 1, 0}, {kKindXrefSequential, 2, 3}, {kKindSequential, 2, 0}}};
  Master& m = s.master;
  m.field("EMPKEY", "KEY", A, 6, true);
  m.field("EMP_ID", "EID", A, 6, false, true);
  m.field("DEPT", "DPT", A, 4);
  m.segment("EMP", 0, 1, 3);
  m.restart_offsets();
  m.field("DEPT_ID", "DID", A, 4);
  m.field("DEPT_NAME", "DN", A, 20);
  m.segment("DEPT", 1, 4, 5, 4, 0, 2, 3);
  m.restart_offsets();
  m.field("SITE", "ST", A, 10);
  m.segment("SITE", 2, 6, 6, 0, 0, 3);
  return s;
}

Structure dummy_root() {
  Structure s{"a dummy root over a keyed segment", {}, "VSAM", 0, {{kKindDummy, 0, 0}, {kKindRanges, 2, 0}}};
  Master& m = s.master;
  m.field("DUMMY_F", "DF", A, 1);
  m.segment("DUMMY", 0, 1, 1);
  m.restart_offsets();
  m.field("EMPKEY", "KEY", A, 6, true);
  m.field("EMP_ID", "EID", A, 6, false, true);
  m.segment("EMP", 1, 2, 3, 0, 0, 2);
  return s;
}

struct XfileModel : qn::test::Services {};

TEST_F(XfileModel, EachStructureGivesEachIndexItsAccessKindCursorOwnerAndTiedChild) {
  for (Structure s : {fix_one_segment(), child_on_parent_path(), child_own_path(), xref_sequential_parent(),
                      dummy_root()}) {
    SCOPED_TRACE(s.what);
    FileContext c;
    c.in = s.master.input(s.suffix);
    c.in.access_field = s.access_field;
    Screening scr;
    ASSERT_EQ(open_plan(c, scr), 0) << "error " << c.error << " " << c.error_value;
    ASSERT_EQ(size_t(c.index_count()), s.want.size());
    for (int32_t k = 1; k <= c.index_count(); ++k) {
      const Descriptor& d = c.at(k);
      EXPECT_EQ((Plan{d.access_kind, d.cursor_index, d.tied_child}), s.want[size_t(k - 1)]) << "index " << k;
      // A segment that shares a cursor is listed by the cursor's owner.
      if (d.cursor_index != 0 && d.cursor_index != k && d.access_kind == kKindParentCursor) {
        EXPECT_TRUE(has(c.at(d.cursor_index).cursor_sharers, k)) << "index " << k;
      }
    }
    release_model(c);
  }
}

TEST_F(XfileModel, TheFileEntryKeepsItsTypeWordPrimaryKeysAndThePathsCountTheirCursors) {
  Structure s = child_on_parent_path();
  FileContext c;
  c.in = s.master.input("VSAM");
  ASSERT_EQ(open_plan(c), 0);
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.files[0].type_word, "VSAM    ");
  EXPECT_EQ(c.files[0].primary_key_count, 2);
  EXPECT_EQ(c.files[0].access_method, kKeyed);
  // EMP's primary path holds the one cursor both segments read through.
  const KeyEntry& emp = c.key(c.at(1).primary_key);
  EXPECT_EQ(c.path(emp.path).cursor_count, 1);
  EXPECT_EQ(c.path(emp.path).name, "KEY     ");
  // Record images: blanks in alphanumeric fields, zeros in binary ones;
  // the empty image is zeros.
  const Descriptor& pay = c.at(2);
  ASSERT_EQ(pay.record_length, 18);
  EXPECT_EQ(std::string(pay.initial_image.begin(), pay.initial_image.begin() + 14), std::string(14, ' '));
  EXPECT_EQ(std::vector<uint8_t>(pay.initial_image.begin() + 14, pay.initial_image.end()), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(pay.empty_image, std::vector<uint8_t>(18, 0));
  EXPECT_EQ(pay.record_buffer.size(), size_t(18 + 768));

  // In command mode every segment has a cursor of its own and each key
  // use is counted on its path.
  FileContext m;
  m.in = s.master.input("VSAM");
  m.in.command_mode = 1;
  ASSERT_EQ(fvstp(m), 0);
  EXPECT_EQ(m.at(1).cursor, 1);
  EXPECT_EQ(m.at(2).cursor, 2);
  // EMP and PAY keep their primary keys on the one path named KEY: two
  // uses.
  EXPECT_EQ(m.path(m.key(m.at(1).primary_key).path).cursor_count, 2);
  EXPECT_EQ(m.key(m.at(2).primary_key).path, m.key(m.at(1).primary_key).path);
  EXPECT_EQ(m.key(m.at(1).primary_key).cursor, 1);
  EXPECT_EQ(m.path(m.key(m.at(1).primary_key).path).update, 1);
}

// --- keys -----------------------------------------------------------------

struct KeyCase {
  const char* what;
  const char* suffix;
  Master master;
  int method;        // access method of the file (-1: the build fails)
  int keys;          // key entries of segment 1
  int record_length;
  int error;         // adapter message of a failed build
};

Master one_segment(bool key_group, const char* group_alias = "KEY", int16_t id_length = 6) {
  Master m;
  if (key_group) m.field("EMPKEY", group_alias, A, id_length, true);
  m.field("EMP_ID", "EID", A, id_length, false, key_group);
  m.field("SALARY", "SAL", I, 4);
  m.segment("EMP", 0, 1, key_group ? 3 : 2);
  return m;
}

TEST_F(XfileModel, KeyFieldsFixEachFilesAccessMethodAndABadKeyStopsTheBuild) {
  Master key_alias_on_field;
  key_alias_on_field.field("EMP_ID", "KEY", A, 6);
  key_alias_on_field.segment("EMP", 0, 1, 1);
  Master child_short = keyed_parent_and_child();
  // PAY's key group covers only four bytes: shorter than EMP's key.
  fd::ACTUAL_LENGTH.set(child_short.fields.data() + 3 * fd::kBytes, 4);
  fd::ACTUAL_LENGTH.set(child_short.fields.data() + 4 * fd::kBytes, 4);
  fd::ACTUAL_LENGTH.set(child_short.fields.data() + 5 * fd::kBytes, 0);
  Master child_keyless = keyed_parent_and_child();
  fieldkey::FLAGS.set(child_keyless.fields.data() + 3 * fd::kBytes, 0);
  std::memcpy(child_keyless.fields.data() + 3 * fd::kBytes + fieldkey::ALIAS, "PK          ", 12);
  Master xref_no_join;
  xref_no_join.field("EMPKEY", "KEY", A, 6, true);
  xref_no_join.field("EMP_ID", "EID", A, 6, false, true);
  xref_no_join.field("DEPT", "DPT", A, 4);
  xref_no_join.segment("EMP", 0, 1, 3);
  xref_no_join.restart_offsets();
  xref_no_join.field("DEPTKEY", "KEY", A, 4, true);
  xref_no_join.field("DEPT_ID", "DID", A, 4, false, true);
  xref_no_join.field("DEPT_NAME", "DN", A, 20);
  // DEPT joins on DEPT_NAME, which no key of DEPT holds.
  xref_no_join.segment("DEPT", 1, 4, 6, 6, 0, 2, 3);
  const std::vector<KeyCase> cases = {
      {"a keyed parent over a child without a primary key", "VSAM", child_keyless, -1, 0, 0,
       adapt::external_message(msgno::VX_KEYS_DO_NOT_COVER)},
      {"a cross-referenced segment whose keys miss its join field", "VSAM", xref_no_join, -1, 0, 0,
       adapt::external_message(msgno::VX_JOIN_KEY_MISSING)},
      {"a FIX file never gets keys, even with a KEY group", "FIX", one_segment(true), kFix, 0, 10, 0},
      {"a VSAM file without key fields is read sequentially", "VSAM", one_segment(false), kSequentialVsam, 0, 10,
       0},
      {"a VSAM file with a KEY group is keyed", "VSAM", one_segment(true), kKeyed, 1, 10, 0},
      {"a PRIVATE file with keys uses its private module", "PRIVATE", one_segment(true), kPrivate, 1, 10, 0},
      {"a PRIVATE file without keys", "PRIVATE", one_segment(false), -1, 0, 0,
       adapt::external_message(msgno::VX_PRIVATE_NO_KEYS)},
      {"KEY on a field that is no group", "VSAM", key_alias_on_field, -1, 0, 0,
       adapt::external_message(msgno::VX_KEY_ALIAS_NOT_GROUP)},
      {"a key over 256 bytes", "VSAM", one_segment(true, "KEY", 300), -1, 0, 0,
       kKeyNotOnPath},
      {"a child key shorter than its parent's", "VSAM", child_short, -1, 0, 0,
       adapt::external_message(msgno::VX_CHILD_KEY_SHORT)},
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.what);
    FileContext c;
    c.in = k.master.input(k.suffix);
    const int32_t r = fvstp(c);
    if (k.method < 0) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(c.error, k.error);
      EXPECT_EQ(c.error_code, 1000 + k.error);
      EXPECT_EQ(c.last_return, 4);
      continue;
    }
    ASSERT_EQ(r, 0) << "error " << c.error << " " << c.error_value;
    EXPECT_EQ(c.files[0].access_method, k.method);
    EXPECT_EQ(c.at(1).key_count, k.keys);
    EXPECT_EQ(c.at(1).record_length, k.record_length);
    // A keyless segment is read sequentially; a keyed one is not.
    EXPECT_EQ(has(c.sequential_set, 1), k.keys == 0);
  }
}

TEST_F(XfileModel, AnAssembledKeyIsLeftOutOfTheRecordAndWrittenIntoTheDeliveredRecord) {
  // DKEY group over EMP_ID (its alias names the component) at the
  // record's end: the record is EMP_ID + SALARY, the key after it.
  Master m;
  m.field("EMP_ID", "EID", A, 6);
  m.field("SALARY", "SAL", I, 4);
  m.field("ASSEMBLED", "DKEYEMP_ID", A, 6, true);
  m.segment("EMP", 0, 1, 3);
  FileContext c;
  c.in = m.input("VSAM");
  ASSERT_EQ(fvstp(c), 0) << "error " << c.error << " " << c.error_value;
  const Descriptor& d = c.at(1);
  EXPECT_EQ(d.record_length, 10);
  EXPECT_EQ(d.assembled_keys, 6);
  ASSERT_EQ(d.key_count, 1);
  EXPECT_EQ(c.path(c.key(d.primary_key).path).name, "KEYEMP_I");
  std::vector<uint8_t> buffer(16, '.');
  std::memcpy(buffer.data(), "A00042", 6);
  fvputk(c, 1, buffer.data());
  EXPECT_EQ(std::string(buffer.begin() + 10, buffer.end()), "A00042");

  // A DKEY whose component names no field of the segment.
  std::memcpy(m.fields.data() + 2 * fd::kBytes + fieldkey::ALIAS, "DKEYNOSUCH  ", 12);
  FileContext bad;
  bad.in = m.input("VSAM");
  EXPECT_EQ(fvstp(bad), 1);
  EXPECT_EQ(bad.error, adapt::external_message(msgno::VX_KEY_COMPONENT_MISSING));
}

TEST_F(XfileModel, TheParentKeyEndsTheChildsRecordsAndTheKeyImageFollowsTheRecord) {
  Structure s = child_on_parent_path();
  FileContext c;
  c.in = s.master.input("VSAM");
  ASSERT_EQ(open_plan(c), 0);
  std::string emp = "A00002SMITH          ";
  fvsavk(c, 1, reinterpret_cast<const uint8_t*>(emp.data()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.at(1).key_image()), 6), "A00002");
  fvkeyp(c, 2);
  EXPECT_EQ(c.at(2).low_key_length, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.at(2).low_key()), 6), "A00002");
  struct {
    const char* pay;
    int past;
  } rows[] = {{"A0000220260101", 0}, {"A0000320260101", 1}, {"A0000120260101", 0}};
  for (const auto& r : rows) {
    std::vector<uint8_t> rec(18, 0);
    std::memcpy(rec.data(), r.pay, 14);
    RecordPair pair{18, rec.data()};
    Cursor cur;
    EXPECT_EQ(fvpkey(c, 2, pair, cur), r.past) << r.pay;
    EXPECT_EQ(pair.length, r.past ? 0 : 18) << r.pay;
    EXPECT_EQ(cur.pushed_back, r.past) << r.pay;
  }
}

TEST_F(XfileModel, AFixFilesSegmentsReadInOnePassAndEndAtAHigherLevel) {
  Master m;
  m.field("EMP_ID", "EID", A, 6);
  m.segment("EMP", 0, 1, 1);
  m.restart_offsets();
  m.field("PHONE_NO", "PH", A, 10);
  m.segment("PHONE", 1, 2, 2, 0, 0, 2);
  FileContext c;
  c.in = m.input("FIX");
  ASSERT_EQ(open_plan(c), 0);
  EXPECT_EQ(c.files[0].access_method, kFix);
  EXPECT_EQ(c.sequential_set, bit(1) | bit(2));
  // A PHONE record ends at the next EMP record; EMP ends at nothing.
  EXPECT_EQ(c.at(2).chain_end_set, bit(1));
  EXPECT_EQ(c.at(1).chain_end_set, 0u);
  // Both read through the one cursor of the file.
  EXPECT_EQ(c.at(2).cursor, c.at(1).cursor);
  EXPECT_EQ((Plan{c.at(2).access_kind, c.at(2).cursor_index, c.at(2).tied_child}), (Plan{kKindSequential, 1, 0}));
}

TEST_F(XfileModel, CrossReferenceKeysFollowTheirHostAndMatchTheRecords) {
  Structure s = xref_sequential_parent();
  FileContext c;
  c.in = s.master.input("VSAM");
  ASSERT_EQ(open_plan(c), 0) << "error " << c.error << " " << c.error_value;
  // The join: EMP's DEPT (internal offset 6, 4 bytes) to DEPT's DEPT_ID.
  ASSERT_NE(c.at(2).join_set, 0u);
  // DEPT (index 2) is read sequentially along its host EMP; it has a tied
  // child (SITE), so an equal wanted key is the same key again.  The
  // wanted key is the host record's DEPT.
  qn::test::Area host_record(16);
  c.host_record = host_record.fp;
  struct {
    const char* dept;
    int key;
  } wanted[] = {{"D100", 0}, {"D100", 2}, {"D200", 0}, {"D150", 1}};
  for (const auto& w : wanted) {
    std::memcpy(host_record.p, "A00001", 6);
    std::memcpy(host_record.p + s.master.internal_offset(3), w.dept, 4);
    EXPECT_EQ(fvjkey(c, 2), w.key) << w.dept;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.at(2).low_key()), 4), w.dept);
  }
  // The wanted key is now D150: a lower record is skipped, an equal one
  // taken, a higher one taken and pushed back.
  struct {
    const char* record;
    int taken, length, pushed;
  } records[] = {{"D120", 0, 24, 0}, {"D150", 1, 24, 0}, {"D300", 1, 0, 1}};
  for (const auto& r : records) {
    std::vector<uint8_t> rec(24, ' ');
    std::memcpy(rec.data(), r.record, 4);
    RecordPair pair{24, rec.data()};
    Cursor cur;
    EXPECT_EQ(fvjcmp(c, 2, pair, cur), r.taken) << r.record;
    EXPECT_EQ(pair.length, r.length) << r.record;
    EXPECT_EQ(cur.pushed_back, r.pushed) << r.record;
  }
  // The cross-referenced file's records must come in key order.
  std::vector<uint8_t> rec(24, ' ');
  RecordPair pair{24, rec.data()};
  std::memcpy(rec.data(), "D200", 4);
  EXPECT_EQ(fvjseq(c, 2, pair), 0);
  std::memcpy(rec.data(), "D100", 4);
  EXPECT_EQ(fvjseq(c, 2, pair), 1);
  release_model(c);
}

// --- ranges ---------------------------------------------------------------

constexpr uint32_t kTestsAt = 528, kValuesAt = 2400;

struct XfileRanges : XfileModel {
  Master master;
  qn::test::Area segtable{4}, segments{4 * 48}, request{512}, descriptors{72 * 8};
  uint32_t description = 0;
  uint8_t* gtest() { return block_base(Blk::GTEST); }
  uint32_t tests_far() { return mem::add(block_far(Blk::GTEST), kTestsAt); }

  void SetUp() override {
    XfileModel::SetUp();
    describe();
    // Display formats where the description leaves them: INTEGER I4.
    for (int f = 1; f <= 3; ++f) {
      uint8_t* fdp = master.fields.data() + 72 * (f - 1);
      if (fd::DISPLAY_LENGTH.get(fdp) != 0) continue;
      fd::DISPLAY_LENGTH.set(fdp, 4);
      fd::DISPLAY_TYPE.set(fdp, I);
    }
    std::memcpy(descriptors.p, master.fields.data(), master.fields.size());
    st<int16_t>(segtable.p, 1);
    std::memcpy(segments.p, master.segments.data(), master.segments.size());
    adapt::request::SEGMENT_TABLE.set(request.p, segtable.fp);
    adapt::request::FIRST_SEGMENT.set(request.p, segments.fp);
    adapt::request::FIRST_DESCRIPTOR.set(request.p, descriptors.fp);
    uint8_t mask[8] = {0x80};
    _NTHR(mask, request.p, 0, 0, &description);
    ASSERT_NE(description, 0u);
  }
  void TearDown() override { _NTHRDRP(&description); }

  // EMP keyed on the INTEGER EMP_NO (a KEY group over it), with a name;
  // compound, the key covers the name too.
  virtual void describe() {
    master.field("EMPKEY", "KEY", I, 4, true);
    master.field("EMP_NO", "ENO", I, 4, false, true);
    master.field("NAME", "NM", A, 10);
    master.segment("EMP", 0, 1, 3);
  }

  // A test of the field with its values (integers or texts), in front of
  // the chain; the number of its first word.
  int tests = 0;
  uint32_t value_at = kValuesAt;
  int16_t test(int field, int relation, int type, int length, const std::vector<std::vector<uint8_t>>& values,
               int next = 0) {
    const int word = 1 + 8 * tests++;
    uint8_t* t = gtest() + kTestsAt + 2 * (word - 1);
    kr::TEST_FIELD.set(t, int16_t(field));
    kr::TEST_RELATION.set(t, uint8_t(relation));
    kr::TEST_TYPE.set(t, uint8_t(type));
    kr::TEST_COUNT.set(t, uint16_t(values.size()));
    kr::TEST_LENGTH.set(t, uint8_t(length - 1));
    const uint32_t ia = IADDR(mem::add(block_far(Blk::GTEST), value_at));
    kr::TEST_VALUES_LOW.set(t, uint16_t(ia & 0xFFFF));
    kr::TEST_VALUES_HIGH.set(t, uint8_t(ia >> 16));
    kr::TEST_NEXT.set(t, int16_t(next));
    const int stride = (type == 5 || type == 6) ? (length + 1) & ~1 : length;
    for (const auto& v : values) {
      std::memcpy(gtest() + value_at, v.data(), v.size());
      value_at += uint32_t(stride);
    }
    return int16_t(word);
  }
  int16_t integer_test(int field, int relation, const std::vector<int32_t>& values, int next = 0) {
    std::vector<std::vector<uint8_t>> v;
    for (int32_t x : values) {
      v.emplace_back(4);
      st<int32_t>(v.back().data(), x);
    }
    return test(field, relation, I, 4, v, next);
  }
};

TEST_F(XfileRanges, EmpNoEq1Or256GivesBothRangesInKeyOrder) {
  FileContext c;
  c.in = master.input("VSAM");
  c.in.segments = segments.p;
  c.in.request = request.p;
  int16_t first[1] = {integer_test(2, 1, {256, 1})};
  Screening s{0, tests_far(), first};
  ASSERT_EQ(open_plan(c, s), 0) << "error " << c.error;
  // The file entry's caller area in the segment-index description holds
  // the file's type word and its count of primary keys.
  const uint8_t* hr = mem::ptr(c.seg_index, adapt::hr::AREAS);
  ASSERT_NE(hr, nullptr);
  ASSERT_EQ(adapt::hr::FILE_COUNT.get(hr), 1);
  const uint8_t* area = mem::ptr(adapt::hr::FILE_AREA.get(mem::ptr(adapt::hr::FILES.get(hr), 44)), 16);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area), 8), "VSAM    ");
  EXPECT_EQ(callerarea::PRIMARY_KEYS.get(area), 1);
  Descriptor& d = c.at(1);
  ASSERT_NE(d.range_list, 0u);
  std::vector<int32_t> got;
  while (fvrngn(c, 1) == 1) {
    ASSERT_EQ(d.low_key_length, 4);
    ASSERT_EQ(d.high_key_length, 4);
    EXPECT_EQ(ld<int32_t>(d.low_key()), ld<int32_t>(d.high_key()));
    // One exact value of the whole primary key: a unique hit.
    EXPECT_TRUE(d.read_state & rs::kUniqueHit);
    got.push_back(ld<int32_t>(d.low_key()));
    ASSERT_LE(got.size(), 4u);
  }
  EXPECT_EQ(got, (std::vector<int32_t>{1, 256}));
  // Read again from the start under a new pass.
  range_reset(c, 1);
  ASSERT_EQ(fvrngn(c, 1), 1);
  EXPECT_EQ(ld<int32_t>(d.low_key()), 1);
  release_model(c);
}

TEST_F(XfileRanges, AnExcludedBoundIsReadFromTheBoundItself) {
  // EMP_NO GT 5: the range starts at 5, read inclusively, and has no
  // upper bound; the reader screens out 5 itself.
  FileContext c;
  c.in = master.input("VSAM");
  int16_t first[1] = {integer_test(2, 8, {5})};
  Screening s{description, tests_far(), first};
  ASSERT_EQ(open_plan(c, s), 0);
  ASSERT_EQ(fvrngn(c, 1), 1);
  EXPECT_EQ(c.at(1).low_key_length, 4);
  EXPECT_EQ(ld<int32_t>(c.at(1).low_key()), 5);
  EXPECT_EQ(c.at(1).high_key_length, 0);
  EXPECT_FALSE(c.at(1).read_state & rs::kUniqueHit);
  EXPECT_EQ(fvrngn(c, 1), 0);
  release_model(c);
}

struct XfileCompound : XfileRanges {
  void describe() override {
    master.field("EMPKEY", "KEY", A, 14, true);
    master.field("EMP_NO", "ENO", I, 4, false, true);
    master.field("NAME", "NM", A, 10, false, true);
    master.segment("EMP", 0, 1, 3);
    fd::DISPLAY_TYPE.set(master.fields.data() + 144, A);
    fd::DISPLAY_LENGTH.set(master.fields.data() + 144, 10);
  }
  std::vector<std::string> ranges(const std::vector<int32_t>& numbers) {
    FileContext c;
    c.in = master.input("VSAM");
    c.in.segments = segments.p;
    c.in.request = request.p;
    const std::vector<uint8_t> smith{'S', 'M', 'I', 'T', 'H', ' ', ' ', ' ', ' ', ' '};
    const int16_t name = test(3, 1, A, 10, {smith});
    int16_t first[1] = {integer_test(2, 1, numbers, name)};
    Screening s{0, tests_far(), first};
    std::vector<std::string> out;
    if (open_plan(c, s) != 0) return {"error"};
    while (fvrngn(c, 1) == 1 && out.size() < 4)
      out.push_back(std::to_string(ld<int32_t>(c.at(1).low_key())) + ":" + std::to_string(c.at(1).low_key_length) +
                    ((c.at(1).read_state & rs::kUniqueHit) ? " unique" : ""));
    release_model(c);
    return out;
  }
};

TEST_F(XfileCompound, TheSecondPartHasRangesOnlyWhenTheFirstHasExactlyOne) {
  // EMP_NO EQ 7 AND NAME EQ 'SMITH': one range over the whole key, a
  // unique hit; EMP_NO EQ 7 OR 8: the name is screened, not ranged.
  EXPECT_EQ(ranges({7}), (std::vector<std::string>{"7:14 unique"}));
  EXPECT_EQ(ranges({8, 7}), (std::vector<std::string>{"7:4", "8:4"}));
}

TEST_F(XfileRanges, UnusableTestsOrNoneLeaveOneFullPassOnThePrimaryKey) {
  for (int relation : {0, 3, 4, 9, 12, 15}) {
    SCOPED_TRACE(relation);
    FileContext c;
    c.in = master.input("VSAM");
    int16_t first[1] = {integer_test(2, relation, {7})};
    Screening s{description, tests_far(), first};
    ASSERT_EQ(open_plan(c, s), 0);
    EXPECT_EQ(c.at(1).current_key, c.at(1).primary_key);
    EXPECT_EQ(c.at(1).range_list, 0u);
    EXPECT_EQ(fvrngn(c, 1), 1);
    EXPECT_EQ(fvrngn(c, 1), 0);
  }
  EXPECT_TRUE(usable_relation(13));
  EXPECT_FALSE(usable_relation(10));
}

// --- conversions, joins, the request's bits and traces ---------------------

// The master laid out in emulated memory with an interface request block
// that names it, its request record, its referred-segment bits and two
// host records.
struct Laid {
  qn::test::Area segtable{4}, segments, descriptors, request{512}, record{reqrec::kBytes}, bits{8}, host{64},
      command_host{64};
  explicit Laid(const Master& m)
      : segments(uint32_t(std::max<size_t>(m.segments.size(), 1))),
        descriptors(uint32_t(std::max<size_t>(m.fields.size(), 1))) {
    std::memcpy(segments.p, m.segments.data(), m.segments.size());
    std::memcpy(descriptors.p, m.fields.data(), m.fields.size());
    std::memset(request.p, 0, 512);
    std::memset(record.p, 0, reqrec::kBytes);
    std::memset(bits.p, 0, 8);
    st<int16_t>(segtable.p, int16_t(m.segments.size() / segentry::kBytes));
    adapt::request::SEGMENT_TABLE.set(request.p, segtable.fp);
    adapt::request::FIRST_SEGMENT.set(request.p, segments.fp);
    adapt::request::FIRST_DESCRIPTOR.set(request.p, descriptors.fp);
    request::REQUEST_RECORD.set(request.p, record.fp);
    request::HOST_RECORD.set(request.p, host.fp);
    request::COMMAND_HOST.set(request.p, command_host.fp);
    request::REFERRED_SEGMENTS.set(request.p, bits.fp);
  }
  void input(FileContext& c, const Master& m, const char* suffix, const char* file) {
    c.in = m.input(suffix, file);
    c.in.segments = segments.p;
    c.in.fields = descriptors.p;
    c.in.request = request.p;
  }
};

Master fixture_f() {
  Master m;
  m.field("EMP_ID", "EID", A, 6);
  m.field("LAST_NAME", "LN", A, 15);
  const int salary = m.field("SALARY", "SAL", A, 6);
  fd::DISPLAY_TYPE.set(m.fields.data() + fd::kBytes * size_t(salary - 1), I);
  fd::DISPLAY_LENGTH.set(m.fields.data() + fd::kBytes * size_t(salary - 1), 4);
  m.segment("EMPF", 0, 1, 3);
  return m;
}

Master fixture_k() {
  Master m;
  m.field("EMPKEY", "KEY", A, 6, true);
  m.field("EMP_ID", "EID", A, 6, false, true);
  m.field("LAST_NAME", "LN", A, 15, false, false, 1);
  m.field("SALARY", "SAL", I, 4);
  m.segment("EMPK", 0, 1, 4);
  return m;
}

Master fixture_o() {
  Master m;
  m.field("EMP_ID", "EID", A, 6);
  m.field("PHONES", "PHS", A, 30);
  m.segment("EMP", 0, 1, 2);
  m.restart_offsets();
  m.field("PHONE_NO", "PH", A, 10);
  m.segment("PHONE", 1, 3, 3, 0, 0, 2, 0, 3);
  return m;
}

TEST_F(XfileModel, TheBuildTakesTheRequestsSegmentsMaximumRecordLengthAndHostRecords) {
  struct Case {
    const char* what;
    Master master;
    const char* suffix;
    const char* file;
    int32_t max_length;
    uint8_t referred;  // byte 0 of the bit string at +164
    bool occurs_children;
    int32_t requested_children;
  };
  const std::vector<Case> cases = {
      {"F, a FIX file", fixture_f(), "FIX", "EMPF", 27, 0x80, false, 0},
      {"K, a keyed file", fixture_k(), "VSAM", "EMPK", 20000, 0x80, false, 0},
      {"O, its OCCURS segment referred to", fixture_o(), "FIX", "EMPO", 36, 0xC0, true, 1},
      {"O, its OCCURS segment not referred to", fixture_o(), "FIX", "EMPO", 36, 0x80, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Laid laid(k.master);
    reqrec::MAX_RECORD_LENGTH.set(laid.record.p, k.max_length);
    laid.bits.p[0] = k.referred;
    FileContext c;
    laid.input(c, k.master, k.suffix, k.file);
    ASSERT_EQ(fvstp(c), 0) << "error " << c.error << " " << c.error_value;
    fveqv(c, c.referred_segments);
    EXPECT_EQ(c.max_record_length, k.max_length);
    EXPECT_EQ(c.referred_segments, SegmentBits(k.referred == 0xC0 ? bit(1) | bit(2) : bit(1)));
    EXPECT_EQ((c.at(1).flags_a & fa::kOccursChildren) != 0, k.occurs_children);
    EXPECT_EQ(c.at(1).requested_count, k.requested_children);
    EXPECT_EQ(c.host_record, laid.host.fp);
    EXPECT_EQ(c.command_host, laid.command_host.fp);
    release_model(c);
  }
}

// A key's part converts the field's internal value into the field's
// ACTUAL form; the part's list is run here on one internal value.
TEST_F(XfileModel, EachKeyPartConvertsItsFieldFromItsInternalFormIntoTheKeys) {
  constexpr int16_t P = 4, F4 = 2, D = 3;
  struct Pair {
    const char* what;
    int16_t actual_type, actual_length, internal_type, internal_length;
    std::vector<uint8_t> internal;
    std::vector<uint8_t> key;
  };
  auto i4 = [](int32_t v) {
    std::vector<uint8_t> b(4);
    st<int32_t>(b.data(), v);
    return b;
  };
  auto d8 = [](double v) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
  };
  auto f4 = [](float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); };
  const std::vector<Pair> pairs = {
      {"A6 as A6", A, 6, A, 6, text("SMITH "), text("SMITH ")},
      {"A8 kept in A4", A, 4, A, 8, text("JONESXYZ"), text("JONE")},
      {"I4 as I4", I, 4, I, 4, i4(1200), i4(1200)},
      {"I4 written as A6", A, 6, I, 4, i4(1200), text("  1200")},
      {"I4 packed into P4", P, 4, I, 4, i4(1200), {0x00, 0x01, 0x20, 0x0C}},
      {"D8 narrowed to F4", F4, 4, D, 8, d8(1.5), f4(1.5f)},
  };
  Master m;
  for (const Pair& p : pairs) {
    const int f = m.field(p.what, "ALT", p.actual_type, p.actual_length, false, false, 1);
    fd::DISPLAY_TYPE.set(m.fields.data() + fd::kBytes * size_t(f - 1), p.internal_type);
    fd::DISPLAY_LENGTH.set(m.fields.data() + fd::kBytes * size_t(f - 1), p.internal_length);
  }
  m.segment("EMP", 0, 1, int16_t(pairs.size()));
  FileContext c;
  c.in = m.input("VSAM");
  ASSERT_EQ(fvstp(c), 0) << "error " << c.error << " " << c.error_value;
  qn::test::Area internal(16), key(16);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    SCOPED_TRACE(p.what);
    const KeyPart* part = nullptr;
    for (const KeyPart& q : c.key_parts)
      if (q.field == int32_t(i + 1)) part = &q;
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part->conversion, 0u);
    const uint8_t* list = mem::ptr(part->conversion, adapt::cnv::entry_offset(1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(adapt::cnv::COUNT.get(list), 1);
    EXPECT_EQ(adapt::cnv::FIRST.get(list), int32_t(i + 1));
    EXPECT_EQ(adapt::cnv::SOURCE_TYPE.get(list + adapt::cnv::ENTRIES), p.internal_type);
    EXPECT_EQ(adapt::cnv::TARGET_TYPE.get(list + adapt::cnv::ENTRIES), p.actual_type);
    std::memset(internal.p, 0, 16);
    std::memset(key.p, 0xEE, 16);
    std::memcpy(internal.p, p.internal.data(), p.internal.size());
    int32_t rc = -1;
    _NTCNVR(&part->conversion, &rc, &internal.fp, &key.fp, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::vector<uint8_t>(key.p, key.p + p.key.size()), p.key);
  }
  // Read mode moves no whole records: no command lists.
  EXPECT_EQ(c.at(1).to_file_list, 0u);
  release_model(c);
  for (const KeyPart& q : c.key_parts) EXPECT_EQ(q.conversion, 0u) << "freed with the model";
}

TEST_F(XfileModel, CommandModeListsMoveTheSegmentsFieldsBothWays) {
  // F's SALARY is an integer inside and six characters in the file.
  Master m = fixture_f();
  FileContext c;
  c.in = m.input("FIX", "EMPF");
  c.in.command_mode = 1;
  ASSERT_EQ(fvstp(c), 0) << "error " << c.error;
  const Descriptor& d = c.at(1);
  struct {
    uint32_t list;
    int16_t salary_source, salary_target;
  } lists[] = {{d.to_file_list, I, A}, {d.to_engine_list, A, I}};
  for (const auto& l : lists) {
    const uint8_t* b = mem::ptr(l.list, adapt::cnv::entry_offset(3));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(adapt::cnv::COUNT.get(b), 3);
    EXPECT_EQ(adapt::cnv::FIRST.get(b), 1);
    EXPECT_EQ(adapt::cnv::SOURCE_TYPE.get(b + adapt::cnv::entry_offset(2)), l.salary_source);
    EXPECT_EQ(adapt::cnv::TARGET_TYPE.get(b + adapt::cnv::entry_offset(2)), l.salary_target);
  }
  // The engine's record of F into the file's record.
  qn::test::Area engine(32), file(32);
  std::memset(engine.p, 0, 32);
  std::memcpy(engine.p, "A00001SMITH          ", 21);
  st<int32_t>(engine.p + m.internal_offset(3), 1200);
  int32_t rc = -1;
  _NTCNVR(&d.to_file_list, &rc, &engine.fp, &file.fp, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.p), 27), "A00001SMITH            1200");
  release_model(c);
}

// EMP (EMP_ID, DEPT_NO an integer) joined to DEPT in a file of its own
// on a field of four characters: DEPT_ID of a DEPT read along its host,
// or the alternate index DEPT_CODE of a DEPT keyed on DEPT_ID.  The host's
// integer is converted into the key.
Master joined_by_number(bool keyed) {
  Master m;
  m.field("EMPKEY", "KEY", A, 6, true);
  m.field("EMP_ID", "EID", A, 6, false, true);
  m.field("DEPT_NO", "DNO", I, 4);
  m.segment("EMP", 0, 1, 3);
  m.restart_offsets();
  if (keyed) {
    m.field("DEPTKEY", "KEY", A, 4, true);
    m.field("DEPT_ID", "DID", A, 4, false, true);
    m.field("DEPT_CODE", "DCODE", A, 4, false, false, 1);
    m.field("DEPT_NAME", "DN", A, 16);
    m.segment("DEPT", 1, 4, 7, 6, 0, 2, 3);
  } else {
    m.field("DEPT_ID", "DID", A, 4);
    m.field("DEPT_NAME", "DN", A, 20);
    m.segment("DEPT", 1, 4, 5, 4, 0, 2, 3);
  }
  return m;
}

TEST_F(XfileModel, AJoinedSegmentsKeyIsItsHostsValueInTheKeysForm) {
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "DEPT keyed on its join field" : "DEPT read along its host");
    Master m = joined_by_number(keyed);
    FileContext c;
    c.in = m.input("VSAM");
    ASSERT_EQ(open_plan(c), 0) << "error " << c.error << " " << c.error_value;
    qn::test::Area host_record(16);
    std::memcpy(host_record.p, "A00001", 6);
    const int16_t dept_no = m.internal_offset(3);
    st<int32_t>(host_record.p + dept_no, 42);
    c.host_record = host_record.fp;
    Descriptor& dept = c.at(2);
    if (keyed) {
      // The join field's key part takes the host's length and needs no
      // conversion of its own; the key comes from the host.
      ASSERT_TRUE(dept.flags_b & fb::kJoinMatched);
      const KeyPart& part = c.part(c.key(dept.current_key).first_part);
      EXPECT_EQ(part.field, 6);
      EXPECT_EQ(part.join_length, 4);
      EXPECT_EQ(part.conversion, 0u);
      fvkeyp(c, 2);
      EXPECT_EQ(dept.low_key_length, 4);
      EXPECT_EQ(dept.high_key_length, 4);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(dept.low_key()), 4), "  42");
      EXPECT_EQ(std::string(reinterpret_cast<char*>(dept.high_key()), 4), "  42");
    } else {
      EXPECT_EQ(dept.access_kind, kKindXrefSequential);
      EXPECT_EQ(fvjkey(c, 2), 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(dept.low_key()), 4), "  42");
      // A record is matched on its own DEPT_ID.
      struct {
        const char* record;
        int taken, length;
      } records[] = {{"  41", 0, 24}, {"  42", 1, 24}, {"  43", 1, 0}};
      for (const auto& r : records) {
        std::vector<uint8_t> rec(24, ' ');
        std::memcpy(rec.data(), r.record, 4);
        RecordPair pair{24, rec.data()};
        Cursor cur;
        EXPECT_EQ(fvjcmp(c, 2, pair, cur), r.taken) << r.record;
        EXPECT_EQ(pair.length, r.length) << r.record;
      }
      // The next host's key going back is refused.
      st<int32_t>(host_record.p + dept_no, 7);
      EXPECT_EQ(fvjkey(c, 2), 1);
    }
    release_model(c);
  }
}

TEST_F(XfileModel, AJoinThatCannotBeBuiltStopsTheBuild) {
  // DEPT names no host field: its join has nothing to convert from.  A
  // host field the description does not have is not a join field.
  struct {
    int16_t host;
    const char* shown;
  } cases[] = {{0, "(QRN1041)"}, {999, "(QRN1131)"}, {-3, "(QRN1131)"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.host);
    Master m = joined_by_number(false);
    segentry::HOST_FIELD.set(m.segments.data() + segentry::kBytes, k.host);
    FileContext c;
    c.in = m.input("VSAM");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fvstp(c), 1);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find(k.shown), std::string::npos) << shown;
    EXPECT_EQ(c.last_return, 4);
    // The join's own message says why; the adapter adds no error.
    EXPECT_EQ(c.error, 0);
    release_model(c);
  }
}

// Trace file 5, named by FILEDEF, read back.
struct TraceFile {
  std::string dir;
  TraceFile() {
    char t[] = "/tmp/qnxfmodel-XXXXXX";
    dir = ::mkdtemp(t) ? t : "";
    std::vector<uint8_t> list;
    for (std::string w : {"FILEDEF", "FSTRACE5", "DISK", dir.empty() ? "T5" : "T5", "TXT", " ", "????????"}) {
      w.resize(8, ' ');
      list.insert(list.end(), w.begin(), w.end());
    }
    if (::chdir(dir.c_str()) != 0) return;
    int32_t rc = -1;
    qn::test::core_fn<void(const uint8_t*, int32_t*)>("OPCALL")(list.data(), &rc);
  }
  ~TraceFile() {
    if (::chdir("/") == 0 && !dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  // The records written, without their leading blank and padding.
  std::vector<std::string> lines() {
    qn::test::core_fn<void(const uint8_t*, const void*)>("CLOSE")(reinterpret_cast<const uint8_t*>("FSTRACE5"),
                                                                  nullptr);
    std::ifstream in(dir + "/T5.TXT", std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) {
      while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\x1a')) l.pop_back();
      if (!l.empty() && l[0] == ' ') l.erase(0, 1);
      if (!l.empty()) out.push_back(l);
    }
    return out;
  }
};

TEST_F(XfileRanges, TheBuildAndTheRangesAreTracedOnTraceFileFive) {
  TraceFile trace;
  FileContext c;
  c.in = master.input("VSAM");
  c.in.segments = segments.p;
  c.in.fields = descriptors.p;
  c.in.request = request.p;
  c.trace_switch = _NTTROP(5);
  ASSERT_EQ(c.trace_switch, 1);
  int16_t first[1] = {integer_test(2, 1, {256, 1})};
  Screening s{0, tests_far(), first};
  ASSERT_EQ(open_plan(c, s), 0) << "error " << c.error;
  EXPECT_EQ(fvrngn(c, 1), 1);
  release_model(c);
  const std::vector<std::string> want = {
      "Routine nthr is called",
      "Return from nthr, N of files 1  N of sgx 1",
      "Routine fvbld is called, nsgx = 1",
      "Routine fvsgx is called",
      "Return from fvsgx 0",
      "Routine fvrctp is called",
      "Return from fvrctp 0",
      "Routine fvtpl is called",
      "Return from fvtpl",
      "Routine fvbuf is called",
      "Return from fvbuf 0",
      "Routine fvkfld is called",
      "Routine fvnewk is called seg = 1 fld = 1",
      "Routine fvnewi is called",
      "Return from fvnewi",
      "Routine fvnewfk is called fld = 1",
      "Return from fvnewfk rc = 0",
      "Routine fvnewfk is called fld = 2",
      "Return from fvnewfk rc = 0",
      "Return from fvnewk rc = 0",
      "Return from fvkfld 0",
      "Routine fvrev is called",
      "Return from fvrev",
      "Routine fvstrk is called",
      "Return from fvstrk 0",
      "Return from fvbld 0",
      "Routine fvrqd is called",
      "Return from fvrqd  0",
      "Routine ntltint is called fld = 2",
      "ntltint returned  rc = 0",
      "ntltint returned  len = 4 #rng = 2",
      "Result -  len of ranges = 4 # of ranges = 2",
      "Routine ntltget is called",
      "Return from ntltget rc = 1",
  };
  const std::vector<std::string> got = trace.lines();
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", i < want.size() ? want[i] : "(none)") << "line " << i + 1;
}

TEST_F(XfileModel, NothingIsTracedWithTheSwitchOff) {
  TraceFile trace;
  ASSERT_EQ(_NTTROP(5), 1);
  Structure s = child_on_parent_path();
  FileContext c;
  c.in = s.master.input("VSAM");
  ASSERT_EQ(open_plan(c), 0);
  release_model(c);
  EXPECT_TRUE(trace.lines().empty());
}

}  // namespace
