// The keyword/value scanner of transaction input (SETRT, KV, KVFAST), the
// value stores the readers share and the free-format element of the
// default reader (ELEMNT).
#include <algorithm>
#include <cstring>

#include "qn/blocks/currnt.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/trace.h"
#include "qn/dates.h"
#include "qn/field_names.h"
#include "qn/message_numbers.h"
#include "qn/numread.h"
#include "qn/share_input.h"

namespace {

using namespace qn;
namespace kv = qn::share::kv;

constexpr uint32_t kMaxSeparators = 8;

// A set of separators as a table by character: a token is scanned with one
// look-up per character.  The characters count up to the first NUL, and
// NUL itself never separates.
struct Separators {
  bool is[256] = {};
  explicit Separators(const char* set) {
    for (const char* p = set; *p != '\0'; ++p) is[uint8_t(*p)] = true;
  }
  bool operator()(char c) const { return is[uint8_t(c)]; }
};

// The separators KV ends an unquoted token at, as SETRT installed them,
// and KVFAST's own.
Separators g_separators(",=");
const Separators kFastSeparators(",=");

void scan(const uint8_t* text, uint8_t* token, uint8_t* state, const Separators& is_separator) {
  const int32_t end = std::max<int32_t>(kv::LINE_LENGTH.get(state), 0);
  int32_t at = std::max<int32_t>(kv::SCAN_POSITION.get(state), 0);
  const char* line = reinterpret_cast<const char*>(text);
  auto finish = [&](int32_t offset, int32_t length, int16_t kind, int16_t quoted, int32_t next) {
    kv::TOKEN_OFFSET.set(state, offset);
    kv::TOKEN_LENGTH.set(state, int16_t(length));
    kv::TOKEN_KIND.set(state, kind);
    kv::QUOTED.set(state, quoted);
    kv::SCAN_POSITION.set(state, int16_t(std::min(next, end)));
  };
  while (at < end && line[at] == ' ') ++at;
  if (at >= end) return finish(at, 0, kv::K_NOTHING, 0, end);
  // What ends a token at column c: its kind and the column after it.
  auto ended_at = [&](int32_t c, int16_t* kind) {
    if (c >= end) {
      *kind = kv::K_LINE_END;
      return end;
    }
    *kind = line[c] == '=' ? kv::K_EQUALS : kv::K_SEPARATOR;
    return c + 1;
  };
  if (line[at] == '\'') {
    int32_t n = 0;
    int32_t c = at + 1;
    bool closed = false;
    while (c < end) {
      if (line[c] == '\'') {
        if (c + 1 < end && line[c + 1] == '\'') {
          if (n < int32_t(kv::TOKEN_BYTES)) token[n] = '\'';
          ++n;
          c += 2;
          continue;
        }
        closed = true;
        ++c;
        break;
      }
      if (n < int32_t(kv::TOKEN_BYTES)) token[n] = uint8_t(line[c]);
      ++n;
      ++c;
    }
    if (!closed) return finish(at, std::min<int32_t>(n, kv::TOKEN_BYTES), kv::K_OPEN_QUOTE, 1, end);
    if (n > int32_t(kv::TOKEN_BYTES)) return finish(at, kv::TOKEN_BYTES, kv::K_TOO_LONG, 1, c);
    while (c < end && line[c] == ' ') ++c;
    if (c < end && !is_separator(line[c])) return finish(at, n, kv::K_OPEN_QUOTE, 1, c);
    int16_t kind = 0;
    const int32_t next = ended_at(c, &kind);
    return finish(at, n, kind, 1, next);
  }
  int32_t c = at;
  while (c < end && !is_separator(line[c])) ++c;
  int32_t last = c;
  while (last > at && line[last - 1] == ' ') --last;
  const int32_t n = last - at;
  int16_t kind = 0;
  const int32_t next = ended_at(c, &kind);
  // A token too long for the buffer keeps its start there, for the
  // message that names it.
  std::memcpy(token, line + at, size_t(std::min<int32_t>(n, kv::TOKEN_BYTES)));
  if (n > int32_t(kv::TOKEN_BYTES)) return finish(at, kv::TOKEN_BYTES, kv::K_TOO_LONG, 0, next);
  if (n == 0 && kind == kv::K_EQUALS) return finish(at, 0, kv::K_EMPTY_NAME, 0, next);
  finish(at, n, kind, 0, next);
}

const uint8_t* descriptor(uint32_t n) { return block_ptr(Blk::RECDES, recdes::descriptor_offset(n), recdes::DESCRIPTOR_BYTES); }
int16_t word_of(const uint8_t* d, uint32_t at) { return ld<int16_t>(d, at); }

bool has_missing(int32_t field) {
  const uint8_t* map = trace::MISSING_FIELDS.ptr();
  return field >= 1 && uint32_t(field) <= trace::MISSING_FIELDS.len * 8 &&
         (map[(field - 1) / 8] & (0x80 >> ((field - 1) % 8))) != 0;
}

}  // namespace

QN_EXPORT void SETRT(uint8_t* table, const int32_t* count, const uint8_t* characters) {
  const int32_t n = std::clamp<int32_t>(*count, 0, int32_t(kMaxSeparators));
  // The readers install their set for every record: the table is made
  // again only when the set is another.
  static char installed[kMaxSeparators + 1] = ",=";
  char set[kMaxSeparators + 1] = {};
  std::memcpy(set, characters, size_t(n));
  if (std::memcmp(set, installed, sizeof set) != 0) {
    std::memcpy(installed, set, sizeof set);
    g_separators = Separators(set);
  }
  if (table) {
    std::memset(table, ' ', kMaxSeparators);
    std::memcpy(table, characters, size_t(n));
  }
}

QN_EXPORT void KV(const uint8_t* text, uint8_t* token, uint8_t* state) { scan(text, token, state, g_separators); }

QN_EXPORT void KVFAST(const uint8_t* text, uint8_t* token, uint8_t* state) { scan(text, token, state, kFastSeparators); }

namespace {

// The kind of number a date code stands for: days, months or quarters
// (its own code for the component codes).
int date_family(uint8_t code) {
  if ((code >= 1 && code <= 6) || code == 17) return 1;
  if (code >= 7 && code <= 10) return 2;
  if (code >= 12 && code <= 15) return 3;
  return 100 + code;
}

// The date code a value is read in: the order the form list gave after the
// field's "/" (MDYY, YMD ...) when it counts in the same unit as the
// field's own code, else the field's own.
uint8_t input_date_code(const uint8_t* d, uint8_t own) {
  const uint16_t flags = uint16_t(ld<int16_t>(d, recdes::DESCRIPTOR_FLAGS));
  if ((flags & recdes::FLAG_INPUT_DATE_ORDER) == 0 || ld<int16_t>(d, recdes::DESCRIPTOR_INPUT_DATE_2) == 4) return own;
  const uint8_t order = d[recdes::DESCRIPTOR_INPUT_DATE];
  if (order < 1 || order > 17 || date_family(order) != date_family(own)) return own;
  return order;
}

}  // namespace

int32_t qn::share::store_value(int32_t field, const uint8_t* text, int32_t length, uint8_t* record) {
  if (field < 1 || field > recdes::FIELD_COUNT.get() || uint32_t(field) > recdes::MAX_DESCRIPTORS)
    return msgno::FIELD_NUMBER_OUT_OF_RANGE;
  const uint8_t* d = descriptor(uint32_t(field));
  const int16_t type = word_of(d, recdes::DESCRIPTOR_TYPE);
  const int16_t conversion = word_of(d, recdes::DESCRIPTOR_CONVERSION);
  const int16_t size = word_of(d, recdes::DESCRIPTOR_LENGTH);
  const int16_t at = word_of(d, recdes::DESCRIPTOR_POSITION);
  if (size <= 0 || at < 0) return msgno::FIELD_NUMBER_OUT_OF_RANGE;
  uint8_t* target = record + at;
  int32_t n = length;
  while (n > 0 && text[n - 1] == ' ') --n;
  const bool date = (conversion & int16_t(0x8000)) != 0 && type >= 1 && type <= 4;
  if (date) {
    int32_t day = 0;
    if (n > 0) {
      const int16_t len = int16_t(n);
      const uint8_t own = uint8_t(conversion & 0x3F);
      const uint8_t code = input_date_code(d, own);
      // A date in the form list's order is its digits in that order; a
      // date in the field's own order is its digits in that order (950131
      // for YMD) or a date in words (JAN 31 1995).
      const uint8_t storage = 6;
      int16_t error = 0;
      DATINT(&len, text, &code, &storage, &day, &error);
      if (error != 0) return msgno::INVALID_DATE;
    }
    std::memcpy(target, &day, std::min<size_t>(4, size_t(size)));
    return 0;
  }
  if (type >= 5) {
    if (n > size) return msgno::VALUE_TOO_LONG;
    std::memset(target, ' ', size_t(size));
    std::memcpy(target, text, size_t(n));
    return 0;
  }
  uint8_t value[8] = {};
  if (n == 0) {
    // A blank number is zero.
    std::memcpy(target, value, std::min<size_t>(sizeof value, size_t(size)));
    return 0;
  }
  const int16_t len = int16_t(std::min<int32_t>(n, 255));
  const int16_t kind = type;
  const int16_t decimals = int16_t(conversion & 0x0F);
  int16_t rc = 0;
  const int32_t unused = 0;
  CHARCV(&len, text, value, &kind, &rc, &unused, &decimals);
  if (rc != 0) return msgno::INVALID_NUMBER;
  std::memcpy(target, value, std::min<size_t>(sizeof value, size_t(size)));
  return 0;
}

int32_t qn::share::store_no_value(int32_t field, uint8_t* record) {
  if (field < 1 || field > recdes::FIELD_COUNT.get() || uint32_t(field) > recdes::MAX_DESCRIPTORS) return 0;
  if (has_missing(field)) {
    const int32_t kind = 6;
    MVMISS(record, &kind, &field);
    return 1;
  }
  const uint8_t* d = descriptor(uint32_t(field));
  const int16_t size = word_of(d, recdes::DESCRIPTOR_LENGTH);
  const int16_t at = word_of(d, recdes::DESCRIPTOR_POSITION);
  if (size > 0 && at >= 0) std::memset(record + at, word_of(d, recdes::DESCRIPTOR_TYPE) >= 5 ? ' ' : 0, size_t(size));
  return 0;
}

QN_EXPORT void MVMISS(uint8_t* record, const int32_t* kind, const int32_t* field) {
  (void)kind;
  if (*field < 1 || *field > recdes::FIELD_COUNT.get() || uint32_t(*field) > recdes::MAX_DESCRIPTORS) return;
  const uint8_t* d = descriptor(uint32_t(*field));
  const int16_t type = word_of(d, recdes::DESCRIPTOR_TYPE);
  const int16_t size = word_of(d, recdes::DESCRIPTOR_LENGTH);
  const int16_t at = word_of(d, recdes::DESCRIPTOR_POSITION);
  if (size <= 0 || at < 0) return;
  uint8_t* target = record + at;
  if (type >= 5) {
    // Alphanumeric fields hold the missing character, blank filled.
    std::memset(target, ' ', size_t(size));
    target[0] = trace::MISSING_CHARACTER.get();
    return;
  }
  const uint32_t k = uint32_t(std::clamp<int16_t>(type, 1, int16_t(trace::VALUE_TYPES)));
  std::memcpy(target, trace::missing_pattern(k).ptr(), std::min<size_t>(trace::PATTERN_BYTES, size_t(size)));
}

QN_EXPORT int32_t ELEMNT(const uint8_t* record_description, const uint8_t* descriptors, const uint8_t* record,
                         uint8_t* linrec, const int16_t* length, int32_t* column, int32_t* more,
                         uint8_t* present_map) {
  (void)descriptors;
  const int32_t end = std::max<int16_t>(*length, 0);
  uint8_t state[kv::STATE_BYTES] = {};
  uint8_t token[kv::TOKEN_BYTES];
  kv::LINE_LENGTH.set(state, int16_t(end));
  kv::SCAN_POSITION.set(state, int16_t(std::clamp<int32_t>(*column, 0, end)));
  auto fail = [&](int32_t message, int32_t field, const uint8_t* text, int32_t n) {
    currnt::STATUS.put(message);
    currnt::REJECT_NUMBER.put(field);
    currnt::set_insert(text, size_t(std::max(n, 0)));
    *more = kv::SCAN_POSITION.get(state) < end ? 1 : 0;
    *column = kv::SCAN_POSITION.get(state);
    return -2;
  };
  KVFAST(record, token, state);
  int16_t kind = kv::TOKEN_KIND.get(state);
  int16_t n = kv::TOKEN_LENGTH.get(state);
  *column = kv::SCAN_POSITION.get(state);
  if (kind == kv::K_NOTHING) {
    *more = 0;
    return -1;
  }
  if (kind != kv::K_EQUALS) {
    if (n == 1 && token[0] == '$' && !kv::QUOTED.get(state)) {
      *more = *column < end ? 1 : 0;
      return 0;
    }
    if (kind == kv::K_SEPARATOR && n == 0) {
      // An empty element between two commas: nothing to store.
      *more = *column < end ? 1 : 0;
      return *more ? ELEMNT(record_description, descriptors, record, linrec, length, column, more, present_map) : -1;
    }
    return fail(kind >= kv::K_OPEN_QUOTE ? msgno::INVALID_DATA : msgno::VALUE_WITHOUT_FIELD, 0, token, n);
  }
  // A name and "=": find the field.
  if (n > int16_t(recdes::NAME_BYTES)) return fail(msgno::FIELD_NAME_TOO_LONG, 0, token, n);
  int32_t field = 0;
  const int16_t context = 0;
  const int32_t found = FLDNAM(&n, token, &field, &context);
  if (found < 0) return fail(msgno::AMBIGUOUS_NAME, 0, token, n);
  if (found == 0 || field <= 0) return fail(msgno::UNKNOWN_FIELD, 0, token, n);
  KVFAST(record, token, state);
  kind = kv::TOKEN_KIND.get(state);
  n = kv::TOKEN_LENGTH.get(state);
  if (kind >= kv::K_OPEN_QUOTE || kind == kv::K_EQUALS) return fail(msgno::INVALID_DATA, field, token, n);
  if (kind == kv::K_NOTHING) n = 0;
  if (n == 0) token[n++] = ' ';
  const int32_t rc = share::store_value(field, token, n, linrec);
  if (rc != 0) return fail(rc, field, token, n);
  if (present_map && uint32_t(field) <= recdes::MAX_DESCRIPTORS)
    present_map[(field - 1) / 8] |= uint8_t(0x80 >> ((field - 1) % 8));
  *column = kv::SCAN_POSITION.get(state);
  *more = *column < end ? 1 : 0;
  return field;
}
