// The raster of a window or bitmap (see gdi_raster.h).
#include "gdi_raster.h"

#include <algorithm>

#include "cairo_lib.h"

namespace qn::gdi::detail {

// Only a full 8 by 16 block of pixels gets a text cell: 100 by 40 pixels give 12 columns and 2
// rows, and the last 4 pixels across and 8 down have none. A negative size counts as 0.
Raster::Raster(int width, int height, colorref fill)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(size_t(width_) * size_t(height_), word_of(fill)),
      cols_(width_ / kProjWidth),
      rows_(height_ / kProjHeight),
      text_(size_t(cols_) * size_t(rows_)) {
  for (TextCell& t : text_) t.cell = Cell{' ', 0, fill};
}

Raster::~Raster() { drop_surface(); }

void Raster::drop_surface() {
  if (surface_) gfx::cairo().surface_destroy(surface_);
  surface_ = nullptr;
}

void Raster::resize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == width_ && height == height_) return;
  // The surface points into pixels_, so it must go before that storage is replaced below;
  // begin_draw makes a new one.
  drop_surface();
  std::vector<uint32_t> p(size_t(width) * size_t(height), word_of(rgb(255, 255, 255)));
  for (int y = 0; y < std::min(height, height_); ++y)
    std::copy_n(pixels_.begin() + ptrdiff_t(size_t(y) * size_t(width_)), std::min(width, width_),
                p.begin() + ptrdiff_t(size_t(y) * size_t(width)));
  int cols = width / kProjWidth, rows = height / kProjHeight;
  std::vector<TextCell> t(size_t(cols) * size_t(rows), TextCell{Cell{' ', 0, rgb(255, 255, 255)}, false});
  // Copied cell by cell because the row length changes. text() still indexes by the old cols_,
  // which may therefore change only after this loop.
  for (int r = 0; r < std::min(rows, rows_); ++r)
    for (int c = 0; c < std::min(cols, cols_); ++c) t[size_t(r) * size_t(cols) + size_t(c)] = text(r, c);
  pixels_ = std::move(p);
  text_ = std::move(t);
  width_ = width;
  height_ = height;
  cols_ = cols;
  rows_ = rows;
}

cairo_surface_t* Raster::begin_draw() {
  const gfx::Cairo* c = gfx::load_cairo();
  if (c == nullptr || width_ == 0 || height_ == 0) return nullptr;
  if (surface_ == nullptr) {
    surface_ = c->image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels_.data()), CAIRO_FORMAT_RGB24,
                                                width_, height_, width_ * 4);
    if (c->surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      c->surface_destroy(surface_);
      surface_ = nullptr;
      return nullptr;
    }
  }
  // put writes the words behind the library's back, so it must be told to drop what it has cached
  // of them.
  c->surface_mark_dirty(surface_);
  return surface_;
}

void Raster::end_draw() {
  // Completes pending drawing, so that get reads the finished pixels.
  if (surface_) gfx::cairo().surface_flush(surface_);
}

bool Raster::write_png(const char* path) {
  cairo_surface_t* s = begin_draw();
  if (s == nullptr || path == nullptr) return false;
  bool ok = gfx::cairo().surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  end_draw();
  return ok;
}

void Raster::clear_text(int left, int top, int right, int bottom) {
  // Left and top round up, right and bottom down, so a partly covered cell keeps its text: left 5
  // and right 30 blank columns 1 and 2, pixels 8 to 23.
  int c0 = std::max(0, (left + kProjWidth - 1) / kProjWidth), c1 = std::min(cols_, right / kProjWidth);
  int r0 = std::max(0, (top + kProjHeight - 1) / kProjHeight), r1 = std::min(rows_, bottom / kProjHeight);
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c) text(r, c).glyph = false;
}

}  // namespace qn::gdi::detail
