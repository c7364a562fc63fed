// QSET, the file-action hook of the data-maintenance run (its work areas,
// the caller's action record and the message numbers of QRNSAM.ERR).
//
// QSET(CVTX, operation, status out, code, fifth argument): the operation
// is one of "OPN" "CLO" "SAV" "REL" "QRN" "OPC" (3 characters); status 0
// done, 1 refused (an unknown operation, a failed preparation, a routine
// that answered 4).  For "OPN"/"OPC" the fifth argument is the indicator
// out (1 when a routine answered 2); for "QRN" it is the action record.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::adapt::qset {

inline constexpr uint32_t kRequestBytes = 200;
inline constexpr uint32_t kRecordBytes = 400;
inline constexpr int32_t kMaxEntries = 16;
inline constexpr uint32_t kSetsBytes = 256;
// The CVTX word that names the segment set of the entry being called.
inline constexpr uint32_t kCvtxSegmentSet = 164;

// The request area handed to every maintenance routine.
inline constexpr uint32_t REQ_REFUSED = 8;  // 8-byte set of refused segments
inline constexpr At<uint32_t> REQ_STATEMENT{4};  // integer address of the statement text
inline constexpr At<int32_t> REQ_IMAGE_LENGTH{16};
inline constexpr At<uint32_t> REQ_RESULT{68};  // integer address of result data
inline constexpr uint32_t REQ_PARAMETERS = 80;  // four words; the fourth is also the answer
inline constexpr uint32_t kStatementBytes = 512;

// The caller's action record ("QRN").
inline constexpr At<int32_t> REC_SEGMENT{0};
inline constexpr At<int32_t> REC_MORE{4};      // code 16: more pieces follow
inline constexpr At<int32_t> REC_FOUND{8};      // code 16: the piece's length
inline constexpr At<uint32_t> REC_PIECE{12};    // code 16: the piece; code 19: length and destination
inline constexpr uint32_t REC_PARAMETERS = 4;
inline constexpr uint32_t PARAMETER_ANSWER = 12;  // the fourth word of either group
// Code 19's pair that REC_PIECE names: the length, then the destination.
inline constexpr At<int32_t> COPY_LENGTH{0};
inline constexpr At<uint32_t> COPY_TARGET{4};   // codes 22/23: four words, the fourth the answer
inline constexpr At<int32_t> REC_VALUE{16};
inline constexpr At<int32_t> REC_DONE{28};
inline constexpr At<int32_t> REC_LENGTH{32};
inline constexpr uint32_t REC_IMAGE = 44;

// Lines of QRNSAM.ERR.
inline constexpr int32_t kNoStorage = 55;
inline constexpr int32_t kNoRoutine = 101;
inline constexpr int32_t kStatementTooLong = 109;
inline constexpr int32_t kStatementKind = 110;
inline constexpr int32_t kImageTooLong = 111;
inline constexpr int32_t kNotCarried = 112;

}  // namespace qn::adapt::qset

QN_EXPORT void QSET(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code, int32_t* fifth);
