// The line-chunk buffer through the calls the pane and the frame make:
// files loaded and saved on disk and read back byte for byte, the chunk
// window and the spill files, and a save on a failing disk.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qn/dosname.h"
#include "qn/msgbox.h"
#include "temp_dir.h"
#include "under_faults.h"
#include "wpvirt.h"

namespace qn::edit {
namespace {

using test::TempDir;

// Drives TVirtFile through real files and compares the bytes on disk afterwards. A typical test
// builds a Place, writes a file under its native path, loads it by its DOS path, edits and saves,
// then reads the result and its backup back natively. Place also points TMP at its directory and
// clears the recorded message boxes, so it has to stand before the first buffer of a test;
// declared first, it is also destroyed after that buffer. The random test checks the buffer
// against a plain vector of lines, and the failing-disk test runs its body only in rerun processes
// with faults switched on.
std::string read_file(const std::string& path) {
  // Binary mode keeps CR, LF and 0x1A as they are. A file that can't be opened reads as an empty
  // string, so absence has to be tested with exists().
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  // Truncates a file that is already there. The stream closes on return, so a Load that follows
  // sees all the bytes.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// stat follows links, so a link to nothing counts as absent here.
bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// Lines are numbered from 1. Each one is copied out before the next call, so the result doesn't
// depend on how long a returned pointer stays good.
std::vector<std::string> lines_of(TVirtFile& f) {
  std::vector<std::string> out;
  for (int32_t n = 1; n <= f.GetLineCount(); ++n) out.push_back(*f.GetLine(n));
  return out;
}

// A directory of the test's own, named in DOS form too, where the spill
// files go (TMP).
struct Place {
  // Members are built before the constructor body runs, so the path is ready when TMP is set from
  // it.
  TempDir dir{"quarn-edit-", "/tmp"};
  Place() {
    ::setenv("TMP", dir.path().c_str(), 1);
    ui::set_quiet(true);
    // The recorded boxes outlive a single test; clearing them makes boxes().back() later refer to
    // a box of this test.
    ui::clear_boxes();
  }
  std::string dos(const std::string& name) const { return dos::to_dos(dir.path()) + "\\" + name; }
  std::string native(const std::string& name) const { return dir / name; }
  // Skips names that begin with a dot, and gives an empty list when the directory can't be opened.
  // The order is whatever readdir yields, so callers only count or scan.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.path().c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') out.emplace_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }
};

std::string numbered_lines(int count, size_t width) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string l = "LINE " + std::to_string(i) + " ";
    while (l.size() < width) l += static_cast<char>('A' + (i + l.size()) % 26);
    text += l + "\r\n";
  }
  return text;
}

// What the saved file holds for a loaded file: the text before the first
// 0x1A, each line ended by CR LF (one ended by LF alone given its CR),
// a last line without an end kept so, then one 0x1A.
struct LoadCase {
  const char* what;
  std::string file;
  std::vector<std::string> lines;
  std::string saved;
};

TEST(VirtFile, LoadsAndSavesTheEdgeCasesOfAFile) {
  // Some literals are split after \x1A because a hex escape would otherwise swallow a following A
  // to F. The binary case passes explicit lengths, since its zero byte would end a plain C string.
  const LoadCase cases[] = {
      {"an empty file", "", {""}, "\r\n\x1A"},
      {"a last line without CR LF", "ONE\r\nTWO", {"ONE", "TWO"}, "ONE\r\nTWO\x1A"},
      {"a 0x1A in the middle", "AB\r\nCD\x1A" "EF\r\n", {"AB", "CD"}, "AB\r\nCD\x1A"},
      {"a 0x1A after a line end", "AB\r\n\x1A" "CD\r\n", {"AB"}, "AB\r\n\x1A"},
      {"a 0x1A first", "\x1A" "AB\r\n", {""}, "\r\n\x1A"},
      {"lines ended by LF alone", "A\nB\r\nC\n", {"A", "B", "C"}, "A\r\nB\r\nC\r\n\x1A"},
      {"a lone CR kept in its line", "A\rB\r\n", {"A\rB"}, "A\rB\r\n\x1A"},
      {"binary bytes", std::string("\x01\x00\xff\t\r\n", 6), {std::string("\x01\x00\xff\t", 4)},
       std::string("\x01\x00\xff\t\r\n\x1A", 7)},
      {"a closing 0x1A as the editor writes it", "A\r\nB\r\n\x1A", {"A", "B"}, "A\r\nB\r\n\x1A"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so no A.BAK is left over from the case before.
    Place p;
    write_file(p.native("A.QEX"), c.file);
    TVirtFile f;
    ASSERT_TRUE(f.Load(p.dos("A.QEX"), false));
    EXPECT_EQ(lines_of(f), c.lines);
    f.Save();
    EXPECT_EQ(read_file(p.native("A.QEX")), c.saved);
    // The backup is the old file byte for byte, including text after a 0x1A: for "AB", "CD", 0x1A,
    // "EF" the "EF" survives only there.
    EXPECT_EQ(read_file(p.native("A.BAK")), c.file);
    // Loading the saved form again must give the same lines; the 0x1A added by Save must not turn
    // into a line of its own.
    TVirtFile again;
    ASSERT_TRUE(again.Load(p.dos("A.QEX"), false));
    EXPECT_EQ(lines_of(again), c.lines);
  }
}

TEST(VirtFile, AMissingFileIsOneEmptyLineAndSavesAsCrLf) {
  Place p;
  TVirtFile f;
  ASSERT_TRUE(f.Load(p.dos("NEW.QEX"), true));
  EXPECT_EQ(f.GetLineCount(), 1);
  EXPECT_EQ(*f.GetLine(1), "");
  f.Save();
  EXPECT_EQ(read_file(p.native("NEW.QEX")), "\r\n\x1A");
  // There was no old text to keep, so no backup may appear.
  EXPECT_FALSE(exists(p.native("NEW.BAK")));
}

TEST(VirtFile, AFileThatCannotBeReadShows16454) {
  Place p;
  // A name that is listed but cannot be opened: a link to nothing.
  ASSERT_EQ(::symlink(p.native("GONE").c_str(), p.native("A.QEX").c_str()), 0);
  // FileExists has to accept the dangling link, though exists() above would deny it; otherwise
  // Load would meet a missing file instead of an unreadable one.
  ASSERT_TRUE(FileExists(p.dos("A.QEX")));
  TVirtFile f;
  EXPECT_FALSE(f.Load(p.dos("A.QEX"), false));
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes().back().text, "Can't open that file for reading");
  EXPECT_EQ(ui::boxes().back().caption, "Error, Error.");
  // The buffer keeps the requested name even though the load failed.
  EXPECT_TRUE(dos::same_name(f.GetFileName(), p.dos("A.QEX")));
}

TEST(VirtFile, LargeFilesLoadAsChunksOfWholeLines) {
  Place p;
  // 30 KB of lines, then a line longer than a read block.
  std::string text = numbered_lines(500, 58);
  const std::string long_line(20000, 'L');
  text += long_line + "\r\nLAST\r\n";
  write_file(p.native("BIG.DAT"), text);
  TVirtFile f;
  ASSERT_TRUE(f.Load(p.dos("BIG.DAT"), false));
  // The text is 500 * 60 + 20002 + 6 = 50008 bytes. The long line must still come back in one
  // piece, although it exceeds a read block.
  EXPECT_GE(f.chunk_count(), 5u);
  EXPECT_EQ(f.GetLineCount(), 502);
  EXPECT_EQ(*f.GetLine(1), "LINE 1 " + numbered_lines(1, 58).substr(7, 51));
  EXPECT_EQ(*f.GetLine(501), long_line);
  EXPECT_EQ(f.GetLongestLine(), 20000);
  // The byte count includes the CR LF of each line but not the 0x1A that Save adds, hence the one
  // extra byte in the saved size below.
  EXPECT_EQ(f.GetByteCount(), text.size());
  std::string joined;
  for (const std::string& l : lines_of(f)) joined += l + "\r\n";
  EXPECT_EQ(joined, text);
  ASSERT_TRUE(f.Save());
  const std::string saved = read_file(p.native("BIG.DAT"));
  EXPECT_EQ(saved.size(), text.size() + 1);
  // EXPECT_TRUE with an offset keeps a failure short; EXPECT_EQ would print both 50 KB strings.
  EXPECT_TRUE(saved == text + "\x1A") << "first difference at "
                                       << std::mismatch(saved.begin(), saved.end(), text.begin()).first - saved.begin();
}

TEST(VirtFile, LineNumbersOutsideTheTextGiveNoLine) {
  Place p;
  write_file(p.native("A.QEX"), "ONE\r\nTWO\r\n");
  TVirtFile f;
  ASSERT_TRUE(f.Load(p.dos("A.QEX"), false));
  EXPECT_EQ(f.GetLine(0), nullptr);
  EXPECT_EQ(f.GetLine(3), nullptr);
  int32_t n = 2;
  ASSERT_NE(f.GetNextLine(n), nullptr);
  EXPECT_EQ(n, 0);
  n = 1;
  EXPECT_EQ(*f.GetPrevLine(n), "ONE");
  EXPECT_EQ(n, 0);
  // A number outside the text gives no line and leaves the argument as it was.
  n = 3;
  EXPECT_EQ(f.GetNextLine(n), nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(f.NextLineNumber(1), 2);
  EXPECT_EQ(f.NextLineNumber(2), 0);
  EXPECT_EQ(*f.GetLastLine(), "TWO");
}

TEST(VirtFile, SaveKeepsTheOldTextUnderTheBackupName) {
  Place p;
  write_file(p.native("A.QEX"), "OLD\r\n");
  write_file(p.native("A.BAK"), "OLDER\r\n");
  write_file(p.native("NOEXT"), "PLAIN\r\n");
  TVirtFile f;
  ASSERT_TRUE(f.Load(p.dos("A.QEX"), false));
  f.SetLine(1, "NEW");
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(read_file(p.native("A.QEX")), "NEW\r\n\x1A");
  EXPECT_EQ(read_file(p.native("A.BAK")), "OLD\r\n");
  // After a good save the buffer reads from the new A.QEX, not from the backup made on the way.
  EXPECT_TRUE(dos::same_name(f.GetSourceName(), p.dos("A.QEX")));
  const std::string plain = p.dos("NOEXT");
  ASSERT_TRUE(f.Save(&plain));
  EXPECT_EQ(read_file(p.native("NOEXT")), "NEW\r\n\x1A");
  // A name without an extension gains .BAK, while A.QEX has its extension replaced.
  EXPECT_EQ(read_file(p.native("NOEXT.BAK")), "PLAIN\r\n");
  EXPECT_EQ(BackupName(p.dos("NOEXT")), p.dos("NOEXT.BAK"));
  EXPECT_EQ(BackupName(p.dos("A.QEX"), ".OLD"), p.dos("A.OLD"));
}

TEST(VirtFile, SaveAsToAnotherExistingFileReadsTheTextFromItsOwnSource) {
  Place p;
  const std::string text = numbered_lines(400, 50);
  write_file(p.native("A.QEX"), text);
  write_file(p.native("B.QEX"), "OTHER\r\n");
  TVirtFile f;
  ASSERT_TRUE(f.Load(p.dos("A.QEX"), false));
  const std::string b = p.dos("B.QEX");
  ASSERT_TRUE(f.Save(&b));
  EXPECT_EQ(read_file(p.native("B.QEX")), text + "\x1A");
  EXPECT_EQ(read_file(p.native("B.BAK")), "OTHER\r\n");
  // Saving under another name must leave the file the text came from alone.
  EXPECT_EQ(read_file(p.native("A.QEX")), text);
  // Saving a .BAK file over itself keeps every line.
  write_file(p.native("C.BAK"), text);
  TVirtFile g;
  // The backup name of C.BAK is C.BAK itself, so there is no second file to hold the old text
  // while the new one is written.
  ASSERT_TRUE(g.Load(p.dos("C.BAK"), false));
  g.SetLine(1, "FIRST");
  ASSERT_TRUE(g.Save());
  EXPECT_EQ(read_file(p.native("C.BAK")), "FIRST\r\n" + text.substr(text.find("\r\n") + 2) + "\x1A");
}

TEST(VirtFile, IsValidDosPathTakesEightDotThreeNames) {
  // The cases sit on both sides of each limit: eight characters pass and nine fail, a four-letter
  // extension fails, and an empty extension passes where an empty name does not.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"C:\\X\\ABCDEFGH.QEX", true}, {"C:\\X\\ABCDEFGHI.QEX", false}, {"C:\\X\\A.QEXT", false},
      {"C:\\X\\A+B.QEX", false},     {"C:\\X\\A.", true},             {"C:\\X\\A", true},
      {"C:\\X\\.QEX", false},        {"C:\\X\\A B.QEX", false},       {"C:\\X\\{A}~$.Q_1", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidDosPath(c.name), c.valid) << c.name;
}

TEST(VirtFile, ChunksSplitWhenTheyGrowAndMergeWhenTheyShrink) {
  Place p;
  write_file(p.native("A.QEX"), numbered_lines(300, 60));
  TVirtFile f;
  ASSERT_TRUE(f.Load(p.dos("A.QEX"), false));
  const size_t at_load = f.chunk_count();
  const std::string line(70, 'T');
  size_t most = at_load;
  for (int i = 0; i < 400; ++i) {
    f.InsertLineAfter(5, line);
    most = std::max(most, f.chunk_count());
  }
  EXPECT_GT(most, at_load);
  for (int i = 0; i < 400; ++i) f.DeleteLine(6);
  EXPECT_LT(f.chunk_count(), most);
  f.Save();
  EXPECT_EQ(read_file(p.native("A.QEX")), numbered_lines(300, 60) + "\x1A");
}

TEST(VirtFile, TempNamesAreNewFilesOfTheOwnerAlone) {
  Place p;
  const std::string a = TempName(), b = TempName();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.find_last_of('\\') + 1, 3), "kwe");
  // Resolving as an existing file shows that TempName creates the file and doesn't merely choose a
  // name.
  const dos::Resolved r = dos::resolve(a, dos::Want::Existing);
  ASSERT_EQ(r.error, 0);
  struct stat st{};
  ASSERT_EQ(::stat(r.native.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A buffer on a temporary name deletes it when it goes.
  {
    TVirtFile f;
    ASSERT_TRUE(f.Load("", true));
    EXPECT_EQ(f.GetLineCount(), 1);
    EXPECT_TRUE(FileExists(f.GetFileName()));
    // The two names made above plus the buffer's own file; only the last goes with the buffer.
    EXPECT_EQ(p.names().size(), 3u);
  }
  EXPECT_EQ(p.names().size(), 2u);
}

// 10,000 random line operations against a vector of lines.
TEST(VirtFile, RandomLineOperationsMatchAVectorModel) {
  Place p;
  // A fixed seed makes a failing step repeatable with the same standard library; the distributions
  // may differ between libraries.
  std::mt19937 rng(20261228);
  // CR, LF and 0x1A are drawn again, because they would end a line or the text on reload and break
  // the match with the model.
  auto random_line = [&](size_t most) {
    std::uniform_int_distribution<size_t> len(0, most);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string l(len(rng), ' ');
    for (char& c : l) {
      int b = byte(rng);
      while (b == '\r' || b == '\n' || b == 0x1A) b = byte(rng);
      c = static_cast<char>(b);
    }
    return l;
  };
  std::vector<std::string> model;
  std::string file;
  for (int i = 0; i < 2500; ++i) {
    model.push_back(random_line(110));
    file += model.back() + "\r\n";
  }
  model.push_back("UNENDED");
  file += "UNENDED";
  write_file(p.native("P.QEX"), file);

  // Declared outside the block so the paths can be checked once both buffers are gone.
  std::vector<std::string> spills_seen;
  {
    TVirtFile f;
    ASSERT_TRUE(f.Load(p.dos("P.QEX"), false));
    ASSERT_GE(f.chunk_count(), 20u);
    auto pick = [&](size_t count) { return std::uniform_int_distribution<int32_t>(1, static_cast<int32_t>(count))(rng); };
    std::uniform_int_distribution<int> op(0, 11);
    int32_t focus = 1;
    for (int step = 0; step < 10000; ++step) {
      // Most operations stay near a focus that wanders, as editing does;
      // some jump anywhere, so the chunk window moves both ways.
      if (step % 50 == 0) focus = pick(model.size());
      int32_t n = std::clamp<int32_t>(focus + std::uniform_int_distribution<int32_t>(-20, 20)(rng), 1,
                                      static_cast<int32_t>(model.size()));
      if (step % 7 == 0) n = pick(model.size());
      const size_t i = static_cast<size_t>(n - 1);
      const int o = op(rng);
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(o) + " line " + std::to_string(n));
      // Each operation is applied to the buffer and to the model, with i = n - 1 as the model's
      // index for line n.
      switch (o) {
        case 0: {
          const std::string* l = f.GetLine(n);
          ASSERT_NE(l, nullptr);
          ASSERT_EQ(*l, model[i]);
          break;
        }
        case 1: {
          int32_t m = n;
          const std::string* l = f.GetNextLine(m);
          ASSERT_NE(l, nullptr);
          ASSERT_EQ(*l, model[i]);
          ASSERT_EQ(m, n < static_cast<int32_t>(model.size()) ? n + 1 : 0);
          break;
        }
        case 2: {
          int32_t m = n;
          const std::string* l = f.GetPrevLine(m);
          ASSERT_NE(l, nullptr);
          ASSERT_EQ(*l, model[i]);
          ASSERT_EQ(m, n - 1);
          break;
        }
        case 3:
        case 4: {
          // Every third step allows up to 1500 bytes, so replaced lines change chunk sizes sharply
          // in both directions.
          std::string l = random_line(step % 3 ? 90 : 1500);
          f.SetLine(n, l);
          model[i] = l;
          break;
        }
        case 5: {
          std::string l = random_line(100);
          ASSERT_EQ(f.InsertLineBefore(n, l), n);
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(i), l);
          break;
        }
        case 6: {
          std::string l = random_line(100);
          ASSERT_EQ(f.InsertLineAfter(n, l), n + 1);
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(i + 1), l);
          break;
        }
        case 7: {
          std::string l = random_line(100);
          model.push_back(l);
          ASSERT_EQ(f.AppendLine(l), static_cast<int32_t>(model.size()));
          break;
        }
        case 8:
        case 9:
          // Keeps at least one line in the model; pick() and the clamp above need a range that
          // starts at 1 and isn't empty.
          if (model.size() > 1) {
            ASSERT_EQ(f.DeleteLine(n), model[i]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
          }
          break;
        case 10:
          if (model.size() > 1) {
            ASSERT_EQ(f.RemoveFirstLine(), model.front());
            model.erase(model.begin());
          }
          break;
        case 11: {
          const std::string* l = f.GetLastLine();
          ASSERT_NE(l, nullptr);
          ASSERT_EQ(*l, model.back());
          // A burst of lines at one place, to grow a chunk past its split.
          if (step % 500 == 11)
            for (int k = 0; k < 300; ++k) {
              std::string t = random_line(80);
              f.InsertLineAfter(n, t);
              model.insert(model.begin() + static_cast<std::ptrdiff_t>(i + 1), t);
            }
          break;
        }
      }
      ASSERT_EQ(f.GetLineCount(), static_cast<int32_t>(model.size()));
      // The text begins with at least 20 chunks, so this bound forces chunks out of memory and
      // into spill files.
      ASSERT_LE(f.loaded_chunks(), 7u);
      if (step % 97 == 0)
        for (const std::string& s : f.spill_files()) {
          struct stat st{};
          // lstat doesn't follow links, so a link in place of a spill file would fail the
          // regular-file test.
          ASSERT_EQ(::lstat(s.c_str(), &st), 0) << s;
          ASSERT_TRUE(S_ISREG(st.st_mode));
          ASSERT_EQ(st.st_mode & 0777, 0600u) << s;
          spills_seen.push_back(s);
        }
    }
    // Without a single spill file seen, the deletion check at the end would pass without testing
    // anything.
    EXPECT_FALSE(spills_seen.empty());
    ASSERT_TRUE(f.Save());
    std::string expected;
    for (const std::string& l : model) expected += l + "\r\n";
    // The unended state stays with the last line, whichever line that now is. An empty last line
    // keeps its CR LF, since otherwise it would vanish on reload: "A", CR LF, 0x1A loads as one
    // line.
    if (!model.back().empty()) expected.resize(expected.size() - 2);  // the loaded file's last line had no end
    expected += '\x1A';
    EXPECT_EQ(read_file(p.native("P.QEX")), expected);
    EXPECT_EQ(read_file(p.native("P.BAK")), file);
    TVirtFile again;
    ASSERT_TRUE(again.Load(p.dos("P.QEX"), false));
    EXPECT_EQ(lines_of(again), model);
  }
  for (const std::string& s : spills_seen) EXPECT_FALSE(exists(s)) << s;
  for (const std::string& name : p.names()) EXPECT_NE(name.substr(0, 3), "kwe") << name;
}

// A save on a failing disk: 16453, the old text under the backup name and
// still the source of the buffer, then a save elsewhere writes it whole.
TEST(VirtFile, ASaveThatFailsKeepsTheTextAndTheBackup) {
  const char* const faults[][3] = {
      {"QN_FAULT_CALLS=write", "QN_FAULT_AFTER=1", "QN_FAULT_ERRNO=ENOSPC"},
      {"QN_FAULT_CALLS=write", "QN_FAULT_AFTER=0", "QN_FAULT_ERRNO=EIO"},
      {"QN_FAULT_CALLS=fsync,close", "QN_FAULT_AFTER=0", "QN_FAULT_ERRNO=EDQUOT"},
  };
  // The normal run only starts this program again once per fault row and expects an empty result;
  // the checks below run in those child processes.
  if (!test::in_faulted_run()) {
    for (const auto& f : faults)
      EXPECT_EQ(test::rerun_under_faults({f[0], f[1], f[2], "QN_FAULT_PATH=A.QEX"}), "") << f[0] << " " << f[1];
    return;
  }
  Place p;
  const std::string text = numbered_lines(600, 40);  // several chunks
  // Written under another name: writes to A.QEX fail here.
  write_file(p.native("A.NEW"), text);
  ASSERT_EQ(std::rename(p.native("A.NEW").c_str(), p.native("A.QEX").c_str()), 0);
  TVirtFile f;
  ASSERT_TRUE(f.Load(p.dos("A.QEX"), false));
  f.SetLine(300, "CHANGED");
  std::vector<std::string> model;
  {
    std::istringstream in(text);
    // getline splits at LF and leaves the CR on the line, so the last character is cut off.
    for (std::string l; std::getline(in, l);) model.push_back(l.substr(0, l.size() - 1));
  }
  model[299] = "CHANGED";
  EXPECT_FALSE(f.Save());
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes().back().text, "Can't open that file for writing.  File is probably read-only!");
  EXPECT_EQ(read_file(p.native("A.BAK")), text);
  EXPECT_TRUE(dos::same_name(f.GetSourceName(), p.dos("A.BAK")));
  // The text spans several chunks, so reading every line shows that the buffer can still fetch
  // what it needs after its source became A.BAK.
  EXPECT_EQ(lines_of(f), model);
  const std::string other = p.dos("B.QEX");
  ASSERT_TRUE(f.Save(&other));
  std::string expected;
  for (const std::string& l : model) expected += l + "\r\n";
  EXPECT_EQ(read_file(p.native("B.QEX")), expected + "\x1A");
  // The second save goes to a new name and must not touch the backup, the only whole copy of the
  // old text.
  EXPECT_EQ(read_file(p.native("A.BAK")), text);
}

}  // namespace
}  // namespace qn::edit
