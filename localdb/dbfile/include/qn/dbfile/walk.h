// The retrieval walk: from the current instance of a segment to the next
// instance of a target segment under the current instance of an anchor,
// following the instance pointers and screening each instance by its
// segment's tests; the key search that finds where a new instance of a
// sorted segment goes.
//
// The position lives in the caller's blocks: LINKT (current and previous
// instances, walk positions, walk-mode words, pointer slots), FILSTS (0
// file, 4 page, 8 the data position of the instance looked at: the word
// index of its first data word in BINS2, or minus the record-image word
// position of a virtual one, 12 segment, 28 test result, 32 end-of-walk
// code) and TRACE (0-7 the segments accepted, bit s for segment s from the
// high bit of byte 0; 8 the last segment accepted).  What the step needs
// besides lies in a WalkState that the caller owns and keeps from one
// step to the next.
//
// A page found damaged on the way (a page that another segment owns, an
// instance that does not fit its page, a twin chain that comes back to a
// place it has passed) ends the step with PAGE_DAMAGED; FILSTS 0 and 4
// name the page, and the store is told (RecordStore::damaged).
//
// End-of-walk codes: 0 an instance was delivered; 1 the end of the twin
// chain of the topmost walk segment (a key search: the new instance goes
// after the current one); 2 an empty chain or a parent pointer at the
// topmost walk segment (a key search: first under the parent); 3 no
// further instance.
//
// Walk-mode bits (qn/dbfile/records.h mode_bit): 1 the segment belongs to
// the walk, 2 its fields go to the record image, 3 deliver it, 4 its twins
// in physical order, 5 an empty pointer here ends the walk with 1 or 2, 6
// key search, 8 (a unique cross-reference target) rising from it screens
// the parent: a failed reference passes over the parent's further
// children, 10 an empty chain clears the test result, 11 a parent
// pointer is followed as a move, 12 deliver it (set only by callers that
// ask for it).
#pragma once
#include <cstdint>

#include "qn/dbfile/records.h"

namespace qn::dbfile {

class KeyIndex;

inline constexpr int32_t NAME_NOT_FOUND = 771;
inline constexpr int32_t NO_CURRENT = 773;
inline constexpr int32_t NOT_ON_ONE_PATH = 778;
inline constexpr int32_t KEY_SEGMENT_NOT_CURRENT = 781;

inline constexpr int32_t COMMAND_FST = 5;

struct WalkState {
  int16_t flag = 0;        // 90 after a kept unique, 91 after a kept multiple cross-reference
  int16_t xref_file = 0;   // the file of the segment that looks a cross-reference up
  int16_t last_code = 0;   // the code of the last pointer dispatched
  // Places passed since the walk was set up (resolve_walk, root_reset,
  // key_search): a walk that passes more than its files hold is going
  // round a cyclic chain and ends with DAMAGED, even across calls.
  uint64_t passed = 0;
  uint64_t bound = 0;  // the most places the files held when last counted
  // The loop watch of each segment's twin chain (by segment number): the
  // first place of the chain the walk passed, and one further place moved
  // on to the place reached at doubling distances; a walk that comes to
  // either again is going round a loop.  Each chain entered at its head
  // is watched afresh.
  struct Lap {
    uint16_t first_page = 0, first_slot = 0;  // page 0: none yet
    uint16_t page = 0, slot = 0;
    uint32_t steps = 0, span = 0;  // span 0: no place watched yet
  };
  Lap laps[65];
  // Where the last step left its segment's current instance: a step that
  // starts anywhere else was put there by its caller, and counts its
  // places and watches its chains afresh.
  struct Left {
    int segment = 0;
    int16_t slot = 0;
    uint16_t page = 0;
  } left;
  // A walk set up afresh: nothing passed, no chain watched.
  void restart() {
    passed = 0;
    for (Lap& l : laps) l = Lap{};
  }
  // Whether a step may go to a plain next twin in one move (Step::twin in
  // walk.cpp), and how many steps went so; the tests turn it off to
  // compare the two courses.
  bool shortcut = true;
  uint64_t shortcut_steps = 0;
  // The walk resolve_walk set up last (names and segments), for a caller
  // that asks it again with nothing but steps run on the blocks since:
  // the walk-mode words it wrote then are still in LINKT.
  struct Kept {
    bool valid = false;
    uint8_t anchor[8] = {}, target[8] = {};
    int anchor_segment = 0, target_segment = 0;
  } kept;
};

// Ancestor check: 0 when the higher-numbered of a and b reaches the other
// through parent words (0, the level above the root, reaches every
// segment); else NOT_ON_ONE_PATH.
int32_t ancestor_check(const Blocks& b, int a, int c);

// Resolve TARGET and ANCHOR (8-character names, "SYSTEM" for the level
// above the root) and set the walk up; FILSTS 12 names the start segment.
// command: COMMAND_FST starts at the anchor, anything else where the
// lowest current instance on the path is.
// unchanged: the caller vouches that since the last successful
// resolve_walk on w only steps (step_next, step_continue) ran on the
// blocks; a NEX of the same names then keeps the walk-mode words it set
// up (w.kept) and sets only the positions again.  The answers are those
// of the full set-up.
int32_t resolve_walk(const Db& d, WalkState& w, const uint8_t* anchor_name, const uint8_t* target_name, int command,
                     int* target, int* anchor, bool unchanged = false);

// Root reset: positions on the imaginary instance above the root.
int32_t root_reset(const Db& d, WalkState& w);

// The retrieval step: next (go on from the current position) and
// continue (take the current instance of FILSTS's segment as reached).
int32_t step_next(const Db& d, WalkState& w);
int32_t step_continue(const Db& d, WalkState& w);

// Key search for a new instance of sorted segment s whose fields are in
// LINREC, under the current instance of s's parent (the root: the whole
// file).  End code 0: an instance with the same key is current; 1: the new
// one goes after s's current instance; 2: first under the parent.
// index (when given): the chain's key index (qn/dbfile/key_index.h)
// finds where the walk takes up, so that a search costs about log2(n)
// page reads and two steps; the answers are those of the walk from the
// head.
int32_t key_search(const Db& d, WalkState& w, int s, KeyIndex* index = nullptr);

// The same search going on from s's current instance when that instance
// is live and its key is not past LINREC's (a run of ascending keys then
// costs one or two steps each, not a walk of the chain); otherwise the
// search of key_search from the head.  The current instance must lie
// under the parent's current one: a caller that moves the parent clears
// the positions of its descendants.
// *from_head (when given) tells whether the search started at the head.
// index: as for key_search, for a search from the head.
int32_t key_search_on(const Db& d, WalkState& w, int s, bool* from_head = nullptr, KeyIndex* index = nullptr);

// Position ancestors: the ancestors of s up to (not including) target t
// without a current instance are positioned through the parent pointers.
// *result 1 when s has no current instance, an ancestor could not be
// positioned, or (unless FST) none was.
int32_t position_ancestors(const Db& d, WalkState& w, int t, int s, int command, int* result);

}  // namespace qn::dbfile
