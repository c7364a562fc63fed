// The styled line renderer: CStyledLine's Draw, HitTest and DrawImage, the
// run font and the image files (styled_draw.h).
#include "styled_draw.h"

#include <cstring>
#include <vector>

#include "iso_mapper.h"
#include "qn/bytes.h"
#include "qn/clib.h"
#include "qn/codepage.h"
#include "qn/log.h"
#include "qn/module.h"
#include "qn/styled_record.h"
#include "qn/win.h"
#include "styled_line.h"

namespace qn::styled {

namespace {

constexpr const char* kDefaultFace = "Times New Roman";
constexpr uint8_t kTransparentIndex = 136;

// bound records that the look-up was tried, not that it worked. A null name is the one sign that
// the table cannot be used.
struct FontTable {
  bool bound = false;
  void* table = nullptr;
  const char* (*name)(const void*, int) = nullptr;
};

FontTable& font_table() {
  static FontTable t;
  if (!t.bound) {
    // Set before the load, so a failed look-up is remembered too: the library is not tried again
    // and the log line below is written once.
    t.bound = true;
    if (mod::hmodule m = mod::load("QWLOOKS")) {
      auto get = reinterpret_cast<void* (*)()>(mod::sym(m, "GETFONTTABLE"));
      t.name = reinterpret_cast<const char* (*)(const void*, int)>(mod::sym(m, "TFONTTABLE__GETFONTNAME"));
      if (get) t.table = get();
    }
    // Both parts are needed. With the table missing, name is cleared as well, so FaceName has a
    // single pointer to test.
    if (!t.table || !t.name) {
      t.name = nullptr;
      log::writef("QWVIEW2: QWLOOKS's font table cannot be had; runs are drawn in %s", kDefaultFace);
    }
  }
  return t;
}

// The one slot for the run font's handle. CreateRunFont fills it and DeleteRunFont empties it, so
// two lines cannot hold different run fonts at the same time.
gdi::hfont& run_font() {
  static gdi::hfont f = 0;
  return f;
}

// Points to pixels across or down with the context's resolution.
int across(gdi::hdc dc, int points) { return win::mul_div(points, gdi::device_caps(dc, gdi::LOGPIXELSX), 72); }
// For example, 12 points at 96 pixels per inch give 12 * 96 / 72 = 16 pixels.
int down(gdi::hdc dc, int points) { return win::mul_div(points, gdi::device_caps(dc, gdi::LOGPIXELSY), 72); }

void line(gdi::hdc dc, int x1, int y1, int x2, int y2) {
  gdi::move_to(dc, x1, y1);
  gdi::line_to(dc, x2, y2);
}

// Draws a line with a pen made for it, the context's pen put back after.
void line_with(gdi::hdc dc, gdi::hpen pen, int x1, int y1, int x2, int y2) {
  const gdi::hgdiobj old = gdi::select_object(dc, pen);
  // Drawing moves the current position, so it is kept here and put back: a rule or box must not
  // disturb the place a run or move command has set.
  const gdi::Point at = gdi::current_position(dc);
  line(dc, x1, y1, x2, y2);
  gdi::move_to(dc, at.x, at.y);
  // The pen must leave the context before it is deleted. This function owns the pen it is given,
  // so callers create it in the call and do not keep it.
  gdi::select_object(dc, old);
  gdi::delete_object(pen);
}

// The run's remembered font: index, size and flags, all 0 at a line's start.
struct RunState {
  int font = 0, size = 0, flags = 0;
  bool made = false;
  // The font the context held before the first run font, which end() gives back to the caller.
  gdi::hfont previous = 0;
  // Makes and selects the run's font when the three values change.
  void take(gdi::hdc dc, const uint8_t* head, int ppi_y) {
    const int f = styrec::run::FONT.get(head), s = styrec::run::SIZE.get(head), fl = styrec::run::FLAGS.get(head);
    // A line whose first run has index, size and flags all 0 matches the starting state, so no
    // font is made and the run uses the font already in the context.
    if (f == font && s == size && fl == flags) return;
    // Stored before the font is made, so when none can be made the same three values do not cause
    // another try at the next run.
    font = f;
    size = s;
    flags = fl;
    // The run font in use is put out of the context first, so that making
    // the next one can delete it.
    if (made) gdi::select_font(dc, previous);
    const gdi::hfont nf = CreateRunFont(f, s, fl, ppi_y);
    if (nf) {
      const gdi::hfont old = gdi::select_font(dc, nf);
      // Taken at the first font only; later changes must not replace the caller's font with one of
      // the line's own.
      if (!made) previous = old;
      made = true;
    }
  }
  void end(gdi::hdc dc) {
    if (!made) return;
    // The caller's font goes back in first, since a font still selected in a context must not be
    // deleted.
    gdi::select_font(dc, previous);
    DeleteRunFont();
  }
};

// Joins two signed record words into one 32-bit colour. The casts to uint16_t stop sign extension:
// low -1 and high 0 give 0x0000FFFF, not 0xFFFFFFFF.
uint32_t colour_of(int low, int high) { return uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16; }

}  // namespace

void BindFontTable() { (void)font_table(); }

std::string FaceName(int fontIndex) {
  const FontTable& t = font_table();
  if (!t.name) return kDefaultFace;
  const char* n = t.name(t.table, fontIndex);
  return n ? n : kDefaultFace;
}

void BuildRunLogFont(uint8_t* lf, int fontIndex, int pointSize, int flags, int ppiY) {
  // lf must have room for gdi::logfont::BYTES. The clearing also supplies the zero that ends the
  // face name, as at most FACE_SIZE - 1 bytes are copied into it.
  std::memset(lf, 0, gdi::logfont::BYTES);
  // A negative height asks for the character height rather than the cell height: 12 points at 96
  // pixels per inch become -16.
  gdi::logfont::HEIGHT.set(lf, static_cast<int16_t>(-win::mul_div(pointSize, ppiY, 72)));
  gdi::logfont::WEIGHT.set(lf, static_cast<int16_t>(flags & styrec::RUN_BOLD ? gdi::FW_BOLD : gdi::FW_NORMAL));
  gdi::logfont::ITALIC.set(lf, flags & styrec::RUN_ITALIC ? 1 : 0);
  gdi::logfont::UNDERLINE.set(lf, flags & styrec::RUN_UNDERLINE ? 1 : 0);
  gdi::logfont::CHARSET.set(lf, gdi::DEFAULT_CHARSET);
  gdi::logfont::OUT_PRECISION.set(lf, 4);
  gdi::logfont::CLIP_PRECISION.set(lf, 1);
  gdi::logfont::QUALITY.set(lf, 2);
  gdi::logfont::PITCH_AND_FAMILY.set(lf, 0x12);
  const std::string face = FaceName(fontIndex);
  std::memcpy(lf + gdi::logfont::FACE_NAME, face.data(), std::min<size_t>(face.size(), gdi::logfont::FACE_SIZE - 1));
}

// The font made before is deleted here, so it must already be out of every context; RunState::take
// sees to that. The returned handle stays owned by this library and callers must not delete it.
gdi::hfont CreateRunFont(int fontIndex, int pointSize, int flags, int ppiY) {
  DeleteRunFont();
  uint8_t lf[gdi::logfont::BYTES];
  BuildRunLogFont(lf, fontIndex, pointSize, flags, ppiY);
  run_font() = gdi::create_font(lf);
  return run_font();
}

void DeleteRunFont() {
  if (run_font()) gdi::delete_object(run_font());
  run_font() = 0;
}

// Walks the record's elements once, in stored order, so a font or height set by one element holds
// for those after it. Returns 1 for a page break, which draws nothing, and 0 otherwise. Text
// colour and background mode stay changed in the context afterwards.
int CStyledLine::Draw(gdi::hdc dc, int x, int y, int ruleY, bool selected) const {
  if (IsPageBreak()) return 1;
  const uint8_t* rec = Data();
  const int ppi_y = gdi::device_caps(dc, gdi::LOGPIXELSY);
  int descent = 0, height = 0;
  RunState run;
  char buffer[styrec::kMaxRunText + 1];
  for (Element e = NextElement(rec, length_, styrec::FIRST_ELEMENT); e.kind != Element::END;
       e = NextElement(rec, length_, e.next)) {
    const uint8_t* p = rec + e.at;
    if (e.kind == Element::RUN) {
      if (selected) {
        gdi::set_bk_color(dc, win::sys_color(win::COLOR_HIGHLIGHT));
        gdi::set_text_color(dc, win::sys_color(win::COLOR_HIGHLIGHTTEXT));
        gdi::set_bk_mode(dc, gdi::OPAQUE);
      } else {
        gdi::set_text_color(dc, styrec::run::COLOUR.get(p));
        gdi::set_bk_mode(dc, gdi::TRANSPARENT);
      }
      // Done for an empty run too, and before the text is measured, because text_extent below
      // works with the font then selected.
      run.take(dc, p, ppi_y);
      if (e.text_length > 0) {
        const int n = static_cast<int>(e.text_length);
        cp::oem_to_ansi(reinterpret_cast<const char*>(rec + e.text), buffer, e.text_length);
        // The sign chooses the alignment. 144 at 96 pixels per inch starts the text at x + 192;
        // -144 ends it there, so a text 50 pixels wide starts at x + 142.
        const int rx = styrec::run::X.get(p);
        if (rx >= 0)
          gdi::move_to(dc, x + across(dc, rx), y);
        else
          gdi::move_to(dc, x + across(dc, -rx) - gdi::text_extent(dc, buffer, n), y);
        // The coordinates are ignored only with update-current-position alignment in force. Draw
        // does not set that, so the caller must; the text then starts where move_to has put it.
        gdi::text_out(dc, 0, 0, buffer, n);
      }
      continue;
    }
    if (e.kind != Element::GRAPHIC) continue;
    // What the five words mean depends on the command code: W1 is a length for a rule, a distance
    // for a move and a left edge for a box.
    const int w1 = styrec::gfx::W1.get(p), w2 = styrec::gfx::W2.get(p), w3 = styrec::gfx::W3.get(p),
              w4 = styrec::gfx::W4.get(p), w5 = styrec::gfx::W5.get(p);
    switch (styrec::gfx::CODE.get(p)) {
      case styrec::GFX_RULE: {
        uint32_t c = styrec::gfx::RULE_COLOUR.get(p);
        if (c == styrec::kRuleBlack) c = 0;
        // Rules and boxes are placed across from the context's origin, while runs, moves and
        // images add x.
        const int from = across(dc, w2);
        line_with(dc, gdi::create_pen(gdi::PS_SOLID, 1, c), from, ruleY, from + across(dc, w1), ruleY);
        break;
      }
      case styrec::GFX_MOVE: gdi::move_to(dc, x + across(dc, w1), y); break;
      case styrec::GFX_HEIGHT:
        // Kept for the boxes that follow in the same record; until this command comes, height and
        // descent are 0 and a box's band has no height.
        height = down(dc, w1);
        descent = down(dc, w3);
        break;
      case styrec::GFX_IMAGE: DrawImage(dc, e.name, {w1, w2}, {x, y}, {w3, w4}); break;
      case styrec::GFX_BOX: {
        // With y 200, descent 4 and height 16, the band runs from 188 to 204.
        const int top = y + descent - height, bottom = y + descent;
        const int x1 = across(dc, w1), x2 = across(dc, w3);
        // The fill goes first so that an edge of the same box is drawn over it. Here W2 and W4 are
        // the two halves of the colour; for a free line they are its vertical places.
        if (w5 & styrec::BOX_FILL) {
          // The band in pixels, painted with a brush of its colour.
          const gdi::hbrush brush = gdi::create_solid_brush(colour_of(w2, w4));
          const gdi::hgdiobj old_brush = gdi::select_object(dc, brush);
          gdi::pat_blt(dc, x1, top, x2 - x1, bottom - top, gdi::PATCOPY);
          gdi::select_object(dc, old_brush);
          gdi::delete_object(brush);
        }
        int ax = 0, ay = 0, bx = 0, by = 0;
        bool edge = true;
        // The first flag that matches wins, so a box with both the top and bottom flags gets only
        // its top edge.
        if (w5 & styrec::BOX_TOP) ax = x1, ay = top, bx = x2, by = top;
        else if (w5 & styrec::BOX_BOTTOM) ax = x1, ay = bottom, bx = x2, by = bottom;
        else if (w5 & styrec::BOX_VERTICAL) ax = x1, ay = top, bx = x1, by = bottom;
        else if (w5 & styrec::BOX_FREE_LINE) ax = x1, ay = down(dc, w2), bx = x2, by = down(dc, w4);
        else edge = false;
        if (!edge) break;
        if (w5 & styrec::BOX_THICK) {
          line_with(dc, gdi::create_pen(gdi::PS_SOLID, across(dc, 2), 0), ax, ay, bx, by);
        } else {
          const gdi::Point at = gdi::current_position(dc);
          line(dc, ax, ay, bx, by);
          gdi::move_to(dc, at.x, at.y);
        }
        break;
      }
      default: break;
    }
  }
  run.end(dc);
  return 0;
}

// Repeats Draw's font and placing steps on a screen context to find the first run whose extent
// holds x. On a hit the caller owns *copy and frees it with delete[]; on a miss *length and
// *runOffset are left untouched.
bool CStyledLine::HitTest(const PageMetrics& m, int x, const ::CISOMAPPER& mapper, char** copy, int* length,
                          int* runOffset) const {
  if (copy) *copy = nullptr;
  if (length_ == 0 || IsPageBreak()) return false;
  const int v = mapper.MAPX(x) - m.left;
  const uint8_t* rec = Data();
  gdi::hdc screen = gdi::get_dc(0);
  RunState run;
  char buffer[styrec::kMaxRunText + 1];
  bool hit = false;
  uint32_t at = 0;
  for (Element e = NextElement(rec, length_, styrec::FIRST_ELEMENT); e.kind != Element::END && !hit;
       e = NextElement(rec, length_, e.next)) {
    if (e.kind != Element::RUN) continue;
    const uint8_t* p = rec + e.at;
    run.take(screen, p, m.ppi_y);
    const int n = static_cast<int>(e.text_length);
    cp::oem_to_ansi(reinterpret_cast<const char*>(rec + e.text), buffer, e.text_length);
    const int width = n > 0 ? gdi::text_extent(screen, buffer, n) : 0;
    const int rx = styrec::run::X.get(p);
    // With 96 pixels per inch and a width of 50, an X of 72 covers 96 to 146 and an X of -72
    // covers 46 to 96.
    const CLRange extent = rx >= 0 ? CLRange(win::mul_div(rx, m.ppi_x, 72), win::mul_div(rx, m.ppi_x, 72) + width)
                                   : CLRange(win::mul_div(-rx, m.ppi_x, 72) - width, win::mul_div(-rx, m.ppi_x, 72));
    if (extent.Contains(v) == 1) {
      hit = true;
      // An offset from the record's start, so it is equally valid in the copy handed out.
      at = e.at;
    }
  }
  run.end(screen);
  gdi::release_dc(0, screen);
  if (!hit) return false;
  if (copy) {
    *copy = new char[length_];
    std::memcpy(*copy, data_, length_);
  }
  if (length) *length = length_;
  if (runOffset) *runOffset = static_cast<int>(at);
  return true;
}

void CStyledLine::DrawImage(gdi::hdc dc, const std::string& fileName, gdi::Point offset, gdi::Point origin,
                            gdi::Size size) const {
  // Only the test uses the upper-case form; the file is opened by the name as given. The extension
  // may stand anywhere in the name, and .BMP is looked for first.
  std::string upper = fileName;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  const gdi::Point at{origin.x + across(dc, offset.x), origin.y + down(dc, offset.y)};
  if (upper.find(".BMP") != std::string::npos) {
    // The size is passed on in points here, because DrawBitmapFile converts it through the
    // screen's resolution; the metafile branch passes device pixels.
    DrawBitmapFile(dc, fileName, at, size);
  } else if (upper.find(".WMF") != std::string::npos) {
    DrawMetafileFile(dc, fileName, at, {across(dc, size.cx), down(dc, size.cy)});
  } else {
    DrawImagePlaceholder(dc, win::Rect{at.x, at.y, at.x + across(dc, size.cx), at.y + down(dc, size.cy)},
                         "Unrecognized image format: " + fileName);
  }
}

void DrawBitmapFile(gdi::hdc dc, const std::string& fileName, gdi::Point position, gdi::Size size) {
  CTRANSBITMAPOBJECT bitmap(fileName.c_str(), {0, 0}, {0, 0}, gdi::SRCCOPY, kTransparentIndex);
  const gdi::Size own = bitmap.NaturalSize();
  if (own.cx == 0 || own.cy == 0) return;
  // The command's size in screen pixels (0: the bitmap's own), then scaled
  // to the device so the bitmap is as large on paper as on the screen.
  // The screen's resolution, from a context on the screen.
  gdi::hdc display = gdi::get_dc(0);
  const int screen_x = gdi::device_caps(display, gdi::LOGPIXELSX);
  const int screen_y = gdi::device_caps(display, gdi::LOGPIXELSY);
  gdi::release_dc(0, display);
  int w = size.cx ? win::mul_div(size.cx, screen_x, 72) : own.cx;
  int h = size.cy ? win::mul_div(size.cy, screen_y, 72) : own.cy;
  // A bitmap 96 pixels wide on a 96 per inch screen becomes 300 pixels on a 300 per inch printer,
  // one inch on both.
  w = win::mul_div(w, gdi::device_caps(dc, gdi::LOGPIXELSX), screen_x);
  h = win::mul_div(h, gdi::device_caps(dc, gdi::LOGPIXELSY), screen_y);
  // The mapping in force scales the target and places the corner.
  gdi::Point corner = position;
  // The corner must be converted while the caller's mapping is still in force, before the map mode
  // is changed below.
  gdi::lp_to_dp(dc, &corner, 1);
  const gdi::Size we = gdi::window_ext(dc), ve = gdi::viewport_ext(dc);
  if (we.cx && we.cy) {
    w = win::mul_div(w, ve.cx, we.cx);
    h = win::mul_div(h, ve.cy, we.cy);
  }
  if (w == 0 || h == 0) return;
  const int saved = gdi::save_dc(dc);
  // The mode comes before the extents, which a fixed mode such as MM_TEXT ignores. The window is
  // then the bitmap's own size and the viewport the target, so drawing at natural size fills w by
  // h.
  gdi::set_map_mode(dc, gdi::MM_ANISOTROPIC);
  gdi::set_window_org(dc, 0, 0);
  gdi::set_window_ext(dc, own.cx, own.cy);
  gdi::set_viewport_ext(dc, w, h);
  gdi::set_viewport_org(dc, corner.x, corner.y);
  bitmap.Draw(dc);
  gdi::restore_dc(dc, saved);
}

// Plays the file only after its header passes every check; whichever step fails, drawn stays false
// and the placeholder appears instead.
void DrawMetafileFile(gdi::hdc dc, const std::string& fileName, gdi::Point position, gdi::Size size) {
  bool drawn = false;
  qn::farptr f = _FOPEN(fileName.c_str(), "rb");
  uint8_t head[apm::BYTES];
  if (f && _FREAD(head, apm::BYTES, 1, f) == 1 && apm::KEY.get(head) == apm::kKey) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 10; ++i) sum ^= ld<uint16_t>(head, 2 * i);
    // A failed seek gives -1, which makes body negative and so fails the size test before anything
    // is allocated.
    const int32_t file_size = _FSEEK(f, 0, 2) == 0 ? _FTELL(f) : -1;
    const int64_t body = int64_t(file_size) - apm::BYTES;
    const int bw = apm::RIGHT.get(head) - apm::LEFT.get(head), bh = apm::BOTTOM.get(head) - apm::TOP.get(head);
    const int inch = apm::INCH.get(head);
    if (sum == apm::CHECKSUM.get(head) && body > 0 && body <= apm::kMaxBody && bw != 0 && bh != 0 && inch > 0 &&
        _FSEEK(f, apm::BYTES, 0) == 0) {
      std::vector<uint8_t> bytes(static_cast<size_t>(body));
      if (_FREAD(bytes.data(), bytes.size(), 1, f) == 1) {
        gdi::hmetafile mf = gdi::set_metafile_bits(bytes.data(), bytes.size());
        if (mf) {
          int w = size.cx, h = size.cy;
          // If either side is 0, both come from the header: a width of 2540 at 1270 units per inch
          // is two inches, or 192 pixels at 96 per inch.
          if (w == 0 || h == 0) {
            w = win::mul_div(bw, gdi::device_caps(dc, gdi::LOGPIXELSX), inch);
            h = win::mul_div(bh, gdi::device_caps(dc, gdi::LOGPIXELSY), inch);
          }
          gdi::Point corner = position;
          gdi::lp_to_dp(dc, &corner, 1);
          const gdi::Size we = gdi::window_ext(dc), ve = gdi::viewport_ext(dc);
          if (we.cx && we.cy) {
            w = win::mul_div(w, ve.cx, we.cx);
            h = win::mul_div(h, ve.cy, we.cy);
          }
          const int saved = gdi::save_dc(dc);
          gdi::set_map_mode(dc, gdi::MM_ANISOTROPIC);
          gdi::set_window_ext(dc, bw, bh);
          if (w && h) gdi::set_viewport_ext(dc, w, h);
          gdi::set_viewport_org(dc, corner.x, corner.y);
          gdi::play_metafile(dc, mf);
          gdi::delete_metafile(mf);
          gdi::restore_dc(dc, saved);
          drawn = true;
        }
      }
    }
  }
  if (f) _FCLOSE(f);
  if (!drawn)
    DrawImagePlaceholder(dc, win::Rect{position.x, position.y, position.x + size.cx, position.y + size.cy},
                         "Not a placeable metafile: " + fileName);
}

// Four lines with the context's pen rather than a rectangle call, so the inside is not painted.
// The current position ends at the top left corner.
void DrawRectOutline(gdi::hdc dc, const win::Rect& r) {
  gdi::move_to(dc, r.left, r.top);
  gdi::line_to(dc, r.right, r.top);
  gdi::line_to(dc, r.right, r.bottom);
  gdi::line_to(dc, r.left, r.bottom);
  gdi::line_to(dc, r.left, r.top);
}

void DrawImagePlaceholder(gdi::hdc dc, const win::Rect& r, const std::string& text) {
  const int saved = gdi::save_dc(dc);
  DrawRectOutline(dc, r);
  gdi::set_bk_mode(dc, gdi::TRANSPARENT);
  // draw_text must place the text by its rectangle, so updating of the current position is
  // switched off; restore_dc brings the caller's alignment back.
  gdi::set_text_align(dc, gdi::TA_TOP | gdi::TA_LEFT | gdi::TA_NOUPDATECP);
  win::Rect inner{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
  gdi::draw_text(dc, text.c_str(), static_cast<int>(text.size()), &inner, gdi::DT_CENTER | gdi::DT_WORDBREAK);
  gdi::restore_dc(dc, saved);
}

}  // namespace qn::styled
