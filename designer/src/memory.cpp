/*
 * Hands out zero-filled blocks of the core pool and keeps them on a doubly linked chain. GETCOR
 * and FRECOR work with pool offsets while the chain holds far pointers, so each block is converted
 * on the way in and out. allocate writes the links that release and release_chain later follow.
 * Once a request fails, out-of-memory mode changes both allocate and release for the rest of the
 * run.
 */
#include "memory.h"

#include <cstring>

#include "frame.h"
#include "messages.h"
#include "qn/blocks/smcm.h"
#include "qn/commons.h"
#include "qn/core_memory.h"

namespace qn::design {

namespace {

// Each 64 KiB moves the selector one step: offset 0x12345 becomes one step up, offset 0x2345.
// core_offset_of reverses this.
farptr far_of_core(int32_t offset) {
  const uint16_t sel = fpsel(block_far(Blk::CORE));
  return mkfp(uint16_t(sel + (uint32_t(offset) >> 16) * mem::kSelStep), uint16_t(offset & 0xFFFF));
}

int32_t core_offset_of(farptr p) {
  const uint32_t unit = uint32_t(fpsel(p) - fpsel(block_far(Blk::CORE))) / mem::kSelStep;
  return int32_t(unit << 16 | fpoff(p));
}

uint8_t* header(farptr h) { return mem::at(h, chain::HEADER_BYTES); }

// The pool is exhausted: out-of-memory mode for the rest of the run, the
// notice (message 50 when the screen was modified, else 51) once, one key,
// then the end of the run.  The chain stays as it is until the entry
// routine's clean-up, so the main routine's report keeps its texts.
[[noreturn]] void memory_exhausted() {
  RunState& st = run();
  // Set before the window opens, so an allocation made for the notice uses the emergency area and
  // does not come back here.
  st.out_of_memory = true;
  const farptr text = st.modified ? st.msg50 : st.msg51;
  if (text != 0) {
    const int w = open_message_window(text, 5, false);
    read_key();
    close_window(w);
  }
  end_run();
}

}  // namespace

farptr allocate(uint32_t n) {
  RunState& st = run();
  if (st.out_of_memory) {
    // With 3990 bytes used, 10 more fit and 11 end the run.
    if (st.emergency_used + n > chain::EMERGENCY_BYTES) end_run();
    const farptr p = mem::add(smcm::DESIGN_EMERGENCY.far(), st.emergency_used);
    if (n > 0) std::memset(mem::at(p, n), 0, n);
    st.emergency_used = uint16_t(st.emergency_used + n);
    return p;
  }
  int32_t size = int32_t(n + chain::OVERHEAD), where = 0, rc = 1;
  // rc starts at 1, so an oversized request fails without a call to GETCOR.
  if (size <= coremem::kMaxBlock) GETCOR(&size, &where, &rc);
  if (rc != 0) memory_exhausted();
  const farptr h = far_of_core(where);
  uint8_t* hp = mem::at(h, uint32_t(size));
  std::memset(hp, 0, size_t(size));
  chain::SIZE.set(hp, uint16_t(size));
  chain::OLDER.set(hp, st.chain_head);
  chain::NEWER.set(hp, h);
  if (st.chain_head != 0) chain::NEWER.set(header(st.chain_head), h);
  st.chain_head = h;
  return mem::add(h, chain::HEADER_BYTES);
}

void release(farptr p) {
  RunState& st = run();
  if (p == 0 || st.out_of_memory) return;
  const farptr h = mem::add(p, -int64_t(chain::HEADER_BYTES));
  uint8_t* hp = header(h);
  const farptr older = chain::OLDER.get(hp), newer = chain::NEWER.get(hp);
  if (newer == h) {
    st.chain_head = older;
    // The older neighbour is now the newest and must point to itself, which is how release_chain
    // knows where to stop.
    if (older != 0) chain::NEWER.set(header(older), older);
  } else {
    chain::OLDER.set(header(newer), older);
    if (older != 0) chain::NEWER.set(header(older), newer);
  }
  int32_t size = chain::SIZE.get(hp), where = core_offset_of(h), rc = 0;
  FRECOR(&size, &where, &rc);
}

void release_chain() {
  RunState& st = run();
  if (st.chain_head == 0) return;
  farptr h = st.chain_head;
  while (chain::OLDER.get(header(h)) != 0) h = chain::OLDER.get(header(h));
  while (true) {
    uint8_t* hp = header(h);
    // Read before FRECOR, after which the header is no longer ours.
    const farptr newer = chain::NEWER.get(hp);
    int32_t size = chain::SIZE.get(hp), where = core_offset_of(h), rc = 0;
    FRECOR(&size, &where, &rc);
    if (newer == h) break;
    h = newer;
  }
  st.chain_head = 0;
}

int chain_length() {
  int n = 0;
  for (farptr h = run().chain_head; h != 0; h = chain::OLDER.get(header(h))) ++n;
  return n;
}

}  // namespace qn::design
