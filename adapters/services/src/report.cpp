#include "report.h"

#include <cstdint>

#include "qn/chain.h"

namespace qn::adapt::svc {

void report(int interface_number, int severity, int number, std::string_view value1, std::string_view value2) {
  using Fn = void(int32_t, int32_t, int32_t, int32_t, const char*, int32_t, const char*);
  static Fn* ntcerr = qn::host::bind<Fn>("_NTCERR", "QNADAPT");
  if (ntcerr == nullptr) return;
  ntcerr(interface_number, severity, number, int32_t(value1.size()), value1.data(), int32_t(value2.size()),
         value2.data());
}

}  // namespace qn::adapt::svc
