// Whole RPAINT runs driven by keys in the keyboard ring: the sections
// reached with Ctrl-Up and Ctrl-Down, section 1 taking no typing, the
// block F4 saves read back from the file, and the run leaving nothing to
// run.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "temp_dir.h"

QN_EXPORT void RPAINT();

namespace {

using namespace qn;
using namespace qn::design;

struct Key {
  uint8_t ch, scan;
};
Key ch(char c) { return {uint8_t(c), 0}; }
constexpr Key kEnter{13, 0x1C}, kEsc{27, 1}, kTab{9, 0x0F}, kF2{0, 60}, kF4{0, 62}, kF6{0, 64}, kHome{0, 71},
    kEnd{0, 79}, kUp{0, 72}, kDown{0, 80}, kLeft{0, 75}, kRight{0, 77}, kPgDn{0, 81}, kPgUp{0, 73},
    kCtrlUp{0, 141}, kCtrlDown{0, 145}, kDel{0, 83}, kAltB{0, 48}, kAltC{0, 46}, kAltG{0, 34}, kAltI{0, 23}, kAltU{0, 22};

struct RpaintLoop : ::testing::Test {
  test::Host host;
  test::TempDir dir{"designer-loop-", "/tmp"};

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNCORE"), "QNCORE"));
    ASSERT_NE(refresh, nullptr);
    refresh(commons());
    envir::COLOUR_SCREEN_16.put(1);
    headcm::DESIGN_MODE.put(1);
    std::memcpy(recdes::FILE_NAME.ptr(), "EMP     ", 8);
    headcm::DESIGN_NEW_MASTER.put(0);
    headcm::DESIGN_BLOCK_WANTED.put(0);
    penvir::DESIGN_FIELD_COLOUR_KEPT.put(0);
    // EMP: EMP_ID A6, LAST_NAME A12 in one segment.
    std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "EMP     ", 8);
    const char* names[] = {"EMP_ID", "LAST_NAME"};
    const char* formats[] = {"A6      ", "A12     "};
    recdes::OWN_FIELDS.put(2);
    for (uint32_t k = 1; k <= 2; ++k) {
      std::string name = names[k - 1];
      name.resize(12, ' ');
      std::memcpy(recdes::field_name(k).ptr(), name.data(), 12);
      std::memcpy(recdes::field_alias(k).ptr(), "            ", 12);
      std::memcpy(recdes::field_format(k).ptr(), formats[k - 1], 8);
      recdes::FIELD_SEGMENT.at(k).put(1);
    }
    levcm::SEGMENT_COUNT.put(1);
    levcm::TYPE.at(1).put(1);
    std::memcpy(levcm::segment_name(1).ptr(), "S1      ", 8);
  }

  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // RPAINT on `name` with the keys typed, F4, Esc and "yes" after them.  The
  // run starts with the menu bar open: Esc first closes it.
  void paint(const std::string& name, std::vector<Key> keys, bool save = true) {
    keys.insert(keys.begin(), kEsc);
    std::string dos = "C:" + path(name);
    for (char& c : dos)
      if (c == '/') c = '\\';
    headcm::DESIGN_NAME_LENGTH.put(int16_t(dos.size()));
    std::memcpy(headcm::DESIGN_NAME.ptr(), dos.data(), dos.size());
    if (save) {
      keys.push_back(kF4);
      // The save meets the request builder first: its opening menu left,
      // the request stays as it is; then "yes" to leaving.
      keys.push_back(kEsc);
      keys.push_back(kEnter);
    }
    auto* keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
    for (Key k : keys) {
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = k.ch;
      rec[1] = k.scan;
      ASSERT_NE(keyboard(key::PUT, rec), 0);
    }
    currnt::CURRENT_WORD.ptr()[0] = 0x55;
    RPAINT();
    EXPECT_EQ(key::pending(), 0) << "every key was read";
  }
  std::string file(const std::string& name) const {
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
std::vector<Key> keys(std::initializer_list<Key> k) { return std::vector<Key>(k); }
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}


std::string crlf(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

TEST_F(RpaintLoop, ANewReportIsPaintedInItsSectionsAndSavedWithF4) {
  // Section 0, then section 1 (the request takes no typing), then 2.
  paint("NEW.QEX", text("Top") + keys({kCtrlDown}) + text("x") + keys({kDel, kCtrlDown}) + text("Bot"));
  EXPECT_EQ(file("NEW.QEX"), crlf({"TABLE FILE EMP     ", "-*RPAINT OPEN", "-*RPAINT START", "\"Top\"",
                                   "-*RPAINT SCREEN 2", "\"Bot\"", "END"}));
  EXPECT_EQ(headcm::DESIGN_MODE.get(), 1);
  EXPECT_EQ(currnt::DESIGN_BLOCK_ASKED.get(), 0) << "nothing is left to run";
}

TEST_F(RpaintLoop, AReportOpensWithItsSectionsAndIsEditedInPlace) {
  {
    std::ofstream(path("OLD.QEX"), std::ios::binary)
        << crlf({"-* before", "TABLE FILE EMP", "-*RPAINT START", "\"Heading\"", "PRINT LAST_NAME BY EMP_ID",
                 "-*RPAINT SCREEN 2", "\"Body <LAST_NAME><18>\"", "END", "-RUN"});
  }
  // Ctrl-Up from section 0 goes round to section 2; typing at its first
  // cell lands before the field, Ctrl-Down goes on to section 0 again.
  paint("OLD.QEX", keys({kCtrlUp, kEnd, kRight}) + text("!") + keys({kCtrlDown, kEnd}) + text("s"));
  EXPECT_EQ(file("OLD.QEX"), crlf({"-* before", "TABLE FILE EMP", "-*RPAINT START", "\"Headings\"",
                                   "PRINT LAST_NAME BY EMP_ID", "-*RPAINT SCREEN 2",
                                   "\"Body <LAST_NAME><18> !\"", "END", "-RUN"}));
}

TEST_F(RpaintLoop, TheScreenMenuTakesASectionOutAndTheSectionKeysPassIt) {
  // F10 opens the bar again; Screen, three steps down to Footing, Enter:
  // section 2 leaves the layout.  Ctrl-Down twice then comes back to
  // section 0, where "B" goes after "A".
  const Key kF10{0, 68};
  paint("MENU.QEX", keys({kF10, kRight, kRight, kDown, kDown, kDown, kEnter, kEsc}) + text("A") +
                        keys({kCtrlDown, kCtrlDown}) + text("B"));
  EXPECT_EQ(file("MENU.QEX"), crlf({"TABLE FILE EMP     ", "-*RPAINT OPEN", "-*RPAINT START", "\"AB\"",
                                    "-*RPAINT SCREEN 2", "END"}));
}

TEST_F(RpaintLoop, EscWithoutAChangeLeavesTheFileAlone) {
  const std::string text_before = crlf({"TABLE FILE EMP", "\"A\"", "END"});
  std::ofstream(path("SAME.QEX"), std::ios::binary) << text_before;
  paint("SAME.QEX", keys({kEsc}), false);
  EXPECT_EQ(file("SAME.QEX"), text_before);
  EXPECT_EQ(currnt::DESIGN_BLOCK_ASKED.get(), 0);
}

}  // namespace
