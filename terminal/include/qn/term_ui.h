// QWTERM's character-screen pieces outside the emulator: the wrappers of
// the console services it draws through, the one-line field editor, the
// Kermit transfer menu, the message window of the Kermit code, and two
// small text routines.
//
// Rows and columns are 0-based on ZRAHOST's 80 by 25 cells; every video
// call passes screen handle 0.  Key codes are 16-bit PC key codes (the
// extended number or scan code in the high byte, the character in the
// low byte) as the session's key read gives them.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::term {

// --- the screen-service wrappers ---
QN_API void scr_write_text(const char* text, int row, int column);
QN_API void scr_write_text_attr(const char* text, int length, uint8_t attribute, int row, int column);
QN_API void scr_set_cursor(int row, int column);
QN_API void scr_get_cursor(int* row, int* column);
QN_API void scr_write_cell(uint8_t character, uint8_t attribute, int row, int column);
QN_API void scr_write_chars(uint8_t character, int count, int row, int column);
QN_API void scr_write_cells(uint8_t character, uint8_t attribute, int count, int row, int column);
QN_API void scr_write_number4(int number, uint8_t attribute, int row, int column);
QN_API void scr_cursor_hide();
QN_API void scr_cursor_show();
QN_API void scr_write_attrs(uint8_t attribute, int count, int row, int column);
QN_API void scr_write_cell_string(const uint8_t* cells, int bytes, int row, int column);
QN_API void scr_read_cell_string(uint8_t* buffer, uint16_t* bytes, int row, int column);
// Character + attribute x 256.
QN_API uint16_t scr_read_cell(int row, int column);
// The whole screen (rows x columns x 2 bytes) into or out of a buffer of
// kScreenSaveBytes.
inline constexpr int kScreenSaveBytes = 25 * 80 * 2;
QN_API void scr_save_screen(uint8_t* buffer);
QN_API void scr_restore_screen(const uint8_t* buffer);
// 0: the underline cursor (two scan lines from the base), 1: the block.
QN_API void scr_cursor_shape(int block);
QN_API void scr_scroll_down(int top, int left, int bottom, int right, int lines, uint16_t fill_cell);
QN_API void scr_scroll_up(int top, int left, int bottom, int right, int lines, uint16_t fill_cell);
QN_API int scr_is_monochrome();
QN_API void scr_get_size(int* rows, int* columns);
QN_API void scr_put_cells(uint16_t cell, int count, int row, int column);
QN_API void scr_put_cell(uint16_t cell, int row, int column);
// The fill attribute of the screen clear (clear_screen).
QN_API void scr_set_clear_attr(uint8_t attribute);
QN_API uint8_t scr_clear_attr();
// The whole screen blank in the clear attribute, through _QRNSCR 0x1100;
// a rectangle of it (rows and columns inclusive) by a scroll of its height.
QN_API void clear_screen();
QN_API void clear_rect(int top, int left, int bottom, int right);

// --- the field editor ---
// Edits `buffer` (at least `max_length` characters and a NUL) in a window
// of `width` cells at (row, column); returns the key that ended the edit:
// Enter (0x1C0D, also for CR alone), Tab, Esc, F3, Up, PgUp or Down.
// Letters are taken in upper case; nothing is ever written at or past
// `max_length`.  `insert` is the insert mode, in and out.
QN_API uint16_t field_edit(char* buffer, int max_length, int width, int row, int column, uint8_t attribute,
                           int* insert);

// --- the Kermit transfer menu ---
// The menu's five fields as they stand (operation 0 UPLOAD, 1 DOWNLOAD,
// 2 FINISH; Ctrl-Z 0 OFF, 1 ON; file type 0 TEXT, 1 BINARY; the two names,
// 95 characters each), kept between menus as the session keeps them.
struct TransferFields {
  int operation = 0, ctrl_z = 0, file_type = 0;
  char local_name[96];
  char remote_name[96];
};
QN_API TransferFields& transfer_fields();
// The menu (Alt+K): the screen saved, the menu run, the screen restored.
QN_API void transfer_menu();
// The menu's loop on the screen as it stands.
QN_API void transfer_menu_run();
// Fills the Kermit request block at `block` (far address, at least
// kreq::kBytes) from the fields, its two names in `names` (far address,
// two texts of 96 bytes).
QN_API void fill_transfer_request(uint32_t block, uint32_t names);

// --- the message window of the Kermit code ---
// Result word 3 in the session record, the window (9 rows of the second
// text list from row 8) with the text centred on row 12; waits for a key
// when the terminal window is shown and returns it, else 0.
QN_API int16_t message_window(const char* text);
// The terminal window QWEMUL made (0: none); message_window waits only
// while there is one.
QN_API void set_terminal_window(uint16_t window);
QN_API uint16_t terminal_window();

// --- text routines ---
// Removes trailing blanks, tabs, CR, LF, VT and FF in place; returns text.
QN_API char* trim_right(char* text);
// `name` joined to the session record's working directory (offset 2)
// unless it holds ":" or "\" or the directory is empty; `output` holds
// `size` bytes; false (and "") when the path does not fit.
QN_API bool session_path(char* output, int size, const char* name);

}  // namespace qn::term
