// The field editor, the Kermit transfer menu and the request block it
// fills, the message window, trim_right and session_path, driven through
// ZRAHOST's scripted keyboard and read back from its cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/dosname.h"
#include "qn/kermit_request.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"
#include "qn/term_ui.h"
#include "qn/zrahost.h"

using namespace qn::term;

namespace {

// One queued keystroke as a scan code and a character. Keys that have no character carry 0 there,
// so the editor can only tell Home from End by the scan code.
struct Key {
  uint8_t scan, character;
};
// The editor reports its ending key as scan code times 256 plus character: kEnter gives 0x1C0D and
// kEsc gives 0x011B. kCr has the same character as kEnter but scan code 0, and exists to show that
// it still comes back as 0x1C0D.
constexpr Key kEnter{0x1C, 0x0D}, kEsc{0x01, 0x1B}, kTab{0x0F, 0x09}, kHome{0x47, 0}, kEnd{0x4F, 0},
    kLeft{0x4B, 0}, kRight{0x4D, 0}, kUp{0x48, 0}, kDown{0x50, 0}, kDel{0x53, 0}, kIns{0x52, 0},
    kBackspace{0x0E, 0x08}, kSpace{0x39, 0x20}, kPgDn{0x51, 0}, kCr{0x00, 0x0D};

// Keys go into the keyboard queue before the code under test starts, so a script must contain the
// key that ends the editor or the menu.
void type(const std::vector<Key>& keys) {
  for (const Key& k : keys) qn::zra::type_key(k.scan, k.character, 0);
}

// Every character gets the same scan code 0x10, so what is taken depends on the character alone.
// The cast keeps bytes such as 0x81 from turning negative where char is signed.
void type_text(const std::string& s) {
  for (char c : s) qn::zra::type_key(0x10, static_cast<uint8_t>(c), 0);
}

std::string cells(int row, int column, int n) { return qn::zra::row_text(row).substr(static_cast<size_t>(column), static_cast<size_t>(n)); }

// The screen, the keyboard queue, the session record and the transfer fields are global, so each
// test starts from the state that SetUp builds.
class Ui : public ::testing::Test {
 protected:
  // Runs once for the suite. QRNLOAD is set in DOS form before the text tables are loaded, and a
  // failed load stops the suite here instead of in every later comparison with text().
  static void SetUpTestSuite() {
    ::setenv("QRNLOAD", qn::dos::to_dos(QUARN_DIR).c_str(), 1);
    qn::ui::set_quiet(true);
    ASSERT_EQ(load_text_tables(), 0);
  }
  // The name fields are blank-padded to 95 characters with a zero at index 95, the same layout the
  // field editor is tested with. The menu test also calls this directly between its cases.
  void SetUp() override {
    qn::zra::reset();
    set_session_record(nullptr);
    set_terminal_window(0);
    TransferFields& f = transfer_fields();
    f.operation = f.ctrl_z = f.file_type = 0;
    std::memset(f.local_name, ' ', 95);
    std::memset(f.remote_name, ' ', 95);
    f.local_name[95] = f.remote_name[95] = 0;
  }
};

}  // namespace

TEST_F(Ui, FieldEditorEdits) {
  struct Case {
    const char* what;
    std::string before;  // padded with blanks to the maximum
    int max, width, insert;
    std::vector<Key> keys;  // typed after `typed`
    std::string typed;
    std::vector<Key> after;
    std::string buffer;  // without trailing blanks
    uint16_t result;
    // The insert flag goes in and out through a pointer: Ins turns 0 into 1, and the caller sees
    // the new value after the editor ends.
    int insert_after;
  };
  const std::string n94(94, 'N'), n40 = std::string(20, 'A') + std::string(20, 'B');
  // The limit cases differ by mode. With 94 characters in a field of 95 an insert is refused, but
  // an overwrite at the end is taken and makes 95. On a full field, typing "xy" at the end
  // replaces the last character twice, leaving Y.
  const Case cases[] = {
      {"letters upper-cased", "", 95, 25, 0, {}, "abc", {kEnter}, "ABC", 0x1C0D, 0},
      {"CR alone ends as Enter", "X", 95, 25, 0, {}, "", {kCr}, "X", 0x1C0D, 0},
      {"Esc ends", "X", 95, 25, 0, {}, "", {kEsc}, "X", 0x011B, 0},
      {"Tab, Up and Down end", "X", 95, 25, 0, {}, "", {kTab}, "X", 0x0F09, 0},
      {"Up ends", "X", 95, 25, 0, {}, "", {kUp}, "X", 0x4800, 0},
      {"Down ends", "X", 95, 25, 0, {}, "", {kDown}, "X", 0x5000, 0},
      {"the cursor starts after the text: typing appends", "AB", 95, 25, 0, {}, "c", {kEnter}, "ABC", 0x1C0D, 0},
      {"Home then overwrite", "ABC", 95, 25, 0, {kHome}, "x", {kEnter}, "XBC", 0x1C0D, 0},
      {"Home then insert", "ABC", 95, 25, 1, {kHome}, "x", {kEnter}, "XABC", 0x1C0D, 1},
      {"Ins toggles insert mode", "ABC", 95, 25, 0, {kHome, kIns}, "x", {kEnter}, "XABC", 0x1C0D, 1},
      {"Backspace at the end", "ABC", 95, 25, 0, {kBackspace}, "", {kEnter}, "AB", 0x1C0D, 0},
      {"Backspace at 0 does nothing", "ABC", 95, 25, 0, {kHome, kBackspace}, "", {kEnter}, "ABC", 0x1C0D, 0},
      {"Del under the cursor", "ABC", 95, 25, 0, {kHome, kRight, kDel}, "", {kEnter}, "AC", 0x1C0D, 0},
      {"Del at the end does nothing", "ABC", 95, 25, 0, {kDel}, "", {kEnter}, "ABC", 0x1C0D, 0},
      {"Right stops at the end of the text", "AB", 95, 25, 0, {kHome, kRight, kRight, kRight}, "z", {kEnter}, "ABZ",
       0x1C0D, 0},
      {"Left then overwrite", "ABC", 95, 25, 0, {kLeft}, "z", {kEnter}, "ABZ", 0x1C0D, 0},
      {"insert refused at 94 of 95", n94, 95, 25, 1, {kEnd}, "x", {kEnter}, n94, 0x1C0D, 1},
      {"overwrite taken at the end of 94", n94, 95, 25, 0, {kEnd}, "x", {kEnter}, n94 + "X", 0x1C0D, 0},
      {"End on a full buffer: the last character overwritten", n94 + "N", 95, 25, 0, {kEnd}, "x", {kEnter}, n94 + "X",
       0x1C0D, 0},
      {"nothing taken past the maximum", n94 + "N", 95, 25, 0, {kEnd}, "xy", {kEnter}, n94 + "Y", 0x1C0D, 0},
      {"characters 0xE0, 0x81 and controls are ignored", "A", 95, 25, 0, {{0x10, 0xE0}}, "\x81\x01", {kEnter}, "A",
       0x1C0D, 0},
      {"a blank and 0x80 are taken", "A", 95, 25, 0, {}, " \x80", {kEnter}, "A \x80", 0x1C0D, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qn::zra::reset();
    // One byte more than the maximum, for the closing zero, which is checked again after the edit.
    std::vector<char> buffer(static_cast<size_t>(c.max) + 1, ' ');
    std::memcpy(buffer.data(), c.before.data(), c.before.size());
    buffer[static_cast<size_t>(c.max)] = 0;
    // The queue is read in order, so this sequence fixes the scenario: cursor keys first, then the
    // text, then the key that ends the edit.
    type(c.keys);
    type_text(c.typed);
    type(c.after);
    int insert = c.insert;
    EXPECT_EQ(field_edit(buffer.data(), c.max, c.width, 5, 10, 0x1F, &insert), c.result);
    std::string got(buffer.data(), static_cast<size_t>(c.max));
    while (!got.empty() && got.back() == ' ') got.pop_back();
    // The field is blank-padded, so trailing blanks are dropped before comparing. A case that
    // checks a typed blank therefore needs something after it, as in "A \x80".
    EXPECT_EQ(got, c.buffer);
    EXPECT_EQ(insert, c.insert_after);
    EXPECT_EQ(buffer[static_cast<size_t>(c.max)], 0) << "nothing written at the maximum";
    // A key left over would mean that the editor ended before the intended last key.
    EXPECT_EQ(qn::zra::keys_waiting(), 0u);
    EXPECT_FALSE(qn::zra::cursor_visible());
  }
}

// The field is 25 columns wide but shows at most 24 characters of a long name once the cursor is
// at the end, because the last column stays free for the cursor.
TEST_F(Ui, EndOnALongNameShowsItsLast24Characters) {
  std::vector<char> buffer(96, ' ');
  const std::string name = std::string(20, 'A') + "BCDEFGHIJKLMNOPQRSTU";  // 40 characters
  std::memcpy(buffer.data(), name.data(), name.size());
  buffer[95] = 0;
  type({kEnd});
  // A typed letter after End lands after the last character, so the
  // window then shows the name's last 23 and the letter.
  type_text("z");
  type({kEnter});
  int insert = 0;
  // The window after End alone: drawn before the next key is read.
  EXPECT_EQ(field_edit(buffer.data(), 95, 25, 3, 2, 0x07, &insert), 0x1C0D);
  EXPECT_EQ(std::string(buffer.data(), 41), name + "Z");
  // The text is now 41 characters, so its last 24 start at index 17: 23 characters of the name,
  // the Z, and the free column.
  EXPECT_EQ(cells(3, 2, 25), name.substr(17) + "Z" + " ");

  qn::zra::reset();
  // Copying 41 bytes puts a blank over the Z from the first edit, so the text is 40 characters
  // again and its last 24 start at index 16.
  std::memcpy(buffer.data(), (name + " ").data(), 41);
  type({kEnd, kEsc});
  EXPECT_EQ(field_edit(buffer.data(), 95, 25, 3, 2, 0x07, &insert), 0x011B);
  EXPECT_EQ(cells(3, 2, 25), name.substr(16) + " ");
}

// Each case drives the menu with keys alone, then checks both what is drawn and the block built
// from the fields, so a value that is shown but not stored is caught.
TEST_F(Ui, TheMenuStepsItsValuesAndFillsTheRequestBlock) {
  struct Case {
    const char* what;
    std::vector<Key> keys;  // ended by End, which leaves the menu
    std::string local, remote;
    uint8_t data_bits;
    const char* shown_operation;
    uint16_t operation;
    uint8_t binary;
    uint16_t ctrl_z, parity;
  };
  // The fields run operation, Ctrl-Z, file type, local name, remote name, and moving past either
  // end wraps round. Up from the operation thus reaches the remote name, and Tab from there
  // returns to the operation. The operation itself cycles UPLOAD, DOWNLOAD, FINISH in both
  // directions.
  const Case cases[] = {
      {"as it opens", {}, "", "", 8, "  UPLOAD", kreq::SEND, 0, 0, 0},
      {"Right once: DOWNLOAD", {kRight}, "", "", 8, "DOWNLOAD", kreq::GET, 0, 0, 0},
      {"Space twice: FINISH", {kSpace, kSpace}, "", "", 8, "  FINISH", kreq::FINISH, 0, 0, 0},
      {"Right three times: UPLOAD again", {kRight, kRight, kRight}, "", "", 8, "  UPLOAD", kreq::SEND, 0, 0, 0},
      {"Left from UPLOAD: FINISH", {kLeft}, "", "", 8, "  FINISH", kreq::FINISH, 0, 0, 0},
      {"Ctrl-Z on, BINARY, 7 data bits", {kDown, kRight, kTab, kLeft}, "", "", 7, "  UPLOAD", kreq::SEND, 1, 1, 1},
      {"Up to the remote name, Tab back to the operation", {kUp, kTab, kRight}, "", "", 8, "DOWNLOAD", kreq::GET, 0,
       0, 0},
      {"PgDn to the remote name, Down back to the operation", {kPgDn, kDown, kLeft}, "", "", 8, "  FINISH",
       kreq::FINISH, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qn::zra::reset();
    // The fields keep their values after the menu closes, and the fixture runs SetUp only once per
    // test, so without this call a case would start from the previous one's choices. It also
    // clears the session record, so the new record must be installed after it.
    SetUp();
    std::vector<uint8_t> record(qn::termrec::BYTES, 0);
    // Parity in the request comes from the record, not from a menu field: 7 data bits give 1 and 8
    // give 0.
    qn::termrec::DATA_BITS.set(record.data(), c.data_bits);
    set_session_record(record.data());
    type(c.keys);
    type({kEnd});
    transfer_menu_run();
    EXPECT_EQ(qn::zra::keys_waiting(), 0u);
    // Field 0 at row 4 + 3, column 20 + 29.
    EXPECT_EQ(cells(7, 49, 8), c.shown_operation);
    // The 192 bytes behind the block are twice 96, the size of a name field with its closing zero.
    // Their address is passed as the second argument.
    const uint16_t sel = qn::mem::alloc(kreq::kBytes + 192);
    fill_transfer_request(qn::mkfp(sel, 0), qn::mkfp(sel, kreq::kBytes));
    const uint8_t* b = qn::mem::at(qn::mkfp(sel, 0), kreq::kBytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 2), "/K");
    // Operation, Ctrl-Z and parity are 16-bit words in the block, while the binary flag is a
    // single byte.
    EXPECT_EQ(qn::ldu16(b + kreq::kOperation), c.operation);
    EXPECT_EQ(b[kreq::kBinary], c.binary);
    EXPECT_EQ(qn::ldu16(b + kreq::kCtrlZ), c.ctrl_z);
    EXPECT_EQ(qn::ldu16(b + kreq::kParity), c.parity);
    qn::mem::free(sel);
  }
}

TEST_F(Ui, TheMenuEditsTheNamesInUpperCaseAndTheBlockCarriesThem) {
  qn::zra::reset();
  // Three Tabs lead from the operation past Ctrl-Z and file type to the local name.
  type({kTab, kTab, kTab});
  type_text("local.txt");
  type({kTab});
  type_text("remote.txt");
  type({kTab});  // back to field 0
  // Right changes the operation from UPLOAD to DOWNLOAD, which is why the block must hold GET.
  type({kRight, kEnd});
  transfer_menu_run();
  // The window's frame from the first text list, the names in their fields.
  EXPECT_EQ(cells(4, 20, 39), text(0, 0));
  EXPECT_EQ(cells(11, 22, 25), "LOCAL.TXT                ");
  EXPECT_EQ(cells(13, 22, 25), "REMOTE.TXT               ");
  // The current field is highlighted (15 on 4), the others normal (7 on 1).
  EXPECT_EQ(qn::zra::cell(7, 49) >> 8, 0x4F);
  // The high byte of a cell is its attribute, background in the upper four bits: 7 on 1 is 0x17.
  EXPECT_EQ(qn::zra::cell(8, 54) >> 8, 0x17);
  EXPECT_EQ(qn::zra::cell(4, 20) >> 8, 0x17);
  const uint16_t sel = qn::mem::alloc(kreq::kBytes + 192);
  fill_transfer_request(qn::mkfp(sel, 0), qn::mkfp(sel, kreq::kBytes));
  const uint8_t* b = qn::mem::at(qn::mkfp(sel, 0), kreq::kBytes);
  std::string_view local, remote;
  // The block holds far addresses of the names, not the names. The texts come back without the
  // field's blank padding, and the views are compared before the memory is freed.
  ASSERT_TRUE(qn::mem::text_at(qn::ldu32(b + kreq::kLocalName), &local));
  ASSERT_TRUE(qn::mem::text_at(qn::ldu32(b + kreq::kRemoteName), &remote));
  EXPECT_EQ(local, "LOCAL.TXT");
  EXPECT_EQ(remote, "REMOTE.TXT");
  EXPECT_EQ(qn::ldu16(b + kreq::kOperation), kreq::GET);
  qn::mem::free(sel);
}

TEST_F(Ui, TheMenuAndTheMessageWindowTakeTheCallersColours) {
  // A caller's archive block with its own colours.
  const uint16_t sel = qn::mem::alloc(600);
  uint8_t* block = qn::mem::at(qn::mkfp(sel, 0), 600);
  // The pairs all differ, so a colour taken from the wrong pair shows up in the attribute: menu 3
  // on 4 must give 0x43, and box 2 on 0 must give 0x02.
  block[archive::BOX_FOREGROUND] = 2;  block[archive::BOX_BACKGROUND] = 0;
  block[archive::TEXT_FOREGROUND] = 6; block[archive::TEXT_BACKGROUND] = 5;
  block[archive::MENU_FOREGROUND] = 3; block[archive::MENU_BACKGROUND] = 4;
  block[archive::HIGHLIGHT_FOREGROUND] = 1; block[archive::HIGHLIGHT_BACKGROUND] = 2;
  std::vector<uint8_t> record(qn::termrec::BYTES, 0);
  qn::termrec::ARCHIVE_BLOCK.set(record.data(), qn::mkfp(sel, 0));
  set_session_record(record.data());
  type({kEnd});
  transfer_menu_run();
  EXPECT_EQ(qn::zra::cell(4, 20) >> 8, 0x43);
  EXPECT_EQ(qn::zra::cell(7, 49) >> 8, 0x29) << "highlight with intensity";
  qn::zra::reset();
  EXPECT_EQ(message_window("HELLO"), 0) << "no terminal window: no key awaited";
  EXPECT_EQ(qn::zra::cell(8, 19) >> 8, 0x02);
  // Text is drawn with intensity, which adds 8 to the foreground: 6 on 5 becomes 0x5E. Column 37
  // is the H, since (80 - 5) / 2 rounds down to 37.
  EXPECT_EQ(qn::zra::cell(12, 37) >> 8, 0x5E);
  EXPECT_EQ(qn::termrec::TRANSFER_RESULT.get(record.data()), 3);
  // The record and the block it points to both end with this test, so the global pointer is
  // dropped first.
  set_session_record(nullptr);
  qn::mem::free(sel);
}

TEST_F(Ui, TheMessageWindowIsCentredAndWaitsForAKeyWhenTheWindowIsShown) {
  set_terminal_window(1);
  // The key must be queued before the call, because message_window waits for it. Only the
  // character is returned, unlike field_edit, whose result includes the scan code.
  qn::zra::type_key(0x1E, 'a', 0);
  EXPECT_EQ(message_window("NO LOCAL FILE NAME GIVEN"), 'a');
  EXPECT_EQ(cells(8, 19, 41), text(1, 0));
  EXPECT_EQ(cells(16, 19, 41), text(1, 8));
  EXPECT_EQ(cells(12, 28, 24), "NO LOCAL FILE NAME GIVEN");
  EXPECT_EQ(cells(12, 19, 1), std::string(1, text(1, 4)[0])) << "the window's frame beside the text";
}

TEST(TextRoutines, TrimRightAndSessionPath) {
  struct Trim { const char* in; const char* out; };
  // trim_right works on a writable copy. It cuts blanks and control whitespace at the end only,
  // and a text of nothing else becomes empty.
  for (const Trim t : {Trim{"ABC  \t\r\n\v\f", "ABC"}, Trim{"  A B  ", "  A B"}, Trim{"", ""}, Trim{" \t", ""}}) {
    std::string s = t.in;
    std::vector<char> b(s.begin(), s.end());
    b.push_back(0);
    EXPECT_STREQ(trim_right(b.data()), t.out) << t.in;
  }
  EXPECT_EQ(trim_right(nullptr), nullptr);

  struct PathCase { const char* dir; const char* name; const char* out; };
  // A backslash is added unless the directory already ends in one or in a colon. A name with its
  // own drive or directory is used as it stands, and an empty directory adds nothing.
  const PathCase cases[] = {
      {"C:\\DATA", "X.TXT", "C:\\DATA\\X.TXT"},
      {"C:\\", "X.TXT", "C:\\X.TXT"},
      {"C:", "X.TXT", "C:X.TXT"},
      {"C:\\DATA\\", "X.TXT", "C:\\DATA\\X.TXT"},
      {"C:\\DATA", "D:X.TXT", "D:X.TXT"},
      {"C:\\DATA", "SUB\\X.TXT", "SUB\\X.TXT"},
      {"", "X.TXT", "X.TXT"},
  };
  std::vector<uint8_t> record(qn::termrec::BYTES, 0);
  set_session_record(record.data());
  for (const PathCase& c : cases) {
    // Clearing the whole field removes the tail of a longer earlier directory and supplies the
    // closing zero, which the copy below leaves out.
    std::memset(record.data() + qn::termrec::WORKING_DIRECTORY, 0, qn::termrec::WORKING_DIRECTORY_BYTES);
    std::memcpy(record.data() + qn::termrec::WORKING_DIRECTORY, c.dir, std::strlen(c.dir));
    char out[260];
    EXPECT_TRUE(session_path(out, sizeof out, c.name));
    EXPECT_STREQ(out, c.out) << c.dir << " + " << c.name;
  }
  // A path that does not fit the output is refused, not cut.
  std::memcpy(record.data() + qn::termrec::WORKING_DIRECTORY, "C:\\DATA", 8);
  // The joined path "C:\DATA\X.TXT" needs 13 characters and a zero, so 10 bytes cannot hold it.
  char small[10];
  EXPECT_FALSE(session_path(small, sizeof small, "X.TXT"));
  EXPECT_STREQ(small, "");
  set_session_record(nullptr);
}
