// The compiled-procedure store through QNUPDATE's exports: a procedure
// written by CSUPX is read back by CLDRX whether its areas are packed or
// stored plain; a file whose digest does not hold is refused, and so is a
// plain file whose areas are cut even when its digest is made afresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/core_memory.h"
#include "temp_dir.h"

using namespace qn;

namespace {

using VoidFn = void();
using SetfldFn = void(const uint8_t*, const uint8_t*, const int32_t*, const uint8_t*);
using PackFn = void(const uint8_t*, const int32_t*, uint8_t*, int32_t*, int32_t*);

std::string read_all(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void write_all(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// CRC-64 as the file's digest is defined (ECMA-182 polynomial, reflected,
// all ones in and out), computed bit by bit.
uint64_t crc64(const std::string& bytes) {
  uint64_t c = ~0ull;
  for (char ch : bytes) {
    c ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xC96C5795D7870F42ull ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// The digest at header bytes 66-73: the CRC-64 of the file with those
// bytes zero.
constexpr size_t kDigestAt = 66;
uint64_t digest_of(std::string file) {
  std::memset(file.data() + kDigestAt, 0, 8);
  return crc64(file);
}
std::string sealed(std::string file) {
  const uint64_t d = digest_of(file);
  std::memcpy(file.data() + kDigestAt, &d, 8);
  return file;
}

// The file with every area unpacked and the packing flag 0; `cut` bytes
// less of the last area when given.
std::string unpacked(const std::string& file, size_t cut) {
  auto u16 = [&](size_t at) { return size_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
  const size_t n = u16(81);
  size_t p = 83 + 6 * n;
  const size_t r = u16(p);
  p += 2 + 9 * r;
  const size_t u = u16(p);
  p += 2 + 12 * u;
  std::string out = file.substr(0, p);
  out[79] = 0;
  out[80] = 0;
  auto* unsqueeze = test::core_fn<PackFn>("UNSQUEEZE");
  for (size_t i = 0; i < n; ++i) {
    const size_t plain = u16(83 + 6 * i), stored = u16(83 + 6 * i + 2);
    out[83 + 6 * i + 2] = 0;
    out[83 + 6 * i + 3] = 0;
    std::vector<uint8_t> area(plain);
    int32_t in_len = int32_t(stored), out_len = int32_t(plain), rc = 1;
    unsqueeze(reinterpret_cast<const uint8_t*>(file.data() + p), &in_len, area.data(), &out_len, &rc);
    EXPECT_EQ(rc, 0);
    out.append(reinterpret_cast<const char*>(area.data()), plain - (i + 1 == n ? cut : 0));
    p += stored;
  }
  return sealed(out + file.substr(p));
}

struct CompiledStore : ::testing::Test {
  static inline test::TempDir* dir = nullptr;
  static void SetUpTestSuite() {
    dir = new test::TempDir("quarn-qnm-", "/tmp");
    ASSERT_EQ(::chdir(dir->path().c_str()), 0);
  }
  static void TearDownTestSuite() {
    ::chdir("/");
    delete dir;
  }

  test::Host host;
  mod::hmodule update = 0;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    update = mod::load("QNUPDATE");
    ASSERT_NE(update, 0);
    envir::FIELD_CAPACITY.put(3072);
    penvir::LONGEST_RECORD.put(0x6800);
    penvir::FORMS_STATE.put(penvir::NO_FORMS);
    uint8_t name[12], format[8];
    std::memset(name, ' ', 12);
    std::memcpy(name, "SALARY", 6);
    std::memset(format, ' ', 8);
    std::memcpy(format, "D12.2", 5);
    const int32_t segment = 1;
    const uint8_t flag = 0;
    test::core_fn<SetfldFn>("SETFLD")(name, format, &segment, &flag);
    recdes::OWN_FIELDS.put(recdes::FIELD_COUNT.get());
    std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "PAY     ", 8);
    std::memcpy(bins::COMPILED_NAME.ptr(), "PAYUPD  ", 8);
  }
  void routine(const char* name) {
    auto* f = reinterpret_cast<VoidFn*>(mod::sym(update, name));
    ASSERT_NE(f, nullptr) << name;
    currnt::ERROR_FLAG.put(0);
    f();
  }
};

TEST_F(CompiledStore, AProcedureWithoutCaseLogicIsReadBackPackedOrPlain) {
  routine("CSUPX");
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0);
  const std::string packed = read_all(*dir / "PAYUPD.QNM");
  ASSERT_GT(packed.size(), 100u);
  EXPECT_EQ(packed.substr(0, 8), "PAY     ");
  EXPECT_EQ(uint8_t(packed[79]), 1);
  EXPECT_EQ(crc64("123456789"), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(ld<uint64_t>(packed.data(), kDigestAt), digest_of(packed));
  EXPECT_EQ(packed[74], 0);
  // A bit of the version text, which the reader does not otherwise look
  // at: only the digest finds it.
  std::string flipped = packed;
  flipped[30] ^= 0x10;
  std::string unsealed = packed;
  std::memset(unsealed.data() + kDigestAt, 0, 8);

  struct Case {
    const char* what;
    std::string file;
    bool loads;
  };
  const Case cases[] = {
      {"packed", packed, true},
      {"plain", unpacked(packed, 0), true},
      {"plain with its last area cut", unpacked(packed, 3), false},
      {"a bit flipped", flipped, false},
      {"a bit flipped and the digest made afresh", sealed(flipped), true},
      {"no digest", unsealed, false},
      {"a byte appended", packed + '\0', false},
  };
  for (const Case& c : cases) {
    write_all(*dir / "PAYUPD.QNM", c.file);
    penvir::KEEP_IN_MEMORY.put(0);
    recdes::FIELD_COUNT.put(recdes::OWN_FIELDS.get());
    routine("CLDRX");
    EXPECT_EQ(currnt::ERROR_FLAG.get(), c.loads ? 0 : 1) << c.what;
  }
}

// A procedure read from its file and not kept gives its memory back when
// the next one is loaded: loading the same file again and again uses no
// more core than loading it once.
TEST_F(CompiledStore, AProcedureLoadedWithoutKeepingGoesWhenTheNextIsLoaded) {
  // One COMPUTE compiled into the core chain, its element in a case
  // record of its own.
  using ComctmFn = void(const int32_t*, const int32_t*, uint8_t*, int32_t*);
  auto* comctm = reinterpret_cast<ComctmFn*>(mod::sym(mod::load("QNSHARE"), "COMCTM"));
  ASSERT_NE(comctm, nullptr);
  // The parse enters QRCURRENT before the statements' own fields.
  {
    uint8_t name[12], format[8];
    std::memset(name, ' ', 12);
    std::memcpy(name, "QRCURRENT", 9);
    std::memset(format, ' ', 8);
    std::memcpy(format, "I4", 2);
    const int32_t segment = 0;
    const uint8_t flag = 0;
    test::core_fn<SetfldFn>("SETFLD")(name, format, &segment, &flag);
  }
  // The word after the statement ends it on its line.
  const std::string line = "X/D12.2 = SALARY * 2; END";
  std::memset(currnt::LINE_AREA.ptr(), ' ', currnt::LINE_AREA.len);
  std::memcpy(currnt::LINE_AREA.ptr(), line.data(), line.size());
  currnt::SCAN_POSITION_32.put(0);
  currnt::CHARS_LEFT_32.put(int32_t(line.size()));
  const int32_t kind = 1, segment = 0;
  uint8_t map[8];
  int32_t status = -1;
  comctm(&kind, &segment, map, &status);
  ASSERT_EQ(status, 0);
  const int32_t handle = parms::MAIN_COMPUTE.get();
  ASSERT_NE(handle, 0);
  parms::MAIN_COMPUTE.put(0);
  int32_t bytes = 200, iaddr = 0, rc = 1;
  test::core_fn<void(const int32_t*, int32_t*, int32_t*)>("CGETCR")(&bytes, &iaddr, &rc);
  ASSERT_EQ(rc, 0);
  uint32_t far = 0;
  const uint32_t ia = uint32_t(iaddr);
  test::core_fn<void(const uint32_t*, uint32_t*)>("IADDR24")(&ia, &far);
  uint8_t* record = mem::at(far, uint32_t(bytes));
  std::memset(record, 0, size_t(bytes));
  constexpr uint32_t kDirectory = 80, kElement = 120;
  st<uint16_t>(record, kDirectory, uint16_t(kElement / 2 + 1));
  st<uint16_t>(record, kDirectory + 2, uint16_t(kElement / 2 + 1));
  st<int16_t>(record, kElement, 15);
  st<int32_t>(record, kElement + 4, handle);
  const uint32_t core = test::core_fn<uint32_t(uint32_t)>("IADDR")(block_far(Blk::CORE));
  crtstr::RECORD_BLOCK_ADDRESS.put(uint32_t(iaddr));
  crtstr::RECORD_BLOCK_SIZE.put(bytes);
  crtstr::CASE_RECORD_INDEX.put(int32_t((uint32_t(iaddr) - core) / 2));
  std::memcpy(currnt::PROCEDURE_CONTEXT.ptr(), bins::MEMORY_CONTEXT.ptr(), bins::MEMORY_CONTEXT.len);
  std::memset(bins::MEMORY_CONTEXT.ptr(), 0, bins::MEMORY_CONTEXT.len);
  routine("CSUPX");
  ASSERT_EQ(currnt::ERROR_FLAG.get(), 0);

  const uint8_t* state = reinterpret_cast<const uint8_t*>(mod::sym(mod::load("QNCORE"), "_S_CORE"));
  ASSERT_NE(state, nullptr);
  auto in_use = [&] { return coremem::STATE_IN_USE.get(state); };
  std::vector<int32_t> used;
  for (int i = 0; i < 4; ++i) {
    penvir::KEEP_IN_MEMORY.put(0);
    recdes::FIELD_COUNT.put(recdes::OWN_FIELDS.get());
    routine("CLDRX");
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << i;
    used.push_back(in_use());
  }
  EXPECT_GT(used[0], 0);
  EXPECT_EQ(used[1], used[0]);
  EXPECT_EQ(used[3], used[0]);
}

// The numbers and labels a loaded case record holds must name what the
// master and the procedure have: a file whose element names a field, a
// segment or a label that is not there is refused, and nothing of it is
// kept.
TEST_F(CompiledStore, ElementsNamingWhatTheMasterLacksAreRefusedAtLoad) {
  struct Case {
    const char* what;
    std::vector<int16_t> element;
    bool loads;
  };
  auto label = [](const char* text, uint8_t first) {
    char l[12];
    std::memset(l, ' ', sizeof l);
    std::memcpy(l, text, std::strlen(text));
    l[0] = char(first);
    std::vector<int16_t> w = {35, 0};
    for (int i = 0; i < 6; ++i) w.push_back(int16_t(uint8_t(l[2 * i]) | uint8_t(l[2 * i + 1]) << 8));
    return w;
  };
  const Case cases[] = {
      {"REPEAT counted by the master's field", {60, 0, 1, 0}, true},
      {"REPEAT counted by a field that is not there", {60, 0, 99, 0}, false},
      {"UPDATE of the master's field", {2, 0, int16_t(0x8000)}, true},
      {"UPDATE of a field past the master's", {2, 0, int16_t(0x4000)}, false},
      {"SORTHOLD by a field that is not there", {78, 0, 1, 0, 1, 77, 0, 0, 0, 0, 0, 0}, false},
      {"NEXT asking for child positioning", {42, 0, -1}, true},
      {"NEXT of a segment the master lacks", {42, 0, 5}, false},
      {"an element of a segment the master lacks", {60, 9, 0, 3}, false},
      {"GOTO TOP", label("TOP", 'T'), true},
      {"GOTO a label with a control character", label("TOP", 1), false},
  };
  for (const Case& c : cases) {
    int32_t bytes = 200, iaddr = 0, rc = 1;
    test::core_fn<void(const int32_t*, int32_t*, int32_t*)>("CGETCR")(&bytes, &iaddr, &rc);
    ASSERT_EQ(rc, 0);
    uint32_t far = 0;
    const uint32_t ia = uint32_t(iaddr);
    test::core_fn<void(const uint32_t*, uint32_t*)>("IADDR24")(&ia, &far);
    uint8_t* record = mem::at(far, uint32_t(bytes));
    std::memset(record, 0, size_t(bytes));
    constexpr uint32_t kDirectory = 80, kElement = 120;
    st<uint16_t>(record, kDirectory, uint16_t(kElement / 2 + 1));
    st<uint16_t>(record, kDirectory + 2, uint16_t(kElement / 2 + 1));
    for (size_t i = 0; i < c.element.size(); ++i) st<int16_t>(record, kElement + 2 * uint32_t(i), c.element[i]);
    const uint32_t core = test::core_fn<uint32_t(uint32_t)>("IADDR")(block_far(Blk::CORE));
    crtstr::RECORD_BLOCK_ADDRESS.put(uint32_t(iaddr));
    crtstr::RECORD_BLOCK_SIZE.put(bytes);
    crtstr::CASE_RECORD_INDEX.put(int32_t((uint32_t(iaddr) - core) / 2));
    routine("CSUPX");
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << c.what;
    penvir::KEEP_IN_MEMORY.put(0);
    recdes::FIELD_COUNT.put(recdes::OWN_FIELDS.get());
    routine("CLDRX");
    EXPECT_EQ(currnt::ERROR_FLAG.get(), c.loads ? 0 : 1) << c.what;
  }
}

}  // namespace
