// The field table, the temporary-field table and the field look-ups
// (fields.h).
#include "fields.h"

#include <algorithm>
#include <cstring>

#include "canvas.h"
#include "frame.h"
#include "memory.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/fieldfmt.h"
#include "screen.h"

namespace qn::design {

namespace {

// Keeps placed fields and temporary fields as packed records in two chain blocks and finds them by
// name, canvas position or screen cell. All functions share the one static Tables, and
// field_tables_start must fill it before entries can be added. Callers work on FieldEntry values:
// field_get unpacks a record, field_set packs it back. A field id of -j ties an entry to temporary
// field j, so temp_remove renumbers ids in the field table too. The row and cut operations remove
// entries through field_remove, which keeps both tables in step.
struct Tables {
  farptr fields = 0;
  int count = 0;
  farptr temps = 0;
  int next_temp = 1;
  farptr title_chain = 0;
  int current_record = 0;
};

Tables& tables() {
  static Tables t;
  return t;
}

// Does no range check of its own; callers test the index against count first. Entry 3 starts at
// byte 45.
uint8_t* entry_bytes(int index) {
  return mem::at(mem::add(tables().fields, int64_t(fieldrec::BYTES) * index), fieldrec::BYTES);
}

// Temporary field j lies j entries below the base at the table's end.
uint8_t* temp_bytes(int j) {
  // With 101 slots of 15 bytes the base is byte 1515: field 1 starts at 1500, the last slot, and
  // field 101 at 0.
  const int64_t from_start = int64_t(temprec::BYTES) * (kMaxTemporaryFields - j);
  return mem::at(mem::add(tables().temps, from_start), temprec::BYTES);
}

bool temp_valid(int j) { return tables().temps != 0 && j >= 1 && j < tables().next_temp; }

// A name character at i of a name of at most `limit` characters: 0 once a
// blank or NUL has ended it.
uint8_t name_char(const char* s, int i, int limit, bool* ended) {
  // The ended flag carries over between calls, so characters behind the first blank or NUL never
  // take part in a comparison.
  if (*ended || i >= limit) return 0;
  const uint8_t c = static_cast<uint8_t>(s[i]);
  if (c == ' ' || c == '\0') {
    *ended = true;
    return 0;
  }
  return c;
}

// A finished name yields 0 and so sorts before a longer one: "AB" against "ABC" gives -1, "AB  "
// against "AB" gives 0. Bytes compare unsigned, so codes above 0x7F sort last.
int compare_names(const char* a, const char* b, int limit) {
  bool a_ended = false, b_ended = false;
  for (int i = 0; i < limit; ++i) {
    const uint8_t x = name_char(a, i, limit, &a_ended), y = name_char(b, i, limit, &b_ended);
    if (x != y) return y < x ? 1 : -1;
    if (x == 0) return 0;
  }
  return 0;
}

// The "at" rule of the mode: on one of the field's cells or the cell
// right after them, for a 1-based current column c.
bool at_column(const FieldEntry& f, int c) {
  // Both branches describe the same cells in different bases. A field of width 3 on 1-based cells
  // 5 to 7 has column 4 in RPAINT and 5 in PAINT, and either way c from 5 to 8 matches.
  if (rpaint_mode()) return f.column + 1 <= c && c <= f.column + f.width + 1;
  return f.column <= c && c <= f.column + f.width;
}

// The canvas index of a field's first cell: its 0-based column in RPAINT
// mode, its 1-based marker column less one in PAINT mode.
int first_index(const FieldEntry& f) { return rpaint_mode() ? f.column : f.column - 1; }

}  // namespace

// ---- the field table ----------------------------------------------------------------

void field_tables_start() {
  Tables& t = tables();
  // The reset also clears the title chain and the current record, so set_title_chain has to come
  // after this call.
  t = Tables{};
  t.fields = allocate(fieldrec::BYTES * kMaxFields);
  t.temps = allocate(temprec::BYTES * kMaxTemporaryFields);
}

void field_tables_clear() {
  Tables& t = tables();
  // Labels are separate chain blocks reachable only through their entries, so they are released
  // while count still covers them. The two table blocks stay allocated for reuse.
  for (int i = 0; i < t.count; ++i) release(fieldrec::LABEL.get(entry_bytes(i)));
  t.count = 0;
  t.next_temp = 1;
}

int field_count() { return tables().count; }

FieldEntry field_get(int index) {
  FieldEntry f;
  if (index < 0 || index >= tables().count) return f;
  const uint8_t* b = entry_bytes(index);
  f.id = fieldrec::ID.get(b);
  f.width = fieldrec::WIDTH.get(b);
  f.line = fieldrec::LINE.get(b);
  f.column = fieldrec::COLUMN.get(b);
  f.flags = fieldrec::FLAGS.get(b);
  f.label = fieldrec::LABEL.get(b);
  f.number = fieldrec::NUMBER.get(b);
  f.rows = fieldrec::ROWS.get(b);
  f.keyword = fieldrec::KEYWORD.get(b);
  return f;
}

// Overwrites the label pointer without releasing the old block; a caller that changes the label
// must deal with the old one.
void field_set(int index, const FieldEntry& f) {
  if (index < 0 || index >= tables().count) return;
  uint8_t* b = entry_bytes(index);
  fieldrec::ID.set(b, f.id);
  fieldrec::WIDTH.set(b, f.width);
  fieldrec::LINE.set(b, f.line);
  fieldrec::COLUMN.set(b, f.column);
  fieldrec::FLAGS.set(b, f.flags);
  fieldrec::LABEL.set(b, f.label);
  fieldrec::NUMBER.set(b, f.number);
  fieldrec::ROWS.set(b, f.rows);
  fieldrec::KEYWORD.set(b, f.keyword);
}

int field_append(const FieldEntry& f) {
  Tables& t = tables();
  if (t.fields == 0 || t.count >= kMaxFields) return -1;
  // The count grows first because field_set refuses an index at or beyond it. From here the table
  // owns the entry's label, and field_erase releases it.
  const int index = t.count++;
  field_set(index, f);
  return index;
}

void field_erase(int index) {
  Tables& t = tables();
  if (index < 0 || index >= t.count) return;
  release(fieldrec::LABEL.get(entry_bytes(index)));
  const int later = t.count - index - 1;
  // Erasing index 1 of 5 moves 3 entries, 45 bytes, from offset 30 to 15. The ranges overlap,
  // hence memmove; for the last entry nothing is moved, and no address past the table is formed.
  if (later > 0) {
    uint8_t* to = entry_bytes(index);
    const uint8_t* from = mem::at(mem::add(t.fields, int64_t(fieldrec::BYTES) * (index + 1)), fieldrec::BYTES * later);
    std::memmove(to, from, size_t(fieldrec::BYTES) * size_t(later));
  }
  --t.count;
}

// The caller owns the new block until it is stored in a field entry. Text beyond 12 characters is
// dropped.
farptr label_copy(const std::string& text) {
  const farptr p = allocate(kLabelBytes);
  uint8_t* b = mem::at(p, kLabelBytes);
  std::memcpy(b, text.data(), std::min<size_t>(text.size(), kNameChars));
  return p;
}

std::string label_text(farptr label) {
  if (label == 0) return std::string();
  const uint8_t* b = mem::at(label, kLabelBytes);
  size_t n = 0;
  while (n < size_t(kNameChars) && b[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(b), n);
}

// ---- the temporary-field table ---------------------------------------------------------

int temp_next() { return tables().next_temp; }

// The upper limit of 102 means a full table, one past the last index. Records are not touched, so
// lowering the value just hides the later ones.
void temp_set_next(int next) { tables().next_temp = std::clamp(next, 1, kMaxTemporaryFields + 1); }

int temp_add(const std::string& name, int length, int flag) {
  Tables& t = tables();
  if (t.temps == 0 || t.next_temp > kMaxTemporaryFields) return 0;
  const int j = t.next_temp++;
  uint8_t* b = temp_bytes(j);
  // A slot may hold a removed field's bytes; zeroing it also supplies the NUL behind the name, as
  // at most 12 of its 13 bytes are copied.
  std::memset(b, 0, temprec::BYTES);
  std::memcpy(b + temprec::NAME, name.data(), std::min<size_t>(name.size(), kNameChars));
  temprec::LENGTH.set(b, uint8_t(std::clamp(length, 0, 255)));
  temprec::FLAG.set(b, uint8_t(flag));
  return j;
}

std::string temp_name(int j) {
  if (!temp_valid(j)) return std::string();
  const uint8_t* b = temp_bytes(j);
  size_t n = 0;
  while (n < size_t(kNameChars) && b[temprec::NAME + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(b + temprec::NAME), n);
}

int temp_length(int j) { return temp_valid(j) ? temprec::LENGTH.get(temp_bytes(j)) : 0; }
int temp_flag(int j) { return temp_valid(j) ? temprec::FLAG.get(temp_bytes(j)) : 0; }

// With duplicate names the lowest index wins, since temp_add does not check for them.
int temp_find(const std::string& name) {
  for (int j = 1; j < tables().next_temp; ++j) {
    const std::string n = temp_name(j);
    if (field_name_compare(n.c_str(), name.c_str()) == 0) return j;
  }
  return 0;
}

void temp_remove(int j) {
  Tables& t = tables();
  if (!temp_valid(j)) return;
  // Closes the gap in ascending order, so each record is read before it is overwritten. The last
  // slot keeps its bytes but falls outside next_temp.
  for (int k = j; k + 1 < t.next_temp; ++k) std::memcpy(temp_bytes(k), temp_bytes(k + 1), temprec::BYTES);
  --t.next_temp;
  for (int i = 0; i < t.count; ++i) {
    uint8_t* b = entry_bytes(i);
    const int16_t id = fieldrec::ID.get(b);
    // Removing j = 2 turns id -3 into -2 and -4 into -3. Entries with id -2 itself are left alone,
    // so the caller must erase them, as field_remove does.
    if (id < -j) fieldrec::ID.set(b, int16_t(id + 1));
  }
}

// ---- look-ups by name ------------------------------------------------------------------

int field_name_compare(const char* a, const char* b) { return compare_names(a, b, kNameChars); }

// The text buffer needs room for 12 more characters and the NUL. Appending "COST X" adds "COST"
// and answers 8.
int field_name_append(char* text, const char* word) {
  if (text == nullptr || word == nullptr) return kNameChars;
  size_t end = std::strlen(text);
  int n = 0;
  while (n < kNameChars && word[n] != ' ' && word[n] != '\0') text[end++] = word[n++];
  text[end] = '\0';
  return kNameChars - n;
}

// The buffer needs count + 1 bytes: without a blank the NUL goes to buffer[count]. The source is
// read for the full count, a NUL in it not stopping the copy.
void field_word_copy(char* buffer, const char* source, int count) {
  if (buffer == nullptr || source == nullptr || count < 0) return;
  std::memcpy(buffer, source, size_t(count));
  int k = 0;
  while (k < count && buffer[k] != ' ') ++k;
  buffer[k] = '\0';
}

// The clamp keeps the loops over master fields inside the descriptor list whatever count the block
// holds.
int master_field_count() { return std::clamp<int32_t>(recdes::OWN_FIELDS.get(), 0, int32_t(recdes::MAX_DESCRIPTORS)); }

int field_lookup(const char* name, bool* alias) {
  if (alias) *alias = false;
  if (name == nullptr) return 0;
  const int n = master_field_count();
  // Name and alias are tested record by record, so the alias of field 2 wins over the name of
  // field 5. Master fields win over temporary ones, and a temporary hit leaves the current record
  // as it was.
  for (int k = 1; k <= n; ++k) {
    const char* field_name = reinterpret_cast<const char*>(recdes::field_name(uint32_t(k)).ptr());
    if (compare_names(field_name, name, kNameChars) == 0) {
      tables().current_record = k;
      return k;
    }
    const char* field_alias = reinterpret_cast<const char*>(recdes::field_alias(uint32_t(k)).ptr());
    // An unused alias is blank and would compare equal to an empty name, so it is skipped.
    if (field_alias[0] != ' ' && field_alias[0] != '\0' && compare_names(field_alias, name, kNameChars) == 0) {
      tables().current_record = k;
      if (alias) *alias = true;
      return k;
    }
  }
  const int j = temp_find(name);
  return j > 0 ? -j : 0;
}

int current_master_field() { return tables().current_record; }

void set_title_chain(farptr first_block) { tables().title_chain = first_block; }

int field_title(std::string* text, int field) {
  // What lies outside memory ends the walk.
  int blocks = 0;
  // The limits on blocks and entries end the walk even if the chain loops back on itself.
  for (farptr block = tables().title_chain; block != 0 && blocks < 1000; ++blocks) {
    const uint8_t* head = mem::ptr(block, titlechain::ENTRIES);
    if (head == nullptr) break;
    farptr at = mem::add(block, titlechain::ENTRIES);
    for (int entries = 0; entries < 10000; ++entries) {
      const uint8_t* e = mem::ptr(at, titlechain::TEXT);
      if (e == nullptr) break;
      const int number = titlechain::NUMBER.get(e);
      if (number == 0) break;
      const int length = titlechain::LENGTH.get(e);
      const uint8_t* t = length > 0 ? mem::ptr(mem::add(at, titlechain::TEXT), uint32_t(length)) : nullptr;
      if (length > 0 && t == nullptr) break;
      if (number == field) {
        if (text) text->assign(reinterpret_cast<const char*>(t), size_t(length));
        return length;
      }
      // Entries vary in size: a text of 5 bytes puts the next entry 11 bytes on.
      at = mem::add(at, int64_t(titlechain::TEXT) + length);
    }
    block = titlechain::NEXT.get(head);
  }
  if (text) text->clear();
  return 0;
}

int field_width(int field) {
  if (field < 1 || field > int(recdes::MAX_DESCRIPTORS)) return 0;
  int16_t type = 0, internal = 0, display = 0, written = 0, decimals = 0;
  FSIZE(recdes::field_format(uint32_t(field)).ptr(), &type, &internal, &display, &written, &decimals);
  if (type == 0) return 0;
  return rpaint_mode() ? display : written;
}

int field_is_plain_segment(int field) {
  if (field < 1 || field > int(recdes::MAX_DESCRIPTORS)) return 1;
  const int segment = recdes::FIELD_SEGMENT.at(uint32_t(field)).get();
  if (segment < 1 || segment > int(levcm::MAX_SEGMENTS)) return 1;
  return levcm::TYPE.at(uint32_t(segment)).get() > 4 ? 0 : 1;
}

int segment_by_name(const char* name) {
  if (name == nullptr) return 0;
  const int n = std::clamp<int>(levcm::SEGMENT_COUNT.get(), 0, int(levcm::MAX_SEGMENTS));
  for (int s = 1; s <= n; ++s) {
    const char* segment = reinterpret_cast<const char*>(levcm::segment_name(uint32_t(s)).ptr());
    if (compare_names(segment, name, int(levcm::SEGMENT_NAME_BYTES)) == 0) return s;
  }
  return 0;
}

// ---- rows deleted, inserted and cut ------------------------------------------------------

void fields_row_deleted() {
  const int line = view().current_line;
  // Runs backwards because a removal moves later entries down; going forwards would skip the one
  // after it. It also comes before the shift, or a field moved up onto the deleted line would be
  // removed too.
  for (int i = field_count() - 1; i >= 0; --i)
    if (field_get(i).line == line) field_remove(i);
  for (int i = 0; i < field_count(); ++i) {
    FieldEntry f = field_get(i);
    if (f.line > line) {
      --f.line;
      field_set(i, f);
    }
  }
}

void fields_rows_inserted(int n) {
  if (n <= 0) return;
  const int line = view().current_line, last = view().line_count - n;
  for (int i = field_count() - 1; i >= 0; --i)
    if (field_get(i).line > last) field_remove(i);
  for (int i = 0; i < field_count(); ++i) {
    FieldEntry f = field_get(i);
    if (f.line >= line) {
      f.line = uint8_t(f.line + n);
      field_set(i, f);
    }
  }
}

void fields_cut_right() {
  // The cells go from the cursor on, so a field whose first cell lies at
  // the cursor goes with them.
  const View& v = view();
  for (int i = field_count() - 1; i >= 0; --i) {
    const FieldEntry f = field_get(i);
    if (f.line == v.current_line && first_index(f) + 1 >= v.current_column) field_remove(i);
  }
}

void field_remove(int index) {
  if (index < 0 || index >= field_count()) return;
  const int16_t id = field_get(index).id;
  if (id < 0) {
    bool shared = false;
    // One temporary field may stand on the canvas several times, so its record goes only with its
    // last entry.
    for (int i = 0; i < field_count() && !shared; ++i) shared = i != index && field_get(i).id == id;
    // This leaves the entry's own id and index unchanged, so the erase below still hits the right
    // one.
    if (!shared) temp_remove(-id);
  }
  field_erase(index);
}

// ---- look-ups by position ---------------------------------------------------------------

int field_at_cell(int line, int column, int* width) {
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (!f.covers(line + 1) || column - 1 < f.column || column - 1 >= f.column + f.width) continue;
    // The first field covering the cell decides; for a single-row field the width is left unset.
    if (f.rows == 0) return 0;
    if (width) *width = f.width;
    return line + 1 == f.line ? 1 : 2;
  }
  return 0;
}

int field_at_cursor() {
  const View& v = view();
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (f.covers(v.current_line) && at_column(f, v.current_column)) return i;
  }
  // The count is not a valid index, so callers must compare against it before using the answer.
  return field_count();
}

int next_field_on_line(int line, int column, uint8_t* attribute) {
  const uint8_t* c = line_cells(line);
  if (c == nullptr) return -1;
  for (int k = std::max(column, 0); k < line_length(line); ++k) {
    if (c[2 * k] != kFieldCell) continue;
    if (attribute) *attribute = c[2 * k + 1];
    for (int i = 0; i < field_count(); ++i) {
      const FieldEntry f = field_get(i);
      if (f.line == line + 1 && first_index(f) <= k && k < first_index(f) + f.width) return i;
    }
    // Only the first 0xF9 cell is considered. When no entry starting on this line owns it the
    // answer is -1, though the attribute has already been set.
    return -1;
  }
  return -1;
}

int line_in_multirow_field(int line, int offset) {
  for (int i = 0; i < field_count(); ++i) {
    const FieldEntry f = field_get(i);
    if (f.rows > 0 && f.line + offset <= line && line < f.line + f.rows) return 1;
  }
  return 0;
}

int first_field_cell(int row, int column, int count) {
  if (count <= 0 || row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return 0;
  // Cutting the count at the right edge also keeps the read within the cells buffer.
  count = std::min(count, kScreenColumns - column);
  uint8_t cells[2 * kScreenColumns];
  Painter& p = painter();
  const int keep_row = p.row, keep_column = p.column;
  p.row = row;
  p.column = column;
  scr_read_cells(cells, count);
  p.row = keep_row;
  p.column = keep_column;
  for (int k = 0; k < count; ++k)
    if (cells[2 * k] == kFieldCell || cells[2 * k] == kMarkerCell) return column + k;
  return 0;
}

int row_has_numbered_field(int row) {
  const int line = view().top_line + row - view().first_screen_row + 1;
  // Starts at column 1, as first_field_cell answers 0 for no hit.
  int c = 1;
  while (c <= kPaintRowCells) {
    const int cell = first_field_cell(row, c, kPaintRowCells + 1 - c);
    if (cell == 0) return 0;
    int next = cell + 1;
    for (int i = 0; i < field_count(); ++i) {
      const FieldEntry f = field_get(i);
      const int from = first_index(f) + 1;
      if (!f.covers(line) || cell < from || cell >= from + f.width) continue;
      if (f.number != 0) return 1;
      // Resumes behind the whole field: from 5 with width 4 continues at 9. A cell that no entry
      // owns is passed by one column.
      next = from + f.width;
      break;
    }
    c = std::max(next, cell + 1);
  }
  return 0;
}

}  // namespace qn::design
