// The key maps: translation through the tables, what a key sends and
// echoes, the shipped maps, damaged map files, the working map at END, and
// the key-map editor driven by typed keys (redefine, save, load, list).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/dosname.h"
#include "qn/msgbox.h"
#include "qn/qwterm.h"
#include "qn/term_keymap.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"
#include "qn/zrahost.h"
#include "temp_dir.h"

using namespace qn::term;
namespace km = qn::term::keymap;

namespace {

// The fake line: what the tables sent.
std::string g_sent;
int16_t fake_puts(const char* t) {
  g_sent += t;
  return 0;
}
void fake_putc(int16_t b) { g_sent.push_back(static_cast<char>(b)); }
int16_t quiet_line() { return 0; }

enum : uint16_t { SHIFT = 0x0001, CTRL = 0x0004, ALT = 0x0008 };
struct Key {
  uint8_t scan, character;
  uint16_t shift;
};
constexpr Key kF1{0x3B, 0, 0}, kF2{0x3C, 0, 0}, kF3{0x3D, 0, 0}, kF4{0x3E, 0, 0}, kF5{0x3F, 0, 0},
    kF9{0x43, 0, 0}, kF10{0x44, 0, 0}, kEnd{0x4F, 0, 0}, kCR{0x1C, '\r', 0}, kAltA{0x1E, 0, ALT};
void type(const std::vector<Key>& keys) {
  for (const Key& k : keys) qn::zra::type_key(k.scan, k.character, k.shift);
}
void type_text(const std::string& s) {
  for (char c : s) qn::zra::type_key(c == '\r' ? 0x1C : 0x10, static_cast<uint8_t>(c), 0);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
std::string read_text(const std::string& path) {
  const std::vector<uint8_t> b = read_bytes(path);
  return {b.begin(), b.end()};
}
void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool screen_has(const std::string& t) {
  for (int r = 0; r < 25; ++r)
    if (qn::zra::row_text(r).find(t) != std::string::npos) return true;
  return false;
}

std::vector<uint8_t> initial() {
  std::vector<uint8_t> m(km::BYTES, 0);
  km::initial_tables(m.data());
  return m;
}

class KeyMap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    for (const char* v : {"QRNPATH", "QRNEX"}) ::unsetenv(v);
    ::setenv("QRNLOAD", qn::dos::to_dos(QUARN_DIR).c_str(), 1);
    qn::ui::set_quiet(true);
    qn::zra::reset();
    set_session_record(nullptr);
    ASSERT_EQ(load_text_tables(), 0);
    *slot(PUTS) = qn::code::of(&fake_puts);
    *slot(PUTC) = qn::code::of(&fake_putc);
    *slot(BUFCNT) = qn::code::of(&quiet_line);
    g_sent.clear();
    vt_init();
    vt_put_string("\x1b[0m\x1b[H\x1b[2J");
    keymap_init();
    std::memset(key_tables() + km::PATH, 0, km::PATH_BYTES);
    record_.assign(qn::termrec::BYTES, 0);
  }
  void TearDown() override {
    set_session_record(nullptr);
    ASSERT_EQ(::chdir(old_cwd_), 0);
  }
  qn::test::TempDir dir_{"qwterm-keymap-"};
  char old_cwd_[4096];
  std::vector<uint8_t> record_;
};

}  // namespace

TEST_F(KeyMap, TranslationAndWhatAKeySends) {
  // A grey key of the map, then the rules for the rest.
  uint8_t* map = key_tables();
  map[km::GREY] = 0x2D, map[km::GREY + 1] = 0x4A, map[km::GREY + 2] = 0x02, map[km::GREY + 3] = 0x01;  // 4A2D -> 258
  std::memcpy(km::entry(map, false, 258), "\x1bOm", 3);
  std::memcpy(km::entry(map, true, 72), "\x1b[A", 3);
  std::memcpy(km::entry(map, true, 59), "\x1bOP", 3);
  struct Case {
    uint16_t key;
    uint16_t index;
    bool extended;
    const char* sent;
  } cases[] = {
      {0x4A2D, 258, false, "\x1bOm"},    // listed grey key: its plain entry, not its character
      {0x0C2D, '-', false, "-"},         // the same character from the top row
      {768, 0, false, ""},               // Ctrl+2: index 0 (a NUL byte, sent below)
      {0x1E61, 'a', false, "a"},
      {0x0084, 0x84, false, "\xe4"},     // below 256: the character, translated
      {0x1071, 'q', false, "q"},
      {0x48E0, 72, true, "\x1b[A"},      // 224 as character: extended
      {0x4800, 72, true, "\x1b[A"},
      {0x3B00, 59, true, "\x1bOP"},
      {0x4400, 68, true, ""},            // F10: an empty entry sends nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const KeyIndex k = translate_key(c.key);
    EXPECT_EQ(k.index, c.index);
    EXPECT_EQ(k.extended, c.extended);
    g_sent.clear();
    uint8_t function = 0xFF;
    const int16_t result = send_key(c.key, &function);
    EXPECT_EQ(function, 0);
    if (c.key == 768) {
      EXPECT_EQ(g_sent, std::string(1, '\0'));
      EXPECT_EQ(result, 1);
    } else {
      EXPECT_EQ(g_sent, c.sent);
      EXPECT_EQ(result, c.sent[0] ? 1 : 0);
    }
  }
  // The send translation table: 128-175 and four more.
  const std::pair<int, int> pairs[] = {{128, 199}, {143, 197}, {144, 201}, {159, 159}, {160, 225},
                                       {175, 187}, {225, 223}, {230, 181}, {241, 177}, {253, 178},
                                       {127, 127}, {176, 176}, {255, 255}, {65, 65}};
  for (auto [from, to] : pairs) EXPECT_EQ(send_translation(static_cast<uint8_t>(from)), to) << from;
}

TEST_F(KeyMap, LocalEchoShowsTypedTextAndCursorKeysButNotPfKeys) {
  ASSERT_TRUE(keymap_load_type(0));
  qn::termrec::LOCAL_ECHO.set(record_.data(), 1);
  set_session_record(record_.data());
  send_key(0x1E61, nullptr);  // 'a'
  EXPECT_EQ(qn::zra::row_text(0).substr(0, 2), "a ");
  send_key(0x1C0D, nullptr);  // CR: shown with LF after it
  EXPECT_EQ(vt_view().cursor, 0x0100);
  g_sent.clear();
  send_key(0x3B00, nullptr);  // F1: ESC O P, not echoed
  EXPECT_EQ(g_sent, "\x1bOP");
  EXPECT_EQ(vt_view().cursor, 0x0100);
  EXPECT_EQ(vt_view().parser_state, 0);
  // Up is echoed (the cursor goes up a row) and in cursor-key application
  // mode sent as ESC O A.
  vt_put_string("\x1b[5;1H");
  g_sent.clear();
  send_key(0x4800, nullptr);
  EXPECT_EQ(g_sent, "\x1b[A");
  EXPECT_EQ(vt_view().cursor >> 8, 3);
  vt_put_string("\x1b[?1h");
  g_sent.clear();
  send_key(0x4800, nullptr);
  EXPECT_EQ(g_sent, "\x1bOA");
  // The table keeps its own form.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(km::entry(key_tables(), true, 72))), "\x1b[A");
  vt_put_string("\x1b[?1l");
  // Without local echo nothing reaches the screen.
  qn::termrec::LOCAL_ECHO.set(record_.data(), 0);
  const std::string row = qn::zra::row_text(2);
  vt_put_string("\x1b[3;1H");
  send_key(0x1062, nullptr);
  EXPECT_EQ(qn::zra::row_text(2), row);
}

TEST_F(KeyMap, InitialTablesAndLocalFunctionKeys) {
  const uint8_t* map = key_tables();
  for (uint32_t i = 0; i < km::PLAIN_ENTRIES; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(map[i * km::ENTRY], i % 256 == 127 ? 0 : i % 256);
  }
  // Each default key runs its function, e.g. Ctrl+PrtScr nothing at all.
  for (const km::LocalFunction& f : km::kLocal) {
    const uint8_t* e = km::entry(key_tables(), true, f.key);
    EXPECT_TRUE(km::is_function(e)) << f.name;
    EXPECT_EQ(e[9], f.code) << f.name;
  }
  uint8_t function = 0;
  EXPECT_EQ(send_key(0x7200, &function), 0);
  EXPECT_EQ(function, km::PRINTER);
  EXPECT_EQ(g_sent, "");
  // A map that makes Ctrl+End text sends the text instead of ending.
  std::memcpy(km::entry(key_tables(), true, 117), "bye\r", 5);
  EXPECT_EQ(send_key(0x7500, &function), 1);
  EXPECT_EQ(function, 0);
  EXPECT_EQ(g_sent, "bye\r");
}

TEST_F(KeyMap, EveryShippedMapIs6060BytesLoadsAndSendsItsTypesHostKeys) {
  const struct {
    int type;
    const char* file;
  } maps[] = {{0, "VT100.KB2"}, {14, "TELNET.KB2"}, {1, "SIM3278.KB2"}, {2, "DATALYNX.KB2"},
              {3, "7171.KB2"}, {5, "AEA3174.KB2"}, {6, "AS400.KB2"}};
  for (const auto& m : maps) {
    SCOPED_TRACE(m.file);
    EXPECT_EQ(std::filesystem::file_size(std::string(QUARN_DIR) + "/" + m.file), km::BYTES);
    keymap_init();
    ASSERT_TRUE(keymap_load_type(static_cast<int16_t>(m.type)));
    EXPECT_EQ(keymap_type(), m.type);
    EXPECT_TRUE(keymap_changed());
    EXPECT_STREQ(reinterpret_cast<const char*>(key_tables() + km::PATH), m.file);
    EXPECT_FALSE(screen_has(text(4, 51)));
    // Every extended key and grey key that sends text sends a host key of
    // the type, a VT keypad key or a cursor key.
    int host_keys = 0;
    auto check = [&](const uint8_t* e, const std::string& name) {
      if (km::is_function(e) || e[0] == 0) return;
      const std::string sent(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), km::ENTRY));
      const bool keypad = sent.size() == 3 && sent.compare(0, 2, "\x1bO") == 0 &&
                          std::string("PQRSwxymtuvlqrsMpn").find(sent[2]) != std::string::npos;
      const bool cursor = sent.size() == 3 && sent.compare(0, 2, "\x1b[") == 0 && sent[2] >= 'A' && sent[2] <= 'D';
      if (host_key_name(m.type, e)) ++host_keys;
      EXPECT_TRUE(host_key_name(m.type, e) || keypad || cursor) << name;
    };
    for (uint32_t i = 0; i < km::EXTENDED_ENTRIES; ++i)
      check(km::entry(key_tables(), true, i), km::extended_name(static_cast<int>(i)));
    for (uint32_t g = 0; key_tables()[km::GREY + 4 * g] | key_tables()[km::GREY + 4 * g + 1]; ++g) {
      const uint16_t index = static_cast<uint16_t>(key_tables()[km::GREY + 4 * g + 2] | key_tables()[km::GREY + 4 * g + 3] << 8);
      check(km::entry(key_tables(), false, index), "grey " + std::to_string(g));
    }
    EXPECT_GE(host_keys, 8);
    // The defaults hold: Alt+1 is HELP, Ctrl+End END.
    EXPECT_EQ(km::entry(key_tables(), true, 120)[9], km::HELP);
    EXPECT_EQ(km::entry(key_tables(), true, 117)[9], km::END);
  }
}

TEST_F(KeyMap, AMapFileThatIsNotExactlyAMapKeepsTheInitialTables) {
  ::setenv("QRNLOAD", qn::dos::to_dos(dir_.path()).c_str(), 1);
  std::vector<uint8_t> good = initial();
  std::memcpy(km::entry(good.data(), true, 59), "XYZ", 3);
  std::memcpy(good.data() + km::PATH, "TEMP.KB2", 8);
  std::vector<uint8_t> no_nul = good;
  std::memset(no_nul.data() + km::PATH, 'A', km::PATH_BYTES);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool present;
  } cases[] = {{"missing", {}, false},
               {"empty", {}, true},
               {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), true},
               {"one byte long", longer, true},
               {"a path with no NUL", no_nul, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "TEMP.KB2");
    if (c.present) write_bytes(dir_ / "TEMP.KB2", c.bytes);
    qn::zra::reset();
    keymap_init();
    qn::zra::type_key(0x39, ' ', 0);  // the key the message waits for
    EXPECT_FALSE(keymap_load_type(9));
    EXPECT_EQ(qn::zra::keys_waiting(), 0u);
    EXPECT_EQ(std::memcmp(key_tables(), initial().data(), km::PATH), 0);
    EXPECT_FALSE(keymap_changed());
  }
  // The screen it showed, read before the key is taken.
  qn::zra::reset();
  std::filesystem::remove(dir_ / "TEMP.KB2");
  std::string row9, row11;
  static std::string* r9 = &row9;
  static std::string* r11 = &row11;
  qn::zra::set_window_app_hook([] {
    if (r9->empty()) {
      *r9 = qn::zra::row_text(9);
      *r11 = qn::zra::row_text(11);
      qn::zra::type_key(0x39, ' ', 0);
    }
  });
  EXPECT_FALSE(keymap_load_type(9));
  qn::zra::set_window_app_hook(nullptr);
  const std::string message = std::string(text(4, 51)) + " TEMP.KB2, " + text(4, 52);
  EXPECT_EQ(row9.substr((80 - message.size()) / 2, message.size()), message) << row9;
  EXPECT_EQ(row11.substr(29, std::strlen(text(4, 53))), text(4, 53));
  EXPECT_TRUE(qn::zra::row_text(9).find_first_not_of(' ') == std::string::npos) << "the screen is cleared";
  // The exact map loads; the working map is no change to save again.
  write_bytes(dir_ / "TEMP.KB2", good);
  EXPECT_TRUE(keymap_load_type(9));
  EXPECT_EQ(std::memcmp(key_tables(), good.data(), km::BYTES), 0);
  EXPECT_FALSE(keymap_changed());
}

TEST_F(KeyMap, EndSavesTheWorkingMapOnlyWhenItChanged) {
  uint8_t function = 0;
  send_key(0x7500, &function);  // Ctrl+End with the initial tables
  EXPECT_EQ(function, km::END);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TEMP.KB2"));
  ASSERT_TRUE(keymap_load_type(0));
  send_key(0x7500, &function);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "TEMP.KB2"));
  const std::vector<uint8_t> written = read_bytes(dir_ / "TEMP.KB2");
  ASSERT_EQ(written.size(), km::BYTES);
  EXPECT_EQ(std::memcmp(written.data(), key_tables(), km::BYTES), 0);
}

TEST_F(KeyMap, EditorRedefinesSavesReloadsAndLists) {
  ASSERT_TRUE(keymap_load_type(0));
  const std::string f6(reinterpret_cast<const char*>(km::entry(key_tables(), true, 64)), km::ENTRY);
  // F2, the key F5, nine characters: the definition ends by itself.
  type({kF2, kF5});
  type_text("abcdefghi");
  // F2 on F6 with F9 after five keys: unchanged.
  type({kF2, {0x40, 0, 0}});
  type_text("vwxyz");
  type({kF9});
  // F2 on Alt+1 (a local function) and on a character key: refused.
  type({kF2, {0x78, 0, ALT}, kF2, {0x1E, 'a', 0}});
  // F4: a name typed up to "." is saved with .KB2 after it.
  type({kF4});
  type_text("MYMAP.x");
  // F3: a listing with byte values.
  type({kF3});
  type_text("LIST\ry");
  type({kEnd});
  const std::vector<uint8_t> before_screen = [] {
    std::vector<uint8_t> c;
    for (int r = 0; r < 25; ++r)
      for (int k = 0; k < 80; ++k) c.push_back(static_cast<uint8_t>(qn::zra::cell(r, k)));
    return c;
  }();
  uint8_t function = 0;
  send_key(0x1E00, &function);  // Alt+A runs the editor
  EXPECT_EQ(function, km::EDITOR);
  EXPECT_EQ(qn::zra::keys_waiting(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(km::entry(key_tables(), true, 63)), 10),
            std::string("abcdefghi\0", 10));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(km::entry(key_tables(), true, 64)), km::ENTRY), f6)
      << "F6 kept its entry";
  EXPECT_EQ(km::entry(key_tables(), true, 120)[9], km::HELP);
  EXPECT_EQ(key_tables()['a' * km::ENTRY], 'a');
  // The screen is back as it was.
  for (int r = 0, i = 0; r < 25; ++r)
    for (int k = 0; k < 80; ++k, ++i) ASSERT_EQ(static_cast<uint8_t>(qn::zra::cell(r, k)), before_screen[static_cast<size_t>(i)]);

  const std::vector<uint8_t> saved = read_bytes(dir_ / "MYMAP.KB2");
  ASSERT_EQ(saved.size(), km::BYTES);
  EXPECT_EQ(std::memcmp(saved.data(), key_tables(), km::PATH), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(saved.data() + km::PATH), "MYMAP.KB2");

  // The listing's line formats.
  const std::string listing = read_text(dir_ / "LIST.KB1");
  EXPECT_NE(listing.find("\n;*   '7'\nGrey= <47:37> | <Esc>  'O'    'w'    \n              |  1B     4F     77    \n"),
            std::string::npos);
  EXPECT_NE(listing.find("\nKey= 'A'   | 'A'    \n     41    |  41    \n           | "), std::string::npos);
  EXPECT_NE(listing.find("\nKey= <Esc> | <Esc>  \n     1B    |  1B    \n           | "), std::string::npos);
  EXPECT_NE(listing.find("\nKey= ^A    | <SOH>  "), std::string::npos);
  EXPECT_NE(listing.find("\nKey= F5       | 'a'    'b'    'c'    'd'    'e'    'f'    'g'    'h'    'i'    "
                         "\n      3F      |  61     62     63     64     65     66     67     68     69    \n              | "),
            std::string::npos);
  EXPECT_NE(listing.find(std::string("\nKey= Alt1     | ") + text(4, 41) + "  HELP\n      78      |  7F     78    "),
            std::string::npos);
  EXPECT_NE(listing.find("\nKey= Ext_H0   | "), std::string::npos);
  EXPECT_NE(listing.find("\nKey= HFC   | HFC    "), std::string::npos);
  EXPECT_EQ(listing.find("\nKey= HFD "), std::string::npos) << "plain keys stop at 252";

  // F5 into fresh tables gives the same tables back; the typed name is
  // the current map path.
  keymap_init();
  type({kF5});
  type_text("MYMAP\r");
  type({kEnd});
  keymap_editor();
  EXPECT_EQ(std::memcmp(key_tables(), saved.data(), km::PATH), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(key_tables() + km::PATH), "MYMAP.KB2");
  EXPECT_TRUE(keymap_changed());
}

TEST_F(KeyMap, FileNamesAreCutAtTheDotAndFitThePath) {
  struct Case {
    std::string typed;
    bool done;
    std::string name;
  } cases[] = {
      {"ABC\r", true, "ABC.KB2"},
      {"AB.CD\r", true, "AB.KB2"},
      {"ABX\bC\r", true, "ABC.KB2"},
      {"\b\bA\r", true, "A.KB2"},
      {"AB\x1b", false, ""},
      {std::string(300, 'N') + "\r", true, std::string(255, 'N') + ".KB2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 20));
    qn::zra::reset();
    for (char ch : c.typed) qn::zra::type_key(ch == '\b' ? 0x0E : ch == '\x1b' ? 0x01 : 0x10, static_cast<uint8_t>(ch), 0);
    char out[kPathBytes + 16];
    std::memset(out, 'z', sizeof out);
    const bool done = read_file_name(16, 45, ".KB2", out, sizeof out);
    EXPECT_EQ(done, c.done);
    if (done) {
      EXPECT_EQ(std::string(out), c.name);
      EXPECT_LT(std::strlen(out), kPathBytes);
    }
  }
  // A name too long for the file system: the save fails with its message
  // and changes nothing.
  type({kF4});
  type_text(std::string(300, 'L') + "\r");
  static bool seen = false;
  seen = false;
  qn::zra::set_window_app_hook([] {
    if (qn::zra::keys_waiting()) return;
    seen = screen_has(text(4, 39));
    qn::zra::type_key(0x4F, 0, 0);
  });
  const std::vector<uint8_t> before(key_tables(), key_tables() + km::BYTES);
  keymap_editor();
  qn::zra::set_window_app_hook(nullptr);
  EXPECT_TRUE(seen);
  EXPECT_EQ(std::memcmp(before.data(), key_tables(), km::BYTES), 0);
}

TEST_F(KeyMap, TheDefinitionsScreenNamesTheKeypadAndTheDefinedKeys) {
  ASSERT_TRUE(keymap_load_type(0));
  static std::vector<std::string> pages;
  pages.clear();
  qn::zra::set_window_app_hook([] {
    if (qn::zra::keys_waiting()) return;
    std::string page;
    for (int r = 0; r < 25; ++r) page += qn::zra::row_text(r) + "\n";
    pages.push_back(page);
    qn::zra::type_key(0x39, ' ', 0);
  });
  uint8_t function = 0;
  send_key(0x7800, &function);  // Alt+1: HELP
  qn::zra::set_window_app_hook(nullptr);
  EXPECT_EQ(function, km::HELP);
  ASSERT_GE(pages.size(), 2u);
  const std::string& first = pages.front();
  EXPECT_NE(first.find(std::string(text(4, 54))), std::string::npos);
  EXPECT_NE(first.find("Gold"), std::string::npos);
  EXPECT_NE(first.find("F1"), std::string::npos);
  EXPECT_NE(first.find(std::string("Alt1     --> ") + text(4, 0)), std::string::npos);
  EXPECT_NE(first.find(std::string(text(4, 55)) + " " + text(4, 42) + ", " + text(4, 56)), std::string::npos);
  std::string all;
  for (const std::string& p : pages) all += p;
  EXPECT_NE(all.find("Home     --> Find VT Key"), std::string::npos);
  EXPECT_NE(all.find("F2       --> PF2 VT Key"), std::string::npos);
  EXPECT_NE(pages.back().find(std::string(text(4, 58)) + " " + text(4, 42)), std::string::npos);
}

TEST_F(KeyMap, TheScriptIsTypedThroughTheTablesWithTheEnterSequences) {
  const struct {
    int family;
    std::string script, sent;
  } cases[] = {
      // An empty line sends CR alone; a TAB is sent, a form feed is not.
      {0, "ab\n\n\tc\fd\n", "ab\r\r\tcd\r"},
      // Characters go through the send translation table.
      {0, "\x84\n", "\xe4\r"},
      // Block-mode terminals: the enter sequence first and after every
      // eighth line break.
      {1, "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "\x1bOM\r1\r2\r3\r4\r5\r6\r7\r8\r\x1bOM\r9\r"},
      {2, "x\n", "\x1bOmx\r"},
      {4, "x", "\x1bL\x1bOMx"},
      {5, "x", "\x1bOMx"},
      {6, "x", "\x1bOMx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    std::ofstream(dir_ / "TABLEMUR.QEX", std::ios::binary) << c.script;
    g_sent.clear();
    script_request({}, c.family);
    EXPECT_EQ(script_state(), 1);
    for (int i = 0; i < 1000 && script_state() != 0; ++i)
      if (const uint8_t ch = script_character()) send_key(ch, nullptr);
    EXPECT_EQ(script_state(), 0);
    EXPECT_EQ(g_sent, c.sent);
  }
  // No script: its message, a key awaited, the keyboard again.
  std::filesystem::remove(dir_ / "TABLEMUR.QEX");
  qn::zra::type_key(0x39, ' ', 0);
  script_request({}, 0);
  EXPECT_EQ(script_character(), 0);
  EXPECT_EQ(script_state(), 0);
  EXPECT_EQ(qn::zra::keys_waiting(), 0u);
  EXPECT_TRUE(screen_has(text(2, 17)));
}
