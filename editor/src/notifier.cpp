/*
 * Supplies the do-nothing behaviour that a pane's owner inherits, and two flat exports that pass a
 * call on to the object. An export given a null object uses the one shared default notifier
 * instead. The resize export copies both rectangles in from 16-bit words and back out afterwards,
 * so changes made by an override reach the caller.
 */
#include "notifier.h"


namespace qn::edit {

int16_t TNotifier::OnResize(win::hwnd, win::Rect&, win::Rect&) { return 0; }
void TNotifier::OnChange(win::hwnd) {}
TNotifier::~TNotifier() = default;

TNotifier& default_notifier() {
  static TNotifier notifier;
  return notifier;
}

namespace {

win::Rect rect_of(const int16_t* words) {
  if (!words) return {};
  return {words[0], words[1], words[2], words[3]};
}

// Each coordinate is cut to 16 bits, so 40000 would be stored as -25536.
void put_rect(int16_t* words, const win::Rect& r) {
  if (!words) return;
  words[0] = static_cast<int16_t>(r.left);
  words[1] = static_cast<int16_t>(r.top);
  words[2] = static_cast<int16_t>(r.right);
  words[3] = static_cast<int16_t>(r.bottom);
}

}  // namespace
}  // namespace qn::edit

QN_ORDINAL(7, TWPPANE__TNOTIFIER__ONRESIZE);
QN_EXPORT int16_t TWPPANE__TNOTIFIER__ONRESIZE(qn::edit::TNotifier* self, uint16_t pane, int16_t* given,
                                              int16_t* proposed) {
  qn::edit::TNotifier& n = self ? *self : qn::edit::default_notifier();
  qn::win::Rect g = qn::edit::rect_of(given), p = qn::edit::rect_of(proposed);
  const int16_t r = n.OnResize(pane, g, p);
  qn::edit::put_rect(given, g);
  qn::edit::put_rect(proposed, p);
  return r;
}

QN_ORDINAL(8, TWPPANE__TNOTIFIER__ONCHANGE);
QN_EXPORT void TWPPANE__TNOTIFIER__ONCHANGE(qn::edit::TNotifier* self, uint16_t pane) {
  (self ? *self : qn::edit::default_notifier()).OnChange(pane);
}
