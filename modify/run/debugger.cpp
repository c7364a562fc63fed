/*
 * Runs a line-mode command debugger over a procedure that is described through callbacks. DBGENT
 * is the entry: mode 0 resets, mode 2 tests one element against the step request and the
 * breakpoints, and other modes run a command text. A stop leads into command_loop, which passes
 * text through run_text to command, and from there to the listing routines or to DBGAT. DBGLOC
 * turns typed locations into numbers, and output leaves through DBGOUT and DBGMSG. The breakpoint
 * table and current position live in the shared flycm block, the rest in DebugState. The mode 0
 * call must come first, since it sets the ddnames.
 */
#include "debugger.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/flycm.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/filedef.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/recio.h"
#include "qn/screen_services.h"
#include "qn/share_input.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/field_names.h"
#include "echo.h"
#include "qn/field_text.h"

namespace qn::modify {

namespace {

// The callbacks installed by debug_procedure. Several may be empty, so the code tests them before
// calling.
DebugProcedure procedure;

// State kept between calls: the step request, the case at the last
// return, and whether the command input has ended.
struct DebugState {
  // Set by STEP and cleared by the next stops_at, so one STEP gives one stop.
  int step = 0;
  // A start value meant to differ from real case numbers, so that the first case reached counts as
  // newly entered.
  int32_t last_case = -999;
  // Once true, mode 2 calls no longer stop; only a mode 0 call or debug_procedure clears it.
  bool input_ended = false;
  // 1 after QUIT and 0 otherwise; DBGENT hands it to its caller.
  int32_t result = 0;
  bool returning = false;
};
DebugState& state() {
  static DebugState s;
  return s;
}

// Indexed by message number minus one, so the order of the entries must match the numbers passed
// to message().
constexpr const char* kMessages[] = {
    "DEBUG01  UNKNOWN DEBUG COMMAND:", "DEBUG02  UNKNOWN FIELD NAME:", "DEBUG03  NO MODIFY TOKEN AT:",
    "DEBUG04  NOT IN A PERFORM:", "DEBUG05  UNKNOWN OPTION:"};

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

void put_line(const uint8_t* ddname, const std::string& line) {
  const int16_t n = int16_t(std::min<size_t>(line.size(), 132));
  int16_t rc = 0;
  PUTREC(&n, ddname, reinterpret_cast<const uint8_t*>(line.data()), &rc);
}

void out(const std::string& text) {
  const int16_t n = int16_t(std::min<size_t>(text.size(), 80));
  DBGOUT(reinterpret_cast<const uint8_t*>(text.data()), &n);
}

void message(int16_t number, const std::string& text) {
  const int16_t n = int16_t(std::min<size_t>(text.size(), 40));
  DBGMSG(&number, reinterpret_cast<const uint8_t*>(text.data()), &n);
}

// Packs the case into the low half and the element into the high half: case 2, element 5 gives
// 0x00050002. The casts through uint16_t keep the sign bits of a -1 case from spilling into the
// element half.
int32_t location(int16_t c, int16_t e) { return int32_t(uint32_t(uint16_t(c)) | (uint32_t(uint16_t(e)) << 16)); }
// The cast back to int16_t restores -1, the value for "all", from 0xFFFF.
int16_t case_half(int32_t l) { return int16_t(uint32_t(l) & 0xFFFF); }
int16_t element_half(int32_t l) { return int16_t(uint32_t(l) >> 16); }

// The ddnames are defined on the terminal unless the user defined them.
bool define_ddnames() {
  for (const uint8_t* dd : {flycm::OUTPUT_DDNAME.ptr(), flycm::INPUT_DDNAME.ptr()}) {
    int16_t flag = 0;
    QFDEF(dd, &flag);
    // A nonzero flag leaves the existing definition alone.
    if (flag != 0) continue;
    std::string words = "FILEDEF " + std::string(reinterpret_cast<const char*>(dd), 8) + "TERM    ????????";
    int32_t rc = 0;
    OPCALL(reinterpret_cast<const uint8_t*>(words.data()), &rc);
    // Only the low 16 bits of the return code decide. On failure DBGENT records state -1, and the
    // debugger stays off until the next reset.
    if ((rc & 0xFFFF) != 0) {
      int32_t n = msgno::DEBUG_FILES_NOT_DEFINED;
      ERRMSG(&n);
      return false;
    }
  }
  return true;
}

int16_t descriptor_word(int32_t n, uint32_t at) {
  return ld<int16_t>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)) + at, 2));
}

// Right-aligns a number in a fixed column: 42 in width 4 gives two blanks and "42", while 12345
// gives "****" rather than pushing later columns out of line.
std::string right(int32_t v, int width) {
  std::string t = std::to_string(v);
  if (int(t.size()) > width) return std::string(size_t(width), '*');
  return std::string(size_t(width) - t.size(), ' ') + t;
}

// The LIST line of field n: the column before the number (blank for a
// database field, " | " beyond), the number, the name (a longer one shows
// ">" in its twelfth place), the display format, ACTV when the field is
// present in the transaction, and the transaction and database values.
void list_line(int32_t n) {
  std::string name(reinterpret_cast<const char*>(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)), 12)), 12);
  int16_t len = 0;
  (void)len;
  std::string format(reinterpret_cast<const char*>(
                         block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(n)) + recdes::DESCRIPTOR_FORMAT, 8)),
                     8);
  const uint8_t* present = parms::PRESENT_FIELDS.ptr();
  // One bit per field, highest bit first: field 10 is tested with 0x40 in the second byte.
  const bool active = (present[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0;
  // The upper bound of 17 keeps the gap below from going negative, which would become a huge count
  // when converted to size_t.
  const int display = std::clamp<int>(descriptor_word(n, recdes::DESCRIPTOR_DISPLAY_LENGTH), 0, 17);
  std::string t = field_text(n, linrec::LOAD_AREA.ptr()), d = field_text(n, datrec::LOAD_AREA.ptr());
  const int16_t type = descriptor_word(n, recdes::DESCRIPTOR_TYPE);
  // Blanks after the transaction value so that the " D:" column lines up: a display length of 8
  // leaves a gap of 9.
  int gap = 17 - display;
  // Type 6 is shown as a 16-character text whatever its own format says, so both values are cut to
  // 16.
  if (type == 6) {
    format = "A16     ";
    t.resize(std::min<size_t>(t.size(), 16));
    d.resize(std::min<size_t>(d.size(), 16));
    gap = 0;
  }
  const std::string line = std::string(n > recdes::OWN_FIELDS.get() ? " | " : "   ") + right(n, 4) + " " + name +
                           " " + format + " " + (active ? "ACTV" : "NACT") + " T:" + t + std::string(size_t(gap), ' ') +
                           " D:" + d;
  out(line);
}

// Turns a word into a field number, or 0 if there is no such field. Up to five digits are taken as
// a number, which keeps stoi within range; anything else goes to the name lookup.
int32_t field_of(const std::string& w) {
  if (!w.empty() && w.find_first_not_of("0123456789") == std::string::npos && w.size() <= 5) {
    const int32_t n = std::stoi(w);
    return n >= 1 && n <= recdes::FIELD_COUNT.get() ? n : 0;
  }
  int16_t len = int16_t(std::min<size_t>(w.size(), 66)), context = 0;
  int32_t f = 0;
  FLDNAM(&len, reinterpret_cast<const uint8_t*>(w.data()), &f, &context);
  // The looked-up number is range-checked as well, because list_line uses it to address a
  // descriptor without a further test.
  return f >= 1 && f <= recdes::FIELD_COUNT.get() ? f : 0;
}

// LIST: "*" all fields, "R.*" the database fields, a field name or number,
// two joined by "*" a range.
void list(const std::string& argument) {
  // Words are handled from left to right, so lines for earlier words are already out when a bad
  // word ends the command. An empty argument lists nothing.
  size_t at = 0;
  while (at < argument.size()) {
    const size_t first = argument.find_first_not_of(' ', at);
    if (first == std::string::npos) break;
    // find gives the largest size_t when there is no further blank, so min then picks the end of
    // the text.
    const size_t end = std::min(argument.find(' ', first), argument.size());
    const std::string w = argument.substr(first, end - first);
    at = end;
    int32_t from = 0, to = 0;
    if (w == "*") {
      from = 1, to = recdes::FIELD_COUNT.get();
    } else if (w == "R.*") {
      from = 1, to = recdes::OWN_FIELDS.get();
    } else if (const size_t star = w.find('*'); star != std::string::npos && star > 0 && star + 1 < w.size()) {
      // "3*7" gives fields 3 to 7. A range typed backwards, such as "7*3", passes the checks but
      // prints nothing, as the loop below never starts.
      from = field_of(w.substr(0, star));
      to = field_of(w.substr(star + 1));
      // One unknown end voids the range, and the message then shows the whole word.
      if (from == 0 || to == 0) from = to = 0;
    } else {
      from = to = field_of(w);
    }
    if (from == 0) {
      message(2, w);
      return;
    }
    for (int32_t n = from; n <= to; ++n) list_line(n);
  }
}

// The display of the element at position p of the current case; its
// length in words, 0 at the end of the case or on an error.
int32_t element_line(int32_t p) {
  // Without these three callbacks nothing can be shown, and 0 tells disassemble to stop.
  if (!procedure.word_at || !procedure.length_of || !procedure.case_end) return 0;
  if (p >= procedure.case_end()) {
    out("END OF CASE");
    return 0;
  }
  const int16_t kind = procedure.word_at(p);
  // The kind is checked before it is used to find a length or a name.
  if (kind < 1 || kind > 83) {
    message(3, std::to_string(p));
    return 0;
  }
  const int32_t length = procedure.length_of(kind);
  std::string name = procedure.has_cases && procedure.case_name ? procedure.case_name() : "NO  CASES   ";
  std::string list = procedure.list_of ? procedure.list_of(p) : std::string();
  // The number in parentheses is where the next element starts: an element at 10 with length 4
  // shows 10 and then 14.
  out(" " + padded(name, 12) + ":" + right(p, 4) + " (" + right(p + length, 4) + ")    " + padded(list, 19) + " " +
      padded(echo_kind_name(kind), 16));
  // A negative length is turned into 0, so the walk in disassemble ends instead of running
  // backwards.
  return length > 0 ? length : 0;
}

// DISA: elements of the current case from a location, TO of them (1 by
// default), or the whole case for "$:*".
void disassemble(const std::string& argument) {
  const size_t open = argument.find('(');
  std::string where = argument.substr(0, open);
  while (!where.empty() && where.back() == ' ') where.pop_back();
  int32_t count = 1;
  if (open != std::string::npos) {
    const std::string options = argument.substr(open + 1);
    // The blank after TO is part of the search, so "$ (TO 3" gives a count of 3, while "(TO" with
    // nothing after it is reported as an unknown option.
    const size_t to = options.find("TO ");
    const std::string rest = to == std::string::npos ? std::string() : options.substr(to + 3);
    const std::string digits = rest.substr(0, rest.find(' '));
    if (to == std::string::npos || digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      message(5, options);
      return;
    }
    count = std::stoi(digits);
  }
  int16_t c = 0, e = 0, status = 0;
  const int16_t n = int16_t(where.size());
  DBGLOC(&n, reinterpret_cast<const uint8_t*>(where.data()), &c, &e, &status);
  // DBGLOC has already written the message.
  if (status == 0) return;
  int32_t p = e;
  if (e == -1) {
    // A whole case: from its first element.
    p = procedure.first_element ? procedure.first_element(c) : 1;
    // Only an upper bound; the walk normally ends when element_line returns 0 at the end of the
    // case.
    count = 0x7FFF;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = element_line(p);
    if (length == 0) break;
    p += length;
  }
}

// INFO: the counts line, and with the option AT the breakpoints.
void info(const std::string& argument) {
  // The total size is the highest position plus length over the fields, not a sum of lengths, so
  // overlapping fields are not counted twice.
  int32_t size = 0;
  for (int32_t n = 1; n <= recdes::FIELD_COUNT.get(); ++n)
    size = std::max<int32_t>(size, descriptor_word(n, recdes::DESCRIPTOR_POSITION) + descriptor_word(n, recdes::DESCRIPTOR_LENGTH));
  const size_t open = argument.find('(');
  std::string options = open == std::string::npos ? std::string() : argument.substr(open + 1);
  // The counts line is the default when no option is given. "INFO (AT" leaves it out, and "INFO (?
  // AT" shows both.
  bool at_option = false, seg_option = false, counts = options.find_first_not_of(' ') == std::string::npos;
  for (size_t p = 0; p < options.size();) {
    const size_t first = options.find_first_not_of(' ', p);
    if (first == std::string::npos) break;
    const size_t end = std::min(options.find(' ', first), options.size());
    const std::string w = options.substr(first, end - first);
    p = end;
    if (w == "AT") at_option = true;
    else if (w == "SEG") seg_option = true;
    else if (w == "?") counts = true;
    else {
      // Options are all read before anything is written, so an unknown one means no INFO output at
      // all.
      message(5, w);
      return;
    }
  }
  if (counts)
    out("  DATABASE FIELDS:" + right(recdes::OWN_FIELDS.get(), 4) + "  ALL FIELDS:" + right(recdes::FIELD_COUNT.get(), 4) +
        " TOTAL SIZE:" + right(size, 5));
  if (at_option) {
    // The stored count is clamped so that the loop stays within the breakpoint table.
    const int32_t count = std::clamp<int32_t>(flycm::BREAKPOINT_COUNT.get(), 0, int32_t(flycm::MAX_BREAKPOINTS));
    for (int32_t b = 1; b <= count; ++b) {
      const int16_t e = flycm::BREAKPOINT_ELEMENT.at(uint32_t(b)).get();
      const int16_t c = flycm::BREAKPOINT_CASE.at(uint32_t(b)).get();
      const std::string text(reinterpret_cast<const char*>(flycm::breakpoint_text(uint32_t(b)).ptr()), 40);
      std::string name = !procedure.has_cases ? "NO  CASES   " : c == -1 ? "           *" : right(c, 12);
      out(name + (e == -1 ? std::string(":*       ") + text : ":" + right(e, 5) + "  " + text));
    }
  }
  if (seg_option) {
    // The last match's outcome, then each segment: a current instance or
    // not, and whether its walk ends there.
    static const char* const kOutcomes[] = {"MATCHED   ", "NOMATCHED ", "NO CHILD  ", "END CHAIN "};
    const int32_t outcome = filsts::RETRIEVAL_OUTCOME.get();
    // Outcomes 0 to 3 index the table; other values are shown as "PREM EOF".
    out(std::string("  LAST MATCH RESULT:") + (outcome >= 0 && outcome <= 3 ? kOutcomes[outcome] : "PREM EOF  "));
    const int32_t segments = std::clamp<int32_t>(levcm::SEGMENT_COUNT.get(), 0, 64);
    const uint8_t* current = parms::PROCESS_SEGMENTS.ptr();
    for (int32_t g = 1; g <= segments; ++g) {
      const std::string name(
          reinterpret_cast<const char*>(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(g)) + levcm::SEGMENT_NAME, 8)), 8);
      const bool active = (current[(g - 1) / 8] & (0x80 >> ((g - 1) % 8))) != 0;
      const bool exits = (linkt::FLAGS.at(uint32_t(g)).get() & 0x20) != 0;
      out("  " + name + "  " + (active ? "ACTV" : "NACT") + "  " + (exits ? "EXIT" : "CONT"));
    }
  }
}

// One command; false when the run is to go on or end (the loop returns).
bool command(const std::string& text) {
  DebugState& s = state();
  const size_t blank = text.find(' ');
  std::string w = text.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  static const char* const kCommands[] = {"LIST", "DISA", "INFO", "AT", "?", "GO", "QUIT", "OFF", "TYPE", "FLIP", "STEP"};
  static const char* const kKeys[] = {"?", "LIST", "QUIT", "FLIP", "GO", "", "", "STEP", "AT", ""};
  // "!" and a number from 1 to 10 stand for a command from kKeys: "!8" is STEP. An empty entry, or
  // a number out of range, is reported as unknown. The two-digit limit keeps stoi small.
  if (w.size() > 1 && w[0] == '!') {
    const std::string digits = w.substr(1);
    const int key = digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos
                        ? std::stoi(digits)
                        : 0;
    w = key >= 1 && key <= 10 ? kKeys[key - 1] : "";
    if (w.empty()) {
      message(1, text);
      return true;
    }
  }
  // A command may be shortened to its first letters. No two entries begin with the same letter, so
  // "L" is enough for LIST; a new command that shares a first letter would make table order
  // matter.
  const char* chosen = nullptr;
  if (!w.empty() && w.size() <= 4)
    for (const char* c : kCommands)
      if (std::strncmp(c, w.c_str(), w.size()) == 0 && std::strlen(c) >= w.size()) {
        chosen = c;
        break;
      }
  if (chosen == nullptr) {
    message(1, text);
    return true;
  }
  const std::string name = chosen;
  const int16_t n = int16_t(std::min<size_t>(argument.size(), 80));
  const uint8_t* a = reinterpret_cast<const uint8_t*>(argument.data());
  if (name == "LIST") {
    list(argument);
  } else if (name == "DISA") {
    disassemble(argument);
  } else if (name == "INFO") {
    info(argument);
  } else if (name == "AT" || name == "OFF") {
    // DBGAT serves both commands: kind 1 sets a breakpoint, kind 2 removes.
    const int16_t kind = name == "AT" ? 1 : 2;
    DBGAT(&n, a, &kind);
  } else if (name == "?") {
    // The help texts are not installed with this system.
    out("Help file not found");
  } else if (name == "GO") {
    s.result = 0;
    // False unwinds run_text and command_loop, so commands still waiting in the same text are
    // dropped.
    return false;
  } else if (name == "QUIT") {
    s.result = 1;
    return false;
  } else if (name == "STEP") {
    // The stop itself happens in the next mode 2 call, whatever element that is.
    s.step = 1;
    s.result = 0;
    return false;
  } else if (name == "FLIP") {
    // The user's screen until a key, then a clear screen for the debugger.
    MOVSCN();
    CRTCLR();
  } else if (name == "TYPE") {
    out(argument);
  }
  return true;
}

// Runs the commands of a text separated by ";"; false when the run goes on.
bool run_text(std::string text) {
  // Splits at each ";" and skips blank pieces. The split comes before AT is parsed, so "AT $ /LIST
  // 1;GO" stores "LIST 1" with the breakpoint and then runs GO at once.
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(';', at), text.size());
    std::string c = text.substr(at, end - at);
    at = end + 1;
    const size_t first = c.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    c = c.substr(first);
    while (!c.empty() && c.back() == ' ') c.pop_back();
    if (!command(c)) return false;
  }
  return true;
}

// The command loop: the text, then lines read after the prompt.
void command_loop(const std::string& text) {
  DebugState& s = state();
  // If the given text already resumes or ends the run, no prompt appears. A blank text goes
  // straight to the prompt.
  if (!run_text(text)) return;
  for (;;) {
    if (s.input_ended) {
      s.result = 0;
      return;
    }
    out(" DEBUG: ");
    uint8_t line[256];
    // Bytes the read does not fill count as blanks and are trimmed below.
    std::memset(line, ' ', sizeof line);
    int16_t n = 0, rc = 0;
    GETREC(&n, flycm::INPUT_DDNAME.ptr(), line, &rc);
    // A return code with data present is not taken as the end of input; the line is still run.
    if (rc != 0 && n <= 0) {
      // No more commands: the run goes on without stopping again.
      s.input_ended = true;
      s.result = 0;
      return;
    }
    // The length is bounded before it indexes the buffer.
    n = std::clamp<int16_t>(n, 0, int16_t(sizeof line));
    while (n > 0 && line[n - 1] == ' ') --n;
    std::string typed(reinterpret_cast<const char*>(line), size_t(n));
    if (n > 80) {
      // A command line longer than the buffer is not run, cut or whole.
      message(1, typed.substr(0, 40));
      continue;
    }
    // Command names are matched in capitals only. This folds typed lines; text passed in through
    // DBGENT is compared as it stands.
    for (char& ch : typed)
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    if (!run_text(typed)) return;
  }
}

bool stops_at(int32_t current_case, int32_t element) {
  DebugState& s = state();
  if (s.step != 0) {
    // Cleared before the loop runs, because a STEP typed there must stay armed for the next
    // element. A stepped element stops without a look at the breakpoints, so their texts are not
    // run.
    s.step = 0;
    element_line(element);
    command_loop(std::string());
    return true;
  }
  const int32_t count = std::clamp<int32_t>(flycm::BREAKPOINT_COUNT.get(), 0, int32_t(flycm::MAX_BREAKPOINTS));
  const bool cases = procedure.has_cases;
  for (int32_t b = 1; b <= count; ++b) {
    const int16_t c = flycm::BREAKPOINT_CASE.at(uint32_t(b)).get();
    const int16_t e = flycm::BREAKPOINT_ELEMENT.at(uint32_t(b)).get();
    // Element -1 matches the whole case, and case -1 with element -1 matches everywhere. Element 0
    // means entry to a case: with last_case 2 and current case 3, a breakpoint at 3:0 hits now but
    // not on the next element of case 3. Without cases, the element alone can decide.
    bool hit = (c == -1 && e == -1) || (!cases && e == -1) || (c == current_case && e == -1) ||
               (c == -1 && e == 0 && current_case != s.last_case) || (!cases && e == element) ||
               (c == current_case && e == element) ||
               (c == current_case && e == 0 && current_case != s.last_case);
    if (hit) {
      // The text is copied first, since a command it runs, such as OFF, may move or remove this
      // table entry.
      const std::string t(reinterpret_cast<const char*>(flycm::breakpoint_text(uint32_t(b)).ptr()), 40);
      element_line(element);
      command_loop(t);
      return true;
    }
  }
  return false;
}

}  // namespace

// Installs the callbacks and starts with fresh state, which drops a pending step and an earlier
// end of input. The breakpoint table is not touched.
void debug_procedure(const DebugProcedure& p) {
  procedure = p;
  state() = DebugState{};
}

}  // namespace qn::modify

using namespace qn;
using namespace qn::modify;

// The entry point for the running program. The result is 1 only when QUIT was given during this
// call; otherwise it is 0.
QN_EXPORT void DBGENT(const int16_t* mode, const int16_t* length, const uint8_t* text, const int16_t* case_number,
                      const int32_t* element, int32_t* result) {
  DebugState& s = state();
  *result = 0;
  // With the switch off even the mode 0 reset is skipped.
  if (crtstr::SOURCE_MAP_SWITCH.get() == 0) return;
  if (*mode == 0) {
    // Ddnames are 8 bytes, padded with blanks and without a terminator. The names standing here at
    // the first later call are the ones define_ddnames uses.
    std::memcpy(flycm::INPUT_DDNAME.ptr(), "HLITERM ", 8);
    std::memcpy(flycm::OUTPUT_DDNAME.ptr(), "HLIPRINT", 8);
    // State 0 makes the next call define the ddnames, 1 means they are ready, and -1 keeps the
    // debugger off until the next reset.
    flycm::DEBUGGER_STATE.put(0);
    flycm::CURRENT_CASE.put(0);
    flycm::CURRENT_ELEMENT.put(0);
    flycm::BREAKPOINT_COUNT.put(0);
    // The full-screen window is not part of this debugger: line mode.
    flycm::WINDOW_MODE.put(0);
    s.step = 0;
    s.input_ended = false;
    return;
  }
  if (flycm::DEBUGGER_STATE.get() == -1) return;
  if (flycm::DEBUGGER_STATE.get() != 1) {
    if (!define_ddnames()) {
      flycm::DEBUGGER_STATE.put(-1);
      return;
    }
    flycm::DEBUGGER_STATE.put(1);
    s.last_case = -999;
  }
  // Clears the result of an earlier call, so an old QUIT is not reported again when nothing stops
  // here.
  s.result = 0;
  if (*mode == 2) {
    // The position must be stored before stops_at runs, because DBGLOC reads it to resolve "$" in
    // commands given at the stop.
    flycm::CURRENT_CASE.put(*case_number);
    flycm::CURRENT_ELEMENT.put(*element);
    const bool stopped = !s.input_ended && stops_at(*case_number, *element);
    (void)stopped;
  } else {
    // A null length counts as an empty text.
    const int16_t n = std::clamp<int16_t>(length ? *length : 0, 0, 80);
    command_loop(std::string(reinterpret_cast<const char*>(text), size_t(n)));
  }
  // Updated only after the stop test; earlier, the comparison that detects entry to a new case
  // would never succeed.
  s.last_case = flycm::CURRENT_CASE.get();
  *result = s.result;
}

// Parses "case:element", where -1 stands for all: "$" is the current position, "$:*" the whole
// current case, "*:12" gives -1 and 12. On failure it writes the message itself, leaves status 0
// and does not touch the two output numbers.
QN_EXPORT void DBGLOC(const int16_t* length, const uint8_t* text, int16_t* case_number, int16_t* element,
                      int16_t* status) {
  *status = 0;
  std::string t(reinterpret_cast<const char*>(text), size_t(std::clamp<int16_t>(*length, 0, 80)));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  const size_t colon = t.find(':');
  const std::string head = t.substr(0, colon);
  const std::string tail = colon == std::string::npos ? std::string() : t.substr(colon + 1);
  auto bad = [&] { message(3, t); };
  if (head.empty() || head.size() > 12) return bad();
  const bool cases = procedure.has_cases;
  int32_t c = 0, e = 0;
  if (head == "$") {
    c = cases ? flycm::CURRENT_CASE.get() : 1;
    e = tail == "*" ? -1 : flycm::CURRENT_ELEMENT.get();
    // After "$" only "*" or nothing is accepted, not an element number.
    if (!tail.empty() && tail != "*") return bad();
  } else if (head == "*") {
    c = -1;
    e = -1;
    if (!tail.empty()) {
      if (tail.find_first_not_of("0123456789") != std::string::npos || tail.size() > 5) return bad();
      e = std::stoi(tail);
    }
  } else {
    if (cases) {
      // The name is padded to 12 characters before the lookup, and a result of 0 or less means
      // there is no such case. Without cases the name is not looked up and the number stays 0.
      c = procedure.case_named ? procedure.case_named(padded(head, 12).c_str()) : 0;
      if (c <= 0) return bad();
    }
    // A case alone: its first element, kept as element 0 of the case (the
    // stop on entering it).
    const int32_t first = 0;
    if (tail.empty()) {
      e = first;
    } else if (tail == "*") {
      e = -1;
    } else {
      if (tail.find_first_not_of("0123456789") != std::string::npos || tail.size() > 5) return bad();
      e = std::max(std::stoi(tail), first);
    }
    // Element 0 is put to this callback too, so it has to accept 0 for a case name alone to be
    // usable.
    if (e != -1 && procedure.is_element && !procedure.is_element(c, e)) return bad();
  }
  *case_number = int16_t(c);
  *element = int16_t(e);
  *status = 1;
}

// Sets, removes or lists breakpoints. A leading "?" lists them whatever the kind is.
QN_EXPORT void DBGAT(const int16_t* length, const uint8_t* text, const int16_t* kind) {
  std::string t(reinterpret_cast<const char*>(text), size_t(std::clamp<int16_t>(*length, 0, 80)));
  const size_t first = t.find_first_not_of(' ');
  t = first == std::string::npos ? std::string() : t.substr(first);
  const std::string where = t.substr(0, t.find(' '));
  if (!where.empty() && where[0] == '?') {
    const int32_t count = flycm::BREAKPOINT_COUNT.get();
    for (int32_t b = 1; b <= count; ++b) {
      const int32_t l = flycm::BREAKPOINT_LOCATION.at(uint32_t(b)).get();
      out("AT " + std::to_string(case_half(l)) + ":" + std::to_string(element_half(l)) + " " +
          std::string(reinterpret_cast<const char*>(flycm::breakpoint_text(uint32_t(b)).ptr()), 40));
    }
    return;
  }
  // The location word ends at a blank, "(" or "/".
  const size_t cut = t.find_first_of(" (/");
  const std::string word = t.substr(0, cut);
  int16_t c = 0, e = 0, status = 0;
  const int16_t n = int16_t(word.size());
  DBGLOC(&n, reinterpret_cast<const uint8_t*>(word.data()), &c, &e, &status);
  if (status == 0) return;
  const int32_t where_at = location(c, e);
  int32_t count = std::clamp<int32_t>(flycm::BREAKPOINT_COUNT.get(), 0, int32_t(flycm::MAX_BREAKPOINTS));
  if (*kind == 1) {
    // The command follows the first "(" or "/" and is cut or padded to 40 characters: "$ /LIST 5"
    // stores "LIST 5" and 34 blanks. With neither sign the text is blank, and a stop goes straight
    // to the prompt.
    const size_t open = t.find_first_of("(/");
    const std::string command = padded(open == std::string::npos ? std::string() : t.substr(open + 1), 40);
    // One entry per location: setting it again only replaces the text. As this search comes before
    // the limit check, it works with a full table too.
    for (int32_t b = 1; b <= count; ++b)
      if (flycm::BREAKPOINT_LOCATION.at(uint32_t(b)).get() == where_at) {
        std::memcpy(flycm::breakpoint_text(uint32_t(b)).ptr(), command.data(), 40);
        return;
      }
    if (count >= int32_t(flycm::MAX_BREAKPOINTS)) {
      put_line(flycm::OUTPUT_DDNAME.ptr(), padded(" MAXIMUM NUMBER OF ADSTOPS (10) EXC EEDED!", 80));
      return;
    }
    // Entries are numbered from 1, so the raised count is also the index of the new entry.
    ++count;
    flycm::BREAKPOINT_LOCATION.at(uint32_t(count)).put(where_at);
    std::memcpy(flycm::breakpoint_text(uint32_t(count)).ptr(), command.data(), 40);
    flycm::BREAKPOINT_COUNT.put(count);
    return;
  }
  // Clearing the count is enough, since the table is read only up to it.
  if (c == -1 && e == -1) {
    flycm::BREAKPOINT_COUNT.put(0);
    return;
  }
  for (int32_t b = 1; b <= count;) {
    const int32_t l = flycm::BREAKPOINT_LOCATION.at(uint32_t(b)).get();
    // Element -1 removes every breakpoint of the case. The case must match exactly, so "*:12"
    // removes only a breakpoint that was set as "*:12".
    if (case_half(l) == c && (element_half(l) == e || e == -1)) {
      // Later entries move down one place, which keeps their order. Subtracting BREAKPOINT_TEXT
      // goes from the text back to the start of the entry, so the location moves with it.
      for (int32_t m = b; m < count; ++m)
        std::memmove(flycm::breakpoint_text(uint32_t(m)).ptr() - flycm::BREAKPOINT_TEXT,
                     flycm::breakpoint_text(uint32_t(m + 1)).ptr() - flycm::BREAKPOINT_TEXT, flycm::BREAKPOINT_BYTES);
      --count;
      continue;  // the breakpoint moved into this place is examined too
    }
    ++b;
  }
  flycm::BREAKPOINT_COUNT.put(count);
}

QN_EXPORT void DBGMSG(const int16_t* number, const uint8_t* text, const int16_t* length) {
  const int16_t n = *number;
  // Guards the table index; other numbers write nothing.
  if (n < 1 || n > 5) return;
  const std::string arg(reinterpret_cast<const char*>(text), size_t(std::clamp<int16_t>(*length, 0, 40)));
  put_line(flycm::OUTPUT_DDNAME.ptr(), " " + padded(kMessages[n - 1], 40) + padded(arg, 40));
}

QN_EXPORT void DBGOUT(const uint8_t* text, const int16_t* length) {
  const int16_t n = std::clamp<int16_t>(*length, 0, 80);
  // The request holds for one line only: a 1 is put back to 0 by the next line written.
  if (flycm::CLEAR_BEFORE_LINE.get() == 1) flycm::CLEAR_BEFORE_LINE.put(0);
  // A leading blank and 80 characters of text, so each line is 81 bytes long.
  put_line(flycm::OUTPUT_DDNAME.ptr(), padded(" " + std::string(reinterpret_cast<const char*>(text), size_t(n)), 81));
}
