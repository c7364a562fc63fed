// The caller's COMMON blocks as the database-file library sees them.
//
// The library keeps no state of its own: every call gets the set of blocks
// it works on, resolved once at entry from the caller's own COMMON pointer
// table (the command engine's, or the local database engine's private
// blocks of the same names and their own sizes).  Fields are named by the
// block headers under qn/blocks/ (one description for both sides); here
// they are read and written against the caller's blocks, each access
// checked against the size the caller's block really has, so a field
// beyond a smaller block raises BlockFault instead of touching memory
// outside it.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>

#include "qn/bytes.h"
#include "qn/commons.h"

namespace qn::dbfile {

// A field or range that lies outside the caller's block (or a block the
// caller did not supply).
struct BlockFault : std::runtime_error {
  Blk block;
  BlockFault(Blk b) : std::runtime_error("field outside its block"), block(b) {}
};

struct Area {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  // The bound every access is checked against: size while there is a
  // base, -1 (which no range passes) while there is none.
  int64_t room = -1;
};

class Blocks {
 public:
  Blocks() = default;

  // The blocks named by a 268-byte COMMON pointer table (slot n + 1 holds
  // block n's far pointer); each block's size is what its segment holds.
  static Blocks from_table(const uint8_t* table);
  // Only the listed blocks (the others stay unset).
  static Blocks from_table(const uint8_t* table, std::initializer_list<Blk> wanted);

  void set(Blk b, uint8_t* base, uint32_t size) {
    areas_[unsigned(b)] = {base, size, base != nullptr ? int64_t(size) : -1};
  }
  const Area& area(Blk b) const { return areas_[unsigned(b)]; }
  bool has(Blk b) const { return area(b).base != nullptr; }

  // n bytes at off of block b; BlockFault when they are not all inside.
  // The throw is out of line, so that the check inlined at every field
  // access stays a compare and a branch.
  [[gnu::always_inline]] uint8_t* at(Blk b, uint32_t off, uint32_t n) const {
    const Area& a = area(b);
    if (int64_t(off) + int64_t(n) > a.room) [[unlikely]]
      fault(b);
    return a.base + off;
  }
  [[noreturn]] static void fault(Blk b);

  template <Blk B, typename T>
  T get(const Field<B, T>& f) const {
    return ld<T>(at(B, f.off, sizeof(T)));
  }
  template <Blk B, typename T>
  void put(const Field<B, T>& f, std::type_identity_t<T> v) const {
    st<T>(at(B, f.off, sizeof(T)), v);
  }
  // Entry i of a table; entries beyond the table's own count are refused
  // like fields beyond the block.
  template <Blk B, typename T>
  T get(const Table<B, T>& t, uint32_t i) const {
    return ld<T>(at(B, entry(t, i), sizeof(T)));
  }
  template <Blk B, typename T>
  void put(const Table<B, T>& t, uint32_t i, std::type_identity_t<T> v) const {
    st<T>(at(B, entry(t, i), sizeof(T)), v);
  }
  template <Blk B>
  uint8_t* ptr(const Bytes<B>& r) const {
    return at(B, r.off, r.len);
  }

  // One entry of a block's table of entries (entry i of Stride bytes
  // from First): its whole extent is checked here, once, so that the
  // fields read through it afterwards need no check of the block's size.
  template <Blk B, uint32_t First, uint32_t Stride>
  class Entry {
   public:
    template <typename T>
    [[gnu::always_inline]] T get(const Table<B, T>& t) const {
      return ld<T>(field(t));
    }
    template <typename T>
    [[gnu::always_inline]] void put(const Table<B, T>& t, std::type_identity_t<T> v) const {
      st<T>(field(t), v);
    }
    uint8_t* bytes() const { return p_; }

   private:
    friend class Blocks;
    explicit Entry(uint8_t* p) : p_(p) {}
    // A table of this entry's layout lies inside it; the tables are
    // constants, so once inlined this test is settled where it compiles.
    template <typename T>
    [[gnu::always_inline]] uint8_t* field(const Table<B, T>& t) const {
      if (t.stride != Stride || t.base < First || t.base - First + sizeof(T) > Stride) [[unlikely]]
        fault(B);
      return p_ + (t.base - First);
    }
    uint8_t* p_;
  };
  // The first N bytes of block B, checked here once; the fields read
  // through it lie inside them (each field is a constant, so the test
  // that it does is settled where it compiles).
  template <Blk B, uint32_t N>
  class Head {
   public:
    template <typename T>
    [[gnu::always_inline]] T get(const Field<B, T>& f) const {
      return ld<T>(field(f));
    }
    template <typename T>
    [[gnu::always_inline]] void put(const Field<B, T>& f, std::type_identity_t<T> v) const {
      st<T>(field(f), v);
    }

   private:
    friend class Blocks;
    explicit Head(uint8_t* p) : p_(p) {}
    template <typename T>
    [[gnu::always_inline]] uint8_t* field(const Field<B, T>& f) const {
      if (f.off + sizeof(T) > N) [[unlikely]]
        fault(B);
      return p_ + f.off;
    }
    uint8_t* p_;
  };
  template <Blk B, uint32_t N>
  Head<B, N> head() const {
    return Head<B, N>(at(B, 0, N));
  }

  // Entry i (from 1, at most count) of block B; BlockFault when it is not
  // wholly inside the caller's block.
  template <Blk B, uint32_t First, uint32_t Stride>
  Entry<B, First, Stride> entry(uint32_t i, uint32_t count) const {
    if (i < 1 || i > count) [[unlikely]]
      fault(B);
    return Entry<B, First, Stride>(at(B, First + Stride * (i - 1), Stride));
  }

 private:
  template <Blk B, typename T>
  static uint32_t entry(const Table<B, T>& t, uint32_t i) {
    if (i < 1 || i > t.count) [[unlikely]]
      fault(B);
    return t.base + t.stride * (i - 1);
  }
  std::array<Area, kBlockCount> areas_{};
};

// True when n bytes at p are all blanks (or n is 0).
inline bool blank(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}
// True when n bytes at p are all zero or all blanks.
inline bool zero_or_blank(const uint8_t* p, uint32_t n) {
  bool zero = true, blanks = true;
  for (uint32_t i = 0; i < n; ++i) {
    zero = zero && p[i] == 0;
    blanks = blanks && p[i] == ' ';
  }
  return zero || blanks;
}

}  // namespace qn::dbfile
