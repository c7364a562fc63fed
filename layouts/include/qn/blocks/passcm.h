// PASSCM: the passwords of the current user and the page cipher's key
// material.
#pragma once
#include "qn/commons.h"

namespace qn::passcm {

// Non-zero when the files of the description are stored enciphered (the
// desktop facade's GETENCRYPTIONFLAG).
inline constexpr Field<Blk::PASSCM, int32_t> ENCRYPTION_FLAG{32};
// The current password (PASS= option), 8 characters; copied into the
// remote page request.
inline constexpr Bytes<Blk::PASSCM> PASSWORD{36, 8};
// The DBA password of the master (8 bytes), stored enciphered with the
// key derived from the page key (qn/dbfile/cipher.h); blanks: none.
inline constexpr Bytes<Blk::PASSCM> DBA_PASSWORD{44, 8};
// Where the page cipher's key material begins.
inline constexpr uint32_t CIPHER_KEY = 60;
// The page cipher's 32-bit key (the database page key), set at start-up
// from the settings.
inline constexpr Field<Blk::PASSCM, uint32_t> PAGE_KEY{CIPHER_KEY};

// Two words of the password area cleared by the start-up defaults.
inline constexpr Field<Blk::PASSCM, int32_t> WORD_64{64};
inline constexpr Field<Blk::PASSCM, int32_t> WORD_68{68};

// Non-zero forces a fresh description at the next FILE clause.
inline constexpr Field<Blk::PASSCM, int32_t> FRESH_DESCRIPTION{56};
// The local database engine: the line where the master's DBA section
// begins (its END line; 0 for none), the open class and the access level
// the DBA section gave the open.
inline constexpr Field<Blk::PASSCM, int32_t> DBA_LINE{56};
inline constexpr Field<Blk::PASSCM, int16_t> OPEN_CLASS{52};
inline constexpr Field<Blk::PASSCM, int16_t> ACCESS_LEVEL{54};

// The user's value restrictions: their number and the CORE offset of the
// first (each a 32-bit length followed by the text).
inline constexpr Field<Blk::PASSCM, int32_t> RESTRICTION_COUNT{64};
inline constexpr Field<Blk::PASSCM, int32_t> RESTRICTION_OFFSET{68};

}  // namespace qn::passcm
