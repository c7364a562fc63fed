// Profile (INI) files, read and written for real.  Sections and keys are
// found without regard to case; a file named without a directory lies in
// the Windows directory ($QUARN_WINDIR, by default ~/.quarn).  Files are
// written with CR LF line ends; LF-only files read as well.
#pragma once
#include <string>

#include "qn/api.h"

namespace qn::profile {

// The Windows directory, created on first use.
QN_API const std::string& windir();

// Native path of a profile file name.
QN_API std::string path_of(const char* file);

// GetPrivateProfileString: copies the value (or the default) into buf and
// returns the number of characters copied, cut to size - 1.  A null
// section lists the section names, a null key the keys of the section:
// each name ends with a NUL and the list with a second NUL.
QN_API int get_string(const char* section, const char* key, const char* deflt, char* buf,
                      int size, const char* file);
QN_API std::string get(const char* section, const char* key, const char* deflt,
                       const char* file);
// GetPrivateProfileInt: the leading decimal number of the value, or the
// default when the key is absent or holds no number.
QN_API int get_int(const char* section, const char* key, int deflt, const char* file);

// WritePrivateProfileString: a null key removes the section, a null value
// removes the key.  Returns false when the file cannot be written.
QN_API bool write_string(const char* section, const char* key, const char* value,
                         const char* file);

}  // namespace qn::profile
