/*
 * Prints by writing each document as a PDF through cairo, and then keeps the file or hands it to
 * lp, depending on the printer's port. A context from create_dc holds the settings, font and abort
 * routine; start_doc opens file and surface, text_out or the drawing side fills pages, end_page
 * emits them, and end_doc or abort_doc closes everything. The abort routine is asked before text
 * and at each page end, and its refusal drops the document in the middle of a call. The print and
 * font dialogs are answered from queues, which share one State with the contexts and the finished
 * jobs.
 */
#include "qn/print.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <type_traits>

#include "qn/code.h"
#include "qn/codepage.h"
#include "qn/dosname.h"
#include "qn/global.h"
#include "qn/log.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "cairo_lib.h"
#include "gdi_printer.h"
#include "spawn.h"

namespace qn::prn {
namespace {

// Dots per inch of every printer context. Page sizes, margins, default font and the scale of the
// PDF surface all derive from it.
constexpr int kDpi = 300;
constexpr int kMargin = kDpi / 4;  // a quarter inch all round
constexpr int kSpoolTimeoutMs = 30000;
// On this port end_doc keeps the PDF where it was written; on any other port the file goes to lp.
constexpr const char* kPdfPort = "FILE:";

// Tenths of a millimetre of the paper sizes 1 to 41.
constexpr int16_t kPaper[41][2] = {
    {2159, 2794}, {2159, 2794}, {2794, 4318}, {4318, 2794}, {2159, 3556}, {1397, 2159}, {1841, 2667},
    {2970, 4200}, {2100, 2970}, {2100, 2970}, {1480, 2100}, {2500, 3540}, {1820, 2570}, {2159, 3302},
    {2150, 2750}, {2540, 3556}, {2794, 4318}, {2159, 2794}, {984, 2254},  {1048, 2413}, {1143, 2635},
    {1207, 2794}, {1270, 2921}, {4318, 5588}, {5588, 8636}, {8636, 11176}, {1100, 2200}, {1620, 2290},
    {3240, 4580}, {2290, 3240}, {1140, 1620}, {1140, 2290}, {2500, 3530}, {1760, 2500}, {1760, 1250},
    {1100, 2300}, {984, 1905},  {921, 1651},  {3778, 2794}, {2159, 3048}, {2159, 3302},
};

std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

// Empty pieces are kept, so positions stay meaningful: "a,,b" gives three pieces, and an empty
// string gives one empty piece.
std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(',', i);
    if (j == std::string::npos) j = s.size();
    out.push_back(trim(s.substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

bool same(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// PAPERSIZE wins over /etc/papersize when it is not empty. A missing file or an unknown name gives
// A4. The bare numbers are paper sizes as in the table above: 5 is its fifth row, 2159 by 3556.
int16_t system_paper() {
  std::string p;
  if (const char* e = std::getenv("PAPERSIZE"); e && *e) {
    p = e;
  } else {
    std::ifstream f("/etc/papersize");
    std::getline(f, p);
  }
  p = trim(p);
  for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (p == "letter") return DMPAPER_LETTER;
  if (p == "legal") return 5;
  if (p == "a3") return 8;
  if (p == "a5") return 11;
  return DMPAPER_A4;
}

using gfx::cairo;
using gfx::load_cairo;

// Lives on the heap because the surface keeps its address as the closure of write_document. It
// must not move or be deleted before the surface is destroyed.
struct Doc {
  std::string name;
  std::string path;
  int fd = -1;          // the document file, written by the surface
  int write_errno = 0;  // a write of the document failed
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  bool page_open = false;
  int pages = 0;
};

// own_font is made and deleted with the context, while font is the one selected and belongs to the
// caller when it differs. doc is null except between start_doc and the end of the document.
struct Pdc {
  AbortProc abort_proc = nullptr;
  Printer printer;
  uint8_t devmode[devmode::BYTES] = {};
  gdi::hfont own_font = 0;
  gdi::hfont font = 0;
  Doc* doc = nullptr;
};

struct State {
  // A map keeps its elements in place, so a Pdc pointer stays valid while other contexts come and
  // go.
  std::map<hdc, Pdc> dcs;
  hdc next = 0xA000;
  std::deque<PrintAnswer> print_answers;
  std::deque<FontAnswer> font_answers;
  std::vector<Job> jobs;
};

State& st() {
  static State s;
  return s;
}

// Null for a handle that is no printer context. The pointer holds only until delete_dc is called
// for that handle.
Pdc* pdc(hdc dc) {
  auto it = st().dcs.find(dc);
  return it == st().dcs.end() ? nullptr : &it->second;
}

// The page in dots, turned for landscape.
void page_dots(const uint8_t* dm, int* width, int* height) {
  // These start values are A4 and stay when paper_size does not know the number. A4 gives 2100 *
  // 300 / 254 = 2480 by 2970 * 300 / 254 = 3507 dots, both rounded down.
  int w = 2100, l = 2970;
  paper_size(devmode::PAPER_SIZE.get(dm), &w, &l);
  *width = w * kDpi / 254;
  *height = l * kDpi / 254;
  if (devmode::ORIENTATION.get(dm) == DMORIENT_LANDSCAPE) std::swap(*width, *height);
}

std::string utf8_of_ansi(const char* text, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += cp::utf8(cp::ansi_to_unicode(static_cast<uint8_t>(text[i])));
  return s;
}

// The directory documents are kept in: the current directory of the
// engine's current drive, else the process's.
std::string work_dir() {
  dos::Resolved r = dos::resolve(dos::full_current_dir(), dos::Want::Directory);
  if (r.error == 0 && !r.native.empty()) return r.native;
  char buf[4096];
  if (getcwd(buf, sizeof buf)) return buf;
  return ".";
}

// A new file QUARNnnn.PDF, created exclusively (mode 0600) so no other
// file is overwritten or reached through a link: in the current directory,
// else (when it cannot be written) in the temporary directory.
std::string new_document_file(int* out_fd = nullptr) {
  // TMPDIR counts only as an absolute path; otherwise /tmp is the second choice.
  const char* tmp = std::getenv("TMPDIR");
  for (std::string dir : {work_dir(), std::string(tmp && *tmp == '/' ? tmp : "/tmp")}) {
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    for (int i = 1; i <= 999; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "QUARN%03d.PDF", i);
      std::string p = dir + "/" + name;
      int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        if (out_fd) *out_fd = fd;
        else ::close(fd);
        return p;
      }
      // A taken name leads to the next number. Any other error means this directory is no use, so
      // the next one is tried; when both fail the result is an empty path.
      if (errno != EEXIST) break;
    }
  }
  return {};
}

void say(const char* caption, const std::string& what, bool scripted) {
  if (ui::quiet()) return;
  std::fflush(stdout);  // what was written before comes first
  std::fprintf(stderr, "[%s] %s%s\n", caption, what.c_str(), scripted ? "" : " (default)");
}

// The surface writes the document through this: every byte reaches the
// file or the document is marked broken.
cairo_status_t write_document(void* closure, const unsigned char* data, unsigned int length) {
  Doc* d = static_cast<Doc*>(closure);
  // After one failed write the rest is refused too, so no bytes land behind a gap and the first
  // error stays the reported one.
  if (d->write_errno != 0) return CAIRO_STATUS_WRITE_ERROR;
  while (length > 0) {
    ssize_t w = ::write(d->fd, data, length);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that takes nothing is counted as a full disk; retrying it could loop forever.
      d->write_errno = w < 0 ? errno : ENOSPC;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += w;
    length -= static_cast<unsigned int>(w);
  }
  return CAIRO_STATUS_SUCCESS;
}

// Ends the document's surface and closes its file: false (with the
// reason in write_errno) when the document is not whole.
bool finish(Doc* d) {
  bool ok = true;
  // The order matters: finishing the surface can still send bytes through write_document, so the
  // descriptor is closed only after the surface is gone.
  if (d->cr) cairo().destroy(d->cr);
  if (d->surface) {
    cairo().surface_finish(d->surface);
    if (cairo().surface_status(d->surface) != CAIRO_STATUS_SUCCESS) ok = false;
    cairo().surface_destroy(d->surface);
  }
  d->cr = nullptr;
  d->surface = nullptr;
  if (d->fd >= 0) {
    // Written data is forced to disk only while the document is still whole. EINVAL and EROFS say
    // that this kind of file cannot be synced, which is no loss of data.
    if (ok && d->write_errno == 0 && ::fsync(d->fd) != 0 && errno != EINVAL && errno != EROFS) d->write_errno = errno;
    if (::close(d->fd) != 0 && errno != EINTR && d->write_errno == 0) d->write_errno = errno;
    d->fd = -1;
  }
  if (d->write_errno != 0) ok = false;
  // The surface can fail without a failed write; EIO then gives the caller a reason to report.
  if (!ok && d->write_errno == 0) d->write_errno = EIO;
  return ok;
}

global::hglobal new_block(uint32_t size) { return global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, size); }

// Null when the handle is 0 or the block is smaller than size, so callers may touch size bytes of
// what they get.
uint8_t* block(global::hglobal h, uint32_t size) {
  if (h == 0 || global::size(h) < size) return nullptr;
  return mem::ptr(global::lock(h), size);
}

// An offset outside the block gives an empty name, and a name without a terminator ends with the
// block.
std::string block_name(const uint8_t* names, uint32_t size, uint16_t off) {
  if (names == nullptr || off >= size) return {};
  const char* p = reinterpret_cast<const char*>(names + off);
  return std::string(p, strnlen(p, size - off));
}

// Fills (or makes) the device-names block of a printer.
global::hglobal put_devnames(global::hglobal h, const Printer& p, bool is_default) {
  // The head, the three names and a NUL for each.
  uint32_t size = devnames::HEAD_BYTES + static_cast<uint32_t>(p.driver.size() + p.device.size() + p.port.size() + 3);
  // A block that is too small is grown. If that fails it is freed and a new one is made, so the
  // caller must store the returned handle in place of the old one.
  if (h != 0 && global::size(h) < size && global::realloc(h, size, 0) == 0) {
    global::free(h);
    h = 0;
  }
  if (h == 0) h = new_block(size);
  uint8_t* b = block(h, size);
  if (b == nullptr) return 0;
  uint16_t off = devnames::HEAD_BYTES;
  // Records where the name starts, then copies it with its NUL and moves on. After a driver name
  // of 5 characters the device name starts 6 bytes further.
  auto put = [&](const std::string& s, const At<uint16_t>& field) {
    field.set(b, off);
    std::memcpy(b + off, s.c_str(), s.size() + 1);
    off = static_cast<uint16_t>(off + s.size() + 1);
  };
  put(p.driver, devnames::DRIVER_OFFSET);
  put(p.device, devnames::DEVICE_OFFSET);
  put(p.port, devnames::OUTPUT_OFFSET);
  devnames::DEFAULT.set(b, is_default ? devnames::DN_DEFAULTPRN : 0);
  return h;
}

}  // namespace

// The built-in PDF writer comes first and appears once: an entry of the same name under [devices]
// in WIN.INI is skipped.
std::vector<Printer> printers() {
  std::vector<Printer> out{{kPdfWriter, kDriver, kPdfPort}};
  char keys[4096] = {};
  int n = profile::get_string("devices", nullptr, "", keys, sizeof keys, "WIN.INI");
  // The keys stand one after another, each with its NUL, and an empty name ends the list.
  for (int i = 0; i < n && keys[i];) {
    std::string name = keys + i;
    i += static_cast<int>(name.size()) + 1;
    if (same(name, kPdfWriter)) continue;
    std::vector<std::string> v = split_commas(profile::get("devices", name.c_str(), "", "WIN.INI"));
    // The value reads "driver,port". "DRV,LPT1:" gives both, while "DRV" alone gets the port
    // "CUPS:" and so prints through lp.
    Printer p{name, v.size() > 0 && !v[0].empty() ? v[0] : kDriver, v.size() > 1 && !v[1].empty() ? v[1] : "CUPS:"};
    out.push_back(p);
  }
  return out;
}

// The entry reads "name,driver,port". Without a name the PDF writer is the default, and when the
// entry names the PDF writer its driver and port are ignored.
Printer default_printer() {
  std::vector<std::string> v = split_commas(profile::get("windows", "device", "", "WIN.INI"));
  if (v.empty() || v[0].empty()) return {kPdfWriter, kDriver, kPdfPort};
  if (same(v[0], kPdfWriter)) return {kPdfWriter, kDriver, kPdfPort};
  return {v[0], v.size() > 1 && !v[1].empty() ? v[1] : kDriver, v.size() > 2 && !v[2].empty() ? v[2] : "CUPS:"};
}

void default_devmode(const std::string& device, uint8_t* dm) {
  // Clearing first also ends the device name, since the copy below leaves the last byte of the
  // name field alone.
  std::memset(dm, 0, devmode::BYTES);
  std::strncpy(reinterpret_cast<char*>(dm + devmode::DEVICE_NAME), device.c_str(), devmode::DEVICE_NAME_BYTES - 1);
  devmode::SPEC_VERSION.set(dm, devmode::SPEC);
  devmode::DRIVER_VERSION.set(dm, 0x0100);
  devmode::SIZE.set(dm, devmode::BYTES);
  devmode::DRIVER_EXTRA.set(dm, 0);
  // merge_devmode takes only fields whose bit is set here, so a settings block must mark whatever
  // it wants carried over.
  devmode::FIELDS.set(dm, DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_PRINTQUALITY | DM_COLOR |
                              DM_DUPLEX | DM_YRESOLUTION);
  devmode::ORIENTATION.set(dm, DMORIENT_PORTRAIT);
  devmode::PAPER_SIZE.set(dm, system_paper());
  devmode::SCALE.set(dm, 100);
  devmode::COPIES.set(dm, 1);
  devmode::DEFAULT_SOURCE.set(dm, 7);  // automatic
  devmode::PRINT_QUALITY.set(dm, kDpi);
  devmode::COLOR.set(dm, 1);   // monochrome
  devmode::DUPLEX.set(dm, 1);  // simplex
  devmode::Y_RESOLUTION.set(dm, kDpi);
}

// Paper numbers start at 1 and the table at 0: size 9 reads row 8, 2100 by 2970. For an unknown
// number the outputs stay untouched, which page_dots relies on.
bool paper_size(int paper, int* width, int* length) {
  if (paper < DMPAPER_FIRST || paper > DMPAPER_LAST) return false;
  if (width) *width = kPaper[paper - 1][0];
  if (length) *length = kPaper[paper - 1][1];
  return true;
}

// Takes over a field only when the source marks it and its value lies in range; otherwise the
// target keeps its own. A marked copy count of 0 or 1000 changes nothing.
void merge_devmode(uint8_t* into, const uint8_t* from) {
  uint32_t f = devmode::FIELDS.get(from);
  auto take = [&](uint32_t bit, const At<int16_t>& field, int lo, int hi) {
    if (!(f & bit)) return;
    int v = field.get(from);
    if (v >= lo && v <= hi) field.set(into, static_cast<int16_t>(v));
  };
  take(DM_ORIENTATION, devmode::ORIENTATION, 1, 2);
  take(DM_PAPERSIZE, devmode::PAPER_SIZE, DMPAPER_FIRST, DMPAPER_LAST);
  take(DM_SCALE, devmode::SCALE, 10, 400);
  take(DM_COPIES, devmode::COPIES, 1, 999);
  take(DM_DEFAULTSOURCE, devmode::DEFAULT_SOURCE, 1, 15);
  take(DM_COLOR, devmode::COLOR, 1, 2);
  take(DM_DUPLEX, devmode::DUPLEX, 1, 3);
  // One resolution only: the quality and resolution fields stay.
}

// Fills the caller's record the way a print dialog would, with the next queued answer in place of
// a user. A cancel returns before the record or its memory blocks are changed.
bool print_dialog(farptr record) {
  uint8_t* r = mem::ptr(record, printdlg::BYTES);
  if (r == nullptr) return false;
  State& s = st();
  uint32_t flags = printdlg::FLAGS.get(r);

  // The printer it starts from: the record's names when it has them.
  Printer p = default_printer();
  bool is_default = true;
  if (uint16_t hn = printdlg::DEVNAMES.get(r)) {
    uint32_t size = global::size(hn);
    if (const uint8_t* names = block(hn, size); names && size >= devnames::HEAD_BYTES) {
      Printer q{block_name(names, size, devnames::DEVICE_OFFSET.get(names)),
                block_name(names, size, devnames::DRIVER_OFFSET.get(names)),
                block_name(names, size, devnames::OUTPUT_OFFSET.get(names))};
      // A names block without a device name is ignored, and the default printer stays.
      if (!q.device.empty()) {
        p = q;
        is_default = false;
      }
    }
  }
  int copies = printdlg::COPIES.get(r);
  if (copies < 1) copies = 1;
  bool collate = (flags & PD_COLLATE) != 0;

  // A caller that asks only for the defaults uses up no queued answer.
  if (!(flags & PD_RETURNDEFAULT)) {
    PrintAnswer a;
    bool scripted = !s.print_answers.empty();
    if (scripted) {
      a = s.print_answers.front();
      s.print_answers.pop_front();
    }
    if (!a.ok) {
      say("Print", "dialog: Cancel", scripted);
      return false;
    }
    if (!a.device.empty()) {
      bool found = false;
      for (const Printer& q : printers())
        if (same(q.device, a.device)) {
          p = q;
          found = true;
        }
      // A printer the list does not hold is accepted all the same and goes to lp under the given
      // name.
      if (!found) p = {a.device, kDriver, "CUPS:"};
      is_default = same(p.device, default_printer().device);
    }
    // An answer with 0 copies or a negative collate leaves what the record asked for.
    if (a.copies > 0) copies = a.copies;
    if (a.collate >= 0) collate = a.collate != 0;
    say("Print", "dialog: OK, " + p.device, scripted);
  }

  // The settings are put together in a local buffer, starting from the defaults of the chosen
  // printer. The old block is merged in before it is freed or overwritten.
  uint8_t dm[devmode::BYTES];
  default_devmode(p.device, dm);
  global::hglobal hm = printdlg::DEVMODE.get(r);
  if (hm != 0 && !(flags & PD_RETURNDEFAULT)) {
    if (const uint8_t* old = block(hm, devmode::BYTES)) merge_devmode(dm, old);
  }
  if (hm == 0 || global::size(hm) < devmode::BYTES) {
    if (hm) global::free(hm);
    hm = new_block(devmode::BYTES);
  }
  uint8_t* mb = block(hm, devmode::BYTES);
  global::hglobal hn = put_devnames(printdlg::DEVNAMES.get(r), p, is_default);
  if (mb == nullptr || hn == 0) return false;
  std::memcpy(mb, dm, devmode::BYTES);
  // The count from the dialog replaces the one merged from the old block, so block and record
  // agree.
  devmode::COPIES.set(mb, static_cast<int16_t>(copies));
  printdlg::DEVMODE.set(r, hm);
  printdlg::DEVNAMES.set(r, hn);
  printdlg::COPIES.set(r, static_cast<uint16_t>(copies));
  flags = collate ? flags | PD_COLLATE : flags & ~uint32_t(PD_COLLATE);
  printdlg::FLAGS.set(r, flags);
  // Cleared first, so the record holds no old handle when no context is wanted or making one
  // fails.
  printdlg::DC.set(r, 0);
  if (flags & (PD_RETURNDC | PD_RETURNIC)) {
    hdc dc = create_dc(p.driver.c_str(), p.device.c_str(), p.port.c_str(), mb);
    if (dc == 0) return false;
    printdlg::DC.set(r, dc);
  }
  return true;
}

void push_print_answer(const PrintAnswer& a) { st().print_answers.push_back(a); }

// Changes only what the answer sets: an empty face or a height of 0 keeps the value already in
// logfont.
bool choose_font(uint16_t, uint8_t* logfont) {
  if (logfont == nullptr) return false;
  State& s = st();
  FontAnswer a;
  bool scripted = !s.font_answers.empty();
  if (scripted) {
    a = s.font_answers.front();
    s.font_answers.pop_front();
  }
  // One byte longer than the field, so that a face name filling it completely still ends with a
  // NUL.
  char face[gdi::logfont::FACE_SIZE + 1] = {};
  if (!a.ok) {
    say("Font", "dialog: Cancel", scripted);
    return false;
  }
  if (!a.face.empty()) {
    // The field is cleared and the name cut to one byte less than it holds, so the stored name has
    // its NUL.
    std::memset(logfont + gdi::logfont::FACE_NAME, 0, gdi::logfont::FACE_SIZE);
    std::memcpy(logfont + gdi::logfont::FACE_NAME, a.face.data(),
                std::min<size_t>(a.face.size(), gdi::logfont::FACE_SIZE - 1));
  }
  if (a.height != 0) {
    gdi::logfont::HEIGHT.set(logfont, static_cast<int16_t>(a.height));
    // The old width belonged to the old height; 0 leaves the width to be chosen to fit.
    gdi::logfont::WIDTH.set(logfont, 0);
  }
  std::memcpy(face, logfont + gdi::logfont::FACE_NAME, gdi::logfont::FACE_SIZE);
  say("Font", std::string("dialog: OK, ") + face + " " + std::to_string(gdi::logfont::HEIGHT.get(logfont)),
      scripted);
  return true;
}

void push_font_answer(const FontAnswer& a) { st().font_answers.push_back(a); }

namespace {
// Declared ahead because create_dc hands its address to the drawing side.
bool before_text(uint16_t dc);
}  // namespace

hdc create_dc(const char* driver, const char* device, const char* port, const uint8_t* dm) {
  if (device == nullptr || *device == 0) return 0;
  std::string drv = driver ? driver : kDriver;
  // An extension is dropped before the comparison, so the driver matches with or without ".DRV".
  // Another driver gets no context.
  size_t dot = drv.rfind('.');
  if (dot != std::string::npos) drv.resize(dot);
  if (!same(drv, kDriver)) return 0;
  State& s = st();
  // A printer's handle is a drawing context as well: one no other
  // context holds.
  while (s.dcs.count(s.next) || gdi::detail::dc_exists(s.next))
    s.next = static_cast<hdc>(s.next + 2 < 0xA000 ? 0xA000 : s.next + 2);
  hdc h = s.next;
  s.next = static_cast<hdc>(s.next + 2);
  Pdc& d = s.dcs[h];
  d.printer = {device, kDriver, port && *port ? port : "CUPS:"};
  // When no port is given, a known printer brings its own; an unknown one keeps "CUPS:".
  for (const Printer& q : printers())
    if (same(q.device, device) && (port == nullptr || *port == 0)) d.printer.port = q.port;
  default_devmode(device, d.devmode);
  if (dm) merge_devmode(d.devmode, dm);
  uint8_t lf[gdi::logfont::BYTES] = {};
  // A cell of 300 / 6 = 50 by 300 / 10 = 30 dots gives six lines and ten characters to the inch.
  gdi::logfont::HEIGHT.set(lf, kDpi / 6);
  gdi::logfont::WIDTH.set(lf, kDpi / 10);
  gdi::logfont::WEIGHT.set(lf, gdi::FW_NORMAL);
  gdi::logfont::PITCH_AND_FAMILY.set(lf, gdi::FIXED_PITCH | gdi::FF_MODERN);
  std::memcpy(lf + gdi::logfont::FACE_NAME, "Courier New", 11);
  d.own_font = gdi::create_font(lf);
  d.font = d.own_font;
  // The drawing side gets before_text, so its own text output asks the abort routine just as
  // text_out does.
  gdi::detail::attach_printer(h, kDpi, d.own_font, &before_text);
  return h;
}

bool delete_dc(hdc dc) {
  Pdc* d = pdc(dc);
  if (d == nullptr) return false;
  // An open document is dropped while the context still exists, and the drawing side lets go
  // before the font is deleted.
  if (d->doc) abort_doc(dc);
  gdi::detail::detach_printer(dc);
  gdi::delete_font(d->own_font);
  st().dcs.erase(dc);
  return true;
}

bool is_printer_dc(hdc dc) { return pdc(dc) != nullptr; }

int device_caps(hdc dc, int index) {
  Pdc* d = pdc(dc);
  if (d == nullptr) return 0;
  int w = 0, h = 0;
  page_dots(d->devmode, &w, &h);
  switch (index) {
    // The printable area is the page less a margin on both sides: A4 upright gives 2480 - 150 =
    // 2330 dots.
    case HORZRES: return w - 2 * kMargin;
    case VERTRES: return h - 2 * kMargin;
    case LOGPIXELSX:
    case LOGPIXELSY: return kDpi;
    case PHYSICALWIDTH: return w;
    case PHYSICALHEIGHT: return h;
    default: return 0;
  }
}

gdi::hfont select_font(hdc dc, gdi::hfont f) {
  Pdc* d = pdc(dc);
  if (d == nullptr) return 0;
  gdi::hfont old = d->font;
  // 0 or a font that no longer exists selects the context's own font, so d->font does not keep a
  // dead handle.
  d->font = f != 0 && gdi::font_metrics(f, nullptr) ? f : d->own_font;
  gdi::select_font(dc, d->font);
  return old;
}

bool text_metrics(hdc dc, gdi::TextMetrics* out) {
  Pdc* d = pdc(dc);
  if (d == nullptr) return false;
  // The selected font may have been deleted since it was chosen; the context's own font then
  // supplies the metrics.
  return gdi::font_metrics(d->font, out) || gdi::font_metrics(d->own_font, out);
}

// One document at a time: a second start on the same context gives -1 and leaves the first alone.
int start_doc(hdc dc, const char* name) {
  Pdc* d = pdc(dc);
  if (d == nullptr || d->doc) return -1;
  if (load_cairo() == nullptr) return -1;
  int fd = -1;
  std::string path = new_document_file(&fd);
  if (path.empty()) return -1;
  int w = 0, h = 0;
  page_dots(d->devmode, &w, &h);
  Doc* doc = new Doc;
  doc->fd = fd;
  // Cairo measures PDF pages in points, 72 to the inch: 2480 dots at 300 per inch are 595.2
  // points.
  cairo_surface_t* surface = cairo().pdf_surface_create_for_stream(write_document, doc, w * 72.0 / kDpi, h * 72.0 / kDpi);
  if (cairo().surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // The surface goes first, because it may still write through doc and its descriptor. The empty
    // file is then removed.
    cairo().surface_destroy(surface);
    ::close(fd);
    unlink(path.c_str());
    delete doc;
    return -1;
  }
  std::string title = name ? name : "";
  cairo().pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo().pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "QUARN");
  doc->name = title;
  doc->path = path;
  doc->surface = surface;
  doc->cr = cairo().create(surface);
  // From here on drawing is in printer dots: 300 units make one inch, or 72 points.
  cairo().scale(doc->cr, 72.0 / kDpi, 72.0 / kDpi);
  d->doc = doc;
  gdi::detail::set_printer_page(dc, doc->cr, kMargin, kMargin);
  return 1;
}

int start_page(hdc dc) {
  Pdc* d = pdc(dc);
  if (d == nullptr || d->doc == nullptr) return -1;
  // Nothing is drawn yet. The mark makes end_doc emit the page when the caller leaves out
  // end_page.
  d->doc->page_open = true;
  return 1;
}

namespace {

// Asks the abort routine whether to go on; on its 0 the document is
// dropped and its job marked aborted.  False when it was.
bool go_on(hdc dc, Pdc& d) {
  if (d.abort_proc == nullptr || d.abort_proc(dc, 0) != 0) return true;
  Pdc* again = pdc(dc);  // the routine may have deleted the context
  if (again == nullptr || again->doc == nullptr) return false;
  // The job is filled in before abort_doc, which deletes the Doc that the name and page count come
  // from.
  Job job;
  job.name = again->doc->name;
  job.device = again->printer.device;
  job.pages = again->doc->pages;
  job.aborted = true;
  job.error = "the document was cancelled";
  abort_doc(dc);
  st().jobs.push_back(job);
  return false;
}

}  // namespace

namespace {
// Asked by the drawing side before each text output on a printer.
bool before_text(uint16_t dc) {
  Pdc* d = pdc(dc);
  if (d == nullptr || d->doc == nullptr) return false;
  if (!go_on(dc, *d)) return false;
  // Text opens a page even without start_page, so end_doc will not lose it.
  d->doc->page_open = true;
  return true;
}
}  // namespace

// A null routine turns the asking off, as go_on then lets everything pass.
int set_abort_proc(hdc dc, AbortProc proc) {
  Pdc* d = pdc(dc);
  if (d == nullptr) return SP_ERROR;
  d->abort_proc = proc;
  return 1;
}

int escape(hdc dc, int code, int in_size, const void* in, void*) {
  if (pdc(dc) == nullptr) return SP_ERROR;
  if (code != SETABORTPROC) return 0;
  if (in == nullptr || in_size < 4) return SP_ERROR;
  const uint8_t* b = static_cast<const uint8_t*>(in);
  // The data holds a handle, lowest byte first: 34 12 00 00 reads as 0x1234. A handle of 0 clears
  // the routine, and one that leads to no function is refused.
  const code::handle h = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  code::fnptr f = h ? code::get(h) : nullptr;
  if (h != 0 && f == nullptr) return SP_ERROR;
  return set_abort_proc(dc, reinterpret_cast<AbortProc>(f));
}

int end_page(hdc dc) {
  Pdc* d = pdc(dc);
  if (d == nullptr || d->doc == nullptr) return -1;
  // Asked before the page is emitted. After SP_APPABORT the document is gone and its job is
  // already recorded.
  if (!go_on(dc, *d)) return SP_APPABORT;
  cairo().show_page(d->doc->cr);
  ++d->doc->pages;
  d->doc->page_open = false;
  return 1;
}

// Here x and y count in dots from the margin corner, not from the paper's edge.
bool text_out(hdc dc, int x, int y, const char* text, int n) {
  Pdc* d = pdc(dc);
  if (d == nullptr || d->doc == nullptr || text == nullptr || n < 0) return false;
  if (!go_on(dc, *d)) return false;
  d->doc->page_open = true;
  gdi::TextMetrics tm;
  prn::text_metrics(dc, &tm);
  cairo_t* cr = d->doc->cr;
  // The same cairo context serves the drawing side, so font, colour and size are put back at the
  // end.
  cairo().save(cr);
  cairo().select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The face is fitted to the font's cell: its characters advance by the
  // cell width, and its em is no taller than the cell; the baseline lies
  // where the font's ascent ends.
  cairo().set_font_size(cr, 1.0);
  cairo_text_extents_t te;
  cairo().text_extents(cr, "M", &te);
  double advance = te.x_advance > 0 ? te.x_advance : 0.6;
  // Measured at size 1, the advance is a share of the em. With 0.6, a cell of 30 by 50 dots gives
  // 30 / 0.6 = 50, which just fits the height; a wider advance gives a smaller size.
  double size = std::min(tm.ave_char_width / advance, static_cast<double>(tm.height));
  cairo().set_font_size(cr, size);
  cairo().set_source_rgb(cr, 0, 0, 0);
  double baseline = kMargin + y + tm.ascent;
  // Fetched only after the final size is set, because a scaled font is bound to its size.
  cairo_scaled_font_t* sf = cairo().get_scaled_font(cr);
  std::vector<cairo_glyph_t> glyphs;
  // Blanks are drawn as glyphs as well, so that the document's text reads
  // back with its spacing.
  // Control characters print as blanks.
  for (int i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    char shown = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    std::string u = utf8_of_ansi(&shown, 1);
    cairo_glyph_t* g = nullptr;
    int count = 0;
    if (cairo().scaled_font_text_to_glyphs(sf, 0, 0, u.c_str(), static_cast<int>(u.size()), &g, &count, nullptr,
                                         nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
      for (int k = 0; k < count; ++k) {
        cairo_glyph_t glyph = g[k];
        // Each character is placed by its index, the fourth at 3 * 30 = 90 dots with a cell of 30.
        // Columns line up even if a character yields no glyph.
        glyph.x += kMargin + x + static_cast<double>(i) * tm.ave_char_width;
        glyph.y += baseline;
        glyphs.push_back(glyph);
      }
    }
    cairo().glyph_free(g);
  }
  if (!glyphs.empty()) cairo().show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo().restore(cr);
  return true;
}

int end_doc(hdc dc) {
  Pdc* d = pdc(dc);
  if (d == nullptr || d->doc == nullptr) return -1;
  Doc* doc = d->doc;
  // A page still open is ended first, and a document without pages gets one blank page. If the
  // abort routine stops it here, doc has been deleted and must not be touched.
  if ((doc->page_open || doc->pages == 0) && end_page(dc) == SP_APPABORT) return SP_APPABORT;
  // The drawing side must drop the cairo context before finish destroys it.
  gdi::detail::set_printer_page(dc, nullptr, 0, 0);
  const bool whole = finish(doc);
  Job job;
  job.name = doc->name;
  job.device = d->printer.device;
  job.path = doc->path;
  job.pages = doc->pages;
  if (!whole) {
    // A document that is not whole is neither kept nor sent.
    job.broken = true;
    job.error = std::strerror(doc->write_errno);
    unlink(doc->path.c_str());
    delete doc;
    d->doc = nullptr;
    st().jobs.push_back(job);
    return -1;
  }
  if (!same(d->printer.port, kPdfPort)) {
    // The "--" ends lp's options, so the path is read as a file name whatever it starts with.
    spawn::Outcome o = spawn::run({"lp", "-d", d->printer.device, "-t", doc->name, "--", doc->path}, "",
                                  kSpoolTimeoutMs);
    if (o.started && !o.timed_out && o.status == 0) {
      // Once lp has accepted the document the local file is removed. In the failure cases below it
      // stays at job.path.
      job.spooled = true;
      unlink(doc->path.c_str());
    } else if (!o.started) {
      job.error = "the print spooler lp is not installed";
    } else if (o.timed_out) {
      job.error = "the print spooler did not answer";
    } else {
      job.error = trim(o.err.empty() ? o.out : o.err);
      if (job.error.empty()) job.error = "the print spooler refused the document";
    }
  }
  delete doc;
  d->doc = nullptr;
  // The result is 1 even when lp failed; the reason then stands in the job's error.
  st().jobs.push_back(job);
  return 1;
}

// Removes the file and records no job, so a caller that wants one adds it, as go_on does.
int abort_doc(hdc dc) {
  Pdc* d = pdc(dc);
  if (d == nullptr || d->doc == nullptr) return -1;
  gdi::detail::set_printer_page(dc, nullptr, 0, 0);
  (void)finish(d->doc);
  unlink(d->doc->path.c_str());
  delete d->doc;
  d->doc = nullptr;
  return 1;
}

std::vector<Job>& jobs() { return st().jobs; }

}  // namespace qn::prn
