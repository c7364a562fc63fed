// Record output through the driving program's callback.
#include "qn/record_output.h"

#include <array>
#include <cstring>
#include <vector>

#include "qn/blocks/concor.h"
#include "qn/code.h"

namespace {

constexpr int32_t kNameLength = 46;
constexpr int32_t kStop = 75;
constexpr int32_t kAnswer49 = 49;

struct Tables {
  std::array<uint8_t, 256> a{};  // EBCDIC to PC
  std::array<uint8_t, 256> b{};  // PC to EBCDIC
  Tables() {
    static const uint8_t low[128] = {
        0x00, 0x01, 0x02, 0x03, 0x07, 0x2d, 0x2e, 0x2f, 0x16, 0x05, 0x25, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x10, 0x11, 0x12, 0x13, 0x3c, 0x3d, 0x32, 0x26, 0x18, 0x19, 0x3f, 0x27, 0x22, 0x1d, 0x35, 0x1f,
        0x40, 0x5a, 0x7f, 0x7b, 0x5b, 0x6c, 0x50, 0x7d, 0x4d, 0x5d, 0x5c, 0x4e, 0x6b, 0x60, 0x4b, 0x61,
        0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0x7a, 0x5e, 0x4c, 0x7e, 0x6e, 0x6f,
        0x7c, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
        0xd7, 0xd8, 0xd9, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xad, 0xe0, 0xbd, 0x5f, 0x6d,
        0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
        0x97, 0x98, 0x99, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xc0, 0x6a, 0xd0, 0xa1, 0x07};
    a.fill(0x20);
    for (int c = 0; c < 128; ++c) b[c] = low[c];
    for (int c = 128; c < 256; ++c) b[c] = 0x40;
    // Table A inverts table B for the 128 PC codes; two EBCDIC codes have
    // their own meaning.  (PC 0x04 and 0x7F both map to EBCDIC 0x07; 0x07
    // reads back as 0x7F.)
    for (int c = 127; c >= 0; --c) a[low[c]] = static_cast<uint8_t>(c);
    a[0x07] = 0x7F;
    a[0x37] = 0x04;
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

struct OutputState {
  bool pending = false;
  int hot_announced = 0;  // the hot-screen file is announced at most twice
  std::vector<uint8_t> name;  // the pending output's name, 46 bytes
};

OutputState& state() {
  static OutputState s;
  return s;
}

QnOutputCallback* callback() {
  uint32_t h = qn::concor::OUTPUT_CALLBACK.get();
  return h == 0 ? nullptr : qn::code::as<QnOutputCallback>(h);
}

uint8_t* connection() {
  uint32_t fp = qn::concor::CONNECTION.get();
  return fp == 0 ? nullptr : qn::mem::ptr(fp, 24);
}

// The selected translation table, nullptr for none.
const uint8_t* translation() {
  uint8_t* conn = connection();
  if (conn == nullptr) return nullptr;
  uint32_t conv = qn::concor::CONNECTION_CONVERSION.get(conn);
  uint8_t* rec = conv == 0 ? nullptr : qn::mem::ptr(conv, 101);
  if (rec == nullptr) return nullptr;
  switch (qn::concor::CONVERSION_TRANSLATION.get(rec)) {
    case 1: return tables().a.data();
    case 2: return tables().b.data();
    default: return nullptr;
  }
}

int32_t call(uint8_t operation, const uint8_t* data, int32_t length) {
  QnOutputCallback* cb = callback();
  if (cb == nullptr) return 0;
  static const uint8_t zero = 0, three = 3;
  int32_t len = length;
  int32_t r = cb(qn::concor::CALLBACK_WORK.ptr(), connection(), &zero, &three, &operation, data, &len);
  if (r == kStop) qn::concor::OUTPUT_STOPPED.put(-1);
  if (r == kAnswer49) qn::concor::CALLBACK_ANSWER_49.put(-1);
  return r;
}

// Announces ('C') or opens ('O') an output by its 46-byte name.  Once the
// callback has stopped the output neither reaches it: a stop answer to the
// hot-screen announcement keeps the output's own opening back too.
int32_t name_call(char op, const uint8_t* name) {
  if (callback() == nullptr || qn::concor::OUTPUT_STOPPED.get() != 0) return 0;
  uint8_t copy[kNameLength] = {};
  const uint8_t* sent = name;
  if (const uint8_t* t = translation()) {
    for (int i = 0; i < 14; ++i) copy[i] = t[name[i]];
    sent = copy;
  }
  const uint8_t operation = op == 'C' ? 6 : 1;
  return call(operation, sent, kNameLength);
}

int32_t put_record(const uint8_t* record, int32_t length) {
  if (callback() == nullptr || qn::concor::OUTPUT_STOPPED.get() != 0) return 0;
  const uint8_t* sent = record;
  std::vector<uint8_t> work;
  if (const uint8_t* t = translation()) {
    // The copy is as long as the record, whatever its length.
    work.resize(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) work[static_cast<size_t>(i)] = t[record[i]];
    sent = work.data();
  }
  return call(1, sent, length);
}

}  // namespace

namespace qn::ebcdic {
const uint8_t* to_pc() { return tables().a.data(); }
const uint8_t* to_ebcdic() { return tables().b.data(); }
}  // namespace qn::ebcdic

QN_EXPORT int32_t CRNOUF(const uint8_t* record, const int32_t* length, const uint8_t* name) {
  OutputState& s = state();
  int32_t result = 0;
  if (s.pending) {
    // Only an announcement that reaches the callback counts.
    if (s.hot_announced < 2 && callback() != nullptr && qn::concor::OUTPUT_STOPPED.get() == 0) {
      uint8_t hot[kNameLength];
      std::memset(hot, ' ', sizeof hot);
      std::memcpy(hot, "SYSPRINT.HTS", 12);
      ++s.hot_announced;
      result = name_call('C', hot);
    }
    result = name_call('O', s.name.data());
    s.pending = false;
  }
  int32_t n = length ? *length : 0;
  if (n > 0) return put_record(record, n);
  s.pending = true;
  s.name.assign(kNameLength, ' ');
  if (name) std::memcpy(s.name.data(), name, kNameLength);
  name_call('C', s.name.data());
  return result;
}
