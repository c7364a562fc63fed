// HLIOPN: an FCB made an open view of its file.  The file's description
// read from its master (or taken from the image another FCB keeps), the
// rights checked against its DBA line, the file claimed for an update,
// made when it is new, its page 1 set up, the save area and the image
// block taken, and the FCB entered in the handle table; a failure or a
// memory fault partway gives back what the open took.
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

}  // namespace hli_parts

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

namespace hli_parts {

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

}  // namespace hli_parts

}  // namespace qn::dbeng
