// The QUARN database file and its pages: the one description of the file
// format, shared by the local database engine, the record layer behind
// MODIFY and SCAN, and the command engine's page cache.  Positions and
// tests only; the routines that write a page's trailer are the
// database-file library's (qn/dbfile/page_format.h).
//
// A database file is a sequence of 4096-byte pages and nothing else; page
// n (1 to 65535) lies at byte (n - 1) x 4096.  Every page ends in the same
// trailer; what the data area in front of it holds depends on the kind of
// page (the directory page 1, instance pages, index pages), which the
// layers above describe in headers of their own next to this one.
//
// Page layout (offsets from the start of the page; words little-endian):
//
//   0-3971     data area (3972 bytes); stored enciphered on disk when the
//              cipher mark is set (qn/dbfile/cipher.h)
//   3972-3975  free for the page kind (the directory page keeps its root
//              chain pointer here)
//   3976-3977  next page of the chain the page belongs to (0: none)
//   3978       owner: the segment number the page was allocated for
//   3979       0 when the page is created
//   3980-3981  capacity: the word position that bounds the instance area
//              (993 on a new page)
//   3982-3983  the page's own number
//   3984-3985  head of the list of freed instance places (0: none)
//   3986-3987  next unused word position (1 on a new page)
//   3988       cipher mark: 'E' when the data area is enciphered on disk;
//              never touched by the write stamp
//   3989-3995  clock stamp, rewritten on every write-back: month, day,
//              year - 1900, hundredths, seconds, minutes, hours of the
//              moment the writing library started
//   3996-3999  run stamp, rewritten on every write-back: a 32-bit count of
//              the writer's calls (the command count, the data-maintenance
//              run counter)
//   4000-4003  0 when the page is created
//   4004-4095  not used (0 on a new page)
#pragma once
#include <cstdint>

#include "qn/bytes.h"

namespace qn::dbfile {

inline constexpr uint32_t PAGE_BYTES = 4096;
inline constexpr uint32_t DATA_BYTES = 3972;
inline constexpr int64_t FIRST_PAGE = 1;
inline constexpr int64_t LAST_PAGE = 65535;

// Trailer fields.
inline constexpr At<uint16_t> NEXT_PAGE{3976};
inline constexpr At<uint8_t> OWNER{3978};
// The owner byte together with the byte after it, the 16-bit value the
// engine's page cache keeps for each buffer.
inline constexpr At<int16_t> OWNER_WORD{3978};
inline constexpr At<uint16_t> CAPACITY{3980};
inline constexpr At<uint16_t> PAGE_NUMBER{3982};
inline constexpr At<uint16_t> FREE_LIST{3984};
inline constexpr At<uint16_t> NEXT_UNUSED{3986};
inline constexpr At<uint8_t> CIPHER_MARK{3988};
inline constexpr uint32_t CLOCK_STAMP = 3989;
inline constexpr uint32_t CLOCK_STAMP_BYTES = 7;
inline constexpr At<int32_t> RUN_STAMP{3996};
inline constexpr At<uint32_t> TRAILER_END{4000};

// The cipher mark of a page whose data area is enciphered on disk.
inline constexpr uint8_t ENCIPHERED = 'E';
// Capacity of a new page: (4000 - 25) / 4.
inline constexpr uint16_t NEW_PAGE_CAPACITY = (4000 - 25) / 4;
// Bytes 0-3999 of a new page before anything is stored in it; a first
// word of 0xDDDD marks a page the index code has not formatted.
inline constexpr uint8_t UNFORMATTED = 0xDD;
inline constexpr uint32_t UNFORMATTED_BYTES = 4000;

// True for a page number the file format allows.
constexpr bool valid_page(int64_t n) { return n >= FIRST_PAGE && n <= LAST_PAGE; }

// Byte offset of page n in its file.
constexpr int64_t page_offset(int64_t n) { return (n - 1) * int64_t(PAGE_BYTES); }

inline bool enciphered(const uint8_t* page) { return CIPHER_MARK.get(page) == ENCIPHERED; }

// True when a page read from place n of its file names itself n: every
// page is formatted with its own number, so a page that names another
// was moved, overwritten or never written there.
inline bool in_place(const uint8_t* page, int64_t n) { return PAGE_NUMBER.get(page) == uint16_t(n); }

}  // namespace qn::dbfile
