// The routines over the physical driver's table (driver.h): binding the
// driver of an interface row, the file's begin and end of use, opening
// files and paths, the keyed and next reads, the write-back of a pending
// record, the control call, the disconnect and the error report.
//
// The driver sees only laid-out records in emulated memory (qn/xfile/
// vxdrv.h).  For its calls the context lays out, once a file is opened:
//
//   path entry (48)   | name 8 | options 8 | file record | handle | - |
//                     | cursors | key length | update | primary | first key segment |
//   key segment (20)  | next | length | key offset | record offset | class |
//   physical file record (52, when the request has no segment-index
//   description of its own): | name 8 | ... | identifier at +20 | access entry at +28 |
//
// from the native path entries and key segments of the model; the
// driver's file handle comes back into the path entry's +20 and is kept in
// the model.  Everything the driver answers is checked before it is used.
#include "driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "qn/adapt/engine_records.h"
#include "qn/adapt/access_description.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/loader.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/routing.h"
#include "qn/adapt/segment_index.h"
#include "qn/adapt/trace.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/message_numbers.h"
#include "qn/xfile/vsamx.h"
#include "qn/xfile/vxdrv.h"

namespace qn::xfile {
namespace {

using namespace qn::vxdrv;

constexpr int32_t kSeverity = 2;
constexpr int32_t kNoFileMessage = adapt::external_message(msgno::VX_DRIVER_NO_FILE);
constexpr int32_t kDriverErrorMessage = adapt::external_message(msgno::VX_DRIVER_ERROR);
constexpr int32_t kInformationMessage = adapt::external_message(msgno::VX_DRIVER_INFORMATION);
constexpr int32_t kTextMessage = adapt::external_message(msgno::VX_DRIVER_TEXT);
constexpr int32_t kNoModname = adapt::external_message(msgno::VX_PRIVATE_NO_MODNAME);
constexpr int32_t kNoStorage = adapt::external_message(msgno::VX_NO_STORAGE);
// The driver's message numbers the adapter has texts for are its own.
static_assert(kNoFileMessage == kMsgNoFile && kInformationMessage == kMsgInformation);
// A driver's text is shown in lines of at most this many characters.
constexpr int32_t kTextPiece = 80;
constexpr uint32_t kKeysBytes = 2 * uint32_t(kMaxKey);

#define VX_TRACE(c, ...)                                   \
  do {                                                     \
    if ((c).driver.trace_switch) _PRINTF5(__VA_ARGS__);    \
  } while (0)

uint8_t* status_of(farptr status) { return mem::ptr(status, kStatusBytes); }

std::string pad8(std::string s) {
  s.resize(kNameBytes, ' ');
  return s;
}

// A zero-filled area the context owns until fvend; 0 when memory runs
// out.
farptr own(DriverState& d, uint32_t n) {
  const uint16_t sel = mem::alloc(n);
  if (sel == 0) return 0;
  d.owned.push_back(sel);
  std::memset(mem::ptr(mkfp(sel, 0), n), 0, n);
  return mkfp(sel, 0);
}

bool areas(FileContext& c) {
  DriverState& d = c.driver;
  if (d.status != 0) return true;
  d.status = own(d, kStatusBytes);
  d.pair = own(d, kPairBytes);
  d.key_block = own(d, kKeyBlockBytes);
  d.user = own(d, kUserBytes);
  d.text = own(d, uint32_t(kMaxText));
  d.keys = own(d, kKeysBytes);
  d.out = own(d, 4);
  d.name = own(d, kNameBytes);
  if (d.status && d.pair && d.key_block && d.user && d.text && d.keys && d.out && d.name) return true;
  d.status = 0;
  return false;
}

// A driver answer the adapter cannot take becomes a driver error of its
// own: return code 4, message 4 and the reason as the text.
int32_t refuse(FileContext& c, farptr status, const std::string& why) {
  DriverState& d = c.driver;
  uint8_t* st = status_of(status);
  d.database_code = kDbIo;
  if (st == nullptr) return kDriverError;
  const uint32_t n = uint32_t(std::min<size_t>(why.size(), size_t(kMaxText)));
  uint8_t* text = mem::ptr(d.text, uint32_t(kMaxText));
  ST_RETURN.set(st, kDriverError);
  ST_DATABASE_CODE.set(st, kDbIo);
  ST_MESSAGE.set(st, kDriverErrorMessage);
  ST_TEXT.set(st, text != nullptr ? d.text : 0);
  ST_TEXT_LENGTH.set(st, text != nullptr ? int32_t(n) : 0);
  if (text != nullptr) std::memcpy(text, why.data(), n);
  return kDriverError;
}

// Before a call: the connection handle in, the answer fields cleared.
uint8_t* prepare(FileContext& c, farptr status) {
  uint8_t* st = status_of(status);
  if (st == nullptr) return nullptr;
  ST_CONNECTION.set(st, c.driver.connection);
  ST_RETURN.set(st, 0);
  ST_DATABASE_CODE.set(st, 0);
  ST_TEXT.set(st, 0);
  ST_TEXT_LENGTH.set(st, 0);
  ST_MESSAGE.set(st, 0);
  return st;
}

// Calls slot `off` of a driver table; false (with the status block holding
// the refusal) when the slot holds no routine or the driver fails.
template <typename F, typename... A>
bool call_table(FileContext& c, farptr table, uint32_t off, farptr status, A... args) {
  const uint8_t* t = mem::ptr(table, kTableBytes);
  F* fn = t != nullptr ? code::as<F>(ld<uint32_t>(t + off)) : nullptr;
  if (fn == nullptr) {
    refuse(c, status, "THE DRIVER TABLE HOLDS NO ROUTINE AT +" + std::to_string(off));
    return false;
  }
  try {
    fn(args...);
  } catch (const std::exception& e) {
    refuse(c, status, std::string("THE DRIVER FAILED: ") + e.what());
    return false;
  }
  return true;
}
template <typename F, typename... A>
bool call(FileContext& c, uint32_t off, farptr status, A... args) {
  return call_table<F>(c, c.driver.table, off, status, args...);
}

// The return code of a call the driver answered, its message fields held
// to their bounds; a driver error's database code is kept.
int32_t answered(FileContext& c, farptr status) {
  uint8_t* st = status_of(status);
  if (st == nullptr) return kDriverError;
  const int32_t rc = ST_RETURN.get(st);
  if (rc == 0) return 0;
  const int32_t n = ST_TEXT_LENGTH.get(st);
  if (n < 0 || n > kMaxText || (n > 0 && mem::ptr(ST_TEXT.get(st), uint32_t(n)) == nullptr))
    return refuse(c, status, "THE DRIVER'S MESSAGE TEXT (" + std::to_string(n) + " BYTES) IS OUT OF BOUNDS");
  if (rc == kDriverError) c.driver.database_code = ST_DATABASE_CODE.get(st);
  return rc;
}

// A record the driver answered: length 0 to the buffer it announced, and
// every byte inside its segment.
int32_t take_record(FileContext& c, Cursor& cu, farptr status, RecordPair& pair) {
  const uint8_t* p = mem::ptr(c.driver.pair, kPairBytes);
  const int32_t n = p != nullptr ? PAIR_LENGTH.get(p) : -1;
  const farptr record = p != nullptr ? PAIR_RECORD.get(p) : 0;
  uint8_t* native = n > 0 ? mem::ptr(record, uint32_t(n)) : nullptr;
  if (n < 0 || n > cu.announced || (n > 0 && native == nullptr)) {
    pair = RecordPair{};
    return refuse(c, status, "THE DRIVER ANSWERED A RECORD OF " + std::to_string(n) + " BYTES FOR A BUFFER OF " +
                                 std::to_string(cu.announced) + " OUT OF BOUNDS");
  }
  cu.last_record = record;
  cu.last_length = n;
  pair.length = n;
  pair.record = native;
  return 0;
}

bool path_ok(const FileContext& c, int32_t p) {
  return p >= 1 && p <= int32_t(c.path_entries.size()) && c.path_entries[size_t(p - 1)].file >= 1 &&
         c.path_entries[size_t(p - 1)].file <= int32_t(c.files.size());
}

std::string file_name(FileContext& c, int32_t p) {
  if (p < 1 || p > int32_t(c.path_entries.size())) return std::string(kNameBytes, ' ');
  const int32_t f = c.path(p).file;
  if (f < 1 || f > int32_t(c.files.size())) return pad8(c.path(p).name);
  return pad8(c.files[size_t(f - 1)].name);
}

// The physical file record of file entry f: the segment-index
// description's own, or one laid out here; its access entry gets the
// file's access method and paths.
farptr file_record(FileContext& c, int32_t f) {
  DriverState& d = c.driver;
  if (d.file_records.size() < c.files.size()) {
    d.file_records.resize(c.files.size(), 0);
    d.announced.resize(c.files.size(), 0);
  }
  farptr& kept = d.file_records[size_t(f - 1)];
  if (kept != 0) return kept;
  const FileEntry& fe = c.files[size_t(f - 1)];
  const uint8_t* h = c.seg_index != 0 ? mem::ptr(c.seg_index, adapt::hr::AREAS) : nullptr;
  if (h != nullptr && f <= adapt::hr::FILE_COUNT.get(h)) {
    const uint8_t* entry = mem::ptr(mem::add(adapt::hr::FILES.get(h), int64_t(adapt::hr::kFileBytes) * (f - 1)),
                                    adapt::hr::kFileBytes);
    const farptr physical = entry != nullptr ? adapt::hr::FILE_PHYSICAL.get(entry) : 0;
    if (mem::ptr(physical, adapt::hr::kPhysicalBytes) != nullptr) kept = physical;
  }
  if (kept == 0) {
    kept = own(d, adapt::hr::kPhysicalBytes);
    uint8_t* r = mem::ptr(kept, adapt::hr::kPhysicalBytes);
    if (r == nullptr) return 0;
    const std::string name = pad8(fe.name);
    std::memcpy(r + adapt::hr::PHYSICAL_NAME, name.data(), kNameBytes);
    std::memcpy(r + adapt::hr::PHYSICAL_IDENTIFIER, name.data(), kNameBytes);
  }
  uint8_t* r = mem::ptr(kept, adapt::hr::kPhysicalBytes);
  uint8_t* access = mem::ptr(adapt::hr::PHYSICAL_AREA.get(r), accessrec::kBytes);
  if (access == nullptr) {
    const farptr a = own(d, accessrec::kBytes);
    adapt::hr::PHYSICAL_AREA.set(r, a);
    access = mem::ptr(a, accessrec::kBytes);
  }
  if (access != nullptr) {
    accessrec::METHOD.set(access, fe.access_method);
    accessrec::FIRST_PATH.set(access, fe.first_path);
    accessrec::PRIMARY_PATH.set(access, fe.primary_path);
  }
  return kept;
}

// Path entry p laid out for the driver, with its key segments; its
// fields that change (options, handle, cursors, update) brought up to
// date.  0 when memory runs out.
farptr path_area(FileContext& c, int32_t p) {
  DriverState& d = c.driver;
  if (d.path_areas.size() < c.path_entries.size()) d.path_areas.resize(c.path_entries.size(), 0);
  farptr& a = d.path_areas[size_t(p - 1)];
  const PathEntry& pe = c.path(p);
  const FileEntry& fe = c.files[size_t(pe.file - 1)];
  if (a == 0) {
    const farptr record = file_record(c, pe.file);
    if (record == 0) return 0;
    const farptr made = own(d, kPathEntryBytes);
    uint8_t* e = mem::ptr(made, kPathEntryBytes);
    if (e == nullptr) return 0;
    const std::string name = pad8(pe.name);
    std::memcpy(e + PE_NAME, name.data(), kNameBytes);
    PE_FILE_RECORD.set(e, record);
    PE_KEY_LENGTH.set(e, pe.key_length);
    PE_PRIMARY.set(e, p == fe.primary_path ? 1 : 0);
    // The key segments, in the order of the path's list (a list of the
    // model never runs longer than its array).
    farptr previous = 0;
    size_t steps = 0;
    for (int32_t s = pe.first_segment; s >= 1 && s <= int32_t(c.key_segments.size()) && steps < c.key_segments.size();
         s = c.key_segment(s).next, ++steps) {
      const KeySegment& ks = c.key_segment(s);
      const farptr k = own(d, kKeySegmentBytes);
      uint8_t* kp = mem::ptr(k, kKeySegmentBytes);
      if (kp == nullptr) return 0;
      KS_LENGTH.set(kp, ks.length);
      KS_KEY_OFFSET.set(kp, ks.key_offset);
      KS_RECORD_OFFSET.set(kp, ks.record_offset);
      KS_CLASS.set(kp, ks.compare_class);
      if (previous != 0) KS_NEXT.set(mem::ptr(previous, kKeySegmentBytes), k);
      else PE_FIRST_KEY_SEGMENT.set(e, k);
      previous = k;
    }
    a = made;
  }
  uint8_t* e = mem::ptr(a, kPathEntryBytes);
  if (e == nullptr) return 0;
  const std::string options = pad8(pe.access_options);
  std::memcpy(e + PE_OPTIONS, options.data(), kNameBytes);
  PE_FILE_HANDLE.set(e, uint32_t(pe.handle));
  PE_CURSORS.set(e, pe.cursor_count);
  PE_UPDATE.set(e, pe.update);
  return a;
}

// The driver record of the request's interface row and its slot.
struct Binding {
  uint8_t* slot = nullptr;
  uint8_t* record = nullptr;
};
Binding binding_of(int32_t row) {
  Binding b;
  farptr slot = 0;
  NTGCTX(&row, &slot);
  b.slot = mem::ptr(slot, sizeof(uint32_t));
  if (b.slot != nullptr && ld<uint32_t>(b.slot) != 0) b.record = mem::ptr(ld<uint32_t>(b.slot), kDriverRecordBytes);
  return b;
}

// Loads the row's driver, lets its entry fill a new table and connects.
// The record goes into the slot only when the connection was made, so a
// failed start is tried again by the row's next file.
int32_t bind_driver(FileContext& c, int32_t row, uint8_t* slot) {
  DriverState& d = c.driver;
  const uint16_t rsel = mem::alloc(kDriverRecordBytes), tsel = mem::alloc(kTableBytes);
  auto drop = [&](int32_t rc) {
    if (rsel) mem::free(rsel);
    if (tsel) mem::free(tsel);
    d.table = 0;
    d.connection = 0;
    return rc;
  };
  if (rsel == 0 || tsel == 0) return drop(kDriverError);
  const farptr record = mkfp(rsel, 0), table = mkfp(tsel, 0);
  std::memset(mem::ptr(record, kDriverRecordBytes), 0, kDriverRecordBytes);
  std::memset(mem::ptr(table, kTableBytes), 0, kTableBytes);
  char name[kNameBytes + 1];
  std::memset(name, ' ', kNameBytes);
  name[kNameBytes] = 0;
  NTGPHY(&row, name);
  VX_TRACE(c, " fvenvr loading %.8s\n", name);
  uint32_t entry = 0;
  if (VXFMOD(name, &entry) == 0 || entry == 0) return drop(kDriverError);
  d.entry = entry;
  EntryFn* fn = code::as<EntryFn>(entry);
  if (fn == nullptr) return drop(kDriverError);
  DRIVER_TABLE.set(mem::ptr(record, kDriverRecordBytes), table);
  int32_t filled = kDriverError;
  try {
    filled = fn(record);
  } catch (const std::exception&) {
    filled = kDriverError;
  }
  if (filled != 0) return drop(filled);
  // The driver's entry may not move the table.
  DRIVER_TABLE.set(mem::ptr(record, kDriverRecordBytes), table);
  d.table = table;
  d.connection = 0;
  uint8_t* st = prepare(c, d.status);
  if (st == nullptr) return drop(kDriverError);
  ST_TRACE.set(st, d.trace_general);
  if (!call<ConnectFn>(c, kSlotConnect, d.status, farptr(0), d.status, mem::far(d.request_block))) return drop(kDriverError);
  const int32_t rc = answered(c, d.status);
  if (rc != 0) return drop(rc);
  st = status_of(d.status);
  d.connection = ST_CONNECTION.get(st);
  CONNECTION.set(mem::ptr(record, kDriverRecordBytes), d.connection);
  qn::st<uint32_t>(slot, record);
  return 0;
}

using GetUserFn = void(char*);

}  // namespace

Cursor& cursor(FileContext& c, int32_t n) {
  const size_t at = size_t(std::max(n, 1));
  if (c.cursors.size() < at) c.cursors.resize(at);
  return c.cursors[at - 1];
}

void fverr(FileContext& c, int32_t n, int32_t length1, const char* text1, int32_t length2, const char* text2) {
  if (n == kDriverErrorMessage) {
    _NTCERR(adapt::kExternalInterface, kSeverity, n, length1, text1, 0, nullptr);
    for (int32_t at = 0; text2 != nullptr && at < length2; at += kTextPiece)
      _NTCERR(adapt::kExternalInterface, kSeverity, kTextMessage, std::min(kTextPiece, length2 - at), text2 + at, 0,
              nullptr);
  } else if (n != kKeyNotOnPath && n != kTypeFieldsDiffer) {
    // Errors 31 and 33 have no text of their own: their numbers fall on
    // engine messages, which must not be shown for them.
    _NTCERR(adapt::kExternalInterface, kSeverity, n, length1, text1, length2, text2);
  }
  const int32_t code = kErrorCodeBase + n;
  uint8_t* rb = c.driver.request_block;
  if (uint8_t* area = rb != nullptr ? mem::ptr(request::ERROR_AREA.get(rb), errarea::kBytes) : nullptr)
    errarea::ERROR_CODE.set(area, code);
  c.error_code = code;
}

void report_driver(FileContext& c, int32_t p, farptr status) {
  const uint8_t* st = status_of(status);
  if (st == nullptr) return;
  int32_t n = ST_MESSAGE.get(st);
  // A number the adapter has no text of its own for is shown as a driver
  // error with the driver's text.
  if (n != kNoFileMessage && n != kInformationMessage) n = kDriverErrorMessage;
  const int32_t length = std::clamp(ST_TEXT_LENGTH.get(st), 0, kMaxText);
  const char* text = length > 0 ? reinterpret_cast<const char*>(mem::ptr(ST_TEXT.get(st), uint32_t(length))) : nullptr;
  // The file's 8-character name, as it stands, then the driver's text.
  const std::string name = file_name(c, p);
  fverr(c, n, int32_t(name.size()), name.data(), text != nullptr ? length : 0, text);
}

int32_t fvenvr(uint8_t* request_block, FileContext& c) {
  DriverState& d = c.driver;
  d.request_block = request_block;
  const int32_t row = request_block != nullptr ? adapt::request::INTERFACE_ROW.get(request_block) : -1;
  d.row = row;
  VX_TRACE(c, " Entering fvenvr inttyp %d\n", row);
  if (!areas(c)) return kDriverError;
  Binding b = binding_of(row);
  if (b.slot == nullptr) return kDriverError;
  int32_t result = 0;
  if (b.record != nullptr) {
    d.connection = CONNECTION.get(b.record);
    d.table = DRIVER_TABLE.get(b.record);
  } else {
    result = bind_driver(c, row, b.slot);
    if (result != 0) return result;
  }
  // Begin of use, with the engine's name of the file; its answer is not
  // looked at.
  uint8_t* name = mem::ptr(d.name, kNameBytes);
  std::memset(name, ' ', kNameBytes);
  const farptr engine_file = request_block != nullptr ? drvreq::ENGINE_FILE.get(request_block) : 0;
  if (const uint8_t* f = mem::ptr(mem::add(engine_file, drvreq::kEngineFileName), drvreq::kEngineFileNameBytes))
    std::memcpy(name, f, drvreq::kEngineFileNameBytes);
  prepare(c, d.status);
  call<BeginUseFn>(c, kSlotBeginUse, d.status, d.begin_use_value, d.name, d.status);
  return result;
}

int32_t fvmodn(const std::string& file_name, std::string* options) {
  *options = std::string(kNameBytes, ' ');
  uint8_t keyword[adapt::acx::kKeywordBytes] = {};
  adapt::acx::KW_GROUP.set(keyword, 1);
  std::memset(keyword + adapt::acx::KW_WORD, ' ', adapt::acx::kWordBytes);
  std::memcpy(keyword + adapt::acx::KW_WORD, "MODNAME", 7);
  adapt::acx::KW_LONGEST.set(keyword, int32_t(kNameBytes));
  adapt::acx::KW_OFFSET.set(keyword, 0);
  uint8_t name[18];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, file_name.data(), std::min<size_t>(file_name.size(), kNameBytes));
  std::memcpy(name + 8, "ACCESS", 6);
  name[16] = '*';
  const int32_t count = 1, unused = 0;
  void* context = nullptr;
  int32_t size = 0, status = 0;
  NTPROP(keyword, &count, name, &unused, &context, &size, &status);
  if (status == -1) return 0;
  if (status == -2) return -1;
  int32_t result = 1;
  if (status == 0 && context != nullptr) {
    std::vector<uint8_t> values(size_t(std::max<int32_t>(size, int32_t(kNameBytes))), ' ');
    int32_t group = 0, read = 0;
    NTPRRD(&context, values.data(), &group, &read);
    if ((read == 0 || read == 2) && values[0] != ' ') {
      options->assign(reinterpret_cast<const char*>(values.data()), kNameBytes);
      result = 0;
    }
  }
  if (context != nullptr) NTPRCL(&context);
  return result;
}

int32_t fvopnf(FileContext& c, int32_t p, farptr status) {
  DriverState& d = c.driver;
  uint8_t* st = prepare(c, status);
  if (st == nullptr || !areas(c)) return kDriverError;
  ST_FILE_ID.set(st, d.request_block != nullptr ? int32_t(drvreq::FILE_ID.get(d.request_block)) : 0);
  if (!path_ok(c, p)) return refuse(c, status, "NO PATH " + std::to_string(p) + " TO OPEN");
  PathEntry& pe = c.path(p);
  FileEntry& fe = c.files[size_t(pe.file - 1)];
  // The user's identification.
  char* user = reinterpret_cast<char*>(mem::ptr(d.user, kUserBytes));
  std::memset(user, ' ', kUserBytes);
  static GetUserFn* const get_user = host::bind<GetUserFn>("_GETUSER", "QNSTUB");
  if (get_user != nullptr) get_user(user);
  int32_t mode = fe.access_method;
  if (mode == kPrivate) {
    std::string options;
    const int32_t r = fvmodn(fe.name, &options);
    if (r != 0) {
      fverr(c, r > 0 ? kNoModname : kNoStorage, 0, nullptr, 0, nullptr);
      return kDriverError;
    }
    pe.access_options = options;
  } else if (mode == kKeyed && pe.first_segment == 0) {
    mode = kSequentialVsam;
  }
  const farptr record = file_record(c, pe.file);
  const farptr area = record != 0 ? path_area(c, p) : 0;
  if (area == 0) {
    fverr(c, kNoStorage, 0, nullptr, 0, nullptr);
    return kDriverError;
  }
  const uint8_t* e = mem::ptr(area, kPathEntryBytes);
  const int32_t primary_update = fe.primary_path >= 1 && fe.primary_path <= int32_t(c.path_entries.size())
                                     ? c.path(fe.primary_path).update
                                     : 0;
  if (!call<OpenFileFn>(c, kSlotOpenFile, status, mem::add(record, PF_IDENTIFIER), d.user, record, area,
                        mem::add(area, PE_OPTIONS), PE_FIRST_KEY_SEGMENT.get(e), pe.update, primary_update, mode,
                        pe.cursor_count, mem::add(area, PE_FILE_HANDLE.off), status))
    return kDriverError;
  int32_t rc = answered(c, status);
  e = mem::ptr(area, kPathEntryBytes);
  const uint32_t handle = e != nullptr ? PE_FILE_HANDLE.get(e) : 0;
  st = status_of(status);
  const bool missing = rc == kDriverError && ST_MESSAGE.get(st) == kMsgNoFile;
  if ((rc == 0 || missing) && handle == 0) return refuse(c, status, "THE DRIVER OPENED " + pad8(fe.name) + " WITHOUT A FILE HANDLE");
  pe.handle = int32_t(handle);
  if (rc == kDriverError && missing && !c.command_mode) {
    report_driver(c, p, status);
    return 0;
  }
  if (rc == kDriverError) pe.handle = 0;
  return rc;
}

int32_t fvopnp(FileContext& c, int32_t k, int32_t n, int32_t p, farptr status) {
  DriverState& d = c.driver;
  if (prepare(c, status) == nullptr || !areas(c)) return kDriverError;
  if (!path_ok(c, p)) return refuse(c, status, "NO PATH " + std::to_string(p) + " TO OPEN");
  PathEntry& pe = c.path(p);
  if (pe.handle == 0) {
    if (int32_t r = fvopnf(c, p, status)) return r;
    if (pe.handle == 0) return kDriverError;
  }
  Cursor& cu = cursor(c, n);
  uint8_t* pair = mem::ptr(d.pair, kPairBytes);
  PAIR_LENGTH.set(pair, c.max_record_length);
  PAIR_RECORD.set(pair, 0);
  qn::st<uint32_t>(mem::ptr(d.out, 4), 0);
  prepare(c, status);
  if (!call<OpenPathFn>(c, kSlotOpenPath, status, uint32_t(pe.handle), d.out, d.pair, status)) return kDriverError;
  const int32_t rc = answered(c, status);
  if (rc != 0) return rc;
  pair = mem::ptr(d.pair, kPairBytes);
  const uint32_t handle = ld<uint32_t>(mem::ptr(d.out, 4));
  const int32_t announced = PAIR_LENGTH.get(pair);
  const farptr buffer = PAIR_RECORD.get(pair);
  if (handle == 0 || announced <= 0 || (c.max_record_length > 0 && announced > c.max_record_length) ||
      mem::ptr(buffer, uint32_t(announced)) == nullptr)
    return refuse(c, status, "THE DRIVER OPENED A PATH OF " + pad8(pe.name) + " WITH A BUFFER OF " +
                                 std::to_string(announced) + " BYTES FOR " + std::to_string(c.max_record_length) +
                                 (handle == 0 ? ", NO PATH HANDLE" : ", OUT OF BOUNDS"));
  cu.path_handle = handle;
  cu.path = p;
  cu.announced = announced;
  cu.last_record = buffer;
  cu.last_length = 1;
  cu.pushed_back = 0;
  // The announced length goes into the file's access entry.
  d.announced[size_t(pe.file - 1)] = announced;
  if (uint8_t* r = mem::ptr(file_record(c, pe.file), adapt::hr::kPhysicalBytes))
    if (uint8_t* access = mem::ptr(adapt::hr::PHYSICAL_AREA.get(r), accessrec::kBytes))
      accessrec::RECORD_LENGTH.set(access, announced);
  (void)k;
  return 0;
}

int32_t fvrdnx(FileContext& c, int32_t n, RecordPair& pair, farptr status) {
  Cursor& cu = cursor(c, n);
  if (cu.pushed_back == 1 || cu.last_length == 0) {
    // The kept record (or the kept end) once more, without the driver.
    cu.pushed_back = 0;
    pair.length = cu.last_length;
    pair.record = cu.last_length > 0 ? mem::ptr(cu.last_record, uint32_t(cu.last_length)) : nullptr;
    if (cu.last_length > 0 && pair.record == nullptr) {
      pair = RecordPair{};
      return refuse(c, status, "THE DRIVER'S RECORD IS NO LONGER IN ITS BUFFER");
    }
    return 0;
  }
  if (prepare(c, status) == nullptr || !areas(c)) return kDriverError;
  if (cu.path_handle == 0) return refuse(c, status, "A READ ON A PATH THAT IS NOT OPEN");
  uint8_t* p = mem::ptr(c.driver.pair, kPairBytes);
  PAIR_LENGTH.set(p, 0);
  PAIR_RECORD.set(p, 0);
  pair = RecordPair{};
  if (!call<ReadNextFn>(c, kSlotReadNext, status, cu.path_handle, c.driver.pair, status)) return kDriverError;
  const int32_t rc = answered(c, status);
  if (rc != 0) return rc;
  return take_record(c, cu, status, pair);
}

int32_t fvrdky(FileContext& c, int32_t k, int32_t n, RecordPair& pair, farptr status) {
  DriverState& d = c.driver;
  Cursor& cu = cursor(c, n);
  pair = RecordPair{};
  if (prepare(c, status) == nullptr || !areas(c)) return kDriverError;
  if (cu.path_handle == 0) return refuse(c, status, "A READ ON A PATH THAT IS NOT OPEN");
  if (k < 1 || k > c.index_count()) return refuse(c, status, "NO SEGMENT " + std::to_string(k) + " TO READ");
  Descriptor& ds = c.at(k);
  // The segment's key areas, as far as a key reaches, copied where the
  // driver can read them.
  const int32_t room = ds.record_buffer.size() >= size_t(std::max(ds.record_length, 0) + kRecordSlack) ? kMaxKey : 0;
  const int32_t low = std::clamp(ds.low_key_length, 0, room), high = std::clamp(ds.high_key_length, 0, room);
  uint8_t* keys = mem::ptr(d.keys, kKeysBytes);
  if (low > 0) std::memcpy(keys, ds.low_key(), size_t(low));
  if (high > 0) std::memcpy(keys + kMaxKey, ds.high_key(), size_t(high));
  uint8_t* kb = mem::ptr(d.key_block, kKeyBlockBytes);
  KB_LOW_LENGTH.set(kb, low);
  KB_LOW.set(kb, d.keys);
  KB_HIGH_LENGTH.set(kb, high);
  KB_HIGH.set(kb, mem::add(d.keys, kMaxKey));
  uint8_t* p = mem::ptr(d.pair, kPairBytes);
  PAIR_LENGTH.set(p, 0);
  PAIR_RECORD.set(p, 0);
  cu.pushed_back = 0;
  if (!call<KeyedReadFn>(c, kSlotKeyedRead, status, cu.path_handle, d.key_block, d.pair, status)) return kDriverError;
  const int32_t rc = answered(c, status);
  if (rc != 0) return rc;
  return take_record(c, cu, status, pair);
}

int32_t fvocsv(FileContext& c, int32_t k) {
  DriverState& d = c.driver;
  if (!areas(c) || k < 1 || k > c.index_count()) return kDriverError;
  Descriptor& ds = c.at(k);
  // The write goes through the segment's primary path.
  int32_t n = ds.cursor, p = 0;
  if (ds.primary_key >= 1 && ds.primary_key <= int32_t(c.key_entries.size())) {
    const KeyEntry& primary = c.key(ds.primary_key);
    p = primary.path;
    if (ds.current_key != ds.primary_key) n = primary.cursor;
  } else if (ds.file_entry >= 1 && ds.file_entry <= int32_t(c.files.size())) {
    p = c.file_of(k).first_path;
  }
  if (!path_ok(c, p) || n < 1) return refuse(c, d.status, "THE SEGMENT " + ds.name + " HAS NO PATH TO WRITE ON");
  Cursor& cu = cursor(c, n);
  if (cu.path_handle == 0) {
    if (int32_t r = fvopnp(c, k, n, p, d.status)) {
      report_driver(c, p, d.status);
      return r;
    }
  }
  const int32_t length = ds.pending_length;
  ds.pending_length = 0;
  // The record lies in the path's buffer: never more of it than the
  // driver announced.
  if (length < 0 || length > cu.announced || mem::ptr(cu.last_record, uint32_t(std::max(length, 1))) == nullptr) {
    refuse(c, d.status, "A RECORD OF " + std::to_string(length) + " BYTES DOES NOT FIT THE BUFFER OF " +
                            std::to_string(cu.announced));
    report_driver(c, p, d.status);
    return kDriverError;
  }
  uint8_t* pair = mem::ptr(d.pair, kPairBytes);
  PAIR_LENGTH.set(pair, length);
  PAIR_RECORD.set(pair, cu.last_record);
  prepare(c, d.status);
  const bool sent = (ds.read_state & rs::kInsertPending)
                        ? call<InsertFn>(c, kSlotInsert, d.status, cu.path_handle, d.pair, d.status, int32_t(0))
                        : call<RewriteFn>(c, kSlotRewrite, d.status, cu.path_handle, d.pair, d.status);
  const int32_t rc = sent ? answered(c, d.status) : kDriverError;
  if (rc == kDriverError) report_driver(c, p, d.status);
  return rc;
}

int32_t fvwrite(FileContext& c, int32_t k, int32_t kind, const uint8_t* record, int32_t length,
                int32_t occurs_children) {
  DriverState& d = c.driver;
  if (!areas(c) || k < 1 || k > c.index_count()) return kDriverError;
  Descriptor& ds = c.at(k);
  int32_t p = 0;
  if (ds.primary_key >= 1 && ds.primary_key <= int32_t(c.key_entries.size())) p = c.key(ds.primary_key).path;
  else if (ds.file_entry >= 1 && ds.file_entry <= int32_t(c.files.size())) p = c.file_of(k).first_path;
  const int32_t n = ds.cursor;
  if (!path_ok(c, p) || n < 1) {
    refuse(c, d.status, "THE SEGMENT " + ds.name + " HAS NO PATH TO WRITE ON");
    report_driver(c, p, d.status);
    return kDriverError;
  }
  Cursor& cu = cursor(c, n);
  if (cu.path_handle == 0 || cu.path != p) {
    if (int32_t r = fvopnp(c, k, n, p, d.status)) {
      report_driver(c, p, d.status);
      return r;
    }
  }
  // The record goes out of the path's buffer: never longer than the
  // smaller of what the driver announced and the file's own largest record.
  const int32_t room = c.max_record_length > 0 ? std::min(cu.announced, c.max_record_length) : cu.announced;
  uint8_t* buffer = length > 0 && length <= room ? mem::ptr(cu.last_record, uint32_t(length)) : nullptr;
  if (buffer == nullptr || record == nullptr) {
    refuse(c, d.status, "A RECORD OF " + std::to_string(length) + " BYTES DOES NOT FIT THE BUFFER OF " +
                            std::to_string(room));
    report_driver(c, p, d.status);
    return kDriverError;
  }
  if (buffer != record) std::memmove(buffer, record, size_t(length));
  uint8_t* pair = mem::ptr(d.pair, kPairBytes);
  PAIR_LENGTH.set(pair, length);
  PAIR_RECORD.set(pair, cu.last_record);
  prepare(c, d.status);
  bool sent = false;
  switch (kind) {
    case kWriteRewrite: sent = call<RewriteFn>(c, kSlotRewrite, d.status, cu.path_handle, d.pair, d.status); break;
    case kWriteDelete: sent = call<DeleteFn>(c, kSlotDelete, d.status, cu.path_handle, d.pair, d.status); break;
    default:
      sent = call<InsertFn>(c, kSlotInsert, d.status, cu.path_handle, d.pair, d.status, occurs_children);
      break;
  }
  const int32_t rc = sent ? answered(c, d.status) : kDriverError;
  if (rc == kDriverError) {
    if (!sent) d.database_code = kDbIo;
    // A duplicate key on an insert is the caller's to say.
    if (!(kind == kWriteInsert && d.database_code == kDbDuplicate)) report_driver(c, p, d.status);
  }
  cu.last_length = length;
  return rc;
}

void fvrstd(FileContext& c, int32_t k) {
  const SegmentBits below = c.at(k).descendants;
  for (int32_t j = k + 1; j <= c.index_count(); ++j) {
    if (!has(below, j)) continue;
    if (c.at(j).pending_length != 0) c.last_return = fvocsv(c, j);
    c.at(j).read_state = 0;
  }
}

int32_t fvend(FileContext& c) {
  DriverState& d = c.driver;
  // A write that does not reach the file, here or when the driver
  // commits at the close, is said and answered: nothing is taken as
  // stored that is not.
  int32_t result = 0;
  if (!c.descriptors.empty()) {
    for (int32_t k = 1; k <= c.index_count(); ++k) {
      Descriptor& ds = c.at(k);
      if (ds.flags_b & fb::kDummy) continue;
      if (ds.pending_length != 0 && d.table != 0) {
        VX_TRACE(c, "Routine fvocsv is called  sgx = %d\n", k);
        const int32_t r = fvocsv(c, k);
        VX_TRACE(c, "Return from fvocsv  %d\n", r);
        if (r != 0) result = kDriverError;
      }
      ntltrel(&ds.range_list);
    }
    if (d.table != 0 && areas(c)) {
      for (size_t i = 0; i < c.path_entries.size(); ++i) {
        PathEntry& pe = c.path_entries[i];
        if (pe.handle == 0) continue;
        prepare(c, d.status);
        const bool sent = call<CloseFileFn>(c, kSlotCloseFile, d.status, uint32_t(pe.handle), d.status);
        if (!sent || answered(c, d.status) == kDriverError) {
          report_driver(c, int32_t(i + 1), d.status);
          result = kDriverError;
        }
        pe.handle = 0;
      }
      prepare(c, d.status);
      const bool sent = call<EndUseFn>(c, kSlotEndUse, d.status, d.status);
      if (!sent || answered(c, d.status) == kDriverError) {
        report_driver(c, 0, d.status);
        result = kDriverError;
      }
    }
  }
  for (uint16_t sel : d.owned) mem::free(sel);
  const DriverState kept = d;
  d = DriverState{};
  // What the row's binding is stays known to the context, and the
  // database code of a failure here.
  d.request_block = kept.request_block;
  d.row = kept.row;
  d.database_code = kept.database_code;
  c.cursors.clear();
  return result;
}

int32_t fvterm(const uint8_t* request_block) {
  const int32_t row = request_block != nullptr ? adapt::request::INTERFACE_ROW.get(request_block) : -1;
  Binding b = binding_of(row);
  if (b.record == nullptr) return 0;
  const farptr record = ld<uint32_t>(b.slot), table = DRIVER_TABLE.get(b.record);
  FileContext c;
  c.driver.connection = CONNECTION.get(b.record);
  c.driver.table = table;
  if (areas(c)) {
    prepare(c, c.driver.status);
    call<DisconnectFn>(c, kSlotDisconnect, c.driver.status, c.driver.status);
  }
  for (uint16_t sel : c.driver.owned) mem::free(sel);
  if (fpoff(table) == 0 && table != 0) mem::free(fpsel(table));
  if (fpoff(record) == 0) mem::free(fpsel(record));
  qn::st<uint32_t>(b.slot, 0);
  return 0;
}

void fvctl(FileContext& c, int32_t value, int32_t* result) {
  DriverState& d = c.driver;
  int32_t rc = kDriverError;
  if (areas(c) && prepare(c, d.status) != nullptr) {
    rc = call<ControlFn>(c, kSlotControl, d.status, d.status, value) ? answered(c, d.status) : kDriverError;
    if (rc != 0) {
      const uint8_t* st = status_of(d.status);
      int32_t n = ST_MESSAGE.get(st);
      if (n != kNoFileMessage && n != kInformationMessage) n = kDriverErrorMessage;
      const int32_t length = std::clamp(ST_TEXT_LENGTH.get(st), 0, kMaxText);
      const char* text =
          length > 0 ? reinterpret_cast<const char*>(mem::ptr(ST_TEXT.get(st), uint32_t(length))) : nullptr;
      // A driver error's text follows in lines of its own; any other
      // message shows the text as its value.
      if (n == kDriverErrorMessage) fverr(c, n, 0, nullptr, text != nullptr ? length : 0, text);
      else fverr(c, n, text != nullptr ? length : 0, text, 0, nullptr);
      if (n == kInformationMessage) rc = 0;
    }
  }
  if (result != nullptr) *result = rc;
}

}  // namespace qn::xfile
