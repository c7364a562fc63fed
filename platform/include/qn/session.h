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

}  // namespace qn::session
