// The message routines against small message files compiled by the
// message compiler: the reader (look-up, lines, the fallback text, damaged
// and missing files), the header rules and modes of PCREPR as the console
// shows them, replies and flushing, and the small message services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_loader.h"
#include "msgcomp.h"
#include "qn/blocks/concor.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/helpcm.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/console.h"
#include "qn/console_window.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/engine_control.h"
#include "qn/exit.h"
#include "qn/keyboard.h"
#include "qn/messages.h"
#include "qn/msgbox.h"
#include "qn/session.h"
#include "qn/virtual_screen.h"
#include "qn/win.h"
#include "temp_dir.h"

using namespace qn;

namespace {

// The message file of most tests.  Header digits: append the word,
// reply/flush rule, prefix, where shown.
const char kSource[] =
    "0 M0 0110 (QRN00000) NO TEXT FOR MESSAGE 00000\n"
    "100 M100 0000 (QRN100) PLAIN NOTICE\n"
    "101 M101 0002 (QRN101) SHOWN WITHOUT ITS IDENTIFIER\n"
    "102 M102 0003 (QRN102) SHOWN IN A POPUP\n"
    "103 M103 1110 (QRN103) UNKNOWN FIELD:\n"
    "104 M104 0110 (QRN104) NO WORD, WITH PREFIX\n"
    "105 M105 0210 (QRN105) ERROR WITHOUT A REPLY\n"
    "106 M106 1000 (QRN106) WORD WITHOUT REPLY:\n"
    "107 M107 1003 (QRN107) WORD IN A POPUP:\n"
    "108 M108 0012 (QRN108) PREFIX, NO IDENTIFIER\n"
    "200 M200 0110 (QRN200) TWO LINES\\n     THE SECOND LINE\n"
    // 59 characters from character 5 on
    "300 M300 1110 (QRN300) THIS TEXT RUNS TO SIXTY CHARACTERS AFTER ITS HEAD\n"
    "10047 M10047 0000 (QRN10047) BYPASSING TO END OF COMMAND.\n"
    "10048 M10048 0000 (QRN10048) ('+ ERROR AT OR NEAR LINE',I5,' OF PROCEDURE ')\\n                (2X,A64)\n"
    "65535 M65535 0000 (QRN65535) THE LAST ROW\n";


// The console's writer is a plain function without an object to write to, so the captured text
// lives at file level and each set-up has to clear it.
std::string captured;
void capture(const char* text, size_t n) { captured.append(text, n); }

std::string msg_dir() { return qn::test::temp_dir_for_run("qnmsg", "/tmp"); }

// A source that does not compile fails the test with the first diagnostic, but the bytes are still
// returned and the caller runs on.
std::vector<uint8_t> compile(const std::string& source) {
  tools::CompileResult r = tools::compile_messages(source);
  EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : tools::format_diagnostic("source", r.errors.front()));
  return r.bytes;
}

// File names are held in 18 characters: the name in the first 8, the type in the next 8, then the
// letter, which a DOS path shows as the drive. "CAR     MAS     A" is shown as A:CAR.MAS.
std::string word18(const char* s) {
  std::string w(s);
  w.resize(18, ' ');
  return w;
}

// Starts the engine with a small message file in a directory of the test's own and catches what
// the console shows. Tests change engine state through the common blocks, call a message routine,
// and compare the result of shown().
struct Messages : ::testing::Test {
  test::Host host;
  std::string dir;

  void SetUp() override {
    dir = msg_dir();
    ASSERT_FALSE(dir.empty());
    // The engine's file search looks for a .BIN file in QRNLOAD, LOADPATH
    // and the current directory.
    ::setenv("QRNLOAD", dos::to_dos(search_dir()).c_str(), 1);
    ASSERT_EQ(host.docomminit(1), 0);
    // QNCORE was loaded with this program, before the blocks existed.
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    // Drops keys left over from an earlier test; a reply prompt would otherwise read them.
    KEYBOARD(key::FLUSH, nullptr);
    penvir::FORMS_STATE.put(-1);
    penvir::PREFIX_LINE_WIDTH.put(80);
    // A derived fixture that points the search at another directory gets no compiled file, since
    // the engine would not look for it in this one.
    if (search_dir() == dir) install(kSource);
    messages::close_file();
    // What the engine writes to its standard output goes to the console
    // (with a face chosen), and from there to this test.
    session::set_face(session::Face::Screen);
    // Text captured before this point is discarded, so the first shown() of a test holds nothing
    // from an earlier one.
    captured.clear();
    console::set_writer(&capture);
  }
  // Takes the capture function away again, so that output after the test no longer goes into the
  // string.
  void TearDown() override { console::set_writer(nullptr); }
  // Where the message file is found: a directory of the test's own.
  virtual std::string search_dir() const { return dir; }

  void install_bytes(const std::vector<uint8_t>& b) {
    // Replaces the whole file. The engine keeps its file open and the last text in memory, so a
    // test that has already read a message must call close_file() before the new contents count.
    std::ofstream f(dir + "/QRNERR.BIN", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  void install(const std::string& source) { install_bytes(compile(source)); }

  // What the console showed since the last call, with "\n\r" as "\n".
  std::string shown() {
    // Hands over the captured text and empties it, so each call covers the output since the one
    // before. Only a return directly after a newline is dropped; the "\r\n" of echoed input keeps
    // both characters.
    std::string out;
    for (size_t i = 0; i < captured.size(); ++i) {
      out += captured[i];
      if (captured[i] == '\n' && i + 1 < captured.size() && captured[i + 1] == '\r') ++i;
    }
    captured.clear();
    return out;
  }

  // The current word the scanner holds.
  void set_word(const std::string& w) {
    // The field has a fixed width, so it is filled with blanks first; otherwise the tail of a
    // longer earlier word would remain. The word must fit the field, as nothing here cuts it.
    std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
    std::memcpy(currnt::CURRENT_WORD.ptr(), w.data(), w.size());
    currnt::WORD_LENGTH.put(int32_t(w.size()));
  }

  // Lines typed at the keyboard, each ended by Enter.
  void type(const std::string& lines) {
    // Enter arrives from the keyboard as a return, so each newline is changed to one. Every line
    // therefore counts its characters plus one in key::pending().
    std::string t;
    for (char c : lines) t += c == '\n' ? '\r' : c;
    KEYBOARD(key::TYPE, t.data());
  }

  std::string line_text(int from, int n) {
    return std::string(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()) + from, size_t(n));
  }

  static void errmsg(int32_t n) { ERRMSG(&n); }
  static void repair(int32_t n) { REPAIR(&n); }
  // Reads one line of a message straight from the reader, with the four header digits still in
  // front. A negative result must come with length 0, which makes the returned text empty.
  static std::string fnderr(int32_t n, int32_t line, int32_t* result = nullptr) {
    char buffer[80];
    // Starts at a value no call should leave, so that a length FNDERR did not set cannot pass for
    // an empty text.
    int32_t length = -5;
    int32_t r = FNDERR(&n, buffer, &length, &line);
    if (result) *result = r;
    if (r < 0) { EXPECT_EQ(length, 0); }
    return std::string(buffer, size_t(length));
  }
  static std::string errfsc(int32_t n) {
    char buffer[160];
    // The # filling shows where writing stopped: the character at the returned length must still
    // be #.
    std::memset(buffer, '#', sizeof buffer);
    int32_t length = -5;
    ERRFSC(&n, buffer, &length);
    EXPECT_EQ(buffer[length], '#') << "nothing written past the text";
    return std::string(buffer, size_t(length));
  }
};

// ---- The reader ------------------------------------------------------------

TEST_F(Messages, LinesOfATextAndTheFallbackForNumbersWithoutARow) {
  // A number without a row takes the text of row 0 with its two runs of zeros replaced: the first
  // by the number in five digits with leading zeros, the second by the number right-aligned in
  // five columns. Number 150 gives 00150 and then "  150".
  struct Case {
    int32_t number;
    int32_t line;
    std::string text;
  } cases[] = {
      {100, 1, "0000 (QRN100) PLAIN NOTICE"},
      {200, 1, "0110 (QRN200) TWO LINES"},
      {200, 2, "     THE SECOND LINE"},
      {200, 3, std::string(1, '\0')},  // past the last line: one character
      {65535, 1, "0000 (QRN65535) THE LAST ROW"},
      {1, 1, "0110 (QRN00001) NO TEXT FOR MESSAGE     1"},
      {150, 1, "0110 (QRN00150) NO TEXT FOR MESSAGE   150"},
      {65534, 1, "0110 (QRN65534) NO TEXT FOR MESSAGE 65534"},
      {100, 1, "0000 (QRN100) PLAIN NOTICE"},  // again, from the kept text
  };
  for (const Case& c : cases) EXPECT_EQ(fnderr(c.number, c.line), c.text) << c.number << " line " << c.line;
  int32_t r = 0;
  EXPECT_EQ(fnderr(0, 1, &r), "");
  EXPECT_EQ(r, -1) << "message 0 is never shown";
  // The high half of a 32-bit number word is not part of the number.
  EXPECT_EQ(fnderr(0x10000 + 100, 1), "0000 (QRN100) PLAIN NOTICE");
}

TEST_F(Messages, TheSearchFindsTheEndRowsAndFallsBackWithinTheIndex) {
  // Rows 5, 7 and 9 only (no row 0): below, between, at and above them.
  std::vector<tools::Message> rows;
  for (uint32_t n : {5u, 7u, 9u}) {
    tools::Message m;
    m.number = n;
    m.lines = {"0000 (QRN00000) TEXT " + std::to_string(n) + " 00000"};
    rows.push_back(m);
  }
  std::vector<uint8_t> file = tools::build_message_file(rows);
  install_bytes(file);
  // With no row 0 the first row serves as the fallback: numbers 4, 6, 10 and 60000 get the text of
  // row 5 with their own number filled in. A number that has its row gets that text unchanged,
  // zeros included.
  struct Case {
    int32_t number;
    std::string text;
  } cases[] = {
      {5, "0000 (QRN00000) TEXT 5 00000"},  {9, "0000 (QRN00000) TEXT 9 00000"},
      {7, "0000 (QRN00000) TEXT 7 00000"},  {4, "0000 (QRN00004) TEXT 5     4"},
      {6, "0000 (QRN00006) TEXT 5     6"},  {10, "0000 (QRN00010) TEXT 5    10"},
      {60000, "0000 (QRN60000) TEXT 5 60000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fnderr(c.number, 1), c.text) << c.number;
  // The result is the file position after the text just read.
  const uint32_t row9 = ld<uint32_t>(file.data(), 4) + 4 + 2 * messages::kRowBytes;
  int32_t r = 0;
  fnderr(9, 1, &r);
  // The end of a text is its offset plus its length, both taken from its row.
  EXPECT_EQ(r, int32_t(messages::ROW_OFFSET.get(file.data() + row9) + messages::ROW_LENGTH.get(file.data() + row9)));
}

TEST_F(Messages, AClosedFileIsOpenedAgainOnTheNextMessage) {
  EXPECT_EQ(fnderr(100, 1), "0000 (QRN100) PLAIN NOTICE");
  install("0 M0 0110 (QRN00000) NONE 00000\n100 M100 0000 (QRN100) A NEW TEXT\n");
  // The file on disk has changed by now, yet the old text comes back until close_file() makes the
  // engine open the file again.
  EXPECT_EQ(fnderr(100, 1), "0000 (QRN100) PLAIN NOTICE") << "the open file and its text are kept";
  messages::close_file();
  EXPECT_EQ(fnderr(100, 1), "0000 (QRN100) A NEW TEXT");
}

// Damaged files give no text and say so; nothing is read past the file,
// the index or the buffers.
TEST_F(Messages, ADamagedFileGivesNoTextAndSaysSo) {
  const std::vector<uint8_t> good = compile(kSource);
  const uint32_t index = ld<uint32_t>(good.data(), 4);
  // Rows follow the 4-byte count in ascending order of number. Message 0 has the first, so message
  // 100 is one row further.
  const uint32_t row100 = index + 4 + messages::kRowBytes;  // row 1 is message 100
  const uint32_t text100 = messages::ROW_OFFSET.get(good.data() + row100);
  struct Case {
    const char* what;
    // Each function spoils one thing in a fresh copy of the good file. The positions passed to it
    // come from the undamaged bytes, so they hold even when the function moves or cuts something.
    void (*damage)(std::vector<uint8_t>& f, uint32_t index, uint32_t row, uint32_t text);
    const char* notice;
  } cases[] = {
      {"index cut short",
       [](std::vector<uint8_t>& f, uint32_t at, uint32_t, uint32_t) { f.resize(at + 4 + 20); },
       " Qrnerr.bin: DAMAGED INDEX"},
      {"index offset past the end",
       [](std::vector<uint8_t>& f, uint32_t, uint32_t, uint32_t) { st<uint32_t>(f.data(), 4, 0x00FFFFF0u); },
       " Qrnerr.bin: DAMAGED INDEX"},
      {"index offset 0",
       [](std::vector<uint8_t>& f, uint32_t, uint32_t, uint32_t) { st<uint32_t>(f.data(), 4, 0u); },
       " Qrnerr.bin: DAMAGED INDEX"},
      {"row count of four thousand million",
       [](std::vector<uint8_t>& f, uint32_t at, uint32_t, uint32_t) { st<uint32_t>(f.data(), at, 0xFFFFFFFFu); },
       " Qrnerr.bin: DAMAGED INDEX"},
      {"no rows",
       [](std::vector<uint8_t>& f, uint32_t at, uint32_t, uint32_t) { st<uint32_t>(f.data(), at, 0u); },
       " Qrnerr.bin: DAMAGED INDEX"},
      {"text offset past the end",
       [](std::vector<uint8_t>& f, uint32_t, uint32_t row, uint32_t) {
         messages::ROW_OFFSET.set(f.data() + row, uint32_t(f.size()) + 10);
       },
       " Qrnerr.bin: DAMAGED TEXT OF MESSAGE 100"},
      {"text running past the end",
       [](std::vector<uint8_t>& f, uint32_t, uint32_t row, uint32_t) {
         // The text now starts inside the file, 5 bytes before its end, so a check of the offset
         // alone would let it through.
         messages::ROW_OFFSET.set(f.data() + row, uint32_t(f.size()) - 5);
       },
       " Qrnerr.bin: DAMAGED TEXT OF MESSAGE 100"},
      {"text length over 400",
       [](std::vector<uint8_t>& f, uint32_t, uint32_t row, uint32_t text) {
         // The file grows by 500 bytes, so that 401 bytes from offset 0 do lie inside it. That
         // leaves the limit of 400 as the reason for refusing.
         messages::ROW_OFFSET.set(f.data() + row, 0);
         messages::ROW_LENGTH.set(f.data() + row, 401);
         f.resize(f.size() + 500, 'x');
       },
       " Qrnerr.bin: DAMAGED TEXT OF MESSAGE 100"},
      {"first line longer than the text",
       [](std::vector<uint8_t>& f, uint32_t, uint32_t row, uint32_t) {
         // One more than the text's length is the smallest wrong value.
         messages::ROW_FIRST_LINE.set(f.data() + row, uint16_t(messages::ROW_LENGTH.get(f.data() + row) + 1));
       },
       " Qrnerr.bin: DAMAGED TEXT OF MESSAGE 100"},
      {"first line over 80 characters",
       [](std::vector<uint8_t>& f, uint32_t, uint32_t row, uint32_t) {
         // Offset 0 and length 200 are within their limits, so the first line of 81 characters is
         // the value that has to be caught.
         messages::ROW_OFFSET.set(f.data() + row, 0);
         messages::ROW_LENGTH.set(f.data() + row, 200);
         messages::ROW_FIRST_LINE.set(f.data() + row, 81);
       },
       " Qrnerr.bin: DAMAGED TEXT OF MESSAGE 100"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    c.damage(f, index, row100, text100);
    install_bytes(f);
    // Without closing, the reader would go on with the previous round's file and the text it has
    // kept.
    messages::close_file();
    // Called for its side effect: output up to here is thrown away, so that the next shown() holds
    // the notice alone.
    shown();
    int32_t r = 0;
    EXPECT_EQ(fnderr(100, 1, &r), "") << c.what;
    EXPECT_EQ(r, -1) << c.what;
    EXPECT_EQ(shown(), std::string(c.notice) + "\n") << c.what;
    // Shown as a message: the missing-text line, status 12336, error.
    currnt::ERROR_FLAG.put(0);
    currnt::REPLY_STATUS.put(0);
    // The same look-up through the routine that shows messages: the failure now has to reach the
    // user and set the status words, not just return -1.
    errmsg(100);
    const std::string s = shown();
    EXPECT_NE(s.find(" ERROR MESSAGE TEXT MISSING     100\n"), std::string::npos) << c.what << ": " << s;
    EXPECT_EQ(currnt::STATUS.get(), messages::kTextMissingStatus) << c.what;
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1) << c.what;
    EXPECT_EQ(statcm::COMMAND_STATUS.get(), 8) << c.what;
  }
}

TEST_F(Messages, ADamagedIndexIsReportedOnce) {
  std::vector<uint8_t> f = compile(kSource);
  // Leaves the row count and six bytes of the rows, so the count promises more than the file
  // holds.
  f.resize(ld<uint32_t>(f.data(), 4) + 10);
  install_bytes(f);
  EXPECT_EQ(fnderr(100, 1), "");
  // The second look-up fails as well but adds no second notice.
  EXPECT_EQ(fnderr(101, 1), "");
  EXPECT_EQ(shown(), " Qrnerr.bin: DAMAGED INDEX\n");
}

TEST_F(Messages, AHelpLineOver80CharactersIsRefused) {
  tools::Message m0, m;
  m0.number = 0;
  m0.lines = {"0110 (QRN00000) NONE 00000"};
  m.number = 100;
  m.lines = {"0110 (QRN100) SHORT", "    " + std::string(90, 'H')};
  install_bytes(tools::build_message_file({m0, m}));
  EXPECT_EQ(fnderr(100, 1), "0110 (QRN100) SHORT");
  EXPECT_EQ(fnderr(100, 2), "");
  EXPECT_EQ(shown(), " Qrnerr.bin: DAMAGED TEXT OF MESSAGE 100\n");
}

TEST_F(Messages, WithoutTheFileOrWithAnotherVersionTheEngineEnds) {
  concor::CALLER_OUTPUT.put(1);  // pop-ups printed on the console
  struct Case {
    const char* what;
    bool present;
    std::string version;  // the 24 bytes at 8
    size_t cut;           // the file's length, 0: whole
    const char* text;
  } cases[] = {
      {"missing", false, "", 0, " Qrnerr.bin: FILE NOT FOUND\n"},
      {"version 1.0", true, std::string("Version 1.0") + std::string(13, '\0'), 0,
       " Qrnerr.bin: RUNNING BAD VERSION\n"},
      {"version text not NUL-padded", true, std::string("Version 1.1") + std::string(13, ' '), 0,
       " Qrnerr.bin: RUNNING BAD VERSION\n"},
      {"file shorter than its version text", true, "", 20, " Qrnerr.bin: RUNNING BAD VERSION\n"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = compile(kSource);
    // The whole 24-byte field is overwritten, filling included, because the filling counts:
    // "Version 1.1" followed by blanks instead of NULs is refused.
    if (!c.version.empty()) std::memcpy(f.data() + 8, c.version.data(), 24);
    // Twenty bytes end the file inside the version field, which covers bytes 8 to 31.
    if (c.cut) f.resize(c.cut);
    ::unlink((dir + "/QRNERR.BIN").c_str());
    if (c.present) install_bytes(f);
    messages::close_file();
    shown();
    // The engine ends by throwing EngineExit, which lets the test catch the end and go on to the
    // next case.
    EXPECT_THROW(errmsg(100), EngineExit) << c.what;
    // The pop-up comes first; the fatal end's own report follows it.
    const std::string out = shown();
    EXPECT_EQ(out.substr(0, std::string(c.text).size()), c.text) << c.what << ": " << out;
  }
}

// ---- How a message is shown --------------------------------------------------

TEST_F(Messages, TheHeaderDecidesWhatIsShownAndWhere) {
  // Message 300 has 59 characters counted from the blank after its header digits. A word of 15
  // brings that to 74, so the word moves to a second line; a word of 9 gives 68 and stays on the
  // first. Numbers without a row show the fallback text under its own header.
  struct Case {
    int32_t number;
    std::string word;  // the scanner's current word
    bool procedure;    // a procedure line is current
    std::string shown;
  } cases[] = {
      {100, "", false, "(QRN100) PLAIN NOTICE\n"},
      {101, "", false, "SHOWN WITHOUT ITS IDENTIFIER\n"},
      {103, "CAR", false, "(QRN103) UNKNOWN FIELD: CAR\n"},
      {103, "", false, "(QRN103) UNKNOWN FIELD:\n"},
      {100, "CAR", false, "(QRN100) PLAIN NOTICE\n"},
      // An 18-character word is a file name: its DOS path is shown.
      {106, word18("CAR     MAS     A"), false, "(QRN106) WORD WITHOUT REPLY: A:CAR.MAS\n"},
      // Text and word of 70 characters or more: two lines.
      {300, "ABCDEFGHIJKLMNO", false,
       "(QRN300) THIS TEXT RUNS TO SIXTY CHARACTERS AFTER ITS HEAD\nABCDEFGHIJKLMNO\n"},
      {300, "ABCDEFGHI", false, "(QRN300) THIS TEXT RUNS TO SIXTY CHARACTERS AFTER ITS HEAD ABCDEFGHI\n"},
      // The prefix names the line and the procedure, on a line of its own
      // when both do not fit the line width.
      {104, "", true,
       " ERROR AT OR NEAR LINE   12 OF PROCEDURE\n A:PROC.QEX\n(QRN104) NO WORD, WITH PREFIX\n"},
      {100, "", true, "(QRN100) PLAIN NOTICE\n"},
      {108, "", true, " ERROR AT OR NEAR LINE   12 OF PROCEDURE\n A:PROC.QEX\nPREFIX, NO IDENTIFIER\n"},
      {1, "", false, "(QRN00001) NO TEXT FOR MESSAGE     1\n"},
  };
  for (const Case& c : cases) {
    set_word(c.word);
    envir::PROCEDURE_LINE.put(c.procedure ? 12 : 0);
    std::memcpy(envir::PROCEDURE_NAME.ptr(), word18("PROC    QEX     A").data(), 18);
    // Cleared before each message, because a line recorded earlier is kept and would hide whether
    // message 104 records 12.
    penvir::FIRST_FAILING_LINE.put(0);
    errmsg(c.number);
    EXPECT_EQ(shown(), c.shown) << c.number << " word \"" << c.word << "\"";
    // Holds the number asked for, also when the fallback text was shown in its place.
    EXPECT_EQ(statcm::LAST_MESSAGE.get(), c.number);
    if (c.procedure && c.number == 104) { EXPECT_EQ(penvir::FIRST_FAILING_LINE.get(), 12); }
  }
}

TEST_F(Messages, APrefixThatFitsTheLineStaysOnOneLine) {
  // At the set-up's width of 80 the procedure's name goes on a line of its own; at 132 both parts
  // share one line.
  penvir::PREFIX_LINE_WIDTH.put(132);
  envir::PROCEDURE_LINE.put(7);
  std::memcpy(envir::PROCEDURE_NAME.ptr(), word18("PROC    QEX     A").data(), 18);
  penvir::FIRST_FAILING_LINE.put(3);
  errmsg(104);
  EXPECT_EQ(shown(), " ERROR AT OR NEAR LINE    7 OF PROCEDURE A:PROC.QEX\n(QRN104) NO WORD, WITH PREFIX\n");
  EXPECT_EQ(penvir::FIRST_FAILING_LINE.get(), 3) << "the first failing line is kept";
}

TEST_F(Messages, PopUpTextsGoThroughPopwin) {
  concor::CALLER_OUTPUT.put(1);  // printed with "%s\n"
  set_word("CAR");
  errmsg(102);
  errmsg(107);
  // The texts reach the pop-up with a blank in front, and the appended word has a blank after it.
  EXPECT_EQ(shown(), " (QRN102) SHOWN IN A POPUP\n (QRN107) WORD IN A POPUP: CAR \n");
}

TEST_F(Messages, ShowingLeavesTheCommandStateAsItWas) {
  // Tried with 0 and with 5, since a routine that simply cleared the value would pass with 0
  // alone.
  for (int16_t running : {0, 5}) {
    oscom::COMMAND_RUNNING.put(running);
    currnt::ERROR_FLAG.put(1);
    errmsg(100);
    EXPECT_EQ(oscom::COMMAND_RUNNING.get(), running);
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1) << "ERRMSG leaves the error flag alone";
  }
  currnt::ERROR_FLAG.put(0);
  int32_t n = 100;
  ERRWARN(&n);
  // Three notices: one from each round of the loop and one from ERRWARN, which shows the text like
  // ERRMSG and leaves the flag at 0.
  EXPECT_EQ(shown(), "(QRN100) PLAIN NOTICE\n(QRN100) PLAIN NOTICE\n(QRN100) PLAIN NOTICE\n");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
}

TEST_F(Messages, WhileTheSpreadsheetHoldsTheScreenAMessageTakesTheTerminalBack) {
  holdcm::SPREADSHEET_STATE.put(1);
  // The entry is blank beforehand, so the G found at the end must come from showing the message.
  ASSERT_EQ(df::ORIGIN.get(df::entry(1)), ' ');
  // What the spreadsheet left on the screen module's screen.
  mod::hmodule screen = mod::load("QNSCREEN");
  ASSERT_NE(screen, 0);
  // The screen module's functions are found by name at run time. SCREEN takes a function code
  // first, and the arguments after it depend on that code; numbers are passed by address.
  auto* write = reinterpret_cast<void (*)(const int16_t*, ...)>(mod::sym(screen, "SCREEN"));
  auto* cells = reinterpret_cast<uint32_t (*)()>(mod::sym(screen, "_SCREEN_BUFFER"));
  ASSERT_TRUE(write && cells);
  // Writes the 11 characters of SPREADSHEET at position 0, the start of the first row, which is
  // then read back to prove that there is something to clear.
  const int16_t text_function = screen::WRITE_TEXT, n = 11, at = 0;
  write(&text_function, "SPREADSHEET", &n, &at);
  ASSERT_EQ(screen::dump_rows(cells())[0], "SPREADSHEET");
  errmsg(100);
  EXPECT_EQ(shown(), "(QRN100) PLAIN NOTICE\n");
  EXPECT_EQ(screen::dump_rows(cells())[0], "") << "the screen cleared";
  EXPECT_EQ(df::ORIGIN.get(df::entry(1)), 'G') << "SYSPRINT defined again (for the terminal)";
  EXPECT_EQ(df::DEVICE.get(df::entry(1)), 'T');
}

TEST_F(Messages, SuppressedMessagesShowNothing) {
  wenvir::MESSAGES_OFF.put(1);
  errmsg(100);
  EXPECT_EQ(currnt::REPLY_STATUS.get(), 3);
  EXPECT_EQ(errfsc(100), "");
  // With messages on, this number would prompt and wait for a reply. Here nothing is typed,
  // nothing is shown, and the status 3 set by the first call stays.
  repair(103);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(currnt::REPLY_STATUS.get(), 3);
}

// The test's windows need no behaviour of their own, so every window message gets the default
// handling.
int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) { return win::def_window_proc(w, m, wp, lp); }

TEST_F(Messages, AMessageBringsTheConsoleUp) {
  errmsg(100);  // no console window: nothing to show
  win::WndClass c;
  c.name = "test_frame";
  c.proc = &frame_proc;
  ASSERT_TRUE(win::register_class(c));
  win::hwnd frame = win::create_window("test_frame", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, 0, 1);
  // The console is a child of the frame, so the frame has to be shown for the console to count as
  // visible later.
  win::hwnd console = CREATESTDIOWINDOW("", win::WS_CHILD, 0, 0, 0, 0, frame, 1, 0);
  win::hwnd other = win::create_window("test_frame", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 1);
  ASSERT_NE(console, 0);
  win::show(frame, win::SW_SHOWNORMAL);
  win::show(console, win::SW_HIDE);
  // With the console hidden and the focus on another window, the visible, maximized and focused
  // state checked below has to come from the message.
  win::set_focus(other);
  errmsg(100);
  EXPECT_TRUE(win::is_visible(console));
  EXPECT_TRUE(win::is_maximized(console));
  EXPECT_EQ(win::focus(), console) << "the console takes the keyboard";
  // A visible console is left as it is.
  win::set_focus(other);
  errmsg(100);
  EXPECT_EQ(win::focus(), other);
}

// ---- Replies --------------------------------------------------------------

struct Replies : Messages {
  // Input comes from the terminal, not from a procedure, because a procedure error flushes the
  // input instead of asking.
  void SetUp() override {
    Messages::SetUp();
    envir::PROCEDURE_INPUT.put(0);
    currnt::REPLY_STATUS.put(0);
    // "FIELD CAR REST OF LINE", the scan standing after CAR.
    std::memset(currnt::COMMAND_LINE.ptr(), ' ', currnt::COMMAND_LINE.len);
    std::memcpy(currnt::COMMAND_LINE.ptr(), "FIELD CAR REST OF LINE", 22);
    // FIELD CAR fills the first 9 of the 22 characters, so 13 are left, beginning with the blank
    // before REST.
    currnt::SCAN_POSITION_32.put(9);
    currnt::CHARS_LEFT_32.put(13);
    set_word("CAR");
  }
  // Counts the prompts; a second one means that the first answer was not taken as a reply.
  int prompts(const std::string& s) {
    int n = 0;
    for (size_t at = s.find("REPLY :"); at != std::string::npos; at = s.find("REPLY :", at + 1)) ++n;
    return n;
  }
};

TEST_F(Replies, AReplyTakesThePlaceOfTheWordInError) {
  type("  NEWNAME\n");
  currnt::ERROR_FLAG.put(1);
  repair(103);
  const std::string s = shown();
  // Finding the text at position 0 means that the output begins with it; what follows the prompt
  // is not compared.
  EXPECT_EQ(s.rfind("(QRN103) UNKNOWN FIELD: CAR\nREPLY :", 0), 0u) << s;
  EXPECT_EQ(prompts(s), 1);
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << "a reply clears the error";
  EXPECT_EQ(currnt::REPLY_STATUS.get(), 0);
  EXPECT_EQ(currnt::WORD_LENGTH.get(), 7);
  // The scanner reads on from the reply, then the rest of the old line.
  const int from = currnt::SCAN_POSITION_32.get(), left = currnt::CHARS_LEFT_32.get();
  EXPECT_EQ(from, 1);
  // The new line is the reply, one blank, and the 13 characters that were unread, so 22 remain.
  // Scanning restarts at the second leading blank, in front of NEWNAME, so the reply is scanned as
  // part of the command.
  EXPECT_EQ(line_text(from, left), " NEWNAME  REST OF LINE");
  EXPECT_EQ(key::pending(), 0);
}

TEST_F(Replies, EndRunOrQuitEndTheCommand) {
  // Each ending word has a status of its own, with leading blanks ignored. END in quotes is told
  // apart from plain END and gives 4.
  struct Case {
    const char* reply;
    int code;
  } cases[] = {{"END", 1}, {"  RUN", 2}, {"QUIT", 3}, {"'END'", 4}};
  for (const Case& c : cases) {
    type(std::string(c.reply) + "\n");
    repair(103);
    EXPECT_EQ(currnt::REPLY_STATUS.get(), c.code) << c.reply;
    // The rest of the old line is dropped with the command, unlike after an ordinary reply.
    EXPECT_EQ(currnt::CHARS_LEFT_32.get(), 0) << c.reply;
    EXPECT_EQ(prompts(shown()), 1) << c.reply;
  }
}

TEST_F(Replies, HelpAndTheFileQueryAskAgain) {
  // Help shows five lines, here two of text and three empty. A question mark followed by a blank
  // is still help; with F directly after it, it becomes the file query.
  struct Case {
    const char* first;
    const char* help;  // what it shows before the next prompt
  } cases[] = {
      {"?", "(QRN200) TWO LINES\nTHE SECOND LINE\n\n\n\n"},
      {"HELP", "(QRN200) TWO LINES\nTHE SECOND LINE\n\n\n\n"},
      {"  ? MORE", "(QRN200) TWO LINES\nTHE SECOND LINE\n\n\n\n"},
      // The file query itself answers: no file is described (message
      // 10044, which this message file gives only its fallback text).
      {"?F CAR", ">?F CAR\r\n(QRN10044) NO TEXT FOR MESSAGE 10044\nREPLY :"},
  };
  for (const Case& c : cases) {
    // X is an ordinary reply and ends the asking: two prompts in all and a current word of length
    // 1.
    type(std::string(c.first) + "\nX\n");
    repair(200);
    const std::string s = shown();
    EXPECT_EQ(prompts(s), 2) << c.first << ": " << s;
    EXPECT_NE(s.find(c.help), std::string::npos) << c.first << ": " << s;
    EXPECT_EQ(currnt::WORD_LENGTH.get(), 1) << c.first;
  }
}

TEST_F(Replies, AMessageThatAsksNoReplySetsTheError) {
  // Seven keys, Enter included, wait in the keyboard. They must still be there afterwards, as the
  // second header digit, 2, means an error without a prompt.
  type("UNREAD\n");
  repair(105);
  EXPECT_EQ(shown(), "(QRN105) ERROR WITHOUT A REPLY\n");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(statcm::COMMAND_STATUS.get(), 8);
  EXPECT_EQ(key::pending(), 7) << "no line was read";
}

// In a procedure no reply is asked: the stacked input is flushed to the
// end of the command, or nothing happens for a message that allows it.
TEST_F(Replies, InAProcedureAnErrorFlushesTheInput) {
  envir::PROCEDURE_INPUT.put(1);
  envir::STACKED_PENDING.put(0);
  // Queued input is what makes the flush read lines; with 0 here, as further down, it shows the
  // notice and ends the command at once.
  envir::STACKED_QUEUED.put(1);
  type("MORE INPUT\nEND\nNEXT COMMAND\n");
  repair(103);
  // The flush reads the lines at the terminal: its prompt and the echo.
  EXPECT_EQ(shown(), "(QRN103) UNKNOWN FIELD: CAR\nBYPASSING TO END OF COMMAND.\n>MORE INPUT\r\n>END\r\n");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(currnt::REPLY_STATUS.get(), 1);
  EXPECT_EQ(statcm::COMMAND_STATUS.get(), 8);
  // Thirteen keys are NEXT COMMAND and its Enter.
  EXPECT_EQ(key::pending(), 13) << "flushed up to END and no further";

  // Nothing more to flush: the command ends without reading.  (The lines
  // the flush read came from the terminal, which ended the procedure
  // state; the procedure goes on.)
  envir::PROCEDURE_INPUT.put(1);
  envir::STACKED_QUEUED.put(0);
  currnt::REPLY_STATUS.put(0);
  repair(103);
  EXPECT_EQ(shown(), "(QRN103) UNKNOWN FIELD: CAR\nBYPASSING TO END OF COMMAND.\n");
  EXPECT_EQ(currnt::REPLY_STATUS.get(), 1);
  EXPECT_EQ(key::pending(), 13);

  // The line already ended the command: no notice.
  currnt::REPLY_STATUS.put(2);
  repair(103);
  EXPECT_EQ(shown(), "(QRN103) UNKNOWN FIELD: CAR\n");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);

  // A message whose header allows going on.
  currnt::ERROR_FLAG.put(1);
  repair(106);
  EXPECT_EQ(shown(), "(QRN106) WORD WITHOUT REPLY: CAR\n");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
}

TEST_F(Replies, FlushAtTheTerminalOnlyEndsTheCommand) {
  // Outside a procedure there is no stacked input to skip: no notice, no reading, just the error
  // flag and the two status words.
  FLUSH();
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(currnt::REPLY_STATUS.get(), 1);
  EXPECT_EQ(statcm::COMMAND_STATUS.get(), 8);
}

TEST_F(Replies, AMissingTextFlushes) {
  type("NOT READ\n");
  // Message 0 cannot be shown, so the call ends as one for a missing text does. No prompt appears,
  // and the nine typed keys stay unread.
  repair(0);
  EXPECT_EQ(shown(), " ERROR MESSAGE TEXT MISSING       0\n");
  EXPECT_EQ(currnt::STATUS.get(), messages::kTextMissingStatus);
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(currnt::REPLY_STATUS.get(), 1);
  EXPECT_EQ(key::pending(), 9);
}

// ---- Help, fetch and the entries around them --------------------------------

TEST_F(Messages, HelpShowsFiveLines) {
  // The output is five lines whatever the message holds: 200 fills two and 100 one, and the rest
  // are empty. The five blanks in front of the second line are dropped, just as the header digits
  // and their blank are on the first.
  int32_t n = 200;
  HELPMS(&n);
  EXPECT_EQ(shown(), "(QRN200) TWO LINES\nTHE SECOND LINE\n\n\n\n");
  n = 100;
  HELPMS(&n);
  EXPECT_EQ(shown(), "(QRN100) PLAIN NOTICE\n\n\n\n\n");
  HELPTX("ANY TEXT");
  EXPECT_EQ(shown(), "");
}

TEST_F(Messages, FetchedTextsAreHandedBackNotShown) {
  set_word("CAR");
  EXPECT_EQ(errfsc(100), "(QRN100) PLAIN NOTICE");
  // The word is added with a blank on either side, as for a pop-up. For message 104 no procedure
  // prefix is added, although its header asks for one.
  EXPECT_EQ(errfsc(103), "(QRN103) UNKNOWN FIELD: CAR ");
  EXPECT_EQ(errfsc(104), "(QRN104) NO WORD, WITH PREFIX");
  set_word("ABCDEFGHIJKLMNO");
  const std::string longer = errfsc(300);
  EXPECT_EQ(longer, std::string("(QRN300) THIS TEXT RUNS TO SIXTY CHARACTERS AFTER ITS HEAD ABCDEFGHIJKLMNO "));
  // The text has 58 characters; a blank, the 15-character word and a closing blank make 75.
  EXPECT_EQ(longer.size(), 75u) << "at most 75 characters";
  EXPECT_EQ(shown(), "");

  char buffer[80];
  std::memset(buffer, '#', sizeof buffer);
  int32_t length = 0;
  int32_t n = 10047;
  ERRTXT(&n, buffer, &length);
  // The text comes without its identifier: 28 characters, blanks up to 39, and the 40th character
  // untouched. The length returned is 29, one more than the text itself.
  EXPECT_EQ(std::string(buffer, 40),
            "BYPASSING TO END OF COMMAND." + std::string(11, ' ') + "#");
  EXPECT_EQ(length, 29);
}

TEST_F(Messages, BdboomShowsTheMessageAndEndsTheEngine) {
  int32_t n = 100;
  // BDBOOM does not return: it shows the message, reports the critical error and ends the engine,
  // which the test sees as an exception.
  EXPECT_THROW(BDBOOM(&n), EngineExit);
  const std::string out = shown();
  // Twenty-two characters are the notice and its newline.
  EXPECT_EQ(out.substr(0, 22), "(QRN100) PLAIN NOTICE\n") << out;
  EXPECT_NE(out.find("\nCritical QUARN error !\n"), std::string::npos) << out;
  EXPECT_EQ(wenvir::SHELL_OUTPUT.get(), 1);
}

// ---- Pop-ups, the message box, help texts and the printer -----------------

TEST_F(Messages, TheNotImplementedNoticeKeepsItsWord) {
  concor::CALLER_OUTPUT.put(1);
  funcm::VERB.put(8);
  std::memcpy(funcm::verb_word(8).ptr(), "MODIFY  ", 8);
  // Kind 2 names CRTFORM, while 0 and 1 name the current verb. Repeating 2 and then changing kind
  // would show a word left over from the call before.
  for (int32_t kind : {2, 2, 0, 1}) POPMSG(&kind);
  EXPECT_EQ(shown(),
            "CRTFORM  not implemented.\nPress ENTER to continue.\n"
            "CRTFORM  not implemented.\nPress ENTER to continue.\n"
            "Function MODIFY   not implemented.\nPress ENTER to continue.\n"
            "Function MODIFY   not implemented.\nPress ENTER to continue.\n");
}

TEST_F(Messages, TheMessageBoxKeepsItsTextsWithinTheirFields) {
  // The operation decides what the text is for: 1 sets the caption, 2 starts the text, 3 adds to
  // it, 4 shows the box. Operation 7 changes nothing.
  auto box = [](int op, const std::string& text) {
    int32_t length = int32_t(text.size()), operation = op;
    MSGBOX(&length, text.c_str(), &operation);
  };
  ui::clear_boxes();
  box(1, std::string(60, 'C'));
  box(2, "FIRST PART ");
  // The caption keeps 39 characters and the text 127: after the 11 of FIRST PART there is room for
  // 116 more, and the later MORE finds none.
  box(3, std::string(200, 'x'));
  box(3, "MORE");
  box(7, "NOTHING");
  box(4, "");
  ASSERT_EQ(ui::boxes().size(), 1u);
  const ui::Box& b = ui::boxes()[0];
  EXPECT_EQ(b.caption, std::string(39, 'C'));
  EXPECT_EQ(b.text, "FIRST PART " + std::string(116, 'x'));
  EXPECT_EQ(b.style, unsigned(ui::MB_OK | ui::MB_TASKMODAL | ui::MB_ICONINFORMATION));
  // Operation 2 starts afresh, so nothing of the long text before it may remain.
  box(2, "SHORT");
  box(4, "");
  EXPECT_EQ(ui::boxes().back().text, "SHORT");
}

TEST_F(Messages, HelpTextsAreFoundByNumberAndFreed) {
  // Three nodes, each in a segment of its own; the list ends with null.
  struct Node {
    uint16_t number;
    std::string text;
  } nodes[] = {{4, "FOURTH FIELD"}, {9, std::string(90, 'N')}, {2, "SECOND"}};
  farptr next = 0;
  std::vector<uint16_t> sels;
  // Built from the last node to the first, since each node stores the address of its successor.
  // The finished list runs 4, 9, 2.
  for (int i = 2; i >= 0; --i) {
    // A node is its fixed head and the text directly behind it, without a closing NUL; the stored
    // length marks the end.
    uint32_t size = messages::HELP_TEXT + uint32_t(nodes[i].text.size());
    uint16_t sel = mem::alloc(size);
    uint8_t* p = mem::at(mkfp(sel, 0), size);
    messages::HELP_NUMBER.set(p, nodes[i].number);
    messages::HELP_LENGTH.set(p, uint16_t(nodes[i].text.size()));
    messages::HELP_NEXT.set(p, next);
    std::memcpy(p + messages::HELP_TEXT, nodes[i].text.data(), nodes[i].text.size());
    next = mkfp(sel, 0);
    sels.push_back(sel);
  }
  helpcm::HELP_LIST.put(next);
  char buffer[81];
  // Guard behind the 80 characters HLPFND may write, checked after every look-up, including the
  // one that finds nothing.
  buffer[80] = '#';
  struct Case {
    int32_t number;
    int32_t result;
    std::string text;
  } cases[] = {{9, 0, std::string(80, 'N')}, {2, 0, "SECOND" + std::string(74, ' ')}, {5, 1, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(HLPFND(&c.number, buffer), c.result) << c.number;
    if (c.result == 0) { EXPECT_EQ(std::string(buffer, 80), c.text); }
    EXPECT_EQ(buffer[80], '#');
  }
  // Frees every node's segment and sets the list's head to null, so that a later search ends at
  // once instead of following freed addresses.
  HLPDEL();
  EXPECT_EQ(helpcm::HELP_LIST.get(), 0u);
  for (uint16_t sel : sels) EXPECT_FALSE(mem::valid(sel));
  int32_t two = 2;
  EXPECT_EQ(HLPFND(&two, buffer), 1) << "an empty list";
}

TEST_F(Messages, TheOfflinePrinterIsAPrinterPort) {
  EXPECT_EQ(_ISOFFLINEPRINTER(), 1) << "OFFLINE stands on PRN: from the start";
  // Defines OFFLINE anew for the given file name and device. The return code starts at -1, so a
  // call that does not set it fails the check.
  auto define = [](const char* name, uint8_t device) {
    const uint8_t format = 'V', disposition = ' ';
    const int16_t length = 0, clear = 0, upper = 1;
    int16_t rc = -1;
    const std::string n = word18(name);
    PCFDF(reinterpret_cast<const uint8_t*>("OFFLINE "), reinterpret_cast<const uint8_t*>(n.data()), &format,
          &length, &disposition, &clear, &device, &upper, &rc);
    EXPECT_EQ(rc, 0);
  };
  // Pointing OFFLINE at a file with device D makes the answer 0; device P brings back 1.
  define("LIST    TXT     A", 'D');
  EXPECT_EQ(_ISOFFLINEPRINTER(), 0);
  define("PRINTER", 'P');
  EXPECT_EQ(_ISOFFLINEPRINTER(), 1);
}

}  // namespace

namespace {

// The message file the build installs, read by the engine.
struct InstalledFile : Messages {
  // SetUp() calls this both to set QRNLOAD and to decide about the small test file, so this one
  // override makes the engine read the installed file and skips the compiled one.
  std::string search_dir() const override { return QUARN_DIR; }
};

TEST_F(InstalledFile, EveryNumberTheEngineRaisesHasItsText) {
  // Raised by the core memory manager, the integer addresses and CHAIN.
  for (int32_t n : {206, 227, 10080, 10081}) {
    const std::string text = errfsc(n);
    EXPECT_EQ(text.find("NO TEXT FOR MESSAGE"), std::string::npos) << n << ": " << text;
    EXPECT_EQ(text.rfind("(QRN" + std::to_string(n) + ")", 0), 0u) << text;
  }
  shown();
}

TEST_F(InstalledFile, TheFlushNoticeAndTheProcedurePrefixReadTheirTexts) {
  envir::PROCEDURE_INPUT.put(1);
  envir::STACKED_PENDING.put(0);
  // Nothing is queued, so the flush shows its notice and ends without reading the keyboard.
  envir::STACKED_QUEUED.put(0);
  currnt::REPLY_STATUS.put(0);
  envir::PROCEDURE_LINE.put(3);
  std::memcpy(envir::PROCEDURE_NAME.ptr(), word18("SALES   QEX     B").data(), 18);
  // Wide enough for the line number and the procedure's name to share one line.
  penvir::PREFIX_LINE_WIDTH.put(132);
  set_word("PRICE");
  repair(3);  // UNKNOWN FIELD NAME:, with the word and the prefix
  EXPECT_EQ(shown(),
            " ERROR AT OR NEAR LINE    3 OF PROCEDURE B:SALES.QEX\n"
            "(QRN003) UNKNOWN FIELD NAME: PRICE\n"
            "BYPASSING TO END OF COMMAND.\n");
  int32_t n = 10047;
  char buffer[80];
  int32_t length = 0;
  ERRTXT(&n, buffer, &length);
  // Compares just the 28 characters of the text, because ERRTXT fills up with blanks behind it.
  EXPECT_EQ(std::string(buffer, 28), "BYPASSING TO END OF COMMAND.");
}

}  // namespace
