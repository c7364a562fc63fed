// Test support for the adapter services: the engine's blocks made as the
// host makes them, QNCORE started on them, and field descriptors, buffers
// and texts laid out in emulated memory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/clib.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/mem.h"

namespace qn::test {

// A block of emulated memory, freed with the object.
struct Area {
  uint32_t fp = 0;
  uint8_t* p = nullptr;
  explicit Area(uint32_t size) {
    const uint16_t sel = mem::alloc(size);
    fp = mkfp(sel, 0);
    p = mem::ptr(fp, size);
  }
  ~Area() {
    if (fp) mem::free(fpsel(fp));
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
};

struct Format {
  int16_t type, length;
  int16_t decimals = 0;
};

// A field descriptor array built field by field.
struct Fields {
  std::vector<uint8_t> bytes;
  int add(const char* name, Format actual, int16_t external_offset, Format display, int16_t internal_offset,
          uint16_t attributes = 0) {
    const size_t at = bytes.size();
    bytes.resize(at + adapt::fd::kBytes, 0);
    uint8_t* d = bytes.data() + at;
    std::memset(d, ' ', adapt::fd::NAME_BYTES);
    std::memcpy(d, name, std::min(std::strlen(name), size_t(adapt::fd::NAME_BYTES)));
    adapt::fd::ACTUAL_TYPE.set(d, actual.type);
    adapt::fd::ACTUAL_LENGTH.set(d, actual.length);
    adapt::fd::ACTUAL_DECIMALS.set(d, actual.decimals);
    adapt::fd::EXTERNAL_OFFSET.set(d, external_offset);
    adapt::fd::DISPLAY_TYPE.set(d, display.type);
    adapt::fd::DISPLAY_LENGTH.set(d, display.length);
    adapt::fd::DISPLAY_DECIMALS.set(d, uint8_t(display.decimals));
    adapt::fd::INTERNAL_OFFSET.set(d, internal_offset);
    adapt::fd::ATTRIBUTES.set(d, attributes);
    return int(bytes.size() / adapt::fd::kBytes);
  }
  const uint8_t* data() const { return bytes.data(); }
};

struct Services : ::testing::Test {
  Host host;
  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    core_fn<void(const uint8_t*)>("QNCORE")(commons());
    // QNADAPT's start-up, as the engine's modules start it.
    void* refresh = mod::sym(mod::load("QNADAPT"), "QNADAPT");
    ASSERT_NE(refresh, nullptr);
    reinterpret_cast<void (*)(const uint8_t*)>(refresh)(commons());
  }
};

inline std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

}  // namespace qn::test

namespace qn::test {

// Standard output of a call, as the adapter messages reach the terminal.
template <typename F>
std::string output_of(F&& f) {
  testing::internal::CaptureStdout();
  f();
  clib::flush_all();
  return testing::internal::GetCapturedStdout();
}

}  // namespace qn::test
