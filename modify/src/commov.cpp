// COMMON re-pointing in data maintenance.
//
// The parser and the transaction run time point some blocks' slots at
// other areas while they work.  Every change is made in this library's
// table and then propagated: first to QNSHARE's table-refresh export, then
// through the host's UPDATEALLCOMMONS to every loaded engine library, this
// one included.  CHAIN saves the whole table before MODPAR and TRANCT and
// restores it afterwards, so every re-pointing made inside them is undone.
#include "qn/commov.h"

#include <cstring>

#include "qn/commons.h"
#include "qn/hostcommons.h"
#include "qn/library.h"
#include "qn/module.h"

QN_ENGINE_LIBRARY(QNUPDATE)

namespace {

// HOLDCM's slot before and during a run.
qn::farptr home_holdcm = 0;
qn::farptr relocated_holdcm = 0;

using RefreshFn = void(const uint8_t*);

// QNSHARE's table-refresh export, its ordinal 2, bound once.  This library
// binds QNSHARE as its import: the module is loaded for it when it is not
// loaded yet, and stays loaded.
RefreshFn* share_refresh() {
  static RefreshFn* const refresh = [] {
    qn::mod::hmodule share = qn::mod::handle("QNSHARE");
    if (share == 0) share = qn::mod::load("QNSHARE");
    return share != 0 ? reinterpret_cast<RefreshFn*>(qn::mod::sym_ordinal(share, 2)) : nullptr;
  }();
  return refresh;
}

void propagate() {
  if (RefreshFn* refresh = share_refresh()) refresh(qn::commons());
  UPDATEALLCOMMONS(qn::commons());
}

constexpr unsigned kHoldcmSlot = qn::slot_of(qn::Blk::HOLDCM);

}  // namespace

QN_EXPORT void COMMOV(const uint32_t* old_value, const uint32_t* new_value) {
  uint8_t* table = qn::commons();
  if (old_value && new_value) {
    for (unsigned slot = 0; slot <= qn::kBlockCount; ++slot)
      if (qn::slot_pointer(table, slot) == *old_value) qn::set_slot_pointer(table, slot, *new_value);
  }
  propagate();
}

QN_EXPORT void _COMSAVE(uint8_t* buffer) {
  if (buffer) std::memcpy(buffer, qn::commons(), qn::kPointerTableBytes);
  home_holdcm = qn::slot_pointer(qn::commons(), kHoldcmSlot);
}

QN_EXPORT void _COMRESTORE(const uint8_t* buffer) {
  if (buffer) std::memmove(qn::commons(), buffer, qn::kPointerTableBytes);
  propagate();
}

QN_EXPORT void RESTORE_ORIG_HOLDCM() {
  relocated_holdcm = qn::slot_pointer(qn::commons(), kHoldcmSlot);
  if (home_holdcm != 0) {
    qn::set_slot_pointer(qn::commons(), kHoldcmSlot, home_holdcm);
    propagate();
  }
}

QN_EXPORT void RESTORE_RELOC_HOLDCM() {
  qn::set_slot_pointer(qn::commons(), kHoldcmSlot, relocated_holdcm);
  propagate();
}
