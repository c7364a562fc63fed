// The compiled-procedure store: CSUPX writes a parsed MODIFY procedure to
// NAME.QNM (its memory blocks, HEADCM, the fixed COMMON areas, every
// pointer inside them as a relocation record, the subroutine references
// and the forms section); CLDRX reads it back, checks every count, size,
// offset and pointer it holds, re-points it into the live areas and leaves
// the procedure ready for TRANCT; LOADX and RUNFX are the LOAD and RUN
// entries around them.
//
// The file is outside input found along the search paths: nothing in it
// is trusted.  COMPILE seals the finished file with a digest of all its
// bytes; the reader reads the file whole and refuses it, before it looks
// at anything else, when the digest does not hold.  A load either
// succeeds whole or shows one message and changes nothing that runs: 12
// (recompile) for a file that fails any of its checks, 11 for a file that
// cannot be read or memory that cannot be had.
#include "store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elements.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/clib.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/expr_chain.h"
#include "qn/expressions.h"
#include "qn/filesearch.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/messages.h"
#include "qn/primitives.h"
#include "qn/share_module.h"
#include "qn/terminal.h"
#include "qnm_layout.h"

namespace qn::compiled {

namespace {

using namespace qn::qnm;
namespace ec = qn::exprchain;

// Messages of the store, by code.
const char* const kMessages[] = {
    "ERROR: There Are Too Many Memory Blocks To Save\nIn This Modify. Call Technical Support.",
    "ERROR: Cant find an address while creating the compiled\nmodify, call technical support",
    "ERROR: There Are Too Many Relocations To Save\nIn This Modify. Call Technical Support.",
    "ERROR: There Are Too Many UWS To Save\nIn This Modify. Call Technical Support.",
    "",
    "ERROR: Can Not Determine An OP",
    "ERROR: Trying to trace the CRELEM array\nCall technical support",
    "ERROR: Can Not Allocate Memory To Complete The Compile",
    "ERROR: Can Not Allocate Memory To Read In The File",
    "ERROR: Problem With The Disk Trying To Save The Modify",
    "ERROR: Subroutine %.8s Has Not Been Loaded",
    "ERROR: Memory Or Disk Problems Trying To Run The Modify",
    qn::qnm::kRecompile,
};
constexpr int kTooManyBlocks = 0, kNoAddress = 1, kTooManyRelocations = 2, kTooManyUws = 3, kNoOp = 5,
              kBadElement = 6, kDiskProblem = 9, kNoSubroutine = 10, kRunProblem = 11,
              kEarlierVersion = 12;  // also every file that fails its checks
// A procedure compiled under another master layout or another password.
constexpr char kOtherMaster[] = "ERROR: This Modify Was Compiled For Another Master Or Password. Recompile";
// The parse left its work areas elsewhere than at the start of CORE.
constexpr char kNotCompilable[] = "ERROR: This Modify Can Not Be Compiled In A Work Area";

void show(int code, const char* name = nullptr) {
  if (code == kNoSubroutine) {
    char text[96];
    std::snprintf(text, sizeof text, kMessages[kNoSubroutine], name ? name : "");
    POPWIN(text);
    return;
  }
  POPWIN(kMessages[code]);
}

// Positions inside the procedure's structures.
constexpr At<uint32_t> kCaseCoreAddress{76};  // case record and CRTSTR: an integer address
constexpr uint32_t kCaseDirectory = 80;       // element list pairs, 8 bytes a level
constexpr At<uint16_t> kListFirst{0};
constexpr At<uint16_t> kListLast{2};
constexpr At<uint16_t> kSecondList{4};
constexpr uint32_t kDirectoryLevelBytes = 8;
constexpr At<int32_t> kCaseTableEntry{0};  // a word index
constexpr At<int16_t> kElementKind{0};
constexpr uint32_t kElementExpression = 4;
constexpr uint32_t kElementTypeText = 12;
constexpr uint32_t kElementInvalidGoto = 16;
constexpr uint32_t kElementPerform = 18;
constexpr At<uint32_t> kPoolLink{0};
constexpr At<uint16_t> kPoolSize{4};
constexpr uint32_t kPoolBlockLead = 8;
constexpr At<uint16_t> kOpWordAt{6};
constexpr uint32_t kUwsTarget = 8;
constexpr At<uint32_t> kContextFirst{0};

// One area of the procedure while it is written or read.
struct Area {
  uint32_t start = 0;  // integer address
  uint16_t plain = 0;
  uint16_t stored = 0;
  int16_t kind = 0;
};

struct Relocation {
  int16_t target_area = 0;
  uint16_t target_offset = 0;
  int16_t holder_area = 0;
  uint16_t holder_offset = 0;
  uint8_t kind = 0;
};

struct Uws {
  uint8_t name[UWS_NAME_BYTES] = {};
  int16_t holder_area = 0;
  uint16_t holder_offset = 0;
};

// A compile that cannot go on.
struct Abandon {
  int code;
};

uint16_t winform_revision = 0;

// The file goes through a full buffer of this size.
constexpr size_t kStreamBuffer = 8192;

uint32_t core_start() { return IADDR(block_far(Blk::CORE)); }
uint16_t selector_of(Blk b) { return fpsel(block_far(b)); }

uint32_t iaddr_of_block(Blk b, uint32_t off) {
  return IADDR(off < mem::kUnit ? block_far(b) + off : mem::add(block_far(b), off));
}

uint8_t* bytes_at(uint32_t iaddr, uint32_t len) { return ia::ptr(iaddr, len); }

uint32_t read32(uint32_t iaddr) { return ld<uint32_t>(bytes_at(iaddr, 4)); }

// The fixed areas of kinds 7-14: their block, offset and size.
struct Fixed {
  Blk block;
  uint32_t off;
  uint16_t size;
};
Fixed fixed_area(int16_t kind) {
  switch (kind) {
    case CTLSTR_AREA: return {Blk::CTLSTR, 0, 4096};
    case CRTSTR_AREA: return {Blk::CRTSTR, 0, 2606};
    case PARMS_AREA: return {Blk::PARMS, 0, 1856};
    case LOGMSG_AREA: return {Blk::LOGMSG, 0, 120};
    case GTEST_AREA: return {Blk::GTEST, 0, 3636};
    case RECDES_NAMES: return {Blk::RECDES, recdes::FILE_AND_SUFFIX.off, uint16_t(recdes::FILE_AND_SUFFIX.len)};
    case MEMORY_CONTEXT: return {Blk::BINS, bins::MEMORY_CONTEXT.off, uint16_t(bins::MEMORY_CONTEXT.len)};
    default: return {Blk::LEVCM, levcm::USED_SEGMENTS.off, uint16_t(levcm::USED_SEGMENTS.len)};
  }
}

uint32_t headcm_segment_iaddr(uint32_t i) {
  const farptr base = block_far(Blk::HEADCM);
  return IADDR(mkfp(uint16_t(fpsel(base) + (i << mem::kHugeShift)), fpoff(base)));
}

// The stamps of the master's layout and of the access rules in force.
uint64_t fnv(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
uint64_t layout_stamp() {
  uint64_t h = 14695981039346656037ull;
  const int32_t own = recdes::OWN_FIELDS.get();
  h = fnv(h, reinterpret_cast<const uint8_t*>(&own), sizeof own);
  h = fnv(h, recdes::DESCRIPTION_NAME.ptr(), recdes::DESCRIPTION_NAME.len);
  for (int32_t f = 1; f <= own && uint32_t(f) <= recdes::MAX_DESCRIPTORS; ++f) {
    const uint8_t* d = block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(f)), recdes::DESCRIPTOR_BYTES);
    // Name, alias, format, segment, type, conversion, lengths and position.
    h = fnv(h, d, recdes::DESCRIPTOR_WORD_52);
    h = fnv(h, d + recdes::DESCRIPTOR_POSITION, 4);
  }
  return h;
}
uint64_t access_stamp() {
  // A digest, never the password itself: the file keeps no secret.
  uint64_t h = 1469598103934665603ull ^ layout_stamp();
  h = fnv(h, passcm::PASSWORD.ptr(), passcm::PASSWORD.len);
  const int16_t protection = envir::PROTECTION.get();
  h = fnv(h, reinterpret_cast<const uint8_t*>(&protection), sizeof protection);
  for (int i = 0; i < 1000; ++i) h = fnv(h, reinterpret_cast<const uint8_t*>(&h), sizeof h);
  return h;
}

// ---- Walking the procedure's pointers ------------------------------------------

// What the walk does with each pointer it finds: the compiler records it;
// the loader's check makes sure it points inside a loaded area.
class PointerSink {
 public:
  virtual ~PointerSink() = default;
  virtual void pointer(uint32_t place, uint8_t kind) = 0;
  virtual void subroutine(uint32_t place) = 0;
  // A fault in the structures (code 5 or 6).
  virtual void fault(int code) = 0;
  // The end of the area holding an integer address (0: none).
  virtual uint32_t area_end(uint32_t iaddr) = 0;
  // An element of a case list (its words from the kind on).
  virtual void element(uint32_t at, int length) {}
};

// Walks the places of the procedure's pointers: CRTSTR, the case records,
// the core chain, the pool chain and the fixed words.
class Walker {
 public:
  explicit Walker(PointerSink& sink) : sink_(sink) {}

  void run() {
    const uint32_t crt = iaddr_of_block(Blk::CRTSTR, 0);
    sink_.pointer(crt + kCaseCoreAddress.off, kIntegerAddress);
    sink_.pointer(crt + crtstr::TYPE_POOL_ADDRESS.off, kIntegerAddress);
    sink_.pointer(crt + crtstr::POOL_CHAIN.off, kIntegerAddress);
    sink_.pointer(crt + crtstr::CASE_TABLE_ADDRESS.off, kIntegerAddress);
    sink_.pointer(crt + crtstr::RECORD_BLOCK_ADDRESS.off, kIntegerAddress);
    sink_.pointer(crt + crtstr::CASE_RECORD_INDEX.off, kCoreWordIndex);
    case_records();
    core_chain();
    pool_chain();
    const uint32_t parms = iaddr_of_block(Blk::PARMS, 0);
    sink_.pointer(parms + parms::FORM_LIST_ADDRESS.off, kIntegerAddress);
    if (parms::CONTROL_WORDS.get() != 0) sink_.pointer(parms + parms::CONTROL_WORDS.off, kCoreWordIndex);
    sink_.pointer(crt + crtstr::HOLD_TABLE_ADDRESS.off, kIntegerAddress);
    if (crtstr::HOLD_COLUMNS_INDEX.get() != 0) sink_.pointer(crt + crtstr::HOLD_COLUMNS_INDEX.off, kCoreWordIndex);
  }

 private:
  PointerSink& sink_;

  void case_records() {
    const uint32_t table = crtstr::CASE_TABLE_ADDRESS.get();
    if (table == 0) {
      // The one case record, which the run finds by its word index: the
      // index names the record block walked here, or there is neither.
      const uint32_t record = crtstr::RECORD_BLOCK_ADDRESS.get();
      const int32_t index = crtstr::CASE_RECORD_INDEX.get();
      if ((record == 0) != (index == 0) || (record != 0 && core_start() + 2u * uint32_t(index) != record))
        return sink_.fault(kBadElement);
      if (record != 0) walk_case(record);
      return;
    }
    const int32_t n = crtstr::CASE_COUNT.get();
    const uint32_t end = sink_.area_end(table);
    if (n < 0 || end == 0) return sink_.fault(kBadElement);
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t entry = table + crtstr::CASE_TABLE_FIRST_ENTRY + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(i);
      if (entry + crtstr::CASE_TABLE_ENTRY_BYTES > end) return sink_.fault(kBadElement);
      sink_.pointer(entry, kCoreWordIndex);
      const int32_t index = kCaseTableEntry.get(bytes_at(entry, 4));
      if (index != 0) walk_case(core_start() + 2u * uint32_t(index));
    }
  }

  void walk_case(uint32_t record) {
    const uint32_t end = sink_.area_end(record);
    if (end == 0 || record + kCaseDirectory > end) return sink_.fault(kBadElement);
    sink_.pointer(record + kCaseCoreAddress.off, kIntegerAddress);
    // The case's field-test block, which the run copies whole: inside an
    // area, not merely at its end.
    if (const uint32_t tests = kCaseCoreAddress.get(bytes_at(record, kCaseDirectory)); tests != 0) {
      const uint32_t tests_end = sink_.area_end(tests);
      if (tests_end == 0 || tests_end - tests < gtest::FIELD_TEST_AREA.len) return sink_.fault(kBadElement);
    }
    const int levels = levcm::SEGMENT_COUNT.get();
    const int32_t fields = recdes::OWN_FIELDS.get();
    const int w = fields > 0 ? (fields - 1) / 16 + 1 : 1;
    for (int level = 0; level <= levels; ++level) {
      for (int side = 0; side < 2; ++side) {
        const uint32_t pair = record + kCaseDirectory + kDirectoryLevelBytes * uint32_t(level) + kSecondList.off * uint32_t(side);
        if (pair + 4 > end) return sink_.fault(kBadElement);
        const uint8_t* p = bytes_at(pair, 4);
        const uint32_t first = kListFirst.get(p), last = kListLast.get(p);
        if (first == 0 || last == 0) continue;
        walk_list(record, end, first, last, w);
      }
    }
  }

  void walk_list(uint32_t record, uint32_t end, uint32_t first, uint32_t last, int w) {
    for (uint32_t pos = first; pos <= last;) {
      const uint32_t at = record + 2 * (pos - 1);
      if (at + 2 > end) return sink_.fault(kBadElement);
      const int kind = kElementKind.get(bytes_at(at, 2));
      if (kind == 0) return;
      const int length = kind < 1 || kind > modify::kKindCount ? 0 : modify::kind_length(kind, w);
      if (length <= 0 || at + 2u * uint32_t(length) > end) return sink_.fault(kBadElement);
      uint32_t holder = 0;
      switch (kind) {
        case 4: case 6: case 10: case 12: case 15: case 16: case 38: case 39: case 40:
          holder = kElementExpression;
          break;
        case 17: case 18: holder = kElementTypeText; break;
        case 44: holder = kElementInvalidGoto; break;
        case 76: case 77: holder = kElementPerform; break;
        default: break;
      }
      if (holder != 0) {
        if (holder + 4 > 2u * uint32_t(length)) return sink_.fault(kBadElement);
        sink_.pointer(at + holder, kIntegerAddress);
      }
      sink_.element(at, length);
      pos += uint32_t(length);
    }
  }

  void core_chain() {
    const uint32_t ctx = iaddr_of_block(Blk::BINS, bins::MEMORY_CONTEXT.off);
    sink_.pointer(ctx + kContextFirst.off, kIntegerAddress);
    uint32_t block = bins::CORE_CHAIN.get();
    for (uint32_t n = 0; block != 0; ++n) {
      if (n > kMostBlocks) return sink_.fault(kNoOp);
      const uint32_t end = sink_.area_end(block);
      if (end == 0 || block + ec::OP_AREA + ec::OP_HEADER_BYTES > end) return sink_.fault(kNoOp);
      const uint32_t op = block + ec::OP_AREA;
      sink_.pointer(block + ec::NEXT_BLOCK.off, kIntegerAddress);
      sink_.pointer(op + ec::NEXT_STATEMENT.off, kIntegerAddress);
      sink_.pointer(op + ec::VALUE_AREA_ADDRESS.off, kIntegerAddress);
      const uint8_t* o = bytes_at(op, ec::OP_HEADER_BYTES);
      uint32_t list = ec::OP_LIST_LAST.get(o);
      for (uint32_t guard = 0; list != 0; ++guard) {
        if (op + list + 2 > end || guard > 65536) return sink_.fault(kNoOp);
        const uint16_t token = ld<uint16_t>(bytes_at(op + list, 2));
        if (token == 0) break;
        if (op + token + ec::TOKEN_BYTES > end) return sink_.fault(kNoOp);
        const uint32_t t = op + token;
        const uint8_t code = ec::TOKEN_OP.get(bytes_at(t, 1));
        switch (code) {
          case 1: case 3: case 4: case 5: sink_.pointer(t + ec::TOKEN_FAR.off, kFarPointer); break;
          case 11: case 22: case 45: case 46: case 47: sink_.pointer(op + ec::VALUE_AREA_FAR.off, kFarPointer); break;
          case 30: sink_.subroutine(t + kUwsTarget); break;
          case 48: {
            const uint16_t at = kOpWordAt.get(bytes_at(t, ec::TOKEN_BYTES));
            if (op + at + 1 + 4 > end) return sink_.fault(kNoOp);
            sink_.pointer(op + at + 1, kFarPointer);
            break;
          }
          case 0: case 6: case 7: case 10: sink_.fault(kNoOp); break;
          default:
            if (code > 50) sink_.fault(kNoOp);
            break;
        }
        if (list < 2) break;
        list -= 2;
      }
      block = read32(block + ec::NEXT_BLOCK.off);
    }
  }

  void pool_chain() {
    uint32_t node = uint32_t(crtstr::POOL_CHAIN.get());
    for (uint32_t n = 0; node != 0; ++n) {
      if (n > kMostBlocks || sink_.area_end(node) == 0) return sink_.fault(kBadElement);
      sink_.pointer(node + kPoolLink.off, kIntegerAddress);
      node = read32(node + kPoolLink.off);
    }
  }
};

// ---- Compiling -------------------------------------------------------------------

class Compiler : public PointerSink {
 public:
  std::vector<Area> areas;
  std::vector<Relocation> relocations;
  std::vector<Uws> uws;
  bool faulted = false;

  void record_area(uint32_t start, uint32_t size, int16_t kind) {
    if (start == 0 || size == 0) return;
    if (areas.size() >= kMostBlocks) throw Abandon{kTooManyBlocks};
    if (size > 0xFFFF) throw Abandon{kNoAddress};
    areas.push_back({start, uint16_t(size), 0, kind});
  }

  void collect() {
    // Kind 4: the core chain (its block sizes at block byte 4).
    for (uint32_t b = bins::CORE_CHAIN.get(), n = 0; b != 0 && n <= kMostBlocks; ++n) {
      record_area(b, ec::BLOCK_SIZE.get(bytes_at(b, 8)), CORE_BLOCK);
      b = read32(b + ec::NEXT_BLOCK.off);
    }
    // Kind 0: the pool chain; a block starts 8 bytes before its node.
    for (uint32_t node = uint32_t(crtstr::POOL_CHAIN.get()), n = 0; node != 0 && n <= kMostBlocks; ++n) {
      record_area(node - kPoolBlockLead, kPoolSize.get(bytes_at(node, 8)), POOL_BLOCK);
      node = read32(node + kPoolLink.off);
    }
    record_area(crtstr::TYPE_POOL_ADDRESS.get(), uint32_t(crtstr::TYPE_POOL_SIZE.get()), RECORD_BLOCK);
    record_area(crtstr::RECORD_BLOCK_ADDRESS.get(), uint32_t(crtstr::RECORD_BLOCK_SIZE.get()), RECORD_BLOCK);
    record_area(parms::FORM_LIST_ADDRESS.get(), uint32_t(parms::FORM_LIST_SIZE.get()), CONTROL_LIST);
    record_area(crtstr::HOLD_TABLE_ADDRESS.get(), uint32_t(crtstr::HOLD_TABLE_SIZE.get()), HOLD_TABLE);
    // HEADCM's segments in use, each saved over 65535 bytes.
    const uint32_t used = uint32_t(std::max<int32_t>(headcm::BYTES_IN_USE.get(), 0));
    const uint32_t segments = used / 65536 + (used % 65536 != 0 ? 1 : 0);
    for (uint32_t i = 0; i < segments; ++i) record_area(headcm_segment_iaddr(i), kHeadcmSegmentBytes, HEADCM_SEGMENT);
    for (int16_t k = CTLSTR_AREA; k <= kLastKind; ++k) {
      const Fixed f = fixed_area(k);
      record_area(iaddr_of_block(f.block, f.off), f.size, k);
    }
  }

  int area_of(uint32_t v) const {
    for (size_t i = 0; i < areas.size(); ++i)
      if (v >= areas[i].start && v - areas[i].start < areas[i].plain) return int(i);
    return -1;
  }
  // The area a pointer just past its end belongs to (an empty value area
  // at the end of its block).
  int area_ending_at(uint32_t v) const {
    for (size_t i = 0; i < areas.size(); ++i)
      if (v > areas[i].start && v - areas[i].start == areas[i].plain) return int(i);
    return -1;
  }

  uint32_t area_end(uint32_t v) override {
    const int a = area_of(v);
    return a < 0 ? 0 : areas[size_t(a)].start + areas[size_t(a)].plain;
  }

  void pointer(uint32_t place, uint8_t kind) override {
    uint32_t v = read32(place);
    if (v == 0) return;
    if (relocations.size() >= kMostRelocations) throw Abandon{kTooManyRelocations};
    Relocation r;
    r.kind = kind;
    int target = -1;
    uint16_t selector = 0, offset = 0;
    if (kind == kFarPointer) {
      selector = fpsel(v);
      offset = fpoff(v);
      if (selector != selector_of(Blk::LINREC) && selector != selector_of(Blk::DATREC)) {
        if (mem::ptr(v, 1) == nullptr) return missing();
        v = IADDR(v);
        target = area_of(v);
        if (target < 0) target = area_ending_at(v);
      }
    } else {
      if (kind == kCoreWordIndex) v = 2 * v + core_start();
      target = area_of(v);
      if (target < 0 && kind == kIntegerAddress) target = area_ending_at(v);
      if (target < 0) {
        uint32_t far = 0;
        IADDR24(&v, &far);
        selector = fpsel(far);
        offset = fpoff(far);
      }
    }
    if (target >= 0) {
      r.target_area = int16_t(target);
      r.target_offset = uint16_t(v - areas[size_t(target)].start);
    } else if (selector != 0 && selector == selector_of(Blk::LINREC)) {
      r.target_area = kInLinrec;
      r.target_offset = uint16_t(offset - fpoff(block_far(Blk::LINREC)));
    } else if (selector != 0 && selector == selector_of(Blk::DATREC)) {
      r.target_area = kInDatrec;
      r.target_offset = uint16_t(offset - fpoff(block_far(Blk::DATREC)));
    } else {
      return missing();
    }
    const int holder = area_of(place);
    if (holder < 0) return missing();
    r.holder_area = int16_t(holder);
    r.holder_offset = uint16_t(place - areas[size_t(holder)].start);
    relocations.push_back(r);
  }

  void subroutine(uint32_t place) override {
    if (uws.size() >= kMostUws) throw Abandon{kTooManyUws};
    const int holder = area_of(place);
    const uint32_t v = read32(place);
    if (holder < 0 || v == 0 || mem::ptr(v, 1) == nullptr || fpoff(v) < UWS_NAME_BYTES) return missing();
    Uws u;
    std::memcpy(u.name, mem::at(v - UWS_NAME_BYTES, UWS_NAME_BYTES), UWS_NAME_BYTES);
    u.holder_area = int16_t(holder);
    u.holder_offset = uint16_t(place - areas[size_t(holder)].start);
    uws.push_back(u);
  }

  void fault(int code) override {
    show(code);
    faulted = true;
  }

 private:
  void missing() {
    show(kNoAddress);
    faulted = true;
  }
};

void header(uint8_t* h) {
  std::memset(h, 0, HEADER_BYTES);
  std::memset(h, ' ', HEADER_NAME_BYTES);
  std::string name(reinterpret_cast<const char*>(recdes::DESCRIPTION_NAME.ptr()), recdes::DESCRIPTION_NAME.len);
  const int16_t field = envir::HEADER_FIELD.get();
  if (field > 0 && field <= recdes::FIELD_COUNT.get()) {
    name = name.substr(0, name.find(' '));
    name += '.';
    name.append(reinterpret_cast<const char*>(recdes::field_name(uint32_t(field)).ptr()), recdes::NAME_BYTES);
  }
  name += "\r\n";
  name += '\0';
  std::memcpy(h, name.data(), std::min<size_t>(name.size(), HEADER_NAME_BYTES));
  std::memcpy(h + VERSION_TEXT, kVersionText, VERSION_TEXT_BYTES);
  st<uint64_t>(h, LAYOUT_STAMP, layout_stamp());
  st<uint64_t>(h, ACCESS_STAMP, access_stamp());
}

// Writes the file; false on any failed write or seek.
bool write_file(farptr f, Compiler& c) {
  uint8_t h[FIXED_BYTES];
  header(h);
  VERSION.set(h, kVersion);
  WINFORM_REVISION.set(h, winform_revision);
  // Packed unless an area would not fit the packing buffer.
  std::vector<std::vector<uint8_t>> packed(c.areas.size());
  bool packing = true;
  for (size_t i = 0; i < c.areas.size() && packing; ++i) {
    const Area& a = c.areas[i];
    std::vector<uint8_t>& out = packed[i];
    out.assign(65536, 0);
    int32_t in_len = a.plain, out_len = int32_t(out.size()), rc = 0;
    SQUEEZE(bytes_at(a.start, a.plain), &in_len, out.data(), &out_len, &rc);
    if (rc != 0 || out_len > 0xFFFF) packing = false;
    out.resize(size_t(std::max(out_len, 0)));
    c.areas[i].stored = uint16_t(out_len);
  }
  PACKING.set(h, packing ? 1 : 0);
  BLOCK_COUNT.set(h, uint16_t(c.areas.size()));
  std::vector<uint8_t> body;
  auto put16 = [&](uint16_t v) {
    body.push_back(uint8_t(v));
    body.push_back(uint8_t(v >> 8));
  };
  for (const Area& a : c.areas) {
    put16(a.plain);
    put16(packing ? a.stored : 0);
    put16(uint16_t(a.kind));
  }
  put16(uint16_t(c.relocations.size()));
  for (const Relocation& r : c.relocations) {
    uint8_t rec[RELOCATION_BYTES];
    TARGET_AREA.set(rec, r.target_area);
    TARGET_OFFSET.set(rec, r.target_offset);
    HOLDER_AREA.set(rec, r.holder_area);
    HOLDER_OFFSET.set(rec, r.holder_offset);
    RELOCATION_KIND.set(rec, r.kind);
    body.insert(body.end(), rec, rec + RELOCATION_BYTES);
  }
  put16(uint16_t(c.uws.size()));
  for (const Uws& u : c.uws) {
    uint8_t rec[UWS_BYTES];
    std::memcpy(rec, u.name, UWS_NAME_BYTES);
    UWS_HOLDER_AREA.set(rec, u.holder_area);
    UWS_HOLDER_OFFSET.set(rec, u.holder_offset);
    body.insert(body.end(), rec, rec + UWS_BYTES);
  }
  if (_FWRITE(h, 1, FIXED_BYTES, f) != FIXED_BYTES) return false;
  if (!body.empty() && _FWRITE(body.data(), 1, body.size(), f) != body.size()) return false;
  for (size_t i = 0; i < c.areas.size(); ++i) {
    const Area& a = c.areas[i];
    const uint8_t* data = packing ? packed[i].data() : bytes_at(a.start, a.plain);
    const size_t n = packing ? a.stored : a.plain;
    if (n != 0 && _FWRITE(data, 1, n, f) != n) return false;
  }
  if (_FWRITE(kFormsText, 1, FORMS_TEXT_BYTES, f) != FORMS_TEXT_BYTES) return false;
  const uint16_t forms = penvir::FORMS_STATE.get() != penvir::NO_FORMS ? 1 : 0;
  if (_FWRITE(&forms, 1, 2, f) != 2) return false;
  using FormsFn = int16_t(uint32_t);
  if (forms != 0) {
    auto* frm = host::bind_reported<FormsFn>("_FRM_CSUPX", "QNSTUB");
    if (!frm || frm(f) != 0) return false;
  }
  return _FFLUSH(f) == 0;
}

// Seals the written file: its digest, computed over what the file holds
// when read back from its start, goes into the header.
bool seal(farptr f) {
  if (_FFLUSH(f) != 0 || _FSEEK(f, 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> file;
  uint8_t buf[kStreamBuffer];
  for (;;) {
    const size_t got = _FREAD(buf, 1, sizeof buf, f);
    file.insert(file.end(), buf, buf + got);
    if (got < sizeof buf) break;
  }
  if (_FERROR(f) != 0 || file.size() < HEADER_BYTES) return false;
  uint8_t digest[DIGEST_BYTES];
  st<uint64_t>(digest, 0, file_digest(file.data(), file.size()));
  if (_FSEEK(f, int32_t(DIGEST), SEEK_SET) != 0 || _FWRITE(digest, 1, DIGEST_BYTES, f) != DIGEST_BYTES) return false;
  return _FFLUSH(f) == 0;
}

// ---- Loading ---------------------------------------------------------------------

// The bytes of the file, read whole: every read below is checked against
// its length.
class Reader {
 public:
  explicit Reader(std::vector<uint8_t> d) : data_(std::move(d)) {}
  bool has(size_t n) const { return pos_ <= data_.size() && data_.size() - pos_ >= n; }
  bool u16(uint16_t& v) {
    if (!has(2)) return false;
    v = ld<uint16_t>(data_.data() + pos_);
    pos_ += 2;
    return true;
  }
  const uint8_t* take(size_t n) {
    if (!has(n)) return nullptr;
    const uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
  }
  size_t pos() const { return pos_; }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

// The loaded areas, for the check of every pointer after relocation.
class Checker : public PointerSink {
 public:
  explicit Checker(const std::vector<Area>& a) : areas_(a) {}
  bool ok = true;
  uint32_t area_end(uint32_t v) override {
    for (const Area& a : areas_)
      if (v >= a.start && v - a.start < a.plain) return a.start + a.plain;
    return 0;
  }
  void pointer(uint32_t place, uint8_t kind) override {
    if (area_end(place) == 0 || area_end(place) - place < 4) {
      ok = false;
      return;
    }
    uint32_t v = read32(place);
    if (v == 0) return;
    if (kind == kFarPointer) {
      const uint16_t s = fpsel(v);
      if (s == selector_of(Blk::LINREC) || s == selector_of(Blk::DATREC)) {
        if (uint32_t(fpoff(v)) >= block_size(Blk::LINREC)) ok = false;
        return;
      }
      if (mem::ptr(v, 1) == nullptr) {
        ok = false;
        return;
      }
      v = IADDR(v);
    } else if (kind == kCoreWordIndex) {
      v = 2 * v + core_start();
      if (area_end(v) == 0) ok = false;
      return;
    }
    if (area_end(v) == 0 && !ends_an_area(v)) ok = false;
  }
  bool ends_an_area(uint32_t v) const {
    for (const Area& a : areas_)
      if (v > a.start && v - a.start == a.plain) return true;
    return false;
  }
  void subroutine(uint32_t) override {}
  void fault(int) override { ok = false; }
  void element(uint32_t at, int length) override {
    const uint8_t* p = bytes_at(at, 2u * uint32_t(length));
    std::vector<int16_t> words(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) words[size_t(i)] = ld<int16_t>(p, 2u * uint32_t(i));
    elements_.push_back(std::move(words));
  }

  // The segment and field numbers and the labels the elements hold name
  // what this master and the procedure's own fields have (checked once the
  // added fields are entered again): a forged number never reaches a
  // descriptor or a position that is not there.
  bool elements_fit() const {
    const int32_t segments = levcm::SEGMENT_COUNT.get(), fields = recdes::FIELD_COUNT.get();
    const int32_t own = recdes::OWN_FIELDS.get();
    const int w = own > 0 ? (own - 1) / 16 + 1 : 1;
    auto field_ok = [&](int32_t f, bool zero_ok) { return (zero_ok && f == 0) || (f >= 1 && f <= fields); };
    auto segment_ok = [&](int32_t s) {
      if (s == -1) return true;
      if (s > 200) s -= 200;
      return s >= 1 && s <= segments;
    };
    // A map's bits beyond the description's own fields are clear.
    auto map_ok = [&](const std::vector<int16_t>& e, size_t first) {
      for (int32_t f = own + 1; f <= 16 * w; ++f)
        if (uint16_t(e[first + size_t((f - 1) / 16)]) & (0x8000 >> ((f - 1) % 16))) return false;
      return true;
    };
    auto label_ok = [](const std::vector<int16_t>& e, size_t first) {
      for (size_t i = 0; i < 6; ++i)
        for (int b = 0; b < 2; ++b) {
          const uint8_t c = uint8_t(uint16_t(e[first + i]) >> (8 * b));
          if (c < 0x20 || c > 0x7E) return false;
        }
      return true;
    };
    for (const std::vector<int16_t>& e : elements_) {
      const int kind = e[0];
      // Word 2: the segment of an action list (0 on the main line; the
      // AT START and AT END levels follow the segments).
      if (e.size() >= 2 && (e[1] < 0 || e[1] > segments + 2)) return false;
      switch (kind) {
        case modify::K_UPDATE:
          if (!map_ok(e, 2)) return false;
          break;
        case 52: case 59: case modify::K_CLEAR:
          if (e[2] < 0 || e[2] > 6 || !map_ok(e, 3)) return false;
          break;
        case 46: case 53: case modify::K_REPEAT:
          if (!field_ok(e[2], true)) return false;
          break;
        case modify::K_SORTHOLD: case 79: case 80:
          for (size_t i = 4; i < 12 && e[i] != 0; ++i)
            if (!field_ok(e[i], false)) return false;
          break;
        case modify::K_CONTINUE_TO: case modify::K_STEP: case modify::K_STEP_MATCH: case modify::K_STEP_NOMATCH:
        case 67: case 68: case 69:
          if (!segment_ok(e[2])) return false;
          break;
        case 35: case 36: case 37: case 44: case 50: case 57: case 64: case 76: case 77:
          if (!label_ok(e, 2)) return false;
          break;
        default:
          break;
      }
    }
    return true;
  }

 private:
  const std::vector<Area>& areas_;
  std::vector<std::vector<int16_t>> elements_;
};

// What the procedure's release gives back must be exactly the engine
// blocks this load obtained, each once.  The release hands addresses and
// sizes it reads from the loaded areas to the core allocator: the pool
// chain from CRTSTR (each block 8 bytes before its node, its label and
// whole size in its head), the core chain from the memory context (each
// block's size at its byte 4), and the TYPE pool, the case record block,
// the form control list and the HOLD table by their address and size
// words.  A forged word there would free memory some other area owns (or
// nobody does), free one block twice, or send the release through a
// block head that runs past its segment; and a block that nothing
// releases would be lost.
constexpr char kPoolLabel[] = "GETSP   ";
constexpr uint32_t kPoolSizeAt = 12;  // from the block's start: its whole size, 32-bit

bool releases_hold(const std::vector<Area>& areas) {
  std::vector<bool> claimed(areas.size(), false);
  auto claim = [&](uint32_t start, uint32_t size, int16_t kind) {
    for (size_t i = 0; i < areas.size(); ++i) {
      if (areas[i].kind != kind || areas[i].start != start) continue;
      if (claimed[i] || size != areas[i].plain) return false;
      claimed[i] = true;
      return true;
    }
    return false;
  };
  uint32_t node = uint32_t(crtstr::POOL_CHAIN.get());
  for (uint32_t n = 0; node != 0; ++n) {
    if (n >= kMostBlocks || node < kPoolBlockLead) return false;
    const uint32_t block = node - kPoolBlockLead;
    const Area* a = nullptr;
    for (const Area& x : areas)
      if (x.kind == POOL_BLOCK && x.start == block) a = &x;
    if (a == nullptr || a->plain < kPoolSizeAt + 4) return false;
    const uint8_t* head = bytes_at(block, kPoolSizeAt + 4);
    if (std::memcmp(head, kPoolLabel, 8) != 0) return false;
    if (!claim(block, uint32_t(ld<int32_t>(head, kPoolSizeAt)), POOL_BLOCK)) return false;
    node = ld<uint32_t>(head, kPoolBlockLead + kPoolLink.off);
  }
  uint32_t block = bins::CORE_CHAIN.get();
  for (uint32_t n = 0; block != 0; ++n) {
    if (n >= kMostBlocks) return false;
    const Area* a = nullptr;
    for (const Area& x : areas)
      if (x.kind == CORE_BLOCK && x.start == block) a = &x;
    if (a == nullptr || a->plain < ec::OP_AREA) return false;
    const uint8_t* head = bytes_at(block, ec::OP_AREA);
    if (!claim(block, ec::BLOCK_SIZE.get(head), CORE_BLOCK)) return false;
    block = ec::NEXT_BLOCK.get(head);
  }
  struct Sized {
    uint32_t address;
    int32_t size;
    int16_t kind;
  };
  const Sized sized[] = {{crtstr::TYPE_POOL_ADDRESS.get(), crtstr::TYPE_POOL_SIZE.get(), RECORD_BLOCK},
                         {crtstr::RECORD_BLOCK_ADDRESS.get(), crtstr::RECORD_BLOCK_SIZE.get(), RECORD_BLOCK},
                         {parms::FORM_LIST_ADDRESS.get(), parms::FORM_LIST_SIZE.get(), CONTROL_LIST},
                         {crtstr::HOLD_TABLE_ADDRESS.get(), crtstr::HOLD_TABLE_SIZE.get(), HOLD_TABLE}};
  for (const Sized& s : sized) {
    // Released only with both words set and the size positive.
    if (s.address == 0 || s.size <= 0) continue;
    if (!claim(s.address, uint32_t(s.size), s.kind)) return false;
  }
  // Every engine block of the file is released by one of them.
  for (size_t i = 0; i < areas.size(); ++i)
    if (areas[i].kind <= OTHER_BLOCK && !claimed[i]) return false;
  return true;
}

class Loader {
 public:
  std::vector<Area> areas;
  uint8_t header[HEADER_BYTES] = {};
  // Why a load was refused: a file that fails a check unless one of these
  // is set.
  bool stamp_refused = false;
  bool subroutine_refused = false;
  bool memory_refused = false;

  ~Loader() { release_blocks(); }

  // Reads, places, unpacks and relocates; false with nothing kept.
  bool load(const std::vector<uint8_t>& file) {
    // Nothing in a file whose digest does not hold is believed: not its
    // version, counts or sizes, not even its header.
    if (!digest_holds(file.data(), file.size())) return false;
    Reader r(file);
    const uint8_t* h = r.take(HEADER_BYTES);
    if (!h) return false;
    std::memcpy(header, h, HEADER_BYTES);
    uint16_t version = 0, revision = 0, packing = 0, n = 0;
    if (!r.u16(version) || version != kVersion) return false;
    if (!r.u16(revision) || !r.u16(packing) || !r.u16(n) || packing > 1 || n > kMostBlocks) return false;
    std::vector<Area> wanted(n);
    int fixed_seen[kLastKind + 1] = {};
    uint32_t headcm_segments = 0;
    for (Area& a : wanted) {
      const uint8_t* d = r.take(DESCRIPTOR_BYTES);
      if (!d) return false;
      a.plain = PLAIN_SIZE.get(d);
      a.stored = STORED_SIZE.get(d);
      a.kind = AREA_KIND.get(d);
      if (a.kind < 0 || a.kind > kLastKind || a.plain == 0) return false;
      if (a.kind >= CTLSTR_AREA && (a.plain != fixed_area(a.kind).size || fixed_seen[a.kind]++)) return false;
      if (a.kind == HEADCM_SEGMENT && (a.plain != kHeadcmSegmentBytes || ++headcm_segments > 16)) return false;
    }
    uint16_t nr = 0;
    if (!r.u16(nr) || nr > kMostRelocations) return false;
    std::vector<Relocation> relocations(nr);
    for (Relocation& x : relocations) {
      const uint8_t* d = r.take(RELOCATION_BYTES);
      if (!d) return false;
      x.target_area = TARGET_AREA.get(d);
      x.target_offset = TARGET_OFFSET.get(d);
      x.holder_area = HOLDER_AREA.get(d);
      x.holder_offset = HOLDER_OFFSET.get(d);
      x.kind = RELOCATION_KIND.get(d);
      if (x.kind > kCoreWordIndex) return false;
      if (x.target_area < kInDatrec || x.target_area >= int(n)) return false;
      const uint32_t target_size = x.target_area < 0 ? block_size(Blk::LINREC) : wanted[size_t(x.target_area)].plain;
      // A pointer may point just past its area (an empty value area).
      if (x.target_offset > target_size || (x.target_offset == target_size && x.kind == kCoreWordIndex)) return false;
      if (x.target_area < 0 && x.kind == kCoreWordIndex) return false;
      if (x.holder_area < 0 || x.holder_area >= int(n)) return false;
      if (uint32_t(x.holder_offset) + 4 > wanted[size_t(x.holder_area)].plain) return false;
    }
    uint16_t nu = 0;
    if (!r.u16(nu) || nu > kMostUws) return false;
    std::vector<Uws> uws(nu);
    for (Uws& u : uws) {
      const uint8_t* d = r.take(UWS_BYTES);
      if (!d) return false;
      std::memcpy(u.name, d, UWS_NAME_BYTES);
      u.holder_area = UWS_HOLDER_AREA.get(d);
      u.holder_offset = UWS_HOLDER_OFFSET.get(d);
      if (u.holder_area < 0 || u.holder_area >= int(n)) return false;
      if (uint32_t(u.holder_offset) + 4 > wanted[size_t(u.holder_area)].plain) return false;
    }
    // Unpack every area into memory of our own before anything live is
    // touched.
    std::vector<std::vector<uint8_t>> contents(n);
    for (size_t i = 0; i < n; ++i) {
      const Area& a = wanted[i];
      const size_t stored = packing ? a.stored : a.plain;
      const uint8_t* p = r.take(stored);
      if (!p) return false;
      contents[i].assign(a.plain, 0);
      if (packing) {
        int32_t in_len = int32_t(stored), out_len = a.plain, rc = 1;
        UNSQUEEZE(p, &in_len, contents[i].data(), &out_len, &rc);
        if (rc != 0 || out_len != a.plain) return false;
      } else {
        std::memcpy(contents[i].data(), p, a.plain);
      }
    }
    const uint8_t* forms_text = r.take(FORMS_TEXT_BYTES);
    uint16_t forms = 0;
    if (!forms_text || !r.u16(forms)) return false;
    if (revision == 2 && forms != 0) return false;  // no forms module reads them here
    // The master layout and the access rules the procedure was compiled
    // under.
    if (ld<uint64_t>(header, LAYOUT_STAMP) != layout_stamp() || ld<uint64_t>(header, ACCESS_STAMP) != access_stamp()) {
      stamp_refused = true;
      return false;
    }
    // Subroutines: every name must be known before anything is placed.
    std::vector<uint32_t> subroutine_address(nu, 0);
    bool missing = false;
    for (size_t i = 0; i < nu; ++i) {
      LNKXTM(uws[i].name, &subroutine_address[i], nullptr, nullptr);
      if (subroutine_address[i] == 0) {
        show(kNoSubroutine, std::string(reinterpret_cast<const char*>(uws[i].name), UWS_NAME_BYTES).c_str());
        missing = true;
      }
    }
    if (missing) {
      subroutine_refused = true;
      return false;
    }
    // Places: new engine blocks for kinds 0-5; HEADCM; the fixed areas.
    uint32_t headcm_index = 0;
    for (Area& a : wanted) {
      if (a.kind <= OTHER_BLOCK) {
        int32_t size = a.plain, iaddr = 0, rc = 1;
        YGETCR(&size, &iaddr, &rc);
        if (rc != 0 || iaddr == 0) {
          memory_refused = true;
          return false;
        }
        a.start = uint32_t(iaddr);
        obtained_.push_back(a);
      } else if (a.kind == HEADCM_SEGMENT) {
        if (headcm_index > 0) {
          const int32_t one = 1;
          int32_t rc = 1;
          GROWHEADCM(&one, &rc);
          if (rc != 0) {
            memory_refused = true;
            return false;
          }
        }
        a.start = headcm_segment_iaddr(headcm_index++);
      } else {
        const Fixed f = fixed_area(a.kind);
        a.start = iaddr_of_block(f.block, f.off);
      }
    }
    // Relocate in the unpacked copies, then check every pointer the
    // procedure's structures hold against the new places.
    for (const Relocation& x : relocations) {
      uint32_t value = 0;
      if (x.target_area < 0) {
        const farptr base = block_far(x.target_area == kInLinrec ? Blk::LINREC : Blk::DATREC);
        value = mkfp(fpsel(base), uint16_t(fpoff(base) + x.target_offset));
      } else {
        const uint32_t at = wanted[size_t(x.target_area)].start + x.target_offset;
        if (x.kind == kIntegerAddress) value = at;
        else if (x.kind == kCoreWordIndex) value = uint32_t(int32_t(at - core_start()) / 2);
        else IADDR24(&at, &value);
      }
      st<uint32_t>(contents[size_t(x.holder_area)].data(), x.holder_offset, value);
    }
    for (size_t i = 0; i < nu; ++i)
      st<uint32_t>(contents[size_t(uws[i].holder_area)].data(), uws[i].holder_offset, subroutine_address[i]);
    // Save what the fixed areas held, put the procedure in, and check it;
    // a refusal puts the saved bytes back.
    std::vector<std::pair<Area, std::vector<uint8_t>>> saved;
    for (size_t i = 0; i < n; ++i) {
      const Area& a = wanted[i];
      if (a.kind >= HEADCM_SEGMENT) saved.push_back({a, std::vector<uint8_t>(bytes_at(a.start, a.plain), bytes_at(a.start, a.plain) + a.plain)});
      std::memcpy(bytes_at(a.start, a.plain), contents[i].data(), a.plain);
    }
    // The words that are not carried in the file: the case-name reference
    // table and the parse's own block belong to the parse alone; the TYPE
    // pool's base is the live case-logic area.
    crtstr::CASE_NAME_REFS.put(0);
    crtstr::CASE_NAME_REF_CAPACITY.put(0);
    crtstr::CASE_NAME_REF_ADDRESS.put(0);
    crtstr::MODIFY_BLOCK_ADDRESS.put(0);
    crtstr::MODIFY_BLOCK_SIZE.put(0);
    Checker check(wanted);
    // The TYPE pool's base is the start of the case-logic area, which is
    // the start of CORE for a compiled procedure: any other value is
    // forged.
    if (crtstr::TYPE_POOL_BASE.get() != 0 && crtstr::TYPE_POOL_BASE.get() != core_start()) check.ok = false;
    // Every block the run reads by address and size lies inside what was
    // loaded.
    const std::pair<uint32_t, int32_t> sized[] = {
        {crtstr::TYPE_POOL_ADDRESS.get(), crtstr::TYPE_POOL_SIZE.get()},
        {crtstr::RECORD_BLOCK_ADDRESS.get(), crtstr::RECORD_BLOCK_SIZE.get()},
        {crtstr::HOLD_TABLE_ADDRESS.get(), crtstr::HOLD_TABLE_SIZE.get()},
        {parms::FORM_LIST_ADDRESS.get(), parms::FORM_LIST_SIZE.get()}};
    for (const auto& [address, bytes] : sized) {
      if (address == 0) continue;
      const uint32_t end = check.area_end(address);
      if (bytes < 0 || end == 0 || end - address < uint32_t(bytes)) check.ok = false;
    }
    if (crtstr::CASE_COUNT.get() < 0 || (crtstr::CASE_TABLE_ADDRESS.get() == 0 && crtstr::CASE_COUNT.get() > 1))
      check.ok = false;
    try {
      if (!releases_hold(wanted)) check.ok = false;
      Walker(check).run();
    } catch (const MemFault&) {
      check.ok = false;
    }
    // The fields the procedure added are entered again; their numbers
    // must be those its statements use.
    const int32_t fields = recdes::FIELD_COUNT.get(), added = recdes::ADDED_FIELDS.get();
    if (!check.ok || !rebuild_fields() || !check.elements_fit()) {
      for (auto& [a, bytes] : saved) std::memcpy(bytes_at(a.start, a.plain), bytes.data(), a.plain);
      recdes::FIELD_COUNT.put(fields);
      recdes::ADDED_FIELDS.put(added);
      currnt::ERROR_FLAG.put(0);
      return false;
    }
    winform_revision = revision;
    areas = wanted;
    obtained_.clear();  // the procedure owns them now
    return true;
  }

 private:
  std::vector<Area> obtained_;
  void release_blocks() {
    for (const Area& a : obtained_) {
      int32_t size = a.plain, iaddr = int32_t(a.start), rc = 0;
      YFRECR(&size, &iaddr, &rc);
    }
    obtained_.clear();
  }
};

bool read_whole(const std::string& path, std::vector<uint8_t>& out) {
  const farptr f = _FOPEN(path.c_str(), "rb");
  if (f == 0) return false;
  _SETVBUF(f, nullptr, crt::IOFBF, kStreamBuffer);
  uint8_t buf[kStreamBuffer];
  for (;;) {
    const size_t got = _FREAD(buf, 1, sizeof buf, f);
    out.insert(out.end(), buf, buf + got);
    if (got < sizeof buf) break;
    if (out.size() > (64u << 20)) break;  // far beyond any procedure
  }
  const bool ok = _FERROR(f) == 0;
  _FCLOSE(f);
  return ok;
}

void fail_flag() { currnt::ERROR_FLAG.put(1); }

// The procedure the last RUN read from its file without keeping it: its
// blocks belong to no registry node, so they go back when the next
// procedure is loaded.  Copies of what describes them, since CRTSTR and
// PARMS are the next procedure's by then.
struct Unowned {
  bool held = false;
  uint8_t crt[2606] = {};
  uint8_t parms[1856] = {};
  uint8_t context[20] = {};
};
Unowned& unowned() {
  static Unowned u;
  return u;
}

void release_unowned() {
  Unowned& u = unowned();
  if (!u.held) return;
  u.held = false;
  uint8_t saved[20];
  std::memcpy(saved, bins::MEMORY_CONTEXT.ptr(), sizeof saved);
  std::memcpy(bins::MEMORY_CONTEXT.ptr(), u.context, sizeof saved);
  free_modify_memory(u.crt, u.parms, saved);
}

void keep_unowned() {
  Unowned& u = unowned();
  std::memcpy(u.crt, block_ptr(Blk::CRTSTR, 0, sizeof u.crt), sizeof u.crt);
  std::memcpy(u.parms, block_ptr(Blk::PARMS, 0, sizeof u.parms), sizeof u.parms);
  std::memcpy(u.context, bins::MEMORY_CONTEXT.ptr(), sizeof u.context);
  u.held = true;
}

}  // namespace

std::string procedure_file_name() {
  std::string name(reinterpret_cast<const char*>(bins::COMPILED_NAME.ptr()), bins::COMPILED_NAME.len);
  const size_t cut = name.find_first_of(" .");
  if (cut != std::string::npos) name.resize(cut);
  return name + ".QNM";
}

// The loader's whole step with the file's bytes (the fuzz target calls it
// with mutated files): true when the procedure is in place.
QN_API bool load_compiled_bytes(const std::vector<uint8_t>& file, bool keep, const std::string& file_name) {
  Loader l;
  uint8_t context[20];
  std::memcpy(context, bins::MEMORY_CONTEXT.ptr(), sizeof context);
  bool ok = false;
  try {
    ok = l.load(file);
  } catch (const MemFault&) {
    ok = false;
  }
  if (!ok) {
    // A subroutine that is missing has been named already.
    if (l.stamp_refused) POPWIN(kOtherMaster);
    else if (l.memory_refused) show(kRunProblem);
    else if (!l.subroutine_refused) show(kEarlierVersion);
    std::memcpy(bins::MEMORY_CONTEXT.ptr(), context, sizeof context);
    return false;
  }
  if (keep) register_procedure(file_name, l.header);
  return true;
}

}  // namespace qn::compiled

using namespace qn;
using namespace qn::compiled;

QN_EXPORT void CSUPX() {
  uint8_t context[20];
  std::memcpy(context, bins::MEMORY_CONTEXT.ptr(), sizeof context);
  const std::string name = procedure_file_name();
  bool ok = false;
  bool written = false;
  // The pointers are kept relative to the start of CORE: the parse must
  // have built in CORE, not in a host's work area.
  if (envir::WORK_AREA_SELECTOR.get() != 0) {
    POPWIN(kNotCompilable);
  } else {
    std::memcpy(bins::MEMORY_CONTEXT.ptr(), currnt::PROCEDURE_CONTEXT.ptr(), sizeof context);
    Compiler c;
    try {
      c.collect();
      Walker(c).run();
      ok = !c.faulted;
    } catch (const Abandon& a) {
      show(a.code);
    } catch (const MemFault&) {
      show(kNoAddress);
    }
    if (ok) {
      // Opened for reading too: the finished file is read back for its
      // digest.
      const farptr f = _FOPEN(name.c_str(), "w+b");
      if (f != 0) {
        written = true;
        _SETVBUF(f, nullptr, crt::IOFBF, kStreamBuffer);
        ok = write_file(f, c) && seal(f);
        if (_FCLOSE(f) != 0) ok = false;
      } else {
        ok = false;
      }
    }
  }
  // The procedure's memory goes back in every case.
  free_modify_memory(block_ptr(Blk::CRTSTR, 0, 2606), block_ptr(Blk::PARMS, 0, 1856), context);
  if (ok) {
    const int16_t len = 13;
    int16_t status = 0;
    TERMOT(&len, reinterpret_cast<const uint8_t*>("  COMPILED..."), &status);
    std::memcpy(recdes::SUFFIX.ptr(), "QRN ", 4);
  } else {
    if (written) _REMOVE(name.c_str());
    show(kDiskProblem);
    fail_flag();
  }
}

QN_EXPORT void CLDRX() {
  currnt::ERROR_FLAG.put(0);
  const std::string name = procedure_file_name();
  const bool keep = penvir::KEEP_IN_MEMORY.get() != 0;
  release_unowned();
  uint8_t context[20];
  std::memcpy(context, bins::MEMORY_CONTEXT.ptr(), sizeof context);
  if (!keep && take_over(name) != 0) {
    if (!rebuild_fields()) {
      show(11);
      fail_flag();
      return;
    }
  } else {
    std::string path;
    std::vector<uint8_t> bytes;
    if (!search::find(name.c_str(), &path) || !read_whole(path, bytes)) {
      show(11);
      fail_flag();
      return;
    }
    if (!load_compiled_bytes(bytes, keep, name)) {
      fail_flag();
      return;
    }
    if (!keep) keep_unowned();
  }
  MODSET();
  const int32_t f = recdes::FIELD_COUNT.get();
  const size_t n = std::min<size_t>(size_t(std::max<int32_t>(f + 7, 0) / 8), currnt::LOADED_FIELD_MAP.len);
  std::memset(currnt::LOADED_FIELD_MAP.ptr(), 0xFF, n);
  FINIT(currnt::LOADED_FIELD_MAP.ptr());
  std::memcpy(currnt::PROCEDURE_CONTEXT.ptr(), bins::MEMORY_CONTEXT.ptr(), sizeof context);
  std::memcpy(bins::MEMORY_CONTEXT.ptr(), context, sizeof context);
}

QN_EXPORT int32_t LOADX() {
  // LOAD MODIFY: the parsed procedure is compiled to its file, then
  // loaded from it and kept.
  if (bins::COMPILE_STATE.get() == 3) {
    CSUPX();
    if (currnt::ERROR_FLAG.get() != 0) return 0;
    penvir::KEEP_IN_MEMORY.put(1);
    CLDRX();
    if (currnt::ERROR_FLAG.get() != 0) return 0;
  }
  // LOAD QNM ... AS: the procedure is kept under the target name.
  if (bins::COMPILE_STATE.get() == 4) rename_last_registered(procedure_file_name());
  penvir::KEEP_IN_MEMORY.put(0);
  crtstr::RECORD_BLOCK_ADDRESS.put(0);
  return 0;
}

QN_EXPORT void RUNFX() { CLDRX(); }
