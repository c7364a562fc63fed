// The stand-ins the message tests export for engine routines that QNCORE
// does not have yet (see messages_standins.cpp), and what they record.
#pragma once
#include <cstdint>
#include <string>

#include "qn/mem.h"
#include "qn/module.h"

extern "C" {
void PCFDF(const uint8_t* ddname, const uint8_t* ntm_name, const uint8_t* record_format,
           const int16_t* record_length, const uint8_t* disposition, const int16_t* clear_flag,
           const uint8_t* device, const int16_t* upper_case, int16_t* return_code);
void CM2DOS(const uint8_t* ntm_name, char* out);
}

namespace qn::test::standins {

// The native directory whose QRNERR.BIN the file search finds ("" none).
extern std::string message_dir;
// The DOS path of ddname OFFLINE.
extern std::string offline_path;
// Calls of the file query, the screen clear and SYSPRINT's definition.
extern int file_queries;
extern int screen_clears;
extern int sysprint_definitions;

}  // namespace qn::test::standins

namespace qn::test {

// The engine's own routine of that name when QNCORE has one, else the
// stand-in.
template <typename F>
F* engine_routine(const char* name, F* standin) {
  void* own = mod::sym(mod::load("QNCORE"), name);
  return own != nullptr ? reinterpret_cast<F*>(own) : standin;
}

}  // namespace qn::test
