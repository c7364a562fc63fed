// The driver manager's three entries: SQLALLOCENV makes an environment,
// SQLDATASOURCES lists the names of [ODBC Data Sources] of ODBC.INI (read
// once per listing that starts at the first), each with its driver word
// as the description, and SQL_NO_DATA_FOUND after the last; SQLFREEENV
// ends the environment.  No ODBC.INI lists nothing.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/odbc_ini.h"
#include "qn/odbc_manager.h"

using namespace qn;
using namespace qn::odbcmgr;

namespace {

struct Env {
  std::vector<std::string> names;
  size_t next = 0;
  bool listed = false;
};

std::map<uint32_t, Env>& envs() {
  static std::map<uint32_t, Env> m;
  return m;
}
uint32_t g_last = 0;

// Copies a text cut to size - 1 and NUL-ended; its whole length out.
void give(const std::string& text, char* buffer, int16_t size, int16_t* length) {
  if (length) *length = int16_t(text.size() > 0x7FFF ? 0x7FFF : text.size());
  if (buffer == nullptr || size <= 0) return;
  size_t n = std::min(text.size(), size_t(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

}  // namespace

QN_EXPORT int16_t SQLALLOCENV(uint32_t* env) {
  if (env == nullptr) return SQL_ERROR;
  try {
    uint32_t handle = ++g_last;
    envs()[handle] = Env{};
    *env = handle;
    return SQL_SUCCESS;
  } catch (const std::exception&) {
    *env = 0;
    return SQL_ERROR;
  }
}

QN_EXPORT int16_t SQLDATASOURCES(uint32_t env, uint16_t direction, char* name, int16_t name_size,
                                 int16_t* name_length, char* description, int16_t description_size,
                                 int16_t* description_length) {
  auto it = envs().find(env);
  if (it == envs().end()) return SQL_INVALID_HANDLE;
  Env& e = it->second;
  try {
    if (direction == SQL_FETCH_FIRST) {
      e.names = odbcini::source_names();
      e.next = 0;
      e.listed = true;
    } else if (direction != SQL_FETCH_NEXT) {
      return SQL_ERROR;
    } else if (!e.listed) {
      e.names = odbcini::source_names();
      e.listed = true;
    }
    if (e.next >= e.names.size()) return SQL_NO_DATA_FOUND;
    const std::string& n = e.names[e.next++];
    std::optional<odbcini::Source> src = odbcini::find(n);
    give(n, name, name_size, name_length);
    give(src ? src->driver_text : std::string(), description, description_size, description_length);
    return SQL_SUCCESS;
  } catch (const std::exception&) {
    return SQL_ERROR;
  }
}

QN_EXPORT int16_t SQLFREEENV(uint32_t env) { return envs().erase(env) ? SQL_SUCCESS : SQL_INVALID_HANDLE; }
