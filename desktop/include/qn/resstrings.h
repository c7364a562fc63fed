// QWDESK's resource strings and one-file look-up, for QWDESK itself and
// for QWMETA: GETRESSTRING gives a text of QWDESK's string table in the
// library's one text buffer (valid until the next call), GETRESSTRING2 a
// copy; FINDFILE the first file of a name along a path list.
#pragma once
#include <cstdint>

#include "qn/afx.h"
#include "qn/api.h"
#include "qn/mem.h"

// The far pointer of string id in the library's buffer; the text is
// "String Not In Resource Table" for a number without a string.
QN_EXPORT qn::farptr GETRESSTRING(uint16_t id);

namespace qn::desk {

// The text of string id, a copy made in its own buffer.
QN_API CString GETRESSTRING2(uint16_t id);
// found := the full name of the first file called name along path_list,
// empty when there is none; returns a copy.
QN_API CString FINDFILE(const char* name, CString& found, const char* path_list);

}  // namespace qn::desk
