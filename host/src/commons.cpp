// Allocation of the COMMON blocks and the pointer-table operations.
#include <cstdio>
#include <cstring>

#include "qn/blocks/core.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/whencm.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/commons.h"
#include "qn/dosmem.h"
#include "qn/exit.h"
#include "qn/host_strings.h"
#include "qn/hostcommons.h"
#include "qn/module.h"
#include "qn/msgbox.h"

namespace qn {
farptr host_table_far();
}

namespace {

using qn::Blk;

// Passed to every allocation in _COMMINIT, huge or plain, so the blocks and the bitmap all get the
// same segment flags.
constexpr uint16_t kAllocFlags = 13;

// First allocation of the three huge blocks: whole units, bytes of the
// last unit, and how many leading bytes are zeroed.
struct HugeStart {
  uint16_t units;
  uint16_t last;
  uint32_t zeroed;
};

// Only blocks over 65536 bytes come here. Mask bit 2 decides how RECDES starts: _DOCOMMINIT's 5
// becomes 29 in _COMMINIT, which lacks that bit, so RECDES starts with 1856 bytes instead of four
// whole units. A further huge block needs its own case, since the default asks for nothing.
HugeStart huge_start(Blk b, int16_t mask) {
  switch (b) {
    case Blk::CORE: return {0, 8192, 8192};
    case Blk::RECDES: return (mask & 2) ? HugeStart{4, 0, 1856} : HugeStart{0, 1856, 1856};
    case Blk::HEADCM: return {1, 0, 65535};
    default: return {0, 0, 0};
  }
}

// Never returns: the throw lets _COMMINIT go on after a check without testing the selector again.
[[noreturn]] void allocation_failed(uint16_t rc, const qn::BlockInfo& info) {
  char text[128];
  std::snprintf(text, sizeof text, " ERROR (%d): Can't allocate %ld bytes for %s common", rc,
                static_cast<long>(info.size), info.name);
  qn::ui::message_box(0, text, "Internal error", qn::ui::MB_OK);
  throw qn::EngineExit{1, true};
}

// Bound once by _COMMINIT for the path services.
qn::code::handle bound_keepenv = 0;
// Stays 0 until _COMMINIT has got past its IADDR lookup, and getenv_entry hands it out as it
// stands.
qn::code::handle bound_getenv = 0;

}  // namespace

QN_EXPORT int16_t ERRORMESSAGE(const char* text) {
  std::string caption = qn::host::res_string(20507, "Error Message...");
  return static_cast<int16_t>(
      qn::ui::message_box(0, text, caption.c_str(), qn::ui::MB_OK | qn::ui::MB_ICONSTOP));
}

// The row has to be set first, because _COMMINIT allocates straight away.
QN_EXPORT int16_t _DOCOMMINIT(int16_t row) {
  qn::host::set_allocator_row(row);
  return _COMMINIT(5, 0);
}

// Returns 0 when the blocks are set up and 1 when IADDR cannot be had; in that case the blocks are
// already allocated and in the table. A failed allocation leaves by exception.
QN_EXPORT int16_t _COMMINIT(int16_t mask, int16_t mode) {
  uint16_t shift = 0;
  DOSGETHUGESHIFT(&shift);
  // Distance between the selectors of neighbouring 64 KB units: a shift of 3 gives 8, so unit 2 of
  // a block is at sel + 16.
  const uint16_t step = static_cast<uint16_t>(1u << shift);
  // Blocks flagged 8 or 16 are set up whatever the caller asks for.
  mask = static_cast<int16_t>(mask | 8 | 16);
  uint8_t* table = qn::commons();

  for (unsigned i = 0; i < qn::kBlockCount; ++i) {
    const qn::BlockInfo& info = qn::kBlocks[i];
    if ((info.flags & mask) == 0) continue;
    Blk b = static_cast<Blk>(i);
    uint16_t sel = 0;
    uint16_t rc;
    uint32_t zeroed = info.size;
    // A block of exactly 65536 bytes takes the plain path, where its size wraps to 0, the
    // DOSALLOCSEG request for a full 64 KB.
    if (info.size > 65536) {
      HugeStart h = huge_start(b, mask);
      // The block starts small, but info.units is given as the most it may grow to, which keeps
      // the following selectors free for it.
      rc = DOSALLOCHUGE(h.units, h.last, &sel, info.units, kAllocFlags);
      // Clearing info.size bytes would run past what has been allocated so far.
      zeroed = h.zeroed;
    } else {
      rc = DOSALLOCSEG(static_cast<uint16_t>(info.size), &sel, kAllocFlags);
    }
    if (rc != 0) allocation_failed(rc, info);
    std::memset(qn::mem::at(qn::mkfp(sel, 0), zeroed), 0, zeroed);
    // The table is ordered by slot, not by descriptor, hence slot_of.
    qn::set_slot_pointer(table, qn::slot_of(b), qn::mkfp(sel, 0));
  }

  // Has to follow the loop, whose zeroing would wipe it; mode 0 writes nothing.
  if (mode != 0) qn::envir::RUN_MODE.put(mode);

  using IaddrFn = uint32_t(uint32_t);
  uint32_t iaddr_handle = 0;
  uint32_t failure = _PROC_ADDR("IADDR", "QNCORE", &iaddr_handle);
  if (failure != 0) {
    // A nonzero result is not an error number but a far pointer to the name of the module at
    // fault.
    const char* missing = reinterpret_cast<const char*>(qn::mem::at(failure, 1));
    // A module that is there but could not be loaded for want of memory
    // or of file descriptors is not called missing.
    const char* why = "";
    // Both texts are 19 characters long, which keeps the right edge of the message's frame
    // straight.
    switch (qn::mod::last_shortage()) {
      case qn::mod::Shortage::Memory: why = "Not enough memory  "; break;
      case qn::mod::Shortage::Descriptors: why = "Too many open files"; break;
      case qn::mod::Shortage::None: break;
    }
    char text[320];
    if (*why != 0)
      std::snprintf(text, sizeof text,
                    "***********************************************\n"
                    "* Unable to load QUARN ! %s  *\n"
                    "*                 Terminating...              *\n"
                    "***********************************************\n",
                    why);
    else
      std::snprintf(text, sizeof text,
                    "***********************************************\n"
                    "* Unable to load QUARN ! Missing %8s.DLL *\n"
                    "*                 Terminating...              *\n"
                    "***********************************************\n",
                    missing);
    ERRORMESSAGE(text);
    return 1;
  }
  IaddrFn* iaddr = qn::code::as<IaddrFn>(iaddr_handle);

  // Every 64 KB unit of every selected block gets its own integer-address
  // index, in descriptor order, grown or not.
  for (unsigned i = 0; i < qn::kBlockCount; ++i) {
    const qn::BlockInfo& info = qn::kBlocks[i];
    if ((info.flags & mask) == 0 || info.units < 1) continue;
    uint16_t sel = qn::fpsel(qn::slot_pointer(table, qn::slot_of(static_cast<Blk>(i))));
    // With four units and a step of 8, the calls get sel, sel + 8, sel + 16 and sel + 24.
    for (uint16_t u = 0; u < info.units; ++u) iaddr(qn::mkfp(static_cast<uint16_t>(sel + u * step), 0));
  }

  using VoidFn = int16_t();
  if (auto* initenv = qn::host::bind<VoidFn>("INITENV", "QNCORE")) initenv();
  _PROC_ADDR("KEEPENV", "QNCORE", &bound_keepenv);
  _PROC_ADDR("GETENV", "QNCORE", &bound_getenv);
  if (auto* getprogp = qn::host::bind<VoidFn>("_GETPROGP", "QNCORE")) getprogp();

  qn::penvir::WORD_262.put(0);

  uint16_t bitmap = 0;
  // The bitmap has no descriptor of its own, so a failure is reported under CORE's name and size,
  // always with code 8.
  if (DOSALLOCSEG(8192, &bitmap, kAllocFlags) != 0) {
    allocation_failed(8, qn::kBlocks[static_cast<unsigned>(Blk::CORE)]);
  }
  // Every one of the 65536 bits starts set.
  std::memset(qn::mem::at(qn::mkfp(bitmap, 0), 8192), 0xFF, 8192);
  qn::core::BITMAP_POINTER.put(qn::mkfp(bitmap, 0));

  using MouctlFn = void(const int16_t*);
  if (auto* mouctl = qn::host::bind<MouctlFn>("MOUCTL", "QNKEYIN")) {
    int16_t zero = 0;
    mouctl(&zero);
  }

  qn::whencm::WORD_36.put(1);
  return 0;
}

// The destination must have room for kPointerTableBytes.
QN_EXPORT void _GET_COMMONS(uint8_t* destination) {
  if (destination) std::memcpy(destination, qn::commons(), qn::kPointerTableBytes);
}

// Slot 0 is read as the address of a whole pointer table, which then replaces this one, slot 0
// included. The address is fetched before the copy overwrites it, and memmove allows the two to
// overlap.
QN_EXPORT void KERNAL_GET_COMMONS() {
  qn::farptr lead = qn::slot_pointer(qn::commons(), 0);
  if (lead == 0) return;
  const uint8_t* src = qn::mem::at(lead, qn::kPointerTableBytes);
  std::memmove(qn::commons(), src, qn::kPointerTableBytes);
}

QN_EXPORT void QNHOST(const uint8_t* table) {
  if (table && table != qn::commons()) std::memmove(qn::commons(), table, qn::kPointerTableBytes);
}

// The host's own table is replaced first, because the modules are handed that table and not the
// argument. A null argument therefore still refreshes them, from the current pointers.
QN_EXPORT void UPDATEALLCOMMONS(const uint8_t* table) {
  QNHOST(table);
  using RefreshFn = void(const uint8_t*);
  // Entry 0, QNSHARE, is skipped: its caller refreshes it itself.
  for (int i = 1; i < qn::host::kChainModules; ++i) {
    if (!qn::host::chain_module_loaded(i)) continue;
    uint32_t h = 0;
    // Each module exports its refresh routine under the module's own name; one without it is
    // passed over.
    if (DOSGETPROCADDR(qn::host::chain_module_handle(i), qn::host::chain_module_name(i), &h) != 0)
      continue;
    qn::code::as<RefreshFn>(h)(qn::commons());
  }
  // The engine libraries that the adapters load by name, outside the
  // routine table's modules.
  for (const char* name : {"QNADAPT", "QNVSAMX", "QNDQSQLF"}) {
    const qn::mod::hmodule m = qn::mod::handle(name);
    if (m == 0) continue;
    if (auto* refresh = reinterpret_cast<RefreshFn*>(qn::mod::sym(m, name))) refresh(qn::commons());
  }
}

// The match is exact, including case; a null or unknown name gives 0.
QN_EXPORT uint32_t GET_COMMON_BY_NAME(const char* name) {
  if (name == nullptr) return 0;
  for (unsigned i = 0; i < qn::kBlockCount; ++i)
    if (std::strcmp(qn::kBlocks[i].name, name) == 0)
      return qn::slot_pointer(qn::commons(), qn::slot_of(static_cast<Blk>(i)));
  return 0;
}

QN_EXPORT uint32_t _GETCOMMBEG() { return qn::host_table_far(); }

QN_EXPORT void REGISTERROOTCOMMONS(uint32_t, uint32_t) {}

QN_EXPORT uint32_t _WINDOWSCOMMON() { return qn::block_far(Blk::WENVIR); }
QN_EXPORT uint32_t _ENVIRCOMMON() { return qn::block_far(Blk::ENVIR); }
QN_EXPORT uint32_t _PENVIRCOMMON() { return qn::block_far(Blk::PENVIR); }

namespace qn::host {
code::handle keepenv_entry() { return bound_keepenv; }
code::handle getenv_entry() { return bound_getenv; }
}  // namespace qn::host
