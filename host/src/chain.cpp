// The routine loader and the module services.
#include "qn/chain.h"
#include "qn/exit.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/host_data.h"
#include "qn/keyboard.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/module.h"
#include "qn/msgbox.h"

namespace {

using qn::At;

// Module table entry (7 bytes): far pointer to the writable module name,
// loaded flag, module handle.
constexpr At<uint32_t> MOD_NAME{0};
constexpr At<uint8_t> MOD_LOADED{4};
constexpr At<uint16_t> MOD_HANDLE{5};
// Entries are packed without padding, so entry 3 starts at byte 21 and its handle at byte 26.
constexpr uint32_t kModEntry = 7;

// Routine table entry (10 bytes): far pointer to the 8-character name,
// cached entry (a code handle), module index.
constexpr At<uint32_t> RT_NAME{0};
// Zero means not looked up yet. CHAIN fills it on the first call of the routine and FREECHAINS
// clears it.
constexpr At<uint32_t> RT_ENTRY{4};
constexpr At<uint16_t> RT_MODULE{8};
constexpr uint32_t kRoutineEntry = 10;

// The position in this list is the module index kept in the routine table. A name may have at most
// 8 characters, because its writable copy has 9 bytes.
const char* const kModules[qn::host::kChainModules] = {
    "QNSHARE", "QNSTUB",  "QNEXEC",   "QNFILE",   "QNGRAPH", "QNIMPORT", "QNSTART", "QNLINK",
    "QNMENUS", "QNUPDATE", "QNDESIGN", "QNQUERY", "QNREBLD", "QNREMOT2", "QNCORE",  "QNRECBRW",
    "QNSETCTL", "QNSQL",  "QNSTATS",  "QNTABLE",  "QNMURL",  "QNWINDOW", "QNSCHED", "QNKEEP"};

struct RoutineDef {
  const char* name;
  const char* module;
};

// Each module must be spelled exactly as in kModules, or no index is stored for the routine. Names
// are limited to 8 characters by the fixed field they are copied into.
const RoutineDef kRoutines[qn::host::kChainRoutines] = {
    {"CHECKF", "QNFILE"},   {"COMCTL", "QNSHARE"},  {"CLDRX", "QNUPDATE"},  {"CSUPX", "QNUPDATE"},
    {"DMINIT", "QNTABLE"},  {"QEXEC", "QNEXEC"},    {"FILDEF", "QNCORE"},   {"FILRET", "QNFILE"},
    {"QRNFST", "QNSHARE"},  {"QRNGRP", "QNGRAPH"},  {"QRNSTA", "QNSTATS"},  {"FORSET", "QNTABLE"},
    {"GOSORT", "QNTABLE"},  {"HELPCT", "QNTABLE"},  {"LETCTL", "QNSHARE"},  {"LINK", "QNLINK"},
    {"MASMEN", "QNDESIGN"}, {"MENUS", "QNMENUS"},   {"MODCTL", "QNUPDATE"}, {"MODPAR", "QNUPDATE"},
    {"MODSET", "QNSHARE"},  {"AUTCTL", "QNMURL"},   {"NOSORT", "QNTABLE"},  {"OPSYS", "QNSHARE"},
    {"PAINT", "QNDESIGN"},  {"PCINIT", "QNSTART"},  {"QUERY", "QNQUERY"},   {"REBCTL", "QNREBLD"},
    {"REQCTL", "QNTABLE"},  {"RPAINT", "QNDESIGN"}, {"SETCTL", "QNSETCTL"}, {"SETSRT", "QNTABLE"},
    {"SCANCL", "QNRECBRW"}, {"SCRIPT", "QNLINK"},   {"SORTOT", "QNTABLE"},  {"TABACT", "QNTABLE"},
    {"TABCTL", "QNTABLE"},  {"TABPRT", "QNTABLE"},  {"TRANCT", "QNUPDATE"}, {"TMURL", "QNMURL"},
    {"USECTL", "QNSHARE"},  {"WINDOW", "QNWINDOW"}, {"IMPMEN", "QNIMPORT"}, {"IMPORT", "QNIMPORT"},
    {"DBFIMP", "QNIMPORT"}, {"WKSIMP", "QNIMPORT"}, {"MFIMP", "QNIMPORT"},  {"STATIMP", "QNIMPORT"},
    {"LOADX", "QNUPDATE"},  {"RUNFX", "QNUPDATE"},  {"SQL", "QNSQL"},       {"DIALQU", "QNLINK"},
    {"FMURL", "QNMURL"},    {"REMOTE", "QNREMOT2"}, {"SCHED", "QNSCHED"},   {"RMTPARSE", "QNREMOT2"}};

struct Tables {
  uint8_t* modules;   // 24 x 7
  uint8_t* routines;  // 56 x 10
  qn::host::Area failure;  // 64-byte buffer for _PROC_ADDR
};

// Built once, on first use. The tables live in host data because their name fields hold far
// addresses, and every accessor below goes through here, so none can see them half filled.
Tables& tables() {
  static Tables t = [] {
    Tables made{};
    qn::host::Area mods = qn::host::host_data(qn::host::kChainModules * kModEntry);
    qn::host::Area routs = qn::host::host_data(qn::host::kChainRoutines * kRoutineEntry);
    made.modules = mods.p;
    made.routines = routs.p;
    for (int i = 0; i < qn::host::kChainModules; ++i) {
      // Eight characters and a terminator. The copy leaves the terminator out, so the string
      // relies on the block being zeroed.
      qn::host::Area name = qn::host::host_data(9);
      std::memcpy(name.p, kModules[i], std::strlen(kModules[i]));
      MOD_NAME.set(made.modules + i * kModEntry, name.fp);
    }
    for (int i = 0; i < qn::host::kChainRoutines; ++i) {
      // Routine names are padded with blanks and have no terminator, so "SQL" is followed by five
      // blanks. CHAIN compares all 8 bytes.
      qn::host::Area name = qn::host::host_data(8);
      std::memset(name.p, ' ', 8);
      std::memcpy(name.p, kRoutines[i].name, std::strlen(kRoutines[i].name));
      uint8_t* e = made.routines + i * kRoutineEntry;
      RT_NAME.set(e, name.fp);
      // Turns the module name into its index: CHECKF names QNFILE, which is fourth in kModules, so
      // 3 is stored.
      for (uint16_t m = 0; m < qn::host::kChainModules; ++m)
        if (std::strcmp(kModules[m], kRoutines[i].module) == 0) RT_MODULE.set(e, m);
    }
    made.failure = qn::host::host_data(64);
    return made;
  }();
  return t;
}

uint8_t* module_entry(int i) { return tables().modules + i * kModEntry; }
uint8_t* routine_entry(int i) { return tables().routines + i * kRoutineEntry; }
// Points at the table's own copy, not at kModules, so a prefix changed by apply_run_mode shows up
// for every later caller.
char* module_name(int i) { return reinterpret_cast<char*>(qn::mem::at(MOD_NAME.get(module_entry(i)), 9)); }
const uint8_t* table_routine_name(int i) { return qn::mem::at(RT_NAME.get(routine_entry(i)), 8); }

using PopwinFn = void(const char*);
using ErrmsgFn = void(const int32_t*);
using DebugfFn = int(const char*, ...);
using ComFn = void(uint8_t*);
using ComRestoreFn = void(const uint8_t*);
using RoutineFn = void();

// Entry points looked up at run time. Any of them may be null, so each is tested before use. The
// flags services and modify record that the lookup was tried, not that it succeeded; a failed one
// is not repeated.
struct Bound {
  bool services = false;
  PopwinFn* popwin = nullptr;
  ErrmsgFn* errmsg = nullptr;
  DebugfFn* debugf = nullptr;
  bool modify = false;
  ComFn* comsave = nullptr;
  ComRestoreFn* comrestore = nullptr;
};

Bound& bound() {
  static Bound b;
  return b;
}

// Reports a failed chain. The error flag and message number are set even when no window or message
// routine is bound, so the engine can still see the failure. They are set before errmsg runs,
// which gets a pointer to the number itself.
void fail(const std::string& text) {
  Bound& b = bound();
  if (b.popwin) b.popwin(text.c_str());
  qn::currnt::ERROR_FLAG_32.put(1);
  qn::currnt::MESSAGE_NUMBER.put(qn::msgno::NOT_FOUND);
  if (b.errmsg) b.errmsg(reinterpret_cast<const int32_t*>(qn::currnt::MESSAGE_NUMBER.ptr()));
}

// A memory fault of the emulated memory inside a chained routine: the
// engine's internal error, the command ended, the engine going on.  What
// the fault met goes to the log for whoever looks into it.
void memory_fault(const char* routine_name, const qn::MemFault& f) {
  Bound& b = bound();
  // The precision in "%8.8s" stops the read after 8 characters, since the routine name need not be
  // terminated.
  if (b.debugf) b.debugf("CHAIN: %8.8s ended by %s", routine_name, f.what());
  qn::currnt::ERROR_FLAG_32.put(1);
  qn::currnt::MESSAGE_NUMBER.put(qn::msgno::MEMORY_FAULT);
  if (b.errmsg) b.errmsg(reinterpret_cast<const int32_t*>(qn::currnt::MESSAGE_NUMBER.ptr()));
}

// Declared ahead because CHAIN uses it and its definition follows CHAIN.
void call(RoutineFn* fn, const char* routine_name);

// Replaces the first two letters of a module name in place: QNSHARE becomes PRSHARE in mode 2 and
// LPSHARE in mode 3. While the ENVIR block has no far address the mode counts as 0 and the name
// stays as it is.
void apply_run_mode(char* name) {
  int32_t mode = 0;
  if (qn::block_far(qn::Blk::ENVIR) != 0) mode = qn::envir::RUN_MODE.get();
  if (mode == 2) std::memcpy(name, "PR", 2);
  else if (mode == 3) std::memcpy(name, "LP", 2);
}

}  // namespace

namespace qn::host {

// An index out of range simply counts as not loaded. The two accessors below make no such check,
// so their callers must pass a valid index.
bool chain_module_loaded(int index) {
  return index >= 0 && index < kChainModules && MOD_LOADED.get(module_entry(index)) != 0;
}
uint16_t chain_module_handle(int index) { return MOD_HANDLE.get(module_entry(index)); }
const char* chain_module_name(int index) { return module_name(index); }

// Turns the code handle from _PROC_ADDR into a host address; null means the module or the entry
// was not found.
void* bind_native(const char* entry, const char* module) {
  uint32_t h = 0;
  if (_PROC_ADDR(entry, module, &h) != 0) return nullptr;
  return reinterpret_cast<void*>(code::get(h));
}

void* bind_reported_native(const char* entry, const char* module) {
  uint32_t h = 0;
  // Zero is success here; anything else is the far address of the failure name, which goes into
  // the message.
  uint32_t failure = _PROC_ADDR(entry, module, &h);
  if (failure == 0) return reinterpret_cast<void*>(code::get(h));
  const uint8_t* name = mem::ptr(failure, 1);
  char text[200];
  std::snprintf(text, sizeof text, "Can't load %s in %s from %s", entry, module,
                name ? reinterpret_cast<const char*>(name) : "");
  ui::message_box(0, text, "Loader Error", ui::MB_OK | ui::MB_ICONSTOP);
  return nullptr;
}

}  // namespace qn::host

QN_EXPORT uint16_t DOSLOADMODULE(char* failure_name, uint16_t size, const char* module_name,
                                 uint16_t* handle) {
  char name[133];
  // At most 128 characters are kept, which leaves room in the 133 bytes for ".DLL" and the
  // terminator.
  std::snprintf(name, 129, "%s", module_name ? module_name : "");
  size_t n = std::strlen(name);
  if (n < 4 || std::strcmp(name + n - 4, ".DLL") != 0) std::strcat(name, ".DLL");
  uint16_t h = qn::mod::load(name);
  // As with the Windows loader, values up to 32 are error codes and not handles.
  if (h > 32) {
    if (handle) *handle = h;
    return 0;
  }
  if (handle) *handle = 0;
  if (failure_name && size > 0) {
    std::strncpy(failure_name, module_name ? module_name : "", size);
    // strncpy writes no terminator when the name fills the buffer, so the last byte is set here.
    failure_name[size - 1] = 0;
  }
  switch (qn::mod::last_shortage()) {
    case qn::mod::Shortage::Memory: return 8;        // not enough memory
    case qn::mod::Shortage::Descriptors: return 84;  // out of structures
    case qn::mod::Shortage::None: break;
  }
  return 2;
}

QN_EXPORT uint16_t DOSGETMODHANDLE(const char* module_name, uint16_t* handle) {
  // The handle is stored even when the lookup fails, so the caller then finds 0 in it.
  uint16_t h = qn::mod::handle(module_name);
  if (handle) *handle = h;
  return h != 0 ? 0 : 126;
}

QN_EXPORT uint16_t DOSGETPROCADDR(uint16_t handle, const char* entry_name, uint32_t* entry) {
  uint32_t h = qn::mod::proc(handle, entry_name);
  // On failure the caller's entry is left untouched.
  if (h == 0) return 127;
  if (entry) *entry = h;
  return 0;
}

QN_EXPORT uint16_t DOSFREEMODULE(uint16_t handle) {
  qn::mod::release(handle);
  return 0;
}

QN_EXPORT uint16_t DOSGETMODNAME(uint16_t handle, uint16_t size, char* buffer) {
  std::string name = qn::mod::file_name(handle);
  // A name that does not fit with its terminator is refused, not cut: 10 characters need a size of
  // at least 11. Nothing is written in that case.
  if (name.empty() || buffer == nullptr || name.size() + 1 > size) return 6;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

// Finds an entry point, loading the module only if it has no handle yet. Success is 0; failure is
// the far address of one shared buffer, so its text must be used before another call overwrites
// it. A module loaded here is not marked in the module table, so FREECHAINS does not release it.
QN_EXPORT uint32_t _PROC_ADDR(const char* entry_name, const char* module_name, uint32_t* entry) {
  Tables& t = tables();
  uint16_t h = 0;
  if (DOSGETMODHANDLE(module_name, &h) != 0) {
    char* buf = reinterpret_cast<char*>(t.failure.p);
    if (DOSLOADMODULE(buf, 64, module_name, &h) != 0) return t.failure.fp;
  }
  uint32_t e = 0;
  if (DOSGETPROCADDR(h, entry_name, &e) != 0) return t.failure.fp;
  if (entry) *entry = e;
  return 0;
}

// Runs a routine by its name of 8 characters, padded with blanks. Module and entry are resolved on
// the first call and then taken from the tables. Failures are reported through fail, and the
// caller gets no result value.
QN_EXPORT void CHAIN(const char* routine_name, const void* unused) {
  Bound& b = bound();
  if (!b.services) {
    b.services = true;
    b.popwin = qn::host::bind<PopwinFn>("POPWIN", "QNCORE");
    b.debugf = qn::host::bind<DebugfFn>("_DEBUGF", "QNKEYIN");
    b.errmsg = qn::host::bind<ErrmsgFn>("ERRMSG", "QNCORE");
  }
  int found = -1;
  // A null name skips the search and ends in the "not implemented" message.
  for (int i = 0; i < qn::host::kChainRoutines && routine_name; ++i) {
    if (std::memcmp(table_routine_name(i), routine_name, 8) == 0) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    std::string text = " Function          not implemented.  Press ENTER to continue. ";
    // The blanks from position 10 on are the slot for the name; the text before it is exactly 10
    // characters long.
    if (routine_name) std::memcpy(&text[10], routine_name, 8);
    fail(text);
    return;
  }
  uint8_t* re = routine_entry(found);
  int m = RT_MODULE.get(re);
  uint8_t* me = module_entry(m);
  char* mname = module_name(m);
  if (b.debugf) b.debugf("CHAIN is now calling -> %8.8s in %s.DLL", routine_name, mname);
  if (MOD_LOADED.get(me) == 0) {
    // Must come before the load, because the changed name is the one to be loaded and shown in the
    // messages below.
    apply_run_mode(mname);
    char failure[16];
    uint16_t h = 0;
    if (DOSLOADMODULE(failure, sizeof failure, mname, &h) != 0) {
      // A module that is there but cannot be loaded for want of memory or
      // of file descriptors is not missing: said as such, and the engine
      // ends in order, since it cannot go on without it.
      switch (qn::mod::last_shortage()) {
        case qn::mod::Shortage::Memory:
          fail(std::string(" Not enough memory to load ") + mname + ".DLL.");
          throw qn::EngineExit{1, true};
        case qn::mod::Shortage::Descriptors:
          fail(std::string(" Too many open files to load ") + mname + ".DLL.");
          throw qn::EngineExit{1, true};
        case qn::mod::Shortage::None: break;
      }
      fail(std::string(" ") + mname + ".DLL is missing.");
      return;
    }
    // Recorded only after a successful load, so a module reported as missing is tried again on the
    // next call.
    MOD_HANDLE.set(me, h);
    MOD_LOADED.set(me, 1);
  }
  // The export name is the routine name without its trailing blanks. The ninth byte stays zero and
  // ends a name of full length.
  char entry[9] = {};
  for (int i = 0; i < 8 && routine_name[i] != ' '; ++i) entry[i] = routine_name[i];
  // This routine is exported under another name. LINK_CMD has 8 characters and just fits with its
  // terminator.
  if (std::strcmp(entry, "LINK") == 0) std::strcpy(entry, "LINK_CMD");
  if (RT_ENTRY.get(re) == 0) {
    uint32_t e = 0;
    if (DOSGETPROCADDR(MOD_HANDLE.get(me), entry, &e) != 0) {
      fail(std::string(" Missing procedure ") + entry + " in " + mname + ".DLL");
      return;
    }
    RT_ENTRY.set(re, e);
  }
  RoutineFn* fn = qn::code::as<RoutineFn>(RT_ENTRY.get(re));
  // Exists only while a QNDESIGN routine runs. Being declared outside the try block, it is still
  // in place while memory_fault reports, and it is destroyed on every way out of CHAIN.
  std::optional<qn::key::DesignerKeyboard> designer;
  // Comparing 9 characters takes in the terminator, so only the whole name matches. A prefix
  // changed by the run mode does not match.
  if (strncasecmp(mname, "QNDESIGN", 9) == 0) designer.emplace();
  try {
    call(fn, routine_name);
  } catch (const qn::MemFault& f) {
    memory_fault(routine_name, f);
  }
}

namespace {

// Runs a chained routine; the parser and the transaction run keep the
// COMMON areas they share with the engine as they found them.
void call(RoutineFn* fn, const char* routine_name) {
  Bound& b = bound();
  // The blank is part of the comparison, so a longer name that merely begins with MODPAR or TRANCT
  // takes the plain path.
  if (std::memcmp(routine_name, "MODPAR ", 7) == 0 || std::memcmp(routine_name, "TRANCT ", 7) == 0) {
    if (!b.modify) {
      b.modify = true;
      b.comsave = qn::host::bind<ComFn>("_COMSAVE", "QNUPDATE");
      b.comrestore = qn::host::bind<ComRestoreFn>("_COMRESTORE", "QNUPDATE");
    }
    uint8_t* save = static_cast<uint8_t*>(std::calloc(1, 268));
    if (b.comsave) b.comsave(save);
    try {
      fn();
    } catch (...) {
      if (b.comrestore) b.comrestore(save);
      std::free(save);
      throw;
    }
    if (b.comrestore) b.comrestore(save);
    std::free(save);
    return;
  }
  fn();
}

}  // namespace

// Releases the modules that CHAIN loaded and returns both tables to their unloaded state, so the
// next CHAIN loads and looks up again.
QN_EXPORT int16_t FREECHAINS() {
  for (int i = 0; i < qn::host::kChainModules; ++i) {
    uint8_t* me = module_entry(i);
    if (MOD_LOADED.get(me)) DOSFREEMODULE(MOD_HANDLE.get(me));
    MOD_LOADED.set(me, 0);
    MOD_HANDLE.set(me, 0);
  }
  // Cached entries belong to the modules just released, so they must be cleared too; otherwise
  // CHAIN would skip the lookup and use a stale one.
  for (int i = 0; i < qn::host::kChainRoutines; ++i) RT_ENTRY.set(routine_entry(i), 0);
  return 0;
}

QN_EXPORT int16_t UNLOADDLLS() { return 1; }
