// Column format entries (QSFORMT, 28 bytes): an engine field seen as an SQL
// column, and the column action list of a join's fields.
//   +0 null flag (0x800 when the field may be missing)  +4 type  +8 decimals
//   +12 place in the engine record  +16 stored length  +24 SQL length
#include <cstring>

#include "qn/adapt/conversion.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/mem.h"
#include "qn/sql/context.h"
#include "qn/sql/records.h"
#include "qn/sql/sqlda.h"

namespace {

namespace fd = qn::adapt::fd;
namespace cd = qn::sql::cd;
namespace act = qn::sql::actlist;

using namespace qn::sql::records;

// The request's file block: its descriptors (far address at 144) and the
// record at 8 whose word at 4 is the number of stored fields.
constexpr qn::At<uint32_t> FB_DESCRIPTORS{144};
constexpr qn::At<uint32_t> FB_FIELD_RECORD{8};
constexpr qn::At<int32_t> FR_STORED{4};

}  // namespace

QN_EXPORT int32_t _QSFORMT(uint32_t entry, int32_t n, uint32_t descriptors, int32_t limit, int32_t actual) {
  // The entry needs kFormatBytes of writable room; a null entry, null descriptors or n below 1
  // returns 0 with nothing written.
  uint8_t* e = entry ? qn::mem::ptr(entry, kFormatBytes) : nullptr;
  // Maps descriptors 1 to n, because _NTFORM takes the start of the array with a number, while the
  // fields read here come from the nth.
  uint8_t* all = descriptors && n >= 1 ? qn::mem::ptr(descriptors, uint32_t(n) * fd::kBytes) : nullptr;
  if (e == nullptr || all == nullptr) return 0;
  const uint8_t* d = all + (n - 1) * fd::kBytes;
  std::memset(e, 0, kFormatBytes);
  FM_NULL.set(e, (fd::ATTRIBUTES_HIGH.get(d) & 0x08) ? 0x800 : 0);
  FM_PLACE.set(e, fd::INTERNAL_OFFSET.get(d));
  FM_STORED.set(e, fd::DISPLAY_LENGTH.get(d));
  int16_t type = 0, decimals = 0, length = 0;
  _NTFORM(all, n, actual != 0 ? 1 : 0, &type, &decimals, &length);
  // With actual equal to 1, a type 11 answer is dropped and the form is asked for again with the
  // flag at 0; another nonzero value keeps the first answer.
  if (actual == 1 && type == 11) _NTFORM(all, n, 0, &type, &decimals, &length);
  int32_t t = type, dec = decimals, len = length;
  // This must come before the length rules: a stored field turned from type 11 into type 1 keeps
  // the length _NTFORM gave instead of taking 10.
  if (t == 11 && n <= limit && !(fd::ATTRIBUTE_BITS.get(d) & 0xC0)) t = 1;
  if (t == 13) len -= 2;
  if (t == 4 && (fd::ATTRIBUTE_BITS.get(d) & 0x40)) dec = 0;
  if (t == 11) len = 10;
  if (t == 12) len = 4096;
  if (t == 11 || t == 12) len &= 0xFFFF;
  FM_TYPE.set(e, t);
  FM_DECIMALS.set(e, dec);
  FM_LENGTH.set(e, len);
  return t;
}

// Returns the far address of a list with one entry per join field of action n, counted from 1, or
// 0 when a piece needed to build it is absent. On success the list is left allocated for the
// caller.
QN_EXPORT uint32_t _CDGACTX(uint32_t ctx, int32_t n) {
  uint8_t* c = ctx ? qn::mem::ptr(ctx, cd::kContextBytes) : nullptr;
  if (c == nullptr || cd::CTX_ACTIONS.get(c) == 0 || n < 1 || uint32_t(n) > cd::CTX_ACTION_COUNT.get(c)) return 0;
  uint8_t* a = qn::mem::ptr(cd::CTX_ACTIONS.get(c) + uint32_t(n - 1) * cd::kActionBytes, cd::kActionBytes);
  const uint32_t count = a ? cd::AC_JOIN_COUNT.get(a) : 0;
  if (count == 0) return 0;
  uint8_t* joins = qn::mem::ptr(cd::AC_JOIN_FIELDS.get(a), 4 * count);
  uint8_t* items = cd::AC_ITEM_COUNT.get(a) ? qn::mem::ptr(cd::AC_ITEMS.get(a), 4 * cd::AC_ITEM_COUNT.get(a)) : nullptr;
  uint8_t* fb = cd::CTX_FILE_BLOCK.get(c) ? qn::mem::ptr(cd::CTX_FILE_BLOCK.get(c), 512) : nullptr;
  if (joins == nullptr || fb == nullptr) return 0;
  const uint32_t descriptors = FB_DESCRIPTORS.get(fb);
  uint8_t* fr = FB_FIELD_RECORD.get(fb) ? qn::mem::ptr(FB_FIELD_RECORD.get(fb), 8) : nullptr;
  // Without a field record the limit is 0, so no field number passes the n <= limit check in
  // _QSFORMT and type 11 stays 11.
  const int32_t limit = fr ? FR_STORED.get(fr) : 0;
  const uint32_t list = _QSGACTL(int32_t(count));
  if (list == 0) return 0;
  // The offset of entry number count lies just past the last entry, so it serves as the size of
  // the whole list.
  uint8_t* l = qn::mem::at(list, act::entry_at(count));
  act::COUNT2.set(l, count);
  // One format entry serves all the fields in turn, since _QSFORMT clears it before filling it.
  const uint16_t sel = qn::mem::alloc(kFormatBytes);
  if (sel == 0) {
    qn::mem::free(qn::fpsel(list));
    return 0;
  }
  const uint32_t format = qn::mkfp(sel, 0);
  uint32_t offset = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t field = qn::ld<int32_t>(joins + 4 * k);
    _QSFORMT(format, field, descriptors, limit, 0);
    const uint8_t* f = qn::mem::at(format, kFormatBytes);
    uint8_t* e = l + act::entry_at(k);
    act::FIELD.set(e, uint16_t(field));
    act::TYPE.set(e, uint16_t(FM_TYPE.get(f)));
    act::DECIMALS.set(e, uint16_t(FM_DECIMALS.get(f)));
    act::SQL_LENGTH.set(e, uint16_t(FM_LENGTH.get(f)));
    act::STORED_LENGTH.set(e, uint16_t(FM_STORED.get(f)));
    // The record place is the paired field's.
    int32_t paired = items && k < cd::AC_ITEM_COUNT.get(a) ? qn::ld<int32_t>(items + 4 * k) : field;
    // Field numbers start at 1, so a pair number below that has no descriptor and its record place
    // becomes 0.
    const uint8_t* pd = paired >= 1 ? qn::mem::ptr(descriptors + uint32_t(paired - 1) * fd::kBytes, fd::kBytes) : nullptr;
    act::RECORD_OFFSET.set(e, pd ? uint32_t(uint16_t(fd::INTERNAL_OFFSET.get(pd))) : 0);
    act::BUFFER_OFFSET.set(e, offset);
    // Each column takes its SQL length plus 2 bytes in the buffer: lengths 10 and 4 put the
    // columns at 0 and 12, and the next one at 18.
    offset += uint32_t(FM_LENGTH.get(f)) + 2;
  }
  qn::mem::free(sel);
  return list;
}
