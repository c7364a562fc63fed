// Field-name tables: the routines through which every engine library
// finds the fields and segments of the current description (RECDES,
// LEVCM) by name.
//
// A field's 12-character name and alias stand in its 72-byte descriptor.
// With long field names on (PENVIR 536 non-zero) names and aliases of up
// to the longest name length (LONGCM 0, 66) are also kept in the long-name
// table of RECSUF: a slot per field (lengths and far pointers into the
// name pool) and an index of 16-bit words sorted by text, searched by
// halving.  Without long names every look-up walks the descriptors with
// the table look-ups of the primitives (LKP, LKPA, LKPXA).
//
// Conventions:
// - Every argument is passed by reference; integer arguments and results
//   are 32-bit, except where FLDNAM and FLDNM0 say 16-bit.
// - Field numbers and segment numbers count from 1.  The range look-ups
//   search the fields first .. first + count - 1 (from the last one back
//   when the direction is non-zero) and give a position in that range
//   (1 = first), 0 when absent, -1 when an abbreviation is ambiguous.
// - Names are compared over the shorter length, the rest of the longer
//   one against blanks: a name with a length equals the same name padded.
// - Item 1 is the name, item 7 the alias (the descriptor text at byte
//   2k - 2 for item k).
// - Texts handed out are blank-padded to the longest name length unless a
//   routine says otherwise; nothing is NUL-terminated.
// - A field or segment number outside its block gives "absent" (length 0,
//   result 0) and writes nothing.
#pragma once
#include <cstdint>

#include "qn/api.h"

// ---- Look-ups over a range of fields -------------------------------------

// The field whose name is the given name (a text of the longest name
// length).
QN_EXPORT int32_t RLKP(const int32_t* direction, const int32_t* first, const int32_t* count,
                       const uint8_t* name);
// The same for a 12-character name: a longer name matches only when its
// characters after the twelfth are blanks.
QN_EXPORT int32_t RLKP12(const int32_t* direction, const int32_t* first, const int32_t* count,
                         const uint8_t* name);
// Names and aliases.
QN_EXPORT int32_t RLKPA(const int32_t* direction, const int32_t* first, const int32_t* count,
                        const uint8_t* name);
QN_EXPORT int32_t SLKPA(const int32_t* direction, const int32_t* first, const int32_t* count,
                        const uint8_t* name, int32_t* result);
// Exact name or alias, else the one field whose name or alias begins with
// the name's length characters; -1 when two fields do.
QN_EXPORT int32_t RLKPXA(const int32_t* direction, const int32_t* first, const int32_t* count,
                         const uint8_t* name, const int32_t* length);
QN_EXPORT int32_t SLKPXA(const int32_t* direction, const int32_t* first, const int32_t* count,
                         const uint8_t* name, const int32_t* length, int32_t* result);
// Kind 1 names, 7 aliases, any other both (names first); the kind that
// matched (1 or 7) is stored back.
QN_EXPORT int32_t SLKPF(const int32_t* direction, const int32_t* first, const int32_t* count,
                        int32_t* kind, const uint8_t* name, int32_t* result);
// The name made of the first prefix-length characters (at most 4) of the
// range's last field name followed by the text.
QN_EXPORT int32_t SLKPP(const int32_t* direction, const int32_t* first, const int32_t* count,
                        const uint8_t* text, const int32_t* prefix_length, int32_t* result);
// The 12-character name compared with field n's name (item 1) or alias
// (item 7): -1, 0, +1.
QN_EXPORT int32_t CMPFN(const uint8_t* name, const int32_t* item, const int32_t* field);

// ---- Fetching and storing names ------------------------------------------

QN_EXPORT void GETNAM(uint8_t* buffer, int32_t* length, const int32_t* field);
QN_EXPORT void GETALI(uint8_t* buffer, int32_t* length, const int32_t* field);
QN_EXPORT void GETXNM(const int32_t* item, uint8_t* buffer, int32_t* length, const int32_t* field);
// A negative length stands for the text up to its last non-blank within
// the longest name length; a longer text is cut to that length.
QN_EXPORT void SETNMB(const uint8_t* text, const int32_t* length, const int32_t* field);
QN_EXPORT void SETALB(const uint8_t* text, const int32_t* length, const int32_t* field);
QN_EXPORT void SETXNB(const int32_t* item, const uint8_t* text, const int32_t* length,
                      const int32_t* field);
// Where item k of field n is (a far pointer) and how long it is.
QN_EXPORT void GETINF(const int32_t* item, const int32_t* field, uint32_t* text, int32_t* length);
// Enters field n's long name or alias into the index.
QN_EXPORT void IN2FLD(const int32_t* field, const int32_t* item);
// Removes from the long-name table every field above n.
QN_EXPORT void SHRFLD(const int32_t* count);
// Removes the long names and aliases of fields first to last.
QN_EXPORT void LFNDELFLD(const int32_t* first, const int32_t* last);
// Frees the name pool and empties the long-name table.
QN_EXPORT void RLSNAM();
// Frees the long-text pool and the segment second-name table.
QN_EXPORT void RLSPLS();

// ---- The long-text pool --------------------------------------------------

// Stores a text in a 12-byte handle: in the handle itself up to 12
// characters (any text, cut to 12, without long names), else in the pool.
QN_EXPORT void PUTPOL(const uint8_t* text, const int32_t* length, uint8_t* handle);
QN_EXPORT void GETPOL(uint8_t* buffer, int32_t* length, const uint8_t* handle);
// Releases the handle's text (its block goes with its last text) and
// zero-fills the handle.
QN_EXPORT void RLSPOL(uint8_t* handle);

// ---- Segments ------------------------------------------------------------

// The segment of that name whose fields lie in the range; 0 when none.
QN_EXPORT int32_t SEGLKP(const int32_t* first, const int32_t* count, const uint8_t* name,
                         const int32_t* length);
// Segment s's name (8 characters, or its long name) and its length.
QN_EXPORT void GETSEG(uint8_t* buffer, int32_t* length, const int32_t* segment);
QN_EXPORT void LFNSETSEG(const uint8_t* name, const int32_t* length, const int32_t* segment);
// Second names of segments (long names only; without them these change
// nothing and give 0).  GETSG2 gives the second name, else the name, in
// 8 characters, and its length (also its result).
QN_EXPORT int32_t SETSG2(const uint8_t* name, const int32_t* length, const int32_t* segment);
QN_EXPORT int32_t GETSG2(uint8_t* buffer, int32_t* length, const int32_t* segment);
// s non-zero: the entry of segment s gets w with bit 14 set as its first
// word; s = 0: bits 14 and 15 are cleared in every entry.
QN_EXPORT int32_t CHGSG2(const int32_t* segment, const int32_t* word);

// ---- Fields named in procedures ------------------------------------------

// The field a procedure means by the name (names, aliases, abbreviations,
// qualifiers; the fields the procedure added first; "THE" before a name;
// plurals with context 3; the file's field of the same record position
// with context 15; "U2" fields refused with message 52 unless context 10).
QN_EXPORT int32_t FLDNAM(const int16_t* length, const uint8_t* name, int32_t* field,
                         const int16_t* context);
// The same, restricted: r > 0 to fields of field r's tag, r < 0 to fields
// of field -r's segment (message 104 when none is found).
QN_EXPORT int32_t FLDNM0(const int16_t* length, const uint8_t* name, int32_t* field,
                         const int16_t* context, const int16_t* restriction);

// ---- Forms over a name table of the caller's --------------------------------

QN_EXPORT void _H_GETNAM(uint8_t* table, uint8_t* buffer, int32_t* length, const int32_t* field);
QN_EXPORT void _H_GETALI(uint8_t* table, uint8_t* buffer, int32_t* length, const int32_t* field);
QN_EXPORT void _H_SETNMB(uint8_t* table, const uint8_t* text, const int32_t* length,
                         const int32_t* field);
QN_EXPORT int32_t _H_SEGLKP(uint8_t* table, const int32_t* first, const int32_t* count,
                            const uint8_t* name, const int32_t* length);
QN_EXPORT void _H_GETSEG(uint8_t* table, uint8_t* buffer, int32_t* length, const int32_t* segment);
QN_EXPORT void _H_GETSGT(uint8_t* table, const int32_t* field, int32_t* tag, int32_t* segment);
// Frees every long-name structure of the table's description: the name
// pool, the segment second-name table, the index and the slot array.
QN_EXPORT void _H_RLSLFN(uint8_t* table);
