// DBA access rights (qn/dbfile/dba.h).
#include "qn/dbfile/dba.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qn/bytes.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/keywords.h"
#include "qn/dbfile/master_cipher.h"
#include "qn/dbfile/page.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {
namespace {

// These numbers index has and value in DbaLine directly, and kDbaSlots less one. Zero is left for
// an unknown keyword, which is why the arrays have seven places.
constexpr int K_DBA = 1, K_PASS = 2, K_ACCESS = 3, K_RESTRICT = 4, K_NAME = 5, K_VALUE = 6;
// Must keep the order of kinds in restriction_code, which returns the position plus one.
constexpr int R_FIELD = 1, R_SEGMENT = 2, R_VALUE = 3, R_SAME = 4, R_PROGRAM = 5, R_NOPRINT = 6;
// Counts the caller's own password, so SAME can add three more.
constexpr uint32_t kMaxSlots = 4;

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Gives the blank-filled form in which passwords and segment names are compared: "ABC" gains five
// blanks, and anything past eight characters is cut.
std::array<uint8_t, 8> pad8(const std::string& s) {
  std::array<uint8_t, 8> a;
  a.fill(' ');
  std::memcpy(a.data(), s.data(), std::min<size_t>(s.size(), 8));
  return a;
}

// Thrown by the line reader and by the rule checks alike; check_dba catches it and turns it into
// the result's status, argument and line.
struct Refused {
  int32_t status;
  std::string argument;
  uint32_t line;
};

// One logical line of the section: its keyword values.
struct DbaLine {
  uint32_t line = 0;
  bool has[7] = {};
  std::string value[7];
};

// Skips the format's leading letter and reads the width after it, so A8 gives 8.
uint32_t keyword_chars(int k) { return uint32_t(std::atoi(kDbaSlots[k - 1].format + 1)); }

// Reads the logical line that begins at line n (its lines are consumed);
// false at the end of the section.
// A line of the section, unscrambled when the master is scrambled.
bool get_line(LineSource& src, uint32_t n, std::string& text, const uint32_t* key) {
  if (!src.line(n, text)) return false;
  if (key) {
    if (text.size() > SCRAMBLED_LINE) throw Refused{msgno::DBA_LINE_UNREADABLE, text.substr(0, 80), n};
    text = unscramble_line(*key, text);
  }
  return true;
}

// n is the last line consumed and moves only after a successful read. Blank lines and -* comments
// are skipped only before a logical line begins, not between its continuation lines.
bool next_line(LineSource& src, uint32_t& n, DbaLine& out, const uint32_t* key) {
  std::string text;
  for (;;) {
    if (!get_line(src, n + 1, text, key)) return false;
    ++n;
    std::string t = trim(text);
    if (!t.empty() && t.rfind("-*", 0) != 0) break;
  }
  // The caller reuses one DbaLine, so keywords of the previous line must be cleared.
  out = DbaLine{};
  out.line = n;
  std::string record;
  for (;;) {
    if (text.size() > MAX_LINE_CHARS) throw Refused{msgno::DBA_LINE_UNREADABLE, trim(text).substr(0, 80), n};
    char quote = 0;
    bool ended = false;
    for (char c : text) {
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        // Quotes stay in the record, because the split into items below needs them to tell which
        // commas separate.
        quote = c;
      } else if (c == '$') {
        // Text after an unquoted $ is dropped.
        ended = true;
        break;
      }
      record += c;
    }
    if (ended) break;
    std::string t = trim(text);
    if (!quote && (t.empty() || t.back() != ',')) throw Refused{msgno::DBA_LINE_UNREADABLE, t.substr(0, 80), n};
    // The section may not end in the middle of a logical line.
    if (!get_line(src, n + 1, text, key)) throw Refused{msgno::DBA_LINE_UNREADABLE, t.substr(0, 80), n};
    ++n;
    record += ' ';
  }
  // Items between commas outside quotes.
  std::vector<std::string> items;
  std::string cur;
  char quote = 0;
  // For example, PASS=AB,VALUE='X,Y' gives two items, since the second comma is quoted.
  for (char c : record) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ',') {
      items.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  items.push_back(cur);
  for (const std::string& raw : items) {
    std::string item = trim(raw);
    // Doubled commas, or one just before the $, leave empty items that do no harm.
    if (item.empty()) continue;
    // Only the first equals sign splits, so a value may contain others.
    size_t eq = item.find('=');
    if (eq == std::string::npos) throw Refused{msgno::DBA_LINE_UNREADABLE, item, out.line};
    int k = find_dba_keyword(trim(item.substr(0, eq)));
    if (k == 0 || out.has[k]) throw Refused{msgno::DBA_LINE_UNREADABLE, trim(item.substr(0, eq)), out.line};
    std::string v = trim(item.substr(eq + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one. The
    // width is checked afterwards, so the quotes do not count towards it.
    if (v.size() >= 2 && (v[0] == '\'' || v[0] == '"') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    if (v.size() > keyword_chars(k)) throw Refused{msgno::DBA_LINE_UNREADABLE, v, out.line};
    out.has[k] = true;
    out.value[k] = v;
  }
  return true;
}

int access_code(const std::string& v) {
  if (v == "R") return ACCESS_R;
  if (v == "W") return ACCESS_W;
  if (v == "RW") return ACCESS_RW;
  if (v == "U") return ACCESS_U;
  return 0;
}

int restriction_code(const std::string& v) {
  static const char* const kinds[] = {"FIELD", "SEGMENT", "VALUE", "SAME", "PROGRAM", "NOPRINT"};
  for (int i = 0; i < 6; ++i)
    if (v == kinds[i]) return i + 1;
  return 0;
}

// Takes a zero-based index, while field numbers in segments and from find_field start at one.
void hide(Master& m, size_t field) { std::memcpy(m.fields[field].data() + FD_FORMAT, "U2      ", 8); }

}  // namespace

// The result is compared directly with the ACCESS_ codes in check_dba, so both sets of constants
// must stay on one scale.
int16_t open_class(int32_t fc) {
  switch (fc) {
    case 8: return OPEN_MODIFY;
    case 27: return OPEN_INTERNAL;
    case 10: return OPEN_ORDINARY;
    case 24: case 7: return OPEN_OTHER;
    default: return 1;
  }
}

// Swaps the halves and XORs a constant, so page key 1 becomes 0x0DBB5EED. Both steps are
// reversible, hence different page keys give different results.
uint32_t dba_key(uint32_t page_key) { return ((page_key << 16) | (page_key >> 16)) ^ 0x0DBA5EEDu; }

// Scans the section once for the caller's password and once more for each password added by SAME.
// Restrictions are applied to a copy of the master; a refusal leaves master as it came, though res
// may already hold values gathered on the way.
int32_t check_dba(LineSource& lines, uint32_t start, const DbaRequest& req, Master& master, DbaResult& res) {
  res = DbaResult{};
  res.open_class = open_class(req.function_code);
  res.admin.fill(' ');
  std::vector<std::array<uint8_t, 8>> slots{req.password};
  const std::string database(reinterpret_cast<const char*>(master.name.data()), 8);
  Master changed = master;
  try {
    int dba_lines = 0;
    bool granted = false, shut_out = false, any_line = false;
    // Goes by index because SAME appends to slots during the loop, which may move its storage.
    for (size_t slot = 0; slot < slots.size(); ++slot) {
      // Starts afresh for each password, so the last pass decides, whereas shut_out carries over
      // from pass to pass.
      granted = false;
      uint32_t n = start;
      DbaLine l;
      while (next_line(lines, n, l, master.enciphered ? &req.master_key : nullptr)) {
        any_line = true;
        if (l.has[K_DBA]) {
          // Later passes meet the same DBA line again, so only the first one counts it.
          if (slot == 0 && ++dba_lines > 1) throw Refused{msgno::DBA_PASSWORD_TWICE, "", l.line};
          auto plain = pad8(l.value[K_DBA]);
          cipher(dba_key(req.page_key), plain.data(), 8, res.admin.data());
          // The comparison has to come before the plain password is blanked out; from then on only
          // the enciphered copy in res.admin remains.
          const bool is_admin = plain == req.password;
          std::fill(plain.begin(), plain.end(), ' ');
          l.value[K_DBA].assign(l.value[K_DBA].size(), ' ');
          if (is_admin || req.function_code == 27) {
            // The administrator may do everything.
            res.access_level = ACCESS_RW;
            res.status = 0;
            master = changed;
            return 0;
          }
        }
        // A user line applies to the password it names.
        if (!l.has[K_PASS] || pad8(l.value[K_PASS]) != slots[slot]) continue;
        bool grants = false;
        int level = 0;
        if (l.has[K_ACCESS]) {
          level = access_code(l.value[K_ACCESS]);
          if (level == 0) throw Refused{msgno::DBA_INVALID_ACCESS, l.value[K_ACCESS], l.line};
          // RW fits any open class, and U also serves function code 8; otherwise the level must
          // equal the class.
          grants = level == res.open_class || level == ACCESS_RW ||
                   (level == ACCESS_U && req.function_code == 8);
        }
        int kind = 0;
        if (l.has[K_RESTRICT]) {
          kind = restriction_code(l.value[K_RESTRICT]);
          if (kind == 0) throw Refused{msgno::DBA_INVALID_RESTRICTION, l.value[K_RESTRICT], l.line};
        }
        // Access and restriction words are checked before this point even on lines that grant
        // nothing, but their names and values are not looked at.
        if (!grants) continue;
        // With kind cleared, the name on this line no longer hides a field or adds a password.
        if (kind && (((level == ACCESS_W || level == ACCESS_U) && res.open_class == 1) ||
                     (level == ACCESS_R && res.open_class == OPEN_MODIFY)))
          kind = 0;
        res.access_level = int16_t(level);
        granted = true;
        if (l.has[K_NAME] && kind) {
          const std::string& name = l.value[K_NAME];
          if (kind == R_SEGMENT) {
            auto key = pad8(name);
            size_t s = 0;
            for (; s < changed.segments.size(); ++s)
              if (!std::memcmp(changed.segments[s].data() + SE_NAME, key.data(), 8)) break;
            if (s == changed.segments.size()) throw Refused{msgno::DBA_SEGMENT_NOT_IN_MASTER, name, l.line};
            const int first = ld<int16_t>(changed.segments[s].data() + SE_FIRST_FIELD);
            const int last = ld<int16_t>(changed.segments[s].data() + SE_LAST_FIELD);
            // Field numbers start at one: first 3 and last 5 hide indexes 2, 3 and 4. A first
            // field below one hides nothing.
            for (int f = first; f >= 1 && f <= last; ++f) hide(changed, size_t(f - 1));
          } else if (kind == R_FIELD || kind == R_NOPRINT) {
            int f = find_field(changed.fields, uint32_t(changed.fields.size()), name);
            if (f == 0) {
              std::string arg = name;
              arg.resize(12, ' ');
              throw Refused{msgno::DBA_FIELD_NOT_IN_MASTER, arg, l.line};
            }
            hide(changed, size_t(f - 1));
          } else if (kind == R_SAME) {
            // The limit also stops passwords that name each other in a circle, which would
            // otherwise add passes without end.
            if (slots.size() >= kMaxSlots) throw Refused{msgno::TOO_MANY_SAME_PASSWORDS, name, l.line};
            slots.push_back(pad8(name));
          }
        }
        if (l.has[K_VALUE]) {
          if (kind == R_VALUE) {
            const std::string& name = l.value[K_NAME];
            bool segment = false;
            for (const auto& s : changed.segments)
              if (!std::memcmp(s.data() + SE_NAME, pad8(name).data(), 8)) segment = true;
            if (level == ACCESS_R && !segment && name != "SYSTEM")
              throw Refused{msgno::DBA_VALUE_WITHOUT_SEGMENT, name, l.line};
            // Conditions from several lines are joined with "; ", in the order they are met.
            res.value_text += (res.value_text.empty() ? "" : "; ") + l.value[K_VALUE];
          } else if (kind == R_PROGRAM) {
            res.program = l.value[K_VALUE];
          } else {
            // VALUE is accepted only beside a VALUE or PROGRAM restriction that is still in force.
            throw Refused{msgno::DBA_VALUE_NOT_TAKEN, l.value[K_VALUE], l.line};
          }
        }
        // This engine applies neither condition on retrieval: a caller
        // bound by one is not let in.
        if (kind == R_VALUE || kind == R_PROGRAM) shut_out = true;
      }
    }
    if (shut_out) granted = false;
    if (!granted) {
      // A section with nothing but blank lines and comments protects nothing, so the caller passes
      // with section_empty set.
      if (!any_line) {
        res.section_empty = true;
        master = changed;
        return 0;
      }
      // The refusal names the database, never the password tried.
      throw Refused{slots.size() > 1 ? msgno::NO_PASSWORD_OF_CHAIN : msgno::PASSWORD_NOT_AUTHORIZED, trim(database), 0};
    }
  } catch (const Refused& r) {
    res.status = r.status;
    res.argument = r.argument;
    res.line = r.line;
    return r.status;
  }
  // The hidden fields reach the caller's master only now, after every pass has succeeded.
  master = changed;
  return 0;
}

// Moves the administrator's password from the dba_key form in DbaResult to the page-key form kept
// on page 1. Eight blanks become eight zero bytes, which check_page1_password takes as no
// password.
void page1_password(const uint8_t* admin, uint32_t page_key, uint8_t* out8) {
  uint8_t plain[8];
  cipher(dba_key(page_key), admin, 8, plain);
  if (std::all_of(plain, plain + 8, [](uint8_t c) { return c == ' '; })) {
    std::memset(out8, 0, 8);
  } else {
    cipher(page_key, plain, 8, out8);
  }
  std::memset(plain, 0, sizeof plain);
}

int32_t check_page1_password(const uint8_t* page1, const uint8_t* admin, uint32_t page_key) {
  const uint32_t n = CAPACITY.get(page1);
  // The password follows n + 1 four-byte words: with a capacity of 10 it occupies bytes 44 to 51.
  // If it would end past DATA_BYTES, the check fails before the page is read there.
  const uint32_t at = 4 * (n + 1);
  if (at + 8 > DATA_BYTES) return STATUS_WRONG_PASSWORD;
  // Must be tested on the stored bytes, before deciphering, since zero is the mark for no
  // password.
  if (std::all_of(page1 + at, page1 + at + 4, [](uint8_t c) { return c == 0; })) return 0;
  uint8_t stored[8], given[8];
  // The two copies are enciphered under different keys, so they can be compared only after both
  // are deciphered.
  cipher(page_key, page1 + at, 8, stored);
  cipher(dba_key(page_key), admin, 8, given);
  const bool same = std::memcmp(stored, given, 8) == 0;
  std::memset(stored, 0, sizeof stored);
  std::memset(given, 0, sizeof given);
  return same ? 0 : STATUS_WRONG_PASSWORD;
}

}  // namespace qn::dbfile
