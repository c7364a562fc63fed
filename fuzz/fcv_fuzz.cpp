// Fuzzes FCV, the local engine's FORMAT editor.  A fuzzed FORMAT text lies
// in a segment of exactly its length (so the NUL item is read and nothing
// past the text), the value cells in an area of exactly their count, and
// in indirect mode each cell is an integer address into a fuzzed value
// segment with fuzzed flags.  The output area holds the most one
// conversion produces; the length answered must stay within it.
//
// Input: a settings byte (bit 0 the decimal comma, bit 1 indirect cells,
// bits 2-3 the mode, bits 4-7 the line width / 8), the cell count, then the
// FORMAT text up to a 0xFF byte and the value bytes after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn/blocks/envir.h"
#include "qn/dbeng/fcv.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/utility.h"
#include "qn/global.h"
#include "qn/mem.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::dbeng;
  if (size < 2) return 0;
  const uint8_t settings = data[0];
  const int cells = data[1];
  data += 2;
  size -= 2;
  size_t text_length = 0;
  while (text_length < size && data[text_length] != 0xFF) ++text_length;
  const uint8_t* value_bytes = data + text_length + (text_length < size ? 1 : 0);
  const size_t value_length = size - size_t(value_bytes - data);

  const qn::dbfile::Blocks& b = frame().blocks;
  b.put(qn::envir::DECIMAL_COMMA, settings & 1);
  b.put(qn::envir::LINE_WIDTH_COPY, (settings >> 4) * 8);

  // The FORMAT text in a segment of its own length.
  const uint16_t th = qn::global::alloc(qn::global::GMEM_MOVEABLE, uint32_t(text_length > 0 ? text_length : 1));
  check(th != 0);
  const qn::farptr tfp = qn::global::lock(th);
  uint8_t* text = qn::mem::ptr(tfp, uint32_t(text_length > 0 ? text_length : 1));
  if (text_length > 0) std::memcpy(text, data, text_length);
  if (text_length == 0) text[0] = ')';

  // The values: the cells themselves, or addresses into a value segment.
  std::vector<uint8_t> direct(static_cast<size_t>(cells) * 4);
  for (size_t i = 0; i < direct.size(); ++i) direct[i] = value_length ? value_bytes[i % value_length] : 0;
  const uint32_t vsize = 64;
  const uint16_t vh = qn::global::alloc(qn::global::GMEM_MOVEABLE | qn::global::GMEM_ZEROINIT, vsize);
  check(vh != 0);
  const qn::farptr vfp = qn::global::lock(vh);
  uint8_t* v = qn::mem::ptr(vfp, vsize);
  for (uint32_t i = 0; i < vsize && value_length; ++i) v[i] = value_bytes[(i * 7) % value_length];
  std::vector<uint32_t> indirect(static_cast<size_t>(cells));
  for (int i = 0; i < cells; ++i) {
    const uint8_t pick = value_length ? value_bytes[size_t(i) % value_length] : 0;
    indirect[size_t(i)] = IADDRL(vfp + (pick & 0x3F)) | (uint32_t(pick & 0xE0) << 24);
  }
  const bool by_address = (settings & 2) != 0;
  int16_t count = int16_t(cells | (by_address ? 0x8000 : 0));
  int16_t mode = int16_t((settings >> 2) & 3), length = -1;
  std::vector<uint8_t> out(fcv::kMaxOutput);
  fcv::convert(&count, by_address ? static_cast<const void*>(indirect.data()) : direct.data(), &length, out.data(),
               text, &mode);
  check(length >= 0 && size_t(length) <= out.size());
  check(mode != 2);

  qn::global::unlock(vh);
  qn::global::free(vh);
  qn::global::unlock(th);
  qn::global::free(th);
  return 0;
}
