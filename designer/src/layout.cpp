// The automatic field layout of PAINT (layout.h).
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "block.h"
#include "canvas.h"
#include "entry.h"
#include "fields.h"
#include "frame.h"
#include "messages.h"
#include "paint_run.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "rows_paint.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

constexpr uint16_t kMsgRepeatCount = 617, kMsgSegments = 608;
// The questions; each one's choices are the message after it.
constexpr uint16_t kAskAllTitle = 985, kAskSegmentTitle = 989;
constexpr int kWindowColour = 2;
// Row cells and positions: a position is 1-based, so position 2 is cell index 1. Cell 0 of a row
// is never stored; index 1 becomes the first cell of the canvas line.
constexpr int kRowCells = 80;
constexpr int kLeftHalf = 2, kRightHalf = 41;
constexpr int kRowEnd = 78;
constexpr int kFirstLabelWidth = 8;
constexpr int kDigitsMask = kAcceptDigits;

LayoutOptions g_options;

int segment_of(int field) { return recdes::FIELD_SEGMENT.at(uint32_t(field)).get(); }

int segment_type(int segment) {
  // A segment number outside 1 to SEGMENT_COUNT gives type 0, which passes the "above 4" test in
  // lay_out, so such a field is still laid out.
  if (segment < 1 || segment > levcm::SEGMENT_COUNT.get()) return 0;
  return levcm::TYPE.at(uint32_t(segment)).get();
}

// The path word of a segment: the level its entry records.
int segment_path(int segment) {
  if (segment < 1 || segment > levcm::SEGMENT_COUNT.get()) return 0;
  return levcm::LEVEL.at(uint32_t(segment)).get();
}

// Sets *rows and *width only when it returns true. For a one-row field or a missing record both
// stay as they were, and lay_out takes the cell count from field_width instead.
bool multirow(int field, int* rows, int* width) {
  const farptr rec = field_record(field);
  if (rec == 0) return false;
  const uint8_t* m = mem::ptr(rec, 72);
  if ((masterfield::KIND.get(m) & masterfield::KIND_MULTIROW) == 0) return false;
  *rows = masterfield::ROWS.get(m);
  *width = masterfield::WIDTH_LESS_1.get(m) + 1;
  return true;
}

// The field's name up to its first blank, at most 12 characters.
std::string short_name(int field) {
  const uint8_t* n = recdes::field_name(uint32_t(field)).ptr();
  std::string s;
  for (int k = 0; k < kNameChars && n[k] != ' ' && n[k] != 0; ++k) s.push_back(char(n[k]));
  return s;
}

// One row being built: 80 cells, blank in the layout's attribute.
struct Row {
  // Two bytes a cell: the character at 2k, its attribute at 2k + 1.
  uint8_t cells[2 * kRowCells];
  uint8_t attribute;
  bool has_fields = false;
  explicit Row(uint8_t a) : attribute(a) { clear(); }
  void clear() {
    cells_blank(cells, attribute, kRowCells);
    has_fields = false;
  }
  // Cells outside 0 to 79 are dropped silently, so text() can be given a label of any length
  // without writing past the array.
  void put(int k, uint8_t c, uint8_t a) {
    if (k < 0 || k >= kRowCells) return;
    cells[2 * k] = c;
    cells[2 * k + 1] = a;
  }
  void text(int k, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) put(k + int(i), uint8_t(s[i]), attribute);
  }
};

// The layout under way.
struct Layout {
  int line = 0;  // the insertion line, 0-based
  int fields_before = 0;
  bool ended = false;
  // Inserts the row and moves the insertion line on; false (and the
  // command ends) when it passes the canvas.
  bool insert(Row& row, int length) {
    // Two cases give false. With no line left nothing is written; when the row has just filled the
    // last canvas line it is stored, but ended is set so that no further row is tried.
    if (line >= view().line_count) {
      ended = true;
      return false;
    }
    // The call also blanks row.cells, so the same Row serves for the next line. Passing
    // fields_before keeps entries appended by this command from being moved: they already carry
    // their final line.
    insert_built_row(line, row.cells, length, fields_before);
    row.has_fields = false;
    ++line;
    if (line >= view().line_count) ended = true;
    return !ended;
  }
};

// The mapping of a message menu's answer for each question pair.
int mapped(uint16_t question, int answer) {
  // For the all-segments question, choice 1 skips the field (-1), choice 2 places it (1), and
  // everything else, leaving the menu included, ends the command (0).
  if (question == kAskAllTitle) {
    switch (answer) {
      case 1: return -1;
      case 2: return 1;
      default: return 0;
    }
  }
  // For the other questions 0, -1 and -3 become 0, and -2 becomes -1. Choices 1 and 2 both give 1,
  // and later ones move down by one, so 3 gives 2.
  if (answer == 0 || answer == -1 || answer == -3) return 0;
  if (answer == -2) return -1;
  if (answer == 1 || answer == 2) return 1;
  return answer - 1;
}

uint16_t choices_of(uint16_t question) { return uint16_t(question + 1); }

}  // namespace

LayoutOptions& layout_options() { return g_options; }

int ask_repeat_count() {
  const farptr text = find_message(kMsgRepeatCount);
  if (text == 0) {
    message_missing(kMsgRepeatCount);
    return -1;
  }
  const std::string prompt = block_line(text, 1);
  free_text_block(text);
  CursorKept keep;
  const int width = int(prompt.size()) + 10;
  const int window = win_open(11, (run().screen_width - width) / 2, 3, width, kWindowColour, 6);
  if (window < 0) return -1;
  int count = 0;
  // An accepted entry that is empty or 0 converts to 0 and the question is put again. The
  // two-digit limit keeps the result at 99 or less.
  while (count == 0) {
    win_goto(window, 0, 0);
    win_write_plain(window, (prompt + " ").c_str());
    // Room for two digits and the closing NUL that atoi needs.
    char digits[3] = {};
    if (text_entry(digits, 2, 0, kDigitsMask) != kEntryAccepted) {
      count = -1;
      break;
    }
    count = std::atoi(digits);
  }
  win_close(window);
  return count;
}

int segment_check(int field, int number, SegmentCheck& check, uint16_t question) {
  const int b = segment_of(field);
  // lay_out calls this for each candidate field, so the search and the question run only when the
  // segment changes. Consecutive fields of one segment share the answer.
  if (b == check.last_segment) return check.answer;
  check.last_segment = b;
  check.answer = 1;
  int previous = 0;
  bool found = false;
  // Walks all placed fields, including those this command has appended so far. Only the first
  // entry of each run of one segment is compared: entries of segments 2, 2, 3 are tested at the
  // first and the third.
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (f.id <= 0) continue;
    const int s = segment_of(f.id);
    const bool differs = s != previous;
    previous = s;
    if (!differs) continue;
    // A clash is either the field itself being placed already, or a different segment with the
    // same path word.
    if (f.id == number || (s != b && segment_path(s) == segment_path(b))) {
      found = true;
      break;
    }
  }
  if (!found) return check.answer;
  // The cache holds the raw menu answer, not the mapped one. A later clashing segment reuses it
  // without a new menu, and a segment without a clash still gets 1.
  if (check.cache == -100) check.cache = message_menu(question, choices_of(question), kWindowColour);
  check.answer = mapped(question, check.cache);
  return check.answer;
}

void insert_built_row(int line, uint8_t* row, int length, int fields_before) {
  View& v = view();
  if (line < 0 || line >= v.line_count) return;
  int n = std::clamp(length, 0, kRowEnd);
  // The attribute is taken from cell 0 before the row is blanked. The stored text starts at cell
  // 1.
  const uint8_t attribute = row[1];
  const uint8_t* cells = row + 2;
  // A row is stored without its trailing blanks.
  while (n > 0 && cells[2 * (n - 1)] == ' ') --n;
  // The number of canvas lines is fixed, so the content of the last line is given up to make room
  // for the new one.
  line_release(v.line_count - 1);
  // Runs from the bottom up, so that each line moves into a place already vacated. Going downwards
  // would overwrite lines not yet moved.
  for (int i = v.line_count - 2; i >= line; --i) line_move(i, i + 1);
  line_store(line, cells, n);
  for (int k = 0; k < fields_before && k < field_count(); ++k) {
    FieldEntry f = field_get(k);
    if (f.line >= line + 1) {
      f.line = uint8_t(f.line + 1);
      field_set(k, f);
    }
  }
  cells_blank(row, attribute, kRowCells);
}

// Walks the master's fields once per pass, building one Row at a time. Each placed field is
// appended to the field table, and the row goes into the canvas when the next field does not fit
// or a segment ends.
void lay_out(int segment) {
  const LayoutOptions& o = g_options;
  const bool dash = blocks().dash_form;
  // Without repeat every field gets number 0. With repeat the passes are numbered 1, 2, 3 and so
  // on, except in the dash form, where the number stays 0.
  int passes = 1, number = 0;
  if (o.repeat) {
    passes = ask_repeat_count();
    if (passes < 1) return;
    number = dash ? 0 : 1;
  }
  const bool no_labels = o.repeat && o.no_labels;
  const bool browse = paint_run().browse_form;
  CursorKept keep;
  AttributeKept keep_attribute;
  View& v = view();
  paint_store_view(false);
  uint8_t under = ' ', attribute = colours().canvas;
  // The new rows take the attribute of the cell under the cursor, so this must be read before the
  // canvas changes.
  scr_read_cell(&under, &attribute);
  const uint8_t mark = colours().field_mark;
  Layout lay;
  lay.line = v.top_line + painter().row - v.first_screen_row;
  lay.fields_before = field_count();
  SegmentCheck check;
  const int masters = recdes::OWN_FIELDS.get();
  // The user's "end the command": the row begun is still written.
  bool stop = false;
  for (int pass = 0; pass < passes && !lay.ended && !stop; ++pass) {
    Row row(attribute);
    int position = kLeftHalf, label_width = kFirstLabelWidth, previous_segment = -1;
    int row_end = 0;
    for (int k = 1; k <= masters && field_count() < kMaxFields && !lay.ended; ++k) {
      const int s = segment_of(k);
      if (segment_type(s) > 4) continue;
      if (segment != 0) {
        if (s != segment) continue;
        // When one segment was chosen, an answer of 0 skips the field. In the all-segments case
        // below, 0 ends the whole command and -1 skips.
        if (browse && segment_check(k, k, check, kAskSegmentTitle) == 0) continue;
      } else if (browse) {
        const int answer = segment_check(k, k, check, kAskAllTitle);
        if (answer == -1) continue;
        if (answer == 0) {
          stop = true;
          break;
        }
      }
      FieldEntry f;
      f.id = int16_t(k);
      f.number = uint16_t(number);
      // The entry's width counts the marker cells: a leading one, and a
      // closing one for a one-row field.
      int rows = 0, cells = 0;
      const bool multi = multirow(k, &rows, &cells);
      if (multi) f.rows = uint8_t(rows);
      else cells = field_width(k);
      const int width = cells + (multi ? 1 : 2);
      f.width = uint16_t(width);
      std::string title;
      const bool titled = o.titles && field_title(&title, k) > 0;
      // The cells a field is reckoned to need with its label. A name label counts 12 characters
      // plus " :", so a 6-cell field has width 8 and space 22.
      const int space = no_labels ? width + 2 : titled ? width + int(title.size()) + 2 : width + 14;
      // A field that would not end within the row's 78 cells even at
      // the row's start is not placed.
      std::string label = titled ? title : short_name(k);
      if (!titled && label.size() > size_t(kNameChars)) label.resize(kNameChars);
      const int label_cells = no_labels ? 0 : std::max(label_width, int(label.size())) + 2;
      // With labels 8 wide, 1 + 10 + width may reach 79, so a one-row field of up to 66 cells
      // (width 68) is placed and a longer one is left out.
      if (kLeftHalf - 1 + label_cells + width > kRowEnd + 1) continue;
      // A label padded past the 12 characters counted can make a field
      // need more than its space: it never runs past the row's end.
      const bool no_room = position - 1 + label_cells + width > kRowEnd + 1;
      // The right half holds 38 cells, positions 41 to 78. A change of segment and a multirow
      // field also begin a row of their own, and repeat mode breaks when the reckoned space passes
      // cell 78.
      const bool new_row = (position == kRightHalf && space > 38) || no_room ||
                           (previous_segment >= 0 && s != previous_segment) || multi ||
                           (o.repeat && position + space > kRowEnd);
      if (new_row && row.has_fields) {
        if (!lay.insert(row, row_end)) break;
      }
      if (new_row) position = kLeftHalf;
      previous_segment = s;
      int at = position - 1;
      if (!no_labels) {
        // The label width only grows within a pass, so the colons line up from here on. Rows
        // already inserted keep their narrower labels.
        label_width = std::max(label_width, int(label.size()));
        label.resize(size_t(label_width), ' ');
        row.text(at, label + " :");
        at += label_width + 2;
      }
      // The row index serves as a 1-based canvas column because cell 0 is not stored. With an
      // 8-wide label in the left half, at is 1 + 10 = 11.
      f.line = uint8_t(lay.line + 1);
      f.column = uint8_t(at);
      if (multi) {
        // One canvas line for each row of the field. The label appears on the first line only,
        // since insert blanks the row, and the field table gets a single entry, for r = 0.
        for (int r = 0; r < rows && !lay.ended; ++r) {
          row.put(at, kMarkerCell, attribute);
          for (int c = 1; c <= cells; ++c) row.put(at + c, kFieldCell, mark);
          row.has_fields = true;
          if (r == 0) field_append(f);
          if (!lay.insert(row, at + width)) break;
        }
        position = kLeftHalf;
        row_end = 0;
        continue;
      }
      // The markers in the row's attribute, the field cells in the
      // field-mark colour: as the row reader writes them back.
      row.put(at, kMarkerCell, attribute);
      for (int c = 1; c <= cells; ++c) row.put(at + c, kFieldCell, mark);
      row.put(at + cells + 1, kMarkerCell, attribute);
      row.has_fields = true;
      field_append(f);
      row_end = position == kLeftHalf ? space : o.repeat ? position + space : kRightHalf + space;
      // ... and the row holds all of its cells.
      row_end = std::max(row_end, at + width);
      // A 6-cell field with a name label ends at 11 + 8 = 19, so the next one starts at 41. After
      // that one the row is inserted, or in repeat mode the position goes to 41 + 22 = 63 and
      // filling continues.
      if (position == kLeftHalf && space < 39 && at + width < kRightHalf) {
        position = kRightHalf;
      } else if (o.repeat && row_end < kRowEnd) {
        position = row_end;
      } else {
        if (!lay.insert(row, row_end)) break;
        position = kLeftHalf;
      }
    }
    // Writes the row still under construction when the fields run out. The length 79 is cut to 78
    // by insert_built_row, and trailing blanks are dropped there.
    if (row.has_fields && !lay.ended) lay.insert(row, kRowCells - 1);
    if (o.repeat && !dash) ++number;
  }
  run().modified = true;
  paint_show(v.top_line, true);
  v.last_shown_field = -1;
}

int segment_menu() {
  std::vector<std::string> names;
  std::vector<int> numbers;
  const int count = levcm::SEGMENT_COUNT.get();
  for (int s = 1; s <= count; ++s) {
    // Segments of type 5 and up are left out, so list positions and segment numbers differ. With
    // segment 2 left out of three, numbers is {1, 3} and the second choice returns 3.
    if (segment_type(s) >= 5) continue;
    names.emplace_back(reinterpret_cast<const char*>(levcm::segment_name(uint32_t(s)).ptr()), 8);
    numbers.push_back(s);
  }
  if (names.empty()) return -1;
  const farptr texts = find_message(kMsgSegments);
  if (texts == 0) {
    message_missing(kMsgSegments);
    return -1;
  }
  const std::string title = block_line(texts, 4);
  free_text_block(texts);
  // The title is the block's first line and the names follow. The list therefore starts 4 bytes,
  // one line pointer, into the line table, and the title is passed separately.
  std::vector<std::string> lines = {title};
  lines.insert(lines.end(), names.begin(), names.end());
  const farptr block = text_block_of(lines);
  const int16_t n = int16_t(names.size());
  const int width = std::max<int>(int(title.size()) + 3, 13);
  int16_t result = -1;
  const int answer = pick_list(&result, block + textblock::LINES + 4, &n, block_counted(block, 1), 0, -1, -1,
                               std::min<int>(n, 5), width, kWindowColour, kKindChoice, 0);
  free_text_block(block);
  if (answer < 0 || answer >= n) return -1;
  return numbers[size_t(answer)];
}

// The menu yields -1 or a segment from 1 up, so this key does not reach the all-segments layout of
// lay_out(0).
void auto_layout_key() {
  const int segment = segment_menu();
  if (segment < 0) return;
  lay_out(segment);
}

}  // namespace qn::design
