// The local database engine's start values: what its blocks hold when the
// library has allocated them, before the first open, and the two keyword
// tables in MASDES (qn/dbfile/keywords.h).
//
// The engine's blocks are its own (the same names as the command engine's,
// sizes of their own: LOCAL_BLOCK_BYTES); the caller hands their native
// addresses in.  Offsets below are bytes in the block; widths are in the
// names (32-bit unless said).
#pragma once
#include <cstdint>

namespace qn::dbfile {

enum class LocalBlock : uint8_t {
  BINS, BINS2, CORE, CURRNT, DATREC, ENVIR, FILCTL, FILSTS, FUNCM, GTEST, LEVCM, LINKT,
  LINREC, MASDES, OSCOM, PARMS, PENVIR, PASSCM, RECDES, SHOW, STATCM, TRACE, HLICM,
};
inline constexpr unsigned LOCAL_BLOCK_COUNT = 23;
inline constexpr uint32_t LOCAL_BLOCK_BYTES[LOCAL_BLOCK_COUNT] = {
    848, 61440, 61696, 1024, 12396, 808, 3824, 48, 728, 3616, 3160, 3120,
    12320, 2330, 20, 1856, 260, 266, 64856, 6404, 120, 284, 1048,
};

struct LocalBlocks {
  uint8_t* block[LOCAL_BLOCK_COUNT] = {};
  uint8_t* operator[](LocalBlock b) const { return block[unsigned(b)]; }
};

// The moment the library starts: month 1-12, day, year (4 digits),
// hundredths, seconds, minutes, hours.
struct StartClock {
  int month, day, year, hundredths, seconds, minutes, hours;
};

// Start values (a selection: every word that this library's readers or
// the local engine read).
namespace local {
inline constexpr uint32_t ENVIR_UNSET = 0;          // -999777
inline constexpr uint32_t ENVIR_KEPT = 16;          // 4 bytes the start leaves as they are
inline constexpr uint32_t ENVIR_CLOCK = 100;        // 8 bytes: 0, month, day, year - 1900, hundredths, s, min, h
inline constexpr uint32_t ENVIR_DATE_TEXT = 108;    // "MM/DD/YY"
inline constexpr uint32_t ENVIR_TIME_TEXT = 116;    // "HH.MM.SS"
inline constexpr uint32_t ENVIR_MACHINE = 280;      // "IBM "
inline constexpr uint32_t ENVIR_MAX_FIELDS = 682;   // 900
inline constexpr uint32_t PENVIR_COLUMNS = 176;     // 16-bit, 80
inline constexpr uint32_t PENVIR_ROWS = 178;        // 16-bit, 25
inline constexpr uint32_t PENVIR_MAX_RECORD = 246;  // 16-bit, 4096
inline constexpr uint32_t FILCTL_PRIMARY = 4;
inline constexpr uint32_t FILCTL_DYNAMIC = 8;
inline constexpr uint32_t FILCTL_COUNT = 20;
inline constexpr uint32_t FILCTL_ENTRY = 24;        // entry f at 24 + 76(f-1)
inline constexpr uint32_t PASSCM_PASSWORD = 36;     // 8: the caller's
inline constexpr uint32_t PASSCM_ADMIN = 44;        // 8: the DBA password, enciphered
inline constexpr uint32_t PASSCM_OPEN_CLASS = 52;   // 16-bit
inline constexpr uint32_t PASSCM_ACCESS = 54;       // 16-bit
inline constexpr uint32_t PASSCM_DBA_LINE = 56;
inline constexpr uint32_t PASSCM_PAGE_KEY = 60;
inline constexpr uint32_t FUNCM_CODE = 0;           // 10
inline constexpr uint32_t BINS_SLOTS = 4;           // pool slots, 9
inline constexpr uint32_t BINS_PAGE_BYTES = 552;    // page bytes copied and filled, 4000
inline constexpr uint32_t PARMS_SHARED_SETTING = 408;  // a start value of the shared settings, 12000000
inline constexpr uint32_t OSCOM_TRACE_UNIT = 14;    // 16-bit, 1 once the HLI trace unit is defined
inline constexpr uint32_t HLICM_TRACE_HEADER = 1040;  // 1 until the trace writes its header
inline constexpr int32_t MAX_FIELDS = 900;
}  // namespace local

// Gives every block its start values and builds the keyword tables.
// `drive` is the current drive letter (the SORT file's mode); the page key
// is the caller's (qn::dbfile::page_key_setting()).
void local_startup(const LocalBlocks& blocks, const StartClock& clock, char drive, uint32_t page_key);

}  // namespace qn::dbfile
