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
    return r;
  }();
  return t;
}

}  // namespace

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
