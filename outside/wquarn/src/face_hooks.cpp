// quarn's hooks into the terminal face: the console's palette, bound from
// QNHOST by name, and the DDE server's status window as a panel.
#include "face_hooks.h"

#include <string>
#include <vector>

#include "qn/face.h"
#include "qn/gdi.h"
#include "qn/module.h"
#include "qn/win.h"

namespace qn::wquarn {
namespace {

// The console's palette in use, when it is the character-mode one: its
// colours stand for the attributes' colour numbers.  (The Windows
// palette's colours are meant as they look.)
const gdi::colorref* console_text_palette() {
  static const uint32_t* colours = nullptr;
  static const int16_t* select = nullptr;
  if (colours == nullptr) {
    mod::hmodule host = mod::handle("QNHOST");
    if (host == 0) return nullptr;
    colours = static_cast<const uint32_t*>(mod::sym(host, "_FORCOLOR"));
    select = static_cast<const int16_t*>(mod::sym(host, "_COLORSELECT"));
    if (colours == nullptr || select == nullptr) {
      colours = nullptr;
      return nullptr;
    }
  }
  return *select == 0 ? colours : nullptr;
}

// The DDE server's status window, while it is shown: its caption and its
// rows down to the last that holds something, blanks cut at their ends.
bool dde_status_panel(face::Panel* out) {
  win::hwnd w = win::find_window("QuarnServerWClass");
  if (w == 0 || !win::is_visible(w)) return false;
  const gdi::Surface* s = gdi::surface(w);
  if (s == nullptr) return false;
  std::vector<std::string> rows;
  int last = -1;
  for (int r = 0; r < s->rows; ++r) {
    std::string row;
    for (int c = 0; c < s->cols; ++c) row += static_cast<char>(s->at(r, c).ch);
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty()) last = r;
    rows.push_back(row);
  }
  out->caption = win::text_of(w);
  out->text.clear();
  for (int r = 0; r <= last; ++r) out->text += rows[static_cast<size_t>(r)] + "\n";
  out->generation = s->generation;
  return true;
}

}  // namespace

void register_face_hooks() {
  face::set_palette_source(&console_text_palette);
  face::add_panel(&dde_status_panel);
}

}  // namespace qn::wquarn
