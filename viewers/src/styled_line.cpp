// CStyledLine's record walk and the members that read the record without
// drawing: page breaks, layout height, search and plain text; CLRange.
#include "styled_line.h"

#include <cstring>

#include "qn/bytes.h"
#include "qn/codepage.h"
#include "qn/styled_record.h"
#include "qn/win.h"
#include "styled_doc.h"

namespace qn::styled {

// Converts points, 72 to the inch, to device units: at a ppi_y of 96, 36 points become 48.
int PageMetrics::Down(int points) const {
  return win::mul_div(points, ppi_y, 72);
}

// Mode 1 pins the high end and mode 2 the low end. In other modes anchor_ keeps its old value,
// which Extend then does not read.
void CLRange::PlaceAnchor() {
  if (mode_ == 1) anchor_ = high_;
  if (mode_ == 2) anchor_ = low_;
}

void CLRange::SetMode(int16_t mode) {
  mode_ = mode;
  PlaceAnchor();
}

void CLRange::Set(int32_t high, int32_t low) {
  high_ = high;
  low_ = low;
  PlaceAnchor();
}

// In modes 1 and 2 the range spans the anchor and v, so it can flip over: with anchor 10, v = 4
// gives 4..10 and v = 15 gives 10..15. In other modes a v above the range makes the old high end
// the new low, so 3..10 with v = 15 becomes 10..15.
void CLRange::Extend(int32_t v) {
  if (mode_ == 1 || mode_ == 2) {
    low_ = v < anchor_ ? v : anchor_;
    high_ = v < anchor_ ? anchor_ : v;
  } else if (v <= high_) {
    low_ = v;
  } else {
    low_ = high_;
    high_ = v;
  }
}

uint32_t SkipGraphic(uint32_t offset, const uint8_t* record, uint32_t length) {
  // The offset is tested first because the unsigned subtraction would wrap. A cut-off graphic
  // returns length, which ends the walk.
  if (offset >= length || length - offset < styrec::gfx::BYTES) return length;
  const uint32_t end = offset + styrec::gfx::BYTES;
  if (styrec::gfx::CODE.get(record + offset) != styrec::GFX_IMAGE) return end;
  // An image's fixed part is followed by a zero-terminated name; without the terminator the rest
  // of the record counts as name.
  const void* nul = std::memchr(record + end, 0, length - end);
  if (!nul) return length;
  return static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - record) + 1;
}

Element NextElement(const uint8_t* record, uint32_t length, uint32_t at) {
  Element e;
  e.at = at;
  if (!record || at >= length) return e;
  const uint8_t escape = record[at];
  if (escape == styrec::ESC_GRAPHIC) {
    if (length - at < styrec::gfx::BYTES) return e;
    e.kind = Element::GRAPHIC;
    e.next = SkipGraphic(at, record, length);
    if (styrec::gfx::CODE.get(record + at) == styrec::GFX_IMAGE) {
      const uint32_t name = at + styrec::gfx::BYTES;
      uint32_t end = name;
      while (end < length && record[end] != 0) ++end;
      e.name.assign(reinterpret_cast<const char*>(record + name), end - name);
    }
    return e;
  }
  if (escape == styrec::ESC_RUN) {
    if (length - at < styrec::run::BYTES) return e;
    const uint32_t n = styrec::run::LENGTH.get(record + at);
    const uint32_t text = at + styrec::run::BYTES;
    // Compared with the bytes left rather than as text + n, so a huge length cannot wrap past the
    // check.
    if (n > length - text) return e;
    e.kind = Element::RUN;
    e.text = text;
    // The cap lets GetText use a fixed buffer, while next still steps over all n bytes so the walk
    // lands on the following element.
    e.text_length = n > uint32_t(styrec::kMaxRunText) ? uint32_t(styrec::kMaxRunText) : n;
    e.next = text + n;
    return e;
  }
  // An unknown byte is stepped over singly, so the walk always advances.
  e.kind = Element::OTHER;
  e.next = at + 1;
  return e;
}

// The buffer ReadLine hands back belongs to this object and is released with delete[]. A count of
// zero or less marks the line as -1.
CStyledLine::CStyledLine(CStyledReportDoc& document, int32_t line) : line_(line) {
  const int n = document.ReadLine(line, &data_);
  length_ = static_cast<uint16_t>(n > 0 ? n : 0);
  if (length_ == 0) line_ = -1;
}

CStyledLine::CStyledLine(const char* data, int length, int32_t line) : line_(line) {
  // length_ has 16 bits, so a longer record is refused whole instead of being cut.
  if (data && length > 0 && length <= 0xFFFF) {
    data_ = new char[static_cast<size_t>(length)];
    std::memcpy(data_, data, static_cast<size_t>(length));
    length_ = static_cast<uint16_t>(length);
  }
  if (length_ == 0) line_ = -1;
}

CStyledLine::~CStyledLine() { delete[] data_; }

bool CStyledLine::IsPageBreak() const { return length_ > 0 && Data()[styrec::CARRIAGE] == styrec::PAGE_BREAK; }

bool CStyledLine::IsImageLine() const {
  return length_ > 2 && !IsPageBreak() && Data()[1] == styrec::ESC_GRAPHIC && Data()[2] == styrec::GFX_IMAGE;
}

int CStyledLine::GetMetrics(int& descent, const PageMetrics& m) const {
  descent = 0;
  if (IsPageBreak()) return line_ == 0 ? m.top : m.bottom + m.top;
  const Element e = NextElement(Data(), length_, styrec::FIRST_ELEMENT);
  if (e.kind != Element::GRAPHIC || styrec::gfx::CODE.get(Data() + e.at) != styrec::GFX_HEIGHT) return 0;
  descent = m.Down(styrec::gfx::W3.get(Data() + e.at));
  return m.Down(styrec::gfx::W1.get(Data() + e.at));
}

int CStyledLine::GetHeight(const PageMetrics& m) const {
  int descent = 0;
  return GetMetrics(descent, m);
}

namespace {

// Only ASCII letters are folded; bytes above 127 must match exactly even when case is ignored.
bool same(const uint8_t* a, const char* b, size_t n, bool matchCase) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = a[i], y = static_cast<uint8_t>(b[i]);
    if (!matchCase) {
      if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 32);
    }
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Text is matched within one run, so a phrase split over two runs is not found. Without anywhere,
// only the start of each run is tried.
bool CStyledLine::FindText(const std::string& text, bool matchCase, bool anywhere) const {
  if (length_ == 0 || IsPageBreak()) return false;
  const uint32_t n = static_cast<uint32_t>(text.size());
  for (Element e = NextElement(Data(), length_, styrec::FIRST_ELEMENT); e.kind != Element::END;
       e = NextElement(Data(), length_, e.next)) {
    if (e.kind != Element::RUN || e.text_length == 0 || e.text_length < n) continue;
    // The length check above keeps this from wrapping; a run of 10 and a text of 3 give start
    // offsets 0 to 7.
    const uint32_t last = anywhere ? e.text_length - n : 0;
    for (uint32_t at = 0; at <= last; ++at)
      if (same(Data() + e.text + at, text.data(), n, matchCase)) return true;
  }
  return false;
}

// Each non-empty run gets a leading tab, the first included; a page break yields a lone form feed.
std::string CStyledLine::GetText() const {
  if (length_ == 0) return std::string();
  if (IsPageBreak()) return std::string(1, '\x0C');
  std::string out;
  char buffer[styrec::kMaxRunText + 1];
  for (Element e = NextElement(Data(), length_, styrec::FIRST_ELEMENT); e.kind != Element::END;
       e = NextElement(Data(), length_, e.next)) {
    if (e.kind != Element::RUN || e.text_length == 0) continue;
    cp::oem_to_ansi(reinterpret_cast<const char*>(Data() + e.text), buffer, e.text_length);
    out.push_back('\t');
    out.append(buffer, e.text_length);
  }
  out += "\r\n";
  return out;
}

// Must count exactly what GetText builds, so change both together: runs of 5 and 3 give 2 + 6 + 4
// = 12, the 2 being the line end.
int CStyledLine::GetTextLength() const {
  if (length_ == 0) return 0;
  if (IsPageBreak()) return 1;
  int n = 2;
  for (Element e = NextElement(Data(), length_, styrec::FIRST_ELEMENT); e.kind != Element::END;
       e = NextElement(Data(), length_, e.next))
    if (e.kind == Element::RUN && e.text_length > 0) n += static_cast<int>(e.text_length) + 1;
  return n;
}

}  // namespace qn::styled
