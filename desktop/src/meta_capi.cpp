// QWMETA's C interface: open a master read-only, walk its segments and
// fields, copy their names, aliases and formats, and read format sizes.
#include <cstring>
#include <new>

#include "qn/meta.h"

namespace {

// The end mark of a walk: no list position takes this address.
char end_mark;

template <class Obj, class List>
Obj* walk(List& owner, void** position, POSITION (List::*first)() const, Obj* (List::*next)(POSITION&)) {
  if (!position) return nullptr;
  if (*position == &end_mark) return nullptr;
  POSITION pos = static_cast<POSITION>(*position);
  if (!pos) {
    pos = (owner.*first)();
    if (!pos) {
      *position = &end_mark;
      return nullptr;
    }
  }
  Obj* obj = (owner.*next)(pos);
  *position = pos ? static_cast<void*>(pos) : static_cast<void*>(&end_mark);
  return obj;
}

// Copies at most size characters, NUL-padded; a text that fills the
// buffer is cut without a NUL.
void copy_text(const CString& text, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  size_t n = std::min(size_t(size), size_t(text.GetLength()));
  std::memcpy(buffer, text.c_str(), n);
  std::memset(buffer + n, 0, size_t(size) - n);
}

}  // namespace

QN_EXPORT CMASTERFILE* _CREATEMASTERPARSER(const char* file) {
  return new (std::nothrow) CMASTERFILE(file, CMASTERFILE::READONLY);
}

QN_EXPORT void _DESTROYMASTERPARSER(CMASTERFILE* file) { delete file; }

QN_EXPORT int32_t _GETMASTERFILEERROR(CMASTERFILE* file) { return file ? int32_t(file->GETERROR()) : 1; }

QN_EXPORT CMASTERSEGMENT* _GETNEXTMASTERSEGMENT(CMASTERFILE* file, void** position) {
  if (!file) return nullptr;
  return walk<CMASTERSEGMENT, CMASTERFILE>(*file, position, &CMASTERFILE::GETFIRSTSEGMENTPOS,
                                           &CMASTERFILE::GETNEXTSEGMENT);
}

QN_EXPORT void _GETMASTERSEGNAME(CMASTERSEGMENT* seg, char* buffer, int size) {
  if (seg) copy_text(seg->GETSEGNAME(), buffer, size);
}

QN_EXPORT CMASTERFIELD* _GETNEXTMASTERFIELD(CMASTERSEGMENT* seg, void** position) {
  if (!seg) return nullptr;
  return walk<CMASTERFIELD, CMASTERSEGMENT>(*seg, position, &CMASTERSEGMENT::GETFIRSTFIELDPOS,
                                            &CMASTERSEGMENT::GETNEXTFIELD);
}

QN_EXPORT void _GETMASTERFIELDNAME(CMASTERFIELD* f, char* buffer, int size) {
  if (f) copy_text(f->GETNAME(), buffer, size);
}
QN_EXPORT void _GETMASTERFIELDALIAS(CMASTERFIELD* f, char* buffer, int size) {
  if (f) copy_text(f->GETALIAS(), buffer, size);
}
QN_EXPORT void _GETMASTERFIELDFORMAT(CMASTERFIELD* f, char* buffer, int size) {
  if (f) copy_text(f->GETFORMAT(), buffer, size);
}

QN_EXPORT int _GETMASTERFIELDSIZEINFO(CMASTERFIELD* f, int* a, int* b, int* c, int* d) {
  int sa = 0, sb = 0, sc = 0, sd = -1;
  int type = f ? f->QUERYQUARNSIZEINFO(sa, sb, sc, sd) : 0;
  if (a) *a = sa;
  if (b) *b = sb;
  if (c) *c = sc;
  if (d) *d = sd;
  return type;
}
