// What the database-file tests share: the local database engine's blocks
// at their own sizes (native buffers handed to the library as the caller's
// blocks), a small master built by hand into LEVCM, RECDES and FILCTL, and
// database files in a temporary directory.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qn/blocks/bins.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/linkt.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/blocks.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/store.h"
#include "temp_dir.h"

namespace dbtest {

using namespace qn;
using namespace qn::dbfile;

// Supplies the database-file tests with an engine that exists as plain byte buffers. LocalBlocks
// allocates the blocks, registers them with the library's Blocks and sets the start values;
// build_master then writes segments, fields and files into them as a master reader would leave
// them. resolver_in and TempDir turn the blank-padded names in those blocks into paths in a
// temporary directory. The order matters: build_master counts on freshly zeroed blocks.
inline std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error, so a caller that must tell
  // the two apart has to check for the file itself.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TempDir {
  qn::test::TempDir dir{"qndbfile-"};
  // Declared after dir because members are initialised in that order and the path is taken from
  // it.
  std::string path = dir.path();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A fixed page stamp, copied into ENVIR by LocalBlocks, so that stamped pages do not depend on the
// time of the run.
inline const uint8_t kClock[7] = {12, 31, 99, 50, 59, 58, 23};

// The local engine's blocks at their sizes.
struct LocalBlocks {
  // Owns the bytes behind b, which is given raw pointers into these vectors. Resizing one, or
  // copying the whole struct, would leave b pointing at the wrong memory.
  std::map<Blk, std::vector<uint8_t>> mem;
  Blocks b;
  LocalBlocks() {
    // The sizes bound what a test can register. RECDES holds 56 + 900 * 72 = 64856 bytes, thus 900
    // field descriptors; FILCTL holds 24 + 50 * 76 = 3824, thus 50 file entries.
    const std::pair<Blk, uint32_t> sizes[] = {
        {Blk::BINS, 848},    {Blk::BINS2, 61440},  {Blk::CURRNT, 1024}, {Blk::ENVIR, 808},
        {Blk::FILCTL, 3824}, {Blk::FILSTS, 48},    {Blk::FUNCM, 728},   {Blk::LEVCM, 3160},
        {Blk::LINKT, 3120},  {Blk::PASSCM, 266},   {Blk::RECDES, 64856}, {Blk::STATCM, 120},
    };
    for (auto [blk, size] : sizes) {
      // The buffer must have its final size before its address is handed on in the next line.
      mem[blk].assign(size, 0);
      b.set(blk, mem[blk].data(), size);
    }
    // The engine's initialisation: nine slots of 1024 words from 0.
    b.put(bins::PAGE_BUFFERS, 9);
    b.put(bins::FIRST_BUFFER_POSITION, 0);
    b.put(bins::BUFFER_WORDS, 1024);
    std::memcpy(b.ptr(envir::PAGE_STAMP), kClock, 7);
    b.put(passcm::PAGE_KEY, BUILT_IN_PAGE_KEY);
    std::memset(b.ptr(passcm::DBA_PASSWORD), ' ', 8);
    b.put(filctl::FIRST_FILE, 1);
  }
  // Reaches a block's bytes without going through Blocks. The offset is not checked, and a block
  // missing from the size table would yield an empty vector.
  uint8_t* at(Blk blk, uint32_t off) { return mem[blk].data() + off; }
};

// Fills a fixed-width text place: blanks first, then as much of the string as fits, with no
// terminating zero. "F" in 8 bytes becomes F and seven blanks.
inline void text(uint8_t* at, const std::string& s, size_t n) {
  std::memset(at, ' ', n);
  std::memcpy(at, s.data(), s.size() < n ? s.size() : n);
}

// A master built by hand.
struct Seg {
  std::string name;
  // The parent's number counted from 1 in the order of the list; 0 makes the segment a root.
  int parent;
  int type;
  int data_length;
  int file;
  bool enciphered = false;
};
struct Fld {
  std::string name;
  int segment;
  int type;    // storage type
  int length;  // stored length
  bool indexed = false;
  std::string alias = "";
};

// Writes a master straight into LEVCM, RECDES and FILCTL, without checking it. Child counts and
// sibling links are built upon what the blocks already hold, so a second call on the same
// LocalBlocks would mix two masters. Parent numbers must name list entries and lead to 0.
inline void build_master(LocalBlocks& lb, const std::vector<Seg>& segs, const std::vector<Fld>& fields,
                         const std::vector<std::string>& files) {
  Blocks& b = lb.b;
  b.put(levcm::SEGMENT_COUNT, int16_t(segs.size()));
  for (size_t i = 0; i < segs.size(); ++i) {
    int s = int(i) + 1;
    const Seg& g = segs[i];
    int level = 1;
    // The level is the number of steps up to the root, plus one: a grandchild of the root gets 3.
    // Parents that formed a circle would keep this loop running.
    for (int p = g.parent; p != 0; p = segs[p - 1].parent) ++level;
    b.put(levcm::LEVEL, s, int16_t(level));
    b.put(levcm::PARENT, s, int16_t(g.parent));
    b.put(levcm::TYPE, s, int16_t(g.type));
    b.put(levcm::DATA_LENGTH, s, int16_t(g.data_length));
    b.put(levcm::FILE, s, uint8_t(g.file));
    b.put(levcm::CIPHER, s, uint8_t(g.enciphered ? 'E' : ' '));
    text(b.ptr(levcm::segment_name(s)), g.name, 8);
    if (g.parent != 0) {
      int p = g.parent;
      // One pointer word is counted for each child, dynamic cross-references included, as those
      // are marked by a test later on.
      b.put(levcm::POINTER_WORDS, p, int16_t(b.get(levcm::POINTER_WORDS, p) + 1));
      if (b.get(levcm::FIRST_CHILD, p) == 0) {
        b.put(levcm::FIRST_CHILD, p, int16_t(s));
      } else {
        // A further child goes to the end of the sibling list, so children stay in the order in
        // which they were given.
        int c = b.get(levcm::FIRST_CHILD, p);
        while (b.get(levcm::NEXT_SIBLING, c) != 0) c = b.get(levcm::NEXT_SIBLING, c);
        b.put(levcm::NEXT_SIBLING, c, int16_t(s));
      }
    }
  }
  b.put(recdes::FIELD_COUNT, int32_t(fields.size()));
  int indexed = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    int n = int(i) + 1;
    const Fld& f = fields[i];
    text(b.ptr(recdes::field_name(n)), f.name, 12);
    text(b.ptr(recdes::field_alias(n)), f.alias, 12);
    b.put(recdes::FIELD_SEGMENT, n, int16_t(f.segment));
    b.put(recdes::FIELD_TYPE, n, int16_t(f.type));
    b.put(recdes::FIELD_LENGTH, n, int16_t(f.length));
    // An indexed field gets its own field number as its index value, which is non-zero and
    // different for each field; 0 means no index.
    b.put(recdes::FIELD_INDEX, n, int16_t(f.indexed ? n : 0));
    if (f.indexed) {
      ++indexed;
      // The first indexed field in list order stands for the segment; later ones leave the word
      // alone.
      if (b.get(levcm::FIRST_INDEX, f.segment) == 0) b.put(levcm::FIRST_INDEX, f.segment, int16_t(n));
    }
  }
  b.put(recdes::INDEXED_FIELDS, indexed);
  text(b.ptr(recdes::DESCRIPTION_NAME), "TESTMAS", 8);
  text(b.ptr(recdes::FILE_NAME), "TESTMAS", 8);
  b.put(filctl::FILES_IN_USE, int32_t(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    int f = int(i) + 1;
    text(b.ptr(filctl::file_name(f)), files[i], 8);
    uint8_t* ntm = b.ptr(filctl::name_type_mode(f));
    text(ntm, files[i], 18);
    // Composes the 18-character name: file name in the first 8, type from 8, mode from 16. For a
    // file F this gives "F       QRN     A ". The type is written after the name, so a name of
    // more than 8 characters is cut here.
    std::memcpy(ntm + 8, "QRN", 3);
    ntm[16] = 'A';
    std::memset(b.ptr(filctl::code_word(f)), ' ', 8);
    std::memcpy(b.ptr(filctl::suffix(f)), "QRN     ", 8);
  }
}

// The native path of a name-type-mode name: its first 8 characters,
// lower-cased, with ".qrn", in the directory.
inline DosFileTable::Resolver resolver_in(const std::string& dir) {
  // The directory is captured by value, so the resolver stays usable after the caller's string is
  // gone.
  return [dir](const uint8_t* name) {
    std::string n(reinterpret_cast<const char*>(name), 8);
    // For a name of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole text is
    // erased and the empty path below is returned.
    n.erase(n.find_last_not_of(' ') + 1);
    for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    return n.empty() ? std::string() : dir + "/" + n + ".qrn";
  };
}

}  // namespace dbtest
