// The key-map compiler: the bytes of a small map, the shipped source, and
// the sources it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fileio.h"
#include "kbcomp.h"
#include "qn/term_keymap.h"

namespace {

using namespace qn::tools;
namespace km = qn::term::keymap;

// Takes a whole entry with its NULs, from the extended or the plain table, so a comparison also
// covers the unused tail. The expected strings show an entry of ten bytes.
std::string entry_text(const KeyMap& m, bool extended, uint32_t index) {
  const uint8_t* e = m.bytes.data() + (extended ? km::EXTENDED : km::PLAIN) + index * km::ENTRY;
  return std::string(reinterpret_cast<const char*>(e), km::ENTRY);
}

}  // namespace

TEST(KeyMaps, ASmallMapsBytes) {
  // The two maps use each form of definition: quoted characters, named controls, hexadecimal
  // bytes, an empty definition, a function name and the grey keys. The blanks around the C-End
  // line test that the margins do not count.
  const KeyMapResult r = compile_key_maps(
      "# a comment\n"
      "[ONE.KB2]\n"
      "F1 = <Esc> 'O' 'P'\n"
      "  C-End = 'b' 'y' 'e' <CR>   \n"
      "Alt5 =\n"
      "AltQ = HELP\n"
      "F2 = H7F H80 <SP> ''' <DEL>\n"
      "Grey <4a:2d> = <Esc> 'O' 'm'\n"
      "Grey <e0:0d> = END\n"
      "[TWO.KB2 like ONE.KB2]\n"
      "F1 = 'x'\n"
      "Grey <4a:2d> = 'z'\n");
  // The streamed text is evaluated only when the assertion fails, so errors.front() is not called
  // on an empty list.
  ASSERT_TRUE(r.ok()) << r.errors.front().line << ": " << r.errors.front().text;
  ASSERT_EQ(r.maps.size(), 2u);
  const KeyMap& one = r.maps[0];
  EXPECT_EQ(one.name, "ONE.KB2");
  ASSERT_EQ(one.bytes.size(), km::BYTES);
  // The length 10 is given because the literal holds NULs; without it the string would end after
  // "OP".
  EXPECT_EQ(entry_text(one, true, 59), std::string("\x1bOP\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(entry_text(one, true, 117), std::string("bye\r\0\0\0\0\0\0", 10)) << "C-End no longer ends";
  EXPECT_EQ(entry_text(one, true, 124), std::string(10, '\0')) << "Alt5 sends nothing";
  // A function is stored as 0x7f in the first byte and its code in the last, with zeros between.
  // HELP is 0x78, or 120, the same code that the untouched Alt1 entry holds below.
  EXPECT_EQ(entry_text(one, true, 16), std::string("\x7f\0\0\0\0\0\0\0\0\x78", 10)) << "AltQ is HELP";
  // Here 0x7f is an ordinary byte. The zero in the last byte tells this from a function, which is
  // why a definition may have at most nine bytes.
  EXPECT_EQ(entry_text(one, true, 60), std::string("\x7f\x80 '\x7f\0\0\0\0\0", 10));
  // The initial tables under the lines: Alt1 still HELP, 'a' sends 'a'.
  EXPECT_EQ(entry_text(one, true, 120)[9], 120);
  EXPECT_EQ(entry_text(one, false, 'a')[0], 'a');
  EXPECT_EQ(entry_text(one, false, 127)[0], 0);
  // Grey keys in order from plain index 256; the table ends with 0.
  const uint8_t grey[12] = {0x2D, 0x4A, 0x00, 0x01, 0x0D, 0xE0, 0x01, 0x01, 0, 0, 0, 0};
  // A grey key takes four bytes: the second number of its name, the first number, and a 16-bit
  // plain index with the low byte first. So <4a:2d> gives 2D 4A 00 01, index 256, and <e0:0d>
  // gives 0D E0 01 01, index 257.
  EXPECT_EQ(std::memcmp(one.bytes.data() + km::GREY, grey, sizeof grey), 0);
  EXPECT_EQ(entry_text(one, false, 256), std::string("\x1bOm\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(entry_text(one, false, 257), std::string("\x7f\0\0\0\0\0\0\0\0\x75", 10));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(one.bytes.data() + km::PATH)), "ONE.KB2");
  // A map like another: its lines over a copy, its own path.
  const KeyMap& two = r.maps[1];
  // The new definition replaces the whole entry: nothing of the three bytes copied from ONE.KB2 is
  // left behind the x.
  EXPECT_EQ(entry_text(two, true, 59), std::string("x\0\0\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(entry_text(two, false, 256), std::string("z\0\0\0\0\0\0\0\0\0", 10)) << "the grey key keeps its place";
  // Redefining a copied grey key must not add a second row, so this table is the same as in the
  // first map.
  EXPECT_EQ(std::memcmp(two.bytes.data() + km::GREY, grey, sizeof grey), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(two.bytes.data() + km::PATH)), "TWO.KB2");
}

TEST(KeyMaps, RefusedSources) {
  std::string fifty;
  for (int i = 1; i <= 50; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Grey <%02x:30> = 'a'\n", i);
    fifty += line;
  }
  const struct {
    const char* what;
    std::string source;
    int line;
    const char* says;
  } cases[] = {
      {"an unknown key", "[A.KB2]\nF13 = 'a'\n", 2, "unknown key name F13"},
      {"a character key", "[A.KB2]\n'a' = 'b'\n", 2, "unknown key name 'a'"},
      {"an unnamed extended number", "[A.KB2]\nExt_H0 = 'b'\n", 2, "unknown key name Ext_H0"},
      {"an unknown function", "[A.KB2]\nF1 = HALP\n", 2, "unknown function name or token HALP"},
      {"a function among bytes", "[A.KB2]\nF1 = 'a' HELP\n", 2, "unknown function name or token HELP"},
      {"an unknown control", "[A.KB2]\nF1 = <Escape>\n", 2, "unknown control name <Escape>"},
      {"a NUL byte", "[A.KB2]\nF1 = H00\n", 2, "unknown function name or token H00"},
      {"ten bytes", "[A.KB2]\nF1 = '0' '1' '2' '3' '4' '5' '6' '7' '8' '9'\n", 2, "is 10 bytes; at most 9"},
      {"a bad grey code", "[A.KB2]\nGrey 4a2d = 'a'\n", 2, "unknown key name Grey 4a2d"},
      {"fifty grey keys", "[A.KB2]\n" + fifty, 51, "more than 49 grey keys"},
      {"a key twice", "[A.KB2]\nF1 = 'a'\nF1 = 'b'\n", 3, "key F1 is defined twice"},
      {"a line before a map", "F1 = 'a'\n", 1, "a key line before the first map"},
      {"no equals sign", "[A.KB2]\nF1 'a'\n", 2, "a key line is KEY = definition"},
      {"a map twice", "[A.KB2]\n[A.KB2]\n", 2, "map A.KB2 is defined twice"},
      {"like an unknown map", "[A.KB2 like B.KB2]\n", 1, "map B.KB2 is not defined above"},
      {"a name without .KB2", "[VT100.KB1]\n", 1, "ending .KB2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyMapResult r = compile_key_maps(c.source);
    ASSERT_FALSE(r.ok());
    // No map is handed over after an error, not even one that was complete before the faulty line.
    EXPECT_TRUE(r.maps.empty());
    EXPECT_EQ(r.errors.front().line, c.line);
    EXPECT_NE(r.errors.front().text.find(c.says), std::string::npos) << r.errors.front().text;
  }
  // Nine bytes are a definition.
  EXPECT_TRUE(compile_key_maps("[A.KB2]\nF1 = '1' '2' '3' '4' '5' '6' '7' '8' '9'\n").ok());
}

TEST(KeyMaps, TheShippedSourceGivesTheSevenMaps) {
  const auto source = read_file(KEYMAPS_SOURCE);
  ASSERT_TRUE(source);
  // The view points into the buffer of source, which has to stay alive while the compiler reads
  // it.
  const KeyMapResult r = compile_key_maps(std::string_view(reinterpret_cast<const char*>(source->data()), source->size()));
  ASSERT_TRUE(r.ok()) << r.errors.front().line << ": " << r.errors.front().text;
  // Joining the names lets one comparison check their number, spelling and order. Each name is
  // followed by a blank, the last one too.
  std::string names;
  for (const KeyMap& m : r.maps) {
    names += m.name + " ";
    EXPECT_EQ(m.bytes.size(), km::BYTES);
  }
  EXPECT_EQ(names, "VT100.KB2 TELNET.KB2 AEA3174.KB2 AS400.KB2 SIM3278.KB2 DATALYNX.KB2 7171.KB2 ");
}
