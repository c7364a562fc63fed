// Fuzzes compiled procedures as LOAD and RUN take them: each NAME.QNM
// file is loaded and kept in memory (LOAD QNM: CLDRX with the keep flag
// set, which registers the procedure), run from memory (RUN: CLDRX with
// the flag clear, which takes it over from its registry node) and its
// transactions run (TRANCT over a few typed data lines), run again
// from its file without keeping it (RUN of a procedure not loaded, its
// memory released at the next load), and unloaded (LOAD DELETE *: every
// node freed, each releasing the procedure's memory through its chains).
// The seed and the forms of an input are the harness's (qnm_harness.h).
//
// What must hold: no crash, no sanitizer report, no memory fault leaving
// a routine; each load either sets the error flag or loads the procedure
// whole; a file refused by LOAD is refused by RUN too, and a procedure
// LOAD kept runs from memory; after the unload the registry is empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/chain.h"
#include "qnm_harness.h"

namespace {

using namespace fuzz::qnm;

using Qrcomp = uint32_t(const int16_t*, const void*);
Qrcomp* qrcomp = nullptr;
Engine engine;

// The transaction run of the procedure loaded, as the engine runs it
// after RUN: the record layer set up and the run chained (CHAIN keeps the
// COMMON pointer table around the run and ends a run that meets a memory
// fault with the engine's internal error, as for a user), a few data
// lines typed (a good value, a line of no field, a bad value, a word
// alone) and the end of the data.
void run_transactions() {
  static const char* const lines[] = {"SALARY=1500,$\r", "$\r", "SALARY=ABC,$\r", "X\r", "END\r"};
  KEYBOARD(qn::key::FLUSH, nullptr);
  for (const char* l : lines) {
    char t[32];
    std::snprintf(t, sizeof t, "%s", l);
    KEYBOARD(qn::key::TYPE, t);
  }
  try {
    qn::currnt::ERROR_FLAG.put(0);
    CHAIN("MODSET  ", nullptr);
    if (qn::currnt::ERROR_FLAG.get() == 0) CHAIN("TRANCT  ", nullptr);
  } catch (const qn::EngineExit&) {
    check(false);
  }
  KEYBOARD(qn::key::FLUSH, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/qnmload_fuzzXXXXXX";
  engine = start(dir);
  qrcomp = reinterpret_cast<Qrcomp*>(qn::mod::sym(engine.update, "QRCOMP"));
  if (!qrcomp) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string file = file_of_input(data, size, engine.seed);
  write_all("FUZZ.QNM", file);

  // One load of the procedure in the way asked; the error flag after it.
  auto load = [](int16_t keep) {
    qn::penvir::KEEP_IN_MEMORY.put(keep);
    // A loaded procedure brings its own file name and suffix (RECDES bytes
    // 28-47, the master's name among them): the command that runs the
    // next one names its master again.
    std::memcpy(qn::recdes::DESCRIPTION_NAME.ptr(), "FUZZ    ", 8);
    qn::currnt::ERROR_FLAG.put(0);
    try {
      engine.cldrx();
    } catch (const qn::EngineExit&) {
      check(false);
    }
    const uint8_t failed = qn::currnt::ERROR_FLAG.get();
    check(failed == 0 || failed == 1);
    // The procedure's memory context goes back where the run keeps it.
    std::memset(qn::bins::MEMORY_CONTEXT.ptr(), 0, qn::bins::MEMORY_CONTEXT.len);
    qn::recdes::FIELD_COUNT.put(engine.base_fields);
    qn::recdes::ADDED_FIELDS.put(0);
    return failed;
  };
  const uint8_t loaded = load(1);
  const int16_t first = 0;
  const bool kept = qrcomp(&first, nullptr) != 0;
  // LOAD keeps what it loaded, and nothing else.
  check(kept == (loaded == 0));
  if (kept) {
    // RUN takes it from memory, without reading the file.
    write_all("FUZZ.QNM", "");
    check(load(0) == 0);
    // And runs its transactions: the data lines go through the loaded
    // procedure's case logic, its COMPUTE and its TYPE texts.
    run_transactions();
  }
  // Unloaded: every node goes, releasing what it holds.
  const int16_t unload = 7;
  qrcomp(&unload, "*");
  check(qrcomp(&first, nullptr) == 0);
  // RUN from the file, not kept: refused as LOAD refused it.
  write_all("FUZZ.QNM", file);
  check(load(0) == loaded);

  // The next input starts afresh.
  std::memset(qn::block_ptr(qn::Blk::CRTSTR, 0, qn::block_size(qn::Blk::CRTSTR)), 0, qn::block_size(qn::Blk::CRTSTR));
  std::memset(qn::block_ptr(qn::Blk::PARMS, 0, qn::block_size(qn::Blk::PARMS)), 0, qn::block_size(qn::Blk::PARMS));
  std::memcpy(qn::recdes::DESCRIPTION_NAME.ptr(), "FUZZ    ", 8);
  std::memcpy(qn::bins::COMPILED_NAME.ptr(), "FUZZ    ", 8);
  const int32_t one = 1;
  int32_t rc = 0;
  RESZHEADCM(&one, &rc);
  return 0;
}
