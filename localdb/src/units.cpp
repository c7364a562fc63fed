// The unit table: ddnames bound to files and devices, with the line and
// record transfers the engine's file handling uses.  See qn/dbeng/frame.h.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "qn/blocks/envir.h"
#include "qn/blocks/hlicm.h"
#include "qn/bytes.h"
#include "qn/dbeng/frame.h"
#include "qn/dosname.h"

namespace qn::dbeng {

namespace {

// Positions in a unit entry.
constexpr uint32_t U_DDNAME = 0;    // 8
constexpr uint32_t U_PATH = 8;      // 64, NUL-terminated
// 8 bytes of file name, 8 of type, then the mode character at 16 and, for mode "+", the index of a
// directory entry at 17.
constexpr uint32_t U_NAME = 72;     // 18
constexpr uint32_t U_RECFM = 90;
// "M" makes UPUTREC append to a file it has to open; with other values a defined file is written
// from its start.
constexpr uint32_t U_DISP = 91;
constexpr uint32_t U_LRECL = 92;    // 16
// At offset 94 this 32-bit value is not aligned, so it goes through ld and st.
constexpr uint32_t U_STREAM = 94;   // 32: the stream's number (entry + 1), 0 closed
constexpr uint32_t U_STATE = 98;
constexpr uint32_t U_OPTION = 99;
constexpr uint32_t U_DEVICE = 100;
constexpr uint32_t U_KEEP = 101;
// Lines or records moved since the unit was opened; ERRGET_LINE and UPUTLIN take it as the number
// of the last line passed.
constexpr uint32_t U_COUNTER = 102; // 32
// "G" marks record access by ddname, "E" line access by file name; FINIS_UNITS uses it to choose
// what to close.
constexpr uint32_t U_ACCESS = 106;
constexpr uint32_t U_BUFFER = 108;

// ENVIR words the units read: the carriage-control switch; the stacked
// command lines (a count), the source flag and reply byte set for a line
// taken from the stack, and the place its 22 trailing bytes go.
constexpr uint32_t ENVIR_CARRIAGE_CONTROL = 28;
constexpr int32_t CARRIAGE_CONTROL_ON = 2;
constexpr uint32_t ENVIR_FROM_STACK = 0;
constexpr uint32_t ENVIR_REPLY = 2;
constexpr uint32_t ENVIR_STACKED = 72;
constexpr uint32_t ENVIR_STACK_TAIL = 144;
// OSCOM byte 14: cleared when a line comes from the terminal.
constexpr uint32_t OSCOM_FROM_TERMINAL = 14;
// A stacked line: 80 characters, then 22 bytes kept for the caller.
constexpr uint32_t STACK_LINE = 80, STACK_TAIL = 22;  // far pointer, unused: stdio buffers the stream

uint8_t g_table[UNIT_COUNT * UNIT_BYTES];
// Runs parallel to g_table: entry i owns g_stream[i]. A unit counts as open only when both its
// stream number and this pointer are set, so the two must change together.
FILE* g_stream[UNIT_COUNT];
bool g_started = false;

// Fills a fixed field of n bytes: longer text is cut, shorter text is padded with blanks, and no
// NUL is written.
void pad(uint8_t* dst, const char* s, size_t n) {
  size_t l = std::min(std::strlen(s), n);
  std::memcpy(dst, s, l);
  std::memset(dst + l, ' ', n - l);
}

void set_path(uint8_t* e, const std::string& p) {
  // Clearing all 64 bytes and copying at most 63 keeps a NUL at the end, and leaves nothing of a
  // longer earlier path behind.
  std::memset(e + U_PATH, 0, 64);
  std::memcpy(e + U_PATH, p.data(), std::min<size_t>(p.size(), 63));
}
std::string path_of(const uint8_t* e) {
  return std::string(reinterpret_cast<const char*>(e + U_PATH), strnlen(reinterpret_cast<const char*>(e + U_PATH), 64));
}

// Only entries 0 to 4 have a preset. The console entries get their stream number here, but the
// caller must set g_stream to match.
void preset(int i) {
  uint8_t* e = unit(i);
  std::memset(e, 0, UNIT_BYTES);
  struct P {
    const char *dd, *path, *name;
    char fmt;
    int16_t len;
    uint8_t state;
    char dev;
  };
  static const P kPresets[5] = {
      {"SYSIN", "CON", "TERMINAL", 'V', 0, U_READING, 'T'},
      {"SYSPRINT", "CON", "TERMINAL", 'V', 0, U_WRITING, 'T'},
      {"OFFLINE", "PRN", "PRINTER", 'V', 0, U_FREE, 'P'},
      {"QRNSTACK", "QRNSTACK.FTM", "QRNSTACKFTM     * ", 'F', 102, U_FREE, 'V'},
      {"MODPIPE", "MODPIPE.DAT", "MODPIPE DAT     * ", 'F', 80, U_FREE, 'N'},
  };
  const P& p = kPresets[i];
  pad(e + U_DDNAME, p.dd, 8);
  set_path(e, p.path);
  pad(e + U_NAME, p.name, 18);
  e[U_RECFM] = uint8_t(p.fmt);
  e[U_DISP] = ' ';
  st<int16_t>(e + U_LRECL, p.len);
  e[U_STATE] = p.state;
  e[U_OPTION] = 1;
  e[U_DEVICE] = uint8_t(p.dev);
  e[U_KEEP] = 0;
  e[U_ACCESS] = ' ';
  if (i < 2) st<uint32_t>(e + U_STREAM, uint32_t(i + 1));
}

void start() {
  if (g_started) return;
  // Set before the presets are filled in: preset calls unit, which calls start again, and without
  // the flag that would recurse without end.
  g_started = true;
  std::memset(g_table, 0, sizeof g_table);
  for (int i = 0; i < 5; ++i) preset(i);
  g_stream[0] = stdin;
  g_stream[1] = stdout;
}

// A key that passes this test names nothing. It must not be compared, or it would match the empty
// fields of unused entries.
bool blank_or_nul(const uint8_t* p, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (p[k] != ' ' && p[k] != 0) return false;
  return true;
}

// Returns the entry whose field equals the key, otherwise the first unused one, otherwise -1. The
// result alone does not tell a match from an unused entry, so callers that care compare the ddname
// again or look for an empty path.
int find_by(uint32_t field, const uint8_t* key, size_t n) {
  start();
  for (int i = 0; i < UNIT_COUNT; ++i)
    if (!blank_or_nul(key, n) && std::memcmp(unit(i) + field, key, n) == 0) return i;
  for (int i = FIRST_FREE_UNIT; i < UNIT_COUNT; ++i) {
    // Unused means no ddname, no path, no access mark and not held as a directory. An entry made
    // by line_entry has no ddname, but its path and its "E" keep it from being handed out again.
    const uint8_t* e = unit(i);
    if (e[U_DDNAME] == 0 && (e[U_ACCESS] == 0 || e[U_ACCESS] == ' ') && e[U_STATE] != U_DIRECTORY &&
        e[U_PATH] == 0)
      return i;
  }
  return -1;
}

bool is_open(int i) { return ld<uint32_t>(unit(i) + U_STREAM) != 0 && g_stream[i] != nullptr; }

bool console(int i) { return g_stream[i] == stdin || g_stream[i] == stdout; }

// Standard input and output are only detached, never closed, because units 0 and 1 may take them
// up again later. A failing fclose is not reported here; UCLOSE is the call that returns it.
void close_stream(int i) {
  if (g_stream[i] && !console(i)) std::fclose(g_stream[i]);
  g_stream[i] = nullptr;
  st<uint32_t>(unit(i) + U_STREAM, 0);
}

bool is_star_text(const uint8_t* t) { return t[0] == '*'; }

}  // namespace

// Every access to the table comes through here, so the presets exist before the first use. The
// index is not checked; the pointer leads into the static table and is not the caller's to free.
uint8_t* unit(int i) {
  start();
  return g_table + size_t(i) * UNIT_BYTES;
}

void reset_units() {
  // The streams must be closed while the table still counts as started; start then clears the
  // entries and binds the console again.
  if (g_started)
    for (int i = 0; i < UNIT_COUNT; ++i) close_stream(i);
  g_started = false;
  start();
}

int UFINDDD(const uint8_t* dd) { return find_by(U_DDNAME, dd, 8); }
int UFINDNM(const uint8_t* name) { return find_by(U_NAME, name, 17); }

std::string native_path(const std::string& dos_path, bool create) {
  auto r = dos::resolve(dos_path, create ? dos::Want::Create : dos::Want::Existing);
  // An empty string stands for failure, and callers test for that instead of an error code.
  if (r.error != 0) return "";
  return r.native;
}

std::string FFIND(const std::string& name) {
  if (name.empty()) return "";
  std::string n = name;
  // The type is upper-cased before the search.
  size_t dot = n.find_last_of('.');
  // A dot before the last separator belongs to a directory, as in "A.B\FILE", so only a dot after
  // it starts the type.
  size_t sep = n.find_last_of("\\:");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
    for (size_t k = dot; k < n.size(); ++k) n[k] = char(std::toupper(uint8_t(n[k])));
  std::string where = n;
  if (sep == std::string::npos) {
    // The drive number counts from 1, so drive 3 gives 'A' + 3 - 1 = "C". A bare name is thus
    // looked up in the current directory of the current drive.
    int d = dos::current_drive();
    where = std::string(1, char('A' + d - 1)) + ":" + dos::full_current_dir(d);
    if (where.back() != '\\') where += '\\';
    where += n;
  }
  auto r = dos::resolve(where, dos::Want::Existing);
  if (r.error != 0 || !r.exists) return "";
  return r.dos;
}

// Turns an 18-byte name into a DOS path. If the file exists the resolved path is returned,
// otherwise the one built from the parts, so that a new file can be created. For example QRNSTACK
// with type FTM and a blank mode builds ".\QRNSTACK.FTM".
std::string CMSDOS(const uint8_t* name) {
  std::string p;
  if (name[16] == '+') {
    // Mode "+" takes the directory from the entry that UDIRREG filled, whose index is the byte at
    // 17.
    p = UDIRPTH(name[17]);
  } else if (name[16] == ' ' || name[16] == 0) {
    p = ".\\";
  } else {
    p = std::string(1, char(name[16])) + ":";
  }
  for (int k = 0; k < 8 && name[k] != ' ' && name[k] != 0; ++k) p += char(name[k]);
  if (name[8] >= ' ') {
    p += '.';
    // Only three of the eight type characters go into the path.
    for (int k = 8; k < 11 && name[k] >= ' '; ++k) p += char(name[k]);
    while (!p.empty() && p.back() == ' ') p.pop_back();
  }
  // Mode "*" leaves "*:" in front, which is no drive. It is dropped for the search, so FFIND uses
  // the current drive and directory.
  std::string search = p.compare(0, 2, "*:") == 0 ? p.substr(2) : p;
  std::string found = FFIND(search);
  if (!found.empty()) return found;
  // Nothing was found for mode "*", so the file is placed on the current drive: "*:" becomes "C:"
  // when drive 3 is current.
  if (!p.empty() && p[0] == '*') p[0] = char('A' + dos::current_drive() - 1);
  return p;
}

// Writes exactly 64 bytes to out. A file found through mode "*" comes back in lower case and
// filled up with NULs; otherwise the path keeps its case and is padded with blanks, with no NUL.
void DBFPATH(const uint8_t* name, char* out) {
  std::memset(out, ' ', 64);
  std::string p;
  if (name[16] == '+')
    p = UDIRPTH(name[17]);
  else if (name[16] != ' ')
    p = std::string(1, char(name[16])) + ":";
  // Remembers where the file name starts, so that a type is added only when the name part is not
  // empty.
  size_t before = p.size();
  for (int k = 0; k < 8 && name[k] != ' ' && name[k] != 0; ++k) p += char(name[k]);
  if (p.size() > before && !(name[8] == ' ' && name[9] == ' ')) {
    p += '.';
    p += char(name[8]);
    if (name[9] != ' ') p += char(name[9]);
    if (name[9] != ' ' && name[10] != ' ') p += char(name[10]);
  }
  if (!p.empty() && p[0] == '*') {
    std::string rest = p.size() >= 2 && p[1] == ':' ? p.substr(2) : p.substr(1);
    std::string found = FFIND(rest);
    if (!found.empty()) {
      // Lowers every letter except a capital drive letter, which is known by the ":" after it; the
      // size test keeps that look ahead inside the string.
      for (auto& c : found)
        if (!(c >= 'A' && c <= 'Z' && (&c - found.data()) + 1 < int(found.size()) && *(&c + 1) == ':'))
          c = char(std::tolower(uint8_t(c)));
      std::memset(out, 0, 64);
      std::memcpy(out, found.data(), std::min<size_t>(found.size(), 63));
      return;
    }
    p = rest + "  ";
  }
  std::memcpy(out, p.data(), std::min<size_t>(p.size(), 64));
}

int32_t UDEFINE(const uint8_t* dd, const uint8_t* name, char recfm, int16_t lrecl, char disp, int16_t keep,
                char device, uint8_t option) {
  // For a ddname not yet in the table this is an unused entry, which the rest of the call fills
  // in.
  int i = UFINDDD(dd);
  if (i < 0) return UNIT_TABLE_FULL;
  uint8_t* e = unit(i);
  // A keep of -1 takes the definition away: units 0 and 1 return to their console presets, and
  // other entries are cleared for new use.
  if (keep == -1) {
    if (is_open(i) && !console(i) && std::fclose(g_stream[i]) != 0) {
      // The stream is gone after fclose even when it fails, so the pointer must be dropped before
      // the error is returned.
      g_stream[i] = nullptr;
      return 5;
    }
    if (!console(i)) g_stream[i] = nullptr;
    if (i < 2) {
      preset(i);
      g_stream[i] = i == 0 ? stdin : stdout;
    } else {
      std::memset(e, 0, UNIT_BYTES);
    }
    return 0;
  }
  if (is_open(i) && std::memcmp(e + U_DDNAME, dd, 8) != 0) return 2;
  // The checks down to the path length come before the first change, so a refused call leaves the
  // earlier binding and its open stream as they were.
  if (recfm != ' ' && recfm != 'F' && recfm != 'V') return 3;
  if (disp != ' ' && disp != 'M' && disp != 'N' && disp != 'O') return 6;
  std::string path, nm;
  switch (device) {
    case ' ':
    case 'D':
    case 'N':
      // The path is settled now, not at opening: a later change of the current directory does not
      // move a file that was found here.
      path = CMSDOS(name);
      break;
    case 'P':
      path = "PRN";
      break;
    case 'T':
      path = "CON";
      break;
    default:
      return 7;
  }
  if (path.size() > 63) return 1;  // a path the entry cannot hold is refused, never cut
  if (is_open(i)) close_stream(i);
  std::memcpy(e + U_DDNAME, dd, 8);
  set_path(e, path);
  if (device == 'P')
    pad(e + U_NAME, "PRINTER", 18);
  else if (device == 'T')
    pad(e + U_NAME, "TERMINAL", 18);
  else
    std::memcpy(e + U_NAME, name, 18);
  e[U_RECFM] = uint8_t(recfm == ' ' ? 'V' : recfm);
  e[U_DISP] = uint8_t(disp);
  st<int16_t>(e + U_LRECL, lrecl);
  e[U_STATE] = U_DEFINED;
  e[U_OPTION] = option;
  e[U_DEVICE] = uint8_t(device == ' ' ? 'N' : device);
  e[U_KEEP] = uint8_t(keep);
  e[U_ACCESS] = 'G';
  // Binding unit 0 to a file with device "N" sends unit 1 to the same file. A blank device does
  // not do this, although it is stored as "N", because the parameter is tested and not the entry.
  if (i == 0 && device == 'N') {
    uint8_t* o = unit(1);
    if (is_open(1)) close_stream(1);
    std::memcpy(o, e, UNIT_BYTES);
    pad(o + U_DDNAME, "SYSPRINT", 8);
  }
  return 0;
}

// Opens the unit's path with a stdio mode. On failure the unit goes through UCLOSE, which also
// clears an entry without a ddname, so the caller must not go on using that entry.
int32_t UOPEN(int i, const char* mode) {
  if (i < 0 || i >= UNIT_COUNT) return 1;
  uint8_t* e = unit(i);
  // A unit that is already open keeps its stream, position and mode; the mode passed in counts
  // only for a closed one.
  if (is_open(i)) return 0;
  std::string dos_path = path_of(e);
  FILE* f = nullptr;
  if (dos_path == "CON") {
    f = mode[0] == 'r' ? stdin : stdout;
  } else {
    bool writing = std::strpbrk(mode, "wa+") != nullptr;
    std::string native = native_path(dos_path, writing);
    if (!native.empty()) {
      if (std::strchr(mode, 'a')) {
        // Append mode is built by hand because the last byte must be read and perhaps cut off.
        // "r+b" keeps the contents, and "w+b" creates the file when that open fails.
        f = std::fopen(native.c_str(), "r+b");
        if (!f) f = std::fopen(native.c_str(), "w+b");
        if (f && std::fseek(f, 0, SEEK_END) == 0) {
          long end = std::ftell(f);
          // A Ctrl-Z (26) at the end must go, since UGETREC stops at it in variable records and
          // would not reach records added behind it. A 100-byte file ending in 26 is cut to 99
          // bytes.
          if (end > 0 && std::fseek(f, end - 1, SEEK_SET) == 0 && std::fgetc(f) == 26) {
            std::fflush(f);
            if (ftruncate(fileno(f), end - 1) != 0) {
              std::fclose(f);
              f = nullptr;
            }
          }
          if (f) std::fseek(f, 0, SEEK_END);
        }
      } else {
        f = std::fopen(native.c_str(), mode);
      }
    }
  }
  if (!f) {
    UCLOSE(i);
    return 1;
  }
  g_stream[i] = f;
  st<uint32_t>(e + U_STREAM, uint32_t(i + 1));
  st<uint32_t>(e + U_BUFFER, 0);
  // Only a leading "w" counts as writing here; UPUTREC sets the state itself after opening with
  // "ab".
  e[U_STATE] = mode[0] == 'w' ? U_WRITING : U_READING;
  st<int32_t>(e + U_COUNTER, 0);
  return 0;
}

int32_t UCLOSE(int i) {
  if (i < 0 || i >= UNIT_COUNT) return 0;
  uint8_t* e = unit(i);
  // Directory entries hold no stream and must keep their path until UDIRFRE, so a general close
  // passes over them.
  if (e[U_STATE] == U_DIRECTORY) return 0;
  int32_t rc = 0;
  // A failing fclose gives 5, but the unit is still marked closed below.
  if (g_stream[i] && !console(i) && std::fclose(g_stream[i]) != 0) rc = 5;
  g_stream[i] = nullptr;
  st<uint32_t>(e + U_STREAM, 0);
  if (i < 2) {  // the console units stay as they are
    // This also holds when the unit had been bound to a file: after that file's end, further
    // transfers use the console stream.
    g_stream[i] = i == 0 ? stdin : stdout;
    st<uint32_t>(e + U_STREAM, uint32_t(i + 1));
    return rc;
  }
  // A ddname keeps the entry defined so that it can be opened again; an entry made only for line
  // access is cleared and becomes unused.
  if (e[U_DDNAME] != 0) {
    e[U_STATE] = U_DEFINED;
  } else {
    std::memset(e, 0, UNIT_BYTES);
  }
  return rc;
}

namespace {
// Finds or defines the entry of a text file for line access.
int line_entry(const uint8_t* name) {
  int i = UFINDNM(name);
  if (i < 0) return -1;
  uint8_t* e = unit(i);
  // An empty path shows that UFINDNM returned an unused entry and not a match. It gets no ddname,
  // so UCLOSE will release it.
  if (e[U_PATH] == 0) {
    std::string p = CMSDOS(name);
    if (p.size() > 63) return -1;
    set_path(e, p);
    std::memcpy(e + U_NAME, name, 18);
    e[U_RECFM] = 'V';
    e[U_DEVICE] = 'N';
    e[U_STATE] = U_DEFINED;
    st<int32_t>(e + U_COUNTER, 0);
  }
  e[U_ACCESS] = 'E';
  return i;
}
}  // namespace

// Reads a line by its number, counted from 1. A return of 0 with length 0 also stands for the end
// of the file, at which the unit is closed.
int32_t ERRGET_LINE(int32_t line, const uint8_t* name, uint8_t* buffer, int32_t* length, uint32_t room) {
  *length = 0;
  int i = line_entry(name);
  if (i < 0) return UNIT_TABLE_FULL;
  if (int32_t rc = UOPEN(i, "rb"); rc != 0) return rc;
  uint8_t* e = unit(i);
  FILE* f = g_stream[i];
  if (line <= ld<int32_t>(e + U_COUNTER)) {
    std::rewind(f);
    st<int32_t>(e + U_COUNTER, 0);
  }
  uint32_t cap = std::max<uint32_t>(room, 80);
  std::string text;
  while (ld<int32_t>(e + U_COUNTER) < line) {
    text.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
      any = true;
      if (c == '\n') break;
      // Characters beyond the cap are dropped, but the line is still read to its end so that the
      // counter stays in step with the file.
      if (text.size() < cap) text += char(c);
    }
    // Nothing at all was read, not even a line end. The entry may be cleared by UCLOSE, so it is
    // not touched afterwards.
    if (!any) {
      UCLOSE(i);
      return 0;
    }
    st<int32_t>(e + U_COUNTER, ld<int32_t>(e + U_COUNTER) + 1);
  }
  int32_t n = int32_t(text.size());
  for (int32_t k = 0; k < n; ++k) {
    uint8_t& ch = reinterpret_cast<uint8_t&>(text[size_t(k)]);
    if (ch == 26) {  // Ctrl-Z ends the file
      UCLOSE(i);
      return 0;
    }
    if (ch == '\r') {
      // "AB" before a carriage return gives length 2; a carriage return alone gives 1 and a blank,
      // which keeps an empty CR LF line apart from the 0 of the end of file.
      n = std::max(k, 1);
      ch = ' ';
      break;
    }
    if (ch == 0 || ch == '\t' || ch == '\n') ch = ' ';
  }
  text.resize(size_t(n));
  // Callers get at least 80 characters if the buffer has room for them, while the length returned
  // is the one before this padding.
  if (text.size() < 80) text.resize(80, ' ');
  size_t copy = std::min<size_t>(text.size(), room);
  std::memcpy(buffer, text.data(), copy);
  *length = n;
  return 0;
}

int32_t UPUTLIN(int32_t line, const uint8_t* name, const uint8_t* text, int16_t length) {
  int i = line_entry(name);
  if (i < 0) return UNIT_TABLE_FULL;
  if (int32_t rc = UOPEN(i, line == 1 ? "wb+" : "wb"); rc != 0) return rc;
  uint8_t* e = unit(i);
  FILE* f = g_stream[i];
  bool ok = true;
  while (ld<int32_t>(e + U_COUNTER) < line - 1) {
    ok = std::fputs("\r\n", f) >= 0;
    st<int32_t>(e + U_COUNTER, ld<int32_t>(e + U_COUNTER) + 1);
  }
  // Trailing blanks are not stored, and a line of blanks becomes a bare CR LF.
  int n = length;
  while (n > 0 && text[n - 1] == ' ') --n;
  if (n > 0) ok = std::fwrite(text, 1, size_t(n), f) == size_t(n) && ok;
  ok = std::fputs("\r\n", f) >= 0 && ok;
  ok = std::fflush(f) == 0 && ok;
  st<int32_t>(e + U_COUNTER, ld<int32_t>(e + U_COUNTER) + 1);
  return ok ? 0 : 1;
}

int32_t UGETREC(int16_t* length, const uint8_t* dd, uint8_t* buffer, uint32_t room) {
  *length = 0;
  int i = UFINDDD(dd);
  if (i < 0) return UNIT_TABLE_FULL;
  uint8_t* e = unit(i);
  e[U_ACCESS] = 'G';
  if (UOPEN(i, "rb") != 0) return 1;
  FILE* f = g_stream[i];
  // Terminal input ends a page of terminal output.
  if (e[U_DEVICE] == 'T' && frame().blocks.has(Blk::HLICM)) frame().blocks.put(hlicm::TERMINAL_LINES, int16_t(0));
  int lrecl = ld<int16_t>(e + U_LRECL);
  if (e[U_RECFM] == 'F') {
    // Fixed records have no line ends, so the byte count alone separates them: the buffer should
    // hold a whole record, or the next read starts in its middle. Without a record length 80 is
    // used.
    size_t want = std::min<size_t>(size_t(lrecl > 0 ? lrecl : 80), room);
    size_t got = std::fread(buffer, 1, want, f);
    if (got == 0) {
      UCLOSE(i);
      return 0;
    }
    *length = int16_t(got);
  } else {
    // A longer line is cut to this size and the rest of it is read and dropped, so the next call
    // starts on a new line.
    size_t cap = std::min<size_t>(size_t(lrecl > 0 ? lrecl : 10000), room);
    size_t n = 0;
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF && c != 26) {
      any = true;
      if (c == '\r') {
        // CR, LF and CR LF all end a record. A character after CR that is not LF belongs to the
        // next record and is put back.
        int d = std::fgetc(f);
        if (d != '\n' && d != EOF) std::ungetc(d, f);
        break;
      }
      if (c == '\n') break;
      if (n < cap) buffer[n++] = uint8_t(c == '\t' ? ' ' : c);
    }
    if (!any) {
      UCLOSE(i);
      return 0;
    }
    // An empty line is returned as one blank, because length 0 means the end of the file.
    if (n == 0) buffer[n++] = ' ';
    *length = int16_t(n);
  }
  st<int32_t>(e + U_COUNTER, ld<int32_t>(e + U_COUNTER) + 1);
  return 0;
}

// ENVIR 28 (32-bit) = 2: records written to files and printers obey
// their carriage-control character.
bool carriage_control() {
  const uint8_t* envir = block(LocalBlock::ENVIR);
  return envir && ld<int32_t>(envir + ENVIR_CARRIAGE_CONTROL) == CARRIAGE_CONTROL_ON;
}

namespace {

// The terminal's line counter, moved by a record's carriage control: "+"
// overprints (one line back), "0" leaves an empty line first (two), any
// other control one.  When the counter reaches the page length it starts
// again, and when paging is on and a person types at the terminal,
// "MORE. . ." waits for a key (a line typed) first.
void terminal_line(uint8_t control, FILE* out) {
  // Without both blocks there is neither a counter nor a page length, so nothing is counted and no
  // pause is made.
  const dbfile::Blocks& b = frame().blocks;
  if (!b.has(Blk::HLICM) || !b.has(Blk::ENVIR)) return;
  int lines = b.get(hlicm::TERMINAL_LINES);
  if (control == '+')
    lines = lines > 0 ? lines - 1 : 0;
  else
    lines += control == '0' ? 2 : 1;
  const int32_t page = b.get(envir::PAGE_LENGTH);
  // With a page length of 24 and the counter at 22, an ordinary line makes 23, and 23 + 1 reaches
  // 24: the pause comes now and the counter returns to 0. A page length of 1 or less turns paging
  // off.
  if (page > 1 && lines + 1 >= page) {
    FILE* in = g_stream[0];
    // Input from a file or pipe must not be asked for a key, since the wait would use up a line of
    // its data.
    if (b.get(envir::MORE_PAUSE) != 0 && in != nullptr && ::isatty(fileno(in))) {
      std::fputs("MORE. . .", out);
      std::fflush(out);
      int c;
      while ((c = std::fgetc(in)) != EOF && c != '\n') {
      }
      std::fputs("\r         \r", out);
    }
    lines = 0;
  }
  b.put(hlicm::TERMINAL_LINES, int16_t(lines));
}

}  // namespace

int terminal_lines() {
  const dbfile::Blocks& b = frame().blocks;
  return b.has(Blk::HLICM) ? b.get(hlicm::TERMINAL_LINES) : 0;
}

int32_t UPUTREC(int16_t length, const uint8_t* dd, const uint8_t* record) {
  int i = UFINDDD(dd);
  if (i < 0) return UNIT_TABLE_FULL;
  uint8_t* e = unit(i);
  e[U_ACCESS] = 'G';
  if (!is_open(i)) {
    // Read before UOPEN changes the state. A free or defined unit without disposition "M" starts
    // its file anew, so a write after UCLOSE replaces the contents; otherwise records are added at
    // the end.
    bool fresh = (e[U_STATE] == U_FREE || e[U_STATE] == U_DEFINED) && e[U_DISP] != 'M';
    if (UOPEN(i, fresh ? "wb+" : "ab") != 0) return 1;
    e[U_STATE] = U_WRITING;
  }
  FILE* f = g_stream[i];
  int n = length;
  // Fixed records on devices other than "N" are written at full width, because UGETREC finds the
  // next one by length alone. Elsewhere trailing blanks go, but one character stays as the control
  // character.
  bool keep_blanks = e[U_RECFM] == 'F' && e[U_DEVICE] != 'N';
  if (!keep_blanks)
    while (n > 1 && record[n - 1] == ' ') --n;
  bool ok = true;
  if (e[U_DEVICE] == 'T') {
    // Called before the text is written, so that a pause shows before the new line and not after
    // it.
    terminal_line(n > 0 ? record[0] : ' ', f);
    if (n > 0 && record[0] == '0') ok = std::fputs("\n", f) >= 0;
    if (n > 1) ok = std::fwrite(record + 1, 1, size_t(n - 1), f) == size_t(n - 1) && ok;
    // "+" leaves the line open, so the next output goes on behind it.
    if (n == 0 || record[0] != '+') ok = std::fputs("\n", f) >= 0 && ok;
  } else if (carriage_control()) {
    // The first character says how the line is placed: "1" (or a form
    // feed) on a new page, "0" after an empty line; it is not written.
    if (n > 0 && (record[0] == '1' || record[0] == '\f')) ok = std::fputc('\f', f) != EOF;
    if (n > 0 && record[0] == '0') ok = std::fputs("\r\n", f) >= 0 && ok;
    if (n > 1) ok = std::fwrite(record + 1, 1, size_t(n - 1), f) == size_t(n - 1) && ok;
    ok = std::fputs("\r\n", f) >= 0 && ok;
  } else {
    // Without carriage control the first character is data and is written like the rest.
    if (n > 0) ok = std::fwrite(record, 1, size_t(n), f) == size_t(n);
    if (e[U_RECFM] != 'F') ok = std::fputs("\r\n", f) >= 0 && ok;
  }
  ok = std::fflush(f) == 0 && ok;
  st<int32_t>(e + U_COUNTER, ld<int32_t>(e + U_COUNTER) + 1);
  return ok ? 0 : 1;
}

bool UINFO(const uint8_t* dd, char* recfm, int16_t* lrecl) {
  start();
  // Searches by itself instead of through UFINDDD, which would return an unused entry for an
  // unknown ddname.
  for (int i = 0; i < UNIT_COUNT; ++i) {
    const uint8_t* e = unit(i);
    if (std::memcmp(e + U_DDNAME, dd, 8) != 0) continue;
    *recfm = char(e[U_RECFM]);
    *lrecl = ld<int16_t>(e + U_LRECL);
    return true;
  }
  return false;
}

void UFLUSHP() {
  start();
  for (int i = 0; i < UNIT_COUNT; ++i)
    if (unit(i)[U_DEVICE] == 'P' && is_open(i)) std::fflush(g_stream[i]);
}

bool UPATH(const uint8_t* dd, std::string* path) {
  start();
  for (int i = 0; i < UNIT_COUNT; ++i) {
    const uint8_t* e = unit(i);
    if (std::memcmp(e + U_DDNAME, dd, 8) != 0) continue;
    *path = std::string(reinterpret_cast<const char*>(e + U_PATH), strnlen(reinterpret_cast<const char*>(e + U_PATH), 64));
    return true;
  }
  return false;
}

int32_t UOPENM(const uint8_t* dd, int32_t mode) {
  if (mode != 1 && mode != 2) return 1;
  const int i = UFINDDD(dd);
  if (i < 0) return UNIT_TABLE_FULL;
  uint8_t* e = unit(i);
  if (e[U_PATH] == 0) return 1;  // not defined: no file to open
  // Mode 2 empties the file, unless the unit is already open, in which case UOPEN returns at once.
  const int32_t rc = UOPEN(i, mode == 1 ? "rb" : "wb+");
  if (rc == 0) e[U_STATE] = mode == 1 ? U_READING : U_WRITING;
  return rc;
}

// Supplies one command line of 80 characters, blank-padded, from the stack while lines are waiting
// there and from SYSIN otherwise. The buffer must hold 80 bytes.
int32_t UTERMIN(int16_t* length, uint8_t* buffer) {
  start();
  uint8_t* envir = block(LocalBlock::ENVIR);
  static const uint8_t kStack[8] = {'Q', 'R', 'N', 'S', 'T', 'A', 'C', 'K'};
  static const uint8_t kSysin[8] = {'S', 'Y', 'S', 'I', 'N', ' ', ' ', ' '};
  *length = 0;
  if (envir && ld<int32_t>(envir + ENVIR_STACKED) > 0) {
    uint8_t line[STACK_LINE + STACK_TAIL];
    // A short or missing record leaves blanks here, so the copies below never carry undefined
    // bytes. The 102 bytes match the record length preset for QRNSTACK.
    std::memset(line, ' ', sizeof line);
    int16_t got = 0;
    const int32_t rc = UGETREC(&got, kStack, line, sizeof line);
    envir[ENVIR_FROM_STACK] = 1;
    envir[ENVIR_REPLY] = 0;
    std::memcpy(envir + ENVIR_STACK_TAIL, line + STACK_LINE, STACK_TAIL);
    std::memcpy(buffer, line, STACK_LINE);
    *length = int16_t(STACK_LINE);
    // The count goes down even when the read failed or found nothing, so a stack with too few
    // records still runs out.
    st<int32_t>(envir + ENVIR_STACKED, ld<int32_t>(envir + ENVIR_STACKED) - 1);
    return rc;
  }
  if (uint8_t* oscom = block(LocalBlock::OSCOM)) oscom[OSCOM_FROM_TERMINAL] = 0;
  const int i = UFINDDD(kSysin);
  if (i < 0 || !g_stream[i]) return 1;
  std::memset(buffer, ' ', STACK_LINE);
  int16_t got = 0;
  const int32_t rc = UGETREC(&got, kSysin, buffer, STACK_LINE);
  *length = int16_t(STACK_LINE);
  // The end of input is no error here: UGETREC returns 0 and the caller gets a blank line. The
  // stream can still be tested after that, because UCLOSE gives unit 0 standard input again.
  return rc != 0 || std::ferror(g_stream[i]) ? 1 : 0;
}

void UCLOSALL(const uint8_t* dd) {
  start();
  if (dd[0] != '*') {
    int i = UFINDDD(dd);
    // UFINDDD may have returned an unused entry, so the ddname is compared before anything is
    // closed.
    if (i >= 0 && std::memcmp(unit(i) + U_DDNAME, dd, 8) == 0) UCLOSE(i);
    return;
  }
  for (int i = FIRST_FREE_UNIT; i < UNIT_COUNT; ++i) UCLOSE(i);
  if (is_open(2)) UCLOSE(2);
}

void FINIS_UNITS(const uint8_t* text) {
  start();
  if (!is_star_text(text)) {
    for (int i = 0; i < UNIT_COUNT; ++i)
      if (std::memcmp(unit(i) + U_NAME, text, 17) == 0) {
        UCLOSE(i);
        break;
      }
    return;
  }
  // A "*" in the third position, as in "* *", closes units of either access; "*" without it closes
  // only those used by line, apart from unit 2 below.
  bool all = text[2] == '*';
  for (int i = FIRST_FREE_UNIT; i < UNIT_COUNT; ++i)
    if (all || unit(i)[U_ACCESS] == 'E') UCLOSE(i);
  if (is_open(2)) UCLOSE(2);
}

int32_t UERASE(const uint8_t* name) {
  start();
  // The stream is closed before the file is removed, so no unit goes on writing to a file that has
  // lost its name.
  for (int i = FIRST_FREE_UNIT; i < UNIT_COUNT; ++i)
    if (std::memcmp(unit(i) + U_NAME, name, 17) == 0 && is_open(i)) UCLOSE(i);
  std::string native = native_path(CMSDOS(name), false);
  if (native.empty()) return 28;  // the file does not exist
  return ::unlink(native.c_str()) == 0 ? 0 : 1;
}

bool UEXIST(const uint8_t* name) {
  std::string native = native_path(CMSDOS(name), false);
  // native_path reports only whether the path could be resolved, so access decides whether the
  // file is there.
  return !native.empty() && ::access(native.c_str(), F_OK) == 0;
}

bool UDEFD(const uint8_t* dd) {
  start();
  for (int i = 0; i < UNIT_COUNT; ++i)
    if (std::memcmp(unit(i) + U_DDNAME, dd, 8) == 0) return true;
  return false;
}

// Reserves an entry that remembers a path's directory, and returns its index or -1. A path already
// in the table gives back its present entry, so the index is shared.
int UDIRREG(const std::string& path) {
  start();
  for (int i = FIRST_FREE_UNIT; i < UNIT_COUNT; ++i)
    if (unit(i)[U_PATH] != 0 && path_of(unit(i)) == path) return i;
  for (int i = FIRST_FREE_UNIT; i < UNIT_COUNT; ++i) {
    uint8_t* e = unit(i);
    if (e[U_PATH] != 0 || e[U_DDNAME] != 0) continue;
    if (path.size() > 63) return -1;
    set_path(e, path);
    // This state keeps UCLOSE from clearing the entry and find_by from handing it out.
    e[U_STATE] = U_DIRECTORY;
    e[U_ACCESS] = ' ';
    std::memset(e + U_NAME, ' ', 18);
    size_t sep = path.find_last_of("\\:");
    std::string file = sep == std::string::npos ? path : path.substr(sep + 1);
    size_t dot = file.find('.');
    std::string fn = file.substr(0, dot), ft = dot == std::string::npos ? "" : file.substr(dot + 1);
    std::memcpy(e + U_NAME, fn.data(), std::min<size_t>(fn.size(), 8));
    std::memcpy(e + U_NAME + 8, ft.data(), std::min<size_t>(ft.size(), 8));
    // The name can now be turned back into a path: for "C:\DATA\BASE.DBF" it holds BASE, DBF, "+"
    // and the index, from which CMSDOS gets "C:\DATA\" through UDIRPTH and adds "BASE.DBF".
    e[U_NAME + 16] = '+';
    e[U_NAME + 17] = uint8_t(i);
    return i;
  }
  return -1;
}

// No count of users is kept, so one call ends the index for everyone who registered the same path.
void UDIRFRE(int i) {
  if (i < FIRST_FREE_UNIT || i >= UNIT_COUNT) return;
  std::memset(unit(i), 0, UNIT_BYTES);
}

std::string UDIRPTH(int i) {
  if (i < FIRST_FREE_UNIT || i >= UNIT_COUNT) return "";
  std::string p = path_of(unit(i));
  size_t sep = p.find_last_of("\\:");
  // The separator stays at the end, so callers can append a file name directly; a path without one
  // gives an empty string.
  return sep == std::string::npos ? "" : p.substr(0, sep + 1);
}

}  // namespace qn::dbeng
