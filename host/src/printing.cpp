// The printer choice, the print job of the engine's report lines and the
// printer exports of the desktop.
#include "qn/printing.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/penvir.h"
#include "qn/codepage.h"
#include "qn/commons.h"
#include "qn/console_window.h"
#include "qn/ending.h"
#include "qn/gdi.h"
#include "qn/global.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/print.h"

namespace {

using namespace qn;
namespace pd = prn::printdlg;
namespace dn = prn::devnames;
namespace dm = prn::devmode;

// Keeps one printer choice for the whole program and prints report lines on it as a paged job. The
// choice lives in a print-dialog record whose device-mode and device-names blocks are read back to
// create a device context, measure the page in the chosen font and answer the name and mode
// queries. LINETOPRINTJOB opens the job on its first line, then breaks the page, keeps the line
// for extra copies and draws it; ENDPRINTJOB prints the remaining copies and resets the job.
// Everything shares the single object P, so there is one job at a time.
constexpr uint32_t kFieldsMask = 0x7F13;

// owned says that the two blocks named in the record are to be freed here, while chosen says that
// they describe a usable printer. dc and font belong to the open job, and kept owns a memory
// handle for each stored line.
struct Printing {
  global::hglobal record = 0;  // the print-dialog record
  bool chosen = false;
  bool owned = false;
  // The printer font chosen with SETUPPRINTERFONT, in printer pixels.
  bool font_chosen = false;
  uint8_t logfont[gdi::logfont::BYTES] = {};
  // The job.
  bool open = false;
  prn::hdc dc = 0;
  gdi::hfont font = 0;
  gdi::TextMetrics tm;
  int lines_per_page = 0;
  int line = 0;
  int page = 0;
  bool page_has_lines = false;
  int copies = 1;
  bool collate = false;
  std::vector<global::hglobal> kept;
  bool out_of_memory = false;
};

Printing P;

// The record is allocated zeroed on first use and then kept, so null comes back only when memory
// cannot be had. Callers ask for the pointer again in each function instead of storing it.
uint8_t* record() {
  if (P.record == 0) {
    P.record = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, pd::BYTES);
    if (P.record == 0) return nullptr;
  }
  return mem::ptr(global::lock(P.record), pd::BYTES);
}

farptr record_far() { return P.record ? global::lock(P.record) : 0; }

uint8_t* stored_devmode() {
  uint8_t* r = record();
  if (r == nullptr) return nullptr;
  global::hglobal h = pd::DEVMODE.get(r);
  // A block shorter than the fixed part of the device mode is refused, since callers read and
  // write all dm::BYTES of it.
  if (h == 0 || global::size(h) < dm::BYTES) return nullptr;
  return mem::ptr(global::lock(h), dm::BYTES);
}

// A name of the device-names block: 0 driver, 1 device, 2 port.
bool stored_name(int which, std::string* out) {
  uint8_t* r = record();
  if (r == nullptr) return false;
  global::hglobal h = pd::DEVNAMES.get(r);
  uint32_t size = h ? global::size(h) : 0;
  const uint8_t* b = size >= dn::HEAD_BYTES ? mem::ptr(global::lock(h), size) : nullptr;
  if (b == nullptr) return false;
  const At<uint16_t>& field = which == 0 ? dn::DRIVER_OFFSET : which == 1 ? dn::DEVICE_OFFSET : dn::OUTPUT_OFFSET;
  uint16_t off = field.get(b);
  // The offset comes from the block itself, so it is checked against the size, and strnlen stops a
  // name without a terminator at the block's end: in a block of 40 bytes, offset 32 can give at
  // most 8 characters.
  if (off >= size) return false;
  const char* p = reinterpret_cast<const char*>(b + off);
  out->assign(p, strnlen(p, size - off));
  return true;
}

void free_owned_blocks() {
  uint8_t* r = record();
  if (r == nullptr) return;
  if (P.owned) {
    if (global::hglobal h = pd::DEVMODE.get(r)) global::free(h);
    if (global::hglobal h = pd::DEVNAMES.get(r)) global::free(h);
  }
  // The handles are cleared even when the blocks are not owned, so that the record does not keep
  // pointing at them.
  pd::DEVMODE.set(r, 0);
  pd::DEVNAMES.set(r, 0);
  P.owned = false;
}

prn::hdc chosen_dc() {
  std::string driver, device, port;
  if (!stored_name(0, &driver) || !stored_name(1, &device) || !stored_name(2, &port)) return 0;
  return prn::create_dc(driver.c_str(), device.c_str(), port.c_str(), stored_devmode());
}

// Each call creates a new font that the caller must delete; 0 means that no printer font was
// chosen.
gdi::hfont printer_font() { return P.font_chosen ? gdi::create_font(P.logfont) : 0; }

// The page geometry of a printer in its font.
void measure(prn::hdc dc) {
  gdi::hfont f = printer_font();
  gdi::hfont old = prn::select_font(dc, f);
  gdi::TextMetrics tm;
  // Width and height are tested because both are divisors below. If the metrics or the common
  // block are missing, the earlier page size stays in force.
  if (prn::text_metrics(dc, &tm) && tm.ave_char_width > 0 && tm.height > 0 && block_far(Blk::PENVIR) != 0) {
    // A page 2400 pixels wide with characters averaging 24 pixels gives 100 characters per line,
    // and 3300 pixels at a height of 50 gives 66 lines.
    int chars = prn::device_caps(dc, prn::HORZRES) / tm.ave_char_width;
    int lines = prn::device_caps(dc, prn::VERTRES) / tm.height;
    penvir::PRINTER_CHARS_PER_LINE.put(static_cast<int16_t>(chars));
    penvir::PRINTER_CHARS_PER_LINE_2.put(static_cast<int16_t>(chars));
    penvir::PRINTER_LINES_PER_PAGE.put(static_cast<int16_t>(lines));
    penvir::PRINTER_LINES_PER_PAGE_2.put(static_cast<int16_t>(lines));
  }
  // The old font goes back in first, because GDI objects must not be deleted while they are
  // selected in a device context.
  prn::select_font(dc, old);
  if (f) gdi::delete_font(f);
}

int16_t get_name(int which, char* buffer, int16_t* size) {
  if (!P.chosen || size == nullptr) return 0;
  std::string name;
  if (!stored_name(which, &name)) return 0;
  if (buffer == nullptr) {
    *size = static_cast<int16_t>(name.size() + 1);
    return 1;
  }
  // The size has to cover the terminator too: a name of 5 characters needs 6, so a size of 5 fails
  // and leaves an empty string.
  if (static_cast<int>(name.size()) >= *size) {
    if (*size > 0) buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

int16_t set_field(const At<int16_t>& field, int16_t value) {
  uint8_t* d = stored_devmode();
  if (!P.chosen || d == nullptr) return 0;
  dm::FIELDS.set(d, kFieldsMask);
  // An unchanged value skips the driver call. Otherwise the driver may write its own settings back
  // into the same block, so the comparison at the end tells whether the value was kept.
  if (field.get(d) != value) {
    field.set(d, value);
    _SETPRINTERDEVICEMODE(d);
  }
  return field.get(d) == value ? 1 : 0;
}

// --- the job ---

void free_kept() {
  for (global::hglobal h : P.kept) global::free(h);
  P.kept.clear();
}

void draw(const char* text, int n) {
  prn::text_out(P.dc, 0, P.line * P.tm.height, text, n);
  ++P.line;
  P.page_has_lines = true;
}

// The page break before a line: a control byte '1' or 255, or a line
// that would fall below the page.
void break_before(uint8_t control, void (*end_page)()) {
  if (control == '0') ++P.line;
  bool eject = control == '1' || control == 0xFF;
  // A page without lines is not ended, so an eject at the very start of a job gives no blank
  // sheet. The next test still resets the line for that case.
  if ((eject || P.line >= P.lines_per_page) && P.page_has_lines) end_page();
  if (eject || P.line >= P.lines_per_page) P.line = 0;
}

void close_page() {
  prn::end_page(P.dc);
  P.page_has_lines = false;
  P.line = 0;
}

// The kept lines again for each extra copy, from the top of a page; then
// they are freed.
void print_extra_copies() {
  // The first copy was drawn as the lines came in, so counting starts at 2: three copies replay
  // the kept lines twice.
  for (int copy = 2; copy <= P.copies && !P.kept.empty(); ++copy) {
    P.line = 0;
    P.page_has_lines = false;
    for (global::hglobal h : P.kept) {
      uint32_t size = global::size(h);
      const uint8_t* k = mem::ptr(global::lock(h), size);
      if (k == nullptr || size == 0) continue;
      // The replay ends its pages with close_page and not end_first_copy_page, which would start
      // extra copies from inside this loop.
      break_before(k[0], &close_page);
      draw(reinterpret_cast<const char*>(k + 1), static_cast<int>(size - 1));
    }
    if (P.page_has_lines) close_page();
  }
  free_kept();
  P.line = 0;
  P.page_has_lines = false;
}

// The end of a page of the first copy: its extra copies follow at once
// when collation is off.
void end_first_copy_page() {
  close_page();
  // Without collation the kept lines are just those of the page that ended, and they are freed
  // after the replay. With collation they pile up until ENDPRINTJOB.
  if (P.copies > 1 && !P.collate) print_extra_copies();
  ++P.page;
}

void keep(uint8_t control, const char* text, int n) {
  if (P.copies <= 1 || P.out_of_memory) return;
  global::hglobal h = 0;
  // Reaching the line limit is handled like a failed allocation. All kept lines are dropped, since
  // a partial copy would be wrong, and the flag stops further keeping, so the warning comes once
  // per job while the first copy goes on.
  if (static_cast<int>(P.kept.size()) < host::kMaxKeptLines)
    h = global::alloc(global::GMEM_MOVEABLE, static_cast<uint32_t>(n + 1));
  uint8_t* p = h ? mem::ptr(global::lock(h), static_cast<uint32_t>(n + 1)) : nullptr;
  if (p == nullptr) {
    if (h) global::free(h);
    free_kept();
    P.out_of_memory = true;
    ui::message_box(_HWNDSTDIO, "Out of memory: Extra collated\n copies will not be printed", "PRINTER WARNING",
                    ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return;
  }
  p[0] = control;
  std::memcpy(p + 1, text, static_cast<size_t>(n));
  P.kept.push_back(h);
}

bool open_job() {
  prn::hdc dc = SETUPPRINTERDEFAULT(1);
  // From here the context belongs to this function: it is deleted if the document cannot start,
  // and otherwise handed to P for ENDPRINTJOB to delete.
  if (dc == 0) return false;
  P.font = printer_font();
  prn::select_font(dc, P.font);
  if (prn::start_doc(dc, "Quarn Output") <= 0) {
    ui::message_box(_HWNDSTDIO, "The print job \"Quarn Output\" cannot be started: no file can be written for it.",
                    "PRINTER WARNING", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    prn::delete_dc(dc);
    if (P.font) gdi::delete_font(P.font);
    P.font = 0;
    return false;
  }
  prn::text_metrics(dc, &P.tm);
  // The height is a divisor and the step between lines, so it is held at 1 or more. At least one
  // line per page is needed too, or each line would count as past the page end.
  if (P.tm.height <= 0) P.tm.height = 1;
  P.lines_per_page = prn::device_caps(dc, prn::VERTRES) / P.tm.height;
  if (P.lines_per_page < 1) P.lines_per_page = 1;
  P.dc = dc;
  P.line = 0;
  P.page = 0;
  P.page_has_lines = false;
  const uint8_t* r = record();
  P.copies = r && pd::COPIES.get(r) > 1 ? pd::COPIES.get(r) : 1;
  P.collate = r && (pd::FLAGS.get(r) & prn::PD_COLLATE) != 0;
  P.out_of_memory = false;
  P.open = true;
  return true;
}

// Says where the document went when it did not go to a printer.
void report(const prn::Job& job) {
  if (job.spooled) return;
  std::string text;
  if (job.broken) {
    text = "The output could not be printed: " + job.error;
    ui::message_box(_HWNDSTDIO, text.c_str(), "PRINTER WARNING", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    // Only a broken job is noted as a failure; output kept in a file because the printer was
    // unavailable just brings a warning.
    qn::ending::note_failure();
    return;
  }
  if (job.error.empty()) {
    text = "Printed to " + job.path;
    ui::message_box(_HWNDSTDIO, text.c_str(), "Quarn Output", ui::MB_OK | ui::MB_ICONINFORMATION);
  } else {
    text = "Printer " + job.device + " is not available: " + job.error + "\nThe output is kept in " + job.path;
    ui::message_box(_HWNDSTDIO, text.c_str(), "PRINTER WARNING", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  }
}

}  // namespace

namespace qn::host {
bool print_job_open() { return P.open; }
}  // namespace qn::host

// Returns a measured device context that the caller must delete when keep is not 0. With keep 0 it
// only refreshes the page size and returns 0, which is also the failure result.
QN_EXPORT uint16_t SETUPPRINTERDEFAULT(int16_t keep) {
  prn::hdc dc = 0;
  if (P.chosen) {
    dc = chosen_dc();
  } else {
    // The old blocks are freed before the record is zeroed, which would lose their handles. The
    // dialog also requires both handles to be null when it is asked for the default printer.
    free_owned_blocks();
    uint8_t* r = record();
    if (r == nullptr) return 0;
    std::memset(r, 0, pd::BYTES);
    pd::STRUCT_SIZE.set(r, pd::BYTES);
    pd::OWNER.set(r, _HWNDSTDIOPARENT);
    pd::COPIES.set(r, 1);
    pd::FLAGS.set(r, prn::PD_RETURNDEFAULT | prn::PD_RETURNDC);
    if (!prn::print_dialog(record_far())) return 0;
    P.chosen = P.owned = true;
    dc = pd::DC.get(r);
    // The context is taken out of the record, so its single owner is now this call or its caller.
    pd::DC.set(r, 0);
  }
  if (dc == 0) return 0;
  measure(dc);
  if (keep == 0) {
    prn::delete_dc(dc);
    return 0;
  }
  return dc;
}

QN_EXPORT void PRTDFT() { SETUPPRINTERDEFAULT(0); }

QN_EXPORT int16_t SETUPPRINTERPORT() {
  uint8_t* r = record();
  if (r == nullptr) return 0;
  uint8_t before[pd::BYTES];
  // The dialog works on the live record, so a copy is kept to put the former choice back when the
  // dialog fails or is cancelled.
  std::memcpy(before, r, pd::BYTES);
  if (!P.owned) {
    pd::DEVMODE.set(r, 0);
    pd::DEVNAMES.set(r, 0);
  }
  pd::STRUCT_SIZE.set(r, pd::BYTES);
  pd::OWNER.set(r, _HWNDSTDIOPARENT);
  pd::COPIES.set(r, 1);
  // Only the collate flag is carried over from the last time, while the number of copies starts
  // again at 1.
  pd::FLAGS.set(r, prn::PD_NOSELECTION | prn::PD_NOPAGENUMS | (pd::FLAGS.get(r) & prn::PD_COLLATE));
  if (!prn::print_dialog(record_far())) {
    std::memcpy(r, before, pd::BYTES);
    return 0;
  }
  P.chosen = P.owned = true;
  if (prn::hdc dc = chosen_dc()) {
    measure(dc);
    prn::delete_dc(dc);
  }
  return 1;
}

QN_EXPORT void _RELEASEPRINTERRESOURCES() {
  // A job still open is ended first, so none of its lines is lost.
  if (P.open) ENDPRINTJOB();
  SETUPPRINTERDEFAULT(0);
  free_owned_blocks();
  P.chosen = false;
  P.owned = false;
}

// Gives the address of the record P itself uses, not of a copy, so a caller's changes take effect
// here.
QN_EXPORT farptr _GETQUARNPRINTDLG() { return P.chosen ? record_far() : 0; }

QN_EXPORT int16_t _GETQUARNPRINTERDRIVERNAME(char* buffer, int16_t* size) { return get_name(0, buffer, size); }
QN_EXPORT int16_t _GETQUARNPRINTERDEVICENAME(char* buffer, int16_t* size) { return get_name(1, buffer, size); }
QN_EXPORT int16_t _GETQUARNPRINTERPORTNAME(char* buffer, int16_t* size) { return get_name(2, buffer, size); }

QN_EXPORT int16_t _GETQUARNPRINTERDEVMODE(uint8_t* buffer, int16_t* size) {
  const uint8_t* d = stored_devmode();
  if (!P.chosen || d == nullptr || size == nullptr) return 0;
  if (buffer == nullptr) {
    *size = static_cast<int16_t>(dm::BYTES);
    return 1;
  }
  if (*size < static_cast<int16_t>(dm::BYTES)) {
    // A buffer that is too small is zeroed over its stated size, so the caller is not left with
    // old settings in it.
    if (*size > 0) std::memset(buffer, 0, static_cast<size_t>(*size));
    return 0;
  }
  std::memcpy(buffer, d, dm::BYTES);
  return 1;
}

QN_EXPORT void _RESETPRINTDEFAULTS(char* text) {
  if (text == nullptr || block_far(Blk::PENVIR) == 0) return;
  const int16_t words[4] = {penvir::PRINTER_CHARS_PER_LINE.get(), penvir::PRINTER_LINES_PER_PAGE.get(),
                            penvir::PRINTER_LINES_PER_PAGE_2.get(), penvir::PRINTER_CHARS_PER_LINE_2.get()};
  for (int i = 0; i < 4; ++i) {
    // The limits keep each number to three characters: 66 becomes " 66" and 1200 becomes "999".
    int v = words[i] < -99 ? -99 : words[i] > 999 ? 999 : words[i];
    char field[8];
    std::snprintf(field, sizeof field, "%3d", v);
    // Three characters go in at offsets 0, 4, 8 and 12. The bytes between them and the end are
    // left as they were, so text must already hold at least 15 bytes.
    std::memcpy(text + 4 * i, field, 3);
  }
}

QN_EXPORT int16_t _SETPRINTERDEVICEMODE(uint8_t* devmode) {
  std::string driver, device, port;
  if (!P.chosen || devmode == nullptr || !stored_name(0, &driver) || !stored_name(1, &device) ||
      !stored_name(2, &port))
    return 0;
  mod::hmodule h = mod::load((driver + ".DRV").c_str());
  if (h == 0) return 0;
  using ExtDeviceMode = int16_t(uint16_t, uint16_t, uint8_t*, const char*, const char*, const uint8_t*, const char*,
                                uint16_t);
  auto* ext = reinterpret_cast<ExtDeviceMode*>(mod::sym(h, "EXTDEVICEMODE"));
  int16_t result = 0;
  if (ext != nullptr) {
    // The first call only asks how large the driver's device mode is, as it may have private data
    // after the fixed part. Both buffers get that size, and the part of the input past dm::BYTES
    // stays zero.
    int16_t size = ext(_HWNDSTDIOPARENT, h, nullptr, device.c_str(), port.c_str(), nullptr, nullptr, 0);
    if (size >= static_cast<int16_t>(dm::BYTES)) {
      std::vector<uint8_t> out(static_cast<size_t>(size));
      std::vector<uint8_t> in(static_cast<size_t>(size));
      std::memcpy(in.data(), devmode, dm::BYTES);
      result = ext(_HWNDSTDIOPARENT, h, out.data(), device.c_str(), port.c_str(), in.data(), nullptr,
                   prn::DM_COPY | prn::DM_MODIFY);
      if (result > 0) std::memcpy(devmode, out.data(), dm::BYTES);
      else result = 0;
    }
  }
  mod::release(h);
  return result;
}

QN_EXPORT int16_t _SETPRINTERORIENTATION(int16_t orientation) {
  if (orientation != prn::DMORIENT_PORTRAIT && orientation != prn::DMORIENT_LANDSCAPE) return 0;
  return set_field(dm::ORIENTATION, orientation);
}

QN_EXPORT int16_t _SETPRINTERPAPER(int16_t paper) {
  if (paper < prn::DMPAPER_FIRST || paper > prn::DMPAPER_LAST) return 0;
  return set_field(dm::PAPER_SIZE, paper);
}

QN_EXPORT void SETUPPRINTERFONT() {
  // The font is not changed during a job, whose page length was worked out from the font it opened
  // with.
  if (P.open) return;
  prn::hdc dc = SETUPPRINTERDEFAULT(1);
  if (dc == 0) return;
  // The console font at the printer's resolution, in the printer's face.
  uint8_t lf[gdi::logfont::BYTES] = {};
  _INILOGFONT(lf);
  gdi::hdc screen = gdi::get_dc(0);
  int screen_dpi = gdi::device_caps(screen, gdi::LOGPIXELSY);
  gdi::release_dc(0, screen);
  if (screen_dpi <= 0) screen_dpi = 96;
  int height = gdi::logfont::HEIGHT.get(lf);
  // The height is scaled by resolution, so the size on paper stays the same: -16 at 96 dots per
  // inch becomes -100 at 600. The width of 0 lets GDI pick one that fits the height.
  gdi::logfont::HEIGHT.set(lf, static_cast<int16_t>(height * prn::device_caps(dc, prn::LOGPIXELSY) / screen_dpi));
  gdi::logfont::WIDTH.set(lf, 0);
  gdi::hfont current = printer_font();
  gdi::hfont old = prn::select_font(dc, current);
  gdi::TextMetrics tm;
  if (prn::text_metrics(dc, &tm)) {
    std::memset(lf + gdi::logfont::FACE_NAME, 0, gdi::logfont::FACE_SIZE);
    // At most FACE_SIZE - 1 bytes are copied over the zeroed field, so the face name keeps its
    // terminator.
    std::memcpy(lf + gdi::logfont::FACE_NAME, tm.face.data(),
                std::min<size_t>(tm.face.size(), gdi::logfont::FACE_SIZE - 1));
  }
  prn::select_font(dc, old);
  if (current) gdi::delete_font(current);
  if (prn::choose_font(_HWNDSTDIOPARENT, lf)) {
    std::memcpy(P.logfont, lf, sizeof lf);
    P.font_chosen = true;
    measure(dc);
  }
  prn::delete_dc(dc);
}

QN_EXPORT int16_t LINETOPRINTJOB(const int16_t* length, const uint8_t* line) {
  int n = length ? *length : 0;
  if (line == nullptr) n = 0;
  if (!P.open && !open_job()) return 1;
  // The first byte is the control byte and is not printed: a length of 5 gives 4 characters of
  // text. A missing or empty line counts as a space control and prints a blank line.
  uint8_t control = n > 0 ? line[0] : ' ';
  int count = n > 1 ? n - 1 : 0;
  std::string text(static_cast<size_t>(count), ' ');
  if (count > 0) cp::oem_to_ansi(reinterpret_cast<const char*>(line + 1), text.data(), static_cast<size_t>(count));
  // The break must come before keep. It may print and free the kept lines of the finished page,
  // and the new line belongs to the next one.
  break_before(control, &end_first_copy_page);
  keep(control, text.data(), count);
  draw(text.data(), count);
  return 0;
}

QN_EXPORT int16_t ENDPRINTJOB() {
  int16_t rc = 0;
  if (P.open) {
    // The last page is closed directly, since the extra copies follow on the next line with or
    // without collation.
    if (P.page_has_lines) close_page();
    print_extra_copies();
    // A document that could not be written whole is a failure of the job.
    if (prn::end_doc(P.dc) < 0) rc = 1;
    // The context goes first, so the font is no longer selected anywhere when it is deleted.
    prn::delete_dc(P.dc);
    if (P.font) gdi::delete_font(P.font);
    if (!prn::jobs().empty()) report(prn::jobs().back());
  }
  free_kept();
  P.open = false;
  P.dc = 0;
  P.font = 0;
  P.line = 0;
  P.page = 0;
  P.page_has_lines = false;
  P.out_of_memory = false;
  return rc;
}
