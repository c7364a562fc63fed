// The C-library layer: QNHOST's streams, the console as standard output,
// keys as standard input, and formatted output and input.
#include "qn/clib.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn/cformat.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/console.h"
#include "qn/dosfile.h"
#include "qn/ending.h"
#include "qn/host_data.h"
#include "qn/msgbox.h"
#include "qn/rtfile.h"

namespace {

using namespace qn;
namespace rt = qn::host::rt;

constexpr int kStreams = 40;
constexpr int kStdin = 0, kStdout = 1, kStdprn = 4;
constexpr size_t kBuffer = 4096;
constexpr int kEOF = -1;

// Stream record in QNHOST's data (8 bytes): what a stream's far pointer
// names.  The stream's state is kept privately, by slot.
constexpr At<int16_t> STREAM_HANDLE{0};  // -1 while closed
constexpr At<uint16_t> STREAM_SLOT{2};
constexpr uint32_t kRecordBytes = 8;

struct Stream {
  bool open = false;
  int handle = -1;
  bool rd = false, wr = false, text = false;
  bool device = false;  // the console or NUL: text goes out as it is
  bool eof = false, err = false;
  int mode = crt::IOFBF;
  std::vector<uint8_t> buf;
  size_t cap = kBuffer;
  size_t rpos = 0, rlen = 0;  // bytes read ahead: buf[rpos, rlen)
  int64_t base = 0;           // file position of buf[0] while reading
  size_t wlen = 0;            // bytes waiting to be written
  int ungot = -1;             // one character pushed back
  int write_errno = 0;        // a write failed (native error): nothing more is written
};

struct Streams {
  host::Area area{};
  Stream s[kStreams];
  int last_write_errno = 0;  // of the last write or close that failed
};

// Made on first use (the library's start-up code opens the standard
// streams) and kept to the end of the process, so that what is written
// while it ends still reaches its file; reached without a guard, as every
// character written asks for it.
Streams* all_streams = nullptr;
inline Streams& streams() {
  if (all_streams == nullptr) [[unlikely]]
    all_streams = new Streams;
  return *all_streams;
}

uint8_t* record(int slot) { return streams().area.p + slot * kRecordBytes; }

void publish(int slot) {
  Stream& s = streams().s[slot];
  STREAM_HANDLE.set(record(slot), static_cast<int16_t>(s.open ? s.handle : -1));
  STREAM_SLOT.set(record(slot), static_cast<uint16_t>(slot));
}

farptr far_of(int slot) { return streams().area.fp + static_cast<uint32_t>(slot) * kRecordBytes; }

// The slot of a stream far pointer, -1 for one that is not QNHOST's.
int slot_of(farptr fp) {
  host::Area& a = streams().area;
  if (a.p == nullptr || fp == 0 || fpsel(fp) != fpsel(a.fp)) return -1;
  uint32_t base = fpoff(a.fp), off = fpoff(fp);
  if (off < base || (off - base) % kRecordBytes != 0) return -1;
  uint32_t slot = (off - base) / kRecordBytes;
  return slot < kStreams ? static_cast<int>(slot) : -1;
}

Stream* open_stream(farptr fp) {
  int slot = slot_of(fp);
  if (slot < 0 || !streams().s[slot].open) return nullptr;
  return &streams().s[slot];
}

bool is_console(const Stream& s) {
  const Stream& out = streams().s[kStdout];
  return s.open && out.open && s.handle == out.handle;
}

// ---- buffering ----

// A stream whose write failed writes nothing more: what follows the lost
// bytes must not land behind a hole.
bool flush_write(Stream& s) {
  if (s.write_errno != 0) {
    s.wlen = 0;
    return false;
  }
  if (s.wlen == 0) return true;
  size_t done = 0;
  while (done < s.wlen) {
    long w = rt::raw_write(s.handle, s.buf.data() + done, s.wlen - done);
    if (w <= 0) {
      int e = w < 0 ? errno : ENOSPC;
      rt::set_error(e);
      s.err = true;
      s.write_errno = e;
      streams().last_write_errno = e;
      s.wlen = 0;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  s.wlen = 0;
  return true;
}

// Gives up the bytes read ahead, putting the handle back where the reader
// stands.
void drop_read(Stream& s) {
  if (s.rlen > s.rpos) rt::seek(s.handle, s.base + static_cast<int64_t>(s.rpos), SEEK_SET);
  s.rpos = s.rlen = 0;
  s.ungot = -1;
}

bool fill(Stream& s) {
  if (!flush_write(s)) return false;
  int64_t pos = rt::seek(s.handle, 0, SEEK_CUR);
  s.base = pos < 0 ? 0 : pos;
  if (s.buf.size() < s.cap) s.buf.resize(s.cap);
  long n = rt::raw_read(s.handle, s.buf.data(), s.cap);
  s.rpos = 0;
  s.rlen = n > 0 ? static_cast<size_t>(n) : 0;
  if (n < 0) {
    rt::set_error(errno);
    s.err = true;
  }
  return n > 0;
}

int raw_get(Stream& s) {
  if (s.rpos == s.rlen && !fill(s)) return kEOF;
  return s.buf[s.rpos++];
}

int get_char(Stream& s) {
  if (s.ungot >= 0) {
    int c = s.ungot;
    s.ungot = -1;
    return c;
  }
  if (!s.rd) {
    s.err = true;
    rt::set_crt_error(dos::CRT_EBADF);
    return kEOF;
  }
  if (s.eof) return kEOF;
  int c = raw_get(s);
  if (c == kEOF) {
    s.eof = true;
    return kEOF;
  }
  if (s.text) {
    if (c == 0x1A) {
      --s.rpos;  // the end mark stays where it is
      s.eof = true;
      return kEOF;
    }
    if (c == '\r') {
      if (s.rpos == s.rlen) fill(s);
      if (s.rpos < s.rlen && s.buf[s.rpos] == '\n') {
        ++s.rpos;
        return '\n';
      }
    }
  }
  return c;
}

bool raw_put(Stream& s, uint8_t c) {
  if (s.buf.size() < s.cap) s.buf.resize(s.cap);
  s.buf[s.wlen++] = c;
  return s.wlen < s.cap || flush_write(s);
}

bool put_char(Stream& s, int c) {
  if (s.write_errno != 0) return false;
  if (!s.wr) {
    s.err = true;
    rt::set_crt_error(dos::CRT_EBADF);
    return false;
  }
  if (s.rlen > 0 || s.ungot >= 0) drop_read(s);
  uint8_t b = static_cast<uint8_t>(c);
  if (s.text && !s.device && b == '\n' && !raw_put(s, '\r')) return false;
  if (!raw_put(s, b)) return false;
  if (s.mode == crt::IONBF || (s.mode == crt::IOLBF && b == '\n')) return flush_write(s);
  return true;
}

// Writes n bytes through the buffer (text translation included).
size_t put_bytes(Stream& s, const uint8_t* p, size_t n) {
  if (!s.text && s.mode == crt::IOFBF && s.wr && s.write_errno == 0) {
    // A fully buffered binary stream takes the bytes as blocks.
    if (s.rlen > 0 || s.ungot >= 0) drop_read(s);
    if (s.buf.size() < s.cap) s.buf.resize(s.cap);
    size_t done = 0;
    while (done < n) {
      const size_t k = std::min(s.cap - s.wlen, n - done);
      std::memcpy(s.buf.data() + s.wlen, p + done, k);
      s.wlen += k;
      if (s.wlen == s.cap && !flush_write(s)) return done;
      done += k;
    }
    return n;
  }
  size_t i = 0;
  for (; i < n; ++i)
    if (!put_char(s, p[i])) break;
  if (s.mode == crt::IONBF) flush_write(s);
  return i;
}

int64_t tell(Stream& s) {
  if (s.rlen > 0 || s.ungot >= 0) {
    int64_t p = s.base + static_cast<int64_t>(s.rpos);
    return s.ungot >= 0 && p > 0 ? p - 1 : p;
  }
  int64_t p = rt::seek(s.handle, 0, SEEK_CUR);
  return p < 0 ? -1 : p + static_cast<int64_t>(s.wlen);
}

int seek(Stream& s, int64_t offset, int origin) {
  if (origin == SEEK_CUR) {
    int64_t here = tell(s);
    if (here < 0) return -1;
    offset += here;
    origin = SEEK_SET;
  }
  if (!flush_write(s)) return -1;
  s.rpos = s.rlen = 0;
  s.ungot = -1;
  if (rt::seek(s.handle, offset, origin) < 0) {
    rt::set_error(errno);
    return -1;
  }
  s.eof = false;
  return 0;
}

// ---- opening ----

struct Mode {
  bool ok = false;
  rt::OpenSpec spec;
  bool rd = false, wr = false;
};

Mode parse_mode(const char* mode) {
  Mode m;
  if (mode == nullptr) return m;
  bool plus = std::strchr(mode, '+') != nullptr;
  bool binary = std::strchr(mode, 'b') != nullptr;
  switch (mode[0]) {
    case 'r': m.rd = true, m.wr = plus; break;
    case 'w':
      m.wr = true, m.rd = plus;
      m.spec.create = m.spec.truncate = true;
      break;
    case 'a':
      m.wr = true, m.rd = plus;
      m.spec.create = m.spec.append = true;
      break;
    default: return m;
  }
  m.spec.read = m.rd;
  m.spec.write = m.wr;
  m.spec.text = !binary;
  m.ok = true;
  return m;
}

void attach(int slot, int handle, const Mode& m) {
  Stream& s = streams().s[slot];
  s = Stream{};
  s.open = true;
  s.handle = handle;
  s.rd = m.rd;
  s.wr = m.wr;
  s.text = m.spec.text;
  s.device = rt::kind(handle) != rt::Kind::File;
  publish(slot);
}

int free_stream() {
  for (int i = host::rt::kStandardHandles; i < kStreams; ++i)
    if (!streams().s[i].open) return i;
  return -1;
}

// "a+" on a text file: a closing 0x1A is removed so that what is added
// follows the text.
void strip_end_mark(int handle) {
  int64_t n = rt::length(handle);
  if (n <= 0 || rt::seek(handle, n - 1, SEEK_SET) < 0) return;
  uint8_t c = 0;
  if (rt::raw_read(handle, &c, 1) == 1 && c == 0x1A) rt::truncate(handle, n - 1);
}

// Opens a named file into a slot; false (with the error number set) when
// it cannot.
bool open_into(int slot, const char* name, const char* mode) {
  Mode m = parse_mode(mode);
  if (!m.ok || name == nullptr) {
    rt::set_crt_error(dos::CRT_EINVAL);
    return false;
  }
  int h = rt::open(name, m.spec);
  if (h < 0) {
    rt::set_error(errno);
    return false;
  }
  if (m.spec.append && m.rd && m.spec.text) strip_end_mark(h);
  attach(slot, h, m);
  return true;
}

int close_stream(int slot) {
  Stream& s = streams().s[slot];
  if (!s.open) return kEOF;
  bool ok = flush_write(s);
  int rc = rt::close(s.handle);
  if (rc != 0) streams().last_write_errno = errno;
  ok = ok && s.write_errno == 0;
  s = Stream{};
  publish(slot);
  return ok && rc == 0 ? 0 : kEOF;
}

// The five standard streams, open for reading on NUL from library start.
__attribute__((constructor)) void open_standard_streams() {
  Streams& all = streams();
  all.area = host::host_data(kRecordBytes * kStreams);
  Mode m = parse_mode("rb");
  for (int i = 0; i < kStreams; ++i) publish(i);
  for (int i = 0; i <= kStdprn; ++i) {
    rt::open_nul_at(i, true, false);
    attach(i, i, m);
  }
}

// Writes out what the streams hold with write(2) alone, changing nothing
// of their state: safe inside a signal handler that ends the program.
void write_out_at_once() {
  for (Stream& s : streams().s) {
    if (!s.open || s.wlen == 0 || s.write_errno != 0 || s.buf.size() < s.wlen) continue;
    int fd = rt::native_fd(s.handle);
    if (fd < 0) continue;
    size_t done = 0;
    while (done < s.wlen) {
      ssize_t w = ::write(fd, s.buf.data() + done, s.wlen - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
  }
}

// Whatever the streams hold reaches their files when the program ends,
// in order or by a signal.
__attribute__((constructor)) void flush_at_end() {
  std::atexit([] { qn::clib::flush_all(); });
  ending::set_flush_hook(&write_out_at_once);
}

// ---- the console ----

void console_text(const char* text, size_t n) { rt::console_write(text, n); }

using GetKeyFn = int16_t();

GetKeyFn* get_key() {
  static GetKeyFn* fn = nullptr;
  if (fn == nullptr) fn = qn::host::bind_reported<GetKeyFn>("_GETKEY", "QNKEYIN");
  return fn;
}

}  // namespace

// ---- standard streams ----

namespace qn::clib {

int write_errno(farptr stream) {
  Stream* s = open_stream(stream);
  return s ? s->write_errno : 0;
}

int last_write_errno() { return streams().last_write_errno; }

namespace {
// The bytes that end an ordinary run of a text line: the line ends, TAB
// and the end mark.
constexpr std::array<bool, 256> kLineStop = [] {
  std::array<bool, 256> t{};
  t['\r'] = t['\n'] = t['\t'] = t[0x1A] = true;
  return t;
}();
}  // namespace

int read_text_line(farptr stream, uint8_t* buf, int limit, bool keep_rest, bool* more) {
  *more = false;
  const int slot = slot_of(stream);
  if (slot < 0 || !streams().s[slot].open) return -1;
  Stream* s = &streams().s[slot];
  if (slot == kStdin) return -2;
  // What _UNGETC does for a character just read (nothing is pushed back then).
  auto unget = [s](int c) {
    if (s->ungot >= 0) return;
    s->ungot = c & 0xFF;
    s->eof = false;
  };
  int count = 0;
  bool any = false;
  for (;;) {
    // The ordinary bytes read ahead are taken as a run straight from the
    // buffer: get_char gives each of them unchanged in either mode.  Line
    // ends, TAB, the end mark and a pushed-back character go the general
    // way below.
    if (s->ungot < 0 && s->rd && !s->eof && count < limit) {
      const uint8_t* from = s->buf.data() + s->rpos;
      const size_t room = std::min(s->rlen - s->rpos, static_cast<size_t>(limit - count));
      size_t n = 0;
      // Eight bytes at a time while none of them is below a blank (every
      // byte that stops a run is); the word that holds one is gone
      // through byte by byte.
      constexpr uint64_t kOnes = 0x0101010101010101ull;
      while (n + 8 <= room) {
        uint64_t w = 0;
        std::memcpy(&w, from + n, sizeof w);
        if (((w - 0x20 * kOnes) & ~w & (0x80 * kOnes)) != 0) break;
        n += 8;
      }
      while (n < room && !kLineStop[from[n]]) ++n;
      if (n > 0) {
        std::memcpy(buf + count, from, n);
        count += static_cast<int>(n);
        s->rpos += n;
        any = true;
      }
      // A line end read ahead, LF or CR LF, ends the line here: the
      // general way below takes the same bytes in either mode.
      if (s->rpos < s->rlen) {
        const uint8_t c = s->buf[s->rpos];
        if (c == '\n') {
          ++s->rpos;
          return count;
        }
        if (c == '\r' && s->rpos + 1 < s->rlen && s->buf[s->rpos + 1] == '\n') {
          s->rpos += 2;
          return count;
        }
      }
    }
    int c = get_char(*s);
    if (c < 0 || c == 0x1A) {
      if (c == 0x1A) unget(c);
      return any ? count : -1;
    }
    any = true;
    if (c == '\r') {
      int d = get_char(*s);
      if (d >= 0 && d != '\n') unget(d);
      return count;
    }
    if (c == '\n') return count;
    if (c == '\t') c = ' ';
    if (count < limit) {
      buf[count++] = static_cast<uint8_t>(c);
    } else if (keep_rest) {
      unget(c);
      *more = true;
      return count;
    }
  }
}

void flush_all() {
  for (Stream& s : streams().s)
    if (s.open && s.wlen > 0) flush_write(s);
}

}  // namespace qn::clib

QN_EXPORT farptr _STDIN_FOR_DLL() { return far_of(0); }
QN_EXPORT farptr _STDOUT_FOR_DLL() { return far_of(1); }
QN_EXPORT farptr _STDERR_FOR_DLL() { return far_of(2); }
QN_EXPORT farptr _STDAUX_FOR_DLL() { return far_of(3); }
QN_EXPORT farptr _STDPRN_FOR_DLL() { return far_of(4); }

// ---- opening and closing ----

QN_EXPORT farptr _FOPEN(const char* name, const char* mode) {
  if (name != nullptr && std::strcmp(name, "CON") == 0) {
    // The standard output, reopened on NUL: what is written to it goes to
    // the console.
    Mode m = parse_mode(mode ? mode : "w");
    if (!m.ok) return 0;
    Stream& out = streams().s[kStdout];
    if (out.open) flush_write(out);
    rt::open_nul_at(kStdout, m.rd, m.wr);
    attach(kStdout, kStdout, m);
    return far_of(kStdout);
  }
  int slot = free_stream();
  if (slot < 0) {
    rt::set_crt_error(dos::CRT_EMFILE);
    return 0;
  }
  return open_into(slot, name, mode) ? far_of(slot) : 0;
}

QN_EXPORT farptr _FREOPEN(const char* name, const char* mode, farptr stream) {
  int slot = slot_of(stream);
  if (slot < 0) return 0;
  if (streams().s[slot].open) close_stream(slot);
  return open_into(slot, name, mode) ? stream : 0;
}

QN_EXPORT farptr _FDOPEN(int handle, const char* mode) {
  Mode m = parse_mode(mode);
  if (!m.ok || !rt::valid(handle)) {
    rt::set_crt_error(m.ok ? dos::CRT_EBADF : dos::CRT_EINVAL);
    return 0;
  }
  int slot = free_stream();
  if (slot < 0) {
    rt::set_crt_error(dos::CRT_EMFILE);
    return 0;
  }
  m.spec.text = rt::text(handle) || std::strchr(mode, 't') != nullptr;
  if (std::strchr(mode, 'b')) m.spec.text = false;
  attach(slot, handle, m);
  return far_of(slot);
}

QN_EXPORT int _FCLOSE(farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr || s->handle == 0) return kEOF;
  return close_stream(slot_of(stream));
}

QN_EXPORT int _FCLOSEALL() {
  int n = 0;
  for (int i = host::rt::kStandardHandles; i < kStreams; ++i)
    if (streams().s[i].open) {
      close_stream(i);
      ++n;
    }
  return n;
}

QN_EXPORT int _FFLUSH(farptr stream) {
  if (stream == 0) {
    int rc = 0;
    for (Stream& s : streams().s)
      if (s.open && !flush_write(s)) rc = kEOF;
    return rc;
  }
  Stream* s = open_stream(stream);
  if (s == nullptr) return kEOF;
  if (s->rlen > 0 || s->ungot >= 0) drop_read(*s);
  return flush_write(*s) ? 0 : kEOF;
}

QN_EXPORT int _FEOF(farptr stream) {
  Stream* s = open_stream(stream);
  return s == nullptr ? -1 : s->eof ? 1 : 0;
}

QN_EXPORT int _FERROR(farptr stream) {
  Stream* s = open_stream(stream);
  return s == nullptr ? -1 : s->err ? 1 : 0;
}

QN_EXPORT int _FILENO(farptr stream) {
  Stream* s = open_stream(stream);
  return s == nullptr ? -1 : s->handle;
}

// ---- position ----

QN_EXPORT int _FSEEK(farptr stream, int32_t offset, int origin) {
  Stream* s = open_stream(stream);
  if (s == nullptr || origin < 0 || origin > 2) return -1;
  return seek(*s, offset, origin);
}

QN_EXPORT int32_t _FTELL(farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr) return -1;
  int64_t p = tell(*s);
  return p < 0 || p > INT32_MAX ? -1 : static_cast<int32_t>(p);
}

QN_EXPORT void _REWIND(farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr) return;
  seek(*s, 0, SEEK_SET);
  s->err = false;
}

QN_EXPORT int _FGETPOS(farptr stream, int32_t* position) {
  Stream* s = open_stream(stream);
  if (s == nullptr || position == nullptr) return dos::CRT_EBADF;
  int32_t p = _FTELL(stream);
  if (p < 0) return dos::CRT_EINVAL;
  st<int32_t>(position, p);
  return 0;
}

QN_EXPORT int _FSETPOS(farptr stream, const int32_t* position) {
  Stream* s = open_stream(stream);
  if (s == nullptr || position == nullptr) return dos::CRT_EBADF;
  return seek(*s, ld<int32_t>(position), SEEK_SET) == 0 ? 0 : dos::CRT_EINVAL;
}

QN_EXPORT int _SETVBUF(farptr stream, char*, int mode, size_t size) {
  Stream* s = open_stream(stream);
  if (s == nullptr) return -1;
  if (mode != crt::IOFBF && mode != crt::IOLBF && mode != crt::IONBF) return -1;
  flush_write(*s);
  if (s->rlen > 0 || s->ungot >= 0) drop_read(*s);
  s->mode = mode;
  // The buffer is the stream's own, of the size asked for.
  if (size > 0) s->cap = size < 2 ? 2 : size;
  s->buf.clear();
  return 0;
}

// ---- reading ----

QN_EXPORT size_t _FREAD(void* buffer, size_t size, size_t count, farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr || buffer == nullptr || size == 0 || count == 0) return 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  size_t total = size * count, got = 0;
  while (got < total) {
    // A binary stream's bytes read ahead are taken as a block; everything
    // else (a pushed-back character, text translation, the end, a stream
    // not open for reading) goes character by character.
    if (!s->text && s->rd && !s->eof && s->ungot < 0) {
      if (s->rpos == s->rlen && !fill(*s)) {
        s->eof = true;
        break;
      }
      const size_t k = std::min(s->rlen - s->rpos, total - got);
      std::memcpy(p + got, s->buf.data() + s->rpos, k);
      s->rpos += k;
      got += k;
      continue;
    }
    int c = get_char(*s);
    if (c == kEOF) break;
    p[got++] = static_cast<uint8_t>(c);
  }
  return got / size;
}

QN_EXPORT char* _FGETS(char* buffer, int size, farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr || buffer == nullptr || size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = get_char(*s);
    if (c == kEOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0 && size > 1) return nullptr;
  buffer[n] = 0;
  return buffer;
}

QN_EXPORT int _FGETC(farptr stream) {
  int slot = slot_of(stream);
  Stream* s = open_stream(stream);
  if (s == nullptr) return kEOF;
  if (slot == kStdin) return _FGETCHAR();
  return get_char(*s);
}

QN_EXPORT int _GETC(farptr stream) {
  Stream* s = open_stream(stream);
  return s == nullptr ? kEOF : get_char(*s);
}

QN_EXPORT int _GETW(farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr) return kEOF;
  int lo = get_char(*s);
  int hi = lo == kEOF ? kEOF : get_char(*s);
  if (hi == kEOF) return kEOF;
  return static_cast<int16_t>(lo | (hi << 8));
}

QN_EXPORT int _UNGETC(int c, farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr || c == kEOF || s->ungot >= 0) return kEOF;
  s->ungot = c & 0xFF;
  s->eof = false;
  return s->ungot;
}

QN_EXPORT int _FGETCHAR() {
  GetKeyFn* fn = get_key();
  return fn ? fn() : kEOF;
}

QN_EXPORT int _GETCHAR() { return console::read_key(); }

// ---- writing ----

QN_EXPORT int _FPUTS(const char* text, farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr || text == nullptr) return kEOF;
  if (is_console(*s)) {
    // Up to the first end-of-file mark, at most 4999 characters.
    size_t n = 0;
    while (n < 4999 && text[n] && text[n] != 0x1A) ++n;
    console_text(text, n);
    return n ? static_cast<uint8_t>(text[n - 1]) : 0;
  }
  size_t n = std::strlen(text);
  if (put_bytes(*s, reinterpret_cast<const uint8_t*>(text), n) < n) return kEOF;
  return n ? static_cast<uint8_t>(text[n - 1]) : 0;
}

QN_EXPORT size_t _FWRITE(const void* buffer, size_t size, size_t count, farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr || buffer == nullptr || size == 0 || count == 0) return 0;
  size_t total = size * count;
  if (is_console(*s)) {
    if (total > 5000) {
      ui::message_box(0, "Max size in fwrite stdout", "Error", ui::MB_OK | ui::MB_ICONSTOP);
      return 0;
    }
    console_text(static_cast<const char*>(buffer), total);
    return total;
  }
  return put_bytes(*s, static_cast<const uint8_t*>(buffer), total) / size;
}

QN_EXPORT int _FPUTCHAR(int c) {
  if ((c & 0xFF) != 0x1A) {
    char ch = static_cast<char>(c);
    console_text(&ch, 1);
  }
  return c & 0xFF;
}

QN_EXPORT int _PUTCH(int c) { return _FPUTCHAR(c); }

QN_EXPORT int _FPUTC(int c, farptr stream) {
  Stream* s = open_stream(stream);
  if (s == nullptr) return kEOF;
  if (is_console(*s)) return _FPUTCHAR(c);
  return put_char(*s, c) ? (c & 0xFF) : kEOF;
}

QN_EXPORT int _PUTC(int c, farptr stream) { return _FPUTC(c, stream); }

// ---- formatted output ----

QN_EXPORT int _PRINTF(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = host::vformat(format, ap);
  va_end(ap);
  // The text as a 5200-byte buffer holds it: up to its first NUL, at most
  // 5199 characters.
  size_t n = strnlen(text.c_str(), 5199);
  console_text(text.c_str(), n);
  return static_cast<int>(n);
}

QN_EXPORT int _PUTS(const char* text) { return _PRINTF("%s\n", text ? text : ""); }

QN_EXPORT int _FPRINTF(farptr stream, const char* format, ...) {
  Stream* s = open_stream(stream);
  if (s == nullptr) return -1;
  va_list ap;
  va_start(ap, format);
  std::string text = host::vformat(format, ap);
  va_end(ap);
  if (is_console(*s)) {
    _FPUTS(text.c_str(), stream);
  } else if (put_bytes(*s, reinterpret_cast<const uint8_t*>(text.data()), text.size()) < text.size()) {
    return -1;
  }
  return static_cast<int>(text.size());
}

QN_EXPORT int _SPRINTF(char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = host::vformat(format, ap);
  va_end(ap);
  if (buffer) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

QN_EXPORT int _VSPRINTF(char* buffer, const char* format, va_list args) {
  std::string text = host::vformat(format, args);
  if (buffer) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

QN_EXPORT int _SSCANF(const char* text, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = host::vscan(text, format, ap);
  va_end(ap);
  return n;
}

QN_EXPORT int _ISATTY(int handle) { return handle >= 1 && handle <= 8 ? 1 : 0; }

QN_EXPORT int _GET_ERRNO() { return rt::last_error(); }
