// Scrambled masters: a master whose lines from the second on are kept
// scrambled, so that its text (its DBA passwords above all) does not read
// at a glance.  Like the page cipher it hides and protects nothing against
// anyone who has this description.
//
// A scrambled line is 80 columns.  Each printable character c (blank to
// "~") of column i (0-79) becomes 32 + ((c - 32 + k(i)) mod 95), k(i)
// being byte i of the page cipher's keystream for the master key taken
// mod 95, and is then moved to column (37 i + 11) mod 80; other bytes are
// only moved.  The result is printable again, so a scrambled master stays
// a text file.  Line 1 is never scrambled; line 2 carries the marker
// MARKER in its columns 69-72 (before scrambling) and at most 68
// characters of text.  Readers unscramble line 2 on trial and, when the
// marker appears, every later line.
//
// The key is key MasterKey of section [Database] in WQUARN.INI (a decimal
// or 0x... hexadecimal 32-bit number), by default the built-in key below;
// every reader and writer of masters takes it from there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::dbfile {

inline constexpr uint32_t BUILT_IN_MASTER_KEY = 0x4D51A7C3;
inline constexpr const char* MASTER_KEY_NAME = "MasterKey";
inline constexpr char SCRAMBLE_MARKER[] = "QNMF";
inline constexpr uint32_t SCRAMBLED_LINE = 80;
inline constexpr uint32_t MARKER_COLUMN = 68;  // 0-based: columns 69-72
inline constexpr uint32_t MARKED_LINE_TEXT = 68;

uint32_t master_key_setting();

// One line of 80 columns (a shorter text is filled with blanks).
std::string scramble_line(uint32_t key, const std::string& line);
std::string unscramble_line(uint32_t key, const std::string& line);

// True when a line 2 read from a file is the marked line of a scrambled
// master (its unscrambled text is then in *text, 68 columns).
bool marked_line(uint32_t key, const std::string& line2, std::string* text);

// The lines of a master written scrambled; false when a line is too long
// (line 2 holds 68 characters, the others 80).
bool scramble_master(uint32_t key, const std::vector<std::string>& lines, std::vector<std::string>& out);

}  // namespace qn::dbfile
