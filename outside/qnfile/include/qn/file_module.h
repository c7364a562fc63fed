// QNFILE, the file-description module.  The engine reaches FILRET and
// CHECKF through CHAIN and the refresh export by its module name.
//
// FILRET (chained by the FILE clause, after "FILE name" was put at the
// start of the command line, or with the default file's name as the
// current word): finds the master name.MAS along the master search list,
// reads it with the shared master reader and places it in RECDES, LEVCM
// and FILCTL:
//   RECDES   0 and 4 the field count, 16 indexed fields, 20 zero, 28 the
//            file name, 36 the SUFFIX (8 characters; "QRN" and blanks
//            for the engine's own files: a SUFFIX of QUARN, one that
//            begins with QRN, or none), 44 the master name, and the
//            work-record length (end of the last field + 12, rounded up
//            to 4) at descriptor word 58 one past the last field; each
//            field's offset in its segment's instance data (descriptor
//            word 52: its record position less that of the segment's
//            first field)
//   FILCTL   4 the first file (1), 12 and 20 the described files; entry
//            f: +4 1 when the data file is read only, +6 1 (the file may
//            be changed), +8 1 when the data file exists (the set-up
//            from page 1 puts its highest page there), +12 the name,
//            +20 the name-type-mode name, +38 the remote node (8 blanks:
//            a local file), +46 the SUFFIX (8 blanks for the engine's
//            own files)
//   LEVCM    the segment table
//   FILSTS   0 the current file (FILCTL 4)
// A master that cannot be read, a refused master and a SUFFIX no route
// here serves end with the status in CURRNT 152, its insert at CURRNT 8,
// the error flag at CURRNT 144 and the status's message; the description
// is then empty and RECDES 44 blank.
//
// CHECKF: "CLEAR *" (or "CLEAR" alone) drops every description; "CLEAR
// name" drops the description of that master when it is the current one;
// "FILE name" (or a name alone) reads the master as FILRET does, to check it.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/message_numbers.h"

QN_EXPORT void FILRET();
QN_EXPORT void CHECKF();
QN_EXPORT void QNFILE(const uint8_t* table);

namespace qn::file {

// The status of a SUFFIX that no route of this system serves.
inline constexpr int32_t STATUS_NO_ROUTE = msgno::NO_ROUTE_FOR_SUFFIX;

}  // namespace qn::file
