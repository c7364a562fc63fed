// The caption of the main program's frame: the title text and the
// current directory.
#include <cstring>
#include <string>

#include "console_internal.h"
#include "qn/console.h"
#include "qn/dosname.h"
#include "qn/gdi.h"
#include "qn/host_data.h"
#include "qn/win.h"

namespace qn::console::detail {
namespace {

// Size of the whole area, terminating zero included, which is why REFRESHTITLEBAR reads at most
// 255 characters of it.
constexpr int kTitleSize = 256;

// Made on the first call and the same afterwards, so the far address from GETVERSIONSTRING and the
// pointer from title_text reach the same bytes.
host::Area& title_area() {
  static host::Area a = host::host_data(kTitleSize);
  return a;
}

// The current drive and directory as the engine names them ("C:\WORK").
std::string current_directory() { return dos::full_current_dir(); }

int caption_width(win::hwnd frame, const std::string& text) {
  gdi::hdc dc = gdi::get_dc(frame);
  int w = gdi::text_extent(dc, text.data(), static_cast<int>(text.size()));
  gdi::release_dc(frame, dc);
  return w;
}

}  // namespace

char* title_text() { return reinterpret_cast<char*>(title_area().p); }

}  // namespace qn::console::detail

using namespace qn;

// Text written through this address shows in the caption only after the next REFRESHTITLEBAR.
QN_EXPORT uint32_t GETVERSIONSTRING() { return console::detail::title_area().fp; }

QN_EXPORT int16_t GETVERSIONSTRINGSIZE() { return console::detail::kTitleSize; }

// Tries the title with the full directory, then with a shortened one, then the title alone, and
// takes the first that fits.
QN_EXPORT void REFRESHTITLEBAR() {
  win::hwnd frame = _HWNDSTDIOPARENT;
  if (!win::is_window(frame)) return;
  std::string title(console::detail::title_text(), strnlen(console::detail::title_text(), 255));
  std::string dir = console::detail::current_directory();
  int room = win::window_rect(frame).width() - win::system_metrics(win::SM_CXMIN);
  std::string caption = title + "  [" + dir + "]";
  if (console::detail::caption_width(frame, caption) > room) {
    std::string drive = dir.size() >= 2 && dir[1] == ':' ? dir.substr(0, 2) : std::string();
    // The tail keeps its separator: C:\WORK\DATA is shortened to C:{...}\DATA. Without a separator
    // the whole directory is the tail.
    size_t last = dir.find_last_of("\\/");
    std::string tail = last == std::string::npos ? dir : dir.substr(last);
    caption = title + "  [" + drive + "{...}" + tail + "]";
    if (console::detail::caption_width(frame, caption) > room) caption = title;
  }
  win::set_text(frame, caption.c_str());
}

namespace qn::console {
void refresh_title() { REFRESHTITLEBAR(); }
}  // namespace qn::console
