// What the options, the profile and inherited-state steps, the verb
// support routines and FILEDEF call elsewhere.
//
// Routines of the engine that are not in this tree yet are declared weak:
// while one is absent its address is null and the caller says so in the
// engine's "not implemented" form and goes on.  When a routine arrives its
// declaration here loses the weak mark or moves to its owner's header.
//
// Entries of the outside modules (QNSTUB, QNVIEWSV, QNFORM) are bound by
// name when first needed (outside()); a missing one is reported once with
// the routine loader's words and the caller goes on.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "qn/api.h"
#include "qn/chain.h"
#include "qn/engine_exit.h"
#include "qn/external_programs.h"
#include "qn/qualified_names.h"
#include "qn/messages.h"

#define QN_OPT_WEAK extern "C" __attribute__((weak, visibility("default")))

// The pipe verb (the DDE hand-off).
QN_OPT_WEAK void PCPIPE();

namespace qn::optimp {

// Says that an engine routine is absent, as the command loop does.
inline void absent(const char* routine) {
  char text[80];
  std::snprintf(text, sizeof text, "Function %-8.8s not implemented.\nPress ENTER to continue.", routine);
  POPWIN(text);
}

// Reports a missing outside entry, once per entry.
inline void missing(const char* entry, const char* module) {
  static std::string reported;
  std::string key = std::string(module) + "." + entry + ";";
  if (reported.find(key) != std::string::npos) return;
  reported += key;
  std::string text = std::string(" Missing procedure ") + entry + " in " + module + ".DLL";
  POPWIN(text.c_str());
}

// An entry of an outside module, bound by name on first use; null (and
// reported) when the module or the entry is missing.
template <typename F>
F* outside(const char* entry, const char* module) {
  F* f = host::bind<F>(entry, module);
  if (f == nullptr) missing(entry, module);
  return f;
}

}  // namespace qn::optimp
