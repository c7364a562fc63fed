// The entries of the outside modules QNSTUB (the optional facilities) and
// QNSTART (the user's name) that the command loop, the start-up and the
// ends call.  They are bound by name at their first use, never linked: an
// installation without the module still loads the engine, the loader's
// box names the entry that cannot be had, and the call does nothing (a
// result of 0, which every caller takes as "nothing done").
#pragma once
#include <cstdint>
#include <type_traits>

#include "qn/chain.h"
#include "qn/qnstart.h"
#include "qn/qnstub.h"

namespace qn::outside {

// Calls the bound entry; without one, a result of 0.
template <typename R, typename... P, typename... A>
R call_or_nothing(R (*bound)(P...), A&&... args) {
  if constexpr (std::is_void_v<R>) {
    if (bound) bound(static_cast<A&&>(args)...);
  } else {
    return bound ? bound(static_cast<A&&>(args)...) : R{};
  }
}

}  // namespace qn::outside

// Calls ENTRY of MODULE with the arguments, by the declaration the
// module's header gives it; each place of call binds once.
#define QN_OUTSIDE_CALL(MODULE, ENTRY, ...)                                       \
  [&]() {                                                                         \
    using Fn = std::remove_pointer_t<decltype(&::ENTRY)>;                         \
    static Fn* const bound = ::qn::host::bind_reported<Fn>(#ENTRY, MODULE);       \
    return ::qn::outside::call_or_nothing(bound __VA_OPT__(, ) __VA_ARGS__);      \
  }()
#define QN_STUB(ENTRY, ...) QN_OUTSIDE_CALL("QNSTUB", ENTRY __VA_OPT__(, ) __VA_ARGS__)
#define QN_START(ENTRY, ...) QN_OUTSIDE_CALL("QNSTART", ENTRY __VA_OPT__(, ) __VA_ARGS__)
