// The link words of the instances SCAN unlinks and links again when it
// moves an instance (MOVE): the pointer word that links a kept instance
// into its chain, found in the page buffers, and that word written back.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "qn/blocks/adrec.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/rowcm.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/trace.h"
#include "qn/browse_front.h"
#include "qn/browse_module.h"
#include "qn/core_memory.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/numread.h"
#include "qn/page_cache.h"
#include "qn/scandata.h"
#include "qn/page_pool.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "scan_internal.h"
#include "subcmd.h"

namespace qn::browse {

namespace {

int16_t saved_word(const uint8_t* table, int32_t s, uint32_t at) {
  return ld<int16_t>(table + linkt::position_offset(uint32_t(s)) + at);
}

}  // namespace

uint8_t* link_page_word(int32_t s, int32_t page, int32_t word) {
  if (word < 1 || word > 1024 || page < 1) return nullptr;
  filsts::CURRENT_FILE.put(linkt::FILE.at(uint32_t(s)).get());
  filsts::CURRENT_PAGE_32.put(page);
  const int32_t words = FINDBK();
  return block_ptr(Blk::BINS2, 4 * uint32_t(words + word - 1), 4);
}

bool link_word(uint8_t* saved, int32_t s, LinkWord* out) {
  const int32_t p = levcm::PARENT.at(uint32_t(s)).get();
  const int32_t position = saved_word(saved, s, linkt::POSITION_CURRENT_SLOT);
  const int32_t page = uint16_t(saved_word(saved, s, linkt::POSITION_CURRENT_PAGE));
  int32_t predecessor = saved_word(saved, s, linkt::POSITION_PREVIOUS_SLOT);
  if (position <= 0 || page == 0) return false;
  const int16_t next_twin = linkt::CHILD_CHAINS.at(uint32_t(s)).get();
  uint8_t* entry = saved + linkt::position_offset(uint32_t(s));
  if (predecessor <= 0 && p == 0) {
    // The first root instance: the file's anchor in page 1 is before it.
    predecessor = 995 - next_twin;
    st<int16_t>(entry + linkt::POSITION_PREVIOUS_SLOT, int16_t(predecessor));
    st<int16_t>(entry + linkt::POSITION_PREVIOUS_PAGE, int16_t(1));
  }
  if (predecessor > 0) {
    out->segment = s;
    out->page = uint16_t(saved_word(saved, s, linkt::POSITION_PREVIOUS_PAGE));
    out->word = predecessor + next_twin - 1;
  } else {
    // First under its parent (a predecessor not known is taken so only
    // when the parent's chain head points at it).
    st<int16_t>(entry + linkt::POSITION_PREVIOUS_SLOT, int16_t(0));
    out->segment = p;
    out->page = uint16_t(saved_word(saved, p, linkt::POSITION_CURRENT_PAGE));
    out->word = saved_word(saved, p, linkt::POSITION_CURRENT_SLOT) + linkt::PARENT_CHAIN.at(uint32_t(s)).get() - 1;
  }
  const uint8_t* w = link_page_word(out->segment, out->page, out->word);
  if (w == nullptr) return false;
  out->value = ld<uint32_t>(w);
  int32_t kind = 0, at = 0, at_page = 0;
  record_layer().upoint(&out->value, &kind, &at, &at_page);
  return at == position && at_page == page;
}

void put_back_link(const LinkWord& l) {
  if (uint8_t* w = link_page_word(l.segment, l.page, l.word)) {
    st<uint32_t>(w, l.value);
    const int32_t buffer = filsts::CHOSEN_BUFFER_32.get();
    if (buffer >= 1 && uint32_t(buffer) <= bins::MAX_BUFFERS) set_bit(bins::CHANGED_PAGES.ptr(), buffer);
  }
}


}  // namespace qn::browse
