// A stand-in for QNUPDATE's file set-up, for end-to-end runs of SCAN in an
// installation whose QNUPDATE has no MODCTL yet: it starts the engine's
// own data file through QRNFST and makes the first file current, which is
// all that SCAN asks of the set-up.  Tests copy it into a copy of the
// installation in place of QNUPDATE; it is never installed.  The
// full-screen setting stays as the SET command left it.
#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/gtest.h"
#include "qn/chain.h"
#include "qn/library.h"
#include "qn/page_cache.h"

QN_ENGINE_LIBRARY(QNUPDATE)

QN_EXPORT void MODCTL() {
  using namespace qn;
  currnt::ERROR_FLAG.put(0);
  CHAIN("QRNFST  ", nullptr);
  if (currnt::ERROR_FLAG.get() != 0) return;
  filsts::CURRENT_PAGE_32.put(1);
  filsts::CURRENT_FILE.put(filctl::FIRST_FILE.get() > 0 ? filctl::FIRST_FILE.get() : 1);
  FINDBK();
  for (uint32_t s = 1; s <= 64; ++s) gtest::SEGMENT_WORD.at(s).put(0);
  currnt::ERROR_FLAG.put(0);
}
