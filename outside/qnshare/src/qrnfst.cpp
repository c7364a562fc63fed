// QRNFST: starts the engine's own data file of the description in force:
// creates it when it is missing (and afresh for a run that only prepares
// the file), then sets the link table up from its page 1.  Every page goes
// through the engine's page cache.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/dbfile/engine_store.h"
#include "qn/dbfile/pool.h"
#include "qn/dbfile/setup.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/page_pool.h"
#include "qn/messages.h"
#include "qn/iaddr.h"
#include "qn/share_module.h"
#include "record_layer.h"

namespace {

using namespace qn;

// A run that only prepares the data file.
constexpr int32_t kPrepareOnly = 7;

// The native path of file entry f's data file ("" when it has none).
std::string data_file(uint32_t f) {
  std::string dos_path;
  if (!df::ntm_to_dos(filctl::name_type_mode(f).ptr(), &dos_path)) return {};
  dos::Resolved r = dos::resolve(dos_path, dos::Want::Create);
  return r.error == 0 ? r.native : std::string();
}

void failed(int32_t status) {
  currnt::STATUS.put(status);
  currnt::ERROR_FLAG.put(1);
  int32_t number = status;
  ERRMSG(&number);
}

}  // namespace

namespace qn::share {

dbfile::EngineCache engine_cache() {
  // QNCORE stays loaded while this module is (it is linked to it): its
  // entries, once bound, are kept rather than looked up by name at every
  // record-layer call.
  static dbfile::EngineCache kept;
  if (kept.bound()) return kept;
  dbfile::EngineCache c;
  c.findbk = host::bind<int32_t()>("FINDBK", "QNCORE");
  c.closbk = host::bind<void()>("CLOSBK", "QNCORE");
  c.clotst = host::bind<void()>("CLOTST", "QNCORE");
  c.basbk = host::bind<void(const int16_t*, const int32_t*)>("BASBK", "QNCORE");
  c.damgbk = host::bind<void(const int16_t*, const int32_t*)>("DAMGBK", "QNCORE");
  c.file_pages = &pages::file_pages;
  if (c.bound()) kept = c;
  return c;
}

const dbfile::Blocks& engine_blocks() {
  static struct {
    bool valid = false;
    const uint8_t* table = nullptr;
    uint32_t generation = 0;
    uint8_t named[kPointerTableBytes] = {};
    dbfile::Blocks blocks;
  } memo;
  const uint8_t* table = commons();
  const uint32_t generation = mem::layout_generation();
  if (!memo.valid || memo.table != table || memo.generation != generation ||
      std::memcmp(memo.named, table, kPointerTableBytes) != 0) {
    memo.blocks = dbfile::Blocks::from_table(table);
    std::memcpy(memo.named, table, kPointerTableBytes);
    memo.table = table;
    memo.generation = generation;
    memo.valid = true;
  }
  return memo.blocks;
}

const uint8_t* resolve_address(uint32_t address, uint32_t n) {
  try {
    return ia::ptr(address, n);
  } catch (...) {
    return nullptr;
  }
}

dbfile::WalkState& walk_state() {
  static dbfile::WalkState w;
  return w;
}

dbfile::KeyIndex& key_index() {
  static dbfile::KeyIndex k;
  return k;
}

namespace {

struct Position {
  int16_t file = 0;
  uint16_t page = 0;
  int16_t slot = 0;
  bool operator==(const Position&) const = default;
};
Position left[linkt::MAX_SEGMENTS + 1];

Position position_of(int32_t s) {
  return {linkt::FILE.at(uint32_t(s)).get(), linkt::CURRENT_PAGE.at(uint32_t(s)).get(),
          linkt::CURRENT_SLOT.at(uint32_t(s)).get()};
}

}  // namespace

namespace {

// The last match that found no instance with its search standing on the
// instance it started from (see remember_no_match): the segment, where its
// key fields lie in LINREC and their bytes, and FILSTS as the search left
// it.  The description does not change between a match and the insert
// that follows it, so the places are taken once, at the match.
constexpr uint32_t kMaxMatchKeyBytes = 256;
constexpr int kMaxMatchKeyFields = 8;
struct NoMatch {
  int32_t segment = 0;  // 0: none stands
  int fields = 0;
  uint16_t at[kMaxMatchKeyFields];
  uint16_t length[kMaxMatchKeyFields];
  uint8_t key[kMaxMatchKeyBytes];
  uint8_t filsts[block_size(Blk::FILSTS)];
};
NoMatch no_match;

// The places of segment s's key fields in LINREC and their bytes; false
// when there are more than the memo holds or they do not fit LINREC.
bool take_key(int32_t s, NoMatch& m) {
  const int32_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get(), keys = levcm::KEY_FIELDS.at(uint32_t(s)).get();
  if (keys < 0 || keys > kMaxMatchKeyFields) return false;
  uint32_t n = 0;
  for (int32_t k = 0; k < keys; ++k) {
    const int32_t f = first + k;
    if (f < 1 || uint32_t(f) > recdes::MAX_DESCRIPTORS) return false;
    const uint32_t at = uint16_t(recdes::FIELD_POSITION.at(uint32_t(f)).get());
    const uint32_t len = uint16_t(recdes::FIELD_LENGTH.at(uint32_t(f)).get());
    if (len > kMaxMatchKeyBytes - n || uint64_t(at) + len > block_size(Blk::LINREC)) return false;
    std::memcpy(m.key + n, block_ptr(Blk::LINREC, at, len), len);
    m.at[k] = uint16_t(at);
    m.length[k] = uint16_t(len);
    n += len;
  }
  m.fields = keys;
  return true;
}

// LINREC still holds the key bytes taken at the match.
bool same_key(const NoMatch& m) {
  uint32_t n = 0;
  for (int k = 0; k < m.fields; ++k) {
    if (std::memcmp(block_ptr(Blk::LINREC, m.at[k], m.length[k]), m.key + n, m.length[k]) != 0) return false;
    n += m.length[k];
  }
  return true;
}

}  // namespace

void remember_no_match(int32_t s) {
  no_match.segment = 0;
  if (s < 1 || s > levcm::SEGMENT_COUNT.get() || uint32_t(s) > linkt::MAX_SEGMENTS) return;
  if (!take_key(s, no_match)) return;
  std::memcpy(no_match.filsts, block_ptr(Blk::FILSTS, 0, sizeof no_match.filsts), sizeof no_match.filsts);
  no_match.segment = s;
}

bool no_match_stands(int32_t s) {
  const bool kept = no_match.segment == s && s >= 1;
  no_match.segment = 0;
  if (!kept) return false;
  // Every position as the record layer left it (the match's own call).
  const int32_t n = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS));
  for (int32_t t = 1; t <= n; ++t)
    if (!(left[t] == position_of(t))) return false;
  if (!same_key(no_match)) return false;
  // FILSTS as the search left it but the words the controller sets
  // between a match and its actions (the segment in hand, the outcome, the
  // last segment): those are taken into the copy as they stand now, and
  // the two compared whole.
  uint8_t* now = block_ptr(Blk::FILSTS, 0, sizeof no_match.filsts);
  constexpr uint32_t segment_at = filsts::CURRENT_SEGMENT.off, outcome_at = filsts::RETRIEVAL_OUTCOME.off;
  static_assert(filsts::CURRENT_SEGMENT.off + sizeof(int32_t) <= filsts::RETRIEVAL_OUTCOME.off &&
                filsts::RETRIEVAL_OUTCOME.off + sizeof(int32_t) == filsts::LAST_SEGMENT.off);
  uint8_t searched_segment[4], searched_outcome[4];
  std::memcpy(searched_segment, no_match.filsts + segment_at, 4);
  std::memcpy(searched_outcome, no_match.filsts + outcome_at, 4);
  std::memcpy(no_match.filsts + segment_at, now + segment_at, 4);
  std::memcpy(no_match.filsts + outcome_at, now + outcome_at, 8);
  if (std::memcmp(now, no_match.filsts, sizeof no_match.filsts) != 0) return false;
  // The search's own answer again: its segment and outcome.
  std::memcpy(now + segment_at, searched_segment, 4);
  std::memcpy(now + outcome_at, searched_outcome, 4);
  return true;
}

void remember_positions() {
  no_match.segment = 0;
  const int32_t n = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(linkt::MAX_SEGMENTS));
  for (int32_t s = 1; s <= n; ++s) left[s] = position_of(s);
}

bool left_as_it_was(int32_t s) { return s >= 1 && uint32_t(s) <= linkt::MAX_SEGMENTS && left[s] == position_of(s); }

void forget_positions() {
  no_match.segment = 0;
  for (Position& p : left) p = {-1, 0, 0};
  walk_state() = dbfile::WalkState{};
  key_index().clear();
}

int32_t start_data_file(bool create) {
  const dbfile::EngineCache cache = engine_cache();
  if (!cache.bound()) return dbfile::READ_FAILED;
  const dbfile::Blocks b = dbfile::Blocks::from_table(commons());
  dbfile::EngineStore store(b, cache);
  const int32_t first = filctl::FIRST_FILE.get() > 0 ? filctl::FIRST_FILE.get() : 1;
  if (create) {
    const std::string path = data_file(uint32_t(first));
    if (path.empty()) return dbfile::WRITE_FAILED;
    if (::access(path.c_str(), F_OK) != 0 || funcm::VERB.get() == kPrepareOnly) {
      // Every file the description's own segments lie in is made afresh;
      // the pages the cache holds of an old file are forgotten with it.  A
      // file that only cross-references reach is another database: it is
      // kept as it is, and read where it stands.
      const dbfile::Pool pool(b);
      const int32_t files = filctl::FILES_IN_USE.get();
      const int32_t segments = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(levcm::MAX_SEGMENTS));
      for (int32_t f = 1; f <= files && uint32_t(f) <= filctl::MAX_FILES; ++f) {
        bool own = f == first;
        for (int32_t s = 1; s <= segments && !own; ++s)
          own = levcm::TYPE.at(uint32_t(s)).get() <= 4 && levcm::FILE.at(uint32_t(s)).get() == f;
        if (!own) continue;
        for (int s = 1; s <= pool.layout().slots; ++s)
          if (pool.file_of(s) == f && pool.page_of(s) != 0) pool.forget(s);
        const std::string old = data_file(uint32_t(f));
        if (!old.empty() && ::access(old.c_str(), F_OK) == 0) {
          int16_t file = int16_t(f);
          const int32_t none = 0;
          cache.basbk(&file, &none);
          if (::truncate(old.c_str(), 0) != 0) return dbfile::WRITE_FAILED;
        }
        filctl::HIGHEST_PAGE.at(uint32_t(f)).put(0);
      }
      filsts::CURRENT_FILE.put(first);
      const int32_t rc = dbfile::create_files(b, store);
      if (rc != 0) return rc;
    }
  }
  filsts::CURRENT_FILE.put(first);
  const int32_t rc = dbfile::setup_from_page1(b, store);
  filsts::CURRENT_FILE.put(first);
  return rc;
}

}  // namespace qn::share

QN_EXPORT void QRNFST() {
  currnt::ERROR_FLAG.put(0);
  qn::share::forget_look_ups();
  const int32_t rc = qn::share::start_data_file(true);
  if (rc != 0) failed(rc);
}
