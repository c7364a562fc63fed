#include "generic_route.h"

#include "qn/blocks/parms.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/smcm.h"
#include "qn/commons.h"
#include "qn/chain.h"

namespace qn::modify::route {

namespace {

using OpenCloseFn = void(uint8_t*, const char*, int32_t*, const int32_t*, uint8_t*);
using RequestFn = void(uint8_t*, const char*, int32_t*, const int32_t*, uint8_t*, uint8_t*);

uint8_t* cvtx() { return block_ptr(Blk::CVTX, 0, 1); }

// The status the route answered into PARMS 1808, which also ends the run
// when it stays nonzero.  A data operation the database refused is a
// rejected transaction, not the end of the run: its word is cleared.
int32_t answered(int32_t* status, bool keep) {
  const int32_t rc = *status;
  if (!keep) *status = 0;
  return rc;
}

}  // namespace

bool generic() { return parms::QSET_ROUTE.get() != 0 && penvir::QMF_ROUTE.get() != 0; }

int32_t open() {
  auto* f = host::bind<OpenCloseFn>("QMFOPN", "QNSTUB");
  auto* status = reinterpret_cast<int32_t*>(parms::ROUTE_RETURN_CODE.ptr());
  *status = 1;
  if (f == nullptr) return *status;
  const int32_t op = kOpen;
  f(cvtx(), "OPN ", status, &op, smcm::ROUTE_REQUEST.ptr());
  // A table that cannot be had rejects every transaction; the run still
  // reads them to their end.
  return answered(status, false);
}

int32_t close() {
  auto* f = host::bind<OpenCloseFn>("QMFCLO", "QNSTUB");
  auto* status = reinterpret_cast<int32_t*>(parms::ROUTE_RETURN_CODE.ptr());
  *status = 0;
  if (f == nullptr) return 0;
  const int32_t op = 12;
  f(cvtx(), "CLO ", status, &op, smcm::ROUTE_REQUEST.ptr());
  return answered(status, false);
}

int32_t request(int32_t operation) {
  auto* f = host::bind<RequestFn>("QMFINT", "QNSTUB");
  auto* status = reinterpret_cast<int32_t*>(parms::ROUTE_RETURN_CODE.ptr());
  *status = 0;
  if (f == nullptr) return 1;
  f(cvtx(), "QRN ", status, &operation, smcm::ROUTE_REQUEST.ptr(), nullptr);
  return answered(status, false);
}

}  // namespace qn::modify::route
