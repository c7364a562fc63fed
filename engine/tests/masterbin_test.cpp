// The MASTERBIN archive reader: members that fit and members too big for
// the caller's buffer, loose files, damaged archives, text tables and the
// preset texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/penvir.h"
#include "qn/masterbin.h"
#include "qn/virtfile.h"

using namespace qn;
using namespace qn::test;

namespace {

struct Member {
  std::string name;
  std::string data;
};

void put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
void put32(std::string* s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// Builds a 20-byte head (16 bytes of signature, a 16-bit count, two zero bytes) followed by
// 26-byte rows and then the data. Within a row the name takes bytes 0 to 11, the size bytes 14 and
// 15, and the data's offset bytes 18 to 21.
std::string archive(const std::vector<Member>& members, const char* signature = " MASTERBIN 1.0  ") {
  std::string a(signature, 16);
  put16(&a, static_cast<uint16_t>(members.size()));
  put16(&a, 0);
  // Data begins after the last row: at 20 + 26 = 46 with one member, at 98 with three.
  uint32_t at = static_cast<uint32_t>(20 + 26 * members.size());
  for (const Member& m : members) {
    std::string name = m.name;
    // Short names are filled with NULs, while a name of 12 characters leaves no room for one.
    name.resize(12, '\0');
    a += name;
    put16(&a, 0);
    // The size field has 16 bits, so a member must stay below 65536 bytes.
    put16(&a, static_cast<uint16_t>(m.data.size()));
    put16(&a, 0);
    put32(&a, at);
    put32(&a, 0);
    at += static_cast<uint32_t>(m.data.size());
  }
  for (const Member& m : members) a += m.data;
  return a;
}

// A text table: groups of texts.
std::string text_table(const std::vector<std::vector<std::string>>& groups) {
  // The table holds a group count, one offset per group to that group's index, the indexes with
  // one offset per text, and the NUL-ended texts. Offsets are 16-bit and count from the table's
  // start. With groups of 2 and 3 texts the head takes 6 bytes and the indexes 10: the groups'
  // indexes stand at 6 and 10, and the first text at 16.
  std::string index_part, texts;
  uint32_t head = static_cast<uint32_t>(2 + 2 * groups.size());
  uint32_t index_bytes = 0;
  for (const auto& g : groups) index_bytes += static_cast<uint32_t>(2 * g.size());
  std::string t;
  put16(&t, static_cast<uint16_t>(groups.size()));
  uint32_t index_at = head, text_at = head + index_bytes;
  for (const auto& g : groups) {
    put16(&t, static_cast<uint16_t>(index_at));
    for (const std::string& s : g) {
      put16(&index_part, static_cast<uint16_t>(text_at));
      texts += s + '\0';
      text_at += static_cast<uint32_t>(s.size() + 1);
    }
    index_at += static_cast<uint32_t>(2 * g.size());
  }
  return t + index_part + texts;
}

// The search variables are emptied so that a directory from the caller's environment cannot supply
// a file the test did not write.
struct Archive : FilesTest {
  void SetUp() override {
    FilesTest::SetUp();
    env("QRNLOAD", "");
    env("LOADPATH", "");
    env("QRNPATH", "");
    env("PATH", "");
  }

  static int32_t load(const char* name, std::string* out, int32_t size) {
    // Eight spare bytes filled with 0xEE follow the size given to BINLOAD; the first of them must
    // still be 0xEE afterwards. A result of 0 leaves the text empty.
    std::vector<uint8_t> buffer(static_cast<size_t>(size) + 8, 0xEE);
    int32_t n = CORE(BINLOAD)(name, buffer.data(), &size);
    out->assign(reinterpret_cast<char*>(buffer.data()), n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(buffer[static_cast<size_t>(size)], 0xEE) << "nothing past the buffer";
    return n;
  }
};

}  // namespace

TEST_F(Archive, MembersAreLoadedByNameAndTooBigOnesRefused) {
  write_bytes(at("QNQRNBIN.BIN"), archive({{"BRKBIN.BIN", "break menu"},
                                           {"ABCDEFGH.BIN", "twelve"},
                                           {"QNAUTDAT.BIN", std::string(300, 'q')}}));
  std::string got;
  EXPECT_EQ(load("BRKBIN.BIN", &got, 100), 10);
  EXPECT_EQ(got, "break menu");
  EXPECT_NE(penvir::MASTERBIN_HANDLE.get(), 0) << "the archive stays open";
  EXPECT_EQ(load("abcdefgh.bin", &got, 100), 6) << "a name of 12 characters, given in lower case";
  EXPECT_EQ(got, "twelve");
  EXPECT_EQ(load("BRKBIN.BIN   trailing words", &got, 10), 10) << "exactly the buffer's size";
  testing::internal::CaptureStdout();
  // The member has 10 bytes, so a buffer of 9 is refused outright, with a message and the result
  // 0, instead of receiving a shortened copy.
  EXPECT_EQ(load("BRKBIN.BIN", &got, 9), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Bin File Is Too Big For Buffer"), std::string::npos) << out;
  EXPECT_EQ(penvir::MASTERBIN_HANDLE.get(), 0) << "closed after a refusal";
  // A size of 300 needs both bytes of the size field.
  EXPECT_EQ(load("QNAUTDAT.BIN", &got, 300), 300) << "opened again on the next look-up";
}

TEST_F(Archive, LooseFilesAndMissingOnes) {
  write_bytes(at("QNQRNBIN.BIN"), archive({{"BRKBIN.BIN", "from archive"}}));
  write_bytes(at("BRKBIN.BIN"), "loose");
  write_bytes(at("QNVTBIN.BIN"), "loose terminal table");
  std::string got;
  // The lengths tell the sources apart: "from archive" has 12 characters, "loose" has 5.
  EXPECT_EQ(load("BRKBIN.BIN", &got, 100), 12) << "the archive comes first";
  EXPECT_EQ(load("QNVTBIN.BIN", &got, 100), 20);
  EXPECT_EQ(got, "loose terminal table");
  // Unlike an archive member, a loose file too long for the buffer is cut: 6 of its 20 bytes
  // arrive.
  EXPECT_EQ(load("QNVTBIN.BIN", &got, 6), 6) << "a loose file fills the buffer";
  testing::internal::CaptureStdout();
  EXPECT_EQ(load("NOWHERE.BIN", &got, 100), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: Missing NOWHERE.BIN"), std::string::npos) << out;
}

TEST_F(Archive, ADamagedArchiveGivesAMessageNotACrash) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
  };
  std::string good = archive({{"BRKBIN.BIN", "break menu"}});
  std::string wrong_signature = archive({{"BRKBIN.BIN", "break menu"}}, " MASTERBIN 1.1  ");
  // Thirty bytes hold the head and just 10 of the first row's 26.
  std::string short_directory = good.substr(0, 30);
  std::string too_many = good;
  // Byte 16 is the low byte of the count. The case asks for OTHER.BIN so that the search passes
  // the one real row; 40 rows would need 1060 bytes, and the file has 56.
  too_many[16] = 40;  // 40 members claimed, one present
  std::string offset_past_end = good;
  // This is the top byte of the row's 32-bit data offset, which turns 46 into 0x7F00002E.
  offset_past_end[20 + 18 + 3] = '\x7f';
  std::string truncated_data = good.substr(0, good.size() - 3);
  const Case cases[] = {
      {"signature", wrong_signature, "BRKBIN.BIN"},
      {"short directory", short_directory, "BRKBIN.BIN"},
      {"too many members", too_many, "OTHER.BIN"},
      {"offset past the end", offset_past_end, "BRKBIN.BIN"},
      {"truncated data", truncated_data, "BRKBIN.BIN"},
      {"empty file", "", "BRKBIN.BIN"},
  };
  for (const Case& c : cases) {
    // Forgets the handle of the previous round, so that the look-up opens the archive just
    // written.
    penvir::MASTERBIN_HANDLE.put(0);
    write_bytes(at("QNQRNBIN.BIN"), c.bytes);
    std::string got;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load(c.name, &got, 100), 0) << c.what;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("ERROR: Missing ") + c.name), std::string::npos) << c.what << ": " << out;
    // With a loose file of that name, it is used instead.
    write_bytes(at(c.name), "loose");
    // The loose file is removed at the end of the round; left in place, it would answer the next
    // case's first look-up, which expects 0.
    EXPECT_EQ(load(c.name, &got, 100), 5) << c.what;
    EXPECT_EQ(got, "loose") << c.what;
    ::unlink(at(c.name).c_str());
  }
}

TEST_F(Archive, TextTables) {
  std::string table = text_table({{"first", "second"}, {"ALPHA", "BETA", "GAMMA"}});
  uint16_t sel = mem::alloc(static_cast<uint32_t>(table.size()));
  farptr fp = mkfp(sel, 0);
  std::memcpy(mem::at(fp, static_cast<uint32_t>(table.size())), table.data(), table.size());
  int16_t group = 0, length = 8;
  uint8_t out[12];
  // Joins the return code and the text in one string, so that a single comparison checks both. The
  // buffer is filled with # beforehand to make unwritten characters visible.
  auto get = [&](int16_t g, int16_t item, int16_t len) {
    std::memset(out, '#', sizeof out);
    int32_t rc = CORE(BINGETX)(&g, &item, &len, out);
    return std::to_string(rc) + ":" + std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len));
  };
  EXPECT_EQ(get(1, 1, 8), "2:        ") << "no table yet";
  // With group 0 the second argument is the far pointer to the table to use, not an item number.
  EXPECT_EQ(CORE(BINGETX)(&group, &fp, &length, out), 0);
  EXPECT_EQ(get(1, 2, 8), "0:second  ");
  EXPECT_EQ(get(2, 3, 3), "0:GAM") << "a shorter length copies only that much";
  EXPECT_EQ(get(2, 1, 10), "0:ALPHA     ");
  EXPECT_EQ(get(3, 1, 4), "2:    ") << "a group past the count";
  // The failed request before this one dropped the table, so even a group that was read earlier
  // now gives 2 and blanks.
  EXPECT_EQ(get(1, 1, 4), "2:    ") << "and the table is gone";
  // A table whose offsets point outside it.
  std::string bad = table;
  // Low byte of the first group's index offset: 6 becomes 240, far outside the 46 bytes of the
  // table.
  bad[2] = '\xF0';
  std::memcpy(mem::at(fp, static_cast<uint32_t>(bad.size())), bad.data(), bad.size());
  // Hands the table over again, since the failed request dropped it.
  CORE(BINGETX)(&group, &fp, &length, out);
  EXPECT_EQ(get(1, 1, 4), "2:    ");
}

TEST_F(Archive, PresetTextsComeFromThePresetTable) {
  // AUTSEG reads the first group and AUTSCR the ninth, so the table needs nine groups; the seven
  // between them stay empty.
  std::vector<std::vector<std::string>> groups(9);
  groups[0] = {"SEG ONE", "SEG TWO"};
  groups[8] = {"SCREEN", std::string(90, 'W')};
  write_bytes(at("QNQRNBIN.BIN"), archive({{"QNAUTDAT.BIN", text_table(groups)}}));
  auto preget = [](const char* name, int32_t n) {
    uint8_t buffer[100];
    int16_t len = -1;
    CORE(PREGET)(&n, Ntm(name, ""), buffer, &len);
    return std::string(reinterpret_cast<char*>(buffer), len > 0 ? static_cast<size_t>(len) : 0);
  };
  // Number 0 gives the same text as number 1.
  EXPECT_EQ(preget("AUTSEG", 0), "SEG ONE");
  EXPECT_EQ(preget("AUTSEG", 1), "SEG ONE");
  EXPECT_EQ(preget("AUTSEG", 2), "SEG TWO");
  EXPECT_EQ(preget("AUTSCR", 1), "SCREEN");
  EXPECT_EQ(preget("AUTSCR", 2), std::string(80, 'W')) << "at most 80 characters";
}
