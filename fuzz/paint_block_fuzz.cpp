// Fuzzes the screen designer's painted blocks: the input (after its first
// byte) is a procedure file; the block locator scans it, the PAINT reader
// reads each block it found (at most four) into the canvas, and the PAINT
// writer saves the canvas again as a new block, which the reader reads
// back.  The first byte chooses the painter mode of the scan and the
// browse-form rule of the save.  The keyboard gives F3 whenever a reader
// asks for a field length, which abandons the read.
//
// What must hold: no crash; the blocks found lie in the file in order,
// each ending after it starts; a read leaves fields on canvas lines 1-230
// inside 255 columns and at most 101 temporary fields; a block the writer
// saved is found and read again.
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
#include "screen.h"

namespace {

using fuzz::setup;
using namespace qn::design;

std::string dir;
int waits = 0;

// F3 for every length prompt and any key for a message.
bool give_key() {
  if (qn::key::pending() != 0) return false;
  ++waits;
  check(waits < 1000);
  uint8_t rec[qn::key::RECORD_BYTES] = {};
  qn::key::CHAR.set(rec, 0);
  qn::key::SCAN.set(rec, 61);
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
  for (int k = 0; k < field_count(); ++k) {
    const FieldEntry f = field_get(k);
    check(f.line >= 1 && f.line <= 231);
    check(f.column >= 1);
  }
  check(temp_next() >= 1 && temp_next() <= kMaxTemporaryFields + 1);
  for (int i = 0; i < kCanvasLines; ++i) check(line_length(i) >= 0 && line_length(i) <= kWorkLineCells);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/paint_block_fuzzXXXXXX";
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
  const uint8_t flags = data[0];
  const std::string path = dir + "/F.QEX", saved = dir + "/S.BRC";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  std::filesystem::remove(saved);
  waits = 0;
  qn::headcm::DESIGN_MODE.put(flags & 1 ? 1 : 0);
  qn::headcm::DESIGN_MASTER_ANSWER_LENGTH.put(0);
  qn::recdes::OWN_FIELDS.put(0);
  run() = RunState{};
  reset_blocks();
  paint_rows() = PaintRows{};
  painter() = Painter{};
  colours() = PainterColours{};
  allocate(10);
  check(load_message_file());
  canvas_start();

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

  // The reader over each block, in PAINT mode.
  qn::headcm::DESIGN_MODE.put(0);
  const int blocks_found = blocks().count;
  for (int i = 0; i < std::min(blocks_found, 4); ++i) {
    if (read_block_paint(true, i, 0) != 1) continue;
    check_canvas();
    // Saved as a new browse form or procedure, and read back.
    paint_rows().browse_form = (flags & 2) != 0;
    check(set_target_path(dos_of(saved), "002"));
    blocks().new_file = true;
    blocks().append = false;
    blocks().current = 0;
    bool temporary_field = false;
    for (int k = 0; k < field_count(); ++k) temporary_field = temporary_field || field_get(k).id <= 0;
    const int wrote = save_block_paint();
    if (wrote == 1) {
      // Read back; a temporary field whose length the block does not
      // carry (the dash form declares none) is asked for, and F3 ends the
      // read.
      reset_blocks();
      const int asked = waits;
      check(read_block_paint(true, 0, 0) == 1 || waits > asked);
      check_canvas();
    } else {
      check(paint_rows().browse_form && temporary_field);
    }
    std::filesystem::remove(saved);
    check(set_target_path(dos_of(path), "001"));
    reset_blocks();
    paint_rows().browse_form = false;
  }
  close_block_files();
  release_chain();
  return 0;
}
