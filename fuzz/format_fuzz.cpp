// Fuzzes the FORMAT compiler and interpreter.  A fuzzed FORMAT text is
// compiled into a program area of exactly the program size and run over
// fuzzed values into an output area of exactly the room given; the same
// bytes are also run as a program of their own, and the values are also
// handed over by integer address.  Nothing may be read or written outside
// those areas, the output length never exceeds the room, and a run ends.
//
// The COMMON blocks are allocated once (through QNHOST) so that the run
// reads its settings: the decimal comma, the line length, the currency
// symbol, the literal marker, the missing-data text and the missing-value
// patterns, all taken from the input.
//
// Input: a settings byte, the value count, two bytes of output room, 16
// bytes of settings values, then the FORMAT text; the value bytes are the
// input itself, repeated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/trace.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/module.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

uint8_t table[qn::kPointerTableBytes];
uint16_t value_segment = 0;
uint16_t value_index = 0;

// A byte range of a block through the pointer table QNHOST handed out.
uint8_t* block_bytes(qn::Blk b, uint32_t off, uint32_t len) {
  qn::farptr base = qn::slot_pointer(table, qn::slot_of(b));
  if (base == 0) return nullptr;
  return qn::mem::ptr(base + off, len);
}

void setup() {
  qn::mod::hmodule host = qn::mod::load("QNHOST");
  qn::mod::hmodule core = qn::mod::load("QNCORE");
  if (host == 0 || core == 0) return;
  auto docomminit = reinterpret_cast<int16_t (*)(int16_t)>(qn::mod::sym(host, "_DOCOMMINIT"));
  auto get_commons = reinterpret_cast<void (*)(uint8_t*)>(qn::mod::sym(host, "_GET_COMMONS"));
  auto refresh = reinterpret_cast<void (*)(const uint8_t*)>(qn::mod::sym(core, "QNCORE"));
  if (docomminit == nullptr || get_commons == nullptr || refresh == nullptr) return;
  if (docomminit(1) != 0) return;
  get_commons(table);
  refresh(table);
  value_segment = qn::mem::alloc(4096);
  value_index = uint16_t(IADDR(qn::mkfp(value_segment, 0)) >> 16);
}

void settings(uint8_t flags, const uint8_t* s) {
  using namespace qn;
  if (uint8_t* p = block_bytes(Blk::ENVIR, envir::DECIMAL_COMMA.off, 4)) st<int32_t>(p, flags & 1);
  if (uint8_t* p = block_bytes(Blk::ENVIR, envir::LINE_WIDTH_COPY.off, 4)) st<int32_t>(p, s[0] % 40);
  if (uint8_t* p = block_bytes(Blk::ENVIR, envir::COPROCESSOR.off, 1)) *p = (flags >> 1) & 1;
  if (uint8_t* p = block_bytes(Blk::ENVIR, envir::MISSING_TEXT.off, 12)) std::memcpy(p, s + 1, 12);
  if (uint8_t* p = block_bytes(Blk::ENVIR, envir::MISSING_TEXT_LAST.off, 1)) *p = s[13];
  if (uint8_t* p = block_bytes(Blk::PENVIR, penvir::LITERAL_MARKER.off, 1)) *p = s[14];
  if (uint8_t* p = block_bytes(Blk::PENVIR, penvir::CURRENCY_LENGTH.off, 2)) st<int16_t>(p, int16_t(s[15] % 5));
  if (uint8_t* p = block_bytes(Blk::PENVIR, penvir::CURRENCY_TEXT.off, 4)) std::memcpy(p, s + 2, 4);
  // Patterns that match some of the values: the first bytes of the input.
  if (uint8_t* p = block_bytes(Blk::TRACE, trace::missing_pattern(1).off, 48)) {
    std::memset(p, 0, 48);
    if (flags & 4) std::memcpy(p, s, 16);
  }
}

void run_program(const std::vector<uint8_t>& prog, int16_t count, const void* values, int16_t room,
                 int16_t kind) {
  std::vector<uint8_t> out(static_cast<size_t>(room));
  int16_t len = room;
  FC2(&count, values, &len, out.data(), prog.data(), &kind);
  check(len >= 0 && len <= room);
  check(kind != 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 20) return 0;
  const uint8_t flags = data[0];
  const int16_t count = int16_t(data[1] % 24);
  int16_t room = int16_t((data[2] | (data[3] << 8)) % 600 + 1);
  const uint8_t* s = data + 4;
  const uint8_t* text = data + 20;
  const size_t text_size = size - 20;
  const int mode = (flags >> 3) & 1;
  static const int16_t kinds[] = {0, 1, 2, 10};
  const int16_t kind = kinds[(flags >> 4) & 3];
  settings(flags, s);

  // Values in the direct form: count values of at most 256 bytes each.
  std::vector<uint8_t> values(size_t(count) * 256);
  for (size_t k = 0; k < values.size(); ++k) values[k] = data[k % size];

  // The FORMAT text compiled into exactly the program size.
  std::vector<uint8_t> text_copy(text, text + text_size);
  std::vector<uint8_t> prog(qn::fmt::kProgramBytes);
  uint32_t length = qn::fmt::compile(text_copy.data(), text_copy.size(), prog.data(), prog.size(), mode);
  check(length >= 4 && length <= prog.size());
  check(qn::ld<uint32_t>(prog.data()) == length);
  run_program(prog, count, values.data(), room, kind);

  // The same text into a program area that is too small.
  std::vector<uint8_t> small(4 + text_size % 64);
  uint32_t small_length = qn::fmt::compile(text_copy.data(), text_copy.size(), small.data(), small.size(), mode);
  check(small_length >= 4 && small_length <= small.size());

  // Values by integer address into a segment of fuzzed bytes.
  if (value_segment != 0) {
    uint8_t* seg = qn::mem::at(qn::mkfp(value_segment, 0), 4096);
    for (size_t k = 0; k < 4096; ++k) seg[k] = data[(k * 7) % size];
    std::vector<uint32_t> list(static_cast<size_t>(count));
    for (size_t k = 0; k < list.size(); ++k) {
      uint16_t off = uint16_t((data[(2 * k) % size] | (data[(2 * k + 1) % size] << 8)) % 4200);
      uint32_t high = (uint32_t(data[(k + 5) % size] & 0x30) << 8) | value_index;
      list[k] = (k % 5 == 4) ? 0 : (high << 16) | off;
    }
    run_program(prog, int16_t(-count), list.data(), room, kind);
  }

  // The input bytes as a program of their own.
  std::vector<uint8_t> raw(4 + text_size);
  std::memcpy(raw.data() + 4, text, text_size);
  qn::st<uint32_t>(raw.data(), uint32_t(raw.size()));
  run_program(raw, count, values.data(), room, kind);
  return 0;
}
