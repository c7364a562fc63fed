// CQUARN: the one doorway through which the desktop libraries and the
// desktop programs reach the engine and its companion modules.  Nothing
// is linked: each member loads the module that owns the procedure it
// wants on first use (per object, one handle per slot of the module
// table), binds the procedure by name, calls it with the caller's
// arguments and hands back its result, or a fixed failure value when the
// module or the procedure cannot be had (after a stop box that says so).
//
// On top of the forwarding the facade decides when the engine counts as
// busy and what the user is told then, hands a procedure run to the
// engine as typed keys, writes procedure lines into a temporary procedure
// for a waiting tool, and reads segment and field geometry out of the
// engine's blocks through the CVT vector.
//
// Segment and field numbers are 0-based at this interface (the engine's
// tables count from 1).  The geometry members, ZAPFILCTL, GETPASSWORD and
// the copies read the engine's blocks directly: they are called only once
// the engine has started (CVTX bound).
#pragma once
#include <cstdint>
#include <string>

#include "qn/afx.h"
#include "qn/api.h"
#include "qn/mem.h"

class QN_API CQUARN {
 public:
  // The slots of the module table (lower-case module file names).
  enum Slot : int16_t {
    SHARE = 0,    // "qnshare.dll": parser and accept services of the record layer
    HOST = 1,     // "qnhost.dll": keys, COMMON blocks, printer, paths, interrupt dialog
    CORE = 2,     // "qncore.dll": command engine primitives
    ZRA = 3,      // "zrawn3.dll": client of the data-access middleware
    VIEWSV = 4,   // "qnviewsv.dll": report output for the hot-screen viewer
    TABLE = 5,    // "qntable.dll": report writer
    ZRXQRN = 6,   // "qnzrxqrn.dll": engine interface to the middleware
    ADAPT = 7,    // "qnadapt.dll": data-adapter services
    QMF = 8,      // "qnqmfint.dll": query-manager interface
    EDLINK = 9,   // "qnedlink.dll": starts the procedure editor
    WINQUARN = 10,// "winquarn.dll": shell-side tool access
    FORM = 11,    // "qnform.dll": forms run time
    SLOTS = 12,
  };

  CQUARN();
  virtual ~CQUARN();
  CQUARN(const CQUARN&) = delete;
  CQUARN& operator=(const CQUARN&) = delete;

  // The module file name of a slot, as the table holds it ("qnhost.dll");
  // nullptr past the table.
  static const char* module_name(int16_t slot);
  // The word kept for a slot: 0 not loaded yet, 1 to 32 the code of a
  // failed load, above 32 a live module handle.
  uint16_t handle_of(int16_t slot) const;

  // ---- engine state ---------------------------------------------------
  // WENVIR 14; 1 (busy) when _WINDOWSCOMMON cannot be bound.
  int16_t GETBUSYFLAG();
  int16_t SETSERVERFLAG(int16_t flag);
  int16_t SETSHUTDOWNFLAG(int16_t flag);
  int16_t GETRUNTOOLFLAG();
  int16_t SETRUNTOOLFLAG(int16_t value);
  int16_t SETRUNEXECNAME(const char* name);
  int32_t GETSLAVESTATUS();
  static int16_t ISANLXFERAVAILABLE();

  // ---- procedures as typed keys -----------------------------------------
  // Escape, "EX ", the text, CR, LF into the emptied keyboard ring.
  int16_t EXECUTEQEX(const char* procedureText, const char* applicationFile = nullptr);
  // The text, CR, LF into the emptied ring (no Escape).
  int16_t KEYBOARDCOMMAND(const char* commandText);
  int16_t SETQRNPATHSVIAAPPLICATION(const char* applicationFile);
  // The lines into QRNTOOL1.QEX in the temporary directory; its name to
  // the waiting engine (WENVIR 18 = 1) or run with EXECUTEQEX.
  void EXECUTEQEXFROMARRAY(const CStringArray& lines, const char* applicationFile = nullptr);
  int16_t BREAKKEY(uint16_t ownerWindow);

  // ---- forwarding --------------------------------------------------------
  qn::farptr QUARNSCANENV(const char* name);
  int16_t DOSSCANENV(const char* name, uint32_t* value);
  int16_t OKEXIT();
  int16_t SETQRNPATHS(const char* name, const char* value);
  int16_t GETQRNPATHS(const char* name, char* out);
  int16_t QRNPARSE(void* fileInfo);
  void* GETFIELDINFO(int16_t n);
  void* GETSEGINFO(int16_t n);
  int16_t QRNPARCLOSE();
  int16_t QRNFIELDVALIDATION(void* a, void* value, void* b);
  int16_t QRNACCEPTNEXT(int32_t value, const char* name, void* p1, void* p2, void* p3);
  int16_t FSIZE(const char* format, int16_t* a, int16_t* b, int16_t* c, int16_t* d, int16_t* e);
  // FCV: the count word, the values, the result's length and text, the
  // format and the mode; the overload without the count passes 1.
  int16_t PFCV(int16_t count, const void* values, int16_t* length, uint8_t* output, const char* format,
               int16_t* mode);
  int16_t PFCV(const void* values, int16_t* length, uint8_t* output, const char* format, int16_t* mode);
  int16_t PCHARC(const char* text, void* value, int16_t typeCode);
  int16_t PCHARC(const char* text, int16_t* value);
  int16_t PCHARC(const char* text, float* value);
  int16_t PCHARC(const char* text, double* value);
  uint32_t IADDR(qn::farptr pointer);
  int16_t ONEBIT(int16_t* n, uint8_t* map);
  int32_t CANWEDOZRA();
  int32_t CANWEDOTMURL();
  int32_t ZRAINIT(int32_t* status, void* a, void* b);
  // The middleware's calls carry up to eight arguments, those past a
  // call's own count null; its entries all take eight.
  int32_t ZRAINSPECT(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                     void* g = nullptr, void* h = nullptr);
  int32_t ZRASERVERS(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                     void* g = nullptr, void* h = nullptr);
  int32_t ZRADESCRIBE(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                      void* g = nullptr, void* h = nullptr);
  int32_t ZRAINFO(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                  void* g = nullptr, void* h = nullptr);
  int32_t ZRATERM(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                  void* g = nullptr, void* h = nullptr);
  int32_t ZRACONNECT(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                     void* g = nullptr, void* h = nullptr);
  int32_t ZRAXCONNECT(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                      void* g = nullptr, void* h = nullptr);
  int32_t ZRARPC(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                 void* g = nullptr, void* h = nullptr);
  int32_t ZRAWAIT(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                  void* g = nullptr, void* h = nullptr);
  int32_t ZRATEST(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                  void* g = nullptr, void* h = nullptr);
  int32_t ZRAFETCH(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                   void* g = nullptr, void* h = nullptr);
  int32_t ZRASQL(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                 void* g = nullptr, void* h = nullptr);
  int32_t ZRANEXT(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                  void* g = nullptr, void* h = nullptr);
  int32_t ZRAFIELD(void* a, void* b, void* c, void* d = nullptr, void* e = nullptr, void* f = nullptr,
                   void* g = nullptr, void* h = nullptr);
  int32_t GET_ZRA_ID();
  int32_t SERVERINFO(int32_t id, qn::farptr data);
  int16_t SETPOPUP(int16_t mode);
  int16_t GETQUARNPRINTDLG(qn::farptr* out);
  int16_t GETQUARNPRINTERDRIVERNAME(CString& out);
  int16_t GETQUARNPRINTERDEVICENAME(CString& out);
  int16_t GETQUARNPRINTERPORTNAME(CString& out);
  int16_t GETQUARNPRINTERDEVMODE(uint8_t* devmode);
  int16_t SETUPPRINTERDEFAULT(int16_t n, int16_t* out);
  int16_t SETUPPRINTERPORT();
  int16_t SSSDEFAULTSELECTORS(void* p);
  int16_t SFREEPARSE(void* p);
  int16_t SFINDNODE(void* p, void* q);
  int16_t SSSPGO(void* p);
  int16_t SSWINSETPRINTERORIENTATION(int16_t n);
  int16_t SSWINSETPRINTERPAGESIZE(int16_t n);
  int16_t SSETDEVDEPPTR();
  int16_t SRESETDEVDEPPTR();
  int16_t CLOSEDOWNBACKEND();
  qn::farptr GETPENVIORMENT();
  int16_t CSETKXFLAG();
  int16_t SHOWTHEQUARNWINDOW();
  int16_t CALLVED(const char* file, int32_t line);
  int16_t GETSHELLTOOLACCESSFLAGS();
  int16_t GETCURRENTSEARCHPATH(const char* name, CString& out);
  int16_t GETFIRSTSEARCHPATH(const char* name, CString& out);
  int16_t GETCURRENTVISIBLEFILELIST(const char* name, CString** list, CString& path);
  int16_t GETTOPBACKENDWINDOW(int16_t* out);
  int16_t GETAMPERVAL(const char* name, char* value, int16_t size);
  int16_t SETAMPERVAL(const char* name, char* value, int16_t size);
  int16_t GETFORMSTATUS();
  int16_t RUNTRIGGER(const char* trigger);
  int16_t SETFORMSTATUS(int16_t n);
  int16_t CLEARFORMSTATUS(int16_t n);
  int16_t CLEARJOINSANDDEFINES(void* p);
  int16_t QMFOPN(int32_t* status, void* a, void* b);
  int16_t QMFCLO(int32_t* status, void* a, void* b);
  int16_t QMFINT(int32_t* status, void* a, void* b);
  int16_t QMFCRT(int32_t* status, void* a, void* b);

  // ---- the engine's blocks -----------------------------------------------
  // The CVT vector's address: bound once for the whole library.
  static qn::farptr CVTX();
  int32_t GETSEGMENTFROMFIELD(int32_t f);
  int32_t GETPARENTSEGMENT(int32_t s);
  int32_t GETSEGMENTFIRSTFIELD(int32_t s);
  int32_t GETSEGMENTLASTFIELD(int32_t s);
  int32_t FIELDLENGTH(int32_t f);
  int32_t FIELDOFFSET(int32_t f);
  int32_t FIELDLWORD(int32_t f);
  int32_t FIELDTYPE(int32_t f);
  int32_t SEGMENTOFFSET(int32_t s);
  int32_t SEGMENTLENGTH(int32_t s);
  void SETRECDESNUMFLD(int32_t n);
  int32_t GETRECDESNUMFLD();
  void SETRECDESNUMREL(int32_t n);
  int32_t GETRECDESNUMREL();
  void COPYFROMDATREC(uint8_t* dest, int32_t s);
  void COPYTOLINREC(const uint8_t* src, int32_t s);
  int32_t ZAPFILCTL(const char* oldName, const char* newName);
  int32_t GETENCRYPTIONFLAG();
  const char* GETPASSWORD();

 private:
  // The module getter and the binder: 1 with *proc set, or 0 (*proc
  // null) after the stop box that says what could not be had.
  uint16_t module(int16_t slot);
  int16_t bind(int16_t slot, const char* name, void** proc);
  template <typename F>
  F* bound(int16_t slot, const char* name) {
    void* p = nullptr;
    return bind(slot, name, &p) ? reinterpret_cast<F*>(p) : nullptr;
  }
  // The busy refusal box.
  void refuse_busy();
  // The native address of a WENVIR or ENVIR byte; nullptr unbound.
  uint8_t* wenvir(uint32_t offset, uint32_t length);
  uint8_t* envir(uint32_t offset, uint32_t length);
  int16_t keyboard_type(const std::string& text);
  int16_t printer_name(const char* proc, CString& out);

  uint16_t handles_[SLOTS] = {};
  char password_[9] = {};
};
