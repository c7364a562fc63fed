// SET parameters: see qn/adapt/set_parameters.h.
#include "qn/adapt/set_parameters.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qn/environment.h"
#include "qn/mem.h"
#include "report.h"

namespace qn::adapt::setp {

namespace {

const Row kTable[kRows] = {
    {"SQLWRITE", "SQLDS", 1, 91},       {"SQLCAF", "SQLDS", 1, 92},        {"SQLRUN", "SQLDS", 1, 93},
    {"SQLAUTOCLS", "SQLDS", 1, 94},     {"SQLOPT", "SQLDS", 1, 95},        {"SQLDBSPACE", "SQLDS", 1, 96},
    {"SQLSSID", "SQLDS", 1, 97},        {"SQLPLANA", "SQLDS", 1, 98},      {"SQLID", "SQLDS", 1, 99},
    {"SQLPLANU", "SQLDS", 1, 109},      {"SQLPLANI", "SQLDS", 1, 110},     {"SQLEMSG", "SQLDS", 1, 134},
    {"SQLERUN", "SQLDS", 1, 135},       {"SQLAUTODIS", "SQLDS", 1, 146},   {"SQLEXPL", "SQLDS", 1, 147},
    {"SQLGOVERNOR", "SQLDS", 1, 148},   {"SQLQUERYNO", "SQLDS", 1, 201},   {"SQLAUTOCOM", "SQLDS", 1, 149},
    {"SQLSTATIC", "SQLDS", 1, 153},     {"SQLDEFDATE", "SQLDS", 1, 202},   {"SQLRELEASE", "SQLDS", 0, 0},
    {"SQLANSITOOEM", "SQLDS", 0, 203},  {"DBCCON", "SQLDBC", 1, 113},      {"DBCPART", "SQLDBC", 1, 117},
    {"DBCTDP", "SQLDBC", 1, 118},       {"DBCUSER", "SQLDBC", 1, 119},     {"DBCAUTOCLS", "SQLDBC", 1, 94},
    {"DBCWRITE", "SQLDBC", 1, 91},      {"DBCOPT", "SQLDBC", 1, 95},       {"DBCEMSG", "SQLDBC", 1, 134},
    {"DBCEXPL", "SQLDBC", 1, 147},      {"DBCDEFDATE", "SQLDBC", 1, 202},  {"DBCMSGPOPUP", "SQLDBC", 1, 405},
    {"DBCANSITOOEM", "SQLDBC", 1, 203}, {"ORAUSER", "SQLORA", 1, 152},     {"ORAAUTODIS", "SQLORA", 1, 146},
    {"ORAAUTOCOM", "SQLORA", 1, 149},   {"ORADBSPACE", "SQLORA", 1, 96},   {"ORAWRITE", "SQLORA", 1, 91},
    {"ORAOPT", "SQLORA", 1, 95},        {"ORAEMSG", "SQLORA", 1, 134},     {"ORAEXPL", "SQLORA", 1, 147},
    {"ORADEFDATE", "SQLORA", 1, 202},   {"ORAMSGPOPUP", "SQLORA", 1, 405}, {"ORAANSITOOEM", "SQLORA", 1, 203},
    {"SYBOPT", "SQLSYB", 1, 95},        {"XDBOPT", "SQLXDB", 1, 95},       {"DBMOPT", "SQLDBM", 1, 95},
    {"ODBCOPT", "SQLODBC", 1, 95},      {"ZRASERVER", "ZRA", 1, 96},       {"ZRAUSER", "ZRA", 1, 99},
    {"HPQSMODE", "ZRA", 1, 0},          {"ZRAWRITE", "ZRA", 1, 91},        {"ZRAOPT", "ZRA", 1, 95},
    {"ZRAEMSG", "ZRA", 1, 134},         {"ZRAERUN", "ZRA", 1, 135},        {"ZRAEXPL", "ZRA", 1, 147},
    {"ZRADEFDATE", "ZRA", 1, 202},
};

std::string padded(std::string_view s, size_t n) {
  std::string r(s.substr(0, std::min(s.size(), n)));
  r.resize(n, ' ');
  return r;
}

const uint8_t* mailbox_name() { return reinterpret_cast<const uint8_t*>(kMailbox); }

}  // namespace

const Row& row(int r) { return kTable[std::clamp(r, 1, kRows) - 1]; }

uint32_t value_area() {
  int32_t held = 0;
  if (_QNQRYMBX(mailbox_name(), &held) == 0 && held != 0) return uint32_t(held);
  const uint16_t sel = mem::alloc(kAreaBytes);
  if (sel == 0) {
    svc::report(svc::kTranslator, 0, 7);
    return 0;
  }
  const uint32_t area = mkfp(sel, 0);
  std::memset(mem::ptr(area, kAreaBytes), ' ', kAreaBytes);
  if (_QNREGMBX(mailbox_name(), int32_t(area)) != 0) {
    svc::report(svc::kServices, 0, 176);
    mem::free(sel);
    return 0;
  }
  return area;
}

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

QN_EXPORT int32_t _NTDMST(const char* name, const char* interface, const char* value, int32_t length,
                          int32_t confirm) {
  if (name == nullptr) return 0;
  const uint32_t area = value_area();
  if (area == 0) return 0;
  int32_t n = 0;
  if (value != nullptr) {
    const int32_t limit = length < 0 ? INT32_MAX : length;
    while (n < limit && value[n] != 0) ++n;
  }
  std::string want;
  for (int i = 0; i < int(kSlotBytes) && name[i] != 0 && name[i] != ' '; ++i) want += name[i];
  want = padded(want, kSlotBytes);
  const std::string suffix = interface ? std::string(interface, 8) : std::string();
  for (int r = 1; r <= kRows; ++r) {
    const Row& row = qn::adapt::setp::row(r);
    const std::string have = padded(row.name, kSlotBytes);
    bool match;
    if (interface == nullptr) {
      match = have == want;
    } else {
      match = padded(row.suffix, 8) == suffix;
      for (size_t i = 0; match && i < kSlotBytes; ++i) match = want[i] == '_' || want[i] == have[i];
    }
    if (!match) continue;
    uint8_t* slot = qn::mem::ptr(area, kAreaBytes) + kSlotBytes * uint32_t(r - 1);
    std::memset(slot, ' ', kSlotBytes);
    std::memcpy(slot, value, size_t(std::min<int32_t>(n, kSlotBytes)));
    if (confirm != 0 && row.interface_number != 0 && row.message != 0)
      qn::adapt::svc::report(row.interface_number, 0, row.message,
                             std::string_view(value ? value : "", size_t(n)));
    return 0;
  }
  return 0;
}
