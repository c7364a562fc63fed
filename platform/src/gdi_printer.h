// The drawing side of a printer context (print.cpp to win_gdi.cpp): a
// printer's handle is also a drawing context, which draws every call in
// vectors (text as text) into the document's page through the drawing
// library, at the printer's resolution.
#pragma once
#include <cairo.h>

#include <cstdint>

namespace qn::gdi::detail {

// A context for a printer handle: its resolution, and a routine asked
// before each text output (false: the document was dropped).
bool attach_printer(uint16_t dc, int dpi, uint16_t font, bool (*before_text)(uint16_t dc));
void detach_printer(uint16_t dc);
// The page being drawn (null between documents), its printable area
// starting at (x, y) of the page.
void set_printer_page(uint16_t dc, cairo_t* cr, int x, int y);
// Whether a handle is a drawing context of any kind.
bool dc_exists(uint16_t dc);

}  // namespace qn::gdi::detail
