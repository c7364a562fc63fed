// CStyledLine::GetRtf: one styled line record as one RTF paragraph.
//
//   {\pard \tx1 <tab stops> <runs> \par}        an ordinary line
//   \page                                       a page-break line
//
// Tab stops, one per run with text: "\tx" and its x in twips (x 0 counts
// as 1 point), or for a right-aligned run (x below 0) "\tqdec\tx" and -x,
// a decimal tab there.  A run: "\cf" and its colour's number, then, when
// font index, size or flags change from the run before (all 0 at the
// line's start), "\f<font + 1>\fs<size * 2>\b|b0\i|i0\ul|ul0", then
// "\tab " and its text.  Runs of length 0 add nothing.
#include <cstdio>

#include "qn/codepage.h"
#include "qn/styled_record.h"
#include "qn/win.h"
#include "rtf_writer.h"
#include "styled_line.h"

namespace qn::styled {

namespace {

int twips(int points) { return win::mul_div(points, 1440, 72); }

// ANSI text as RTF: backslash and braces escaped; bytes at or above 0x80
// and the control bytes (below 0x20, and DEL) as \'hh.
void append_text(std::string& out, const char* text, size_t n) {
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\\' || c == '{' || c == '}') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x7F || c < 0x20) {
      out += "\\'";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

std::string CStyledLine::GetRtf(const CRtfWriter& writer) const {
  if (length_ == 0) return std::string();
  if (IsPageBreak()) return "\\page ";
  const uint8_t* rec = Data();
  std::string out = "{\\pard \\tx1";
  char buf[96];
  for (Element e = NextElement(rec, length_, styrec::FIRST_ELEMENT); e.kind != Element::END;
       e = NextElement(rec, length_, e.next)) {
    if (e.kind != Element::RUN || e.text_length == 0) continue;
    const int x = styrec::run::X.get(rec + e.at);
    if (x >= 0)
      std::snprintf(buf, sizeof buf, "\\tx%i", twips(x == 0 ? 1 : x));
    else
      std::snprintf(buf, sizeof buf, "\\tqdec\\tx%i", twips(-x));
    out += buf;
  }
  int font = 0, size = 0, flags = 0;
  char text[styrec::kMaxRunText + 1];
  for (Element e = NextElement(rec, length_, styrec::FIRST_ELEMENT); e.kind != Element::END;
       e = NextElement(rec, length_, e.next)) {
    if (e.kind != Element::RUN || e.text_length == 0) continue;
    const uint8_t* head = rec + e.at;
    std::snprintf(buf, sizeof buf, "\\cf%i", writer.GetColourNumber(styrec::run::COLOUR.get(head)));
    out += buf;
    const int f = static_cast<int16_t>(styrec::run::FONT.get(head));
    const int s = styrec::run::SIZE.get(head), fl = styrec::run::FLAGS.get(head);
    if (f != font || s != size || fl != flags) {
      font = f;
      size = s;
      flags = fl;
      std::snprintf(buf, sizeof buf, "\\f%i\\fs%i\\%s\\%s\\%s", f >= 0 ? f + 1 : 0, s * 2,
                    fl & styrec::RUN_BOLD ? "b" : "b0", fl & styrec::RUN_ITALIC ? "i" : "i0",
                    fl & styrec::RUN_UNDERLINE ? "ul" : "ul0");
      out += buf;
    }
    out += "\\tab ";
    cp::oem_to_ansi(reinterpret_cast<const char*>(rec + e.text), text, e.text_length);
    append_text(out, text, e.text_length);
  }
  return out + "\\par}";
}

}  // namespace qn::styled
