// The one-line text entry and the pick list driven by keys in the host's
// keyboard ring, on QNSCREEN's cells; the character tests.
#include <cstring>

#include "canvas_fixture.h"
#include "entry.h"
#include "qn/blocks/oscom.h"

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

// One key script with its outcome. The result is 13 when the entry is taken, by Enter or by a TAB
// that ends it, -1 when it is cancelled and 61 for F3 under its mask bit. The options steer how
// the entry starts and ends, the mask mostly which characters it takes.
struct EntryCase {
  const char* what;
  std::string initial;
  int max_length, options, mask;
  std::vector<Key> keys;
  int result;
  std::string answer;
  int start_offset = 0;
};

// Makes keys from codes that are awkward as character literals, namely control characters and
// codes from 128 up. The scan code stays 0, as for other typed characters.
Key byte(int c) { return {static_cast<uint8_t>(c), 0}; }

// The keys are queued before the call and the entry reads them until it ends. A script that ends
// the entry too early leaves keys behind, which the pending check catches.
TEST_F(Painted, TextEntryEditsTheBufferAsTheKeysSay) {
  // The names mask turns letters to upper case and refuses blanks, most punctuation and TAB. The
  // text mask keeps the case as typed and takes blanks and punctuation. Many cases add one bit to
  // a mask to show what that bit changes.
  const int names = 0x0593, digits = kAcceptDigits, text = 0x02DF;
  const EntryCase cases[] = {
      {"Enter on an empty text waits for a character", "", 12, 0, names, {kEnter, ch('x'), kEnter}, 13, "X"},
      {"an empty answer with bit 0x2000", "", 12, 0, names | kAllowEmpty, {kEnter}, 13, ""},
      {"one character: the cursor on it", "A", 5, 0, names, {ch('b'), kEnter}, 13, "B"},
      {"two characters: the cursor after them", "AB", 5, 0, names, {ch('c'), kEnter}, 13, "ABC"},
      {"a twelfth character at the end is refused", "ABCDEFGHIJKL", 12, 0, names, {ch('m'), kEnter}, 13,
       "ABCDEFGHIJKL"},
      {"on the fifth character it replaces it", "ABCDEFGHIJKL", 12, 0, names,
       {kHome, kRight, kRight, kRight, kRight, ch('x'), kEnter}, 13, "ABCDXFGHIJKL"},
      {"yes/no takes y as typed and refuses 7", "", 1, 0, kAcceptYesNo, {ch('7'), ch('y'), kEnter}, 13, "y"},
      {"yes/no refuses other letters", "", 3, 0, kAcceptYesNo | kAcceptLetters, {ch('x'), ch('N'), kEnter}, 13, "N"},
      {"Esc after edits gives the initial text back", "OLD", 12, 0, names, {kBackspace, ch('y'), kEsc}, -1, "OLD"},
      {"a TAB is stored as a character", "", 5, 0, digits, {ch('1'), kTab, ch('2'), kEnter}, 13, "1\t2"},
      {"bit 0x0400 refuses it", "", 5, 0, digits | kRefuseTab, {ch('1'), kTab, ch('2'), kEnter}, 13, "12"},
      {"option 2: TAB ends the entry", "", 5, kEntryTabEnds, digits, {ch('1'), kTab}, 13, "1"},
      {"option 2: TAB on an empty text waits", "", 5, kEntryTabEnds, digits, {kTab, ch('4'), kTab}, 13, "4"},
      {"digits only", "", 5, 0, digits, {ch('a'), ch('9'), ch('-'), kEnter}, 13, "9"},
      {"F3 with option 4 cancels", "KEEP", 8, kEntryF3Cancels, text, {ch('x'), kF3}, -1, "KEEP"},
      {"F3 with bit 0x4000 answers 61", "KEEP", 8, 0, text | kF3Answers61, {ch('x'), kF3}, 61, "KEEP"},
      {"F3 otherwise is ignored", "", 8, 0, text, {kF3, ch('q'), kEnter}, 13, "q"},
      {"Ins inserts", "ACD", 8, 0, names, {kHome, kRight, kIns, ch('b'), kEnter}, 13, "ABCD"},
      {"insert mode at the maximum refuses", "ABCD", 4, 0, names, {kHome, kIns, ch('x'), kEnter}, 13, "ABCD"},
      {"Del removes under the cursor", "ABCD", 8, 0, names, {kHome, kDel, kEnter}, 13, "BCD"},
      {"Del at the end does nothing", "ABCD", 8, 0, names, {kEnd, kDel, kEnter}, 13, "ABCD"},
      {"Backspace removes before the cursor", "ABCD", 8, 0, names, {kEnd, kLeft, kBackspace, kEnter}, 13, "ABD"},
      {"Backspace at the start does nothing", "ABCD", 8, 0, names, {kHome, kBackspace, kEnter}, 13, "ABCD"},
      {"Left stops at the start, Right at the end", "AB", 8, 0, names,
       {kHome, kLeft, ch('x'), kRight, kRight, kRight, ch('y'), kEnter}, 13, "XBY"},
      {"upper-casing", "", 8, 0, text | kUpperCase, {ch('a'), ch('Z'), ch(' '), ch('q'), kEnter}, 13, "AZ Q"},
      {"blanks need bit 0x0040", "", 8, 0, names, {ch('a'), ch(' '), ch('b'), kEnter}, 13, "AB"},
      {"punctuation needs bit 0x0200", "", 8, 0, names, {ch('.'), ch('_'), ch('\\'), kEnter}, 13, "_"},
      {"a backslash with bit 0x0004", "", 8, 0, kAcceptBackslash, {ch('.'), ch('\\'), kEnter}, 13, "\\"},
      {"national letters with bit 0x0800", "", 8, 0, kAcceptNational, {byte(130), byte(156), byte(225), kEnter}, 13,
       "\x82\xE1"},
      {"codes from 128 up are no letters", "", 8, 0, text, {byte(130), byte(200), ch('k'), kEnter}, 13, "k"},
      {"control characters are ignored", "", 8, 0, text, {byte(1), byte(31), ch('k'), kEnter}, 13, "k"},
      {"bit 0x8000 starts at the start", "ABCD", 8, 0, names | kCursorAtStart, {ch('x'), kEnter}, 13, "XBCD"},
      {"option 1 starts at the entry start offset", "ABCD", 8, kEntryAtStartOffset, names, {ch('x'), kEnter}, 13,
       "ABXD", 2},
      {"a text past its field is cut to it", "ABCDEFG", 4, 0, names, {kEnter}, 13, "ABCD"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[64];
    // The filler makes a write past the field visible. Only the initial text and its NUL are laid
    // over it.
    std::memset(buffer, 0x55, sizeof buffer);
    std::memcpy(buffer, c.initial.c_str(), c.initial.size() + 1);
    // The offset is kept between calls, so it is set for each case, to 0 where the case names
    // none. Otherwise one case could change where the next one starts.
    set_entry_start_offset(c.start_offset);
    scr_set_cursor(5, 10);
    type(c.keys);
    EXPECT_EQ(text_entry(buffer, c.max_length, c.options, c.mask), c.result);
    EXPECT_EQ(std::string(buffer), c.answer);
    EXPECT_EQ(key::pending(), 0) << "every key read";
    // The byte checked is the first one after the longest answer and its NUL. It holds the filler
    // unless the initial text reached that far: ABCDEFG in a field of 4 becomes ABCD with its NUL
    // at index 4, and index 5 must still hold F.
    EXPECT_EQ(uint8_t(buffer[c.max_length + 1]), c.initial.size() <= size_t(c.max_length) ? 0x55 : uint8_t(c.initial[size_t(c.max_length) + 1]))
        << "nothing written past the field";
  }
}

// The entry draws at the cursor in the attribute set before it. It fills its whole width, so a
// text of three in a field of six is followed by three blanks in the same colour.
TEST_F(Painted, TheEntryFieldIsDrawnInTheCurrentAttribute) {
  scr_set_attr(0x1E);
  scr_set_cursor(7, 20);
  char buffer[16] = "AB";
  type({ch('c'), kEnter});
  ASSERT_EQ(text_entry(buffer, 6, 0, 0x0593), 13);
  for (int k = 0; k < 6; ++k) {
    const auto [c, a] = cell(7, 20 + k);
    EXPECT_EQ(c, "ABC   "[k]) << k;
    EXPECT_EQ(a, 0x1E) << k;
  }
  EXPECT_EQ(cell(7, 26), std::make_pair(uint8_t(' '), uint8_t(0x07))) << "nothing past the field";
  EXPECT_EQ(painter().attribute, 0x1E);
  EXPECT_EQ(painter().row, 7);
  // The cursor is left after the last character, 20 + 3 = 23, and the entry does not put it back
  // to the start of the field.
  EXPECT_EQ(painter().column, 23);

  // Deleting rewrites the tail and blanks the cell after it.
  scr_set_cursor(7, 20);
  type({kHome, kDel, kEsc});
  ASSERT_EQ(text_entry(buffer, 6, 0, 0x0593), -1);
  // The comparison with two characters works because the dumped rows end at their last non-blank
  // character. It shows that the old C in the third cell was blanked.
  EXPECT_EQ(rows()[7].substr(20, 6), "BC") << "Esc leaves what was typed on the screen";
  // Esc gives back the text as it was when this entry began, which is the ABC left by the first
  // entry and not the AB before it.
  EXPECT_STREQ(buffer, "ABC");
}

TEST_F(Painted, ABreakEndsTheRunFromInsideAnEntry) {
  char buffer[8] = "AB";
  type({ch('x')});
  // The break is noticed while the key is read, so the run ends by an exception before x can
  // change the buffer.
  oscom::BREAK.put(1);
  scr_set_cursor(2, 2);
  EXPECT_THROW(text_entry(buffer, 6, 0, 0x0593), EndRun);
  // The flag lies in a shared common block. Left set, it would end the next key read as well.
  oscom::BREAK.put(0);
  EXPECT_STREQ(buffer, "AB") << "the key read with the break is not taken";
}

// Counted texts (length byte, characters, NUL) and the table of their far
// pointers, in the chain.
farptr counted_table(const std::vector<std::string>& texts) {
  // The table takes four bytes for each far pointer. Every text gets a block of its own, two bytes
  // longer than its characters to hold the length byte and the NUL.
  const farptr table = allocate(uint32_t(4 * texts.size()));
  for (size_t k = 0; k < texts.size(); ++k) {
    const farptr t = allocate(uint32_t(texts[k].size() + 2));
    uint8_t* b = mem::at(t, uint32_t(texts[k].size() + 2));
    b[0] = uint8_t(texts[k].size());
    std::memcpy(b + 1, texts[k].data(), texts[k].size());
    // Slot k lies 4k bytes into the table and takes the far pointer itself, not a host address,
    // because the list follows it within the chain.
    st<uint32_t>(mem::at(mem::add(table, int64_t(4 * k)), 4), t);
  }
  return table;
}

TEST_F(Painted, ThePickListStartsOnTheStartItemAgainAfterHelp) {
  std::vector<std::string> names;
  for (int k = 0; k < 20; ++k) names.push_back("ITEM" + std::to_string(k));
  const farptr items = counted_table(names);
  // A title is passed as the counted text itself, so the pointer is read out of the first slot of
  // a one-entry table.
  const farptr title = ld<uint32_t>(mem::at(counted_table({"CHOOSE"}), 4));
  // The help buffer and the window records, which stay for the run once
  // taken.
  type({ch('k')});
  // Help and a window record are used once before the loop. Their blocks stay in the chain, and
  // taking them only now would make the chain length differ before and after the first case.
  show_help(0xF000, 2);
  window_record(0);
  const int16_t twenty = 20, five = 5;
  put_text(3, 0, "under the list");
  const std::vector<std::string> before = rows();
  // The list starts on item 3. Twenty items do not fit the window, so help builds the list again
  // from the start item: Down, Down, F1, a key for the help and Enter give 3, not 5. Five items
  // fit, and there Down and F1 keep item 4.
  struct Case {
    const char* what;
    const int16_t* count;
    farptr title;
    std::vector<Key> keys;
    int16_t answer;
    int result;
  } cases[] = {
      {"Enter at once", &twenty, title, {kEnter}, 3, 3},
      {"Down then Enter", &twenty, title, {kDown, kEnter}, 4, 4},
      {"F1, a key for the help, Enter", &twenty, title, {kF1, ch('k'), kEnter}, 3, 3},
      {"Down, F1: back on the start item", &twenty, title, {kDown, kDown, kF1, ch('k'), kEnter}, 3, 3},
      {"Down, F1 without a title", &twenty, 0, {kDown, kF1, ch('k'), kEnter}, 3, 3},
      {"a list that fits keeps its item across F1", &five, 0, {kDown, kF1, ch('k'), kEnter}, 4, 4},
      {"Esc", &twenty, title, {kDown, kEsc}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type(c.keys);
    // No case expects 99, so an answer that was never written shows up.
    int16_t answer = 99;
    const int blocks = chain_length();
    EXPECT_EQ(pick_list(&answer, items, c.count, c.title, 3, -1, -1, 12, 20, 2, 6, 0xF000), c.result);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(key::pending(), 0);
    EXPECT_EQ(rows(), before) << "the screen under the list is back";
    EXPECT_EQ(chain_length(), blocks) << "the save buffer and title list released";
    // A window slot still marked in use would mean that a window of the list or of its help was
    // not closed, on Esc as much as on Enter.
    for (const WindowSlot& s : run().slots) EXPECT_FALSE(s.in_use);
    EXPECT_EQ(painter().display_switch, 1);
  }
}

TEST(CharacterTests, ClassesAndSearches) {
  for (int c = 0; c < 256; ++c) {
    // The national letters are codes 128 to 155, 157 and 225. The gap at 156 is deliberate in the
    // table, and the entry cases refuse the same code.
    const bool national = (c >= 128 && c <= 155) || c == 157 || c == 225;
    EXPECT_EQ(is_national_letter(c), national ? 1 : 0) << c;
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // This test and the one for punctuation promise only a nonzero answer, whereas the one for
    // national letters answers exactly 1.
    EXPECT_EQ(is_letter_or_digit(c) != 0, alnum) << c;
    const bool punct = c > 32 && c < 127 && !alnum;
    EXPECT_EQ(is_punctuation(c) != 0, punct) << c;
  }
  // The character is passed by address. The NUL that ends the text is not part of it, so searching
  // for a NUL finds nothing.
  const char nul = '\0', star = '*', a = 'a';
  EXPECT_EQ(char_in_text("abc", &a), 1);
  EXPECT_EQ(char_in_text("abc", &star), 0);
  EXPECT_EQ(char_in_text("abc", &nul), 0) << "never the NUL";
  EXPECT_EQ(char_index('c', "abcabc"), 2);
  EXPECT_EQ(char_index('z', "abc"), -1);
  EXPECT_EQ(char_index(0, "abc"), -1);
  // The argument 0xDB is positive, while the same byte in a text is negative where char is signed.
  // The search must compare them as bytes to find index 1.
  EXPECT_EQ(char_index(0xDB, "x\xDBy"), 1);
}

}  // namespace
