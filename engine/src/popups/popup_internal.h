// Shared by the text-mode pop-ups: the geometry of a box as its record
// gives it, the texts of its titles and items, and the drawing steps.
#pragma once
#include <cstdint>

#include "qn/mem.h"
#include "qn/popup.h"

namespace qn::popup::detail {

// One title or item text.  p is null when the text cannot be reached.
struct Text {
  uint8_t* p = nullptr;
  int length = 0;
  bool disabled = false;
  bool separator() const { return length > 0 && p && p[0] == '@'; }
  bool fill() const { return length > 0 && p && p[0] == 0x01; }
};

enum class Kind { Title, Item };

int count_of(const uint8_t* rec, Kind kind);
Text text_of(const uint8_t* rec, Kind kind, int k);
// Sets or clears the disabled mark of a text (in its length byte or in its
// length-array word).
void mark_disabled(const uint8_t* rec, Kind kind, int k, bool disabled);
bool titles_shown(const uint8_t* rec);

// A box as it stands on the screen once fitted.
struct Box {
  int top = 0, left = 0, height = 0, width = 0;
  int16_t flags = 0;
  int margin = 3;
  int last_line = 0;  // last visible item line (visible lines less one)
  int titles = 0;     // title lines shown
  uint8_t normal = 7, highlight = 0x70;
  bool framed() const { return (flags & FLAG_NO_FRAME) == 0; }
  bool shadow() const { return (flags & SHADOW) != 0; }
  int inner_top() const { return top + (framed() ? 1 : 0); }
  // Row of window line 0 (the first item line).
  int item_row() const { return inner_top() + (titles > 0 ? titles + 1 : 0); }
  int lines() const { return last_line + 1; }
  int text_column() const { return left + margin; }
  int text_width() const { return width - 2 * margin; }
};

// What the record describes: a menu or box (items are texts), an edit
// field (items are the text buffer) or a menu bar (items are the entries'
// pop-up records).
enum class Shape { Menu, Edit, Bar };
// The measuring that begins every set-up: "+" texts measured (FLAG_MEASURE) and a width of
// 0 or less computed and written back.
void measure(uint8_t* rec, Shape shape);
// TPSAVE: fitted to the screen, the screen attribute and the cursor shape
// kept, the attributes computed and the cells under the box saved.
void save(uint8_t* rec);
// The box of the record as it stands; false when it cannot hold its title
// and item lines (the last visible line would lie above the first).
bool box_of(const uint8_t* rec, Box* box);
// Attributes of both pairs into bytes 18 and 19.
void compute_attributes(uint8_t* rec);
// Frame (unless already_drawn) and shadow.
void draw_frame(const Box& b, bool already_drawn);
void draw_titles(const uint8_t* rec, const Box& b);
// Window line `line` blanked from the margin to the frame in the normal
// attribute, then item k written there in attr (k outside the items: the
// line stays blank).
void draw_item(const uint8_t* rec, const Box& b, int line, int k, uint8_t attr);
// Every window line from item `first` on.
void draw_page(const uint8_t* rec, const Box& b, int first);
// A tee line across the box at a row.
void tee_line(const Box& b, int row);

// Screen access, clipped to the screen.
void put_cells(int row, int column, const uint8_t* cells, int n);
void put_fill(int row, int column, uint8_t ch, int n, uint8_t attr);
void put_text(int row, int column, const uint8_t* text, int n, uint8_t attr);
void put_attribute(int row, int column, int n, uint8_t attr);

// Begins a screen update; the update ends with the object.
struct Update {
  Update();
  ~Update();
  Update(const Update&) = delete;
  Update& operator=(const Update&) = delete;
};

// Keys from the keyboard module; false when it cannot be had.
bool read_key(int16_t* key);
// The Alt key's code (complement of its lower-case letter), 0 for others.
int16_t alt_code(int16_t key);

// The attribute with its intensity bit cleared (disabled texts).
inline uint8_t dimmed(uint8_t attr) { return static_cast<uint8_t>(attr & ~0x08); }

}  // namespace qn::popup::detail
