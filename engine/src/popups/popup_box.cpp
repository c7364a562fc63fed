// Text-mode pop-up boxes: their texts, geometry and attributes, and the
// steps that save the screen under a box, draw its frame, titles and item
// lines, and put the screen back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "popups/popup_internal.h"
#include "qn/blocks/penvir.h"
#include "qn/commons.h"
#include "terminal/screen_calls.h"

namespace qn::popup::detail {
namespace {

using screen::call;

// Eight blanks laid out like the other frame tables, so a box without a frame goes through the
// same drawing code.
constexpr uint8_t kBlankFrame[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// The order is the index into kBlankFrame, SINGLE_FRAME and DOUBLE_FRAME, so a name moved here
// picks the wrong character from all three.
enum FrameChar { TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, LEFT_TEE, RIGHT_TEE, HORIZONTAL, VERTICAL };
constexpr uint8_t kShadowAttribute = 7;
// The longest text a length byte can give.
constexpr uint32_t kLongestText = TEXT_LENGTH;

const uint8_t* frame_chars(int16_t flags) {
  // FLAG_NO_FRAME is tested first and so wins over FLAG_SINGLE_FRAME; with neither flag set the
  // frame is double.
  if (flags & FLAG_NO_FRAME) return kBlankFrame;
  return (flags & FLAG_SINGLE_FRAME) ? SINGLE_FRAME : DOUBLE_FRAME;
}

int margin_of(int16_t flags) {
  // Columns between the box edge and its text, the frame column included: 3 normally, and for a
  // narrow box 1 with a frame or 0 without.
  if ((flags & FLAG_NARROW) == 0) return 3;
  return (flags & FLAG_NO_FRAME) ? 0 : 1;
}

// Bytes from a far pointer to the end of its segment.
uint32_t room(farptr p) {
  uint16_t sel = fpsel(p);
  // The selector is checked before its size is asked for; an offset at or past the segment's end
  // also gives 0 and does not wrap round.
  if (sel == 0 || !mem::valid(sel)) return 0;
  uint32_t size = mem::size(sel);
  return fpoff(p) < size ? size - fpoff(p) : 0;
}

farptr entry_at(farptr array, int k) {
  if (fpsel(array) == 0 || k < 0) return 0;
  // The array holds 4-byte far pointers, so entry 3 is read at byte 12. An unreadable slot gives
  // 0, which callers see as a null selector.
  const uint8_t* slot = mem::ptr(mem::add(array, 4 * int64_t(k)), 4);
  return slot ? ld<uint32_t>(slot) : 0;
}

farptr array_of(const uint8_t* rec, Kind kind) { return kind == Kind::Title ? TITLES.get(rec) : ITEMS.get(rec); }

// The length array of a kind of text, 0 when it is not in use.
farptr lengths_of(const uint8_t* rec, Kind kind) {
  // One flag covers both kinds, but a kind whose array pointer has a null selector still falls
  // back to length bytes in front of its texts.
  if ((FLAGS.get(rec) & FLAG_LENGTH_ARRAYS) == 0) return 0;
  farptr a = kind == Kind::Title ? TITLE_LENGTHS.get(rec) : ITEM_LENGTHS.get(rec);
  return fpsel(a) != 0 ? a : 0;
}

int rows() { return screen::rows(); }
int columns() { return screen::columns(); }

void write_row(int row, int column, const std::vector<uint8_t>& cells) {
  put_cells(row, column, cells.data(), int(cells.size() / 2));
}

std::vector<uint8_t> cells_of(uint8_t first, uint8_t middle, uint8_t last, int width, uint8_t attr) {
  // Two bytes a cell, character then attribute. A negative width gives an empty row, and a width
  // of 1 gives only the first character because i == 0 is tested first.
  std::vector<uint8_t> cells(2 * size_t(std::max(width, 0)));
  for (int i = 0; i < width; ++i) {
    cells[2 * size_t(i)] = i == 0 ? first : i == width - 1 ? last : middle;
    cells[2 * size_t(i) + 1] = attr;
  }
  return cells;
}

// Width and height of the area a box saves.
int save_rows(const uint8_t* rec) { return HEIGHT.get(rec) + ((FLAGS.get(rec) & SHADOW) ? 1 : 0); }
// The shadow takes two more columns and one more row. A 10 by 5 box with a shadow saves 12 by 6
// cells, which is 144 bytes.
int save_columns(const uint8_t* rec) { return WIDTH.get(rec) + ((FLAGS.get(rec) & SHADOW) ? 2 : 0); }

// The save buffer when it can hold the saved area, else null.
uint8_t* save_area(const uint8_t* rec) {
  farptr buffer = SAVE_BUFFER.get(rec);
  int r = save_rows(rec), c = save_columns(rec);
  if (fpsel(buffer) == 0 || r <= 0 || c <= 0) return nullptr;
  // The size comes from the record as it is now, so height, width and the SHADOW flag must be the
  // same when saving and when restoring.
  return mem::ptr(buffer, uint32_t(r) * uint32_t(c) * 2);
}

void fit(uint8_t* rec) {
  const int R = rows(), C = columns();
  int16_t flags = FLAGS.get(rec);
  int top = TOP.get(rec), left = LEFT.get(rec), height = HEIGHT.get(rec), width = WIDTH.get(rec);
  // A box larger than the screen is cut to it and moved to its edge. This comes before the
  // centring, which uses the reduced size.
  if (width > C) {
    width = C;
    left = 0;
  }
  if (height > R) {
    height = R;
    top = 0;
  }
  // The cast turns a negative position into a large number, so -1 as well as a row past the screen
  // asks for centring: 5 rows on a 25-row screen start at row 10. A box that merely overhangs the
  // edge is not moved; its output is clipped.
  if (uint16_t(top) > R) top = (R - height) / 2;
  if (uint16_t(left) > C) left = (C - width) / 2;
  // The shadow is dropped once the position is final. On 80 columns, left 60 with width 20 would
  // need 82, so the flag is cleared in the record too and the save area shrinks with it.
  if ((flags & SHADOW) && (left + width + 2 > C || top + height + 1 > R)) flags &= ~SHADOW;
  TOP.set(rec, int16_t(top));
  LEFT.set(rec, int16_t(left));
  HEIGHT.set(rec, int16_t(height));
  WIDTH.set(rec, int16_t(width));
  FLAGS.set(rec, flags);
}

// A colour word of the record, or its PENVIR default when 0.
int16_t colour(const uint8_t* rec, At<int16_t> word, int slot) {
  int16_t c = word.get(rec);
  if (c != 0) return c;
  static constexpr int16_t kScheme[4] = {1, 7, 11, 2};
  // Without the PENVIR block the fixed scheme serves; otherwise slot 0 to 3 reads element 1 to 4
  // of POPUP_COLOURS.
  if (block_far(Blk::PENVIR) == 0) return kScheme[slot];
  return penvir::POPUP_COLOURS.at(uint32_t(slot) + 1).get();
}

void pair_attribute(int16_t c1, int16_t c2, uint8_t mode, uint8_t* out) {
  // The colours go as single bytes, so only the low byte of each word counts. Mode is 0 for a
  // normal pair and 8 for a highlight pair.
  const uint8_t record[3] = {uint8_t(c1), uint8_t(c2), mode};
  call(0x13, record, out);
}

}  // namespace

// ---- texts ----------------------------------------------------------------

int count_of(const uint8_t* rec, Kind kind) {
  // A negative count in the record is taken as no texts, so loops over the count simply do not
  // run.
  int n = kind == Kind::Title ? TITLE_COUNT.get(rec) : ITEM_COUNT.get(rec);
  return std::max(n, 0);
}

bool titles_shown(const uint8_t* rec) { return TITLES_SHOWN.get(rec) != 0 && TITLE_COUNT.get(rec) > 0; }

// Reads either layout: with a length array the entry points straight at the characters and a word
// holds length and mark; otherwise a byte in front of the characters holds both. A text that
// cannot be reached comes back with a null p and length 0.
Text text_of(const uint8_t* rec, Kind kind, int k) {
  Text t;
  if (k < 0 || k >= count_of(rec, kind)) return t;
  farptr entry = entry_at(array_of(rec, kind), k);
  if (fpsel(entry) == 0) return t;
  if (farptr lengths = lengths_of(rec, kind)) {
    const uint8_t* w = mem::ptr(mem::add(lengths, 2 * int64_t(k)), 2);
    if (w == nullptr) return t;
    uint16_t word = ld<uint16_t>(w);
    int n = word & TEXT_LENGTH;
    // At least one byte is asked for, so an empty text still gets a pointer and differs from an
    // unreachable one.
    t.p = mem::ptr(entry, uint32_t(std::max(n, 1)));
    if (t.p == nullptr) return Text{};
    t.length = n;
    t.disabled = (word & TEXT_DISABLED) != 0;
    return t;
  }
  // The length byte is read alone first, since it tells how much to ask for: a length of 5 needs 6
  // bytes from the entry.
  const uint8_t* b = mem::ptr(entry, 1);
  if (b == nullptr) return t;
  int n = b[0] & TEXT_LENGTH;
  uint8_t* whole = mem::ptr(entry, 1 + uint32_t(std::max(n, 1)));
  if (whole == nullptr) return t;
  t.p = whole + 1;
  t.length = n;
  t.disabled = (b[0] & TEXT_DISABLED) != 0;
  return t;
}

void mark_disabled(const uint8_t* rec, Kind kind, int k, bool disabled) {
  if (k < 0 || k >= count_of(rec, kind)) return;
  farptr entry = entry_at(array_of(rec, kind), k);
  if (fpsel(entry) == 0) return;
  uint8_t* b = nullptr;
  if (farptr lengths = lengths_of(rec, kind))
    b = mem::ptr(mem::add(lengths, 2 * int64_t(k)), 2);
  else
    b = mem::ptr(entry, 1);
  if (b == nullptr) return;
  // Only the mark changes and the length bits stay. For a length array this is the low byte of the
  // word, the same bits text_of tests.
  b[0] = disabled ? uint8_t(b[0] | TEXT_DISABLED) : uint8_t(b[0] & ~TEXT_DISABLED);
}

// Runs before the box is laid out, because both the texts' lengths and the width come from here.
// It writes into the caller's texts and record.
void measure(uint8_t* rec, Shape shape) {
  const int16_t flags = FLAGS.get(rec);
  auto measure_kind = [&](Kind kind) {
    if (lengths_of(rec, kind) != 0) return;  // these texts carry no length byte
    for (int k = 0, n = count_of(rec, kind); k < n; ++k) {
      farptr entry = entry_at(array_of(rec, kind), k);
      uint8_t* b = mem::ptr(entry, 1);
      // A "+" where the length byte belongs asks for measuring; the count found replaces it. Other
      // values are taken as lengths already given.
      if (b == nullptr || b[0] != '+') continue;
      // One byte less for the marker itself, and one more than the longest text so that a NUL
      // right behind such a text is still found.
      uint32_t rest = std::min<uint32_t>(room(entry) - 1, kLongestText + 1);
      const uint8_t* text = b + 1;
      const void* nul = rest ? std::memchr(text, 0, rest) : nullptr;
      // Without a NUL the text runs to the end of the segment or to the longest length, whichever
      // comes first.
      uint32_t len = nul ? uint32_t(static_cast<const uint8_t*>(nul) - text) : std::min(rest, kLongestText);
      b[0] = uint8_t(std::min(len, kLongestText));
    }
  };
  if (flags & FLAG_MEASURE) {
    measure_kind(Kind::Title);
    // Items of an edit field or a bar are not length-prefixed texts, so they must not be searched
    // for "+".
    if (shape == Shape::Menu) measure_kind(Kind::Item);
  }
  // A positive width is the caller's choice and stays. A computed one is written back, so later
  // calls find it positive and keep it.
  if (WIDTH.get(rec) > 0) return;
  int width = 0;
  if (shape == Shape::Bar) {
    // The titles in one row, three columns before each and after the last.
    width = 3;
    // Titles of 4 and 6 characters give 3 + 7 + 9 = 19 columns. Bar::offset places titles by the
    // same spacing, so the two must change together.
    for (int k = 0, n = count_of(rec, Kind::Title); k < n; ++k) width += text_of(rec, Kind::Title, k).length + 3;
  } else {
    // For an edit field the item count is the length of the field, hence its width in columns.
    int longest = shape == Shape::Edit ? count_of(rec, Kind::Item) : 0;
    if (shape == Shape::Menu)
      for (int k = 0, n = count_of(rec, Kind::Item); k < n; ++k)
        longest = std::max(longest, text_of(rec, Kind::Item, k).length);
    if (titles_shown(rec))
      for (int k = 0, n = count_of(rec, Kind::Title); k < n; ++k)
        longest = std::max(longest, text_of(rec, Kind::Title, k).length);
    // A longest text of 20 with the usual margin of 3 makes the box 26 wide.
    width = longest + 2 * margin_of(flags);
  }
  WIDTH.set(rec, int16_t(std::min(width, 0x7FFF)));
}

// ---- geometry and attributes ---------------------------------------------------

bool box_of(const uint8_t* rec, Box* b) {
  b->top = TOP.get(rec);
  b->left = LEFT.get(rec);
  b->height = HEIGHT.get(rec);
  b->width = WIDTH.get(rec);
  b->flags = FLAGS.get(rec);
  b->margin = margin_of(b->flags);
  b->normal = NORMAL_ATTRIBUTE.get(rec);
  b->highlight = HIGHLIGHT_ATTRIBUTE.get(rec);
  b->titles = titles_shown(rec) ? TITLE_COUNT.get(rec) : 0;
  int n = b->height - 1;
  if (n < 0) return false;
  // The titles take their own rows and one more for the tee line under them. With height 10, two
  // titles and a frame, n goes 9, 6, 4: five item lines.
  if (b->titles > 0) n -= 1 + b->titles;
  if (n < 0) return false;
  // The result is true even if the frame leaves no item line: height 2 without titles gives
  // last_line -1. Callers that need a line test lines() as well, and draw_page then draws nothing.
  if (b->framed()) n -= 2;
  b->last_line = n;
  return true;
}

void compute_attributes(uint8_t* rec) {
  // Low bytes of 255 in both colours mean the record's attribute is used as it stands; 255 in just
  // one of them still has the pair computed.
  if (!(uint8_t(NORMAL_COLOUR_1.get(rec)) == 255 && uint8_t(NORMAL_COLOUR_2.get(rec)) == 255)) {
    uint8_t a = NORMAL_ATTRIBUTE.get(rec);
    pair_attribute(colour(rec, NORMAL_COLOUR_1, 0), colour(rec, NORMAL_COLOUR_2, 1), 0, &a);
    NORMAL_ATTRIBUTE.set(rec, a);
  }
  if (!(uint8_t(HIGHLIGHT_COLOUR_1.get(rec)) == 255 && uint8_t(HIGHLIGHT_COLOUR_2.get(rec)) == 255)) {
    uint8_t a = HIGHLIGHT_ATTRIBUTE.get(rec);
    // The slots run backwards here: without PENVIR the first colour defaults to 2 and the second
    // to 11.
    pair_attribute(colour(rec, HIGHLIGHT_COLOUR_1, 3), colour(rec, HIGHLIGHT_COLOUR_2, 2), 8, &a);
    HIGHLIGHT_ATTRIBUTE.set(rec, a);
  }
}

// ---- screen access ---------------------------------------------------------------

void put_cells(int row, int column, const uint8_t* cells, int n) {
  const int C = columns();
  if (row < 0 || row >= rows() || n <= 0) return;
  // Clips to the columns on the screen. Ten cells at column -2 become eight at column 0, and the
  // source is advanced by the two cells cut off.
  int c0 = std::max(column, 0), c1 = std::min(column + n, C);
  if (c1 <= c0) return;
  // The screen calls take a cell number, not a row and column: row 2, column 5 on 80 columns is
  // 165.
  int16_t count = int16_t(c1 - c0), at = int16_t(row * C + c0);
  call(0x01, cells + 2 * (c0 - column), &count, &at);
}

void put_fill(int row, int column, uint8_t ch, int n, uint8_t attr) {
  if (n <= 0) return;
  std::vector<uint8_t> cells(2 * size_t(n));
  for (int i = 0; i < n; ++i) {
    cells[2 * size_t(i)] = ch;
    cells[2 * size_t(i) + 1] = attr;
  }
  write_row(row, column, cells);
}

void put_text(int row, int column, const uint8_t* text, int n, uint8_t attr) {
  // Callers pass lengths already cut to the box, which may come out as zero or less; nothing is
  // written then.
  if (n <= 0 || text == nullptr) return;
  std::vector<uint8_t> cells(2 * size_t(n));
  for (int i = 0; i < n; ++i) {
    cells[2 * size_t(i)] = text[i];
    cells[2 * size_t(i) + 1] = attr;
  }
  write_row(row, column, cells);
}

// Changes attributes only and leaves the characters, which is how the shadow and TPCOLOR work over
// existing text. Clipped like put_cells.
void put_attribute(int row, int column, int n, uint8_t attr) {
  const int C = columns();
  if (row < 0 || row >= rows() || n <= 0) return;
  int c0 = std::max(column, 0), c1 = std::min(column + n, C);
  if (c1 <= c0) return;
  int16_t a = attr, count = int16_t(c1 - c0), at = int16_t(row * C + c0);
  call(0x1C, &a, &count, &at);
}

// Tied to an object so that early returns end the update too. Updates can nest: Bar::draw holds
// one while title opens another.
Update::Update() { call(0x30); }
Update::~Update() { call(0x31); }

bool read_key(int16_t* key) {
  screen::GetkeyFn getkey = screen::getkey();
  // On failure *key is left untouched, so callers must look at the result before the key.
  if (getkey == nullptr) return false;
  *key = getkey();
  return true;
}

int16_t alt_code(int16_t key) {
  screen::IsAltKeyFn is_alt = screen::is_alt_key();
  return is_alt ? is_alt(&key) : 0;
}

// ---- drawing ------------------------------------------------------------------------

void tee_line(const Box& b, int row) {
  // Also draws separator lines; in a frameless box the blank table makes it an empty row.
  const uint8_t* f = frame_chars(b.flags);
  write_row(row, b.left, cells_of(f[LEFT_TEE], f[HORIZONTAL], f[RIGHT_TEE], b.width, b.normal));
}

void draw_frame(const Box& b, bool already_drawn) {
  if (already_drawn || b.width <= 0 || b.height <= 0) return;
  const uint8_t* f = frame_chars(b.flags);
  // One row has no room for a top and a bottom, so it is filled with blanks in the normal
  // attribute and gets no frame characters.
  if (b.height == 1) {
    put_fill(b.top, b.left, ' ', b.width, b.normal);
  } else {
    write_row(b.top, b.left, cells_of(f[TOP_LEFT], f[HORIZONTAL], f[TOP_RIGHT], b.width, b.normal));
    std::vector<uint8_t> inside = cells_of(f[VERTICAL], ' ', f[VERTICAL], b.width, b.normal);
    for (int r = 1; r < b.height - 1; ++r) write_row(b.top + r, b.left, inside);
    write_row(b.top + b.height - 1, b.left,
              cells_of(f[BOTTOM_LEFT], f[HORIZONTAL], f[BOTTOM_RIGHT], b.width, b.normal));
  }
  if (b.shadow()) {
    // The bottom strip runs two columns past the box to cover the corner; the side strip is two
    // columns wide. Together they fill just what save_rows and save_columns add.
    put_attribute(b.top + b.height, b.left, b.width + 2, kShadowAttribute);
    for (int r = 0; r < b.height; ++r) put_attribute(b.top + r, b.left + b.width, 2, kShadowAttribute);
  }
}

void draw_titles(const uint8_t* rec, const Box& b) {
  if (b.titles <= 0) return;
  const uint8_t* f = frame_chars(b.flags);
  std::vector<uint8_t> blank = cells_of(f[VERTICAL], ' ', f[VERTICAL], b.width, b.normal);
  if (!b.framed()) blank = cells_of(' ', ' ', ' ', b.width, b.normal);
  for (int k = 0; k < b.titles; ++k) {
    const int row = b.inner_top() + k;
    Text t = text_of(rec, Kind::Title, k);
    if (t.separator()) {
      tee_line(b, row);
      continue;
    }
    write_row(row, b.left, blank);
    // The text is cut to the columns between the margins, so a long title cannot overwrite the
    // frame.
    int n = std::min(t.length, std::max(b.text_width(), 0));
    put_text(row, b.text_column(), t.p, n, t.disabled ? dimmed(b.normal) : b.normal);
  }
  // This is the extra row that box_of and item_row count when there are titles.
  tee_line(b, b.inner_top() + b.titles);
}

// The attribute given applies to the text alone; the rest of the row is drawn in the normal one,
// so a highlight covers only the item's characters.
void draw_item(const uint8_t* rec, const Box& b, int line, int k, uint8_t attr) {
  if (line < 0 || line > b.last_line) return;
  const int row = b.item_row() + line;
  const uint8_t* f = frame_chars(b.flags);
  Text t = text_of(rec, Kind::Item, k);
  if (t.separator()) {
    tee_line(b, row);
    return;
  }
  // The whole row of the box: a line that showed a separator gets its
  // frame sides back.
  write_row(row, b.left, b.framed() ? cells_of(f[VERTICAL], ' ', f[VERTICAL], b.width, b.normal)
                                    : cells_of(' ', ' ', ' ', b.width, b.normal));
  if (t.p == nullptr) return;
  const int room_for_text = std::max(b.text_width(), 0);
  const uint8_t a = t.disabled ? dimmed(attr) : attr;
  // A text starting with byte 1 stands for a run of its second character, as long as the text
  // itself: length 10 with "-" second gives ten dashes, cut to the text width.
  if (t.fill()) {
    put_fill(row, b.text_column(), t.length >= 2 ? t.p[1] : uint8_t(' '), std::min(t.length, room_for_text), a);
    return;
  }
  put_text(row, b.text_column(), t.p, std::min(t.length, room_for_text), a);
}

void draw_page(const uint8_t* rec, const Box& b, int first) {
  // Lines past the last item are drawn too, as blanks, which clears what an earlier page left
  // there.
  for (int line = 0; line <= b.last_line; ++line) draw_item(rec, b, line, first + line, b.normal);
}

}  // namespace qn::popup::detail

using namespace qn;
using namespace qn::popup;
using namespace qn::popup::detail;

// ---- the box entries ----------------------------------------------------------------

QN_EXPORT void TTCOLR(const int16_t* colour_1, const int16_t* colour_2, uint8_t* attribute) {
  if (colour_1 == nullptr || colour_2 == nullptr || attribute == nullptr) return;
  pair_attribute(*colour_1, *colour_2, 0, attribute);
}

QN_EXPORT void TTRCOLR(const int16_t* colour_1, const int16_t* colour_2, uint8_t* attribute) {
  if (colour_1 == nullptr || colour_2 == nullptr || attribute == nullptr) return;
  pair_attribute(*colour_1, *colour_2, 8, attribute);
}

namespace qn::popup::detail {

void save(uint8_t* rec) {
  // Taken before the flag is cleared below. A caller that needs to know whether the frame is drawn
  // has to read it before calling save, as set_up does.
  const bool already = (FLAGS.get(rec) & FLAG_DRAWN) != 0;
  // Fitting can change size, position and shadow, so it must come before the area is saved. A
  // frameless box keeps the geometry its record gives.
  if ((FLAGS.get(rec) & FLAG_NO_FRAME) == 0) fit(rec);
  int16_t attr = 7;
  call(0x19, &attr);
  SAVED_ATTRIBUTE.set(rec, int16_t(attr & 0xFF));
  // The first word 0 reads the cursor shape; TPFINI passes 1 to set it again.
  int16_t get = 0, shape = 1;
  call(0x1A, &get, &shape);
  SAVED_SHAPE.set(rec, shape);
  compute_attributes(rec);
  int16_t flags = FLAGS.get(rec);
  // Without a buffer the flag tells TPREST to leave the cells alone; the attribute and cursor
  // shape are kept all the same.
  if (fpsel(SAVE_BUFFER.get(rec)) == 0) {
    FLAGS.set(rec, int16_t(flags | FLAG_NOT_SAVED));
    return;
  }
  flags &= ~FLAG_NOT_SAVED;
  if (already) {
    // The box is on the screen and its cells were saved before.
    FLAGS.set(rec, int16_t(flags & ~FLAG_DRAWN));
    return;
  }
  FLAGS.set(rec, flags);
  uint8_t* buffer = save_area(rec);
  if (buffer == nullptr) {
    // A buffer too small for the area keeps nothing.
    FLAGS.set(rec, int16_t(flags | FLAG_NOT_SAVED));
    return;
  }
  const int R = rows(), C = columns();
  const int top = TOP.get(rec), left = LEFT.get(rec), sr = save_rows(rec), sc = save_columns(rec);
  for (int r = 0; r < sr; ++r) {
    int row = top + r;
    // Rows off the screen are skipped but keep their place in the buffer, so the row offsets match
    // those TPREST uses: with 12 columns saved, row 2 starts at byte 48.
    if (row < 0 || row >= R) continue;
    int c0 = std::max(left, 0), c1 = std::min(left + sc, C);
    if (c1 <= c0) continue;
    int16_t n = int16_t(c1 - c0), at = int16_t(row * C + c0);
    call(0x05, buffer + 2 * (size_t(r) * size_t(sc) + size_t(c0 - left)), &n, &at);
  }
}

}  // namespace qn::popup::detail

QN_EXPORT void TPSAVE(uint8_t* rec) {
  if (rec != nullptr) save(rec);
}

QN_EXPORT void TPREST(uint8_t* rec) {
  if (rec == nullptr) return;
  Update update;
  int16_t attr = int16_t(SAVED_ATTRIBUTE.get(rec) & 0xFF);
  // The screen attribute goes back even when no cells were saved, so this stands before the test
  // of the flag.
  call(0x07, &attr);
  if (FLAGS.get(rec) & FLAG_NOT_SAVED) return;
  const uint8_t* buffer = save_area(rec);
  if (buffer == nullptr) return;
  const int top = TOP.get(rec), left = LEFT.get(rec), sr = save_rows(rec), sc = save_columns(rec);
  // Whole rows are handed over and put_cells clips them, leaving out the same cells that save did
  // not store.
  for (int r = 0; r < sr; ++r) put_cells(top + r, left, buffer + 2 * size_t(r) * size_t(sc), sc);
}

QN_EXPORT void TPFINI(uint8_t* rec) {
  if (rec == nullptr) return;
  int16_t set = 1, shape = SAVED_SHAPE.get(rec);
  call(0x1A, &set, &shape);
}

QN_EXPORT void TPBYE(uint8_t* rec) {
  // Cells and attribute first, then the cursor shape. A null record is turned away by both calls.
  TPREST(rec);
  TPFINI(rec);
}

QN_EXPORT void TPBOX(uint8_t* rec) {
  if (rec == nullptr) return;
  Update update;
  compute_attributes(rec);
  Box b;
  // The result may be ignored: the frame needs only position, size and flags, which are set even
  // when the lines do not fit.
  box_of(rec, &b);
  draw_frame(b, (b.flags & FLAG_DRAWN) != 0);
}

QN_EXPORT void TPHILIT(const int16_t* item, uint8_t* rec) {
  if (item == nullptr || rec == nullptr || *item <= 0) return;
  compute_attributes(rec);
  Box b;
  if (!box_of(rec, &b)) return;
  // Items count from 1 for the caller, and item k is drawn on line k, so this suits a window whose
  // first line shows the first item.
  const int k = *item - 1;
  if (k > b.last_line || k >= count_of(rec, Kind::Item)) return;
  Update update;
  draw_item(rec, b, k, k, b.highlight);
}

QN_EXPORT void TPROWCOL(const int16_t* line, const int16_t* column, uint8_t* rec) {
  if (line == nullptr || column == nullptr || rec == nullptr) return;
  Box b;
  box_of(rec, &b);
  const int row = b.item_row() + *line - 1, col = b.left + *column;
  const int R = screen::rows(), C = screen::columns();
  // Clamped so that the cursor stays on the screen even if the box or the request reaches beyond
  // it.
  int16_t at = int16_t(std::clamp(row, 0, R - 1) * C + std::clamp(col, 0, C - 1));
  call(0x08, &at);
}

QN_EXPORT void TPCOLOR(const int16_t* line, const int16_t* column, const int16_t* count, uint8_t* rec) {
  if (line == nullptr || column == nullptr || count == nullptr || rec == nullptr || *line <= 0) return;
  compute_attributes(rec);
  Box b;
  if (!box_of(rec, &b)) return;
  const int l = *line - 1;
  if (l > b.last_line) return;
  Update update;
  // Redrawing the line in the normal attribute first removes a highlight left by an earlier call.
  draw_item(rec, b, l, l, b.normal);
  const int from = b.text_column() + *column;
  // The first column past the inside of the box: a framed box at left 10 with width 20 ends at 29,
  // where its frame stands. A count reaching further is cut, and a start beyond it colours
  // nothing.
  const int inner_end = b.left + b.width - (b.framed() ? 1 : 0);
  put_attribute(b.item_row() + l, from, std::min<int>(*count, inner_end - from), b.highlight);
}

QN_EXPORT void TPFRESH(uint8_t* rec) {
  if (rec == nullptr) return;
  // Redraws titles and items inside a box already on the screen, with no saving and no frame.
  // Measuring comes first because text_of would take a "+" for a length.
  measure(rec, Shape::Menu);
  compute_attributes(rec);
  Box b;
  if (!box_of(rec, &b)) return;
  Update update;
  draw_titles(rec, b);
  draw_page(rec, b, 0);
}
