// QNVIEW1's exports (the hot screen's interface to QNVIEWSV) and what the
// library's own tests look at.
#pragma once
#include <cstdint>
#include <string>

#include "hot_view.h"
#include "qn/api.h"
#include "qn/mem.h"
#include "qn/win.h"

QN_EXPORT uint16_t LAUNCHHOTINSTANCE(const char* name);
QN_EXPORT void ADDHOTLINE(int16_t length, const char* text, const int16_t* go_flag);
QN_EXPORT int16_t FILTERHOTDLLMSG(qn::farptr message);
QN_EXPORT void FLASHSCREEN();
QN_EXPORT void SETSCROLL();
QN_EXPORT const char* GETSTORENAME();
QN_EXPORT void SETWINDOWNAME(const char* name);

namespace qn::hot {
// The frame the exports act on (0 when none) and its view.
win::hwnd current_hot_frame();
CHOTEdit* current_hot_view();
// The view of any open hot screen.
CHOTEdit* hot_view_of(win::hwnd frame);
// A search from the current frame's selection, as Next and Previous run it.
// The open find dialog, 0 when none.
win::hwnd find_dialog();
bool FindInCurrent(int direction, bool match_case, const std::string& text);
}  // namespace qn::hot
