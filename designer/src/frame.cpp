// The entry routines PAINT, RPAINT and MASMEN and what every run shares:
// the reset of the run state, the memory chain's head block, the message
// file, the main routine, the clean-up.
#include "frame.h"

#include <cstring>

#include "block.h"
#include "masmen.h"
#include "memory.h"
#include "messages.h"
#include "paint_run.h"
#include "rpaint_run.h"
#include "qn/api.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/headcm.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/screen_services.h"
#include "screen.h"

QN_EXPORT void PAINT();
QN_EXPORT void RPAINT();
QN_EXPORT void MASMEN();
QN_EXPORT int16_t WEP(int16_t exit_type);

namespace qn::design {

namespace {

constexpr char kHeadText[] = "HEAD_MMCB";
constexpr uint32_t kRecordBytes = 64;

// Message numbers of the fixed texts and of the bare frame.
constexpr uint16_t kYesNo = 49, kMemoryModified = 50, kMemory = 51, kMissingName = 94;
constexpr uint16_t kNoName = 98, kBlockWords = 528, kMasterMenu = 532, kRpaintAttributes = 533,
                   kRpaintColours = 534, kMasterTitle = 517;

// The initialiser of every routine: the whole run state anew, and the two
// HEADCM words every run writes.
void initialise(Routine r) {
  RunState& st = run();
  st = RunState{};
  st.routine = r;
  st.screen_width = 80;
  st.screen_height = 25;
  if (r != Routine::Masmen) {
    st.status_row_1 = 23;
    st.status_row_2 = 24;
  }
  if (r == Routine::Paint) st.canvas_lines = 230;
  reset_blocks();
  headcm::DESIGN_WORD_443.put(5500);
  headcm::DESIGN_WORD_441.put(0);
}

void rpaint_main() {
  try {
    rpaint_main_routine();
  } catch (const EndRun&) {
  }
  // A run ended in RPAINT mode leaves CURRNT byte 8 at 0: nothing to run.
  currnt::DESIGN_BLOCK_ASKED.put(0);
}

void masmen_run() {
  try {
    if (!load_fixed_texts()) return;
    masmen_main();
  } catch (const EndRun&) {
    // A run ended early answers as Esc does.
    currnt::CURRENT_WORD.ptr()[0] = '*';
    headcm::DESIGN_MASTER_ANSWER_LENGTH.put(0);
    headcm::DESIGN_NEW_MASTER.put(0);
  }
}

// Step 9: the chain freed, the screen cleared.
void clean_up() {
  close_block_files();
  release_chain();
  RunState& st = run();
  st.messages = st.help = st.window_records = 0;
  CRTCLR();
}

void entry(Routine r) {
  try {
    initialise(r);
    const farptr head = allocate(sizeof kHeadText);
    std::memcpy(mem::at(head, sizeof kHeadText), kHeadText, sizeof kHeadText);
    run().help = 0;
    if (load_message_file()) {
      switch (r) {
        case Routine::Paint: paint_main(); break;
        case Routine::Rpaint: rpaint_main(); break;
        case Routine::Masmen: masmen_run(); break;
      }
    }
    free_message_buffer();
    free_help_buffer();
  } catch (const EndRun&) {
  }
  clean_up();
}

}  // namespace

RunState& run() {
  static RunState state;
  return state;
}

void end_run() { throw EndRun{}; }

bool rpaint_mode() { return headcm::DESIGN_MODE.get() != 0; }

int take_window_slot() {
  RunState& st = run();
  for (int n = 0; n < kWindowSlots; ++n) {
    WindowSlot& s = st.slots[n];
    if (s.in_use) continue;
    s.in_use = true;
    s.row = int16_t(painter().row);
    s.column = int16_t(painter().column);
    s.attribute = painter().attribute;
    return n;
  }
  return -1;
}

farptr window_record(int n) {
  RunState& st = run();
  if (st.window_records == 0) st.window_records = allocate(kRecordBytes * kWindowSlots);
  return mem::add(st.window_records, int64_t(kRecordBytes) * n);
}

bool load_fixed_texts() {
  RunState& st = run();
  const Routine r = st.routine;
  // The yes and no words, else YES and NO.
  const farptr yes_no = find_message(kYesNo);
  st.yes_word = yes_no != 0 ? block_counted(yes_no, 1) : 0;
  st.no_word = yes_no != 0 ? block_counted(yes_no, 2) : 0;
  free_text_block(yes_no);
  st.msg94 = find_message(kMissingName);
  bool missing = st.msg94 == 0;
  if (r != Routine::Masmen) {
    st.msg528 = find_message(kBlockWords);
    missing = missing || st.msg528 == 0;
  }
  if (r == Routine::Rpaint) {
    st.msg533 = find_message(kRpaintAttributes);
    st.msg534 = find_message(kRpaintColours);
    missing = missing || st.msg533 == 0 || st.msg534 == 0;
  }
  if (r == Routine::Masmen) {
    st.msg532 = find_message(kMasterMenu);
    const farptr title = find_message(kMasterTitle);
    missing = missing || st.msg532 == 0 || title == 0;
    free_text_block(title);
  }
  st.msg50 = find_message(kMemoryModified);
  st.msg51 = find_message(kMemory);
  missing = missing || st.msg50 == 0 || st.msg51 == 0;
  if (r != Routine::Masmen) {
    st.msg98 = find_message(kNoName);
    missing = missing || st.msg98 == 0;
  }
  if (missing) currnt::DESIGN_RUN_STATUS.put(3);
  return !missing;
}

}  // namespace qn::design

void PAINT() { qn::design::entry(qn::design::Routine::Paint); }
void RPAINT() { qn::design::entry(qn::design::Routine::Rpaint); }
void MASMEN() { qn::design::entry(qn::design::Routine::Masmen); }

// The library's end: nothing is held past a run.
int16_t WEP(int16_t) { return 1; }
