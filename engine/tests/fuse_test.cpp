// The user libraries of FUSE=: loaded only from the module directory and
// the directories the settings name, their routines listed in USERCM from
// the library file's exports, unloaded all at once.
#include <set>
#include <string>
#include <vector>

#include "options_fixture.h"
#include "qn/blocks/usercm.h"
#include "qn/code.h"
#include "qn/msgbox.h"
#include "qn/options.h"

using namespace qn;
namespace fu = qn::fuse;

namespace {

// Drives FUSE= through the engine's command check and reads the outcome back from emulated memory.
// A test that wants a library loaded calls allow_directory, then start_host, then chkcmd, so the
// settings file is in place before the host runs. Afterwards libraries() and routine_list_length()
// follow the far pointers that start in USERCM, and box_texts() gathers the messages shown. The
// last test leaves the host out and asks mod::exported_functions about files on disk.
struct Fuse : optest::Engine {
  void allow_directory() {
    // The real directory stands last, behind one that does not exist and a relative one, so a load
    // succeeds only if the search gets past both.
    put("windir/WQUARN.INI", std::string("[FUSE]\r\nDirectories=/nonexistent;relative;") + FUSE_TEST_DIR + "\r\n");
  }
  struct Library {
    std::string name;
    uint16_t handle;
    std::vector<std::string> routines;
    std::vector<uint32_t> entries;
  };
  // The library list as USERCM holds it.
  std::vector<Library> libraries() {
    std::vector<Library> out;
    for (farptr lib = usercm::FIRST_LIBRARY.get(); lib != 0;) {
      const uint8_t* l = mem::at(lib, fu::LIBRARY_BYTES);
      Library x{std::string(reinterpret_cast<const char*>(l)), fu::LIBRARY_HANDLE.get(l), {}, {}};
      farptr r = fu::LIBRARY_FIRST_ROUTINE.get(l);
      // A library's routines are the run of nodes in the same segment as its first one; a next
      // pointer with another selector leaves this library. A zero first pointer gives an empty
      // list.
      while (r != 0 && fpsel(r) == fpsel(fu::LIBRARY_FIRST_ROUTINE.get(l))) {
        const uint8_t* n = mem::at(r, fu::ROUTINE_BYTES);
        x.routines.emplace_back(reinterpret_cast<const char*>(n), 8);
        x.entries.push_back(fu::ROUTINE_ENTRY.get(n));
        r = fu::ROUTINE_NEXT.get(n);
      }
      out.push_back(x);
      lib = fu::LIBRARY_NEXT.get(l);
    }
    return out;
  }
  // Every routine node reached from USERCM 64, checking the back links.
  size_t routine_list_length() {
    size_t n = 0;
    farptr previous = 0;
    // The bound of 1000 ends the walk if the links ever form a ring. The first node must have a
    // zero back link.
    for (farptr r = usercm::FIRST_ROUTINE.get(); r != 0 && n < 1000; ++n) {
      const uint8_t* node = mem::at(r, fu::ROUTINE_BYTES);
      EXPECT_EQ(fu::ROUTINE_PREVIOUS.get(node), previous);
      previous = r;
      r = fu::ROUTINE_NEXT.get(node);
    }
    return n;
  }
  std::vector<std::string> box_texts() {
    std::vector<std::string> t;
    for (const ui::Box& b : ui::boxes()) t.push_back(b.caption + ": " + b.text);
    return t;
  }
};

}  // namespace

TEST_F(Fuse, ALibraryOfASettingsDirectoryIsLoadedOnceWithItsRoutines) {
  allow_directory();
  start_host();
  // The two spellings differ in case and extension but name one module. The name kept is the
  // second spelling, which shows which load remained.
  chkcmd("FUSE=FUSETST FUSE:fusetst.dll");
  std::vector<Library> libs = libraries();
  ASSERT_EQ(libs.size(), 1u) << "the second FUSE= loads the library again in place of the first";
  EXPECT_EQ(libs[0].name, "fusetst.dll");
  EXPECT_NE(libs[0].handle, 0);
  std::set<std::string> names(libs[0].routines.begin(), libs[0].routines.end());
  EXPECT_EQ(names, (std::set<std::string>{"USERONE ", "USERTWO "}))
      << "functions only, and only names that fit 8 characters";
  // Calling each entry proves that the name and the code address belong together: 11 and 22 are
  // what the two routines return.
  for (size_t i = 0; i < libs[0].routines.size(); ++i) {
    auto* fn = code::as<int32_t()>(libs[0].entries[i]);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), libs[0].routines[i] == "USERONE " ? 11 : 22);
  }
  EXPECT_EQ(routine_list_length(), 2u);
  EXPECT_TRUE(ui::boxes().empty());

  int32_t zero = 0;
  // This call unloads everything: both list heads must be zero afterwards and the module's handle
  // gone.
  core<void(const char*, const int32_t*)>("LOADFUSE")("", &zero);
  EXPECT_EQ(usercm::FIRST_LIBRARY.get(), 0u);
  EXPECT_EQ(usercm::FIRST_ROUTINE.get(), 0u);
  EXPECT_EQ(mod::handle("FUSETST"), 0) << "the module is released";
}

TEST_F(Fuse, AFullPathIsTakenOnlyInAnAllowedDirectory) {
  allow_directory();
  start_host();
  const std::string allowed = dos::to_dos(FUSE_TEST_DIR) + "\\FUSETST.DLL";
  chkcmd("FUSE=" + allowed);
  ASSERT_EQ(libraries().size(), 1u) << allowed << "\n" << ::testing::PrintToString(box_texts());

  // The same library copied into the current directory is not loaded from
  // there, by a bare name or by its path.
  std::filesystem::copy_file(std::string(FUSE_TEST_DIR) + "/libfusetst.so", dir + "/libother.so");
  ui::clear_boxes();
  // A bare name, a full path and a relative path each have to fail with a box of their own. The
  // count of one library is the load made before the copy.
  chkcmd("FUSE=OTHER FUSE=" + dos::to_dos(dir) + "\\OTHER.DLL FUSE=.\\OTHER");
  EXPECT_EQ(libraries().size(), 1u);
  EXPECT_EQ(box_texts().size(), 3u) << ::testing::PrintToString(box_texts());
}

TEST_F(Fuse, AMissingOrRefusedLibraryIsReportedAndLeftOut) {
  start_host();
  chkcmd("FUSE=FUSETST FUSE=NOSUCH FUSE=BAD/NAME");
  EXPECT_TRUE(libraries().empty()) << "without the settings the test directory is not allowed";
  std::vector<std::string> expected = {
      "LOAD FUSE ERROR: WARNING: The user-specified DLL (FUSETST) in FUSE= is invalid or missing.",
      "LOAD FUSE ERROR: WARNING: The user-specified DLL (NOSUCH) in FUSE= is invalid or missing.",
      "LOAD FUSE ERROR: WARNING: The user-specified DLL (BAD/NAME) in FUSE= is invalid or missing.",
  };
  EXPECT_EQ(box_texts(), expected);
}

TEST_F(Fuse, TheExportListComesFromTheLibraryFile) {
  std::vector<std::string> names;
  ASSERT_TRUE(mod::exported_functions(std::string(FUSE_TEST_DIR) + "/libfusetst.so", &names));
  std::set<std::string> got(names.begin(), names.end());
  // LONGERNAME is reported here although USERCM leaves it out, so the 8-character limit is applied
  // after the exports are read.
  EXPECT_TRUE(got.count("USERONE") && got.count("USERTWO") && got.count("LONGERNAME"));
  EXPECT_FALSE(got.count("user_data")) << "data is no routine";
  put("NOTELF.SO", "MZ this is not a shared library");
  EXPECT_FALSE(mod::exported_functions(dir + "/NOTELF.SO", &names));
  // Just the four ELF signature bytes, with no header behind them. The literal is split because
  // the E would otherwise be read as part of the hex escape.
  put("SHORT.SO", "\x7f" "ELF");
  EXPECT_FALSE(mod::exported_functions(dir + "/SHORT.SO", &names));
}
