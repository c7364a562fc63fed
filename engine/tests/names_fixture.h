// Test support for the field-name routines: the COMMON blocks allocated by
// QNHOST, the field-name settings of a started engine (long names on,
// qualifier "."), and a master description built the way the engine
// builds one: LEVCM segment entries, 72-byte field descriptors in RECDES,
// names and aliases stored through SETNMB and SETALB (so that the
// long-name slots, the index and the name pool are laid out by QNCORE
// itself).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/recsuf.h"
#include "qn/core_memory.h"
#include "qn/field_names.h"
#include "qn/name_table.h"
#include "qn/qualified_names.h"

#define CORE(fn) (*qn::test::core_fn<decltype(fn)>(#fn))

namespace qn::test {

inline std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}
inline const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct FieldDef {
  std::string name;
  std::string alias;
  std::string format;
  int16_t segment;
};

// The two-segment master description most tests use.
//   segment S1: fields 1-4    segment S2: fields 5-8
inline const std::vector<FieldDef> kMaster = {
    {"ID", "IDENT", "A8", 1},
    {"AMOUNT", "AMT1", "D12.2", 1},
    {"CUSTOMER_POSTCODE_A", "CPA", "A8", 1},  // 19 characters
    {"ORDER_DATE", "OD", "YYMD", 1},
    {"LINE_NO", "LN", "I4", 2},
    {"AMOUNT", "AMT2", "D12.2", 2},
    {"CUSTOMER_POSTCODE_B", "CPB", "A8", 2},  // its first 17 characters as field 3's
    {"DISCOUNT_RATE_PERCENTAGE", "DRP", "F5.2", 2},
};

struct NamesTest : ::testing::Test {
  Blocks blocks;

  void SetUp() override {
    longcm::LONGEST_NAME.put(66);
    longcm::SEGMENT_NAME_LENGTH.put(8);
    penvir::LONG_NAMES.put(1);
    std::memcpy(penvir::QUALIFIER.ptr(), ".   ", 4);
    envir::FIELD_CAPACITY.put(3072);
    penvir::LONGEST_RECORD.put(0x6800);
  }

  static int32_t i32(int32_t v) { return v; }

  void make_room(int32_t fields) {
    int16_t n = int16_t(fields + 1);
    CORE(RESZREC)(&n);
  }

  // Segment s with its name and field range; the segment count covers it.
  void segment(int32_t s, const std::string& name, int16_t first, int16_t last) {
    levcm::FIRST_FIELD.at(s).put(first);
    levcm::LAST_FIELD.at(s).put(last);
    if (levcm::SEGMENT_COUNT.get() < s) levcm::SEGMENT_COUNT.put(int16_t(s));
    int32_t len = int32_t(name.size());
    CORE(LFNSETSEG)(u8(name), &len, &s);
  }

  // Field n as the description loader enters it.
  void field(int32_t n, const FieldDef& f) {
    make_room(n);
    std::string format = pad(f.format, 8);
    std::memcpy(recdes::field_format(n).ptr(), format.data(), 8);
    recdes::FIELD_SEGMENT.at(n).put(f.segment);
    int32_t len = int32_t(f.name.size());
    CORE(SETNMB)(u8(f.name), &len, &n);
    len = int32_t(f.alias.size());
    CORE(SETALB)(u8(f.alias), &len, &n);
    if (recdes::FIELD_COUNT.get() < n) recdes::FIELD_COUNT.put(n);
    recdes::OWN_FIELDS.put(recdes::FIELD_COUNT.get());
  }

  void describe(const std::vector<FieldDef>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) field(int32_t(i + 1), fields[i]);
  }

  void master() {
    segment(1, "S1", 1, 4);
    segment(2, "S2", 5, 8);
    describe(kMaster);
  }

  static void long_names(bool on) {
    penvir::LONG_NAMES.put(on ? 1 : 0);
    longcm::LONGEST_NAME.put(on ? 66 : 12);
  }

  // The index as it stands: (text, word) in index order.
  static std::vector<std::pair<std::string, uint16_t>> index_entries() {
    std::vector<std::pair<std::string, uint16_t>> out;
    int32_t count = recsuf::INDEX_COUNT.get();
    farptr index = recsuf::INDEX.get(), slots = recsuf::SLOTS.get();
    for (int32_t i = 0; i < count; ++i) {
      uint16_t w = ld<uint16_t>(mem::at(mem::add(index, 2 * i), 2));
      // Bits 0-14 hold 3(n - 1): the slot of field n is 4 x that far in.
      uint32_t item = (w & recsuf::INDEX_ALIAS_BIT) ? recsuf::SLOT_ALIAS_LENGTH.off : recsuf::SLOT_NAME_LENGTH.off;
      const uint8_t* slot = mem::at(mem::add(slots, 4 * (w & 0x7FFF) + item), 6);
      int16_t len = ld<int16_t>(slot);
      const uint8_t* text = mem::at(ld<uint32_t>(slot + recsuf::SLOT_ITEM_POINTER), uint32_t(len));
      out.emplace_back(std::string(reinterpret_cast<const char*>(text), size_t(len)), w);
    }
    return out;
  }

  // A name table of this program's own whose pointers lead where the
  // engine's default table leads.
  static uint8_t* engine_table() {
    uint16_t sel = mem::alloc(nametab::TABLE_BYTES);
    uint8_t* t = mem::at(mkfp(sel, 0), nametab::TABLE_BYTES);
    nametab::FIELD_COUNT.set(t, recdes::FIELD_COUNT.far());
    nametab::DESCRIPTORS.set(t, mem::add(block_far(Blk::RECDES), recdes::HEADER_BYTES));
    nametab::LONG_NAME_TABLE.set(t, block_far(Blk::RECSUF));
    nametab::SEGMENTS.set(t, block_far(Blk::LEVCM));
    nametab::LONG_NAMES.set(t, penvir::LONG_NAMES.far());
    nametab::LONGEST_NAME.set(t, longcm::LONGEST_NAME.far());
    nametab::SEGMENT_NAME_LENGTH.set(t, longcm::SEGMENT_NAME_LENGTH.far());
    nametab::QUALIFIER.set(t, penvir::QUALIFIER_CHAR.far());
    nametab::WORD_776.set(t, longcm::WORD_776.far());
    return t;
  }

  static int32_t core_used() {
    int32_t used = 0, left = 0;
    CORE(CHKCOR)(&used, &left);
    return used;
  }

  // A copy of a block's bytes (RECDES: its current size).
  static std::vector<uint8_t> snapshot(Blk b) {
    farptr base = block_far(b);
    uint32_t size = mem::size(fpsel(base));
    const uint8_t* p = mem::at(base, size);
    return std::vector<uint8_t>(p, p + size);
  }

  static std::string current_word() {
    int32_t len = currnt::WORD_LENGTH.get();
    return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(len));
  }

  // Name of field n as GETNAM gives it.
  static std::pair<std::string, int32_t> name_of(int32_t n) {
    uint8_t buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    int32_t len = -1;
    CORE(GETNAM)(buffer, &len, &n);
    return {std::string(reinterpret_cast<const char*>(buffer), 66), len};
  }

  static int32_t qlkpxa(const std::string& name, int32_t flags = 0, int32_t first = 1, int32_t count = -1) {
    if (count < 0) count = recdes::FIELD_COUNT.get();
    int32_t len = int32_t(name.size());
    return CORE(QLKPXA)(&flags, &first, &count, u8(name), &len);
  }
};

}  // namespace qn::test
