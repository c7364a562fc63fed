/*
 * Checks the layout of the shared data blocks by comparing the offsets, lengths and slots that the
 * block headers compute with numbers and formulas written out here. The tests do not read or write
 * block contents, so they need no engine set up, share no state and can run in any order. Tables
 * are sampled at their first and last entries and some between, which shows a wrong origin as well
 * as a wrong entry size. Further tests check that indexes just outside a table throw and that
 * control words are counted from a base given at run time.
 */
#include <gtest/gtest.h>

#include "qn/blocks/bins.h"
#include "qn/blocks/bins2.h"
#include "qn/blocks/colcm.h"
#include "qn/blocks/concor.h"
#include "qn/blocks/core.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/dialcm.h"
#include "qn/blocks/dialog.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/flycm.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/helpcm.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/joincm.h"
#include "qn/blocks/letcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/recsuf.h"
#include "qn/blocks/schdcm.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/stylcm.h"
#include "qn/blocks/tlcom.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/usercm.h"
#include "qn/blocks/verbcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/blocks/whencm.h"
#include "qn/commons.h"

using namespace qn;

TEST(Blocks, CatalogueOrderFixesTheSlots) {
  // Four bytes a slot make 67 slots, 0 to 66, which agrees with WENVIR in slot 66 below.
  EXPECT_EQ(kPointerTableBytes, 268u);
  EXPECT_STREQ(block_info(Blk::CURRNT).name, "CURRNT");
  // CVTX and CURRNT are neighbours. A block inserted into the catalogue moves the slots of those
  // after it, and these samples at the start, middle and end would show it.
  EXPECT_EQ(slot_of(Blk::CVTX), 12u);
  EXPECT_EQ(slot_of(Blk::CURRNT), 13u);
  EXPECT_EQ(slot_of(Blk::ENVIR), 17u);
  EXPECT_EQ(slot_of(Blk::PENVIR), 43u);
  EXPECT_EQ(slot_of(Blk::WENVIR), 66u);
  // 56 bytes of header and 3072 descriptors of 72 bytes: 56 + 221184 = 221240.
  EXPECT_EQ(block_size(Blk::RECDES), 221240u);
}

// Fields that other libraries and files rely on, at the byte positions
// the blocks give them.
TEST(Blocks, SpotOffsets) {
  // The name is printed on a mismatch, since two bare numbers would not tell which field has
  // moved.
  struct Case {
    const char* name;
    uint32_t got;
    uint32_t want;
  };
  // Indexes count from 1, so the formulas use one less: buffer 64 has its page number at 24 + 4 *
  // 63 = 276. Where the wanted value is another constant, two names must stand for the same bytes,
  // such as a field of hold slot 1 and its own name. The entries that end a block tie the number
  // of table entries to the block's size.
  const Case cases[] = {
      {"BINS page number of buffer 64", bins::PAGE_NUMBER.at(64).off, 24 + 4 * 63},
      {"BINS page owner word of buffer 64", bins::PAGE_OWNER_WORD.at(64).off, 592 + 2 * 63},
      {"BINS compile state", bins::COMPILE_STATE.off, 784},
      {"CONCOR output callback", concor::OUTPUT_CALLBACK.off, 56},
      {"CRTSTR case table", crtstr::CASE_TABLE_ADDRESS.off, 40},
      {"CRTSTR held records = slot 1 +12", crtstr::HOLD_HELD.at(1).off, crtstr::HELD_RECORDS.off},
      {"CRTSTR HOLDINDEX = slot 1 +36", crtstr::HOLD_HOLDINDEX.at(1).off, crtstr::HOLDINDEX_FIELD.off},
      {"CRTSTR HOLDCOUNT = slot 1 +40", crtstr::HOLD_HOLDCOUNT.at(1).off, crtstr::HOLDCOUNT_FIELD.off},
      {"CRTSTR hold slot 3", crtstr::slot_offset(3), 2080 + 128},
      {"CURRNT error flag", currnt::ERROR_FLAG.off, 144},
      {"CURRNT line status", currnt::LINE_STATUS.off, 148},
      {"CURRNT message number", currnt::MESSAGE_NUMBER.off, 152},
      {"CURRNT characters left", currnt::CHARS_LEFT.off, 156},
      {"CURRNT scan position", currnt::SCAN_POSITION.off, 160},
      {"CURRNT command line", currnt::COMMAND_LINE.off, 164},
      {"CURRNT command line length", currnt::COMMAND_LINE.len, 140},
      {"ENVIR page stamp", envir::PAGE_STAMP.off, 101},
      {"ENVIR run mode", envir::RUN_MODE.off, 402},
      {"FILSTS retrieval outcome", filsts::RETRIEVAL_OUTCOME.off, 32},
      {"FLYCM PERFORM depth", flycm::PERFORM_DEPTH.off, 916},
      {"FLYCM breakpoint 10 text", flycm::breakpoint_text(10).off, 32 + 44 * 9 + 4},
      {"FLYCM map line of entry 2", flycm::MAP_LINE.at(2).off, 3008 + 4 + 2},
      {"FUNCM word of verb 1", funcm::verb_word(1).off, 8},
      {"FUNCM word of verb 100 ends the block", funcm::verb_word(100).off + 8, block_size(Blk::FUNCM)},
      {"LINKT file of segment 1", linkt::FILE.at(1).off, linkt::FIRST_SEGMENT_FILE.off},
      {"LINKT flags of segment 2", linkt::FLAGS.at(2).off, 30 + 26},
      {"LINKT last pointer word ends the block", linkt::POINTER_WORD.at(200).off + 4, block_size(Blk::LINKT)},
      {"LOGMSG event 5 switch = LOG TRANS", logmsg::MESSAGE_SWITCH.at(5).off, logmsg::LOG_TRANS.off},
      {"LOGMSG event 6 switch = LOG ACCEPT", logmsg::MESSAGE_SWITCH.at(6).off, logmsg::LOG_ACCEPT.off},
      {"PARMS ON MATCH handle of segment 3", parms::MATCH_HANDLE.at(3).off, 1228 + 4 * 3},
      {"PARMS control words", parms::CONTROL_WORDS.off, 1780},
      {"PENVIR OS command rule", penvir::OS_COMMAND_RULE.off, 552},
      {"RECDES position of field 2", recdes::FIELD_POSITION.at(2).off, 56 + 72 + 58},
      {"RECDES format of field 3", recdes::field_format(3).off, 56 + 144 + 24},
      {"RECDES last descriptor ends the block", recdes::descriptor(recdes::MAX_DESCRIPTORS).off + 72, block_size(Blk::RECDES)},
      {"RECSUF tag 1", recsuf::tag_offset(1), 1252 + 20},
      {"RECSUF last tag ends before the qualifier count", recsuf::tag_offset(recsuf::MAX_TAGS) + 20, recsuf::MOST_QUALIFIERS.off},
      {"SCHDCM event word", schdcm::EVENT_PENDING.off, 2},
      {"STATCM TOTAL", statcm::TRANSACTIONS.off, 24},
      {"TRACE type 6 pattern starts at the missing character", trace::missing_pattern(6).off, trace::MISSING_CHARACTER.off},
      {"TLCOM status", tlcom::STATUS.off, 92},
      {"WHENCM word 36", whencm::WORD_36.off, 36},
  };
  // EXPECT goes on after a mismatch, so one run reports all the fields that have moved.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The file table and the segment table are named from the entry origins
// 24 + 76(f-1) and 12 + 48(s-1); other descriptions count the same fields
// as 76f - k and 48s - k.
TEST(Blocks, FileAndSegmentEntriesMatchTheirOtherForm) {
  // An entry starts at 24 + 76(f-1) = 76f - 52, which puts OPEN_STATE at byte 2 of its entry. For
  // file 2 the entry starts at 100, with OPEN_STATE at 102, the name at 120 and the remote node at
  // 138, right after the 18 bytes of the name.
  for (uint32_t f : {1u, 2u, 17u, filctl::MAX_FILES}) {
    EXPECT_EQ(filctl::OPEN_STATE.at(f).off, 76 * f - 50) << f;
    EXPECT_EQ(filctl::READ_ONLY.at(f).off, 76 * f - 48) << f;
    EXPECT_EQ(filctl::LOCAL_COPY_LIMIT.at(f).off, 76 * f - 44) << f;
    EXPECT_EQ(filctl::name_type_mode(f).off, 76 * f - 32) << f;
    EXPECT_EQ(filctl::remote_node(f).off, 76 * f - 14) << f;
    // The cipher exception and the remote node share the same bytes, so code that writes one
    // overwrites the other.
    EXPECT_EQ(filctl::cipher_exception(f).off, 76 * f - 14) << f;
    EXPECT_EQ(filctl::LOCAL_COPY.at(f).off, 76 * f + 8) << f;
    // The remote node follows the name directly.
    EXPECT_EQ(filctl::name_type_mode(f).off + filctl::name_type_mode(f).len, filctl::remote_node(f).off);
    // The database file's words of the entry, and the form that counts
    // from 76(f-1) without the 24-byte header ("+70" is the SUFFIX).
    EXPECT_EQ(filctl::HIGHEST_PAGE.at(f).off, filctl::LOCAL_COPY_LIMIT.at(f).off) << f;
    EXPECT_EQ(filctl::code_word(f).off, filctl::remote_node(f).off) << f;
    // Byte 46 of the entry, once the 24-byte header is taken off: 70 for file 1.
    EXPECT_EQ(filctl::suffix(f).off, 76 * (f - 1) + 70) << f;
    EXPECT_EQ(filctl::name_type_mode(f).off, 76 * (f - 1) + 44) << f;
    // Another shared word: the direction and the open state are one field in the entry.
    EXPECT_EQ(filctl::DIRECTION.at(f).off, filctl::OPEN_STATE.at(f).off) << f;
  }
  // The local engine's file table ends with its 50th entry.
  EXPECT_EQ(filctl::entry_offset(filctl::LOCAL_MAX_FILES) + filctl::ENTRY_BYTES, 3824u);
  // An entry starts at 12 + 48(s-1) = 48s - 36. For segment 1 that is byte 12, with FIRST_FIELD at
  // 22 and the name at 36.
  for (uint32_t s : {1u, 2u, 40u, levcm::MAX_SEGMENTS}) {
    EXPECT_EQ(levcm::FIRST_FIELD.at(s).off, 48 * s - 26) << s;
    EXPECT_EQ(levcm::LAST_FIELD.at(s).off, 48 * s - 24) << s;
    EXPECT_EQ(levcm::segment_name(s).off, 48 * s - 12) << s;
    // The marker, the length and the pointer lie over the segment name at its bytes 0, 2 and 4. A
    // write to any of them changes the name's bytes, so a reader has to know which form the entry
    // holds.
    EXPECT_EQ(levcm::NAME_MARKER.at(s).off, 48 * s - 12) << s;
    EXPECT_EQ(levcm::NAME_LENGTH.at(s).off, 48 * s - 10) << s;
    EXPECT_EQ(levcm::NAME_POINTER.at(s).off, 48 * s - 8) << s;
    EXPECT_EQ(levcm::FILE.at(s).off, 48 * s + 8) << s;
    // CIPHER starts one byte after FILE, so a 16-bit store to FILE would overwrite it.
    EXPECT_EQ(levcm::CIPHER.at(s).off, 48 * s + 9) << s;
    EXPECT_EQ(levcm::FIRST_INDEX.at(s).off, 48 * s + 4) << s;
    EXPECT_EQ(levcm::INSTANCE_WORDS.at(s).off, 48 * s - 4) << s;
  }
  // The local engine's segment table (3160 bytes) holds 65 entries.
  EXPECT_LE(levcm::segment_offset(levcm::LOCAL_MAX_SEGMENTS) + levcm::SEGMENT_BYTES, 3160u);
  // Entry 65 ends at 12 + 48 * 65 = 3132 and entry 66 would end at 3180, so the two checks
  // together fix the limit from both sides.
  EXPECT_GT(levcm::segment_offset(levcm::LOCAL_MAX_SEGMENTS + 1) + levcm::SEGMENT_BYTES, 3160u);
  // The link table: "word n" is byte 2n; position before page in the
  // position token; the path list and the 200 pointer slots.
  for (uint32_t k : {1u, 7u, linkt::MAX_SEGMENTS}) {
    EXPECT_EQ(linkt::CURRENT_SLOT.at(k).off, 30 * (k - 1) + 2 * 4) << k;
    EXPECT_EQ(linkt::CURRENT_PAGE.at(k).off, 30 * (k - 1) + 2 * 5) << k;
    EXPECT_EQ(linkt::FIRST_PAGE.at(k).off, 30 * (k - 1) + 16) << k;
    EXPECT_EQ(linkt::INDEX_ENTRY.at(k).off, 30 * (k - 1) + 20) << k;
  }
  // No gap is allowed between the last position entry and the path list; a larger MAX_SEGMENTS
  // would have to move what follows.
  EXPECT_EQ(linkt::position_offset(linkt::MAX_SEGMENTS) + linkt::POSITION_BYTES, linkt::PATH_LIST_BASE);
  // The path list ends at 2320, exactly where the first pointer word starts (2316 + 4).
  EXPECT_EQ(linkt::PATH_WORD.at(200).off + 2, 2320u);
  for (uint32_t p : {1u, 200u}) EXPECT_EQ(linkt::POINTER_WORD.at(p).off, 2316 + 4 * p) << p;
  // The pool directory: slot i's words from their 1-based forms.
  for (uint32_t i : {1u, 9u, 64u}) {
    EXPECT_EQ(bins::PAGE_NUMBER.at(i).off, 20 + 4 * i) << i;
    EXPECT_EQ(bins::BUFFER_AGE.at(i).off, 294 + 2 * i) << i;
    EXPECT_EQ(bins::BUFFER_FILE.at(i).off, 422 + 2 * i) << i;
    EXPECT_EQ(bins::PAGE_OWNER_WORD.at(i).off, 590 + 2 * i) << i;
  }
}

// The accessors count from 1, so 0 and the maximum plus 1 are the nearest wrong indexes. Without
// the exception they would give an offset that belongs to a neighbouring field or lies past the
// block.
TEST(Blocks, EntriesOutsideTheirTablesAreRefused) {
  EXPECT_THROW(filctl::OPEN_STATE.at(0), std::out_of_range);
  EXPECT_THROW(filctl::name_type_mode(filctl::MAX_FILES + 1), std::out_of_range);
  EXPECT_THROW(levcm::segment_name(levcm::MAX_SEGMENTS + 1), std::out_of_range);
  EXPECT_THROW(linkt::position_offset(linkt::MAX_SEGMENTS + 1), std::out_of_range);
  EXPECT_THROW(funcm::verb_word(0), std::out_of_range);
  EXPECT_THROW(funcm::verb_word(funcm::VERB_COUNT + 1), std::out_of_range);
  EXPECT_THROW(recdes::field_name(recdes::MAX_DESCRIPTORS + 1), std::out_of_range);
  EXPECT_THROW(trace::missing_pattern(0), std::out_of_range);
  EXPECT_THROW(flycm::breakpoint_text(flycm::MAX_BREAKPOINTS + 1), std::out_of_range);
  EXPECT_THROW(logmsg::event(7), std::out_of_range);
}

// The control words are counted from the word index in PARMS 1780 (word
// index + k, from 1): the start-line word lies at byte 2(base + 1), the
// input-element words at 2(base + 20) and 2(base + 21).
TEST(Blocks, ControlWordsFollowTheirBase) {
  // The base is only known at run time. With 40000 the start-line word lies at byte 2 * 40001 =
  // 80002, so the offset must not be cut to 16 bits.
  for (int32_t base : {0, 100, 40000}) {
    EXPECT_EQ(ctlstr::control_word_offset(base, ctlstr::START_LINE_WORD), 2u * (base + 1)) << base;
    EXPECT_EQ(ctlstr::control_word_offset(base, ctlstr::INPUT_ELEMENT_WORD), 2u * (base + 20)) << base;
    EXPECT_EQ(ctlstr::control_word_offset(base, ctlstr::INPUT_ELEMENT_WORD_2), 2u * (base + 21)) << base;
  }
}
