// SET parameters of the SQL interfaces: the parameter table QSSETTB (58
// rows: name, SUFFIX of its interface, confirmation message) and the
// value area NTDMDATA that the interface libraries read, found under the
// mailbox "NTDMDATA": one 12-character slot per row, blank-filled when
// made, holding the last value set.
#pragma once
#include <cstdint>
#include <string_view>

#include "qn/api.h"

namespace qn::adapt::setp {

inline constexpr char kMailbox[] = "NTDMDATA";
inline constexpr int kRows = 58;
inline constexpr uint32_t kSlotBytes = 12;
inline constexpr uint32_t kAreaBytes = kRows * kSlotBytes;

struct Row {
  const char* name;
  const char* suffix;
  int32_t interface_number;
  int32_t message;
};
QN_API const Row& row(int r);  // 1 to 58

// The value area (far pointer), made on first use; 0 when it cannot be
// made (reported).
QN_API uint32_t value_area();

// The prefix the interface's parameter names begin with ("SQL", "ODBC",
// ...): the name of its OPT row without "OPT"; empty for a SUFFIX with
// no row.
QN_API std::string_view prefix_of(std::string_view suffix8);

}  // namespace qn::adapt::setp

// Stores a parameter value: name up to its first blank or zero byte (at
// most 12 characters); interface an 8-character SUFFIX or null (with an
// interface "_" in the name matches any character and the row must be
// the interface's); length -1 for a zero-terminated value; confirm non-zero
// reports the row's confirmation message with the value.  Returns 0.
QN_EXPORT int32_t _NTDMST(const char* name, const char* interface, const char* value, int32_t length,
                          int32_t confirm);
