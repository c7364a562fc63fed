// Work storage of the MODIFY parser and run time: FLYCM grown to a full
// segment for the debugger and shrunk again, and chained work blocks.
// Outside core-storage mode the blocks come from the shared record
// layer's GETSP and go back through its FREESP.  In core-storage mode (the
// host supplies a work area: ENVIR 286 and 482 both set) they come from
// the engine core, carry a labelled 16-byte header and are never released:
// they go with the work area.
#include <cstring>

#include "qn/blocks/envir.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/dosmem.h"
#include "qn/iaddr.h"
#include "qn/mem.h"

namespace {

using namespace qn;

// The label of a block of engine storage handed out in core-storage mode.
constexpr char kStorageLabel[9] = "GETSP   ";
constexpr int32_t kHeaderBytes = 16;
constexpr int32_t kExtraBytes = 32;
// Positions in the labelled header.
constexpr At<int32_t> kLinkWord{8};
constexpr At<int32_t> kTotalWord{12};

bool core_storage_mode() { return envir::WORK_AREA_SELECTOR.get() != 0 && envir::WORK_AREA_ENABLED.get() != 0; }

using GetspFn = void(int32_t*, const int32_t*, int32_t*);
using FreespFn = void(int32_t*);

uint16_t flycm_selector() { return fpsel(block_far(Blk::FLYCM)); }

}  // namespace

QN_EXPORT void FLYGROW(int16_t* flag, int16_t* result) {
  *flag = 1;
  // A size word of 0 asks for the whole 64 KB segment.
  *result = DOSREALLOCSEG(0, flycm_selector()) == 0 ? 1 : 2;
}

QN_EXPORT void FLYSHRNK() { DOSREALLOCSEG(2, flycm_selector()); }

QN_EXPORT void FLYREL() { FLYSHRNK(); }

QN_EXPORT void MODGETSP(int32_t* head, const int32_t* size, int32_t* address) {
  if (!core_storage_mode()) {
    if (auto* getsp = host::bind_reported<GetspFn>("GETSP", "QNSHARE")) getsp(head, size, address);
    else *address = 0;
    return;
  }
  if (*size < 0 || *size > 0x7FFFFFFF - kExtraBytes) {
    *address = 0;
    return;
  }
  int32_t total = *size + kExtraBytes, iaddr = 0, rc = 1;
  CGETCR(&total, &iaddr, &rc);
  if (rc != 0 || iaddr == 0) {
    *address = 0;
    return;
  }
  uint8_t* block = ia::ptr(uint32_t(iaddr), uint32_t(kHeaderBytes));
  std::memcpy(block, kStorageLabel, 8);
  kLinkWord.set(block, *head);
  kTotalWord.set(block, total);
  *head = iaddr + kLinkWord.off;
  *address = iaddr + kHeaderBytes;
}

QN_EXPORT void POOLGT(int32_t* head, const int32_t* size, int32_t* address) { MODGETSP(head, size, address); }

QN_EXPORT void MODFRESP(int32_t* head) {
  if (core_storage_mode()) return;
  if (auto* freesp = host::bind_reported<FreespFn>("FREESP", "QNSHARE")) freesp(head);
}

QN_EXPORT void POOLFR(int32_t* head) { MODFRESP(head); }
