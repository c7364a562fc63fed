// The logical layout: instance pointers, the directory page's reader
// (segment entries, highest page), freed places, damaged pages and chains;
// field moves and the shared table routines; removing dynamic
// cross-references from a master.
#include <gtest/gtest.h>

#include <cstring>

#include "local_blocks.h"
#include "qn/dbfile/directory.h"
#include "qn/dbfile/fields.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/page_format.h"
#include "qn/dbfile/setup.h"

using namespace dbtest;

namespace {

// Checks the page-level routines on pages and blocks made up in memory: instance pointers, the
// directory page, freed places, page chains, the first words of a new instance, field moves, table
// look-ups and the removal of dynamic cross-references. Page tests write raw bytes and ask the
// library what it sees. The others mostly let build_master fill a LocalBlocks, adjust a few
// values, call one routine and read the result back. The tests share no state, but inside a test
// later steps often build on what earlier ones left in the page or blocks.
TEST(Layout, InstancePointersPackPositionAndCodeIntoTheirSecondWord) {
  // The page fills the first two bytes, low byte first: 40000 is 0x9C40, stored 40 9C. The second
  // word holds the position in its low 10 bits and the code in the 6 bits above: E1 2F is 0x2FE1,
  // which splits into code 11 and position 993. The case with 1023 and 63 sets every bit, so a
  // field that spilled into its neighbour would show.
  const struct {
    Pointer p;
    uint8_t bytes[4];
  } cases[] = {
      {{0, 0, NEXT_TWIN}, {0x00, 0x00, 0x00, 0x10}},
      {{40000, 1023, 63}, {0x40, 0x9C, 0xFF, 0xFF}},
      {{7, 993, MULTIPLE_XREF_KEPT}, {0x07, 0x00, 0xE1, 0x2F}},
  };
  for (const auto& c : cases) {
    uint8_t at[4];
    pack(at, c.p);
    EXPECT_EQ(0, std::memcmp(at, c.bytes, 4));
    EXPECT_EQ(unpack(c.bytes), c.p);
  }
  // The kind of head follows the child's segment type: 5 gives a unique cross-reference head, 6 a
  // multiple one, and type 2 the plain chain head with page and position 0.
  EXPECT_EQ(empty_chain_head(5).code, UNIQUE_XREF_HEAD);
  EXPECT_EQ(empty_chain_head(6).code, MULTIPLE_XREF_HEAD);
  EXPECT_EQ(empty_chain_head(2), (Pointer{0, 0, CHAIN_HEAD}));
}

// Builds a directory page whose first `segments` entries carry 8-character names and the rest
// 12-character ones. As the page starts as zeros, a segment entry keeps zero bytes after its
// eighth character, while an index name is blank-padded there; nothing else in the entries tells
// the two kinds apart.
std::vector<uint8_t> directory(std::vector<std::pair<std::string, uint16_t>> entries, int segments) {
  std::vector<uint8_t> p(PAGE_BYTES, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Directory entries are numbered from 1, hence the + 1 on the loop index.
    uint8_t* e = p.data() + dir::entry_offset(uint32_t(i) + 1);
    text(e + dir::NAME, entries[i].first, int(i) < segments ? 8 : 12);
    st<uint16_t>(e + dir::FIRST_PAGE, entries[i].second);
    st<uint16_t>(e + dir::LAST_PAGE, entries[i].second);
  }
  dir::COUNT.set(p.data(), uint16_t(entries.size()));
  // A last word that the shape check accepts; the test below overwrites it with 975 to provoke the
  // damage.
  dir::LAST_WORD.set(p.data(), 900);
  return p;
}

TEST(Layout, TheReaderFindsTheSegmentEntriesAndTheHighestPageUnsigned) {
  std::vector<uint8_t> p = directory({{"A", 1}, {"B", 40000}, {"FIELDNAME", 3}, {"OTHER", 9}}, 2);
  EXPECT_EQ(dir::segment_entries(p.data(), 4), 2u);
  // Page 40000 does not fit a signed 16-bit word: read as signed it would be -25536, and page 9
  // would win as the highest.
  EXPECT_EQ(dir::highest_page(p.data(), 4), 40000);
  // No segment entry at all: K + 1.
  std::vector<uint8_t> only_indexes = directory({{"FIELDONE", 2}, {"FIELDTWO", 3}}, 0);
  // With two entries and no segment among them the answer is 2 + 1 = 3, so a caller must not take
  // the result as a plain count of segments.
  EXPECT_EQ(dir::segment_entries(only_indexes.data(), 2), 3u);
  // K = 0 holds no entries.
  EXPECT_EQ(dir::segment_entries(directory({}, 0).data(), 0), 1u);
  EXPECT_EQ(dir::highest_page(directory({}, 0).data(), 0), 0);
  // What the page says about itself.
  EXPECT_EQ(dir::shape(p.data()).damage, dir::Damage::None);
  dir::COUNT.set(p.data(), 65);
  EXPECT_EQ(dir::shape(p.data()).damage, dir::Damage::TooManyEntries);
  // The count goes back to 4 first, so that the last word is the one damage left to report.
  dir::COUNT.set(p.data(), 4);
  dir::LAST_WORD.set(p.data(), 975);
  EXPECT_EQ(dir::shape(p.data()).damage, dir::Damage::LastWord);
}

TEST(Layout, FreedPlacesAreListedMostRecentFirstAndDamagedListsEnd) {
  std::vector<uint8_t> p(PAGE_BYTES, 0);
  uint8_t clock[7] = {};
  format_new(p.data(), 5, 2, false, clock);
  // Three places of 6 words each start at words 1, 7 and 13, each with 3 pointer words followed by
  // 3 data words.
  const uint32_t words = 6, pointers = 3;
  // Each word gets a value of its own, so a later check can tell which word was kept or moved.
  // Positions count from 1: word 13 holds 0x11110000 + 12.
  for (uint32_t w = 0; w < 3 * words; ++w) st<uint32_t>(p.data() + 4 * w, 0x11110000u + w);
  // The first unused word is 1 + 3 * 6 = 19, right behind the third place.
  NEXT_UNUSED.set(p.data(), 1 + 3 * words);
  ASSERT_TRUE(free_place(p.data(), 1, words, pointers, false));
  ASSERT_TRUE(free_place(p.data(), 13, words, pointers, true));
  // The second place: code 8, naming the first place, on this page (the
  // file is in use); its first data word keeps its former first pointer.
  EXPECT_EQ(unpack(p.data() + word_offset(13)), (Pointer{5, 1, FREED}));
  EXPECT_EQ(ld<uint32_t>(p.data() + word_offset(13 + pointers)), 0x11110000u + 12);
  // The link is written a second time, into the second data word, position 13 + 3 + 1 = 17.
  EXPECT_EQ(unpack(p.data() + word_offset(13 + pointers + 1)), (Pointer{5, 1, FREED}));
  EXPECT_EQ(ld<uint32_t>(p.data() + word_offset(14)), 0x11110000u + 13) << "other pointer words stay";
  EXPECT_FALSE(holds_instance(p.data() + word_offset(13)));
  // Word 7 was never freed. Its upper half is 0x1111, which unpacks to code 4, not the 8 of a
  // freed place, so it still counts as an instance.
  EXPECT_TRUE(holds_instance(p.data() + word_offset(7)));
  // The place freed first ends the list: the list was empty then, so its link names page 0 and
  // position 0.
  EXPECT_EQ(unpack(p.data() + word_offset(1)), (Pointer{0, 0, FREED}));
  // Freeing pushes at the head and taking pops from it, so 13 comes back before 1. The answer 0
  // means nothing can be taken; it cannot be mistaken for a place, since positions start at 1.
  EXPECT_EQ(take_freed_place(p.data(), words), 13u);
  EXPECT_EQ(take_freed_place(p.data(), words), 1u);
  EXPECT_EQ(take_freed_place(p.data(), words), 0u);
  // A place beyond the capacity is never freed or taken.
  EXPECT_FALSE(free_place(p.data(), 990, words, pointers, false));
  // A list head of 1000 points outside the usable words; the taker must answer 0 and not follow
  // it.
  FREE_LIST.set(p.data(), 1000);
  EXPECT_EQ(take_freed_place(p.data(), words), 0u);
  // A list whose head names itself ends.
  pack(p.data() + word_offset(7), Pointer{0, 7, FREED});
  // Word 7 now links to itself. Handing it out would leave it at the head of the list, and the
  // same place would be given to one instance after another.
  FREE_LIST.set(p.data(), 7);
  EXPECT_EQ(take_freed_place(p.data(), words), 0u);
  // Position plus length may reach the capacity but not pass it: 987 + 6 = 993 fits, 988 + 6 = 994
  // does not.
  EXPECT_FALSE(instance_fits(988, words, 993));
  EXPECT_TRUE(instance_fits(987, words, 993));
  EXPECT_FALSE(instance_fits(1, words, 1024)) << "a capacity beyond the data area";
}

// A page store over pages in memory, for damaged chains.
struct MemoryStore : PageStore {
  // Owns the page bytes. load hands out pointers into these vectors, so a page must not be
  // reassigned while a walk is using it.
  std::map<int32_t, std::vector<uint8_t>> pages;
  int loads = 0;
  // Ignores the file number and looks the page up in the map; a page that was not put there plays
  // the part of a read error, with READ_FAILED and a null pointer.
  uint8_t* load(int16_t, int32_t page, int32_t* status) override {
    ++loads;
    auto it = pages.find(page);
    if (it == pages.end()) {
      *status = READ_FAILED;
      return nullptr;
    }
    *status = 0;
    return it->second.data();
  }
  uint8_t* fresh(int16_t, int32_t page, int32_t* status) override { return load(0, page, status); }
  void mark_changed() override {}
  // Walking a chain adds no pages, so a request for one is answered with an error.
  int32_t new_page(int32_t, int32_t, int32_t*) override { return WRITE_FAILED; }
  int32_t flush_all() override { return 0; }
  void close_all() override {}
  // Lays down zeroed pages in which just the link to the next page is set. Next page 0 ends a
  // chain; a link to a page absent from the list leads to the read error in load.
  void chain(std::vector<std::pair<int32_t, uint16_t>> links) {
    for (auto [page, next] : links) {
      pages[page].assign(PAGE_BYTES, 0);
      NEXT_PAGE.set(pages[page].data(), next);
    }
  }
};

TEST(Layout, DamagedChainsEndWithAStatusNeverALoop) {
  // The highest page also limits the number of steps. In the cycle it is 5, so the walk visits 2,
  // 5, 3, 2, 5 and then gives up. Page 9 is refused by its number although the store holds it,
  // whereas page 4 is within range and fails at the read.
  const struct {
    const char* what;
    std::vector<std::pair<int32_t, uint16_t>> links;
    uint16_t highest;
    int32_t status;
    std::vector<uint16_t> visited;
  } cases[] = {
      {"a sound chain", {{2, 5}, {5, 3}, {3, 0}}, 5, 0, {2, 5, 3}},
      {"a cycle", {{2, 5}, {5, 3}, {3, 2}}, 5, LAYOUT_DIFFERS, {2, 5, 3, 2, 5}},
      {"a page beyond the highest", {{2, 9}, {9, 0}}, 5, LAYOUT_DIFFERS, {2}},
      {"a page that cannot be read", {{2, 4}}, 5, READ_FAILED, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStore store;
    store.chain(c.links);
    std::vector<uint16_t> visited;
    // The callback returns true each time, so where the walk stops is decided by the chain and not
    // by the visitor.
    EXPECT_EQ(walk_chain(store, 1, 2, c.highest, [&](uint16_t page, const uint8_t*) {
                visited.push_back(page);
                return true;
              }),
              c.status);
    EXPECT_EQ(visited, c.visited);
  }
}

TEST(Layout, ANewInstanceStartsWithEmptyChainHeadsItsTwinAndItsParent) {
  LocalBlocks lb;
  build_master(lb,
               {{"ROOT", 0, 1, 8, 1}, {"KIDS", 1, 2, 8, 1}, {"XONE", 1, 5, 8, 1}, {"XMANY", 1, 6, 8, 1},
                {"GONE", 1, 6, 8, 1}},
               {}, {"F"});
  // Overwrites the zero build_master left for GONE. The mark takes the segment out of the pointer
  // words: ROOT gets heads for three of its four children plus its twin pointer, 4 words in all.
  lb.b.put(levcm::FIRST_INDEX, 5, 99);  // a dynamic cross-reference: no chain head
  uint8_t words[4 * 8] = {};
  ASSERT_EQ(new_instance_pointers(lb.b, 1, {}, words, 8), 4);
  EXPECT_EQ(unpack(words + 0), (Pointer{0, 0, CHAIN_HEAD}));
  EXPECT_EQ(unpack(words + 4), (Pointer{0, 0, UNIQUE_XREF_HEAD}));
  EXPECT_EQ(unpack(words + 8), (Pointer{0, 0, MULTIPLE_XREF_HEAD}));
  EXPECT_EQ(unpack(words + 12), (Pointer{0, 0, NEXT_TWIN}));
  // The parent is passed as page 7, position 12 with code 0; the routine supplies the code
  // PARENT_POINTER itself. KIDS has no children, so twin and parent are its two words.
  ASSERT_EQ(new_instance_pointers(lb.b, 2, {7, 12, 0}, words, 8), 2);
  EXPECT_EQ(unpack(words + 0), (Pointer{0, 0, NEXT_TWIN}));
  EXPECT_EQ(unpack(words + 4), (Pointer{7, 12, PARENT_POINTER}));
  // ROOT needs 4 words and is offered 3, which gives -1 instead of a shortened set.
  EXPECT_EQ(new_instance_pointers(lb.b, 1, {}, words, 3), -1) << "no room";
  EXPECT_EQ(new_instance_pointers(lb.b, 9, {}, words, 8), -1) << "no such segment";
}

TEST(Fields, FldmoveCopiesByDescriptorAndRefusesPlacesOutsideTheImages) {
  LocalBlocks lb;
  build_master(lb, {{"S", 0, 1, 16, 1}}, {{"A", 1, 6, 4}, {"B", 1, 1, 4}, {"C", 1, 6, 8}}, {"F"});
  Blocks& b = lb.b;
  // A moves "abcd" from 0 to 8 and B moves "efgh" from 4 to 0, so the record order differs from
  // the source order. C would take 20 + 8 = 28 bytes of a 24-byte record.
  const int16_t from[] = {0, 4, 8}, to[] = {8, 0, 20};
  for (int i = 1; i <= 3; ++i) {
    b.put(recdes::FIELD_SOURCE_OFFSET, i, from[i - 1]);
    b.put(recdes::FIELD_POSITION, i, to[i - 1]);
  }
  uint8_t source[16], target[24];
  for (int i = 0; i < 16; ++i) source[i] = uint8_t('a' + i);
  std::memset(target, '.', sizeof target);
  // The return value counts the refused fields, so 0 means both were moved.
  EXPECT_EQ(fldmove(b, 1, 2, source, sizeof source, target, sizeof target), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 24), "efgh....abcd............");
  // Field 3 would end at 28, past the 24-byte record; field 0 and 99 name
  // no descriptor.
  EXPECT_EQ(fldmove(b, 3, 3, source, sizeof source, target, sizeof target), 1);
  EXPECT_EQ(fldmove(b, 0, 0, source, sizeof source, target, sizeof target), 1);
  // RECDES has 64856 bytes here: after a 56-byte head there is room for 900 descriptors of 72
  // bytes, so 901 is the first number without one.
  EXPECT_EQ(fldmove(b, 901, 901, source, sizeof source, target, sizeof target), 1);
  // The target still shows the result of the first call: a refused field leaves no partial copy
  // behind.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 24), "efgh....abcd............");
}

// Fields that follow one another in source and record are moved as one
// run; what lands where must be what moving them one by one gives, also
// with a refused field between them and when source and record are the
// same area (where one field's move feeds the next).
TEST(Fields, FldmoveOfAdjacentFieldsLandsWhatFieldByFieldMovesGive) {
  struct Case {
    const char* what;
    // Offsets and lengths of the three fields, written over the descriptors build_master made. In
    // the refused case the second field ends at 22 + 4 = 26, beyond the 24 bytes, yet the third
    // must still be moved.
    int16_t from[3], to[3], length[3];
    bool same_area;
    int refused;
    const char* want;  // the destination afterwards
  };
  const Case cases[] = {
      {"three adjacent fields, one run", {0, 4, 8}, {2, 6, 10}, {4, 4, 4}, false, 0, "..abcdefghijkl.........."},
      {"adjacent at the source only", {0, 4, 8}, {0, 8, 4}, {4, 4, 4}, false, 0, "abcdijklefgh............"},
      {"adjacent at the record only", {8, 0, 4}, {0, 4, 8}, {4, 4, 4}, false, 0, "ijklabcdefgh............"},
      {"a refused field in between", {0, 4, 4}, {0, 22, 4}, {4, 4, 4}, false, 1, "abcdefgh................"},
      {"a run, a gap, a run", {0, 2, 8}, {0, 2, 12}, {2, 2, 4}, false, 0, "abcd........ijkl........"},
      {"one area: each move feeds the next", {0, 2, 4}, {2, 4, 6}, {2, 2, 2}, true, 0, "abababab................"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalBlocks lb;
    build_master(lb, {{"S", 0, 1, 16, 1}}, {{"A", 1, 6, 4}, {"B", 1, 6, 4}, {"C", 1, 6, 4}}, {"F"});
    Blocks& b = lb.b;
    for (int i = 1; i <= 3; ++i) {
      b.put(recdes::FIELD_SOURCE_OFFSET, i, c.from[i - 1]);
      b.put(recdes::FIELD_POSITION, i, c.to[i - 1]);
      b.put(recdes::FIELD_LENGTH, i, c.length[i - 1]);
    }
    uint8_t source[16], target[24];
    for (int i = 0; i < 16; ++i) source[i] = uint8_t('a' + i);
    std::memset(target, '.', sizeof target);
    if (c.same_area) {
      // Source and record become the same 8 letters. Moving one by one turns "abcdefgh" into
      // "ababefgh", "abababgh" and "abababab"; a single overlap-aware move of 6 bytes would give
      // "ababcdef", so such fields must not be joined into one.
      std::memcpy(target, source, 8);
      std::memset(target + 8, '.', 16);
      EXPECT_EQ(fldmove(b, 1, 3, target, sizeof target, target, sizeof target), c.refused);
    } else {
      EXPECT_EQ(fldmove(b, 1, 3, source, sizeof source, target, sizeof target), c.refused);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 24), c.want);
  }
}

TEST(Fields, LookUpsMovesBitsAndNumbers) {
  // Three 72-byte entries.
  std::vector<uint8_t> t(3 * 72, ' ');
  std::memcpy(&t[0], "ALPHA", 5);
  std::memcpy(&t[72], "BETA", 4);
  std::memcpy(&t[144], "ALPHA", 5);
  // Answers are entry numbers from 1, and 0 means not found. A negative entry length searches from
  // the end, so the second ALPHA is found first; a negative key length looks for the first entry
  // that differs, here BETA; an entry length of 0 finds nothing.
  EXPECT_EQ(lkp(t.data(), 72, 5, 3, reinterpret_cast<const uint8_t*>("ALPHA")), 1);
  EXPECT_EQ(lkp(t.data(), -72, 5, 3, reinterpret_cast<const uint8_t*>("ALPHA")), 3);
  EXPECT_EQ(lkp(t.data(), 72, -8, 3, reinterpret_cast<const uint8_t*>("ALPHA   ")), 2);
  EXPECT_EQ(lkp(t.data(), 0, 5, 3, reinterpret_cast<const uint8_t*>("ALPHA")), 0);
  // Names of 12 characters with a blank alias, stride 24.
  auto table = [](std::vector<std::string> names) {
    std::vector<uint8_t> v(24 * names.size(), ' ');
    for (size_t i = 0; i < names.size(); ++i) std::memcpy(&v[24 * i], names[i].data(), names[i].size());
    return v;
  };
  const uint8_t* na = reinterpret_cast<const uint8_t*>("NA");
  // An exact name wins over abbreviations found before it, a single abbreviation is accepted, and
  // two are ambiguous and give -1. With `stop` set the search ends at the second abbreviation,
  // before it reaches the exact NA in third place.
  const struct {
    std::vector<std::string> names;
    bool stop;
    int32_t answer;
  } abbreviations[] = {
      {{"NAME", "NAMES", "NA"}, false, 3},
      {{"NAME", "NAMES"}, false, -1},
      {{"NAME", "CITY"}, false, 1},
      {{"NAME", "NAMES", "NA"}, true, -1},
  };
  for (const auto& a : abbreviations) {
    std::vector<uint8_t> v = table(a.names);
    EXPECT_EQ(lkpxa(v.data(), 24, 12, int32_t(a.names.size()), na, 2, a.stop), a.answer);
  }
  uint8_t dest[8];
  mvclb(5, reinterpret_cast<const uint8_t*>("ABCDE"), 8, dest);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), 8), "ABCDE   ");
  // This call writes 5 bytes; the three blanks after them are left over from the padding of the
  // call before.
  mvclb(8, reinterpret_cast<const uint8_t*>("12345678"), 5, dest);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), 8), "12345   ");
  // Bits count from 1 at the high end of the first byte: 0x20 is the third bit of the second byte,
  // so 8 + 3 = 11. Limited to 10 bits, the search misses it and gives 0.
  const uint8_t bits[2] = {0x00, 0x20};
  EXPECT_EQ(firstbit(16, bits), 11);
  EXPECT_EQ(firstbit(10, bits), 0);
  const struct {
    int16_t n;
    const char* text;
  } numbers[] = {{7, "07"}, {123, "123"}, {9999, "9999"}, {10000, "****"}, {-1, "****"}};
  for (const auto& n : numbers) {
    char out[8] = {};
    // numtxt returns the length it wrote, which bounds the string. Numbers have at least two
    // digits, and those outside 0 to 9999 become four asterisks.
    EXPECT_EQ(std::string(out, numtxt(n.n, out)), n.text);
  }
}

TEST(Fields, DynamicCrossReferencesLeaveTheMasterRenumbered) {
  LocalBlocks lb;
  // ROOT with children A (dynamic cross-reference, with a child of its
  // own) and B; B's field is indexed.
  build_master(lb, {{"ROOT", 0, 1, 8, 1}, {"A", 1, 6, 8, 1}, {"AKID", 2, 5, 8, 1}, {"B", 1, 1, 8, 1}},
               {{"RKEY", 1, 1, 4}, {"AFLD", 2, 6, 8, true}, {"KFLD", 3, 6, 8}, {"BFLD", 4, 6, 8, true}},
               {"F"});
  Blocks& b = lb.b;
  // AFLD's index had already set this word for segment 2; 99 replaces it and marks the segment as
  // dynamic. AKID is marked too, and the count of 2 covers both.
  b.put(levcm::FIRST_INDEX, 2, 99);
  b.put(levcm::FIRST_INDEX, 3, 99);
  b.put(filctl::DYNAMIC_XREFS, 2);
  // Distinct values show where an entry went: after the removal segment 2 must carry 104, the
  // value of B, which was segment 4.
  for (int s = 1; s <= 4; ++s) b.put(levcm::RENUMBER, s, int16_t(100 + s));
  remove_dynamic_xrefs(b);
  EXPECT_EQ(b.get(levcm::SEGMENT_COUNT), 2);
  EXPECT_EQ(b.get(filctl::DYNAMIC_XREFS), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.ptr(levcm::segment_name(2))), 8), "B       ");
  // The number 2 is the same as before but now means B, as the name check above shows. The pointer
  // words drop from two to one, since ROOT has one child left.
  EXPECT_EQ(b.get(levcm::FIRST_CHILD, 1), 2);
  EXPECT_EQ(b.get(levcm::POINTER_WORDS, 1), 1);
  EXPECT_EQ(b.get(levcm::PARENT, 2), 1);
  EXPECT_EQ(b.get(levcm::NEXT_SIBLING, 2), 0);
  EXPECT_EQ(b.get(levcm::RENUMBER, 1), 101) << "the renumbering slot is given back";
  EXPECT_EQ(b.get(levcm::RENUMBER, 2), 104);
  EXPECT_EQ(b.get(levcm::LEVEL, 3), 0) << "the entries after the last are cleared";
  // The removed segments' fields: no names, no index; the others renumbered.
  EXPECT_EQ(b.ptr(recdes::field_name(2))[0], 0);
  EXPECT_EQ(b.get(recdes::FIELD_INDEX, 2), 0);
  EXPECT_EQ(b.ptr(recdes::field_name(3))[0], 0);
  // Field descriptors keep their places, so BFLD is still field 4; what changes is the segment
  // number in it, from 4 to 2.
  EXPECT_EQ(b.get(recdes::FIELD_SEGMENT, 4), 2);
  EXPECT_NE(b.get(recdes::FIELD_INDEX, 4), 0);
}

}  // namespace
