// The query command library: "? FILEDEF" (or "? FI") lists the file
// definitions of the DF table through the engine's QUFDF.  Other queries
// belong to facilities this system does not have: each is logged on
// the installation log ("QNQUERY: QUERY <word>: facility not present") and
// answered with message 10011 and the word.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "qn/log.h"
#include "qn/blocks/currnt.h"
#include "qn/chain.h"
#include "qn/library.h"
#include "qn/message_numbers.h"

QN_ENGINE_LIBRARY(QNQUERY)

namespace {

// The command engine's entries, bound by name: the engine loads this
// library, so it cannot link against it.
template <typename F>
F* engine(const char* entry) {
  return qn::host::bind<F>(entry, "QNCORE");
}

std::string current_word() {
  int32_t n = qn::currnt::WORD_LENGTH.get();
  if (n <= 0) return {};
  if (n > int32_t(qn::currnt::CURRENT_WORD.len)) n = qn::currnt::CURRENT_WORD.len;
  return std::string(reinterpret_cast<const char*>(qn::currnt::CURRENT_WORD.ptr()), static_cast<size_t>(n));
}

}  // namespace

QN_EXPORT void QUERY() {
  auto* next = engine<void()>("PCNEXTB");
  if (next == nullptr) return;
  qn::currnt::WORD_LENGTH.put(0);
  next();
  const std::string w = current_word();
  if (w == "FILEDEF" || w == "FI") {
    if (auto* list = engine<void()>("QUFDF")) list();
    return;
  }
  static std::set<std::string> told;  // each query once a run
  if (told.insert(w).second) qn::log::writef("QNQUERY: QUERY %s: facility not present", w.c_str());
  int32_t number = qn::msgno::COMMAND_NOT_SUPPORTED;
  if (auto* errmsg = engine<void(const int32_t*)>("ERRMSG")) errmsg(&number);
}
