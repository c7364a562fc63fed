// The three files of a styled report, as the outside formatter writes them
// and the styled viewer's document reads them (little-endian throughout).
//
// Report file: one record per report line, back to back in line order.
//
//   | L (2 bytes, signed, 1..32767) | styled line record (L bytes) | L | record | ...
//
// Line index (".lid"): one 8-byte entry per line, entry n for line n.
//
//   | record offset (4, signed) | page number (4, signed) |  ...
//
//   The offset is that of the record's 2-byte length in the report file;
//   the page number is the index of the line's page in the page index.
//
// Page index (".pid"): one 4-byte entry per page, the first line of page p.
//
//   | first line of page 0 (4) | first line of page 1 (4) | ... | first line of the page being written |
//
//   The formatter writes a page's entry when the page begins, so the file
//   holds one entry more than the pages that are complete.
//
// Index names: everything from the last "." of the report's name part on is
// replaced by ".lid" and ".pid" (R1234.TMP: R1234.lid, R1234.pid); a name
// part without a "." gets the extension appended (R1234: R1234.lid), so the
// names are always derivable and never the report's own.  A "." in a
// directory does not count.
#pragma once
#include <cstdint>
#include <string>

#include "qn/bytes.h"

namespace qn::styfile {

// A record in the report file.
inline constexpr At<int16_t> RECORD_LENGTH{0};
inline constexpr uint32_t RECORD_HEAD = 2;  // the record's bytes follow its length
inline constexpr int kMinRecord = 1;
inline constexpr int kMaxRecord = 32767;

// An entry of the line index.
namespace lid {
inline constexpr At<int32_t> OFFSET{0};
inline constexpr At<int32_t> PAGE{4};
inline constexpr uint32_t BYTES = 8;
}  // namespace lid

// An entry of the page index.
namespace pid {
inline constexpr At<int32_t> FIRST_LINE{0};
inline constexpr uint32_t BYTES = 4;
}  // namespace pid

// The index name for a report name and an extension (".lid", ".pid").
inline std::string index_name(const std::string& report, const char* ext) {
  const size_t slash = report.find_last_of("\\/:");
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = report.rfind('.');
  if (dot == std::string::npos || dot < name) return report + ext;
  return report.substr(0, dot) + ext;
}

}  // namespace qn::styfile
