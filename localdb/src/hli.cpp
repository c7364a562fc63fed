// The HLI's frame: the file entries and the handle table's slots, an
// FCB's state moved between the blocks and its save area, the checks of
// the fields the library gave an FCB, the page store, the trace record,
// and the reset and the memory-fault end of a call.  The open is in
// hli_open.cpp, the commands in hli_commands.cpp.  See qn/dbeng/hli.h.
#include "qn/dbeng/hli.h"

#include "hli_parts.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/hlicm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/passcm.h"
#include "qn/bytes.h"
#include "qn/dbeng/fcv.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/utility.h"
#include "qn/dbfile/dba.h"
#include "qn/dbfile/local_sink.h"
#include "qn/dbfile/master.h"
#include "qn/dbfile/setup.h"
#include "qn/dbfile/store.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/records.h"
#include "qn/dbfile/walk.h"
#include "qn/dbfile/screen.h"
#include "qn/dosname.h"
#include "qn/global.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"

namespace qn::dbeng {

using namespace hli_parts;

namespace hli_parts {

LinktUse linkt_use_of_setup(const uint8_t* linkt) {
  constexpr uint32_t kSpareWords = 16;
  LinktUse u;
  uint32_t entries = 0;
  for (uint32_t v = 1; v <= linkt::MAX_SEGMENTS; ++v)
    if (ld<int16_t>(linkt + linkt::position_offset(v) + linkt::POSITION_FIRST_SLOT) != 0) entries = v;
  if (entries == 0 || entries >= linkt::MAX_SEGMENTS) return u;
  const int path_end = ld<int16_t>(linkt + linkt::position_offset(entries) + linkt::POSITION_FIRST_SLOT);
  if (path_end < 1 || uint32_t(path_end) + kSpareWords > linkt::MAX_PATH_WORDS) return u;
  u.position_bytes = linkt::POSITION_BYTES * (entries + 1);
  u.words = uint32_t(path_end) + kSpareWords;
  u.whole = false;
  u.small = u.position_bytes <= SMALL_POSITION_BYTES && 2 * u.words <= SMALL_PATH_BYTES &&
            4 * u.words <= SMALL_POINTER_BYTES;
  return u;
}

// The DOS files of the database pages, by name-type-mode name.
std::string page_file_path(const uint8_t* ntm) {
  std::string p;
  if (std::isalpha(ntm[16])) p = std::string(1, char(ntm[16])) + ":";
  for (int k = 0; k < 8 && ntm[k] != ' ' && ntm[k] != 0; ++k) p += char(ntm[k]);
  if (p.empty() || p.back() == ':') return "";
  std::string type;
  for (int k = 8; k < 11 && ntm[k] != ' ' && ntm[k] != 0; ++k) type += char(ntm[k]);
  if (type.empty()) type = "QRN";
  p += "." + type;
  return native_path(p, true);
}

Store& make_store() {
  static Store s;
  g_store = &s;
  return s;
}

bool file_exists(const uint8_t* ntm) {
  std::string p = page_file_path(ntm);
  return !p.empty() && ::access(p.c_str(), F_OK) == 0;
}

// ---------------------------------------------------------------------------
// The trace record.

void put_number(uint8_t* at, int32_t v) {
  int16_t n = v < 0 || v >= 10000 ? int16_t(-1) : int16_t(v);
  char t[4];
  NUMTXT(&n, t);
  std::memcpy(at, t, size_t(numtxt_width(n)));
}

void write_trace_line(const uint8_t* rec, int16_t n) {
  static const uint8_t dd[8] = {'H', 'L', 'I', 'P', 'R', 'I', 'N', 'T'};
  if (!UDEFD(dd)) {
    uint8_t name[18];
    std::memcpy(name, "HLIPRINTLISTING   ", 18);
    // Disposition M: every record is appended, also after SAV closed the
    // unit.
    UDEFINE(dd, name, 'V', 0, 'M', 0, 'N', 1);
  }
  UPUTREC(n, dd, rec);
}

// Which columns a command fills: NEWSEG, TARGET, ANCHOR, NTEST.
struct TraceCols {
  bool newseg, target, anchor, ntest;
};
TraceCols cols_of(std::string_view w) {
  if (w == "NEX " || w == "FST ") return {true, true, true, true};
  if (w == "CHA " || w == "NXP " || w == "FSP " || w == "NXD ") return {true, true, false, true};
  if (w == "INP " || w == "NXK ") return {true, true, false, false};
  if (w == "DEL ") return {false, true, false, false};
  if (w == "RD  ") return {true, false, false, false};
  return {false, false, false, false};
}

void trace_record(const uint8_t* fcb, std::string_view word, int32_t count, void* const* args) {
  uint8_t* h = hlicm();
  uint8_t rec[104];
  if (ld<int32_t>(h + HLICM_TRACE_PENDING) == 1) {
    st<int32_t>(h + HLICM_TRACE_PENDING, 0);
    static const char kHeader[] =
        "  CMD   FILENAME          STATUS     NEWSEG    TARGET   ANCHOR  NTEST  USERID   REF NUMB     TIME";
    blanks(rec, 104);
    write_trace_line(rec, 104);
    blanks(rec, 104);
    std::memcpy(rec, kHeader, sizeof kHeader - 1);
    write_trace_line(rec, 104);
    blanks(rec, 104);
    write_trace_line(rec, 104);
  }
  blanks(rec, 104);
  std::memcpy(rec + 2, word.data(), 4);
  std::memcpy(rec + 8, fcb, 18);
  put_number(rec + 29, ld<int32_t>(fcb + FCB_STATUS));
  TraceCols c = cols_of(word);
  auto arg = [&](int n) -> const uint8_t* {  // HLICT1 argument n (4..11) when given
    return n - 1 <= count && args && args[n - 4] ? static_cast<const uint8_t*>(args[n - 4]) : nullptr;
  };
  if (c.newseg) std::memcpy(rec + 37, fcb + FCB_NEWSEG, 8);
  if (c.target) {
    const uint8_t* t = arg(word == "DEL " ? 4 : 5);
    if (t) std::memcpy(rec + 47, t, 8);
  }
  if (c.anchor)
    if (const uint8_t* a = arg(6)) std::memcpy(rec + 56, a, 8);
  if (c.ntest) {
    int n = word == "NXP " || word == "FSP " || word == "CHA " ? 7 : 7;
    if (word == "NXP " || word == "FSP ") n = 6;
    if (const uint8_t* t = arg(n)) put_number(rec + 66, ld<int32_t>(t));
  }
  std::memcpy(rec + 71, fcb + FCB_USERID, 8);
  // Call number, time of day on a 12-hour clock, page number, edited by
  // the library's FORMAT editor.
  uint8_t d[4], t[4];
  char dt[8], tt[8];
  DOSDATE(d, t, dt, tt);
  int hour = t[3];
  int32_t page = ld<int32_t>(B(LocalBlock::FILSTS) + 4);
  int32_t cells[6] = {g_call_number % 100000000, hour == 0 ? 12 : hour > 12 ? hour - 12 : hour, t[2], t[1], 0,
                      page < 0 || page > 99999 ? 0 : page};
  std::memcpy(&cells[4], hour >= 12 ? "PM  " : "AM  ", 4);
  static const uint8_t kTimeFormat[] = "(I8L,2X,I2,1H:,I2L,1H:,I2L,A2,7HPAGE = ,I5L)";
  const int16_t cell_count = 6;
  int16_t length = 0, mode = 0;
  char text[64];
  std::memset(text, ' ', sizeof text);
  fcv::convert(&cell_count, cells, &length, reinterpret_cast<uint8_t*>(text), kTimeFormat, &mode);
  if (word == "RD  ")
    std::memcpy(rec + 47, text + 20, 12);
  std::memcpy(rec + 80, text, 20);
  for (auto& ch : rec)
    if (ch < ' ') ch = ' ';
  write_trace_line(rec, 104);
}

// ---------------------------------------------------------------------------
// State of an FCB between calls.

uint8_t* save_area(const uint8_t* fcb) {
  uint32_t fp = ld<uint32_t>(fcb + FCB_SAVE_AREA);
  uint32_t need = uint32_t(std::max(0, ld<int32_t>(fcb + FCB_SAVE_BYTES)));
  if (!fp || !mem::valid(uint16_t(fp >> 16)) || mem::size(uint16_t(fp >> 16)) < need) return nullptr;
  return mem::ptr(fp, need);
}

FileEntry* file_of(const uint8_t* fcb) {
  int32_t f = ld<int32_t>(fcb + FCB_FILE_NUMBER);
  if (f < 1 || f > MAX_FILES || !g_files[f - 1].in_use()) return nullptr;
  return &g_files[f - 1];
}

// The segments of the loaded file (the shared words beyond them are 0).
uint32_t shared_slots() {
  const int n = ld<int16_t>(B(LocalBlock::LEVCM));
  return uint32_t(std::clamp<int>(n, 0, int(SHARED_SLOTS)));
}

void save_state(const uint8_t* fcb, uint8_t* s, FileEntry* f) {
  if (!s) s = save_area(fcb);
  if (!s) return;
  int32_t rec = ld<int32_t>(fcb + FCB_RECORD_BYTES), room = ld<int32_t>(fcb + FCB_LAYOUT_BYTES);
  const uint8_t* linkt = B(LocalBlock::LINKT);
  const int32_t slot = ld<int32_t>(hlicm() + HLICM_CURRENT);
  const LinktUse use = slot >= 1 && slot <= MAX_FCBS && !g_layout_unsaved ? g_linkt_use[slot - 1] : LinktUse{};
  if (use.whole) {
    std::memcpy(s + SAVE_LINKT, linkt, 3120);
  } else if (use.small) {
    std::memcpy(s + SAVE_LINKT, linkt, SMALL_POSITION_BYTES);
    std::memcpy(s + SAVE_LINKT + linkt::PATH_LIST_BASE, linkt + linkt::PATH_LIST_BASE, SMALL_PATH_BYTES);
    std::memcpy(s + SAVE_LINKT + linkt::POINTER_WORD_BASE, linkt + linkt::POINTER_WORD_BASE, SMALL_POINTER_BYTES);
  } else {
    move_bytes(s + SAVE_LINKT, linkt, use.position_bytes);
    move_bytes(s + SAVE_LINKT + linkt::PATH_LIST_BASE, linkt + linkt::PATH_LIST_BASE, 2 * use.words);
    move_bytes(s + SAVE_LINKT + linkt::POINTER_WORD_BASE, linkt + linkt::POINTER_WORD_BASE, 4 * use.words);
  }
  move_bytes(s + SAVE_FIXED, B(LocalBlock::DATREC), size_t(rec));
  if (g_layout_unsaved) {
    std::memcpy(s + SAVE_BITMAP, B(LocalBlock::SHOW) + SHOW_BITMAP, BITMAP_BYTES);
    std::memcpy(s + SAVE_FIXED + rec, B(LocalBlock::SHOW), size_t(room));
    g_layout_unsaved = false;
  }
  if (!f) f = file_of(fcb);
  if (f && f->shared_words) {
    uint8_t* shared = f->shared_words;
    for (uint32_t k = 0, n = shared_slots(); k < n; ++k)
      st<int32_t>(shared + SHARED_SLOT_BYTES * k, ld<uint16_t>(linkt + LINKT_ENTRY_BYTES * k + LINKT_LAST_PAGE));
  }
}

// The shared words of the FCB's file into the link table.
void load_shared_words(const uint8_t* fcb) {
  FileEntry* f = file_of(fcb);
  if (!f || !f->shared_words) return;
  const uint8_t* shared = f->shared_words;
  uint8_t* linkt = B(LocalBlock::LINKT);
  for (uint32_t k = 0, n = shared_slots(); k < n; ++k)
    st<uint16_t>(linkt + LINKT_ENTRY_BYTES * k + LINKT_LAST_PAGE, uint16_t(ld<int32_t>(shared + SHARED_SLOT_BYTES * k)));
}

bool restore_state(const uint8_t* fcb) {
  uint8_t* s = save_area(fcb);
  FileEntry* f = file_of(fcb);
  if (!s || !f || !f->image) return false;
  int32_t rec = ld<int32_t>(fcb + FCB_RECORD_BYTES), room = ld<int32_t>(fcb + FCB_LAYOUT_BYTES);
  std::memcpy(B(LocalBlock::LINKT), s + SAVE_LINKT, 3120);
  std::memcpy(B(LocalBlock::SHOW) + SHOW_BITMAP, s + SAVE_BITMAP, BITMAP_BYTES);
  std::memcpy(B(LocalBlock::DATREC), s + SAVE_FIXED, size_t(rec));
  std::memcpy(B(LocalBlock::SHOW), s + SAVE_FIXED + rec, size_t(room));
  const uint8_t* img = mem::ptr(f->image, uint32_t(f->recdes_bytes + f->levcm_bytes));
  std::memcpy(B(LocalBlock::RECDES), img, size_t(f->recdes_bytes));
  std::memcpy(B(LocalBlock::LEVCM), img + f->recdes_bytes, size_t(f->levcm_bytes));
  g_layout_unsaved = false;
  forget_answer_plan();
  load_shared_words(fcb);
  return true;
}

// Checks the library's fields of an FCB against what the library gave it:
// a caller that wrote into them gets 762, never a wild access.
// Answers its save area, or nullptr; slot: the slot whose handle and save
// area the FCB shows.
uint8_t* fcb_sane(const uint8_t* fcb, int slot, FileEntry** file) {
  if (ld<int32_t>(fcb + FCB_FIXED_BYTES) != SAVE_FIXED) return nullptr;
  int32_t rec = ld<int32_t>(fcb + FCB_RECORD_BYTES), room = ld<int32_t>(fcb + FCB_LAYOUT_BYTES);
  if (rec < 0 || rec > 12396 || room < 0 || room > 6004) return nullptr;
  if (ld<int32_t>(fcb + FCB_SAVE_BYTES) != SAVE_FIXED + rec + room) return nullptr;
  FileEntry* f = file_of(fcb);
  if (!f || ld<int32_t>(fcb + FCB_RECDES_BYTES) != f->recdes_bytes ||
      ld<int32_t>(fcb + FCB_LEVCM_BYTES) != f->levcm_bytes)
    return nullptr;
  if (ld<int32_t>(fcb + FCB_SAVE_BYTES) != g_slot_bytes[slot - 1]) return nullptr;
  *file = f;
  return g_slot_native[slot - 1];
}

int16_t fd16(const uint8_t* recdes, int field, uint32_t at) {
  return ld<int16_t>(recdes + RECDES_DESCRIPTORS + FD * uint32_t(field - 1) + at);
}
const uint8_t* fd(const uint8_t* recdes, int field) { return recdes + RECDES_DESCRIPTORS + FD * uint32_t(field - 1); }

// The default answer layout: every layout-eligible field.
void default_layout(FileEntry& f) {
  const uint8_t* r = B(LocalBlock::RECDES);
  int32_t own = std::clamp(ld<int32_t>(r + RECDES_OWN_FIELDS), 0, ld<int32_t>(r + RECDES_FIELDS));
  if (own == 0) own = ld<int32_t>(r + RECDES_FIELDS);
  f.layout_room = std::max(4 * own + 4, 224);
  f.default_layout.assign(size_t(f.layout_room), 0);
  int32_t offset = 0, pairs = 0;
  for (int i = 1; i <= own; ++i) {
    if (fd(r, i)[FD_FORMAT] == '7' && fd(r, i)[FD_FORMAT + 1] == '2') continue;
    if (fd16(r, i, FD_TYPE) == 3 && offset % 8 != 0) offset += 4;
    st<int16_t>(f.default_layout.data() + SHOW_PAIRS + 4 * uint32_t(pairs), int16_t(i));
    st<int16_t>(f.default_layout.data() + SHOW_PAIRS + 4 * uint32_t(pairs) + 2, int16_t(offset));
    offset += 4 * fd16(r, i, FD_WORDS);
    ++pairs;
  }
  st<int32_t>(f.default_layout.data() + SHOW_WORDS, 2 * pairs);
  f.answer_length = offset;
}

int32_t record_bytes() {
  const uint8_t* r = B(LocalBlock::RECDES);
  int32_t n = ld<int32_t>(r + RECDES_FIELDS);
  int32_t end = 0;
  for (int i = 1; i <= n; ++i) end = std::max<int32_t>(end, fd16(r, i, FD_OFFSET));
  return std::min<int32_t>(end + 4, 12396);
}

// Claims go through the DOS file table as well: while this process holds a
// file's claim no other changes it, and a look-up's repairs may wait for
// the next write-back.
void claim_taken(const dbfile::Claim& c) {
  if (c.fd >= 0) pages().files.claim(c.dev, c.ino, c.locked);
}
void let_go(dbfile::Claim& c) {
  if (c.fd >= 0) pages().files.unclaim(c.dev, c.ino);
  dbfile::release_claim(&c);
}

// Forgets every page the pool and the store hold for the files (all written
// back already, or of an open that failed): the file entries may serve
// another file next.
void forget_pages() {
  const dbfile::Pool& pool = pages().store.pool();
  for (int slot_no = 1; slot_no <= pool.layout().slots; ++slot_no) pool.forget(slot_no);
  pages().store.drop_deferred();
}

void release(int f) {
  FileEntry& e = g_files[f - 1];
  if (e.users > 0) return;
  if (e.image_handle) global::free(e.image_handle);
  let_go(e.claim);
  e = FileEntry{};
}

// The written pages of every file this process changes reach the disk,
// and the run markers take the count of calls; 0, or WRITE_FAILED.
int32_t sync_changed_files() {
  int32_t status = 0;
  for (FileEntry& e : g_files) {
    if (e.claim.fd < 0) continue;
    if (dbfile::sync_data(e.claim.fd) != 0) {
      status = dbfile::WRITE_FAILED;
      continue;
    }
    dbfile::note_checkpoint(&e.claim, long(g_call_number));
  }
  return status;
}

void end_open(uint8_t* fcb, int32_t s) {
  st<int32_t>(fcb + FCB_STATUS, s);
  trace(fcb, "OPN ", 0, nullptr);
}

}  // namespace hli_parts

void hli_reset() {
  for (int f = 1; f <= MAX_FILES; ++f) {
    g_files[f - 1].users = 0;
    release(f);
  }
  uint8_t* h = hlicm();
  if (h) std::memset(h, 0, 1040);
  std::memset(g_slot_save, 0, sizeof g_slot_save);
  std::memset(g_slot_native, 0, sizeof g_slot_native);
  std::memset(g_slot_bytes, 0, sizeof g_slot_bytes);
  std::memset(g_slot_writes, 0, sizeof g_slot_writes);
  std::memset(g_walk_kept, 0, sizeof g_walk_kept);
}

void hli_fault(uint8_t* fcb) {
  if (detail::started_frame != nullptr)
    if (uint8_t* h = hlicm()) st<int32_t>(h + HLICM_CURRENT, 0);
  set_status(msgno::MEMORY_FAULT);
  if (!fcb) return;
  st<int32_t>(fcb + FCB_STATUS, msgno::MEMORY_FAULT);
  st<int32_t>(fcb + FCB_DELIVERED, 0);
}

}  // namespace qn::dbeng
