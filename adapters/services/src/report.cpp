/*
 * Passes each value to _NTCERR as a length and a pointer, so an empty value arrives with length 0.
 */
#include "report.h"

#include <cstdint>

#include "qn/adapt/messages.h"

namespace qn::adapt::svc {

void report(int interface_number, int severity, int number, std::string_view value1, std::string_view value2) {
  _NTCERR(interface_number, severity, number, int32_t(value1.size()), value1.data(), int32_t(value2.size()),
          value2.data());
}

}  // namespace qn::adapt::svc
