// How the engine ends: the exit routine that closes its files once, the
// orderly end OKEXIT, the fatal end BDEXIT with its report BDEXIT2, and the
// shut-down that hands control back to the main program's abort point.
#include <cstdio>
#include <cstring>

#include "loop/loop_imports.h"
#include "loop/outside_entries.h"
#include "loop/loop_internal.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/wenvir.h"
#include "qn/chain.h"
#include "qn/clib.h"
#include "qn/core_memory.h"
#include "qn/dossys.h"
#include "qn/engine_control.h"
#include "qn/engine_exit.h"
#include "qn/exit.h"
#include "qn/external_programs.h"
#include "qn/masterbin.h"
#include "qn/recio.h"
#include "qn/virtfile.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/printing.h"
#include "qn/win.h"

namespace {

int16_t exit_count = 0;
bool exit_started = false;
int16_t fatal_calls = 0;

// Leaves the engine for good: unwinds to the abort point that the main
// program registered.
[[noreturn]] void shut_down(int status, bool fatal) {
  qn::ext::close_statistics_shell();
  if (qn::block_far(qn::Blk::WENVIR) != 0) qn::wenvir::STOP.put(1);
  CSHELLCOMMAND("SHELL SHUTDOWN");
  while (qn::mod::handle("QRNSHELL.EXE") != 0) _GOODWINDOWAPP();
  _RELEASEPRINTERRESOURCES();
  FREECHAINS();
  uint8_t abort_point[18];
  _GETJMPBUF(abort_point);
  std::fflush(stdout);
  throw qn::EngineExit{status, fatal};
}

}  // namespace

QN_EXPORT void _QRNEXIT(int16_t) {
  if (!exit_started) {
    exit_started = true;
    if (qn::mod::hmodule exec = qn::mod::handle("QNEXEC"); exec != 0)
      if (auto* name = reinterpret_cast<void (*)()>(qn::mod::sym(exec, "QTQEXNM"))) name();
  }
  QN_STUB(_SQLLOGOF);
  _BIG_FREEALL();
  if (exit_count++ != 0) return;
  const bool blocks = qn::block_far(qn::Blk::PENVIR) != 0;
  CLOSE(reinterpret_cast<const uint8_t*>("*       "), nullptr);
  FINIS(reinterpret_cast<const uint8_t*>("*                 "));
  int16_t rc = 0;
  PRUNLD(reinterpret_cast<const uint8_t*>("QRNSTACKFTM     * "), &rc);
  qn::bin::close_archive();
  qn::messages::close_file();
  // The work files, under the names this task gave them.
  for (const char* work : {"QRNSML.FTM", "QRNSORT.FTM"}) {
    char name[80] = {};
    std::strncpy(name, work, sizeof name - 1);
    _REMOVE(_CHANGE_FTM(name));
  }
  if (blocks && qn::penvir::FORMS_STATE.get() != -1) {
    int16_t all = -1;
    QN_STUB(FRM_CLEANUP, &all);
  }
  if (blocks && qn::penvir::PIPE_HANDLE.get() != -1)
    DOSDISCONNECTNMPIPE(static_cast<uint16_t>(qn::penvir::PIPE_HANDLE.get()));
  QN_STUB(_QRNWNDDESTROY);
  qn::handoff::middleware_end();
}

QN_EXPORT void OKEXIT() {
  _QRNEXIT(0);
  int32_t offset = 0;
  LOADFUSE("", &offset);
  shut_down(0, false);
}

QN_EXPORT int16_t BDEXIT() {
  // A call made while the fatal end is under way (from the closing work of
  // the report) returns at once.  Once the end has unwound to the abort
  // point it is over, and a later fatal error ends the engine again.
  if (fatal_calls++ > 0) return static_cast<int16_t>(fatal_calls - 1);
  struct Over {
    ~Over() { fatal_calls = 0; }
  } over;
  QRNLOGO();
  qn::ui::message_box(0, "Quarn has experienced a fatal error.", "Quarn Error",
                      qn::ui::MB_OK | qn::ui::MB_ICONEXCLAMATION | qn::ui::MB_SYSTEMMODAL);
  int16_t v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  BDEXIT2(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  return 0;
}

QN_EXPORT void BDEXIT2(const int16_t* cs, const int16_t* ip, const int16_t* ax, const int16_t* bx,
                       const int16_t* cx, const int16_t* dx, const int16_t* ds, const int16_t* si,
                       const int16_t* es, const int16_t* di) {
  const bool blocks = qn::block_far(qn::Blk::CURRNT) != 0 && qn::block_far(qn::Blk::FUNCM) != 0;
  if (blocks && std::memcmp(qn::currnt::COMMAND_LINE.ptr(), "QUITIT", 6) == 0) {
    _QRNEXIT(0);
    shut_down(1, true);
  }
  _QRNEXIT(0);
  _PRINTF("\nCritical QUARN error !\n");
  if (_DEBUG_FLAG != 0 && blocks) {
    auto u = [](const int16_t* p) { return p ? static_cast<unsigned>(static_cast<uint16_t>(*p)) : 0u; };
    const int32_t verb = qn::funcm::VERB.get();
    _PRINTF("IFUN -> %ld\n", static_cast<long>(verb));
    _PRINTF("LFUNCT -> %ld\n", static_cast<long>(qn::funcm::LAST_REPORT_VERB.get()));
    _PRINTF("NERR -> %ld\n", static_cast<long>(qn::currnt::MESSAGE_NUMBER.get()));
    _PRINTF("FUNCTION -> ");
    if (verb >= 1 && verb <= int32_t(qn::funcm::VERB_COUNT)) _PRINTF("%8.8s\n", qn::loop::verb_word(verb).c_str());
    else _PRINTF("????????\n");
    _PRINTF("CS:IP -> %4.4X:%4.4X\n\n", u(cs), u(ip));
    _PRINTF("DS:SI=%4.4X:%4.4X,  ES:DI=%4.4X:%4.4X\n", u(ds), u(si), u(es), u(di));
    _PRINTF("AX=%4.4X,  BX=%4.4X,  CX=%4.4X,  DX=%4.4X\n", u(ax), u(bx), u(cx), u(dx));
  }
  shut_down(1, true);
}
