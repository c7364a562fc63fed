// CHKCMD: the engine's defaults, the options' effects in the COMMON
// blocks, the work directories and the CVT vector.
#include <string>

#include "options_fixture.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/schdcm.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/verbcm.h"
#include "qn/code.h"
#include "qn/dftable.h"
#include "qn/options.h"

using namespace qn;
using optest::bytes;

namespace {

// Puts start-up texts through CHKCMD and reads back what it left in the COMMON blocks, the
// module's flag bytes and the engine's environment. Each test calls start_host() before its first
// chkcmd(), since that call sets the blocks up and hands QNCORE their table. chkcmd() leaves its
// text in BINS2, so text_now() shows afterwards how CHKCMD rewrote it. The helpers of this fixture
// turn exported bytes and far pointers into values a test can compare.
struct Options : optest::Engine {
  uint8_t flag(const char* name) {
    // The flag is looked up by its exported name. A name that is not there records a failure and
    // reads as 0, so the other cases of a table still run.
    const uint8_t* p = static_cast<const uint8_t*>(mod::sym(mod::load("QNCORE"), name));
    EXPECT_NE(p, nullptr) << name;
    return p ? *p : 0;
  }
  std::string far_text(farptr fp) {
    // A pointer without memory behind it becomes the text "(null)": the comparison then fails with
    // a readable message, where a std::string built from a null pointer would be undefined.
    const char* p = reinterpret_cast<const char*>(mem::ptr(fp, 1));
    return p ? std::string(p) : std::string("(null)");
  }
  // This asks the engine's _GETENV, which answers with a far pointer, and not the C library's
  // getenv.
  std::string env(const char* name) { return far_text(core<uint32_t(const char*)>("_GETENV")(name)); }
};

}  // namespace

TEST_F(Options, EachOptionTakesItsEffectInTheBlocks) {
  struct Case {
    const char* text;
    // A lambda without captures converts to this plain function pointer, which is why the fixture
    // comes in as an argument.
    bool (*holds)(Options&);
  } cases[] = {
      {"NODOS", [](Options&) { return penvir::OS_COMMAND_RULE.get() == 1; }},
      {"NEVERDOS", [](Options&) { return penvir::OS_COMMAND_RULE.get() == 2; }},
      {"NOGUI", [](Options&) { return penvir::GUI.get() == 0; }},
      {"NOCOLOR", [](Options&) { return envir::COLOUR_SCREEN.get() == 0; }},
      {"NOSTACK", [](Options&) { return envir::NOSTACK.get() == 1; }},
      {"SCHEDULE", [](Options&) { return schdcm::EVENT_PENDING.get() == -1; }},
      {"NOMENU", [](Options&) {
         // NOMENU fills the menu name with zero bytes, while a start without options leaves FBEGIN
         // there.
         return envir::MENU_REQUESTED.get() == 0 && bytes(penvir::MENU_NAME.ptr(), 6) == std::string(6, '\0');
       }},
      {"NOLIVE", [](Options&) { return penvir::BATCH_RUN.get() == 1 && envir::MENU_REQUESTED.get() == 0; }},
      {"PASS=SECRET", [](Options&) {
         // The password is padded with blanks to its eight bytes, and the 20 bytes of
         // FILE_AND_SUFFIX are left blank.
         return bytes(passcm::PASSWORD.ptr(), 8) == "SECRET  " && bytes(recdes::FILE_AND_SUFFIX.ptr(), 20) ==
                                                                     std::string(20, ' ');
       }},
      {"/QA", [](Options& o) { return o.flag("_QA_FLAG") == 1; }},
      {"/FDEBUG", [](Options& o) { return o.flag("_DEBUG_FLAG") == 1; }},
      {"/PMDBG=X", [](Options& o) { return o.flag("_PM_DEBUG") == 1; }},
      {"DEVICE=LAN1", [](Options& o) { return o.far_text(o.core<farptr()>("_GETNETDLL")()) == "LAN1"; }},
      {"COMMCFG=SITE", [](Options& o) { return o.far_text(o.core<farptr()>("_GETNETCFG")()) == "SITE"; }},
      {"A NETWORK=LAN2 B", [](Options& o) {
         // NETWORK= is rewritten in place as a blank and DEVICE=. Both are eight characters long,
         // so the words behind it keep their positions.
         return o.far_text(o.core<farptr()>("_GETNETDLL")()) == "LAN2" && o.text_now() == "A  DEVICE=LAN2 B";
       }},
      {"TITLE=DEMO", [](Options& o) {
         return o.far_text(o.host->fn<farptr()>("GETVERSIONSTRING")()) == "DEMO";
       }},
  };
  // One engine: CHKCMD sets its defaults again each time.
  start_host();
  for (const Case& c : cases) {
    chkcmd(c.text);
    EXPECT_TRUE(c.holds(*this)) << c.text;
  }
}

TEST_F(Options, OptionWordsAreMatchedAsWholeWordsOnly) {
  start_host();
  // Four near misses: NODOS is the value of TITLE, XNOGUI has a letter in front, NOCOLORS one
  // behind, and NOSTACK is the value of PASS. The last one therefore ends up as the password and
  // leaves the NOSTACK setting at 0.
  chkcmd("TITLE=NODOS XNOGUI NOCOLORS PASS=NOSTACK");
  EXPECT_EQ(penvir::OS_COMMAND_RULE.get(), 0);
  EXPECT_EQ(penvir::GUI.get(), 1);
  EXPECT_EQ(envir::COLOUR_SCREEN.get(), 1) << "the colour screen of the video mode stays";
  EXPECT_EQ(envir::NOSTACK.get(), 0);
  EXPECT_EQ(bytes(passcm::PASSWORD.ptr(), 8), "NOSTACK ");
}

TEST_F(Options, TheDefaultsComeFirst) {
  // The settings file is written before the engine starts, so that it is there when CHKCMD looks
  // for the page key.
  put("windir/WQUARN.INI", "[Database]\r\nPageKey=0x01020304\r\n");
  start_host();
  chkcmd("");
  EXPECT_EQ(passcm::PAGE_KEY.get(), 0x01020304u) << "the page key comes from the settings";
  EXPECT_EQ(bytes(passcm::PASSWORD.ptr(), 8), std::string(8, ' '));
  EXPECT_EQ(envir::MENU_REQUESTED.get(), 1);
  EXPECT_EQ(envir::FIELD_CAPACITY.get(), 3072);
  EXPECT_EQ(bytes(penvir::MENU_NAME.ptr(), 6), "FBEGIN");
  EXPECT_EQ(penvir::PIPE_HANDLE.get(), -1);
  EXPECT_EQ(penvir::FORMS_STATE.get(), -1);
  EXPECT_EQ(penvir::SCREEN_ROWS.get(), 25);
  EXPECT_EQ(penvir::SCREEN_COLUMNS.get(), 80);
  EXPECT_EQ(penvir::LONGEST_RECORD.get(), 0x6800);
  EXPECT_EQ(bytes(penvir::QUALIFIER_TEXT.ptr(), 4), ".   ");
  EXPECT_EQ(penvir::LONG_NAMES.get(), 1);
  EXPECT_EQ(longcm::LONGEST_NAME.get(), 66);
  EXPECT_EQ(verbcm::COMPANION.get(), -1);
  // The argument selects the pattern by data type: 1 is read as a four-byte integer, 3 as a double
  // holding the same number, and 6 as text, a dot padded with blanks.
  EXPECT_EQ(ld<int32_t>(trace::missing_pattern(1).ptr()), -9998998);
  EXPECT_EQ(ld<double>(trace::missing_pattern(3).ptr()), -9998998.0);
  EXPECT_EQ(bytes(trace::missing_pattern(6).ptr(), 8), ".       ");
  EXPECT_EQ(envir::COLOUR_SCREEN.get(), 1) << "the console is a colour screen";
}

TEST_F(Options, OldFieldNamesMakeShortNames) {
  put("windir/WQUARN.INI", "[MISC]\r\nFIELDNAME=old\r\n");
  start_host();
  // The text is empty, so the short limit of 12 in place of 66 can come only from the FIELDNAME
  // setting.
  chkcmd("");
  EXPECT_EQ(penvir::LONG_NAMES.get(), 0);
  EXPECT_EQ(longcm::LONGEST_NAME.get(), 12);
}

TEST_F(Options, TheFirstServerAddsNobannerAndNomenu) {
  start_host();
  std::string out = chkcmd("SERVER=NODE1 -P7");
  // Each added word brings a blank on either side, hence the two blanks between NOBANNER and
  // NOMENU. The added NOMENU already counts in this same run, as MENU_REQUESTED shows below.
  EXPECT_EQ(text_now(), "SERVER=NODE1 -P7 NOBANNER  NOMENU ");
  EXPECT_EQ(penvir::PIPE_HANDLE.get(), 7);
  EXPECT_EQ(envir::MENU_REQUESTED.get(), 0);
  // The pipe command ran at once: the terminal input is the server's pipe.
  int16_t info[3] = {}, defined = 0;
  // The definition is asked for by its eight-character name, padded with blanks. defined starts at
  // 0, so a call that finds nothing fails the check.
  core<void(const uint8_t*, int16_t*, int16_t*)>("RDJFCB")(reinterpret_cast<const uint8_t*>("SYSIN   "), info,
                                                            &defined);
  EXPECT_EQ(defined, 1);
  EXPECT_EQ(info[2], 'N');
}

TEST_F(Options, WorkDirectoriesComeFromTheTextOrTheEnvironment) {
  // The second text shows the rules for a value: blanks may stand around the equals sign, quotes
  // are dropped, and of E:\S;F:\T only the first directory counts. A closing backslash is added,
  // and a bare drive D: becomes D:.\, its current directory.
  struct Case {
    const char* text;
    const char* sort;
    const char* temp;
  } cases[] = {
      // TEMP stands for QRNTEMP, and the sort directory follows it.
      {"TEMP=C:\\WORK", "C:\\WORK\\", "C:\\WORK\\"},
      {"QRNTEMP = D: QRNSORT=\"E:\\S\";F:\\T", "E:\\S\\", "D:.\\"},
  };
  start_host();
  for (const Case& c : cases) {
    chkcmd(c.text);
    EXPECT_EQ(env("QRNSORT"), c.sort) << c.text;
    EXPECT_EQ(env("QRNTEMP"), c.temp) << c.text;
    // Both are path entries of the DF table; their modes name them.
    const uint8_t* sort_mode = envir::SORT_DIRECTORY_MODE.ptr();
    // A mode is a plus sign followed by one byte, the index of the directory's entry in the DF
    // table.
    const uint8_t* temp_mode = penvir::TEMP_DIRECTORY_MODE.ptr();
    EXPECT_EQ(sort_mode[0], '+') << c.text;
    EXPECT_EQ(temp_mode[0], '+') << c.text;
    auto path_entry = [this](uint8_t index) {
      // The buffer starts as zeros, so the path read from it has an end.
      char out[80] = {};
      int16_t i = index;
      core<void(const int16_t*, char*)>("PATHGT")(&i, out);
      return std::string(out);
    };
    EXPECT_EQ(path_entry(sort_mode[1]), c.sort) << c.text;
    EXPECT_EQ(path_entry(temp_mode[1]), c.temp) << c.text;
  }
}

TEST_F(Options, WithoutWorkDirectoriesTheCurrentDirectoryServes) {
  start_host();
  // SetUp took the variables out of the environment and QRNTEMP is here only part of the value of
  // X, so nothing names a work directory.
  chkcmd("X=QRNTEMP=C:\\NOT");
  EXPECT_EQ(env("QRNTEMP"), "C:.\\") << "a word inside a value names nothing";
  EXPECT_EQ(env("QRNSORT"), "C:.\\");
}

TEST_F(Options, TheCvtVectorIsPublishedWithItsSlots) {
  start_host();
  // This has to be set before CHKCMD runs, because the slot is worked out from it: 3 gives RECDES
  // + 56 + 72 * 3, which is byte 272 of the block.
  recdes::FIRST_SEGMENT_RECORD.put(3);
  chkcmd("");
  int32_t address = 0, missing = 1;
  // The vector's address is fetched by name, as a program outside the engine's blocks would find
  // it. missing starts at 1, so a call that writes nothing stops the test.
  core<void(const uint8_t*, int32_t*, int32_t*)>("_MBXRD")(reinterpret_cast<const uint8_t*>("CVTADDR "), &address,
                                                            &missing);
  ASSERT_EQ(missing, 0);
  ASSERT_EQ(static_cast<farptr>(address), block_far(Blk::CVTX));
  // Slots are four bytes each and count from 0, so slot 25 lies at byte 100.
  auto slot = [](uint32_t n) { return ld<uint32_t>(block_ptr(Blk::CVTX, 4 * n, 4)); };
  EXPECT_EQ(slot(cvt::LEVCM), block_far(Blk::LEVCM));
  EXPECT_EQ(slot(cvt::ENVIR), block_far(Blk::ENVIR));
  EXPECT_EQ(slot(cvt::JOINCM), block_far(Blk::JOINCM));
  EXPECT_EQ(slot(cvt::RECSUF), block_far(Blk::RECSUF));
  EXPECT_EQ(slot(cvt::LEVCM_SEGMENTS), block_far(Blk::LEVCM) + 12);
  EXPECT_EQ(slot(cvt::GTEST_528), block_far(Blk::GTEST) + 528);
  EXPECT_EQ(slot(cvt::FIRST_SEGMENT_RECORD), block_far(Blk::RECDES) + 56 + 72 * 3);
  // Routine slots hold code handles of the routines themselves.
  mod::hmodule core_module = mod::load("QNCORE");
  // A slot holds a handle and not an address; code::get turns it back into the routine, which must
  // be the one the module exports under that name.
  for (auto [n, name] : {std::pair{cvt::TERMOT, "TERMOT"}, {cvt::ERRGET, "ERRGET"}, {cvt::FC2, "FC2"},
                         {cvt::BDEXIT, "BDEXIT"}, {cvt::QFDEF, "QFDEF"}, {cvt::NEXTB, "NEXTB"}})
    EXPECT_EQ(reinterpret_cast<void*>(code::get(slot(n))), mod::sym(core_module, name)) << name;
  EXPECT_NE(slot(cvt::FILRET), 0u);
  for (uint32_t n : {25u, 27u, 29u, 35u, 38u, 100u, 179u}) EXPECT_EQ(slot(n), 0u) << "slot " << n;
}

TEST_F(Options, TheSmallServices) {
  start_host();
  // DMODE fills four bytes: the drive letter and three blanks.
  uint8_t drive[4];
  core<void(uint8_t*)>("DMODE")(drive);
  EXPECT_EQ(bytes(drive + 1, 3), "   ");
  EXPECT_GE(drive[0], 'A');
  EXPECT_LE(drive[0], 'Z');
  put("RO.TXT", "x");
  put("RW.TXT", "x");
  std::filesystem::permissions(dir + "/RO.TXT", std::filesystem::perms::owner_read);
  int16_t mode = -1;
  // WMODE answers 0 for a file that may only be read and 1 for one that may be written; a file
  // that does not exist also gives 1.
  core<void(const char*, int16_t*)>("WMODE")("RO.TXT", &mode);
  EXPECT_EQ(mode, 0);
  core<void(const char*, int16_t*)>("WMODE")("RW.TXT", &mode);
  EXPECT_EQ(mode, 1);
  core<void(const char*, int16_t*)>("WMODE")("NOSUCH.TXT", &mode);
  EXPECT_EQ(mode, 1);
  int16_t type = 0, video = 0;
  core<void(int16_t*, int16_t*)>("SCTYPE")(&type, &video);
  EXPECT_EQ(type, 3) << "an 80-column colour mode";
  // The brace is the character right after z, so it tests the upper edge of the letter range:
  // letters are raised, while the digit and the brace stay.
  uint8_t text[4] = {'a', '1', 'b', '{'};
  int16_t four = 4;
  core<void(const int16_t*, uint8_t*)>("CHCASE")(&four, text);
  EXPECT_EQ(bytes(text, 4), "A1B{");
}
