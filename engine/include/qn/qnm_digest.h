// The digest of a compiled MODIFY file (NAME.QNM): a CRC-64 of the whole
// file, kept in header bytes 66-73 (little-endian) and taken as zero while
// it is computed.  COMPILE writes it once the file is complete; every
// reader checks it before it believes anything in the file, the header
// included.  It finds damage (bytes cut, appended, flipped or
// overwritten), not forgery: anyone can compute it, so the reader still
// checks every count, offset and pointer of a file whose digest holds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qn/api.h"

namespace qn::qnm {

inline constexpr uint32_t DIGEST = 66;
inline constexpr uint32_t DIGEST_BYTES = 8;
// The header's length: the digest lies inside it.
inline constexpr uint32_t DIGESTED_HEADER_BYTES = 75;

// The message for a compiled file that fails its checks: the user is told
// to compile the procedure again.
inline constexpr char kRecompile[] = "ERROR: This Modify Was Compiled With An Earlier Version. Recompile";

// CRC-64 (the polynomial of ECMA-182, reflected, all ones in and out) of a
// byte run, continued from an earlier run's result.
QN_API uint64_t crc64(const uint8_t* bytes, size_t n, uint64_t crc = 0);

// The digest of a whole file, its digest field taken as zero; 0 for a file
// shorter than its header.
QN_API uint64_t file_digest(const uint8_t* file, size_t n);

// True when the file is at least a header long and holds its own digest.
QN_API bool digest_holds(const uint8_t* file, size_t n);

}  // namespace qn::qnm
