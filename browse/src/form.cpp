// FRMINP: what the user typed into the SCAN screen's edit line, turned
// back into subcommand text, one line per call: "NAME = value" for each
// field given, or "NAME XX value" with the relation chosen for it in a
// screening form, in the form SCOND reads.  A value holding a comma is
// put in single quotes (quotes inside doubled).  A changes-only form
// leaves out the fields whose value is as it was shown.
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/gtest.h"
#include "qn/blocks/recdes.h"
#include "qn/browse_module.h"
#include "scan_internal.h"

namespace qn::browse {

namespace {

constexpr size_t kFormBytes = 480;

struct Form {
  std::string data, relations, previous;
  size_t at = 0;       // the next cell of the data
  int32_t field = 0;   // the field returned last
  bool screening = false, changes_only = false;
  std::string last;    // the line returned last
};

Form& form() {
  static Form f;
  return f;
}

std::string previous_contents;

int32_t next_shown(int32_t after) {
  const int32_t n = std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(recdes::MAX_DESCRIPTORS));
  for (int32_t f = after + 1; f <= n; ++f)
    if (bit(gtest::DISPLAY_FIELDS.ptr(), f)) return f;
  return 0;
}

}  // namespace

void keep_form_contents(const std::string& line) { previous_contents = line; }

std::string FRMINP(int32_t mode, int32_t* status) {
  Form& f = form();
  if (mode <= 0) {
    f = Form();
    f.screening = mode == -3;
    f.changes_only = mode < 0 && mode != -3;
    if (f.changes_only) f.previous = previous_contents;
    if (f.screening) route(12);
    uint8_t buffer[kFormBytes + 2] = {};
    int32_t length = 0, protect = mode == -1 ? 1 : 0, st = 0;
    const int16_t edit = 6;
    SCANRT(&length, buffer, &protect, &edit, &st);
    if (length <= 0 || st == 2) {
      *status = 2;
      route(9);
      return {};
    }
    f.data.assign(reinterpret_cast<const char*>(buffer), size_t(std::min<int32_t>(length - 1, kFormBytes)));
    if (f.screening) {
      uint8_t rel[kFormBytes + 2] = {};
      int32_t rl = 0, none = 0;
      const int16_t get = 14;
      SCANRT(&rl, rel, &none, &get, &st);
      f.relations.assign(reinterpret_cast<const char*>(rel), size_t(std::max<int32_t>(0, std::min<int32_t>(rl - 1, kFormBytes))));
    }
  }
  for (;;) {
    const int32_t field = next_shown(f.field);
    // The next field's cells: after the separators.
    while (f.at < f.data.size() && uint8_t(f.data[f.at]) < ' ') ++f.at;
    if (field == 0 || f.at >= f.data.size()) {
      *status = 1;
      return {};
    }
    f.field = field;
    const size_t from = f.at;
    while (f.at < f.data.size() && uint8_t(f.data[f.at]) >= ' ') ++f.at;
    std::string value = f.data.substr(from, f.at - from);
    const size_t last = value.find_last_not_of(' ');
    value = last == std::string::npos ? std::string() : value.substr(0, last + 1);
    std::string relation;
    if (f.screening && from + 1 < f.relations.size()) {
      relation = f.relations.substr(from, 2);
      if (relation.find_first_not_of(' ') == std::string::npos || uint8_t(relation[0]) < ' ') relation.clear();
    }
    const bool numeric = recdes::FIELD_TYPE.at(uint32_t(field)).get() < 6;
    if (value.empty()) {
      if (!numeric || relation.empty()) continue;
      value = "0";
    }
    if (f.changes_only && from + (f.at - from) <= f.previous.size()) {
      std::string before = f.previous.substr(from, f.at - from);
      const size_t b = before.find_last_not_of(' ');
      before = b == std::string::npos ? std::string() : before.substr(0, b + 1);
      const size_t lead = before.find_first_not_of(' ');
      if (lead != std::string::npos) before = before.substr(lead);
      const size_t vlead = value.find_first_not_of(' ');
      if (before == (vlead == std::string::npos ? value : value.substr(vlead))) continue;
    }
    if (value.find(',') != std::string::npos && !(value.size() >= 2 && value.front() == '\'' && value.back() == '\'')) {
      std::string q = "'";
      for (char c : value) {
        q += c;
        if (c == '\'') q += '\'';
      }
      value = q + "'";
    }
    std::string name(reinterpret_cast<const char*>(recdes::field_name(uint32_t(field)).ptr()), recdes::NAME_BYTES);
    name = name.substr(0, name.find(' '));
    *status = 0;
    return name + (relation.empty() ? " = " : " " + relation + " ") + value;
  }
}

}  // namespace qn::browse
