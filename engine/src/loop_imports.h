// What the start-up, the command loop, the data-maintenance sequence and
// the exits take from the rest of the engine: the headers of the routines
// they call and the engine steps that have no export of their own.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/dftable.h"
#include "qn/engine_steps.h"
#include "qn/options.h"
#include "qn/verb_support.h"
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

// Engine steps that have no export of their own.
namespace qn::loopimp {

// The profile and parameter-file steps, the inherited state and the verb
// support steps (qn/engine_steps.h).
using steps::external_query_step;
using steps::follow_up_step;
using steps::inherited_state_step;
using steps::offline_close;
using steps::os_command_step;
using steps::parameter_file_step;
using steps::profile_step;
using steps::replot_from_step;
using steps::spreadsheet_follow_up;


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
