// The OS/2-style segment services over the platform's selector table.
#include <cstdio>

#include "qn/dosmem.h"
#include "qn/global.h"
#include "qn/mem.h"
#include "qn/host_strings.h"

namespace qn::host {
namespace {
// Selects the allocator behind the services below: 0 for global memory, 1 for the selector
// allocator in qn::mem. It is read afresh at each call, and nothing here records which allocator a
// selector came from.
int row = 0;
}
int allocator_row() { return row; }
// Values other than 1 fall back to 0, so 2 or -1 selects global memory.
void set_allocator_row(int r) { row = r == 1 ? 1 : 0; }
}  // namespace qn::host

namespace {

constexpr uint16_t kFail = 8;

// A count of 0 asks for one whole unit, not for an empty block; 1 and up are taken as they stand.
uint32_t bytes_or_unit(uint16_t bytes) { return bytes == 0 ? qn::mem::kUnit : bytes; }

}  // namespace

QN_EXPORT uint16_t DOSALLOCHUGE(uint16_t whole_units, uint16_t last_unit_bytes, uint16_t* selector,
                                uint16_t max_units, uint16_t flags) {
  uint32_t wanted = uint32_t(whole_units) * qn::mem::kUnit + last_unit_bytes;
  uint32_t maximum = uint32_t(max_units) * qn::mem::kUnit;
  // A max_units of 0, or one smaller than the request, is raised to the request, so the block is
  // never smaller than what was asked for.
  if (maximum < wanted) maximum = wanted;
  // Rounds up: one byte more than a whole unit makes two units.
  uint32_t units = (maximum + qn::mem::kUnit - 1) / qn::mem::kUnit;
  uint16_t sel = 0;
  if (qn::host::allocator_row() == 0) {
    // Global memory: one block of the full size, allocated and locked at once.
    sel = qn::global::alloc(qn::global::GMEM_MOVEABLE, maximum);
    if (sel != 0) qn::global::lock(sel);
    if (sel == 0) qn::host::error_box(20509, "DosAllocHuge Failed");
  } else {
    sel = qn::mem::alloc_huge(units, wanted);
  }
  // On failure the caller's *selector keeps its old value.
  if (sel == 0) return kFail;
  if (selector) *selector = sel;
  return 0;
}

QN_EXPORT uint16_t DOSREALLOCHUGE(uint16_t whole_units, uint16_t last_unit_bytes, uint16_t selector) {
  if (qn::host::allocator_row() == 0) return 0;  // the maximum is already there
  uint32_t wanted = uint32_t(whole_units) * qn::mem::kUnit + last_unit_bytes;
  return qn::mem::resize(selector, wanted) ? 0 : kFail;
}

QN_EXPORT uint16_t DOSALLOCSEG(uint16_t bytes, uint16_t* selector, uint16_t flags) {
  uint16_t sel = 0;
  if (qn::host::allocator_row() == 0) {
    sel = qn::global::alloc(qn::global::GMEM_MOVEABLE, bytes_or_unit(bytes));
    if (sel != 0) qn::global::lock(sel);
    if (sel == 0) qn::host::error_box(20511, "DosAllocSeq Failed");
  } else {
    sel = qn::mem::alloc(bytes_or_unit(bytes));
  }
  if (sel == 0) return kFail;
  if (selector) *selector = sel;
  return 0;
}

QN_EXPORT uint16_t DOSREALLOCSEG(uint16_t bytes, uint16_t selector) {
  if (qn::host::allocator_row() == 0) {
    qn::global::hglobal h = qn::global::handle(selector);
    if (h == 0) {
      qn::host::error_box(20510, "Unable to DosReallocSeg");
      return 0;
    }
    return qn::global::realloc(h, bytes_or_unit(bytes), qn::global::GMEM_MOVEABLE) ? 0 : kFail;
  }
  return qn::mem::resize(selector, bytes_or_unit(bytes)) ? 0 : kFail;
}

QN_EXPORT uint16_t DOSFREESEG(uint16_t selector) {
  if (qn::host::allocator_row() == 0) {
    // Undoes the lock taken when the segment was allocated.
    qn::global::unlock(selector);
    // Here 0 means success, while mem::free below reports success as true.
    return qn::global::free(selector) == 0 ? 0 : kFail;
  }
  return qn::mem::free(selector) ? 0 : kFail;
}

QN_EXPORT uint16_t DOSGETHUGESHIFT(uint16_t* shift) {
  if (shift) *shift = qn::mem::kHugeShift;
  return 0;
}
