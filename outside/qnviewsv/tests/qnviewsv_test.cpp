// QNVIEWSV as the engine calls it: the report's records reach the hot
// screen QNVIEW1 (loaded by name) as lines, the window is shown at the
// report's end with its title, and the user's release and close come back
// as one SETHOTDONE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qn/dosname.h"
#include "qn/menu.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "temp_dir.h"

namespace {

using namespace qn;

// Binary mode keeps the bytes as they lie on disk. A file that cannot be opened reads as an empty
// string, so a missing log shows as a count of 0.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Searching goes on one character after each hit, so overlapping matches count too. QNVIEWSV logs
// the word SETHOTDONE once per call, which makes the count the number of calls.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Qnviewsv, RecordsBecomeLinesAndReleaseThenCloseCallsSetHotDoneOnce) {
  const std::string dir = test::temp_dir_for_run("qnviewsv-", "/tmp");
  ::setenv("QUARN_WINDIR", dir.c_str(), 1);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  dos::reload_drives();
  ui::set_quiet(true);
  const mod::hmodule sv = mod::load("QNVIEWSV");
  ASSERT_NE(sv, 0);
  auto launch = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(sv, "LAUNCHHOT"));
  auto add = reinterpret_cast<void (*)(const int16_t*, const uint8_t*, const int16_t*)>(mod::sym(sv, "ADDTOHOT"));
  auto to_hot = reinterpret_cast<void (*)(const uint8_t*, const int16_t*, const int16_t*)>(mod::sym(sv, "TO_HOTSCRN"));
  auto table = reinterpret_cast<void (*)(const char*)>(mod::sym(sv, "SVTABFL"));
  auto end = reinterpret_cast<void (*)()>(mod::sym(sv, "HSEOR"));
  ASSERT_TRUE(launch && add && to_hot && table && end);

  launch(nullptr);
  const win::hwnd frame = win::find_window("CHOTFrame");
  ASSERT_NE(frame, 0);
  const int16_t go = 1;
  const std::string rec = " first record";
  // The record is 13 bytes with its leading carriage-control blank, so ADDTOHOT passes on a line
  // of 12. The record of length 1 has nothing left after that byte and goes as one blank.
  const int16_t n = static_cast<int16_t>(rec.size()), one = 1;
  add(&n, reinterpret_cast<const uint8_t*>(rec.data()), &go);
  add(&one, reinterpret_cast<const uint8_t*>(" "), &go);  // an empty line
  const int16_t m = 9;
  to_hot(reinterpret_cast<const uint8_t*>("formatted"), &m, &go);
  // This has to follow the launch, since LAUNCHHOT clears the title. HSEOR hands the name on as it
  // was given; the words before it and the capitals are put there by QNVIEW1.
  table("carsales");
  end();
  EXPECT_EQ(win::text_of(frame), "TABLE FILE CARSALES");
  EXPECT_TRUE(win::is_visible(frame));

  EXPECT_TRUE(menu::choose(frame, 16401 - 16401 + 16404));  // select all
  EXPECT_TRUE(menu::choose(frame, 16433));                  // release
  EXPECT_TRUE(win::is_window(frame));
  EXPECT_TRUE(menu::choose(frame, 16389));  // exit
  EXPECT_FALSE(win::is_window(frame));
  const std::string log = read(dir + "/quarn.log");
  EXPECT_EQ(count(log, "SETHOTDONE"), 1u) << log;
  for (const ui::Box& b : ui::boxes()) ADD_FAILURE() << "box: " << b.text;
  std::vector<std::string> names;
  dos::directory_names(dir, &names);
  // rfind with position 0 matches at the front only, so a name that begins with HOT fails the
  // test.
  for (const std::string& name : names) EXPECT_NE(name.rfind("HOT", 0), 0u) << name << " left";
}

}  // namespace
