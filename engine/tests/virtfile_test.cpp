// In-core files: the stacked-command file's compressed records, plain
// records, block chains, the spill file when memory runs out, the size
// limits, seeking, and the name-based entries.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/envir.h"
#include "qn/core_memory.h"
#include "qn/recio.h"
#include "qn/virtfile.h"

using namespace qn;
using namespace qn::test;

namespace {

// Each helper wraps one engine entry whose arguments all go by address. Outputs are preset to
// values the test would notice, such as an rc of 1 or an id of -1, so a call that leaves them
// untouched shows up as a failure.
struct Virtual : FilesTest {
  std::string tmp;

  // TMPDIR points to a directory other than the current one, so a test can tell a spill file in
  // tmp from a file wrongly left in dir.
  void SetUp() override {
    FilesTest::SetUp();
    tmp = files_dir();
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }

  // Looks the table up by symbol in the loaded module, so the tests inspect the very bytes the
  // engine updates.
  static uint8_t* vftab() {
    return static_cast<uint8_t*>(mod::sym(mod::load("QNCORE"), "_VFTAB"));
  }
  // Identifiers count from 1: id 1 is at offset 0 and id 2 one entry further. An id of 0, which
  // open gives on refusal, would point before the table and must not be passed.
  static uint8_t* ventry(int16_t id) { return vftab() + (id - 1) * vf::kEntryBytes; }

  static int16_t open(const char* name, int16_t mode) {
    int16_t id = -1;
    CORE(VIRTOP)(name, &mode, &id);
    return id;
  }
  static int16_t write(int16_t id, const std::string& rec) {
    int16_t len = static_cast<int16_t>(rec.size()), rc = 1;
    CORE(VIRTWT)(&id, &len, reinterpret_cast<const uint8_t*>(rec.data()), &rc);
    return rc;
  }
  // The buffer of 300 bytes exceeds the longest record accepted, 255. On a nonzero rc the length
  // must be 0 and *rec keeps its old value, so callers must test the result first.
  static bool read(int16_t id, std::string* rec) {
    uint8_t buffer[300];
    int16_t len = -1, rc = -1;
    CORE(VIRTRD)(&id, &len, buffer, &rc);
    if (rc != 0) {
      EXPECT_EQ(len, 0);
      return false;
    }
    rec->assign(reinterpret_cast<char*>(buffer), len);
    return true;
  }
  // Reads from the current position to the first nonzero rc, so a refused record and the end of
  // the file look the same here. The cap of 5000 stops a reader that never reports an end.
  static std::vector<std::string> read_all(int16_t id) {
    std::vector<std::string> out;
    std::string r;
    while (out.size() < 5000 && read(id, &r)) out.push_back(r);
    return out;
  }
  static void close(int16_t id) {
    int16_t rc = 1;
    CORE(VIRTCL)(&id, &rc);
  }

  // Files in a directory.
  static std::vector<std::string> files_in(const std::string& d) {
    // A directory that cannot be opened gives an empty list, just as an empty one does. The order
    // is whatever readdir gives, so compare names only when a single file is expected.
    std::vector<std::string> out;
    if (DIR* dd = ::opendir(d.c_str())) {
      while (dirent* e = ::readdir(dd))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      ::closedir(dd);
    }
    return out;
  }

  // Takes every block of the core pool but the room for n in-core blocks.
  static void leave_room_for(int n) {
    // Keeps the offset of each full-size piece, because FRECOR needs it, with the same size, to
    // give the piece back.
    std::vector<int32_t> held;
    for (;;) {
      int32_t size = vf::kAllocBytes, co = 0, rc = 1;
      CORE(GETCOR)(&size, &co, &rc);
      if (rc != 0) break;
      held.push_back(co);
    }
    // Without this pass the remainder could still serve smaller requests. These pieces are not
    // recorded and stay taken, so only the n blocks released below become available.
    for (;;) {  // what is left in smaller pieces
      int32_t size = 32, co = 0, rc = 1;
      CORE(GETCOR)(&size, &co, &rc);
      if (rc != 0) break;
    }
    // A failed ASSERT leaves this helper only; the calling test runs on.
    ASSERT_GE(held.size(), static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      int32_t size = vf::kAllocBytes, rc = 1;
      CORE(FRECOR)(&size, &held[k], &rc);
      ASSERT_EQ(rc, 0);
    }
  }

  // Pads the command to column 80 and puts the state after it: "RUN" with a state of 22 bytes
  // makes a record of 102. A command longer than 80 characters would be cut.
  static std::string stack_record(const std::string& command, const std::string& state) {
    std::string r = command;
    r.resize(80, ' ');
    return r + state;
  }
};

}  // namespace

TEST_F(Virtual, StackedCommandsAreStoredCompressedAndReadBackWhole) {
  int16_t id = open("QRNSTACK.FTM", vf::WRITE);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(vf::COMPRESSED.get(ventry(id)), 1);
  std::string run = stack_record("RUN", std::string(22, 'S'));
  // No column is blank here, so there is nothing to squeeze out, and the Z in column 80 shows
  // whether the last column survives.
  std::string full(80, 'x');
  full[79] = 'Z';
  std::string mixed = stack_record("TABLE FILE CAR", "0123456789012345678901") ;
  // An M in column 51 leaves a run of blanks inside the command, which must come back at the same
  // width, not just the blanks at the end.
  mixed[50] = 'M';
  EXPECT_EQ(write(id, run), 0);
  // The 102-byte record moves the offset only to 28: 3 for the letters of RUN, 22 for the state
  // and 3 more. The 77 blanks take no room.
  EXPECT_EQ(vf::BLOCK_OFFSET.get(ventry(id)), 3 + 3 + 22);
  EXPECT_EQ(write(id, full), 0);
  EXPECT_EQ(write(id, mixed), 0);
  // Seven bytes with blanks at the end must come back as seven, neither padded to 80 columns nor
  // trimmed.
  EXPECT_EQ(write(id, "SHORT  "), 0);
  EXPECT_EQ(write(id, ""), 0);
  close(id);
  id = open("QRNSTACK.FTM", vf::READ);
  EXPECT_EQ(read_all(id), (std::vector<std::string>{run, full, mixed, "SHORT  ", ""}));
  EXPECT_TRUE(files_in(tmp).empty()) << "nothing went to disk";
}

TEST_F(Virtual, RecordsOverTheLimitsAreRefusedWithAMessage) {
  testing::internal::CaptureStdout();
  int16_t stack = open("QRNSTACK.FTM", vf::WRITE);
  EXPECT_EQ(write(stack, std::string(256, 'a')), 1);
  // 78 characters kept of the first 80 columns and 175 beyond make a
  // stored record longer than 255 bytes.
  EXPECT_EQ(write(stack, std::string(78, 'b') + "  " + std::string(175, 'c')), 1);
  EXPECT_EQ(write(stack, std::string(255, ' ')), 0) << "the blank columns go, so it fits";
  // Plain records have a limit one byte lower, 254, and unlike stacked ones may not be empty.
  int16_t table = open("TABLE.DAT", vf::WRITE);
  EXPECT_EQ(write(table, std::string(254, 'p')), 0);
  EXPECT_EQ(write(table, std::string(255, 'p')), 1);
  EXPECT_EQ(write(table, ""), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Record too long: 256 bytes for in-core file QRNSTACK.FTM"), std::string::npos) << out;
  // The message gives the length the caller passed, 78 + 2 + 175 = 255, although it is the stored
  // form that is too long.
  EXPECT_NE(out.find("Record too long: 255 bytes for in-core file QRNSTACK.FTM"), std::string::npos) << out;
  EXPECT_NE(out.find("Record too long: 255 bytes for in-core file TABLE.DAT"), std::string::npos) << out;
  EXPECT_NE(out.find("Empty record refused"), std::string::npos) << out;
  close(stack);
  close(table);
  // Reading back shows that a refused write leaves nothing behind: each file holds just the one
  // record it accepted.
  stack = open("QRNSTACK.FTM", vf::READ);
  EXPECT_EQ(read_all(stack), (std::vector<std::string>{std::string(255, ' ')}));
  table = open("TABLE.DAT", vf::READ);
  EXPECT_EQ(read_all(table), (std::vector<std::string>{std::string(254, 'p')}));
}

TEST_F(Virtual, ManyRecordsRunOverSeveralBlocks) {
  int16_t id = open("TABLE.DAT", vf::WRITE);
  std::vector<std::string> written;
  for (int k = 0; k < 400; ++k) {
    // Lengths run from 8 bytes (k = 0) to 99 (k = 359), so records do not fall evenly on block
    // boundaries.
    std::string r = "record " + std::to_string(k) + std::string(static_cast<size_t>(k % 90), '.');
    written.push_back(r);
    ASSERT_EQ(write(id, r), 0);
  }
  // Differing first and current blocks prove that the chain grew; otherwise the test would pass
  // without crossing a block.
  EXPECT_NE(vf::CURRENT_BLOCK.get(ventry(id)), vf::FIRST_BLOCK.get(ventry(id)));
  close(id);
  id = open("TABLE.DAT", vf::READ);
  EXPECT_EQ(read_all(id), written);
  // Seeking by record number, backwards and forwards.
  int32_t r = 250;
  int16_t whence = vf::TO_RECORD, rc = 1;
  // Record numbers count from 1, so after seeking to 250 the next read gives written[249]. The
  // file stands at its end here, which makes this a backward seek.
  EXPECT_EQ(CORE(VIRTSK)(&id, &r, &whence, &rc), 250);
  std::string got;
  ASSERT_TRUE(read(id, &got));
  EXPECT_EQ(got, written[249]);
  r = 3;
  CORE(VIRTSK)(&id, &r, &whence, &rc);
  ASSERT_TRUE(read(id, &got));
  EXPECT_EQ(got, written[2]);
}

TEST_F(Virtual, WhenMemoryRunsOutTheRestGoesToASpillFile) {
  testing::internal::CaptureStdout();
  leave_room_for(2);
  int16_t id = open("QRNSTACK.FTM", vf::WRITE);
  std::vector<std::string> written;
  for (int k = 0; k < 300; ++k) {
    std::string r = stack_record("EX PROC" + std::to_string(k), std::string(22, static_cast<char>('A' + k % 26)));
    written.push_back(r);
    // Every write must answer 0, including the one that finds no memory left: the move to disk is
    // not an error for the writer.
    ASSERT_EQ(write(id, r), 0) << k;
  }
  std::string out = testing::internal::GetCapturedStdout();
  const std::string message = " NOT ENOUGH MEMORY FOR IN-CORE QRNSTACK... GOING TO DISK...";
  size_t first = out.find(message.substr(1));
  EXPECT_NE(first, std::string::npos) << out;
  // Searching again from one past the first hit proves that the message is not repeated for each
  // spilled record.
  EXPECT_EQ(out.find(message.substr(1), first + 1), std::string::npos) << "shown once";
  EXPECT_EQ(vf::ON_DISK.get(ventry(id)), 1);

  // The spill file: in the temporary directory, under a random name,
  // for this user alone; none in the current directory.
  std::vector<std::string> spill = files_in(tmp);
  ASSERT_EQ(spill.size(), 1u);
  EXPECT_EQ(spill[0].substr(0, 2), "QN");
  EXPECT_EQ(spill[0].size(), 8u);
  // The entry holds the bare name, ended by a zero byte, without the directory.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ventry(id) + vf::SPILL_NAME)), spill[0]);
  struct stat st;
  ASSERT_EQ(::stat((tmp + "/" + spill[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(files_in(dir).empty());

  close(id);
  id = open("QRNSTACK.FTM", vf::READ);
  EXPECT_EQ(read_all(id), written) << "in-core records first, then the spilled ones";
  close(id);
  // Discarding the file removes its spill file.
  int16_t rc = 1;
  // Closing keeps the spill file, since the reading above still needed it; only discarding by name
  // deletes it.
  CORE(PRUNLD)(Ntm("QRNSTACK", "FTM"), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(files_in(tmp).empty());
}

// A damaged spill file: a plain record longer than a plain record may be
// is refused, never handed to a reader whose buffer holds 254 bytes.
TEST_F(Virtual, APlainSpillRecordLongerThanARecordMayBeIsRefused) {
  testing::internal::CaptureStdout();
  // With no block available the very first record goes to disk, which creates the spill file that
  // the cases overwrite.
  leave_room_for(0);
  int16_t id = open("TABLE.DAT", vf::WRITE);
  ASSERT_EQ(write(id, "FIRST"), 0);
  close(id);
  testing::internal::GetCapturedStdout();
  std::vector<std::string> spill = files_in(tmp);
  ASSERT_EQ(spill.size(), 1u);
  // A plain record on disk is a two-byte length, low byte first, and then its bytes: 02 00 "ok" is
  // a record of 2. The strings are built with explicit lengths because they contain zero bytes.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> records;  // what is read before the refusal or the end
  } cases[] = {
      {"254 bytes are a record", std::string("\xFE\0", 2) + std::string(254, 'p'), {std::string(254, 'p')}},
      {"255 bytes are refused", std::string("\xFF\0", 2) + std::string(255, 'q'), {}},
      {"a good record, then a long one", std::string("\x02\0ok\xFF\0", 6) + std::string(255, 'r'), {"ok"}},
  };
  // Each case replaces the whole spill file while the in-core file is closed, then opens it again
  // to read from the top.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(tmp + "/" + spill[0], c.bytes);
    id = open("TABLE.DAT", vf::READ);
    EXPECT_EQ(read_all(id), c.records);
    close(id);
  }
}

TEST_F(Virtual, NostackWritesTheStackStraightToDisk) {
  // This must be set before the file is opened, because the choice shows at once: the entry has no
  // first block.
  envir::NOSTACK.put(1);
  int16_t id = open("QRNSTACK.FTM", vf::WRITE);
  EXPECT_EQ(vf::FIRST_BLOCK.get(ventry(id)), 0u);
  EXPECT_EQ(write(id, stack_record("RUN", std::string(22, '1'))), 0);
  EXPECT_EQ(files_in(tmp).size(), 1u);
  close(id);
  // Other in-core files stay in memory.
  int16_t other = open("OTHER.DAT", vf::WRITE);
  EXPECT_NE(vf::FIRST_BLOCK.get(ventry(other)), 0u);
  id = open("QRNSTACK.FTM", vf::READ);
  std::string r;
  ASSERT_TRUE(read(id, &r));
  EXPECT_EQ(r, stack_record("RUN", std::string(22, '1')));
  EXPECT_FALSE(read(id, &r));
}

TEST_F(Virtual, AFileNeverWrittenEndsAtOnceAndStaleIdentifiersChangeNothing) {
  // Opening an unknown name for reading still gives a valid identifier; the end is reported by the
  // first read.
  int16_t id = open("EMPTY.DAT", vf::READ);
  ASSERT_NE(id, 0);
  std::string r;
  EXPECT_FALSE(read(id, &r));
  int16_t w = open("WRITTEN.DAT", vf::WRITE);
  close(w);
  w = open("WRITTEN.DAT", vf::READ);
  EXPECT_FALSE(read(w, &r)) << "opened for writing, closed with no record";
  close(w);
  EXPECT_EQ(write(w, "late"), 1) << "a closed file takes no record";
  int16_t zero = 0;
  EXPECT_EQ(write(zero, "none"), 1);
  EXPECT_EQ(open("", vf::WRITE), 0);
  EXPECT_EQ(open("MUCHTOOLONGNAME.DAT", vf::WRITE), 0);
}

TEST_F(Virtual, NamedTablesForOutsideModules) {
  Ntm name("MYTABLE", "QRNSQL");
  // A start of 1 begins the table and 0 adds to it, so the flag is cleared after the first row.
  int16_t start = 1, rc = -1;
  for (int k = 1; k <= 6; ++k) {
    std::string rec = "row " + std::to_string(k);
    int16_t len = static_cast<int16_t>(rec.size());
    CORE(PREPUT)(&start, name, reinterpret_cast<const uint8_t*>(rec.data()), &len, &rc);
    EXPECT_EQ(rc, 0);
    start = 0;
  }
  int16_t id = 0;
  CORE(GETENT)(Ntm("MYTABLE", "ACX"), &id);
  EXPECT_NE(id, 0) << "QRNSQL tables are kept as ACX";
  // Returns an empty string when no record n exists, as the length is then not positive.
  auto preget = [&](int32_t n) {
    uint8_t buffer[300];
    int16_t len = -1;
    CORE(PREGET)(&n, name, buffer, &len);
    return std::string(reinterpret_cast<char*>(buffer), len > 0 ? len : 0);
  };
  EXPECT_EQ(preget(5), "row 5");
  EXPECT_EQ(preget(3), "row 3") << "an earlier record starts again at the top";
  EXPECT_EQ(preget(4), "row 4");
  EXPECT_EQ(preget(9), "");
  // Writing goes on after the last record even after reading.
  std::string rec = "row 7";
  // The start flag is still 0 from the loop, so this row is added as the seventh instead of
  // beginning the table anew.
  int16_t len = 5;
  CORE(PREPUT)(&start, name, reinterpret_cast<const uint8_t*>(rec.data()), &len, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(preget(7), "row 7");
  EXPECT_EQ(preget(6), "row 6");
  // A name without an in-core file is read from disk.
  write_bytes(at("DISK.TXT"), "first\r\nsecond\r\n");
  uint8_t buffer[64];
  int32_t n = 2;
  len = -1;
  CORE(PREGET)(&n, Ntm("DISK", "TXT"), buffer, &len);
  // The length excludes both the carriage return and the line feed.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), len), "second");
  // Discarding under QRNSQL also removes the ACX entry, since both types name the same table.
  CORE(PRUNLD)(name, &rc);
  CORE(GETENT)(Ntm("MYTABLE", "ACX"), &id);
  EXPECT_EQ(id, 0);
}

TEST_F(Virtual, PresetTablesComeFromTheInstalledArchive) {
  auto preget = [&](const char* table, int32_t n) {
    uint8_t buffer[100];
    int16_t len = -1;
    CORE(PREGET)(&n, Ntm(table, ""), buffer, &len);
    return std::string(reinterpret_cast<char*>(buffer), len > 0 ? len : 0);
  };
  testing::internal::CaptureStdout();
  EXPECT_EQ(preget("AUTGEN", 2), "MODIFY FILE &FILE");
  EXPECT_EQ(preget("AUTCTL", 1), "ADD RECORDS");
  EXPECT_EQ(preget("AUTSCR", 3), "PRESS ESC TO LEAVE");
  EXPECT_EQ(preget("AUTSCR", 4), "") << "past the last text: the end of the table";
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown.find("Missing"), std::string::npos) << shown;
}

TEST_F(Virtual, TheStackedCommandFileThroughItsDdname) {
  std::string run = stack_record("RUN", std::string(22, 'S'));
  std::string table = stack_record("TABLE FILE CAR PRINT *", std::string(22, 'T'));
  for (const std::string& r : {run, table}) {
    int16_t len = static_cast<int16_t>(r.size()), rc = -1;
    CORE(PUTREC)(&len, Dd("QRNSTACK"), reinterpret_cast<const uint8_t*>(r.data()), &rc);
    EXPECT_EQ(rc, 0);
  }
  // The close ends the writing, so that the first GETREC starts at the first record.
  CORE(CLOSE)(Dd("QRNSTACK"), nullptr);
  std::vector<std::string> got;
  // Four tries for two records: the third should report the end, and the bound keeps a faulty
  // reader from looping forever.
  for (int k = 0; k < 4; ++k) {
    uint8_t buffer[102] = {};
    int16_t len = -1, rc = -1;
    CORE(GETREC)(&len, Dd("QRNSTACK"), buffer, &rc);
    if (rc != 0) {
      EXPECT_EQ(len, 0);
      break;
    }
    EXPECT_EQ(len, 102);
    got.emplace_back(reinterpret_cast<char*>(buffer), 102);
  }
  EXPECT_EQ(got, (std::vector<std::string>{run, table}));
  EXPECT_EQ(df::RECORD_LENGTH.get(df_entry(df::QRNSTACK)), 102) << "the definition is not changed by reading";
  EXPECT_TRUE(files_in(dir).empty()) << "no file in the current directory";
}

TEST_F(Virtual, PlainRecordsRoundTripThroughTheSpillFile) {
  testing::internal::CaptureStdout();
  leave_room_for(1);
  int16_t id = open("TABLE.DAT", vf::WRITE);
  std::vector<std::string> written;
  for (int k = 0; k < 100; ++k) {
    std::string r(150, static_cast<char>('a' + k % 26));
    // The fill letters repeat every 26 records, so a four-digit number from 1000 to 1099 makes
    // each record distinct and shows any change of order.
    r.replace(0, 4, std::to_string(1000 + k));
    r[149] = ' ';  // blanks at the end of a plain record are kept
    written.push_back(r);
    ASSERT_EQ(write(id, r), 0) << k;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(vf::ON_DISK.get(ventry(id)), 1);
  EXPECT_EQ(files_in(tmp).size(), 1u);
  close(id);
  id = open("TABLE.DAT", vf::READ);
  EXPECT_EQ(read_all(id), written);
  // Seeking into the spilled part.
  int32_t r = 90;
  int16_t whence = vf::TO_RECORD, rc = 1;
  CORE(VIRTSK)(&id, &r, &whence, &rc);
  std::string got;
  ASSERT_TRUE(read(id, &got));
  // Numbering runs on across memory and disk: record 90 is counted from the start of the file, not
  // from the start of the spilled part.
  EXPECT_EQ(got, written[89]);
}
