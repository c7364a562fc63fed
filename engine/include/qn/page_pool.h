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
// - No page is written to a file without its claim (qn/dbfile/pagefile.h):
//   a slot takes a use of the process's claim before its first write and
//   lets it go when it is closed; a write to a file another process has
//   claimed is refused (message 243, PutFailure::InUse).  What a slot
//   wrote is synced (fdatasync) before BASCLO closes it; a failed sync or
//   close of a written file is reported with the file and the reason
//   (message 246) and the engine ends, as after a failed page write.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/bytes.h"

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

// The remote page request handed to QRNSEN (200 bytes, a wire format):
// the remote side writes its return code at byte 92.
inline constexpr uint32_t kRemoteRequestBytes = 200;
inline constexpr At<int32_t> REMOTE_RETURN_CODE{92};

// Why the last failed BASPUT failed, for the page cache's report.
enum class PutFailure { None, NoSlot, Open, DiskFull, ReadOnly, Write, InUse };
QN_API PutFailure last_put_failure();
// Whether the last failed local page read failed because the file ends
// inside or before the page (a file cut short), for the same report.
bool last_get_short();
// The errno of the last failed write (0 when it failed before writing).
QN_API int last_put_error();
// The system's text of an error in capitals ("NO SPACE LEFT ON DEVICE").
QN_API std::string reason_text(int error);

// The whole pages the file of file-table entry `file` holds on disk now
// (0 when that cannot be told): what a reader's file table takes when
// another process adds pages while it reads.
QN_API uint32_t file_pages(int16_t file);

// Change runs (a MODIFY run, CREATE, the data file's set-up for change):
// begin_change_run claims the file of file-table entry `file` for the run
// (a claim the process holds already is shared) and keeps the run's
// marker beside it; an earlier run's marker found there is said (244,
// 245) and the run goes on.  0, or msgno::DATABASE_IN_USE when another
// process holds the file (said with the file's path, the exit status
// noted; nothing changed).  A file that needs no claim (read-only, not
// there yet, served by another node) gives 0.
QN_API int32_t begin_change_run(int16_t file);
// begin_change_run for every file the description's own segments lie in
// (not its cross-referenced files nor those a data adapter serves); when
// one is refused, none is kept.
QN_API int32_t begin_change_run_of_description();
// A checkpoint of the runs: every file written since its last sync is
// synced and each run's marker takes `count`.  False when a sync failed
// (reported; the engine is ending).
QN_API bool checkpoint_change_runs(int32_t count);
// The runs end in order: their markers go, and their claims with the last
// use.
QN_API void end_change_runs();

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
