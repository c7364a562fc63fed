// QNXVSET: the driver of the master-interface row, which this system does
// not provide.  Its entry fills the 13 slots of the driver table (so that
// the adapter's calls land somewhere); each slot logs the call and answers
// a driver error, database code 6, "facility not present".
#include <cstring>

#include "qn/api.h"
#include "qn/log.h"
#include "qn/xfile/vxdrv.h"

namespace {

using namespace qn::vxdrv;

// The text is handed out by length, so its users take sizeof kText - 1, which is 20 bytes, and
// leave the terminating NUL behind.
const char kText[] = "facility not present";

// Shared tail of the slot handlers: it logs the slot name, then fills the caller's status block.
// The log line comes first, so a call whose status pointer does not resolve still leaves a trace,
// though it gets only the return value.
int32_t absent(const char* slot, qn::farptr status) {
  qn::log::writef("QNXVSET: %s: facility not present", slot);
  uint8_t* st = qn::mem::ptr(status, kStatusBytes);
  if (st == nullptr) return kDriverError;
  // Being static, the block is allocated once, on the first call that gets a usable status block,
  // and later calls reuse its selector. Status blocks keep a far pointer into it after the return,
  // so it must not be freed here.
  static uint16_t sel = qn::mem::alloc(sizeof kText - 1);
  qn::farptr text = qn::mkfp(sel, 0);
  // If the block cannot be reached, text becomes 0 and the length stored below becomes 0 too, so
  // pointer and length agree.
  if (uint8_t* p = qn::mem::ptr(text, sizeof kText - 1)) std::memcpy(p, kText, sizeof kText - 1);
  else text = 0;
  ST_RETURN.set(st, kDriverError);
  ST_DATABASE_CODE.set(st, kDbNotPresent);
  ST_MESSAGE.set(st, kDbNotPresent);
  ST_TEXT.set(st, text);
  ST_TEXT_LENGTH.set(st, text ? int32_t(sizeof kText - 1) : 0);
  return kDriverError;
}

// The unnamed arguments are ignored, so nothing is written through them; only the status block
// carries an answer.
int32_t open_file(qn::farptr, qn::farptr, qn::farptr, qn::farptr, qn::farptr, qn::farptr, int32_t, int32_t, int32_t,
                  int32_t, qn::farptr, qn::farptr status) {
  return absent("open file", status);
}
int32_t open_path(uint32_t, qn::farptr, qn::farptr, qn::farptr status) { return absent("open path", status); }
int32_t close_file(uint32_t, qn::farptr status) { return absent("close file", status); }
int32_t keyed_read(uint32_t, qn::farptr, qn::farptr, qn::farptr status) { return absent("keyed read", status); }
int32_t read_next(uint32_t, qn::farptr, qn::farptr status) { return absent("read next", status); }
int32_t rewrite(uint32_t, qn::farptr, qn::farptr status) { return absent("rewrite", status); }
int32_t delete_record(uint32_t, qn::farptr, qn::farptr status) { return absent("delete", status); }
// Status is not the last argument here, nor in connect and control, so each handler must pick it
// out by its own position.
int32_t insert(uint32_t, qn::farptr, qn::farptr status, int32_t) { return absent("insert", status); }
int32_t begin_use(int32_t, qn::farptr, qn::farptr status) { return absent("begin use", status); }
int32_t end_use(qn::farptr status) { return absent("end use", status); }
int32_t connect(qn::farptr, qn::farptr status, qn::farptr) { return absent("connect", status); }
int32_t disconnect(qn::farptr status) { return absent("disconnect", status); }
int32_t control(qn::farptr status, int32_t) { return absent("control", status); }

}  // namespace

// Both pointers are checked before the first store, so a failure returns kDriverError with no slot
// written.
QN_EXPORT int32_t XVSET(qn::farptr driver_record) {
  const uint8_t* rec = qn::mem::ptr(driver_record, kDriverRecordBytes);
  uint8_t* t = rec ? qn::mem::ptr(DRIVER_TABLE.get(rec), kTableBytes) : nullptr;
  if (t == nullptr) return kDriverError;
  // Each slot holds a 32-bit code value at a byte offset from t, not a native function pointer.
  qn::st<uint32_t>(t + kSlotOpenFile, qn::code::of(&open_file));
  qn::st<uint32_t>(t + kSlotOpenPath, qn::code::of(&open_path));
  qn::st<uint32_t>(t + kSlotCloseFile, qn::code::of(&close_file));
  qn::st<uint32_t>(t + kSlotKeyedRead, qn::code::of(&keyed_read));
  qn::st<uint32_t>(t + kSlotReadNext, qn::code::of(&read_next));
  qn::st<uint32_t>(t + kSlotRewrite, qn::code::of(&rewrite));
  qn::st<uint32_t>(t + kSlotDelete, qn::code::of(&delete_record));
  qn::st<uint32_t>(t + kSlotInsert, qn::code::of(&insert));
  qn::st<uint32_t>(t + kSlotBeginUse, qn::code::of(&begin_use));
  qn::st<uint32_t>(t + kSlotEndUse, qn::code::of(&end_use));
  qn::st<uint32_t>(t + kSlotConnect, qn::code::of(&connect));
  qn::st<uint32_t>(t + kSlotDisconnect, qn::code::of(&disconnect));
  qn::st<uint32_t>(t + kSlotControl, qn::code::of(&control));
  qn::log::writef("QNXVSET: driver table filled; every call answers facility not present");
  // kDone reports only that the table was filled; the failure shows up when a slot is called.
  return kDone;
}
