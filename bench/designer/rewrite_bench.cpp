// designer_rewrite_bench: the safe rewrite of a painted block in a large
// procedure.  A QEX of 20 MB (2 MB with --short) holds one report block
// in its middle; each round reads the block into the canvas, changes one
// cell and saves it (the save is timed) through the safe rewrite (head copied, block written,
// tail copied, backup linked, temporary renamed), beside `cp` + `mv` of
// the same file done in-process (a copy to a temporary and a rename).
// Prints the median milliseconds of each over alternated rounds and their
// ratio (save / copy); the file is checked to have kept its head and tail.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "block.h"
#include "canvas.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/headcm.h"
#include "qn/commons.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "rows_rpaint.h"
#include "rpaint_canvas.h"
#include "screen.h"

namespace {

using namespace qn;
using namespace qn::design;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string dos_of(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

bool start_engine() {
  ui::set_quiet(true);
  std::string dos = std::string("C:") + QUARN_DIR;
  for (char& c : dos)
    if (c == '/') c = '\\';
  ::setenv("QRNLOAD", dos.c_str(), 0);
  const mod::hmodule host = mod::load("QNHOST");
  auto* init = host ? reinterpret_cast<int16_t (*)(int16_t)>(mod::sym(host, "_DOCOMMINIT")) : nullptr;
  auto* get = host ? reinterpret_cast<void (*)(uint8_t*)>(mod::sym(host, "_GET_COMMONS")) : nullptr;
  if (!init || !get || init(1) != 0) return false;
  get(commons());
  auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNCORE"), "QNCORE"));
  if (!refresh || mod::load("QNSCREEN") == 0 || mod::load("QNKEYIN") == 0) return false;
  refresh(commons());
  envir::COLOUR_SCREEN_16.put(1);
  headcm::DESIGN_MODE.put(1);
  return true;
}

// One read, one changed cell, one save (the save timed into *ms); false
// when either failed.
bool save_round(const std::string& path, int round, double* ms) {
  run() = RunState{};
  reset_blocks();
  painter() = Painter{};
  colours() = PainterColours{};
  allocate(10);
  if (!load_message_file() || !load_fixed_texts()) return false;
  canvas_start();
  rpaint_start();
  if (!set_target_path(dos_of(path), "001") || read_block_rpaint(true, 0, 0) != 1) return false;
  const uint8_t cell[2] = {uint8_t('0' + round % 10), 0x07};
  line_store(0, cell, 1);
  canvas_show(view().top_line, true);
  const Clock::time_point t = Clock::now();
  const int saved = save_block_rpaint();
  *ms = ms_since(t);
  close_block_files();
  release_chain();
  return saved == 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_form = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  const size_t half = (short_form ? 1u : 10u) << 20;
  const int rounds = short_form ? 3 : 7;
  if (!start_engine()) {
    std::fprintf(stderr, "designer_rewrite_bench: the engine did not start\n");
    return 1;
  }
  char dir_pattern[] = "/tmp/designer-rewrite-XXXXXX";
  if (mkdtemp(dir_pattern) == nullptr) return 1;
  const std::string dir = dir_pattern, path = dir + "/BIG.QEX";
  std::string filler;
  while (filler.size() < half) filler += "-TYPE A LINE OF THE PROCEDURE AROUND THE REPORT, KEPT AS IT IS\r\n";
  const std::string block = "TABLE FILE EMP\r\n-*RPAINT START\r\n\"x\"\r\nPRINT LAST_NAME\r\n-*RPAINT SCREEN 2\r\nEND\r\n";
  {
    std::ofstream out(path, std::ios::binary);
    out << filler << block << filler;
  }
  std::vector<double> save_ms, copy_ms;
  for (int r = 0; r < rounds; ++r) {
    double ms = 0;
    if (!save_round(path, r, &ms)) {
      std::fprintf(stderr, "designer_rewrite_bench: the save failed\n");
      return 1;
    }
    save_ms.push_back(ms);
    const Clock::time_point t1 = Clock::now();
    std::filesystem::copy_file(path, dir + "/COPY", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(dir + "/COPY", dir + "/MOVED");
    copy_ms.push_back(ms_since(t1));
  }
  // The head and the tail are the file's own still.
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool kept = text.compare(0, filler.size(), filler) == 0 &&
                    text.compare(text.size() - filler.size(), filler.size(), filler) == 0;
  const double save = median(save_ms), copy = median(copy_ms);
  std::printf("safe rewrite of %zu MB: save %.1f ms, cp + mv %.1f ms, ratio %.2f%s\n", (2 * half) >> 20, save,
              copy, copy > 0 ? save / copy : 0.0, kept ? "" : " (the file lost its head or tail)");
  std::filesystem::remove_all(dir);
  return kept ? 0 : 1;
}
