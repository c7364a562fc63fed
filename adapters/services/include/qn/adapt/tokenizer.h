// The adapters' tokenizer: a command text cut into words at one delimiter
// character, apostrophes quoting delimiters ("'a,b'" is one word of a
// comma-separated text, a doubled apostrophe is a literal one), a
// look-ahead of seven words, comparison of the next words with expected
// words and classification against a keyword table.
//
// The context is private to these routines (callers hold it as an opaque
// handle).  Words are given as [start, end) inside the caller's text, or
// inside the context's copy buffer in copy mode, where each word is
// assembled with its doubled apostrophes made single; copied words follow
// each other in the buffer so that the seven look-ahead words stay
// readable together (a word that would not fit the rest of the buffer
// starts again at its beginning; a word longer than the buffer is cut).
//
// The keyword table of _NTTKCFY is a laid-out array of 8-byte entries:
//
//   | word: far pointer to a NUL-terminated text | code: 32-bit |
//
// ended by an entry whose word is 0.  A word of 0xFFFFFFFF stands for a
// missing word (past the end of the text).  An unlisted word gets -5.
//
// C calling order.
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::adapt::tk {

inline constexpr int kLookAhead = 7;
inline constexpr uint32_t kCopyBuffer = 32768;
inline constexpr int32_t kUnlisted = -5;
// The word value that stands for "no word here" in _NTTKMAT and in a
// keyword table.
inline constexpr uint32_t kNoWord = 0xFFFFFFFFu;
inline const char* const kNoWordText = reinterpret_cast<const char*>(~uintptr_t(0));

// A keyword-table entry.
inline constexpr uint32_t kEntryBytes = 8;
inline constexpr uint32_t ENTRY_WORD = 0;  // far pointer, 0 ends the table
inline constexpr uint32_t ENTRY_CODE = 4;  // 32-bit

}  // namespace qn::adapt::tk

// Opens a context over length characters of the text; null when memory
// runs out.  With a blank delimiter leading and trailing blanks are left out.
QN_EXPORT void* _NTTKOP(const char* text, int32_t length, uint8_t delimiter, uint8_t copy_mode);
// The next word: 0, or -1 at the end (also for a null context).
QN_EXPORT int32_t _NTTKGT(void* context, const char** start, const char** end);
// 1 when at least one of w1..w7 is given (not null) and each given one
// matches its look-ahead word: kNoWordText matches only a missing word,
// any other a word of the same characters (case matters).
QN_EXPORT int32_t _NTTKMAT(void* context, const char* w1, const char* w2, const char* w3, const char* w4,
                           const char* w5, const char* w6, const char* w7);
// Drops the first look-ahead word and reads one more: 0 while a first
// word remains, -1 otherwise.
QN_EXPORT int32_t _NTTKSFT(void* context);
// The codes of the seven look-ahead words by the keyword table (far
// pointer to its first entry, see above); returns 0.
QN_EXPORT int32_t _NTTKCFY(void* context, uint32_t table, int32_t* codes);
// Frees the context; a null context does nothing.
QN_EXPORT void _NTTKCL(void* context);

namespace qn::adapt::tk {

// The look-ahead word in slot i (0 to 6): false when it does not exist.
QN_API bool look_ahead(void* context, int slot, const char** start, const char** end);

}  // namespace qn::adapt::tk
