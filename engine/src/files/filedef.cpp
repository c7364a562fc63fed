// FILEDEF and the file-command word lists: FILDEF, OPCALL, OPGET, QUFDF,
// STATE and ERRDEL.
#include "qn/filedef.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/clib.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/filesearch.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/numread.h"
#include "qn/recio.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "qn/ntm_name.h"

namespace {

using namespace qn;

// TERMOT takes its length as a 16-bit value by address, so the text is copied into a local string
// first; the returned status is not looked at.
void terminal(std::string_view text) {
  std::string line(text);
  int16_t n = static_cast<int16_t>(line.size()), status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(line.c_str()), &status);
}

// ---- keyword tables ------------------------------------------------------------------

struct Device {
  const char* word;
  // Goes into Definition::device and on to PCFDF. CLEAR and PIPE_CLI share 'C'; only CLEAR also
  // sets the clear flag.
  char letter;
};

// FILDEF's devices and their letters.
constexpr Device kDevices[] = {{"DISK", 'D'},  {"TERMINAL", 'T'}, {"PRINTER", 'P'},  {"CLEAR", 'C'},
                               {"DIAL", 'L'},  {"PIPE", 'N'},     {"PIPE_SRV", 'S'}, {"PIPE_CLI", 'C'}};
// Must keep the order of kDevices, since abbreviation() returns a table index that is compared
// with these names. The order also settles short forms: "DI" gives DISK and "DIA" gives DIAL, "P"
// gives PRINTER and "PI" gives PIPE.
enum { DISK, TERMINAL, PRINTER, CLEAR, DIAL, PIPE, PIPE_SRV, PIPE_CLI };

// The first match wins, so "L" means LRECL and LOWER needs at least "LO". The enum below must keep
// the same order.
constexpr const char* kOptions[] = {"RECFM", "LRECL", "DISP", "APPEND", "LOWER"};
enum { RECFM, LRECL, DISP, APPEND, LOWER };

// The first letters differ, so FILDEF can store just that letter as the disposition.
constexpr const char* kDispositions[] = {"NEW", "OLD", "MOD"};

// The first entry whose first characters are all the characters typed; -1
// when none.
template <size_t N, typename T, typename Word>
int abbreviation(std::string_view typed, const T (&table)[N], Word word_of) {
  // An empty string is a prefix of every entry and would otherwise select the first one.
  if (typed.empty()) return -1;
  for (size_t i = 0; i < N; ++i) {
    std::string_view w(word_of(table[i]));
    if (typed.size() <= w.size() && w.compare(0, typed.size(), typed) == 0) return static_cast<int>(i);
  }
  return -1;
}

// ---- the scanner's words ---------------------------------------------------------------

std::string current_word() {
  // The scanner leaves its result in shared cells; the length is clamped to the buffer before the
  // copy, and zero or less gives an empty word.
  int32_t n = currnt::WORD_LENGTH.get();
  if (n <= 0) return {};
  if (n > int32_t(currnt::CURRENT_WORD.len)) n = currnt::CURRENT_WORD.len;
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), static_cast<size_t>(n));
}

// The word must fit the CURRENT_WORD buffer, because the copy is not bounded here. The rest of the
// buffer is blank.
void set_word(std::string_view w) {
  uint8_t* p = currnt::CURRENT_WORD.ptr();
  std::memset(p, ' ', currnt::CURRENT_WORD.len);
  std::memcpy(p, w.data(), w.size());
  currnt::WORD_LENGTH.put(static_cast<int32_t>(w.size()));
}

// The next word of the line ("" when the line is used up).
std::string next_word() {
  // Cleared first, so that a scan that stores no length gives an empty word and not the previous
  // one again.
  currnt::WORD_LENGTH.put(0);
  PCNEXTB();
  if (currnt::LINE_STATUS.get() != 0) return {};
  return current_word();
}

// The correction mode of the message routine; true when parsing goes on
// (the next word is read again), false when the command ends.
bool correct(int32_t number) {
  // The outcome comes back through shared cells: parsing goes on only if ERROR_FLAG is still zero
  // and REPAIR_RESULT is not positive.
  currnt::MESSAGE_NUMBER.put(number);
  REPAIR(&number);
  return currnt::ERROR_FLAG.get() == 0 && currnt::REPAIR_RESULT.get() <= 0;
}

// No word was typed, so the name of the expected item is put in the current word before correction
// starts.
bool missing(const char* item) {
  set_word(item);
  return correct(msgno::MISSING_VALUE);
}

// The current word is left as scanned, so it is still the rejected one when correction starts.
bool invalid() { return correct(msgno::INVALID_WORD); }

// An option word: a "(" in front opens the option list, a ")" at the end
// closes it.
std::string option_word(std::string w) {
  // One parenthesis is removed at each end: "(RECFM" becomes "RECFM" and "80)" becomes "80". A
  // lone "(" becomes empty, which is why the next line tests for empty again.
  if (!w.empty() && w.front() == '(') w.erase(0, 1);
  if (!w.empty() && w.back() == ')') w.pop_back();
  return w;
}

// The file name of a FILEDEF: a name without a directory gets ".\" in
// front; a drive-relative procedure name gets it after the drive.
std::string relative_name(std::string w) {
  // "REPORT.TXT" becomes ".\REPORT.TXT".
  if (w.find(':') == std::string::npos && w.find('\\') == std::string::npos) return ".\\" + w;
  // "C:RUN.QEX" becomes "C:.\RUN.QEX", while "C:DATA.TXT" is returned unchanged.
  if (w.size() >= 2 && w[1] == ':' && w.find('\\') == std::string::npos && w.find(".QEX") != std::string::npos)
    return w.substr(0, 2) + ".\\" + w.substr(2);
  return w;
}

// An absolute native path ("/srv/out/report.txt") as the DOS path of the
// drive that holds it; empty when no drive holds it or when its name
// would not be kept whole (a name of at most 8 characters and a type of
// at most 3, a directory that fits the entry's path field).
std::string native_name(const std::string& w) {
  std::string dos = dos::to_dos(w);
  // A trailing backslash names a directory, with no file to define.
  if (dos.empty() || dos.back() == '\\') return {};
  const size_t cut = dos.find_last_of('\\');
  const std::string dir = dos.substr(0, cut + 1);
  const std::string file = dos.substr(cut + 1);
  const size_t dot = file.find('.');
  const std::string base = file.substr(0, dot);
  const std::string type = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  // The type starts after the first dot, so "a.b.c" has the type "b.c"; that passes the length
  // test and is refused for its second dot.
  if (base.empty() || base.size() > 8 || type.size() > 3 || type.find('.') != std::string::npos) return {};
  if (dir.size() >= df::DOS_PATH_BYTES) return {};
  return dos;
}

// Prints the common lead line and then one line for the code; codes without a case of their own
// get the general text.
void report_pcfdf(int16_t rc) {
  const char* text = nullptr;
  switch (rc) {
    case df::PCFDF_OPEN_ELSEWHERE: text = "  TOO MANY FILEDEFS   "; break;
    case df::PCFDF_BAD_FORMAT: text = "  RECFM IS INVALID    "; break;
    case df::PCFDF_DELETE_FAILED: text = "  DDNAME NOT FOUND    "; break;
    case df::PCFDF_BAD_DISPOSITION: text = "  DISP IS INVALID     "; break;
    case df::PCFDF_BAD_DEVICE: text = "  DEVICE IS INVALID   "; break;
    case df::PCFDF_PATH_TOO_LONG: text = "  PATH TOO LONG       "; break;
    default: text = "  DEFINITION FAILED   "; break;
  }
  terminal(filedef::kErrorLead);
  terminal(text);
}

// The definition being built.
struct Definition {
  // The ddname and the name are fixed fields padded with blanks, without a terminating zero.
  uint8_t ddname[8];
  uint8_t name[18];
  uint8_t record_format = 'V';
  int16_t record_length = 0;
  uint8_t disposition = ' ';
  // 0 defines, -1 clears the ddname.
  int16_t clear = 0;
  uint8_t device = 'D';
  int16_t upper = 0;
  // Keeps the default of 80 for format F from replacing a length already given: "LRECL 132 RECFM
  // F" stays at 132.
  bool length_given = false;
  Definition() {
    std::memset(ddname, ' ', sizeof ddname);
    std::memset(name, ' ', sizeof name);
  }
};

}  // namespace

// Parses the command as a chain of steps. A bad or missing word goes to correction; if that
// succeeds, "continue" runs the same step again on the next word, otherwise the function returns.
// PCFDF is called only after the Define step is reached, so an abandoned command changes no
// definition.
QN_EXPORT void FILDEF() {
  currnt::ERROR_FLAG.put(0);
  Definition d;
  enum class Step { Ddname, Device, FileName, Options, Define } step = Step::Ddname;
  // pending holds the option whose value is being corrected, or -1 when an option word is due
  // next.
  int device = -1, pending = -1;
  std::string w;
  while (step != Step::Define) {
    switch (step) {
      case Step::Ddname:
        w = next_word();
        if (w.empty()) {
          if (!missing("DDNAME   ")) return;
          continue;
        }
        if (w.size() > 8) {
          if (!invalid()) return;
          continue;
        }
        // The field was filled with blanks by the constructor, so a shorter ddname stays padded.
        std::memcpy(d.ddname, w.data(), w.size());
        step = Step::Device;
        break;
      case Step::Device:
        w = next_word();
        if (w.empty()) {
          if (!missing("DEVICE   ")) return;
          continue;
        }
        // Abbreviations are accepted, but a word of more than 8 characters is refused outright.
        device = w.size() > 8 ? -1 : abbreviation(w, kDevices, [](const Device& x) { return x.word; });
        if (device < 0) {
          if (!invalid()) return;
          continue;
        }
        d.device = static_cast<uint8_t>(kDevices[device].letter);
        // Upper case is the default for a terminal; the LOWER option turns it off again.
        if (device == TERMINAL) d.upper = 1;
        if (device == CLEAR) d.clear = -1;
        // These values are final for PIPE, because the Options step accepts no option for it.
        if (device == PIPE) {
          d.record_format = 'F';
          d.upper = 1;
        }
        // Only disk and pipe devices are followed by a file name; for the others the next word is
        // already an option.
        step = (device == DISK || device == PIPE || device == PIPE_SRV || device == PIPE_CLI) ? Step::FileName
                                                                                                : Step::Options;
        break;
      case Step::FileName: {
        w = next_word();
        if (w.empty()) {
          if (!missing("FILENAME ")) return;
          continue;
        }
        std::string path;
        if (w.front() == '/') {
          // A native path is taken whole or not at all.
          path = native_name(w);
          if (path.empty()) {
            if (!invalid()) return;
            continue;
          }
        } else {
          // "/" separates directories as "\" does; the DOS path keeps "\".
          for (char& c : w)
            if (c == '/') c = '\\';
          path = relative_name(w);
        }
        int16_t length = static_cast<int16_t>(path.size());
        DO2CMS(&length, path.c_str(), d.name);
        // An all-blank name is how a failed conversion shows, so the command ends without a second
        // message.
        if (std::memcmp(d.name, "                  ", 18) == 0) return;  // DO2CMS said why
        step = Step::Options;
        break;
      }
      case Step::Options: {
        // After a corrected value the option whose value it is goes on.
        int option = pending;
        pending = -1;
        // With an option pending its keyword is not read again: after "LRECL ABC" is corrected,
        // the next word is taken as the new length.
        if (option < 0) {
          w = next_word();
          if (w.empty()) {
            // Running out of words is the normal end here, not an error, since options are not
            // required.
            step = Step::Define;
            break;
          }
          std::string o = option_word(w);
          // A parenthesis standing alone leaves nothing after stripping and is skipped, even for
          // devices that take no options.
          if (o.empty()) continue;
          if (device == CLEAR || device == DIAL || device == PIPE || device == PIPE_SRV || device == PIPE_CLI) {
            if (!invalid()) return;
            continue;
          }
          option = o.size() > 8 ? -1 : abbreviation(o, kOptions, [](const char* x) { return x; });
        }
        // Starts correction of a bad value and remembers its option, so that the next pass goes
        // straight to reading the value.
        auto bad_value = [&](int which) {
          if (!invalid()) return false;
          pending = which;
          return true;
        };
        if (option == RECFM) {
          std::string v = option_word(next_word());
          if (v != "F" && v != "V") {
            if (!bad_value(RECFM)) return;
            continue;
          }
          d.record_format = static_cast<uint8_t>(v[0]);
          // Format F needs a length, so 80 is assumed until LRECL gives one; a later LRECL
          // replaces it.
          if (v == "F" && !d.length_given) d.record_length = 80;
        } else if (option == LRECL) {
          std::string v = option_word(next_word());
          int32_t value = 0;
          // Starts as a failure, so a missing value takes the same path as an unreadable one.
          int16_t rc = 1;
          if (!v.empty()) {
            int16_t n = static_cast<int16_t>(v.size()), start = 1, kind = 1, decimals = 0;
            int32_t unused = 0;
            PCHARC(&n, reinterpret_cast<const uint8_t*>(v.data()), &start, &value, &kind, &rc, &unused, &decimals);
          }
          // The length is stored in 16 bits: 32767 is accepted and 32768 is refused.
          if (rc != 0 || value < 0 || value > 32767) {
            if (!bad_value(LRECL)) return;
            continue;
          }
          d.record_length = static_cast<int16_t>(value);
          d.length_given = true;
        } else if (option == DISP) {
          std::string v = option_word(next_word());
          // Requiring three characters rules out abbreviations, so "MOD" is accepted and "MO" is
          // not.
          int k = v.size() == 3 ? abbreviation(v, kDispositions, [](const char* x) { return x; }) : -1;
          if (k < 0) {
            if (!bad_value(DISP)) return;
            continue;
          }
          d.disposition = static_cast<uint8_t>(v[0]);
        } else if (option == APPEND) {
          // APPEND has the same effect as DISP MOD.
          d.disposition = 'M';
        } else if (option == LOWER) {
          // Ends the whole command with a message and offers no correction.
          if (device != TERMINAL) {
            terminal(filedef::kLowerOnlyTerminal);
            return;
          }
          d.upper = 0;
        } else {
          // Unknown options arrive here as -1, which matches none of the option numbers.
          if (!invalid()) return;
          continue;
        }
        break;
      }
      case Step::Define: break;
    }
  }
  int16_t rc = 0;
  PCFDF(d.ddname, d.name, &d.record_format, &d.record_length, &d.disposition, &d.clear, &d.device, &d.upper, &rc);
  if (rc == 0) return;
  // With QUIET set, a ddname that was not found is passed over without a message.
  if (rc == df::PCFDF_DELETE_FAILED && envir::QUIET.get() != 0) return;
  report_pcfdf(rc);
}

// ---- OPCALL ------------------------------------------------------------------------

namespace {

constexpr int kMaxWords = 256;

bool is_end(const uint8_t* w) { return std::memcmp(w, filedef::kEndWord, 8) == 0; }

// Keeps the trailing blanks, so the words it is compared with must be padded to 8 characters.
std::string word8(const uint8_t* w) { return std::string(reinterpret_cast<const char*>(w), 8); }

// The word list read through OPGET's rules.
struct Words {
  const uint8_t* list;
  // Counts from 1, as OPGET expects, and is moved on by OPGET.
  int16_t index = 1;
  // The next word, false at the end of the list.
  bool next(uint8_t* out) {
    if (index > kMaxWords) return false;
    OPGET(list, out, &index);
    return !is_end(out);
  }
};

// call_filedef tests these entries by position (0 disk, 1 and 4 terminal, 3 clear, 5 dial), so a
// change of order must be made there too.
constexpr Device kCallDevices[] = {{"DISK    ", 'D'}, {"TERMINAL", 'T'}, {"PRINTER ", 'P'},
                                   {"CLEAR   ", 'C'}, {"TERM    ", 'T'}, {"DIAL    ", 'L'}};
// The positions are the case numbers in OPCALL; new commands belong at the end.
constexpr const char* kCallCommands[] = {"STATE   ", "FILEDEF ", "FINIS   ", "ERASE   ",
                                         "DIR     ", "TYPE    ", "RENAME  "};

// Compares all 8 bytes, so abbreviations do not match and each table entry must be 8 characters
// long.
int whole(const uint8_t* w, const char* const* table, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(w, table[i], 8) == 0) return static_cast<int>(i);
  return -1;
}

// The word-list form of FILEDEF: no correction and no messages of its own. A missing or
// unacceptable word returns before PCFDF, so nothing is defined; the caller's code stays zero
// except after a bad LRECL value.
void call_filedef(Words& words, int32_t* rc) {
  Definition d;
  uint8_t w[8];
  if (!words.next(w)) return;
  std::memcpy(d.ddname, w, 8);
  if (!words.next(w)) return;
  int device = -1;
  for (size_t i = 0; i < sizeof kCallDevices / sizeof kCallDevices[0]; ++i)
    if (std::memcmp(w, kCallDevices[i].word, 8) == 0) device = static_cast<int>(i);
  // A device word that is not in the table passes on its first character as the letter.
  d.device = device >= 0 ? static_cast<uint8_t>(kCallDevices[device].letter) : w[0];
  const bool terminal_device = device == 1 || device == 4;
  const bool clear = device == 3;
  const bool dial = device == 5;
  if (terminal_device) d.upper = 1;
  if (clear) d.clear = -1;
  if (device == 0) {
    uint8_t name[24];
    for (int k = 0; k < 3; ++k)
      if (!words.next(name + 8 * k)) return;
    // A blank mode is "*"; "-" asks for a blank one.
    if (name[qn::ntmrec::MODE] == '-') name[qn::ntmrec::MODE] = ' ';
    else qn::ntmrec::default_mode(name);
    // Three words make 24 bytes, of which only the leading kBytes form the name record.
    std::memcpy(d.name, name, qn::ntmrec::kBytes);
  }
  while (words.next(w)) {
    // CLEAR and DIAL take no options; a further word ends the call before PCFDF.
    if (clear || dial) return;
    const std::string o = word8(w);
    if (o == "RECFM   ") {
      if (!words.next(w) || (w[0] != 'F' && w[0] != 'V')) return;
      d.record_format = w[0];
      if (w[0] == 'F' && !d.length_given) d.record_length = 80;
    } else if (o == "LRECL   ") {
      if (!words.next(w)) return;
      // The full 8 bytes are handed over, trailing blanks included.
      int16_t n = 8, start = 1, kind = 1, decimals = 0, crc = 0;
      int32_t value = 0, unused = 0;
      PCHARC(&n, w, &start, &value, &kind, &crc, &unused, &decimals);
      if (crc != 0 || value < 0 || value > 32767) {
        *rc = crc != 0 ? crc : 1;
        return;
      }
      d.record_length = static_cast<int16_t>(value);
      // Unlike in FILDEF, a length here also sets format F, so "RECFM V LRECL 100" ends as F and
      // "LRECL 100 RECFM V" as V.
      d.record_format = 'F';
      d.length_given = true;
    } else if (o == "DISP    ") {
      if (!words.next(w)) return;
      if (std::memcmp(w, "NEW", 3) != 0 && std::memcmp(w, "OLD", 3) != 0 && std::memcmp(w, "MOD", 3) != 0) return;
      d.disposition = w[0];
    } else if (o == "BLKSIZE " || o == "BLOCK   ") {
      // The value is read only to step over it; block sizes are not used.
      if (!words.next(w)) return;
    } else if (o == ")       " || o == "        ") {
      continue;
    } else if (o == "APPEND  ") {
      d.disposition = 'M';
    } else if (o == "LOWER   ") {
      if (!terminal_device) return;
      d.upper = 0;
    } else {
      return;
    }
  }
  int16_t pcfdf_rc = 0;
  PCFDF(d.ddname, d.name, &d.record_format, &d.record_length, &d.disposition, &d.clear, &d.device, &d.upper,
        &pcfdf_rc);
  // A clear that finds nothing to clear counts as done.
  (void)pcfdf_rc;
}

// Words 2 to 4 as one name.
bool name_words(Words& words, uint8_t* name) {
  for (int k = 0; k < 3; ++k)
    if (!words.next(name + 8 * k)) return false;
  return true;
}

// Writes 16 bits only; the other half of the caller's code keeps the zero stored by OPCALL.
void set_low16(int32_t* rc, int16_t v) { st<int16_t>(reinterpret_cast<uint8_t*>(rc), v); }

}  // namespace

// Copies out the word at *index, counted from 1 in 8-byte steps, and moves the index past it. Word
// 3, for example, starts at byte 16.
QN_EXPORT void OPGET(const uint8_t* words, uint8_t* out, int16_t* index) {
  if (words == nullptr || out == nullptr || index == nullptr) return;
  for (;;) {
    int16_t n = *index < 1 ? 1 : *index;
    const uint8_t* w = words + 8 * (n - 1);
    // Position 256 counts as the end whatever it holds, so at most 255 words are delivered from a
    // list without an end word.
    if (is_end(w) || n >= kMaxWords) {
      // The index stays on the end word: the list is never read past it.
      *index = static_cast<int16_t>(n);
      std::memcpy(out, filedef::kEndWord, 8);
      return;
    }
    *index = static_cast<int16_t>(n + 1);
    if (w[0] == '(') {
      if (std::memcmp(w + 1, "       ", 7) == 0) continue;  // "(" alone
      // The word moves left over its "(": "(RECFM  " comes out as "RECFM   ", and the blank fill
      // supplies the eighth character.
      std::memset(out, ' ', 8);
      std::memcpy(out, w + 1, 7);
      return;
    }
    std::memcpy(out, w, 8);
    return;
  }
}

QN_EXPORT void OPCALL(const uint8_t* words, int32_t* return_code) {
  int32_t scratch = 0;
  // A caller may pass no return code; the scratch value lets the rest of the function store one
  // regardless.
  int32_t* rc = return_code ? return_code : &scratch;
  *rc = 0;
  if (words == nullptr) return;
  Words list{words};
  uint8_t w[8];
  if (!list.next(w)) return;
  const int command = whole(w, kCallCommands, sizeof kCallCommands / sizeof kCallCommands[0]);
  uint8_t name[24];
  switch (command) {
    case 0: {  // STATE
      if (!name_words(list, name)) return;
      int16_t r = 0;
      STATE(name, &r);
      set_low16(rc, r);
      return;
    }
    case 1: call_filedef(list, rc); return;
    case 2:  // FINIS
      // Unlike STATE and ERASE, FINIS reports nothing back, so the code stays zero.
      if (name_words(list, name)) FINIS(name);
      return;
    case 3: {  // ERASE
      if (!name_words(list, name)) return;
      int16_t r = 0;
      ERRDEL(name, &r);
      set_low16(rc, r);
      return;
    }
    case 5: {  // TYPE
      if (!name_words(list, name)) return;
      uint8_t record[514];
      // Records are read by number from 1 until one comes back with no length; the limit ends the
      // loop after 999999 records.
      for (int32_t n = 1; n < 1000000; ++n) {
        // Set again for each record, because ERRGET replaces it with the length it read.
        int16_t length = 512;
        ERRGET(&n, name, record + 1, &length);
        if (length <= 0) break;
        if (length > 512) length = 512;
        // Each line starts with a blank, which is why the record was read in at offset 1 and one
        // is added to the length.
        record[0] = ' ';
        int16_t out = static_cast<int16_t>(length + 1), status = 0;
        TERMOT(&out, record, &status);
      }
      return;
    }
    default: return;  // DIR, RENAME and unknown commands do nothing
  }
}

// ---- QUFDF, STATE, ERRDEL ----------------------------------------------------------

QN_EXPORT void QUFDF() {
  // Prints one 80-character line per entry in use: the ddname from column 1 and the device or path
  // from column 13, counting from 0.
  for (int i = 0; i < df::kEntries; ++i) {
    if (i == df::QRNSTACK || i == df::MODPIPE) continue;
    const uint8_t* e = df::entry(i);
    // A ddname that starts with a zero byte marks an unused entry.
    if (e[df::DDNAME] == 0) continue;
    bool placeholder = true;
    const char* dd = "DDDDNAME";
    for (int k = 0; k < 8; ++k)
      if (std::toupper(e[df::DDNAME + k]) != dd[k]) placeholder = false;
    if (placeholder) continue;
    // The line is built in the scratch area that STATE and ERRDEL use for their paths, so its
    // contents do not last across these calls.
    uint8_t* line = df::scratch();
    std::memset(line, ' ', 80);
    std::memcpy(line + 1, e + df::DDNAME, 8);
    for (int k = 1; k <= 8; ++k)
      if (line[k] == 0) line[k] = ' ';
    const uint8_t device = df::DEVICE.get(e);
    const char* shown = nullptr;
    // Declared outside the branches because shown may point into it until the copy below.
    std::string path;
    if (device == 'L') shown = "DIAL";
    else if (device == 'P') shown = "PRINTER";
    else if (device == 'T') shown = "TERMINAL";
    else if (device == 'N') POPWIN("'N' not a supported device [QUFDF]");
    else {
      const char* p = reinterpret_cast<const char*>(e + df::DOS_PATH);
      // The field may be filled to its last byte without a terminating zero, so the search for the
      // end is bounded.
      path.assign(p, strnlen(p, df::DOS_PATH_BYTES));
      shown = path.c_str();
    }
    if (shown != nullptr) {
      size_t n = std::strlen(shown);
      // 67 characters fit after offset 13; a longer path is cut.
      if (n > 80 - 13) n = 80 - 13;
      std::memcpy(line + 13, shown, n);
    }
    int16_t length = 80, status = 0;
    TERMOT(&length, line, &status);
  }
}

// Returns 0 when the file is found and 1 otherwise, including for a null name or one that does not
// convert.
QN_EXPORT void STATE(const uint8_t* name, int16_t* return_code) {
  if (return_code == nullptr) return;
  *return_code = 1;
  if (name == nullptr) return;
  uint8_t n[qn::ntmrec::kBytes];
  // Works on a copy, because the caller's name is const and its zero bytes have to become blanks.
  for (uint32_t i = 0; i < qn::ntmrec::kBytes; ++i) n[i] = name[i] == 0 ? ' ' : name[i];
  if (n[qn::ntmrec::MODE] == ' ') {
    uint16_t drive = 0;
    uint32_t map = 0;
    DOSQCURDISK(&drive, &map);
    // Drive 1 is 'A', so drive 3 gives 'C'; a number outside 1 to 26 also falls back to 'C'.
    n[qn::ntmrec::MODE] = static_cast<uint8_t>('A' + (drive >= 1 && drive <= 26 ? drive - 1 : 2));
    n[qn::ntmrec::MODE_DETAIL] = ':';
  }
  char* path = reinterpret_cast<char*>(df::scratch());
  // Cleared so that an empty result can be recognised after the conversion.
  std::memset(path, 0, df::DOS_PATH_BYTES);
  if (NTM2DOS(n, path) != 0 || path[0] == 0) return;
  int16_t request = 0;
  *return_code = _FIND_QUARN_FILE(&request, path, nullptr) != 0 ? 0 : 1;
}

// Uses the same codes as STATE, but passes the name to NTM2DOS as it stands, without filling a
// blank mode from the current drive.
QN_EXPORT void ERRDEL(const uint8_t* name, int16_t* return_code) {
  if (return_code == nullptr) return;
  *return_code = 1;
  if (name == nullptr) return;
  char* path = reinterpret_cast<char*>(df::scratch());
  std::memset(path, 0, df::DOS_PATH_BYTES);
  if (NTM2DOS(name, path) != 0 || path[0] == 0) return;
  *return_code = _REMOVE(path) == 0 ? 0 : 1;
}
