// Bit sets, long copies and pointer arithmetic.  See qn/bitsets.h.
#include "qn/bitsets.h"

#include <cstring>

#include "qn/bytes.h"
#include "qn/iaddr.h"

namespace {

// Applies op to count units of 32 bits, handled as two 16-bit words each, and reports through flag
// whether any resulting word is nonzero. A null source reads as zeros and a null flag is skipped.
template <typename Op>
void combine(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag, Op op) {
  int n = *count;
  // The upper bound keeps the operand at 65532 bytes, below 64 KB. A count out of range leaves
  // both target and flag untouched.
  if (n <= 0 || n > 16383) return;
  bool any = false;
  for (int i = 0; i < 2 * n; ++i) {
    uint16_t t = qn::ldu16(target + 2 * i);
    uint16_t s = source != nullptr ? qn::ldu16(source + 2 * i) : 0;
    uint16_t r = op(t, s);
    qn::st16(target + 2 * i, r);
    any = any || r != 0;
  }
  if (flag != nullptr) *flag = any ? 1 : 0;
}

// Forward copy, byte by byte in effect: an overlapping destination above
// the source sees the bytes already copied.
void forward(uint8_t* to, const uint8_t* from, size_t n) {
  // With to one byte above from, copying three bytes of "ABCD" gives "AAAA", which memmove would
  // not do. In the other cases memmove has the same result as a forward copy.
  if (to > from && to < from + n) {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memmove(to, from, n);
  }
}

// One end of a long copy: a far pointer stepped unit by unit through
// emulated memory, or a native address that advances plainly.
struct End {
  qn::farptr fp;
  uint8_t* native;
  static End of(const void* p) {
    // A zero far pointer means that the address does not lie in emulated memory, so it is used as
    // a native one.
    qn::farptr f = qn::mem::far(p);
    return {f, f == 0 ? static_cast<uint8_t*>(const_cast<void*>(p)) : nullptr};
  }
  static End of_far(qn::farptr f) { return {f, nullptr}; }
  // Bytes left before the current unit ends; a chunk may not be longer, as the next unit need not
  // follow in native memory.
  uint32_t room() const { return native != nullptr ? UINT32_MAX : qn::mem::kUnit - qn::fpoff(fp); }
  uint8_t* at(uint32_t n) const { return native != nullptr ? native : qn::mem::at(fp, n); }
  void step(uint32_t n) {
    if (native != nullptr)
      native += n;
    else
      fp = qn::mem::add(fp, n);
  }
};

void long_copy(End from, End to, int64_t length) {
  // Each round copies the largest chunk that stays inside one unit at both ends. With 16 bytes
  // left at the source and 100 at the destination, the first chunk is 16 bytes, and the source
  // then starts its next unit. A length of zero or less copies nothing.
  while (length > 0) {
    uint32_t n = uint32_t(length < qn::mem::kUnit ? length : qn::mem::kUnit);
    if (from.room() < n) n = from.room();
    if (to.room() < n) n = to.room();
    forward(to.at(n), from.at(n), n);
    from.step(n);
    to.step(n);
    length -= n;
  }
}

void copy_bytes(const uint8_t* from, uint8_t* to, int n) {
  // The test comes before the cast, which would turn a negative length into a huge one.
  if (n > 0) forward(to, from, size_t(n));
}

}  // namespace

QN_EXPORT void ANDD(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag) {
  combine(count, target, source, flag, [](uint16_t t, uint16_t s) { return uint16_t(t & s); });
}
QN_EXPORT void ORR(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag) {
  combine(count, target, source, flag, [](uint16_t t, uint16_t s) { return uint16_t(t | s); });
}
QN_EXPORT void XORR(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag) {
  combine(count, target, source, flag, [](uint16_t t, uint16_t s) { return uint16_t(t ^ s); });
}
QN_EXPORT void BNOTA(const int16_t* count, uint8_t* target, const uint8_t* source, int16_t* flag) {
  // Keeps the source bits that are off in the target: target 0x000F with source 0x003C gives
  // 0x0030.
  combine(count, target, source, flag, [](uint16_t t, uint16_t s) { return uint16_t(~t & s); });
}
QN_EXPORT void NOTT(const int16_t* count, uint8_t* target) {
  // With no source or flag passed, op sees only the target word, and no result is reported.
  combine(count, target, nullptr, nullptr, [](uint16_t t, uint16_t) { return uint16_t(~t); });
}

QN_EXPORT void MVCXLG(const int32_t* length, const uint8_t* source, uint8_t* destination) {
  long_copy(End::of(source), End::of(destination), *length);
}

QN_EXPORT void MVCXAL(const int32_t* length, const uint32_t* source, uint8_t* destination) {
  // Returning here means that the integer address is not translated for an empty copy.
  if (*length <= 0) return;
  long_copy(End::of_far(qn::ia::to_far(*source)), End::of(destination), *length);
}

QN_EXPORT void MVCXBL(const int32_t* length, const uint8_t* source, const uint32_t* destination) {
  if (*length <= 0) return;
  long_copy(End::of(source), End::of_far(qn::ia::to_far(*destination)), *length);
}

QN_EXPORT void MVCNA(const int16_t* length, const uint32_t* source_pointer, uint8_t* destination) {
  if (*length <= 0) return;
  // The argument points to a stored far pointer, which is loaded first and then resolved for the
  // full length.
  copy_bytes(qn::mem::at(qn::ld<uint32_t>(source_pointer), uint32_t(*length)), destination, *length);
}

QN_EXPORT void MVCNB(const int16_t* length, const uint8_t* source, const uint32_t* destination_pointer) {
  if (*length <= 0) return;
  copy_bytes(source, qn::mem::at(qn::ld<uint32_t>(destination_pointer), uint32_t(*length)), *length);
}

QN_EXPORT void MVCN(const int16_t* length, const uint32_t* source_pointer,
                    const uint32_t* destination_pointer) {
  if (*length <= 0) return;
  uint32_t n = uint32_t(*length);
  copy_bytes(qn::mem::at(qn::ld<uint32_t>(source_pointer), n),
             qn::mem::at(qn::ld<uint32_t>(destination_pointer), n), *length);
}

QN_EXPORT void MVCNAL(const int16_t* source_length, const uint32_t* source_pointer,
                      const int16_t* destination_length, uint8_t* destination) {
  int ls = *source_length, ld = *destination_length;
  if (ld <= 0) return;
  // Source length 3 and destination length 5 copy three bytes and add two blanks; a longer source
  // is cut.
  int n = ls < ld ? ls : ld;
  if (n > 0) copy_bytes(qn::mem::at(qn::ld<uint32_t>(source_pointer), uint32_t(n)), destination, n);
  // A negative source length counts as empty, so the destination becomes all blanks.
  if (n < 0) n = 0;
  if (ld > n) std::memset(destination + n, ' ', size_t(ld - n));
}

QN_EXPORT uint32_t PNADDR(const uint8_t* base, const int16_t* n) {
  qn::farptr f = qn::mem::far(base);
  // A native address has no far form and yields 0.
  if (f == 0) return 0;
  // n counts from 1, so 1 gives base itself.
  return qn::mem::add(f, int64_t(*n) - 1);
}

QN_EXPORT uint32_t PIADDR(const uint32_t* far_pointer, const int16_t* n) {
  // Only the offset half of the stored pointer enters the result. Offset 0x0123 with n = 5 gives
  // 0x0012 in the high half and 0x0128 in the low half, the low sum wrapping at 64 KB.
  uint16_t off = qn::fpoff(qn::ld<uint32_t>(far_pointer));
  uint16_t low = uint16_t(off + *n);
  return (uint32_t(off / 16) << 16) | low;
}
