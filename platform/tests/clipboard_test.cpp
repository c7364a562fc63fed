// The clipboard: one owner at a time, text in either code page, and the
// desktop's clipboard shared through its tool when a display is there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qn/clipboard.h"
#include "qn/global.h"
#include "qn/mem.h"
#include "qn/win.h"
#include "temp_dir.h"

using namespace qn;

namespace {

// Binary mode keeps CR LF pairs as they are in the file; a file that cannot be opened gives an
// empty string, so a comparison fails instead of the read.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Clipboard, OneOwnerAtATimeAndTextConvertsBetweenTheCodePages) {
  // With neither display variable set the test stays off the real desktop's clipboard, which the
  // check of shared() confirms.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(clip::shared());
  EXPECT_FALSE(clip::set_text("x", clip::CF_TEXT)) << "only while open";
  ASSERT_TRUE(clip::open(1));
  EXPECT_FALSE(clip::open(2));
  ASSERT_TRUE(clip::empty());
  ASSERT_TRUE(clip::set_text("caf\x82 \xC4\r\n", clip::CF_OEMTEXT));  // e-acute and a box line in OEM
  std::string s;
  ASSERT_TRUE(clip::get_text(&s, clip::CF_TEXT));
  EXPECT_EQ(s, "caf\xE9 -\r\n") << "the box line has no ANSI form: its plain one";
  // The OEM text comes back byte for byte although its ANSI form lost the box line: the conversion
  // is made for the reader and does not replace what was stored.
  ASSERT_TRUE(clip::get_text(&s, clip::CF_OEMTEXT));
  EXPECT_EQ(s, "caf\x82 \xC4\r\n");
  ASSERT_TRUE(clip::close());
  EXPECT_TRUE(clip::open(2));
  clip::close();
}

TEST(Clipboard, TheDesktopsClipboardIsSharedThroughItsTool) {
  qn::test::TempDir temp("qnclip");
  const std::string dir = temp.path();
  // A clipboard tool of our own: -in keeps what it reads, -out gives it.
  std::string tool = dir + "/xclip";
  // The script looks at its joined arguments only for -in or -out, so the other options the caller
  // passes do not matter.
  std::ofstream(tool) << "#!/bin/sh\ncase \"$*\" in\n*-in*) cat > \"" << dir << "/sel\";;\n*-out*) cat \"" << dir
                      << "/sel\";;\nesac\n";
  chmod(tool.c_str(), 0755);
  // The directory goes in front of the old PATH, so this xclip is found before an installed one,
  // while the script can still find cat.
  setenv("PATH", (dir + ":" + std::getenv("PATH")).c_str(), 1);
  setenv("DISPLAY", ":77", 1);
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(clip::shared());

  ASSERT_TRUE(clip::open(1));
  clip::empty();
  ASSERT_TRUE(clip::set_text("caf\x82\r\n", clip::CF_OEMTEXT));
  clip::close();
  // The e-acute is byte 82 in the OEM page, U+00E9 in Unicode, and so C3 A9 in the file.
  EXPECT_EQ(read(dir + "/sel"), "caf\xC3\xA9\r\n") << "UTF-8 for the other programs";

  // Text another program put there, its lines ended by LF alone.
  std::ofstream(dir + "/sel", std::ios::binary) << "one\ntwo \xE2\x82\xAC\n";
  std::string s;
  ASSERT_TRUE(clip::open(1));
  ASSERT_TRUE(clip::get_text(&s, clip::CF_TEXT));
  clip::close();
  EXPECT_EQ(s, "one\r\ntwo \x80\r\n") << "the euro sign in ANSI, CR LF line ends";
}

namespace {

// Makes a global block with exactly these bytes. No NUL is added, so a caller that needs one must
// count it in the string.
uint16_t block_of(const std::string& bytes) {
  uint16_t h = global::alloc(global::GMEM_MOVEABLE, uint32_t(bytes.size()));
  std::memcpy(mem::ptr(global::lock(h), uint32_t(bytes.size())), bytes.data(), bytes.size());
  global::unlock(h);
  return h;
}

}  // namespace

TEST(Clipboard, SeveralFormatsAtOnceAndRegisteredNames) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const uint16_t rtf = clip::register_format("Rich Text Format");
  ASSERT_GE(rtf, 0xC000);
  // Names are looked up without regard to case, but the spelling registered first is the one
  // format_name gives back.
  EXPECT_EQ(clip::register_format("rich text format"), rtf);
  EXPECT_EQ(win::register_message("rich text format"), rtf) << "one atom table";
  EXPECT_EQ(clip::format_name(rtf), "Rich Text Format");
  EXPECT_EQ(clip::format_name(clip::CF_TEXT), "");
  EXPECT_EQ(clip::register_format(""), 0);

  // The explicit length carries the string past its zero byte, so the comparison below shows that
  // a registered format is not cut at a NUL.
  const std::string doc("{\\rtf1\\ansi Total 12.50\\par}\0tail", 32);
  ASSERT_TRUE(clip::open(1));
  ASSERT_TRUE(clip::empty());
  EXPECT_FALSE(clip::is_format_available(rtf));
  ASSERT_TRUE(clip::set_data(rtf, block_of(doc)));
  // Eleven characters and the NUL make 12 bytes; get() then returns the text without the NUL.
  ASSERT_TRUE(clip::set_data(clip::CF_TEXT, block_of(std::string("Total 12.50", 12))));
  EXPECT_FALSE(clip::set_data(0, block_of("x")));
  EXPECT_FALSE(clip::set_data(rtf, 0));

  EXPECT_EQ(clip::get(rtf), doc);
  EXPECT_EQ(clip::get(clip::CF_TEXT), "Total 12.50");
  EXPECT_TRUE(clip::is_format_available(rtf));
  EXPECT_TRUE(clip::is_format_available(clip::CF_OEMTEXT)) << "made from the text";
  // Two formats were set, and the OEM text derived from CF_TEXT counts as the third.
  EXPECT_EQ(clip::count_formats(), 3);
  std::vector<uint16_t> listed;
  // Zero asks for the first format, each answer asks for the one after it, and zero comes back at
  // the end. The order is that of setting, the derived format last.
  for (uint16_t f = clip::enum_formats(0); f != 0; f = clip::enum_formats(f)) listed.push_back(f);
  EXPECT_EQ(listed, (std::vector<uint16_t>{rtf, clip::CF_TEXT, clip::CF_OEMTEXT}));
  const uint16_t h = clip::get_data(rtf);
  ASSERT_NE(h, 0);
  EXPECT_EQ(std::memcmp(mem::ptr(global::lock(h), uint32_t(doc.size())), doc.data(), doc.size()), 0);
  global::unlock(h);
  const uint16_t t = clip::get_data(clip::CF_TEXT);
  ASSERT_NE(t, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::ptr(global::lock(t), 12)), "Total 12.50");
  global::unlock(t);
  // A second block of a format replaces the first.
  ASSERT_TRUE(clip::set_data(rtf, block_of("{\\rtf1 x}")));
  EXPECT_EQ(clip::get(rtf), "{\\rtf1 x}");

  ASSERT_TRUE(clip::empty());
  EXPECT_EQ(clip::count_formats(), 0);
  EXPECT_FALSE(clip::is_format_available(rtf));
  EXPECT_FALSE(clip::is_format_available(clip::CF_TEXT));
  EXPECT_EQ(clip::get_data(rtf), 0);
  EXPECT_EQ(clip::enum_formats(0), 0);
  ASSERT_TRUE(clip::close());
  EXPECT_FALSE(clip::set_data(rtf, block_of("x"))) << "only while open";
  EXPECT_EQ(clip::get_data(rtf), 0);
}
