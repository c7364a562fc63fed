// The physical driver interface of the external file adapter: the driver
// table VXDRVTAB that a driver's entry fills, the C signature of each of its
// 13 slots, and the records that cross between the adapter and a driver
// (driver record, status block, record pair, key block, path entry, key
// segment).  Included by the adapter and by every driver (QNVVSET, QNXVSET).
//
// Conventions:
// - Every slot is called in C order (the caller removes the arguments).
//   Values are 32-bit and passed by value; every address is a far pointer
//   (qn::farptr) passed by value, and whatever a slot gives back it writes
//   through such a pointer.  Each slot returns the status block's return
//   code (+12) as well.
// - A slot sits in the table as a code handle (qn/code.h), never as a
//   native address: the table is a laid-out area in emulated memory.
// - File and path handles are 32-bit values the driver chooses; 0 means
//   "not open".  A record the driver answers stays valid, at the address it
//   gave, until the next call on the same path.
//
// Driver record (8 bytes, one per interface row):
//
//   +0 far VXDRVTAB  +4 connection handle (from the connect slot)
//
// VXDRVTAB (52 bytes): 13 code handles at +0, +4, ... +48 (kSlot...).
//
// Status block (32 bytes, the caller's):
//
//   +0 connection  +4 file id  +8 trace switch  +12 return code
//   +16 database code  +20 far message text  +24 text length
//   +28 driver message number
//
// Return code 0 is success; 4 is a driver error whose message fields are
// set (text at most kMaxText bytes, in the driver's own storage).
#pragma once
#include <cstdint>

#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/mem.h"

namespace qn::vxdrv {

// The driver's entry (VVSET, XVSET): fills the table the driver record
// names; 0 when it did.
using EntryFn = int32_t(farptr driver_record);

// Driver record.
inline constexpr uint32_t kDriverRecordBytes = 8;
inline constexpr At<uint32_t> DRIVER_TABLE{0};  // far pointer to VXDRVTAB
inline constexpr At<uint32_t> CONNECTION{4};    // connection handle

// VXDRVTAB: byte offsets of the slots.
inline constexpr uint32_t kTableBytes = 52;
inline constexpr uint32_t kSlotOpenFile = 0;
inline constexpr uint32_t kSlotOpenPath = 4;
inline constexpr uint32_t kSlotCloseFile = 8;
inline constexpr uint32_t kSlotKeyedRead = 12;
inline constexpr uint32_t kSlotReadNext = 16;
inline constexpr uint32_t kSlotRewrite = 20;
inline constexpr uint32_t kSlotDelete = 24;
inline constexpr uint32_t kSlotInsert = 28;
inline constexpr uint32_t kSlotBeginUse = 32;
inline constexpr uint32_t kSlotEndUse = 36;
inline constexpr uint32_t kSlotConnect = 40;
inline constexpr uint32_t kSlotDisconnect = 44;
inline constexpr uint32_t kSlotControl = 48;

// The slots.  In argument order, as the adapter calls them.
//
// Open file: the physical file record's identifier (its +20), the user
// identification, the physical file record, the path entry, the path's
// access options (8 characters), the path's first key segment (0 for a
// path without keys), the path's update flag, the update flag of the
// file's primary path (0 when none), the open mode (kMode...), the number
// of cursors on the path, where the file handle goes, the status block.
using OpenFileFn = int32_t(farptr identifier, farptr user, farptr file_record, farptr path_entry,
                           farptr options, farptr first_key_segment, int32_t path_update,
                           int32_t primary_update, int32_t open_mode, int32_t cursors,
                           farptr file_handle_out, farptr status);
// Open path: the file handle, where the path handle goes, an 8-byte pair
// whose first word holds the largest record the caller takes on entry; on
// return the first word holds the driver's record length and the second
// the far address of the path's record buffer.
using OpenPathFn = int32_t(uint32_t file, farptr path_handle_out, farptr pair, farptr status);
using CloseFileFn = int32_t(uint32_t file, farptr status);
// Keyed read: positions the path at the key block's low key and answers
// the first record of the range in the record pair (length 0: none).
using KeyedReadFn = int32_t(uint32_t path, farptr key_block, farptr pair_out, farptr status);
// Read next: the next record of the path's range (length 0: no more).
using ReadNextFn = int32_t(uint32_t path, farptr pair_out, farptr status);
using RewriteFn = int32_t(uint32_t path, farptr pair_in, farptr status);
using DeleteFn = int32_t(uint32_t path, farptr pair_in, farptr status);
// Insert: the last argument is 1 when the segment has OCCURS children in
// command mode.
using InsertFn = int32_t(uint32_t path, farptr pair_in, farptr status, int32_t occurs_children);
using BeginUseFn = int32_t(int32_t value, farptr file_name, farptr status);
using EndUseFn = int32_t(farptr status);
// Connect: a null pointer, the status block (the connection handle comes
// back at +0), the interface request block.
using ConnectFn = int32_t(farptr reserved, farptr status, farptr request_block);
using DisconnectFn = int32_t(farptr status);
using ControlFn = int32_t(farptr status, int32_t value);

// Status block.
inline constexpr uint32_t kStatusBytes = 32;
inline constexpr At<uint32_t> ST_CONNECTION{0};
inline constexpr At<int32_t> ST_FILE_ID{4};
inline constexpr At<int32_t> ST_TRACE{8};
inline constexpr At<int32_t> ST_RETURN{12};
inline constexpr At<int32_t> ST_DATABASE_CODE{16};
inline constexpr At<uint32_t> ST_TEXT{20};  // far pointer
inline constexpr At<int32_t> ST_TEXT_LENGTH{24};
inline constexpr At<int32_t> ST_MESSAGE{28};

inline constexpr int32_t kDone = 0;
inline constexpr int32_t kDriverError = 4;
inline constexpr int32_t kMaxText = 1024;

// Database codes (status +16) of a driver error.
inline constexpr int32_t kDbNoFile = 1;          // file (or record) not found
inline constexpr int32_t kDbDuplicate = 2;       // a record with that key exists
inline constexpr int32_t kDbLayoutDiffers = 3;   // the store's key layout is not the path's
inline constexpr int32_t kDbDamaged = 4;         // the file is damaged or not ours
inline constexpr int32_t kDbTooLong = 5;         // a record does not fit the buffer
inline constexpr int32_t kDbNotPresent = 6;      // facility not present
inline constexpr int32_t kDbIo = 7;              // input or output failed

// Driver message numbers (status +28).  Message 1 on opening a missing
// file in read mode is the one the adapter reports and reads on from an
// empty file; message 8 from the control slot is information only.
inline constexpr int32_t kMsgNoFile = 1;
inline constexpr int32_t kMsgInformation = 8;
// Any other driver error of QNVVSET carries 10 + its database code.
inline constexpr int32_t kMsgError = 10;

// Record pair (8 bytes).
inline constexpr uint32_t kPairBytes = 8;
inline constexpr At<int32_t> PAIR_LENGTH{0};
inline constexpr At<uint32_t> PAIR_RECORD{4};  // far pointer

// Key block (16 bytes).  A low-key length of 0 positions at the start of
// the file; a high-key length of 0 sets no upper end.
inline constexpr uint32_t kKeyBlockBytes = 16;
inline constexpr At<int32_t> KB_LOW_LENGTH{0};
inline constexpr At<uint32_t> KB_LOW{4};
inline constexpr At<int32_t> KB_HIGH_LENGTH{8};
inline constexpr At<uint32_t> KB_HIGH{12};

// Open modes (the file's access method).
inline constexpr int32_t kModeKeyed = 0;
inline constexpr int32_t kModeSequential = 1;  // VSAM read in entry order
inline constexpr int32_t kModeFix = 2;         // fixed-column text lines
inline constexpr int32_t kModePrivate = 3;     // private access module

// Physical file record (the segment-index description's physical file
// entry): the file's 8-character blank-padded name, which the driver names
// its file by, and its identifier.
inline constexpr uint32_t PF_NAME = 0;
inline constexpr uint32_t kNameBytes = 8;
inline constexpr uint32_t PF_IDENTIFIER = 20;

// Physical path entry (48 bytes).
inline constexpr uint32_t kPathEntryBytes = 48;
inline constexpr uint32_t PE_NAME = 0;     // 8 characters
inline constexpr uint32_t PE_OPTIONS = 8;  // 8 characters (MODNAME)
inline constexpr At<uint32_t> PE_FILE_RECORD{16};  // far pointer
inline constexpr At<uint32_t> PE_FILE_HANDLE{20};
inline constexpr At<int32_t> PE_CURSORS{28};
inline constexpr At<int32_t> PE_KEY_LENGTH{32};
inline constexpr At<int32_t> PE_UPDATE{36};
// 1 on the file's primary path (the path the access record's primary path
// number names), 0 on an alternate index.
inline constexpr At<int32_t> PE_PRIMARY{40};
inline constexpr At<uint32_t> PE_FIRST_KEY_SEGMENT{44};  // far pointer

// Key segment (20 bytes): a run of key fields that follow one another.
inline constexpr uint32_t kKeySegmentBytes = 20;
inline constexpr At<uint32_t> KS_NEXT{0};  // far pointer, 0 at the end
inline constexpr At<int32_t> KS_LENGTH{4};
inline constexpr At<int32_t> KS_KEY_OFFSET{8};     // in the key image
inline constexpr At<int32_t> KS_RECORD_OFFSET{12};  // in the physical record
inline constexpr At<int32_t> KS_CLASS{16};          // compare class (_QRNKEYCMP)

// A key is at most this long (the adapter refuses longer ones).
inline constexpr int32_t kMaxKey = 256;

}  // namespace qn::vxdrv
