// The 32-byte parameter block the engine hands the external query program
// QNEQL by its selector (on the command line it starts): far pointers to
// the blocks the program reads, the query kind, which the program
// answers in place, and its failure word.
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::eql {

inline constexpr uint32_t kBlockBytes = 32;
inline constexpr At<uint32_t> RECDES_BLOCK{0};   // far pointer
inline constexpr At<uint32_t> LEVCM_BLOCK{4};    // far pointer
inline constexpr At<uint32_t> FILCTL_BLOCK{8};   // far pointer
// The query kind going in (1 to 4); -2 coming back when the program ended
// without a query.
inline constexpr At<int32_t> QUERY{12};
inline constexpr At<uint32_t> CURRENT_WORD{16};  // far pointer to CURRNT's current word
inline constexpr At<int32_t> FAILURE{20};        // non-zero: the program failed
inline constexpr At<uint32_t> CORE_BLOCK{24};    // far pointer
inline constexpr At<uint32_t> COLOUR_SCREEN{28};  // far pointer to ENVIR's colour-screen word

inline constexpr int32_t kNoQuery = -2;

}  // namespace qn::eql
