// Fuzzes the compiled-procedure reader CLDRX with NAME.QNM files made
// from the harness's seed (qnm_harness.h: a procedure of one COMPUTE, its
// relocations of every kind); with the first byte's third bit set the
// digest is left as the input made it and nearly every input is refused
// by it.
//
// What must hold: no crash, no sanitizer report, no read outside an area;
// CLDRX either sets the error flag (message 11, 12 or 10 shown) or loads
// the procedure whole, and then every pointer of the loaded structures
// lies in what was loaded (the reader checks that itself; the next
// input's load releases the procedure again, which walks its chains).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qnm_harness.h"

namespace {

using namespace fuzz::qnm;

Engine engine;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/cldrx_fuzzXXXXXX";
  engine = start(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  write_all("FUZZ.QNM", file_of_input(data, size, engine.seed));

  qn::penvir::KEEP_IN_MEMORY.put(0);
  qn::currnt::ERROR_FLAG.put(0);
  try {
    engine.cldrx();
  } catch (const qn::EngineExit&) {
    check(false);
  }
  const uint8_t failed = qn::currnt::ERROR_FLAG.get();
  check(failed == 0 || failed == 1);
  // A procedure in place is not released here: CLDRX keeps what it read
  // without keeping it in memory and releases it at the next load (here
  // the next input's), walking its chains; releasing it here as well
  // would release it twice.
  // The next input starts afresh.
  std::memset(qn::bins::MEMORY_CONTEXT.ptr(), 0, qn::bins::MEMORY_CONTEXT.len);
  std::memset(qn::block_ptr(qn::Blk::CRTSTR, 0, qn::block_size(qn::Blk::CRTSTR)), 0, qn::block_size(qn::Blk::CRTSTR));
  std::memset(qn::block_ptr(qn::Blk::PARMS, 0, qn::block_size(qn::Blk::PARMS)), 0, qn::block_size(qn::Blk::PARMS));
  std::memcpy(qn::recdes::DESCRIPTION_NAME.ptr(), "FUZZ    ", 8);
  std::memcpy(qn::bins::COMPILED_NAME.ptr(), "FUZZ    ", 8);
  qn::recdes::FIELD_COUNT.put(engine.base_fields);
  qn::recdes::ADDED_FIELDS.put(0);
  const int32_t one = 1;
  int32_t rc = 0;
  RESZHEADCM(&one, &rc);
  return 0;
}
