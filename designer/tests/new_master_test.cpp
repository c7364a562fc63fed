// Describing a new master while painting: the format menu with its
// letters, lengths, decimals, edit options and date formats; the yes/no
// answers; the segment prompt and type menu; the master field dialog and
// the counts it raises; the new-field kind and question; the list of
// master fields a PAINT run offers.
#include "canvas_fixture.h"
#include "field_pick.h"
#include "new_master.h"
#include "qn/blocks/headcm.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

std::vector<Key> text(const std::string& s) {
  std::vector<Key> k;
  for (char c : s) k.push_back(ch(c));
  return k;
}
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
constexpr Key kUp{0, 72};

std::vector<Key> downs(int n) { return std::vector<Key>(size_t(n), kDown); }

struct NewMasterDialogs : Painted {
  void SetUp() override {
    Painted::SetUp();
    headcm::DESIGN_MODE.put(0);
    headcm::DESIGN_NEW_MASTER.put(1);
    std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "EMPN    ", 8);
    recdes::OWN_FIELDS.put(0);
    levcm::SEGMENT_COUNT.put(0);
    // What a master read before left in the first slots.
    std::memset(recdes::field_name(1).ptr(), 0x55, 3 * recdes::DESCRIPTOR_BYTES);
    std::memset(levcm::segment_entry(1).ptr(), 0x55, levcm::SEGMENT_BYTES);
    new_master_run_start();
  }
  static std::string format(int j = 1) {
    std::string f(reinterpret_cast<const char*>(recdes::field_format(uint32_t(j)).ptr()), 8);
    return f;
  }
  static int16_t word(int j, int at) { return ld<int16_t>(recdes::field_name(uint32_t(j)).ptr() + at); }
};

TEST_F(NewMasterDialogs, TheFormatMenuGivesLettersLengthsDecimalsOptionsAndDates) {
  // Format items: 0 A, 1 I, 2 D, 3 F, 4 P, 5 a date format.  Option items
  // after Done: 1 C, 2 L, 3 B, 4 S, 5 M, 6 R, 7 N.
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::string format;  // 8 characters
  } cases[] = {
      {"A takes 1 to 255", std::vector<Key>{kEnter} + text("256") + std::vector<Key>{kEnter} + text("0") + std::vector<Key>{kEnter} +
                               text("255") + std::vector<Key>{kEnter},
       "A255    "},
      {"an empty length is asked again", std::vector<Key>{kEnter, kEnter} + text("7") + std::vector<Key>{kEnter}, "A7      "},
      {"I takes at most 9, then its options", downs(1) + std::vector<Key>{kEnter} + text("10") +
                                                std::vector<Key>{kEnter} + text("9") + std::vector<Key>{kEnter, kEnter},
       "I9      "},
      {"D15 takes 12 decimals, not 13", downs(2) + std::vector<Key>{kEnter} + text("15") + std::vector<Key>{kEnter} +
                                           text("13") + std::vector<Key>{kEnter} + text("12") +
                                           std::vector<Key>{kEnter, kEnter},
       "D15.12  "},
      {"D3 takes no decimals but 0", downs(2) + std::vector<Key>{kEnter} + text("3") + std::vector<Key>{kEnter} +
                                        text("1") + std::vector<Key>{kEnter} + text("0") +
                                        std::vector<Key>{kEnter, kEnter},
       "D3.0    "},
      {"F9 with no decimals typed", downs(3) + std::vector<Key>{kEnter} + text("9") + std::vector<Key>{kEnter, kEnter, kEnter},
       "F9      "},
      {"P takes at most 15", downs(4) + std::vector<Key>{kEnter} + text("16") + std::vector<Key>{kEnter} + text("15") +
                                std::vector<Key>{kEnter, kEnter, kEnter},
       "P15     "},
      {"D12.2 with option 1: the letter after the decimals",
       downs(2) + std::vector<Key>{kEnter} + text("12") + std::vector<Key>{kEnter} + text("2") +
           std::vector<Key>{kEnter, kDown, kEnter, kUp, kEnter},
       "D12.2C  "},
      {"options 1 and 2 exclude each other, so do 5 and 7",
       downs(1) + std::vector<Key>{kEnter} + text("6") +
           std::vector<Key>{kEnter, kDown, kEnter, kDown, kEnter, kDown, kDown, kDown, kEnter, kDown, kDown, kEnter,
                            kUp, kUp, kUp, kUp, kUp, kUp, kUp, kEnter},
       "I6LN    "},
      {"an option that would pass the 8 characters is refused",
       downs(2) + std::vector<Key>{kEnter} + text("15") + std::vector<Key>{kEnter} + text("12") +
           std::vector<Key>{kEnter, kDown, kEnter, kDown, kDown, kEnter, kDown, kEnter, kEnter /* the notice */,
                            kUp, kUp, kUp, kUp, kEnter},
       "D15.12CB"},
      {"a date format", downs(5) + std::vector<Key>{kEnter, kDown, kDown, kEnter}, "DMY     "},
      {"Esc in the options starts again: A5 alone",
       downs(1) + std::vector<Key>{kEnter} + text("4") + std::vector<Key>{kEnter, kEsc, kEnter} + text("5") +
           std::vector<Key>{kEnter},
       "A5      "},
      {"Esc in the length prompt and in the date menu start again",
       std::vector<Key>{kEnter, kEsc} + downs(5) + std::vector<Key>{kEnter, kEsc, kEnter} + text("1") +
           std::vector<Key>{kEnter},
       "A1      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    new_master() = NewMaster{};
    type(c.keys);
    EXPECT_EQ(format_menu(10, 5), 1);
    EXPECT_EQ(format(), c.format);
    EXPECT_EQ(key::pending(), 0);
  }
  type({kEsc});
  EXPECT_EQ(format_menu(10, 5), -1);
  EXPECT_EQ(format(), "        ");
}

TEST_F(NewMasterDialogs, YesNoAnswersAreStoredOnEnterOnly) {
  std::memset(recdes::field_name(1).ptr(), 0, recdes::DESCRIPTOR_BYTES);
  struct Case {
    std::vector<Key> keys;
    int result, stored;
  } cases[] = {
      {{kEnter}, 1, 0},        {{ch('+'), kEnter}, 1, 1},      {{kRight, kLeft, kEnter}, 1, 0},
      {{kDown, kEnter}, 1, 1}, {{ch('+'), ch('x'), kEsc}, -1, 1},  // Esc keeps what was stored
      {{ch('-'), kEnter}, 1, 0},
  };
  for (const Case& c : cases) {
    type(c.keys);
    scr_set_cursor(3, 10);
    EXPECT_EQ(yes_no_toggle(3, 54), c.result);
    EXPECT_EQ(word(1, 54), c.stored);
  }
}

TEST_F(NewMasterDialogs, TheDialogAppendsAMasterFieldWithItsSegment) {
  // EMP_ID, alias EID, A6, key yes; the segment EMPSEG of type S (the first
  // segment's menu offers two items); index yes.
  type(text("EMP_ID") + std::vector<Key>{kEnter} + text("EID") + std::vector<Key>{kEnter, kEnter} + text("6") +
       std::vector<Key>{kEnter, ch('+'), kEnter} + text("EMPSEG") + std::vector<Key>{kEnter, kEnter} +
       std::vector<Key>{ch('+'), kEnter});
  ASSERT_EQ(new_master_field(), 0);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(recdes::OWN_FIELDS.get(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::field_name(1).ptr()), 32),
            "EMP_ID      EID         A6      ");
  EXPECT_EQ(word(1, 40), 1);
  EXPECT_EQ(word(1, 54), 1);
  EXPECT_EQ(word(1, 66), 1);
  EXPECT_EQ(word(1, 56), 0) << "the words left by an earlier master are cleared";
  EXPECT_EQ(levcm::SEGMENT_COUNT.get(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(levcm::segment_name(1).ptr()), 8), "EMPSEG  ");
  EXPECT_EQ(levcm::TYPE.at(1).get(), 2);
  EXPECT_EQ(levcm::KEY_FIELDS.at(1).get(), 1);
  EXPECT_EQ(levcm::PARENT.at(1).get(), 0);
  EXPECT_EQ(new_master().new_segment_number, 1);

  // The next field goes into that segment without a question; a field
  // answered key no leaves the count.  Esc in the index answer goes back
  // to the key answer, not to the segment.
  type(text("LAST_NAME") + std::vector<Key>{kEnter, kEnter, kEnter} + text("12") +
       std::vector<Key>{kEnter, ch('+'), kEnter, kEsc, ch('-'), kEnter, kEnter});
  ASSERT_EQ(new_master_field(), 0);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(recdes::OWN_FIELDS.get(), 2);
  EXPECT_EQ(word(2, 40), 1);
  EXPECT_EQ(word(2, 54), 0);
  EXPECT_EQ(word(2, 66), 0);
  EXPECT_EQ(levcm::KEY_FIELDS.at(1).get(), 1);

  // A name in use is asked again (message 86 takes a key); Esc in the
  // name cancels and counts nothing.
  type(text("EID") + std::vector<Key>{kEnter, kEnter, kBackspace, kBackspace, kBackspace, kEsc});
  EXPECT_EQ(new_master_field(), -1);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(recdes::OWN_FIELDS.get(), 2);
}

TEST_F(NewMasterDialogs, TheSegmentPromptAsksAgainForAnEmptyNameAndEscCreatesNothing) {
  type({kEnter, kEsc});
  EXPECT_EQ(new_segment(), -1);
  EXPECT_EQ(levcm::SEGMENT_COUNT.get(), 0);
  // Esc in the type menu: the segment is created with type 0.
  type(text("seg_1") + std::vector<Key>{kEnter, kEsc});
  EXPECT_EQ(new_segment(), 1);
  EXPECT_EQ(levcm::SEGMENT_COUNT.get(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(levcm::segment_name(1).ptr()), 8), "SEG_1   ");
  EXPECT_EQ(levcm::TYPE.at(1).get(), 0);
  EXPECT_EQ(key::pending(), 0);
}

TEST_F(NewMasterDialogs, KindMenuAndQuestion) {
  EXPECT_EQ(placement_options().new_field_kind, 2) << "a run starts asking each time";
  type({kUp, kEnter});
  EXPECT_EQ(new_field_kind_menu(), 0);
  EXPECT_EQ(placement_options().new_field_kind, 1);
  type({kEsc});
  EXPECT_EQ(new_field_kind_menu(), -1);
  EXPECT_EQ(placement_options().new_field_kind, 1);
  struct Case {
    int down, answer, kind;
  } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 0, 0}, {3, 1, 1}};
  for (const Case& c : cases) {
    new_master().last_question = 0;
    type(downs(c.down) + std::vector<Key>{kEnter});
    EXPECT_EQ(new_field_question(5), 0);
    EXPECT_EQ(new_master().question_answer, c.answer) << c.down;
    EXPECT_EQ(placement_options().new_field_kind, c.kind) << c.down;
  }
}

TEST_F(NewMasterDialogs, TheListedMasterFields) {
  // Records 1-5: a first record without a name, then fields of a type-5
  // segment (2) and of a type-2 segment (1).
  masters({{"", ""}, {"X1", ""}, {"A1", ""}, {"X2", ""}, {"A2", ""}});
  levcm::SEGMENT_COUNT.put(2);
  levcm::TYPE.at(1).put(2);
  levcm::TYPE.at(2).put(5);
  recdes::FIELD_SEGMENT.at(2).put(2);
  recdes::FIELD_SEGMENT.at(4).put(2);
  EXPECT_NE(master_field_list_setup(), 0);
  EXPECT_EQ(new_master().master_fields, 4);
  EXPECT_EQ(listed_field_number(1), 3);
  EXPECT_EQ(listed_field_number(2), 5) << "found past the first (listed-count) records";
  EXPECT_EQ(listed_field_number(3), 0);
  EXPECT_EQ(listed_field_record(2), recdes::descriptor(5).far());
  EXPECT_EQ(listed_field_record(3), recdes::descriptor(2).far()) << "none: the first record listed";
  std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "*       ", 8);
  EXPECT_EQ(master_field_list_setup(), 0);
  EXPECT_EQ(new_master().master_fields, 0);
}

}  // namespace
