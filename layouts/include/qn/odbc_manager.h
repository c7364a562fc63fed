// The ODBC driver manager's entries the desktop libraries call, loaded by
// name ("odbc.dll"): an environment, the data sources it lists, and its
// end.  The server settings dialog lists the sources; the stand-in
// manager (outside/odbc) answers from ODBC.INI.
#pragma once
#include <cstdint>

namespace qn::odbcmgr {

// Results.
enum : int16_t { SQL_SUCCESS = 0, SQL_SUCCESS_WITH_INFO = 1, SQL_ERROR = -1, SQL_INVALID_HANDLE = -2,
                 SQL_NO_DATA_FOUND = 100 };
// SQLDATASOURCES's directions.
enum : uint16_t { SQL_FETCH_NEXT = 1, SQL_FETCH_FIRST = 2 };

// SQLALLOCENV (environment out).
using AllocEnv = int16_t(uint32_t* env);
// SQLDATASOURCES (environment, direction, name buffer, its size, the
// name's length out, description buffer, its size, its length out): the
// texts are cut to size - 1 and NUL-ended.
using DataSources = int16_t(uint32_t env, uint16_t direction, char* name, int16_t name_size, int16_t* name_length,
                            char* description, int16_t description_size, int16_t* description_length);
// SQLFREEENV (environment).
using FreeEnv = int16_t(uint32_t env);

}  // namespace qn::odbcmgr
