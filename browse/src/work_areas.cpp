// BROWSE's work areas: the four screen-save buffers of the front end's
// pop-ups (0 the menu bar, 1 the pull-down menus, 2 the message box and
// the single lists, 3 the questions and the bookmark list).  SCAN sets
// them up as it starts and releases them as it ends; their table lies in
// HOLDCM (qn/blocks/holdcm.h), which SCAN keeps and puts back around its
// run.  The areas lie in the engine's shared memory block when the
// optional-facility module gives one, else each is a segment of its own.
#include <cstdint>
#include <cstring>

#include "qn/blocks/envir.h"
#include "qn/blocks/holdcm.h"
#include "qn/browse_front.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/mem.h"

namespace {

using namespace qn;

constexpr int kAreas = 4;
constexpr int kEntries = 10;
// Where each area starts in the shared block, and how large it is when
// the front end allocates it itself.
constexpr uint16_t kSharedOffset[kAreas] = {0, 500, 3800, 7100};
constexpr uint32_t kOwnSize[kAreas] = {500, 3100, 3100, 3100};
// The optional-facility module's memory service: obtain, release, make
// addressable.
constexpr int32_t kObtain = 2, kRelease = 3, kAddressable = 4;

}  // namespace

QN_EXPORT int32_t BRWINTL(int32_t* handle, const int32_t* mode) {
  // The type of the export itself: a call through any other is undefined.
  using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);
  static IntelmFn* intelm = host::bind<IntelmFn>("INTELM", "QNSTUB");
  int32_t result = 1;
  if (intelm == nullptr) return result;
  intelm(&result, handle, mode);
  return result;
}

QN_EXPORT uint32_t WORKPTR(const uint16_t* offset) {
  return mkfp(envir::SHARED_BLOCK_SELECTOR.get(), *offset);
}

QN_EXPORT void WORKSET(int16_t* result) {
  std::memset(holdcm::WORK_AREA_TABLE.ptr(), 0, holdcm::WORK_AREA_TABLE.len);
  int32_t handle = 0;
  if (BRWINTL(&handle, &kObtain) == 0 && int16_t(handle) > 0) {
    for (int k = 0; k < kAreas; ++k) {
      holdcm::WORK_AREA_HANDLE.at(uint32_t(k + 1)).put(int16_t(handle));
      holdcm::WORK_AREA_POINTER.at(uint32_t(k + 1)).put(WORKPTR(&kSharedOffset[k]));
    }
    *result = int16_t(BRWINTL(&handle, &kAddressable) == 0 ? 0 : 1);
    return;
  }
  // No shared block: each area a segment of its own, in order; the first
  // that cannot be had stops (those before it stay for WORKFREE).
  *result = 1;
  for (int k = 0; k < kAreas; ++k) {
    const uint16_t sel = mem::alloc(kOwnSize[k]);
    if (sel == 0) return;
    holdcm::WORK_AREA_POINTER.at(uint32_t(k + 1)).put(mkfp(sel, 0));
  }
  *result = 0;
}

QN_EXPORT uint32_t WORKAREA(const int16_t* k) {
  if (*k < 0 || *k >= kEntries) return 0;
  int32_t handle = holdcm::WORK_AREA_HANDLE.at(uint32_t(*k + 1)).get();
  if (handle != 0) BRWINTL(&handle, &kAddressable);
  return holdcm::WORK_AREA_POINTER.at(uint32_t(*k + 1)).get();
}

QN_EXPORT void WORKFREE(int16_t* result) {
  int16_t released = 0;
  for (int k = 1; k <= kEntries; ++k) {
    const uint32_t area = holdcm::WORK_AREA_POINTER.at(uint32_t(k)).get();
    const int16_t handle = holdcm::WORK_AREA_HANDLE.at(uint32_t(k)).get();
    if (area == 0) continue;
    if (handle == 0) {
      // Only a segment the front end made itself is given back.
      if (fpoff(area) == 0) mem::free(fpsel(area));
    } else if (handle > 0 && handle != released) {
      int32_t h = handle;
      BRWINTL(&h, &kRelease);
      released = handle;
    }
    holdcm::WORK_AREA_POINTER.at(uint32_t(k)).put(0);
    holdcm::WORK_AREA_HANDLE.at(uint32_t(k)).put(0);
  }
  *result = 0;
}
