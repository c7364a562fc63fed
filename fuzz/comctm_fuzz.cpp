// Fuzzes the expression compiler COMCTM and the evaluator XQPOLV over a
// small description (a number, a text, an integer and a date field).  The
// first byte chooses the kind (COMPUTE, VALIDATE, value restriction) and
// the segment; the rest, up to its first line end, is the command line from
// the scan position; every further line is typed at the keyboard for the
// compiler to read when a statement runs on.  When the scanner asks for a
// line that is not there, it gets "END".
//
// What must hold: no crash; the status is 0 or one of the compiler's
// messages; on failure no handle slot changed; the scan position stays on
// the line; every block of the core chain is a statement block whose op
// list, read downwards to its 0 word, names only tokens inside the block
// with codes the compiled-procedure reader accepts; and running every chain
// gives 0, 1 or 2 and never writes outside the record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/core_memory.h"
#include "qn/exit.h"
#include "qn/expr_chain.h"
#include "qn/iaddr.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/qualified_names.h"
#include "qn/scanner.h"
#include "qn/win.h"

namespace {

using fuzz::setup;
using fuzz::table;

using Comctm = void(const int32_t*, const int32_t*, uint8_t*, int32_t*);
using Xqpolv = void(const int32_t*, int32_t*, uint8_t*, const uint8_t*);
using Rlcsa = void(const uint8_t*, const int16_t*, const int16_t*);
Comctm* comctm = nullptr;
Xqpolv* xqpolv = nullptr;
Rlcsa* rlcsa = nullptr;
int32_t base_fields = 0;

void ignore(const char*, size_t) {}

int waits = 0;
bool give_line() {
  if (qn::key::pending() != 0) return false;
  ++waits;
  check(waits < 1000);
  char end[] = "END\r";
  KEYBOARD(qn::key::TYPE, end);
  return true;
}

void add_field(const char* name, const char* format) {
  uint8_t n[12], f[8];
  std::memset(n, ' ', 12);
  std::memcpy(n, name, std::strlen(name));
  std::memset(f, ' ', 8);
  std::memcpy(f, format, std::strlen(format));
  const int32_t segment = 1;
  const uint8_t flag = 0;
  SETFLD(n, f, &segment, &flag);
}

// The slots COMCTM may fill.
std::vector<int32_t> slots() {
  std::vector<int32_t> s = {qn::parms::MAIN_COMPUTE.get(), qn::parms::MAIN_VALIDATE.get()};
  for (uint32_t k = 1; k <= 64; ++k) s.push_back(qn::parms::MATCH_HANDLE.at(k).get());
  return s;
}

void check_chain() {
  using namespace qn::exprchain;
  int blocks = 0;
  for (uint32_t b = qn::bins::CORE_CHAIN.get(); b != 0; ++blocks) {
    check(blocks < 10000);
    const uint8_t* head = qn::ia::ptr(b, OP_AREA);
    const uint32_t size = BLOCK_SIZE.get(head);
    check(size >= OP_AREA + OP_HEADER_BYTES && BLOCK_KIND.get(head) == kStatementBlock);
    const uint8_t* blk = qn::ia::ptr(b, size);
    const uint8_t* op = blk + OP_AREA;
    const uint32_t op_bytes = size - OP_AREA;
    uint32_t at = OP_LIST_LAST.get(op);
    for (int k = 0; at != 0; ++k) {
      check(k < 4000 && at + 2 <= op_bytes);
      const uint16_t token = qn::ld<uint16_t>(op + at);
      if (token == 0) break;
      check(token + TOKEN_BYTES <= op_bytes);
      const uint8_t code = TOKEN_OP.get(op + token);
      check(code != 0 && code != 6 && code != 7 && code != 10 && code <= 50);
      at -= 2;
    }
    b = NEXT_BLOCK.get(blk);
  }
}

}  // namespace


extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/comctm_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  setenv("TMPDIR", dir, 1);
  fuzz::take_modules_from(dir, QUARN_FUZZ_MODULES);
  setup();
  qn::mod::hmodule share = 0;
  if (qn::mod::load_user("QNSCREEN") == 0 || qn::mod::load_user("QNKEYIN") == 0 ||
      (share = qn::mod::load_user("QNSHARE")) == 0) {
    std::fprintf(stderr, "%s\n", qn::mod::last_error().c_str());
    std::abort();
  }
  comctm = reinterpret_cast<Comctm*>(qn::mod::sym(share, "COMCTM"));
  xqpolv = reinterpret_cast<Xqpolv*>(qn::mod::sym(share, "XQPOLV"));
  rlcsa = reinterpret_cast<Rlcsa*>(qn::mod::sym(share, "RLCSA"));
  if (!comctm || !xqpolv || !rlcsa) std::abort();
  fuzz::silence_stdout();
  qn::console::set_writer(&ignore);
  qn::win::add_source(give_line);
  qn::envir::FIELD_CAPACITY.put(3072);
  qn::penvir::LONGEST_RECORD.put(0x6800);
  add_field("SALARY", "D12.2");
  add_field("NAME", "A15");
  add_field("GRADE", "I3");
  add_field("HIRED", "I6YMD");
  base_fields = qn::recdes::FIELD_COUNT.get();
  qn::recdes::OWN_FIELDS.put(base_fields);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> lines(1);
  for (size_t i = 1; i < size && lines.size() < 16; ++i) {
    if (data[i] == '\n' || data[i] == '\r')
      lines.emplace_back();
    else if (lines.back().size() < 256)
      lines.back().push_back(char(data[i]));
  }
  KEYBOARD(qn::key::FLUSH, nullptr);
  waits = 0;
  for (size_t k = 1; k < lines.size(); ++k) {
    std::string t = lines[k].substr(0, 80) + "\r";
    KEYBOARD(qn::key::TYPE, t.data());
  }
  std::memset(qn::currnt::LINE_AREA.ptr(), ' ', qn::currnt::LINE_AREA.len);
  std::memcpy(qn::currnt::LINE_AREA.ptr(), lines[0].data(), lines[0].size());
  qn::currnt::SCAN_POSITION_32.put(0);
  qn::currnt::CHARS_LEFT_32.put(int32_t(lines[0].size()));
  qn::currnt::LINE_STATUS.put(0);

  const int32_t kind = data[0] % 3 + 1, segment = (data[0] >> 2) % 3;
  uint8_t map[8];
  int32_t status = -1;
  const std::vector<int32_t> before = slots();
  try {
    comctm(&kind, &segment, map, &status);
  } catch (const qn::EngineExit&) {
    return 0;
  }
  static const int32_t kKnown[] = {0, 206, 406, 412, 420, 451, 471, 239, 336, 338};
  bool known = false;
  for (int32_t k : kKnown) known = known || status == k;
  check(known);
  if (status != 0) check(slots() == before);
  const int32_t pos = qn::currnt::SCAN_POSITION_32.get();
  check(pos >= 0 && pos <= 256);
  check_chain();

  uint8_t present[384], segments[8];
  std::memset(present, 0xFF, sizeof present);
  std::memset(segments, 0xC0, sizeof segments);
  for (int32_t h : slots()) {
    if (h == 0) continue;
    int32_t result = -1;
    xqpolv(&h, &result, present, segments);
    check(result >= 0 && result <= 2);
  }

  // The next input starts afresh: no chains, the description's own fields,
  // no case names.
  const int16_t nine = 9;
  rlcsa(reinterpret_cast<const uint8_t*>("        "), &nine, &nine);
  qn::parms::MAIN_COMPUTE.put(0);
  qn::parms::MAIN_VALIDATE.put(0);
  for (uint32_t k = 1; k <= 64; ++k) qn::parms::MATCH_HANDLE.at(k).put(0);
  qn::recdes::FIELD_COUNT.put(base_fields);
  if (qn::crtstr::CASE_NAME_REF_ADDRESS.get() != 0) {
    int32_t bytes = 12 * qn::crtstr::CASE_NAME_REF_CAPACITY.get(), address = int32_t(qn::crtstr::CASE_NAME_REF_ADDRESS.get()), rc = 0;
    YFRECR(&bytes, &address, &rc);
  }
  qn::crtstr::CASE_NAME_REF_ADDRESS.put(0);
  qn::crtstr::CASE_NAME_REFS.put(0);
  qn::crtstr::CASE_NAME_REF_CAPACITY.put(0);
  qn::currnt::SCAN_POSITION_32.put(0);
  qn::currnt::CHARS_LEFT_32.put(0);
  qn::currnt::LINE_STATUS.put(0);
  KEYBOARD(qn::key::FLUSH, nullptr);
  return 0;
}
