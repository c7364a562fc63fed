// The maintenance road of an external file: a MODIFY run (and CREATE
// FILE) over a master whose SUFFIX routes to a row the external file
// adapter serves goes through QNSTUB's QMF hooks to the adapter's command
// routine VSAMXCMD (QNVSAMX, bound by name), not to the relational
// interfaces.
//
// The hooks lay out what the command routine reads (qn/vsamx_request.h):
// the interface request block over the run's description (LEVCM, RECDES,
// FILCTL), its request record, its command request (every segment of the
// description may be changed), the command block, and two records of the
// engine's layout: the host record a retrieval converts into (DATREC) and
// the record a change converts from (for an include the transaction's
// LINREC, for an update DATREC with the changed fields of LINREC laid
// over it).  A Match carries one EQ test per key field of the segment
// (groups with their members), each with the transaction's value.
//
// Operations (the run's request block, SMCM from 4096): open 1 -> 11;
// 2, 3, 4 -> 2 Match; 5 (keyed search) -> 23 Find on the access field;
// 6, 7, 8 as they are; 16 -> 16; close -> 12; the checkpoint (14)
// closes the file, which the driver commits, and opens it again.
// Answers: the return-code
// word (PARMS 1808) 0 when the command was done, SMCM 4100 1 for a record
// found or stored, 4104 the read status (0 found, 1 none); an include
// whose key the file holds answers 430; a refused change or a driver
// error answers 4 (its message shown by the adapter); a file that cannot
// be opened, or whose changes the driver cannot commit at its close,
// answers 16: the run ends, its counts go back to what is stored and
// quarn's exit status is 1.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/smcm.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/ending.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/qnstub.h"
#include "qn/vsamx_request.h"
#include "qnstub_internal.h"

namespace qn::stub::vx {
namespace {

namespace rq = qn::vsamxreq;

using CommandFn = void(const int32_t*, const int32_t*, void*, int32_t*, uint8_t*, uint8_t*);
using RowFn = void(const char*, int32_t*);
using NameFn = void(const int32_t*, char*);
using IaddrFn = uint32_t(uint32_t);

constexpr int32_t kRefused = 4;
constexpr int32_t kCannotGoOn = 16;
constexpr int32_t kMaxRecord = 4096;
constexpr uint32_t kHostBytes = 6146;
constexpr uint32_t kTestRoom = 4096;  // tests, then their values from kValues
constexpr uint32_t kValues = 1024;

// The areas laid out for the command routine, kept for the process (the
// test area's selector takes a place in the engine's integer-address
// table once).
struct Areas {
  farptr irb = 0, file_record = 0, error_area = 0, request_record = 0, command_request = 0, block = 0, host = 0,
         tests = 0, first_tests = 0;
  bool open = false;
  int32_t row = -1;
};

Areas& areas() {
  static Areas a;
  return a;
}

farptr area(uint32_t n) {
  const uint16_t sel = mem::alloc(n);
  if (sel == 0) return 0;
  std::memset(mem::ptr(mkfp(sel, 0), n), 0, n);
  return mkfp(sel, 0);
}

bool laid_out() {
  Areas& a = areas();
  if (a.irb != 0) return true;
  a.irb = area(rq::kBytes);
  a.file_record = area(rq::kFileRecordBytes);
  a.error_area = area(rq::kErrorAreaBytes);
  a.request_record = area(rq::kRequestRecordBytes);
  a.command_request = area(rq::kCommandRequestBytes);
  a.block = area(rq::kCommandBlockBytes);
  a.host = area(kHostBytes);
  a.tests = area(kTestRoom);
  a.first_tests = area(2 * levcm::MAX_SEGMENTS);
  return a.irb && a.file_record && a.error_area && a.request_record && a.command_request && a.block && a.host &&
         a.tests && a.first_tests;
}

uint8_t* at(farptr p, uint32_t n) { return mem::ptr(p, n); }

// The file entry of the description's first segment.
uint32_t first_file() {
  const int32_t segments = levcm::SEGMENT_COUNT.get();
  for (int32_t s = 1; s <= segments && uint32_t(s) <= levcm::MAX_SEGMENTS; ++s) {
    if (levcm::LEVEL.at(uint32_t(s)).get() == 0) continue;
    const uint32_t f = block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) + levcm::SEGMENT_FILE, 1)[0];
    if (f >= 1 && f <= filctl::MAX_FILES) return f;
  }
  return 1;
}

// The interface row of the description's SUFFIX when the external file
// adapter serves it, else -1.
int32_t adapter_row() {
  if (block_far(Blk::RECDES) == 0 || block_far(Blk::LEVCM) == 0 || block_far(Blk::FILCTL) == 0) return -1;
  char suffix[9] = {};
  std::memcpy(suffix, filctl::suffix(first_file()).ptr(), 8);
  if (suffix[0] == ' ' || suffix[0] == 0) std::memcpy(suffix, recdes::SUFFIX.ptr(), 4);
  for (int k = 0; k < 8; ++k)
    if (suffix[k] == 0) suffix[k] = ' ';
  if (std::memcmp(suffix, "QRN", 3) == 0) return -1;
  static RowFn* const ntgtyp = host::bind<RowFn>("NTGTYP", "QNADAPT");
  static NameFn* const ntgmnm = host::bind<NameFn>("NTGMNM", "QNADAPT");
  if (ntgtyp == nullptr || ntgmnm == nullptr) return -1;
  int32_t row = -1;
  ntgtyp(suffix, &row);
  if (row < 0) return -1;
  char routine[9] = {};
  ntgmnm(&row, routine);
  return std::memcmp(routine, "VSAMX   ", 8) == 0 ? row : -1;
}

// The command routine; an installation without it says so as the loader
// does.
CommandFn* command_routine() {
  static CommandFn* const f = host::bind_reported<CommandFn>("VSAMXCMD", "QNVSAMX");
  return f;
}

// The interface request block over the run's description.
void describe(int32_t row) {
  Areas& a = areas();
  uint8_t* e = at(a.irb, rq::kBytes);
  std::memset(e, 0, rq::kBytes);
  rq::SEGMENT_TABLE.set(e, block_far(Blk::LEVCM));
  rq::FIELD_BLOCK.set(e, block_far(Blk::RECDES));
  rq::FILE_CONTROL.set(e, block_far(Blk::FILCTL));
  rq::REQUEST_RECORD.set(e, a.request_record);
  rq::HOST_RECORD.set(e, datrec::LOAD_AREA.far());
  rq::ERROR_AREA.set(e, a.error_area);
  rq::COMMAND_HOST.set(e, a.host);
  rq::FILE_RECORD.set(e, a.file_record);
  rq::FIRST_DESCRIPTOR.set(e, mem::add(block_far(Blk::RECDES), recdes::HEADER_BYTES));
  rq::FIRST_SEGMENT.set(e, levcm::segment_entry(1).far());
  rq::COMMAND_REQUEST.set(e, a.command_request);
  rq::INTERFACE_ROW.set(e, row);
  uint8_t* rr = at(a.request_record, rq::kRequestRecordBytes);
  std::memset(rr, 0, rq::kRequestRecordBytes);
  rq::RR_MAX_RECORD_LENGTH.set(rr, kMaxRecord);
  rq::RR_ACCESS_FIELD.set(rr, envir::SEARCH_FIELD.get());
  // Every segment of the description may be changed by the run.
  uint8_t* cr = at(a.command_request, rq::kCommandRequestBytes);
  std::memset(cr, 0, rq::kCommandRequestBytes);
  const int32_t segments = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), 64);
  for (int32_t s = 1; s <= segments; ++s)
    for (uint32_t where : {rq::CR_UPDATED, rq::CR_DELETED, rq::CR_INCLUDED})
      cr[where + uint32_t(s - 1) / 8] |= uint8_t(0x80 >> ((s - 1) % 8));
  std::memset(at(a.file_record, rq::kFileRecordBytes), 0, rq::kFileRecordBytes);
  std::memset(at(a.error_area, rq::kErrorAreaBytes), 0, rq::kErrorAreaBytes);
  std::memset(at(a.block, rq::kCommandBlockBytes), 0, rq::kCommandBlockBytes);
}

int32_t run(int32_t code, int32_t segment) {
  CommandFn* f = command_routine();
  if (f == nullptr) return kRefused;
  int32_t rc = 0;
  f(&code, &segment, nullptr, &rc, at(areas().irb, rq::kBytes), at(areas().block, rq::kCommandBlockBytes));
  return rc;
}

int32_t field_count() { return std::clamp<int32_t>(recdes::FIELD_COUNT.get(), 0, int32_t(recdes::MAX_DESCRIPTORS)); }

bool field_bit(const uint8_t* map, int32_t f) {
  const int32_t b = f - 1;
  return b >= 0 && uint32_t(b / 8) < smcm::ROUTE_CHANGE_MAP_BYTES && (map[b / 8] & (0x80 >> (b % 8))) != 0;
}

// Field f's value of the engine's record layout: its position and length.
bool placed(int32_t f, uint32_t* position, uint32_t* length) {
  if (f < 1 || f > field_count()) return false;
  const int32_t p = recdes::FIELD_POSITION.at(uint32_t(f)).get(), n = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
  if (p < 0 || n <= 0 || uint32_t(p) + uint32_t(n) > kHostBytes || uint32_t(p) + uint32_t(n) > linrec::LOAD_AREA.len)
    return false;
  *position = uint32_t(p);
  *length = uint32_t(n);
  return true;
}

// The record a change converts from.
void command_host(int32_t operation) {
  uint8_t* host = at(areas().host, kHostBytes);
  std::memset(host, 0, kHostBytes);
  if (operation == rq::kCmdInclude) {
    std::memcpy(host, linrec::LOAD_AREA.ptr(), std::min<uint32_t>(kHostBytes, linrec::LOAD_AREA.len));
    return;
  }
  std::memcpy(host, datrec::LOAD_AREA.ptr(), datrec::LOAD_AREA.len);
  const uint8_t* map = smcm::ROUTE_CHANGES.ptr();
  const uint8_t* line = linrec::LOAD_AREA.ptr();
  for (int32_t f = 1; f <= field_count(); ++f) {
    uint32_t p = 0, n = 0;
    if (field_bit(map, f) && placed(f, &p, &n)) std::memcpy(host + p, line + p, n);
  }
}

// One EQ test per key field of segment s (a group and its members), each
// with the transaction's value; their chain from test 1.
void key_tests(int32_t s) {
  Areas& a = areas();
  uint8_t* tests = at(a.tests, kTestRoom);
  uint8_t* first = at(a.first_tests, 2 * levcm::MAX_SEGMENTS);
  std::memset(tests, 0, kTestRoom);
  std::memset(first, 0, 2 * levcm::MAX_SEGMENTS);
  rq::COMMAND_TESTS.set(at(a.irb, rq::kBytes), a.tests);
  rq::COMMAND_FIRST_TESTS.set(at(a.irb, rq::kBytes), a.first_tests);
  if (s < 1 || uint32_t(s) > levcm::MAX_SEGMENTS) return;
  static IaddrFn* const iaddr = host::bind<IaddrFn>("IADDR", "QNCORE");
  if (iaddr == nullptr) return;
  std::vector<int32_t> fields;
  const int32_t keys = std::max<int32_t>(levcm::KEY_FIELDS.at(uint32_t(s)).get(), 1);
  const int32_t last = levcm::LAST_FIELD.at(uint32_t(s)).get();
  for (int32_t f = levcm::FIRST_FIELD.at(uint32_t(s)).get(), k = 0; f >= 1 && f <= last && k < keys; ++k) {
    fields.push_back(f);
    const bool group = (recdes::FIELD_EXTERNAL_FLAGS.at(uint32_t(f)).get() & 0x01) != 0;
    ++f;
    while (group && f <= last && (recdes::FIELD_EXTERNAL_FLAGS.at(uint32_t(f)).get() & 0x10) != 0)
      fields.push_back(f++);
  }
  const uint8_t* line = linrec::LOAD_AREA.ptr();
  uint32_t value = kValues;
  int16_t previous = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    uint32_t p = 0, n = 0;
    if (!placed(fields[i], &p, &n) || n > 256 || value + n > kTestRoom || rq::kTestBytes * (i + 1) > kValues) continue;
    std::memcpy(tests + value, line + p, n);
    const uint32_t ia = iaddr(mem::add(a.tests, value));
    const int16_t word = int16_t(1 + (rq::kTestBytes / 2) * i);
    uint8_t* t = tests + 2 * uint32_t(word - 1);
    rq::T_FIELD.set(t, int16_t(fields[i]));
    rq::T_RELATION.set(t, rq::kRelationEq);
    rq::T_TYPE.set(t, uint8_t(recdes::FIELD_TYPE.at(uint32_t(fields[i])).get()));
    rq::T_COUNT.set(t, 1);
    rq::T_OFFSET.set(t, uint16_t(p));
    rq::T_LENGTH.set(t, uint8_t(n - 1));
    rq::T_VALUES_LOW.set(t, uint16_t(ia & 0xFFFF));
    rq::T_VALUES_HIGH.set(t, uint8_t((ia >> 16) & 0xFF));
    if (previous != 0) rq::T_NEXT.set(tests + 2 * uint32_t(previous - 1), word);
    else st<int16_t>(first + 2 * uint32_t(s - 1), word);
    previous = word;
    value += (n + 1) & ~1u;
  }
}

}  // namespace

// Asked of the description in force at every call, so that a run that
// ended without its close leaves no other file on this road.
bool serves() { return adapter_row() >= 0; }

int32_t open() {
  Areas& a = areas();
  const int32_t row = adapter_row();
  if (row < 0 || !laid_out() || command_routine() == nullptr) {
    ending::note_failure();
    return kCannotGoOn;
  }
  if (a.open) run(rq::kCmdClose, 1);
  describe(row);
  a.row = row;
  const int32_t rc = run(rq::kCmdOpen, 1);
  a.open = rc == 0;
  if (rc == 0) return 0;
  // No transaction of the run could be stored: it ends, and says so in
  // quarn's exit status.
  ending::note_failure();
  return kCannotGoOn;
}

int32_t close() {
  Areas& a = areas();
  if (!a.open) return 0;
  // What the driver could not write back or commit is not stored: the run
  // ends as one that lost its file, and its counts say what is stored.
  const int32_t rc = run(rq::kCmdClose, 1);
  a.open = false;
  if (rc == 0) return 0;
  ending::note_failure();
  return kCannotGoOn;
}

int32_t save() {
  // The checkpoint: the file closed (the driver commits) and opened again
  // for the rest of the run, between two transactions.
  Areas& a = areas();
  if (!a.open) return 0;
  if (const int32_t rc = close()) return rc;
  return open();
}

int32_t create() {
  // An empty store: the file opened with its primary path for update (a
  // Match without tests opens the path, which makes the store), then
  // closed.  A store that holds records keeps them.
  int32_t rc = open();
  if (rc == 0) {
    uint8_t* e = at(areas().irb, rq::kBytes);
    rq::COMMAND_TESTS.set(e, 0);
    rq::COMMAND_FIRST_TESTS.set(e, 0);
    rc = run(rq::kCmdMatch, 1) <= 1 ? 0 : kRefused;
  }
  close();
  return rc == 0 ? 0 : kRefused;
}

int32_t request(int32_t operation) {
  Areas& a = areas();
  if (!a.open) return kCannotGoOn;
  const int32_t s = smcm::ROUTE_SEGMENT.get();
  uint8_t* block = at(a.block, rq::kCommandBlockBytes);
  switch (operation) {
    case 2: case 3: case 4: {
      key_tests(s);
      const int32_t rc = run(rq::kCmdMatch, s);
      smcm::ROUTE_SECOND.put(rc == 0 ? 1 : 0);
      smcm::ROUTE_STATUS.put(rc == 0 ? 0 : 1);
      return rc == 0 || rc == 1 ? 0 : kRefused;
    }
    case 5: {
      command_host(operation);
      const int32_t rc = run(rq::kCmdFind, s);
      const bool found = rc == 0 && rq::CB_FOUND.get(block) == 1;
      smcm::ROUTE_SECOND.put(found ? 1 : 0);
      smcm::ROUTE_STATUS.put(found ? 0 : 1);
      return rc == 0 || rc == 1 ? 0 : kRefused;
    }
    case rq::kCmdUpdate: {
      command_host(operation);
      rq::CB_CHANGED_FIELDS.set(block, smcm::ROUTE_CHANGES.far());
      smcm::ROUTE_UPDATED.put(0);
      const int32_t rc = run(rq::kCmdUpdate, s);
      if (rc != 0) return kRefused;
      smcm::ROUTE_UPDATED.put(1);
      return 0;
    }
    case rq::kCmdDelete: {
      smcm::ROUTE_OPTION.put(0);
      const int32_t rc = run(rq::kCmdDelete, s);
      if (rc != 0) return kRefused;
      smcm::ROUTE_OPTION.put(1);
      return 0;
    }
    case rq::kCmdInclude: {
      command_host(operation);
      smcm::ROUTE_OPTION.put(0);
      const int32_t rc = run(rq::kCmdInclude, s);
      if (rc != 0)
        return rq::CB_DATABASE_CODE.get(block) == rq::kDatabaseDuplicate ? int32_t(msgno::REJECTED_SEGMENT_EXISTS)
                                                                           : kRefused;
      smcm::ROUTE_SECOND.put(1);
      smcm::ROUTE_OPTION.put(1);
      return 0;
    }
    case 14:
      return save();
    case 16:
      run(rq::kCmdControl, s);
      return 0;
    default:
      return 0;
  }
}

}  // namespace qn::stub::vx

// The user's identification for the physical drivers: the login name in
// upper case, blank-padded to 12 characters.
QN_EXPORT void _GETUSER(char* user) {
  if (user == nullptr) return;
  std::memset(user, ' ', 12);
  std::string name;
  struct passwd pw{};
  struct passwd* found = nullptr;
  std::vector<char> room(4096);
  if (getpwuid_r(geteuid(), &pw, room.data(), room.size(), &found) == 0 && found != nullptr && found->pw_name)
    name = found->pw_name;
  if (name.empty()) {
    if (const char* env = std::getenv("USER")) name = env;
  }
  for (size_t i = 0; i < name.size() && i < 12; ++i)
    user[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
}

// The screening test of the external file adapter's commands: the chain
// of tests from *word evaluated on the host record; nonzero when every
// test holds.  Values lie at their integer addresses, one after the other,
// each of the field's length; storage type 1 compares as 32-bit integers,
// 2 and 3 as single and double reals, any other byte by byte.
QN_EXPORT int32_t _CSEGTST(const uint8_t* record, const uint8_t* tests, uint8_t*, const int32_t* word) {
  if (record == nullptr || tests == nullptr || word == nullptr) return 1;
  using Ia24Fn = void(const uint32_t*, uint32_t*);
  static Ia24Fn* const iaddr24 = qn::host::bind<Ia24Fn>("IADDR24", "QNCORE");
  namespace rq = qn::vsamxreq;
  const qn::farptr base = qn::mem::far(tests);
  for (int n = *word, guard = 0; n > 0 && guard < 4096; ++guard) {
    const uint8_t* t = qn::mem::ptr(qn::mem::add(base, 2 * int64_t(n - 1)), rq::kTestBytes);
    if (t == nullptr) return 0;
    const uint32_t length = uint32_t(rq::T_LENGTH.get(t)) + 1, offset = rq::T_OFFSET.get(t);
    const uint32_t ia = uint32_t(rq::T_VALUES_LOW.get(t)) | (uint32_t(rq::T_VALUES_HIGH.get(t)) << 16);
    uint32_t values = 0;
    if (iaddr24 != nullptr) iaddr24(&ia, &values);
    const int count = rq::T_COUNT.get(t), relation = rq::T_RELATION.get(t), type = rq::T_TYPE.get(t);
    const uint8_t* v = count > 0 ? qn::mem::ptr(values, length * uint32_t(count)) : nullptr;
    if (v == nullptr || count <= 0) return 0;
    const uint8_t* field = qn::mem::ptr(qn::mem::add(qn::mem::far(record), offset), length);
    if (field == nullptr) return 0;
    auto order = [&](const uint8_t* value) -> int {
      if (type == 1 && length == 4) {
        const int32_t a = qn::ld<int32_t>(field), b = qn::ld<int32_t>(value);
        return a < b ? -1 : a > b;
      }
      if (type == 2 && length == 4) {
        const float a = qn::ld<float>(field), b = qn::ld<float>(value);
        return a < b ? -1 : a > b;
      }
      if (type == 3 && length == 8) {
        const double a = qn::ld<double>(field), b = qn::ld<double>(value);
        return a < b ? -1 : a > b;
      }
      const int c = std::memcmp(field, value, length);
      return c < 0 ? -1 : c > 0;
    };
    bool holds = false;
    switch (relation) {
      case 1: case 11:
        for (int i = 0; i < count && !holds; ++i) holds = order(v + size_t(i) * length) == 0;
        break;
      case 3: case 12:
        holds = true;
        for (int i = 0; i < count && holds; ++i) holds = order(v + size_t(i) * length) != 0;
        break;
      case 5: holds = order(v) <= 0; break;
      case 6: holds = order(v) < 0; break;
      case 7: holds = order(v) >= 0; break;
      case 8: holds = order(v) > 0; break;
      case 14: holds = count >= 2 && order(v) >= 0 && order(v + length) <= 0; break;
      case 13: holds = count >= 2 && !(order(v) >= 0 && order(v + length) <= 0); break;
      default: holds = true; break;  // a relation the adapter's ranges alone serve
    }
    if (!holds) return 0;
    n = rq::T_NEXT.get(t);
  }
  return 1;
}
