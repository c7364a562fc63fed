// The ECHO facility: the listing of each compiled case and the report
// that ends it, written to the ddname HLIPRINT as 80-character records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::modify {

// The ECHO table's name of an element kind (16 characters).
std::string echo_kind_name(int kind);

// Makes sure HLIPRINT is defined (to the terminal when it is not); false
// when it cannot be (message 426 has been shown).
bool define_listing();

// Lists one compiled case; false when HLIPRINT cannot be written
// (message 423 has been shown).
bool echo_case(int number, const std::string& name, const std::vector<int16_t>& record);

// The statistics that end an ECHO run: the number of database fields,
// the total number of fields and the total size of field areas.
bool echo_statistics();

// The memory report after the last case.
bool echo_memory_report();

}  // namespace qn::modify
