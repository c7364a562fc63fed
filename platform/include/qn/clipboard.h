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
//
// Beside the text the clipboard holds global blocks of any format, several
// at once: the standard ones and those registered by name in the atom
// table that window messages share ("Rich Text Format" among them).  These
// stay in the process: the desktop's tool serves one type, and text is
// what other programs paste.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"

namespace qn::clip {

enum Format : uint16_t { CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_DIB = 8, CF_OEMTEXT = 7 };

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

// RegisterClipboardFormat: the number of a name (from 0xC000, the same
// as RegisterWindowMessage's for that name, found without regard to
// case); 0 for an empty name.
QN_API uint16_t register_format(const char* name);
// GetClipboardFormatName: the name of a registered format, empty for a
// standard or unknown one.
QN_API std::string format_name(uint16_t format);
// SetClipboardData: a global block becomes the clipboard's (CF_TEXT and
// CF_OEMTEXT put its text, up to its NUL); only while open.  False for a
// format 0, a false block, or the clipboard closed.
QN_API bool set_data(uint16_t format, uint16_t hglobal);
// GetClipboardData: the clipboard's block of the format (text formats
// made from each other as needed), 0 when there is none; only while open.
QN_API uint16_t get_data(uint16_t format);
QN_API bool is_format_available(uint16_t format);
// EnumClipboardFormats: the format after one (0 starts), 0 after the
// last; only while open.
QN_API uint16_t enum_formats(uint16_t after);
QN_API int count_formats();
// The bytes of a format's block and the formats held, for tests.
QN_API std::string get(uint16_t format);
QN_API std::vector<uint16_t> formats();

}  // namespace qn::clip
