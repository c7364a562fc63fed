// Entries that QNSTUB hands on to the library that owns the facility:
// QRCOMP and the HOLDCM pair to QNUPDATE, QSET, TEXTSM, REFCH and NTGTYP to the
// data-adapter library QNADAPT, the QMF entries to the generic interface of
// the relational interface module QNSQL.  The owner's entry is bound by name; a
// name lookup in a library also searches the libraries it links against,
// which include this one, so an entry that resolves back to QNSTUB's own
// counts as missing.
#include <cstring>

#include "qn/chain.h"
#include "qn/qnstub.h"
#include "qnstub_internal.h"

namespace {

template <typename F>
F* owner(const char* entry, const char* module, F* self) {
  F* f = qn::host::bind<F>(entry, module);
  return f == self ? nullptr : f;
}

}  // namespace

QN_EXPORT uint32_t QRCOMP(const int16_t* operation, const void* name) {
  if (auto* f = owner("QRCOMP", "QNUPDATE", &QRCOMP)) return f(operation, name);
  // No registry: nothing is held, nothing is found or freed.
  return 0;
}

QN_EXPORT void RESTORE_ORIG_HOLDCM() {
  if (auto* f = owner("RESTORE_ORIG_HOLDCM", "QNUPDATE", &RESTORE_ORIG_HOLDCM)) f();
}

QN_EXPORT void RESTORE_RELOC_HOLDCM() {
  if (auto* f = owner("RESTORE_RELOC_HOLDCM", "QNUPDATE", &RESTORE_RELOC_HOLDCM)) f();
}

QN_EXPORT void QSET(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code, int32_t* fifth) {
  if (auto* f = owner("QSET", "QNADAPT", &QSET)) return f(cvtx, operation, status, code, fifth);
  qn::stub::absent("QSET");
  if (status) *status = 1;
}

QN_EXPORT void TEXTSM(uint32_t* cvtx_address) {
  if (auto* f = owner("TEXTSM", "QNADAPT", &TEXTSM)) return f(cvtx_address);
  qn::stub::absent("TEXTSM");
}

QN_EXPORT void REFCH(char* file_type, int32_t* status) {
  if (auto* f = owner("REFCH", "QNADAPT", &REFCH)) return f(file_type, status);
  qn::stub::absent("REFCH");
  if (status) *status = 1;
}

QN_EXPORT void NTGTYP(const char* suffix, int32_t* row) {
  if (auto* f = owner("NTGTYP", "QNADAPT", &NTGTYP)) return f(suffix, row);
  qn::stub::absent("NTGTYP");
  if (row) *row = -1;
}

QN_EXPORT void QMFCRT(uint8_t* cvtx, int32_t* status, const char* name) {
  if (qn::stub::vx::serves()) {
    const int32_t rc = qn::stub::vx::create();
    if (status) *status = rc;
    return;
  }
  if (auto* f = owner("QMFCRT", "QNSQL", &QMFCRT)) return f(cvtx, status, name);
  qn::stub::absent("QMFCRT");
  if (status) *status = 1;
}

QN_EXPORT void QMFINT(uint8_t* cvtx, const char* command, int32_t* status, const int32_t* operation, uint8_t* request,
                      uint8_t* answer) {
  if (qn::stub::vx::serves()) {
    const int32_t rc = qn::stub::vx::request(operation ? *operation : 0);
    if (status) *status = rc;
    return;
  }
  if (auto* f = owner("QMFINT", "QNSQL", &QMFINT)) return f(cvtx, command, status, operation, request, answer);
  qn::stub::absent("QMFINT");
  if (status) *status = 1;
}

QN_EXPORT void QMFOPN(uint8_t* cvtx, const char* command, int32_t* status, const int32_t* operation, uint8_t* request) {
  if (qn::stub::vx::serves()) {
    const int32_t rc = qn::stub::vx::open();
    if (status) *status = rc;
    return;
  }
  if (auto* f = owner("QMFOPN", "QNSQL", &QMFOPN)) return f(cvtx, command, status, operation, request);
  qn::stub::absent("QMFOPN");
  if (status) *status = 1;
}

QN_EXPORT void QMFCLO(uint8_t* cvtx, const char* command, int32_t* status, const int32_t* operation, uint8_t* request) {
  if (qn::stub::vx::serves()) {
    const int32_t rc = qn::stub::vx::close();
    if (status) *status = rc;
    return;
  }
  if (auto* f = owner("QMFCLO", "QNSQL", &QMFCLO)) return f(cvtx, command, status, operation, request);
  qn::stub::absent("QMFCLO");
  if (status) *status = 1;
}
