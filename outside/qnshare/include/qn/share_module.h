// QNSHARE, the engine's shared-routine module: here the LET command and
// the module's table refresh.  The engine reaches LETCTL through CHAIN
// and the refresh export by its module name.
//
// The LET command (LETCTL, chained after the word LET has been read):
//   LET word = text          defines word (redefining it replaces it);
//                            the text is the rest of the line after "="
//                            without its leading and trailing blanks
//   LET                      alone: each following line is "word = text"
//                            until a line END (or RUN, QUIT)
//   LET CLEAR                removes every LET word
//   LET CLEAR word ...       removes the words named
// In a text, #1 to #9 stand for the words that follow the LET word where
// it is used (argument 1 to 9), and "|" splits the text into lines: the
// first takes the LET word's place, the others are read as the following
// lines, the rest of the line where the word stood following the last.
// A definition without a word or without "=" is refused with message 2
// and the error flag.
//
// The pools it builds in LETCM for the scanner: a name pool of entries
// (length byte, word, 3-byte offset of the text, flag byte) in chains by
// word length (1 to 11, and 12 and longer in the last chain, which ends
// with a 0 byte), each chain in ascending order; a text pool of entries
// (length byte, text) where argument k is the marker byte 0x01 followed by
// the byte k (a typed text holds no control characters, so no other
// marker is ever found); a buffer of pending lines of 4096 bytes.  Each pool
// is a core block whose first 4 bytes hold its size; the LETCM addresses
// point behind them.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/work_storage.h"

QN_EXPORT void LETCTL();
// Starts the engine's own data file of the description in force (CHAIN
// routine): creates the files of the description when the first is
// missing, and afresh for a run that only prepares the file (FUNCM 0 = 7),
// then sets up the link table from page 1.  A failure leaves its status
// in CURRNT 152 with the error flag (CURRNT 144) and is reported.
QN_EXPORT void QRNFST();

// Work storage: GETSP (chain head, size, address out) takes size + 32
// bytes of engine core, a 16-byte header (label "GETSP   ", the previous
// chain head, the whole size) before the caller's storage; the head names
// the new block's link word (header byte 8), address 0 when there is no
// room.  FREESP (chain head) releases the chain and clears the head.
QN_EXPORT void GETSP(int32_t* head, const int32_t* size, int32_t* address);
QN_EXPORT void FREESP(int32_t* head);
// The record layer's work areas (name, 9, 9): the walk state and the
// positions the record layer left are let go, so that every position is
// then the caller's own, and the core chain of the memory context in force
// (the compiled statements) is released.
QN_EXPORT void RLCSA(const uint8_t* name, const int16_t* a, const int16_t* b);
// MODSET: prepares an update run.  Each segment marked in PARMS 0-7 or
// 16-23 (every segment when neither marks one) takes walk-mode bits 1, 2,
// 3 and 5 (in the walk, fields to the record image, delivered, the end of
// its chain ends a read), the others lose them; bits 4, 6, 10, 11 and 12
// are cleared; FILSTS 28 and 32 are 0 and the record layer's kept
// positions are let go.  FINIT (field set): a segment brings its fields
// into the record image (bit 2) when one of them is in the set.  TABSET:
// the walk of a record-by-record reader over the active segments (LEVCM
// 4-11): each takes bits 1 and 2, bit 3 when it has no active child, bit
// 5 at the root; bit 12 stays as the caller set it, the others are
// cleared.  Then, since the caller may have changed or restored link-table
// entries, the pointer slots of each current instance are read again from
// its page and the positions become the record layer's own (a next read
// steps on).
QN_EXPORT void MODSET();
QN_EXPORT void FINIT(const uint8_t* field_set);
QN_EXPORT void TABSET();
// RETVW1 (segment count, segment table at LEVCM 12, 1280-byte area, out
// count kept): the first 20 bytes of each segment's table entry (level,
// parent, type, OCCURS, data length, fields, pointer words, first child,
// next sibling) go to the area, 20 bytes a segment; RETVW2 (area, segment
// table, segment count) puts them back, so that the computing of
// navigation links between them leaves the table as it was.  A count
// outside 1-64 keeps nothing (out count 0) and restores nothing.
QN_EXPORT void RETVW1(const int32_t* count, const uint8_t* segment_table, uint8_t* area, int32_t* kept);
QN_EXPORT void RETVW2(const uint8_t* area, uint8_t* segment_table, const int32_t* count);
// Bit maps (bit 1 = high bit of byte 0): FIRSTB the first set bit of
// count bits (0 none); ISBTS 1 when a bit from first to last is set;
// PTOL the segments set in a 64-bit segment map as a list.
QN_EXPORT void FIRSTB(const int32_t* count, const uint8_t* map, int32_t* number);
QN_EXPORT int32_t ISBTS(const int32_t* first, const int32_t* last, const uint8_t* map);
QN_EXPORT void PTOL(int32_t* list, int32_t* count, const uint8_t* map, const int32_t* mode);
// Fields first..last of record images, placed by the descriptors: RCLC 0
// when two images hold the same values (the RECDES descriptors); SFINIT
// resets them (alphanumeric fields to blanks, the others to zeros); DEPRS
// moves them from instance data (descriptor word 52) into a record
// (word 58).
QN_EXPORT int32_t RCLC(const int32_t* first, const int32_t* last, const uint8_t* a, const uint8_t* b);
QN_EXPORT void SFINIT(const int32_t* first, const int32_t* last, uint8_t* record, const uint8_t* descriptors);
QN_EXPORT void DEPRS(const int32_t* first, const int32_t* last, const uint8_t* instance, uint8_t* record,
                     const uint8_t* descriptors);
// Page buffers first..last of the engine's cache hold no page any more.
QN_EXPORT void ZBINS(const int32_t* first, const int32_t* last);
// Updates of the engine's own database (every page through the pool of
// BINS and BINS2; a failure leaves its status in CURRNT 152 with the error
// flag).  INREC (segment, segment map, rest length, rest text): the new
// instances of segment and of the deeper segments marked in the map, from
// LINREC, each at its key's place; a key that is there already gives 430
// in CURRNT 152 and stores nothing.  DELREC (segment, work area of at
// least 3120 bytes): LINKT's first 3120 bytes go to the work area, then
// the current instance is deleted with its dependants (STATCM 40 counts
// them).  OUTCHK: 786 in CURRNT 152 (and FILSTS 32 = 3) when the current
// instance of FILSTS 12's segment is gone.
QN_EXPORT void INREC(const int32_t* segment, uint8_t* segment_map, const int32_t* length, const uint8_t* text);
QN_EXPORT void DELREC(const int32_t* segment, uint8_t* work);
QN_EXPORT void OUTCHK();
// OUTREC: the next instance of the walk the link table describes, its
// fields in DATREC, FILSTS 32 the outcome (0 read), TRACE 0-7 the
// segments brought.  The walk always steps on from FILSTS 12's segment at
// its read cursor; FILSTS 28 is that instance's screening result (1: the
// step enters its dependants' chains; 0: it passes them by), which every
// read leaves as 1 on the instance it delivers.  OUTRC2: the same, the
// current instance of FILSTS 12's segment taken as reached.  TABSET: the walk-mode bits of a
// record-by-record reader over the active segments (LEVCM 4-11).  UPREC (segment,
// field map): the marked fields of the segment go from LINREC into its
// current instance (STATCM 36 counts it).
QN_EXPORT void OUTREC();
QN_EXPORT void OUTRC2();
QN_EXPORT void TABSET();
QN_EXPORT void UPREC(const int32_t* segment, const uint8_t* field_map);
// PACTES (entry; field, relation, storage type, number of values, the
// field's offset in the stored instance, stored length, text length,
// address of the first value, next test): fills a 16-byte screening test
// entry as the walk's tests read it; for CO and OM (9, 10) the text
// length - 1 follows as a word, the text after it is the caller's.
QN_EXPORT void PACTES(uint8_t* entry, const int32_t* field, const int32_t* relation, const int32_t* type,
                      const int32_t* count, const int32_t* offset, const int32_t* stored_length,
                      const int32_t* length, const int32_t* value_address, const int32_t* next);
// Pointer words (page, position 0-1023, kind 0-63, as stored): UPOINT
// (word; out kind, position, page), NPOINT (out word; kind, position,
// page), 0 for values that do not fit.
QN_EXPORT void UPOINT(const uint32_t* word, int32_t* kind, int32_t* position, int32_t* page);
QN_EXPORT void NPOINT(uint32_t* word, const int32_t* kind, const int32_t* position, const int32_t* page);
// OUTRC2: the next instance of the chain of FILSTS 12's segment from its
// link entry's position.  A position the caller has set to be read (saved
// position, LINKT entry bytes 4-7, 0: the first instance of a chain; or
// any other place than the record layer left the segment at, such as an
// index candidate) is read and screened where it stands, the walk going
// on along the chain when it fails its tests; from the instance the
// record layer delivered last, the walk steps on to its next twin.  An
// instance delivered without a known predecessor gets saved slot -1, so
// that a next call steps on.  Values in DATREC, FILSTS 32 the outcome, as
// OUTREC.
QN_EXPORT void OUTRC2();
// The index routines.  An index is named by its root page (byte 16 of
// its link-table entry) in a file: FILSTS 0 for INDQUE, the last argument
// for INDOTM.  INDQUE (index; out key type, out key length): what the
// index's root holds, 0 and 0 when the page is no index root.  REVBIT
// (key, length, descending flag, storage type; out 1 usable, 0 not): a
// key is searched for in the form its field holds it; it is unusable when
// its length or type does not fit an index or a real key is not a number.
// INDOTM (index, type, length, key, candidate list, search kind 5, out
// count, out more flag, file): the pointer words of the instances whose
// key equals the key, at most 444 in one call; count and more flag are the
// first two words of the caller's 28-byte search header, whose words from
// byte 4 keep where a search with more candidates stands (the next call
// with the more flag set goes on; a zeroed header starts afresh).  A
// damaged index leaves its status in CURRNT 152 with the error flag.
QN_EXPORT void INDQUE(const int32_t* index, int32_t* key_type, int32_t* key_length);
QN_EXPORT void REVBIT(uint8_t* key, const int32_t* length, const int32_t* flag, const int32_t* type, int32_t* usable);
QN_EXPORT void INDOTM(const int32_t* index, const int32_t* type, const int32_t* length, const uint8_t* key,
                      int32_t* candidates, const int32_t* kind, int16_t* count, int16_t* more, const int32_t* file);
QN_EXPORT void QNSHARE(const uint8_t* table);

namespace qn::share {

inline constexpr int kLongestChain = 12;
inline constexpr int32_t kPendingBytes = 4096;
// "#1" to "#9" in a typed text; stored as kMarker and the byte k.
inline constexpr char kParameterSign = '#';
inline constexpr char kMarker = '\x01';
inline constexpr char kLineSplit = '|';

// The area RETVW1 and RETVW2 share.
inline constexpr uint32_t kNavigationArea = 1280;
// INDOTM's search kind: every entry of one key.
inline constexpr int32_t kEqualKey = 5;

// QRNFST's work: the status (0 done); create false only sets up.
int32_t start_data_file(bool create);

}  // namespace qn::share
