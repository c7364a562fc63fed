// The request builder of RPAINT mode: the report request that goes with a
// painted report layout, composed from menu choices, field choices and
// value entries instead of being typed.
//
// A fixed state machine asks the choices; the growing text is shown in a
// window at the bottom of the screen, every completed step can be taken
// back with Esc, and Finish replaces the request rows of section 1 (the
// rows from its first line up to the first empty line) by the text built,
// one text per row, which the caller writes into section 1.  The menus are the
// painter's pick lists over messages 100 and 110-116, 121 and 124; the
// field choices the field picker in pick-only mode.
//
// A value entered for a field is limited to what fits in a fresh request
// row of 79 characters beside its quotes, its prefix and its separator; a
// longer value is refused and asked again, never split or cut.  Values of
// alphanumeric fields (format letter A) go between single quotes, a quote
// inside doubled; other values are written as typed.
#pragma once
#include <cstdint>

namespace qn::design {

inline constexpr int kRequestRowChars = 79;

// The entry (rpaint_commands.h) takes section 1's request rows as texts,
// in order, and the master's field list (RECDES, the temporary fields).
// 1: a request built, the rows up to the first empty one replaced by it
// and the rest kept behind it, within section 1's line count; 0:
// cancelled, nothing changed (also when the menu texts are missing); -1:
// the opening menu was left or its first item chosen, nothing built.  In
// PAINT mode it does nothing and answers -1.
//   int request_builder(std::vector<std::string>& request_rows);

}  // namespace qn::design
