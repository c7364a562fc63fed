// The drawing library (cairo), loaded by its shared-object name the first
// time something is drawn in pixels or printed: a run that does neither
// (a console-only run) maps neither it nor the libraries behind it.
//
// One binding table serves the printer (print.cpp) and the pixel surface
// (gdi_raster.cpp).  Fontconfig, which cairo loads anyway, is bound the
// same way to tell whether a face is installed.
#pragma once
#include <cairo-pdf.h>
#include <cairo.h>

namespace qn::gfx {

#define QN_CAIRO_ROUTINES(X)                                                                                   \
  X(create) X(destroy) X(get_scaled_font) X(glyph_free) X(pdf_surface_create_for_stream)                       \
  X(pdf_surface_set_metadata) X(restore) X(save) X(scale) X(scaled_font_text_to_glyphs) X(select_font_face)    \
  X(set_font_size) X(set_source_rgb) X(show_glyphs) X(show_page) X(surface_destroy) X(surface_finish)          \
  X(surface_status) X(text_extents) X(image_surface_create) X(image_surface_create_for_data)                    \
  X(image_surface_get_data) X(image_surface_get_stride) X(image_surface_get_width) X(image_surface_get_height) \
  X(surface_flush) X(surface_mark_dirty) X(surface_write_to_png) X(toy_font_face_create) X(font_face_destroy)  \
  X(set_font_face) X(font_options_create) X(font_options_destroy) X(font_options_set_hint_metrics)             \
  X(font_options_set_hint_style) X(font_options_set_antialias) X(set_font_options) X(font_extents)             \
  X(rectangle) X(clip) X(reset_clip) X(new_path) X(close_path) X(move_to) X(line_to) X(stroke) X(fill)         \
  X(set_line_width) X(set_antialias) X(set_dash) X(set_line_cap) X(paint) X(set_source_surface) X(translate)   \
  X(pattern_set_filter) X(get_source) X(arc) X(set_fill_rule) X(surface_create_similar)                        \
  X(scaled_font_glyph_extents) X(status) X(clip_preserve) X(fill_preserve) X(stroke_preserve)

struct Cairo {
#define QN_CAIRO_SLOT(name) decltype(&::cairo_##name) name = nullptr;
  QN_CAIRO_ROUTINES(QN_CAIRO_SLOT)
#undef QN_CAIRO_SLOT
};

// The library's routines; null when it cannot be loaded or lacks one (the
// reason is logged once).
const Cairo* load_cairo();
// The loaded library: only for callers that had load_cairo answer.
inline const Cairo& cairo() { return *load_cairo(); }

// Whether fontconfig knows a family of this name (its own, not a
// substitute); *mono tells whether it is fixed pitch.  False when the
// library cannot be loaded.
bool face_installed(const char* family, bool* mono);

}  // namespace qn::gfx
