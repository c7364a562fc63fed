// Shared by the engine start-up, the command loop, the data-maintenance
// sequence and the exits: small helpers over the scanner's state in
// CURRNT and the calls every verb makes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"

namespace qn::loop {

// ---- the scanner's current word and line ----------------------------------

inline int32_t word_length() { return currnt::WORD_LENGTH.get(); }
inline const char* word() { return reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()); }
// The current word as typed (its length, at most the 80 bytes of the area).
std::string_view word_view();
// True when the current word is exactly the text (no more, no fewer
// characters).
bool word_is(std::string_view text);
// True when the first n characters of the current word area equal those
// of the text (the area is blank-padded behind the word).
bool word_starts(const char* text, size_t n);
// True when the current word is not empty and is the text's beginning
// over the word's own length ("C" matches CLOSE).
bool word_abbreviates(std::string_view text);
// Sets the current word (blank-padded).
void set_word(std::string_view text);

// Reads the next word: PCNEXT reads new lines as needed, PCNEXTB only the
// current line.  The result is the word's length (0: none).
int32_t next_word();
int32_t next_word_b();
// Puts the current word back in front of the scan position.
void put_back();

inline int32_t chars_left() { return currnt::CHARS_LEFT.get(); }
// Replaces the command line: the text, blank-padded to the 140 bytes of the
// line; scan position and characters left as given.
void set_line(std::string_view text, int32_t position, int32_t left);
// The command line's characters from the scan position to the end of what
// is left.
std::string rest_of_line();

// ---- status ------------------------------------------------------------------

inline bool failed() { return currnt::ERROR_FLAG.get() != 0; }
inline void clear_error() { currnt::ERROR_FLAG.put(0); }
inline int32_t verb() { return funcm::VERB.get(); }
inline void set_verb(int32_t v) { funcm::VERB.put(v); }
// The 8-character table word of verb n (1 to 100).
std::string verb_word(int32_t n);

// ---- calls -------------------------------------------------------------------

// Chains a routine by its name with the loop's parameter block.
void chain(const char* name);
// The parameter block handed to every CHAIN call.
int32_t& chain_parameter();
// Shows message n (show only); through REPAIR (asks for a reply).
void message(int32_t n);
void repair(int32_t n);
// Writes one terminal line.
void terminal(std::string_view text);
// Releases the work areas of the page cache (BASFRE).
void release_work_areas();

// ---- the sequence, the exits -------------------------------------------------

// Runs the data-maintenance sequence from a starting state (1 to 5) and
// returns its result: 1 opens the guided maintenance tool, 2 releases the
// per-command areas and ends the command, 3 runs the command line through
// the EX handler, 4 ends it without release.
int32_t maintenance_sequence(int32_t state);
// 1 when the file named by the current word with the type QNM is a
// compiled procedure of the current version, 0 when it is not, -1 when it
// cannot be opened.
int32_t compiled_file_check();

// The first entry of the command loop (called by ROOT) with the start-up
// command text.
void first_entry(const uint8_t* text);
// The engine's running word: set by the start-up, cleared by the loop's
// shut-down.
bool& running();

}  // namespace qn::loop
