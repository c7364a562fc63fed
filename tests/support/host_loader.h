// Test support: QNHOST loaded by its module name through the platform's
// module loader, the way the main program loads it, and its exports bound
// by name.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/commons.h"
#include "qn/module.h"
#include "qn/msgbox.h"

namespace qn::test {

struct Host {
  mod::hmodule module = 0;

  Host() {
    ui::set_quiet(true);
    // The engine finds its data files (the message file, the verb file)
    // along its search paths; the quarn program finds them in its own
    // directory, the installation directory.  A test program lives
    // elsewhere, so the installation directory is its QRNLOAD directory
    // (in DOS form, drive C: being /) unless the test names another.
#ifdef QUARN_DIR
    if (std::getenv("QRNLOAD") == nullptr) {
      std::string dos = std::string("C:") + QUARN_DIR;
      for (char& c : dos)
        if (c == '/') c = '\\';
      ::setenv("QRNLOAD", dos.c_str(), 0);
    }
#endif
    module = mod::load("QNHOST");
  }

  template <typename F>
  F* fn(const char* name) const {
    void* p = mod::sym(module, name);
    if (p == nullptr) ADD_FAILURE() << "QNHOST has no export " << name;
    return reinterpret_cast<F*>(p);
  }

  // Allocates the blocks (row 0 global memory, 1 the 32-bit services)
  // and takes the resulting pointer table as this program's own copy.
  int16_t docomminit(int16_t row) const {
    int16_t rc = fn<int16_t(int16_t)>("_DOCOMMINIT")(row);
    refresh();
    return rc;
  }

  void refresh() const { fn<void(uint8_t*)>("_GET_COMMONS")(commons()); }
};

template <typename F>
inline F* core_fn(const char* name) {
  mod::hmodule h = mod::load("QNCORE");
  void* p = mod::sym(h, name);
  if (p == nullptr) ADD_FAILURE() << "QNCORE has no export " << name;
  return reinterpret_cast<F*>(p);
}

}  // namespace qn::test
