// Verb support: the FILE clause (FILPRE), the parameter check (PRMDEF), the
// hot-screen follow-up, the spreadsheet follow-up, the external query,
// REPLOT FROM and the OFFLINE close.
#include "qn/message_numbers.h"
#include "qn/verb_support.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "options/options_imports.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/core.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/format.h"
#include "qn/recio.h"
#include "qn/screen_services.h"
#include "loop/verb_internal.h"
#include "qn/eql_block.h"
#include "qn/verb_numbers.h"

namespace {

using namespace qn;
using namespace qn::verb;

// FILPRE tests this after each word it reads. A non-zero status ends the clause as a failure,
// whatever the word area then holds.
bool end_word() { return currnt::LINE_STATUS.get() != 0; }

// The hot-screen viewer is told every file name read after FILE; it is an
// optional module, so its absence is no error.
void tell_viewer(const std::string& name) {
  using SvtabflFn = void(const char*);
  // Bound once: the static keeps the result for the rest of the run, null included, so a module
  // missing at the first call is not looked for again.
  static SvtabflFn* told = host::bind<SvtabflFn>("SVTABFL", "QNVIEWSV");
  if (told == nullptr) return;
  // The name goes over as exactly eight bytes, blank-padded or cut, with no terminating zero. CAR
  // becomes CAR and five blanks.
  char n[8];
  std::memset(n, ' ', sizeof n);
  std::memcpy(n, name.data(), name.size() < 8 ? name.size() : 8);
  told(n);
}

// Shared exit for the failures of FILPRE. Besides raising the error flag it wipes the FILE clause
// and blanks the description name, so that the half-read file cannot pass the same-name test in
// FILPRE and be reused.
void filpre_failed() {
  fail();
  passcm::FRESH_DESCRIPTION.put(0);
  std::memset(envir::FILE_CLAUSE.ptr(), 0, envir::FILE_CLAUSE.len);
  std::memset(recdes::DESCRIPTION_NAME.ptr(), ' ', recdes::DESCRIPTION_NAME.len);
}

// The open-file entry that holds the name, 0 when none.
int open_file_entry(const uint8_t* name8) {
  // Entries count from 1, which leaves 0 free to mean none. All eight bytes are compared, so the
  // caller must pass the name blank-padded; the first match wins.
  for (uint32_t f = 1; f <= filctl::MAX_FILES; ++f)
    if (std::memcmp(filctl::file_name(f).ptr(), name8, 8) == 0) return static_cast<int>(f);
  return 0;
}

// Makes the description in force current again for the same file; false
// when a segment of a kind it cannot keep abandons the reuse.
bool reuse(bool text_followed) {
  // FILPRE sets CURRENT_FILE to the matching entry before it calls here; this line depends on that
  // order.
  filctl::FIRST_FILE.put(filsts::CURRENT_FILE.get());
  // Only the description's own fields count again; the fields added since are dropped with the
  // zero below. The count must be reset before k is worked out from it.
  recdes::FIELD_COUNT.put(recdes::OWN_FIELDS.get());
  recdes::ADDED_FIELDS.put(0);
  // The record position of the segment record after the described ones
  // follows from the one before it: its position, four bytes a word, and
  // 12 bytes, on a 4-byte boundary.  Descriptor k, the last field, gives
  // the position of descriptor k + 1.
  const int32_t k = recdes::FIRST_SEGMENT_RECORD.get() + recdes::FIELD_COUNT.get();
  // The upper bound is strict because descriptor k + 1 is written. With position 101 and 3 words,
  // 101 + 12 + 12 gives 125, which is rounded up to 128.
  if (k >= 1 && uint32_t(k) < recdes::MAX_DESCRIPTORS) {
    const uint32_t last = uint32_t(k);
    int32_t position = recdes::FIELD_POSITION.at(last).get() + 4 * recdes::FIELD_WORDS.at(last).get() + 12;
    position = (position + 3) & ~3;
    recdes::FIELD_POSITION.at(last + 1).put(static_cast<int16_t>(position));
  }
  std::memcpy(recdes::REQUESTED_NAME.ptr(), recdes::DESCRIPTION_NAME.ptr(), 8);
  const int16_t segments = levcm::SEGMENT_COUNT.get();
  // Takes each segment back to its state before a run. The arrays have limits of their own, so the
  // LINKT words are cleared only for segments within that block's smaller or equal range of valid
  // indexes.
  for (int16_t s = 1; s <= segments && uint32_t(s) <= levcm::MAX_SEGMENTS; ++s) {
    const int16_t kind = levcm::TYPE.at(uint32_t(s)).get();
    // Kind 9 goes back to 8 and is kept. Any other kind above 4, an 8 found here included, ends
    // the reuse; FILPRE then goes on to FILRET, which takes over from the partly reset state.
    if (kind == 9) levcm::TYPE.at(uint32_t(s)).put(8);
    else if (kind > 4) return false;
    levcm::RUN_WORD_36.at(uint32_t(s)).put(0);
    levcm::RUN_WORD_38.at(uint32_t(s)).put(0);
    if (uint32_t(s) <= linkt::MAX_SEGMENTS) {
      linkt::CHAIN_INDEX.at(uint32_t(s)).put(0);
      linkt::CURRENT_SLOT.at(uint32_t(s)).put(0);
      linkt::FLAGS_WORD.at(uint32_t(s)).put(0);
    }
  }
  // The count is clamped to the size of the arrays before the loop. Zeroing age and page number
  // makes the page cache forget what its buffers held for the earlier request.
  int32_t buffers = bins::BUFFER_COUNT.get();
  if (buffers < 0) buffers = 0;
  if (buffers > int32_t(bins::MAX_BUFFERS)) buffers = bins::MAX_BUFFERS;
  for (int32_t b = 1; b <= buffers; ++b) {
    bins::BUFFER_AGE.at(uint32_t(b)).put(0);
    bins::PAGE_NUMBER.at(uint32_t(b)).put(0);
  }
  if (filctl::DESCRIBED_FILES.get() > 0) filctl::FILES_IN_USE.put(filctl::DESCRIBED_FILES.get());
  // The current file moves back to the first file only for a QRN suffix, and then only if WORD_258
  // is 0 and either no FILE clause word is set or no text followed the name.
  if (penvir::WORD_258.get() == 0 && (envir::FILE_CLAUSE_WORD.get() == 0 || !text_followed)) {
    std::memcpy(recdes::REQUESTED_NAME.ptr(), recdes::DESCRIPTION_NAME.ptr(), 8);
    if (std::memcmp(recdes::SUFFIX.ptr(), "QRN ", 4) == 0) filsts::CURRENT_FILE.put(filctl::FIRST_FILE.get());
  }
  return true;
}

}  // namespace

// Works in three stages: find FILE or fall back on the default file, read and check the name, then
// either reuse the description in force or rebuild the line and chain to FILRET. Where the reuse
// succeeds it returns early, with the scan position left just behind the name. Both loops go round
// again only after REPAIR has offered the user a correction.
QN_EXPORT void FILPRE() {
  std::string name;
  bool with_file = false;
  bool text_followed = false;
  std::string saved;  // the rest of the line after the FILE clause's name

  for (;;) {
    std::string w = next();
    if (end_word()) return filpre_failed();
    if (w == "FILE") {
      with_file = true;
    } else if (std::memcmp(envir::DEFAULT_FILE.ptr(), "                     ", 21) != 0) {
      // The default file takes the place of the word, which is put back.
      put_back();
      // put_back has to come before set_word, since both work on the same word area: the word just
      // read returns to the line, and only then does the default name replace it. The name ends at
      // the first blank.
      std::string d(reinterpret_cast<const char*>(envir::DEFAULT_FILE.ptr()), envir::DEFAULT_FILE.len);
      size_t blank = d.find(' ');
      name = blank == std::string::npos ? d : d.substr(0, blank);
      set_word(name);
    } else {
      int32_t number = msgno::FILE_NAME_REQUIRED;
      currnt::MESSAGE_NUMBER.put(number);
      REPAIR(&number);
      if (failed() || currnt::REPAIR_RESULT.get() > 0) return filpre_failed();
      continue;
    }
    break;
  }

  for (;;) {
    // Skipped for the default file, whose name is already known. After a REPAIR of a bad name
    // with_file is set, so the corrected name is read from the line even if the first one was the
    // default.
    if (with_file) {
      name = next();
      if (end_word()) return filpre_failed();
      tell_viewer(name);
      const int32_t pos = currnt::SCAN_POSITION.get(), left = currnt::CHARS_LEFT.get();
      bool more = false;
      // Only a non-blank character counts as following text; trailing blanks alone leave
      // text_followed false, which reuse looks at.
      for (int32_t i = 0; i < left; ++i)
        if (line()[pos + i] != ' ') more = true;
      uint8_t* keep = linrec::FILE_CLAUSE_TEXT.ptr();
      if (more) {
        // One character more than is left is kept, so the text ends in a blank. With 6 characters
        // left, n is 7: six are copied and the seventh stays blank. The copy is held within both
        // the save area and the command line.
        int32_t n = left + 1;
        if (n > int32_t(linrec::FILE_CLAUSE_TEXT.len)) n = linrec::FILE_CLAUSE_TEXT.len;
        std::memset(keep, ' ', static_cast<size_t>(n));
        int32_t have = left < n ? left : n;
        if (pos + have > int32_t(currnt::COMMAND_LINE.len)) have = int32_t(currnt::COMMAND_LINE.len) - pos;
        if (have > 0) std::memcpy(keep, line() + pos, static_cast<size_t>(have));
        saved.assign(reinterpret_cast<const char*>(keep), static_cast<size_t>(n));
      } else {
        keep[0] = ' ';
        saved = " ";
      }
      text_followed = more;
    }
    const size_t dot = name.find('.');
    // Such a name skips both the length check and the reuse test. A name whose first dot is its
    // last character, as in CAR., does not count as typed and goes on to them.
    if (dot != std::string::npos && dot + 1 != name.size()) break;  // a name with a type: describe it
    if (name.size() > 8) {
      int32_t number = msgno::FILE_NAME_OR_UNREADABLE;
      currnt::MESSAGE_NUMBER.put(number);
      REPAIR(&number);
      if (failed() || currnt::REPAIR_RESULT.get() > 0) return filpre_failed();
      with_file = true;
      continue;
    }
    uint8_t name8[8];
    std::memset(name8, ' ', 8);
    std::memcpy(name8, name.data(), name.size());
    const int32_t verb = funcm::VERB.get();
    int entry = 0;
    // The assignment inside the test is intended: the file table is searched only when the name
    // matches, and entry stays 0 otherwise. Reuse also needs fields of its own, no fresh
    // description, no parameters to define first and, for MODIFY, no update files. HOLD is
    // excluded, so it is described anew each time.
    const bool same = std::memcmp(name8, recdes::DESCRIPTION_NAME.ptr(), 8) == 0 && name != "HOLD" &&
                      (entry = open_file_entry(name8)) != 0 && recdes::OWN_FIELDS.get() != 0 &&
                      (verb != verbs::MODIFY || filctl::UPDATE_FILES.get() <= 0) && passcm::FRESH_DESCRIPTION.get() == 0 &&
                      bins::DEFINE_PARAMETERS_FIRST.get() != 1;
    if (same) {
      filsts::CURRENT_FILE.put(entry);
      if (reuse(text_followed)) return;
    }
    break;
  }

  // FILRET scans the clause again from position 0, so the line is rebuilt with the repaired name.
  // For CAR and 7 saved characters the text is 15 long and 16 are given as left, the last being a
  // blank from the padding.
  if (with_file) {
    std::string l = "FILE " + name + saved;
    set_line(l, 0, static_cast<int32_t>(name.size() + saved.size() + 6), 80);
  }
  chain("FILRET");
  if (failed()) filpre_failed();
}

// Does nothing unless parameters are to be defined first. COMCTL may move the scan position, so it
// is put back afterwards for the verb to go on where it was; after a failure it is left alone.
QN_EXPORT void PRMDEF() {
  if (bins::DEFINE_PARAMETERS_FIRST.get() != 1) return;
  const int16_t position = currnt::SCAN_POSITION.get();
  chain("COMCTL");
  if (!failed()) currnt::SCAN_POSITION.put(position);
}

namespace qn::steps {

namespace {

// Indexed by follow-up kind less 1. Kinds 1 to 3 are used as whole commands, kinds 4 to 15 as the
// format of a HOLD command, so kind 4 gives DIF.
constexpr const char* kHoldFormats[15] = {"HOLD", "SAVE", "SAVB", "DIF", "COMMA", "CALC", "EXCEL", "WKS",
                                          "WK1",  "WRK",  "WR1",  "DBASEIV", "DBASEIII", "DBASEII", "WP"};

// The output settings the RETYPE follow-up puts aside.
struct Saved {
  int32_t second_width = 0, width = 0, page_length = 0, setting = 0;
};
// Static because the values are saved in one call of follow_up_step and restored in a later one.
Saved& saved_settings() {
  static Saved s;
  return s;
}

// Overwrites only the characters of the text. What stood behind it stays in the line, and the
// count left decides how much of it is scanned.
void line_start(const char* text, int16_t left) {
  std::memcpy(verb::line(), text, std::strlen(text));
  currnt::CHARS_LEFT.put(left);
}

}  // namespace

// A small state machine that writes the next command into the line on each call. State 1 issues
// the command for the kind and moves to 2, or straight to 3 for REPLOT; states 2 and 3 issue
// RETYPE and settle on 3. Any other state only resets the scan position.
void follow_up_step() {
  const int16_t state = penvir::FOLLOW_UP_STATE.get();
  const int16_t kind = penvir::FOLLOW_UP_KIND.get();
  if (state == 1) {
    using FrmHoldFn = int32_t(char*, int16_t*);
    int16_t left = currnt::CHARS_LEFT.get();
    FrmHoldFn* hold = host::bind<FrmHoldFn>("FRM_HOLD", "QNSTUB");
    // The outside entry has first say: a non-zero result means that it has put its own command in
    // the line and its length in left, and the kind is not looked at.
    if (hold != nullptr && hold(verb::line(), &left) != 0) {
      currnt::CHARS_LEFT.put(left);
      penvir::FOLLOW_UP_STATE.put(2);
    } else if (kind == -1) {
      line_start("REPLOT  ", 6);
      penvir::FOLLOW_UP_STATE.put(3);
    } else if (kind == 0) {
      line_start("RETYPE  ", 6);
      penvir::FOLLOW_UP_STATE.put(2);
      envir::OUTPUT_MODE.put(2);
      // The current widths, page length and setting must be saved before the hot-screen values
      // overwrite them. The setting is saved even when WORD_208 keeps it from being replaced,
      // because the restore puts back all four.
      Saved& s = saved_settings();
      s.second_width = envir::SECOND_LINE_WIDTH.get();
      s.width = envir::LINE_WIDTH.get();
      s.page_length = envir::PAGE_LENGTH.get();
      s.setting = envir::OUTPUT_SETTING.get();
      envir::SECOND_LINE_WIDTH.put(penvir::HOT_SECOND_WIDTH.get());
      envir::LINE_WIDTH.put(penvir::HOT_WIDTH.get());
      envir::PAGE_LENGTH.put(penvir::HOT_PAGE_LENGTH.get());
      if (penvir::WORD_208.get() == 0) envir::OUTPUT_SETTING.put(penvir::HOT_SETTING.get());
    } else if (kind >= 1 && kind <= 3) {
      line_start(kHoldFormats[kind - 1], 4);
      penvir::FOLLOW_UP_STATE.put(2);
    } else if (kind >= 4) {
      std::memset(verb::line(), ' ', 20);
      std::memcpy(verb::line(), "HOLD", 4);
      std::memcpy(verb::line() + 4, " FORMAT ", 8);
      // The format name starts at offset 12, behind HOLD and the 8 characters of FORMAT with its
      // blanks. The longest, DBASEIII, ends exactly at the 20 characters given as left.
      if (kind <= 15) std::memcpy(verb::line() + 12, kHoldFormats[kind - 1], std::strlen(kHoldFormats[kind - 1]));
      currnt::CHARS_LEFT.put(20);
      penvir::FOLLOW_UP_STATE.put(2);
    }
  } else if (state == 2 || state == 3) {
    penvir::FOLLOW_UP_STATE.put(3);
    if (kind == 0) {
      envir::OUTPUT_MODE.put(0);
      const Saved& s = saved_settings();
      envir::SECOND_LINE_WIDTH.put(s.second_width);
      envir::LINE_WIDTH.put(s.width);
      envir::PAGE_LENGTH.put(s.page_length);
      envir::OUTPUT_SETTING.put(s.setting);
    }
    line_start("RETYPE  ", 6);
  }
  currnt::SCAN_POSITION.put(0);
}

// Reports through result what was done: 2 after kind 1, 3 when kind 2 does not apply, 4 when kind
// 2, 3 or 4 has been handled, 0 for an unknown kind. A null result is allowed.
void spreadsheet_follow_up(int32_t kind, int32_t saved_segments, int32_t* result) {
  int32_t r = 0;
  switch (kind) {
    case 1:
      if (holdcm::SPREADSHEET_STATE.get() == 2) {
        verb::set_line("RESUME", 0, 18, 18);
        holdcm::SPREADSHEET_STATE.put(0);
      }
      if (envir::SPREADSHEET.get() == 2) envir::SPREADSHEET.put(0);
      r = 2;
      break;
    case 2: {
      const int32_t last = funcm::LAST_REPORT_VERB.get();
      if (last != 1 && last != 25) {
        r = 3;
        break;
      }
      holdcm::CALC_FOLLOW_UP.put(1);
      recdes::DESCRIBED_SEGMENTS.put(saved_segments);
      static const char kHold[] = "HOLD AS CALCTEMP FORMAT CALC ";
      constexpr int32_t kHoldLength = 29;
      const int32_t pos = currnt::SCAN_POSITION.get();
      char* l = verb::line();
      // The HOLD command is put in front of the next 20 characters, which move up by 29 first. The
      // line must therefore have room for 49 characters from the scan position, or it is not
      // touched.
      if (pos >= 0 && pos + kHoldLength + 20 <= int32_t(currnt::COMMAND_LINE.len)) {
        std::memmove(l + pos + kHoldLength, l + pos, 20);
        std::memcpy(l + pos, kHold, kHoldLength);
        currnt::CHARS_LEFT.put(static_cast<int16_t>(currnt::CHARS_LEFT.get() + kHoldLength));
      }
      r = 4;
      break;
    }
    case 3:
    case 4: {
      holdcm::CALC_FOLLOW_UP.put(0);
      // The wide blanking is needed because set_line below pads only 11 characters, the length of
      // either command, and would leave the rest of the old line standing.
      std::memset(verb::line(), ' ', 133 < currnt::COMMAND_LINE.len ? 133 : currnt::COMMAND_LINE.len);
      currnt::LINE_STATUS.put(0);
      envir::PROCEDURE_INPUT.put(0);
      if (envir::SPREADSHEET.get() == 2) envir::SPREADSHEET.put(0);
      verb::set_line(holdcm::SPREADSHEET_STATE.get() == -1 ? "CALC RESUME" : "EX CALCTEMP", 0, 11, 11);
      r = 4;
      break;
    }
    default: break;
  }
  if (result) *result = r;
}

// Runs the external query program, at most four times. With a word on the line, FILPRE handles the
// file and the query is 1 or 2; without one it is 3 or 4, and the word that comes back is taken as
// the file for another round. The result becomes 1 only once an EQL line is ready; the early
// returns leave it 0.
void external_query_step(int32_t verb_kind, int32_t* result) {
  if (result) *result = 0;
  int32_t kind = verb_kind;
  for (int round = 0; round < 4; ++round) {
    int32_t query = 0;
    if (kind == 1 && !verb::next_b().empty()) {
      query = envir::EXTERNAL_QUERY_FORM.get() == 1 ? 2 : 1;
      verb::put_back();
      FILPRE();
      if (verb::failed()) return;
      if (bins::DEFINE_PARAMETERS_FIRST.get() == 1) {
        const int16_t position = currnt::SCAN_POSITION.get();
        verb::chain("COMCTL");
        if (verb::failed()) return;
        currnt::SCAN_POSITION.put(position);
      }
    } else {
      query = envir::EXTERNAL_QUERY_FORM.get() == 1 ? 4 : 3;
    }
    verb::chain("XEQL1");
    if (verb::failed()) return;

    // The parameter block handed to the program by its address.
    static uint16_t block_sel = 0;
    // Allocated once and kept for later calls. A failed allocation leaves the selector 0, so the
    // next call tries again.
    if (block_sel == 0) block_sel = mem::alloc(eql::kBlockBytes);
    uint8_t* block = block_sel ? mem::ptr(mkfp(block_sel, 0), eql::kBlockBytes) : nullptr;
    if (block == nullptr) return;
    eql::RECDES_BLOCK.set(block, block_far(Blk::RECDES));
    eql::LEVCM_BLOCK.set(block, block_far(Blk::LEVCM));
    eql::FILCTL_BLOCK.set(block, block_far(Blk::FILCTL));
    eql::QUERY.set(block, query);
    eql::CURRENT_WORD.set(block, currnt::CURRENT_WORD.far());
    eql::FAILURE.set(block, 0);
    eql::CORE_BLOCK.set(block, block_far(Blk::CORE));
    eql::COLOUR_SCREEN.set(block, envir::COLOUR_SCREEN.far());

    std::string l(80, ' ');
    std::memcpy(&l[0], "QNEQL ", 6);
    // Edits a number into six characters for the program's command line. The 0 fills columns 7 to
    // 12 and the block's selector columns 14 to 19, counted from 0, together giving the address of
    // the block.
    auto edit = [](int32_t v) {
      uint8_t out[6];
      int16_t count = 1, length = 6, mode = 0;
      FCV(&count, &v, &length, out, reinterpret_cast<const uint8_t*>("(I6)"), &mode);
      return std::string(reinterpret_cast<const char*>(out), 6);
    };
    l.replace(7, 6, edit(0));
    l.replace(14, 6, edit(block_sel));
    verb::set_line(l, 0, 30, 80);
    int16_t length = 30, status = 0;
    DCHAIN(&length, verb::line(), &status);
    const int32_t after = eql::QUERY.get(block);
    // The name has to be fetched from CURRNT before the line is set. FILE, a blank and the 8
    // characters make 13; with kind 1 the next round reads this line through FILPRE.
    if (query == 3 || query == 4) {
      std::string w(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), 8);
      verb::set_line("FILE " + w, 0, 13, 13);
      kind = 1;
      continue;
    }
    if (after == eql::kNoQuery || status != 0 || eql::FAILURE.get(block) != 0) {
      CRTCLR();
      return;
    }
    verb::set_line("EQL     ", 0, 8, 8);
    if (result) *result = 1;
    return;
  }
}

// The result is 0 only when no word follows on the line. A word other than FROM, or FROM without a
// picture, returns 1 without chaining, and the words read are not put back.
void replot_from_step(int32_t* result) {
  if (result) *result = 1;
  std::string w = verb::next_b();
  if (w.empty()) {
    if (result) *result = 0;
    return;
  }
  if (w != "FROM") return;
  std::string picture = verb::next_b();
  if (picture.empty()) return;
  std::string name = picture, extension = "PIC";
  size_t dot = picture.find('.');
  if (dot != std::string::npos) {
    name = picture.substr(0, dot);
    extension = picture.substr(dot + 1);
  }
  if (name.size() > 8) name.resize(8);
  if (extension.size() > 3) extension.resize(3);
  // Fixed columns: REPLOT-- in 0 to 7, the name from 8, the extension from 17. CHART alone gives
  // extension PIC; CHART. with a bare dot gives blanks there, since the part behind the dot
  // replaces the default even when empty.
  std::string l(20, ' ');
  l.replace(0, 8, "REPLOT--");
  l.replace(8, name.size(), name);
  l.replace(17, extension.size(), extension);
  verb::set_line(l, 0, 20, 20);
  verb::chain("QRNGRP");
}

void offline_close() {
  static const uint8_t kOffline[8] = {'O', 'F', 'F', 'L', 'I', 'N', 'E', ' '};
  CLOSE(kOffline, nullptr);
}

}  // namespace qn::steps
