// The one list of QWDESK's run-time entries: every C export and every
// flat CLASS__METHOD form of a member (qn/desk_export.h), by name.  The
// export test finds each of them in the built library; an entry added to
// the library is added here in its section.
#pragma once

namespace qn::desk {

inline constexpr const char* kExports[] = {
    // The library's refresh entry.
    "QWDESK",

    // File finder and DOS environment.
    "CDOSFINDFILE__CDOSFINDFILE",
    "CDOSFINDFILE___CDOSFINDFILE",
    "CDOSFINDFILE__SETNAME",
    "CDOSFINDFILE__SETPATH",
    "CDOSFINDFILE__GETPATH",
    "CDOSFINDFILE__GETFIRSTFILE",
    "CDOSFINDFILE__NEXT",
    "CDOSFINDFILE__FIRSTFILEINNEXTPATH",
    "CDOSFINDFILE__NAME",
    "CDOSFINDFILE__FQNAME",
    "CDOSFINDFILE__PATH",
    "CDOSFINDFILE__FQPATH",
    "CDOSFINDFILE__PATHLIST",
    "CDOSFINDFILE__SIZE",
    "CDOSFINDFILE__COUNT",
    "CDOSFINDFILE__TOTALSIZE",
    "CDOSFINDFILE__FILEDATETIME",
    "CDOSFINDFILE__FILETIME",
    "CDOSFINDFILE__FILEDATE",
    "CDOSFINDFILE__FILESIZE",
    "CDOSFINDFILE__GETNEWFILENAMELIST",
    "CDOSFINDFILE__GETNEWFQNAMELIST",
    "CDOSFINDFILE__LOADCLISTBOXWITHNAMELIST",
    "CDOSENV__CDOSENV",
    "CDOSENV___CDOSENV",
    "CDOSENV__GETVAR",
    "CDOSENV__PREPENDTEMPDIRPATH",
    "STRIPWHITESPACE",
    "STRIPWHITEADDSINGLETRAIL",
};

}  // namespace qn::desk
