// The procedure chunk parser as the desktop shell uses it: a procedure
// file on a drive parsed into chunks (types, lines, the comment lines
// before each), the keyword tables' bytes, the look-up, the list's
// editing steps and MERGETAIL, the dump against its golden file, and the
// box for a file that does not open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desk_fixture.h"
#include "qn/chunk.h"
#include "qn/module.h"
#include "qn/msgbox.h"

using namespace qn;

namespace {

// One line per chunk: {comments}TYPE/LINES[line|line].
std::string summary(CPARSERFILECHUNKLIST* list) {
  if (!list) return "(no list)";
  std::string s;
  for (int i = 0; i < list->GETCOUNT(); ++i) {
    CFILECHUNK* c = list->GETCHUNKAT(i);
    if (!s.empty()) s += " ";
    if (CStringArray* com = c->GETCSTRINGCOMMENTARRAYPOINTER()) {
      s += "{";
      for (int k = 0; k < com->GetSize(); ++k) s += (k ? "|" : "") + com->GetAt(k).str();
      s += "}";
    }
    CStringArray& lines = c->GETARRAY();
    s += std::to_string(c->GETTYPE()) + "/" + std::to_string(lines.GetSize()) + "[";
    for (int k = 0; k < lines.GetSize(); ++k) s += (k ? "|" : "") + lines.GetAt(k).str();
    s += "]";
  }
  return s;
}

struct Chunks : test::DeskDrive {
  void SetUp() override {
    DeskDrive::SetUp();
    ui::set_quiet(true);
    ui::clear_boxes();
  }
  std::string parse_text(const std::string& text) {
    file("P.QEX", text);
    CWORDPAIRSPARSER p("C:\\P.QEX", INITIAL_KEYS, TERMINAL_KEYS);
    return summary(p.GETCHUNKLIST());
  }
};

TEST_F(Chunks, AProcedureSplitsIntoItsStatementsWithTheCommentsBeforeThem) {
  struct Case {
    const char* text;
    const char* chunks;
  } cases[] = {
      // A request with its END and the blank line after it, then SET.
      {"TABLE FILE CAR\nPRINT CAR\nEND\n\nSET X=Y\n", "1/4[TABLE FILE CAR|PRINT CAR|END|] 11/1[SET X=Y]"},
      {"SET A=1\nSET B=2\n", "11/2[SET A=1|SET B=2]"},
      {"EX A\nEX B\n", "14/1[EX A] 14/1[EX B]"},
      {"-* NOTE\nTABLE FILE CAR\nPRINT CAR\nEND\n", "{-* NOTE}1/3[TABLE FILE CAR|PRINT CAR|END]"},
      {"-*NOTE\n-*\nEX A\n", "{-*NOTE|-*}14/1[EX A]"},
      // Comments at the end stay, in a chunk without lines.
      {"SET A=1\n-* LAST\n", "11/1[SET A=1] {-* LAST}17/0[]"},
      {"TABLE FILE CAR\nEND\n-* A\n-* B\n", "1/2[TABLE FILE CAR|END] {-* A|-* B}17/0[]"},
      // Words are matched case-sensitively.
      {"table file car\nprint car\n", "17/2[table file car|print car]"},
      // Two JOINs with a comment between: one chunk, the comment dropped.
      {"JOIN A.X IN A TO B.X IN B AS J1\n-* BETWEEN\nJOIN A.Y IN A TO C.Y IN C AS J2\n",
       "10/2[JOIN A.X IN A TO B.X IN B AS J1|JOIN A.Y IN A TO C.Y IN C AS J2]"},
      {"JOIN A.X IN A TO B.X IN B AS J1\nEX Z\nJOIN CLEAR\n",
       "10/1[JOIN A.X IN A TO B.X IN B AS J1] 14/1[EX Z] 10/1[JOIN CLEAR]"},
      // END alone ends a multi-line statement, END X does not.
      {"TABLE FILE CAR\nEND X\nPRINT CAR\nEND\nEX A\n", "1/4[TABLE FILE CAR|END X|PRINT CAR|END] 14/1[EX A]"},
      {"MODIFY FILE CAR\nDATA\nA,B\n", "4/2[MODIFY FILE CAR|DATA] 17/1[A,B]"},
      {"TABLE FILE CAR\nEND\nfoo\nbar\n", "1/2[TABLE FILE CAR|END] 17/2[foo|bar]"},
      {"\nSET A=1\n", "17/1[] 11/1[SET A=1]"},
      {"END\nSET A=1", "17/1[END] 11/1[SET A=1]"},
      // Separators: commas and colons part words too.
      {"SET,A=1\nSET:B=2\n", "11/2[SET,A=1|SET:B=2]"},
      // A DOS file: the CR belongs to the line end, Ctrl+Z ends the file.
      {"TABLE FILE CAR\r\nEND\r\nEX A\r\n\x1A", "1/2[TABLE FILE CAR|END] 14/1[EX A]"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_text(c.text), c.chunks) << c.text;
}

TEST_F(Chunks, ALineLongerThan254CharactersReadsAsSeveral) {
  file("P.QEX", std::string(300, 'X') + "\n" + std::string(254, 'Y') + "\nEX A\n");
  CWORDPAIRSPARSER p("C:\\P.QEX", INITIAL_KEYS, TERMINAL_KEYS);
  CFILECHUNK* c = p.GETCHUNKLIST()->GETCHUNKAT(0);
  ASSERT_NE(c, nullptr);
  CStringArray& lines = c->GETARRAY();
  ASSERT_EQ(lines.GetSize(), 3);
  EXPECT_EQ(lines[0].GetLength(), 254);
  EXPECT_EQ(lines[1].GetLength(), 46);
  EXPECT_EQ(lines[2].str(), std::string(254, 'Y'));
  EXPECT_EQ(p.GETCHUNKLIST()->GETCOUNT(), 2);
}

TEST_F(Chunks, AFileThatDoesNotOpenShowsItsBoxAndGivesNoList) {
  dir("D.QEX");
  for (const char* name : {"C:\\NONE.QEX", "C:\\D.QEX", "Q:\\X.QEX"}) {
    ui::clear_boxes();
    CWORDPAIRSPARSER p(name, INITIAL_KEYS, TERMINAL_KEYS);
    EXPECT_EQ(p.GETCHUNKLIST(), nullptr);
    ASSERT_EQ(ui::boxes().size(), 1u) << name;
    EXPECT_EQ(ui::boxes()[0].text, "Cannot open file");
    EXPECT_EQ(ui::boxes()[0].caption, name);
    EXPECT_EQ(ui::boxes()[0].style & 0xF0, unsigned(ui::MB_ICONSTOP));
  }
}

// The records as the tables' layout gives them, built byte by byte.
TEST(ChunkKeys, TheTablesHoldTheirRecordsByteForByte) {
  struct Row {
    const char* word;
    uint16_t alone, prefix, kind, type;
  };
  const Row initial[] = {
      {" ", 0, 0, 3, 21},       {"TABLEF", 0, 0, 1, 2}, {"TABLEF", 1, 0, 1, 2},  {"TABLE", 0, 0, 1, 1},
      {"TABLE", 1, 0, 1, 1},    {"DEFINE", 0, 0, 1, 3}, {"DEFINE", 1, 0, 1, 3},  {"MODIFY", 0, 0, 1, 4},
      {"MODIFY", 1, 0, 1, 4},   {"GRAPH", 0, 0, 1, 5},  {"GRAPH", 1, 0, 1, 5},   {"USE", 0, 0, 1, 12},
      {"USE", 1, 0, 1, 12},     {"LET", 1, 0, 1, 13},   {"LET", 0, 0, 0, 13},    {"-WINFORM", 0, 0, 2, 8},
      {"FILEDEF", 0, 0, 0, 9},  {"JOIN", 1, 0, 1, 10},  {"JOIN", 0, 0, 0, 10},   {"FI", 0, 0, 0, 9},
      {"SET", 0, 0, 0, 11},     {"-*", 0, 1, 0, 19},    {"-*", 1, 1, 0, 19},     {"EXEC", 0, 0, 2, 14},
      {"EX", 0, 0, 2, 14},      {"LINK", 0, 0, 2, 16},  {"-INCLUDE", 0, 0, 2, 15}, {"SCRIPT", 0, 0, 2, 22},
      {"", 0, 0, 3, 20},
  };
  const Row terminal[] = {{" ", 0, 0, 3, 21}, {"END", 1, 0, 3, 20}, {"DATA", 1, 0, 3, 20}, {"", 1, 0, 3, 20}};
  auto bytes_of = [](const Row& r) {
    std::vector<uint8_t> b(24, 0);
    std::memcpy(b.data(), r.word, std::strlen(r.word));
    const uint16_t f[5] = {uint16_t(std::strlen(r.word)), r.alone, r.prefix, r.kind, r.type};
    for (int i = 0; i < 5; ++i) {
      b[size_t(14 + 2 * i)] = uint8_t(f[i]);
      b[size_t(15 + 2 * i)] = uint8_t(f[i] >> 8);
    }
    return b;
  };
  static_assert(sizeof(INITIAL_KEYS) == 29 * 24 && sizeof(TERMINAL_KEYS) == 4 * 24);
  for (size_t i = 0; i < std::size(initial); ++i)
    EXPECT_EQ(std::vector<uint8_t>(INITIAL_KEYS[i].bytes, INITIAL_KEYS[i].bytes + 24), bytes_of(initial[i])) << i;
  for (size_t i = 0; i < std::size(terminal); ++i)
    EXPECT_EQ(std::vector<uint8_t>(TERMINAL_KEYS[i].bytes, TERMINAL_KEYS[i].bytes + 24), bytes_of(terminal[i])) << i;

  // Other code finds them in the library by name.
  mod::hmodule h = mod::load("QWDESK");
  ASSERT_NE(h, 0);
  const void* by_name[] = {mod::sym(h, "INITIAL_KEYS"), mod::sym(h, "TERMINAL_KEYS")};
  ASSERT_NE(by_name[0], nullptr);
  ASSERT_NE(by_name[1], nullptr);
  EXPECT_EQ(std::memcmp(by_name[0], INITIAL_KEYS, sizeof INITIAL_KEYS), 0);
  EXPECT_EQ(std::memcmp(by_name[1], TERMINAL_KEYS, sizeof TERMINAL_KEYS), 0);
  mod::release(h);
}

TEST(ChunkKeys, LookupMatchesTheFirstWordAndWhetherASecondFollows) {
  CWORDPAIRSTABLE t;
  struct Case {
    const char* line;
    const KEYWORD* table;
    int index;  // -1: no record
  } cases[] = {
      {"", INITIAL_KEYS, 0},          {" \t, :", INITIAL_KEYS, 0},     {"TABLE FILE CAR", INITIAL_KEYS, 3},
      {"TABLE", INITIAL_KEYS, 4},     {"  TABLEF  FILE", INITIAL_KEYS, 1}, {"TABLEFILE CAR", INITIAL_KEYS, -1},
      {"LET", INITIAL_KEYS, 13},      {"LET A=B", INITIAL_KEYS, 14},   {"-*NOTE", INITIAL_KEYS, 22},
      {"-*NOTE MORE", INITIAL_KEYS, 21}, {"-", INITIAL_KEYS, -1},      {"EXEC", INITIAL_KEYS, -1},
      {"ex a", INITIAL_KEYS, -1},     {"END", TERMINAL_KEYS, 1},       {"END X", TERMINAL_KEYS, -1},
      {"DATA", TERMINAL_KEYS, 2},     {"ENDS", TERMINAL_KEYS, -1},     {"", TERMINAL_KEYS, 0},
  };
  for (const Case& c : cases) {
    const KEYWORD* k = t.LOOKUP(c.line, c.table);
    EXPECT_EQ(k ? int(k - c.table) : -1, c.index) << c.line;
  }
  EXPECT_EQ(t.LOOKUP(CString("SET A=1"), INITIAL_KEYS), &INITIAL_KEYS[20]);
}

TEST_F(Chunks, TheListIsEditedInPlaceAndMergeTailPutsAReparsedChunkBack) {
  file("P.QEX", "SET A=1\nTABLE FILE CAR\nPRINT CAR\nEND\nEX LAST\n");
  CWORDPAIRSPARSER p("C:\\P.QEX", INITIAL_KEYS, TERMINAL_KEYS);
  CPARSERFILECHUNKLIST* l = p.GETCHUNKLIST();
  ASSERT_EQ(summary(l), "11/1[SET A=1] 1/3[TABLE FILE CAR|PRINT CAR|END] 14/1[EX LAST]");

  // Arguments that do not fit change nothing.
  const int bad[][3] = {{3, 3, 1}, {4, 3, 1}, {3, 5, 1}, {1, 3, 1}, {2, 3, 2}, {-1, 2, 0}, {2, 3, -1}};
  for (const auto& b : bad) EXPECT_EQ(l->MERGETAIL(b[0], b[1], b[2]), 0) << b[0] << "," << b[1] << "," << b[2];
  EXPECT_EQ(l->GETCOUNT(), 3);

  // The request is edited into two EX lines; an empty chunk that the
  // editor's text left is not carried over.
  CStringArray edited;
  edited.Add("-* NOW");
  edited.Add("EX ONE");
  edited.Add("EX TWO");
  p.PARSE(&edited, nullptr);
  ASSERT_EQ(l->GETCOUNT(), 5);
  // A garbage chunk of one empty line and no comment lines is carried.
  l->INSERTNEWAFTER(4);
  ASSERT_EQ(l->GETCOUNT(), 6);
  EXPECT_EQ(l->MERGETAIL(3, 6, 1), 1);
  EXPECT_EQ(summary(l), "11/1[SET A=1] {-* NOW}14/1[EX ONE] 14/1[EX TWO] 17/1[] 14/1[EX LAST]");

  // Deleting and inserting.
  EXPECT_EQ(l->DELETEAT(3), 1);
  EXPECT_EQ(l->DELETEAT(4), 0);
  EXPECT_EQ(l->INSERTNEWBEFORE(0), 1);
  EXPECT_EQ(summary(l), "17/1[] 11/1[SET A=1] {-* NOW}14/1[EX ONE] 14/1[EX TWO] 14/1[EX LAST]");
  l->RESETITERATOR(3);
  EXPECT_EQ(l->GETNEXTCHUNK(), l->GETCHUNKAT(3));
  EXPECT_EQ(l->GETNEXTCHUNK(), l->GETCHUNKAT(4));
  EXPECT_EQ(l->GETNEXTCHUNK(), nullptr);
  l->SETDIRTYSTATE(7);
  EXPECT_EQ(l->GETDIRTYSTATE(), 1);
}

TEST_F(Chunks, MergeTailLeavesOutAChunkOfOneEmptyLineAndOneEmptyComment) {
  file("P.QEX", "SET A=1\nEX OLD\n");
  CWORDPAIRSPARSER p("C:\\P.QEX", INITIAL_KEYS, TERMINAL_KEYS);
  CPARSERFILECHUNKLIST* l = p.GETCHUNKLIST();
  CStringArray edited;
  edited.Add("EX NEW");
  edited.Add("SET B=2");
  p.PARSE(&edited, nullptr);
  ASSERT_EQ(l->GETCOUNT(), 4);
  // The chunk after EX NEW becomes an empty one.
  CFILECHUNK* c = l->GETCHUNKAT(3);
  auto* one = new CStringArray;
  one->Add("");
  c->SETARRAY(one);
  CStringArray empty_comment;
  empty_comment.Add("");
  c->SAVECOMMENTCHANGES(empty_comment);
  EXPECT_EQ(l->MERGETAIL(2, 4, 1), 1);
  EXPECT_EQ(summary(l), "11/1[SET A=1] 14/1[EX NEW]");
}

TEST(ChunkComments, ChangedCommentsAreToldAndSaved) {
  CFILECHUNK c;
  EXPECT_EQ(c.GETTYPE(), chunk::END_OF_STATEMENT);
  CStringArray none;
  EXPECT_EQ(c.ISCOMMENTCHANGED(none), 0);
  CStringArray two;
  two.Add("-* A");
  two.Add("-* B");
  EXPECT_EQ(c.SAVECOMMENTCHANGES(two), 2);
  EXPECT_EQ(c.ISCOMMENTCHANGED(two), 0);
  two[1] = "-* C";
  EXPECT_EQ(c.ISCOMMENTCHANGED(two), 1);
  // Once changed, it stays changed.
  c.SAVECOMMENTCHANGES(two);
  EXPECT_EQ(c.ISCOMMENTCHANGED(two), 1);

  c.ADDLINE("X");
  c.ADDLINE("Y");
  c.RESETITERATOR();
  EXPECT_EQ(c.GETNEXTLINE()->str(), "X");
  EXPECT_EQ(c.GETNEXTLINE()->str(), "Y");
  EXPECT_EQ(c.GETNEXTLINE(), nullptr);
}

TEST_F(Chunks, TheDumpOfASmallProcedureIsItsGoldenFile) {
  file("P.QEX",
       "-* SALES BY CAR\r\nTABLE FILE CAR\r\nPRINT SALES BY CAR\r\nEND\r\nSET A=1\r\nSET B=2\r\n"
       "DEFINE FILE CAR\r\nX/I5=1;\r\nEND\r\nEX NEXT\r\nJOIN A IN CAR TO B IN X AS J\r\n"
       "-WINFORM SHOW F\r\nwhat\r\n-* TAIL\r\n");
  CWORDPAIRSPARSER p("C:\\P.QEX", INITIAL_KEYS, TERMINAL_KEYS);
  ASSERT_EQ(p.DUMP("C:\\OUT.DMP"), 1);
  EXPECT_EQ(read(root + "/OUT.DMP"), read(std::string(QUARN_SOURCE_ROOT) + "/desktop/tests/data/CHUNKS.DMP"));
  // A file that cannot be made is refused.
  EXPECT_EQ(p.DUMP("Q:\\OUT.DMP"), 0);
}

}  // namespace
