// Fuzzes the RTF export of one styled line record: the input is the
// record, written through CStyledLine::GetRtf against a writer with the
// style fonts and the seed colours.
//
// What must hold: no walk reads past the record's length (the line holds
// an exact copy, so the sanitizer sees any read past it); the text is
// bounded by the record's size (at most four bytes for a text byte and a
// fixed cost for each run, whose header alone is 22 bytes); every byte of
// it is printable 7-bit text (the run bytes at or above 0x80 and the
// control bytes escaped), its braces balance outside the escaped ones; a
// page break is "\page " alone, any other line one paragraph.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qn/msgbox.h"
#include "rtf_writer.h"
#include "styled_line.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const qn::styled::CRtfWriter& writer() {
  static qn::styled::CRtfWriter w = [] {
    qn::styled::CRtfWriter made;
    made.AddStyleFonts();
    made.AddSeedColours();
    return made;
  }();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Colours outside the table show their box: recorded, not echoed.
  qn::ui::set_quiet(true);
  writer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 32767) return 0;
  qn::styled::CStyledLine line(reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
  const std::string rtf = line.GetRtf(writer());
  qn::ui::clear_boxes();
  if (line.IsPageBreak()) {
    check(rtf == "\\page ");
    return 0;
  }
  check(rtf.size() <= 16 + 4 * size + 80 * (size / 22 + 1));
  check(rtf.rfind("{\\pard \\tx1", 0) == 0 && rtf.size() >= 16 && rtf.compare(rtf.size() - 5, 5, "\\par}") == 0);
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(rtf[i]);
    check(c >= 0x20 && c < 0x7F);
    if (c == '\\') {
      check(i + 1 < rtf.size());
      if (rtf[i + 1] == '\\' || rtf[i + 1] == '{' || rtf[i + 1] == '}') ++i;
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}') check(--depth >= 0);
  }
  check(depth == 0);
  return 0;
}
