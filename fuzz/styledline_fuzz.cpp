// Fuzzes the styled line renderer over one styled line record: the input
// is the record.  Draw on a window's raster, GetText, GetTextLength,
// FindText and HitTest walk it.
//
// What must hold: no walk reads past the record's length (the line holds
// an exact copy, so the sanitizer sees any read past it), an image name
// without its NUL included; GetText's length is GetTextLength's for every
// line but a page break's form feed; Draw of a page break returns 1 and
// draws nothing; HitTest hands back a copy of the whole record and an
// offset inside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "iso_mapper.h"
#include "private_dir.h"
#include "qn/dosname.h"
#include "qn/gdi.h"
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
    char pattern[] = "/tmp/qnstylinefuzz-XXXXXX";
    if (!::mkdtemp(pattern) || ::chdir(pattern) != 0) std::abort();
    qn::dos::reload_drives();
    fuzz::remove_at_exit(pattern);
    qn::win::WndClass c;
    c.name = "styledfuzz";
    c.proc = &plain_proc;
    qn::win::register_class(c);
    wnd = qn::win::create_window("styledfuzz", "", qn::win::WS_CHILD, 0, 0, 200, 80, 0, 1);
    qn::win::move_window(wnd, 0, 0, 200, 80, false);
  }
};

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
  if (size == 0 || size > 32767) return 0;
  qn::styled::CStyledLine line(reinterpret_cast<const char*>(data), static_cast<int>(size), 3);
  qn::gdi::hdc dc = qn::gdi::get_dc(world().wnd);
  qn::gdi::set_text_align(dc, qn::gdi::TA_BASELINE | qn::gdi::TA_UPDATECP);
  const uint64_t before = qn::gdi::surface(world().wnd)->generation;
  const int r = line.Draw(dc, 10, 40, 20, data[0] & 1);
  check(r == (line.IsPageBreak() ? 1 : 0));
  if (r == 1) check(qn::gdi::surface(world().wnd)->generation == before);
  qn::gdi::release_dc(world().wnd, dc);

  const std::string text = line.GetText();
  check(int(text.size()) == line.GetTextLength());
  const std::string probe(reinterpret_cast<const char*>(data), size < 3 ? size : 3);
  line.FindText(probe, false, true);
  line.FindText(probe, true, false);

  qn::styled::PageMetrics m;
  m.left = 24;
  CISOMAPPER mapper(1000, 0, 0);
  for (int x : {0, 30, 100, 200}) {
    char* copy = nullptr;
    int length = 0, run = -1;
    if (line.HitTest(m, x, mapper, &copy, &length, &run)) {
      std::unique_ptr<char[]> hold(copy);
      check(length == int(size) && std::memcmp(copy, data, size) == 0);
      check(run >= 1 && run < int(size));
    } else {
      check(copy == nullptr);
    }
  }
  int descent = 0;
  line.GetMetrics(descent, m);
  return 0;
}
