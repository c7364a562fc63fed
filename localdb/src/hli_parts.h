// What the parts of the HLI share: the positions in the blocks it reads,
// the file entries, the handle-table slots and their save areas, the
// page store, the trace record's entry, and the routines that move an
// FCB's state between the blocks and its save area.  Private to the
// library: the entries are declared in qn/dbeng/hli.h.
#pragma once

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

namespace qn::dbeng::hli_parts {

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

inline FileEntry g_files[MAX_FILES];
// The save area each handle-table slot was given: an FCB must present its
// own to be served.
inline uint32_t g_slot_save[MAX_FCBS];
// The same area in native memory and its size, as the open allocated it.
inline uint8_t* g_slot_native[MAX_FCBS];
inline int32_t g_slot_bytes[MAX_FCBS];
// Whether the slot's FCB opened the file with update rights.
inline bool g_slot_writes[MAX_FCBS];
// The walk state of each slot's FCB between its calls.
inline dbfile::WalkState g_walk[MAX_FCBS];
// Whether the slot's last call was an FST or NEX that succeeded: while no
// other FCB ran since (nothing was restored from the save area), the
// blocks still hold the walk-mode words that walk set up, and a NEX of
// the same names keeps them.
inline bool g_walk_kept[MAX_FCBS];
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
inline LinktUse g_linkt_use[MAX_FCBS];
LinktUse linkt_use_of_setup(const uint8_t* linkt);
inline int32_t g_call_number = 0;

inline uint8_t* B(LocalBlock b) { return block(b); }
inline uint8_t* hlicm() { return B(LocalBlock::HLICM); }
inline int32_t fcb_count() { return ld<int32_t>(hlicm() + HLICM_COUNT); }
inline int32_t slot_handle(int s) { return ld<int32_t>(hlicm() + HLICM_HANDLES + 4 * uint32_t(s - 1)); }

std::string page_file_path(const uint8_t* ntm);

struct Store {
  dbfile::DosFileTable files{[](const uint8_t* ntm) { return page_file_path(ntm); }};
  dbfile::LocalStore store;
  Store() : store(frame().blocks, files) {}
};
// The store, made on first use; every call reaches it, so once made it is
// one pointer away.
inline Store* g_store = nullptr;
Store& make_store();
inline Store& pages() { return g_store != nullptr ? *g_store : make_store(); }

bool file_exists(const uint8_t* ntm);
inline void blanks(uint8_t* p, size_t n) { std::memset(p, ' ', n); }
inline bool equal(const uint8_t* a, const char* b, size_t n) { return std::memcmp(a, b, n) == 0; }

void trace_record(const uint8_t* fcb, std::string_view word, int32_t count, void* const* args);
// The trace record of a call, for an FCB with "ECHO" only.
inline void trace(const uint8_t* fcb, std::string_view word, int32_t count, void* const* args) {
  if (equal(fcb + FCB_ECHO, "ECHO", 4)) [[unlikely]]
    trace_record(fcb, word, count, args);
}

// Whether the answer layout and the field bit map in SHOW changed since
// they were last saved for the FCB whose state the blocks hold (only the
// open and SHO change them; a restore loads them).
inline bool g_layout_unsaved = false;

// The answer copier's field plan (see copy_answers).
struct AnswerPlan {
  struct Item {
    int32_t to, from, bytes, fill, segment;
  };
  bool valid = false;
  int32_t room = 0;
  std::vector<Item> items;
};
inline AnswerPlan g_answer_plan;
inline void forget_answer_plan() { g_answer_plan.valid = false; }

uint8_t* save_area(const uint8_t* fcb);
FileEntry* file_of(const uint8_t* fcb);
uint32_t shared_slots();
// The FCB's state into its save area (s: the area, f: the FCB's file
// entry, when the caller has them already).
void save_state(const uint8_t* fcb, uint8_t* s = nullptr, FileEntry* f = nullptr);
void load_shared_words(const uint8_t* fcb);
bool restore_state(const uint8_t* fcb);
uint8_t* fcb_sane(const uint8_t* fcb, int slot, FileEntry** file);
int16_t fd16(const uint8_t* recdes, int field, uint32_t at);
const uint8_t* fd(const uint8_t* recdes, int field);
void default_layout(FileEntry& f);
int32_t record_bytes();
void claim_taken(const dbfile::Claim& c);
void let_go(dbfile::Claim& c);
void forget_pages();
void release(int f);
int32_t sync_changed_files();
void end_open(uint8_t* fcb, int32_t s);

}  // namespace qn::dbeng::hli_parts
