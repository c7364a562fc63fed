// Record input (INPUT): the values typed after the subcommand, or on the
// lines that follow it up to a line that ends with "$", go into LINREC
// through SCOND's assignment mode; then one new instance of the first
// segment that received values, and of each deeper one marked, is added
// by the record layer under the current parent instance.  A failure puts
// the link entries back as they were.
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/crtstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/trace.h"
#include "qn/browse_module.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/page_cache.h"
#include "qn/scanner.h"
#include "scan_internal.h"

namespace qn::browse {

namespace {


int32_t segments() { return std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS)); }

std::string rest_of_line() {
  const int32_t p = std::clamp<int32_t>(currnt::SCAN_POSITION.get(), 0, int32_t(currnt::LINE_AREA.len));
  const int32_t n = std::clamp<int32_t>(currnt::CHARS_LEFT.get(), 0, int32_t(currnt::LINE_AREA.len) - p);
  return std::string(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr() + p), size_t(n));
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

bool record_input(bool quiet) {
  const auto& layer = record_layer();
  uint8_t* segment_map = parms::ROUTE_SEGMENTS.ptr();
  uint8_t* field_map = parms::UPDATE_FIELDS.ptr();
  std::memset(segment_map, 0, parms::SEGMENT_MAP_BYTES);
  std::memset(field_map, 0, parms::FIELD_MAP_BYTES);
  std::memcpy(crtstr::LINK_ENTRIES_SAVE.ptr(), block_ptr(Blk::LINKT, 0, crtstr::LINK_ENTRIES_SAVE.len),
              crtstr::LINK_ENTRIES_SAVE.len);
  const int32_t entry_status = filsts::RETRIEVAL_OUTCOME.get();
  uint8_t* linrec = block_ptr(Blk::LINREC, 0, 1);
  for (int32_t s = 1; s <= segments(); ++s) {
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get(), last = levcm::LAST_FIELD.at(uint32_t(s)).get();
    layer.sfinit(&first, &last, linrec, recdes::descriptor(1).ptr());
  }
  auto put_back = [] {
    std::memcpy(block_ptr(Blk::LINKT, 0, crtstr::LINK_ENTRIES_SAVE.len), crtstr::LINK_ENTRIES_SAVE.ptr(),
                crtstr::LINK_ENTRIES_SAVE.len);
  };
  auto fail = [&](int entry) {
    if (entry) show_entry(entry);
    currnt::ERROR_FLAG.put(1);
    return false;
  };
  const bool single = !blank(rest_of_line());
  const bool screen = envir::SCAN_SCREEN_MODE.get() != 0;
  // BROWSE's front end gives its own prompt in the form.
  const bool browse = funcm::VERB_16.get() == 88;
  if (!single && !quiet && !browse) show_entry(1);
  int32_t count = 0, form_mode = 0;
  for (bool first_line = true;; first_line = false) {
    std::string text;
    bool form_last = false;
    if (first_line && single) {
      text = rest_of_line();
    } else if (screen) {
      // The values typed into the screen's edit line, a line a field.
      int32_t status = 0;
      text = form_line(form_mode, &status);
      form_mode = 1;
      if (status == 2) {
        // A form left without values ends the input; under BROWSE's form
        // that is the user leaving input mode, said by nothing.
        put_back();
        return fail(browse ? 0 : 3);
      }
      route(8);
      if (status == 1 && blank(text)) {
        if (count == 0) {
          put_back();
          return fail(3);
        }
        break;
      }
      form_last = status == 1;
    } else {
      currnt::LINE_STATUS.put(0);
      PCNEXT();
      const int32_t n = currnt::WORD_LENGTH.get();
      if (currnt::LINE_STATUS.get() != 0 || n <= 0) return fail(3);
      // The word is read again as the line's first value.
      currnt::SCAN_POSITION_32.put(std::max<int32_t>(0, currnt::SCAN_POSITION.get() - n));
      currnt::CHARS_LEFT_32.put(currnt::CHARS_LEFT.get() + n);
      text = rest_of_line();
    }
    bool last = single || form_last;
    const size_t end = text.find_last_not_of(' ');
    if (!single && !screen && end != std::string::npos && text[end] == '$') {
      text[end] = ' ';
      last = true;
    }
    const int32_t before = count;
    // Values without names go on from the field after the last one given.
    int32_t first = 1;
    for (int32_t f = std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(parms::FIELD_MAP_BYTES * 8)); f >= 1; --f)
      if (bit(field_map, f)) {
        first = f + 1;
        break;
      }
    const int32_t length = int32_t(text.size());
    const uint8_t yes = 1, no = 0;
    SCOND(&length, reinterpret_cast<const uint8_t*>(text.data()), segment_map, linrec, field_map, &count, &first, &yes,
          &yes, &no);
    currnt::CHARS_LEFT_32.put(0);
    if (count == 0 || count == before) {
      if (!screen) show_text("  ?SCAN:");
      put_back();
      return fail(0);
    }
    if (last) break;
  }
  // The segments that received values, from the first.
  int32_t k = 0;
  for (int32_t s = 1; s <= segments() && k == 0; ++s)
    if (bit(segment_map, s)) k = s;
  if (k == 0) return fail(3);
  if (levcm::TYPE.at(uint32_t(k)).get() > 4) return fail(3);
  const int32_t parent = levcm::PARENT.at(uint32_t(k)).get();
  if (parent == 0 && k != 1) {
    show_entry(47);
    if (envir::SCAN_SCREEN_MODE.get() == 0) show_entry(2);
    return fail(0);
  }
  if (parent != 0 && (linkt::CURRENT_SLOT.at(uint32_t(parent)).get() <= 0 ||
                      !bit(trace::RETRIEVED_SEGMENTS.ptr(), parent))) {
    show_entry(47);
    if (!quiet && envir::SCAN_SCREEN_MODE.get() == 0) show_entry(2);
    return fail(0);
  }
  if (parent == 0 && entry_status == 11) {
    // After the end of the file the root has no place to go after: the
    // new instance is placed by its key from the top.
    linkt::CURRENT_SLOT.at(1).put(0);
  }
  // The deeper segments given go under the new instance of k: none of
  // them has a current instance there yet.
  for (int32_t s = k + 1; s <= segments(); ++s) {
    if (!bit(segment_map, s)) continue;
    linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
    linkt::CURRENT_PAGE.at(uint32_t(s)).put(0);
    linkt::PREVIOUS_SLOT.at(uint32_t(s)).put(0);
    linkt::PREVIOUS_PAGE.at(uint32_t(s)).put(0);
  }
  currnt::STATUS.put(0);
  currnt::ERROR_FLAG.put(0);
  const int32_t zero = 0;
  layer.inrec(&k, segment_map, &zero, nullptr);
  // The place search of the record layer leaves walk bits of its own.
  layer.tabset();
  const int32_t status = currnt::STATUS.get();
  if (status == msgno::REJECTED_SEGMENT_EXISTS) {
    show_entry(46);
    put_back();
    if (!quiet && envir::SCAN_SCREEN_MODE.get() == 0) show_entry(2);
    currnt::STATUS.put(0);
    return fail(0);
  }
  if (currnt::ERROR_FLAG.get() != 0 || status != 0) {
    put_back();
    int32_t n = status;
    if (n != 0) ERRMSG(&n);
    currnt::ERROR_FLAG.put(1);
    return false;
  }
  for (int32_t s = 1; s <= segments(); ++s)
    if (!bit(levcm::USED_SEGMENTS.ptr(), s)) linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
  filsts::READ_IN_PLACE.put(0);
  filsts::RETRIEVAL_OUTCOME.put(0);
  linkt::CHAIN_INDEX.at(uint32_t(k)).put(0);
  filsts::CURRENT_SEGMENT.put(k);
  // The new values are the current record from k's first field on.
  const int32_t from = recdes::FIELD_POSITION.at(uint32_t(levcm::FIRST_FIELD.at(uint32_t(k)).get())).get();
  const int32_t fields = recdes::FIELD_COUNT.get();
  const int32_t to = recdes::FIELD_POSITION.at(uint32_t(fields + 1)).get();
  if (from >= 0 && to > from)
    std::memcpy(block_ptr(Blk::DATREC, uint32_t(from), uint32_t(to - from)),
                block_ptr(Blk::LINREC, uint32_t(from), uint32_t(to - from)), size_t(to - from));
  CLOSBK();
  // The display path: segments 1 to the deepest one still marked (the
  // record layer clears the marks of those it stored), or all of them.
  int32_t d = 0;
  for (int32_t s = 1; s <= segments(); ++s)
    if (bit(segment_map, s)) d = s;
  if (d == 0) d = segments();
  std::memset(trace::RETRIEVED_SEGMENTS.ptr(), 0, 8);
  for (int32_t s = 1; s <= d; ++s) set_bit(trace::RETRIEVED_SEGMENTS.ptr(), s);
  if (!quiet && envir::SCAN_SCREEN_MODE.get() == 0) show_entry(2);
  // On the full screen the echo area is cleared: the screen knows the
  // record was added.
  if (screen) route(9);
  return true;
}

}  // namespace qn::browse
