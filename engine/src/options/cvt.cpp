// The CVT vector: the CVTX block filled with the far pointers of the
// blocks and the code handles of the routines that outside command
// routines reach the engine through, published in the mailbox "CVTADDR ".
#include <cstring>

#include "options/options_imports.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/environment.h"
#include "qn/format.h"
#include "qn/numread.h"
#include "qn/options.h"
#include "qn/recio.h"
#include "qn/scanner.h"
#include "qn/terminal.h"

namespace qn::opts {

namespace {

// The two outside command routines of the vector take no arguments and
// are reached the way the command loop reaches them, through the routine
// loader: their modules load only when a caller uses them.
void chain_filret() {
  static const int32_t unused = 0;
  CHAIN("FILRET  ", &unused);
}
void chain_comctl() {
  static const int32_t unused = 0;
  CHAIN("COMCTL  ", &unused);
}

// An entry of the optional-facility module as a code handle, 0 when the
// module or the entry is not there.
code::handle optional_entry(const char* name) {
  uint32_t entry = 0;
  if (_PROC_ADDR(name, "QNSTUB", &entry) != 0) return 0;
  return entry;
}

farptr at(Blk b, uint32_t offset) {
  farptr base = block_far(b);
  if (base == 0) return 0;
  return offset < mem::kUnit ? base + offset : mem::add(base, offset);
}

}  // namespace

void fill_cvt() {
  if (block_far(Blk::CVTX) == 0) return;
  uint8_t* v = block_ptr(Blk::CVTX, 0, cvt::kSlots * 4);
  std::memset(v, 0, cvt::kSlots * 4);
  auto slot = [v](uint32_t n, uint32_t value) { st<uint32_t>(v + 4 * n, value); };
  auto block = [&](uint32_t n, Blk b) { slot(n, block_far(b)); };
  auto routine = [&](uint32_t n, auto* fn) { slot(n, fn != nullptr ? code::of(fn) : 0); };

  block(cvt::LEVCM, Blk::LEVCM);
  block(cvt::GTEST, Blk::GTEST);
  block(cvt::RECDES, Blk::RECDES);
  block(cvt::SMCM, Blk::SMCM);
  block(cvt::BINS, Blk::BINS);
  block(cvt::ENVIR, Blk::ENVIR);
  block(cvt::DATREC, Blk::DATREC);
  routine(cvt::ERRGET, &ERRGET);
  routine(cvt::TERMOT, &TERMOT);
  routine(cvt::FCD, &FCD);
  routine(cvt::TERMIN, &TERMIN);
  routine(cvt::PUTREC, &PUTREC);
  routine(cvt::GETREC, &GETREC);
  routine(cvt::CLOSE, &CLOSE);
  routine(cvt::NEXT, &NEXT);
  routine(cvt::NEXTB, &NEXTB);
  block(cvt::CTLSTR, Blk::CTLSTR);
  block(cvt::OSCOM, Blk::OSCOM);
  block(cvt::TRACE, Blk::TRACE);
  block(cvt::STATCM, Blk::STATCM);
  block(cvt::CURRNT, Blk::CURRNT);
  block(cvt::FILSTS, Blk::FILSTS);
  block(cvt::FILCTL, Blk::FILCTL);
  block(cvt::LINREC, Blk::LINREC);
  block(cvt::JOINCM, Blk::JOINCM);
  routine(cvt::BDEXIT, &BDEXIT);
  block(cvt::PASSCM, Blk::PASSCM);
  // The first described segment record, and the segment entries.
  if (block_far(Blk::RECDES) != 0) {
    int32_t first = recdes::FIRST_SEGMENT_RECORD.get();
    if (first >= 0 && uint32_t(first) <= recdes::MAX_DESCRIPTORS)
      slot(cvt::FIRST_SEGMENT_RECORD, at(Blk::RECDES, recdes::HEADER_BYTES + recdes::DESCRIPTOR_BYTES * uint32_t(first)));
  }
  slot(cvt::LEVCM_SEGMENTS, at(Blk::LEVCM, 12));
  block(cvt::GTEST_AGAIN, Blk::GTEST);
  slot(cvt::GTEST_528, at(Blk::GTEST, 528));
  block(cvt::DATREC_AGAIN, Blk::DATREC);
  routine(cvt::FC1, &FC1);
  routine(cvt::FC2, &FC2);
  routine(cvt::CHARCV, &CHARCV);
  routine(cvt::FCV, &FCV);
  routine(cvt::QFDEF, &QFDEF);
  block(cvt::CRTSTR, Blk::CRTSTR);
  block(cvt::PARMS, Blk::PARMS);
  block(cvt::LINKT, Blk::LINKT);
  block(cvt::JXTCM, Blk::JXTCM);
  block(cvt::FUNCM, Blk::FUNCM);
  block(cvt::NTPARM, Blk::NTPARM);
  routine(cvt::FILRET, &chain_filret);
  routine(cvt::COMCTL, &chain_comctl);
  slot(cvt::SETPL1, optional_entry("SETPL1"));
  slot(cvt::TEXTSM, optional_entry("TEXTSM"));
  block(cvt::CONCOR, Blk::CONCOR);
  block(cvt::BCDCOM, Blk::BCDCOM);
  block(cvt::RECSUF, Blk::RECSUF);

  int32_t address = static_cast<int32_t>(block_far(Blk::CVTX)), full = 0;
  _MBXWRT(reinterpret_cast<const uint8_t*>(kCvtMailbox), &address, &full);
}

}  // namespace qn::opts
