// Inside QNVSAMX: the adapter context of one file as both entries keep it
// (module.cpp): the read entry VSAMX and the command routine VSAMXCMD
// (command.cpp).  A context is reached from the engine's blocks only
// through its 16-byte stub (qn/xfile/vsamx.h).
#pragma once
#include <cstdint>
#include <string>

#include "context.h"
#include "qn/mem.h"

namespace qn::xfile {

struct Context {
  uint16_t stub = 0;  // selector of its stub
  int32_t error_code = 0;
  uint8_t* request_block = nullptr;
  // The first call failed: get calls answer -100 until the end of use.
  bool failed = false;
  // The file's model: its descriptors, keys and access plan.
  FileContext model;
};

template <typename F>
uint8_t* resolve(const uint8_t* block, F field, uint32_t bytes) {
  return block == nullptr ? nullptr : mem::ptr(field.get(block), bytes);
}

// A new context and its stub; nullptr when memory runs out.
Context* create();
// The context a stub's far pointer names; nullptr for anything else.
Context* find(farptr stub_pointer);
// Ends the driver's use of the file and frees the context and its stub:
// 0, or 4 when the driver could not write back or close (said).
int32_t release(Context* c);
// Reports adapter message n (fverr of driver.cpp) and keeps its code in
// the context; without a context in the request's error area alone.
void fverr(Context* c, uint8_t* request_block, int32_t n, int32_t length1, const char* text1, int32_t length2,
           const char* text2);
// The file's 8-character name from the field-description block.
std::string file_name(const uint8_t* request_block);
// fvstp over the blocks the interface request block names, in read mode
// (0) or command mode (1): 0, or 1 with the build's first error kept.
int32_t build_model(Context* c, uint8_t* request_block, int32_t command_mode);
// "Facility not present" for an entry's call, logged once a run.
void not_present(Context* c, uint8_t* request_block, const char* entry);

}  // namespace qn::xfile
