// Creating the database files of a master and setting up the link table
// from their directory pages; removing the dynamically cross-referenced
// segments that the local engine does not serve.
//
// The master is already in the caller's blocks: the segment table (LEVCM),
// the field descriptors (RECDES), the file table (FILCTL) and the DBA
// password (PASSCM 44-51, kept under the key derived from the page key).
// Pages go through the caller's page store.  Every step answers a status
// (0 done) and, when it fails, also leaves it where the open reports it:
// CURRNT 152 (32-bit) the status, CURRNT 144 set, and for a status that
// names a segment or file the 8-character name at CURRNT 8 with its length
// 8 at CURRNT 0.
//
// Statuses: 54 the file's password differs from the master's DBA password;
// 214 more than 64 directory entries; 238 no directory entry of a
// segment's file fits it; 240 no directory entry fits a cross-reference
// child; 322 a segment's stored layout disagrees with the master (or the
// segment table is damaged); 335 a segment has no directory entry; 337 the
// path list would exceed 200 words; the page store's own statuses (219,
// 220, 395) when a page cannot be moved.
#pragma once
#include <cstdint>
#include <functional>

#include "qn/dbfile/blocks.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/directory.h"
#include "qn/dbfile/store.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {

inline constexpr int32_t WRONG_PASSWORD = msgno::DBA_PASSWORD_DIFFERS;
inline constexpr int32_t TOO_MANY_ENTRIES = msgno::TOO_MANY_SEGMENTS;
inline constexpr int32_t NO_FITTING_ENTRY = msgno::XREF_FIELD_NOT_INDEXED;
inline constexpr int32_t NO_XREF_CHILD_ENTRY = msgno::XREF_NO_DIRECTORY_ENTRY;
inline constexpr int32_t LAYOUT_DIFFERS = msgno::DATABASE_DISAGREES;
inline constexpr int32_t NO_DIRECTORY_ENTRY = msgno::DATABASE_NO_DIRECTORY_ENTRY;
inline constexpr int32_t PATH_TOO_LONG = msgno::TOO_MANY_PATHS;

// Formats page 1 of `file` as its directory page (first segment `first`)
// and writes it back through the store.
int32_t format_directory(const Blocks& b, PageStore& store, int16_t file, int first);

// The index code's page store for the indexes of a file.
using IndexPagesOf = std::function<IndexPages*(int16_t file)>;

// Creates the database files of the master: one directory page per file,
// one first page per further segment and per index (formatted as an empty
// root by the index code through index_pages, when given), in an order
// that makes the pages the directory promises the pages allocated.  FUNCM
// 0 is 1 while it runs; all DOS files are closed at the end.
int32_t create_files(const Blocks& b, PageStore& store, const IndexPagesOf& index_pages = {});

// Builds LINKT from the directory page of the current file (FILSTS 0),
// with the segments stored in other files set up from their own files'
// directory pages; fills the index links of the field descriptors and the
// files' highest pages.  Reads pages only.
int32_t setup_from_page1(const Blocks& b, PageStore& store);

// Sets up segment v from the directory page of its own file.
int32_t setup_segment_from_file(const Blocks& b, PageStore& store, int v);

// Removes the dynamically cross-referenced segments (types 5 and 6 with
// word 40 above 0) and their dependants from the segment table: unlinked
// from their parents, their fields' names and index flags cleared, the
// remaining segments renumbered; the FILCTL count of dynamic
// cross-references becomes 0.
void remove_dynamic_xrefs(const Blocks& b);

// The pointer words of a new instance of segment s, in the order of its
// path: an empty chain head for each child (code 1 for a child of type 5,
// 2 for type 6, 3 for any other; dynamic cross-references have none), the
// next twin (code 4, none yet), and below the root level the pointer back
// to `parent` with code 5.  Answers the number of 4-byte words written,
// or -1 when they would pass `room` words or the segment table is damaged.
int new_instance_pointers(const Blocks& b, int s, Pointer parent, uint8_t* out, int room);

// Follows a page chain of `file` from `first` through the trailer's
// next-page words, calling visit for each page until it answers false or
// the chain ends (next page 0).  LAYOUT_DIFFERS when a page lies beyond
// `highest` or the chain runs longer than `highest` pages (it returns to
// a page it has passed); the store's status when a page cannot be read.
int32_t walk_chain(PageStore& store, int16_t file, uint16_t first, uint16_t highest,
                   const std::function<bool(uint16_t page, const uint8_t* buffer)>& visit);

}  // namespace qn::dbfile
