// The message ranges of this system's adapter interfaces.  A message of
// the message file (named in qn/message_numbers.h) goes to the adapter
// message routines (_NTCERR and its kin, qn/adapt/messages.h) as its
// number relative to the range of the interface it is written with:
// message n of an interface is absolute number first + n - 1.  These turn
// a message's name into that relative number.
#pragma once
#include <cstdint>

namespace qn::adapt {

inline constexpr int32_t kSqlFirst = 1351;         // interface 1, set QRNSQL
inline constexpr int32_t kConversionFirst = 2501;  // interface 2, set QRNCD
inline constexpr int32_t kServicesFirst = 1001;    // interface 3, set QRNSAM
inline constexpr int32_t kExternalFirst = 10110;   // interface 16, set QRNBTV

constexpr int32_t sql_message(int32_t absolute) { return absolute - kSqlFirst + 1; }
constexpr int32_t conversion_message(int32_t absolute) { return absolute - kConversionFirst + 1; }
constexpr int32_t services_message(int32_t absolute) { return absolute - kServicesFirst + 1; }
constexpr int32_t external_message(int32_t absolute) { return absolute - kExternalFirst + 1; }

}  // namespace qn::adapt
