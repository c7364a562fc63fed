// The token reader of the MAINTAIN facility: the rest of a command line as
// tokens separated by one blank, quoted tokens kept whole, LET words
// replaced by their texts.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/letcm.h"
#include "qn/iaddr.h"
#include "qn/scanner.h"
#include "scanner/scanner_internal.h"

namespace qn::scan {
namespace {

// Turns what is left of the command line into one record of blank-separated tokens for the
// MAINTAIN caller. When the line is used up, a pending LET line is taken before the terminal is
// asked. The line is split first and LET words are looked up token by token afterwards, so a LET
// text can take the following tokens as arguments while the line itself stays unchanged. The line
// is then marked as used up and tested for an end word.
bool white(uint8_t c) { return c == ' ' || (c >= 9 && c <= 13); }

// The tokens of characters [pos, end) of the line.
std::vector<std::string> tokens_of(int pos, int end) {
  std::vector<std::string> out;
  int i = pos;
  while (i < end) {
    uint8_t c = Cursor::at(i);
    if (white(c)) {
      ++i;
      continue;
    }
    std::string t;
    if (c == '"' || c == '\'') {
      const uint8_t q = c;
      t.push_back(static_cast<char>(q));
      ++i;
      while (i < end) {
        uint8_t d = Cursor::at(i);
        uint8_t after = i + 1 < end ? Cursor::at(i + 1) : 0;
        // A doubled quote and a backslashed quote both come out as backslash plus quote, so "a""b"
        // becomes "a\"b" as one token. At the last character `after` is 0, so a quote there closes
        // the token.
        if ((d == '\\' || d == q) && after == q) {
          t.push_back('\\');
          t.push_back(static_cast<char>(q));
          i += 2;
          continue;
        }
        t.push_back(static_cast<char>(d));
        ++i;
        if (d == q) break;
      }
    } else {
      while (i < end && !white(Cursor::at(i))) t.push_back(static_cast<char>(Cursor::at(i++)));
    }
    out.push_back(t);
  }
  return out;
}

// The text of a LET token; its arguments are the tokens after it.
std::string let_text(int32_t entry, std::vector<std::string>& tokens, size_t& next) {
  uint32_t names = letcm::NAME_POOL_ADDRESS.get();
  uint32_t texts = letcm::TEXT_POOL_ADDRESS.get();
  const uint8_t* p = ia::ptr(names + static_cast<uint32_t>(entry), 1);
  uint32_t n = p[0];
  p = ia::ptr(names + static_cast<uint32_t>(entry), n + letcm::NAME_ENTRY_EXTRA);
  uint32_t text_off = p[n + 1] | (uint32_t(p[n + 2]) << 8) | (uint32_t(p[n + 3]) << 16);
  uint8_t flags = p[n + 4];
  uint32_t gap = static_cast<uint32_t>(std::clamp<int32_t>(letcm::TEXT_GAP.get(), 0, 255));
  uint32_t tlen = ia::ptr(texts + text_off, 1)[0];
  const uint8_t* t = ia::ptr(texts + text_off, 1 + gap + tlen);
  std::string text(reinterpret_cast<const char*>(t + 1 + gap), tlen);
  if (flags & letcm::FLAG_PARAMETERS) {
    const char marker = static_cast<char>(letcm::PARAMETER_MARKER.get());
    // Round k uses up one token even if only higher numbers occur: a text with just marker 2 drops
    // the first token and inserts the second. Missing arguments become empty.
    for (int k = 1; k <= 255; ++k) {
      bool replaceable = false;
      for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == marker && static_cast<uint8_t>(text[i + 1]) >= k) replaceable = true;
      if (!replaceable) break;
      std::string arg = next < tokens.size() ? tokens[next++] : std::string();
      std::string out;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == marker && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) == k) {
          out += arg;
          ++i;
        } else {
          out.push_back(text[i]);
        }
      }
      text.swap(out);
      if (static_cast<int>(text.size()) > kMaxParameterText) break;
    }
  }
  // A record holds a single text, so the lines are joined by blanks here instead of being queued
  // as pending lines.
  if (flags & letcm::FLAG_MULTI_LINE) std::replace(text.begin(), text.end(), static_cast<char>(letcm::LINE_SPLIT.get()), ' ');
  return text;
}

bool begins_with_quit(const uint8_t* text, int n) {
  int i = 0;
  while (i < n && text[i] == ' ') ++i;
  return n - i >= 4 && std::memcmp(text + i, "QUIT", 4) == 0;
}

}  // namespace
}  // namespace qn::scan

using namespace qn;
using namespace qn::scan;

QN_EXPORT void _MNTNEXT(uint8_t* record, int16_t* end_flag) {
  if (end_flag) *end_flag = 0;
  if (record == nullptr) return;
  std::memset(record, ' ', mnt::TEXT);
  mnt::TEXT_LENGTH.set(record, 0);
  Cursor c = Cursor::load();
  c.skip_blanks();
  if (c.left <= 0) {
    bool got = false;
    // LETGET fills the line but leaves the cursor alone, so position and count are set here.
    if (letcm::LINES_PENDING.get() != 0) {
      int16_t n = 0, status = 0;
      LETGET(&n, line(), &status);
      if (n > 0) {
        c.pos = 0;
        c.left = n;
        c.save();
        got = true;
      }
    }
    if (!got) got = read_terminal_line();
    if (!got) {
      if (end_flag) *end_flag = 1;
      return;
    }
    c = Cursor::load();
  }
  static_assert(mnt::STATE_BYTES == 22);
  // Copied before the save below moves the scan position past the line.
  std::memcpy(record + mnt::STATE, currnt::SCAN_STATE.ptr(), mnt::STATE_BYTES);
  std::vector<std::string> tokens = tokens_of(c.pos, c.pos + c.left);
  std::string text;
  for (size_t i = 0; i < tokens.size();) {
    std::string t = tokens[i++];
    bool quoted = t[0] == '"' || t[0] == '\'';
    if (!quoted && letcm::SUBSTITUTION_ACTIVE.get() != 0) {
      int16_t n = static_cast<int16_t>(t.size());
      int32_t entry = LETDEF(&n, reinterpret_cast<const uint8_t*>(t.data()));
      if (entry >= 0) {
        try {
          // Passing `i` lets the text's arguments be skipped by this loop. The result is not
          // looked up again, so a text naming itself cannot loop.
          t = let_text(entry, tokens, i);
        } catch (const MemFault&) {
        }
      }
    }
    if (!text.empty()) text.push_back(' ');
    text += t;
  }
  text.resize(std::min<size_t>(text.size(), mnt::TEXT_CAPACITY));
  std::memcpy(record + mnt::TEXT, text.data(), text.size());
  mnt::TEXT_LENGTH.set(record, static_cast<int16_t>(text.size()));
  c.pos += c.left;
  c.left = 0;
  c.save();
  // Tests the line from its start as it was read, so a LET text of END does not end the input.
  int32_t status = endr(line(), kLineCapacity);
  if (status != 0) {
    if (end_flag) *end_flag = 1;
    // Status 6 is needed for 'QUIT' in quotes, which the prefix test misses because of the leading
    // quote.
    bool quit = begins_with_quit(currnt::CURRENT_WORD.ptr(), 8) || begins_with_quit(line(), kLineCapacity) ||
                status == 3 || status == 6;
    std::memcpy(record + mnt::END_WORD, quit ? "QUIT" : "END ", mnt::END_WORD_BYTES);
  }
}
