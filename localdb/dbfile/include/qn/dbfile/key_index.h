// The key index of a run: where a key lies in the twin chain of a sorted
// segment (types 2 and 4), found by a binary search instead of a walk of
// the chain from its head.
//
// The index is held in memory by its caller (the record layer keeps one
// for a run, as it keeps its WalkState) and is never written to the file.
// One chain is indexed under one parent instance: its entries are the
// places of the chain's instances in chain order (4 bytes each: page and
// position) with a copy of each one's key fields, in chunks of at most
// CHUNK entries, so that a search reads no page at all.  The keys are
// those the walk compares (the segment's key fields as the instances
// hold them).  Where every key field compares byte by byte (no binary
// number among them), a chunk keeps the bytes all its keys begin with
// once and each entry only the rest: neighbours in key order share most
// of their key, so an entry costs 4 bytes and little more than the
// bytes in which it differs from the chunk's others; otherwise an entry
// costs 4 bytes and the key's length.
//
// A chain is indexed at the first search under its parent that follows a
// search which walked a long way along it (LONG_WALK places; a run of
// keys in order never does), by one walk of the chain, and only when the
// chain is in key order as the walk's key search compares keys
// (compare_value over the segment's key fields); any other chain, or a
// place found not to hold an instance of the segment, is left to the walk,
// which says what is wrong with it.
//
// The caller keeps the index true: every instance stored, deleted or
// given another key while the index is kept is told to it (stored,
// deleting and deleted, forget).  Chains are kept for at most MOST_CHAINS
// parents, the least recently searched going first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "qn/dbfile/directory.h"
#include "qn/dbfile/records.h"

namespace qn::dbfile {

class KeyIndex {
 public:
  static constexpr size_t MOST_CHAINS = 4096;
  static constexpr size_t CHUNK = 256;  // entries of one chunk at most
  static constexpr uint64_t LONG_WALK = 64;

  // The search for LINREC's key of sorted segment s under its parent's
  // current instance: *last the last instance of the chain whose key lies
  // before LINREC's (page 0: none), *previous the one before it (page 0:
  // none).  false when the chain is not indexed (the walk searches it).
  bool before(const Db& d, int s, Pointer* last, Pointer* previous);
  // Whether s's chain under its parent's current instance is indexed, or
  // will be at its next search.
  bool indexed(const Db& d, int s);
  // A search of s's chain walked `passed` places: a long walk has the
  // chain indexed at its next search.
  void walked(const Db& d, int s, uint64_t passed);

  // s's current instance was just stored from LINREC, linked after
  // `after` (page 0: first under its parent's current instance).
  void stored(const Db& d, int s, Pointer after);
  // s's current instance is about to be deleted (its place is found now,
  // while it still holds its key); deleted() then takes it out, and the
  // chains under it and its dependants go.  A delete that failed:
  // forget(s).
  void deleting(const Db& d, int s);
  void deleted(const Db& d, int s);
  // Every chain of s and of the segments below it goes.
  void forget(const Db& d, int s);
  void clear();

  size_t chains() const { return chains_.size(); }
  size_t entries() const;
  // The memory its entries hold (places, keys and prefixes, with the
  // room their chunks keep for more).
  size_t bytes() const;

 private:
  struct Chunk {
    std::vector<uint32_t> places;
    // Each entry's key fields one after another, without the prefix:
    // key_bytes - prefix.size() an entry.
    std::vector<uint8_t> keys;
    std::string prefix;  // what every key of the chunk begins with (byte-compared chains only)
  };
  enum class State { Wanted, Usable, Unusable };
  struct Chain {
    State state = State::Wanted;
    std::vector<Chunk> chunks;  // each non-empty
    size_t key_bytes = 0;
    bool bytewise = false;  // every key field compares byte by byte: chunks keep prefixes
    size_t hint_chunk = 0, hint_at = 0;  // the place after the last entry found or placed
    bool hint = false;
    std::list<uint64_t>::iterator age;
  };
  struct Place {
    size_t chunk = 0, at = 0;
  };
  Chain* find(const Db& d, int s, uint64_t* key);
  bool build(const Db& d, int s, Chain& c);
  void drop(uint64_t key);
  void changed() { ++version_; }

  std::unordered_map<uint64_t, Chain> chains_;
  std::list<uint64_t> ages_;  // most recently searched first
  // The place deleting() found: its chain, chunk and entry.
  uint64_t doomed_key_ = 0;
  Place doomed_;
  bool doomed_found_ = false;
  // The last search's answer, for the same search again with nothing
  // changed since (a match and the include that follows it).
  uint64_t version_ = 1;
  struct Memo {
    uint64_t version = 0, key = 0;
    std::vector<uint8_t> probe;
    Pointer last, previous;
  } memo_;
};

}  // namespace qn::dbfile
