// A printed document's abort routine: asked at every page end and before
// each text output, its 0 drops the document unkept and unsent.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/print.h"
#include "temp_dir.h"

using namespace qn;

namespace {

int calls = 0;
int answer_at = 0;  // the call that answers 0 (0: never)

int abort_routine(prn::hdc, int code) {
  EXPECT_EQ(code, 0);
  return ++calls == answer_at ? 0 : 1;
}

std::vector<std::string> pdfs(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".PDF") out.push_back(n);
    }
    closedir(d);
  }
  return out;
}

struct InDir {
  test::TempDir dir;
  std::string was;
  InDir() {
    char buf[4096];
    was = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
  }
  ~InDir() { (void)!chdir(was.c_str()); }
};

}  // namespace

TEST(PrintAbort, AZeroFromTheRoutineDropsTheDocument) {
  InDir here;
  struct Case {
    int answer_at;
    bool through_escape;
    bool kept;
  } cases[] = {{3, false, false}, {3, true, false}, {1, false, false}, {0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zero at " << c.answer_at << (c.through_escape ? " (escape)" : ""));
    for (const std::string& f : pdfs(here.dir.path())) unlink((here.dir.path() + "/" + f).c_str());
    calls = 0;
    answer_at = c.answer_at;
    prn::hdc dc = prn::create_dc("QNPRINT", prn::kPdfWriter, "FILE:", nullptr);
    ASSERT_NE(dc, 0);
    if (c.through_escape) {
      const code::handle h = code::reg(reinterpret_cast<code::fnptr>(&abort_routine));
      const uint8_t in[4] = {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24)};
      EXPECT_EQ(prn::escape(dc, prn::SETABORTPROC, 4, in, nullptr), 1);
    } else {
      EXPECT_EQ(prn::set_abort_proc(dc, &abort_routine), 1);
    }
    const size_t jobs_before = prn::jobs().size();
    ASSERT_GT(prn::start_doc(dc, "Cancelled"), 0);
    prn::start_page(dc);
    const bool first = prn::text_out(dc, 0, 0, "one", 3);
    const bool second = prn::text_out(dc, 0, 50, "two", 3);
    const int page = prn::end_page(dc);
    const int doc = prn::end_doc(dc);
    if (c.kept) {
      EXPECT_TRUE(first && second);
      EXPECT_GT(page, 0);
      EXPECT_GT(doc, 0);
      EXPECT_EQ(pdfs(here.dir.path()).size(), 1u);
      ASSERT_EQ(prn::jobs().size(), jobs_before + 1);
      EXPECT_FALSE(prn::jobs().back().aborted);
    } else {
      if (c.answer_at == 3) {
        EXPECT_TRUE(first && second);
        EXPECT_EQ(page, prn::SP_APPABORT);
      } else {
        EXPECT_FALSE(first) << "the first line is not drawn";
        EXPECT_FALSE(second);
      }
      EXPECT_LE(doc, 0) << "nothing left to end";
      EXPECT_TRUE(pdfs(here.dir.path()).empty()) << "no PDF kept";
      ASSERT_EQ(prn::jobs().size(), jobs_before + 1);
      EXPECT_TRUE(prn::jobs().back().aborted);
      EXPECT_FALSE(prn::jobs().back().spooled);
      EXPECT_EQ(prn::jobs().back().name, "Cancelled");
    }
    EXPECT_EQ(calls, c.answer_at ? c.answer_at : 3);
    prn::delete_dc(dc);
  }
  EXPECT_EQ(prn::set_abort_proc(0x1234, &abort_routine), prn::SP_ERROR);
  EXPECT_EQ(prn::escape(0x1234, prn::SETABORTPROC, 0, nullptr, nullptr), prn::SP_ERROR);
}
