// MODPAR: compiles the statements of a MODIFY procedure into case logic.
// The command engine chains it after MODCTL and before the transaction
// run time; its only result is CURRNT's error flag (0 compiled, 1 failed).
// The statement reader does the reading and compiling; this entry keeps
// the memory context around it, points the case-logic area's blocks at
// their homes, and enters the system field QRCURRENT.
#include <algorithm>
#include <cstring>

#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/fldsav.h"
#include "qn/commov.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/qualified_names.h"
#include "statement_reader.h"

namespace {

using namespace qn;

using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);

int32_t intelm(int32_t mode, uint32_t crtstr_offset) {
  auto* f = host::bind<IntelmFn>("INTELM", "QNSTUB");
  if (!f) return 1;
  int32_t result = 1;
  const int32_t handle = int32_t(crtstr_offset);
  f(&result, &handle, &mode);
  return result;
}

void move_block(Blk b, farptr to) {
  const uint32_t from = block_far(b);
  const uint32_t dest = to;
  COMMOV(&from, &dest);
}

// Points the case-logic area (ADREC) and ROWCM at their homes for the
// parse: the host's work area when it supplies one, else the start of
// CORE; the debugger-interface facility is probed first.
void place_blocks() {
  crtstr::FORMS_RUN.put(0);
  const uint16_t debugger_segment = uint16_t(envir::DEBUGGER_ELEMENT.get());
  if (debugger_segment != 0 && intelm(2, crtstr::FORMS_ACTIVE.off) == 0 &&
      intelm(2, crtstr::WORD_2600.off) == 0 && intelm(4, crtstr::WORD_2600.off) == 0) {
    crtstr::FORMS_RUN.put(1);
    move_block(Blk::HOLDCM, mkfp(debugger_segment, 0));
    std::memset(block_ptr(Blk::HOLDCM, 0, 512), 0, 512);
    block_ptr(Blk::HOLDCM, 0, 1)[0] = crtstr::WORD_2600.ptr()[0];
    intelm(4, crtstr::FORMS_ACTIVE.off);
    std::memset(block_ptr(Blk::HOLDCM, 0, 512), 0, 512);
    intelm(4, crtstr::WORD_2600.off);
  } else if (debugger_segment != 0) {
    move_block(Blk::HOLDCM, block_far(Blk::CORE));
  }
  const uint16_t verb_segment = envir::VERB_AREA_SELECTOR.get();
  const uint16_t work_segment = envir::WORK_AREA_SELECTOR.get();
  if (verb_segment != 0 && work_segment != 0 && envir::WORK_AREA_ENABLED.get() != 0 &&
      envir::WORK_AREA_STEP_32.get() != 0) {
    move_block(Blk::VERBCM, mkfp(verb_segment, 0));
    std::memset(block_ptr(Blk::VERBCM, 0, 512), 0, 512);
    const farptr area = mkfp(uint16_t(work_segment + (envir::WORK_AREA_STEP_32.get() << mem::kHugeShift)), 0);
    move_block(Blk::ADREC, area);
    std::memset(block_ptr(Blk::ADREC, 0, 512), 0, 512);
    if (crtstr::FORMS_RUN.get() == 0) move_block(Blk::ROWCM, area);
  } else {
    move_block(Blk::ADREC, block_far(Blk::CORE));
    move_block(Blk::ROWCM, block_far(Blk::CORE));
  }
}

}  // namespace

QN_EXPORT void MODPAR() {
  uint8_t context[20];
  std::memcpy(context, bins::MEMORY_CONTEXT.ptr(), sizeof context);
  if (envir::PROCEDURE_INPUT.get() == 0) {
    int32_t n = msgno::ENTER_MODIFY_STATEMENTS;
    ERRMSG(&n);
  }
  currnt::ERROR_FLAG.put(0);
  place_blocks();

  // A file an interface serves keeps its descriptions' storage words
  // across the parse.
  const bool interface = parms::QSET_ROUTE.get() == 1;
  int32_t kept = 0;
  const int32_t fields = recdes::OWN_FIELDS.get();
  uint8_t* descriptions = interface ? block_ptr(Blk::RECDES, recdes::descriptor_offset(1),
                                                 recdes::DESCRIPTOR_BYTES * uint32_t(std::max(fields, 1)))
                                     : nullptr;
  if (interface) {
    const int32_t keep = fldsav::kKeep;
    FLDSAV(&keep, descriptions, &fields, &kept);
    if (currnt::ERROR_FLAG.get() != 0) {
      std::memcpy(bins::MEMORY_CONTEXT.ptr(), context, sizeof context);
      return;
    }
  }

  modify::StatementReader reader;
  const bool ok = reader.run();
  if (interface) {
    const int32_t restore = fldsav::kRestore;
    FLDSAV(&restore, descriptions, &fields, &kept);
  }
  // The parsed procedure's memory context stays in CURRNT for COMPILE.
  if (ok) std::memcpy(currnt::PROCEDURE_CONTEXT.ptr(), bins::MEMORY_CONTEXT.ptr(), sizeof context);
  std::memcpy(bins::MEMORY_CONTEXT.ptr(), context, sizeof context);
  currnt::ERROR_FLAG.put(ok ? 0 : 1);
}
