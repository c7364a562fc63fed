// Message boxes.  A box records its text, caption and style; it plays the
// keys queued for it (push_keys) through its own loop, then takes the
// next scripted answer when a test has queued one (or QUARN_ANSWERS holds
// a comma-separated list of answer numbers), else the answer of the user
// where a face shows boxes (the full-screen terminal), otherwise the
// default button's answer, and says on standard error what it showed and
// how it was answered.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"

namespace qn::ui {

enum : unsigned {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_ABORTRETRYIGNORE = 0x0002,
  MB_YESNOCANCEL = 0x0003,
  MB_YESNO = 0x0004,
  MB_RETRYCANCEL = 0x0005,
  MB_TYPEMASK = 0x000F,
  MB_ICONHAND = 0x0010,
  MB_ICONSTOP = 0x0010,
  MB_ICONQUESTION = 0x0020,
  MB_ICONEXCLAMATION = 0x0030,
  MB_ICONASTERISK = 0x0040,
  MB_ICONINFORMATION = 0x0040,
  MB_DEFBUTTON1 = 0x0000,
  MB_DEFBUTTON2 = 0x0100,
  MB_DEFBUTTON3 = 0x0200,
  MB_DEFMASK = 0x0F00,
  MB_APPLMODAL = 0x0000,
  MB_SYSTEMMODAL = 0x1000,
  MB_TASKMODAL = 0x2000,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct Box {
  std::string text;
  std::string caption;
  unsigned style = 0;
  int answer = 0;
  bool scripted = false;
  bool asked = false;  // the user answered it on the face
};

// The buttons of a box's style, in order, with their answers; the index
// of the default one.
struct Button {
  int answer;
  const char* text;  // "&" before the letter that presses it
};
QN_API std::vector<Button> buttons_of(unsigned style, size_t* default_index);

// A face that shows a box to the user and returns the answer chosen (one
// of the style's buttons), or 0 when it cannot ask.
using BoxPresenter = int (*)(const Box& box);
QN_API void set_box_presenter(BoxPresenter p);

QN_API int message_box(unsigned owner, const char* text, const char* caption, unsigned style);

// Queue the answer the next box takes.
QN_API void push_answer(int id);
// Queue the keys (virtual-key codes; a letter as its upper-case code)
// the next box is given.  They go through the box's loop before any other
// answer: each goes down and up through the WH_MSGFILTER hooks (with
// MSGF_DIALOGBOX, as a dialog's loop calls them) and the pre-translate
// filters; then Enter takes the default button, Esc Cancel (OK in a box
// of OK alone) and a letter the button it marks.  The first key that
// answers ends the box.
QN_API void push_keys(const std::vector<uint8_t>& keys);
// Every box shown so far, oldest first.
QN_API std::vector<Box>& boxes();
QN_API void clear_boxes();
// MessageBeep: the terminal bell where one is attached; counted for tests.
QN_API void beep();
QN_API int beep_count();
// The full-screen console rings the terminal's bell through this.
QN_API void set_bell(void (*bell)());
// While quiet, boxes are recorded and answered but not echoed on stderr.
QN_API void set_quiet(bool quiet);
bool quiet();

}  // namespace qn::ui
