// The user's screen: the cells of the last form a MODIFY run drew, kept so
// that the debugger can show them (MOVSCN) over its own output until a key
// is pressed, and then put back what was there.
#include <cstring>
#include <vector>

#include "qn/chain.h"
#include "qn/share_input.h"

namespace qn::share {

namespace {

constexpr int kUserCells = 25 * 80;
std::vector<uint8_t>& kept() {
  static std::vector<uint8_t> cells;
  return cells;
}

}  // namespace

void keep_user_screen(const uint8_t* cells, int32_t n) {
  if (cells == nullptr || n <= 0) {
    kept().clear();
    return;
  }
  kept().assign(cells, cells + std::min<int32_t>(n, 2 * kUserCells));
}

}  // namespace qn::share

constexpr int kCells = 25 * 80;
using ScreenFn = void(const int16_t*, ...);
using GetkeyFn = int16_t();

QN_EXPORT void MOVSCN() {
  auto* scr = qn::host::bind<ScreenFn>("SCREEN", "QNSCREEN");
  auto* getkey = qn::host::bind<GetkeyFn>("GETKEY", "QNKEYIN");
  if (scr == nullptr) return;
  std::vector<uint8_t> saved(2 * kCells, 0), shown = qn::share::kept();
  shown.resize(2 * kCells, 0);
  // Cells never drawn show as blanks.
  for (size_t i = 0; i < shown.size(); i += 2)
    if (shown[i] == 0) shown[i] = ' ', shown[i + 1] = 0x07;
  const int16_t read = 0x05, write = 0x01, n = kCells, at = 0;
  scr(&read, saved.data(), &n, &at);
  scr(&write, shown.data(), &n, &at);
  // A key, and a second when the first is an extended key's NUL.
  if (getkey) {
    const int16_t key = getkey();
    if (key == 0) getkey();
  }
  scr(&write, saved.data(), &n, &at);
}
