// CRTFORM screens at run time: CRTBUF lays the procedure's screens out
// from the store's images, reports the first layout error with its place
// and keeps the screens for the reads; MYCRT draws a form on the virtual
// screen (and through it on the terminal); REF2 draws it and reads its
// fields into the record area, or reads one record of a fixed-column form
// (fixed_records.cpp).
//
// On the full screen REF2 edits the fields in place: the cursor goes from
// input field to input field (Enter, Tab and Down forward, Shift-Tab and
// Up back), each field edited at its row and column in its attribute and
// width by the field line editor; Enter on the last field or F8 ends the
// screen, F7 goes back to the screen before, F3 ends the input.  In line
// mode (input piped) each field is read as one typed line; an empty line
// leaves its field without a value, as an empty field at the terminal does.
//
// A screen is named by its control word: its input control entry in the
// form control list (share_input.h, qn::share::crt) gives the store
// position of its painted rows, which are read into cells by the row
// grammar of the painted screens (modify/forms/rows.h), the same reader
// the parser checked the statement with; the compiled list after the
// entry gives the fields read (number, width, row and column), the rows
// only how each looks.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "field_maps.h"
#include "fixed_records.h"
#include "form_options.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/field_text.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/screen_module.h"
#include "qn/screen_services.h"
#include "qn/session.h"
#include "qn/share_input.h"
#include "qn/terminal.h"
#include "rows.h"
#include "screen_store.h"

namespace qn::share {

namespace {

namespace forms = qn::modify::forms;
using ScreenFn = void(const int16_t*, ...);

constexpr int kRows = 25, kColumns = 80;

ScreenFn* screen_entry() {
  static ScreenFn* const entry = host::bind<ScreenFn>("SCREEN", "QNSCREEN");
  return entry;
}

int16_t descriptor_word(int32_t n, uint32_t at) {
  return ld<int16_t>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)) + at, 2));
}

// A field that holds a number (or a date): its value is shown at the
// right of its cells.
bool numeric_field(int32_t n) {
  return n >= 1 && n <= recdes::FIELD_COUNT.get() && descriptor_word(n, recdes::DESCRIPTOR_TYPE) < 5;
}

// The screen of the stored lines, false with the error on a bad layout;
// the field lengths come from the descriptions given (RECDES's own when
// none).
bool lay_out(const std::vector<std::string>& lines, int16_t first_line, forms::Screen& screen, forms::Error& error,
             const uint8_t* descriptions = nullptr) {
  const forms::Resolver resolve = [descriptions](const std::string& name) {
    forms::FieldInfo info;
    int16_t len = int16_t(std::min<size_t>(name.size(), 66)), context = 0;
    int32_t field = 0;
    FLDNAM(&len, reinterpret_cast<const uint8_t*>(name.data()), &field, &context);
    if (field > 0 && field <= recdes::FIELD_COUNT.get()) {
      info.number = field;
      info.length = descriptions != nullptr
                        ? ld<int16_t>(descriptions + recdes::DESCRIPTOR_BYTES * uint32_t(field - 1) +
                                      recdes::DESCRIPTOR_DISPLAY_LENGTH)
                        : descriptor_word(field, recdes::DESCRIPTOR_DISPLAY_LENGTH);
    }
    return info;
  };
  return forms::read_rows(lines, kRows, kColumns, first_line > 0 ? first_line - 1 : 0, resolve, screen, error);
}

// The words of the form control list CTLSTR holds now (it may have moved
// to a larger block).
uint32_t control_list_bytes() {
  const uint32_t grown = parms::FORM_LIST_ADDRESS.get();
  return grown != 0 ? uint32_t(std::max<int32_t>(parms::FORM_LIST_SIZE.get(), 0)) : block_size(Blk::CTLSTR);
}

// Control word c's input control entry; null when c names no entry.
uint8_t* control_entry(int16_t c) {
  if (c < 1) return nullptr;
  const uint32_t at = ctlstr::FORM_LIST_BASE + 2u * uint32_t(c - 1);
  if (at + 2 * crt::ENTRY_WORDS > control_list_bytes()) return nullptr;
  return block_ptr(Blk::CTLSTR, at, 2 * crt::ENTRY_WORDS);
}

// A screen as a read of it needs it: the painted rows, the fields of its
// compiled list (then the fields shown only, from the rows), and the
// fields the list gives no place (the record type).
struct Form {
  forms::Screen screen;
  int16_t options = 0, first_line = 0;
  int number = 0;
  bool listed = false;
  std::vector<int32_t> unplaced;
};

// The fields of the compiled list after control word c's entry: each
// field with its width at its row and column, walked as the list's
// entries say (a column move, the next row, the end code).  False when no
// list follows the entry.
struct Listed {
  int32_t number;
  int width, row, column;
};
bool compiled_fields(int16_t control, std::vector<Listed>& out) {
  const uint32_t end = control_list_bytes();
  int row = 0, column = 0;
  for (uint32_t at = ctlstr::FORM_LIST_BASE + 2u * uint32_t(control - 1 + int(crt::ENTRY_WORDS)); at + crt::LIST_ENTRY_BYTES <= end;
       at += crt::LIST_ENTRY_BYTES) {
    const uint8_t* w = block_ptr(Blk::CTLSTR, at, crt::LIST_ENTRY_BYTES);
    const int16_t code = crt::LIST_CODE.get(w), second = crt::LIST_SECOND.get(w);
    if (code == ctlstr::FORM_LIST_END) return true;
    if (code == ctlstr::FORM_NEXT_RECORD) {
      ++row;
      column = 0;
    } else if (code == ctlstr::FORM_COLUMN_MOVE) {
      column = std::max(0, column + second);
    } else if (code >= 1 && code < ctlstr::FORM_GROUP_END && code <= recdes::FIELD_COUNT.get() && second >= 0) {
      out.push_back({code, second, row, column});
      column += second;
    } else {
      return false;
    }
  }
  return false;
}

// The screens the last CRTBUF laid out, by the store position their
// records begin at, with their option bytes: the reads after it find
// them here (the run may have cleared the store they came from).
struct Kept {
  forms::StoredScreen stored;
  int16_t options = 0;
};
std::map<int32_t, Kept>& kept_screens() {
  static std::map<int32_t, Kept> kept;
  return kept;
}

// The screen the control word names, laid out, its fields those of its
// compiled list; false with the error on a bad layout (message 0 when
// the word names no screen).
bool find_form(int16_t control, Form& form, forms::Error& error) {
  error = forms::Error{};
  const uint8_t* entry = control_entry(control);
  if (entry == nullptr) return false;
  const int32_t place = crt::ENTRY_PLACE.get(entry) - crt::PLACE_BIAS;
  forms::StoredScreen stored;
  const auto kept = kept_screens().find(place);
  if (kept != kept_screens().end()) {
    stored = kept->second.stored;
    form.options = kept->second.options;
  } else if (forms::screen_at(place, stored)) {
    form.options = headcm::SCREEN_OPTIONS.at(uint32_t(stored.screen)).get();
  } else {
    return false;
  }
  form.number = stored.screen;
  form.first_line = stored.line;
  if (!lay_out(stored.lines, stored.line, form.screen, error)) return false;
  std::vector<Listed> listed;
  form.listed = compiled_fields(control, listed);
  if (!form.listed) return true;
  // Each listed field looks as it is painted at its place (attribute,
  // turnaround); the list gives its number, width, row and column.
  std::vector<forms::Field> fields;
  for (const Listed& l : listed) {
    if (l.width <= 0) {
      form.unplaced.push_back(l.number);
      continue;
    }
    forms::Field f;
    for (const forms::Field& p : form.screen.fields)
      if (p.row == l.row && p.column == l.column && p.number == l.number && p.use != forms::Use::Display) f = p;
    f.number = l.number;
    f.length = l.width;
    f.row = l.row;
    f.column = l.column;
    fields.push_back(f);
  }
  for (const forms::Field& p : form.screen.fields)
    if (p.use == forms::Use::Display) fields.push_back(p);
  form.screen.fields = std::move(fields);
  return true;
}

// A display or turnaround field shows the value the record holds, in the
// field's display format, cut to the field's cells.
std::string shown_value(const forms::Field& f) {
  std::string v = field_text(f.number, linrec::LOAD_AREA.ptr());
  if (v.size() > size_t(f.length)) v.resize(size_t(f.length));
  // A value never given holds no characters: blank cells.
  std::replace(v.begin(), v.end(), '\0', ' ');
  return v;
}

// The screen as the user sees it, kept for the debugger's FLIP.
void keep_screen() {
  ScreenFn* scr = screen_entry();
  if (scr == nullptr) return;
  std::vector<uint8_t> all(2 * kRows * kColumns);
  const int16_t read = 0x05, n = int16_t(kRows * kColumns), at = 0;
  scr(&read, all.data(), &n, &at);
  keep_user_screen(all.data(), int32_t(all.size()));
}

// The screen as it was before the run's first form, with its cursor,
// given back when the input ends, so that what is written after the
// forms (the statistics, the prompt) follows the lines before them
// instead of landing on the form's rows.
struct BeforeForms {
  std::vector<uint8_t> cells;
  uint8_t row = 0, column = 0;
  bool kept = false;
};
BeforeForms& before_forms() {
  static BeforeForms b;
  return b;
}

void keep_before_forms() {
  BeforeForms& b = before_forms();
  ScreenFn* scr = screen_entry();
  if (b.kept || scr == nullptr || session::face() == session::Face::Line) return;
  b.cells.assign(2 * kRows * kColumns, 0);
  const int16_t read = 0x05, n = int16_t(kRows * kColumns), at = 0, where = 0x18;
  scr(&read, b.cells.data(), &n, &at);
  scr(&where, &b.row, &b.column);
  b.kept = true;
}

void give_back_screen() {
  BeforeForms& b = before_forms();
  ScreenFn* scr = screen_entry();
  if (!b.kept || scr == nullptr) return;
  b.kept = false;
  const int16_t write = 0x01, n = int16_t(kRows * kColumns), at = 0, put = 0x08;
  const int16_t cursor = int16_t(b.row * kColumns + b.column);
  scr(&write, b.cells.data(), &n, &at);
  scr(&put, &cursor);
}

// What FIDERR last said on the form's last row: the run goes on to the
// next form at once (a refused transaction is followed by the next one's
// form), so the next form drawn says it again; the user sees why the
// transaction was refused until that form is done.
std::string& said_on_row() {
  static std::string text;
  return text;
}

// The text (80 characters) on the form's last row in the message colours.
void say_on_row(const std::string& text);

void draw(const forms::Screen& screen, bool clear) {
  ScreenFn* scr = screen_entry();
  if (scr == nullptr) return;
  const int16_t begin = 0x30, end = 0x31;
  scr(&begin);
  if (clear) {
    const int16_t fn = 0x03, ch = ' ', n = int16_t(kRows * kColumns), at = 0, attribute = forms::kPlainAttribute;
    scr(&fn, &ch, &n, &at, &attribute);
  }
  uint8_t cells[2 * kColumns];
  for (int r = 0; r < screen.rows_used && r < kRows; ++r) {
    bool any = false;
    for (int c = 0; c < kColumns; ++c) {
      const forms::Cell& cell = screen.at(r, c);
      cells[2 * c] = uint8_t(cell.character);
      cells[2 * c + 1] = cell.attribute;
      any = any || cell.character != ' ' || cell.attribute != forms::kPlainAttribute;
    }
    if (!any && !clear) continue;
    const int16_t fn = 0x01, n = kColumns, at = int16_t(r * kColumns);
    scr(&fn, cells, &n, &at);
  }
  for (const forms::Field& f : screen.fields) {
    if (f.use == forms::Use::Input) continue;
    const std::string v = shown_value(f);
    if (v.empty()) continue;
    const int16_t fn = 0x02, n = int16_t(std::min<size_t>(v.size(), size_t(f.length)));
    const int16_t at = int16_t(f.row * kColumns + f.column);
    const int16_t set = 0x07, attribute = f.attribute;
    scr(&set, &attribute);
    scr(&fn, v.data(), &n, &at);
  }
  const int16_t set = 0x07, plain = forms::kPlainAttribute;
  scr(&set, &plain);
  if (!said_on_row().empty()) {
    say_on_row(said_on_row());
    said_on_row().clear();
  }
  scr(&end);
  keep_screen();
}

void show(int32_t message, const std::string& insert) {
  currnt::set_insert(insert.data(), insert.size());
  currnt::MESSAGE_NUMBER.put(message);
  ERRMSG(&message);
  currnt::ERROR_FLAG.put(0);
}


// Refused values are said in white on red.
constexpr uint8_t kMessageAttribute = 0x4F;

void say_on_row(const std::string& text) {
  ScreenFn* scr = screen_entry();
  if (scr == nullptr) return;
  const int16_t set = 0x07, a = kMessageAttribute, plain = forms::kPlainAttribute;
  const int16_t fn = 0x02, k = kColumns, at = int16_t((kRows - 1) * kColumns);
  scr(&set, &a);
  scr(&fn, text.data(), &k, &at);
  scr(&set, &plain);
}

int16_t current_attribute() {
  int16_t a = forms::kPlainAttribute;
  if (ScreenFn* scr = screen_entry()) {
    const int16_t get = 0x19;
    scr(&get, &a);
  }
  return a;
}

void set_attribute(int16_t a) {
  if (ScreenFn* scr = screen_entry()) {
    const int16_t set = 0x07;
    scr(&set, &a);
  }
}

// A key; without a keyboard module nothing can be typed and the input
// ends.
int16_t read_key() {
  using GetkeyFn = int16_t();
  static GetkeyFn* const getkey = host::bind<GetkeyFn>("GETKEY", "QNKEYIN");
  return getkey ? getkey() : int16_t(screen::KEY_F3);
}

std::string trimmed(const uint8_t* text, size_t n) {
  std::string v(reinterpret_cast<const char*>(text), n);
  v.erase(v.find_last_not_of(' ') + 1);
  return v;
}

// The form's last row says a refused value, in the message's own text;
// the row is put back when the value is mended.
class MessageRow {
 public:
  explicit MessageRow(const forms::Screen& screen) : screen_(screen) {}
  void say(int32_t message, const std::string& insert) {
    currnt::set_insert(insert.data(), insert.size());
    currnt::MESSAGE_NUMBER.put(message);
    char text[128];
    int32_t length = 0;
    ERRFSC(&message, text, &length);
    std::string line(text, size_t(std::clamp<int32_t>(length, 0, int32_t(sizeof text))));
    line.resize(kColumns, ' ');
    write(line, kMessageAttribute);
    RINGBELL();
    shown_ = true;
  }
  void clear() {
    if (!shown_) return;
    shown_ = false;
    ScreenFn* scr = screen_entry();
    if (scr == nullptr) return;
    uint8_t cells[2 * kColumns];
    const int r = kRows - 1;
    for (int c = 0; c < kColumns; ++c) {
      const bool drawn = r < screen_.rows_used && c < screen_.columns;
      cells[2 * c] = uint8_t(drawn ? screen_.at(r, c).character : ' ');
      cells[2 * c + 1] = drawn ? screen_.at(r, c).attribute : forms::kPlainAttribute;
    }
    const int16_t fn = 0x01, n = kColumns, at = int16_t(r * kColumns);
    scr(&fn, cells, &n, &at);
  }

 private:
  void write(const std::string& line, uint8_t attribute) {
    ScreenFn* scr = screen_entry();
    if (scr == nullptr) return;
    const int16_t set = 0x07, a = attribute, plain = forms::kPlainAttribute;
    const int16_t fn = 0x02, n = kColumns, at = int16_t((kRows - 1) * kColumns);
    scr(&set, &a);
    scr(&fn, line.data(), &n, &at);
    scr(&set, &plain);
  }
  const forms::Screen& screen_;
  bool shown_ = false;
};

// Shows a field's text in its cells and attribute.
void show_field(const forms::Field& f, const std::string& text) {
  ScreenFn* scr = screen_entry();
  if (scr == nullptr) return;
  std::string cells = text;
  cells.resize(size_t(f.length), ' ');
  const int16_t set = 0x07, a = f.attribute, plain = forms::kPlainAttribute;
  const int16_t fn = 0x02, n = int16_t(f.length), at = int16_t(f.row * kColumns + f.column);
  scr(&set, &a);
  scr(&fn, cells.data(), &n, &at);
  scr(&set, &plain);
}

// How an edit of the screen ended.
// How an edit of the screen ended; DataEnd: an end signal ended the data
// (the Enter it typed is no answer), `waited` the field being edited.
enum class Ended { Screen, Previous, Out, DataEnd, Stopped };

// The fields edited in place.  Each field that takes input starts with
// the value it showed (a turnaround field's) or was given earlier in the
// transaction (a screen gone back to), else blank.  A field the user
// changes is checked when the cursor leaves it: a refused value is said on
// the last row and the cursor stays; the END word ends the input.
Ended edit_in_place(const forms::Screen& screen, int16_t options, uint8_t* present_map, uint8_t* segment_map,
                    uint8_t* record, std::vector<std::string>& values, int16_t* cursor, bool redisplay,
                    bool passing, int32_t& waited) {
  std::vector<const forms::Field*> inputs;
  for (const forms::Field& f : screen.fields)
    if (f.use != forms::Use::Display && f.number > 0 && f.length > 0) inputs.push_back(&f);
  MessageRow message(screen);
  // The form read again after a refused transaction says why.
  if (redisplay && currnt::MESSAGE_NUMBER.get() != 0) {
    const int32_t n = std::clamp<int32_t>(currnt::INSERT_LENGTH.get(), 0, int32_t(currnt::MESSAGE_INSERT.len));
    message.say(currnt::MESSAGE_NUMBER.get(), std::string(reinterpret_cast<const char*>(currnt::MESSAGE_INSERT.ptr()), size_t(n)));
  }
  using screen::KEY_DOWN, screen::KEY_ENTER, screen::KEY_F3, screen::KEY_F7, screen::KEY_F8, screen::KEY_SHIFT_TAB,
      screen::KEY_TAB, screen::KEY_UP;
  if (inputs.empty()) {
    // Nothing to type: the form is shown until a key says what next.
    for (;;) {
      const int16_t key = read_key();
      if (console::take_data_end()) return Ended::DataEnd;
      if (stop_requested()) return Ended::Stopped;
      if (key == KEY_F3 || key == screen::KEY_ESC) return Ended::Out;
      if (key == KEY_F7) return Ended::Previous;
      if (key == KEY_ENTER || key == KEY_F8) return Ended::Screen;
      RINGBELL();
    }
  }
  const size_t count = inputs.size();
  // What each field shows, and what the record holds from it: a refused
  // value is shown until it is mended, and checked again.
  std::vector<std::string> texts(count), accepted(count);
  for (size_t k = 0; k < count; ++k) {
    const forms::Field& f = *inputs[k];
    if (f.use == forms::Use::Turnaround || bit_of(present_map, f.number, parms::FIELD_MAP_BYTES)) {
      texts[k] = shown_value(f);
      texts[k].erase(texts[k].find_last_not_of(' ') + 1);
      accepted[k] = texts[k];
      show_field(f, texts[k]);
    }
  }
  // The end keys, in the order of their codes below.
  static const int16_t kEnds[] = {7, KEY_ENTER, KEY_TAB, KEY_SHIFT_TAB, KEY_UP, KEY_DOWN, KEY_F7, KEY_F8};
  enum { END_ENTER, END_TAB, END_BACK_TAB, END_UP, END_DOWN, END_PREVIOUS, END_NEXT };
  const bool lower = (options & forms::kOptionLower) != 0;
  // Typing starts at the cursor's field (the first when it names none).
  size_t k = cursor != nullptr && *cursor >= 1 && size_t(*cursor) <= count ? size_t(*cursor - 1) : 0;
  for (;;) {
    const forms::Field& f = *inputs[k];
    std::vector<uint8_t> room(size_t(f.length), ' ');
    std::memcpy(room.data(), texts[k].data(), std::min(texts[k].size(), room.size()));
    // The line editor writes in the current attribute: the field's.
    const int16_t attribute = current_attribute();
    set_attribute(f.attribute);
    int16_t result[5] = {};
    const int16_t position = int16_t(f.row * kColumns + f.column);
    // Without LOWER letters are taken in capitals as they are typed.  A
    // number stands at the right of its field: typing into it starts a
    // new value unless the cursor was moved into the old one.  The editor
    // says when more was typed than the field holds.
    int16_t flags = int16_t((lower ? 0 : LINEDIT_UPPER) | LINEDIT_WHOLE);
    if (numeric_field(f.number)) flags = int16_t(flags | LINEDIT_FRESH);
    const int32_t code = LINEDIT(0, int16_t(texts[k].size()), int16_t(f.length), position, room.data(), flags, kEnds,
                                 result);
    set_attribute(attribute);
    if (console::take_data_end()) {
      // What the field holds was not sent by the user: nothing of it is
      // taken, and the input ends.
      show_field(f, texts[k]);
      waited = f.number;
      return Ended::DataEnd;
    }
    if (stop_requested()) {
      // The command was stopped while the field was typed: the key that
      // woke the editor is not the user's, nothing of the screen is taken.
      show_field(f, texts[k]);
      return Ended::Stopped;
    }
    if (code == -2) return Ended::Out;
    if (code < 0) {
      // Esc: the field as it was.
      show_field(f, texts[k]);
      continue;
    }
    std::string value = trimmed(room.data(), room.size());
    if (!lower)
      for (char& c : value)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (result[4] != 0 && !passing) {
      // Typed past the field's end: what the field holds is not what was
      // typed, and nothing of it is stored.
      const size_t first = value.find_first_not_of(' ');
      message.say(msgno::VALUE_TOO_LONG, first == std::string::npos ? std::string() : value.substr(first));
      texts[k] = value;
      continue;
    }
    if (value != accepted[k]) {
      show_field(f, value);
      if (!value.empty()) {
        int16_t end_word = 0, n = int16_t(value.size());
        ENDR(&end_word, &n, reinterpret_cast<const uint8_t*>(value.data()));
        if (end_word != 0) return Ended::Out;
      }
      const size_t first = value.find_first_not_of(' ');
      if (first == std::string::npos) {
        // Emptied: the field is not given.
        clear_bit(present_map, f.number, parms::FIELD_MAP_BYTES);
      } else {
        // A screen read past takes no value: nothing is stored or refused.
        const int32_t refused =
            passing ? 0
                    : store_value(f.number, reinterpret_cast<const uint8_t*>(value.data()) + first,
                                  int32_t(value.size() - first), record);
        if (refused != 0) {
          message.say(refused, value.substr(first));
          texts[k] = value;
          continue;
        }
        set_bit(present_map, f.number, parms::FIELD_MAP_BYTES);
        set_bit(segment_map, descriptor_word(f.number, recdes::DESCRIPTOR_SEGMENT), parms::SEGMENT_MAP_BYTES);
      }
      texts[k] = accepted[k] = value;
    } else if (value != texts[k]) {
      // Put back as it was accepted: shown as the record holds it.
      show_field(f, value);
      texts[k] = value;
    }
    message.clear();
    switch (code) {
      case END_ENTER:
        if (k + 1 == count) {
          values = accepted;
          return Ended::Screen;
        }
        ++k;
        break;
      case END_TAB: k = (k + 1) % count; break;
      case END_BACK_TAB: k = (k + count - 1) % count; break;
      case END_UP:
        if (k > 0) --k;
        break;
      case END_DOWN:
        if (k + 1 < count) ++k;
        break;
      case END_PREVIOUS:
        // Typing resumes at this field when the screen comes back.
        if (cursor != nullptr) *cursor = int16_t(k + 1);
        return Ended::Previous;
      case END_NEXT:
        values = accepted;
        return Ended::Screen;
      default: break;
    }
  }
}

}  // namespace

}  // namespace qn::share

using namespace qn;
using namespace qn::share;

QN_EXPORT void CRTBUF(const uint8_t* request, const int32_t* image_bytes, const int32_t* room, const uint8_t* images,
                      const uint8_t* descriptions, int16_t* position, int32_t* status) {
  *status = 0;
  std::memset(position, 0, crt::POSITION_WORDS * sizeof(int16_t));
  // A new run's forms say nothing of the last run's.
  said_on_row().clear();
  before_forms().kept = false;
  uint32_t bytes = uint32_t(std::max<int32_t>(*image_bytes, 0));
  if (*room >= 0) bytes = std::min(bytes, uint32_t(*room));
  const int32_t screens = crt::REQUEST_SCREENS.get(request);
  kept_screens().clear();
  for (const int32_t at : forms::screen_positions(images, bytes)) {
    forms::StoredScreen stored;
    if (!forms::screen_at(images, bytes, at, stored)) continue;
    forms::Screen screen;
    forms::Error error;
    if (lay_out(stored.lines, stored.line, screen, error, descriptions)) {
      kept_screens()[at] = Kept{stored, forms::image_options(images, bytes, stored.screen)};
      continue;
    }
    kept_screens().clear();
    *status = error.message;
    position[0] = int16_t(error.line);
    position[1] = int16_t(error.characters);
    // The screen is named when the procedure has more than one.
    position[2] = int16_t(screens > 1 ? stored.screen : 0);
    // A field that does not exist is named in the message word.
    currnt::set_insert(error.name.data(), error.name.size());
    return;
  }
}

QN_EXPORT void FIDERR(const int32_t* length, const uint8_t* line, const int32_t* word_1, const int32_t* word_2,
                      const int32_t* mode) {
  (void)word_1;
  (void)word_2;
  (void)mode;
  const int32_t n = std::clamp<int32_t>(length ? *length : 0, 0, kColumns);
  if (n == 0 || line == nullptr) return;
  std::string text(reinterpret_cast<const char*>(line), size_t(n));
  ScreenFn* scr = screen_entry();
  if (session::face() == session::Face::Line || scr == nullptr) {
    // The terminal takes the first character as carriage control.
    text.insert(text.begin(), ' ');
    const int16_t k = int16_t(text.size());
    int16_t rc = 0;
    TERMOT(&k, reinterpret_cast<const uint8_t*>(text.data()), &rc);
    return;
  }
  text.resize(kColumns, ' ');
  say_on_row(text);
  said_on_row() = text;
  RINGBELL();
}

QN_EXPORT void MYCRT(uint8_t* present_map, uint8_t* segment_map, uint8_t* line, uint8_t* record,
                     int32_t* line_length, const int16_t* control, const int32_t* mode) {
  if (line_length) *line_length = 0;
  Form form;
  forms::Error error;
  if (!find_form(*control, form, error)) return;
  keep_before_forms();
  draw(form.screen, (form.options & forms::kOptionNoclear) == 0);
  // The form shown a last time as the run ends: it is kept as the user's
  // screen, and the terminal goes back to what it showed before the
  // forms before the run's closing lines are written.
  if (mode != nullptr && *mode == crt::SHOW_ONLY) give_back_screen();
}

namespace {

// REF2 for a screen.
void read_screen(const int32_t* limit, const int32_t* start, uint8_t* present_map, uint8_t* segment_map, uint8_t* line, uint8_t* record,
                 int32_t* line_length, int16_t* cursor, const int16_t* control) {
  currnt::FORM_READ.put(crt::READ);
  const bool redisplay = cursor != nullptr && *cursor == crt::REDISPLAY;
  if (redisplay) *cursor = 1;
  const int32_t line_room = line_length ? std::max<int32_t>(*line_length, 0) : 0;
  if (line_length) *line_length = 0;
  uint8_t* entry = control_entry(*control);
  if (entry != nullptr) crt::ENTRY_GIVEN.set(entry, 0);
  int32_t given = 0;
  auto end_input = [] {
    currnt::FORM_READ.put(crt::EXIT);
    trace::FORM_DATA.put(0);
    give_back_screen();
  };
  // No transaction past the limit is begun: its first screen is not read
  // (the screens after the first finish the transaction they belong to).
  if (*limit > 0 && crtstr::CURRENT_FORM.get() <= 1 && statcm::TRANSACTIONS.get() >= *limit) return end_input();
  // A transaction before the first one (start) is read past: what is
  // typed answers its fields and no value is taken or checked.
  const bool passing = start != nullptr && statcm::TRANSACTIONS.get() + 1 < *start;
  // The transaction's text: the input fields' values as the screen holds
  // them, each in its width.
  std::vector<std::string> typed;
  auto text_out = [&](const forms::Screen& screen) {
    std::string t;
    size_t k = 0;
    for (const forms::Field& f : screen.fields) {
      if (f.use == forms::Use::Display || f.number <= 0) continue;
      std::string v = k < typed.size() ? typed[k] : std::string();
      ++k;
      v.resize(size_t(f.length), ' ');
      t += v;
    }
    const int32_t n = std::min<int32_t>(int32_t(t.size()), line_room);
    if (line && n > 0) std::memcpy(line, t.data(), size_t(n));
    if (line_length) *line_length = n;
    if (entry != nullptr) crt::ENTRY_GIVEN.set(entry, int16_t(given));
  };
  Form form;
  forms::Error error;
  if (!find_form(*control, form, error) || !form.listed) {
    // A screen without its compiled list cannot be read.
    if (error.message == 0) error.message = msgno::FIELD_REFERENCE_ERROR;
    show(error.message, forms::error_insert(error, 0));
    currnt::ERROR_FLAG.put(1);
    currnt::FORM_READ.put(crt::BAD_SCREEN);
    return;
  }
  // A field the list gives no place (the record type) is given with the
  // screen's fields, as the record holds it.
  auto give_unplaced = [&] {
    if (given == 0) return;
    for (const int32_t f : form.unplaced) {
      set_bit(present_map, f, parms::FIELD_MAP_BYTES);
      set_bit(segment_map, descriptor_word(f, recdes::DESCRIPTOR_SEGMENT), parms::SEGMENT_MAP_BYTES);
    }
  };
  const forms::Screen& screen = form.screen;
  const int16_t options = form.options;
  keep_before_forms();
  draw(screen, (options & forms::kOptionNoclear) == 0);
  if (session::face() != session::Face::Line) {
    int32_t waited = 0;
    const Ended ended =
        edit_in_place(screen, options, present_map, segment_map, record, typed, cursor, redisplay, passing, waited);
    // A screen read to its end starts at its first field next time.
    if (cursor != nullptr && ended != Ended::Previous) *cursor = 1;
    keep_screen();
    for (const forms::Field& f : screen.fields)
      if (f.use != forms::Use::Display && bit_of(present_map, f.number, parms::FIELD_MAP_BYTES)) ++given;
    if (ended == Ended::Stopped) {
      // A stop ends the input; the screen it met is no transaction.
      end_input();
      return;
    }
    if (ended == Ended::DataEnd) {
      // The data ended inside the screen (an end signal): a screen whose
      // fields were begun is no whole transaction, and the field it waited
      // for is named, as when piped input ends inside it.
      end_input();
      if (given > 0 && !passing) {
        uint8_t name[80];
        int32_t length = 0, number = waited;
        GETNAM(name, &length, &number);
        currnt::set_insert(name, size_t(std::clamp<int32_t>(length, 0, int32_t(sizeof name))));
        currnt::FORM_READ.put(crt::CUT);
      }
      return;
    }
    give_unplaced();
    text_out(screen);
    if (ended == Ended::Out) end_input();
    if (ended == Ended::Previous) currnt::FORM_READ.put(crt::PREVIOUS_SCREEN);
    return;
  }
  ScreenFn* scr = screen_entry();
  for (const forms::Field& f : screen.fields) {
    if (f.use == forms::Use::Display || f.number <= 0) continue;
    typed.emplace_back();
    for (;;) {
      if (scr) {
        const int16_t fn = 0x08, at = int16_t(f.row * kColumns + f.column);
        scr(&fn, &at);
      }
      uint8_t room[300];
      std::memset(room, ' ', sizeof room);
      int16_t n = 0, rc = 0;
      // LOWER: the terminal keeps the letters as typed while the form reads.
      uint8_t* sysin = df::entry(df::SYSIN);
      const uint8_t folding = sysin ? df::UPPER_CASE.get(sysin) : 0;
      if (sysin && (options & forms::kOptionLower) != 0) df::UPPER_CASE.set(sysin, 0);
      term::read_field_line(&n, room, &rc);
      if (sysin) df::UPPER_CASE.set(sysin, folding);
      // The end of the input, or the end word typed in a field, ends the
      // input, as in the other readers; a screen whose fields were begun
      // is then no whole transaction, and the field it waited for is named.
      int16_t end_word = 0;
      if (rc == 0 && n > 0) ENDR(&end_word, &n, room);
      if (rc != 0 || end_word != 0) {
        end_input();
        if (given > 0 && !passing) {
          uint8_t name[80];
          int32_t length = 0, number = f.number;
          GETNAM(name, &length, &number);
          currnt::set_insert(name, size_t(std::clamp<int32_t>(length, 0, int32_t(sizeof name))));
          currnt::FORM_READ.put(crt::CUT);
        }
        return;
      }
      n = std::clamp<int16_t>(n, 0, int16_t(sizeof room));
      int32_t first = 0, last = n;
      while (last > 0 && room[last - 1] == ' ') --last;
      while (first < last && room[first] == ' ') ++first;
      if (last == first) break;  // nothing typed: the field is not given
      if (last - first > f.length && !passing) {
        // Longer than the field: refused whole, never cut, and asked again.
        show(msgno::VALUE_TOO_LONG, std::string(reinterpret_cast<const char*>(room + first), size_t(last - first)));
        continue;
      }
      last = std::min<int32_t>(last, first + f.length);
      if (passing) {
        // Typed, so the screen was not left empty; nothing is stored.
        typed.back().assign(reinterpret_cast<const char*>(room + first), size_t(last - first));
        ++given;
        break;
      }
      if ((options & forms::kOptionLower) == 0)
        for (int32_t i = first; i < last; ++i)
          if (room[i] >= 'a' && room[i] <= 'z') room[i] = uint8_t(room[i] - 'a' + 'A');
      const int32_t refused = store_value(f.number, room + first, last - first, record);
      if (refused != 0) {
        // The value is refused: said, and the field asked again.
        show(refused, std::string(reinterpret_cast<const char*>(room + first), size_t(last - first)));
        continue;
      }
      set_bit(present_map, f.number, parms::FIELD_MAP_BYTES);
      set_bit(segment_map, descriptor_word(f.number, recdes::DESCRIPTOR_SEGMENT), parms::SEGMENT_MAP_BYTES);
      typed.back().assign(reinterpret_cast<const char*>(room + first), size_t(last - first));
      ++given;
      break;
    }
  }
  keep_screen();
  give_unplaced();
  text_out(screen);
  if (cursor) *cursor = 1;
}

}  // namespace

QN_EXPORT void REF2(const int32_t* limit, const int32_t* start, uint8_t* present_map, uint8_t* segment_map,
                    uint8_t* line, uint8_t* record, int32_t* line_length, int16_t* cursor, int16_t* control) {
  // A negative control word is a fixed record's (qn::share::fixed).
  if (*control < 0) return read_fixed_record(limit, present_map, segment_map, line, record, line_length, control);
  read_screen(limit, start, present_map, segment_map, line, record, line_length, cursor, control);
}
