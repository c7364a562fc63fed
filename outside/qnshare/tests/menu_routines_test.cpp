// QNSHARE's menu and pop-up routines through the module's exports, loaded
// by name: records prepared for the engine's text pop-ups, which then run
// on the real virtual screen with keys typed into the keyboard ring; the
// help pop-up of a help file; the blank-count items of a FORMAT text.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "popup_support.h"
#include "qn/bytes.h"
#include "temp_dir.h"

using namespace qn;
using namespace qn::test;
using namespace qn::popup;
namespace k = qn::test::keys;

namespace {

using RecFn = void(uint8_t*);
using AllocFn = uint32_t(uint8_t*);
using SizeFn = int32_t(uint8_t*);
using LinesFn = int32_t(const uint8_t*, const int16_t*, uint8_t*, uint8_t*, const int16_t*);
using HelpFn = int32_t(const uint8_t*, const int16_t*, const uint8_t*);
using PpaddFn = void(uint8_t*, const int32_t*, const int32_t*, const uint8_t*, int32_t*);

// The export named like the module itself takes the table of common blocks, so it runs before
// every lookup and the routine fetched works on the current blocks. An export that is not found is
// recorded as a test failure and null is returned.
template <typename F>
F* share(const char* name) {
  mod::hmodule h = mod::load("QNSHARE");
  if (auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, "QNSHARE"))) refresh(commons());
  void* p = mod::sym(h, name);
  if (p == nullptr) ADD_FAILURE() << "QNSHARE has no export " << name;
  return reinterpret_cast<F*>(p);
}

// A segment for a record and what it names: the record at 0, the item
// pointers at 64, the texts from 512, the title lines from 4096.
struct Area {
  // This must stay the first member: base is initialised from it, and rec from base. The
  // destructor frees this segment alone; a buffer from TPALLOC is freed by the test that asked for
  // it.
  uint16_t sel = mem::alloc(16384);
  uint8_t* base = mem::at(mkfp(sel, 0), 16384);
  uint8_t* rec = base;
  // Offset of the next free text byte. Starting at 512 leaves the pointer table at 64 room for
  // (512 - 64) / 4 = 112 items, and the texts have 3584 bytes before the title lines begin.
  uint16_t next = 512;
  ~Area() { mem::free(sel); }
  // Each text is stored as a length byte and its characters, so it may have 255 at most. For "S1"
  // and "S2" the pointers at 64 and 68 name offsets 512 and 515, and next ends at 518. A second
  // call writes its texts after the first ones but fills the pointer table from its start again.
  void items(const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      st<uint32_t>(base, 64 + 4 * uint32_t(i), mkfp(sel, next));
      base[next] = uint8_t(texts[i].size());
      std::memcpy(base + next + 1, texts[i].data(), texts[i].size());
      next = uint16_t(next + 1 + texts[i].size());
    }
    ITEM_COUNT.set(rec, int16_t(texts.size()));
    ITEMS.set(rec, mkfp(sel, 64));
  }
  // Returns the number of lines LINE_TO_LIST made, or its -1 when they do not fit. The text's
  // length and the line limit go by address, and max caps the lines however many the text holds.
  int32_t titles(const std::string& t, int16_t max) {
    const int16_t n = int16_t(t.size());
    return share<LinesFn>("LINE_TO_LIST")(reinterpret_cast<const uint8_t*>(t.data()), &n, rec, base + 4096, &max);
  }
  // TITLES names an array of 4-byte far pointers, each to a line with its length byte in front, so
  // there are two steps from the record to the characters. k counts from 0.
  std::string title(int k) const {
    const uint8_t* p = mem::at(ld<uint32_t>(mem::at(mem::add(TITLES.get(rec), 4 * k), 4)), 1);
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
  }
};

using ShareMenus = PopupTest;

TEST_F(ShareMenus, TheDefaultRecordIsACentredShadowedBoxWithNothingInIt) {
  Area a;
  // A pattern that is not zero shows up any field SET_MENU_DEFAULT leaves unwritten.
  std::memset(a.rec, 0x5A, RECORD_BYTES);
  share<RecFn>("SET_MENU_DEFAULT")(a.rec);
  EXPECT_EQ(TOP.get(a.rec), -1);
  EXPECT_EQ(LEFT.get(a.rec), -1);
  EXPECT_EQ(WIDTH.get(a.rec), 0);
  EXPECT_EQ(FLAGS.get(a.rec), SHADOW);
  EXPECT_EQ(SAVE_BUFFER.get(a.rec), 0u);
  EXPECT_EQ(TITLES.get(a.rec), 0u);
  EXPECT_EQ(ITEM_COUNT.get(a.rec), 0);
  EXPECT_EQ(NORMAL_COLOUR_1.get(a.rec), 0) << "the engine's pop-up colours";
  for (uint32_t i = 24; i < RECORD_BYTES; ++i) EXPECT_EQ(a.rec[i], 0) << "byte " << i;
}

TEST_F(ShareMenus, TitleLinesWidthAndHeightOfAList) {
  // The expected width is the longest title line or item plus 6, or plus 2 with the narrow flag,
  // and 80 at most: 127 + 6 is cut to 80. The height is the items, ten at most, plus 2, plus the
  // title lines and one more: twelve items under one title give 10 + 2 + 2 = 14. CR LF together
  // part lines once.
  struct Case {
    const char* what;
    std::string title;
    int16_t max;
    std::vector<std::string> items;
    int16_t flags;
    std::vector<std::string> lines;
    int width, height;
  } cases[] = {
      {"one title line", "Segments", 5, {"S1", "S2"}, SHADOW, {"Segments"}, 8 + 6, 2 + 2 + 2},
      {"CR, LF and CR LF part lines", "One\rTwo\nThree\r\nFour", 9, {"x"}, SHADOW, {"One", "Two", "Three", "Four"}, 5 + 6, 1 + 2 + 5},
      {"no more lines than asked", "a\rb\rc", 2, {"longer item"}, SHADOW, {"a", "b"}, 11 + 6, 1 + 2 + 3},
      {"a narrow margin", "T", 1, {"abc"}, int16_t(SHADOW | FLAG_NARROW), {"T"}, 3 + 2, 1 + 2 + 2},
      {"twelve items show ten", "T", 1, std::vector<std::string>(12, "i"), SHADOW, {"T"}, 1 + 6, 10 + 2 + 2},
      {"a line past 127 characters goes on", std::string(130, 'w'), 4, {"x"}, SHADOW,
       {std::string(127, 'w'), "www"}, 80, 1 + 2 + 3},
  };
  for (const Case& c : cases) {
    Area a;
    share<RecFn>("SET_MENU_DEFAULT")(a.rec);
    // The flags are set after the defaults, which would put them back to SHADOW.
    FLAGS.set(a.rec, c.flags);
    a.items(c.items);
    ASSERT_EQ(a.titles(c.title, c.max), int32_t(c.lines.size())) << c.what;
    ASSERT_EQ(TITLE_COUNT.get(a.rec), int16_t(c.lines.size())) << c.what;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(a.title(int(i)), c.lines[i]) << c.what;
    // The size routines both return their result and leave it in the record, where TPALLOC and the
    // pop-up look for it.
    EXPECT_EQ(share<SizeFn>("CALC_TP_WIDTH")(a.rec), c.width) << c.what;
    EXPECT_EQ(WIDTH.get(a.rec), c.width) << c.what;
    EXPECT_EQ(share<SizeFn>("PLIST_LEN")(a.rec), c.height) << c.what;
    EXPECT_EQ(HEIGHT.get(a.rec), c.height) << c.what;
  }
}

TEST_F(ShareMenus, LinesThatDoNotFitTheirAreaLeaveTheRecordAlone) {
  Area a;
  share<RecFn>("SET_MENU_DEFAULT")(a.rec);
  // 200 characters need two lines, 127 and 73 long, while the area handed over runs from 16364 to
  // the segment's end at 16384.
  const std::string t(200, 'x');
  const int16_t n = int16_t(t.size()), max = 4;
  // The last 20 bytes of the segment: not room for two lines.
  EXPECT_EQ(share<LinesFn>("LINE_TO_LIST")(reinterpret_cast<const uint8_t*>(t.data()), &n, a.rec, a.base + 16364, &max), -1);
  EXPECT_EQ(TITLE_COUNT.get(a.rec), 0);
  EXPECT_EQ(TITLES.get(a.rec), 0u);
  uint8_t native[64];
  EXPECT_EQ(share<LinesFn>("LINE_TO_LIST")(reinterpret_cast<const uint8_t*>(t.data()), &n, a.rec, native, &max), -1)
      << "an area outside emulated memory cannot be named by the record";
}

TEST_F(ShareMenus, APreparedListRunsAsAPopUpAndTheScreenComesBack) {
  paint_pattern();
  const std::vector<uint8_t> before = screen_cells();
  Area a;
  share<RecFn>("SET_MENU_DEFAULT")(a.rec);
  FLAGS.set(a.rec, int16_t(SHADOW | FLAG_LENGTH_ARRAYS));
  a.items({"Alpha", "Beta", "Gamma"});
  a.titles("Greek letters", 3);
  share<SizeFn>("CALC_TP_WIDTH")(a.rec);
  share<SizeFn>("PLIST_LEN")(a.rec);
  // The buffer is asked for after the width and height are in the record, as its size follows from
  // them.
  const uint32_t save = share<AllocFn>("TPALLOC")(a.rec);
  ASSERT_NE(save, 0u);
  EXPECT_EQ(SAVE_BUFFER.get(a.rec), save);
  // One row and two columns more than the box, at two bytes a cell. Here the box is 13 + 6 = 19
  // wide and 3 + 2 + 2 = 7 high, so at least 8 * 21 * 2 = 336 bytes.
  EXPECT_GE(mem::size(fpsel(save)), uint32_t(HEIGHT.get(a.rec) + 1) * uint32_t(WIDTH.get(a.rec) + 2) * 2);
  type_keys({k::DOWN, k::DOWN});
  std::string title_row, chosen_row;
  // ENTER is typed from inside the callback, so the rows are taken while the box is still up. The
  // position is read here too, because before the pop-up runs the record holds -1 for both.
  when_waiting([&] {
    const int top = TOP.get(a.rec), left = LEFT.get(a.rec);
    title_row = screen_row(top + 1).substr(size_t(left + 3), 13);
    // The title is on row top + 1 and the items start at top + 3, so Gamma, item 2 counted from 0,
    // is on top + 5. The text begins after a margin of 3 columns.
    chosen_row = screen_row(top + 5).substr(size_t(left + 3), 5);
    type_keys({k::ENTER});
  });
  EXPECT_EQ(core<int32_t(uint8_t*)>("TPOPUP")(a.rec), 2);
  EXPECT_EQ(title_row, "Greek letters");
  EXPECT_EQ(chosen_row, "Gamma");
  EXPECT_EQ(screen_cells(), before);
  mem::free(fpsel(save));
}

TEST_F(ShareMenus, ASaveBufferHoldsTheWholeScreenWhileTheBoxIsNotSized) {
  Area a;
  share<RecFn>("SET_MENU_DEFAULT")(a.rec);
  const uint32_t save = share<AllocFn>("TPALLOC")(a.rec);
  ASSERT_NE(save, 0u);
  // With the width still 0 the room is that of a 25 by 80 screen with the same extra row and two
  // columns.
  EXPECT_GE(mem::size(fpsel(save)), 26u * 82u * 2u);
  mem::free(fpsel(save));
  // The failure is armed once the area and the first buffer have been allocated, so it strikes the
  // second TPALLOC. That call must also clear SAVE_BUFFER, which still names the buffer just
  // freed.
  mem::fail_after(1);
  EXPECT_EQ(share<AllocFn>("TPALLOC")(a.rec), 0u) << "no memory: no buffer";
  EXPECT_EQ(SAVE_BUFFER.get(a.rec), 0u);
  mem::fail_after(0);
}

// The second number is written before the code without its leading blanks, and the item is
// repeated as often as the first number says: 2 and 1 give "1X,1X," and move the position from 4
// to 10. A count of 0, or a number of 0 or less, adds nothing.
TEST_F(ShareMenus, BlankCountItemsAreAppendedAndThePositionAdvanced) {
  struct Case {
    int32_t count, n;
    const char* code;
    const char* text;
  } cases[] = {
      {1, 3, "  X", "3X,"},
      {1, 12, "  X", "12X,"},
      {2, 1, "  X", "1X,1X,"},
      {1, 0, "  X", ""},
      {1, -4, "  X", ""},
      {0, 5, "  X", ""},
  };
  PpaddFn* ppadd = share<PpaddFn>("PPADD");
  for (const Case& c : cases) {
    std::string buffer = "(A9,";
    buffer.resize(64, ',');
    int32_t position = 4;
    // The pointer already stands at the position, so PPADD writes right there and uses the
    // position argument just to add the length written.
    ppadd(reinterpret_cast<uint8_t*>(buffer.data()) + position, &c.count, &c.n,
          reinterpret_cast<const uint8_t*>(c.code), &position);
    EXPECT_EQ(position, 4 + int32_t(std::strlen(c.text))) << c.n;
    EXPECT_EQ(buffer.substr(4, std::strlen(c.text)), c.text) << c.n;
    EXPECT_EQ(buffer[size_t(position)], ',') << "nothing written past the items";
  }
}

// A help file in the current directory, read through ERRGET.
struct ShareHelp : PopupTest {
  TempDir dir{"qnhelp-", "/tmp"};
  std::string was;
  void SetUp() override {
    PopupTest::SetUp();
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // A line starting with = gives an entry's key and the lines up to the next such line are its
    // text. The stream is a temporary, closed at the end of this statement, so the file is
    // complete before POPHELP reads it.
    std::ofstream(dir.path() + "/QNTSTHLP.ERR") << "=Next record\r\n"
                                                   "Shows the next record.\r\n"
                                                   "F8 does the same.\r\n"
                                                   "=Jump\r\n"
                                                   "Jumps.\r\n";
  }
  void TearDown() override {
    // The old directory is restored before dir, a member of the fixture, is destroyed.
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
    PopupTest::TearDown();
  }
};

TEST_F(ShareHelp, TheEntryOfTheKeyIsShownUntilAKeyAndTheScreenComesBack) {
  // The index is that of the key's last character, counted from 0: 10 takes the 11 characters of
  // "Next record" and leaves the F8 behind them out. The file is given as eight characters of name
  // followed by three of type, without a dot.
  struct Case {
    const char* what;
    std::string text;
    int16_t index;
    const char* file;
    int32_t result;
    const char* line;  // a line of the entry on the screen
    const char* absent;
  } cases[] = {
      {"the key up to the index", "Next record      F8", 10, "QNTSTHLPERR", 1, "Shows the next record.", "Jumps."},
      {"letters in either case", "NEXT RECORD", 10, "QNTSTHLPERR", 1, "F8 does the same.", "Jumps."},
      {"the last entry of the file", "Jump", 3, "QNTSTHLPERR", 1, "Jumps.", "Shows"},
      {"a key the file does not hold", "Locate", 5, "QNTSTHLPERR", 0, nullptr, nullptr},
      {"a key cut short is another key", "Next", 3, "QNTSTHLPERR", 0, nullptr, nullptr},
      {"a file that is not there", "Jump", 3, "QNNOHELPERR", 0, nullptr, nullptr},
      {"a file name without a type", "HLP", 2, "ERR", 0, nullptr, nullptr},
  };
  HelpFn* pophelp = share<HelpFn>("POPHELP");
  for (const Case& c : cases) {
    paint_pattern();
    const std::vector<uint8_t> before = screen_cells();
    std::string seen;
    // The file is read before the pop-up waits (and the message queue may
    // be looked at then): the screen is taken once it has changed.
    std::function<void()> look = [&] {
      if (screen_cells() == before) {
        // The callback arms itself again, which is why it is a named std::function captured by
        // reference; it has to live until POPHELP returns.
        when_waiting(look);
        return;
      }
      for (int r = 0; r < 25; ++r) seen += screen_row(r) + "\n";
      type_keys({k::ESC});
    };
    // Armed just where a pop-up is expected: without one no key is waited for, and the callback
    // would be left over for a later case.
    if (c.result == 1) when_waiting(look);
    EXPECT_EQ(pophelp(reinterpret_cast<const uint8_t*>(c.text.data()), &c.index, reinterpret_cast<const uint8_t*>(c.file)),
              c.result)
        << c.what;
    if (c.line) {
      EXPECT_NE(seen.find(c.line), std::string::npos) << c.what << "\n" << seen;
    }
    if (c.absent) {
      EXPECT_EQ(seen.find(c.absent), std::string::npos) << c.what << "\n" << seen;
    }
    EXPECT_EQ(screen_cells(), before) << c.what;
  }
}

}  // namespace
