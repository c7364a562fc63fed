// The flat forms of CQRNAPP's members (qn/desk_export.h).
#include <new>

#include "qn/afxwin.h"
#include "qn/desk_export.h"
#include "qn/qrnapp.h"

namespace {

// Assigns to *result, which must therefore be a constructed CString, and hands the same pointer
// back. With a null result the value is dropped and null returned.
CString* put(CString* result, const CString& value) {
  if (result) *result = value;
  return result;
}

}  // namespace

// Builds the object in storage the caller supplies at self, which must be large enough and
// aligned. A null name takes the default constructor and ignores use_app_dir; any other name, even
// "", makes the constructor read a file at once.
QN_MEMBER(CQRNAPP, CQRNAPP, CQRNAPP*, const char* name, int16_t use_app_dir) {
  return name ? new (self) CQRNAPP(name, use_app_dir) : new (self) CQRNAPP();
}
// Ends the object without saving it or freeing the storage at self, which stays the caller's.
QN_MEMBER(CQRNAPP, _CQRNAPP, void) { self->~CQRNAPP(); }
QN_MEMBER(CQRNAPP, ISVALID, int16_t) { return self->ISVALID(); }
QN_MEMBER(CQRNAPP, GETREADONLYFLAG, int16_t) { return self->GETREADONLYFLAG(); }
QN_MEMBER(CQRNAPP, GETTASKCOUNT, int16_t) { return self->GETTASKCOUNT(); }
QN_MEMBER(CQRNAPP, GETDATACOUNT, int16_t) { return self->GETDATACOUNT(); }
QN_MEMBER(CQRNAPP, GETFILENAME, CString*, CString* result) { return put(result, self->GETFILENAME()); }
QN_MEMBER(CQRNAPP, GETCOMMENT, CString*, CString* result) { return put(result, self->GETCOMMENT()); }
QN_MEMBER(CQRNAPP, GETTASKORIGIN, CString*, CString* result) { return put(result, self->GETTASKORIGIN()); }
QN_MEMBER(CQRNAPP, GETDATAORIGIN, CString*, CString* result) { return put(result, self->GETDATAORIGIN()); }
QN_MEMBER(CQRNAPP, GETQUARNORIGIN, CString*, CString* result) { return put(result, self->GETQUARNORIGIN()); }
QN_MEMBER(CQRNAPP, GETRESOLVEDTASKORIGIN, CString*, CString* result) { return put(result, self->GETRESOLVEDTASKORIGIN()); }
QN_MEMBER(CQRNAPP, GETRESOLVEDDATAORIGIN, CString*, CString* result) { return put(result, self->GETRESOLVEDDATAORIGIN()); }
QN_MEMBER(CQRNAPP, GETRESOLVEDQUARNORIGIN, CString*, CString* result) { return put(result, self->GETRESOLVEDQUARNORIGIN()); }
// Put together anew at each call: "C:\APP;" and a QUARN origin of "C:\QRN;" give
// ".;C:\APP;C:\QRN;".
QN_MEMBER(CQRNAPP, GETTASKSEARCHPATH, CString*, CString* result) { return put(result, self->GETTASKSEARCHPATH()); }
QN_MEMBER(CQRNAPP, GETDATASEARCHPATH, CString*, CString* result) { return put(result, self->GETDATASEARCHPATH()); }
// Only the first directory counts: "C:\APP;D:\X;" gives "C:\APP\". An empty task origin falls back
// to the QUARN origin; both empty give "".
QN_MEMBER(CQRNAPP, GETTASKWRITEPATH, CString*, CString* result) { return put(result, self->GETTASKWRITEPATH()); }
QN_MEMBER(CQRNAPP, GETDATAWRITEPATH, CString*, CString* result) { return put(result, self->GETDATAWRITEPATH()); }
// Null clears the comment. The file changes only at a later save.
QN_MEMBER(CQRNAPP, SETCOMMENT, void, const char* text) { self->SETCOMMENT(text); }
QN_MEMBER(CQRNAPP, SETTASKORIGIN, void, const char* text) { self->SETTASKORIGIN(text); }
QN_MEMBER(CQRNAPP, SETDATAORIGIN, void, const char* text) { self->SETDATAORIGIN(text); }
QN_MEMBER(CQRNAPP, SETQUARNORIGIN, void, const char* text) { self->SETQUARNORIGIN(text); }
QN_MEMBER(CQRNAPP, SETRESOLVEDTASKORIGIN, void, const char* text) { self->SETRESOLVEDTASKORIGIN(text); }
QN_MEMBER(CQRNAPP, SETRESOLVEDDATAORIGIN, void, const char* text) { self->SETRESOLVEDDATAORIGIN(text); }
QN_MEMBER(CQRNAPP, SETRESOLVEDQUARNORIGIN, void, const char* text) { self->SETRESOLVEDQUARNORIGIN(text); }
// Renames the PXB file to .bak beside it, deleting an older .bak first.
QN_MEMBER(CQRNAPP, ARCHIVE, void, const char* text) { self->ARCHIVE(text); }
// The member needs a reference, so scratch stands in for a null out; otherwise both strings
// receive the mask.
QN_MEMBER(CQRNAPP, GETTASKMASK, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->GETTASKMASK(out ? *out : scratch));
}
QN_MEMBER(CQRNAPP, GETDATAMASK, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->GETDATAMASK(out ? *out : scratch));
}
QN_MEMBER(CQRNAPP, GETFQTASKNAME, CString*, CString* result, const char* name) { return put(result, self->GETFQTASKNAME(name)); }
QN_MEMBER(CQRNAPP, GETFQDATANAME, CString*, CString* result, const char* name) { return put(result, self->GETFQDATANAME(name)); }
// Returns 0 and leaves out alone when the list is empty. A 1 says there is a first task, not that
// its file was found.
QN_MEMBER(CQRNAPP, GETFIRSTTASK, int16_t, CString* out) {
  CString scratch;
  return self->GETFIRSTTASK(out ? *out : scratch);
}
// A null out only asks for the count. Otherwise *out receives a new[] array that the caller must
// delete[], or null for an empty list.
QN_MEMBER(CQRNAPP, GETTASKLIST, int16_t, CString** out) { return self->GETTASKLIST(out); }
QN_MEMBER(CQRNAPP, GETDATALIST, int16_t, CString** out) { return self->GETDATALIST(out); }
QN_MEMBER(CQRNAPP, LOADCLISTBOXWITHTASKLIST, int16_t, CListBox* list_box) { return self->LOADCLISTBOXWITHTASKLIST(list_box); }
QN_MEMBER(CQRNAPP, LOADCLISTBOXWITHDATALIST, int16_t, CListBox* list_box) { return self->LOADCLISTBOXWITHDATALIST(list_box); }
// Replaces the whole list; null names or a negative n empties it.
QN_MEMBER(CQRNAPP, SETTASKLIST, void, const CString* names, int16_t n) { self->SETTASKLIST(names, n); }
QN_MEMBER(CQRNAPP, SETDATALIST, void, const CString* names, int16_t n) { self->SETDATALIST(names, n); }
// Returns 0 when an equal name is already listed or the list holds 32767 entries, else 1.
QN_MEMBER(CQRNAPP, ADDTASK, int16_t, const char* name) { return self->ADDTASK(name); }
QN_MEMBER(CQRNAPP, ADDDATA, int16_t, const char* name) { return self->ADDDATA(name); }
// Counts from 1, with 0 for absent, while DELETETASKAT and INSERTTASKAT count from 0: a result of
// 2 is deleted with 1. Of equal names the last is found.
QN_MEMBER(CQRNAPP, GETTASKINDEX, int16_t, const char* name) { return self->GETTASKINDEX(name); }
QN_MEMBER(CQRNAPP, GETDATAINDEX, int16_t, const char* name) { return self->GETDATAINDEX(name); }
// Returns 1 and writes nothing when the target already exists.
QN_MEMBER(CQRNAPP, NEWSAVE, int16_t, const char* name) { return self->NEWSAVE(name); }
// Returns 1 only when the .bak was renamed back; an existing PXB file is never overwritten.
QN_MEMBER(CQRNAPP, UNARCHIVE, int16_t, const char* name) { return self->UNARCHIVE(name); }
QN_MEMBER(CQRNAPP, DELETETASKAT, void, int16_t i) { self->DELETETASKAT(i); }
QN_MEMBER(CQRNAPP, DELETEDATAAT, void, int16_t i) { self->DELETEDATAAT(i); }
// An i equal to the list's size appends; one outside the list is ignored. Duplicates are accepted,
// unlike in ADDTASK.
QN_MEMBER(CQRNAPP, INSERTTASKAT, void, int16_t i, const char* name) { self->INSERTTASKAT(i, name); }
QN_MEMBER(CQRNAPP, INSERTDATAAT, void, int16_t i, const char* name) { self->INSERTDATAAT(i, name); }
// With replace_mask 0 the caller's mask is added to the object's own, as in "*.QEX;*.TXT";
// otherwise it is used alone. A null out still returns the count, and the list made for it is
// freed.
QN_MEMBER(CQRNAPP, GETNEWVISIBLETASKLIST, int16_t, CString** out, CString* mask, int16_t replace_mask,
          int16_t fully_qualified) {
  CString scratch;
  return self->GETNEWVISIBLETASKLIST(out, mask ? *mask : scratch, replace_mask, fully_qualified);
}
QN_MEMBER(CQRNAPP, GETNEWVISIBLEDATALIST, int16_t, CString** out, CString* mask, int16_t replace_mask,
          int16_t fully_qualified) {
  CString scratch;
  return self->GETNEWVISIBLEDATALIST(out, mask ? *mask : scratch, replace_mask, fully_qualified);
}
// SAVE() is SAVE(nullptr).
QN_MEMBER(CQRNAPP, SAVE, int16_t, const char* name) { return name ? self->SAVE(name) : self->SAVE(); }
