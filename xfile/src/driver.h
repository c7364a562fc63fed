// Inside QNVSAMX: the routines over the physical driver's table
// (driver.cpp).  The adapter does no physical I/O itself; every open,
// read, write and close goes through these to the driver of the file's
// interface row, bound by its module name and kept in the row's context
// slot for the whole run.
//
// Status blocks are far pointers to 32 bytes of emulated memory (the
// context's own, FileContext::driver.status, serves every call).  What a
// driver answers is outside input: a text longer than 1024 bytes or not
// inside its segment, a record longer than the buffer the driver announced
// or not inside its segment, a handle of 0 for an open that succeeded, or
// a table slot that is no code handle, is turned into a driver error
// (return code 4, message 4) with a text of the adapter's own.
#pragma once
#include <cstdint>
#include <string>

#include "context.h"

namespace qn::xfile {

// Binds the driver of the request's interface row (loading it and
// connecting on the row's first file) and begins the file's use.  The
// connect call's return code when the driver was bound in this call, 4
// when it could not be had, else 0.
int32_t fvenvr(uint8_t* request_block, FileContext& c);
// Ends the file's use: pending records written back, every file closed,
// the driver's end of use, the context's driver areas freed.  The driver
// stays bound for the next file of the row.  0, or 4 when a write, a
// close or the end of use failed (the driver's message shown).
int32_t fvend(FileContext& c);
// Writes back segment k's pending record through its primary path.
int32_t fvocsv(FileContext& c, int32_t k);
// Opens the physical file of path entry p.  0, or the driver's code; a
// missing file in read mode (driver message 1) is reported and is 0.
int32_t fvopnf(FileContext& c, int32_t p, farptr status);
// The MODNAME of file_name's ACCESS description into *options (8
// characters, blanks when none): 0, 1 when the description names none,
// -1 when memory runs out.
int32_t fvmodn(const std::string& file_name, std::string* options);
// Opens path entry p for cursor n (the file first when it is not open).
int32_t fvopnp(FileContext& c, int32_t k, int32_t n, int32_t p, farptr status);
// The next record of cursor n.
int32_t fvrdnx(FileContext& c, int32_t n, RecordPair& pair, farptr status);
// Positions cursor n at segment k's key range and reads its first record.
int32_t fvrdky(FileContext& c, int32_t k, int32_t n, RecordPair& pair, farptr status);
// Writes a record of segment k through its primary path on the
// segment's cursor (opened when it is not): a rewrite, a delete or an
// insert.  The record is copied into the path's buffer, never longer than
// the smaller of what the driver announced and the request's maximum
// record length.  0, or the driver's code with its message
// reported and its database code kept in c.driver.database_code.
inline constexpr int32_t kWriteRewrite = 1, kWriteDelete = 2, kWriteInsert = 3;
int32_t fvwrite(FileContext& c, int32_t k, int32_t kind, const uint8_t* record, int32_t length,
                int32_t occurs_children);
// Flushes and resets the descendants of segment k.
void fvrstd(FileContext& c, int32_t k);
// Disconnects the driver of the request's interface row; 0.
int32_t fvterm(const uint8_t* request_block);
// The driver's control call; *result its return code (0 after an
// information message).
void fvctl(FileContext& c, int32_t value, int32_t* result);
// Reports adapter message n with its two values (the driver error 4 with
// its text in lines of message 9) and leaves 1000 + n as the error code.
void fverr(FileContext& c, int32_t n, int32_t length1, const char* text1, int32_t length2, const char* text2);
// A failed driver call on path entry p reported as the readers report it:
// the driver's message with the file's name and the driver's text.
void report_driver(FileContext& c, int32_t p, farptr status);
// Cursor n (from 1), made when it is first used.
Cursor& cursor(FileContext& c, int32_t n);

}  // namespace qn::xfile
