// The print job of report lines and the printer exports, through QNHOST's
// exports; the documents are read back with the poppler tools.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/penvir.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/print.h"
#include "qn/printing.h"
#include "qn/profile.h"
#include "temp_dir.h"

using namespace qn;

// Passed on to posix_spawnp so that the tools run in the test's own environment.
extern char** environ;

namespace {

// Runs a program with its arguments (found along PATH) and gives back
// what it wrote on standard output.
std::string output_of(const std::vector<std::string>& argv) {
  // The child's standard output is the write end of a pipe, which is read here until it ends. If
  // the pipe or the program cannot be started the result is an empty string, which the callers
  // then see as a missing field or text.
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  // posix_spawnp wants pointers to non-const characters but does not write through them. They
  // point into argv, which outlives the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to give up its own write end; while it is open, read would never see the end of
  // the output.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  // Waiting comes after reading, since a child with more output than the pipe holds would block
  // for good if nobody read it. With rc other than 0 there is no child to wait for.
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

// Finds the line that starts with the field's name and a colon, and drops the padding: "Pages:
// 3" gives "3". A field that is not there gives an empty string.
std::string pdf_field(const std::string& path, const std::string& field) {
  std::istringstream in(output_of({"pdfinfo", path}));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) {
      std::string v = line.substr(field.size() + 1);
      size_t b = v.find_first_not_of(' ');
      return b == std::string::npos ? "" : v.substr(b);
    }
  return {};
}

// A document that cannot be read has no such field and counts as 0 pages, so the checks fail on it
// instead of stopping.
int pages(const std::string& path) { return std::atoi(pdf_field(path, "Pages").c_str()); }

std::string page_text(const std::string& path, int page) {
  // The same number as first and last page limits the output to that page; -layout keeps the
  // columns and blanks where they stand on paper.
  return output_of({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), path, "-"});
}

bool exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0;
}

// Each test prints in a temporary directory of its own, which is at once the current directory and
// the place of WIN.INI. So documents, settings and numbering start afresh.
struct Printing : ::testing::Test {
  test::Host host;
  qn::test::TempDir temp{"qnprint", "/tmp"};
  std::string dir = temp.path();

  void SetUp() override {
    setenv("QUARN_WINDIR", dir.c_str(), 1);
    setenv("PAPERSIZE", "a4", 1);
    // The directory is changed before the drives are reloaded, so that the DOS names are set up
    // from the new current directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    dos::reload_drives();
    ASSERT_EQ(host.docomminit(1), 0);
    // Message boxes shown during the setup are forgotten; the tests look at the last box or go
    // through them all.
    ui::clear_boxes();
  }

  // Runs before the members are destroyed, so the process has left the temporary directory by the
  // time TempDir is done with it.
  void TearDown() override { (void)!chdir("/"); }

  // A record is the control character followed by the text, and the length counts both. It goes by
  // pointer, as the export expects.
  void print(char control, const std::string& text) {
    std::string rec = std::string(1, control) + text;
    int16_t n = static_cast<int16_t>(rec.size());
    ASSERT_EQ(LINETOPRINTJOB(&n, reinterpret_cast<const uint8_t*>(rec.data())), 0);
  }

  // The report of the given lines: line i is "LINE nnn" after its control.
  std::string report(int lines, int eject_every, const std::string& tag = "LINE") {
    for (int i = 1; i <= lines; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%s %03d", tag.c_str(), i);
      char control = (i == 1 || (eject_every && (i - 1) % eject_every == 0)) ? '1' : ' ';
      print(control, text);
    }
    EXPECT_EQ(ENDPRINTJOB(), 0);
    EXPECT_FALSE(prn::jobs().empty());
    // EXPECT does not end the test, so an empty job list is caught here before back() is called on
    // it.
    return prn::jobs().empty() ? std::string() : prn::jobs().back().path;
  }

  void write_settings(const char* text) {
    // The temporary stream is closed at the end of the statement, so the settings are on disk
    // before the next call reads them.
    std::ofstream(dir + "/WIN.INI") << text;
  }
};

}  // namespace

TEST_F(Printing, AReportOf130LinesWithPageEjectsGivesThreePagesWithItsLinesOnThem) {
  std::string pdf = report(130, 60);
  ASSERT_TRUE(exists(pdf)) << pdf;
  EXPECT_EQ(pdf.substr(0, dir.size()), dir) << "kept in the current directory";
  EXPECT_EQ(pages(pdf), 3);
  EXPECT_EQ(pdf_field(pdf, "Title"), "Quarn Output");
  EXPECT_NE(pdf_field(pdf, "Page size").find("A4"), std::string::npos) << pdf_field(pdf, "Page size");
  std::string first = page_text(pdf, 1);
  EXPECT_NE(first.find("LINE 001"), std::string::npos) << first;
  EXPECT_NE(first.find("LINE 060"), std::string::npos);
  EXPECT_EQ(first.find("LINE 061"), std::string::npos);
  EXPECT_NE(page_text(pdf, 3).find("LINE 130"), std::string::npos);

  // The name is shown.
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes().back().caption, "Quarn Output");
  EXPECT_NE(ui::boxes().back().text.find(pdf), std::string::npos);

  // The page geometry of A4 in the printer's font of 10 characters per
  // inch and 6 lines per inch, inside quarter-inch margins.
  EXPECT_EQ(penvir::PRINTER_CHARS_PER_LINE.get(), 77);
  EXPECT_EQ(penvir::PRINTER_CHARS_PER_LINE_2.get(), 77);
  EXPECT_EQ(penvir::PRINTER_LINES_PER_PAGE.get(), 67);
  EXPECT_EQ(penvir::PRINTER_LINES_PER_PAGE_2.get(), 67);
  char text[17];
  std::memset(text, '.', 16);
  text[16] = 0;
  // Four fields of four characters fill the 16 dots exactly. The NUL after them was put there by
  // the test.
  _RESETPRINTDEFAULTS(text);
  EXPECT_STREQ(text, " 77. 67. 67. 77.");
}

TEST_F(Printing, TheFirstPageRendersWithItsFirstLinesAtTheTop) {
  std::string pdf = report(130, 60);
  std::string base = dir + "/page";
  output_of({"pdftoppm", "-f", "1", "-l", "1", "-r", "50", "-gray", pdf, base});
  std::string pgm;
  // The tool pads the page number to a width of its own choosing, so the possible names are tried
  // in turn.
  for (const char* suffix : {"-1.pgm", "-01.pgm", "-001.pgm"})
    if (exists(base + suffix)) pgm = base + suffix;
  ASSERT_FALSE(pgm.empty());
  std::ifstream in(pgm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // One whitespace byte stands between the header and the pixels; left unread, it would shift the
  // whole picture by one.
  in.get();
  std::vector<unsigned char> px(static_cast<size_t>(w * h));
  in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  ASSERT_EQ(magic, "P5");
  // At 50 dots per inch a line is 50/6 rows high below a margin of 12.5
  // rows: ink in the bands of lines 1 to 3 and 60, none below line 60.
  auto ink = [&](double top, double bottom) {
    int dark = 0;
    for (int y = static_cast<int>(top); y < static_cast<int>(bottom) && y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (px[static_cast<size_t>(y * w + x)] < 128) ++dark;
    return dark;
  };
  const double margin = 12.5, line = 50.0 / 6;
  for (int l : {0, 1, 2, 59}) EXPECT_GT(ink(margin + l * line, margin + (l + 1) * line), 10) << "line " << l + 1;
  EXPECT_EQ(ink(margin + 60 * line + 1, h), 0);
  EXPECT_EQ(ink(0, margin - 1), 0) << "nothing above the first line";
}

TEST_F(Printing, LinesPastThePageStartANewPageAndControlsSkipAndEject) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::string>> lines;
    int pages;
    std::vector<std::pair<int, std::string>> on_page;  // page -> a text on it
  } cases[] = {
      {"67 lines fill a page, the 68th starts the next", {}, 2, {{1, "L067"}, {2, "L068"}}},
      {"an eject on an empty page starts no page", {{'1', "A"}, {'1', "B"}, {255, "C"}}, 2, {{1, "A"}, {2, "B"}}},
      {"a skip before the last line pushes it over", {}, 2, {{2, "L067"}}},
  };
  // Completes the two cases left empty above. In the last one, '0' skips a line before printing:
  // 66 lines and the skipped one fill the 67 of a page, so L067 opens page 2.
  for (int i = 1; i <= 130; ++i) {
    char t[8];
    std::snprintf(t, sizeof t, "L%03d", i);
    if (i <= 68) cases[0].lines.push_back({' ', t});
    if (i <= 67) cases[2].lines.push_back({i == 67 ? '0' : ' ', t});
  }
  // The control 0xFF ejects as '1' does. A finds an empty page and starts none, B starts page 2
  // and C page 3, so the page count of this case is set to 3 here.
  cases[1].lines.back().first = '\xFF';
  cases[1].pages = 3;
  cases[1].on_page.push_back({3, "C"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [control, text] : c.lines) print(control, text);
    ENDPRINTJOB();
    std::string pdf = prn::jobs().back().path;
    EXPECT_EQ(pages(pdf), c.pages);
    for (const auto& [page, text] : c.on_page) EXPECT_NE(page_text(pdf, page).find(text), std::string::npos) << page;
  }
}

TEST_F(Printing, TheEnginesCharactersPrintAsTheyShowOnItsScreen) {
  // The literals are split because '5' would otherwise be read as part of the hex escape before
  // it. The form feed must leave blank space in the line and not eject.
  print('1', "caf\x82 \x9C" "5 \x0C" "x");  // OEM e-acute and pound sign; a form feed inside the line
  ENDPRINTJOB();
  std::string text = page_text(prn::jobs().back().path, 1);
  // The text comes back as UTF-8, in which e-acute and the pound sign take two bytes each.
  EXPECT_NE(text.find("caf\xC3\xA9 \xC2\xA3" "5   x"), std::string::npos) << text;
}

TEST_F(Printing, ExtraCopiesFollowEachPageOrTheWholeDocumentWhenCollated) {
  for (int collate : {0, 1}) {
    SCOPED_TRACE(collate ? "collated" : "not collated");
    // The answer is queued for the dialog that SETUPPRINTERPORT would show: accepted, two copies,
    // collated or not.
    prn::push_print_answer({true, "", 2, collate});
    ASSERT_EQ(SETUPPRINTERPORT(), 1);
    // With an eject on every line, two lines make two pages, and two copies of each make the four
    // pages counted below.
    std::string pdf = report(2, 1, "PAGE");
    ASSERT_EQ(pages(pdf), 4);
    std::vector<std::string> expect = collate ? std::vector<std::string>{"PAGE 001", "PAGE 002", "PAGE 001", "PAGE 002"}
                                              : std::vector<std::string>{"PAGE 001", "PAGE 001", "PAGE 002", "PAGE 002"};
    for (int p = 1; p <= 4; ++p)
      EXPECT_NE(page_text(pdf, p).find(expect[static_cast<size_t>(p - 1)]), std::string::npos) << "page " << p;
  }
}

TEST_F(Printing, WhenMemoryForTheCopiesRunsOutTheJobGoesOnWithOneCopy) {
  prn::push_print_answer({true, "", 3, 1});
  ASSERT_EQ(SETUPPRINTERPORT(), 1);
  print('1', "FIRST");
  // The job is already under way with FIRST when allocation starts to fail, so the shortage
  // strikes in the middle of it. It is lifted again before THIRD, which shows that the job
  // survived.
  mem::fail_after(1);
  print(' ', "SECOND");
  mem::fail_after(0);
  print(' ', "THIRD");
  ENDPRINTJOB();
  bool warned = false;
  for (const ui::Box& b : ui::boxes())
    if (b.caption == "PRINTER WARNING" && b.text == "Out of memory: Extra collated\n copies will not be printed")
      warned = true;
  EXPECT_TRUE(warned);
  std::string pdf = prn::jobs().back().path;
  // Three collated copies were asked for; a single page proves that the extra ones were given up
  // and the first one kept.
  ASSERT_EQ(pages(pdf), 1);
  EXPECT_NE(page_text(pdf, 1).find("THIRD"), std::string::npos);
}

TEST_F(Printing, APrinterThatIsNotThereKeepsThePdfAndSaysSo) {
  // The device entry names the printer, the driver and the port, parted by commas. This printer
  // does not exist, so it cannot be spooled to.
  write_settings("[windows]\r\ndevice=NOSUCH PRINTER,QNPRINT,CUPS:\r\n");
  std::string pdf = report(3, 0);
  EXPECT_TRUE(exists(pdf));
  EXPECT_FALSE(prn::jobs().back().spooled);
  EXPECT_EQ(pages(pdf), 1);
  ASSERT_FALSE(ui::boxes().empty());
  EXPECT_EQ(ui::boxes().back().caption, "PRINTER WARNING");
  EXPECT_NE(ui::boxes().back().text.find("NOSUCH PRINTER is not available"), std::string::npos);
  EXPECT_NE(ui::boxes().back().text.find(pdf), std::string::npos);
}

TEST_F(Printing, TheDocumentIsANewFileOfTheUsersOwnAndNoOtherFileIsTouched) {
  // A file and a link that stand where the first documents would go are
  // passed over; the document is created new, readable by its owner only.
  write_settings("[windows]\r\ndevice=NOSUCH PRINTER,QNPRINT,CUPS:\r\n");
  std::ofstream(dir + "/QUARN001.PDF") << "kept";
  std::ofstream(dir + "/target") << "untouched";
  // Opening this name in the ordinary way would follow the link and write into target, which is
  // why the content of target is checked at the end.
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/QUARN002.PDF").c_str()), 0);
  std::string pdf = report(2, 0);
  EXPECT_EQ(pdf, dir + "/QUARN003.PDF");
  EXPECT_EQ(pages(pdf), 1);
  struct stat st {};
  ASSERT_EQ(stat(pdf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream kept(dir + "/QUARN001.PDF"), target(dir + "/target");
  std::string k, t;
  std::getline(kept, k);
  std::getline(target, t);
  EXPECT_EQ(k, "kept");
  EXPECT_EQ(t, "untouched");
}

TEST_F(Printing, APrinterQueueGetsTheDocumentFromTheSpoolerAsOneArgumentEach) {
  // A spooler of our own on PATH that notes its arguments.
  std::string bin = dir + "/bin";
  mkdir(bin.c_str(), 0755);
  // The script writes each argument on a line of its own, so one that had been split would show as
  // two. It copies the sixth, the document's path, because the original is gone after spooling.
  std::ofstream(bin + "/lp") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << dir
                             << "/lp-args\"\ncp \"$6\" \"" << dir << "/spooled.pdf\"\n";
  chmod((bin + "/lp").c_str(), 0755);
  // Our directory goes in front so that its lp is found first; the rest of PATH stays, as cp and
  // the PDF tools are still needed.
  setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  // The blanks and the semicolon in the name would break it apart if a shell ever saw it; it has
  // to arrive whole after -d.
  write_settings("[windows]\r\ndevice=Office; rm -rf x,QNPRINT,CUPS:\r\n");
  std::string pdf = report(5, 0);
  EXPECT_TRUE(prn::jobs().back().spooled);
  EXPECT_FALSE(exists(pdf)) << "the spooler has it; the file goes";
  std::ifstream args(dir + "/lp-args");
  std::vector<std::string> got;
  for (std::string l; std::getline(args, l);) got.push_back(l);
  EXPECT_EQ(got, (std::vector<std::string>{"-d", "Office; rm -rf x", "-t", "Quarn Output", "--", pdf}));
  EXPECT_EQ(pages(dir + "/spooled.pdf"), 1);
  for (const ui::Box& b : ui::boxes()) EXPECT_NE(b.caption, "Quarn Output") << "nothing to say";
}

TEST_F(Printing, WhenTheCurrentDirectoryCannotTakeTheDocumentItGoesToTheTemporaryOne) {
  std::string gone = dir + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  // The drives are reloaded while the directory still stands, and only then is it removed. So the
  // host takes it for the current one and finds out when it tries to create the document.
  dos::reload_drives();
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  std::string tmp = dir + "/tmp";
  mkdir(tmp.c_str(), 0755);
  // Keeps the fallback inside the test's own directory, where no earlier documents can change the
  // number in the name.
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string pdf = report(2, 0);
  EXPECT_EQ(pdf, tmp + "/QUARN001.PDF");
  EXPECT_EQ(pages(pdf), 1);
  EXPECT_NE(ui::boxes().back().text.find(pdf), std::string::npos);
}

TEST_F(Printing, ThePrinterNamesAndDeviceModeGoOutOnlyIntoBuffersThatHoldThem) {
  int16_t size = 128;
  char buf[128];
  EXPECT_EQ(_GETQUARNPRINTERDEVICENAME(buf, &size), 0) << "no printer chosen";
  EXPECT_EQ(_GETQUARNPRINTDLG(), 0u);
  PRTDFT();
  ASSERT_NE(_GETQUARNPRINTDLG(), 0u);

  // A size of 0 asks for the size needed, and no buffer is read or written. The next two calls try
  // one byte too few, which empties the buffer and returns 0, and then exactly enough.
  size = 0;
  EXPECT_EQ(_GETQUARNPRINTERDEVICENAME(nullptr, &size), 1);
  EXPECT_EQ(size, 10) << "\"Quarn PDF\" and its NUL";
  size = 9;
  std::strcpy(buf, "xxxx");
  EXPECT_EQ(_GETQUARNPRINTERDEVICENAME(buf, &size), 0);
  EXPECT_STREQ(buf, "");
  size = 10;
  EXPECT_EQ(_GETQUARNPRINTERDEVICENAME(buf, &size), 1);
  EXPECT_STREQ(buf, "Quarn PDF");
  size = 128;
  EXPECT_EQ(_GETQUARNPRINTERDRIVERNAME(buf, &size), 1);
  EXPECT_STREQ(buf, "QNPRINT");
  EXPECT_EQ(_GETQUARNPRINTERPORTNAME(buf, &size), 1);
  EXPECT_STREQ(buf, "FILE:");

  uint8_t dm[80];
  std::memset(dm, 0xAA, sizeof dm);
  // 67 is one byte short of the 68 needed. The bytes offered are cleared, and byte 67, still 0xAA,
  // shows that the call kept to the given size.
  size = 67;
  EXPECT_EQ(_GETQUARNPRINTERDEVMODE(dm, &size), 0);
  for (int i = 0; i < 67; ++i) ASSERT_EQ(dm[i], 0) << i;
  EXPECT_EQ(dm[67], 0xAA);
  size = 0;
  EXPECT_EQ(_GETQUARNPRINTERDEVMODE(nullptr, &size), 1);
  EXPECT_EQ(size, 68);
  // The size found by the query before is passed straight back in, as a caller would do it.
  EXPECT_EQ(_GETQUARNPRINTERDEVMODE(dm, &size), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(dm), "Quarn PDF");
  EXPECT_EQ(prn::devmode::PAPER_SIZE.get(dm), prn::DMPAPER_A4);
}

TEST_F(Printing, OrientationAndPaperGoThroughTheDriverAndShapeThePages) {
  EXPECT_EQ(_SETPRINTERPAPER(5), 0) << "no printer chosen";
  PRTDFT();
  uint8_t before[68], after[68];
  int16_t size = 68;
  _GETQUARNPRINTERDEVMODE(before, &size);
  // Unknown values are refused with 0, and the device mode is compared byte for byte before and
  // after to show that nothing else moved.
  EXPECT_EQ(_SETPRINTERPAPER(42), 0);
  EXPECT_EQ(_SETPRINTERPAPER(0), 0);
  EXPECT_EQ(_SETPRINTERORIENTATION(3), 0);
  _GETQUARNPRINTERDEVMODE(after, &size);
  EXPECT_EQ(std::memcmp(before, after, 68), 0) << "other arguments change nothing";

  EXPECT_EQ(_SETPRINTERPAPER(1), 1);
  EXPECT_EQ(_SETPRINTERORIENTATION(2), 1);
  _GETQUARNPRINTERDEVMODE(after, &size);
  EXPECT_EQ(prn::devmode::PAPER_SIZE.get(after), 1);
  EXPECT_EQ(prn::devmode::ORIENTATION.get(after), 2);

  std::string pdf = report(1, 0);
  // Letter is 612 by 792 points; turned on its side, the width comes first as 792.
  EXPECT_EQ(pdf_field(pdf, "Page size").substr(0, 9), "792 x 612") << pdf_field(pdf, "Page size");
  // Letter turned: 10.5 by 8 inches inside the margins.
  EXPECT_EQ(penvir::PRINTER_CHARS_PER_LINE.get(), 105);
  EXPECT_EQ(penvir::PRINTER_LINES_PER_PAGE.get(), 48);
}

TEST_F(Printing, ThePrinterFontChosenShapesLaterJobs) {
  prn::push_font_answer({true, "Courier New", 100});
  SETUPPRINTERFONT();
  // Divisions are cut to whole numbers: 3358 / 100 gives 33 lines and 2330 / 50 gives 46
  // characters. So the 40 lines below need a second page for the last 7.
  EXPECT_EQ(penvir::PRINTER_LINES_PER_PAGE.get(), 33) << "3358 dots over 100";
  EXPECT_EQ(penvir::PRINTER_CHARS_PER_LINE.get(), 46) << "2330 dots over 50";
  std::string pdf = report(40, 0);
  EXPECT_EQ(pages(pdf), 2);

  // A cancelled dialog keeps the font.
  prn::push_font_answer({false, "", 0});
  SETUPPRINTERFONT();
  EXPECT_EQ(penvir::PRINTER_LINES_PER_PAGE.get(), 33);
}

TEST_F(Printing, ACancelledPrintDialogKeepsTheChoice) {
  prn::push_print_answer({true, "", 3, 0});
  ASSERT_EQ(SETUPPRINTERPORT(), 1);
  // The second dialog is cancelled and its answer carries 0 copies; the record must still hold the
  // 3 from the first.
  prn::push_print_answer({false, "", 0, -1});
  EXPECT_EQ(SETUPPRINTERPORT(), 0);
  uint8_t* rec = mem::at(_GETQUARNPRINTDLG(), prn::printdlg::BYTES);
  EXPECT_EQ(prn::printdlg::COPIES.get(rec), 3);

  _RELEASEPRINTERRESOURCES();
  EXPECT_EQ(_GETQUARNPRINTDLG(), 0u);
}
