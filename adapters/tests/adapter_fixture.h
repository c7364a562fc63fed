// Test support for QNADAPT: an engine with its COMMON blocks and CVT
// vector in a directory of its own, and QNADAPT loaded by name as the
// engine's modules load it; its exports bound by name with the types
// their headers give them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "options_fixture.h"
#include "qn/console.h"
#include "qn/module.h"

namespace adapt_test {

struct Adapter : optest::Engine {
  qn::mod::hmodule adapt = 0;

  void SetUp() override {
    optest::Engine::SetUp();
    start_host();
    // CHKCMD fills the CVT vector and publishes it under "CVTADDR ".
    chkcmd("");
    adapt = qn::mod::load("QNADAPT");
    ASSERT_NE(adapt, 0) << qn::mod::last_error();
  }

  template <typename F>
  F* fn(const char* name) {
    void* p = qn::mod::sym(adapt, name);
    EXPECT_NE(p, nullptr) << "QNADAPT has no export " << name;
    return reinterpret_cast<F*>(p);
  }

  // The value a mailbox holds (0 when absent).
  uint32_t mailbox(const char* name8) {
    int32_t value = 0, not_found = 0;
    core<void(const uint8_t*, int32_t*, int32_t*)>("_MBXRD")(reinterpret_cast<const uint8_t*>(name8), &value,
                                                             &not_found);
    return not_found ? 0 : uint32_t(value);
  }

  // What f wrote to the console and to standard output.
  static std::string& console_text() {
    static std::string text;
    return text;
  }
  static void gather(const char* text, size_t n) { console_text().append(text, n); }
  static std::string output_of(const std::function<void()>& f) {
    console_text().clear();
    qn::console::set_writer(&gather);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    qn::console::set_writer(nullptr);
    return console_text() + out;
  }
};

inline std::string word8(const std::string& s) {
  std::string w = s.substr(0, 8);
  w.resize(8, ' ');
  return w;
}

}  // namespace adapt_test

// An export of QNADAPT bound by the declaration of its header.
#define ADAPT(name) fn<decltype(name)>(#name)
