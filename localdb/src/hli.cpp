// HLIOPN and HLICT1: the FCB's file view, its save area and the file image
// blocks, the command frame, the commands and the trace record.  See
// qn/dbeng/hli.h.
#include "qn/dbeng/hli.h"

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

namespace {

using dbfile::Blocks;

// HLICM positions (qn/blocks/hlicm.h).
constexpr uint32_t HLICM_HANDLES = hlicm::HANDLES.base;  // 256 x 4, slot s at 4(s - 1)
constexpr uint32_t HLICM_CURRENT = hlicm::CURRENT_SLOT.off;
constexpr uint32_t HLICM_COUNT = hlicm::FCB_COUNT.off;
constexpr uint32_t HLICM_INITIALISED = hlicm::INITIALISED.off;
constexpr uint32_t HLICM_TRACE_PENDING = hlicm::TRACE_HEADER_PENDING.off;

// BINS: the load-mode word.
constexpr uint32_t BINS_LOAD_MODE = 812;

// RECDES: field count, layout-eligible count, descriptors at 56 + 72(n-1).
constexpr uint32_t RECDES_FIELDS = 0;
constexpr uint32_t RECDES_OWN_FIELDS = 4;
constexpr uint32_t RECDES_DBA_LINE = 24;
constexpr uint32_t RECDES_FILE_NAME = 28;
constexpr uint32_t RECDES_DESCRIPTORS = 56;
constexpr uint32_t FD = 72;
// Descriptor positions.
constexpr uint32_t FD_NAME = 0, FD_ALIAS = 12, FD_FORMAT = 24, FD_SEGMENT = 40, FD_TYPE = 42, FD_STORED = 46,
                   FD_WORDS = 48, FD_OFFSET = 58;

// LEVCM: segment count at 0, entries of 48 bytes from 12.
constexpr uint32_t LV_BASE = 12, LV_BYTES = 48;
constexpr uint32_t LV_PARENT = 2, LV_TYPE = 4, LV_FIRST = 10, LV_LAST = 12, LV_KEYS = 20, LV_NAME = 24,
                   LV_KEY_FIELD = 42;

// SHOW: the answer layout (word count, then pairs of field number and
// answer offset) and the field bit map.
constexpr uint32_t SHOW_WORDS = 0;
constexpr uint32_t SHOW_PAIRS = 4;
// Inside a pair: the field number, then its answer offset.
constexpr uint32_t SHOW_PAIR_OFFSET = 2;
constexpr uint32_t SHOW_BITMAP = 6004;
constexpr uint32_t BITMAP_BYTES = 400;

// Save area: LINKT, the field bit map, the record image, the layout.
constexpr uint32_t SAVE_LINKT = 0;
constexpr uint32_t SAVE_BITMAP = 3120;

struct FileEntry {
  uint8_t name[18] = {};
  int users = 0;
  uint32_t image = 0;  // far pointer of the file image block
  uint16_t image_handle = 0;
  int32_t recdes_bytes = 0, levcm_bytes = 0;
  // Where the per-segment shared words begin in the image block (after
  // the RECDES and LEVCM images): one 4-byte slot per link-table entry.
  int32_t shared_at = 0;
  // Their native address, taken once at the open (the image block stays
  // locked while the file is open); every call saves or loads them.
  uint8_t* shared_words = nullptr;
  int32_t record_bytes = 0, layout_room = 0, answer_length = 0;
  std::vector<uint8_t> default_layout;
  // The file's claim while FCBs with update rights are open on it (one
  // for all of them: they are one writer), with its run marker.
  dbfile::Claim claim;
  int writers = 0;
  bool in_use() const { return users > 0; }
};

// The shared words: the 16-bit last page (LINKT entry byte 18) of every
// link-table entry, the same for every FCB on the file, so that pages one
// FCB appends are chained after by the others.
constexpr uint32_t SHARED_SLOT_BYTES = 4;
constexpr uint32_t SHARED_SLOTS = 64;
constexpr uint32_t LINKT_ENTRY_BYTES = 30, LINKT_LAST_PAGE = 18;

FileEntry g_files[MAX_FILES];
// The save area each handle-table slot was given: an FCB must present its
// own to be served.
uint32_t g_slot_save[MAX_FCBS];
// The same area in native memory and its size, as the open allocated it.
uint8_t* g_slot_native[MAX_FCBS];
int32_t g_slot_bytes[MAX_FCBS];
// Whether the slot's FCB opened the file with update rights.
bool g_slot_writes[MAX_FCBS];
// The walk state of each slot's FCB between its calls.
dbfile::WalkState g_walk[MAX_FCBS];
// Whether the slot's last call was an FST or NEX that succeeded: while no
// other FCB ran since (nothing was restored from the save area), the
// blocks still hold the walk-mode words that walk set up, and a NEX of
// the same names keeps them.
bool g_walk_kept[MAX_FCBS];
// The part of LINKT each slot's file uses, found when it was opened: the
// positions of its entries, and as many path-list and pointer words as its
// paths take (with room for a cross-reference's cursor words).  Only that
// part changes after the set-up, so only that part is saved after a call;
// a slot whose use cannot be bounded saves the whole block.
//
// The bytes of LINKT outside that part are the same in the blocks and in
// the save area whenever the FCB's call runs (its open saved the whole
// block, and a restore loads the whole block back): a save may take a few
// of them with the part, as three moves of fixed size when the part fits
// them (`small`), and the save area comes out byte for byte the same.
constexpr uint32_t SMALL_POSITION_BYTES = 128, SMALL_PATH_BYTES = 64, SMALL_POINTER_BYTES = 128;
struct LinktUse {
  uint32_t position_bytes = 0, words = 0;
  bool whole = true;
  bool small = false;
};
LinktUse g_linkt_use[MAX_FCBS];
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
int32_t g_call_number = 0;

uint8_t* B(LocalBlock b) { return block(b); }
uint8_t* hlicm() { return B(LocalBlock::HLICM); }
int32_t fcb_count() { return ld<int32_t>(hlicm() + HLICM_COUNT); }
int32_t slot_handle(int s) { return ld<int32_t>(hlicm() + HLICM_HANDLES + 4 * uint32_t(s - 1)); }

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

struct Store {
  dbfile::DosFileTable files{[](const uint8_t* ntm) { return page_file_path(ntm); }};
  dbfile::LocalStore store;
  Store() : store(frame().blocks, files) {}
};
// The store, made on first use; every call reaches it, so once made it is
// one pointer away.
Store* g_store = nullptr;
Store& make_store() {
  static Store s;
  g_store = &s;
  return s;
}
inline Store& pages() { return g_store != nullptr ? *g_store : make_store(); }

bool file_exists(const uint8_t* ntm) {
  std::string p = page_file_path(ntm);
  return !p.empty() && ::access(p.c_str(), F_OK) == 0;
}

void blanks(uint8_t* p, size_t n) { std::memset(p, ' ', n); }
bool equal(const uint8_t* a, const char* b, size_t n) { return std::memcmp(a, b, n) == 0; }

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

void trace_record(const uint8_t* fcb, std::string_view word, int32_t count, void* const* args);
// The trace record of a call, for an FCB with "ECHO" only.
inline void trace(const uint8_t* fcb, std::string_view word, int32_t count, void* const* args) {
  if (equal(fcb + FCB_ECHO, "ECHO", 4)) [[unlikely]]
    trace_record(fcb, word, count, args);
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

// Whether the answer layout and the field bit map in SHOW changed since
// they were last saved for the FCB whose state the blocks hold (only the
// open and SHO change them; a restore loads them).
bool g_layout_unsaved = false;

// The answer copier's field plan (see copy_answers).
struct AnswerPlan {
  struct Item {
    int32_t to, from, bytes, fill, segment;
  };
  bool valid = false;
  int32_t room = 0;
  std::vector<Item> items;
};
AnswerPlan g_answer_plan;
void forget_answer_plan() { g_answer_plan.valid = false; }

// The segments of the loaded file (the shared words beyond them are 0).
uint32_t shared_slots() {
  const int n = ld<int16_t>(B(LocalBlock::LEVCM));
  return uint32_t(std::clamp<int>(n, 0, int(SHARED_SLOTS)));
}

// The FCB's state into its save area (s: the area, f: the FCB's file
// entry, when the caller has them already).
void save_state(const uint8_t* fcb, uint8_t* s = nullptr, FileEntry* f = nullptr) {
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

// ---------------------------------------------------------------------------
// The master of a database: "name MASTER" in the current directory.

struct MasterText : dbfile::LineSource {
  std::unique_ptr<dbfile::TextLines> lines;
  bool ok = false;
  explicit MasterText(const uint8_t* name8) {
    uint8_t ntm[18];
    std::memcpy(ntm, name8, 8);
    std::memcpy(ntm + 8, "MASTER  **", 10);
    std::string p = native_path(CMSDOS(ntm), false);
    std::ifstream in(p, std::ios::binary);
    ok = !p.empty() && in.good();
    std::string text = ok ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "";
    lines = std::make_unique<dbfile::TextLines>(text);
  }
  bool line(uint32_t n, std::string& text) override { return lines->line(n, text); }
  bool readable() const override { return ok; }
};

struct CrossMasters : dbfile::MasterOpener {
  std::vector<std::unique_ptr<MasterText>> held;
  dbfile::LineSource* open(const uint8_t* name8) override {
    held.push_back(std::make_unique<MasterText>(name8));
    return held.back()->ok ? held.back().get() : nullptr;
  }
};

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

}  // namespace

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

namespace {

// What an open has taken so far, given back when a memory fault ends it
// partway: the file entry (its image block and its claim on the file),
// the save area, the entry's count of users and the FCB's slot.  Without
// this a fault after the claim left the file claimed by a descriptor no
// entry held, and every later open of it was refused as in use.
struct OpenTaken {
  int file = 0;
  bool shared = false;
  uint16_t save_handle = 0;
  bool counted = false;
  bool writes = false;
  int slot = 0;
};
OpenTaken g_open;

void undo_open() {
  OpenTaken t = g_open;
  g_open = OpenTaken{};
  if (t.slot > 0) {
    uint8_t* h = hlicm();
    if (h) {
      st<int32_t>(h + HLICM_HANDLES + 4 * uint32_t(t.slot - 1), 0);
      st<int32_t>(h + HLICM_COUNT, t.slot - 1);
    }
    g_slot_save[t.slot - 1] = 0;
    g_slot_native[t.slot - 1] = nullptr;
    g_slot_bytes[t.slot - 1] = 0;
    g_slot_writes[t.slot - 1] = false;
  }
  if (t.file == 0) return;
  FileEntry& e = g_files[t.file - 1];
  if (t.counted) {
    e.users -= 1;
    if (t.writes) e.writers -= 1;
  }
  if (t.save_handle) global::free(t.save_handle);
  if (!t.shared) {
    release(t.file);
    forget_pages();
  }
}

void open_fcb(const int32_t* count, uint8_t* fcb, const int32_t* mode);

}  // namespace

void hli_open(const int32_t* count, uint8_t* fcb, const int32_t* mode) {
  g_open = OpenTaken{};
  try {
    open_fcb(count, fcb, mode);
    g_open = OpenTaken{};
  } catch (const MemFault&) {
    undo_open();
    // The FCB names no open file.
    if (fcb) st<int32_t>(fcb + FCB_HANDLE, 0);
    throw;
  }
}

namespace {

// The checks and the resets before a file is looked for: 0, or the status
// the open ends with.  An FCB that is open already is refused before
// anything of it is touched but its status: it goes on with the answer
// length its own open gave it.
int32_t start_open(const int32_t* count, uint8_t* fcb) {
  Frame& fr = frame();
  ++g_call_number;
  if (!fr.ready) return 763;
  if (!count || *count < 2) return 761;
  clear_status();
  std::memset(fcb + FCB_STATUS, 0, 8);
  uint8_t* h = hlicm();
  int32_t handle = ld<int32_t>(fcb + FCB_HANDLE);
  for (int s = 1; s <= fcb_count(); ++s)
    if (handle != 0 && slot_handle(s) == handle) return 787;
  blanks(fcb + 11, 5);
  std::memset(fcb + FCB_ANSWER_LENGTH, 0, 4);
  st<int32_t>(h + HLICM_CURRENT, 0);
  if (fcb_count() >= MAX_FCBS) return 788;
  if (fcb_count() == 0 && ld<int16_t>(h + HLICM_INITIALISED) == 0) {
    st<int16_t>(h + HLICM_INITIALISED, 1);
    st<int32_t>(B(LocalBlock::BINS) + BINS_LOAD_MODE, 0);
  }
  if (fcb[16] == ' ' || fcb[16] == 0) DRIVE1(reinterpret_cast<char*>(fcb + 16));
  return 0;
}

// The file entry of the FCB's file: the one another FCB holds it by
// (`shared`), else a free one; 0 when every entry is taken.
int file_entry_for(const uint8_t* fcb, bool* shared) {
  int f = 0;
  for (int k = 1; k <= MAX_FILES && !f; ++k)
    if (g_files[k - 1].in_use() && std::memcmp(g_files[k - 1].name, fcb, 17) == 0) f = k;
  *shared = f != 0;
  for (int k = 1; k <= MAX_FILES && !f; ++k)
    if (!g_files[k - 1].in_use()) f = k;
  return f;
}

// An open that failed ends with status `s`, giving back what it took.
void fail_open(uint8_t* fcb, int f, bool shared, int32_t s) {
  if (!shared) {
    release(f);
    // As at a close: the entry may serve another file next, and the
    // pages read for this open (of a file found damaged, say) must be
    // read again by the next.  Nothing of an open that failed is
    // written.
    forget_pages();
  }
  if (g_open.save_handle) global::free(g_open.save_handle);
  g_open = OpenTaken{};
  end_open(fcb, s);
}

// Each field's offset in its segment's stored data: its distance from the
// segment's first field in the record image, the layout the walk reads
// instances by.
void set_segment_offsets() {
  uint8_t* recdes = B(LocalBlock::RECDES);
  const uint8_t* lv = B(LocalBlock::LEVCM);
  int nseg = std::clamp<int>(ld<int16_t>(lv), 0, 64);
  for (int sg = 1; sg <= nseg; ++sg) {
    const uint8_t* lev = lv + LV_BASE + LV_BYTES * uint32_t(sg - 1);
    int first = ld<int16_t>(lev + LV_FIRST), last = ld<int16_t>(lev + LV_LAST);
    if (first < 1 || last > ld<int32_t>(recdes + RECDES_FIELDS)) continue;
    for (int fl = first; fl <= last; ++fl)
      st<int16_t>(recdes + RECDES_DESCRIPTORS + FD * uint32_t(fl - 1) + 52,
                  int16_t(fd16(recdes, fl, FD_OFFSET) - fd16(recdes, first, FD_OFFSET)));
  }
}

// The description of a file no other FCB holds, read from its master file
// into RECDES and LEVCM: 0, or the status the open fails with.
int32_t read_description(const uint8_t* fcb, MasterText& lines, CrossMasters& others, dbfile::Master& master) {
  const Blocks& b = frame().blocks;
  uint8_t* recdes = B(LocalBlock::RECDES);
  std::memset(recdes, 0, 56);
  std::memcpy(recdes + RECDES_FILE_NAME, fcb, 8);
  // New files take the FCB's type and drive.
  uint8_t* model = B(LocalBlock::FILCTL) + 24 + 76 * (dbfile::MASTER_FILE_MODEL - 1) + 20;
  std::memcpy(model + 8, fcb + 8, 10);
  dbfile::Failure failure;
  dbfile::ReaderRules rules;
  int32_t s = dbfile::read_master(fcb, lines, others, rules, master, failure);
  // The reader stops at the field past its limit of 900: the file has
  // more fields than the library serves.
  if (s == msgno::TOO_MANY_FIELDS) return 790;
  if (s != 0) return s;
  if (master.fields.empty()) return 765;
  if (master.fields.size() > 900) return 790;
  dbfile::LocalSink sink(b, file_exists);
  s = sink.place(master);
  if (s != 0) return s;
  if (ld<int32_t>(recdes + RECDES_FIELDS) == 0) return 765;
  st<int32_t>(recdes + RECDES_DBA_LINE, int32_t(master.dba_line));
  set_segment_offsets();
  return 0;
}

// The rights the FCB gets in `*access`, checked against the file's DBA
// line when it has one: 0, or the status the open fails with.
int32_t rights_of(const uint8_t* fcb, MasterText& lines, CrossMasters& others, dbfile::Master& master,
                  bool have_master, int16_t* access) {
  const Blocks& b = frame().blocks;
  *access = dbfile::ACCESS_RW;
  uint32_t dba_line = uint32_t(ld<int32_t>(B(LocalBlock::RECDES) + RECDES_DBA_LINE));
  if (dba_line != 0) {
    if (!have_master) {
      dbfile::Failure failure;
      dbfile::read_master(fcb, lines, others, dbfile::ReaderRules{}, master, failure);
    }
    dbfile::DbaRequest req;
    std::memcpy(req.password.data(), fcb + FCB_PASSWORD, 8);
    req.function_code = equal(fcb + FCB_RIGHTS, "MODIFY  ", 8) ? 8 : 10;
    req.page_key = b.get(passcm::PAGE_KEY);
    dbfile::DbaResult r;
    int32_t s = dbfile::check_dba(lines, dba_line, req, master, r);
    if (s != 0 || r.status != 0) return 782;
    *access = r.access_level;
    std::memcpy(b.ptr(passcm::DBA_PASSWORD), r.admin.data(), 8);
  }
  // An FCB that did not ask for update rights gets read rights only.
  if (!equal(fcb + FCB_RIGHTS, "MODIFY  ", 8)) *access = dbfile::ACCESS_R;
  return 0;
}

// Update rights claim the file: one process changes it at a time (every
// FCB of this process shares the claim); another's claim refuses the open
// before anything is read or made.  False when another process holds it.
bool claim_file(FileEntry& e, bool writes, const uint8_t* primary_name) {
  if (!writes || e.claim.fd >= 0) return true;
  const std::string native = page_file_path(primary_name);
  if (native.empty()) return true;
  if (dbfile::take_claim(native, &e.claim) == dbfile::ClaimOutcome::InUse) return false;
  claim_taken(e.claim);
  if (e.claim.fd >= 0) {
    // A user program has no console to tell of a change run that did
    // not end: the marker it left stays for the next MODIFY to say.
    dbfile::EarlierRun earlier;
    dbfile::mark_run(&e.claim, native, &earlier, true);
  }
  return true;
}

// The sizes and the default layout of a file first opened, the FCB's save
// area and (for such a file) the image block of its description: 0, or
// the status the open fails with.
int32_t take_areas(FileEntry& e, bool shared, int32_t* save_bytes, uint32_t* save_far) {
  uint8_t* recdes = B(LocalBlock::RECDES);
  int32_t nfields = ld<int32_t>(recdes + RECDES_FIELDS);
  int32_t nseg = ld<int16_t>(B(LocalBlock::LEVCM));
  if (!shared) {
    e.recdes_bytes = std::min<int32_t>(72 * nfields + 127, int32_t(block_size(LocalBlock::RECDES)));
    e.levcm_bytes = std::min<int32_t>(48 * nseg + 12, int32_t(block_size(LocalBlock::LEVCM)));
    e.record_bytes = record_bytes();
    default_layout(e);
  }
  *save_bytes = SAVE_FIXED + e.record_bytes + e.layout_room;
  uint16_t sh = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, uint32_t(*save_bytes));
  g_open.save_handle = sh;
  *save_far = sh ? global::lock(sh) : 0;
  if (!*save_far) return 763;
  if (shared) return 0;
  e.shared_at = e.recdes_bytes + e.levcm_bytes;
  uint16_t ih = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT,
                              uint32_t(e.shared_at) + SHARED_SLOTS * SHARED_SLOT_BYTES);
  uint32_t ifar = ih ? global::lock(ih) : 0;
  if (!ifar) {
    if (ih) global::free(ih);
    return 763;
  }
  e.image = ifar;
  e.image_handle = ih;
  uint8_t* whole = mem::ptr(ifar, uint32_t(e.shared_at) + SHARED_SLOTS * SHARED_SLOT_BYTES);
  e.shared_words = whole && e.shared_at > 0 ? whole + e.shared_at : nullptr;
  uint8_t* img = mem::ptr(ifar, uint32_t(e.recdes_bytes + e.levcm_bytes));
  std::memcpy(img, recdes, size_t(e.recdes_bytes));
  std::memcpy(img + e.recdes_bytes, B(LocalBlock::LEVCM), size_t(e.levcm_bytes));
  return 0;
}

// The open FCB entered: its words, a handle no open FCB holds and the next
// slot of the handle table, which becomes the current one.
void enter_slot(uint8_t* fcb, FileEntry& e, int f, bool writes, uint32_t save_far, int32_t save_bytes) {
  uint8_t* h = hlicm();
  std::memcpy(B(LocalBlock::SHOW), e.default_layout.data(), e.default_layout.size());
  e.users += 1;
  if (writes) ++e.writers;
  g_open.counted = true;
  g_open.writes = writes;
  st<int32_t>(fcb + FCB_FILE_NUMBER, f);
  st<uint32_t>(fcb + FCB_SAVE_AREA, save_far);
  st<int32_t>(fcb + FCB_RECDES_BYTES, e.recdes_bytes);
  st<int32_t>(fcb + FCB_LEVCM_BYTES, e.levcm_bytes);
  st<int32_t>(fcb + FCB_RECORD_BYTES, e.record_bytes);
  st<int32_t>(fcb + FCB_LAYOUT_BYTES, e.layout_room);
  st<int32_t>(fcb + FCB_ANSWER_LENGTH, e.answer_length);
  st<int32_t>(fcb + FCB_FIXED_BYTES, SAVE_FIXED);
  st<int32_t>(fcb + FCB_SAVE_BYTES, save_bytes);
  int32_t n = fcb_count();
  int32_t hnew = n + 1;
  for (bool taken = true; taken; ++hnew) {
    taken = false;
    for (int s = 1; s <= n; ++s) taken = taken || slot_handle(s) == hnew;
    if (!taken) break;
  }
  st<int32_t>(fcb + FCB_HANDLE, hnew);
  st<int32_t>(h + HLICM_HANDLES + 4 * uint32_t(n), hnew);
  g_slot_save[n] = save_far;
  g_slot_bytes[n] = save_bytes;
  g_slot_writes[n] = writes;
  g_slot_native[n] = mem::ptr(save_far, uint32_t(save_bytes));
  g_walk[n] = dbfile::WalkState{};
  g_walk_kept[n] = false;
  g_linkt_use[n] = linkt_use_of_setup(B(LocalBlock::LINKT));
  st<int32_t>(h + HLICM_COUNT, n + 1);
  g_open.slot = n + 1;
  st<int32_t>(h + HLICM_CURRENT, n + 1);
}

void open_fcb(const int32_t* count, uint8_t* fcb, const int32_t* mode) {
  if (!fcb) return;
  if (int32_t s = start_open(count, fcb); s != 0) return end_open(fcb, s);
  const Blocks& b = frame().blocks;
  bool shared = false;
  const int f = file_entry_for(fcb, &shared);
  if (!f) return end_open(fcb, 788);
  FileEntry& e = g_files[f - 1];
  if (!shared) {
    e = FileEntry{};
    std::memcpy(e.name, fcb, 18);
  }
  g_open.file = f;
  g_open.shared = shared;
  uint8_t* recdes = B(LocalBlock::RECDES);
  uint8_t* passcm = B(LocalBlock::PASSCM);
  std::memcpy(passcm + 36, fcb + FCB_PASSWORD, 8);
  if (fcb_count() > 0) pages().store.flush_all();
  pages().store.close_all();
  b.put(passcm::OPEN_CLASS, 0);
  b.put(passcm::ACCESS_LEVEL, 0);
  auto fail = [&](int32_t s) { fail_open(fcb, f, shared, s); };

  MasterText lines(fcb);
  CrossMasters others;
  dbfile::Master master;
  if (shared) {
    const uint8_t* img = mem::ptr(e.image, uint32_t(e.recdes_bytes + e.levcm_bytes));
    std::memcpy(recdes, img, size_t(e.recdes_bytes));
    std::memcpy(B(LocalBlock::LEVCM), img + e.recdes_bytes, size_t(e.levcm_bytes));
  } else if (int32_t s = read_description(fcb, lines, others, master); s != 0) {
    return fail(s);
  }
  std::memset(B(LocalBlock::SHOW) + SHOW_BITMAP, 0, BITMAP_BYTES);
  int16_t access = dbfile::ACCESS_RW;
  if (int32_t s = rights_of(fcb, lines, others, master, !shared, &access); s != 0) return fail(s);
  b.put(passcm::ACCESS_LEVEL, access);
  // A new database is created.
  int primary = ld<int32_t>(B(LocalBlock::FILCTL) + 4);
  const uint8_t* primary_name = B(LocalBlock::FILCTL) + 24 + 76 * uint32_t(primary - 1) + 20;
  const bool writes = access != dbfile::ACCESS_R;
  if (!claim_file(e, writes, primary_name)) return fail(msgno::DATABASE_IN_USE);
  bool fresh = !shared && !file_exists(primary_name);
  if (fresh) {
    int32_t m = mode ? *mode : 0;
    if (*count < 3 || (m != 1 && m != 2)) return fail(766);
    if (m == 2) st<int32_t>(B(LocalBlock::BINS) + BINS_LOAD_MODE, 1);
    if (dbfile::create_files(b, pages().store) != 0) return fail(767);
    if (!claim_file(e, writes, primary_name)) return fail(msgno::DATABASE_IN_USE);
  }
  std::memset(B(LocalBlock::LINKT), 0, 3120);
  if (*count == 3 && mode && *mode == 3) st<int32_t>(B(LocalBlock::BINS) + BINS_LOAD_MODE, 1);
  st<int32_t>(B(LocalBlock::FILSTS), primary);
  st<int32_t>(B(LocalBlock::FILSTS) + 4, 1);
  clear_status();
  if (int32_t s = dbfile::setup_from_page1(b, pages().store); s != 0) return fail(s);
  int32_t save_bytes = 0;
  uint32_t save_far = 0;
  if (int32_t s = take_areas(e, shared, &save_bytes, &save_far); s != 0) return fail(s);
  enter_slot(fcb, e, f, writes, save_far, save_bytes);
  // A second FCB on the file takes the last pages the others keep.
  if (shared) load_shared_words(fcb);
  g_layout_unsaved = true;
  forget_answer_plan();
  save_state(fcb);
  end_open(fcb, 0);
}

constexpr char kCommands[] = "NEX OPN CLO SHO FST CHA DEL INP NXP FSP NXD INFOSAV NXK RD  QRN USE ";
constexpr int kMinimum[18] = {0, 5, 2, 2, 4, 5, 8, 3, 5, 5, 5, 9, 4, 2, 5, 2, 2, 2};
enum Cmd { NEX = 1, OPN, CLO, SHO, FST, CHA, DEL, INP, NXP, FSP, NXD, INFO, SAV, NXK, RD, QRN, USE };

struct Call {
  int32_t count;
  uint8_t* fcb;
  void* const* args;
  // Argument n (4..11): null when the count does not reach it.
  uint8_t* arg(int n) const { return n - 1 <= count && args ? static_cast<uint8_t*>(args[n - 4]) : nullptr; }
  bool int_arg(int n, int32_t* v) const {
    const uint8_t* p = arg(n);
    if (!p) return false;
    *v = ld<int32_t>(p);
    return true;
  }
};

// FLDFIND: a 12-character name among the field names and aliases.
int find_field(const uint8_t* name12) {
  const uint8_t* r = B(LocalBlock::RECDES);
  int32_t n = std::clamp(ld<int32_t>(r + RECDES_FIELDS), 0, 900);
  for (int i = 1; i <= n; ++i)
    if (std::memcmp(fd(r, i) + FD_NAME, name12, 12) == 0) return i;
  for (int i = 1; i <= n; ++i)
    if (std::memcmp(fd(r, i) + FD_ALIAS, name12, 12) == 0) return i;
  return 0;
}

int32_t cmd_sho(const Call& c) {
  int32_t n;
  if (!c.int_arg(5, &n) || !c.arg(4)) return 761;
  if (n <= 0) return 900;
  if (n > 1500) return 901;  // the layout cannot be given more room than SHOW holds
  int32_t need = 4 * n + 4;
  uint8_t* fcb = c.fcb;
  if (need > ld<int32_t>(fcb + FCB_LAYOUT_BYTES)) {
    if (uint32_t(need) > SHOW_BITMAP) return 901;
    uint32_t fp = ld<uint32_t>(fcb + FCB_SAVE_AREA);
    uint16_t h = global::handle(uint16_t(fp >> 16));
    int32_t bytes = SAVE_FIXED + ld<int32_t>(fcb + FCB_RECORD_BYTES) + need;
    if (!h || !global::realloc(h, uint32_t(bytes), global::GMEM_MOVEABLE | global::GMEM_ZEROINIT)) return 901;
    st<int32_t>(fcb + FCB_LAYOUT_BYTES, need);
    st<int32_t>(fcb + FCB_SAVE_BYTES, bytes);
    if (const int32_t slot = ld<int32_t>(hlicm() + HLICM_CURRENT); slot >= 1 && slot <= MAX_FCBS) {
      g_slot_bytes[slot - 1] = bytes;
      g_slot_native[slot - 1] = mem::ptr(fp, uint32_t(bytes));
    }
  }
  const uint8_t* r = B(LocalBlock::RECDES);
  std::vector<uint8_t> layout(size_t(need), 0);
  int32_t offset = 0, pairs = 0;
  const uint8_t* names = c.arg(4);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* e = names + 12 * i;
    int f = find_field(e);
    if (f == 0) {
      if (!equal(e, "FILLER  ", 8)) return 769;
      int32_t len = ld<int32_t>(e + 8);
      if (len < 0 || len > 65536) return 769;
      offset += (len + 3) / 4 * 4;
      continue;
    }
    if (fd16(r, f, FD_TYPE) == 3 && offset % 8 != 0) offset += 4;
    st<int16_t>(layout.data() + SHOW_PAIRS + 4 * uint32_t(pairs), int16_t(f));
    st<int16_t>(layout.data() + SHOW_PAIRS + 4 * uint32_t(pairs) + 2, int16_t(offset));
    offset += 4 * fd16(r, f, FD_WORDS);
    ++pairs;
  }
  st<int32_t>(layout.data() + SHOW_WORDS, 2 * pairs);
  std::memset(B(LocalBlock::SHOW), 0, size_t(ld<int32_t>(fcb + FCB_LAYOUT_BYTES)));
  std::memcpy(B(LocalBlock::SHOW), layout.data(), layout.size());
  g_layout_unsaved = true;
  forget_answer_plan();
  st<int16_t>(fcb + FCB_ANSWER_LENGTH, int16_t(offset));
  return 0;
}

// One INFO description; its byte count (0: not an item).
int32_t describe(int32_t item, uint8_t* out) {
  const uint8_t* show = B(LocalBlock::SHOW);
  const uint8_t* r = B(LocalBlock::RECDES);
  const uint8_t* lv = B(LocalBlock::LEVCM);
  int32_t nfields = ld<int32_t>(show + SHOW_WORDS) / 2;
  int32_t nseg = ld<int16_t>(lv);
  auto seg = [&](int s) { return lv + LV_BASE + LV_BYTES * uint32_t(s - 1); };
  if (item > 1000 && item <= 1000 + nfields) {
    int i = item - 1000;
    int f = ld<int16_t>(show + SHOW_PAIRS + 4 * uint32_t(i - 1));
    int off = ld<int16_t>(show + SHOW_PAIRS + 4 * uint32_t(i - 1) + 2);
    int s = fd16(r, f, FD_SEGMENT);
    blanks(out, 48);
    if (s >= 1 && s <= nseg) std::memcpy(out, seg(s) + LV_NAME, 8);
    std::memcpy(out + 8, fd(r, f), 32);
    st<int32_t>(out + 40, fd16(r, f, FD_STORED));
    st<int32_t>(out + 44, off + 1);
    return 48;
  }
  if (item > 2000 && item <= 2000 + nseg) {
    int j = item - 2000;
    const uint8_t* e = seg(j);
    blanks(out, 64);
    std::memcpy(out, e + LV_NAME, 8);
    int parent = ld<int16_t>(e + LV_PARENT);
    if (parent >= 1 && parent <= nseg)
      std::memcpy(out + 8, seg(parent) + LV_NAME, 8);
    else
      std::memcpy(out + 8, "SYSTEM  ", 8);
    int first = ld<int16_t>(e + LV_FIRST), last = ld<int16_t>(e + LV_LAST);
    int32_t nf = ld<int32_t>(r + RECDES_FIELDS);
    int32_t start = 0, length = 0;
    if (first >= 1 && last >= first && last <= nf) {
      start = fd16(r, first, FD_OFFSET);
      length = fd16(r, last, FD_OFFSET) + fd16(r, last, FD_STORED) - start;
    }
    st<int32_t>(out + 16, start + 1);
    st<int32_t>(out + 20, length);
    static const char kTypes[] = "SYSTEM      S   U   SH  KU  KM  KL  KLU DKU DKM DKL DKLU";
    int t = ld<int16_t>(e + LV_TYPE);
    if (t >= 1 && 4 * t + 8 <= int(sizeof kTypes - 1)) std::memcpy(out + 24, kTypes + 4 * t + 4, 4);
    int key = ld<int16_t>(e + LV_KEY_FIELD);
    if (key >= 1 && key <= nf) std::memcpy(out + 28, fd(r, key), 12);
    st<int32_t>(out + 40, ld<int16_t>(e + LV_KEYS));
    return 64;
  }
  return 0;
}

int32_t cmd_info(const Call& c) {
  int32_t m;
  uint8_t* out = c.arg(4);
  if (!out || !c.int_arg(5, &m)) return 761;
  const uint8_t* show = B(LocalBlock::SHOW);
  int32_t nfields = ld<int32_t>(show + SHOW_WORDS) / 2;
  int32_t nseg = ld<int16_t>(B(LocalBlock::LEVCM));
  int32_t used = 0;
  if (m == 0 || m == 1) {
    int32_t n = m == 0 ? nfields : nseg;
    st<int32_t>(out, n);
    used = 4;
    for (int32_t i = 1; i <= n; ++i) used += describe((m == 0 ? 1000 : 2000) + i, out + used);
    st<int32_t>(c.fcb + FCB_ANSWER_USED, used + 1);
  } else if (m == 2) {
    st<int32_t>(out, nfields);
    st<int32_t>(out + 4, nseg);
    st<int32_t>(c.fcb + FCB_ANSWER_USED, 8);
  } else {
    used = describe(m, out);
    if (used == 0) return 777;
    st<int32_t>(c.fcb + FCB_ANSWER_USED, used);
  }
  return 0;
}

int32_t cmd_sav(const Call& c) {
  if (int32_t s = pages().store.flush_all(); s != 0) return s;
  if (int32_t s = sync_changed_files(); s != 0) return s;
  uint8_t words[32];
  std::memcpy(words, "FINIS   *       *       *       ", 32);
  if (int32_t rc = run_cms(words, 4); rc != 0) return rc;
  int32_t close_flag;
  if (c.count > 2 && c.int_arg(4, &close_flag) && close_flag == 1) pages().store.FILCLOS(int16_t(ld<int32_t>(B(LocalBlock::FILSTS))));
  return 0;
}

int32_t cmd_rd(const Call& c) {
  int32_t page;
  uint8_t* buffer = c.arg(4);
  if (!buffer || !c.int_arg(5, &page)) return 761;
  uint8_t* h = hlicm();
  if (ld<int16_t>(h + HLICM_INITIALISED) == 0) {
    st<int16_t>(h + HLICM_INITIALISED, 1);
    st<int32_t>(B(LocalBlock::BINS) + BINS_LOAD_MODE, 0);
  }
  if (page <= 0) return 768;
  uint8_t ntm[18];
  std::memcpy(ntm, c.fcb, 18);
  if (ntm[16] == ' ' || ntm[16] == 0) DRIVE1(reinterpret_cast<char*>(ntm + 16));
  if (!file_exists(ntm)) return 766;
  const Blocks& b = frame().blocks;
  uint8_t* model = B(LocalBlock::FILCTL) + 24 + 76 * (dbfile::MASTER_FILE_MODEL - 1) + 20;
  uint8_t saved[10];
  std::memcpy(saved, model + 8, 10);
  std::memcpy(model + 8, ntm + 8, 10);
  // A file of that name that FCBs have open keeps its entry as they left
  // it: the registration would set its highest page back to 1, and their
  // retrievals would find every later page outside the file.
  int open_entry = 0;
  uint8_t entry[filctl::ENTRY_BYTES];
  const int files = std::clamp<int>(b.get(filctl::FILES_IN_USE), 0, int(filctl::LOCAL_MAX_FILES));
  for (int i = 1; i <= files && !open_entry; ++i)
    if (std::memcmp(b.ptr(filctl::file_name(uint32_t(i))), ntm, 8) == 0 && b.get(filctl::HIGHEST_PAGE, uint32_t(i)) > 0)
      open_entry = i;
  if (open_entry) std::memcpy(entry, b.ptr(filctl::entry(uint32_t(open_entry))), sizeof entry);
  int file = 0;
  int32_t s = dbfile::FILREG(b, ntm, dbfile::MASTER_FILE_MODEL, file_exists, &file);
  std::memcpy(model + 8, saved, 10);
  if (s != 0) return s;
  int32_t st_ = 0;
  uint8_t* p = pages().store.load(int16_t(file), page, &st_);
  if (open_entry) std::memcpy(b.ptr(filctl::entry(uint32_t(open_entry))), entry, sizeof entry);
  if (!p || st_ != 0) return st_ ? st_ : msgno::PAGE_WRITE_ERROR;
  std::memcpy(buffer, p, 4000);
  st<int32_t>(c.fcb + FCB_ANSWER_USED, 4000);
  return 0;
}

// The caller's test values during one retrieval call.
const uint8_t* g_values = nullptr;
uint32_t g_values_bytes = 0;

// The library's view of the blocks and pages, made once (its resolver
// reads the test values of the call under way); the load mode is BINS's
// at each call.
dbfile::Db* g_db = nullptr;
dbfile::Db& make_db() {
  static dbfile::Db d{frame().blocks, pages().store, [](uint32_t address, uint32_t n) -> const uint8_t* {
                        uint32_t offset = address & 0xFFFF;
                        if (!g_values || (address >> 16) != 0 || uint64_t(offset) + n > g_values_bytes) return nullptr;
                        return g_values + offset;
                      }};
  g_db = &d;
  return d;
}
const dbfile::Db& db() {
  dbfile::Db& d = g_db != nullptr ? *g_db : make_db();
  d.load_mode = ld<int32_t>(B(LocalBlock::BINS) + BINS_LOAD_MODE) == 1;
  return d;
}

// The segment of an 8-character name (0: none).
int segment_of(const uint8_t* name8) {
  if (!name8) return 0;
  const uint8_t* lv = B(LocalBlock::LEVCM);
  int n = std::clamp<int>(ld<int16_t>(lv), 0, 64);
  for (int s = 1; s <= n; ++s)
    if (std::memcmp(lv + LV_BASE + LV_BYTES * uint32_t(s - 1) + LV_NAME, name8, 8) == 0) return s;
  return 0;
}
int seg_word(int s, uint32_t at) { return ld<int16_t>(B(LocalBlock::LEVCM) + LV_BASE + LV_BYTES * uint32_t(s - 1) + at); }
bool has_current(int s) { return frame().blocks.get(linkt::CURRENT_SLOT, uint32_t(s)) != 0; }

// The answer copier: every layout field of a segment with a current
// instance from the record image to the answer area.  What it copies
// depends only on the answer layout (SHOW), the field descriptions
// (RECDES) and the room: its field plan is made once for them and made
// again whenever they may have changed (an open, a SHO, a restore of the
// blocks from a save area, another room).

void plan_answers(int32_t room) {
  AnswerPlan& plan = g_answer_plan;
  plan.items.clear();
  const uint8_t* show = B(LocalBlock::SHOW);
  const uint8_t* descriptors = B(LocalBlock::RECDES) + RECDES_DESCRIPTORS;
  const int32_t pairs = ld<int32_t>(show + SHOW_WORDS) / 2;
  const uint8_t* pair = show + SHOW_PAIRS;
  for (int32_t i = 0; i < pairs; ++i, pair += 4) {
    const int f = ld<int16_t>(pair);
    const int o = ld<int16_t>(pair + 2);
    const uint8_t* d = descriptors + FD * uint32_t(f - 1);
    const int s = ld<int16_t>(d + FD_SEGMENT);
    if (s < 1 || s > int(linkt::MAX_SEGMENTS)) continue;
    const int stored = ld<int16_t>(d + FD_STORED), room_f = 4 * ld<int16_t>(d + FD_WORDS),
              at = ld<int16_t>(d + FD_OFFSET);
    if (o < 0 || o + room_f > room || at < 0 || at + stored > 12396 || stored > room_f) continue;
    // A field that follows the one before it both in the answer area and
    // in the record image, on the same segment, with nothing to blank in
    // between, is moved with it: the same bytes land in the same places.
    if (!plan.items.empty()) {
      AnswerPlan::Item& last = plan.items.back();
      if (last.segment == s && last.fill == 0 && last.to + last.bytes == o && last.from + last.bytes == at) {
        last.bytes += stored;
        last.fill = room_f - stored;
        continue;
      }
    }
    plan.items.push_back({o, at, stored, room_f - stored, s});
  }
  plan.room = room;
  plan.valid = true;
}

inline void copy_answers(uint8_t* area, int32_t room) {
  if (!g_answer_plan.valid || g_answer_plan.room != room) plan_answers(room);
  const uint8_t* rec = B(LocalBlock::DATREC);
  const uint8_t* positions = B(LocalBlock::LINKT);
  for (const AnswerPlan::Item& f : g_answer_plan.items) {
    // Only a segment with a current instance has its fields delivered.
    if (ld<int16_t>(positions + linkt::position_offset(uint32_t(f.segment)) + linkt::POSITION_CURRENT_SLOT) == 0)
      continue;
    move_bytes(area + f.to, rec + f.from, size_t(f.bytes));
    if (f.fill > 0) std::memset(area + f.to + f.bytes, ' ', size_t(f.fill));
  }
}

// Whether GTEST may hold tests: only the test compiler writes them, so a
// GTEST cleared since then need not be cleared again.
bool g_tests_held = true;
void clear_tests() {
  if (!g_tests_held) return;
  std::memset(B(LocalBlock::GTEST), 0, block_size(LocalBlock::GTEST));
  g_tests_held = false;
}

inline void set_newseg(uint8_t* fcb, int s) {
  if (s >= 1) {
    std::memcpy(fcb + FCB_NEWSEG, B(LocalBlock::LEVCM) + LV_BASE + LV_BYTES * uint32_t(s - 1) + LV_NAME, 8);
    st<int32_t>(fcb + FCB_NEWSEG_NUMBER, s);
  } else {
    blanks(fcb + FCB_NEWSEG, 8);
    st<int32_t>(fcb + FCB_NEWSEG_NUMBER, 0);
  }
}

// INP: a new instance of a segment from values at their answer offsets.
int32_t cmd_inp(const Call& c) {
  const Blocks& b = frame().blocks;
  int16_t access = b.get(passcm::ACCESS_LEVEL);
  if (access == dbfile::ACCESS_R || access == dbfile::ACCESS_U) return 783;
  uint8_t* values = c.arg(4);
  int s = segment_of(c.arg(5));
  if (!values) return 761;
  if (s == 0) return 771;
  if (seg_word(s, LV_TYPE) > 4) return 775;
  int parent = seg_word(s, LV_PARENT);
  if (parent >= 1 && !has_current(parent)) return 773;
  int32_t option = 0;
  c.int_arg(6, &option);
  uint8_t* rec = B(LocalBlock::DATREC);
  uint8_t* linrec = B(LocalBlock::LINREC);
  int first = seg_word(s, LV_FIRST), last = seg_word(s, LV_LAST);
  dbfile::clear_fields(b, first, last, rec, block_size(LocalBlock::DATREC));
  const uint8_t* show = B(LocalBlock::SHOW);
  const uint8_t* r = B(LocalBlock::RECDES);
  int32_t pairs = ld<int32_t>(show + SHOW_WORDS) / 2;
  int32_t answer = ld<int32_t>(c.fcb + FCB_ANSWER_LENGTH) & 0xFFFF;
  for (int32_t i = 0; i < pairs; ++i) {
    int f = ld<int16_t>(show + SHOW_PAIRS + 4 * uint32_t(i));
    int o = ld<int16_t>(show + SHOW_PAIRS + 4 * uint32_t(i) + 2);
    if (fd16(r, f, FD_SEGMENT) != s) continue;
    int stored = fd16(r, f, FD_STORED), at = fd16(r, f, FD_OFFSET);
    if (o < 0 || o + stored > answer || at < 0 || at + stored > 12396) continue;
    std::memcpy(rec + at, values + o, size_t(stored));
  }
  // The storage takes the new instance's fields from LINREC at their
  // record positions.
  for (int f = first; f >= 1 && f <= last; ++f) {
    int stored = fd16(r, f, FD_STORED), at = fd16(r, f, FD_OFFSET);
    if (at >= 0 && stored > 0 && at + stored <= 12320) std::memcpy(linrec + at, rec + at, size_t(stored));
  }
  const dbfile::Db& d = db();
  int type = seg_word(s, LV_TYPE);
  if (type >= 2 && type <= 4) {
    clear_tests();  // no tests of a retrieval apply
    int32_t st_ = dbfile::key_search(d, g_walk[ld<int32_t>(hlicm() + HLICM_CURRENT) - 1], s);
    if (st_ != 0) return st_;
    if (b.get(Field<Blk::FILSTS, int32_t>{32}) == 0 && (option == 2 || type == 3)) return 784;
  }
  if (dbfile::store_new_instance(d, s, nullptr) != 0) return 776;
  if (!d.load_mode)
    if (int32_t st_ = pages().store.flush_all(); st_ != 0) return st_;
  set_newseg(c.fcb, s);
  return 0;
}

// The screening-test compiler: the first n non-blank relations of the
// caller's list (one 4-character entry per layout field) become tests in
// GTEST on the fields' segments; a test's value is at the field's answer
// offset in the caller's value area, named by an integer address whose
// selector index 0 stands for that area.
int32_t compile_tests(int32_t n, const uint8_t* relations, int32_t answer_length) {
  uint8_t* g = B(LocalBlock::GTEST);
  const uint32_t gbytes = block_size(LocalBlock::GTEST);
  std::memset(g, 0, gbytes);
  g_tests_held = true;
  const uint8_t* show = B(LocalBlock::SHOW);
  const uint8_t* r = B(LocalBlock::RECDES);
  int32_t pairs = ld<int32_t>(show + SHOW_WORDS) / 2;
  static const char kWords[] = "EQ  NE  LT  GT  GE  LE  CO  OM  ";
  static const uint8_t kCodes[8] = {1, 3, 6, 8, 7, 5, 9, 10};
  uint32_t next = 1;
  int32_t made = 0;
  for (int32_t i = 0; i < pairs && made < n; ++i) {
    const uint8_t* rel = relations + 4 * i;
    if (equal(rel, "    ", 4)) continue;
    int k = 0;
    while (k < 8 && std::memcmp(kWords + 4 * k, rel, 4) != 0) ++k;
    if (k == 8) return 774;
    int f = ld<int16_t>(show + SHOW_PAIRS + 4 * uint32_t(i));
    int o = ld<int16_t>(show + SHOW_PAIRS + 4 * uint32_t(i) + 2);
    int seg = fd16(r, f, FD_SEGMENT), stored = fd16(r, f, FD_STORED), type = fd16(r, f, FD_TYPE);
    if (seg < 1 || seg > 64 || stored < 1 || stored > 256 || o < 0 || o + stored > answer_length) return 774;
    const uint8_t* value = g_values + o;
    uint8_t code = kCodes[k];
    if ((code == 1 || code == 3) && type == 6 && std::memchr(value, '$', size_t(stored))) code = uint8_t(code + 1);
    uint32_t words = 8;
    int text_len = 0;
    if (code == 9 || code == 10) {
      text_len = stored;
      while (text_len > 0 && value[text_len - 1] == ' ') --text_len;
      if (text_len == 0) text_len = 1;
      words += 1 + uint32_t(text_len + 1) / 2;
    }
    if (dbfile::test_offset(next + words) > gbytes) return 774;
    uint8_t* t = g + dbfile::test_offset(next);
    st<int16_t>(t, int16_t(f));
    t[2] = code;
    t[3] = uint8_t(type);
    st<int16_t>(t + 4, 1);
    st<int16_t>(t + 6, fd16(r, f, 52));
    t[8] = uint8_t(stored - 1);
    st<uint16_t>(t + 9, uint16_t(o));
    t[11] = 0;
    if (code == 9 || code == 10) {
      st<int16_t>(t + 16, int16_t(text_len - 1));
      std::memcpy(t + 18, value, size_t(text_len));
    }
    // Chained at the end of the segment's tests.
    uint8_t* head = g + 2 * uint32_t(seg - 1);
    if (ld<int16_t>(head) == 0) {
      st<int16_t>(head, int16_t(next));
    } else {
      uint32_t last = uint32_t(ld<int16_t>(head));
      for (int guard = 0; guard < 4096 && ld<int16_t>(g + dbfile::test_offset(last) + 12) != 0; ++guard)
        last = uint32_t(ld<int16_t>(g + dbfile::test_offset(last) + 12));
      st<int16_t>(g + dbfile::test_offset(last) + 12, int16_t(next));
    }
    next += words;
    ++made;
  }
  st<int32_t>(g + 128, int32_t(next));
  return made > 0 ? 0 : 774;
}

// FST and NEX: the first or next instance of the target under the
// anchor's current instance that passes the screening tests.
int32_t cmd_next(const Call& c, int cmd, bool kept) {
  uint8_t* area = c.arg(4);
  const uint8_t* target = c.arg(5);
  const uint8_t* anchor = c.arg(6);
  if (!area || !target || !anchor) return 761;
  int32_t ntest = 0;
  c.int_arg(7, &ntest);
  clear_tests();
  g_values = nullptr;
  int32_t answer_length = ld<int32_t>(c.fcb + FCB_ANSWER_LENGTH) & 0xFFFF;
  if (ntest > 0) {
    if (c.count < 8 || !c.arg(8) || !c.arg(9)) return 761;
    g_values = c.arg(9);
    g_values_bytes = uint32_t(answer_length);
    if (int32_t st_ = compile_tests(ntest, c.arg(8), answer_length); st_ != 0) return st_;
  }
  int32_t ref = 0;
  if (c.count == 10 && c.int_arg(11, &ref)) {
    if (ref < 0) return 902;
    if (ref > 256) return 903;
  }
  const dbfile::Db& d = db();
  dbfile::WalkState& w = g_walk[ld<int32_t>(hlicm() + HLICM_CURRENT) - 1];
  int t = 0, a = 0;
  int32_t st_ = dbfile::resolve_walk(d, w, anchor, target, cmd == FST ? dbfile::COMMAND_FST : cmd, &t, &a, kept);
  if (st_ != 0) return st_;
  // With a reference number r, up to r instances are delivered in one
  // call, one after the other in the answer area, each followed by its
  // 8-byte position token; the state is saved after each, so that an end
  // of chain leaves the position at the last one delivered.
  const int32_t answer = answer_length;
  const uint8_t* token = B(LocalBlock::LINKT) + 30 * uint32_t(t - 1) + 4;
  int32_t delivered = 0;
  uint32_t next = 0;
  for (;;) {
    if ((st_ = dbfile::step_next(d, w)) != 0) return st_;
    if (frame().blocks.get(Field<Blk::FILSTS, int32_t>{32}) != 0) {
      // The chain ends after the instances delivered: they stay in the
      // answer area, counted, and the bytes written show one more.
      if (delivered > 0) st<int32_t>(c.fcb + FCB_ANSWER_USED, int32_t(next) + 1);
      return 1;
    }
    ++delivered;
    copy_answers(area + next, answer);
    next += uint32_t(answer);
    std::memcpy(c.fcb + FCB_RIGHTS, token, 8);
    if (ref > 0) {
      std::memcpy(area + next, token, 8);
      next += 8;
    }
    st<int32_t>(c.fcb + FCB_ANSWER_USED, int32_t(next));
    st<int32_t>(c.fcb + FCB_DELIVERED, delivered);
    if (ref == 0 || delivered >= ref) break;
    save_state(c.fcb);
  }
  // NEWSEG: the highest segment that reached a new instance.
  const uint8_t* trace_map = B(LocalBlock::TRACE);
  // The map holds segment s at bit 0x80 >> (s - 1) % 8 of byte (s - 1) / 8:
  // the first byte with a bit set gives it, its highest bit the segment.
  int newseg = 0;
  for (uint32_t k = 0; k < 8 && !newseg; ++k)
    if (const uint8_t m = trace_map[k]) newseg = int(8 * k) + std::countl_zero(m) + 1;
  set_newseg(c.fcb, newseg);
  return 0;
}

// NXP and FSP: the instances of one segment in the order they are stored
// (page by page along the segment's page chain), screened by the tests
// given.  An instance reached this way has no known predecessor, so DEL
// refuses it (785).
int32_t cmd_stored(const Call& c, int cmd) {
  const Blocks& b = frame().blocks;
  uint8_t* area = c.arg(4);
  int s = segment_of(c.arg(5));
  if (!area) return 761;
  if (s == 0) return 771;
  if (seg_word(s, LV_TYPE) > 4) return 775;
  clear_tests();
  g_values = nullptr;
  const int16_t slot = b.get(linkt::CURRENT_SLOT, uint32_t(s));
  const uint16_t page = b.get(linkt::CURRENT_PAGE, uint32_t(s));
  const int count = b.get(levcm::SEGMENT_COUNT);
  for (int k = 1; k <= count && k <= 64; ++k) {
    b.put(linkt::CURRENT_SLOT, uint32_t(k), int16_t(0));
    b.put(linkt::CURRENT_PAGE, uint32_t(k), uint16_t(0));
    dbfile::set_mode_word(b, uint32_t(k), 0);
  }
  // Walk-mode bits 1-4: in the walk, fields to the record image,
  // delivered, twins in stored order.
  for (int bit = 1; bit <= 4; ++bit) dbfile::set_mode_bit(b, uint32_t(s), bit);
  int32_t ntest = 0;
  c.int_arg(6, &ntest);
  const int32_t answer_length = ld<int32_t>(c.fcb + FCB_ANSWER_LENGTH) & 0xFFFF;
  if (ntest != 0) {
    if (c.count < 7 || !c.arg(7) || !c.arg(8)) return 761;
    g_values = c.arg(8);
    g_values_bytes = uint32_t(answer_length);
    if (int32_t st_ = compile_tests(ntest, c.arg(7), answer_length); st_ != 0) return st_;
  }
  const dbfile::Db& d = db();
  dbfile::WalkState& w = g_walk[ld<int32_t>(hlicm() + HLICM_CURRENT) - 1];
  w = dbfile::WalkState{};
  st<int32_t>(B(LocalBlock::FILSTS) + 12, s);
  int32_t st_ = 0;
  if (cmd == NXP && slot != 0 && page != 0) {
    // From the current instance on: its children are not in the walk, so
    // the step goes on to the next place of the stored order.
    b.put(linkt::CURRENT_SLOT, uint32_t(s), slot);
    b.put(linkt::CURRENT_PAGE, uint32_t(s), page);
    b.put(linkt::CHAIN_INDEX, uint32_t(s), int16_t(0));
    st_ = dbfile::step_next(d, w);
  } else {
    // From the first place of the segment's first page.
    const uint16_t first = b.get(linkt::FIRST_PAGE, uint32_t(s));
    if (first == 0) return 1;
    b.put(linkt::CURRENT_SLOT, uint32_t(s), int16_t(1));
    b.put(linkt::CURRENT_PAGE, uint32_t(s), first);
    b.put(linkt::CHAIN_INDEX, uint32_t(s), int16_t(0));
    st_ = dbfile::step_continue(d, w);
  }
  if (st_ != 0) return st_;
  if (b.get(Field<Blk::FILSTS, int32_t>{32}) != 0) return 1;
  b.put(linkt::PREVIOUS_SLOT, uint32_t(s), int16_t(-1));
  copy_answers(area, answer_length);
  st<int32_t>(c.fcb + FCB_DELIVERED, 1);
  std::memcpy(c.fcb + FCB_RIGHTS, B(LocalBlock::LINKT) + 30 * uint32_t(s - 1) + 4, 8);
  set_newseg(c.fcb, s);
  return 0;
}

// NXK: back to the instance a position token names (one a retrieval
// delivered), then up through its parents to the root, each read again.
int32_t cmd_nxk(const Call& c) {
  const Blocks& b = frame().blocks;
  uint8_t* area = c.arg(4);
  const uint8_t* token = c.arg(6);
  if (!area || !token) return 761;
  const int s = segment_of(c.arg(5));
  if (s == 0 || s > 64) return 771;
  clear_tests();
  g_values = nullptr;
  const int count = b.get(levcm::SEGMENT_COUNT);
  for (int k = 1; k <= count && k <= 64; ++k) {
    b.put(linkt::CURRENT_SLOT, uint32_t(k), int16_t(0));
    b.put(linkt::CURRENT_PAGE, uint32_t(k), uint16_t(0));
    dbfile::set_mode_word(b, uint32_t(k), 0);
  }
  std::memcpy(B(LocalBlock::LINKT) + 30 * uint32_t(s - 1) + 4, token, 8);
  std::memset(B(LocalBlock::TRACE), 0, 8);
  const dbfile::Db& d = db();
  dbfile::WalkState& w = g_walk[ld<int32_t>(hlicm() + HLICM_CURRENT) - 1];
  w = dbfile::WalkState{};
  for (int e = s;;) {
    const int16_t position = b.get(linkt::CURRENT_SLOT, uint32_t(e));
    const uint16_t page_no = b.get(linkt::CURRENT_PAGE, uint32_t(e));
    const int16_t file = b.get(linkt::FILE, uint32_t(e));
    if (position <= 0 || page_no == 0) return 773;
    st<int32_t>(B(LocalBlock::FILSTS) + 12, e);
    int32_t st_ = 0;
    const uint8_t* page = dbfile::load_page(d, file, page_no, &st_);
    if (page == nullptr) return 773;
    const int owner = dbfile::OWNER.get(page);
    if (owner != 0 && owner != e && (owner > count || seg_word(owner, LV_TYPE) <= 4)) return 773;
    if (dbfile::update_check(d) != 0) return 786;
    dbfile::set_mode_word(b, uint32_t(e), 0x00E8);
    b.put(linkt::CHAIN_INDEX, uint32_t(e), int16_t(0));
    if ((st_ = dbfile::step_continue(d, w)) != 0) return st_;
    if (b.get(Field<Blk::FILSTS, int32_t>{32}) != 0) return 1;
    if (b.get(Field<Blk::FILSTS, int32_t>{12}) != e) return 1;  // the walk went on to another instance
    const int parent = seg_word(e, LV_PARENT);
    if (seg_word(e, LV_TYPE) > 4 || parent == 0) break;
    // The parent's instance: the parent pointer after the next twin in
    // the instance's own pointers.
    const uint32_t at = uint32_t(b.get(linkt::FIRST_SLOT, uint32_t(e)) + b.get(linkt::CHILD_CHAINS, uint32_t(e)));
    const dbfile::Pointer up = dbfile::slot(b, at);
    if (up.page == 0 || up.position == 0) return 773;
    b.put(linkt::CURRENT_SLOT, uint32_t(parent), int16_t(up.position));
    b.put(linkt::CURRENT_PAGE, uint32_t(parent), up.page);
    b.put(linkt::PREVIOUS_SLOT, uint32_t(parent), int16_t(-1));
    e = parent;
  }
  copy_answers(area, ld<int32_t>(c.fcb + FCB_ANSWER_LENGTH) & 0xFFFF);
  st<int32_t>(c.fcb + FCB_DELIVERED, 1);
  std::memcpy(c.fcb + FCB_RIGHTS, B(LocalBlock::LINKT) + 30 * uint32_t(s - 1) + 4, 8);
  set_newseg(c.fcb, s);
  return 0;
}

// NXD's index cursor (argument 10): word 0 is 1 while a scan is under
// way, word 2 is 1 once an entry was read and 0 when the scan is used up,
// word 14 is 1 once the scan began; the scan position (leaf page and
// entry position) is kept at bytes 4 and 8.  A cursor the caller zeroes
// starts a new scan.
constexpr uint32_t NXD_UNDER_WAY = 0, NXD_READ = 2, NXD_PAGE = 4, NXD_POSITION = 8, NXD_BEGUN = 14;

// NXD: the instances of a segment whose indexed field holds the value of
// its test, found through the field's index, each read and screened by
// all the tests given.  An instance reached so has no known predecessor:
// DEL refuses it (785).
int32_t cmd_nxd(const Call& c) {
  const Blocks& b = frame().blocks;
  uint8_t* area = c.arg(4);
  const uint8_t* name = c.arg(6);
  const uint8_t* relations = c.arg(8);
  uint8_t* values = c.arg(9);
  uint8_t* cursor = c.arg(10);
  if (!area || !name || !relations || !values || !cursor) return 761;
  const int s = segment_of(c.arg(5));
  if (s == 0) return 771;
  if (seg_word(s, LV_TYPE) > 4) return 775;
  const int f = find_field(name);
  if (f == 0) return 769;
  if (b.get(recdes::FIELD_INDEX, uint32_t(f)) == 0 || b.get(recdes::FIELD_INDEX_ENTRY, uint32_t(f)) == 0 ||
      b.get(recdes::FIELD_SEGMENT, uint32_t(f)) != s)
    return 779;
  int32_t ntest = 0;
  if (!c.int_arg(7, &ntest)) return 761;
  if (ntest == 0) return 906;
  // The test compiler clears GTEST first.
  const int32_t answer_length = ld<int32_t>(c.fcb + FCB_ANSWER_LENGTH) & 0xFFFF;
  g_values = values;
  g_values_bytes = uint32_t(answer_length);
  if (int32_t st_ = compile_tests(ntest, relations, answer_length); st_ != 0) return st_;
  if (b.get(gtest::SEGMENT_WORD, uint32_t(s)) == 0) return 780;
  // The key: the indexed field's value where its answer field lies.
  const uint8_t* show = B(LocalBlock::SHOW);
  const int32_t pairs = ld<int32_t>(show + SHOW_WORDS) / 2;
  const int16_t length = b.get(recdes::FIELD_LENGTH, uint32_t(f)), type = b.get(recdes::FIELD_TYPE, uint32_t(f));
  const uint8_t* key = nullptr;
  for (int32_t i = 0; i < pairs && !key; ++i) {
    const uint8_t* pair = show + SHOW_PAIRS + 4 * uint32_t(i);
    const int o = ld<int16_t>(pair + SHOW_PAIR_OFFSET);
    if (ld<int16_t>(pair) == f && o >= 0 && o + length <= answer_length) key = values + o;
  }
  if (!key) return 780;
  const int entry = b.get(recdes::FIELD_INDEX_ENTRY, uint32_t(f));
  const dbfile::Db& d = db();
  dbfile::WalkState& w = g_walk[ld<int32_t>(hlicm() + HLICM_CURRENT) - 1];
  const int count = b.get(levcm::SEGMENT_COUNT);
  for (int guard = 0; guard < 1 << 20; ++guard) {
    int32_t page = 0, position = 0;
    if (ld<int16_t>(cursor + NXD_UNDER_WAY) > 0) {
      page = ld<int32_t>(cursor + NXD_PAGE);
      position = ld<int32_t>(cursor + NXD_POSITION);
    } else if (ld<int16_t>(cursor + NXD_READ) == 0 && ld<int16_t>(cursor + NXD_BEGUN) != 0) {
      return 1;  // used up
    }
    st<int16_t>(cursor + NXD_BEGUN, 1);
    uint32_t value = 0;
    const int32_t r = dbfile::ix_next(d, entry, key, type, length, &page, &position, &value);
    if (r == dbfile::IX_MISSING) {
      st<int16_t>(cursor + NXD_UNDER_WAY, 0);
      st<int16_t>(cursor + NXD_READ, 0);
      return 1;
    }
    if (r != dbfile::IX_DONE) return dbfile::DAMAGED;
    st<int16_t>(cursor + NXD_UNDER_WAY, 1);
    st<int16_t>(cursor + NXD_READ, 1);
    st<int32_t>(cursor + NXD_PAGE, page);
    st<int32_t>(cursor + NXD_POSITION, position);
    const dbfile::Pointer p = dbfile::split_pointer(value);
    if (p.page == 0) return 1;
    for (int k = 1; k <= count && k <= 64; ++k) {
      b.put(linkt::CURRENT_SLOT, uint32_t(k), int16_t(0));
      b.put(linkt::CURRENT_PAGE, uint32_t(k), uint16_t(0));
      dbfile::set_mode_word(b, uint32_t(k), 0);
    }
    b.put(linkt::CURRENT_SLOT, uint32_t(s), int16_t(p.position));
    b.put(linkt::CURRENT_PAGE, uint32_t(s), p.page);
    b.put(linkt::CHAIN_INDEX, uint32_t(s), int16_t(0));
    dbfile::set_mode_word(b, uint32_t(s), 0x00E8);
    st<int32_t>(B(LocalBlock::FILSTS) + 12, s);
    std::memset(B(LocalBlock::TRACE), 0, 8);
    w = dbfile::WalkState{};
    if (int32_t st_ = dbfile::step_continue(d, w); st_ != 0) return st_;
    const bool here = b.get(Field<Blk::FILSTS, int32_t>{32}) == 0 && b.get(Field<Blk::FILSTS, int32_t>{12}) == s &&
                      b.get(linkt::CURRENT_SLOT, uint32_t(s)) == int16_t(p.position) &&
                      b.get(linkt::CURRENT_PAGE, uint32_t(s)) == p.page;
    if (!here) continue;  // it failed a test: the next entry
    b.put(linkt::PREVIOUS_SLOT, uint32_t(s), int16_t(-1));
    copy_answers(area, answer_length);
    st<int32_t>(c.fcb + FCB_DELIVERED, 1);
    std::memcpy(c.fcb + FCB_RIGHTS, B(LocalBlock::LINKT) + 30 * uint32_t(s - 1) + 4, 8);
    set_newseg(c.fcb, s);
    return 0;
  }
  return dbfile::DAMAGED;
}

// DEL: the current instance of a segment and its dependants.
int32_t cmd_del(const Call& c) {
  const Blocks& b = frame().blocks;
  int16_t access = b.get(passcm::ACCESS_LEVEL);
  if (access == dbfile::ACCESS_R || access == dbfile::ACCESS_U) return 783;
  int s = segment_of(c.arg(4));
  if (s == 0 || !has_current(s)) return 771;
  if (b.get(linkt::CURRENT_SLOT, uint32_t(s)) < 0 || b.get(linkt::PREVIOUS_SLOT, uint32_t(s)) < 0) return 785;
  if (seg_word(s, LV_TYPE) > 4) return 775;
  st<int32_t>(B(LocalBlock::FILSTS) + 12, s);
  const dbfile::Db& d = db();
  if (dbfile::update_check(d) != 0 || dbfile::find_predecessor(d, s) != 0) return 786;
  if (int32_t st_ = dbfile::delete_instance(d, s); st_ != 0) return st_;
  if (!d.load_mode)
    if (int32_t st_ = pages().store.flush_all(); st_ != 0) return st_;
  return 0;
}

// CHA: the fields marked "EQ" in the relation list take their new values
// from the value area at their answer offsets.
int32_t cmd_cha(const Call& c) {
  const Blocks& b = frame().blocks;
  if (b.get(passcm::ACCESS_LEVEL) == dbfile::ACCESS_R) return 783;
  int s = segment_of(c.arg(5));
  int32_t n = 0;
  const uint8_t* relations = c.arg(8);
  const uint8_t* values = c.arg(9);
  if (!c.int_arg(7, &n) || !relations || !values) return 761;
  if (s == 0) return 771;
  if (n <= 0) return 904;
  const uint8_t* show = B(LocalBlock::SHOW);
  const uint8_t* r = B(LocalBlock::RECDES);
  if (n > ld<int32_t>(r + RECDES_FIELDS)) return 905;
  if (seg_word(s, LV_TYPE) > 4) return 775;
  if (!has_current(s)) return 773;
  int32_t pairs = std::min(ld<int32_t>(show + SHOW_WORDS) / 2, n);
  uint8_t map[128] = {};
  bool any = false;
  uint8_t* rec = B(LocalBlock::DATREC);
  int32_t answer = ld<int32_t>(c.fcb + FCB_ANSWER_LENGTH) & 0xFFFF;
  for (int32_t i = 0; i < pairs; ++i) {
    const uint8_t* rel = relations + 4 * i;
    if (equal(rel, "    ", 4)) continue;
    if (!equal(rel, "EQ  ", 4)) return 774;
    int f = ld<int16_t>(show + SHOW_PAIRS + 4 * uint32_t(i));
    int o = ld<int16_t>(show + SHOW_PAIRS + 4 * uint32_t(i) + 2);
    if (fd16(r, f, FD_SEGMENT) != s) continue;
    int stored = fd16(r, f, FD_STORED), at = fd16(r, f, FD_OFFSET);
    if (o < 0 || o + stored > answer || at < 0 || at + stored > 12396 || f > 1024) continue;
    std::memcpy(rec + at, values + o, size_t(stored));
    map[(f - 1) / 8] |= uint8_t(0x80 >> ((f - 1) % 8));
    any = true;
  }
  if (!any) return 768;
  st<int32_t>(B(LocalBlock::FILSTS) + 12, s);
  const dbfile::Db& d = db();
  if (dbfile::update_check(d) != 0) return 786;
  if (int32_t st_ = dbfile::write_changed_fields(d, map, s); st_ != 0) return 786;
  if (!d.load_mode)
    if (int32_t st_ = pages().store.flush_all(); st_ != 0) return st_;
  set_newseg(c.fcb, 0);
  return 0;
}

int32_t cmd_clo(const Call& c, int slot) {
  uint8_t* fcb = c.fcb;
  const Blocks& b = frame().blocks;
  if (b.get(linkt::FIRST_SEGMENT_FILE) == 0) return 770;
  if (int32_t s = pages().store.flush_all(); s != 0) return s;
  int f = ld<int32_t>(fcb + FCB_FILE_NUMBER);
  // The last writer's close: what it changed reaches the disk, then the
  // file is let go and its marker goes.
  FileEntry& closing = g_files[f - 1];
  if (g_slot_writes[slot - 1] && closing.writers == 1 && closing.claim.fd >= 0) {
    if (dbfile::sync_data(closing.claim.fd) != 0) return dbfile::WRITE_FAILED;
    let_go(closing.claim);
  }
  if (g_slot_writes[slot - 1]) --closing.writers;
  uint32_t fp = ld<uint32_t>(fcb + FCB_SAVE_AREA);
  if (uint16_t h = global::handle(uint16_t(fp >> 16))) global::free(h);
  g_files[f - 1].users -= 1;
  if (g_files[f - 1].users <= 0) {
    release(f);
    // Its file entries may serve another file next: no page of it may
    // stay in the pool (every page was written back above).
    forget_pages();
  }
  uint8_t* h = hlicm();
  int32_t n = fcb_count();
  st<int32_t>(h + HLICM_HANDLES + 4 * uint32_t(slot - 1), slot_handle(n));
  g_slot_save[slot - 1] = g_slot_save[n - 1];
  g_slot_save[n - 1] = 0;
  g_slot_native[slot - 1] = g_slot_native[n - 1];
  g_slot_native[n - 1] = nullptr;
  g_slot_bytes[slot - 1] = g_slot_bytes[n - 1];
  g_slot_bytes[n - 1] = 0;
  g_slot_writes[slot - 1] = g_slot_writes[n - 1];
  g_slot_writes[n - 1] = false;
  g_walk[slot - 1] = g_walk[n - 1];
  g_linkt_use[slot - 1] = g_linkt_use[n - 1];
  st<int32_t>(h + HLICM_HANDLES + 4 * uint32_t(n - 1), 0);
  st<int32_t>(h + HLICM_COUNT, n - 1);
  st<int32_t>(h + HLICM_CURRENT, 0);
  pages().store.close_all();
  if (n - 1 == 0) {
    st<int16_t>(h + HLICM_INITIALISED, 0);
    st<int32_t>(B(LocalBlock::BINS) + BINS_LOAD_MODE, 0);
  }
  st<uint32_t>(fcb + FCB_SAVE_AREA, 0);
  return 0;
}

}  // namespace

void hli_command(const int32_t* count, const char* command, uint8_t* fcb, void* const* args) {
  if (!fcb) return;
  ++g_call_number;
  // Each call is one unit of the page read cache: what other processes
  // changed before the call began is seen in it.
  pages().files.begin_unit();
  Frame& fr = frame();
  // The command word stays the caller's for the whole call.
  const std::string_view word = command ? std::string_view(command, 4) : std::string_view("    ", 4);
  Call c{count ? *count : 0, fcb, args};
  int32_t status = 0;
  // An end of chain keeps the count of the instances the call delivered
  // before it (a retrieval with a reference number); every other status
  // but 0 delivered nothing.
  auto exit = [&](int32_t s) {
    st<int32_t>(fcb + FCB_STATUS, s);
    if (s != 0 && s != 1) st<int32_t>(fcb + FCB_DELIVERED, 0);
    trace(fcb, word, c.count, args);
  };
  if (!fr.ready) return exit(763);
  int cmd = 0;
  for (int k = 0; k < 17 && !cmd; ++k)
    if (std::memcmp(kCommands + 4 * k, word.data(), 4) == 0) cmd = k + 1;
  if (!cmd) return exit(760);
  if (c.count < 2) return exit(761);
  clear_status();
  std::memset(fcb + FCB_STATUS, 0, 8);
  std::memset(fcb + FCB_ANSWER_USED, 0, 4);
  uint8_t* h = hlicm();
  int slot = 0;
  uint8_t* save = nullptr;
  FileEntry* file = nullptr;
  if (cmd == RD || cmd == USE) {
    st<int32_t>(h + HLICM_CURRENT, 0);
  } else {
    // The handle table read in place (nothing changes it during the search).
    const int32_t handle = ld<int32_t>(fcb + FCB_HANDLE) & 0xFFFF;
    const int32_t fcbs = ld<int32_t>(h + HLICM_COUNT);
    for (int s = 1; s <= fcbs && !slot; ++s)
      if (handle != 0 && (ld<int32_t>(h + HLICM_HANDLES + 4 * uint32_t(s - 1)) & 0xFFFF) == handle) slot = s;
    // Another FCB's handle, or the library's fields overwritten: refused.
    if (slot && (ld<uint32_t>(fcb + FCB_SAVE_AREA) != g_slot_save[slot - 1] || !(save = fcb_sane(fcb, slot, &file))))
      slot = 0;
    if (!slot && cmd != OPN) return exit(762);
  }
  // A kept walk stands only from one successful FST or NEX to the next,
  // while the FCB's state stayed in the blocks (a state restored from the
  // caller's save area has its walk set up in full).
  bool walk_kept = slot && g_walk_kept[slot - 1];
  if (slot) g_walk_kept[slot - 1] = false;
  if (c.count < kMinimum[cmd]) return exit(761);
  if (slot) {
    st<int32_t>(fr.native[LocalBlock::FILSTS], ld<int32_t>(fcb + FCB_FILE_NUMBER));
    if (ld<int32_t>(h + HLICM_CURRENT) != slot) {
      walk_kept = false;
      if (!restore_state(fcb)) return exit(762);
    }
    st<int32_t>(h + HLICM_CURRENT, slot);
  } else if (cmd == OPN) {
    st<int32_t>(h + HLICM_CURRENT, 0);
  }
  switch (cmd) {
    case OPN:
    case QRN:
    case USE:
      return exit(0);
    case SHO:
      status = cmd_sho(c);
      break;
    case INFO:
      return exit(cmd_info(c));
    case SAV:
      return exit(cmd_sav(c));
    case RD:
      return exit(cmd_rd(c));
    case CLO:
      status = cmd_clo(c, slot);
      st<int32_t>(fcb + FCB_STATUS, status);
      trace(fcb, word, c.count, args);
      return;
    case INP:
      status = cmd_inp(c);
      break;
    case DEL:
      status = cmd_del(c);
      break;
    case CHA:
      status = cmd_cha(c);
      break;
    case FST:
    case NEX:
      status = cmd_next(c, cmd, walk_kept);
      if (status == 1) {  // end of chain: the position stays where it was
        restore_state(fcb);
        return exit(1);
      }
      break;
    case NXP:
    case FSP:
      status = cmd_stored(c, cmd);
      if (status == 1) {  // end of chain: the position stays where it was
        restore_state(fcb);
        return exit(1);
      }
      break;
    case NXK:
      status = cmd_nxk(c);
      if (status == 1) {
        restore_state(fcb);
        return exit(1);
      }
      break;
    case NXD:
      status = cmd_nxd(c);
      if (status == 1) {
        restore_state(fcb);
        return exit(1);
      }
      break;
    default:
      status = FACILITY_ABSENT;
      break;
  }
  if (status != 0) {
    st<int32_t>(h + HLICM_CURRENT, 0);
    return exit(status);
  }
  // The area as it is now (SHO may have enlarged it).
  // (only OPN changes the FCB's file number, and it ended above)
  if (slot)
    save_state(fcb, g_slot_native[slot - 1], file);
  else
    save_state(fcb, save);
  if (slot && (cmd == FST || cmd == NEX)) g_walk_kept[slot - 1] = true;
  exit(0);
}

}  // namespace qn::dbeng
