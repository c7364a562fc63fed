// The engine's command-line options and the CVT vector: CHKCMD sets the
// engine's defaults in the COMMON blocks, fills the CVT vector (the table
// of entry points and block addresses through which outside command
// routines reach the engine), sets the work directories and then acts on
// every option word of the start-up command text; the user libraries named
// by FUSE= (LOADFUSE); and the small services around them (drive letter,
// file mode, screen type, option flags).
//
// Conventions:
// - The command text is the start-up text in BINS2: a length byte, then the
//   text, ended by its first zero byte.  Options are words: an option is
//   recognised at the start of the text or after a blank, a comma, a tab
//   or a double quote, never inside another word or a value.
// - A value is the text behind an option word up to the next blank, comma
//   or the end of the text.
// - User libraries load only from the module directory and from the
//   directories named by key Directories of section [FUSE] of WQUARN.INI
//   (absolute native directories separated by ";").
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

// Applies the command-line options of the start-up text (BINS2).
QN_EXPORT void CHKCMD(uint8_t* text);
// With a name at text + *offset (up to a blank, comma or NUL): loads that
// user library (unloading one of the same name first) and lists its
// routines; with an empty name: unloads every user library.
QN_EXPORT void LOADFUSE(const char* text, const int32_t* offset);

// Far pointers to the DEVICE= and COMMCFG= values (NUL-terminated, empty
// when not given).
QN_EXPORT qn::farptr _GETNETDLL();
QN_EXPORT qn::farptr _GETNETCFG();

// The current drive letter in the first of 4 blank-filled bytes.
QN_EXPORT void DMODE(uint8_t* out);
QN_EXPORT void AMODE(uint8_t* out);
// *out := 0 when the file (a DOS path, NUL- or blank-ended) exists and is
// read-only, else 1.
QN_EXPORT void WMODE(const char* path, int16_t* out);
// The screen type from the video mode: 1 a 40-column colour mode, 3
// another colour mode, 7 monochrome (then the colour-screen flag ENVIR 264
// is cleared).  *mode receives the video mode's type byte.
QN_EXPORT void SCTYPE(int16_t* type, int16_t* mode);

// Flags set by the options, kept as bytes of the engine's data.
QN_EXPORT uint8_t _DEBUG_FLAG;
QN_EXPORT uint8_t _QA_FLAG;
QN_EXPORT uint8_t _PM_DEBUG;
QN_EXPORT uint8_t _PROFILE_FLAG;
// Getters of the debug (/FDEBUG) and test-mode (/QA) flags.
QN_EXPORT int16_t _GETDEBUGFLAG();
QN_EXPORT int16_t _GETQAFLAG();
// Write "Stubbed call to dump" / "Stubbed call to dumpline" through the
// host's ERRORMESSAGE and do nothing else.
QN_EXPORT void _DUMP();
QN_EXPORT void _DUMPLINE();

namespace qn::opts {

// The option table: the option words in the order they are acted on, and
// their action codes.
struct Option {
  const char* word;
  int code;
};
inline constexpr int kOptionCount = 35;
const Option* option_table();

// Longest values of the options that name something.
inline constexpr size_t kServerValue = 32;
inline constexpr size_t kRunnerValue = 32;
inline constexpr size_t kDeviceValue = 64;
inline constexpr size_t kPasswordValue = 8;
inline constexpr size_t kMiddlewarePassword = 8;

// The banner flag: on until NOBANNER, NOLIVE or RUNNER= clears it.
bool banner();
// The keep-break flag: on until NOKEEP_BREAK clears it.
bool keep_break();

// The work directories CHKCMD settled (DOS paths ending in "\").
const std::string& sort_directory();
const std::string& temp_directory();

// The help text's file, looked for along the search paths.
inline constexpr char kHelpFile[] = "CONFIG.ERR";

// The mailbox that holds the CVT vector's far pointer.
inline constexpr char kCvtMailbox[] = "CVTADDR ";

// Fills the CVT vector and publishes it (part of CHKCMD).
void fill_cvt();

}  // namespace qn::opts

// The user-library list that LOADFUSE keeps in USERCM: USERCM 60 is the
// far pointer to the first library node, USERCM 64 to the first routine
// node.  Routine nodes of all libraries form one list (next and previous
// pointers); each library node points to its own first routine node, its
// routines following it in the list.
namespace qn::fuse {
// Library node, 92 bytes.
inline constexpr uint32_t LIBRARY_BYTES = 92;
inline constexpr uint32_t LIBRARY_NAME = 0;  // up to 80 characters, NUL-terminated
inline constexpr uint32_t LIBRARY_NAME_CHARS = 80;
inline constexpr At<uint16_t> LIBRARY_HANDLE{82};  // module handle; 0 when loading failed
inline constexpr At<uint32_t> LIBRARY_NEXT{84};    // next library node
inline constexpr At<uint32_t> LIBRARY_FIRST_ROUTINE{88};
// Routine node, 20 bytes.
inline constexpr uint32_t ROUTINE_BYTES = 20;
inline constexpr uint32_t ROUTINE_NAME = 0;  // 8 characters, blank-padded
inline constexpr uint32_t ROUTINE_NAME_CHARS = 8;
inline constexpr At<uint32_t> ROUTINE_ENTRY{8};  // code handle of the entry
inline constexpr At<uint32_t> ROUTINE_NEXT{12};
inline constexpr At<uint32_t> ROUTINE_PREVIOUS{16};
}  // namespace qn::fuse

// The CVT vector: slot n is the 32-bit far pointer (or code handle) at
// byte 4n of the CVTX block.
namespace qn::cvt {
inline constexpr uint32_t kSlots = 181;
enum Slot : uint32_t {
  LEVCM = 0, GTEST = 1, RECDES = 2, SMCM = 3, BINS = 4, ENVIR = 5, DATREC = 6,
  ERRGET = 7, TERMOT = 8, FCD = 9, TERMIN = 10, PUTREC = 11, GETREC = 12, CLOSE = 13,
  NEXT = 14, NEXTB = 15,
  CTLSTR = 16, OSCOM = 17, TRACE = 18, STATCM = 19, CURRNT = 20, FILSTS = 21, FILCTL = 22,
  LINREC = 23, JOINCM = 24,
  BDEXIT = 26, PASSCM = 28,
  FIRST_SEGMENT_RECORD = 36, LEVCM_SEGMENTS = 37,
  GTEST_AGAIN = 42, GTEST_528 = 43, DATREC_AGAIN = 44,
  FC1 = 45, FC2 = 46, CHARCV = 50, FCV = 52, QFDEF = 55,
  CRTSTR = 54, PARMS = 62, LINKT = 69,
  JXTCM = 108, FUNCM = 112, NTPARM = 126,
  FILRET = 146, COMCTL = 147, SETPL1 = 155, TEXTSM = 170,
  CONCOR = 148, BCDCOM = 168, RECSUF = 180,
};
}  // namespace qn::cvt
