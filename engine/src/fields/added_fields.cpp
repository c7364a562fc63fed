// Fields named in procedures (FLDNAM), computed fields added to the
// current description (the SETFLD family) and the switch between short
// and long field names (FLDMODE).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fields/names_internal.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/joincm.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/penvir.h"
#include "qn/chain.h"
#include "qn/clib.h"
#include "qn/code.h"
#include "qn/core_memory.h"
#include "qn/engine_exit.h"
#include "qn/field_names.h"
#include "qn/fieldfmt.h"
#include "qn/format.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/qualified_names.h"
#include "qn/scanner.h"

using namespace qn;
using namespace qn::names;

namespace {

// Verbs during which the fields a procedure added run to the end of the
// description (MODIFY and its two neighbours).
constexpr int16_t kAddingVerbs[] = {8, 50, 54};
// Verb set while the loaded descriptions are dropped.
constexpr int32_t kCheckFileVerb = 39;

// The current word (CURRNT 8, blank-padded) and its length.
void set_current_word(std::string_view text) {
  uint8_t* w = currnt::CURRENT_WORD.ptr();
  put_padded(w, currnt::CURRENT_WORD.len, text);
  currnt::WORD_LENGTH.put(int32_t(std::min<size_t>(text.size(), currnt::CURRENT_WORD.len)));
}

// Message n through the message routine, its number in CURRNT 152.
void report(int32_t number) {
  currnt::MESSAGE_NUMBER.put(number);
  int32_t n = number;
  ERRMSG(&n);
}

void fail(int32_t number) {
  report(number);
  currnt::ERROR_FLAG.put(1);
}

bool is_blank_u2(const uint8_t* format) { return std::memcmp(format, "U2      ", 8) == 0; }

// ---- Adding a field -------------------------------------------------------------------

struct NewName {
  const uint8_t* name;
  int32_t name_length;    // negative: up to the last non-blank
  const uint8_t* alias;   // nullptr: 12 blanks
  int32_t alias_length;
};

void add_field(const NewName& nm, const uint8_t* format, int32_t segment, uint8_t flag) {
  View v = default_view();
  const int32_t n = recdes::FIELD_COUNT.get() + 1;
  recdes::FIELD_COUNT.put(n);
  const int32_t limit = envir::FIELD_CAPACITY.get();
  if (n >= limit) {
    set_current_word(std::to_string(limit));
    fail(msgno::TOO_MANY_FIELDS);
    recdes::FIELD_COUNT.put(n - 1);
    return;
  }
  int16_t room = int16_t(std::min<int32_t>(n + 1, 0x7FFF));
  RESZREC(&room);
  uint8_t* d = v.descriptor(n);
  uint8_t* next = v.descriptor(n + 1);
  if (!d || !next) {
    // RESZREC has said why the description cannot grow.
    currnt::ERROR_FLAG.put(1);
    recdes::FIELD_COUNT.put(n - 1);
    return;
  }
  // What a refusal puts back: the two descriptors as they were.  The
  // field's offset was written into its descriptor when the field before
  // it was added; it is kept over the clearing.
  uint8_t saved[2 * recdes::DESCRIPTOR_BYTES];
  std::memcpy(saved, d, recdes::DESCRIPTOR_BYTES);
  std::memcpy(saved + recdes::DESCRIPTOR_BYTES, next, recdes::DESCRIPTOR_BYTES);
  const int32_t start = ld<uint16_t>(d + recdes::DESCRIPTOR_POSITION);
  auto refuse = [&](int32_t number) {
    fail(number);
    delete_names(v, n, n);
    std::memcpy(d, saved, recdes::DESCRIPTOR_BYTES);
    std::memcpy(next, saved + recdes::DESCRIPTOR_BYTES, recdes::DESCRIPTOR_BYTES);
    recdes::FIELD_COUNT.put(n - 1);
  };
  std::memset(d, 0, recdes::DESCRIPTOR_BYTES);
  std::memset(next, 0, recdes::DESCRIPTOR_BYTES);
  delete_names(v, n, n);

  store_name(v, kName, nm.name, nm.name_length, n);
  if (nm.alias)
    store_name(v, kAlias, nm.alias, nm.alias_length, n);
  else
    std::memset(d + recdes::DESCRIPTOR_ALIAS, kBlank, recdes::NAME_BYTES);

  std::memcpy(d + recdes::DESCRIPTOR_FORMAT, format, recdes::FORMAT_BYTES);
  int16_t type = 0, internal = 0, display = 0, written = 0, decimals = ff::kAskDateCode;
  FSIZE(d + recdes::DESCRIPTOR_FORMAT, &type, &internal, &display, &written, &decimals);
  if (type <= 0) {
    set_current_word(text_of(d + recdes::DESCRIPTOR_NAME, recdes::NAME_BYTES));
    refuse(msgno::INVALID_FIELD_FORMAT_OF);
    return;
  }
  // Doubles (F, and D, P, E) start on a multiple of 8.
  int32_t offset = (type == 2 || type == 3) ? (start + 7) / 8 * 8 : start;
  int32_t words = (internal + 3) / 4;
  int32_t end = offset + 4 * words;
  st<int16_t>(d + recdes::DESCRIPTOR_SEGMENT, int16_t(segment));
  st<int16_t>(d + recdes::DESCRIPTOR_TYPE, type);
  st<int16_t>(d + recdes::DESCRIPTOR_CONVERSION, decimals);
  st<int16_t>(d + recdes::DESCRIPTOR_LENGTH, internal);
  st<int16_t>(d + recdes::DESCRIPTOR_WORDS, int16_t(words));
  st<int16_t>(d + recdes::DESCRIPTOR_DISPLAY_LENGTH, display);
  st<int16_t>(d + recdes::DESCRIPTOR_WORD_52, 0);
  st<uint16_t>(d + recdes::DESCRIPTOR_POSITION, uint16_t(offset));
  st<int16_t>(d + recdes::DESCRIPTOR_WORD_62, 6);
  st<int16_t>(d + recdes::DESCRIPTOR_WRITTEN_LENGTH, written);
  st<int16_t>(d + recdes::DESCRIPTOR_INDEX, 0);
  st<uint16_t>(d + recdes::DESCRIPTOR_FLAGS, flag);
  st<uint16_t>(next + recdes::DESCRIPTOR_POSITION, uint16_t(end));

  const int32_t longest_record = penvir::LONGEST_RECORD.get();
  if (longest_record < end) {
    int16_t count = 1, length = int16_t(currnt::CURRENT_WORD.len), mode = 0;
    int32_t value = longest_record;
    uint8_t text[80];
    FCV(&count, &value, &length, text, reinterpret_cast<const uint8_t*>("(I5)"), &mode);
    set_current_word(text_of(text, length));
    refuse(msgno::RECORD_TOO_LONG);
  }
}

}  // namespace

QN_EXPORT void SETFLD(const uint8_t* name, const uint8_t* format, const int32_t* segment,
                      const uint8_t* flag) {
  add_field({name, trimmed_length(name, recdes::NAME_BYTES), nullptr, 0}, format, *segment, *flag);
}

QN_EXPORT void SETLFN(const uint8_t* name, const int32_t* length, const uint8_t* format,
                      const int32_t* segment, const uint8_t* flag) {
  add_field({name, std::max(*length, 0), nullptr, 0}, format, *segment, *flag);
}

QN_EXPORT void SETFL2(const uint8_t* name, const uint8_t* format, const int32_t* segment,
                      const uint8_t* flag, const int32_t* kind) {
  if (*kind == kName && *segment > 0) {
    // One text holds both: the alias 4 x (longest / 2) bytes after the name.
    const int32_t longest = default_view().longest();
    add_field({name, -1, name + 4 * (longest / 2), -1}, format, *segment, *flag);
    return;
  }
  add_field({name, -1, nullptr, 0}, format, *segment, *flag);
}

// ---- Fields named in procedures --------------------------------------------------------

namespace {

struct Restriction {
  int32_t reference = 0;  // 0: none
  bool by_tag = false;
  int32_t value = 0;      // the reference field's tag or segment
};

int32_t find_field(const int16_t* length, const uint8_t* name, int32_t* out, const int16_t* context,
                   int16_t restriction) {
  View v = default_view();
  const int32_t fc = v.field_count();
  const int32_t own = recdes::OWN_FIELDS.get();
  const int32_t added = recdes::ADDED_FIELDS.get();
  int32_t ctx = *context;
  std::string text(reinterpret_cast<const char*>(name), size_t(std::max<int16_t>(*length, 0)));

  Restriction r;
  if (restriction != 0) {
    r.reference = std::abs(int32_t(restriction));
    r.by_tag = restriction > 0;
    int32_t tag = tag_of(v, r.reference), segment = v.field_segment(r.reference);
    r.value = r.by_tag ? tag : segment;
    if (!r.by_tag && segment == 0) r.reference = 0;
  }
  auto accept = [&](int32_t f) {
    if (r.reference == 0 || f == fc) return true;
    return (r.by_tag ? tag_of(v, f) : v.field_segment(f)) == r.value;
  };
  // A search over first .. last that starts again behind a field the
  // restriction refuses.
  auto search = [&](int32_t flags, int32_t first, int32_t last) {
    int32_t found = 0;
    while (first <= last) {
      found = qualified_lookup(v, flags, first, last - first + 1, text);
      if (found <= 0 || accept(found)) return found;
      if (flags & 1) last = found - 1;
      else first = found + 1;
      found = 0;
    }
    return found;
  };
  auto finish = [&](int32_t result) {
    if (r.reference != 0 && (result < 1 || result > fc)) {
      report(msgno::FIELD_NOT_IN_SEGMENT);
      result = 0;
    }
    return *out = result;
  };

  for (;;) {
    if (ctx != 20 && int32_t(text.size()) > v.longest()) return finish(0);
    int32_t result = 0;
    if (added != 0) {
      const int16_t verb = funcm::VERB_16.get();
      const bool to_end = std::find(std::begin(kAddingVerbs), std::end(kAddingVerbs), verb) != std::end(kAddingVerbs);
      int32_t count = to_end ? fc - own : added;
      result = search(1, own + 1, std::min<int64_t>(int64_t(own) + count, fc));
    }
    if (result <= 0) result = search(0, 1, fc);
    if (result == 0 && text == "THE") {
      std::vector<uint8_t> word(256, kBlank);
      int32_t len = 0;
      NEXT(&len, word.data());
      if (len <= 0) return finish(0);
      text.assign(reinterpret_cast<const char*>(word.data()), size_t(std::min<int32_t>(len, 128)));
      continue;
    }
    if (result <= 0) {
      if (ctx == 3 && text.size() >= 2 && text.back() == 'S') {
        ctx = 4;
        text.pop_back();
        continue;
      }
      return finish(result);
    }
    if (ctx == 15 && result > own) {
      // The file's own field at the same record position.
      const int32_t shift = recdes::DESCRIPTOR_SHIFT.get();
      int32_t e = qualified_lookup(v, 2, 1, own, text);
      const uint8_t* de = e > 0 ? v.descriptor(shift + e) : nullptr;
      const uint8_t* dn = v.descriptor(shift + result);
      if (de && dn && ld<int16_t>(de + recdes::DESCRIPTOR_POSITION) == ld<int16_t>(dn + recdes::DESCRIPTOR_POSITION))
        result = e;
    }
    const uint8_t* d = v.descriptor(result);
    if (ctx != 10 && d && is_blank_u2(d + recdes::DESCRIPTOR_FORMAT)) {
      report(msgno::FIELD_NOT_USABLE_HERE);
      return *out = 0;
    }
    return *out = result;
  }
}

}  // namespace

QN_EXPORT int32_t FLDNAM(const int16_t* length, const uint8_t* name, int32_t* field,
                         const int16_t* context) {
  return find_field(length, name, field, context, 0);
}

QN_EXPORT int32_t FLDNM0(const int16_t* length, const uint8_t* name, int32_t* field,
                         const int16_t* context, const int16_t* restriction) {
  return find_field(length, name, field, context, *restriction);
}

// ---- The field-name mode -----------------------------------------------------------------

namespace {

using ReleaseFn = void(const uint8_t* name, const int16_t* a, const int16_t* b);

// QNSHARE's release of its field tables, bound on first use.
ReleaseFn* release_entry() {
  static ReleaseFn* bound = nullptr;
  if (!bound) {
    uint32_t entry = 0;
    if (_PROC_ADDR("RLCSA", "QNSHARE", &entry) == 0) bound = code::as<ReleaseFn>(entry);
  }
  return bound;
}

}  // namespace

QN_EXPORT void FLDMODE(const int32_t* old_switch, const int32_t* new_switch,
                       const int32_t* old_character, const int32_t* new_character) {
  const int32_t was = *old_switch, now = *new_switch;
  const bool same_state = (was == 0 && now == 0) || (was > 0 && now > 0);
  if (same_state && uint8_t(*old_character) == uint8_t(*new_character)) return;

  // Every loaded description is dropped with the old mode in force.
  penvir::LONG_NAMES.put(was);
  joincm::JOINED_FILES.put(0);
  const int32_t chars_left = currnt::CHARS_LEFT_32.get(), position = currnt::SCAN_POSITION_32.get();
  funcm::VERB.put(kCheckFileVerb);
  set_current_word("CLEAR * ");
  // The scanner reads its line from the current word: 8 characters from
  // CURRNT 8, which lies 156 bytes before the command line.
  currnt::CHARS_LEFT_32.put(8);
  currnt::SCAN_POSITION_32.put(-156);
  CHAIN("CHECKF  ", nullptr);
  currnt::CHARS_LEFT_32.put(chars_left);
  currnt::SCAN_POSITION_32.put(position);

  ReleaseFn* release = release_entry();
  if (!release) {
    _PRINTF("\033[11;17H* Unable to load RLCSA ! Missing %8s.DLL *", "QNSHARE");
    // Returns only while a fatal end is already under way.
    BDEXIT();
    return;
  }
  const uint8_t blank[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const int16_t zero = 0, nine = 9;
  release(blank, &zero, &nine);

  std::memset(recdes::COUNTS.ptr(), 0, recdes::COUNTS.len);
  const int32_t none = 0;
  SHRFLD(&none);
  RLSNAM();

  longcm::LONGEST_NAME.put(now ? 66 : 12);
  longcm::SEGMENT_NAME_LENGTH.put(8);
  penvir::LONG_NAMES.put(now);
}
