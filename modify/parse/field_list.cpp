/*
 * Writes a screen's field list as text lines and reads back the width and column words in it. The
 * writer walks the field table and the screen's own field vector side by side: the table gives the
 * row ends and repeat counts, the vector the rows, columns and widths. The table must therefore
 * have been built from the same screen, or the two fall out of step.
 */
#include "field_list.h"

#include <algorithm>
#include <cstring>

#include "qn/blocks/crtfields.h"
#include "qn/format.h"

namespace qn::modify::forms {

namespace cf = qn::crtfields;

namespace {

// A value edited with the FORMAT text.
std::string edited(const char* format, int32_t value) {
  // FCV gets the room as 16 and the same variable is taken afterwards as the length of the result,
  // clamped to that room.
  int16_t count = 1, length = 16, mode = 0;
  uint8_t out[24];
  std::memset(out, ' ', sizeof out);
  FCV(&count, &value, &length, out, reinterpret_cast<const uint8_t*>(format), &mode);
  return std::string(reinterpret_cast<const char*>(out), size_t(std::clamp<int16_t>(length, 0, 16)));
}

}  // namespace

std::vector<std::string> field_list_text(const Screen& screen, const FieldTable& table,
                                         const std::function<std::string(int32_t)>& name, bool record_types) {
  std::vector<std::string> lines;
  std::string line;
  bool field_on_row = false;  // a field item stands before on this row
  auto put = [&](const std::string& item) {
    // An item is never split: it moves whole to a new line when the blank and the item would pass
    // the limit.
    if (!line.empty() && line.size() + 1 + item.size() > kFieldListLine) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += item;
  };
  auto end_line = [&] {
    if (!line.empty()) lines.push_back(line);
    line.clear();
    field_on_row = false;
  };
  if (record_types) put(kRecordTypeField);
  int row = 0;
  size_t next = 0;  // the screen's field the next entry begins at
  for (int32_t k = 1; k <= table.count(); ++k) {
    const uint8_t* e = table.entry(k);
    if (cf::FIELD_NUMBER.get(e) == cf::LINE_END) {
      end_line();
      continue;
    }
    // An entry stands for its count of references, met one after another.
    const int count = std::max(cf::REPEAT_COUNT.get(e) % cf::DISPLAY_ONLY, 1);
    // A shown-only entry met three times holds DISPLAY_ONLY + 3, and the remainder gives 3. Its
    // fields are stepped over one by one too, which keeps next in line with the table.
    for (int n = 0; n < count && next < screen.fields.size(); ++n) {
      const Field& f = screen.fields[next++];
      if (f.use == Use::Display || f.number <= 0) continue;
      // From row 0 to a field on row 2 this writes two slashes; row then stays at 2 for the row's
      // other fields.
      for (; row < f.row; ++row) {
        put("/");
        field_on_row = false;
      }
      if (field_on_row) put("X1");
      put(name(f.number) + " " + edited("(I3L)", f.length) + edited("(1H(,I3L,1H))", f.column + 1));
      field_on_row = true;
    }
  }
  end_line();
  return lines;
}

// For "012(020)" the width is 12 and the column 20. The three-digit limit keeps std::stoi in
// range. A zero in either part gives false, but by then both outputs have been overwritten.
bool read_width_column(const std::string& word, int& width, int& column) {
  const size_t open = word.find('(');
  if (open == 0 || open == std::string::npos || word.size() < open + 3 || word.back() != ')') return false;
  const std::string w = word.substr(0, open), c = word.substr(open + 1, word.size() - open - 2);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.size() <= 3 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(w) || !digits(c)) return false;
  width = std::stoi(w);
  column = std::stoi(c);
  return width > 0 && column > 0;
}

}  // namespace qn::modify::forms
