// The break-menu compiler: the layout of BRKBIN.BIN as the engine's break
// routine reads it, the checks of the source, and the qnbrkc program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "brkcomp.h"
#include "fileio.h"
#include "qn/brkbin.h"
#include "qn/bytes.h"
#include "temp_dir.h"

namespace {

using namespace qn::tools;
using namespace qn::brkbin;
namespace fs = std::filesystem;

// An unreadable source gives an empty string; the compile or the replace() helper then reports the
// failure.
std::string source_text() {
  auto t = read_file(BRKBIN_SOURCE);
  return t ? std::string(t->begin(), t->end()) : std::string();
}

// Reads one header field by its descriptor, so the tests name fields and do not repeat their
// offsets.
uint16_t word(const std::vector<uint8_t>& b, qn::At<uint16_t> f) { return f.get(b.data()); }

// A "+" text at an offset: its characters up to the NUL.
std::string text_at(const std::vector<uint8_t>& b, uint16_t at) {
  // These are EXPECT checks because ASSERT cannot be used in a function that returns a value; the
  // reading goes on after a failure.
  EXPECT_LT(at, b.size());
  EXPECT_EQ(b[at], '+');
  const void* nul = std::memchr(b.data() + at, 0, b.size() - at);
  EXPECT_NE(nul, nullptr);
  // Leaves out both the plus sign and the NUL. With the plus at 100 and the NUL at 109, the text
  // is the 8 characters from 101 to 108.
  return std::string(reinterpret_cast<const char*>(b.data()) + at + 1, static_cast<const uint8_t*>(nul) - b.data() - at - 1);
}

// Follows a list of n four-byte entries. The low half of an entry is the offset of a text in the
// file, and the high half must still be zero in the file.
std::vector<std::string> list_at(const std::vector<uint8_t>& b, uint16_t at, int n) {
  std::vector<std::string> items;
  for (int k = 0; k < n; ++k) {
    uint32_t entry = qn::ld<uint32_t>(b.data(), at + 4 * uint32_t(k));
    EXPECT_EQ(entry >> 16, 0u) << "the selector is set on load";
    items.push_back(text_at(b, uint16_t(entry)));
  }
  return items;
}

TEST(Brkbin, TheInstalledMenusAsTheBreakRoutineReadsThem) {
  BrkbinResult r = compile_brkbin(source_text());
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].text);
  const std::vector<uint8_t>& b = r.bytes;
  ASSERT_LE(b.size(), kMaxBytes);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 16), "BRKBIN=07-15-92 ");

  // The standard menu lies in the further list, with room for the extra
  // item; its toggle slots are items 2 and 3.
  EXPECT_EQ(word(b, STANDARD_ITEMS), word(b, FURTHER_ITEMS));
  // The list shown next has seven entries, so the standard count is six: the further menu is the
  // same list read one entry longer, and no second copy is stored.
  EXPECT_EQ(word(b, FURTHER_ENTRIES), word(b, STANDARD_COUNT) + 1);
  std::vector<std::string> standard = list_at(b, word(b, STANDARD_ITEMS), word(b, FURTHER_ENTRIES));
  EXPECT_EQ(standard, (std::vector<std::string>{"Continue", "Stop the command", "Disable typing", "Set More on",
                                                "Quit QUARN", "Show statistics", "Enter the debugger"}));
  // A slot is the offset of a list entry and not of a text: the start of the list plus four bytes
  // for each item before it. Moving a toggle in the source would leave these two fields pointing
  // at another item.
  EXPECT_EQ(word(b, TYPING_SLOT), word(b, STANDARD_ITEMS) + 4 * kStandardTypingItem);
  EXPECT_EQ(word(b, PAGING_SLOT), word(b, STANDARD_ITEMS) + 4 * kStandardPagingItem);
  // Each toggle has two texts. The list in the file starts with the clear ones, "Disable typing"
  // and "Set More on", as the list compared above shows.
  EXPECT_EQ(text_at(b, word(b, TYPING_SET_TEXT)), "Enable typing");
  EXPECT_EQ(text_at(b, word(b, TYPING_CLEAR_TEXT)), "Disable typing");
  EXPECT_EQ(text_at(b, word(b, PAGING_SET_TEXT)), "Set More off");
  EXPECT_EQ(text_at(b, word(b, PAGING_CLEAR_TEXT)), "Set More on");

  // The tabbing menu likewise keeps one entry more than its count, so the last item is reached
  // only when the list is read by TABBING_ENTRIES.
  EXPECT_EQ(word(b, TABBING_ENTRIES), word(b, TABBING_COUNT) + 1);
  EXPECT_EQ(list_at(b, word(b, TABBING_ITEMS), word(b, TABBING_ENTRIES)).back(), "Leave the screen");
  EXPECT_EQ(list_at(b, word(b, COMPILE_ITEMS), word(b, COMPILE_COUNT))[2], "@");
  EXPECT_EQ(word(b, LINE_INPUT_COUNT), 4);
  EXPECT_EQ(word(b, FULL_SCREEN_COUNT), 4);

  EXPECT_EQ(text_at(b, word(b, STANDARD_TITLE)), "QUARN Interrupted");
  EXPECT_EQ(text_at(b, word(b, MODIFY_TITLE)), "MODIFY Interrupted");
  EXPECT_EQ(text_at(b, word(b, COMPILE_TITLE)), "Compile Interrupted");
  const uint16_t verb_title = word(b, VERB_STATISTICS_TITLE);
  EXPECT_EQ(text_at(b, verb_title), "         Current NON-Zero Statistics");
  // The place for the verb is one past the title's offset, which steps over the plus sign to the
  // first of the leading blanks. The {verb} mark of the source has become blanks in the compiled
  // title.
  EXPECT_EQ(word(b, VERB_PLACE), verb_title + 1);
  EXPECT_EQ(text_at(b, word(b, STATISTICS_TITLE)), "Quarn Current NON-Zero Statistics");
  EXPECT_EQ(text_at(b, word(b, NO_STATISTICS)), "NO NON-ZERO STATS");

  const uint16_t labels = word(b, STATISTICS_LABELS);
  // Stops the test when the label table does not fit, because the strings below are built from
  // iterators that would run past the end.
  ASSERT_LE(labels + kLabelBytes * kLabelCount, b.size());
  // Each label is a fixed-size record: a length byte, then the text filled up with blanks. Record
  // k therefore starts at labels + k * kLabelBytes, and 15 is the last of the sixteen.
  EXPECT_EQ(b[labels], kLabelBytes - 1);
  EXPECT_EQ(std::string(b.begin() + labels + 1, b.begin() + labels + kLabelBytes), "RECORDS:        ");
  EXPECT_EQ(std::string(b.begin() + labels + 15 * kLabelBytes + 1, b.begin() + labels + 15 * kLabelBytes + 9),
            "SORTIO: ");
  // Every offset field lies inside the file.
  for (uint32_t f : kOffsetFields) EXPECT_LT(qn::ld<uint16_t>(b.data(), f), b.size()) << f;
}

TEST(Brkbin, TheSourceIsChecked) {
  const std::string good = source_text();
  // Changes the first place where the text stands in the real source. When the wording of the
  // source has changed and nothing matches, the expectation names the missing text, so the case is
  // not mistaken for a compiler error.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string source;
    const char* error;
  } cases[] = {
      {"a toggle elsewhere", replace("toggle       = paging\n", "item = Paging\ntoggle = paging\n"),
       "the paging toggle is item 3 of [standard]"},
      {"no extra item", replace("extra        = Enter the debugger\n", ""), "[standard] has no extra item"},
      {"a missing menu", replace("\n[compile]\n", "\n[compiler]\n"), "unknown section [compiler]"},
      {"a long label", replace("label = RECORDS:", "label = RECORDS:X"), "a label has at most 8 characters"},
      {"fifteen labels", replace("label = SORTIO:\n", ""), "[statistics] has 15 labels, not 16"},
      {"two verbs", replace("{verb} Current", "{verb} {verb}"), "the statistics title holds \"{verb}\" exactly once"},
      {"a long text", replace("item         = Continue\n", "item = " + std::string(61, 'x') + "\n"),
       "item: the text is longer than 60 characters"},
      {"a control character", replace("Quit QUARN now", "Quit\tnow"), "item: only printable ASCII characters may be used"},
      {"an unknown key", replace("modify-title =", "modify-titel ="), "\"modify-titel\" is not a key of [standard]"},
      {"a title given twice", replace("title        = Input Interrupted\n", "title = A\ntitle = B\n"),
       "\"title\" is given twice"},
      {"a toggle outside the standard menu", replace("\n[tabbing]\n", "\n[tabbing]\ntoggle = typing\n"),
       "\"toggle\" is not a key of [tabbing]"},
  };
  // One edit can cause several errors, so the expected wording may stand in any of them. The empty
  // result is checked for each case as well.
  for (const Case& c : cases) {
    BrkbinResult r = compile_brkbin(c.source);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.bytes.empty());
    bool found = false;
    for (const Diagnostic& d : r.errors) found = found || d.text.find(c.error) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << (r.errors.empty() ? std::string("no error") : r.errors[0].text);
  }
  // More text than the engine's load area holds.
  std::string many = replace("\n[full-screen]\n", "\n[full-screen]\n" + [] {
    std::string s;
    // Every item has 50 characters and so passes the limit of 60 for one text. The twelve differ
    // in their letter, and with the plus sign and the NUL they add 12 * 52 = 624 bytes, which
    // takes the whole file past the limit.
    for (int i = 0; i < 12; ++i) s += "item = " + std::string(50, char('a' + i)) + "\n";
    return s;
  }());
  BrkbinResult r = compile_brkbin(many);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.errors[0].text.find("the engine loads at most 1000"), std::string::npos) << r.errors[0].text;
}

TEST(Brkbin, TheProgramWritesNothingOnAnError) {
  qn::test::TempDir temp("qnbrkc-");
  fs::path dir = temp.path();
  fs::create_directories(dir);
  const std::string bad = (dir / "bad.txt").string(), out = (dir / "BRKBIN.BIN").string();
  // The source starts well but lacks nearly everything, so the program has to fail after it has
  // read the file.
  std::ofstream(bad) << "[standard]\ntitle = X\n";
  std::ofstream(out) << "stale";
  std::string cmd = std::string(QNBRKC_PATH) + " " + bad + " " + out + " 2>" + (dir / "err").string();
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(fs::exists(out)) << "a stale output is removed";
  std::ifstream err(dir / "err");
  std::string first;
  std::getline(err, first);
  // With a start position of 0, rfind() tests whether the line begins with the text. The message
  // must open with the file name and line number.
  EXPECT_EQ(first.rfind(bad + ":1: ", 0), 0u) << first;
  // Runs the good source to the same output path. The failed run left nothing there, so a file
  // found now was written by this run.
  cmd = std::string(QNBRKC_PATH) + " " + BRKBIN_SOURCE + " " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
