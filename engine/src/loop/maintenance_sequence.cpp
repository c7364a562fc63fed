// The data-maintenance command sequence: MODIFY and its kin (CREATE,
// SCAN, BROWSE), COMPILE, RUN and LOAD each run a chain of command
// routines in a fixed order, the error flag tested between them.  The
// picker decides the next action from a state number; the runner performs
// it (a CHAIN call or a local step) and gives the picker the next state,
// until the picker hands a result back to the command loop.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include "loop/loop_imports.h"
#include "loop/outside_entries.h"
#include "loop/loop_internal.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/joincm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/clib.h"
#include "qn/console.h"
#include "qn/core_memory.h"
#include "qn/filesearch.h"
#include "qn/message_numbers.h"
#include "qn/verb_numbers.h"
#include "qn/ntm_name.h"
#include "qn/qnm_digest.h"
#include "qn/terminal.h"
#include "qn/blocks/envir.h"
#include "terminal/terminal_internal.h"

namespace qn::loop {

int32_t sequence_steps(int32_t state, bool& transactions_ran);

namespace {

// Room for one input line.
constexpr int kLineRoom = 160;
// The length of a message's word that names a file.
constexpr size_t kFileNameWord = 18;
// The parser's transaction sources that are no input lines.
constexpr int32_t kDataOnFile = 2;
constexpr int32_t kDataVia = 5;

constexpr char kVersionText[] = "Compile modify - ver. 6.02";  // then a NUL: 27 bytes
constexpr uint32_t kHeaderBytes = 75;
constexpr uint32_t kVersionAt = 23;

struct Sequence {
  // The name-type-mode record of the compiled procedure (name, "QNM", "*")
  // and the target name of LOAD ... AS.
  char record[24];
  char target[8];
  // The memory context of the procedure just parsed (its compiled
  // statements), taken as the parse ends: CURRNT keeps it only until the
  // next line is read.
  uint8_t parsed_context[20] = {};

  Sequence() {
    std::memset(record, ' ', sizeof record);
    std::memcpy(record, "PROFILE QEX     ", 16);
    std::memset(target, ' ', sizeof target);
  }
};

Sequence& seq() {
  static Sequence s;
  return s;
}

const uint8_t* record() { return reinterpret_cast<const uint8_t*>(seq().record); }

bool joined() { return joincm::JOIN_ACTIVE.get() != 0; }
void after_join() {
  if (joined()) recdes::DESCRIPTION_WORD.put(0);
}

void make_record(std::string_view name) {
  Sequence& s = seq();
  std::memset(s.record, ' ', sizeof s.record);
  std::memcpy(s.record, name.data(), name.size() < 8 ? name.size() : 8);
  std::memcpy(s.record + qn::ntmrec::TYPE, "QNM", 3);
  s.record[qn::ntmrec::MODE] = qn::ntmrec::kAnyPlace;
}

// The word as an 8-character name (blank-padded, cut after 8).
std::string name8(std::string_view w) {
  std::string n(8, ' ');
  for (size_t i = 0; i < w.size() && i < 8; ++i) n[i] = w[i];
  return n;
}

uint32_t registry(int16_t operation, const void* name) { return QN_STUB(QRCOMP, &operation, name); }

// The compiled procedure's file is read whole and its digest checked
// before its header is believed: a damaged header would name another
// master to open, or none.  A file that cannot be found or read here
// passes: the loader reads it again and says what fails.
bool compiled_file_holds(const std::string& name) {
  const std::string file = name.substr(0, name.find_first_of(" .")) + ".QNM";
  std::string path;
  if (!search::find(file.c_str(), &path)) return true;
  const farptr f = _FOPEN(path.c_str(), "rb");
  if (f == 0) return true;
  std::vector<uint8_t> bytes;
  uint8_t buf[8192];
  for (;;) {
    const size_t got = _FREAD(buf, 1, sizeof buf, f);
    bytes.insert(bytes.end(), buf, buf + got);
    if (got < sizeof buf || bytes.size() > (64u << 20)) break;
  }
  const bool read = _FERROR(f) == 0;
  _FCLOSE(f);
  return !read || qnm::digest_holds(bytes.data(), bytes.size());
}

// The transaction lines that follow a RUN whose procedure was refused are
// read up to the end word that closes them (or the end of the input, or
// of the procedure that holds them) and listed as not applied: none of
// them runs as a command.  At the terminal the user sees the refusal
// before typing any data, and nothing is read past.
void pass_over_unapplied(bool from_procedure, bool procedure_left, bool data_left);

void skip_refused_data() { pass_over_unapplied(envir::PROCEDURE_INPUT.get() != 0, false, true); }

class Picker {
 public:
  // One picker step: the result (1-4 for the loop, 5-10 for the runner).
  int32_t pick(int32_t& state) {
    switch (state) {
      case 1: return begin();
      case 2:
        bins::COMPILE_STATE.put(1);
        return name_step();
      case 3: return run_or_load();
      case 4: return load();
      case 5: return run_load();
      case 6:
        release_work_areas();
        return 6;
      case 7: return after_modctl();
      case 8:
        if (bins::COMPILE_STATE.get() == 1) return compile_step();
        if (bins::COMPILE_STATE.get() == 3) return load_step();
        oscom::COMMAND_RUNNING.put(1);
        return 9;
      case 9: return release_step();
      case 10:
        // The parsed procedure has run: what its parse obtained goes back,
        // or every MODIFY of a long session would keep its case logic and
        // the session's core would run out.
        oscom::COMMAND_RUNNING.put(0);
        release_parsed_procedure();
        release_parse_blocks();
        after_join();
        return end_step();
      case 11:
        oscom::COMMAND_RUNNING.put(0);
        bins::CORE_CHAIN.put(static_cast<uint32_t>(bins::SAVED_CORE_CHAIN.get()));
        bins::SAVED_CORE_CHAIN.put(0);
        return end_step();
      default: return end_step();
    }
  }

 private:
  int32_t begin() {
    if (next_word_b() > 0) {
      if (word_starts("MURL", 4)) {
        set_verb(verbs::MODIFYMU);
        return 1;
      }
      put_back();
    }
    return 5;
  }

  int32_t name_step() {
    const int16_t position = currnt::SCAN_POSITION.get();
    bool new_line = false;
    if (next_word_b() <= 0) {
      next_word();
      if (currnt::LINE_STATUS.get() != 0) return end_step();
      new_line = true;
    }
    std::string w(word_view());
    size_t from = w.size() >= 2 && w[1] == ':' ? 2 : 0;
    size_t dir = w.find_last_of('\\');
    if (dir != std::string::npos && dir + 1 > from) from = dir + 1;
    std::string bare = w.substr(from < w.size() ? from : w.size());
    bare = bare.substr(0, bare.find('.'));
    std::string name = name8(bare);
    std::memcpy(bins::COMPILED_NAME.ptr(), name.data(), 8);
    if (new_line) put_back();
    if (next_word_b() > 0 && word_is("AS")) {
      blank_word();
      if (next_word_b() > 0) {
        std::string as = name8(word_view());
        std::memcpy(bins::COMPILED_NAME.ptr(), as.data(), 8);
        blank_word();
      }
    }
    currnt::SCAN_POSITION.put(new_line ? 0 : position);
    if (!new_line) currnt::CHARS_LEFT.put(static_cast<int16_t>(rest_length_from(position)));
    recdes::DESCRIBED_SEGMENTS.put(0);
    recdes::OWN_FIELDS.put(0);
    const int32_t none = 0;
    SHRFLD(&none);
    RLSNAM();
    return 3;
  }

  // Blanks the word just read out of the command line.
  void blank_word() {
    int32_t end = currnt::SCAN_POSITION.get();
    int32_t n = word_length();
    int32_t start = end - n;
    if (start < 0) start = 0;
    uint8_t* line = currnt::COMMAND_LINE.ptr();
    for (int32_t i = start; i < end && i < int32_t(currnt::COMMAND_LINE.len); ++i) line[i] = ' ';
  }

  // Characters of the line left from a scan position: what was left when
  // the position was taken is the length of the line from it, so the count
  // grows by the characters read since.
  int32_t rest_length_from(int32_t position) {
    // The line is blank-padded: what is left runs to its last non-blank.
    const uint8_t* line = currnt::COMMAND_LINE.ptr();
    int32_t end = int32_t(currnt::COMMAND_LINE.len);
    while (end > position && line[end - 1] == ' ') --end;
    return end > position ? end - position : 0;
  }

  int32_t run_or_load() {
    release_work_areas();
    int32_t n = next_word_b();
    if (n == 4 && word_is("LOAD")) {
      penvir::KEEP_IN_MEMORY.put(1);
      n = next_word_b();
    }
    std::string name = n > 0 ? name8(word_view()) : std::string("XXXXXXXX");
    if (bins::COMPILE_STATE.get() == 4) {
      std::memcpy(seq().target, name.data(), 8);
      if (next_word_b() > 0) {
        if (word_is("AS") && next_word_b() > 0) {
          std::string as = name8(word_view());
          std::memcpy(seq().target, as.data(), 8);
        } else {
          put_back();
        }
      }
    }
    make_record(name);
    if (registry(3, seq().record) != 0) {
      uint8_t* area = currnt::CURRENT_WORD.ptr();
      std::memset(area, ' ', currnt::CURRENT_WORD.len);
      std::memcpy(area, seq().record, 18);
      if (registry(9, area) == 0) return missing_file(name);
    } else {
      uint8_t first[512];
      std::memset(first, ' ', sizeof first);
      int32_t record_number = 1;
      int16_t length = 0;
      if (!compiled_file_holds(name)) {
        POPWIN(qnm::kRecompile);
        currnt::ERROR_FLAG.put(1);
        return refused();
      }
      if (ERRGET(&record_number, record(), first, &length) == -1 || length <= 0)
        return missing_file(name);
      uint8_t* area = currnt::CURRENT_WORD.ptr();
      std::memset(area, ' ', currnt::CURRENT_WORD.len);
      std::memcpy(area, first, length < int32_t(currnt::CURRENT_WORD.len) ? size_t(length) : currnt::CURRENT_WORD.len);
      FINIS(record());
    }
    std::memcpy(bins::COMPILED_NAME.ptr(), name.data(), 8);
    if (std::memcmp(currnt::CURRENT_WORD.ptr(), "??MODIFY", 8) == 0) return run_held();
    return source_step();
  }

  int32_t load() {
    int32_t n = next_word_b();
    std::memset(smcm::LOAD_AREA.ptr(), 0, smcm::LOAD_AREA.len);
    std::memset(headcm::LOAD_AREA.ptr(), 0, headcm::LOAD_AREA.len);
    std::memset(linrec::LOAD_AREA.ptr(), 0, linrec::LOAD_AREA.len);
    std::memset(datrec::LOAD_AREA.ptr(), 0, datrec::LOAD_AREA.len);
    penvir::KEEP_IN_MEMORY.put(1);
    for (;;) {
      if (n > 0 && word_starts("MODIFY ", 7)) {
        bins::COMPILE_STATE.put(3);
        return name_step();
      }
      if (n > 0 && word_starts("QNM ", 4)) {
        bins::COMPILE_STATE.put(4);
        return run_or_load();
      }
      if (n > 0 && word_starts("DELETE  ", 8)) {
        int32_t m = next_word_b();
        std::string name = m > 0 ? name8(word_view()) : std::string(8, ' ');
        make_record(name);
        if (registry(7, seq().record) == 0 && name[0] != '*') terminal(" NOT LOADED");
        return end_step();
      }
      repair(msgno::INVALID_WORD);
      if (failed() || currnt::LINE_STATUS.get() > 0) return end_step();
      n = next_word_b();
    }
  }

  // RUNLOAD NAME runs the procedure named (held in memory or read from its
  // file), never another: without a name, the one named last.
  int32_t run_load() {
    if (bins::COMPILE_STATE.get() != 4 && next_word_b() > 0) {
      const std::string name = name8(word_view());
      make_record(name);
      std::string path;
      const std::string file = name.substr(0, name.find(' ')) + ".QNM";
      if (registry(3, seq().record) == 0 && !search::find(file.c_str(), &path)) return missing_file(name);
      std::memcpy(bins::COMPILED_NAME.ptr(), name.data(), 8);
    }
    return run_held();
  }

  int32_t run_held() {
    if (bins::COMPILE_STATE.get() == 4) {
      message(msgno::PROCEDURE_NOT_LOADABLE);
      bins::COMPILE_STATE.put(0);
      return end_step();
    }
    set_verb(verbs::LOAD);
    chain("RUNFX");
    set_verb(verbs::MODIFY);
    if (failed()) return refused();
    bins::COMPILE_STATE.put(0);
    bins::SAVED_CORE_CHAIN.put(0);
    return run_step();
  }

  int32_t after_modctl() {
    const int32_t compile = bins::COMPILE_STATE.get();
    if (compile == 2 || compile == 4) {
      bins::SAVED_CORE_CHAIN.put(static_cast<int32_t>(bins::CORE_CHAIN.get()));
      set_verb(verbs::COMPILE);
      chain("CLDRX");
      set_verb(verbs::MODIFY);
      after_join();
      if (failed()) return refused();
      if (compile == 4) return load_step();
      bins::COMPILE_STATE.put(0);
      return run_step();
    }
    const int32_t v = verb();
    if (v == verbs::SCAN || v == verbs::BROWSE) return 7;
    if (v == verbs::MODIFY) return 8;
    return end_step();
  }

  int32_t source_step() {
    if (bins::COMPILE_STATE.get() != 4) bins::COMPILE_STATE.put(2);
    std::string line = "FILE " + std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), 21);
    set_line(line, 0, 27);
    set_verb(verbs::MODIFY);
    return begin();
  }

  int32_t missing_file(const std::string& name) {
    set_word(name);
    currnt::WORD_LENGTH.put(8);
    set_line(name, 0, 8);
    message(msgno::NOT_FOUND);
    bins::COMPILE_STATE.put(0);
    penvir::KEEP_IN_MEMORY.put(0);
    return 4;
  }

  int32_t compile_step() {
    set_verb(verbs::COMPILE);
    chain("CSUPX");
    set_verb(verbs::MODIFY);
    after_join();
    int32_t one = 1, rc = 0;
    RESZHEADCM(&one, &rc);
    bins::COMPILE_STATE.put(0);
    if (!failed()) CLOSBK();
    return end_step();
  }

  int32_t load_step() {
    if (bins::COMPILE_STATE.get() == 4) std::memcpy(bins::COMPILED_NAME.ptr(), seq().target, 8);
    set_verb(verbs::LOAD);
    chain("LOADX");
    set_verb(verbs::MODIFY);
    bins::COMPILE_STATE.put(0);
    if (failed()) return end_step();
    CLOSBK();
    return release_step();
  }

  // What a parsed procedure holds once it has run: its case records and
  // their pool, the TYPE texts, the form control list, the HOLD table and
  // its work areas, and the record layer's compiled statements (QNUPDATE
  // releases them as it does after COMPILE).
  // The compiled statements hang on the procedure's own memory context,
  // kept as the parse ended: it is made the current one for the release,
  // and the session's own is put back after it.
  static void release_parsed_procedure() {
    using Fn = void(uint32_t, uint32_t, uint32_t);
    static Fn* const release = host::bind_reported<Fn>("_FREE_MODIFY_MEMORY", "QNUPDATE");
    if (!release) return;
    uint8_t session[20];
    static_assert(sizeof session == bins::MEMORY_CONTEXT.len);
    std::memcpy(session, bins::MEMORY_CONTEXT.ptr(), sizeof session);
    std::memcpy(bins::MEMORY_CONTEXT.ptr(), seq().parsed_context, sizeof session);
    release(block_far(Blk::CRTSTR), block_far(Blk::PARMS), 0);
    std::memcpy(bins::MEMORY_CONTEXT.ptr(), session, sizeof session);
    std::memset(seq().parsed_context, 0, sizeof session);
    // The work areas the run's HOLD statements filled (the next parse
    // clears their words).
    for (uint32_t k = 1; k <= crtstr::MAX_HOLD_SLOTS; ++k) {
      int32_t address = int32_t(crtstr::HOLD_WORK_ADDRESS.at(k).get()), size = crtstr::HOLD_WORK_SIZE.at(k).get(), rc = 0;
      if (address != 0 && size > 0) YFRECR(&size, &address, &rc);
      crtstr::HOLD_WORK_ADDRESS.at(k).put(0);
      crtstr::HOLD_WORK_SIZE.at(k).put(0);
    }
  }

  // The blocks a parse obtained for its case logic: the case record, the
  // MODIFY block and the case-name references.
  static void release_parse_blocks() {
    int32_t rc = 0;
    auto release = [&rc](Field<Blk::CRTSTR, uint32_t> pool, int32_t bytes) {
      int32_t address = static_cast<int32_t>(pool.get());
      if (address != 0 && bytes > 0) YFRECR(&bytes, &address, &rc);
      pool.put(0);
    };
    release(crtstr::RECORD_BLOCK_ADDRESS, crtstr::RECORD_BLOCK_SIZE.get());
    release(crtstr::MODIFY_BLOCK_ADDRESS, crtstr::MODIFY_BLOCK_SIZE.get());
    release(crtstr::CASE_NAME_REF_ADDRESS, 12 * crtstr::CASE_NAME_REF_CAPACITY.get());
  }

  int32_t release_step() {
    statcm::COMMAND_STATUS.put(8);
    release_parse_blocks();
    std::memcpy(recdes::SUFFIX.ptr(), "QRN ", 4);
    bins::COMPILE_STATE.put(0);
    after_join();
    return end_step();
  }

  // A compiled procedure refused at RUN or LOAD: the data that follows a
  // RUN is not run as commands.
  int32_t refused() {
    const bool run = bins::COMPILE_STATE.get() != 4;
    bins::COMPILE_STATE.put(0);
    if (run) skip_refused_data();
    return end_step();
  }

  int32_t run_step() {
    oscom::COMMAND_RUNNING.put(1);
    return 10;
  }

  int32_t end_step() {
    penvir::KEEP_IN_MEMORY.put(0);
    return 2;
  }
};

}  // namespace

// A RUN whose master could not be prepared or opened: the data that
// follow it are not run as commands either.
int32_t run_not_opened() {
  if (bins::COMPILE_STATE.get() == 2) {
    bins::COMPILE_STATE.put(0);
    skip_refused_data();
  }
  return 2;
}

namespace {

bool is_end_line(const std::string& line) {
  if (line.empty()) return false;
  int16_t status = 0;
  const int16_t n = static_cast<int16_t>(line.size());
  ENDR(&status, &n, reinterpret_cast<const uint8_t*>(line.data()));
  return status != 0;
}

// The first two words of a line.
std::pair<std::string, std::string> first_words(const std::string& line) {
  std::pair<std::string, std::string> w;
  size_t at = line.find_first_not_of(' ');
  for (std::string* out : {&w.first, &w.second}) {
    if (at == std::string::npos) break;
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    *out = line.substr(at, end - at);
    for (char& c : *out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    at = line.find_first_not_of(' ', end);
  }
  return w;
}

// A procedure line that takes the transactions from a file, not from the
// input: DATA ON or VIA, FIXFORM or FREEFORM ON a ddname.
bool names_a_data_file(const std::string& line) {
  const auto [first, second] = first_words(line);
  return first == "DATA" || ((first == "FIXFORM" || first == "FREEFORM") && second == "ON");
}

// A MODIFY that did not run leaves the rest of its procedure (when its END
// has not been read) and its transactions in the input: they are read up
// to the END that closes each, and never run as commands.  Each
// transaction line is listed as not applied.  A procedure that takes its
// transactions from a file has none in the input.
void pass_over_unapplied(bool from_procedure, bool procedure_left, bool data_left) {
  if (!from_procedure && !console::line_mode()) return;
  // The end of piped input and an end signal end the lines passed over as
  // they end a run's data.
  console::DataRun data_run;
  uint8_t line[kLineRoom + 1];
  while (procedure_left || data_left) {
    if (from_procedure && envir::STACKED_PENDING.get() == 0 && envir::STACKED_QUEUED.get() == 0) return;
    std::memset(line, ' ', sizeof line);
    int16_t length = 0, status = 0;
    TERMIN(&length, line, &status);
    if (status != 0 && length <= 0) return;
    std::string text = term::last_line();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (procedure_left) {
      if (names_a_data_file(text)) data_left = false;
      if (is_end_line(text)) procedure_left = false;
      continue;
    }
    if (is_end_line(text)) return;
    if (text.empty()) continue;
    // A word of 18 characters is shown as a file's path; a line is shown
    // as it stands, so such a one keeps a blank behind it.
    if (text.size() == kFileNameWord) text.push_back(' ');
    set_word(text);
    currnt::WORD_LENGTH.put(static_cast<int32_t>(text.size()));
    message(msgno::NOT_APPLIED);
  }
}

}  // namespace

int32_t maintenance_sequence(int32_t state) {
  // A MODIFY refused before its transactions run (its file not found or
  // not to be changed, its procedure in error) leaves its procedure and its
  // data in the input: one read from a procedure passes over the
  // procedure's lines, one read from piped input over that input's lines;
  // at the terminal the user sees the refusal before typing any data.  A
  // MODIFY that a COMPILE or a LOAD reads has no data, and a RUN refused
  // names a compiled procedure that could not be read, so whether it
  // reads its data from the input is not known.
  const bool modify = state == 1 && verb() == verbs::MODIFY && bins::COMPILE_STATE.get() == 0;
  const bool from_procedure = envir::PROCEDURE_INPUT.get() != 0;
  bool transactions_ran = false;
  const int32_t result = sequence_steps(state, transactions_ran);
  if (modify && !transactions_ran && failed()) {
    const bool procedure_read = is_end_line(term::last_line());
    const int32_t source = recdes::SOURCE_MODE.get();
    const bool from_file = procedure_read && (source == kDataOnFile || source == kDataVia);
    pass_over_unapplied(from_procedure, !procedure_read, !from_file);
  }
  return result;
}

int32_t sequence_steps(int32_t state, bool& transactions_ran) {
  Picker picker;
  for (;;) {
    int32_t result = picker.pick(state);
    switch (result) {
      case 1: case 2: case 3: case 4: return result;
      case 6:
        chain("MODCTL");
        if (failed()) return run_not_opened();
        state = 7;
        break;
      case 7:
        funcm::LAST_REPORT_VERB.put(0);
        chain("SCANCL");
        return 2;
      case 8:
        chain("MODPAR");
        if (!failed()) std::memcpy(seq().parsed_context, currnt::PROCEDURE_CONTEXT.ptr(), sizeof seq().parsed_context);
        if (!failed()) chain("MODSET");
        state = failed() ? 9 : 8;
        break;
      case 9:
        transactions_ran = true;
        chain("TRANCT");
        state = 10;
        break;
      case 10:
        transactions_ran = true;
        chain("TRANCT");
        state = 11;
        break;
      default: {
        if (verb() == verbs::BROWSE) {
          const int32_t n = next_word_b();
          const bool file = n > 0 && word_is("FILE");
          if (n > 0) put_back();
          if (!file) {
            filsts::CURRENT_FILE.put(filsts::NO_FILE_NAMED);
            funcm::LAST_REPORT_VERB.put(0);
            chain("SCANCL");
            return 2;
          }
        }
        FILPRE();
        if (failed()) return run_not_opened();
        state = 6;
        break;
      }
    }
  }
}

int32_t compiled_file_check() {
  std::string w(word_view());
  size_t end = w.find_first_of(" .");
  std::string name = w.substr(0, end == std::string::npos ? w.size() : end).substr(0, 8) + ".QNM";
  farptr file = _FOPEN(name.c_str(), "rb");
  if (file == 0) return -1;
  uint8_t header[kHeaderBytes];
  size_t got = _FREAD(header, 1, sizeof header, file);
  _FCLOSE(file);
  if (got < kHeaderBytes) return 0;
  return std::memcmp(header + kVersionAt, kVersionText, sizeof kVersionText) == 0 ? 1 : 0;
}

}  // namespace qn::loop
