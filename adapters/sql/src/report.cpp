#include "report.h"

#include <cstring>

#include "qn/mem.h"
#include "qn/module.h"

namespace qn::sql {

void report(int32_t iface, int32_t severity, int32_t number, std::string_view v1,
            std::string_view v2) {
  using Fn = void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, uint32_t);
  static Fn fn = [] {
    mod::hmodule h = mod::handle("QNADAPT");
    return h ? reinterpret_cast<Fn>(mod::sym(h, "_NTCERR")) : nullptr;
  }();
  if (fn == nullptr) return;
  farptr a = v1.empty() ? 0 : mem::copy_text(v1);
  farptr b = v2.empty() ? 0 : mem::copy_text(v2);
  fn(iface, severity, number, static_cast<int32_t>(v1.size()), a, static_cast<int32_t>(v2.size()), b);
  if (a) mem::free(fpsel(a));
  if (b) mem::free(fpsel(b));
}

}  // namespace qn::sql
