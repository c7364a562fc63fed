// PASSCM: the passwords of the current user and the page cipher's key
// material.
#pragma once
#include "qn/commons.h"

namespace qn::passcm {

// The current password (PASS= option), 8 characters; copied into the
// remote page request.
inline constexpr Bytes<Blk::PASSCM> PASSWORD{36, 8};
// Where the page cipher's key material begins.
inline constexpr uint32_t CIPHER_KEY = 60;
// The page cipher's 32-bit key (the database page key), set at start-up
// from the settings.
inline constexpr Field<Blk::PASSCM, uint32_t> PAGE_KEY{CIPHER_KEY};

}  // namespace qn::passcm
