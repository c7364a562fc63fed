// The engine facade against the real libraries: the module getter and the
// binder with their stop boxes, the busy test, procedures handed to the
// engine as typed keys, the temporary tool procedure for a waiting
// engine, and the geometry, file and password reads through the CVT
// vector.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log_lines.h"
#include "reduced_install.h"
#include "qn/blocks/cvtx.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/wenvir.h"
#include "qn/dialog.h"
#include "qn/dosname.h"
#include "qn/hostcommons.h"
#include "qn/keyboard.h"
#include "qn/library.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/options.h"
#include "qn/quarn_facade.h"
#include "temp_dir.h"

using namespace qn;

namespace {

// Binary mode keeps CR and LF as they are stored, which the exact comparison with "\r\n" below
// depends on. A file that does not open reads as an empty string.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The keys in the ring, taken out: their characters.
std::string take_keys() {
  // Each GET takes one record out, so the loop ends with the ring empty and the next check in a
  // test starts from nothing. The record is cleared before each call so that no byte of the
  // previous key can be taken for the new one.
  std::string keys;
  uint8_t rec[key::RECORD_BYTES];
  while (key::pending() > 0) {
    std::memset(rec, 0, sizeof rec);
    KEYBOARD(key::GET, rec);
    keys.push_back(static_cast<char>(key::CHAR.get(rec)));
  }
  return keys;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void type_keys(const char* text) { KEYBOARD(key::TYPE, const_cast<char*>(text)); }

// Calling back() with no box recorded is undefined, so the tests assert the number of boxes before
// they use this.
const ui::Box& last_box() { return ui::boxes().back(); }

// The engine's blocks, the desktop main program "loaded", and the CVT
// vector's block slots as the engine's start-up fills them.
struct Facade : ::testing::Test {
  // The order matters: the commons are set up first, then handed to the library, and the block
  // addresses are written into the vector last. Tests write block fields directly, so a fixture
  // derived from this one must run this SetUp before it fills any.
  void SetUp() override {
    ASSERT_EQ(_DOCOMMINIT(1), 0);
    COPYCOMMONTODLL(commons());
    mod::register_program("WQUARN", "/proc/self/exe");
    ui::set_quiet(true);
    ui::clear_boxes();
    // The vector holds one 4-byte far address per slot, so slot n lies 4 * n bytes from the start
    // of CVTX. The geometry, file and password tests need these six slots.
    for (auto [slot, block] : {std::pair{cvt::LEVCM, Blk::LEVCM}, {cvt::RECDES, Blk::RECDES},
                               {cvt::DATREC, Blk::DATREC}, {cvt::FILCTL, Blk::FILCTL},
                               {cvt::LINREC, Blk::LINREC}, {cvt::PASSCM, Blk::PASSCM}})
      st<uint32_t>(block_base(Blk::CVTX) + 4 * slot, block_far(block));
  }
};

// A plain TEST, so neither COPYCOMMONTODLL nor the registration of WQUARN has been done for it.
// The one call gives two boxes: the host fails to load, and the busy test, left without an answer,
// refuses as if the engine were running.
TEST(FacadeWithoutHost, EveryMemberFailsWithTheLoadBoxAndTheBusyRefusal) {
  ASSERT_EQ(_DOCOMMINIT(1), 0);
  ui::set_quiet(true);
  // Keys typed beforehand let one comparison at the end show both that nothing was added and that
  // the ring was not emptied.
  type_keys("DIR\r");
  ui::clear_boxes();
  CQUARN q;
  EXPECT_EQ(q.EXECUTEQEX("SALES"), 0);
  ASSERT_EQ(ui::boxes().size(), 2u);
  EXPECT_EQ(ui::boxes()[0].text, "DLL QNHOST.DLL failed to load\nCannot continue.");
  EXPECT_EQ(ui::boxes()[0].caption, "Critical Error");
  EXPECT_EQ(ui::boxes()[0].style, unsigned(ui::MB_TASKMODAL | ui::MB_ICONSTOP));
  EXPECT_EQ(ui::boxes()[1].text, "QUARN is executing\na previous request.");
  EXPECT_EQ(ui::boxes()[1].caption, "Sorry");
  EXPECT_EQ(take_keys(), "DIR\r") << "nothing typed";
  // A handle of 0 means the slot was never tried. A load that failed leaves a code from 1 to 32
  // instead, as the ZRAWN3 test shows.
  EXPECT_EQ(q.handle_of(CQUARN::HOST), 0) << "no load tried";
}

TEST_F(Facade, AMissingProcedureIsNamedWithItsModule) {
  CQUARN q;
  // Here the load succeeds and the look-up of the procedure fails, so the box names procedure and
  // module, and the result is -1. Handles above 32 are real modules, by the Windows convention for
  // LoadLibrary.
  EXPECT_EQ(q.QRNPARSE(nullptr), -1);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(last_box().text, "Proc _QRNPARSE not found in qnshare.dll");
  EXPECT_EQ(last_box().caption, "Critical Error");
  EXPECT_GT(q.handle_of(CQUARN::SHARE), 32) << "the module itself is loaded";
}

TEST_F(Facade, AFailedSlotIsNotLoadedAgainByThatObjectButANewOneTries) {
  // The middleware client is part of the installation: the test runs
  // where it is not.
  if (!test::in_reduced_install()) {
    // The checks below run in the second process, started without the library. This one passes on
    // its result, where an empty string means success, and stops.
    EXPECT_EQ(test::rerun_without({"libzrawn3.so"}), "");
    return;
  }
  // Boxes cannot tell a new load from a remembered failure, since each use shows one. The log gets
  // a line per attempt, so its lines are counted instead.
  auto load_lines = [] {
    int n = 0;
    for (const std::string& l : test::own_log_lines())
      if (l.find("zrawn3.dll cannot be loaded") != std::string::npos) ++n;
    return n;
  };
  CQUARN q;
  int32_t status = 0;
  EXPECT_EQ(q.ZRAINIT(&status, nullptr, nullptr), 0);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(q.ZRAINSPECT(nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ui::boxes().size(), 2u) << "each use reports the failure";
  EXPECT_EQ(last_box().text, "DLL ZRAWN3.DLL failed to load\nCannot continue.");
  // The failed slot keeps the error code in place of a handle, and that is what stops the same
  // object from loading again. The code belongs to the object, so a fresh CQUARN starts without
  // it.
  const uint16_t code = q.handle_of(CQUARN::ZRA);
  EXPECT_GE(code, 1);
  EXPECT_LE(code, 32);
  EXPECT_EQ(load_lines(), 1) << "one load tried for the object";
  CQUARN fresh;
  EXPECT_EQ(fresh.ZRAINSPECT(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(load_lines(), 2) << "a new object tries again";
}

TEST_F(Facade, AProcedureIsTypedAfterEscapeIntoTheEmptiedRing) {
  type_keys("PENDING KEYS");
  // Cleared first, so that the 1 read afterwards must come from EXECUTEQEX.
  wenvir::SHELL.put(0);
  CQUARN q;
  EXPECT_EQ(q.EXECUTEQEX("SALES R=1"), 1);
  EXPECT_TRUE(ui::boxes().empty());
  // Escape is 1 key, "EX SALES R=1" is 12, and CR and LF are 2, which makes 15. The 12 pending
  // keys are gone, or there would be 27.
  EXPECT_EQ(key::pending(), 15);
  // The literal is split after \x1b because E is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  EXPECT_EQ(take_keys(), "\x1b" "EX SALES R=1\r\n");
  EXPECT_EQ(wenvir::SHELL.get(), 1) << "server flag set";

  EXPECT_EQ(q.KEYBOARDCOMMAND("? SET"), 1);
  EXPECT_EQ(take_keys(), "? SET\r\n") << "a command gets no Escape";
}

TEST_F(Facade, ABusyEngineOrATextThatWouldTypeMoreGetsNothing) {
  struct Case {
    const char* text;
    int16_t busy;
    const char* box;
  };
  // The first case is refused for the busy flag, the others for their text while the engine is
  // idle. A line end or an Escape inside the name would reach the engine as further keys, and an
  // empty name gives nothing to run.
  for (const Case& c : {Case{"SALES", 1, "QUARN is executing\na previous request."},
                        Case{"SALES\nFIN", 0, "Can not find QRNEXEC to run."},
                        Case{"SALES\rFIN", 0, "Can not find QRNEXEC to run."},
                        Case{"SALES\x1b" "FIN", 0, "Can not find QRNEXEC to run."},
                        Case{"", 0, "Can not find QRNEXEC to run."}}) {
    ui::clear_boxes();
    // Typed anew on every round, because take_keys at the end of the round empties the ring.
    type_keys("KEPT");
    wenvir::BUSY.put(c.busy);
    CQUARN q;
    EXPECT_EQ(q.EXECUTEQEX(c.text), 0) << c.text;
    ASSERT_EQ(ui::boxes().size(), 1u) << c.text;
    EXPECT_EQ(last_box().text, c.box) << c.text;
    EXPECT_EQ(last_box().caption, "Sorry") << c.text;
    EXPECT_EQ(take_keys(), "KEPT") << c.text;
  }
  wenvir::BUSY.put(1);
  CQUARN q;
  EXPECT_EQ(q.KEYBOARDCOMMAND("FIN"), 0);
  EXPECT_EQ(key::pending(), 0);
}

struct ToolProcedure : Facade {
  std::string dir;
  void SetUp() override {
    Facade::SetUp();
    dir = test::temp_dir_for_run("qwdesk-tool", "/tmp");
    ::setenv("QRNTEMP", dos::to_dos(dir).c_str(), 1);
  }
  static CStringArray lines(std::initializer_list<const char*> texts) {
    CStringArray a;
    for (const char* t : texts) a.Add(t);
    return a;
  }
  std::string name_in_wenvir() {
    // The field has a fixed width and no terminator, so the length must be given; the result
    // includes the padding blanks.
    return std::string(reinterpret_cast<const char*>(wenvir::RUN_NEXT.ptr()), wenvir::RUN_NEXT.len);
  }
};

TEST_F(ToolProcedure, AWaitingEngineGetsTheFileByNameAndNothingIsTyped) {
  // RUN_TOOL at 1 stands for an engine waiting for a tool, and it becomes 3 once the name is
  // stored. BUSY is set as well, to show that this path is not stopped by the busy refusal: no box
  // appears.
  wenvir::RUN_TOOL.put(1);
  wenvir::BUSY.put(1);
  CQUARN q;
  q.EXECUTEQEXFROMARRAY(lines({"TYPE A.TXT", "-RUN"}));
  const std::string file = dir + "/QRNTOOL1.QEX";
  EXPECT_EQ(read(file), "TYPE A.TXT\r\n-RUN\r\n");
  struct stat sb {};
  ASSERT_EQ(::stat(file.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  // The temporary directory's name as the environment gives it, in upper
  // case.
  std::string expected = upper(dos::to_dos(dir)) + "\\QRNTOOL1.QEX";
  // The stored name is padded with blanks to the field's full width, so the expected one is too.
  expected.resize(wenvir::RUN_NEXT.len, ' ');
  EXPECT_EQ(name_in_wenvir(), expected);
  EXPECT_EQ(wenvir::RUN_TOOL.get(), 3);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_TRUE(ui::boxes().empty());
}

TEST_F(ToolProcedure, AnIdleEngineRunsTheFileAsAProcedure) {
  wenvir::RUN_TOOL.put(0);
  // A mark in the first byte: had a name been stored, its first character would have replaced it.
  wenvir::RUN_NEXT.ptr()[0] = 'X';
  CQUARN q;
  q.EXECUTEQEXFROMARRAY(lines({"TYPE B.TXT"}));
  EXPECT_EQ(take_keys(), "\x1b" "EX " + upper(dos::to_dos(dir)) + "\\QRNTOOL1.QEX\r\n");
  EXPECT_EQ(wenvir::RUN_TOOL.get(), 0) << "no name stored while the engine does not wait";
  EXPECT_EQ(wenvir::RUN_NEXT.ptr()[0], 'X');
}

TEST_F(ToolProcedure, ALinkInTheTemporaryDirectoryIsNotFollowed) {
  const std::string target = dir + "/victim";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // link is made and the procedure is written.
  std::ofstream(target) << "kept";
  ASSERT_EQ(::symlink(target.c_str(), (dir + "/QRNTOOL1.QEX").c_str()), 0);
  wenvir::RUN_TOOL.put(1);
  CQUARN q;
  q.EXECUTEQEXFROMARRAY(lines({"TYPE A.TXT"}));
  EXPECT_EQ(read(target), "kept");
  EXPECT_EQ(wenvir::RUN_TOOL.get(), 1) << "no name handed over";
}

// Two segments: fields 1-3 in segment 1, fields 4-5 in segment 2, with a
// gap in LINREC between them.
struct Geometry : Facade {
  struct FieldDef {
    int16_t segment, type, length, position;
  };
  // Positions are bytes in the whole record. Segment 1 fills 0 to 13 (4 + 8 + 2 = 14 bytes), 14 to
  // 19 are the gap, and segment 2 fills 20 to 28 (6 + 3 = 9 bytes).
  const std::vector<FieldDef> fields = {{1, 1, 4, 0}, {1, 3, 8, 4}, {1, 1, 2, 12}, {2, 3, 6, 20}, {2, 1, 3, 26}};
  void SetUp() override {
    Facade::SetUp();
    levcm::SEGMENT_COUNT.put(2);
    uint8_t* lev = block_base(Blk::LEVCM);
    auto seg = [&](int s, int16_t parent, int16_t first, int16_t last) {
      // Segments are numbered from 1 in the blocks, hence s - 1 for the entry's place. Parent 0
      // marks the root.
      uint8_t* e = lev + levcm::SEGMENT_BASE + levcm::SEGMENT_BYTES * (s - 1);
      st<int16_t>(e + levcm::SEGMENT_PARENT, parent);
      st<int16_t>(e + levcm::SEGMENT_FIRST_FIELD, first);
      st<int16_t>(e + levcm::SEGMENT_LAST_FIELD, last);
    };
    seg(1, 0, 1, 3);
    seg(2, 1, 4, 5);
    recdes::FIELD_COUNT.put(5);
    recdes::OWN_FIELDS.put(5);
    uint8_t* rd = block_base(Blk::RECDES);
    for (size_t i = 0; i < fields.size(); ++i) {
      uint8_t* d = rd + recdes::descriptor_offset(static_cast<uint32_t>(i + 1));
      st<int16_t>(d + recdes::DESCRIPTOR_SEGMENT, fields[i].segment);
      st<int16_t>(d + recdes::DESCRIPTOR_TYPE, fields[i].type);
      st<int16_t>(d + recdes::DESCRIPTOR_LENGTH, fields[i].length);
      st<int16_t>(d + recdes::DESCRIPTOR_POSITION, fields[i].position);
      // 999 matches no expected result, so a getter reading this word by mistake would fail.
      st<int16_t>(d + recdes::DESCRIPTOR_WORD_52, 999);
    }
  }
};

TEST_F(Geometry, SegmentsAndFieldsReadFromTheBlocks) {
  CQUARN q;
  struct Want {
    int32_t f, segment, offset, length, lword, type;
  };
  // The facade counts fields and segments from 0, the blocks from 1. Field 4 is descriptor 5:
  // segment 2 comes back as 1, position 26 is its LWORD, and its offset is 26 - 20 = 6 from the
  // segment's start.
  for (const Want& w : {Want{0, 0, 0, 4, 0, 1}, Want{1, 0, 4, 8, 4, 3}, Want{2, 0, 12, 2, 12, 1},
                        Want{3, 1, 0, 6, 20, 3}, Want{4, 1, 6, 3, 26, 1}}) {
    EXPECT_EQ(q.GETSEGMENTFROMFIELD(w.f), w.segment) << w.f;
    EXPECT_EQ(q.FIELDOFFSET(w.f), w.offset) << w.f;
    EXPECT_EQ(q.FIELDLENGTH(w.f), w.length) << w.f;
    EXPECT_EQ(q.FIELDLWORD(w.f), w.lword) << w.f;
    EXPECT_EQ(q.FIELDTYPE(w.f), w.type) << w.f;
  }
  // The parent comes back as stored, 1, while the first and last fields are brought down by one,
  // from 4 and 5 to 3 and 4.
  EXPECT_EQ(q.GETPARENTSEGMENT(1), 1);
  EXPECT_EQ(q.GETSEGMENTFIRSTFIELD(1), 3);
  EXPECT_EQ(q.GETSEGMENTLASTFIELD(1), 4);
  EXPECT_EQ(q.SEGMENTOFFSET(0), 0);
  EXPECT_EQ(q.SEGMENTLENGTH(0), 14);
  EXPECT_EQ(q.SEGMENTOFFSET(1), 20);
  EXPECT_EQ(q.SEGMENTLENGTH(1), 9);
  q.SETRECDESNUMREL(3);
  EXPECT_EQ(recdes::OWN_FIELDS.get(), 3) << "the own-field count";
  EXPECT_EQ(q.GETRECDESNUMREL(), 3);
  q.SETRECDESNUMFLD(7);
  EXPECT_EQ(q.GETRECDESNUMFLD(), 7);
}

TEST_F(Geometry, ASegmentCopiedOutOfDatrecGoesBackToItsLinrecPlaces) {
  uint8_t* dat = block_base(Blk::DATREC);
  const char* image = "AAAABBBBBBBBCC......DDDDDDEEE";
  std::memcpy(dat, image, std::strlen(image));
  uint8_t* lin = block_base(Blk::LINREC);
  std::memset(lin, '.', 40);
  CQUARN q;
  // Segment 1 goes first, so copying segment 0 afterwards must leave bytes 20 to 28 alone.
  for (int32_t s : {1, 0}) {
    uint8_t buffer[64];
    std::memset(buffer, '-', sizeof buffer);
    q.COPYFROMDATREC(buffer, s);
    // The first byte past the copy, buffer[9] for segment 1 and buffer[14] for segment 0, must
    // still hold the fill.
    EXPECT_EQ(buffer[q.SEGMENTLENGTH(s)], '-') << "no more than the segment";
    q.COPYTOLINREC(buffer, s);
  }
  // 30 characters are compared, one more than the record's 29, so that a write past segment 2
  // would show.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lin), 30), "AAAABBBBBBBBCC......DDDDDDEEE.");
}

TEST_F(Facade, FileNamesAreReplacedInTheFileTableAndThePasswordCopied) {
  // Both entries hold the old name but one is in use, so the second must stay. The result 2 is
  // therefore not the number of names replaced.
  filctl::FILES_IN_USE.put(1);
  std::memcpy(filctl::file_name(1).ptr(), "OLDFILE ", 8);
  std::memcpy(filctl::file_name(2).ptr(), "OLDFILE ", 8);
  CQUARN q;
  EXPECT_EQ(q.ZAPFILCTL("OLDFILE ", "NEWFILE "), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(filctl::file_name(1).ptr()), 8), "NEWFILE ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(filctl::file_name(2).ptr()), 8), "OLDFILE ") << "past the count";

  std::memcpy(passcm::PASSWORD.ptr(), "SECRET  ", 8);
  passcm::ENCRYPTION_FLAG.put(1);
  EXPECT_STREQ(q.GETPASSWORD(), "SECRET  ");
  EXPECT_EQ(q.GETENCRYPTIONFLAG(), 1);
}

TEST_F(Facade, FlagsAndPathsGoThroughTheHost) {
  CQUARN q;
  EXPECT_EQ(q.SETSHUTDOWNFLAG(5), 1);
  // The 5 is not stored as given: STOP reads 1.
  EXPECT_EQ(wenvir::STOP.get(), 1);
  EXPECT_EQ(q.SETRUNEXECNAME("ABC"), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wenvir::RUN_NEXT.ptr()), 4), "ABC ");
  envir::RUN_MODE.put(77);
  EXPECT_EQ(q.GETSLAVESTATUS(), 77);
  EXPECT_EQ(CQUARN::ISANLXFERAVAILABLE(), 0);
  EXPECT_TRUE(ui::boxes().empty()) << "the presence test shows nothing";
}

}  // namespace

namespace {

TEST_F(Facade, TheBreakKeyRunsTheInterruptDialogOfQwdeskUnlessItIsOff) {
  CQUARN q;
  envir::NO_INTERRUPT_DIALOG.put(1);
  EXPECT_EQ(q.BREAKKEY(0), 0);
  EXPECT_TRUE(dlg::shown().empty());
  envir::NO_INTERRUPT_DIALOG.put(0);
  // The script must be queued before BREAKKEY, since the dialog takes its answer from it. The
  // click on control 1 is what makes the call return 1.
  dlg::push_script({dlg::Step{dlg::Step::Click, 1}});
  EXPECT_EQ(q.BREAKKEY(0), 1);
  ASSERT_EQ(dlg::shown().size(), 1u);
  EXPECT_EQ(dlg::shown()[0].name, "INTERUPT");
  EXPECT_EQ(dlg::shown()[0].caption, "QUARN Interrupted");
  EXPECT_TRUE(ui::boxes().empty());
}

}  // namespace
