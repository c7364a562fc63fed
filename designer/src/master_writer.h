// The master-file writer: the new master the user described while
// painting (its segments in LEVCM, its fields in RECDES) written as the
// master file NAME.MAS through QNSHARE's line files under the ddname
// "PAINT   ".
//
// The records, one line each:
//   FILENAME=name, SUFFIX=suffix
//   SEGNAME=name, SEGTYPE=type[key count][, PARENT=name]   (per segment)
//   FIELDNAME=name,alias,format[, FIELDTYPE=I],$           (per field)
// The keywords are the lines of message 700, the segment types those of
// message 614 (S for type 2, U for type 3, SH otherwise); a U segment
// has no key count.  A segment's key fields (record word 54 set) come
// first, since the count n of "Sn" makes the first n fields the keys, then
// the others, each group in RECDES order.  Names are cut at their first
// blank.
#pragma once
#include <string>
#include <vector>

namespace qn::design {

// The master's lines as they are written (without their CR LF).
std::vector<std::string> master_file_lines();

// Writes the master: 1 written, 0 not (a text missing, or the file-error
// pop-up "003": the file could not be opened, a record or the close
// failed; the master on disk is then as it was).
int write_master_file();

}  // namespace qn::design
