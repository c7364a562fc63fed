// Painted screen blocks in their files.  A painted screen is a run of
// lines (a block) inside a procedure (QEX) or a browse form (BRC) whose
// lines end with CR LF (LF alone is read the same way); one file may hold
// several blocks.  This is the block level: finding the blocks (the
// locator and the block list), the line prefix of the dash form, and the
// safe rewrite that replaces the current block in its file.
//
// The safe rewrite writes the file anew into a temporary file PAxxxxxx in
// the target's directory: the head of the old file up to the current
// block (in append mode up to its end), the new block, the tail.  Every
// write and close is checked; a temporary that could not be written whole
// is deleted and the target stays as it was.  The old target is then
// linked to the backup name (the name part's type replaced by BAK) and the
// temporary renamed over the target, so that a file of the target name
// exists at every moment.
//
// A block node lives in the memory chain:
//   +0  previous node (far pointer, 0 in the head)
//   +4  next node (far pointer, 0 in the last)
//   +8  start offset: file position of the block's first line (blank lines
//       before it included)
//   +12 end offset: file position of the first line after the block
//   +16 first-line number (lines counted from 1, blank lines included)
//   +20 opening flag (RPAINT mode: the line after the first begins with
//       block keyword 8)
//   +21 moved-start flag (RPAINT mode: the start moved to a line beginning
//       with block keyword 4)
#pragma once
#include <cstdint>
#include <string>

#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::design {

namespace blocknode {
inline constexpr At<uint32_t> PREVIOUS{0};
inline constexpr At<uint32_t> NEXT{4};
inline constexpr At<uint32_t> START{8};
inline constexpr At<uint32_t> END{12};
inline constexpr At<int32_t> FIRST_LINE{16};
inline constexpr At<uint8_t> OPENING{20};
inline constexpr At<uint8_t> MOVED_START{21};
inline constexpr uint32_t BYTES = 22;
}  // namespace blocknode

// The save mode codes.
enum SaveMode : int16_t { kSavePlain = 0, kSaveBeforeRun = 1, kSaveAs = 4, kSaveBeforeChain = 5 };

// The block state of a run.
struct BlockFiles {
  farptr source = 0;  // the target opened "rb+"
  farptr target = 0;  // the temporary file opened "wb+"
  farptr head = 0;    // the first node, allocated once per run
  farptr current = 0;
  int index = 0;  // of the current block, from 0
  uint16_t count = 0;
  bool scanned = false;
  bool scan_complete = false;
  bool new_file = false;
  bool append = false;
  bool dash_form = false;
  bool forward_move = false;
  int16_t save_mode = kSavePlain;
  // A write or a close of the temporary failed during this rewrite.
  bool write_failed = false;
  // Message 509 and 527, loaded on first use.
  farptr keywords_509 = 0, keywords_527 = 0;
  // The head lines as the readers found them, one per mode.
  std::string first_line_paint, first_line_rpaint;
  // The held text line (at most 70 characters; 0: none), an 80-byte
  // block of the chain.
  farptr held_text = 0;
  // The head line's number word (the number after message 527 line 3).
  int16_t head_number = -1;
};

BlockFiles& blocks();
// The state of a new run: the streams still open closed, no list.
void reset_blocks();
// Closes the streams still open (the run's clean-up).
void close_block_files();

// Line k of message 509 or 527 (loaded on first use); empty when missing.
std::string keyword_509(int k);
std::string keyword_527(int k);

// The target path (CRTSTR 1210) and the rule for every path the run keeps:
// a path over 89 characters is refused with the file-error pop-up of the
// code given and a log line, never cut.  set_target_path also sets the
// title (CRTSTR 1390) to the name part, cut to what the title holds.
std::string target_path();
bool set_target_path(const std::string& path, const char* code);
bool set_save_as_path(const std::string& path, const char* code);
// The name part of a path (after its last '\\' or ':').
std::string name_part(const std::string& path);
// The backup path: the file type of the name part replaced by BAK (the
// name part's first '.' on), BAK appended when the name part has none.
std::string backup_path(const std::string& path);

// The node at index i of the list (from the head, not past the last).
farptr block_at(int index);

// Scans the whole source stream (which must be open) and fills the block
// list; 1 when a block was found, else 0.
int locate_blocks();

// The safe rewrite.  begin_rewrite: 1 ready, 0 failed and reported;
// write_block_line writes one line under the prefix rule with CR LF;
// finish_rewrite: 1 done, 0 failed and reported.
int begin_rewrite();
int write_block_line(const std::string& text);
int finish_rewrite();
// Ends a rewrite that will not be finished: the temporary deleted.
void abandon_rewrite();

// Before another block is read: -1 the user cancelled, 1 saved, 0
// otherwise.  `save` is the writer of the mode.
int leave_block(int (*save)());

}  // namespace qn::design
