// Fuzzes the B-tree index (qn/dbfile/btree.h) with arbitrary index pages:
// searches, ordered and prefix scans, inserts and deletes run over pages
// that the input lays out, in a store whose pool of two to five buffers
// evicts and poisons what it evicts.  Every call must end with a result,
// a scan must end within one call per entry the file could hold, and no
// call may change a page's own number in its trailer.
//
// Input: a mode byte, the key type, K, a flags byte, then either
//   mode even: for each index page a layout byte and its header and
//              entry bytes (the header consistent or raw by the layout);
//   mode odd:  a count of keys, made by a generator the input seeds,
//              inserted into a fresh tree, then damage records (page,
//              offset, byte) written over its pages;
// and after that a script of operations, each an opcode, a key and a value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qn/bytes.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/index_memory.h"
#include "qn/dbfile/index_node.h"
#include "qn/dbfile/page.h"

using namespace qn;
using namespace qn::dbfile;
namespace ix = qn::dbfile::ixnode;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Input {
  const uint8_t* d;
  size_t n, at = 0;
  bool more() const { return at < n; }
  uint8_t byte() { return at < n ? d[at++] : 0; }
  uint16_t word() { return uint16_t(byte() | (byte() << 8)); }
  void bytes(uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = byte();
  }
};

bool known_result(int32_t rc) {
  return (rc >= -1 && rc <= IX_PAGE_FAILED) || rc == MemoryIndexPages::READ_FAILED ||
         rc == MemoryIndexPages::WRITE_FAILED;
}

// Lays out an index page from the input: a consistent header of a leaf or
// an inner node (with a used size that may pass its limit) or raw bytes.
void lay_out(Input& in, uint8_t* page, int16_t type, int16_t k, int pages) {
  const uint8_t how = in.byte();
  if (how % 3 == 0) {
    in.bytes(page, 20 + size_t(in.byte()) * 4);
    return;
  }
  const bool leaf = how & 4;
  const uint16_t e = leaf ? ix::leaf_entry_bytes(uint32_t(k)) : ix::inner_entry_bytes(uint32_t(k));
  const uint16_t m = ix::capacity_of(e);
  const uint16_t markers[4] = {ix::ROOT_NODE, ix::INNER_OR_LEAF, ix::NEVER_FORMATTED, in.word()};
  ix::MARKER.set(page, markers[(how >> 3) & 3]);
  ix::KEY_TYPE.set(page, uint16_t(type));
  ix::PARENT.set(page, uint16_t(in.byte() % (pages + 2)));
  ix::RIGHT.set(page, uint16_t(in.byte() % (pages + 2)));
  ix::KEY_BYTES.set(page, uint16_t(k));
  ix::ENTRY_BYTES.set(page, e);
  ix::CAPACITY.set(page, m);
  ix::SPLIT_ABOVE.set(page, uint16_t((m - 1) * e));
  const uint8_t count = in.byte();
  const uint16_t used = (how & 0x20) ? uint16_t(in.word()) : uint16_t((count % m) * e);
  ix::USED.set(page, used);
  for (uint32_t i = 0; i < uint32_t(count % m) && 20 + (i + 1) * e <= ix::NODE_BYTES; ++i) {
    uint8_t* entry = page + 20 + i * e;
    in.bytes(entry, size_t(k) + 4);
    if (!leaf) st<uint16_t>(entry + k + 4, uint16_t(in.byte() % (pages + 3)));
  }
}

// A full scan, bounded: it must end on its own well within the bound.
void scan(MemoryIndexPages& pages, int32_t root, const uint8_t* key, int16_t type, int16_t length,
          bool create) {
  const long bound = long(pages.highest_page()) * 1000 + 10;
  int32_t value, second, page = 0, pos = 0;
  int32_t rc = IXNEXT(pages, root, key, type, length, &value, &second, &page, &pos, create);
  long calls = 0;
  while (rc == IX_DONE) {
    check(++calls < bound);
    check(page >= 1 && page <= pages.highest_page());
    rc = IXNEXT(pages, root, key, type, length, &value, &second, &page, &pos, create);
  }
  check(known_result(rc));
  check(page == 0);
}

void run(Input& in) {
  const uint8_t mode = in.byte();
  const int16_t type = int16_t(in.byte() % 8);  // 7 is no key type
  int16_t k = int16_t(in.byte() % 48 + 1);
  if (k == 48) k = int16_t(ix::MAX_KEY_BYTES - (in.byte() % 3));
  const uint8_t flags = in.byte();
  MemoryIndexPages pages(2 + flags % 4, 3);
  pages.set_write_through(flags & 8);
  const bool create = flags & 16;
  pages.add_page();  // the directory page's place
  const int32_t root = pages.add_page();
  int32_t last = root, reusable = 0;
  // The key and value, and room for the longest prefix a scan is given.
  std::vector<uint8_t> key(std::max(size_t(k) + 4, size_t(32)));

  if (mode % 2 == 0) {
    const int count = 1 + (mode >> 1) % 6;
    for (int p = 1; p < count; ++p) pages.add_page();
    for (int p = root; p <= pages.highest_page(); ++p) {
      uint8_t* b = pages.file_page(p);
      std::memset(b, 0, ix::NODE_BYTES);
      lay_out(in, b, type, k, pages.highest_page());
    }
    reusable = in.byte() % (pages.highest_page() + 1);
  } else {
    // Keys from a generator the input seeds, masked so that they repeat.
    const int count = in.byte() * 2;
    const uint8_t mask = in.byte() | 1;
    uint32_t seed = uint32_t(in.word()) | (uint32_t(in.word()) << 16);
    for (int i = 0; i < count; ++i) {
      for (size_t j = 0; j < size_t(k) + 4; ++j) {
        seed = seed * 1664525u + 1013904223u;
        key[j] = uint8_t(seed >> 24) & (j < size_t(k) ? mask : 0xFF);
      }
      int32_t leaf, pos;
      check(known_result(IXADD(pages, root, key.data(), type, k, ld<int32_t>(key.data() + k),
                               &leaf, &pos, &last, &reusable)));
    }
    pages.drop_all();
    for (int records = in.byte() % 16; records > 0; --records) {
      const int32_t p = 1 + in.byte() % pages.highest_page();
      const uint16_t off = uint16_t(in.word() % ix::NODE_BYTES);
      pages.file_page(p)[off] = in.byte();
    }
  }
  const int highest_before = pages.highest_page();

  for (int ops = 0; in.more() && ops < 64; ++ops) {
    const uint8_t op = in.byte();
    in.bytes(key.data(), size_t(k) + 4);
    const int32_t value = ld<int32_t>(key.data() + k);
    int32_t v = 0, leaf = 0, pos = 0, rc = 0;
    switch (op % 6) {
      case 0: rc = IXADD(pages, root, key.data(), type, k, value, &leaf, &pos, &last, &reusable); break;
      case 1: rc = IXDEL(pages, root, key.data(), type, k, value); break;
      case 2: rc = IXGET(pages, root, key.data(), type, k, &v, &leaf, &pos, create); break;
      case 3: scan(pages, root, key.data(), type, int16_t(op >> 3), create); break;
      case 4: scan(pages, root, key.data(), type, 0, create); break;
      default: {
        // A scan resumed from a cursor the input names.
        int32_t second = 0, page = int32_t(op >> 3) % (pages.highest_page() + 2);
        pos = int32_t(int16_t(ld<uint16_t>(key.data())));
        rc = IXNEXT(pages, root, key.data(), type, int16_t(op & 7), &v, &second, &page, &pos, create);
        break;
      }
    }
    check(known_result(rc));
    if (rc == IX_DONE && (op % 6 == 0 || op % 6 == 2)) {
      check(leaf >= 1 && leaf <= pages.highest_page());
      check(pos >= 0 && pos < int32_t(ix::ENTRY_AREA_BYTES));
    }
  }
  pages.flush();
  check(pages.highest_page() >= highest_before);
  for (int p = 1; p <= pages.highest_page(); ++p) check(PAGE_NUMBER.get(pages.file_page(p)) == p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  run(in);
  return 0;
}
