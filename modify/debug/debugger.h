// The MODIFY debugger in line mode: entry before the run and before every
// element of the case logic, the command loop over the command input
// (ddname HLITERM, the terminal unless defined otherwise), breakpoints and
// locations, messages and output lines (ddname HLIPRINT).
//
// Commands (a word of one to four characters selects the first command
// whose name begins with it; "!" and a key number 1-10 a function key):
//   AT location [(command | /command]   set a breakpoint (at most ten)
//   LIST names                          field values (*, R.*, SEG.x, names, a*b)
//   INFO [location] [(? CASE SPA AT SEG PERF]
//                                       counts, case schematic, HOLD
//                                       counters, breakpoints, segments,
//                                       the PERFORM stack
//   DISA location [(TO n SPA CASE]      elements with their source lines
//   ?                                   help
//   GO                                  run on to the next stop
//   QUIT                                end the run
//   OFF location                        remove breakpoints
//   TYPE text                           write the text (the window's message)
//   FLIP                                the user's screen until a key
//   VIEW                                the window
//   STEP                                stop at the next element
// Locations: "$" (where the run stands), "$:*" (its case), "*" (every
// element), "*:n", a case name, "name:n", "name:*".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"

// mode 0 set-up, 1 execute the text, 2 element check (case, element);
// result 1 ends the run.
QN_EXPORT void DBGENT(const int16_t* mode, const int16_t* length, const uint8_t* text, const int16_t* case_number,
                      const int32_t* element, int32_t* result);
// kind 1 AT, 2 OFF.
QN_EXPORT void DBGAT(const int16_t* length, const uint8_t* text, const int16_t* kind);
// status 0: an error, already reported.
QN_EXPORT void DBGLOC(const int16_t* length, const uint8_t* text, int16_t* case_number, int16_t* element,
                      int16_t* status);
QN_EXPORT void DBGMSG(const int16_t* number, const uint8_t* text, const int16_t* length);
QN_EXPORT void DBGOUT(const uint8_t* text, const int16_t* length);

namespace qn::modify {

// What the debugger needs of the running procedure: the number of the case
// named (0 none), its first element position, whether a word position
// holds an element, and whether the procedure has cases.
struct DebugProcedure {
  int32_t (*case_named)(const char* name12) = nullptr;
  int32_t (*first_element)(int32_t case_number) = nullptr;
  bool (*is_element)(int32_t case_number, int32_t position) = nullptr;
  bool has_cases = false;
  // The current case: the word at a position, an element's length in words
  // by kind, the list column of a position ("" the main list), the case's
  // name and the position past its last element.
  int16_t (*word_at)(int32_t position) = nullptr;
  int32_t (*length_of)(int32_t kind) = nullptr;
  std::string (*list_of)(int32_t position) = nullptr;
  std::string (*case_name)() = nullptr;
  int32_t (*case_end)() = nullptr;
  // The PERFORM stack, deepest last: whether the frame is a PERFORM (else
  // a GOSUB), its case and the element position to return to.
  struct Frame {
    bool perform;
    int32_t case_number, position;
  };
  std::vector<Frame> (*frames)() = nullptr;
};
void debug_procedure(const DebugProcedure& p);

}  // namespace qn::modify
