// CStyledLine: one report line of a styled report, its own copy of its
// styled line record (qn/styled_record.h), and what the viewer asks of it:
// the element walk, drawing, layout height, search, hit test and text.
//
// Every walk stops at the record's length: a run header, a graphic command
// or a run's text that would reach past it ends the walk, and an image
// name without its NUL ends at the record's end (the image is drawn with
// the name up to there and the walk ends).  A run whose length passes
// 1,023 bytes is drawn, measured and converted with its first 1,023 bytes;
// the walk still steps over all of it.
#pragma once
#include <cstdint>
#include <string>

#include "qn/gdi.h"

class CISOMAPPER;

namespace qn::styled {

class CStyledReportDoc;

// Page metrics of one output device: pixels per inch, page size and
// margins in pixels.
struct PageMetrics {
  int ppi_x = 96, ppi_y = 96;
  int width = 0, height = 0;
  int top = 0, bottom = 0, right = 0, left = 0;
  // Points converted down.
  int Down(int points) const;
};

// A range of 32-bit values: line selections and run extents.
class CLRange {
 public:
  CLRange() = default;
  CLRange(int32_t a, int32_t b) : low_(a < b ? a : b), high_(a < b ? b : a) {}
  int32_t Low() const { return low_; }
  int32_t High() const { return high_; }
  int32_t Anchor() const { return anchor_; }
  int16_t Mode() const { return mode_; }
  void SetMode(int16_t mode);
  void Set(int32_t high, int32_t low);
  void Extend(int32_t v);
  // 0 below low, 1 inside (ends included), 2 above high.
  int Contains(int32_t v) const { return v < low_ ? 0 : v <= high_ ? 1 : 2; }
  bool operator==(const CLRange& o) const { return low_ == o.low_ && high_ == o.high_; }

 private:
  void PlaceAnchor();
  int32_t low_ = 0, high_ = 0, anchor_ = 0;
  int16_t mode_ = 0;
};

// One element of a record: where it starts, what it is, where the next
// begins.  END when nothing is left or the element would pass the length.
struct Element {
  enum Kind { END, OTHER, GRAPHIC, RUN } kind = END;
  uint32_t at = 0, next = 0;
  // RUN: the text and its usable length; GRAPHIC with an image: its name.
  uint32_t text = 0, text_length = 0;
  std::string name;
};
Element NextElement(const uint8_t* record, uint32_t length, uint32_t at);
// The offset of the element after the graphic command at offset; the
// record's length when the command (or an image name's NUL) would pass it.
uint32_t SkipGraphic(uint32_t offset, const uint8_t* record, uint32_t length);

class CStyledLine {
 public:
  CStyledLine(CStyledReportDoc& document, int32_t line);
  // A line over a record of its own (tests, the fuzz targets).
  CStyledLine(const char* data, int length, int32_t line);
  ~CStyledLine();
  CStyledLine(const CStyledLine&) = delete;
  CStyledLine& operator=(const CStyledLine&) = delete;

  int32_t GetLineNumber() const { return line_; }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(data_); }
  int Length() const { return length_; }

  bool IsPageBreak() const;
  bool IsImageLine() const;
  int GetHeight(const PageMetrics& m) const;
  int GetMetrics(int& descent, const PageMetrics& m) const;
  bool FindText(const std::string& text, bool matchCase, bool anywhere) const;
  std::string GetText() const;
  int GetTextLength() const;

  int Draw(gdi::hdc dc, int x, int y, int ruleY, bool selected) const;
  bool HitTest(const PageMetrics& m, int x, const ::CISOMAPPER& mapper, char** copy, int* length,
               int* runOffset) const;
  void DrawImage(gdi::hdc dc, const std::string& fileName, gdi::Point offset, gdi::Point origin,
                 gdi::Size size) const;

 private:
  char* data_ = nullptr;
  uint16_t length_ = 0;
  int32_t line_ = -1;
};

}  // namespace qn::styled
