// QNODBC's SET keywords: the connection settings of an environment block,
// changed by "SET keyword value" through the SET call (status word 4) and
// shown by "SET ?".
//
//   SOURCE    the data source of ODBC.INI (otherwise its first one)
//   SERVER    the PostgreSQL server (host name or socket directory)
//   DATABASE  the database (a SQLite file, or a PostgreSQL database)
//   USER      the PostgreSQL user
//   PASSWORD  the PostgreSQL password: kept in this module's memory only,
//             shown as "********", never traced, logged or written
//
// A changed setting takes effect at the next statement, on a new
// connection.  Another keyword gives message 1356 with the
// keyword, a missing value or one longer than its field message 1355;
// either way nothing is set and the apply flag of the SET description is
// cleared.
#include <cstring>
#include <string>
#include <string_view>

#include "driver.h"
#include "qn/adapt/environment.h"
#include "qn/adapt/message_ranges.h"
#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/module.h"

namespace env = qn::adapt::env;
using qn::adapt::sql_message;

namespace {

struct Keyword {
  const char* word;
  std::string qn::odbc::Settings::*field;
  size_t longest;
};

constexpr Keyword kKeywords[] = {
    {"SOURCE", &qn::odbc::Settings::source, 32},     {"SERVER", &qn::odbc::Settings::server, 64},
    {"DATABASE", &qn::odbc::Settings::database, 255}, {"USER", &qn::odbc::Settings::user, 32},
    {"PASSWORD", &qn::odbc::Settings::password, 40},
};

constexpr int32_t kSqlInterface = 1;

std::string_view text_at(uint32_t fp, int32_t n) {
  if (fp == 0 || n <= 0) return {};
  const uint8_t* p = qn::mem::ptr(fp, uint32_t(n));
  return p ? std::string_view(reinterpret_cast<const char*>(p), size_t(n)) : std::string_view();
}

void message(int32_t number, std::string_view value) {
  using Fn = void(int32_t, int32_t, int32_t, int32_t, const char*, int32_t, const char*);
  static Fn* ntcerr = reinterpret_cast<Fn*>(qn::mod::sym(qn::mod::load("QNADAPT"), "_NTCERR"));
  if (ntcerr) ntcerr(kSqlInterface, 1, number, int32_t(value.size()), value.data(), 0, nullptr);
}

void line(const std::string& text) {
  using Fn = void(const int16_t*, const uint8_t*, int16_t*);
  static Fn* termot = reinterpret_cast<Fn*>(qn::mod::sym(qn::mod::load("QNCORE"), "TERMOT"));
  const int16_t n = int16_t(text.size());
  int16_t rc = 0;
  if (termot) termot(&n, reinterpret_cast<const uint8_t*>(text.data()), &rc);
}

void show(const qn::odbc::Settings& s) {
  for (const Keyword& k : kKeywords) {
    std::string shown = s.*k.field;
    if (k.field == &qn::odbc::Settings::password && !shown.empty()) shown = "********";
    std::string name = k.word;
    name.resize(9, ' ');
    // The line's first character is its carriage control.
    line(" " + std::string("  ") + name + "= " + shown);
  }
}

void set_call(const uint32_t (&args)[15]) {
  const uint32_t block = args[11];
  uint8_t* b = block ? qn::mem::ptr(block, env::kBlockBytes) : nullptr;
  uint8_t* status = args[1] ? qn::mem::ptr(args[1], 4) : nullptr;
  if (b == nullptr) return;
  if (status) qn::st<int32_t>(status, 0);
  qn::odbc::Settings& settings = qn::odbc::settings_for(block);
  const uint32_t description = env::SET_DESCRIPTION.get(b);
  uint8_t* d = description ? qn::mem::ptr(description, env::kDescriptionBytes) : nullptr;
  if (d == nullptr) {
    show(settings);
    return;
  }
  const std::string_view word = text_at(env::SECOND_WORD.get(d), env::SECOND_LENGTH.get(d));
  const std::string_view value = text_at(env::THIRD_WORD.get(d), env::THIRD_LENGTH.get(d));
  const Keyword* k = nullptr;
  for (const Keyword& c : kKeywords)
    if (word == c.word) k = &c;
  auto refuse = [&](int32_t number, std::string_view shown) {
    message(number, shown);
    env::APPLY.set(d, 0);
    if (status) qn::st<int32_t>(status, -1);
  };
  if (k == nullptr) return refuse(sql_message(qn::msgno::UNKNOWN_SET_PARAMETER), word);
  // A password is never repeated in a message.
  const bool secret = k->field == &qn::odbc::Settings::password;
  if (value.empty() || value.size() > k->longest)
    return refuse(sql_message(qn::msgno::INVALID_SET_VALUE), secret ? std::string_view(k->word) : value);
  // The driver connects anew when the settings differ from those of its
  // connection.
  if (env::APPLY.get(d) != 0) settings.*k->field = std::string(value);
}

// Registered when the module is loaded.
const bool registered = [] {
  qn::odbc::register_set_handler(&set_call);
  return true;
}();

}  // namespace
