// The engine's screen services: colour scheme, the colour hand-over,
// cursor shapes, the line editor and the small text routines.  The test
// program stands in for the outside screen and keyboard modules: it
// registers itself under their names, so QNCORE binds the entries below.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/screen_module.h"
#include "qn/screen_services.h"

using namespace qn;
using namespace qn::screen;

namespace fake {
struct Call {
  int function;
  std::vector<intptr_t> args;
};
std::vector<Call> calls;
// Holds 2000 character cells in one run, where cell = row * 80 + column. Attributes are not kept
// here. Nothing refills it between edits, so a test should look just at the cells it caused to be
// written.
std::string screen(2000, ' ');
int cursor = 0;
int16_t shape = 1;
int16_t attribute = 0x1E;
std::vector<int16_t> keys;
// Index of the next scripted key. It has to go back to 0 whenever keys is replaced, or the new
// script would be entered part way through.
size_t next_key = 0;
// Zero means no key counts as Enter. KEYENTER tests for zero first, so a key code of 0 cannot
// match by accident.
int16_t enter_equivalent = 0;
// The cursor place reported by function 0x18. An edit started with position -1 lands here: 3 * 80
// + 7 = cell 247.
uint8_t saved_row = 3, saved_col = 7;

// Reduces the log to its function numbers, in call order, so that a test can check the sequence
// apart from the arguments.
std::vector<int> functions() {
  std::vector<int> f;
  for (const Call& c : calls) f.push_back(c.function);
  return f;
}
}  // namespace fake

// The function number decides how many arguments follow and of what kind, and each one is passed
// by reference. A case must take its arguments in the caller's order, because va_arg cannot check
// or skip them.
QN_EXPORT void SCREEN(const int16_t* function_ref, ...) {
  va_list ap;
  va_start(ap, function_ref);
  int16_t function = *function_ref;
  // Takes the next argument as a reference to a 16-bit number and widens it. Each call moves ap on
  // by one, so two calls must not stand where their order is unspecified, such as inside one
  // argument list.
  auto number = [&] { return static_cast<intptr_t>(*va_arg(ap, const int16_t*)); };
  fake::Call call{function, {}};
  switch (function) {
    case 0x02: {
      const char* text = va_arg(ap, const char*);
      // Separate declarators are evaluated from left to right, so the count is read before the
      // position.
      int n = static_cast<int>(number()), pos = static_cast<int>(number());
      call.args = {n, pos};
      // A text that would run past cell 1999 is cut there, which keeps the write inside the
      // buffer.
      for (int i = 0; i < n && pos + i < 2000; ++i) fake::screen[static_cast<size_t>(pos + i)] = text[i];
      break;
    }
    case 0x08: fake::cursor = static_cast<int>(number()); call.args = {fake::cursor}; break;
    case 0x17: call.args = {number()}; break;
    // The row and column go back through byte pointers, so number(), which reads 16-bit words,
    // cannot be used for them.
    case 0x18: {
      uint8_t* row = va_arg(ap, uint8_t*);
      uint8_t* col = va_arg(ap, uint8_t*);
      *row = fake::saved_row;
      *col = fake::saved_col;
      break;
    }
    case 0x19: *va_arg(ap, int16_t*) = fake::attribute; break;
    // One function for both directions: a nonzero first argument stores the caller's shape, zero
    // hands the present one back. The word is logged before either happens, so for a query the log
    // holds what the caller passed in.
    case 0x1A: {
      intptr_t set = number();
      int16_t* word = va_arg(ap, int16_t*);
      call.args = {set, *word};
      if (set)
        fake::shape = *word;
      else
        *word = fake::shape;
      break;
    }
    // Other functions are logged with no arguments and change nothing. Function 0x09 is one of
    // these, so a call to it leaves fake::cursor as it was.
    default: break;
  }
  va_end(ap);
  fake::calls.push_back(call);
}

// Unlike SCREEN, this entry takes its arguments by value, and they arrive as int. Functions other
// than the two handled here are logged by number alone.
QN_EXPORT int16_t _QRNSCR(int function, ...) {
  va_list ap;
  va_start(ap, function);
  fake::Call call{function, {}};
  if (function == 0x0300) {  // (position, count, cell)
    const int position = va_arg(ap, int), count = va_arg(ap, int), cell = va_arg(ap, int);
    call.args = {position, count, cell};
  }
  if (function == 0x1600) call.args = {va_arg(ap, int)};
  va_end(ap);
  fake::calls.push_back(call);
  return 0;
}

// The wash has no function number of its own, so 0x7777 marks it in the common log and its order
// among the other calls stays visible.
QN_EXPORT void _VIDWASH(int attribute) { fake::calls.push_back({0x7777, {attribute}}); }
// When the script runs out, Esc is returned without end. An editor that wants more keys than a
// test supplied therefore stops with code -1 instead of looping.
QN_EXPORT int16_t GETKEY() { return fake::next_key < fake::keys.size() ? fake::keys[fake::next_key++] : static_cast<int16_t>(KEY_ESC); }
QN_EXPORT int16_t KEYENTER(const int16_t* key) { return fake::enter_equivalent != 0 && *key == fake::enter_equivalent; }

extern "C" {
// These variables need default visibility to be found by name from outside the program, as the
// functions are. The three sizes must agree with each other and with fake::screen: 80 * 25 = 2000.
__attribute__((visibility("default"))) int16_t _SCREEN_SIZE = 2000;
__attribute__((visibility("default"))) int16_t _SCREEN_COLS = 80;
__attribute__((visibility("default"))) int16_t _SCREEN_ROWS = 25;
__attribute__((visibility("default"))) uint32_t _COL_ATTR = 0;
// Indexed by colour number, 0 to 15. The contents are zero until a test fills them.
alignas(16) __attribute__((visibility("default"))) uint8_t _COLOR_ATTRIBUTES[16];
alignas(16) __attribute__((visibility("default"))) uint8_t _MONO_ATTRIBUTES[16];
}

namespace {

using LineditFn = int32_t(int16_t, int16_t, int16_t, int16_t, uint8_t*, int16_t, const int16_t*, int16_t*);

struct Screen : ::testing::Test {
  test::Host host;
  // /proc/self/exe is the running program itself on Linux. Both names are registered before
  // docomminit, so they already stand when the host starts up.
  void SetUp() override {
    mod::register_program("QNSCREEN", "/proc/self/exe");
    mod::register_program("QNKEYIN", "/proc/self/exe");
    ASSERT_EQ(host.docomminit(1), 0);
  }

  // F is a plain function type such as void(), and the result is a pointer to call. The entry is
  // found by name alone, so a wrong F is not noticed by the compiler.
  template <typename F>
  F* core(const char* name) {
    return test::core_fn<F>(name);
  }

  // What one LINEDIT call left behind. In result, word 0 repeats the return code, 1 is the text
  // length, 2 the cursor, 3 the number of changes, and 4 is written when LINEDIT_WHOLE is given.
  struct Edit {
    int32_t code;
    std::string text;
    int16_t result[5];
    int beeps;
  };

  // Runs LINEDIT once over a scripted set of keys. The size of text is the field width and
  // text_length the part in use, so "ab   " with 2 is a five-cell field holding two characters.
  // Position 160 is row 2, column 0; -1 asks for the place where the cursor stands.
  Edit edit(std::string text, int16_t text_length, std::vector<int16_t> keys, int16_t flags = 0,
            const int16_t* end_keys = nullptr, int16_t position = 160) {
    fake::keys = std::move(keys);
    fake::next_key = 0;
    // Clearing the log here lets a test index fake::calls from the first call of this edit.
    fake::calls.clear();
    Edit e{};
    // The count runs on through the whole program, so the rings of this edit are found as a
    // difference.
    int beeps = ui::beep_count();
    // LINEDIT works on the local copy in text, which is why e.text is filled after the call.
    e.code = core<LineditFn>("LINEDIT")(0, text_length, static_cast<int16_t>(text.size()), position,
                                        reinterpret_cast<uint8_t*>(text.data()), flags, end_keys, e.result);
    e.beeps = ui::beep_count() - beeps;
    e.text = text;
    return e;
  }
};

}  // namespace

TEST_F(Screen, TheDefaultEndKeysAreEnterTabAndShiftTab) {
  // The first word of an end-key list is its count, so this is a list with no keys. It must act
  // the same as a null pointer.
  const int16_t empty[] = {0};
  for (const int16_t* list : {static_cast<const int16_t*>(nullptr), empty}) {
    EXPECT_EQ(edit("abc", 3, {KEY_ENTER}, 0, list).code, 0);
    EXPECT_EQ(edit("abc", 3, {KEY_TAB}, 0, list).code, 1);
    EXPECT_EQ(edit("abc", 3, {KEY_SHIFT_TAB}, 0, list).code, 2);
  }
}

// Each row is one edit with its outcome. Take "typing overwrites and extends the text": End puts
// the cursor at 2, 'c' makes "abc" with length 3, Home goes to 0 and 'A' replaces 'a'. That leaves
// length 3, cursor 1 and 2 changes.
TEST_F(Screen, LineEditing) {
  // A count, then the keys. The code an edit returns is the key's place in the list from 0, so
  // Right gives 1 here. An arrow in the list still moves the cursor while it can, and ends the
  // edit when it has nowhere to go.
  const int16_t right_ends[] = {2, KEY_ENTER, KEY_RIGHT};
  const int16_t left_ends[] = {2, KEY_ENTER, KEY_LEFT};
  const int16_t home_end[] = {3, KEY_ENTER, KEY_HOME, KEY_END};
  struct Case {
    const char* name;
    std::string text;
    int16_t length;
    std::vector<int16_t> keys;
    // In these rows 0x200 limits typing to numbers, 0x400 lets the cursor go past the text, and
    // 0x2000 makes a first typed character replace the old value. 0x2200 is the first and the last
    // together.
    int16_t flags;
    const int16_t* end_keys;
    // Esc gives -1 and F3 gives -2, outside the range of list places. In those rows the text comes
    // back untouched although one change is still reported.
    int32_t code;
    std::string want;
    // Clearing a fresh field counts as a change of its own: typing 3100 over "   3000.00" gives 5
    // changes for 4 characters. The cursor is reported inside the field, so a full two-cell field
    // gives 1, not 2.
    int16_t text_length, cursor, changes;
    int beeps;
  } cases[] = {
      {"Right moves inside the text and ends on the last position", "abcde", 5,
       {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 0, right_ends, 1, "abcde", 5, 4, 0, 0},
      {"Right stops at the text end", "ab   ", 2, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 0, right_ends, 0,
       "ab   ", 2, 2, 0, 0},
      {"Right past the text with flag 0x400", "ab   ", 2, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 0x400,
       right_ends, 0, "ab   ", 2, 3, 0, 0},
      {"Left ends only at position 0", "abc", 3, {KEY_END, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT}, 0, left_ends, 1,
       "abc", 3, 0, 0, 0},
      {"Home and End end when pressed twice", "abc", 3, {KEY_END, KEY_HOME, KEY_END, KEY_END}, 0, home_end, 2, "abc",
       3, 2, 0, 0},
      {"typing overwrites and extends the text", "ab   ", 2, {KEY_END, 'c', KEY_HOME, 'A', KEY_ENTER}, 0, nullptr, 0,
       "Abc  ", 3, 1, 2, 0},
      {"a full field in insert mode rings and changes nothing", "abcde", 5, {KEY_INSERT, 'x', KEY_ENTER}, 0, nullptr, 0,
       "abcde", 5, 0, 0, 1},
      {"insert mode moves the rest right", "abc  ", 3, {KEY_RIGHT, KEY_INSERT, 'x', KEY_ENTER}, 0, nullptr, 0, "axbc ",
       4, 2, 1, 0},
      {"Delete and Backspace pull the rest left", "abcd", 4, {KEY_DELETE, KEY_END, KEY_BACKSPACE, KEY_ENTER}, 0,
       nullptr, 0, "bc  ", 2, 2, 2, 0},
      {"Backspace at 0 rings", "abc", 3, {KEY_BACKSPACE, KEY_ENTER}, 0, nullptr, 0, "abc", 3, 0, 0, 1},
      {"Ctrl-End blanks to the text end", "hello world", 11,
       {KEY_CTRL_RIGHT, KEY_CTRL_END, KEY_ENTER}, 0, nullptr, 0, "hello      ", 6, 6, 1, 0},
      {"word moves", "one two;three", 13, {KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, KEY_CTRL_LEFT, KEY_ENTER}, 0, nullptr, 0,
       "one two;three", 13, 4, 0, 0},
      {"an unknown extended key rings", "abc", 3, {0x3B00, KEY_ENTER}, 0, nullptr, 0, "abc", 3, 0, 0, 1},
      {"numeric: '-' after a digit rings", "     ", 0, {'1', '-', KEY_ENTER}, 0x200, nullptr, 0, "1    ", 1, 1, 1, 1},
      {"numeric: '-' into a blank field is taken", "     ", 0, {'-', '2', '.', '5', KEY_ENTER}, 0x200, nullptr, 0,
       "-2.5 ", 4, 4, 4, 0},
      {"numeric: a letter rings", "     ", 0, {'a', KEY_ENTER}, 0x200, nullptr, 0, "     ", 0, 0, 0, 1},
      {"the last position keeps the cursor and the cell after it takes nothing", "ab", 0, {'x', 'y', 'z', KEY_ENTER},
       0, nullptr, 0, "xy", 2, 1, 2, 1},
      {"Backspace at the field's end takes the last character", "ab", 0, {'x', 'y', 'z', KEY_BACKSPACE, 'q', KEY_ENTER},
       0, nullptr, 0, "xq", 2, 1, 4, 1},
      {"a move at the field's end lets the last cell be typed over", "ab", 0, {'x', 'y', KEY_LEFT, KEY_RIGHT, 'z',
       KEY_ENTER}, 0, nullptr, 0, "xz", 2, 1, 3, 0},
      {"fresh: typing starts a new value", "   3000.00", 10, {'3', '1', '0', '0', KEY_ENTER}, 0x2200, nullptr, 0,
       "3100      ", 4, 4, 5, 0},
      {"fresh: a sign starts a new value too", "     12", 7, {'-', '5', KEY_ENTER}, 0x2200, nullptr, 0, "-5     ", 2, 2,
       3, 0},
      {"fresh: a move first keeps the old value", "   3000.00", 10,
       {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, '1', KEY_ENTER}, 0x2200, nullptr, 0, "   3100.00", 10, 5, 1, 0},
      {"fresh: Del first edits the old value", "SMITH", 5, {KEY_DELETE, 'X', KEY_ENTER}, 0x2000, nullptr, 0, "XITH ",
       4, 1, 2, 0},
      {"typing into the last position acts as Right with 0x400", "ab", 0, {'x', 'y'}, 0x400, right_ends, 1, "xy", 2,
       1, 2, 0},
      {"with 0x400 the field stays at its end", "ab", 0, {'x', 'y', 'z', KEY_ENTER}, 0x400, nullptr, 0, "xy", 2, 1, 2,
       1},
      {"Esc leaves the caller's text", "abc", 3, {'x', KEY_ESC}, 0, nullptr, -1, "abc", 3, 1, 1, 0},
      {"F3 leaves the caller's text", "abc", 3, {'x', KEY_F3}, 0, nullptr, -2, "abc", 3, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edit e = edit(c.text, c.length, c.keys, c.flags, c.end_keys);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.result[0], c.code);
    EXPECT_EQ(e.text, c.want);
    EXPECT_EQ(e.result[1], c.text_length);
    EXPECT_EQ(e.result[2], c.cursor);
    EXPECT_EQ(e.result[3], c.changes);
    EXPECT_EQ(e.beeps, c.beeps);
  }
}

TEST_F(Screen, WithTheWholeFlagTheResultSaysWhatDidNotFit) {
  const int16_t whole = LINEDIT_WHOLE;
  // Six cells and eight characters: '5' and '6' are refused with a ring each, yet word 4 is 1, so
  // it is a yes or no and not a count.
  Edit e = edit("      ", 0, {'D', '0', '0', '0', '0', '4', '5', '6', KEY_ENTER}, whole);
  EXPECT_EQ(e.text, "D00004");
  EXPECT_EQ(e.result[4], 1) << "two characters did not fit";
  EXPECT_EQ(e.beeps, 2);
  e = edit("      ", 0, {'D', '0', '0', '0', '0', '4', KEY_ENTER}, whole);
  EXPECT_EQ(e.result[4], 0) << "a value that fills the field fits";
  // End puts the cursor at 5, 'S' fills the sixth cell, 'X' is refused, and Backspace takes the
  // 'S' away again.
  e = edit("SMITH ", 5, {KEY_END, 'S', 'X', KEY_BACKSPACE, KEY_ENTER}, whole);
  EXPECT_EQ(e.text, "SMITH ");
  EXPECT_EQ(e.result[4], 1) << "a refused character stays said after the field was mended";
  // 7 is a marker that LINEDIT would not leave by itself. The call is made directly because edit()
  // starts with a zeroed record and would wipe the marker.
  e.result[4] = 7;
  fake::keys = {'a', KEY_ENTER};
  fake::next_key = 0;
  std::string t = "   ";
  core<LineditFn>("LINEDIT")(0, 0, 3, 160, reinterpret_cast<uint8_t*>(t.data()), 0, nullptr, e.result);
  EXPECT_EQ(e.result[4], 7) << "without the flag the record has four words";
}

TEST_F(Screen, TheEditorShowsTheFieldAndRestoresTheCursor) {
  // A shape other than the normal 1, so that putting it back can be told from leaving the editing
  // cursor on.
  fake::shape = 2;
  Edit e = edit("abc", 3, {'X', KEY_ENTER}, 0, nullptr, -1);
  EXPECT_EQ(e.code, 0);
  int position = fake::saved_row * 80 + fake::saved_col;
  EXPECT_EQ(fake::screen.substr(static_cast<size_t>(position), 3), "Xbc");
  std::vector<int> f = fake::functions();
  // An assertion, not an expectation, because the lines below index from both ends of the list.
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(f[0], 0x18);
  EXPECT_EQ(f[1], 0x1A);
  EXPECT_EQ(fake::calls[2].function, 0x17);
  EXPECT_EQ(fake::calls[2].args[0], 1) << "the normal cursor while editing";
  EXPECT_EQ(f[f.size() - 2], 0x09) << "the cursor goes back";
  EXPECT_EQ(f.back(), 0x1A);
  EXPECT_EQ(fake::shape, 2) << "and takes its shape again";
  // The cursor was placed at each key.
  EXPECT_EQ(fake::cursor, position + 1);
}

TEST_F(Screen, AnEnterEquivalentKeyBecomesTabAndBlanksTheRest) {
  penvir::KEYBOARD_ENTER_KEYS.put(1);
  fake::enter_equivalent = 0x1C0A;
  // Two moves put the cursor at 2, so cells 2 to 5 are blanked when the special key arrives.
  Edit e = edit("abcdef", 6, {KEY_RIGHT, KEY_RIGHT, 0x1C0A});
  EXPECT_EQ(e.code, 1) << "Tab's place in the list";
  EXPECT_EQ(e.text, "ab    ");
  // With the setting off again, a plain Enter at cursor 1 must leave the rest of the text in
  // place.
  penvir::KEYBOARD_ENTER_KEYS.put(0);
  e = edit("abcdef", 6, {KEY_RIGHT, KEY_ENTER});
  EXPECT_EQ(e.text, "abcdef");
}

TEST_F(Screen, TheColourScheme) {
  // The first two rows differ in the mode alone, which changes just w232 and w234. The number in a
  // w name matches no index: w182 and w204 are compared with DISPLAY_COLOURS 0 and 5.
  struct Case {
    int16_t colour;
    uint8_t mode;
    int16_t popup, background, foreground, w182, w204, w232, w234, table540_1, table556_8;
  } cases[] = {
      {1, 21, 1, 5, 11, 11, 2, 15, 12, 11, 2},
      {1, 15, 1, 5, 11, 11, 2, 8, 1, 11, 2},
      {0, 27, 8, 1, 15, 1, 8, 1, 8, 1, 5},
      {1, 3, 1, 5, 11, 11, 2, 15, 12, -1, -1},
  };
  for (const Case& c : cases) {
    // The mode is a byte, and without the cast it would be printed as a character.
    SCOPED_TRACE(::testing::Message() << "colour " << c.colour << " mode " << int(c.mode));
    envir::COLOUR_SCREEN_16.put(c.colour);
    envir::SCREEN_MODE.put(c.mode);
    // -1 marks a table entry as not written. The row for mode 3 expects it to survive, so SETCLR
    // must leave both entries alone there.
    envir::TABLE_540.at(1).put(-1);
    envir::TABLE_556.at(8).put(-1);
    // Both halves are filled, so a store of just the low 16 bits would leave a value far from the
    // expected small number.
    envir::BACKGROUND_COLOUR_32.put(0x7FFF7FFF);
    core<void()>("SETCLR")();
    EXPECT_EQ(penvir::POPUP_COLOUR.get(), c.popup);
    EXPECT_EQ(envir::BACKGROUND_COLOUR_32.get(), c.background) << "the high half is cleared";
    EXPECT_EQ(envir::FOREGROUND_COLOUR_32.get(), c.foreground);
    EXPECT_EQ(penvir::DISPLAY_COLOURS[0].get(), c.w182);
    EXPECT_EQ(penvir::DISPLAY_COLOURS[5].get(), c.w204);
    EXPECT_EQ(penvir::SCHEME_COLOUR_232.get(), c.w232);
    EXPECT_EQ(penvir::SCHEME_COLOUR_234.get(), c.w234);
    EXPECT_EQ(envir::TABLE_540.at(1).get(), c.table540_1);
    EXPECT_EQ(envir::TABLE_556.at(8).get(), c.table556_8);
  }
}

TEST_F(Screen, TheAttributeOfTheScreenColoursGoesToTheHostConsole) {
  // The reversed table makes each entry differ from its index, so a colour number used without the
  // lookup gives a wrong attribute.
  for (int i = 0; i < 16; ++i) _COLOR_ATTRIBUTES[i] = static_cast<uint8_t>(15 - i), _MONO_ATTRIBUTES[i] = 7;
  // The selector is kept so that the far pointer FCATTR leaves in _COL_ATTR can be compared with
  // this very table.
  uint16_t sel = mem::adopt(_COLOR_ATTRIBUTES, 16);
  ASSERT_NE(sel, 0);
  // A reference into the loaded module, so the test both sees and sets the live value: -1 before
  // the first FCATTR, 1 after it, and 0 for ANSI off.
  int16_t& have = *static_cast<int16_t*>(mod::sym(mod::load("QNCORE"), "_HAVEANSI"));
  EXPECT_EQ(have, -1);
  envir::COLOUR_SCREEN_16.put(1);
  envir::BACKGROUND_COLOUR.put(5);
  envir::FOREGROUND_COLOUR.put(11);
  // Moves the console away from the top, otherwise the check for row 0 would pass without any
  // homing.
  host.fn<void(int16_t, int16_t)>("SETROWCOL")(9, 9);
  // Background 5 looks up 15 - 5 = 10 for the high four bits, and foreground 11 looks up 4 for the
  // low four: 164.
  EXPECT_EQ(core<int32_t()>("FCATTR")(), 10 * 16 + 4);
  EXPECT_EQ(have, 1);
  EXPECT_EQ(_COL_ATTR, mkfp(sel, 0));
  EXPECT_EQ(*host.fn<int16_t>("_STDIOCURROW"), 0) << "ANSI start-up homes the console";
  have = 0;
  EXPECT_EQ(core<int32_t()>("FCATTR")(), 7) << "ANSI off";
}

TEST_F(Screen, ClearWashCursorAndBell) {
  fake::calls.clear();
  core<void()>("CRTCLR")();
  ASSERT_EQ(fake::calls.size(), 3u);
  EXPECT_EQ(fake::calls[1].function, 0x0300);
  // The fill covers the whole screen from cell 0. A cell word has the attribute in its high byte
  // and the character in its low byte: 0x1E * 256 + 32 = 7712.
  EXPECT_EQ(fake::calls[1].args, (std::vector<intptr_t>{0, 2000, 0x1E * 256 + ' '}));
  EXPECT_EQ(fake::calls[2].function, 0x1600);
  fake::calls.clear();
  core<void()>("STCOLR")();
  ASSERT_EQ(fake::calls.size(), 2u);
  EXPECT_EQ(fake::calls[1].function, 0x7777);
  EXPECT_EQ(fake::calls[1].args[0], 0x1E);
  struct Shape {
    const char* routine;
    int shape;
  } shapes[] = {{"CURSOR_ON", 1}, {"CURSOR_OFF", 0}, {"CURSOR_BLOCK", 2}};
  for (const Shape& s : shapes) {
    fake::calls.clear();
    core<void()>(s.routine)();
    ASSERT_EQ(fake::calls.size(), 1u) << s.routine;
    EXPECT_EQ(fake::calls[0].function, 0x17);
    EXPECT_EQ(fake::calls[0].args[0], s.shape) << s.routine;
  }
  // The bell is checked through the same running count that edit() uses, so it is compared before
  // and after.
  int beeps = ui::beep_count();
  core<void()>("RINGBELL")();
  EXPECT_EQ(ui::beep_count(), beeps + 1);
  penvir::SCREEN_ROWS.put(25);
  penvir::SCREEN_COLUMNS.put(80);
  EXPECT_EQ(core<int32_t()>("RETROW")(), 25);
  EXPECT_EQ(core<int32_t()>("RETCOL")(), 80);
}

TEST_F(Screen, TextRoutines) {
  struct Lw {
    std::string in, out;
  } paths[] = {{"c:\\WORK\\DATA\\", "C:\\work\\data\\"}, {"D:\\Qrn\\File.MAS", "D:\\qrn\\File.MAS"},
               {"NOPATH.TXT", "NOPATH.TXT"}};
  // Copied by value, since PATHLW changes the string in place. The drive letter goes to upper case
  // and the directories to lower, while what follows the last backslash stays as it is.
  for (Lw p : paths) {
    core<void(char*)>("PATHLW")(p.in.data());
    EXPECT_EQ(p.in, p.out);
  }
  using Pk = int32_t(const uint8_t*, const int16_t*, const int16_t*, const uint8_t*, const int16_t*);
  // PKVFAS looks for the first character that belongs to the set. The start is counted from 1 and
  // the answer from that start: from 5 over 7 characters, "def,ghi" gives 4 for the comma. Zero
  // means none was found.
  const uint8_t* text = reinterpret_cast<const uint8_t*>("abc;def,ghi");
  const uint8_t* set = reinterpret_cast<const uint8_t*>(",;");
  struct Scan {
    int16_t position, count, want;
  } scans[] = {{1, 11, 4}, {5, 7, 4}, {5, 3, 0}, {9, 3, 0}};
  int16_t set_length = 2;
  for (const Scan& s : scans)
    EXPECT_EQ(core<Pk>("PKVFAS")(text, &s.position, &s.count, set, &set_length), s.want) << s.position;
  // The dashes show where writing stops, and the array's own zero byte still ends the string for
  // the comparison.
  char out[8] = "-------";
  // The count is a double and its fraction is dropped: 4.9 takes four characters, so the 'q' is
  // not copied.
  double count = 4.9;
  core<void(const double*, const uint8_t*, uint8_t*)>("UPCASE")(&count, reinterpret_cast<const uint8_t*>("ab1zq"),
                                                                reinterpret_cast<uint8_t*>(out));
  EXPECT_STREQ(out, "AB1Z---");
}
