#include "crtread.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/field_text.h"
#include "form_options.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/iaddr.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/share_input.h"
#include "qn/terminal.h"
#include "rows.h"
#include "type_pool.h"

namespace qn::modify {

namespace {

using ScreenFn = void(const int16_t*, ...);

constexpr int kRows = 25, kColumns = 80;

ScreenFn* screen_entry() {
  static ScreenFn* const entry = host::bind<ScreenFn>("SCREEN", "QNSCREEN");
  return entry;
}

int16_t descriptor_word(int32_t n, uint32_t at) {
  return ld<int16_t>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)) + at, 2));
}

// The lines of text entry number text in the text pool, as written.
std::vector<std::string> pool_lines(int32_t text) {
  std::vector<std::string> lines;
  const uint32_t pool = crtstr::TYPE_POOL_ADDRESS.get();
  if (pool == 0 || text <= 0) return lines;
  const int32_t used = typepool::USED.get(ia::ptr(pool, 4));
  for (uint32_t at = typepool::FIRST_TEXT; int32_t(at + typepool::TEXT_HEADER) <= used;) {
    const uint8_t* entry = ia::ptr(pool + at, typepool::TEXT_HEADER);
    const int32_t bytes = typepool::TEXT_BYTES.get(entry);
    if (bytes < int32_t(typepool::TEXT_HEADER)) break;
    if (typepool::TEXT_NUMBER.get(entry) == text) {
      const int16_t count = typepool::TEXT_LINES.get(entry);
      uint32_t line = at + typepool::TEXT_HEADER;
      for (int16_t l = 0; l < count && line < at + uint32_t(bytes); ++l) {
        const int16_t n = typepool::LINE_BYTES.get(ia::ptr(pool + line, typepool::LINE_HEADER));
        if (n < 0) break;
        lines.push_back(forms::unpack_line(ia::ptr(pool + line + typepool::LINE_HEADER, uint32_t(std::max<int16_t>(n, 1))), n));
        line += typepool::LINE_HEADER + uint32_t(n);
      }
      break;
    }
    at += uint32_t(bytes);
  }
  return lines;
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
  share::keep_user_screen(all.data(), int32_t(all.size()));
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

int32_t crt_read(int32_t text, int16_t options, int16_t first_line, uint8_t* present_map, uint8_t* segment_map) {
  const std::vector<std::string> lines = pool_lines(text);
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
  forms::Screen screen;
  forms::Error error;
  if (!forms::read_rows(lines, kRows, kColumns, first_line > 0 ? first_line - 1 : 0, resolve, screen, error)) {
    show(error.message, forms::error_insert(error, 0));
    return CRT_BAD_SCREEN;
  }
  draw(screen, (options & forms::kOptionNoclear) == 0);
  ScreenFn* scr = screen_entry();
  int given = 0;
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
      if (sysin && (options & forms::kOptionLower) != 0) df::UPPER_CASE.set(sysin, 0);
      TERMIN(&n, room, &rc);
      if (sysin) df::UPPER_CASE.set(sysin, folding);
      if (rc != 0) return CRT_END_OF_DATA;
      if (n > 0) {
        // The end word typed in a field ends the input, as in the other readers.
        int16_t end_word = 0;
        ENDR(&end_word, &n, room);
        if (end_word != 0) return CRT_END_OF_DATA;
      }
      n = std::clamp<int16_t>(n, 0, int16_t(std::min<int>(f.length, int(sizeof room))));
      int32_t first = 0, last = n;
      while (last > 0 && room[last - 1] == ' ') --last;
      while (first < last && room[first] == ' ') ++first;
      if (last == first) break;  // nothing typed: the field is not given
      if ((options & forms::kOptionLower) == 0)
        for (int32_t i = first; i < last; ++i)
          if (room[i] >= 'a' && room[i] <= 'z') room[i] = uint8_t(room[i] - 'a' + 'A');
      const int32_t status = share::store_value(f.number, room + first, last - first, linrec::LOAD_AREA.ptr());
      if (status != 0) {
        // The value is refused: said, and the field asked again.
        show(status, std::string(reinterpret_cast<const char*>(room + first), size_t(last - first)));
        continue;
      }
      set_bit(present_map, f.number, parms::FIELD_MAP_BYTES);
      set_bit(segment_map, descriptor_word(f.number, recdes::DESCRIPTOR_SEGMENT), parms::SEGMENT_MAP_BYTES);
      ++given;
      break;
    }
  }
  keep_screen();
  statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
  if (given == 0) {
    // A screen left empty is no transaction.
    statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() - 1);
    return CRT_NOTHING;
  }
  return CRT_READ;
}

}  // namespace qn::modify
