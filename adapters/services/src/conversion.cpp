// Field access and conversion lists: see qn/adapt/conversion.h.
#include "qn/adapt/conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "list_run.h"
#include "outside_converters.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/message_ranges.h"
#include "qn/message_numbers.h"
#include "report.h"

namespace fd = qn::adapt::fd;
namespace cnv = qn::adapt::cnv;
using qn::adapt::svc::outside;
using qn::adapt::services_message;

namespace {

// --- value cells ---

void zero_fill(uint8_t* t, int32_t n) {
  // The test matters because a negative count turned into size_t would become a huge length; a
  // count of zero or less leaves the target as it is.
  if (n > 0) std::memset(t, 0, size_t(n));
}
void blank_fill(uint8_t* t, int32_t n) {
  if (n > 0) std::memset(t, ' ', size_t(n));
}

// --- one entry ---

int64_t read_integer(const uint8_t* s, int n) {
  // Lengths 1 and 2 are widened with their sign. Any other length reads four bytes, so the source
  // must have four bytes there whatever its length word says.
  switch (n) {
    case 1: return int8_t(s[0]);
    case 2: return qn::ld<int16_t>(s);
    default: return qn::ld<int32_t>(s);
  }
}

// Copies the leading n bytes of the value's stored four-byte form. The clamp keeps the copy inside
// b, and n of zero or less writes nothing.
void store_integer(uint8_t* t, int n, int32_t v) {
  uint8_t b[4];
  qn::st<int32_t>(b, v);
  std::memcpy(t, b, size_t(std::clamp(n, 0, 4)));
}

// The last n bytes of a 16-byte value into the target.
void last_bytes(uint8_t* t, int n, const uint8_t* v16) {
  // The value is right-aligned in its 16 bytes, so a short target keeps the low-order end: n = 5
  // takes bytes 11 to 15.
  n = std::clamp(n, 0, 16);
  std::memcpy(t, v16 + 16 - n, size_t(n));
}

// Places a converted text as the target takes it.
void place_text(uint8_t* t, int n, const char* text, int32_t length, int32_t extra) {
  if (n <= 0) return;
  // A number that does not fit is blanked out as a whole, so that a cut number cannot be taken for
  // a smaller one. This counts as converted, not as a failure.
  if (n < length) {
    blank_fill(t, n);
    return;
  }
  // The text is length + extra characters long, and up to extra of them may be dropped at the
  // front. With length 5 and extra 2, a target of 6 gets characters 1 to 6, a target of 10 gets
  // three blanks and all seven, and a target of 4 was blanked above.
  const int32_t total = length + extra;
  if (total >= n) {
    std::memcpy(t, text + total - n, size_t(n));
  } else {
    blank_fill(t, n - total);
    std::memcpy(t + (n - total), text, size_t(total));
  }
}

// The words of one list entry, read out once: source and target type (st, tt) and length (sl, tl),
// decimals of both sides, and the field word. The field word also tells the direction: zero means
// the value goes from the display side to the ACTUAL side.
struct Entry {
  int st, tt, sl, tl;
  int actual_decimals, display_decimals;
  int16_t field_word;
  // The decimals of the side the value comes from and of the side it goes
  // to: an entry with a field word reads the external (ACTUAL) side.
  int source_decimals() const { return field_word != 0 ? actual_decimals : display_decimals; }
  int target_decimals() const { return field_word != 0 ? display_decimals : actual_decimals; }
};

// The converter fills the last 8 bytes and the first 8 are zeroed, which gives the right-aligned
// 16-byte form the other helpers expect. The narrowing loses nothing, since read_integer yields at
// most 32 bits.
bool packed16_from_integer(int64_t v, uint8_t* w16) {
  const auto& o = outside();
  std::memset(w16, 0, 16);
  const int32_t i = int32_t(v);
  return o.ntip != nullptr && o.ntip(&i, w16 + 8) == 0;
}

// Success needs both a zero return and a zero rc. As rc starts at 1, a converter that returns
// without setting it counts as failed; packed16_checked and packed16_from_zoned keep the same
// rule. An absent converter is a failure too.
bool packed16_from_double(double v, int decimals, uint8_t* w16) {
  const auto& o = outside();
  int32_t rc = 1, d = decimals;
  uint8_t work[32];
  return o.ntdp != nullptr && o.ntdp(&v, w16, &d, &rc, work) == 0 && rc == 0;
}

bool packed16_checked(const uint8_t* s, int n, uint8_t* w16) {
  const auto& o = outside();
  int32_t rc = 1, len = n;
  return o.ntpp != nullptr && o.ntpp(s, w16, &len, &rc) == 0 && rc == 0;
}

bool packed16_from_zoned(const uint8_t* s, int n, uint8_t* w16) {
  const auto& o = outside();
  int32_t rc = 1, len = n;
  uint8_t work[32];
  return o.ntzp != nullptr && o.ntzp(s, w16, &len, &rc, work) == 0 && rc == 0;
}

// The converter writes sixteen zoned bytes and the target takes the last n, so leading digits
// beyond a short target are dropped without a failure: n = 3 takes bytes 13 to 15.
bool zoned_into(const uint8_t* w16, uint8_t* t, int n) {
  const auto& o = outside();
  uint8_t z[16];
  if (o.ntpz == nullptr || o.ntpz(w16, z) != 0) return false;
  n = std::clamp(n, 0, 16);
  std::memcpy(t, z + 16 - n, size_t(n));
  return true;
}

bool text_into(const uint8_t* w16, int decimals, uint8_t* t, int n) {
  const auto& o = outside();
  char text[64];
  // Only the low six bits of the decimals go to the converter, the same mask that charcw and the
  // floating-point cases of convert_entry use.
  int32_t d = decimals & 0x3F, length = 0, extra = 0;
  if (o.ntpa == nullptr || o.ntpa(w16, text, &d, &length, &extra) != 0) return false;
  place_text(t, n, text, length, extra);
  return true;
}

// Only the last 8 bytes of w16 reach the converter, so the caller must have the value
// right-aligned. The target is written after the converter has accepted the value, never before.
bool integer_from_packed16(const uint8_t* w16, uint8_t* t, int n) {
  const auto& o = outside();
  int32_t v = 0;
  if (o.ntpi == nullptr || o.ntpi(w16 + 8, &v) != 0) return false;
  if (n == 4) qn::st<int32_t>(t, v);
  else store_integer(t, n, v);
  return true;
}

// Converts through the outside converter into a work area first, so a refused value leaves the
// target untouched. The kind tells it what the source is: 4 packed, 5 zoned, 0 characters.
// Decimals are passed as source and target, which Entry derives from the direction.
bool charcw(const Entry& e, int kind, const uint8_t* s, uint8_t* t) {
  const auto& o = outside();
  if (o.charcw == nullptr) return false;
  const int32_t length = e.sl, type = e.tt, zero = 0, sdec = e.source_decimals() & 0x3F,
                tdec = e.target_decimals() & 0x3F, k = kind;
  uint8_t work[16];
  if (o.charcw(&length, s, work, &type, &zero, &sdec, &tdec, &k) != 0) return false;
  // The work area holds the result in the target's type: integers as 32 bits whatever the target
  // length, floating-point values at their full size.
  switch (e.tt) {
    case fd::kInteger: store_integer(t, e.tl, qn::ld<int32_t>(work)); break;
    case fd::kSingle: std::memcpy(t, work, 4); break;
    case fd::kDouble: std::memcpy(t, work, 8); break;
    // Of the pairs sent here only 0x64 takes this branch; its packed result fills all sixteen
    // bytes, right-aligned.
    default: last_bytes(t, e.tl, work); break;
  }
  return true;
}

// Types other than kSingle are read as an 8-byte double, so callers may pass just the two
// floating-point types.
double read_real(const uint8_t* s, int type) {
  return type == fd::kSingle ? double(qn::ld<float>(s)) : qn::ld<double>(s);
}

// The pair is reported as one decimal number, source type times 16 plus target type: integer (1)
// to single (2) shows as 18.
void report_pair(int st, int tt) {
  char value[16];
  std::snprintf(value, sizeof value, "%d", st * 16 + tt);
  qn::adapt::svc::report(qn::adapt::svc::kServices, 1, services_message(qn::msgno::CONVERSION_NOT_SUPPORTED), value);
}

}  // namespace

namespace qn::adapt::cnv {

// Converts one value and returns 0 when it is done or there is nothing to do, 1 when the value was
// refused, 2 when the pair of types is not supported. On 1 the target keeps its old bytes and a
// positive field word is negated, which _NTCNER later uses to name the field.
int convert_entry(uint8_t* entry, const uint8_t* source, uint8_t* target) {
  // The plain moves of equal types and lengths first: one look at the
  // entry's type and length words.
  const uint64_t head = qn::ld<uint64_t>(entry);
  // A constant-zero entry must not read the source, so it skips these shortcuts and goes to the
  // switch.
  if (FIELD_WORD.get(entry) != kConstantZero) {
    const uint8_t* s = source + SOURCE_OFFSET.get(entry);
    uint8_t* t = target + TARGET_OFFSET.get(entry);
    // From the low end, head holds source type, target type, source length and target length, 16
    // bits each. This needs the four words to stand together at the start of the entry in that
    // order. 0x0004000500010004 is a packed value of 5 bytes going to a 4-byte integer.
    switch (head) {
      case 0x0004000400010001ull: std::memcpy(t, s, 4); return 0;
      case 0x0004000400020002ull: std::memcpy(t, s, 4); return 0;
      case 0x0008000800030003ull: std::memcpy(t, s, 8); return 0;
      // Character moves use memmove, here and in case 0x66, so source and target may overlap.
      case 0x0008000800060006ull: std::memmove(t, s, 8); return 0;
      default:
        // A packed value of up to 8 bytes into a 4-byte integer: the
        // integer converter checks its digits and sign.
        if ((head & 0xFFFF0000FFFFFFFFull) == 0x0004000000010004ull) {
          const int n = int((head >> 32) & 0xFFFF);
          // Other packed lengths fall through to the switch below, which has a path for longer
          // values.
          if (n >= 1 && n <= 8) {
            uint8_t w8[8] = {};
            // Right-aligns the digits behind zeros: a 5-byte value lands in w8[3] to w8[7].
            std::memcpy(w8 + 8 - n, s, size_t(n));
            const auto& o = outside();
            int32_t v = 0;
            if (o.ntpi != nullptr && o.ntpi(w8, &v) == 0) {
              qn::st<int32_t>(t, v);
              return 0;
            }
            // The sign marks the failure while the word stays non-zero, so a later run still
            // treats the entry as reading the ACTUAL side. A word already negative is not turned
            // back.
            const int16_t fw = FIELD_WORD.get(entry);
            if (fw > 0) FIELD_WORD.set(entry, int16_t(-fw));
            return 1;
          }
        }
        break;
    }
  }
  Entry e{SOURCE_TYPE.get(entry), TARGET_TYPE.get(entry),  SOURCE_LENGTH.get(entry), TARGET_LENGTH.get(entry),
          ACTUAL_DECIMALS.get(entry), DISPLAY_DECIMALS.get(entry), FIELD_WORD.get(entry)};
  // Type 0 belongs to a group's entry, whose field word is a member count; the members have
  // entries of their own.
  if (e.st == 0) return 0;
  // Stands in for the source of a constant-zero entry. _NTCNVI makes such entries as 4-byte
  // integers, so the eight bytes cover the read.
  static const uint8_t kZero[8] = {};
  const uint8_t* s = e.field_word == kConstantZero ? kZero : source + SOURCE_OFFSET.get(entry);
  uint8_t* t = target + TARGET_OFFSET.get(entry);
  uint8_t w[16];
  bool ok = true;
  // The first hex digit is the source type and the second the target type: 1 integer, 2 single, 3
  // double, 4 packed, 5 zoned, 6 characters. Packed to characters is 4 * 16 + 6 = 0x46.
  switch (e.st * 16 + e.tt) {
    case 0x11:
      if (e.tl == 4 && e.sl == 4) {
        std::memcpy(t, s, 4);
      } else if (e.tl >= e.sl) {
        zero_fill(t, e.tl);
        std::memcpy(t + (e.tl - e.sl), s, size_t(std::max(e.sl, 0)));
      } else {
        std::memcpy(t, s + (e.sl - e.tl), size_t(std::max(e.tl, 0)));
      }
      break;
    case 0x14:
      ok = packed16_from_integer(read_integer(s, e.sl), w);
      if (ok) last_bytes(t, e.tl, w);
      break;
    case 0x15:
      ok = packed16_from_integer(read_integer(s, e.sl), w) && zoned_into(w, t, e.tl);
      break;
    case 0x16:
      // An integer carries no decimals, so the text is made with 0 whatever the entry's decimals
      // say.
      ok = packed16_from_integer(read_integer(s, e.sl), w) && text_into(w, 0, t, e.tl);
      break;
    case 0x22: std::memcpy(t, s, 4); break;
    case 0x33: std::memcpy(t, s, 8); break;
    case 0x23: qn::st<double>(t, double(qn::ld<float>(s))); break;
    case 0x32: qn::st<float>(t, float(qn::ld<double>(s))); break;
    case 0x24:
    case 0x34:
      // The floating-point cases take the display decimals in both directions, unlike charcw,
      // which picks them by side.
      ok = packed16_from_double(read_real(s, e.st), e.display_decimals & 0x3F, w);
      if (ok) last_bytes(t, e.tl, w);
      break;
    case 0x25:
    case 0x35:
      ok = packed16_from_double(read_real(s, e.st), e.display_decimals & 0x3F, w) && zoned_into(w, t, e.tl);
      break;
    case 0x26:
    case 0x36:
      ok = packed16_from_double(read_real(s, e.st), e.display_decimals & 0x3F, w) &&
           text_into(w, e.display_decimals, t, e.tl);
      break;
    case 0x41:
    case 0x44: {
      // An entry with a field word reads an external value: it is checked
      // and normalised; the other direction takes the engine's value as it
      // stands, right-aligned (the integer conversion still checks it).
      if (e.tt == fd::kInteger && e.sl >= 1 && e.sl <= 8) {
        // The low 8 bytes hold the whole value: the integer converter
        // checks its digits and sign as the normaliser would.
        std::memset(w, 0, 8);
        // The source goes to the end of w first and the gap before it is zeroed next. With a
        // length of 5 it fills bytes 11 to 15, and the memset clears bytes 8 to 10.
        std::memcpy(w + 16 - e.sl, s, size_t(e.sl));
        if (e.sl < 8) std::memset(w + 8, 0, size_t(8 - e.sl));
        ok = integer_from_packed16(w, t, e.tl);
        break;
      }
      if (e.field_word != 0) {
        ok = packed16_checked(s, e.sl, w);
      } else {
        std::memset(w, 0, 16);
        const int n = std::clamp(e.sl, 0, 16);
        std::memcpy(w + 16 - n, s, size_t(n));
      }
      if (ok) {
        if (e.tt == fd::kInteger) ok = integer_from_packed16(w, t, e.tl);
        else last_bytes(t, e.tl, w);
      }
      break;
    }
    case 0x42:
    case 0x43: ok = charcw(e, 4, s, t); break;
    // For zoned and character targets the packed value is checked whatever the field word says;
    // case 0x44 checks it only for a non-zero field word.
    case 0x45: ok = packed16_checked(s, e.sl, w) && zoned_into(w, t, e.tl); break;
    case 0x46: ok = packed16_checked(s, e.sl, w) && text_into(w, e.display_decimals, t, e.tl); break;
    case 0x51: ok = packed16_from_zoned(s, e.sl, w) && integer_from_packed16(w, t, e.tl); break;
    case 0x52:
    case 0x53: ok = charcw(e, 5, s, t); break;
    case 0x54:
      ok = packed16_from_zoned(s, e.sl, w);
      if (ok) last_bytes(t, e.tl, w);
      break;
    case 0x61:
    case 0x62:
    case 0x63:
    case 0x64: ok = charcw(e, 0, s, t); break;
    case 0x66: {
      // A longer source is cut at its right end, a shorter one is filled up with blanks: length 3
      // into 5 copies three bytes and adds two blanks. Negative lengths count as zero.
      const int n = std::max(0, std::min(e.sl, e.tl));
      std::memmove(t, s, size_t(n));
      if (e.tl > n) blank_fill(t + n, e.tl - n);
      break;
    }
    default:
      report_pair(e.st, e.tt);
      // The field word stays as it was, since report_pair has already told of this. run_list takes
      // the 2 for a failure, _NTCNVR does not.
      return 2;
  }
  if (ok) return 0;
  // A zero field word cannot carry the mark, so for a move from the display side the return value
  // is the sole sign of failure.
  const int16_t fw = FIELD_WORD.get(entry);
  if (fw > 0) FIELD_WORD.set(entry, int16_t(-fw));
  return 1;
}

}  // namespace qn::adapt::cnv

// --- value cells ---

QN_EXPORT void _NTFMVL(const uint8_t* cell, int32_t type, int32_t length, uint8_t* target) {
  // Copies a value out of a cell that has a separate place for each type. Numbers are not
  // converted here, so type and length must fit what the cell holds.
  if (cell == nullptr || target == nullptr || length < 0) return;
  switch (type) {
    case 1:
    case 11:
      // A target under four bytes has no room for the integer and is zeroed instead of getting
      // part of it.
      if (length >= 4) std::memcpy(target, cell + cnv::CELL_INTEGER, size_t(length));
      else zero_fill(target, length);
      break;
    case 2: std::memcpy(target, cell + cnv::CELL_SINGLE, size_t(length)); break;
    case 3: std::memcpy(target, cell + cnv::CELL_DOUBLE, size_t(length)); break;
    case 4:
      // Packed values are right-aligned against CELL_PACKED_END, so the last length bytes are
      // taken. A greater length would start before the cell and copies nothing; the zoned case
      // works the same way.
      if (length <= int32_t(cnv::CELL_PACKED_END)) std::memcpy(target, cell + cnv::CELL_PACKED_END - length, size_t(length));
      break;
    case 5:
      if (length <= int32_t(cnv::CELL_ZONED_END)) std::memcpy(target, cell + cnv::CELL_ZONED_END - length, size_t(length));
      break;
    case 6:
      blank_fill(target, length);
      if (length > 0) target[0] = cell[cnv::CELL_CHARACTER];
      break;
    case 12:
      // The target receives a reference into the cell, not the text, so the cell must outlive the
      // target's use. The length argument plays no part here.
      cnv::TEXT_REF_LENGTH.set(target, 4);
      cnv::TEXT_REF_ADDRESS.set(target, qn::mem::far(cell + cnv::CELL_TEXT_LENGTH));
      break;
    default: break;
  }
}

// Writes an empty value of the given type: zero for numbers, blanks for characters. The cell is
// used for type 12 alone and may be null.
QN_EXPORT void _NTFMVL2(const uint8_t* cell, int32_t type, int32_t length, uint8_t* target) {
  if (target == nullptr || length < 0) return;
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 11: zero_fill(target, length); break;
    case 4:
      zero_fill(target, length);
      // The last byte of a packed number holds a digit and the sign; 12 is hex 0C, digit 0 with a
      // plus sign, which makes the zeros a valid packed zero.
      if (length > 0) target[length - 1] = 12;
      break;
    case 6: blank_fill(target, length); break;
    case 12:
      cnv::TEXT_REF_LENGTH.set(target, 4);
      cnv::TEXT_REF_ADDRESS.set(target, cell ? qn::mem::far(cell + cnv::CELL_TEXT_LENGTH) : 0);
      break;
    default: break;
  }
}

// Types 1 to 6 are the ones convert_entry has cases for; the codes 11 and 12 that the cell
// routines also take give 0.
QN_EXPORT int32_t _NTBTYP(int32_t type) { return type >= 1 && type <= 6 ? 1 : 0; }

QN_EXPORT void _NTFORM(const uint8_t* descriptors, int32_t field, int32_t flag, int16_t* type, int16_t* decimals,
                       int16_t* length) {
  const uint8_t* d = fd::field(descriptors, field);
  int16_t t, dec, len;
  if (flag == 0) {
    t = fd::DISPLAY_TYPE.get(d);
    dec = fd::DISPLAY_DECIMALS.get(d);
    len = fd::DISPLAY_LENGTH.get(d);
  } else {
    t = fd::ACTUAL_TYPE.get(d);
    dec = fd::ACTUAL_DECIMALS.get(d);
    len = fd::ACTUAL_LENGTH.get(d);
  }
  // Number editing turns an integer into its own type code and adds decimals. These come from the
  // display side even when the ACTUAL side was asked for.
  const bool edited = (fd::ATTRIBUTE_BITS.get(d) & fd::kNumberEdit) != 0;
  if (t == fd::kInteger) {
    if (edited) {
      t = fd::kEditedInteger;
      dec = int16_t(fd::DISPLAY_DECIMALS.get(d) & 0x3F);
    }
  } else if (t == fd::kPacked || t == fd::kZoned) {
    const int16_t dt = fd::DISPLAY_TYPE.get(d);
    // When the display type is packed or zoned as well, the ACTUAL side reports the display
    // decimals. This holds for flag 1 exactly, while the choice of side above takes any non-zero
    // flag.
    if (flag == 1 && (dt == fd::kPacked || dt == fd::kZoned)) dec = fd::DISPLAY_DECIMALS_WORD.get(d);
  } else if (t == fd::kAlpha) {
    if (d[fd::FORMAT] == 'T' && d[fd::FORMAT + 1] == 'X') t = fd::kText;
    else if ((fd::ATTRIBUTES_LOW.get(d) & 1) != 0 && fd::ATTRIBUTES_HIGH.get(d) == 0) t = fd::kVaryingText;
    // Runs after the text checks, so a field that has become a text type keeps the decimals of the
    // chosen side.
    if (t == fd::kAlpha && edited) dec = int16_t(fd::DISPLAY_DECIMALS.get(d) & 0x3F);
  }
  if (type) *type = t;
  if (decimals) *decimals = dec;
  if (length) *length = len;
}

namespace {

inline constexpr qn::At<uint32_t> REQUEST_MASTER_BLOCK{72};
inline constexpr uint32_t kMasterTableArea = 1848;

}  // namespace

QN_EXPORT uint32_t _NTMTAB(const uint8_t* request) {
  if (request == nullptr) return 0;
  // A zero pointer is handed back as 0; adding the offset to it would give a non-zero address that
  // looks usable.
  const uint32_t block = REQUEST_MASTER_BLOCK.get(request);
  return block == 0 ? 0 : qn::mem::add(block, kMasterTableArea);
}

// --- building lists ---

namespace {

// Allocates a list in a selector of its own, at least kBaseBytes long, and returns 0 when it would
// not fit one unit or memory runs out. The caller owns it and frees it with _NTCNVD.
uint32_t new_list(uint32_t bytes, uint8_t** native) {
  bytes = std::max(bytes, cnv::kBaseBytes);
  if (bytes > qn::mem::kUnit) return 0;
  const uint16_t sel = qn::mem::alloc(bytes);
  if (sel == 0) return 0;
  const uint32_t list = qn::mkfp(sel, 0);
  *native = qn::mem::ptr(list, bytes);
  return list;
}

// One end of a conversion as fill writes it; callers may change offset or length before passing it
// on.
struct Side {
  int16_t type, length;
  int32_t offset;
  uint8_t decimals;
};
Side actual_side(const uint8_t* d) {
  return {fd::ACTUAL_TYPE.get(d), fd::ACTUAL_LENGTH.get(d), fd::EXTERNAL_OFFSET.get(d),
          uint8_t(fd::ACTUAL_DECIMALS.get(d) & 0xFF)};
}
Side display_side(const uint8_t* d) {
  return {fd::DISPLAY_TYPE.get(d), fd::DISPLAY_LENGTH.get(d), fd::INTERNAL_OFFSET.get(d),
          fd::DISPLAY_DECIMALS.get(d)};
}

// The ACTUAL and display decimals keep their own places whichever side is the source. The field
// word tells them apart later: a field number for a move from the ACTUAL side, 0 for a move from
// the display side, kConstantZero for no source at all.
void fill(uint8_t* e, const Side& s, const Side& t, uint8_t actual_decimals, uint8_t display_decimals,
          int16_t field_word) {
  cnv::SOURCE_TYPE.set(e, s.type);
  cnv::TARGET_TYPE.set(e, t.type);
  cnv::SOURCE_LENGTH.set(e, s.length);
  cnv::TARGET_LENGTH.set(e, t.length);
  cnv::SOURCE_OFFSET.set(e, s.offset);
  cnv::TARGET_OFFSET.set(e, t.offset);
  cnv::ACTUAL_DECIMALS.set(e, actual_decimals);
  cnv::DISPLAY_DECIMALS.set(e, display_decimals);
  cnv::FIELD_WORD.set(e, field_word);
}

// The members of group field g: the fields after it whose ACTUAL lengths
// add up to at least the group's.
std::vector<int32_t> members(const uint8_t* descriptors, int32_t g) {
  std::vector<int32_t> m;
  const int32_t want = fd::ACTUAL_LENGTH.get(fd::field(descriptors, g));
  int32_t sum = 0;
  // A group of length 10 followed by fields of 4, 4 and 2 yields three members. A field of length
  // zero counts as 1, so the sum always grows, and the limit on m ends the search in any case.
  for (int32_t f = g + 1; sum < want && m.size() < 3072; ++f) {
    m.push_back(f);
    sum += std::max<int32_t>(fd::ACTUAL_LENGTH.get(fd::field(descriptors, f)), 1);
  }
  return m;
}

bool is_group(const uint8_t* descriptors, int32_t f) {
  return (fd::ATTRIBUTES.get(fd::field(descriptors, f)) & fd::kGroup) != 0;
}

}  // namespace

// Builds one entry for each field from first to last, groups included, so that entry i belongs to
// field first + i. _NTCNVR relies on this when it picks entries by bit map.
QN_EXPORT int32_t _NTCNVI(int32_t first, int32_t last, const uint8_t* descriptors, uint32_t* list,
                          int32_t direction, const uint8_t* bit_map) {
  if (list == nullptr) return 1;
  *list = 0;
  const int64_t span = int64_t(last) - first;
  uint8_t* b = nullptr;
  // The 48 bytes cover the header and the first entry, and each further entry takes 20: fields 5
  // to 8 have span 3 and need 108 bytes. A range with last before first gives an empty list.
  const uint32_t l = new_list(uint32_t(std::max<int64_t>(48 + 20 * span, 48)), &b);
  if (l == 0) return 1;
  cnv::FIRST.set(b, first);
  int32_t count = 0;
  uint8_t* group = nullptr;
  for (int32_t f = first; f <= last; ++f) {
    uint8_t* e = b + cnv::entry_offset(count++);
    const uint8_t* d = fd::field(descriptors, f);
    const uint16_t attributes = fd::ATTRIBUTES.get(d);
    if (attributes & fd::kGroup) {
      // The group's entry gets no types; the fields that follow as members add to its field word,
      // and _NTCNVR uses that count to convert them when the group is selected.
      group = e;
      continue;
    }
    // A member with no group before it in the range belongs to none.
    if ((attributes & fd::kMember) && group != nullptr)
      cnv::FIELD_WORD.set(group, int16_t(cnv::FIELD_WORD.get(group) + 1));
    const uint8_t adec = uint8_t(fd::ACTUAL_DECIMALS.get(d) & 0xFF), ddec = fd::DISPLAY_DECIMALS.get(d);
    if (direction == 0) {
      fill(e, actual_side(d), display_side(d), adec, ddec, int16_t(f));
    } else if (direction == 1) {
      // A field marked in the bit map gets a zero in its ACTUAL type, and its display value is not
      // read.
      if (bit_map != nullptr && qn::adapt::test_bit(bit_map, f)) {
        fill(e, Side{fd::kInteger, 4, 0, 0}, actual_side(d), adec, ddec, cnv::kConstantZero);
      } else {
        fill(e, display_side(d), actual_side(d), adec, ddec, 0);
      }
    }
  }
  cnv::COUNT.set(b, count);
  *list = l;
  return 0;
}

// Builds a list that moves one field's value to another field, or a group's member by member. It
// returns 1, with *list at 0, when the two do not pair up or memory runs out; *length receives the
// bytes the target side takes.
QN_EXPORT int32_t _NTCNVF(int32_t source_field, int32_t target_field, int32_t direction,
                          const uint8_t* descriptors, uint32_t* list, int32_t* length) {
  if (list == nullptr) return 1;
  *list = 0;
  if (length) *length = 0;
  // True when the field can move as a single value: it is no group, or all its members are
  // alphanumeric and the group is one piece of text. In that case m is left empty.
  auto plain_members = [&](int32_t f, std::vector<int32_t>* m) {
    if (!is_group(descriptors, f)) return true;
    *m = members(descriptors, f);
    bool all_alpha = true;
    for (int32_t x : *m)
      if (fd::DISPLAY_TYPE.get(fd::field(descriptors, x)) != fd::kAlpha) all_alpha = false;
    if (all_alpha) m->clear();
    return m->empty();
  };
  std::vector<int32_t> sm, tm;
  const bool s_plain = plain_members(source_field, &sm);
  const bool t_plain = plain_members(target_field, &tm);
  // A group with mixed members can go only to a group with as many such members; a plain source
  // may still fill a group, taken apart by the target's layout.
  if (!s_plain && t_plain) return 1;
  if (!s_plain && !t_plain && sm.size() != tm.size()) return 1;
  // Members have consecutive field numbers, so last minus first is one less than their count:
  // three members give span 2 and 88 bytes.
  const uint32_t span = tm.empty() ? 0 : uint32_t(tm.back() - tm.front());
  uint8_t* b = nullptr;
  const uint32_t l = new_list(48 + 20 * span, &b);
  if (l == 0) return 1;
  int32_t total = 0;
  if (s_plain && t_plain) {
    const uint8_t* s = fd::field(descriptors, source_field);
    const uint8_t* t = fd::field(descriptors, target_field);
    uint8_t* e = b + cnv::entry_offset(0);
    cnv::COUNT.set(b, 1);
    cnv::FIRST.set(b, target_field);
    if (direction == 0) {
      Side a = actual_side(s), dsp = display_side(t);
      // The caller's pointers address the values themselves, not whole records, so the offsets
      // within the record are dropped.
      a.offset = dsp.offset = 0;
      fill(e, a, dsp, a.decimals, dsp.decimals, int16_t(source_field));
      total = dsp.length;
    } else {
      Side dsp = display_side(s), a = actual_side(t);
      a.offset = dsp.offset = 0;
      // Text to text keeps the source's length, so nothing is cut or padded, and this is also the
      // length reported to the caller.
      if (dsp.type == fd::kAlpha && a.type == fd::kAlpha) a.length = dsp.length;
      fill(e, dsp, a, a.decimals, dsp.decimals, 0);
      total = a.length;
    }
  } else {
    // Entry k pairs source member k (or, for a plain source, target member
    // k itself) with target member k; each side's offset advances by that
    // side's own lengths.
    cnv::COUNT.set(b, int32_t(tm.size()));
    cnv::FIRST.set(b, tm.front());
    int32_t actual_at = 0, display_at = 0;
    for (size_t k = 0; k < tm.size(); ++k) {
      const uint8_t* src = fd::field(descriptors, s_plain ? tm[k] : sm[k]);
      const uint8_t* tgt = fd::field(descriptors, tm[k]);
      uint8_t* e = b + cnv::entry_offset(int32_t(k));
      if (direction == 0) {
        Side a = actual_side(src), dsp = display_side(tgt);
        // Offsets run from the start of the group: ACTUAL lengths of 4, 2 and 6 put the members at
        // 0, 4 and 6, while the display side advances by its own lengths.
        a.offset = actual_at;
        dsp.offset = display_at;
        fill(e, a, dsp, a.decimals, dsp.decimals, int16_t(s_plain ? tm[k] : sm[k]));
        actual_at += a.length;
        display_at += dsp.length;
        total += dsp.length;
      } else {
        Side dsp = display_side(src), a = actual_side(tgt);
        dsp.offset = display_at;
        a.offset = actual_at;
        fill(e, dsp, a, a.decimals, dsp.decimals, 0);
        actual_at += a.length;
        display_at += dsp.length;
        total += a.length;
      }
    }
  }
  if (length) *length = total;
  *list = l;
  return 0;
}

// Builds a list of one entry between a field's ACTUAL value and a 4-byte integer: kind 2 reads the
// field, kind 3 writes it. The integer lies at offset 0 of its area, but the field keeps its
// record offset, so that side's pointer must address the record.
QN_EXPORT int32_t _NTCNVC(int32_t field, const uint8_t* descriptors, uint32_t* list, int32_t kind) {
  if (list == nullptr) return 1;
  *list = 0;
  uint8_t* b = nullptr;
  const uint32_t l = new_list(cnv::kBaseBytes, &b);
  if (l == 0) return 1;
  cnv::COUNT.set(b, 1);
  cnv::FIRST.set(b, field);
  const uint8_t* d = fd::field(descriptors, field);
  uint8_t* e = b + cnv::entry_offset(0);
  const uint8_t adec = uint8_t(fd::ACTUAL_DECIMALS.get(d) & 0xFF), ddec = fd::DISPLAY_DECIMALS.get(d);
  const Side integer{fd::kInteger, 4, 0, 0};
  if (kind == 2) fill(e, actual_side(d), integer, adec, ddec, int16_t(field));
  else if (kind == 3) fill(e, integer, actual_side(d), adec, ddec, 0);
  *list = l;
  return 0;
}

// --- running lists ---

QN_EXPORT void _NTCNVR(const uint32_t* list, int32_t* return_code, const uint32_t* source, const uint32_t* target,
                       const uint8_t* bit_map) {
  if (return_code) *return_code = 0;
  if (list == nullptr || *list == 0 || source == nullptr || target == nullptr) return;
  // The list is mapped twice: first the header alone to learn the count, then the whole length
  // that count calls for.
  uint8_t* b = qn::mem::ptr(*list, cnv::ENTRIES);
  if (b == nullptr) return;
  const int32_t count = cnv::COUNT.get(b), first = cnv::FIRST.get(b);
  b = qn::mem::ptr(*list, cnv::entry_offset(std::max(count, 0)));
  const uint8_t* s = qn::mem::ptr(*source, 1);
  uint8_t* t = qn::mem::ptr(*target, 1);
  if (b == nullptr || s == nullptr || t == nullptr) return;
  bool failed = false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* e = b + cnv::entry_offset(i);
    // Bits go by field number, not by entry: in a list whose first field is 5, entry 2 is run if
    // bit 7 is set. Without a bit map every entry runs, and group entries do nothing there because
    // their members follow.
    if (bit_map != nullptr && !qn::adapt::test_bit(bit_map, first + i)) continue;
    if (bit_map != nullptr && cnv::SOURCE_TYPE.get(e) == 0) {
      // A selected group converts its members.
      const int32_t n = cnv::FIELD_WORD.get(e);
      for (int32_t k = 1; k <= n && i + k < count; ++k)
        failed |= qn::adapt::cnv::convert_entry(b + cnv::entry_offset(i + k), s, t) == 1;
      continue;
    }
    failed |= qn::adapt::cnv::convert_entry(e, s, t) == 1;
  }
  // A refused value does not stop the run; the entries after it are still converted. Unsupported
  // pairs were reported on the way and do not set the code.
  if (failed && return_code) *return_code = 1;
}

// Reports the fields whose values were refused, after a run has negated their field words. It
// needs the same descriptors the list was built from.
QN_EXPORT void _NTCNER(const uint32_t* list, const uint8_t* descriptors) {
  if (list == nullptr || *list == 0) return;
  uint8_t* b = qn::mem::ptr(*list, cnv::ENTRIES);
  if (b == nullptr) return;
  const int32_t count = cnv::COUNT.get(b);
  b = qn::mem::ptr(*list, cnv::entry_offset(std::max(count, 0)));
  if (b == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* e = b + cnv::entry_offset(i);
    const int16_t fw = cnv::FIELD_WORD.get(e);
    if (fw >= 0) continue;
    // Restoring the sign clears the mark, so a second call does not report the field again. A word
    // of -7 becomes 7 and the message names field 7.
    cnv::FIELD_WORD.set(e, int16_t(-fw));
    const char* name = reinterpret_cast<const char*>(fd::field(descriptors, -fw) + fd::NAME);
    qn::adapt::svc::report(qn::adapt::svc::kServices, 1, services_message(qn::msgno::VALUE_NOT_CONVERTED),
                           std::string_view(name, fd::NAME_BYTES));
  }
}

QN_EXPORT void _NTCNVD(uint32_t* list) {
  if (list == nullptr || *list == 0) return;
  // The list starts at offset 0 of its own selector, so freeing the selector releases all of it.
  // Clearing the pointer makes a second call harmless.
  qn::mem::free(qn::fpsel(*list));
  *list = 0;
}

namespace qn::adapt::svc {

// Runs the whole list without a bit map. Unlike _NTCNVR it also returns false for an unsupported
// pair or a list that cannot be mapped; a failed entry does not stop the others.
bool run_list(uint32_t list, const uint8_t* source, uint8_t* target) {
  uint8_t* b = qn::mem::ptr(list, cnv::ENTRIES);
  if (b == nullptr) return false;
  const int32_t count = cnv::COUNT.get(b);
  b = qn::mem::ptr(list, cnv::entry_offset(std::max(count, 0)));
  if (b == nullptr) return false;
  bool ok = true;
  for (int32_t i = 0; i < count; ++i)
    if (qn::adapt::cnv::convert_entry(b + cnv::entry_offset(i), source, target) != 0) ok = false;
  return ok;
}

}  // namespace qn::adapt::svc
