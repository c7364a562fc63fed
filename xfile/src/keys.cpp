// The adapter's keys (context.h): key fields found in the master's
// description, their key entries, parts, segments and paths, the key path
// a top segment reads on, its key ranges, and the key operations of the
// readers.
#include <algorithm>
#include <cstring>

#include "context.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/join_set.h"
#include "qn/adapt/key_range.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/segment_index.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/xfile/acx.h"
#include "qn/xfile/vsamx.h"

namespace qn::xfile {
namespace {

namespace fd = adapt::fd;

// Codes handed to build_error together with the name of the field, segment or file concerned; the
// routine that reports one then returns 1, which stops the build.
constexpr int32_t kAliasNotGroup = adapt::external_message(msgno::VX_KEY_ALIAS_NOT_GROUP);
constexpr int32_t kComponentMissing = adapt::external_message(msgno::VX_KEY_COMPONENT_MISSING);
constexpr int32_t kJoinKeyMissing = adapt::external_message(msgno::VX_JOIN_KEY_MISSING);
constexpr int32_t kChildKeyShort = adapt::external_message(msgno::VX_CHILD_KEY_SHORT);
constexpr int32_t kPrivateNoKeys = adapt::external_message(msgno::VX_PRIVATE_NO_KEYS);
constexpr int32_t kKeysDoNotCover = adapt::external_message(msgno::VX_KEYS_DO_NOT_COVER);
constexpr int32_t kNoStorage = adapt::external_message(msgno::VX_NO_STORAGE);

std::string chars(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
// Names and aliases come back at their full 12 characters with the trailing blanks kept, so
// whatever is compared with them must be padded to the same width.
std::string field_name(const FileContext& c, int32_t f) { return chars(c.field(f), 12); }
std::string alias(const FileContext& c, int32_t f) { return chars(c.field(f) + fieldkey::ALIAS, 12); }
bool is_group(const FileContext& c, int32_t f) { return (fieldkey::FLAGS.get(c.field(f)) & fieldkey::kGroup) != 0; }
bool is_member(const FileContext& c, int32_t f) { return (fieldkey::FLAGS.get(c.field(f)) & fieldkey::kMember) != 0; }
// Any nonzero ALTERNATE value counts. In fvnewk the mark makes a key an alternate one, and an
// unmarked key is taken as the segment's primary key.
bool marked(const FileContext& c, int32_t f) { return fieldkey::ALTERNATE.get(c.field(f)) != 0; }
int32_t offset(const FileContext& c, int32_t f) { return fd::EXTERNAL_OFFSET.get(c.field(f)); }
int32_t length(const FileContext& c, int32_t f) { return fd::ACTUAL_LENGTH.get(c.field(f)); }
// A string shorter than the prefix compares unequal, so it answers false without reading past its
// end.
bool starts(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The key entry's length as its parts give it, for the primary-key
// comparisons between a child and its parent.
int32_t key_length(FileContext& c, int32_t entry) { return entry == 0 ? 0 : c.key(entry).length; }

// This wrapper and the next add trace lines around the call and hand its return code through
// unchanged.
int32_t traced_fvnewk(FileContext& c, int32_t k, int32_t field, int32_t kind) {
  QN_VXTRACE(c, "Routine fvnewk is called seg = %d fld = %d\n", int(c.at(k).segment), int(field));
  const int32_t r = fvnewk(c, k, field, kind);
  QN_VXTRACE(c, "Return from fvnewk rc = %d\n", int(r));
  return r;
}

int32_t traced_fvnewfk(FileContext& c, int32_t k, int32_t entry, int32_t field, int32_t kind, bool first) {
  QN_VXTRACE(c, "Routine fvnewfk is called fld = %d\n", int(field));
  const int32_t r = fvnewfk(c, k, entry, field, kind, first);
  QN_VXTRACE(c, "Return from fvnewfk rc = %d\n", int(r));
  return r;
}

}  // namespace

// Finds the keys of every file: it settles the file's top segment, scans the fields of its
// segments, then fixes the access method and makes sure that the file has a path. Returns 0, or 1
// as soon as an error has been reported, which leaves the model half built. It must run before
// fvstrk, which turns the key parts made here into path segments.
int32_t fvkfld(FileContext& c) {
  for (size_t fi = 0; fi < c.files.size(); ++fi) {
    FileEntry& f = c.files[fi];
    const int32_t file = int32_t(fi + 1);
    // A dummy segment has no records of its own to read, so the next segment of the same file
    // takes its place as the file's top. If no later one exists, first_index stays as it was.
    if (f.first_index != 0 && (c.at(f.first_index).flags_b & fb::kDummy)) {
      for (int32_t k = f.first_index + 1; k <= c.index_count(); ++k)
        if (has(f.segments, k)) {
          f.first_index = k;
          break;
        }
    }
    // The segments of a FIX file are passed over below: their fields are not searched for keys and
    // their record length is not computed here.
    const bool fix = starts(f.type_word, "FIX");
    for (int32_t k = 1; k <= c.index_count(); ++k) {
      if (!has(f.segments, k)) continue;
      Descriptor& d = c.at(k);
      if (fix || (d.flags_b & fb::kDummy)) continue;
      // Last field that counts towards the record length; an assembled key in this place moves it
      // back by one.
      int32_t last_used = d.first_field + d.field_count - 1;
      for (int32_t fl = d.first_field; fl < d.first_field + d.field_count; ++fl) {
        const std::string a = alias(c, fl);
        if (is_group(c, fl)) {
          // Stays -1 for a group that is no key. The alias is tested before the mark, so a marked
          // group with a "KEY " alias is still kKeyGroup; fvnewk reads the mark again to tell
          // primary from alternate.
          int32_t kind = -1;
          if (starts(a, "DKEY")) {
            kind = kKeyAssembled;
            // The assembled key is not part of the record.
            if (fl == last_used) --last_used;
          } else if (starts(a, "KEY ")) {
            kind = kKeyGroup;
          } else if (marked(c, fl)) {
            kind = kKeyMarkedGroup;
          }
          if (kind >= 0 && traced_fvnewk(c, k, fl, kind) != 0) return 1;
        } else {
          // The blank belongs to the prefix: "KEY" followed by a blank is refused on a plain
          // field, while an alias such as KEYNO is an ordinary one.
          if (starts(a, "KEY ")) {
            build_error(c, kAliasNotGroup, field_name(c, fl));
            return 1;
          }
          // A plain field becomes a key only through its mark, so fvnewk treats it as an alternate
          // key.
          if (marked(c, fl) && traced_fvnewk(c, k, fl, kKeyField) != 0) return 1;
        }
      }
      // fvnewfk sets kJoinMatched when a key part is one of the join's fields. A cross-referenced
      // segment that has keys but no such part cannot be reached from its host by key.
      if (d.key_count > 0 && (d.flags_a & fa::kCrossReference) && !(d.flags_b & fb::kJoinMatched)) {
        build_error(c, kJoinKeyMissing, d.xref_field > 0 ? field_name(c, d.xref_field) : d.name);
        return 1;
      }
      // Measured from the segment's own first field, since offsets need not start at 0: a first
      // field at 100 and a last one at 176 with length 4 give 176 + 4 - 100 = 80.
      if (last_used >= d.first_field)
        d.record_length = offset(c, last_used) + length(c, last_used) - offset(c, d.first_field);
    }
    if (f.first_index == 0) continue;
    Descriptor& top = c.at(f.first_index);
    // Without keys on the top segment the file can only be read in sequence. It still gets a path
    // under its own name if its other segments made none.
    if (top.key_count == 0) {
      if (f.type_word == "PRIVATE ") {
        build_error(c, kPrivateNoKeys, f.name);
        return 1;
      }
      if (fix) f.access_method = kFix;
      else if (starts(f.type_word, "VSAM")) f.access_method = kSequentialVsam;
      if (f.first_path == 0) {
        PathEntry p;
        p.name = f.name;
        p.file = file;
        c.path_entries.push_back(p);
        f.first_path = int32_t(c.path_entries.size());
      }
    } else if (top.primary_key == 0) {
      // Keys, but only alternate ones: the records are read by a path of
      // the file's own, with no key of its own.
      PathEntry p;
      p.name = f.name;
      p.file = file;
      c.path_entries.push_back(p);
      const int32_t path = int32_t(c.path_entries.size());
      if (f.first_path == 0) f.first_path = path;
      if (starts(f.type_word, "VSAM")) f.access_method = kKeyed;
      KeyEntry e;
      // This entry has no field, no parts and length 0. fvstrk therefore passes over it, fvrngb
      // finds no part to build ranges from, and the segment's children see a parent key of length
      // 0.
      e.path = path;
      e.index = f.first_index;
      c.key_entries.push_back(e);
      const int32_t n = int32_t(c.key_entries.size());
      ++top.key_count;
      if (top.first_key_entry == 0) top.first_key_entry = n;
      // Filling both fields lets later code use the top segment's primary and current key without
      // testing for 0.
      top.primary_key = top.current_key = n;
      f.primary_path = path;
    }
    // Either no segment has a primary key or all but the dummy must have one. With three segments
    // of which one is a dummy, two primary keys pass (2 + 1 = 3), while a single one fails (1 + 1
    // = 2).
    if (f.primary_key_count != 0 && f.primary_key_count + f.dummy != f.segment_count) {
      build_error(c, kKeysDoNotCover, f.name);
      return 1;
    }
    // Comes last so that it replaces whichever method was chosen above.
    if (f.type_word == "PRIVATE ") f.access_method = kPrivate;
  }
  // The file entries' caller areas of the segment-index description.
  const uint8_t* d = c.seg_index != 0 ? mem::ptr(c.seg_index, adapt::hr::AREAS) : nullptr;
  const int32_t described = d != nullptr ? adapt::hr::FILE_COUNT.get(d) : 0;
  // Bounded by both counts, because the description and the model are separate tables that are
  // matched by position alone.
  for (int32_t fi = 1; fi <= described && fi <= int32_t(c.files.size()); ++fi) {
    const uint8_t* entry = mem::ptr(mem::add(adapt::hr::FILES.get(d), int64_t(adapt::hr::kFileBytes) * (fi - 1)),
                                    adapt::hr::kFileBytes);
    uint8_t* area = entry != nullptr ? mem::ptr(adapt::hr::FILE_AREA.get(entry), kCallerAreaBytes) : nullptr;
    // A file entry without a reachable caller area is skipped; the caller then simply gets no
    // answer for that file.
    if (area == nullptr) continue;
    const FileEntry& f = c.files[size_t(fi - 1)];
    // Copies eight characters whatever the string's length, so type_word must be kept padded with
    // blanks, as in "PRIVATE ".
    std::memcpy(area + callerarea::TYPE_WORD, f.type_word.data(), 8);
    callerarea::PRIMARY_KEYS.set(area, f.primary_key_count);
  }
  return 0;
}

// Adds one key to segment k: the entry first, then its path through fvnewi, then its parts through
// fvnewfk. The order matters, as both helpers look the entry up by its number. Returns 1 after a
// reported error, with what was added so far left in the model.
int32_t fvnewk(FileContext& c, int32_t k, int32_t field, int32_t kind) {
  Descriptor& d = c.at(k);
  FileEntry& f = c.file_of(k);
  // The limit is on the total over all segments, so one segment may hold more than kKeysPerIndex
  // keys while others hold fewer.
  if (int32_t(c.key_entries.size()) >= kKeysPerIndex * c.index_count()) {
    build_error(c, kNoStorage, "");
    return 1;
  }
  KeyEntry e;
  e.length = length(c, field);
  e.kind = kind;
  e.index = k;
  e.field = field;
  if (e.length > kMaxKeyLength) {
    // A key must fit a key area.
    build_error(c, kKeyNotOnPath, field_name(c, field));
    return 1;
  }
  // The path is named by the alias's first eight characters. For an assembled key the leading D is
  // dropped, so DKEYEMP_ID gives the path name KEYEMP_I.
  std::string path_name = alias(c, field).substr(0, 8);
  if (kind == kKeyAssembled) {
    e.assembled_offset = offset(c, field);
    // Adds up the room that the assembled keys take behind the record; fvputk uses the sum as the
    // end of the buffer it may write.
    d.assembled_keys += e.length;
    path_name = alias(c, field).substr(1, 8);
  }
  c.key_entries.push_back(e);
  const int32_t n = int32_t(c.key_entries.size());
  ++d.key_count;
  // fvent and fvputk walk key_count entries onwards from this number.
  if (d.first_key_entry == 0) d.first_key_entry = n;
  const bool primary = !marked(c, field);
  QN_VXTRACE(c, "Routine fvnewi is called \n");
  fvnewi(c, n, path_name, primary);
  QN_VXTRACE(c, "Return from fvnewi \n");
  if (primary) {
    d.primary_key = n;
    // The first primary key becomes the current one, but fvnewfk may still replace it below with
    // the key that matches the join.
    if (d.current_key == 0) d.current_key = n;
    ++f.primary_key_count;
  }
  if (int32_t r = traced_fvnewfk(c, k, n, field, kind, true)) return r;
  // A group's members follow it directly in the field table, so the walk ends at the first field
  // without the member flag or at the segment's end. A plain key field is its own single part.
  if (kind != kKeyField) {
    for (int32_t m = field + 1; m < d.first_field + d.field_count && is_member(c, m); ++m)
      if (int32_t r = traced_fvnewfk(c, k, n, m, kind, false)) return r;
  }
  return 0;
}

// Places a key entry on the path of its name within its file, making the path if there is none
// yet. Keys of several segments with the same name thus share one path, whose key length is the
// longest among them.
int32_t fvnewi(FileContext& c, int32_t entry, const std::string& name, bool primary) {
  KeyEntry& e = c.key(entry);
  const int32_t file = c.at(e.index).file_entry;
  FileEntry& f = c.files[size_t(file - 1)];
  // Names are compared at exactly eight characters, so a shorter one is padded and a longer one
  // cut before the search.
  std::string n8 = name;
  n8.resize(8, ' ');
  if (f.first_path != 0) {
    for (int32_t p = f.first_path; p <= int32_t(c.path_entries.size()); ++p) {
      PathEntry& pe = c.path(p);
      // The paths of all files lie in one table, so the same name under another file must not
      // match.
      if (pe.file != file || pe.name != n8) continue;
      pe.key_length = std::max(pe.key_length, e.length);
      e.path = p;
      return 0;
    }
  }
  PathEntry pe;
  pe.name = n8;
  pe.file = file;
  pe.key_length = e.length;
  c.path_entries.push_back(pe);
  const int32_t p = int32_t(c.path_entries.size());
  if (f.first_path == 0) f.first_path = p;
  if (primary) f.primary_path = p;
  e.path = p;
  return 0;
}

// Appends one part to a key entry's chain. With `first` set on an assembled key the part is not
// the group itself but the field its alias names. Returns 1 after a reported error.
int32_t fvnewfk(FileContext& c, int32_t k, int32_t entry, int32_t field, int32_t kind, bool first) {
  Descriptor& d = c.at(k);
  int32_t part_field = field;
  if (kind == kKeyAssembled && first) {
    // An assembled key's first part is the field the group's alias names
    // after its "DKEY" (alias DKEYEMP_ID: the field EMP_ID).
    std::string wanted = alias(c, field).substr(4);
    // The alias has 12 characters, so 8 remain after "DKEY"; padding them back to 12 makes them
    // comparable with full names. DKEYEMP_ID leaves EMP_ID with two blanks, then with six.
    wanted.resize(12, ' ');
    part_field = 0;
    // The group itself is left out of the search, and the first field whose name or alias matches
    // is taken.
    for (int32_t f = d.first_field; f < d.first_field + d.field_count; ++f)
      if (f != field && (field_name(c, f) == wanted || alias(c, f) == wanted)) {
        part_field = f;
        break;
      }
    if (part_field == 0) {
      build_error(c, kComponentMissing, field_name(c, field));
      return 1;
    }
  }
  if (int32_t(c.key_parts.size()) >= kPartsPerIndex * c.index_count()) {
    build_error(c, kNoStorage, "");
    return 1;
  }
  KeyEntry& e = c.key(entry);
  KeyPart p;
  p.field = part_field;
  p.length = length(c, part_field);
  int32_t last = 0;
  // Finds the end of the chain, as parts must stay in key order: a part's offset is where the
  // previous one ends. For a group with members of 6 and 4 bytes the parts are the group (offset
  // 0, length 0), then offset 0 length 6, then offset 6 length 4.
  for (int32_t q = e.first_part; q != 0; q = c.part(q).next) last = q;
  p.offset = last == 0 ? 0 : c.part(last).offset + c.part(last).length;
  if (is_group(c, part_field)) p.length = 0;  // its members carry the bytes
  c.key_parts.push_back(p);
  const int32_t n = int32_t(c.key_parts.size());
  if (last == 0) e.first_part = n;
  else c.part(last).next = n;
  // An assembled key's length follows its parts and replaces the group's own length set by fvnewk.
  if (kind == kKeyAssembled) e.length = p.offset + p.length;
  if (d.join_set != 0 && !(d.flags_b & fb::kJoinMatched) && _NTJGET(part_field, d.join_set) != 0) {
    if (!marked(c, part_field) && !marked(c, field)) {
      build_error(c, kJoinKeyMissing, field_name(c, part_field));
      return 1;
    }
    // Only the first match counts: once the flag is set, later parts and keys of the segment no
    // longer move current_key.
    d.flags_b |= fb::kJoinMatched;
    d.current_key = entry;
  }
  return 0;
}

// Turns key parts into the segments of each path, then checks every primary key against its path
// and its parent. It relies on fvkfld having placed all keys. Returns 1 after a reported error,
// otherwise 0.
int32_t fvstrk(FileContext& c) {
  for (int32_t n = 1; n <= int32_t(c.key_entries.size()); ++n) {
    KeyEntry& e = c.key(n);
    if (e.path == 0 || e.first_part == 0) continue;
    PathEntry& pe = c.path(e.path);
    if (pe.first_segment != 0) continue;
    // The path's segments come from the first key placed on it; a later
    // key with another first part keeps to its own parts' checks.
    int32_t last = 0;
    for (int32_t p = e.first_part; p != 0;) {
      const KeyPart& first = c.part(p);
      KeySegment s;
      s.key_offset = first.offset;
      s.record_offset = offset(c, first.field);
      s.compare_class = fd::ACTUAL_TYPE.get(c.field(first.field));
      int32_t field = first.field;
      int32_t q = p;
      // Joins parts whose field numbers follow one another into a single segment, under the type
      // of the first. A group in field 5 with members 6 (6 bytes) and 7 (4 bytes) gives one
      // segment of length 10. An assembled key with parts in fields 1, 10 and 11 gives two: field
      // 1, then 10 with 11.
      for (; q != 0 && c.part(q).field == field; q = c.part(q).next, ++field)
        if (!is_group(c, c.part(q).field)) s.length += c.part(q).length;
      // A run made of nothing but a group has no bytes and leaves no segment.
      if (s.length > 0) {
        c.key_segments.push_back(s);
        const int32_t sn = int32_t(c.key_segments.size());
        if (last == 0) pe.first_segment = sn;
        else c.key_segment(last).next = sn;
        last = sn;
      }
      p = q;
    }
  }
  for (int32_t k = 1; k <= c.index_count(); ++k) {
    Descriptor& d = c.at(k);
    if (d.key_count == 0 || d.primary_key == 0) continue;
    const KeyEntry& pk = c.key(d.primary_key);
    if (pk.first_part == 0 || pk.path == 0) continue;
    const int32_t seg = c.path(pk.path).first_segment;
    int32_t first_field = c.part(pk.first_part).field;
    // A leading group part carries no bytes, so the place of its first member is the one compared.
    if (is_group(c, first_field) && c.part(pk.first_part).next != 0) first_field = c.part(c.part(pk.first_part).next).field;
    // All primary keys on a path must begin at the same place in the record, because the readers'
    // key operations take the offsets from the path and not from the segment's own parts.
    if (seg == 0 || c.key_segment(seg).record_offset != offset(c, first_field)) {
      build_error(c, kKeyNotOnPath, field_name(c, pk.field));
      return 1;
    }
    // Within one file a child's key starts with its parent's whole key. With a parent key of 4
    // bytes a child key of 7 passes and one of 3 fails. Segments reached through a cross reference
    // or the top key path are exempt.
    if (d.parent != 0 && c.at(d.parent).file_entry == d.file_entry &&
        !(d.flags_a & (fa::kCrossReference | fa::kTopKeyPath)) &&
        pk.length < key_length(c, c.at(d.parent).primary_key)) {
      build_error(c, kChildKeyShort, field_name(c, pk.field));
      return 1;
    }
  }
  return 0;
}

// --- key paths and ranges ------------------------------------------------

bool usable_relation(int32_t code) {
  // Only a test with one of these relation codes lets fvent choose a key. The filter is not
  // applied in fvrngb, which hands the segment's whole test chain on.
  switch (code) {
    case 1: case 2: case 5: case 6: case 7: case 8: case 13: case 14:
      return true;
    default:
      return false;
  }
}

namespace {

// The tests of engine segment s, in chain order.
template <typename F>
void each_test(const Screening& s, int32_t segment, F visit) {
  if (s.tests == 0 || s.first_test == nullptr) return;
  // Test numbers count from 1 in units of two bytes: number 21 lies at byte 40. A number of 0 or
  // less ends the chain, and the guard ends one that runs in a circle.
  for (int n = s.first_test[segment - 1], guard = 0; n > 0 && guard < 32768; ++guard) {
    const uint8_t* t = mem::ptr(mem::add(s.tests, 2 * int64_t(n - 1)), adapt::kr::kTestBytes);
    if (t == nullptr) return;
    visit(t);
    n = adapt::kr::TEST_NEXT.get(t);
  }
}

bool key_has_field(FileContext& c, int32_t entry, int32_t field) {
  // A part with a join length is passed over, so its field does not make the key a candidate.
  for (int32_t p = c.key(entry).first_part; p != 0; p = c.part(p).next)
    if (c.part(p).field == field && c.part(p).join_length == 0) return true;
  return false;
}

// The number of leading key bytes a segment shares with its parent; 0 at the top. The range and
// compare routines below leave these bytes to the parent.
int32_t parent_key_length(FileContext& c, const Descriptor& d) {
  return d.parent == 0 ? 0 : key_length(c, c.at(d.parent).primary_key);
}

// A key-range list's key length and number of ranges (0 without a list).
int32_t list_key_length(uint32_t list) {
  const uint8_t* l = list != 0 ? mem::ptr(list, adapt::kr::kListBytes) : nullptr;
  return l != nullptr ? adapt::kr::KEY_LENGTH.get(l) : 0;
}
int32_t list_ranges(uint32_t list) {
  const uint8_t* l = list != 0 ? mem::ptr(list, adapt::kr::kListBytes) : nullptr;
  return l != nullptr ? adapt::kr::RANGES.get(l) : 0;
}

}  // namespace

// Chooses the key each file's top segment is read on, then has fvrngb build the ranges of the
// file's segments. A nonzero code from fvrngb is passed straight up, including its 2 for "no
// record can match".
int32_t fvent(FileContext& c, const Screening& s) {
  // The field the request reads by (its request record +194), 0 = none.
  int32_t access_field = c.in.access_field;
  // A reachable request record overrides the context's own access field, even when it holds 0.
  if (c.in.request != nullptr)
    if (const uint8_t* rr = mem::ptr(request::REQUEST_RECORD.get(c.in.request), reqrec::kBytes))
      access_field = reqrec::ACCESS_FIELD.get(rr);
  for (int32_t k = 1; k <= c.index_count(); ++k) {
    Descriptor& d = c.at(k);
    if (!(d.flags_a & fa::kFileTop)) continue;
    if (c.file_of(k).access_method == kFix || d.key_count == 0) return 0;
    int32_t chosen = 0;
    for (int32_t e = d.first_key_entry; chosen == 0 && e < d.first_key_entry + d.key_count; ++e) {
      // With an access field given, the tests are not consulted: the first key that contains the
      // field wins.
      if (access_field > 0) {
        if (key_has_field(c, e, access_field)) chosen = e;
        continue;
      }
      // Keys are tried in entry order and the tests within each, so an earlier key wins even if a
      // later key's test stands first in the chain.
      each_test(s, d.segment, [&](const uint8_t* t) {
        if (chosen == 0 && usable_relation(adapt::kr::TEST_RELATION.get(t)) &&
            key_has_field(c, e, adapt::kr::TEST_FIELD.get(t)))
          chosen = e;
      });
    }
    // When nothing suits, the top segment is read on its primary key.
    d.current_key = chosen != 0 ? chosen : d.primary_key;
    const SegmentBits same = c.file_of(k).segments;
    for (int32_t j = k; j <= c.index_count(); ++j) {
      if (!has(same, j)) continue;
      if (int32_t r = fvrngb(c, j, s)) return r;
    }
  }
  return 0;
}

// Builds segment k's range list from the tests on its current key, part by part. The descriptor
// owns the list; it is released here before a new build and otherwise by release_model. Returns 0,
// 2 when the tests exclude every record, or the code of the failing list routine.
int32_t fvrngb(FileContext& c, int32_t k, const Screening& s) {
  Descriptor& d = c.at(k);
  bool any = false;
  each_test(s, d.segment, [&](const uint8_t*) { any = true; });
  // Without tests or a current key the segment has no new list to build, and any list already
  // there is left alone.
  if (!any || d.current_key == 0) return 0;
  ntltrel(&d.range_list);
  const int32_t covered = parent_key_length(c, d);
  int32_t last_count = 1;
  // Goes on to the next part only while the list just built has exactly one range. A part tested
  // for 5 or 7 gives two ranges, and the walk stops there.
  for (int32_t p = c.key(d.current_key).first_part; p != 0 && last_count == 1; p = c.part(p).next) {
    const KeyPart& part = c.part(p);
    // Parts inside the parent's key are fixed by the parent. With 4 bytes covered, the part at 0
    // of length 4 is skipped and the one at 4 of length 3 is used. A leading group part, with no
    // bytes, is skipped as well.
    if (part.offset + part.length <= covered) continue;
    uint32_t list = 0;
    QN_VXTRACE(c, "Routine ntltint is called fld = %d\n", int(part.field));
    const int32_t built = ntltint(s.description != 0 ? s.description : c.seg_index, part.field, s.tests,
                                  s.first_test[d.segment - 1], 0, &list);
    QN_VXTRACE(c, "ntltint returned  rc = %d\n", int(built));
    if (built != 0) return built;
    if (list == 0) break;  // no test on this part ends the walk
    last_count = list_ranges(list);
    QN_VXTRACE(c, "ntltint returned  len = %d #rng = %d\n", int(list_key_length(list)), int(last_count));
    if (d.range_list != 0) {
      uint32_t joined = 0;
      QN_VXTRACE(c, "Routine ntltunt is called \n");
      const int32_t r = ntltunt(d.range_list, list, &joined);
      QN_VXTRACE(c, "ntltunt returned  len = %d # = %d\n", int(list_key_length(joined)), int(list_ranges(joined)));
      // Both inputs are given up before the result is looked at, so an error return leaves neither
      // of them behind.
      ntltrel(&list);
      ntltrel(&d.range_list);
      if (r != 0) return r;
      d.range_list = joined;
      // An empty result without an error means that the conditions exclude each other.
      if (joined == 0) return 2;  // no record can match
    } else {
      d.range_list = list;
    }
  }
  if (d.range_list != 0)
    QN_VXTRACE(c, "Result -  len of ranges = %d # of ranges = %d\n", int(list_key_length(d.range_list)),
               int(list_ranges(d.range_list)));
  return 0;
}

// Steps segment k to its next key range and puts the bounds behind the parent's key in low_key and
// high_key. Returns 1 with a range set, 0 when there are no more. range_reset must have run for
// the current parent, as the leading bytes are not written here.
int32_t fvrngn(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  if (d.range_list == 0) {
    // Without a list there is one pass over everything under the parent; pass_counter makes the
    // second call answer 0.
    if (d.pass_counter != 0) return 0;
    d.pass_counter = 1;
    return 1;
  }
  const int32_t prefix = parent_key_length(c, d);
  const int32_t room = kKeyAreaBytes - prefix;
  // The range's bounds come back in areas of the module's own, taken once
  // (a keyed read of every range would otherwise make and drop three
  // segments each time).
  static const uint16_t lo = mem::alloc(uint32_t(kKeyAreaBytes));
  // These areas are shared by all segments and files, so the bounds are copied into the descriptor
  // before the next call can overwrite them.
  static const uint16_t hi = mem::alloc(uint32_t(kKeyAreaBytes));
  static const uint16_t rg = mem::alloc(adapt::kr::kRangeBytes);
  int32_t got = 0;
  if (lo != 0 && hi != 0 && rg != 0) {
    uint8_t* range = mem::ptr(mkfp(rg, 0), adapt::kr::kRangeBytes);
    adapt::kr::LOW_KEY.set(range, mkfp(lo, 0));
    adapt::kr::HIGH_KEY.set(range, mkfp(hi, 0));
    QN_VXTRACE(c, "Routine ntltget is called  ");
    got = ntltget(d.range_list, range);
    QN_VXTRACE(c, "Return from ntltget rc = %d\n", int(got));
    if (got == 1) {
      const int32_t kl = key_length(c, d.current_key);
      // The clamp keeps the copy within the key area that remains behind the parent's bytes.
      const int32_t low = std::clamp(adapt::kr::LOW_LENGTH.get(range), 0, room);
      const int32_t high = std::clamp(adapt::kr::HIGH_LENGTH.get(range), 0, room);
      std::memcpy(d.low_key() + prefix, mem::ptr(mkfp(lo, 0), uint32_t(std::max(room, 1))), size_t(low));
      std::memcpy(d.high_key() + prefix, mem::ptr(mkfp(hi, 0), uint32_t(std::max(room, 1))), size_t(high));
      // No bound is longer than the current key: with a key of 7, a prefix of 4 and a range bound
      // of 5 bytes, 9 becomes 7.
      d.low_key_length = std::min(prefix + low, kl);
      d.high_key_length = std::min(prefix + high, kl);
      const uint16_t flags = adapt::kr::FLAGS.get(range);
      d.range_active = 1;
      // At most one record is expected only if the range is exact and covers the whole key, since
      // 5 bytes of a 7-byte key can fit several records. On a top segment the key must also be the
      // primary one, as an alternate key may repeat.
      if ((flags & adapt::kr::kFlagExact) && d.low_key_length == kl &&
          (d.parent != 0 || d.current_key == d.primary_key))
        d.read_state |= rs::kUniqueHit;
      else
        d.read_state &= ~rs::kUniqueHit;
    } else {
      d.range_active = 0;
    }
  }
  return got == 1 ? 1 : 0;
}

// Starts segment k's ranges over for a new parent record and puts that parent's key at the front
// of both bounds. The parent's key image must already be up to date (fvsavk).
void range_reset(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  // Rewinds the list without rebuilding it, so the same ranges serve under every parent.
  if (d.range_list != 0) ntltrst(d.range_list);
  d.pass_counter = 0;
  // With no real parent there is no prefix, and empty bounds leave the start of the read open.
  if (d.parent == 0 || (c.at(d.parent).flags_b & fb::kDummy)) {
    d.low_key_length = d.high_key_length = 0;
    return;
  }
  const int32_t b = std::min(parent_key_length(c, d), kKeyAreaBytes);
  std::memcpy(d.low_key(), c.at(d.parent).key_image(), size_t(b));
  std::memcpy(d.high_key(), c.at(d.parent).key_image(), size_t(b));
  d.low_key_length = d.high_key_length = b;
}

namespace {

// The area a host's value is converted in: the largest key area twice
// over, so that a join field's value longer than a key is still held.
constexpr uint32_t kScratchBytes = 2 * kKeyAreaBytes;

// The first join entry's fields (the main key pair of the join).
struct JoinPair {
  int32_t host_offset = 0;  // the host field's place in the host record
  int32_t own_offset = 0;   // the own field's place in the segment's record
  int32_t length = 0;       // the host field's internal length
  uint32_t to_own = 0;      // conversion list, host to own
};

bool join_entry(const Descriptor& d, int32_t j, JoinPair& out) {
  // Entry j starts at entry_offset(j - 1), so mapping entry_offset(j) bytes reaches exactly to its
  // end: for j = 2 the header and two entries.
  const uint8_t* set = d.join_set != 0 ? mem::ptr(d.join_set, adapt::js::entry_offset(j)) : nullptr;
  if (set == nullptr || j < 1 || j > std::min(adapt::js::COUNT.get(set), adapt::js::kMaxEntries)) return false;
  const uint8_t* e = set + adapt::js::entry_offset(j - 1);
  out.host_offset = adapt::js::PARENT_OFFSET.get(e);
  out.own_offset = adapt::js::OWN_OFFSET.get(e);
  out.length = adapt::js::PARENT_LENGTH.get(e);
  out.to_own = adapt::js::TO_OWN.get(e);
  return true;
}

// Converts the host's value of a join pair into `to` (room bytes).  The
// host record is the engine's (a far pointer); every entry of the list
// must read inside it and write inside the room, else nothing is moved
// and the result is false.  A field that fails to convert is named.
bool host_value(FileContext& c, const JoinPair& j, uint32_t host, uint8_t* to, int32_t room) {
  const uint8_t* list = j.to_own != 0 ? mem::ptr(j.to_own, adapt::cnv::ENTRIES) : nullptr;
  if (list == nullptr || host == 0 || j.host_offset < 0 || room <= 0) return false;
  const int32_t count = adapt::cnv::COUNT.get(list);
  // Mapped a second time at its full size, now that the header has given the number of entries.
  list = count >= 0 ? mem::ptr(j.to_own, adapt::cnv::entry_offset(count)) : nullptr;
  if (list == nullptr) return false;
  // Starts at 1 so that a list which reads nothing from the host still has its source address
  // checked.
  int32_t source_end = 1, target_end = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = list + adapt::cnv::entry_offset(i);
    if (adapt::cnv::SOURCE_TYPE.get(e) == 0) continue;
    // Constant entries take nothing from the host record, so they do not extend the bytes that
    // must be readable there.
    if (adapt::cnv::FIELD_WORD.get(e) != adapt::cnv::kConstantZero)
      source_end = std::max(source_end, adapt::cnv::SOURCE_OFFSET.get(e) + adapt::cnv::SOURCE_LENGTH.get(e));
    target_end = std::max(target_end, adapt::cnv::TARGET_OFFSET.get(e) + adapt::cnv::TARGET_LENGTH.get(e));
  }
  if (target_end > int32_t(kScratchBytes)) return false;
  const uint32_t source = mem::add(host, j.host_offset);
  if (mem::ptr(source, uint32_t(source_end)) == nullptr) return false;
  // Taken on first use and kept in the context for later conversions; release_model frees it.
  if (c.key_scratch == 0) c.key_scratch = mem::alloc(kScratchBytes);
  uint8_t* scratch = c.key_scratch != 0 ? mem::ptr(mkfp(c.key_scratch, 0), kScratchBytes) : nullptr;
  if (scratch == nullptr) return false;
  // Clears the previous value, so that bytes the list does not write come out as 0.
  std::memset(scratch, 0, kScratchBytes);
  const uint32_t target = mkfp(c.key_scratch, 0);
  int32_t rc = 0;
  _NTCNVR(&j.to_own, &rc, &source, &target, nullptr);
  // A conversion error is reported but does not make the call fail: the area is still copied and
  // the result is true.
  if (rc != 0) _NTCNER(&j.to_own, c.in.fields);
  std::memcpy(to, scratch, size_t(std::min(room, int32_t(kScratchBytes))));
  return true;
}

uint32_t host_of(const FileContext& c) { return c.command_mode ? c.command_host : c.host_record; }

}  // namespace

// Sets the key from which segment k is read, with equal low and high bounds. The bytes come from
// the parent's key image or, for a cross reference, from the host record. If no flag applies or
// there is no parent, both lengths stay 0, meaning no key.
void fvkeyp(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  d.low_key_length = d.high_key_length = 0;
  int32_t b = 0;
  if (d.flags_a & fa::kParentCursor) {
    b = parent_key_length(c, d);
  } else if (d.flags_a & fa::kTopKeyPath) {
    b = key_length(c, d.current_key);
  } else if (d.flags_a & fa::kCrossReference) {
    // The key comes from the host: the current key's parts on join
    // fields, in order, each converted from the host's field.
    if (d.current_key == 0) return;
    int32_t total = 0;
    for (int32_t p = c.key(d.current_key).first_part; p != 0; p = c.part(p).next) {
      const KeyPart& part = c.part(p);
      JoinPair j;
      const int32_t n = _NTJGET(part.field, d.join_set);
      // The key is built from the front without gaps, so the first part that is not a join field
      // ends it.
      if (n == 0 || !join_entry(d, n, j)) break;
      if (j.length < 0 || total + j.length > kKeyAreaBytes) break;
      uint8_t value[kScratchBytes];
      if (!host_value(c, j, host_of(c), value, int32_t(sizeof value))) break;
      std::memcpy(d.low_key() + total, value, size_t(j.length));
      total += j.length;
      // A host field of another length leaves the following parts out of place. If 3 bytes fill a
      // part of 5, the next part would have to start at 5 and not at 3, so the key stops at 3
      // bytes.
      if (j.length != part.length) break;
    }
    d.low_key_length = d.high_key_length = total;
    std::memcpy(d.high_key(), d.low_key(), size_t(total));
    return;
  } else {
    return;
  }
  if (d.parent == 0) return;
  b = std::min(b, kKeyAreaBytes);
  std::memcpy(d.low_key(), c.at(d.parent).key_image(), size_t(b));
  std::memcpy(d.high_key(), c.at(d.parent).key_image(), size_t(b));
  d.low_key_length = d.high_key_length = b;
}

// Tells whether the record read has passed the parent it was read for, by comparing the parent's
// key with the front of the record's. Returns 1 for such a record, which is held back for the next
// parent with its length set to 0.
int32_t fvpkey(FileContext& c, int32_t k, RecordPair& pair, Cursor& cursor) {
  Descriptor& d = c.at(k);
  if (d.parent == 0 || d.primary_key == 0 || pair.record == nullptr) return 0;
  const int32_t plen = parent_key_length(c, d);
  const uint8_t* parent_key = c.at(d.parent).key_image();
  for (int32_t s = c.path(c.key(d.primary_key).path).first_segment; s != 0; s = c.key_segment(s).next) {
    const KeySegment& ks = c.key_segment(s);
    if (ks.key_offset >= plen) break;
    // The parent's key may end inside a segment: with 4 parent bytes and a segment of 10, only the
    // first 4 are compared.
    const int32_t n = std::min(ks.length, plen - ks.key_offset);
    if (ks.record_offset < 0 || ks.record_offset + n > d.record_length) break;
    const int16_t r = _QRNKEYCMP(parent_key + ks.key_offset, pair.record + ks.record_offset, n, ks.compare_class);
    // Equal so far; the next segment decides, as in any comparison from the most significant part
    // down.
    if (r == 0) continue;
    if (r < 0) {
      pair.length = 0;
      cursor.pushed_back = 1;
      return 1;
    }
    return 0;
  }
  return 0;
}

// Keeps the primary key of the record just read in key_image, where the children's range_reset,
// fvkeyp and fvpkey find their parent's key. The record must have record_length bytes, because the
// checks use the described length.
void fvsavk(FileContext& c, int32_t k, const uint8_t* record) {
  Descriptor& d = c.at(k);
  if (d.primary_key == 0 || record == nullptr) return;
  for (int32_t s = c.path(c.key(d.primary_key).path).first_segment; s != 0; s = c.key_segment(s).next) {
    const KeySegment& ks = c.key_segment(s);
    // A segment that does not fit is left out and the others are still copied, so its bytes in the
    // image keep their former value.
    if (ks.record_offset < 0 || ks.record_offset + ks.length > d.record_length) continue;
    if (ks.key_offset < 0 || ks.key_offset + ks.length > kKeyAreaBytes) continue;
    std::memcpy(d.key_image() + ks.key_offset, record + ks.record_offset, size_t(ks.length));
  }
}

// Fills the assembled keys behind the record by copying their pieces from where they lie in the
// buffer. The buffer must have room for record_length + assembled_keys bytes.
void fvputk(FileContext& c, int32_t k, uint8_t* buffer) {
  Descriptor& d = c.at(k);
  if (buffer == nullptr) return;
  for (int32_t e = d.first_key_entry; e != 0 && e < d.first_key_entry + d.key_count; ++e) {
    const KeyEntry& key = c.key(e);
    // Offset 0 marks a key that already lies in the record and needs no assembling.
    if (key.assembled_offset == 0) continue;
    for (int32_t s = c.path(key.path).first_segment; s != 0; s = c.key_segment(s).next) {
      const KeySegment& ks = c.key_segment(s);
      // With an assembled key at 80 and pieces at key offsets 0 (4 bytes) and 4 (3 bytes), the
      // copies go to 80 and 84 and end at 87, which a record of 80 and 7 assembled bytes just
      // allows.
      const int32_t to = key.assembled_offset + ks.key_offset;
      // The buffer holds the record and the assembled keys after it.
      const int32_t end = d.record_length + d.assembled_keys;
      if (ks.record_offset < 0 || ks.record_offset + ks.length > end || to < 0 || to + ks.length > end) continue;
      std::memmove(buffer + to, buffer + ks.record_offset, size_t(ks.length));
    }
  }
}

namespace {
int32_t join_class(FileContext& c) { return c.key_segments.empty() ? kClassAlpha : c.key_segments[0].compare_class; }
}  // namespace

// Takes the next wanted key of a sequential join from the host record into low_key and keeps the
// former one in high_key. Returns 0 to go on, 1 when the host's keys go backwards, and 2 when a
// key repeats that may not be matched again.
int32_t fvjkey(FileContext& c, int32_t k) {
  Descriptor& d = c.at(k);
  JoinPair j;
  if (!join_entry(d, 1, j)) return 0;
  const int32_t L = std::clamp(j.length, 0, kKeyAreaBytes);
  // A length of 0 marks the first host record, which has nothing to be compared with and counts as
  // rising.
  const bool previous = d.low_key_length != 0;
  if (previous) std::memcpy(d.high_key(), d.low_key(), size_t(L));
  uint8_t value[kScratchBytes];
  // A host record that cannot be read gives an empty wanted key.
  if (!host_value(c, j, c.host_record, value, int32_t(sizeof value))) std::memset(value, 0, sizeof value);
  std::memcpy(d.low_key(), value, size_t(L));
  const int16_t r = previous ? _QRNKEYCMP(d.low_key(), d.high_key(), L, join_class(c)) : 1;
  d.low_key_length = L;
  if (r < 0) return 1;
  // The counterpart of the hold in fvjcmp: a matched record is kept for a repeated key only with
  // kRepeatedKeys set and no tied child, so in the other cases a repeat is answered here.
  if (r == 0 && (!(d.flags_a & fa::kRepeatedKeys) || d.tied_child != 0)) return 2;
  return 0;
}

// Checks that the joined file's records come in ascending key order: 1 when this record's key is
// below the previous one, otherwise 0. Equal keys are in order.
int32_t fvjseq(FileContext& c, int32_t k, const RecordPair& pair) {
  Descriptor& d = c.at(k);
  JoinPair j;
  if (!join_entry(d, 1, j)) return 0;
  const int32_t L = std::clamp(j.length, 0, kKeyAreaBytes);
  // A record too short to hold the key is taken as in order.
  if (pair.record == nullptr || j.own_offset < 0 || j.own_offset + L > std::min(d.record_length, pair.length))
    return 0;
  const int16_t r = _QRNKEYCMP(pair.record + j.own_offset, d.key_image(), L, join_class(c));
  // Stored whatever the result, so the next record is compared with its direct predecessor.
  std::memcpy(d.key_image(), pair.record + j.own_offset, size_t(L));
  return r < 0 ? 1 : 0;
}

// Compares a record with the wanted key that fvjkey left in low_key. Returns 0 to skip the record
// and read on, 1 to stop. For the wanted key 20, a record with 10 gives 0, one with 20 gives 1,
// and one with 30 gives 1 with length 0.
int32_t fvjcmp(FileContext& c, int32_t k, RecordPair& pair, Cursor& cursor) {
  Descriptor& d = c.at(k);
  JoinPair j;
  if (!join_entry(d, 1, j)) return 0;
  const int32_t L = std::clamp(j.length, 0, kKeyAreaBytes);
  // A record too short to hold the key matches nothing and is skipped.
  if (pair.record == nullptr || j.own_offset < 0 || j.own_offset + L > std::min(d.record_length, pair.length))
    return 0;
  const int16_t r = _QRNKEYCMP(d.low_key(), pair.record + j.own_offset, L, join_class(c));
  if (r > 0) return 0;
  // A record past the wanted key waits for the next host record (its
  // length 0 says no match); a match waits too when the next host record
  // may have the same key.
  if (r < 0) pair.length = 0;
  if (r < 0 || ((d.flags_a & fa::kRepeatedKeys) && d.tied_child == 0)) cursor.pushed_back = 1;
  return 1;
}

// Gives back what the model holds outside its own tables: range lists, join sets, conversion
// lists, the scratch area and the segment index. The bound areas of fvrngn belong to the module
// and stay.
void release_model(FileContext& c) {
  for (Descriptor& d : c.descriptors) {
    ntltrel(&d.range_list);
    _NTJDRP(&d.join_set);
    _NTCNVD(&d.to_file_list);
    _NTCNVD(&d.to_engine_list);
  }
  for (KeyPart& p : c.key_parts) _NTCNVD(&p.conversion);
  if (c.key_scratch != 0) mem::free(c.key_scratch);
  // Cleared so that a second call does not free the area again and host_value would take a new
  // one.
  c.key_scratch = 0;
  if (c.seg_index != 0) _NTHRDRP(&c.seg_index);
  c.seg_index = 0;
}

}  // namespace qn::xfile
