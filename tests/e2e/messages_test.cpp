// The message file as a user meets it: missing from the installation, of
// another version, or damaged.  A missing or foreign file ends quarn in
// order with the pop-up's text on the console; a damaged one costs the
// message its text, and quarn goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

// The directory of an installation copy's quarn program.
std::string dir_of(const std::string& program) { return program.substr(0, program.rfind('/')); }

// Runs the copy with a line that no verb knows (its message is the first
// one the engine needs) and the end verb.  Skips while quarn cannot reach
// its command loop in this tree.
Result run_unknown_word(const std::string& program) {
  Invocation r;
  r.program = program;
  r.input = "XYZZYQ\nFIN\n";
  return run(r);
}

std::vector<uint8_t> installed_file() {
  const std::string text = read_file(std::string(QUARN_DIR) + "/QRNERR.BIN");
  return std::vector<uint8_t>(text.begin(), text.end());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  write_file(path, std::string(b.begin(), b.end()));
}

}  // namespace

TEST(QuarnMessageFile, MissingFromTheInstallationEndsQuarnInOrder) {
  Result res = run_unknown_word(install_without({"QRNERR.BIN"}));
  EXPECT_NE(res.out.find(" Qrnerr.bin: FILE NOT FOUND\n"), std::string::npos) << res.out;
  EXPECT_NE(res.status, 0);
  EXPECT_LT(res.status, 128) << "an orderly end, not a signal";
}

TEST(QuarnMessageFile, AnotherVersionEndsQuarnInOrder) {
  std::string program = install_without({"QRNERR.BIN"});
  std::vector<uint8_t> f = installed_file();
  ASSERT_GE(f.size(), 32u);
  std::memcpy(f.data() + 8, "Version 1.0", 11);
  write_bytes(dir_of(program) + "/QRNERR.BIN", f);
  Result res = run_unknown_word(program);
  EXPECT_NE(res.out.find(" Qrnerr.bin: RUNNING BAD VERSION\n"), std::string::npos) << res.out;
  EXPECT_NE(res.status, 0);
  EXPECT_LT(res.status, 128);
}

TEST(QuarnMessageFile, ADamagedIndexCostsTheTextsAndQuarnGoesOn) {
  std::string program = install_without({"QRNERR.BIN"});
  std::vector<uint8_t> f = installed_file();
  ASSERT_GE(f.size(), 40u);
  f.resize(40);  // the index cut short after its row count
  write_bytes(dir_of(program) + "/QRNERR.BIN", f);
  Result res = run_unknown_word(program);
  EXPECT_NE(res.out.find(" Qrnerr.bin: DAMAGED INDEX\n"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find(" ERROR MESSAGE TEXT MISSING   10103\n"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find(">>FIN"), std::string::npos) << "the next command is read: " << res.out;
  EXPECT_EQ(res.status, 0) << "the end verb ends the run as usual";
}

TEST(QuarnMessageFile, TextsPointingPastTheFileCostThoseTextsAndQuarnGoesOn) {
  std::string program = install_without({"QRNERR.BIN"});
  std::vector<uint8_t> f = installed_file();
  ASSERT_GE(f.size(), 32u);
  auto get32 = [&](size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
  };
  const uint32_t index = get32(4);
  ASSERT_LT(index + 4, f.size());
  const uint32_t count = get32(index);
  ASSERT_LE(index + 4 + 12ull * count, f.size());
  for (uint32_t row = 0; row < count; ++row) {
    uint8_t* r = f.data() + index + 4 + 12 * row;
    r[4] = r[5] = r[6] = r[7] = 0xFF;               // lengths beyond any text
    r[8] = r[9] = r[10] = 0xFF, r[11] = 0x7F;       // an offset past the end
  }
  write_bytes(dir_of(program) + "/QRNERR.BIN", f);
  Result res = run_unknown_word(program);
  EXPECT_NE(res.out.find(" ERROR MESSAGE TEXT MISSING   10103\n"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find(">>FIN"), std::string::npos) << res.out;
  EXPECT_EQ(res.status, 0);
}
