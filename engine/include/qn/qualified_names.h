// Qualified field names, field queries and added fields.
//
// A description may join several files (each a tag of RECSUF with its own
// range of fields) and hold fields of one name in several segments.  A
// qualified name is tag name, qualifier character (PENVIR 540), segment
// name (its second name when it has one), qualifier character, field
// name, each part present or not.  These routines resolve such names,
// work out and build the qualification a field's name needs, walk the
// fields in name order, keep the tag table, add computed fields to the
// current description and switch the engine between short and long field
// names.
//
// Conventions as in qn/field_names.h: arguments by reference, integers
// 32-bit, field numbers from 1; the short forms use the engine's default
// name table, the _H_ forms take one first.
//
// Qualification values (QFQUAL): positive = the qualifier is needed (the
// value is the tag or segment number), negative = not needed (minus the
// number), 0 = the field has none.
#pragma once
#include <cstdint>

#include "qn/api.h"

// Field number of the qualified or plain name among the fields first ..
// first + count - 1; 0 absent, -1 ambiguous, -2 a second match (flag 4).
// Flags: bit 0 search backwards, bit 1 exact names only, bit 2 also check
// that the match is the only one.  Qualifiers are understood with long
// names on.
QN_EXPORT int32_t QLKPXA(const int32_t* flags, const int32_t* first, const int32_t* count,
                         const uint8_t* name, const int32_t* length);
// The next field in name order (0 on entry starts; 0 at the end); stored
// back and returned.
QN_EXPORT int32_t QFNEXT(int32_t* field);
// Kind 1 the name, 7 the alias.
QN_EXPORT void QFQUAL(const int32_t* field, const int32_t* kind, int32_t* tag, int32_t* segment,
                      int32_t* return_code);
// Appends the qualified name at the given length (advanced; never past
// the longest name length); return code 1 for a tag, segment or field
// that does not exist.
QN_EXPORT void QFMAKE(const int32_t* field, const int32_t* kind, const int32_t* tag,
                      const int32_t* segment, uint8_t* buffer, int32_t* length,
                      int32_t* return_code);
QN_EXPORT void QFNAME(const int32_t* field, uint8_t* buffer, int32_t* length, int32_t* return_code);
QN_EXPORT void QFXNME(const int32_t* kind, const int32_t* field, uint8_t* buffer, int32_t* length,
                      int32_t* return_code);
// Mode 1, 2, 10 or 11 (11 the alias) adjusts the qualification for the
// guided tools.
QN_EXPORT void QFMURL(const int32_t* field, const int32_t* mode, uint8_t* buffer, int32_t* length,
                      int32_t* return_code);
// A listing entry: the name, "/" and the text when one is given, and with
// long names " REDEFINES " and the qualified name when the name alone
// finds another field; return code 1 when the entry does not fit.
QN_EXPORT void QFWITH(const int32_t* field, const int32_t* buffer_length, uint8_t* buffer,
                      int32_t* length, const uint8_t* text, const int32_t* text_length,
                      int32_t* return_code);

// ---- The tag table ---------------------------------------------------------

QN_EXPORT void QFITAG();
// Adds a tag with that second name and range; the table holds 17 tags
// and a further one is refused.
QN_EXPORT void QFSTAB(const uint8_t* name, const int32_t* first, const int32_t* count);
QN_EXPORT void QFSTAG(const uint8_t* name, const int32_t* tag);
// Tag t's second name (8 characters, length 8); return code 1 for a tag
// that does not exist.
QN_EXPORT void QFTBLN(const int32_t* tag, uint8_t* name, int32_t* length, int32_t* return_code);
// Field n's segment (from its descriptor) and its tag (0 when none).
QN_EXPORT void GETSGT(const int32_t* field, int32_t* tag, int32_t* segment);

// ---- Added fields ------------------------------------------------------------

// Add a computed field to the current description: the name (SETFLD 12
// characters, SETLFN of the given length, SETFL2 up to its last non-blank;
// SETFL2 with kind 1 and a positive segment also takes an alias from the
// same text), the 8-character format, the segment and one flag byte.
// Refusals (messages 338, 239, 336, or a description that cannot grow) set
// the error flag and leave the description as it was.
QN_EXPORT void SETFLD(const uint8_t* name, const uint8_t* format, const int32_t* segment,
                      const uint8_t* flag);
QN_EXPORT void SETLFN(const uint8_t* name, const int32_t* length, const uint8_t* format,
                      const int32_t* segment, const uint8_t* flag);
QN_EXPORT void SETFL2(const uint8_t* name, const uint8_t* format, const int32_t* segment,
                      const uint8_t* flag, const int32_t* kind);

// Switches the engine's field-name mode; a change drops every loaded
// description.
QN_EXPORT void FLDMODE(const int32_t* old_switch, const int32_t* new_switch,
                       const int32_t* old_character, const int32_t* new_character);

// ---- Forms over a name table of the caller's --------------------------------

QN_EXPORT int32_t _H_QLKPXA(uint8_t* table, const int32_t* flags, const int32_t* first,
                            const int32_t* count, const uint8_t* name, const int32_t* length);
QN_EXPORT void _H_QFMAKE(uint8_t* table, const int32_t* field, const int32_t* kind,
                         const int32_t* tag, const int32_t* segment, uint8_t* buffer,
                         int32_t* length, int32_t* return_code);
QN_EXPORT void _H_QFNAME(uint8_t* table, const int32_t* field, uint8_t* buffer, int32_t* length,
                         int32_t* return_code);
QN_EXPORT void _H_QFMURL(uint8_t* table, const int32_t* field, const int32_t* mode,
                         uint8_t* buffer, int32_t* length, int32_t* return_code);
QN_EXPORT int32_t _H_QFNEXT(uint8_t* table, int32_t* field);
