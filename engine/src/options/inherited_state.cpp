// The inherited-state file QUARN.ENV: the area records written by
// _SAVE_COMMONS and read back by _RESTORE_COMMONS, the save and restore
// step, and CHCASE.
#include "qn/inherited_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "options/options_imports.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/core.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/usercm.h"
#include "qn/clib.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/dftable.h"
#include "qn/dosmem.h"
#include "qn/dosname.h"
#include "qn/ending.h"
#include "qn/engine_steps.h"
#include "qn/environment.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/options.h"
#include "qn/primitives.h"
#include "qn/terminal.h"

namespace qn::envfile {

namespace {

// Saves the engine's common blocks to a file and brings them back into a run with the same layout.
// area_list names the areas; _SAVE_COMMONS gathers them through Writer into one body in memory,
// then writes a header with its size, checksum and layout key. _RESTORE_COMMONS compares that
// header with this run, has stage unpack the body into Staged records, and calls apply only after
// the whole body has passed. inherited_state_step drives both directions. Writer and Reader share
// an unmarked field order, so a change to one needs the same change in the other.
struct AreaDef {
  const char* name;
  Blk block;
  uint16_t size;
  bool dftab;
};

// The areas in the order they are written.
constexpr AreaDef kAreaDefs[kAreas] = {
    {"BINS    ", Blk::BINS, 1061, false},    {"CORE    ", Blk::CORE, uint16_t(kUnitBytes), false},
    {"CURRNT  ", Blk::CURRNT, 1023, false},  {"DATREC  ", Blk::DATREC, 31776, false},
    {"ENVIR   ", Blk::ENVIR, uint16_t(kEnvirBytes), false}, {"FILCTL  ", Blk::FILCTL, 4024, false},
    {"USERCM  ", Blk::USERCM, 68, false},    {"dftab   ", Blk::USERCM, uint16_t(df::kTableBytes), true},
};

// The unit count is the 16-bit field at offset 2 of the 12-byte _S_CORE state; saving, staging and
// applying all take it from there.
constexpr At<int16_t> CORE_UNITS{2};

}  // namespace

// The segment is allocated once and kept, but its entries are filled again on each call, so the
// addresses are those the blocks have now. A failed allocation returns null and leaves the pointer
// null, so a later call tries again.
uint8_t* area_list() {
  static uint8_t* list = nullptr;
  if (list == nullptr) {
    uint16_t sel = mem::alloc(ENTRY_BYTES * (kAreas + 1));
    if (sel == 0) return nullptr;
    list = mem::ptr(mkfp(sel, 0), ENTRY_BYTES * (kAreas + 1));
  }
  for (uint32_t i = 0; i < kAreas; ++i) {
    uint8_t* e = list + ENTRY_BYTES * i;
    // Exactly 8 bytes are copied without a terminator, so a name in the table must be padded with
    // blanks to 8 characters.
    std::memcpy(e + ENTRY_NAME, kAreaDefs[i].name, 8);
    ENTRY_SIZE.set(e, kAreaDefs[i].size);
    // The dftab row takes its address from the file table itself; the block in that row plays no
    // part.
    ENTRY_AREA.set(e, kAreaDefs[i].dftab ? df::entry_far(0) : block_far(kAreaDefs[i].block));
  }
  // The extra entry is zeroed because read_list stops at the first name that begins with a zero
  // byte.
  std::memset(list + ENTRY_BYTES * kAreas, 0, ENTRY_BYTES);
  return list;
}

// Table-driven CRC-32 in the reflected form, used for both the body check and the layout key. The
// table is filled on the first call. No input at all gives 0, since the start value and the final
// inversion cancel out.
uint32_t crc32(const uint8_t* bytes, size_t n) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

// ---- the area list as handed in -------------------------------------------------

struct Entry {
  std::string name;  // 8 characters
  uint16_t size;
  farptr area;
};

// Stops at the zero entry or after 64 entries, whichever comes first. A null list gives an empty
// result.
std::vector<Entry> read_list(const uint8_t* list) {
  std::vector<Entry> out;
  for (uint32_t i = 0; list != nullptr && i < 64; ++i) {
    const uint8_t* e = list + ENTRY_BYTES * i;
    if (e[ENTRY_NAME] == 0) break;
    out.push_back({std::string(reinterpret_cast<const char*>(e + ENTRY_NAME), 8), ENTRY_SIZE.get(e), ENTRY_AREA.get(e)});
  }
  return out;
}

// The layout key: the COMMON pointer table (where every block lies), the
// block sizes and the list's names and sizes.
uint32_t layout_key(const std::vector<Entry>& list) {
  // Taking in the pointer table ties a file to the block addresses of the run that wrote it: if
  // one block lies elsewhere, the key differs and _RESTORE_COMMONS turns the file down.
  std::vector<uint8_t> bytes(commons(), commons() + kPointerTableBytes);
  for (const BlockInfo& b : kBlocks) {
    uint8_t s[4];
    st<uint32_t>(s, b.size);
    bytes.insert(bytes.end(), s, s + 4);
  }
  for (const Entry& e : list) {
    bytes.insert(bytes.end(), e.name.begin(), e.name.end());
    bytes.push_back(static_cast<uint8_t>(e.size & 0xFF));
    bytes.push_back(static_cast<uint8_t>(e.size >> 8));
  }
  return crc32(bytes.data(), bytes.size());
}

// Adds the list's nominal sizes, not the bytes written: CORE counts as one unit however many its
// pool has.
uint32_t layout_size(const std::vector<Entry>& list) {
  uint32_t n = 0;
  for (const Entry& e : list) n += e.size;
  return n;
}

uint8_t* far_bytes(farptr base, uint32_t offset, uint32_t n) {
  if (base == 0) return nullptr;
  // Plain addition serves only while the sum stays inside the first segment. With a base offset of
  // 0x10 and an offset of 0xFFF0 the sum is 0x10000, so mem::add has to step to the next segment.
  farptr fp = offset < mem::kUnit && fpoff(base) + offset < mem::kUnit ? base + offset : mem::add(base, offset);
  return mem::ptr(fp, n);
}

// ---- writing -----------------------------------------------------------------------

struct Writer {
  // The body is held in memory until it is complete, because the header written ahead of it
  // carries its length and checksum.
  std::vector<uint8_t> body;
  uint8_t* work = nullptr;  // the 64 KB work segment, or null

  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    body.insert(body.end(), b, b + n);
  }
  void u16(uint16_t v) {
    uint8_t b[2];
    st<uint16_t>(b, v);
    bytes(b, 2);
  }
  void u32(uint32_t v) {
    uint8_t b[4];
    st<uint32_t>(b, v);
    bytes(b, 4);
  }
  // One unit: raw size, packed size, bytes.
  void unit(const uint8_t* raw, uint32_t n) {
    // A packed size of 0 marks a unit stored raw. It stays 0 without a work segment or when
    // packing fails.
    int32_t packed = 0;
    if (work != nullptr) {
      // The room variable goes in as the capacity of the work segment and is read afterwards as
      // the packed length.
      int32_t in = static_cast<int32_t>(n), room = static_cast<int32_t>(kUnitBytes), rc = 0;
      SQUEEZE(raw, &in, work, &room, &rc);
      // Only lengths from 1 to 65535 are taken: they fit the 16-bit field, and 0 stays free as the
      // mark for raw bytes.
      packed = rc == 0 && room > 0 && room <= int32_t(kUnitBytes) ? room : 0;
    }
    u16(static_cast<uint16_t>(n));
    u16(static_cast<uint16_t>(packed));
    if (packed > 0) bytes(work, static_cast<size_t>(packed));
    else bytes(raw, n);
    if (_DEBUG_FLAG) _PRINTF("SIZE: %d  SQSIZE: %d\n", int(n), int(packed));
  }
};

// Units of a multi-unit area: unit k of the area from its far pointer,
// raw size 65535 or what is left of the area's present size.
void multi_units(Writer& w, farptr base, uint32_t units, uint32_t present) {
  for (uint32_t k = 0; k < units; ++k) {
    uint32_t from = k * mem::kUnit;
    // With 70000 bytes present, unit 1 starts at 65536 and holds the remaining 4464. A unit that
    // starts past the end gets 0.
    uint32_t n = present > from ? present - from : 0;
    if (n > kUnitBytes) n = kUnitBytes;
    // At least one byte is asked for, so that an empty unit does not request a zero-length range.
    const uint8_t* p = far_bytes(base, from, n ? n : 1);
    static const uint8_t none = 0;
    // Where no memory is found, a unit of raw size 0 is still written, which keeps the number of
    // units equal to what the record announces.
    w.unit(p && n ? p : &none, p ? n : 0);
  }
}

// Each record is the 8-character name followed by a form that depends on that name; stage reads
// the same forms. Returns false when a single-unit area has no address.
bool write_records(Writer& w, const std::vector<Entry>& list) {
  for (const Entry& e : list) {
    w.bytes(e.name.data(), 8);
    if (_DEBUG_FLAG) _PRINTF("Writing %8s", e.name.c_str());
    const std::string n = e.name;
    if (n == "CORE    ") {
      uint8_t state[12];
      std::memcpy(state, _S_CORE, 12);
      int32_t units = CORE_UNITS.get(state);
      if (units < 0) units = 0;
      // The state bytes are already copied and keep the full count. With a pool of 5 under this
      // verb, 4 units are written while the state still says 5, so apply sizes the pool to 5 and
      // fills 4.
      if (funcm::VERB.get() == kVerbWithoutLastUnit && units > 0) --units;
      w.bytes(state, 12);
      w.u16(static_cast<uint16_t>(units));
      const uint8_t* bitmap = nullptr;
      if (farptr b = core::BITMAP_POINTER.get()) bitmap = mem::ptr(b, core::BITMAP_BYTES);
      // Without a bitmap a block of set bits is written, because stage demands a unit of exactly
      // BITMAP_BYTES here.
      std::vector<uint8_t> full(core::BITMAP_BYTES, 0xFF);
      w.unit(bitmap ? bitmap : full.data(), core::BITMAP_BYTES);
      multi_units(w, e.area, uint32_t(units), uint32_t(units) * mem::kUnit);
    } else if (n == "ENVIR   ") {
      // Only the part from kEnvirFrom on is carried; apply must write it back at the same offset.
      const uint8_t* p = far_bytes(e.area, kEnvirFrom, kEnvirBytes);
      if (p == nullptr) return false;
      w.unit(p, kEnvirBytes);
    } else if (n == "HEADCM  ") {
      uint32_t size = static_cast<uint32_t>(coremem::headcm_size());
      w.u32(size);
      // The division rounds up: 65536 bytes make one unit, 65537 make two.
      multi_units(w, e.area, (size + 65535) / 65536, size);
    } else if (n == "RECDES  ") {
      uint32_t count = static_cast<uint32_t>(coremem::recdes_capacity());
      w.u16(static_cast<uint16_t>(count));
      // The table takes 56 bytes plus 72 for each descriptor, so 10 descriptors give 776. stage
      // works out the same figure from the stored count.
      uint32_t present = 56 + 72 * count;
      multi_units(w, e.area, (count + kDescriptorsPerUnit - 1) / kDescriptorsPerUnit, present);
    } else {
      const uint8_t* p = far_bytes(e.area, 0, e.size);
      if (p == nullptr) return false;
      w.unit(p, e.size);
    }
  }
  return true;
}

// ---- reading ------------------------------------------------------------------------

struct Reader {
  // A reference, not a copy: the body must outlive the reader.
  const std::vector<uint8_t>& b;
  size_t at = 0;
  // Once a read runs short this stays false and each later take fails, so a caller may read
  // several fields and test it once.
  bool ok = true;
  const uint8_t* take(size_t n) {
    // Comparing with what is left avoids the overflow that at + n could have; at never passes the
    // end, so the subtraction cannot wrap.
    if (!ok || n > b.size() - at) {
      ok = false;
      return nullptr;
    }
    const uint8_t* p = b.data() + at;
    at += n;
    return p;
  }
  // A short read gives 0 just as a stored zero does; only ok tells them apart.
  uint16_t u16() {
    const uint8_t* p = take(2);
    return p ? ld<uint16_t>(p) : 0;
  }
  uint32_t u32() {
    const uint8_t* p = take(4);
    return p ? ld<uint32_t>(p) : 0;
  }
  // One unit of exactly `expected` bytes (any size up to 65535 when
  // expected is 0), unpacked into out.
  bool unit(std::vector<uint8_t>* out, uint32_t expected, uint32_t room) {
    // The declarators are evaluated from left to right, which matches the raw-then-packed order in
    // Writer::unit.
    uint32_t raw = u16(), packed = u16();
    // The size is checked before anything is allocated or copied.
    if (!ok || (expected != 0 && raw != expected) || raw > room) return false;
    out->assign(raw, 0);
    if (packed == 0) {
      const uint8_t* p = take(raw);
      if (p == nullptr) return false;
      if (raw) std::memcpy(out->data(), p, raw);
      return true;
    }
    const uint8_t* p = take(packed);
    if (p == nullptr) return false;
    // n goes in as the room in dest and comes back as the unpacked length, which must equal the
    // raw size from the file.
    int32_t in = static_cast<int32_t>(packed), n = static_cast<int32_t>(raw), rc = 0;
    std::vector<uint8_t> work(p, p + packed);
    // One byte at least, so that data() points at real storage even when the raw size is 0.
    std::vector<uint8_t> dest(raw ? raw : 1);
    UNSQUEEZE(work.data(), &in, dest.data(), &n, &rc);
    if (rc != 0 || n != static_cast<int32_t>(raw)) return false;
    std::memcpy(out->data(), dest.data(), raw);
    return true;
  }
};

// What a file holds for one area, checked and unpacked, ready to apply.
struct Staged {
  std::string name;
  farptr area = 0;
  // This state and the bitmap are filled for CORE only; the next two fields belong to HEADCM and
  // RECDES.
  uint8_t core_state[12] = {};
  uint32_t headcm_size = 0;
  uint32_t recdes_count = 0;
  std::vector<uint8_t> bitmap;
  std::vector<std::vector<uint8_t>> units;
};

// Nothing in the engine's areas changes here, so a false return leaves the run as it was. Records
// may come in any order, but an unknown name or a repeated one fails the whole body.
bool stage(const std::vector<uint8_t>& body, const std::vector<Entry>& list, std::vector<Staged>* out) {
  Reader r{body};
  std::vector<bool> seen(list.size(), false);
  bool seen_headcm = false, seen_recdes = false;
  while (r.at < body.size()) {
    const uint8_t* nm = r.take(8);
    if (nm == nullptr) return false;
    Staged s;
    s.name.assign(reinterpret_cast<const char*>(nm), 8);
    int index = -1;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].name == s.name) index = static_cast<int>(i);
    if (index >= 0) {
      if (seen[size_t(index)]) return false;
      seen[size_t(index)] = true;
      s.area = list[size_t(index)].area;
    } else if (s.name == "HEADCM  " && !seen_headcm) {
      seen_headcm = true;
      // An area outside the list is accepted once under this name, with its address taken from the
      // block table.
      s.area = block_far(Blk::HEADCM);
    } else if (s.name == "RECDES  " && !seen_recdes) {
      seen_recdes = true;
      s.area = block_far(Blk::RECDES);
    } else {
      return false;
    }
    if (s.area == 0) return false;
    std::vector<uint8_t> u;
    if (s.name == "CORE    ") {
      const uint8_t* state = r.take(12);
      if (state == nullptr) return false;
      std::memcpy(s.core_state, state, 12);
      int32_t pool = CORE_UNITS.get(s.core_state);
      uint32_t carried = r.u16();
      // apply gives the pool this many units and then copies the carried ones, so more carried
      // units than the pool has would not fit.
      if (pool < 0 || pool > int32_t(coremem::kMaxUnits) || carried > uint32_t(pool)) return false;
      if (!r.unit(&s.bitmap, core::BITMAP_BYTES, core::BITMAP_BYTES)) return false;
      for (uint32_t k = 0; k < carried; ++k) {
        if (!r.unit(&u, kUnitBytes, kUnitBytes)) return false;
        // The vector is moved away here and filled afresh by the next call of unit.
        s.units.push_back(std::move(u));
      }
    } else if (s.name == "ENVIR   ") {
      if (!r.unit(&u, kEnvirBytes, kEnvirBytes)) return false;
      s.units.push_back(std::move(u));
    } else if (s.name == "HEADCM  ") {
      s.headcm_size = r.u32();
      // A size near the 32-bit limit wraps in this sum: 0xFFFFFFFF gives 0xFFFE and so 0 units,
      // which the lower bound refuses along with a size of 0.
      uint32_t units = (s.headcm_size + 65535) / 65536;
      if (!r.ok || units < 1 || units > 16) return false;
      for (uint32_t k = 0; k < units; ++k) {
        uint32_t left = s.headcm_size - k * mem::kUnit;
        if (!r.unit(&u, 0, left < kUnitBytes ? left : kUnitBytes)) return false;
        s.units.push_back(std::move(u));
      }
    } else if (s.name == "RECDES  ") {
      s.recdes_count = r.u16();
      if (!r.ok || s.recdes_count > recdes::MAX_DESCRIPTORS) return false;
      uint32_t present = 56 + 72 * s.recdes_count;
      uint32_t units = (s.recdes_count + kDescriptorsPerUnit - 1) / kDescriptorsPerUnit;
      for (uint32_t k = 0; k < units; ++k) {
        uint32_t left = present - k * mem::kUnit;
        if (!r.unit(&u, 0, left < kUnitBytes ? left : kUnitBytes)) return false;
        s.units.push_back(std::move(u));
      }
    } else {
      // The size must be exactly the one in this run's list, neither shorter nor longer.
      if (!r.unit(&u, list[size_t(index)].size, list[size_t(index)].size)) return false;
      s.units.push_back(std::move(u));
    }
    out->push_back(std::move(s));
  }
  return r.ok;
}

// Puts unit k back at k times 64 KB from the base, the spacing multi_units read it from. Empty
// units leave the memory there as it is.
void copy_units(farptr base, const std::vector<std::vector<uint8_t>>& units) {
  for (size_t k = 0; k < units.size(); ++k) {
    if (units[k].empty()) continue;
    uint8_t* p = far_bytes(base, static_cast<uint32_t>(k * mem::kUnit), static_cast<uint32_t>(units[k].size()));
    if (p) std::memcpy(p, units[k].data(), units[k].size());
  }
}

// The page cache's directory in BINS names pages held in this run's
// buffers (BINS2, not carried): the restored one is emptied.
void forget_page_buffers() {
  // Buffers are numbered from 1, hence the inclusive upper bound.
  for (uint32_t b = 1; b <= bins::MAX_BUFFERS; ++b) {
    bins::PAGE_NUMBER.at(b).put(0);
    bins::BUFFER_FILE.at(b).put(0);
    bins::BUFFER_AGE.at(b).put(0);
  }
  std::memset(bins::CHANGED_PAGES.ptr(), 0, bins::CHANGED_PAGES.len);
}

// Each resizing comes before the copy into the same area, since the copy needs the segments to
// exist.
void apply(const std::vector<Staged>& staged) {
  for (const Staged& s : staged) {
    if (s.name == "CORE    ") {
      const int16_t pool = CORE_UNITS.get(s.core_state);
      const uint16_t sel = fpsel(block_far(Blk::CORE));
      // The size is given as whole 64 KB segments with no partial one. A pool of 0 leaves the
      // present allocation alone.
      if (pool > 0) DOSREALLOCHUGE(static_cast<uint16_t>(pool), 0, sel);
      std::memcpy(_S_CORE, s.core_state, 12);
      // The bitmap stays in this run's segment; its contents come back.
      farptr bitmap = core::BITMAP_POINTER.get();
      copy_units(s.area, s.units);
      // The pointer was taken before the copy and is put back after it, so a value from the saved
      // run does not replace it.
      core::BITMAP_POINTER.put(bitmap);
      if (uint8_t* bm = bitmap ? mem::ptr(bitmap, core::BITMAP_BYTES) : nullptr)
        std::memcpy(bm, s.bitmap.data(), core::BITMAP_BYTES);
    } else if (s.name == "ENVIR   ") {
      if (uint8_t* p = far_bytes(s.area, kEnvirFrom, kEnvirBytes)) std::memcpy(p, s.units[0].data(), kEnvirBytes);
    } else if (s.name == "HEADCM  ") {
      int32_t units = static_cast<int32_t>((s.headcm_size + 65535) / 65536), rc = 0;
      RESZHEADCM(&units, &rc);
      copy_units(s.area, s.units);
    } else if (s.name == "RECDES  ") {
      int16_t count = static_cast<int16_t>(s.recdes_count);
      RESZREC(&count);
      // The address is looked up again after the resizing rather than taken from the staged
      // record.
      copy_units(block_far(Blk::RECDES), s.units);
    } else if (s.name == "USERCM  ") {
      // The user-library lists belong to this run: their heads stay.
      const uint32_t libraries = usercm::FIRST_LIBRARY.get(), routines = usercm::FIRST_ROUTINE.get();
      copy_units(s.area, s.units);
      usercm::FIRST_LIBRARY.put(libraries);
      usercm::FIRST_ROUTINE.put(routines);
    } else if (s.name == "dftab   ") {
      // The files this run has open are closed first; the stacked-command
      // file stays as it is (a running procedure reads from it).
      for (int i = 2; i < df::kEntries; ++i)
        if (i != df::QRNSTACK && df::STREAM.get(df::entry(i)) != 0) df::close(i);
      // The copy below overwrites the whole table, so the live stacked-command entry is set aside
      // first.
      std::vector<uint8_t> stack(df::entry(df::QRNSTACK), df::entry(df::QRNSTACK) + df::kEntryBytes);
      copy_units(s.area, s.units);
      // This must come before the stacked-command entry is put back, or that entry's stream in use
      // would be forgotten too.
      df::forget_streams();
      std::memcpy(df::entry(df::QRNSTACK), stack.data(), df::kEntryBytes);
    } else {
      copy_units(s.area, s.units);
      if (s.name == "BINS    ") forget_page_buffers();
    }
  }
}

}  // namespace

}  // namespace qn::envfile

using namespace qn;
namespace ef = qn::envfile;

// Returns 1 on success and 0 otherwise. All areas are gathered before the first write, so an area
// without an address leaves the stream untouched.
QN_EXPORT int16_t _SAVE_COMMONS(const uint8_t* area_list, farptr stream) {
  std::vector<ef::Entry> list = ef::read_list(area_list);
  ef::Writer w;
  uint16_t work_sel = 0;
  // A size of 0 asks for a full 64 KB segment. If there is none, work stays null and the units are
  // stored raw.
  if (DOSALLOCSEG(0, &work_sel, 0) == 0 && work_sel != 0) w.work = mem::ptr(mkfp(work_sel, 0), mem::kUnit);
  bool ok = ef::write_records(w, list);
  // The body already holds copies of the packed bytes, so the segment can go before the file is
  // written.
  if (work_sel != 0) DOSFREESEG(work_sel);
  if (!ok) return 0;
  uint8_t header[ef::HEADER_BYTES] = {};
  std::memcpy(header + ef::SIGNATURE, ef::kSignature, 8);
  ef::VERSION.set(header, ef::kVersion);
  ef::HEADER_SIZE.set(header, ef::HEADER_BYTES);
  ef::LAYOUT_SIZE.set(header, ef::layout_size(list));
  ef::LAYOUT_KEY.set(header, ef::layout_key(list));
  ef::BODY_BYTES.set(header, static_cast<uint32_t>(w.body.size()));
  ef::BODY_CHECK.set(header, ef::crc32(w.body.data(), w.body.size()));
  if (_FWRITE(header, 1, sizeof header, stream) != sizeof header) return 0;
  if (!w.body.empty() && _FWRITE(w.body.data(), 1, w.body.size(), stream) != w.body.size()) return 0;
  // Flushing here brings out a delayed write error while it can still be reported.
  return _FFLUSH(stream) == 0 ? 1 : 0;
}

// Returns 1 once the state is applied. Each 0 comes before apply, so a refused file changes none
// of the areas.
QN_EXPORT int16_t _RESTORE_COMMONS(const uint8_t* area_list, farptr stream) {
  std::vector<ef::Entry> list = ef::read_list(area_list);
  uint8_t header[ef::HEADER_BYTES];
  if (_FREAD(header, 1, sizeof header, stream) != sizeof header) return 0;
  if (std::memcmp(header + ef::SIGNATURE, ef::kSignature, 8) != 0 || ef::VERSION.get(header) != ef::kVersion ||
      ef::HEADER_SIZE.get(header) != ef::HEADER_BYTES || ef::LAYOUT_SIZE.get(header) != ef::layout_size(list) ||
      ef::LAYOUT_KEY.get(header) != ef::layout_key(list))
    return 0;
  // At most the whole of every area a file can carry.
  const uint32_t n = ef::BODY_BYTES.get(header);
  // The limit is tested before the vector is sized, so a damaged length cannot ask for up to 4 GB.
  if (n > 64u * 1024 * 1024) return 0;
  std::vector<uint8_t> body(n);
  if (n > 0 && _FREAD(body.data(), 1, n, stream) != n) return 0;
  uint8_t extra;
  // The file must end right after the body; one byte more makes it invalid.
  if (_FREAD(&extra, 1, 1, stream) != 0) return 0;
  // The checksum comes before stage, so accidental damage is caught before any record is read.
  if (ef::crc32(body.data(), body.size()) != ef::BODY_CHECK.get(header)) return 0;
  std::vector<ef::Staged> staged;
  if (!ef::stage(body, list, &staged)) return 0;
  ef::apply(staged);
  return 1;
}

// Raises ASCII a to z in place, so 'q' (113) becomes 'Q' (81); other bytes stay. A length of zero
// or less does nothing.
QN_EXPORT void CHCASE(const int16_t* length, uint8_t* text) {
  if (length == nullptr || text == nullptr) return;
  for (int i = 0; i < *length; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<uint8_t>(text[i] - 32);
}

// ---- the step --------------------------------------------------------------------

namespace qn::steps {

namespace {

// The message's text on the terminal.
void say(int32_t number) {
  // A blank in front is the line's carriage control.
  char text[messages::kMaxText + 2];
  text[0] = ' ';
  int32_t length = 0;
  ERRFSC(&number, text + 1, &length);
  if (length <= 0) return;
  // With the cap, the leading blank and the text together fit the buffer.
  if (length > int32_t(messages::kMaxText)) length = messages::kMaxText;
  int16_t n = static_cast<int16_t>(length + 1), status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(text), &status);
}

std::string file_name() {
  std::string dir = ".";
  std::string_view t;
  if (_LOADPATH != 0 && mem::text_at(_LOADPATH, &t)) dir = std::string(t.substr(0, 128));
  // A separator is added only where one is lacking: C:\QN gets a backslash, while C: stays as it
  // is and means the current directory of that drive.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  return dir + ef::kFileName;
}

// Writes the state to a new file beside QUARN.ENV and puts it in its
// place only when it was written whole.
bool save(const std::string& dos_name) {
  dos::Resolved target = dos::resolve(dos_name, dos::Want::Create);
  if (target.error != 0 || target.device != dos::Device::None) return false;
  // The new file goes in the target's own directory because rename cannot cross file systems.
  std::string dir = target.native.substr(0, target.native.rfind('/') + 1);
  std::string temp = dir + "QUARN.ENV.XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable buffer ending in
  // zero.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  temp.assign(name.data());
  // Locked and registered while it is written: no end of the run leaves
  // it behind, and a later start removes it when its run is gone.
  flock(fd, LOCK_EX | LOCK_NB);
  ending::register_work_file(temp);
  struct stat made{};
  // The device and inode are noted because _FOPEN opens the file again by name; the check after
  // writing confirms that the name still leads to the file made here.
  fstat(fd, &made);
  std::string dos_temp = dos::to_dos(temp);
  farptr f = dos_temp.empty() ? 0 : _FOPEN(dos_temp.c_str(), "wb");
  bool ok = f != 0 && _SAVE_COMMONS(ef::area_list(), f) == 1;
  // A failed close counts as a failed save, since buffered bytes may be lost at that point.
  if (f != 0 && _FCLOSE(f) != 0) ok = false;
  struct stat now{};
  if (ok && (lstat(temp.c_str(), &now) != 0 || now.st_ino != made.st_ino || now.st_dev != made.st_dev)) ok = false;
  // Written out before it replaces the old state.
  if (ok && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  // The descriptor is closed whatever ok says, which also drops the lock.
  if (close(fd) != 0 && errno != EINTR) ok = false;
  // The rename replaces the old state in one step, so the name leads to either the old file or the
  // complete new one.
  if (ok && std::rename(temp.c_str(), target.native.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  // The name stays registered until the file has been renamed or removed.
  ending::forget_work_file(temp);
  return ok;
}

}  // namespace

// Operation 1 saves and 0 restores; other values do nothing.
void inherited_state_step(int32_t operation) {
  if (operation != 0 && operation != 1) return;
  if (ef::area_list() == nullptr) return;
  const std::string name = file_name();
  if (operation == 1) {
    if (!save(name)) say(msgno::STATE_NOT_SAVED);
    return;
  }
  // Only a regular file is read: a FIFO of that name would hold the
  // engine for good.
  dos::Resolved where = dos::resolve(name, dos::Want::Existing);
  struct stat st {};
  // stat follows links, so a link to a regular file passes. A missing file is not reported here
  // but falls through to the failed open below.
  if (where.error == 0 && where.device == dos::Device::None && ::stat(where.native.c_str(), &st) == 0 &&
      !S_ISREG(st.st_mode)) {
    say(msgno::SAVED_STATE_INVALID);
    return;
  }
  farptr f = _FOPEN(name.c_str(), "rb");
  if (f == 0) {
    say(msgno::NO_SAVED_STATE);
    return;
  }
  const int16_t restored = _RESTORE_COMMONS(ef::area_list(), f);
  // Closed whether or not the restore worked, before the message is shown.
  _FCLOSE(f);
  if (restored != 1) say(msgno::SAVED_STATE_INVALID);
}

}  // namespace qn::steps
