// The trace dump of a finished statement (trace file 4) and the report of
// the columns the database could not convert.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/message_ranges.h"
#include "qn/adapt/trace.h"
#include "qn/chain.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/sqlda.h"
#include "report.h"

namespace qn::sql {
namespace {

// Trace setting of the block: bit 7 of its byte 10 asks for the outside
// terminal's attention after each column examined.
constexpr At<uint8_t> TRACE_BYTE{10};

}  // namespace

// The pieces of at most 64 characters a statement is dumped in: a piece
// ends at s + 63 when that is a blank, else at the last comma or blank
// after s, else after 64 characters; the last piece ends with the text.
std::vector<std::string> dump_pieces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t s = 0;
  while (s < text.size()) {
    if (text.size() - s <= 64) {
      pieces.push_back(text.substr(s));
      break;
    }
    size_t end = s + 63;
    if (text[end] != ' ') {
      size_t k = end;
      while (k > s && text[k] != ',' && text[k] != ' ') --k;
      if (k > s) end = k;
    }
    pieces.push_back(text.substr(s, end - s + 1));
    s = end + 1;
  }
  return pieces;
}

}  // namespace qn::sql

QN_EXPORT void _QSSTMDMP(uint32_t length_word) {
  uint8_t* lw = length_word ? qn::mem::ptr(length_word, 2) : nullptr;
  if (lw == nullptr) return;
  const uint16_t n = qn::ld<uint16_t>(lw);
  uint8_t* t = n ? qn::mem::ptr(length_word + 2, n) : nullptr;
  if (n && t == nullptr) return;
  const std::string text(t ? reinterpret_cast<const char*>(t) : "", n);
  const std::vector<std::string> pieces = qn::sql::dump_pieces(text);
  for (size_t k = 0; k < pieces.size(); ++k)
    _PRINTF4("  %s%s\n", pieces[k].c_str(), k + 1 == pieces.size() ? ";" : "");
}

QN_EXPORT void _QSERR1(uint32_t sqlda, uint32_t unused, uint32_t envfp) {
  namespace da = qn::sql::sqlda;
  namespace env = qn::sql::env;
  uint8_t* e = envfp ? qn::mem::ptr(envfp, env::kBlockBytes) : nullptr;
  uint8_t* h = sqlda ? qn::mem::ptr(sqlda, da::HEADER_BYTES) : nullptr;
  if (e == nullptr || h == nullptr) return;
  const uint16_t n = da::IN_USE.get(h);
  uint8_t* all = qn::mem::ptr(sqlda, da::bytes_for(n));
  if (all == nullptr) return;
  using AtermotFn = void(const int32_t*, const char*, const int32_t*);
  static AtermotFn* atermot = qn::host::bind<AtermotFn>("ATERMOT", "QNSTUB");
  const bool report = env::CONVERSION_REPORT.get(e) & 0x400;
  for (uint16_t k = 0; k < n; ++k) {
    const uint8_t* entry = all + da::entry_at(k);
    uint8_t* ind = da::INDICATOR.get(entry) ? qn::mem::ptr(da::INDICATOR.get(entry), 2) : nullptr;
    if (report && ind && qn::ld<int16_t>(ind) == qn::sql::kIndNotConverted) {
      std::string name(reinterpret_cast<const char*>(entry + da::NAME),
                       std::min<uint16_t>(da::NAME_LENGTH.get(entry), da::NAME_BYTES));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      qn::sql::report(qn::sql::kInterfaceSql, 1, qn::adapt::sql_message(qn::msgno::COLUMN_NOT_CONVERTED),
                      std::to_string(k + 1), name);
    }
    if ((qn::sql::TRACE_BYTE.get(e) & 0x80) && atermot) {
      const int32_t three = 3;
      atermot(&three, reinterpret_cast<const char*>(&three), &three);
    }
  }
}
