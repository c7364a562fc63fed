// The output of a MODIFY run besides its messages: TYPOUT (the lines of a
// TYPE statement, with the values put in), the trace to HLIPRINT, the
// internal-error line and the two statistics lines at the end of the run.
#include "tranct_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "qn/messages.h"
#include "qn/recio.h"
#include "qn/share_input.h"
#include "readers.h"
#include "type_pool.h"

namespace qn::modify::tranct {

// ---- TYPE output -------------------------------------------------------------

// TYPOUT: the lines of one TYPE statement.  The element's words 3-6 are
// its 8-character destination (a ddname, blank for the terminal, or the
// marker "%M%R%O%F", which writes nothing); the text position is the
// number of the statement's text in the TYPE text pool at the text area
// (whose texts are found by number, so the ADREC base is not needed to
// reach them), and on return the number after it.  Each line goes to
// QNSHARE's PSUBTP with the current and database values (LINREC, DATREC),
// the source mode, the destination and the output line at CURRNT 164.
void TYPOUT(const uint8_t* element, const int32_t* source_mode, const uint32_t* text_area, const uint32_t* adrec_base,
            int32_t* text_position) {
  static_cast<void>(adrec_base);
  const uint8_t* ddname = element + 4;
  const uint32_t pool = *text_area;
  const int32_t text_word = *text_position;
  if (pool == 0 || text_word <= 0) return;
  const int32_t used = typepool::USED.get(ia::ptr(pool, 4));
  static const uint8_t kMarker[] = "%M%R%O%F";
  const bool marker = std::memcmp(ddname, kMarker, 8) == 0;
  // The text's entry, found by its number.
  for (uint32_t at = typepool::FIRST_TEXT; int32_t(at + typepool::TEXT_HEADER) <= used;) {
    const uint8_t* entry = ia::ptr(pool + at, typepool::TEXT_HEADER);
    const int32_t bytes = typepool::TEXT_BYTES.get(entry);
    if (bytes < int32_t(typepool::TEXT_HEADER)) break;
    if (typepool::TEXT_NUMBER.get(entry) == text_word) {
      const int16_t lines = typepool::TEXT_LINES.get(entry);
      uint32_t line = at + typepool::TEXT_HEADER;
      for (int16_t l = 0; l < lines && line < at + uint32_t(bytes); ++l) {
        const int16_t n = typepool::LINE_BYTES.get(ia::ptr(pool + line, typepool::LINE_HEADER));
        if (n < 0) break;
        if (!marker) {
          const uint8_t* items = ia::ptr(pool + line + typepool::LINE_HEADER, uint32_t(std::max<int16_t>(n, 1)));
          const int32_t width = 80;
          PSUBTP(items, linrec::LOAD_AREA.ptr(), datrec::LOAD_AREA.ptr(), source_mode, ddname,
                 currnt::OUTPUT_LINE.ptr(), &width);
        }
        line += typepool::LINE_HEADER + uint32_t(n);
      }
      *text_position = text_word + 1;
      break;
    }
    at += uint32_t(bytes);
  }
  currnt::ERROR_FLAG.put(0);
  currnt::END_OF_INPUT.put(0);
}

void type_element(int32_t p, int32_t text_number) {
  const uint8_t* element = block_ptr(Blk::ADREC, 2u * uint32_t(run().index + p - 1), 12);
  const int32_t mode = recdes::SOURCE_MODE.get();
  const uint32_t area = crtstr::TYPE_POOL_ADDRESS.get(), base = crtstr::ADREC_BASE.get();
  int32_t position = text_number;
  TYPOUT(element, &mode, &area, &base, &position);
}

// ---- The trace -------------------------------------------------------------------

// The trace, to HLIPRINT while TRACE is on.
void trace_record(const std::string& text) {
  if (crtstr::TRACE_SWITCH.get() != 1) return;
  const int16_t n = int16_t(std::min<size_t>(text.size(), 80));
  int16_t rc = 0;
  PUTREC(&n, reinterpret_cast<const uint8_t*>("HLIPRINT"), reinterpret_cast<const uint8_t*>(text.data()), &rc);
}

// "TRACE ===> AT CASE" in columns 2-19, the case name in 21-32, the
// transfer column in 35-46, the PERFORM depth from 48.
void trace_case(const char* transfer_column) {
  Run& r = run();
  if (crtstr::TRACE_SWITCH.get() != 1) return;
  std::string line(80, ' ');
  line.replace(1, 18, "TRACE ===> AT CASE");
  std::string name = "TOP";
  if (r.table != 0 && r.case_no >= 1 && r.case_no <= r.cases)
    name.assign(reinterpret_cast<const char*>(ia::ptr(r.table + crtstr::CASE_TABLE_ENTRY_BYTES * uint32_t(r.case_no - 1), 12)), 12);
  name.resize(12, ' ');
  line.replace(20, 12, name);
  std::string column = transfer_column;
  column.resize(12, ' ');
  line.replace(34, 12, column);
  if (!r.stack.empty()) {
    char depth[8];
    std::snprintf(depth, sizeof depth, "%-3d", int(r.stack.size()));
    line.replace(47, 3, depth);
  }
  line.erase(line.find_last_not_of(' ') + 1);
  trace_record(line);
}

// ---- The internal error and the statistics ------------------------------------------

// An element kind outside the table (or a SORTHOLD that failed): message
// 100, and the line " TRAN TOKEN: k CASE: c" in the output line.
void internal_error() {
  Run& r = run();
  show(msgno::TRANSACTION_INTERNAL_ERROR);
  uint8_t out[80];
  int16_t length = sizeof out;
  int16_t mode = 0;
  const int16_t count = 2;
  const int32_t values[2] = {r.kind, r.case_no};
  FCV(&count, values, &length, out, reinterpret_cast<const uint8_t*>("(' TRAN TOKEN:',I3,' CASE:',I4)"), &mode);
  std::memset(currnt::OUTPUT_LINE.ptr(), ' ', currnt::OUTPUT_LINE.len);
  std::memcpy(currnt::OUTPUT_LINE.ptr(), out, size_t(std::clamp<int16_t>(length, 0, 80)));
}

}  // namespace qn::modify::tranct

// The two statistics lines of the run: TOTAL, ACCEPTED and REJECTED (TOTAL
// - ACCEPTED), then the segments INPUT, UPDATED and DELETED.
void qn::modify::write_statistics() {
  if (envir::QUIET.get() != 0) return;
  uint8_t out[160];
  int16_t length = sizeof out;
  int16_t mode = 0;
  const int32_t total = statcm::TRANSACTIONS.get();
  const int32_t accepted = statcm::ACCEPTED.get();
  const int32_t first[3] = {total, accepted, total - accepted};
  const int16_t count = 3;
  FCD(&count, first, &length, out, reinterpret_cast<const uint8_t*>("(22H0 TRANSACTIONS: TOTAL=,I6,11H  ACCEPTED=,I6,11H  REJECTED=,I6)"), &mode);
  const int32_t second[3] = {statcm::SEGMENTS_INPUT.get(), statcm::SEGMENTS_UPDATED.get(), statcm::SEGMENTS_DELETED.get()};
  length = sizeof out;
  FCD(&count, second, &length, out, reinterpret_cast<const uint8_t*>("(2X,20HSEGMENTS:     INPUT=,I6,11H  UPDATED =,I6,11H  DELETED =,I6)"), &mode);
}
