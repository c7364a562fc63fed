// Creating database files from hand-built masters: the files must equal
// the checked-in dumps (built independently from the written layout by
// golden/make_created.py), the pages the directory promises must be the
// pages allocated, and the set-up from page 1 of the created files must
// give the expected link table.  The set-up's refusals, as a table, give
// their statuses and change nothing on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>

#include "local_blocks.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/dbfile/btree.h"
#include "qn/dbfile/dba.h"
#include "qn/dbfile/directory.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/setup.h"

using namespace dbtest;

namespace {

// One hand-built master and the files it should produce. Segment and file numbers count from 1, so
// primary = 1 means files[0]. The order of segs and fields matters: directory entries follow the
// segments first and then the indexed fields.
struct Fixture {
  std::string name;
  std::vector<Seg> segs;
  std::vector<Fld> fields;
  std::vector<std::string> files;
  int primary = 1;
  std::string password = "";  // the DBA password, plain
};

// Fields name their segment by its position in the segment list, so reordering segments means
// renumbering the fields too. The cipher fixture puts both segments in file 2, leaving UNUSED
// without a segment, and twofile splits parent and child over two files.
std::vector<Fixture> fixtures() {
  return {
      {"one", {{"CARS", 0, 1, 20, 1}}, {{"MODEL", 1, 6, 20}}, {"ONESEG"}},
      {"three",
       {{"REGION", 0, 1, 12, 1}, {"CAR", 1, 2, 24, 1}, {"DEALER", 1, 1, 16, 1}},
       {{"REGION", 1, 6, 12, true}, {"MODEL", 2, 6, 20}, {"PRICE", 2, 1, 4}, {"DNAME", 3, 6, 16}},
       {"THREESEG"}},
      {"cipher",
       {{"VAULT", 0, 1, 8, 2}, {"ITEM", 1, 1, 8, 2, true}},
       {{"VKEY", 1, 1, 4}, {"ITEXT", 2, 6, 8}},
       {"UNUSED", "SECRET"},
       2,
       "OPENUP"},
      {"twofile",
       {{"ORDER", 0, 1, 16, 1}, {"LINE", 1, 1, 12, 2}},
       {{"ONUM", 1, 1, 4, true}, {"LTEXT", 2, 6, 12}},
       {"MAINF", "SIDEF"}},
  };
}

void set_password(LocalBlocks& lb, const std::string& plain) {
  // An empty password leaves the master's password bytes as build_master set them, which is how a
  // master without a password is made.
  if (plain.empty()) return;
  uint8_t p[8];
  text(p, plain, 8);
  // The master holds the password enciphered under a key derived from the built-in page key, so
  // the plain text goes through a local buffer first.
  cipher(dba_key(BUILT_IN_PAGE_KEY), p, 8, lb.b.ptr(passcm::DBA_PASSWORD));
}

// The password goes in last, after build_master has filled the blocks.
void load(LocalBlocks& lb, const Fixture& f) {
  build_master(lb, f.segs, f.fields, f.files);
  lb.b.put(filctl::FIRST_FILE, f.primary);
  set_password(lb, f.password);
}

// A hex dump of a file's pages with bytes 3989-3999 of each page masked;
// runs of equal lines are written once followed by "*".
std::string dump(const std::vector<uint8_t>& bytes) {
  std::ostringstream out;
  std::string previous;
  bool starred = false;
  // Lines are formatted with their masked bytes already replaced, so a difference inside the
  // masked range cannot break up a run of equal lines.
  for (size_t at = 0; at < bytes.size(); at += 16) {
    std::ostringstream line;
    for (size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
      size_t in_page = i % PAGE_BYTES;
      char hex[4];
      if (in_page >= 3989 && in_page <= 3999)
        std::snprintf(hex, sizeof hex, " ..");
      else
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
      line << hex;
    }
    // The first line of a page is printed even when it equals the line before it, so a run of
    // equal lines does not hide where a page begins.
    if (line.str() == previous && at % PAGE_BYTES != 0) {
      if (!starred) out << "*\n";
      starred = true;
      continue;
    }
    char head[32];
    // The offset counts from the start of the file, not of the page: the second line is headed
    // 00010.
    std::snprintf(head, sizeof head, "%05zx:", at);
    out << head << line.str() << "\n";
    previous = line.str();
    starred = false;
  }
  return out.str();
}

// Gives names such as created-three-threeseg.hex; callers pass the file name already in lower
// case.
std::string golden_path(const std::string& fixture, const std::string& file) {
  return std::string(DBFILE_GOLDEN_DIR) + "/created-" + fixture + "-" + file + ".hex";
}

std::string read_text(const std::string& path) {
  std::vector<uint8_t> b = slurp(path);
  return std::string(b.begin(), b.end());
}

// Holds the directory and the blocks together so that the files can still be read after create()
// has returned. The initial -1 differs from the 0 of success, so a creation that was not run does
// not pass for one.
struct Created {
  TempDir dir;
  LocalBlocks lb;
  int32_t status = -1;
};

void create(const Fixture& f, Created& c) {
  load(c.lb, f);
  DosFileTable files(resolver_in(c.dir.path));
  LocalStore store(c.lb.b, files);
  // A recognisable function code, set before the call so that a test can see whether create_files
  // puts it back.
  c.lb.b.put(funcm::VERB, 10);
  // The callback hands out raw pointers, so this vector owns the page objects until create_files
  // is done. Holding them through unique_ptr keeps their addresses when the vector grows, and
  // being declared after the store they are destroyed before it.
  std::vector<std::unique_ptr<LocalIndexPages>> index_pages;
  c.status = create_files(c.lb.b, store, [&](int16_t file) {
    index_pages.push_back(std::make_unique<LocalIndexPages>(c.lb.b, store, file));
    return index_pages.back().get();
  });
}

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative values other than EOF, which a
  // signed char could give.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

TEST(Create, EveryFixtureMakesTheFilesOfItsGoldenDumps) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    Created c;
    create(f, c);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.lb.b.get(funcm::VERB), 10) << "the function code is restored";
    for (const std::string& file : f.files) {
      std::string native = c.dir.file(lower(file) + ".qrn");
      // A master may list a file that has no segment, such as UNUSED in the cipher fixture, so a
      // missing file is passed over here.
      if (::access(native.c_str(), F_OK) != 0) continue;
      std::string got = dump(slurp(native));
      std::string path = golden_path(f.name, lower(file));
      // With this variable set, the run overwrites the golden dumps with its own output and
      // compares nothing for those files.
      if (std::getenv("QN_WRITE_GOLDEN")) {
        std::ofstream(path) << got;
        continue;
      }
      EXPECT_EQ(got, read_text(path)) << file;
    }
  }
}

TEST(Create, ThePagesTheDirectoryPromisesAreThePagesAllocated) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    Created c;
    create(f, c);
    ASSERT_EQ(c.status, 0);
    for (const std::string& file : f.files) {
      std::vector<uint8_t> bytes = slurp(c.dir.file(lower(file) + ".qrn"));
      if (bytes.empty()) continue;
      ASSERT_EQ(bytes.size() % PAGE_BYTES, 0u);
      uint32_t pages = uint32_t(bytes.size() / PAGE_BYTES);
      const uint8_t* d = bytes.data();
      // The directory lists segments and indexes of the whole master, so the loop below has to
      // sort out which entries belong to the file at hand.
      uint32_t k = dir::COUNT.get(d);
      int f_number = 0;
      for (size_t i = 0; i < f.files.size(); ++i)
        if (f.files[i] == file) f_number = int(i) + 1;
      // Every entry of this file's own segments and indexes names a page
      // of this file that was made for it, one page each, and every page
      // after the directory belongs to exactly one entry.
      std::vector<int> owner_of(pages + 1, 0);
      owner_of[1] = -1;
      for (uint32_t j = 1; j <= k; ++j) {
        uint16_t first = dir::first_page(d, j);
        // Despite its name, seg holds a file number. Entries up to the segment count are segments
        // in master order.
        int seg = j <= f.segs.size() ? f.segs[j - 1].file : 0;
        // Later entries are indexes, numbered over the indexed fields alone. In the three fixture
        // entry 4 is the first index, 4 - 3 = 1, so it takes the file of the segment that holds
        // the first indexed field, REGION.
        if (j > f.segs.size()) {
          int n = 0;
          for (const Fld& fl : f.fields)
            if (fl.indexed && ++n == int(j - f.segs.size())) seg = f.segs[fl.segment - 1].file;
        }
        // Entries of other files are left out, and so are entries whose first page is 1, the
        // directory page itself, which owner_of already marks with -1.
        if (seg != f_number || first == 1) continue;
        ASSERT_GE(first, 2u);
        ASSERT_LE(first, pages);
        EXPECT_EQ(owner_of[first], 0) << "page " << first << " promised twice";
        owner_of[first] = int(j);
        // The link is checked from both ends: the entry names the page, and the page header must
        // carry its own number and the number of that entry.
        EXPECT_EQ(PAGE_NUMBER.get(d + (first - 1) * PAGE_BYTES), first);
        EXPECT_EQ(OWNER.get(d + (first - 1) * PAGE_BYTES), j);
        EXPECT_EQ(ld<uint16_t>(d + dir::entry_offset(j) + dir::PAGE_COUNT), 1) << "entry " << j;
      }
      // A page still at 0 was allocated without an entry naming it. Together with the check for
      // double promises this makes the match one to one.
      for (uint32_t p = 2; p <= pages; ++p) EXPECT_NE(owner_of[p], 0) << "page " << p;
    }
  }
}

// Opens created files again as a fresh engine would: the master read anew,
// every existing file registered (highest page 1), page 1 current.
struct Opened {
  LocalBlocks lb;
  std::unique_ptr<DosFileTable> files;
  std::unique_ptr<LocalStore> store;
  Opened(const Fixture& f, const std::string& dir) {
    load(lb, f);
    // Files that are not on disk keep the highest page that load() left for them.
    for (size_t i = 0; i < f.files.size(); ++i)
      if (::access((dir + "/" + lower(f.files[i]) + ".qrn").c_str(), F_OK) == 0)
        lb.b.put(filctl::HIGHEST_PAGE, int(i) + 1, 1);
    files = std::make_unique<DosFileTable>(resolver_in(dir));
    // The store refers to both the blocks and the file table. They are declared before it, so they
    // are built first and outlive it.
    store = std::make_unique<LocalStore>(lb.b, *files);
    lb.b.put(filsts::CURRENT_FILE, f.primary);
    lb.b.put(funcm::VERB, 10);
  }
  // Separate from the constructor, so that a test can still alter the master blocks or page 1
  // before the set-up runs.
  int32_t setup() { return setup_from_page1(lb.b, *store); }
};

// The member order must match the brace lists in the table below. For an index entry length,
// next_pointer and ordinal are filled in but not compared.
struct LinkEntry {
  int16_t start, length, file, first, last, index_entry, next_pointer, ordinal, kinds;
};

TEST(Setup, TheCreatedFilesGiveTheExpectedLinkTable) {
  // Each entry starts where the one before it ended. In the three fixture REGION starts at slot 1
  // with 3 path words, CAR at 4 with 2, DEALER at 6 with 2, and the index at 8 with none. So
  // REGION's words are 2, 3, 1, CAR's 2, 1 and DEALER's 3, 1.
  struct Case {
    std::string fixture;
    std::vector<LinkEntry> entries;  // entries 1 .. K
    int16_t end;                     // start index of entry K + 1
    std::vector<int16_t> path;
    std::vector<int16_t> instance_words;
    std::vector<uint16_t> highest;  // per file
  } cases[] = {
      {"one", {{1, 1, 1, 1, 1, 0, 1, 0, 0}}, 2, {1}, {6}, {1}},
      {"three",
       {{1, 3, 1, 1, 1, 0, 3, 0, 0},
        {4, 2, 1, 2, 2, 0, 1, 1, 0},
        {6, 2, 1, 3, 3, 0, 1, 2, 0},
        {8, 0, 1, 4, 4, 41, 0, 0, 1}},
       8,
       {2, 3, 1, 2, 1, 3, 1},
       {6, 8, 6},
       {4}},
      {"cipher", {{1, 2, 2, 1, 1, 0, 2, 0, 0}, {3, 2, 2, 2, 2, 0, 1, 1, 0}}, 5, {2, 1, 2, 1}, {4, 4}, {0, 2}},
      {"twofile",
       {{1, 2, 1, 1, 1, 0, 2, 0, 0}, {3, 2, 2, 1, 1, 21, 1, 1, 0}, {5, 0, 1, 2, 2, 31, 0, 0, 1}},
       5,
       {2, 1, 2, 1},
       {6, 5},
       {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Fixture f;
    for (const Fixture& x : fixtures())
      if (x.name == c.fixture) f = x;
    Created made;
    create(f, made);
    ASSERT_EQ(made.status, 0);
    Opened o(f, made.dir.path);
    ASSERT_EQ(o.setup(), 0);
    Blocks& b = o.lb.b;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      uint32_t v = uint32_t(i) + 1;
      const LinkEntry& e = c.entries[i];
      SCOPED_TRACE(v);
      EXPECT_EQ(b.get(linkt::FIRST_SLOT, v), e.start);
      EXPECT_EQ(b.get(linkt::FILE, v), e.file);
      EXPECT_EQ(b.get(linkt::FIRST_PAGE, v), e.first);
      EXPECT_EQ(b.get(linkt::LAST_PAGE, v), e.last);
      EXPECT_EQ(b.get(linkt::INDEX_ENTRY, v), e.index_entry);
      EXPECT_EQ(b.get(linkt::CHILD_KINDS, v), e.kinds);
      // The instance_words list has one number per segment, so reading it for an index entry would
      // run past its end.
      if (v <= f.segs.size()) {
        EXPECT_EQ(b.get(linkt::PATH_LENGTH, v), e.length);
        EXPECT_EQ(b.get(linkt::CHILD_CHAINS, v), e.next_pointer);
        EXPECT_EQ(b.get(linkt::PARENT_CHAIN, v), e.ordinal);
        EXPECT_EQ(b.get(levcm::INSTANCE_WORDS, v), c.instance_words[i]);
      }
    }
    // The entry after the last one carries a start index too, which closes the last entry's range.
    EXPECT_EQ(b.get(linkt::FIRST_SLOT, uint32_t(c.entries.size()) + 1), c.end);
    for (size_t i = 0; i < c.path.size(); ++i) EXPECT_EQ(b.get(linkt::PATH_WORD, uint32_t(i) + 1), c.path[i]);
    // The word after the last path word must still be zero, which catches a path that was written
    // too long.
    EXPECT_EQ(b.get(linkt::PATH_WORD, uint32_t(c.path.size()) + 1), 0);
    // A 0 in the table means the file is not checked, as for UNUSED in the cipher fixture.
    for (size_t i = 0; i < c.highest.size(); ++i)
      if (c.highest[i] != 0) { EXPECT_EQ(b.get(filctl::HIGHEST_PAGE, uint32_t(i) + 1), c.highest[i]); }
    // The n-th indexed field is expected at entry segment count + n, and other fields at 0. In
    // twofile ONUM is the first indexed field behind two segments, so it gives 3.
    int n = 0;
    for (size_t i = 0; i < f.fields.size(); ++i)
      EXPECT_EQ(b.get(recdes::FIELD_INDEX_ENTRY, uint32_t(i) + 1), f.fields[i].indexed ? int(f.segs.size()) + ++n : 0);
  }
}

// The refusals of the set-up: each a status, the name it concerns, and no
// byte on disk changed.
void add_child(Blocks& b, int parent, int s, const char* name, int type, int16_t word40, int file) {
  // Adds segment s to the master as the last child of parent. As the segment count is simply set
  // to s, s must be the next free number. The new segment's own child and sibling links are not
  // written, so they have to be zero beforehand.
  b.put(levcm::SEGMENT_COUNT, int16_t(s));
  b.put(levcm::LEVEL, s, int16_t(b.get(levcm::LEVEL, parent) + 1));
  b.put(levcm::PARENT, s, int16_t(parent));
  b.put(levcm::TYPE, s, int16_t(type));
  b.put(levcm::FIRST_INDEX, s, word40);
  b.put(levcm::FILE, s, uint8_t(file));
  b.put(levcm::DATA_LENGTH, s, 8);
  text(b.ptr(levcm::segment_name(s)), name, 8);
  // The parent gets one more pointer word for its new child, which also changes the parent's
  // instance length.
  b.put(levcm::POINTER_WORDS, parent, int16_t(b.get(levcm::POINTER_WORDS, parent) + 1));
  int c = b.get(levcm::FIRST_CHILD, parent);
  // A zero link ends a sibling chain. The walk to the last sibling relies on that and would not
  // finish on a chain that runs in a circle.
  if (c == 0) {
    b.put(levcm::FIRST_CHILD, parent, int16_t(s));
    return;
  }
  while (b.get(levcm::NEXT_SIBLING, c) != 0) c = b.get(levcm::NEXT_SIBLING, c);
  b.put(levcm::NEXT_SIBLING, c, int16_t(s));
}

TEST(Setup, RefusalsGiveTheirStatusAndChangeNothingOnDisk) {
  using Spoil = std::function<void(Opened&, std::vector<uint8_t>& page1)>;
  // A case may change the master in memory, page 1 on disk, or both. A null name means the status
  // alone is checked. In the sibling case CAR (2) already leads to DEALER (3), so pointing 3 back
  // at 2 makes a circle, and the refusal names the parent, REGION.
  struct Case {
    const char* what;
    const char* fixture;
    const char* file;  // whose page 1 the case may spoil
    Spoil spoil;
    int32_t status;
    const char* name;
  } cases[] = {
      {"a master whose DBA password differs", "cipher", "secret",
       [](Opened& o, std::vector<uint8_t>&) { set_password(o.lb, "WRONG"); }, WRONG_PASSWORD, "TESTMAS "},
      {"a master without the file's password", "cipher", "secret",
       [](Opened& o, std::vector<uint8_t>&) { std::memset(o.lb.b.ptr(passcm::DBA_PASSWORD), ' ', 8); },
       WRONG_PASSWORD, "TESTMAS "},
      {"65 directory entries", "three", "threeseg",
       [](Opened&, std::vector<uint8_t>& p) { dir::COUNT.set(p.data(), 65); }, TOO_MANY_ENTRIES, nullptr},
      {"a directory count past the password", "three", "threeseg",
       [](Opened&, std::vector<uint8_t>& p) { dir::LAST_WORD.set(p.data(), 990); }, LAYOUT_DIFFERS, nullptr},
      {"a segment's instance length differs", "cipher", "secret",
       [](Opened& o, std::vector<uint8_t>&) { o.lb.b.put(levcm::DATA_LENGTH, 2, 40); }, LAYOUT_DIFFERS,
       "ITEM    "},
      {"a segment without directory entry", "three", "threeseg",
       [](Opened& o, std::vector<uint8_t>&) { text(o.lb.b.ptr(levcm::segment_name(3)), "NEWSEG", 8); },
       NO_DIRECTORY_ENTRY, "NEWSEG  "},
      {"a sibling chain that runs back to itself", "three", "threeseg",
       [](Opened& o, std::vector<uint8_t>&) { o.lb.b.put(levcm::NEXT_SIBLING, 3, 2); }, LAYOUT_DIFFERS,
       "REGION  "},
      {"a path over 200 words", "one", "oneseg",
       [](Opened& o, std::vector<uint8_t>&) {
         // Twenty multiple cross-references that need no entry, each with
         // its walk's index cursor.
         for (int s = 2; s <= 21; ++s) add_child(o.lb.b, 1, s, ("XR" + std::to_string(s)).c_str(), 6, 99, 1);
       },
       PATH_TOO_LONG, nullptr},
      {"no entry of a segment's own file fits it", "twofile", "sidef",
       [](Opened&, std::vector<uint8_t>& p) { std::memcpy(p.data() + dir::entry_offset(2) + dir::NAME, "LOST", 4); },
       NO_FITTING_ENTRY, "LINE    "},
      {"no entry fits a cross-reference child", "twofile", "sidef",
       [](Opened& o, std::vector<uint8_t>&) { add_child(o.lb.b, 2, 3, "XCHILD", 5, 99, 2); },
       NO_XREF_CHILD_ENTRY, "XCHILD  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    for (const Fixture& x : fixtures())
      if (x.name == c.fixture) f = x;
    // Files are created anew for each case, so one case's damage does not reach the next.
    Created made;
    create(f, made);
    ASSERT_EQ(made.status, 0);
    std::string path = made.dir.file(std::string(c.file) + ".qrn");
    std::vector<uint8_t> disk = slurp(path);
    ASSERT_GE(disk.size(), PAGE_BYTES);
    // Page 1 as the set-up sees it; spoilt where the case needs it and
    // written back as it lies on disk.
    std::vector<uint8_t> plain(disk.begin(), disk.begin() + PAGE_BYTES);
    // Cases edit page 1 in plain form. The same cipher_page call is used to take the encipherment
    // off here and to put it back before writing.
    bool marked = enciphered(plain.data()) && std::string(c.file) == "secret";
    if (marked) cipher_page(BUILT_IN_PAGE_KEY, plain.data());
    std::vector<uint8_t> spoilt = plain;
    Opened o(f, made.dir.path);
    c.spoil(o, spoilt);
    // Cases that alter nothing but the master leave the file exactly as it was created.
    if (spoilt != plain) {
      if (marked) cipher_page(BUILT_IN_PAGE_KEY, spoilt.data());
      // Page 1 alone is replaced and the other pages go back as read. The temporary stream closes
      // at the end of its statement, so the bytes are in the file before it is read again below.
      std::memcpy(disk.data(), spoilt.data(), PAGE_BYTES);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(disk.data()), disk.size());
    }
    // Taken after the spoiling, so the comparison at the end sees changes made by the set-up and
    // not those made by the case.
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& file : f.files) before.push_back(slurp(made.dir.file(lower(file) + ".qrn")));
    EXPECT_EQ(o.setup(), c.status);
    EXPECT_EQ(o.lb.b.get(currnt::STATUS), c.status);
    EXPECT_EQ(o.lb.b.get(currnt::ERROR_FLAG), 1);
    if (c.name) {
      EXPECT_EQ(o.lb.b.get(currnt::WORD_LENGTH), 8);
      // All eight characters are compared, padding blanks included, because the name field has no
      // terminator.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.lb.at(Blk::CURRNT, 8)), 8), c.name);
    }
    // A page changed in memory would otherwise go unnoticed. Flushing first brings such a change
    // to disk, where the comparison finds it.
    EXPECT_EQ(o.store->flush_all(), 0);
    for (size_t i = 0; i < f.files.size(); ++i)
      EXPECT_EQ(slurp(made.dir.file(lower(f.files[i]) + ".qrn")), before[i]) << f.files[i];
  }
}

}  // namespace

namespace {

TEST(Setup, SegmentsInAnotherOrderAndNewSegmentsAreFoundByName) {
  Fixture f;
  for (const Fixture& x : fixtures())
    if (x.name == "three") f = x;
  Created made;
  create(f, made);
  ASSERT_EQ(made.status, 0);
  // The master now names DEALER before CAR and has a new segment after
  // them, with REGION's index still last.
  Fixture reordered = f;
  // Both segments are children of segment 1, so the swap leaves their parent numbers right, but
  // the fields must follow: CAR becomes 3 and DEALER 2.
  std::swap(reordered.segs[1], reordered.segs[2]);
  reordered.fields[1].segment = 3;
  reordered.fields[2].segment = 3;
  reordered.fields[3].segment = 2;
  Opened o(reordered, made.dir.path);
  ASSERT_EQ(o.setup(), 0);
  // The files still have the order they were created with, CAR on page 2 and DEALER on page 3, so
  // the numbers cross over when entries are matched by name.
  EXPECT_EQ(o.lb.b.get(linkt::FIRST_PAGE, 2), 3) << "DEALER's pages";
  EXPECT_EQ(o.lb.b.get(linkt::FIRST_PAGE, 3), 2) << "CAR's pages";

  // PROMO is in the master but not in the directory of the existing file, so the set-up refuses
  // and names it.
  reordered.segs.push_back({"PROMO", 1, 1, 8, 1});
  Opened grown(reordered, made.dir.path);
  EXPECT_EQ(grown.setup(), NO_DIRECTORY_ENTRY);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(grown.lb.at(Blk::CURRNT, 8)), 8), "PROMO   ");
}

}  // namespace

namespace {

TEST(Setup, AFileWithoutPasswordOpensWithAnyMasterAndOneWithItsOwnPassword) {
  for (const char* name : {"three", "cipher"}) {
    SCOPED_TRACE(name);
    Fixture f;
    for (const Fixture& x : fixtures())
      if (x.name == name) f = x;
    Created made;
    create(f, made);
    ASSERT_EQ(made.status, 0);
    Opened o(f, made.dir.path);
    // The file of the three fixture was created without a password, so a master that has one must
    // still open it. The cipher fixture keeps its own password.
    if (f.password.empty()) set_password(o.lb, "ANYONE");
    EXPECT_EQ(o.setup(), 0);
    std::vector<uint8_t> bytes = slurp(made.dir.file(lower(f.files[f.primary - 1]) + ".qrn"));
    std::vector<uint8_t> page1(bytes.begin(), bytes.begin() + PAGE_BYTES);
    // The directory can be read only in plain form. Of the two fixtures here, cipher is the one
    // whose primary file is not file 1.
    if (enciphered(page1.data()) && f.primary != 1) cipher_page(BUILT_IN_PAGE_KEY, page1.data());
    uint32_t n = dir::LAST_WORD.get(page1.data());
    EXPECT_EQ(dir::has_password(page1.data(), n), !f.password.empty());
  }
}

}  // namespace

namespace {

// A created file's index takes entries at once through the local store,
// keeps them when the file is opened again, and its new pages are counted
// in its directory entry.
TEST(Setup, ACreatedIndexIsUsableThroughTheLocalStore) {
  Fixture f;
  for (const Fixture& x : fixtures())
    if (x.name == "three") f = x;
  Created made;
  create(f, made);
  ASSERT_EQ(made.status, 0);
  const int entries = 600;  // enough for the root leaf to split
  {
    Opened o(f, made.dir.path);
    ASSERT_EQ(o.setup(), 0);
    // Three segments come first, so the index on REGION is entry 4.
    int n = o.lb.b.get(recdes::FIELD_INDEX_ENTRY, 1);
    ASSERT_EQ(n, 4);
    // last and reusable are handed to every IXADD by address, so what one insertion leaves in them
    // is what the next one starts from.
    int32_t root = o.lb.b.get(linkt::FIRST_PAGE, n), last = o.lb.b.get(linkt::LAST_PAGE, n), reusable = 0;
    // Set before the first insertion, so that pages taken by a split are recorded under the
    // index's own entry.
    o.lb.b.put(filsts::OWNER_TO_RECORD, int16_t(n));
    LocalIndexPages pages(o.lb.b, *o.store, 1);
    ASSERT_EQ(IXCHECK(pages, root, 6, 12, false), 1) << "formatted at creation";
    for (int i = 0; i < entries; ++i) {
      char key[13];
      // 7919 is prime and does not divide 600, so the 600 keys all differ and arrive out of order:
      // 0, 119, 238 and so on. One letter and eleven digits fill the 12 byte key, and the largest
      // product, 599 x 7919, still fits an int.
      std::snprintf(key, sizeof key, "R%011d", (i * 7919) % entries);
      int32_t leaf = 0, position = 0;
      ASSERT_EQ(IXADD(pages, root, reinterpret_cast<const uint8_t*>(key), 6, 12, i + 1, &leaf, &position, &last,
                      &reusable),
                IX_DONE)
          << i;
    }
    // Page 4 is the index's root and was the last page of the new file, so a higher number shows
    // that the file has grown.
    EXPECT_GT(last, 4) << "the split took new pages";
    ASSERT_EQ(o.store->flush_all(), 0);
    o.store->close_all();
  }
  // The first engine has flushed, closed and gone out of scope, so what is found now came from
  // disk.
  Opened again(f, made.dir.path);
  ASSERT_EQ(again.setup(), 0);
  EXPECT_GT(again.lb.b.get(linkt::LAST_PAGE, 4), 4) << "the directory entry knows the index's last page";
  LocalIndexPages pages(again.lb.b, *again.store, 1);
  int32_t value = 0, second = 0, cursor = 0, position = 0, seen = 0;
  uint8_t none[12] = {};
  std::vector<int> values;
  // cursor and position go back in as the previous call left them, which moves the scan on. Any
  // status but IX_DONE ends the loop, an error included, so the count must be checked afterwards.
  for (int32_t rc = IXNEXT(pages, 4, none, 6, 0, &value, &second, &cursor, &position, false); rc == IX_DONE;
       rc = IXNEXT(pages, 4, none, 6, 0, &value, &second, &cursor, &position, false)) {
    ++seen;
    values.push_back(value);
  }
  EXPECT_EQ(seen, entries);
  // In key order: key (i x 7919) mod 600 was given value i + 1.
  for (int k = 0; k < entries && k < int(values.size()); ++k) {
    // For example, i = 1 was stored as value 2 under key 119, so values[119] must be 2.
    int i = values[k] - 1;
    EXPECT_EQ((i * 7919) % entries, k) << k;
  }
}

}  // namespace

namespace {

// Random inserts and deletes through the local store's nine slots (pages
// pinned by splits by age, evicted and read again), checked against an
// ordered set by full scans.
TEST(Setup, TheLocalStoreCarriesTheIndexThroughRandomChanges) {
  Fixture f;
  for (const Fixture& x : fixtures())
    if (x.name == "three") f = x;
  Created made;
  create(f, made);
  ASSERT_EQ(made.status, 0);
  Opened o(f, made.dir.path);
  ASSERT_EQ(o.setup(), 0);
  o.lb.b.put(filsts::OWNER_TO_RECORD, 4);
  LocalIndexPages pages(o.lb.b, *o.store, 1);
  int32_t last = o.lb.b.get(linkt::LAST_PAGE, 4), reusable = 0;
  // Entries of one key are ordered by their value's bytes, low byte first.
  auto bytes_of = [](int32_t v) {
    // std::string compares its characters as unsigned bytes, which gives the index's order. Value
    // 256 is 00 01 00 00 and so sorts before value 1, which is 01 00 00 00.
    std::string b(4, '\0');
    st<int32_t>(b.data(), v);
    return b;
  };
  // Pairs of key and value bytes. Keys repeat, but each value is used once, so no two pairs are
  // equal and a set is enough.
  std::set<std::pair<std::string, std::string>> model;
  // The fixed seed makes every run take the same steps, so a failing step number can be
  // reproduced.
  std::mt19937 random(17);
  int32_t next_value = 1;
  auto key_of = [](int k) {
    char key[13];
    std::snprintf(key, sizeof key, "K%011d", k);
    return std::string(key, 12);
  };
  for (int step = 1; step <= 4000; ++step) {
    // About two steps in three insert, so the index keeps growing while entries are taken out. An
    // empty model forces an insertion, which also keeps the modulo by its size below from dividing
    // by zero.
    bool insert = model.empty() || random() % 3 != 0;
    if (insert) {
      std::string key = key_of(int(random() % 300));
      int32_t value = next_value++, leaf = 0, position = 0;
      ASSERT_EQ(IXADD(pages, 4, reinterpret_cast<const uint8_t*>(key.data()), 6, 12, value, &leaf, &position,
                      &last, &reusable),
                IX_DONE)
          << step;
      model.insert({key, bytes_of(value)});
    } else {
      auto it = model.begin();
      std::advance(it, random() % model.size());
      // The value goes along with the key, since several entries may share one key and exactly the
      // chosen one has to go.
      ASSERT_EQ(IXDEL(pages, 4, reinterpret_cast<const uint8_t*>(it->first.data()), 6, 12, ld<int32_t>(it->second.data())),
                IX_DONE)
          << step;
      model.erase(it);
    }
    // Full scans are made every 500 steps, eight times in all.
    if (step % 500 != 0) continue;
    std::vector<std::pair<std::string, int32_t>> scanned;
    int32_t value = 0, second = 0, cursor = 0, position = 0;
    uint8_t none[12] = {};
    while (IXNEXT(pages, 4, none, 6, 0, &value, &second, &cursor, &position, false) == IX_DONE) {
      // The key is left empty, because a value belongs to a single key and is enough to identify
      // the entry.
      scanned.push_back({std::string(), value});
      // Stops a scan that would go round in circles. By then there are two entries too many, so
      // the size check below fails.
      if (scanned.size() > model.size() + 1) break;
    }
    // Ends the test on a difference, so the loop below can step through both lists without leaving
    // scanned.
    ASSERT_EQ(scanned.size(), model.size()) << step;
    size_t i = 0;
    for (const auto& [key, v] : model) {
      (void)key;
      EXPECT_EQ(scanned[i++].second, ld<int32_t>(v.data())) << step;
    }
  }
}

}  // namespace
