// The services' way to the adapter message routine _NTCERR.
#pragma once
#include <string_view>

namespace qn::adapt::svc {

// Interface numbers of the message sets the services use.
inline constexpr int kTranslator = 1;  // QRNSQL, 1351 on
inline constexpr int kServices = 3;    // QRNSAM, 1001 on

// _NTCERR (interface, severity, number) with up to two values; an empty
// value is absent.
void report(int interface_number, int severity, int number, std::string_view value1 = {},
            std::string_view value2 = {});

}  // namespace qn::adapt::svc
