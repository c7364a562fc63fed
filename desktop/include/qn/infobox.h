// The info box of the desktop libraries and the scoped fonts.  CINFOBOX
// shows a short text (lines separated by line feeds) in a small box near
// a point of its parent's client area; its constructor runs the box's own
// message loop and returns at the first mouse press anywhere, which
// closes the box and reaches the parent as the matching button-up at the
// point.  ISOFONT and RELFONT select a font into a device context for
// the life of the object and restore the one before afterwards: ISOFONT
// takes a point size that holds in any mapping mode, RELFONT a height in
// logical units.  Flags: 1 italic, 2 bold, 4 underline, 8 strike-out.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/gdi.h"
#include "qn/win.h"

namespace qn::info {

enum : int { ITALIC = 1, BOLD = 2, UNDERLINE = 4, STRIKEOUT = 8 };

// The info window's class and window text.
inline constexpr const char* kClassName = "CInfoWin";

}  // namespace qn::info

class QN_API RELFONT {
 public:
  RELFONT(int height, qn::gdi::hdc dc, const char* face, int flags);
  virtual ~RELFONT();
  RELFONT(const RELFONT&) = delete;
  RELFONT& operator=(const RELFONT&) = delete;
  qn::gdi::hfont font() const { return font_; }

 private:
  qn::gdi::hdc dc_;
  qn::gdi::hfont old_ = 0;
  qn::gdi::hfont font_ = 0;
};

class QN_API ISOFONT : public RELFONT {
 public:
  // Height = point size x the window extent's height / the viewport
  // extent's height.
  ISOFONT(int point_size, qn::gdi::hdc dc, const char* face, int flags);
};

class CInfoWin;

class QN_API CINFOBOX {
 public:
  // Opens the box at anchor (the parent's client coordinates), as a
  // pop-up over the screen or a child window of the parent, and returns
  // once a mouse press closed it.
  CINFOBOX(qn::win::hwnd parent, const char* text, qn::gdi::Point anchor, const char* face, int point_size,
           bool popup);
  virtual ~CINFOBOX();
  CINFOBOX(const CINFOBOX&) = delete;
  CINFOBOX& operator=(const CINFOBOX&) = delete;

  // The box's window (0 once the window object is gone) and its place
  // as it opened: the parent's client coordinates for a child, the
  // screen's for a pop-up.
  qn::win::hwnd window() const;
  qn::win::Rect placed() const;

 private:
  CInfoWin* window_ = nullptr;
};
