// QNSTART's entries as the engine's start-up calls them: GETUSRNM gives
// the user's name for CTLSTR, PCINIT (chained once) fills the verb table
// of FUNCM from the installation's QRNVERB.BIN, and refuses a missing or
// damaged file with a pop-up and the error flag, the table left as it was.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/module.h"
#include "qn/session.h"
#include "qn/verb_file.h"
#include "reduced_install.h"

using namespace qn;

namespace {

std::string captured;
// The text comes with a length, so exactly n bytes are appended; output written in several pieces
// adds up in captured until it is cleared.
void capture(const char* text, size_t n) { captured.append(text, n); }

// Loads QNSTART into a test host and reaches its entries through looked-up pointers, as separately
// loaded code. Console output is diverted to captured for the length of each test.
struct Start : ::testing::Test {
  qn::test::Host host;
  void (*pcinit)() = nullptr;
  void (*getusrnm)(uint8_t*) = nullptr;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    // QNCORE and QNSTART are both handed the commons before any entry runs, because PCINIT reports
    // through the flag and fills the table that the tests then read.
    test::core_fn<void(const uint8_t*)>("QNCORE")(commons());
    mod::hmodule h = mod::load("QNSTART");
    ASSERT_NE(h, 0);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(h, "QNSTART"));
    ASSERT_NE(refresh, nullptr);
    refresh(commons());
    pcinit = reinterpret_cast<void (*)()>(mod::sym(h, "PCINIT"));
    getusrnm = reinterpret_cast<void (*)(uint8_t*)>(mod::sym(h, "GETUSRNM"));
    ASSERT_NE(pcinit, nullptr);
    ASSERT_NE(getusrnm, nullptr);
    session::set_face(session::Face::Screen);
    captured.clear();
    console::set_writer(&capture);
  }
  // Unhooks capture so that output after the test no longer lands in captured.
  void TearDown() override { console::set_writer(nullptr); }

  // Verbs are numbered from 1. A word is eight bytes without a terminating zero, hence the
  // explicit length.
  std::string verb(uint32_t n) { return std::string(reinterpret_cast<const char*>(funcm::verb_word(n).ptr()), 8); }

  // PCINIT over a table of "????????" words; what it showed.
  std::string start() {
    // The filler is the byte table_untouched looks for, so a single overwritten byte shows.
    std::memset(funcm::VERB_TABLE.ptr(), '?', funcm::VERB_TABLE.len);
    // Cleared before the call, so a 1 found afterwards was set by this run of PCINIT.
    currnt::ERROR_FLAG.put(0);
    captured.clear();
    pcinit();
    std::fflush(stdout);
    return captured;
  }

  bool table_untouched() {
    for (uint32_t i = 0; i < funcm::VERB_TABLE.len; ++i)
      if (funcm::VERB_TABLE.ptr()[i] != '?') return false;
    return true;
  }
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST_F(Start, TheUserNameIsTheLoginNameInCapitalsPaddedOrCutToEight) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  std::string expected(pw->pw_name);
  for (char& c : expected) c = char(std::toupper(static_cast<unsigned char>(c)));
  // One resize covers both cases: a short name gains blanks, a long one loses everything after the
  // eighth character.
  expected.resize(8, ' ');
  // Two bytes more than the field, filled with a marker, so that a write past the eighth byte can
  // be seen.
  uint8_t name[10];
  std::memset(name, 'x', sizeof name);
  getusrnm(name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), 8), expected);
  EXPECT_EQ(name[8], 'x') << "no more than eight bytes are written";
  getusrnm(nullptr);  // no place given: nothing written, no crash
}

TEST_F(Start, TheVerbTableComesFromTheInstallationsVerbFile) {
  const std::string shown = start();
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << shown;
  // The words the command loop itself relies on.
  EXPECT_EQ(verb(9), "SET     ");
  EXPECT_EQ(verb(13), "FIN     ");
  EXPECT_EQ(verb(21), "EX      ");
  // The whole table is the file's words, byte for byte.
  std::ifstream in(mod::dir() + "/" + verbfile::kFileName, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(f.size(), verbfile::kFileBytes);
  EXPECT_EQ(std::memcmp(funcm::VERB_TABLE.ptr(), f.data() + verbfile::kWordsAt, verbfile::kVerbs * verbfile::kWidth),
            0);
}

TEST_F(Start, AMissingVerbFileEndsTheStartUpAndLeavesTheTable) {
  // Outside a reduced installation the test only starts a rerun without the verb file and expects
  // an empty text back; the checks below run in that child.
  if (!qn::test::in_reduced_install()) {
    EXPECT_EQ(qn::test::rerun_without({verbfile::kFileName}), "");
    return;
  }
  const std::string shown = start();
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_TRUE(has(shown, "Qrnverb.bin: FILE NOT FOUND")) << shown;
  EXPECT_TRUE(table_untouched());
}

TEST_F(Start, ADamagedVerbFileEndsTheStartUpAndLeavesTheTable) {
  if (!qn::test::in_reduced_install()) {
    EXPECT_EQ(qn::test::rerun_without({verbfile::kFileName}), "");
    return;
  }
  // The sound file, then each kind of damage written over it in the
  // installation of the child.
  std::vector<uint8_t> sound(verbfile::kFileBytes, ' ');
  std::memcpy(sound.data(), verbfile::kSignature, verbfile::kSignatureBytes);
  // Count and width are stored as two bytes each, low byte first, with the high byte zero.
  sound[verbfile::kCountAt] = verbfile::kVerbs;
  sound[verbfile::kCountAt + 1] = 0;
  sound[verbfile::kWidthAt] = verbfile::kWidth;
  sound[verbfile::kWidthAt + 1] = 0;
  for (uint32_t n = 0; n < verbfile::kVerbs; ++n) {
    char w[9];
    std::snprintf(w, sizeof w, "V%02u", n);
    // strlen leaves the terminating zero out: "V00" takes three bytes and the five blanks after it
    // stay.
    std::memcpy(sound.data() + verbfile::kWordsAt + verbfile::kWidth * n, w, std::strlen(w));
  }
  // Takes its own copy, so sound itself stays without a sum and can be altered and summed again.
  // The sum covers the bytes before kSumAt and is stored low byte first: 0x01020304 would go in as
  // 04 03 02 01.
  auto summed = [](std::vector<uint8_t> f) {
    const uint32_t sum = verbfile::check_sum(f.data(), verbfile::kSumAt);
    for (int i = 0; i < 4; ++i) f[verbfile::kSumAt + i] = uint8_t(sum >> (8 * i));
    return f;
  };
  auto write = [](const std::vector<uint8_t>& f) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before PCINIT opens it. Truncation matters for the shorter cases, which would otherwise keep
    // the tail of the previous file.
    std::ofstream(mod::dir() + "/" + verbfile::kFileName, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  };
  // The undamaged file must load first; otherwise the refusals below could come from a mistake in
  // the hand-made layout.
  write(summed(sound));
  ASSERT_EQ(start(), "");
  ASSERT_EQ(verb(1), "V00     ") << "the hand-made sound file is taken";

  std::vector<uint8_t> cut = summed(sound);
  cut.resize(verbfile::kFileBytes - 1);
  std::vector<uint8_t> bad_sum = summed(sound);
  // Flipping one bit of the stored sum leaves the words intact, so only the sum can give this file
  // away.
  bad_sum[verbfile::kSumAt] ^= 1;
  // This copy and the lower-case one start from the unsummed bytes and are summed after the
  // change, so their sums match and the refusal has to come from the words themselves.
  std::vector<uint8_t> twice = sound;
  std::memcpy(twice.data() + verbfile::kWordsAt + verbfile::kWidth, "V00     ", 8);
  std::vector<uint8_t> lower = sound;
  lower[verbfile::kWordsAt] = 'v';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"a file cut short", cut},
                        {"a wrong check sum", bad_sum},
                        {"a word twice", summed(twice)},
                        {"a lower-case word", summed(lower)},
                        {"an empty file", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the file, and start resets table, flag and captured text, so no case
    // depends on the one before.
    write(c.bytes);
    const std::string shown = start();
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
    EXPECT_TRUE(has(shown, "Qrnverb.bin: FILE IS DAMAGED")) << shown;
    EXPECT_TRUE(table_untouched());
  }
}

}  // namespace
