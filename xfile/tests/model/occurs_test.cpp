// The OCCURS layer over engine segment entries and field descriptors laid
// out here: which segments it serves, how it classifies them, and the
// occurrences it finds in base records, lying ones among them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "context.h"
#include "occurs.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/message_ranges.h"
#include "qn/blocks/recsuf.h"
#include "qn/blocks/trace.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "services_fixture.h"

using namespace qn;
using namespace qn::xfile;
namespace fd = qn::adapt::fd;

namespace {

constexpr int16_t A = fd::kAlpha, I = fd::kInteger;

// Fields and segments as the record layer lays them out: a segment's
// fields start at offset 0 of its occurrence.
struct Layout {
  std::vector<uint8_t> fields, segments;
  int16_t next = 0;
  int field(const char* name, const char* alias, int16_t type, int16_t length) {
    const size_t at = fields.size();
    fields.resize(at + fd::kBytes, 0);
    uint8_t* d = fields.data() + at;
    std::memset(d, ' ', 24);
    std::memcpy(d, name, std::strlen(name));
    std::memcpy(d + 12, alias, std::strlen(alias));
    fd::ACTUAL_TYPE.set(d, type);
    fd::ACTUAL_LENGTH.set(d, length);
    fd::EXTERNAL_OFFSET.set(d, next);
    fd::INTERNAL_OFFSET.set(d, next);
    next = int16_t(next + length);
    return int(fields.size() / fd::kBytes);
  }
  // occurs: the OCCURS value (minus the counter field's number when
  // counted); position: the POSITION field.
  void segment(const char* name, int16_t parent, int16_t first, int16_t last, int16_t level, int16_t occurs = 0,
               int16_t position = 0) {
    const size_t at = segments.size();
    segments.resize(at + segentry::kBytes, 0);
    uint8_t* e = segments.data() + at;
    segentry::LEVEL.set(e, level);
    segentry::PARENT.set(e, parent);
    segentry::RECORD_LENGTH.set(e, next);
    segentry::FIRST_FIELD.set(e, first);
    segentry::LAST_FIELD.set(e, last);
    segentry::OCCURS.set(e, occurs);
    segentry::HOST_FIELD.set(e, position);
    std::memset(e + segentry::NAME, ' ', 8);
    std::memcpy(e + segentry::NAME, name, std::strlen(name));
    next = 0;
  }
  BuildInput input() const {
    BuildInput in;
    in.segments = segments.data();
    in.segment_count = int32_t(segments.size() / segentry::kBytes);
    in.fields = fields.data();
    in.field_count = int32_t(fields.size() / fd::kBytes);
    return in;
  }
};

// O: EMP with EMP_ID A6 and PHONES A30; PHONE, OCCURS=3, POSITION=PHONES.
Layout fixture_o() {
  Layout m;
  m.field("EMP_ID", "EID", A, 6);
  m.field("PHONES", "PHS", A, 30);
  m.segment("EMP", 0, 1, 2, 1);
  m.field("PHONE_NO", "PH", A, 10);
  m.segment("PHONE", 1, 3, 3, 2, 3, 2);
  return m;
}

// A counted group: EMP_ID A6, NPH (ACTUAL type and length given), then
// the phones up to the end of the record.
Layout counted(int16_t counter_type, int16_t counter_length) {
  Layout m;
  m.field("EMP_ID", "EID", A, 6);
  m.field("NPH", "NPH", counter_type, counter_length);
  m.segment("EMP", 0, 1, 2, 1);
  m.field("PHONE_NO", "PH", A, 10);
  m.segment("PHONE", 1, 3, 3, 2, -2);
  return m;
}

// A group placed by an OFFSET field: EMP_ID A6, POS A4 (the start + 4),
// two phones of 10 there.
Layout by_offset() {
  Layout m;
  m.field("EMP_ID", "EID", A, 6);
  m.field("POS", "OFFSET", A, 4);
  m.segment("EMP", 0, 1, 2, 1);
  m.field("PHONE_NO", "PH", A, 10);
  m.segment("PHONE", 1, 3, 3, 2, 2, 2);
  return m;
}

// Record types: EMP (EMP_ID A6), then items of 6 bytes each typed by their
// first byte: ADDR ("A") and NOTE ("N").
Layout typed() {
  Layout m;
  m.field("EMP_ID", "EID", A, 6);
  m.segment("EMP", 0, 1, 1, 1);
  m.field("RECTYPE", "A", A, 1);
  m.field("CITY", "CI", A, 5);
  m.segment("ADDR", 1, 2, 3, 2, 4096);
  m.field("RECTYPE", "N", A, 1);
  m.field("TEXT", "TX", A, 5);
  m.segment("NOTE", 1, 4, 5, 2, 4096);
  return m;
}

struct Occurs : qn::test::Services {
  FileContext c;
  OccursContext* o = nullptr;
  OccursSets sets;
  std::string record;
  Layout layout;  // the tables c.in points into, kept while the context reads them
  ~Occurs() override { xoend(&o); }
  int32_t set_up(Layout m, SegmentBits referenced) {
    layout = std::move(m);
    c.in = layout.input();
    sets = {};
    sets.referenced = referenced;
    return xoset(c, sets, 0, &o);
  }
  // Every occurrence of segment s in base record r, or "ERROR".
  std::vector<std::string> read(const std::string& r, int32_t s) {
    record = r;
    record.resize(r.size() + 64, '#');  // the buffer's room beyond the record
    xobase(o, 1, kBaseRead, nullptr, reinterpret_cast<uint8_t*>(record.data()), int32_t(r.size()),
           int32_t(record.size()));
    std::vector<std::string> got;
    for (int n = 0; n < 100; ++n) {
      int32_t length = -1, occ = 0;
      uint8_t buffer[64];
      if (xoget(c, &length, buffer, int32_t(sizeof buffer), &occ, &s, &o) != 0) {
        got.push_back("ERROR");
        break;
      }
      if (length == 0) break;
      got.emplace_back(reinterpret_cast<char*>(buffer), size_t(length));
    }
    return got;
  }
};

using V = std::vector<std::string>;
constexpr int32_t kCounterBad = 1000 + adapt::external_message(msgno::VX_OCCURS_COUNTER_BAD);

TEST_F(Occurs, OnlyARequestForAnOccursSegmentBuildsTheLayer) {
  ASSERT_EQ(set_up(fixture_o(), bit(1)), 0);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(sets.ordinary, bit(1));
  ASSERT_EQ(set_up(fixture_o(), bit(1) | bit(2)), 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(sets.occurs, bit(2));
  EXPECT_EQ(sets.parents, bit(1));
}

TEST_F(Occurs, APositionedGroupDeliversItsOccurrencesUpToTheFirstEmptyOne) {
  ASSERT_EQ(set_up(fixture_o(), bit(1) | bit(2)), 0);
  ASSERT_NE(o, nullptr);
  const std::string emp = "A00001";
  struct Case {
    const char* what;
    std::string record;
    V want;
  };
  const std::vector<Case> cases = {
      {"two phones", emp + "5551234   5555678             ", {"5551234   ", "5555678   "}},
      {"three phones", emp + "111       222       333       ", {"111       ", "222       ", "333       "}},
      {"the second empty", emp + "111                 333       ", {"111       "}},
      {"none", emp + std::string(30, ' '), {}},
      {"a record cut in the second phone", emp + "111       22", {"111       "}},
      {"a record of the base fields alone", emp, {}},
      {"an empty record", "", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(read(k.record, 2), k.want);
    // A second walk over the same record starts again.
    EXPECT_EQ(read(k.record, 2), k.want);
  }
}

// The empty occurrence that ends a positioned group holds each field's
// missing value when the field has one defined, its neutral value
// otherwise: with MISSING=ON on PHONE_NO a blank slot is a phone and a
// slot of the missing value ends the group.
TEST_F(Occurs, AnEmptySlotHoldsTheMissingValueOfAFieldThatHasOne) {
  const std::string emp = "A00001";
  const std::string missing = "." + std::string(9, ' '), blank(10, ' ');
  struct Case {
    const char* what;
    bool missing_defined;
    std::string record;
    V want;
  };
  const std::vector<Case> cases = {
      {"no missing value: blanks end the group", false, emp + "5551234   " + blank + "5555678   ", {"5551234   "}},
      {"a missing value: blanks are a phone", true, emp + "5551234   " + blank + missing,
       {"5551234   ", blank}},
      {"a missing value: it ends the group", true, emp + missing + "5551234   " + blank, {}},
  };
  // The missing character as the engine's start-up leaves it.
  trace::MISSING_CHARACTER.put('.');
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    xoend(&o);
    Layout m = fixture_o();
    if (k.missing_defined) fieldkey::FLAGS.set(m.fields.data() + fd::kBytes * 2, fieldkey::kMissing);
    ASSERT_EQ(set_up(std::move(m), bit(1) | bit(2)), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(read(k.record, 2), k.want);
  }
}

TEST_F(Occurs, ACountedGroupReadsItsCounterAndRefusesOneThatLies) {
  struct Case {
    const char* what;
    int16_t type, length;
    std::string counter;
    std::string rest;
    V want;
    int32_t error;
  };
  const std::string two = "5551234   5555678   ";
  const std::vector<Case> cases = {
      {"a character counter of 2", A, 2, " 2", two, {"5551234   ", "5555678   "}, 0},
      {"an integer counter of 2", I, 2, std::string("\x02\x00", 2), two, {"5551234   ", "5555678   "}, 0},
      {"a counter of 1", A, 2, "01", two, {"5551234   "}, 0},
      {"a counter of 0", A, 2, " 0", two, {}, 0},
      {"a counter past the record", A, 2, "99", two, {"ERROR"}, kCounterBad},
      {"a negative counter", I, 2, std::string("\xFF\xFF", 2), two, {"ERROR"}, kCounterBad},
      {"a counter that is no number", A, 2, "X1", two, {"ERROR"}, kCounterBad},
      {"a counter the record cuts", A, 2, "", "", {"ERROR"}, kCounterBad},
      {"a counter of 2 over one phone and a half", A, 2, " 2", "5551234   55", {"5551234   "}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    xoend(&o);
    c.error_code = 0;
    ASSERT_EQ(set_up(counted(k.type, k.length), bit(1) | bit(2)), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(read("A00001" + k.counter + k.rest, 2), k.want);
    EXPECT_EQ(c.error_code, k.error);
  }
}

TEST_F(Occurs, AnOffsetFieldPlacesTheGroupInsideTheRecordOnly) {
  ASSERT_EQ(set_up(by_offset(), bit(1) | bit(2)), 0);
  ASSERT_NE(o, nullptr);
  const std::string phones = "5551234   5555678   ";
  struct Case {
    const char* what;
    std::string record;
    V want;
    int32_t error;
  };
  const std::vector<Case> cases = {
      // The group starts at the field's value less 4.
      {"the group at 14", std::string("A00001  18") + "...." + phones, {"5551234   ", "5555678   "}, 0},
      {"the group at 10", std::string("A00001  14") + phones, {"5551234   ", "5555678   "}, 0},
      {"an offset past the record", std::string("A00001 999") + phones, {"ERROR"}, kCounterBad},
      {"an offset before the record", std::string("A00001   2") + phones, {"ERROR"}, kCounterBad},
      {"an offset that is no number", std::string("A00001 1X4") + phones, {"ERROR"}, kCounterBad},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.error_code = 0;
    EXPECT_EQ(read(k.record, 2), k.want);
    EXPECT_EQ(c.error_code, k.error);
  }
}

TEST_F(Occurs, RecordTypesTellWhichSegmentEachItemBelongsTo) {
  ASSERT_EQ(set_up(typed(), bit(1) | bit(2) | bit(3)), 0);
  ASSERT_NE(o, nullptr);
  struct Case {
    const char* what;
    std::string record;
    V addr, note;
  };
  const std::vector<Case> cases = {
      {"an address then a note", "A00001APARISNHELLO", {"APARIS"}, {"NHELLO"}},
      {"notes only", "A00001NHELLONWORLD", {}, {"NHELLO", "NWORLD"}},
      {"a cut item", "A00001APARISNHEL", {"APARIS"}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(read(k.record, 2), k.addr);
    EXPECT_EQ(read(k.record, 3), k.note);
  }
}

// The engine's value lists of record-type fields, where it keeps them,
// give the types instead of the aliases: ADDR's list names "B" and "C",
// NOTE's is the range "M" to "P".
struct TypeValueLists {
  qn::test::Area chain{recsuf::typevalues::kBlockBytes}, lists{2 * adapt::kr::kTestBytes}, values{16};
  TypeValueLists(int32_t addr_field, int32_t note_field) {
    std::memset(chain.p, 0, recsuf::typevalues::kBlockBytes);
    std::memset(lists.p, 0, 2 * adapt::kr::kTestBytes);
    std::memcpy(values.p, "B C M P ", 8);  // one-byte values, each in two
    list(0, addr_field, 1, 0);
    list(1, note_field, recsuf::typevalues::kRange, 4);
    recsuf::RECORD_TYPE_VALUES.put(chain.fp);
  }
  ~TypeValueLists() { recsuf::RECORD_TYPE_VALUES.put(0); }
  void list(int n, int32_t field, int kind, uint32_t first_value) {
    namespace kr = adapt::kr;
    uint8_t* t = lists.p + kr::kTestBytes * uint32_t(n);
    kr::TEST_FIELD.set(t, int16_t(field));
    kr::TEST_RELATION.set(t, uint8_t(kind));
    kr::TEST_TYPE.set(t, uint8_t(A));
    kr::TEST_COUNT.set(t, 2);
    kr::TEST_LENGTH.set(t, 0);
    const uint32_t ia = IADDR(mem::add(values.fp, first_value));
    kr::TEST_VALUES_LOW.set(t, uint16_t(ia & 0xFFFF));
    kr::TEST_VALUES_HIGH.set(t, uint8_t(ia >> 16));
    st<uint32_t>(chain.p + 4 * uint32_t(field - 1), mem::add(lists.fp, kr::kTestBytes * uint32_t(n)));
  }
};

TEST_F(Occurs, TheEnginesValueListsOfTypeFieldsGiveTheTypes) {
  Layout m = typed();
  // The type fields' internal form, as the record layer gives it.
  for (int f : {2, 4}) {
    fd::DISPLAY_TYPE.set(m.fields.data() + fd::kBytes * size_t(f - 1), A);
    fd::DISPLAY_LENGTH.set(m.fields.data() + fd::kBytes * size_t(f - 1), 1);
  }
  TypeValueLists lists(2, 4);
  ASSERT_EQ(set_up(std::move(m), bit(1) | bit(2) | bit(3)), 0) << c.error_code;
  ASSERT_NE(o, nullptr);
  struct Case {
    const char* what;
    std::string record;
    V addr, note;
  };
  const std::vector<Case> cases = {
      {"B and C are addresses", "A00001BPARISCLYON ", {"BPARIS", "CLYON "}, {}},
      {"the alias A no longer is", "A00001APARISBROME ", {}, {}},
      {"N and O lie in the range M to P", "A00001NHELLOOWORLDMFIRSTPLAST Q", {}, {"NHELLO", "OWORLD", "MFIRST", "PLAST "}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(read(k.record, 2), k.addr);
    EXPECT_EQ(read(k.record, 3), k.note);
  }
}

TEST_F(Occurs, TheSetUpRefusesWhatItCannotServe) {
  struct Case {
    const char* what;
    Layout m;
    SegmentBits referenced;
    int32_t error;
  };
  Layout not_last;
  not_last.field("EMP_ID", "EID", A, 6);
  not_last.field("MAP", "MAPFIELD", A, 1);
  not_last.segment("EMP", 0, 1, 2, 1);
  not_last.field("MAPVALUE", "X", A, 1);
  not_last.field("DATA", "D", A, 4);
  not_last.segment("ITEM", 1, 3, 4, 2, 2);
  Layout no_map;
  no_map.field("EMP_ID", "EID", A, 6);
  no_map.segment("EMP", 0, 1, 1, 1);
  no_map.field("DATA", "D", A, 4);
  no_map.field("MAPVALUE", "X", A, 1);
  no_map.segment("ITEM", 1, 2, 3, 2, 2);
  const std::vector<Case> cases = {
      {"a MAPVALUE field before a data field", not_last, bit(1) | bit(2),
       1000 + adapt::external_message(msgno::VX_OCCURS_FIELD_NOT_LAST)},
      {"a MAPVALUE field without a map field in the parent", no_map, bit(1) | bit(2),
       1000 + adapt::external_message(msgno::VX_MAPVALUE_NO_MAP_FIELD)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.error_code = 0;
    EXPECT_EQ(set_up(k.m, k.referenced), 1);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(c.error_code, k.error);
  }
}

// Two real segments of one file told apart by a record type: HDR records
// begin "H", DTL records "D" (or a type field of another length).
Layout two_record_types(int16_t second_length) {
  Layout m;
  m.field("RECTYPE", "H", A, 1);
  m.field("HEAD", "HD", A, 5);
  m.segment("HDR", 0, 1, 2, 1);
  m.field("RECTYPE", "D", A, second_length);
  m.field("DATA", "DT", A, 5);
  m.segment("DTL", 1, 3, 4, 2);
  return m;
}

TEST_F(Occurs, TheBuildTellsAFilesRecordTypesApart) {
  struct Case {
    const char* what;
    int16_t second_length;
    int32_t result, error;
  };
  const std::vector<Case> cases = {
      {"type fields that agree", 1, 0, 0},
      {"type fields of different lengths", 2, 1, 1033},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FileContext f;
    const Layout m = two_record_types(k.second_length);
    f.in = m.input();
    f.in.requested = bit(1) | bit(2);
    f.in.file_name = "TYPED   ";
    f.in.type_word = "FIX     ";
    EXPECT_EQ(fvstp(f) != 0, k.result != 0);
    if (k.error != 0) {
      EXPECT_EQ(f.error_code, k.error);
      continue;
    }
    ASSERT_EQ(f.files.size(), 1u);
    const auto type_of = [&](const std::string& r) {
      int32_t index = 0;
      if (ntrg(f, 1, reinterpret_cast<const uint8_t*>(r.data()), int32_t(r.size()), &index) == 0) return 0;
      return f.at(index).segment;
    };
    EXPECT_EQ(type_of("HHELLO"), 1);
    EXPECT_EQ(type_of("DWORLD"), 2);
    EXPECT_EQ(type_of("XOTHER"), 0);
    EXPECT_EQ(type_of(""), 0);
  }
}

TEST_F(Occurs, GroupsWithoutPositionFollowTheirParentsFields) {
  struct Case {
    const char* what;
    int16_t occurs;  // of PHONE, after EMP_ID
    bool order;      // PHONE ends with an ORDER field
    std::string record;
    V want;
  };
  const std::string one("\x01\x00\x00\x00", 4), two("\x02\x00\x00\x00", 4);
  const std::vector<Case> cases = {
      {"a fixed group of 2", 2, false, "A000015551234   5555678   ", {"5551234   ", "5555678   "}},
      {"a fixed group of 2 in a record that ends after the first", 2, false, "A000015551234   ", {"5551234   "}},
      {"a fixed group of 2 in a record that ends inside the first", 2, false, "A000015551", {}},
      {"a group bounded only by the record", 4096, false, "A00001111       222       333 ",
       {"111       ", "222       "}},
      {"an ORDER field numbers the occurrences", 2, true, "A000015551234   5555678   ",
       {"5551234   " + one, "5555678   " + two}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    xoend(&o);
    Layout m;
    m.field("EMP_ID", "EID", A, 6);
    m.segment("EMP", 0, 1, 1, 1);
    m.field("PHONE_NO", "PH", A, 10);
    if (k.order) m.field("SEQ", "ORDER", I, 4);
    m.segment("PHONE", 1, 2, k.order ? 3 : 2, 2, k.occurs);
    ASSERT_EQ(set_up(m, bit(1) | bit(2)), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(read(k.record, 2), k.want);
  }
}

}  // namespace
