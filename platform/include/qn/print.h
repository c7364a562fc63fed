// Printing.
//
// The print dialog record, its device names and its device mode are laid
// out as the system's callers expect and live in global memory.  A
// printer device context draws pages of text in a fixed-pitch printer
// font; a document becomes a PDF file (drawn with cairo in the page size
// and orientation of the device mode, at 300 dots per inch inside margins
// of a quarter inch) that is written in the current directory under a
// fresh name QUARNnnn.PDF.  When the printer is a print queue of the
// system, the file is then handed to the spooler (lp, run from an
// argument vector) and removed once the spooler took it; when it is the
// PDF writer, or the spooler refuses it, the file stays and the job says
// where it is.
//
// Printers: the PDF writer "Quarn PDF" (driver QNPRINT, port FILE:) and
// the queues named in section [devices] of WIN.INI in the Windows
// directory ("name=QNPRINT,CUPS:"); the default printer is [windows]
// device= ("name,driver,port") of WIN.INI, else the PDF writer.  A
// printer whose port is FILE: is never spooled.
//
// The print and font dialogs take scripted answers in tests, else their
// default answer (OK with what they were given), said on standard error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/gdi.h"
#include "qn/mem.h"

namespace qn::prn {

// The print-dialog record (52 bytes).
namespace printdlg {
inline constexpr At<uint32_t> STRUCT_SIZE{0};
inline constexpr At<uint16_t> OWNER{4};
inline constexpr At<uint16_t> DEVMODE{6};   // global handle of the device mode
inline constexpr At<uint16_t> DEVNAMES{8};  // global handle of the device names
inline constexpr At<uint16_t> DC{10};
inline constexpr At<uint32_t> FLAGS{12};
inline constexpr At<uint16_t> FROM_PAGE{16};
inline constexpr At<uint16_t> TO_PAGE{18};
inline constexpr At<uint16_t> MIN_PAGE{20};
inline constexpr At<uint16_t> MAX_PAGE{22};
inline constexpr At<uint16_t> COPIES{24};
inline constexpr At<uint16_t> INSTANCE{26};
inline constexpr At<uint32_t> CUST_DATA{28};
inline constexpr At<uint32_t> PRINT_HOOK{32};
inline constexpr At<uint32_t> SETUP_HOOK{36};
inline constexpr At<uint32_t> PRINT_TEMPLATE_NAME{40};
inline constexpr At<uint32_t> SETUP_TEMPLATE_NAME{44};
inline constexpr At<uint16_t> PRINT_TEMPLATE{48};
inline constexpr At<uint16_t> SETUP_TEMPLATE{50};
inline constexpr uint32_t BYTES = 52;
}  // namespace printdlg

enum : uint32_t {
  PD_ALLPAGES = 0x00000000,
  PD_SELECTION = 0x00000001,
  PD_PAGENUMS = 0x00000002,
  PD_NOSELECTION = 0x00000004,
  PD_NOPAGENUMS = 0x00000008,
  PD_COLLATE = 0x00000010,
  PD_PRINTTOFILE = 0x00000020,
  PD_PRINTSETUP = 0x00000040,
  PD_NOWARNING = 0x00000080,
  PD_RETURNDC = 0x00000100,
  PD_RETURNIC = 0x00000200,
  PD_RETURNDEFAULT = 0x00000400,
  PD_USEDEVMODECOPIES = 0x00040000,
};

// The device-names block: three offsets of NUL-terminated names inside
// the block, and the default flag, then the names.
namespace devnames {
inline constexpr At<uint16_t> DRIVER_OFFSET{0};
inline constexpr At<uint16_t> DEVICE_OFFSET{2};
inline constexpr At<uint16_t> OUTPUT_OFFSET{4};
inline constexpr At<uint16_t> DEFAULT{6};
inline constexpr uint32_t HEAD_BYTES = 8;
inline constexpr uint16_t DN_DEFAULTPRN = 1;
}  // namespace devnames

// The device mode (68 bytes).
namespace devmode {
inline constexpr uint32_t DEVICE_NAME = 0;
inline constexpr uint32_t DEVICE_NAME_BYTES = 32;
inline constexpr At<uint16_t> SPEC_VERSION{32};
inline constexpr At<uint16_t> DRIVER_VERSION{34};
inline constexpr At<uint16_t> SIZE{36};
inline constexpr At<uint16_t> DRIVER_EXTRA{38};
inline constexpr At<uint32_t> FIELDS{40};
inline constexpr At<int16_t> ORIENTATION{44};
inline constexpr At<int16_t> PAPER_SIZE{46};
inline constexpr At<int16_t> PAPER_LENGTH{48};  // tenths of a millimetre
inline constexpr At<int16_t> PAPER_WIDTH{50};
inline constexpr At<int16_t> SCALE{52};
inline constexpr At<int16_t> COPIES{54};
inline constexpr At<int16_t> DEFAULT_SOURCE{56};
inline constexpr At<int16_t> PRINT_QUALITY{58};
inline constexpr At<int16_t> COLOR{60};
inline constexpr At<int16_t> DUPLEX{62};
inline constexpr At<int16_t> Y_RESOLUTION{64};
inline constexpr At<int16_t> TT_OPTION{66};
inline constexpr uint32_t BYTES = 68;
inline constexpr uint16_t SPEC = 0x030A;
}  // namespace devmode

// Device-mode field bits.
enum : uint32_t {
  DM_ORIENTATION = 0x0001,
  DM_PAPERSIZE = 0x0002,
  DM_PAPERLENGTH = 0x0004,
  DM_PAPERWIDTH = 0x0008,
  DM_SCALE = 0x0010,
  DM_COPIES = 0x0100,
  DM_DEFAULTSOURCE = 0x0200,
  DM_PRINTQUALITY = 0x0400,
  DM_COLOR = 0x0800,
  DM_DUPLEX = 0x1000,
  DM_YRESOLUTION = 0x2000,
  DM_TTOPTION = 0x4000,
};
enum : int16_t { DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2 };
enum : int16_t { DMPAPER_LETTER = 1, DMPAPER_A4 = 9, DMPAPER_FIRST = 1, DMPAPER_LAST = 41 };
// Modes of the driver's device-mode entry.
enum : uint16_t { DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8 };

struct Printer {
  std::string device;  // the queue's name
  std::string driver;  // the driver module (QNPRINT)
  std::string port;    // FILE: for the PDF writer
};

inline constexpr const char* kPdfWriter = "Quarn PDF";
inline constexpr const char* kDriver = "QNPRINT";

std::vector<Printer> printers();
Printer default_printer();
// The driver's device mode for a printer: portrait, the paper size of the
// system (PAPERSIZE or /etc/papersize: A4 or letter), one copy, 300 dots
// per inch.
QN_API void default_devmode(const std::string& device, uint8_t* out);
// Width and length of a paper size in tenths of a millimetre; false for a
// number outside 1 to 41.
bool paper_size(int paper, int* width, int* length);
// Checks and merges the fields of a device mode that its field bits name
// into another (values out of range are not taken).
QN_API void merge_devmode(uint8_t* into, const uint8_t* from);

// PrintDlg over a print-dialog record in emulated memory: with
// PD_RETURNDEFAULT the default printer without a dialog, otherwise the
// dialog.  Fills the device-mode and device-names handles (new blocks
// when they are 0), the copies and collate flag, and with PD_RETURNDC the
// printer's device context.  False on cancel or when nothing can be had.
QN_API bool print_dialog(farptr record);

// A scripted answer of the print dialog.
struct PrintAnswer {
  bool ok = true;
  std::string device;  // empty: keep the printer it showed
  int copies = 0;      // 0: keep
  int collate = -1;    // -1: keep
};
QN_API void push_print_answer(const PrintAnswer& a);

// The font dialog: the logical font (50 bytes) it starts from and gets
// back.  False on cancel.
QN_API bool choose_font(uint16_t owner, uint8_t* logfont);
struct FontAnswer {
  bool ok = true;
  std::string face;  // empty: keep
  int height = 0;    // 0: keep
};
QN_API void push_font_answer(const FontAnswer& a);

// --- printer device contexts ---

using hdc = uint16_t;

// CreateDC for a printer (device mode null: the driver's default).  0
// when the driver is not the system's or the device is unknown.
QN_API hdc create_dc(const char* driver, const char* device, const char* port, const uint8_t* devmode);
QN_API bool delete_dc(hdc dc);
bool is_printer_dc(hdc dc);

enum : int { HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111 };
QN_API int device_caps(hdc dc, int index);
// The printer's own font (10 characters per inch, 6 lines per inch,
// "Courier New") while none is selected; selecting 0 goes back to it.
QN_API gdi::hfont select_font(hdc dc, gdi::hfont f);
QN_API bool text_metrics(hdc dc, gdi::TextMetrics* out);

// StartDoc .. EndDoc: a positive result on success, 0 or less on failure.
QN_API int start_doc(hdc dc, const char* name);
QN_API int start_page(hdc dc);
QN_API int end_page(hdc dc);
QN_API int end_doc(hdc dc);
QN_API int abort_doc(hdc dc);
enum : int { SP_ERROR = -1, SP_APPABORT = -2 };
// SetAbortProc: a routine called with the DC and 0 at every EndPage and
// before each text output, so that a Cancel stops a long page at the next
// line.  Its 0 aborts the document: the call answers SP_APPABORT (a text
// output false), the PDF is neither kept nor spooled, and the job is
// marked aborted.  Null takes the routine away.  SP_ERROR for a false
// context.
using AbortProc = int (*)(hdc dc, int code);
QN_API int set_abort_proc(hdc dc, AbortProc proc);
// Escape: SETABORTPROC takes a code handle of such a routine (4 bytes,
// little-endian, at in); other escapes are not supported (0).
enum : int { SETABORTPROC = 9 };
QN_API int escape(hdc dc, int code, int in_size, const void* in, void* out);
// Text in the ANSI code page at a position of the printable area.
QN_API bool text_out(hdc dc, int x, int y, const char* text, int n);

// What became of a document.
struct Job {
  std::string name;     // the document's name
  std::string device;   // the printer
  std::string path;     // the PDF file (removed when spooled)
  int pages = 0;
  bool spooled = false;  // the spooler took it
  std::string error;     // why it was not spooled (empty for the PDF writer)
  bool aborted = false;  // its abort routine stopped it: neither kept nor sent
  bool broken = false;   // the document could not be written whole: it is
                         // neither kept nor sent (error says why)
};
QN_API std::vector<Job>& jobs();

}  // namespace qn::prn
