// The clipboard.  One owner at a time opens it; text is put on it and
// read back in either character set of the system (the OEM code page of
// the text screen or the ANSI code page of window texts), converting
// between them as needed.
//
// Where the desktop's clipboard can be reached (a display and its
// clipboard tool: wl-copy/wl-paste on Wayland, xclip on X), text put on
// the clipboard goes there too, as UTF-8, and reading takes what is
// there, so other programs share it.  Otherwise the clipboard is this
// process's own.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"

namespace qn::clip {

enum Format : uint16_t { CF_TEXT = 1, CF_OEMTEXT = 7 };

// OpenClipboard: false while another owner has it open.
QN_API bool open(uint16_t owner);
QN_API bool close();
// EmptyClipboard: only while open.
QN_API bool empty();
// Puts the text (NUL-terminated bytes of the format's code page) on the
// clipboard; only while open.  False when it cannot be stored.
QN_API bool set_text(const std::string& text, Format format);
// The clipboard's text in the format's code page (characters the code
// page lacks become their plain form or '?'); false when there is none.
// Only while open.
QN_API bool get_text(std::string* out, Format format);
bool has_text();

// Whether the desktop's clipboard is used (a display and its tool).
QN_API bool shared();

}  // namespace qn::clip
