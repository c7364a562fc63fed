// Fuzzes the metafile player: the bytes through SetMetaFileBits and
// PlayMetaFile on a memory context and on a printer's page.  Nothing may
// be read past the bytes (the sanitizer watches), a metafile that fails
// its checks draws nothing, and a played one leaves the context's state
// as it found it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "private_dir.h"
#include "qn/gdi.h"
#include "qn/print.h"

using namespace qn;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Targets {
  gdi::hdc mem = 0;
  prn::hdc printer = 0;
  int played = 0;
};

Targets& targets() {
  static Targets t = [] {
    Targets r;
    // The printer's documents are written in a directory of the run's own.
    char dir[] = "/tmp/wmf-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
    fuzz::remove_at_exit(dir);
    r.mem = gdi::create_compatible_dc(0);
    gdi::select_object(r.mem, gdi::create_compatible_bitmap(0, 48, 48));
    r.printer = prn::create_dc("QNPRINT", prn::kPdfWriter, "FILE:", nullptr);
    // The font libraries behind the drawing library make their caches at
    // the first text, for the life of the process: drawn here once, before
    // any input, they are not taken for an input's leak.
    prn::start_doc(r.printer, "warm");
    prn::start_page(r.printer);
    uint8_t lf[gdi::logfont::BYTES] = {};
    gdi::logfont::HEIGHT.set(lf, -12);
    gdi::logfont::PITCH_AND_FAMILY.set(lf, gdi::VARIABLE_PITCH);
    gdi::hfont f = gdi::create_font(lf);
    for (uint16_t dc : {r.mem, uint16_t(r.printer)}) {
      gdi::text_out(dc, 0, 0, "warm", 4);
      gdi::hgdiobj old = gdi::select_object(dc, f);
      gdi::text_out(dc, 0, 20, "warm", 4);
      gdi::select_object(dc, old);
    }
    prn::abort_doc(r.printer);
    return r;
  }();
  return t;
}

}  // namespace

// The outside libraries of scripts/lsan.supp keep allocations for the
// life of the process, some out of reach; text drawing reaches them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libfreetype.so\nleak:libcairo.so\nleak:libpixman-1.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Targets& t = targets();
  gdi::hmetafile mf = gdi::set_metafile_bits(data, size);
  if (mf == 0) return 0;
  check(gdi::metafile_bits(mf).size() <= size);
  // A new document every so often, dropped unkept.
  if (t.played++ % 64 == 0) {
    prn::abort_doc(t.printer);
    prn::start_doc(t.printer, "fuzz");
    prn::start_page(t.printer);
  }
  for (uint16_t dc : {t.mem, t.printer}) {
    const int mode = gdi::map_mode(dc);
    const gdi::Size ext = gdi::window_ext(dc);
    gdi::play_metafile(dc, mf);
    check(gdi::map_mode(dc) == mode && gdi::window_ext(dc) == ext);
  }
  check(gdi::delete_metafile(mf));
  return 0;
}
