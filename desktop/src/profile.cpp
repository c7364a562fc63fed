// CPROFILEFILE and CSERVERPROFILE over the platform's profile files.
#include <cstdio>

#include "qn/log.h"
#include "qn/profile.h"
#include "qn/serverprofile.h"

using namespace qn;

namespace {

// The text a key is read into at most (with its NUL).
constexpr int kValueBytes = 260;

struct Tie {
  const char* section;  // nullptr: the string is tied to no key
  const char* key;
};

// The sections and keys of the thirteen strings, in their order.
constexpr Tie kTies[CSERVERPROFILE::KEYS] = {
    {"SQLServer", "ServerName"}, {"SQLServer", "UserId"}, {"DB2/2", "UserId"},   {"DB2/2", "Database"},
    {"DB2/2", "ServerName"},     {"ZRA", "ServerName"},   {"ZRA", "UserId"},     {"Oracle", "ServerName"},
    {"Oracle", "UserId"},        {nullptr, nullptr},      {"ODBC", "UserId"},    {"ODBC", "Source"},
    {"Teradata", "UserId"},
};

}  // namespace

int32_t CPROFILEFILE::GETPROFILEINT(const char* section, const char* key, int32_t deflt) const {
  return profile::get_int(section, key, deflt, file_.c_str());
}

bool CPROFILEFILE::WRITEPROFILEINT(const char* section, const char* key, int32_t value) const {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return profile::write_string(section, key, text, file_.c_str());
}

CString CPROFILEFILE::GETPROFILESTRING(const char* section, const char* key, const char* deflt) const {
  char buffer[kValueBytes] = {};
  int n = profile::get_string(section, key, deflt ? deflt : "", buffer, kValueBytes, file_.c_str());
  return CString(buffer, n);
}

bool CPROFILEFILE::WRITEPROFILESTRING(const char* section, const char* key, const char* value) const {
  return profile::write_string(section, key, value, file_.c_str());
}

CSERVERPROFILE::CSERVERPROFILE(const char* file) : CPROFILEFILE(file) { LOAD(); }

CSERVERPROFILE::~CSERVERPROFILE() {
  if (!SAVE()) log::writef("the connection settings could not be written to %s", NAME().c_str());
}

void CSERVERPROFILE::LOAD() {
  for (int i = 0; i < KEYS; ++i)
    if (kTies[i].section) strings_[i] = GETPROFILESTRING(kTies[i].section, kTies[i].key);
}

// A key that already holds its value (an absent key holds "") is left as
// it stands, so a profile saved unchanged stays the file it was.
bool CSERVERPROFILE::SAVE() {
  bool ok = true;
  for (int i = 0; i < KEYS; ++i) {
    if (!kTies[i].section) continue;
    if (GETPROFILESTRING(kTies[i].section, kTies[i].key) == strings_[i]) continue;
    if (!WRITEPROFILESTRING(kTies[i].section, kTies[i].key, strings_[i].c_str())) ok = false;
  }
  return ok;
}
