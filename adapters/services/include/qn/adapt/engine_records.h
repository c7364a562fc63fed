// The engine's records as the adapter services read them: the 48-byte
// segment entry (LEVCM), the 76-byte file-control entry (FILCTL), the
// interface request block of the file layer and the join definitions it
// points to.
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::adapt {

// Segment entry s at the first entry + 48 (s - 1).
namespace seg {
inline constexpr uint32_t kBytes = 48;
inline constexpr At<int16_t> LEVEL{0};
inline constexpr At<int16_t> PARENT{2};
inline constexpr At<int16_t> TYPE{4};  // 3, 5, 8, 9 and 12: unique segments
inline constexpr At<int16_t> RECORD_LENGTH{8};
inline constexpr At<int16_t> FIRST_FIELD{10};
inline constexpr At<int16_t> LAST_FIELD{12};
inline constexpr At<int16_t> OWN_KEY_FIELD{22};  // 0: not cross-referenced
inline constexpr uint32_t NAME = 24;
inline constexpr uint32_t NAME_BYTES = 8;
inline constexpr At<int16_t> PARENT_FIELD{42};
inline constexpr At<uint8_t> FILE_NUMBER{44};
inline const uint8_t* entry(const uint8_t* first, int32_t s) { return first + kBytes * uint32_t(s - 1); }
}  // namespace seg

// The file-control table: a count, then 76-byte entries.
namespace filctl {
inline constexpr At<int32_t> COUNT{20};
inline constexpr uint32_t ENTRIES = 24;
inline constexpr uint32_t kEntryBytes = 76;
inline constexpr uint32_t FILE_NAME = 12;  // 8
inline constexpr At<uint8_t> MARKER{20};   // '*' marks a default entry
inline constexpr uint32_t DEFAULT_NAME = 28;  // 8, blank: every file
inline constexpr uint32_t IDENTIFIER = 38;    // 8
inline constexpr uint32_t MATCH_WORD = 46;    // 8
inline constexpr uint8_t kDefault = '*';
}  // namespace filctl

// The interface request block.
namespace request {
inline constexpr At<uint32_t> SEGMENT_TABLE{0};      // far pointer
inline constexpr At<uint32_t> FIELD_BLOCK{8};        // far pointer
inline constexpr At<uint32_t> FILE_CONTROL{12};      // far pointer to the file-control table
inline constexpr At<uint32_t> JOIN_TABLE{96};        // far pointer
inline constexpr At<uint32_t> FIELD_BIT_MAP{124};    // far pointer
inline constexpr At<uint32_t> FIRST_DESCRIPTOR{144};  // far pointer
inline constexpr At<uint32_t> FIRST_SEGMENT{148};    // far pointer
inline constexpr At<int32_t> INTERFACE_ROW{300};
inline constexpr At<uint32_t> JOIN_DEFINITIONS{432};  // far pointer
}  // namespace request

// The join table block (request +96): a join count, the 108-byte join
// entries, and the file-name prefixes.
namespace jointab {
inline constexpr At<int32_t> COUNT{0};
inline constexpr At<int32_t> PREFIX_COUNT{1736};
inline constexpr uint32_t PREFIXES = 1760;
inline constexpr uint32_t kPrefixBytes = 12;  // file name (8), prefix (4)
inline constexpr uint32_t PREFIX_FILE = 0;
inline constexpr uint32_t PREFIX_TEXT = 8;
}  // namespace jointab

// The join definitions (request +432): 12-byte entries from 24, one per
// join, each locating its first 60-byte field-pair record.
namespace joindef {
inline constexpr uint32_t ENTRIES = 24;
inline constexpr uint32_t kEntryBytes = 12;
inline constexpr At<int32_t> FIRST_INDEX{0};
inline constexpr At<uint32_t> FIRST_PAIR{4};  // far pointer
inline constexpr At<int32_t> PAIRS{8};
// A field-pair record.
inline constexpr At<int32_t> NEXT_INDEX{0};
inline constexpr At<uint32_t> NEXT_PAIR{4};  // far pointer
inline constexpr At<int32_t> PARENT_FIELD{28};
inline constexpr At<int32_t> OWN_FIELD{52};
inline constexpr uint32_t kPairBytes = 60;
}  // namespace joindef

}  // namespace qn::adapt
