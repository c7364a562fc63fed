// The command scanner reading typed lines through the terminal input and
// the line editor, and LET substitution over pools the LET command built.
#include "scanner_fixture.h"

using namespace qn;

namespace {

using namespace qn::test;

TEST_F(Scanner, WordsAndQuoting) {
  struct Case {
    std::string line;
    std::vector<Word> words;
  };
  // Single quotes hold blanks together and are stripped, with the quote kept as the delimiter. A
  // double quote does not group: "A B" in double quotes splits at its blank, the quotes stay in
  // the text, and only the word that starts with one has it as delimiter. An unclosed text runs to
  // the end of the line without its trailing blanks.
  const std::vector<Case> cases = {
      {"TABLE FILE CAR", {W("TABLE"), W("FILE"), W("CAR")}},
      {"   LOTS    OF  BLANKS   ", {W("LOTS"), W("OF"), W("BLANKS")}},
      {"lower case", {W("LOWER"), W("CASE")}},  // SYSIN folds typed letters
      {"'A B' C", {W("A B", 0, '\''), W("C")}},
      {"X 'A B'Y", {W("X"), W("A B", 0, '\''), W("Y")}},
      {"\"A B\"", {W("\"A", 0, '"'), W("B\"")}},
      {"'AN UNCLOSED TEXT   ", {W("AN UNCLOSED TEXT", 0, '\'')}},
  };
  for (const Case& c : cases) {
    // The second line proves that the first yields no word beyond those listed: an extra one would
    // turn up in place of NEXTLINE.
    type({c.line, "NEXTLINE"});
    for (const Word& w : c.words) EXPECT_EQ(pcnext(), w) << c.line;
    EXPECT_EQ(pcnext(), W("NEXTLINE")) << c.line;
  }
}

// A line that is only END, RUN or QUIT gives an empty word with status 1, 2 or 3; the same words
// in single quotes give 4 to 6.
TEST_F(Scanner, EndRunAndQuitLines) {
  struct Case {
    std::string line;
    Word first;
  };
  const std::vector<Case> cases = {
      {"END", W("", 1)},          {"  RUN   ", W("", 2)},      {"QUIT", W("", 3)},
      {"'END'", W("", 4, '\'')},  {"'QUIT'", W("", 6, '\'')}, {"ENDING", W("ENDING")},
      {"END OF IT", W("END")},  // END followed by more than blanks within 8 characters
  };
  for (const Case& c : cases) {
    type({c.line});
    EXPECT_EQ(pcnext(), c.first) << c.line;
    // Drops what is left of the line, such as OF IT after END, so that the next case starts with
    // its own typed line.
    currnt::CHARS_LEFT_32.put(0);
  }
  // END later in a line is an ordinary word.
  type({"X END"});
  EXPECT_EQ(pcnext(), W("X"));
  EXPECT_EQ(pcnext(), W("END"));
  type({"END"});
  // The token call returns the word's length, 3 for END and 5 for PRINT, and leaves the text ended
  // by a zero byte. Here END keeps its text, where pcnext showed an empty word.
  EXPECT_EQ(CORE(_GET_NEXT_TOKEN)(), 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(currnt::WORD_AREA.ptr()), "END");
  type({"PRINT"});
  EXPECT_EQ(CORE(_GET_NEXT_TOKEN)(), 5);
  EXPECT_STREQ(reinterpret_cast<const char*>(currnt::WORD_AREA.ptr()), "PRINT");
}

// At the end of a line NEXTB gives an empty word and does not wait for input, so these reads
// return although no further line has been typed yet.
TEST_F(Scanner, NextbStaysOnTheLine) {
  type({"A B"});
  EXPECT_EQ(pcnext(), W("A"));
  EXPECT_EQ(pcnextb(), W("B"));
  EXPECT_EQ(pcnextb().text, "");
  EXPECT_EQ(CORE(_GET_NEXTB_TOKEN)(), 0);
  // A negative count is taken as a used-up line and set back to 0.
  currnt::CHARS_LEFT_32.put(-7);
  EXPECT_EQ(pcnextb().text, "");
  EXPECT_EQ(currnt::CHARS_LEFT.get(), 0);
  type({"C"});
  EXPECT_EQ(pcnext(), W("C"));  // NEXT reads the next line
}

TEST_F(Scanner, UnnextPutsWordsBack) {
  type({"ONE TWO THREE"});
  EXPECT_EQ(pcnext().text, "ONE");
  EXPECT_EQ(pcnext().text, "TWO");
  int16_t n = 3, status = -1;
  CORE(UNNEXT)(&n, reinterpret_cast<const uint8_t*>("TWO"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pcnext().text, "TWO");
  // In front of the line's first word: the rest moves behind the word.
  currnt::SCAN_POSITION_32.put(0);
  // 13 is the length of ONE TWO THREE, so position and count together make the whole line unread
  // again. FIRST and one blank in front make it 19 characters.
  currnt::CHARS_LEFT_32.put(13);
  n = 5;
  CORE(UNNEXT)(&n, reinterpret_cast<const uint8_t*>("FIRST"), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(line(), "FIRST ONE TWO THREE");
  std::vector<Word> expected = {W("FIRST"), W("ONE"), W("TWO"), W("THREE")};
  for (const Word& w : expected) EXPECT_EQ(pcnextb(), w);
  // On a used-up line the word alone is the line.
  n = 4;
  CORE(UNNEXT)(&n, reinterpret_cast<const uint8_t*>("BACK"), &status);
  EXPECT_EQ(pcnextb(), W("BACK"));
  EXPECT_EQ(pcnextb().text, "");
}

// The line area holds 256 characters and 250 are in use, so a word of 10 cannot fit. The refusal
// must leave both the count and the text as they were.
TEST_F(Scanner, UnnextRefusesAWordTheLineCannotHold) {
  currnt::SCAN_POSITION_32.put(0);
  currnt::CHARS_LEFT_32.put(250);
  std::memset(currnt::LINE_AREA.ptr(), ' ', 256);
  std::memset(currnt::LINE_AREA.ptr(), 'X', 250);
  int16_t n = 10, status = 0;
  CORE(UNNEXT)(&n, reinterpret_cast<const uint8_t*>("0123456789"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(currnt::CHARS_LEFT.get(), 250);
  EXPECT_EQ(line(), std::string(250, 'X'));
}

// The word must be followed by blanks up to the eighth character. END and five blanks fill those
// eight, so the X in the ninth place does not count, while QUITE and ENDX fail at once. Small
// letters do not match.
TEST_F(Scanner, EndrTable) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {{"END", 1},     {"   RUN", 2},   {"QUIT    X", 3}, {"'END'", 4},       {"'RUN'", 5},
               {"'QUIT'", 6},  {"QUITE", 0},    {"ENDX", 0},      {"", 0},            {"        ", 0},
               {"END     X", 1}, {"E N D", 0}, {"end", 0}, {"  'QUIT'", 6}, {"XEND", 0}};
  for (auto& c : cases) {
    // The code starts at -1, so a result of 0 shows that the routine stored it and did not just
    // leave it alone.
    int16_t code = -1, n = static_cast<int16_t>(std::strlen(c.text));
    CORE(ENDR)(&code, &n, reinterpret_cast<const uint8_t*>(c.text));
    EXPECT_EQ(code, c.code) << c.text;
  }
}

// No line is typed before the first read, so only the pending event can end it. With the event
// cleared, the next read takes a typed line as usual.
TEST_F(Scanner, ASchedulerEventEndsTheWaitWithoutALine) {
  schdcm::WAITING_FOR_INPUT.put(1);
  schdcm::EVENT_PENDING.put(-1);
  EXPECT_EQ(pcnext().text, "");
  schdcm::EVENT_PENDING.put(0);
  type({"AFTER"});
  EXPECT_EQ(pcnext().text, "AFTER");
}

// With a verb set, the scanner handles ?F itself: it uses up that line, writes the message and
// delivers the first word of the next line.
TEST_F(Scanner, AFileQueryInsideAVerbWithoutAFileGivesMessage10044) {
  funcm::VERB.put(2);
  type({"?F", "NEXT"});
  EXPECT_EQ(pcnext().text, "NEXT");
  EXPECT_NE(output().find("10044"), std::string::npos) << out;
  funcm::VERB.put(0);
  type({"?F"});
  EXPECT_EQ(pcnext().text, "?F");  // outside a verb it is a word like any
}

// ---- LET substitution ----

TEST_F(Scanner, LetWordsAreReplacedByTheirTexts) {
  let("PR = PRINT");
  let("TC = TABLE FILE CAR");
  // A LET word with an empty text vanishes from the line: A NOTHING B reads as A and B.
  let("NOTHING =");
  struct Case {
    std::vector<std::string> lines;
    std::vector<Word> words;
  };
  // Only a whole unquoted word is replaced. PR in single quotes, PR behind a double quote and the
  // longer PRX all stay as typed.
  const std::vector<Case> cases = {
      {{"PR MODEL"}, {W("PRINT"), W("MODEL")}},
      {{"TC PR X"}, {W("TABLE"), W("FILE"), W("CAR"), W("PRINT"), W("X")}},
      {{"'PR' PR"}, {W("PR", 0, '\''), W("PRINT")}},
      {{"\"PR PRX"}, {W("\"PR", 0, '"'), W("PRX")}},
      {{"A NOTHING B"}, {W("A"), W("B")}},
      {{"PR", "PR"}, {W("PRINT"), W("PRINT")}},
  };
  for (const Case& c : cases) {
    type(c.lines);
    for (const Word& w : c.words) EXPECT_EQ(pcnext(), w) << c.lines[0];
    currnt::CHARS_LEFT_32.put(0);
  }
  // NEXTB substitutes as well.
  type({"X PR"});
  EXPECT_EQ(pcnext().text, "X");
  EXPECT_EQ(pcnextb().text, "PRINT");
}

// A replaced text is scanned again from its first word: A E becomes B C E, then B gives way to D,
// and the words read are D, C and E.
TEST_F(Scanner, LetTextsSubstituteAgain) {
  let("A = B C");
  let("B = D");
  type({"A E"});
  std::vector<Word> expected = {W("D"), W("C"), W("E")};
  for (const Word& w : expected) EXPECT_EQ(pcnext(), w);
}

TEST_F(Scanner, ParametersTakeTheFollowingWords) {
  let("SHOW = TABLE FILE #1 PRINT #2");
  let("TWICE = #1 AND #1");
  // The highest parameter number decides how many words are taken. SECOND uses only #2 but still
  // takes ONE off the line and loses it; TWICE uses #1 two times, takes only Y and leaves Z as the
  // next word.
  let("SECOND = <#2>");
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {{"SHOW CAR MODEL BY X"}, {"TABLE", "FILE", "CAR", "PRINT", "MODEL", "BY", "X"}},
      {{"TWICE Y Z"}, {"Y", "AND", "Y", "Z"}},
      {{"SHOW", "CAR", "MODEL"}, {"TABLE", "FILE", "CAR", "PRINT", "MODEL"}},  // arguments on later lines
      {{"SECOND ONE TWO"}, {"<TWO>"}},
  };
  for (const Case& c : cases) {
    type(c.lines);
    for (const std::string& w : c.words) EXPECT_EQ(pcnext().text, w) << c.lines[0];
    currnt::CHARS_LEFT_32.put(0);
  }
  // A quoted argument goes in with its quotes.
  type({"SHOW 'A B' C"});
  std::vector<Word> expected = {W("TABLE"), W("FILE"), W("A B", 0, '\''), W("PRINT"), W("C")};
  for (const Word& w : expected) EXPECT_EQ(pcnext(), w);
}

// A bar in the text separates lines. The first becomes the current line, and the others wait until
// PCNEXT needs a new line; NEXTB does not go on to them.
TEST_F(Scanner, MultiLineTextsFollowInTheNextReads) {
  let("T3 = TABLE FILE CAR|PRINT MODEL|END");
  type({"T3"});
  EXPECT_EQ(pcnext(), W("TABLE"));
  EXPECT_EQ(line(), "TABLE FILE CAR");
  EXPECT_EQ(pcnext(), W("FILE"));
  EXPECT_EQ(pcnext(), W("CAR"));
  // The value is 1 although two lines, PRINT MODEL and END, are still to come, so it must not be
  // read as a count of lines.
  EXPECT_EQ(letcm::LINES_PENDING.get(), 1);
  EXPECT_EQ(pcnextb().text, "");  // the first line is used up
  EXPECT_EQ(pcnext(), W("PRINT"));
  EXPECT_EQ(pcnext(), W("MODEL"));
  EXPECT_EQ(pcnext(), W("", 1));  // the END line ends the request
  EXPECT_EQ(letcm::LINES_PENDING.get(), 0);
  // The rest of the line follows the text's last line.
  type({"T3 ON TABLE", "AFTER"});
  std::vector<std::string> expected = {"TABLE", "FILE", "CAR", "PRINT", "MODEL", "END", "ON", "TABLE", "AFTER"};
  for (const std::string& w : expected) EXPECT_EQ(pcnext().text, w);
}

// The inner text opens while C of the outer one is still waiting. X1 and X2 must go in front of C,
// and B, the rest of the inner word's line, must follow X2.
TEST_F(Scanner, MultiLineTextsInsidePendingLinesKeepTheirOrder) {
  let("IN = X1|X2");
  let("OUT = A|IN B|C");
  type({"OUT", "NEXT"});
  std::vector<std::string> expected = {"A", "X1", "X2", "B", "C", "NEXT"};
  for (const std::string& w : expected) EXPECT_EQ(pcnext().text, w);
}

TEST_F(Scanner, ALineTooLongAfterSubstitutionIsDroppedWithMessages10045And10046) {
  // Four copies of the 70-character argument make 280 characters, more than the 256 of the line.
  // The whole line is dropped, TAIL included, and the caller sees status 3, the one a QUIT line
  // gives.
  let("QUAD = #1#1#1#1");
  type({"QUAD " + std::string(70, 'Q') + " TAIL", "NEXT"});
  EXPECT_EQ(pcnext(), W("", 3));
  const std::string& text = output();
  size_t first = text.find("10045");
  ASSERT_NE(first, std::string::npos) << out;
  // The search starts at the first message, so it also checks that 10046 comes after 10045.
  size_t second = text.find("10046", first);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_NE(text.find("QUAD\n"), std::string::npos) << out;  // the LET word on a line of its own
  EXPECT_EQ(currnt::CHARS_LEFT.get(), 0);
  EXPECT_EQ(letcm::LINES_PENDING.get(), 0);
  // The engine goes on with the next line.
  EXPECT_EQ(pcnext(), W("NEXT"));
}

// Replacing L by L makes no progress and would go on without end. The scanner must give up by
// itself, drop the line and go on with NEXT.
TEST_F(Scanner, ATextThatNamesItselfEndsLikeALineTooLong) {
  let("L = L");
  type({"L", "NEXT"});
  EXPECT_EQ(pcnext(), W("", 3));
  EXPECT_NE(output().find("10045"), std::string::npos) << out;
  EXPECT_EQ(pcnext(), W("NEXT"));
}

TEST_F(Scanner, ParameterTextsOverTheirLimitAreTooLong) {
  // Sixteen copies of the 70-character argument make 1120 characters.
  let("BIG = #1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1");
  std::string arg(70, 'Q');
  type({"BIG " + arg, "NEXT"});
  EXPECT_EQ(pcnext(), W("", 3));
  EXPECT_NE(output().find("10046"), std::string::npos) << out;
  EXPECT_EQ(pcnext(), W("NEXT"));
}

TEST_F(Scanner, FunctionKeyLinesAreEchoedWhenSubstituted) {
  let("!3 = .TABLE FILE CAR");
  // Moves any waiting console text into out so that the clear drops it too; otherwise text from
  // the LET command could be mistaken for the echo.
  output();
  out.clear();
  type({"!3  PRINT X"});
  EXPECT_EQ(pcnext().text, "TABLE");
  // The echo shows the line after substitution: the dot that starts the LET text is gone, and one
  // blank stands where two were typed.
  EXPECT_NE(output().find(" TABLE FILE CAR PRINT X"), std::string::npos) << out;
}

}  // namespace

namespace {

using namespace qn::test;

// ---- the current word read again through a negative position ----

TEST_F(Scanner, ANegativePositionReadsTheWordArea) {
  type({"FIELDNAME REST"});
  EXPECT_EQ(pcnext().text, "FIELDNAME");
  // The field-mode check reads the current word as a line of its own.
  currnt::SCAN_POSITION_32.put(-156);
  currnt::CHARS_LEFT_32.put(9);
  EXPECT_EQ(pcnextb().text, "FIELDNAME");
  EXPECT_EQ(pcnextb().text, "");
  // Far outside the block nothing is read and nothing is written.
  currnt::SCAN_POSITION_32.put(-30000);
  currnt::CHARS_LEFT_32.put(30000);
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
  pcnextb();
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0);
}

// ---- the MAINTAIN reader ----

struct Maintain {
  std::string end_word;
  std::string text;
  int16_t end = -1;
};

// The record is filled with 0xEE and has 8 spare bytes, so a write just past its end shows in the
// first of them. The text is cut by the length stored in the record, as no end mark is relied on.
Maintain mntnext() {
  uint8_t record[scan::mnt::RECORD_BYTES + 8];
  std::memset(record, 0xEE, sizeof record);
  Maintain m;
  CORE(_MNTNEXT)(record, &m.end);
  EXPECT_EQ(record[scan::mnt::RECORD_BYTES], 0xEE);
  m.end_word.assign(reinterpret_cast<char*>(record + scan::mnt::END_WORD), scan::mnt::END_WORD_BYTES);
  int16_t n = scan::mnt::TEXT_LENGTH.get(record);
  m.text.assign(reinterpret_cast<char*>(record + scan::mnt::TEXT), static_cast<size_t>(n));
  return m;
}

TEST_F(Scanner, MaintainTokensKeepQuotesAndTakeLetWords) {
  let("GREET = HELLO THERE");
  type({"MAINTAIN  x=1\t\"a \"\"b\"\" c\"   GREET  'it\\'s'", "END"});
  EXPECT_EQ(pcnext().text, "MAINTAIN");
  currnt::ERROR_FLAG.put(0);
  Maintain m = mntnext();
  EXPECT_EQ(m.end, 0);
  // Outside quotes, runs of blanks and tabs shrink to one blank. A doubled quote inside a quoted
  // text comes out as a backslash and a quote, an apostrophe already escaped that way stays so,
  // and GREET is replaced by its text.
  EXPECT_EQ(m.text, "X=1 \"A \\\"B\\\" C\" HELLO THERE 'IT\\'S'");
  EXPECT_EQ(m.end_word, "    ");
  // The next line ends the input.
  Maintain e = mntnext();
  EXPECT_EQ(e.end, 1);
  EXPECT_EQ(e.end_word, "END ");
  type({"QUIT"});
  Maintain q = mntnext();
  EXPECT_EQ(q.end, 1);
  EXPECT_EQ(q.end_word, "QUIT");
}

// ---- the file query ----

void describe_file() {
  std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "CAR     ", 8);
  recdes::FIELD_COUNT.put(4);
  const char* names[] = {"COUNTRY", "CAR", "HIDDEN", "MODEL"};
  const char* aliases[] = {"LAND", "MAKE", "X", "TYPE"};
  const char* formats[] = {"A10", "A16", "U2", "A24"};
  for (uint32_t n = 1; n <= 4; ++n) {
    std::memset(recdes::field_name(n).ptr(), ' ', 12);
    std::memcpy(recdes::field_name(n).ptr(), names[n - 1], std::strlen(names[n - 1]));
    std::memset(recdes::field_alias(n).ptr(), ' ', 12);
    std::memcpy(recdes::field_alias(n).ptr(), aliases[n - 1], std::strlen(aliases[n - 1]));
    std::memset(recdes::field_format(n).ptr(), ' ', 8);
    std::memcpy(recdes::field_format(n).ptr(), formats[n - 1], std::strlen(formats[n - 1]));
    recdes::FIELD_SEGMENT.at(n).put(n <= 2 ? 1 : 2);
  }
  levcm::SEGMENT_COUNT.put(2);
  levcm::FIRST_FIELD.at(1).put(1);
  levcm::LAST_FIELD.at(1).put(2);
  levcm::FIRST_FIELD.at(2).put(3);
  levcm::LAST_FIELD.at(2).put(4);
  std::memcpy(Bytes<Blk::LEVCM>(levcm::segment_offset(1) + levcm::SEGMENT_NAME, 8).ptr(), "ORIGIN  ", 8);
  std::memcpy(Bytes<Blk::LEVCM>(levcm::segment_offset(2) + levcm::SEGMENT_NAME, 8).ptr(), "BODY    ", 8);
}

// Terminal output with its "\n\r" line ends as "\n".
std::string lines_of(const std::string& raw) {
  std::string o;
  for (size_t i = 0; i < raw.size(); ++i) {
    o += raw[i];
    if (raw[i] == '\n' && i + 1 < raw.size() && raw[i + 1] == '\r') ++i;
  }
  return o;
}

TEST_F(Scanner, TheFileQueryListsTheFieldsBySegment) {
  describe_file();
  // As the command loop runs it: the word read outside any verb, then the
  // query as verb 44.
  auto query = [this](const std::string& line) {
    funcm::VERB.put(0);
    type({line});
    EXPECT_EQ(pcnext().text, "?F");
    funcm::VERB.put(44);
    // Clearing here, after the word has been read, leaves only the query's own output to compare.
    out.clear();
    engine([] { CORE(QFILE)(); });
    return lines_of(out);
  };
  std::string o = query("?F CAR");
  EXPECT_EQ(o.rfind(" FILENAME=  CAR\n", 0), 0u) << o;
  EXPECT_NE(o.find("\nCOUNTRY       CAR\n"), std::string::npos) << o;
  EXPECT_NE(o.find("\nMODEL\n"), std::string::npos) << o;
  EXPECT_EQ(o.find("HIDDEN"), std::string::npos) << "U2 fields are left out: " << o;
  // A filter matches names, or aliases (which are then shown).
  o = query("?F CAR TY");
  EXPECT_NE(o.find("\nTYPE\n"), std::string::npos) << o;
  EXPECT_EQ(o.find("COUNTRY"), std::string::npos) << o;
  o = query("?F CAR /INFO");
  EXPECT_NE(o.find("\nSEGMENT=ORIGIN   1\n"), std::string::npos) << o;
  EXPECT_NE(o.find("\nSEGMENT=BODY     2\n"), std::string::npos) << o;
  EXPECT_NE(o.find("\nMODEL         A24      2 0   0\n"), std::string::npos) << o;
}

// Inside a verb the scanner answers the query during PCNEXT, so QFILE is not called here. The word
// after ?F is then the filter and not a file name: MOD picks MODEL, and the read goes on to NEXT.
TEST_F(Scanner, TheFileQueryInsideAVerbTakesTheFilterAtOnce) {
  describe_file();
  funcm::VERB.put(8);
  type({"?F MOD", "NEXT"});
  EXPECT_EQ(pcnext().text, "NEXT");
  EXPECT_NE(lines_of(out).find("\nMODEL\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("FILENAME"), std::string::npos) << "no file line inside a verb: " << out;
}

}  // namespace
