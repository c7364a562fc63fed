// ENVIR: the engine's run environment: where commands come from, the
// output mode and its line and page sizes, stacked input, the current
// procedure, the default file, the page stamp, screen and colour settings,
// number conventions and the run mode.
#pragma once
#include "qn/commons.h"

namespace qn::envir {

// Non-zero while commands come from a procedure rather than the terminal
// (no reply is asked and errors flush the input); 1 while a stored
// procedure runs.  Also read by the operating-system command rule, and
// suppresses the start line of a transaction run.
inline constexpr Field<Blk::ENVIR, int32_t> PROCEDURE_INPUT{0};
// The same word read by a MODIFY run: nonzero suppresses its start line.
inline constexpr Field<Blk::ENVIR, int32_t> START_LINE_OFF{0};
// Copy of the current line width; the line length for "/" in FORMAT runs.
inline constexpr Field<Blk::ENVIR, int32_t> LINE_WIDTH_COPY{12};
// Integer address of the start-up command tail.
inline constexpr Field<Blk::ENVIR, uint32_t> COMMAND_TAIL_ADDRESS{16};
// Output setting: 57 offline, 22 online.
inline constexpr Field<Blk::ENVIR, int32_t> OUTPUT_SETTING{20};
// Line width: 80 offline, 160 online.
inline constexpr Field<Blk::ENVIR, int32_t> LINE_WIDTH{24};
// Output mode: 1 offline, 0 online; 2 sends lines to OFFLINE.
inline constexpr Field<Blk::ENVIR, int32_t> OUTPUT_MODE{28};
// Line width of offline output.
inline constexpr Field<Blk::ENVIR, int32_t> OFFLINE_WIDTH{32};
// Stacked lines pending; with STACKED_QUEUED, both zero means nothing more
// to flush.  Cleared (with STACKED_QUEUED) when a break stops the run.
inline constexpr Field<Blk::ENVIR, int32_t> STACKED_PENDING{72};
// The same count where it is read as a 16-bit word.
inline constexpr Field<Blk::ENVIR, int16_t> STACKED_PENDING_16{72};
// Stacked input queued.
inline constexpr Field<Blk::ENVIR, int32_t> STACKED_QUEUED{76};
// Spreadsheet active (2).
inline constexpr Field<Blk::ENVIR, int16_t> SPREADSHEET{96};
// Quiet: non-zero suppresses the statistics and REFERENCE lines and makes
// FILEDEF CLEAR of an undefined ddname silent; while 0 the command loop
// sends SHELL STATBAR.
inline constexpr Field<Blk::ENVIR, int32_t> QUIET{96};
// The clock's zero byte before the page stamp; never copied to a page (the
// page's byte 3988 is its cipher mark).
inline constexpr Field<Blk::ENVIR, uint8_t> STAMP_LEAD{100};
// Page stamp copied to page bytes 3989-3995 when a page is written back.
inline constexpr Bytes<Blk::ENVIR> PAGE_STAMP{101, 7};
// 22 state bytes of a stacked record, copied here.
inline constexpr Bytes<Blk::ENVIR> STACKED_STATE{144, 22};
// Hold-file flag (its name follows at HOLD_FILE_NAME).
inline constexpr Field<Blk::ENVIR, int32_t> HOLD_FILE_FLAG{144};
// Current procedure line number (0 = none).
inline constexpr Field<Blk::ENVIR, int32_t> PROCEDURE_LINE{144};
// Name of the hold file.
inline constexpr Bytes<Blk::ENVIR> HOLD_FILE_NAME{148, 18};
// The current procedure's 18-character name.
inline constexpr Bytes<Blk::ENVIR> PROCEDURE_NAME{148, 18};
// Current default file, used when a verb has no FILE clause (blank when
// none).
inline constexpr Bytes<Blk::ENVIR> DEFAULT_FILE{168, 21};
// The 32 bytes of the environment carried in QUARN.ENV.
inline constexpr Bytes<Blk::ENVIR> INHERITED{176, 32};
// Cleared when a FILE clause fails.
inline constexpr Bytes<Blk::ENVIR> FILE_CLAUSE{192, 16};
// Protection value compared with the field entries in the field rebuild.
inline constexpr Field<Blk::ENVIR, int16_t> PROTECTION{192};
// Last segment retrieved by keyed search (DBCALL 4); when non-zero its 8
// bytes (KEYED_SEARCH) are zeroed at the end of the run.
inline constexpr Field<Blk::ENVIR, int16_t> KEYED_SEGMENT{192};
inline constexpr Bytes<Blk::ENVIR> KEYED_SEARCH{192, 8};
// Segment of the search field of operation 4.
inline constexpr Field<Blk::ENVIR, int16_t> SEARCH_SEGMENT{192};
// Field number n: a compiled procedure's header names the file followed by
// "." and field n's name.
inline constexpr Field<Blk::ENVIR, int16_t> HEADER_FIELD{194};
// Field number of the search field of operation 4.
inline constexpr Field<Blk::ENVIR, int16_t> SEARCH_FIELD{194};
// While 0, the field rebuild enters an A36 field for each field-area block.
inline constexpr Field<Blk::ENVIR, int16_t> AREA_FIELDS_OFF{196};
// Page length: 66 offline, 24 online.
inline constexpr Field<Blk::ENVIR, int32_t> PAGE_LENGTH{208};
// Second line width.
inline constexpr Field<Blk::ENVIR, int32_t> SECOND_LINE_WIDTH{228};
// Colour screen: non-zero selects the colour scheme (and the debugger's
// colour table), 0 the monochrome one.
inline constexpr Field<Blk::ENVIR, int32_t> COLOUR_SCREEN{264};
// The same flag where it is read as a 16-bit word.
inline constexpr Field<Blk::ENVIR, int16_t> COLOUR_SCREEN_16{264};
// Where the identification block filled by QNSTUB ID at start-up begins
// (its layout is QNSTUB's).
inline constexpr uint32_t IDENTIFICATION = 280;
// Non-zero: a numeric coprocessor is present (the double routines use it).
inline constexpr Field<Blk::ENVIR, uint8_t> COPROCESSOR{284};
// Selector of a caller-supplied work area for the case logic (0 = work in
// CORE).
inline constexpr Field<Blk::ENVIR, uint16_t> WORK_AREA_SELECTOR{286};
// Element given to the debugger's pre-execution call.
inline constexpr Field<Blk::ENVIR, int16_t> DEBUGGER_ELEMENT{290};
// The same word as the selector of the engine's shared memory block, once
// the optional-facility module has given it (BROWSE's work areas lie in it).
inline constexpr Field<Blk::ENVIR, uint16_t> SHARED_BLOCK_SELECTOR{290};
// Missing-data text (12 characters).
inline constexpr Bytes<Blk::ENVIR> MISSING_TEXT{308, 12};
// Length of the missing-data text less one.
inline constexpr Field<Blk::ENVIR, uint8_t> MISSING_TEXT_LAST{319};
// Decimal comma: non-zero gives ',' as decimal point and '.' as separator.
inline constexpr Field<Blk::ENVIR, int32_t> DECIMAL_COMMA{356};
// Menu requested.
inline constexpr Field<Blk::ENVIR, int32_t> MENU_REQUESTED{378};
// Screen background colour number.
inline constexpr Field<Blk::ENVIR, int16_t> BACKGROUND_COLOUR{382};
// Screen foreground colour number.
inline constexpr Field<Blk::ENVIR, int16_t> FOREGROUND_COLOUR{386};
// The two colour numbers as the 32-bit words the colour scheme and the
// colour sets write (bytes 384 and 388 are their high halves).
inline constexpr Field<Blk::ENVIR, int32_t> BACKGROUND_COLOUR_32{382};
inline constexpr Field<Blk::ENVIR, int32_t> FOREGROUND_COLOUR_32{386};
// Non-zero: terminal output pauses with "MORE. . ." when the screen is
// full.
inline constexpr Field<Blk::ENVIR, int32_t> MORE_PAUSE{390};
// The same setting where the break menu toggles it as a 16-bit word.
inline constexpr Field<Blk::ENVIR, int16_t> MORE_PAUSE_16{390};
// Run mode: 2 and 3 select library-name variants, 4 hides the console
// icon by default; 2 and 4 are run-only; 4 also skips the start-up
// deciphering.
inline constexpr Field<Blk::ENVIR, int32_t> RUN_MODE{402};
// Offline pause: non-zero makes a page eject on a printer entry show
// message 10221 and wait for a key.
inline constexpr Field<Blk::ENVIR, int32_t> OFFLINE_PAUSE{406};
// Screen mode code: 15, 21 or 27.
inline constexpr Field<Blk::ENVIR, uint8_t> SCREEN_MODE{478};
// Non-zero enables the caller-supplied work area.
inline constexpr Field<Blk::ENVIR, int32_t> WORK_AREA_ENABLED{482};
// Selector step (in units of 64) added to WORK_AREA_SELECTOR.
inline constexpr Field<Blk::ENVIR, int16_t> WORK_AREA_STEP{486};
// Two tables of eight 16-bit entries that SETCLR fills for screen modes
// 15, 21 and 27.
inline constexpr Table<Blk::ENVIR, int16_t> TABLE_540{540, 2, 8};
inline constexpr Table<Blk::ENVIR, int16_t> TABLE_556{556, 2, 8};
// Plot colour choice (2 = colour).
inline constexpr Field<Blk::ENVIR, int32_t> PLOT_COLOUR{574};
// Count of plot files.
inline constexpr Field<Blk::ENVIR, int32_t> PLOT_FILES{586};
// Number of fields a description may hold.
inline constexpr Field<Blk::ENVIR, int16_t> FIELD_CAPACITY{682};
// Clear the screen (echo an empty line) before the next terminal line.
inline constexpr Field<Blk::ENVIR, int16_t> CLEAR_BEFORE_LINE{694};
// 1: no break menu.
inline constexpr Field<Blk::ENVIR, uint8_t> NO_BREAK_MENU{712};
// The same setting as the 16-bit word that keeps Ctrl+C from opening the
// interrupt dialog while non-zero.
inline constexpr Field<Blk::ENVIR, int16_t> NO_INTERRUPT_DIALOG{712};
// NOSTACK option: 1 = no in-core sort pages and no virtual stack.
inline constexpr Field<Blk::ENVIR, int32_t> NOSTACK{786};
// The same option where it is read as a 16-bit word.
inline constexpr Field<Blk::ENVIR, int16_t> NOSTACK_16{786};

// Identification block, filled by QNSTUB ID at start-up.
inline constexpr Bytes<Blk::ENVIR> ID_BLOCK{280, 4};

// Kept as it is when a report clean-up copies ENVIR back from its image.
inline constexpr Field<Blk::ENVIR, int32_t> WORD_124{124};

// Mode of the sort directory's path entry ('+' and the entry's index), set
// by the start-up from QRNSORT; the mode of work files made there.
inline constexpr Bytes<Blk::ENVIR> SORT_DIRECTORY_MODE{36, 2};

// 1: the external query program runs in its second form (query kinds 2
// and 4).
inline constexpr Field<Blk::ENVIR, int32_t> EXTERNAL_QUERY_FORM{708};
// The first 16-bit word of FILE_CLAUSE, read when a description is reused.
inline constexpr Field<Blk::ENVIR, int16_t> FILE_CLAUSE_WORD{192};

// The record-browsing command (SCAN, BROWSE): the interrupt word found at
// its start (non-zero keeps it in line mode), its screen mode (non-zero
// while it owns the screen), the retrieval switch (1: every active
// segment's instance is delivered by itself), a word cleared for its run,
// the full-screen setting, and the word cleared when it refuses a file.
inline constexpr Field<Blk::ENVIR, int32_t> INTERRUPT_WORD{72};
inline constexpr Field<Blk::ENVIR, int32_t> SCAN_SCREEN_MODE{124};
inline constexpr Field<Blk::ENVIR, int32_t> RETRIEVAL_SWITCH{132};
inline constexpr Field<Blk::ENVIR, int32_t> SCAN_RUN_WORD{144};
inline constexpr Field<Blk::ENVIR, int32_t> FULL_SCREEN_SETTING{394};
inline constexpr Field<Blk::ENVIR, int16_t> FILE_REFUSED_WORD{696};

// The clock's packed date, packed time, date text (MM/DD/YY) and time
// text (HH.MM.SS), refreshed by CLOKIT.
inline constexpr Bytes<Blk::ENVIR> CLOCK_DATE{100, 3};
inline constexpr Field<Blk::ENVIR, int32_t> CLOCK_TIME{104};
inline constexpr Bytes<Blk::ENVIR> CLOCK_DATE_TEXT{108, 8};
inline constexpr Bytes<Blk::ENVIR> CLOCK_TIME_TEXT{116, 8};

// The host's memory segment for VERBCM during a MODIFY parse (0: none),
// and the 32-bit step that selects the case-logic area's part of the
// host's work area.
inline constexpr Field<Blk::ENVIR, uint16_t> VERB_AREA_SELECTOR{284};
inline constexpr Field<Blk::ENVIR, int32_t> WORK_AREA_STEP_32{486};

// Non-zero: a demonstration run, whose START and STOP are held to 100.
inline constexpr Field<Blk::ENVIR, int32_t> TRANSACTION_CAP{398};

// The screen-memory segment offered by the host: its selector (the high
// word of the 32-bit ENVIR 284) and its size in kilobytes.
inline constexpr Field<Blk::ENVIR, uint16_t> SCREEN_MEMORY_SELECTOR{286};
inline constexpr Field<Blk::ENVIR, int32_t> SCREEN_MEMORY_KB{486};
// With window forms, the forms module's segment (after INTELM).
inline constexpr Field<Blk::ENVIR, uint16_t> FORMS_SEGMENT_SELECTOR{290};

}  // namespace qn::envir
