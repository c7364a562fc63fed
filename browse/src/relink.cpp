// RELINK and its three entries: the instance that is current in a saved
// copy of the link table is taken out of its chain and put back after the
// current instance of its segment, or first under the current parent
// instance.  The pages are changed in the engine's page buffers and marked
// changed there; the caller writes them back.
//
// Pointer words of an instance (qn/dbfile/directory.h): its children's
// chain heads, its next twin at LINKT word 22, its parent pointer last
// (word 2); kinds 3 (chain head), 4 (next twin) and 5 (parent) are
// written here.
#include <cstring>

#include "qn/blocks/bins.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/browse_module.h"
#include "qn/page_cache.h"
#include "scan_internal.h"

namespace qn::browse {

namespace {

// Moves one instance between twin chains by rewriting pointer words in buffered pages and, where
// the live link table holds a copy, there too. The saved table tells where the moved instance lies
// and what stood before it; the live table tells where it goes. Unlinking comes first and linking
// in second, because the second half reads chain heads that the first may just have changed. Each
// half can also run alone. Pointer words are taken apart and built by the record layer's upoint
// and npoint.
constexpr int32_t kRefused = 3110;
constexpr int32_t kChainHead = 3, kNextTwin = 4, kParent = 5;
constexpr int32_t kTypeUnique = 3;

// Words of a link entry in a table laid out as LINKT.
int16_t word(const uint8_t* table, int32_t s, uint32_t at) {
  return ld<int16_t>(table + linkt::position_offset(uint32_t(s)) + at);
}

// Position is the instance's first word in its page, counted from 1; position 0 means that the
// pointer leads nowhere, which ends a chain or marks it empty.
struct Pointer {
  int32_t kind = 0, position = 0, page = 0;
};

Pointer split(uint32_t w) {
  Pointer p;
  record_layer().upoint(&w, &p.kind, &p.position, &p.page);
  return p;
}

uint32_t make(int32_t kind, int32_t position, int32_t page) {
  uint32_t w = 0;
  record_layer().npoint(&w, &kind, &position, &page);
  return w;
}

// Pointer-table entry e (from 1) of a table whose entries start at p.
uint8_t* entry(uint8_t* pointers, int32_t e) {
  // Entry 1 is at byte 0 and entry 3 at byte 8. An index outside the table gives null, which
  // callers test before they read or write.
  return e >= 1 && uint32_t(e) <= linkt::MAX_POINTER_WORDS ? pointers + 4 * uint32_t(e - 1) : nullptr;
}

// Page word q of page `page` of segment s's file, found in the page
// buffers and marked changed.
uint8_t* page_word(int32_t s, int32_t page, int32_t q) {
  // FINDBK takes no arguments: file and page must be in FILSTS before the call, and the chosen
  // buffer is read from there after it.
  filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(s)).get());
  filsts::CURRENT_PAGE_32.put(page);
  const int32_t words = FINDBK();
  if (q < 1 || q > 1024) return nullptr;
  const int32_t buffer = filsts::CHOSEN_BUFFER_32.get();
  // The mark is set before the caller stores its word, so page_word is for words about to be
  // written. Callers store through the pointer before they ask for another page.
  if (buffer >= 1 && uint32_t(buffer) <= bins::MAX_BUFFERS) set_bit(bins::CHANGED_PAGES.ptr(), buffer);
  // Words count from 1: an instance at position 100 whose next twin is its word 3 has that pointer
  // in page word 100 + 3 - 1 = 102.
  return block_ptr(Blk::BINS2, 4 * uint32_t(words + q - 1), 4);
}

// Status is written only on a refusal, so the caller sets it beforehand. Refusals occur only while
// unlinking and before the first page_word call, so a refused move has changed no page.
void relink(uint8_t* saved, uint8_t* saved_pointers, int32_t s, int32_t* status, int32_t operation) {
  uint8_t* live = block_ptr(Blk::LINKT, 0, linkt::POINTER_WORD_BASE);
  uint8_t* live_pointers = block_ptr(Blk::LINKT, linkt::POINTER_WORD_BASE, 4 * linkt::MAX_POINTER_WORDS);
  const int32_t p = levcm::PARENT.at(uint32_t(s)).get();
  const int16_t next_index = word(live, s, linkt::POSITION_CHILD_CHAINS);
  const int16_t head_index = word(live, s, linkt::POSITION_PARENT_CHAIN);
  const int16_t count = word(live, s, linkt::POSITION_PATH_LENGTH);
  const int32_t moved_position = word(saved, s, linkt::POSITION_CURRENT_SLOT);
  // Pages are unsigned 16-bit words: page 40000 is read as -25536, and the cast restores it.
  const int32_t moved_page = uint16_t(word(saved, s, linkt::POSITION_CURRENT_PAGE));
  if (operation != 2 && operation != 3) operation = 1;
  if (operation != 3) {
    filsts::CURRENT_FILE.put(word(live, s, linkt::POSITION_FILE));
    const int32_t read_segment = filsts::CURRENT_SEGMENT.get(), read_status = filsts::RETRIEVAL_OUTCOME.get();
    if (p != 0) {
      uint8_t* head = entry(live_pointers, word(live, p, linkt::POSITION_FIRST_SLOT) + head_index - 1);
      // A unique segment may have one instance under a parent, so a chain head that already points
      // somewhere refuses the move.
      if (levcm::TYPE.at(uint32_t(s)).get() == kTypeUnique && head && split(ld<uint32_t>(head)).position > 0) {
        *status = kRefused;
        return;
      }
      if (read_status == 2 && read_segment != p) {
        *status = kRefused;
        return;
      }
    }
    const int32_t predecessor = word(saved, s, linkt::POSITION_PREVIOUS_SLOT);
    if (p == 0 && predecessor <= 0) {
      // A root instance without a predecessor has no chain to leave.
      *status = kRefused;
      return;
    }
    uint8_t* next = entry(saved_pointers, word(saved, s, linkt::POSITION_FIRST_SLOT) + next_index - 1);
    if (next == nullptr || moved_position <= 0) {
      *status = kRefused;
      return;
    }
    // The follower comes from the saved pointer table, not from the page. It takes the moved
    // instance's place in the chain; position 0 here means that the moved instance was last.
    const Pointer successor = split(ld<uint32_t>(next));
    if (predecessor > 0) {
      uint8_t* w = page_word(s, uint16_t(word(saved, s, linkt::POSITION_PREVIOUS_PAGE)), predecessor + next_index - 1);
      if (w == nullptr) return;
      st<uint32_t>(w, make(successor.kind, successor.position, successor.page));
      if (word(live, s, linkt::POSITION_CURRENT_SLOT) == moved_position &&
          uint16_t(word(live, s, linkt::POSITION_CURRENT_PAGE)) == moved_page)
        if (uint8_t* e = entry(live_pointers, word(live, s, linkt::POSITION_FIRST_SLOT) + next_index - 1))
          std::memcpy(e, w, 4);
    } else {
      const int32_t parent_position = word(saved, p, linkt::POSITION_CURRENT_SLOT);
      const int32_t parent_page = uint16_t(word(saved, p, linkt::POSITION_CURRENT_PAGE));
      uint8_t* w = page_word(p, parent_page, parent_position + head_index - 1);
      if (w == nullptr) return;
      // The follower was held as a next twin, so its pointer is rebuilt as a chain head. If there
      // is none, position 0 leaves the parent's chain empty.
      st<uint32_t>(w, make(kChainHead, successor.position, successor.page));
      // When the live parent is the one just changed, its copy of the head must follow: the
      // linking half reads that copy to see whether the chain is empty and what comes next.
      if (word(live, p, linkt::POSITION_CURRENT_SLOT) == parent_position &&
          uint16_t(word(live, p, linkt::POSITION_CURRENT_PAGE)) == parent_page)
        if (uint8_t* e = entry(live_pointers, word(live, p, linkt::POSITION_FIRST_SLOT) + head_index - 1))
          std::memcpy(e, w, 4);
    }
    if (operation == 2) return;
  }
  // Putting back.
  int32_t read_status = filsts::RETRIEVAL_OUTCOME.get();
  const int32_t read_segment = filsts::CURRENT_SEGMENT.get();
  if (read_segment != s && read_status == 2) read_status = 1;
  bool first = false;
  if (p != 0) {
    uint8_t* head = entry(live_pointers, word(live, p, linkt::POSITION_FIRST_SLOT) + head_index - 1);
    // The instance goes first when the parent was read last, the chain is empty or the segment has
    // no current instance. A root has no parent chain head, so for it first stays false.
    first = read_segment == p || read_status == 2 || head == nullptr || split(ld<uint32_t>(head)).position == 0 ||
            word(live, s, linkt::POSITION_CURRENT_SLOT) <= 0;
  }
  uint32_t n = 0;
  if (!first) {
    uint8_t* e = entry(live_pointers, word(live, s, linkt::POSITION_FIRST_SLOT) + next_index - 1);
    n = e ? ld<uint32_t>(e) : 0;
    uint8_t* w = page_word(s, uint16_t(word(live, s, linkt::POSITION_CURRENT_PAGE)),
                           word(live, s, linkt::POSITION_CURRENT_SLOT) + next_index - 1);
    if (w == nullptr) return;
    st<uint32_t>(w, make(kNextTwin, moved_position, moved_page));
  } else {
    const int32_t parent_position = word(live, p, linkt::POSITION_CURRENT_SLOT);
    uint8_t* e = entry(live_pointers, word(live, p, linkt::POSITION_FIRST_SLOT) + head_index - 1);
    // The old head is read before it is overwritten below; it becomes the follower of the moved
    // instance.
    n = e ? ld<uint32_t>(e) : 0;
    uint8_t* w = page_word(p, uint16_t(word(live, p, linkt::POSITION_CURRENT_PAGE)), parent_position + head_index - 1);
    if (w == nullptr) return;
    const uint32_t head = make(kChainHead, moved_position, moved_page);
    st<uint32_t>(w, head);
    if (e) st<uint32_t>(e, head);
    read_status = 2;
  }
  // With A -> C, A current and M moved, n held C: A now points to M, and M gets C here. The kind
  // is set anew because n may have been a chain head.
  const Pointer old = split(n);
  const uint32_t next = make(kNextTwin, old.position, old.page);
  if (uint8_t* w = page_word(s, moved_page, moved_position + next_index - 1)) st<uint32_t>(w, next);
  if (uint8_t* e = entry(live_pointers, word(live, s, linkt::POSITION_FIRST_SLOT) + next_index - 1)) st<uint32_t>(e, next);
  if (p != 0) {
    const uint32_t up = make(kParent, word(live, p, linkt::POSITION_CURRENT_SLOT),
                             uint16_t(word(live, p, linkt::POSITION_CURRENT_PAGE)));
    // The parent pointer is the last of the count pointer words: position 100 and count 5 give
    // page word 104.
    if (uint8_t* w = page_word(s, moved_page, moved_position + count - 1)) st<uint32_t>(w, up);
    if (uint8_t* e = entry(live_pointers, word(live, s, linkt::POSITION_FIRST_SLOT) + count - 1)) st<uint32_t>(e, up);
  }
  // The previous position must be taken before the current one is replaced below. Slot 0 records
  // that no twin comes before the instance.
  linkt::PREVIOUS_SLOT.at(uint32_t(s)).put(first ? 0 : linkt::CURRENT_SLOT.at(uint32_t(s)).get());
  linkt::PREVIOUS_PAGE.at(uint32_t(s)).put(linkt::CURRENT_PAGE.at(uint32_t(s)).get());
  linkt::CURRENT_SLOT.at(uint32_t(s)).put(int16_t(moved_position));
  linkt::CURRENT_PAGE.at(uint32_t(s)).put(uint16_t(moved_page));
  (void)read_status;
  filsts::RETRIEVAL_OUTCOME.put(0);
}

}  // namespace

}  // namespace qn::browse

// Operation 2 only unlinks and 3 only links in; any other value does both.
QN_EXPORT void RELINK(uint8_t* saved, uint8_t* saved_pointers, const int32_t* segment, int32_t* status,
                      const int32_t* operation) {
  qn::browse::relink(saved, saved_pointers, *segment, status, *operation);
}
QN_EXPORT void RELMOV(uint8_t* saved, uint8_t* saved_pointers, const int32_t* segment, int32_t* status) {
  qn::browse::relink(saved, saved_pointers, *segment, status, 1);
}
// The live table's current position stays as it was, and the saved tables still describe the
// instance for a later RELIN.
QN_EXPORT void RELOUT(uint8_t* saved, uint8_t* saved_pointers, const int32_t* segment, int32_t* status) {
  qn::browse::relink(saved, saved_pointers, *segment, status, 2);
}
// Only the moved instance's position and page are taken from the saved table; saved_pointers is
// not read.
QN_EXPORT void RELIN(uint8_t* saved, uint8_t* saved_pointers, const int32_t* segment, int32_t* status) {
  qn::browse::relink(saved, saved_pointers, *segment, status, 3);
}
