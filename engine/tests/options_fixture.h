// What the tests of the options, the CVT vector, the user libraries, the
// inherited state and FILEDEF share: an engine with its COMMON blocks in a
// directory of its own (its current directory and its settings), and
// CHKCMD run on a start-up text as the start-up builds it in BINS2.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_loader.h"
#include "qn/commons.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "temp_dir.h"

namespace optest {

namespace fs = std::filesystem;

struct Engine : ::testing::Test {
  // A short directory: the engine's file definitions hold paths of up to
  // 64 characters.
  qn::test::TempDir temp{"qnopt-", "/tmp"};
  std::string dir = temp.path();
  std::string old_cwd;
  qn::test::Host* host = nullptr;

  void SetUp() override {
    fs::create_directories(dir + "/windir");
    ::setenv("QUARN_WINDIR", (dir + "/windir").c_str(), 1);
    for (const char* v : {"TEMP", "QRNTEMP", "QRNSORT"}) ::unsetenv(v);
    old_cwd = fs::current_path().string();
    fs::current_path(dir);
    qn::dos::reload_drives();
  }
  void TearDown() override {
    fs::current_path(old_cwd);
    delete host;
  }

  // The blocks, with QNCORE given this program's pointer table.
  void start_host() {
    host = new qn::test::Host;
    ASSERT_EQ(host->docomminit(1), 0);
    qn::test::core_fn<void(const uint8_t*)>("QNCORE")(qn::commons());
    // Without a main program the load path is the current directory; the
    // box that says so is not the test's.
    qn::ui::clear_boxes();
  }

  void put(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }

  // The start-up text in BINS2 (a length byte, the text, zero bytes).
  uint8_t* text_area(const std::string& text) {
    uint8_t* b = qn::block_ptr(qn::Blk::BINS2, 0, 4096);
    std::memset(b, 0, 4096);
    b[0] = static_cast<uint8_t>(text.size() & 0xFF);
    std::memcpy(b + 1, text.data(), text.size());
    return b;
  }
  std::string text_now() {
    const uint8_t* b = qn::block_ptr(qn::Blk::BINS2, 0, 4096);
    return std::string(reinterpret_cast<const char*>(b + 1));
  }

  // CHKCMD on the text; what it wrote to the console.
  std::string chkcmd(const std::string& text) {
    uint8_t* area = text_area(text);
    testing::internal::CaptureStdout();
    qn::test::core_fn<void(uint8_t*)>("CHKCMD")(area);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  template <typename F>
  F* core(const char* name) {
    return qn::test::core_fn<F>(name);
  }
};

inline std::string bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace optest
