// The terminal text tables (QNVTBIN.BIN), the MASTERBIN reader that finds
// them, and QWTERM's file search.
//
// QNVTBIN.BIN (at most 5000 bytes are read; words little-endian, offsets
// from the start of the file):
//
//   0   "vt text signature  1-27-92     "   31 bytes
//   31  any byte
//   32  word x 5    offset of the table of list 0 .. 4
//   ..  a list's table: one word per text, the text's offset
//   ..  the texts, each ended by NUL
//
// Every offset is checked against the bytes actually read, and every text
// must have its NUL inside them; a file that breaks either is treated as
// one of the wrong signature.  The text pointers point into the library's
// own buffer.
//
// QNQRNBIN.BIN: " MASTERBIN 1.0  " (16 bytes), the member count (word at
// 16), 2 bytes, then 26-byte entries: the name (12 bytes, upper case, NUL
// padded), the size (word at 14), the data's file offset (32 bits at 18).
#include "qn/term_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/term_record.h"
#include "qn/win.h"
#include "qn/zrahost.h"

namespace qn::term {
namespace {

// Null means no session, and archive_block() then falls back to own_block(). The pointer is stored
// bare, so the record must outlive its use here.
uint8_t* g_record = nullptr;

// QWTERM's own archive block, for callers that give none.
uint8_t* own_block() {
  static uint8_t block[archive::BYTES] = {};
  static bool filled = false;
  if (!filled) {
    block[archive::BOX_FOREGROUND] = 7;
    block[archive::BOX_BACKGROUND] = 1;
    block[archive::TEXT_FOREGROUND] = 15;
    block[archive::TEXT_BACKGROUND] = 4;
    block[archive::MENU_FOREGROUND] = 7;
    block[archive::MENU_BACKGROUND] = 1;
    block[archive::HIGHLIGHT_FOREGROUND] = 15;
    block[archive::HIGHLIGHT_BACKGROUND] = 4;
    filled = true;
  }
  return block;
}

// The texts pointers aim into buffer, so whoever refills buffer must rebuild them before setting
// loaded.
struct Tables {
  uint8_t buffer[kTextBufferBytes + 1] = {};
  const char* texts[kTextLists][59] = {};
  bool loaded = false;
};

Tables& tables() {
  static Tables t;
  return t;
}

constexpr char kArchiveName[] = "QNQRNBIN.BIN";
constexpr char kArchiveSignature[] = " MASTERBIN 1.0  ";
constexpr uint32_t kHeaderBytes = 20, kEntryBytes = 26, kNameBytes = 12;

uint16_t word_of(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// DOSREAD can succeed with fewer bytes at the end of the file, so the count is compared as well.
bool read_exact(uint16_t h, uint8_t* p, uint16_t n) {
  uint16_t got = 0;
  return DOSREAD(h, p, n, &got) == 0 && got == n;
}

bool seek_to(uint16_t h, uint32_t at) {
  uint32_t now = 0;
  return at <= 0x7FFFFFFF && DOSCHGFILEPTR(h, static_cast<int32_t>(at), 0, &now) == 0 && now == at;
}

// The result is 32 bits wide so that -1 stays distinct from a 16-bit handle; callers take values
// above 0 as open.
int32_t open_existing(const char* path, uint16_t mode) {
  uint16_t h = 0, action = 0;
  if (DOSOPEN(path, &h, &action, 0, 0, 0x01, mode, 0) != 0) return -1;
  return h;
}

// Zeroing the handle makes the next from_archive() open the archive again and a second drop do
// nothing.
void drop_archive(uint8_t* block) {
  const int16_t h = archive::HANDLE.get(block);
  if (h > 0) DOSCLOSE(static_cast<uint16_t>(h));
  archive::HANDLE.set(block, 0);
}

// NotFound sends load_binary_table() on to a loose file. Failed means the member is listed but its
// data cannot be read, which ends the search.
enum class Look { Loaded, NotFound, Failed };

// On success, and when the name is not listed, the handle stays open in the block, so the next
// lookup just seeks back to the start. The first entry with the name wins, and *got is set for
// Loaded alone.
Look from_archive(const uint8_t* name, uint8_t* buffer, uint16_t size, uint16_t* got) {
  uint8_t* block = archive_block();
  int32_t h = archive::HANDLE.get(block);
  // A handle that no longer moves is not ours to trust: open afresh.
  if (h > 0 && !seek_to(static_cast<uint16_t>(h), 0)) {
    archive::HANDLE.set(block, 0);
    h = 0;
  }
  if (h <= 0) {
    const std::string path = find_file(kArchiveName);
    if (path.empty()) return Look::NotFound;
    h = open_existing(path.c_str(), 0);
    if (h <= 0) return Look::NotFound;
    archive::HANDLE.set(block, static_cast<int16_t>(h));
  }
  const uint16_t handle = static_cast<uint16_t>(h);
  uint8_t header[kHeaderBytes];
  if (!read_exact(handle, header, kHeaderBytes) || std::memcmp(header, kArchiveSignature, 16) != 0) {
    drop_archive(block);
    return Look::NotFound;
  }
  const uint16_t count = word_of(header + 16);
  for (uint16_t k = 0; k < count; ++k) {
    uint8_t entry[kEntryBytes];
    if (!read_exact(handle, entry, kEntryBytes)) {
      drop_archive(block);
      return Look::NotFound;
    }
    // All 12 bytes count, padding included, so name must come upper case and NUL padded, as
    // load_binary_table() builds it.
    if (std::memcmp(entry, name, kNameBytes) != 0) continue;
    const uint16_t member = word_of(entry + 14);
    // The top byte is cast before its shift, since 0x80 and above shifted by 24 would not fit an
    // int. Bytes 00 10 02 00 give 0x00021000.
    const uint32_t offset = static_cast<uint32_t>(entry[18] | entry[19] << 8 | entry[20] << 16) |
                            static_cast<uint32_t>(entry[21]) << 24;
    // Must come before the read, which would otherwise run past the caller's buffer.
    if (member > size) {
      file_message("Bin File Is Too Big For Buffer");
      drop_archive(block);
      return Look::NotFound;
    }
    if (!seek_to(handle, offset) || !read_exact(handle, buffer, member)) {
      drop_archive(block);
      return Look::Failed;
    }
    *got = member;
    return Look::Loaded;
  }
  return Look::NotFound;
}

// Fills the text pointers from `n` bytes in the buffer; false when an
// offset or a text lies outside them.
bool point_texts(Tables& t, uint32_t n) {
  if (n < 32 + 2 * kTextLists) return false;
  for (int l = 0; l < kTextLists; ++l) {
    const uint32_t table = word_of(t.buffer + 32 + 2 * l);
    // The 32-bit sum keeps an offset near 65535 from wrapping round and passing the test.
    if (table + 2u * static_cast<uint32_t>(kTextCounts[l]) > n) return false;
    for (int e = 0; e < kTextCounts[l]; ++e) {
      const uint32_t at = word_of(t.buffer + table + 2 * e);
      // The search for the NUL ends at n, because zeros in the buffer behind the bytes read would
      // pass for one.
      if (at >= n || std::memchr(t.buffer + at, 0, n - at) == nullptr) return false;
      t.texts[l][e] = reinterpret_cast<const char*>(t.buffer + at);
    }
  }
  return true;
}

// Shared end of both loaders: -1 for no bytes, -2 for a file that fails the checks, 0 when ready.
// point_texts() may have filled some pointers before failing, so that path clears them all.
int16_t check_loaded(Tables& t, uint32_t n) {
  if (n < 1) {
    file_message("Unable to locate QNVTBIN.BIN");
    return -1;
  }
  if (n < 31 || std::memcmp(t.buffer, kTextSignature, 31) != 0 || !point_texts(t, n)) {
    for (auto& list : t.texts) std::fill(std::begin(list), std::end(list), nullptr);
    file_message(" Bad or Out of Date QNVTBIN.BIN");
    return -2;
  }
  t.loaded = true;
  return 0;
}

// The extension may stand anywhere in the name, so X.BIN.OLD counts as well.
bool has_suffix_of_load_files(const std::string& upper) {
  for (const char* s : {".EXE", ".ERR", ".KB2", ".BIN"})
    if (upper.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace

void set_session_record(uint8_t* record) { g_record = record; }
uint8_t* session_record() { return g_record; }

uint8_t* archive_block() {
  if (g_record) {
    const farptr block = termrec::ARCHIVE_BLOCK.get(g_record);
    if (block != 0) {
      if (uint8_t* p = mem::ptr(block, archive::BYTES)) return p;
    }
  }
  return own_block();
}

// foreground is an index whose background byte lies two further on. own_block()'s menu colours 7
// and 1 give 0x17, or 0x1F when intense.
uint8_t archive_attribute(uint32_t foreground, bool intense) {
  const uint8_t* b = archive_block();
  const uint8_t attribute = static_cast<uint8_t>((b[foreground] & 0x0F) | (b[foreground + 2] & 0x0F) << 4);
  return intense ? static_cast<uint8_t>(attribute | 0x08) : attribute;
}

void file_message(const char* message) {
  qn::ui::message_box(qn::win::focus(), message, "", qn::ui::MB_OK | qn::ui::MB_ICONHAND | qn::ui::MB_SYSTEMMODAL);
}

// A failure is not remembered: the next call reads the file again.
int16_t load_text_tables() {
  Tables& t = tables();
  if (t.loaded) return 0;
  const uint16_t n = load_binary_table("QNVTBIN.BIN", t.buffer, kTextBufferBytes);
  return check_loaded(t, n);
}

// Earlier tables are dropped even when the new bytes prove bad. The bytes are copied, and those
// past kTextBufferBytes are cut off.
int16_t take_text_tables(const uint8_t* bytes, uint16_t size) {
  Tables& t = tables();
  t.loaded = false;
  const uint16_t n = std::min(size, kTextBufferBytes);
  std::memset(t.buffer, 0, sizeof t.buffer);
  if (n) std::memcpy(t.buffer, bytes, n);
  return check_loaded(t, n);
}

// Gives an empty string rather than null, so callers can measure the result without a test.
const char* text(int list, int entry) {
  const Tables& t = tables();
  if (!t.loaded || list < 0 || list >= kTextLists || entry < 0 || entry >= kTextCounts[list]) return "";
  return t.texts[list][entry];
}

void forget_text_tables() {
  Tables& t = tables();
  t.loaded = false;
  for (auto& list : t.texts) std::fill(std::begin(list), std::end(list), nullptr);
}

// Tries the archive, then a loose file; 0 after a message means neither gave data. A loose file
// longer than size is cut to size.
uint16_t load_binary_table(const char* name, uint8_t* buffer, uint16_t size) {
  // Two zero bytes beyond the name let field serve both as the padded archive key and as a
  // NUL-ended string.
  uint8_t field[kNameBytes + 2] = {};
  for (uint32_t i = 0; name && i < kNameBytes && name[i]; ++i) {
    if (name[i] == ' ') break;
    field[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
  }
  uint16_t got = 0;
  Look look = from_archive(field, buffer, size, &got);
  if (look == Look::NotFound) {
    const std::string path = find_file(reinterpret_cast<const char*>(field));
    const int32_t h = path.empty() ? -1 : open_existing(path.c_str(), 0);
    if (h > 0) {
      uint16_t n = 0;
      if (DOSREAD(static_cast<uint16_t>(h), buffer, size, &n) == 0 && n > 0) {
        got = n;
        look = Look::Loaded;
      }
      DOSCLOSE(static_cast<uint16_t>(h));
    }
  }
  if (look != Look::Loaded) {
    file_message(("ERROR: Missing " + std::string(reinterpret_cast<const char*>(field))).c_str());
    return 0;
  }
  return got;
}

// Returns static storage that the next call overwrites; an empty string means not found.
const char* find_file(const char* name) {
  static char found[kPathBytes];
  found[0] = 0;
  if (!name || !*name) return found;
  const int32_t h = open_existing(name, 0);
  if (h > 0) {
    DOSCLOSE(static_cast<uint16_t>(h));
    const std::string path = qn::dos::absolute(name);
    if (!path.empty() && path.size() < kPathBytes) std::memcpy(found, path.c_str(), path.size() + 1);
    return found;
  }
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* const load_list[] = {"QRNLOAD", "QRNPATH", "PATH"};
  const char* const ex_list[] = {"QRNEX", "QRNPATH", "PATH"};
  const char* const* list = has_suffix_of_load_files(upper) ? load_list : ex_list;
  for (int i = 0; i < 3; ++i) {
    if (DOSSEARCHPATH(2, list[i], name, found, kPathBytes) == 0 && found[0]) return found;
    found[0] = 0;
    // With QRNPATH set, PATH is not searched even when the file was not found through QRNPATH.
    if (std::strcmp(list[i], "QRNPATH") == 0 && std::getenv("QRNPATH")) break;
  }
  return found;
}

// path must hold kPathBytes: its last byte is set to NUL, and a path found by the search replaces
// the name once it has opened.
int32_t open_with_search(char* path, uint16_t open_mode) {
  if (!path) return -1;
  path[kPathBytes - 1] = 0;
  const int32_t h = open_existing(path, open_mode);
  if (h > 0) return h;
  const char* found = find_file(path);
  if (!found[0]) return -1;
  const int32_t g = open_existing(found, open_mode);
  if (g > 0) std::memcpy(path, found, std::strlen(found) + 1);
  return g > 0 ? g : -1;
}

void close_archive() { drop_archive(archive_block()); }

}  // namespace qn::term
