// The master-file reader (qn/dbfile/master.h).
#include "qn/dbfile/master.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <set>

#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/dbfile/keywords.h"
#include "qn/dbfile/master_cipher.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {

const int32_t kReaderStatuses[] = {
    msgno::VALUE_NOT_ON_OFF, msgno::FORM_UNREADABLE, msgno::PARENT_NOT_DEFINED,
    msgno::MASTER_RECORD_UNREADABLE, msgno::TOO_MANY_SEGMENTS, msgno::FIRST_SEGMENT_HAS_PARENT,
    msgno::MASTER_UNREADABLE, msgno::SEGMENT_NAME_USED, msgno::SEGMENTS_TOO_DEEP,
    msgno::INVALID_SEGTYPE, msgno::TOO_MANY_INDEXES, msgno::XREF_KEY_NOT_DEFINED,
    msgno::XREF_MASTER_NO_FIELDS, msgno::XREF_KEY_NO_MATCH, msgno::XREF_KEY_FORMATS_DIFFER,
    msgno::XREF_FIELD_NOT_INDEXED, msgno::XREF_WITHOUT_CRFILENAME, msgno::XREF_MASTER_UNREADABLE,
    msgno::MASTER_UNKNOWN_KEYWORD, msgno::RECORD_TOO_LONG, msgno::TOO_MANY_FIELDS,
    msgno::GROUP_TOO_LONG, msgno::FIELD_PAST_GROUP, msgno::INVALID_OCCURS,
    msgno::OCCURS_OUT_OF_RANGE, msgno::RESERVED_NOT_IN_PARENT, msgno::DEFINE_UNREADABLE,
    msgno::OCCURS_IN_QUARN_FILE, msgno::SEGMENT_WITHOUT_FIELDS, msgno::KEYWORD_TWICE,
    msgno::SEGMENT_TOO_LONG, msgno::FIELD_NAME_USED};
const uint32_t kReaderStatusCount = sizeof kReaderStatuses / sizeof kReaderStatuses[0];

TextLines::TextLines(const std::string& text) {
  std::string cur;
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines_.push_back(cur);
      cur.clear();
      any = false;
      continue;
    }
    cur += (c == '\0' || c == '\t') ? ' ' : c;
    any = true;
  }
  if (any) lines_.push_back(cur);
}

TextLines TextLines::from_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    TextLines none(std::string{});
    none.readable_ = false;
    return none;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return TextLines(text.str());
}

bool TextLines::line(uint32_t n, std::string& text) {
  if (n < 1 || n > lines_.size()) return false;
  text = lines_[n - 1];
  return true;
}

std::string message_insert(const Failure& f, size_t room) {
  std::string insert = f.argument.substr(0, room);
  if (f.line > 0) {
    const std::string where = " LINE " + std::to_string(f.line);
    if (insert.size() + where.size() <= room) insert += where;
  }
  return insert;
}

bool quarn_suffix(const uint8_t* s) {
  if (std::all_of(s, s + 8, [](uint8_t c) { return c == ' ' || c == 0; })) return true;
  if (std::memcmp(s, "QUARN   ", 8) == 0) return true;
  return std::memcmp(s, "QRN", 3) == 0;
}

namespace {

using Descriptor = std::array<uint8_t, FD_BYTES>;
using Segment = std::array<uint8_t, SE_BYTES>;

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

template <size_t N>
std::array<uint8_t, N> padded(const std::string& s) {
  std::array<uint8_t, N> a;
  a.fill(' ');
  std::memcpy(a.data(), s.data(), std::min(s.size(), N));
  return a;
}

std::string unpadded(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}

int16_t w16(const Segment& s, uint32_t at) { return ld<int16_t>(s.data() + at); }
void put16(Segment& s, uint32_t at, int v) { st<int16_t>(s.data() + at, int16_t(v)); }
int16_t f16(const Descriptor& d, uint32_t at) { return ld<int16_t>(d.data() + at); }
void putf(Descriptor& d, uint32_t at, int v) { st<int16_t>(d.data() + at, int16_t(v)); }

// A refusal inside the reader.
struct Refusal {
  Failure f;
};
[[noreturn]] void refuse(int32_t status, const std::string& argument, uint32_t line, int32_t reason = 0) {
  throw Refusal{Failure{status, argument, line, reason}};
}
// A record the parser cannot take: 306 for an unknown keyword, else 212.
[[noreturn]] void parse_refusal(int32_t reason, const std::string& argument, uint32_t line) {
  if (reason == Failure::kUnknownKeyword) refuse(msgno::MASTER_UNKNOWN_KEYWORD, argument, line, reason);
  refuse(msgno::MASTER_RECORD_UNREADABLE, argument, line, reason);
}

// The longest value of a keyword slot.
uint32_t slot_chars(int slot, const ReaderRules& rules) {
  if (slot == 8 || slot == 9 || slot == 14) return std::max<uint32_t>(12, rules.name_chars);
  const char* f = kMasterSlots[slot - 1].format;
  if (f[0] == 'I') return 12;  // a count, VARIABLE or the name of a field
  return uint32_t(std::atoi(f + 1));
}

// One parsed record.
struct Record {
  uint32_t line = 0;                       // its first line
  std::string first_text;                  // its first line as read
  std::map<int, std::string> values;       // by slot
  std::set<const KeywordRow*> rows;        // keywords given
  std::map<int, uint32_t> value_lines;     // by slot: the line of the value
  std::string position;                    // POSITION's value (kept for external files only)
  std::string accept;                      // the ACCEPT list, its values joined by blanks
  bool accept_open = false;                // the record ends inside an ACCEPT list
  bool accept_only = false;                // the record only goes on with the list before it
  bool has(int slot) const { return values.count(slot) != 0; }
  std::string get(int slot) const {
    auto it = values.find(slot);
    return it == values.end() ? "" : it->second;
  }
  bool given(const char* first) const {
    const KeywordRow* r = keyword_row(first);
    return r && rows.count(r);
  }
};

enum : int {
  S_FILENAME = 1, S_SUFFIX = 2, S_SEGNAME = 3, S_SEGTYPE = 4, S_OCCURS = 5, S_PARENT = 6,
  S_CRKEY = 7, S_FIELDNAME = 8, S_ALIAS = 9, S_FORMAT = 10, S_ACTUAL = 11, S_AUTHCODE = 12,
  S_FIELDTYPE = 13, S_GROUPNAME = 14, S_RESERVED = 15, S_CRFILENAME = 17, S_ENCRYPT = 18,
  S_CRSEGNAME = 19, S_MISSING = 20, S_ACCEPTS = 23, S_HELPMSG = 24
};

// What the line reader found next.
enum class Next { Record, Define, End, Eof };

// Reads the lines of one master: records, DEFINE lines, END.
class Lines {
 public:
  Lines(LineSource& src, const ReaderRules& rules) : src_(src), rules_(rules) {}

  uint32_t line_number() const { return n_; }
  bool enciphered() const { return enciphered_; }
  const std::string& text() const { return text_; }

  // The next line that is not a comment or empty; false at the end.
  bool fetch() {
    for (;;) {
      if (!src_.line(n_ + 1, text_)) return false;
      ++n_;
      if (text_.size() > MAX_LINE_CHARS) refuse(msgno::MASTER_RECORD_UNREADABLE, text_.substr(0, 80), n_, msgno::VALUE_TOO_LONG);
      // A scrambled master shows itself by the marker of its line 2.
      if (n_ == 2) {
        std::string plain;
        if (marked_line(rules_.master_key, text_, &plain)) {
          enciphered_ = true;
          text_ = plain;
        }
      } else if (enciphered_) {
        if (text_.size() > SCRAMBLED_LINE) refuse(msgno::MASTER_RECORD_UNREADABLE, text_.substr(0, 80), n_, msgno::VALUE_TOO_LONG);
        text_ = unscramble_line(rules_.master_key, text_);
      }
      std::string t = trim(text_);
      if (t.empty() || t.rfind("-*", 0) == 0) continue;
      return true;
    }
  }

  static bool starts_define(const std::string& line) {
    std::string t = trim(line);
    if (t.rfind("DEFINE", 0) != 0) return false;
    return t.size() == 6 || t[6] == ' ' || t[6] == '=';
  }
  static bool is_end(const std::string& line) { return trim(line) == "END"; }
  // Whether a line opens a record of its own: its first item is a
  // FILENAME, SEGNAME, FIELDNAME or GROUPNAME (or a name of their rows)
  // with its "=", or it is a DEFINE or END line.
  static bool opens_record(const std::string& line) {
    if (starts_define(line) || is_end(line)) return true;
    std::string item = line.substr(0, line.find(','));
    item = item.substr(0, item.find('$'));
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    const KeywordRow* row = find_keyword(trim(item.substr(0, eq)));
    if (row == nullptr) return false;
    const std::string first = row->first();
    return first == "FILENAME" || first == "SEGNAME" || first == "FIELDNAME" || first == "GROUPNAME";
  }

  // Looks at the next line that is not a comment without taking it:
  // false when there is none, else whether it opens a record.
  bool peek(bool* opens) {
    const uint32_t n = n_;
    const std::string text = text_;
    const bool any = fetch();
    *opens = any && opens_record(text_);
    n_ = n;
    text_ = text;
    return any;
  }

  // Classifies the line just fetched.
  Next kind() const {
    if (starts_define(text_)) return Next::Define;
    if (is_end(text_)) return Next::End;
    return Next::Record;
  }

  // Reads the record that begins on the line just fetched; `accept_goes_on`
  // when the record before it ended inside an ACCEPT list, whose values a
  // record without keywords then continues.
  Record record(bool accept_goes_on = false) {
    Record r;
    r.line = n_;
    r.first_text = text_;
    // The items of the record: text between commas, each with its line.
    struct Piece {
      std::string text;
      uint32_t line;
    };
    std::vector<Piece> items;
    std::string cur;
    uint32_t cur_line = n_;
    char quote = 0;
    bool ended = false;
    // A quote opens a quoted value only where a value begins: at the start
    // of an item or right after its "=" (an apostrophe inside a word is
    // part of it).
    bool value_start = true;
    for (;;) {
      const std::string& l = text_;
      size_t last = l.find_last_not_of(' ');
      for (size_t i = 0; i <= (last == std::string::npos ? 0 : last) && last != std::string::npos; ++i) {
        char c = l[i];
        if (!quote && c != ' ' && c != '\'' && c != '"' && c != ',' && c != '=') value_start = false;
        if (!quote && c == '=') value_start = true;
        if (quote) {
          cur += c;
          if (c == quote) {
            if (i + 1 < l.size() && l[i + 1] == quote) {
              cur += l[++i];
            } else {
              quote = 0;
            }
          }
          continue;
        }
        if ((c == '\'' || c == '"') && value_start) {
          quote = c;
          value_start = false;
          cur += c;
        } else if (c == ',') {
          items.push_back({cur, cur_line});
          cur.clear();
          cur_line = n_;
          value_start = true;
        } else if (c == '$') {
          ended = true;
          break;
        } else {
          if (trim(cur).empty()) cur_line = n_;
          cur += c;
        }
      }
      if (ended) break;
      // A record not ended by "$" runs on over the lines that follow until
      // a line opens the next record (line ends only separate items): the
      // designer's master writer ends only its field records with ",$",
      // and a record may end with its line and no terminator at all.
      // Inside a quote the record always goes on; a record whose last line
      // ends with a comma and no line follows ends inside an item.
      if (!quote) {
        bool opens = false;
        const bool any = peek(&opens);
        if (!any && last != std::string::npos && l[last] == ',')
          refuse(msgno::MASTER_RECORD_UNREADABLE, trim(l).substr(0, 80), n_, msgno::RECORD_ENDS_IN_ITEM);
        if (!any || opens) break;
        // The line end separates the item before it from the next line's.
        if (!trim(cur).empty()) {
          items.push_back({cur, cur_line});
          cur.clear();
          value_start = true;
        }
      }
      if (quote) cur += ' ';
      // The record goes on over the next line.
      if (!fetch()) refuse(msgno::MASTER_RECORD_UNREADABLE, trim(l).substr(0, 80), n_, msgno::RECORD_ENDS_IN_ITEM);
    }
    items.push_back({cur, cur_line});

    // Positional values of a field or group record: 0 alias, 1 format,
    // 2 actual, 3 none.
    int position = 3;
    bool accept_open = accept_goes_on;
    r.accept_only = accept_goes_on;
    const int positional_slot[3] = {S_ALIAS, S_FORMAT, S_ACTUAL};
    for (size_t i = 0; i < items.size(); ++i) {
      const Piece& p = items[i];
      std::string item = trim(p.text);
      bool last_item = i + 1 == items.size();
      if (item.empty()) {
        if (!last_item && position < 3) ++position;  // two commas in a row skip one position
        continue;
      }
      // A quoted item is a value; otherwise the keyword ends at its "=".
      const size_t eq = (item[0] == '\'' || item[0] == '"') ? std::string::npos : item.find('=');
      if (eq == std::string::npos) {
        std::string value = unquote(item, p.line);
        if (accept_open) {
          append_accept(r, value, p.line);
          continue;
        }
        if (position < 3) {
          store(r, positional_slot[position], value, p.line);
          ++position;
          continue;
        }
        parse_refusal(Failure::kUnknownKeyword, item, p.line);
      }
      std::string key = trim(item.substr(0, eq));
      // "FILE SUFFIX": blanks inside a keyword count as one.
      std::string squeezed;
      for (char c : key)
        if (c != ' ' || (squeezed.size() && squeezed.back() != ' ')) squeezed += c;
      const KeywordRow* row = find_keyword(squeezed);
      if (!row) parse_refusal(Failure::kUnknownKeyword, key, p.line);
      std::string value = unquote(trim(item.substr(eq + 1)), p.line);
      if (r.accept_only) parse_refusal(Failure::kUnknownKeyword, key, p.line);  // a list's values go on, no keywords
      if (r.rows.count(row)) refuse(msgno::KEYWORD_TWICE, text_for_line(r, p.line), p.line);
      r.rows.insert(row);
      accept_open = false;
      const std::string first = row->first();
      if (first == "FIELDNAME" || first == "GROUPNAME") {
        position = 0;
      } else if (first == "ALIAS" && position == 0) {
        position = 1;
      } else if (first == "FORMAT" && position <= 1) {
        position = 2;
      } else if (first == "ACTUAL" && position <= 2) {
        position = 3;
      } else if (first != "ALIAS" && first != "FORMAT" && first != "ACTUAL") {
        position = 3;
      }
      if (row->slot == 0) {  // read, not kept; POSITION is kept beside the slots
        if (first == "POSITION") r.position = value;
        continue;
      }
      if (row->slot == S_ACCEPTS) {
        accept_open = true;
        if (!value.empty()) append_accept(r, value, p.line);
        r.values[S_ACCEPTS] = r.accept;
        continue;
      }
      if (r.has(row->slot)) refuse(msgno::KEYWORD_TWICE, text_for_line(r, p.line), p.line);
      store(r, row->slot, value, p.line);
    }
    r.accept_open = accept_open;
    return r;
  }

 private:
  std::string text_for_line(const Record& r, uint32_t line) {
    std::string t = line == n_ ? text_ : r.first_text;
    t.resize(80, ' ');
    return t;
  }

  std::string unquote(const std::string& v, uint32_t line) {
    if (v.empty() || (v[0] != '\'' && v[0] != '"')) return v;
    const char q = v[0];
    std::string out;
    size_t i = 1;
    for (; i < v.size(); ++i) {
      if (v[i] == q) {
        if (i + 1 < v.size() && v[i + 1] == q) {
          out += q;
          ++i;
          continue;
        }
        break;
      }
      out += v[i];
    }
    if (i >= v.size() || trim(v.substr(i + 1)) != "") parse_refusal(msgno::RECORD_ENDS_IN_ITEM, v, line);
    return out;
  }

  void store(Record& r, int slot, const std::string& value, uint32_t line) {
    if (value.size() > slot_chars(slot, rules_)) parse_refusal(msgno::VALUE_TOO_LONG, value, line);
    r.values[slot] = value;
    r.value_lines[slot] = line;
  }

  void append_accept(Record& r, const std::string& value, uint32_t line) {
    std::string joined = r.accept.empty() ? value : r.accept + " " + value;
    if (joined.size() > 255) parse_refusal(Failure::kAcceptListTooLong, value, line);
    r.accept = joined;
    r.values[S_ACCEPTS] = joined;
    r.value_lines[S_ACCEPTS] = line;
  }

  LineSource& src_;
  const ReaderRules& rules_;
  uint32_t n_ = 0;
  std::string text_;
  bool enciphered_ = false;
};

// The ACTUAL type code of a packed field in an external file's record.
constexpr int16_t kPackedActual = 4;

// Segment types: the 4-character slots and their codes.
int segment_type(const std::string& v, int* key_fields, bool* dynamic) {
  static const char* const kinds[] = {"", "S", "U", "SH", "KU", "KM", "KL", "KLU", "DKU", "DKM", "DKL", "DKLU"};
  *key_fields = 1;
  *dynamic = false;
  for (int i = 0; i < 12; ++i)
    if (v == kinds[i]) {
      int code = i + 1;
      if (code >= 9) {
        *dynamic = true;
        code -= 4;
      }
      return code;
    }
  // S or SH followed by a number of key fields (0 to 255: S0 is a sorted
  // segment without key fields).
  size_t letters = v.rfind("SH", 0) == 0 ? 2 : v.rfind("S", 0) == 0 ? 1 : 0;
  if (letters == 0 || v.size() == letters || v.size() > letters + 3) return 0;
  int n = 0;
  for (size_t i = letters; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return 0;
    n = n * 10 + (v[i] - '0');
  }
  if (n > 255) return 0;
  *key_fields = n;
  return letters == 2 ? 4 : 2;
}

struct Group {
  bool open = false;
  std::string name;
  uint32_t start = 0, length = 0, fill = 0, words_end = 0;
  uint32_t line = 0;
};

// Reads one master (and, through the opener, those it cross-references)
// into a Master.
class Reader {
 public:
  Reader(const uint8_t* name8, MasterOpener& others, const ReaderRules& rules, Master& m)
      : others_(others), rules_(rules), m_(m) {
    std::memcpy(m_.name.data(), name8, 8);
    MasterFile own;
    own.name = m_.name;
    own.suffix.fill(' ');
    m_.files.push_back(own);
  }

  void read(LineSource& src) {
    Lines lines(src, rules_);
    bool first_file_record = true;
    bool after_define = false;
    while (lines.fetch()) {
      Next k = lines.kind();
      if (k == Next::End) {
        m_.dba_line = lines.line_number();
        break;
      }
      if (k == Next::Define) {
        accept_open_ = false;
        define(lines);
        after_define = true;
        continue;
      }
      // A record of values alone goes on with the ACCEPT list of the field
      // record before it.
      const bool goes_on = accept_open_ && first_item_is_value(lines.text());
      Record r = lines.record(goes_on);
      accept_open_ = r.accept_open;
      if (r.accept_only) {
        continue_accept(r);
        continue;
      }
      // The TITLE and DESCRIPTION of a DEFINE may follow it as a record of
      // their own; this engine keeps neither.
      const bool define_options = after_define && only_define_options(r);
      after_define = false;
      if (define_options) continue;
      int kind = record_kind(r);
      if (kind == LEVEL_FILE) {
        if (first_file_record && r.has(S_SUFFIX)) m_.files[0].suffix = padded<8>(r.get(S_SUFFIX));
        first_file_record = false;
      } else if (kind == LEVEL_SEGMENT) {
        segment(r);
      } else {
        field(r);
      }
    }
    // The last line of the master (where an empty DBA section ends).
    std::string ignored;
    uint32_t last = lines.line_number();
    while (src.line(last + 1, ignored)) ++last;
    m_.last_line = last;
    m_.enciphered = lines.enciphered();
    finish_segment(nullptr, 0);
    for (size_t s = 0; s < m_.segments.size(); ++s) put16(m_.segments[s], SE_RENUMBER, int(s + 1));
    if (!quarn()) physical_layout();
  }

  // The physical records of an external file (qn/dbfile/master.h).
  void physical_layout() {
    const size_t n = m_.fields.size();
    // The ACTUAL length of each field, a group's the sum of its members'.
    std::vector<int32_t> length(n, 0);
    for (size_t f = 0; f < n; ++f) {
      Descriptor& d = m_.fields[f];
      int16_t type = m_.actual_types[f], bytes = m_.actual_lengths[f];
      if (type == 0) {
        type = f16(d, FD_TYPE);
        bytes = f16(d, FD_STORED);
      }
      if (m_.is_group[f]) {
        type = 6;
        bytes = 0;
      }
      length[f] = bytes;
      putf(d, FD_WORD_62, type);
      uint8_t flags = 0;
      if (m_.is_group[f]) flags |= recdes::EXTERNAL_GROUP;
      if (d[FD_FLAGS] & FD_FLAG_MISSING) flags |= recdes::EXTERNAL_MISSING;
      if (m_.group_of[f] != 0) flags |= recdes::EXTERNAL_MEMBER;
      d[recdes::DESCRIPTOR_EXTERNAL_FLAGS] = flags;
    }
    for (size_t f = 0; f < n; ++f)
      if (m_.group_of[f] != 0) length[size_t(m_.group_of[f] - 1)] += length[f];
    for (Segment& seg : m_.segments) {
      const int first = w16(seg, SE_FIRST_FIELD), last = w16(seg, SE_LAST_FIELD);
      int32_t offset = 0;
      for (int f = first; f >= 1 && f <= last && size_t(f) <= n; ++f) {
        Descriptor& d = m_.fields[size_t(f - 1)];
        putf(d, FD_SOURCE_OFFSET, offset);
        putf(d, FD_LENGTH, length[size_t(f - 1)]);
        if (!m_.is_group[size_t(f - 1)]) offset += length[size_t(f - 1)];
      }
      put16(seg, SE_DATA_LENGTH, offset);
    }
  }

 private:
  // Whether a record gives only a TITLE and a DESCRIPTION (the options a
  // DEFINE may take).
  static bool only_define_options(const Record& r) {
    if (r.rows.empty()) return false;
    for (const KeywordRow* row : r.rows) {
      const std::string first = row->first();
      if (first != "TITLE" && first != "DESCRIPTION") return false;
    }
    return true;
  }

  static bool first_item_is_value(const std::string& line) {
    std::string first = line.substr(0, line.find(','));
    first = first.substr(0, first.find('$'));
    return first.find('=') == std::string::npos;
  }

  void continue_accept(const Record& r) {
    if (m_.fields.empty() || r.accept.empty()) return;
    Descriptor& d = m_.fields.back();
    int list = f16(d, FD_ACCEPT_LIST);
    if (list == 0) {
      m_.accept_lists.push_back("");
      list = int(m_.accept_lists.size());
      putf(d, FD_ACCEPT_LIST, list);
    }
    std::string& text = m_.accept_lists[size_t(list - 1)];
    std::string joined = text.empty() ? r.accept : text + " " + r.accept;
    if (joined.size() > 255) refuse(msgno::MASTER_RECORD_UNREADABLE, r.accept, r.line, Failure::kAcceptListTooLong);
    text = joined;
  }

  // The level of a record: its field or group name makes it a field
  // record, its segment name a segment record; otherwise the highest
  // level of its keywords.
  int record_kind(const Record& r) {
    const bool fieldish = r.given("FIELDNAME") || r.given("GROUPNAME");
    if (fieldish && r.given("SEGNAME")) refuse(msgno::MASTER_RECORD_UNREADABLE, "SEGNAME", r.line, msgno::RECORD_ENDS_IN_ITEM);
    if (fieldish) return LEVEL_FIELD;
    if (r.given("SEGNAME")) return LEVEL_SEGMENT;
    int level = LEVEL_FILE;
    for (const KeywordRow* row : r.rows) level = std::max<int>(level, row->level == LEVEL_DEFINE ? LEVEL_FIELD : row->level);
    if (level != LEVEL_FILE) refuse(msgno::MASTER_RECORD_UNREADABLE, trim(r.first_text).substr(0, 80), r.line, msgno::RECORD_ENDS_IN_ITEM);
    return level;
  }

  std::string seg_name(size_t s) const { return unpadded(m_.segments[s - 1].data() + SE_NAME, 8); }

  int find_segment(const std::string& name) const {
    auto key = padded<8>(name);
    for (size_t s = 1; s <= m_.segments.size(); ++s)
      if (std::memcmp(m_.segments[s - 1].data() + SE_NAME, key.data(), 8) == 0) return int(s);
    return 0;
  }

  int file_number(const std::string& name) {
    auto key = padded<8>(name);
    for (size_t f = 0; f < m_.files.size(); ++f)
      if (m_.files[f].name == key) return int(f + 1);
    MasterFile mf;
    mf.name = key;
    mf.suffix.fill(' ');
    m_.files.push_back(mf);
    return int(m_.files.size());
  }

  bool quarn() const { return quarn_suffix(m_.files[0].suffix.data()); }

  // Closes an open group: the fields must have filled it.
  void close_group() {
    if (!group_.open) return;
    if (group_.fill < group_.length) refuse(msgno::GROUP_TOO_LONG, group_.name, group_.line);
    group_.open = false;
  }

  // Ends the current segment before the next one (`next`, or nullptr at
  // the end of the master).
  void finish_segment(const Record* next, int next_parent) {
    close_group();
    if (m_.segments.empty()) return;
    const size_t s = m_.segments.size();
    if (next && w16(m_.segments[s - 1], SE_FIRST_FIELD) == 0)
      refuse(msgno::SEGMENT_WITHOUT_FIELDS, seg_name(s), next->line);
    // An AUTHCODE waiting for the next segment: a field of the segment the
    // next record names as its parent.
    if (next && !authcode_.empty()) {
      int f = find_field(m_.fields, uint32_t(m_.fields.size()), authcode_);
      if (f == 0 || f16(m_.fields[f - 1], FD_SEGMENT) != next_parent)
        refuse(msgno::DEFINE_UNREADABLE, unpadded(m_.segments[authcode_segment_ - 1].data() + SE_NAME, 8), next->line);
      put16(m_.segments[authcode_segment_ - 1], SE_MATCH_FIELD, f);
    }
    authcode_.clear();
  }

  void segment(const Record& r) {
    const std::string name = r.get(S_SEGNAME);
    const uint32_t line = r.line;
    // The parent this record names (0: none given).
    int parent = 0;
    const bool parent_given = r.has(S_PARENT);
    if (parent_given && !m_.segments.empty()) {
      parent = find_segment(r.get(S_PARENT));
      if (parent == 0) refuse(msgno::PARENT_NOT_DEFINED, r.get(S_PARENT), line);
    } else if (!m_.segments.empty()) {
      parent = int(m_.segments.size());  // no PARENT: the segment before it
    }
    finish_segment(&r, parent);
    if (m_.segments.size() >= MAX_SEGMENTS) refuse(msgno::TOO_MANY_SEGMENTS, name, line);
    const std::string segtype = r.get(S_SEGTYPE);
    int key_fields = 1;
    bool dynamic = false;
    int type = segment_type(segtype, &key_fields, &dynamic);
    if (type == 0) refuse(msgno::INVALID_SEGTYPE, name, line);
    if (find_segment(name) != 0 && segtype.rfind("K", 0) != 0) refuse(msgno::SEGMENT_NAME_USED, name, line);
    if (m_.segments.empty() && parent_given) refuse(msgno::FIRST_SEGMENT_HAS_PARENT, r.get(S_PARENT), line);
    int level = 1;
    if (parent) {
      level = w16(m_.segments[parent - 1], SE_LEVEL) + 1;
      if (level - 1 > int(MAX_PARENT_LEVEL)) refuse(msgno::SEGMENTS_TOO_DEEP, name, line);
    }
    Segment seg{};
    std::memset(seg.data() + SE_NAME, ' ', 8);
    std::memcpy(seg.data() + SE_NAME, padded<8>(name).data(), 8);
    put16(seg, SE_LEVEL, level);
    put16(seg, SE_PARENT, parent);
    put16(seg, SE_TYPE, type);
    put16(seg, SE_KEY_FIELDS, key_fields);
    seg[SE_FILE] = 1;
    // Attributes of databases of other kinds.
    const bool other_kind_attributes =
        r.has(S_OCCURS) || r.has(S_RESERVED) || r.has(S_AUTHCODE) || !r.position.empty();
    if (other_kind_attributes && quarn()) refuse(msgno::OCCURS_IN_QUARN_FILE, name, line);
    if (r.has(S_OCCURS)) {
      const std::string v = r.get(S_OCCURS);
      int occurs = 0;
      if (v == "VARIABLE") {
        occurs = 4096;
      } else if (!v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long n = v.size() > 5 ? 99999 : std::atol(v.c_str());
        if (n < 1 || n > 4096) refuse(msgno::OCCURS_OUT_OF_RANGE, name, line);
        occurs = int(n);
      } else {
        int f = find_field(m_.fields, uint32_t(m_.fields.size()), v);
        if (f == 0) refuse(msgno::INVALID_OCCURS, name, line);
        occurs = -f;
      }
      put16(seg, SE_OCCURS, occurs);
    }
    if (!r.position.empty()) {
      // The occurrences begin at a field of the parent.
      int f = find_field(m_.fields, uint32_t(m_.fields.size()), r.position);
      if (f == 0 || f16(m_.fields[f - 1], FD_SEGMENT) != parent) refuse(msgno::INVALID_OCCURS, name, line);
      put16(seg, SE_KEY_FIELD, f);
    }
    if (r.has(S_RESERVED)) {
      int f = find_field(m_.fields, uint32_t(m_.fields.size()), r.get(S_RESERVED));
      if (f == 0 || f16(m_.fields[f - 1], FD_SEGMENT) != parent) refuse(msgno::RESERVED_NOT_IN_PARENT, name, line);
      put16(seg, SE_KEY_FIELD, f);
    }
    if (r.has(S_ENCRYPT)) {
      const std::string v = r.get(S_ENCRYPT);
      if (v == "ON") seg[SE_ENCIPHERED] = 'E';
      else if (v != "OFF" && !v.empty()) refuse(msgno::VALUE_NOT_ON_OFF, v, line);
    }
    if (dynamic) {
      put16(seg, SE_FIRST_INDEX, DYNAMIC_MARK);
      ++m_.dynamic_count;
    }
    const bool xref = type >= 5;
    int crkey = 0;
    if (type == 5 || type == 6) {
      crkey = find_field(m_.fields, uint32_t(m_.fields.size()), r.get(S_CRKEY));
      if (crkey == 0) refuse(msgno::XREF_KEY_NOT_DEFINED, r.get(S_CRKEY), line);
      put16(seg, SE_KEY_FIELD, crkey);
    } else if (type == 7 || type == 8) {
      put16(seg, SE_KEY_FIELD, 0);
      if (!dynamic && parent && w16(m_.segments[parent - 1], SE_FIRST_INDEX) == DYNAMIC_MARK &&
          w16(m_.segments[parent - 1], SE_TYPE) >= 5) {
        put16(seg, SE_FIRST_INDEX, DYNAMIC_MARK);
        ++m_.dynamic_count;
      }
    }
    const std::string crfile = r.get(S_CRFILENAME);
    if (xref && trim(crfile).empty()) refuse(msgno::XREF_WITHOUT_CRFILENAME, name, line);
    if (!trim(crfile).empty()) seg[SE_FILE] = uint8_t(file_number(crfile));
    // Link the segment into its parent's child chain.
    m_.segments.push_back(seg);
    const int s = int(m_.segments.size());
    if (parent) {
      Segment& p = m_.segments[parent - 1];
      put16(p, SE_POINTERS, w16(p, SE_POINTERS) + 1);
      int c = w16(p, SE_FIRST_CHILD);
      if (c == 0) {
        put16(p, SE_FIRST_CHILD, s);
      } else {
        while (w16(m_.segments[c - 1], SE_NEXT_SIBLING) != 0) c = w16(m_.segments[c - 1], SE_NEXT_SIBLING);
        put16(m_.segments[c - 1], SE_NEXT_SIBLING, s);
      }
    }
    if (r.has(S_AUTHCODE)) {
      authcode_ = r.get(S_AUTHCODE);
      authcode_segment_ = s;
    }
    if (xref) cross_reference(r, s, crkey, crfile);
  }

  // The fields of a cross-referenced segment, read from the master of the
  // file that CRFILENAME names.
  void cross_reference(const Record& r, int s, int crkey, const std::string& crfile) {
    const std::string name = seg_name(size_t(s));
    const auto file8 = padded<8>(crfile);
    LineSource* other = others_.open(file8.data());
    std::string first;
    if (!other || !other->readable() || !other->line(1, first)) refuse(msgno::XREF_MASTER_UNREADABLE, crfile, r.line);
    const std::string wanted = r.has(S_CRSEGNAME) ? r.get(S_CRSEGNAME) : name;
    const size_t before = m_.fields.size();
    Lines lines(*other, rules_);
    bool inside = false, file_record = true;
    std::string current;
    bool define_open = false, after_define = false;
    while (lines.fetch()) {
      if (define_open || Lines::starts_define(lines.text())) {
        // DEFINEs of the other master are not this segment's fields.
        define_open = lines.text().find(';') == std::string::npos;
        after_define = true;
        continue;
      }
      if (Lines::is_end(lines.text())) break;
      Record rec = lines.record();
      const bool define_options = after_define && only_define_options(rec);
      after_define = false;
      if (define_options) continue;
      int kind = record_kind(rec);
      if (kind == LEVEL_FILE) {
        if (file_record && rec.has(S_SUFFIX)) m_.files[seg_file(s) - 1].suffix = padded<8>(rec.get(S_SUFFIX));
        file_record = false;
        continue;
      }
      if (kind == LEVEL_SEGMENT) {
        current = rec.get(S_SEGNAME);
        if (inside) break;
        continue;
      }
      if (padded<8>(current) != padded<8>(wanted)) continue;
      inside = true;
      field(rec);
    }
    close_group();
    if (m_.fields.size() == before) refuse(msgno::XREF_MASTER_NO_FIELDS, name, r.line);
    if (crkey == 0) return;
    // The cross-referenced key: the field whose name or alias is the
    // CRKEY field's alias.
    const Descriptor& key = m_.fields[crkey - 1];
    const uint8_t* alias = key.data() + FD_ALIAS;
    int match = 0;
    for (size_t f = before; f < m_.fields.size() && !match; ++f)
      if (!std::memcmp(m_.fields[f].data() + FD_NAME, alias, 12) || !std::memcmp(m_.fields[f].data() + FD_ALIAS, alias, 12))
        match = int(f + 1);
    if (match == 0) refuse(msgno::XREF_KEY_NO_MATCH, unpadded(key.data() + FD_NAME, 12), r.line);
    const Descriptor& target = m_.fields[match - 1];
    if (f16(target, FD_TYPE) != f16(key, FD_TYPE) || f16(target, FD_STORED) != f16(key, FD_STORED))
      refuse(msgno::XREF_KEY_FORMATS_DIFFER, unpadded(key.data() + FD_FORMAT, 8) + " " + unpadded(target.data() + FD_FORMAT, 8), r.line);
    if (f16(target, FD_INDEX) == 0) refuse(msgno::XREF_FIELD_NOT_INDEXED, unpadded(target.data() + FD_NAME, 12), r.line);
    put16(m_.segments[s - 1], SE_MATCH_FIELD, match);
  }

  int seg_file(int s) const { return m_.segments[s - 1][SE_FILE]; }

  // Field k's name as the master gave it (a long one whole).
  std::string field_name(int k) const {
    const std::string& whole = m_.long_names[size_t(k - 1)];
    return whole.empty() ? unpadded(m_.fields[size_t(k - 1)].data() + FD_NAME, 12) : whole;
  }

  void field(const Record& r) {
    const uint32_t line = r.line;
    if (m_.segments.empty()) {
      // A master that begins with fields has one unnamed segment.
      Segment seg{};
      std::memset(seg.data() + SE_NAME, ' ', 8);
      put16(seg, SE_LEVEL, 1);
      put16(seg, SE_TYPE, 1);
      put16(seg, SE_KEY_FIELDS, 1);
      seg[SE_FILE] = 1;
      m_.segments.push_back(seg);
    }
    const int s = int(m_.segments.size());
    const bool is_group = r.given("GROUPNAME");
    const std::string name = is_group ? r.get(S_GROUPNAME) : r.get(S_FIELDNAME);
    if (!is_group && group_.open && group_.fill >= group_.length) group_.open = false;
    if (is_group) close_group();
    // A second field of a name the segment has already could never be
    // named (its key fields included): the master is refused.
    if (!name.empty())
      for (int k = w16(m_.segments[s - 1], SE_FIRST_FIELD); k >= 1 && k <= int(m_.fields.size()); ++k)
        if (field_name(k) == name) refuse(msgno::FIELD_NAME_USED, name, line);
    if (m_.fields.size() >= rules_.max_fields) {
      char text[8];
      std::snprintf(text, sizeof text, "%5u", rules_.max_fields);
      refuse(msgno::TOO_MANY_FIELDS, text, line);
    }
    const auto format = padded<8>(r.get(S_FORMAT));
    int16_t actual_type = 0, actual_length = 0;
    if (r.has(S_ACTUAL)) {
      int16_t t = 0, a = 0, b = 0, c = 0, d = 0;
      const auto actual = padded<8>(r.get(S_ACTUAL));
      rules_.actual(actual.data(), &t, &a, &b, &c, &d);
      if (t == 0) refuse(msgno::FORM_UNREADABLE, r.get(S_ACTUAL), r.value_lines.at(S_ACTUAL));
      // The physical type: a packed ACTUAL is read as a double inside
      // but lies packed in the record.
      actual_type = trim(r.get(S_ACTUAL)).rfind('P', 0) == 0 ? kPackedActual : t;
      actual_length = c;
    }
    uint8_t flags = 0;
    if (r.has(S_MISSING)) {
      const std::string v = r.get(S_MISSING);
      if (v == "ON") flags |= FD_FLAG_MISSING;
      else if (v != "OFF" && !v.empty()) refuse(msgno::VALUE_NOT_ON_OFF, v, r.value_lines.at(S_MISSING));
    }
    bool indexed = false;
    if (r.has(S_FIELDTYPE)) {
      const std::string v = r.get(S_FIELDTYPE);
      if (v == "I") indexed = true;
      else if (!v.empty()) refuse(msgno::VALUE_NOT_ON_OFF, v, r.value_lines.at(S_FIELDTYPE));
    }
    Descriptor d{};
    uint32_t offset = offset_;
    const bool member = group_.open && !is_group;
    if (member) offset = group_.start + group_.fill;
    const auto name12 = padded<12>(name);
    if (!FLDADD(d.data(), name12.data(), format.data(), int16_t(s), flags, rules_.format, &offset))
      refuse(msgno::FORM_UNREADABLE, trim(r.get(S_FORMAT)), r.has(S_FORMAT) ? r.value_lines.at(S_FORMAT) : line);
    if (r.has(S_ALIAS)) std::memcpy(d.data() + FD_ALIAS, padded<12>(r.get(S_ALIAS)).data(), 12);
    const uint32_t at = uint32_t(f16(d, FD_OFFSET));
    const uint32_t stored = uint32_t(f16(d, FD_STORED));
    if (member) {
      group_.fill = at - group_.start + stored;
      if (group_.fill > group_.length) refuse(msgno::FIELD_PAST_GROUP, name, line);
      if (group_.fill == group_.length) {
        group_.open = false;
        offset_ = group_.words_end;
      }
    } else if (is_group) {
      group_ = Group{true, name, at, stored, 0, offset, line};
    } else {
      offset_ = offset;
    }
    if (at + stored > MAX_RECORD_BYTES) refuse(msgno::RECORD_TOO_LONG, std::to_string(MAX_RECORD_BYTES), line);
    const int n = int(m_.fields.size()) + 1;
    Segment& seg = m_.segments[s - 1];
    if (indexed) {
      if (uint32_t(m_.indexed_count) >= MAX_INDEXED_FIELDS) refuse(msgno::TOO_MANY_INDEXES, name, line);
      ++m_.indexed_count;
      putf(d, FD_INDEX, n);
      int first = w16(seg, SE_FIRST_INDEX);
      if (first == 0 || first == DYNAMIC_MARK) {
        if (first == 0 && w16(seg, SE_TYPE) <= 4) put16(seg, SE_FIRST_INDEX, n);
        if (last_indexed_segment_ == s && last_indexed_) putf(m_.fields[last_indexed_ - 1], FD_INDEX, n);
      } else if (last_indexed_segment_ == s && last_indexed_) {
        putf(m_.fields[last_indexed_ - 1], FD_INDEX, n);
      }
      last_indexed_ = n;
      last_indexed_segment_ = s;
    }
    if (r.has(S_ACCEPTS) && !r.get(S_ACCEPTS).empty()) {
      m_.accept_lists.push_back(r.get(S_ACCEPTS));
      putf(d, FD_ACCEPT_LIST, int(m_.accept_lists.size()));
    }
    m_.fields.push_back(d);
    m_.long_names.push_back(name.size() > 12 ? name : "");
    const std::string alias = r.get(S_ALIAS);
    m_.long_aliases.push_back(alias.size() > 12 ? alias : "");
    m_.actuals.push_back(r.has(S_ACTUAL) ? trim(r.get(S_ACTUAL)) : std::string());
    {
      // The help text as written, without the apostrophes around it.
      std::string help = r.has(S_HELPMSG) ? trim(r.get(S_HELPMSG)) : std::string();
      if (help.size() >= 2 && help.front() == '\'' && help.back() == '\'') help = help.substr(1, help.size() - 2);
      m_.help_texts.push_back(help);
    }
    m_.actual_types.push_back(actual_type);
    m_.actual_lengths.push_back(actual_length);
    m_.group_of.push_back(member ? group_field_ : 0);
    m_.is_group.push_back(is_group);
    if (is_group) group_field_ = n;
    if (w16(seg, SE_FIRST_FIELD) == 0) put16(seg, SE_FIRST_FIELD, n);
    put16(seg, SE_LAST_FIELD, n);
    // The data length runs from the segment's first value to the end of
    // its last (a group's end where a group is still being filled).
    const uint32_t first_at = uint32_t(f16(m_.fields[w16(seg, SE_FIRST_FIELD) - 1], FD_OFFSET));
    segment_end_ = (w16(seg, SE_FIRST_FIELD) == n) ? at + stored : std::max(segment_end_, at + stored);
    const uint32_t length = segment_end_ - first_at;
    put16(seg, SE_DATA_LENGTH, int(length));
    if (seg[SE_FILE] == 1 && quarn() && length > MAX_QUARN_SEGMENT_BYTES) refuse(msgno::SEGMENT_TOO_LONG, seg_name(size_t(s)), line);
    m_.record_bytes = std::max(m_.record_bytes, at + stored);
  }

  // A DEFINE line and the lines it continues over.
  void define(Lines& lines) {
    const uint32_t line = lines.line_number();
    if (!rules_.defines_allowed) refuse(msgno::DEFINE_UNREADABLE, unpadded(m_.name.data(), 8), line);
    std::string l = lines.text();
    size_t p = l.find_first_not_of(' ') + 6;
    bool quoted = false;
    if (p < l.size() && l[p] == '=') {
      // DEFINE='text;' with a doubled quote standing for one.
      size_t q = l.find_first_not_of(' ', p + 1);
      if (q == std::string::npos || l[q] != '\'') refuse(msgno::DEFINE_UNREADABLE, unpadded(m_.name.data(), 8), line);
      std::string body;
      size_t i = q + 1;
      bool closed = false;
      for (; i < l.size(); ++i) {
        if (l[i] == '\'') {
          if (i + 1 < l.size() && l[i + 1] == '\'') {
            body += '\'';
            ++i;
            continue;
          }
          closed = true;
          break;
        }
        body += l[i];
      }
      std::string b = trim(body);
      if (!closed || b.empty() || b.back() != ';') refuse(msgno::DEFINE_UNREADABLE, unpadded(m_.name.data(), 8), line);
      l = std::string(p + 1, ' ') + body;
      quoted = true;
      p = p + 1;
    }
    std::string text;
    bool one_line = true;
    size_t semi = l.find(';', p);
    text = trim(l.substr(p, semi == std::string::npos ? std::string::npos : semi - p));
    std::string last = l;
    while (semi == std::string::npos) {
      // The text goes on over the next line.
      if (!lines.fetch()) break;
      one_line = false;
      last = lines.text();
      if (Lines::starts_define(last)) refuse(msgno::DEFINE_UNREADABLE, unpadded(m_.name.data(), 8), lines.line_number());
      semi = last.find(';');
      std::string part = trim(last.substr(0, semi));
      if (!part.empty()) text += " " + part;
    }
    if (one_line) text += ";";
    // A TITLE after the ";" is read (this engine keeps no titles); a
    // quoted one may go on over further lines.
    if (!quoted && semi != std::string::npos) skip_title(lines, last.substr(semi + 1));
    store_define(text, line);
  }

  static void skip_title(Lines& lines, const std::string& rest) {
    size_t t = rest.find("TITLE");
    if (t == std::string::npos) return;
    size_t eq = rest.find_first_not_of(' ', t + 5);
    if (eq == std::string::npos || rest[eq] != '=') return;
    size_t q = rest.find_first_not_of(' ', eq + 1);
    if (q == std::string::npos || (rest[q] != '\'' && rest[q] != '"')) return;
    const char quote = rest[q];
    auto closes = [quote](const std::string& s, size_t from) {
      for (size_t i = from; i < s.size(); ++i)
        if (s[i] == quote) {
          if (i + 1 < s.size() && s[i + 1] == quote) {
            ++i;
            continue;
          }
          return true;
        }
      return false;
    };
    if (closes(rest, q + 1)) return;
    while (lines.fetch())
      if (closes(lines.text(), 0)) return;
  }

  void store_define(const std::string& text, uint32_t line) {
    std::vector<uint8_t>& a = m_.defines;
    const uint32_t at = uint32_t(a.size());
    const uint32_t need = DEF_TEXT + uint32_t(text.size()) + 4;
    const uint32_t next = (at + need + 3) / 4 * 4;
    if (next > DEFINE_AREA_BYTES) refuse(msgno::DEFINE_UNREADABLE, unpadded(m_.name.data(), 8), line);
    a.resize(next, 0);
    uint8_t* r = a.data() + at;
    st<int32_t>(r + DEF_NEXT, 0);
    st<int32_t>(r + DEF_VALUE, int32_t(m_.segments.size()));
    st<int32_t>(r + DEF_LENGTH, int32_t(text.size() + 2));
    st<int32_t>(r + DEF_PREVIOUS, int32_t(m_.define_count ? last_define_ : 0));
    r[20] = ' ';
    std::memcpy(r + DEF_TEXT, text.data(), text.size());
    if (m_.define_count) st<int32_t>(a.data() + last_define_ + DEF_NEXT, int32_t(at));
    last_define_ = at;
    ++m_.define_count;
  }

  MasterOpener& others_;
  const ReaderRules& rules_;
  Master& m_;
  uint32_t offset_ = 0;
  uint32_t segment_end_ = 0;
  Group group_;
  std::string authcode_;
  int authcode_segment_ = 0;
  int last_indexed_ = 0, last_indexed_segment_ = 0;
  int group_field_ = 0;  // the field number of the group being filled
  uint32_t last_define_ = 0;
  bool accept_open_ = false;
};

}  // namespace

int32_t find_field(const std::vector<Descriptor>& fields, uint32_t count, const std::string& name) {
  if (name.empty() || name.size() > 12) return 0;
  const auto key = padded<12>(name);
  for (uint32_t f = 0; f < count && f < fields.size(); ++f)
    if (!std::memcmp(fields[f].data() + FD_NAME, key.data(), 12) || !std::memcmp(fields[f].data() + FD_ALIAS, key.data(), 12))
      return int32_t(f + 1);
  return 0;
}

int32_t read_master(const uint8_t* name8, LineSource& lines, MasterOpener& others, const ReaderRules& rules,
                    Master& master, Failure& failure) {
  Master m;
  if (!lines.readable()) {
    failure = Failure{STATUS_MASTER_UNREADABLE, unpadded(name8, 8), 0, 0};
    return failure.status;
  }
  try {
    Reader reader(name8, others, rules, m);
    reader.read(lines);
  } catch (const Refusal& r) {
    failure = r.f;
    return failure.status;
  }
  master = std::move(m);
  failure = Failure{};
  return 0;
}

int32_t read_master(const uint8_t* name8, LineSource& lines, MasterOpener& others, const ReaderRules& rules,
                    MasterSink& sink, Failure* failure) {
  Master m;
  Failure f;
  int32_t status = read_master(name8, lines, others, rules, m, f);
  if (status == 0) {
    status = sink.place(m);
    if (status != 0) f = Failure{status, unpadded(name8, 8), 0, 0};
  }
  if (status != 0) sink.fail(f);
  if (failure) *failure = f;
  return status;
}

}  // namespace qn::dbfile
