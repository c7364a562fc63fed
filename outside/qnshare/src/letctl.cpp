// The LET command: definitions of LET words, kept in the LETCM pools the
// command scanner reads.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/letcm.h"
#include "qn/bytes.h"
#include "qn/library.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "qn/share_module.h"

// The table-refresh export, named after the module, is also its ordinal
// 2: data maintenance hands every re-pointed table to it by that number.
QN_ENGINE_LIBRARY(QNSHARE)
QN_ORDINAL(2, QNSHARE);

namespace {

using namespace qn;

constexpr int kLineCapacity = 256;

// n bytes at an integer address.
uint8_t* at(uint32_t iaddr, uint32_t n) { return ia::ptr(iaddr, n); }

struct Definition {
  std::string text;  // as stored: markers as the marker byte and k
  uint8_t flags = 0;
};

using Words = std::map<std::string, Definition>;

// ---- the pools ----

// A core block whose first 4 bytes hold its size; the address given out
// points behind them.
uint32_t pool_get(int32_t bytes) {
  int32_t size = bytes + 4, iaddr = 0, rc = 1;
  YGETCR(&size, &iaddr, &rc);
  if (rc != 0 || iaddr == 0) return 0;
  st<int32_t>(at(static_cast<uint32_t>(iaddr), 4), size);
  return static_cast<uint32_t>(iaddr) + 4;
}

void pool_free(uint32_t address) {
  if (address == 0) return;
  int32_t iaddr = static_cast<int32_t>(address - 4);
  int32_t size = ld<int32_t>(at(address - 4, 4));
  int32_t rc = 0;
  YFRECR(&size, &iaddr, &rc);
}

// The words now in the pools.
Words read_pools() {
  Words words;
  if (letcm::ENTRY_COUNT.get() <= 1 || letcm::NAME_POOL_ADDRESS.get() == 0) return words;
  uint32_t names = letcm::NAME_POOL_ADDRESS.get();
  uint32_t texts = letcm::TEXT_POOL_ADDRESS.get();
  int32_t gap = letcm::TEXT_GAP.get();
  int32_t lmax = std::clamp<int32_t>(letcm::LONGEST_CHAIN.get(), 1, letcm::MAX_CHAINS);
  for (int32_t len = 1; len <= lmax; ++len) {
    int32_t count = letcm::CHAIN_COUNT.at(static_cast<uint32_t>(len)).get();
    uint32_t off = static_cast<uint32_t>(letcm::CHAIN_OFFSET.at(static_cast<uint32_t>(len)).get());
    for (int32_t k = 0; k < count; ++k) {
      uint32_t n = at(names + off, 1)[0];
      if (n == 0) break;
      const uint8_t* p = at(names + off, n + letcm::NAME_ENTRY_EXTRA);
      std::string word(reinterpret_cast<const char*>(p + 1), n);
      uint32_t text_off = p[n + 1] | (uint32_t(p[n + 2]) << 8) | (uint32_t(p[n + 3]) << 16);
      Definition d;
      d.flags = p[n + 4];
      uint32_t tlen = at(texts + text_off, 1)[0];
      const uint8_t* t = at(texts + text_off, 1 + static_cast<uint32_t>(gap) + tlen);
      d.text.assign(reinterpret_cast<const char*>(t + 1 + gap), tlen);
      words[word] = d;
      off += n + letcm::NAME_ENTRY_EXTRA;
    }
  }
  return words;
}

// Builds new pools for the words and frees the old ones; false when no
// memory could be had (the old pools then stay).
bool write_pools(const Words& words) {
  const int lmax = share::kLongestChain;
  // The chains in the scanner's order: by length (the long words together
  // in the last chain), each in ascending order of the word.
  std::map<int, std::map<std::string, const Definition*>> chains;
  int32_t name_bytes = 1, text_bytes = 0;
  for (const auto& [word, d] : words) {
    chains[std::min<int>(static_cast<int>(word.size()), lmax)][word] = &d;
    name_bytes += static_cast<int32_t>(word.size() + letcm::NAME_ENTRY_EXTRA);
    text_bytes += static_cast<int32_t>(1 + d.text.size());
  }
  uint32_t names = 0, texts = 0;
  if (!words.empty()) {
    names = pool_get(name_bytes);
    texts = names ? pool_get(std::max(text_bytes, 1)) : 0;
    if (names == 0 || texts == 0) {
      pool_free(names);
      return false;
    }
  }
  if (letcm::PENDING_ADDRESS.get() == 0) {
    uint32_t pending = pool_get(share::kPendingBytes);
    if (pending == 0) {
      pool_free(names);
      pool_free(texts);
      return false;
    }
    letcm::PENDING_ADDRESS.put(pending);
    letcm::PENDING_CAPACITY.put(share::kPendingBytes);
    letcm::PENDING_LEFT.put(0);
    letcm::LINES_PENDING.put(0);
  }
  for (uint32_t len = 1; len <= letcm::MAX_CHAINS; ++len) {
    letcm::CHAIN_COUNT.at(len).put(0);
    letcm::CHAIN_OFFSET.at(len).put(0);
  }
  uint32_t name_off = 0, text_off = 0;
  for (const auto& [len, chain] : chains) {
    letcm::CHAIN_COUNT.at(static_cast<uint32_t>(len)).put(static_cast<int16_t>(chain.size()));
    letcm::CHAIN_OFFSET.at(static_cast<uint32_t>(len)).put(static_cast<int32_t>(name_off));
    for (const auto& [word, d] : chain) {
      uint32_t n = static_cast<uint32_t>(word.size());
      uint8_t* p = at(names + name_off, n + letcm::NAME_ENTRY_EXTRA);
      p[0] = static_cast<uint8_t>(n);
      std::memcpy(p + 1, word.data(), n);
      p[n + 1] = static_cast<uint8_t>(text_off);
      p[n + 2] = static_cast<uint8_t>(text_off >> 8);
      p[n + 3] = static_cast<uint8_t>(text_off >> 16);
      p[n + 4] = d->flags;
      name_off += n + letcm::NAME_ENTRY_EXTRA;
      uint8_t* t = at(texts + text_off, 1 + static_cast<uint32_t>(d->text.size()));
      t[0] = static_cast<uint8_t>(d->text.size());
      std::memcpy(t + 1, d->text.data(), d->text.size());
      text_off += 1 + static_cast<uint32_t>(d->text.size());
    }
  }
  if (names) at(names + name_off, 1)[0] = 0;  // the end of the last chain
  pool_free(letcm::NAME_POOL_ADDRESS.get());
  pool_free(letcm::TEXT_POOL_ADDRESS.get());
  letcm::NAME_POOL_ADDRESS.put(names);
  letcm::TEXT_POOL_ADDRESS.put(texts);
  letcm::ENTRY_COUNT.put(static_cast<int32_t>(words.size()) + 1);
  letcm::TEXT_GAP.put(0);
  letcm::LONGEST_CHAIN.put(lmax);
  letcm::BLANK_CHARACTER.put(' ');
  letcm::PARAMETER_MARKER.put(static_cast<uint8_t>(share::kMarker));
  letcm::LINE_SPLIT.put(static_cast<uint8_t>(share::kLineSplit));
  letcm::SUBSTITUTION_ACTIVE.put(words.empty() ? 0 : 1);
  return true;
}

// ---- the command ----

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') + 1 - a);
}

// The rest of the command line from the scan position; the line is used
// up afterwards.
std::string take_rest_of_line() {
  int pos = std::clamp<int>(currnt::SCAN_POSITION.get(), 0, kLineCapacity);
  int left = std::clamp<int>(currnt::CHARS_LEFT.get(), 0, kLineCapacity - pos);
  const uint8_t* line = currnt::LINE_AREA.ptr();
  std::string rest(reinterpret_cast<const char*>(line + pos), static_cast<size_t>(left));
  currnt::SCAN_POSITION_32.put(pos + left);
  currnt::CHARS_LEFT_32.put(0);
  return rest;
}

// Reports a refused definition: message 2 with the word in error (or
// another message with it).
void refuse(const std::string& word, int32_t number = msgno::INVALID_WORD) {
  std::string shown = word.substr(0, 80);
  currnt::WORD_LENGTH.put(static_cast<int32_t>(shown.size()));
  uint8_t* area = currnt::WORD_AREA.ptr();
  std::memset(area, ' ', 88);
  std::memcpy(area, shown.data(), shown.size());
  currnt::ERROR_FLAG.put(1);
  ERRMSG(&number);
}

// The stored form of a text: #1 to #9 become the marker and the byte k.
Definition stored(const std::string& text) {
  Definition d;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == share::kParameterSign && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      d.text.push_back(share::kMarker);
      d.text.push_back(static_cast<char>(text[i + 1] - '0'));
      d.flags |= letcm::FLAG_PARAMETERS;
      ++i;
      continue;
    }
    if (text[i] == share::kLineSplit) d.flags |= letcm::FLAG_MULTI_LINE;
    d.text.push_back(static_cast<uint8_t>(text[i]) < ' ' ? ' ' : text[i]);
  }
  if (d.text.size() > 255) d.text.resize(255);
  return d;
}

// One "word = text"; false when it is refused.  *first is set to the
// first word defined.
bool define(Words& words, const std::string& source, std::string* first) {
  std::string s = trim(source);
  size_t eq = s.find('=');
  std::string word = trim(s.substr(0, eq == std::string::npos ? s.size() : eq));
  if (eq == std::string::npos || word.empty() || word.find(' ') != std::string::npos || word.size() > 255) {
    refuse(word.empty() ? s : word);
    return false;
  }
  words[word] = stored(trim(s.substr(eq + 1)));
  if (first->empty()) *first = word;
  return true;
}

int32_t end_code(const std::string& line) {
  int16_t status = 0, n = static_cast<int16_t>(line.size());
  ENDR(&status, &n, reinterpret_cast<const uint8_t*>(line.data()));
  return status;
}

}  // namespace

QN_EXPORT void LETCTL() {
  currnt::ERROR_FLAG.put(0);
  Words words = read_pools();
  std::string first;  // the first word this command defines
  std::string rest = trim(take_rest_of_line());
  if (rest.empty()) {
    // The block form: definitions line by line up to END.
    for (;;) {
      uint8_t line[kLineCapacity];
      std::memset(line, ' ', sizeof line);
      int16_t n = 0, status = 0;
      TERMIN(&n, line, &status);
      std::string text = trim(std::string(reinterpret_cast<const char*>(line), static_cast<size_t>(std::clamp<int>(n, 0, 80))));
      if (status != 0 || end_code(text) != 0) break;
      if (!text.empty()) define(words, text, &first);
    }
  } else if (rest == "CLEAR" || rest.rfind("CLEAR ", 0) == 0) {
    std::string names = trim(rest.substr(5));
    if (names.empty()) {
      words.clear();
    } else {
      size_t i = 0;
      while (i < names.size()) {
        size_t j = names.find(' ', i);
        if (j == std::string::npos) j = names.size();
        if (j > i) words.erase(names.substr(i, j - i));
        i = names.find_first_not_of(' ', j);
        if (i == std::string::npos) break;
      }
    }
  } else {
    define(words, rest, &first);
  }
  // Pools that cannot be had (they outgrow a core block): the old ones
  // stay, and the user is told which definition was refused.
  if (!write_pools(words)) refuse(first.empty() ? std::string("LET") : first, msgno::LET_POOLS_FULL);
}
