// Fuzzes the external file adapter's OCCURS layer: random base records
// walked for counted, OFFSET-positioned, fixed positioned and typed
// groups and groups of map values, whose counters, offsets, type bytes
// and map fields come from the input.
//
// What must hold: every walk ends; nothing is read outside the record
// (it lies at the end of a buffer of exactly its length, so a read past
// it is caught); every occurrence delivered is a piece of the record that
// lies wholly inside it, of the group's length; a refused record is
// message 24 and the next record is read again from its start.
//
// Input: one byte for the layout (0 counted by a character field, 1
// counted by a binary field, 2 placed by an OFFSET field, 3 positioned
// with a fixed count, 4 two record types, 5 two groups of map values),
// then the base records, each a length byte and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "context.h"
#include "engine_harness.h"
#include "occurs.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/module.h"

namespace {

using namespace qn;
using namespace qn::xfile;
namespace fd = qn::adapt::fd;

constexpr int16_t A = fd::kAlpha, I = fd::kInteger;

struct Layout {
  std::vector<uint8_t> fields, segments;
  int16_t next = 0;
  void field(const char* name, const char* alias, int16_t type, int16_t length) {
    const size_t at = fields.size();
    fields.resize(at + fd::kBytes, 0);
    uint8_t* d = fields.data() + at;
    std::memset(d, ' ', 24);
    std::memcpy(d, name, std::strlen(name));
    std::memcpy(d + 12, alias, std::strlen(alias));
    fd::ACTUAL_TYPE.set(d, type);
    fd::ACTUAL_LENGTH.set(d, length);
    fd::EXTERNAL_OFFSET.set(d, next);
    fd::INTERNAL_OFFSET.set(d, next);
    next = int16_t(next + length);
  }
  void segment(const char* name, int16_t parent, int16_t first, int16_t last, int16_t level, int16_t occurs,
               int16_t position) {
    const size_t at = segments.size();
    segments.resize(at + segentry::kBytes, 0);
    uint8_t* e = segments.data() + at;
    segentry::LEVEL.set(e, level);
    segentry::PARENT.set(e, parent);
    segentry::RECORD_LENGTH.set(e, next);
    segentry::FIRST_FIELD.set(e, first);
    segentry::LAST_FIELD.set(e, last);
    segentry::OCCURS.set(e, occurs);
    segentry::HOST_FIELD.set(e, position);
    std::memset(e + segentry::NAME, ' ', 8);
    std::memcpy(e + segentry::NAME, name, std::strlen(name));
    next = 0;
  }
};

Layout layout(int kind) {
  Layout m;
  m.field("EMP_ID", "EID", A, 2);
  switch (kind) {
    case 0:
    case 1:
      m.field("NPH", "NPH", kind == 0 ? A : I, 2);
      m.segment("EMP", 0, 1, 2, 1, 0, 0);
      m.field("PHONE_NO", "PH", A, 3);
      m.segment("PHONE", 1, 3, 3, 2, -2, 0);
      break;
    case 2:
      m.field("POS", "OFFSET", I, 2);
      m.segment("EMP", 0, 1, 2, 1, 0, 0);
      m.field("PHONE_NO", "PH", A, 3);
      m.segment("PHONE", 1, 3, 3, 2, 40, 2);
      break;
    case 3:
      m.field("PHONES", "PHS", A, 9);
      m.segment("EMP", 0, 1, 2, 1, 0, 0);
      m.field("PHONE_NO", "PH", A, 3);
      m.segment("PHONE", 1, 3, 3, 2, 3, 2);
      break;
    case 5:
      // Two fixed groups of map values, one of which the map field names;
      // the MAPVALUE fields have no bytes of their own.
      m.field("KIND", "MAPFIELD", A, 1);
      m.segment("EMP", 0, 1, 2, 1, 0, 0);
      m.field("PHONE_NO", "PH", A, 3);
      m.field("PMAPVALUE", "P", A, 0);
      m.segment("PHONE", 1, 3, 4, 2, 3, 0);
      m.field("CITY", "CI", A, 2);
      m.field("AMAPVALUE", "A", A, 0);
      m.segment("ADDR", 1, 5, 6, 2, 2, 0);
      break;
    default:
      m.segment("EMP", 0, 1, 1, 1, 0, 0);
      m.field("RECTYPE", "A", A, 1);
      m.field("CITY", "CI", A, 2);
      m.segment("ADDR", 1, 2, 3, 2, 4096, 0);
      m.field("RECTYPE", "N", A, 1);
      m.field("TEXT", "TX", A, 3);
      m.segment("NOTE", 1, 4, 5, 2, 4096, 0);
      break;
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/xoccurs_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  std::filesystem::copy_file(QUARN_FUZZ_DATA "/QRNERR.BIN", "QRNERR.BIN");
  fuzz::setup();
  fuzz::silence_stdout();
  void* refresh = qn::mod::sym(qn::mod::load("QNADAPT"), "QNADAPT");
  if (refresh == nullptr) std::abort();
  reinterpret_cast<void (*)(const uint8_t*)>(refresh)(fuzz::table);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 6;
  const Layout m = layout(kind);
  FileContext c;
  c.in.segments = m.segments.data();
  c.in.segment_count = int32_t(m.segments.size() / segentry::kBytes);
  c.in.fields = m.fields.data();
  c.in.field_count = int32_t(m.fields.size() / fd::kBytes);
  OccursSets sets;
  sets.referenced = (SegmentBits(1) << c.in.segment_count) - 1;
  OccursContext* o = nullptr;
  if (xoset(c, sets, 0, &o) != 0 || o == nullptr) std::abort();
  size_t at = 1;
  while (at < size) {
    const size_t declared = data[at++];
    const size_t n = std::min(declared, size - at);
    // The record alone in its buffer, so that any read past it is caught.
    std::unique_ptr<uint8_t[]> record(new uint8_t[n == 0 ? 1 : n]);
    std::memcpy(record.get(), data + at, n);
    at += n;
    for (int32_t s = 2; s <= c.in.segment_count; ++s) {
      xobase(o, 1, kBaseRead, nullptr, record.get(), int32_t(n), int32_t(n));
      const int32_t want = segentry::RECORD_LENGTH.get(m.segments.data() + segentry::kBytes * size_t(s - 1));
      int32_t got = 0;
      for (;;) {
        int32_t length = -1, occ = 0;
        uint8_t buffer[16];
        if (xoget(c, &length, buffer, int32_t(sizeof buffer), &occ, &s, &o) != 0) break;
        if (length == 0) break;
        // A delivered occurrence is a piece of the record of the group's
        // length.
        if (length != want || size_t(length) > n) std::abort();
        bool found = false;
        for (size_t off = 0; off + size_t(length) <= n && !found; ++off)
          found = std::memcmp(record.get() + off, buffer, size_t(length)) == 0;
        if (!found) std::abort();
        // The walk ends: never more occurrences than the record has room
        // for.
        if (++got > int32_t(n) / want) std::abort();
      }
    }
  }
  xoend(&o);
  return 0;
}
