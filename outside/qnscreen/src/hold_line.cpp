// The hold line: the line of text the engine holds for the user, shown in
// a framed box over the bottom of the screen.  The box either waits for a
// key and gives the screen back, or stays up until the next call takes it
// down; the screen under it is kept by the module meanwhile.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/chain.h"
#include "qn/virtual_screen.h"

namespace {

using namespace qn;
using screen::kCells;
using screen::kColumns;
using screen::kRows;

// The box: reverse colours, three rows ending just above the status row.
constexpr uint8_t kBox = 0x70;
constexpr int kTop = kRows - 4;
constexpr int kTextRoom = kColumns - 4;

std::vector<uint8_t>& under() {
  static std::vector<uint8_t> cells;
  return cells;
}

void put(int row, int column, const std::string& t) {
  std::string raw;
  for (char c : t) {
    raw.push_back(c);
    raw.push_back(char(kBox));
  }
  const int16_t fn = screen::WRITE_CELLS, n = int16_t(t.size()), at = int16_t(row * kColumns + column);
  SCREEN(&fn, raw.data(), &n, &at);
}

void save_screen() {
  under().assign(2 * kCells, 0);
  const int16_t fn = screen::READ_CELLS, n = int16_t(kCells), at = 0;
  SCREEN(&fn, under().data(), &n, &at);
}

void restore_screen() {
  if (under().empty()) return;
  const int16_t fn = screen::WRITE_CELLS, n = int16_t(kCells), at = 0;
  SCREEN(&fn, under().data(), &n, &at);
  under().clear();
}

void draw(std::string t) {
  // A text wider than the box shows its start and a ">" where it goes on.
  if (int(t.size()) > kTextRoom) t = t.substr(0, size_t(kTextRoom - 1)) + ">";
  const int width = std::max<int>(int(t.size()), 20) + 4;
  const int left = (kColumns - width) / 2;
  t.resize(size_t(width - 4), ' ');
  put(kTop, left, "+" + std::string(size_t(width - 2), '-') + "+");
  put(kTop + 1, left, "| " + t + " |");
  put(kTop + 2, left, "+" + std::string(size_t(width - 2), '-') + "+");
}

}  // namespace

QN_EXPORT void HOLDLO(const int16_t* function, int16_t* shown, const void*, const int16_t* length,
                      const uint8_t* text, const void*, int16_t* key, const int16_t* wait, int16_t* result) {
  *result = 1;
  if (*function != 0) return;
  // A line left up by the call before is taken down first.
  if (*shown != 0) {
    restore_screen();
    *shown = 0;
    if (*wait == 0) {
      *result = 0;
      return;
    }
  }
  const int n = std::clamp<int>(*length, 0, 255);
  std::string t;
  if (text != nullptr) t.assign(reinterpret_cast<const char*>(text), size_t(n));
  if (const size_t nul = t.find('\0'); nul != std::string::npos) t.resize(nul);
  save_screen();
  draw(t);
  *result = 0;
  if (*wait == 0) {
    *shown = 1;
    return;
  }
  using KeyFn = int16_t();
  static KeyFn* get_key = host::bind<KeyFn>("GETKEY", "QNKEYIN");
  *key = get_key ? get_key() : 0;
  restore_screen();
}
