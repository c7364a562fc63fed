// Routines of the command engine that the start-up, the command loop, the
// data-maintenance sequence and the exits call but that live elsewhere in
// the engine and are not in this tree yet.  Each is declared weak: while
// it is absent its address is null, and the caller says so to the user in
// the engine's "not implemented" form (absent() below) and goes on as
// after a failed command.  When a routine arrives, its declaration here
// loses the weak mark (or moves to the header of its owner).
//
// Integer arguments whose width the caller cannot know for certain are
// passed in 32-bit storage: a callee that reads a 16-bit word by reference
// reads the same value from its low half.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/dftable.h"
#include "qn/handoff.h"
#include "qn/field_names.h"
#include "qn/qualified_names.h"
#include "qn/messages.h"
#include "qn/page_cache.h"
#include "qn/page_pool.h"
#include "qn/scanner.h"
#include "qn/screen_services.h"
#include "qn/terminal.h"
#include "qn/recio.h"
#include "qn/virtfile.h"

#define QN_WEAK extern "C" __attribute__((weak, visibility("default")))

// ---- command-line options and user libraries -------------------------------
QN_WEAK void CHKCMD(uint8_t* text);
QN_WEAK void LOADFUSE(const char* text, const int32_t* offset);
QN_WEAK uint8_t _DEBUG_FLAG;

// ---- verb support and field names -------------------------------------------
QN_WEAK void FILPRE();
QN_WEAK void PRMDEF();


// ---- host services not in the host yet -------------------------------------
QN_WEAK void _RELEASEPRINTERRESOURCES();

// Engine steps that have no export of their own.
namespace qn::loopimp {

// The profile and parameter-file steps and the inherited state.
__attribute__((weak)) void parameter_file_step(const uint8_t* command_text);
// result 1 when a procedure was placed in the command line for the EX
// handler; the profile record is five 8-character words.
__attribute__((weak)) void profile_step(int32_t* result, uint8_t* profile_record, const uint8_t* command_text);
// 1 saves, 0 restores.
__attribute__((weak)) void inherited_state_step(int32_t operation);

// Verb support: the hot-screen follow-up, the operating-system command
// step, the spreadsheet follow-up (kinds 1-4, results 2-4), the external
// query (kinds 1-2, result 1 runs the procedure placed in the line), REPLOT
// FROM (result 0 when no word follows) and the OFFLINE close.
__attribute__((weak)) void follow_up_step();
__attribute__((weak)) void os_command_step();
__attribute__((weak)) void spreadsheet_follow_up(int32_t kind, int32_t saved_segments, int32_t* result);
__attribute__((weak)) void external_query_step(int32_t kind, int32_t* result);
__attribute__((weak)) void replot_from_step(int32_t* result);
__attribute__((weak)) void offline_close();


}  // namespace qn::loopimp

namespace qn::loop {

// Says that a routine is absent, in the engine's "not implemented" form:
// inside a verb's own handling through POPMSG (the verb's word), and then
// the verb has failed (the error flag is set); elsewhere (start-up,
// clean-up, exits) with the routine's own name.
void absent(const char* routine, bool in_verb);

// Calls f(args...) when the routine is there; otherwise absent().  True
// when it was called.
template <typename F, typename... A>
bool call(F* f, const char* routine, bool in_verb, A&&... args) {
  if (f == nullptr) {
    absent(routine, in_verb);
    return false;
  }
  f(static_cast<A&&>(args)...);
  return true;
}

}  // namespace qn::loop
