// The terminal text tables and the file search: where QNVTBIN.BIN is
// found (archive member, file of its own, the search lists), what a
// damaged file gives, and that the tables are read once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qn/dosname.h"
#include "qn/msgbox.h"
#include "qn/term_texts.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace qn::term;

namespace {

using Bytes = std::vector<uint8_t>;

// Table files and archives are built in memory, written into a temporary directory tree and loaded
// through the environment's search lists. Each test then compares the return code, the texts now
// available and the last message box. Loaded tables and an open archive persist between calls, so
// the fixture drops both before and after each case; otherwise a case could be answered from the
// files of the one before.
void put16(Bytes& b, size_t at, size_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// A text-table file whose every text is "<tag> L.E".
Bytes tables(const std::string& tag) {
  Bytes b(42, 0);
  std::memcpy(b.data(), kTextSignature, 31);
  size_t table = 42;
  for (int l = 0; l < kTextLists; ++l) {
    // List 0's table is at 42, and each next one follows after two bytes per text. List 1 has 9
    // texts, so list 2 starts 18 bytes after it.
    put16(b, 32 + 2 * static_cast<size_t>(l), table);
    table += 2 * static_cast<size_t>(kTextCounts[l]);
  }
  // Room for all the offset tables is made first, so that the end of the buffer is where the first
  // text goes.
  b.resize(table, 0);
  size_t slot = 42;
  for (int l = 0; l < kTextLists; ++l)
    for (int e = 0; e < kTextCounts[l]; ++e, slot += 2) {
      // The offset is the size before the text is appended. The slot runs on across lists because
      // their tables lie back to back.
      put16(b, slot, b.size());
      const std::string t = tag + " " + std::to_string(l) + "." + std::to_string(e);
      b.insert(b.end(), t.begin(), t.end());
      b.push_back(0);
    }
  return b;
}

// A MASTERBIN archive of the members given.
Bytes archive_of(const std::vector<std::pair<std::string, Bytes>>& members) {
  // A 20-byte header holds the signature and, at 16, the member count. Then come directory entries
  // of 26 bytes, then the members' data in the same order.
  Bytes b(20, 0);
  std::memcpy(b.data(), " MASTERBIN 1.0  ", 16);
  put16(b, 16, members.size());
  // The data starts behind the whole directory: with two members at 20 + 52 = 72.
  size_t data = 20 + 26 * members.size();
  for (const auto& [name, bytes] : members) {
    Bytes entry(26, 0);
    // A name is cut at 12 bytes and a shorter one is filled up with zeros.
    std::memcpy(entry.data(), name.data(), std::min<size_t>(name.size(), 12));
    // The size has only two bytes, so a member must stay below 64 KB. The data offset is split
    // into a low and a high word.
    put16(entry, 14, bytes.size());
    put16(entry, 18, data & 0xFFFF);
    put16(entry, 20, data >> 16);
    b.insert(b.end(), entry.begin(), entry.end());
    data += bytes.size();
  }
  for (const auto& m : members) b.insert(b.end(), m.second.begin(), m.second.end());
  return b;
}

void write(const std::string& path, const Bytes& b) {
  // The temporary stream is closed at the end of the statement, so the loader finds the complete
  // file. An existing file is replaced.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void set_env(const char* name, const std::optional<std::string>& value) {
  // No value means the variable is removed, which the search treats differently from one that is
  // set.
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

// Each case in a fresh current directory with two directories beside it
// (load/ and path/), the environment and the tables as they were put
// back afterwards.
class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    for (const char* v : {"QRNLOAD", "QRNPATH", "QRNEX", "PATH"}) {
      const char* s = std::getenv(v);
      // The value is copied into a string because the pointer from getenv may not survive the
      // setenv calls that follow.
      saved_.emplace_back(v, s ? std::optional<std::string>(s) : std::nullopt);
    }
    dir_ = qn::test::make_temp_dir("qwterm-texts-");
    ::mkdir((dir_ + "/load").c_str(), 0755);
    ::mkdir((dir_ + "/path").c_str(), 0755);
    ::mkdir((dir_ + "/work").c_str(), 0755);
    ASSERT_EQ(::chdir((dir_ + "/work").c_str()), 0);
    for (const char* v : {"QRNLOAD", "QRNPATH", "QRNEX"}) ::unsetenv(v);
    ::setenv("PATH", "/usr/bin:/bin", 1);
    // The archive handle and the loaded flag belong to the process, not to the fixture.
    close_archive();
    forget_text_tables();
    qn::ui::set_quiet(true);
    qn::ui::clear_boxes();
  }
  void TearDown() override {
    close_archive();
    forget_text_tables();
    // The directory is left before its tree is removed.
    ASSERT_EQ(::chdir(old_cwd_), 0);
    for (const auto& [name, value] : saved_) set_env(name.c_str(), value);
    qn::test::remove_tree(dir_);
    qn::ui::set_quiet(false);
  }
  // The search variables take DOS-style paths, while the tests write their files through native
  // ones.
  std::string dos(const std::string& sub) const { return qn::dos::to_dos(dir_ + "/" + sub); }
  std::string native(const std::string& sub) const { return dir_ + "/" + sub; }
  std::string last_box() const { return qn::ui::boxes().empty() ? "" : qn::ui::boxes().back().text; }

  std::string dir_;
  char old_cwd_[4096];
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(Texts, WhereTheTablesAreFound) {
  struct Case {
    const char* what;
    // Files to lay out, relative to the test directory.
    std::vector<std::pair<std::string, Bytes>> files;
    // A variable without a value stays unset, except PATH, which keeps the one from SetUp.
    std::optional<std::string> qrnload, qrnpath, path;  // directories under the test directory
    int16_t result;
    const char* text_0_0;  // text (list 0, entry 0) after loading
    const char* box;       // the last box shown, "" for none
  };
  const Bytes member = tables("MEMBER");
  const Bytes loose = tables("LOOSE");
  // The tags MEMBER and LOOSE show which file was used. An oversized member brings up a message,
  // yet loading goes on to the separate file and returns 0. PATH is searched only while QRNPATH is
  // unset: with QRNPATH on load/, a file in path/ is not found.
  const Case cases[] = {
      {"the member from the archive in QRNLOAD", {{"load/QNQRNBIN.BIN", archive_of({{"QNVTBIN.BIN", member}})}},
       "load", {}, {}, 0, "MEMBER 0.0", ""},
      {"the archive in the current directory", {{"work/QNQRNBIN.BIN", archive_of({{"QNVTBIN.BIN", member}})}},
       {}, {}, {}, 0, "MEMBER 0.0", ""},
      {"the archive before a file of its own",
       {{"work/QNQRNBIN.BIN", archive_of({{"QNVTBIN.BIN", member}})}, {"work/QNVTBIN.BIN", loose}},
       {}, {}, {}, 0, "MEMBER 0.0", ""},
      {"a file of its own when the archive lacks the member",
       {{"work/QNQRNBIN.BIN", archive_of({{"BRKBIN.BIN", member}})}, {"work/QNVTBIN.BIN", loose}},
       {}, {}, {}, 0, "LOOSE 0.0", ""},
      {"a file of its own when there is no archive", {{"load/QNVTBIN.BIN", loose}}, "load", {}, {}, 0,
       "LOOSE 0.0", ""},
      {"an archive of the wrong signature: the file is tried",
       {{"work/QNQRNBIN.BIN", Bytes(40, 'x')}, {"work/QNVTBIN.BIN", loose}}, {}, {}, {}, 0, "LOOSE 0.0", ""},
      {"a member too big for the buffer: the file is tried",
       {{"work/QNQRNBIN.BIN", archive_of({{"QNVTBIN.BIN", Bytes(5001, 0)}})}, {"work/QNVTBIN.BIN", loose}},
       {}, {}, {}, 0, "LOOSE 0.0", "Bin File Is Too Big For Buffer"},
      {"QRNPATH set, the file only on PATH: not found", {{"path/QNVTBIN.BIN", loose}}, {}, "load", "path", -1,
       "", "Unable to locate QNVTBIN.BIN"},
      {"QRNPATH unset, the file on PATH", {{"path/QNVTBIN.BIN", loose}}, {}, {}, "path", 0, "LOOSE 0.0", ""},
      {"QRNPATH holding it", {{"path/QNVTBIN.BIN", loose}}, {}, "path", {}, 0, "LOOSE 0.0", ""},
      {"nowhere", {}, "load", {}, {}, -1, "", "Unable to locate QNVTBIN.BIN"},
      {"an empty file", {{"work/QNVTBIN.BIN", {}}}, {}, {}, {}, -1, "", "Unable to locate QNVTBIN.BIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework runs SetUp once per test, so each case ends the current set-up and starts
    // another. The framework's own TearDown then matches the last one.
    TearDown();
    SetUp();
    for (const auto& [name, bytes] : c.files) write(native(name), bytes);
    set_env("QRNLOAD", c.qrnload ? std::optional(dos(*c.qrnload)) : std::nullopt);
    set_env("QRNPATH", c.qrnpath ? std::optional(dos(*c.qrnpath)) : std::nullopt);
    if (c.path) ::setenv("PATH", dos(*c.path).c_str(), 1);
    EXPECT_EQ(load_text_tables(), c.result);
    // After a failed load a text is an empty string, not null.
    EXPECT_STREQ(text(0, 0), c.text_0_0);
    EXPECT_EQ(last_box(), c.box);
  }
}

TEST_F(Texts, MemberNamesAreUpperCasedAndCutAtABlank) {
  write(native("work/QNQRNBIN.BIN"), archive_of({{"QNVTBIN.BIN", tables("M")}, {"KEYS.KB2", Bytes{1, 2, 3}}}));
  uint8_t buffer[100] = {};
  for (const char* name : {"keys.kb2", "KEYS.KB2", "Keys.Kb2 trailing words", "KEYS.KB2 "}) {
    // Cleared each time so that bytes left from the previous name cannot satisfy the check.
    std::memset(buffer, 0, sizeof buffer);
    // The result is the number of bytes loaded, here the member's 3.
    EXPECT_EQ(load_binary_table(name, buffer, sizeof buffer), 3) << name;
    EXPECT_EQ(buffer[2], 3) << name;
  }
  EXPECT_TRUE(qn::ui::boxes().empty());
  // The whole name has to match: without its extension it finds nothing, giving 0 and a message.
  EXPECT_EQ(load_binary_table("KEYS", buffer, sizeof buffer), 0);
  EXPECT_EQ(last_box(), "ERROR: Missing KEYS");
  // The archive stays open between look-ups, its handle in the block.
  EXPECT_GT(archive::HANDLE.get(archive_block()), 0);
}

TEST_F(Texts, DamagedTablesGiveTheBadFileMessageAndNoText) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
  };
  // Byte 36 is the offset of list 2 (32 + 2 * 2). Set to two bytes before the end, it leaves room
  // for one slot while the list needs more. 42 + 2 * 3 is the slot of text 0.3, and an offset
  // equal to the file size is already outside. A cut at 60 leaves 9 slots.
  const Case cases[] = {
      {"the signature", [](Bytes& b) { b[3] = 'X'; }},
      {"a list offset past the end", [](Bytes& b) { put16(b, 36, b.size() - 2); }},
      {"a list offset at 0xFFFF", [](Bytes& b) { put16(b, 40, 0xFFFF); }},
      {"a text offset past the end", [](Bytes& b) { put16(b, 42 + 2 * 3, b.size()); }},
      {"the last text without its NUL", [](Bytes& b) { b.back() = 'X'; }},
      {"cut inside the list tables", [](Bytes& b) { b.resize(60); }},
      {"only the signature", [](Bytes& b) { b.resize(31); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Bytes b = tables("T");
    c.damage(b);
    write(native("work/QNVTBIN.BIN"), b);
    // -2 tells a damaged file from one that was not found, which gives -1.
    EXPECT_EQ(load_text_tables(), -2);
    EXPECT_EQ(last_box(), " Bad or Out of Date QNVTBIN.BIN");
    // One bad offset rejects the whole file, so texts that are intact are not available either.
    EXPECT_STREQ(text(2, 5), "");
    // The loaded flag stays clear: a mended file is read at the next start.
    write(native("work/QNVTBIN.BIN"), tables("T"));
    EXPECT_EQ(load_text_tables(), 0);
    EXPECT_STREQ(text(2, 5), "T 2.5");
  }
}

TEST_F(Texts, ASecondStartDoesNotReadTheTablesAgain) {
  write(native("work/QNVTBIN.BIN"), tables("FIRST"));
  ASSERT_EQ(load_text_tables(), 0);
  write(native("work/QNVTBIN.BIN"), tables("SECOND"));
  EXPECT_EQ(load_text_tables(), 0);
  // Were the file read again, this would show SECOND. With the file deleted, the next load still
  // succeeds from memory.
  EXPECT_STREQ(text(4, 58), "FIRST 4.58");
  ::unlink(native("work/QNVTBIN.BIN").c_str());
  EXPECT_EQ(load_text_tables(), 0);
  EXPECT_STREQ(text(1, 8), "FIRST 1.8");
  EXPECT_STREQ(text(1, 9), "") << "list 1 has 9 texts";
  EXPECT_TRUE(qn::ui::boxes().empty());
}

TEST_F(Texts, TheInstalledArchiveHoldsTheTables) {
  ::setenv("QRNLOAD", qn::dos::to_dos(QUARN_DIR).c_str(), 1);
  ASSERT_EQ(load_text_tables(), 0) << last_box();
  EXPECT_STREQ(text(2, 9), "COMMUNICATIONS LINE LOST");
  EXPECT_EQ(std::strlen(text(0, 3)), 39u);
  EXPECT_EQ(std::strlen(text(1, 0)), 41u);
}

TEST_F(Texts, OpenWithSearchGivesBackTheFoundPath) {
  write(native("load/MAP.KB2"), Bytes(10, 1));
  ::setenv("QRNLOAD", dos("load").c_str(), 1);
  // The name is replaced in place by the full path, so the buffer needs kPathBytes and not just
  // the length of the name.
  char path[kPathBytes] = "map.kb2";
  const int32_t h = open_with_search(path, 0);
  ASSERT_GT(h, 0);
  EXPECT_TRUE(qn::dos::same_name(path, dos("load") + "\\MAP.KB2")) << path;
  // The caller owns the handle of a successful open.
  DOSCLOSE(static_cast<uint16_t>(h));
  char missing[kPathBytes] = "none.kb2";
  EXPECT_EQ(open_with_search(missing, 0), -1);
  // A failed search leaves the caller's name as it was.
  EXPECT_STREQ(missing, "none.kb2");
  // A name that opens where it stands is found in the current directory.
  write(native("work/HERE.TXT"), Bytes(1, 1));
  EXPECT_TRUE(qn::dos::same_name(find_file("here.txt"), dos("work") + "\\HERE.TXT")) << find_file("here.txt");
  // A .TXT is searched in QRNEX, not QRNLOAD.
  write(native("load/THERE.TXT"), Bytes(1, 1));
  // QRNLOAD still points at load/, where the file is, so the empty result shows that it was not
  // consulted.
  EXPECT_STREQ(find_file("THERE.TXT"), "");
  ::setenv("QRNEX", dos("load").c_str(), 1);
  EXPECT_NE(std::string(find_file("THERE.TXT")), "");
}
