// The menu and pop-up routines: pop-up records prepared for the engine's
// text pop-ups, the help pop-up of a help file and the blank-count items
// of a display FORMAT text.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/popup.h"
#include "qn/recio.h"
#include "qn/share_menus.h"
#include "qn/virtual_screen.h"

namespace {

using namespace qn;
namespace pp = qn::popup;

// A list shows at most this many items at a time, and is at most this
// high with its title lines.
constexpr int kListItems = 10;
constexpr int kListHeight = 18;
// A help pop-up shows at most this many lines of an entry.
constexpr int kHelpLines = 18;

int margin_of(int16_t flags) {
  if ((flags & pp::FLAG_NARROW) == 0) return 3;
  return (flags & pp::FLAG_NO_FRAME) ? 0 : 1;
}

// The length of a title or item text k: from its length byte, from the
// record's length array, or the NUL-ended rest of a "+" text.
int text_length(const uint8_t* rec, bool titles, int k) {
  const int16_t flags = pp::FLAGS.get(rec);
  const uint32_t lengths = titles ? pp::TITLE_LENGTHS.get(rec) : pp::ITEM_LENGTHS.get(rec);
  if ((flags & pp::FLAG_LENGTH_ARRAYS) && fpsel(lengths) != 0) {
    const uint8_t* w = mem::ptr(mem::add(lengths, 2 * int64_t(k)), 2);
    return w ? (ld<uint16_t>(w) & pp::TEXT_LENGTH) : 0;
  }
  const uint32_t array = titles ? pp::TITLES.get(rec) : pp::ITEMS.get(rec);
  const uint8_t* slot = fpsel(array) ? mem::ptr(mem::add(array, 4 * int64_t(k)), 4) : nullptr;
  if (slot == nullptr) return 0;
  const uint32_t fp = ld<uint32_t>(slot);
  const uint8_t* p = mem::ptr(fp, 1);
  if (p == nullptr) return 0;
  if ((flags & pp::FLAG_MEASURE) && p[0] == '+') {
    std::string_view rest;
    return mem::text_at(mem::add(fp, 1), &rest) ? int(std::min<size_t>(rest.size(), pp::TEXT_LENGTH)) : 0;
  }
  return p[0] & pp::TEXT_LENGTH;
}

bool titles_shown(const uint8_t* rec) { return pp::TITLES_SHOWN.get(rec) != 0 && pp::TITLE_COUNT.get(rec) > 0; }

// The lines of a text: parted at CR, LF or CR LF; a line longer than a
// text may be goes on in the next.
std::vector<std::string> lines_of(std::string_view t, size_t longest) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      continue;
    }
    if (cur.size() == longest) {
      lines.push_back(cur);
      cur.clear();
    }
    cur.push_back(c);
  }
  if (!cur.empty() || lines.empty()) lines.push_back(cur);
  return lines;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The 18-character name-type-mode name of a help file given as 8 name and
// 3 type characters (blank- or NUL-ended), on any disk.
bool help_file_name(const uint8_t* file, uint8_t* ntm) {
  std::memset(ntm, ' ', 18);
  int n = 0;
  for (; n < 11 && file[n] != 0; ++n) {
  }
  if (n <= 3) return false;
  const int name = std::min(n - 3, 8);
  for (int i = 0; i < name && file[i] > ' '; ++i) ntm[i] = uint8_t(std::toupper(file[i]));
  for (int i = 0; i < 3 && file[name + i] > ' '; ++i) ntm[8 + i] = uint8_t(std::toupper(file[name + i]));
  ntm[16] = '*';
  return ntm[0] != ' ';
}

// The lines of the entry `key` of a help file; empty when there is none.
std::vector<std::string> help_entry(const uint8_t* ntm, const std::string& key) {
  std::vector<std::string> lines;
  bool inside = false;
  for (int32_t n = 1; n < 100000; ++n) {
    uint8_t buffer[recio::kMaxTextRecord + 8] = {};
    int16_t length = 0;
    // The end of the file gives no line (an empty line comes as a blank).
    if (ERRGET(&n, ntm, buffer, &length) < 0 || length <= 0) break;
    std::string l(reinterpret_cast<const char*>(buffer), size_t(std::min<int16_t>(length, recio::kMaxTextRecord)));
    l = trimmed(l);
    if (!l.empty() && l[0] == '=') {
      if (inside) break;
      inside = upper(trimmed(l.substr(1))) == key;
      continue;
    }
    if (inside) lines.push_back(l);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

QN_EXPORT void SET_MENU_DEFAULT(uint8_t* rec) {
  if (rec == nullptr) return;
  std::memset(rec, 0, pp::RECORD_BYTES);
  // Centred: TPSAVE centres a top or left beyond the screen, and -1 is.
  pp::TOP.set(rec, -1);
  pp::LEFT.set(rec, -1);
  pp::FLAGS.set(rec, pp::SHADOW);
}

QN_EXPORT uint32_t TPALLOC(uint8_t* rec) {
  if (rec == nullptr) return 0;
  int height = pp::HEIGHT.get(rec), width = pp::WIDTH.get(rec);
  if (height <= 0 || width <= 0 || height > screen::kRows || width > screen::kColumns) {
    height = screen::kRows;
    width = screen::kColumns;
  }
  // Room for the shadow too: one more row, two more columns.
  const uint32_t bytes = uint32_t(height + 1) * uint32_t(width + 2) * 2;
  const uint16_t sel = mem::alloc(bytes);
  const uint32_t fp = sel ? mkfp(sel, 0) : 0;
  pp::SAVE_BUFFER.set(rec, fp);
  return fp;
}

QN_EXPORT int32_t CALC_TP_WIDTH(uint8_t* rec) {
  if (rec == nullptr) return 0;
  int longest = 0;
  if (titles_shown(rec))
    for (int k = 0, n = pp::TITLE_COUNT.get(rec); k < n; ++k) longest = std::max(longest, text_length(rec, true, k));
  for (int k = 0, n = std::max<int>(pp::ITEM_COUNT.get(rec), 0); k < n; ++k)
    longest = std::max(longest, text_length(rec, false, k));
  const int width = std::min(longest + 2 * margin_of(pp::FLAGS.get(rec)), int(screen::kColumns));
  pp::WIDTH.set(rec, int16_t(width));
  return width;
}

QN_EXPORT int32_t PLIST_LEN(uint8_t* rec) {
  if (rec == nullptr) return 0;
  const int items = std::clamp<int>(pp::ITEM_COUNT.get(rec), 1, kListItems);
  int height = items + ((pp::FLAGS.get(rec) & pp::FLAG_NO_FRAME) ? 0 : 2);
  if (titles_shown(rec)) height += pp::TITLE_COUNT.get(rec) + 1;
  height = std::min({height, kListHeight, int(screen::kRows)});
  pp::HEIGHT.set(rec, int16_t(height));
  return height;
}

QN_EXPORT int32_t LINE_TO_LIST(const uint8_t* text, const int16_t* length, uint8_t* rec, uint8_t* where,
                               const int16_t* max) {
  if (rec == nullptr || where == nullptr || length == nullptr || max == nullptr) return -1;
  const farptr base = mem::far(where);
  if (base == 0) return -1;
  const uint32_t room = mem::size(fpsel(base)) - fpoff(base);
  const size_t n = text ? size_t(std::max<int16_t>(*length, 0)) : 0;
  std::vector<std::string> lines = lines_of(std::string_view(reinterpret_cast<const char*>(text ? text : where), n),
                                            pp::TEXT_LENGTH);
  if (int(lines.size()) > *max) lines.resize(size_t(std::max<int16_t>(*max, 0)));
  // The pointer array first, then each line after its length byte.
  uint32_t need = 4 * uint32_t(lines.size());
  for (const std::string& l : lines) need += 1 + uint32_t(l.size());
  if (need > room) return -1;
  uint32_t at = 4 * uint32_t(lines.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    st<uint32_t>(where + 4 * k, uint32_t(mem::add(base, at)));
    where[at] = uint8_t(lines[k].size());
    std::memcpy(where + at + 1, lines[k].data(), lines[k].size());
    at += 1 + uint32_t(lines[k].size());
  }
  pp::TITLE_COUNT.set(rec, int16_t(lines.size()));
  pp::TITLES.set(rec, lines.empty() ? 0 : base);
  return int32_t(lines.size());
}

QN_EXPORT int32_t POPHELP(const uint8_t* text, const int16_t* index, const uint8_t* file) {
  if (text == nullptr || index == nullptr || file == nullptr || *index < 0) return 0;
  uint8_t ntm[18];
  if (!help_file_name(file, ntm)) return 0;
  const std::string key = upper(trimmed(std::string(reinterpret_cast<const char*>(text), size_t(*index) + 1)));
  if (key.empty()) return 0;
  std::vector<std::string> lines = help_entry(ntm, key);
  if (lines.empty()) return 0;
  // Each line at most what fits inside the frame; a longer one goes on in
  // the next.
  const size_t widest = size_t(screen::kColumns) - 8;
  std::vector<std::string> shown;
  for (const std::string& l : lines)
    for (const std::string& part : lines_of(l, widest)) shown.push_back(part);
  if (int(shown.size()) > kHelpLines) shown.resize(kHelpLines);

  // The record, the item pointers and the lines in one segment; the save
  // buffer in another.
  uint32_t bytes = pp::RECORD_BYTES + 4 * uint32_t(shown.size());
  for (const std::string& l : shown) bytes += 1 + uint32_t(l.size());
  const uint16_t sel = mem::alloc(bytes);
  if (sel == 0) return 0;
  uint8_t* area = mem::ptr(mkfp(sel, 0), bytes);
  uint8_t* rec = area;
  SET_MENU_DEFAULT(rec);
  uint32_t at = pp::RECORD_BYTES + 4 * uint32_t(shown.size());
  for (size_t k = 0; k < shown.size(); ++k) {
    st<uint32_t>(area + pp::RECORD_BYTES + 4 * k, mkfp(sel, uint16_t(at)));
    area[at] = uint8_t(shown[k].size());
    std::memcpy(area + at + 1, shown[k].data(), shown[k].size());
    at += 1 + uint32_t(shown[k].size());
  }
  pp::ITEM_COUNT.set(rec, int16_t(shown.size()));
  pp::ITEMS.set(rec, mkfp(sel, uint16_t(pp::RECORD_BYTES)));
  pp::HEIGHT.set(rec, int16_t(std::min<int>(int(shown.size()) + 2, screen::kRows)));
  CALC_TP_WIDTH(rec);
  const uint32_t save = TPALLOC(rec);
  const int16_t wait = 1;
  TDISP(&wait, rec);
  if (save != 0) mem::free(fpsel(save));
  mem::free(sel);
  return 1;
}

QN_EXPORT void PPADD(uint8_t* where, const int32_t* count, const int32_t* n, const uint8_t* code, int32_t* position) {
  if (where == nullptr || count == nullptr || n == nullptr || code == nullptr || position == nullptr) return;
  if (*n < 1 || *count < 1) return;
  std::string item = std::to_string(*n);
  for (int i = 0; i < 3; ++i)
    if (code[i] > ' ') item.push_back(char(code[i]));
  item.push_back(',');
  uint8_t* p = where;
  for (int32_t k = 0; k < *count; ++k) {
    std::memcpy(p, item.data(), item.size());
    p += item.size();
  }
  *position += int32_t(p - where);
}
