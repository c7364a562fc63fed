// CQUARN's reads of the engine's blocks through the CVT vector: segment
// and field geometry from LEVCM and RECDES, the copies between DATREC, a
// caller's buffer and LINREC, the file names of FILCTL and the password
// of PASSCM.  Every field is taken at its named position of the block's
// layout header.
//
// Geometry of a description with two segments, as the copies see it:
//
//   LINREC  | f1 | f2 | f3 |    | f4 | f5 |      FIELDLWORD: a field's place
//           ^ segment 1      ^ segment 2
//   DATREC  the same places; COPYFROMDATREC(s) takes SEGMENTLENGTH(s)
//           bytes from SEGMENTOFFSET(s) = FIELDLWORD(first field of s)
//   buffer  | f4 | f5 |      FIELDOFFSET(f) = FIELDLWORD(f) - FIELDLWORD(first)
//
// so that COPYFROMDATREC then COPYTOLINREC put every field back at its
// LINREC place.
#include <cstring>

#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/options.h"
#include "qn/module.h"
#include "qn/quarn_facade.h"

namespace {

using namespace qn;

// The CVT vector's address, bound once for the whole library.
farptr* cvtx_slot = nullptr;

// The far pointer in CVT slot n.
farptr cvt_slot(uint32_t n) {
  const farptr vector = CQUARN::CVTX();
  if (vector == 0) throw MemFault(0, 4);
  return ld<uint32_t>(mem::at(mem::add(vector, 4 * static_cast<int64_t>(n)), 4));
}

uint8_t* at(uint32_t slot, uint32_t offset, uint32_t length) {
  return mem::at(mem::add(cvt_slot(slot), offset), length);
}

int16_t word(uint32_t slot, uint32_t offset) { return ld<int16_t>(at(slot, offset, 2)); }

// Field f and segment s are 0-based here.
uint32_t field_at(int32_t f, uint32_t position) {
  return recdes::descriptor_offset(static_cast<uint32_t>(f) + 1) + position;
}
uint32_t segment_at(int32_t s, uint32_t position) {
  return levcm::SEGMENT_BASE + levcm::SEGMENT_BYTES * static_cast<uint32_t>(s) + position;
}

}  // namespace

farptr CQUARN::CVTX() {
  if (cvtx_slot == nullptr) {
    CQUARN facade;
    void* p = nullptr;
    if (facade.bind(HOST, "_CVTX", &p)) cvtx_slot = static_cast<farptr*>(p);
  }
  return cvtx_slot == nullptr ? 0 : ld<uint32_t>(cvtx_slot);
}

int32_t CQUARN::GETSEGMENTFROMFIELD(int32_t f) {
  return word(cvt::RECDES, field_at(f, recdes::DESCRIPTOR_SEGMENT)) - 1;
}

int32_t CQUARN::GETPARENTSEGMENT(int32_t s) { return word(cvt::LEVCM, segment_at(s, levcm::SEGMENT_PARENT)); }

int32_t CQUARN::GETSEGMENTFIRSTFIELD(int32_t s) {
  return word(cvt::LEVCM, segment_at(s, levcm::SEGMENT_FIRST_FIELD)) - 1;
}

int32_t CQUARN::GETSEGMENTLASTFIELD(int32_t s) {
  return word(cvt::LEVCM, segment_at(s, levcm::SEGMENT_LAST_FIELD)) - 1;
}

int32_t CQUARN::FIELDLENGTH(int32_t f) { return word(cvt::RECDES, field_at(f, recdes::DESCRIPTOR_LENGTH)); }

int32_t CQUARN::FIELDOFFSET(int32_t f) {
  return FIELDLWORD(f) - FIELDLWORD(GETSEGMENTFIRSTFIELD(GETSEGMENTFROMFIELD(f)));
}

int32_t CQUARN::FIELDLWORD(int32_t f) { return word(cvt::RECDES, field_at(f, recdes::DESCRIPTOR_POSITION)); }

int32_t CQUARN::FIELDTYPE(int32_t f) { return word(cvt::RECDES, field_at(f, recdes::DESCRIPTOR_TYPE)); }

int32_t CQUARN::SEGMENTOFFSET(int32_t s) { return FIELDLWORD(GETSEGMENTFIRSTFIELD(s)); }

int32_t CQUARN::SEGMENTLENGTH(int32_t s) {
  const int32_t first = GETSEGMENTFIRSTFIELD(s), last = GETSEGMENTLASTFIELD(s);
  return FIELDLWORD(last) + FIELDLENGTH(last) - FIELDLWORD(first);
}

void CQUARN::SETRECDESNUMFLD(int32_t n) { st<int32_t>(at(cvt::RECDES, recdes::FIELD_COUNT.off, 4), n); }
int32_t CQUARN::GETRECDESNUMFLD() { return ld<int32_t>(at(cvt::RECDES, recdes::FIELD_COUNT.off, 4)); }
void CQUARN::SETRECDESNUMREL(int32_t n) { st<int32_t>(at(cvt::RECDES, recdes::OWN_FIELDS.off, 4), n); }
int32_t CQUARN::GETRECDESNUMREL() { return ld<int32_t>(at(cvt::RECDES, recdes::OWN_FIELDS.off, 4)); }

void CQUARN::COPYFROMDATREC(uint8_t* dest, int32_t s) {
  const int32_t n = SEGMENTLENGTH(s);
  if (n <= 0) return;
  std::memcpy(dest, at(cvt::DATREC, static_cast<uint32_t>(SEGMENTOFFSET(s)), static_cast<uint32_t>(n)),
              static_cast<size_t>(n));
}

void CQUARN::COPYTOLINREC(const uint8_t* src, int32_t s) {
  for (int32_t f = GETSEGMENTFIRSTFIELD(s); f <= GETSEGMENTLASTFIELD(s); ++f) {
    const int32_t n = FIELDLENGTH(f);
    if (n <= 0) continue;
    std::memcpy(at(cvt::LINREC, static_cast<uint32_t>(FIELDLWORD(f)), static_cast<uint32_t>(n)),
                src + FIELDOFFSET(f), static_cast<size_t>(n));
  }
}

int32_t CQUARN::ZAPFILCTL(const char* oldName, const char* newName) {
  const int32_t count = ld<int32_t>(at(cvt::FILCTL, filctl::FILES_IN_USE.off, 4));
  char old_name[filctl::FILE_NAME_BYTES], new_name[filctl::FILE_NAME_BYTES];
  std::memset(old_name, ' ', sizeof old_name);
  std::memset(new_name, ' ', sizeof new_name);
  if (oldName) std::memcpy(old_name, oldName, strnlen(oldName, sizeof old_name));
  if (newName) std::memcpy(new_name, newName, strnlen(newName, sizeof new_name));
  int32_t i = 1;
  for (; i <= count && i <= static_cast<int32_t>(filctl::MAX_FILES); ++i) {
    uint8_t* name = at(cvt::FILCTL, filctl::entry_offset(static_cast<uint32_t>(i)) + filctl::FILE_NAME,
                       filctl::FILE_NAME_BYTES);
    if (std::memcmp(name, old_name, sizeof old_name) == 0) std::memcpy(name, new_name, sizeof new_name);
  }
  return i;
}

int32_t CQUARN::GETENCRYPTIONFLAG() { return ld<int32_t>(at(cvt::PASSCM, passcm::ENCRYPTION_FLAG.off, 4)); }

const char* CQUARN::GETPASSWORD() {
  std::memcpy(password_, at(cvt::PASSCM, passcm::PASSWORD.off, passcm::PASSWORD.len), passcm::PASSWORD.len);
  password_[passcm::PASSWORD.len] = 0;
  return password_;
}
