// ODBC.INI reader (see qn/odbc_ini.h).  The profile layer does the reading:
// sections and keys without regard to case, CR LF or LF line ends.
#include "qn/odbc_ini.h"

#include <algorithm>
#include <cctype>

#include "qn/profile.h"

namespace qn::odbcini {
namespace {

constexpr const char* kFile = "ODBC.INI";
constexpr const char* kListSection = "ODBC Data Sources";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string value(const std::string& section, const char* key) {
  return trimmed(qn::profile::get(section.c_str(), key, "", path().c_str()));
}

std::string settings_dir() {
  std::string p = path();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

}  // namespace

std::string path() { return qn::profile::path_of(kFile); }

Driver driver_of(const std::string& word) {
  std::string w = lower(trimmed(word));
  if (w == "sqlite" || w == "sqlite3") return Driver::sqlite;
  if (w == "postgresql" || w == "postgres") return Driver::postgresql;
  return Driver::unknown;
}

std::vector<std::string> source_names() {
  std::vector<char> buf(32768);
  int n = qn::profile::get_string(kListSection, nullptr, "", buf.data(),
                                  static_cast<int>(buf.size()), path().c_str());
  std::vector<std::string> names;
  for (int i = 0; i < n;) {
    std::string name(&buf[i]);
    if (name.empty()) break;
    i += static_cast<int>(name.size()) + 1;
    std::string t = trimmed(name);
    if (!t.empty()) names.push_back(t);
  }
  return names;
}

std::optional<Source> find(const std::string& name) {
  std::string want = lower(trimmed(name));
  if (want.empty()) return std::nullopt;
  for (const std::string& listed : source_names()) {
    if (lower(listed) != want) continue;
    Source s;
    s.name = listed;
    // The section's own Driver key wins over the list's word.
    std::string word = value(listed, "Driver");
    if (word.empty()) word = value(kListSection, listed.c_str());
    s.driver_text = word;
    s.driver = driver_of(word);
    s.database = value(listed, "Database");
    if (s.driver == Driver::sqlite) {
      // Always an absolute native path: a relative name lies in the settings
      // directory, and a name can never be taken as a URI.
      if (!s.database.empty() && s.database[0] != '/')
        s.database = settings_dir() + "/" + s.database;
    } else {
      s.server = value(listed, "Servername");
      s.port = value(listed, "Port");
      s.user = value(listed, "UserId");
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace qn::odbcini
