// What the record layer's routines share: QNCORE's page cache bound by
// name, and the library's view of the engine's database for one call.
#pragma once
#include <cstdint>

#include "qn/commons.h"
#include "qn/dbfile/engine_store.h"
#include "qn/dbfile/key_index.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/walk.h"

namespace qn::share {

// FINDBK, CLOSBK, CLOTST and BASBK of QNCORE, bound by name.
dbfile::EngineCache engine_cache();

// The engine's blocks as the COMMON table names them, resolved again only
// when the table names other blocks or a block was made, resized or freed
// since the last call.  The view is kept for the run and read in place by
// every call of the record layer (a later look-up that resolves it again
// updates it for those holding it).
const dbfile::Blocks& engine_blocks();

// The integer addresses of the test records, resolved as the engine
// resolves them (nullptr for one that names nothing).
const uint8_t* resolve_address(uint32_t address, uint32_t n);

// The database-file library over the engine's blocks and its page cache:
// the instance code reads and writes the very buffers FINDBK hands out and
// the disk I/O is QNCORE's.  Changed pages are written back when the call
// ends (flush()), as the engine's own updates do.
struct EngineDb {
  const dbfile::Blocks& b = engine_blocks();
  dbfile::EngineCache cache = engine_cache();
  dbfile::EngineStore store{b, cache};
  dbfile::Db db{b, store, resolve_address};
  bool bound() const { return cache.bound(); }
  int32_t flush() { return store.flush_all(); }
};

// True while a run defers the write-back of changed pages.
bool write_back_deferred();

// The walk state of the engine's record layer, kept from call to call.
dbfile::WalkState& walk_state();

// The key index of the run (qn/dbfile/key_index.h): the chains of sorted
// segments searched by key since the run's set-up, kept true by every
// store, delete and key change of the record layer, and let go with the
// positions (forget_positions) and at the run's close.
dbfile::KeyIndex& key_index();

// The position of each segment's current instance as the record layer
// left it after its last call.  A position the caller has changed since is
// one it has set itself (the first instance of a chain, an index
// candidate, a re-positioned root), to be read where it stands.
void remember_positions();
bool left_as_it_was(int32_t segment);
// A match of segment s found no instance, its search going on from s's
// current instance and ending on that same instance (the key goes right
// after it): remembered with the key and FILSTS as the search left them,
// until the record layer's next call.  The insert that follows, with no
// other call of the record layer, every position and the key unchanged and
// FILSTS as the search left it, would search again from that instance and
// end where it stands; no_match_stands(s) answers whether that holds
// (once: it forgets the match) and then puts back the search's segment and
// outcome words.
void remember_no_match(int32_t s);
bool no_match_stands(int32_t s);
// Forgets them all (and the walk's count of places passed, and the key
// index): every position is then taken as the caller's own.
void forget_positions();

// The look-up of cross-reference segment s starts (LUINIT) for the
// description in force: after each read of an instance of s's parent in a
// MODIFY run, s's instance is looked up and its fields go to DATREC.
// forget_look_ups: none is looked up (a data file started afresh, the
// record layer's work areas released).
void start_look_up(int32_t segment);
void forget_look_ups();

}  // namespace qn::share
