// The request builder (request_builder.h).
//
// States, as the menus and entries follow each other:
//
//   1 what to add (menu 111)   2 a number      3 the field it is for
//   4 sort or select (menu 112 first, 115 after)
//   7 the field selected on    5 the relation (menu 114)
//   8 one value                9, 10 values joined by menu 113
//   11, 12 a range of two values, the second after its prefix
//
// Every step that adds text records where its text began (row and
// column), how long it is and the state to resume, so that Esc can cut the
// text back there and ask that step again.  The rows are plain characters
// of at most 79; Finish hands them to the caller, which writes them into
// section 1 and shows them.
#include "request_builder.h"

#include "rpaint_canvas.h"
#include "rpaint_commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "block_read.h"
#include "entry.h"
#include "field_pick.h"
#include "fields.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "screen.h"

namespace qn::design {

namespace {

// The menu texts, in the order they are loaded.
constexpr uint16_t kMsgBanner = 8, kMsgTitles = 100, kMsgOpening = 110, kMsgAdd = 111, kMsgAddTexts = 121,
                   kMsgFirstSelect = 112, kMsgMoreValues = 113, kMsgRelation = 114, kMsgRelationTexts = 124,
                   kMsgNextSelect = 115, kMsgFixed = 116;
constexpr uint16_t kLoadOrder[] = {kMsgTitles,    kMsgOpening,  kMsgAdd,           kMsgAddTexts,   kMsgFirstSelect,
                                   kMsgMoreValues, kMsgRelation, kMsgRelationTexts, kMsgNextSelect, kMsgFixed};
constexpr int kTexts = int(std::size(kLoadOrder));

// Lines of message 116.
constexpr int kAfterField = 1, kSelectionStart = 2, kAnotherValue = 3, kNumberPrompt = 4, kValueTitle = 5,
              kSecondValue = 6, kPrefillStart = 7;

constexpr int kWindowColour = 2;
constexpr int16_t kKindList = 6, kKindText = 6;
constexpr int kRowBudget = 77;  // a text starts a new row past this
constexpr int kTextRows = 6;
constexpr int kTextWindowTop = 17, kTextWindowHeight = 8;
constexpr int kValueWidthMost = 30, kValueWidthLeast = 15;
constexpr int kNumberDigits = 4;
constexpr int kStepBack = -1, kCancel = 61;

// Item counts of menus 111, 112, 113, 114, 115 as every run starts them.
constexpr int16_t kCountAdd = 5, kCountFirstSelect = 2, kCountMoreValues = 2, kCountRelation = 9,
                  kCountNextSelect = 2;

struct Step {
  int row = -1;
  int column = 255;
  int length = 0;
  int state = 0;
};

struct Builder {
  farptr texts[kTexts] = {};
  farptr titles[7] = {};  // counted copies of message 100's lines 1-6
  int16_t count_add = kCountAdd, count_first = kCountFirstSelect, count_more = kCountMoreValues,
          count_relation = kCountRelation, count_next = kCountNextSelect;
  std::vector<std::string> rows;
  int scroll = 0;
  std::vector<Step> steps;  // steps.back() is the empty tail
  int state = 1, choice = 0, status = 0;
  int length = 1;
  char type = 'A';
  bool selection_begun = false;
  int banner = -1, window = -1;
  uint8_t window_attribute = 0x07;

  farptr text(uint16_t number) const {
    for (int k = 0; k < kTexts; ++k)
      if (kLoadOrder[k] == number) return texts[k];
    return 0;
  }
  std::string line(uint16_t number, int k) const { return block_line(text(number), k); }
};

int16_t line_count(farptr block) { return block != 0 ? int16_t(textblock::COUNT.get(mem::at(block, 4))) : 0; }
int block_width(farptr block) { return block != 0 ? textblock::WIDTH.get(mem::at(block, 4)) : 0; }
int counted_length(farptr text) { return text != 0 ? (*mem::at(text, 1) & 0x7F) : 0; }

void free_texts(Builder& b) {
  for (farptr& t : b.texts) {
    free_text_block(t);
    t = 0;
  }
  for (farptr& t : b.titles) {
    release(t);
    t = 0;
  }
}

// Loads the ten messages; false (those loaded freed, the text-missing
// pop-up shown) when one is missing.
bool load_texts(Builder& b) {
  for (int k = 0; k < kTexts; ++k) {
    b.texts[k] = find_message(kLoadOrder[k]);
    if (b.texts[k] == 0) {
      free_texts(b);
      text_missing("Menu", std::to_string(kLoadOrder[k]));
      return false;
    }
  }
  const farptr titles = b.text(kMsgTitles);
  for (int k = 1; k <= 6; ++k) b.titles[k] = block_counted(titles, k);
  // The run that has just loaded the texts offers every line of them.
  b.count_add = line_count(b.text(kMsgAdd));
  b.count_first = line_count(b.text(kMsgFirstSelect));
  b.count_more = line_count(b.text(kMsgMoreValues));
  b.count_relation = line_count(b.text(kMsgRelation));
  b.count_next = line_count(b.text(kMsgNextSelect));
  return true;
}

// ---- the text window --------------------------------------------------------------

int current_row(const Builder& b) { return int(b.rows.size()) - 1; }

void show_rows(Builder& b) {
  if (b.window < 0) return;
  const int inner = kScreenColumns - 2;
  for (int r = 0; r < kTextRows; ++r) {
    uint8_t cells[2 * kScreenColumns];
    cells_blank(cells, b.window_attribute, inner);
    const int k = b.scroll + r;
    if (k >= 0 && k < int(b.rows.size())) {
      const std::string& row = b.rows[size_t(k)];
      for (int c = 0; c < std::min<int>(inner, int(row.size())); ++c) cells[2 * c] = uint8_t(row[size_t(c)]);
    }
    win_goto(b.window, r, 0);
    cells_write_at(painter().row, painter().column, cells, inner);
  }
}

void open_windows(Builder& b) {
  const farptr banner = find_message(kMsgBanner);
  if (banner != 0) {
    b.banner = win_open(0, 0, line_count(banner) + 2, kScreenColumns, kWindowColour, kKindText);
    for (int k = 1; k <= line_count(banner); ++k) {
      win_goto(b.banner, k - 1, 0);
      win_write_plain(b.banner, block_line(banner, k).c_str());
    }
    free_text_block(banner);
  }
  b.window = win_open(kTextWindowTop, 0, kTextWindowHeight, kScreenColumns, kWindowColour, kKindText);
  if (b.window >= 0) {
    win_goto(b.window, 0, 0);
    uint8_t cell[2];
    cells_read_at(painter().row, painter().column, cell, 1);
    b.window_attribute = cell[1];
  }
  show_rows(b);
}

void close_windows(Builder& b) {
  if (b.window >= 0) win_close(b.window);
  if (b.banner >= 0) win_close(b.banner);
  b.window = b.banner = -1;
}

// ---- adding text and taking it back -------------------------------------------------

void record_step(Builder& b, int row, int column, int length, int state) {
  Step& tail = b.steps.back();
  tail.row = row;
  tail.column = column;
  tail.length = length;
  tail.state = state;
  b.steps.emplace_back();
}

void add_text(Builder& b, const std::string& text, int state, bool new_row, bool display = true) {
  if (text.empty()) {
    if (state != 0) record_step(b, -1, 255, 0, state);
    return;
  }
  const std::string& row = b.rows.back();
  if (int(text.size() + row.size()) + 1 > kRowBudget || (new_row && !row.empty())) {
    b.rows.emplace_back();
    if (display && current_row(b) - b.scroll >= kTextRows) ++b.scroll;
  }
  std::string& current = b.rows.back();
  const int column = int(current.size());
  // A row never holds more than its 79 characters; the value entry keeps
  // every value within that.
  current.append(text.substr(0, size_t(std::max(0, kRequestRowChars - column))));
  if (display) show_rows(b);
  if (state != 0) record_step(b, current_row(b), column, int(text.size()), state);
}

void step_back(Builder& b) {
  if (b.steps.size() < 2) {
    b.count_add = kCountAdd;
    b.state = 1;
    return;
  }
  b.steps.pop_back();
  const Step step = b.steps.back();
  b.steps.back() = Step{};
  if (step.row != -1 && step.column != 255 && step.row < int(b.rows.size())) {
    b.rows.resize(size_t(step.row) + 1);
    std::string& row = b.rows.back();
    row.resize(std::min<size_t>(row.size(), size_t(step.column)));
    if (row.empty() && b.rows.size() > 1) b.rows.pop_back();
    // The row the text goes on stays in the window.
    if (step.row < b.scroll) b.scroll = step.row;
    if (current_row(b) < b.scroll) b.scroll = std::max(0, current_row(b));
    show_rows(b);
  }
  b.state = step.state;
  if (b.steps.size() == 1) b.count_add = kCountAdd;
}

// ---- menus and entries --------------------------------------------------------------

// A menu of the builder at row 0, column 6 (the opening menu centred):
// the item chosen, or -1 for Esc.
int menu(Builder& b, int title_line, uint16_t items, const int16_t* count, int visible, bool opening = false) {
  const farptr list = b.text(items);
  const farptr title = b.titles[title_line];
  const int width = opening ? 40 : 1 + std::max(counted_length(title), block_width(list));
  int16_t result = -1;
  const int answer = pick_list(&result, list + textblock::LINES, count, title, 0, opening ? -1 : 0,
                               opening ? -1 : 6, std::min<int>(visible, *count), width, kWindowColour, kKindList, 0);
  return answer < 0 ? -1 : answer;
}

// The field choice: the field's name into *name; false when left.
bool choose_field(Builder& b, std::string* name) {
  const int id = field_pick(-1, 6, 49, kPickOnly);
  if (id == 0) return false;
  if (id > 0) {
    const uint8_t* format = recdes::field_format(uint32_t(id)).ptr();
    b.length = std::max(1, field_width(id));
    b.type = char(format[0]);
    char word[kNameChars + 1] = {};
    field_word_copy(word, reinterpret_cast<const char*>(recdes::field_name(uint32_t(id)).ptr()), kNameChars);
    *name = word;
  } else {
    b.length = std::max(1, temp_length(-id));
    b.type = 'A';
    *name = temp_name(-id);
  }
  return true;
}

// The number entry of state 2: the digits, or empty when left.
std::string enter_number(Builder& b) {
  const std::string prompt = b.line(kMsgFixed, kNumberPrompt);
  const int w = win_open(6, 40, 3, 33, kWindowColour, kKindText);
  if (w < 0) return {};
  win_goto(w, 0, 0);
  win_write_plain(w, prompt.c_str());
  win_goto(w, 0, int(prompt.size()) + 1);
  char digits[kNumberDigits + 1] = {};
  const int r = text_entry(digits, kNumberDigits, 0, kAcceptDigits);
  win_close(w);
  return r == kEntryAccepted ? std::string(digits) : std::string();
}

// The text a value makes in the request: the prefix, the value (quoted
// for an alphanumeric field, a quote inside doubled) and a blank.
std::string value_text(const std::string& prefix, const std::string& value, bool quoted) {
  std::string t = prefix;
  if (quoted) {
    t.push_back('\'');
    for (char c : value) {
      t.push_back(c);
      if (c == '\'') t.push_back('\'');
    }
    t.push_back('\'');
  } else {
    t += value;
  }
  t.push_back(' ');
  return t;
}

// The value entry of states 8, 9, 11 and 12: the text added, or false
// when left.  A value whose text would not fit in a row is refused and
// asked again.
bool enter_value(Builder& b, bool second) {
  const std::string prefix = second ? b.line(kMsgFixed, kSecondValue) : std::string();
  const bool quoted = b.type == 'A';
  const int shown = std::min(b.length, kValueWidthMost);
  const int w_inner = std::max(shown, kValueWidthLeast);
  const farptr title = block_counted(b.text(kMsgFixed), kValueTitle);
  const int w = win_open(-1, -1, 5, w_inner + 3, kWindowColour, kKindText, title);
  if (w < 0) {
    release(title);
    return false;
  }
  std::string value;
  bool taken = false;
  for (;;) {
    win_goto(w, 0, 0);
    const int r = line_edit(value, b.length, shown);
    if (r != 0) break;
    const std::string t = value_text(prefix, value, quoted);
    if (int(t.size()) <= kRequestRowChars) {
      add_text(b, t, b.state, false);
      taken = true;
      break;
    }
    // Too long for a row: asked again, the value kept to be shortened.
  }
  win_close(w);
  release(title);
  return taken;
}

// ---- the opening menu's first fill -------------------------------------------------

void prefill(Builder& b) {
  const int segments = levcm::SEGMENT_COUNT.get();
  if (segments < 1) return;
  const int most = std::min<int>(segments, int(levcm::MAX_SEGMENTS));
  std::vector<int> at(size_t(most) + 2, 0);  // per level: the segment, -1 ambiguous
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (f.id <= 0 || f.id > int(recdes::MAX_DESCRIPTORS)) continue;
    int s = recdes::FIELD_SEGMENT.at(uint32_t(f.id)).get();
    for (int guard = 0; s >= 1 && s <= most && guard < most; ++guard) {
      const int level = levcm::LEVEL.at(uint32_t(s)).get();
      if (level >= 1 && level <= most) {
        int& slot = at[size_t(level)];
        if (slot == 0) slot = s;
        else if (slot != s) slot = -1;
      }
      if (level <= 1) break;
      s = levcm::PARENT.at(uint32_t(s)).get();
    }
  }
  const std::string start = b.line(kMsgFixed, kPrefillStart), after = b.line(kMsgFixed, kAfterField);
  for (int level = 1; level <= most && at[size_t(level)] > 0; ++level) {
    const int s = at[size_t(level)];
    const int first = levcm::FIRST_FIELD.at(uint32_t(s)).get(), last = levcm::LAST_FIELD.at(uint32_t(s)).get();
    for (int m = std::max(first, 1); m <= last && m <= int(recdes::MAX_DESCRIPTORS); ++m) {
      char word[kNameChars + 1] = {};
      field_word_copy(word, reinterpret_cast<const char*>(recdes::field_name(uint32_t(m)).ptr()), kNameChars);
      add_text(b, start, 1, true);
      add_text(b, std::string(word) + " ", 3, false);
      add_text(b, after, 0, false);
    }
  }
}

// ---- the end --------------------------------------------------------------------

// The built rows replace the request rows up to the first empty one; the
// rows from that empty one on stay behind them.  Section 1 holds only so
// many lines: the built rows are cut where the rows kept would not fit.
void place_rows(Builder& b, std::vector<std::string>& request) {
  std::vector<std::string> built = b.rows;
  for (std::string& row : built)
    while (!row.empty() && row.back() == ' ') row.pop_back();
  while (!built.empty() && built.back().empty()) built.pop_back();
  size_t old = 0;
  while (old < request.size() && !request[old].empty()) ++old;
  std::vector<std::string> kept(request.begin() + std::ptrdiff_t(old), request.end());
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  const int lines = rpaint_sections().sections[kRequestSection].line_count;
  if (lines > 0 && built.size() + kept.size() > size_t(lines))
    built.resize(kept.size() < size_t(lines) ? size_t(lines) - kept.size() : 0);
  request = built;
  request.insert(request.end(), kept.begin(), kept.end());
}

struct Ending {
  Builder& b;
  int row, column;
  uint8_t attribute;
  bool scrolling;
  ~Ending() {
    close_windows(b);
    free_texts(b);
    scr_set_cursor(row, column);
    scr_set_attr(attribute);
    scr_set_scrolling(scrolling ? 1 : 0);
  }
};

}  // namespace

int request_builder(std::vector<std::string>& request_rows) {
  if (!rpaint_mode()) return -1;
  Builder b;
  Ending ending{b, painter().row, painter().column, painter().attribute, painter().scrolling};
  scr_set_scrolling(0);
  b.steps.assign(1, Step{});
  if (!load_texts(b)) return 0;

  const int16_t opening_count = line_count(b.text(kMsgOpening));
  const int opening = menu(b, 1, kMsgOpening, &opening_count, 3, true);
  if (opening <= 0) return -1;

  b.length = 1;
  b.type = 'A';
  b.rows.assign(1, std::string());
  open_windows(b);
  if (opening == 1) {
    prefill(b);
    b.state = 4;
  } else {
    b.state = 1;
  }

  std::string name;
  for (;;) {
    b.status = 0;
    b.choice = 0;
    int next = b.state;
    switch (b.state) {
      case 1: {
        const int k = menu(b, 2, kMsgAdd, &b.count_add, 5);
        if (k < 0) {
          b.status = kStepBack;
          break;
        }
        b.count_add = kCountAdd;
        if (k == 0) {
          add_text(b, {}, 1, false);
          next = 4;
        } else if (k >= 4) {
          b.status = kCancel;
        } else {
          add_text(b, b.line(kMsgAddTexts, k + 1), 1, true);
          next = k == 3 ? 2 : 3;
        }
        break;
      }
      case 2: {
        const std::string digits = enter_number(b);
        if (digits.empty()) {
          b.status = kStepBack;
          break;
        }
        add_text(b, digits + " ", 2, false);
        next = 3;
        break;
      }
      case 3:
      case 7:
        if (!choose_field(b, &name)) {
          b.status = kStepBack;
          break;
        }
        add_text(b, name + " ", b.state, false);
        if (b.state == 3) {
          add_text(b, b.line(kMsgFixed, kAfterField), 0, false);
          next = 1;
        } else {
          next = 5;
        }
        break;
      case 4: {
        const int k = b.selection_begun ? menu(b, 6, kMsgNextSelect, &b.count_next, 2)
                                        : menu(b, 3, kMsgFirstSelect, &b.count_first, 2);
        if (k < 0) {
          b.status = kStepBack;
          break;
        }
        if (k == 0) {
          add_text(b, {}, 4, false);
          place_rows(b, request_rows);
          return 1;
        }
        add_text(b, b.line(kMsgFixed, kSelectionStart), 4, true);
        b.selection_begun = true;
        next = 7;
        break;
      }
      case 5: {
        const int k = menu(b, 5, kMsgRelation, &b.count_relation, 6);
        if (k < 0) {
          b.status = kStepBack;
          break;
        }
        b.choice = k + 1;
        add_text(b, b.line(kMsgRelationTexts, k + 2), 5, false);
        next = k <= 1 ? 9 : k == 8 ? 11 : 8;
        break;
      }
      case 8:
      case 9:
      case 11:
      case 12:
        if (!enter_value(b, b.state == 12)) {
          b.status = kStepBack;
          break;
        }
        b.choice = 1;
        next = b.state == 9 ? 10 : b.state == 11 ? 12 : 4;
        break;
      case 10: {
        const int k = menu(b, 4, kMsgMoreValues, &b.count_more, 2);
        if (k < 0) {
          b.status = kStepBack;
          break;
        }
        if (k == 0) {
          add_text(b, {}, 10, false);
          next = 4;
        } else {
          add_text(b, b.line(kMsgFixed, kAnotherValue), 10, false);
          next = 9;
        }
        break;
      }
      default: next = 1; break;
    }
    if (b.status == kCancel) return 0;
    if (b.status == kStepBack) {
      step_back(b);
      continue;
    }
    b.state = next;
  }
}

}  // namespace qn::design
