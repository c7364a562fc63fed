// The connection profile: what the server settings dialog and the remote
// master retrieval remember per kind of database in a profile file
// (WQUARN.INI), never a password.
#pragma once
#include <cstdint>

#include "qn/afx.h"
#include "qn/api.h"

// One profile file and the four ways of reading or writing one key of
// one of its sections.
class QN_API CPROFILEFILE {
 public:
  explicit CPROFILEFILE(const char* file) : file_(file ? file : "") {}
  virtual ~CPROFILEFILE() = default;

  const CString& NAME() const { return file_; }
  // The key's leading number, or the default when it has none.
  int32_t GETPROFILEINT(const char* section, const char* key, int32_t deflt) const;
  // Writes the number as decimal text; false when the file cannot be
  // written.
  bool WRITEPROFILEINT(const char* section, const char* key, int32_t value) const;
  // The key's text (at most 259 characters), or the default ("" when none
  // is given).
  CString GETPROFILESTRING(const char* section, const char* key, const char* deflt = nullptr) const;
  bool WRITEPROFILESTRING(const char* section, const char* key, const char* value) const;

 private:
  CString file_;
};

// The remembered settings: thirteen strings, twelve of them tied to a key
// of the profile (the tenth is never read or written).  Made, it loads
// them; destroyed, it saves them all.
class QN_API CSERVERPROFILE : public CPROFILEFILE {
 public:
  enum Key : int {
    SQLSERVER_SERVER = 0,
    SQLSERVER_USER,
    DB2_USER,
    DB2_DATABASE,
    DB2_SERVER,
    ZRA_SERVER,
    ZRA_USER,
    ORACLE_SERVER,
    ORACLE_USER,
    UNUSED,
    ODBC_USER,
    ODBC_SOURCE,
    TERADATA_USER,
    KEYS,
  };

  explicit CSERVERPROFILE(const char* file);
  ~CSERVERPROFILE() override;
  CSERVERPROFILE(const CSERVERPROFILE&) = delete;
  CSERVERPROFILE& operator=(const CSERVERPROFILE&) = delete;

  virtual void LOAD();
  // Writes every tied key back; false when one could not be written.
  virtual bool SAVE();

  const CString& GET(Key k) const { return strings_[k]; }
  void SET(Key k, const char* value) { strings_[k] = value ? value : ""; }

 private:
  CString strings_[KEYS];
};
