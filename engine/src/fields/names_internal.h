// Inside the field-name routines: a view of the description a name table
// points to, the long-name index, and the helpers the look-ups, the
// qualified names and the added fields share.
//
// Every access through a view is checked against the block it lands in:
// a field, slot, segment or tag outside its area reads as absent and is
// never written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/recsuf.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/mem.h"
#include "qn/name_table.h"

namespace qn::names {

inline constexpr uint8_t kBlank = ' ';
inline constexpr int kName = 1;
inline constexpr int kAlias = 7;
// The most fields the slot array and the index can grow to: the slot
// array must stay one ordinary core block (65504 bytes), in steps of 64.
inline constexpr int32_t kCapacityStep = 64;
inline constexpr int32_t kMaxCapacity = 5440;
// The room for texts in one pool block.
inline constexpr int32_t kNameRoom = namepool::BLOCK_BYTES - namepool::NAME_FIRST_TEXT;
inline constexpr int32_t kTextRoom = namepool::BLOCK_BYTES - namepool::TEXT_FIRST_TEXT;

// Native address of len bytes at off from base, nullptr when base is null
// or the range is not inside base's block.
uint8_t* at(farptr base, uint32_t off, uint32_t len);

class View {
 public:
  explicit View(uint8_t* table) : table_(table) {}
  uint8_t* table() const { return table_; }
  farptr pointer(At<uint32_t> p) const { return p.get(table_); }

  int32_t field_count() const;
  // Field n's 72-byte descriptor; nullptr outside RECDES.
  uint8_t* descriptor(int32_t n) const;
  farptr descriptor_far(int32_t n) const;
  // The segment number in field n's descriptor (0 when it has none).
  int32_t field_segment(int32_t n) const;

  bool long_names() const;
  int32_t longest() const;
  uint8_t qualifier() const;

  template <typename T>
  T get(Field<Blk::RECSUF, T> f) const {
    uint8_t* p = at(pointer(nametab::LONG_NAME_TABLE), f.off, sizeof(T));
    return p ? ld<T>(p) : T{};
  }
  template <typename T>
  void put(Field<Blk::RECSUF, T> f, std::type_identity_t<T> v) const {
    if (uint8_t* p = at(pointer(nametab::LONG_NAME_TABLE), f.off, sizeof(T))) st<T>(p, v);
  }
  uint8_t* recsuf(uint32_t off, uint32_t len) const {
    return at(pointer(nametab::LONG_NAME_TABLE), off, len);
  }

  int32_t segment_count() const;
  // Segment s's 48-byte entry; nullptr outside 1 .. 96 or the block.
  uint8_t* segment(int32_t s) const;

 private:
  uint8_t* table_;
};

// The engine's default name table, its pointers refreshed.
View default_view();

// ---- Texts ------------------------------------------------------------------

inline std::string_view text_of(const uint8_t* p, int32_t n) {
  return n > 0 ? std::string_view(reinterpret_cast<const char*>(p), size_t(n)) : std::string_view();
}
// Compared over the shorter length as unsigned bytes, the rest of the
// longer against blanks: -1, 0, +1.
int compare_padded(std::string_view a, std::string_view b);
// The first key.size() characters of text (blank-padded) equal the key.
bool begins_with(std::string_view text, std::string_view key);
// Length up to the last non-blank within n bytes.
int32_t trimmed_length(const uint8_t* p, int32_t n);
std::string_view trim(std::string_view s);
// Up to the first blank.
std::string_view first_word(std::string_view s);
// Copies text into n bytes at out, blank-padded (cut to n).
void put_padded(uint8_t* out, int32_t n, std::string_view text);

// ---- Core blocks of the long-name structures ------------------------------------

// Re-allocates a core block (far pointer in *block) from old_size to
// new_size bytes, contents kept and the rest zero-filled; size 0 frees it.
// False when the core pool has no room.
bool reallocate(uint32_t* block, int32_t old_size, int32_t new_size);
// Appends a text to the name pool (a new block when the current one has no
// room); its far pointer, 0 for an empty text.
farptr pool_name(const View& v, std::string_view text);
// Frees a chain of 1024-byte pool blocks linked through their first word.
void free_chain(farptr first);

// ---- Names of fields ----------------------------------------------------------

// Field n's name (item 1) or alias (item 7) as GETXNM gives it, without
// the padding: the slot's text with long names, else the descriptor's 12
// characters up to the last non-blank.
std::string field_text(const View& v, int32_t n, int item);
void store_name(const View& v, int item, const uint8_t* text, int32_t length, int32_t n);
void delete_names(const View& v, int32_t first, int32_t last);
void shrink_names(const View& v, int32_t count);
void release_name_pool(const View& v);
void release_long_names(const View& v);
// Frees the second-name table and forgets its size and count.
void release_second_names(const View& v);

// ---- The index ----------------------------------------------------------------

inline uint16_t index_word(int32_t n, bool alias) {
  return uint16_t(3 * (n - 1)) | (alias ? recsuf::INDEX_ALIAS_BIT : 0);
}
inline int32_t word_field(uint16_t w) { return (w & 0x7FFF) / 3 + 1; }
inline bool word_alias(uint16_t w) { return (w & recsuf::INDEX_ALIAS_BIT) != 0; }

// The index and the slot array of a view, resolved for one call.
class Index {
 public:
  explicit Index(const View& v);
  int32_t count() const { return count_; }
  uint16_t word(int32_t i) const { return ld<uint16_t>(words_ + 2 * i); }
  std::string_view text(uint16_t w) const;
  std::string_view text_at(int32_t i) const { return text(word(i)); }
  // First entry whose text is not below key; first entry above it.
  int32_t lower_bound(std::string_view key) const;
  int32_t upper_bound(std::string_view key) const;
  // Position of (text, word) in the full order: by text, field, kind.
  int32_t place(std::string_view text, uint16_t w) const;

 private:
  uint8_t* words_ = nullptr;
  uint8_t* slots_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

// ---- Segments and tags ----------------------------------------------------------

// Segment s's name up to its last non-blank (its long name when it has one).
std::string segment_name(const View& v, int32_t s);
// Its second name when it has one (long names only), else its name.
std::string segment_display(const View& v, int32_t s);
int32_t tag_count(const View& v);
// The tag's name, or its second name when the name begins with a blank,
// up to the first blank.
std::string tag_display(const View& v, int32_t t);
// Whether tag t's range holds field n (taking the field's segment's first
// field for a field beyond the description or the last tag's range).
bool tag_holds(const View& v, int32_t t, int32_t n);
int32_t tag_of(const View& v, int32_t n);

// ---- Look-ups -------------------------------------------------------------------

// The qualified look-up: an absolute field number, 0, -1 or -2.
int32_t qualified_lookup(const View& v, int32_t flags, int32_t first, int32_t count,
                         std::string_view name);

}  // namespace qn::names
