// The painter's file commands: the file-name prompt, a new screen, opening
// a file from a pick list, saving and saving under another name, paging
// between the screens of a file, the operating-system command and the
// screen's comment line.  Reading and writing the block itself is the
// block level (block.h) and the rows (rows_paint.h); these commands decide
// when they run.
//
// The file state of the run: the file name (CRTSTR 1210, empty while the
// screen has none), the save-as name (CRTSTR 1300), the title (CRTSTR
// 1390); the new-file flag, the screen number and count and the
// appended-screen flag are the block state's new_file, index, count and
// append (block.h); the comment line is its held text line.
//
// The file list lies in SMCM from DESIGN_FILE_LIST: up to 1000 far
// pointers to counted texts (a length byte of at most 127, the
// characters, a NUL) shown in the open command's pick list.
#pragma once
#include <cstdint>
#include <string>

#include "qn/blocks/crtstr.h"

namespace qn::design {

// The save kinds of file_save.
enum SaveKind : int {
  kKeepOn = 0,        // save and go on: the screen read back
  kBeforeRun = 1,     // save and leave with a run request
  kBeforeNew = 2,     // save before a new screen
  kBeforeOpen = 3,    // save before another file is opened
  kUnderNewName = 4,  // save as
  kBeforeLeave = 5,   // save and leave with the chain command or the name
};

struct FileState {
  int last_save_kind = kKeepOn;
  // The file list: its names (as shown) in SMCM, their full paths without
  // the file type, the longest shown length.
  int16_t list_count = 0;
  int longest = 0;
};
FileState& file_state();
// A run starts: no file list (its names went with the last run's chain).
void file_run_start();

// The characters a file-list or menu item text holds.
inline constexpr int kItemTextMax = 127;
// The characters a shown file-list name takes before it is shortened.
inline constexpr int kShownNameMax = 68;
inline constexpr int kFileListMax = 1000;
// The characters typed at the file-name prompt.
inline constexpr int kNameInputMax = 40;

// The file type of the run's files: ".QEX", or ".BRC" for a browse form.
const char* file_extension();

// Asks for a file name into the path field given: a name without '.' gets
// the extension; a name of an existing file asks whether to replace it.
// 1 accepted, -1 Esc.
int file_name_prompt(const Bytes<Blk::CRTSTR>& field, const char* extension);
// The name prompt for a screen without a name, as the save keys use it:
// the name becomes the file name, the new-file flag set and the title its
// name part; false when cancelled.
bool file_name_prompt();

// 0 saved (or nothing needed), 1 cancelled at the name prompt, 2 not
// written (the writer said why).
int file_save(int kind);
void file_save_as();
void file_new();
void file_open();
// Fills the file list; the longest shown name's length.
int file_list();
// The shown text of a path: a long directory shortened, the name whole.
std::string file_list_shown(const std::string& path);
// The full path (without its file type) of list entry i (from 0).
std::string file_list_path(int i);
void file_list_release();
void screen_reset();
// -1 previous, 0 first, 1 next, 2 last, 3 a new screen after the last.
void screen_page(int direction);
void block_navigate(int direction);
void os_command();
void comment_line_edit();

}  // namespace qn::design
