// The key index of a run (qn/dbfile/key_index.h).
#include "qn/dbfile/key_index.h"

#include <algorithm>
#include <cstring>

#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/page.h"

namespace qn::dbfile {

namespace {

uint32_t place_of(Pointer p) { return uint32_t(p.page) << 16 | p.position; }
Pointer pointer_of(uint32_t v) { return {uint16_t(v >> 16), uint16_t(v & 0xFFFF), NEXT_TWIN}; }
bool same_place(Pointer a, Pointer b) { return a.page == b.page && a.position == b.position; }

// What a chain is known by: the segment and its parent's current instance
// (none for the root).
bool chain_key(const Blocks& b, int s, uint64_t* key) {
  const int parent = b.get(levcm::PARENT, s);
  uint16_t page = 0, slot = 0;
  if (parent != 0) {
    if (parent < 1 || parent > int(linkt::MAX_SEGMENTS)) return false;
    page = b.get(linkt::CURRENT_PAGE, parent);
    slot = uint16_t(b.get(linkt::CURRENT_SLOT, parent));
    if (page == 0 || int16_t(slot) <= 0) return false;
  }
  *key = uint64_t(uint32_t(s)) << 32 | uint32_t(page) << 16 | slot;
  return true;
}

// The segment's instance layout and its key fields, as the walk's key
// search reads them.
struct Shape {
  int s = 0, type = 0;
  int16_t file = 0;
  uint32_t words = 0, path = 0, next_twin = 0;
  struct Key {
    int16_t type;
    uint32_t record_at, instance_at, length;
  };
  std::vector<Key> keys;

  size_t key_bytes() const {
    size_t n = 0;
    for (const Key& k : keys) n += k.length;
    return n;
  }
  // Whether compare_value compares every key field byte by byte: the
  // keys laid end to end then compare as one run of bytes.
  bool bytewise() const {
    for (const Key& k : keys)
      if ((k.type == 1 && k.length >= 4) || (k.type == 2 && k.length >= 4) || (k.type == 3 && k.length >= 8))
        return false;
    return true;
  }

  bool read(const Blocks& b, int seg) {
    s = seg;
    if (s < 1 || s > b.get(levcm::SEGMENT_COUNT) || s > int(linkt::MAX_SEGMENTS)) return false;
    type = b.get(levcm::TYPE, s);
    if (type != 2 && type != 4) return false;
    file = b.get(linkt::FILE, s);
    words = uint32_t(b.get(levcm::INSTANCE_WORDS, s));
    const int len = b.get(linkt::PATH_LENGTH, s), pc = b.get(linkt::CHILD_CHAINS, s) - 1;
    if (file < 1 || uint32_t(file) > filctl::LOCAL_MAX_FILES || len < 1 || uint32_t(len) > words || pc < 0 ||
        pc >= len)
      return false;
    path = uint32_t(len);
    next_twin = uint32_t(pc);
    const int first = b.get(levcm::FIRST_FIELD, s), count = b.get(levcm::KEY_FIELDS, s);
    if (count < 1 || first < 1) return false;
    const uint32_t room = 4 * (words - path);
    for (int f = first; f < first + count; ++f) {
      if (f > b.get(recdes::FIELD_COUNT)) return false;
      Key k{b.get(recdes::FIELD_TYPE, f), uint16_t(b.get(recdes::FIELD_POSITION, f)),
            uint16_t(b.get(recdes::FIELD_SOURCE_OFFSET, f)), uint16_t(b.get(recdes::FIELD_LENGTH, f))};
      if (k.record_at + k.length > b.area(Blk::LINREC).size || k.instance_at + k.length > room) return false;
      keys.push_back(k);
    }
    return true;
  }
};

// A key to place: the key fields' values one after another, taken from
// LINREC or from an instance's data.
struct Probe {
  std::vector<uint8_t> bytes;
  void from_record(const Blocks& b, const Shape& sh) {
    const uint8_t* linrec = b.at(Blk::LINREC, 0, b.area(Blk::LINREC).size);
    bytes.clear();
    for (const Shape::Key& k : sh.keys) bytes.insert(bytes.end(), linrec + k.record_at, linrec + k.record_at + k.length);
  }
  void from_instance(const Shape& sh, const uint8_t* data) {
    bytes.clear();
    for (const Shape::Key& k : sh.keys)
      bytes.insert(bytes.end(), data + k.instance_at, data + k.instance_at + k.length);
  }
  // > 0 when the probe's key is the higher (as the walk compares LINREC's
  // key with an instance's).
  int compare(const Shape& sh, const uint8_t* data) const {
    uint32_t at = 0;
    for (const Shape::Key& k : sh.keys) {
      const int r = compare_value(k.type, bytes.data() + at, data + k.instance_at, k.length);
      if (r != 0) return r;
      at += k.length;
    }
    return 0;
  }
  // The same against a key laid out as a probe's.
  int compare_key(const Shape& sh, const uint8_t* other) const {
    uint32_t at = 0;
    for (const Shape::Key& k : sh.keys) {
      const int r = compare_value(k.type, bytes.data() + at, other + at, k.length);
      if (r != 0) return r;
      at += k.length;
    }
    return 0;
  }
  // Whether a key with this comparison result lies before the probe's in
  // the chain (ascending for type 2, descending for type 4).
  static bool lies_before(const Shape& sh, int r) { return sh.type == 2 ? r > 0 : r < 0; }
};

// An entry of a chunk against the probe's key (> 0 when the probe's is
// the higher): a chunk with a prefix holds byte-compared keys, compared
// as the prefix and then the entry's rest.
template <class C>
int compare_entry(const Shape& sh, const Probe& probe, const C& c, size_t width, size_t i) {
  const size_t p = c.prefix.size();
  if (p == 0) return probe.compare_key(sh, c.keys.data() + i * width);
  int r = std::memcmp(probe.bytes.data(), c.prefix.data(), p);
  if (r == 0 && width > p) r = std::memcmp(probe.bytes.data() + p, c.keys.data() + i * (width - p), width - p);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Cuts a chunk's prefix to its first `keep` bytes, the bytes cut put
// back in front of each entry's rest.
template <class C>
void shorten_prefix(C& c, size_t width, size_t keep) {
  const size_t was = width - c.prefix.size(), rest = width - keep;
  std::vector<uint8_t> keys;
  keys.reserve(c.places.size() * rest);
  for (size_t i = 0; i < c.places.size(); ++i) {
    keys.insert(keys.end(), c.prefix.begin() + std::ptrdiff_t(keep), c.prefix.end());
    keys.insert(keys.end(), c.keys.begin() + std::ptrdiff_t(i * was), c.keys.begin() + std::ptrdiff_t(i * was + was));
  }
  c.keys.swap(keys);
  c.prefix.resize(keep);
}

// Moves what every entry's rest begins with into the chunk's prefix.
template <class C>
void lengthen_prefix(C& c, size_t width) {
  const size_t n = c.places.size(), rest = width - c.prefix.size();
  if (n == 0 || rest == 0) return;
  size_t common = rest;
  const uint8_t* first = c.keys.data();
  for (size_t i = 1; i < n && common > 0; ++i) {
    const uint8_t* e = c.keys.data() + i * rest;
    size_t l = 0;
    while (l < common && e[l] == first[l]) ++l;
    common = l;
  }
  if (common == 0) return;
  c.prefix.append(reinterpret_cast<const char*>(first), common);
  std::vector<uint8_t> keys;
  keys.reserve(n * (rest - common));
  for (size_t i = 0; i < n; ++i)
    keys.insert(keys.end(), c.keys.begin() + std::ptrdiff_t(i * rest + common),
                c.keys.begin() + std::ptrdiff_t(i * rest + rest));
  c.keys.swap(keys);
}

// Puts an entry into a chunk at `at`: its place and its key (width bytes),
// the chunk's prefix cut where the key does not begin with it.
template <class C>
void insert_entry(C& c, size_t at, uint32_t place, const uint8_t* key, size_t width, bool bytewise) {
  if (bytewise) {
    if (c.places.empty()) {
      c.prefix.assign(reinterpret_cast<const char*>(key), width);
      c.keys.clear();
    } else {
      size_t l = 0;
      while (l < c.prefix.size() && uint8_t(c.prefix[l]) == key[l]) ++l;
      if (l < c.prefix.size()) shorten_prefix(c, width, l);
    }
  }
  const size_t p = c.prefix.size(), rest = width - p;
  c.places.insert(c.places.begin() + std::ptrdiff_t(at), place);
  c.keys.insert(c.keys.begin() + std::ptrdiff_t(at * rest), key + p, key + width);
}

// FILSTS as a caller left it, put back when the index has read pages of
// its own after the caller's last step (the page words, the buffer
// position and the status the store sets at every load).
class KeepFilsts {
 public:
  explicit KeepFilsts(const Blocks& b) : b_(b) {
    if (b_.has(Blk::FILSTS) && b_.area(Blk::FILSTS).size >= sizeof kept_) {
      std::memcpy(kept_, b_.at(Blk::FILSTS, 0, sizeof kept_), sizeof kept_);
      on_ = true;
    }
  }
  ~KeepFilsts() {
    if (on_) std::memcpy(b_.at(Blk::FILSTS, 0, sizeof kept_), kept_, sizeof kept_);
  }
  KeepFilsts(const KeepFilsts&) = delete;
  KeepFilsts& operator=(const KeepFilsts&) = delete;

 private:
  const Blocks& b_;
  uint8_t kept_[40] = {};
  bool on_ = false;
};

// The data of the instance at p, when p is a live place of s's own pages
// (nullptr otherwise: the index does not stand for the chain).
const uint8_t* instance_data(const Db& d, const Shape& sh, Pointer p) {
  if (p.page == 0 || p.page > d.b.get(filctl::HIGHEST_PAGE, sh.file)) return nullptr;
  int32_t st = 0;
  const uint8_t* page = load_page(d, sh.file, p.page, &st);
  if (page == nullptr || OWNER.get(page) != sh.s) return nullptr;
  if (!instance_fits(p.position, sh.words, CAPACITY.get(page)) || (p.position - 1u) % sh.words != 0 ||
      p.position + sh.words > NEXT_UNUSED.get(page) || !holds_instance(page + word_offset(p.position)))
    return nullptr;
  return page + word_offset(p.position);
}

// The entry before place (chunk, at) (page 0: none).
template <class Chunks>
Pointer entry_before(const Chunks& chunks, size_t chunk, size_t at) {
  if (chunk < chunks.size() && at > 0 && at <= chunks[chunk].places.size())
    return pointer_of(chunks[chunk].places[at - 1]);
  if (at == 0 && chunk > 0 && chunk - 1 < chunks.size()) return pointer_of(chunks[chunk - 1].places.back());
  return {};
}

}  // namespace

void KeyIndex::drop(uint64_t key) {
  auto it = chains_.find(key);
  if (it == chains_.end()) return;
  ages_.erase(it->second.age);
  chains_.erase(it);
  if (doomed_key_ == key) doomed_found_ = false;
  changed();
}

void KeyIndex::clear() {
  chains_.clear();
  ages_.clear();
  doomed_found_ = false;
  memo_ = Memo{};
  changed();
}

size_t KeyIndex::entries() const {
  size_t n = 0;
  for (const auto& [key, c] : chains_)
    for (const Chunk& chunk : c.chunks) n += chunk.places.size();
  return n;
}

size_t KeyIndex::bytes() const {
  size_t n = 0;
  for (const auto& [key, c] : chains_)
    for (const Chunk& chunk : c.chunks)
      n += sizeof chunk + chunk.places.capacity() * sizeof(uint32_t) + chunk.keys.capacity() +
           (chunk.prefix.capacity() > 15 ? chunk.prefix.capacity() : 0);
  return n;
}

void KeyIndex::forget(const Db& d, int s) {
  const Blocks& b = d.b;
  const int count = b.get(levcm::SEGMENT_COUNT);
  if (s < 1 || s > count) return;
  const int level = b.get(levcm::LEVEL, s);
  int last = s;
  while (last + 1 <= count && b.get(levcm::LEVEL, last + 1) > level) ++last;
  for (auto it = chains_.begin(); it != chains_.end();) {
    const int seg = int(it->first >> 32);
    if (seg >= s && seg <= last) {
      ages_.erase(it->second.age);
      if (doomed_key_ == it->first) doomed_found_ = false;
      it = chains_.erase(it);
    } else {
      ++it;
    }
  }
  changed();
}

KeyIndex::Chain* KeyIndex::find(const Db& d, int s, uint64_t* key) {
  if (!chain_key(d.b, s, key)) return nullptr;
  auto it = chains_.find(*key);
  if (it == chains_.end()) return nullptr;
  ages_.splice(ages_.begin(), ages_, it->second.age);
  return &it->second;
}

bool KeyIndex::indexed(const Db& d, int s) {
  uint64_t key = 0;
  const Chain* c = find(d, s, &key);
  return c != nullptr && c->state != State::Unusable;
}

void KeyIndex::walked(const Db& d, int s, uint64_t passed) {
  if (passed < LONG_WALK) return;
  uint64_t key = 0;
  if (find(d, s, &key) != nullptr || !chain_key(d.b, s, &key)) return;
  while (chains_.size() >= MOST_CHAINS && !ages_.empty()) drop(ages_.back());
  ages_.push_front(key);
  Chain c;
  c.age = ages_.begin();
  chains_.emplace(key, std::move(c));
}

// One walk of the chain from its head under the parent's current
// instance, every place checked as the walk checks it, and the keys in
// the chain's order.
bool KeyIndex::build(const Db& d, int s, Chain& c) {
  const Blocks& b = d.b;
  Shape sh;
  if (!sh.read(b, s)) return false;
  const int parent = b.get(levcm::PARENT, s);
  int32_t st = 0;
  Pointer at;
  if (parent == 0) {
    const uint8_t* one = load_page(d, b.get(linkt::FILE, 1), 1, &st);
    if (one == nullptr) return false;
    at = unpack(one + dir::ROOT_CHAIN);
    if (at.code != NEXT_TWIN) return false;
  } else {
    const uint16_t pp = uint16_t(b.get(linkt::CURRENT_SLOT, parent)), pg = b.get(linkt::CURRENT_PAGE, parent);
    const uint8_t* p = load_page(d, b.get(linkt::FILE, parent), pg, &st);
    if (p == nullptr) return false;
    const uint32_t word = pp + uint32_t(b.get(linkt::PARENT_CHAIN, s)) - 1;
    if (word < 1 || 4 * word > NEXT_PAGE.off) return false;
    at = unpack(p + word_offset(word));
    if (at.code != CHAIN_HEAD) return false;
  }
  // No chain holds more instances than its file has places.
  const uint64_t most = (uint64_t(b.get(filctl::HIGHEST_PAGE, sh.file)) + 1) * (DATA_BYTES / 4 / sh.words + 1);
  // Chunks are made three quarters full, room for what comes.
  constexpr size_t fill = CHUNK * 3 / 4;
  c.chunks.clear();
  c.key_bytes = sh.key_bytes();
  c.bytewise = sh.bytewise();
  Probe last;
  bool first = true;
  for (uint64_t n = 0; at.page != 0; ++n) {
    if (n > most) return false;
    const uint8_t* inst = instance_data(d, sh, at);
    if (inst == nullptr) return false;
    const uint8_t* data = inst + 4 * sh.path;
    if (!first && Probe::lies_before(sh, last.compare(sh, data))) return false;  // not in key order
    first = false;
    last.from_instance(sh, data);
    if (c.chunks.empty() || c.chunks.back().places.size() >= fill) {
      if (!c.chunks.empty()) c.chunks.back().keys.shrink_to_fit();
      c.chunks.emplace_back();
      c.chunks.back().places.reserve(fill);
    }
    Chunk& chunk = c.chunks.back();
    insert_entry(chunk, chunk.places.size(), place_of(at), last.bytes.data(), c.key_bytes, c.bytewise);
    const Pointer next = unpack(inst + 4 * sh.next_twin);
    if (next.code != NEXT_TWIN) return false;
    at = next;
  }
  if (!c.chunks.empty()) c.chunks.back().keys.shrink_to_fit();
  return true;
}

namespace {

// The first place of the chain whose key does not lie before the probe's
// (chunk, entry): the last chunk whose first key lies before it holds that
// place or ends just before it.
template <class Chunks>
void partition(const Shape& sh, const Probe& probe, const Chunks& chunks, size_t width, size_t* chunk_out,
               size_t* at_out) {
  size_t lo = 0, hi = chunks.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (Probe::lies_before(sh, compare_entry(sh, probe, chunks[mid], width, 0))) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) {
    *chunk_out = 0;
    *at_out = 0;
    return;
  }
  const auto& chunk = chunks[lo - 1];
  size_t a = 1, z = chunk.places.size();
  while (a < z) {
    const size_t mid = a + (z - a) / 2;
    if (Probe::lies_before(sh, compare_entry(sh, probe, chunk, width, mid))) a = mid + 1;
    else z = mid;
  }
  *chunk_out = lo - 1;
  *at_out = a;
}

}  // namespace

bool KeyIndex::before(const Db& d, int s, Pointer* last, Pointer* previous) {
  *last = {};
  *previous = {};
  Shape sh;
  if (!sh.read(d.b, s)) return false;
  uint64_t key = 0;
  Chain* c = find(d, s, &key);
  if (c == nullptr || c->state == State::Unusable) return false;
  Probe probe;
  probe.from_record(d.b, sh);
  if (c->state == State::Usable && memo_.version == version_ && memo_.key == key && memo_.probe == probe.bytes) {
    *last = memo_.last;
    *previous = memo_.previous;
    return true;
  }
  if (c->state == State::Wanted) {
    c->state = build(d, s, *c) ? State::Usable : State::Unusable;
    changed();
    if (c->state == State::Unusable) {
      c->chunks.clear();
      return false;
    }
  }
  if (c->key_bytes != probe.bytes.size()) {
    drop(key);
    return false;
  }
  Place p;
  partition(sh, probe, c->chunks, c->key_bytes, &p.chunk, &p.at);
  c->hint = true;
  c->hint_chunk = p.chunk;
  c->hint_at = p.at;
  *last = entry_before(c->chunks, p.chunk, p.at);
  if (last->page != 0) {
    if (p.at > 0) *previous = entry_before(c->chunks, p.chunk, p.at - 1);
    else if (p.chunk > 0) *previous = entry_before(c->chunks, p.chunk - 1, c->chunks[p.chunk - 1].places.size() - 1);
  }
  memo_.version = version_;
  memo_.key = key;
  memo_.probe = probe.bytes;
  memo_.last = *last;
  memo_.previous = *previous;
  return true;
}

void KeyIndex::stored(const Db& d, int s, Pointer after) {
  uint64_t key = 0;
  Chain* c = find(d, s, &key);
  if (c == nullptr) return;
  changed();
  if (c->state != State::Usable) return;
  Shape sh;
  if (!sh.read(d.b, s)) return drop(key);
  Probe probe;
  probe.from_record(d.b, sh);
  if (probe.bytes.size() != c->key_bytes) return drop(key);
  const size_t width = c->key_bytes;
  const Pointer placed{d.b.get(linkt::CURRENT_PAGE, s), uint16_t(d.b.get(linkt::CURRENT_SLOT, s)), NEXT_TWIN};
  if (after.page == 0 || int16_t(after.position) <= 0) after = {};
  // Where it goes: after the last entry found or placed when that is the
  // instance it was linked after, else where its key puts it.
  Place p;
  const bool known = c->hint && (c->chunks.empty() ? c->hint_chunk == 0 && c->hint_at == 0
                                                   : c->hint_chunk < c->chunks.size() &&
                                                         c->hint_at <= c->chunks[c->hint_chunk].places.size()) &&
                     same_place(entry_before(c->chunks, c->hint_chunk, c->hint_at), after);
  if (known) {
    p = {c->hint_chunk, c->hint_at};
  } else {
    partition(sh, probe, c->chunks, width, &p.chunk, &p.at);
    if (!same_place(entry_before(c->chunks, p.chunk, p.at), after)) return drop(key);
  }
  if (c->chunks.empty()) {
    c->chunks.emplace_back();
    p = {0, 0};
  }
  // The place after the last entry of a chunk is the end of that chunk.
  // A chunk grows by an eighth at a time, not twice its size: its room
  // is most of what the index costs.
  Chunk& chunk = c->chunks[p.chunk];
  if (chunk.places.size() == chunk.places.capacity()) {
    const size_t room = std::min(CHUNK + 1, chunk.places.size() + chunk.places.size() / 8 + 4);
    chunk.places.reserve(room);
    chunk.keys.reserve(room * (width - chunk.prefix.size()));
  }
  insert_entry(chunk, p.at, place_of(placed), probe.bytes.data(), width, c->bytewise);
  Place next{p.chunk, p.at + 1};
  if (chunk.places.size() > CHUNK) {
    // Split in two, each half with the longest prefix its keys share.
    const size_t half = chunk.places.size() / 2, rest = width - chunk.prefix.size();
    Chunk upper;
    upper.prefix = chunk.prefix;
    upper.places.assign(chunk.places.begin() + std::ptrdiff_t(half), chunk.places.end());
    upper.keys.assign(chunk.keys.begin() + std::ptrdiff_t(half * rest), chunk.keys.end());
    chunk.places.resize(half);
    chunk.keys.resize(half * rest);
    if (c->bytewise) {
      lengthen_prefix(chunk, width);
      lengthen_prefix(upper, width);
    }
    chunk.places.shrink_to_fit();
    chunk.keys.shrink_to_fit();
    upper.keys.shrink_to_fit();
    c->chunks.insert(c->chunks.begin() + std::ptrdiff_t(p.chunk) + 1, std::move(upper));
    if (next.at > half) next = {p.chunk + 1, next.at - half};
  }
  c->hint = true;
  c->hint_chunk = next.chunk;
  c->hint_at = next.at;
}

void KeyIndex::deleting(const Db& d, int s) {
  doomed_found_ = false;
  uint64_t key = 0;
  Chain* c = find(d, s, &key);
  if (c == nullptr || c->state != State::Usable) return;
  const Pointer gone{d.b.get(linkt::CURRENT_PAGE, s), uint16_t(d.b.get(linkt::CURRENT_SLOT, s)), NEXT_TWIN};
  Place p;
  // Found by the last search: the first entry not before its key.
  if (c->hint && c->hint_chunk < c->chunks.size() && c->hint_at < c->chunks[c->hint_chunk].places.size() &&
      same_place(pointer_of(c->chunks[c->hint_chunk].places[c->hint_at]), gone)) {
    p = {c->hint_chunk, c->hint_at};
  } else {
    const KeepFilsts keep(d.b);
    Shape sh;
    if (!sh.read(d.b, s)) return drop(key);
    const uint8_t* inst = instance_data(d, sh, gone);
    if (inst == nullptr) return drop(key);
    Probe probe;
    probe.from_instance(sh, inst + 4 * sh.path);
    if (probe.bytes.size() != c->key_bytes) return drop(key);
    partition(sh, probe, c->chunks, c->key_bytes, &p.chunk, &p.at);
    // Among entries of the same key, the one that is this instance.
    for (;; ++p.at) {
      if (p.chunk < c->chunks.size() && p.at >= c->chunks[p.chunk].places.size()) {
        ++p.chunk;
        p.at = 0;
      }
      if (p.chunk >= c->chunks.size()) return drop(key);
      if (same_place(pointer_of(c->chunks[p.chunk].places[p.at]), gone)) break;
      if (compare_entry(sh, probe, c->chunks[p.chunk], c->key_bytes, p.at) != 0) return drop(key);
    }
  }
  doomed_found_ = true;
  doomed_key_ = key;
  doomed_ = p;
}

void KeyIndex::deleted(const Db& d, int s) {
  const Blocks& b = d.b;
  const bool found = doomed_found_;
  const uint64_t key = doomed_key_;
  const Place p = doomed_;
  doomed_found_ = false;
  changed();
  // The chains under the instance and its dependants lose their parents;
  // their places may hold other instances from now on.
  const int count = b.get(levcm::SEGMENT_COUNT);
  if (s >= 1 && s < count) {
    const int level = b.get(levcm::LEVEL, s);
    for (int t = s + 1; t <= count && b.get(levcm::LEVEL, t) > level; ++t) forget(d, t);
  }
  auto it = chains_.find(key);
  if (!found || it == chains_.end()) {
    // A chain whose entry was not found is not kept.
    uint64_t own = 0;
    if (chain_key(b, s, &own)) drop(own);
    return;
  }
  Chain& c = it->second;
  if (p.chunk >= c.chunks.size() || p.at >= c.chunks[p.chunk].places.size()) return drop(key);
  std::vector<uint32_t>& places = c.chunks[p.chunk].places;
  std::vector<uint8_t>& keys = c.chunks[p.chunk].keys;
  const size_t rest = c.key_bytes - c.chunks[p.chunk].prefix.size();
  places.erase(places.begin() + std::ptrdiff_t(p.at));
  keys.erase(keys.begin() + std::ptrdiff_t(p.at * rest), keys.begin() + std::ptrdiff_t((p.at + 1) * rest));
  c.hint = true;
  c.hint_chunk = p.chunk;
  c.hint_at = p.at;
  if (places.empty()) {
    c.chunks.erase(c.chunks.begin() + std::ptrdiff_t(p.chunk));
    // The place after the entry taken out: the head of the chunk that
    // followed, which now has this number, or the end of the chain.
    c.hint_at = 0;
    if (c.chunks.empty()) {
      c.hint_chunk = 0;
    } else if (c.hint_chunk >= c.chunks.size()) {
      c.hint_chunk = c.chunks.size() - 1;
      c.hint_at = c.chunks.back().places.size();
    }
  }
}

}  // namespace qn::dbfile
