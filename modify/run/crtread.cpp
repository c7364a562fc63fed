// The run time of a CRTFORM: the screen's text taken from the text pool
// and handed to QNSHARE's screen routines, which lay it out (CRTBUF), draw
// it and read its fields (REF2); the transaction is counted here.
#include "crtread.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/field_text.h"
#include "form_options.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/iaddr.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/share_input.h"
#include "qn/terminal.h"
#include "rows.h"
#include "screen_store.h"
#include "type_pool.h"
#include "elements.h"
#include "qn/blocks/levcm.h"
#include "tranct.h"

namespace qn::modify {

namespace {

// The most a screen's transaction text keeps (a screen of 25 rows of 80).
constexpr size_t kScreenLineRoom = 2000;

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

void show(int32_t message, const std::string& insert) {
  std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
  const size_t n = std::min<size_t>(insert.size(), currnt::MESSAGE_INSERT.len);
  std::memcpy(currnt::MESSAGE_INSERT.ptr(), insert.data(), n);
  currnt::INSERT_LENGTH.put(int32_t(n));
  currnt::MESSAGE_NUMBER.put(message);
  ERRMSG(&message);
  currnt::ERROR_FLAG.put(0);
}

// The CRTFORM screens of the procedure: each one's text number, first
// line and screen number, from the elements of every case record.
struct ScreenUse {
  int32_t text;
  int16_t first_line, screen;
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
            screens.push_back({word(p + 5), word(p + 6), word(p + 9)});
          p += length;
        }
      }
  }
  return screens;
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

}  // namespace

void crt_list_transaction() {
  if (logmsg::LOG_TRANS.get() != 1) return;
  const ScreenLine& line = screen_line();
  const int32_t kind = share::L_TRANS, number = statcm::TRANSACTIONS.get(), zero = 0;
  TRANSP(&kind, &number, &zero, &line.length, line.text);
}

int32_t crt_read(int32_t text, int16_t options, int16_t first_line, uint8_t* present_map, uint8_t* segment_map) {
  const std::vector<uint8_t> t = screen_text(forms::stored_screen(text));
  // The layout first: an error is said with its place.
  int32_t status = 0;
  const int16_t screen = 0;
  CRTLAY(&text, &first_line, &screen, &status);
  if (status != 0) return CRT_BAD_SCREEN;
  int32_t given = 0;
  ScreenLine& kept = screen_line();
  kept.length = int32_t(sizeof kept.text);
  REF2(t.data(), &options, &first_line, present_map, segment_map, linrec::LOAD_AREA.ptr(), kept.text, &kept.length,
       &given, &status);
  if (status == share::crt::END_OF_DATA) return CRT_END_OF_DATA;
  if (status == share::crt::PREVIOUS_SCREEN) return CRT_PREVIOUS;
  if (status != share::crt::READ) return CRT_BAD_SCREEN;
  statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
  if (given == 0) {
    // A screen left empty is no transaction.
    statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() - 1);
    return CRT_NOTHING;
  }
  return CRT_READ;
}

}  // namespace qn::modify

using namespace qn;
using namespace qn::modify;

QN_EXPORT void CRTLAY(const int32_t* text, const int16_t* first_line, const int16_t* screen, int32_t* status) {
  const std::vector<uint8_t> t = screen_text(forms::stored_screen(*text));
  int16_t position[share::crt::POSITION_WORDS] = {};
  uint8_t name[12];
  *status = 0;
  CRTBUF(t.data(), first_line, screen, position, name, status);
  if (*status == 0) return;
  forms::Error error;
  error.message = *status;
  error.line = position[0];
  error.characters = position[1];
  error.name = std::string(reinterpret_cast<const char*>(name), 12);
  error.name.erase(error.name.find_last_not_of(' ') + 1);
  // The place: line and characters, after the screen when the procedure
  // has more than one.
  show(*status, forms::error_insert(error, position[2]));
  currnt::ERROR_FLAG.put(1);
}

QN_EXPORT void CRTMEM() {
  const std::vector<ScreenUse> screens = procedure_screens();
  int16_t most = 0;
  for (const ScreenUse& u : screens) most = std::max(most, u.screen);
  for (const ScreenUse& u : screens) {
    int32_t status = 0;
    const int16_t number = most > 1 ? u.screen : 0;
    CRTLAY(&u.text, &u.first_line, &number, &status);
    if (status != 0) return;
  }
}

QN_EXPORT void CRTREAD(const int32_t* text, const int16_t* options, const int16_t* first_line, uint8_t* present_map,
                       uint8_t* segment_map, int32_t* outcome) {
  *outcome = crt_read(*text, *options, *first_line, present_map, segment_map);
}

