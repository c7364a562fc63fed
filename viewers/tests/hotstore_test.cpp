// The hot screen's line store as the view and the frame use it: files read
// into chunks, lines appended and read back through the chunk window, the
// files it makes and removes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hotstore.h"
#include "qn/dosname.h"
#include "temp_dir.h"
#include "under_faults.h"

namespace {

using qn::hot::HotLineStore;

// Each test case runs in its own process: the store's current directory
// is a fresh directory of the test's own.
class HotStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qn::test::temp_dir_for_run("qnhot-", "/tmp");
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    qn::dos::reload_drives();
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return name;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names in the directory that look like the store's own files.
  std::vector<std::string> hot_files() {
    std::vector<std::string> names;
    qn::dos::directory_names(dir_, &names);
    std::vector<std::string> out;
    for (const std::string& n : names)
      if (std::regex_match(n, std::regex("HOT[0-9]{5}\\.HOT"))) out.push_back(n);
    return out;
  }
  static std::vector<std::string> all_lines(HotLineStore& s) {
    std::vector<std::string> out;
    for (int32_t p = 1; p <= s.LineCount(); ++p) out.push_back(*s.GetLine(p));
    return out;
  }
  std::string dir_;
};

std::string lines_of_size(size_t total) {
  // Lines of 70 bytes plus CR LF, the last cut so the file has `total`
  // bytes and ends with CR LF.
  std::string out;
  int k = 0;
  while (out.size() + 72 + 2 <= total) {
    char line[80];
    std::snprintf(line, sizeof line, "%-70d", k++);
    out += std::string(line, 70) + "\r\n";
  }
  out += std::string(total - out.size() - 2, 'z') + "\r\n";
  return out;
}

TEST_F(HotStore, AFullReadBlockEndingInCrLfIsOneChunkAndOneByteMoreIsTwo) {
  for (size_t size : {size_t{7373}, size_t{7374}}) {
    const std::string text = lines_of_size(size);
    ASSERT_EQ(text.size(), size);
    write("R.TXT", text);
    HotLineStore s;
    ASSERT_TRUE(s.Open("R.TXT", false));
    EXPECT_EQ(s.ChunkCount(), size == 7373 ? 1u : 2u) << size;
    EXPECT_EQ(s.TotalSize(), size);
    std::string back;
    for (const std::string& l : all_lines(s)) back += l + "\r\n";
    EXPECT_EQ(back, text) << size;
    s.Close();
    EXPECT_EQ(read("R.TXT"), text) << "a named work file is only read";
  }
}

TEST_F(HotStore, AppendedLinesReadBackInOrderThroughSwappedChunks) {
  HotLineStore s;
  ASSERT_TRUE(s.Open("", false));
  const std::string work = s.WorkFileNative();
  std::vector<std::string> want;
  for (int i = 0; i < 300; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%05d", i);
    want.push_back(head + std::string(95, static_cast<char>('a' + i % 26)));
    EXPECT_EQ(s.Append(want.back()), i + 1);
  }
  EXPECT_EQ(s.LineCount(), 300);
  EXPECT_EQ(s.TotalSize(), 300u * 102u);
  EXPECT_GT(s.ChunkCount(), 3u);
  EXPECT_EQ(all_lines(s), want);
  // Position 1, then the last again: the chunks between go out and back.
  EXPECT_EQ(*s.GetLine(1), want[0]);
  EXPECT_EQ(*s.GetLine(300), want[299]);
  EXPECT_EQ(*s.GetLine(150), want[149]);
  EXPECT_LE(s.MostLoaded(), 7u);
  EXPECT_LE(s.LoadedChunks(), 7u);

  // Every file the store made is its own: 0600, gone after Close.
  std::vector<std::string> made = s.SwapFiles();
  made.push_back(work);
  for (const std::string& f : made) {
    struct stat st {};
    ASSERT_EQ(::lstat(f.c_str(), &st), 0) << f;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  s.Close();
  for (const std::string& f : made) EXPECT_NE(::access(f.c_str(), F_OK), 0) << f;
  EXPECT_TRUE(hot_files().empty());
}

TEST_F(HotStore, ManyChunksKeepTheWindowOfSeven) {
  HotLineStore s;
  ASSERT_TRUE(s.Open("", false));
  std::vector<std::string> want;
  for (int i = 0; i < 5000; ++i) want.push_back(std::to_string(i) + std::string(i % 300, '#'));
  for (const std::string& l : want) s.Append(l);
  ASSERT_GT(s.ChunkCount(), 20u);
  // Jumps all over the store.
  for (int32_t p : {1, 5000, 2500, 17, 4999, 1, 3333})
    EXPECT_EQ(*s.GetLine(p), want[static_cast<size_t>(p - 1)]) << p;
  EXPECT_EQ(all_lines(s), want);
  EXPECT_LE(s.MostLoaded(), 7u);
}

TEST_F(HotStore, EdgeCasesOfReadingAndAddressing) {
  const std::string long_line(20000, 'L');
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> lines;
    uint32_t total;
    bool no_final;
  } cases[] = {
      {"no final CR LF", "one\r\ntwo", {"one", "two"}, 8, true},
      {"Ctrl-Z in the middle", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}, 7, true},
      {"Ctrl-Z at the end", "one\r\ntwo\r\n\x1a", {"one", "two"}, 10, false},
      {"empty file", "", {}, 0, false},
      {"a lone LF stays in its line", "a\nb\r\nc\r\n", {"a\nb", "c"}, 8, false},
      {"a binary line", std::string("\0\x01\xff\r\n", 5), {std::string("\0\x01\xff", 3)}, 5, false},
      {"a line longer than a read block", "x\r\n" + long_line + "\r\nlast\r\n", {"x", long_line, "last"},
       static_cast<uint32_t>(3 + long_line.size() + 2 + 6), false},
      {"a long last line without CR LF", long_line, {long_line}, static_cast<uint32_t>(long_line.size()), true},
  };
  for (const Case& c : cases) {
    write("E.TXT", c.file);
    HotLineStore s;
    ASSERT_TRUE(s.Open("E.TXT", false)) << c.what;
    EXPECT_EQ(all_lines(s), c.lines) << c.what;
    EXPECT_EQ(s.TotalSize(), c.total) << c.what;
    EXPECT_EQ(s.NoFinalCrLf(), c.no_final) << c.what;
    EXPECT_EQ(s.ChunkCount() >= 1, true) << c.what;
    EXPECT_EQ(s.GetLine(0), nullptr) << c.what;
    EXPECT_EQ(s.GetLine(s.LineCount() + 1), nullptr) << c.what;
    // Appending after what was read keeps both in order.
    s.Append("appended");
    std::vector<std::string> more = c.lines;
    more.push_back("appended");
    EXPECT_EQ(all_lines(s), more) << c.what;
    int32_t p = s.LineCount();
    EXPECT_EQ(*s.StepBackward(p), "appended");
    EXPECT_EQ(p, s.LineCount() - 1 > 0 ? s.LineCount() - 1 : 0) << c.what;
  }
}

TEST_F(HotStore, AnAppendedLineHoldingCrLfStaysOneLineAfterASwap) {
  HotLineStore s;
  ASSERT_TRUE(s.Open("", false));
  s.Append(std::string("a\r\nb\0c", 6));
  for (int i = 0; i < 1000; ++i) s.Append(std::string(100, 'q'));
  ASSERT_EQ(*s.GetLine(1001), std::string(100, 'q'));
  EXPECT_FALSE(s.SwapFiles().empty());
  EXPECT_EQ(*s.GetLine(1), std::string("a\r\nb\0c", 6));
  EXPECT_EQ(s.LineCount(), 1001);
}

TEST_F(HotStore, TheNameRuleGivesAFreshEightCharacterNameAndPassesOverTakenOnes) {
  const std::string cwd = qn::dos::full_current_dir();
  // Every name of the next few seconds is taken by a link to a file of
  // someone else's; the rule must not write through any of them.
  write("OTHER", "keep");
  const long now = static_cast<long>(std::time(nullptr));
  for (long t = now; t < now + 5; ++t) {
    char n[32];
    std::snprintf(n, sizeof n, "HOT%05ld.HOT", t % 100000);
    ASSERT_EQ(::symlink((dir_ + "/OTHER").c_str(), (dir_ + "/" + n).c_str()), 0);
  }
  std::string native;
  const std::string name = qn::hot::MakeStoreFile(".HOT", &native);
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(std::regex_match(name, std::regex(std::regex_replace(cwd, std::regex("\\\\"), "\\\\") +
                                                "\\\\HOT[0-9]{5}\\.HOT")))
      << name;
  struct stat st {};
  ASSERT_EQ(::lstat(native.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read("OTHER"), "keep");
  // A second name while the first file exists is another name.
  EXPECT_NE(qn::hot::MakeStoreFile(), name);
}

TEST_F(HotStore, TheShortFileNameRule) {
  struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"REPORT.TXT", true},  {"C:\\A\\B\\HOT12345.HOT", true}, {"untitled.qex", true}, {"A", true},
      {"ABCDEFGHI.TXT", false}, {"ABC.TEXT", false}, {"ABC.", true}, {"A B.TXT", false},
      {"A+B.TXT", false},    {"~$!#%&'()-^_{}.@`", false}, {"~$!#%&'(.)-^", true}, {"", false},
      {"A*.TXT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qn::hot::IsValidShortName(c.name), c.valid) << c.name;
}

// A disk that refuses the swap files' writes: the chunks stay in memory
// and no line is lost.
TEST_F(HotStore, SwapWritesThatFailLoseNoLine) {
  if (!qn::test::in_faulted_run()) {
    EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_ERRNO=28", "QN_FAULT_PATH=HOT"}), "");
    return;
  }
  HotLineStore s;
  ASSERT_TRUE(s.Open("", false));
  std::vector<std::string> want;
  for (int i = 0; i < 2000; ++i) want.push_back(std::to_string(i) + std::string(90, 'w'));
  for (const std::string& l : want) s.Append(l);
  EXPECT_EQ(*s.GetLine(1), want[0]);
  EXPECT_EQ(all_lines(s), want);
  // The fault was met: chunks that could not go out stayed in.
  EXPECT_GT(s.MostLoaded(), 7u);
  s.Close();
  EXPECT_TRUE(hot_files().empty());
}

}  // namespace
