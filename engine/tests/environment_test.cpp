// The engine environment table, the load path, the start-up text
// expansion, the operating-system command rule and the mailboxes, with
// QNHOST's start-up having built the table from this process's
// environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_loader.h"
#include "qn/blocks/bins2.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/environment.h"
#include "qn/msgbox.h"

using namespace qn;

// decltype takes the signature from the header's declaration and #fn the export's name, so each
// call is type-checked although the routine is found by name. The dereference yields the function
// itself, which is why &CORE(KEEPENV) below gives a plain pointer to it.
#define CORE(fn) (*test::core_fn<decltype(fn)>(#fn))

namespace {

// The value behind a far pointer GETENV gave; "(null)" for none.
std::string text_at(farptr fp) {
  if (fp == 0) return "(null)";
  // The returned string is a copy up to the NUL, so a value read earlier does not change when the
  // table later does.
  return reinterpret_cast<const char*>(mem::at(fp, 1));
}
std::string getenv_value(const char* name) { return text_at(CORE(GETENV)(name)); }

// A NUL-terminated text in a segment of its own, as callers keep them.
char* emulated_text(const char* s) {
  // The extra byte is for the NUL. The segment is not freed here, because an entry made by _PUTENV
  // goes on pointing into it.
  uint16_t sel = mem::alloc(static_cast<uint32_t>(std::strlen(s) + 1));
  char* p = reinterpret_cast<char*>(mem::at(mkfp(sel, 0), static_cast<uint32_t>(std::strlen(s) + 1)));
  std::strcpy(p, s);
  return p;
}

struct Env : ::testing::Test {
  test::Host host;
  // The variables must be set before docomminit, which copies the environment into the table;
  // later changes are not seen. TEMP is a prefix of TEMPDIR to catch look-ups that compare too
  // little, QNSEVEN has seven characters for the buffer sizes below, and QNABSENT is unset in case
  // the calling shell defines it.
  void SetUp() override {
    ::setenv("TEMP", "/tmp/one", 1);
    ::setenv("TEMPDIR", "/tmp/two", 1);
    ::setenv("QNSEVEN", "ABCDEFG", 1);
    ::setenv("QV", "xyz", 1);
    ::unsetenv("QNABSENT");
    ASSERT_EQ(host.docomminit(1), 0);
  }
};

}  // namespace

TEST_F(Env, LookUpByNameOrBetweenPercentSigns) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_FALSE(path.empty());
  // A leading percent sign needs a closing one: "%PATH%rest" ignores what follows the second sign,
  // while "%PATH" finds nothing. Case counts, and the whole name must match, so neither TEM nor
  // TEMPD finds TEMP or TEMPDIR. An empty name, bare or between signs, finds nothing.
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"PATH", path},          {"%PATH%", path},         {"%PATH%rest", path},
      {"%PATH", "(null)"},     {"path", "(null)"},       {"Path", "(null)"},
      {"TEMP", "/tmp/one"},    {"TEMPDIR", "/tmp/two"},  {"TEM", "(null)"},
      {"TEMPD", "(null)"},     {"", "(null)"},           {"%%", "(null)"},
      {"QNABSENT", "(null)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getenv_value(c.name), c.value) << c.name;
    EXPECT_EQ(text_at(CORE(_GETENV)(c.name)), c.value) << c.name;
  }
  EXPECT_EQ(CORE(GETENV)(nullptr), 0u);
}

TEST_F(Env, TheTableIsBuiltOnceAndKeptApartFromTheProcessEnvironment) {
  EXPECT_EQ(CORE(INITENV)(), -1) << "a second build is refused";
  EXPECT_EQ(getenv_value("TEMP"), "/tmp/one");
  ::setenv("QNLATE", "1", 1);
  EXPECT_EQ(getenv_value("QNLATE"), "(null)");
  EXPECT_EQ(CORE(KEEPENV)("QNKEPT", "here"), 0);
  // KEEPENV enters the name in the engine's table alone; the C library's environment does not get
  // it.
  EXPECT_EQ(std::getenv("QNKEPT"), nullptr);
  ::setenv("TEMP", "/changed", 1);
  EXPECT_EQ(getenv_value("TEMP"), "/tmp/one");
}

TEST_F(Env, KeepEnvEntersReplacesAndRemoves) {
  auto* keep = &CORE(KEEPENV);
  EXPECT_EQ(keep("QNNEW", "first"), 0);
  EXPECT_EQ(getenv_value("QNNEW"), "first");
  EXPECT_EQ(keep("QNNEW", "second"), 0);
  EXPECT_EQ(getenv_value("QNNEW"), "second");
  EXPECT_EQ(keep("TEMP", "/tmp/three"), 0);
  EXPECT_EQ(getenv_value("TEMP"), "/tmp/three");
  EXPECT_EQ(getenv_value("TEMPDIR"), "/tmp/two");

  // An empty value removes the variable; the entries after it stay.
  EXPECT_EQ(keep("TEMP", ""), 0);
  EXPECT_EQ(getenv_value("TEMP"), "(null)");
  EXPECT_EQ(getenv_value("TEMPDIR"), "/tmp/two");
  EXPECT_EQ(getenv_value("QNNEW"), "second");
  EXPECT_EQ(keep("QNABSENT", ""), 0) << "removing an absent name changes nothing";
  EXPECT_EQ(getenv_value("QNABSENT"), "(null)");

  // A replaced or removed copy is given back.
  uint32_t selectors = mem::in_use();
  // If a replacement kept the copy before it, these hundred rounds would leave about a hundred
  // more selectors in use.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(keep("QNNEW", std::to_string(i).c_str()), 0);
  ASSERT_EQ(keep("QNNEW", ""), 0);
  // The count was taken while QNNEW still held one copy, so removing the name must leave exactly
  // one selector fewer.
  EXPECT_EQ(mem::in_use(), selectors - 1);

  // An empty value is not among these, since it is a valid request to remove the name; a null
  // value is refused.
  struct Refused {
    const char* name;
    const char* value;
  } refused[] = {{nullptr, "x"}, {"QNX", nullptr}, {"", "x"}};
  for (const Refused& r : refused) EXPECT_EQ(keep(r.name, r.value), -1) << (r.name ? r.name : "(null)");
}

TEST_F(Env, PutEnvKeepsTheCallersOwnText) {
  char* text = emulated_text("QNPUT=abc");
  EXPECT_EQ(CORE(_PUTENV)(text), 0);
  farptr value = CORE(GETENV)("QNPUT");
  // "QNPUT=" is six characters long, so the value starts at offset 6 of the caller's segment. No
  // copy is made, and the write to text[6] below therefore shows in the next look-up.
  EXPECT_EQ(value, mem::add(mem::far(text), 6)) << "the entry points into the caller's text";
  text[6] = 'Z';
  EXPECT_EQ(getenv_value("QNPUT"), "Zbc");

  // Replacing a kept copy by the caller's text, and the other way round.
  EXPECT_EQ(CORE(KEEPENV)("QNBOTH", "copy"), 0);
  char* own = emulated_text("QNBOTH=own");
  EXPECT_EQ(CORE(_PUTENV)(own), 0);
  EXPECT_EQ(getenv_value("QNBOTH"), "own");
  EXPECT_EQ(CORE(KEEPENV)("QNBOTH", "copy again"), 0);
  // Offset 7 is the first character after "QNBOTH=". The entry now holds KEEPENV's copy, so
  // changing the caller's old text must have no effect.
  own[7] = 'X';
  EXPECT_EQ(getenv_value("QNBOTH"), "copy again");

  // This array lies on the process stack and not in an emulated segment, so it has no far pointer
  // that the table could keep.
  char native[] = "QNNATIVE=1";
  const char* refused[] = {nullptr, "", emulated_text("QNNOEQUALS"), emulated_text("=value"), native};
  for (const char* r : refused) EXPECT_EQ(CORE(_PUTENV)(r), -1) << (r ? r : "(null)");
  EXPECT_EQ(getenv_value("QNNATIVE"), "(null)");
}

TEST_F(Env, LoadEnvCopiesWhatFits) {
  // The size goes in as the buffer's bytes, NUL included, and comes back as the value's full
  // length without it. With size 5, "ABCDEFG" is cut to "ABCD" and a NUL, the result is -1 and the
  // size becomes 7, which tells the caller that 8 bytes are needed. Size 7 is still one short;
  // size 8 fits and the result is the length 7.
  struct Case {
    const char* name;
    int16_t size;
    int16_t result;
    int16_t size_after;
    std::string buffer;
  } cases[] = {
      {"QNSEVEN", 5, -1, 7, "ABCD"},
      {"QNSEVEN", 7, -1, 7, "ABCDEF"},
      {"QNSEVEN", 8, 7, 7, "ABCDEFG"},
      {"%QNSEVEN%", 20, 7, 7, "ABCDEFG"},
      {"QNABSENT", 8, -1, 0, ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    // The filler makes both checks below possible: zeros inside the given size must have been
    // written by LOADENV, and the '#' just after it must have survived. The largest size, 20,
    // stays well inside the 32 bytes.
    std::memset(buf, '#', sizeof buf);
    int16_t size = c.size;
    EXPECT_EQ(CORE(LOADENV)(c.name, buf, &size), c.result) << c.name << " " << c.size;
    EXPECT_EQ(size, c.size_after) << c.name << " " << c.size;
    EXPECT_EQ(std::string(buf), c.buffer) << c.name << " " << c.size;
    for (int i = int(c.buffer.size()); i < c.size; ++i) EXPECT_EQ(buf[i], 0) << "the rest of the buffer is zeroed";
    EXPECT_EQ(buf[c.size], '#') << "nothing is written past the buffer";
  }
  char buf[4] = {};
  // A size of zero leaves no room even for the NUL, so it fails like the null name and the null
  // buffer that follow.
  int16_t zero = 0;
  EXPECT_EQ(CORE(LOADENV)("QNSEVEN", buf, &zero), -1);
  int16_t four = 4;
  EXPECT_EQ(CORE(LOADENV)(nullptr, buf, &four), -1);
  EXPECT_EQ(CORE(LOADENV)("QNSEVEN", nullptr, &four), -1);
}

TEST_F(Env, SixtyFourNewNamesFitBesideTheStartingOnes) {
  auto* keep = &CORE(KEEPENV);
  // LOADPATH was entered at start-up: one of the 64 is taken.
  ASSERT_NE(getenv_value("LOADPATH"), "(null)");
  // Counting from 1 enters 63 names, QNFILL1 to QNFILL63, which together with LOADPATH fill the 64
  // extra places.
  for (int i = 1; i < env::kExtraEntries; ++i)
    ASSERT_EQ(keep(("QNFILL" + std::to_string(i)).c_str(), "v"), 0) << i;
  EXPECT_EQ(keep("QNONEMORE", "v"), -1);
  EXPECT_EQ(getenv_value("QNONEMORE"), "(null)");
  EXPECT_EQ(keep("QNFILL7", "replaced"), 0) << "replacing still works when full";
  EXPECT_EQ(getenv_value("QNFILL7"), "replaced");
  EXPECT_EQ(keep("TEMP", "/tmp/full"), 0);
  EXPECT_EQ(keep("QNFILL3", ""), 0) << "removing still works";
  EXPECT_EQ(keep("QNONEMORE", "v"), 0) << "and frees a place";
  // The last name entered is still found after an earlier entry was removed and its place taken.
  EXPECT_EQ(getenv_value("QNFILL63"), "v");
}

TEST(EnvLarge, AnEnvironmentOverSixtyFourKilobytesIsCopiedWhole) {
  // The two values need over 80000 bytes together, more than the 65536 one segment can address, so
  // the copy has to span several selectors.
  const std::string a(40000, 'a'), b(40000, 'b');
  ::setenv("QNLARGE1", a.c_str(), 1);
  ::setenv("QNLARGE2", b.c_str(), 1);
  test::Host host;
  ASSERT_EQ(host.docomminit(1), 0);
  EXPECT_EQ(getenv_value("QNLARGE1"), a);
  EXPECT_EQ(getenv_value("QNLARGE2"), b);
  // Each value is reachable through its own selector's 64 KB.
  for (const char* name : {"QNLARGE1", "QNLARGE2"}) {
    farptr fp = CORE(GETENV)(name);
    // The 40001 is the value and its NUL. Offset plus length must not pass the segment's end, or a
    // caller stepping through the offsets would leave the segment before the text ends.
    EXPECT_LE(uint32_t(fpoff(fp)) + 40001, mem::kUnit) << name;
  }
}

// There is no Host here, so start-up has not built the table and each operation has to report
// failure. The test then calls INITENV itself: the first build returns 0, and the same look-up of
// PATH succeeds.
TEST(EnvBeforeInit, EveryOperationFailsQuietly) {
  ui::set_quiet(true);
  char buf[8];
  int16_t size = sizeof buf;
  EXPECT_EQ(CORE(GETENV)("PATH"), 0u);
  EXPECT_EQ(CORE(LOADENV)("PATH", buf, &size), -1);
  EXPECT_EQ(CORE(KEEPENV)("A", "b"), -1);
  EXPECT_EQ(CORE(_PUTENV)("A=b"), -1);
  EXPECT_EQ(CORE(INITENV)(), 0);
  EXPECT_NE(CORE(GETENV)("PATH"), 0u);
}

TEST_F(Env, NoMainProgramGivesTheCurrentDirectory) {
  // QNHOST's start-up ran _GETPROGP with no main program loaded.
  bool shown = false;
  // Start-up may have shown other boxes as well, so the list is searched rather than its first
  // entry checked.
  for (const ui::Box& b : ui::boxes())
    if (b.text == "Cannot find loadpath" && b.caption == "Error getproc") {
      shown = true;
      EXPECT_EQ(b.style & ui::MB_ICONSTOP, unsigned(ui::MB_ICONSTOP));
      EXPECT_EQ(b.style & ui::MB_TASKMODAL, unsigned(ui::MB_TASKMODAL));
    }
  EXPECT_TRUE(shown);
  EXPECT_EQ(getenv_value("LOADPATH"), ".");
  // The exported variable holds a 32-bit far pointer, so sym gives the address of that pointer and
  // text_at follows it. The path is published both here and as LOADPATH in the table, and the two
  // must agree.
  uint32_t* loadpath = static_cast<uint32_t*>(mod::sym(mod::load("QNCORE"), "_LOADPATH"));
  ASSERT_NE(loadpath, nullptr);
  EXPECT_EQ(text_at(*loadpath), ".");
}

TEST(EnvLoadPath, TheMainProgramsDirectoryInDosForm) {
  // The program's file name is dropped, the slashes become backslashes behind "C:", and the
  // closing backslash stays. From "/srv/q/qrnshell" comes "C:\srv\q\".
  struct Case {
    const char* program;
    const char* path;
    std::string loadpath;
  } cases[] = {
      {"WQUARN", "/opt/quarn install/bin/wquarn", "C:\\opt\\quarn install\\bin\\"},
      {"QRNSHELL", "/srv/q/qrnshell", "C:\\srv\\q\\"},
  };
  // The program is registered before docomminit because start-up works out the load path from it.
  // The exit codes 10 to 13 tell which check failed in the child process: start-up, table entry,
  // exported pointer or an unexpected box.
  for (const Case& c : cases) {
    // Each case needs a fresh process: the start-up runs once.
    EXPECT_EXIT(
        {
          ui::set_quiet(true);
          mod::register_program(c.program, c.path);
          test::Host host;
          if (host.docomminit(1) != 0) std::exit(10);
          uint32_t* lp = static_cast<uint32_t*>(mod::sym(mod::load("QNCORE"), "_LOADPATH"));
          if (text_at(CORE(GETENV)("LOADPATH")) != c.loadpath) std::exit(11);
          if (lp == nullptr || text_at(*lp) != c.loadpath) std::exit(12);
          if (!ui::boxes().empty()) std::exit(13);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.program;
  }
}

TEST(EnvLoadPath, ADirectoryTooLongForTheBufferIsNotCut) {
  // The directory is 132 characters long, and the drive "C:" would add two more. Start-up must
  // then fall back to "." and show the box, as it does with no main program, rather than keep a
  // shortened path that names another directory.
  std::string dir = "/" + std::string(130, 'd') + "/";
  EXPECT_EXIT(
      {
        ui::set_quiet(true);
        mod::register_program("WQUARN", (dir + "wquarn").c_str());
        test::Host host;
        if (host.docomminit(1) != 0) std::exit(10);
        if (text_at(CORE(GETENV)("LOADPATH")) != ".") std::exit(11);
        if (ui::boxes().empty() || ui::boxes()[0].text != "Cannot find loadpath") std::exit(12);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {

// Puts a start-up text into BINS2, expands it and returns the text with
// its length byte.
struct Startup {
  std::string text;
  int length;
};

// EXPENV works in place on the BINS2 block, so the result is read from where the input was put.
// Clearing the block first supplies the NUL that ends the text. A length_byte of -1 stands for the
// text's own size, of which the cast keeps the low 8 bits.
Startup expand(const std::string& text, int length_byte = -1) {
  uint8_t* b = block_base(Blk::BINS2);
  std::memset(b, 0, 8192);
  b[bins2::STARTUP_TEXT_LENGTH.off] = static_cast<uint8_t>(length_byte >= 0 ? length_byte : text.size());
  std::memcpy(b + bins2::STARTUP_TEXT, text.data(), text.size());
  CORE(EXPENV)(b);
  return {reinterpret_cast<const char*>(b + bins2::STARTUP_TEXT), b[bins2::STARTUP_TEXT_LENGTH.off]};
}

}  // namespace

TEST_F(Env, StartupTextReferencesAreReplaced) {
  // A reference to an unknown name stays with its percent signs, and so does a lone sign. In
  // "%%QV%" the first two signs enclose an empty name, so the first stays as text and the second
  // opens the reference to QV, giving "%xyz". The length byte follows the new text: "ABC%QV%D"
  // goes from 8 to 7.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC%QV%D", "ABCxyzD"},
      {"ABC%QNABSENT%D", "ABC%QNABSENT%D"},
      {"%QNABSENT%QV%", "%QNABSENTxyz"},  // the middle sign closes nothing and opens the next
      {"NO REFERENCE", "NO REFERENCE"},
      {"AB%", "AB%"},
      {"%%QV%", "%xyz"},
      {"%QV%%QV% %TEMP%", "xyzxyz /tmp/one"},
      {"TITLE=%QNSEVEN% X", "TITLE=ABCDEFG X"},
  };
  for (const Case& c : cases) {
    Startup s = expand(c.in);
    EXPECT_EQ(s.text, c.out) << c.in;
    EXPECT_EQ(s.length, int(c.out.size())) << c.in;
  }
}

TEST_F(Env, StartupTextLongerThanTheLengthByteCounts) {
  // The length byte holds the low 8 bits; the text runs to its NUL.
  std::string in = std::string(290, 'A') + " %QV% END";
  // The input has 290 + 9 = 299 characters, so its length byte is 43, far less than the text. An
  // expansion that trusted the byte would stop before it reached the reference; the result has 298
  // characters and a length byte of 42.
  Startup s = expand(in, int(in.size() & 0xFF));
  std::string out = std::string(290, 'A') + " xyz END";
  EXPECT_EQ(s.text, out);
  EXPECT_EQ(s.length, int(out.size() & 0xFF));
}

TEST_F(Env, StartupTextThatWouldNotFitStaysAsItWas) {
  // Two values of 3000 would make a text of 6005 characters, which does not fit, while one makes
  // 3004, which does. The replacement is all or nothing: the first reference is not expanded when
  // the second has no room.
  std::string big(3000, 'v');
  ASSERT_EQ(CORE(KEEPENV)("QNBIG", big.c_str()), 0);
  std::string in = "A %QNBIG% %QNBIG% B";
  Startup s = expand(in);
  EXPECT_EQ(s.text, in);
  EXPECT_EQ(s.length, int(in.size()));
  // One of them fits.
  in = "A %QNBIG% B";
  s = expand(in);
  EXPECT_EQ(s.text, "A " + big + " B");
  // The 4 counts "A " and " B" around the value; 3004 leaves 188 in the length byte.
  EXPECT_EQ(s.length, int((big.size() + 4) & 0xFF));
}

TEST_F(Env, OperatingSystemCommandRule) {
  // Rule 0 allows the command in either case, rule 1 refuses it unless the input comes from a
  // procedure, and rule 2 refuses it even then.
  struct Case {
    int16_t rule;
    int32_t procedure;
    int16_t refused;
  } cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 0}, {2, 0, 1}, {2, 1, 1}};
  for (const Case& c : cases) {
    penvir::OS_COMMAND_RULE.put(c.rule);
    envir::PROCEDURE_INPUT.put(c.procedure);
    EXPECT_EQ(CORE(OSCMDNO)(), c.refused) << c.rule << " " << c.procedure;
  }
}

TEST_F(Env, BreakSignalRunsWithoutTheKeyboardModule) {
  // The break menu itself is tested with the break routine; switched off
  // here, the break only empties the keyboard.
  envir::NO_BREAK_MENU.put(1);
  CORE(QUARNBREAK)(0, 0);
  // Nothing is compared here; the test passes if the call above returns.
  SUCCEED();
}

namespace {

// A mailbox name is eight bytes, blank-padded and without a NUL; a longer text is cut to eight.
struct Name {
  uint8_t b[8];
  explicit Name(const std::string& s) {
    std::memset(b, ' ', 8);
    std::memcpy(b, s.data(), std::min<size_t>(8, s.size()));
  }
};

int32_t mbxwrt(const Name& n, int32_t value) {
  // Starting from -1 shows whether _MBXWRT set the flag at all: it gives 0 for a stored value and
  // 1 when a new name finds the table full.
  int32_t full = -1;
  CORE(_MBXWRT)(n.b, &value, &full);
  return full;
}

}  // namespace

TEST(Mailbox, FiftyNamesFillTheTable) {
  // The loop needs an empty table, since each of the names takes a place. BOX49 gets 490, which
  // the read below expects.
  for (int i = 0; i < env::kMailboxes; ++i) ASSERT_EQ(mbxwrt(Name("BOX" + std::to_string(i)), i * 10), 0) << i;
  EXPECT_EQ(mbxwrt(Name("ONEMORE"), 1), 1);
  EXPECT_EQ(mbxwrt(Name("BOX7"), 777), 0) << "a known name is still replaced";
  struct Case {
    std::string name;
    int32_t value, missing;
  } cases[] = {{"BOX0", 0, 0}, {"BOX7", 777, 0}, {"BOX49", 490, 0}, {"ONEMORE", 0, 1}, {"BOX", 0, 1}};
  // "BOX" is padded to eight blanks-filled bytes and so differs from BOX0 at the fourth; a common
  // beginning is not a match.
  for (const Case& c : cases) {
    int32_t value = -1, missing = -1;
    CORE(_MBXRD)(Name(c.name).b, &value, &missing);
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(missing, c.missing) << c.name;
  }
}

TEST(Mailbox, NamesCompareAsEightBytes) {
  uint8_t a[8] = {'C', 'V', 'T', 'A', 'D', 'D', 'R', ' '};
  // This name differs from the first just in its last byte, a NUL instead of a blank, and that is
  // enough to make it another mailbox.
  uint8_t b[8] = {'C', 'V', 'T', 'A', 'D', 'D', 'R', 0};
  EXPECT_EQ(CORE(_QNREGMBX)(a, 0x12340000), 0);
  int32_t value = -1;
  EXPECT_EQ(CORE(_QNQRYMBX)(a, &value), 0);
  EXPECT_EQ(value, 0x12340000);
  EXPECT_EQ(CORE(_QNQRYMBX)(b, &value), -1);
  EXPECT_EQ(value, 0) << "an absent name gives a zero value";
  // The value entered by _QNREGMBX is also read through _MBXR at level 2, so both ways in lead to
  // the same table.
  EXPECT_EQ(CORE(_MBXR)(a, 2), 0x12340000);
}

TEST(Mailbox, LevelsOtherThanTheAgentLevelAreNotServed) {
  Name n("LEVELS");
  struct Case {
    int32_t level;
    std::string write_line, read_line;
  } cases[] = {
      {1, "mbxW: MBX_USR not supported\n", "mbxR: MBX_USR not supported\n"},
      {3, "mbxW: MBX_SRV not supported\n", "mbxR: MBX_SRV not supported\n"},
      {0, "mbxW: mbx_level must be MBX_SRV, MBX_USR or MBX_AGN\n",
       "mbxR: mbx_level must be MBX_SRV, MBX_USR or MBX_AGN\n"},
      {2, "", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    // The value depends on the level, so the 44 read back can come only from the write at level 2.
    // The refused levels print one line for the write and one for the read, and their read gives
    // 0.
    CORE(_MBXW)(n.b, 42 + c.level, c.level);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.write_line) << c.level;
    testing::internal::CaptureStdout();
    int32_t got = CORE(_MBXR)(n.b, c.level);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.read_line) << c.level;
    EXPECT_EQ(got, c.level == 2 ? 44 : 0) << c.level;
  }
  // A full table is reported with the mailbox's name.
  for (int i = 1; i < env::kMailboxes; ++i) mbxwrt(Name("FILL" + std::to_string(i)), i);
  testing::internal::CaptureStdout();
  // LEVELS already holds one place and the FILL names take the remaining 49, so this new name
  // finds the table full.
  CORE(_MBXW)(Name("LASTONE").b, 1, 2);
  // The name is printed with its full eight bytes, hence the blank between LASTONE and the line
  // end.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "mbxW: mbxwrt error: LASTONE \n");
}
