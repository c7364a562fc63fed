// Steps of the command loop that have no export of their own: the
// parameter-file and profile steps of the loop's first entry, the
// inherited state, and the verb support steps (the hot-screen follow-up,
// the operating-system command step, the spreadsheet follow-up, the
// external query, REPLOT FROM and the OFFLINE close).  They work on the
// scanner's command line and word in CURRNT and on COMMON block fields.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::steps {

// The parameter file named by QRNPARM= (default QRNPARM CFG *) runs as a
// SET USING= command; nothing when NOQRNPARM is in the text.
void parameter_file_step(const uint8_t* command_text);

// Places the profile procedure (EX name on the text, else PROFILE QEX or
// PROFILE$ QEX) in the command line for the EX handler: *result 1 when it
// did, else 0.  The profile record is five 8-character words ("STATE",
// name, type, mode, "????????").  In the run-only modes a text without the
// run marker ends the engine.
void profile_step(int32_t* result, uint8_t* profile_record, const uint8_t* command_text);

// 1 saves the inherited state to QUARN.ENV in the load path directory, 0
// restores it; any other value does nothing.
void inherited_state_step(int32_t operation);

// The hot-screen follow-up: places the next follow-up command in the line
// (called before each read while PENVIR 206 is not 0).
void follow_up_step();

// The operating-system verbs (15, 33, 67, 68, 69, 71 to 83) and the
// spreadsheet verbs 56 and 57.
void os_command_step();

// The STATE, FILEDEF and FI commands (FINIS ends there too).
void state_filedef_step();

// The spreadsheet follow-up of kind 1 to 4; *result 2 (run the
// spreadsheet program), 3 (no last report: message 26) or 4 (the line
// goes on).
void spreadsheet_follow_up(int32_t kind, int32_t saved_segments, int32_t* result);

// The external query of verbs 62 (kind 1) and 63 (kind 2); *result 1 when
// the procedure placed in the line is to run through the EX handler.
void external_query_step(int32_t kind, int32_t* result);

// REPLOT FROM name: *result 0 when no word follows REPLOT.
void replot_from_step(int32_t* result);

// Closes the file of ddname OFFLINE.
void offline_close();

}  // namespace qn::steps
