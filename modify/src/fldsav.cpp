// FLDSAV: keeps two words of every field description across the parse of
// a procedure over a file an interface serves (the parse may re-enter the
// file's fields, which rewrites them).
#include <algorithm>
#include <cstring>

#include "qn/api.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/core_memory.h"
#include "qn/fldsav.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"

using namespace qn;

namespace {

// The words kept of each description, and the bytes they take in the block.
constexpr uint32_t kKept[2] = {recdes::DESCRIPTOR_WORD_62, recdes::DESCRIPTOR_WRITTEN_LENGTH};
constexpr int32_t kBytesPerField = 4;

}  // namespace

QN_EXPORT void FLDSAV(const int32_t* mode, uint8_t* first_description, const int32_t* count, int32_t* block) {
  const int32_t n = *count > 0 ? std::min<int32_t>(*count, int32_t(recdes::MAX_DESCRIPTORS)) : 0;
  if (*mode == fldsav::kRestore) {
    if (*block == 0) return;
    const uint8_t* kept = ia::ptr(uint32_t(*block), uint32_t(n * kBytesPerField));
    for (int32_t f = 0; f < n; ++f)
      for (int w = 0; w < 2; ++w)
        std::memcpy(first_description + recdes::DESCRIPTOR_BYTES * uint32_t(f) + kKept[w], kept + kBytesPerField * f + 2 * w, 2);
    int32_t size = std::max(n * kBytesPerField, kBytesPerField), at = *block, rc = 0;
    YFRECR(&size, &at, &rc);
    *block = 0;
    return;
  }
  int32_t size = std::max(n * kBytesPerField, kBytesPerField), at = 0, rc = 1;
  YGETCR(&size, &at, &rc);
  if (rc != 0 || at == 0) {
    *block = 0;
    int32_t number = msgno::WORK_AREA_NO_MEMORY;
    currnt::MESSAGE_NUMBER.put(number);
    ERRMSG(&number);
    currnt::ERROR_FLAG.put(1);
    return;
  }
  uint8_t* kept = ia::ptr(uint32_t(at), uint32_t(size));
  for (int32_t f = 0; f < n; ++f)
    for (int w = 0; w < 2; ++w)
      std::memcpy(kept + kBytesPerField * f + 2 * w, first_description + recdes::DESCRIPTOR_BYTES * uint32_t(f) + kKept[w], 2);
  *block = at;
}
