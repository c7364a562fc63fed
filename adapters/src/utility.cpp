// The adapter utility routines (qn/adapt/utility.h): bit strings, the D-
// and G-chains of labelled storage blocks in the engine's core area, the
// adapter work area, queues, the keyword=value parser, width moves, the
// move to an integer address, BR14 and the local entries to LKP and MVCL.
#include "qn/adapt/utility.h"

#include <algorithm>
#include <cstring>

#include "adapt_internal.h"
#include "qn/adapt/loader.h"
#include "qn/adapt/routing.h"
#include "qn/clib.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/primitives.h"

namespace qn::adapt {

// LKP takes its three numbers by address. This entry lets C++ callers pass them by value and
// points LKP at the local copies.
int32_t lkp(const uint8_t* table, int16_t stride, int16_t key_length, int16_t count, const uint8_t* key) {
  return LKP(table, &stride, &key_length, &count, key);
}

// Gives MVCL the addresses of the two by-value lengths. The source pair comes before the target
// pair, unlike memcpy.
void mvcl(int16_t source_length, const uint8_t* source, int16_t target_length, uint8_t* target) {
  MVCL(&source_length, source, &target_length, target);
}

}  // namespace qn::adapt

using namespace qn;
using namespace qn::adapt;

namespace {

// --- bit strings ---

struct Cover {
  // Splits a bit count into full bytes and a remainder, so that bits after the count are neither
  // changed nor compared.
  int whole = 0;
  uint8_t mask = 0;  // the covered top bits of the partial byte, 0 when none
};

Cover cover(int16_t n) {
  Cover c;
  // A zero or negative count covers nothing, which turns the bit routines built on this into
  // no-ops.
  if (n <= 0) return c;
  c.whole = n / 8;
  const int r = n % 8;
  // Shifting 0xFF00 right by r leaves r one bits at the top of the low byte. For n = 11, whole is
  // 1 and r is 3: 0xFF00 >> 3 is 0x1FE0, and the cast keeps 0xE0.
  c.mask = r > 0 ? uint8_t(0xFF00 >> r) : 0;
  return c;
}

// Shared body of the bit string operations; op(i) supplies the new byte i. Each byte is computed
// before it is stored, so the result may be the same string as an operand.
template <typename Op>
void combine(int16_t n, uint8_t* result, Op op, int32_t* status) {
  if (status) *status = 0;
  if (result == nullptr) return;
  const Cover c = cover(n);
  for (int i = 0; i < c.whole; ++i) result[i] = op(i);
  // Keeps the uncovered low bits of the last byte: with 11 bits the low five bits of result[1]
  // survive. With a zero mask that byte is not touched, as it may lie past the string.
  if (c.mask != 0) result[c.whole] = uint8_t((op(c.whole) & c.mask) | (result[c.whole] & ~c.mask));
}

// Bits are numbered from 1, starting at the high end of the first byte. Bit 1 is 0x80 of byte 0,
// bit 9 is 0x80 of byte 1 and bit 10 is 0x40 of byte 1.
bool bit(const uint8_t* s, int k) { return (s[(k - 1) / 8] & (0x80 >> ((k - 1) % 8))) != 0; }
void set_bit(uint8_t* s, int k, bool on) {
  const uint8_t m = uint8_t(0x80 >> ((k - 1) % 8));
  if (on) s[(k - 1) / 8] |= m;
  else s[(k - 1) / 8] &= uint8_t(~m);
}

// --- storage ---

// The native bytes of a core-area block named by an integer address.
uint8_t* at_iaddr(uint32_t iaddr, uint32_t bytes) { return iaddr == 0 ? nullptr : mem::ptr(CF(iaddr), bytes); }

// Gets size + 32 bytes, labels the block and links it on the chain; the
// block's integer address, 0 when none could be had.
uint32_t get_block(uint32_t chain_value, int32_t size, uint8_t** native_block) {
  // The upper bound keeps size plus overhead within 32 bits. A size of 0 is accepted and gives a
  // block without room for data.
  if (size < 0 || size > 0x7FFFFFFF - int32_t(storblk::kOverhead)) return 0;
  int32_t total = size + int32_t(storblk::kOverhead), ia = 0, rc = 0;
  YGETCR(&total, &ia, &rc);
  if (rc != 0 || ia == 0) return 0;
  uint8_t* p = at_iaddr(uint32_t(ia), uint32_t(total));
  if (p == nullptr) return 0;
  // The label is what free_chain checks before it follows a link. SIZE holds the total with
  // overhead, because the same figure must go back to YFRECR.
  std::memcpy(storblk::LABEL.in(p), kStorageLabel, storblk::LABEL.len);
  // The old chain head becomes the new block's link. The caller then points the head at this
  // block, which makes the chain run newest first.
  storblk::LINK.set(p, chain_value);
  storblk::SIZE.set(p, total);
  *native_block = p;
  return uint32_t(ia);
}

// Frees a chain newest first; far tells the links' form.
void free_chain(uint32_t value, bool far, bool blank_label) {
  while (value != 0) {
    // Chain values name the link field inside a block, not its start, so the field's offset is
    // taken off first. Far links are also turned into integer addresses.
    const uint32_t block_ia = far ? IADDR(value - storblk::LINK_FIELD) : value - storblk::LINK_FIELD;
    uint8_t* p = at_iaddr(block_ia, storblk::kHeader);
    // A block without the label ends the walk, and whatever follows it on the chain is not freed.
    if (p == nullptr || std::memcmp(storblk::LABEL.in(p), kStorageLabel, storblk::LABEL.len) != 0) return;
    // Must happen while the block is still held. A stale chain value that leads here again then
    // fails the label check.
    if (blank_label) std::memset(storblk::LABEL.in(p), ' ', storblk::LABEL.len);
    // Link and size are read before the release, since the block may not be read after it.
    const uint32_t link = storblk::LINK.get(p);
    int32_t size = storblk::SIZE.get(p), ia = int32_t(block_ia), rc = 0;
    YFRECR(&size, &ia, &rc);
    if (rc != 0) return;
    value = link;
  }
}

// The far address of a core offset (unit << 16 | offset) and back.
farptr core_far(int32_t core_offset) {
  // The high half counts storage units from the start of the core area, the low half is the offset
  // within the unit. 0x00020010 gives the core address plus two units plus 16 bytes.
  return mem::add(block_far(Blk::CORE), int64_t(uint32_t(core_offset) >> 16) * mem::kUnit + (core_offset & 0xFFFF));
}

// Reverses core_far: a selector two steps above the base with offset 0x10 gives 0x00020010. An
// address below the base, or between selector steps, is refused and the output is left unset.
bool core_offset_of(farptr address, int32_t* core_offset) {
  const uint16_t base = fpsel(block_far(Blk::CORE));
  const uint16_t sel = fpsel(address);
  if (address == 0 || sel < base || (sel - base) % mem::kSelStep != 0) return false;
  *core_offset = int32_t(uint32_t((sel - base) / mem::kSelStep) << 16 | fpoff(address));
  return true;
}

// --- item texts ---

struct Text {
  // A view of text by far address and length; it owns nothing. bytes() gives null for an empty
  // view, so callers test the pointer before reading.
  farptr at = 0;
  int32_t length = 0;
  const uint8_t* bytes() const { return length > 0 ? mem::ptr(at, uint32_t(length)) : nullptr; }
};

// A negative length in the descriptor is read as empty, so the code after this can rely on lengths
// of 0 or more.
Text load(const uint8_t* d) { return Text{textdesc::TEXT.get(d), std::max<int32_t>(textdesc::LENGTH.get(d), 0)}; }

// Sets type and class as well as length and address, so a descriptor with unset contents becomes
// complete.
void save(uint8_t* d, const Text& t) {
  textdesc::LENGTH.set(d, int16_t(t.length));
  textdesc::TYPE.set(d, textdesc::kText);
  textdesc::CLASS.set(d, textdesc::kFixed);
  textdesc::TEXT.set(d, t.at);
}

// Never moves past the end: a step larger than what is left gives an empty view placed at the end.
void advance(Text& t, int32_t n) {
  n = std::min(n, t.length);
  t.at = mem::add(t.at, n);
  t.length -= n;
}

void skip_blanks(Text& t) {
  const uint8_t* p = t.bytes();
  int32_t n = 0;
  while (p != nullptr && n < t.length && p[n] == ' ') ++n;
  advance(t, n);
}

constexpr char kDelimiters[] = "\"',=$";

// The piece before the first delimiter; the delimiter (0 when none) and
// the text advanced past it.
char take_piece(Text& t, Text* piece) {
  // For NAME=ABC the piece is NAME, the result is the equals sign and the text left is ABC. The
  // delimiter itself belongs to neither part.
  const uint8_t* p = t.bytes();
  int32_t n = 0;
  while (p != nullptr && n < t.length && std::strchr(kDelimiters, p[n]) == nullptr) ++n;
  *piece = Text{t.at, n};
  if (p == nullptr || n >= t.length) {
    advance(t, t.length);
    return 0;
  }
  // strchr also matches its own terminator, so a zero byte in the text stops the scan too and is
  // returned as 0, like the case without a delimiter.
  const char d = char(p[n]);
  advance(t, n + 1);
  return d;
}

// The text up to its first blank.
Text first_word(const Text& piece) {
  // _UPD_SUBSTR works on descriptors, so the view is written to one and the answer is read back
  // from the other.
  uint8_t source[textdesc::kBytes], result[textdesc::kBytes];
  save(source, piece);
  _UPD_SUBSTR(source, result, ' ');
  return load(result);
}

// Handles a value whose opening quote q was just consumed, so item starts right after it. piece is
// the text before that quote and must be empty: AB'C' is refused with AX_NO_DELIMITER.
int32_t quoted(Text& item, char q, const Text& piece, Text* value) {
  if (piece.length > 0) return AX_NO_DELIMITER;
  uint8_t source[textdesc::kBytes], result[textdesc::kBytes];
  save(source, item);
  _UPD_SUBSTR(source, result, q);
  const Text inside = load(result);
  // The source descriptor is read back because it now describes what remains of the item after the
  // split at the quote.
  item = load(source);
  if (item.length > 0) {
    *value = inside;
    // After a closed quote only blanks may come before the comma. For 'B C' ,D the value is B C
    // and the item is left at D. Without a comma the value is still delivered, but with
    // AX_NO_COMMA.
    skip_blanks(item);
    const uint8_t* next = item.bytes();
    if (next != nullptr && next[0] == ',') {
      advance(item, 1);
      return AX_ITEM;
    }
    return AX_NO_COMMA;
  }
  // Nothing remained after the split, so the item falls back to the text inside the quote.
  item = inside;
  skip_blanks(item);
  if (item.length == 0) {
    *value = Text{item.at, 0};
    return AX_QUOTED_TO_END;
  }
  // Works on a copy, so item keeps its full text while the value stops at the next delimiter. With
  // ab,cd the value is ab and the item is still ab,cd.
  Text rest = item, part;
  if (take_piece(rest, &part) != 0) *value = part;
  else *value = item;
  return AX_QUOTED_TO_END;
}

}  // namespace

QN_EXPORT void _ANDBTS(int16_t n, const uint8_t* a, const uint8_t* b, uint8_t* result, int32_t* status) {
  combine(n, result, [&](int i) { return uint8_t(a[i] & b[i]); }, status);
}
// Clears in b the bits that are set in a, which is not the complement of an AND: a = 0xF0 and b =
// 0xFF give 0x0F.
QN_EXPORT void _NANDBT(int16_t n, const uint8_t* a, const uint8_t* b, uint8_t* result, int32_t* status) {
  combine(n, result, [&](int i) { return uint8_t(b[i] & ~a[i]); }, status);
}
QN_EXPORT void _ORBTS(int16_t n, const uint8_t* a, const uint8_t* b, uint8_t* result, int32_t* status) {
  combine(n, result, [&](int i) { return uint8_t(a[i] | b[i]); }, status);
}
QN_EXPORT void _NOTBTS(int16_t n, const uint8_t* a, uint8_t* result, int32_t* status) {
  combine(n, result, [&](int i) { return uint8_t(~a[i]); }, status);
}
QN_EXPORT void _SETBTS(int16_t n, uint8_t* bits, int32_t* status) {
  combine(n, bits, [](int) { return uint8_t(0xFF); }, status);
}
QN_EXPORT void _CLRBTS(int16_t n, uint8_t* bits, int32_t* status) {
  combine(n, bits, [](int) { return uint8_t(0); }, status);
}

// The first differing byte decides, and bytes count as signed: 0x80 against 0x01 gives -128 - 1 =
// -129, so 0x80 sorts lower. Zero means that all covered bits are equal.
QN_EXPORT int32_t _CMPBTS(int16_t n, const uint8_t* a, const uint8_t* b, int32_t* status) {
  if (status) *status = 0;
  const Cover c = cover(n);
  for (int i = 0; i < c.whole; ++i)
    if (a[i] != b[i]) return int32_t(int8_t(a[i])) - int32_t(int8_t(b[i]));
  if (c.mask == 0) return 0;
  return int32_t(int8_t(a[c.whole] & c.mask)) - int32_t(int8_t(b[c.whole] & c.mask));
}

// Tests for any set bit; only zero or nonzero matters. A full byte gives 1, but the partial byte
// gives its masked signed value, so one bit over 0x80 returns -128.
QN_EXPORT int32_t _CHKBTS(int16_t n, const uint8_t* bits, int32_t* status) {
  if (status) *status = 0;
  const Cover c = cover(n);
  for (int i = 0; i < c.whole; ++i)
    if (bits[i] != 0) return 1;
  return c.mask == 0 ? 0 : int32_t(int8_t(bits[c.whole] & c.mask));
}

QN_EXPORT void _MOVBTA(int16_t source_count, int16_t source_first, const uint8_t* source, int16_t target_count,
                       int16_t target_first, uint8_t* target, int32_t* status) {
  if (status) *status = 0;
  if (target == nullptr || target_count <= 0 || target_first < 1) return;
  int j = source_first;
  for (int k = target_first; k < target_first + target_count; ++k, ++j) {
    // Target bits beyond the source range are turned off, not left alone. Three source bits from
    // bit 2 into five target bits from bit 1 fill 1 to 3 and clear 4 and 5.
    const bool on = source != nullptr && j >= 1 && j < source_first + source_count && bit(source, j);
    set_bit(target, k, on);
  }
}

// Chains a new block and returns the address just past its header. The chain word holds the far
// address of the newest block's link field. On failure the address is 0 and the chain is
// unchanged.
QN_EXPORT void DGETSP(farptr* chain, const int32_t* size, farptr* address) {
  if (address) *address = 0;
  if (chain == nullptr || size == nullptr) return;
  uint8_t* p = nullptr;
  const uint32_t ia = get_block(*chain, *size, &p);
  if (ia == 0) return;
  const farptr block = CF(ia);
  *chain = block + storblk::LINK_FIELD;
  if (address) *address = block + storblk::kHeader;
}

QN_EXPORT void DFRESP(farptr* chain) {
  if (chain == nullptr) return;
  // The head is cleared before the walk, so the caller's chain is empty even if the walk stops
  // early.
  const uint32_t value = *chain;
  *chain = 0;
  free_chain(value, true, false);
}

// Like DGETSP, except that the chain is kept in integer addresses; the address handed to the
// caller is still far. Such a chain must be freed with GFRESP, which reads the links in that form.
QN_EXPORT void GGETSP(uint32_t* chain, const int32_t* size, farptr* address) {
  if (address) *address = 0;
  if (chain == nullptr || size == nullptr) return;
  uint8_t* p = nullptr;
  const uint32_t ia = get_block(*chain, *size, &p);
  if (ia == 0) return;
  *chain = ia + storblk::LINK_FIELD;
  if (address) *address = CF(ia) + storblk::kHeader;
}

QN_EXPORT void GFRESP(uint32_t* chain) {
  if (chain == nullptr) return;
  const uint32_t value = *chain;
  *chain = 0;
  free_chain(value, false, true);
}

QN_EXPORT void GGETCR(const int32_t* size, farptr* address, int32_t* return_code) {
  // The return code starts at 1, so a missing size is reported as a failure without calling
  // GETCOR.
  int32_t offset = 0, rc = 1;
  if (size != nullptr) GETCOR(size, &offset, &rc);
  if (return_code) *return_code = rc;
  if (address) *address = rc == 0 ? core_far(offset) : 0;
}

QN_EXPORT void GFRECR(const int32_t* size, farptr* address, int32_t* return_code) {
  int32_t offset = 0, rc = 1;
  if (size != nullptr && address != nullptr && core_offset_of(*address, &offset)) FRECOR(size, &offset, &rc);
  if (return_code) *return_code = rc;
  // The caller's address is cleared only after a successful release; a failed one keeps it.
  if (rc == 0 && address) *address = 0;
}

QN_EXPORT farptr _NTCALLC(int16_t n, int16_t size) {
  // The product is a 16-bit word; a product that does not fit one, or a
  // negative count, gets no area.
  const int32_t product = int32_t(n) * int32_t(size);
  if (n < 0 || size < 0 || product > 65504 - int32_t(workarea::kHeader)) return 0;
  // The request covers the header as well. TOTAL records this full figure, not the caller's
  // product.
  int32_t total = product + int32_t(workarea::kHeader), ia = 0, rc = 0;
  YGETCR(&total, &ia, &rc);
  if (rc != 0 || ia == 0) return 0;
  uint8_t* p = at_iaddr(uint32_t(ia), uint32_t(total));
  if (p == nullptr) return 0;
  std::memcpy(workarea::EYE_CATCHER.in(p), "NTCL", 4);
  workarea::TOTAL.set(p, total);
  // Only the caller's part is cleared, and the address returned points there, just past the
  // header.
  std::memset(p + workarea::kHeader, 0, size_t(product));
  return CF(uint32_t(ia)) + workarea::kHeader;
}

// Positions 0 and 1 insert at the front and 2 at the end. Other positions insert nothing: a
// negative one comes back unchanged, and 5 comes back as 3. An empty queue takes the element
// whatever the position.
QN_EXPORT int16_t _INSQUE(uint8_t* head, uint8_t* element, int16_t position) {
  const farptr h = head ? mem::far(head) : 0, e = element ? mem::far(element) : 0;
  if (h == 0 || e == 0) return position;
  if (queue::FIRST.get(head) == 0 && queue::LAST.get(head) == 0) {
    queue::FIRST.set(head, e);
    queue::LAST.set(head, e);
    // The queue is a ring through its head, so a lone element has the head as both neighbours.
    queue::NEXT.set(element, h);
    queue::PREVIOUS.set(element, h);
    return 0;
  }
  if (position < 0) return position;
  if (position > 2) return int16_t(position - 2);
  if (position <= 1) {
    const farptr old = queue::FIRST.get(head);
    queue::PREVIOUS.set(element, h);
    queue::NEXT.set(element, old);
    if (uint8_t* o = mem::ptr(old, 8)) queue::PREVIOUS.set(o, e);
    queue::FIRST.set(head, e);
  } else {
    const farptr old = queue::LAST.get(head);
    queue::NEXT.set(element, h);
    queue::PREVIOUS.set(element, old);
    if (uint8_t* o = mem::ptr(old, 8)) queue::NEXT.set(o, e);
    queue::LAST.set(head, e);
  }
  return 0;
}

// Only position 0 removes. Positions 1 and 2 print a message and change nothing, while a position
// out of range gives a nonzero result: 3 gives 1 and -1 gives -2.
QN_EXPORT int16_t _REMQUE(uint8_t* element, int16_t position) {
  if (position < 0) return int16_t(position - 1);
  if (position > 2) return int16_t(position - 2);
  if (position != 0) {
    _PRINTF("REMQUE is broken, call VQK\n");
    return 0;
  }
  if (element == nullptr) return 0;
  const farptr next = queue::NEXT.get(element), previous = queue::PREVIOUS.get(element);
  uint8_t* n = mem::ptr(next, 8);
  uint8_t* p = mem::ptr(previous, 8);
  // Both neighbours must be reachable before either is written, so the queue is never left half
  // unlinked.
  if (n == nullptr || p == nullptr) return 0;
  queue::PREVIOUS.set(n, previous);
  queue::NEXT.set(p, next);
  return 0;
}

// Takes one item off the front of the text per call. A=B,C gives keyword A, value B and leaves C;
// a bare B,C gives value B with an empty keyword. The caller repeats with the updated item
// descriptor and uses the result code to see how the item ended.
QN_EXPORT int32_t _AXPARS(uint8_t* item_desc, uint8_t* keyword_desc, uint8_t* value_desc) {
  if (item_desc == nullptr || keyword_desc == nullptr || value_desc == nullptr) return AX_NOTHING;
  Text item = load(item_desc), keyword, value;
  // Each exit after the null check goes through here, so the three descriptors are rewritten even
  // on an error, with empty keyword and value where none were found.
  auto finish = [&](int32_t result) {
    save(item_desc, item);
    save(keyword_desc, keyword);
    save(value_desc, value);
    return result;
  };
  skip_blanks(item);
  if (item.length == 0) return finish(AX_NOTHING);
  // Kept because take_piece consumes the item; without any delimiter the whole remaining text is
  // returned as the keyword.
  const Text rest = item;
  Text piece;
  const char d = take_piece(item, &piece);
  switch (d) {
    case 0:
      keyword = rest;
      return finish(AX_NO_DELIMITER);
    case '$':
      return finish(AX_END);
    case ',':
      value = first_word(piece);
      return finish(AX_ITEM);
    case '=': {
      keyword = first_word(piece);
      skip_blanks(item);
      // The keyword is already set here, so A= with nothing behind it returns A together with
      // AX_NO_VALUE.
      if (item.length == 0) return finish(AX_NO_VALUE);
      Text next;
      const char e = take_piece(item, &next);
      if (e == ',') {
        value = first_word(next);
        return finish(AX_ITEM);
      }
      if (e == '"' || e == '\'') return finish(quoted(item, e, next, &value));
      // An unquoted value must end in a comma. At the end of the text, or at a dollar or second
      // equals sign, only the keyword is delivered.
      return finish(AX_NO_COMMA);
    }
    default:
      // A quote before any equals sign is a value without a keyword.
      return finish(quoted(item, d, piece, &value));
  }
}

// The target word contains an integer address, which is converted before use. memmove allows the
// two areas to overlap, and a length below 1 moves nothing.
QN_EXPORT void MVCAX(const int16_t* length, const uint8_t* source, const uint32_t* target) {
  if (length == nullptr || source == nullptr || target == nullptr || *length < 1) return;
  if (uint8_t* p = mem::ptr(CF(*target), uint32_t(*length))) std::memmove(p, source, size_t(*length));
}

// The width moves are unsigned: widening fills with zeros, so 0xFF becomes 0x00FF.
QN_EXPORT void MV1TO2(const uint8_t* s, uint16_t* t) { *t = *s; }
QN_EXPORT void MV1TO4(const uint8_t* s, uint32_t* t) { *t = *s; }
// Narrowing keeps the low part without a range check: 0x1234 becomes 0x34.
QN_EXPORT void MV2TO1(const uint16_t* s, uint8_t* t) { *t = uint8_t(*s); }
QN_EXPORT void MV4TO1(const uint32_t* s, uint8_t* t) { *t = uint8_t(*s); }
QN_EXPORT void MV4TO2(const uint32_t* s, uint16_t* t) { *t = uint16_t(*s); }
QN_EXPORT void MV2TO4(const uint16_t* s, uint32_t* t) { *t = *s; }

// The maintenance routines QSET calls this way take six arguments.
QN_EXPORT void BR14(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6, const uint32_t* routine) {
  using Routine = void(void*, void*, void*, void*, void*, void*);
  // Without a routine, or when its value does not resolve to code, the call does nothing and the
  // caller gets no sign of it.
  if (routine == nullptr) return;
  if (auto* f = code::as<Routine>(*routine)) f(a1, a2, a3, a4, a5, a6);
}
