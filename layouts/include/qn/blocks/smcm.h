// SMCM: work storage of database maintenance: the area handed to DELREC,
// the candidates of an index search and the request block of the external
// routes.
#pragma once
#include "qn/commons.h"

namespace qn::smcm {

// Where the work area handed to DELREC begins.
inline constexpr uint32_t DELREC_AREA = 0;
// Number of index search candidates.
inline constexpr Field<Blk::SMCM, int16_t> CANDIDATE_COUNT{1920};
// Non-zero when the index holds more candidates than were returned.
inline constexpr Field<Blk::SMCM, int16_t> MORE_CANDIDATES{1922};
// The 28-byte header of an index search: the two words above, then where a
// search with more candidates stands.
inline constexpr Bytes<Blk::SMCM> CANDIDATE_HEADER{1920, 28};
// Index search candidate n.
inline constexpr uint32_t MAX_CANDIDATES = 444;
inline constexpr Table<Blk::SMCM, int32_t> CANDIDATE{2320, 4, MAX_CANDIDATES};
// Request and answer block of the external routes: its fixed words, then
// the field-change map from ROUTE_CHANGE_MAP.
inline constexpr Bytes<Blk::SMCM> ROUTE_REQUEST{4096, 44};
inline constexpr uint32_t ROUTE_CHANGE_MAP = 4140;
// The request's words as the run sends them: the current segment, the
// second segment argument, the retrieval outcome, the read flag and the
// caller's option word; the route answers into the same words: segment,
// accepted count, status (the outcome of a retrieval), read flag, the
// input or deleted count, and the updated count.
inline constexpr Field<Blk::SMCM, int32_t> ROUTE_SEGMENT{4096};
inline constexpr Field<Blk::SMCM, int32_t> ROUTE_SECOND{4100};
inline constexpr Field<Blk::SMCM, int32_t> ROUTE_STATUS{4104};
inline constexpr Field<Blk::SMCM, int32_t> ROUTE_READ_FLAG{4108};
inline constexpr Field<Blk::SMCM, int32_t> ROUTE_OPTION{4112};
inline constexpr Bytes<Blk::SMCM> ROUTE_SEGMENT_MAP{4116, 8};
inline constexpr Field<Blk::SMCM, int32_t> ROUTE_UPDATED{4124};
inline constexpr Field<Blk::SMCM, int32_t> ROUTE_MAP_LENGTH{4128};
inline constexpr uint32_t ROUTE_CHANGE_MAP_BYTES = 256;
inline constexpr Bytes<Blk::SMCM> ROUTE_CHANGES{ROUTE_CHANGE_MAP, ROUTE_CHANGE_MAP_BYTES};

// Cleared by LOAD before a compiled procedure is loaded.
inline constexpr Bytes<Blk::SMCM> LOAD_AREA{0, 5008};

// SCAN's bookmark table (bookmarks 0-9 of 14-byte entries, 8960 bytes)
// and, after it, the saved copy of LINKT and the display field list.
inline constexpr Bytes<Blk::SMCM> BOOKMARKS{0, 8960};

// BROWSE's field list of a display form: the descriptor number of shown
// field i (16-bit words from word 1), as SCAN sets them before the layout.
inline constexpr Table<Blk::SMCM, int16_t> SHOWN_FIELD{2, 2, 1024};

// The screen designer's emergency area: once the core pool is exhausted
// the rest of its run allocates from here.
inline constexpr Bytes<Blk::SMCM> DESIGN_EMERGENCY{0, 4000};
// The designer's file list: up to 1000 far pointers to the names offered
// by its open command.  It lies after the emergency area, so that blocks
// served from that area never overwrite it.
inline constexpr Bytes<Blk::SMCM> DESIGN_FILE_LIST{4000, 4000};
inline constexpr Table<Blk::SMCM, uint32_t> DESIGN_FILE_NAME{4000, 4, 1000};

}  // namespace qn::smcm
