// Growth of the two other huge COMMON blocks, RECDES (by field count) and
// HEADCM (by 64 KB units), and the list of large blocks kept for reuse.
#include <cstring>
#include <new>

#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/dosmem.h"
#include "qn/messages.h"

namespace {

namespace mem = qn::mem;
using qn::farptr;

constexpr int32_t kFirstRecdesCapacity = 25;
constexpr int32_t kRecdesSlack = 25;
// Field descriptors per whole unit of RECDES.
constexpr int32_t kDescriptorsPerUnit = 909;
constexpr int32_t kMaxHeadcmUnits = 16;

int32_t recdes_fields = kFirstRecdesCapacity;
int32_t headcm_bytes = int32_t(mem::kUnit);

uint16_t selector(qn::Blk b) { return qn::fpsel(qn::block_far(b)); }

void fields_exceeded() { POPWIN(" Number of fields exceeded..."); }

}  // namespace

namespace qn::coremem {
int32_t headcm_size() { return headcm_bytes; }
int32_t recdes_capacity() { return recdes_fields; }
}  // namespace qn::coremem

QN_EXPORT void RESZREC(const int16_t* fields) {
  const int32_t n = *fields;
  if (recdes_fields >= n && recdes_fields / kDescriptorsPerUnit >= n / kDescriptorsPerUnit) return;
  if (n > int32_t(qn::recdes::MAX_DESCRIPTORS)) {
    fields_exceeded();
    return;
  }
  int32_t capacity = n + kRecdesSlack;
  if (capacity > int32_t(qn::recdes::MAX_DESCRIPTORS)) capacity = qn::recdes::MAX_DESCRIPTORS;
  uint16_t units = static_cast<uint16_t>(capacity / kDescriptorsPerUnit);
  uint16_t last = static_cast<uint16_t>(
      (uint32_t(capacity) * qn::recdes::DESCRIPTOR_BYTES + qn::recdes::HEADER_BYTES) % mem::kUnit);
  uint16_t sel = selector(qn::Blk::RECDES);
  if (sel == 0 || DOSREALLOCHUGE(units, last, sel) != 0) {
    fields_exceeded();
    return;
  }
  recdes_fields = capacity;
}

QN_EXPORT void RESZHEADCM(const int32_t* units, int32_t* return_code) {
  const int32_t n = *units;
  uint16_t sel = selector(qn::Blk::HEADCM);
  // HEADCM takes 1 to 16 units; any other count is refused like a failed
  // resize, since zeroing its units would write past the block.
  int32_t rc = 8;
  if (sel != 0 && n >= 1 && n <= kMaxHeadcmUnits) rc = DOSREALLOCHUGE(static_cast<uint16_t>(n), 0, sel);
  *return_code = rc;
  if (rc != 0) {
    POPWIN(" Can Not Allocate Crt Memory Of That Size");
    return;
  }
  constexpr uint32_t kHalf = mem::kUnit / 2;
  for (int32_t u = headcm_bytes / int32_t(mem::kUnit); u < n; ++u) {
    farptr unit = mem::add(qn::mkfp(sel, 0), int64_t(u) * mem::kUnit);
    std::memset(mem::at(unit, kHalf), 0, kHalf);
    std::memset(mem::at(mem::add(unit, kHalf), kHalf), 0, kHalf);
  }
  headcm_bytes = n * int32_t(mem::kUnit);
}

QN_EXPORT void GROWHEADCM(const int32_t* units_to_add, int32_t* return_code) {
  int32_t n = headcm_bytes / int32_t(mem::kUnit) + *units_to_add;
  RESZHEADCM(&n, return_code);
}

QN_EXPORT void MAXHEADCMSZ(int32_t* bytes) { *bytes = kMaxHeadcmUnits * int32_t(mem::kUnit); }

QN_EXPORT void SIZEHEADCM() {}

namespace {

// One large block: its far pointer, size and whether it is handed out.
// The list is private to this library; newest first.
struct BigNode {
  BigNode* next;
  farptr block;
  uint32_t size;
  bool in_use;
};

BigNode* big_list = nullptr;

farptr allocate_big(uint32_t size) {
  uint16_t sel = size <= mem::kUnit ? mem::alloc(size)
                                    : mem::alloc_huge((size + mem::kUnit - 1) / mem::kUnit, size);
  return sel == 0 ? 0 : qn::mkfp(sel, 0);
}

}  // namespace

QN_EXPORT uint32_t _BIG_CALLOC(uint16_t count, uint16_t size) {
  uint32_t bytes = uint32_t(count) * size;
  if (bytes == 0) return 0;
  // A block given back earlier is reused when it is large enough.
  for (BigNode* n = big_list; n != nullptr; n = n->next) {
    if (!n->in_use && n->size >= bytes) {
      n->in_use = true;
      std::memset(mem::at(n->block, n->size), 0, n->size);
      return n->block;
    }
  }
  BigNode* node = new (std::nothrow) BigNode{big_list, 0, bytes, true};
  if (node == nullptr) return 0;
  node->block = allocate_big(bytes);
  if (node->block == 0) {
    delete node;
    return 0;
  }
  big_list = node;
  return node->block;
}

QN_EXPORT uint32_t _BIG_ALLOC() { return _BIG_CALLOC(54000, 1); }

QN_EXPORT int32_t _BIG_FREE(uint32_t block) {
  if (block == 0) return 0;
  for (BigNode* n = big_list; n != nullptr; n = n->next) {
    if (n->block == block) {
      n->in_use = false;
      return 1;
    }
  }
  return 0;
}

QN_EXPORT int32_t _BIG_FREEALL() {
  while (big_list != nullptr) {
    BigNode* n = big_list;
    big_list = n->next;
    mem::free(qn::fpsel(n->block));
    delete n;
  }
  return 0;
}
