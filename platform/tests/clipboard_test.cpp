// The clipboard: one owner at a time, text in either code page, and the
// desktop's clipboard shared through its tool when a display is there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qn/clipboard.h"
#include "temp_dir.h"

using namespace qn;

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Clipboard, OneOwnerAtATimeAndTextConvertsBetweenTheCodePages) {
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
  std::ofstream(tool) << "#!/bin/sh\ncase \"$*\" in\n*-in*) cat > \"" << dir << "/sel\";;\n*-out*) cat \"" << dir
                      << "/sel\";;\nesac\n";
  chmod(tool.c_str(), 0755);
  setenv("PATH", (dir + ":" + std::getenv("PATH")).c_str(), 1);
  setenv("DISPLAY", ":77", 1);
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(clip::shared());

  ASSERT_TRUE(clip::open(1));
  clip::empty();
  ASSERT_TRUE(clip::set_text("caf\x82\r\n", clip::CF_OEMTEXT));
  clip::close();
  EXPECT_EQ(read(dir + "/sel"), "caf\xC3\xA9\r\n") << "UTF-8 for the other programs";

  // Text another program put there, its lines ended by LF alone.
  std::ofstream(dir + "/sel", std::ios::binary) << "one\ntwo \xE2\x82\xAC\n";
  std::string s;
  ASSERT_TRUE(clip::open(1));
  ASSERT_TRUE(clip::get_text(&s, clip::CF_TEXT));
  clip::close();
  EXPECT_EQ(s, "one\r\ntwo \x80\r\n") << "the euro sign in ANSI, CR LF line ends";
}
