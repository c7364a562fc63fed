// HLICT1: the command frame and the commands on an open FCB: SHO and INFO
// (the answer layout and the description), SAV, RD, INP, FST and NEX,
// FSP and NXP, NXK, NXD, DEL, CHA and CLO, each run between a restore of
// the FCB's state from its save area and a save back into it.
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

}  // namespace hli_parts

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
