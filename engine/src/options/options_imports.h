// What the options, the profile and inherited-state steps, the verb
// support routines and FILEDEF call elsewhere.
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
#include "qn/handoff.h"
#include "qn/qualified_names.h"
#include "qn/messages.h"


namespace qn::optimp {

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
