// The application object CQRNAPP: one user application's procedures
// (tasks) and data files and the directories they live in, read from and
// written to its application definition file (PXB).  The engine facade
// and the file-list dialogs use it; the file format is drawn at the top
// of desktop/src/qrnapp.cpp.
#pragma once
#include <cstdint>

#include "qn/afx.h"
#include "qn/api.h"

class CListBox;

class QN_API CQRNAPP {
 public:
  // Reads the application file; with use_app_dir 1 the name is moved into
  // the application-file directory with the type PXB first.
  CQRNAPP(const char* name, int16_t use_app_dir);
  // A new application: "untitled.pxb", masks *.QEX and *.MAS, origins
  // QRNEX=, QRNDATA= and QRNPATH= resolved from the environment.
  CQRNAPP();
  virtual ~CQRNAPP();
  CQRNAPP(const CQRNAPP&) = delete;
  CQRNAPP& operator=(const CQRNAPP&) = delete;

  int16_t ISVALID() const { return valid_; }
  int16_t GETREADONLYFLAG() const { return read_only_; }
  CString GETFILENAME() const { return file_name_; }
  int16_t GETTASKCOUNT() const { return task_count_; }
  int16_t GETDATACOUNT() const { return data_count_; }

  CString GETCOMMENT() const { return comment_; }
  void SETCOMMENT(const char* text);

  CString GETTASKMASK(CString& out) const;
  CString GETDATAMASK(CString& out) const;

  CString GETTASKORIGIN() const { return task_origin_; }
  CString GETDATAORIGIN() const { return data_origin_; }
  CString GETQUARNORIGIN() const { return quarn_origin_; }
  void SETTASKORIGIN(const char* text) { task_origin_ = text; }
  void SETDATAORIGIN(const char* text) { data_origin_ = text; }
  void SETQUARNORIGIN(const char* text) { quarn_origin_ = text; }

  CString GETRESOLVEDTASKORIGIN() const { return resolved_task_; }
  CString GETRESOLVEDDATAORIGIN() const { return resolved_data_; }
  CString GETRESOLVEDQUARNORIGIN() const { return resolved_quarn_; }
  // Stored without white space and with one ";" at the end (empty stays
  // empty).
  void SETRESOLVEDTASKORIGIN(const char* text);
  void SETRESOLVEDDATAORIGIN(const char* text);
  void SETRESOLVEDQUARNORIGIN(const char* text);

  // ".;" + the resolved task (data) origin + the resolved QUARN origin,
  // or the PATH variable when that is empty.
  CString GETTASKSEARCHPATH() const;
  CString GETDATASEARCHPATH() const;
  // The first directory of the resolved task (data) origin, or of the
  // QUARN origin when that is empty, with a "\" after it.
  CString GETTASKWRITEPATH() const;
  CString GETDATAWRITEPATH() const;
  CString GETFQTASKNAME(const char* name) const;
  CString GETFQDATANAME(const char* name) const;
  int16_t GETFIRSTTASK(CString& out) const;

  // A new array (new[]) of copies of the list and its count; 0 and null
  // for an empty list.  The caller deletes it.
  int16_t GETTASKLIST(CString** out) const;
  int16_t GETDATALIST(CString** out) const;
  int16_t LOADCLISTBOXWITHTASKLIST(CListBox* list_box) const;
  int16_t LOADCLISTBOXWITHDATALIST(CListBox* list_box) const;
  void SETTASKLIST(const CString* names, int16_t n);
  void SETDATALIST(const CString* names, int16_t n);
  int16_t ADDTASK(const char* name);
  int16_t ADDDATA(const char* name);
  void DELETETASKAT(int16_t i);
  void DELETEDATAAT(int16_t i);
  void INSERTTASKAT(int16_t i, const char* name);
  void INSERTDATAAT(int16_t i, const char* name);
  int16_t GETTASKINDEX(const char* name) const;
  int16_t GETDATAINDEX(const char* name) const;
  // The files a finder finds over the search path for the object's mask
  // and ";" mask (mask alone with replace_mask), names or full names.
  int16_t GETNEWVISIBLETASKLIST(CString** out, CString& mask, int16_t replace_mask, int16_t fully_qualified) const;
  int16_t GETNEWVISIBLEDATALIST(CString** out, CString& mask, int16_t replace_mask, int16_t fully_qualified) const;

  // Write revision 4.0; 0 whatever happened (a failure is logged and
  // leaves the old file as it was).  NEWSAVE returns 1 and writes nothing
  // when the file exists.
  int16_t SAVE();
  int16_t SAVE(const char* name);
  int16_t NEWSAVE(const char* name);
  // The application file becomes (back) the ".bak" beside it.
  void ARCHIVE(const char* name);
  int16_t UNARCHIVE(const char* name);

 private:
  void defaults();
  CString apply_name_rule(const char* name) const;
  void read(const CString& name);
  int16_t write(const CString& name);
  CString bak_of(const char* name) const;

  int16_t valid_ = 0;
  int16_t use_app_dir_ = 0;
  int16_t read_only_ = 0;
  int16_t task_count_ = 0;
  int16_t data_count_ = 0;
  CString file_name_;
  CString task_mask_, data_mask_;
  CString task_origin_, data_origin_, quarn_origin_;
  CString resolved_task_, resolved_quarn_, resolved_data_;
  CString comment_;
  CStringArray tasks_, datas_;

  friend struct PxbBody;
};

namespace qn::desk {

// The application-file directory: [Shell] PXBPath of WQUARN.INI with a
// "\" after it, else the directory of QWDESK's own file.
QN_API CString GETPXBPATH(CString& out);

// What an argument of SETPXBQUARNPATHS that was not given holds: the
// origin it would set stays as it is.  A null pointer is an empty text.
inline const char* const kPxbKeep = reinterpret_cast<const char*>(~uintptr_t(0));

}  // namespace qn::desk

// Reads the application file (names as given), sets the resolved origins
// given and saves it: 1 when it was valid and saved, 0 when not valid.
QN_EXPORT int16_t _SETPXBQUARNPATHS(const char* application_file,
                                    const char* resolved_quarn = qn::desk::kPxbKeep,
                                    const char* resolved_data = qn::desk::kPxbKeep,
                                    const char* resolved_task = qn::desk::kPxbKeep);
QN_EXPORT int16_t SETPXBQUARNPATHS(const char* application_file,
                                   const char* resolved_quarn = qn::desk::kPxbKeep,
                                   const char* resolved_data = qn::desk::kPxbKeep,
                                   const char* resolved_task = qn::desk::kPxbKeep);
