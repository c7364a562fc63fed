// The scripted physical driver (scripted_driver.h): VVSET fills the
// driver table with 13 slots that count their calls, keep what they were
// given and answer the next step of their script.
#include "scripted_driver.h"

#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/mem.h"
#include "qn/xfile/vxdrv.h"

namespace {

using namespace qn;
using namespace qn::vxdrv;
using qn::test::scripted::Answer;
using qn::test::scripted::Seen;
using qn::test::scripted::Where;

struct Script {
  std::map<int32_t, std::deque<Answer>> steps;
  std::map<int32_t, int32_t> calls;
  std::map<int32_t, Seen> seen;
  std::map<int32_t, std::vector<uint16_t>> given;  // the areas of a slot's last answer
  uint32_t next_handle = 100;
};

Script& script() {
  static Script s;
  return s;
}

// The next answer of slot `slot`, the call counted.
Answer next(int32_t slot) {
  Script& s = script();
  ++s.calls[slot];
  for (uint16_t sel : s.given[slot]) mem::free(sel);
  s.given[slot].clear();
  auto& q = s.steps[slot];
  if (q.empty()) return Answer{};
  Answer a = q.front();
  q.pop_front();
  return a;
}

std::string bytes(farptr fp, int32_t n) {
  if (n <= 0) return std::string();
  const uint8_t* p = mem::ptr(fp, uint32_t(n));
  return p ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : std::string("<out of bounds>");
}

// `content` laid out as the answer says; the far pointer and the length
// answered.
farptr place(int32_t slot, const std::string& content, int32_t length, Where where) {
  if (where == Where::null) return 0;
  const uint32_t room = where == Where::short_end ? uint32_t(std::max(length - 1, 1)) : uint32_t(std::max(length, 1));
  const uint16_t sel = mem::alloc(room);
  if (sel == 0) return 0;
  script().given[slot].push_back(sel);
  uint8_t* p = mem::ptr(mkfp(sel, 0), room);
  std::memset(p, ' ', room);
  std::memcpy(p, content.data(), std::min<size_t>(content.size(), room));
  return mkfp(sel, 0);
}

int32_t answer(int32_t slot, const Answer& a, farptr status) {
  uint8_t* st = mem::ptr(status, kStatusBytes);
  if (st == nullptr) return kDriverError;
  ST_RETURN.set(st, a.rc);
  ST_DATABASE_CODE.set(st, a.code);
  ST_MESSAGE.set(st, a.message);
  const int32_t n = a.text_length != qn::test::scripted::kOwnLength ? a.text_length : int32_t(a.text.size());
  ST_TEXT_LENGTH.set(st, n);
  ST_TEXT.set(st, n > 0 || !a.text.empty() ? place(slot, a.text, n, a.text_where) : 0);
  return a.rc;
}

uint32_t handle_of(const Answer& a) { return a.handle >= 0 ? uint32_t(a.handle) : script().next_handle++; }

// A read's record into the caller's pair.
void give_record(int32_t slot, const Answer& a, farptr pair_out) {
  uint8_t* pair = mem::ptr(pair_out, kPairBytes);
  if (pair == nullptr) return;
  const int32_t n = a.length != qn::test::scripted::kOwnLength ? a.length : int32_t(a.record.size());
  PAIR_LENGTH.set(pair, n);
  PAIR_RECORD.set(pair, n > 0 ? place(slot, a.record, n, a.record_where) : 0);
}

Seen& seen(int32_t slot, farptr status) {
  Seen& s = script().seen[slot];
  if (const uint8_t* st = mem::ptr(status, kStatusBytes)) s.connection = ST_CONNECTION.get(st);
  return s;
}

int32_t open_file(farptr identifier, farptr user, farptr file_record, farptr path_entry, farptr options,
                  farptr first_key_segment, int32_t path_update, int32_t primary_update, int32_t open_mode,
                  int32_t cursors, farptr file_handle_out, farptr status) {
  Seen& s = seen(kSlotOpenFile, status);
  s.open_mode = open_mode;
  s.path_update = path_update;
  s.primary_update = primary_update;
  s.cursors = cursors;
  s.options = bytes(options, kNameBytes);
  s.user = bytes(user, 12);
  s.file_name = bytes(file_record, kNameBytes);
  s.path_name = bytes(path_entry, kNameBytes);
  if (const uint8_t* st = mem::ptr(status, kStatusBytes)) s.file_id = ST_FILE_ID.get(st);
  s.key_segments = 0;
  for (farptr k = first_key_segment; k != 0 && s.key_segments < 64; ++s.key_segments)
    k = KS_NEXT.get(mem::at(k, kKeySegmentBytes));
  const Answer a = next(kSlotOpenFile);
  if (a.handle != 0 || a.rc != 0)
    if (uint8_t* out = mem::ptr(file_handle_out, 4)) st<uint32_t>(out, handle_of(a));
  return answer(kSlotOpenFile, a, status);
}

int32_t open_path(uint32_t file, farptr path_handle_out, farptr pair_fp, farptr status) {
  Seen& s = seen(kSlotOpenPath, status);
  s.file = file;
  uint8_t* pair = mem::ptr(pair_fp, kPairBytes);
  s.offered = pair ? PAIR_LENGTH.get(pair) : 0;
  const Answer a = next(kSlotOpenPath);
  if (a.rc == 0 && pair != nullptr) {
    const int32_t n = a.announced >= 0 ? a.announced : s.offered;
    if (uint8_t* out = mem::ptr(path_handle_out, 4)) st<uint32_t>(out, handle_of(a));
    PAIR_LENGTH.set(pair, n);
    PAIR_RECORD.set(pair, n > 0 ? place(kSlotOpenPath, std::string(), n, a.record_where) : 0);
  }
  return answer(kSlotOpenPath, a, status);
}

int32_t close_file(uint32_t file, farptr status) {
  seen(kSlotCloseFile, status).file = file;
  return answer(kSlotCloseFile, next(kSlotCloseFile), status);
}

int32_t keyed_read(uint32_t path, farptr key_block, farptr pair_out, farptr status) {
  Seen& s = seen(kSlotKeyedRead, status);
  s.path = path;
  if (const uint8_t* kb = mem::ptr(key_block, kKeyBlockBytes)) {
    s.low_key = bytes(KB_LOW.get(kb), KB_LOW_LENGTH.get(kb));
    s.high_key = bytes(KB_HIGH.get(kb), KB_HIGH_LENGTH.get(kb));
  }
  const Answer a = next(kSlotKeyedRead);
  give_record(kSlotKeyedRead, a, pair_out);
  return answer(kSlotKeyedRead, a, status);
}

int32_t read_next(uint32_t path, farptr pair_out, farptr status) {
  seen(kSlotReadNext, status).path = path;
  const Answer a = next(kSlotReadNext);
  give_record(kSlotReadNext, a, pair_out);
  return answer(kSlotReadNext, a, status);
}

int32_t write(int32_t slot, uint32_t path, farptr pair_in, farptr status, int32_t occurs) {
  Seen& s = seen(slot, status);
  s.path = path;
  s.occurs_children = occurs;
  if (const uint8_t* p = mem::ptr(pair_in, kPairBytes)) s.written = bytes(PAIR_RECORD.get(p), PAIR_LENGTH.get(p));
  return answer(slot, next(slot), status);
}
int32_t rewrite(uint32_t path, farptr pair_in, farptr status) { return write(kSlotRewrite, path, pair_in, status, -1); }
int32_t erase(uint32_t path, farptr pair_in, farptr status) { return write(kSlotDelete, path, pair_in, status, -1); }
int32_t insert(uint32_t path, farptr pair_in, farptr status, int32_t occurs) {
  return write(kSlotInsert, path, pair_in, status, occurs);
}

int32_t begin_use(int32_t value, farptr file_name, farptr status) {
  Seen& s = seen(kSlotBeginUse, status);
  s.begin_value = value;
  s.begin_name = bytes(file_name, kNameBytes);
  return answer(kSlotBeginUse, next(kSlotBeginUse), status);
}

int32_t end_use(farptr status) {
  seen(kSlotEndUse, status);
  return answer(kSlotEndUse, next(kSlotEndUse), status);
}

int32_t connect(farptr, farptr status, farptr) {
  seen(kSlotConnect, status);
  const Answer a = next(kSlotConnect);
  const int32_t rc = answer(kSlotConnect, a, status);
  if (uint8_t* st = mem::ptr(status, kStatusBytes)) ST_CONNECTION.set(st, a.connection);
  return rc;
}

int32_t disconnect(farptr status) {
  seen(kSlotDisconnect, status);
  return answer(kSlotDisconnect, next(kSlotDisconnect), status);
}

int32_t control(farptr status, int32_t value) {
  seen(kSlotControl, status).control_value = value;
  return answer(kSlotControl, next(kSlotControl), status);
}

}  // namespace

QN_EXPORT int32_t VVSET(qn::farptr driver_record) {
  const Answer a = next(kScriptEntry);
  const uint8_t* rec = mem::ptr(driver_record, kDriverRecordBytes);
  uint8_t* t = rec != nullptr ? mem::ptr(DRIVER_TABLE.get(rec), kTableBytes) : nullptr;
  if (t == nullptr) return kDriverError;
  if (a.entry_rc != 0) return a.entry_rc;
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
  // A script may leave the control slot unfilled (handle 0).
  st<uint32_t>(t + kSlotControl, a.handle == 0 ? 0u : code::of(&control));
  return 0;
}

QN_EXPORT void SCRIPT_RESET() { script() = Script{}; }
QN_EXPORT void SCRIPT_ADD(int32_t slot, const Answer* a) {
  if (a) script().steps[slot].push_back(*a);
}
QN_EXPORT int32_t SCRIPT_CALLS(int32_t slot) { return script().calls[slot]; }
QN_EXPORT const Seen* SCRIPT_SEEN(int32_t slot) { return &script().seen[slot]; }
