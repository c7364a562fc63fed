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
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/trace.h"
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

void show(int32_t message, const std::string& insert) {
  std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
  const size_t n = std::min<size_t>(insert.size(), currnt::MESSAGE_INSERT.len);
  std::memcpy(currnt::MESSAGE_INSERT.ptr(), insert.data(), n);
  currnt::INSERT_LENGTH.put(int32_t(n));
  currnt::MESSAGE_NUMBER.put(message);
  ERRMSG(&message);
  currnt::ERROR_FLAG.put(0);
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

int32_t crt_read(int32_t control, int16_t options, int16_t first_line, uint8_t* present_map, uint8_t* segment_map) {
  // The layout first: an error is said with its place.
  int32_t status = 0;
  const int32_t text = control;
  const int16_t screen = 0;
  CRTLAY(&text, &first_line, &screen, &status);
  if (status != 0) return CRT_BAD_SCREEN;
  ScreenLine& kept = screen_line();
  kept.length = int32_t(sizeof kept.text);
  const int32_t limit = parms::TRANSACTION_LIMIT.get(), start = parms::START_TRANSACTION.get();
  int16_t cursor = 1;
  const int16_t word = int16_t(control);
  trace::FORM_DATA.put(1);
  REF2(&limit, &start, present_map, segment_map, kept.text, linrec::LOAD_AREA.ptr(), &kept.length, &cursor, &word);
  const int32_t read = currnt::FORM_READ.get();
  currnt::FORM_READ.put(0);
  if (read == share::crt::EXIT || trace::FORM_DATA.get() == 0) return CRT_END_OF_DATA;
  if (read == share::crt::PREVIOUS_SCREEN) return CRT_PREVIOUS;
  if (read != share::crt::READ) return CRT_BAD_SCREEN;
  const uint32_t at = ctlstr::FORM_LIST_BASE + 2u * uint32_t(control - 1);
  const int16_t given = share::crt::ENTRY_GIVEN.get(block_ptr(Blk::CTLSTR, at, 2 * share::crt::ENTRY_WORDS));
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
  // Every screen of the store is laid out; the first error is said.
  uint8_t request[share::crt::REQUEST_BYTES] = {};
  share::crt::REQUEST_SCREENS.set(request, headcm::SCREEN_COUNT.get());
  share::crt::REQUEST_STATUS_ADDRESS.set(request, IADDR(currnt::FORM_READ.far()));
  share::crt::REQUEST_FIELD_COUNT.set(request, recdes::FIELD_COUNT.get());
  share::crt::REQUEST_FORM_ADDRESS.set(request, IADDR(crtstr::CURRENT_FORM.far()));
  share::crt::REQUEST_OWN_FIELDS.set(request, recdes::OWN_FIELDS.get());
  share::crt::REQUEST_OUTCOME_ADDRESS.set(request, IADDR(filsts::RETRIEVAL_OUTCOME.far()));
  const int32_t bytes = int32_t(forms::images_in_use()), room = -1;
  int16_t position[share::crt::POSITION_WORDS] = {};
  *status = 0;
  if (bytes == 0) return;
  const uint32_t fields = uint32_t(std::max<int32_t>(recdes::FIELD_COUNT.get(), 1));
  CRTBUF(request, &bytes, &room, block_ptr(Blk::HEADCM, forms::kImagesFrom, uint32_t(bytes)),
         block_ptr(Blk::RECDES, recdes::descriptor_offset(1), recdes::DESCRIPTOR_BYTES * fields), position, status);
  if (*status == 0) return;
  forms::Error error;
  error.message = *status;
  error.line = position[0];
  error.characters = position[1];
  // The place: line and characters, after the screen when the procedure
  // has more than one.
  show(*status, forms::error_insert(error, position[2]));
  currnt::ERROR_FLAG.put(1);
}

QN_EXPORT void CRTMEM() {
  const int32_t text = 0;
  const int16_t first_line = 0, screen = 0;
  int32_t status = 0;
  CRTLAY(&text, &first_line, &screen, &status);
}

QN_EXPORT void CRTREAD(const int32_t* text, const int16_t* options, const int16_t* first_line, uint8_t* present_map,
                       uint8_t* segment_map, int32_t* outcome) {
  *outcome = crt_read(*text, *options, *first_line, present_map, segment_map);
}

