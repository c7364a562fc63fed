// QWLOOKS, the style library: the style font table whose face names the
// styled viewer's renderer and RTF writer ask for by font index.
//
//   index  -1                 0              1        2        any other
//   face   "Times New Roman"  "Courier New"  "Arial"  "Times"  "Times New Roman"
//
// Index 3 gives the name of index -1 again, so a loop that starts at -1
// and stops when that name comes a second time takes four fonts.  The
// pixel surface draws these faces with installed fonts (its fallback for
// a face that is not installed).
#pragma once
#include <cstdint>

#include "qn/api.h"

class TFONTTABLE {
 public:
  QN_API const char* GETFONTNAME(int index) const;
};

// The one table of the library.
QN_EXPORT TFONTTABLE* GETFONTTABLE();
QN_EXPORT const char* TFONTTABLE__GETFONTNAME(const TFONTTABLE* table, int index);
