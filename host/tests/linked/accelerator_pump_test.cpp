// QNHOST's pump (_GOODWINDOWAPP) offers each message to the pre-translate
// filters, so a library's accelerators work while the engine runs.
#include <gtest/gtest.h>

#include <vector>

#include "host_loader.h"
#include "qn/accel.h"
#include "qn/win.h"

using namespace qn;

namespace {

// Everything frame_proc was sent in the current pass, in order of arrival; the loop below empties
// it before each pass.
std::vector<win::Msg> got;

int32_t frame_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  got.push_back(win::Msg{w, m, wp, lp, 0});
  return win::def_window_proc(w, m, wp, lp);
}

// Ctrl+F stands for command 16408.
const accel::Entry kKeys[] = {{accel::FVIRTKEY | accel::FCONTROL, 'F', 16408}};
const accel::Table kTable("PUMPTEST", 16385, kKeys);

win::hwnd g_frame = 0;
accel::haccel g_table = 0;
// The filter is a plain function pointer, so frame and table are globals. A true result means that
// the message was used up, and the pump then does not deliver the key.
bool accel_filter(win::Msg& m) { return accel::translate(g_frame, g_table, m); }

TEST(HostPump, AnAcceleratorFilterRunsInsideGoodWindowApp) {
  test::Host host;
  auto* good_window_app = host.fn<int16_t()>("_GOODWINDOWAPP");
  ASSERT_NE(good_window_app, nullptr);
  win::WndClass c;
  c.name = "pump_frame";
  c.proc = &frame_proc;
  ASSERT_TRUE(win::register_class(c));
  g_frame = win::create_window("pump_frame", "", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE, 0, 0, 640, 480, 0, 1);
  // Key events go to the window with the focus, so the frame needs it before the first key.
  win::set_focus(g_frame);
  g_table = accel::load("PUMPTEST", 16385);
  ASSERT_NE(g_table, 0);

  // The second pass is the control: without the filter the same keys must arrive as an ordinary
  // WM_KEYDOWN.
  for (bool with_filter : {true, false}) {
    if (with_filter) win::add_filter(&accel_filter);
    got.clear();
    win::key_event(win::VK_CONTROL, 0x1D, false, true);
    win::key_event('F', 0x21, false, true);
    // Pumped while Ctrl and F are still down, before the releases are queued.
    good_window_app();
    win::key_event('F', 0x21, false, false);
    win::key_event(win::VK_CONTROL, 0x1D, false, false);
    good_window_app();
    size_t commands = 0, keys = 0;
    for (const win::Msg& m : got) {
      // The 1 in the high word of lparam marks a command that came from an accelerator.
      if (m.message == win::WM_COMMAND && m.wparam == 16408 && m.lparam == 1u << 16) ++commands;
      if (m.message == win::WM_KEYDOWN && m.wparam == 'F') ++keys;
    }
    EXPECT_EQ(commands, with_filter ? 1u : 0u) << with_filter;
    EXPECT_EQ(keys, with_filter ? 0u : 1u) << with_filter;
    if (with_filter) win::remove_filter(&accel_filter);
  }
}

}  // namespace
