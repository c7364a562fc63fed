// QNSTUB's number converters and QNSHARE's CHARCW/PCHARW, bound by name
// once (qn/qnstub_converters.h, qn/share_numbers.h).  An entry that cannot
// be had is null; the callers count its conversion as failed.
#pragma once
#include <cstdint>

namespace qn::adapt::svc {

// The field types matter beyond documentation: take() deduces the type to bind from them, so a
// changed parameter here changes how the entry is called. Arguments all go by pointer, plain
// integers and doubles included, so a caller needs a variable even for a constant. A new field
// also needs its own take() line in bind_all(), otherwise it stays null.
struct OutsideConverters {
  int32_t (*ntip)(const int32_t*, uint8_t*);
  int32_t (*ntpi)(const uint8_t*, int32_t*);
  int32_t (*ntpp)(const uint8_t*, uint8_t*, const int32_t*, int32_t*);
  int32_t (*ntpz)(const uint8_t*, uint8_t*);
  int32_t (*ntzp)(const uint8_t*, uint8_t*, const int32_t*, int32_t*, uint8_t*);
  int32_t (*ntpa)(const uint8_t*, char*, const int32_t*, int32_t*, int32_t*);
  int32_t (*ntdp)(const double*, uint8_t*, const int32_t*, int32_t*, uint8_t*);
  int32_t (*ppp)(const int32_t*, const uint8_t*, const int32_t*, uint8_t*, const int32_t*, int32_t*);
  int32_t (*pzp)(const int32_t*, const uint8_t*, const int32_t*, uint8_t*, const int32_t*, int32_t*);
  int32_t (*ppz)(const int32_t*, const uint8_t*, const int32_t*, uint8_t*);
  int32_t (*cvtdp)(const double*, const int32_t*, uint8_t*, const int32_t*, int32_t*);
  int32_t (*cvtgtd)(double*, const uint8_t*, int32_t*);
  int32_t (*dcdtg)(uint8_t*, const double*);
  int32_t (*btshft)(const int32_t*, const uint8_t*, const int32_t*, uint8_t*, const int32_t*, int32_t*);
  int32_t (*charcw)(const int32_t*, const uint8_t*, void*, const int32_t*, const int32_t*, const int32_t*,
                    const int32_t*, const int32_t*);
  int32_t (*pcharw)(const int32_t*, const uint8_t*, const int32_t*, void*, const int32_t*, int32_t*,
                    const int32_t*, const int32_t*, const int32_t*, const int32_t*);
};

// The first call binds the whole table. The reference stays good until the program ends, so
// callers may keep it.
const OutsideConverters& outside();

}  // namespace qn::adapt::svc
