// The local database engine's start values (qn/dbfile/local_startup.h).
#include "qn/dbfile/local_startup.h"

#include <cstdio>
#include <cstring>

#include "qn/bytes.h"
#include "qn/dbfile/keywords.h"

namespace qn::dbfile {
namespace {

void put32(uint8_t* b, uint32_t at, int32_t v) { st<int32_t>(b + at, v); }
void put16(uint8_t* b, uint32_t at, int v) { st<int16_t>(b + at, int16_t(v)); }
// Writes exactly n bytes: "SORT" with n = 8 becomes SORT and four blanks, while longer text is
// cut. No terminator is stored.
void blank(uint8_t* b, uint32_t at, const char* text, uint32_t n) {
  std::memset(b + at, ' ', n);
  std::memcpy(b + at, text, std::min<size_t>(std::strlen(text), n));
}

}  // namespace

// Blocks are mostly cleared first and given their few nonzero values afterwards, so a clear moved
// below its stores would wipe them. Bytes outside the cleared ranges keep what they held.
void local_startup(const LocalBlocks& blk, const StartClock& c, char drive, uint32_t page_key) {
  using namespace local;
  // ENVIR: bytes 0-599 cleared, 16-19 kept.
  uint8_t* envir = blk[LocalBlock::ENVIR];
  uint8_t keep[4];
  std::memcpy(keep, envir + 16, 4);
  std::memset(envir, 0, 600);
  std::memcpy(envir + 16, keep, 4);
  put32(envir, ENVIR_UNSET, -999777);
  put32(envir, 8, 130);
  put32(envir, 12, 80);
  put32(envir, 20, 22);
  put32(envir, 24, 160);
  put32(envir, 32, 130);
  // The date goes month, day, year and the time runs from hundredths up to hours. The year is
  // counted from 1900 to fit a byte: 2024 is stored as 124.
  const uint8_t clock[8] = {0, uint8_t(c.month), uint8_t(c.day), uint8_t(c.year - 1900), uint8_t(c.hundredths),
                            uint8_t(c.seconds), uint8_t(c.minutes), uint8_t(c.hours)};
  std::memcpy(envir + ENVIR_CLOCK, clock, 8);
  char text[16];
  // The remainders hold each part to two digits, so 2024 prints as 24 and the text is 8
  // characters; the copy leaves out the terminator.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", c.month % 100, c.day % 100, c.year % 100);
  std::memcpy(envir + ENVIR_DATE_TEXT, text, 8);
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", c.hours % 100, c.minutes % 100, c.seconds % 100);
  std::memcpy(envir + ENVIR_TIME_TEXT, text, 8);
  put32(envir, 124, -1);
  std::memset(envir + 168, ' ', 8);
  put32(envir, 208, 24);
  put32(envir, 216, 80);
  put32(envir, 220, 25);
  put32(envir, 228, 160);
  blank(envir, ENVIR_MACHINE, "IBM ", 4);
  std::memset(envir + 284, 0, 8);
  blank(envir, 308, ".", 12);
  put32(envir, 378, 1);
  put32(envir, ENVIR_MAX_FIELDS, MAX_FIELDS);
  uint8_t* penvir = blk[LocalBlock::PENVIR];
  put16(penvir, PENVIR_COLUMNS, 80);
  put16(penvir, PENVIR_ROWS, 25);
  put16(penvir, PENVIR_MAX_RECORD, 4096);
  // OSCOM, the error flag.
  uint8_t* oscom = blk[LocalBlock::OSCOM];
  put16(oscom, 12, 0);
  put16(oscom, 14, 0);
  blk[LocalBlock::CURRNT][144] = 0;
  // FILCTL: the sort file and the master's own entry.
  uint8_t* filctl = blk[LocalBlock::FILCTL];
  // Two entries of 76 bytes, cleared together before their names go in.
  std::memset(filctl + FILCTL_ENTRY, 0, 2 * 76);
  uint8_t* e1 = filctl + FILCTL_ENTRY;
  uint8_t* e2 = e1 + 76;
  blank(e1, 12, "SORT", 8);
  blank(e1, 20, "SORT", 8);
  blank(e1, 28, "FTM", 8);
  // The drive follows directly on the 8-byte name at 28. Only the sort file's entry gets one; the
  // master's stays zero.
  e1[36] = uint8_t(drive);
  blank(e2, 12, "MASTER", 8);
  blank(e2, 20, "MASTER", 8);
  blank(e2, 28, "QUARN", 8);
  // 3648 bytes, the size of 48 more entries of 76.
  std::memset(filctl + 176, 0, 3824 - 176);
  put32(filctl, 0, 1);
  put32(filctl, FILCTL_PRIMARY, 1);
  std::memset(filctl + 8, 0, 12);
  // Matches the two entries filled above.
  put32(filctl, FILCTL_COUNT, 2);
  // FILSTS, SHOW.
  std::memset(blk[LocalBlock::FILSTS], 0, 48);
  uint8_t* show = blk[LocalBlock::SHOW];
  put32(show, 0, 0);
  std::memset(show + 4, 0, 6400);
  // PASSCM.
  uint8_t* passcm = blk[LocalBlock::PASSCM];
  std::memset(passcm, ' ', 52);
  std::memset(passcm + 52, 0, 8);
  st<uint32_t>(passcm + PASSCM_PAGE_KEY, page_key);
  std::memset(passcm + 64, 0, 8);
  std::memset(blk[LocalBlock::CURRNT] + 156, 0, 8);
  // BINS: the page pool.
  uint8_t* bins = blk[LocalBlock::BINS];
  // The cleared range ends with the word at 816, the last one set below, so all of these stores
  // must follow it.
  std::memset(bins, 0, 820);
  put32(bins, 0, 9);
  put32(bins, 4, 9);
  put32(bins, 20, 1024);
  put32(bins, 552, 4000);
  put32(bins, 786, 11);
  put32(bins, 812, 8192);
  put32(bins, 816, 8192);
  // RECDES, STATCM, PARMS, FUNCM.
  uint8_t* recdes = blk[LocalBlock::RECDES];
  // One 72-byte descriptor for each of MAX_FIELDS, behind the first 56 bytes.
  std::memset(recdes + 56, 0, 72u * MAX_FIELDS);
  std::memset(recdes, 0, 8);
  std::memset(recdes + 20, 0, 8);
  std::memset(blk[LocalBlock::STATCM], 0, 120);
  uint8_t* parms = blk[LocalBlock::PARMS];
  std::memset(parms, 0, 980);
  put32(parms, 408, 12000000);
  put32(parms, 948, 1000);
  put32(blk[LocalBlock::FUNCM], FUNCM_CODE, 10);
  // The keyword tables; RECDES is left empty again.
  build_masdes(blk[LocalBlock::MASDES]);
  // Bytes 0-143 take in the 56 bytes in front and the first descriptor, including bytes 8-19 and
  // 28-55, which the clears above passed over.
  std::memset(recdes, 0, 144);
  // HLICM, OSCOM.
  uint8_t* hlicm = blk[LocalBlock::HLICM];
  // Clears up to the word at 1040, which is set to 1 next along with the one after it.
  std::memset(hlicm, 0, 1040);
  put32(hlicm, 1040, 1);
  put32(hlicm, 1044, 1);
  // Clears the words at 12 and 14 a second time, so it has to stay ahead of the store that sets 14
  // to 1.
  std::memset(oscom, 0, 16);
  // The trace unit HLIPRINT is the local engine's unit table's to define;
  // it marks it defined here.
  put16(oscom, 14, 1);
}

}  // namespace qn::dbfile
