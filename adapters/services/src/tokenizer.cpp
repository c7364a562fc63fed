// The adapters' tokenizer: see qn/adapt/tokenizer.h.
#include "qn/adapt/tokenizer.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "qn/bytes.h"
#include "qn/mem.h"

namespace {

// Splits a text into words at a one-character delimiter, which does not count inside apostrophes.
// The context holds the read position; next_word moves it on and yields a start and end pointer,
// into the caller's text or, in copy mode, into the context's own buffer. Words are taken one by
// one or through a window of the next few words, which can be matched, classified and shifted. The
// window is filled on first use from the same position, so a direct take after that returns the
// word behind the window.
struct Context {
  const char* cursor = nullptr;
  int64_t remaining = -1;
  char delimiter = ' ';
  bool copy_mode = false;
  bool first = true;
  bool at_end = false;
  std::unique_ptr<char[]> copy;
  uint32_t copy_used = 0;
  const char* starts[qn::adapt::tk::kLookAhead] = {};
  const char* ends[qn::adapt::tk::kLookAhead] = {};
  int filled = 0;
  bool look_ahead_made = false;
};

Context* ctx(void* p) { return static_cast<Context*>(p); }

// Takes the next word; false at the end.
bool next_word(Context* c, const char** start, const char** end) {
  *start = *end = nullptr;
  // After the last word remaining stays -1, so further calls keep returning false with null
  // pointers.
  if (c == nullptr || c->at_end || c->remaining < 0) return false;
  const char d = c->delimiter;
  const char* p = c->cursor;
  const char* const limit = c->cursor + c->remaining;
  // Only a blank delimiter merges runs; with a comma, "a,,b" yields an empty word between a and b.
  if (d == ' ')
    while (p < limit && *p == ' ') ++p;
  const char* word = p;
  // Look for the delimiter that is outside apostrophes.
  bool quoted = false;
  const char* q = p;
  for (; q < limit; ++q) {
    const char ch = *q;
    if (ch == '\'') {
      if (q + 1 < limit && q[1] == '\'') {
        ++q;  // a doubled apostrophe counts as none
        continue;
      }
      // An apostrophe that is never closed keeps the rest of the text in this word.
      quoted = !quoted;
    } else if (ch == d && !quoted) {
      break;
    }
  }
  const char* word_end = q;
  const bool last = q >= limit;
  c->cursor = last ? limit : q + 1;
  c->remaining = limit - c->cursor;
  if (last) {
    c->at_end = true;
    c->remaining = -1;
  }
  c->first = false;
  // Blanks at both ends of the word are no part of it.
  while (word < word_end && *word == ' ') ++word;
  while (word_end > word && word_end[-1] == ' ') --word_end;
  // A delimiter at the very end opens no further word: "a," yields a and then the end.
  if (last && word == word_end) return false;
  if (!c->copy_mode) {
    *start = word;
    *end = word_end;
    return true;
  }
  // Copy mode: assemble the word in the buffer, doubled apostrophes once.
  uint32_t n = 0;
  // Counts what the copy below writes, so it''s counts 4. Enclosing apostrophes stay in the word.
  for (const char* s = word; s < word_end; ++s, ++n)
    if (*s == '\'' && s + 1 < word_end && s[1] == '\'') ++s;
  if (n > qn::adapt::tk::kCopyBuffer) n = qn::adapt::tk::kCopyBuffer;
  // A word that does not fit in the rest starts the buffer over, so copied characters last only
  // until the buffer comes round again.
  if (c->copy_used + n > qn::adapt::tk::kCopyBuffer) c->copy_used = 0;
  char* out = c->copy.get() + c->copy_used;
  uint32_t k = 0;
  for (const char* s = word; s < word_end && k < n; ++s) {
    out[k++] = *s;
    if (*s == '\'' && s + 1 < word_end && s[1] == '\'') ++s;
  }
  c->copy_used += k;
  *start = out;
  *end = out + k;
  return true;
}

void fill_look_ahead(Context* c) {
  if (c->look_ahead_made) return;
  c->look_ahead_made = true;
  c->filled = qn::adapt::tk::kLookAhead;
  // Slots past the last word get null pointers, the sign of "no word" for the functions below.
  for (int i = 0; i < qn::adapt::tk::kLookAhead; ++i) next_word(c, &c->starts[i], &c->ends[i]);
}

bool word_matches(const Context* c, int slot, const char* w) {
  const char* s = c->starts[slot];
  // The marker is recognised by its address, not its characters, so callers must pass kNoWordText
  // itself.
  if (w == qn::adapt::tk::kNoWordText) return s == nullptr;
  if (s == nullptr) return false;
  const size_t n = size_t(c->ends[slot] - s);
  return std::strlen(w) == n && std::memcmp(w, s, n) == 0;
}

}  // namespace

// The text is not copied up front, even in copy mode, so it must stay in place while words are
// taken. Null or empty text still gives a context, already at its end; a null return means that
// memory ran out.
QN_EXPORT void* _NTTKOP(const char* text, int32_t length, uint8_t delimiter, uint8_t copy_mode) {
  auto* c = new (std::nothrow) Context;
  if (c == nullptr) return nullptr;
  if (copy_mode) {
    c->copy.reset(new (std::nothrow) char[qn::adapt::tk::kCopyBuffer]);
    if (!c->copy) {
      delete c;
      return nullptr;
    }
  }
  c->delimiter = char(delimiter);
  c->copy_mode = copy_mode != 0;
  if (text == nullptr || length <= 0) {
    c->cursor = text;
    c->remaining = -1;
    c->at_end = true;
    return c;
  }
  const char* b = text;
  const char* e = text + length;
  if (c->delimiter == ' ') {
    while (b < e && *b == ' ') ++b;
    while (e > b && e[-1] == ' ') --e;
  }
  c->cursor = b;
  c->remaining = e - b;
  if (b == e) {
    c->remaining = -1;
    c->at_end = true;
  }
  return c;
}

QN_EXPORT int32_t _NTTKGT(void* context, const char** start, const char** end) {
  const char* s = nullptr;
  const char* e = nullptr;
  const bool ok = next_word(ctx(context), &s, &e);
  if (start) *start = s;
  if (end) *end = e;
  return ok ? 0 : -1;
}

QN_EXPORT int32_t _NTTKMAT(void* context, const char* w1, const char* w2, const char* w3, const char* w4,
                           const char* w5, const char* w6, const char* w7) {
  Context* c = ctx(context);
  if (c == nullptr) return 0;
  fill_look_ahead(c);
  const char* w[qn::adapt::tk::kLookAhead] = {w1, w2, w3, w4, w5, w6, w7};
  bool any = false;
  for (int i = 0; i < qn::adapt::tk::kLookAhead; ++i) {
    // A null pattern leaves its slot unchecked; if all patterns are null the answer is 0.
    if (w[i] == nullptr) continue;
    any = true;
    if (!word_matches(c, i, w[i])) return 0;
  }
  return any ? 1 : 0;
}

QN_EXPORT int32_t _NTTKSFT(void* context) {
  Context* c = ctx(context);
  if (c == nullptr) return -1;
  fill_look_ahead(c);
  if (c->starts[0] == nullptr) return -1;
  for (int i = 0; i + 1 < qn::adapt::tk::kLookAhead; ++i) {
    c->starts[i] = c->starts[i + 1];
    c->ends[i] = c->ends[i + 1];
  }
  next_word(c, &c->starts[qn::adapt::tk::kLookAhead - 1], &c->ends[qn::adapt::tk::kLookAhead - 1]);
  // Shifting out the last word empties slot 0 and returns -1, so 0 means there is a current word.
  return c->starts[0] != nullptr ? 0 : -1;
}

// Gives each slot the code of the first table entry that matches, or kUnlisted. The table lies in
// emulated memory and ends at a zero word or an unreadable entry; codes needs room for kLookAhead
// values.
QN_EXPORT int32_t _NTTKCFY(void* context, uint32_t table, int32_t* codes) {
  Context* c = ctx(context);
  if (c == nullptr || codes == nullptr) return 0;
  fill_look_ahead(c);
  for (int i = 0; i < qn::adapt::tk::kLookAhead; ++i) {
    codes[i] = qn::adapt::tk::kUnlisted;
    for (uint32_t e = table;; e += qn::adapt::tk::kEntryBytes) {
      const uint8_t* entry = qn::mem::ptr(e, qn::adapt::tk::kEntryBytes);
      if (entry == nullptr) break;
      const uint32_t word = qn::ld<uint32_t>(entry, qn::adapt::tk::ENTRY_WORD);
      if (word == 0) break;
      bool match;
      if (word == qn::adapt::tk::kNoWord) {
        match = c->starts[i] == nullptr;
      } else {
        std::string_view w;
        // An entry with unreadable text is passed over and the search goes on.
        if (!qn::mem::text_at(word, &w)) continue;
        match = c->starts[i] != nullptr && size_t(c->ends[i] - c->starts[i]) == w.size() &&
                std::memcmp(w.data(), c->starts[i], w.size()) == 0;
      }
      if (match) {
        codes[i] = qn::ld<int32_t>(entry, qn::adapt::tk::ENTRY_CODE);
        break;
      }
    }
  }
  return 0;
}

// Copied words end with the context, as it owns their buffer.
QN_EXPORT void _NTTKCL(void* context) { delete ctx(context); }

namespace qn::adapt::tk {

bool look_ahead(void* context, int slot, const char** start, const char** end) {
  Context* c = ctx(context);
  // Here start and end stay untouched, whereas an empty slot sets both to null.
  if (c == nullptr || slot < 0 || slot >= kLookAhead) return false;
  fill_look_ahead(c);
  *start = c->starts[slot];
  *end = c->ends[slot];
  return *start != nullptr;
}

}  // namespace qn::adapt::tk
