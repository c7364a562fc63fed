// TWPPANE::TNOTIFIER, the text pane's call-back interface: the owner of a
// pane learns through it that the pane wants another size (OnResize) and
// that its text changed (OnChange).  The library exports both operations,
// flat with the object first, under ordinals 7 and 8.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/win.h"

namespace qn::edit {

class TNotifier {
 public:
  // The pane asks for a size: given is the rectangle it was made with,
  // proposed the one it would have.  The default does nothing and
  // answers 0.
  virtual int16_t OnResize(win::hwnd pane, win::Rect& given, win::Rect& proposed);
  // The pane's text changed.  The default does nothing.
  virtual void OnChange(win::hwnd pane);
  virtual ~TNotifier();
};

// The one default notifier, used by a pane made without one.
TNotifier& default_notifier();

}  // namespace qn::edit

// A rectangle crosses the export as four 16-bit words: left, top, right,
// bottom.
QN_EXPORT int16_t TWPPANE__TNOTIFIER__ONRESIZE(qn::edit::TNotifier* self, uint16_t pane, int16_t* given,
                                              int16_t* proposed);
QN_EXPORT void TWPPANE__TNOTIFIER__ONCHANGE(qn::edit::TNotifier* self, uint16_t pane);
