// Every test of the translator runs with the engine's blocks made as the
// host makes them, QNCORE started on them and QNADAPT started as the
// engine's modules start it, so that its messages reach the terminal.
#include <gtest/gtest.h>

#include <memory>

#include "host_loader.h"
#include "qn/commons.h"
#include "qn/module.h"

namespace {

class EngineStarted : public ::testing::Environment {
 public:
  void SetUp() override {
    host_ = std::make_unique<qn::test::Host>();
    ASSERT_EQ(host_->docomminit(1), 0);
    qn::test::core_fn<void(const uint8_t*)>("QNCORE")(qn::commons());
    void* refresh = qn::mod::sym(qn::mod::load("QNADAPT"), "QNADAPT");
    ASSERT_NE(refresh, nullptr);
    reinterpret_cast<void (*)(const uint8_t*)>(refresh)(qn::commons());
  }

 private:
  std::unique_ptr<qn::test::Host> host_;  // lives as long as the program
};

const auto* const kStarted = ::testing::AddGlobalTestEnvironment(new EngineStarted);

}  // namespace
