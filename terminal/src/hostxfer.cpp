// The host file transfer's line dialogue: the request line, the shift
// code, frames both ways with their answers, the Kermit hand-over, and the
// confinement of the files the host names.
#include "qn/hostxfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/dosname.h"
#include "qn/kermit.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"
#include "qn/term_ui.h"
#include "hostxfer_state.h"

namespace qn::term::hostxfer {
namespace {

// --- time ---
uint64_t steady_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void real_sleep(uint32_t ms) { pause_ms(ms); }
// The time source and the sleep are pointers so that set_time can replace both; the waits in this
// code reach them through now() and sleep_ms().
Clock g_clock = &steady_ms;
Sleep g_sleep = &real_sleep;
}  // namespace

namespace detail {
uint64_t now() { return g_clock(); }
void sleep_ms(uint32_t ms) { g_sleep(ms); }
// Without a session record every word reads as 0, so callers fall back to selector 0, terminal
// type 0 and the default pause.
int16_t rec_word(At<int16_t> at) { return session_record() ? at.get(session_record()) : 0; }
void set_result(int16_t v) {
  if (session_record()) termrec::TRANSFER_RESULT.set(session_record(), v);
}
std::string fmt(const char* format, ...) {
  // Results longer than 255 characters are cut, so frames and records format only their four-digit
  // fields here and append the data as strings.
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}
}  // namespace detail

namespace {
using namespace detail;

// --- the shift code tables ---
uint16_t entry(int set, char code) { return static_cast<uint16_t>(set << 8 | static_cast<uint8_t>(code)); }

// One 16-bit entry per PC character: the high byte is the shift set (0 to 2), the low byte the
// code character sent in that set. 'a' becomes 0x0141, sent as 'A' in set 1.
struct Builtin {
  uint16_t t[kTableEntries];
  Builtin() {
    // Set 15 marks a character without a code; encode_line drops it because it accepts sets 0 to 2
    // only.
    for (auto& e : t) e = 0x0F00;
    for (int c = '0'; c <= '9'; ++c) t[c] = entry(0, static_cast<char>(c));
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = entry(0, static_cast<char>(c));
    // A tab travels as a space of set 0. Unlike a real space it goes through the shift logic of
    // encode_line, so a '.' may precede it.
    t[static_cast<int>('\t')] = entry(0, ' ');
    t[static_cast<int>(' ')] = entry(0, ' ');
    for (int c = 'a'; c <= 'z'; ++c) t[c] = entry(1, static_cast<char>(c - 'a' + 'A'));
    // Set 2 packs the punctuation into letters and digits: '!' to '/' become A to O, ':' to '?'
    // become P to U, and the rest take Z and the digits. The prefix characters are thus coded too
    // ('.' is 'N'), so a prefix in a line cannot be mistaken for data.
    for (int c = '!'; c <= '/'; ++c) t[c] = entry(2, static_cast<char>(c - '!' + 'A'));
    for (int c = ':'; c <= '?'; ++c) t[c] = entry(2, static_cast<char>(c - ':' + 'P'));
    t[static_cast<int>('@')] = entry(2, 'Z');
    const char five[] = "[\\]^_";
    for (int i = 0; i < 5; ++i) t[static_cast<uint8_t>(five[i])] = entry(2, static_cast<char>('1' + i));
    t[static_cast<int>('`')] = entry(2, '0');
    const char four[] = "{|}~";
    for (int i = 0; i < 4; ++i) t[static_cast<uint8_t>(four[i])] = entry(2, static_cast<char>('6' + i));
  }
};
const Builtin& builtin() {
  static const Builtin b;
  return b;
}
// Holds valid entries only while g_table_set is true; table() falls back to the built-in codes
// otherwise.
uint16_t g_table[kTableEntries];
bool g_table_set = false;

// Indexed by set number; decode_record tests for the same three characters, so both must change
// together.
const char kPrefix[3] = {'.', '*', '+'};

// --- the record ---
uint8_t* rec() { return session_record(); }
std::string host_prompt() {
  if (!rec()) return std::string();
  const char* p = reinterpret_cast<const char*>(rec() + termrec::HOST_PROMPT);
  // The length is bounded because the field may be filled to its last byte with no terminating
  // zero.
  return std::string(p, strnlen(p, termrec::HOST_PROMPT_BYTES));
}

uint32_t answer_pause() {
  const int16_t p = rec_word(termrec::TRANSFER_PAUSE);
  // Counted in units of 10 ms: an unset or negative value gives 20, which pause_answer turns into
  // 200 ms.
  return p > 0 ? static_cast<uint32_t>(p) : 20u;
}
void pause_answer() { sleep_ms(answer_pause() * 10); }

// A line to the host: the text, then CR.
void send_line(const std::string& text) {
  drv_puts(text.c_str());
  drv_putc('\r');
}

// --- the progress line on row 24 (white on green) ---
char g_progress[81];
bool g_progress_used = false;
void progress_write() { scr_write_text_attr(g_progress, 80, 0x2F, 24, 0); }
void progress_clear() {
  std::memset(g_progress, ' ', 80);
  g_progress[80] = 0;
  g_progress_used = true;
  progress_write();
}
void progress(int column, const std::string& text) {
  // The row buffer starts as zero bytes, so the first use fills it with blanks.
  if (!g_progress_used) progress_clear();
  // Text is cut at column 79, and columns it does not reach keep what they showed; show_name pads
  // to 80 for that reason.
  for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < 80; ++i)
    g_progress[column + static_cast<int>(i)] = text[i];
  progress_write();
}

// --- reading from the host ---
bool printable(int c) { return c >= 32 && c < 127; }

// One character within `wait_ms`: -1 when none came.  XON, XOFF and NUL
// are no characters.
int get_char(uint32_t wait_ms) {
  const uint64_t start = now();
  for (;;) {
    const int16_t c = drv_getc();
    // Zero and negative driver values count as nothing received, so the poll goes on.
    if (c > 0 && c != 0x11 && c != 0x13) return c & 0xFF;
    // Tested after the poll, so even a wait of 0 looks at the driver once.
    if (now() - start >= wait_ms) return -1;
    sleep_ms(10);
  }
}
constexpr uint32_t kCharWait = 3000;

void discard_input() { drv_flush(); }

// The next printable character of a frame, control characters skipped.
int next_printable(uint64_t deadline) {
  for (;;) {
    // The deadline stops a stream of control characters from holding the read forever. It is
    // tested between characters, so the return can come up to one character wait later.
    if (now() > deadline) return -1;
    const int c = get_char(kCharWait);
    if (c < 0) return -1;
    if (printable(c)) return c;
  }
}
// A 4-digit field, all four within 20 seconds: its value, -1 on failure.
int read_digits(std::string* line, size_t max) {
  const uint64_t deadline = now() + 20000;
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = next_printable(deadline);
    // A timeout arrives as -1 and fails this range test as well, so it needs no case of its own.
    if (c < '0' || c > '9') return -1;
    // The digits are kept in the line because the checksum covers them. The value is still
    // computed when the line is full.
    if (line->size() < max) *line += static_cast<char>(c);
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

void set_time(Clock clock, Sleep sleep) {
  // A null argument restores the real clock or sleep.
  g_clock = clock ? clock : &steady_ms;
  g_sleep = sleep ? sleep : &real_sleep;
}

const uint16_t* builtin_table() { return builtin().t; }
const uint16_t* table() { return g_table_set ? g_table : builtin().t; }
void use_builtin_table() { g_table_set = false; }

bool load_table() {
  // Cleared first, so that each failure below leaves the built-in table in force.
  g_table_set = false;
  const dos::Resolved r = dos::resolve("asciiebc.dic", dos::Want::Existing);
  if (r.error || r.is_dir || r.device != dos::Device::None) return false;
  std::FILE* f = std::fopen(r.native.c_str(), "rb");
  if (!f) return false;
  uint8_t bytes[2 * kTableEntries];
  const size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // A short file is refused whole rather than mixed with old entries; bytes past the table's size
  // are ignored.
  if (n < sizeof bytes) return false;
  // Entries are stored low byte first: the bytes 41 01 (hex) give 0x0141.
  for (int i = 0; i < kTableEntries; ++i) g_table[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  g_table_set = true;
  return true;
}

// Sends a prefix only when the set changes, and starts in set 0 as decode_record does. With the
// built-in table "Ab c1" becomes "A*B C.1": the space passes without a shift, and 'c' still stands
// in set 1.
std::string encode_line(std::string_view line, const uint16_t* t) {
  std::string out;
  int set = 0;  // -1: undefined after a dropped character
  for (const char ch : line) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == '\r' || c == '\n' || c == 0) break;
    if (c == ' ') {
      out += ' ';
      continue;
    }
    const int s = t[c] >> 8;
    if (s < 0 || s > 2) {
      // No set equals -1, so the next coded character gets a prefix even if its set was in force:
      // 'A', a character without a code, then 'B' give "A.B".
      set = -1;
      continue;
    }
    if (s != set) {
      out += kPrefix[s];
      set = s;
    }
    out += static_cast<char>(t[c] & 0xFF);
  }
  return out;
}

std::string decode_record(std::string_view record, const uint16_t* t) {
  std::string out;
  int set = 0;
  for (const char ch : record) {
    if (ch == ' ') {
      out += ' ';
      continue;
    }
    if (ch == '*') { set = 1; continue; }
    if (ch == '+') { set = 2; continue; }
    if (ch == '.') { set = 0; continue; }
    const uint16_t want = entry(set, ch);
    // Searches the table backwards from code to character. The lowest character wins where several
    // share an entry, and a code with no entry is dropped silently.
    for (int b = 0; b < kTableEntries; ++b) {
      if (t[b] == want) {
        out += static_cast<char>(b);
        break;
      }
    }
  }
  return out;
}

unsigned checksum(std::string_view text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<uint8_t>(c);
  // The remainder keeps the sum within the four digits a frame has for it.
  return sum % 10000;
}

std::string pc_frame(std::string_view records) {
  // The length counts its own four digits as well as the records. For "0002AB" the body is
  // "00100002AB", its byte sum is 518, and the frame is "+00100002AB+0518".
  const std::string body = fmt("%04u", static_cast<unsigned>((records.size() + 4) % 10000)) + std::string(records);
  return "+" + body + "+" + fmt("%04u", checksum(body));
}

// Reads one host message, bounded by max characters. A false return still leaves what arrived in
// *line, and read_request and send_frames rely on that partial text.
bool read_host_line(std::string* line, size_t max) {
  line->clear();
  const std::string prompt = host_prompt();
  const int16_t selector = rec_word(termrec::PROMPT_SELECTOR);
  auto has_prompt = [&] { return !prompt.empty() && line->find(prompt) != std::string::npos; };
  auto store = [&](int c) {
    if (line->size() < max) *line += static_cast<char>(c);
  };
  // These selectors take the input raw, with no frame parsing: characters are collected, control
  // characters included, until the prompt appears, the line is full or the host is silent for 3
  // seconds.
  if (selector == 2 || selector == 3) {
    while (line->size() < max) {
      const int c = get_char(kCharWait);
      if (c < 0) return false;
      store(c);
      if (has_prompt()) return true;
    }
    return has_prompt();
  }
  int c;
  do {
    c = get_char(kCharWait);
    if (c < 0) return false;
  } while (!printable(c));
  store(c);
  // A leading plus opens a frame, which is read by its length field rather than by looking for an
  // end, since '+' is also the prefix of set 2 and may occur in the data.
  if (c == '+') {
    const int length = read_digits(line, max);
    if (length < 0) return false;
    // The time allowed grows with the frame: 100 characters get 101 waits of 3 seconds.
    const uint64_t deadline = now() + static_cast<uint64_t>(length + 1) * kCharWait;
    // Here the length counts the characters between the length digits and the closing plus, unlike
    // pc_frame, which includes the digits. Control characters in between are not counted.
    for (int i = 0; i < length; ++i) {
      const int d = next_printable(deadline);
      if (d < 0) return false;
      store(d);
    }
    const int plus = next_printable(now() + kCharWait);
    if (plus != '+') return false;
    store(plus);
    if (read_digits(line, max) < 0) return false;
    // The prompt has to follow the checksum, character by character. It is checked but not stored,
    // so the line ends with the checksum digits.
    for (const char p : prompt) {
      int e;
      do {
        e = get_char(kCharWait);
        if (e < 0) return false;
      } while (!printable(e));
      if (e != static_cast<uint8_t>(p)) return false;
    }
    return true;
  }
  for (;;) {
    // The line is tested before the next read, so a message that is already complete does not wait
    // for another character.
    if (!prompt.empty()) {
      if (has_prompt()) return true;
      // A full line can no longer come to hold the prompt.
      if (line->size() >= max) return false;
    } else if (line->size() >= 2 && (line->compare(0, 2, "AK") == 0 || line->compare(0, 2, "NK") == 0 ||
                                      line->compare(0, 2, "ET") == 0)) {
      return true;
    }
    c = get_char(kCharWait);
    // With no prompt configured, silence is the normal end of a line; with one, it means the
    // prompt is missing.
    if (c < 0) return prompt.empty();
    if (line->size() >= max && prompt.empty()) return true;
    store(c);
  }
}

// --- confinement ---
bool plain_name(std::string_view name) {
  if (name.empty() || name == ".") return false;
  // Drive letters and path separators are refused, so the name cannot point outside the directory
  // session_path puts it in.
  if (name.find_first_of(":\\/") != std::string_view::npos) return false;
  // Refuses two dots anywhere, so a harmless "a..b" fails too.
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name)
    if (static_cast<uint8_t>(c) < 32) return false;
  return dos::device_of(name) == dos::Device::None;
}

// The caller owns the descriptor and must close it; every refusal and every failed open gives -1.
int open_confined(std::string_view name, bool write) {
  if (!plain_name(name)) return -1;
  char path[kNameBytes];
  const std::string n(name);
  if (!session_path(path, sizeof path, n.c_str())) return -1;
  const dos::Resolved r = dos::resolve(path, write ? dos::Want::Create : dos::Want::Existing);
  if (r.error || r.device != dos::Device::None || r.is_dir || r.native.empty()) return -1;
  // O_NOFOLLOW makes the open fail when the name itself is a symbolic link. Opening for writing
  // empties an existing file at once, before any frame has arrived.
  const int flags = (write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
  return ::open(r.native.c_str(), flags, 0666);
}

namespace {
// A name the Kermit layer may create in the working directory: plain,
// and with no link standing in its place.
bool may_create(std::string_view name) {
  if (!plain_name(name)) return false;
  char path[kNameBytes];
  const std::string n(name);
  if (!session_path(path, sizeof path, n.c_str())) return false;
  const dos::Resolved r = dos::resolve(path, dos::Want::Create);
  if (r.error || r.device != dos::Device::None || r.is_dir || r.native.empty()) return false;
  struct stat st;
  // lstat looks at the link itself, not its target. A name that cannot be examined, normally
  // because it does not exist yet, is accepted.
  return ::lstat(r.native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode);
}
}  // namespace

// --- the request line ---
int16_t read_request(int max, bool prefix, std::string* name, std::string* joined) {
  std::string line;
  const bool ok = read_host_line(&line, static_cast<size_t>(max > 0 ? max : 0));
  int16_t index = 0;
  if (line.size() >= 2) {
    // The two-letter codes stand end to end, so request i is at offset 2*i; index 0 is left for a
    // line that matches none.
    for (int i = 1; i < 12; ++i)
      if (line.compare(0, 2, kRequests + 2 * i, 2) == 0) index = static_cast<int16_t>(i);
  }
  // A recognised code counts even when the read timed out, for instance because no prompt
  // followed. Otherwise the raw line goes back in both strings.
  if (!ok && index == 0) {
    *name = line;
    *joined = line;
    return -1;
  }
  name->clear();
  // The name starts after the code and one separator of any kind, and ends at white space; a line
  // of three characters or fewer gives an empty name.
  for (size_t i = 3; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') break;
    *name += c;
  }
  *joined = *name;
  if (prefix) {
    char path[kNameBytes];
    // When no path can be built, joined keeps the bare name.
    if (session_path(path, sizeof path, name->c_str())) *joined = path;
  }
  return index;
}

namespace {

// --- frames from the host into the file ---
struct Writer {
  int fd;
  bool put(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      // write may take only part of the text, so the loop continues from what was accepted and
      // retries after a signal.
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
};

int16_t receive_frames(int fd) {
  // The limit for one host line; it doubles whenever a frame's data passes half of it, so 600
  // characters raise 1024 to 2048.
  size_t buffer = 1024;
  unsigned in_row = 0, total = 0;
  long records = 0;
  Writer w{fd};
  for (;;) {
    std::string line;
    bool failed = !read_host_line(&line, buffer);
    std::string text;
    if (!failed) {
      // Anything before the first plus is line noise or echo and is dropped.
      const size_t first = line.find('+');
      text = first == std::string::npos ? line : line.substr(first);
      const size_t last = text.rfind('+');
      // Position 5 is the earliest place for the closing plus, after the opening plus and four
      // length digits, and four checksum digits must follow it. This also keeps the indexing below
      // within the text.
      bool good = first != std::string::npos && last != std::string::npos && last >= 5 && last + 5 <= text.size();
      if (good) {
        int sum = 0;
        for (size_t i = last + 1; good && i < last + 5; ++i) {
          good = text[i] >= '0' && text[i] <= '9';
          sum = sum * 10 + (text[i] - '0');
        }
        // The sum runs from the length digits up to the closing plus: "+00060002AB+0523" sums
        // "00060002AB".
        good = good && checksum(std::string_view(text).substr(1, last - 1)) == static_cast<unsigned>(sum);
      }
      if (!good) {
        // Looked for only when the text is no valid frame, so these letters inside good data do
        // not end the transfer.
        if (text.find("ET") != std::string::npos) return 0;
        if (text.find("[[FA") != std::string::npos) {
          scr_write_text(qn::term::text(2, 15), 22, 0);
          return -1;
        }
        failed = true;
      } else {
        // The records, written before the frame is accepted, so that no
        // frame the host counts as delivered is lost to a failed write.
        const std::string data = text.substr(5, last - 5);
        std::string out;
        size_t at = 0;
        long taken = 0;
        // Each record is four digits and that many characters: "0002AB0003CDE" gives the lines AB
        // and CDE. A length past the end takes what is left, and a field that is not numeric ends
        // the loop.
        while (at + 4 <= data.size()) {
          int n = 0;
          bool digits = true;
          for (int i = 0; i < 4; ++i) {
            const char d = data[at + static_cast<size_t>(i)];
            digits = digits && d >= '0' && d <= '9';
            n = n * 10 + (d - '0');
          }
          if (!digits) break;
          at += 4;
          const std::string_view record = std::string_view(data).substr(at, static_cast<size_t>(n));
          at += record.size();
          out += decode_record(record, table());
          out += "\r\n";
          ++taken;
        }
        if (!w.put(out)) return -1;
        pause_answer();
        send_line("AK");
        in_row = 0;
        records += taken;
        if (data.size() > buffer / 2) buffer *= 2;
      }
    }
    if (failed) {
      // Gives the rest of a damaged frame time to arrive, so that it is discarded instead of being
      // read as the start of the repeat.
      sleep_ms(2000);
      discard_input();
      // Nine failures in a row are answered with NK; the tenth ends the transfer.
      if (in_row > 8) {
        send_line("ET");
        return -1;
      }
      pause_answer();
      send_line("NK");
      ++in_row;
      ++total;
    }
    progress(41, fmt("%4u %s %6ld %s.", total, qn::term::text(3, 0), records, qn::term::text(3, 1)));
  }
}

// --- the PC file to the host ---
// Reads lines of a DOS text file: up to LF (a CR before it dropped), at
// most `max` characters; a Ctrl-Z ends the file.
struct Reader {
  int fd;
  std::vector<char> buf = std::vector<char>(4096);
  size_t pos = 0, end = 0;
  bool eof = false;
  int get() {
    if (eof) return -1;
    if (pos == end) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      // A read error is treated like the end of the file.
      if (n <= 0) {
        eof = true;
        return -1;
      }
      pos = 0;
      end = static_cast<size_t>(n);
    }
    const int c = static_cast<uint8_t>(buf[pos++]);
    if (c == 0x1A) {
      eof = true;
      return -1;
    }
    return c;
  }
  // False means that no character was left, so a last line without LF is still delivered. When max
  // is reached, the remainder of the line comes back from the next call.
  bool line(std::string* out, size_t max) {
    out->clear();
    int c = get();
    if (c < 0) return false;
    while (c >= 0) {
      if (c == '\n') break;
      *out += static_cast<char>(c);
      if (out->size() >= max) break;
      c = get();
    }
    if (!out->empty() && out->back() == '\r') out->pop_back();
    return true;
  }
};

std::string record_of(const std::string& encoded) {
  // An empty line still makes a record, "0000".
  return fmt("%04u", static_cast<unsigned>(encoded.size() % 10000)) + encoded;
}

int16_t send_frames(int fd) {
  Reader r{fd};
  int limit = 80;
  const int record_limit = rec_word(termrec::RECORD_LIMIT);
  std::string line;
  // An empty file has no record to send and counts as a failure.
  if (!r.line(&line, 800)) return -1;
  std::string next = encode_line(line, table());
  bool more = true;
  unsigned in_row = 0, total = 0, successes = 0;
  long records = 0;
  while (more) {
    // next holds the line read ahead that did not fit the previous frame, so each frame carries at
    // least one record however small the limit is.
    std::string data = record_of(next);
    long in_frame = 1;
    more = r.line(&line, 800);
    while (more) {
      next = encode_line(line, table());
      // The 4 is the record's length field: 40 characters of data and a 36-character line reach
      // the limit of 80, so the line waits for the next frame. The cast keeps the comparison
      // signed, as limit can drop below zero.
      if (static_cast<int>(data.size() + 4 + next.size()) >= limit) break;
      data += record_of(next);
      ++in_frame;
      more = r.line(&line, 800);
    }
    const std::string frame = pc_frame(data);
    // Sends the identical frame until it is acknowledged; a changed limit affects only frames
    // built later.
    for (;;) {
      pause_answer();
      send_line(frame);
      std::string answer;
      // The return value is not needed: after a timeout whatever arrived is still searched for an
      // answer.
      read_host_line(&answer, 840);
      const size_t plus = answer.rfind('+');
      // Only the part after the last plus is judged, so letters in an echoed frame cannot pass for
      // the answer.
      const std::string tail = plus == std::string::npos ? answer : answer.substr(plus);
      bool success = false;
      if (tail.find("AK") != std::string::npos) {
        // A BEL in the answer restarts the run of successes, which delays further growth of the
        // frames.
        if (answer.find('\a') != std::string::npos) successes = 0;
        ++successes;
        total += in_row;
        in_row = 0;
        // From the fourth success in a row each AK lengthens later frames by one, up to the
        // record's limit, while each NK shortens them by ten.
        if (successes > 3 && limit < record_limit) ++limit;
        success = true;
      } else if (tail.find("NK") != std::string::npos) {
        ++in_row;
        successes = 0;
        limit -= 10;
        discard_input();
      } else if (tail.find("ET") != std::string::npos) {
        return -1;
      } else {
        // Silence or an unknown answer counts as a failure but leaves the frame size alone.
        ++in_row;
      }
      if (success) records += in_frame;
      // total takes in the failures of a frame once it is accepted, so adding in_row counts the
      // current ones exactly once.
      progress(41, fmt("%4u %s %6ld %s.", total + in_row, qn::term::text(3, 0), records, qn::term::text(3, 2)));
      if (success) break;
      if (in_row >= 8) return -1;
    }
  }
  return 0;
}

// A refusal: the progress line and "<<FA".
void refuse(const std::string& name, int reason) {
  progress(0, fmt("%s %s %s", qn::term::text(2, 10), name.c_str(), qn::term::text(2, reason)));
  send_line("<<FA");
}

void show_name(const std::string& name) { progress(0, fmt("%-80s", name.c_str())); }

int16_t kermit_hand_over(Request index, const std::string& name, const std::string& joined) {
  kermit::kermit_setup(rec() && termrec::DATA_BITS.get(rec()) == 7 ? 1 : 0, 0, 0, 1, 1);
  // KR and KB need an existing file, so it is opened as a test and closed again; the other two
  // need a name that may be created.
  if (index == KR || index == KB) {
    const int fd = open_confined(name, false);
    if (fd < 0) {
      refuse(name, 13);
      discard_input();
      return -1;
    }
    ::close(fd);
  } else if (!may_create(name)) {
    refuse(name, 11);
    discard_input();
    return -1;
  }
  // Sent only after the name has passed, since a refusal answers "<<FA" instead. Input arriving in
  // the following second is thrown away before Kermit starts reading.
  send_line("[[KERM");
  sleep_ms(1000);
  discard_input();
  if (index == KT || index == KV) kermit::kermit_dispatch(4, "", joined.c_str());
  else kermit::kermit_dispatch(3, joined.c_str(), name.c_str());
  return kermit::result_byte() == 0 ? 0 : -1;
}

}  // namespace

int16_t line_dialogue() {
  sleep_ms(2000);
  set_shadow_only(false);
  progress_clear();
  // The result can be ignored because a failed load leaves the built-in table in use; the table is
  // dropped again at the end of the dialogue.
  load_table();
  std::string name, joined;
  const int16_t index = read_request(kRequestLine, true, &name, &joined);
  // Clears the result word only for a real request; a failed read, NONE and OK leave the earlier
  // value.
  if (index != NONE && index != OK && index > 0) set_result(0);
  kermit::set_binary_mode(index == KV || index == KB ? 1 : 0);
  progress_clear();
  // Cases that do not set a result report failure, which start_transfer shows as result 3.
  int16_t result = -1;
  switch (index) {
    case FT:
    case FE: {
      // Opened before "<<HSER" goes out, so the host is told to send only when there is a file to
      // write to.
      const int fd = open_confined(name, true);
      if (fd < 0) {
        refuse(name, 11);
        break;
      }
      show_name(name);
      discard_input();
      send_line("<<HSER");
      result = receive_frames(fd);
      send_line("ET");
      if (result != 0) progress(0, fmt("%s %s.", qn::term::text(2, 12), name.c_str()));
      ::close(fd);
      break;
    }
    case FR: {
      const int fd = open_confined(name, false);
      if (fd < 0) {
        refuse(name, 13);
        discard_input();
        break;
      }
      show_name(name);
      send_line("<<OKER");
      const int16_t selector = rec_word(termrec::PROMPT_SELECTOR);
      if (selector == 1 || selector == 3) sleep_ms(2000);
      discard_input();
      result = send_frames(fd);
      send_line("ET");
      ::close(fd);
      if (result != 0) progress(0, fmt("%s %s.", qn::term::text(2, 14), name.c_str()));
      std::string last;
      // Takes the host's closing message off the line without looking at it; the bare CR after it
      // ends the exchange.
      read_host_line(&last, 65);
      send_line("");
      break;
    }
    case FA:
      discard_input();
      result = 0;
      break;
    case OK:
      result = 0;
      break;
    case XE:
      // Replaces the 0 stored above.
      set_result(2);
      result = 0;
      break;
    case KT:
    case KR:
    case KV:
    case KB:
      result = kermit_hand_over(static_cast<Request>(index), name, joined);
      break;
    case RT:
      vt_put_char('[');
      for (const char c : name) vt_put_char(static_cast<uint8_t>(c));
      set_transfer_busy(false);
      break;
    default:
      break;
  }
  use_builtin_table();
  return result;
}

void start_transfer() {
  scr_cursor_hide();
  set_transfer_busy(true);
  const int16_t type = rec_word(termrec::TERMINAL_TYPE);
  if (type == 0 || type == 14) {
    screen_save();
    // After a failure the screen is not restored, so the message on it stays readable, and the
    // 4-second pause comes before the result is published.
    if (line_dialogue() != 0) {
      sleep_ms(4000);
      set_result(3);
    } else {
      screen_restore();
    }
  } else {
    scr_write_cells(' ', vt_view().default_attribute, 80, 24, 0);
    set_shadow_only(true);
    screen_dialogue(type);
    set_shadow_only(false);
  }
  set_transfer_busy(false);
  scr_cursor_show();
}

}  // namespace qn::term::hostxfer

int16_t _INITTTYXFER(char* output, int16_t length, int16_t prefix) {
  using namespace qn::term::hostxfer;
  std::string name, joined;
  const int16_t index = read_request(length, prefix != 0, &name, &joined);
  if (output) {
    // The caller's buffer must hold the larger of kNameBytes and length + 1 bytes. A longer text
    // is cut to leave room for the zero; after a failed read the text is the raw line.
    const size_t room = std::max<size_t>(kNameBytes, static_cast<size_t>(length > 0 ? length : 0) + 1);
    const size_t n = std::min(joined.size(), room - 1);
    std::memcpy(output, joined.data(), n);
    output[n] = 0;
  }
  return index;
}
