// The engine's console: where its text output goes and where its keys
// come from.
//
// Two modes.  In line mode (standard input is not a terminal, or the
// program asked for it) every text written through the teletype path goes
// to the process's standard output, and each line of standard input is
// typed into the keyboard ring, followed by Enter, whenever the ring is
// empty and the engine waits for a key.  At the end of input the end verb
// is typed once; when the engine asks for more after that, it ends in
// order.  The full-screen console window draws the same output into its
// cells.
#pragma once
#include <cstddef>
#include <string>

#include "qn/api.h"

namespace qn::console {

// The teletype writer: text with line feeds, as the C library's standard
// output and WPUTS write it.
QN_API void write(const char* text, size_t n);
inline void write(const std::string& s) { write(s.data(), s.size()); }

// One byte of keyboard input for the C library's standard input: the next
// key's character from the keyboard ring (waiting for one), -1 at the end.
int read_key();

// The console window's title changes with the current directory.
void refresh_title();

// Line mode: standard output and standard input as described above.
QN_API void start_line_mode(const char* end_verb = "FIN");
QN_API bool line_mode();
// Line mode: types the next line standard input has already given (or
// the next piece of a long one) into the empty keyboard ring while a
// reader waits; false when no such line is held.  No system call.
QN_API bool type_held_line();
// Brings out everything written so far: the C library's buffered streams
// and standard output (before another program writes to the same place).
QN_API void flush();

// A run that reads data lines (a MODIFY run) ends its data in order at
// the end of standard input and at an end signal, instead of taking the
// end verb as a line or being cut off by the signal.  While a data run is
// on, the end signals do not end the engine at the pump; the wait for a
// line ends instead with an empty line (Enter) that take_data_end() tells
// from a typed one: in line mode at the end of standard input, and in
// either face once an end signal is waiting.  The run reads no more, closes
// what it changed and says what it did; the first pump after the run's end
// ends the engine for the signal.
QN_API void begin_data_run();
QN_API void end_data_run();
QN_API bool data_run();
// True once (and then false again) when the line just read was the end
// of the data.
QN_API bool take_data_end();
struct DataRun {
  DataRun() { begin_data_run(); }
  ~DataRun() { end_data_run(); }
  DataRun(const DataRun&) = delete;
  DataRun& operator=(const DataRun&) = delete;
};
// Called by the keyboard waits: ends a data run's wait for a line when an
// end signal is waiting.  True when it typed the end.
QN_API bool end_data_wait_for_signal();

// Where written text goes besides line mode's standard output (the
// console window installs itself here).
using Writer = void (*)(const char* text, size_t n);
QN_API void set_writer(Writer w);

}  // namespace qn::console
