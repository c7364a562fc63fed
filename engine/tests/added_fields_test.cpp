// Computed fields added to the current description, the fields that
// procedures name, and the switch of the field-name mode.
#include <cstring>
#include <string>

#include "names_fixture.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/joincm.h"
#include "qn/exit.h"
#include "qn/module.h"
#include "reduced_install.h"

using namespace qn;
using namespace qn::test;

// Stand-ins the engine finds by name, with the test program announced as
// QNFILE and QNSHARE: the CHAIN routine CHECKF and the shared routine
// RLCSA.
namespace {

struct Seen {
  int checkf_calls = 0;
  int32_t verb = 0, chars_left = 0, position = 0, long_names = -1;
  std::string word;
  int rlcsa_calls = 0;
  std::string rlcsa_name;
  int16_t rlcsa_a = -1, rlcsa_b = -1;
};
Seen seen;

}  // namespace

extern "C" {

// Default visibility exports the symbol, so that a look-up by name in the test program can find
// it. The word is copied by WORD_LENGTH.
__attribute__((visibility("default"))) void CHECKF() {
  ++seen.checkf_calls;
  seen.verb = funcm::VERB.get();
  seen.chars_left = currnt::CHARS_LEFT_32.get();
  seen.position = currnt::SCAN_POSITION_32.get();
  seen.word = std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(currnt::WORD_LENGTH.get()));
  seen.long_names = penvir::LONG_NAMES.get();
}

// The name is taken as exactly 8 bytes, blanks included, so a blank name shows up as eight blanks
// and not as an empty string.
__attribute__((visibility("default"))) void RLCSA(const uint8_t* name, const int16_t* a, const int16_t* b) {
  ++seen.rlcsa_calls;
  seen.rlcsa_name = std::string(reinterpret_cast<const char*>(name), 8);
  seen.rlcsa_a = *a;
  seen.rlcsa_b = *b;
}
}

namespace {

// The tests call master() before the other helpers. It leaves a description of eight fields, so
// the first setfld of a test makes field 9, the next field 10 and so on; the expected numbers
// below depend on that.
struct AddedFields : NamesTest {
  // Blank-pads the name to 12 and the format to 8 bytes, the fixed widths handed to SETFLD. Longer
  // names go through SETLFN or SETFL2 instead.
  static void setfld(const std::string& name, const std::string& format, int32_t segment, uint8_t flag = 0) {
    CORE(SETFLD)(u8(pad(name, 12)), u8(pad(format, 8)), &segment, &flag);
  }

  static uint8_t* descriptor(int32_t n) { return recdes::descriptor(n).ptr(); }
  // Reads 16 bits at a byte offset within descriptor n, so values with the top bit set come out
  // negative.
  static int16_t word(int32_t n, uint32_t at) { return ld<int16_t>(descriptor(n) + at); }

  // A restriction of 0 means none and goes through FLDNAM; any other value goes through FLDNM0.
  // The field starts at -99, so a routine that returned a number without storing it would fail the
  // comparison of the two.
  static int32_t fldnam(const std::string& name, int16_t context, int16_t restriction = 0) {
    int16_t len = int16_t(name.size());
    int32_t field = -99;
    int32_t r = restriction ? CORE(FLDNM0)(&len, u8(name), &field, &context, &restriction)
                            : CORE(FLDNAM)(&len, u8(name), &field, &context);
    EXPECT_EQ(r, field);
    return field;
  }

  static void command_line(const std::string& rest) {
    std::string line = pad(rest, 140);
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION.put(0);
    // Only the real text counts as left, not the padding to 140 characters, so an empty string
    // stands for a line that is used up.
    currnt::CHARS_LEFT.put(int16_t(rest.size()));
  }

  static void clear_error() {
    currnt::ERROR_FLAG_32.put(0);
    currnt::MESSAGE_NUMBER.put(0);
  }
};

}  // namespace

// Follows the record offset from field to field. The descriptor after the last field already holds
// the next free offset, which is why positions are read one past the field count.
TEST_F(AddedFields, FieldsAreLaidOutAfterOneAnother) {
  master();
  setfld("F1", "A3", 1, 5);
  EXPECT_EQ(recdes::FIELD_COUNT.get(), 9);
  EXPECT_EQ(word(9, recdes::DESCRIPTOR_POSITION), 0);
  // A3 takes one 4-byte word, so the next free offset is 0 + 4 = 4.
  EXPECT_EQ(word(10, recdes::DESCRIPTOR_POSITION), 4);

  // The 8-byte D field cannot start at 4: it moves up to 8 and ends at 16, the offset then
  // expected in descriptor 11.
  setfld("F2", "D12.2", 2, 0x81);
  EXPECT_EQ(recdes::FIELD_COUNT.get(), 10);
  struct Word {
    uint32_t at;
    int16_t value;
  } words[] = {
      {recdes::DESCRIPTOR_SEGMENT, 2}, {recdes::DESCRIPTOR_TYPE, 3},    {recdes::DESCRIPTOR_CONVERSION, 2},
      {recdes::DESCRIPTOR_LENGTH, 8},  {recdes::DESCRIPTOR_WORDS, 2},   {recdes::DESCRIPTOR_DISPLAY_LENGTH, 14},
      {recdes::DESCRIPTOR_WORD_52, 0}, {recdes::DESCRIPTOR_POSITION, 8}, {recdes::DESCRIPTOR_WORD_62, 6},
      {recdes::DESCRIPTOR_WRITTEN_LENGTH, 12}, {recdes::DESCRIPTOR_INDEX, 0}, {recdes::DESCRIPTOR_FLAGS, 0x81},
  };
  for (const Word& w : words) EXPECT_EQ(word(10, w.at), w.value) << "descriptor byte " << w.at;
  EXPECT_EQ(word(11, recdes::DESCRIPTOR_POSITION), 16);
  // The first 32 bytes are the name in 12, a blank alias in 12 and the format in 8.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(descriptor(10)), 32),
            "F2          " + std::string(12, ' ') + "D12.2   ");

  // The new fields are found like the description's own.
  int32_t dir = 0, first = 1, count = 10;
  EXPECT_EQ(CORE(RLKP)(&dir, &first, &count, u8(pad("F2", 66))), 10);
  EXPECT_EQ(qlkpxa("S2.F2"), 10);

  // A date format keeps its date code; an integer needs no alignment.
  setfld("DAY", "YYMD", 1);
  EXPECT_EQ(word(11, recdes::DESCRIPTOR_POSITION), 16);
  // The cast keeps 0x8001 from being compared as a negative 16-bit number.
  EXPECT_EQ(uint16_t(word(11, recdes::DESCRIPTOR_CONVERSION)), 0x8001);
  EXPECT_EQ(word(12, recdes::DESCRIPTOR_POSITION), 20);
  // DAY took 4 bytes from 16 to 20. SINGLE is rounded up from 20 to 24, and its own descriptor,
  // 12, is corrected to match.
  setfld("SINGLE", "F5.2", 1);
  EXPECT_EQ(word(12, recdes::DESCRIPTOR_POSITION), 24) << "a single float starts on a multiple of 8";
}

TEST_F(AddedFields, LongNamesAndAliasesOfAddedFields) {
  master();
  const std::string name = "A_COMPUTED_FIELD_WITH_A_LONG_NAME";
  const int32_t len = int32_t(name.size()), seg = 1;
  const uint8_t flag = 0;
  CORE(SETLFN)(u8(name), &len, u8(pad("I5", 8)), &seg, &flag);
  EXPECT_EQ(name_of(9).second, len);
  // The qualified name is cut short here: 21 of the 33 characters are enough to find the field.
  EXPECT_EQ(qlkpxa("S1.A_COMPUTED_FIELD_WITH"), 9);

  // One text, the alias 4 x (66 / 2) = 132 bytes after the name.
  std::string text = pad("TOTAL_OF_ALL_THE_LINES", 132) + pad("TOTL", 66);
  const int32_t kind = 1;
  // The name and its alias travel in one buffer, so the padding to 132 matters: a shorter pad
  // would move TOTL away from where the alias is read.
  CORE(SETFL2)(u8(text), u8(pad("P8.2", 8)), &seg, &flag, &kind);
  uint8_t buffer[66];
  int32_t got = 0;
  const int32_t f10 = 10;
  CORE(GETALI)(buffer, &got, &f10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), size_t(got)), "TOTL");
  EXPECT_EQ(name_of(10).second, 22);
  EXPECT_EQ(qlkpxa("TOTL"), 10);

  // Without a positive segment the alias is blank.
  const int32_t none = 0;
  // The same text, TOTL included, is passed again, so a blank alias on field 11 can only come from
  // the segment of 0.
  CORE(SETFL2)(u8(text), u8(pad("P8.2", 8)), &none, &flag, &kind);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::field_alias(11).ptr()), 12), std::string(12, ' '));
}

// Each case makes one check of SETFLD fail and compares the whole state before and after. A
// refused field must leave no trace in the descriptors, the names, the index or the storage used.
TEST_F(AddedFields, RefusalsLeaveTheDescriptionAsItWas) {
  struct Case {
    const char* what;
    int16_t field_limit;
    int16_t record_limit;
    std::string format;
    int32_t message;
    std::string word;
    std::string shown;
  } cases[] = {
      {"too many fields", 9, 0x6800, "A3", 338, "9", "(QRN338) TOO MANY FIELDS, THE LIMIT IS 9"},
      {"bad format", 3072, 0x6800, "Q9", 239, "NEWFIELD    ", "(QRN239) INVALID FORMAT FOR FIELD: NEWFIELD"},
      {"blank format", 3072, 0x6800, "", 239, "NEWFIELD    ", "(QRN239) INVALID FORMAT FOR FIELD: NEWFIELD"},
      {"record too long", 3072, 10, "A20", 336, "   10", "(QRN336) RECORD LONGER THAN THE LIMIT OF    10"},
  };
  // With eight fields present, a limit of 9 already refuses the ninth. In the last case the field
  // would start at 4 and take 20 bytes, ending at 24, beyond the limit of 10.
  for (const Case& c : cases) {
    master();
    // The next offset written by the field before.
    st<int16_t>(descriptor(9) + recdes::DESCRIPTOR_POSITION, 4);
    envir::FIELD_CAPACITY.put(c.field_limit);
    penvir::LONGEST_RECORD.put(c.record_limit);
    clear_error();
    // Taken after the limits and the offset have been set, so that the only possible difference is
    // what setfld does.
    const auto recdes_before = snapshot(Blk::RECDES);
    const auto recsuf_before = snapshot(Blk::RECSUF);
    const auto index_before = index_entries();
    const int32_t used_before = core_used();

    testing::internal::CaptureStdout();
    setfld("NEWFIELD", c.format, 1);
    const std::string shown = testing::internal::GetCapturedStdout();

    EXPECT_NE(shown.find(c.shown), std::string::npos) << c.what << ": " << shown;
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1) << c.what;
    EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), c.message) << c.what;
    EXPECT_EQ(current_word(), c.word) << c.what;
    EXPECT_EQ(recdes::FIELD_COUNT.get(), 8) << c.what;
    EXPECT_EQ(snapshot(Blk::RECDES), recdes_before) << c.what;
    EXPECT_EQ(snapshot(Blk::RECSUF), recsuf_before) << c.what;
    EXPECT_EQ(index_entries(), index_before) << c.what;
    EXPECT_EQ(core_used(), used_before) << c.what;
    EXPECT_EQ(qlkpxa("NEWFIELD"), 0) << c.what;

    // The next field goes where the refused one would have gone.
    envir::FIELD_CAPACITY.put(3072);
    penvir::LONGEST_RECORD.put(0x6800);
    // Also shows that the error flag left by the refusal does not block a later field. It lands at
    // 4, the offset stored before the refused call.
    setfld("GOOD", "A3", 1);
    EXPECT_EQ(recdes::FIELD_COUNT.get(), 9) << c.what;
    EXPECT_EQ(word(9, recdes::DESCRIPTOR_POSITION), 4) << c.what;
    EXPECT_EQ(qlkpxa("GOOD"), 9) << c.what;
    const int32_t zero = 0;
    // Clears the description before the next round. The loop runs master() again and expects
    // exactly eight fields, so nothing of this round may remain.
    recdes::FIELD_COUNT.put(0);
    CORE(SHRFLD)(&zero);
    CORE(RLSNAM)();
  }
}

TEST_F(AddedFields, ADescriptionThatCannotGrowRefusesTheField) {
  master();
  recdes::FIELD_COUNT.put(24);  // RECDES holds 25 descriptors; field 25 needs a 26th
  clear_error();
  const auto recdes_before = snapshot(Blk::RECDES);
  testing::internal::CaptureStdout();
  // The failure is switched on just before setfld and off right after it, so that only the growth
  // of the description meets it and the checks that follow run normally.
  mem::fail_after(1);
  setfld("NEWFIELD", "A3", 1);
  mem::fail_after(0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Number of fields exceeded..."), std::string::npos);
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(recdes::FIELD_COUNT.get(), 24);
  EXPECT_EQ(snapshot(Blk::RECDES), recdes_before);
}

TEST_F(AddedFields, FieldsNamedInProcedures) {
  master();
  // The procedure adds AMOUNT and LINE_NO again, and a hidden field.
  setfld("AMOUNT", "D12.2", 2);
  setfld("LINE_NO", "I4", 2);
  setfld("CODE", "U2", 2);
  // The procedure's fields are 9, 10 and 11, but only the first is counted as added. Hence LINE_NO
  // gives the file's field 5 with verb 0 and the procedure's field 10 with verb 8.
  recdes::ADDED_FIELDS.put(1);
  struct Case {
    std::string name;
    int16_t context;
    int16_t verb;
    int32_t expected;
    int32_t message;
  } cases[] = {
      {"AMOUNT", 3, 0, 9, 0},              // the procedure's field wins
      {"LINE_NO", 3, 0, 5, 0},             // only one added field counts outside MODIFY
      {"LINE_NO", 3, 8, 10, 0},            // during MODIFY all of them do
      {"AMOU", 3, 0, 9, 0},                // an abbreviation among the added fields
      {"DISC", 3, 0, 8, 0},
      {"S1.AMOUNT", 3, 0, 2, 0},
      {"AMOUNTS", 3, 0, 9, 0},             // a plural
      {"AMOUNTS", 1, 0, 0, 0},
      {"S", 3, 0, 0, 0},
      {"CUSTOMER_POSTCO", 3, 0, -1, 0},    // ambiguous
      {"CODE", 3, 8, 0, 52},               // a hidden field
      {"CODE", 10, 8, 11, 0},
      {std::string(67, 'A'), 3, 0, 0, 0},  // longer than any field name
      {"NOSUCHFIELD", 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The verb is set for each case, and the message cleared, because both would otherwise carry
    // over from the case before.
    funcm::VERB_16.put(c.verb);
    currnt::MESSAGE_NUMBER.put(0);
    EXPECT_EQ(fldnam(c.name, c.context), c.expected) << c.name << " context " << c.context;
    EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), c.message) << c.name;
  }
  // The checks of context 15 below run outside MODIFY again.
  funcm::VERB_16.put(0);

  // Context 15: the file's own field at the same record position.
  st<int16_t>(descriptor(2) + recdes::DESCRIPTOR_POSITION, 40);
  // AMOUNT is both field 2 and field 9. With both at 40 the file's field 2 is chosen; once field 9
  // moves to 48 no position matches and the added field stays.
  st<int16_t>(descriptor(9) + recdes::DESCRIPTOR_POSITION, 40);
  EXPECT_EQ(fldnam("AMOUNT", 15), 2);
  st<int16_t>(descriptor(9) + recdes::DESCRIPTOR_POSITION, 48);
  EXPECT_EQ(fldnam("AMOUNT", 15), 9);
  // Descriptors counted with the shift in RECDES 20.
  recdes::DESCRIPTOR_SHIFT.put(1);
  // With a shift of 1, the positions of fields 2 and 9 are read from descriptors 3 and 10. The
  // unshifted ones still differ, 40 against 48, so an answer of 2 proves that the shift was
  // applied.
  st<int16_t>(descriptor(3) + recdes::DESCRIPTOR_POSITION, 72);
  st<int16_t>(descriptor(10) + recdes::DESCRIPTOR_POSITION, 72);
  EXPECT_EQ(fldnam("AMOUNT", 15), 2);
}

// Given THE as the name, FLDNAM takes the following word from the command line and looks that up.
// The scan position ends at 7, just past the seven characters of LINE_NO.
TEST_F(AddedFields, TheWordAfterThe) {
  master();
  command_line("LINE_NO REST");
  EXPECT_EQ(fldnam("THE", 3), 5);
  EXPECT_EQ(currnt::SCAN_POSITION.get(), 7);
  // With the line used up, the scanner reads the word from the next line.
  command_line("");
  auto* keyboard = reinterpret_cast<int16_t (*)(int16_t, void*)>(mod::sym(mod::handle("QNHOST"), "KEYBOARD"));
  ASSERT_NE(keyboard, nullptr);
  // The typed line has to be queued before the look-up, which reads it because CHARS_LEFT is 0.
  // The carriage return ends the line, and the plural AMOUNTS finds field 2.
  keyboard(3, const_cast<char*>("AMOUNTS\r"));
  EXPECT_EQ(fldnam("THE", 3), 2);
  // A second THE, this time on the line itself, is skipped as well.
  command_line("THE AMOUNTS");
  EXPECT_EQ(fldnam("THE", 3), 2);
}

// A negative restriction -n limits the look-up to the segment of field n, a positive n to the tag
// of field n. AMOUNT exists in two segments, as fields 2 and 6, so the result shows which one was
// applied.
TEST_F(AddedFields, RestrictedLookUps) {
  master();
  setfld("NOSEG", "A4", 0);  // field 9, no segment
  struct Case {
    std::string name;
    int16_t restriction;
    int32_t expected;
    int32_t message;
  } cases[] = {
      {"AMOUNT", -6, 6, 0},                     // field 2 is in the other segment
      {"AMOUNT", -2, 2, 0},
      {"LINE_NO", -1, 0, 104},                  // shown as "FIELD NOT IN THE SAME SEGMENT:"
      {"NOSEG", -1, 9, 0},                      // the last field of the description
      {"LINE_NO", -9, 5, 0},                    // a field without segment: no restriction
      {"LINE_NO", 1, 5, 0},                     // no tags: every field has tag 0
      {"NOSUCHFIELD", -1, 0, 104},
  };
  for (const Case& c : cases) {
    currnt::MESSAGE_NUMBER.put(0);
    EXPECT_EQ(fldnam(c.name, 3, c.restriction), c.expected) << c.name << " " << c.restriction;
    EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), c.message) << c.name << " " << c.restriction;
  }
  // Tag A covers fields 1 to 4 and tag B fields 5 to 9. Field 7 carries B, so AMOUNT must be field
  // 6; without the tags the same name could give field 2.
  const int32_t a_first = 1, a_count = 4, b_first = 5, b_count = 5;
  CORE(QFSTAB)(u8(pad("A", 8)), &a_first, &a_count);
  CORE(QFSTAB)(u8(pad("B", 8)), &b_first, &b_count);
  EXPECT_EQ(fldnam("AMOUNT", 3, 7), 6) << "the tag of field 7";
}

// The switches are compared as on or off, so 1 and 7 are the same mode. The pair 0 and 0 leaves
// the lengths and LONG_NAMES at their long-name values too, because an unchanged mode writes
// nothing.
TEST_F(AddedFields, TheSameFieldNameModeChangesNothing) {
  master();
  struct Case {
    int32_t old_switch, new_switch;
    char old_char, new_char;
  } cases[] = {{1, 1, '.', '.'}, {1, 7, '.', '.'}, {0, 0, ':', ':'}};
  for (const Case& c : cases) {
    const auto recdes_before = snapshot(Blk::RECDES);
    const auto recsuf_before = snapshot(Blk::RECSUF);
    // FLDMODE takes the qualifier characters as 32-bit integers, hence the widened copies.
    int32_t oc = c.old_char, nc = c.new_char;
    CORE(FLDMODE)(&c.old_switch, &c.new_switch, &oc, &nc);
    EXPECT_EQ(snapshot(Blk::RECDES), recdes_before);
    EXPECT_EQ(snapshot(Blk::RECSUF), recsuf_before);
    EXPECT_EQ(longcm::LONGEST_NAME.get(), 66);
    EXPECT_EQ(penvir::LONG_NAMES.get(), 1);
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
  }
}

// Follows a change of mode in order: CHECKF is run with a CLEAR command under the old mode, the
// scanner's state is put back, the descriptions and names are released, and the new lengths are
// set. The test program registers itself under both module names so that its own CHECKF and RLCSA
// are found.
TEST_F(AddedFields, ANewFieldNameModeDropsTheDescriptions) {
  ASSERT_NE(mod::register_program("QNFILE", "/proc/self/exe"), 0);
  ASSERT_NE(mod::register_program("QNSHARE", "/proc/self/exe"), 0);
  master();
  // This and the next two values are markers: the count must be cleared, while 17 and 23 must
  // survive the command that CHECKF is given.
  joincm::JOINED_FILES.put(3);
  currnt::CHARS_LEFT_32.put(17);
  currnt::SCAN_POSITION_32.put(23);
  const int32_t used_before_names = core_used();
  // The SET command has already put the new switch in PENVIR 536.
  penvir::LONG_NAMES.put(0);
  // The record is global, so counts from an earlier run would spoil the call counts below.
  seen = Seen();
  int32_t was = 1, now = 0, oc = '.', nc = '.';
  CORE(FLDMODE)(&was, &now, &oc, &nc);

  EXPECT_EQ(seen.checkf_calls, 1);
  EXPECT_EQ(seen.verb, 39);
  // "CLEAR * " is 8 characters long, so the whole text is still unread when CHECKF starts.
  EXPECT_EQ(seen.chars_left, 8);
  EXPECT_EQ(seen.position, -156);
  EXPECT_EQ(seen.word, "CLEAR * ");
  EXPECT_EQ(seen.long_names, 1) << "the descriptions go with the old mode in force";
  EXPECT_EQ(seen.rlcsa_calls, 1);
  EXPECT_EQ(seen.rlcsa_name, "        ");
  EXPECT_EQ(seen.rlcsa_a, 0);
  EXPECT_EQ(seen.rlcsa_b, 9);

  // Back to the caller's values, although CHECKF saw 8 characters left.
  EXPECT_EQ(currnt::CHARS_LEFT_32.get(), 17);
  EXPECT_EQ(currnt::SCAN_POSITION_32.get(), 23);
  EXPECT_EQ(joincm::JOINED_FILES.get(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::COUNTS.ptr()), 20), std::string(20, '\0'));
  EXPECT_EQ(recsuf::INDEX_COUNT.get(), 0);
  EXPECT_EQ(recsuf::FIRST_NAME_BLOCK.get(), 0u);
  // The names' storage has been given back, not just unlinked.
  EXPECT_LT(core_used(), used_before_names);
  EXPECT_EQ(longcm::LONGEST_NAME.get(), 12);
  EXPECT_EQ(longcm::SEGMENT_NAME_LENGTH.get(), 8);
  EXPECT_EQ(penvir::LONG_NAMES.get(), 0);

  // Back to long names; a change of the qualifier alone drops them too.
  was = 0, now = 1;
  CORE(FLDMODE)(&was, &now, &oc, &nc);
  EXPECT_EQ(longcm::LONGEST_NAME.get(), 66);
  EXPECT_EQ(seen.checkf_calls, 2);
  int32_t colon = ':';
  was = 1;
  // The switch is 1 on both sides and only '.' becomes ':', yet CHECKF runs a third time.
  CORE(FLDMODE)(&was, &now, &oc, &colon);
  EXPECT_EQ(seen.checkf_calls, 3);
}

TEST_F(AddedFields, WithoutTheSharedRoutinesTheEngineEnds) {
  // In a full install the test only starts itself again without the shared library. The checks
  // below run in that second process, where in_reduced_install() is true.
  if (!qn::test::in_reduced_install()) {
    EXPECT_EQ(qn::test::rerun_without({"libqnshare.so"}), "");
    return;
  }
  // Makes sure the library really is absent; if it could be loaded, the missing-module path would
  // not be reached.
  ASSERT_EQ(mod::load("QNSHARE"), 0);
  master();
  int32_t was = 1, now = 0, oc = '.', nc = '.';
  testing::internal::CaptureStdout();
  // The engine's end arrives as an exception, so the test goes on and can read what was printed.
  EXPECT_THROW(CORE(FLDMODE)(&was, &now, &oc, &nc), EngineExit);
  std::string out = testing::internal::GetCapturedStdout();
  // The leading escape sequence moves the cursor to row 11, column 17, so the text is matched
  // together with its place on the screen.
  EXPECT_NE(out.find("\033[11;17H* Unable to load RLCSA ! Missing  QNSHARE.DLL *"), std::string::npos) << out;
}
