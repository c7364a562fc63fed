// Fuzzes the external file adapter's driver routines (fvenvr, fvopnf,
// fvopnp, fvrdky, fvrdnx, fvocsv, fvrstd, fvctl, fvend and the report of a
// driver's message) over a driver of the target's own whose every answer
// comes from the input: return codes, database and message numbers, text
// lengths and their far pointers, record lengths and their far pointers,
// the announced buffer and the handles.  The driver's pointers are raw
// 32-bit values from the input or segments laid out as long as the input
// says, or a byte shorter than the length it answers.
//
// What must hold, whatever the answers: a read that succeeds hands back a
// record no longer than the buffer the driver announced, every byte of it
// inside one segment (each is read here, so that AddressSanitizer sees a
// byte read past its end); a call that fails leaves a text of at most 1024
// bytes inside its segment; nothing else crashes.
//
// Input: a series of steps, each an operation byte and the answers the
// driver gives to the calls it makes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "context.h"
#include "driver.h"
#include "engine_harness.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/routing.h"
#include "qn/code.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/xfile/vsamx.h"
#include "qn/xfile/vxdrv.h"

namespace {

using namespace qn;
using namespace qn::xfile;
using namespace qn::vxdrv;

constexpr int32_t kRow = 30;
constexpr int32_t kRecord = 25;
constexpr size_t kSteps = 48;

// The input, read as answers; zeros once it runs out.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
    return v;
  }
  // A length: mostly small, now and then any 32-bit value.
  int32_t length() {
    const uint8_t k = u8();
    if (k < 200) return k;
    if (k < 240) return int32_t(k) * 5 - 200;  // around the 1024 limit
    return int32_t(u32());
  }
};
Input* in = nullptr;
std::vector<uint16_t> given;  // the driver's segments of this input

// A far pointer for `length` bytes as the input chooses.
farptr pointer(int32_t length) {
  switch (in->u8() % 5) {
    case 0:
      return 0;
    case 1:
      return in->u32();  // anything at all
    case 2: {
      // Shorter than the length answered.
      const uint32_t room = uint32_t(std::clamp(length - 1 - int32_t(in->u8() % 4), 1, 70000));
      const uint16_t sel = mem::alloc(room);
      if (sel == 0) return 0;
      given.push_back(sel);
      std::memset(mem::ptr(mkfp(sel, 0), room), 'S', room);
      return mkfp(sel, 0);
    }
    default: {
      const uint32_t room = uint32_t(std::clamp(length, 1, 70000));
      const uint16_t sel = mem::alloc(room);
      if (sel == 0) return 0;
      given.push_back(sel);
      std::memset(mem::ptr(mkfp(sel, 0), room), 'R', room);
      return mkfp(sel, 0);
    }
  }
}

int32_t answer(farptr status) {
  uint8_t* st = mem::ptr(status, kStatusBytes);
  if (st == nullptr) return kDriverError;
  const uint8_t k = in->u8();
  const int32_t rc = k < 160 ? 0 : k < 240 ? kDriverError : int32_t(k);
  ST_RETURN.set(st, rc);
  if (rc != 0) {
    ST_DATABASE_CODE.set(st, int32_t(in->u8()));
    const uint8_t m = in->u8();
    ST_MESSAGE.set(st, m < 128 ? m % 16 : int32_t(in->u32()));
    const int32_t n = in->length();
    ST_TEXT_LENGTH.set(st, n);
    ST_TEXT.set(st, pointer(n));
  }
  return rc;
}

void handle_out(farptr out) {
  if (uint8_t* p = mem::ptr(out, 4)) st<uint32_t>(p, in->u8() < 8 ? 0u : in->u32() | 1u);
}

void record_out(farptr pair_fp) {
  uint8_t* pair = mem::ptr(pair_fp, kPairBytes);
  if (pair == nullptr) return;
  const int32_t n = in->length();
  PAIR_LENGTH.set(pair, n);
  PAIR_RECORD.set(pair, pointer(n));
}

int32_t open_file(farptr, farptr, farptr, farptr, farptr, farptr, int32_t, int32_t, int32_t, int32_t, farptr out,
                  farptr status) {
  handle_out(out);
  return answer(status);
}
int32_t open_path(uint32_t, farptr out, farptr pair_fp, farptr status) {
  handle_out(out);
  if (uint8_t* pair = mem::ptr(pair_fp, kPairBytes)) {
    const int32_t offered = PAIR_LENGTH.get(pair);
    const int32_t n = in->u8() < 128 ? offered : in->length();
    PAIR_LENGTH.set(pair, n);
    PAIR_RECORD.set(pair, pointer(n));
  }
  return answer(status);
}
int32_t close_file(uint32_t, farptr status) { return answer(status); }
int32_t keyed_read(uint32_t, farptr, farptr pair, farptr status) {
  record_out(pair);
  return answer(status);
}
int32_t read_next(uint32_t, farptr pair, farptr status) {
  record_out(pair);
  return answer(status);
}
int32_t rewrite(uint32_t, farptr, farptr status) { return answer(status); }
int32_t erase(uint32_t, farptr, farptr status) { return answer(status); }
int32_t insert(uint32_t, farptr, farptr status, int32_t) { return answer(status); }
int32_t begin_use(int32_t, farptr, farptr status) { return answer(status); }
int32_t end_use(farptr status) { return answer(status); }
int32_t connect(farptr, farptr status, farptr) { return answer(status); }
int32_t disconnect(farptr status) { return answer(status); }
int32_t control(farptr status, int32_t) { return answer(status); }

uint8_t* request_block = nullptr;
uint16_t request_sel = 0, errors_sel = 0;

// The row's driver, bound once: its record in the row's context slot.
void bind() {
  const uint16_t rsel = mem::alloc(kDriverRecordBytes), tsel = mem::alloc(kTableBytes);
  if (rsel == 0 || tsel == 0) std::abort();
  uint8_t* rec = mem::ptr(mkfp(rsel, 0), kDriverRecordBytes);
  uint8_t* t = mem::ptr(mkfp(tsel, 0), kTableBytes);
  DRIVER_TABLE.set(rec, mkfp(tsel, 0));
  CONNECTION.set(rec, 7);
  st<uint32_t>(t + kSlotOpenFile, code::of(&open_file));
  st<uint32_t>(t + kSlotOpenPath, code::of(&open_path));
  st<uint32_t>(t + kSlotCloseFile, code::of(&close_file));
  st<uint32_t>(t + kSlotKeyedRead, code::of(&keyed_read));
  st<uint32_t>(t + kSlotReadNext, code::of(&read_next));
  st<uint32_t>(t + kSlotRewrite, code::of(&rewrite));
  st<uint32_t>(t + kSlotDelete, code::of(&erase));
  st<uint32_t>(t + kSlotInsert, code::of(&insert));
  st<uint32_t>(t + kSlotBeginUse, code::of(&begin_use));
  st<uint32_t>(t + kSlotEndUse, code::of(&end_use));
  st<uint32_t>(t + kSlotConnect, code::of(&connect));
  st<uint32_t>(t + kSlotDisconnect, code::of(&disconnect));
  st<uint32_t>(t + kSlotControl, code::of(&control));
  int32_t row = kRow;
  farptr slot = 0;
  NTGCTX(&row, &slot);
  uint8_t* s = mem::ptr(slot, 4);
  if (s == nullptr) std::abort();
  st<uint32_t>(s, mkfp(rsel, 0));
}

// One keyed file of two segments over one primary path, the child
// reading through it.
void model(FileContext& c) {
  FileEntry f;
  f.name = "FUZZ    ";
  f.access_method = kKeyed;
  f.first_path = f.primary_path = 1;
  f.first_index = 1;
  c.files.push_back(f);
  PathEntry p;
  p.name = "KEY     ";
  p.file = 1;
  p.key_length = 6;
  p.first_segment = 1;
  p.cursor_count = 2;
  c.path_entries.push_back(p);
  KeySegment ks;
  ks.length = 6;
  ks.compare_class = adapt::fd::kAlpha;
  c.key_segments.push_back(ks);
  KeyEntry e;
  e.length = 6;
  e.path = 1;
  e.cursor = 1;
  e.index = 1;
  c.key_entries.push_back(e);
  for (int32_t k = 1; k <= 2; ++k) {
    Descriptor d;
    d.name = k == 1 ? "TOP     " : "CHILD   ";
    d.segment = k;
    d.parent = k - 1;
    d.record_length = kRecord;
    d.record_buffer.assign(size_t(kRecord + kRecordSlack), 0);
    d.file_entry = 1;
    d.cursor = k;
    d.first_key_entry = d.key_count = 1;
    d.primary_key = d.current_key = 1;
    c.descriptors.push_back(d);
  }
  c.at(1).descendants = bit(2);
  c.max_record_length = 100;
}

// What a call left in the status block when it failed.
void check_failure(FileContext& c, int32_t rc) {
  if (rc == 0) return;
  const uint8_t* st = mem::ptr(c.driver.status, kStatusBytes);
  if (st == nullptr) return;
  const int32_t n = ST_TEXT_LENGTH.get(st);
  if (ST_RETURN.get(st) == 0) return;  // the refusal of a call that never reached the driver
  check(n >= 0 && n <= kMaxText);
  check(n == 0 || mem::ptr(ST_TEXT.get(st), uint32_t(n)) != nullptr);
  report_driver(c, 1, c.driver.status);
}

void check_read(FileContext& c, int32_t n, int32_t rc, const RecordPair& pair) {
  check_failure(c, rc);
  if (rc != 0) return;
  const Cursor& cu = cursor(c, n);
  check(pair.length >= 0 && pair.length <= std::max(cu.announced, 1));
  if (pair.length == 0) return;
  check(pair.record != nullptr);
  check(pair.record == mem::ptr(cu.last_record, uint32_t(pair.length)));
  volatile uint32_t sum = 0;
  for (int32_t i = 0; i < pair.length; ++i) sum = sum + pair.record[i];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/vsamdrv_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  std::filesystem::copy_file(QUARN_FUZZ_DATA "/QRNERR.BIN", "QRNERR.BIN");
  fuzz::setup();
  fuzz::silence_stdout();
  void* refresh = qn::mod::sym(qn::mod::load("QNADAPT"), "QNADAPT");
  if (refresh == nullptr) std::abort();
  reinterpret_cast<void (*)(const uint8_t*)>(refresh)(fuzz::table);
  request_sel = mem::alloc(600);
  errors_sel = mem::alloc(errarea::kBytes);
  if (request_sel == 0 || errors_sel == 0) std::abort();
  request_block = mem::ptr(mkfp(request_sel, 0), 600);
  std::memset(request_block, 0, 600);
  adapt::request::INTERFACE_ROW.set(request_block, kRow);
  xfile::request::ERROR_AREA.set(request_block, mkfp(errors_sel, 0));
  bind();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  in = &input;
  {
    FileContext c;
    model(c);
    fvenvr(request_block, c);
    for (size_t step = 0; step < kSteps && input.n > 0; ++step) {
      const uint8_t op = input.u8();
      const int32_t k = 1 + (op & 1);  // a segment and its cursor
      RecordPair pair;
      switch ((op >> 1) % 8) {
        case 0:
          check_failure(c, fvopnf(c, 1, c.driver.status));
          break;
        case 1:
          check_failure(c, fvopnp(c, k, k, 1, c.driver.status));
          break;
        case 2: {
          Descriptor& d = c.at(k);
          d.low_key_length = int32_t(input.u8()) - 8;
          d.high_key_length = int32_t(input.u8()) * 2 - 8;
          check_read(c, k, fvrdky(c, k, k, pair, c.driver.status), pair);
          break;
        }
        case 3:
        case 4:
          check_read(c, k, fvrdnx(c, k, pair, c.driver.status), pair);
          break;
        case 5:
          cursor(c, k).pushed_back = input.u8() & 1;
          check_read(c, k, fvrdnx(c, k, pair, c.driver.status), pair);
          break;
        case 6:
          c.at(k).pending_length = int32_t(input.u8()) - 4;
          c.at(k).read_state = input.u8();
          if (op & 0x80) fvrstd(c, 1);
          else fvocsv(c, k);
          break;
        default: {
          int32_t result = -1;
          fvctl(c, int32_t(input.u8()), &result);
          break;
        }
      }
    }
    fvend(c);
  }
  for (uint16_t sel : given) mem::free(sel);
  given.clear();
  in = nullptr;
  return 0;
}
