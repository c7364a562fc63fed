// Fuzzes the screen designer's report blocks: the input (after its first
// byte) is a procedure file; the block locator scans it in RPAINT mode,
// the RPAINT reader reads each block it found (at most four) into the
// sections, and the RPAINT writer saves it again in place, which the
// reader reads back.  The keyboard answers a field-length prompt with 7
// and Enter, and any message with a key.
//
// What must hold: no crash and no read past a line or a row's text; the
// blocks found lie in the file in order, each ending after it starts; a
// read leaves painted rows of at most 128 cells in the sections' lines, fields on
// them inside 128 columns, request rows within section 1, at most 101
// temporary fields; a block the writer saved is found and read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "block.h"
#include "canvas.h"
#include "engine_harness.h"
#include "fields.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/recdes.h"
#include "qn/clib.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/win.h"
#include "rows_paint.h"
#include "rows_rpaint.h"
#include "rpaint_canvas.h"
#include "screen.h"

namespace {

using fuzz::setup;
using namespace qn::design;

std::string dir;
int waits = 0;

bool give_key() {
  if (qn::key::pending() != 0) return false;
  ++waits;
  check(waits < 2000);
  uint8_t rec[qn::key::RECORD_BYTES] = {};
  qn::key::CHAR.set(rec, waits % 2 == 1 ? '7' : 13);
  qn::key::SCAN.set(rec, 0);
  KEYBOARD(qn::key::PUT, rec);
  return true;
}

std::string dos_of(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

void check_canvas() {
  // Painted rows hold at most 128 cells; a request row is a file line
  // (at most 199 characters) as it stands.
  const Section& request = rpaint_sections().sections[kRequestSection];
  for (int i = 0; i < kCanvasLines; ++i) {
    const bool request_row = i >= request.first_line && i < request.first_line + request.line_count;
    check(line_length(i) >= 0 && line_length(i) <= (request_row ? 199 : kRpaintRowCells));
  }
  for (int k = 0; k < field_count(); ++k) {
    const FieldEntry f = field_get(k);
    check(f.line >= 1 && f.line <= 190);
    check(f.column + f.width <= kRpaintRowCells);
  }
  check(rpaint_sections().request_rows >= 0 && rpaint_sections().request_rows <= 40);
  check(temp_next() >= 1 && temp_next() <= kMaxTemporaryFields + 1);
}

void fresh_run() {
  run() = RunState{};
  reset_blocks();
  paint_rows() = PaintRows{};
  painter() = Painter{};
  colours() = PainterColours{};
  allocate(10);
  check(load_message_file());
  check(load_fixed_texts());
  canvas_start();
  rpaint_start();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/rpaint_block_fuzzXXXXXX";
  fuzz::enter_private_dir(pattern);
  dir = pattern;
  setenv("QRNLOAD", QUARN_FUZZ_DATA, 1);
  fuzz::take_modules_from(pattern, QUARN_FUZZ_MODULES);
  setup();
  if (qn::mod::load_user("QNSCREEN") == 0 || qn::mod::load_user("QNKEYIN") == 0) {
    std::fprintf(stderr, "%s\n", qn::mod::last_error().c_str());
    std::abort();
  }
  fuzz::silence_stdout();
  qn::win::add_source(give_key);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = dir + "/F.QEX";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  waits = 0;
  qn::headcm::DESIGN_MODE.put(1);
  qn::recdes::OWN_FIELDS.put(0);
  fresh_run();

  // The locator over the file.
  check(set_target_path(dos_of(path), "001"));
  blocks().source = _FOPEN(dos_of(path).c_str(), "rb+");
  check(blocks().source != 0);
  const int found = locate_blocks();
  check((found == 1) == (blocks().count > 0));
  uint32_t after = 0;
  for (int i = 0; i < blocks().count; ++i) {
    const uint8_t* n = qn::mem::at(block_at(i), blocknode::BYTES);
    const uint32_t start = blocknode::START.get(n), end = blocknode::END.get(n);
    check(start >= after);
    check(end > start && end <= size - 1);
    after = end;
  }
  close_block_files();

  // The reader over each block, and the writer in place.
  const int blocks_found = blocks().count;
  for (int i = 0; i < std::min(blocks_found, 4); ++i) {
    reset_blocks();
    check(set_target_path(dos_of(path), "001"));
    if (read_block_rpaint(true, i, 0) != 1) continue;
    check_canvas();
    if (save_block_rpaint() == 1) {
      // The block saved is read again.
      reset_blocks();
      check(set_target_path(dos_of(path), "001"));
      const int asked = waits;
      check(read_block_rpaint(true, i, 0) == 1 || waits > asked);
      check_canvas();
    }
  }
  close_block_files();
  release_chain();
  std::filesystem::remove(dir + "/F.BAK");
  return 0;
}
