// Moves, compares, fills, scans, bit maps and the small address and path
// routines of the command engine.
#include "qn/primitives.h"

#include <cstring>

#include "primitives/primitives_internal.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/iaddr.h"
#include "qn/mem.h"

using qn::prim::compare;
using qn::prim::move_forward;
using qn::prim::offset_step;
using qn::prim::position_step;

namespace {

// Serves as the pad byte of moves and fills, and as the value that missing bytes have in padded
// compares.
constexpr uint8_t kBlank = ' ';

// Native address of length bytes at an integer address.
uint8_t* resolve(const uint32_t* iaddr, int32_t length) {
  // Callers rule out lengths below 1 first, because the cast would make a negative length a huge
  // one.
  return qn::ia::ptr(qn::ld<uint32_t>(iaddr), static_cast<uint32_t>(length));
}

// Copy min(lengths) bytes, then pad a longer destination.
void move_padded(int32_t source_length, const uint8_t* source, int32_t destination_length,
                 uint8_t* destination, uint8_t pad) {
  // Selects the forward overlap rule.
  qn::moves::move_padded(source_length, source, destination_length, destination, pad,
                         qn::moves::Overlap::Forward);
}

// a (length_a bytes) against b blank-padded to length_a.
int32_t compare_padded(int32_t length_a, const uint8_t* a, int32_t length_b, const uint8_t* b) {
  // With nothing in a to compare, the operands count as equal whatever b holds.
  if (length_a < 1) return 0;
  // A negative length makes b empty, so a is then compared with blanks alone.
  if (length_b < 0) length_b = 0;
  int32_t common = length_b < length_a ? length_b : length_a;
  // A difference in the common part decides at once, and the padding is not looked at.
  if (int32_t r = compare(a, b, common)) return r;
  // The rest of a is held against blanks: "AB " equals "AB", while "AB!" is greater because '!'
  // lies above the blank. Bytes of b beyond length_a play no part.
  for (int32_t i = common; i < length_a; ++i)
    if (a[i] != kBlank) return a[i] < kBlank ? -1 : 1;
  return 0;
}

void fill(int32_t length, uint8_t* destination, uint8_t character) {
  // A length below 1 must stop here; cast to size_t, a negative one would overrun memory.
  if (length > 0) std::memset(destination, character, static_cast<size_t>(length));
}

// Scans: 1-based position of the first (or last) byte for which match
// holds, 0 when none or the length is below 1.
template <typename Match>
int32_t scan_forward(int32_t length, const uint8_t* text, Match match) {
  // A zero or negative length never enters the loop and so gives 0, the same answer as no match.
  for (int32_t i = 0; i < length; ++i)
    if (match(text[i])) return i + 1;
  return 0;
}

// Searches from the end, but the result still counts from the front: the last nonblank of "A B "
// is at 3.
template <typename Match>
int32_t scan_backward(int32_t length, const uint8_t* text, Match match) {
  for (int32_t i = length; i > 0; --i)
    if (match(text[i - 1])) return i;
  return 0;
}

// Byte and mask of a bit number (bit 1 is 0x80 of byte 0); false for a
// bit number below 1.
bool locate_bit(int16_t bit, uint32_t* byte, uint8_t* mask) {
  // The outputs are not set in this case, so callers must test the result before using them.
  if (bit < 1) return false;
  // Bit 10 becomes 9 counted from zero: byte 1, mask 0x40. There is no upper check, so the map
  // must be long enough for the bit number.
  uint32_t b = static_cast<uint32_t>(bit) - 1;
  *byte = b / 8;
  *mask = static_cast<uint8_t>(0x80u >> (b % 8));
  return true;
}

}  // namespace

// ---- Moves ------------------------------------------------------------------

QN_EXPORT int32_t MVC1(const uint8_t* source, uint8_t* destination) {
  // The returned byte is unsigned, 0 to 255.
  uint8_t v = *source;
  *destination = v;
  return v;
}

QN_EXPORT int32_t MVC2(const uint8_t* source, uint8_t* destination) {
  // Both bytes are loaded before either is stored, so overlapping operands do not disturb the
  // value. The result is sign-extended: bytes FF FF return -1.
  int16_t v = qn::ld<int16_t>(source);
  qn::st<int16_t>(destination, v);
  return v;
}

// Sizes that fit no integer type in this family go through move_forward and return nothing.
QN_EXPORT void MVC3(const uint8_t* source, uint8_t* destination) { move_forward(destination, source, 3); }

QN_EXPORT int32_t MVC4(const uint8_t* source, uint8_t* destination) {
  // Loaded whole before the store, as in MVC2, and returned as a signed value.
  int32_t v = qn::ld<int32_t>(source);
  qn::st<int32_t>(destination, v);
  return v;
}

QN_EXPORT void MVC6(const uint8_t* source, uint8_t* destination) { move_forward(destination, source, 6); }
QN_EXPORT void MVC8(const uint8_t* source, uint8_t* destination) { move_forward(destination, source, 8); }
QN_EXPORT void MVC12(const uint8_t* source, uint8_t* destination) { move_forward(destination, source, 12); }

QN_EXPORT void MVCX(const int16_t* length, const uint8_t* source, uint8_t* destination) {
  move_forward(destination, source, *length);
}

QN_EXPORT void MVCVN(const int16_t* length, const uint8_t* source, const uint32_t* stored_pointer) {
  // An empty move returns before the stored pointer is read, so the pointer need not be valid
  // then.
  if (*length < 1) return;
  // This pointer is a far pointer, resolved by qn::mem::at; MVCXA and MVCXB take integer
  // addresses, which go through resolve instead.
  qn::farptr target = qn::ld<uint32_t>(stored_pointer);
  move_forward(qn::mem::at(target, static_cast<uint32_t>(*length)), source, *length);
}

QN_EXPORT void MVCXA(const int16_t* length, const uint32_t* source_iaddr, uint8_t* destination) {
  // Tested ahead of resolve, which must not see a length below 1.
  if (*length < 1) return;
  move_forward(destination, resolve(source_iaddr, *length), *length);
}

QN_EXPORT void MVCXB(const int16_t* length, const uint8_t* source, const uint32_t* destination_iaddr) {
  // Same rule as MVCXA, here for the destination address.
  if (*length < 1) return;
  move_forward(resolve(destination_iaddr, *length), source, *length);
}

QN_EXPORT void MVCAA(const int16_t* length, const uint32_t* source_iaddr,
                     const uint32_t* destination_iaddr) {
  if (*length < 1) return;
  // Both addresses are translated before the first byte moves, so a translation that throws leaves
  // the destination as it was.
  const uint8_t* source = resolve(source_iaddr, *length);
  move_forward(resolve(destination_iaddr, *length), source, *length);
}

QN_EXPORT void MVC(const int16_t* length, const uint8_t* source, const int16_t* source_offset,
                   uint8_t* destination, const int16_t* destination_offset) {
  // Each operand has its own offset, and the length counts from the displaced addresses.
  move_forward(destination + offset_step(*destination_offset), source + offset_step(*source_offset),
               *length);
}

QN_EXPORT void MVCL(const int16_t* source_length, const uint8_t* source,
                    const int16_t* destination_length, uint8_t* destination) {
  // Source "ABC" of length 3 fills a destination of 5 as "ABC" and two blanks; a destination of 2
  // receives "AB".
  move_padded(*source_length, source, *destination_length, destination, kBlank);
}

QN_EXPORT void MVCLZ(const int16_t* source_length, const uint8_t* source,
                     const int16_t* destination_length, uint8_t* destination) {
  // The pad is a zero byte, not the character '0'.
  move_padded(*source_length, source, *destination_length, destination, 0);
}

QN_EXPORT void PMVC(const int16_t* length, const uint8_t* source, const int16_t* source_offset,
                    const int16_t* source_position, uint8_t* destination,
                    const int16_t* destination_offset, const int16_t* destination_position) {
  // Offset and position are converted separately and their steps added, so either can vary without
  // the other.
  move_forward(destination + offset_step(*destination_offset) + position_step(*destination_position),
               source + offset_step(*source_offset) + position_step(*source_position), *length);
}

QN_EXPORT void PMVCX(const int16_t* length, const uint8_t* source, const int16_t* source_position,
                     uint8_t* destination, const int16_t* destination_position) {
  // Like PMVC, but with positions alone.
  move_forward(destination + position_step(*destination_position),
               source + position_step(*source_position), *length);
}

QN_EXPORT void PMVCXA(const int16_t* length, const uint32_t* source_iaddr, uint8_t* destination,
                      const int16_t* destination_position) {
  // Only the destination has a position; the source address is used as stored, once the length is
  // known to be at least 1.
  if (*length < 1) return;
  move_forward(destination + position_step(*destination_position), resolve(source_iaddr, *length),
               *length);
}

QN_EXPORT void PMVCL(const int16_t* source_length, const uint8_t* source,
                     const int16_t* source_position, const int16_t* destination_length,
                     uint8_t* destination, const int16_t* destination_position) {
  // The lengths count from the displaced addresses. A source length of 10 still reads ten bytes
  // from its position on, so the caller must allow for the position.
  move_padded(*source_length, source + position_step(*source_position), *destination_length,
              destination + position_step(*destination_position), kBlank);
}

// ---- Compares ---------------------------------------------------------------

QN_EXPORT int32_t CLC1(const uint8_t* a, const uint8_t* b) { return compare(a, b, 1); }
QN_EXPORT int32_t CLC2(const uint8_t* a, const uint8_t* b) { return compare(a, b, 2); }
QN_EXPORT int32_t CLC3(const uint8_t* a, const uint8_t* b) { return compare(a, b, 3); }
QN_EXPORT int32_t CLC4(const uint8_t* a, const uint8_t* b) { return compare(a, b, 4); }
QN_EXPORT int32_t CLC6(const uint8_t* a, const uint8_t* b) { return compare(a, b, 6); }
QN_EXPORT int32_t CLC8(const uint8_t* a, const uint8_t* b) { return compare(a, b, 8); }
QN_EXPORT int32_t CLC12(const uint8_t* a, const uint8_t* b) { return compare(a, b, 12); }

QN_EXPORT int32_t CLC(const int16_t* length, const uint8_t* a, const uint8_t* b) {
  // Length and operands go on unchanged, with no padding: both operands must hold the full length.
  return compare(a, b, *length);
}

QN_EXPORT int32_t CLCXA(const int16_t* length, const uint32_t* a_iaddr, const uint8_t* b) {
  // An empty compare reports equal without translating the address.
  if (*length < 1) return 0;
  return compare(resolve(a_iaddr, *length), b, *length);
}

// The second operand is taken blank-padded to the first one's length, the
// way a copy into a blank-padded work area would give it, for any length.
QN_EXPORT int32_t CLCL(const int16_t* length_a, const uint8_t* a, const int16_t* length_b,
                       const uint8_t* b) {
  // The order of operands matters: "AB" against "ABC" gives 0, since only two bytes are compared,
  // but "ABC" against "AB" sets 'C' against a blank and gives 1.
  return compare_padded(*length_a, a, *length_b, b);
}

QN_EXPORT int32_t PCLC(const int16_t* length, const uint8_t* a, const int16_t* position_a,
                       const uint8_t* b, const int16_t* position_b) {
  return compare(a + position_step(*position_a), b + position_step(*position_b), *length);
}

QN_EXPORT int32_t PCLCL(const int16_t* length_a, const uint8_t* a, const int16_t* position_a,
                        const int16_t* length_b, const uint8_t* b, const int16_t* position_b) {
  // Positions are applied first, so the padding begins where the length counted from b's position
  // ends.
  return compare_padded(*length_a, a + position_step(*position_a), *length_b,
                        b + position_step(*position_b));
}

// ---- Fills ------------------------------------------------------------------

QN_EXPORT void FILL(const int16_t* length, uint8_t* destination, const uint8_t* character) {
  // The character is read even when the length is below 1 and fill then does nothing.
  fill(*length, destination, *character);
}

QN_EXPORT void BFILL(const int16_t* length, uint8_t* destination) { fill(*length, destination, kBlank); }

QN_EXPORT void ZFILL(const int16_t* length, uint8_t* destination) { fill(*length, destination, 0); }

QN_EXPORT void PFILL(const int16_t* length, uint8_t* destination, const int16_t* position,
                     const uint8_t* character) {
  // Returns before position and character are read, so neither matters to an empty fill.
  if (*length < 1) return;
  fill(*length, destination + position_step(*position), *character);
}

// RECDES is a huge block whose units are contiguous, so a descriptor that
// crosses into the next 64 KB unit is zeroed in one stretch; block_ptr
// refuses one that lies outside the block's current size.
QN_EXPORT void RFILL(const int16_t* descriptor) {
  int16_t n = *descriptor;
  // Descriptors count from 1. A lower number raises a fault instead of being ignored as an empty
  // fill is, and it must do so before the cast below turns a negative number into a huge one.
  if (n < 1) throw qn::MemFault(qn::block_far(qn::Blk::RECDES), qn::recdes::DESCRIPTOR_BYTES);
  uint8_t* p = qn::block_ptr(qn::Blk::RECDES, qn::recdes::descriptor_offset(static_cast<uint32_t>(n)),
                             qn::recdes::DESCRIPTOR_BYTES);
  std::memset(p, 0, qn::recdes::DESCRIPTOR_BYTES);
}

// ---- Scans ------------------------------------------------------------------

QN_EXPORT int32_t SCNEQ(const int16_t* length, const uint8_t* text, const uint8_t* character) {
  // Copied once, so the scan compares with a local value and does not read through the pointer for
  // each byte.
  uint8_t c = *character;
  // For ',' in "A,B,C" the result is 2; SCNEQB gives 4.
  return scan_forward(*length, text, [c](uint8_t b) { return b == c; });
}

QN_EXPORT int32_t SCNNE(const int16_t* length, const uint8_t* text, const uint8_t* character) {
  uint8_t c = *character;
  // Skips a leading run of the character: '0' in "0012" gives 3, and a text of zeros only gives 0.
  return scan_forward(*length, text, [c](uint8_t b) { return b != c; });
}

QN_EXPORT int32_t SCNEQB(const int16_t* length, const uint8_t* text, const uint8_t* character) {
  uint8_t c = *character;
  return scan_backward(*length, text, [c](uint8_t b) { return b == c; });
}

QN_EXPORT int32_t SCNNEB(const int16_t* length, const uint8_t* text, const uint8_t* character) {
  uint8_t c = *character;
  // Finds the end of the text before a trailing run: '0' in "1200" gives 2.
  return scan_backward(*length, text, [c](uint8_t b) { return b != c; });
}

QN_EXPORT int32_t SCNFB(const int16_t* length, const uint8_t* text) {
  // One less than a nonzero result is the length of the first word: "AB C" gives 3, a word of two.
  // Zero means that no blank occurs within the length.
  return scan_forward(*length, text, [](uint8_t b) { return b == kBlank; });
}

QN_EXPORT int32_t SCNLB(const int16_t* length, const uint8_t* text) {
  // For "AB C D" the result is 5, the blank before the last word.
  return scan_backward(*length, text, [](uint8_t b) { return b == kBlank; });
}

QN_EXPORT int32_t SCNFNB(const int16_t* length, const uint8_t* text) {
  // Gives the start of the text after leading blanks, 3 for "  AB", and 0 when all is blank.
  return scan_forward(*length, text, [](uint8_t b) { return b != kBlank; });
}

// One routine under two names.
QN_EXPORT int32_t BLCLC(const int16_t* length, const uint8_t* text) __attribute__((alias("SCNFNB")));

QN_EXPORT int32_t SCNLNB(const int16_t* length, const uint8_t* text) {
  // The result is also the length without trailing blanks: "AB  " gives 2, and an all-blank text
  // gives 0.
  return scan_backward(*length, text, [](uint8_t b) { return b != kBlank; });
}

// ---- Bit maps ---------------------------------------------------------------

QN_EXPORT int32_t TESBIT(const int16_t* bit, const uint8_t* map) {
  uint32_t byte;
  uint8_t mask;
  // A bit number below 1 reads as off, without touching the map.
  if (!locate_bit(*bit, &byte, &mask)) return 0;
  return (map[byte] & mask) != 0 ? 1 : 0;
}

// Both names are one address, so a change to TESBIT changes this too. An alias needs its target
// defined in the same source file and named as the linker sees it.
QN_EXPORT int32_t TESBT2(const int16_t* bit, const uint8_t* map) __attribute__((alias("TESBIT")));

QN_EXPORT void ONEBIT(const int16_t* bit, uint8_t* map) {
  uint32_t byte;
  uint8_t mask;
  // Bit 10 sets 0x40 in byte 1 and leaves the other bits alone; a number below 1 changes nothing.
  if (locate_bit(*bit, &byte, &mask)) map[byte] = static_cast<uint8_t>(map[byte] | mask);
}

QN_EXPORT void OFFBIT(const int16_t* bit, uint8_t* map) {
  uint32_t byte;
  uint8_t mask;
  // The complement of mask is computed as an int, hence the cast back to a byte.
  if (locate_bit(*bit, &byte, &mask)) map[byte] = static_cast<uint8_t>(map[byte] & ~mask);
}

// ---- Other primitives ---------------------------------------------------------

QN_EXPORT int32_t IVAL(const int16_t* count, const uint32_t* iaddr) {
  int16_t n = *count;
  // Any count other than 2, 3 or 4 reads a single byte, so 0 and 7 both act as 1. This also keeps
  // the length given to resolve positive.
  if (n < 2 || n > 4) n = 1;
  const uint8_t* p = resolve(iaddr, n);
  uint32_t v = 0;
  // The lowest address holds the least significant byte, so the loop starts from the last one:
  // bytes 34 12 give 0x1234. Shorter values are not sign-extended: FF FF gives 65535, while four
  // bytes of FF give -1.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int32_t>(v);
}

QN_EXPORT int32_t PATHLN(const char* path) {
  // Ends as the length of the drive and directory part, its last separator included: "C:\DIR\FILE"
  // gives 7, and a bare "FILE" gives 0. The path must end in a NUL or a blank, as there is no
  // length to stop the loop.
  int32_t last = 0;
  for (int32_t i = 0; path[i] != '\0' && path[i] != ' '; ++i)
    if (path[i] == ':' || path[i] == '\\') last = i + 1;
  return last;
}

QN_EXPORT uint8_t* EFFADD(uint8_t* base, const int16_t* position) {
  // Only computes the address; nothing is read, and the position is not checked against the area's
  // size.
  return base + position_step(*position);
}

// A huge area's units are contiguous in native memory, so stepping whole
// 64 KB units and the offset within one is plain address arithmetic.
QN_EXPORT uint8_t* EFFADD4(uint8_t* base, const int32_t* position) {
  // Position 1 is base itself, and 65537 is the first byte of the second unit. Widening before the
  // subtraction keeps the smallest 32-bit position from overflowing.
  return base + (static_cast<ptrdiff_t>(*position) - 1);
}

// ---- Value twins ----------------------------------------------------------------

QN_EXPORT int32_t _CLCL(int16_t length_a, const uint8_t* a, int16_t length_b, const uint8_t* b) {
  // The twins take scalars by value and pass the addresses of their own parameters, which live
  // until the call returns. All checks stay in the routine called, so both forms behave alike.
  return CLCL(&length_a, a, &length_b, b);
}
QN_EXPORT void _MVCL(int16_t source_length, const uint8_t* source, int16_t destination_length,
                     uint8_t* destination) {
  MVCL(&source_length, source, &destination_length, destination);
}
QN_EXPORT void _MVCX(int16_t length, const uint8_t* source, uint8_t* destination) {
  MVCX(&length, source, destination);
}
QN_EXPORT void _MVCVN(int16_t length, const uint8_t* source, const uint32_t* stored_pointer) {
  // Only the length becomes a value; the third argument is still the address where the far pointer
  // is stored.
  MVCVN(&length, source, stored_pointer);
}
QN_EXPORT void _MVCXA(int16_t length, const uint32_t* source_iaddr, uint8_t* destination) {
  MVCXA(&length, source_iaddr, destination);
}
QN_EXPORT void _MVCAA(int16_t length, const uint32_t* source_iaddr,
                      const uint32_t* destination_iaddr) {
  // Both address arguments still point to stored integer addresses and are passed through as they
  // are.
  MVCAA(&length, source_iaddr, destination_iaddr);
}
QN_EXPORT void _MVCXB(int16_t length, const uint8_t* source, const uint32_t* destination_iaddr) {
  MVCXB(&length, source, destination_iaddr);
}
QN_EXPORT void _MVC(int16_t length, const uint8_t* source, int16_t source_offset,
                    uint8_t* destination, int16_t destination_offset) {
  MVC(&length, source, &source_offset, destination, &destination_offset);
}
QN_EXPORT int32_t _CLC(int16_t length, const uint8_t* a, const uint8_t* b) { return CLC(&length, a, b); }
QN_EXPORT int32_t _CLCXA(int16_t length, const uint32_t* a_iaddr, const uint8_t* b) {
  return CLCXA(&length, a_iaddr, b);
}
QN_EXPORT void _FILL(int16_t length, uint8_t* destination, uint8_t character) {
  // The character arrives as a value here, so its parameter copy supplies the address that FILL
  // reads.
  FILL(&length, destination, &character);
}
QN_EXPORT void _BFILL(int16_t length, uint8_t* destination) { BFILL(&length, destination); }
QN_EXPORT void _ZFILL(int16_t length, uint8_t* destination) { ZFILL(&length, destination); }
QN_EXPORT void _PFILL(int16_t length, uint8_t* destination, int16_t position, uint8_t character) {
  PFILL(&length, destination, &position, &character);
}
QN_EXPORT void _PMVC(int16_t length, const uint8_t* source, int16_t source_offset,
                     int16_t source_position, uint8_t* destination, int16_t destination_offset,
                     int16_t destination_position) {
  // Offset comes before position for each operand, and the two have the same type, so a swap would
  // compile unnoticed.
  PMVC(&length, source, &source_offset, &source_position, destination, &destination_offset,
       &destination_position);
}
QN_EXPORT void _PMVCL(int16_t source_length, const uint8_t* source, int16_t source_position,
                      int16_t destination_length, uint8_t* destination,
                      int16_t destination_position) {
  // The source's length and position precede the destination's length, which comes before its
  // area; the order must match PMVCL.
  PMVCL(&source_length, source, &source_position, &destination_length, destination,
        &destination_position);
}
QN_EXPORT void _PMVCX(int16_t length, const uint8_t* source, int16_t source_position,
                      uint8_t* destination, int16_t destination_position) {
  PMVCX(&length, source, &source_position, destination, &destination_position);
}
QN_EXPORT void _PMVCXA(int16_t length, const uint32_t* source_iaddr, uint8_t* destination,
                       int16_t destination_position) {
  PMVCXA(&length, source_iaddr, destination, &destination_position);
}
QN_EXPORT int32_t _PCLC(int16_t length, const uint8_t* a, int16_t position_a, const uint8_t* b,
                        int16_t position_b) {
  return PCLC(&length, a, &position_a, b, &position_b);
}
QN_EXPORT int32_t _PCLCL(int16_t length_a, const uint8_t* a, int16_t position_a, int16_t length_b,
                         const uint8_t* b, int16_t position_b) {
  // Each operand is passed as length, area and position, a first; swapping the operands changes
  // the result, as only b is padded.
  return PCLCL(&length_a, a, &position_a, &length_b, b, &position_b);
}
QN_EXPORT int32_t _SCNEQ(int16_t length, const uint8_t* text, uint8_t character) {
  // The character is a value here too, and the result is still a position counted from 1, or 0.
  return SCNEQ(&length, text, &character);
}
QN_EXPORT int32_t _SCNEQB(int16_t length, const uint8_t* text, uint8_t character) {
  return SCNEQB(&length, text, &character);
}
QN_EXPORT int32_t _SCNNE(int16_t length, const uint8_t* text, uint8_t character) {
  return SCNNE(&length, text, &character);
}
QN_EXPORT int32_t _SCNNEB(int16_t length, const uint8_t* text, uint8_t character) {
  return SCNNEB(&length, text, &character);
}
QN_EXPORT int32_t _SCNFB(int16_t length, const uint8_t* text) { return SCNFB(&length, text); }
QN_EXPORT int32_t _SCNLB(int16_t length, const uint8_t* text) { return SCNLB(&length, text); }
QN_EXPORT int32_t _SCNFNB(int16_t length, const uint8_t* text) { return SCNFNB(&length, text); }
QN_EXPORT int32_t _SCNLNB(int16_t length, const uint8_t* text) { return SCNLNB(&length, text); }
