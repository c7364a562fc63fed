// Whole PAINT runs driven by keys in the keyboard ring: each command the
// key loop reaches (line drawing, the character picker, the field picker
// and moving, the letter and colour commands, Home, End, Tab, the page
// keys) leaves its mark in the block that F4 saves, read back from the
// file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "host_loader.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "temp_dir.h"

// Runs the exported PAINT entry point from start to finish for each row of a case table and
// compares the saved file byte for byte with an expected block. The fixture loads the module,
// fills shared blocks with a small two-field master and turns a key script into ring records.
// Small helpers join scripts with + and build the expected text from painted rows. The order
// matters: the blocks, the file name and the whole script must be in place before PAINT is called,
// and the file is read only after it returns.
QN_EXPORT void PAINT();

namespace {

using namespace qn;
using namespace qn::design;

struct Key {
  uint8_t ch, scan;
};
// A plain character goes in with scan code 0, while the named keys below carry a scan code, and
// those with character 0 are told apart by it alone.
Key ch(char c) { return {uint8_t(c), 0}; }
constexpr Key kEnter{13, 0x1C}, kEsc{27, 1}, kTab{9, 0x0F}, kF2{0, 60}, kF4{0, 62}, kF6{0, 64}, kHome{0, 71},
    kEnd{0, 79}, kUp{0, 72}, kDown{0, 80}, kLeft{0, 75}, kRight{0, 77}, kPgDn{0, 81}, kPgUp{0, 73},
    kAltB{0, 48}, kAltC{0, 46}, kAltG{0, 34}, kAltI{0, 23}, kAltU{0, 22};

struct PaintLoop : ::testing::Test {
  test::Host host;
  test::TempDir dir{"designer-loop-", "/tmp"};

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNCORE"), "QNCORE"));
    ASSERT_NE(refresh, nullptr);
    refresh(commons());
    envir::COLOUR_SCREEN_16.put(1);
    headcm::DESIGN_MODE.put(0);
    headcm::DESIGN_NEW_MASTER.put(0);
    headcm::DESIGN_BLOCK_WANTED.put(0);
    penvir::DESIGN_FIELD_COLOUR_KEPT.put(0);
    // EMP: EMP_ID A6, LAST_NAME A12 in one segment.
    std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "EMP     ", 8);
    const char* names[] = {"EMP_ID", "LAST_NAME"};
    const char* formats[] = {"A6      ", "A12     "};
    // Two fields are declared, so the loop below fills entries 1 and 2; the block tables count
    // from 1 and the local arrays from 0, hence k - 1.
    recdes::OWN_FIELDS.put(2);
    for (uint32_t k = 1; k <= 2; ++k) {
      std::string name = names[k - 1];
      // The copy below takes exactly 12 bytes, so the name is padded first: EMP_ID has 6
      // characters and gets 6 blanks. Without the padding the copy would run past the end of the
      // string's text.
      name.resize(12, ' ');
      std::memcpy(recdes::field_name(k).ptr(), name.data(), 12);
      // Twelve blanks leave the field without an alias.
      std::memcpy(recdes::field_alias(k).ptr(), "            ", 12);
      std::memcpy(recdes::field_format(k).ptr(), formats[k - 1], 8);
      recdes::FIELD_SEGMENT.at(k).put(1);
    }
    levcm::SEGMENT_COUNT.put(1);
    levcm::TYPE.at(1).put(1);
    std::memcpy(levcm::segment_name(1).ptr(), "S1      ", 8);
  }

  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // PAINT on `name` with the keys typed, F4 and "yes" after them.  The
  // run starts with the menu bar open: Esc first closes it.
  void paint(const std::string& name, std::vector<Key> keys, bool save = true) {
    keys.insert(keys.begin(), kEsc);
    std::string dos = "C:" + path(name);
    for (char& c : dos)
      if (c == '/') c = '\\';
    // The name is copied without a terminating zero, so its length has to be put beside it.
    headcm::DESIGN_NAME_LENGTH.put(int16_t(dos.size()));
    std::memcpy(headcm::DESIGN_NAME.ptr(), dos.data(), dos.size());
    if (save) {
      keys.push_back(kF4);
      keys.push_back(kEnter);
    }
    auto* keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
    // PAINT runs inside this same call, so no key can be added once it has started: the ring must
    // take the whole script first, including the answers to every prompt. A refused key ends
    // paint() here, before PAINT is started.
    for (Key k : keys) {
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = k.ch;
      rec[1] = k.scan;
      ASSERT_NE(keyboard(key::PUT, rec), 0);
    }
    PAINT();
    // A key left over means PAINT ended earlier than the script expected, even if the saved block
    // happens to match.
    EXPECT_EQ(key::pending(), 0) << "every key was read";
  }
  std::string file(const std::string& name) const {
    // Binary mode keeps the CR LF pairs that the expected blocks contain. A file that was never
    // written reads as an empty string, so the comparison fails.
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::vector<Key> text(const std::string& s) {
  std::vector<Key> k;
  for (char c : s) k.push_back(ch(c));
  return k;
}
// A braced list cannot be an operand of +, so this wraps it into a vector that can be joined with
// text().
std::vector<Key> keys(std::initializer_list<Key> k) { return std::vector<Key>(k); }
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The block of a form with these painted rows.
std::string form(const std::vector<std::string>& rows) {
  std::string s = "FORM START 1 \r\n";
  for (const std::string& r : rows) s += "\"" + r + "\"\r\n";
  return s + "-*\r\nEND\r\n";
}
// Text on line 1 and on line 21 (where the second page's colours are
// said again), or on line 20 with `last`.
std::vector<std::string> second_page_rows(const std::string& first, const std::string& line21,
                                          const std::string& last = "") {
  std::vector<std::string> rows = {"<.I. <1>" + first};
  for (int k = 2; k <= 19; ++k) rows.push_back(" ");
  if (!last.empty()) {
    rows.push_back(last);
    return rows;
  }
  rows.push_back(" ");
  rows.push_back("<.I. <1>" + line21);
  return rows;
}
// A on line 1, B on line 21 (the second page), C on line 1 again.
std::vector<std::string> page_rows() {
  std::vector<std::string> rows = {"<.I. <1>A C"};
  for (int k = 2; k <= 20; ++k) rows.push_back(" ");
  rows.push_back("<.I. <1> B");
  return rows;
}

// The number after a field is the next free column. "Employee " fills columns 1 to 9, so EMP_ID
// has its marker in 10, its six cells in 11 to 16 and a closing marker in 17, giving <18>. Display
// only drops the closing marker, giving <17>, and moving the field two columns right gives <20>.
TEST_F(PaintLoop, EachJoinedCommandLeavesItsMarkInTheSavedBlock) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::string block;
  } cases[] = {
      {"line drawing: right, right, down, down, then off", keys({kF2, kRight, kRight, kDown, kDown, kF2}),
       form({"<.I. <1>\xC4\xC4\xBF", "  \xB3"})},
      {"line drawing with the pen up draws nothing", keys({kF2, kAltU, kRight, kRight, kF2}) + text("A"),
       form({"<.I. <1>  A"})},
      {"+ while drawing steps to the double line", keys({kF2}) + text("+") + keys({kRight, kRight, kF2}),
       form({"<.I. <1>\xCD\xCD"})},
      {"+ on a field gives it the next foreground",
       text("Employee ") + keys({kF6, kDown, kEnter}) + text("+"), form({"<.I. <1>Employee <.B.EMP_ID><18>"})},
      {"Alt-B on a field makes it blink (F)",
       text("Employee ") + keys({kF6, kDown, kEnter, kAltB}), form({"<.I. <1>Employee <.FI.EMP_ID><18>"})},
      {"the character picker: Right once is 177", keys({kAltG, kRight, kEnter}), form({"<.I. <1>\xB1"})},
      {"the field picker places EMP_ID", text("Employee ") + keys({kF6, kDown, kEnter}),
       form({"<.I. <1>Employee <EMP_ID><18>"})},
      {"a letter on a field: D makes it display only",
       text("Employee ") + keys({kF6, kDown, kEnter}) + text("d"),
       form({"<.I. <1>Employee <D.EMP_ID><17>"})},
      {"Alt-I then T makes the field turnaround",
       text("Employee ") + keys({kF6, kDown, kEnter, kAltI}) + text("t"),
       form({"<.I. <1>Employee <T.EMP_ID><18>"})},
      {"F6 on a field moves it", text("Employee ") + keys({kF6, kDown, kEnter, kF6, kRight, kRight, kEnter}),
       form({"<.I. <1>Employee   <EMP_ID><20>"})},
      {"Home goes to column 1, End past the last cell", text("ABC") + keys({kHome}) + text("X") +
                                                             keys({kEnd}) + text("Y"),
       form({"<.I. <1>XBCY"})},
      {"Tab goes to the next field",
       keys({kF6, kDown, kEnter, kHome, kDown, kF6, kDown, kDown, kEnter, kHome, kUp, kTab}) + text("d"),
       form({"<.I. <1><EMP_ID><9>", "<D.LAST_NAME><14>"})},
      {"Home twice goes to the top of the view", keys({kDown, kDown}) + text("B") + keys({kHome, kHome}) + text("X"),
       form({"<.I. <1>X", " ", "B"})},
      {"Home three times from the second page goes back to line 1",
       keys({kPgDn}) + text("P") + keys({kHome, kHome, kHome}) + text("Q"), form(second_page_rows("Q", "P"))},
      {"End twice goes to the last view row", text("A") + keys({kEnd, kEnd}) + text("Z"), form(second_page_rows("A", "", "Z"))},
      {"End three times goes past the last used line",
       keys({kDown, kDown}) + text("CD") + keys({kUp, kUp, kEnd, kEnd, kEnd}) + text("E"), form({" ", " ", "CDE"})},
      {"Tab with no field does nothing", text("A") + keys({kTab}) + text("B"), form({"<.I. <1>AB"})},
      {"Tab on the last field wraps to the first",
       keys({kF6, kDown, kEnter, kHome, kDown, kF6, kDown, kDown, kEnter, kTab}) + text("d"),
       form({"<.I. <1><D.EMP_ID><8>", "<LAST_NAME><15>"})},
      {"PgDn shows the next page, PgUp the first", text("A") + keys({kPgDn}) + text("B") +
                                                        keys({kPgUp}) + text("C"),
       form(page_rows())},
      {"Alt-C picks the colour typed with", keys({kAltC, kDown, kEnter}) + text("X"),
       form({"<.B. <1>X<.I.<2> "})},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new file name for each case keeps a block saved by an earlier one out of the comparison.
    const std::string name = "F" + std::to_string(++n) + ".QEX";
    paint(name, c.keys);
    EXPECT_EQ(file(name), c.block);
  }
}

}  // namespace

