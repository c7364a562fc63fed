// The record layer's routines in QNSHARE, bound by name once: QNRECBRW is
// an engine library and links no outside module.
#include "qn/chain.h"
#include "scan_internal.h"

namespace qn::browse {

// Binds the record routines by name into one table of function pointers, which the library reaches
// through record_layer(). UNPACK, link_word and the relink code call their routines out of this
// table. complete() tells whether every pointer was found, so one missing routine makes it false,
// while a single routine can still be tested by its own pointer, as UNPACK does with deprs.
bool RecordLayer::complete() const {
  return outrec && outrc2 && tabset && modset && inrec && uprec && delrec && sfinit && deprs && upoint && npoint && pactes;
}

const RecordLayer& record_layer() {
  // The initializer runs on the first call only, and C++ makes other threads wait for it. Later
  // calls return the same table, so a routine not found then stays null.
  static const RecordLayer layer = [] {
    RecordLayer r;
    constexpr const char* kModule = "QNSHARE";
    r.outrec = host::bind<void()>("OUTREC", kModule);
    r.outrc2 = host::bind<void()>("OUTRC2", kModule);
    r.tabset = host::bind<void()>("TABSET", kModule);
    r.modset = host::bind<void()>("MODSET", kModule);
    r.inrec = host::bind<void(const int32_t*, uint8_t*, const int32_t*, const uint8_t*)>("INREC", kModule);
    r.uprec = host::bind<void(const int32_t*, const uint8_t*)>("UPREC", kModule);
    r.delrec = host::bind<void(const int32_t*, uint8_t*)>("DELREC", kModule);
    r.sfinit = host::bind<void(const int32_t*, const int32_t*, uint8_t*, const uint8_t*)>("SFINIT", kModule);
    r.deprs = host::bind<void(const int32_t*, const int32_t*, const uint8_t*, uint8_t*, const uint8_t*)>("DEPRS", kModule);
    r.upoint = host::bind<void(const uint32_t*, int32_t*, int32_t*, int32_t*)>("UPOINT", kModule);
    r.npoint = host::bind<void(uint32_t*, const int32_t*, const int32_t*, const int32_t*)>("NPOINT", kModule);
    r.pactes = host::bind<void(uint8_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                               const int32_t*, const int32_t*, const int32_t*, const int32_t*)>("PACTES", kModule);
    return r;
  }();
  return layer;
}

}  // namespace qn::browse
