// QNVSAMX's frame: the library start and refresh export, WEP, the read
// entry VSAMX and the command routine VSAMXCMD (qn/xfile/vsamx.h), the
// adapter context behind its stub, and the error report fverr.
//
// This part of the adapter reads and applies the access file on a file's
// first call; the segment model, the driver and the reads come with the
// adapter's second part.  Until then a first call that has read its access
// file, a get call and every command that needs the driver answer
// "facility not present" (message 147 of interface 16, error code 1147),
// logged once a run, with the end-of-data length.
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

// The adapter context of one file.
struct Context {
  uint16_t stub = 0;  // selector of its stub
  int32_t error_code = 0;
  uint8_t* request_block = nullptr;
  // The file's model: its descriptors, keys and access plan.
  FileContext model;
};

struct Contexts {
  std::map<uint32_t, std::unique_ptr<Context>> by_number;
  uint32_t next = 1;
};

Contexts& contexts() {
  static Contexts c;
  return c;
}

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

void release(Context* c) {
  if (c == nullptr) return;
  Contexts& all = contexts();
  for (auto it = all.by_number.begin(); it != all.by_number.end(); ++it) {
    if (it->second.get() != c) continue;
    // The driver's end of use of the file, then the model.
    fvend(c->model);
    release_model(c->model);
    mem::free(c->stub);
    all.by_number.erase(it);
    return;
  }
}

template <typename F>
uint8_t* resolve(const uint8_t* block, F field, uint32_t bytes) {
  return block == nullptr ? nullptr : mem::ptr(field.get(block), bytes);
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

// fvstp over the engine's blocks the interface request block names: its
// segment table (+0, the segment count in its first word), first segment
// entry (+148), field-description block (+8: the field count at +0, the
// file name at +28, the master's SUFFIX at +36) and first field
// descriptor (+144).  A request without them builds nothing (0).
int32_t build_model(Context* c, uint8_t* request_block) {
  namespace rq = adapt::request;
  const uint8_t* table = mem::ptr(rq::SEGMENT_TABLE.get(request_block), 2);
  const uint8_t* block = mem::ptr(rq::FIELD_BLOCK.get(request_block), recdes::HEADER_BYTES);
  if (table == nullptr || block == nullptr) return 0;
  const int32_t segments = std::min<int32_t>(ld<int16_t>(table), kMaxIndexes);
  const int32_t fields = ld<int32_t>(block);
  if (segments <= 0 || fields <= 0) return 0;
  BuildInput& in = c->model.in;
  in.segments = mem::ptr(rq::FIRST_SEGMENT.get(request_block), segentry::kBytes * uint32_t(segments));
  in.fields = mem::ptr(rq::FIRST_DESCRIPTOR.get(request_block), 72u * uint32_t(fields));
  if (in.segments == nullptr || in.fields == nullptr) return 0;
  in.segment_count = segments;
  in.field_count = fields;
  in.requested = segments >= 64 ? ~SegmentBits(0) : (SegmentBits(1) << segments) - 1;
  in.file_name = std::string(reinterpret_cast<const char*>(block) + recdes::FILE_NAME.off, kNameBytes);
  in.type_word = std::string(reinterpret_cast<const char*>(block) + recdes::SUFFIX.off, kNameBytes);
  for (char& ch : in.type_word)
    if (ch == 0) ch = ' ';
  in.request = request_block;
  return fvstp(c->model);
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
    // Trace file 5 carries this adapter's steps when its ddname is
    // defined.
    c->model.trace_general = _NTTROP(0);
    c->model.trace_switch = _NTTROP(5);
    c->request_block = request_block;
    const int32_t r = fvacx(request::FIELD_BLOCK.get(request_block), request::FIRST_SEGMENT.get(request_block));
    if (r != 0) {
      fverr(c, request_block, r - kAcxErrorShift, 0, nullptr, 0, nullptr);
    } else if (build_model(c, request_block) != 0) {
      // The description cannot be read as the adapter reads it: the
      // build's first error, with its field or file.  A join the services
      // could not build has been reported by them.
      const std::string& value = c->model.error_value;
      if (c->model.error != 0) fverr(c, request_block, c->model.error, int32_t(value.size()), value.data(), 0, nullptr);
    } else {
      not_present(c, request_block, "VSAMX");
    }
    *length = kEndOfData;
    filerec::ERROR_CODE.set(file_record, c->error_code);
    return;
  }
  // A get call: no segment can be read yet.
  if (occurs) *occurs = 0;
  *length = kEndOfData;
  filerec::ERROR_CODE.set(file_record, c->error_code);
}

QN_EXPORT void VSAMXCMD(const int32_t* command, const int32_t* segment, void*, int32_t* return_code,
                        uint8_t* request_block, uint8_t* command_block) {
  if (return_code == nullptr) return;
  const int32_t code = command ? *command : kCmdNone;
  uint8_t* block = command_block;
  switch (code) {
    case kCmdNone:
    case kCmdControl:
      *return_code = 0;
      return;
    case kCmdDisconnect:
    case kCmdDisconnectAll:
      // The driver of the file's interface row, when one is bound.
      if (request_block != nullptr) fvterm(request_block);
      *return_code = 0;
      return;
    case kCmdClose:
      if (block != nullptr) {
        release(find(cmdblock::CONTEXT.get(block)));
        cmdblock::CONTEXT.set(block, 0);
      }
      *return_code = 0;
      return;
    default:
      break;
  }
  if (block != nullptr) {
    cmdblock::DATABASE_CODE.set(block, 0);
    cmdblock::ERROR_CODE.set(block, 0);
  }
  // Opening a file for commands binds the driver, and every other command
  // works on what the open built: not here yet.
  Context* c = block != nullptr ? find(cmdblock::CONTEXT.get(block)) : nullptr;
  not_present(c, request_block, "VSAMXCMD");
  if (block != nullptr) cmdblock::ERROR_CODE.set(block, kErrorCodeBase + kNotPresent);
  *return_code = 4;
}
