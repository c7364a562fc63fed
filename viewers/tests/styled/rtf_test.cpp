// The RTF export over report triples that qnstyrec writes: the line RTF
// of every kind of run, the colour and font tables, the file form and the
// memory form held to reviewed golden files byte for byte, real RTF
// readers (unrtf, pandoc) taking the output, and a file that cannot be
// made or written leaving the named file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qn/global.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "rtf_writer.h"
#include "styled_doc.h"
#include "styled_fixture.h"
#include "styled_line.h"
#include "under_faults.h"

using namespace qn;
using namespace styled_test;
using qn::styled::CRtfWriter;
using qn::styled::CStyledLine;
using qn::styled::CStyledReportDoc;
using qn::styled::PageMetrics;

namespace {

// A letter page at 300 pixels per inch with inch margins.
PageMetrics letter() {
  PageMetrics m;
  m.ppi_x = m.ppi_y = 300;
  m.width = 2550;
  m.height = 3300;
  m.top = m.bottom = m.left = m.right = 300;
  return m;
}

CRtfWriter seeded() {
  CRtfWriter w;
  w.AddStyleFonts();
  w.AddSeedColours();
  return w;
}

// The RTF of line 0 of a one-line fixture.
std::string line_rtf(const std::string& fixture, const CRtfWriter& w) {
  enter_temp_dir();
  if (styrec(fixture, "L.REP") != 0) return "qnstyrec refused the fixture";
  CStyledReportDoc doc("L.REP");
  if (doc.Open() != 1) return "not opened";
  CStyledLine line(doc, 0);
  return line.GetRtf(w);
}

// The fixture the readers and the golden files are held to: runs at x 0,
// 72 and -288, bold, italic, underline, seed colours, a backslash and
// braces, e acute (OEM 0x82) and a page break.
const char* kFixture =
    "LINE\n"
    "HEIGHT 14 3\n"
    "RUN font=0 size=10 x=0 \"Customer\"\n"
    "RUN font=1 size=12 flags=B x=72 colour=0000FF \"Name\"\n"
    "RUN font=1 size=12 flags=B x=-288 colour=0000FF \"12.50\"\n"
    "LINE\n"
    "RUN font=2 size=10 flags=I x=0 colour=FF0000 \"C:\\\\DATA\\\\{X}\"\n"
    "RUN font=2 size=10 flags=U x=72 \"caf\\x82\"\n"
    "RUN font=-1 size=9 flags=7 x=-288 colour=00FF00 \"total\"\n"
    "PAGE\n"
    "LINE\n"
    "RUN font=0 size=10 x=144 \"second page\"\n";

std::string golden_path(const std::string& name) { return std::string(STYLED_GOLDEN_DIR) + "/" + name; }

// Holds bytes to a reviewed golden file; a differing output is left in
// the build tree for review (QUARN_WRITE_RTF_GOLDEN=1 writes a missing one).
void expect_golden(const std::string& name, const std::string& bytes) {
  const std::string path = golden_path(name);
  if (!exists(path) && std::getenv("QUARN_WRITE_RTF_GOLDEN")) write_bytes(path, bytes);
  ASSERT_TRUE(exists(path)) << "no golden " << path;
  const std::string want = read_bytes(path);
  if (want != bytes) {
    const std::string left = std::string(QUARN_DIR) + "/../viewers/actual-" + name;
    write_bytes(left, bytes);
    ADD_FAILURE() << name << " differs from its golden; written to " << left;
  }
}

std::string run_tool(const std::string& cmd, std::string* err = nullptr) {
  const std::string errfile = "tool.err";
  std::string out;
  if (FILE* p = ::popen((cmd + " 2>" + errfile).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  if (err) *err = read_bytes(errfile);
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

}  // namespace

// Line RTF, one case per row: the text of one line for its runs.
TEST(RtfLine, EachKindOfRunWithItsTabStopColourAndFont) {
  struct Case {
    const char* what;
    const char* fixture;
    const char* rtf;
  } cases[] = {
      {"runs at 1 inch and right-aligned at 4 inches",
       "LINE\nRUN font=0 size=10 x=72 \"Name\"\nRUN font=0 size=10 x=-288 \"12.50\"\n",
       "{\\pard \\tx1\\tx1440\\tqdec\\tx5760\\cf3\\f1\\fs20\\b0\\i0\\ul0\\tab Name\\cf3\\tab 12.50\\par}"},
      {"x 0 counts as 1 point", "LINE\nRUN font=1 size=8 x=0 \"A\"\n",
       "{\\pard \\tx1\\tx20\\cf3\\f2\\fs16\\b0\\i0\\ul0\\tab A\\par}"},
      {"a page-break line", "PAGE\n", "\\page "},
      {"a line without runs", "LINE\nHEIGHT 14 3\nRULE 100 0 000000\n", "{\\pard \\tx1\\par}"},
      {"a run of length 0 adds no tab stop, colour or font change",
       "LINE\nRUN font=2 size=14 flags=B colour=0000FF x=36 \"\"\nRUN font=0 size=10 x=72 \"A\"\n",
       "{\\pard \\tx1\\tx1440\\cf3\\f1\\fs20\\b0\\i0\\ul0\\tab A\\par}"},
      {"equal font, size and flags: one font group, each run its colour",
       "LINE\nRUN font=1 size=10 flags=B x=0 colour=0000FF \"A\"\nRUN font=1 size=10 flags=B x=72 colour=FF0000 \"B\"\n",
       "{\\pard \\tx1\\tx20\\tx1440\\cf51\\f2\\fs20\\b\\i0\\ul0\\tab A\\cf4\\tab B\\par}"},
      {"every style flag, and a font index below 0 is font 0",
       "LINE\nRUN font=-1 size=9 flags=7 x=10 \"A\"\nRUN font=3 size=9 flags=2 x=20 \"B\"\n",
       "{\\pard \\tx1\\tx200\\tx400\\cf3\\f0\\fs18\\b\\i\\ul\\tab A\\cf3\\f4\\fs18\\b0\\i\\ul0\\tab B\\par}"},
      {"the colour of entries 13 and 14 is 13", "LINE\nRUN font=0 size=10 colour=8E2323 \"A\"\n",
       "{\\pard \\tx1\\tx20\\cf13\\f1\\fs20\\b0\\i0\\ul0\\tab A\\par}"},
      {"backslash and braces", "LINE\nRUN font=0 size=10 \"C:\\\\DATA {x}\"\n",
       "{\\pard \\tx1\\tx20\\cf3\\f1\\fs20\\b0\\i0\\ul0\\tab C:\\\\DATA \\{x\\}\\par}"},
      {"OEM bytes converted to ANSI and written as \\'hh",
       "LINE\nRUN font=0 size=10 \"caf\\x82 \\x9c1\"\n",
       "{\\pard \\tx1\\tx20\\cf3\\f1\\fs20\\b0\\i0\\ul0\\tab caf\\'e9 \\'a31\\par}"},
      {"control bytes as \\'hh, a NUL among them",
       "LINE\nRUN font=0 size=10 \"a\\x00b\\x0Dc\\x0A\\x7F\"\n",
       "{\\pard \\tx1\\tx20\\cf3\\f1\\fs20\\b0\\i0\\ul0\\tab a\\'00b\\'0dc\\'0a\\'7f\\par}"},
      {"a run cut off by the record's end ends the walk",
       "LINE\nRUN font=0 size=10 \"A\"\nRAW 08 00 00 00 0A 00\n",
       "{\\pard \\tx1\\tx20\\cf3\\f1\\fs20\\b0\\i0\\ul0\\tab A\\par}"},
      {"the most negative x", "LINE\nRUN font=0 size=10 x=-32768 \"A\"\n",
       "{\\pard \\tx1\\tqdec\\tx655360\\cf3\\f1\\fs20\\b0\\i0\\ul0\\tab A\\par}"},
  };
  const CRtfWriter w = seeded();
  for (const Case& c : cases) {
    ui::clear_boxes();
    EXPECT_EQ(line_rtf(c.fixture, w), c.rtf) << c.what;
    EXPECT_TRUE(ui::boxes().empty()) << c.what;
  }
}

TEST(RtfLine, AColourNotInTheTableShowsItsTextAndIsColourZero) {
  const CRtfWriter w = seeded();
  ui::clear_boxes();
  EXPECT_EQ(line_rtf("LINE\nRUN font=0 size=10 colour=030201 \"A\"\nRUN font=0 size=10 colour=030201 \"B\"\n", w),
            "{\\pard \\tx1\\tx20\\tx20\\cf0\\f1\\fs20\\b0\\i0\\ul0\\tab A\\cf0\\tab B\\par}");
  ASSERT_EQ(ui::boxes().size(), 2u);  // one box for each such run
  EXPECT_EQ(ui::boxes()[0].text, "\\red1\\green2\\blue3;");
  EXPECT_EQ(ui::boxes()[0].caption, "missing color");
  EXPECT_EQ(ui::boxes()[0].style & ui::MB_TYPEMASK, ui::MB_OK);
}

TEST(RtfWriter, SeedColoursFontsAndPageSettings) {
  CRtfWriter w = seeded();
  ASSERT_EQ(w.Colours().size(), 68u);
  EXPECT_EQ(w.Colours()[0], "\\red112\\green219\\blue147;");
  EXPECT_EQ(w.Colours()[67], "\\red147\\green219\\blue112;");
  EXPECT_EQ(w.GetColourNumber(0x0000FF), 51);
  EXPECT_EQ(w.GetColourNumber(0x000000), 3);
  EXPECT_EQ(w.GetColourNumber(0xFFFFFF), 66);
  EXPECT_EQ(w.GetColourNumber(0x8E2323), 13);
  // QWLOOKS's four faces, index -1 first.
  EXPECT_EQ(w.GetFontTable(),
            "{\\fonttbl\\f0\\fnil Times New Roman;\n\\f1\\fnil Courier New;\n\\f2\\fnil Arial;\n\\f3\\fnil Times;\n}");
  w.SetPageFromMetrics(letter());
  EXPECT_EQ(w.GetPageSettings(),
            "\\paperw12240 \\paperh15840 \\margl1440 \\margr1440 \\margt1440 \\margb1440 \\gutter0 ");
  // Across and down each with its own resolution.
  PageMetrics m;
  m.ppi_x = 120;
  m.ppi_y = 72;
  m.width = 1020;
  m.height = 792;
  m.left = 60;
  m.right = 30;
  m.top = 36;
  m.bottom = 18;
  w.SetPageFromMetrics(m);
  EXPECT_EQ(w.GetPageSettings(), "\\paperw12240 \\paperh15840 \\margl720 \\margr360 \\margt720 \\margb360 \\gutter0 ");
  CRtfWriter empty;
  EXPECT_EQ(empty.GetColourTable(), "{\\colortbl;}");
  empty.AddColour(1, 2, 3);
  EXPECT_EQ(empty.GetColourTable(), "{\\colortbl;\\red1\\green2\\blue3;\n}");
}

// The file form: every piece and every table entry ends with CR LF; the
// memory form: bare line feeds after the entries and the trailer, a NUL
// at the end.  Both are held to reviewed golden files.
TEST(RtfExport, FileAndMemoryFormsOfTheFixture) {
  enter_temp_dir();
  ASSERT_EQ(styrec(kFixture, "R.REP"), 0);
  CStyledReportDoc doc("R.REP");
  ASSERT_EQ(doc.Open(), 1);
  ASSERT_EQ(doc.GetLineCount(), 4);
  ASSERT_TRUE(styled::WriteRtfFile(doc, 0, 3, letter(), "OUT.RTF"));
  const std::string file = read_bytes("OUT.RTF");
  expect_golden("fixture.rtf", file);
  // No bare line feed in the file form, and one CR LF per piece and entry:
  // header, 68 colours and the table's end, 4 fonts and the end, the page
  // settings, 4 lines, the trailer.
  size_t crlf = 0;
  for (size_t i = 0; i < file.size(); ++i)
    if (file[i] == '\n') {
      EXPECT_TRUE(i > 0 && file[i - 1] == '\r') << "bare LF at " << i;
      ++crlf;
    }
  EXPECT_EQ(crlf, 1u + 69u + 5u + 1u + 4u + 1u);

  const global::hglobal h = styled::BuildRtfBlock(doc, 3, 0, letter());  // ends in either order
  ASSERT_NE(h, 0);
  const uint32_t size = global::size(h);
  const farptr at = global::lock(h);
  const std::string block(reinterpret_cast<const char*>(mem::ptr(at, size)), size);
  global::unlock(h);
  global::free(h);
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(block.back(), '\0');
  const std::string text = block.substr(0, block.find('\0'));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  expect_golden("fixture-memory.rtf", text);
  // The memory form is the file form without the line feeds between the
  // pieces: only the table entries (each ending in ";") and the trailer
  // keep theirs.
  std::string joined;
  std::istringstream file_lines(file);
  for (std::string l; std::getline(file_lines, l);) {
    ASSERT_FALSE(l.empty());
    l.pop_back();  // its CR
    joined += l;
    if (l.back() == ';') joined += "\n";
  }
  joined += "\n";
  EXPECT_EQ(joined, text);
}

TEST(RtfExport, ASelectionOfAPageBreakAloneAndSelectionsOutsideTheReport) {
  enter_temp_dir();
  ASSERT_EQ(styrec(kFixture, "R.REP"), 0);
  CStyledReportDoc doc("R.REP");
  ASSERT_EQ(doc.Open(), 1);
  CRtfWriter w = seeded();
  w.SetPageFromMetrics(letter());
  const std::string frame = w.GetHeader() + w.GetColourTable() + w.GetFontTable() + w.GetPageSettings();
  EXPECT_EQ(styled::RtfDocument(doc, 2, 2, letter()), frame + "\\page }\n");
  // Ends past the report are held to its lines; a selection wholly
  // outside it gives the document without lines.
  EXPECT_EQ(styled::RtfDocument(doc, 2, 99, letter()), styled::RtfDocument(doc, 2, 3, letter()));
  EXPECT_EQ(styled::RtfDocument(doc, 10, 20, letter()), frame + "}\n");
}

// A document past 64 KB fills a huge block over several selectors, whole
// and in order, its NUL last.
TEST(RtfExport, AMemoryFormPast64KilobytesIsCopiedWhole) {
  enter_temp_dir();
  ASSERT_EQ(styrec(numbered_lines(2000), "R.REP"), 0);
  CStyledReportDoc doc("R.REP");
  ASSERT_EQ(doc.Open(), 1);
  const std::string text = styled::RtfDocument(doc, 0, 1999, letter());
  ASSERT_GT(text.size(), 0x10000u);
  const global::hglobal h = styled::BuildRtfBlock(doc, 0, 1999, letter());
  ASSERT_NE(h, 0);
  ASSERT_EQ(global::size(h), text.size() + 1);
  const farptr base = global::lock(h);
  std::string block;
  for (size_t done = 0; done < text.size() + 1;) {
    const farptr at = mem::add(base, static_cast<int64_t>(done));
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(0x10000u - (at & 0xFFFFu), text.size() + 1 - done));
    const uint8_t* p = mem::ptr(at, n);
    ASSERT_NE(p, nullptr) << "at " << done;
    block.append(reinterpret_cast<const char*>(p), n);
    done += n;
  }
  global::unlock(h);
  global::free(h);
  EXPECT_EQ(block, text + std::string(1, '\0'));
  EXPECT_NE(text.find("\\tab line 1999\\par}}"), std::string::npos);
}

// A file that cannot be made writes nothing; a disk that fills up while
// the document is written leaves the file that was there as it was.
TEST(RtfExport, AFileThatCannotBeMadeOrWrittenLeavesWhatWasThere) {
  if (!qn::test::in_faulted_run()) {
    EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=write,fsync", "QN_FAULT_ERRNO=ENOSPC",
                                            "QN_FAULT_PATH=/rtf"}),
              "");
    enter_temp_dir();
    ASSERT_EQ(styrec(kFixture, "R.REP"), 0);
    CStyledReportDoc doc("R.REP");
    ASSERT_EQ(doc.Open(), 1);
    EXPECT_FALSE(styled::WriteRtfFile(doc, 0, 3, letter(), "NODIR\\OUT.RTF"));
    EXPECT_FALSE(exists("NODIR"));
    EXPECT_FALSE(styled::WriteRtfFile(doc, 0, 3, letter(), "PRN"));
    ::mkdir("SUB", 0755);
    EXPECT_FALSE(styled::WriteRtfFile(doc, 0, 3, letter(), "SUB"));
    ::chmod("SUB", 0555);
    if (::geteuid() != 0) {
      EXPECT_FALSE(styled::WriteRtfFile(doc, 0, 3, letter(), "SUB\\OUT.RTF"));
    }
    ::chmod("SUB", 0755);
    return;
  }
  enter_temp_dir();
  ASSERT_EQ(styrec(kFixture, "R.REP"), 0);
  CStyledReportDoc doc("R.REP");
  ASSERT_EQ(doc.Open(), 1);
  write_bytes("OUT.RTF", "what the user had");
  EXPECT_FALSE(styled::WriteRtfFile(doc, 0, 3, letter(), "OUT.RTF"));
  EXPECT_EQ(read_bytes("OUT.RTF"), "what the user had");
  EXPECT_EQ(std::system("ls | grep -qi '^rtf'"), 256) << "a temporary file was left";
}

// Real readers take the output: unrtf's text reads the words of the
// lines' GetText in order; pandoc gives a paragraph per line with the runs
// separated by blanks and e acute as UTF-8, without a warning.
TEST(RtfReaders, UnrtfAndPandocReadTheFixture) {
  ASSERT_TRUE(have("unrtf")) << "unrtf is not installed (scripts/setup installs it)";
  ASSERT_TRUE(have("pandoc")) << "pandoc is not installed (scripts/setup installs it)";
  enter_temp_dir();
  ASSERT_EQ(styrec(kFixture, "R.REP"), 0);
  CStyledReportDoc doc("R.REP");
  ASSERT_EQ(doc.Open(), 1);
  ASSERT_TRUE(styled::WriteRtfFile(doc, 0, 3, letter(), "OUT.RTF"));
  std::string text;
  for (int n = 0; n < 4; ++n) text += CStyledLine(doc, n).GetText();
  // unrtf writes the document's ANSI bytes as they are; pandoc UTF-8.
  const std::string unrtf = run_tool("unrtf --text OUT.RTF");
  // Its header: the "###" lines and the rule of dashes under them.
  std::string body;
  bool in_header = true;
  std::istringstream lines(unrtf);
  for (std::string l; std::getline(lines, l);) {
    if (in_header && (l.rfind("###", 0) == 0 || l.empty() || l.find_first_not_of('-') == std::string::npos)) {
      if (!l.empty() && l[0] == '-') in_header = false;
      continue;
    }
    in_header = false;
    body += l + "\n";
  }
  EXPECT_EQ(words(body), words(text)) << unrtf;

  std::string err;
  const std::string plain = run_tool("pandoc -f rtf -t plain OUT.RTF", &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(plain,
            "Customer Name 12.50\n\nC:\\DATA\\{X} café total\n\nsecond page\n");
}
