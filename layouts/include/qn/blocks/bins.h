// BINS: the directory of the page cache (which database page sits in which
// buffer of BINS2, its age, its file and whether it changed), the memory
// context of the running code, and the state of compiled procedures.
#pragma once
#include "qn/commons.h"

namespace qn::bins {

// Page buffers the cache may hold.
inline constexpr uint32_t MAX_BUFFERS = 64;

// The page pool's directory (qn/dbfile/pool.h), the same for the command
// engine and the local database engine (whose BINS is 848 bytes):
//   4 slots   8 first buffer in BINS2 (4-byte words)   20 slot stride
//   (4-byte words)   20 + 4i page of slot i   280 changed map (bit i, bit
//   1 the high bit of byte 280)   294 + 2i age of slot i   422 + 2i file
//   of slot i   590 + 2i owner word of slot i (i <= 64)
//   552 (32, local engine) page bytes filled and returned raw
//   556, 560 integer addresses of the page number and path of the last
//   failed transfer
// Number of page buffers in use.
inline constexpr Field<Blk::BINS, int16_t> PAGE_BUFFERS{4};
// Position of the first buffer in BINS2, in 4-byte words.
inline constexpr Field<Blk::BINS, int16_t> FIRST_BUFFER_POSITION{8};
// Size of one buffer in 4-byte words.
inline constexpr Field<Blk::BINS, int16_t> BUFFER_WORDS{20};
// Page number held in buffer b.
inline constexpr Table<Blk::BINS, int32_t> PAGE_NUMBER{24, 4, MAX_BUFFERS};
// Changed pages: bit b set while buffer b holds a page not yet written back.
inline constexpr Bytes<Blk::BINS> CHANGED_PAGES{280, MAX_BUFFERS / 8};
// Age of buffer b: set to AGE_CHOSEN when the buffer is chosen, lowered by
// one at each search for a buffer.
inline constexpr Table<Blk::BINS, int16_t> BUFFER_AGE{296, 2, MAX_BUFFERS};
inline constexpr int16_t AGE_CHOSEN = 32719;
// File number of the page in buffer b.
inline constexpr Table<Blk::BINS, int16_t> BUFFER_FILE{424, 2, MAX_BUFFERS};
// Integer address of the page number named in a page I/O failure report.
inline constexpr Field<Blk::BINS, uint32_t> FAILED_PAGE_ADDRESS{556};
// Integer address of the path named in a page I/O failure report.
inline constexpr Field<Blk::BINS, uint32_t> FAILED_PATH_ADDRESS{560};
// CHECK setting of the running procedure: 0 after CHECK ON, 1 after
// CHECK OFF; cleared when the transaction run ends.
inline constexpr Field<Blk::BINS, int32_t> CHECK_OFF{564};
// Memory context of the running code (20 bytes): kept and restored around
// the MODIFY parser; saved on entry to the transaction run, set from the
// procedure's context (CURRNT 164-183) and restored on return.
inline constexpr Bytes<Blk::BINS> MEMORY_CONTEXT{572, 20};
// First word of the memory context: integer address of the first block of
// the core chain.
inline constexpr Field<Blk::BINS, uint32_t> CORE_CHAIN{572};
// Fourth word of the memory context; cleared by the field rebuild.
inline constexpr Field<Blk::BINS, int32_t> WORD_584{584};
// Bytes 3978-3979 (the owner byte and the byte after it) of the page in
// buffer b.
inline constexpr Table<Blk::BINS, int16_t> PAGE_OWNER_WORD{592, 2, MAX_BUFFERS};
// Compile state: 0 none, 1 compile to a file, 2 run a compiled procedure
// loaded from its file, 3 compile into memory (LOAD MODIFY), 4 load a
// compiled file into memory (LOAD QNM).
inline constexpr Field<Blk::BINS, int32_t> COMPILE_STATE{784};
// Copy of the first memory-context word (CORE_CHAIN) kept while a
// compiled procedure runs.
inline constexpr Field<Blk::BINS, int32_t> SAVED_CORE_CHAIN{788};
// Name of the compiled procedure (8 characters, blank-padded); the source
// of the compiled file's name.
inline constexpr Bytes<Blk::BINS> COMPILED_NAME{792, 8};
// 1 when parameters must be defined before the command (PRMDEF).
inline constexpr Field<Blk::BINS, int32_t> DEFINE_PARAMETERS_FIRST{808};
// Non-zero while saved images of ENVIR and PENVIR are held here.
inline constexpr Field<Blk::BINS, int32_t> SAVED_IMAGES{824};
// Where the saved ENVIR image begins.
inline constexpr uint32_t ENVIR_IMAGE = 828;
// Where the saved PENVIR image begins.
inline constexpr uint32_t PENVIR_IMAGE = 840;

// Number of page buffers in use; copied to PAGE_BUFFERS after every
// command.
inline constexpr Field<Blk::BINS, int16_t> BUFFER_COUNT{0};
// Report clean-up: non-zero when images of ENVIR and PENVIR were saved in
// CORE before the report, at the core offsets that follow.
inline constexpr Field<Blk::BINS, int32_t> SAVED_ENVIR_IMAGE{828};
inline constexpr Field<Blk::BINS, int32_t> SAVED_PENVIR_IMAGE{840};

}  // namespace qn::bins
