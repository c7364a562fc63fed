// MASMEN as a user meets it: the menu over the master files of the search
// paths, its entries by mode and master in use, the answers it leaves in
// CURRNT and HEADCM for each choice, and the new-master entry's name rule
// and the RECDES and LEVCM it prepares.
#include <filesystem>
#include <fstream>

#include "canvas_fixture.h"
#include "masmen.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/joincm.h"
#include "qn/clib.h"
#include "qn/environment.h"
#include "qn/filesearch.h"
#include "temp_dir.h"

QN_EXPORT void MASMEN();

namespace {

using namespace qn;
using namespace qn::design;
using namespace qn::design::test_support;

constexpr Key kEndKey{0, 79};

std::string dos_of(const std::string& native) {
  std::string d = "C:" + native;
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

struct MasterMenu : Painted {
  test::TempDir here{"designer-masmen-", "/tmp"};
  test::TempDir data{"designer-masdata-", "/tmp"};
  void SetUp() override {
    Painted::SetUp();
    release_chain();
    headcm::DESIGN_MODE.put(0);
    headcm::DESIGN_NEW_MASTER.put(0);
    recdes::OWN_FIELDS.put(0);
    std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "        ", 8);
    joincm::JOINED_FILES.put(0);
    ASSERT_EQ(_CHDIR(dos_of(here.path()).c_str()), 0);
    ASSERT_EQ(KEEPENV("QRNDATA", dos_of(data.path()).c_str()), 0);
  }
  static void touch(const std::string& path) { std::ofstream(path) << "FILENAME=X\n"; }
  // The answer as OPSYS reads it: the text up to its blanks, its length.
  static std::string answer() {
    std::string a(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), 80);
    return a.substr(0, a.find_last_not_of(' ') + 1);
  }
  static int length() { return headcm::DESIGN_MASTER_ANSWER_LENGTH.get(); }
  // Runs MASMEN on the keys typed ahead.
  void masmen(const std::vector<Key>& keys) {
    type(keys);
    MASMEN();
  }
};

TEST_F(MasterMenu, AMasterFileOfTheSearchPathsAnswersItsName) {
  touch(data.path() + "/SALES.MAS");
  // The list: the no-master entry, the new-master entry, SALES.
  masmen({kDown, kDown, kEnter});
  EXPECT_EQ(answer(), "SALES");
  EXPECT_EQ(length(), 6);
  EXPECT_EQ(currnt::CURRENT_WORD.ptr()[5], ' ');
  EXPECT_EQ(headcm::DESIGN_NEW_MASTER.get(), 0);
  EXPECT_EQ(currnt::DESIGN_RUN_STATUS.get(), 0);
}

TEST_F(MasterMenu, EscNoMasterAndTheMasterInUse) {
  touch(data.path() + "/SALES.MAS");
  touch(here.path() + "/sales.mas");
  struct Case {
    const char* what;
    bool in_use, rpaint;
    std::vector<Key> keys;
    std::string answer;
    int length;
  } cases[] = {
      {"Esc", false, false, {kEsc}, "*", 0},
      {"the no-master entry", false, false, {kEnter}, "!", 1},
      {"the master in use", true, false, {kEnter}, "", 0},
      {"the no-master entry after the master in use", true, false, {kDown, kEnter}, "!", 1},
      // In RPAINT mode the master in use and the files only: SALES is the
      // master in use and not listed again.
      {"RPAINT: the master in use is the last entry too", true, true, {kEndKey, kEnter}, "", 0},
      {"RPAINT without a master: the files only, each name once", false, true, {kEndKey, kEnter}, "sales", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    headcm::DESIGN_MODE.put(c.rpaint ? 1 : 0);
    recdes::OWN_FIELDS.put(c.in_use ? 3 : 0);
    std::memcpy(recdes::DESCRIPTION_NAME.ptr(), c.in_use ? "SALES   " : "        ", 8);
    masmen(c.keys);
    EXPECT_EQ(answer(), c.answer);
    EXPECT_EQ(length(), c.length);
    EXPECT_EQ(key::pending(), 0);
  }
}

TEST_F(MasterMenu, TheJoinEntryAnswersTheJoinsName) {
  joincm::JOINED_FILES.put(1);
  joincm::JOIN_PREFIXES_IN_USE.put(0);
  std::memcpy(joincm::SHOWN_NAME.ptr(), "EMPJOIN     ", 12);
  masmen({kDown, kEnter});
  EXPECT_EQ(answer(), "EMPJOIN");
  EXPECT_EQ(length(), 8);
  // With the prefixes in use there is no join entry: Down reaches the
  // new-master entry, whose prompt Esc leaves, and Esc the list.
  joincm::JOIN_PREFIXES_IN_USE.put(1);
  masmen({kDown, kEnter, kEsc, kEsc});
  EXPECT_EQ(answer(), "*");
  EXPECT_EQ(key::pending(), 0);
}

TEST_F(MasterMenu, TheTitleRowNamesTheMode) {
  // The main routine within a run, so that the screen is left as the menu
  // left it: the background and the title row.
  for (int mode : {0, 1}) {
    headcm::DESIGN_MODE.put(int16_t(mode));
    run() = RunState{};
    run().routine = Routine::Masmen;
    allocate(10);
    ASSERT_TRUE(load_message_file());
    ASSERT_TRUE(load_fixed_texts());
    touch(data.path() + "/SALES.MAS");
    type({kEsc});
    masmen_main();
    const std::string title = mode == 0 ? "MASTER FILE FOR PAINT" : "MASTER FILE FOR RPAINT";
    const std::string row = rows()[24];
    EXPECT_EQ(row.substr((80 - title.size()) / 2, title.size()), title) << row;
    EXPECT_EQ(answer(), "*");
    release_chain();
  }
}

TEST_F(MasterMenu, TheThousandAndFirstMasterIsNotListed) {
  headcm::DESIGN_MODE.put(1);  // files only
  for (int k = 0; k < 1001; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "/M%04d.MAS", k);
    touch(data.path() + name);
  }
  // The order the search gives them in.
  std::vector<std::string> found;
  {
    int16_t request = 0, rc = 0;
    uint8_t record[search::FIND_RECORD_BYTES] = {};
    char path[search::FCDIR_PATH_BYTES];
    for (FCDIR(&request, "*.MAS", path, record, &rc); rc == 0; FCDIR(&request, "*.MAS", path, record, &rc)) {
      std::string p(path);
      found.push_back(p.substr(p.rfind('\\') + 1, 5));
    }
  }
  ASSERT_EQ(found.size(), 1001u);
  masmen({kEndKey, kEnter});
  EXPECT_EQ(answer(), found[999]);
}

TEST_F(MasterMenu, NothingToOfferIsSaidAndAnswersStop) {
  headcm::DESIGN_MODE.put(1);
  masmen({kEnter});
  EXPECT_EQ(answer(), "*");
  EXPECT_EQ(length(), 0);
  EXPECT_EQ(key::pending(), 0) << "the notice took the key";
}

TEST(MasterName, ABareNameOfOneToEightNameCharacters) {
  struct Case {
    const char* typed;
    const char* bare;
  } cases[] = {
      {"EMPN", "EMPN"},         {"empn.mas", "EMPN"},  {"A_1", "A_1"},          {"ABCDEFGH", "ABCDEFGH"},
      {"ABCDEFGHI", ""},        {"C:\\X\\EMPN", ""},   {"..\\EMPN", ""},        {"X/EMPN", ""},
      {"EMPN.TXT", ""},         {".MAS", ""},          {"EM-PN", ""},           {"EMPN.MAS.MAS", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(new_master_name(c.typed), c.bare) << c.typed;
}

TEST_F(MasterMenu, ANewMasterIsNamedAskedAgainWhenItCannotBeAndPrepared) {
  // A master in use whose fields and segments must not be taken over.
  recdes::OWN_FIELDS.put(3);
  recdes::FIELD_COUNT.put(3);
  std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "SALES   ", 8);
  levcm::SEGMENT_COUNT.put(2);
  // In use, no master, new master; a directory and a long name are asked
  // again (each notice takes a key), then EMPN with its suffix.
  std::vector<Key> keys = {kDown, kDown, kEnter};
  for (char c : std::string("C:\\X\\EMPN")) keys.push_back(ch(c));
  keys.push_back(kEnter);
  keys.push_back(kEnter);  // the notice
  for (char c : std::string("LONGERTHAN8")) keys.push_back(ch(c));
  keys.push_back(kEnter);
  keys.push_back(kEnter);
  for (char c : std::string("empn")) keys.push_back(ch(c));
  keys.push_back(kEnter);
  keys.push_back(kEnter);  // QRN
  masmen(keys);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(headcm::DESIGN_NEW_MASTER.get(), 1);
  EXPECT_EQ(answer(), "EMPN");
  EXPECT_EQ(length(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::FILE_NAME.ptr()), 8), "EMPN    ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::DESCRIPTION_NAME.ptr()), 8), "EMPN    ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::SUFFIX.ptr()), 4), "QRN ");
  EXPECT_EQ(recdes::OWN_FIELDS.get(), 0);
  EXPECT_EQ(recdes::FIELD_COUNT.get(), 0);
  EXPECT_EQ(levcm::SEGMENT_COUNT.get(), 0);
}

TEST_F(MasterMenu, EscInTheNamePromptOrTheSuffixMenuGoesBackWithNothingChanged) {
  recdes::OWN_FIELDS.put(3);
  std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "SALES   ", 8);
  std::vector<Key> keys = {kDown, kDown, kEnter, kEsc};            // the prompt left
  keys.insert(keys.end(), {kEnter, ch('N'), kEnter, kEsc, kEsc});  // the suffix menu left, then the list
  masmen(keys);
  EXPECT_EQ(key::pending(), 0);
  EXPECT_EQ(answer(), "*");
  EXPECT_EQ(headcm::DESIGN_NEW_MASTER.get(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::DESCRIPTION_NAME.ptr()), 8), "SALES   ");
  EXPECT_EQ(recdes::OWN_FIELDS.get(), 3);
}

}  // namespace
