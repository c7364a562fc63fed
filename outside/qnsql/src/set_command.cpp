// SQL <interface> SET ...: the SET commands of an SQL interface.
//
// The interface's run-time environment block is made on first use in the
// row's context slot of the user control block and kept there for the
// engine run.  A SET command goes to the translator (_QSLICTL); one it
// does not know (-1) goes on to the interface's driver (_QSDICTL), which
// reports its own refusals; a value the translator refuses (4) gives
// message 1355 with the value.
#include "set_command.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qn/adapt/engine_records.h"
#include "qn/adapt/environment.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/routing.h"
#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "session_block.h"

namespace qn::sql {

namespace {

constexpr uint32_t kFileBlockBytes = 600;
constexpr uint32_t kStaticRecordBytes = 32;

std::string word_at(std::string_view text, int n) {
  size_t at = 0;
  for (int i = 0;; ++i) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return {};
    const size_t end = std::min(text.find(' ', at), text.size());
    if (i == n) return std::string(text.substr(at, end - at));
    at = end;
  }
}

}  // namespace

bool set_command(int32_t row, std::string_view rest) {
  const std::string first = word_at(rest, 0);
  if (first != "SET") return false;
  const uint32_t block = environment_block(row);
  if (block == 0) {
    _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0, nullptr);
    return true;
  }
  uint8_t* environment = mem::ptr(block, adapt::env::kBlockBytes);
  Held file(kFileBlockBytes), record(kStaticRecordBytes), command(uint32_t(rest.size()) + 2);
  if (environment == nullptr || !file.p || !record.p || !command.p) {
    _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0, nullptr);
    return true;
  }
  adapt::request::INTERFACE_ROW.set(file.p, row);
  adapt::env::FILE_STATIC_RECORD.set(file.p, record.fp);
  st<int16_t>(command.p, int16_t(rest.size()));
  std::memcpy(command.p + 2, rest.data(), rest.size());
  const int32_t r = _QSLICTL(command.p, 1, 0, file.p, environment, 0, 0);
  // A setting of the translator's own with a value it does not take is a
  // bad value, not a setting the driver might know.
  static const char* const kTranslatorWords[] = {"DEBUG", "AUTOCLOSE", "AUTOCOMMIT", "AUTODISCONNECT", "OPTIMIZATION",
                                                 "OPT", "SQLJOIN", "DEFDATE", "HVARS"};
  const std::string subject = word_at(rest, 1);
  const bool translators = std::any_of(std::begin(kTranslatorWords), std::end(kTranslatorWords),
                                       [&](const char* w) { return subject == w; });
  if (r == -1 && translators) {
    std::string value = word_at(rest, 2);
    if (!word_at(rest, 3).empty()) value += " " + word_at(rest, 3);
    _NTCERR(adapt::kSqlInterface, 1, adapt::sql_message(msgno::INVALID_SET_VALUE), int32_t(value.size()), value.data(),
            0, nullptr);
  } else if (r == -1) {
    _QSDICTL(command.p, 2, 0, 0, environment, 0, 0);
  } else if (r == 4) {
    const std::string value = word_at(rest, 2);
    _NTCERR(adapt::kSqlInterface, 1, adapt::sql_message(msgno::INVALID_SET_VALUE), int32_t(value.size()), value.data(),
            0, nullptr);
  } else if (r == 7) {
    _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0, nullptr);
  }
  return true;
}

}  // namespace qn::sql
