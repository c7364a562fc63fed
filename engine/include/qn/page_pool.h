// The buffer pool under the page cache: database files named by their
// name-type-mode names turned into open DOS files (a table of 32), whole
// 4096-byte pages moved between a caller's buffer and the file, the first
// pages of the sort work file kept in core, pages of files served by
// another node fetched through the optional-facilities module, and plain
// wrappers of the operating-system file services for register-style
// callers.
//
// Conventions:
// - Arguments by reference; the return code comes back through the last
//   argument: 0 done; 1 no free slot, a failed open on the read path or a
//   short read; 2 no such file on open, or a failed write; 3 another open
//   error, or a write to a file that may only be read; 4 no DOS handles
//   left (with a terminal line).  A remote read returns what the remote
//   side writes.
// - A "name" is the 18-character name-type-mode name followed by the
//   8-character remote node (0 or blanks for a local file): 26 bytes, as
//   they stand in a file-table entry.
// - Files are opened shared, binary, created when missing; read-write, or
//   read-only when the file may only be read (its DOS attribute) or while
//   the local copy of a served file is read.  Handles stay open across
//   commands until BASCLO closes them.
#pragma once
#include <cstdint>

#include "qn/api.h"

// The page cache's entry: function 1 write, 2 read, 3 free the in-core
// sort pages.
QN_EXPORT void BASEXP(const int16_t* function, const int32_t* page, const int16_t* file,
                      uint8_t* buffer, int32_t* return_code);
QN_EXPORT void BASFRE();
QN_EXPORT void BASPUT(const int32_t* page, const char* name, const uint8_t* buffer,
                      int32_t* return_code);
QN_EXPORT void BASGET(const int32_t* page, const char* name, uint8_t* buffer,
                      int32_t* return_code);
// Commits and closes the DOS file of the name, or of every open slot when
// the text begins with "*".
QN_EXPORT void BASCLO(const char* name);

namespace qn::pages {

// The registers of a register-style call: loaded by the caller before the
// call, read by it afterwards.  AL is the low byte of AX, CL of CX.  A far
// pointer is DS:DX.  Failure sets carry and leaves the error code in AX.
struct Registers {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t ds = 0;
  bool carry = false;
};

// Why the last failed BASPUT failed, for the page cache's report.
enum class PutFailure { None, NoSlot, Open, DiskFull, ReadOnly, Write };
QN_API PutFailure last_put_failure();
// Whether the last failed local page read failed because the file ends
// inside or before the page (a file cut short), for the same report.
bool last_get_short();

// Deletes a file by DOS path: 0, or the DOS error number (2 no such file,
// 3 no such path, 5 access denied: a read-only file, a directory or a
// device).
uint16_t delete_file(const char* dos_path);

}  // namespace qn::pages

// DOS_OPEN: DS:DX path, AL access (0 read, 1 write, 2 read-write) -> AX
// handle.  DOS_CREATE: DS:DX path, CL attribute -> AX handle.  DOS_READ
// and DOS_WRITE: BX handle, DS:DX buffer, CX count -> AX bytes moved.
// DOS_SEEK: BX handle, CX:DX distance, AL method -> DX:AX position.
// DOS_CLOSE: BX handle (AX kept).  DOS_DELETE: DS:DX path.
QN_EXPORT void DOS_OPEN(qn::pages::Registers* r);
QN_EXPORT void DOS_CREATE(qn::pages::Registers* r);
QN_EXPORT void DOS_READ(qn::pages::Registers* r);
QN_EXPORT void DOS_WRITE(qn::pages::Registers* r);
QN_EXPORT void DOS_SEEK(qn::pages::Registers* r);
QN_EXPORT void DOS_CLOSE(qn::pages::Registers* r);
QN_EXPORT void DOS_DELETE(qn::pages::Registers* r);
