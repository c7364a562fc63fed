// The reader of the message file QRNERR.BIN: FNDERR.
//
// The file is found along the search paths and opened on the first
// message, its index is loaded on first use, and both stay until the
// engine's exit routine closes them.  The text of the last message read is
// kept, so that further lines of the same message need no read.
//
// Every length and offset taken from the file is checked before it is
// used: a damaged file gives no text (and a pop-up saying so), never a
// read past the file, the index or the text buffer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loop/fatal_end.h"
#include "messages/messages_imports.h"
#include "qn/clib.h"
#include "qn/mem.h"
#include "qn/messages.h"

namespace qn::messages {

namespace {

struct Reader {
  farptr stream = 0;
  std::vector<uint8_t> index;  // count rows of kRowBytes
  uint32_t count = 0;
  bool damage_reported = false;
  // The last text read.
  uint16_t number = 0;  // 0: none
  bool found = false;   // the number has a row of its own
  uint16_t first_line = 0;
  uint16_t length = 0;
  uint8_t text[kMaxText + 1] = {};  // a NUL always follows the text
};

Reader& reader() {
  static Reader r;
  return r;
}

void forget_text(Reader& r) { r.number = 0; }

void report_damage(const char* text) { POPWIN(text); }

// Opens the file on first use.  Not found, or of another version: the
// engine ends.  false when it cannot be opened (the next call tries again).
bool open_file(Reader& r) {
  if (r.stream != 0) return true;
  std::string path;
  const uint32_t shortages = mem::shortages();
  if (!out::find_file(kFileName, &path)) {
    // A search that ran out of memory did not show the file missing.
    POPWIN(mem::shortages() != shortages ? kNoMemory : kNotFound);
    core::fatal_end();
  }
  r.stream = _FOPEN(path.c_str(), "rb");
  if (r.stream == 0) return false;
  r.damage_reported = false;
  forget_text(r);

  uint8_t version[kVersionBytes] = {};
  uint8_t expected[kVersionBytes] = {};
  std::memcpy(expected, kVersion, sizeof kVersion - 1);
  bool ok = _FSEEK(r.stream, kVersionAt, SEEK_SET) == 0 &&
            _FREAD(version, 1, kVersionBytes, r.stream) == kVersionBytes &&
            _FSEEK(r.stream, 0, SEEK_SET) == 0 && std::memcmp(version, expected, kVersionBytes) == 0;
  if (!ok) {
    close_file();
    POPWIN(kBadVersion);
    core::fatal_end();
  }
  return true;
}

bool load_index(Reader& r) {
  if (r.count != 0) return true;
  uint8_t word[4];
  bool ok = _FSEEK(r.stream, kIndexOffsetAt, SEEK_SET) == 0 && _FREAD(word, 1, 4, r.stream) == 4;
  const uint32_t at = ld<uint32_t>(word);
  ok = ok && at <= 0x7FFFFFFFu && _FSEEK(r.stream, static_cast<int32_t>(at), SEEK_SET) == 0 &&
       _FTELL(r.stream) != 0 && _FREAD(word, 1, 4, r.stream) == 4;
  const uint32_t count = ld<uint32_t>(word);
  ok = ok && count >= 1 && count <= kMaxRows;
  if (ok) {
    r.index.assign(size_t(count) * kRowBytes, 0);
    ok = _FREAD(r.index.data(), 1, r.index.size(), r.stream) == r.index.size();
  }
  if (!ok) {
    r.index.clear();
    if (!r.damage_reported) {
      r.damage_reported = true;
      report_damage(" Qrnerr.bin: DAMAGED INDEX");
    }
    return false;
  }
  r.count = count;
  return true;
}

const uint8_t* row(const Reader& r, uint32_t i) { return r.index.data() + size_t(i) * kRowBytes; }

// Reads the text of a number into the buffer.
bool read_text(Reader& r, uint16_t number) {
  forget_text(r);
  int64_t low = 0, high = int64_t(r.count) - 1;
  int64_t hit = -1;
  while (low <= high) {
    const int64_t middle = (low + high) / 2;
    const uint32_t n = ROW_NUMBER.get(row(r, uint32_t(middle)));
    if (n < number)
      low = middle + 1;
    else if (n > number)
      high = middle - 1;
    else {
      hit = middle;
      break;
    }
  }
  const uint8_t* e = row(r, hit < 0 ? 0 : uint32_t(hit));
  const uint16_t first = ROW_FIRST_LINE.get(e);
  const uint16_t length = ROW_LENGTH.get(e);
  const uint32_t at = ROW_OFFSET.get(e);
  std::memset(r.text, 0, sizeof r.text);
  bool ok = length <= kMaxText && first <= length && first <= kMaxLine && at <= 0x7FFFFFFFu &&
            _FSEEK(r.stream, static_cast<int32_t>(at), SEEK_SET) == 0 &&
            _FREAD(r.text, 1, length, r.stream) == length;
  if (!ok) {
    std::memset(r.text, 0, sizeof r.text);
    char text[64];
    std::snprintf(text, sizeof text, " Qrnerr.bin: DAMAGED TEXT OF MESSAGE %u", unsigned(number));
    report_damage(text);
    return false;
  }
  r.number = number;
  r.found = hit >= 0;
  r.first_line = first;
  r.length = length;
  return true;
}

// Writes a number that has no row into the fallback text's line: before
// its first ")" and over its "00000".
void write_number_in(uint8_t* line, int n, uint16_t number) {
  char digits[8];
  const int d = std::snprintf(digits, sizeof digits, "%u", unsigned(number));
  const uint8_t* close = static_cast<const uint8_t*>(std::memchr(line, ')', size_t(n)));
  if (close != nullptr && close - line >= d) std::memcpy(line + (close - line) - d, digits, size_t(d));
  for (int i = 0; i + 5 <= n; ++i) {
    if (std::memcmp(line + i, "00000", 5) == 0) {
      char five[8];
      std::snprintf(five, sizeof five, "%5s", digits);
      std::memcpy(line + i, five, 5);
      break;
    }
  }
}

}  // namespace

void close_file() {
  Reader& r = reader();
  if (r.stream != 0) _FCLOSE(r.stream);
  r.stream = 0;
  r.index.clear();
  r.index.shrink_to_fit();
  r.count = 0;
  forget_text(r);
}

}  // namespace qn::messages

bool qn::messages::has_own_text(uint16_t number) {
  Reader& r = reader();
  if (number == 0 || !open_file(r) || !load_index(r)) return false;
  if (number != r.number && !read_text(r, number)) return false;
  return r.found;
}

using namespace qn::messages;

QN_EXPORT int32_t FNDERR(const int32_t* number_word, char* buffer, int32_t* length,
                         const int32_t* line_word) {
  *length = 0;
  Reader& r = reader();
  if (!open_file(r) || !load_index(r)) return -1;
  const uint16_t number = qn::ld<uint16_t>(number_word);
  if (number == 0) return -1;
  if (number != r.number && !read_text(r, number)) return -1;

  const int k = line_word != nullptr ? *line_word : 1;
  int start = 0, n = r.first_line;
  if (k > 1) {
    for (int skip = 1; skip < k && start < r.length; ++start)
      if (r.text[start] == '\n') ++skip;
    int end = start;
    while (end < r.length && r.text[end] != '\n') ++end;
    n = end - start - 1;
    if (n < 2) n = 1;
    if (n > int(kMaxLine)) {
      char text[64];
      std::snprintf(text, sizeof text, " Qrnerr.bin: DAMAGED TEXT OF MESSAGE %u", unsigned(number));
      report_damage(text);
      return -1;
    }
  }
  // The text buffer has a NUL behind the text, so a line asked for past
  // the last one gives that one byte.
  uint8_t copy[kMaxLine];
  std::memcpy(copy, r.text + start, size_t(n));
  if (!r.found) write_number_in(copy, n, number);
  std::memcpy(buffer, copy, size_t(n));
  *length = n;
  return _FTELL(r.stream);
}
