// The painter's file commands (file_cmds.h).
#include "file_cmds.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "area.h"
#include "block.h"
#include "canvas.h"
#include "entry.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "paint_run.h"
#include "qn/blocks/smcm.h"
#include "qn/blocks/twhen.h"
#include "qn/clib.h"
#include "qn/external_programs.h"
#include "qn/filesearch.h"
#include "qn/log.h"
#include "qn/screen_services.h"
#include "rows_paint.h"
#include "rows_rpaint.h"
#include "rpaint_canvas.h"
#include "screen.h"
#include "view.h"

namespace qn::design {

namespace {

constexpr uint16_t kNoProcedures = 90, kNoForms = 95, kAppendUnsaved = 97, kNoNamePart = 99,
                   kNamePrompt = 519, kListTitles = 528, kCommentTitle = 979, kReplaceFile = 981,
                   kBadCharacter = 59, kNewScreen = 57, kNoScreenInFile = 58, kAskNew = 88, kAskOpen = 89;
constexpr uint16_t kFirstScreen[2] = {63, 65}, kLastScreen[2] = {64, 66};
constexpr int kWindowColour = 2;
constexpr int kListRows = 12;
constexpr int kCommentChars = 70;
constexpr uint32_t kCommentBytes = 80;

// What a file name is typed with: letters (upper-cased), digits and the
// characters of paths; a character no file name holds is refused after.
constexpr int kNameMask = kAcceptLetters | kAcceptDigits | kAcceptBackslash | kAcceptUnderscore |
                          kAcceptPunctuation | kAcceptNational | kUpperCase;
constexpr int kCommentMask = kAcceptLetters | kAcceptDigits | kAcceptBackslash | kAcceptUnderscore |
                             kAcceptPunctuation | kAcceptNational | kAcceptBlank | kAllowEmpty;

// The full paths of the file list beside the names shown in SMCM.
std::vector<std::string>& list_paths() {
  static std::vector<std::string> paths;
  return paths;
}

std::string no_name_title() { return block_line(run().msg98, 1); }

void put_title(const std::string& title) {
  uint8_t* t = crtstr::DESIGN_TITLE.ptr();
  std::memset(t, 0, crtstr::DESIGN_TITLE.len);
  std::memcpy(t, title.data(), std::min(title.size(), size_t(crtstr::DESIGN_TITLE.len - 1)));
}

// The mode's block read and write.
int read_screen(int index) { return rpaint_mode() ? read_block_rpaint(true, index, 0) : read_block_paint(true, index, 0); }
int write_screen() { return rpaint_mode() ? save_block_rpaint() : save_block_paint(); }

// The cursor on the first column of the first painted row.
void cursor_home() {
  if (rpaint_mode()) {
    rpaint_cursor_move(101, 101);
    return;
  }
  const int first = first_painted_line();
  paint_cursor_move(101 + (first < 2 ? 0 : first - 1), 101);
}

// The view from its first line: RPAINT shows every section again and
// comes back to the current one.
void show_from_start() {
  if (rpaint_mode()) section_redraw_all(false);
  else paint_show(0, true);
}

// The view of a screen just read, or of a new one.
void show_read_screen() {
  const int size = view().status_size;
  if (rpaint_mode()) canvas_status_area(rpaint_sections().current, false);
  else paint_status_area(size >= 1 && size <= 4 ? size : 4, false);
  show_from_start();
  cursor_home();
}

void show_cleared() {
  painter().attribute = colours().canvas;
  if (rpaint_mode()) canvas_status_area(rpaint_sections().current, true);
  else paint_status_area(4, true);
  show_from_start();
  cursor_home();
}

// Everything of the file the screen came from forgotten: no name, screen
// 0 of none, the comment line released, the block list one empty node.
void forget_file() {
  BlockFiles& b = blocks();
  b.index = 0;
  b.count = 0;
  b.append = false;
  b.forward_move = false;
  b.scan_complete = false;
  b.new_file = true;
  set_target_path("", "001");
  put_title(no_name_title());
  release(b.held_text);
  b.held_text = 0;
  if (b.head != 0) {
    uint8_t* h = mem::at(b.head, blocknode::BYTES);
    for (farptr n = blocknode::NEXT.get(h); n != 0;) {
      const farptr next = blocknode::NEXT.get(mem::at(n, blocknode::BYTES));
      release(n);
      n = next;
    }
    h = mem::at(b.head, blocknode::BYTES);
    blocknode::PREVIOUS.set(h, 0);
    blocknode::NEXT.set(h, 0);
  }
  b.current = b.head;
  b.scanned = false;
  b.first_line_paint.clear();
  // The read of a screen without a name starts the empty screen state.
  if (rpaint_mode()) read_block_rpaint(false, 0, 0);
  else read_block_paint(false, 0, 0);
}

// The canvas emptied, and the view with it: what the screen shows is
// stored again by the next read.
void empty_canvas(bool with_clipboard) {
  canvas_clear_all(with_clipboard);
  if (rpaint_mode()) canvas_show(view().top_line, true);
  else paint_show(0, true);
}

bool holds_no_file_character(const std::string& name) {
  return name.find_first_of("*?\"<>| ") != std::string::npos;
}

// The last save of the paging and the name prompt: what leave_block's
// writer answered.
int g_paged_save = 0;
int paged_save() {
  mode_store_view(false);
  g_paged_save = write_screen();
  // A screen that was not written is still a changed one.
  if (g_paged_save != 1) run().modified = true;
  return g_paged_save;
}

}  // namespace

FileState& file_state() {
  static FileState state;
  return state;
}

void file_run_start() {
  file_state() = FileState{};
  list_paths().clear();
}

const char* file_extension() { return !rpaint_mode() && paint_rows().browse_form ? ".BRC" : ".QEX"; }

int file_name_prompt(const Bytes<Blk::CRTSTR>& field, const char* extension) {
  const farptr text = find_message(kNamePrompt);
  if (text == 0) {
    message_missing(kNamePrompt);
    return -1;
  }
  const std::string prompt = block_line(text, 1);
  free_text_block(text);
  AttributeKept keep_attribute;
  const int window = win_open(-1, -1, 3, int(prompt.size()) + 45, kWindowColour, kKindChoice);
  if (window < 0) return -1;
  for (;;) {
    win_goto(window, 0, 0);
    win_write_plain(window, (prompt + " ").c_str());
    char typed[kNameInputMax + 1] = {};
    if (text_entry(typed, kNameInputMax, 0, kNameMask) != kEntryAccepted) {
      win_close(window);
      return -1;
    }
    std::string name(typed);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) continue;
    if (holds_no_file_character(name)) {
      show_message(kBadCharacter, kWindowColour);
      continue;
    }
    if (name_part(name).find('.') == std::string::npos) name += extension;
    // "DIR\" names a directory: the type alone is no file name.
    if (name_part(name).empty() || name_part(name)[0] == '.') {
      show_message(kNoNamePart, kWindowColour);
      continue;
    }
    if (_ACCESS(name.c_str(), 0) == 0) {
      const int answer = ask_question(kReplaceFile, kWindowColour);
      if (answer == 0) continue;
      if (answer < 0) {
        win_close(window);
        return -1;
      }
    }
    // A path the field cannot hold is refused, never cut.
    const bool kept = field.off == crtstr::DESIGN_TARGET_PATH.off ? set_target_path(name, "002")
                                                                    : set_save_as_path(name, "002");
    if (!kept) continue;
    win_close(window);
    return 1;
  }
}

bool file_name_prompt() {
  if (file_name_prompt(crtstr::DESIGN_TARGET_PATH, file_extension()) != 1) return false;
  blocks().new_file = true;
  return true;
}

int file_save(int kind) {
  FileState& fs = file_state();
  BlockFiles& b = blocks();
  fs.last_save_kind = kind;
  bool read_back = paint_rows().browse_form || b.append;
  const int row = painter().row, column = painter().column;
  const int section_before = rpaint_sections().current;
  AttributeKept keep_attribute;
  if (!run().out_of_memory) mode_store_view(false);
  if (kind != kUnderNewName && target_path().empty()) {
    if (!file_name_prompt()) return 1;
    read_back = true;
  }
  b.save_mode = int16_t(kind == kUnderNewName ? kSaveAs : kind == kBeforeRun || kind == kBeforeLeave ? kind : kSavePlain);
  if (write_screen() != 1) {
    // The writer said why; the screen is still the changed one.
    run().modified = true;
    return 2;
  }
  empty_canvas(false);
  if (kind == kKeepOn || kind == kUnderNewName) {
    if (!run().out_of_memory) {
      if (read_back) b.scan_complete = false;
      const int top = view().top_line;
      if (read_screen(b.index) != 1) {
        // The file no longer gives the screen back: a new screen without a
        // name, so that nothing is written over what the file holds.
        screen_reset();
        show_cleared();
        return 0;
      }
      if (rpaint_mode()) {
        // The sections as read, and the one the save was made from.
        section_redraw_all(false);
        section_switch(section_before, false);
        canvas_show(std::min<int>(top, view().highest_top), true);
        rpaint_cursor_move(101 + row - view().first_screen_row, 101 + view().offset + column);
      } else {
        paint_show(std::min<int>(top, view().highest_top), true);
        paint_cursor_move(101 + row, 100 + column);
      }
    }
  } else if (kind == kBeforeNew || kind == kBeforeOpen) {
    set_target_path("", "001");
    put_title(no_name_title());
    b.new_file = true;
  }
  return 0;
}

void file_save_as() {
  if (file_name_prompt(crtstr::DESIGN_SAVE_AS_PATH, file_extension()) != 1) return;
  // The screen goes to the new name whole: a new screen has nothing in
  // the old file to keep.
  if (file_save(kUnderNewName) == 0) run().modified = false;
}

void screen_reset() {
  empty_canvas(true);
  clipboard_free_rows();
  clipboard_free_fields();
  view().status_size = 0;
  forget_file();
}

void file_new() {
  if (run().modified) {
    const int answer = ask_question(kAskNew, kWindowColour);
    if (answer < 0) return;
    if (answer == 1) {
      // A screen that was not written is not given up.
      if (file_save(kBeforeNew) != 0) return;
      forget_file();
    } else {
      screen_reset();
    }
  } else {
    screen_reset();
  }
  file_state().last_save_kind = kBeforeNew;
  run().modified = false;
  show_cleared();
}

std::string file_list_shown(const std::string& path) {
  if (int(path.size()) <= kShownNameMax) return path;
  const std::string name = name_part(path);
  const std::string lead = "...\\";
  if (int(name.size() + lead.size()) >= kShownNameMax) return lead + name.substr(0, size_t(kShownNameMax) - lead.size());
  const size_t keep = size_t(kShownNameMax) - lead.size();
  return lead + path.substr(path.size() - keep);
}

std::string file_list_path(int i) {
  const std::vector<std::string>& p = list_paths();
  return i >= 0 && size_t(i) < p.size() ? p[size_t(i)] : std::string();
}

void file_list_release() {
  FileState& fs = file_state();
  for (int i = 1; i <= fs.list_count; ++i) {
    release(smcm::DESIGN_FILE_NAME.at(uint32_t(i)).get());
    smcm::DESIGN_FILE_NAME.at(uint32_t(i)).put(0);
  }
  fs.list_count = 0;
  fs.longest = 0;
  list_paths().clear();
}

int file_list() {
  FileState& fs = file_state();
  file_list_release();
  const std::string type = file_extension();
  const std::string pattern = "*" + type;
  int16_t request = 0, code = 0;
  char path[search::FCDIR_PATH_BYTES] = {};
  uint8_t record[search::FIND_RECORD_BYTES] = {};
  std::vector<std::string>& paths = list_paths();
  for (;;) {
    FCDIR(&request, pattern.c_str(), path, record, &code);
    if (code != 0) break;
    // Past the last name kept the search runs to its end, so that it
    // closes.
    if (fs.list_count >= kFileListMax) continue;
    std::string full(path);
    const std::string name = name_part(full);
    const size_t dot = name.find('.');
    if (dot != std::string::npos) full.resize(full.size() - (name.size() - dot));
    bool known = false;
    for (const std::string& p : paths)
      if (p.size() == full.size() && _STRNICMP(p.c_str(), full.c_str(), full.size()) == 0) known = true;
    if (known) continue;
    const std::string shown = file_list_shown(full);
    const farptr text = allocate(uint32_t(shown.size() + 2));
    uint8_t* t = mem::at(text, uint32_t(shown.size() + 2));
    t[0] = uint8_t(std::min<size_t>(shown.size(), kItemTextMax));
    std::memcpy(t + 1, shown.data(), shown.size());
    ++fs.list_count;
    smcm::DESIGN_FILE_NAME.at(uint32_t(fs.list_count)).put(text);
    paths.push_back(full);
    fs.longest = std::max(fs.longest, int(shown.size()));
  }
  return fs.longest;
}

void file_open() {
  FileState& fs = file_state();
  const int longest = file_list();
  if (fs.list_count == 0) {
    show_message(file_extension()[1] == 'B' ? kNoForms : kNoProcedures, kWindowColour);
    return;
  }
  if (run().modified) {
    const int answer = ask_question(kAskOpen, kWindowColour);
    if (answer < 0) {
      file_list_release();
      return;
    }
    if (answer == 1) {
      if (file_save(kBeforeOpen) != 0) {
        file_list_release();
        return;
      }
      forget_file();
    } else {
      screen_reset();
    }
  } else {
    screen_reset();
    fs.last_save_kind = kBeforeOpen;
  }
  const farptr titles = find_message(kListTitles);
  const std::string title = block_line(titles, 2);
  const farptr counted = block_counted(titles, 2);
  free_text_block(titles);
  const int width = std::max<int>(longest, int(title.size())) + 3;
  int16_t result = -1;
  const int16_t count = fs.list_count;
  const int chosen = pick_list(&result, smcm::DESIGN_FILE_LIST.far(), &count, counted, 0, -1, -1,
                               std::min<int>(count, kListRows), width, kWindowColour, kKindChoice, 0);
  release(counted);
  if (chosen < 0) {
    file_list_release();
    show_cleared();
    return;
  }
  const std::string path = file_list_path(chosen) + file_extension();
  file_list_release();
  BlockFiles& b = blocks();
  run().modified = false;
  if (!set_target_path(path, "001")) {
    show_cleared();
    return;
  }
  b.new_file = false;
  b.scan_complete = false;
  run().file_error.clear();
  if (read_screen(0) == 1) {
    show_read_screen();
  } else {
    // An open whose read fails starts a fresh screen without a name; a file
    // that holds no painted screen says so (a file error has said why).
    const bool said = !run().file_error.empty();
    screen_reset();
    show_cleared();
    if (!said) show_message(kNoScreenInFile, kWindowColour);
  }
  run().modified = false;
}

void screen_page(int d) {
  BlockFiles& b = blocks();
  const int mode = rpaint_mode() ? 1 : 0;
  int target = b.index;
  bool append = false;
  // The screen left is saved first when it was changed (the question of
  // the block level); Esc, or a save that failed, ends the command.
  auto leave = [&]() {
    g_paged_save = -1;
    if (leave_block(paged_save) < 0) return false;
    return g_paged_save != 0;
  };
  const int before = b.index;
  switch (d) {
    case -1:
    case 0:
      if (b.index == 0 && !b.append) {
        show_message(kFirstScreen[mode], kWindowColour);
        return;
      }
      if (!leave()) return;
      b.append = false;
      b.forward_move = false;
      target = d == 0 ? 0 : std::max(before - 1, 0);
      break;
    case 1:
    case 2:
      if (b.index + 1 >= b.count) {
        show_message(kLastScreen[mode], kWindowColour);
        return;
      }
      if (!leave()) return;
      b.forward_move = true;
      target = d == 1 ? before + 1 : b.count - 1;
      break;
    case 3:
      if (b.new_file) {
        show_message(kAppendUnsaved, kWindowColour);
        return;
      }
      if (!leave()) return;
      // After the screen it was on (an appended one given up counts no
      // more).
      target = b.index;
      b.scan_complete = false;
      b.forward_move = true;
      append = true;
      break;
    default: return;
  }
  // The file may have changed under the list.
  b.scan_complete = false;
  empty_canvas(false);
  if (append) {
    // The new screen follows the current one: the rewrite inserts it after
    // the current block, and it is shown as the next screen.
    const int after = target;
    b.append = true;
    if (read_screen(after) != 1) {
      screen_reset();
      show_cleared();
      show_message(kNewScreen, kWindowColour);
      return;
    }
    b.index = after + 1;
    run().modified = true;
    painter().attribute = colours().canvas;
    show_cleared();
    return;
  }
  if (read_screen(target) != 1) {
    // A screen that does not read is given up for a new one without a
    // name: a later save cannot write an empty screen over it.
    screen_reset();
    show_cleared();
    show_message(kNewScreen, kWindowColour);
    return;
  }
  show_read_screen();
}

void block_navigate(int direction) { screen_page(direction); }

void os_command() {
  Painter& p = painter();
  const int row = p.row, column = p.column;
  const int left = p.left_margin, right = p.right_margin;
  scr_set_cursor(0, 0);
  uint8_t* cells = twhen::DESIGN_SCREEN.ptr();
  for (int r = 0; r < kScreenRows; ++r) cells_read_at(r, 0, cells + 2 * kScreenColumns * r, kScreenColumns);
  CRTCLR();
  const int16_t length = 0;
  int16_t status = 0;
  DCHAIN(&length, "", &status);
  if (status != 0) log::writef("QNDESIGN: the operating-system command ended with status %d", status);
  // The whole width: the cells of both margins come back too.
  p.left_margin = 0;
  p.right_margin = kScreenColumns - 1;
  cells = twhen::DESIGN_SCREEN.ptr();
  for (int r = 0; r < kScreenRows; ++r) cells_write_at(r, 0, cells + 2 * kScreenColumns * r, kScreenColumns);
  p.left_margin = left;
  p.right_margin = right;
  scr_set_cursor(row, column);
  scr_display_switch(1);
}

void comment_line_edit() {
  BlockFiles& b = blocks();
  const farptr titles = find_message(kCommentTitle);
  if (titles == 0) {
    message_missing(kCommentTitle);
    return;
  }
  const farptr title = block_counted(titles, 1);
  free_text_block(titles);
  const bool first_use = b.held_text == 0;
  if (first_use) b.held_text = allocate(kCommentBytes);
  AttributeKept keep_attribute;
  const int window = win_open(-1, -1, 5, 76, kWindowColour, kKindChoice, title);
  if (window < 0) {
    release(title);
    return;
  }
  win_goto(window, 1, 1);
  char* text = reinterpret_cast<char*>(mem::at(b.held_text, kCommentBytes));
  text[kCommentChars] = '\0';
  const int answer = text_entry(text, kCommentChars, 0, kCommentMask);
  win_close(window);
  release(title);
  if (answer == kEntryAccepted) {
    run().modified = true;
  } else if (first_use) {
    release(b.held_text);
    b.held_text = 0;
  }
}

}  // namespace qn::design
