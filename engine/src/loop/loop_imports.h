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
