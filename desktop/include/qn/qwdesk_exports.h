// The one list of QWDESK's run-time entries: every C export and every
// flat CLASS__METHOD form of a member (qn/desk_export.h), by name.  The
// export test finds each of them in the built library; an entry added to
// the library is added here in its section.
#pragma once

namespace qn::desk {

inline constexpr const char* kExports[] = {
    // The library's refresh entry.
    "QWDESK",

};

}  // namespace qn::desk
