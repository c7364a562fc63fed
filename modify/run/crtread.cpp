// The run time of a CRTFORM.  Before the run CRTMEM places the screen
// images (in the page buffers when the host offers a screen-memory
// segment, else where the parser left them) and CRTLAY lays every screen
// out, saying a layout error with its place.  For each form element met
// CRTREAD reads the current screen's parts through QNSHARE's REF2, counts
// the transaction, and keeps or hands back a deferred form: a form met
// after another in the same transaction is read at the start of the next
// one.
#include "crtread.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "elements.h"
#include "form_options.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/ckiven.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/verbcm.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/commov.h"
#include "qn/core_memory.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/messages.h"
#include "qn/page_cache.h"
#include "qn/share_input.h"
#include "rows.h"
#include "tranct.h"
#include "type_pool.h"
#include "qn/blocks/parms.h"

namespace qn::modify {

namespace {

// The most a screen's transaction text keeps (a screen of 25 rows of 80).
constexpr size_t kScreenLineRoom = 2000;
// The page buffers' room for screen images: every buffer but 400 bytes.
constexpr int32_t kPageBytes = 4096;
constexpr int32_t kPageReserve = 400;
// The images are moved into the page buffers in pieces of at most this
// many bytes; the second piece is taken from byte 30020 of HEADCM (its
// byte 20 is where the images begin).
constexpr uint32_t kMovePiece = 30000;
// HEADCM's first bytes, cleared once the screens are laid out elsewhere.
constexpr uint32_t kHeadcmBuildBytes = 6080;
// The bytes of HEADCM before the images.
constexpr uint32_t kImagesFrom = headcm::CLEARED_FROM;
// The images' first record, counted from the images' start.
constexpr uint32_t kFirstRecord = uint32_t(headcm::FIRST_POSITION + headcm::POSITION_BIAS) - kImagesFrom;

// The request block handed to the layout: the screen count, the integer
// addresses of the words the record layer answers in (CURRNT 148, CRTSTR
// 4, FILSTS 32) and the field counts (RECDES words 0 and 4).
namespace request {
inline constexpr At<int32_t> SCREEN_COUNT{0};
inline constexpr At<uint32_t> END_STATUS_ADDRESS{4};
inline constexpr At<int32_t> ALL_FIELDS{8};
inline constexpr At<uint32_t> CURRENT_SCREEN_ADDRESS{12};
inline constexpr At<int32_t> OWN_FIELDS{16};
inline constexpr At<uint32_t> OUTCOME_ADDRESS{20};
inline constexpr uint32_t BYTES = 64;
}  // namespace request

// A screen laid out for the run: its lines as written and its first line.
struct Laid {
  std::vector<std::string> lines;
  int16_t first_line = 0;
};

// The run time's static state: the pending-key flag (a function key or
// the end ended the last read), the deferred-form word and the three
// positions of the interrupted form, the laid-out screens and the
// layout's request block.
struct State {
  bool pending_key = false;
  int32_t deferred = 0;
  int32_t saved[3] = {};
  bool previous = false;
  std::map<int32_t, Laid> screens;
  uint8_t request[request::BYTES] = {};
};
State& state() {
  static State s;
  return s;
}

// The text of the last screen read, listed with LOG TRANS.
struct ScreenLine {
  uint8_t text[kScreenLineRoom];
  int32_t length = 0;
};
ScreenLine& screen_line() {
  static ScreenLine line;
  return line;
}

// The screen's text as QNSHARE's screen routines take it: a line count,
// then each line as its length and characters.
std::vector<uint8_t> screen_text(const std::vector<std::string>& lines) {
  std::vector<uint8_t> t(share::crt::FIRST_LINE, 0);
  share::crt::LINE_COUNT.set(t.data(), int16_t(lines.size()));
  for (const std::string& l : lines) {
    const int16_t n = int16_t(std::min<size_t>(l.size(), 0x7FFF));
    const size_t at = t.size();
    t.resize(at + share::crt::LINE_LENGTH_BYTES + size_t(n));
    st<int16_t>(t.data() + at, n);
    std::memcpy(t.data() + at + share::crt::LINE_LENGTH_BYTES, l.data(), size_t(n));
  }
  return t;
}

// The screens held in the images at `images` (the screen store from its
// byte 20): each statement's lines, its first line, and the store place
// its records begin at (a LINE record before them included).
struct Image {
  Laid laid;
  int32_t place = 0;
};
// Bytes from an integer address to the end of its segment.
uint32_t room_at(uint32_t iaddr) {
  uint32_t far = 0;
  IADDR24(&iaddr, &far);
  const uint32_t size = mem::size(fpsel(far));
  return size > fpoff(far) ? size - fpoff(far) : 0;
}
uint32_t iaddr_of(Blk b, uint32_t offset) { return IADDR(mem::add(block_far(b), int64_t(offset))); }

std::map<int32_t, Image> read_images(uint32_t images) {
  std::map<int32_t, Image> out;
  const uint32_t room = room_at(images);
  int16_t pending_line = 0;
  int32_t pending_place = 0;
  for (uint32_t at = kFirstRecord; at + headcm::RECORD_HEADER <= room;) {
    const uint8_t* h = ia::ptr(images + at, headcm::RECORD_HEADER);
    const uint16_t word = headcm::RECORD_LENGTH.get(h);
    const int16_t s = headcm::RECORD_SCREEN.get(h);
    const uint32_t n = word & headcm::RECORD_BYTES_MASK;
    const int32_t place = int32_t(at + kImagesFrom) - headcm::POSITION_BIAS;
    if (n == 0 && s == 0) {
      // A LINE record ("NS" and the line number), or the end of the records.
      if (at + headcm::LINE_RECORD_BYTES > room) break;
      const uint8_t* r = ia::ptr(images + at, headcm::LINE_RECORD_BYTES);
      if (std::memcmp(r + headcm::RECORD_HEADER, "NS", 2) != 0) break;
      pending_line = headcm::LINE_RECORD_NUMBER.get(r);
      pending_place = place;
      at += headcm::LINE_RECORD_BYTES;
      continue;
    }
    if (n == 0 || at + headcm::RECORD_HEADER + n > room) break;
    auto [it, fresh] = out.try_emplace(s);
    if (fresh) {
      it->second.place = pending_place != 0 ? pending_place : place;
      it->second.laid.first_line = pending_line;
    }
    pending_line = 0;
    pending_place = 0;
    it->second.laid.lines.push_back(forms::unpack_line(ia::ptr(images + at + headcm::RECORD_HEADER, n), int32_t(n)));
    at += headcm::RECORD_HEADER + n;
  }
  return out;
}

// The form control list's word k (from 1).
uint32_t control_offset(int32_t k) { return ctlstr::FORM_LIST_BASE + 2u * uint32_t(k - 1); }
bool control_word_there(int32_t k) {
  return k >= 1 && mem::ptr(mem::add(block_far(Blk::CTLSTR), int64_t(control_offset(k))), 2) != nullptr;
}
int16_t control_word(int32_t k) { return ld<int16_t>(block_ptr(Blk::CTLSTR, control_offset(k), 2)); }
void set_control_word(int32_t k, int16_t v) { st<int16_t>(block_ptr(Blk::CTLSTR, control_offset(k), 2), v); }

// The control word of the part whose entry names store place `place`.
int32_t part_of_place(int32_t place) {
  const int32_t words = ctlstr::FORM_LIST_WORDS.get();
  for (int32_t k = 1; k + int32_t(ctlstr::part::ENTRY_WORDS) - 1 <= words; ++k) {
    if (!control_word_there(k + int32_t(ctlstr::part::STORE_PLACE))) break;
    if (control_word(k + int32_t(ctlstr::part::STORE_PLACE)) == place + ctlstr::part::PART_STORE_BIAS &&
        control_word(k + int32_t(ctlstr::part::STATE)) != 0 && control_word(k) == 1)
      return k;
  }
  return 0;
}

// The screen table's word w of screen s.
bool screen_entry_there(int32_t s) {
  const int32_t index = ckiven::SCREEN_TABLE_INDEX.get();
  return index > 0 && s >= 1 && s <= verbcm::screens::MAX_SCREENS &&
         mem::ptr(mem::add(block_far(Blk::VERBCM),
                           int64_t(verbcm::screens::word_offset(index, s, verbcm::screens::ENTRY_WORDS))),
                  2) != nullptr;
}
int16_t screen_word(int32_t s, uint32_t w) {
  return ld<int16_t>(block_ptr(Blk::VERBCM, verbcm::screens::word_offset(ckiven::SCREEN_TABLE_INDEX.get(), s, w), 2));
}
void set_screen_word(int32_t s, uint32_t w, int16_t v) {
  st<int16_t>(block_ptr(Blk::VERBCM, verbcm::screens::word_offset(ckiven::SCREEN_TABLE_INDEX.get(), s, w), 2), v);
}

// The CRTFORM elements of the procedure: each one's screen number (its
// form sequence number), statement, options and first line.
struct ScreenUse {
  int16_t screen, statement, options, first_line;
};
std::vector<ScreenUse> procedure_screens() {
  std::vector<ScreenUse> screens;
  const uint32_t table = crtstr::CASE_TABLE_ADDRESS.get();
  const int32_t cases = table != 0 ? crtstr::CASE_COUNT.get() : 1;
  const int segments = std::clamp<int>(levcm::SEGMENT_COUNT.get(), 0, 64);
  const int w = (recdes::OWN_FIELDS.get() - 1) / 16 + 1;
  for (int32_t c = 1; c <= cases; ++c) {
    int32_t index = crtstr::CASE_RECORD_INDEX.get();
    if (table != 0)
      index = CASE_ENTRY_RECORD.get(ia::ptr(table + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(c - 1), crtstr::CASE_TABLE_ENTRY_BYTES));
    auto word = [index](int32_t p) { return ld<int16_t>(block_ptr(Blk::ADREC, 2u * uint32_t(index + p - 1), 2)); };
    for (int level = 0; level <= segments + 2; ++level)
      for (int k = 0; k < 4; k += 2) {
        const int32_t first = word(41 + 4 * level + k), last = word(41 + 4 * level + k + 1);
        for (int32_t p = first; p > 0 && p < last;) {
          const int kind = word(p);
          const int length = kind_length(kind, w);
          if (kind == K_SKIP_SEG0 || length <= 0) break;
          if (kind == K_CRTFORM || kind == K_CRTFORM_MATCH || kind == K_CRTFORM_NOMATCH)
            screens.push_back({word(p + 2), word(p + 5), word(p + 4), word(p + 6)});
          p += length;
        }
      }
  }
  return screens;
}

// The screen table for the run: for each screen its statement, options,
// first line, layout number, first part and cursor.
void fill_screen_table(const std::map<int32_t, Image>& images) {
  if (ckiven::SCREEN_TABLE_INDEX.get() <= 0) ckiven::SCREEN_TABLE_INDEX.put(verbcm::screens::DEFAULT_INDEX);
  const std::vector<ScreenUse> uses = procedure_screens();
  int32_t most = 0;
  for (const ScreenUse& u : uses) most = std::max<int32_t>(most, u.statement);
  crtstr::SCREEN_COUNT.put(int16_t(std::max<size_t>(images.size(), 0)));
  for (const ScreenUse& u : uses) {
    if (!screen_entry_there(u.screen)) continue;
    set_screen_word(u.screen, verbcm::screens::STATEMENT_WORD, u.statement);
    set_screen_word(u.screen, verbcm::screens::OPTIONS_WORD, u.options);
    set_screen_word(u.screen, verbcm::screens::FIRST_LINE_WORD, u.first_line);
    set_screen_word(u.screen, verbcm::screens::LAYOUT_NUMBER_WORD, int16_t(most > 1 ? u.statement : 0));
    const auto it = images.find(u.statement);
    set_screen_word(u.screen, verbcm::screens::FIRST_PART_WORD, int16_t(it != images.end() ? part_of_place(it->second.place) : 0));
    set_screen_word(u.screen, verbcm::screens::CURSOR_WORD, 1);
  }
}

// Says a layout error: 456 and 477 with the place edited into the
// message word ("SCREEN", "LINE", "CHARACTERS."; 477 without the
// characters), 478 with the field's name.
void say_layout_error(int32_t status, const int16_t* position, const uint8_t* name) {
  uint8_t out[80];
  int16_t length = sizeof out, mode = 0;
  if (status == msgno::SCREEN_FIELD_ERROR || status == msgno::SCREEN_LINE_ERROR) {
    if (position[2] == 0) {
      const int16_t count = 2;
      const int32_t values[2] = {position[0], position[1]};
      FCV(&count, values, &length, out, reinterpret_cast<const uint8_t*>("(6H LINE ,I3,2H ,,I3,12H CHARACTERS.)"), &mode);
    } else {
      const int16_t count = 3;
      const int32_t values[3] = {position[2], position[0], position[1]};
      FCV(&count, values, &length, out,
          reinterpret_cast<const uint8_t*>("(8H SCREEN ,I3,2H ,,6H LINE ,I3,2H ,,          I3,12H CHARACTERS.)"), &mode);
    }
    length = std::clamp<int16_t>(length, 0, int16_t(sizeof out));
    if (status == msgno::SCREEN_LINE_ERROR) length = int16_t(std::max(0, length - 17));
  } else {
    length = 12;
    std::memcpy(out, name, 12);
    while (length > 0 && out[length - 1] == ' ') --length;
  }
  std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
  std::memcpy(currnt::MESSAGE_INSERT.ptr(), out, size_t(std::min<int>(length, int(currnt::MESSAGE_INSERT.len))));
  currnt::INSERT_LENGTH.put(length);
  currnt::MESSAGE_NUMBER.put(status);
  ERRMSG(&status);
  currnt::ERROR_FLAG.put(1);
}

// The screen table's entry for the current screen, or none.
int32_t current_screen() {
  const int32_t s = crtstr::CURRENT_FORM.get();
  return screen_entry_there(s) ? s : 0;
}

// Reads the part at control word `part` of screen s: REF2 draws it and
// reads its fields.  Sets CURRNT 148 (1: the end or a function key ended
// the input) and the data word (TRACE 8: 0 when the screen was left
// empty, which ends the data as the end does).
void read_part(int32_t s, uint8_t* present_map, uint8_t* segment_map) {
  State& st = state();
  const int32_t statement = screen_word(s, verbcm::screens::STATEMENT_WORD);
  const auto it = st.screens.find(statement);
  if (it == st.screens.end()) {
    // A screen never laid out: nothing to read.
    trace::FORM_DATA_WORD.put(0);
    currnt::END_OF_INPUT.put(1);
    return;
  }
  const std::vector<uint8_t> t = screen_text(it->second.lines);
  const int16_t options = screen_word(s, verbcm::screens::OPTIONS_WORD);
  const int16_t first_line = screen_word(s, verbcm::screens::FIRST_LINE_WORD);
  int32_t given = 0, status = 0;
  ScreenLine& kept = screen_line();
  kept.length = int32_t(sizeof kept.text);
  REF2(t.data(), &options, &first_line, present_map, segment_map, linrec::LOAD_AREA.ptr(), kept.text, &kept.length,
       &given, &status);
  if (status == share::crt::PREVIOUS_SCREEN) {
    st.previous = true;
    return;
  }
  if (status == share::crt::END_OF_DATA) {
    currnt::END_OF_INPUT.put(1);
    return;
  }
  if (status != share::crt::READ) {
    // A screen in error: said by the reader; the input ends.
    currnt::ERROR_FLAG.put(1);
    currnt::END_OF_INPUT.put(1);
    return;
  }
  if (given == 0) trace::FORM_DATA_WORD.put(0);
}

}  // namespace

void crt_list_transaction() {
  if (logmsg::LOG_TRANS.get() != 1) return;
  const ScreenLine& line = screen_line();
  const int32_t kind = share::L_TRANS, number = statcm::TRANSACTIONS.get(), zero = 0;
  TRANSP(&kind, &number, &zero, &line.length, line.text);
}

bool crt_previous_asked() { return state().previous; }

void crt_reset() { state() = State(); }

}  // namespace qn::modify

using namespace qn;
using namespace qn::modify;

QN_EXPORT void CRTLAY(const int32_t* limit_1, const int32_t* limit_2, const uint32_t* images) {
  State& st = state();
  // The request block of the layout.
  std::memset(st.request, 0, sizeof st.request);
  request::SCREEN_COUNT.set(st.request, crtstr::SCREEN_COUNT.get());
  request::END_STATUS_ADDRESS.set(st.request, IADDR(currnt::END_OF_INPUT.far()));
  request::ALL_FIELDS.set(st.request, recdes::FIELD_COUNT.get());
  request::CURRENT_SCREEN_ADDRESS.set(st.request, IADDR(crtstr::CURRENT_FORM.far()));
  request::OWN_FIELDS.set(st.request, recdes::OWN_FIELDS.get());
  request::OUTCOME_ADDRESS.set(st.request, IADDR(filsts::RETRIEVAL_OUTCOME.far()));
  const std::map<int32_t, Image> found = read_images(*images);
  int32_t most = 0;
  for (const auto& [n, image] : found) most = std::max(most, n);
  st.screens.clear();
  for (const auto& [n, image] : found) {
    const std::vector<uint8_t> t = screen_text(image.laid.lines);
    int16_t position[share::crt::POSITION_WORDS] = {};
    uint8_t name[12];
    int32_t status = 0;
    const int16_t number = int16_t(most > 1 ? n : 0);
    CRTBUF(t.data(), &image.laid.first_line, &number, position, name, &status);
    if (status != 0) {
      say_layout_error(status, position, name);
      return;
    }
    st.screens[n] = image.laid;
  }
}

QN_EXPORT void CRTMEM(const int32_t* limit_1, const int32_t* limit_2) {
  State& st = state();
  st.pending_key = false;
  st.deferred = 0;
  st.previous = false;
  std::memset(st.saved, 0, sizeof st.saved);
  // The screen-memory segment: the host's, or with window forms the forms
  // module's, once it has been asked.
  uint16_t selector = envir::SCREEN_MEMORY_SELECTOR.get();
  const bool window_forms = crtstr::FORMS_ACTIVE.get() != 0;
  if (window_forms) {
    using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);
    if (auto* intelm = host::bind<IntelmFn>("INTELM", "QNSTUB")) {
      int32_t result = 0;
      const int32_t handle = crtstr::FORMS_ACTIVE.get(), operation = 4;
      intelm(&result, &handle, &operation);
    }
    selector = envir::FORMS_SEGMENT_SELECTOR.get();
  }
  const uint32_t headcm = block_far(Blk::HEADCM);
  const uint32_t images_in_headcm = iaddr_of(Blk::HEADCM, kImagesFrom);
  if (selector != 0 && envir::SCREEN_MEMORY_KB.get() != 0 && mem::size(selector) > kImagesFrom) {
    // The images go into the page buffers: the page cache is written back
    // and forgotten first.
    const uint32_t outside = mkfp(selector, 0);
    COMMOV(&headcm, &outside);
    fill_screen_table(read_images(iaddr_of(Blk::HEADCM, kImagesFrom)));
    CLOSBK();
    ZBINS();
    const int32_t room = (bins::BUFFER_COUNT.get() + 1) * kPageBytes - kPageReserve;
    int32_t bytes = window_forms ? room : std::min<int32_t>(envir::SCREEN_MEMORY_KB.get() * 1024, room);
    bytes = std::clamp<int32_t>(bytes, 0, int32_t(block_size(Blk::BINS2)));
    crtstr::IMAGE_BYTES.put(bytes);
    const uint32_t have = mem::size(fpsel(block_far(Blk::HEADCM)));
    // The images are the store's records in use, as many as the room takes.
    const int32_t in_use = headcm::BYTES_IN_USE.get() + headcm::POSITION_BIAS - int32_t(kImagesFrom);
    bytes = std::clamp<int32_t>(in_use, 0, bytes);
    auto move = [&](uint32_t from, uint32_t to, uint32_t n) {
      if (from >= have) return;
      n = std::min(n, have - from);
      std::memcpy(block_ptr(Blk::BINS2, to, n), block_ptr(Blk::HEADCM, from, n), n);
    };
    const uint32_t first = std::min<uint32_t>(uint32_t(bytes), kMovePiece);
    move(kImagesFrom, 0, first);
    if (uint32_t(bytes) > kMovePiece) move(kImagesFrom + kMovePiece, kMovePiece, uint32_t(bytes) - kMovePiece);
    COMMOV(&outside, &headcm);
    const uint32_t images = iaddr_of(Blk::BINS2, 0);
    CRTLAY(limit_1, limit_2, &images);
    return;
  }
  const uint32_t copy = crtstr::IMAGE_COPY_ADDRESS.get();
  fill_screen_table(read_images(copy != 0 ? copy : images_in_headcm));
  if (copy != 0) {
    CRTLAY(limit_1, limit_2, &copy);
    return;
  }
  // Laid out from HEADCM, which is then cut back to one 64 KB piece and
  // its build area cleared.
  CRTLAY(limit_1, limit_2, &images_in_headcm);
  const int32_t one = 1;
  int32_t rc = 0;
  RESZHEADCM(&one, &rc);
  std::memset(block_ptr(Blk::HEADCM, 0, kHeadcmBuildBytes), 0, kHeadcmBuildBytes);
}

QN_EXPORT void CRTREAD(int32_t* data, uint8_t* present_map, uint8_t* segment_map, int32_t* line_length, uint8_t* line,
                       int32_t* cursor, const int32_t* list_start, const int32_t* element, const int32_t* list_end,
                       int32_t* position_1, int32_t* position_2, int32_t* position_3, const int32_t* segment,
                       int32_t* kept_positions, int32_t* resume, int32_t* deferred) {
  State& st = state();
  st.previous = false;
  const int32_t s = current_screen();
  // Show only: the form is drawn without reading it.
  if (*segment == SHOW_ONLY_SEGMENT) {
    const auto it = s ? st.screens.find(screen_word(s, verbcm::screens::STATEMENT_WORD)) : st.screens.end();
    if (it != st.screens.end()) {
      const std::vector<uint8_t> t = screen_text(it->second.lines);
      const int16_t options = screen_word(s, verbcm::screens::OPTIONS_WORD);
      const int16_t first_line = screen_word(s, verbcm::screens::FIRST_LINE_WORD);
      const int32_t mode = share::crt::SHOW_ONLY;
      MYCRT(t.data(), &options, &first_line, &mode);
    }
    st.pending_key = true;
    return;
  }
  currnt::END_OF_INPUT.put(0);
  if (st.pending_key) {
    *resume = 0;
    st.pending_key = false;
  }
  // A deferred form is read before any form of an earlier list, and before
  // another form of its own list: the positions it was kept at are handed
  // back and nothing is read.
  if (*deferred != 0 && (*segment < *deferred || (*segment == *deferred && *element != kept_positions[2]))) {
    *position_1 = kept_positions[0];
    *position_2 = kept_positions[1];
    *position_3 = kept_positions[2];
    *resume = *deferred;
    *deferred = 0;
    st.deferred = 0;
    return;
  }
  if (s == 0) {
    *data = 0;
    return;
  }
  int32_t part = screen_word(s, verbcm::screens::FIRST_PART_WORD);
  *cursor = screen_word(s, verbcm::screens::CURSOR_WORD);
  bool counted = false;
  for (;;) {
    if (control_word_there(part + int32_t(ctlstr::part::STATE)))
      set_control_word(part + int32_t(ctlstr::part::STATE), ctlstr::part::PART_READING);
    trace::FORM_DATA_WORD.put(1);
    trace::PART_LEFT.put(0);
    const int32_t reading = part;
    read_part(s, present_map, segment_map);
    if (st.previous) return;
    if (currnt::END_OF_INPUT.get() > 0) {
      st.pending_key = true;
      break;
    }
    if (currnt::END_OF_INPUT.get() == -1) {
      // A restart: every screen starts again at its first field and the
      // transaction over.
      currnt::END_OF_INPUT.put(0);
      for (int32_t k = 1; k <= verbcm::screens::MAX_SCREENS && screen_entry_there(k); ++k)
        set_screen_word(k, verbcm::screens::CURSOR_WORD, 1);
      *deferred = 0;
      st.deferred = 0;
      *resume = NEXT_TRANSACTION_ANSWER;
      *position_3 = 1;
      return;
    }
    // A screen left empty is no transaction: it ends the data.
    if (trace::FORM_DATA_WORD.get() != 0) {
      statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
      counted = true;
    }
    // The transaction's text: *line_length holds the buffer's room.
    const ScreenLine& kept = screen_line();
    *line_length = std::clamp<int32_t>(kept.length, 0, std::max<int32_t>(*line_length, 0));
    if (line && *line_length > 0) std::memcpy(line, kept.text, size_t(*line_length));
    if (*line_length == 0 && control_word_there(part + int32_t(ctlstr::part::LINE_LENGTH)))
      *line_length = control_word(part + int32_t(ctlstr::part::LINE_LENGTH));
    *data = trace::FORM_DATA_WORD.get();
    set_screen_word(s, verbcm::screens::CURSOR_WORD, int16_t(*cursor));
    // The parts of one screen are read in turn while the chain goes on:
    // REF2 leaves the control word at the next part it chains to.  Each
    // screen here is one part, so the chain ends after it; a deferred
    // form of another list stops it too.
    if (*deferred != 0 && *deferred != *segment) break;
    const int32_t chained = part;
    if (chained == reading || trace::PART_LEFT.get() != 0) break;
    part = chained;
  }
  // The end of the chain.
  st.deferred = 0;
  if (*segment > 0 && counted) statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() - 1);
  if (counted) crt_list_transaction();
  if (trace::PART_LEFT.get() != 0) {
    // The screen was left part-read: the form is deferred to the next read.
    *deferred = *segment;
    st.deferred = *segment;
    if (*segment > 0) statcm::ACCEPTED.put(statcm::ACCEPTED.get() + 1);
    st.saved[0] = kept_positions[0] = *position_1;
    st.saved[1] = kept_positions[1] = *position_2;
    st.saved[2] = kept_positions[2] = *position_3;
  }
  if (currnt::END_OF_INPUT.get() != 0) st.pending_key = true;
}
