// Runs the quarn program the way a user does: a command line, standard
// input, a working directory and a settings directory of its own; and
// gives back what it printed and how it ended.
#pragma once
#include <string>
#include <vector>

namespace qn::e2e {

struct Result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct Invocation {
  std::vector<std::string> args;
  std::string input;
  std::string cwd;     // empty: a fresh temporary directory
  std::string windir;  // empty: a fresh temporary directory
  std::string program; // empty: the built quarn
  std::vector<std::string> env;  // extra NAME=value settings
  int timeout_seconds = 30;
};

Result run(const Invocation& r);

// A fresh temporary directory, removed at the end of the test program.
std::string temp_dir();

// A copy of the installation directory without the named files, for runs
// with a module missing; returns the path of its quarn program.
std::string install_without(const std::vector<std::string>& files);

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

}  // namespace qn::e2e
