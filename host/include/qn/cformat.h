// QNHOST's formatted output and input, behind _PRINTF, _SPRINTF,
// _FPRINTF, _VSPRINTF and _SSCANF (qn/clib.h says what they read and
// store).
#pragma once
#include <cstdarg>
#include <string>

namespace qn::host {

// Formats like printf, with the argument sizes of the engine's C:
// "%d" an int, "%ld" a 32-bit value (an int or a long argument both
// serve), "%hd" a 16-bit value, "%Fs"/"%Ns" the plain "%s"; "%p" of an
// address inside emulated memory shows it as SSSS:OOOO.
std::string vformat(const char* format, va_list ap);

// QNHOST's own scanner (see _SSCANF).
int vscan(const char* text, const char* format, va_list ap);

}  // namespace qn::host
