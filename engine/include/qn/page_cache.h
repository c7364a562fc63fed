// The page cache of the command engine and its page I/O: database pages
// of 4096 bytes kept in the buffers of BINS2, found by file and page
// number, written back in file and page order, enciphered on the way to
// the disk and deciphered on the way back, stamped on every write-back;
// and the engine's cipher routines.
//
// The cache directory is BINS (qn/blocks/bins.h), the current file and
// page are in FILSTS (qn/blocks/filsts.h), the files in the file table
// FILCTL.  The page layout is the database file's (qn/dbfile/page.h).
//
// Conventions:
// - Every argument is passed by reference; file numbers are 16-bit, page
//   numbers 32-bit.  A buffer argument is the native address of a page
//   buffer (4096 bytes, normally inside BINS2).
// - The number of buffers in use is BINS word 4, taken as at least 1 and
//   at most as many as BINS2 holds (and 64); a buffer is BINS word 20
//   4-byte words long, at least 1024.
// - A page that cannot be read or written ends the engine after a report
//   line on the terminal ("0READ ERROR FOR PAGE ... FILE ..."), except
//   that the pool's codes 700-820 on a read become message code - 260
//   with the error flag set, and a full disk first offers the disk-full
//   dialog.
// - The write stamp is ENVIR bytes 101-107 into page bytes 3989-3995 and
//   STATCM byte 24 into bytes 3996-3999; the cipher mark at byte 3988 is
//   never overwritten.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"

// Makes the current page of the current file (FILSTS bytes 4 and 0)
// current in a buffer: the buffer that holds it, or the least recently
// chosen one, written back first when changed and loaded with the page
// (page 0: a free buffer, nothing read).  Returns the buffer's position
// in BINS2 in 4-byte words, also left in FILSTS byte 24; the buffer
// number is in FILSTS byte 16.  When the read fails the buffer is left
// holding no page.
QN_EXPORT int32_t FINDBK();
// Writes changed buffers back: mode 1 every changed buffer, mode 2 the
// buffer in FILSTS byte 16; sorted by file, then page.
QN_EXPORT void CLOSBX(const int16_t* mode);
QN_EXPORT void CLOSBK();
QN_EXPORT void CLOTST();
// Clears the buffer directory: every buffer holds no page, unchanged,
// of no file and age 0 (the buffers themselves are left as they are, so
// that other data may be kept in them).
QN_EXPORT void ZBINS();
// One page between a buffer and the file, through the buffer pool.
QN_EXPORT void READBK(const int16_t* file, const int32_t* page, uint8_t* buffer);
QN_EXPORT void WRITBK(const int16_t* file, const int32_t* page, uint8_t* buffer);
// Closes the file's DOS file in the buffer pool; its open state becomes 0.
// The page number is not used.
QN_EXPORT void BASBK(const int16_t* file, const int32_t* page);
// Reports page `page` of file `file` as damaged (message 221 with the page
// number and the file's path, as a failed read is reported) and ends the
// engine: a reader that found the page's pointers or owner wrong goes no
// further, and nothing more is written.
QN_EXPORT void DAMGBK(const int16_t* file, const int32_t* page);

// The engine's cipher (qn/dbfile/cipher.h): the key is the 32-bit value in
// the first 4 bytes of the key area.  ENCIPH and DECIPH take (key area,
// input, length, output, length out); ENCIPF and DECIPF take (work area,
// input, length, output, key area) and are the same two operations; the
// work area is not used.  Input and output may be the same place.  A
// length of 0 or less changes nothing.
QN_EXPORT void ENCIPH(const uint8_t* key, const uint8_t* input, const int16_t* length,
                      uint8_t* output, int16_t* length_out);
QN_EXPORT void DECIPH(const uint8_t* key, const uint8_t* input, const int16_t* length,
                      uint8_t* output, int16_t* length_out);
QN_EXPORT void ENCIPF(uint8_t* work, const uint8_t* input, const int16_t* length,
                      uint8_t* output, const uint8_t* key);
QN_EXPORT void DECIPF(uint8_t* work, const uint8_t* input, const int16_t* length,
                      uint8_t* output, const uint8_t* key);

namespace qn::pages {

// The disk-full dialog for the file of DOS path p: 0 when the user asks
// for the write to be tried again, 1 when the user gives up or nobody can
// be asked (no pop-up or keyboard module).
int disk_full_dialog(const std::string& path);
// True when the dialog can ask the user: the text pop-ups and the keyboard
// module are there.  Without them a full disk is reported like any other
// write failure.
QN_API bool disk_full_dialog_available();

// What deleting a file in the disk-full dialog answers: the line it shows.
enum class Deleted { Done, InUse, NotFound, AccessDenied, NotDeleted };
// Deletes a file of the disk-full dialog: refused ("File in use:") for the
// file p being written and for every file of the file table.
QN_API Deleted delete_for_room(const std::string& dos_path, const std::string& writing);

}  // namespace qn::pages
