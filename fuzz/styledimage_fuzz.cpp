// Fuzzes the images a styled line names: the input's bytes as a bitmap
// file (F.BMP) and as a placeable metafile (F.WMF), drawn through
// DrawImage on a window's raster, and the bitmap loaded as a transparent
// bitmap object drawn on a context of paper.
//
// What must hold: nothing is read outside the file's bytes; allocations
// stay bounded by the file's size (the bitmap's bits and colour table
// must lie in the file, its sides at most 16,384; a metafile body at most
// 65,535 bytes); a bitmap that loads has a natural size inside those
// bounds; no crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "iso_mapper.h"
#include "private_dir.h"
#include "qn/dosname.h"
#include "qn/gdi.h"
#include "qn/print.h"
#include "qn/win.h"
#include "styled_draw.h"
#include "styled_line.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int32_t plain_proc(qn::win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  return qn::win::def_window_proc(w, m, wp, lp);
}

struct World {
  qn::win::hwnd wnd = 0;
  World() {
    char pattern[] = "/tmp/qnstyimgfuzz-XXXXXX";
    if (!::mkdtemp(pattern) || ::chdir(pattern) != 0) std::abort();
    qn::dos::reload_drives();
    fuzz::remove_at_exit(pattern);
    qn::win::WndClass c;
    c.name = "styledimg";
    c.proc = &plain_proc;
    qn::win::register_class(c);
    wnd = qn::win::create_window("styledimg", "", qn::win::WS_CHILD, 0, 0, 120, 80, 0, 1);
    qn::win::move_window(wnd, 0, 0, 120, 80, false);
  }
};

// A record of one image command naming the file, with a size from the
// input's last bytes.
std::string image_record(const char* name, int w, int h) {
  std::string r = " ";
  r += '\x06';
  r += '\x06';
  for (int v : {2, 3, w, h, 0}) {
    r += static_cast<char>(v);
    r += static_cast<char>(v >> 8);
  }
  r += name;
  r += '\0';
  return r;
}

World& world() {
  static World w;
  return w;
}

}  // namespace

// The font libraries behind the pixel surface's proportional text keep
// their caches for the life of the process; scripts/lsan.supp names them
// for the sanitized suite, and the same libraries, never a routine of
// ours, are left out of this target's leak reports (the sanitizer
// runtime finds this among the program's dynamic symbols).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libfreetype.so\nleak:libcairo.so\nleak:libpixman-1.so\n";
}

// The window, and the font libraries' caches filled before the first
// input: every face of the style table in every style, measured and
// drawn once, so what those libraries keep for the process is not taken
// for a leak of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const qn::win::hwnd wnd = world().wnd;
  qn::gdi::hdc dc = qn::gdi::get_dc(wnd);
  for (int font = -1; font <= 3; ++font)
    for (int flags = 0; flags < 8; ++flags)
      for (int size : {0, 10}) {
        const qn::gdi::hfont f = qn::styled::CreateRunFont(font, size, flags, 96);
        const qn::gdi::hfont old = qn::gdi::select_font(dc, f);
        qn::gdi::text_extent(dc, "Ag", 2);
        qn::gdi::text_out(dc, 0, 20, "Ag", 2);
        qn::gdi::select_font(dc, old);
      }
  qn::styled::DeleteRunFont();
  qn::win::Rect r{0, 0, 60, 40};
  qn::gdi::draw_text(dc, "Not a placeable", 15, &r, qn::gdi::DT_CENTER | qn::gdi::DT_WORDBREAK);
  qn::gdi::release_dc(wnd, dc);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream("F.BMP", std::ios::binary | std::ios::trunc) << bytes;
  std::ofstream("F.WMF", std::ios::binary | std::ios::trunc) << bytes;
  const int w = size > 0 ? data[size - 1] % 40 : 0, h = size > 1 ? data[size - 2] % 40 : 0;

  qn::gdi::hdc dc = qn::gdi::get_dc(world().wnd);
  for (const char* name : {"F.BMP", "F.WMF"}) {
    const std::string rec = image_record(name, w, h);
    qn::styled::CStyledLine line(rec.data(), static_cast<int>(rec.size()), 0);
    check(line.IsImageLine());
    line.Draw(dc, 4, 30, 4, false);
  }
  qn::gdi::release_dc(world().wnd, dc);

  CTRANSBITMAPOBJECT bitmap("F.BMP", {1, 1}, {w, h}, qn::gdi::SRCCOPY, 136);
  const qn::gdi::Size own = bitmap.NaturalSize();
  check(own.cx >= 0 && own.cx <= qn::gdi::kMaxBitmapSide && own.cy >= 0 && own.cy <= qn::gdi::kMaxBitmapSide);
  check(uint64_t(own.cx) * uint64_t(own.cy) <= uint64_t(size) * 8);
  if (own.cx > 0 && own.cx <= 64 && own.cy <= 64) {
    static const qn::prn::hdc printer = qn::prn::create_dc("QNPRINT", qn::prn::kPdfWriter, "FILE:", nullptr);
    if (printer) {
      qn::gdi::hdc page = qn::gdi::create_compatible_dc(printer);
      const qn::gdi::hbitmap sheet = qn::gdi::create_bitmap(64, 64, 1, 24, nullptr, 0);
      const qn::gdi::hgdiobj old = qn::gdi::select_object(page, sheet);
      bitmap.Draw(page);
      qn::gdi::select_object(page, old);
      qn::gdi::delete_object(sheet);
      qn::gdi::delete_dc(page);
    }
  }
  return 0;
}
