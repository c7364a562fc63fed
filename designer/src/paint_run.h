// The PAINT run: its main routine, the key loop that turns every key into
// a command, the cursor move with the field line and the position display,
// the prompt row, and the ways the run ends (saved, abandoned, with the
// file name, with a run request, with the BROWSE chain command).
#pragma once
#include <cstdint>
#include <string>

namespace qn::design {

struct PaintRun {
  bool menu_mode = false;
  bool insert_mode = false;
  bool browse_form = false;
  bool master_in_use = false;
  int home_presses = 0, end_presses = 0;
  int block_asked = 0;
  // The integer address of the field-title chain (0: none).
  uint32_t titles = 0;
  bool leave = false;
  // RPAINT: the menu mode before line drawing began.
  bool saved_menu_mode = false;
};

PaintRun& paint_run();

// The file-name rule: a name whose name part has no '.' gets ".QEX"; the
// form is a browse form when the name part's type, from its first '.',
// begins with ".BRC" (in capitals: the comparison is exact).
struct PaintName {
  std::string path;
  bool browse_form = false;
};
PaintName paint_file_name(const std::string& name);

// The BROWSE command Ctrl-Q hands the engine, with its length counting
// one blank after the last word.
std::string browse_chain_command(const std::string& master, const std::string& path, bool new_file);

// The main routine of PAINT (after the frame's set-up).
void paint_main();

// Cursor move: each part relative (<= 100, -1 as 255 when passed as a
// byte) or absolute (> 100: screen row value - 101, column value - 99).
void paint_cursor_move(int row_part, int column_part);
// The labels and numbers of the status row.
void paint_position_display();
// 80 blank cells on the prompt row and the menu bar prompt.
void paint_clear_prompt_row();

}  // namespace qn::design
