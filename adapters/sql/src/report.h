// The translator's messages go through the adapters' message routine
// _NTCERR (interface, severity, number, then up to two values).
#pragma once
#include <cstdint>
#include <string_view>

namespace qn::sql {

inline constexpr int32_t kInterfaceSql = 1;         // QRNSQL, 1351 on
inline constexpr int32_t kInterfaceTranslator = 2;  // QRNCD, 2501 on

void report(int32_t iface, int32_t severity, int32_t number, std::string_view v1 = {},
            std::string_view v2 = {});

}  // namespace qn::sql
