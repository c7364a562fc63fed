// MODCTL: the set-up of a data-maintenance command (MODIFY, SCAN, BROWSE
// and the run that only prepares a data file), run after the file
// preparation and before the parse or the SCAN/BROWSE processor.  It
// decides how the structure's files are reached (the engine's own file
// layer or a data adapter), publishes where the run time finds the data
// file's name and the date and time texts, renames the fields of joined
// files by their prefixes, starts the data file and makes the first file
// current.  Its outcome is CURRNT's error flag.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/joincm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/tlcom.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/dates.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/filesearch.h"
#include "qn/iaddr.h"
#include "qn/keyboard.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/module.h"
#include "qn/page_cache.h"
#include "qn/page_pool.h"
#include "qn/terminal.h"

namespace {

using namespace qn;

// Function codes of the data-maintenance verbs.
constexpr int32_t kPrepareOnly = 7;
constexpr int32_t kModify = 8;
constexpr int32_t kScan = 10;
constexpr int32_t kBrowse = 88;
constexpr int32_t kModifyThroughAdapter = 93;

// The data file's DOS name: it stays in place for the library's life,
// since LINREC 396 publishes its integer address to the run time.
constexpr uint32_t kNameBufferBytes = 64;
uint8_t name_buffer[kNameBufferBytes];
farptr name_buffer_far() {
  static const uint16_t sel = mem::adopt(name_buffer, sizeof name_buffer);
  return mkfp(sel, 0);
}
// The 18-character name of an interface file, and the indicator handed to
// the file-action hook as its fifth argument.
uint8_t interface_name[18];
int32_t qset_indicator = 0;

// Entries of the optional-facility module, bound by name.
using NtgtypFn = void(const uint8_t* suffix, int32_t* row);
using QsetFn = void(uint8_t* cvtx, const char* operation, int32_t* status, const int32_t* code, int32_t* fifth);
using TextsmFn = void(uint32_t* cvtx_address);
using QmfcrtFn = void(uint8_t* cvtx, int32_t* status, uint8_t* name);

// The interface row of a SUFFIX; -1 when no adapter serves it (also when
// the optional-facility module does not offer the look-up).
int32_t interface_row(const uint8_t* suffix) {
  auto* ntgtyp = host::bind<NtgtypFn>("NTGTYP", "QNSTUB");
  if (!ntgtyp) return -1;
  int32_t row = -1;
  ntgtyp(suffix, &row);
  return row;
}

uint8_t* cvtx() { return block_ptr(Blk::CVTX, 0, 1); }

void fail(int32_t number) {
  currnt::MESSAGE_NUMBER.put(number);
  ERRMSG(&number);
  currnt::ERROR_FLAG.put(1);
  statcm::COMMAND_STATUS.put(8);
}

bool starts(const uint8_t* p, const char* text) { return std::memcmp(p, text, std::strlen(text)) == 0; }

// The entry field of file k at the position the file table gives it.
int16_t file_word(uint32_t k, const Table<Blk::FILCTL, int16_t>& t) { return t.at(k).get(); }

// The DOS name (name.extension) of a name-type-mode name, without the
// directory it lies in.
std::string dos_name_of(const uint8_t* ntm) {
  char out[80] = {};
  CM2DOS(ntm, out);
  std::string name(out, strnlen(out, sizeof out));
  const size_t cut = name.find_last_of(":\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

void write_line(const std::string& line) {
  int16_t n = int16_t(line.size()), status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(line.data()), &status);
}

// Gives each field of the joined files' segments its file's prefix.
void prefix_joined_fields() {
  const int32_t joins = joincm::JOINED_FILES.get();
  int32_t cursor = 2;
  const int32_t segments = levcm::SEGMENT_COUNT.get();
  for (int32_t j = 1; j <= joins && uint32_t(j) <= joincm::MAX_JOIN_ENTRIES; ++j) {
    const uint8_t* prefix = joincm::join_prefix(uint32_t(j)).ptr();
    int32_t p = 0;
    for (int32_t i = 0; i < int32_t(joincm::JOIN_PREFIX_BYTES); ++i)
      if (prefix[i] != ' ') p = i + 1;
    const int32_t current = cursor;
    if (current < 1 || current > segments) break;
    cursor = levcm::NEXT_SIBLING.at(uint32_t(current)).get();
    if (p == 0) continue;
    const int32_t first = levcm::FIRST_FIELD.at(uint32_t(current)).get();
    const int32_t last = cursor > 0 && cursor <= segments ? levcm::FIRST_FIELD.at(uint32_t(cursor)).get() - 1
                                                          : recdes::OWN_FIELDS.get();
    for (int32_t f = first; f <= last; ++f) {
      uint8_t* name = longcm::NAME_WORK.ptr();
      uint8_t* alias = longcm::ALIAS_WORK.ptr();
      int32_t name_length = 0, alias_length = 0;
      GETNAM(name + p, &name_length, &f);
      GETALI(alias, &alias_length, &f);
      LFNDELFLD(&f, &f);
      std::memcpy(name, prefix, size_t(p));
      // The new name's length without trailing blanks.
      int32_t trimmed = p + std::max(name_length, 0);
      while (trimmed > 0 && name[trimmed - 1] == ' ') --trimmed;
      SETNMB(name, &trimmed, &f);
      SETALB(alias, &alias_length, &f);
    }
  }
}

// The first word of a reply line.
std::string reply_word(const uint8_t* line, size_t n) {
  size_t from = 0;
  while (from < n && line[from] == ' ') ++from;
  size_t to = from;
  while (to < n && line[to] != ' ' && line[to] != 0) ++to;
  std::string w(reinterpret_cast<const char*>(line + from), to - from);
  for (char& c : w) c = char(std::toupper(uint8_t(c)));
  return w;
}

// A question whose yes destroys data takes only Y or YES as yes.
bool is_yes(const std::string& w) { return w == "Y" || w == "YES"; }
bool is_answer(const std::string& w) { return is_yes(w) || w == "N" || w == "NO" || w == "Q" || w == "QUIT"; }

// The question in piped input: the message, the prompt and the line read.
// A line that is no answer (a command that came after CREATE) ends the
// question with the data kept and is read again as what it is.
bool piped_answer(int32_t number) {
  ERRMSG(&number);
  static const char prompt[] = "+REPLY : ";
  write_line(prompt);
  uint8_t line[81];
  std::memset(line, ' ', sizeof line);
  int16_t n = 0, status = 0;
  // The reply's prompt is the message's own, not the command's.
  const int16_t running = oscom::COMMAND_RUNNING.get();
  oscom::COMMAND_RUNNING.put(1);
  TERMIN(&n, line, &status);
  oscom::COMMAND_RUNNING.put(running);
  n = int16_t(std::clamp<int>(n, 0, 80));
  const std::string w = reply_word(line, size_t(n));
  if (is_answer(w)) return is_yes(w);
  int16_t end = n;
  while (end > 0 && line[end - 1] == ' ') --end;
  if (end > 0) {
    std::string again(reinterpret_cast<const char*>(line), size_t(end));
    again += '\r';
    KEYBOARD(key::TYPE, again.data());
  }
  return false;
}

// Shows where an existing data file lies and asks whether to go on.
// True when the answer lets the run go on.
bool ask_about_existing(uint32_t k) {
  currnt::MESSAGE_NUMBER.put(msgno::FILE_EXISTS_GO_ON);
  const int32_t word0 = currnt::WORD_LENGTH.get();
  uint8_t* line = datrec::LOAD_AREA.ptr();
  line[0] = ' ';
  const std::string dos = dos_name_of(filctl::name_type_mode(k).ptr());
  char field[search::PATHFILE_FIELD_BYTES + 2] = {};
  std::memset(field, ' ', search::PATHFILE_FIELD_BYTES);
  std::memcpy(field, dos.data(), std::min(dos.size(), size_t(search::PATHFILE_FIELD_BYTES)));
  int16_t rc = 1;
  PATHFILE(field, &rc);
  if (rc == 0) {
    size_t n = strnlen(field, 66);
    write_line(" " + std::string(field, n));
  }
  uint8_t held[48];
  std::memcpy(held, currnt::CURRENT_WORD.ptr(), sizeof held);
  int32_t number = msgno::FILE_EXISTS_GO_ON;
  bool yes = false;
  if (console::line_mode() && envir::STACKED_PENDING.get() == 0) {
    yes = piped_answer(number);
  } else {
    REPAIR(&number);
    yes = currnt::LINE_STATUS.get() <= 0 && is_yes(reply_word(currnt::COMMAND_LINE.ptr(), 80));
  }
  std::memcpy(currnt::CURRENT_WORD.ptr(), held, sizeof held);
  currnt::CHARS_LEFT_32.put(0);
  currnt::SCAN_POSITION_32.put(word0 + 1);
  currnt::WORD_LENGTH.put(word0);
  return yes;
}

void qset_pair(bool start) {
  auto* qset = host::bind<QsetFn>("QSET", "QNSTUB");
  if (!qset) return;
  int32_t* status = reinterpret_cast<int32_t*>(parms::ROUTE_RETURN_CODE.ptr());
  int32_t fifth = qset_indicator;
  if (start) {
    const int32_t code = 17;
    qset(cvtx(), "QRN", status, &code, &fifth);
  }
  const int32_t code = 0;
  qset(cvtx(), "CLO", status, &code, &fifth);
}

// The date banner: " name ON mm/dd/yy AT hh.mm.ss".
void date_banner() {
  uint8_t* line = datrec::LOAD_AREA.ptr();
  std::memset(line, ' ', 80);
  line[0] = '0';
  std::string name;
  if (joincm::JOINED_FILES.get() != 0 && joincm::JOIN_PREFIXES_IN_USE.get() != 0) {
    name.assign(reinterpret_cast<const char*>(joincm::SHOWN_NAME.ptr()), 8);
  } else {
    name.assign(reinterpret_cast<const char*>(name_buffer), kNameBufferBytes);
    size_t end = name.find_last_not_of(std::string(" \0", 2));
    name = end == std::string::npos ? std::string() : name.substr(0, end + 1);
  }
  std::memcpy(line + 2, name.data(), name.size());
  const std::string date(reinterpret_cast<const char*>(envir::CLOCK_DATE_TEXT.ptr()), 8);
  const std::string time(reinterpret_cast<const char*>(envir::CLOCK_TIME_TEXT.ptr()), 8);
  const std::string edited = " ON " + date + " AT " + time;
  std::memcpy(line + 2 + name.size(), edited.data(), edited.size());
  int16_t n = int16_t(name.size() + 3 + edited.size()), status = 0;
  if (n > 80) n = 80;
  TERMOT(&n, line, &status);
}

// Makes the structure's first file current and settles the outcome.
void make_first_current(int32_t verb, bool interface) {
  filsts::CURRENT_PAGE.put(1);
  filsts::CURRENT_FILE.put(filctl::FIRST_FILE.get());
  if (!interface && verb != kModify) FINDBK();
  std::memset(gtest::FIELD_TEST_AREA.ptr(), 0, 2 * size_t(std::max<int16_t>(levcm::SEGMENT_COUNT.get(), 0)));
  if (verb == kScan || verb == kBrowse) {
    currnt::ERROR_FLAG.put(0);
    return;
  }
  const int32_t k = filsts::CURRENT_FILE.get();
  if (k < 1 || uint32_t(k) > filctl::MAX_FILES) return;
  if (file_word(uint32_t(k), filctl::REGISTRATION) != 0) return;
  const uint8_t* remote = filctl::remote_node(uint32_t(k)).ptr();
  bool blank = true;
  for (uint32_t i = 0; i < filctl::REMOTE_NODE_BYTES; ++i) blank = blank && remote[i] == ' ';
  if (!blank || interface || k == 1) return;
  if (file_word(uint32_t(k), filctl::READ_ONLY) == 0) fail(msgno::FILE_CANNOT_BE_CHANGED);
}

}  // namespace

QN_EXPORT void MODCTL() {
  currnt::ERROR_FLAG.put(0);
  bins::CHECK_OFF.put(0);
  parms::FORM_LIST_ADDRESS.put(0);
  crtstr::MODIFY_BLOCK_ADDRESS.put(0);

  const uint8_t* suffix = recdes::MASTER_SUFFIX.ptr();
  if (!starts(suffix, "QRN") && interface_row(suffix) < 0 && !starts(suffix, "GNTINT")) {
    // The message names the suffix the master gives, not the file.
    size_t n = recdes::MASTER_SUFFIX.len;
    while (n > 0 && (suffix[n - 1] == ' ' || suffix[n - 1] == 0)) --n;
    uint8_t* word = currnt::CURRENT_WORD.ptr();
    std::memset(word, ' ', currnt::CURRENT_WORD.len);
    std::memcpy(word, suffix, n);
    currnt::WORD_LENGTH.put(int32_t(n));
    fail(msgno::UNKNOWN_SUFFIX);
    return;
  }

  CLOKIT(envir::CLOCK_DATE.ptr(), reinterpret_cast<int32_t*>(envir::CLOCK_TIME.ptr()),
         reinterpret_cast<char*>(envir::CLOCK_DATE_TEXT.ptr()), reinterpret_cast<char*>(envir::CLOCK_TIME_TEXT.ptr()));
  name_buffer_far();
  std::memset(name_buffer, ' ', 18);

  // Whether some segment lies in a file a data adapter serves.
  parms::QSET_ROUTE.put(0);
  for (int32_t s = 1; s <= levcm::SEGMENT_COUNT.get() && uint32_t(s) <= levcm::MAX_SEGMENTS; ++s) {
    const uint32_t f = block_ptr(Blk::LEVCM, levcm::segment_offset(uint32_t(s)) + levcm::SEGMENT_FILE, 1)[0];
    if (f < 1 || f > filctl::MAX_FILES) continue;
    const uint8_t* type = filctl::suffix(f).ptr();
    if (!starts(type, "QRN") && !starts(type, "HLIX") && type[0] != ' ' && type[0] != 0) parms::QSET_ROUTE.put(1);
  }
  const bool interface = parms::QSET_ROUTE.get() == 1;

  int32_t k = filsts::CURRENT_FILE.get();
  if (k < 1 || uint32_t(k) > filctl::MAX_FILES) k = 1;
  std::string dos;
  if (interface) {
    const uint8_t* ntm = filctl::name_type_mode(uint32_t(k)).ptr();
    std::memcpy(interface_name, ntm, 8);
    std::memcpy(interface_name + 8, filctl::suffix(uint32_t(k)).ptr(), 8);
    std::memcpy(interface_name + 16, ntm + 16, 2);
    dos = dos_name_of(interface_name);
    // A run that ended writes "QRN " over the first four characters of the
    // description's SUFFIX (the engine's own mark); the file entry keeps
    // the master's SUFFIX whole, and it is that one which chooses the road
    // of a later run over the same description.
    const uint8_t* own = starts(suffix, "QRN ") ? filctl::suffix(uint32_t(k)).ptr() : suffix;
    penvir::QMF_ROUTE.put(1);
    if (!starts(own, "GNT") && interface_row(own) < 0) penvir::QMF_ROUTE.put(0);
    if (funcm::VERB.get() == kModifyThroughAdapter) {
      write_line(" Resetting USEGNT = 1 (MODCTL)");
      write_line(" Resetting IFUN to IFUN_MODIFY (MODCTL)");
      funcm::VERB.put(kModify);
      penvir::QMF_ROUTE.put(1);
    }
  } else {
    dos = dos_name_of(filctl::name_type_mode(uint32_t(k)).ptr());
  }
  std::memcpy(name_buffer, dos.data(), std::min(dos.size(), size_t(kNameBufferBytes)));
  if (dos.size() < kNameBufferBytes) name_buffer[dos.size()] = 0;
  linrec::DATA_FILE_NAME_ADDRESS.put(IADDR(name_buffer_far()));

  if (joincm::JOINED_FILES.get() != 0 && joincm::JOIN_PREFIXES_IN_USE.get() != 0) {
    linrec::DATA_FILE_NAME_ADDRESS.put(IADDR(joincm::SHOWN_NAME.far()));
    prefix_joined_fields();
  }
  linrec::DATE_TEXT_ADDRESS.put(IADDR(envir::CLOCK_DATE_TEXT.far()));
  linrec::TIME_TEXT_ADDRESS.put(IADDR(envir::CLOCK_TIME_TEXT.far()));
  std::memset(gtest::SEGMENT_SET.ptr(), 0, gtest::SEGMENT_SET.len);

  const int32_t verb = funcm::VERB.get();
  const uint32_t entry = uint32_t(k);
  enum class Road { Question, Banner, Current } road = Road::Question;
  if (verb == kPrepareOnly && interface) {
    if (penvir::QMF_ROUTE.get() != 0) {
      if (auto* textsm = host::bind<TextsmFn>("TEXTSM", "QNSTUB")) {
        uint32_t address = IADDR(block_far(Blk::CVTX));
        textsm(&address);
      }
      std::memcpy(tlcom::FILE_NAME.ptr(), interface_name, 18);
      if (auto* qmfcrt = host::bind<QmfcrtFn>("QMFCRT", "QNSTUB"))
        qmfcrt(cvtx(), reinterpret_cast<int32_t*>(parms::ROUTE_RETURN_CODE.ptr()), tlcom::FILE_NAME.ptr());
      std::memset(recdes::DESCRIPTION_NAME.ptr(), ' ', 8);
      return;
    }
    filctl::HIGHEST_PAGE.at(entry).put(qset_indicator != 0 ? 1 : 0);
  } else if (verb != kPrepareOnly && interface) {
    road = Road::Current;
  } else if (verb != kPrepareOnly && filctl::HIGHEST_PAGE.at(entry).get() != 0) {
    road = Road::Banner;
  }

  // MODIFY and CREATE open the files for change: a file another process
  // is changing is refused here, before anything is asked or made.
  const bool changes = !interface && (verb == kModify || verb == kPrepareOnly);
  if (changes && pages::begin_change_run_of_description() != 0) {
    currnt::ERROR_FLAG.put(1);
    statcm::COMMAND_STATUS.put(8);
    return;
  }
  if (road == Road::Question) {
    if (penvir::NEVER_ASK_EXISTING.get() == 0 && filctl::HIGHEST_PAGE.at(entry).get() != 0) {
      if (!ask_about_existing(entry)) {
        if (interface) qset_pair(false);
        currnt::ERROR_FLAG.put(0);
        return;
      }
    }
    if (file_word(entry, filctl::REGISTRATION) == 0) {
      fail(msgno::FILE_CANNOT_BE_CHANGED);
      return;
    }
    if (interface) {
      qset_pair(true);
      if (file_word(entry, filctl::REGISTRATION) == 0) fail(msgno::FILE_CANNOT_BE_CHANGED);
      return;
    }
    CHAIN("QRNFST  ", nullptr);
    // A file made just now is the run's from here on.
    if (changes && currnt::ERROR_FLAG.get() == 0 && pages::begin_change_run_of_description() != 0) {
      currnt::ERROR_FLAG.put(1);
      statcm::COMMAND_STATUS.put(8);
      return;
    }
    if (currnt::ERROR_FLAG.get() != 0 || verb == kPrepareOnly) return;
  } else if (road == Road::Banner) {
    if (verb != kScan && verb != kBrowse && envir::QUIET.get() == 0) date_banner();
  }
  make_first_current(verb, interface);
}
