// The local format reader, the keyword table and its MASDES layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/dbfile/fsize.h"
#include "qn/dbfile/keywords.h"

using namespace qn;
using namespace qn::dbfile;

namespace {

// One format text with the five values local_fsize must give for it. A refused format is a row of
// five zeros.
struct FormatCase {
  const char* text;
  // Chooses what decimals holds before the call: -1 asks for the date code, 0 does not. YYMD gives
  // 0x8001 when asked and 0 when not, with the other four results the same.
  bool ask_date;
  // In order: the type number, the bytes stored, the width shown, the length written in the
  // format, and the decimals. D12.2 is stored in 8 bytes, has length 12 and is shown 14 wide,
  // while D12.2E is shown 12 wide.
  int16_t type, stored, display, length, decimals;
};

TEST(LocalFormats, FormatsGiveTheirTypeLengthsAndDecimals) {
  // In the rows that ask for a date, decimals tells the kinds apart: a date standing alone has
  // 0x8000 set, as MDY with 0x8005, and a date behind a plain format has 0x4000 set, as I6MDY with
  // 0x4000 + 36.
  const FormatCase cases[] = {
      {"I6", false, 1, 4, 6, 6, 0},
      {"F9.2", false, 2, 4, 9, 9, 2},
      {"D12.2", false, 3, 8, 14, 12, 2},
      {"D12.2E", false, 3, 8, 12, 12, 2},
      {"D12.2C", false, 3, 8, 14, 12, 2},
      {"D8", false, 3, 8, 10, 8, 0},
      {"P8.2", false, 3, 8, 8, 8, 2},
      {"E12.3", false, 3, 8, 12, 12, 3},
      {"I9M", false, 1, 4, 12, 9, 0},
      {"I9C", false, 1, 4, 11, 9, 0},
      {"I9RB", false, 1, 4, 14, 9, 0},
      {"A6", false, 6, 6, 6, 6, 0},
      {"A256", false, 6, 256, 256, 256, 0},
      {"U4", false, 7, 4, 8, 8, 0},
      {"Z5.2", false, 5, 5, 5, 5, 2},
      {"I2M", false, 1, 4, 3, 2, 0},
      {"YYMD", true, 1, 4, 10, 8, int16_t(0x8001)},
      {"YYMD", false, 1, 4, 10, 8, 0},
      {"MDY", true, 1, 4, 8, 6, int16_t(0x8005)},
      {"I6MDY", true, 1, 4, 8, 6, int16_t(0x4000 | 36)},
      {"A8YYMD", true, 6, 8, 10, 8, int16_t(0x4000 | 32)},
      {"I4MD", true, 1, 4, 5, 4, int16_t(0x4000 | 43)},
      {"MTRDYY", true, 1, 4, 18, 8, int16_t(0x8002)},
      {"JUL", true, 1, 4, 6, 5, int16_t(0x8011)},
      {"Q", true, 1, 4, 2, 1, int16_t(0x8010)},
      {"YYQ", true, 1, 4, 7, 5, int16_t(0x800C)},
      {"DATE", true, 1, 4, 10, 8, int16_t(0x8001)},
      {"  A8", false, 6, 8, 8, 8, 0},
      // Refused: all outputs 0.
      {"P20", false, 0, 0, 0, 0, 0},
      {"A257", false, 0, 0, 0, 0, 0},
      {"I0", false, 0, 0, 0, 0, 0},
      {"I11", false, 0, 0, 0, 0, 0},
      {"F5.5", false, 0, 0, 0, 0, 0},
      {"A6.1", false, 0, 0, 0, 0, 0},
      {"I6E", false, 0, 0, 0, 0, 0},
      {"I6MM", false, 0, 0, 0, 0, 0},
      {"MD", true, 0, 0, 0, 0, 0},
      {"X9", false, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0},
  };
  for (const FormatCase& c : cases) {
    uint8_t text[8];
    std::memset(text, ' ', 8);
    // The text goes in without its terminating zero, over eight blanks. The buffer has no room for
    // more, so a case longer than eight characters would write past it.
    std::memcpy(text, c.text, std::strlen(c.text));
    // decimals is read and written by the call. The others start at 9, a value that would show if
    // a refused format left an output unset.
    int16_t type = 9, stored = 9, display = 9, length = 9, decimals = c.ask_date ? -1 : 0;
    local_fsize(text, &type, &stored, &display, &length, &decimals);
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_EQ(stored, c.stored) << c.text;
    EXPECT_EQ(display, c.display) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    EXPECT_EQ(decimals, c.decimals) << c.text;
  }
}

TEST(MasterKeywords, EveryNameFindsItsRowAndWritersWriteTheFirst) {
  // The first name of a row is the one used in writing, and the names after it are other spellings
  // that lead to the same row.
  const std::vector<std::vector<std::string>> table = {
      {"FILENAME", "FILE"},         {"SUFFIX"},          {"SEGNAME", "SEGMENT"},
      {"SEGTYPE"},                  {"PARENT"},          {"OCCURS", "SEGCOUNT", "SEGSIZE"},
      {"POSITION", "STARTFIELD"},   {"LASTFIELD", "ENDFIELD"}, {"LOCATION"},
      {"CRFILENAME", "CRFILE"},     {"CRKEY", "VKEY"},   {"CRSEGNAME", "CRSEGMENT", "CRSEG"},
      {"ENCRYPT"},                  {"RESERVED", "RES"}, {"AUTHCODE"},
      {"FIELDNAME", "FIELD"},       {"GROUPNAME", "GROUP"}, {"ALIAS", "SYNONYM"},
      {"FORMAT", "USAGE"},          {"ACTUAL"},          {"FIELDTYPE", "INDEX"},
      {"MISSING", "NA"},            {"TITLE"},           {"DESCRIPTION", "DEFINITION", "DESC"},
      {"HELPMESSAGE", "HELPMSG", "MESSAGE", "HELP"}, {"ACCEPTS", "ACCEPTABLE", "ACCEPT"}, {"LIMIT", "LIMITS"},
  };
  for (const auto& names : table)
    for (const std::string& n : names) {
      const KeywordRow* row = find_keyword(n);
      ASSERT_NE(row, nullptr) << n;
      // Whatever spelling was looked up, first() gives the name for writing: SEGSIZE finds the row
      // that writes OCCURS.
      EXPECT_STREQ(row->first(), names[0].c_str()) << n;
      // Compares addresses, not contents: both lookups have to end at the same row of the one
      // table.
      EXPECT_EQ(keyword_row(names[0]), row) << n;
    }
  // A name of two words is accepted too, although it is not in the list above; it is also the
  // alias MASDES carries for SUFFIX.
  EXPECT_EQ(find_keyword("FILE SUFFIX"), keyword_row("SUFFIX"));
  // Names must match exactly: small letters, an added letter, a shortened name and the empty text
  // find nothing. DBA and END are not in this table either.
  for (const char* not_one : {"fieldname", "FIELDNAMES", "FIEL", "DBA", "END", "DEFINE", ""})
    EXPECT_EQ(find_keyword(not_one), nullptr) << not_one;
  // USER and PASS are two spellings of one keyword and share the number 2. Numbers start at 1, so
  // 0 can mean that the name is not a DBA keyword, even where the other table knows it.
  EXPECT_EQ(find_dba_keyword("USER"), 2);
  EXPECT_EQ(find_dba_keyword("PASS"), 2);
  EXPECT_EQ(find_dba_keyword("VALUE"), 6);
  EXPECT_EQ(find_dba_keyword("FIELDNAME"), 0);
}

// What one descriptor in MASDES must hold; the texts are given short and filled with blanks before
// they are compared.
struct SlotBytes {
  // A table is a four-byte count followed by descriptors of 72 bytes. The first table starts at 0,
  // so descriptor n, counted from 0, is at 4 + 72 * n; the second has its count at 1804 and its
  // first descriptor at 1808.
  uint32_t at;  // descriptor offset in MASDES
  const char* name;
  const char* alias;
  const char* format;
  // words is the stored length rounded up to whole four-byte words, and offset is where the value
  // starts. ACCEPTS stores 255 bytes at 336 and takes 64 words, or 256 bytes, so HELPMSG starts at
  // 592.
  int16_t level, type, stored, words, display, offset, length;
};

// Takes exactly n bytes, blanks and zeros included, because the fields in these blocks have a
// fixed width and no terminating zero.
std::string text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
// Fills with blanks up to n and cuts a longer text to n, so the result always has the width of the
// field.
std::string pad(const char* s, size_t n) {
  std::string t = s;
  t.resize(n, ' ');
  return t;
}

TEST(MasterKeywords, MasdesHoldsTheKeywordDescriptorsAsTheFieldDefinerLaysThemOut) {
  // Starts as zeros, so that the loop at the end can tell whether the space between the tables was
  // written.
  std::vector<uint8_t> masdes(MASDES_BYTES, 0);
  build_masdes(masdes.data());
  EXPECT_EQ(ld<int32_t>(masdes.data() + 0), 24);
  // The second table has its own count, and its offsets start again at 0: DBA has offset 0 just as
  // FILENAME does.
  EXPECT_EQ(ld<int32_t>(masdes.data() + 1804), 6);
  // Worked out by hand: the values follow one another in 4-byte words
  // from 0 (A8 two words, A12 three, A255 sixty-four ...).
  const SlotBytes cases[] = {
      {4, "FILENAME", "FILE", "A8", 1, 6, 8, 2, 8, 0, 8},
      {4 + 72 * 1, "SUFFIX", "FILE SUFFIX", "A8", 1, 6, 8, 2, 8, 8, 8},
      {4 + 72 * 4, "OCCURS", "SEGSIZE", "I4", 2, 1, 4, 1, 4, 28, 4},
      {4 + 72 * 7, "FIELDNAME", "FIELD", "A12", 3, 6, 12, 3, 12, 52, 12},
      {4 + 72 * 14, "RESERVED", "RES", "I4", 3, 1, 4, 1, 4, 120, 4},
      {4 + 72 * 15, "DEFINITION", "DESCRIPTION", "A44", 5, 6, 44, 11, 44, 124, 44},
      {4 + 72 * 22, "ACCEPTS", "ACCEPTABLE", "A255", 3, 6, 255, 64, 255, 336, 255},
      {4 + 72 * 23, "HELPMSG", "HELPMESSAGE", "A80", 3, 6, 80, 20, 80, 592, 80},
      {1808, "DBA", "", "A8", 0, 6, 8, 2, 8, 0, 8},
      {1808 + 72, "PASS", "USER", "A8", 0, 6, 8, 2, 8, 8, 8},
      {1808 + 72 * 5, "VALUE", "", "A80", 0, 6, 80, 20, 80, 48, 80},
  };
  for (const SlotBytes& c : cases) {
    const uint8_t* d = masdes.data() + c.at;
    EXPECT_EQ(text(d + FD_NAME, 12), pad(c.name, 12)) << c.name;
    EXPECT_EQ(text(d + FD_ALIAS, 12), pad(c.alias, 12)) << c.name;
    EXPECT_EQ(text(d + FD_FORMAT, 8), pad(c.format, 8)) << c.name;
    EXPECT_EQ(ld<int16_t>(d + MASDES_LEVEL), c.level) << c.name;
    EXPECT_EQ(ld<int16_t>(d + FD_TYPE), c.type) << c.name;
    EXPECT_EQ(ld<int16_t>(d + FD_STORED), c.stored) << c.name;
    EXPECT_EQ(ld<int16_t>(d + FD_WORDS), c.words) << c.name;
    EXPECT_EQ(ld<int16_t>(d + FD_DISPLAY), c.display) << c.name;
    EXPECT_EQ(ld<int16_t>(d + FD_OFFSET), c.offset) << c.name;
    // The same value 6 is expected in all the rows, whatever the type: OCCURS is of type 1 and has
    // it too.
    EXPECT_EQ(ld<int16_t>(d + FD_WORD_62), 6) << c.name;
    EXPECT_EQ(ld<int16_t>(d + FD_LENGTH), c.length) << c.name;
  }
  // Nothing between the two tables is written.
  for (uint32_t i = 4 + 72 * 24; i < 1804; ++i) ASSERT_EQ(masdes[i], 0) << i;
}

}  // namespace

#include "qn/dbfile/local_startup.h"

namespace {

TEST(LocalStartup, BlocksGetTheirStartValuesAndTheKeywordTables) {
  std::vector<std::vector<uint8_t>> store;
  LocalBlocks blocks;
  for (unsigned b = 0; b < LOCAL_BLOCK_COUNT; ++b) {
    // Blocks start with a pattern instead of zeros. A zero found later was therefore written by
    // local_startup, and a byte that still holds 0x5A was left alone.
    store.emplace_back(LOCAL_BLOCK_BYTES[b], 0x5A);
    // The pointer stays good while store grows: moving a vector keeps its buffer where it is. The
    // blocks belong to store, which has to outlive their use.
    blocks.block[b] = store.back().data();
  }
  // The clock is given as month, day, year, then 12, second 5, minute 4 and hour 21. The text
  // turns the time round to 21.04.05, and the year is kept as two digits in both forms, 1994 as
  // 94.
  local_startup(blocks, StartClock{3, 7, 1994, 12, 5, 4, 21}, 'C', 0xCAFEF00D);
  const uint8_t* envir = blocks[LocalBlock::ENVIR];
  EXPECT_EQ(ld<int32_t>(envir), -999777);
  EXPECT_EQ(ld<uint32_t>(envir + local::ENVIR_KEPT), 0x5A5A5A5Au) << "bytes 16-19 are kept";
  EXPECT_EQ(text(envir + 108, 16), "03/07/9421.04.05");
  const uint8_t clock[8] = {0, 3, 7, 94, 12, 5, 4, 21};
  EXPECT_EQ(std::memcmp(envir + 100, clock, 8), 0);
  EXPECT_EQ(text(envir + 280, 4), "IBM ");
  EXPECT_EQ(text(envir + 308, 12), ".           ");
  EXPECT_EQ(ld<int32_t>(envir + local::ENVIR_MAX_FIELDS), 900);
  EXPECT_EQ(ld<int16_t>(blocks[LocalBlock::PENVIR] + local::PENVIR_MAX_RECORD), 4096);
  const uint8_t* filctl = blocks[LocalBlock::FILCTL];
  EXPECT_EQ(ld<int32_t>(filctl + local::FILCTL_COUNT), 2);
  EXPECT_EQ(ld<int32_t>(filctl + local::FILCTL_PRIMARY), 1);
  // Two names of eight characters and then the 'C' passed to local_startup.
  EXPECT_EQ(text(filctl + 24 + 20, 17), "SORT    FTM     C");
  EXPECT_EQ(text(filctl + 100 + 12, 8), "MASTER  ");
  EXPECT_EQ(text(filctl + 100 + 20, 16), "MASTER  QUARN   ");
  const uint8_t* passcm = blocks[LocalBlock::PASSCM];
  EXPECT_EQ(text(passcm, 52), std::string(52, ' '));
  // The page key passed to local_startup is stored as it is, apart from the 52 blanks at the start
  // of the block.
  EXPECT_EQ(ld<uint32_t>(passcm + local::PASSCM_PAGE_KEY), 0xCAFEF00Du);
  EXPECT_EQ(ld<int32_t>(blocks[LocalBlock::BINS] + local::BINS_SLOTS), 9);
  EXPECT_EQ(ld<int32_t>(blocks[LocalBlock::BINS] + local::BINS_PAGE_BYTES), 4000);
  EXPECT_EQ(ld<int32_t>(blocks[LocalBlock::FUNCM]), 10);
  EXPECT_EQ(ld<int32_t>(blocks[LocalBlock::PARMS] + local::PARMS_SHARED_SETTING), 12000000);
  EXPECT_EQ(ld<int32_t>(blocks[LocalBlock::RECDES]), 0) << "RECDES holds no fields";
  EXPECT_EQ(ld<int32_t>(blocks[LocalBlock::MASDES]), 24);
  EXPECT_EQ(ld<int32_t>(blocks[LocalBlock::MASDES] + MASDES_DBA_COUNT), 6);
  // Name and alias lie next to each other, twelve characters each, so one comparison covers both.
  EXPECT_EQ(text(blocks[LocalBlock::MASDES] + 4 + 72 * 12, 24), "FIELDTYPE   INDEX       ");
  EXPECT_EQ(ld<int16_t>(blocks[LocalBlock::OSCOM] + local::OSCOM_TRACE_UNIT), 1);
  EXPECT_EQ(ld<int32_t>(blocks[LocalBlock::HLICM] + local::HLICM_TRACE_HEADER), 1);
}

}  // namespace

namespace {

// Builds a field table from name, alias, format and offset; the rest of each descriptor stays
// zero. The offset comes as text so that a row can be an array of one type.
std::vector<uint8_t> table_of(const std::vector<std::array<const char*, 4>>& fields) {
  std::vector<uint8_t> t(FD_BYTES * fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = t.data() + FD_BYTES * i;
    std::memcpy(d + FD_NAME, pad(fields[i][0], 12).data(), 12);
    std::memcpy(d + FD_ALIAS, pad(fields[i][1], 12).data(), 12);
    // Twelve bytes are copied although a format has eight, which lets HIDDEN carry STHE behind its
    // U2.
    std::memcpy(d + FD_FORMAT, pad(fields[i][2], 12).data(), 12);  // the format and the 4 bytes after it
    st<int16_t>(d + FD_OFFSET, int16_t(std::atoi(fields[i][3])));
  }
  return t;
}

TEST(LocalFieldLookup, NamesAliasesVirtualFieldsPluralsAndInternalFields) {
  // Fields 1-4 are the description's own; 5 and 6 are virtual.
  auto t = table_of({{"COUNTRY", "CNTRY", "A10", "0"},
                     {"CAR", "CARS", "A16", "12"},
                     {"PROFIT", "PR", "D8", "32"},
                     {"HIDDEN", "", "U2      STHE", "40"},
                     {"PROFIT", "", "D8", "32"},
                     {"CAR", "", "A16", "64"}});
  // Six descriptors in all, four real ones followed by two virtual ones. The counts must agree
  // with the rows above, as they alone tell the lookup where the virtual fields begin.
  FieldTable table{t.data(), 6, 4, 2};
  struct Case {
    // The length is passed along with the name, so the name needs no blanks. THIRTEENCHARS is one
    // character longer than a name field and finds nothing.
    const char* name;
    // The mode changes what counts as found. COUNTRYS needs FIND_PLURAL to lead to COUNTRY, but
    // CARS is found without it because it is an alias. HIDDEN, with its U2 format, is found only
    // with FIND_INTERNAL. The field is a number from 1, and 0 means not found.
    int32_t mode, function_code, field;
  } cases[] = {
      {"COUNTRY", 0, 10, 1}, {"CNTRY", 0, 10, 1},  {"CARS", 0, 10, 2},
      {"CAR", 0, 10, 6},     // the virtual field, searched first
      {"PROFIT", 0, 10, 5},  {"PROFIT", FIND_REAL, 10, 3},  // the real field at the same offset
      {"CAR", FIND_REAL, 10, 6},                            // a different offset: the virtual one
      {"COUNTRYS", FIND_PLURAL, 10, 1}, {"COUNTRYS", 0, 10, 0},
      {"HIDDEN", 0, 10, 0},  {"HIDDEN", FIND_INTERNAL, 10, 4},
      {"NOSUCH", 0, 10, 0},  {"THIRTEENCHARS", 0, 10, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FLDFIND(table, reinterpret_cast<const uint8_t*>(c.name), int32_t(std::strlen(c.name)),
                                 c.mode, c.function_code),
              c.field)
        << c.name << " mode " << c.mode;
}

}  // namespace
