// PENVIR: the engine's presentation and policy settings: colours, screen
// size, follow-up state, the pipe and forms state, batch and GUI flags,
// long field names, the currency symbol, the MASTERBIN archive and the
// operating-system command rule.
#pragma once
#include "qn/commons.h"

namespace qn::penvir {

// First failing procedure line (set once while 0).
inline constexpr Field<Blk::PENVIR, int32_t> FIRST_FAILING_LINE{4};
// Default colour of text pop-ups; the four colour words of pop-ups are
// POPUP_COLOURS 1-4 (bytes 14, 16, 18, 20).
inline constexpr Field<Blk::PENVIR, int16_t> POPUP_COLOUR{14};
inline constexpr Table<Blk::PENVIR, int16_t> POPUP_COLOURS{14, 2, 4};
// The eight colour words of the colour scheme (bytes 14 to 28).
inline constexpr Table<Blk::PENVIR, int16_t> SCHEME_COLOURS{14, 2, 8};
// Screen rows (the debugger's window list is rows - 6 high).
inline constexpr Field<Blk::PENVIR, int16_t> SCREEN_ROWS{176};
// Screen columns.
inline constexpr Field<Blk::PENVIR, int16_t> SCREEN_COLUMNS{178};
// The same word as the line width for the procedure-line prefix.
inline constexpr Field<Blk::PENVIR, int16_t> PREFIX_LINE_WIDTH{178};
// The colour words of the display elements (bytes 182, 184, 198 to 204
// and 218 to 224), in that order; the colour sets move them together.
inline constexpr Field<Blk::PENVIR, int16_t> DISPLAY_COLOURS[10] = {{182}, {184}, {198}, {200}, {202},
                                                                    {204}, {218}, {220}, {222}, {224}};
// Two more colour words of the colour scheme.
inline constexpr Field<Blk::PENVIR, int16_t> SCHEME_COLOUR_232{232};
inline constexpr Field<Blk::PENVIR, int16_t> SCHEME_COLOUR_234{234};
// Hot-screen follow-up state.
inline constexpr Field<Blk::PENVIR, int16_t> FOLLOW_UP_STATE{206};
// Follow-up output kind.
inline constexpr Field<Blk::PENVIR, int16_t> FOLLOW_UP_KIND{212};
// Remote execution: 2 = EX runs REMOTE after QEXEC.
inline constexpr Field<Blk::PENVIR, int16_t> REMOTE_EXECUTION{216};
// Cleared at start-up.
inline constexpr Field<Blk::PENVIR, int16_t> WORD_230{230};
// Longest record in bytes.
inline constexpr Field<Blk::PENVIR, int16_t> LONGEST_RECORD{246};
// Menu name area, cleared by NOLIVE and NOMENU.
inline constexpr Bytes<Blk::PENVIR> MENU_NAME{248, 6};
// Cleared by the COMMON initialisation.
inline constexpr Field<Blk::PENVIR, int16_t> WORD_262{262};
// Literal marker: a literal that begins with it first moves to the
// high-water mark.
inline constexpr Field<Blk::PENVIR, uint8_t> LITERAL_MARKER{281};
// Pipe handle (-1 none; -P of SERVER=); disconnected on exit.
inline constexpr Field<Blk::PENVIR, int16_t> PIPE_HANDLE{440};
// Forms state: -1 no forms module active (POPMSG uses POPWIN); otherwise
// forms data is written to the .QNM, FRM_CLEANUP(2) runs at the end of a
// run and the FRM_DEBUG hook is called.
inline constexpr Field<Blk::PENVIR, int16_t> FORMS_STATE{442};
inline constexpr int16_t NO_FORMS = -1;
// Position of the transaction text buffer.
inline constexpr Field<Blk::PENVIR, int32_t> TRANSACTION_TEXT_POSITION{444};
// Non-zero: the adapter reads ahead.
inline constexpr Field<Blk::PENVIR, int32_t> READ_AHEAD{448};
// Batch run: the engine ends when its input runs out.
inline constexpr Field<Blk::PENVIR, int16_t> BATCH_RUN{452};
// 1 suppresses the unique-retrieval warnings.
inline constexpr Field<Blk::PENVIR, int16_t> NO_UNIQUE_WARNINGS{456};
// Page geometry of the printer, written when a printer is set up:
// characters per line (the printable width over the printer font's
// average character width) and lines per page (the printable height over
// the font's character height), each twice.
inline constexpr Field<Blk::PENVIR, int16_t> PRINTER_CHARS_PER_LINE{466};
inline constexpr Field<Blk::PENVIR, int16_t> PRINTER_LINES_PER_PAGE{468};
inline constexpr Field<Blk::PENVIR, int16_t> PRINTER_LINES_PER_PAGE_2{470};
inline constexpr Field<Blk::PENVIR, int16_t> PRINTER_CHARS_PER_LINE_2{472};
// Length of the currency symbol (0-3).
inline constexpr Field<Blk::PENVIR, int16_t> CURRENCY_LENGTH{474};
// Text of the currency symbol (OEM characters).
inline constexpr Bytes<Blk::PENVIR> CURRENCY_TEXT{476, 4};
// DOS handle of the open MASTERBIN archive (0 none); closed on exit.
inline constexpr Field<Blk::PENVIR, int16_t> MASTERBIN_HANDLE{488};
// Non-zero: the keyboard module decides the Enter-equivalent keys of the
// line editor.
inline constexpr Field<Blk::PENVIR, int16_t> KEYBOARD_ENTER_KEYS{492};
// Printer port name for FILEDEF PRINTER (first byte 0 = use "PRN ").
inline constexpr Bytes<Blk::PENVIR> PRINTER_PORT{494, 4};
// Non-zero: the QSET route goes to the QMF entries (UMF via DBCALL 18).
inline constexpr Field<Blk::PENVIR, int32_t> QMF_ROUTE{498};
// Keep in memory: the procedure stays in memory after LOAD or RUN (its
// areas are not freed); while 0 CLDRX tries the registry first; set to 0
// at the end of a run.
inline constexpr Field<Blk::PENVIR, int16_t> KEEP_IN_MEMORY{532};
// GUI flag, cleared by NOGUI; non-zero lets the progress window be made.
inline constexpr Field<Blk::PENVIR, int16_t> GUI{534};
// Long field names on (non-zero) or off.
inline constexpr Field<Blk::PENVIR, int32_t> LONG_NAMES{536};
// Qualifier setting as a 32-bit word.
inline constexpr Field<Blk::PENVIR, int32_t> QUALIFIER{540};
// The qualifier character that separates the parts of a qualified name.
inline constexpr Field<Blk::PENVIR, uint8_t> QUALIFIER_CHAR{540};
// Saved around TABCTL.
inline constexpr Field<Blk::PENVIR, int16_t> WORD_546{546};
// Operating-system command rule: 1 refused at the terminal (NODOS),
// 2 refused always (NEVERDOS; the built-in OS commands are not run
// either).
inline constexpr Field<Blk::PENVIR, int16_t> OS_COMMAND_RULE{552};
// The hold line: its text (NUL-terminated) and the two items handed with
// it to the screen module's hold-line routine.  No hold line is shown
// while the operating-system command rule is set.
inline constexpr Field<Blk::PENVIR, int16_t> HOLD_LINE_ITEM{292};
inline constexpr Bytes<Blk::PENVIR> HOLD_LINE_TEXT{294, 66};
inline constexpr Field<Blk::PENVIR, int16_t> HOLD_LINE_SECOND_ITEM{360};
// Development verbs unavailable.
inline constexpr Field<Blk::PENVIR, int16_t> NO_DEVELOPMENT_VERBS{554};
// MESTRALO hand-off mode: 0 off, 4 prints the requests.
inline constexpr Field<Blk::PENVIR, int16_t> MESTRALO_MODE{744};
// 2 or more: packed storage formats shorter than 8 are allowed.
inline constexpr Field<Blk::PENVIR, int16_t> SHORT_PACKED{744};
// MAINTAIN facility active.
inline constexpr Field<Blk::PENVIR, int16_t> MAINTAIN_ACTIVE{746};

// Report clean-up: 1 when the report kept a table of the segment records'
// 16-bit words in CORE (core offset at SAVED_SEGMENT_TABLE); the words go
// back to the byte of each segment record given by SEGMENT_TABLE_WORD.
inline constexpr Field<Blk::PENVIR, int16_t> SEGMENTS_SAVED{268};
inline constexpr Field<Blk::PENVIR, int32_t> SAVED_SEGMENT_TABLE{270};
inline constexpr Field<Blk::PENVIR, int16_t> SEGMENT_TABLE_WORD{274};
// Output settings of the hot screen, kept over a report clean-up.
inline constexpr Field<Blk::PENVIR, int16_t> HOT_WIDTH{466};
inline constexpr Field<Blk::PENVIR, int16_t> HOT_SETTING{468};
inline constexpr Field<Blk::PENVIR, int16_t> HOT_PAGE_LENGTH{470};
inline constexpr Field<Blk::PENVIR, int16_t> HOT_SECOND_WIDTH{472};
// Two characters of the plotter's -N option.
inline constexpr Bytes<Blk::PENVIR> PLOTTER_OPTION{10, 2};

// Mode of the temporary-file directory's path entry ('+' and the entry's
// index), set by the start-up from QRNTEMP.
inline constexpr Bytes<Blk::PENVIR> TEMP_DIRECTORY_MODE{12, 2};
// Set to -1 by the start-up defaults.
inline constexpr Field<Blk::PENVIR, int16_t> WORD_240{240};
// Set to 1 by the start-up defaults.
inline constexpr Field<Blk::PENVIR, int16_t> WORD_544{544};
// The qualifier setting's four characters ("." and three blanks by
// default).
inline constexpr Bytes<Blk::PENVIR> QUALIFIER_TEXT{540, 4};

// 0: the hot-screen follow-up puts the hot screen's output setting in
// force as well.
inline constexpr Field<Blk::PENVIR, int16_t> WORD_208{208};
// Non-zero keeps the requested description name when a description is
// reused.
inline constexpr Field<Blk::PENVIR, int16_t> WORD_258{258};

// The three colour words of SCAN's full screen.
inline constexpr Field<Blk::PENVIR, int16_t> SCAN_COLOUR_A{198};
inline constexpr Field<Blk::PENVIR, int16_t> SCAN_COLOUR_B{200};
inline constexpr Field<Blk::PENVIR, int16_t> SCAN_COLOUR_C{204};

// BROWSE: the value-list mode it starts with (0-2), and non-zero when
// typed values keep their case.
inline constexpr Field<Blk::PENVIR, int16_t> BROWSE_VALUE_LISTS{180};
inline constexpr Field<Blk::PENVIR, int16_t> BROWSE_KEEP_CASE{190};

// Non-zero: data maintenance never asks about an existing data file.
inline constexpr Field<Blk::PENVIR, int16_t> NEVER_ASK_EXISTING{454};

// The screen designer's colours: colour numbers (of the screen service's
// colour triples) in the low bytes of the same words as DISPLAY_COLOURS.
inline constexpr Field<Blk::PENVIR, int16_t> PAINT_TEXT_COLOUR_1{198};
inline constexpr Field<Blk::PENVIR, int16_t> PAINT_TEXT_COLOUR_2{200};
inline constexpr Field<Blk::PENVIR, int16_t> PAINT_HIGHLIGHT_COLOUR_1{202};
inline constexpr Field<Blk::PENVIR, int16_t> PAINT_HIGHLIGHT_COLOUR_2{204};
inline constexpr Field<Blk::PENVIR, int16_t> PAINT_CANVAS_COLOUR_1{218};
inline constexpr Field<Blk::PENVIR, int16_t> PAINT_CANVAS_COLOUR_2{220};
inline constexpr Field<Blk::PENVIR, int16_t> PAINT_MARK_COLOUR_1{222};
inline constexpr Field<Blk::PENVIR, int16_t> PAINT_MARK_COLOUR_2{224};
// The character the designer fills the screen behind its canvas with.
inline constexpr Field<Blk::PENVIR, uint8_t> PAINT_BACKGROUND_FILL{238};

// The screen designer's painted-row options: with 228 set a field read
// without its own colour takes the field colour in force; with 266 set a
// field's colour is written only when it was given its own.
inline constexpr Field<Blk::PENVIR, uint8_t> DESIGN_FIELD_COLOUR_KEPT{228};
inline constexpr Field<Blk::PENVIR, uint8_t> DESIGN_OWN_COLOURS_ONLY{266};

// The report control of a running form: form name, ".", control name,
// blanks; first byte 0 when the report goes to a window of its own.
inline constexpr Bytes<Blk::PENVIR> REPORT_CONTROL{628, 32};

}  // namespace qn::penvir
