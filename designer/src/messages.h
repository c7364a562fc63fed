// The designer's messages in use: the message buffer (PAINTERR.BIN, loaded
// whole for the run), the help buffer (PAINTHP.BIN or RPAINTHP.BIN,
// loaded on the first help request), text blocks, and the pop-ups that
// show messages, ask questions and offer message menus.
//
// A text block is the form of one message in the memory chain:
//
//   +0  line count (16 bits, 1-75)
//   +2  width (16 bits): the length of the longest line
//   +4  one far pointer per line to a counted copy of the line: a length
//       byte, the characters, a NUL
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::design {

namespace textblock {
inline constexpr At<uint16_t> COUNT{0};
inline constexpr At<uint16_t> WIDTH{2};
inline constexpr uint32_t LINES = 4;
}  // namespace textblock

inline constexpr uint32_t kMessageBufferBytes = 0x6000;
inline constexpr uint32_t kHelpBufferBytes = 5000;
inline constexpr char kMessageFile[] = "PAINTERR.BIN";
inline constexpr char kPaintHelpFile[] = "PAINTHP.BIN";
inline constexpr char kRpaintHelpFile[] = "RPAINTHP.BIN";

// Window kinds and colour types the messages use.
inline constexpr int16_t kKindMessage = 38;
inline constexpr int16_t kKindMissing = 39;
inline constexpr int16_t kKindChoice = 6;

// Loads PAINTERR.BIN into a new message buffer; false (CURRNT byte 107 :=
// 2) when it cannot be loaded.
bool load_message_file();
void free_message_buffer();
void free_help_buffer();

// Message `number` of the message file as a text block; 0 when missing.
farptr find_message(uint16_t number);
void free_text_block(farptr block);
// A text block of the lines given (a list of counted texts, as a message's),
// freed with free_text_block.
farptr text_block_of(const std::vector<std::string>& lines);
// Line k (from 1) of a text block as a string; empty when there is none.
std::string block_line(farptr block, int k);
// A counted copy of line k of a text block (for the fixed words); 0 when
// there is none.
farptr block_counted(farptr block, int k);

// The text-missing pop-up: "<name> text missing!", "Code = <number>".
void text_missing(const std::string& name, const std::string& number);
// The text-missing pop-up for message n, named by line 1 of message 94.
void message_missing(uint16_t number);

// Shows message n until a key; false (after the text-missing pop-up) when
// it is missing.
bool show_message(uint16_t number, int colour);
// Opens the window of a text block (titled: line 1 its title) and answers
// its window number; the caller closes it.
int open_message_window(farptr block, int colour, bool titled);
void close_window(int window);
// 1 yes, 0 no, -1 cancelled or missing.
int ask_question(uint16_t number, int colour);
// The choice from a message menu (from 0), -1 when a message is missing
// or the menu was left.
int message_menu(uint16_t title, uint16_t items, int colour);
// Help text `number` of the mode's help file in the titled window until a
// key; message 977 when the help file has no such text.
void show_help(uint16_t number, int colour);
void help_for_menu_item(int menu, int item);
// The painter's F1 screen outside fields.
void f1_help_screen();
// The file-error pop-up: message 56 with the three-digit code after its
// second line, until a key.
void msg_file_error(const char* code);

}  // namespace qn::design
