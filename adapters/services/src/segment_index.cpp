// Segment-index descriptions: see qn/adapt/segment_index.h.
#include "qn/adapt/segment_index.h"

#include <algorithm>
#include <cstring>

#include "qn/adapt/conversion.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/join_set.h"
#include "qn/mem.h"

namespace hr = qn::adapt::hr;
namespace seg = qn::adapt::seg;
namespace fc = qn::adapt::filctl;
namespace rq = qn::adapt::request;

namespace {

// Map positions count from 1, so word i lies at map + kMapWordBytes * (i - 1). There is no range
// check: i must be at least 1 and within the map.
uint16_t map_word(const uint8_t* d, uint32_t map, int i) { return qn::ld<uint16_t>(d + map + hr::kMapWordBytes * uint32_t(i - 1)); }
void set_map_word(uint8_t* d, uint32_t map, int i, int v) {
  qn::st<uint16_t>(d + map + hr::kMapWordBytes * uint32_t(i - 1), uint16_t(v));
}

// Blanks and zeros may be mixed; both mean that the name was not filled in.
bool blank_or_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// Size of a description: the fixed part, then for each segment 96 bytes of table entries and the
// two caller areas. The 96 has to cover kFileBytes plus kPhysicalBytes, by which _NTHR lays the
// tables out. With 3 segments and areas of 10 and 20 bytes this is AREAS + 3 * 126 = AREAS + 378.
uint32_t area_bytes(int segments, int c, int d) { return hr::AREAS + uint32_t(segments) * (96u + uint32_t(c + d)); }

}  // namespace

// Finds the 8-byte identifier for a file, counted from 1. The file's own entry wins; otherwise the
// default entries are searched in table order. The result is set to blanks first, so it stays
// blank when nothing applies, and it gets no ending zero.
QN_EXPORT void NTHRID(const uint8_t* first_entry, const int32_t* file, const uint8_t* request, char* identifier) {
  if (identifier == nullptr) return;
  std::memset(identifier, ' ', 8);
  if (first_entry == nullptr || file == nullptr || *file < 1) return;
  const uint8_t* own = first_entry + fc::kEntryBytes * uint32_t(*file - 1);
  if (!blank_or_zero(own + fc::IDENTIFIER, 8)) {
    std::memcpy(identifier, own + fc::IDENTIFIER, 8);
    return;
  }
  // The default entries, in order, of the request's file-control table.
  const uint32_t table = request ? rq::FILE_CONTROL.get(request) : 0;
  const uint8_t* t = table ? qn::mem::ptr(table, fc::ENTRIES) : nullptr;
  const int32_t count = t ? fc::COUNT.get(t) : 0;
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* e = first_entry + fc::kEntryBytes * uint32_t(k);
    if (fc::MARKER.get(e) != fc::kDefault) continue;
    const uint8_t* name = e + fc::DEFAULT_NAME;
    // A default without a name fits every file, and one with a name must equal the file's match
    // word. Either ends the search, so the order of the entries decides between them.
    if (blank_or_zero(name, 8) || std::memcmp(name, own + fc::MATCH_WORD, 8) == 0) {
      std::memcpy(identifier, e + fc::IDENTIFIER, 8);
      return;
    }
    // A lone asterisk is only a fallback: the search goes on, and a later fitting default
    // overwrites it. Among several asterisk entries the last one stands.
    if (name[0] == '*' && blank_or_zero(name + 1, 7)) std::memcpy(identifier, e + fc::IDENTIFIER, 8);
  }
}

// Builds the description of the segments selected in mask as one block and returns its far pointer
// in place, or 0 when it cannot be built. file_area and physical_area are the bytes reserved for
// the caller beside each file and each physical file. The block belongs to the caller, who
// releases it with _NTHRDRP.
QN_EXPORT void _NTHR(const uint8_t* mask, const uint8_t* request, int16_t file_area, int16_t physical_area,
                     uint32_t* place) {
  if (place == nullptr) return;
  *place = 0;
  if (mask == nullptr || request == nullptr || file_area < 0 || physical_area < 0) return;
  const uint8_t* table = qn::mem::ptr(rq::SEGMENT_TABLE.get(request), 2);
  const uint8_t* segments = qn::mem::ptr(rq::FIRST_SEGMENT.get(request), seg::kBytes);
  if (table == nullptr || segments == nullptr) return;
  const int n_segments = std::clamp<int>(qn::ld<int16_t>(table), 0, hr::kMaxSegments);
  // The first look asked for a single entry; now that the count is known, the pointer is taken
  // again for the whole table.
  segments = qn::mem::ptr(rq::FIRST_SEGMENT.get(request), seg::kBytes * uint32_t(std::max(n_segments, 1)));
  const uint32_t bytes = area_bytes(n_segments, file_area, physical_area);
  // All parts are addressed through one selector, so a description larger than one unit is
  // refused, just like a failed allocation.
  const uint16_t sel = bytes <= qn::mem::kUnit ? qn::mem::alloc(bytes) : 0;
  if (sel == 0 || segments == nullptr) {
    if (sel) qn::mem::free(sel);
    return;
  }
  const uint32_t area = qn::mkfp(sel, 0);
  uint8_t* d = qn::mem::ptr(area, bytes);
  // Order of the tables behind the fixed part: files, physical files, file areas, physical areas.
  // Each has room for n_segments entries, which is enough because a segment starts at most one
  // file and a file adds at most one physical file.
  const uint32_t files_at = hr::AREAS, physical_at = files_at + hr::kFileBytes * uint32_t(n_segments),
                 file_areas_at = physical_at + hr::kPhysicalBytes * uint32_t(n_segments),
                 physical_areas_at = file_areas_at + uint32_t(file_area) * uint32_t(n_segments);
  hr::TO_INDEX.set(d, qn::mem::add(area, hr::MAP_TO_INDEX));
  hr::TO_SEGMENT.set(d, qn::mem::add(area, hr::MAP_TO_SEGMENT));
  hr::TO_FILE.set(d, qn::mem::add(area, hr::MAP_TO_FILE));
  hr::FILES.set(d, qn::mem::add(area, files_at));
  hr::PHYSICAL.set(d, qn::mem::add(area, physical_at));
  hr::SEGMENT_TABLE.set(d, rq::SEGMENT_TABLE.get(request));
  hr::FIRST_SEGMENT.set(d, rq::FIRST_SEGMENT.get(request));
  hr::FIELD_BLOCK.set(d, rq::FIELD_BLOCK.get(request));
  hr::FIRST_DESCRIPTOR.set(d, rq::FIRST_DESCRIPTOR.get(request));
  hr::FILE_CONTROL.set(d, rq::FILE_CONTROL.get(request));
  hr::REQUEST.set(d, qn::mem::far(request));

  int n = 0;
  for (int k = 1; k <= n_segments; ++k) {
    // Numbers the selected segments without gaps and keeps both directions. With bits 2 and 5 set,
    // segment 2 gets index 1 and segment 5 index 2, while the other map gives 2 and 5 back. Words
    // of unselected segments are not written here; a zero there is read below as not selected.
    if (!qn::adapt::test_bit(mask, k)) continue;
    ++n;
    set_map_word(d, hr::MAP_TO_INDEX, k, n);
    set_map_word(d, hr::MAP_TO_SEGMENT, n, k);
  }
  hr::COUNT.set(d, n);

  const uint32_t fct = rq::FILE_CONTROL.get(request);
  const uint8_t* fctl = fct ? qn::mem::ptr(fct, fc::ENTRIES) : nullptr;
  const int32_t fcount = fctl ? fc::COUNT.get(fctl) : 0;
  // The header alone was needed for the count; the pointer is taken again to span all entries.
  fctl = fctl ? qn::mem::ptr(fct, fc::ENTRIES + fc::kEntryBytes * uint32_t(std::max(fcount, 0))) : nullptr;
  const uint32_t jt = rq::JOIN_TABLE.get(request);
  const uint8_t* joins = jt ? qn::mem::ptr(jt, qn::adapt::jointab::PREFIXES) : nullptr;
  const int32_t prefixes = joins ? qn::adapt::jointab::PREFIX_COUNT.get(joins) : 0;
  joins = prefixes > 0 ? qn::mem::ptr(jt, qn::adapt::jointab::PREFIXES + qn::adapt::jointab::kPrefixBytes * uint32_t(prefixes))
                       : nullptr;
  int files = 0, physical = 0, next_prefix = 0;
  for (int i = 1; i <= n; ++i) {
    const int s = map_word(d, hr::MAP_TO_SEGMENT, i);
    const uint8_t* e = seg::entry(segments, s);
    const int parent = seg::PARENT.get(e);
    const int parent_index = parent >= 1 && parent <= n_segments ? map_word(d, hr::MAP_TO_INDEX, parent) : 0;
    // A segment starts a new file when it is the first selected one, stands at level 1, has no
    // parent, has a key field of its own, or its parent is not selected. Otherwise it shares the
    // file of its parent.
    const bool starts = i == 1 || seg::LEVEL.get(e) == 1 || parent == 0 || seg::OWN_KEY_FIELD.get(e) != 0 ||
                        parent_index == 0;
    if (!starts) {
      // Needs the parent at a lower index than the child, as its file word must already be filled.
      set_map_word(d, hr::MAP_TO_FILE, i, map_word(d, hr::MAP_TO_FILE, parent_index));
      continue;
    }
    ++files;
    set_map_word(d, hr::MAP_TO_FILE, i, files);
    uint8_t* f = d + files_at + hr::kFileBytes * uint32_t(files - 1);
    const int32_t file_number = seg::FILE_NUMBER.get(e);
    hr::FILE_NUMBER.set(f, file_number);
    hr::FILE_FIRST_INDEX.set(f, i);
    if (file_area > 0) hr::FILE_AREA.set(f, qn::mem::add(area, file_areas_at + uint32_t(file_area) * uint32_t(files - 1)));
    const uint8_t* fe = fctl && file_number >= 1 && file_number <= fcount
                            ? fctl + fc::ENTRIES + fc::kEntryBytes * uint32_t(file_number - 1)
                            : nullptr;
    static const uint8_t kBlank[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const uint8_t* name = fe ? fe + fc::FILE_NAME : kBlank;
    // The search resumes behind the last prefix taken, so a file that occurs twice gets two
    // different prefixes. If A stands at positions 0 and 2, its first occurrence takes 0 and the
    // next one 2. Without a match next_prefix stays where it was.
    for (int p = next_prefix; joins && p < prefixes; ++p) {
      const uint8_t* pe = joins + qn::adapt::jointab::kPrefixBytes * uint32_t(p);
      if (std::memcmp(pe + qn::adapt::jointab::PREFIX_FILE, name, 8) != 0) continue;
      std::memcpy(f + hr::FILE_PREFIX, pe + qn::adapt::jointab::PREFIX_TEXT, 4);
      // Drops trailing blanks and zeros from the length only: "T1" followed by two blanks gives 2,
      // an all-blank prefix 0.
      int len = 4;
      while (len > 0 && (f[hr::FILE_PREFIX + len - 1] == ' ' || f[hr::FILE_PREFIX + len - 1] == 0)) --len;
      hr::FILE_PREFIX_LENGTH.set(f, len);
      next_prefix = p + 1;
      break;
    }
    int found = 0;
    // Files with the same name share one physical entry. Segments without a file-control entry
    // carry a blank name and so meet in one entry too.
    for (int p = 1; p <= physical; ++p)
      if (std::memcmp(d + physical_at + hr::kPhysicalBytes * uint32_t(p - 1) + hr::PHYSICAL_NAME, name, 8) == 0) found = p;
    if (found == 0) {
      found = ++physical;
      uint8_t* pe = d + physical_at + hr::kPhysicalBytes * uint32_t(found - 1);
      std::memcpy(pe + hr::PHYSICAL_NAME, name, 8);
      std::memcpy(pe + hr::PHYSICAL_WORD, fe ? fe + fc::MATCH_WORD : kBlank, 8);
      const int32_t number = file_number;
      NTHRID(fctl ? fctl + fc::ENTRIES : nullptr, &number, request, reinterpret_cast<char*>(pe + hr::PHYSICAL_IDENTIFIER));
      if (physical_area > 0)
        hr::PHYSICAL_AREA.set(pe, qn::mem::add(area, physical_areas_at + uint32_t(physical_area) * uint32_t(found - 1)));
    }
    hr::FILE_PHYSICAL.set(f, qn::mem::add(area, physical_at + hr::kPhysicalBytes * uint32_t(found - 1)));
  }
  hr::FILE_COUNT.set(d, files);
  hr::PHYSICAL_COUNT.set(d, physical);
  *place = area;
}

namespace {

// Releases a chain of nodes: along NEXT by the loop, down each SUB by recursion. Both links are
// read before the node is freed, since they lie inside it. The guard bounds the steps along one
// chain.
void free_nodes(uint32_t node) {
  for (int guard = 0; node != 0 && guard < 100000; ++guard) {
    const uint8_t* p = qn::mem::ptr(node, 16);
    if (p == nullptr) return;
    const uint32_t next = hr::NODE_NEXT.get(p);
    free_nodes(hr::NODE_SUB.get(p));
    qn::mem::free(qn::fpsel(node));
    node = next;
  }
}

}  // namespace

// Releases a description with all that hangs on it. The main block goes last because it holds the
// pointers to the rest. The place is then zeroed, so a repeated call does nothing.
QN_EXPORT void _NTHRDRP(uint32_t* place) {
  if (place == nullptr || *place == 0) return;
  uint8_t* d = qn::mem::ptr(*place, hr::AREAS);
  if (d != nullptr) {
    for (int i = 0; i < hr::kMaxSegments; ++i)
      if (const uint32_t a = qn::ld<uint32_t>(d + hr::ATTACHED + 4 * uint32_t(i))) qn::mem::free(qn::fpsel(a));
    if (const uint32_t t = hr::SECOND_TABLE.get(d)) {
      const int n = hr::COUNT.get(d);
      uint8_t* s = qn::mem::ptr(t, hr::kSecondBytes * uint32_t(std::max(n, 1)));
      for (int i = 0; s && i < n; ++i) {
        uint8_t* e = s + hr::kSecondBytes * uint32_t(i);
        free_nodes(hr::SECOND_NODES.get(e));
        // A copy is enough for _NTJDRP to work on, as the entry itself goes away with the table
        // just below.
        uint32_t set = hr::SECOND_JOIN_SET.get(e);
        _NTJDRP(&set);
      }
      qn::mem::free(qn::fpsel(t));
    }
  }
  qn::mem::free(qn::fpsel(*place));
  *place = 0;
}

// Adds the second table, one entry for each selected segment plus area bytes for the caller, to a
// description made by _NTHR. Returns 0 when done and 1 on failure; entries behind the failing one
// are then left unfilled.
QN_EXPORT int32_t _NTHRBAC(int16_t area, int32_t join_mode, uint32_t description) {
  uint8_t* d = qn::mem::ptr(description, hr::AREAS);
  if (d == nullptr || area < 0) return 1;
  const int n = hr::COUNT.get(d);
  const uint32_t bytes = uint32_t(std::max(n, 1)) * (hr::kSecondBytes + uint32_t(area));
  const uint16_t sel = bytes <= qn::mem::kUnit ? qn::mem::alloc(bytes) : 0;
  if (sel == 0) return 1;
  const uint32_t table = qn::mkfp(sel, 0);
  uint8_t* t = qn::mem::ptr(table, bytes);
  // Hung in the description before the later steps can fail, so _NTHRDRP finds the table even
  // after a return of 1.
  hr::SECOND_TABLE.set(d, table);
  const uint8_t* table_block = qn::mem::ptr(hr::SEGMENT_TABLE.get(d), 2);
  const int n_segments = table_block ? std::clamp<int>(qn::ld<int16_t>(table_block), 1, hr::kMaxSegments) : 1;
  const uint8_t* segments = qn::mem::ptr(hr::FIRST_SEGMENT.get(d), seg::kBytes * uint32_t(n_segments));
  const uint8_t* descriptors = qn::mem::ptr(hr::FIRST_DESCRIPTOR.get(d), qn::adapt::fd::kBytes);
  const uint8_t* request = qn::mem::ptr(hr::REQUEST.get(d), 512);
  if (segments == nullptr || descriptors == nullptr) return 1;
  if (n > 0) hr::SECOND_FLAGS.set(t, 4);
  for (int i = 1; i <= n; ++i) {
    uint8_t* e = t + hr::kSecondBytes * uint32_t(i - 1);
    const int s = map_word(d, hr::MAP_TO_SEGMENT, i);
    const uint8_t* se = seg::entry(segments, s);
    // The caller areas follow the last entry. With n = 3 and area = 20, the third one starts at 3
    // * kSecondBytes + 40.
    if (area > 0) hr::SECOND_AREA.set(e, qn::mem::add(table, hr::kSecondBytes * uint32_t(n) + uint32_t(area) * uint32_t(i - 1)));
    const int type = seg::TYPE.get(se);
    int32_t flags = hr::SECOND_FLAGS.get(e);
    if (type == 3 || type == 5 || type == 8 || type == 9 || type == 12) flags |= 1;
    std::memcpy(e + hr::SECOND_NAME, se + seg::NAME, 8);
    const int first = seg::FIRST_FIELD.get(se);
    descriptors = qn::mem::ptr(hr::FIRST_DESCRIPTOR.get(d), qn::adapt::fd::kBytes * uint32_t(std::max(first, 1)));
    if (descriptors == nullptr) return 1;
    hr::SECOND_FIRST_OFFSET.set(e, qn::adapt::fd::INTERNAL_OFFSET.get(qn::adapt::fd::field(descriptors, std::max(first, 1))));
    const int parent = seg::PARENT.get(se);
    const int pi = parent >= 1 && parent <= n_segments ? map_word(d, hr::MAP_TO_INDEX, parent) : 0;
    if (pi > 0) {
      uint8_t* pe = t + hr::kSecondBytes * uint32_t(pi - 1);
      hr::SECOND_PARENT_INDEX.set(e, pi);
      hr::SECOND_PARENT.set(e, qn::mem::add(table, hr::kSecondBytes * uint32_t(pi - 1)));
      // Marks this entry in its parent and in all further ancestors. In a chain 1, 2, 3 entry 3
      // sets bit 3 in entries 2 and 1. The walk ends at an entry with parent index 0 and relies on
      // the ancestors having been filled in earlier rounds.
      for (int a = pi; a > 0;) {
        uint8_t* ae = t + hr::kSecondBytes * uint32_t(a - 1);
        qn::adapt::set_bit(ae + hr::SECOND_DESCENDANTS, i);
        a = hr::SECOND_PARENT_INDEX.get(ae);
      }
      hr::SECOND_FLAGS.set(pe, 0);
    }
    hr::SECOND_RECORD_LENGTH.set(e, seg::RECORD_LENGTH.get(se));
    hr::SECOND_FIRST_FIELD.set(e, first);
    // Both ends count: fields 5 to 9 give 5.
    hr::SECOND_FIELD_COUNT.set(e, seg::LAST_FIELD.get(se) - first + 1);
    flags |= 2;
    uint32_t set = 0;
    const uint8_t* all_descriptors = qn::mem::ptr(hr::FIRST_DESCRIPTOR.get(d), qn::adapt::fd::kBytes);
    if (_NTJSET(s, segments, all_descriptors, request, join_mode, &set) != 0) {
      hr::SECOND_FLAGS.set(e, flags);
      return 1;
    }
    // Success with a zero set means that there is no join set, and bit 4 is not added.
    if (set != 0) {
      // Stored before the test, so that _NTHRDRP releases the set even when _NTJSTST rejects it.
      hr::SECOND_JOIN_SET.set(e, set);
      if (_NTJSTST(all_descriptors, set) != 0) {
        hr::SECOND_FLAGS.set(e, flags);
        return 1;
      }
      flags |= 4;
    }
    hr::SECOND_FLAGS.set(e, flags);
  }
  return 0;
}
