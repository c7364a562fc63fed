// MASMEN: the master-file menu shown before PAINT or RPAINT starts without
// a master named.  The entries, in order: the master in use (when there
// is one), in PAINT mode the no-master entry, the join entry (when a join
// is in force) and the new-master entry, then the master files found
// along the search paths (at most 1000, each name once, the master in use
// not again), shown as their paths without the type.
//
// The answer, in CURRNT bytes 8-87 (blank-filled first) with its length
// in HEADCM word 281:
//   "*"            Esc, length 0 (also when there is nothing to offer)
//   "!"            the no-master entry, length 1
//   " "            the master in use, length 0
//   "NAME "        a master file or the join entry: its name and a blank,
//                  the length counting the blank
//   "NAME "        a new master, length of the bare name, with HEADCM
//                  byte 283 := 1 and RECDES made ready for it: the name at
//                  bytes 28 and 44, the suffix at 36, no fields, LEVCM
//                  without segments.
// A new master's name is 1 to 8 letters, digits or "_" (".MAS" may be
// typed after it) with no directory; anything else is asked again.
#pragma once
#include <string>

namespace qn::design {

// The main routine of MASMEN (after the frame's set-up).
void masmen_main();

// The bare name of a new master typed at the prompt: the name without
// ".MAS" (a name typed without a type gets it), empty when it is no name
// a master can have.
std::string new_master_name(const std::string& typed);

}  // namespace qn::design
