// Test support for the parser's pieces: the COMMON blocks allocated by
// QNHOST with QNCORE's table refreshed, a small description (segments and
// field count), and what the engine wrote gathered from the console and
// standard output.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/console.h"

namespace qn::test {

inline std::string parse_console;
inline void parse_capture(const char* text, size_t n) { parse_console.append(text, n); }

struct ParseTest : ::testing::Test {
  Blocks blocks;

  void SetUp() override {
    parse_console.clear();
    console::set_writer(&parse_capture);
  }
  void TearDown() override { console::set_writer(nullptr); }

  static void description(int16_t segments, int32_t fields) {
    levcm::SEGMENT_COUNT.put(segments);
    recdes::OWN_FIELDS.put(fields);
    recdes::FIELD_COUNT.put(fields);
  }

  // Runs f with what the engine writes gathered.
  template <typename F>
  std::string written(F&& f) {
    testing::internal::CaptureStdout();
    f();
    std::string out = parse_console + testing::internal::GetCapturedStdout();
    parse_console.clear();
    return out;
  }
};

}  // namespace qn::test
