// The procedure-list dialog: the user picks one procedure of an
// application, from the application's own list or from the procedure
// files along its paths.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/win.h"

// Runs the dialog over the application file (found by the application
// directory's name rule); on OK out gets the chosen name (at most 8
// characters and a NUL: out must hold 9 bytes), otherwise an empty text.
// The dialog's result, which means nothing more.
QN_EXPORT int16_t _L5QEXES(qn::win::hwnd parent, const char* application_file, char* out);
