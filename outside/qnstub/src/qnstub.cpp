// The optional-facility module.
#include "qn/qnstub.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/envir.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/bytes.h"
#include "qn/clib.h"
#include "qn/exit.h"
#include "qn/library.h"
#include "qn/log.h"
#include "qnstub_internal.h"

QN_ENGINE_LIBRARY(QNSTUB)

namespace qn::stub {

// Each absent facility is logged once per run: the engine asks for some
// of them with every command.
void absent(const char* entry) {
  static std::set<std::string> told;
  if (entry == nullptr || !told.insert(entry).second) return;
  qn::log::writef("QNSTUB: %s: facility not present", entry);
}

}  // namespace qn::stub

using qn::stub::absent;

// --- engine start-up ---

QN_EXPORT void ID(uint8_t* block) {
  if (block) std::memset(block, 0, 4);
}

// The search paths are taken from the engine's environment at every
// search; there is nothing to set up.
QN_EXPORT void INITPATHS(const uint8_t*) {}

// User libraries are loaded by the FUSE= option itself.
QN_EXPORT void FUSEINIT() {}

// The screen module starts with the console.
QN_EXPORT void VIOINIT() {}

// --- the command loop ---

QN_EXPORT void INRUPC(const int16_t*) { absent("INRUPC"); }

QN_EXPORT void EN8087() {}

QN_EXPORT void EMGENV(const int16_t*) { absent("EMGENV"); }

QN_EXPORT void VXDINT() { absent("VXDINT"); }

// The external file adapter's key comparison met a key type it does not
// know; it compares the bytes itself.
QN_EXPORT void _UNIMPCOMP() { absent("_UNIMPCOMP"); }

QN_EXPORT void ATERMOT(const int32_t* length, const char* text, const int32_t* severity) {
  if (length == nullptr || text == nullptr || *length <= 0) return;
  // Three references to the value 3 end a message group: nothing to write.
  if (*length == 3 && severity != nullptr && *severity == 3 && qn::ld<int32_t>(text) == 3) return;
  // The line goes to the terminal through the command engine's writer,
  // bound by name (the engine links against this module).
  using TermotFn = void(const int16_t*, const uint8_t*, int16_t*);
  int16_t n = static_cast<int16_t>(*length > 32767 ? 32767 : *length), status = 0;
  if (auto* termot = qn::host::bind<TermotFn>("TERMOT", "QNCORE"))
    termot(&n, reinterpret_cast<const uint8_t*>(text), &status);
}

// Ends the engine with the adapter's abend code: the code goes to the
// installation's log and the engine takes its fatal end.
QN_EXPORT void _HLIABN(const int32_t* code) {
  qn::log::writef("QNSTUB: _HLIABN: adapter abend %d", code ? int(*code) : 0);
  if (auto* bdexit = qn::host::bind<int16_t()>("BDEXIT", "QNCORE")) bdexit();
  // BDEXIT returns only when a fatal end is already under way.
  throw qn::EngineExit(1, true);
}

// Trace ddnames need no announcement here: the file layer binds them.
QN_EXPORT int32_t _TRACEDEC(const char*, const char*, int32_t, int32_t, const char*, int32_t, int32_t) { return 0; }

QN_EXPORT void FRECOM() {}

QN_EXPORT int32_t HOLPAR(const int32_t*, const int32_t*) {
  absent("HOLPAR");
  return 2;
}

QN_EXPORT void SSCSTY(const char*, const int16_t*) { absent("SSCSTY"); }

QN_EXPORT int32_t MNTIPT(const int32_t* request, const char*, const int32_t*, const char*, const char*) {
  // Without the MAINTAIN facility no name is a MAINTAIN procedure.
  if (request && *request == 3) return 0;
  absent("MNTIPT");
  return 0;
}

QN_EXPORT void WPNT(const char*, const int16_t*) { absent("WPNT"); }

// --- forms run time ---

// Without the forms run time a pop-up's text goes to the console, as the
// C library's standard output writes it.
QN_EXPORT void _FRM_ERROR(int16_t, const char* text, int16_t) { _PRINTF("%s\n", text ? text : ""); }

QN_EXPORT void FRM_CLEANUP(const int16_t*) {}

QN_EXPORT void FRM_TYPE(const int16_t* length, const char* text) {
  if (length == nullptr || text == nullptr || *length <= 0) return;
  _PRINTF("%.*s\n", static_cast<int>(*length), text);
}

QN_EXPORT void FRM_TYPE_CLEAR() {}

QN_EXPORT int32_t FRM_HOLD(char*, int16_t*) { return 0; }

QN_EXPORT void FRM_MOD(int32_t* handle, int32_t* status, int32_t* return_code) {
  absent("FRM_MOD");
  if (handle) *handle = 0;
  if (status) *status = 0;
  if (return_code) *return_code = 1;
}

QN_EXPORT int32_t FRM_CHECK() { return 0; }

QN_EXPORT void FRM_TRAN(const int32_t*, const int32_t*, char* label, int32_t* status, int32_t* return_code) {
  absent("FRM_TRAN");
  if (label) std::memset(label, ' ', 12);
  if (status) *status = 0;
  if (return_code) *return_code = 1;
}

QN_EXPORT void FRM_DEBUG() {}

QN_EXPORT int16_t _FRM_CSUPX(void*) {
  absent("_FRM_CSUPX");
  return 1;
}

QN_EXPORT int16_t _FRM_CLDRX(void*, uint32_t) {
  absent("_FRM_CLDRX");
  return 1;
}

// The forms interface's shared block.  The block is the forms segment a
// host offers (its selector in ENVIR 290); none is offered here unless a
// host sets that word.  Obtaining it (2) is served only when a segment is
// offered.  Making it addressable (4) needs nothing when no run has taken
// the block (the forms run flag, CRTSTR 2602, is clear) or while the
// segment is still offered: answered 0; a run that took the block after
// the segment is gone is refused (1), and the debugger with it.  Release
// (3), the memory report (5) and the end of the run (6) need nothing.
QN_EXPORT int32_t INTELM(int32_t* result, const int32_t*, const int32_t* mode) {
  const bool offered = qn::block_far(qn::Blk::ENVIR) != 0 && qn::envir::DEBUGGER_ELEMENT.get() != 0;
  const bool taken = qn::block_far(qn::Blk::CRTSTR) != 0 && qn::crtstr::FORMS_RUN.get() != 0;
  int32_t answer = 0;
  switch (mode ? *mode : 0) {
    case 2:
      if (!offered) absent("INTELM");
      answer = offered ? 0 : 1;
      break;
    case 4: answer = taken && !offered ? 1 : 0; break;
    case 3: case 5: case 6: answer = 0; break;
    default:
      absent("INTELM");
      answer = 1;
      break;
  }
  if (result) *result = answer;
  return answer;
}

// --- data adapters and QMF ---

QN_EXPORT void QRNSEN(const int16_t*, const char*, ...) { absent("QRNSEN"); }

// No SQL session is ever opened without the QMF interface module.
QN_EXPORT void _SQLLOGOF() {}

QN_EXPORT void MYNAME(uint8_t* name) {
  if (name == nullptr) return;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == 0) std::strcpy(host, "LOCALHOST");
  for (size_t i = 0; i < 32 && host[i] != 0; ++i)
    name[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(host[i])));
}

QN_EXPORT void _QRNWNDDESTROY() {}
