/*
 * Writes trace stream 4: statement() hands length-prefixed text to a dump routine, value() and
 * answer() print one line, and refused() builds its line for answer(). None of these writers
 * checks the stream, so on() must have returned true first. A flag keeps the open state between
 * calls.
 */
#include "sql_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qn/adapt/environment.h"
#include "qn/adapt/trace.h"
#include "qn/bytes.h"
#include "qn/dftable.h"
#include "qn/mem.h"
#include "qn/sql/stmt_buffer.h"
#include "session_block.h"

namespace qn::sql::trace {

namespace {

namespace env = qn::adapt::env;

constexpr char kDdname[] = "FSTRACE4";
bool g_opened = false;

}  // namespace

bool on() {
  int16_t defined = 0;
  QFDEF(reinterpret_cast<const uint8_t*>(kDdname), &defined);
  if (defined == 0) {
    // A later FILEDEF opens it anew.
    g_opened = false;
    return false;
  }
  // Only an answer of 1 counts as open; after any other, the next call tries again.
  if (!g_opened) g_opened = _NTTROP(4) == 1;
  return g_opened;
}

void statement(const std::string& text) {
  // Keeps the length within its two-byte prefix: 40000 characters are dumped as the first 32000.
  const size_t n = std::min<size_t>(text.size(), 32000);
  Held t(uint32_t(n + 2));
  if (t.p == nullptr) return;
  st<uint16_t>(t.p, uint16_t(n));
  std::memcpy(t.p + 2, text.data(), n);
  _QSSTMDMP(t.fp);
}

void value(size_t number, const std::string& shown) {
  // A long value runs on over the records that follow.
  _PRINTF4("  :A%03zu = %.900s\n", number, shown.c_str());
}

void answer(const std::string& text) { _PRINTF4("  -> %.900s\n", text.c_str()); }

void refused(uint32_t environment_block) {
  const uint8_t* b = mem::ptr(environment_block, env::kBlockBytes);
  if (b == nullptr) return;
  // A negative length gives an empty text, an oversized one stops at the field's room.
  const int32_t length = std::clamp<int32_t>(env::PENDING_TEXT_LENGTH.get(b), 0, int32_t(env::kPendingTextRoom));
  const std::string text(reinterpret_cast<const char*>(b + env::PENDING_TEXT), size_t(length));
  answer("REFUSED, CODE " + std::to_string(env::SQL_CODE.get(b)) + ": " + text);
}

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    q += c;
    // O'BRIEN becomes 'O''BRIEN'.
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

}  // namespace qn::sql::trace
