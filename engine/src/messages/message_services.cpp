// The small message services: the pop-up line POPWIN, the "not
// implemented" notice POPMSG, the message box MSGBOX, the help-text list
// (HLPFND, HLPDEL), the printer query _ISOFFLINEPRINTER and QRNLOGO.
#include <cstring>
#include <string>

#include "messages/messages_imports.h"
#include "qn/blocks/concor.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/helpcm.h"
#include "qn/blocks/penvir.h"
#include "qn/clib.h"
#include "qn/console_window.h"
#include "qn/dosmem.h"
#include "qn/engine_control.h"
#include "qn/messages.h"
#include "qn/msgbox.h"
#include "qn/win.h"

namespace qn::messages {

namespace {

// The forms module's pop-up code.
constexpr int16_t kPopupCode = 20008;

// The notice of POPMSG; the word placed in it stays for later calls.
char notice[] = "Function 12345678 not implemented.\nPress ENTER to continue.";
constexpr size_t kNoticeWord = 9;  // where "12345678" stands

// MSGBOX's caption and text.
char box_caption[kCaptionBytes] = {};
char box_text[kBoxTextBytes] = {};

// A far pointer's record of at least len bytes, read no further than its
// segment; nullptr when it is not there.
const uint8_t* record(farptr fp, uint32_t len, uint32_t* room) {
  if (fp == 0 || !mem::valid(fpsel(fp))) return nullptr;
  const uint32_t size = mem::size(fpsel(fp));
  if (fpoff(fp) >= size || size - fpoff(fp) < len) return nullptr;
  *room = size - fpoff(fp);
  return mem::ptr(fp, *room);
}

// The longest help list walked (a damaged list may loop).
constexpr int kMaxHelpNodes = 65536;

}  // namespace

}  // namespace qn::messages

using namespace qn;
using namespace qn::messages;

QN_EXPORT void POPWIN(const char* text) {
  if (text == nullptr) text = "";
  if (block_far(Blk::CONCOR) != 0 && concor::CALLER_OUTPUT.get() != 0) {
    _PRINTF("%s\n", text);
    return;
  }
  // Without the forms module the text goes to the console.
  if (!out::forms_error(kPopupCode, text, 1)) _PRINTF("%s\n", text);
}

QN_EXPORT void POPMSG(const int32_t* kind) {
  const int k = kind != nullptr ? *kind : 1;
  const char* shown = notice;
  if (k == 0) {
    const int32_t verb = funcm::VERB.get();
    if (verb >= 1 && verb <= int32_t(funcm::VERB_COUNT))
      std::memcpy(notice + kNoticeWord, funcm::verb_word(uint32_t(verb)).ptr(), funcm::VERB_WORD_BYTES);
    else
      std::memset(notice + kNoticeWord, ' ', funcm::VERB_WORD_BYTES);
  } else if (k == 2) {
    std::memcpy(notice + kNoticeWord, "CRTFORM ", 8);
    shown = notice + kNoticeWord;
  }
  if (penvir::FORMS_STATE.get() == -1 || !out::forms_error(kPopupCode, shown, 1)) POPWIN(shown);
}

QN_EXPORT void MSGBOX(const int32_t* length, const char* text, const int32_t* operation) {
  const int op = operation != nullptr ? *operation : 0;
  size_t n = length != nullptr && *length > 0 ? size_t(*length) : 0;
  if (text == nullptr) n = 0;
  n = n > 0 ? strnlen(text, n) : 0;
  switch (op) {
    case 1:
      std::memset(box_caption, 0, sizeof box_caption);
      std::memcpy(box_caption, text, n < kCaptionBytes - 1 ? n : kCaptionBytes - 1);
      break;
    case 2:
      std::memset(box_text, 0, sizeof box_text);
      std::memcpy(box_text, text, n < kBoxTextBytes - 1 ? n : kBoxTextBytes - 1);
      break;
    case 3: {
      const size_t used = strnlen(box_text, kBoxTextBytes - 1);
      const size_t room = kBoxTextBytes - 1 - used;
      std::memcpy(box_text + used, text, n < room ? n : room);
      break;
    }
    case 4:
      ui::message_box(0, box_text, box_caption, ui::MB_OK | ui::MB_TASKMODAL | ui::MB_ICONINFORMATION);
      break;
    default: break;
  }
}

QN_EXPORT int32_t HLPFND(const int32_t* number, char* buffer) {
  const uint16_t wanted = ld<uint16_t>(number);
  farptr node = helpcm::HELP_LIST.get();
  for (int i = 0; node != 0 && i < kMaxHelpNodes; ++i) {
    uint32_t room = 0;
    const uint8_t* p = record(node, HELP_TEXT, &room);
    if (p == nullptr) return 1;
    if (HELP_NUMBER.get(p) == wanted) {
      std::memset(buffer, ' ', kHelpBuffer);
      uint32_t n = HELP_LENGTH.get(p);
      if (n > kHelpBuffer) n = kHelpBuffer;
      if (n > room - HELP_TEXT) n = room - HELP_TEXT;
      std::memcpy(buffer, p + HELP_TEXT, n);
      return 0;
    }
    node = HELP_NEXT.get(p);
  }
  return 1;
}

QN_EXPORT void HLPDEL() {
  farptr node = helpcm::HELP_LIST.get();
  for (int i = 0; node != 0 && i < kMaxHelpNodes; ++i) {
    uint32_t room = 0;
    const uint8_t* p = record(node, HELP_TEXT, &room);
    if (p == nullptr) break;
    const farptr next = HELP_NEXT.get(p);
    DOSFREESEG(fpsel(node));
    node = next;
  }
  helpcm::HELP_LIST.put(0);
}

QN_EXPORT int32_t _ISOFFLINEPRINTER() {
  std::string path;
  if (!out::offline_path(&path)) return 0;
  return path == "PRN:" || path == "LPT1:" || path == "LPT2:" ? 1 : 0;
}

QN_EXPORT void QRNLOGO() {
  // Without a console window (line mode) there is nothing to show.
  const win::hwnd console = _HWNDSTDIO;
  if (console == 0 || win::is_visible(console)) return;
  const host::ConsoleHooks& hooks = host::console_hooks();
  if (hooks.show_maximized != nullptr) hooks.show_maximized();
  if (hooks.focus != nullptr) hooks.focus();
}
