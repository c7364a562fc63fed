/*
 * Builds the case being read as a run of 16-bit words in a CRTSTR area that all CaseWork objects
 * share, with positions counted from 1. start_case must run before the first append: a new object
 * has count_ 0 and would write over the header words. Elements then go in at count_ + 1, and
 * begin_element enters the first one of each level in the directory. An append that does not fit
 * writes nothing and sets full_, which stays set until the next start_case.
 */
#include "case_work.h"

#include <cstring>
#include <string>

#include "elements.h"
#include "keywords.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/terminal.h"

namespace qn::modify {

CaseWork::CaseWork() {
  segments_ = levcm::SEGMENT_COUNT.get();
  if (segments_ < 0) segments_ = 0;
  int32_t fields = recdes::OWN_FIELDS.get();
  // 16 fields give 1 word, 17 give 2; a file without fields still gets 1.
  bitmap_words_ = fields > 0 ? (fields - 1) / 16 + 1 : 1;
}

void CaseWork::start_case() {
  // Words 1-40 hold the procedure's header (the TYPE pool, the case table,
  // the switches): only the directory and the elements are cleared.
  std::memset(crtstr::CASE_WORK_AREA.ptr() + kHeaderBytes, 0, kCapacity * 2 - kHeaderBytes);
  // With 3 segments header_size() is 70, so the first element starts at word 71.
  count_ = header_size();
  full_ = false;
}

void CaseWork::write_no_form_slot() {
  int position = count_ + 1;
  note_level(0, position);
  // The sixth word of the slot holds the slot's own position.
  const int16_t slot[10] = {K_NO_FORM, 0, 1, 0, 0, int16_t(position), 0, 0, 0, 0};
  append(slot, 10);
}

bool CaseWork::room_for_statement(bool repeat_open) const {
  if (count_ + reserve() > kCapacity) return false;
  if (repeat_open && count_ + kRepeatReserve > kCapacity) return false;
  return true;
}

bool CaseWork::append(int16_t w) { return append(&w, 1); }

bool CaseWork::append(const int16_t* words, int n) {
  if (n < 0 || count_ + n > kCapacity) {
    full_ = true;
    return false;
  }
  for (int i = 0; i < n; ++i) crtstr::CASE_WORK.at(uint32_t(count_ + 1 + i)).put(words[i]);
  count_ += n;
  return true;
}

bool CaseWork::append_text(std::string_view text, int bytes) {
  std::string padded(text.substr(0, size_t(bytes)));
  padded.resize(size_t(bytes), ' ');
  int n = bytes / 2;
  if (count_ + n > kCapacity) {
    full_ = true;
    return false;
  }
  // The characters keep their order in memory: word k holds characters
  // 2k-1 and 2k.
  std::memcpy(crtstr::CASE_WORK.at(uint32_t(count_ + 1)).ptr(), padded.data(), size_t(bytes));
  count_ += n;
  return true;
}

bool CaseWork::append_long(int32_t value) {
  // 0x00012345 is stored as 0x2345, then 1.
  const int16_t words[2] = {int16_t(uint32_t(value) & 0xFFFF), int16_t(uint32_t(value) >> 16)};
  return append(words, 2);
}

void CaseWork::note_level(int level, int position) {
  if (level < 0 || level > segments_ + 2) return;
  // Zero means that the level has no element yet, which is why start_case must clear the
  // directory. Level 2 has its entry at word 49.
  if (directory_first(level) == 0) set_word(41 + 4 * level, int16_t(position));
}

bool CaseWork::begin_element(int16_t kind, int16_t level) {
  // The room is tested before note_level, so the directory does not get the position of an element
  // whose head could not be written.
  if (count_ + 2 > kCapacity) {
    full_ = true;
    return false;
  }
  note_level(level, count_ + 1);
  const int16_t head[2] = {kind, level};
  return append(head, 2);
}

int16_t CaseWork::word(int position) const { return crtstr::CASE_WORK.at(uint32_t(position)).get(); }
void CaseWork::set_word(int position, int16_t value) { crtstr::CASE_WORK.at(uint32_t(position)).put(value); }

void report_work_area_full(const char* case_name) {
  int32_t n = msgno::CASE_AREA_FULL;
  ERRMSG(&n);
  if (case_name) {
    n = msgno::WORK_AREA_FILLED;
    ERRMSG(&n);
    std::string line = std::string(" IN CASE: ") + std::string(case_name, strnlen(case_name, 12));
    int16_t len = int16_t(line.size()), status = 0;
    TERMOT(&len, reinterpret_cast<const uint8_t*>(line.data()), &status);
  } else {
    n = msgno::WORK_AREA_FILLED_MAIN;
    ERRMSG(&n);
  }
}

}  // namespace qn::modify
