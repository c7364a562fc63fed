/*
 * Prints compiled cases and the closing reports as 80-character lines, built in a Line and written
 * by put. echo_case finds the first position of each list in the record's directory, and list
 * walks from there, element by element, by the length of each kind. A failed write shows its
 * message once in put, and the false result passes up through the callers, which print nothing
 * more. The reports read their figures from the shared blocks when they are called. define_listing
 * makes the ddname known and so belongs before the first line.
 */
#include "echo.h"

#include <algorithm>
#include <cstring>

#include "elements.h"
#include "keywords.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/core_memory.h"
#include "qn/dftable.h"
#include "qn/filedef.h"
#include "qn/format.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/recio.h"

namespace qn::modify {

namespace {

constexpr int kLine = 80;

// The ECHO table, rows 1-93: the element kinds 1-80, the CLEAR sub-codes
// (81 + sub-code), PERFORM, and the interfaces of the UMF kinds.
constexpr const char* kNames[] = {
    "REJECT", "UPDATE", "DELETE", "COMPUTE", "INCLUDE", "VALIDATE", "CRTFORM", "TYPE", "REJECT", "COMPUTE",
    "INCLUDE", "VALIDATE", "CRTFORM", "TYPE", "COMPUTE", "VALIDATE", "VALID TYPE", "INVALID TYPE", "FREEFORM",
    "PROMPT", "FIXFORM", "FREEFORM", "PROMPT", "FIXFORM", "PROMPT", "FREEFORM", "CRTFORM", "FIXFORM", "NO FORM",
    "TYPE", "CONTINUE TO", "FIXFORM", "FIXFORM", "NULL FORM", "GOTO", "GOTO", "GOTO", "IF", "IF", "IF",
    "SKIP SEG 0", "NEXT", "NEXT", "INVALID GOTO", "NEXT", "REPEAT", "INIT-HOLD", "HOLD", "ENDREPEAT", "GOSUB",
    "GETHOLD", "CLEAR", "REPEAT", "INIT-HOLD", "HOLD", "ENDREPEAT", "GOSUB", "GETHOLD", "CLEAR", "REPEAT",
    "INIT-HOLD", "HOLD", "ENDREPEAT", "GOSUB", "GETHOLD", "CLEAR", "REPOSITION", "REPOSITION", "REPOSITION",
    "UMF", "UMF", "UMF", "DO.", "DO.", "DO.", "VALID PERFORM", "INVALID PERFORM", "SORTHOLD", "SORTHOLD",
    "SORTHOLD", "DEACTIVATE", "ACTIVATE", "DEACTIVATE RET", "ACTIVATE RET", "DEACTIVATE INV", "DEACTIVATE COMP",
    "ACTIVATE MOVE", "PERFORM", "APPEND UNIQUES", "SQL", "VSAM", "SQLDBC", "QUARN"};
// Sub-code 0 is row 81 and sub-code 6 is row 87; rows count from 1, so the index into kNames is
// one less.
constexpr int kSubCodeRow = 81;
constexpr int kPerformRow = 88;
constexpr int kInterfaceRow = 90;  // interface code 1; -1 is APPEND UNIQUES

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

struct Line {
  char text[kLine];
  Line() { std::memset(text, ' ', sizeof text); }
  Line& at(int column, const std::string& s) {
    // Columns count from 1, and text that would run past column 80 is dropped. A later call writes
    // over what an earlier one put in the same columns.
    for (size_t i = 0; i < s.size() && column - 1 + int(i) < kLine; ++i) text[column - 1 + int(i)] = s[i];
    return *this;
  }
};

bool put(const Line& line) {
  int16_t n = kLine, rc = 0;
  PUTREC(&n, reinterpret_cast<const uint8_t*>(padded(std::string(kListingDdname), 8).data()),
         reinterpret_cast<const uint8_t*>(line.text), &rc);
  if (rc != 0) {
    std::string word = padded(std::string(kListingDdname), 8);
    // The ddname takes the place of the parser's current word before the message is shown, so the
    // word that stood there is lost.
    std::memset(currnt::CURRENT_WORD.ptr(), ' ', currnt::CURRENT_WORD.len);
    std::memcpy(currnt::CURRENT_WORD.ptr(), word.data(), 8);
    currnt::WORD_LENGTH.put(8);
    int32_t m = msgno::CANNOT_WRITE;
    ERRMSG(&m);
    return false;
  }
  return true;
}

bool blank() { return put(Line()); }
bool dashes(int column = 2, int count = 79) { return put(Line().at(column, std::string(size_t(count), '-'))); }

std::string segment_name(int s) {
  // A number outside 1..N gives eight blanks, which keeps the width of the printed name and avoids
  // reading outside the segment entries.
  if (s < 1 || s > levcm::SEGMENT_COUNT.get()) return std::string(8, ' ');
  return std::string(reinterpret_cast<const char*>(block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) +
                                                                             levcm::SEGMENT_NAME, 8)),
                     8);
}

std::string name_text(const std::vector<int16_t>& r, int position, int bytes) {
  std::string s;
  // The low byte of each word is the earlier character: 0x4241 gives "AB". The record must hold
  // all bytes / 2 words from the position on, since the length of r is not tested here.
  for (int i = 0; i < bytes / 2; ++i) {
    const uint16_t w = uint16_t(r[size_t(position - 1 + i)]);
    s.push_back(char(w & 0xFF));
    s.push_back(char(w >> 8));
  }
  return s;
}

// One list of a compiled record, from its first position to the end
// element.
bool list(const std::vector<int16_t>& r, int first, const char* at) {
  // The same count as CaseWork::bitmap_words: 40 fields give 39 / 16 + 1 = 3 words, so an UPDATE
  // element is 5 words long. A wrong count would put every later step of the walk inside an
  // element.
  const int w = (recdes::OWN_FIELDS.get() - 1) / 16 + 1;
  for (int p = first; p >= 1 && p <= int(r.size());) {
    const int kind = r[size_t(p - 1)];
    if (kind == K_SKIP_SEG0) break;
    const int length = kind_length(kind, w);
    // A kind outside the table has length 0; stopping here keeps the loop from standing still at
    // the same position.
    if (length <= 0) break;
    // The two form slots print no line but are still stepped over by their length.
    if (kind != K_NO_FORM && kind != K_NULL_FORM) {
      Line line;
      std::string name = echo_kind_name(kind);
      // Index p + 1 is the third word of the element, after the kind and the segment word. The
      // clamp keeps the sub-code within rows 81 to 87.
      if (kind == 52 || kind == 59 || kind == 66) name = kNames[kSubCodeRow - 1 + std::clamp<int>(r[size_t(p + 1)], 0, 6)];
      if (kind == 70 || kind == 71 || kind == 72) {
        const int code = r[size_t(p + 1)];
        // Codes 1 to 4 give rows 90 to 93. A code that leads outside the table leaves the name
        // UMF.
        const int row = code == -1 ? kInterfaceRow - 1 : kInterfaceRow - 1 + code;
        if (row >= kInterfaceRow - 1 && row <= 93) name = kNames[row - 1];
      }
      const bool gosub = kind == 50 || kind == 57 || kind == 64;
      // A GOSUB whose target begins with a percent sign is listed as PERFORM.
      if (gosub && name_text(r, p + 2, 12)[0] == '%') name = kNames[kPerformRow - 1];
      line.at(2, padded(name, 16));
      if (at) line.at(8, at);
      // The target goes inside the 16 columns of the name field. The longest of these names,
      // INVALID GOTO, ends in column 13, so nothing of it is overwritten.
      if (kind == K_GOTO || kind == K_GOTO_MATCH || kind == K_GOTO_NOMATCH || kind == K_INVALID_GOTO || gosub)
        line.at(14, name_text(r, p + 2, 12));
      if (kind == K_STEP) {
        const int s = r[size_t(p + 1)];
        // The remainder drops multiples of 200 from the segment word: 203 names segment 3. The
        // value -1 must be tested first, as it stands for no segment.
        line.at(2, padded(s == -1 ? std::string("APPEND UNIQUES") : "NEXT. " + segment_name(s % 200), 16));
      }
      if (!put(line)) return false;
    }
    p += length;
  }
  return true;
}

}  // namespace

std::string echo_kind_name(int kind) {
  if (kind < 1 || kind > 93) return std::string(16, ' ');
  return padded(kNames[kind - 1], 16);
}

bool define_listing() {
  const std::string dd = padded(std::string(kListingDdname), 8);
  int16_t flag = 0;
  QFDEF(reinterpret_cast<const uint8_t*>(dd.data()), &flag);
  // A nonzero flag means that the ddname is already defined, and that definition is left as it is.
  if (flag != 0) return true;
  const std::string words = std::string(kFiledefWords) + "????????";
  int32_t rc = 0;
  OPCALL(reinterpret_cast<const uint8_t*>(words.data()), &rc);
  // Only the low 16 bits of the return code decide whether the command worked.
  if ((rc & 0xFFFF) != 0) {
    int32_t n = msgno::DDNAME_NOT_DEFINED;
    ERRMSG(&n);
    return false;
  }
  return true;
}

bool echo_case(int number, const std::string& name, const std::vector<int16_t>& r) {
  // The title and the procedure name are printed with case 1 only, so the cases must be echoed in
  // order from 1.
  if (number == 1) {
    if (!blank() || !put(Line().at(30, "MODIFY ECHO FACILITY"))) return false;
    if (envir::PROCEDURE_INPUT.get() != 0) {
      std::string procedure(reinterpret_cast<const char*>(envir::PROCEDURE_NAME.ptr()), 8);
      if (!blank() || !put(Line().at(27, "ECHO OF PROCEDURE:").at(46, procedure))) return false;
    }
  }
  if (!blank() || !blank() || !blank() || !dashes() || !put(Line().at(2, "CASE").at(7, padded(name, 12))) ||
      !dashes())
    return false;
  const int n = levcm::SEGMENT_COUNT.get();
  // Each level has four directory words, with its ON MATCH entry in the first and its ON NOMATCH
  // entry in the third. For level 2, side 1, the position is 41 + 8 + 2 = 51, index 50. An entry
  // beyond the record counts as an empty list.
  auto first = [&](int level, int side) {
    const size_t at = size_t(41 + 4 * level + 2 * side - 1);
    return at < r.size() ? int(r[at]) : 0;
  };
  if (first(n + 1, 0) && !list(r, first(n + 1, 0), "AT START")) return false;
  if (first(n + 2, 0) && !list(r, first(n + 2, 0), "AT END")) return false;
  if (first(0, 0) && !list(r, first(0, 0), nullptr)) return false;
  for (int level = 1; level <= n; ++level) {
    // A segment with neither list is left out. When just one list is empty, its side is shown as
    // CONTINUE.
    if (!first(level, 0) && !first(level, 1)) continue;
    if (!blank() || !put(Line().at(31, "SEGMENT:").at(40, segment_name(level))) || !dashes(31, 18)) return false;
    for (int side = 0; side < 2; ++side) {
      if (!dashes() || !put(Line().at(2, side == 0 ? "MATCH" : "NOMATCH"))) return false;
      if (first(level, side) == 0) {
        if (!put(Line().at(2, "CONTINUE"))) return false;
      } else if (!list(r, first(level, side), nullptr)) {
        return false;
      }
    }
  }
  return true;
}

namespace {

bool format_line(std::string_view format, int32_t value) {
  int16_t count = 1, length = kLine, mode = 0;
  uint8_t out[kLine + 8];
  std::memset(out, ' ', sizeof out);
  // The copy supplies the closing zero byte that a string_view does not promise.
  std::string f(format);
  FCV(&count, &value, &length, out, reinterpret_cast<const uint8_t*>(f.c_str()), &mode);
  Line line;
  // The length went to FCV by address, so it is clamped again before it sets the size of the copy
  // into the 80-character line.
  std::memcpy(line.text, out, size_t(std::clamp<int16_t>(length, 0, kLine)));
  return put(line);
}

}  // namespace

bool echo_statistics() {
  const int32_t total = recdes::FIELD_COUNT.get();
  // The chain stops at the first line that cannot be written.
  return blank() && dashes() && blank() && format_line(kDatabaseFieldsFormat, recdes::OWN_FIELDS.get()) &&
         format_line(kTotalFieldsFormat, total) &&
         format_line(kFieldAreasFormat, int32_t(recdes::DESCRIPTOR_BYTES) * total + 114);
}

bool echo_memory_report() {
  int32_t used = 0, left = 0;
  CHKCOR(&used, &left);
  auto line = [&](int column, const std::string& label, int32_t value) {
    std::string v = std::to_string(value);
    // Values are set right in 7 places, so 512 gets four blanks before it; a longer value is
    // printed whole.
    if (v.size() < 7) v = std::string(7 - v.size(), ' ') + v;
    return put(Line().at(column, label + v));
  };
  int crt_column = 53;
  if (envir::VERB_AREA_SELECTOR.get() == 0) {
    if (!line(50, " available memory:", left)) return false;
  } else {
    crt_column = 48;
    if (!put(Line().at(50, " available memory")) || !line(50, " main memory:", left)) return false;
    const int32_t kilobytes = envir::WORK_AREA_ENABLED.get();
    if (kilobytes != 0) {
      // The case-logic area in 32-byte units, their use marked in a bit
      // map at the start of ADREC: bits 9 to kilobytes x 32 are counted.
      const int32_t last = kilobytes * 32;
      const uint8_t* map = block_ptr(Blk::ADREC, 0, uint32_t((last + 7) / 8));
      int32_t used_units = 0;
      for (int32_t b = 9; b <= last; ++b)
        if (map[(b - 1) / 8] & (0x80 >> ((b - 1) % 8))) ++used_units;
      // With 64 kilobytes and 10 units marked, 65536 - 320 = 65216 bytes are shown.
      if (!line(50, " case memory:", kilobytes * 1024 - used_units * 32)) return false;
    }
  }
  int32_t crt = 0;
  // Without a configured size the limit comes from MAXHEADCMSZ. A setting of 32 gives 32 * 1024 -
  // 400 = 32368 bytes, from which the bytes in use are then taken.
  if (envir::WORK_AREA_STEP_32.get() == 0) MAXHEADCMSZ(&crt);
  else crt = envir::WORK_AREA_STEP_32.get() * 1024 - 400;
  crt -= headcm::BYTES_IN_USE.get();
  if (!line(crt_column, " crtform memory:", crt)) return false;
  if (crtstr::FORMS_RUN.get() != 0) {
    // HOLDCM's 32-byte units in use (bits 9 to 2048 of its map), and what
    // the forms facility holds in units of 65280 bytes.
    const uint8_t* map = block_ptr(Blk::HOLDCM, 0, 256);
    int32_t used_units = 0;
    for (int32_t b = 9; b <= 2048; ++b)
      if (map[(b - 1) / 8] & (0x80 >> ((b - 1) % 8))) ++used_units;
    // 100 units in use leave 65536 - 3200 = 62336 bytes.
    int32_t compute = 65536 - used_units * 32;
    using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);
    // INTELM is optional here: when it cannot be bound, or either call returns nonzero, the figure
    // stays that of HOLDCM alone.
    if (auto* intelm = host::bind<IntelmFn>("INTELM", "QNSTUB")) {
      int32_t units = 0;
      const int32_t handle = 0, four = 4, five = 5;
      if (intelm(&units, &handle, &four) == 0 && intelm(&units, &handle, &five) == 0) compute += units * 65280;
    }
    if (!line(crt_column, " compute memory:", compute)) return false;
  }
  return dashes();
}

}  // namespace qn::modify
