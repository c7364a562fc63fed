// Fuzzes the DIB consumer: the bytes as a BMP file through read_bmp, then
// CreateDIBitmap and StretchDIBits on a memory context; and the same bytes
// handed straight to the consumer as a header with the bits after it.
// Nothing may be read past the bytes given (the sanitizer watches), and a
// DIB that fails any check draws nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qn/gdi.h"

using namespace qn;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Draws a packed DIB every way the consumer serves, its bits after its
// header at `head`.
void draw(gdi::hdc mem, const uint8_t* dib, size_t size, size_t head, int usage) {
  const uint8_t* bits = dib + head;
  const size_t bits_size = size - head;
  gdi::hbitmap b = gdi::create_dib_bitmap(mem, dib, head, gdi::CBM_INIT, bits, bits_size, usage);
  if (b) {
    const gdi::Size s = gdi::bitmap_size(b);
    check(s.cx >= 1 && s.cy >= 1 && s.cx <= gdi::kMaxBitmapSide && s.cy <= gdi::kMaxBitmapSide);
    gdi::delete_object(b);
  }
  const int sw = size > 0 ? dib[0] % 40 - 8 : 4, sh = size > 1 ? dib[size - 1] % 40 - 8 : 4;
  for (int mode : {gdi::COLORONCOLOR, gdi::BLACKONWHITE, gdi::WHITEONBLACK}) {
    gdi::set_stretch_blt_mode(mem, mode);
    gdi::stretch_dib_bits(mem, -3, -3, 40, 37, 1, 1, sw, sh, bits, bits_size, dib, head, usage,
                          mode == gdi::COLORONCOLOR ? gdi::SRCCOPY : 0x00B8074A);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gdi::hdc mem = [] {
    gdi::hdc dc = gdi::create_compatible_dc(0);
    gdi::select_object(dc, gdi::create_compatible_bitmap(0, 32, 32));
    return dc;
  }();
  const std::vector<uint8_t> bytes(data, data + size);
  const std::vector<uint8_t> dib = gdi::read_bmp(bytes);
  if (!dib.empty()) {
    const size_t head = gdi::dib_header_bytes(dib.data(), dib.size());
    check(head > 0 && head <= dib.size());
    draw(mem, dib.data(), dib.size(), head, gdi::DIB_RGB_COLORS);
  }
  // The raw bytes as header and bits, both usages: the consumer alone
  // decides where the header ends.
  for (int usage : {gdi::DIB_RGB_COLORS, gdi::DIB_PAL_COLORS}) {
    const size_t head = gdi::dib_header_bytes(bytes.data(), bytes.size(), usage);
    if (head) draw(mem, bytes.data(), bytes.size(), head, usage);
    else check(gdi::create_dib_bitmap(mem, bytes.data(), bytes.size(), 0, nullptr, 0, usage) == 0);
  }
  return 0;
}
