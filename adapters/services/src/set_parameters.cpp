// SET parameters: see qn/adapt/set_parameters.h.
#include "qn/adapt/set_parameters.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qn/adapt/message_ranges.h"
#include "qn/environment.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "report.h"

namespace qn::adapt::setp {

namespace {

// The position of a row fixes the slot of its value: row r, counted from 1, owns the kSlotBytes at
// kSlotBytes * (r - 1) in the value area. Inserting or moving a row therefore shifts the slots
// behind it, and kRows must agree. A zero interface number or message, as for SQLRELEASE or
// HPQSMODE, means that setting the value is never confirmed. The names ending in OPT also serve
// prefix_of().
const Row kTable[kRows] = {
    {"SQLWRITE", "SQLDS", 1, sql_message(msgno::SET_WRITE)},
    {"SQLCAF", "SQLDS", 1, sql_message(msgno::SET_CALL_ATTACH)},
    {"SQLRUN", "SQLDS", 1, sql_message(msgno::SET_RUN)},
    {"SQLAUTOCLS", "SQLDS", 1, sql_message(msgno::SET_AUTOCLOSE)},
    {"SQLOPT", "SQLDS", 1, sql_message(msgno::SET_OPTIMIZATION)},
    {"SQLDBSPACE", "SQLDS", 1, sql_message(msgno::SET_DBSPACE)},
    {"SQLSSID", "SQLDS", 1, sql_message(msgno::SET_SUBSYSTEM)},
    {"SQLPLANA", "SQLDS", 1, sql_message(msgno::SET_PLAN)},
    {"SQLID", "SQLDS", 1, sql_message(msgno::SET_USER_ID)},
    {"SQLPLANU", "SQLDS", 1, sql_message(msgno::SET_PLAN_UPDATES)},
    {"SQLPLANI", "SQLDS", 1, sql_message(msgno::SET_PLAN_INSERTS)},
    {"SQLEMSG", "SQLDS", 1, sql_message(msgno::SET_ERROR_MESSAGES)},
    {"SQLERUN", "SQLDS", 1, sql_message(msgno::SET_RUN_AFTER_ERRORS)},
    {"SQLAUTODIS", "SQLDS", 1, sql_message(msgno::SET_AUTODISCONNECT)},
    {"SQLEXPL", "SQLDS", 1, sql_message(msgno::SET_EXPLAIN)},
    {"SQLGOVERNOR", "SQLDS", 1, sql_message(msgno::SET_GOVERNOR)},
    {"SQLQUERYNO", "SQLDS", 1, sql_message(msgno::SET_QUERY_NUMBER)},
    {"SQLAUTOCOM", "SQLDS", 1, sql_message(msgno::SET_AUTOCOMMIT)},
    {"SQLSTATIC", "SQLDS", 1, sql_message(msgno::SET_STATIC)},
    {"SQLDEFDATE", "SQLDS", 1, sql_message(msgno::SET_DEFAULT_DATE)},
    {"SQLRELEASE", "SQLDS", 0, 0},
    {"SQLANSITOOEM", "SQLDS", 0, 203},
    {"DBCCON", "SQLDBC", 1, sql_message(msgno::SET_CONNECTION)},
    {"DBCPART", "SQLDBC", 1, sql_message(msgno::SET_PARTITION)},
    {"DBCTDP", "SQLDBC", 1, sql_message(msgno::SET_TDP)},
    {"DBCUSER", "SQLDBC", 1, sql_message(msgno::SET_USER)},
    {"DBCAUTOCLS", "SQLDBC", 1, sql_message(msgno::SET_AUTOCLOSE)},
    {"DBCWRITE", "SQLDBC", 1, sql_message(msgno::SET_WRITE)},
    {"DBCOPT", "SQLDBC", 1, sql_message(msgno::SET_OPTIMIZATION)},
    {"DBCEMSG", "SQLDBC", 1, sql_message(msgno::SET_ERROR_MESSAGES)},
    {"DBCEXPL", "SQLDBC", 1, sql_message(msgno::SET_EXPLAIN)},
    {"DBCDEFDATE", "SQLDBC", 1, sql_message(msgno::SET_DEFAULT_DATE)},
    {"DBCMSGPOPUP", "SQLDBC", 1, sql_message(msgno::SET_MESSAGE_POPUPS)},
    {"DBCANSITOOEM", "SQLDBC", 1, sql_message(msgno::SET_ANSI_OEM)},
    {"ORAUSER", "SQLORA", 1, sql_message(msgno::SET_ORACLE_USER)},
    {"ORAAUTODIS", "SQLORA", 1, sql_message(msgno::SET_AUTODISCONNECT)},
    {"ORAAUTOCOM", "SQLORA", 1, sql_message(msgno::SET_AUTOCOMMIT)},
    {"ORADBSPACE", "SQLORA", 1, sql_message(msgno::SET_DBSPACE)},
    {"ORAWRITE", "SQLORA", 1, sql_message(msgno::SET_WRITE)},
    {"ORAOPT", "SQLORA", 1, sql_message(msgno::SET_OPTIMIZATION)},
    {"ORAEMSG", "SQLORA", 1, sql_message(msgno::SET_ERROR_MESSAGES)},
    {"ORAEXPL", "SQLORA", 1, sql_message(msgno::SET_EXPLAIN)},
    {"ORADEFDATE", "SQLORA", 1, sql_message(msgno::SET_DEFAULT_DATE)},
    {"ORAMSGPOPUP", "SQLORA", 1, sql_message(msgno::SET_MESSAGE_POPUPS)},
    {"ORAANSITOOEM", "SQLORA", 1, sql_message(msgno::SET_ANSI_OEM)},
    {"SYBOPT", "SQLSYB", 1, sql_message(msgno::SET_OPTIMIZATION)},
    {"XDBOPT", "SQLXDB", 1, sql_message(msgno::SET_OPTIMIZATION)},
    {"DBMOPT", "SQLDBM", 1, sql_message(msgno::SET_OPTIMIZATION)},
    {"ODBCOPT", "SQLODBC", 1, sql_message(msgno::SET_OPTIMIZATION)},
    {"ZRASERVER", "ZRA", 1, sql_message(msgno::SET_DBSPACE)},
    {"ZRAUSER", "ZRA", 1, sql_message(msgno::SET_USER_ID)},
    {"HPQSMODE", "ZRA", 1, 0},
    {"ZRAWRITE", "ZRA", 1, sql_message(msgno::SET_WRITE)},
    {"ZRAOPT", "ZRA", 1, sql_message(msgno::SET_OPTIMIZATION)},
    {"ZRAEMSG", "ZRA", 1, sql_message(msgno::SET_ERROR_MESSAGES)},
    {"ZRAERUN", "ZRA", 1, sql_message(msgno::SET_RUN_AFTER_ERRORS)},
    {"ZRAEXPL", "ZRA", 1, sql_message(msgno::SET_EXPLAIN)},
    {"ZRADEFDATE", "ZRA", 1, sql_message(msgno::SET_DEFAULT_DATE)},
};

// Cuts or fills to exactly n characters, so that names compare like fixed-length fields.
std::string padded(std::string_view s, size_t n) {
  std::string r(s.substr(0, std::min(s.size(), n)));
  r.resize(n, ' ');
  return r;
}

const uint8_t* mailbox_name() { return reinterpret_cast<const uint8_t*>(kMailbox); }

}  // namespace

// Rows count from 1. A number outside the table is moved to the nearest end: 0 gives the first
// row, kRows + 1 the last.
const Row& row(int r) { return kTable[std::clamp(r, 1, kRows) - 1]; }

// Returns the far pointer to the shared value slots, creating them on first use. The mailbox keeps
// the pointer as a 32-bit integer, which is how later calls find the same area. Returns 0 after
// reporting a message when storage or the mailbox cannot be had.
uint32_t value_area() {
  int32_t held = 0;
  if (_QNQRYMBX(mailbox_name(), &held) == 0 && held != 0) return uint32_t(held);
  const uint16_t sel = mem::alloc(kAreaBytes);
  if (sel == 0) {
    svc::report(svc::kTranslator, 0, sql_message(msgno::SET_NO_STORAGE));
    return 0;
  }
  const uint32_t area = mkfp(sel, 0);
  // Blank means not set. The slots are cleared before the area is registered, so whoever finds it
  // through the mailbox sees no leftover bytes.
  std::memset(mem::ptr(area, kAreaBytes), ' ', kAreaBytes);
  if (_QNREGMBX(mailbox_name(), int32_t(area)) != 0) {
    svc::report(svc::kServices, 0, services_message(msgno::ADAPTER_MAILBOX_FULL));
    // Without a mailbox entry no later call could find the area, so it is given back.
    mem::free(sel);
    return 0;
  }
  return area;
}

// Derives the name prefix of an interface from its row ending in OPT: SQLORA leads to ORAOPT and
// gives ORA, SQLDS leads to SQLOPT and gives SQL. An unknown suffix gives an empty view. The
// result points into the table's own name, so it needs no copy.
std::string_view prefix_of(std::string_view suffix8) {
  for (const Row& r : kTable) {
    const std::string_view n(r.name);
    if (padded(r.suffix, 8) == padded(suffix8, 8) && n.size() > 3 && n.substr(n.size() - 3) == "OPT")
      return n.substr(0, n.size() - 3);
  }
  return {};
}

}  // namespace qn::adapt::setp

using namespace qn::adapt::setp;

// Stores one SET value in the slot of the first fitting row. It returns 0 in every case, so a
// caller cannot tell from the result whether a row was found.
QN_EXPORT int32_t _NTDMST(const char* name, const char* interface, const char* value, int32_t length,
                          int32_t confirm) {
  if (name == nullptr) return 0;
  const uint32_t area = value_area();
  if (area == 0) return 0;
  int32_t n = 0;
  if (value != nullptr) {
    // A negative length means that the text is ended by a zero; otherwise a zero still ends it
    // early.
    const int32_t limit = length < 0 ? INT32_MAX : length;
    while (n < limit && value[n] != 0) ++n;
  }
  std::string want;
  for (int i = 0; i < int(kSlotBytes) && name[i] != 0 && name[i] != ' '; ++i) want += name[i];
  want = padded(want, kSlotBytes);
  // Exactly 8 bytes are read, so the caller must pass the interface name filled with blanks, as
  // the suffix it is compared with is.
  const std::string suffix = interface ? std::string(interface, 8) : std::string();
  for (int r = 1; r <= kRows; ++r) {
    const Row& row = qn::adapt::setp::row(r);
    const std::string have = padded(row.name, kSlotBytes);
    bool match;
    if (interface == nullptr) {
      match = have == want;
    } else {
      match = padded(row.suffix, 8) == suffix;
      // With an interface given, an underscore in the name stands for any one character. "___OPT"
      // with SQLORA finds ORAOPT; the positions behind it must be blank in both.
      for (size_t i = 0; match && i < kSlotBytes; ++i) match = want[i] == '_' || want[i] == have[i];
    }
    if (!match) continue;
    uint8_t* slot = qn::mem::ptr(area, kAreaBytes) + kSlotBytes * uint32_t(r - 1);
    // Blanking first removes the rest of a longer old value. A null or empty value thus simply
    // clears the slot.
    std::memset(slot, ' ', kSlotBytes);
    // Only the first kSlotBytes characters are kept, while the confirmation below shows the value
    // in full length.
    std::memcpy(slot, value, size_t(std::min<int32_t>(n, kSlotBytes)));
    if (confirm != 0 && row.interface_number != 0 && row.message != 0)
      qn::adapt::svc::report(row.interface_number, 0, row.message,
                             std::string_view(value ? value : "", size_t(n)));
    // Stops at the first hit, so even a name with underscores sets a single row.
    return 0;
  }
  return 0;
}
