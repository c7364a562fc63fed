// CHKCMD: the engine's defaults, the CVT vector, the work directories and
// the command-line options of the start-up text; the help text of the "?"
// option; and the small exported services around them.
#include "qn/options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "options/options_imports.h"
#include "options/options_internal.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/schdcm.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/verbcm.h"
#include "qn/clib.h"
#include "qn/console.h"
#include "qn/console_vio.h"
#include "qn/console_window.h"
#include "qn/dbfile/cipher.h"
#include "qn/engine_steps.h"
#include "qn/dftable.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/engine_control.h"
#include "qn/engine_exit.h"
#include "qn/environment.h"
#include "qn/filesearch.h"
#include "qn/hostcommons.h"
#include "qn/keyboard.h"
#include "qn/profile.h"
#include "qn/screen_services.h"
#include "qn/ntm_name.h"
#include "terminal/screen_calls.h"

extern "C" {
// CHKCMD raises the first three flags to 1 when it meets /FDEBUG, /QA or /PMDBG, and does not
// lower them first, so a flag raised in one run is still up in the next.
QN_API uint8_t _DEBUG_FLAG = 0;
QN_API uint8_t _QA_FLAG = 0;
QN_API uint8_t _PM_DEBUG = 0;
QN_API uint8_t _PROFILE_FLAG = 0;
}

namespace qn::opts {

namespace {

// Action codes of the option table.
enum Code {
  // act() switches on these numbers. Several words may share one code, as FUSE= and FUSE: do.
  FDEBUG = 0, QA = 1, NOCOLOR = 2, NOBANNER = 3, NOMENU = 4, NOSTACK = 5, NETWORK = 6, PIPE = 7,
  SYNC = 8, NAME = 9, SERVER = 10, FIELDS = 11, RECLEN = 12, FUSE = 13, INHERIT = 14, RUNNER = 15,
  NOLIVE = 16, SCHEDULE = 17, HELP = 18, PMDBG = 19, RUNEXE = 20, DEVICE = 21, COMMCFG = 22,
  NOKEEP_BREAK = 23, CMDLINE = 24, NOGUI = 25, NODOS = 26, NEVERDOS = 27, PASS = 28, ZRAPWD = 29,
  TITLE = 30,
};

// Row order matters: check_command works through the rows, not through the text from left to
// right. SERVER= stands above NOBANNER and NOMENU because it appends those words for the later
// rows to find, and NETWORK= stands above DEVICE= because it is rewritten into that word. With
// both NODOS and NEVERDOS in the text, NEVERDOS wins wherever it was typed, since its row comes
// later.
constexpr Option kOptions[kOptionCount] = {
    {"TITLE=", TITLE},       {"/FDEBUG", FDEBUG},   {"/QA", QA},           {"NOCOLOR", NOCOLOR},
    {"SERVER=", SERVER},     {"/RUNEXE", RUNEXE},   {"RUNNER=", RUNNER},   {"NOLIVE", NOLIVE},
    {"NOBANNER", NOBANNER},  {"NOMENU", NOMENU},    {"NOSTACK", NOSTACK},  {"NETWORK=", NETWORK},
    {"PIPE=", PIPE},         {"SYNC=", SYNC},       {"NAME=", NAME},       {"FIELDS=", FIELDS},
    {"RECLEN=", RECLEN},     {"FUSE=", FUSE},       {"FUSE:", FUSE},       {"/INHERIT", INHERIT},
    {"SCHEDULE", SCHEDULE},  {"?", HELP},           {"HELP", HELP},        {"/?", HELP},
    {"/HELP", HELP},         {"/PMDBG", PMDBG},     {"DEVICE=", DEVICE},   {"COMMCFG=", COMMCFG},
    {"NOKEEP_BREAK", NOKEEP_BREAK}, {"/CMDLINE", CMDLINE}, {"NOGUI", NOGUI}, {"NODOS", NODOS},
    {"NEVERDOS", NEVERDOS},  {"PASS=", PASS},       {"ZRAPWD=", ZRAPWD},
};

// Lives as long as the process. check_command clears comm_check and server_seen at the start of a
// run; the other fields keep their values until an option or work_directories writes them.
struct State {
  bool banner = true;
  bool keep_break = true;
  bool comm_check = false;
  bool server_seen = false;
  std::string sort_dir, temp_dir;
  // The DEVICE= and COMMCFG= values, NUL-terminated, in emulated memory.
  uint8_t* device = nullptr;
  uint8_t* config = nullptr;
  farptr device_far = 0, config_far = 0;
};

State& state() {
  static State s;
  return s;
}

void net_areas() {
  // The device pointer doubles as the "already made" mark, so the buffers are adopted once and
  // their far addresses stay the same. Later options rewrite the contents in place. Until one
  // does, both areas hold an empty string.
  State& s = state();
  if (s.device != nullptr) return;
  static uint8_t device[kDeviceValue + 1], config[kDeviceValue + 1];
  s.device = device;
  s.config = config;
  s.device_far = mkfp(mem::adopt(device, sizeof device), 0);
  s.config_far = mkfp(mem::adopt(config, sizeof config), 0);
}

bool opens_word(char c) { return c == ' ' || c == ',' || c == '\t' || c == '"'; }
// Narrower than opens_word: a tab or a double quote may stand before an option but does not end a
// value, so it becomes part of the value.
bool ends_value(char c) { return c == ' ' || c == ',' || c == '\0'; }

// The positions of the option word as a whole word in the text.  A word
// that ends with "=" or ":" carries its value; any other word must end at
// a blank, a comma, a tab, a quote or the text's end (or at "=" for the
// two options that take a value that way).
bool whole_word_at(std::string_view text, size_t at, std::string_view word, bool value_with_equals) {
  if (text.compare(at, word.size(), word) != 0) return false;
  // Keeps a word from matching inside a longer one: NAME= is not found in "PIPENAME=X", because an
  // "E" stands before it. Likewise "/?" does not also fire the "?" row, since "/" opens no word.
  if (at > 0 && !opens_word(text[at - 1])) return false;
  char last = word.back();
  if (last == '=' || last == ':') return true;
  size_t end = at + word.size();
  if (end >= text.size()) return true;
  char c = text[end];
  return opens_word(c) || (value_with_equals && c == '=');
}

}  // namespace

const Option* option_table() { return kOptions; }
void net_areas_ready() { net_areas(); }
farptr device_value() { return state().device_far; }
farptr config_value() { return state().config_far; }
bool banner() { return state().banner; }
bool keep_break() { return state().keep_break; }
const std::string& sort_directory() { return state().sort_dir; }
const std::string& temp_directory() { return state().temp_dir; }

// ---- the command text ----------------------------------------------------------

CommandText::CommandText(uint8_t* base) : base_(base) {
  const char* t = chars();
  // The length is counted from the text itself, because the length byte holds just the low 8 bits.
  // The count stops at kTextRoom (4085) when no zero byte comes earlier.
  length_ = strnlen(t, kTextRoom);
}

std::string_view CommandText::view() const { return {chars(), length_}; }

// A value longer than max is cut without notice. A caller that has to find what follows the value
// needs value_length, which does not stop at max.
std::string CommandText::value_at(size_t at, size_t max) const {
  std::string v;
  std::string_view t = view();
  while (at < t.size() && !ends_value(t[at]) && v.size() < max) v += t[at++];
  return v;
}

size_t CommandText::value_length(size_t at) const {
  std::string_view t = view();
  size_t n = 0;
  while (at + n < t.size() && !ends_value(t[at + n])) ++n;
  return n;
}

void CommandText::append(std::string_view words) {
  // The largest text accepted is 4085 characters: with the length byte in front and 10 zeros
  // behind, 1 + 4085 + 10 fills the 4096 bytes exactly. A refused append leaves the text as it
  // was.
  if (length_ + words.size() > kTextRoom) {
    POPWIN(" Start-up text too long: the rest is ignored");
    return;
  }
  std::memcpy(chars() + length_, words.data(), words.size());
  length_ += words.size();
  // The zeros end the longer text for anyone who scans it for its first zero byte. Views taken
  // before the append still have the old length.
  std::memset(chars() + length_, 0, kTrailingZeros);
  // A text of 300 characters stores 44 here (300 - 256).
  base_[0] = static_cast<uint8_t>(length_ & 0xFF);
}

// Neither checks bounds nor changes the length: the caller must keep at + with.size() inside the
// present text.
void CommandText::overwrite(size_t at, std::string_view with) {
  std::memcpy(chars() + at, with.data(), with.size());
}

// ---- engine defaults -------------------------------------------------------------

namespace {

void engine_defaults() {
  uint8_t* pass = block_ptr(Blk::PASSCM, 0, block_size(Blk::PASSCM));
  // The blank fill has to come first, as it covers the whole block and would wipe the two words
  // and the key put below.
  std::memset(pass, ' ', block_size(Blk::PASSCM));
  passcm::WORD_64.put(0);
  passcm::WORD_68.put(0);
  // The page cipher's key: a setting whose default is the built-in key.
  passcm::PAGE_KEY.put(dbfile::page_key_setting());

  envir::MENU_REQUESTED.put(1);
  envir::NOSTACK.put(0);
  envir::FIELD_CAPACITY.put(3072);

  std::memcpy(penvir::MENU_NAME.ptr(), "FBEGIN", 6);
  penvir::PIPE_HANDLE.put(-1);
  penvir::FORMS_STATE.put(penvir::NO_FORMS);
  penvir::WORD_240.put(-1);
  // 25 by 80 stays in force for a dimension that the screen module does not supply or reports as
  // zero or less.
  int16_t rows = 25, cols = 80;
  if (const screen::ScreenModule* m = screen::screen_module()) {
    if (m->rows && *m->rows > 0) rows = *m->rows;
    if (m->cols && *m->cols > 0) cols = *m->cols;
  }
  penvir::SCREEN_ROWS.put(rows);
  penvir::SCREEN_COLUMNS.put(cols);
  penvir::LONGEST_RECORD.put(0x6800);
  penvir::GUI.put(1);
  penvir::WORD_544.put(1);
  std::memcpy(penvir::QUALIFIER_TEXT.ptr(), ".   ", 4);
  // OLD in upper or lower case selects short names; other values, and a missing entry through the
  // default NEW, select long ones. LONGEST_NAME below is derived from LONG_NAMES (66 or 12), so
  // this must be settled first.
  std::string names = profile::get("MISC", "FIELDNAME", "NEW", "WQUARN.INI");
  for (char& c : names) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  penvir::LONG_NAMES.put(names == "OLD" ? 0 : 1);

  schdcm::WAITING_FOR_INPUT.put(0);
  schdcm::EVENT_PENDING.put(0);
  verbcm::COMPANION.put(-1);
  longcm::LONGEST_NAME.put(penvir::LONG_NAMES.get() == 1 ? 66 : 12);
  longcm::SEGMENT_NAME_LENGTH.put(8);
  longcm::WORD_776.put(0);

  // Missing-value patterns: the integer code, the real code for the four
  // real types, a period and blanks for texts.
  constexpr int32_t kMissing = -9998998;
  st<int32_t>(trace::missing_pattern(1).ptr(), kMissing);
  for (uint32_t k = 2; k <= 5; ++k) st<double>(trace::missing_pattern(k).ptr(), double(kMissing));
  std::memcpy(trace::missing_pattern(6).ptr(), ".       ", 8);
  std::memset(trace::BLANKS_1916.ptr(), ' ', trace::BLANKS_1916.len);
  trace::WORD_2172.put(0);
  trace::REAL_2176.put(0.0);
}

// ---- work directories ------------------------------------------------------------

// The value of a work-directory word on the command text: the word at the
// text's start or after a blank or a double quote, optional blanks and
// "=" signs, then the value up to the next blank.
bool text_value(std::string_view t, std::string_view word, std::string* out) {
  // A rejected hit moves the search on by one character, so a later proper occurrence still
  // counts. Searching for TEMP passes over the one inside "QRNTEMP=C:\T", because an "N" stands
  // before it.
  for (size_t at = t.find(word); at != std::string_view::npos; at = t.find(word, at + 1)) {
    if (at > 0 && t[at - 1] != ' ' && t[at - 1] != '"') continue;
    size_t p = at + word.size();
    bool equals = false;
    while (p < t.size() && (t[p] == ' ' || t[p] == '=')) {
      if (t[p] == '=') equals = true;
      ++p;
    }
    // Without a "=" the word is ordinary text, as in "TEMP FILE", and the search goes on.
    if (!equals) continue;
    size_t e = p;
    while (e < t.size() && t[e] != ' ') ++e;
    *out = std::string(t.substr(p, e - p));
    // True even when nothing follows the "=". An empty setting in the text therefore counts as
    // given and keeps the environment from being asked.
    return true;
  }
  return false;
}

bool env_value(const char* name, std::string* out) {
  farptr v = _GETENV(name);
  if (v == 0) return false;
  std::string_view t;
  if (!mem::text_at(v, &t)) return false;
  *out = std::string(t.substr(0, 4096));
  // Unlike in the command text, an empty variable counts as not set, so the next source is tried.
  return !out->empty();
}

// The first directory of a list (up to the first ";" outside quotes), a
// drive alone made "X:.", a trailing backslash ensured.
std::string first_directory(const std::string& value) {
  std::string d;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == ';' && !quoted) break;
    d += c;
  }
  if (d.empty()) return d;
  if (d.size() == 2 && d[1] == ':') d += '.';
  if (d.back() != '\\' && d.back() != '/') d += '\\';
  return d;
}

void work_directories(std::string_view text) {
  State& s = state();
  std::string sort, temp;
  // The command text outranks the environment, and within each the QRNTEMP word outranks plain
  // TEMP. A sort directory named nowhere follows the temporary one.
  bool have_sort = text_value(text, "QRNSORT", &sort);
  bool have_temp = text_value(text, "QRNTEMP", &temp);
  if (!have_temp) have_temp = text_value(text, "TEMP", &temp);
  if (!have_sort) have_sort = env_value("QRNSORT", &sort);
  if (!have_temp) have_temp = env_value("QRNTEMP", &temp) || env_value("TEMP", &temp);
  temp = have_temp ? first_directory(temp) : std::string();
  sort = have_sort ? first_directory(sort) : std::string();
  if (temp.empty()) {
    uint16_t drive = 0;
    uint32_t map = 0;
    DOSQCURDISK(&drive, &map);
    // Drives count from 1, so drive 4 gives "D:.\". A drive of 0 gives C.
    temp = std::string(1, static_cast<char>('A' + (drive > 0 ? drive - 1 : 2))) + ":.\\";
  }
  // Has to follow the fallback above, so that sort never inherits an empty directory.
  if (sort.empty()) sort = temp;

  // Registers a directory with PATHST and records it as "+" and the returned index. When that
  // fails, the message is shown, the mode bytes stay as they were and the start-up goes on.
  auto enter = [](const std::string& dir, uint8_t* mode) {
    int16_t index = 0, rc = 0;
    PATHST(dir.c_str(), &index, &rc);
    if (rc == 2) {
      POPWIN(" (QRNERROR) PATH TOO LONG FOR ITS FIELD");
      return;
    }
    if (rc != 0) {
      POPWIN(" (QRNERROR) MAXIMUM NUMBER OF PATHS EXCEEDED");
      return;
    }
    mode[0] = '+';
    mode[1] = static_cast<uint8_t>(index);
  };
  enter(sort, envir::SORT_DIRECTORY_MODE.ptr());
  enter(temp, penvir::TEMP_DIRECTORY_MODE.ptr());
  // A nonzero answer from KEEPENV is treated as lack of memory and leads to BDEXIT; the second
  // call is not made if the first one fails.
  if (KEEPENV("QRNSORT", sort.c_str()) != 0 || KEEPENV("QRNTEMP", temp.c_str()) != 0) {
    POPWIN(" Not enough memory for the work directories");
    BDEXIT();
  }
  s.sort_dir = sort;
  s.temp_dir = temp;
}

// ---- the help text ----------------------------------------------------------------

void show_help() {
  std::string path;
  farptr f = search::find(kHelpFile, &path) ? _FOPEN(path.c_str(), "r") : 0;
  if (f == 0) {
    _PRINTF("Missing %s help file\n", kHelpFile);
    OKEXIT();
    return;
  }
  // Without a screen (output piped or in a file) the text is written
  // plainly: no screen clear, no pause for a key.
  const bool paged = !console::line_mode();
  if (paged) _PRINTF("\033[2J");
  char line[130];
  int shown = 0;
  while (_FGETS(line, 129, f) != nullptr) {
    if (paged && shown > 0 && shown % 24 == 0) {
      _PRINTF("-- more --");
      uint8_t key[10] = {};
      KBDCHARIN(key, 0, 0);
      _PRINTF("\n");
    }
    size_t n = std::strlen(line);
    // A last line without a newline lands here too: the skip loop meets the end of the file at
    // once, and the line is printed with a newline added.
    if (n == 0 || line[n - 1] != '\n') {
      // A line longer than 128 characters: the rest is skipped.
      int c;
      while ((c = _FGETC(f)) != -1 && c != '\n') {
      }
      _PRINTF("%s\n", line);
    } else {
      _PRINTF("%s", line);
    }
    ++shown;
  }
  _FCLOSE(f);
  // Asking for help is no failure: the engine ends in order.
  OKEXIT();
}

// ---- the options --------------------------------------------------------------------

void set_title(const std::string& value) {
  farptr title = GETVERSIONSTRING();
  int16_t size = GETVERSIONSTRINGSIZE();
  if (title == 0 || size <= 1) return;
  uint8_t* p = mem::ptr(title, static_cast<uint32_t>(size));
  if (p == nullptr) return;
  // One byte of the area is kept for the terminator: with a size of 40, at most 39 characters are
  // copied. The clearing before the copy supplies the zero and removes the rest of a longer old
  // title.
  size_t n = value.size() < size_t(size - 1) ? value.size() : size_t(size - 1);
  std::memset(p, 0, static_cast<size_t>(size));
  std::memcpy(p, value.data(), n);
  REFRESHTITLEBAR();
}

void no_menu() {
  // Undoes the request and the FBEGIN name that engine_defaults stored, which is why the defaults
  // must be in place before the options run.
  envir::MENU_REQUESTED.put(0);
  std::memset(penvir::MENU_NAME.ptr(), 0, penvir::MENU_NAME.len);
}

void no_live() {
  state().banner = false;
  penvir::BATCH_RUN.put(1);
  no_menu();
}

// SERVER=: the pipe command "OPEN" and the server name, at once.
void server(CommandText& text, size_t value_at) {
  State& s = state();
  std::string value = text.value_at(value_at, kServerValue);
  std::string line = "OPEN " + value;
  uint8_t* l = currnt::COMMAND_LINE.ptr();
  // PCPIPE takes its words from this line through the scanner, so the line is blank-padded to 80
  // columns and the scan restarted, as if the command had been typed. PCPIPE then replaces the
  // line with the SYSIN text for FILDEF.
  std::memset(l, ' ', 80);
  std::memcpy(l, line.data(), line.size() < 80 ? line.size() : 80);
  currnt::SCAN_POSITION.put(0);
  currnt::CHARS_LEFT.put(80);
  // "-P" and a number in the word behind the value: the pipe handle.
  std::string_view t = text.view();
  size_t p = value_at + text.value_length(value_at);
  while (p < t.size() && (t[p] == ' ' || t[p] == ',')) ++p;
  // p stops at the end of the text at the latest, so the compare stays in range and simply fails
  // when nothing follows the value.
  if (t.compare(p, 2, "-P") == 0) {
    int n = 0;
    bool any = false;
    // "SERVER=ABC -P12" gives handle 12. The limit on n ends the loop before the int can overflow,
    // and "-P" without digits leaves the handle at its default of -1.
    for (size_t q = p + 2; q < t.size() && t[q] >= '0' && t[q] <= '9' && n < 100000; ++q) {
      n = n * 10 + (t[q] - '0');
      any = true;
    }
    if (any) penvir::PIPE_HANDLE.put(static_cast<int16_t>(n));
  }
  PCPIPE();
  // Done for the first SERVER= of a run, so a second one does not append the words again. The
  // appended words are acted on when their own rows are reached; the NOMENU row then also clears
  // the menu name.
  if (!s.server_seen) {
    s.server_seen = true;
    text.append(" NOBANNER ");
    if (envir::MENU_REQUESTED.get() != 0) {
      envir::MENU_REQUESTED.put(0);
      text.append(" NOMENU ");
    }
  }
}

// RUNNER=: the pipe file of the MODIFY pipe entry, the forms pipe, then as
// NOLIVE.
void runner(const CommandText& text, size_t value_at) {
  std::string value = text.value_at(value_at, df::DOS_PATH_BYTES);
  if (value.size() > kRunnerValue) {
    POPWIN(" (QRNERROR) PATH TOO LONG FOR ITS FIELD");
  } else if (!value.empty()) {
    uint8_t* e = df::entry(df::MODPIPE);
    // The entry holds the same file twice, as a DOS path and as the name DO2CMS makes from it, so
    // both are replaced together. A path that is refused leaves the entry alone, yet the forms
    // pipe and the NOLIVE settings still follow.
    std::memset(e + df::DOS_PATH, 0, df::DOS_PATH_BYTES);
    std::memcpy(e + df::DOS_PATH, value.data(), value.size());
    uint8_t name[qn::ntmrec::kBytes];
    int16_t length = static_cast<int16_t>(value.size());
    DO2CMS(&length, value.c_str(), name);
    qn::ntmrec::default_mode(name);
    std::memcpy(e + df::NTM_NAME, name, df::NTM_NAME_BYTES);
  }
  // The forms pipe is started only from the NO_FORMS state, which engine_defaults set earlier in
  // the run.
  if (penvir::FORMS_STATE.get() == penvir::NO_FORMS) {
    if (auto* start = optimp::outside<void()>("_FRM_STARTPIPE", "QNFORM")) start();
  }
  no_live();
}

// ZRAPWD=: the middleware user and password (the third value is read and
// not used).
void middleware(const CommandText& text, size_t value_at) {
  // "ZRAPWD=U1 P1 X" gives U1, P1 and X. Blanks are skipped before the second and third values but
  // not before the first, so a blank right behind the "=" means an empty user.
  std::string_view t = text.view();
  std::string values[3];
  size_t p = value_at;
  for (int i = 0; i < 3; ++i) {
    while (i > 0 && p < t.size() && t[p] == ' ') ++p;
    size_t n = text.value_length(p);
    values[i] = std::string(t.substr(p, n));
    p += n;
  }
  if (values[2].size() > kMiddlewarePassword) values[2].resize(kMiddlewarePassword);
  using SetrmtFn = void(const int16_t*, const char*);
  if (auto* setrmt = optimp::outside<SetrmtFn>("SETRMT", "QNSTUB")) {
    // The numbers tell SETRMT which value it is being given, and they are passed by address.
    int16_t user = 1, password = 2;
    setrmt(&user, values[0].c_str());
    setrmt(&password, values[1].c_str());
  }
}

// value_at is the position just behind the option word. For words that carry their own "=" or ":"
// the value starts there; for the others it is the delimiter or the end of the text.
void act(CommandText& text, int code, size_t value_at, bool equals_follows) {
  State& s = state();
  switch (code) {
    case TITLE: set_title(text.value_at(value_at, 4096)); break;
    case FDEBUG: _DEBUG_FLAG = 1; break;
    case QA: _QA_FLAG = 1; break;
    case NOCOLOR: envir::COLOUR_SCREEN.put(0); break;
    case SERVER: server(text, value_at); break;
    case RUNEXE:
      // The table word has no "=", so the name starts one character further on. A bare /RUNEXE
      // does nothing.
      if (equals_follows) {
        if (auto* run = optimp::outside<void(const char*)>("_FRM_RUNNAME", "QNFORM"))
          run(text.value_at(value_at + 1, 4096).c_str());
      }
      break;
    case RUNNER: runner(text, value_at); break;
    case NOLIVE: no_live(); break;
    case NOBANNER: s.banner = false; break;
    case NOMENU: no_menu(); break;
    case NOSTACK: envir::NOSTACK.put(1); break;
    case NETWORK:
      // "NETWORK=" and " DEVICE=" are both 8 characters, so the value does not move. The leading
      // blank makes DEVICE= a whole word, and its own row finds it again later and stores the same
      // value. In this pass code is still NETWORK, which selects the device area.
      text.overwrite(value_at - 8, " DEVICE=");
      [[fallthrough]];
    case DEVICE:
    case COMMCFG: {
      net_areas();
      std::string v = text.value_at(value_at, kDeviceValue);
      uint8_t* area = code == COMMCFG ? s.config : s.device;
      // The area is one byte longer than the longest value, so clearing it first leaves a
      // terminator behind even a full-length value.
      std::memset(area, 0, kDeviceValue + 1);
      std::memcpy(area, v.data(), v.size());
      // The check itself waits until the options are done, so it runs once however many of these
      // words appear.
      s.comm_check = true;
      break;
    }
    case PIPE: case SYNC: case NAME: case FIELDS: case RECLEN: break;  // read by the pipe routines
    case FUSE: {
      int32_t offset = static_cast<int32_t>(value_at);
      // LOADFUSE gets the whole text and, by address, the offset of the value, counted from
      // chars() and not from the length byte.
      LOADFUSE(text.chars(), &offset);
      break;
    }
    case INHERIT: steps::inherited_state_step(0); break;
    case SCHEDULE: schdcm::EVENT_PENDING.put(-1); break;
    case HELP: show_help(); break;
    case PMDBG:
      // A value behind "=" goes to the debugging hook, which does nothing.
      _PM_DEBUG = 1;
      break;
    case NOKEEP_BREAK: s.keep_break = false; break;
    case CMDLINE: {
      // Shows the text as it stands by this row, with NETWORK= already rewritten and any words
      // added by SERVER= included.
      std::string shown = "QUARN command line is:\n" + std::string(text.view());
      POPWIN(shown.c_str());
      break;
    }
    case NOGUI: penvir::GUI.put(0); break;
    case NODOS: penvir::OS_COMMAND_RULE.put(1); break;
    case NEVERDOS: penvir::OS_COMMAND_RULE.put(2); break;
    case PASS: {
      std::string v = text.value_at(value_at, kPasswordValue);
      uint8_t* p = passcm::PASSWORD.ptr();
      // The field is blank-padded, not zero-terminated. kPasswordValue must not exceed the field's
      // length, or the copy would run past it.
      std::memset(p, ' ', passcm::PASSWORD.len);
      std::memcpy(p, v.data(), v.size());
      std::memset(recdes::FILE_AND_SUFFIX.ptr(), ' ', 28);
      break;
    }
    case ZRAPWD: middleware(text, value_at); break;
  }
}

}  // namespace

// The order is fixed by what overrides what: screen type and defaults first, then the work
// directories, then the options, which change those defaults. Moving engine_defaults behind the
// option loop would undo NOMENU, NOGUI, PASS= and others.
void check_command(uint8_t* base) {
  State& s = state();
  s.comm_check = false;
  s.server_seen = false;
  net_areas();

  int16_t type = 0, mode = 0;
  SCTYPE(&type, &mode);
  // Only type 3, colour at a width other than 40 columns, turns colour on here. A NOCOLOR option
  // can still turn it off later.
  envir::COLOUR_SCREEN.put(type == 3 ? 1 : 0);
  SETCLR();

  engine_defaults();
  fill_cvt();

  CommandText text(base);
  work_directories(text.view());

  for (const Option& o : kOptions) {
    std::string_view word(o.word);
    const bool with_equals = o.code == RUNEXE || o.code == PMDBG;
    for (size_t at = 0; at < text.view().size();) {
      // The view is fetched anew on each pass because act() may have appended words or overwritten
      // some.
      std::string_view t = text.view();
      size_t found = t.find(word, at);
      if (found == std::string_view::npos) break;
      // Resuming one character on means repeated options are all acted on, so the last of several
      // settings for one value stands.
      at = found + 1;
      if (!whole_word_at(t, found, word, with_equals)) continue;
      const size_t value_at = found + word.size();
      const bool equals_follows = value_at < t.size() && t[value_at] == '=';
      act(text, o.code, value_at, equals_follows);
    }
  }

  // Runs after the loop so that _COMMCHK sees the text with all rewriting and appending done.
  if (s.comm_check) {
    using CommchkFn = void(const char*, int16_t);
    if (auto* check = optimp::outside<CommchkFn>("_COMMCHK", "QNHOST")) check(text.chars(), 0);
  }
}

}  // namespace qn::opts

using namespace qn;

QN_EXPORT void CHKCMD(uint8_t* text) {
  // A null text means the command text in BINS2; 4085 + 10 + 1 asks for its first 4096 bytes.
  if (text == nullptr) text = block_ptr(Blk::BINS2, 0, opts::kTextRoom + opts::kTrailingZeros + 1);
  opts::check_command(text);
}

QN_EXPORT farptr _GETNETDLL() {
  // Lets a caller ask before CHKCMD has run: it then gets the address of an empty string, and a
  // later DEVICE= fills that same area.
  opts::net_areas_ready();
  return opts::device_value();
}

QN_EXPORT farptr _GETNETCFG() {
  opts::net_areas_ready();
  return opts::config_value();
}

QN_EXPORT void DMODE(uint8_t* out) {
  if (out == nullptr) return;
  uint16_t drive = 0;
  uint32_t map = 0;
  DOSQCURDISK(&drive, &map);
  // Writes four bytes, the drive letter and three blanks: drive 4 gives "D   ". A number outside 1
  // to 26 gives C.
  std::memset(out, ' ', 4);
  out[0] = static_cast<uint8_t>('A' + (drive > 0 && drive <= 26 ? drive - 1 : 2));
}

QN_EXPORT void AMODE(uint8_t* out) { DMODE(out); }

QN_EXPORT void WMODE(const char* path, int16_t* out) {
  if (out == nullptr) return;
  *out = 1;
  if (path == nullptr) return;
  std::string p;
  // The name ends at a blank as well as at a zero byte, so blank-padded names work; at most 260
  // characters are read.
  for (size_t i = 0; i < 260 && path[i] != 0 && path[i] != ' '; ++i) p += path[i];
  if (p.empty()) return;
  uint16_t attributes = 0;
  // 0 means read-only. A file whose attributes cannot be read, for instance because it does not
  // exist yet, keeps the 1 set above and counts as writable.
  if (DOSQFILEMODE(p.c_str(), &attributes, 0) == 0 && (attributes & dos::ATTR_READONLY) != 0) *out = 0;
}

QN_EXPORT void SCTYPE(int16_t* type, int16_t* mode) {
  uint8_t info[console::modeinfo::BYTES] = {};
  // The caller states the size of the buffer in its length field, so this has to precede
  // VIOGETMODE.
  console::modeinfo::LENGTH.set(info, console::modeinfo::BYTES);
  VIOGETMODE(info, 0);
  const uint8_t t = console::modeinfo::TYPE.get(info);
  const bool colour = (t & 1) != 0;
  int16_t result = 7;
  // Colour gives 1 at 40 columns and 3 at other widths; without the colour bit the result stays 7.
  if (colour) result = console::modeinfo::COLUMNS.get(info) == 40 ? 1 : 3;
  // Besides answering, a screen without colour switches the engine's colour setting off. The test
  // on the block allows a call before ENVIR exists.
  if (!colour && block_far(Blk::ENVIR) != 0) envir::COLOUR_SCREEN.put(0);
  if (type) *type = result;
  if (mode) *mode = t;
}

QN_EXPORT int16_t _GETDEBUGFLAG() { return _DEBUG_FLAG; }
QN_EXPORT int16_t _GETQAFLAG() { return _QA_FLAG; }
QN_EXPORT void _DUMP() { ERRORMESSAGE("Stubbed call to dump"); }
QN_EXPORT void _DUMPLINE() { ERRORMESSAGE("Stubbed call to dumpline"); }
