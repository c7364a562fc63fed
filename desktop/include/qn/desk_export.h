// How QWDESK exports its classes flat.  Every member that other code
// binds by name at run time is also an extern "C" entry named
// CLASS__METHOD, taking the object first; QN_MEMBER writes its head and
// the body follows:
//
//   QN_MEMBER(CDOSFINDFILE, COUNT, int16_t) { return self->COUNT(); }
//   QN_MEMBER(CQRNAPP, ADDTASK, int16_t, const char* name) { ... }
//
// The conventions of the flat forms:
//  - the object is `CLASS* self`, always first;
//  - a constructor is METHOD = CLASS: self is storage of sizeof(CLASS)
//    that the caller owns, the body builds the object there
//    (`return new (self) CLASS(...)`) and returns it;
//  - the destructor is METHOD = _CLASS (the "~" spelled "_", so the name
//    is CLASS___CLASS): it ends the object and leaves the storage;
//  - a member whose result is a CString takes a `CString* result` right
//    after the object, fills it and returns it (the slot a caller passes
//    for a result of class type); a CString argument is a `const char*`,
//    a CString& argument a `CString*`;
//  - overloads of one member share one flat entry where a null argument
//    tells them apart (SAVE() is SAVE(nullptr));
//  - no exception leaves an entry: a body catches what it can meet.
// Every flat entry and every C entry of QWDESK is in qn/qwdesk_exports.h,
// the list the export test holds the built library to.
#pragma once
#include "qn/api.h"

#define QN_MEMBER(CLASS, METHOD, RET, ...) \
  QN_EXPORT RET CLASS##__##METHOD(CLASS* self __VA_OPT__(, ) __VA_ARGS__)
