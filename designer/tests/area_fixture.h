// The painter run of canvas_fixture.h for the area and drawing commands:
// the PAINT view on screen rows 0-19, and an operation run while its
// message window is watched on the screen.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "area.h"
#include "entry.h"
#include "canvas_fixture.h"
#include "linedraw.h"
#include "view.h"

namespace qn::design::test_support {

struct AreaPainted : Painted {
  void SetUp() override {
    Painted::SetUp();
    area_state() = AreaState{};
    clipboard_reset();
    draw_state() = DrawState{};
  }
  // Runs op with `after` typed first and answers whether op read those
  // keys: a message window waits for one key, and the key typed after
  // them is the next one read.
  bool shows_while(const std::string& text, const std::function<void()>& op, const std::vector<Key>& after = {kEsc}) {
    (void)text;  // the message's text, for the reader of the test
    type(after);
    type({ch('k')});
    op();
    const int next = read_key_scan();
    EXPECT_EQ(next, int(uint8_t('k'))) << text;
    return next == 'k';
  }
  void cursor(int row, int column) { scr_set_cursor(row, column); }
  std::string screen_text(int row, int column, int n) { return rows()[size_t(row)].substr(size_t(column), size_t(n)); }
};

}  // namespace qn::design::test_support
