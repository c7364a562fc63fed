// The MASTERBIN archive packer: the exact layout of QNQRNBIN.BIN, the
// member checks, and the installed archive as the engine's loader sees it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "binpack.h"
#include "fileio.h"
#include "qn/bytes.h"
#include "temp_dir.h"

namespace {

using namespace qn::tools;
namespace fs = std::filesystem;

// Turns literal text into member contents, one byte for each character and no NUL added.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// Takes exactly n bytes, NULs included, so padding can be compared too. The caller must keep at +
// n inside the vector.
std::string text_at(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
}

// Looks a member up the way the engine's loader does: the name upper-cased
// and ended by a blank, compared over 12 bytes with each directory entry.
std::optional<std::string> load(const std::vector<uint8_t>& a, std::string name) {
  // The fixed header takes 20 bytes: 16 of signature, a 16-bit member count and a 16-bit zero. The
  // size is tested first so that memcmp and the count have bytes to read.
  if (a.size() < 20 || std::memcmp(a.data(), " MASTERBIN 1.0  ", 16) != 0) return std::nullopt;
  // The zero fill pads short names with NULs. That is what tells ABCDEFGH.BI from ABCDEFGH.BIN:
  // their first 11 bytes agree and the twelfth is NUL in one and N in the other.
  char key[14] = {};
  for (size_t i = 0; i < name.size() && i < 12 && name[i] != ' '; ++i)
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  const uint16_t count = qn::ld<uint16_t>(a.data(), 16);
  for (uint32_t i = 0; i < count; ++i) {
    // Directory entries of 26 bytes follow the header. Within an entry the name is at 0, the
    // 16-bit size at 14 and the 32-bit member offset at 18, so entry 1 starts at byte 46.
    const uint32_t e = 20 + 26 * i;
    // The entry must lie wholly inside the archive before its name is compared; a count larger
    // than the directory ends the search with no result.
    if (e + 26 > a.size()) return std::nullopt;
    if (std::memcmp(a.data() + e, key, 12) != 0) continue;
    const uint16_t size = qn::ld<uint16_t>(a.data(), e + 14);
    const uint32_t at = qn::ld<uint32_t>(a.data(), e + 18);
    // An entry whose data would run past the end counts as not found, which lets the
    // installed-archive test use load() as a bounds check as well.
    if (at + size > a.size()) return std::nullopt;
    return text_at(a, at, size);
  }
  return std::nullopt;
}

TEST(MasterbinArchive, LaysOutHeaderDirectoryAndMembersAtTheirOffsets) {
  PackResult r = pack_masterbin({{"BRKBIN.BIN", bytes("abc")}, {"QNVTBINTABLE", bytes("Z")}});
  ASSERT_TRUE(r.ok());
  const std::vector<uint8_t>& b = r.bytes;
  // A header of 20, two entries of 26 and the contents "abc" and "Z" make 76 bytes, with no
  // padding between the parts.
  ASSERT_EQ(b.size(), 20u + 52u + 4u);

  EXPECT_EQ(text_at(b, 0, 16), " MASTERBIN 1.0  ");
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 16), 2u);
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 18), 0u);

  // The explicit length 12 keeps the two trailing NULs, which a plain literal would lose when
  // turned into a string.
  EXPECT_EQ(text_at(b, 20, 12), std::string("BRKBIN.BIN\0\0", 12));
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 32), 0u);
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 34), 3u);
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 36), 0u);
  // The first member starts right behind the directory: 20 + 2 * 26 = 72.
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 38), 72u);
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 42), 0u);

  EXPECT_EQ(text_at(b, 46, 12), "QNVTBINTABLE");  // twelve characters, no NUL
  EXPECT_EQ(qn::ld<uint16_t>(b.data(), 60), 1u);
  // The second entry starts at 46, so its size is at 60 and its offset at 64. Its data follows the
  // three bytes of the first member: 72 + 3 = 75.
  EXPECT_EQ(qn::ld<uint32_t>(b.data(), 64), 75u);

  EXPECT_EQ(text_at(b, 72, 4), "abcZ");
}

TEST(MasterbinArchive, WithoutMembersIsAValidEmptyArchive) {
  PackResult r = pack_masterbin({});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.bytes.size(), 20u);
  EXPECT_EQ(text_at(r.bytes, 0, 16), " MASTERBIN 1.0  ");
  // One 32-bit read covers both the count at 16 and the zero word at 18.
  EXPECT_EQ(qn::ld<uint32_t>(r.bytes.data(), 16), 0u);
  EXPECT_FALSE(load(r.bytes, "BRKBIN.BIN").has_value());
}

TEST(MasterbinArchive, LoaderFindsMembersByAnyCaseAndTheFullTwelveCharacters) {
  PackResult r = pack_masterbin({{"BRKBIN.BIN", bytes("menu")}, {"ABCDEFGH.BIN", bytes("twelve")},
                                 {"ABCDEFGH.BI", bytes("eleven")}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(load(r.bytes, "brkbin.bin"), "menu");
  // The key ends at the first blank, so whatever follows the name in a command does not spoil the
  // look-up.
  EXPECT_EQ(load(r.bytes, "BRKBIN.BIN extra"), "menu");
  EXPECT_EQ(load(r.bytes, "ABCDEFGH.BIN"), "twelve");
  EXPECT_EQ(load(r.bytes, "ABCDEFGH.BI"), "eleven");
}

// The size field has 16 bits, so 65535 bytes is the largest member it can describe. The TooLarge
// case below holds the other side of the limit, 65536.
TEST(MasterbinArchive, AMemberMayTakeTheWholeSizeField) {
  PackResult r = pack_masterbin({{"BIG.BIN", std::vector<uint8_t>(65535, 7)}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(qn::ld<uint16_t>(r.bytes.data(), 34), 65535u);
  EXPECT_EQ(r.bytes.size(), 20u + 26u + 65535u);
}

// One refused member list: name becomes part of the test's name, and says is a piece of the
// expected first error.
struct BadMembers {
  const char* name;
  std::vector<Member> members;
  const char* says;
};

class MasterbinErrors : public ::testing::TestWithParam<BadMembers> {};

// Runs once for each row of the table below. A refusal must leave no bytes, so that a caller
// cannot write half an archive.
TEST_P(MasterbinErrors, AreRefusedWithTheMemberAndTheReason) {
  PackResult r = pack_masterbin(GetParam().members);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_NE(r.errors.front().find(GetParam().says), std::string::npos) << r.errors.front();
}

// The last argument names each test from its row. Google Test wants these names unique and made of
// letters, digits and underscores, which a new row must respect.
INSTANTIATE_TEST_SUITE_P(
    Cases, MasterbinErrors,
    ::testing::Values(
        BadMembers{"NameOver12", {{"ABCDEFGHI.BIN", bytes("x")}}, "13 characters, at most 12"},
        BadMembers{"EmptyName", {{"", bytes("x")}}, "name is empty"},
        BadMembers{"BlankInName", {{"BRK BIN.BIN", bytes("x")}}, "no blanks"},
        BadMembers{"LowerCase", {{"brkbin.bin", bytes("x")}}, "upper case"},
        BadMembers{"Twice", {{"A.BIN", bytes("x")}, {"A.BIN", bytes("y")}}, "member A.BIN: the name is given twice"},
        BadMembers{"EmptyMember", {{"A.BIN", {}}}, "member A.BIN: the member is empty"},
        BadMembers{"TooLarge", {{"A.BIN", std::vector<uint8_t>(65536, 1)}}, "65536 bytes, at most 65535"}),
    [](const ::testing::TestParamInfo<BadMembers>& i) { return std::string(i.param.name); });

// Both kinds of slash end the directory part, whatever platform the packer runs on, and the
// extension stays in the name.
TEST(MasterbinArchive, MemberNameIsTheUpperCasedBaseName) {
  EXPECT_EQ(member_name("/build/masterbin/brkbin.bin"), "BRKBIN.BIN");
  EXPECT_EQ(member_name("QnVtBin.Bin"), "QNVTBIN.BIN");
  EXPECT_EQ(member_name("dir\\qnautdat.bin"), "QNAUTDAT.BIN");
}

class Packer : public ::testing::Test {
 protected:
  // Must stand before dir: members are initialised in the order of their declaration, and dir
  // takes its value from temp.
  qn::test::TempDir temp{"qnbinpak-"};
  fs::path dir = temp.path();
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the packer is started on it.
  void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  // Sends the packer's error output to a log file in the temporary directory and returns the
  // status of std::system as it comes. Tests should compare it with 0 only, as other values depend
  // on the platform.
  int run(const std::string& args) {
    std::string cmd = std::string(QNBINPAK_PATH) + " " + args + " 2>'" + (dir / "log").string() + "'";
    return std::system(cmd.c_str());
  }
  // Gives an empty string when there is no log, so it can be used in a failure message without a
  // check.
  std::string log() {
    auto b = read_file((dir / "log").string());
    return b ? std::string(b->begin(), b->end()) : std::string();
  }
};

TEST_F(Packer, PacksFilesUnderTheirUpperCasedNames) {
  put(dir / "brkbin.bin", "menu data");
  put(dir / "QNAUTDAT.BIN", "presets");
  const fs::path out = dir / "QNQRNBIN.BIN";
  // The first argument is the archive to write and the others are its members. The paths are
  // quoted for the shell.
  ASSERT_EQ(run("'" + out.string() + "' '" + (dir / "brkbin.bin").string() + "' '" +
                (dir / "QNAUTDAT.BIN").string() + "'"),
            0)
      << log();
  auto a = read_file(out.string());
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(load(*a, "BRKBIN.BIN"), "menu data");
  EXPECT_EQ(load(*a, "qnautdat.bin"), "presets");
}

TEST_F(Packer, RefusesABadMemberAndRemovesAStaleArchive) {
  put(dir / "much-too-long-name.bin", "x");
  // A leftover archive stands at the output path, so its absence afterwards shows that the failed
  // run removed it and did not merely skip writing.
  put(dir / "QNQRNBIN.BIN", "stale");
  EXPECT_NE(run("'" + (dir / "QNQRNBIN.BIN").string() + "' '" + (dir / "much-too-long-name.bin").string() + "'"), 0);
  EXPECT_NE(log().find("MUCH-TOO-LONG-NAME.BIN"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(dir / "QNQRNBIN.BIN"));
}

TEST_F(Packer, RefusesAMissingMemberFile) {
  EXPECT_NE(run("'" + (dir / "QNQRNBIN.BIN").string() + "' '" + (dir / "NONE.BIN").string() + "'"), 0);
  EXPECT_NE(log().find("cannot read"), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(dir / "QNQRNBIN.BIN"));
}

TEST(InstalledArchive, IsAValidArchiveWhoseMembersTheLoaderFinds) {
  auto a = read_file(std::string(QUARN_DIR) + "/QNQRNBIN.BIN");
  ASSERT_TRUE(a.has_value()) << "QNQRNBIN.BIN is not in " << QUARN_DIR;
  ASSERT_GE(a->size(), 20u);
  EXPECT_EQ(text_at(*a, 0, 16), " MASTERBIN 1.0  ");
  const uint16_t count = qn::ld<uint16_t>(a->data(), 16);
  // The whole directory must fit before the loop takes names from it, since text_at() does no
  // bounds check.
  ASSERT_GE(a->size(), 20u + 26u * count);
  for (uint32_t i = 0; i < count; ++i) {
    // c_str() cuts the name at its first NUL, or after 12 characters when it fills the field.
    // Since load() upper-cases the key and stops it at a blank, an entry with small letters or a
    // blank in its name would fail here.
    const std::string name = text_at(*a, 20 + 26 * i, 12).c_str();
    EXPECT_TRUE(load(*a, name).has_value()) << name;
  }
}

}  // namespace
