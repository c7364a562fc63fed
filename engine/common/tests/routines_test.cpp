// The routines QNCORE and the local database engine share: where the two
// sides read the same input differently, each keeps its own answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qn/common/format_compiler.h"
#include "qn/common/lookup.h"
#include "qn/common/moves.h"

namespace {

using qn::format::Dialect;

std::string hex(const uint8_t* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += kHex[p[i] >> 4], s += kHex[p[i] & 15];
  return s;
}

// Each side's buffer as its caller leaves it: the engine's program with
// its length word (4 for a failed compile), the local work area's items
// from byte 4 up to where the compile ended.
std::string engine_program(const std::string& text, int mode) {
  std::vector<uint8_t> prog(4800, 0);
  const qn::format::Compiled c =
      qn::format::compile(Dialect::Engine, reinterpret_cast<const uint8_t*>(text.data()), text.size(), prog.data(),
                          prog.size(), mode, false);
  const size_t length = c.failed ? 4 : c.end;
  return c.failed ? "failed" : hex(prog.data() + 4, length - 4);
}
std::string local_items(const std::string& text, int mode) {
  std::vector<uint8_t> work(1202, 0);
  const qn::format::Compiled c = qn::format::compile(
      Dialect::Local, reinterpret_cast<const uint8_t*>(text.data()), text.size(), work.data(), work.size(), mode, false);
  return hex(work.data() + 4, c.end - 4);
}

// A 26-byte mask of 19 plain digit positions, right-aligned.
const std::string kMask19 = "0000000000000000a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0";

struct FormatCase {
  const char* text;
  int mode;
  std::string engine;  // the program's elements, or "failed"
  std::string local;   // the work area's items
  const char* why;
};

TEST(SharedFormatCompiler, EachSideKeepsItsOwnReadingOfTheSameText) {
  const FormatCase cases[] = {
      {"(I2rI3)", 1, "0300", "03000a01040003180e" + std::string("0000000000000000a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0") + "0a01020000180e0001",
       "r ends the engine's compile before I2 is finished; the local side reads it as R (credit)"},
      {"(I2V3)", 1, "0300", "03000a01010000180e" + kMask19 + "01",
       "V is no letter of the engine's; on the local side it is a tab, passed over after a descriptor"},
      {"(I4 3A2)", 1, "030047010301", "03000a01030000180e" + kMask19 + "07010101",
       "a descriptor letter takes the engine's element over; the local side closes I4 first"},
      {"(300X)", 1, "030024ff242d01", "0300",
       "the engine splits a count above 255; the local side ends the compile"},
      {"(I6T)", 1, "failed", "03000a01050000180e" + kMask19 + "01",
       "T without components is a failed date edit for the engine, a plain number locally"},
      {"(3D)", 3, "03006c03000004000e" + std::string("0000000000000000a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a1a0") + "01",
       "03000c03000000180e" + kMask19 + "01",
       "mode 3 takes every option on the engine's side (D's commas), only S and L on the local side"},
      {"(F8.2L)", 1, "03006b01070220000e00000000000000a0a0a0a0a0a0a0a0a0a0a1a0a0a0a0a0a02ea0a001",
       "03000b01070220100e00000000000000a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a02ea0a001",
       "the significance start goes into the engine's mask, into byte 5 of the local item"},
      {"(F30.18C)", 1, "03006b011d1204000e00000000000000a12ea0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a001",
       "03000b01201204060e000000002ca0a0a02ea0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a001",
       "the engine counts only separators between integer digits; the local side keeps three in the width"},
      {"(D8.2E)", 1, "03007101070200000e00000000000000a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a12ea0a001",
       "03001101070200160e00000000000000a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a02ea0a001",
       "the exponent form: op 0x71 with its class, type 17 bare"},
      {"(YYMD)", 1, "0300d501092f00010e000000000000a0a0a0a0a0a0a0a0a0a0a1a0a0a0a02fa0a02fa0a001",
       "03001501012f2f2f0000000a01",
       "a date is an edited element with a mask for the engine, a 10-byte picture locally"},
      {"(YYMD)", 3, "0300d501092f00010e000000000000a0a0a0a0a0a0a0a0a0a0a1a0a0a0a02fa0a02fa0a001",
       "03001501010000000000010801", "mode 3 keeps the separators on the engine's side only"},
      {"('a''b',I3)", 1, "0300a501026127626a0102000000140000000000000000a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a1a001",
       "0300050102612762" "0a0102000018140000000000000000a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a001",
       "two quotes stand for one on both sides"},
      {"(2'ab", 1, "0300a502016162", "0300", "an unclosed quote runs to the end for the engine and ends the local compile"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + ": " + c.why);
    EXPECT_EQ(engine_program(c.text, c.mode), c.engine);
    EXPECT_EQ(local_items(c.text, c.mode), c.local);
  }
}

TEST(SharedLookups, EachSideKeepsItsAliasAndAbbreviationRules) {
  // Three 24-byte entries: a 12-byte name and a 12-byte alias.
  auto table = [](std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::vector<uint8_t> t;
    for (auto [name, alias] : rows) {
      char e[24];
      std::memset(e, ' ', 24);
      std::memcpy(e, name, std::strlen(name));
      std::memcpy(e + 12, alias, std::strlen(alias));
      t.insert(t.end(), e, e + 24);
    }
    return t;
  };
  const auto key = [](const char* k) { return reinterpret_cast<const uint8_t*>(k); };
  using qn::lookup::KeyRules;
  using qn::lookup::NameRules;
  const KeyRules engine_lkpa{true, true}, local_lkpa{true, false};
  const NameRules engine_lkpxa{true, false, false}, local_lkpxa{true, true, false}, local_plkpxa{true, true, true};

  // A negative key length asks for the first entry that differs: the
  // engine's LKPA takes an entry whose alias differs, the local one only
  // an entry whose name differs.
  const auto same = table({{"AMOUNT", "X"}, {"AMOUNT", "AMOUNT"}});
  EXPECT_EQ(qn::lookup::find(same.data(), 24, -6, 2, key("AMOUNT"), engine_lkpa), 1);
  EXPECT_EQ(qn::lookup::find(same.data(), 24, -6, 2, key("AMOUNT"), local_lkpa), 0);

  // The name is an abbreviation, the alias an exact match: the local side
  // tries the alias and finds it exact; the engine's side counts the name.
  const auto partial = table({{"AMTS", "AMT"}, {"AMTX", "Y"}});
  EXPECT_EQ(qn::lookup::find_name(partial.data(), 24, 12, 2, key("AMT"), 3, local_lkpxa), 1);
  EXPECT_EQ(qn::lookup::find_name(partial.data(), 24, 12, 2, key("AMT"), 3, engine_lkpxa), -1);

  // Two abbreviations before an exact match: LKPXA goes on to the exact
  // one on both sides; the local PLKPXA stops with -1.
  const auto three = table({{"CODEA", ""}, {"CODEB", ""}, {"CODE", ""}});
  EXPECT_EQ(qn::lookup::find_name(three.data(), 24, 12, 3, key("CODE"), 4, engine_lkpxa), 3);
  EXPECT_EQ(qn::lookup::find_name(three.data(), 24, 12, 3, key("CODE"), 4, local_lkpxa), 3);
  EXPECT_EQ(qn::lookup::find_name(three.data(), 24, 12, 3, key("CODE"), 4, local_plkpxa), -1);
  // A negative stride searches from the last entry: the exact one first.
  EXPECT_EQ(qn::lookup::find_name(three.data(), -24, 12, 3, key("CODE"), 4, local_plkpxa), 3);

  // Entries of less than 24 bytes hold no alias for the local side.
  const uint8_t narrow[] = "NAME        AL";
  EXPECT_EQ(qn::lookup::find_name(narrow, 14, 2, 1, key("AL"), 2, local_lkpxa), 0);
  EXPECT_EQ(qn::lookup::find_name(narrow, 14, 2, 1, key("AL"), 2, engine_lkpxa), 1);
}

TEST(SharedMoves, AnOverlappingMoveRepeatsOrPreservesAsTheSideAsks) {
  uint8_t forward[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  uint8_t preserve[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  qn::moves::move(forward + 1, forward, 3, qn::moves::Overlap::Forward);
  qn::moves::move(preserve + 1, preserve, 3, qn::moves::Overlap::Preserve);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(forward), 8), "AAAAEFGH");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(preserve), 8), "AABCEFGH");

  uint8_t padded[10];
  std::memset(padded, '*', sizeof padded);
  std::memcpy(padded, "XYZ", 3);
  qn::moves::move_padded(3, padded, 6, padded + 1, ' ', qn::moves::Overlap::Forward);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(padded), 10), "XXXX   ***");
  std::memset(padded, '*', sizeof padded);
  std::memcpy(padded, "XYZ", 3);
  qn::moves::move_padded(3, padded, 6, padded + 1, ' ', qn::moves::Overlap::Preserve);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(padded), 10), "XXYZ   ***");
  // A negative source length moves nothing and pads the whole destination.
  qn::moves::move_padded(-1, padded, 4, padded, '.', qn::moves::Overlap::Preserve);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(padded), 4), "....");
}

}  // namespace
