// The statements of a MODIFY procedure that compile expressions, forms,
// texts and the REPEAT family, on the main line and as ON actions.
#include <algorithm>
#include <cstring>

#include "elements.h"
#include "field_item.h"
#include "keywords.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/numread.h"
#include "qn/primitives.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "statement_reader.h"
#include "type_pool.h"
#include "form_options.h"
#include "rows.h"
#include "field_list.h"
#include "field_table.h"
#include "qn/blocks/crtfields.h"
#include "screen_store.h"
#include "qn/share_input.h"
#include "qn/blocks/headcm.h"

namespace qn::modify {

namespace {

using ComctmFn = void(const int32_t*, const int32_t*, uint8_t*, int32_t*);
using CaselgFn = void(const uint8_t*, int32_t*);
using SetfilFn = void(const uint8_t*, int32_t*);
using Subtp1Fn = void(const uint8_t*, const int32_t*, uint8_t*, int32_t*, int32_t*);
using RefchFn = void(char*, int32_t*);
using FrmModFn = void(int32_t*, int32_t*, int32_t*);
using FrmCleanupFn = void(const int16_t*);

// The expression compiler COMCTM takes the kind by address, next to the segment. IF statements and
// generated field definitions go through it as kCompute too, so validating is asked for by
// VALIDATE alone.
constexpr int32_t kCompute = 1, kValidate = 2;
// This word follows the twelve-character case name in a GOSUB or PERFORM element. A GOSUB has 0
// there, and nothing else in the element tells the two statements apart.
constexpr int16_t kPerformMark = '%';

// The form control list: its length in words at CTLSTR 40, the entries
// from word 23 (byte 44) on.
constexpr uint32_t kFormListLength = 40;
// Word 23 counted from 1 is byte (23 - 1) * 2 = 44. A new list starts at this byte plus twice
// form_words_, so the lists lie one after another without gaps.
constexpr uint32_t kFormListStart = 44;
// Group codes carry the nesting level: an outer group opens with 3001 and closes with 2001, one
// inside it uses 3002 and 2002. The list end is an entry like the others, with 0 as its second
// word.
constexpr int16_t kGroupEnd = 2000, kGroupStart = 3000, kListEnd = 5000;
// The highest field code of a form list entry, and the longest prompt text.
constexpr int16_t kFieldCodeLast = 1999;
// A longer prompt is reported as INVALID_FIELD_FORMAT and may be replaced by the reply; it is not
// cut to fit.
constexpr size_t kPromptTextMost = 78;
// The form control list's positions are 16-bit byte offsets: it grows to
// at most this many bytes, in steps of kFormListStep.
constexpr uint32_t kFormListMost = 32766;
// Room is rounded up to a whole step, so a list that must reach byte 1500 gets a block of 2048
// bytes and the next few statements need no new block.
constexpr uint32_t kFormListStep = 1024;

// Resizing cuts as well as fills: pad("ABCDEFGHIJ", 8) gives "ABCDEFGH". Callers that must refuse
// a long name have to test its length themselves.
std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Trailing blanks alone are removed; leading ones stay. A text of nothing but blanks becomes
// empty.
std::string trim(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// The limit of nine digits keeps std::stoi within 32 bits, since 999999999 is below 2147483647.
// Signs are refused, and on false the value is left as the caller set it.
bool number_word(const std::string& text, int32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoi(text);
  return true;
}

// Packs two characters to a word, the first in the low byte, so "AB" becomes 0x4241. The byte
// count must be even; the callers use 8, 12 and 80, giving 4, 6 and 40 words.
std::vector<int16_t> text_words(const std::string& text, size_t bytes) {
  std::string t = pad(text, bytes);
  std::vector<int16_t> w;
  for (size_t i = 0; i < bytes; i += 2) w.push_back(int16_t(uint8_t(t[i]) | (uint8_t(t[i + 1]) << 8)));
  return w;
}

// A 32-bit handle takes two element words, the low half first: 0x00012345 is stored as 0x2345 and
// then 0x0001. Readers of the element must join them in that order.
void push_long(std::vector<int16_t>& w, int32_t v) {
  w.push_back(int16_t(uint32_t(v) & 0xFFFF));
  w.push_back(int16_t(uint32_t(v) >> 16));
}

// The raw rest of the command line from the scan position.
// The message insert: a word of the statement.
void insert_word(const std::string& w) {
  // The insert is blanked before the copy so that a short word leaves nothing of a longer one
  // before it. A word longer than the insert is cut, and the length recorded is that of the part
  // copied.
  std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
  const size_t n = std::min<size_t>(w.size(), currnt::MESSAGE_INSERT.len);
  std::memcpy(currnt::MESSAGE_INSERT.ptr(), w.data(), n);
  currnt::INSERT_LENGTH.put(int32_t(n));
}

// The position is clamped first and the count then clamped against it, so the range stays inside
// the line area whatever the scanner holds. The result is a copy, which lets callers overwrite the
// line area while still using the text.
std::string raw_rest() {
  const int pos = std::clamp<int>(currnt::SCAN_POSITION_32.get(), 0, int(currnt::LINE_AREA.len));
  const int left = std::clamp<int>(currnt::CHARS_LEFT_32.get(), 0, int(currnt::LINE_AREA.len) - pos);
  return std::string(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr()) + pos, size_t(left));
}

// Whether the text, after its leading blanks, begins with the word.
bool starts_with_word(const std::string& text, const std::string& w) {
  // The match has to be a whole word: "ON FILE" begins with ON, "ONE" does not, because the
  // character after the word must be a blank or the end of the text.
  const size_t lead = text.find_first_not_of(' ');
  if (lead == std::string::npos || text.compare(lead, w.size(), w) != 0) return false;
  const size_t after = lead + w.size();
  return after >= text.size() || text[after] == ' ';
}

// The second argument is the end of the text, not a count. Position and count left then add up to
// that end, which other methods use to find the length of the line.
void set_scan(int pos, int end) {
  currnt::SCAN_POSITION_32.put(pos);
  currnt::CHARS_LEFT_32.put(std::max(0, end - pos));
}

// There is no range check here: the caller must pass a field number that find_field or the
// description supplied, not its zero or negative result.
int segment_of_field(int32_t f) { return recdes::FIELD_SEGMENT.at(uint32_t(f)).get(); }

// A segment number outside 1 to the segment count gives type 0, which matches none of the types
// tested by UPDATE.
int segment_type(int s) { return s >= 1 && s <= levcm::SEGMENT_COUNT.get() ? levcm::TYPE.at(uint32_t(s)).get() : 0; }

// A segment with a key count of zero or less is treated as having one key, so its first field is
// still protected from UPDATE where the segment type calls for it.
int key_count(int s) {
  int keys = ld<int16_t>(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) + levcm::SEGMENT_KEY_FIELDS, 2));
  return keys <= 0 ? 1 : keys;
}

}  // namespace

// Both, Valid and Invalid fall into the default and get the match kind. For Both that is the first
// half of the pair, and append_both supplies the other; statements allowed after ON VALID choose
// their own kinds instead.
int16_t StatementReader::variant(const Context& c, int16_t main, int16_t match, int16_t nomatch) {
  switch (c.side) {
    case Side::Main: return main;
    case Side::Nomatch: return nomatch;
    default: return match;
  }
}

// The first word of the vector is the element kind and the length is taken from the vector, so
// callers must have added every word before the call.
bool StatementReader::append_words(const std::vector<int16_t>& words) {
  return element(words.data(), int(words.size()));
}

// The ON MATCH element, and for a two-sided condition its ON NOMATCH copy.
bool StatementReader::append_both(const std::vector<int16_t>& words, const Context& c, int16_t nomatch_kind) {
  if (!append_words(words)) return false;
  if (c.side != Side::Both) return true;
  // Only the kind word differs between the two elements. Any chain handle, form position or text
  // number in the rest is shared by both, so the two sides refer to the same compiled object.
  std::vector<int16_t> copy = words;
  copy[0] = nomatch_kind;
  return append_words(copy);
}

// Hands a target name to the case-name reference table.
bool StatementReader::keep_target(const std::string& name) {
  // The name is kept before the reference table is tried, so targets_ has it even when CASELG
  // cannot be bound; that case counts as success. A non-zero status from CASELG is itself used as
  // the message number.
  targets_.push_back(pad(name, 12));
  auto* caselg = host::bind<CaselgFn>("CASELG", "QNSHARE");
  if (!caselg) return true;
  int32_t status = 0;
  caselg(reinterpret_cast<const uint8_t*>(pad(name, 12).data()), &status);
  if (status != 0) {
    direct_failure(status);
    return false;
  }
  return true;
}

bool StatementReader::word_is_statement_or_end() { return ended_ || word_is_statement(); }

// Compiles a generated statement that only defines a field
// ("REPEATCOUNT/I5=;"): the current line is kept and put back.
bool StatementReader::define_field(std::string_view statement) {
  auto* comctm = host::bind_reported<ComctmFn>("COMCTM", "QNSHARE");
  if (!comctm) return false;
  // The compiler reads its statement from the line area, so the user's line and scan position are
  // set aside here. A caller may be in the middle of that line, with the next statement still to
  // be read from it.
  uint8_t saved[256];
  std::memcpy(saved, currnt::LINE_AREA.ptr(), sizeof saved);
  const int32_t pos = currnt::SCAN_POSITION_32.get(), left = currnt::CHARS_LEFT_32.get();
  std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
  std::memcpy(currnt::LINE_AREA.ptr(), statement.data(), statement.size());
  set_scan(0, int(statement.size()));
  // The statement is read alone: the rest of the line is blank, and the
  // compiler is kept from reading on past it.
  const int32_t kind = kCompute, segment = 0;
  uint8_t map[8] = {};
  int32_t status = 0;
  comctm(&kind, &segment, map, &status);
  // The line is put back before the status is looked at, so a failed definition also leaves the
  // procedure's text where it was. The message for a failed compile is left to the caller.
  std::memcpy(currnt::LINE_AREA.ptr(), saved, sizeof saved);
  set_scan(pos, pos + left);
  return status == 0;
}

// ---- Dispatch of statements and actions -----------------------------------

StatementReader::Step StatementReader::dispatch(int number, const Context& c) {
  // Each handler returns one of three steps: Next when the following word has still to be read,
  // Pending when the current word already is the next statement's keyword, and Fail to end the
  // parse. Returning Next in place of Pending would lose that keyword.
  switch (number) {
    case ST_COMPUTE: return expression(kCompute, c);
    case ST_VALIDATE: return expression(kValidate, c);
    case ST_IF: return if_statement(c);
    case ST_UPDATE: return update_statement(c);
    case ST_TYPE: return type_statement(c);
    // One handler serves all four forms. The number passed on decides the element kind and whether
    // fields are placed in fixed columns, which is done for FIXFORM alone.
    case ST_FIXFORM: case ST_FORM: case ST_FREEFORM: case ST_PROMPT: return form_statement(number, c);
    case ST_GOSUB: return gosub_statement(false, c);
    case ST_PERFORM: return gosub_statement(true, c);
    // HOLD, INIT, GETHOLD and RESTORE pass straight through repeat_family to hold_family; only the
    // REPEAT words and ENDREPEAT touch the repeat state.
    case ST_REPT: case ST_REPEAT: case ST_ENDREPEAT: case ST_INIT: case ST_HOLD: case ST_GETHOLD:
    case ST_RESTORE:
      return repeat_family(number, c);
    case ST_DEACTIVATE: return clear_statement(false, c);
    case ST_ACTIVATE: return clear_statement(true, c);
    case ST_REPOSITION: return reposition_statement(c);
    case ST_SORTHOLD: return sorthold_statement(c);
    case ST_SQL: case ST_SQLDBC: case ST_DO: return umf_statement(number, c);
    case ST_WINFORM: return winform_statement(c);
    case ST_CRTFORM: return crtform_statement(c);
    default: return refuse_statement(nullptr);
  }
}

// ---- COMPUTE, VALIDATE and IF ---------------------------------------------

StatementReader::Step StatementReader::expression(int kind, const Context& c) {
  auto* comctm = host::bind_reported<ComctmFn>("COMCTM", "QNSHARE");
  if (!comctm) return Step::Fail;
  // Expressions are accepted on the main line, in an ON MATCH list or in an ON NOMATCH list. In
  // the other contexts a repaired line returns Next, so the reply is read as a fresh statement.
  if (c.side == Side::Both || c.side == Side::Valid || c.side == Side::Invalid)
    return syntax_error(msgno::INVALID_NOMATCH_ACTION) ? Step::Next : Step::Fail;
  // Eight bytes give one bit for each of 64 segments. The compiler fills them in to show which
  // segments received a chain, and the loop further down turns each one into an element.
  uint8_t map[8] = {};
  for (;;) {
    const int32_t k = kind, segment = c.segment;
    int32_t status = 0;
    comctm(&k, &segment, map, &status);
    if (status == 0) break;
    // These two statuses end the parse at once. Any other goes through syntax_error, and the loop
    // then compiles the text of the reply from its beginning.
    if (status == msgno::INSUFFICIENT_MEMORY || status == msgno::CASE_NAME_TOO_LONG) {
      direct_failure(status);
      return Step::Fail;
    }
    if (!syntax_error(status)) return Step::Fail;
  }
  // The compiler may itself have read up to the end of the input, so the line status is taken over
  // here. Once set, ended_ is not cleared by a later good status.
  ended_ = ended_ || currnt::LINE_STATUS.get() > 0;
  // On the main line the compiler leaves a single chain handle in a PARMS slot. The element is
  // four words: kind, 0 for no segment, and the handle's two halves. A zero handle yields no
  // element.
  if (c.side == Side::Main) {
    const auto& slot = kind == kValidate ? parms::MAIN_VALIDATE : parms::MAIN_COMPUTE;
    const int32_t handle = slot.get();
    if (handle != 0) {
      std::vector<int16_t> e = {kind == kValidate ? K_VALIDATE : K_COMPUTE, 0};
      push_long(e, handle);
      if (!append_words(e)) return Step::Fail;
      // The element holds the chain now: the end of the procedure does
      // not append it again.
      slot.put(0);
    }
    // The comma joins both assignments under the one condition. ON VALID and ON INVALID actions
    // take their chain from last_validate_, so a COMPUTE between the VALIDATE and its action must
    // leave it alone.
    if (kind == kValidate) last_validate_ = handle, validated_ = true;
    return Step::Next;
  }
  // Bits run from the high end of each byte: segment 1 is 0x80 of byte 0 and segment 10 is 0x40 of
  // byte 1. The loop also stops at 64 because the map has no more bits.
  for (int s = 1; s <= levcm::SEGMENT_COUNT.get() && s <= 64; ++s) {
    if (!(map[(s - 1) / 8] & (0x80 >> ((s - 1) % 8)))) continue;
    const int32_t handle = parms::MATCH_HANDLE.at(uint32_t(s)).get();
    if (handle == 0) continue;
    const int16_t k = kind == kValidate ? variant(c, K_VALIDATE, K_VALIDATE_MATCH, K_VALIDATE_NOMATCH)
                                        : variant(c, K_COMPUTE, K_COMPUTE_MATCH, K_COMPUTE_NOMATCH);
    std::vector<int16_t> e = {k, int16_t(s)};
    push_long(e, handle);
    if (!append_words(e)) return Step::Fail;
    // Clearing the handle marks the chain as taken, so that a later expression naming the same
    // segment does not append it a second time. With several segments, last_validate_ ends as the
    // handle of the highest one.
    parms::MATCH_HANDLE.at(uint32_t(s)).put(0);
    if (kind == kValidate) last_validate_ = handle, validated_ = true;
  }
  return Step::Next;
}

// Turns the condition into a COMPUTE by putting a fixed prefix before the rest of the line, then
// wraps the resulting chain in an IF element. After a syntax error the loop takes the rest of the
// replaced line and adds the prefix anew.
StatementReader::Step StatementReader::if_statement(const Context& c) {
  auto* comctm = host::bind_reported<ComctmFn>("COMCTM", "QNSHARE");
  if (!comctm) return Step::Fail;
  for (;;) {
    // The IF is a COMPUTE of the reserved field MDIF0101 (A13), whose
    // value names the case to go to.
    const std::string rest = raw_rest();
    // The text is copied out before the line area is blanked, as source and destination are the
    // same area.
    const std::string line = std::string(kIfComputePrefix) + rest;
    // The prefix lengthens the line, so a condition that fitted as typed may no longer fit. It is
    // reported as a compute error before anything in the line area has been changed.
    if (line.size() > currnt::LINE_AREA.len) {
      if (syntax_error(msgno::COMPUTE_ERROR)) continue;
      return Step::Fail;
    }
    std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
    std::memcpy(currnt::LINE_AREA.ptr(), line.data(), line.size());
    set_scan(0, int(line.size()));
    const int32_t kind = kCompute, segment = c.segment;
    uint8_t map[8] = {};
    int32_t status = 0;
    comctm(&kind, &segment, map, &status);
    if (status == msgno::INSUFFICIENT_MEMORY || status == msgno::CASE_NAME_TOO_LONG) {
      direct_failure(status);
      return Step::Fail;
    }
    if (status != 0) {
      if (syntax_error(status)) continue;
      return Step::Fail;
    }
    ended_ = ended_ || currnt::LINE_STATUS.get() > 0;
    int s = 0;
    int32_t handle = 0;
    // Taking the handle also clears its slot. Left in place, the same chain would be picked up as
    // an ordinary COMPUTE by the next main-line expression.
    if (c.segment == 0) {
      handle = parms::MAIN_COMPUTE.get();
      parms::MAIN_COMPUTE.put(0);
    } else {
      // The search ends at the first marked segment whose handle is not zero. That segment only
      // supplies the handle: the element itself is filed under the context's segment, or 0 on the
      // main line.
      for (int k = 1; k <= 64 && handle == 0; ++k)
        if (map[(k - 1) / 8] & (0x80 >> ((k - 1) % 8))) {
          s = k;
          handle = parms::MATCH_HANDLE.at(uint32_t(k)).get();
          parms::MATCH_HANDLE.at(uint32_t(k)).put(0);
        }
      if (s == 0) s = c.segment;
    }
    std::vector<int16_t> e = {variant(c, K_IF, K_IF_MATCH, K_IF_NOMATCH), int16_t(c.side == Side::Main ? 0 : c.segment)};
    push_long(e, handle);
    // For a two-sided condition both elements carry the same handle, so the condition is compiled
    // once and referred to twice.
    return append_both(e, c, K_IF_NOMATCH) ? Step::Next : Step::Fail;
  }
}

// ---- UPDATE -----------------------------------------------------------------

StatementReader::Step StatementReader::update_statement(const Context& c) {
  // There is one field bitmap for each segment, indexed from 1, so entry 0 stays unused. An empty
  // vector means no field of that segment was named, and no element is written for it.
  const int w = work_.bitmap_words();
  std::vector<std::vector<int16_t>> maps(size_t(levcm::SEGMENT_COUNT.get() + 1));
  // Sets the field's bit in its segment's map. False is returned in one case, a key named
  // outright; fields without a valid segment are passed over and count as accepted.
  auto mark = [&](int32_t f, bool skip_keys) {
    int s = segment_of_field(f);
    if (s < 1 || s > levcm::SEGMENT_COUNT.get()) return true;
    const int first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
    const int type = segment_type(s);
    // The keys are the first fields of their segment. In a segment of type 2 or 4 whose first
    // field is 5 and which has two keys, fields 5 and 6 are keys and field 7 may be updated.
    if ((type == 2 || type == 4) && f < first + key_count(s)) {
      if (skip_keys) return true;
      currnt::MESSAGE_NUMBER.put(msgno::KEY_NOT_UPDATABLE);
      return false;
    }
    // A unique segment's fields are updated with its parent.
    if (type == 3) s = levcm::PARENT.at(uint32_t(s)).get();
    // After the step to the parent the number can be 0, when there is no parent to file the field
    // under. The check keeps the map index at 1 or above.
    if (s < 1) return true;
    auto& m = maps[size_t(s)];
    if (m.empty()) m.assign(size_t(w), 0);
    // Bits are numbered by field over the whole file, high bit first: field 18 is bit 0x4000 of
    // word 1. A field moved to its parent's map therefore keeps its own bit and cannot clash with
    // the parent's fields.
    m[size_t((f - 1) / 16)] = int16_t(uint16_t(m[size_t((f - 1) / 16)]) | (0x8000 >> ((f - 1) % 16)));
    return true;
  };
  // Keys are skipped silently here, unlike a key given by name, because a whole segment naturally
  // includes them. With skip_keys set, mark cannot return false, so its result is not looked at.
  auto whole_segment = [&](int s) {
    const int first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
    const int last = ld<int16_t>(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) + levcm::SEGMENT_LAST_FIELD, 2));
    for (int f = first; f <= last; ++f) mark(f, true);
  };
  Step ended = Step::Next;
  bool any = false;
  for (;;) {
    if (!read_word()) break;
    if (word_is_statement()) {
      ended = Step::Pending;
      break;
    }
    const std::string name = word();
    any = true;
    if (name == "*") {
      // A star means the segment of the surrounding ON condition, or on the main line the segment
      // of the last MATCH or NEXT. With neither, nothing is marked, yet the statement still counts
      // as having named something.
      const int s = c.segment > 0 ? c.segment : current_segment_;
      if (s > 0) whole_segment(s);
      continue;
    }
    if (name == "SEG") {
      // A missing name and an unknown segment are treated alike. After a repair the loop goes back
      // to reading words, so the reply is taken as a new item of the list.
      if (!read_word() || find_segment(word()) == 0) {
        if (syntax_error(msgno::INVALID_SEGMENT)) continue;
        return Step::Fail;
      }
      whole_segment(find_segment(word()));
      continue;
    }
    const int32_t f = find_field(name);
    if (f <= 0) {
      if (unknown_field()) continue;
      return Step::Fail;
    }
    if (!mark(f, false)) {
      if (syntax_error(msgno::KEY_NOT_UPDATABLE)) continue;
      return Step::Fail;
    }
  }
  // A bare UPDATE is an error. The flag is needed because the maps may be empty even after valid
  // words, for instance when a star found no segment.
  if (!any) return syntax_error(msgno::INVALID_FIELD_NAME) ? Step::Next : Step::Fail;
  // Elements come out in segment order, not in the order the fields were written, with one element
  // for each segment however often it was named. Each is two words followed by the bitmap.
  for (int s = 1; s < int(maps.size()); ++s) {
    if (maps[size_t(s)].empty()) continue;
    std::vector<int16_t> e = {K_UPDATE, int16_t(s)};
    e.insert(e.end(), maps[size_t(s)].begin(), maps[size_t(s)].end());
    if (!append_words(e)) return Step::Fail;
    int16_t bit = int16_t(s);
    // Notes in PARMS that this segment is updated. It is done only once the element has been
    // appended, so the two agree.
    ONEBIT(&bit, parms::UPDATE_SEGMENTS.ptr());
  }
  return ended;
}

// ---- TYPE ---------------------------------------------------------------------

// Stores the compact form of the text's lines in the TYPE text pool; the
// text's number, or 0 when it could not be stored (reported).
int32_t StatementReader::type_text(const std::vector<std::string>& lines, bool as_written) {
  auto* subtp1 = host::bind_reported<Subtp1Fn>("SUBTP1", "QNSHARE");
  if (!subtp1) return 0;
  // The entry is built complete in local memory: a header, then a small header and the packed
  // bytes for each line. A line that cannot be packed therefore fails before the pool is touched.
  std::vector<uint8_t> entry(typepool::TEXT_HEADER, 0);
  for (const std::string& line : lines) {
    if (as_written) {
      // A screen's line, kept as written for the run time's row reader.
      const std::vector<uint8_t> packed = forms::pack_line(line);
      uint8_t head[typepool::LINE_HEADER] = {};
      typepool::LINE_BYTES.set(head, int16_t(packed.size()));
      entry.insert(entry.end(), head, head + sizeof head);
      entry.insert(entry.end(), packed.begin(), packed.end());
      continue;
    }
    uint8_t out[1024];
    // out_length goes in as the size of the buffer and comes back as the number of bytes packed,
    // which is what the line header and the copy use.
    int32_t length = int32_t(line.size()), out_length = int32_t(sizeof out), status = 0;
    subtp1(reinterpret_cast<const uint8_t*>(line.data()), &length, out, &out_length, &status);
    if (status != 0) {
      direct_failure(status);
      return 0;
    }
    uint8_t head[typepool::LINE_HEADER] = {};
    typepool::LINE_BYTES.set(head, int16_t(out_length));
    entry.insert(entry.end(), head, head + sizeof head);
    entry.insert(entry.end(), out, out + out_length);
  }
  // Text numbers start at 1 and go up by one, which leaves 0 free as the failure result.
  const int32_t number = ++type_texts_;
  typepool::TEXT_NUMBER.set(entry.data(), int16_t(number));
  typepool::TEXT_LINES.set(entry.data(), int16_t(lines.size()));
  typepool::TEXT_BYTES.set(entry.data(), int32_t(entry.size()));

  uint32_t pool = crtstr::TYPE_POOL_ADDRESS.get();
  int32_t size = crtstr::TYPE_POOL_SIZE.get();
  int32_t used = pool ? typepool::USED.get(ia::ptr(pool, 4)) : 0;
  // With no pool yet, used is 0 and the first text is placed at FIRST_TEXT, after the pool's own
  // header. needed is thus the offset just past the new entry, not only its size.
  const int32_t needed = (used ? used : int32_t(typepool::FIRST_TEXT)) + int32_t(entry.size());
  if (pool == 0 || needed > size) {
    // A first pool of 2048 bytes, or one large enough, the old texts copied.
    int32_t grown = std::max<int32_t>(pool == 0 ? typepool::kFirstSize : size * 2, needed);
    // The pool at least doubles: from 2048 bytes, a need of 2100 gives 4096 and a need of 5000
    // gives 5000. rc starts at 1 so that the request counts as failed unless the call sets it to
    // 0.
    int32_t iaddr = 0, rc = 1;
    YGETCR(&grown, &iaddr, &rc);
    if (rc != 0 || iaddr == 0) {
      direct_failure(msgno::WORK_AREA_NO_MEMORY);
      return 0;
    }
    uint8_t* fresh = ia::ptr(uint32_t(iaddr), uint32_t(grown));
    std::memset(fresh, 0, size_t(grown));
    if (pool != 0) {
      // Only the used part is copied; the rest of the new block stays zero. The old block is
      // released after the copy, with its old address and size, which is why pool and size are not
      // replaced until after this branch.
      std::memcpy(fresh, ia::ptr(pool, uint32_t(used)), size_t(used));
      YFRECR(&size, reinterpret_cast<int32_t*>(&pool), &rc);
    } else {
      used = int32_t(typepool::FIRST_TEXT);
    }
    pool = uint32_t(iaddr);
    size = grown;
    crtstr::TYPE_POOL_ADDRESS.put(pool);
    crtstr::TYPE_POOL_SIZE.put(size);
    crtstr::TYPE_POOL_BASE.put(IADDR(block_far(Blk::ADREC)));
  }
  uint8_t* p = ia::ptr(pool, uint32_t(size));
  // The entry goes in first and the used count follows. p is taken after any growth, as a pointer
  // into the old block would no longer be valid.
  std::memcpy(p + used, entry.data(), entry.size());
  typepool::USED.set(p, used + int32_t(entry.size()));
  return number;
}

// Looks at the raw text before asking for a word, because a quoted text must not be split by the
// scanner. Options come first, then text lines, until a statement keyword or the end of the input;
// the lines become one pool text that the element names by number.
StatementReader::Step StatementReader::type_statement(const Context& c) {
  std::string ddname = std::string(kTypeDdname);
  int16_t level = c.side == Side::Main ? 0 : c.segment;
  std::vector<std::string> lines;
  Step ended = Step::Next;
  bool same_line = false;
  for (;;) {
    std::string rest = raw_rest();
    const size_t lead = rest.find_first_not_of(' ');
    if (lead != std::string::npos && rest[lead] == '"') {
      // A text line: up to its closing quote.
      const int pos = currnt::SCAN_POSITION_32.get() + int(lead) + 1;
      const size_t close = rest.find('"', lead + 1);
      // Without a closing quote the text runs to the end of the line. Several quoted texts on one
      // line are accepted, each becoming a line of its own.
      const std::string text = rest.substr(lead + 1, close == std::string::npos ? std::string::npos : close - lead - 1);
      lines.push_back(text);
      const int end = currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get();
      // The scan moves just past the closing quote. For a text whose first character is at
      // position 10 and which is five long, the quote is at 15 and the scan goes on from 16.
      set_scan(close == std::string::npos ? end : pos + int(text.size()) + 1, end);
      continue;
    }
    // When the line is used up, reading a word is the way to bring in the next line. If that line
    // turns out to start with a quote, the word is dropped and the scan set back to the quote for
    // the branch above.
    if (lead == std::string::npos) {
      // The next line: a text line when it begins with a quote, else the
      // next statement.
      if (!read_word()) break;
      const int total = currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get();
      const std::string line(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr()), size_t(std::clamp(total, 0, 256)));
      const size_t first = line.find_first_not_of(' ');
      if (first != std::string::npos && line[first] == '"') {
        set_scan(int(first), total);
        continue;
      }
      if (word_is_statement()) {
        ended = Step::Pending;
        break;
      }
      // Options on a line of their own are read below.
    } else if (!read_word()) {
      break;
    } else {
      same_line = true;
    }
    // An option on the line being read, before any text, is the TYPE's own.
    const bool option = same_line && lines.empty() && (word() == "ON" || word() == "AT");
    same_line = false;
    // ON and AT can be read as statement keywords as well, so the option test has to come first.
    // It accepts them only on the line being read and before any text; on a later line ON begins
    // the next statement.
    if (!option && word_is_statement()) {
      ended = Step::Pending;
      break;
    }
    const std::string w = word();
    // Once a text line has been read, a word that is no statement keyword has no place here, not
    // even one that would have been a valid option earlier.
    if (!lines.empty()) {
      if (syntax_error(msgno::TYPE_MISPLACED)) continue;
      return Step::Fail;
    }
    if (w == "ON") {
      if (!read_word()) return direct_failure(msgno::DDNAME_NOT_DEFINED), Step::Fail;
      if (word() == kTypeDdname) {
        direct_failure(msgno::SYSPRINT_NOT_HERE);
        return Step::Fail;
      }
      // The ddname is written to, by the run time: it is not opened for
      // reading here, so a file that does not exist yet can be named.
      ddname = pad(word(), 8).substr(0, 8);
      // The name was already cut to eight characters, so the length test has to look at the word
      // itself; otherwise a long name would quietly become a different ddname.
      if (ddname.find_first_not_of(' ') == std::string::npos || word().size() > 8) {
        if (syntax_error(msgno::DDNAME_NOT_DEFINED)) continue;
        return Step::Fail;
      }
      continue;
    }
    if (w == "AT") {
      int at = 0;
      if (read_word()) at = lookup(kTypeAtWords, padded_word());
      if (at == 0 || c.side != Side::Main) {
        if (syntax_error(msgno::TYPE_MISPLACED)) continue;
        return Step::Fail;
      }
      // The place is coded above the segment numbers: in a file with 5 segments, the second word
      // of the list gives 7. The same element word can so hold a segment or one of these places,
      // and the option is limited to the main line, where no segment is needed.
      level = int16_t(work_.segments() + at);
      continue;
    }
    if (syntax_error(msgno::TYPE_MISPLACED)) continue;
    return Step::Fail;
  }
  // A TYPE without text still stores one empty line, so that the element has a text number to
  // refer to.
  if (lines.empty()) lines.push_back("");
  const int32_t text = type_text(lines);
  if (text == 0) return Step::Fail;
  int16_t kind = variant(c, K_TYPE, K_TYPE_MATCH, K_TYPE_NOMATCH);
  // The element is the kind, the level, four words of ddname and the text number. After ON VALID
  // or ON INVALID the two words of the VALIDATE handle stand between the ddname and the text
  // number, so the number is added last.
  std::vector<int16_t> e = {kind, level};
  const std::vector<int16_t> dd = text_words(ddname, 8);
  e.insert(e.end(), dd.begin(), dd.end());
  if (c.side == Side::Valid || c.side == Side::Invalid) {
    e[0] = c.side == Side::Valid ? K_VALID_TYPE : K_INVALID_TYPE;
    push_long(e, last_validate_);
  }
  e.push_back(int16_t(text));
  if (!append_words(e)) return Step::Fail;
  return ended;
}

// ---- DATA -----------------------------------------------------------------------

StatementReader::Step StatementReader::data_statement() {
  // A syntax error at any point returns to the top of the loop, so the reply has to hold both the
  // option word and the name again.
  for (;;) {
    if (!read_word()) return direct_failure(msgno::INVALID_OPTION), Step::Fail;
    // A result of 0 means the word is not in the list. The first word names a file to be opened,
    // and what remains is taken as the name of a reader routine.
    const int which = lookup(kDataWords, padded_word());
    if (which == 0) {
      if (syntax_error(msgno::INVALID_OPTION)) continue;
      return Step::Fail;
    }
    if (!read_word()) return direct_failure(msgno::DDNAME_NOT_OPENED), Step::Fail;
    const std::string name = pad(word(), 8).substr(0, 8);
    if (which == 1) {
      auto* setfil = host::bind_reported<SetfilFn>("SETFIL", "QNSHARE");
      // Starting at 1 makes a SETFIL that cannot be bound look like a file that cannot be opened.
      // The ddname is recorded only after a status of 0.
      int32_t status = 1;
      if (setfil) setfil(reinterpret_cast<const uint8_t*>(name.data()), &status);
      if (status != 0) {
        if (syntax_error(msgno::DDNAME_NOT_OPENED)) continue;
        return Step::Fail;
      }
      std::memcpy(recdes::DATA_DDNAME.ptr(), name.data(), 8);
      const int32_t kind = recdes::SOURCE_MODE.get();
      // DATA changes where transactions come from without undoing an earlier screen form: mode 4
      // stays 4, mode -2 becomes -3, and all others become 2.
      recdes::SOURCE_MODE.put(kind == 4 ? 4 : kind == -2 ? -3 : 2);
      return Step::Next;
    }
    std::memcpy(recdes::DATA_DDNAME.ptr(), name.data(), 8);
    auto* refch = host::bind<RefchFn>("REFCH", "QNSTUB");
    int32_t status = 1;
    // The name is eight characters without an end mark, so it is copied into nine zeroed bytes to
    // make a terminated string for the call.
    char reader[9] = {};
    std::memcpy(reader, name.data(), 8);
    if (refch) refch(reader, &status);
    if (status != 0) {
      direct_failure(msgno::DATA_READER_REFUSED);
      return Step::Fail;
    }
    recdes::SOURCE_MODE.put(5);
    return Step::Next;
  }
}

// ---- FIXFORM, FORM, FREEFORM and PROMPT ------------------------------------------

namespace {

// The columns a date written in the order after the field's "/" takes in a
// fixed-column record: two digits for each Y, M and D, one for a quarter,
// five for JUL (year and day of the year); 0 for DATE and CDATE, whose
// width is the field's own.
int16_t date_order_width(const std::string& item) {
  // Examples: "D/YMD" takes 6 columns, "D/MDYY" takes 8 and "D/YQ" takes 3. One letter outside Y,
  // M, D and Q makes the whole result 0, and so does an item without a slash.
  const size_t slash = item.find('/');
  if (slash == std::string::npos) return 0;
  const std::string order = item.substr(slash + 1);
  if (order == "JUL") return 5;
  int16_t width = 0;
  for (char ch : order) {
    if (ch == 'Y' || ch == 'M' || ch == 'D') width = int16_t(width + 2);
    else if (ch == 'Q') width = int16_t(width + 1);
    else return 0;
  }
  return width;
}

}  // namespace

// Whether the form control list has room up to byte `end` of CTLSTR.  A
// list that would pass the end of its area moves to a larger block of
// engine memory, which CTLSTR is re-pointed to (the transaction run
// re-points it there again); the block it leaves, when it was one of
// these, is released.
bool StatementReader::form_list_room(uint32_t end) {
  // Must be called before a pointer into CTLSTR is taken, since the block may move; a pointer
  // obtained earlier would go on referring to the old place.
  const uint32_t grown = parms::FORM_LIST_ADDRESS.get();
  const uint32_t have = grown != 0 ? uint32_t(parms::FORM_LIST_SIZE.get()) : block_size(Blk::CTLSTR);
  if (end <= have) return true;
  // A need of 1500 bytes gives 2048. Near the limit the rounding is capped: 32760 would round to
  // 32768 but becomes 32767, which still fits the 16-bit byte count used for the copy.
  int32_t want = int32_t(std::min(kFormListMost + 1, (end + kFormListStep - 1) / kFormListStep * kFormListStep));
  int32_t address = 0, rc = 1;
  // Past the limit no memory is asked for. rc is still 1 then, so the test below reports the
  // failure just as it does when memory has run out.
  if (end <= kFormListMost) YGETCR(&want, &address, &rc);
  if (rc != 0 || address == 0) {
    direct_failure(msgno::SYSPRINT_NOT_HERE);
    return false;
  }
  uint8_t* to = ia::ptr(uint32_t(address), uint32_t(want));
  std::memset(to, 0, size_t(want));
  const int16_t bytes = int16_t(have);
  const uint32_t source = IADDR(block_far(Blk::CTLSTR));
  MVCXA(&bytes, &source, to);
  using CommovFn = void(const uint32_t*, const uint32_t*);
  auto* commov = host::bind_reported<CommovFn>("COMMOV", "QNUPDATE");
  // Without COMMOV the list cannot be moved, so the new block is given back. The old block and the
  // recorded address are unchanged up to this point.
  if (commov == nullptr) {
    int32_t size = want, at = address, freed = 0;
    YFRECR(&size, &at, &freed);
    direct_failure(msgno::SYSPRINT_NOT_HERE);
    return false;
  }
  const uint32_t from = block_far(Blk::CTLSTR), next = mem::far(to);
  // This call re-points CTLSTR. The contents must have been copied before it, and the old block
  // may be released only after it.
  commov(&from, &next);
  // Only a block taken here earlier is released. On the first move grown is 0: the list leaves its
  // original area, which is not engine memory this method obtained.
  if (grown != 0) {
    int32_t size = int32_t(have), at = int32_t(grown), freed = 0;
    YFRECR(&size, &at, &freed);
  }
  parms::FORM_LIST_ADDRESS.put(uint32_t(address));
  parms::FORM_LIST_SIZE.put(want);
  return true;
}

// Builds the field list in a local vector of two-word entries, adds the prompt texts behind it,
// copies the whole to the form control list and then writes an element that holds the list's
// position. Nothing reaches the control list until the statement has been read to its end.
StatementReader::Step StatementReader::form_statement(int number, const Context& c) {
  if (c.side == Side::Valid || c.side == Side::Invalid) return refuse_statement(nullptr);
  std::string ddname(8, ' ');
  std::vector<int16_t> entries;
  int depth = 0;
  Step ended = Step::Next;
  // "ON ddname" or "FROM ddname" right after the statement word, on its
  // line (an ON on a later line begins the next statement).
  bool first_word = starts_with_word(raw_rest(), "ON") || starts_with_word(raw_rest(), "FROM");
  // Each field and column entry is written by the record layer's element
  // builder, which places FIXFORM fields in their columns: the status.
  using SetelmFn = void(uint8_t*, int32_t*, const int32_t*, const int32_t*, int32_t*);
  auto* setelm = host::bind_reported<SetelmFn>("SETELM", "QNSHARE");
  if (setelm == nullptr) return Step::Fail;
  // Two words are added first and SETELM is given their position counted from 1: with two entries
  // present the vector grows from 4 to 6 words and the position is 5. If the builder refuses, the
  // words are taken off again. FIXFORM passes field codes negative, hence the absolute value when
  // the field's name is looked up.
  auto place = [&](int32_t code, int32_t second) {
    entries.resize(entries.size() + 2);
    int32_t position = int32_t(entries.size()) - 1, status = 0;
    setelm(reinterpret_cast<uint8_t*>(entries.data()), &position, &code, &second, &status);
    if (status != 0) {
      entries.resize(entries.size() - 2);
      // The message names the field.
      if (code != ctlstr::FORM_COLUMN_MOVE && code != ctlstr::FORM_NEXT_RECORD)
        insert_word(trim(std::string(reinterpret_cast<const char*>(recdes::field_name(uint32_t(std::abs(code))).ptr()),
                                     recdes::NAME_BYTES)));
    }
    return status;
  };
  // Prompt texts, each a length word and its text, follow the list.
  std::vector<std::string> prompts;
  // Index of the entry that a quoted text would belong to, or SIZE_MAX when there is none. It is
  // cleared after a prompt is attached, so a second text in a row is an error.
  size_t last_field_entry = SIZE_MAX;
  for (;;) {
    {
      // A quoted text is the prompt of the field before it.
      const std::string rest = raw_rest();
      const size_t lead = rest.find_first_not_of(' ');
      if (lead != std::string::npos && (rest[lead] == '"' || rest[lead] == '\'')) {
        const char quote = rest[lead];
        const size_t close = rest.find(quote, lead + 1);
        const int end = currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get();
        const std::string text = rest.substr(lead + 1, close == std::string::npos ? std::string::npos : close - lead - 1);
        set_scan(close == std::string::npos ? end : currnt::SCAN_POSITION_32.get() + int(close) + 1, end);
        first_word = false;
        // The order of the tests matters: the entry may be looked at only after the index is known
        // to be valid. Codes above 1999 are not plain fields and cannot carry a prompt.
        if (close == std::string::npos || last_field_entry == SIZE_MAX || entries[last_field_entry] > kFieldCodeLast ||
            text.size() > kPromptTextMost) {
          // The message shows the text with its quotes, cut to 16 characters.
          insert_word(rest.substr(lead, std::min<size_t>(close == std::string::npos ? rest.size() - lead : close - lead + 1, 16)));
          if (syntax_error(msgno::INVALID_FIELD_FORMAT)) continue;
          return Step::Fail;
        }
        // Adding FORM_PROMPTED marks the field as having a text. The second word holds the
        // prompt's number for now, because the byte offset is not known until the list is
        // complete.
        entries[last_field_entry] = int16_t(entries[last_field_entry] + ctlstr::FORM_PROMPTED);
        entries[last_field_entry + 1] = int16_t(prompts.size());  // the text's place, set below
        prompts.push_back(text);
        last_field_entry = SIZE_MAX;
        continue;
      }
      if (lead == std::string::npos) {
        // A line that begins with a text continues the list.
        if (!read_word()) break;
        // Position plus count left is the length of the line. The line is looked at from its
        // start, since the word just read may be a part of a quoted text.
        const int total = currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get();
        const std::string line(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr()),
                               size_t(std::clamp(total, 0, int(currnt::LINE_AREA.len))));
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && (line[first] == '"' || line[first] == '\'')) {
          set_scan(int(first), total);
          continue;
        }
      } else if (!read_word()) {
        break;
      }
    }
    const std::string w = word();
    if (first_word && (w == "ON" || w == "FROM")) {
      first_word = false;
      if (!read_word()) return direct_failure(msgno::DDNAME_NOT_OPENED), Step::Fail;
      ddname = pad(word(), 8).substr(0, 8);
      auto* setfil = host::bind_reported<SetfilFn>("SETFIL", "QNSHARE");
      int32_t status = 1;
      // A SETFIL that cannot be bound leaves the status at 1 and is handled as a file that did not
      // open.
      if (setfil) setfil(reinterpret_cast<const uint8_t*>(ddname.data()), &status);
      if (status != 0 && !syntax_error(msgno::DDNAME_NOT_OPENED)) return Step::Fail;
      continue;
    }
    first_word = false;
    if (word_is_statement()) {
      // The keyword stays as the current word for the next statement, and the list read so far is
      // completed below.
      ended = Step::Pending;
      break;
    }
    if (w == "*") {
      // Every field of the file, in order.
      for (int32_t f = 1; f <= recdes::OWN_FIELDS.get(); ++f) entries.insert(entries.end(), {int16_t(f), 0});
      continue;
    }
    const FieldItem item = parse_field_item(w);
    switch (item.kind) {
      case ItemKind::Error:
        // The item parser deals with its own errors. The list goes on with the next word unless
        // the input has ended or the error flag is set.
        if (currnt::LINE_STATUS.get() > 0 || currnt::ERROR_FLAG.get() != 0) return Step::Fail;
        continue;
      case ItemKind::Field: case ItemKind::Format: case ItemKind::Date: {
        // A format's length is the field's width in a fixed-column record;
        // a date order's digits are its own.
        const int16_t width = item.kind == ItemKind::Format ? int16_t(item.length)
                              : item.kind == ItemKind::Date  ? date_order_width(w)
                                                             : 0;
        // The index is taken before the entry is added, which is where the new entry will start.
        // FIXFORM fields are left out, so a quoted text after one is refused.
        last_field_entry = number == ST_FIXFORM ? SIZE_MAX : entries.size();
        // FIXFORM hands over the field negative together with its width, 0 standing for the
        // field's own; the other forms hand it over positive with no width.
        const int32_t placed = number == ST_FIXFORM ? place(-item.field, width) : place(item.field, 0);
        if (placed != 0) {
          last_field_entry = SIZE_MAX;
          if (syntax_error(placed)) continue;
          return Step::Fail;
        }
        int16_t bit = int16_t(item.field);
        // The map has room for 3072 fields; higher numbers are left out so that no bit is set
        // behind it. The field's segment is marked whatever the number.
        if (item.field <= 3072) ONEBIT(&bit, gtest::FIELD_USE_MAP.ptr());
        int16_t seg = int16_t(segment_of_field(item.field));
        if (seg > 0) ONEBIT(&seg, levcm::USED_SEGMENTS.ptr());
        break;
      }
      case ItemKind::Count:
        // The depth goes up before the entry is written, so the outermost group is 3001. The
        // second word is the repeat count as written.
        ++depth;
        entries.insert(entries.end(), {int16_t(kGroupStart + depth), int16_t(item.length)});
        break;
      case ItemKind::GroupEnd:
        // The end entry names its group's level, which the reader looks
        // for when a "?" or "!" ends the group early.
        entries.insert(entries.end(), {int16_t(kGroupEnd + std::max(depth, 1)), 0});
        if (depth > 0) --depth;
        break;
      case ItemKind::Skip:
      case ItemKind::NextRecord: {
        // Column moves and record changes have a meaning only in fixed columns; the other forms
        // read the item and add no entry.
        if (number != ST_FIXFORM) break;
        const int32_t placed = item.kind == ItemKind::Skip ? place(ctlstr::FORM_COLUMN_MOVE, item.length)
                                                           : place(ctlstr::FORM_NEXT_RECORD, 0);
        if (placed != 0) {
          if (syntax_error(placed)) continue;
          return Step::Fail;
        }
        break;
      }
      default:
        // Column marks and text items are not read by the run-time input.
        break;
    }
  }
  entries.insert(entries.end(), {kListEnd, 0});
  // The field list goes to the form control list after the lists before it.
  const uint32_t start_byte = kFormListStart + 2 * uint32_t(form_words_);
  // The prompt texts follow the list's end entry: a length word and the
  // text, to a whole word; the field's entry holds the text's CTLSTR byte
  // offset.
  const size_t list_words = entries.size();
  std::vector<size_t> text_at;
  for (const std::string& text : prompts) {
    text_at.push_back(entries.size());
    // A text of five characters takes four words: the length 5 and three words of text, the last
    // one filled with a blank. The length word keeps the true count.
    entries.push_back(int16_t(text.size()));
    for (size_t i = 0; i < text.size(); i += 2) {
      const uint8_t two[2] = {uint8_t(text[i]), uint8_t(i + 1 < text.size() ? text[i + 1] : ' ')};
      entries.push_back(ld<int16_t>(two));
    }
  }
  for (size_t k = 0; k + 1 < list_words; k += 2) {
    if (entries[k] <= ctlstr::FORM_PROMPTED || entries[k] >= ctlstr::FORM_LIST_END) continue;
    // Replaces the prompt's number by its byte offset. For a list starting at byte 44 and a text
    // at word index 10, the offset is 44 + 20 = 64.
    entries[k + 1] = int16_t(start_byte + 2 * text_at[size_t(entries[k + 1])]);
  }
  // start_byte stays correct if the list moves, as it is an offset; the pointer is taken only
  // after this call.
  if (!form_list_room(start_byte + 2 * uint32_t(entries.size()))) return Step::Fail;
  uint8_t* list = block_ptr(Blk::CTLSTR, start_byte, uint32_t(2 * entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) st<int16_t>(list + 2 * i, entries[i]);
  // Counted from 1 and taken before form_words_ grows, so it names the first word of this list.
  // The length stored in CTLSTR is the total of all lists, not that of this one.
  const int16_t position = int16_t(form_words_ + 1);
  form_words_ += int32_t(entries.size());
  st<int32_t>(block_ptr(Blk::CTLSTR, kFormListLength, 4), form_words_);

  int16_t kind = 0;
  switch (number) {
    case ST_PROMPT: kind = variant(c, K_PROMPT, K_PROMPT_MATCH, K_PROMPT_NOMATCH); break;
    case ST_FREEFORM: kind = variant(c, K_FREEFORM, K_FREEFORM_MATCH, K_FREEFORM_NOMATCH); break;
    default: kind = variant(c, K_FIXFORM, K_FIXFORM_MATCH, K_FIXFORM_NOMATCH); break;
  }
  ++forms_;
  crtstr::INPUT_FORMS.put(int16_t(forms_));
  // Six words and the four of the ddname make ten, exactly what the reserved slot holds. Changing
  // the length of this element would also affect the slot copy below.
  std::vector<int16_t> e = {kind, int16_t(c.side == Side::Main ? 0 : c.segment), int16_t(forms_), position, 1, 0};
  const std::vector<int16_t> dd = text_words(ddname, 8);
  e.insert(e.end(), dd.begin(), dd.end());
  const int slot = work_.header_size() + 1;
  if (forms_ == 1 && c.side == Side::Main && cases_.empty() && !no_slot_ && work_.word(slot) == K_NO_FORM) {
    // The first form of the TOP case's main line takes the reserved slot.
    for (int i = 0; i < 10; ++i) work_.set_word(slot + i, e[size_t(i)]);
    return ended;
  }
  // Once a form has been placed elsewhere the slot is marked as deliberately empty, and later
  // forms no longer find it free.
  if (work_.word(slot) == K_NO_FORM) work_.set_word(slot, K_NULL_FORM);
  const int16_t nomatch_kind = number == ST_PROMPT ? K_PROMPT_NOMATCH
                               : number == ST_FREEFORM ? K_FREEFORM_NOMATCH
                                                       : K_FIXFORM_NOMATCH;
  if (!append_both(e, c, nomatch_kind)) return Step::Fail;
  return ended;
}

// ---- GOSUB and PERFORM -------------------------------------------------------

StatementReader::Step StatementReader::gosub_statement(bool perform, const Context& c) {
  for (;;) {
    if (!read_word()) return direct_failure(msgno::INVALID_OPTION), Step::Fail;
    const std::string name = word();
    // Twelve characters are all the element and the target table hold. A longer name is refused,
    // since cutting it could make it equal to another case.
    if (name.size() > 12) {
      if (syntax_error(msgno::CASE_NAME_TOO_LONG)) continue;
      return Step::Fail;
    }
    std::vector<int16_t> e;
    const std::vector<int16_t> n = text_words(name, 12);
    // After ON VALID or ON INVALID the element is two words longer: the handle of the last
    // VALIDATE is added at its end. The kind is chosen here because variant knows only the main,
    // match and nomatch sides.
    if (c.side == Side::Valid || c.side == Side::Invalid) {
      e = {c.side == Side::Valid ? K_VALID_PERFORM : K_INVALID_PERFORM, c.segment};
      e.insert(e.end(), n.begin(), n.end());
      e.push_back(perform ? kPerformMark : 0);
      push_long(e, last_validate_);
    } else {
      e = {variant(c, 64, 50, 57), int16_t(c.side == Side::Main ? 0 : c.segment)};
      e.insert(e.end(), n.begin(), n.end());
      e.push_back(perform ? kPerformMark : 0);
    }
    // 57 has to be the same nomatch kind as the one given to variant above; it is used only when
    // the condition is two-sided.
    if (!append_both(e, c, 57)) return Step::Fail;
    // The target is recorded once the element is in place. A refusal by the reference table still
    // fails the statement.
    return keep_target(name) ? Step::Next : Step::Fail;
  }
}

// ---- The REPEAT family ----------------------------------------------------------

StatementReader::Step StatementReader::repeat_family(int number, const Context& c) {
  const int16_t seg = int16_t(c.side == Side::Main ? 0 : c.segment);
  if (number == ST_ENDREPEAT) {
    // repeat_state_ is 1 between a REPEAT and its ENDREPEAT and 0 otherwise. An ENDREPEAT needs 1
    // and a REPEAT needs 0, so the blocks cannot be nested.
    if (repeat_state_ == 0) return syntax_error(msgno::END_BLOCK_OUT_OF_PLACE) ? Step::Next : Step::Fail;
    repeat_state_ = 0;
    std::vector<int16_t> e = {variant(c, 63, 49, 56), seg, 0};
    return append_both(e, c, 56) ? Step::Next : Step::Fail;
  }
  if (number == ST_REPEAT || number == ST_REPT) {
    if (repeat_state_ != 0) return syntax_error(msgno::END_BLOCK_OUT_OF_PLACE) ? Step::Next : Step::Fail;
    int32_t field = 0, count = 0;
    Step ended = Step::Next;
    for (;;) {
      if (!read_word()) break;
      if (word_is_statement()) {
        ended = Step::Pending;
        break;
      }
      const std::string w = word();
      int32_t n = 0;
      // TIMES is a filler word. A star or MAX sets the count to 0, the same value as when no count
      // is given, and if several numbers are written the last one counts.
      if (w == "TIMES") continue;
      if (w == "*" || w == "MAX") {
        count = 0;
        continue;
      }
      if (number_word(w, n)) {
        count = n;
        continue;
      }
      // The first word of a REPT that is neither a number nor one of the words above is its field.
      // A REPEAT takes no field, so the same word there is an invalid count.
      if (number == ST_REPT && field == 0) {
        field = find_field(w);
        if (field > 0) continue;
        if (syntax_error(msgno::INVALID_FIELD_NAME)) continue;
        return Step::Fail;
      }
      if (syntax_error(msgno::INVALID_REPEAT_COUNT)) continue;
      return Step::Fail;
    }
    // The running count is kept in REPEATCOUNT.
    if (find_field(trim(std::string(kRepeatCountField))) == 0 && !define_field(kRepeatCountStatement)) {
      direct_failure(msgno::COMPUTE_ERROR);
      return Step::Fail;
    }
    // Looked up again because the field may have been defined only a moment ago and had no number
    // before that.
    crtstr::REPEATCOUNT_FIELD.put(find_field(trim(std::string(kRepeatCountField))));
    repeat_state_ = 1;
    std::vector<int16_t> e = {variant(c, K_REPEAT, K_REPEAT_MATCH, K_REPEAT_NOMATCH), seg, int16_t(field), int16_t(count)};
    return append_both(e, c, K_REPEAT_NOMATCH) ? ended : Step::Fail;
  }
  return hold_family(number, c);
}

// ---- HOLD, INIT., GETHOLD, RESTORE and SORTHOLD ----------------------------------

namespace {

// One block holds 1024 / 16 = 64 columns, and each growth adds room for 64 more.
constexpr int32_t kHoldTableFirstSize = 1024;
constexpr int32_t kHoldTableGrowth = 1024;
constexpr uint32_t kColumnBytes = 16;
// Positions in a column entry (16-bit words).
constexpr At<int16_t> kColumnField{0};
// Offsets count bytes, so the seven 16-bit values fill 14 of an entry's 16 bytes. hold_field sets
// this one to the same field number as the first.
constexpr At<int16_t> kColumnField2{2};
constexpr At<int16_t> kColumnLength{4};
constexpr At<int16_t> kColumnLinrec{6};
constexpr At<int16_t> kColumnStart{8};
constexpr At<int16_t> kColumnEnd{10};
constexpr At<int16_t> kColumnEnd2{12};
constexpr char kHoldWord[9] = "HOLD    ";
// The hold slot's word set when it is first used.
constexpr uint32_t kSlotInUse = 28;

}  // namespace

// Registers a HOLD field in hold 1's column table, making the table and
// the slot the first time; false (reported) when no memory is left.
bool StatementReader::hold_field(int32_t field) {
  // The procedure has a single hold, so the slot is fixed at 1 here and in the elements that
  // hold_family writes.
  const uint32_t slot = 1;
  if (crtstr::HOLD_TABLE_ADDRESS.get() == 0) {
    int32_t size = kHoldTableFirstSize, iaddr = 0, rc = 1;
    PGETCR(&size, &iaddr, &rc);
    if (rc != 0 || iaddr == 0) {
      direct_failure(msgno::INSUFFICIENT_MEMORY);
      return false;
    }
    std::memset(ia::ptr(uint32_t(iaddr), uint32_t(size)), 0, size_t(size));
    crtstr::HOLD_TABLE_SIZE.put(size);
    crtstr::HOLD_TABLE_ADDRESS.put(uint32_t(iaddr));
    // The table is also found through an index: its distance from the ROWCM block in 16-bit words.
    // It depends on the address, so it has to be worked out again whenever the table moves.
    crtstr::HOLD_COLUMNS_INDEX.put(int32_t((uint32_t(iaddr) - IADDR(block_far(Blk::ROWCM))) / 2));
    std::memcpy(block_ptr(Blk::CRTSTR, crtstr::slot_offset(slot), 8), kHoldWord, 8);
    st<int32_t>(block_ptr(Blk::CRTSTR, crtstr::slot_offset(slot) + kSlotInUse, 4), 1);
    // The system fields of the hold: its index and its count.
    for (std::string_view statement : {kHoldIndexStatement, kHoldCountStatement}) {
      // The field's name is the part of the statement before the slash. A field that exists
      // already is kept as it is, and the statement is compiled only when the name is not found.
      const std::string name(statement.substr(0, statement.find('/')));
      if (find_field(name) == 0 && !define_field(statement)) {
        direct_failure(msgno::COMPUTE_ERROR);
        return false;
      }
    }
    crtstr::HOLD_HOLDINDEX.at(slot).put(find_field("HOLDINDEX"));
    crtstr::HOLD_HOLDCOUNT.at(slot).put(find_field("HOLDCOUNT"));
  }
  const int32_t columns = crtstr::HOLD_COLUMNS.at(slot).get();
  const int16_t linrec = recdes::FIELD_POSITION.at(uint32_t(field)).get();
  uint8_t* table = ia::ptr(crtstr::HOLD_TABLE_ADDRESS.get(), uint32_t(crtstr::HOLD_TABLE_SIZE.get()));
  // A field is recognised by its position in the record, not its number. One that is already held
  // is accepted without a second column, so naming it twice, or once by name and once through a
  // star, does no harm.
  for (int32_t j = 0; j < columns; ++j)
    if (kColumnLinrec.get(table + kColumnBytes * uint32_t(j)) == linrec) return true;
  // With 64 columns in the first block the next needs 16 * 65 = 1040 bytes, more than 1024, and
  // the table grows to 2048.
  if (int32_t(kColumnBytes) * (columns + 1) > crtstr::HOLD_TABLE_SIZE.get()) {
    // A block 1024 bytes larger, the entries copied.
    int32_t old_size = crtstr::HOLD_TABLE_SIZE.get(), size = old_size + kHoldTableGrowth, iaddr = 0, rc = 1;
    PGETCR(&size, &iaddr, &rc);
    if (rc != 0 || iaddr == 0) {
      direct_failure(msgno::INSUFFICIENT_MEMORY);
      return false;
    }
    uint8_t* fresh = ia::ptr(uint32_t(iaddr), uint32_t(size));
    std::memset(fresh, 0, size_t(size));
    std::memcpy(fresh, table, size_t(old_size));
    int32_t old = int32_t(crtstr::HOLD_TABLE_ADDRESS.get());
    // The old block is released only after the entries have been copied. The local pointer must
    // follow the move too, as the new column is written through it.
    PFRECR(&old_size, &old, &rc);
    crtstr::HOLD_TABLE_SIZE.put(size);
    crtstr::HOLD_TABLE_ADDRESS.put(uint32_t(iaddr));
    crtstr::HOLD_COLUMNS_INDEX.put(int32_t((uint32_t(iaddr) - IADDR(block_far(Blk::ROWCM))) / 2));
    table = fresh;
  }
  const int16_t length = recdes::FIELD_LENGTH.at(uint32_t(field)).get();
  // Each column takes twice the field's length plus one. A first field of length 4 starts at 1
  // with ends 5 and 9; a next one of length 3 starts at 10 with ends 13 and 16.
  const int16_t start = columns == 0 ? 1 : int16_t(kColumnEnd2.get(table + kColumnBytes * uint32_t(columns - 1)) + 1);
  uint8_t* e = table + kColumnBytes * uint32_t(columns);
  kColumnField.set(e, int16_t(field));
  kColumnField2.set(e, int16_t(field));
  kColumnLength.set(e, length);
  kColumnLinrec.set(e, linrec);
  kColumnStart.set(e, start);
  kColumnEnd.set(e, int16_t(start + length));
  kColumnEnd2.set(e, int16_t(start + 2 * length));
  // The count goes up after the entry is filled in. The record length is the second end of the
  // last column, 9 after the first field of the example above.
  crtstr::HOLD_COLUMNS.at(slot).put(columns + 1);
  crtstr::HOLD_RECORD_LENGTH.at(slot).put(start + 2 * length);
  return true;
}

// Serves four statements that refer to the same hold. Only HOLD reads fields and builds columns;
// INIT reads an optional number, and GETHOLD and RESTORE write their element without reading a
// word.
StatementReader::Step StatementReader::hold_family(int number, const Context& c) {
  const int16_t seg = int16_t(c.side == Side::Main ? 0 : c.segment);
  const int16_t hold = 1;
  Step ended = Step::Next;
  if (number == ST_HOLD) {
    // A procedure has one hold: a second HOLD statement cannot build it.
    if (crtstr::HOLD_COLUMNS.at(uint32_t(hold)).get() > 0) {
      direct_failure(msgno::HOLD_NOT_BUILT);
      return Step::Fail;
    }
    bool any = false;
    for (;;) {
      if (!read_word()) break;
      if (word_is_statement()) {
        ended = Step::Pending;
        break;
      }
      const std::string w = word();
      if (w == "*") {
        // A star takes every field of the file's own description. hold_field has already reported
        // any failure, so the step ends without another message.
        for (int32_t f = 1; f <= recdes::OWN_FIELDS.get(); ++f)
          if (!hold_field(f)) return Step::Fail;
        any = true;
        continue;
      }
      const int32_t f = find_field(w);
      if (f <= 0) {
        if (syntax_error(msgno::INVALID_FIELD_NAME)) continue;
        return Step::Fail;
      }
      if (!hold_field(f)) return Step::Fail;
      any = true;
    }
    if (!any) return syntax_error(msgno::INVALID_FIELD_NAME) ? Step::Next : Step::Fail;
    std::vector<int16_t> e = {variant(c, 62, 48, 55), seg, hold};
    return append_both(e, c, 55) ? ended : Step::Fail;
  }
  if (number == ST_INIT) {
    // The option stays 0 when no number is given. If the word read is a statement keyword instead,
    // it is left pending for the next statement.
    int16_t option = 0;
    if (read_word()) {
      int32_t n = 0;
      if (word_is_statement()) {
        ended = Step::Pending;
      } else if (number_word(word(), n)) {
        option = int16_t(n);
      } else if (!syntax_error(msgno::INVALID_OPTION)) {
        return Step::Fail;
      }
    }
    std::vector<int16_t> e = {variant(c, 61, 47, 54), seg, hold, option};
    return append_both(e, c, 54) ? ended : Step::Fail;
  }
  // GETHOLD and RESTORE.
  std::vector<int16_t> e = {variant(c, 65, 51, 58), seg, hold};
  return append_both(e, c, 58) ? Step::Next : Step::Fail;
}

// ---- DEACTIVATE and ACTIVATE -----------------------------------------------------

StatementReader::Step StatementReader::clear_statement(bool activate, const Context& c) {
  const int w = work_.bitmap_words();
  std::vector<int16_t> map(size_t(w), 0);
  // The code word tells the variants apart: 0 and 1 are the plain forms, RETAIN makes them 2 and
  // 3, INVALID is 4, COMPUTES 5 and MOVE 6. Each option word overwrites the code, so the last one
  // written decides.
  int16_t code = activate ? 1 : 0;
  Step ended = Step::Next;
  auto set = [&](int32_t f) {
    // Fields beyond the bitmap are ignored so that the vector is never written outside its bounds.
    // The bit order is the same as in UPDATE: field 1 is 0x8000 of word 0.
    if (f >= 1 && f <= w * 16) map[size_t((f - 1) / 16)] = int16_t(uint16_t(map[size_t((f - 1) / 16)]) | (0x8000 >> ((f - 1) % 16)));
  };
  for (;;) {
    if (!read_word()) break;
    if (word_is_statement()) {
      ended = Step::Pending;
      break;
    }
    const std::string x = word();
    if (x == "ALL" || x == "*") {
      for (int32_t f = 1; f <= recdes::OWN_FIELDS.get(); ++f) set(f);
    } else if (x == "RETAIN") {
      code = activate ? 3 : 2;
    } else if (x == "INVALID" && !activate) {
      // INVALID and COMPUTES are options of DEACTIVATE, MOVE one of ACTIVATE. Under the other
      // statement the same word falls through and is looked up as a field name.
      code = 4;
    } else if (x == "COMPUTES" && !activate) {
      code = 5;
    } else if (x == "MOVE" && activate) {
      code = 6;
    } else if (x == "SEG.") {
      if (!read_word() || find_segment(word()) == 0) {
        if (syntax_error(msgno::INVALID_FIELD_NAME)) continue;
        return Step::Fail;
      }
      const int s = find_segment(word());
      const int first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
      const int last = ld<int16_t>(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) + levcm::SEGMENT_LAST_FIELD, 2));
      // The whole range is taken, keys included; UPDATE leaves them out.
      for (int f = first; f <= last; ++f) set(f);
    } else {
      const int32_t f = find_field(x);
      if (f <= 0) {
        if (unknown_field()) continue;
        return Step::Fail;
      }
      set(f);
    }
  }
  std::vector<int16_t> e = {variant(c, K_CLEAR, K_CLEAR_MATCH, K_CLEAR_NOMATCH), int16_t(c.side == Side::Main ? 0 : c.segment), code};
  e.insert(e.end(), map.begin(), map.end());
  return append_both(e, c, K_CLEAR_NOMATCH) ? ended : Step::Fail;
}

// ---- REPOSITION, SORTHOLD, SQL, WINFORM and CRTFORM ------------------------------------

StatementReader::Step StatementReader::reposition_statement(const Context& c) {
  for (;;) {
    if (!read_word()) return direct_failure(msgno::AMBIGUOUS_NAME), Step::Fail;
    // The name is tried as a segment first and then as a field, whose segment is used. A name that
    // is both therefore means the segment.
    int s = find_segment(word());
    if (s == 0) {
      const int32_t f = find_field(word());
      if (f > 0) s = segment_of_field(f);
    }
    if (s <= 0) {
      if (syntax_error(msgno::AMBIGUOUS_NAME)) continue;
      return Step::Fail;
    }
    std::vector<int16_t> e = {variant(c, 67, 68, 69), int16_t(c.side == Side::Main ? 0 : c.segment), int16_t(s)};
    return append_both(e, c, 69) ? Step::Next : Step::Fail;
  }
}

StatementReader::Step StatementReader::sorthold_statement(const Context& c) {
  // SORTHOLD BY [HIGHEST | LOWEST] field ... : up to eight sort fields; a
  // HIGHEST key sorts descending.
  std::vector<int16_t> fields;
  // One bit for each sort field from 0x80 down, set for a descending key. HIGHEST on the second
  // field alone gives 0x40.
  uint16_t order = 0;
  bool by = false, highest = false;
  Step ended = Step::Next;
  for (;;) {
    if (!read_word()) break;
    if (word_is_statement()) {
      ended = Step::Pending;
      break;
    }
    const std::string w = word();
    // BY has to be the first word. After it, further BY words are skipped, so "BY A BY B" and "BY
    // A B" give the same element.
    if (!by) {
      if (w != "BY") {
        if (syntax_error(msgno::INVALID_OPTION)) continue;
        return Step::Fail;
      }
      by = true;
      continue;
    }
    if (w == "BY") continue;
    if (w == "HIGHEST" || w == "LOWEST") {
      highest = w == "HIGHEST";
      continue;
    }
    const int32_t f = find_field(w);
    // A ninth field gets the same message as an unknown one; eight is the number of field words in
    // the element.
    if (f <= 0 || fields.size() >= 8) {
      if (syntax_error(msgno::INVALID_SORTHOLD_ITEM)) continue;
      return Step::Fail;
    }
    if (highest) order = uint16_t(order | (0x80 >> fields.size()));
    // HIGHEST holds for one field. Without this reset the fields after it would be sorted
    // descending as well.
    highest = false;
    fields.push_back(int16_t(f));
  }
  if (!by) return syntax_error(msgno::INVALID_OPTION) ? Step::Next : Step::Fail;
  if (fields.empty()) return syntax_error(msgno::INVALID_SORTHOLD_ITEM) ? Step::Next : Step::Fail;
  std::vector<int16_t> e = {variant(c, K_SORTHOLD, 79, 80), int16_t(c.side == Side::Main ? 0 : c.segment), 1,
                            int16_t(order)};
  // The fields follow four leading words and the rest is filled with zeros up to twelve, so the
  // element has one length however many fields are named.
  for (int16_t f : fields) e.push_back(f);
  while (e.size() < 12) e.push_back(0);
  return append_both(e, c, 80) ? ended : Step::Fail;
}

StatementReader::Step StatementReader::umf_statement(int number, const Context& c) {
  // The statement's text: the rest of its line, 80 characters.
  const int position = currnt::SCAN_POSITION_32.get() + 1;
  // The start position was taken beforehand, counted from 1, because set_scan below moves the scan
  // to the end of the line.
  std::string text = raw_rest();
  const size_t lead = text.find_first_not_of(' ');
  text = lead == std::string::npos ? std::string() : text.substr(lead);
  // Leaves the scan at the end of the line with nothing left, so the next word comes from a new
  // line and no part of this text is read as a statement.
  set_scan(currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get(),
           currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get());
  const int16_t kind = number == ST_DO ? int16_t(K_UMF) : variant(c, K_UMF, 71, 72);
  std::vector<int16_t> e = {kind, int16_t(c.side == Side::Main ? 0 : c.segment), 2, int16_t(position)};
  // The text is cut or blank-filled to 80 characters, which makes 40 words.
  const std::vector<int16_t> t = text_words(text.substr(0, std::min<size_t>(text.size(), 80)), 80);
  e.insert(e.end(), t.begin(), t.end());
  return append_both(e, c, 72) ? Step::Next : Step::Fail;
}

StatementReader::Step StatementReader::winform_statement(const Context& c) {
  auto* frm_mod = host::bind<FrmModFn>("FRM_MOD", "QNSTUB");
  // rc starts at 1, so a missing FRM_MOD takes the same path as one that failed: clean up where
  // possible, then end the parse.
  int32_t handle = 0, status = 0, rc = 1;
  if (frm_mod) frm_mod(&handle, &status, &rc);
  if (rc != 0) {
    if (auto* cleanup = host::bind<FrmCleanupFn>("FRM_CLEANUP", "QNSTUB")) {
      const int16_t mode = 1;
      cleanup(&mode);
    }
    return Step::Fail;
  }
  std::vector<int16_t> e = {variant(c, K_WINFORM, K_WINFORM_MATCH, K_WINFORM_NOMATCH), int16_t(c.side == Side::Main ? 0 : c.segment),
                            int16_t(handle), int16_t(status), 0, 0, 0, 0, 0, 0};
  // From here on the transactions are marked as coming from a window form. The mode is set
  // whatever it was before, unlike DATA, which keeps mode 4.
  recdes::SOURCE_MODE.put(6);
  if (c.segment > 0) {
    int16_t bit = c.segment;
    ONEBIT(&bit, parms::ACTION_SEGMENTS.ptr());
  }
  return append_both(e, c, K_WINFORM_NOMATCH) ? Step::Next : Step::Fail;
}

// Works in two stages: options and quoted lines are gathered first, then one or more screens are
// compiled by crtform_screen. A generated form may need several screens, while quoted lines always
// make one.
StatementReader::Step StatementReader::crtform_statement(const Context& c) {
  // Options (CLEAR, NOCLEAR, LOWER, UPPER, TYPE n, LINE n, WIDTH n,
  // HEIGHT n), then the screen's quoted lines.  The lines are read into a
  // screen here, so that a layout error refuses the procedure; they are
  // kept as written in the text pool for the run time, which draws them.
  int16_t options = crtform_options_;
  int16_t line = 0, width = 0, height = 0;
  std::vector<std::string> lines;
  Step ended = Step::Next;
  int generated = -1;  // "*" 0, "D.*" 1, "T.*" 2
  int choose = 0;      // KEYS 1, NONKEYS 2, SEG 3
  int only_segment = 0;
  // Reads the next word as a number in the given range. On failure the result is untouched and the
  // word stays current, which HEIGHT relies on to recognise a star.
  auto number_after = [&](int low, int high, int16_t& out) -> bool {
    if (!read_word()) return false;
    const std::string w = word();
    if (w.empty() || w.size() > 5 || w.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(w);
    if (n < low || n > high) return false;
    out = int16_t(n);
    return true;
  };
  bool new_line = false;  // the word read is the first of a following line
  for (;;) {
    const std::string rest = raw_rest();
    const size_t lead = rest.find_first_not_of(' ');
    if (lead != std::string::npos && rest[lead] == '"') {
      // The rest of the line is kept with its quotes, only trailing blanks removed. One line of
      // the procedure is one screen row here, whereas TYPE accepts several texts on a line.
      std::string text = rest.substr(lead);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      lines.push_back(text);
      const int end = currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get();
      set_scan(end, end);
      continue;
    }
    if (lead == std::string::npos) {
      if (!read_word()) break;
      const int total = currnt::SCAN_POSITION_32.get() + currnt::CHARS_LEFT_32.get();
      const std::string next(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr()), size_t(std::clamp(total, 0, 256)));
      const size_t first = next.find_first_not_of(' ');
      if (first != std::string::npos && next[first] == '"') {
        // The word was read only to fetch the line; the scan goes back to the quote so that the
        // whole row is taken at the top of the loop.
        set_scan(int(first), total);
        continue;
      }
      new_line = true;
    } else if (!read_word()) {
      break;
    } else {
      new_line = false;
    }
    // TYPE on the statement's own line is its option, not a statement.
    const bool type_option = word() == "TYPE" && lines.empty() && !new_line;
    if (!type_option && word_is_statement()) {
      ended = Step::Pending;
      break;
    }
    const std::string w = word();
    // Options are allowed only before the first quoted line. Once lines exist ok is false, the
    // empty branch skips the option tests and the word is reported below.
    bool ok = lines.empty();
    if (!ok) {
    } else if (w == "CLEAR") {
      // CLEAR and NOCLEAR exclude each other: setting one bit removes the other, so the last one
      // written holds, also against a setting carried over from an earlier statement.
      options = int16_t((options | forms::kOptionClear) & ~forms::kOptionNoclear);
    } else if (w == "NOCLEAR") {
      options = int16_t((options | forms::kOptionNoclear) & ~forms::kOptionClear);
    } else if (w == "LOWER") {
      options = int16_t(options | forms::kOptionLower);
    } else if (w == "UPPER") {
      options = int16_t(options & ~forms::kOptionLower);
    } else if (w == "TYPE") {
      int16_t t = 0;
      ok = number_after(1, 4, t);
      // The old type bits are removed before the new ones go in; otherwise two TYPE options would
      // mix their values.
      if (ok) options = int16_t((options & ~forms::kOptionTypeBits) | forms::type_bits(t));
    } else if (w == "LINE") {
      ok = number_after(1, 255, line);
    } else if (w == "WIDTH") {
      ok = number_after(1, 255, width);
    } else if (w == "HEIGHT") {
      // "HEIGHT *" is a height of one row.
      ok = number_after(1, 255, height);
      if (!ok && word() == "*") {
        height = 1;
        ok = true;
      }
    } else if (w == "*" || w == "D.*" || w == "T.*") {
      generated = w == "*" ? 0 : w == "D.*" ? 1 : 2;
    } else if (generated >= 0 && (w == "KEYS" || w == "NONKEYS")) {
      // KEYS, NONKEYS and SEG have a meaning only after one of the star items; before it they are
      // invalid options. The last of the three decides.
      choose = w == "KEYS" ? 1 : 2;
    } else if (generated >= 0 && w == "SEG") {
      ok = read_word();
      if (ok) {
        const std::string segment = word();
        int n = 0;
        // A word of up to three digits is a segment number, anything else a segment name. Both are
        // then checked against the segment count, so an unknown name, which gives 0, is refused
        // too.
        if (!segment.empty() && segment.size() <= 3 && segment.find_first_not_of("0123456789") == std::string::npos)
          n = std::stoi(segment);
        else
          n = find_segment(segment);
        if (n < 1 || n > levcm::SEGMENT_COUNT.get()) {
          insert_word(segment);
          direct_failure(msgno::INVALID_SEGMENT);
          return Step::Fail;
        }
        choose = 3;
        only_segment = n;
      }
    } else {
      ok = false;
    }
    if (!ok) {
      if (syntax_error(msgno::INVALID_OPTION)) continue;
      return Step::Fail;
    }
  }
  // The option bits stay in force for the next CRTFORM. LINE, WIDTH and HEIGHT start again from 0
  // in each statement.
  crtform_options_ = options;
  std::vector<std::vector<std::string>> screens;
  if (generated >= 0) {
    // A screen of the file's fields, chosen by KEYS, NONKEYS or SEG.
    std::vector<forms::GeneratedField> offered;
    bool keyed = false;
    for (int32_t f = 1; f <= recdes::OWN_FIELDS.get(); ++f) {
      const uint8_t* d = block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(f)), recdes::DESCRIPTOR_BYTES);
      const int segment = ld<int16_t>(d, recdes::DESCRIPTOR_SEGMENT);
      if (choose == 3 && segment != only_segment) continue;
      // The key fields are the first of their segment's fields.
      int place = 0;
      for (int32_t g = 1; g < f; ++g)
        if (ld<int16_t>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(g)) + recdes::DESCRIPTOR_SEGMENT, 2)) == segment)
          ++place;
      // place is the number of fields of the same segment that come earlier. With two keys, the
      // fields at places 0 and 1 are keys and the one at place 2 is not.
      const int keys = segment >= 1 && segment <= levcm::SEGMENT_COUNT.get() ? levcm::KEY_FIELDS.at(uint32_t(segment)).get() : 0;
      const bool key = place < keys;
      // Noted before the KEYS and NONKEYS filter, so that a KEYS form for segments without keys
      // can be refused instead of giving an empty screen.
      keyed = keyed || key;
      if ((choose == 1 && !key) || (choose == 2 && key)) continue;
      std::string name(reinterpret_cast<const char*>(d + recdes::DESCRIPTOR_NAME), 12);
      name.erase(name.find_last_not_of(' ') + 1);
      offered.push_back({name, ld<int16_t>(d, recdes::DESCRIPTOR_DISPLAY_LENGTH)});
    }
    if (choose == 1 && !keyed) {
      direct_failure(msgno::SEGMENT_NOT_ON_MATCH_PATH);
      return Step::Fail;
    }
    std::string unplaced;
    const int rows = (height > 0 ? std::min<int>(height, 25) : 25) - (line > 0 ? line - 1 : 0) - 4;
    if (!forms::generate_screens(offered, forms::Generated(generated), rows, screens, unplaced)) {
      insert_word(unplaced);
      direct_failure(msgno::FIELD_OFF_SCREEN);
      return Step::Fail;
    }
  } else {
    screens.push_back(lines);
  }
  Step result = ended;
  for (size_t k = 0; k < screens.size(); ++k) {
    // Screens after the first are marked as continuing, which puts 1 in their element so that they
    // belong to the same transaction. The first failure ends the statement.
    const Step one = crtform_screen(c, screens[k], options, line, width, height, ended, k > 0);
    if (one == Step::Fail) return Step::Fail;
  }
  return result;
}

StatementReader::Step StatementReader::crtform_screen(const Context& c, const std::vector<std::string>& lines,
                                                      int16_t options, int16_t line, int16_t width, int16_t height,
                                                      Step ended, bool continues) {
  ++crtforms_;
  // The count runs over the whole procedure, and each generated screen counts as one.
  if (crtforms_ > 64) {
    direct_failure(msgno::TOO_MANY_SCREENS);
    return Step::Fail;
  }
  // The screen's layout: rows at the LINE option (or the first row), the
  // fields looked up among the description's, on a screen of HEIGHT rows
  // and WIDTH columns (the terminal's 25 and 80 at most).
  const int rows = height > 0 ? std::min<int>(height, 25) : 25, columns = width > 0 ? std::min<int>(width, 80) : 80;
  // The layout reader knows nothing of the file; it asks for each name through this function. The
  // display length is set only for a field that was found.
  const forms::Resolver resolve = [&](const std::string& name) {
    forms::FieldInfo info;
    info.number = find_field(name);
    if (info.number > 0) {
      info.length =
          ld<int16_t>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(info.number)) + recdes::DESCRIPTOR_DISPLAY_LENGTH, 2));
    }
    return info;
  };
  forms::Screen screen;
  forms::Error error;
  if (!forms::read_rows(lines, rows, columns, line > 0 ? line - 1 : 0, resolve,
                        screen, error)) {
    // The screen's number goes into the message only from the second screen on; for the first, 0
    // is passed.
    const std::string insert = forms::error_insert(error, crtforms_ > 1 ? crtforms_ : 0);
    std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
    const size_t n = std::min<size_t>(insert.size(), currnt::MESSAGE_INSERT.len);
    std::memcpy(currnt::MESSAGE_INSERT.ptr(), insert.data(), n);
    currnt::INSERT_LENGTH.put(int32_t(n));
    direct_failure(error.message);
    return Step::Fail;
  }
  // The screen's lines go to the screen store; the element names the
  // screen by its number.
  if (crtforms_ == 1) forms::store_set_up();
  // Taken before the screen is stored, so it is the place where this screen will begin. The
  // control entry further down needs that value, not the one after storing.
  const int32_t stored_at = headcm::BYTES_IN_USE.get();
  if (!forms::store_screen(crtforms_, lines, line, options, width, height)) {
    direct_failure(msgno::SYSPRINT_NOT_HERE);
    return Step::Fail;
  }
  // The stored screen is read again into its field table.
  forms::Screen stored;
  forms::Error stored_error;
  forms::FieldTable table;
  if (!forms::read_rows(forms::stored_screen(crtforms_), rows, columns, line > 0 ? line - 1 : 0, resolve, stored,
                        stored_error)) {
    direct_failure(msgno::FIELD_REFERENCE_ERROR);
    return Step::Fail;
  }
  if (!table.build(stored)) {
    direct_failure(msgno::WORK_AREA_NO_MEMORY);
    return Step::Fail;
  }
  // Every field the screen names is marked used, and its segment (those
  // shown only too: their values come from the database).
  for (int32_t k = 1; k <= table.count(); ++k) {
    // Table entries without a positive field number have no field to mark and are passed over.
    const int16_t field = crtfields::FIELD_NUMBER.get(table.entry(k));
    if (field <= 0) continue;
    int16_t bit = field;
    if (field <= 3072) ONEBIT(&bit, gtest::FIELD_USE_MAP.ptr());
    int16_t seg = int16_t(segment_of_field(field));
    if (seg > 0) ONEBIT(&seg, levcm::USED_SEGMENTS.ptr());
  }
  // The screen's input control entry follows the form lists before it:
  // 1, 5, 1, 7, 1, 0, the width, 0, 6 and the screen's place in the store
  // plus 10; the store keeps where it is and the statement's number.
  const int32_t control = form_words_ + 1;
  {
    namespace crt = share::crt;
    const uint32_t start_byte = kFormListStart + 2 * uint32_t(form_words_);
    // The room is secured before the pointer is taken, because this call may move the list to
    // another block.
    if (!form_list_room(start_byte + 2 * crt::ENTRY_WORDS)) return Step::Fail;
    uint8_t* entry = block_ptr(Blk::CTLSTR, start_byte, 2 * crt::ENTRY_WORDS);
    for (size_t i = 0; i < std::size(crt::ENTRY_LEAD); ++i) st<int16_t>(entry + 2 * i, crt::ENTRY_LEAD[i]);
    crt::ENTRY_WIDTH.set(entry, int16_t(width > 0 ? width : 80));
    crt::ENTRY_GIVEN.set(entry, 0);
    crt::ENTRY_STATE.set(entry, crt::STATE_COMPILED);
    crt::ENTRY_NINTH.set(entry, crt::NINTH_COMPILED);
    crt::ENTRY_PLACE.set(entry, int16_t(stored_at + crt::PLACE_BIAS));
    headcm::CONTROL_ENTRY.put(control);
    headcm::STATEMENT_NUMBER.put(crtforms_);
    // The entry is counted in at once, so the field list compiled next lands directly behind it
    // and the two lie together in the control list.
    form_words_ += int32_t(crt::ENTRY_WORDS);
    st<int32_t>(block_ptr(Blk::CTLSTR, kFormListLength, 4), form_words_);
  }
  // Then the screen's fields, compiled from the field-list text as a
  // FIXFORM's are.
  const auto name = [](int32_t f) {
    return trim(std::string(reinterpret_cast<const char*>(recdes::field_name(uint32_t(f)).ptr()), recdes::NAME_BYTES));
  };
  // A file with record types has a field of that very name (an
  // abbreviation of a longer name does not count).
  const int32_t record_type = find_field(forms::kRecordTypeField);
  const bool record_types = record_type > 0 && name(record_type) == forms::kRecordTypeField;
  if (!crtform_field_list(forms::field_list_text(stored, table, name, record_types))) return Step::Fail;
  // The table is needed for the field-list text just above and is released once that text has been
  // compiled.
  table.release();
  ++forms_;
  crtstr::INPUT_FORMS.put(int16_t(forms_));
  const int16_t kind = variant(c, K_CRTFORM, K_CRTFORM_MATCH, K_CRTFORM_NOMATCH);
  // A screen on the TOP case's main line, before any MATCH and while the
  // transactions still come from the terminal, makes the procedure read
  // its transactions from screen forms (a later DATA ON keeps that).
  if (c.side == Side::Main && cases_.empty() && !case_open_ && !matched_ && recdes::SOURCE_MODE.get() == 3)
    recdes::SOURCE_MODE.put(4);
  // Word 4: 1 for a further screen of the same transaction; word 6 the
  // screen's control word; word 10 its number.
  std::vector<int16_t> e = {kind, int16_t(c.side == Side::Main ? 0 : c.segment), int16_t(forms_), int16_t(continues ? 1 : 0),
                            options, int16_t(control), line, width, height, int16_t(crtforms_)};
  // The element has ten words, like that of the other forms, and the same rule applies: the first
  // form on the TOP case's main line goes into the reserved slot instead of being appended.
  const int slot = work_.header_size() + 1;
  if (forms_ == 1 && c.side == Side::Main && cases_.empty() && !no_slot_ && work_.word(slot) == K_NO_FORM) {
    for (int i = 0; i < 10; ++i) work_.set_word(slot + i, e[size_t(i)]);
    return ended;
  }
  if (work_.word(slot) == K_NO_FORM) work_.set_word(slot, K_NULL_FORM);
  return append_both(e, c, K_CRTFORM_NOMATCH) ? ended : Step::Fail;
}

// Compiles a generated text with the scanner's own line area, and so must leave that area, the
// current word and the scan position as they were, whether it succeeds or not. Entries are built
// locally and copied to the control list at the end.
bool StatementReader::crtform_field_list(const std::vector<std::string>& text) {
  using SetelmFn = void(uint8_t*, int32_t*, const int32_t*, const int32_t*, int32_t*);
  auto* setelm = host::bind_reported<SetelmFn>("SETELM", "QNSHARE");
  if (setelm == nullptr) return false;
  std::vector<int16_t> entries;
  int column = 0;  // 0-based, in the current row
  int32_t status = 0;
  // The status stays in the outer variable so that the caller can pass the builder's own message
  // on. A refused entry is taken off again.
  auto place = [&](int32_t code, int32_t second) {
    entries.resize(entries.size() + 2);
    int32_t position = int32_t(entries.size()) - 1;
    setelm(reinterpret_cast<uint8_t*>(entries.data()), &position, &code, &second, &status);
    if (status != 0) entries.resize(entries.size() - 2);
    return status == 0;
  };
  auto use = [&](int32_t field) {
    int16_t bit = int16_t(field);
    if (field <= 3072) ONEBIT(&bit, gtest::FIELD_USE_MAP.ptr());
    int16_t seg = int16_t(segment_of_field(field));
    if (seg > 0) ONEBIT(&seg, levcm::USED_SEGMENTS.ptr());
  };
  // The text goes through the current-line area, which is the statement's
  // own: it is put back afterwards.
  std::vector<uint8_t> saved_area(currnt::LINE_AREA.ptr(), currnt::LINE_AREA.ptr() + currnt::LINE_AREA.len);
  std::vector<uint8_t> saved_word(currnt::CURRENT_WORD.ptr(), currnt::CURRENT_WORD.ptr() + currnt::CURRENT_WORD.len);
  const int32_t saved_length = currnt::WORD_LENGTH.get(), saved_left = currnt::CHARS_LEFT_32.get(),
                saved_position = currnt::SCAN_POSITION_32.get();
  std::string failed_name;
  int32_t failure = 0;
  for (const std::string& l : text) {
    std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
    std::memcpy(currnt::LINE_AREA.ptr(), l.data(), std::min(l.size(), size_t(currnt::LINE_AREA.len)));
    const std::string area(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr()), forms::kFieldListLine);
    std::vector<std::string> words;
    // Splits the line at blanks. At the last word the search finds no blank, and the line's size
    // is used as its end.
    for (size_t i = area.find_first_not_of(' '); i != std::string::npos; i = area.find_first_not_of(' ', i)) {
      const size_t e = std::min(area.find(' ', i), area.size());
      words.push_back(area.substr(i, e - i));
      i = e;
    }
    for (size_t w = 0; w < words.size() && failure == 0; ++w) {
      const std::string& word = words[w];
      if (word == "/" || word == "X1") {
        // The next row, or the column between two fields: FIXFORM's items.
        const FieldItem item = parse_field_item(word);
        const bool next_row = item.kind == ItemKind::NextRecord;
        if (!place(next_row ? ctlstr::FORM_NEXT_RECORD : ctlstr::FORM_COLUMN_MOVE, next_row ? 0 : item.length)) {
          failure = status;
          break;
        }
        // The column must follow every move, since later moves are given relative to it; a new row
        // starts again at 0.
        column = next_row ? 0 : column + item.length;
        continue;
      }
      const int32_t field = find_field(word);
      if (field <= 0) {
        failed_name = word;
        failure = msgno::FIELD_REFERENCE_ERROR;
        break;
      }
      int width = 0, at = 0;
      // A field may be followed by a word holding its width and column. That word is used up
      // together with the field, hence the extra step of the index.
      if (w + 1 < words.size() && forms::read_width_column(words[w + 1], width, at)) {
        ++w;
        // The field at its column: a move there from where the list stands.
        if (at - 1 != column && !place(ctlstr::FORM_COLUMN_MOVE, at - 1 - column)) {
          failure = status;
          break;
        }
        // Columns in the text count from 1. With the list standing at 10 and a field of width 6 at
        // column 15, the move is 14 - 10 = 4 and the list then stands at 20. The negative code
        // asks for fixed placement, as in FIXFORM.
        if (!place(-field, width)) {
          failed_name = word;
          failure = status;
          break;
        }
        column = at - 1 + width;
      } else if (!place(field, 0)) {
        // A field with no place on the screen (the record type).
        failed_name = word;
        failure = status;
        break;
      }
      use(field);
    }
    if (failure != 0) break;
  }
  // Put back before any failure is reported, so the message is given against the user's own
  // statement and not the generated text.
  std::memcpy(currnt::LINE_AREA.ptr(), saved_area.data(), saved_area.size());
  std::memcpy(currnt::CURRENT_WORD.ptr(), saved_word.data(), saved_word.size());
  currnt::WORD_LENGTH.put(saved_length);
  currnt::CHARS_LEFT_32.put(saved_left);
  currnt::SCAN_POSITION_32.put(saved_position);
  if (failure != 0) {
    // Only failures tied to a field have a name to show; for a refused move or row change the
    // insert is left alone.
    if (!failed_name.empty()) insert_word(failed_name);
    direct_failure(failure);
    return false;
  }
  entries.insert(entries.end(), {kListEnd, 0});
  // form_words_ already includes the screen's control entry, so the list begins right after it.
  const uint32_t start_byte = kFormListStart + 2 * uint32_t(form_words_);
  if (!form_list_room(start_byte + 2 * uint32_t(entries.size()))) return false;
  uint8_t* list = block_ptr(Blk::CTLSTR, start_byte, uint32_t(2 * entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) st<int16_t>(list + 2 * i, entries[i]);
  form_words_ += int32_t(entries.size());
  // The stored length has to follow every addition, as it gives the end of all lists together.
  st<int32_t>(block_ptr(Blk::CTLSTR, kFormListLength, 4), form_words_);
  return true;
}

}  // namespace qn::modify
