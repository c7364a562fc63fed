// How a run of the program ends without losing what it was writing: the
// work files it must not leave behind, the failures that make its exit
// status say so, and the end signals (SIGTERM, SIGHUP, SIGINT in the line
// face) turned into an orderly end.
//
// A work file is registered while it is being written and held under an
// exclusive lock (flock) for as long as its descriptor is open; an
// orderly end, an end signal and the next start remove it
// (sweep_work_files removes those of the given patterns whose lock no
// process holds any more).
#pragma once
#include <string>

#include "qn/api.h"

namespace qn::ending {

// A failure was reported to the user that the run's exit status must
// show (output that did not reach its file, a broken document).
QN_API void note_failure();
QN_API bool failed();

// Work files: removed at every end unless forgotten first.  Paths are
// native.  At most 16 are held; register_work_file is false when the
// path cannot be held.
QN_API bool register_work_file(const std::string& native);
QN_API void forget_work_file(const std::string& native);
// Removes every registered work file (safe inside a signal handler).
QN_API void remove_work_files();
// Removes the files of a directory whose names match a pattern (a "?"
// stands for one character) and that no process holds its lock on.
QN_API void sweep_work_files(const std::string& native_dir, const char* pattern);

// What must happen however the run ends, even inside a signal handler:
// the hook given (which must be safe there: the C-library layer writes
// its streams' buffers out with write(2)), then the removal of the work
// files.
QN_API void set_flush_hook(void (*hook)());
QN_API void hard_end();

// Catches the end signals: the first one is taken at the next pump of the
// message queue (pending_signal), a second ends the process at once
// after the hook (which must be safe inside a signal handler) and the
// removal of the work files.
QN_API void catch_end_signals(void (*hard_end_hook)());
// The signal waiting to end the run, 0 when none.
QN_API int pending_signal();

// A run that must finish in order before an end signal ends the process
// (a MODIFY run closes its file and reports) holds the end signals while
// it goes on (holds are counted).  A face whose own handler ends the
// process at once asks defer_end_signal first (async-signal-safe): while
// the signals are held the first one is left waiting (pending_signal) and
// the handler returns; a second one still ends the process at once.
QN_API void hold_end_signals(bool hold);
QN_API bool defer_end_signal(int sig);

}  // namespace qn::ending
