// Fuzzes the terminal text-table loader: any bytes taken as QNVTBIN.BIN.
// The loader either refuses them (-1 or -2) and then gives no text, or
// takes them, and then every text of every list lies in the bytes given,
// ended by its NUL there: each is read to its end here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qn/msgbox.h"
#include "qn/term_texts.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term;
  qn::ui::set_quiet(true);
  qn::ui::clear_boxes();
  const uint16_t n = static_cast<uint16_t>(size > kTextBufferBytes ? kTextBufferBytes : size);
  const int16_t result = take_text_tables(data, n);
  check(result == 0 || result == -1 || result == -2);
  check(result == 0 || !qn::ui::boxes().empty());
  size_t total = 0;
  for (int l = 0; l < kTextLists; ++l)
    for (int e = 0; e < kTextCounts[l]; ++e) {
      const char* t = text(l, e);
      check(t != nullptr);
      const size_t length = std::strlen(t);
      if (result != 0) check(length == 0);
      total += length;
    }
  check(text(5, 0)[0] == 0 && text(0, 15)[0] == 0);
  forget_text_tables();
  return static_cast<int>(total & 0);
}
