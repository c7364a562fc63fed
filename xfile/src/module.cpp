// QNVSAMX's frame: the library start and refresh export, WEP, the read
// entry VSAMX and the command routine VSAMXCMD (qn/xfile/vsamx.h), the
// adapter context behind its stub, and the error report fverr.
//
// A file's first call builds its model and opens it through the driver;
// get calls go to the readers (entry.cpp).  The command routine is
// command.cpp's; both keep their contexts here (frame.h).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "qn/adapt/engine_records.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/trace.h"
#include "qn/blocks/recdes.h"
#include "qn/library.h"
#include "qn/log.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "acx_internal.h"
#include "context.h"
#include "driver.h"
#include "entry.h"
#include "frame.h"
#include "occurs.h"
#include "qn/adapt/loader.h"
#include "qn/xfile/acx.h"
#include "qn/xfile/vsamx.h"

QN_ENGINE_LIBRARY(QNVSAMX)

namespace qn::xfile {
namespace {

// The access file's results become the adapter's errors 96, 97 and 98.
static_assert(adapt::external_message(msgno::VX_ACCESS_FILE_MISSING) == kAcxNotFound - kAcxErrorShift);
static_assert(adapt::external_message(msgno::VX_ACCESS_FILE_BAD_LINE) == kAcxBadLine - kAcxErrorShift);
static_assert(adapt::external_message(msgno::VX_ACCESS_FILE_UNREADABLE) == kAcxNotOpened - kAcxErrorShift);

constexpr int32_t kNoStorage = adapt::external_message(msgno::VX_NO_STORAGE);
constexpr int32_t kNotPresent = adapt::external_message(msgno::VX_FACILITY_NOT_PRESENT);
constexpr uint32_t kCheckMask = 0x51565846;
constexpr uint32_t kNameBytes = 8;

struct Contexts {
  std::map<uint32_t, std::unique_ptr<Context>> by_number;
  uint32_t next = 1;
};

Contexts& contexts() {
  static Contexts c;
  return c;
}

}  // namespace

// A new context and its stub; nullptr when memory runs out.
Context* create() {
  const uint16_t sel = mem::alloc(stub::kBytes);
  if (sel == 0) return nullptr;
  Contexts& all = contexts();
  const uint32_t number = all.next++;
  uint8_t* s = mem::ptr(mkfp(sel, 0), stub::kBytes);
  std::memcpy(s, stub::kEyecatcher, kNameBytes);
  stub::NUMBER.set(s, number);
  stub::CHECK.set(s, number ^ kCheckMask);
  auto c = std::make_unique<Context>();
  c->stub = sel;
  Context* kept = c.get();
  all.by_number[number] = std::move(c);
  return kept;
}

// The context a stub's far pointer names; nullptr for anything else.
Context* find(farptr stub_pointer) {
  const uint8_t* s = stub_pointer == 0 ? nullptr : mem::ptr(stub_pointer, stub::kBytes);
  if (s == nullptr || std::memcmp(s, stub::kEyecatcher, kNameBytes) != 0) return nullptr;
  const uint32_t number = stub::NUMBER.get(s);
  if (stub::CHECK.get(s) != (number ^ kCheckMask)) return nullptr;
  auto it = contexts().by_number.find(number);
  return it == contexts().by_number.end() || mkfp(it->second->stub, 0) != stub_pointer ? nullptr : it->second.get();
}

int32_t release(Context* c) {
  if (c == nullptr) return 0;
  Contexts& all = contexts();
  for (auto it = all.by_number.begin(); it != all.by_number.end(); ++it) {
    if (it->second.get() != c) continue;
    // The OCCURS layer's tables, the driver's end of use of the file,
    // then the model.
    if (c->model.occurs != nullptr) {
      QN_VXTRACE(c->model, "Routine xoend is called \n");
      xoend(&c->model.occurs);
    }
    QN_VXTRACE(c->model, "Routine fvend is called \n");
    const int32_t ended = fvend(c->model);
    release_model(c->model);
    mem::free(c->stub);
    all.by_number.erase(it);
    return ended;
  }
  return 0;
}


// Reports adapter message n through fverr (driver.cpp), which leaves
// 1000 + n in the engine's error area and in the context; without a
// context, in the error area alone.
void fverr(Context* c, uint8_t* request_block, int32_t n, int32_t length1, const char* text1, int32_t length2,
           const char* text2) {
  FileContext alone;
  FileContext& model = c != nullptr ? c->model : alone;
  model.driver.request_block = request_block;
  xfile::fverr(model, n, length1, text1, length2, text2);
  if (c != nullptr) c->error_code = model.error_code;
}

// The file's 8-character name from the field-description block, blanks
// when it cannot be had.
std::string file_name(const uint8_t* request_block) {
  const uint8_t* block = resolve(request_block, request::FIELD_BLOCK, recdes::FILE_NAME.off + recdes::FILE_NAME.len);
  if (block == nullptr) return std::string(kNameBytes, ' ');
  return std::string(reinterpret_cast<const char*>(block) + recdes::FILE_NAME.off, kNameBytes);
}

// The engine's blocks the interface request block names, as the model
// reads them: its segment table (+0, the segment count in its first
// word), first segment entry (+148), field-description block (+8: the
// field count at +0, the file name at +28, the master's SUFFIX at +36)
// and first field descriptor (+144).  False for a request without them.
namespace {

bool read_inputs(Context* c, uint8_t* request_block, int32_t command_mode) {
  namespace rq = adapt::request;
  const uint8_t* table = mem::ptr(rq::SEGMENT_TABLE.get(request_block), 2);
  const uint8_t* block = mem::ptr(rq::FIELD_BLOCK.get(request_block), recdes::HEADER_BYTES);
  if (table == nullptr || block == nullptr) return false;
  const int32_t segments = std::min<int32_t>(ld<int16_t>(table), kMaxIndexes);
  const int32_t fields = ld<int32_t>(block);
  if (segments <= 0 || fields <= 0) return false;
  BuildInput& in = c->model.in;
  in.segments = mem::ptr(rq::FIRST_SEGMENT.get(request_block), segentry::kBytes * uint32_t(segments));
  in.fields = mem::ptr(rq::FIRST_DESCRIPTOR.get(request_block), 72u * uint32_t(fields));
  if (in.segments == nullptr || in.fields == nullptr) {
    in.segments = nullptr;
    in.fields = nullptr;
    return false;
  }
  in.segment_count = segments;
  in.field_count = fields;
  in.requested = segments >= 64 ? ~SegmentBits(0) : (SegmentBits(1) << segments) - 1;
  in.file_name = std::string(reinterpret_cast<const char*>(block) + recdes::FILE_NAME.off, kNameBytes);
  in.type_word = std::string(reinterpret_cast<const char*>(block) + recdes::SUFFIX.off, kNameBytes);
  for (char& ch : in.type_word)
    if (ch == 0) ch = ' ';
  in.request = request_block;
  in.command_mode = command_mode;
  // The segments a command's request changes, from its three bit strings;
  // without them every segment.
  in.changed = in.requested;
  if (const uint8_t* cr = resolve(request_block, request::COMMAND_REQUEST, cmdreq::kBytes)) {
    in.changed = 0;
    for (uint32_t at : {cmdreq::UPDATED, cmdreq::DELETED, cmdreq::INCLUDED})
      for (int32_t s = 1; s <= segments; ++s)
        if (cr[at + uint32_t(s - 1) / 8] & (0x80 >> ((s - 1) % 8))) in.changed |= bit(s);
  }
  return true;
}

// The segments the request refers to: its bit string (+164), or every
// segment of the file when it has none.
SegmentBits referred_segments(const FileContext& m, const uint8_t* request_block) {
  const uint32_t far_bits = request::REFERRED_SEGMENTS.get(request_block);
  const uint8_t* bits = far_bits != 0 ? mem::ptr(far_bits, 8) : nullptr;
  if (bits == nullptr) return m.in.requested;
  SegmentBits r = 0;
  for (int32_t s = 1; s <= kMaxIndexes; ++s)
    if (bits[(s - 1) / 8] & (0x80 >> ((s - 1) % 8))) r |= bit(s);
  return r;
}

// The interface file record's maintenance flag (+112), 0 when the record
// is too short to hold one.
int32_t maintenance_flag(const uint8_t* request_block) {
  const uint8_t* p = resolve(request_block, request::FILE_RECORD, filerec::MAINTENANCE.off + 4);
  return p != nullptr ? filerec::MAINTENANCE.get(p) : 0;
}

}  // namespace

// The OCCURS layer takes the segments it serves; the model indexes the
// ordinary segments referred to and their descendants in the same
// physical file.  A request without the engine's blocks builds nothing
// (0); a set-up the OCCURS layer refused (said by it) is 1.
int32_t build_model(Context* c, uint8_t* request_block, int32_t command_mode) {
  FileContext& m = c->model;
  if (!read_inputs(c, request_block, command_mode)) return 0;
  if (const uint8_t* rr = mem::ptr(request::REQUEST_RECORD.get(request_block), reqrec::kBytes))
    m.max_record_length = reqrec::MAX_RECORD_LENGTH.get(rr);
  OccursSets sets;
  sets.referenced = referred_segments(m, request_block);
  m.in.referred = sets.referenced;
  // Commands change occurrences: their conversion lists both ways.
  const int32_t maintenance = command_mode != 0 ? 1 : maintenance_flag(request_block);
  if (xoset(m, sets, maintenance, &m.occurs) != 0) return 1;
  m.plain_segments = sets.ordinary;
  m.occurs_segments = sets.occurs;
  m.occurs_parents = sets.parents;
  QN_VXTRACE(m, "Routine nthrref is called \n");
  m.referenced_segments = nthrref(m, m.plain_segments);
  QN_VXTRACE(m, "Return from nthrref  \n");
  m.in.requested = m.referenced_segments;
  QN_VXTRACE(m, "Routine fvstp is called %s\n", command_mode != 0 ? "Open" : "");
  const int32_t built = fvstp(m);
  QN_VXTRACE(m, "Return from fvstp  %d\n", int(built));
  return built;
}

// Logs the first unbuilt call of each entry.
void absent(const char* entry) {
  static std::set<std::string> told;
  if (told.insert(entry).second) log::writef("QNVSAMX: %s: facility not present", entry);
}

void not_present(Context* c, uint8_t* request_block, const char* entry) {
  absent(entry);
  const std::string name = file_name(request_block);
  fverr(c, request_block, kNotPresent, int32_t(kNameBytes), name.data(), 0, nullptr);
}

namespace {


// The first call of a file: the access file, the model, the key ranges,
// the access plan and the driver's open.  A failure is reported with its
// code, the returned length is -100 and the context is marked failed, so
// that later get calls read nothing until the end of use frees it.
void open_file(Context* c, int32_t* length, const int16_t* test_index, const uint8_t* tests,
               uint8_t* request_block) {
  FileContext& m = c->model;
  NTLNK1(request_block);
  // Trace file 5 carries this adapter's steps when its ddname is defined.
  m.trace_general = _NTTROP(0);
  m.trace_switch = _NTTROP(5);
  m.driver.request_block = request_block;
  c->request_block = request_block;
  auto fail = [&](int32_t code) {
    if (code != 0) fverr(c, request_block, code, 0, nullptr, 0, nullptr);
    c->error_code = m.error_code;
    c->failed = true;
    *length = kEndOfData;
  };
  const int32_t r = fvacx(request::FIELD_BLOCK.get(request_block), request::FIRST_SEGMENT.get(request_block));
  if (r != 0) return fail(r - kAcxErrorShift);
  const int32_t built = build_model(c, request_block, 0);
  if (built != 0 || m.descriptors.empty()) {
    // The description cannot be read as the adapter reads it: the
    // build's first error, with its field or file.  A join the services
    // could not build has been reported by them.
    const std::string& value = m.error_value;
    if (m.error != 0) fverr(c, request_block, m.error, int32_t(value.size()), value.data(), 0, nullptr);
    return fail(0);
  }
  QN_VXTRACE(m, "Routine fveqv  is called \n");
  fveqv(m, m.referred_segments);
  QN_VXTRACE(m, "Return from fveqv   \n");
  QN_VXTRACE(m, "Routine fvsqch is called \n");
  fvsqch(m);
  QN_VXTRACE(m, "Return from fvsqch  \n");
  Screening screening;
  screening.description = m.seg_index;
  screening.tests = tests != nullptr ? mem::far(tests) : 0;
  screening.first_test = test_index;
  QN_VXTRACE(m, "Routine fvent  is called \n");
  const int32_t ranges = fvent(m, screening);
  QN_VXTRACE(m, "Return from fvent   %d\n", int(ranges));
  if (ranges == 1) return fail(kNoStorage);
  if (ranges != 0) {
    // No record can satisfy the tests.
    *length = 0;
    c->failed = true;
    return;
  }
  QN_VXTRACE(m, "Routine fvpsbt is called \n");
  const int32_t plan = fvpsbt(m);
  QN_VXTRACE(m, "Return from fvpsbt  %d\n", int(plan));
  if (plan != 0) return fail(kNoStorage);
  QN_VXTRACE(m, "Routine fvenvr is called \n");
  const int32_t bound = fvenvr(request_block, m);
  QN_VXTRACE(m, "Return from fvenvr  %d\n", int(bound));
  c->error_code = m.error_code;
  if (bound != 0) return fail(kNoStorage);
}
}  // namespace
}  // namespace qn::xfile

using namespace qn;
using namespace qn::xfile;

// The library's end: nothing is locked, nothing to give back.
QN_EXPORT int16_t WEP(int16_t) { return 1; }

QN_EXPORT void VSAMX(int32_t* length, uint8_t* buffer, int32_t* occurs, int32_t* segment, const int32_t* status,
                     void*, void*, const int16_t* test_index, const uint8_t* tests, void*, void*, void*,
                     uint8_t* request_block) {
  uint8_t* file_record = resolve(request_block, request::FILE_RECORD, filerec::kBytes);
  if (file_record == nullptr) {
    // No interface file record: no context can be kept, nothing is read.
    if (length && !(status && *status < 0)) *length = kEndOfData;
    return;
  }
  Context* c = find(filerec::CONTEXT.get(file_record));
  if (status != nullptr && *status < 0) {
    // End of use: a second one, or one without a first call, does nothing.
    if (c == nullptr) return;
    release(c);
    filerec::CONTEXT.set(file_record, 0);
    return;
  }
  if (length == nullptr) return;
  if (c == nullptr) {
    // First call.  A slot that holds something else than a stub of ours
    // is not used: the call ends as at the end of the data.
    if (filerec::CONTEXT.get(file_record) != 0) {
      *length = kEndOfData;
      return;
    }
    c = create();
    if (c == nullptr) {
      fverr(nullptr, request_block, kNoStorage, 0, nullptr, 0, nullptr);
      *length = kEndOfData;
      return;
    }
    filerec::CONTEXT.set(file_record, mkfp(c->stub, 0));
    open_file(c, length, test_index, tests, request_block);
    filerec::ERROR_CODE.set(file_record, c->error_code);
    return;
  }
  if (c->failed) {
    // The first call failed: nothing is read on what it left.
    if (occurs) *occurs = 0;
    *length = kEndOfData;
    filerec::ERROR_CODE.set(file_record, c->error_code);
    return;
  }
  vx_get(c->model, length, buffer, occurs, segment);
  c->error_code = c->model.error_code;
  filerec::ERROR_CODE.set(file_record, c->error_code);
  QN_VXTRACE(c->model, "VSAMX  returned  segment %d  retc= %d, lchar = %d\n", int(segment ? *segment : 0),
             int(status ? *status : 0), int(*length));
}
