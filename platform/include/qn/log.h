// The installation's log: lines the system writes for the people who look
// after it, not for the user at the terminal (debug output, calls to
// facilities that are not installed).  They are appended to quarn.log in
// the Windows directory ($QUARN_WINDIR, by default ~/.quarn), created with
// mode 0600.  Each line is headed by the local time and the process id:
//
//     2024-03-05 14:07:31 4711 QNSTUB: QSET: facility not present
//
// A text is written as it stands, line ends and all; one that does not end
// with a line feed gets one.  A log that cannot be written loses the line
// and nothing else happens.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

#include "qn/api.h"

namespace qn::log {

// The log's native path.
QN_API std::string path();

// Appends one text to the log.
QN_API void write(std::string_view text);

// Appends a printf-style text to the log; the number of characters of the
// formatted text.
QN_API int writef(const char* format, ...) __attribute__((format(printf, 1, 2)));
QN_API int vwritef(const char* format, va_list args);

}  // namespace qn::log
