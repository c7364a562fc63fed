// The routine loader: command routines found by their 8-character names in
// a fixed routine table over a table of 24 modules, each module loaded
// once, each entry bound once and called with no arguments; and the
// OS/2-style module services the rest of QNHOST uses.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

QN_EXPORT void CHAIN(const char* routine_name, const void* unused);
QN_EXPORT int16_t FREECHAINS();
QN_EXPORT int16_t UNLOADDLLS();
// Null on success; else a far pointer to the name of the module that could
// not be loaded.  *entry receives the entry's code handle.
QN_EXPORT uint32_t _PROC_ADDR(const char* entry_name, const char* module_name, uint32_t* entry);
QN_EXPORT uint16_t DOSLOADMODULE(char* failure_name, uint16_t size, const char* module_name,
                                 uint16_t* handle);
QN_EXPORT uint16_t DOSGETMODHANDLE(const char* module_name, uint16_t* handle);
QN_EXPORT uint16_t DOSGETPROCADDR(uint16_t handle, const char* entry_name, uint32_t* entry);
QN_EXPORT uint16_t DOSFREEMODULE(uint16_t handle);
QN_EXPORT uint16_t DOSGETMODNAME(uint16_t handle, uint16_t size, char* buffer);

namespace qn::host {

inline constexpr int kChainModules = 24;
inline constexpr int kChainRoutines = 56;

// Module table entry i: loaded flag and handle (for UPDATEALLCOMMONS).
bool chain_module_loaded(int index);
uint16_t chain_module_handle(int index);
const char* chain_module_name(int index);

// Binds an entry by name in a module (loading it when needed) and returns
// it as a native function, nullptr when it cannot be had.
template <typename F>
F* bind(const char* entry, const char* module);
QN_API void* bind_native(const char* entry, const char* module);

template <typename F>
inline F* bind(const char* entry, const char* module) {
  return reinterpret_cast<F*>(bind_native(entry, module));
}

// As bind, but an entry that cannot be had is shown as the loader shows
// it: the box "Can't load <entry> in <module> from <what failed>".
QN_API void* bind_reported_native(const char* entry, const char* module);
template <typename F>
inline F* bind_reported(const char* entry, const char* module) {
  return reinterpret_cast<F*>(bind_reported_native(entry, module));
}

}  // namespace qn::host
