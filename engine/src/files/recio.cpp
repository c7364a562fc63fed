// Record I/O on named files.
#include "qn/message_numbers.h"
#include "qn/recio.h"
#include "qn/external_programs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "files/files_imports.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/wenvir.h"
#include "qn/clib.h"
#include "qn/dftable.h"
#include "qn/engine_control.h"
#include "qn/messages.h"
#include "qn/module.h"
#include "qn/printing.h"
#include "qn/virtfile.h"

namespace {

namespace df = qn::df;
namespace files = qn::files;

// The state lasts for the whole run and is shared by the calls below. seek_mode is true only while
// ERRSEEK is inside errget.
struct State {
  int16_t line_counter = 0;
  bool hot_screen = false;
  bool no_capture = false;
  bool seek_mode = false;
};

State& state() {
  static State s;
  return s;
}

void pump() { _GOODWINDOWAPP(); }

// The entry of a ddname for a PUTREC or GETREC, marked as used by them
// (origin 'G'), after the messages waiting have been seen to.
int transfer_entry(const uint8_t* ddname) {
  pump();
  const int i = df::find(ddname);
  df::ORIGIN.set(df::entry(i), 'G');
  return i;
}

bool block_ready(qn::Blk b) { return qn::block_far(b) != 0; }

// An option reads as 0, that is off, while its block does not exist.
int16_t wenvir(const qn::Field<qn::Blk::WENVIR, int16_t>& f) { return block_ready(qn::Blk::WENVIR) ? f.get() : 0; }

uint32_t out_stream() { return _STDOUT_FOR_DLL(); }

size_t write_bytes(uint32_t stream, const void* p, size_t n) {
  if (n == 0) return 0;
  return _FWRITE(p, 1, n, stream);
}

const uint8_t kCrLf[2] = {'\r', '\n'};

// Data exports of the screen module.  A module stays mapped once it is
// loaded, so an address found once holds for the run: each line of
// output reads the value without looking the name up again.
int16_t screen_value(const char* name, const void*& kept) {
  // Each caller keeps its own static pointer per name. A failed lookup leaves it null and is tried
  // again next time; the value is then 0, which turns paging off in terminal_output.
  if (kept == nullptr) {
    qn::mod::hmodule h = qn::mod::handle("QNSCREEN");
    if (h == 0) h = qn::mod::load("QNSCREEN");
    kept = h ? qn::mod::sym(h, name) : nullptr;
  }
  return kept ? qn::ld<int16_t>(kept) : 0;
}

void more_pause() {
  static files::QrnscrFn* qrnscr = files::outside<files::QrnscrFn>("_QRNSCR", "QNSCREEN");
  static files::KeyFn* getkey = files::outside<files::KeyFn>("GETKEY", "QNKEYIN");
  if (qrnscr == nullptr) return;
  static const void* size_at = nullptr;
  // The nine characters of the prompt are later overwritten by nine blanks, so both texts must
  // keep the same length. A _SCREEN_SIZE of 2000 gives position 1990.
  const int pos = screen_value("_SCREEN_SIZE", size_at) - 10, attribute = 512, count = 9;
  qrnscr(0x0200, pos, count, attribute, "MORE. . .");
  if (getkey) getkey();
  qrnscr(0x0200, pos, count, attribute, "         ");
}

void append_capture(const uint8_t* data, int n) {
  uint8_t* cap = df::capture();
  size_t used = strnlen(reinterpret_cast<const char*>(cap), df::kCaptureBytes - 1);
  // The buffer holds 511 characters and its NUL; a line that does not fit
  // whole is left out.
  if (used + static_cast<size_t>(n) + 1 > df::kCaptureBytes - 1) return;
  std::memcpy(cap + used, data, static_cast<size_t>(n));
  cap[used + n] = '\n';
  cap[used + n + 1] = 0;
}

// record[0] is the carriage control and the text starts behind it. n is the text length without
// trailing blanks, or -1 for a record of length 0.
void terminal_output(const uint8_t* record, int16_t length, int n, uint8_t cc, int16_t* rc) {
  State& s = state();
  const uint8_t* data = record + 1;
  // This comes before the capture test, so a captured line reaches the hot screen too.
  if (wenvir(qn::wenvir::SHELL) != 0 && s.hot_screen) {
    static files::AddToHotFn* add = files::outside<files::AddToHotFn>("ADDTOHOT", "QNVIEWSV");
    int16_t flag = 1;
    if (add) add(&length, record, &flag);
  }
  uint8_t* cap = df::capture();
  // Capture counts as on only when the buffer already holds something, so whoever starts it must
  // put a first character there. Captured lines skip the line counter and the terminal, and blank
  // ones are dropped.
  if (!s.no_capture && (wenvir(qn::wenvir::SHELL) != 0 || wenvir(qn::wenvir::SHELL_OUTPUT) != 0) && cap[0] != 0) {
    if (n > 0) append_capture(data, n);
    return;
  }
  uint32_t out = out_stream();
  // '+' and '2' write no line ending after the text, so they take a line off the count. '0' writes
  // an empty line first and counts two.
  if (cc == '+' || cc == '2') {
    if (s.line_counter > 0) --s.line_counter;
  } else if (cc == '0') {
    s.line_counter = static_cast<int16_t>(s.line_counter + 2);
    write_bytes(out, "\n\r", 2);
  } else {
    ++s.line_counter;
  }
  static const void* rows_at = nullptr;
  int16_t rows = screen_value("_SCREEN_ROWS", rows_at);
  // With 25 rows the pause comes at a count of 24, before that line is written and with 23 single
  // lines shown. The counter restarts at 0 even when no pause is made.
  if (rows > 0 && s.line_counter + 1 >= rows) {
    bool pause = block_ready(qn::Blk::ENVIR) && qn::envir::MORE_PAUSE.get() != 0 &&
                 df::is_standard_stream(_STDIN_FOR_DLL());
    if (pause) more_pause();
    s.line_counter = 0;
  }
  if (n >= 0) {
    write_bytes(out, data, static_cast<size_t>(n));
    // The limit keeps the command at 254 characters at most: 13 for the prefix and 241 of text.
    if (wenvir(qn::wenvir::SHELL) != 0 && wenvir(qn::wenvir::MESSAGES_OFF) == 0 && n < 242) {
      std::string command = "OUTPUT WRITE ";
      command.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
      CSHELLCOMMAND(command.c_str());
    }
    if (cc != '+' && cc != '2') write_bytes(out, "\n\r", 2);
  }
  *rc = out == 0 ? 1 : static_cast<int16_t>(_FERROR(out) > 0 ? 1 : 0);
}

void offline_output(uint8_t* e, const uint8_t* record, int n, uint8_t cc, int16_t* rc) {
  uint32_t s = df::STREAM.get(e);
  // These three controls start a new page. If the pause is on and the device is 'P', the message
  // and the wait for a key come before the form feed, while the old page is still in place.
  if (cc == '1' || cc == '2' || cc == 0x0C) {
    if (block_ready(qn::Blk::ENVIR) && qn::envir::OFFLINE_PAUSE.get() != 0 && df::DEVICE.get(e) == 'P') {
      int16_t number = qn::msgno::PRINTER_PAUSED;
      PCMSGS(&number);
      static files::KeyFn* getch = files::outside<files::KeyFn>("_GETCH", "QNKEYIN");
      if (getch) getch();
    }
    static const uint8_t kFormFeed = 0x0C;
    write_bytes(s, &kFormFeed, 1);
  }
  if (cc == '0') write_bytes(s, kCrLf, 2);
  // A record with nothing but its control byte and blanks is an empty line. It returns before the
  // test below, which would take zero bytes written for a failure.
  if (n == 0 && cc != '2') {
    write_bytes(s, kCrLf, 2);
    return;
  }
  size_t w = n > 0 ? write_bytes(s, record + 1, static_cast<size_t>(n)) : 0;
  if (w == 0) {
    *rc = 1;
  } else if (df::RECORD_FORMAT.get(e) == 'V') {
    write_bytes(s, kCrLf, 2);
  }
  if (df::write_failed(s)) {
    *rc = 1;
    df::report_write_failure(e, qn::clib::write_errno(s));
  }
}

void disk_output(uint8_t* e, const uint8_t* record, int16_t length, int n, int16_t* rc) {
  uint32_t s = df::STREAM.get(e);
  if (length <= 0) return;  // nothing to write, and that is no failure
  size_t written = 0;
  if (df::RECORD_FORMAT.get(e) == 'F') {
    // A fixed record is the record length exactly: the caller's bytes up
    // to it, then blanks; nothing is read beyond the caller's record.
    int16_t lrecl = df::RECORD_LENGTH.get(e);
    // With a record length of 80 and a caller's length of 50, 50 bytes and 30 blanks are written;
    // a length of 100 is cut to 80. Without a record length the caller's length is used.
    size_t want = lrecl > 0 ? static_cast<size_t>(lrecl) : static_cast<size_t>(length);
    size_t have = static_cast<size_t>(length) < want ? static_cast<size_t>(length) : want;
    written = write_bytes(s, record, have);
    // The loop ends at the first blank that cannot be written, because written then falls behind
    // k.
    for (size_t k = have; k < want && written == k; ++k) written += write_bytes(s, " ", 1);
  } else {
    // On disk the first byte is data, not carriage control, so n + 1 bytes go out. For formats
    // other than 'F' PUTREC has already trimmed n, but at least one byte is left.
    written = write_bytes(s, record, static_cast<size_t>(n + 1));
    if (df::RECORD_FORMAT.get(e) == 'V' && written > 0) write_bytes(s, kCrLf, 2);
  }
  if (written == 0 || _FERROR(s) > 0) *rc = 1;
  if (df::write_failed(s)) df::report_write_failure(e, qn::clib::write_errno(s));
}

// The ddname OFFLINE, compared as given (a NUL ends a shorter word).
bool is_offline(const uint8_t* ddname) {
  static const char kOffline[9] = "OFFLINE ";
  for (int k = 0; k < 8; ++k) {
    uint8_t c = ddname[k];
    // Only blanks may be left to match, so "OFFLINE" with a NUL at k = 7 is accepted and "OFF" is
    // not.
    if (c == 0) return std::memcmp(kOffline + k, "        ", 8 - k) == 0;
    if (c != static_cast<uint8_t>(kOffline[k])) return false;
  }
  return true;
}

int next_byte(uint32_t stream) { return _FGETC(stream); }

// One text line into buf (at most limit bytes kept): TAB becomes a blank,
// CR LF, CR alone and LF alone end it.  The bytes stored, or -1 at the end
// of the file (or its 0x1A) with nothing read.  *more is set when the
// line went on past the limit and was cut there (ERRGET's pieces).
int read_line(uint32_t stream, uint8_t* buf, int limit, bool keep_rest, bool* more) {
  // A file stream is read by the host in one call; the standard input a
  // byte at a time below, since its bytes come through the key reader.
  const int whole = qn::clib::read_text_line(stream, buf, limit, keep_rest, more);
  // -2 means the host did not take the stream, and the line is read byte by byte below; other
  // values are the finished result.
  if (whole != -2) return whole;
  int count = 0;
  bool any = false;
  *more = false;
  for (;;) {
    int c = next_byte(stream);
    if (c < 0 || c == 0x1A) {
      // The 0x1A is put back so that the next read meets the end again.
      if (c == 0x1A) _UNGETC(c, stream);
      return any ? count : -1;
    }
    any = true;
    if (c == '\r') {
      int d = next_byte(stream);
      // The byte after a lone CR belongs to the next line and must go back.
      if (d >= 0 && d != '\n') _UNGETC(d, stream);
      return count;
    }
    if (c == '\n') return count;
    if (c == '\t') c = ' ';
    // With a limit of 4, "ABCDEF" gives "ABCD" and, if keep_rest is set, "EF" on the next call;
    // otherwise "EF" is skipped. A line of exactly 4 meets its line end first and does not set
    // more.
    if (count < limit) {
      buf[count++] = static_cast<uint8_t>(c);
    } else if (keep_rest) {
      _UNGETC(c, stream);
      *more = true;
      return count;
    }
  }
}

}  // namespace

namespace qn::recio {

void set_hot_screen(bool on) { state().hot_screen = on; }
bool hot_screen() { return state().hot_screen; }
void set_no_capture(bool on) { state().no_capture = on; }
int16_t line_counter() { return state().line_counter; }
void std_puts(const char* text) {
  if (text) _FPUTS(text, out_stream());
}
void std_write(const void* bytes, size_t n) { write_bytes(out_stream(), bytes, n); }

}  // namespace qn::recio

QN_EXPORT void PUTREC(const int16_t* length, const uint8_t* ddname, const uint8_t* record,
                      int16_t* return_code) {
  int16_t rc = 1;
  int16_t len = length ? *length : 0;
  if (ddname == nullptr || (record == nullptr && len > 0)) {
    if (return_code) *return_code = 1;
    return;
  }
  const int i = transfer_entry(ddname);
  uint8_t* e = df::entry(i);
  // While a print job is active the record goes to it whole, and neither the open nor the device
  // choice below is reached.
  if (df::PRINT_JOB.get(e) == 1) {
    LINETOPRINTJOB(&len, record);
    if (return_code) *return_code = 0;
    return;
  }
  uint8_t state = df::OPEN_STATE.get(e);
  // The first record after a close starts the file afresh, unless the disposition is 'M'; records
  // to a file still open are appended.
  const char* mode = (state == df::NEVER_OPENED || state == df::CLOSED) && df::DISPOSITION.get(e) != 'M' ? "wb+" : "ab";
  if (df::open(i, mode) != 0) {
    if (return_code) *return_code = 1;
    return;
  }
  rc = 0;
  uint8_t device = df::DEVICE.get(e);
  uint8_t cc = len > 0 ? record[0] : ' ';
  int n = len - 1;
  // n becomes the index of the last character that is not blank, so "+AB" followed by two blanks
  // goes from 4 to 2. It stops at 0, which keeps the first byte. Format 'F' keeps its blanks,
  // except on device 'N'.
  if ((df::RECORD_FORMAT.get(e) != 'F' || device == 'N') && n > 0)
    while (n > 0 && record[n] == ' ') --n;
  switch (device) {
    case 'V': {
      // For an in-core file the stream field holds the file's id, not a stream. VIRTWT gets the
      // untrimmed length.
      int16_t id = static_cast<int16_t>(df::STREAM.get(e)), vrc = 1;
      VIRTWT(&id, &len, record, &vrc);
      rc = vrc;
      break;
    }
    case 'L': rc = 1; break;
    case 'N': POPWIN("'N' not a supported device [PUTREC]"); break;
    case 'T': terminal_output(record, len, n, cc, &rc); break;
    default:
      if (is_offline(ddname))
        offline_output(e, record, n, cc, &rc);
      else
        disk_output(e, record, len, n, &rc);
      break;
  }
  if (return_code) *return_code = rc;
}

// The end of a file is reported as length 0 with return code 0, so callers must test the length.
// Text and fixed files are closed at that point, and the next GETREC opens them again.
QN_EXPORT void GETREC(int16_t* length, const uint8_t* ddname, uint8_t* buffer, int16_t* return_code) {
  int16_t rc = 1;
  if (ddname == nullptr || buffer == nullptr) {
    if (length) *length = 0;
    if (return_code) *return_code = 1;
    return;
  }
  const int i = transfer_entry(ddname);
  uint8_t* e = df::entry(i);
  if (df::open(i, "rb") != 0) {
    if (length) *length = 0;
    if (return_code) *return_code = 1;
    return;
  }
  rc = 0;
  uint8_t device = df::DEVICE.get(e);
  uint32_t s = df::STREAM.get(e);
  if (device == 'V') {
    // The in-core file: the record's own length, 0 at the end.
    int16_t id = static_cast<int16_t>(s), got = 0, vrc = 1;
    VIRTRD(&id, &got, buffer, &vrc);
    rc = vrc;
    if (length) *length = vrc == 0 ? got : 0;
  } else if (device == 'N') {
    POPWIN("'N' not a supported device [GETREC]");
  } else if (df::RECORD_FORMAT.get(e) == 'V') {
    if (df::is_character_device(i)) {
      // Input at the keyboard starts a new page count, so lines already read do not trigger the
      // MORE pause.
      state().line_counter = 0;
      static files::DoseditFn* dosedit = files::outside<files::DoseditFn>("_DOSEDIT", "QNKEYIN");
      int16_t got = 0, upper = df::UPPER_CASE.get(e);
      if (dosedit) {
        dosedit(buffer, &got, &upper);
      } else {
        rc = 1;
      }
      // Upper-casing stops at the first byte below a blank, so what follows a control character
      // stays as typed.
      if (upper)
        for (int k = 0; k < got && buffer[k] >= ' '; ++k)
          if (buffer[k] >= 'a' && buffer[k] <= 'z') buffer[k] = static_cast<uint8_t>(buffer[k] - 'a' + 'A');
      if (length) *length = got;
    } else {
      int16_t lrecl = df::RECORD_LENGTH.get(e);
      int limit = lrecl > 0 ? lrecl : qn::recio::kDefaultLimit;
      bool more = false;
      int got = read_line(s, buffer, limit, false, &more);
      if (got < 0) {
        df::close(i);
        if (length) *length = 0;
      } else {
        // Length 0 is kept for the end of the file, so an empty line comes back as one blank.
        if (got == 0) {
          buffer[0] = ' ';
          got = 1;
        }
        if (length) *length = static_cast<int16_t>(got);
      }
    }
  } else {
    int16_t lrecl = df::RECORD_LENGTH.get(e);
    size_t got = lrecl > 0 ? _FREAD(buffer, 1, static_cast<size_t>(lrecl), s) : 0;
    // A last piece shorter than the record length counts as the end: a file of 200 bytes with
    // records of 80 gives two records, and the remaining 40 bytes are not reported.
    if (lrecl <= 0 || got < static_cast<size_t>(lrecl)) {
      df::close(i);
      if (length) *length = 0;
    } else if (length) {
      *length = lrecl;
    }
  }
  if (return_code) *return_code = rc;
}

// Reads length bytes from an absolute position, without regard to records. A short read shows only
// in count; the return code covers bad arguments, the open and the seek. The entry's origin is
// left as it was.
QN_EXPORT void GETREV(const int32_t* position, const int16_t* length, int16_t* count,
                      const uint8_t* ddname, uint8_t* buffer, int16_t* return_code) {
  if (count) *count = 0;
  if (ddname == nullptr || position == nullptr || length == nullptr || buffer == nullptr) {
    if (return_code) *return_code = 1;
    return;
  }
  pump();
  int i = df::find(ddname);
  if (df::open(i, "rb") != 0) {
    if (return_code) *return_code = 1;
    return;
  }
  int16_t rc = 0;
  uint32_t s = df::STREAM.get(df::entry(i));
  if (_FSEEK(s, *position, SEEK_SET) != 0) rc = 1;
  size_t got = *length > 0 ? _FREAD(buffer, 1, static_cast<size_t>(*length), s) : 0;
  if (count) *count = static_cast<int16_t>(got);
  if (return_code) *return_code = rc;
}

namespace {

// Makes a name-only entry ready for a text file of that name: false when
// its path cannot be held.
bool prepare_text_entry(uint8_t* e, const uint8_t* name) {
  std::string path;
  if (!df::ntm_to_dos(name, &path)) return false;
  // The field is cleared first so that nothing of a longer earlier path stays behind a shorter
  // one.
  std::memset(e + df::DOS_PATH, 0, df::DOS_PATH_BYTES);
  std::memcpy(e + df::DOS_PATH, path.data(), path.size());
  std::memcpy(e + df::NTM_NAME, name, df::NTM_NAME_BYTES);
  df::RECORD_FORMAT.set(e, 'V');
  df::RECORD_COUNTER.set(e, 0);
  return true;
}

// Fetches text record number *record, counting from 1, and returns the file position behind it,
// which ERRSEEK can take to read the following record. Failures return -1; the end of the file
// returns its position with length 0.
int32_t errget(const int32_t* record, const uint8_t* name, uint8_t* buffer, int16_t* length,
               int32_t position) {
  pump();
  if (length) *length = 0;
  if (record == nullptr || name == nullptr) return -1;
  int32_t n = *record;
  int i = df::find_name(name);
  uint8_t* e = df::entry(i);
  bool fresh = df::OPEN_STATE.get(e) == df::NEVER_OPENED;
  if (fresh && !prepare_text_entry(e, name)) return -1;
  // The mark 'E' is what lets close_all pick out the text files for FINIS.
  df::ORIGIN.set(e, 'E');
  if (df::open(i, "rb") != 0) return -1;
  uint32_t s = df::STREAM.get(e);
  if (state().seek_mode) {
    // The caller vouches that position is where record n starts. The counter is set one lower so
    // that the loop below reads exactly one line.
    _FSEEK(s, position, SEEK_SET);
    df::RECORD_COUNTER.set(e, n - 1);
  } else if (df::RECORD_COUNTER.get(e) >= n) {
    df::RECORD_COUNTER.set(e, 0);
    _REWIND(s);
  }
  uint8_t* scratch = df::scratch();
  int got = 0;
  while (df::RECORD_COUNTER.get(e) != n) {
    bool more = false;
    // Skipped records pass through the scratch area, so the caller's buffer receives only the
    // wanted one. A line longer than kMaxTextRecord counts as several records, one for each piece.
    got = read_line(s, scratch, qn::recio::kMaxTextRecord, true, &more);
    if (got < 0) {
      // The position must be taken before the close, which ends the use of the stream.
      int32_t at = _FTELL(s);
      df::close(i);
      if (length) *length = 0;
      return at;
    }
    if (got == 0) {
      scratch[0] = ' ';
      got = 1;
    }
    df::RECORD_COUNTER.set(e, df::RECORD_COUNTER.get(e) + 1);
  }
  if (buffer && got > 0) std::memcpy(buffer, scratch, static_cast<size_t>(got));
  if (length) *length = static_cast<int16_t>(got);
  return _FTELL(s);
}

void errput(const int16_t* mode, const uint8_t* name, const uint8_t* record, const int16_t* length,
            int16_t* return_code) {
  // The code stays 1 on every early return and becomes 0 only after the text and its CR LF are
  // both written.
  if (return_code) *return_code = 1;
  pump();
  if (name == nullptr || length == nullptr || (record == nullptr && *length > 0)) return;
  int i = df::find_name(name);
  uint8_t* e = df::entry(i);
  if (df::RECORD_FORMAT.get(e) != 'V' && !prepare_text_entry(e, name)) return;
  if (df::open(i, mode && *mode == 1 ? "wb+" : "ab") != 0) return;
  df::ORIGIN.set(e, 'E');
  uint32_t s = df::STREAM.get(e);
  // Trailing blanks are dropped down to one byte, so a blank record is written as a single blank.
  // Length 0 gives last = -1 and fails below.
  int last = *length - 1;
  while (last > 0 && record[last] == ' ') --last;
  if (last + 1 <= 0 || write_bytes(s, record, static_cast<size_t>(last + 1)) == 0) return;
  if (write_bytes(s, kCrLf, 2) == 2 && _FERROR(s) <= 0) {
    df::RECORD_COUNTER.set(e, df::RECORD_COUNTER.get(e) + 1);
    if (return_code) *return_code = 0;
  }
}

// Compares without regard to case; close_all uses it to keep this entry open.
bool is_qrnstack(const uint8_t* e) {
  static const uint8_t kName[8] = {'Q', 'R', 'N', 'S', 'T', 'A', 'C', 'K'};
  for (int k = 0; k < 8; ++k) {
    uint8_t c = e[df::DDNAME + k];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != kName[k]) return false;
  }
  return true;
}

// Entries below kFirstFree are left alone. With text_files_only, just those last used by errget or
// errput, marked 'E', are closed.
void close_all(bool text_files_only) {
  for (int i = df::kFirstFree; i < df::kEntries; ++i) {
    uint8_t* e = df::entry(i);
    if (is_qrnstack(e)) continue;
    if (text_files_only && df::ORIGIN.get(e) != 'E') continue;
    df::close(i);
  }
}

void close_error(const char* format, const uint8_t* name, size_t width) {
  // The width must stay below 32, or the closing NUL is overwritten.
  char copy[32] = {};  // the name field, NUL-terminated
  for (size_t k = 0; k < width && name[k] != 0; ++k) copy[k] = static_cast<char>(name[k]);
  char text[96];
  std::snprintf(text, sizeof text, format, copy);
  POPWIN(text);
}

}  // namespace

QN_EXPORT int32_t ERRGET(const int32_t* record, const uint8_t* name, uint8_t* buffer, int16_t* length) {
  return errget(record, name, buffer, length, 0);
}

// position_length works both ways: it brings in the byte position of the record and takes back the
// record's length.
QN_EXPORT int32_t ERRSEEK(const int32_t* record, const uint8_t* name, uint8_t* buffer,
                          int32_t* position_length) {
  int32_t position = position_length ? *position_length : 0;
  int16_t length = 0;
  // seek_mode must be cleared after the call, or a later ERRGET would seek to position 0 instead
  // of counting records.
  state().seek_mode = true;
  int32_t result = errget(record, name, buffer, &length, position);
  state().seek_mode = false;
  if (position_length) *position_length = length;
  return result;
}

QN_EXPORT void ERRPUT(const int16_t* mode, const uint8_t* name, const uint8_t* record,
                      const int16_t* length, int16_t* return_code) {
  errput(mode, name, record, length, return_code);
}

QN_EXPORT void LERPUT(const int16_t* mode, const uint8_t* name, const uint8_t* record,
                      const int16_t* length, int16_t* return_code) {
  errput(mode, name, record, length, return_code);
}

QN_EXPORT void ERRCLO(const uint8_t* name, int32_t* position) {
  if (name != nullptr) df::close(df::find_name(name));
  if (position) *position = 0;
}

QN_EXPORT void FINIS(const uint8_t* name) {
  if (name == nullptr) return;
  if (name[0] == '*') {
    // A third character '*' closes the files of both kinds through CLOSE, and a '*' without it
    // only the text files. Testing name[1] first keeps a one-character name from being read past
    // its NUL.
    if (name[1] != 0 && name[2] == '*') {
      static const uint8_t kAll[8] = {'*', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      CLOSE(kAll, nullptr);
    } else {
      close_all(true);
    }
    return;
  }
  if (df::close(df::find_name(name)) != 0) close_error("Error closing file: %24.24s [FINIS]\n", name, df::NTM_NAME_BYTES);
}

QN_EXPORT void CLOSE(const uint8_t* ddname, const void*) {
  if (ddname == nullptr) return;
  if (ddname[0] == '*') {
    close_all(false);
    return;
  }
  if (df::close(df::find(ddname)) != 0) close_error("Error closing file: %8.8s [CLOSE]\n", ddname, df::DDNAME_BYTES);
}

QN_EXPORT void OPEN(const uint8_t* ddname, const int16_t* mode, int16_t* return_code) {
  if (ddname == nullptr) {
    if (return_code) *return_code = 1;
    return;
  }
  int i = df::find(ddname);
  int rc = df::open(i, mode && *mode == 1 ? "rb" : "wb");
  if (return_code) *return_code = static_cast<int16_t>(rc);
}

// Ends the current OFFLINE output. A print job is ended and its mark cleared, so PUTREC goes back
// to the normal route; a file is closed and reopened for appending, so later records follow those
// already there.
QN_EXPORT void CLOSIO() {
  static const uint8_t kOffline[8] = {'O', 'F', 'F', 'L', 'I', 'N', 'E', ' '};
  int i = df::find(kOffline);
  uint8_t* e = df::entry(i);
  if (df::PRINT_JOB.get(e) == 1) {
    ENDPRINTJOB();
    df::PRINT_JOB.set(e, 0);
    return;
  }
  df::PRINT_JOB.set(e, 0);
  uint32_t s = df::STREAM.get(e);
  // A standard stream must not be closed here, since the rest of the program shares it.
  if (s == 0 || df::is_standard_stream(s)) return;
  _FCLOSE(s);
  // The length is bounded by the field, as a path that fills it has no NUL.
  std::string path(reinterpret_cast<const char*>(e + df::DOS_PATH), strnlen(reinterpret_cast<const char*>(e + df::DOS_PATH), df::DOS_PATH_BYTES));
  const char* p = DFPATH(path.c_str());
  df::STREAM.set(e, p ? _FOPEN(p, "ab") : 0);
}

QN_EXPORT void SETCNT() { state().line_counter = 0; }

// Turns '0' into a line feed and '1' or '2' into a form feed, in place; other characters stay as
// they are.
QN_EXPORT void CCXLATE(uint8_t* carriage_control) {
  if (carriage_control == nullptr) return;
  uint8_t c = *carriage_control;
  if (c == '0')
    *carriage_control = '\n';
  else if (c == '1' || c == '2')
    *carriage_control = 0x0C;
}
