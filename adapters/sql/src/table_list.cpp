// The table list of a request: each engine file's table registered once
// (QSTABENT, 204 bytes, numbered from 1), entries with one location
// sharing one location record (QSLOCREC, 198 bytes, blank-filled).
//   QSTABENT: +32 use count  +36 16 bytes  +76 16 bytes (from the engine's
//   file description)  +92 owner length  +96 table length  +104 owner (32)
//   +136 table (32)  +168 location record (far)
//   QSLOCREC: +0 location length  +4 location (30)  +34 qualifier (64)
//   +98 qualifier (32)  +130 qualifier (64)
#include <cstring>
#include <string>

#include "qn/adapt/environment.h"
#include "qn/adapt/routing.h"
#include "qn/mem.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/records.h"
#include "qn/sql/stmt_buffer.h"
#include "report.h"

namespace {

using qn::At;
using qn::farptr;

using namespace qn::sql::records;

}  // namespace

// Keeps the list of tables a request uses and checks whether they may be used. Registering splits
// a file's dotted name into location, owner and table, then looks for an entry with the same three
// parts. A match only raises its use count; otherwise a free or new entry is filled, sharing the
// location record of an entry at the same place. The access check later walks the same entries and
// passes their names on as counted texts. Entry numbers start at 1, so 0 means that registering
// failed.
QN_EXPORT int32_t _QSSINT(uint32_t description, uint32_t envfp, uint32_t entries, uint32_t number_out,
                          uint32_t count_fp, uint32_t base, uint32_t differing_fp) {
  uint8_t* d = description ? qn::mem::ptr(description, kDescriptionBytes) : nullptr;
  uint8_t* cnt = count_fp ? qn::mem::ptr(count_fp, 4) : nullptr;
  uint8_t* diff = differing_fp ? qn::mem::ptr(differing_fp, 4) : nullptr;
  if (d == nullptr || cnt == nullptr || entries == 0) return 0;
  uint8_t* envb = envfp ? qn::mem::ptr(envfp, qn::sql::env::kBlockBytes) : nullptr;
  const uint16_t name_length = FD_NAME_LENGTH.get(d);
  // Places in the description are offsets from base, not addresses of their own.
  uint8_t* np = name_length ? qn::mem::ptr(qn::mem::add(base, FD_NAME_PLACE.get(d)), name_length) : nullptr;
  std::string name(np ? reinterpret_cast<const char*>(np) : "", np ? name_length : 0);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::string location, owner, table;
  // "T" is a table alone, "L.O.T" has all three parts. In "X.T", X is the location when bit 0x08
  // of the location switches is on and the owner otherwise.
  const size_t d1 = name.find('.'), d2 = d1 == std::string::npos ? d1 : name.find('.', d1 + 1);
  if (d1 == std::string::npos) {
    table = name;
  } else if (d2 == std::string::npos) {
    ((envb && (qn::sql::env::LOCATION_SWITCHES.get(envb) & 0x08)) ? location : owner) = name.substr(0, d1);
    table = name.substr(d1 + 1);
  } else {
    location = name.substr(0, d1);
    owner = name.substr(d1 + 1, d2 - d1 - 1);
    table = name.substr(d2 + 1);
  }
  // A part longer than its field is no name of this system's tables.
  if (table.empty() || table.size() > 32 || owner.size() > 32 || location.size() > 30 ||
      table.find('.') != std::string::npos) {
    // A name of four parts ends here too: A.B.C.D leaves "C.D" as the table, which still holds a
    // dot.
    qn::sql::report(qn::sql::kInterfaceTranslator, 1, qn::sql::stmt::kMsgBadName, name);
    return 0;
  }
  uint8_t loc[kLocRecordBytes];
  // Every byte needs a known value because records are compared whole; leftover bytes would make
  // equal locations look different.
  std::memset(loc, ' ', kLocRecordBytes);
  LOC_LENGTH.set(loc, uint32_t(location.size()));
  std::memcpy(loc + LOC_NAME, location.data(), location.size());
  for (int q = 0; q < 3; ++q) {
    const uint8_t* qp = qn::mem::ptr(qn::mem::add(base, FD_QUALIFIER_PLACES[q].get(d)), kQualifierBytes[q]);
    // A qualifier that starts with a blank counts as absent and stays blank in the record.
    if (qp && qp[0] != ' ') std::memcpy(loc + LOC_QUALIFIERS[q], qp, kQualifierBytes[q]);
  }
  uint8_t padded_owner[32], padded_table[32];
  // Zero padding lets all 32 bytes be compared at once, so "EMP" does not match "EMPL", and it
  // matches how entries are stored below.
  std::memset(padded_owner, 0, 32);
  std::memset(padded_table, 0, 32);
  std::memcpy(padded_owner, owner.data(), owner.size());
  std::memcpy(padded_table, table.data(), table.size());

  const uint32_t count = qn::ld<uint32_t>(cnt);
  farptr shared = 0;
  int32_t free_number = 0;
  constexpr int32_t kOneLocation = 1;
  if (count == 0 && diff) qn::st<int32_t>(diff, kOneLocation);
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* e = qn::mem::ptr(entries + k * kTabEntryBytes, kTabEntryBytes);
    if (e == nullptr) return 0;
    if (TAB_USES.get(e) == 0) {
      // Only the first free entry is remembered, and the search goes on, since the table may still
      // be registered further along.
      if (free_number == 0) free_number = int32_t(k + 1);
      continue;
    }
    const uint8_t* el = TAB_LOCATION.get(e) ? qn::mem::ptr(TAB_LOCATION.get(e), kLocRecordBytes) : nullptr;
    const bool same_location = el && std::memcmp(el, loc, kLocRecordBytes) == 0;
    if (same_location && std::memcmp(e + TAB_OWNER, padded_owner, 32) == 0 &&
        std::memcmp(e + TAB_NAME, padded_table, 32) == 0) {
      // The table is known: its number is returned again and no entry or location record is made.
      TAB_USES.set(e, TAB_USES.get(e) + 1);
      if (uint8_t* out = number_out ? qn::mem::ptr(number_out, 4) : nullptr) qn::st<int32_t>(out, int32_t(k + 1));
      return int32_t(k + 1);
    }
    if (same_location) shared = TAB_LOCATION.get(e);
    else if (diff) qn::st<int32_t>(diff, qn::ld<int32_t>(diff) + 1);
  }
  // With four entries of which the second is free, the new number is 2 and the count stays 4; with
  // none free it is 5. The caller must provide room for that extra entry.
  const int32_t number = free_number ? free_number : int32_t(count + 1);
  uint8_t* e = qn::mem::ptr(entries + uint32_t(number - 1) * kTabEntryBytes, kTabEntryBytes);
  if (e == nullptr) return 0;
  // The location record is allocated before the entry is touched, so running out of memory leaves
  // the entry as it was.
  if (shared == 0) {
    const uint16_t sel = qn::mem::alloc(kLocRecordBytes);
    if (sel == 0) return 0;
    shared = qn::mkfp(sel, 0);
    std::memcpy(qn::mem::at(shared, kLocRecordBytes), loc, kLocRecordBytes);
  }
  // A reused entry still holds its former table's data, which must not show through where nothing
  // is set below.
  std::memset(e, 0, kTabEntryBytes);
  TAB_OWNER_LENGTH.set(e, uint32_t(owner.size()));
  TAB_NAME_LENGTH.set(e, uint32_t(table.size()));
  std::memcpy(e + TAB_OWNER, padded_owner, 32);
  std::memcpy(e + TAB_NAME, padded_table, 32);
  // These 32 bytes are optional; without them the two 16-byte fields stay zero.
  if (uint8_t* sd = FD_SUBDESCRIPTION.get(d) ? qn::mem::ptr(FD_SUBDESCRIPTION.get(d), 240) : nullptr)
    if (const uint8_t* src = qn::mem::ptr(qn::mem::add(base, SD_COPY_PLACE.get(sd)), 32)) {
      std::memcpy(e + TAB_FIRST16, src, 16);
      std::memcpy(e + TAB_SECOND16, src + 16, 16);
    }
  TAB_LOCATION.set(e, shared);
  TAB_USES.set(e, 1);
  // Raised last, once the entry is complete, and not for a reused entry, which the count already
  // covers.
  if (!free_number) qn::st<uint32_t>(cnt, count + 1);
  if (uint8_t* out = number_out ? qn::mem::ptr(number_out, 4) : nullptr) qn::st<int32_t>(out, number);
  return number;
}

namespace {

// A counted text (a 16-bit length, then the characters) of up to 32
// characters.
struct Counted {
  // Room for 32 characters and no more: the caller checks the length first. A null text is allowed
  // with length 0, as nothing is copied then.
  uint8_t bytes[2 + 32] = {};
  explicit Counted(const uint8_t* text, uint32_t length) {
    qn::st<int16_t>(bytes, static_cast<int16_t>(length));
    if (length) std::memcpy(bytes + 2, text, length);
  }
};

}  // namespace

// Returns 0 when each entry passed and 1 when at least one did not; an empty list gives 0.
QN_EXPORT int32_t _QSACE(uint32_t entries, int32_t n, int32_t row) {
  // The interface's identification, from the environment block its
  // context slot holds; blank (length 0) when there is none yet.
  uint8_t ident[8];
  std::memset(ident, ' ', sizeof ident);
  qn::farptr slot = 0;
  NTGCTX(&row, &slot);
  // Two steps: the slot holds the address of the environment block, so it must be read before the
  // block can be.
  uint8_t* slot_bytes = slot ? qn::mem::ptr(slot, 4) : nullptr;
  uint32_t block = slot_bytes ? qn::ld<uint32_t>(slot_bytes) : 0;
  if (uint8_t* e = block ? qn::mem::ptr(block, qn::sql::env::kBlockBytes) : nullptr)
    std::memcpy(ident, e + qn::adapt::env::IDENTIFICATION, sizeof ident);
  // Only trailing blanks are dropped: "AB" followed by six blanks gets length 2.
  uint32_t ident_length = sizeof ident;
  while (ident_length && ident[ident_length - 1] == ' ') --ident_length;
  const Counted who(ident, ident_length);

  int32_t refused = 0;
  for (int32_t k = 0; k < n; ++k) {
    uint8_t* t = entries ? qn::mem::ptr(entries + uint32_t(k) * kTabEntryBytes, kTabEntryBytes) : nullptr;
    // An entry that cannot be read, or whose names overrun their fields,
    // names no table the check could allow.
    const uint32_t owner = t ? TAB_OWNER_LENGTH.get(t) : 0, table = t ? TAB_NAME_LENGTH.get(t) : 0;
    uint8_t* loc = t && TAB_LOCATION.get(t) ? qn::mem::ptr(TAB_LOCATION.get(t), kLocRecordBytes) : nullptr;
    const uint32_t where = loc ? LOC_LENGTH.get(loc) : 0;
    // Must come before the counted texts are made, since they copy as many characters as these
    // lengths say. The loop goes on, so later entries are still checked.
    if (t == nullptr || owner > 32 || table > 32 || where > 30) {
      refused = 1;
      continue;
    }
    const Counted location(loc ? loc + LOC_NAME : nullptr, where), own(t + TAB_OWNER, owner),
        name(t + TAB_NAME, table);
    // Any answer but 1 refuses the list, and a later 1 does not undo it. An entry without a
    // location record is checked with an empty location.
    if (_QSACCHK(who.bytes, location.bytes, own.bytes, name.bytes) != 1) refused = 1;
  }
  return refused;
}
