// The case work area: the 1024 words of CRTSTR in which the parser builds
// the case being read.  Words 1-40 are the case header, then a segment
// directory of four words for each level 0..N+2 (0 the main line, 1..N
// the segments, N+1 AT START, N+2 AT END), six spare words, and the
// elements in statement order.  Every word is appended through this
// class, and no append ever passes the area's end.
#pragma once
#include <cstdint>
#include <string_view>

namespace qn::modify {

class CaseWork {
 public:
  static constexpr int kCapacity = 1024;
  // Words a statement may need beyond the per-statement reserve while a
  // REPEAT block is open.
  static constexpr int kRepeatReserve = 48;
  // Bytes of the header words 1-40.
  static constexpr int kHeaderBytes = 80;

  // Reads the segment count (LEVCM) and the field count (RECDES) of the
  // current description.
  CaseWork();

  int segments() const { return segments_; }
  // Words of a field bit map: one bit a field of the file.
  int bitmap_words() const { return bitmap_words_; }
  // The last word of the header and directory.
  int header_size() const { return (segments_ + 2) * 4 + 50; }
  // Room every statement must find before it is read.
  int reserve() const { return bitmap_words_ + 3 > 44 ? bitmap_words_ + 3 : 44; }

  // Clears the area and starts a case: the next element begins after the
  // header.
  void start_case();
  // The parser's first element: the reserved input-form slot, entered as
  // the first element of level 0.
  void write_no_form_slot();

  // Whether a statement may be read now.
  bool room_for_statement(bool repeat_open) const;

  // Last position in use (the next word goes at count() + 1).
  int count() const { return count_; }
  bool full() const { return full_; }

  // Appends one word; false (and nothing written) when the area is full.
  bool append(int16_t word);
  // Appends n words, or nothing when they do not all fit.
  bool append(const int16_t* words, int n);
  // Appends text as words, two characters a word, padded with blanks to
  // `bytes` (even).
  bool append_text(std::string_view text, int bytes);
  // Appends a 32-bit value as two words, low word first.
  bool append_long(int32_t value);

  // Starts an element of the kind for directory level `level`: when the
  // level has no first element yet, this one becomes it.  Appends the kind
  // and the segment word.
  bool begin_element(int16_t kind, int16_t level);
  // Records `position` as the level's first element when it has none.
  void note_level(int level, int position);

  int16_t word(int position) const;
  void set_word(int position, int16_t value);
  int directory_first(int level) const { return word(41 + 4 * level); }

 private:
  int segments_ = 0;
  int bitmap_words_ = 1;
  int count_ = 0;
  bool full_ = false;
};

// Reports a full work area: message 10077, then 10078 and the line
// " IN CASE: name" when the procedure has cases, else 10079.
void report_work_area_full(const char* case_name);

}  // namespace qn::modify
