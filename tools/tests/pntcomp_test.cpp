// The screen designer's message compiler: PAINTERR.BIN as the designer
// finds its messages, the keywords of browse forms in it taken from
// BROWSE's menu texts (the installed files agree, and a keyword changed in
// BROWSE's source reaches the designer's file), and the checks of the
// source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brwcomp.h"
#include "fileio.h"
#include "pntcomp.h"
#include "qn/bytes.h"

namespace {

using namespace qn::tools;

// An unreadable file gives an empty string, the same as an empty file. The loss shows only later,
// when the compile or a search in the text fails.
std::string text_of(const char* path) {
  auto t = read_file(path);
  return t ? std::string(t->begin(), t->end()) : std::string();
}

// Entry i of list `list` of a QNRECBRW.BIN, read as BROWSE reads it.
std::string browse_entry(const std::vector<uint8_t>& b, uint32_t list, uint32_t i) {
  // Two steps lead to an entry. The word at kBrowseListTable + 2 * list is the offset of that
  // list's own table, and word i of that table is the offset of the entry; both count from the
  // start of the file. The entry is a length byte and then its text, so the text starts at `at +
  // 1`. Lists and entries count from 0 here. Nothing checks the two numbers, so the caller must
  // name an entry that the file has.
  const uint16_t l = qn::ld<uint16_t>(b.data(), kBrowseListTable + 2 * list);
  const uint16_t at = qn::ld<uint16_t>(b.data(), l + 2 * i);
  return std::string(reinterpret_cast<const char*>(b.data()) + at + 1, b[at]);
}

// A missing number is recorded as a failure and the test goes on, because gtest's ASSERT macros
// can't be used in a function that returns a value. Callers that index further into the result
// check its size first.
std::vector<std::string> message(const std::vector<uint8_t>& file, uint16_t n) {
  std::vector<std::string> lines;
  EXPECT_TRUE(find_paint_message(file, n, lines)) << "no message " << n;
  return lines;
}

// Leaves the file kind and the master keywords at their defaults, so the sources given to it can
// be small ones without the keyword messages. Tests of the master words or of the help files call
// compile_paint_texts themselves.
PaintTextResult compile(const std::string& paint, const std::string& browse) {
  BrowseLists lists = read_browse_lists(browse);
  EXPECT_TRUE(lists.ok());
  return compile_paint_texts(paint, lists.lists);
}

// Ties three things together: the sources compile to exactly the installed PAINTERR.BIN, that file
// is small enough for the designer, and its keyword lines equal the entries read straight from the
// installed QNRECBRW.BIN. The last part doesn't go through the compiler's own reading of BROWSE's
// source, so a mistake shared by both compilers would still show.
TEST(PaintTexts, TheInstalledMessagesCarryTheKeywordsBrowseReads) {
  auto paint = read_file(std::string(QUARN_DIR) + "/PAINTERR.BIN");
  auto browse = read_file(std::string(QUARN_DIR) + "/QNRECBRW.BIN");
  ASSERT_TRUE(paint && browse);
  BrowseLists lists = read_browse_lists(text_of(QNRECBRW_SOURCE));
  // The master keywords are passed here so that the real source also goes through the check of its
  // master-file words, which the shorter calls leave out.
  PaintTextResult r = compile_paint_texts(text_of(PAINTERR_SOURCE), lists.lists, PaintFile::Messages,
                                          read_master_keywords(text_of(MASTERKEYS_SOURCE)));
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].text);
  EXPECT_EQ(*paint, r.bytes);
  ASSERT_LE(paint->size(), kPaintMaxBytes);

  // These are the entries that a message source writes as [11.31], [11.32] and [11.44], with the
  // same list and entry numbers.
  const std::string header = browse_entry(*browse, 11, 31), start = browse_entry(*browse, 11, 32),
                    title = browse_entry(*browse, 11, 44);
  const std::vector<std::string> block = message(*paint, 509), written = message(*paint, 527);
  // The sizes are asserted, not just expected, because the lines below index up to block[8] and
  // written[2]; a shorter message must end the test here.
  ASSERT_EQ(block.size(), 9u);
  ASSERT_EQ(written.size(), 7u);
  // The head line of a new form: the header keyword, the start line.
  EXPECT_EQ(written[0], header);
  EXPECT_EQ(written[2], start);
  // A form's header line starts a block for the designer's locator.
  EXPECT_EQ(block[0], header);
  // The held text line the designer writes is the form's title line.
  EXPECT_EQ(block[8], "-*" + title + " ");
}

TEST(PaintTexts, AKeywordChangedInBrowsesSourceReachesTheDesignersFile) {
  std::string browse = text_of(QNRECBRW_SOURCE);
  // The line breaks on both sides make the search match a whole line, not the word inside a longer
  // text. They are part of the 8 characters replaced (1 + 6 + 1) and are put back, so the number
  // of lines, and with it the numbering of the entries, stays as it was.
  const size_t at = browse.find("\n\"FORM\"\n");
  ASSERT_NE(at, std::string::npos);
  browse.replace(at, 8, "\n\"SCREEN\"\n");
  PaintTextResult r = compile(text_of(PAINTERR_SOURCE), browse);
  ASSERT_TRUE(r.ok());
  // No message source was edited, so the new word can only have come through a reference to
  // BROWSE's list. Both messages are looked at because the designer's written header and its block
  // header must stay equal.
  EXPECT_EQ(message(r.bytes, 527)[0], "SCREEN");
  EXPECT_EQ(message(r.bytes, 509)[0], "SCREEN");
}

TEST(PaintTexts, TheFileAsTheDesignerFindsItsMessages) {
  // The first line joins two quoted pieces and a reference without a space between them: A, FORM,
  // B give AFORMB. In the second line a doubled quote inside quotes stands for one, so the text is
  // "q" with its quotes. The messages are given in falling order, 700 before 3.
  PaintTextResult r = compile("message 700\n\"A\" [11.31] \"B\"\n\"\"\"q\"\"\"\nmessage 3\n\"three\"\n",
                              text_of(QNRECBRW_SOURCE));
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].text);
  const std::vector<uint8_t>& b = r.bytes;
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), kPaintCountAt), 2u);
  // Entries: number, offset from the start of the file, line count; the
  // texts end each line with CR LF.
  const uint16_t first = qn::ld<uint16_t>(b.data(), kPaintEntriesAt);
  const uint16_t offset = qn::ld<uint16_t>(b.data(), kPaintEntriesAt + 2);
  // The order of the entries is left open: either message may come first, and the expected values
  // follow from the number found. Message 3 has one line of 5 + 2 = 7 bytes; message 700 has two,
  // the first of 6 + 2 = 8 bytes.
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), kPaintEntriesAt + 4), first == 3 ? 1 : 2);
  EXPECT_EQ(std::string(b.begin() + offset, b.begin() + offset + (first == 3 ? 7 : 8)),
            first == 3 ? "three\r\n" : "AFORMB\r\n");
  EXPECT_EQ(message(b, 700), (std::vector<std::string>{"AFORMB", "\"q\""}));
  EXPECT_EQ(message(b, 3), (std::vector<std::string>{"three"}));
  std::vector<std::string> none;
  // 4 lies between the two numbers present, so the search must match a number exactly and not stop
  // at a neighbour.
  EXPECT_FALSE(find_paint_message(b, 4, none));
}

TEST(PaintTexts, BrokenSourcesAreRefusedWithTheirLine) {
  const std::string browse = text_of(QNRECBRW_SOURCE);
  // `error` is a piece of the expected message and `line` counts from 1. A message given twice is
  // reported at its second heading, but a message without lines at its own heading, not at the
  // next one where the gap is noticed. The limits are tried just past their edge: list 11 ends
  // with entry 44, so 45 is refused, and 81 characters are one over the 80 allowed.
  struct Case {
    std::string source, error;
    int line;
  } cases[] = {
      {"message 1\n[11.45]\n", "no entry 45 in list 11", 2},
      {"message 1\n[13.0]\n", "no entry 0 in list 13", 2},
      {"message 1\n[11]\n", "\"[list.entry]\", both numbers", 2},
      {"message 1\n[11.3\n", "no closing bracket", 2},
      {"message 1\n\"open\n", "no closing quote", 2},
      {"message 1\nbare\n", "quoted text or a reference", 2},
      {"message 1\n\"" + std::string(81, 'x') + "\"\n", "longer than 80", 2},
      {"message 1\n\"tab\there\"\n", "not printable", 2},
      {"\"early\"\nmessage 1\n\"x\"\n", "before any \"message\"", 1},
      {"message 1\n\"x\"\nmessage 1\n\"y\"\n", "given twice", 3},
      {"message 70000\n\"x\"\n", "0-65535", 1},
      {"message 1\nmessage 2\n\"x\"\n", "message 1 has no line", 1},
  };
  for (const Case& c : cases) {
    PaintTextResult r = compile(c.source, browse);
    ASSERT_FALSE(r.ok()) << c.source;
    // A refused source gives no bytes at all, so a caller can't write out a half-compiled file.
    EXPECT_TRUE(r.bytes.empty());
    // Only the first error is compared, so a new case must have its intended fault reported before
    // any other.
    EXPECT_NE(r.errors[0].text.find(c.error), std::string::npos) << c.source << ": " << r.errors[0].text;
    EXPECT_EQ(r.errors[0].line, c.line) << c.source;
  }
  // 76 lines, one more than a message may have.
  std::string many = "message 1\n";
  for (int k = 0; k < 76; ++k) many += "\"x\"\n";
  PaintTextResult r = compile(many, browse);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errors[0].text.find("at most 75 lines"), std::string::npos);
}

// A source with the keyword messages as BROWSE's texts want them and a
// master-file writer's line; `change` edits it before it is compiled.
std::string keyword_source(const std::string& m509_7 = "\"-*TEMP\"", const std::string& m527_2 = "\"TYPE\"",
                           const std::string& m700 = "\"FILENAME=\"") {
  return "message 509\n[11.31]\n\"CRTFORM\"\n\"x\"\n\"x\"\n\"x\"\n\"x\"\n" + m509_7 +
         "\n\"x\"\n\"-*\" [11.44] \" \"\nmessage 527\n[11.31]\n" + m527_2 +
         "\n[11.32]\n\"x\"\n\"x\"\n\"x\"\n\"-*TEMP\"\nmessage 700\n" + m700 + "\n";
}

TEST(PaintTexts, TheKeywordsAndTheMasterWordsAreChecked) {
  const std::string browse = text_of(QNRECBRW_SOURCE);
  const MasterKeywords master = read_master_keywords(text_of(MASTERKEYS_SOURCE));
  BrowseLists lists = read_browse_lists(browse);
  ASSERT_TRUE(lists.ok());
  // The unchanged source must pass first; otherwise the refusals below could come from the
  // helper's own text and not from the edit.
  ASSERT_TRUE(compile_paint_texts(keyword_source(), lists.lists, PaintFile::Messages, master).ok());
  // Each source differs from the accepted one in one argument, except the last, which has message
  // 509 without 527. Master words must match in their exact form: "FILENAME=" passes, while "FIELD
  // =" with a space and ", SEGMENT=" with a leading comma are refused as second forms, and
  // "COLUMN=" as no keyword at all.
  struct Case {
    std::string source, error;
  } cases[] = {
      {keyword_source("\"-*TMP\""), "line 7 of messages 509 and 527"},
      {keyword_source("\"TEMP\"", "\"TYPE\""), "line 7 of messages 509 and 527"},
      {keyword_source("\"-*TEMP\"", "\"STATUS\""), "must be \"TYPE\""},
      {keyword_source("\"-*TEMP\"", "\"TYPE\"", "\", SEGMENT=\""), "a second form of a master-file keyword"},
      {keyword_source("\"-*TEMP\"", "\"TYPE\"", "\"FIELD =\""), "a second form of a master-file keyword"},
      {keyword_source("\"-*TEMP\"", "\"TYPE\"", "\"COLUMN=\""), "no master-file keyword"},
      {"message 509\n\"FORM\"\n", "go together"},
  };
  for (const Case& c : cases) {
    PaintTextResult r = compile_paint_texts(c.source, lists.lists, PaintFile::Messages, master);
    ASSERT_FALSE(r.ok()) << c.source;
    EXPECT_NE(r.errors[0].text.find(c.error), std::string::npos) << c.source << ": " << r.errors[0].text;
  }
  // The header, start and title lines must be BROWSE's.
  std::string s = keyword_source();
  // A quoted word takes the place of the reference, so the line no longer holds BROWSE's start
  // text.
  s.replace(s.find("[11.32]"), 7, "\"START\"");
  EXPECT_FALSE(compile_paint_texts(s, lists.lists, PaintFile::Messages, master).ok());
  s = keyword_source();
  s.replace(s.find("\"CRTFORM\""), 9, "[11.31]");
  EXPECT_NE(compile_paint_texts(s, lists.lists, PaintFile::Messages, master).errors.at(0).text.find("differ"),
            std::string::npos);
}

TEST(PaintTexts, EveryTextLiesInsideWhatTheDesignerLoads) {
  BrowseLists lists = read_browse_lists(text_of(QNRECBRW_SOURCE));
  // Texts of 78 characters and CR LF: 80 bytes a line.
  auto source = [](int lines) {
    // The messages are numbered from 1, so none is given twice, and one line each keeps them clear
    // of the limit on lines.
    std::string s;
    for (int k = 0; k < lines; ++k) s += "message " + std::to_string(k + 1) + "\n\"" + std::string(78, 'x') + "\"\n";
    return s;
  };
  // n messages take 20 + 86 n bytes.
  const int fits_messages = (int(kPaintMaxBytes) - 20) / 86, fits_help = (int(kPaintHelpMaxBytes) - 20) / 86;
  // The 86 bytes are 80 of text and a 6-byte entry of three words. For 24576 bytes the division
  // gives 285 messages, which take 24530 bytes; one more takes 24616 and must be refused.
  EXPECT_TRUE(compile_paint_texts(source(fits_messages), lists.lists).ok());
  PaintTextResult r = compile_paint_texts(source(fits_messages + 1), lists.lists);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errors[0].text.find("at most 24576 bytes of PAINTERR.BIN"), std::string::npos) << r.errors[0].text;
  // The help files have a smaller limit: 57 messages take 4922 of the 5000 bytes, and 58 would
  // take 5008. One help file is used for the fit and the other for the refusal, whose message must
  // name the right file.
  EXPECT_TRUE(compile_paint_texts(source(fits_help), lists.lists, PaintFile::PaintHelp).ok());
  r = compile_paint_texts(source(fits_help + 1), lists.lists, PaintFile::RpaintHelp);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errors[0].text.find("at most 5000 bytes of RPAINTHP.BIN"), std::string::npos) << r.errors[0].text;
}

TEST(PaintTexts, AHelpSourceSaysWhichFileATextGoesInto) {
  BrowseLists lists = read_browse_lists(text_of(QNRECBRW_SOURCE));
  // A "file" line holds until the next one, and texts before the first go into both files. Message
  // 2 is therefore no duplicate, although it stands twice in the source: each compilation takes
  // only the one meant for its file.
  const std::string src =
      "message 1\n\"both\"\nfile PAINTHP\nmessage 2\n\"paint\"\nfile RPAINTHP\nmessage 2\n\"rpaint\"\n"
      "file both\nmessage 3\n\"again\"\n";
  PaintTextResult p = compile_paint_texts(src, lists.lists, PaintFile::PaintHelp);
  PaintTextResult q = compile_paint_texts(src, lists.lists, PaintFile::RpaintHelp);
  ASSERT_TRUE(p.ok() && q.ok());
  EXPECT_EQ(message(p.bytes, 1), std::vector<std::string>{"both"});
  EXPECT_EQ(message(p.bytes, 2), std::vector<std::string>{"paint"});
  EXPECT_EQ(message(q.bytes, 2), std::vector<std::string>{"rpaint"});
  EXPECT_EQ(message(q.bytes, 3), std::vector<std::string>{"again"});
  EXPECT_FALSE(compile_paint_texts("file OTHER\n", lists.lists, PaintFile::PaintHelp).ok());
  // The installed help files are what the source gives.
  for (PaintFile f : {PaintFile::PaintHelp, PaintFile::RpaintHelp}) {
    auto installed = read_file(std::string(QUARN_DIR) + (f == PaintFile::PaintHelp ? "/PAINTHP.BIN" : "/RPAINTHP.BIN"));
    ASSERT_TRUE(installed);
    // One help source serves both files; only the file kind passed here decides which texts are
    // taken.
    PaintTextResult r = compile_paint_texts(text_of(PAINTHELP_SOURCE), lists.lists, f);
    ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].text);
    EXPECT_EQ(*installed, r.bytes);
  }
}

}  // namespace
