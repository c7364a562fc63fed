/*
 * Hands a message and its two values to _NTCERR, copying them first because a string_view need not
 * end in a null.
 */
#include "report.h"

#include <string>

#include "qn/adapt/messages.h"

namespace qn::sql {

void report(int32_t iface, int32_t severity, int32_t number, std::string_view v1,
            std::string_view v2) {
  const std::string a(v1), b(v2);
  _NTCERR(iface, severity, number, static_cast<int32_t>(a.size()), a.c_str(), static_cast<int32_t>(b.size()),
          b.c_str());
}

}  // namespace qn::sql
