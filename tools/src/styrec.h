// The styled-report fixture compiler behind qnstyrec: a readable fixture,
// one element a line, into the three files of a styled report
// (qn/styled_files.h) holding styled line records (qn/styled_record.h).
//
// The fixture (blank lines and lines starting with "#" are skipped):
//   LINE [c]        starts a report line; c is its carriage-control byte
//                   (one character, default a blank)
//   PAGE            a page-break line ("1"), beginning a new page entry
//                   (page 0 begins at line 0 without one)
//   RUN key=value ... "text"
//                   a text run; keys font, size, flags (letters B, I, U or
//                   a number), colour (the COLORREF in hex), x, field,
//                   drill; the text in double quotes with \" \\ and \xHH
//   HEIGHT h d      line height and descent
//   RULE length x colour     a rule from x (colour a COLORREF in hex)
//   MOVE x          moves the current position
//   IMAGE name x y w h       an image command and its NUL-ended name
//   BOX x1 x2 fill flags     box edges and band (fill a COLORREF in hex,
//                   whose low and high words are y1 and y2 of a free line)
//   RAW hh hh ...   bytes appended to the line's record as they stand
//   LENGTH n        the 2-byte length written before this line's record
//                   instead of its true length
// Every element line belongs to the report line last started.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

struct StyledReport {
  std::vector<uint8_t> report, lid, pid;
  int lines = 0, pages = 0;  // lines written, pages begun
};

// indexed: the lines whose index entries are written (-1: all); page
// entries are written for the pages that begin in them.  A report indexed
// whole ends its page index with the entry of the page after its last
// (its line count), so that all its pages count as complete.
StyledReport compile_styled(std::string_view fixture, int indexed, Diagnostics* errors);

}  // namespace qn::tools
