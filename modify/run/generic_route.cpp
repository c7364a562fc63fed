#include "generic_route.h"

#include "qn/blocks/parms.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/smcm.h"
#include "qn/commons.h"
#include "qn/bytes.h"
#include "qn/chain.h"
#include "qn/iaddr.h"
#include "qn/mem.h"

namespace qn::modify::route {

namespace {

using OpenCloseFn = void(uint8_t*, const char*, int32_t*, const int32_t*, uint8_t*);
using RequestFn = void(uint8_t*, const char*, int32_t*, const int32_t*, uint8_t*, uint8_t*);

uint8_t* cvtx() { return block_ptr(Blk::CVTX, 0, 1); }

bool g_lost = false;

// The status the route answered into PARMS 1808, which also ends the run
// when it stays nonzero.  A data operation the database refused is a
// rejected transaction, not the end of the run: its word is cleared.  A
// connection that is gone ends the run whatever the operation.
int32_t answered(int32_t* status, bool keep) {
  const int32_t rc = *status;
  if (rc == kConnectionLost) g_lost = true;
  else if (!keep) *status = 0;
  return rc;
}

}  // namespace

bool generic() { return parms::QSET_ROUTE.get() != 0 && penvir::QMF_ROUTE.get() != 0; }

bool lost() { return g_lost; }

int32_t open() {
  g_lost = false;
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

int32_t statement(int32_t interface, int32_t flag, int32_t position, uint32_t text) {
  // The request block: four longwords (the interface, the flag, the text
  // position, the text), then the block's own integer address.
  static constexpr At<int32_t> REQ_INTERFACE{0}, REQ_FLAG{4}, REQ_POSITION{8};
  static constexpr At<uint32_t> REQ_TEXT{12}, REQ_SELF{16};
  constexpr uint32_t kBlockBytes = 20;
  static farptr block = 0;
  if (block == 0) {
    const uint16_t sel = mem::alloc(kBlockBytes);
    if (sel == 0) return 1;
    block = mkfp(sel, 0);
    REQ_SELF.set(mem::ptr(block, kBlockBytes), IADDR(block));
  }
  uint8_t* b = mem::ptr(block, kBlockBytes);
  REQ_INTERFACE.set(b, interface);
  REQ_FLAG.set(b, flag);
  REQ_POSITION.set(b, position);
  REQ_TEXT.set(b, text);
  auto* f = host::bind<RequestFn>("QMFINT", "QNSTUB");
  auto* status = reinterpret_cast<int32_t*>(parms::ROUTE_RETURN_CODE.ptr());
  *status = 0;
  if (f == nullptr) return 0;
  int32_t operation = kStatement;
  f(cvtx(), "QRN ", status, &operation, smcm::ROUTE_REQUEST.ptr(), b);
  return answered(status, true);
}

int32_t save() {
  auto* f = host::bind<RequestFn>("QMFINT", "QNSTUB");
  auto* status = reinterpret_cast<int32_t*>(parms::ROUTE_RETURN_CODE.ptr());
  *status = 0;
  if (f == nullptr) return 0;
  int32_t operation = kCommit;
  f(cvtx(), "SAV ", status, &operation, smcm::ROUTE_REQUEST.ptr(), nullptr);
  return answered(status, false);
}

}  // namespace qn::modify::route
