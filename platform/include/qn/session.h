// How the program that runs the engine faces its user, chosen by the main
// program before it loads QNHOST: the line face (standard input typed a
// line at a time into the keyboard ring, console output to standard
// output) or the full-screen face on a terminal.
#pragma once
#include "qn/api.h"

namespace qn::session {

enum class Face { None, Line, Screen };

QN_API void set_face(Face f);
QN_API Face face();

// A program that runs on the terminal itself (the user's shell): the
// full-screen face lends the terminal to it, in the modes it had before
// quarn took it, and takes it back, redrawn, once the program has ended.
// Without a face that has the terminal, lend_terminal() is false and
// nothing is lent.
struct TerminalLender {
  bool (*lend)() = nullptr;
  void (*take_back)() = nullptr;
};
QN_API void set_terminal_lender(const TerminalLender& l);
QN_API bool lend_terminal();
QN_API void take_terminal_back();

}  // namespace qn::session
