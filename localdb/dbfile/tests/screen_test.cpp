// The evaluation of screening-test chains: every storage type against the
// relations, masks, contains and omits, ranges and several values, and
// chains of more than one test.
#include <gtest/gtest.h>

#include <string>

#include "local_blocks.h"
#include "qn/blocks/gtest.h"
#include "qn/dbfile/screen.h"

using namespace dbtest;

namespace {

using B = std::vector<uint8_t>;

B i4(int32_t v) {
  B out(4);
  st<int32_t>(out.data(), v);
  return out;
}
B f4(float v) {
  B out(4);
  std::memcpy(out.data(), &v, 4);
  return out;
}
B f8(double v) {
  B out(8);
  std::memcpy(out.data(), &v, 8);
  return out;
}
B tx(const std::string& s) { return B(s.begin(), s.end()); }
// The parts follow one another without padding, which serves both for the several values of one
// test and for a record made up of fields: cat({i4(3), i4(7)}) is eight bytes, the second value at
// byte 4.
B cat(std::initializer_list<B> parts) {
  B out;
  for (const B& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Everything evaluate_tests needs, without a file: a block set with a test block, a store whose
// table resolves each name to an empty string, and a value area in memory. The members are built
// in the order they stand, so lb and files must come before store, and store before db.
struct Bench {
  LocalBlocks lb;
  DosFileTable files{[](const uint8_t*) { return std::string(); }};
  LocalStore store{lb.b, files};
  B values = B(512, 0);
  // Resolves a value address whose upper 16 bits are the selector and lower 16 bits the offset.
  // Selector 3 with n bytes inside the 512 of the value area gives a pointer, anything else
  // nullptr: 0x00030008 for 4 bytes is values + 8, while 0x000301FE for 4 bytes would end at 514
  // and is refused.
  Db db{lb.b, store, [this](uint32_t a, uint32_t n) -> const uint8_t* {
          uint32_t off = a & 0xFFFF;
          return (a >> 16) == 3 && off + n <= values.size() ? values.data() + off : nullptr;
        }};
  uint32_t next_value = 0;
  // The block is registered by its address, so the storage gets its full size first; growing it
  // afterwards could move the bytes away from the address given to set.
  Bench() {
    lb.mem[Blk::GTEST].assign(3636, 0);
    lb.b.set(Blk::GTEST, lb.mem[Blk::GTEST].data(), 3636);
  }
  // A test at word t on a field of `type` and `length` at record offset
  // `offset`; chained to `next`.  CO and OM take their text, the others
  // their values in the value area (selector index 3).
  void test(int t, int relation, int type, int length, int offset, const B& value, int count, int next) {
    // The record is cleared before it is filled, so a word used for a second test carries nothing
    // over from the first one.
    uint8_t* r = lb.b.at(Blk::GTEST, test_offset(uint32_t(t)), TEST_BYTES);
    std::memset(r, 0, TEST_BYTES);
    TEST_FIELD.set(r, 1);
    TEST_RELATION.set(r, uint8_t(relation));
    TEST_TYPE.set(r, uint8_t(type));
    TEST_COUNT.set(r, uint16_t(count));
    TEST_FIELD_OFFSET.set(r, uint16_t(offset));
    // Lengths are stored less one, here and for the text below: a 4-byte field is stored as 3, the
    // text ABC as 2.
    TEST_FIELD_LENGTH.set(r, uint8_t(length - 1));
    TEST_NEXT.set(r, int16_t(next));
    // 9 and 10 are CO and OM of the enum in the relation test. Their text lies in the test record
    // itself, from TEST_TEXT on, so the block is asked for a range long enough for the text, and
    // neither the value area nor next_value is touched.
    if (relation == 9 || relation == 10) {
      uint8_t* text = lb.b.at(Blk::GTEST, test_offset(uint32_t(t)), TEST_TEXT + uint32_t(value.size()));
      TEST_TEXT_LENGTH.set(text, int16_t(value.size() - 1));
      std::memcpy(text + TEST_TEXT, value.data(), value.size());
      return;
    }
    // Values are appended, so each test of a chain keeps its own: after a 4-byte value at offset 0
    // the next one starts at 4. All values of one Bench together must fit in the 512 bytes, as
    // nothing is checked here.
    std::memcpy(values.data() + next_value, value.data(), value.size());
    TEST_VALUES_LOW.set(r, uint16_t(next_value));
    TEST_VALUES_HIGH.set(r, 3);
    next_value += uint32_t(value.size());
  }
};

TEST(Screen, StorageTypeByRelation) {
  // The numbers are what the test record stores, so the order matters: counting from EQ = 1, GE is
  // 7, CO is 9, OM is 10 and FROMTO is 14. Bench::test and the chain test below use some of them
  // as plain numbers.
  enum { EQ = 1, EQM, NE, NEM, LE, LT, GE, GT, CO, OM, INC, EXC, NOTFROM, FROMTO };
  struct Case {
    const char* what;
    // 1 is a 4-byte integer, 2 a 4-byte float and 3 an 8-byte double, compared as signed numbers;
    // 5, 6 and 7 are compared byte by byte, unsigned, so E9 comes after z.
    int type;
    B field;
    int relation;
    B value;
    // How many values lie back to back in value, each as long as the field. EQ holds when one of
    // them matches, NE only when none does. The range relations take two, the bounds, and the
    // upper bound is inside: 7 is within 3 to 7, 8 is not.
    int count;
    int holds;
  } cases[] = {
      {"I EQ", 1, i4(5), EQ, i4(5), 1, 1},
      {"I EQ differs", 1, i4(5), EQ, i4(6), 1, 0},
      {"I NE", 1, i4(5), NE, i4(6), 1, 1},
      {"I LT signed", 1, i4(-3), LT, i4(2), 1, 1},
      {"I LE equal", 1, i4(2), LE, i4(2), 1, 1},
      {"I GE below", 1, i4(1), GE, i4(2), 1, 0},
      {"I GT negative", 1, i4(-1), GT, i4(-2), 1, 1},
      {"I EQ one of three", 1, i4(5), EQ, cat({i4(1), i4(5), i4(9)}), 3, 1},
      {"I EQ none of two", 1, i4(5), EQ, cat({i4(1), i4(9)}), 2, 0},
      {"I NE none of two", 1, i4(5), NE, cat({i4(1), i4(9)}), 2, 1},
      {"I NE one of two", 1, i4(5), NE, cat({i4(1), i4(5)}), 2, 0},
      {"I includes", 1, i4(9), INC, cat({i4(1), i4(9)}), 2, 1},
      {"I excludes", 1, i4(9), EXC, cat({i4(1), i4(9)}), 2, 0},
      {"I from-to inside", 1, i4(5), FROMTO, cat({i4(3), i4(7)}), 2, 1},
      {"I from-to at the top", 1, i4(7), FROMTO, cat({i4(3), i4(7)}), 2, 1},
      {"I from-to above", 1, i4(8), FROMTO, cat({i4(3), i4(7)}), 2, 0},
      {"I not-from above", 1, i4(8), NOTFROM, cat({i4(3), i4(7)}), 2, 1},
      {"I not-from inside", 1, i4(5), NOTFROM, cat({i4(3), i4(7)}), 2, 0},
      {"F LT", 2, f4(1.5f), LT, f4(2.5f), 1, 1},
      {"F LT negative (not by bytes)", 2, f4(-1.0f), LT, f4(0.5f), 1, 1},
      {"F EQ", 2, f4(0.25f), EQ, f4(0.25f), 1, 1},
      {"F GT", 2, f4(-4.0f), GT, f4(-3.0f), 1, 0},
      {"D GT negative", 3, f8(-2.0), GT, f8(-3.0), 1, 1},
      {"D from-to", 3, f8(1e10), FROMTO, cat({f8(-1.0), f8(1e12)}), 2, 1},
      {"D NE", 3, f8(0.5), NE, f8(0.5), 1, 0},
      {"A EQ", 6, tx("ABCD"), EQ, tx("ABCD"), 1, 1},
      {"A EQ mask", 6, tx("ABCD"), EQM, tx("AB$$"), 1, 1},
      {"A EQ mask other end", 6, tx("ABXY"), EQM, tx("AB$$"), 1, 1},
      {"A EQ mask differs", 6, tx("ACDD"), EQM, tx("AB$$"), 1, 0},
      {"A NE mask", 6, tx("XBCD"), NEM, tx("AB$$"), 1, 1},
      {"A NE mask matches", 6, tx("ABZZ"), NEM, tx("AB$$"), 1, 0},
      {"A LT", 6, tx("ABC "), LT, tx("ABD "), 1, 1},
      {"A GT unsigned bytes", 6, tx("\xE9   "), GT, tx("z   "), 1, 1},
      {"A CO", 6, tx("XXABCXXXXX"), CO, tx("ABC"), 1, 1},
      {"A CO at the end", 6, tx("XXXXXXXABC"), CO, tx("ABC"), 1, 1},
      {"A CO absent", 6, tx("XXABXCXXXX"), CO, tx("ABC"), 1, 0},
      {"A OM absent", 6, tx("XXABXCXXXX"), OM, tx("ABC"), 1, 1},
      {"A OM present", 6, tx("XXABCXXXXX"), OM, tx("ABC"), 1, 0},
      {"A CO blank", 6, tx("AB D"), CO, tx(" "), 1, 1},
      {"A CO blank absent", 6, tx("ABCD"), CO, tx(" "), 1, 0},
      {"A from-to", 6, tx("M   "), FROMTO, tx("A   Z   "), 2, 1},
      {"U EQ", 7, tx("\x01\x02"), EQ, tx("\x01\x02"), 1, 1},
      {"U LT bytes", 7, tx("\x01\x02"), LT, tx("\x01\x03"), 1, 1},
      {"Z by bytes", 5, tx("0012"), GT, tx("0011"), 1, 1},
      {"Z EQ", 5, tx("0012"), EQ, tx("0013"), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench t;
    // Four dots on either side keep the field away from both ends of the record, so an evaluation
    // that ignored the field offset of 4 or ran past the field would meet dots.
    B record = cat({tx("...."), c.field, tx("....")});
    t.test(1, c.relation, c.type, int(c.field.size()), 4, c.value, c.count, 0);
    EXPECT_EQ(evaluate_tests(t.db, 1, record.data(), uint32_t(record.size())), c.holds);
  }
}

TEST(Screen, ChainsHoldOnlyWhenEveryTestHolds) {
  B record = cat({i4(5), tx("ABCD"), f8(2.0)});
  // Apart from the case where all hold, exactly one test fails, once at each place in the chain,
  // so neither the first nor the last result alone can give the right answer.
  struct Case {
    bool first, second, third;
  } cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    Bench t;
    // The chain runs through words 1, 9 and 20 and ends at 0; the gaps show that the next word is
    // followed, not the order in the block. The fields lie at 0, 4 and 8: 5 EQ 5, ABCD contains
    // BC, and 2.0 GE 1.0.
    t.test(1, 1, 1, 4, 0, i4(c.first ? 5 : 4), 1, 9);
    t.test(9, 9, 6, 4, 4, tx(c.second ? "BC" : "CB"), 1, 20);
    t.test(20, 7, 3, 8, 8, f8(c.third ? 1.0 : 3.0), 1, 0);
    EXPECT_EQ(evaluate_tests(t.db, 1, record.data(), uint32_t(record.size())), c.first && c.second && c.third);
  }
}

TEST(Screen, BrokenTestsFailInsteadOfReadingOutside) {
  B record = i4(5);
  Bench t;
  // A field beyond the record, a value the caller cannot resolve, a chain
  // that names itself.
  t.test(1, 1, 1, 4, 2, i4(5), 1, 0);
  // The field would take bytes 2 to 5 of a record of 4.
  EXPECT_EQ(evaluate_tests(t.db, 1, record.data(), 4), 0);
  t.test(1, 1, 1, 4, 0, i4(5), 1, 0);
  st<uint16_t>(t.lb.b.at(Blk::GTEST, test_offset(1) + 9, 2), 600);
  // The same test with 5 against 5 would hold, so the 0 comes from the overwritten value address
  // alone.
  EXPECT_EQ(evaluate_tests(t.db, 1, record.data(), 4), 0);
  t.test(1, 1, 1, 4, 0, i4(5), 1, 1);
  // The test holds at every visit and leads back to itself, so the evaluation has to give up on
  // the chain by itself and answer 0, not go round for ever.
  EXPECT_EQ(evaluate_tests(t.db, 1, record.data(), 4), 0);
  EXPECT_EQ(evaluate_tests(t.db, 1600, record.data(), 4), 0);
}

}  // namespace
