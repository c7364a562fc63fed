// CQUARN's members exported flat as CQUARN__METHOD, the object first
// (qn/desk_export.h).  A caller that binds them by name gets no exception
// back: a fault reading the engine's blocks gives the member's 0.
#include <new>

#include "qn/desk_export.h"
#include "qn/mem.h"
#include "qn/quarn_facade.h"

namespace {

// R cannot be deduced from the argument, so a caller names it, as in guarded<int16_t>(...). It
// should match the member's exported return type, or the value is converted on the way out.
template <typename R, typename F>
R guarded(F&& f) {
  try {
    return f();
  } catch (const qn::MemFault&) {
    // R{} is zero for the integer types and null for the pointers. Only the return value is
    // supplied: what the member wrote before the fault stays written, and output parameters are
    // not cleared.
    return R{};
  }
}

// Chosen when no type is named, because R of the other template cannot then be deduced. With
// guarded<int16_t>(...) this one drops out, since F would be int16_t and a lambda does not convert
// to it.
template <typename F>
void guarded(F&& f) {
  try {
    f();
  } catch (const qn::MemFault&) {
  }
}

}  // namespace

// Builds the object in storage the caller already owns, which must be large enough and aligned for
// a CQUARN, and returns that same object. No guard is needed, as the constructor only clears its
// handles.
QN_MEMBER(CQUARN, CQUARN, CQUARN*) { return new (self) CQUARN(); }
// Runs the destructor, which releases the loaded modules, but does not free the storage; that
// stays with the caller who provided it. Call it once for each constructed object.
QN_MEMBER(CQUARN, _CQUARN, void) { self->~CQUARN(); }

QN_MEMBER(CQUARN, GETBUSYFLAG, int16_t) {
  return guarded<int16_t>([&] { return self->GETBUSYFLAG(); });
}

// The result tells whether the flag was stored, not what it was before: 1 for stored, 0 for a
// block that could not be bound and equally for a fault.
QN_MEMBER(CQUARN, SETSERVERFLAG, int16_t, int16_t flag) {
  return guarded<int16_t>([&] { return self->SETSERVERFLAG(flag); });
}

QN_MEMBER(CQUARN, SETSHUTDOWNFLAG, int16_t, int16_t flag) {
  return guarded<int16_t>([&] { return self->SETSHUTDOWNFLAG(flag); });
}

QN_MEMBER(CQUARN, GETRUNTOOLFLAG, int16_t) {
  return guarded<int16_t>([&] { return self->GETRUNTOOLFLAG(); });
}

QN_MEMBER(CQUARN, SETRUNTOOLFLAG, int16_t, int16_t value) {
  return guarded<int16_t>([&] { return self->SETRUNTOOLFLAG(value); });
}

// A null name is allowed and blanks the field.
QN_MEMBER(CQUARN, SETRUNEXECNAME, int16_t, const char* name) {
  return guarded<int16_t>([&] { return self->SETRUNEXECNAME(name); });
}

// 0 may be the engine's own value, a failed bind or a fault; the caller cannot tell these apart
// from the result.
QN_MEMBER(CQUARN, GETSLAVESTATUS, int32_t) {
  return guarded<int32_t>([&] { return self->GETSLAVESTATUS(); });
}

// The member is static, so the object is not used and its module slots stay as they were.
QN_MEMBER(CQUARN, ISANLXFERAVAILABLE, int16_t) {
  return guarded<int16_t>([&] { return CQUARN::ISANLXFERAVAILABLE(); });
}

// A result of 1 says that the keys were handed to KEYBOARD, not that the procedure ran well.
QN_MEMBER(CQUARN, EXECUTEQEX, int16_t, const char* procedureText, const char* applicationFile) {
  return guarded<int16_t>([&] { return self->EXECUTEQEX(procedureText, applicationFile); });
}

// A null commandText types a bare CR LF.
QN_MEMBER(CQUARN, KEYBOARDCOMMAND, int16_t, const char* commandText) {
  return guarded<int16_t>([&] { return self->KEYBOARDCOMMAND(commandText); });
}

QN_MEMBER(CQUARN, SETQRNPATHSVIAAPPLICATION, int16_t, const char* applicationFile) {
  return guarded<int16_t>([&] { return self->SETQRNPATHSVIAAPPLICATION(applicationFile); });
}

// The array comes as a pointer and is turned into a reference, so it must not be null. With no
// result, the caller learns nothing of a refusal or a failed write: the first shows a box, the
// second goes to the log.
QN_MEMBER(CQUARN, EXECUTEQEXFROMARRAY, void, const CStringArray* lines, const char* applicationFile) {
  guarded([&] { self->EXECUTEQEXFROMARRAY(*lines, applicationFile); });
}

QN_MEMBER(CQUARN, BREAKKEY, int16_t, uint16_t ownerWindow) {
  return guarded<int16_t>([&] { return self->BREAKKEY(ownerWindow); });
}

QN_MEMBER(CQUARN, QUARNSCANENV, qn::farptr, const char* name) {
  return guarded<qn::farptr>([&] { return self->QUARNSCANENV(name); });
}

// The guard does not touch *value, so a caller that reads it after a 0 should have set it
// beforehand.
QN_MEMBER(CQUARN, DOSSCANENV, int16_t, const char* name, uint32_t* value) {
  return guarded<int16_t>([&] { return self->DOSSCANENV(name, value); });
}

QN_MEMBER(CQUARN, OKEXIT, int16_t) {
  return guarded<int16_t>([&] { return self->OKEXIT(); });
}

QN_MEMBER(CQUARN, SETQRNPATHS, int16_t, const char* name, const char* value) {
  return guarded<int16_t>([&] { return self->SETQRNPATHS(name, value); });
}

QN_MEMBER(CQUARN, GETQRNPATHS, int16_t, const char* name, char* out) {
  return guarded<int16_t>([&] { return self->GETQRNPATHS(name, out); });
}

// The block behind a void pointer is passed on unchecked here; its layout is a matter between the
// caller and the member.
QN_MEMBER(CQUARN, QRNPARSE, int16_t, void* fileInfo) {
  return guarded<int16_t>([&] { return self->QRNPARSE(fileInfo); });
}

// A null pointer comes back on a fault, so test the result before using it.
QN_MEMBER(CQUARN, GETFIELDINFO, void*, int16_t n) {
  return guarded<void*>([&] { return self->GETFIELDINFO(n); });
}

QN_MEMBER(CQUARN, GETSEGINFO, void*, int16_t n) {
  return guarded<void*>([&] { return self->GETSEGINFO(n); });
}

QN_MEMBER(CQUARN, QRNPARCLOSE, int16_t) {
  return guarded<int16_t>([&] { return self->QRNPARCLOSE(); });
}

QN_MEMBER(CQUARN, QRNFIELDVALIDATION, int16_t, void* a, void* value, void* b) {
  return guarded<int16_t>([&] { return self->QRNFIELDVALIDATION(a, value, b); });
}

QN_MEMBER(CQUARN, QRNACCEPTNEXT, int16_t, int32_t value, const char* name, void* p1, void* p2, void* p3) {
  return guarded<int16_t>([&] { return self->QRNACCEPTNEXT(value, name, p1, p2, p3); });
}

// The five int16_t pointers have one type, so the compiler accepts them in a wrong order; keep a
// to e in the member's order.
QN_MEMBER(CQUARN, FSIZE, int16_t, const char* format, int16_t* a, int16_t* b, int16_t* c, int16_t* d, int16_t* e) {
  return guarded<int16_t>([&] { return self->FSIZE(format, a, b, c, d, e); });
}

QN_MEMBER(CQUARN, PFCV, int16_t, int16_t count, const void* values, int16_t* length, uint8_t* output, const char* format, int16_t* mode) {
  return guarded<int16_t>([&] { return self->PFCV(count, values, length, output, format, mode); });
}

QN_MEMBER(CQUARN, PCHARC, int16_t, const char* text, void* value, int16_t typeCode) {
  return guarded<int16_t>([&] { return self->PCHARC(text, value, typeCode); });
}

// Takes an engine far pointer, a number to be resolved through mem::at, and not a native address.
QN_MEMBER(CQUARN, IADDR, uint32_t, qn::farptr pointer) {
  return guarded<uint32_t>([&] { return self->IADDR(pointer); });
}

QN_MEMBER(CQUARN, ONEBIT, int16_t, int16_t* n, uint8_t* map) {
  return guarded<int16_t>([&] { return self->ONEBIT(n, map); });
}

QN_MEMBER(CQUARN, CANWEDOZRA, int32_t) {
  return guarded<int32_t>([&] { return self->CANWEDOZRA(); });
}

QN_MEMBER(CQUARN, CANWEDOTMURL, int32_t) {
  return guarded<int32_t>([&] { return self->CANWEDOTMURL(); });
}

// Takes three arguments, with a typed status first, unlike the eight untyped pointers of the calls
// from ZRAINSPECT to ZRAFIELD.
QN_MEMBER(CQUARN, ZRAINIT, int32_t, int32_t* status, void* a, void* b) {
  return guarded<int32_t>([&] { return self->ZRAINIT(status, a, b); });
}

// From here to ZRAFIELD the wrappers share one shape: eight void pointers passed on by position.
// Neither a swapped pair nor a wrong type is caught by the compiler, so a to h must keep their
// order in all three places.
QN_MEMBER(CQUARN, ZRAINSPECT, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRAINSPECT(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRASERVERS, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRASERVERS(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRADESCRIBE, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRADESCRIBE(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRAINFO, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRAINFO(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRATERM, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRATERM(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRACONNECT, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRACONNECT(a, b, c, d, e, f, g, h); });
}

// Differs from ZRACONNECT by one letter and has the same signature, so calling the wrong member
// would still compile; the exported name and the member name must agree.
QN_MEMBER(CQUARN, ZRAXCONNECT, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRAXCONNECT(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRARPC, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRARPC(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRAWAIT, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRAWAIT(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRATEST, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRATEST(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRAFETCH, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRAFETCH(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRASQL, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRASQL(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRANEXT, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRANEXT(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, ZRAFIELD, int32_t, void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  return guarded<int32_t>([&] { return self->ZRAFIELD(a, b, c, d, e, f, g, h); });
}

QN_MEMBER(CQUARN, GET_ZRA_ID, int32_t) {
  return guarded<int32_t>([&] { return self->GET_ZRA_ID(); });
}

// Here data is an engine far pointer passed by value, while the ZRA calls above take native
// pointers.
QN_MEMBER(CQUARN, SERVERINFO, int32_t, int32_t id, qn::farptr data) {
  return guarded<int32_t>([&] { return self->SERVERINFO(id, data); });
}

QN_MEMBER(CQUARN, SETPOPUP, int16_t, int16_t mode) {
  return guarded<int16_t>([&] { return self->SETPOPUP(mode); });
}

// Two kinds of address meet here: out is a native pointer to a variable that holds an engine far
// pointer.
QN_MEMBER(CQUARN, GETQUARNPRINTDLG, int16_t, qn::farptr* out) {
  return guarded<int16_t>([&] { return self->GETQUARNPRINTDLG(out); });
}

// out must point to a constructed CString, as it is dereferenced to make the member's reference.
// The guard catches MemFault alone and does not cover a null pointer. The same holds for the
// device and port names below.
QN_MEMBER(CQUARN, GETQUARNPRINTERDRIVERNAME, int16_t, CString* out) {
  return guarded<int16_t>([&] { return self->GETQUARNPRINTERDRIVERNAME(*out); });
}

QN_MEMBER(CQUARN, GETQUARNPRINTERDEVICENAME, int16_t, CString* out) {
  return guarded<int16_t>([&] { return self->GETQUARNPRINTERDEVICENAME(*out); });
}

QN_MEMBER(CQUARN, GETQUARNPRINTERPORTNAME, int16_t, CString* out) {
  return guarded<int16_t>([&] { return self->GETQUARNPRINTERPORTNAME(*out); });
}

// No size goes with devmode, so the caller must provide as many bytes as the member works with.
QN_MEMBER(CQUARN, GETQUARNPRINTERDEVMODE, int16_t, uint8_t* devmode) {
  return guarded<int16_t>([&] { return self->GETQUARNPRINTERDEVMODE(devmode); });
}

QN_MEMBER(CQUARN, SETUPPRINTERDEFAULT, int16_t, int16_t n, int16_t* out) {
  return guarded<int16_t>([&] { return self->SETUPPRINTERDEFAULT(n, out); });
}

QN_MEMBER(CQUARN, SETUPPRINTERPORT, int16_t) {
  return guarded<int16_t>([&] { return self->SETUPPRINTERPORT(); });
}

QN_MEMBER(CQUARN, SSSDEFAULTSELECTORS, int16_t, void* p) {
  return guarded<int16_t>([&] { return self->SSSDEFAULTSELECTORS(p); });
}

QN_MEMBER(CQUARN, SFREEPARSE, int16_t, void* p) {
  return guarded<int16_t>([&] { return self->SFREEPARSE(p); });
}

QN_MEMBER(CQUARN, SFINDNODE, int16_t, void* p, void* q) {
  return guarded<int16_t>([&] { return self->SFINDNODE(p, q); });
}

QN_MEMBER(CQUARN, SSSPGO, int16_t, void* p) {
  return guarded<int16_t>([&] { return self->SSSPGO(p); });
}

QN_MEMBER(CQUARN, SSWINSETPRINTERORIENTATION, int16_t, int16_t n) {
  return guarded<int16_t>([&] { return self->SSWINSETPRINTERORIENTATION(n); });
}

QN_MEMBER(CQUARN, SSWINSETPRINTERPAGESIZE, int16_t, int16_t n) {
  return guarded<int16_t>([&] { return self->SSWINSETPRINTERPAGESIZE(n); });
}

QN_MEMBER(CQUARN, SSETDEVDEPPTR, int16_t) {
  return guarded<int16_t>([&] { return self->SSETDEVDEPPTR(); });
}

QN_MEMBER(CQUARN, SRESETDEVDEPPTR, int16_t) {
  return guarded<int16_t>([&] { return self->SRESETDEVDEPPTR(); });
}

QN_MEMBER(CQUARN, CLOSEDOWNBACKEND, int16_t) {
  return guarded<int16_t>([&] { return self->CLOSEDOWNBACKEND(); });
}

// Callers bind by name, so this spelling is part of the interface; changing it here would break
// their lookup.
QN_MEMBER(CQUARN, GETPENVIORMENT, qn::farptr) {
  return guarded<qn::farptr>([&] { return self->GETPENVIORMENT(); });
}

QN_MEMBER(CQUARN, CSETKXFLAG, int16_t) {
  return guarded<int16_t>([&] { return self->CSETKXFLAG(); });
}

QN_MEMBER(CQUARN, SHOWTHEQUARNWINDOW, int16_t) {
  return guarded<int16_t>([&] { return self->SHOWTHEQUARNWINDOW(); });
}

QN_MEMBER(CQUARN, CALLVED, int16_t, const char* file, int32_t line) {
  return guarded<int16_t>([&] { return self->CALLVED(file, line); });
}

QN_MEMBER(CQUARN, GETSHELLTOOLACCESSFLAGS, int16_t) {
  return guarded<int16_t>([&] { return self->GETSHELLTOOLACCESSFLAGS(); });
}

QN_MEMBER(CQUARN, GETCURRENTSEARCHPATH, int16_t, const char* name, CString* out) {
  return guarded<int16_t>([&] { return self->GETCURRENTSEARCHPATH(name, *out); });
}

QN_MEMBER(CQUARN, GETFIRSTSEARCHPATH, int16_t, const char* name, CString* out) {
  return guarded<int16_t>([&] { return self->GETFIRSTSEARCHPATH(name, *out); });
}

// list is passed on as a pointer to a pointer, but path is dereferenced, so path must be a real
// CString.
QN_MEMBER(CQUARN, GETCURRENTVISIBLEFILELIST, int16_t, const char* name, CString** list, CString* path) {
  return guarded<int16_t>([&] { return self->GETCURRENTVISIBLEFILELIST(name, list, *path); });
}

QN_MEMBER(CQUARN, GETTOPBACKENDWINDOW, int16_t, int16_t* out) {
  return guarded<int16_t>([&] { return self->GETTOPBACKENDWINDOW(out); });
}

// size is a signed 16-bit number, so a buffer can be declared as 32767 bytes at most.
QN_MEMBER(CQUARN, GETAMPERVAL, int16_t, const char* name, char* value, int16_t size) {
  return guarded<int16_t>([&] { return self->GETAMPERVAL(name, value, size); });
}

// value is not const, although this is a setter, so pass writable storage and not a string
// literal.
QN_MEMBER(CQUARN, SETAMPERVAL, int16_t, const char* name, char* value, int16_t size) {
  return guarded<int16_t>([&] { return self->SETAMPERVAL(name, value, size); });
}

QN_MEMBER(CQUARN, GETFORMSTATUS, int16_t) {
  return guarded<int16_t>([&] { return self->GETFORMSTATUS(); });
}

QN_MEMBER(CQUARN, RUNTRIGGER, int16_t, const char* trigger) {
  return guarded<int16_t>([&] { return self->RUNTRIGGER(trigger); });
}

QN_MEMBER(CQUARN, SETFORMSTATUS, int16_t, int16_t n) {
  return guarded<int16_t>([&] { return self->SETFORMSTATUS(n); });
}

QN_MEMBER(CQUARN, CLEARFORMSTATUS, int16_t, int16_t n) {
  return guarded<int16_t>([&] { return self->CLEARFORMSTATUS(n); });
}

QN_MEMBER(CQUARN, CLEARJOINSANDDEFINES, int16_t, void* p) {
  return guarded<int16_t>([&] { return self->CLEARJOINSANDDEFINES(p); });
}

// This and the next three report in two ways, the 16-bit result and *status. After a fault the
// result is 0 and *status holds whatever was there, so set it before the call.
QN_MEMBER(CQUARN, QMFOPN, int16_t, int32_t* status, void* a, void* b) {
  return guarded<int16_t>([&] { return self->QMFOPN(status, a, b); });
}

QN_MEMBER(CQUARN, QMFCLO, int16_t, int32_t* status, void* a, void* b) {
  return guarded<int16_t>([&] { return self->QMFCLO(status, a, b); });
}

QN_MEMBER(CQUARN, QMFINT, int16_t, int32_t* status, void* a, void* b) {
  return guarded<int16_t>([&] { return self->QMFINT(status, a, b); });
}

QN_MEMBER(CQUARN, QMFCRT, int16_t, int32_t* status, void* a, void* b) {
  return guarded<int16_t>([&] { return self->QMFCRT(status, a, b); });
}

// The vector's location is bound once for the library, but its content is read at each call, so a
// changed vector is seen. 0 means that it could not be bound.
QN_MEMBER(CQUARN, CVTX, qn::farptr) {
  return guarded<qn::farptr>([&] { return CQUARN::CVTX(); });
}

// Fields and segments count from 0 for the caller and from 1 in the blocks: f = 3 reads descriptor
// 4, and a stored segment 2 comes back as 1. A fault's 0 is also the first segment's number.
QN_MEMBER(CQUARN, GETSEGMENTFROMFIELD, int32_t, int32_t f) {
  return guarded<int32_t>([&] { return self->GETSEGMENTFROMFIELD(f); });
}

// The stored word comes back unchanged, without the 1 taken off that the first and last field
// numbers have.
QN_MEMBER(CQUARN, GETPARENTSEGMENT, int32_t, int32_t s) {
  return guarded<int32_t>([&] { return self->GETPARENTSEGMENT(s); });
}

QN_MEMBER(CQUARN, GETSEGMENTFIRSTFIELD, int32_t, int32_t s) {
  return guarded<int32_t>([&] { return self->GETSEGMENTFIRSTFIELD(s); });
}

// The last field is inclusive, so loop with <=. Stored numbers 4 and 5 give first 3 and last 4,
// two fields.
QN_MEMBER(CQUARN, GETSEGMENTLASTFIELD, int32_t, int32_t s) {
  return guarded<int32_t>([&] { return self->GETSEGMENTLASTFIELD(s); });
}

QN_MEMBER(CQUARN, FIELDLENGTH, int32_t, int32_t f) {
  return guarded<int32_t>([&] { return self->FIELDLENGTH(f); });
}

// Counts from the start of the field's own segment: if that segment's first field is at place 40
// and f at 48, the result is 8.
QN_MEMBER(CQUARN, FIELDOFFSET, int32_t, int32_t f) {
  return guarded<int32_t>([&] { return self->FIELDOFFSET(f); });
}

QN_MEMBER(CQUARN, FIELDLWORD, int32_t, int32_t f) {
  return guarded<int32_t>([&] { return self->FIELDLWORD(f); });
}

QN_MEMBER(CQUARN, FIELDTYPE, int32_t, int32_t f) {
  return guarded<int32_t>([&] { return self->FIELDTYPE(f); });
}

QN_MEMBER(CQUARN, SEGMENTOFFSET, int32_t, int32_t s) {
  return guarded<int32_t>([&] { return self->SEGMENTOFFSET(s); });
}

// Measured from the first field's place to the end of the last, gaps between fields included:
// first at 40, last at 48 with length 4, gives 12.
QN_MEMBER(CQUARN, SEGMENTLENGTH, int32_t, int32_t s) {
  return guarded<int32_t>([&] { return self->SEGMENTLENGTH(s); });
}

// A fault is swallowed and nothing is returned; read the count back with GETRECDESNUMFLD if it
// matters that it was stored.
QN_MEMBER(CQUARN, SETRECDESNUMFLD, void, int32_t n) {
  guarded([&] { self->SETRECDESNUMFLD(n); });
}

QN_MEMBER(CQUARN, GETRECDESNUMFLD, int32_t) {
  return guarded<int32_t>([&] { return self->GETRECDESNUMFLD(); });
}

QN_MEMBER(CQUARN, SETRECDESNUMREL, void, int32_t n) {
  guarded([&] { self->SETRECDESNUMREL(n); });
}

QN_MEMBER(CQUARN, GETRECDESNUMREL, int32_t) {
  return guarded<int32_t>([&] { return self->GETRECDESNUMREL(); });
}

// dest needs room for SEGMENTLENGTH(s) bytes. The source address is resolved before the copy
// starts, so a fault leaves dest untouched, as does a length of zero or less.
QN_MEMBER(CQUARN, COPYFROMDATREC, void, uint8_t* dest, int32_t s) {
  guarded([&] { self->COPYFROMDATREC(dest, s); });
}

// src is laid out as COPYFROMDATREC leaves it. Fields are copied one by one, so a fault halfway
// leaves the earlier ones already in LINREC, and bytes between fields are not written.
QN_MEMBER(CQUARN, COPYTOLINREC, void, const uint8_t* src, int32_t s) {
  guarded([&] { self->COPYTOLINREC(src, s); });
}

// The result is the index at which the scan stopped, not a number of renames: 3 files in use give
// 4, whether or not a name matched, and no files give 1. Every matching entry is renamed, and only
// a fault gives 0.
QN_MEMBER(CQUARN, ZAPFILCTL, int32_t, const char* oldName, const char* newName) {
  return guarded<int32_t>([&] { return self->ZAPFILCTL(oldName, newName); });
}

QN_MEMBER(CQUARN, GETENCRYPTIONFLAG, int32_t) {
  return guarded<int32_t>([&] { return self->GETENCRYPTIONFLAG(); });
}

// The pointer leads into the object itself: do not free it, and copy the text before the next call
// overwrites it or the object is destroyed. The field comes at full length, padding included; a
// fault gives null.
QN_MEMBER(CQUARN, GETPASSWORD, const char*) {
  return guarded<const char*>([&] { return self->GETPASSWORD(); });
}
