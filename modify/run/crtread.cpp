// The run time of a CRTFORM.  Before the run CRTMEM places the screen
// images (in the page buffers when the host offers a screen-memory
// segment, else where the parser left them) and CRTLAY lays every screen
// out, saying a layout error with its place.  For each form element met
// CRTREAD reads the current screen's parts through QNSHARE's REF2, counts
// the transaction, and keeps or hands back a deferred form: a form met
// after another in the same transaction is read at the start of the next
// one.
#include "crtread.h"
#include "readers.h"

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

// The run time's static state: the pending-key flag (a function key or
// the end ended the last read), the deferred-form word and the three
// positions of the interrupted form.
struct State {
  bool pending_key = false;
  int32_t deferred = 0;
  int32_t saved[3] = {};
  bool previous = false;
  // The screen read is one passed over (START): it is not counted.
  bool passing = false;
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

// Bytes from an integer address to the end of its segment.
uint32_t room_at(uint32_t iaddr) {
  uint32_t far = 0;
  IADDR24(&iaddr, &far);
  const uint32_t size = mem::size(fpsel(far));
  return size > fpoff(far) ? size - fpoff(far) : 0;
}
uint32_t iaddr_of(Blk b, uint32_t offset) { return IADDR(mem::add(block_far(b), int64_t(offset))); }

// How many bytes of the screen images at `images` (the screen store from
// its byte 20) hold records: up to the first that is none.
uint32_t images_length(uint32_t images) {
  const uint32_t room = room_at(images);
  uint32_t at = kFirstRecord;
  while (at + headcm::RECORD_HEADER <= room) {
    const uint8_t* h = ia::ptr(images + at, headcm::RECORD_HEADER);
    const uint32_t n = headcm::RECORD_LENGTH.get(h) & headcm::RECORD_BYTES_MASK;
    if (n == 0 && headcm::RECORD_SCREEN.get(h) == 0) {
      // A LINE record ("NS" and the line number), or the end.
      if (at + headcm::LINE_RECORD_BYTES > room ||
          std::memcmp(ia::ptr(images + at + headcm::RECORD_HEADER, 2), "NS", 2) != 0)
        break;
      at += headcm::LINE_RECORD_BYTES;
      continue;
    }
    if (n == 0 || at + headcm::RECORD_HEADER + n > room) break;
    at += headcm::RECORD_HEADER + n;
  }
  return at > kFirstRecord ? at : 0;
}

// The form control list's word k (from 1).
uint32_t control_offset(int32_t k) { return ctlstr::FORM_LIST_BASE + 2u * uint32_t(k - 1); }
bool control_word_there(int32_t k) {
  return k >= 1 && mem::ptr(mem::add(block_far(Blk::CTLSTR), int64_t(control_offset(k))), 2) != nullptr;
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
// form sequence number), the control word of its input control entry and
// its statement number in the screen store.
struct ScreenUse {
  int16_t form, control, statement;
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
            screens.push_back({word(p + 2), word(p + 5), word(p + 9)});
          p += length;
        }
      }
  }
  return screens;
}

// The screen table for the run: for each screen its first part's control
// word and its cursor; CRTSTR 0 the count of screens.
void fill_screen_table() {
  if (ckiven::SCREEN_TABLE_INDEX.get() <= 0) ckiven::SCREEN_TABLE_INDEX.put(verbcm::screens::DEFAULT_INDEX);
  const std::vector<ScreenUse> uses = procedure_screens();
  crtstr::SCREEN_COUNT.put(int16_t(headcm::SCREEN_COUNT.get()));
  for (int32_t k = 1; k <= verbcm::screens::MAX_SCREENS && screen_entry_there(k); ++k)
    set_screen_word(k, verbcm::screens::FORM_NUMBER_WORD, 0);
  for (const ScreenUse& u : uses) {
    if (!screen_entry_there(u.statement)) continue;
    set_screen_word(u.statement, verbcm::screens::FORM_NUMBER_WORD, u.form);
    set_screen_word(u.statement, verbcm::screens::FIRST_PART_WORD, u.control);
    set_screen_word(u.statement, verbcm::screens::CURSOR_WORD, 1);
  }
}

// Says a layout error: 456 and 477 with the place edited into the
// message word ("SCREEN", "LINE", "CHARACTERS."; 477 without the
// characters); others with the insert the layout gave (478: the field).
void say_layout_error(int32_t status, const int16_t* position) {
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
    std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
    std::memcpy(currnt::MESSAGE_INSERT.ptr(), out, size_t(std::min<int>(length, int(currnt::MESSAGE_INSERT.len))));
    currnt::INSERT_LENGTH.put(length);
  }
  currnt::MESSAGE_NUMBER.put(status);
  ERRMSG(&status);
  currnt::ERROR_FLAG.put(1);
}

// The screen table's entry for the current screen (the one read under the
// form number in CRTSTR 4), or none.
int32_t current_screen() {
  const int16_t form = crtstr::CURRENT_FORM.get();
  if (form <= 0) return 0;
  for (int32_t k = 1; k <= verbcm::screens::MAX_SCREENS && screen_entry_there(k); ++k)
    if (screen_word(k, verbcm::screens::FORM_NUMBER_WORD) == form) return k;
  return 0;
}

// Reads the part at control word `part`: REF2 draws it and reads its
// fields, answering in CURRNT 148 (crt::READ, EXIT, BAD_SCREEN, RESTART,
// PREVIOUS_SCREEN) and the data word (TRACE 8: 0 at the end of the
// input).  A screen left empty ends the data as the end does.  F7 is
// kept aside: nothing is read or counted, and the controller pages back.
void read_part(int32_t part, int16_t& cursor, uint8_t* present_map, uint8_t* segment_map) {
  State& st = state();
  // The transactions passed over count toward STOP and START.
  const int32_t limit = reader_limit();
  const int32_t start = int32_t(std::max<int64_t>(int64_t(parms::START_TRANSACTION.get()) - passed_transactions(), 0));
  ScreenLine& kept = screen_line();
  kept.length = int32_t(sizeof kept.text);
  if (parms::TRANSACTION_LIMIT.get() > 0 && limit <= 0 && crtstr::CURRENT_FORM.get() <= 1) {
    // STOP named a transaction START passed over: no screen is read.
    currnt::FORM_READ.put(share::crt::EXIT);
    trace::FORM_DATA.put(0);
    return;
  }
  int16_t control = int16_t(part);
  REF2(&limit, &start, present_map, segment_map, kept.text, linrec::LOAD_AREA.ptr(), &kept.length, &cursor, &control);
  const int32_t read = currnt::FORM_READ.get();
  if (read == share::crt::CUT) {
    // The input ended inside the screen: the transaction it began is
    // rejected (311 with the field it waited for), counted, never applied,
    // and the input ends.
    statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
    statcm::FORMAT_REJECTS.put(statcm::FORMAT_REJECTS.get() + 1);
    int32_t message = msgno::TRANSACTION_REJECTED;
    currnt::MESSAGE_NUMBER.put(message);
    ERRMSG(&message);
    write_reject_line(statcm::TRANSACTIONS.get());
    currnt::FORM_READ.put(share::crt::EXIT);
    trace::FORM_DATA.put(0);
    return;
  }
  if (read == share::crt::PREVIOUS_SCREEN) {
    currnt::FORM_READ.put(0);
    st.previous = true;
    return;
  }
  if (read != share::crt::READ) return;
  const uint8_t* entry = control_word_there(part + int32_t(share::crt::ENTRY_WORDS) - 1)
                             ? block_ptr(Blk::CTLSTR, control_offset(part), 2 * share::crt::ENTRY_WORDS)
                             : nullptr;
  if (entry != nullptr && share::crt::ENTRY_GIVEN.get(entry) == 0) trace::FORM_DATA.put(0);
}

}  // namespace

void crt_list_transaction() {
  if (logmsg::LOG_TRANS.get() != 1) return;
  const ScreenLine& line = screen_line();
  const int32_t kind = share::L_TRANS, number = statcm::TRANSACTIONS.get(), zero = 0;
  TRANSP(&kind, &number, &zero, &line.length, line.text);
}

bool crt_previous_asked() { return state().previous; }

void crt_passing(bool on) { state().passing = on; }

void crt_reset() { state() = State(); }

}  // namespace qn::modify

using namespace qn;
using namespace qn::modify;

QN_EXPORT void CRTLAY(const int32_t* limit_1, const int32_t* limit_2, const uint32_t* images) {
  // The request block of the layout: the screen count, where the reader
  // answers (CURRNT 148, CRTSTR 4, FILSTS 32) and the field counts.
  uint8_t request[share::crt::REQUEST_BYTES] = {};
  share::crt::REQUEST_SCREENS.set(request, crtstr::SCREEN_COUNT.get());
  share::crt::REQUEST_STATUS_ADDRESS.set(request, IADDR(currnt::FORM_READ.far()));
  share::crt::REQUEST_FIELD_COUNT.set(request, recdes::FIELD_COUNT.get());
  share::crt::REQUEST_FORM_ADDRESS.set(request, IADDR(crtstr::CURRENT_FORM.far()));
  share::crt::REQUEST_OWN_FIELDS.set(request, recdes::OWN_FIELDS.get());
  share::crt::REQUEST_OUTCOME_ADDRESS.set(request, IADDR(filsts::RETRIEVAL_OUTCOME.far()));
  const int32_t bytes = int32_t(images_length(*images));
  if (bytes == 0) return;
  // The room the images may take: the page buffers' share when they lie
  // there, else no bound beyond the records.
  const int32_t room = *images == iaddr_of(Blk::BINS2, 0) ? crtstr::IMAGE_BYTES.get() : -1;
  const uint32_t fields = uint32_t(std::max<int32_t>(recdes::FIELD_COUNT.get(), 1));
  int16_t position[share::crt::POSITION_WORDS] = {};
  int32_t status = 0;
  CRTBUF(request, &bytes, &room, ia::ptr(*images, uint32_t(bytes)),
         block_ptr(Blk::RECDES, recdes::descriptor_offset(1), recdes::DESCRIPTOR_BYTES * fields), position, &status);
  currnt::FORM_READ.put(0);
  if (status != 0) say_layout_error(status, position);
}

QN_EXPORT void CRTMEM(const int32_t* limit_1, const int32_t* limit_2) {
  State& st = state();
  st = State();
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
  fill_screen_table();
  const uint32_t headcm = block_far(Blk::HEADCM);
  if (selector != 0 && envir::SCREEN_MEMORY_KB.get() != 0 && mem::size(selector) > kImagesFrom) {
    // The images go into the page buffers: the page cache is written back
    // and forgotten first.
    const uint32_t outside = mkfp(selector, 0);
    COMMOV(&headcm, &outside);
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
  // Laid out from a copy in CORE; else from HEADCM where the parser
  // stored them, which is then cut back to one 64 KB piece and its build
  // area cleared (the layout keeps the screens for the reads).
  const uint32_t copy = crtstr::IMAGE_COPY_ADDRESS.get();
  if (copy != 0) {
    CRTLAY(limit_1, limit_2, &copy);
    return;
  }
  const uint32_t images = iaddr_of(Blk::HEADCM, kImagesFrom);
  CRTLAY(limit_1, limit_2, &images);
  if (currnt::ERROR_FLAG.get() != 0) return;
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
    if (s != 0) {
      const int16_t control = screen_word(s, verbcm::screens::FIRST_PART_WORD);
      const int32_t mode = share::crt::SHOW_ONLY;
      int32_t none = 0;
      MYCRT(present_map, segment_map, line, linrec::LOAD_AREA.ptr(), &none, &control, &mode);
    }
    st.pending_key = true;
    return;
  }
  currnt::END_OF_INPUT.put(0);
  if (st.pending_key) {
    *resume = 0;
    st.pending_key = false;
  }
  // A deferred form waiting for this list: the positions it was kept at
  // are handed back and nothing is read.
  if (deferred_form_waits(*deferred, *segment, *element, kept_positions)) {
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
  // The redisplay value in the cursor word: the form read again after a
  // refused transaction says why (REF2); else typing resumes where the
  // screen table has it.
  int16_t at = *cursor == share::crt::REDISPLAY ? share::crt::REDISPLAY
                                                : int16_t(screen_word(s, verbcm::screens::CURSOR_WORD));
  *cursor = at;
  const int32_t room = std::max<int32_t>(*line_length, 0);
  bool counted = false;
  for (;;) {
    uint8_t* entry = control_word_there(part + int32_t(share::crt::ENTRY_WORDS) - 1)
                         ? block_ptr(Blk::CTLSTR, control_offset(part), 2 * share::crt::ENTRY_WORDS)
                         : nullptr;
    if (entry != nullptr) share::crt::ENTRY_STATE.set(entry, share::crt::STATE_READING);
    trace::FORM_DATA.put(1);
    trace::PART_LEFT.put(0);
    read_part(part, at, present_map, segment_map);
    if (st.previous) {
      // Where typing stood is kept for the screen's next read.
      set_screen_word(s, verbcm::screens::CURSOR_WORD, at);
      return;
    }
    if (currnt::FORM_READ.get() > 0) {
      st.pending_key = true;
      break;
    }
    if (currnt::FORM_READ.get() == share::crt::RESTART) {
      // A restart: every screen starts again at its first field and the
      // transaction over.
      currnt::FORM_READ.put(0);
      for (int32_t k = 1; k <= verbcm::screens::MAX_SCREENS && screen_entry_there(k); ++k)
        set_screen_word(k, verbcm::screens::CURSOR_WORD, 1);
      *deferred = 0;
      st.deferred = 0;
      *resume = NEXT_TRANSACTION_ANSWER;
      *position_3 = 1;
      return;
    }
    // A screen left empty is no transaction: it ends the data.
    if (trace::FORM_DATA.get() != 0 && !st.passing) {
      statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
      counted = true;
    }
    // The transaction's text (*line_length held the buffer's room); an
    // empty one takes the screen's line length.
    const ScreenLine& kept = screen_line();
    *line_length = std::clamp<int32_t>(kept.length, 0, room);
    if (line && *line_length > 0) std::memcpy(line, kept.text, size_t(*line_length));
    if (*line_length == 0 && entry != nullptr) *line_length = share::crt::ENTRY_WIDTH.get(entry);
    *data = trace::FORM_DATA.get();
    // A screen read through begins at its first field next time.
    *cursor = at;
    set_screen_word(s, verbcm::screens::CURSOR_WORD, 1);
    // The parts of one screen are read in turn while the chain goes on:
    // REF2 leaves the control word at the next part it chains to.  Each
    // screen here is one part, so the chain ends after it; a deferred
    // form of another list, or a part left for later, stops it too.
    break;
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
  if (currnt::FORM_READ.get() != 0) st.pending_key = true;
}
