// Fuzzes the set-up of the link table from arbitrary directory pages, and
// the readers of the pages it leads to: page chains, the indexes (a check
// of the root, an ordered scan and a look-up by the index code) and the
// freed-place lists of instance pages.  Every value read from a page must
// be checked before it is used; a crash, a sanitizer report, an exception
// that escapes or a loop fails.
//
// Input: 12 bytes that shape a small master (segment count, and per
// segment its parent, type, data length and file), then bytes laid over
// page 1 of file 1 and page 1 of file 2 by exclusive or (those pages start
// as the directory pages that creating the master formats, so that small
// inputs reach deep), then bytes laid over the pages every other page
// number is served from in turn (they start as an empty index root).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "qn/blocks/bins.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/blocks.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/directory.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/setup.h"

using namespace qn;
using namespace qn::dbfile;

namespace {

constexpr size_t kShape = 12;

struct Pages : PageStore {
  std::vector<std::vector<uint8_t>> served;
  std::map<std::pair<int, int32_t>, std::vector<uint8_t>> loaded;
  uint8_t* load(int16_t file, int32_t page, int32_t* status) override {
    *status = 0;
    auto key = std::make_pair(int(file), page);
    auto it = loaded.find(key);
    if (it != loaded.end()) return it->second.data();
    if (page < 1 || page > 65535 || served.empty()) {
      *status = READ_FAILED;
      return nullptr;
    }
    size_t which = page == 1 ? (file == 1 ? 0 : 1) : 2 + size_t(page) % (served.size() > 2 ? served.size() - 2 : 1);
    if (which >= served.size()) which = served.size() - 1;
    return (loaded[key] = served[which]).data();
  }
  uint8_t* fresh(int16_t file, int32_t page, int32_t* status) override {
    *status = 0;
    auto& p = loaded[std::make_pair(int(file), page)];
    p.assign(PAGE_BYTES, 0);
    return p.data();
  }
  void mark_changed() override {}
  int32_t new_page(int32_t, int32_t, int32_t*) override { return WRITE_FAILED; }
  int32_t flush_all() override { return 0; }
  void close_all() override {}
};

// The index code's view of the same pages: read only.
struct IndexView : IndexPages {
  Pages& p;
  int16_t file;
  int32_t highest;
  IndexView(Pages& pages, int16_t f, int32_t h) : p(pages), file(f), highest(h) {}
  int32_t highest_page() override { return highest; }
  uint8_t* load(int32_t page, int32_t* status) override { return p.load(file, page, status); }
  void mark_changed(int32_t) override {}
  void pin(int32_t) override {}
  void unpin(int32_t) override {}
  int32_t append(int32_t, int32_t, int32_t*) override { return WRITE_FAILED; }
  int32_t renew(int32_t, int32_t, int32_t) override { return WRITE_FAILED; }
  void forget(int32_t) override {}
  bool write_through() override { return false; }
  int32_t write_back(int32_t) override { return 0; }
  int32_t owner() override { return 1; }
};

// One scratch page for the index code to format.
struct Scratch : IndexPages {
  std::vector<uint8_t> page = std::vector<uint8_t>(PAGE_BYTES, 0);
  int32_t highest_page() override { return 65535; }
  uint8_t* load(int32_t, int32_t* status) override {
    *status = 0;
    return page.data();
  }
  void mark_changed(int32_t) override {}
  void pin(int32_t) override {}
  void unpin(int32_t) override {}
  int32_t append(int32_t, int32_t, int32_t*) override { return WRITE_FAILED; }
  int32_t renew(int32_t, int32_t, int32_t) override { return WRITE_FAILED; }
  void forget(int32_t) override {}
  bool write_through() override { return false; }
  int32_t write_back(int32_t) override { return 0; }
  int32_t owner() override { return 1; }
};

void text(uint8_t* at, const char* s, size_t n) {
  std::memset(at, ' ', n);
  std::memcpy(at, s, std::strlen(s) < n ? std::strlen(s) : n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t shape[kShape] = {};
  std::memcpy(shape, data, size < kShape ? size : kShape);
  Pages pages;
  for (size_t at = kShape; at < size || pages.served.size() < 3; at += PAGE_BYTES) {
    std::vector<uint8_t> p(PAGE_BYTES, 0);
    if (at < size) std::memcpy(p.data(), data + at, size - at < PAGE_BYTES ? size - at : PAGE_BYTES);
    pages.served.push_back(std::move(p));
    if (pages.served.size() >= 8) break;
  }

  // The other pages start as an empty root of the fuzzed indexes, with
  // the input laid over them.
  Scratch root;
  IXINIT(root, 2, 6, 8, 0);
  for (size_t i = 2; i < pages.served.size(); ++i)
    for (size_t j = 0; j < PAGE_BYTES; ++j) pages.served[i][j] ^= root.page[j];

  // The local engine's blocks at their sizes.
  static std::vector<uint8_t> mem[kBlockCount];
  const std::pair<Blk, uint32_t> sizes[] = {
      {Blk::BINS, 848},    {Blk::BINS2, 61440}, {Blk::CURRNT, 1024}, {Blk::ENVIR, 808},
      {Blk::FILCTL, 3824}, {Blk::FILSTS, 48},   {Blk::FUNCM, 728},   {Blk::LEVCM, 3160},
      {Blk::LINKT, 3120},  {Blk::PASSCM, 266},  {Blk::RECDES, 64856}, {Blk::STATCM, 120},
  };
  Blocks b;
  for (auto [blk, n] : sizes) {
    mem[unsigned(blk)].assign(n, 0);
    b.set(blk, mem[unsigned(blk)].data(), n);
  }
  std::memset(b.ptr(passcm::DBA_PASSWORD), ' ', 8);
  b.put(filctl::FIRST_FILE, 1);
  for (int f = 1; f <= 2; ++f) {
    b.put(filctl::HIGHEST_PAGE, f, 1);
    std::memcpy(b.ptr(filctl::suffix(f)), "QRN     ", 8);
  }
  b.put(filsts::CURRENT_FILE, 1);
  b.put(funcm::VERB, 10);

  // A master of up to 6 segments, each with one field; every second field
  // indexed.
  int segments = 1 + shape[0] % 6;
  b.put(levcm::SEGMENT_COUNT, int16_t(segments));
  static const char* names[] = {"ROOT", "ONE", "TWO", "THREE", "FOUR", "FIVE"};
  int indexed = 0;
  for (int s = 1; s <= segments; ++s) {
    uint8_t g = shape[s], h = shape[6 + (s % 6)];
    int parent = s == 1 ? 0 : 1 + g % (s - 1);
    int level = 1;
    for (int p = parent; p != 0; p = b.get(levcm::PARENT, p)) ++level;
    b.put(levcm::LEVEL, s, int16_t(level));
    b.put(levcm::PARENT, s, int16_t(parent));
    b.put(levcm::TYPE, s, int16_t(s == 1 ? 1 : 1 + (g >> 4) % 8));
    b.put(levcm::DATA_LENGTH, s, int16_t(h % 64));
    b.put(levcm::FILE, s, uint8_t(1 + (h >> 7)));
    if (h & 0x40) b.put(levcm::FIRST_INDEX, s, 99);
    text(b.ptr(levcm::segment_name(s)), names[s - 1], 8);
    if (parent != 0) {
      b.put(levcm::POINTER_WORDS, parent, int16_t(b.get(levcm::POINTER_WORDS, parent) + 1));
      int c = b.get(levcm::FIRST_CHILD, parent);
      if (c == 0) {
        b.put(levcm::FIRST_CHILD, parent, int16_t(s));
      } else {
        while (b.get(levcm::NEXT_SIBLING, c) != 0) c = b.get(levcm::NEXT_SIBLING, c);
        b.put(levcm::NEXT_SIBLING, c, int16_t(s));
      }
    }
    text(b.ptr(recdes::field_name(s)), names[s - 1], 12);
    text(b.ptr(recdes::field_alias(s)), "", 12);
    b.put(recdes::FIELD_SEGMENT, s, int16_t(s));
    b.put(recdes::FIELD_TYPE, s, 6);
    b.put(recdes::FIELD_LENGTH, s, 8);
    if (s % 2 == 0) {
      b.put(recdes::FIELD_INDEX, s, int16_t(s));
      ++indexed;
    }
  }
  b.put(recdes::FIELD_COUNT, segments);
  b.put(recdes::INDEXED_FIELDS, indexed);

  // The directory pages as creation formats them, with the input laid
  // over them.
  int first_of[3] = {};
  for (int s = 1; s <= segments; ++s) {
    int f = b.get(levcm::FILE, s);
    if (b.get(levcm::TYPE, s) < 5 && first_of[f] == 0) first_of[f] = s;
  }
  for (int f = 1; f <= 2; ++f) {
    std::vector<uint8_t> page(PAGE_BYTES, 0);
    try {
      if (first_of[f] != 0 && format_directory(b, pages, int16_t(f), first_of[f]) == 0)
        page = pages.loaded[std::make_pair(f, int32_t(1))];
    } catch (const BlockFault&) {
      std::abort();
    }
    const std::vector<uint8_t>& overlay = pages.served[f - 1];
    for (size_t i = 0; i < PAGE_BYTES; ++i) page[i] ^= overlay[i];
    pages.loaded[std::make_pair(f, int32_t(1))] = page;
  }
  b.put(filsts::CURRENT_FILE, 1);

  int32_t status = -1;
  try {
    status = setup_from_page1(b, pages);
  } catch (const BlockFault&) {
    std::abort();  // a value from the page reached past a block
  }
  if (status != 0) return 0;

  // Follow every chain and index the set-up found.
  int entries = b.get(levcm::SEGMENT_COUNT) + indexed;
  for (int v = 1; v <= entries && v <= int(linkt::MAX_SEGMENTS); ++v) {
    int file = b.get(linkt::FILE, v);
    uint16_t first = b.get(linkt::FIRST_PAGE, v);
    uint16_t highest = file >= 1 && file <= 2 ? b.get(filctl::HIGHEST_PAGE, file) : 0;
    bool index = v > b.get(levcm::SEGMENT_COUNT);
    int32_t rc = 0;
    if (index) {
      // The index: its root checked, scanned in order and searched.
      IndexView view(pages, int16_t(file), highest);
      uint8_t key[8] = {};
      if (IXCHECK(view, first, 6, 8, false) == 1) {
        int32_t value = 0, second = 0, cursor = 0, position = 0;
        for (int i = 0; i < 5000; ++i)
          if (IXNEXT(view, first, key, 6, 0, &value, &second, &cursor, &position, false) != IX_DONE) break;
        int32_t leaf = 0;
        (void)IXGET(view, first, key, 6, 8, &value, &leaf, &position, false);
      }
    } else {
      rc = walk_chain(pages, int16_t(file), first, highest, [&](uint16_t, const uint8_t* page) {
        std::vector<uint8_t> copy(page, page + PAGE_BYTES);
        for (int i = 0; i < 1100 && take_freed_place(copy.data(), 1 + (copy[0] % 8)) != 0; ++i) {
        }
        return true;
      });
    }
    (void)rc;
  }
  return 0;
}
