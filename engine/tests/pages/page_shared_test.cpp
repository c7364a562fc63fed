// The command engine's page cache and the local database engine's page
// store read each other's files: pages written by one, enciphered or
// plain, read back through the other with the same bytes.
#include <cstring>

#include "page_fixture.h"
#include "qn/blocks/envir.h"
#include "qn/dbfile/blocks.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/store.h"

using namespace pagetest;

namespace {

// The local engine's blocks, at their own sizes, naming the same files.
struct LocalSide {
  std::vector<uint8_t> bins = std::vector<uint8_t>(848), bins2 = std::vector<uint8_t>(61440),
                       filctl = std::vector<uint8_t>(3824), filsts = std::vector<uint8_t>(48),
                       envir = std::vector<uint8_t>(808), statcm = std::vector<uint8_t>(120),
                       passcm = std::vector<uint8_t>(266), linkt = std::vector<uint8_t>(3120);
  qn::dbfile::Blocks b;
  std::string data;
  qn::dbfile::DosFileTable files;
  qn::dbfile::LocalStore store;
  explicit LocalSide(const std::string& dir)
      : data(dir),
        files([this](const uint8_t* name) {
          std::string n(reinterpret_cast<const char*>(name), 8);
          n.erase(n.find_last_not_of(' ') + 1);
          return data + "/" + n + ".QRN";
        }),
        store((init(), b), files) {}
  void init() {
    using qn::Blk;
    b.set(Blk::BINS, bins.data(), 848);
    b.set(Blk::BINS2, bins2.data(), 61440);
    b.set(Blk::FILCTL, filctl.data(), 3824);
    b.set(Blk::FILSTS, filsts.data(), 48);
    b.set(Blk::ENVIR, envir.data(), 808);
    b.set(Blk::STATCM, statcm.data(), 120);
    b.set(Blk::PASSCM, passcm.data(), 266);
    b.set(Blk::LINKT, linkt.data(), 3120);
    b.put(qn::bins::PAGE_BUFFERS, 9);
    b.put(qn::bins::BUFFER_WORDS, 1024);
    b.put(qn::passcm::PAGE_KEY, 0x12345678);
    for (int16_t f : {1, 2}) {
      std::string name = ntm(f == 1 ? "DICT" : "CAR", "QRN");
      std::memcpy(b.ptr(qn::filctl::name_type_mode(f)), name.data(), 18);
      std::memset(b.ptr(qn::filctl::code_word(f)), ' ', 8);
    }
  }
};

TEST_F(Engine, PagesWrittenByEitherSideReadBackThroughTheOther) {
  LocalSide local(data);
  // The local store appends a marked page 2 to file 2 and writes it.
  local.b.put(qn::filsts::CURRENT_FILE, 2);
  local.b.put(qn::filctl::HIGHEST_PAGE, 2, 1);
  int32_t page = 0, rc = 0;
  // Page 1 (its directory) is new too.
  std::memset(local.store.fresh(2, 1, &rc), 0, 4096);
  ASSERT_EQ(local.store.new_page(0, 3, &page), 0);
  ASSERT_EQ(page, 2);
  uint8_t* p = local.store.load(2, 2, &rc);
  ASSERT_NE(p, nullptr);
  for (uint32_t i = 0; i < qn::dbfile::DATA_BYTES; ++i) p[i] = uint8_t(i * 13);
  qn::dbfile::CIPHER_MARK.set(p, qn::dbfile::ENCIPHERED);
  Page written(p, p + 4096);
  local.store.mark_changed();
  ASSERT_EQ(local.store.flush_all(), 0);
  local.store.close_all();
  Page disk = disk_page(native("CAR", "QRN"), 2);
  EXPECT_NE(0, std::memcmp(disk.data(), written.data(), 64)) << "enciphered on disk";

  // The engine's cache reads it plain.
  uint8_t* e = find(2, 2);
  EXPECT_EQ(0, std::memcmp(e, written.data(), qn::dbfile::DATA_BYTES));
  EXPECT_EQ(qn::dbfile::CIPHER_MARK.get(e), qn::dbfile::ENCIPHERED);
  EXPECT_EQ(qn::dbfile::OWNER.get(e), 3);
  // The engine changes it and writes it back; the local store reads the
  // change.
  e[100] = 0xAB;
  mark_changed(chosen());
  CLOSBK();
  BASCLO("*");
  local.b.put(qn::filctl::DIRECTION, 2, 0);
  std::vector<uint8_t> back(4096);
  ASSERT_EQ(local.store.PGREAD(2, 2, back.data()), 0);
  EXPECT_EQ(back[100], 0xAB);
  EXPECT_EQ(back[101], written[101]);
  EXPECT_EQ(qn::dbfile::CIPHER_MARK.get(back.data()), qn::dbfile::ENCIPHERED);
}

}  // namespace
