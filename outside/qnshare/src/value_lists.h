// The ACCEPT lists of the description in force, shared by the value check
// of transaction input (VALCHK) and the value lists of the editors
// (ACCMEN, ACCVAL).
#pragma once
#include <string>
#include <vector>

namespace qn::share {

// The lists by list number - 1, read from the description's master the
// first time they are asked for (empty when it cannot be read).
const std::vector<std::string>& accept_lists();

// Puts the help texts of the fields of the description in force (their
// HELPMESSAGE) into the engine's help list, where HLPFND finds them by
// field number; nothing when the list already holds them.
void make_help_list();

// The items of one list: values (a quoted one starts with "\x01") and the
// words TO and OR between them.
std::vector<std::string> items_of(const std::string& list);

}  // namespace qn::share

namespace qn::share {

// Whether a value lies in a list: an item equal to it or a range "a TO b"
// holding it; numbers compare as numbers, texts blank-padded.
bool list_passes(const std::string& list, bool numeric, double number, const std::string& text);

}  // namespace qn::share
