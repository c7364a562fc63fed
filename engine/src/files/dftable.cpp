// The DF table: file definitions, their look-up, definition, opening and
// closing, path entries and the name conversions.
#include "qn/dftable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "loop/fatal_end.h"
#include "files/files_imports.h"
#include "qn/blocks/penvir.h"
#include "qn/clib.h"
#include "qn/console.h"
#include "qn/ending.h"
#include "qn/dosname.h"
#include "qn/filesearch.h"
#include "qn/blocks/currnt.h"
#include "qn/message_numbers.h"
#include "qn/trust.h"
#include "qn/messages.h"
#include "qn/primitives.h"
#include "qn/printing.h"
#include "qn/virtfile.h"
#include "qn/ntm_name.h"
#include "terminal/terminal_line.h"

namespace {

namespace df = qn::df;
namespace mem = qn::mem;
using qn::farptr;

// Keeps the program's file definitions in a fixed table inside one memory area that also has a
// selector, so entries can be reached by far pointer. PCFDF binds a ddname to a file name and
// works out its path at that moment; QRNOPEN later turns the stored path into a stream, and
// DFCLOSE ends the stream but keeps a named definition for the next opening. Directories share the
// same table: DO2CMS and PATHST store them as path entries, whose index then stands in a name's
// mode field. Because find answers an unknown ddname with a free entry, code that needs to know
// whether it is defined must compare the name itself.
constexpr uint32_t kAreaBytes = df::kScratchBytes + df::kTableBytes + df::kCaptureBytes;

struct Area {
  alignas(16) uint8_t bytes[kAreaBytes];
  uint16_t sel = 0;
  void (*sysin_reset_hook)() = nullptr;
};

// Changes only 'a' to 'z' and does not depend on the locale, which keeps it in step with
// upper_word.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// upper() of each of the eight bytes of a word at once.  A byte's low
// seven bits plus 0x1F carry into its top bit when they reach 'a', plus
// 0x05 when they pass 'z' (neither sum leaves the byte); a byte with its
// own top bit set is no letter.  The letters found lose their 0x20 bit.
constexpr uint64_t upper_word(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low = w & (0x7F * kOnes);
  // 'a' is 0x61, and 0x61 + 0x1F = 0x80 sets the top bit. 'z' is 0x7A, and 0x7A + 0x05 = 0x7F does
  // not, while the next character, 0x7B, reaches 0x80.
  const uint64_t from_a = low + 0x1F * kOnes;
  const uint64_t past_z = low + 0x05 * kOnes;
  const uint64_t lower = from_a & ~past_z & ~w & (0x80 * kOnes);
  // The mark 0x80 moved right by two is 0x20, exactly the bit that separates a small letter from
  // its capital; bytes without a mark are left alone.
  return w ^ (lower >> 2);
}

// Fixed-width text without a NUL: shorter text is padded, longer text is cut.
void put_text(uint8_t* p, uint32_t width, std::string_view text, char pad) {
  std::memset(p, pad, width);
  std::memcpy(p, text.data(), text.size() < width ? text.size() : width);
}

void set_path(uint8_t* e, std::string_view path) {
  // Callers have checked that the path fits with its NUL.
  std::memset(e + df::DOS_PATH, 0, df::DOS_PATH_BYTES);
  // The bytes after the path stay zero, which matters to is_character_device: it compares the
  // whole field, so leftovers would make equal paths look different.
  std::memcpy(e + df::DOS_PATH, path.data(), path.size());
}

std::string path_of(const uint8_t* e) {
  const char* p = reinterpret_cast<const char*>(e + df::DOS_PATH);
  // The scan stops at the field's width, so a path filling the whole field without a NUL is still
  // read correctly.
  size_t n = 0;
  while (n < df::DOS_PATH_BYTES && p[n] != 0) ++n;
  return std::string(p, n);
}

void reset_terminal(uint8_t* e, int i) {
  set_path(e, "CON");
  put_text(e + df::NTM_NAME, df::NTM_NAME_BYTES, "TERMINAL", ' ');
  df::RECORD_FORMAT.set(e, 'V');
  df::DISPOSITION.set(e, ' ');
  df::RECORD_LENGTH.set(e, 0);
  // The stream is zero although the state below says open. open() looks at the stream alone, so
  // the next opening binds the standard input or output.
  df::STREAM.set(e, 0);
  df::OPEN_STATE.set(e, i == df::SYSIN ? df::OPEN_READ : df::OPEN_WRITE);
  df::UPPER_CASE.set(e, 1);
  df::DEVICE.set(e, 'T');
  df::RESERVED.set(e, 0);
  df::RECORD_COUNTER.set(e, 0);
  df::ORIGIN.set(e, ' ');
  df::STDIO_BUFFER.set(e, 0);
}

void preset(uint8_t* table) {
  struct Preset {
    const char* ddname;
    const char* path;
    const char* name;
    char format;
    int16_t lrecl;
    uint8_t state;
    // The order of the rows fixes the entry numbers of these files, since row i becomes entry i.
    char device;
  } const presets[] = {
      {"SYSIN", "CON", "TERMINAL", 'V', 0, df::OPEN_READ, 'T'},
      {"SYSPRINT", "CON", "TERMINAL", 'V', 0, df::OPEN_WRITE, 'T'},
      {"OFFLINE", "PRN:", "PRINTER", 'V', 0, df::NEVER_OPENED, 'P'},
      {"QRNSTACK", "QRNSTACK.FTM", "QRNSTACKFTM     * ", 'F', 102, df::NEVER_OPENED, 'V'},
      {"MODPIPE", "MODPIPE.DAT", "MODPIPE DAT     * ", 'F', 80, df::NEVER_OPENED, 'N'},
  };
  // Entries after the presets stay all zero, which is just what is_free looks for.
  std::memset(table, 0, df::kTableBytes);
  for (int i = 0; i < 5; ++i) {
    const Preset& p = presets[i];
    uint8_t* e = table + i * df::kEntryBytes;
    put_text(e + df::DDNAME, df::DDNAME_BYTES, p.ddname, ' ');
    set_path(e, p.path);
    put_text(e + df::NTM_NAME, df::NTM_NAME_BYTES, p.name, ' ');
    df::RECORD_FORMAT.set(e, static_cast<uint8_t>(p.format));
    df::DISPOSITION.set(e, ' ');
    df::RECORD_LENGTH.set(e, p.lrecl);
    df::OPEN_STATE.set(e, p.state);
    df::UPPER_CASE.set(e, 1);
    df::DEVICE.set(e, static_cast<uint8_t>(p.device));
    df::ORIGIN.set(e, ' ');
  }
}

Area& the_area() {
  static Area* a = [] {
    static Area area{};
    // preset is given the table's address because calling table() here would enter the_area again
    // while its static is still being set up.
    preset(area.bytes + df::kScratchBytes);
    area.sel = mem::adopt(area.bytes, kAreaBytes);
    return &area;
  }();
  return *a;
}

// A ddname as the table compares and keeps it: a NUL ends a word given
// shorter than its 8 bytes, and blanks fill the rest.
struct Key {
  uint8_t b[df::DDNAME_BYTES];
  // "SYSIN" followed by a NUL becomes "SYSIN" and three blanks. Bytes after the NUL are not read,
  // and n must not exceed the 8 bytes of b.
  Key(const uint8_t* p, size_t n) {
    std::memset(b, ' ', sizeof b);
    for (size_t k = 0; k < n && p[k] != 0; ++k) b[k] = p[k];
  }
};

bool same_word(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (upper(static_cast<char>(a[k])) != upper(static_cast<char>(b[k]))) return false;
  return true;
}

// Both marks are needed: a path entry has no ddname, but its origin is a blank, and that alone
// keeps it from being handed out.
bool is_free(const uint8_t* e) { return e[df::DDNAME] == 0 && df::ORIGIN.get(e) == 0; }

int first_free(const char* full_text) {
  // The search starts after the reserved entries, so those are not handed out even when cleared. A
  // full table ends the run, so callers always get a usable index.
  for (int i = df::kFirstFree; i < df::kEntries; ++i)
    if (is_free(df::entry(i))) return i;
  POPWIN(full_text);
  qn::core::fatal_end();
}

// The streams whose failed write has been reported: once for each.
std::set<uint32_t>& reported_streams() {
  static std::set<uint32_t> s;
  return s;
}

// Closes the entry's stream and frees its stdio buffer.  A stream whose
// write or close failed is reported (once) with its file's name.
int stream_close(uint8_t* e) {
  int rc = 0;
  uint32_t s = df::STREAM.get(e);
  if (s != 0 && !df::is_standard_stream(s)) {
    // The write error is read before the close, while the stream still exists to be asked about.
    int failed_write = qn::clib::write_errno(s);
    rc = _FCLOSE(s);
    if (rc != 0 && (failed_write != 0 || df::OPEN_STATE.get(e) == df::OPEN_WRITE))
      df::report_write_failure(e, failed_write ? failed_write : qn::clib::last_write_errno(), s);
    // The stream number may be given to another file later; leaving it in the set would silence
    // that file's first failure.
    reported_streams().erase(s);
  }
  uint32_t buf = df::STDIO_BUFFER.get(e);
  // Freed only after the close, because closing may still flush data through this buffer.
  if (buf != 0) mem::free(qn::fpsel(buf));
  df::STREAM.set(e, 0);
  df::STDIO_BUFFER.set(e, 0);
  return rc;
}

// The path entry's directory (its DOS path through the directory part).
std::string path_entry_dir(int index) {
  // Anything but the index of a free-range entry gives an empty directory.
  if (index < df::kFirstFree || index >= df::kEntries) return std::string();
  std::string p = path_of(df::entry(index));
  return p.substr(0, static_cast<size_t>(PATHLN(p.c_str())));
}

// NAME.TYP of a name-type-mode name; the length of the name part.
size_t cms_to_dos(const uint8_t* ntm, std::string* out) {
  out->clear();
  size_t n = 0;
  while (n < qn::ntmrec::NAME_BYTES && ntm[n] != 0 && ntm[n] != ' ') out->push_back(static_cast<char>(ntm[n++]));
  // The dot is added even when no type follows, so "PAYROLL" with a blank type becomes "PAYROLL.".
  // The count returned leaves out the dot and the type.
  out->push_back('.');
  for (size_t k = qn::ntmrec::TYPE; k < qn::ntmrec::TYPE + 3 && ntm[k] != 0 && ntm[k] != ' '; ++k)
    out->push_back(static_cast<char>(ntm[k]));
  return n;
}

char current_drive_letter() {
  int d = qn::dos::current_drive();
  // Drive 1 is 'A' and 3 is 'C'; a number outside 1 to 26 falls back to 'C'.
  return static_cast<char>('A' + (d >= 1 && d <= 26 ? d - 1 : 2));
}

// Finds or makes the path entry of a directory: 0, 1 no room, 2 too long.
int path_store(std::string dir, int* index) {
  // Ending each directory the same way lets "C:\DATA" and "C:\DATA\" share an entry. A bare "C:"
  // is kept, since a backslash would turn the drive's current directory into its root.
  if (dir.empty() || (dir.back() != '\\' && dir.back() != ':')) dir += '\\';
  if (dir.size() >= df::DOS_PATH_BYTES) return 2;
  for (int i = df::kFirstFree; i < df::kEntries; ++i) {
    uint8_t* e = df::entry(i);
    std::string p = path_of(e);
    if (p.empty()) {
      if (!is_free(e)) continue;  // a name-only entry not opened yet has no path
      std::memset(e, 0, df::kEntryBytes);
      // A blank origin marks the entry as taken even though it has no ddname.
      df::ORIGIN.set(e, ' ');
      df::OPEN_STATE.set(e, df::PATH_ENTRY);
      set_path(e, dir);
      *index = i;
      return 0;
    }
    if (df::OPEN_STATE.get(e) == df::PATH_ENTRY && p == dir) {
      *index = i;
      return 0;
    }
  }
  return 1;
}

// Indexed by PCFDF's result code; a null row is a result that writes no debug line.
const char* const kDebugTexts[] = {nullptr,
                                   nullptr,
                                   "PCFDF: Too many names defined.",
                                   "PCFDF: Invalid record format.",
                                   nullptr,
                                   "PCFDF: Delete failed.",
                                   "PCFDF: Bad disp.",
                                   "PCFDF: Bad device.",
                                   "PCFDF: Path too long."};

int16_t pcfdf_result(int16_t rc) {
  if (rc > 0 && rc < 9 && kDebugTexts[rc]) qn::files::debug_line(kDebugTexts[rc]);
  return rc;
}

int16_t define(const uint8_t* ddname, const uint8_t* ntm, uint8_t format, int16_t lrecl, uint8_t disp,
               int16_t clear, uint8_t device, int16_t upper_flag) {
  int16_t rc = df::PCFDF_DONE;
  // Gives the existing entry or, for a new ddname, a free one; with the table full it does not
  // return.
  int i = df::find(ddname);
  uint8_t* e = df::entry(i);
  uint32_t stream = df::STREAM.get(e);
  // A stream in an entry whose ddname differs belongs to something else, so the entry is not taken
  // over.
  if (stream != 0 && !same_word(e + df::DDNAME, ddname, df::DDNAME_BYTES)) return df::PCFDF_OPEN_ELSEWHERE;

  // The path of the name first: a definition whose path cannot be held
  // changes nothing.
  std::string path;
  switch (device) {
    case 'T': path = "CON"; break;
    case ' ':
    case 'D':
    case 'N':
      if (!df::ntm_to_dos(ntm, &path)) return df::PCFDF_PATH_TOO_LONG;
      if (device == 'N') {
        // Only the last part of the path is kept for this device: "C:\X\PIPE.DAT" becomes
        // "PIPE.DAT".
        size_t cut = path.find_last_of(":\\");
        if (cut != std::string::npos) path = path.substr(cut + 1);
      }
      break;
    case 'P': {
      const uint8_t* port = qn::block_far(qn::Blk::PENVIR) ? qn::penvir::PRINTER_PORT.ptr() : nullptr;
      // The port is read as exactly four characters: "LPT1" becomes "LPT1:", and "PRN " has its
      // blank replaced to give "PRN:". Those forms are what open() recognises as a printer.
      std::string name = port && port[0] != 0 ? std::string(reinterpret_cast<const char*>(port), 4) : "PRN ";
      if (name[3] == ' ')
        name[3] = ':';
      else
        name += ':';
      path = name;
      break;
    }
    default: return df::PCFDF_BAD_DEVICE;
  }

  if (stream != 0) {
    if (!df::is_standard_stream(stream)) {
      // For this device the stream field holds a virtual file's number, not a stdio stream, so it
      // must not reach _FCLOSE.
      if (df::DEVICE.get(e) == 'V') {
        int16_t id = static_cast<int16_t>(stream), vrc = 1;
        VIRTCL(&id, &vrc);
        df::STREAM.set(e, 0);
      } else {
        stream_close(e);
      }
    }
    df::STREAM.set(e, 0);
  }
  // Output bound elsewhere leaves the print job at once: the job ends
  // and the records go where the new definition says.
  if (device != 'P' && df::PRINT_JOB.get(e) == 1) {
    ENDPRINTJOB();
    df::PRINT_JOB.set(e, 0);
  }
  std::memcpy(e + df::DDNAME, ddname, df::DDNAME_BYTES);
  uint32_t keep_stream = 0;
  switch (device) {
    case 'T':
      // SYSIN and SYSPRINT keep the engine's standard streams.
      if (i == df::SYSIN) keep_stream = _STDIN_FOR_DLL();
      if (i == df::SYSPRINT) keep_stream = _STDOUT_FOR_DLL();
      put_text(e + df::NTM_NAME, df::NTM_NAME_BYTES, "TERMINAL", ' ');
      break;
    case 'P':
      put_text(e + df::NTM_NAME, df::NTM_NAME_BYTES, "PRINTER", ' ');
      // Marks the entry as a print job already at definition; close() and a later redefinition
      // look at this mark to end the job.
      df::PRINT_JOB.set(e, 1);
      break;
    default: std::memcpy(e + df::NTM_NAME, ntm, df::NTM_NAME_BYTES); break;
  }
  set_path(e, path);
  // A bad format or disposition is reported in the result but does not stop the definition: the
  // rest is still stored, and a bad disposition replaces the result of a bad format.
  if (format == ' ' || format == 'V' || format == 'F')
    df::RECORD_FORMAT.set(e, format);
  else
    rc = df::PCFDF_BAD_FORMAT;
  if (disp == ' ' || disp == 'N' || disp == 'O' || disp == 'M')
    df::DISPOSITION.set(e, disp);
  else
    rc = df::PCFDF_BAD_DISPOSITION;
  df::RECORD_LENGTH.set(e, lrecl);
  df::STREAM.set(e, keep_stream);
  // Only a terminal bound to a standard stream counts as open at once; other definitions wait for
  // open().
  df::OPEN_STATE.set(e, keep_stream ? (i == df::SYSIN ? df::OPEN_READ : df::OPEN_WRITE) : df::CLOSED);
  df::UPPER_CASE.set(e, static_cast<uint8_t>(upper_flag & 0xFF));
  df::DEVICE.set(e, device);
  df::RESERVED.set(e, static_cast<uint8_t>(clear & 0xFF));
  // A nonzero origin marks the entry as in use and lets _DD2CMS answer for it.
  df::ORIGIN.set(e, 'G');
  if (i == df::SYSIN && device == 'N') {
    // Terminal input and output both go to the pipe.
    uint8_t* out = df::entry(df::SYSPRINT);
    // The whole entry is copied so that both names share path, format and state; then the ddname
    // is put back, or the table would hold SYSIN twice.
    std::memcpy(out, e, df::kEntryBytes);
    put_text(out + df::DDNAME, df::DDNAME_BYTES, "SYSPRINT", ' ');
  }
  return rc;
}

int16_t clear_entry(const uint8_t* ddname) {
  int i = df::find(ddname);
  uint8_t* e = df::entry(i);
  // An unknown ddname makes find return a free entry, and this comparison turns that into a failed
  // delete.
  if (!same_word(e + df::DDNAME, ddname, df::DDNAME_BYTES)) return df::PCFDF_DELETE_FAILED;
  if (df::close(i) != 0) return df::PCFDF_DELETE_FAILED;
  if (i == df::SYSIN || i == df::SYSPRINT) {
    // The two terminal entries go back to the terminal instead of being freed. The hook for SYSIN
    // runs first, while the entry still shows its old definition apart from what close() changed.
    if (i == df::SYSIN && the_area().sysin_reset_hook) the_area().sysin_reset_hook();
    reset_terminal(e, i);
  } else {
    // All zero bytes make the entry free for the next definition.
    std::memset(e, 0, df::kEntryBytes);
  }
  return df::PCFDF_DONE;
}

std::string cm2dos_text(const uint8_t* ntm) {
  std::string out;
  // Plainer than ntm_to_dos: a blank mode adds no directory, no search is made, and a '*' mode is
  // left in the text for CM2DOS to settle.
  char mode = static_cast<char>(ntm[qn::ntmrec::MODE]);
  if (mode == qn::ntmrec::kPathEntry)
    out = path_entry_dir(ntm[qn::ntmrec::MODE_DETAIL]);
  else if (mode != ' ')
    out = std::string(1, mode) + ":";
  size_t n = 0;
  while (n < qn::ntmrec::NAME_BYTES && ntm[n] != ' ' && ntm[n] != 0) out.push_back(static_cast<char>(ntm[n++]));
  const uint8_t* type = ntm + qn::ntmrec::TYPE;
  // The dot and type appear only with a name and a type whose first two bytes are not both blank.
  if (n > 0 && !(type[0] == ' ' && type[1] == ' ')) {
    out.push_back('.');
    out.push_back(static_cast<char>(type[0]));
    for (int k = 1; k < 3 && type[k] != ' '; ++k) out.push_back(static_cast<char>(type[k]));
  }
  return out;
}

}  // namespace

namespace qn::df {

// The area holds the scratch bytes, then the table, then the capture bytes. The functions below
// and the far offsets all follow that order.
uint8_t* area() { return the_area().bytes; }
farptr area_far() { return mkfp(the_area().sel, 0); }
uint8_t* scratch() { return area(); }
uint8_t* table() { return area() + kScratchBytes; }
uint8_t* entry(int i) { return table() + static_cast<uint32_t>(i) * kEntryBytes; }
farptr entry_far(int i) {
  return mkfp(the_area().sel, static_cast<uint16_t>(kScratchBytes + static_cast<uint32_t>(i) * kEntryBytes));
}
uint8_t* capture() { return table() + kTableBytes; }

// Nothing is closed or freed: whatever was still open can no longer be reached through the table.
void forget_streams() {
  for (int i = 0; i < kEntries; ++i) {
    STREAM.set(entry(i), 0);
    STDIO_BUFFER.set(entry(i), 0);
  }
}

void set_sysin_reset_hook(void (*hook)()) { the_area().sysin_reset_hook = hook; }

int find(const uint8_t* given) {
  static_assert(DDNAME_BYTES == sizeof(uint64_t));
  Key key(given, DDNAME_BYTES);
  // The name in capitals once; each entry's eight name bytes are put in
  // capitals together, as one word, and compared with it (this is asked
  // at every record read and write).
  uint64_t name = 0;
  std::memcpy(&name, key.b, sizeof name);
  name = upper_word(name);
  // With that bit set '@' and '`' look alike, though upper_word keeps them apart. The quick test
  // can therefore only rule entries out, and the full comparison decides.
  constexpr uint64_t kCaseBits = 0x2020202020202020ull;
  const uint8_t* first = entry(0);
  for (int i = 0; i < kEntries; ++i) {
    uint64_t e = 0;
    std::memcpy(&e, first + uint32_t(i) * kEntryBytes + DDNAME, sizeof e);
    // Bytes the same in capitals are the same with their 0x20 bits set:
    // the word is put in capitals only when that much holds.
    if ((e | kCaseBits) == (name | kCaseBits) && upper_word(e) == name) return i;
  }
  // A name not found yields a free entry, not an error. Callers that must not mistake it for a
  // definition compare the ddname, or use defined_entry.
  return first_free(" NOT ENOUGH ROOM IN DF TABLE !!");
}

int find_name(const uint8_t* ntm) {
  // The last byte of the name field is left out of the comparison, so names differing only there
  // are the same here.
  for (int i = 0; i < kEntries; ++i)
    if (same_word(entry(i) + NTM_NAME, ntm, NTM_NAME_BYTES - 1)) return i;
  return first_free(" NOT ENOUGH ROOM IN DF TABLE !!\n");
}

bool is_standard_stream(uint32_t stream) {
  return stream != 0 && (stream == _STDIN_FOR_DLL() || stream == _STDOUT_FOR_DLL());
}

bool is_character_device(int i) {
  const uint8_t* e = entry(i);
  uint32_t s = STREAM.get(e);
  if (DEVICE.get(e) == 'V') return false;
  // Asked before the path is looked at, since a standard stream counts as a device whatever path
  // the entry holds.
  if (is_standard_stream(s)) return true;
  // The answer for a path depends on its bytes alone: the last path asked
  // about is kept with its answer (this is asked at every record read).
  static struct {
    bool valid = false;
    bool device = false;
    uint8_t path[DOS_PATH_BYTES];
  } last_path;
  if (last_path.valid && std::memcmp(last_path.path, e + DOS_PATH, DOS_PATH_BYTES) == 0) return last_path.device;
  std::memcpy(last_path.path, e + DOS_PATH, DOS_PATH_BYTES);
  last_path.valid = true;
  last_path.device = false;
  // The last part of the path, read in place.
  const char* text = reinterpret_cast<const char*>(e + DOS_PATH);
  const void* nul = std::memchr(text, 0, DOS_PATH_BYTES);
  const size_t n = nul ? size_t(static_cast<const char*>(nul) - text) : size_t(DOS_PATH_BYTES);
  // Walks back to the last separator: "C:\DEV\CON" gives "CON". Without a separator the drive is
  // dropped below, so "C:CON" gives "CON" too.
  size_t from = n;
  while (from > 0 && text[from - 1] != '\\' && text[from - 1] != '/') --from;
  std::string_view last(text + from, n - from);
  if (last.size() >= 2 && last[1] == ':' && from == 0) last = last.substr(2);
  last_path.device = qn::dos::device_of(last) != qn::dos::Device::None;
  return last_path.device;
}

bool ntm_to_dos(const uint8_t* ntm, std::string* path) {
  std::string out;
  char mode = static_cast<char>(ntm[qn::ntmrec::MODE]);
  if (mode == qn::ntmrec::kPathEntry)
    out = path_entry_dir(ntm[qn::ntmrec::MODE_DETAIL]);
  else if (mode == ' ')
    out = ".\\";
  else
    out = std::string(1, mode) + ":";
  std::string file;
  cms_to_dos(ntm, &file);
  out += file;
  // A '*' mode makes "*:NAME.TYP", which is no real path, so the search is given only "NAME.TYP".
  std::string look = out.size() >= 2 && out[0] == '*' && out[1] == ':' ? out.substr(2) : out;
  std::string found;
  // A file the search finds supplies the whole path. If none is found, the '*' gives way to the
  // current drive, so "*:NAME.TYP" becomes "C:NAME.TYP" on drive C.
  if (qn::search::find(look.c_str(), &found))
    out = found;
  else if (!out.empty() && out[0] == '*')
    out[0] = current_drive_letter();
  // Tested before the copy, since the text and its NUL have to fit the buffer that _CHANGE_FTM
  // then works on in place.
  if (out.size() >= DOS_PATH_BYTES) return false;
  char buffer[DOS_PATH_BYTES];
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  _CHANGE_FTM(buffer);
  *path = buffer;
  return true;
}

int open(int i, const char* mode) {
  uint8_t* e = entry(i);
  // An entry that already has a stream is left as it is and reported as opened, whatever mode is
  // asked for now.
  if (STREAM.get(e) != 0) return 0;
  std::string path = path_of(e);
  std::string m = mode ? std::string(mode).substr(0, 3) : std::string("rb");
  if (m.empty()) m = "rb";
  uint8_t device = DEVICE.get(e);
  // A printer gets no stream: the entry is only marked as a print job, which close() later ends.
  if (path == "PRN:" || path == "LPT1:" || path == "LPT2:") {
    PRINT_JOB.set(e, 1);
  } else {
    PRINT_JOB.set(e, 0);
    if (device == 'N') {
      POPWIN("'N' not a supported device [QRNOPEN]");
    } else if (device == 'V') {
      int16_t vmode = m[0] == 'w' ? 2 : 1, id = 0;
      VIRTOP(path.c_str(), &vmode, &id);
      STREAM.set(e, static_cast<uint16_t>(id));
    } else {
      // A file kept for appending is appended to when it is written; read,
      // it is read.
      if (DISPOSITION.get(e) == 'M' && m[0] == 'w') m[0] = 'a';
      uint32_t s = 0;
      if (path == "CON") {
        // The terminal is the engine's standard input or output; opening
        // the console anew would take the standard output away.
        s = m[0] == 'r' ? _STDIN_FOR_DLL() : _STDOUT_FOR_DLL();
      } else {
        const char* p = DFPATH(path.c_str());
        s = p ? _FOPEN(p, m.c_str()) : 0;
      }
      if (s == 0) {
        // Goes through close() so that a failed entry is left closed, or freed if it has no
        // ddname.
        close(i);
        return 1;
      }
      STREAM.set(e, s);
      if (is_character_device(i)) {
        // A device is left unbuffered so that its output appears at once and its input is not read
        // ahead.
        if (!is_standard_stream(s)) _SETVBUF(s, nullptr, qn::crt::IONBF, 0);
        STDIO_BUFFER.set(e, 0);
      } else {
        if (m.find('a') != std::string::npos) {
          // The first opening, in append mode, creates the file if it is missing. It is opened
          // again as "r+b" because its last byte must be read and perhaps cut off, and "r+b" alone
          // would fail on a missing file.
          stream_close(e);
          const char* p = DFPATH(path.c_str());
          s = p ? _FOPEN(p, "r+b") : 0;
          if (s == 0) {
            close(i);
            return 1;
          }
          STREAM.set(e, s);
          int h = _FILENO(s);
          int32_t n = _FILELENGTH(h);
          // close() ends a written file with the byte 0x1A. Left in place, it would stand between
          // old and new records, so a file of 161 bytes ending in it is cut to 160.
          if (n > 0) {
            uint8_t last = 0;
            if (_FSEEK(s, n - 1, SEEK_SET) == 0 && _FREAD(&last, 1, 1, s) == 1 && last == 0x1A) {
              _FSEEK(s, 0, SEEK_SET);
              _CHSIZE(h, n - 1);
            }
          }
          // This mode does not write at the end by itself, and stdio also requires a seek between
          // the read above and a write.
          _FSEEK(s, 0, SEEK_END);
        }
        uint16_t sel = mem::alloc(kStdioBufferBytes);
        // If no memory is given the stream keeps its own buffering, and the zero in the entry
        // tells stream_close there is nothing to free.
        if (sel != 0) {
          STDIO_BUFFER.set(e, mkfp(sel, 0));
          _SETVBUF(s, reinterpret_cast<char*>(mem::at(mkfp(sel, 0), kStdioBufferBytes)), qn::crt::IOFBF,
                   kStdioBufferBytes);
        }
      }
    }
  }
  OPEN_STATE.set(e, m[0] == 'w' ? OPEN_WRITE : OPEN_READ);
  RECORD_COUNTER.set(e, 0);
  return 0;
}

int close(int i) {
  uint8_t* e = entry(i);
  // A print job has no stream to close, so ending the job is all there is to do, and its result is
  // returned straight away.
  if (PRINT_JOB.get(e) == 1) {
    // The job says itself when its document could not be written.
    int rc = ENDPRINTJOB() != 0 ? 1 : 0;
    PRINT_JOB.set(e, 0);
    return rc;
  }
  PRINT_JOB.set(e, 0);
  // A path entry only holds a directory; closing it must not wipe it, since names may still carry
  // its index.
  if (OPEN_STATE.get(e) == PATH_ENTRY) return 0;
  int rc = 0;
  uint32_t s = STREAM.get(e);
  // The terminal's standard streams are never closed.  A file that SYSIN
  // or SYSPRINT was bound to is, like any other: clearing only its field
  // would leave it open for the rest of the run.
  if (s != 0) {
    if (DEVICE.get(e) == 'V') {
      int16_t id = static_cast<int16_t>(s), vrc = 1;
      VIRTCL(&id, &vrc);
      STREAM.set(e, 0);
    } else if (!is_standard_stream(s)) {
      // The end byte has to go out before the stream is closed, and only to files opened for
      // writing, not to a terminal.
      if (OPEN_STATE.get(e) == OPEN_WRITE && DEVICE.get(e) != 'T') {
        static const uint8_t kEnd = 0x1A;
        _FWRITE(&kEnd, 1, 1, s);
      }
      rc = stream_close(e);
    }
  }
  // An entry without a ddname has no definition worth keeping and becomes free; a named one is
  // only marked closed and can be opened again.
  if (e[DDNAME] == 0) {
    std::memset(e, 0, kEntryBytes);
  } else {
    STREAM.set(e, 0);
    OPEN_STATE.set(e, CLOSED);
  }
  return rc;
}

void report_write_failure(uint8_t* e, int native_errno, uint32_t stream) {
  if (stream == 0) stream = STREAM.get(e);
  // Inserting fails when the stream has been reported already, so a run of failing writes gives
  // one message. A zero stream cannot be tracked and is reported each time.
  if (stream != 0 && !reported_streams().insert(stream).second) return;
  // Without a known error number the text for a general input/output error is used.
  std::string text = "Error writing file " + path_of(e) + ": " + std::strerror(native_errno ? native_errno : EIO);
  qn::console::write(text + "\n\r");
  qn::ending::note_failure();
}

bool refused_to_run(const uint8_t* ntm_name) {
  std::string path;
  // A name that gives no path is not refused here, and neither is one that resolves to a device or
  // to no existing file. Only a file that was found goes on to the check.
  if (ntm_name == nullptr || !ntm_to_dos(ntm_name, &path)) return false;
  const char* found = DFPATH(path.c_str());
  if (found == nullptr) return false;
  qn::dos::Resolved r = qn::dos::resolve(found, qn::dos::Want::Existing);
  if (r.error != 0 || r.device != qn::dos::Device::None || r.native.empty()) return false;
  int32_t number = 0;
  // Two verdicts let the caller go on; each of the others picks its own message number.
  switch (qn::trust::check(r.native)) {
    case qn::trust::Verdict::Trusted:
    case qn::trust::Verdict::Missing: return false;
    case qn::trust::Verdict::NotRegular: number = msgno::NOT_RUN_NOT_REGULAR; break;
    case qn::trust::Verdict::OwnedByOther: number = msgno::NOT_RUN_OTHER_OWNER; break;
    case qn::trust::Verdict::DirectoryShared: number = msgno::NOT_RUN_DIRECTORY_SHARED; break;
  }
  std::string shown = r.dos.empty() ? std::string(found) : r.dos;
  // The shown path is cut to 80 characters before it is copied into the current word, which is
  // blanked to its full length first.
  if (shown.size() > 80) shown.resize(80);
  uint8_t* w = qn::currnt::CURRENT_WORD.ptr();
  std::memset(w, ' ', qn::currnt::CURRENT_WORD.len);
  std::memcpy(w, shown.data(), shown.size());
  qn::currnt::WORD_LENGTH.put(static_cast<int32_t>(shown.size()));
  qn::currnt::MESSAGE_NUMBER.put(number);
  // The word, its length and the message number are all in place before this call.
  ERRMSG(&number);
  qn::currnt::ERROR_FLAG.put(1);
  return true;
}

bool write_failed(uint32_t stream) { return stream != 0 && qn::clib::write_errno(stream) != 0; }

}  // namespace qn::df

QN_EXPORT int32_t DFFIND(const uint8_t* ddname) { return qn::df::find(ddname); }
QN_EXPORT int32_t DFFINDN(const uint8_t* ntm_name) { return qn::df::find_name(ntm_name); }

QN_EXPORT void PCFDF(const uint8_t* ddname, const uint8_t* ntm_name, const uint8_t* record_format,
                     const int16_t* record_length, const uint8_t* disposition,
                     const int16_t* clear_flag, const uint8_t* device, const int16_t* upper_case,
                     int16_t* return_code) {
  static const uint8_t kBlankName[18] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // A clear flag of -1 deletes the definition; any other value goes into the entry with it.
  // Pointers left null take defaults: a blank name, blank codes and zero numbers.
  int16_t clear = clear_flag ? *clear_flag : 0;
  int16_t rc;
  if (ddname == nullptr) {
    rc = df::PCFDF_BAD_DEVICE;
  } else if (clear == -1) {
    rc = clear_entry(Key(ddname, df::DDNAME_BYTES).b);
  } else {
    rc = define(Key(ddname, df::DDNAME_BYTES).b, ntm_name ? ntm_name : kBlankName,
                record_format ? *record_format : ' ',
                record_length ? *record_length : 0, disposition ? *disposition : ' ', clear,
                device ? *device : ' ', upper_case ? *upper_case : 0);
  }
  if (return_code) *return_code = pcfdf_result(rc);
}

QN_EXPORT int32_t QRNOPEN(const int16_t* entry, const char* mode) {
  // A bad entry number counts as a failed opening here, while DFCLOSE treats it as nothing to
  // close and returns 0.
  if (entry == nullptr || *entry < 0 || *entry >= df::kEntries) return 1;
  return df::open(*entry, mode);
}

QN_EXPORT int32_t DFCLOSE(const int16_t* entry) {
  if (entry == nullptr || *entry < 0 || *entry >= df::kEntries) return 0;
  return df::close(*entry);
}

QN_EXPORT const char* DFPATH(const char* dos_path) {
  // The result lives in one static buffer, so the next call overwrites it; callers use or copy it
  // first.
  static char result[129];
  if (dos_path == nullptr) return nullptr;
  std::string in(dos_path);
  std::string out;
  std::string rest = in;
  if (in.size() >= 2 && in[1] == ':') {
    out = in.substr(0, 2);
    rest = in.substr(2);
  }
  int32_t dirlen = PATHLN(in.c_str());
  // A name without a directory is tied to the current one: "X.DAT" becomes ".\X.DAT" and "C:X.DAT"
  // becomes "C:.\X.DAT". The names CON and PRN stay bare.
  bool bare = dirlen == 0 || (dirlen == 2 && out.size() == 2);
  if (bare && in != "CON" && in != "PRN") out += ".\\";
  out += rest;
  // 128 characters and the NUL fill the buffer exactly; anything longer gives a null pointer,
  // which callers must test for.
  if (out.size() > 128) return nullptr;
  std::memcpy(result, out.c_str(), out.size() + 1);
  return result;
}

QN_EXPORT int32_t NTM2DOS(const uint8_t* ntm_name, char* path) {
  std::string p;
  if (ntm_name == nullptr || path == nullptr) return 1;
  if (!df::ntm_to_dos(ntm_name, &p)) {
    path[0] = 0;
    return 1;
  }
  // The caller's buffer needs room for a full path field, since ntm_to_dos allows any path that
  // fits one with its NUL.
  std::memcpy(path, p.c_str(), p.size() + 1);
  return 0;
}

namespace {

// The entry of a defined ddname, -1 when it is not defined.
int defined_entry(const uint8_t* given) {
  if (given == nullptr) return -1;
  Key key(given, df::DDNAME_BYTES);
  const uint8_t* ddname = key.b;
  // Searches like find but never hands out a free entry, so a question about an unknown ddname
  // cannot end the run on a full table.
  for (int i = 0; i < df::kEntries; ++i)
    if (same_word(df::entry(i) + df::DDNAME, ddname, df::DDNAME_BYTES)) return i;
  return -1;
}

}  // namespace

QN_EXPORT void QFDEF(const uint8_t* ddname, int16_t* flag) {
  if (flag) *flag = defined_entry(ddname) >= 0 ? 1 : 0;
}

QN_EXPORT void RDJFCB(const uint8_t* ddname, int16_t* information, int16_t* flag) {
  int i = defined_entry(ddname);
  if (i < 0) {
    if (flag) *flag = 0;
    return;
  }
  const uint8_t* e = df::entry(i);
  if (information) {
    // Three values are written: record format, record length and device. For an undefined ddname
    // they are left untouched, and only the flag tells.
    information[0] = df::RECORD_FORMAT.get(e);
    information[1] = df::RECORD_LENGTH.get(e);
    information[2] = df::DEVICE.get(e);
  }
  if (flag) *flag = 1;
}

QN_EXPORT farptr _RFDEF(const uint8_t* ddname, int16_t* flag) {
  int i = defined_entry(ddname);
  if (flag) *flag = i >= 0 ? 1 : 0;
  // Points into the table itself, so the path read through it changes when the entry is redefined
  // or cleared.
  return i >= 0 ? df::entry_far(i) + df::DOS_PATH : 0;
}

QN_EXPORT int32_t _DD2CMS(const uint8_t* ddname, uint8_t* ntm_name) {
  int i = defined_entry(ddname);
  if (i < 0 || df::ORIGIN.get(df::entry(i)) == 0) return 1;
  if (ntm_name) std::memcpy(ntm_name, df::entry(i) + df::NTM_NAME, df::NTM_NAME_BYTES);
  return 0;
}

QN_EXPORT int32_t _CMS2DOS(const uint8_t* ntm_name, char* out) {
  std::string s;
  if (ntm_name == nullptr) return 0;
  size_t n = cms_to_dos(ntm_name, &s);
  if (out) std::memcpy(out, s.c_str(), s.size() + 1);
  // Counts the dot and a full three-character type whatever the type's real length: "PAYROLL"
  // gives 7 + 4 = 11.
  return static_cast<int32_t>(n + 4);
}

QN_EXPORT void CM2DOS(const uint8_t* ntm_name, char* out) {
  if (out == nullptr) return;
  // The output is a blank-filled field without a NUL, and it stays all blank when there is no name
  // or the path is too long.
  std::memset(out, ' ', df::DOS_PATH_BYTES);
  if (ntm_name == nullptr) return;
  std::string text = cm2dos_text(ntm_name);
  if (!text.empty() && text[0] == '*') {
    // The '*' never reaches the caller: a file that is found gives its path, and otherwise the
    // bare name is used.
    std::string found;
    std::string look = text.size() >= 2 && text[1] == ':' ? text.substr(2) : text;
    if (qn::search::find(look.c_str(), &found))
      text = found;
    else
      text = look;
  }
  // A path filling the field exactly is accepted, because no NUL has to fit.
  if (text.size() > df::DOS_PATH_BYTES) {
    std::string msg = "Path too long: " + text + " [CM2DOS]";
    POPWIN(msg.c_str());
    return;
  }
  std::memcpy(out, text.data(), text.size());
}

QN_EXPORT void DO2CMS(const int16_t* length, const char* path, uint8_t* ntm_name) {
  if (ntm_name == nullptr) return;
  std::memset(ntm_name, ' ', df::NTM_NAME_BYTES);
  if (length == nullptr || path == nullptr || *length <= 0) return;
  std::string p(path, static_cast<size_t>(*length));
  size_t nul = p.find('\0');
  // The length is an upper limit; a NUL inside it ends the path earlier.
  if (nul != std::string::npos) p.resize(nul);
  size_t last = p.find_last_of('\\');
  size_t file_at = 0;
  // "C:\DATA\PAY.MAS" stores "C:\DATA\" as a path entry, puts its index in the mode detail, and
  // leaves name "PAY" and type "MAS". If the directory cannot be stored, the name stays blank.
  if (last != std::string::npos) {
    int index = 0;
    int rc = path_store(p.substr(0, last + 1), &index);
    if (rc != 0) {
      qn::term::write_line(rc == 1 ? " (QRNERROR) MAXIMUM NUMBER OF PATHS EXCEEDED"
                                   : " (QRNERROR) PATH TOO LONG FOR ITS FIELD");
      return;
    }
    ntm_name[qn::ntmrec::MODE] = qn::ntmrec::kPathEntry;
    ntm_name[qn::ntmrec::MODE_DETAIL] = static_cast<uint8_t>(index);
    file_at = last + 1;
  } else if (p.size() >= 2 && p[1] == ':') {
    ntm_name[qn::ntmrec::MODE] = static_cast<uint8_t>(p[0]);
    file_at = 2;
  }
  std::string file = p.substr(file_at);
  // The name ends at the first dot, not the last, and is cut to 8 characters; the type takes at
  // most 3. Unused places keep their blanks.
  size_t dot = file.find('.');
  std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  std::string type = dot == std::string::npos ? std::string() : file.substr(dot + 1, 3);
  std::memcpy(ntm_name, name.data(), name.size() < 8 ? name.size() : 8);
  std::memcpy(ntm_name + 8, type.data(), type.size());
}

QN_EXPORT void PATHST(const char* directory, int16_t* index, int16_t* return_code) {
  int i = 0;
  // A missing directory gives the same code as a full table, 1; the index is written only on
  // success.
  int rc = directory ? path_store(directory, &i) : 1;
  if (rc == 0 && index) *index = static_cast<int16_t>(i);
  if (return_code) *return_code = static_cast<int16_t>(rc);
}

QN_EXPORT void PATHGT(const int16_t* index, char* out) {
  if (index == nullptr || out == nullptr) return;
  // Only the low byte counts, matching the single byte in which a name's mode detail holds the
  // index. An index out of range leaves the output untouched.
  int i = *index & 0xFF;
  if (i < df::kFirstFree || i >= df::kEntries) return;
  std::string dir = path_entry_dir(i);
  std::memcpy(out, dir.c_str(), dir.size() + 1);
}

QN_EXPORT void PATHLK(const int16_t* index) {
  // Sets a mark on the entry, which PATHUL takes off again; an index outside the free range is
  // ignored.
  if (index && *index >= df::kFirstFree && *index < df::kEntries) df::LOCK_FLAG.set(df::entry(*index), 1);
}

QN_EXPORT void PATHUL(const int16_t* index) {
  if (index && *index >= df::kFirstFree && *index < df::kEntries) df::LOCK_FLAG.set(df::entry(*index), 0);
}

// Takes its two arguments and does nothing, so a stored path entry stays in the table after this
// call.
QN_EXPORT void PATHCL(const void*, const void*) {}
