// Statement buffers, host variables and object names (layout in
// qn/sql/stmt_buffer.h).  A buffer that lost text or a parameter, or was
// given a name that is no identifier, is never finished: its statement is
// refused with the message that says why.
#include "qn/sql/stmt_buffer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/field_names.h"
#include "qn/mem.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/records.h"
#include "report.h"

namespace qn::sql::stmt {
namespace {

// Builds the text of one SQL statement, together with its host variables, inside a single block of
// shared memory. Each generating call adds text at the append point; a host variable adds a
// two-character marker to the text and an entry to the parameter area that remembers where the
// marker stands. A failure on the way only sets a refusal bit, so callers can go on generating and
// learn the outcome when _QSSTMSQL finishes the statement. That step puts real variable names in
// place of the markers and hands back a compact copy. A buffer is created, filled, finished, and
// reset with _QSSTMINI before the next statement.
uint8_t* block(uint32_t buf) { return buf ? mem::ptr(buf, kBlockBytes) : nullptr; }

// The difference of two addresses, so it holds for a full block as well as a compact copy,
// wherever the text starts.
uint32_t text_length(const uint8_t* b) { return APPEND_POINT.get(b) - TEXT_START.get(b); }

// Null when the buffer was created without an environment block; callers then treat the switches
// as off.
uint8_t* env_of(const uint8_t* b) {
  uint32_t e = ENV_BLOCK.get(b);
  return e ? mem::ptr(e, env::kBlockBytes) : nullptr;
}

using namespace qn::sql::records;

// An identifier of at most `width` characters: a letter or "_" first, then
// letters, digits, "_", "$", "#" or "@"; or a name between double quotes
// that holds no double quote and no control character.
bool identifier(const std::string& s, size_t width) {
  // The width counts the double quotes too: a quoted name in a 32-character field has at most 30
  // characters between them.
  if (s.empty() || s.size() > width) return false;
  if (s.front() == '"') {
    if (s.size() < 3 || s.back() != '"') return false;
    // A double quote inside would end the name early, and what follows would be read as SQL.
    for (size_t k = 1; k + 1 < s.size(); ++k)
      if (s[k] == '"' || static_cast<unsigned char>(s[k]) < 0x20) return false;
    return true;
  }
  // The cast matters: isalpha and isalnum are undefined for a negative char other than EOF, which
  // a character above 0x7F can be.
  if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@'))
      return false;
  return true;
}

// A null address, a zero length or unreadable memory all give "", which identifier() then refuses.
std::string text_at(uint32_t fp, uint32_t n) {
  uint8_t* p = fp && n ? mem::ptr(fp, n) : nullptr;
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

// The table reference of entry n (or the bare 8-character name for n = 0);
// false when a part is no identifier.
bool table_reference(int32_t n, uint32_t name8, uint32_t entries, uint32_t envfp, std::string* out) {
  out->clear();
  if (n == 0) {
    std::string name = text_at(name8, 8);
    // The name ends at its first blank: "EMP     " gives "EMP". With no blank, find returns npos
    // and substr keeps all eight characters.
    size_t blank = name.find(' ');
    *out = name.substr(0, blank);
    return identifier(*out, 8);
  }
  // Entries are numbered from 1, so entry 3 lies two entry lengths after the start.
  uint8_t* e = entries ? mem::ptr(entries + (n - 1) * kTabEntryBytes, kTabEntryBytes) : nullptr;
  if (e == nullptr) return false;
  uint8_t* envb = envfp ? mem::ptr(envfp, env::kBlockBytes) : nullptr;
  // Without an environment block both placement bits are off and the location is left out of the
  // reference.
  uint8_t loc_sw = envb ? env::LOCATION_SWITCHES.get(envb) : 0;
  std::string location;
  if (uint8_t* loc = TAB_LOCATION.get(e) ? mem::ptr(TAB_LOCATION.get(e), kLocRecordBytes) : nullptr) {
    uint32_t ll = LOC_LENGTH.get(loc);
    // The length is stored apart from the 30-character field, so it is checked before the copy; a
    // larger one would read past the name.
    if (ll > 30) return false;
    location.assign(reinterpret_cast<const char*>(loc + LOC_NAME), ll);
  }
  uint32_t ol = TAB_OWNER_LENGTH.get(e), tl = TAB_NAME_LENGTH.get(e);
  if (ol > 32 || tl > 32) return false;
  std::string owner(reinterpret_cast<const char*>(e + TAB_OWNER), ol);
  std::string table(reinterpret_cast<const char*>(e + TAB_NAME), tl);
  // The table name is required, while an empty owner or location is simply left out. A location is
  // checked even when the switches keep it out of the text.
  if (!identifier(table, 32) || (ol && !identifier(owner, 32)) ||
      (!location.empty() && !identifier(location, 30)))
    return false;
  // Bit 0x01 puts the location in front, as in LOC.OWNER.TABLE; bit 0x02 further down puts it
  // behind, as in OWNER.TABLE@LOC. The bits are tested independently.
  if ((loc_sw & 0x01) && !location.empty()) *out += location + ".";
  if (ol) *out += owner + ".";
  *out += table;
  if ((loc_sw & 0x02) && !location.empty()) *out += "@" + location;
  return true;
}

// Only the last two digits are used: 5 gives "T5", 12 gives "T12", and 112 gives "T12" again, so
// names are distinct only for numbers below 100.
std::string correlation_name(int32_t n) {
  std::string s = "T";
  if (n > 9) s += static_cast<char>('0' + (n / 10) % 10);
  s += static_cast<char>('0' + n % 10);
  return s;
}

}  // namespace

bool append(uint32_t buf, const char* bytes, uint32_t n) {
  uint8_t* b = block(buf);
  if (b == nullptr) return false;
  if (n == 0) return true;
  // The room is worked out as a signed 16-bit number, the same way as in _QSSTMM and _QSGPRM, so
  // the three agree on when a buffer is full.
  int16_t room = static_cast<int16_t>(TEXT_END.get(b) - APPEND_POINT.get(b));
  // Text that would exactly fill the room is refused as well: with 10 bytes left, 9 fit and 10 do
  // not. Nothing is copied in part.
  if (static_cast<int32_t>(n) >= room) {
    REFUSAL.set(b, REFUSAL.get(b) | REFUSED_OVERFLOW);
    return false;
  }
  uint8_t* at = mem::ptr(APPEND_POINT.get(b), n);
  if (at == nullptr) return false;
  std::memcpy(at, bytes, n);
  APPEND_POINT.set(b, APPEND_POINT.get(b) + n);
  return true;
}

// Sets the bit beside any overflow already recorded; _QSSTMSQL reports the bad name first when
// both are set.
void refuse_name(uint32_t buf) {
  if (uint8_t* b = block(buf)) REFUSAL.set(b, REFUSAL.get(b) | REFUSED_NAME);
}

}  // namespace qn::sql::stmt

using namespace qn;
using namespace qn::sql::stmt;
namespace env = qn::sql::env;

// Returns 0 when no memory is had. The text area ends where the parameter area begins, so TEXT_END
// and PARAM_START start out equal. The block belongs to the caller until _QSSTMDST.
QN_EXPORT uint32_t _QSSTMCRT(uint32_t envfp) {
  uint16_t sel = mem::alloc(kBlockBytes);
  if (sel == 0) return 0;
  farptr buf = mkfp(sel, 0);
  uint8_t* b = mem::at(buf, kBlockBytes);
  TEXT_START.set(b, buf + kTextStart);
  APPEND_POINT.set(b, buf + kTextStart);
  TEXT_END.set(b, buf + kParamArea);
  PARAM_START.set(b, buf + kParamArea);
  ENV_BLOCK.set(b, envfp);
  return buf;
}

// Only the selector part of the address counts, so this also frees a compact copy, which has a
// selector of its own.
QN_EXPORT void _QSSTMDST(uint32_t buf) {
  if (buf) mem::free(fpsel(buf));
}

// Empties the buffer for another statement, clearing a refusal too. The area addresses and the
// environment block stay, and old text is left in place beyond the append point.
QN_EXPORT void _QSSTMINI(uint32_t buf) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  if (b == nullptr) return;
  APPEND_POINT.set(b, TEXT_START.get(b));
  PARAM_COUNT.set(b, 0);
  TEXT_LENGTH.set(b, 0);
  FINISHED.set(b, 0);
  REFUSAL.set(b, 0);
}

// Returns n when the text was taken, and the room left when it was refused. Callers tell the two
// apart by comparing the result with n.
QN_EXPORT int32_t _QSSTMM(uint32_t buf, uint32_t bytes, int32_t n) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  if (b == nullptr) return 0;
  int16_t room = static_cast<int16_t>(TEXT_END.get(b) - APPEND_POINT.get(b));
  const uint8_t* src = n > 0 ? mem::ptr(bytes, static_cast<uint32_t>(n)) : nullptr;
  // A negative n is a question: it returns the room and changes nothing. Zero returns 0.
  if (n <= 0) return n == 0 ? 0 : room;
  if (src == nullptr || n >= room) {
    REFUSAL.set(b, REFUSAL.get(b) | REFUSED_OVERFLOW);
    return room;
  }
  append(buf, reinterpret_cast<const char*>(src), static_cast<uint32_t>(n));
  return n;
}

// Text that cannot be read adds nothing and returns 0, the same answer as for an empty text.
QN_EXPORT int32_t _QSSTMC(uint32_t buf, uint32_t text) {
  std::string_view t;
  if (!mem::text_at(text, &t)) return 0;
  return _QSSTMM(buf, text, static_cast<int32_t>(t.size()));
}

// Looks at the text only; a missing buffer answers 0, just as one with text does.
QN_EXPORT int32_t _QSSTMEMP(uint32_t buf) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  return b && APPEND_POINT.get(b) == TEXT_START.get(b) ? 1 : 0;
}

QN_EXPORT void _QSSTMCNC(uint32_t target, uint32_t source) {
  uint8_t* t = target ? mem::ptr(target, kBlockBytes) : nullptr;
  if (t == nullptr || source == 0) return;
  // The source may be a compact copy: read its header first, then its text
  // and parameters where its own addresses say.
  uint8_t* sh = mem::ptr(source, kTextStart);
  // Up to here only the header is needed. Asking for a whole block could fail on a compact copy,
  // which is allocated at its exact size.
  if (sh == nullptr) return;
  uint32_t slen = APPEND_POINT.get(sh) - TEXT_START.get(sh);
  uint32_t scount = PARAM_COUNT.get(sh);
  // Taken before the append below, since it is the distance by which the source's markers move.
  uint32_t tlen = text_length(t);
  // Both limits are tested before anything is copied, so a source too large for either leaves the
  // target's text and parameters as they were.
  if (tlen + slen >= kTextBytes || PARAM_COUNT.get(t) + scount > kMaxParams) {
    REFUSAL.set(t, REFUSAL.get(t) | REFUSED_OVERFLOW);
    return;
  }
  uint8_t* stext = slen ? mem::ptr(TEXT_START.get(sh), slen) : nullptr;
  uint8_t* sprm = scount ? mem::ptr(PARAM_START.get(sh), scount * kParamBytes) : nullptr;
  if ((slen && !stext) || (scount && !sprm)) return;
  append(target, reinterpret_cast<const char*>(stext), slen);
  // The extra byte keeps the requested length above zero when the source has no parameters.
  uint8_t* tp = mem::at(PARAM_START.get(t) + PARAM_COUNT.get(t) * kParamBytes, scount * kParamBytes + 1);
  for (uint32_t k = 0; k < scount; ++k) {
    std::memcpy(tp + k * kParamBytes, sprm + k * kParamBytes, kParamBytes);
    // Positions count from the start of the text: a marker at 5 in the source, added to a target
    // of 20 characters, now stands at 25.
    prm::POSITION.set(tp + k * kParamBytes, prm::POSITION.get(sprm + k * kParamBytes) + tlen);
  }
  PARAM_COUNT.set(t, PARAM_COUNT.get(t) + scount);
  if (REFUSAL.get(t) == 0) {
    // A source whose text ends at the parameter area has the full block layout, and its refusal
    // passes to the target. A refusal the target already had is kept.
    if (uint8_t* full = mem::ptr(source, kBlockBytes); full && TEXT_END.get(sh) == source + kParamArea)
      REFUSAL.set(t, REFUSAL.get(full));
  }
}

// Packs header, text and parameters without gaps: with 100 characters, the parameters start 100
// bytes after the text does. The source must be a full block, because text and parameters are read
// at their fixed places. The caller owns the result; 0 means it was too large or memory ran out.
QN_EXPORT uint32_t _QSSTMCMP(uint32_t buf) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  if (b == nullptr) return 0;
  uint32_t len = text_length(b), count = PARAM_COUNT.get(b);
  uint32_t size = len + kParamBytes * count + 31;
  if (size > mem::kUnit) return 0;
  uint16_t sel = mem::alloc(size);
  if (sel == 0) return 0;
  farptr c = mkfp(sel, 0);
  uint8_t* p = mem::at(c, size);
  TEXT_START.set(p, c + kTextStart);
  APPEND_POINT.set(p, c + kTextStart + len);
  TEXT_END.set(p, c + kTextStart + len);
  PARAM_COUNT.set(p, count);
  ENV_BLOCK.set(p, ENV_BLOCK.get(b));
  FINISHED.set(p, FINISHED.get(b));
  PARAM_START.set(p, c + kTextStart + len);
  TEXT_LENGTH.set(p, static_cast<uint16_t>(len));
  std::memcpy(p + kTextStart, b + kTextStart, len);
  std::memcpy(p + kTextStart + len, b + kParamArea, kParamBytes * count);
  return c;
}

// Number 0 asks _QSSTMSQL to assign one. Parameters must be added in the order they stand in the
// text, because finishing walks the markers from left to right.
QN_EXPORT void _QSGPRM(uint32_t buf, int32_t kind, int32_t number, int32_t v1, int32_t v2, int32_t v3) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  if (b == nullptr) return;
  uint32_t count = PARAM_COUNT.get(b);
  int16_t room = static_cast<int16_t>(TEXT_END.get(b) - APPEND_POINT.get(b));
  // The 751st parameter, or a ":H" without room, is refused and the
  // statement with it.
  if (count >= kMaxParams || room <= 2) {
    REFUSAL.set(b, REFUSAL.get(b) | REFUSED_OVERFLOW);
    return;
  }
  uint8_t* e = b + kParamArea + count * kParamBytes;
  // Recorded before the marker is appended: after ten characters of text the position is 10 and
  // the text then grows to 12. The room test above uses the limit of append(), so the marker fits.
  prm::POSITION.set(e, text_length(b));
  prm::NUMBER.set(e, static_cast<uint32_t>(number));
  prm::KIND.set(e, static_cast<uint32_t>(kind));
  prm::VALUE1.set(e, static_cast<uint32_t>(v1));
  prm::VALUE2.set(e, static_cast<uint32_t>(v2));
  prm::VALUE3.set(e, static_cast<uint32_t>(v3));
  PARAM_COUNT.set(b, count + 1);
  append(buf, ":H", 2);
}

namespace {

// Position 7 gives ":A007" in style 1 and ":0007" in style 4. Style 8 pads its "?" with blanks to
// that same five-character width.
std::string host_name(uint32_t style, uint32_t position) {
  char s[16];
  switch (style) {
    case 1: std::snprintf(s, sizeof s, ":A%03u", position % 1000); return s;
    case 4: std::snprintf(s, sizeof s, ":%04u", position % 10000); return s;
    case 8: return "?    ";
    default: return "?";
  }
}

// Number 3002 of kind 1 gives ":KD003002:KI003002", always 18 characters, which is the figure
// reserved per parameter in _QSSTMSQL. The remainder keeps six digits, so 1000001 is written as
// 000001.
std::string paired_name(uint32_t kind, uint32_t number) {
  const char letter = kind == 1 ? 'K' : kind == 2 ? 'M' : 'O';
  char s[40];
  std::snprintf(s, sizeof s, ":%cD%06u:%cI%06u", letter, number % 1000000, letter, number % 1000000);
  return s;
}

}  // namespace

QN_EXPORT uint32_t _QSSTMSQL(uint32_t buf, int32_t statement, int32_t paired, uint32_t copy_out,
                             uint32_t length_out) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  if (b == nullptr) return 0;
  // A refused buffer ends here with its message and no copy, so the caller gets 0 instead of a
  // statement with a piece missing.
  if (uint8_t r = REFUSAL.get(b)) {
    qn::sql::report(qn::sql::kInterfaceTranslator, 1, r & REFUSED_NAME ? kMsgBadName : kMsgOverflowed);
    return 0;
  }
  uint32_t len = text_length(b), count = PARAM_COUNT.get(b);
  if (count) {
    uint8_t* envb = env_of(b);
    uint32_t style = envb ? env::HOST_VARIABLE_STYLE.get(envb) : 0;
    // The new text is built apart because a name can be longer than its marker; replacing in place
    // would overwrite text not yet read.
    std::string out;
    out.reserve(len + count * 18);
    uint32_t resume = 0, automatic = 0;
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t* e = b + kParamArea + k * kParamBytes;
      uint32_t pos = prm::POSITION.get(e);
      // Each marker must begin at or after the end of the one before and lie wholly inside the
      // text; otherwise the lengths below would wrap around.
      if (pos < resume || pos + 2 > len) {
        qn::sql::report(qn::sql::kInterfaceTranslator, 1, kMsgOverflowed);
        return 0;
      }
      out.append(reinterpret_cast<const char*>(b + kTextStart + resume), pos - resume);
      // Statement 3 numbers its unnumbered parameters 3001, 3002 and so on; those that came with a
      // number are not counted. The number is stored back so the copy carries it.
      if (prm::NUMBER.get(e) == 0)
        prm::NUMBER.set(e, static_cast<uint32_t>(statement) * 1000 + ++automatic);
      out += paired ? paired_name(prm::KIND.get(e), prm::NUMBER.get(e)) : host_name(style, k + 1);
      resume = pos + 2;
    }
    out.append(reinterpret_cast<const char*>(b + kTextStart + resume), len - resume);
    if (out.size() >= kTextBytes) {
      qn::sql::report(qn::sql::kInterfaceTranslator, 1, kMsgOverflowed);
      return 0;
    }
    std::memcpy(b + kTextStart, out.data(), out.size());
    len = static_cast<uint32_t>(out.size());
    // The parameter positions still refer to the text before replacement, so the buffer must be
    // reset before it is used for another statement.
    APPEND_POINT.set(b, TEXT_START.get(b) + len);
  }
  TEXT_LENGTH.set(b, static_cast<uint16_t>(len));
  FINISHED.set(b, 1);
  uint32_t copy = _QSSTMCMP(buf);
  if (copy == 0) return 0;
  if (uint8_t* p = copy_out ? mem::ptr(copy_out, 4) : nullptr) st<uint32_t>(p, copy);
  // The result is the address of the length word inside the copy, while copy_out receives the
  // start of the copy.
  farptr lw = copy + TEXT_LENGTH.off;
  if (uint8_t* p = length_out ? mem::ptr(length_out, 4) : nullptr) st<uint32_t>(p, lw);
  return lw;
}

// The clause depends on a switch in the environment block; without a block nothing is added.
QN_EXPORT void _QSGFFT(uint32_t buf) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  uint8_t* e = b ? env_of(b) : nullptr;
  if (e && (env::STATEMENT_SWITCHES.get(e) & 0x01)) append(buf, " FOR FETCH ONLY");
}

QN_EXPORT void _QSGOPF(uint32_t buf, int32_t rows) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  uint8_t* e = b ? env_of(b) : nullptr;
  if (!(e && (env::OPTIMIZE_SWITCHES.get(e) & 0x02))) return;
  char s[48];
  std::snprintf(s, sizeof s, " OPTIMIZE FOR %ld ROWS", static_cast<long>(rows));
  // Cuts the final S, giving " OPTIMIZE FOR 1 ROW".
  if (rows == 1) s[std::strlen(s) - 1] = 0;
  append(buf, s);
}

// An unlisted type, or an integer length other than 2 or 4, adds nothing.
QN_EXPORT void _QSGCAST(int32_t type, int32_t length, int32_t decimals, uint32_t buf) {
  uint8_t* b = buf ? mem::ptr(buf, kBlockBytes) : nullptr;
  uint8_t* e = b ? env_of(b) : nullptr;
  if (!(e && (env::CAST_SWITCHES.get(e) & 0x01))) return;
  char s[64] = "";
  switch (type) {
    case 1:
      if (length == 2) std::strcpy(s, "(SMALLINT)");
      else if (length == 4) std::strcpy(s, "(INTEGER)");
      break;
    case 2: std::strcpy(s, "(REAL)"); break;
    case 3: std::strcpy(s, "(FLOAT)"); break;
    // A packed decimal holds two digits a byte less one half-byte for the sign: length 5 with 2
    // decimals gives "(DECIMAL(09,02))".
    case 4: std::snprintf(s, sizeof s, "(DECIMAL(%.2d,%.2d))", 2 * length - 1, decimals); break;
    case 6:
      std::snprintf(s, sizeof s, (env::CAST_SWITCHES.get(e) & 0x02) ? "(CHAR(%3d), UPPERCASE)" : "(CHAR(%3d))",
                    length);
      break;
    case 11: std::strcpy(s, "(FORMAT 'YYYY-MM-DD')(CHAR(10))"); break;
    case 12: std::strcpy(s, "(LONG VARCHAR)"); break;
    default: break;
  }
  if (*s) append(buf, s);
}

// A bad part marks the buffer refused and appends nothing. Correlation 0 means none; 2 gives
// "OWNER.TABLE T2".
QN_EXPORT void _QSGTBN(int32_t table, uint32_t name8, uint32_t entries, uint32_t buf, uint32_t envfp,
                       int32_t correlation) {
  std::string ref;
  if (!table_reference(table, name8, entries, envfp, &ref)) {
    refuse_name(buf);
    return;
  }
  if (ref.size() > 256) ref.resize(256);
  if (correlation != 0) ref += " " + correlation_name(correlation);
  append(buf, ref.data(), static_cast<uint32_t>(ref.size()));
}

namespace qn::sql::cd {

// The name of field f in the field information's column-name list (first
// entry with that number; its length word gives the length), trailing
// blanks dropped; "" when the list has none.
std::string listed_name(uint32_t field_info, int32_t field) {
  // Entries vary in length, so the list can only be walked from the front, each step passing the
  // fixed part and the name.
  std::string name;
  uint8_t* fi = field_info ? mem::ptr(field_info, kFieldInfoBytes) : nullptr;
  if (fi == nullptr) return name;
  uint32_t list = FI_NAMES.get(fi), bytes = FI_NAMES_LENGTH.get(fi);
  uint8_t* l = list && bytes ? mem::ptr(list, bytes) : nullptr;
  for (uint32_t at = 0; l && at + CN_NAME <= bytes;) {
    uint16_t f = CN_FIELD.get(l + at), n = CN_LENGTH.get(l + at);
    // An entry whose name would run past the list ends the search before any of it is read.
    if (at + CN_NAME + n > bytes) break;
    if (f == field) {
      name.assign(reinterpret_cast<const char*>(l + at + CN_NAME), n);
      break;
    }
    at += CN_NAME + n;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace qn::sql::cd

QN_EXPORT void _QSGCOL(uint32_t buf, int32_t field, uint32_t field_info, int32_t correlation) {
  // The field's alias as the engine keeps it; without one, the name the
  // field information lists for it.
  uint8_t alias[256] = {};
  int32_t length = 0;
  GETALI(alias, &length, &field);
  // A negative length would become a huge size, so it is raised to 0; the upper bound is the width
  // identifier() accepts below.
  std::string name(reinterpret_cast<const char*>(alias), static_cast<size_t>(std::clamp(length, 0, 66)));
  // A descriptor never filled holds zeros where a name would be blank.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  if (name.empty()) name = qn::sql::cd::listed_name(field_info, field);
  if (!identifier(name, 66)) {
    refuse_name(buf);
    return;
  }
  // Qualified only after the check, because the dot is no identifier character: field NAME with
  // correlation 1 becomes "T1.NAME".
  if (correlation != 0) name = correlation_name(correlation) + "." + name;
  append(buf, name.data(), static_cast<uint32_t>(name.size()));
}

QN_EXPORT void _QSGIXN(int32_t table, uint32_t name8, uint32_t entries, uint32_t buf, uint32_t envfp) {
  uint8_t* envb = envfp ? mem::ptr(envfp, env::kBlockBytes) : nullptr;
  uint8_t sw = envb ? env::INDEX_NAME_SWITCHES.get(envb) : 0;
  std::string base;
  // Bit 0x20 builds the index name from the table name alone, without owner or location. A missing
  // entry or an overlong name leaves base empty, which the check refuses.
  if ((sw & 0x20) && table != 0) {
    uint8_t* e = entries ? mem::ptr(entries + (table - 1) * kTabEntryBytes, kTabEntryBytes) : nullptr;
    uint32_t tl = e ? TAB_NAME_LENGTH.get(e) : 0;
    if (e && tl <= 32) base.assign(reinterpret_cast<const char*>(e + TAB_NAME), tl);
    if (!identifier(base, 32)) {
      refuse_name(buf);
      return;
    }
  } else if (!table_reference(table, name8, entries, envfp, &base)) {
    refuse_name(buf);
    return;
  }
  // The suffix goes inside a closing quote: EMP becomes EMPIX and "EMP" becomes "EMPIX". Bit 0x40
  // leaves the name without it.
  if (!(sw & 0x40)) {
    size_t q = base.size();
    while (q > 0 && (base[q - 1] == '"' || base[q - 1] == '\'')) --q;
    base.insert(q, "IX");
  }
  append(buf, base.data(), static_cast<uint32_t>(base.size()));
}
