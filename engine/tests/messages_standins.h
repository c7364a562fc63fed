// The stand-ins the message tests export for engine routines that QNCORE
// does not have yet (see messages_standins.cpp), and what they record.
#pragma once
#include "qn/module.h"

namespace qn::test::standins {

// Calls of the file query and of the screen clear.
extern int file_queries;
extern int screen_clears;

}  // namespace qn::test::standins

namespace qn::test {

// True when QNCORE has a routine of that name of its own (its stand-in
// then lies idle).
inline bool engine_has(const char* name) { return mod::sym(mod::load("QNCORE"), name) != nullptr; }

}  // namespace qn::test
