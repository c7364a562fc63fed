// CRTFORM screens at run time: CRTBUF lays a screen's text out and
// reports a layout error with its place, MYCRT draws the form on the
// virtual screen (and through it on the terminal), REF2 draws it and reads
// its fields at the console into the record area.
//
// The screen text comes as MODIFY keeps it (share_input.h, qn::share::crt):
//
//   | count (16) | length (16) | characters ... | length (16) | ... |
//
// and is read into cells and fields by the row grammar of the painted
// screens (modify/forms/rows.h), the same reader the parser checked the
// statement with.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "form_options.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/field_text.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/share_input.h"
#include "qn/terminal.h"
#include "rows.h"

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

std::vector<std::string> text_lines(const uint8_t* text) {
  std::vector<std::string> lines;
  const int16_t count = std::max<int16_t>(crt::LINE_COUNT.get(text), 0);
  const uint8_t* at = text + crt::FIRST_LINE;
  for (int16_t k = 0; k < count; ++k) {
    const int16_t n = std::max<int16_t>(ld<int16_t>(at), 0);
    lines.emplace_back(reinterpret_cast<const char*>(at + crt::LINE_LENGTH_BYTES), size_t(n));
    at += crt::LINE_LENGTH_BYTES + uint32_t(n);
  }
  return lines;
}

// The screen of the text, false with the error on a bad layout.
bool lay_out(const uint8_t* text, int16_t first_line, forms::Screen& screen, forms::Error& error) {
  const forms::Resolver resolve = [](const std::string& name) {
    forms::FieldInfo info;
    int16_t len = int16_t(std::min<size_t>(name.size(), 66)), context = 0;
    int32_t field = 0;
    FLDNAM(&len, reinterpret_cast<const uint8_t*>(name.data()), &field, &context);
    if (field > 0 && field <= recdes::FIELD_COUNT.get()) {
      info.number = field;
      info.length = descriptor_word(field, recdes::DESCRIPTOR_DISPLAY_LENGTH);
    }
    return info;
  };
  return forms::read_rows(text_lines(text), kRows, kColumns, first_line > 0 ? first_line - 1 : 0, resolve, screen,
                          error);
}

void set_bit(uint8_t* map, int32_t n, uint32_t bytes) {
  if (n >= 1 && uint32_t(n) <= bytes * 8) map[(n - 1) / 8] |= uint8_t(0x80 >> ((n - 1) % 8));
}

// A display or turnaround field shows the value the record holds, in the
// field's display format, cut to the field's cells.
std::string shown_value(const forms::Field& f) {
  std::string v = field_text(f.number, linrec::LOAD_AREA.ptr());
  if (v.size() > size_t(f.length)) v.resize(size_t(f.length));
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
  scr(&end);
  keep_screen();
}

void show(int32_t message, const std::string& insert) {
  std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
  const size_t n = std::min<size_t>(insert.size(), currnt::MESSAGE_INSERT.len);
  std::memcpy(currnt::MESSAGE_INSERT.ptr(), insert.data(), n);
  currnt::INSERT_LENGTH.put(int32_t(n));
  currnt::MESSAGE_NUMBER.put(message);
  ERRMSG(&message);
  currnt::ERROR_FLAG.put(0);
}

}  // namespace

}  // namespace qn::share

using namespace qn;
using namespace qn::share;

QN_EXPORT void CRTBUF(const uint8_t* text, const int16_t* first_line, const int16_t* screen_number, int16_t* position,
                      uint8_t* name, int32_t* status) {
  forms::Screen screen;
  forms::Error error;
  *status = 0;
  std::memset(position, 0, crt::POSITION_WORDS * sizeof(int16_t));
  position[2] = *screen_number;
  if (name) std::memset(name, ' ', 12);
  if (lay_out(text, *first_line, screen, error)) return;
  *status = error.message;
  position[0] = int16_t(error.line);
  position[1] = int16_t(error.characters);
  if (name) std::memcpy(name, error.name.data(), std::min<size_t>(error.name.size(), 12));
}

QN_EXPORT void MYCRT(const uint8_t* text, const int16_t* options, const int16_t* first_line, const int32_t* mode) {
  forms::Screen screen;
  forms::Error error;
  if (!lay_out(text, *first_line, screen, error)) return;
  draw(screen, (*options & forms::kOptionNoclear) == 0);
}

QN_EXPORT void REF2(const uint8_t* text, const int16_t* options, const int16_t* first_line, uint8_t* present_map,
                    uint8_t* segment_map, uint8_t* record, int32_t* given, int32_t* status) {
  *given = 0;
  forms::Screen screen;
  forms::Error error;
  if (!lay_out(text, *first_line, screen, error)) {
    show(error.message, forms::error_insert(error, 0));
    *status = error.message;
    return;
  }
  draw(screen, (*options & forms::kOptionNoclear) == 0);
  ScreenFn* scr = screen_entry();
  for (const forms::Field& f : screen.fields) {
    if (f.use == forms::Use::Display || f.number <= 0) continue;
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
      if (sysin && (*options & forms::kOptionLower) != 0) df::UPPER_CASE.set(sysin, 0);
      TERMIN(&n, room, &rc);
      if (sysin) df::UPPER_CASE.set(sysin, folding);
      if (rc != 0) {
        *status = crt::END_OF_DATA;
        return;
      }
      if (n > 0) {
        // The end word typed in a field ends the input, as in the other readers.
        int16_t end_word = 0;
        ENDR(&end_word, &n, room);
        if (end_word != 0) {
          *status = crt::END_OF_DATA;
          return;
        }
      }
      n = std::clamp<int16_t>(n, 0, int16_t(std::min<int>(f.length, int(sizeof room))));
      int32_t first = 0, last = n;
      while (last > 0 && room[last - 1] == ' ') --last;
      while (first < last && room[first] == ' ') ++first;
      if (last == first) break;  // nothing typed: the field is not given
      if ((*options & forms::kOptionLower) == 0)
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
      ++*given;
      break;
    }
  }
  keep_screen();
  *status = crt::READ;
}
