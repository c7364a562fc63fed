// QNSHARE's CRTFORM screen routines through their exports over the EMP
// file: CRTBUF's layout answers (status, line, characters, screen, the
// unknown field's name) and MYCRT's drawing on the virtual screen.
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
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/share_input.h"

using namespace qn;
using namespace qn::test;

namespace {

using Routine = void();
using CrtbufFn = void(const uint8_t*, const int16_t*, const int16_t*, int16_t*, uint8_t*, int32_t*);
using MycrtFn = void(const uint8_t*, const int16_t*, const int16_t*, const int32_t*);
using CrtlayFn = void(const int32_t*, const int32_t*, const uint32_t*);
using CrtmemFn = void(const int32_t*, const int32_t*);

// Screen images as the screen store holds them from its byte 20: each
// line a record of its length and statement number, then the line in
// compact form (pieces of a mark 2, a length and the characters; a 0;
// padded to a multiple of 4).
void put_images(uint8_t* images, const std::vector<std::pair<int16_t, std::string>>& lines) {
  uint32_t at = uint32_t(headcm::FIRST_POSITION + headcm::POSITION_BIAS) - headcm::CLEARED_FROM;
  for (const auto& [statement, line] : lines) {
    std::vector<uint8_t> packed((line.size() + 3 + 3) / 4 * 4, 0);
    packed[0] = 2;
    packed[1] = uint8_t(line.size());
    std::memcpy(packed.data() + 2, line.data(), line.size());
    headcm::RECORD_LENGTH.set(images + at, uint16_t(packed.size()));
    headcm::RECORD_SCREEN.set(images + at, statement);
    std::memcpy(images + at + headcm::RECORD_HEADER, packed.data(), packed.size());
    at += headcm::RECORD_HEADER + uint32_t(packed.size());
  }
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
  static std::vector<uint8_t> text(const std::vector<std::string>& lines) {
    std::vector<uint8_t> t(share::crt::FIRST_LINE, 0);
    share::crt::LINE_COUNT.set(t.data(), int16_t(lines.size()));
    for (const std::string& l : lines) {
      const size_t at = t.size();
      t.resize(at + share::crt::LINE_LENGTH_BYTES + l.size());
      st<int16_t>(t.data() + at, int16_t(l.size()));
      std::memcpy(t.data() + at + share::crt::LINE_LENGTH_BYTES, l.data(), l.size());
    }
    return t;
  }
};

TEST_F(Screens, CrtbufAnswersTheLayoutErrorWithItsPlace) {
  const struct {
    std::vector<std::string> lines;
    int32_t status;
    int16_t line, characters;
    const char* name;
  } cases[] = {
      {{"\"ID: <EMP_ID>\"", "\"</2PAY: <SALARY>\""}, 0, 0, 0, ""},
      {{"\"OK\"", "\"ID: <:LABEL EMP_ID>\""}, 456, 2, 7, ""},
      {{"\"<70>AB<SALARY>\""}, 477, 1, 0, ""},
      {{"\"OK\"", "\"<NOSUCH>\""}, 478, 2, 0, "NOSUCH"},
  };
  auto* crtbuf = bind<CrtbufFn>("QNSHARE", "CRTBUF");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    const std::vector<uint8_t> t = text(c.lines);
    const int16_t first = 0, screen = 2;
    int16_t position[share::crt::POSITION_WORDS] = {-1, -1, -1};
    uint8_t name[12];
    int32_t status = -1;
    crtbuf(t.data(), &first, &screen, position, name, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(position[0], c.line);
    if (c.status == 456) {
      EXPECT_EQ(position[1], c.characters);
    }
    EXPECT_EQ(position[2], 2);
    std::string n(reinterpret_cast<const char*>(name), 12);
    n.erase(n.find_last_not_of(' ') + 1);
    EXPECT_EQ(n, c.name);
  }
}

// CRTLAY says a layout error once with its place edited into the message
// word: line and characters when the procedure has one screen, the screen
// first when it has more; a row in error (477) without the characters.
TEST_F(Screens, CrtlayEditsTheLayoutErrorsPlaceIntoTheMessageWord) {
  bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
  const struct {
    std::vector<std::pair<int16_t, std::string>> lines;
    int32_t message;
    const char* insert;
  } cases[] = {
      {{{1, "\"OK\""}, {1, "\"ID: <:LABEL EMP_ID>\""}}, 456, " LINE   2 ,  7 CHARACTERS."},
      {{{1, "\"OK\""}, {2, "\"PAY: <SALARY>\""}, {2, "\"ID: <:LABEL EMP_ID>\""}}, 456,
       " SCREEN   2 , LINE   2 ,  7 CHARACTERS."},
      {{{1, "\"<70>AB<SALARY>\""}}, 477, " LINE   1"},
      {{{1, "\"OK\""}, {2, "\"<70>AB<SALARY>\""}}, 477, " SCREEN   2 , LINE   1"},
      {{{1, "\"ID: <EMP_ID>\""}, {2, "\"PAY: <SALARY>\""}}, 0, ""},
  };
  auto* crtlay = bind<CrtlayFn>("QNUPDATE", "CRTLAY");
  const uint16_t sel = mem::alloc(8192);
  ASSERT_NE(sel, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back().second);
    uint8_t* images = mem::at(mkfp(sel, 0), 8192);
    std::memset(images, 0, 8192);
    put_images(images, c.lines);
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
// its size), CRTMEM moves the images the store holds into the page
// buffers: over 30000 bytes in two pieces, the second from HEADCM byte
// 30020; HEADCM is its own again afterwards.
TEST_F(Screens, CrtmemMovesTheImagesIntoThePageBuffersInTwoPiecesOver30000Bytes) {
  bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
  auto* crtmem = bind<CrtmemFn>("QNUPDATE", "CRTMEM");
  const struct {
    int32_t in_use;  // the store's next free position
    int32_t moved;   // image bytes moved
  } cases[] = {{30002, 30001}, {30001, 30000}, {2000, 1999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moved);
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
    envir::SCREEN_MEMORY_SELECTOR.put(sel);
    envir::SCREEN_MEMORY_KB.put(60);
    bins::BUFFER_COUNT.put(14);
    const uint32_t headcm = block_far(Blk::HEADCM);
    const int32_t limit = 0;
    crtmem(&limit, &limit);
    EXPECT_EQ(block_far(Blk::HEADCM), headcm);
    EXPECT_EQ(crtstr::IMAGE_BYTES.get(), 15 * 4096 - 400) << "ENVIR 486 x 1024 cut to the buffers' room";
    EXPECT_EQ(std::memcmp(buffers, area + 20, 68), 0);
    EXPECT_EQ(buffers[c.moved - 1], 0xA5);
    EXPECT_EQ(buffers[c.moved], 0x55) << "no byte past the images";
    EXPECT_EQ(buffers[c.moved - 2], c.moved - 2 >= 68 ? 0 : uint8_t((c.moved - 2 + 20) * 7 + 3));
    envir::SCREEN_MEMORY_SELECTOR.put(0);
    mem::free(sel);
  }
}

TEST_F(Screens, MycrtDrawsTheRowsWithTheirAttributesOnTheVirtualScreen) {
  auto* mycrt = bind<MycrtFn>("QNSHARE", "MYCRT");
  const std::vector<uint8_t> t = text({"\"<10><.H.>EMPLOYEE<.W.> FORM\"", "\"</2<5>ID: <EMP_ID>\""});
  const int16_t options = 0, first = 3;
  const int32_t mode = share::crt::SHOW_ONLY;
  mycrt(t.data(), &options, &first, &mode);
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
  const uint8_t* before = block_ptr(Blk::CTLSTR, ctlstr::FORM_LIST_BASE + 2 * uint32_t(at - 11), 20);
  EXPECT_EQ(ld<int16_t>(before + 12), 60) << "the first statement's WIDTH";
  EXPECT_EQ(ld<int16_t>(before + 18), headcm::FIRST_POSITION + 10);
  EXPECT_EQ(headcm::STATEMENT_NUMBER.get(), 2);
}

}  // namespace
