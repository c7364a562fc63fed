// LET substitution: a word found in the LET pools is replaced in the
// command line by its text; a text with parameters takes the following
// words as its arguments; a text of several lines places its first line
// now and keeps the others as pending lines that the scanner reads next.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/letcm.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "scanner/scanner_internal.h"

namespace qn::scan {
namespace {

// n bytes at an integer address.
const uint8_t* pool_bytes(uint32_t iaddr, uint32_t n) { return ia::ptr(iaddr, std::max<uint32_t>(n, 1)); }

uint8_t blank_character() {
  uint8_t b = letcm::BLANK_CHARACTER.get();
  return b ? b : ' ';
}

struct Entry {
  std::string word;
  std::string text;
  bool multi_line = false;
  bool parameters = false;
};

bool read_entry(int32_t entry, Entry* e) {
  try {
    uint32_t names = letcm::NAME_POOL_ADDRESS.get();
    uint32_t texts = letcm::TEXT_POOL_ADDRESS.get();
    const uint8_t* p = pool_bytes(names + static_cast<uint32_t>(entry), 1);
    uint32_t n = p[0];
    p = pool_bytes(names + static_cast<uint32_t>(entry), n + letcm::NAME_ENTRY_EXTRA);
    e->word.assign(reinterpret_cast<const char*>(p + 1), n);
    uint32_t text_off = p[n + 1] | (uint32_t(p[n + 2]) << 8) | (uint32_t(p[n + 3]) << 16);
    uint8_t flags = p[n + 4];
    e->multi_line = (flags & letcm::FLAG_MULTI_LINE) != 0;
    e->parameters = (flags & letcm::FLAG_PARAMETERS) != 0;
    uint32_t gap = static_cast<uint32_t>(std::clamp<int32_t>(letcm::TEXT_GAP.get(), 0, 255));
    uint32_t tlen = pool_bytes(texts + text_off, 1)[0];
    const uint8_t* t = pool_bytes(texts + text_off, 1 + gap + tlen);
    e->text.assign(reinterpret_cast<const char*>(t + 1 + gap), tlen);
    return true;
  } catch (const MemFault&) {
    return false;
  }
}

// One argument of a text with parameters.  From NEXT (kind 1) the words
// of the current line are taken, new lines being read while none is
// left; from NEXTB (kind 2) NEXT reads it.
std::string read_argument(int kind) {
  uint8_t word[kMaxWord + 8];
  int32_t n = 0;
  if (kind == 1) {
    next_word_of_line(&n, word);
    while (n == 0) {
      if (!read_terminal_line()) break;
      next_word_of_line(&n, word);
    }
  } else {
    next_word(&n, word);
  }
  std::string arg(reinterpret_cast<const char*>(word), static_cast<size_t>(std::max(n, 0)));
  if (n > 0 && currnt::DELIMITER.get() == '\'') arg = "'" + arg + "'";
  return arg;
}

// Builds a text with parameters: for k = 1, 2, ... the next word replaces
// every occurrence of the marker followed by the byte k.  The step ends
// when no marker that can still be replaced is left (a marker followed by
// a byte below k, or by nothing, stays as it is).  False when the text
// would pass 1023 characters.
bool fill_parameters(std::string& t, int kind) {
  const char marker = static_cast<char>(letcm::PARAMETER_MARKER.get());
  int32_t active = letcm::SUBSTITUTION_ACTIVE.get();
  letcm::SUBSTITUTION_ACTIVE.put(0);
  bool ok = true;
  for (int k = 1; k <= 255; ++k) {
    bool replaceable = false;
    for (size_t i = 0; i + 1 < t.size(); ++i)
      if (t[i] == marker && static_cast<uint8_t>(t[i + 1]) >= k) replaceable = true;
    if (!replaceable) break;
    std::string arg = read_argument(kind);
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == marker && i + 1 < t.size() && static_cast<uint8_t>(t[i + 1]) == k) {
        out += arg;
        ++i;
      } else {
        out.push_back(t[i]);
      }
    }
    t.swap(out);
    if (static_cast<int>(t.size()) > kMaxParameterText) {
      ok = false;
      break;
    }
  }
  letcm::SUBSTITUTION_ACTIVE.put(active);
  return ok;
}

// Puts the pieces in front of the pending lines; false when the buffer
// has no room for them.
bool push_pending(const std::vector<std::string>& pieces) {
  if (pieces.empty()) return true;
  std::string add;
  for (const std::string& p : pieces) {
    add.push_back(static_cast<char>(p.size()));
    add += p;
  }
  int32_t left = std::max<int32_t>(letcm::PENDING_LEFT.get(), 0);
  int32_t capacity = letcm::PENDING_CAPACITY.get();
  if (letcm::PENDING_ADDRESS.get() == 0 || left + static_cast<int32_t>(add.size()) > capacity) return false;
  try {
    uint8_t* buf = ia::ptr(letcm::PENDING_ADDRESS.get(), static_cast<uint32_t>(capacity));
    std::memmove(buf + add.size(), buf, static_cast<size_t>(left));
    std::memcpy(buf, add.data(), add.size());
  } catch (const MemFault&) {
    return false;
  }
  letcm::PENDING_LEFT.put(left + static_cast<int32_t>(add.size()));
  letcm::LINES_PENDING.put(1);
  return true;
}

}  // namespace

void too_long(const std::string& let_word) {
  int32_t number = msgno::LET_LINE_TOO_LONG;
  ERRMSG(&number);
  std::string shown(1, static_cast<char>(blank_character()));
  shown += let_word;
  int16_t n = static_cast<int16_t>(shown.size()), status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(shown.data()), &status);
  number = msgno::LINE_IGNORED;
  ERRMSG(&number);
  blank_line(0, kLineCapacity);
  Cursor c;
  c.save();
  currnt::LINE_STATUS.put(3);
  LETSOF();
}

int32_t let_entry(const Word& w) {
  if (letcm::SUBSTITUTION_ACTIVE.get() == 0) return -1;
  if (w.single_quoted || w.double_quoted || w.cut || w.text.empty()) return -1;
  int16_t n = static_cast<int16_t>(w.text.size());
  return LETDEF(&n, reinterpret_cast<const uint8_t*>(w.text.data()));
}

bool let_substitute(int32_t entry, int kind) {
  Entry e;
  if (!read_entry(entry, &e)) return true;  // pools out of reach: the word stays as it was
  const int n = static_cast<int>(e.word.size());
  std::string text = e.text;
  if (e.parameters && !fill_parameters(text, kind)) {
    too_long(e.word);
    return false;
  }
  Cursor c = Cursor::load();
  if (c.left < 0) c.left = 0;
  std::string rest;
  for (int i = 0; i < c.left; ++i) rest.push_back(static_cast<char>(Cursor::at(c.pos + i)));
  size_t first = rest.find_first_not_of(' ');
  rest = first == std::string::npos ? std::string() : rest.substr(first, rest.find_last_not_of(' ') + 1 - first);
  std::string result = text;
  result.push_back(static_cast<char>(blank_character()));
  result += rest;

  std::vector<std::string> parts;
  if (e.multi_line) {
    const char split = static_cast<char>(letcm::LINE_SPLIT.get());
    size_t from = 0;
    for (;;) {
      size_t at = result.find(split, from);
      parts.push_back(result.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 1;
    }
  } else {
    parts.push_back(result);
  }
  bool fits = static_cast<int>(parts[0].size()) <= kLineCapacity;
  for (size_t i = 1; i < parts.size(); ++i) fits = fits && parts[i].size() <= 255;
  if (fits) {
    std::vector<std::string> pending(parts.begin() + 1, parts.end());
    fits = push_pending(pending);
  }
  if (!fits) {
    too_long(e.word);
    return false;
  }

  const std::string& placed = parts[0];
  int start = e.parameters ? 0 : c.pos - n;
  if (start < 0 || start + static_cast<int>(placed.size()) > kLineCapacity) start = 0;
  std::memcpy(line() + start, placed.data(), placed.size());
  blank_line(start + static_cast<int>(placed.size()), kLineCapacity);
  c.pos = start;
  c.left = static_cast<int>(placed.size());
  c.save();
  return true;
}

}  // namespace qn::scan

using namespace qn;
using namespace qn::scan;

QN_EXPORT int32_t LETDEF(const int16_t* length, const uint8_t* word) {
  int32_t len = length ? *length : 0;
  if (letcm::ENTRY_COUNT.get() <= 1 || len <= 0 || word == nullptr) return -1;
  int32_t lmax = std::clamp<int32_t>(letcm::LONGEST_CHAIN.get(), 1, letcm::MAX_CHAINS);
  int32_t chain = std::min(len, lmax);
  int32_t count = letcm::CHAIN_COUNT.at(static_cast<uint32_t>(chain)).get();
  if (count <= 0) return -1;
  int32_t off = letcm::CHAIN_OFFSET.at(static_cast<uint32_t>(chain)).get();
  uint32_t names = letcm::NAME_POOL_ADDRESS.get();
  try {
    for (int32_t k = 0; k < count; ++k) {
      uint32_t n = ia::ptr(names + static_cast<uint32_t>(off), 1)[0];
      if (n == 0) return -1;
      const uint8_t* e = ia::ptr(names + static_cast<uint32_t>(off) + 1, n);
      if (chain < lmax) {
        int cmp = std::memcmp(e, word, std::min<uint32_t>(n, static_cast<uint32_t>(len)));
        if (cmp == 0 && n == static_cast<uint32_t>(len)) return off;
        if (cmp > 0) return -1;  // ascending order: the word is not there
      } else if (n == static_cast<uint32_t>(len) && std::memcmp(e, word, n) == 0) {
        return off;
      }
      off += static_cast<int32_t>(n + letcm::NAME_ENTRY_EXTRA);
    }
  } catch (const MemFault&) {
  }
  return -1;
}

QN_EXPORT int32_t LETXEQ(const int32_t* entry, const int16_t* caller_kind) {
  if (entry == nullptr || *entry < 0) return 0;
  return let_substitute(*entry, caller_kind ? *caller_kind : 1) ? 0 : 1;
}

QN_EXPORT void LETSOF() {
  letcm::LINES_PENDING.put(0);
  letcm::PENDING_LEFT.put(0);
}

QN_EXPORT void LETGET(int16_t* length, uint8_t* line, int16_t* status) {
  if (status) *status = 0;
  if (length) *length = 0;
  int32_t left = letcm::PENDING_LEFT.get();
  if (letcm::LINES_PENDING.get() == 0 || left <= 0) {
    LETSOF();
    return;
  }
  int32_t n = 0;
  try {
    uint8_t* buf = ia::ptr(letcm::PENDING_ADDRESS.get(), static_cast<uint32_t>(left));
    n = std::min<int32_t>(buf[0], left - 1);
    if (line) {
      std::memcpy(line, buf + 1, static_cast<size_t>(n));
      std::memset(line + n, ' ', static_cast<size_t>(std::min<int32_t>(8, kLineCapacity - n)));
    }
    std::memmove(buf, buf + n + 1, static_cast<size_t>(left - n - 1));
  } catch (const MemFault&) {
    LETSOF();
    return;
  }
  left -= n + 1;
  letcm::PENDING_LEFT.put(left);
  if (left <= 0) letcm::LINES_PENDING.put(0);
  if (length) *length = static_cast<int16_t>(n);
}
