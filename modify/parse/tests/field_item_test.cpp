// Field items of the form field lists: fields with input formats
// and date forms over a small master description, the special items, and
// message 419 for what is neither.
#include <gtest/gtest.h>

#include <string>

#include "field_item.h"
#include "names_fixture.h"
#include "qn/blocks/currnt.h"
#include "qn/console.h"
#include "qn/keyboard.h"

using namespace qn;
using namespace qn::modify;

namespace {

// Checks how one word of a form field list becomes a FieldItem, and what parsing it leaves behind
// in the field's descriptor and in the error flag. The fixture builds the small master and routes
// console output through capture into this string, which is global because the writer is a plain
// function pointer. Words go straight to parse_field_item, or through the current-word block to
// read_field_item. Refusals run through refused, which supplies the keyboard reply that ends the
// correction prompt.
std::string console_text;
void capture(const char* text, size_t n) { console_text.append(text, n); }

struct FieldItemTest : test::NamesTest {
  void SetUp() override {
    NamesTest::SetUp();
    master();
    console_text.clear();
    console::set_writer(&capture);
  }
  void TearDown() override { console::set_writer(nullptr); }

  // A refused item asks for a corrected word; the reply END
  // ends the statement.
  FieldItem refused(const std::string& word) {
    std::string reply = "END\r";
    // The reply has to be in place before the parse, because a refused word makes the parser ask
    // for a corrected one.
    blocks.host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, reply.data());
    testing::internal::CaptureStdout();
    FieldItem item = parse_field_item(word);
    // Joins what went through the console writer with what went to standard output, so the search
    // finds the message by either route.
    std::string out = console_text + testing::internal::GetCapturedStdout();
    // Emptied so that the next refused word cannot pass on this word's message.
    console_text.clear();
    EXPECT_NE(out.find("QRN419"), std::string::npos) << word << ": " << out;
    return item;
  }

  // The offset is in bytes from the start of the descriptor, although a 16-bit word is read there.
  static int16_t word_at(int32_t field, uint32_t at) { return ld<int16_t>(recdes::descriptor(field).ptr() + at); }
  // The cast to unsigned keeps a set top bit from extending its sign when the flags are widened
  // and masked.
  static uint16_t flags(int32_t field) { return uint16_t(recdes::FIELD_FLAGS.at(field).get()); }
};

}  // namespace

// Forms are padded with blanks to four characters for the lookup, and a form that is not in the
// table gives 0, as D does. The two tables number their codes separately: YYMD and YM are both 1,
// so a code means nothing without knowing its table.
TEST_F(FieldItemTest, TheDateTablesHoldTheirCodes) {
  EXPECT_EQ(kFullDateOrders.count(), 17);
  EXPECT_EQ(kPartialDateForms.count(), 13);
  struct Row {
    const KeywordTable& table;
    const char* form;
    int code;
  } rows[] = {{kFullDateOrders, "YYMD", 1}, {kFullDateOrders, "DMY ", 6},  {kFullDateOrders, "YYQ ", 12},
              {kFullDateOrders, "JUL ", 17}, {kPartialDateForms, "YM  ", 1}, {kPartialDateForms, "M   ", 3},
              {kPartialDateForms, "Q   ", 9}, {kPartialDateForms, "YY  ", 13}, {kPartialDateForms, "D   ", 0}};
  for (const Row& r : rows) EXPECT_EQ(lookup(r.table, reinterpret_cast<const uint8_t*>(r.form)), r.code) << r.form;
}

// ID and IDENT both name field 1. For D12.2 the length is 12, without the decimals. DATE and CDATE
// share code 1 with YYMD, and CDATE alone sets current_date. YM also has code 1, but partial_date
// tells it apart. A closing parenthesis takes precedence over the name before it, so AMT2) is a
// GroupEnd with field 0.
TEST_F(FieldItemTest, FieldsFormatsAndDateForms) {
  struct Row {
    const char* word;
    ItemKind kind;
    int32_t field;
    char format;
    int32_t length;
    int date_code;
    bool partial, current;
  } rows[] = {
      {"ID", ItemKind::Field, 1, ' ', 0, 0, false, false},
      {"IDENT/A8", ItemKind::Format, 1, 'A', 8, 0, false, false},
      {"LINE_NO/I5", ItemKind::Format, 5, 'I', 5, 0, false, false},
      {"AMT1/D12.2", ItemKind::Format, 2, 'D', 12, 0, false, false},
      {"OD/YYMD", ItemKind::Date, 4, ' ', 0, 1, false, false},
      {"OD/MDY", ItemKind::Date, 4, ' ', 0, 5, false, false},
      {"OD/JUL", ItemKind::Date, 4, ' ', 0, 17, false, false},
      {"OD/YM", ItemKind::Date, 4, ' ', 0, 1, true, false},
      {"OD/Q", ItemKind::Date, 4, ' ', 0, 9, true, false},
      {"OD/DATE", ItemKind::Date, 4, ' ', 0, 1, false, false},
      {"OD/CDATE", ItemKind::Date, 4, ' ', 0, 1, false, true},
      {".TX.", ItemKind::Text, 0, ' ', 0, 0, false, false},
      {"X12", ItemKind::Skip, 0, ' ', 12, 0, false, false},
      {"C", ItemKind::Column, 0, ' ', 0, 0, false, false},
      {"(3", ItemKind::Count, 0, ' ', 3, 0, false, false},
      {")", ItemKind::GroupEnd, 0, ' ', 0, 0, false, false},
      {"AMT2)", ItemKind::GroupEnd, 0, ' ', 0, 0, false, false},
  };
  for (const Row& r : rows) {
    FieldItem s = parse_field_item(r.word);
    EXPECT_EQ(s.kind, r.kind) << r.word;
    EXPECT_EQ(s.field, r.field) << r.word;
    EXPECT_EQ(s.format, r.format) << r.word;
    EXPECT_EQ(s.length, r.length) << r.word;
    EXPECT_EQ(s.date_code, r.date_code) << r.word;
    EXPECT_EQ(s.date, r.kind == ItemKind::Date) << r.word;
    EXPECT_EQ(s.partial_date, r.partial) << r.word;
    EXPECT_EQ(s.current_date, r.current) << r.word;
  }
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
}

TEST_F(FieldItemTest, ADateFormIsRecordedInTheFieldsDescriptor) {
  parse_field_item("OD/DMYY");
  // The date code sits in the low byte of this word, hence the mask.
  EXPECT_EQ(word_at(4, kInputDateWord1) & 0xFF, 3);
  // Masking with both flags and comparing with one proves that the other is clear.
  EXPECT_EQ(flags(4) & (kFullDateFlag | kPartialDateFlag), kFullDateFlag);
  // A later partial form replaces the full order's bit.
  parse_field_item("OD/QY");
  EXPECT_EQ(word_at(4, kInputDateWord1) & 0xFF, 8);
  EXPECT_EQ(flags(4) & (kFullDateFlag | kPartialDateFlag), kPartialDateFlag);
  parse_field_item("OD/DATE");
  // Compared without a mask: for DATE the whole first word is 1, and the second word holds 4.
  EXPECT_EQ(word_at(4, kInputDateWord1), 1);
  EXPECT_EQ(word_at(4, kInputDateWord2), 4);
  EXPECT_NE(flags(4) & kFullDateFlag, 0);
  // A plain input format leaves another field's descriptor as it was.
  const std::vector<uint8_t> before(recdes::descriptor(5).ptr(), recdes::descriptor(5).ptr() + 72);
  parse_field_item("LINE_NO/I6");
  EXPECT_EQ(std::vector<uint8_t>(recdes::descriptor(5).ptr(), recdes::descriptor(5).ptr() + 72), before);
}

// The words fail in different ways: an unknown name, a missing or unknown format, a length that is
// absent or not a number, a count without digits, and OD/D, whose form is not in the partial
// table.
TEST_F(FieldItemTest, UnknownFieldsAndFormatsAreRefusedWith419) {
  for (const char* word : {"NOSUCH", "NOSUCH/I5", "ID/", "ID/Q9", "ID/I", "ID/B5", "ID/IX", "OD/D", "(", "(X", "ID/A8.X"}) {
    // Reset for each word, since a 1 left by the previous refusal would satisfy the check below.
    currnt::ERROR_FLAG.put(0);
    FieldItem s = refused(word);
    EXPECT_EQ(s.kind, ItemKind::Error) << word;
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1) << word;
  }
}

TEST_F(FieldItemTest, TheCurrentWordIsRead) {
  std::string word = "AMT2/P9";
  currnt::WORD_LENGTH.put(int32_t(word.size()));
  // Copies the 7 characters and 8 blanks after them, so the word is followed by blanks and not by
  // remains of an earlier one.
  std::memcpy(currnt::CURRENT_WORD.ptr(), (word + "        ").data(), word.size() + 8);
  FieldItem s = read_field_item();
  EXPECT_EQ(s.kind, ItemKind::Format);
  EXPECT_EQ(s.field, 6);
  EXPECT_EQ(s.format, 'P');
  EXPECT_EQ(s.length, 9);
}
