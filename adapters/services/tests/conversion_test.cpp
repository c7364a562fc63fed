// Conversion lists through the services' exports, with the number
// converters of QNSTUB and QNSHARE bound by name as QNADAPT binds them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qn/adapt/conversion.h"
#include "services_fixture.h"

using namespace qn;
using namespace qn::test;
namespace fd = qn::adapt::fd;
namespace cnv = qn::adapt::cnv;

namespace {

// One value of each basic type, all standing for 1234.
struct Typed {
  // Raw bytes with the type code and length that describe them to a field descriptor. The length
  // is stated separately and should agree with the size of bytes, since convert() copies by the
  // latter.
  int16_t type, length;
  std::vector<uint8_t> bytes;
};

// The codes are 1 for a 4-byte integer, 2 float, 3 double, 4 packed decimal, 5 digits with leading
// zeros and 6 characters. The packed bytes 01 23 4C hold the digits 01234 and the sign C for plus.
// Any code outside 1 to 5 gives the character form.
Typed value_of(int type) {
  auto b = [](std::initializer_list<uint8_t> l) { return std::vector<uint8_t>(l); };
  auto str = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
  switch (type) {
    case 1: { std::vector<uint8_t> v(4); st<int32_t>(v.data(), 1234); return {1, 4, v}; }
    case 2: { std::vector<uint8_t> v(4); st<float>(v.data(), 1234.0f); return {2, 4, v}; }
    case 3: { std::vector<uint8_t> v(8); st<double>(v.data(), 1234.0); return {3, 8, v}; }
    case 4: return {4, 3, b({0x01, 0x23, 0x4C})};
    case 5: return {5, 8, str("00001234")};
    default: return {6, 8, str("    1234")};
  }
}

// The exact target of 1234 in each basic type (as value_of gives it for
// the targets' lengths; the packed target is 8 bytes).
std::vector<uint8_t> target_of(int type) {
  // Eight packed bytes hold 15 digits and a sign, so the 3-byte value gets five zero bytes in
  // front.
  if (type == 4) return {0, 0, 0, 0, 0, 0x01, 0x23, 0x4C};
  return value_of(type).bytes;
}

// What one conversion leaves behind: the target bytes, the return code of the run and the entry's
// field word, which is read from the list before the list is freed.
struct Outcome {
  std::vector<uint8_t> out;
  int32_t rc = -1;
  int16_t field_word = 0;
};

// Converts field 1 (ACTUAL side) into field 2 (display side) with a list
// from _NTCNVF in direction 0.
Outcome convert(const Typed& from, int16_t to_type, int16_t to_length, uint8_t fill = 0xEE) {
  Fields f;
  // Only SOURCE's first description and TARGET's second take part in the conversion. The {6, 8}
  // sides merely complete the descriptors.
  f.add("SOURCE", {from.type, from.length}, 0, {6, 8}, 0);
  f.add("TARGET", {6, 8}, 0, {to_type, to_length}, 0);
  Area src(64), dst(64);
  std::memcpy(src.p, from.bytes.data(), from.bytes.size());
  // The fill makes untouched bytes visible: a pair that moves nothing leaves 0xEE throughout.
  std::memset(dst.p, fill, 64);
  uint32_t list = 0;
  int32_t length = 0;
  // Building succeeds for unsupported pairs too, because the test below sends all 36 pairs through
  // here.
  EXPECT_EQ(_NTCNVF(1, 2, 0, f.data(), &list, &length), 0);
  Outcome r;
  _NTCNVR(&list, &r.rc, &src.fp, &dst.fp, nullptr);
  // Must come before _NTCNVD, which frees the list. The spans asked of mem::ptr in these tests
  // grow by 20 bytes an entry: 48 for one, 68 for two, 88 for three.
  r.field_word = cnv::FIELD_WORD.get(mem::ptr(list, 48) + cnv::entry_offset(0));
  r.out.assign(dst.p, dst.p + to_length);
  _NTCNVD(&list);
  EXPECT_EQ(list, 0u);
  return r;
}

// Seven of the 36 pairs are left out: integer to float or double, float or double to integer, 5 to
// 5, 5 to 6, and 6 to 5.
bool supported(int s, int t) {
  return !((s == 1 && (t == 2 || t == 3)) || ((s == 2 || s == 3) && t == 1) || (s == 5 && (t == 5 || t == 6)) || (s == 6 && t == 5));
}

using Conversions = Services;

TEST_F(Conversions, EverySupportedPairOfBasicTypesGivesTheExactValueAndTheOthersMoveNothing) {
  for (int s = 1; s <= 6; ++s) {
    for (int t = 1; t <= 6; ++t) {
      SCOPED_TRACE(testing::Message() << "source type " << s << ", target type " << t);
      const std::vector<uint8_t> want = target_of(t);
      const Outcome r = convert(value_of(s), int16_t(t), int16_t(want.size()));
      // An unsupported pair isn't a failure of the run: rc is 0 there as well, and only the
      // untouched target tells the difference.
      EXPECT_EQ(r.rc, 0);
      if (supported(s, t)) {
        EXPECT_EQ(hex(r.out.data(), r.out.size()), hex(want.data(), want.size()));
        EXPECT_EQ(r.field_word, 1);
      } else {
        EXPECT_EQ(r.out, std::vector<uint8_t>(want.size(), 0xEE));
      }
    }
  }
}

TEST_F(Conversions, TheEdgesOfLengthsAndPlacesFollowTheirRules) {
  // A 2-byte integer into a 4-byte one lands in the target's last two bytes.
  EXPECT_EQ(hex(convert({1, 2, {0x34, 0x12}}, 1, 4).out.data(), 4), "00 00 34 12");
  // Alphanumeric: the first characters of a longer source, blanks after a shorter one.
  auto text = [](const char* s) { return Typed{6, int16_t(std::strlen(s)), std::vector<uint8_t>(s, s + std::strlen(s))}; };
  // convert() returns a temporary, and its data stays valid only to the end of the full
  // expression. The string copies the characters before then.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(convert(text("ABCDE"), 6, 3).out.data()), 3), "ABC");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(convert(text("ABCDE"), 6, 8).out.data()), 8), "ABCDE   ");
  // A converted text longer than its target gives blanks; a shorter one
  // is right-aligned.
  Typed seven{1, 4, std::vector<uint8_t>(4)};
  // -123456 takes 7 characters with its sign, so a 5-byte target becomes blank and not a cut-off
  // number.
  st<int32_t>(seven.bytes.data(), -123456);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(convert(seven, 6, 5).out.data()), 5), "     ");
  Typed three{1, 4, std::vector<uint8_t>(4)};
  st<int32_t>(three.bytes.data(), 123);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(convert(three, 6, 5).out.data()), 5), "  123");
  // Decimal places of a packed source reach a double and a text target.
  Fields f;
  // The third number of a description is its decimal places. Both fields read the same three
  // packed bytes at offset 0, and their results go to offsets 0 and 8.
  f.add("PRICE", {4, 3, 2}, 0, {3, 8, 2}, 0);
  f.add("SHOWN", {4, 3, 2}, 0, {6, 8, 2}, 8);
  Area src(16), dst(32);
  // The digits 01234 with the sign D for minus and two decimal places make -12.34.
  const uint8_t price[3] = {0x01, 0x23, 0x4D};
  std::memcpy(src.p, price, 3);
  uint32_t list = 0;
  ASSERT_EQ(_NTCNVI(1, 2, f.data(), &list, 0, nullptr), 0);
  int32_t rc = -1;
  _NTCNVR(&list, &rc, &src.fp, &dst.fp, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_DOUBLE_EQ(ld<double>(dst.p), -12.34);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.p + 8), 8), "  -12.34");
  _NTCNVD(&list);
}

// One bad value doesn't stop the run: rc becomes 1, the good field still gets 1234, and each
// failed entry is marked by negating its field number.
TEST_F(Conversions, ABadPackedValueFailsItsFieldAndLeavesTheOthersConverted) {
  Fields f;
  f.add("GOOD", {4, 3}, 0, {1, 4}, 0);
  f.add("BADSIGN", {4, 3}, 3, {1, 4}, 4);
  f.add("BADDIGIT", {4, 3}, 6, {6, 6}, 8);
  Area src(16), dst(32);
  // Three packed values of 3 bytes. The second ends in 5, which is no sign, and the third has A
  // where a digit belongs.
  const uint8_t values[9] = {0x01, 0x23, 0x4C, 0x01, 0x23, 0x45, 0x0A, 0x23, 0x4C};
  std::memcpy(src.p, values, 9);
  uint32_t list = 0;
  ASSERT_EQ(_NTCNVI(1, 3, f.data(), &list, 0, nullptr), 0);
  int32_t rc = -1;
  _NTCNVR(&list, &rc, &src.fp, &dst.fp, nullptr);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(ld<int32_t>(dst.p), 1234);
  const uint8_t* b = mem::ptr(list, 88);
  EXPECT_EQ(cnv::FIELD_WORD.get(b + cnv::entry_offset(0)), 1);
  EXPECT_EQ(cnv::FIELD_WORD.get(b + cnv::entry_offset(1)), -2);
  EXPECT_EQ(cnv::FIELD_WORD.get(b + cnv::entry_offset(2)), -3);
  // Reporting turns the marks positive again, -2 to 2 and -3 to 3. The pointer b still addresses
  // the same list, so the change shows through it.
  _NTCNER(&list, f.data());
  EXPECT_EQ(cnv::FIELD_WORD.get(b + cnv::entry_offset(1)), 2);
  EXPECT_EQ(cnv::FIELD_WORD.get(b + cnv::entry_offset(2)), 3);
  _NTCNVD(&list);
}

TEST_F(Conversions, ARangeListTakesItsFieldsAndABitMapWritesZeroIntoTheMarkedField) {
  Fields f;
  // ACTUAL offsets go up by 4 and display offsets by 8, so a value taken from or put on the wrong
  // side shows up at the wrong place.
  for (int i = 1; i <= 7; ++i) f.add("F", {1, 4}, int16_t(4 * (i - 1)), {1, 4}, int16_t(8 * (i - 1)));
  uint32_t list = 0;
  ASSERT_EQ(_NTCNVI(5, 7, f.data(), &list, 0, nullptr), 0);
  const uint8_t* b = mem::ptr(list, 48);
  EXPECT_EQ(cnv::COUNT.get(b), 3);
  EXPECT_EQ(cnv::FIRST.get(b), 5);
  _NTCNVD(&list);
  _NTCNVD(&list);  // a null list variable is left alone
  // A range that ends before it begins still builds a list, with no entries, and that list has to
  // be freed like any other.
  ASSERT_EQ(_NTCNVI(7, 5, f.data(), &list, 0, nullptr), 0);
  EXPECT_EQ(cnv::COUNT.get(mem::ptr(list, 48)), 0);
  _NTCNVD(&list);

  uint8_t map[8] = {};
  adapt::set_bit(map, 6);
  // With 1 in the fifth argument the conversion runs from the display side to the ACTUAL side.
  // Field 5 is read at 8 * 4 = 32, where 104 was stored, and written at 4 * 4 = 16. Field 6,
  // marked in the map, gets 0 in place of its 105.
  ASSERT_EQ(_NTCNVI(5, 7, f.data(), &list, 1, map), 0);
  Area internal(64), external(64);
  for (int i = 0; i < 7; ++i) st<int32_t>(internal.p + 8 * i, 100 + i);
  std::memset(external.p, 0xEE, 64);
  int32_t rc = -1;
  _NTCNVR(&list, &rc, &internal.fp, &external.fp, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ld<int32_t>(external.p + 16), 104);
  EXPECT_EQ(ld<int32_t>(external.p + 20), 0);
  EXPECT_EQ(ld<int32_t>(external.p + 24), 106);
  _NTCNVD(&list);
}

TEST_F(Conversions, JoinPairsOfGroupsPairTheirMembersAndMismatchedSidesBuildNothing) {
  Fields f;
  // 1: group of two members (2, 3); 4: plain integer; 5: group of 6, 7.
  f.add("KEYG", {6, 8}, 0, {6, 8}, 0, fd::kGroup);
  f.add("K1", {4, 3}, 0, {1, 4}, 0, fd::kMember);
  f.add("K2", {6, 5}, 3, {6, 5}, 4, fd::kMember);
  f.add("PLAIN", {1, 4}, 0, {1, 4}, 0);
  f.add("OTHERG", {6, 8}, 0, {6, 8}, 0, fd::kGroup);
  f.add("O1", {4, 3}, 0, {1, 4}, 0, fd::kMember);
  f.add("O2", {6, 5}, 3, {6, 5}, 4, fd::kMember);
  uint32_t list = 0;
  int32_t length = 0;
  // A group can't be paired with a plain field, so the call returns 1 and leaves no list to free.
  EXPECT_EQ(_NTCNVF(1, 4, 0, f.data(), &list, &length), 1);
  EXPECT_EQ(list, 0u);
  // The members are paired in order, K1 with O1 and K2 with O2. FIRST is the first target member,
  // 6, while an entry's field word names the source member, 3 for K2. The length 9 is the display
  // lengths 4 + 5.
  ASSERT_EQ(_NTCNVF(1, 5, 0, f.data(), &list, &length), 0);
  const uint8_t* b = mem::ptr(list, 68);
  EXPECT_EQ(cnv::COUNT.get(b), 2);
  EXPECT_EQ(cnv::FIRST.get(b), 6);
  const uint8_t* e1 = b + cnv::entry_offset(1);
  EXPECT_EQ(cnv::SOURCE_OFFSET.get(e1), 3);  // after K1's ACTUAL length
  EXPECT_EQ(cnv::TARGET_OFFSET.get(e1), 4);  // after O1's display length
  EXPECT_EQ(cnv::FIELD_WORD.get(e1), 3);
  EXPECT_EQ(length, 9);
  _NTCNVD(&list);
  // Plain source, group target: both sides from the members themselves.
  ASSERT_EQ(_NTCNVF(4, 5, 1, f.data(), &list, &length), 0);
  b = mem::ptr(list, 68);
  EXPECT_EQ(cnv::COUNT.get(b), 2);
  EXPECT_EQ(cnv::SOURCE_TYPE.get(b + cnv::entry_offset(0)), 1);
  EXPECT_EQ(cnv::TARGET_TYPE.get(b + cnv::entry_offset(0)), 4);
  // Direction 1 writes the ACTUAL side, so the length is now 3 + 5.
  EXPECT_EQ(length, 8);
  _NTCNVD(&list);
}

TEST_F(Conversions, ValueCellsGiveEachTypeFromItsPlace) {
  uint8_t cell[48];
  // Each byte is its own offset plus one, so the output shows where in the cell it came from.
  for (int i = 0; i < 48; ++i) cell[i] = uint8_t(i + 1);
  uint8_t out[16];
  std::memset(out, 0xEE, 16);
  _NTFMVL(cell, 1, 4, out);
  EXPECT_EQ(hex(out, 4), "01 02 03 04");
  std::memset(out, 0xEE, 16);
  _NTFMVL(cell, 1, 2, out);
  // A 2-byte integer isn't taken from the cell: two zero bytes are written and the third is left
  // alone.
  EXPECT_EQ(hex(out, 3), "00 00 EE");
  std::memset(out, 0xEE, 16);
  _NTFMVL(cell, 6, 10, out);
  // Only one character comes from the cell, at offset 40, and blanks fill the remaining nine.
  EXPECT_EQ(out[0], cell[40]);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), 9), std::string(9, ' '));
  std::memset(out, 0xEE, 16);
  _NTFMVL(cell, 4, 3, out);
  // 1E 1F 20 are offsets 29 to 31, so a 3-byte packed value is the last three bytes before offset
  // 32.
  EXPECT_EQ(hex(out, 3), "1E 1F 20");
  std::memset(out, 0xEE, 16);
  _NTFMVL(cell, 8, 3, out);
  // Type 8 is outside the basic types 1 to 6, and nothing is written for it.
  EXPECT_EQ(hex(out, 1), "EE");
  _NTFMVL2(cell, 4, 3, out);
  // For the same type and length this call ignores the cell and gives a packed zero.
  EXPECT_EQ(hex(out, 3), "00 00 0C");
  for (int t = -1; t <= 14; ++t) EXPECT_EQ(_NTBTYP(t), t >= 1 && t <= 6 ? 1 : 0) << t;
}

TEST_F(Conversions, AFieldFormatIsRefinedByItsAttributes) {
  Fields f;
  f.add("N", {1, 4}, 0, {1, 4}, 0);
  f.add("TXT", {6, 20}, 0, {6, 20}, 0);
  f.add("VAR", {6, 20}, 0, {6, 20}, 0, 0x0001);
  uint8_t* d = f.bytes.data();
  fd::ATTRIBUTE_BITS.set(d, 0x40);
  // Only the low part of 0xC2 comes back as decimals, 2; the high bits don't reach the result.
  fd::DISPLAY_DECIMALS.set(d, 0xC2);
  std::memcpy(d + fd::kBytes + fd::FORMAT, "TX50", 4);
  int16_t type = 0, decimals = 0, length = 0;
  _NTFORM(f.data(), 1, 1, &type, &decimals, &length);
  EXPECT_EQ(type, 11);
  EXPECT_EQ(decimals, 2);
  _NTFORM(f.data(), 2, 0, &type, &decimals, &length);
  EXPECT_EQ(type, 12);
  _NTFORM(f.data(), 3, 1, &type, &decimals, &length);
  EXPECT_EQ(type, 13);
  EXPECT_EQ(length, 20);
}

}  // namespace

namespace {

// An unsupported pair prints its message while convert() runs. A bad value behaves differently:
// the run only sets rc to 1 and marks the entry, and the message with the field's name waits for
// _NTCNER.
TEST_F(Conversions, AnUnsupportedPairAndAFailedFieldAreReportedWithTheirMessages) {
  const std::string pair = output_of([] { convert(value_of(1), 2, 4); });
  EXPECT_NE(pair.find("(QRN1133) CONVERSION BETWEEN THESE TYPES NOT SUPPORTED : 18"), std::string::npos) << pair;

  Fields f;
  f.add("AMOUNT", {4, 3}, 0, {3, 8}, 0);
  Area src(16), dst(16);
  // The last half byte is 7, which is no packed sign.
  const uint8_t bad[3] = {0x01, 0x23, 0x47};
  std::memcpy(src.p, bad, 3);
  uint32_t list = 0;
  ASSERT_EQ(_NTCNVI(1, 1, f.data(), &list, 0, nullptr), 0);
  int32_t rc = 0;
  const std::string quiet = output_of([&] { _NTCNVR(&list, &rc, &src.fp, &dst.fp, nullptr); });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(quiet, "");
  const std::string named = output_of([&] { _NTCNER(&list, f.data()); });
  EXPECT_NE(named.find("(QRN1130) FIELD VALUE COULD NOT BE CONVERTED : AMOUNT"), std::string::npos) << named;
  // Reported once: the mark is cleared.
  EXPECT_EQ(output_of([&] { _NTCNER(&list, f.data()); }), "");
  _NTCNVD(&list);
}

}  // namespace
