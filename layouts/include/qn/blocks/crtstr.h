// CRTSTR: the header of the MODIFY procedure being compiled or run: the
// case work area of the parser, the places of the case table, the TYPE text
// pool and the compiled record block, the TRACE and DEBUG switches, the
// hold slots and the forms-module flags.
#pragma once
#include "qn/commons.h"

namespace qn::crtstr {

// --- Case work area (while a procedure is compiled) ---------------------

// The parser's case work area: header, segment directory, elements.
inline constexpr Bytes<Blk::CRTSTR> CASE_WORK_AREA{0, 2048};
// Word w (from 1) of the case work area.
inline constexpr Table<Blk::CRTSTR, int16_t> CASE_WORK{0, 2, 1024};

// --- Procedure header ---------------------------------------------------

// First word of the case record being run; with screen input (source
// mode 4) a copy of CURRENT_FORM.
inline constexpr Field<Blk::CRTSTR, int16_t> CASE_FIRST_WORD{0};
// While compiling: number of input forms compiled so far.
inline constexpr Field<Blk::CRTSTR, int16_t> INPUT_FORMS{4};
// While running: form or screen number of the current input element; 1
// after an action list.
inline constexpr Field<Blk::CRTSTR, int16_t> CURRENT_FORM{4};
// Integer address of the TYPE text pool (kept in a compiled procedure as a
// case-logic image area).
inline constexpr Field<Blk::CRTSTR, uint32_t> TYPE_POOL_ADDRESS{8};
// Size of the TYPE text pool in bytes.
inline constexpr Field<Blk::CRTSTR, int32_t> TYPE_POOL_SIZE{12};
// While compiling: integer address of the base of the TYPE text pool.
inline constexpr Field<Blk::CRTSTR, uint32_t> TYPE_POOL_BASE{16};
// While running: integer address of ADREC's base.
inline constexpr Field<Blk::CRTSTR, uint32_t> ADREC_BASE{16};
// Word index in ADREC of the case record being run (a core word index,
// relocated when a compiled procedure is loaded).
inline constexpr Field<Blk::CRTSTR, int32_t> CASE_RECORD_INDEX{20};
// Integer address of the compiled record block of a procedure without
// CASE statements (cleared by LOADX).
inline constexpr Field<Blk::CRTSTR, uint32_t> RECORD_BLOCK_ADDRESS{24};
// Size in bytes of the compiled record block.
inline constexpr Field<Blk::CRTSTR, int32_t> RECORD_BLOCK_SIZE{28};
// While running: area address copied from the case record's 32-bit word
// at its byte 24 (zeroed at the end of the run).
inline constexpr Field<Blk::CRTSTR, uint32_t> CASE_AREA_ADDRESS{24};
// While running: area size copied from the case record's 32-bit word at
// its byte 28.
inline constexpr Field<Blk::CRTSTR, int32_t> CASE_AREA_SIZE{28};
// Pool descriptor of the case-logic area allocator: head of the
// procedure's pool chain; cleared after registering or take-over, released
// at the end of the run.
inline constexpr Field<Blk::CRTSTR, int32_t> POOL_CHAIN{36};
// Integer address of the case table (0 = no cases).
inline constexpr Field<Blk::CRTSTR, uint32_t> CASE_TABLE_ADDRESS{40};
// The case table's entries begin this far into it, each this long.
inline constexpr uint32_t CASE_TABLE_FIRST_ENTRY = 12;
inline constexpr uint32_t CASE_TABLE_ENTRY_BYTES = 28;
// Number of cases (entries of the case table; 0 = procedure without cases).
inline constexpr Field<Blk::CRTSTR, int32_t> CASE_COUNT{44};
// Entries in use in the case-name reference table.
inline constexpr Field<Blk::CRTSTR, int32_t> CASE_NAME_REFS{48};
// Capacity of the case-name reference table in entries.
inline constexpr Field<Blk::CRTSTR, int32_t> CASE_NAME_REF_CAPACITY{52};
// Address of the case-name reference table.
inline constexpr Field<Blk::CRTSTR, uint32_t> CASE_NAME_REF_ADDRESS{56};
inline constexpr uint32_t CASE_NAME_REF_BYTES = 12;
// Size of the block released by _FREE_MODIFY_MEMORY (YFRECR); the block is
// freed at the end of the run.
inline constexpr Field<Blk::CRTSTR, int32_t> MODIFY_BLOCK_SIZE{64};
// Integer address of that block.
inline constexpr Field<Blk::CRTSTR, uint32_t> MODIFY_BLOCK_ADDRESS{68};
// TRACE switch: 1 = TRACE on (trace lines go to HLIPRINT).
inline constexpr Field<Blk::CRTSTR, int16_t> TRACE_SWITCH{72};
// DEBUG switch: non-zero = DEBUG on (debugger hooks; the MODIFY break menu
// gets one more item); negated at debugger set-up; 0 = off.
inline constexpr Field<Blk::CRTSTR, int16_t> DEBUG_SWITCH{74};
// While compiling: the debugger's source-line map switch (> 0 record the
// map, < 0 relocate it).
inline constexpr Field<Blk::CRTSTR, int16_t> SOURCE_MAP_SWITCH{74};
// A core word index, relocated when a compiled procedure is loaded.
inline constexpr Field<Blk::CRTSTR, int32_t> CORE_INDEX_76{76};

// --- Holds --------------------------------------------------------------

// Integer address of ROWCM.
inline constexpr Field<Blk::CRTSTR, uint32_t> ROWCM_ADDRESS{2048};
// Number of hold slots in use.
inline constexpr Field<Blk::CRTSTR, int32_t> HOLD_SLOTS{2052};
// Number of hold slots cleared at the end of the run.
inline constexpr Field<Blk::CRTSTR, int32_t> HOLD_SLOTS_CLEARED{2056};
// Size of the HOLD table (released with PFRECR at the end of the run);
// non-zero enables paged holds.
inline constexpr Field<Blk::CRTSTR, int32_t> HOLD_TABLE_SIZE{2060};
// Integer address of the HOLD table.
inline constexpr Field<Blk::CRTSTR, uint32_t> HOLD_TABLE_ADDRESS{2064};
// A column entry of the HOLD table (16 bytes, column c at 16(c - 1)): its
// field's number, the LINREC position of the field, its first position in
// the hold record (from 1) and the end of the column there (a column is
// twice its field's length wide).
inline constexpr uint32_t HOLD_COLUMN_BYTES = 16;
inline constexpr At<int16_t> HOLD_COLUMN_FIELD{0};
inline constexpr At<int16_t> HOLD_COLUMN_LINREC{6};
inline constexpr At<int16_t> HOLD_COLUMN_START{8};
inline constexpr At<int16_t> HOLD_COLUMN_END{12};
// Word index in ROWCM of the hold column table (a core word index,
// relocated when non-zero).
inline constexpr Field<Blk::CRTSTR, int32_t> HOLD_COLUMNS_INDEX{2068};
// Field number of REPEATCOUNT.
inline constexpr Field<Blk::CRTSTR, int32_t> REPEATCOUNT_FIELD{2072};

// Hold slot k (from 1): 64 bytes from SLOT_BASE + 64(k-1).
inline constexpr uint32_t SLOT_BASE = 2080;
inline constexpr uint32_t SLOT_BYTES = 64;
inline constexpr uint32_t MAX_HOLD_SLOTS = 8;
// Positions inside a hold slot (32-bit words).
inline constexpr uint32_t SLOT_RECORD_LENGTH = 8;   // record length of the hold area
inline constexpr uint32_t SLOT_HELD = 12;           // number of held records
inline constexpr uint32_t SLOT_WORK_SIZE = 16;      // size of the hold's work area
inline constexpr uint32_t SLOT_WORK_ADDRESS = 20;   // its integer address
inline constexpr uint32_t SLOT_COLUMNS = 32;        // number of columns (0 = no such hold)
inline constexpr uint32_t SLOT_HOLDINDEX = 36;      // field number of HOLDINDEX
inline constexpr uint32_t SLOT_HOLDCOUNT = 40;      // field number of HOLDCOUNT

inline constexpr uint32_t slot_offset(uint32_t k) { return SLOT_BASE + SLOT_BYTES * (k - 1); }
inline constexpr Table<Blk::CRTSTR, int32_t> HOLD_RECORD_LENGTH{SLOT_BASE + SLOT_RECORD_LENGTH, SLOT_BYTES, MAX_HOLD_SLOTS};
inline constexpr Table<Blk::CRTSTR, int32_t> HOLD_HELD{SLOT_BASE + SLOT_HELD, SLOT_BYTES, MAX_HOLD_SLOTS};
inline constexpr Table<Blk::CRTSTR, int32_t> HOLD_WORK_SIZE{SLOT_BASE + SLOT_WORK_SIZE, SLOT_BYTES, MAX_HOLD_SLOTS};
inline constexpr Table<Blk::CRTSTR, uint32_t> HOLD_WORK_ADDRESS{SLOT_BASE + SLOT_WORK_ADDRESS, SLOT_BYTES, MAX_HOLD_SLOTS};
inline constexpr Table<Blk::CRTSTR, int32_t> HOLD_COLUMNS{SLOT_BASE + SLOT_COLUMNS, SLOT_BYTES, MAX_HOLD_SLOTS};
inline constexpr Table<Blk::CRTSTR, int32_t> HOLD_HOLDINDEX{SLOT_BASE + SLOT_HOLDINDEX, SLOT_BYTES, MAX_HOLD_SLOTS};
inline constexpr Table<Blk::CRTSTR, int32_t> HOLD_HOLDCOUNT{SLOT_BASE + SLOT_HOLDCOUNT, SLOT_BYTES, MAX_HOLD_SLOTS};

// The same words of the first slot, under the names the run time uses.
// Number of held records.
inline constexpr Field<Blk::CRTSTR, int32_t> HELD_RECORDS{2092};
// Field number of HOLDINDEX.
inline constexpr Field<Blk::CRTSTR, int32_t> HOLDINDEX_FIELD{2116};
// Field number of HOLDCOUNT.
inline constexpr Field<Blk::CRTSTR, int32_t> HOLDCOUNT_FIELD{2120};

// --- Run flags ----------------------------------------------------------

// Integer address of the field-present map (PARMS 416).
inline constexpr Field<Blk::CRTSTR, uint32_t> PRESENT_MAP_ADDRESS{2592};
// Set to 1 by INIT-HOLD (mode not 1) and by CLEAR mode 4.
inline constexpr Field<Blk::CRTSTR, int32_t> HOLD_INITIALISED{2596};
// Debugger-interface facility flags (three 16-bit words); cleared at the
// end of the run.
inline constexpr Table<Blk::CRTSTR, int16_t> FACILITY_FLAGS{2600, 2, 3};
inline constexpr Field<Blk::CRTSTR, int16_t> WORD_2600{2600};
// Forms-module run flag (1 when the facility is present): ROWCM is not
// re-pointed, and INTELM(6, 0) is called at the end of the run.
inline constexpr Field<Blk::CRTSTR, int16_t> FORMS_RUN{2602};
// Non-zero while the forms module is active (INTELM 4 before TYPE output
// and input); also the forms synchronisation word passed to INTELM 4 when
// the debugger is left.  A 16-bit word: the block ends at byte 2605.
inline constexpr Field<Blk::CRTSTR, int16_t> FORMS_ACTIVE{2604};

// The 64 link entries of LINKT kept during a record input of SCAN.
inline constexpr Bytes<Blk::CRTSTR> LINK_ENTRIES_SAVE{0, 1920};

// The hold words and the eight hold slots, cleared at the parser's start.
inline constexpr Bytes<Blk::CRTSTR> HOLD_AREA{2048, 544};

// ---- CRTFORM screens at run time ---------------------------------------------------
// Number of screens of the procedure.
inline constexpr Field<Blk::CRTSTR, int16_t> SCREEN_COUNT{0};
// Integer address of a copy of the screen images kept in CORE (0: none).
inline constexpr Field<Blk::CRTSTR, uint32_t> IMAGE_COPY_ADDRESS{60};
// Bytes of screen images kept in the page buffers (BINS2) while a screen
// memory segment is offered.
inline constexpr Field<Blk::CRTSTR, int32_t> IMAGE_BYTES{64};

// --- The screen designer --------------------------------------------------

// The run in which the designer's text output gathers a line (characters,
// or character and attribute pairs) before it is written.
inline constexpr Bytes<Blk::CRTSTR> DESIGNER_RUN_BUFFER{810, 1796};
// 160 blank cells in the canvas attribute: the row PAINT clears screen
// rows with.
inline constexpr Bytes<Blk::CRTSTR> DESIGN_BLANK_ROW{0, 320};
// The line the block reader reads each line of a painted block into (at
// most 199 characters and a NUL).
inline constexpr Bytes<Blk::CRTSTR> DESIGN_LINE_BUFFER{400, 200};
// The file names of the run, NUL-ended: the full path of the file being
// painted (empty while the screen has no file), the name typed for saving
// under another name, the bare name shown in the title, and the path of
// the temporary file of a running save.  A path takes at most 89
// characters.
inline constexpr Bytes<Blk::CRTSTR> DESIGN_TARGET_PATH{1210, 90};
inline constexpr Bytes<Blk::CRTSTR> DESIGN_SAVE_AS_PATH{1300, 90};
inline constexpr Bytes<Blk::CRTSTR> DESIGN_TITLE{1390, 15};
inline constexpr Bytes<Blk::CRTSTR> DESIGN_TEMP_PATH{1405, 90};
inline constexpr uint32_t DESIGN_PATH_MAX = 89;
// While the engine has a field selection active: the selected segments,
// bit s (from 1, TESBIT's order) for segment s.
inline constexpr Bytes<Blk::CRTSTR> DESIGN_SEGMENT_SELECTION{1495, 12};
// The row text a painted-block reader parses (the text after a row's
// opening quote) and the target path kept as the previous name.
inline constexpr Bytes<Blk::CRTSTR> DESIGN_ROW_WORK{2135, 200};
inline constexpr Bytes<Blk::CRTSTR> DESIGN_PREVIOUS_PATH{2335, 90};

}  // namespace qn::crtstr
