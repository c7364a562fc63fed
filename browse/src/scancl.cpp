// SCANCL: the SCAN command.  The user steps through the records of the
// current data file in key order, locates records by screening
// conditions, shows chosen fields, and adds, changes and deletes segment
// instances with subcommands, until END, RUN or QUIT:
//
//   TOP                         to the top of the file ("  TOF:")
//   NEXT [n]                    read forward n records and show the last
//   PRINT [n]                   show the current record and n - 1 more
//   LOCATE cond [,$n]           forward to the n-th record that satisfies
//   TLOCATE cond                from the top
//   LOCALL cond                 every record that satisfies
//   LAGAIN                      the next record for the last condition
//   SHOW [names | a * b]        list or choose the fields shown
//   TYPE names                  the named fields as name=value lines
//   INPUT values [$]            add instances
//   REPLACE field=value, ...    change the current record
//   CHANGE field=/old/new/      change text inside a field
//   DELETE field [n | *]        delete instances of the field's segment
//   UP field, JUMP [field] [n]  the next instances of one segment
//   MARK, BACK                  keep the position and return to it
//   SETBOOK n, GOBOOK n         bookmarks 0-9
//   RETRIEVE [OFF | ON]         the retrieval switch
//   SAVE                        write the changed pages back
//
// The end of the file is reported ("  EOF:") and the position stays
// there until TOP.  Everything SCAN changes in the engine's words for its
// run is put back when it leaves.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qn/blocks/adrec.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/rowcm.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/browse_front.h"
#include "qn/browse_module.h"
#include "qn/core_memory.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/numread.h"
#include "qn/page_cache.h"
#include "qn/scandata.h"
#include "qn/page_pool.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "scan_internal.h"
#include "subcmd.h"

namespace qn::browse {

namespace {

constexpr int16_t kBrowse = 88;
constexpr int32_t kAll = 1000000;
constexpr int32_t kDeleteAll = 99999999;
constexpr int32_t kAtTop = 10;
constexpr int32_t kEndReported = 11;
constexpr int kDeliverEach = 12;
constexpr uint32_t kLinktBytes = 3120;
constexpr uint32_t kRootChain = 3972;  // page 1: the root's chain pointer
constexpr int16_t kReadOnlyAccess = 4;
// The pointer kind of a next-twin pointer.
constexpr int32_t kNextTwin = 4;

// Where the walk stands between two reads: the segment it delivered last,
// that instance's page and file, its screening result and read outcome.
// An update positions the page of the segment it changes and names that
// segment; the walk's place is put back after it.
struct WalkPlace {
  int32_t file, page, segment, in_place, outcome, last;
};
WalkPlace walk_place() {
  return {filsts::CURRENT_FILE.get(),    filsts::CURRENT_PAGE_32.get(),   filsts::CURRENT_SEGMENT.get(),
          filsts::READ_IN_PLACE.get(),   filsts::RETRIEVAL_OUTCOME.get(), filsts::LAST_SEGMENT.get()};
}
void put_walk_place(const WalkPlace& p) {
  filsts::CURRENT_FILE.put(p.file);
  filsts::CURRENT_PAGE_32.put(p.page);
  filsts::CURRENT_SEGMENT.put(p.segment);
  filsts::READ_IN_PLACE.put(p.in_place);
  filsts::RETRIEVAL_OUTCOME.put(p.outcome);
  filsts::LAST_SEGMENT.put(p.last);
}

// A pointer word taken apart.
struct Twin {
  int32_t kind = 0, position = 0, page = 0;
};

// Subcommand numbers.
enum Code {
  PRINT = 1, NEXT = 2, END = 3, SAVE = 4, SHOW = 5, TOP = 6, LOCATE = 7, REPLACE = 8, CHANGE = 9, TYPE = 10,
  INPUT = 11, DELETE = 12, UP = 13, QUIT = 21, MARK = 24, BACK = 25, MOVE = 26, TLOCATE = 27, CANCEL = 28,
  LAGAIN = 30, RETRIEVE = 31, LOCALL = 32, STOP = 33, CRT = 34, GOBOOK_CODE = 35, SETBOOK_CODE = 36,
  NEWFRM = 37, MULTI = 38, JUMP = 18,
};

struct Run {
  bool updatable = false;
  bool leave = false;
  int32_t code = 0, period = 0, count = 0;
  int32_t conditions = 0;
  int32_t position_saved = 0;
  bool form_used = false;
  int32_t interrupt_kept = 0;
  int32_t file = 1;
  int32_t work_size = 0, work_address = 0;
  uint8_t* work = nullptr;
  DisplayBlock display;
  bool show_current = false;
  // The chain heads of the last condition, for LAGAIN.
  int16_t condition_heads[64] = {};
  // The position MARK keeps (a copy of LINKT) and its retrieval map.
  uint8_t saved_links[kLinktBytes] = {};
  uint8_t saved_trace[8] = {};
};

int32_t segments() { return std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS)); }
int32_t fields() { return std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(recdes::MAX_DESCRIPTORS)); }
bool active(int32_t s) { return bit(levcm::USED_SEGMENTS.ptr(), s); }
uint8_t* links() { return block_ptr(Blk::LINKT, 0, kLinktBytes); }
uint8_t* retrieved() { return trace::RETRIEVED_SEGMENTS.ptr(); }
int32_t read_status() { return filsts::RETRIEVAL_OUTCOME.get(); }
bool at_end() { return read_status() != 0 && read_status() != kAtTop; }

void set_flag(int32_t s, int n, bool on) {
  set_bit(links() + linkt::position_offset(uint32_t(s)) + linkt::POSITION_FLAGS, n, on);
}

void clear_tests() {
  for (int32_t s = 1; s <= 64; ++s) gtest::SEGMENT_WORD.at(uint32_t(s)).put(0);
}

std::string rest_of_line() {
  const int32_t p = std::clamp<int32_t>(currnt::SCAN_POSITION.get(), 0, int32_t(currnt::LINE_AREA.len));
  const int32_t n = std::clamp<int32_t>(currnt::CHARS_LEFT.get(), 0, int32_t(currnt::LINE_AREA.len) - p);
  return std::string(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr() + p), size_t(n));
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The word KEY at `at`, followed by a blank or by the end of the line
// (the line typed ends where its text ends).
bool key_word(const std::string& text, size_t at) {
  if (at == std::string::npos || text.compare(at, 3, "KEY") != 0) return false;
  return at + 3 == text.size() || text[at + 3] == ' ';
}

// The next word of the line ("" when it is used up).
std::string next_word() {
  PCNEXTB();
  const int32_t n = std::clamp<int32_t>(currnt::WORD_LENGTH.get(), 0, 128);
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(n));
}

bool to_number(const std::string& w, int32_t* value) {
  if (w.empty() || w.find_first_not_of("0123456789+-") != std::string::npos) return false;
  int16_t length = int16_t(w.size()), kind = 1, rc = 1, decimals = 0;
  const int32_t unused = 0;
  CHARCV(&length, reinterpret_cast<const uint8_t*>(w.data()), value, &kind, &rc, &unused, &decimals);
  return rc == 0;
}

void terminal_line(std::string_view text) {
  int16_t n = int16_t(text.size()), status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(text.data()), &status);
}

std::string name_of(int32_t f) {
  std::string n(reinterpret_cast<const char*>(recdes::field_name(uint32_t(f)).ptr()), recdes::NAME_BYTES);
  return n;
}

bool hidden(int32_t f) {
  return std::memcmp(recdes::field_format(uint32_t(f)).ptr(), "U2      ", recdes::FORMAT_BYTES) == 0;
}

}  // namespace

int32_t field_of(std::string_view word) {
  if (word.empty()) return 0;
  std::string padded(word);
  padded.append(8, ' ');
  int16_t length = int16_t(std::min<size_t>(word.size(), 66)), context = 3;
  int32_t found = 0;
  currnt::STATUS.put(0);
  FLDNAM(&length, reinterpret_cast<const uint8_t*>(padded.data()), &found, &context);
  if (found >= 1 && found <= fields()) return found;
  if (currnt::STATUS.get() == msgno::FIELD_NOT_USABLE_HERE || word.size() > recdes::NAME_BYTES) return 0;
  // The descriptors' own names and aliases, when the engine's name look-up
  // has no index of them: an exact name or alias first, else the one
  // field whose name begins with the word.
  std::string w(word);
  w.resize(recdes::NAME_BYTES, ' ');
  int32_t prefix = 0, prefixes = 0;
  for (int32_t f = 1; f <= fields(); ++f) {
    const char* n = reinterpret_cast<const char*>(recdes::field_name(uint32_t(f)).ptr());
    const char* a = reinterpret_cast<const char*>(recdes::field_alias(uint32_t(f)).ptr());
    if (std::memcmp(n, w.data(), recdes::NAME_BYTES) == 0 || std::memcmp(a, w.data(), recdes::NAME_BYTES) == 0)
      return hidden(f) ? 0 : f;
    if (std::memcmp(n, word.data(), word.size()) == 0) {
      prefix = f;
      ++prefixes;
    }
  }
  return prefixes == 1 && !hidden(prefix) ? prefix : 0;
}

namespace {

class Scan {
 public:
  void run();

 private:
  Run r_;

  // ---- Shared steps --------------------------------------------------------

  void show() {
    if (r_.period != 0 || oscom::TYPING_OFF.get() != 0) return;
    RECTYP(r_.display);
  }

  void read() {
    record_layer().outrec();
    if (currnt::ERROR_FLAG.get() != 0) damaged();
  }

  // A read the record layer could not finish: its message, and the file
  // taken as ended so that nothing more is read from a broken chain.
  void damaged() {
    int32_t n = currnt::STATUS.get();
    currnt::ERROR_FLAG.put(0);
    // The message names no word of the subcommand.
    currnt::WORD_LENGTH.put(0);
    std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
    if (n != 0) ERRMSG(&n);
    currnt::STATUS.put(0);
    filsts::RETRIEVAL_OUTCOME.put(3);
  }

  void end_of_file() {
    filsts::RETRIEVAL_OUTCOME.put(kEndReported);
    for (int32_t s = 1; s <= segments(); ++s) linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
    if (screen()) {
      // On the screen the file wraps round to the top.
      const std::string t = " End of file reached...Starting at top:";
      route(browsing() ? 27 : 4, int32_t(t.size()), t.data());
      r_.code = 0;
      top();
      return;
    }
    terminal_line("  EOF:");
  }

  static bool screen() { return envir::SCAN_SCREEN_MODE.get() != 0; }
  static bool browsing() { return funcm::VERB_16.get() == kBrowse; }

  // Terminal lines while SCAN owns the screen: the screen is kept and put
  // back after them.
  struct Lines {
    Lines() {
      if (screen()) route(7, 1);
    }
    ~Lines() {
      if (screen()) route(7, 2);
    }
  };

  void top() {
    if (screen()) route(browsing() ? 23 : 3, 5, " TOF:");
    else terminal_line("  TOF:");
    for (int32_t s = 1; s <= segments(); ++s) {
      linkt::PREVIOUS_SLOT.at(uint32_t(s)).put(0);
      linkt::PREVIOUS_PAGE.at(uint32_t(s)).put(0);
      linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
      linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
      linkt::CHAIN_INDEX.at(uint32_t(s)).put(0);
    }
    root_at_top();
    filsts::RETRIEVAL_OUTCOME.put(kAtTop);
    filsts::READ_IN_PLACE.put(1);
    trace::WORD_8.put(1);
    clear_tests();
  }

  // The root positioned on the file's anchor in page 1, so that the next
  // read brings the first root instance.
  void root_at_top() {
    const int16_t next_twin = linkt::CHILD_CHAINS.at(1).get();
    linkt::CURRENT_SLOT.at(1).put(int16_t(995 - next_twin));
    linkt::CURRENT_PAGE.at(1).put(1);
    linkt::PREVIOUS_SLOT.at(1).put(int16_t(995 - next_twin));
    linkt::PREVIOUS_PAGE.at(1).put(1);
    filsts::CURRENT_PAGE_32.put(1);
    filsts::CURRENT_FILE.put(linkt::FILE.at(1).get());
    const int32_t words = FINDBK();
    linkt::CHAIN_INDEX.at(1).put(int16_t(next_twin - 1));
    const int32_t slot = linkt::FIRST_SLOT.at(1).get() + next_twin - 1;
    if (slot >= 1 && uint32_t(slot) <= linkt::MAX_POINTER_WORDS)
      linkt::POINTER_WORD.at(uint32_t(slot)).put(ld<int32_t>(block_ptr(Blk::BINS2, 4 * uint32_t(words) + kRootChain, 4)));
    filsts::CURRENT_SEGMENT.put(1);
  }

  // The field error: the word, blank-padded to 12, in FORMAT entry 42.
  void field_error(const std::string& word) {
    if (currnt::STATUS.get() == msgno::FIELD_NOT_USABLE_HERE) {
      SCANFN();
      return;
    }
    show_format_text(42, word);
  }

  bool refuse_change() {
    if (!r_.updatable) {
      show_entry(18);
      return true;
    }
    // A change opens the file for change: it is the session's from here to
    // its end, unless another process is changing it (said, nothing done).
    return pages::begin_change_run_of_description() != 0;
  }
  bool refuse_access() {
    if (passcm::ACCESS_LEVEL.get() == kReadOnlyAccess) {
      engine_message(msgno::NO_MATCH_FOR_ACTION);
      return true;
    }
    return false;
  }

  // ---- Start and end -------------------------------------------------------

  bool start();
  bool browse_without_file();
  void choose_path();
  bool read_browse_form();
  bool redisplay();
  void finish();

  // ---- The subcommands -----------------------------------------------------

  void print(int32_t n);
  void next(int32_t n);
  void locate(bool again);
  void replace();
  void change();
  void type_fields();
  void input();
  void remove();
  void up();
  void jump();
  void choose_fields();
  void retrieval();
  void bookmark(bool go);
  void mark();
  void back();

 public:
  // The position kept for the front end (bookmark 0 and the link-table
  // copy that BACK and MOVE go back to).
  void keep_position();

 private:
  void move();
  // The marked instance (the copy of the link table in saved_links) of
  // segment s moved: after the current instance of s, first under the
  // current parent, or (keyed segments) at its key's place there.  False
  // when it was not moved; the message is given.
  bool relocate(int32_t s);
  bool move_to_key(int32_t s, uint8_t* live_before);
  std::string typed_form(int32_t mode);
  // Updates the current instances of the segments marked in the changed
  // map from LINREC, then count - 1 more records (CHANGE: with the text
  // change applied to each record's own value of field f).
  void apply_changes(bool key_mode, bool text_change, const std::string& change_text, int32_t f);
  bool update_segments(int32_t* segments_changed, int32_t* last, bool* key_mode);

  // The saved words of the engine.
  int16_t kept_buffers_ = 0;
  int32_t kept_124_ = 0, kept_132_ = 0, kept_144_ = 0;
  uint8_t kept_hold_[96] = {};
};

bool Scan::start() {
  kept_buffers_ = bins::PAGE_BUFFERS.get();
  kept_124_ = envir::SCAN_SCREEN_MODE.get();
  kept_132_ = envir::RETRIEVAL_SWITCH.get();
  kept_144_ = envir::SCAN_RUN_WORD.get();
  const int32_t interrupt = envir::INTERRUPT_WORD.get();
  envir::SCAN_RUN_WORD.put(0);
  envir::RETRIEVAL_SWITCH.put(1);
  std::memcpy(kept_hold_, holdcm::SCAN_KEPT.ptr(), sizeof kept_hold_);
  std::memset(holdcm::SCAN_KEPT.ptr(), 0, holdcm::SCAN_KEPT.len);
  envir::SCAN_SCREEN_MODE.put(0);
  SDLOAD();
  if (!scandata_loaded() || !record_layer().complete()) {
    engine_message(scandata_loaded() ? 806 : msgno::SCANDATA_INVALID);
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  reset_subcommands();
  // BROWSE always owns the screen, through the front end (router mode 1).
  const bool browse = browsing();
  // The front end's work areas; BROWSE cannot run without them.
  int16_t no_areas = 0;
  WORKSET(&no_areas);
  if (no_areas != 0 && browse) {
    envir::SCAN_SCREEN_MODE.put(0);
    engine_message(msgno::INSUFFICIENT_MEMORY);
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  if (browse && filsts::CURRENT_FILE.get() == filsts::NO_FILE_NAMED) return browse_without_file();
  int32_t file = filsts::CURRENT_FILE.get();
  if (file < 1 || uint32_t(file) > filctl::MAX_FILES) file = 1;
  r_.updatable = filctl::REGISTRATION.at(uint32_t(file)).get() != 0 && filctl::READ_ONLY.at(uint32_t(file)).get() == 0;
  if (std::memcmp(recdes::SUFFIX.ptr(), "QRN", 3) != 0) {
    engine_message(msgno::UNKNOWN_SUFFIX);
    currnt::ERROR_FLAG.put(1);
    envir::FILE_REFUSED_WORD.put(0);
    return false;
  }
  if (segments() < 1 || fields() < 1 || linkt::FIRST_SLOT.at(1).get() < 1) {
    // The data file was never set up from its page 1.
    engine_message(msgno::SCANDATA_INVALID);
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  // The full screen when the setting asks for it and no interrupt is
  // pending; a screen that cannot be started leaves SCAN in line mode.
  r_.interrupt_kept = interrupt;
  r_.file = file;
  envir::SCAN_SCREEN_MODE.put(browse ? 1 : interrupt == 0 ? envir::FULL_SCREEN_SETTING.get() : 0);
  if (!screen() && envir::QUIET.get() == 0) terminal_line("  SCAN:");
  if (screen()) {
    char path[65] = {};
    CM2DOS(filctl::name_type_mode(uint32_t(file)).ptr(), path);
    const int32_t started = route(1, 64, path, browse ? 1 : 0);
    if (started != 0) {
      envir::SCAN_SCREEN_MODE.put(0);
      if (browse && started == 2) {
        // The front end refused to start (its menu text file is missing
        // or damaged) and has said so: BROWSE ends there.
        currnt::ERROR_FLAG.put(1);
        return false;
      }
      if (browse) {
        // BROWSE has no line mode to fall back on.
        engine_message(msgno::INSUFFICIENT_MEMORY);
        currnt::ERROR_FLAG.put(1);
        return false;
      }
    }
  }
  int32_t size = recdes::FIELD_POSITION.at(uint32_t(fields() + 1)).get();
  if (size < 8) size = 8;
  int32_t address = 0, rc = 1;
  YGETCR(&size, &address, &rc);
  if (rc != 0 || address == 0) {
    engine_message(msgno::INSUFFICIENT_MEMORY);
    return false;
  }
  r_.work_size = size;
  r_.work_address = address;
  r_.work = ia::ptr(uint32_t(address), uint32_t(size));
  std::memset(parms::SCAN_CLEARED_WORDS.ptr(), 0, parms::SCAN_CLEARED_WORDS.len);
  rowcm::BROWSE_FORM.put(-1);
  gtest::DISPLAY_MAP_INDEX.put(0);
  std::memset(gtest::DISPLAY_FIELDS.ptr(), 0, gtest::DISPLAY_FIELDS.len);
  std::memset(gtest::FIELD_TEST_AREA.ptr(), 0, gtest::FIELD_TEST_AREA.len);
  std::memset(gtest::SCAN_SEGMENT_SET.ptr(), 0, gtest::SCAN_SEGMENT_SET.len);
  std::memset(levcm::USED_SEGMENTS.ptr(), 0, levcm::USED_SEGMENTS.len);
  std::memset(adrec::CLEARED_AT_START.ptr(), 0, adrec::CLEARED_AT_START.len);
  r_.position_saved = 0;
  // Bookmarks are positions in this file: none is kept from another run.
  std::memset(smcm::BOOKMARKS.ptr(), 0, smcm::BOOKMARKS.len);
  choose_path();
  if (browse && !read_browse_form()) return false;
  if (!redisplay()) return false;
  if (!r_.updatable) {
    show_text("  FILE IS READ ONLY   ");
    if (browse) route(289, 1);
  }
  top();
  return true;
}

// BROWSE without a file: the front end offers its menu of masters and
// answers with a QUIT line whose rest names the file; the engine then
// runs that rest as its next command.
bool Scan::browse_without_file() {
  envir::SCAN_SCREEN_MODE.put(1);
  if (route(1, 0, nullptr, 1) != 0) {
    envir::SCAN_SCREEN_MODE.put(0);
    return false;
  }
  route(2, 0, nullptr, 1);
  std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
  int32_t length = 0, none = 0, status = 0;
  const int16_t read_line = 5;
  SCANRT(&length, currnt::LINE_AREA.ptr(), &none, &read_line, &status);
  if (status != 0 || length <= 0) {
    currnt::CHARS_LEFT_32.put(0);
    return false;
  }
  currnt::SCAN_POSITION_32.put(0);
  currnt::CHARS_LEFT_32.put(std::min<int32_t>(length, int32_t(currnt::LINE_AREA.len)));
  PCNEXTB();
  currnt::LINE_STATUS.put(0);
  return false;
}

// BROWSE's form: its fields become the display set when it has any; a
// form refused (the break word set) ends the run.
bool Scan::read_browse_form() {
  std::vector<uint8_t> form_map(gtest::DISPLAY_FIELDS.len, 0);
  const int16_t length = int16_t(std::min<int32_t>((fields() + 7) / 8, int32_t(form_map.size())));
  const int16_t form = rowcm::BROWSE_FORM.get();
  const int32_t r = FRMREAD(&form, recdes::FILE_NAME.ptr(), form_map.data(), &length);
  if (oscom::BREAK.get() != 0) return false;
  if (r == 0) std::memcpy(gtest::DISPLAY_FIELDS.ptr(), form_map.data(), size_t(length));
  return true;
}

// The shown path: from the root down through the first child of each
// segment whose type allows it, every field shown but the hidden ones.
void Scan::choose_path() {
  int32_t s = 1;
  for (int guard = 0; s >= 1 && s <= segments() && guard < 64; ++guard) {
    if (levcm::TYPE.at(uint32_t(s)).get() > 4) break;
    set_bit(levcm::USED_SEGMENTS.ptr(), s);
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get(), last = levcm::LAST_FIELD.at(uint32_t(s)).get();
    for (int32_t f = std::max(first, 1); f <= last && f <= fields(); ++f)
      if (!hidden(f)) set_bit(gtest::DISPLAY_FIELDS.ptr(), f);
    int32_t next = 0;
    for (int32_t c = levcm::FIRST_CHILD.at(uint32_t(s)).get(), n = 0; c > 0 && c <= segments() && n < 64;
         c = levcm::NEXT_SIBLING.at(uint32_t(c)).get(), ++n)
      if (levcm::TYPE.at(uint32_t(c)).get() <= 4) {
        next = c;
        break;
      }
    s = next;
  }
}

bool Scan::redisplay() {
  int32_t status = 0;
  DSPSET(r_.display, &status);
  if (status != 0) {
    engine_message(status == 5 ? msgno::FIELDS_DO_NOT_FIT : msgno::INSUFFICIENT_MEMORY);
    return false;
  }
  return true;
}

void Scan::finish() {
  if (screen()) route(10);
  if (r_.display.address != 0) {
    int32_t rc = 0;
    YFRECR(&r_.display.size, &r_.display.address, &rc);
  }
  if (r_.work_address != 0) {
    int32_t rc = 0;
    YFRECR(&r_.work_size, &r_.work_address, &rc);
  }
  envir::SCAN_SCREEN_MODE.put(kept_124_);
  envir::RETRIEVAL_SWITCH.put(kept_132_);
  envir::SCAN_RUN_WORD.put(kept_144_);
  int16_t freed = 0;
  WORKFREE(&freed);
  std::memcpy(holdcm::SCAN_KEPT.ptr(), kept_hold_, sizeof kept_hold_);
  if (kept_buffers_ > 0) bins::PAGE_BUFFERS.put(kept_buffers_);
}

// ---- Reading and showing -----------------------------------------------------

void Scan::print(int32_t n) {
  clear_tests();
  if (envir::RETRIEVAL_SWITCH.get() != 0) SEGMRK();
  if (read_status() == kAtTop) {
    for (int32_t i = 0; i < std::max(n, 1); ++i) {
      std::memset(retrieved(), 0, 8);
      read();
      if (at_end()) return end_of_file();
      show();
      if (oscom::BREAK.get() != 0) return;
    }
    return;
  }
  if (at_end()) return end_of_file();
  show();
  for (int32_t i = 1; i < n; ++i) {
    std::memset(retrieved(), 0, 8);
    read();
    if (at_end()) return end_of_file();
    if (trace::WORD_8.get() == 0) return end_of_file();
    show();
    if (oscom::BREAK.get() != 0) return;
  }
}

void Scan::next(int32_t n) {
  clear_tests();
  if (n <= 0) n = 1;
  if (envir::RETRIEVAL_SWITCH.get() != 0) {
    SEGMRK();
    std::memset(retrieved(), 0, 8);
  }
  if (read_status() == kEndReported) return end_of_file();
  for (int32_t i = 0; i < n; ++i) {
    read();
    if (at_end()) return end_of_file();
    if (oscom::BREAK.get() != 0) break;
  }
  for (int guard = 0; n == 1 && guard < 1000000; ++guard) {
    bool none = true;
    for (int b = 0; b < 8; ++b) none = none && retrieved()[b] == 0;
    if (!none) break;
    read();
    if (at_end()) return end_of_file();
  }
  show();
}

// ---- Locating ---------------------------------------------------------------

void Scan::locate(bool again) {
  int32_t n = r_.count;
  uint8_t* condition_segments = parms::CONDITION_SEGMENTS.ptr();
  if (!again) {
    r_.conditions = 0;
    r_.form_used = false;
    std::memset(parms::PRESENT_FIELDS.ptr(), 0, parms::PRESENT_FIELDS.len);
    std::string text = rest_of_line();
    if (blank(text)) {
      // On the screen the condition is typed into the screening form.
      if (!screen()) return show_entry(37);
      r_.form_used = true;
      show_entry(r_.code == LOCALL ? 30 : r_.code == TLOCATE ? 31 : 32);
      text = typed_form(-3);
      if (blank(text)) return show_entry(37);
    }
    clear_tests();
    std::memset(condition_segments, 0, parms::SEGMENT_MAP_BYTES);
    std::memset(r_.work, 0, size_t(r_.work_size));
    const int32_t length = int32_t(text.size()), one = 1;
    const uint8_t no = 0;
    int32_t count = 0;
    const int32_t rc = SCOND(&length, reinterpret_cast<const uint8_t*>(text.data()), condition_segments, r_.work,
                             parms::PRESENT_FIELDS.ptr(), &count, &one, &no, &no, &no);
    currnt::CHARS_LEFT_32.put(0);
    if (rc != 0) {
      r_.conditions = 0;
      return;
    }
    if (count == 0) return show_entry(37);
    r_.conditions = count;
    for (int32_t s = 1; s <= 64; ++s) r_.condition_heads[s - 1] = gtest::SEGMENT_WORD.at(uint32_t(s)).get();
  } else {
    if (r_.conditions == 0) return show_entry(37);
    n = 1;
    for (int32_t s = 1; s <= 64; ++s) gtest::SEGMENT_WORD.at(uint32_t(s)).put(r_.condition_heads[s - 1]);
  }
  // The highest segment tested, or its nearest ancestor with an instance.
  int32_t s = 0;
  for (int32_t k = 1; k <= segments() && s == 0; ++k)
    if (bit(condition_segments, k)) s = k;
  if (s == 0) return show_entry(37);
  while (s != 0 && linkt::CURRENT_SLOT.at(uint32_t(s)).get() == 0) s = levcm::PARENT.at(uint32_t(s)).get();
  if (s == 0) return show_entry(33);
  filsts::CURRENT_SEGMENT.put(s);
  filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(uint32_t(s)).get());
  filsts::READ_IN_PLACE.put(0);
  linkt::CHAIN_INDEX.at(uint32_t(s)).put(int16_t(linkt::CHILD_CHAINS.at(uint32_t(s)).get() - 1));
  if (n <= 0) n = 1;
  if (envir::RETRIEVAL_SWITCH.get() != 0) {
    int32_t d = 0;
    for (int32_t k = 1; k <= segments(); ++k)
      if (bit(condition_segments, k)) d = k;
    for (int32_t k = 1; k <= segments(); ++k) {
      if (k < d) set_flag(k, kDeliverEach, false);
      else if (active(k)) set_flag(k, kDeliverEach, true);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    std::memset(retrieved(), 0, 8);
    read();
    if (r_.form_used) {
      route(9);
      r_.form_used = false;
    }
    if (at_end()) return end_of_file();
    show();
    if (oscom::BREAK.get() != 0) return;
  }
}

// The lines of a screen form joined by commas ("" when cancelled or
// empty); mode -3 screening, -1 or -2 the changes of the record shown.
std::string Scan::typed_form(int32_t mode) {
  std::string text;
  int32_t status = 0;
  for (;;) {
    const std::string line = FRMINP(mode, &status);
    mode = 1;
    if (status == 2) break;
    if (!line.empty()) text += (text.empty() ? "" : ", ") + line;
    if (status == 1) break;
  }
  route(13);
  route(8);
  return status == 2 ? std::string() : text;
}

// ---- Changing ----------------------------------------------------------------

void Scan::replace() {
  if (refuse_change()) return;
  if (at_end()) return show_entry(38);
  const auto& layer = record_layer();
  uint8_t* linrec = block_ptr(Blk::LINREC, 0, 1);
  for (int32_t s = 1; s <= segments(); ++s) {
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get(), last = levcm::LAST_FIELD.at(uint32_t(s)).get();
    layer.sfinit(&first, &last, linrec, recdes::descriptor(1).ptr());
  }
  currnt::STATUS.put(0);
  uint8_t* changed = parms::CONDITION_SEGMENTS.ptr();
  uint8_t* update = parms::UPDATE_FIELDS.ptr();
  std::memset(update, 0, parms::FIELD_MAP_BYTES);
  std::memset(changed, 0, parms::SEGMENT_MAP_BYTES);
  std::string text = rest_of_line();
  bool key_mode = false;
  const size_t b = text.find_first_not_of(' ');
  if (key_word(text, b)) {
    key_mode = true;
    text = text.substr(std::min(text.size(), b + 4));
  }
  const int32_t one = 1;
  const uint8_t yes = 1, no = 0;
  int32_t count = 0;
  if (!blank(text) && text.find('=') != std::string::npos) {
    const int32_t length = int32_t(text.size());
    const int32_t rc = SCOND(&length, reinterpret_cast<const uint8_t*>(text.data()), changed, linrec, update, &count,
                             &one, &yes, &yes, &no);
    currnt::CHARS_LEFT_32.put(0);
    if (rc != 0) return;
    if (count > 0) return apply_changes(key_mode, false, std::string(), 0);
  }
  // No assignment on the line: on the screen the changes are typed over
  // the record shown.
  currnt::CHARS_LEFT_32.put(0);
  if (!screen() || linkt::CURRENT_SLOT.at(1).get() <= 0) return show_entry(37);
  RECTYP(r_.display, 1);
  show_entry(key_mode ? 36 : 35);
  text = typed_form(key_mode ? -2 : -1);
  if (blank(text)) return show_entry(37);
  for (int32_t s = 1; s <= segments(); ++s) {
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get(), last = levcm::LAST_FIELD.at(uint32_t(s)).get();
    layer.sfinit(&first, &last, linrec, recdes::descriptor(1).ptr());
  }
  std::memset(update, 0, parms::FIELD_MAP_BYTES);
  std::memset(changed, 0, parms::SEGMENT_MAP_BYTES);
  const int32_t length = int32_t(text.size());
  count = 0;
  const int32_t rc = SCOND(&length, reinterpret_cast<const uint8_t*>(text.data()), changed, linrec, update, &count,
                           &one, &yes, &yes, &no);
  currnt::CHARS_LEFT_32.put(0);
  if (rc != 0) return;
  if (count == 0) return show_entry(37);
  apply_changes(key_mode, false, std::string(), 0);
}

bool Scan::update_segments(int32_t* segments_changed, int32_t* last, bool* key_mode) {
  const auto& layer = record_layer();
  uint8_t* changed = parms::CONDITION_SEGMENTS.ptr();
  uint8_t* update = parms::UPDATE_FIELDS.ptr();
  *segments_changed = 0;
  // The walk goes on from the record read, whichever of its segments the
  // changes went to: the next read after them (of a repeat count, or the
  // next NEXT) steps from the deepest instance read, never into the
  // dependants of a changed segment above it again.
  const WalkPlace place = walk_place();
  for (int32_t s = 1; s <= segments(); ++s) {
    if (!bit(changed, s)) continue;
    if (levcm::TYPE.at(uint32_t(s)).get() > 4) {
      show_entry(39);
      return false;
    }
    ++*segments_changed;
    if (linkt::CURRENT_SLOT.at(uint32_t(s)).get() <= 0 ||
        (envir::RETRIEVAL_SWITCH.get() == 1 && !bit(retrieved(), s))) {
      show_entry(38);
      return false;
    }
    filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(uint32_t(s)).get());
    filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(s)).get());
    const int16_t type = levcm::TYPE.at(uint32_t(s)).get();
    if (type == 2 || type == 4) {
      // A key field changes only with REPLACE KEY; REPLACE KEY that
      // changes no key field is a plain REPLACE.
      const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
      const int32_t keys = levcm::KEY_FIELDS.at(uint32_t(s)).get();
      bool key_changed = false;
      for (int32_t f = first; f < first + keys; ++f) key_changed = key_changed || bit(update, f);
      if (key_changed && !*key_mode) {
        show_entry(40);
        return false;
      }
      if (!key_changed) *key_mode = false;
    } else {
      *key_mode = false;
    }
    FINDBK();
    if (*key_mode && r_.count > 1) {
      show_text("  KEY FIELD CANNOT BE MULTIPLY REPLACED");
      return false;
    }
    std::memcpy(parms::UPDATE_FIELDS_COPY.ptr(), update, parms::FIELD_MAP_BYTES);
    currnt::STATUS.put(0);
    layer.uprec(&s, update);
    std::memcpy(update, parms::UPDATE_FIELDS_COPY.ptr(), parms::FIELD_MAP_BYTES);
    if (currnt::ERROR_FLAG.get() != 0) {
      damaged();
      return false;
    }
    *last = s;
  }
  put_walk_place(place);
  return true;
}

void Scan::apply_changes(bool key_mode, bool text_change, const std::string& change_text, int32_t f) {
  const int32_t before = statcm::SEGMENTS_UPDATED.get();
  int32_t changed_segments = 0, last = 0;
  // The record as it was, so that a key that cannot take its new place
  // is put back.
  const int32_t record_bytes = std::max<int32_t>(recdes::FIELD_POSITION.at(uint32_t(fields() + 1)).get(), 8);
  std::vector<uint8_t> old_record(block_ptr(Blk::DATREC, 0, uint32_t(record_bytes)),
                                  block_ptr(Blk::DATREC, 0, uint32_t(record_bytes)) + record_bytes);
  if (!update_segments(&changed_segments, &last, &key_mode)) return;
  show();
  if (key_mode) {
    // The instance with its new key goes to that key's place: the link
    // table as it stands is the position moved from.
    std::memcpy(r_.saved_links, links(), kLinktBytes);
    std::memcpy(r_.saved_trace, retrieved(), 8);
    r_.position_saved = 2;
    if (relocate(last)) return;
    // Not moved: the old key values go back into the instance.
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(last)).get();
    const int32_t keys = levcm::KEY_FIELDS.at(uint32_t(last)).get();
    std::vector<uint8_t> key_map(parms::FIELD_MAP_BYTES, 0);
    uint8_t* linrec = block_ptr(Blk::LINREC, 0, uint32_t(record_bytes));
    for (int32_t k = first; k < first + keys && k <= fields(); ++k) {
      const int32_t at = recdes::FIELD_POSITION.at(uint32_t(k)).get();
      const int32_t n = recdes::FIELD_LENGTH.at(uint32_t(k)).get();
      if (at < 0 || n <= 0 || at + n > record_bytes) continue;
      std::memcpy(linrec + at, old_record.data() + at, size_t(n));
      set_bit(key_map.data(), k);
    }
    filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(uint32_t(last)).get());
    filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(last)).get());
    FINDBK();
    record_layer().uprec(&last, key_map.data());
    if (currnt::ERROR_FLAG.get() != 0) damaged();
    statcm::SEGMENTS_UPDATED.put(before);
    CLOSBK();
    return;
  }
  if (r_.count > 1) {
    if (changed_segments > 1) {
      show_text("  UPDATES ON MORE THAN ONE SEGMENT..NO CHANGE");
      return;
    }
    for (int32_t i = 1; i < r_.count; ++i) {
      std::memset(retrieved(), 0, 8);
      read();
      if (at_end()) break;
      if (text_change) {
        const int32_t at = recdes::FIELD_POSITION.at(uint32_t(f)).get();
        const int32_t n = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
        uint8_t* value = block_ptr(Blk::LINREC, uint32_t(at), uint32_t(n));
        std::memcpy(value, block_ptr(Blk::DATREC, uint32_t(at), uint32_t(n)), size_t(n));
        const int32_t tl = int32_t(change_text.size());
        int32_t result = 1;
        SCANCH(value, &n, reinterpret_cast<const uint8_t*>(change_text.data()), &tl, &result);
        if (result != 0) continue;
      }
      bool plain = false;
      if (!update_segments(&changed_segments, &last, &plain)) return;
      show();
      if (oscom::BREAK.get() != 0) break;
    }
  }
  show_format_int(41, statcm::SEGMENTS_UPDATED.get() - before);
  if (at_end()) end_of_file();
}

void Scan::change() {
  if (refuse_change()) return;
  // Where the line stands: a numeric field runs the whole subcommand as
  // REPLACE, which reads the same rest of the line again.
  const int32_t position = currnt::SCAN_POSITION_32.get(), left = currnt::CHARS_LEFT_32.get();
  std::string text = rest_of_line();
  currnt::CHARS_LEFT_32.put(0);
  if (blank(text)) return show_entry(37);
  const size_t b = text.find_first_not_of(' ');
  bool key_mode = false;
  if (key_word(text, b)) {
    key_mode = true;
    text = text.substr(std::min(text.size(), b + 4));
  }
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return show_entry(37);
  std::string name = text.substr(0, eq);
  name = name.substr(name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  const int32_t f = field_of(name);
  if (f == 0) return field_error(name);
  if (recdes::FIELD_TYPE.at(uint32_t(f)).get() != 6) {
    // A number is changed as by REPLACE, the form on the screen included.
    currnt::SCAN_POSITION_32.put(position);
    currnt::CHARS_LEFT_32.put(left);
    return replace();
  }
  const std::string change_text = text.substr(eq + 1);
  uint8_t* changed = parms::CONDITION_SEGMENTS.ptr();
  uint8_t* update = parms::UPDATE_FIELDS.ptr();
  std::memset(update, 0, parms::FIELD_MAP_BYTES);
  std::memset(changed, 0, parms::SEGMENT_MAP_BYTES);
  const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
  if (levcm::TYPE.at(uint32_t(s)).get() > 4) return show_entry(39);
  if (at_end() || linkt::CURRENT_SLOT.at(uint32_t(s)).get() <= 0) return show_entry(38);
  const int32_t at = recdes::FIELD_POSITION.at(uint32_t(f)).get();
  const int32_t n = recdes::FIELD_LENGTH.at(uint32_t(f)).get();
  set_bit(update, f);
  set_bit(changed, s);
  uint8_t* value = block_ptr(Blk::LINREC, uint32_t(at), uint32_t(n));
  std::memcpy(value, block_ptr(Blk::DATREC, uint32_t(at), uint32_t(n)), size_t(n));
  const int32_t tl = int32_t(change_text.size());
  int32_t result = 1;
  SCANCH(value, &n, reinterpret_cast<const uint8_t*>(change_text.data()), &tl, &result);
  if (result != 0) return show_entry(27);
  apply_changes(key_mode, true, change_text, f);
}

// ---- Typing named fields ----------------------------------------------------

void Scan::type_fields() {
  if (at_end() || read_status() == kAtTop) return show_entry(33);
  Lines lines;
  for (;;) {
    const std::string w = next_word();
    if (w.empty()) return;
    const int32_t f = field_of(w);
    if (f == 0) return field_error(w);
    const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
    const std::string name = name_of(f);
    if (!active(s)) {
      show_format_text(44, name);
      continue;
    }
    // The name and the value by their integer addresses.
    uint8_t* area = longcm::NAME_AREA.ptr();
    std::memcpy(area, name.data(), recdes::NAME_BYTES);
    const int32_t at = recdes::FIELD_POSITION.at(uint32_t(f)).get();
    uint32_t addresses[2] = {IADDR(mem::far(area)), IADDR(mem::far(block_ptr(Blk::DATREC, uint32_t(at), 1)))};
    std::string format = "(1X,A12,1H=,";
    std::string fmt(reinterpret_cast<const char*>(recdes::field_format(uint32_t(f)).ptr()), recdes::FORMAT_BYTES);
    format += fmt.substr(0, fmt.find_last_not_of(' ') + 1) + ")";
    format.push_back('\0');
    uint8_t out[256] = {};
    int16_t count = -2, out_length = int16_t(sizeof out - 1), mode = 0;
    FCD(&count, addresses, &out_length, out, reinterpret_cast<const uint8_t*>(format.data()), &mode);
  }
}

// ---- Adding and deleting ----------------------------------------------------

void Scan::input() {
  if (refuse_change() || refuse_access()) return;
  currnt::ERROR_FLAG.put(0);
  currnt::STATUS.put(0);
  const bool added = RECINP(r_.period != 0);
  currnt::ERROR_FLAG.put(0);
  // On the screen the new record is shown.
  if (added && screen()) {
    filsts::RETRIEVAL_OUTCOME.put(0);
    show();
  }
}

void Scan::remove() {
  if (refuse_change() || refuse_access()) return;
  if (at_end() || read_status() == kAtTop) return show_entry(33);
  const std::string w = next_word();
  if (w.empty()) return show_entry(37);
  const int32_t f = field_of(w);
  if (f == 0) return field_error(w);
  int32_t n = 1;
  const std::string c = next_word();
  if (c == "*") n = kDeleteAll;
  else if (!c.empty() && !to_number(c, &n)) return show_entry(37);
  if (n < 1) n = 1;
  const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
  if (levcm::TYPE.at(uint32_t(s)).get() > 4) return show_entry(39);
  const int32_t before = statcm::SEGMENTS_DELETED.get();
  const auto& layer = record_layer();
  std::vector<uint8_t> work(kLinktBytes);
  bool ended = false;
  for (; n > 0; --n) {
    if (linkt::CURRENT_SLOT.at(uint32_t(s)).get() <= 0) {
      show_entry(33);
      break;
    }
    filsts::CURRENT_SEGMENT.put(s);
    filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(uint32_t(s)).get());
    filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(s)).get());
    FINDBK();
    // The instance after this one in its chain, from its next-twin
    // pointer, and its predecessor, which becomes the next one's.
    Twin next;
    const int32_t slot = linkt::FIRST_SLOT.at(uint32_t(s)).get() + linkt::CHILD_CHAINS.at(uint32_t(s)).get() - 1;
    if (slot >= 1 && uint32_t(slot) <= linkt::MAX_POINTER_WORDS) {
      const uint32_t word = linkt::POINTER_WORD.at(uint32_t(slot)).get();
      layer.upoint(&word, &next.kind, &next.position, &next.page);
    }
    const int16_t previous_slot = linkt::PREVIOUS_SLOT.at(uint32_t(s)).get();
    const uint16_t previous_page = linkt::PREVIOUS_PAGE.at(uint32_t(s)).get();
    currnt::STATUS.put(0);
    layer.delrec(&s, work.data());
    if (currnt::ERROR_FLAG.get() != 0) {
      damaged();
      return;
    }
    std::memset(retrieved(), 0, 8);
    const int32_t parent = levcm::PARENT.at(uint32_t(s)).get();
    if (next.kind == kNextTwin && next.page != 0 && next.position > 0) {
      // The next twin is read where it stands.
      linkt::CURRENT_SLOT.at(uint32_t(s)).put(int16_t(next.position));
      linkt::CURRENT_PAGE.at(uint32_t(s)).put(uint16_t(next.page));
      linkt::PREVIOUS_SLOT.at(uint32_t(s)).put(previous_slot);
      linkt::PREVIOUS_PAGE.at(uint32_t(s)).put(previous_page);
      linkt::CHAIN_INDEX.at(uint32_t(s)).put(0);
      filsts::CURRENT_SEGMENT.put(s);
      filsts::CURRENT_PAGE_32.put(next.page);
      filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(s)).get());
      layer.outrc2();
      if (currnt::ERROR_FLAG.get() != 0) damaged();
    } else if (parent == 0) {
      // The last root instance is gone.
      ended = true;
      break;
    } else {
      // None left under the parent: the walk goes on from the parent,
      // past the chain emptied.  The segment keeps no position under that
      // parent (the instance before the deleted one is not current).
      linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
      linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
      linkt::PREVIOUS_SLOT.at(uint32_t(s)).put(0);
      linkt::PREVIOUS_PAGE.at(uint32_t(s)).put(0);
      linkt::CHAIN_INDEX.at(uint32_t(parent)).put(int16_t(linkt::PARENT_CHAIN.at(uint32_t(s)).get() - 1));
      filsts::CURRENT_SEGMENT.put(parent);
      filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(uint32_t(parent)).get());
      filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(parent)).get());
      filsts::READ_IN_PLACE.put(0);
      read();
    }
    if (at_end()) {
      ended = true;
      break;
    }
    if (n > 1 && !bit(retrieved(), s)) break;
  }
  if (ended) {
    std::memset(retrieved(), 0, 8);
    show_entry(29);
    filsts::RETRIEVAL_OUTCOME.put(1);
    for (int32_t k = 1; k <= segments(); ++k) linkt::CURRENT_SLOT.at(uint32_t(k)).put(0);
  }
  show_format_int(43, statcm::SEGMENTS_DELETED.get() - before);
  if (ended) return end_of_file();
  // The record the last read reached is the current one, with the
  // segments that read brought.
  show();
}

// ---- One segment's instances ------------------------------------------------

void Scan::up() {
  const std::string w = next_word();
  if (w.empty()) return show_entry(37);
  const int32_t f = field_of(w);
  if (f == 0) return field_error(w);
  const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
  if (linkt::CURRENT_SLOT.at(uint32_t(s)).get() <= 0) return show_entry(33);
  // The read goes on from where the walk left s: an instance the last
  // read brought by itself is followed by its dependants.  When the last
  // read went on below s, its dependants were read already, so the walk
  // starts at s's next twin (from s's instance it would enter them again
  // and bring the same record once more).
  const bool passed_below = filsts::CURRENT_SEGMENT.get() != s;
  filsts::CURRENT_SEGMENT.put(s);
  filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(uint32_t(s)).get());
  if (passed_below) linkt::CHAIN_INDEX.at(uint32_t(s)).put(int16_t(linkt::CHILD_CHAINS.at(uint32_t(s)).get() - 1));
  filsts::READ_IN_PLACE.put(1);
  clear_tests();
  std::memset(retrieved(), 0, 8);
  read();
  if (at_end()) return end_of_file();
  show();
}

void Scan::jump() {
  clear_tests();
  int32_t f = 1, n = 1;
  std::string w = next_word();
  if (!w.empty() && !to_number(w, &n)) {
    f = field_of(w);
    if (f == 0) return field_error(w);
    const std::string c = next_word();
    if (!c.empty() && !to_number(c, &n)) return show_entry(37);
  }
  if (n <= 0) n = 1;
  filsts::READ_IN_PLACE.put(0);
  const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
  if (linkt::CURRENT_SLOT.at(uint32_t(s)).get() <= 0) return show_entry(33);
  set_flag(s, 5, true);
  bool ended = false;
  for (int32_t i = 0; i < n; ++i) {
    filsts::CURRENT_SEGMENT.put(s);
    linkt::CHAIN_INDEX.at(uint32_t(s)).put(int16_t(linkt::CHILD_CHAINS.at(uint32_t(s)).get() - 1));
    filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(uint32_t(s)).get());
    std::memset(retrieved(), 0, 8);
    read();
    if (at_end()) {
      ended = true;
      break;
    }
  }
  if (!ended) show();
  if (levcm::PARENT.at(uint32_t(s)).get() != 0) set_flag(s, 5, false);
  if (ended) {
    show_entry(34);
    if (levcm::PARENT.at(uint32_t(s)).get() == 0) end_of_file();
    else filsts::RETRIEVAL_OUTCOME.put(0);
  }
}

// ---- Fields shown -----------------------------------------------------------

void Scan::choose_fields() {
  std::string w = next_word();
  if (w.empty()) {
    // The shown fields' names, five to a line.
    Lines lines;
    std::string line(2, ' ');
    for (int32_t f = 1; f <= fields(); ++f) {
      if (!bit(gtest::DISPLAY_FIELDS.ptr(), f)) continue;
      if (line.size() + 14 > 72) {
        terminal_line(line);
        line.assign(2, ' ');
      }
      std::string n = name_of(f);
      n.resize(14, ' ');
      line += n;
    }
    if (line.size() > 2) terminal_line(line.substr(0, line.find_last_not_of(' ') + 1));
    return;
  }
  std::vector<uint8_t> chosen(gtest::DISPLAY_FIELDS.len, 0);
  int32_t previous = 1;
  for (; !w.empty(); w = next_word()) {
    if (w == "*") {
      std::string to = next_word();
      int32_t end = fields();
      if (!to.empty()) {
        end = field_of(to);
        if (end == 0) return field_error(to);
      }
      const bool whole = previous == 1 && end == fields();
      for (int32_t f = previous; f <= end; ++f) {
        if (hidden(f)) continue;
        if (whole && levcm::TYPE.at(uint32_t(recdes::FIELD_SEGMENT.at(uint32_t(f)).get())).get() > 4) continue;
        set_bit(chosen.data(), f);
      }
      previous = end;
      continue;
    }
    const int32_t f = field_of(w);
    if (f == 0) return field_error(w);
    if (hidden(f)) {
      currnt::STATUS.put(msgno::FIELD_NOT_USABLE_HERE);
      return field_error(w);
    }
    set_bit(chosen.data(), f);
    previous = f;
  }
  std::memcpy(gtest::DISPLAY_FIELDS.ptr(), chosen.data(), chosen.size());
  if (!redisplay()) {
    r_.leave = true;
    return;
  }
  top();
}

// ---- Switches, bookmarks, saved position -------------------------------------

void Scan::retrieval() {
  const std::string values = entry_text(scandata::kSwitchValues);
  std::string w = next_word();
  if (w.empty()) {
    std::string t = entry_text(26) + values.substr(envir::RETRIEVAL_SWITCH.get() != 0 ? 4 : 0, 4);
    show_text(t.substr(0, t.find_last_not_of(' ') + 1));
    return;
  }
  w.resize(4, ' ');
  int k = -1;
  for (int i = 0; i < 2; ++i)
    if (values.size() >= size_t(4 * i + 4) && values.compare(size_t(4 * i), 4, w) == 0) k = i;
  if (k < 0) return show_entry(37);
  envir::RETRIEVAL_SWITCH.put(k);
  if (k == 0)
    for (int32_t s = 1; s <= segments(); ++s)
      if (active(s)) set_flag(s, kDeliverEach, false);
}

void Scan::bookmark(bool go) {
  const std::string w = next_word();
  if (w.empty() || w[0] < '0' || w[0] > '9') return show_entry(go ? 21 : 20);
  const int16_t n = int16_t(w[0] - '0');
  if (!go) {
    SETBOOK(smcm::BOOKMARKS.ptr(), &n);
    return;
  }
  if (GOBOOK(smcm::BOOKMARKS.ptr(), &n) != 0) return show_entry(25);
  int32_t s = filsts::CURRENT_SEGMENT.get();
  UNPACK(links(), block_ptr(Blk::DATREC, 0, 1), &s, block_ptr(Blk::LINKT, linkt::POINTER_WORD_BASE, 4));
  filsts::RETRIEVAL_OUTCOME.put(0);
  show();
}

void Scan::mark() {
  if (at_end() || read_status() == kAtTop) return show_entry(33);
  std::memcpy(r_.saved_links, links(), kLinktBytes);
  std::memcpy(r_.saved_trace, retrieved(), 8);
  r_.position_saved = 1;
}

void Scan::keep_position() {
  std::memcpy(r_.saved_links, links(), kLinktBytes);
  std::memcpy(r_.saved_trace, retrieved(), 8);
  r_.position_saved = 1;
}

void Scan::back() {
  if (r_.position_saved != 1) return show_entry(25);
  std::memcpy(links(), r_.saved_links, kLinktBytes);
  std::memcpy(retrieved(), r_.saved_trace, 8);
  int32_t s = filsts::CURRENT_SEGMENT.get();
  UNPACK(links(), block_ptr(Blk::DATREC, 0, 1), &s, block_ptr(Blk::LINKT, linkt::POINTER_WORD_BASE, 4));
  filsts::CURRENT_SEGMENT.put(s);
  filsts::RETRIEVAL_OUTCOME.put(0);
  show();
}

// The instance kept by MARK moved under the current parent (after the
// current instance of its segment there, or first under it; an instance
// of a keyed segment at its key's place).
void Scan::move() {
  if (refuse_change() || refuse_access()) return;
  const std::string w = next_word();
  if (w.empty()) return show_entry(37);
  const int32_t f = field_of(w);
  if (f == 0) return field_error(w);
  if (at_end()) return show_entry(33);
  const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
  if (levcm::TYPE.at(uint32_t(s)).get() > 4) return show_entry(39);
  relocate(s);
}


bool Scan::relocate(int32_t s) {
  const int16_t type = levcm::TYPE.at(uint32_t(s)).get();
  currnt::STATUS.put(0);
  if (r_.position_saved == 0) {
    show_entry(25);
    return false;
  }
  LinkWord unlinked;
  if (!link_word(r_.saved_links, s, &unlinked)) {
    show_entry(22);
    return false;
  }
  std::vector<uint8_t> live_before(links(), links() + kLinktBytes);
  if (type == 2 || type == 4) {
    if (!move_to_key(s, live_before.data())) return false;
  } else {
    int32_t status = 0;
    RELMOV(r_.saved_links, r_.saved_links + linkt::POINTER_WORD_BASE, &s, &status);
    if (status > 0) {
      show_entry(22);
      return false;
    }
  }
  record_layer().tabset();
  // The segments after s take their saved places again.
  const uint32_t from = linkt::position_offset(uint32_t(s)) + linkt::POSITION_BYTES;
  const uint32_t to = linkt::position_offset(uint32_t(segments())) + linkt::POSITION_BYTES;
  if (to > from) std::memcpy(links() + from, r_.saved_links + from, to - from);
  int32_t last = filsts::CURRENT_SEGMENT.get();
  UNPACK(links(), block_ptr(Blk::DATREC, 0, 1), &last, block_ptr(Blk::LINKT, linkt::POINTER_WORD_BASE, 4));
  CLOSBK();
  if (r_.position_saved == 2 && r_.period == 0) {
    show_entry(24);
    r_.period = 1;
  }
  r_.position_saved = 0;
  clear_tests();
  std::memset(retrieved(), 0, 8);
  for (int32_t k = s; k != 0; k = levcm::PARENT.at(uint32_t(k)).get()) set_bit(retrieved(), k);
  filsts::CURRENT_SEGMENT.put(s);
  filsts::RETRIEVAL_OUTCOME.put(0);
  show();
  return true;
}

// A keyed instance is taken out of its chain, its key's place is searched
// under the current parent (the root: the whole file) with the saved
// instance's values in LINREC, and it is put back there.  A key that is
// there already, or a search that fails, links it back where it was and
// leaves the position as it was before.
bool Scan::move_to_key(int32_t s, uint8_t* live_before) {
  const auto& layer = record_layer();
  uint8_t* saved = r_.saved_links;
  uint8_t* saved_pointers = saved + linkt::POINTER_WORD_BASE;
  const int32_t p = levcm::PARENT.at(uint32_t(s)).get();
  LinkWord unlinked;
  link_word(saved, s, &unlinked);
  int32_t status = 0;
  RELOUT(saved, saved_pointers, &s, &status);
  if (status > 0) {
    show_entry(22);
    return false;
  }
  int32_t unpacked = 0;
  UNPACK(saved, block_ptr(Blk::LINREC, 0, 1), &unpacked, saved_pointers);
  std::memset(block_ptr(Blk::PARMS, 0, 692), 0, 692);
  std::memcpy(parms::ROUTE_SEGMENTS.ptr(), levcm::USED_SEGMENTS.ptr(), parms::SEGMENT_MAP_BYTES);
  std::memcpy(parms::PRESENT_FIELDS.ptr(), gtest::DISPLAY_FIELDS.ptr(), parms::FIELD_MAP_BYTES);
  layer.modset();
  // The read is the record layer's key search: s alone is compared and
  // delivered, in its chain under the parent, whose end ends the read.
  for (int32_t k = 1; k <= segments(); ++k)
    std::memset(links() + linkt::position_offset(uint32_t(k)) + linkt::POSITION_FLAGS, 0, 2);
  for (int b : {1, 3, 5, 6}) set_flag(s, b, true);
  linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
  linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
  linkt::PREVIOUS_SLOT.at(uint32_t(s)).put(0);
  linkt::PREVIOUS_PAGE.at(uint32_t(s)).put(0);
  if (p == 0) {
    root_at_top();
  } else {
    set_flag(p, 1, true);
    // The parent's chain head for s, as its page holds it now.
    const int32_t head = linkt::PARENT_CHAIN.at(uint32_t(s)).get();
    const int32_t slot = linkt::FIRST_SLOT.at(uint32_t(p)).get() + head - 1;
    const uint8_t* w = link_page_word(p, linkt::CURRENT_PAGE.at(uint32_t(p)).get(),
                                 linkt::CURRENT_SLOT.at(uint32_t(p)).get() + head - 1);
    if (w && slot >= 1 && uint32_t(slot) <= linkt::MAX_POINTER_WORDS)
      linkt::POINTER_WORD.at(uint32_t(slot)).put(ld<int32_t>(w));
    linkt::CHAIN_INDEX.at(uint32_t(p)).put(int16_t(head - 1));
    filsts::CURRENT_SEGMENT.put(p);
    filsts::CURRENT_PAGE_32.put(linkt::CURRENT_PAGE.at(uint32_t(p)).get());
    filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(p)).get());
  }
  filsts::READ_IN_PLACE.put(1);
  currnt::STATUS.put(0);
  layer.outrec();
  const bool failed = currnt::ERROR_FLAG.get() != 0;
  const int32_t outcome = filsts::RETRIEVAL_OUTCOME.get();
  if (failed || (outcome != 1 && outcome != 2)) {
    // Outcome 0: an instance with this key is there already.
    currnt::ERROR_FLAG.put(0);
    currnt::STATUS.put(0);
    put_back_link(unlinked);
    std::memcpy(links(), live_before, kLinktBytes);
    layer.tabset();
    CLOSBK();
    // A marked position stays marked (the copy still holds it); the copy
    // REPLACE KEY took is done with.
    if (r_.position_saved == 2) r_.position_saved = 0;
    show_entry(23);
    return false;
  }
  if (p == 0 && linkt::CURRENT_SLOT.at(1).get() <= 0) {
    // Below every root key: after the file's anchor, first in the file.
    root_at_top();
    filsts::RETRIEVAL_OUTCOME.put(1);
  }
  status = 0;
  RELIN(saved, saved_pointers, &s, &status);
  return true;
}

// ---- The loop ---------------------------------------------------------------

void Scan::run() {
  if (!start()) return finish();
  while (!r_.leave) {
    oscom::BREAK.put(0);
    oscom::TYPING_OFF.put(0);
    SUBCMD(&r_.code, &r_.period, &r_.count);
    if (oscom::BREAK.get() != 0) break;
    // The screen taken up again once the interrupt that kept SCAN in line
    // mode is over.
    if (envir::FULL_SCREEN_SETTING.get() != 0 && r_.interrupt_kept != 0 && envir::INTERRUPT_WORD.get() <= 1 &&
        r_.code != QUIT && r_.code != END && !screen()) {
      r_.interrupt_kept = envir::INTERRUPT_WORD.get();
      envir::SCAN_SCREEN_MODE.put(envir::FULL_SCREEN_SETTING.get());
      char path[65] = {};
      CM2DOS(filctl::name_type_mode(uint32_t(r_.file)).ptr(), path);
      if (route(1, 64, path) != 0) envir::SCAN_SCREEN_MODE.put(0);
      else if (!redisplay()) break;
    }
    switch (r_.code) {
      case PRINT: print(r_.count); break;
      case NEXT: next(r_.count); break;
      case END: CLOSBK(); r_.leave = true; break;
      case QUIT:
        // The rest of the line after QUIT is the engine's next command.
        CLOSBK();
        currnt::LINE_STATUS.put(0);
        r_.leave = true;
        break;
      case SAVE: CLOSBK(); break;
      case SHOW: choose_fields(); break;
      case TOP: top(); break;
      case LOCATE: locate(false); break;
      case TLOCATE: top(); locate(false); break;
      case LOCALL: r_.count = kAll; locate(false); break;
      case LAGAIN: locate(true); break;
      case REPLACE: replace(); break;
      case CHANGE: change(); break;
      case TYPE: type_fields(); break;
      case INPUT: input(); break;
      case DELETE: remove(); break;
      case UP: up(); break;
      case JUMP: jump(); break;
      case MARK: mark(); break;
      case MOVE: move(); break;
      case BACK: back(); break;
      case RETRIEVE: retrieval(); break;
      case GOBOOK_CODE: bookmark(true); break;
      case SETBOOK_CODE: bookmark(false); break;
      case CANCEL: case STOP: r_.leave = true; break;
      case NEWFRM:
        // The form chosen (ROWCM) read again, the display rebuilt.
        if (browsing()) {
          std::memset(gtest::DISPLAY_FIELDS.ptr(), 0, gtest::DISPLAY_FIELDS.len);
          choose_path();
          if (!read_browse_form()) {
            r_.leave = true;
            break;
          }
        }
        if (!redisplay()) r_.leave = true;
        else top();
        break;
      case MULTI: {
        const std::string w = next_word();
        if (!redisplay()) {
          r_.leave = true;
          break;
        }
        if (w.size() >= 3 && w.compare(0, 3, "TOF") == 0) top();
        else {
          int32_t s = filsts::CURRENT_SEGMENT.get();
          UNPACK(links(), block_ptr(Blk::DATREC, 0, 1), &s, block_ptr(Blk::LINKT, linkt::POINTER_WORD_BASE, 4));
          print(1);
        }
        break;
      }
      default:
        // The move, the form display and the subcommands with no action.
        show_entry(19);
        break;
    }
    // A subcommand that named a field it did not find leaves no word
    // behind for the next one.
    if (!r_.leave && r_.code != QUIT) currnt::CHARS_LEFT_32.put(0);
  }
  finish();
}

// The run SCANMARK keeps the position of (none between runs).
Scan*& running_scan() {
  static Scan* running = nullptr;
  return running;
}

}  // namespace

}  // namespace qn::browse

QN_EXPORT void SCANCL() {
  qn::currnt::ERROR_FLAG.put(0);
  auto scan = std::make_unique<qn::browse::Scan>();
  qn::browse::running_scan() = scan.get();
  scan->run();
  qn::browse::running_scan() = nullptr;
}

QN_EXPORT void SCANMARK() {
  const int16_t zero = 0;
  SETBOOK(qn::smcm::BOOKMARKS.ptr(), &zero);
  if (qn::browse::Scan* scan = qn::browse::running_scan()) scan->keep_position();
}
