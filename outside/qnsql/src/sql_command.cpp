// The SQL command routine: the interface word routed through QNADAPT.
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/adapt/message_ranges.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/routing.h"
#include "qn/blocks/currnt.h"
#include "qn/library.h"
#include "qn/log.h"
#include "qn/message_numbers.h"
#include "qn/qnsql.h"
#include "qn/scanner.h"
#include "passthrough.h"
#include "set_command.h"

QN_ENGINE_LIBRARY(QNSQL)

namespace {

using namespace qn;

// The next word of the current line ("" at its end).
std::string next_word() {
  currnt::WORD_LENGTH.put(0);
  PCNEXTB();
  const int32_t n = std::min<int32_t>(currnt::WORD_LENGTH.get(), int32_t(currnt::CURRENT_WORD.len));
  if (n <= 0) return {};
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(n));
}

}  // namespace

QN_EXPORT void SQL() {
  currnt::ERROR_FLAG.put(0);
  const std::string word = next_word();
  std::string suffix = word.substr(0, 8);
  suffix.resize(8, ' ');
  int32_t row = -1;
  if (!word.empty()) NTGTYP(suffix.data(), &row);
  if (row < 0) {
    _NTCERR(adapt::kSqlInterface, 1, adapt::sql_message(msgno::UNKNOWN_SQL_INTERFACE), int32_t(word.size()),
            word.data(), 0, nullptr);
    currnt::ERROR_FLAG.put(1);
    return;
  }
  // The rest of the line belongs to the command.
  const int32_t at = std::max<int32_t>(currnt::SCAN_POSITION.get(), 0);
  const int32_t left = std::clamp<int32_t>(currnt::CHARS_LEFT.get(), 0, int32_t(currnt::COMMAND_LINE.len) - at);
  std::string rest(reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()) + at, size_t(std::max(left, 0)));
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  if (sql::set_command(row, rest)) {
    currnt::SCAN_POSITION.put(int16_t(at + left));
    currnt::CHARS_LEFT.put(0);
    return;
  }
  // Any other text is a statement for the interface's driver.
  if (sql::passthrough(row, rest)) {
    currnt::SCAN_POSITION.put(int16_t(at + left));
    currnt::CHARS_LEFT.put(0);
    return;
  }
  // The interfaces' other subcommands are not served by this module yet.
  log::writef("QNSQL: SQL %s: subcommand not served", word.c_str());
  currnt::ERROR_FLAG.put(1);
}
