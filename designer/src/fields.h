// The painter's field table and temporary-field table, and the look-ups
// of fields by name, by canvas position and by screen cell.
//
// The field table: at most 1000 entries of 15 bytes, packed in table
// order in one block of the memory chain; an entry is removed by moving
// the later ones down.
//
//   +0  id (16 bits signed): > 0 a master field's number (1-based entry of
//       RECDES's field list), <= 0 minus the index of a temporary field
//   +2  width in cells (16 bits; PAINT mode: the marker cells included)
//   +4  line (8 bits, 1-based canvas line)
//   +5  column (8 bits): RPAINT the 0-based column of the first 0xF9 cell,
//       PAINT the 1-based column of the leading 0xFF marker
//   +6  flags: 0x02 turnaround, 0x04 display only, 0x08 no closing ">",
//       0x10 own colour, 0x40 the alias name used
//   +7  far pointer to a 13-byte label copy in the chain, or 0
//   +11 number written in parentheses after the name (16 bits)
//   +13 rows of a multi-row field (0: one row)
//   +14 keyword index 1-11 (0: none)
//
// A field covers lines line .. line + max(rows, 1) - 1.
//
// The temporary-field table: entries of 15 bytes (a 13-byte name, 12
// characters and a NUL; the length; the flag written as "&&"), entry j
// (from 1) the j-th entry below a fixed base, so that temporary field j and
// field id -j meet without an index; the next free index starts at 1.
#pragma once
#include <cstdint>
#include <string>

#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::design {

namespace fieldrec {
inline constexpr At<int16_t> ID{0};
inline constexpr At<uint16_t> WIDTH{2};
inline constexpr At<uint8_t> LINE{4};
inline constexpr At<uint8_t> COLUMN{5};
inline constexpr At<uint8_t> FLAGS{6};
inline constexpr At<uint32_t> LABEL{7};
inline constexpr At<uint16_t> NUMBER{11};
inline constexpr At<uint8_t> ROWS{13};
inline constexpr At<uint8_t> KEYWORD{14};
inline constexpr uint32_t BYTES = 15;
}  // namespace fieldrec

namespace temprec {
inline constexpr uint32_t NAME = 0;
inline constexpr uint32_t NAME_BYTES = 13;
inline constexpr At<uint8_t> LENGTH{13};
inline constexpr At<uint8_t> FLAG{14};
inline constexpr uint32_t BYTES = 15;
}  // namespace temprec

// What the designer reads of a master field record besides its name,
// alias, format and segment (qn/blocks/recdes.h).
namespace masterfield {
inline constexpr At<uint8_t> ROWS{44};
inline constexpr At<uint8_t> WIDTH_LESS_1{45};
inline constexpr At<uint8_t> MARK{66};
inline constexpr At<uint8_t> KIND{69};
inline constexpr uint8_t KIND_MULTIROW = 0x80;
}  // namespace masterfield

// The engine's title chain: blocks of a far pointer to the next block (0
// ends the chain) and entries of field number (0 ends the block), a word,
// the text length and the text.
namespace titlechain {
inline constexpr At<uint32_t> NEXT{0};
inline constexpr uint32_t ENTRIES = 4;
inline constexpr At<uint16_t> NUMBER{0};
inline constexpr At<uint16_t> LENGTH{4};
inline constexpr uint32_t TEXT = 6;
}  // namespace titlechain

inline constexpr int kMaxFields = 1000;
// The readers stop at more than 100 temporary fields; the table holds the
// 101st so that they can tell.
inline constexpr int kMaxTemporaryFields = 101;
inline constexpr int kNameChars = 12;
inline constexpr int kLabelBytes = 13;

inline constexpr uint8_t kFlagTurnaround = 0x02;
inline constexpr uint8_t kFlagDisplayOnly = 0x04;
inline constexpr uint8_t kFlagNoClose = 0x08;
inline constexpr uint8_t kFlagOwnColour = 0x10;
inline constexpr uint8_t kFlagAlias = 0x40;

// One field entry as a value.
struct FieldEntry {
  int16_t id = 0;
  uint16_t width = 0;
  uint8_t line = 0, column = 0, flags = 0;
  farptr label = 0;
  uint16_t number = 0;
  uint8_t rows = 0, keyword = 0;
  int last_line() const { return line + (rows > 0 ? rows : 1) - 1; }
  bool covers(int l) const { return l >= line && l <= last_line(); }
};

// ---- the field table (indexes from 0) --------------------------------------------
// Both tables are set up by canvas_start (canvas.h).
void field_tables_start();
void field_tables_clear();
int field_count();
FieldEntry field_get(int index);
void field_set(int index, const FieldEntry& entry);
// Appends an entry; -1 (nothing changed) when the table holds 1000.
int field_append(const FieldEntry& entry);
// Removes entry index, its label released, the later entries moving down.
void field_erase(int index);
// A 13-byte label copy in the chain of up to 12 characters of text.
farptr label_copy(const std::string& text);
std::string label_text(farptr label);

// ---- the temporary-field table (indexes from 1) ----------------------------------
int temp_next();
void temp_set_next(int next);
// Adds a temporary field; its index, 0 when the table is full.
int temp_add(const std::string& name, int length, int flag);
std::string temp_name(int j);
int temp_length(int j);
int temp_flag(int j);
int temp_find(const std::string& name);
// Removes temporary field j: the later ones move down one index and every
// field id below -j grows by 1.
void temp_remove(int j);

// ---- look-ups by name ------------------------------------------------------------
// Compares two names of at most 12 characters, a blank or NUL ending
// either: 0 equal, 1 when b's first differing character is lower, else -1.
int field_name_compare(const char* a, const char* b);
// Appends a word (at most 12 characters, up to its first blank) to the
// NUL-ended text; answers the 12 less the characters appended.
int field_name_append(char* text, const char* word);
// count bytes into buffer, the text ended (NUL) at the first blank.
void field_word_copy(char* buffer, const char* source, int count);
// A master field whose name (or alias: the flag set) equals the name: its
// number, remembered as the current record; else a temporary field of that
// name: minus its index; else 0.
int field_lookup(const char* name, bool* alias);
int current_master_field();
// The field's title from the title chain (set_title_chain); its length,
// 0 when it has none.
int field_title(std::string* text, int field);
void set_title_chain(farptr first_block);
// The display width FSIZE gives the field's format: its third length in
// RPAINT mode, its fourth in PAINT mode.
int field_width(int field);
// 0 when the field's segment type is above 4, else 1 (also below 1).
int field_is_plain_segment(int field);
// The 1-based number of the segment of that 8-character name, 0 when none.
int segment_by_name(const char* name);
int master_field_count();

// ---- the field table as rows are deleted, inserted and cut ------------------------
// Fields on the cursor's line are removed and those below move up a line.
void fields_row_deleted();
// Fields on lines beyond the line count - n are removed; fields on or
// below the cursor's line move down n lines.
void fields_rows_inserted(int n);
// Fields on the cursor's line whose first cell lies right of the cursor's
// canvas column are removed.
void fields_cut_right();
// Removes entry index, and its temporary field when no other entry uses it.
void field_remove(int index);

// ---- look-ups by position ------------------------------------------------------------
// 0 no field or a single-row field at (line a, column c; a 0-based, c
// 1-based); a multi-row field: 1 on its first line, 2 below it, its width
// into *width.
int field_at_cell(int line, int column, int* width);
// The first field covering the cursor's line that the cursor is at; the
// field count when none.
int field_at_cursor();
// The field whose cells hold the next 0xF9 cell of canvas line `line`
// (0-based) from column `column` (0-based), with that cell's attribute;
// -1 when none.
int next_field_on_line(int line, int column, uint8_t* attribute);
// 1 when a multi-row field covers line a (1-based) at or beyond row
// offset b from its first line.
int line_in_multirow_field(int line, int offset);
// The column of the first field cell (0xF9 or 0xFF) among count screen
// cells from (row, column), 0 when none.
int first_field_cell(int row, int column, int count);
// 1 when a field with a non-zero number stands on the screen row.
int row_has_numbered_field(int row);

}  // namespace qn::design
