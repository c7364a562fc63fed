// The raster of a window or bitmap: 24-bit pixels in the drawing
// library's RGB24 layout (one 32-bit word a pixel, 0x00RRGGBB, rows
// top-down, no padding), which the library draws text into through an
// image surface over the same words, and the text layer that the
// projection reads (one cell per 8 by 16 pixels).
#pragma once
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qn/gdi.h"

namespace qn::gdi::detail {

inline constexpr int kProjWidth = 8, kProjHeight = 16;

// A pixel word from a colour reference and back.
constexpr uint32_t word_of(colorref c) { return uint32_t(red(c)) << 16 | uint32_t(green(c)) << 8 | blue(c); }
constexpr colorref ref_of(uint32_t w) { return rgb(uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)); }

struct TextCell {
  Cell cell;
  bool glyph = false;
};

class Raster {
 public:
  Raster(int width, int height, colorref fill);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  colorref get(int x, int y) const { return ref_of(pixels_[size_t(y) * size_t(width_) + size_t(x)]); }
  void put(int x, int y, colorref c) { pixels_[size_t(y) * size_t(width_) + size_t(x)] = word_of(c); }
  // Grows or shrinks to a new size, keeping what fits; new pixels white.
  void resize(int width, int height);

  // The library's image surface over the pixels, made on first use (null
  // when the library cannot be loaded).  begin_draw before the library
  // draws, end_draw after.
  cairo_surface_t* begin_draw();
  void end_draw();
  bool write_png(const char* path);

  // The text layer.
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  TextCell& text(int row, int col) { return text_[size_t(row) * size_t(cols_) + size_t(col)]; }
  const TextCell& text(int row, int col) const { return text_[size_t(row) * size_t(cols_) + size_t(col)]; }
  // Blanks the text cells wholly inside a rectangle of pixels.
  void clear_text(int left, int top, int right, int bottom);

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
  cairo_surface_t* surface_ = nullptr;
  int cols_ = 0, rows_ = 0;
  std::vector<TextCell> text_;
  void drop_surface();
};

}  // namespace qn::gdi::detail
