// Running a helper program of the system (the print spooler, the
// terminal's clipboard tools) from an argument vector, never through a
// shell: its standard input fed from a text, its output collected, and a
// time limit after which it is stopped.
#pragma once
#include <string>
#include <vector>

namespace qn::spawn {

struct Outcome {
  bool started = false;   // the program was found and started
  bool timed_out = false;  // stopped after the time limit
  int status = -1;         // exit status (128 + signal when killed)
  std::string out;
  std::string err;
};

// The program's full path along PATH (absolute entries only), empty when
// it is not there.
std::string find_program(const std::string& name);

// Runs argv[0] (found along PATH) with the given arguments.  The child's
// standard input gets input and is then closed; with detach_output its
// standard output and error go to /dev/null (for tools that leave a
// process behind that keeps them open), otherwise both are collected.
Outcome run(const std::vector<std::string>& argv, const std::string& input, int timeout_ms,
            bool detach_output = false);

}  // namespace qn::spawn
