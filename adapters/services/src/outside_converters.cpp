/*
 * Looks up the number converters by entry name and module on the first call of outside() and hands
 * every caller the same filled table from then on.
 */
#include "outside_converters.h"

#include "qn/chain.h"

namespace qn::adapt::svc {

namespace {

// The slot's own function type supplies F, so each entry is bound with the signature its field
// declares.
template <typename F>
void take(F*& slot, const char* entry, const char* module) {
  slot = qn::host::bind<F>(entry, module);
}

OutsideConverters bind_all() {
  OutsideConverters c{};
  take(c.ntip, "_NTIP", "QNSTUB");
  take(c.ntpi, "_NTPI", "QNSTUB");
  take(c.ntpp, "_NTPP", "QNSTUB");
  take(c.ntpz, "_NTPZ", "QNSTUB");
  take(c.ntzp, "_NTZP", "QNSTUB");
  take(c.ntpa, "_NTPA", "QNSTUB");
  take(c.ntdp, "_NTDP", "QNSTUB");
  take(c.ppp, "_PPP", "QNSTUB");
  take(c.pzp, "_PZP", "QNSTUB");
  take(c.ppz, "_PPZ", "QNSTUB");
  take(c.cvtdp, "_CVTDP", "QNSTUB");
  take(c.cvtgtd, "_CVTGTD", "QNSTUB");
  take(c.dcdtg, "_DCDTG", "QNSTUB");
  take(c.btshft, "_BTSHFT", "QNSTUB");
  take(c.charcw, "CHARCW", "QNSHARE");
  take(c.pcharw, "PCHARW", "QNSHARE");
  return c;
}

}  // namespace

const OutsideConverters& outside() {
  static const OutsideConverters bound = bind_all();
  return bound;
}

}  // namespace qn::adapt::svc
