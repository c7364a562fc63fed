// CQUARN's forwarding members: each binds its procedure in its slot on
// every call, passes the caller's arguments and hands back the result,
// or its failure value when the procedure cannot be had.
#include <cstring>
#include <string>
#include <string_view>

#include "qn/blocks/wenvir.h"
#include "qn/bytes.h"
#include "qn/finder.h"
#include "qn/quarn_facade.h"
#include "quarn_facade_internal.h"

namespace {

using namespace qn;

// The request record ACCNEX takes (32 bytes, zero but for these).
inline constexpr At<int32_t> ACCEPT_VALUE{4};
// The name takes bytes 20 to 27 of the record and the value bytes 4 to 7. The last four bytes, 28
// to 31, stay zero, so ACCEPT_RECORD_BYTES must not be shortened to the end of the name.
inline constexpr uint32_t ACCEPT_NAME = 20;
inline constexpr uint32_t ACCEPT_NAME_BYTES = 8;
inline constexpr uint32_t ACCEPT_RECORD_BYTES = 32;

// The printer name buffers of the engine host.
constexpr int16_t kPrinterNameBytes = 128;
constexpr int16_t kDevModeBytes = 68;

// Every entry of the middleware client takes eight argument pointers.
using Arg8 = int32_t(void*, void*, void*, void*, void*, void*, void*, void*);

}  // namespace

farptr CQUARN::QUARNSCANENV(const char* name) {
  auto* f = bound<uint32_t(const char*)>(CORE, "_GETENV");
  return f ? f(name) : 0;
}

// The unsigned status is reinterpreted as signed, so a status of 0xFFFF reaches the caller as -1,
// the same value it gets when DosScanEnv cannot be bound.
int16_t CQUARN::DOSSCANENV(const char* name, uint32_t* value) {
  auto* f = bound<uint16_t(const char*, uint32_t*)>(HOST, "DosScanEnv");
  return f ? static_cast<int16_t>(f(name, value)) : -1;
}

// The busy flag is tested before anything is bound, so a refused call does not touch the CORE
// slot. OKEXIT itself returns nothing: 1 means that it was called, and 0 means busy or not bound.
int16_t CQUARN::OKEXIT() {
  if (GETBUSYFLAG() != 0) {
    refuse_busy();
    return 0;
  }
  auto* f = bound<void()>(CORE, "OKEXIT");
  if (f == nullptr) return 0;
  f();
  return 1;
}

int16_t CQUARN::SETQRNPATHS(const char* name, const char* value) {
  if (GETBUSYFLAG() != 0) {
    refuse_busy();
    return 0;
  }
  auto* f = bound<int16_t(const char*, const char*)>(HOST, "QrnPathSet");
  if (f == nullptr) return 0;
  // The procedure's own result is dropped. A return of 1 says only that the call was made, not
  // that the path was accepted.
  f(name, value);
  return 1;
}

// The procedure does not fill the caller's buffer itself: it stores a far pointer in cursor, and
// the text behind it is copied from there. No size is passed, so out must have room for the whole
// text and its terminator.
int16_t CQUARN::GETQRNPATHS(const char* name, char* out) {
  if (GETBUSYFLAG() != 0) {
    refuse_busy();
    return 0;
  }
  auto* f = bound<int16_t(const char*, farptr*)>(HOST, "QRNPATHGET");
  if (f == nullptr) return 0;
  farptr cursor = 0;
  const int16_t r = f(name, &cursor);
  std::string_view text;
  // The copy needs a nonzero result, a buffer and a readable far pointer. If one of them is
  // missing, out keeps its old contents while r is still returned, so a nonzero result alone does
  // not prove that out was written.
  if (r != 0 && out != nullptr && mem::text_at(cursor, &text)) {
    std::memcpy(out, text.data(), text.size());
    // The string_view carries a length and no terminator, so the zero byte has to be added by
    // hand.
    out[text.size()] = 0;
  }
  return r;
}

int16_t CQUARN::QRNPARSE(void* fileInfo) {
  auto* f = bound<int16_t(void*)>(SHARE, "_QRNPARSE");
  return f ? f(fileInfo) : -1;
}

void* CQUARN::GETFIELDINFO(int16_t n) {
  auto* f = bound<void*(int16_t)>(SHARE, "_GETFIELDINFO");
  return f ? f(n) : nullptr;
}

void* CQUARN::GETSEGINFO(int16_t n) {
  auto* f = bound<void*(int16_t)>(SHARE, "_GETSEGINFO");
  return f ? f(n) : nullptr;
}

int16_t CQUARN::QRNPARCLOSE() {
  auto* f = bound<int16_t()>(SHARE, "_QRNPARCLOSE");
  return f ? f() : -1;
}

// VALCHK returns nothing and reports through its fourth argument. That value is reduced to 0 or 1,
// so a result of 7 becomes 1. A procedure that cannot be bound also gives 0, like a result of
// zero.
int16_t CQUARN::QRNFIELDVALIDATION(void* a, void* value, void* b) {
  auto* f = bound<void(void*, void*, void*, int16_t*)>(SHARE, "VALCHK");
  if (f == nullptr) return 0;
  int16_t result = 0;
  f(a, value, b, &result);
  return result != 0 ? 1 : 0;
}

// Builds the request record on the stack, so it is valid only while ACCNEX runs. With the name
// "ABC", bytes 20 to 22 hold the letters and bytes 23 to 27 stay blank.
int16_t CQUARN::QRNACCEPTNEXT(int32_t value, const char* name, void* p1, void* p2, void* p3) {
  auto* f = bound<int16_t(uint8_t*, void*, void*, void*)>(SHARE, "ACCNEX");
  if (f == nullptr) return 0;
  uint8_t request[ACCEPT_RECORD_BYTES] = {};
  st<int32_t>(request + ACCEPT_VALUE.off, value);
  std::memset(request + ACCEPT_NAME, ' ', ACCEPT_NAME_BYTES);
  // The field is padded with blanks and has no terminator: strnlen leaves the zero byte out and
  // cuts a longer name at eight characters. A null name leaves eight blanks.
  if (name != nullptr) std::memcpy(request + ACCEPT_NAME, name, strnlen(name, ACCEPT_NAME_BYTES));
  return f(request, p1, p2, p3);
}

int16_t CQUARN::FSIZE(const char* format, int16_t* a, int16_t* b, int16_t* c, int16_t* d, int16_t* e) {
  auto* f = bound<void(const char*, int16_t*, int16_t*, int16_t*, int16_t*, int16_t*)>(CORE, "FSIZE");
  if (f == nullptr) return 0;
  f(format, a, b, c, d, e);
  return 1;
}

// FCV takes its count by reference, so the address of the by-value parameter is passed. It is this
// call's own copy, and a change to it would not reach the caller. The results come back through
// length, output and mode.
int16_t CQUARN::PFCV(int16_t count, const void* values, int16_t* length, uint8_t* output, const char* format,
                     int16_t* mode) {
  auto* f = bound<void(const int16_t*, const void*, int16_t*, uint8_t*, const char*, int16_t*)>(CORE, "FCV");
  if (f == nullptr) return 0;
  f(&count, values, length, output, format, mode);
  return 1;
}

// Formats a single value by passing a count of 1 to the overload above.
int16_t CQUARN::PFCV(const void* values, int16_t* length, uint8_t* output, const char* format, int16_t* mode) {
  return PFCV(1, values, length, output, format, mode);
}

// Here the failure value is 1 and not 0, because the return is PCHARC's status word, which starts
// at 0. The scalar arguments all go by reference, so each needs a local or a parameter whose
// address can be taken.
int16_t CQUARN::PCHARC(const char* text, void* value, int16_t typeCode) {
  using PcharcFn = void(const int16_t*, const char*, const int16_t*, void*, const int16_t*, int16_t*,
                        const int16_t*, const int16_t*);
  auto* f = bound<PcharcFn>(CORE, "PCHARC");
  if (f == nullptr) return 1;
  const std::string t = text ? text : "";
  const int16_t length = static_cast<int16_t>(t.size());
  // The text is given one past its first character, with start word 0:
  // PCHARC counts its start from 1.
  const int16_t zero = 0, start = 0;
  int16_t status = 0;
  f(&length, t.c_str() + 1, &start, value, &typeCode, &status, &zero, &zero);
  return status;
}

// The type code tells PCHARC how to write through an untyped pointer, so it must match the
// overload's value type: 1 for int16_t, 2 for float, 3 for double.
int16_t CQUARN::PCHARC(const char* text, int16_t* value) { return PCHARC(text, value, 1); }
int16_t CQUARN::PCHARC(const char* text, float* value) { return PCHARC(text, value, 2); }
int16_t CQUARN::PCHARC(const char* text, double* value) { return PCHARC(text, value, 3); }

uint32_t CQUARN::IADDR(farptr pointer) {
  auto* f = bound<uint32_t(uint32_t)>(CORE, "IADDR");
  return f ? f(pointer) : 0;
}

int16_t CQUARN::ONEBIT(int16_t* n, uint8_t* map) {
  auto* f = bound<void(const int16_t*, uint8_t*)>(CORE, "ONEBIT");
  if (f == nullptr) return 0;
  f(n, map);
  return 1;
}

// While the engine is busy this answers 0 without calling refuse_busy, unlike OKEXIT. A caller
// cannot tell that 0 from a real "no" or from a procedure that cannot be bound.
int32_t CQUARN::CANWEDOZRA() {
  if (GETBUSYFLAG() != 0) return 0;
  auto* f = bound<int32_t()>(CORE, "CAN_WE_DO_ZRA");
  return f ? f() : 0;
}

int32_t CQUARN::CANWEDOTMURL() {
  if (GETBUSYFLAG() != 0) return 0;
  auto* f = bound<int32_t()>(CORE, "CAN_WE_DO_TMURL");
  return f ? f() : 0;
}

// The outcome is in status, not in the return value, which is 1 whenever the entry was called. If
// it cannot be bound, status becomes -1, whose high word is negative, and that is what
// zra_server_list tests for. The five unused argument slots are passed as null.
int32_t CQUARN::ZRAINIT(int32_t* status, void* a, void* b) {
  auto* f = bound<Arg8>(ZRA, "ZRAINIT");
  if (f == nullptr) {
    if (status != nullptr) *status = -1;
    return 0;
  }
  f(status, a, b, nullptr, nullptr, nullptr, nullptr, nullptr);
  return 1;
}

// The parameter f is already taken, so the bound entry is held in p. When it cannot be bound the
// result is 0 and nothing behind the pointers is written, so callers must set their status and
// count variables before the call. The entries below work the same way.
int32_t CQUARN::ZRAINSPECT(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRAINSPECT");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRASERVERS(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRASERVERS");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRADESCRIBE(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRADESCRIBE");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRAINFO(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRAINFO");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRATERM(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRATERM");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRACONNECT(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRACONNECT");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRAXCONNECT(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRAXCONNECT");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRARPC(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRARPC");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRAWAIT(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRAWAIT");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRATEST(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRATEST");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRAFETCH(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRAFETCH");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRASQL(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRASQL");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRANEXT(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRANEXT");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}

int32_t CQUARN::ZRAFIELD(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  auto* p = bound<Arg8>(ZRA, "ZRAFIELD");
  return p ? p(a, b, c, d, e, f, g, h) : 0;
}


// The failure value is -1, which zra_server_list reads as "no session yet" and answers by opening
// one of its own.
int32_t CQUARN::GET_ZRA_ID() {
  auto* f = bound<int32_t()>(ZRXQRN, "_GET_ZRA_ID");
  return f ? f() : -1;
}

// The information goes into the memory that data points to, and 0 means failure. The server
// dialog's server_info relies on this and treats 0 as a kind that cannot be used.
int32_t CQUARN::SERVERINFO(int32_t id, farptr data) {
  auto* f = bound<int32_t(int32_t, farptr)>(ADAPT, "_SERVERINFO");
  return f ? f(id, data) : 0;
}

int16_t CQUARN::SETPOPUP(int16_t mode) {
  auto* f = bound<void(int16_t)>(ADAPT, "_SETPOPUP");
  if (f == nullptr) return 0;
  f(mode);
  return 1;
}

// SETUPPRINTERDEFAULT(0) runs before the question is asked, here and in the other printer getters,
// and its result is ignored: the getter goes on even if that step fails.
int16_t CQUARN::GETQUARNPRINTDLG(farptr* out) {
  int16_t ignored = 0;
  SETUPPRINTERDEFAULT(0, &ignored);
  auto* f = bound<farptr()>(HOST, "_GETQUARNPRINTDLG");
  if (f == nullptr) return 0;
  const farptr p = f();
  if (out != nullptr) *out = p;
  return 1;
}

// Shared by the three name getters below, which differ only in the procedure they bind. The string
// is emptied before binding, so out is empty on a failure and does not keep the name of an earlier
// call.
int16_t CQUARN::printer_name(const char* proc, CString& out) {
  int16_t ignored = 0;
  SETUPPRINTERDEFAULT(0, &ignored);
  out.Empty();
  auto* f = bound<int16_t(char*, int16_t*)>(HOST, proc);
  if (f == nullptr) return 0;
  char buffer[kPrinterNameBytes] = {};
  int16_t size = kPrinterNameBytes;
  const int16_t r = f(buffer, &size);
  // The length comes from the buffer and not from size. strnlen stops at 128, so a name that fills
  // the buffer without a terminator is still read within bounds.
  if (r != 0) out = CString(buffer, static_cast<int>(strnlen(buffer, sizeof buffer)));
  return r;
}

int16_t CQUARN::GETQUARNPRINTERDRIVERNAME(CString& out) { return printer_name("_GETQUARNPRINTERDRIVERNAME", out); }
int16_t CQUARN::GETQUARNPRINTERDEVICENAME(CString& out) { return printer_name("_GETQUARNPRINTERDEVICENAME", out); }
int16_t CQUARN::GETQUARNPRINTERPORTNAME(CString& out) { return printer_name("_GETQUARNPRINTERPORTNAME", out); }

// The caller's buffer must hold at least 68 bytes, the size announced to the procedure. The size
// word is a local, so a value the procedure writes back to it is not passed on.
int16_t CQUARN::GETQUARNPRINTERDEVMODE(uint8_t* devmode) {
  int16_t ignored = 0;
  SETUPPRINTERDEFAULT(0, &ignored);
  auto* f = bound<int16_t(uint8_t*, int16_t*)>(HOST, "_GETQUARNPRINTERDEVMODE");
  if (f == nullptr) return 0;
  int16_t size = kDevModeBytes;
  return f(devmode, &size);
}

// The procedure's answer goes to out, while the return value says only whether it was called: 1
// for called, 0 for not bound, in which case out is left alone.
int16_t CQUARN::SETUPPRINTERDEFAULT(int16_t n, int16_t* out) {
  auto* f = bound<uint16_t(int16_t)>(HOST, "SETUPPRINTERDEFAULT");
  if (f == nullptr) return 0;
  const int16_t r = static_cast<int16_t>(f(n));
  if (out != nullptr) *out = r;
  return 1;
}

int16_t CQUARN::SETUPPRINTERPORT() {
  auto* f = bound<int16_t()>(HOST, "SETUPPRINTERPORT");
  if (f == nullptr) return 0;
  f();
  return 1;
}

int16_t CQUARN::SSSDEFAULTSELECTORS(void* p) {
  auto* f = bound<int16_t(void*)>(TABLE, "_SSDEFAULTSELECTORS");
  return f ? f(p) : 0;
}

int16_t CQUARN::SFREEPARSE(void* p) {
  auto* f = bound<int16_t(void*)>(TABLE, "_FREEPARSE");
  return f ? f(p) : 0;
}

// The procedure is found by the string, not by the member's name. The two differ here, and in
// several neighbours, so renaming the member must leave the string as it is.
int16_t CQUARN::SFINDNODE(void* p, void* q) {
  auto* f = bound<int16_t(void*, void*)>(TABLE, "_findNode2");
  return f ? f(p, q) : 0;
}

int16_t CQUARN::SSSPGO(void* p) {
  auto* f = bound<int16_t(void*)>(TABLE, "_SSPGO");
  return f ? f(p) : 0;
}

int16_t CQUARN::SSWINSETPRINTERORIENTATION(int16_t n) {
  auto* f = bound<void(int16_t)>(TABLE, "_sswin_setOrientation");
  if (f == nullptr) return 0;
  f(n);
  return 1;
}

int16_t CQUARN::SSWINSETPRINTERPAGESIZE(int16_t n) {
  auto* f = bound<void(int16_t)>(TABLE, "_sswin_setPagesize");
  if (f == nullptr) return 0;
  f(n);
  return 1;
}

int16_t CQUARN::SSETDEVDEPPTR() {
  auto* f = bound<int16_t()>(VIEWSV, "SETDEVDEPPTR");
  return f ? f() : 0;
}

int16_t CQUARN::SRESETDEVDEPPTR() {
  auto* f = bound<int16_t()>(VIEWSV, "RESETDEVDEPPTR");
  return f ? f() : 0;
}

int16_t CQUARN::CLOSEDOWNBACKEND() {
  auto* f = bound<void()>(HOST, "WINBYE");
  if (f == nullptr) return 0;
  f();
  return 1;
}

farptr CQUARN::GETPENVIORMENT() {
  auto* f = bound<farptr()>(HOST, "_PenvirCommon");
  return f ? f() : 0;
}

// The spelling in the string is the name that gets bound. Correcting it would look for a different
// procedure.
int16_t CQUARN::CSETKXFLAG() {
  auto* f = bound<void()>(HOST, "BrkKillExicution");
  if (f == nullptr) return 0;
  f();
  return 1;
}

int16_t CQUARN::SHOWTHEQUARNWINDOW() {
  auto* f = bound<void()>(HOST, "ShowQuarnWindow");
  if (f == nullptr) return 0;
  f();
  return 1;
}

int16_t CQUARN::CALLVED(const char* file, int32_t line) {
  auto* f = bound<int16_t(const char*, int32_t)>(EDLINK, "StartVed");
  return f ? f(file, line) : 0;
}

// The failure value -1 has every bit set, so a caller that tests single flags has to compare with
// -1 first.
int16_t CQUARN::GETSHELLTOOLACCESSFLAGS() {
  auto* f = bound<int16_t()>(WINQUARN, "GETSHELLTOOLACCESS");
  return f ? f() : -1;
}

namespace {

// On a zero or unreadable pointer out is left untouched. The callers below ignore the result
// because they have emptied their string beforehand, so a missing text shows as an empty one. The
// view is copied through std::string to get a terminator.
bool text_of(farptr p, CString& out) {
  std::string_view t;
  if (p == 0 || !mem::text_at(p, &t)) return false;
  out = CString(std::string(t));
  return true;
}

}  // namespace

int16_t CQUARN::GETCURRENTSEARCHPATH(const char* name, CString& out) {
  out.Empty();
  if (GETBUSYFLAG() != 0) {
    refuse_busy();
    return 0;
  }
  auto* f = bound<farptr(const char*)>(HOST, "_GETQUARNSEARCHPATHFROMEXT");
  if (f == nullptr) return 0;
  // A path that cannot be read still ends in a return of 1 with out empty, so callers that need a
  // path must check the string too.
  text_of(f(name), out);
  return 1;
}

int16_t CQUARN::GETFIRSTSEARCHPATH(const char* name, CString& out) {
  out.Empty();
  // A busy engine is accepted when the run-tool flag is 1, so a running tool can still ask for
  // paths. GETCURRENTSEARCHPATH has no such exception.
  if (GETBUSYFLAG() != 0 && GETRUNTOOLFLAG() != 1) {
    refuse_busy();
    return 0;
  }
  auto* f = bound<farptr(const char*)>(HOST, "_GETQUARNFIRSTPATHFROMEXT");
  if (f == nullptr) return 0;
  text_of(f(name), out);
  return 1;
}

// Asks the engine for the search path that goes with name, then lists the files that match name
// along it. The caller gets the count, the path and, if list is given, an array that it must
// release with delete[]. Both outputs are reset first, so an early return leaves a null list and
// an empty path.
int16_t CQUARN::GETCURRENTVISIBLEFILELIST(const char* name, CString** list, CString& path) {
  path.Empty();
  if (list != nullptr) *list = nullptr;
  if (GETBUSYFLAG() != 0 && GETRUNTOOLFLAG() != 1) {
    refuse_busy();
    return 0;
  }
  auto* f = bound<farptr(const char*)>(HOST, "_GETQUARNSEARCHPATHFROMEXT");
  if (f == nullptr) return 0;
  text_of(f(name), path);
  CDOSFINDFILE finder(CString(name), path);
  CString* names = nullptr;
  const int16_t count = finder.GETNEWFILENAMELIST(names);
  // Ownership passes to the caller here. Without a list pointer nobody could release the array, so
  // it is deleted at once and only the count is kept.
  if (list != nullptr) *list = names;
  else delete[] names;
  return count;
}

// This symbol is a variable of the host, not a procedure: bound gives its address, and the value
// is read afresh on each call.
int16_t CQUARN::GETTOPBACKENDWINDOW(int16_t* out) {
  auto* f = bound<uint16_t>(HOST, "_HWNDSTDIOPARENT");
  if (f == nullptr) return 0;
  if (out != nullptr) *out = static_cast<int16_t>(*f);
  return 1;
}

// When the procedure cannot be bound, value is made an empty string, so a caller that ignores the
// result does not read stale text. The buffer must hold size bytes.
int16_t CQUARN::GETAMPERVAL(const char* name, char* value, int16_t size) {
  auto* f = bound<int16_t(const char*, char*, int16_t)>(FORM, "_GETAMPERVAL");
  if (f == nullptr) {
    if (value != nullptr) value[0] = 0;
    return 0;
  }
  return f(name, value, size);
}

int16_t CQUARN::SETAMPERVAL(const char* name, char* value, int16_t size) {
  auto* f = bound<int16_t(const char*, char*, int16_t)>(FORM, "_SETAMPERVAL");
  if (f == nullptr) {
    if (value != nullptr) value[0] = 0;
    return 0;
  }
  return f(name, value, size);
}

int16_t CQUARN::GETFORMSTATUS() {
  auto* f = bound<int16_t()>(FORM, "_GETFORMSTATUS");
  return f ? f() : 0;
}

int16_t CQUARN::RUNTRIGGER(const char* trigger) {
  auto* f = bound<int16_t(const char*)>(FORM, "_RUNTRIGGER");
  return f ? f(trigger) : 0;
}

int16_t CQUARN::SETFORMSTATUS(int16_t n) {
  auto* f = bound<void(int16_t)>(FORM, "_SETFORMSTATUS");
  if (f == nullptr) return 0;
  f(n);
  return 1;
}

int16_t CQUARN::CLEARFORMSTATUS(int16_t n) {
  auto* f = bound<void(int16_t)>(FORM, "_CLEARFORMSTATUS");
  if (f == nullptr) return 0;
  f(n);
  return 1;
}

int16_t CQUARN::CLEARJOINSANDDEFINES(void* p) {
  auto* f = bound<int16_t(void*)>(SHARE, "_CLEARJOINSANDDEFINES");
  return f ? f(p) : 0;
}

namespace {

// The query-manager interface takes the CVT vector's address first and,
// for QMFINT, the engine's four-character name.
using QmfFn = int16_t(farptr, int32_t*, void*, void*, const char*);

}  // namespace

// The return value is the procedure's own. If it cannot be bound, status is set to -1 and 0 is
// returned, so status is what tells the two cases apart. The name argument is null, as in QMFCLO
// and QMFCRT.
int16_t CQUARN::QMFOPN(int32_t* status, void* a, void* b) {
  auto* f = bound<QmfFn>(QMF, "QMFOPN");
  if (f == nullptr) {
    if (status != nullptr) *status = -1;
    return 0;
  }
  return f(CVTX(), status, a, b, nullptr);
}

int16_t CQUARN::QMFCLO(int32_t* status, void* a, void* b) {
  auto* f = bound<QmfFn>(QMF, "QMFCLO");
  if (f == nullptr) {
    if (status != nullptr) *status = -1;
    return 0;
  }
  return f(CVTX(), status, a, b, nullptr);
}

int16_t CQUARN::QMFINT(int32_t* status, void* a, void* b) {
  auto* f = bound<QmfFn>(QMF, "QMFINT");
  if (f == nullptr) {
    if (status != nullptr) *status = -1;
    return 0;
  }
  // The trailing blank pads the name to the four characters the interface expects and must stay.
  return f(CVTX(), status, a, b, "QRN ");
}

int16_t CQUARN::QMFCRT(int32_t* status, void* a, void* b) {
  auto* f = bound<QmfFn>(QMF, "QMFCRT");
  if (f == nullptr) {
    if (status != nullptr) *status = -1;
    return 0;
  }
  return f(CVTX(), status, a, b, nullptr);
}
