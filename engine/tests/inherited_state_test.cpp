// The inherited-state file: the area records written by _SAVE_COMMONS and
// read back by _RESTORE_COMMONS, checked whole before anything is
// restored.
#include <fstream>
#include <iterator>
#include <string>

#include "options_fixture.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/datrec.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/usercm.h"
#include "qn/dftable.h"
#include "qn/inherited_state.h"

using namespace qn;
namespace ef = qn::envfile;

namespace {

// The CRC-32 the file's header holds (polynomial 0xEDB88320).
uint32_t crc32(const uint8_t* p, size_t n) {
  // Starts from all ones, takes each byte lowest bit first and inverts at the end, so an empty
  // input gives 0. It is worked out apart from the engine, which makes it a real check on the
  // header.
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// Saves and restores through the engine's own routines, with the host's stdio for the file. Each
// test calls start_host first, because the list, the blocks and the DF table all lie in emulated
// memory.
struct Inherited : optest::Engine {
  uint16_t list_sel = 0;

  // The engine's area list as the step builds it, in emulated memory.
  uint8_t* list(bool with_dftab = true, uint16_t datrec_size = 31776) {
    // Allocated once and refilled on each call, so a pointer from an earlier call sees the newest
    // contents. Ten entries are cleared for at most eight areas, which leaves at least two zero
    // entries after the last one.
    if (list_sel == 0) list_sel = mem::alloc(ef::ENTRY_BYTES * 10);
    uint8_t* l = mem::at(mkfp(list_sel, 0), ef::ENTRY_BYTES * 10);
    std::memset(l, 0, ef::ENTRY_BYTES * 10);
    struct Area {
      const char* name;
      uint16_t size;
      farptr area;
    } areas[] = {
        {"BINS    ", 1061, block_far(Blk::BINS)},     {"CORE    ", 65535, block_far(Blk::CORE)},
        {"CURRNT  ", 1023, block_far(Blk::CURRNT)},   {"DATREC  ", datrec_size, block_far(Blk::DATREC)},
        {"ENVIR   ", 32, block_far(Blk::ENVIR)},      {"FILCTL  ", 4024, block_far(Blk::FILCTL)},
        {"USERCM  ", 68, block_far(Blk::USERCM)},     {"dftab   ", 11500, dftab()},
    };
    int i = 0;
    for (const Area& a : areas) {
      // The lower-case d occurs only in dftab, so the first letter is enough to pick it out. The
      // index moves on only for entries written, so leaving one out makes no gap.
      if (!with_dftab && a.name[0] == 'd') continue;
      uint8_t* e = l + ef::ENTRY_BYTES * i++;
      std::memcpy(e, a.name, 8);
      ef::ENTRY_SIZE.set(e, a.size);
      ef::ENTRY_AREA.set(e, a.area);
    }
    return l;
  }
  // The DF table's first entry: _RFDEF names the DOS path of an entry,
  // 8 bytes into it.
  farptr dftab() {
    int16_t flag = 0;
    farptr path = core<farptr(const uint8_t*, int16_t*)>("_RFDEF")(reinterpret_cast<const uint8_t*>("SYSIN   "), &flag);
    return path - df::DOS_PATH;
  }
  uint8_t* entry(int i) { return mem::at(dftab() + df::kEntryBytes * uint32_t(i), df::kEntryBytes); }

  int16_t save(const std::string& file) {
    farptr f = host->fn<farptr(const char*, const char*)>("_FOPEN")(file.c_str(), "wb");
    EXPECT_NE(f, 0u);
    int16_t rc = core<int16_t(const uint8_t*, farptr)>("_SAVE_COMMONS")(list(), f);
    // Closing writes out what stdio still holds; slurp and restore open the file anew and need all
    // of it.
    host->fn<int(farptr)>("_FCLOSE")(f);
    return rc;
  }
  int16_t restore(const std::string& file, const uint8_t* l = nullptr) {
    farptr f = host->fn<farptr(const char*, const char*)>("_FOPEN")(file.c_str(), "rb");
    EXPECT_NE(f, 0u);
    // A list passed in is used as it stands; calling list() here as well would overwrite it, since
    // both share one piece of memory.
    int16_t rc = core<int16_t(const uint8_t*, farptr)>("_RESTORE_COMMONS")(l ? l : list(), f);
    host->fn<int(farptr)>("_FCLOSE")(f);
    return rc;
  }
  std::string slurp(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  int32_t getcor(int32_t size) {
    // rc starts at 1, so a zero afterwards means that GETCOR wrote it.
    int32_t offset = 0, rc = 1;
    core<void(const int32_t*, int32_t*, int32_t*)>("GETCOR")(&size, &offset, &rc);
    EXPECT_EQ(rc, 0);
    return offset;
  }
  uint8_t* core_bytes(int32_t offset, uint32_t n) {
    // The pool can reach past one 64K segment: the upper half of the offset counts selectors and
    // the lower half is the place within one. Offset 70000 is 65536 + 4464, so it lies 4464 bytes
    // into the next selector.
    return mem::at(mkfp(static_cast<uint16_t>(fpsel(block_far(Blk::CORE)) + (offset >> 16) * mem::kSelStep),
                        static_cast<uint16_t>(offset & 0xFFFF)),
                   n);
  }
  void define(const char* ddname, const char* file) {
    uint8_t dd[8], name[18];
    // The name field is eight characters padded with blanks, so ddname may have at most eight.
    std::memset(dd, ' ', 8);
    std::memcpy(dd, ddname, std::strlen(ddname));
    int16_t length = static_cast<int16_t>(std::strlen(file)), rc = 0;
    core<void(const int16_t*, const char*, uint8_t*)>("DO2CMS")(&length, file, name);
    uint8_t format = 'V', disposition = ' ', device = 'D';
    int16_t lrecl = 0, clear = 0, upper = 0;
    core<void(const uint8_t*, const uint8_t*, const uint8_t*, const int16_t*, const uint8_t*, const int16_t*,
              const uint8_t*, const int16_t*, int16_t*)>("PCFDF")(dd, name, &format, &lrecl, &disposition, &clear,
                                                                   &device, &upper, &rc);
    ASSERT_EQ(rc, 0);
  }
};

}  // namespace

TEST_F(Inherited, ASavedStateComesBackWhole) {
  start_host();
  std::memset(datrec::LOAD_AREA.ptr(), 'D', 100);
  uint8_t* envir = block_ptr(Blk::ENVIR, 0, 808);
  // Marks bytes 170 to 219, which is wider than the 32 bytes saved from 176. The 6 bytes before
  // and the 12 after show later that the restore keeps to its range.
  std::memset(envir + 170, 'E', 50);
  uint8_t* user = block_ptr(Blk::USERCM, 0, 68);
  // The last eight of the 68 bytes are left out because they hold the library list, which a
  // restore must not bring back.
  std::memset(user, 'U', 60);
  // Whole blocks: a stretch of each that nothing else in the run touches.
  struct Stretch {
    Blk blk;
    uint32_t from, len;
    char mark;
  } stretches[] = {{Blk::BINS, 900, 100, 'B'}, {Blk::CURRNT, 900, 100, 'R'}, {Blk::FILCTL, 3000, 900, 'F'}};
  for (const Stretch& st : stretches) std::memset(block_ptr(st.blk, st.from, st.len), st.mark, st.len);
  // Taken before the save, so that the saved pool map shows this block as in use.
  const int32_t block = getcor(5000);
  std::memset(core_bytes(block, 5000), 'C', 5000);
  define("KEEPME", "KEPT.TXT");
  int16_t zero = 0;
  ASSERT_EQ(core<int32_t(const int16_t*, const char*)>("QRNOPEN")(&zero, "w"), 0) << "SYSIN stays as it is";
  ASSERT_EQ(save("STATE.ENV"), 1);

  // The engine moves on...
  std::memset(datrec::LOAD_AREA.ptr(), 'x', 100);
  std::memset(envir + 170, 'x', 50);
  std::memset(user, 'x', 68);
  for (const Stretch& st : stretches) std::memset(block_ptr(st.blk, st.from, st.len), 'x', st.len);
  usercm::FIRST_LIBRARY.put(0x12340000);
  int32_t size = 5000, rc = 0, offset = block;
  // Frees the block after the save, so the pool map now differs from the saved one. If the restore
  // left the map alone, the same block could be handed out again below.
  core<void(const int32_t*, int32_t*, int32_t*)>("FRECOR")(&size, &offset, &rc);
  std::memset(core_bytes(block, 5000), 'x', 5000);
  uint8_t dd[8] = {'K', 'E', 'E', 'P', 'M', 'E', ' ', ' '};
  // A clear value of -1 removes the definition, where define() passes 0 to make one.
  int16_t clear = -1, rc16 = 0;
  uint8_t blank18[18];
  std::memset(blank18, ' ', 18);
  uint8_t v = 'V', b = ' ', d = 'D';
  core<void(const uint8_t*, const uint8_t*, const uint8_t*, const int16_t*, const uint8_t*, const int16_t*,
            const uint8_t*, const int16_t*, int16_t*)>("PCFDF")(dd, blank18, &v, &zero, &b, &clear, &d, &zero, &rc16);
  // Starts at 1 so that the 0 expected next must come from QFDEF; the check after the restore
  // relies on the reverse, going from 0 to 1.
  int16_t defined = 1;
  core<void(const uint8_t*, int16_t*)>("QFDEF")(dd, &defined);
  ASSERT_EQ(defined, 0);

  // ... and a restore brings the saved state back.
  ASSERT_EQ(restore("STATE.ENV"), 1);
  EXPECT_EQ(optest::bytes(datrec::LOAD_AREA.ptr(), 100), std::string(100, 'D'));
  EXPECT_EQ(optest::bytes(envir + 176, 32), std::string(32, 'E')) << "ENVIR 176 to 207";
  EXPECT_EQ(optest::bytes(envir + 170, 6), std::string(6, 'x')) << "the rest of ENVIR is not carried";
  EXPECT_EQ(optest::bytes(envir + 208, 12), std::string(12, 'x'));
  EXPECT_EQ(optest::bytes(user, 60), std::string(60, 'U'));
  for (const Stretch& st : stretches)
    EXPECT_EQ(optest::bytes(block_ptr(st.blk, st.from, st.len), st.len), std::string(st.len, st.mark)) << st.mark;
  EXPECT_EQ(usercm::FIRST_LIBRARY.get(), 0x12340000u) << "the user-library list stays this run's";
  EXPECT_EQ(optest::bytes(core_bytes(block, 5000), 5000), std::string(5000, 'C'));
  EXPECT_NE(getcor(5000), block) << "the core pool's map came back with its blocks";
  core<void(const uint8_t*, int16_t*)>("QFDEF")(dd, &defined);
  EXPECT_EQ(defined, 1);
  // Stream and buffer pointers belong to the run that saved them and would point at nothing valid
  // in another, so they must come back as zero in each entry.
  for (int i = 0; i < df::kEntries; ++i) {
    EXPECT_EQ(df::STREAM.get(entry(i)), 0u) << "entry " << i << ": no stream of the saving run";
    EXPECT_EQ(df::STDIO_BUFFER.get(entry(i)), 0u) << "entry " << i;
  }
}

TEST_F(Inherited, UnitsAreStoredPackedAndTheFileHasItsHeader) {
  start_host();
  // One letter over the whole saved length of DATREC makes the packed size predictable: 31776
  // equal bytes have to shrink below 600.
  std::memset(block_ptr(Blk::DATREC, 0, 31776), 'A', 31776);
  ASSERT_EQ(save("STATE.ENV"), 1);
  const std::string f = slurp("STATE.ENV");
  ASSERT_GT(f.size(), ef::HEADER_BYTES);
  EXPECT_EQ(f.substr(0, 8), "QUARNENV");
  const auto* h = reinterpret_cast<const uint8_t*>(f.data());
  EXPECT_EQ(ef::VERSION.get(h), ef::kVersion);
  // Both the length and the check cover only what follows the header, so the header can be altered
  // without upsetting either.
  EXPECT_EQ(ef::BODY_BYTES.get(h), f.size() - ef::HEADER_BYTES);
  EXPECT_EQ(ef::BODY_CHECK.get(h), crc32(h + ef::HEADER_BYTES, f.size() - ef::HEADER_BYTES));
  size_t at = f.find("DATREC  ");
  ASSERT_NE(at, std::string::npos);
  // The unit's sizes come right after the area's eight-character name.
  const auto* unit = h + at + 8;
  EXPECT_EQ(ef::UNIT_RAW_SIZE.get(unit), 31776) << "raw size";
  EXPECT_GT(ef::UNIT_PACKED_SIZE.get(unit), 0) << "packed";
  EXPECT_LT(ef::UNIT_PACKED_SIZE.get(unit), 600) << "a run of one byte packs small";
}

TEST_F(Inherited, ARefusedFileChangesNothing) {
  start_host();
  std::memset(block_ptr(Blk::DATREC, 0, 100), 'S', 100);
  ASSERT_EQ(save("STATE.ENV"), 1);
  const std::string good = slurp("STATE.ENV");
  // The file holds S and memory now holds N, so a refused restore that wrote anything here would
  // show.
  std::memset(block_ptr(Blk::DATREC, 0, 100), 'N', 100);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, ef::HEADER_BYTES)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"a byte more", good + "!"},
      {"a flipped byte", [&] {
         std::string b = good;
         // The length stays right, so only the body check can catch this one. The signature case
         // is the opposite: eight bytes replace eight and the body is untouched, so its length and
         // check still agree.
         b[ef::HEADER_BYTES + 20] ^= 1;
         return b;
       }()},
      {"another signature", "QUARNXXX" + good.substr(8)},
  };
  for (const Case& c : cases) {
    put("BAD.ENV", c.bytes);
    EXPECT_EQ(restore("BAD.ENV"), 0) << c.what;
    EXPECT_EQ(optest::bytes(block_ptr(Blk::DATREC, 0, 100), 100), std::string(100, 'N')) << c.what;
  }
  // A list of another layout refuses the file of this one.
  EXPECT_EQ(restore("STATE.ENV", list(true, 31000)), 0);
  EXPECT_EQ(restore("STATE.ENV", list(false)), 0);
  // The same file is accepted with the matching list, which shows that the two refusals came from
  // the layout and left nothing behind that blocks a later restore.
  EXPECT_EQ(restore("STATE.ENV"), 1);
  EXPECT_EQ(optest::bytes(block_ptr(Blk::DATREC, 0, 100), 100), std::string(100, 'S'));
}
