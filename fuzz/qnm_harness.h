// The compiled-procedure harness the QNM targets share: the engine set up
// with a small procedure of one COMPUTE read by the default reader (its
// elements in a case record of its own) compiled by CSUPX into FUZZ.QNM,
// the seed; and the file an input makes of it.  The first input byte
// chooses the form: even, the
// rest of the input is the whole file; odd, the seed patched by the rest
// taken three bytes at a time (offset, low then high, and the new byte),
// the last patch's offset also cutting the file when the first byte's
// second bit is set.  The layout and access stamps of the header are
// always the seed's, so the reader goes on past them; and unless the
// first byte's third bit is set the file's digest is computed afresh, so
// that the checks behind the digest are fuzzed too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_harness.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/core_memory.h"
#include "qn/exit.h"
#include "qn/iaddr.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/qnm_digest.h"
#include "qn/qualified_names.h"
#include "qn/win.h"

namespace fuzz::qnm {

using Routine = void();

using Comctm = void(const int32_t*, const int32_t*, uint8_t*, int32_t*);

inline void ignore(const char*, size_t) {}

// A statement that runs on past its line gets "END".
inline bool give_line() {
  if (qn::key::pending() != 0) return false;
  char end[] = "END\r";
  KEYBOARD(qn::key::TYPE, end);
  return true;
}

inline void add_field(const char* text, const char* fmt) {
  uint8_t name[12], format[8];
  std::memset(name, ' ', 12);
  std::memcpy(name, text, std::strlen(text));
  std::memset(format, ' ', 8);
  std::memcpy(format, fmt, std::strlen(fmt));
  const int32_t segment = 1;
  const uint8_t flag = 0;
  SETFLD(name, format, &segment, &flag);
}

// The procedure of the seed: "COMPUTE X/D12.2 = SALARY * 2;" on the main
// line after the reserved input element (kind 29, the default reader, so
// that a run of it reads transactions), its COMPUTE element (kind 15, the
// handle at its byte 4) the last of a case record without CASE
// statements; the run's limits and its input kind as the parser sets them.
inline void build_procedure(Comctm* comctm) {
  const std::string line = "X/D12.2 = SALARY * 2;";
  std::memset(qn::currnt::LINE_AREA.ptr(), ' ', qn::currnt::LINE_AREA.len);
  std::memcpy(qn::currnt::LINE_AREA.ptr(), line.data(), line.size());
  qn::currnt::SCAN_POSITION_32.put(0);
  qn::currnt::CHARS_LEFT_32.put(int32_t(line.size()));
  const int32_t kind = 1, segment = 0;
  uint8_t map[8];
  int32_t status = -1;
  comctm(&kind, &segment, map, &status);
  const int32_t handle = qn::parms::MAIN_COMPUTE.get();
  if (status != 0 || handle == 0) std::abort();
  qn::parms::MAIN_COMPUTE.put(0);
  int32_t bytes = 200, iaddr = 0, rc = 1;
  CGETCR(&bytes, &iaddr, &rc);
  if (rc != 0) std::abort();
  uint8_t* record = qn::ia::ptr(uint32_t(iaddr), uint32_t(bytes));
  std::memset(record, 0, size_t(bytes));
  constexpr uint32_t kDirectory = 80, kForm = 120, kElement = 140;
  qn::st<uint16_t>(record, kDirectory, uint16_t(kForm / 2 + 1));
  qn::st<uint16_t>(record, kDirectory + 2, uint16_t(kElement / 2 + 1));
  qn::st<int16_t>(record, kForm, 29);
  qn::st<int16_t>(record, kForm + 4, 1);
  qn::st<int16_t>(record, kForm + 10, int16_t(kForm / 2 + 1));
  qn::st<int16_t>(record, kElement, 15);
  qn::st<int32_t>(record, kElement + 4, handle);
  qn::crtstr::RECORD_BLOCK_ADDRESS.put(uint32_t(iaddr));
  qn::crtstr::RECORD_BLOCK_SIZE.put(bytes);
  qn::crtstr::CASE_RECORD_INDEX.put(int32_t((uint32_t(iaddr) - IADDR(qn::block_far(qn::Blk::CORE))) / 2));
  // The run's limits as the parser sets them: every transaction from the
  // first, a checkpoint every 1000.
  qn::parms::START_TRANSACTION.put(0);
  qn::parms::TRANSACTION_LIMIT.put(110000000);
  qn::parms::CHECKPOINT_INTERVAL.put(1000);
  // Transactions are typed lines.
  qn::recdes::SOURCE_MODE.put(3);
  std::memcpy(qn::currnt::PROCEDURE_CONTEXT.ptr(), qn::bins::MEMORY_CONTEXT.ptr(), qn::bins::MEMORY_CONTEXT.len);
  std::memset(qn::bins::MEMORY_CONTEXT.ptr(), 0, qn::bins::MEMORY_CONTEXT.len);
}

inline constexpr size_t kStampFrom = 50, kStampTo = 66;

inline std::string read_all(const char* name) {
  std::string out;
  FILE* f = std::fopen(name, "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

inline void write_all(const char* name, const std::string& bytes) {
  FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The engine, its modules and the seed: the private directory made from
// `dir` (a mkdtemp template), QNUPDATE's module (for the caller's own
// entries), CSUPX and CLDRX bound, the seed compiled and loaded once.
struct Engine {
  qn::mod::hmodule update = 0;
  Routine* csupx = nullptr;
  Routine* cldrx = nullptr;
  std::string seed;
  int32_t base_fields = 0;
};

inline Engine start(char* dir) {
  Engine e;
  fuzz::enter_private_dir(dir);
  setenv("TMPDIR", dir, 1);
  fuzz::take_modules_from(dir, QUARN_FUZZ_MODULES);
  // The message file, for the refusals the field rebuild shows.
  write_all("QRNERR.BIN", read_all(QUARN_FUZZ_DATA "/QRNERR.BIN"));
  fuzz::setup();
  qn::mod::hmodule share = 0;
  if (qn::mod::load_user("QNSCREEN") == 0 || qn::mod::load_user("QNKEYIN") == 0 ||
      (share = qn::mod::load_user("QNSHARE")) == 0 || (e.update = qn::mod::load_user("QNUPDATE")) == 0) {
    std::fprintf(stderr, "%s\n", qn::mod::last_error().c_str());
    std::abort();
  }
  e.csupx = reinterpret_cast<Routine*>(qn::mod::sym(e.update, "CSUPX"));
  e.cldrx = reinterpret_cast<Routine*>(qn::mod::sym(e.update, "CLDRX"));
  auto* comctm = reinterpret_cast<Comctm*>(qn::mod::sym(share, "COMCTM"));
  if (!e.csupx || !e.cldrx || !comctm) std::abort();
  fuzz::silence_stdout();
  qn::console::set_writer(&ignore);
  qn::win::add_source(give_line);
  qn::envir::FIELD_CAPACITY.put(3072);
  qn::penvir::LONGEST_RECORD.put(0x6800);
  add_field("SALARY", "D12.2");
  qn::recdes::OWN_FIELDS.put(qn::recdes::FIELD_COUNT.get());
  e.base_fields = qn::recdes::FIELD_COUNT.get();
  std::memcpy(qn::bins::COMPILED_NAME.ptr(), "FUZZ    ", 8);
  std::memcpy(qn::recdes::DESCRIPTION_NAME.ptr(), "FUZZ    ", 8);
  // The parse enters QRCURRENT before the statements' own fields.
  add_field("QRCURRENT", "I4");
  build_procedure(comctm);
  qn::penvir::FORMS_STATE.put(qn::penvir::NO_FORMS);
  try {
    e.csupx();
  } catch (const qn::EngineExit&) {
    std::abort();
  }
  e.seed = read_all("FUZZ.QNM");
  if (e.seed.size() < 100 || qn::currnt::ERROR_FLAG.get() != 0) std::abort();
  // The seed must load: the reader and the writer agree.
  qn::recdes::FIELD_COUNT.put(e.base_fields);
  qn::penvir::KEEP_IN_MEMORY.put(0);
  e.cldrx();
  if (qn::currnt::ERROR_FLAG.get() != 0) std::abort();
  // The first input's load releases it.
  return e;
}

// The file an input makes of the seed (see the top of this file).
inline std::string file_of_input(const uint8_t* data, size_t size, const std::string& seed) {
  std::string file;
  if ((data[0] & 1) == 0) {
    file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    file = seed;
    size_t cut = file.size();
    for (size_t i = 1; i + 3 <= size; i += 3) {
      const size_t at = size_t(data[i] | data[i + 1] << 8);
      cut = at;
      if (at < file.size()) file[at] = char(data[i + 2]);
    }
    if ((data[0] & 2) != 0 && cut < file.size()) file.resize(cut);
  }
  if (file.size() >= kStampTo) std::memcpy(file.data() + kStampFrom, seed.data() + kStampFrom, kStampTo - kStampFrom);
  if ((data[0] & 4) == 0 && file.size() >= qn::qnm::DIGESTED_HEADER_BYTES) {
    const uint64_t digest = qn::qnm::file_digest(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    std::memcpy(file.data() + qn::qnm::DIGEST, &digest, qn::qnm::DIGEST_BYTES);
  }
  return file;
}

}  // namespace fuzz::qnm
