// QNSHARE's CRTFORM screen routines through their exports over the EMP
// file: CRTBUF's layout answers (status, line, characters, screen, each
// screen's records read from the store's images) and MYCRT's drawing of
// the screen a control word names on the virtual screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/iaddr.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/share_input.h"

using namespace qn;
using namespace qn::test;

namespace {

using Routine = void();
using CrtlayFn = void(const int32_t*, const int32_t*, const uint32_t*);
using CrtmemFn = void(const int32_t*, const int32_t*);
using CrtbufFn = void(const uint8_t*, const int32_t*, const int32_t*, const uint8_t*, const uint8_t*, int16_t*,
                      int32_t*);
using MycrtFn = void(uint8_t*, uint8_t*, uint8_t*, uint8_t*, int32_t*, const int16_t*, const int32_t*);
using Ref2Fn = void(const int32_t*, const int32_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int32_t*, int16_t*,
                    int16_t*);

// A screen as the store keeps it: its number, its LINE option and its
// lines as written.
struct Stored {
  int16_t screen, line;
  std::vector<std::string> lines;
};

// The store's records from its first position, in the images CRTBUF
// reads (position p is images[p - 1]): an optional LINE record, then one
// record a line (length, screen, the line as text items of at most 255
// characters, a 0 byte, padded to a multiple of 4).
std::vector<uint8_t> images(const std::vector<Stored>& screens) {
  std::vector<uint8_t> out(size_t(headcm::FIRST_POSITION - 1), 0);
  for (const Stored& s : screens) {
    if (s.line > 0) {
      const size_t at = out.size();
      out.resize(at + headcm::LINE_RECORD_BYTES, 0);
      std::memcpy(out.data() + at + headcm::RECORD_HEADER, "NS", 2);
      headcm::LINE_RECORD_NUMBER.set(out.data() + at, s.line);
    }
    for (const std::string& l : s.lines) {
      std::vector<uint8_t> packed;
      for (size_t i = 0; i < l.size(); i += 255) {
        const size_t n = std::min<size_t>(255, l.size() - i);
        packed.push_back(2);
        packed.push_back(uint8_t(n));
        packed.insert(packed.end(), l.begin() + long(i), l.begin() + long(i + n));
      }
      packed.push_back(0);
      while (packed.size() % 4) packed.push_back(0);
      const size_t at = out.size();
      out.resize(at + headcm::RECORD_HEADER + packed.size(), 0);
      std::string t = l;
      const bool continued = t.size() >= 5 && t.compare(t.size() - 5, 4, "<0X>") == 0;
      headcm::RECORD_LENGTH.set(out.data() + at, uint16_t(packed.size() | (continued ? headcm::RECORD_CONTINUED : 0)));
      headcm::RECORD_SCREEN.set(out.data() + at, s.screen);
      std::memcpy(out.data() + at + headcm::RECORD_HEADER, packed.data(), packed.size());
    }
  }
  return out;
}

struct Screens : FilesTest {
  template <typename F>
  F* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* r = reinterpret_cast<F*>(mod::sym(h, entry));
    if (!r) ADD_FAILURE() << module << " has no " << entry;
    return r;
  }
  void SetUp() override {
    FilesTest::SetUp();
    bind<void(const uint8_t*)>("QNCORE", "QNCORE")(commons());
    bind<void(const uint8_t*)>("QNSHARE", "QNSHARE")(commons());
    longcm::LONGEST_NAME.put(12);
    write_bytes(at("EMP.MAS"),
                "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
                "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n");
    std::string line = "FILE EMP";
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(8);
    currnt::ERROR_FLAG.put(0);
    bind<Routine>("QNFILE", "FILRET")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  }
  // The screens put in HEADCM's store, each with its input control entry
  // in CTLSTR and an empty compiled list (control words 1, 13, ...).
  void put_store(const std::vector<Stored>& screens) {
    const std::vector<uint8_t> bytes = images(screens);
    // The image begins at position 1 of the store.
    std::memcpy(block_ptr(Blk::HEADCM, uint32_t(headcm::POSITION_BIAS + 1), uint32_t(bytes.size())), bytes.data(),
                bytes.size());
    headcm::BYTES_IN_USE.put(int32_t(bytes.size()) + 1);
    std::vector<int32_t> starts;
    int32_t p = headcm::FIRST_POSITION;
    for (const Stored& s : screens) {
      starts.push_back(p);
      p += s.line > 0 ? int32_t(headcm::LINE_RECORD_BYTES) : 0;
      for (const std::string& l : s.lines) {
        const uint8_t* h = bytes.data() + (p - 1);
        p += int32_t(headcm::RECORD_HEADER + (headcm::RECORD_LENGTH.get(h) & headcm::RECORD_BYTES_MASK));
        (void)l;
      }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
      uint8_t* e = block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * uint32_t(12 * k), 24);
      share::crt::LIST_CODE.set(e + 2 * share::crt::ENTRY_WORDS, ctlstr::FORM_LIST_END);
      for (size_t i = 0; i < 6; ++i) st<int16_t>(e + 2 * i, share::crt::ENTRY_LEAD[i]);
      share::crt::ENTRY_WIDTH.set(e, 80);
      share::crt::ENTRY_STATE.set(e, share::crt::STATE_COMPILED);
      share::crt::ENTRY_NINTH.set(e, share::crt::NINTH_COMPILED);
      share::crt::ENTRY_PLACE.set(e, int16_t(starts[k] + share::crt::PLACE_BIAS));
      headcm::SCREEN_OPTIONS.at(uint32_t(screens[k].screen)).put(0);
    }
  }
};

TEST_F(Screens, CrtbufAnswersTheLayoutErrorWithItsPlace) {
  const struct {
    std::vector<std::string> lines;
    int32_t status;
    int16_t line, characters;
  } cases[] = {
      {{"\"ID: <EMP_ID>\"", "\"</2PAY: <SALARY>\""}, 0, 0, 0},
      {{"\"OK\"", "\"ID: <:LABEL EMP_ID>\""}, 456, 2, 7},
      {{"\"<70>AB<SALARY>\""}, 477, 1, 0},
      {{"\"OK\"", "\"<NOSUCH>\""}, 478, 2, 0},
  };
  auto* crtbuf = bind<CrtbufFn>("QNSHARE", "CRTBUF");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    for (const int32_t screens : {1, 2}) {
      // The case's screen is the procedure's second; the first lays out.
      std::vector<Stored> stored = {{1, 0, {"\"FIRST <EMP_ID>\""}}, {2, 4, c.lines}};
      if (screens == 1) stored.erase(stored.begin());
      const std::vector<uint8_t> t = images(stored);
      uint8_t request[share::crt::REQUEST_BYTES] = {};
      share::crt::REQUEST_SCREENS.set(request, screens);
      share::crt::REQUEST_FIELD_COUNT.set(request, recdes::FIELD_COUNT.get());
      const int32_t bytes = int32_t(t.size()), room = -1;
      int16_t position[share::crt::POSITION_WORDS] = {-1, -1, -1};
      int32_t status = -1;
      crtbuf(request, &bytes, &room, t.data(), block_ptr(Blk::RECDES, recdes::descriptor_offset(1), 144), position,
             &status);
      EXPECT_EQ(status, c.status);
      if (c.status == 0) continue;
      EXPECT_EQ(position[0], c.line);
      if (c.status == 456) {
        EXPECT_EQ(position[1], c.characters);
      }
      // The screen is named when the procedure has more than one.
      EXPECT_EQ(position[2], screens == 1 ? 0 : 2);
    }
  }
  // The images end where the first limit says: a screen past it is not
  // read.
  const std::vector<uint8_t> t = images({{1, 0, {"\"OK\""}}, {2, 0, {"\"<NOSUCH>\""}}});
  uint8_t request[share::crt::REQUEST_BYTES] = {};
  share::crt::REQUEST_SCREENS.set(request, 2);
  const int32_t first_only = headcm::FIRST_POSITION - 1 + 12, room = -1;
  int16_t position[share::crt::POSITION_WORDS] = {};
  int32_t status = -1;
  crtbuf(request, &first_only, &room, t.data(), block_ptr(Blk::RECDES, recdes::descriptor_offset(1), 144), position,
         &status);
  EXPECT_EQ(status, 0);
}

// CRTLAY says a layout error once with its place edited into the message
// word: line and characters when the procedure has one screen, the screen
// first when it has more; a row in error (477) without the characters.
TEST_F(Screens, CrtlayEditsTheLayoutErrorsPlaceIntoTheMessageWord) {
  bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
  const struct {
    std::vector<Stored> screens;
    int32_t message;
    const char* insert;
  } cases[] = {
      {{{1, 0, {"\"OK\"", "\"ID: <:LABEL EMP_ID>\""}}}, 456, " LINE   2 ,  7 CHARACTERS."},
      {{{1, 0, {"\"OK\""}}, {2, 0, {"\"PAY: <SALARY>\"", "\"ID: <:LABEL EMP_ID>\""}}}, 456,
       " SCREEN   2 , LINE   2 ,  7 CHARACTERS."},
      {{{1, 0, {"\"<70>AB<SALARY>\""}}}, 477, " LINE   1"},
      {{{1, 0, {"\"OK\""}}, {2, 3, {"\"<70>AB<SALARY>\""}}}, 477, " SCREEN   2 , LINE   1"},
      {{{1, 0, {"\"ID: <EMP_ID>\""}}, {2, 0, {"\"PAY: <SALARY>\""}}}, 0, ""},
  };
  auto* crtlay = bind<CrtlayFn>("QNUPDATE", "CRTLAY");
  const uint16_t sel = mem::alloc(8192);
  ASSERT_NE(sel, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screens.back().lines.back());
    uint8_t* area = mem::at(mkfp(sel, 0), 8192);
    std::memset(area, 0, 8192);
    const std::vector<uint8_t> held = images(c.screens);
    std::memcpy(area, held.data(), held.size());
    crtstr::SCREEN_COUNT.put(int16_t(c.screens.size()));
    currnt::ERROR_FLAG.put(0);
    currnt::MESSAGE_NUMBER.put(0);
    currnt::INSERT_LENGTH.put(0);
    testing::internal::CaptureStdout();
    const int32_t limit = 0;
    const uint32_t at = IADDR(mkfp(sel, 0));
    crtlay(&limit, &limit, &at);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.message == 0) {
      EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << out;
      continue;
    }
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
    EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), c.message);
    const std::string word(reinterpret_cast<const char*>(currnt::MESSAGE_INSERT.ptr()), size_t(currnt::INSERT_LENGTH.get()));
    EXPECT_EQ(word, c.insert);
    EXPECT_NE(out.find(std::string("(QRN") + std::to_string(c.message) + ")"), std::string::npos) << out;
  }
  mem::free(sel);
}

// With a screen-memory segment offered (ENVIR 286 its selector, ENVIR 486
// its size; with window forms ENVIR 290 after the forms module was told),
// CRTMEM moves the images the store holds into the page buffers: over
// 30000 bytes in two pieces, the second from HEADCM byte 30020, no more
// than the room (ENVIR 486 x 1024 cut to the buffers' room; the buffers'
// room with window forms); HEADCM is its own again afterwards.
TEST_F(Screens, CrtmemMovesTheImagesIntoThePageBuffersInTwoPiecesOver30000Bytes) {
  bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
  auto* crtmem = bind<CrtmemFn>("QNUPDATE", "CRTMEM");
  const int32_t buffers_room = 15 * 4096 - 400;
  const struct {
    int32_t in_use;  // the store's next free position
    int32_t kb;      // ENVIR 486
    bool window;     // window forms: the selector at ENVIR 290
    int32_t room;    // CRTSTR 64 after
    int32_t moved;   // image bytes moved
  } cases[] = {
      {30002, 60, false, buffers_room, 30001}, {30001, 60, false, buffers_room, 30000},
      {2000, 60, false, buffers_room, 1999},   {30002, 1, false, 1024, 1024},
      {30002, 1, true, buffers_room, 30001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.moved << (c.window ? " window forms" : ""));
    const uint16_t sel = mem::alloc(0);
    ASSERT_NE(sel, 0);
    uint8_t* area = mem::at(mkfp(sel, 0), 65536);
    // The store's header and the bytes after it: a pattern in the first
    // 68 image bytes, zeros (no records) to the last byte, which is marked.
    st<int32_t>(area + headcm::BYTES_IN_USE.off, c.in_use);
    for (uint32_t i = 20; i < 88; ++i) area[i] = uint8_t(i * 7 + 3);
    area[20 + c.moved - 1] = 0xA5;
    area[20 + c.moved] = 0xEE;
    uint8_t* buffers = block_ptr(Blk::BINS2, 0, 61440);
    std::memset(buffers, 0x55, 61440);
    envir::SCREEN_MEMORY_SELECTOR.put(c.window ? 0 : sel);
    envir::FORMS_SEGMENT_SELECTOR.put(c.window ? sel : 0);
    crtstr::FORMS_ACTIVE.put(c.window ? 1 : 0);
    envir::SCREEN_MEMORY_KB.put(c.kb);
    bins::BUFFER_COUNT.put(14);
    const uint32_t headcm = block_far(Blk::HEADCM);
    const int32_t limit = 0;
    crtmem(&limit, &limit);
    EXPECT_EQ(block_far(Blk::HEADCM), headcm);
    EXPECT_EQ(crtstr::IMAGE_BYTES.get(), c.room);
    EXPECT_EQ(std::memcmp(buffers, area + 20, 68), 0);
    EXPECT_EQ(buffers[c.moved - 1], 0xA5);
    EXPECT_EQ(buffers[c.moved], 0x55) << "no byte past the images";
    EXPECT_EQ(buffers[c.moved - 2], c.moved - 2 >= 68 ? 0 : uint8_t((c.moved - 2 + 20) * 7 + 3));
    envir::SCREEN_MEMORY_SELECTOR.put(0);
    envir::FORMS_SEGMENT_SELECTOR.put(0);
    crtstr::FORMS_ACTIVE.put(0);
    mem::free(sel);
  }
}

TEST_F(Screens, MycrtDrawsTheRowsWithTheirAttributesOnTheVirtualScreen) {
  auto* mycrt = bind<MycrtFn>("QNSHARE", "MYCRT");
  put_store({{1, 0, {"\"OTHER\""}}, {2, 3, {"\"<10><.H.>EMPLOYEE<.W.> FORM\"", "\"</2<5>ID: <EMP_ID>\""}}});
  const int16_t control = 13;
  const int32_t mode = 0;
  uint8_t present[parms::FIELD_MAP_BYTES] = {}, segments[parms::SEGMENT_MAP_BYTES] = {}, line[80];
  int32_t length = 80;
  mycrt(present, segments, line, linrec::LOAD_AREA.ptr(), &length, &control, &mode);
  EXPECT_EQ(length, 0);
  mod::hmodule h = mod::load("QNSCREEN");
  auto* buffer = reinterpret_cast<uint32_t (*)()>(mod::sym(h, "_SCREEN_BUFFER"));
  ASSERT_NE(buffer, nullptr);
  const uint8_t* cells = mem::at(buffer(), 4000);
  auto row = [&](int r) {
    std::string s;
    for (int i = 0; i < 80; ++i) s.push_back(char(cells[2 * (r * 80 + i)]));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  // LINE 3: the first row on the third screen row; the second two rows
  // below the row after it.
  EXPECT_EQ(row(2), "         EMPLOYEE FORM");
  EXPECT_EQ(row(5), "    ID:");
  EXPECT_EQ(cells[2 * (2 * 80 + 9) + 1] & 0x08, 0x08) << "high intensity";
  EXPECT_EQ(cells[2 * (2 * 80 + 18) + 1] & 0x08, 0) << "back to white";
}

// The run's last show of its form (SHOW_ONLY) keeps the form as the user's
// screen and gives the screen back as it was before the run's first form,
// so that the run's closing lines are not written over the form.
TEST_F(Screens, TheLastShowOfTheFormGivesTheScreenBack) {
  auto* mycrt = bind<MycrtFn>("QNSHARE", "MYCRT");
  put_store({{1, 0, {"\"OTHER\""}}, {2, 3, {"\"<10><.H.>EMPLOYEE<.W.> FORM\"", "\"</2<5>ID: <EMP_ID>\""}}});
  mod::hmodule h = mod::load("QNSCREEN");
  auto* buffer = reinterpret_cast<uint32_t (*)()>(mod::sym(h, "_SCREEN_BUFFER"));
  ASSERT_NE(buffer, nullptr);
  uint8_t* cells = mem::at(buffer(), 4000);
  for (int i = 0; i < 2000; ++i) cells[2 * i] = uint8_t('a' + i % 26), cells[2 * i + 1] = 0x07;
  const std::vector<uint8_t> before(cells, cells + 4000);
  const int16_t control = 13;
  const int32_t draw = 0, last = share::crt::SHOW_ONLY;
  uint8_t present[parms::FIELD_MAP_BYTES] = {}, segments[parms::SEGMENT_MAP_BYTES] = {}, line[80];
  int32_t length = 80;
  mycrt(present, segments, line, linrec::LOAD_AREA.ptr(), &length, &control, &draw);
  EXPECT_NE(std::vector<uint8_t>(cells, cells + 4000), before) << "the form is drawn";
  mycrt(present, segments, line, linrec::LOAD_AREA.ptr(), &length, &control, &last);
  EXPECT_EQ(std::vector<uint8_t>(cells, cells + 4000), before) << "and the screen given back";
}

TEST_F(Screens, AScreenInErrorAtTheStartOfTheRunIsSaidWithItsNumberAndNothingIsRead) {
  bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
  funcm::VERB.put(8);
  bind<Routine>("QNUPDATE", "MODCTL")();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0);
  testing::internal::CaptureStdout();
  for (const char* l : {"CRTFORM", "\"ID: <EMP_ID>\"", "CRTFORM", "\"PAY: <SALARY>\"", "MATCH EMP_ID",
                        "ON NOMATCH INCLUDE", "END", "A00001", "1500", "END"}) {
    std::string t = std::string(l) + "\r";
    host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
  }
  bind<Routine>("QNUPDATE", "MODPAR")();
  const bool parsed = currnt::ERROR_FLAG.get() == 0;
  if (parsed) {
    bind<Routine>("QNSHARE", "MODSET")();
    // In the screen store the second screen's field becomes an attribute
    // marker with a letter that names no attribute.
    uint8_t* bytes = block_ptr(Blk::HEADCM, 0, 4096);
    const std::string wanted = "<SALARY>";
    uint8_t* at = std::search(bytes, bytes + 4096, wanted.begin(), wanted.end());
    ASSERT_NE(at, bytes + 4096);
    std::memcpy(at, "<.Q.ARY>", wanted.size());
    bind<Routine>("QNUPDATE", "TRANCT")();
  }
  std::string out;
  for (char c : testing::internal::GetCapturedStdout())
    if (c != '\r') out += c;
  ASSERT_TRUE(parsed) << out;
  EXPECT_NE(out.find("(QRN456) SCREEN FIELD IN ERROR AT\n SCREEN   2 , LINE   1 ,  8 CHARACTERS."), std::string::npos) << out;
  EXPECT_NE(out.find("TOTAL=     0  ACCEPTED=     0"), std::string::npos) << out;
}

TEST_F(Screens, TheParserStoresEachScreensLinesInTheScreenStore) {
  bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
  funcm::VERB.put(8);
  bind<Routine>("QNUPDATE", "MODCTL")();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0);
  testing::internal::CaptureStdout();
  for (const char* l : {"CRTFORM LINE 3 WIDTH 60 NOCLEAR", "\"ID: <EMP_ID><0X>\"", "\" PAY: <SALARY>\"", "CRTFORM",
                        "\"NEXT\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"}) {
    std::string t = std::string(l) + "\r";
    host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
  }
  bind<Routine>("QNUPDATE", "MODPAR")();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << out;
  // The fields of the screens are marked used, and their segment.
  for (int16_t field : {1, 2}) EXPECT_NE(gtest::FIELD_USE_MAP.ptr()[0] & (0x80 >> (field - 1)), 0) << field;
  EXPECT_NE(levcm::USED_SEGMENTS.ptr()[0] & 0x80, 0);
  // Three lines in two screens; the header words and the records.
  EXPECT_EQ(headcm::SCREEN_LINES.get(), 3);
  EXPECT_EQ(headcm::SCREEN_COUNT.get(), 2);
  EXPECT_EQ(headcm::SCREEN_WIDTH.get(), 0) << "the second statement has no WIDTH";
  EXPECT_EQ(headcm::SCREEN_OPTIONS.at(1).get() & 0x02, 0x02) << "NOCLEAR";
  const uint8_t* r = block_ptr(Blk::HEADCM, uint32_t(headcm::FIRST_POSITION + headcm::POSITION_BIAS), 64);
  // The LINE record, then the first line: continued, of screen 1.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + headcm::RECORD_HEADER), 2), "NS");
  EXPECT_EQ(headcm::LINE_RECORD_NUMBER.get(r), 3);
  const uint8_t* first = r + headcm::LINE_RECORD_BYTES;
  EXPECT_NE(headcm::RECORD_LENGTH.get(first) & headcm::RECORD_CONTINUED, 0);
  EXPECT_EQ(headcm::RECORD_SCREEN.get(first), 1);
  const uint32_t n = headcm::RECORD_LENGTH.get(first) & headcm::RECORD_BYTES_MASK;
  EXPECT_EQ(n % 4, 0u);
  const uint8_t* second = first + headcm::RECORD_HEADER + n;
  EXPECT_EQ(headcm::RECORD_LENGTH.get(second) & headcm::RECORD_CONTINUED, 0);
  EXPECT_EQ(headcm::RECORD_SCREEN.get(second), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + headcm::RECORD_HEADER + 2), 16), "\" PAY: <SALARY>\"");
  // Each screen's input control entry in the form control list; the store
  // names the last one.
  const int32_t at = headcm::CONTROL_ENTRY.get();
  ASSERT_GT(at, 0);
  const uint8_t* entry = block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * uint32_t(at - 1), 20);
  const int16_t expected[9] = {1, 5, 1, 7, 1, 0, 80, 0, 6};
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(ld<int16_t>(entry + 2 * k), expected[k]) << k;
  const uint8_t* before = block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE, 20);
  EXPECT_EQ(share::crt::ENTRY_WIDTH.get(before), 60) << "the first statement's WIDTH";
  EXPECT_EQ(share::crt::ENTRY_PLACE.get(before), headcm::FIRST_POSITION + share::crt::PLACE_BIAS);
  EXPECT_EQ(headcm::STATEMENT_NUMBER.get(), 2);
  // The first screen's compiled field list follows its entry, in a
  // FIXFORM list's entries: two rows down to LINE 3's row, EMP_ID at
  // column 5 in its 6 places, the column between the fields, SALARY
  // after " PAY: " in its 12, the end.  The second screen (no fields)
  // has its entry right after it and the end alone.
  const int16_t list[][2] = {{6001, 0}, {6001, 0}, {6000, 4}, {1, 6}, {6000, 1}, {6000, 5}, {2, 12}, {5000, 0}};
  const uint8_t* words = before + 2 * share::crt::ENTRY_WORDS;
  for (size_t k = 0; k < std::size(list); ++k) {
    EXPECT_EQ(share::crt::LIST_CODE.get(words + share::crt::LIST_ENTRY_BYTES * k), list[k][0]) << k;
    EXPECT_EQ(share::crt::LIST_SECOND.get(words + share::crt::LIST_ENTRY_BYTES * k), list[k][1]) << k;
  }
  EXPECT_EQ(at, 1 + int32_t(share::crt::ENTRY_WORDS) + int32_t(2 * std::size(list)));
  EXPECT_EQ(share::crt::LIST_CODE.get(entry + 2 * share::crt::ENTRY_WORDS), ctlstr::FORM_LIST_END);
  EXPECT_EQ(ctlstr::FORM_LIST_WORDS.get(), at - 1 + 12);
}

TEST_F(Screens, AScreenWithoutItsCompiledListIsRefusedAndNothingIsRead) {
  put_store({{1, 0, {"\"ID: <EMP_ID>\""}}});
  // The word after the entry is no list entry.
  st<int16_t>(block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 20, 2), 7000);
  auto* ref2 = bind<Ref2Fn>("QNSHARE", "REF2");
  uint8_t present[parms::FIELD_MAP_BYTES] = {}, segments[parms::SEGMENT_MAP_BYTES] = {}, line[80];
  int32_t length = 80;
  const int32_t limit = 100, start = 0;
  int16_t cursor = 1;
  int16_t control = 1;
  currnt::ERROR_FLAG.put(0);
  testing::internal::CaptureStdout();
  ref2(&limit, &start, present, segments, line, linrec::LOAD_AREA.ptr(), &length, &cursor, &control);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(currnt::FORM_READ.get(), share::crt::BAD_SCREEN);
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(present[0], 0);
  EXPECT_NE(out.find("(QRN478)"), std::string::npos) << out;
}

TEST_F(Screens, AFileWithRecordTypesHasItsRecordTypeFirstInEachScreensList) {
  // A field named RECTYPE makes a file of record types; a longer name
  // that begins with it does not.
  const struct {
    const char* field;
    std::vector<std::pair<int16_t, int16_t>> list;
  } cases[] = {{"RECTYPE", {{2, 0}, {1, 6}, {5000, 0}}}, {"RECTYPES", {{1, 6}, {5000, 0}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    write_bytes(at("EMPR.MAS"), std::string("FILENAME=EMPR, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
                                            "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=") +
                                    c.field + ", ALIAS=RT, FORMAT=A1,$\n");
    std::string command = "FILE EMPR";
    command.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), command.data(), 140);
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(9);
    bind<Routine>("QNFILE", "FILRET")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0);
    bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
    funcm::VERB.put(8);
    bind<Routine>("QNUPDATE", "MODCTL")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0);
    testing::internal::CaptureStdout();
    for (const char* l : {"CRTFORM", "\"<EMP_ID>\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"}) {
      std::string t = std::string(l) + "\r";
      host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
    }
    bind<Routine>("QNUPDATE", "MODPAR")();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << out;
    // The record type (field 2) first with no width, then EMP_ID at the
    // first column in its 6 places, the end.
    const uint8_t* list = block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * share::crt::ENTRY_WORDS, 12);
    for (size_t k = 0; k < c.list.size(); ++k) {
      EXPECT_EQ(ld<int16_t>(list + 4 * k), c.list[k].first) << k;
      EXPECT_EQ(ld<int16_t>(list + 4 * k + 2), c.list[k].second) << k;
    }
  }
}

TEST_F(Screens, Ref2ReadsTheFieldsTheCompiledListGivesInItsOrder) {
  bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
  funcm::VERB.put(8);
  bind<Routine>("QNUPDATE", "MODCTL")();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0);
  testing::internal::CaptureStdout();
  for (const char* l : {"CRTFORM", "\"ID: <EMP_ID> PAY: <SALARY>\"", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END",
                        "1500", "A00001"}) {
    std::string t = std::string(l) + "\r";
    host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
  }
  bind<Routine>("QNUPDATE", "MODPAR")();
  const std::string parsed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << parsed;
  // The list as compiled: EMP_ID at column 5 in 6 places, X1, SALARY 5
  // further in 12.  With the two fields' entries exchanged the salary is
  // read first: the reader goes by the list, not by the painted rows.
  uint8_t* list = block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * share::crt::ENTRY_WORDS, 24);
  const int16_t compiled[] = {6000, 4, 1, 6, 6000, 1, 6000, 5, 2, 12, 5000, 0};
  for (size_t k = 0; k < std::size(compiled); ++k) ASSERT_EQ(ld<int16_t>(list + 2 * k), compiled[k]) << k;
  // Entries 2 and 5 of the list hold the two fields.
  uint8_t* emp_id = list + share::crt::LIST_ENTRY_BYTES * 1;
  uint8_t* salary = list + share::crt::LIST_ENTRY_BYTES * 4;
  share::crt::LIST_CODE.set(emp_id, 2);
  share::crt::LIST_SECOND.set(emp_id, 12);
  share::crt::LIST_CODE.set(salary, 1);
  share::crt::LIST_SECOND.set(salary, 6);
  auto* ref2 = bind<Ref2Fn>("QNSHARE", "REF2");
  uint8_t present[parms::FIELD_MAP_BYTES] = {}, segments[parms::SEGMENT_MAP_BYTES] = {}, line[80];
  std::memset(line, '.', sizeof line);
  int32_t length = 80;
  const int32_t limit = 100, start = 0;
  int16_t cursor = 1;
  int16_t control = 1;
  uint8_t* record = linrec::LOAD_AREA.ptr();
  testing::internal::CaptureStdout();
  ref2(&limit, &start, present, segments, line, record, &length, &cursor, &control);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(currnt::FORM_READ.get(), share::crt::READ) << out;
  EXPECT_EQ(share::crt::ENTRY_GIVEN.get(block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE, 20)), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line), size_t(length)), "1500        A00001");
  EXPECT_EQ(present[0] & 0xC0, 0xC0);
  EXPECT_EQ(segments[0] & 0x80, 0x80);
  const uint32_t at = uint32_t(recdes::FIELD_POSITION.at(1).get());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + at), 6), "A00001");
}

}  // namespace
