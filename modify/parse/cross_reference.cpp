// The parser's cross-reference set-up, run once at the end of a procedure
// when the file description names files whose cross-references the run
// reads (PARMS XREF_FILE_1 and XREF_FILE_2).
//
// Three 256-bit field maps of 8 32-bit words are built: the fields of the
// current file (those of its own segments), the fields the procedure
// references, and the referenced fields missing from the current file's
// (the second AND-NOT the first).  Each open file whose 8-character name
// is one of the two names has the record layer's look-up of its
// cross-reference segments initialised (QNSHARE's LUINIT), which takes the
// segment's fields out of the third map.  Bits left then belong to fields
// of no cross-reference the run sets up: the parse goes on, and the
// terminal is told so.
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/terminal.h"
#include "statement_reader.h"

namespace qn::modify {

namespace {

constexpr int kMapWords = 8;
constexpr int kMapFields = 32 * kMapWords;

// A name given: something other than blanks and zero bytes.
bool names_a_file(const uint8_t* name) {
  for (int i = 0; i < 8; ++i)
    if (name[i] != ' ' && name[i] != 0) return true;
  return false;
}

// Bit f (from 1) of a map of 32-bit words, counted from the high bit of
// the first byte as every field map of the engine is.
void set_bit(uint8_t* map, int f) { map[(f - 1) / 8] |= uint8_t(0x80 >> ((f - 1) % 8)); }
bool any_bit(const uint8_t* map) {
  for (int w = 0; w < kMapWords; ++w) {
    uint32_t v;
    std::memcpy(&v, map + 4 * w, 4);
    if (v != 0) return true;
  }
  return false;
}

}  // namespace

bool StatementReader::cross_reference_setup() {
  const uint8_t* first = parms::XREF_FILE_1.ptr();
  const uint8_t* second = parms::XREF_FILE_2.ptr();
  if (!names_a_file(first) && !names_a_file(second)) return true;
  using LuinitFn = void(const int32_t* file, const int32_t* segment, uint8_t* missing, int32_t* status);
  auto* luinit = host::bind_reported<LuinitFn>("LUINIT", "QNSHARE");
  if (!luinit) return false;

  const int32_t current = filsts::CURRENT_FILE.get();
  const int fields = std::min<int>(recdes::FIELD_COUNT.get(), kMapFields);
  uint8_t own[4 * kMapWords] = {}, referenced[4 * kMapWords] = {}, missing[4 * kMapWords] = {};
  for (int f = 1; f <= fields; ++f) {
    const int s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
    if (s >= 1 && s <= levcm::SEGMENT_COUNT.get() && levcm::FILE.at(uint32_t(s)).get() == current) set_bit(own, f);
  }
  std::memcpy(referenced, parms::PRESENT_FIELDS.ptr(), sizeof referenced);
  for (int w = 0; w < kMapWords; ++w) {
    uint32_t a, b;
    std::memcpy(&a, own + 4 * w, 4);
    std::memcpy(&b, referenced + 4 * w, 4);
    const uint32_t m = b & ~a;
    std::memcpy(missing + 4 * w, &m, 4);
  }

  const int files = std::min<int>(filctl::FILE_COUNT.get(), int(filctl::MAX_FILES));
  for (int32_t k = 1; k <= files; ++k) {
    const uint8_t* name = filctl::file_name(uint32_t(k)).ptr();
    if (!(names_a_file(first) && std::memcmp(name, first, 8) == 0) &&
        !(names_a_file(second) && std::memcmp(name, second, 8) == 0))
      continue;
    for (int32_t s = 1; s <= levcm::SEGMENT_COUNT.get(); ++s) {
      if (levcm::FILE.at(uint32_t(s)).get() != k || levcm::TYPE.at(uint32_t(s)).get() <= 4) continue;
      int32_t status = 0;
      luinit(&k, &s, missing, &status);
      if (status != 0) {
        direct_failure(status);
        return false;
      }
    }
  }
  if (any_bit(missing)) {
    const std::string line = " SETPL4: EXTRA BITS";
    int16_t n = int16_t(line.size()), status = 0;
    TERMOT(&n, reinterpret_cast<const uint8_t*>(line.data()), &status);
  }
  return true;
}

}  // namespace qn::modify
