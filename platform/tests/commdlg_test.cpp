// The common dialogs over their records in emulated memory: filters, the
// open and save answers with default extensions, the overwrite question
// and short buffers; the find dialog's notices to its owner; colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/commdlg.h"
#include "qn/dialog.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "temp_dir.h"

using namespace qn;
using cdlg::ofn::BYTES;

namespace {

// Element i of an array of little-endian words (or double words) a routine
// filled.
[[maybe_unused]] uint32_t word(const uint8_t* p, size_t i) { return uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8; }
// Double word i is made of words 2i and 2i + 1, the low one first; dword(p, 15) reads bytes 60 to
// 63.
[[maybe_unused]] uint32_t dword(const uint8_t* p, size_t i) { return word(p, 2 * i) | word(p, 2 * i + 1) << 16; }

// One segment: the record at 0, texts and buffers after it.
struct Area {
  // The segment is freed with the Area, so far pointers into it must not be used after that.
  uint16_t sel = mem::alloc(4096);
  // Texts start at 256, which leaves the bytes below to the record at offset 0.
  uint32_t next = 256;
  ~Area() { mem::free(sel); }
  uint8_t* at(uint32_t off) { return mem::ptr(mkfp(sel, static_cast<uint16_t>(off)), 1); }
  farptr fp(uint32_t off) const { return mkfp(sel, static_cast<uint16_t>(off)); }
  // Bytes placed after what is there; their far pointer.
  farptr put(const std::string& bytes, uint32_t room = 0) {
    const uint32_t off = next;
    // The whole room and 8 bytes past it are filled with 0xEE before the text goes in. A routine
    // that writes behind its buffer, or leaves part of a name in it, changes a mark that a test
    // can look at.
    std::memset(at(off), 0xEE, std::max<uint32_t>(room, static_cast<uint32_t>(bytes.size())) + 8);
    std::memcpy(at(off), bytes.data(), bytes.size());
    // The step of 16 keeps the 8 marked bytes clear of the next text. Space is not given back, so
    // all texts of one Area must fit in its 4096 bytes.
    next += std::max<uint32_t>(room, static_cast<uint32_t>(bytes.size())) + 16;
    return fp(off);
  }
  // A far pointer that text_at cannot read gives "(none)", which shows up in a failed comparison.
  std::string text(farptr p) {
    std::string_view v;
    return mem::text_at(p, &v) ? std::string(v) : std::string("(none)");
  }
};

// A change of directory for the test's life.
struct InDir {
  std::string old;
  // Relative names in the dialogs are resolved from the current directory, so the drives are
  // loaded again after the change.
  explicit InDir(const std::string& dir) {
    char buf[4096];
    old = ::getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(::chdir(dir.c_str()), 0);
    dos::reload_drives();
  }
  // The negation and the cast only quiet the compiler's warning about an unused result; a
  // destructor has nobody to report a failure to.
  ~InDir() { (void)!::chdir(old.c_str()); }
};

// An OPENFILENAME with a file buffer of max_file bytes holding initial.
farptr file_record(Area& a, const std::string& initial, uint32_t max_file, uint32_t flags, const char* ext) {
  // Each call rewrites the record at offset 0 but puts its texts after those of earlier calls. A
  // call with a 128-byte buffer and an extension takes a little over 200 bytes, so the eight calls
  // of the longest test fit in the segment.
  uint8_t* r = a.at(0);
  std::memset(r, 0, BYTES);
  cdlg::ofn::STRUCT_SIZE.set(r, BYTES);
  std::string filter;
  EXPECT_TRUE(cdlg::filter_from_bars("Reports (*.rtf)|*.rtf|All files|*.*||", &filter));
  cdlg::ofn::FILTER.set(r, a.put(filter));
  // The initial name is stored with its NUL, and the room reserved is the full max_file, so the
  // 0xEE marks begin right behind the size the record states.
  cdlg::ofn::FILE.set(r, a.put(initial + std::string(1, '\0'), max_file));
  cdlg::ofn::MAX_FILE.set(r, max_file);
  // The dialog must not move the process to another directory, since the tests go on using
  // relative names and compare with the directory they set.
  cdlg::ofn::FLAGS.set(r, flags | cdlg::OFN_NOCHANGEDIR);
  // Without an extension the field stays zero from the memset, which means that no default is
  // given.
  if (ext) cdlg::ofn::DEF_EXT.set(r, a.put(std::string(ext) + '\0'));
  return a.fp(0);
}

// The file name without its directory: FILE_OFFSET counts from the start of the buffer, so it is
// added to the buffer's far pointer. For C:\TMP\A.RTF the offset is 7 and the text A.RTF.
std::string chosen(Area& a) {
  const uint8_t* r = a.at(0);
  return a.text(cdlg::ofn::FILE.get(r) + cdlg::ofn::FILE_OFFSET.get(r));
}

}  // namespace

TEST(CommonDialogs, FiltersComeInPairsAndMustEnd) {
  std::string nul;
  ASSERT_TRUE(cdlg::filter_from_bars("Procedures (*.qex)|*.qex|All files|*.*||", &nul));
  const char kNul[] = "Procedures (*.qex)\0*.qex\0All files\0*.*\0";  // and the array's own NUL
  EXPECT_EQ(nul, std::string(kNul, sizeof kNul));
  Area a;
  std::vector<std::pair<std::string, std::string>> pairs;
  ASSERT_TRUE(cdlg::filter_pairs(a.put(nul), &pairs));
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"Procedures (*.qex)", "*.qex"}, {"All files", "*.*"}}));

  // In turn: no text, only bars, three parts where pairs are needed, and a description alone.
  for (const char* bad : {"", "||", "Procedures|*.qex|All files||", "Procedures"})
    EXPECT_FALSE(cdlg::filter_from_bars(bad, &nul)) << bad;
  EXPECT_FALSE(cdlg::filter_pairs(a.put(std::string("Desc\0\0", 6)), &pairs)) << "a description without its pattern";
  // A filter that runs to its segment's end without the empty text.
  const uint16_t tail = mem::alloc(8);
  // Eight bytes fill the whole segment: the pair A and *.a, then BB with no NUL before the end.
  // The reader has to stop at the segment's limit.
  std::memcpy(mem::ptr(mkfp(tail, 0), 8), "A\0*.a\0BB", 8);
  EXPECT_FALSE(cdlg::filter_pairs(mkfp(tail, 0), &pairs));
  const farptr rec = file_record(a, "", 128, 0, nullptr);
  cdlg::ofn::FILTER.set(a.at(0), mkfp(tail, 0));
  // An answer is waiting, so the false result below comes from the filter and not from a dialog
  // nobody answered.
  cdlg::push_file_answer({true, "X.RTF"});
  EXPECT_FALSE(cdlg::get_open_file_name(rec));
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), cdlg::CDERR_INITIALIZATION);
  mem::free(tail);
}

TEST(CommonDialogs, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  ui::set_quiet(true);
  test::TempDir dir("/tmp");
  InDir in(dir.path());
  Area a;
  farptr rec = file_record(a, "", 128, cdlg::OFN_OVERWRITEPROMPT, "RTF");
  // The answer has no extension and is in lower case; the record's RTF is added and the name comes
  // back in upper case.
  cdlg::push_file_answer({true, "report"});
  ASSERT_TRUE(cdlg::get_save_file_name(rec));
  EXPECT_EQ(chosen(a), "REPORT.RTF");
  const std::string full = a.text(cdlg::ofn::FILE.get(a.at(0)));
  EXPECT_TRUE(dos::same_name(full, dos::to_dos(dir.path()) + "\\REPORT.RTF")) << full;
  // FILE_EXTENSION is the offset of the first character after the dot.
  EXPECT_EQ(full.substr(cdlg::ofn::FILE_EXTENSION.get(a.at(0))), "RTF");
  EXPECT_FALSE(cdlg::ofn::FLAGS.get(a.at(0)) & cdlg::OFN_EXTENSIONDIFFERENT);

  // It exists now: No keeps the dialog for the next answer, Yes takes it.
  std::ofstream(dir.path() + "/REPORT.RTF") << "x";
  // Boxes are counted from here, so that the count of one below covers this call alone.
  ui::clear_boxes();
  // The answers are used up in order: REPORT becomes REPORT.RTF, which exists, so the question is
  // put; No brings the dialog back, and OTHER.TXT is taken without a question because there is no
  // such file.
  cdlg::push_file_answer({true, "REPORT"});
  ui::push_answer(ui::IDNO);
  cdlg::push_file_answer({true, "OTHER.TXT"});
  rec = file_record(a, "", 128, cdlg::OFN_OVERWRITEPROMPT, "RTF");
  ASSERT_TRUE(cdlg::get_save_file_name(rec));
  EXPECT_EQ(chosen(a), "OTHER.TXT");
  // TXT is not the default RTF, so the flag is set; the first save left it clear.
  EXPECT_TRUE(cdlg::ofn::FLAGS.get(a.at(0)) & cdlg::OFN_EXTENSIONDIFFERENT);
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_EQ(ui::boxes()[0].text, "REPORT.RTF already exists. Replace it?");
  EXPECT_EQ(ui::boxes()[0].style & ui::MB_TYPEMASK, ui::MB_YESNO);
  cdlg::push_file_answer({true, "REPORT.RTF"});
  ui::push_answer(ui::IDYES);
  rec = file_record(a, "", 128, cdlg::OFN_OVERWRITEPROMPT, "RTF");
  ASSERT_TRUE(cdlg::get_save_file_name(rec));
  EXPECT_EQ(chosen(a), "REPORT.RTF");

  // Unanswered, save takes the initial name; open only one that exists.
  rec = file_record(a, "NEW", 128, 0, "RTF");
  ASSERT_TRUE(cdlg::get_save_file_name(rec));
  EXPECT_EQ(chosen(a), "NEW.RTF");
  rec = file_record(a, "MISSING.RTF", 128, cdlg::OFN_FILEMUSTEXIST, nullptr);
  EXPECT_FALSE(cdlg::get_open_file_name(rec));
  // Error 0 is how a caller tells a Cancel from a dialog that failed.
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), 0u) << "a Cancel is no failure";
  rec = file_record(a, "report.rtf", 128, cdlg::OFN_FILEMUSTEXIST, nullptr);
  ASSERT_TRUE(cdlg::get_open_file_name(rec));
  EXPECT_EQ(chosen(a), "REPORT.RTF");

  // A name that must exist and does not: the dialog stays for the next.
  ui::clear_boxes();
  // The first name is missing and brings up one message box that names it; the second exists and
  // ends the dialog.
  cdlg::push_file_answer({true, "NOPE.RTF"});
  cdlg::push_file_answer({true, "REPORT.RTF"});
  rec = file_record(a, "", 128, cdlg::OFN_FILEMUSTEXIST, nullptr);
  ASSERT_TRUE(cdlg::get_open_file_name(rec));
  EXPECT_EQ(chosen(a), "REPORT.RTF");
  ASSERT_EQ(ui::boxes().size(), 1u);
  EXPECT_NE(ui::boxes()[0].text.find("NOPE.RTF"), std::string::npos);
  cdlg::push_file_answer({true, "NODIR\\X.RTF"});
  rec = file_record(a, "", 128, cdlg::OFN_PATHMUSTEXIST, nullptr);
  EXPECT_FALSE(cdlg::get_save_file_name(rec)) << "no directory, and then nobody answers";
}

TEST(CommonDialogs, AShortBufferGetsTheSizeNeededAndNoCutName) {
  ui::set_quiet(true);
  test::TempDir dir("/tmp");
  InDir in(dir.path());
  Area a;
  // Ten bytes are too few for the full path, though REPORT alone would fit.
  const farptr rec = file_record(a, "", 10, 0, "RTF");
  cdlg::push_file_answer({true, "REPORT"});
  EXPECT_FALSE(cdlg::get_save_file_name(rec));
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), cdlg::FNERR_BUFFERTOOSMALL);
  const std::string full = dos::to_dos(dir.path()) + "\\REPORT.RTF";
  // Eleven bytes are mapped: the ten of the buffer and the first mark behind it.
  const uint8_t* buf = mem::ptr(cdlg::ofn::FILE.get(a.at(0)), 11);
  // The first word of the buffer gets the size needed, the full path and its NUL.
  EXPECT_EQ(word(buf, 0), full.size() + 1);
  EXPECT_EQ(buf[2], 0xEE) << "nothing of the name";
  EXPECT_EQ(buf[10], 0xEE) << "nothing past the buffer";

  // A record of the wrong size, or none.
  cdlg::ofn::STRUCT_SIZE.set(a.at(0), 76);
  EXPECT_FALSE(cdlg::get_open_file_name(rec));
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), cdlg::CDERR_STRUCTSIZE);
  EXPECT_FALSE(cdlg::get_open_file_name(0));
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), cdlg::CDERR_STRUCTSIZE);
}

namespace {

std::vector<uint32_t> notices;  // the record's flags at each notice
std::string found_text;
farptr notice_record = 0;

// The flags are copied at each notice because the dialog uses the same record again, and the next
// notice overwrites them.
int32_t owner_proc(win::hwnd w, uint16_t m, uint16_t wp, uint32_t lp) {
  // The message number is registered while the program runs, so it cannot be a case label and is
  // compared here.
  if (m == cdlg::find_replace_message()) {
    const uint8_t* r = mem::ptr(lp, cdlg::frr::BYTES);
    notice_record = lp;
    notices.push_back(cdlg::frr::FLAGS.get(r));
    std::string_view v;
    if (mem::text_at(cdlg::frr::FIND_WHAT.get(r), &v)) found_text = std::string(v);
  }
  return win::def_window_proc(w, m, wp, lp);
}

}  // namespace

TEST(CommonDialogs, EachPressOfTheFindDialogTellsTheOwner) {
  ui::set_quiet(true);
  EXPECT_GE(cdlg::find_replace_message(), 0xC000);
  // A program that registers the name itself gets the same number, which is how an owner
  // recognises the notice.
  EXPECT_EQ(cdlg::find_replace_message(), win::register_message("COMMDLG_FINDREPLACE"));
  const win::hwnd owner = win::create("qn_view", &owner_proc);
  Area a;
  uint8_t* r = a.at(0);
  std::memset(r, 0, cdlg::frr::BYTES);
  cdlg::frr::STRUCT_SIZE.set(r, cdlg::frr::BYTES);
  cdlg::frr::OWNER.set(r, owner);
  cdlg::frr::FLAGS.set(r, cdlg::FR_DOWN);
  // The room of 80 is the length given in FIND_WHAT_LEN, since the dialog writes the text typed
  // back into this buffer.
  cdlg::frr::FIND_WHAT.set(r, a.put(std::string("old\0", 4), 80));
  cdlg::frr::FIND_WHAT_LEN.set(r, 80);
  const win::hwnd d = cdlg::find_text(a.fp(0));
  ASSERT_NE(d, 0);
  EXPECT_EQ(dlg::item_text(d, cdlg::FIND_WHAT_EDIT), "old");
  EXPECT_EQ(dlg::button_checked(d, cdlg::DOWN_RADIO), 1);

  using dlg::Step;
  ASSERT_TRUE(dlg::play(d, {Step{Step::Type, cdlg::FIND_WHAT_EDIT, 0, "x"}, Step{Step::Check, cdlg::MATCH_CASE_CHECK},
                            Step{Step::Check, cdlg::UP_RADIO}, Step{Step::Click, cdlg::FIND_NEXT_BUTTON}}));
  ASSERT_EQ(notices.size(), 1u);
  // FR_DOWN was set at the start and is gone, because the Up button was checked before the press.
  EXPECT_EQ(notices[0], cdlg::FR_FINDNEXT | cdlg::FR_MATCHCASE);
  EXPECT_EQ(found_text, "x");
  EXPECT_EQ(notice_record, a.fp(0)) << "lparam is the record";

  ASSERT_TRUE(dlg::play(d, {Step{Step::Key, 0, win::VK_ESCAPE}}));
  ASSERT_EQ(notices.size(), 2u);
  // The closing notice carries FR_DIALOGTERM in place of FR_FINDNEXT; the choice of matching case
  // stays.
  EXPECT_EQ(notices[1], cdlg::FR_DIALOGTERM | cdlg::FR_MATCHCASE);
  EXPECT_FALSE(win::is_window(d)) << "closing ends the dialog";

  // Bad records.
  cdlg::frr::FIND_WHAT_LEN.set(r, 0);
  EXPECT_EQ(cdlg::find_text(a.fp(0)), 0);
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), cdlg::FRERR_BUFFERLENGTHZERO);
  cdlg::frr::STRUCT_SIZE.set(r, 40);
  // The length is still zero here, yet the error is about the size: the record's size is checked
  // before its fields.
  EXPECT_EQ(cdlg::replace_text(a.fp(0)), 0);
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), cdlg::CDERR_STRUCTSIZE);
}

TEST(CommonDialogs, ColoursStartFromTheRecordAndKeepSixteenCustomOnes) {
  ui::set_quiet(true);
  Area a;
  uint8_t* r = a.at(0);
  std::memset(r, 0, cdlg::chc::BYTES);
  cdlg::chc::STRUCT_SIZE.set(r, cdlg::chc::BYTES);
  cdlg::chc::FLAGS.set(r, cdlg::CC_RGBINIT);
  cdlg::chc::RGB_RESULT.set(r, 0x0000FF);
  // Sixteen colours of 4 bytes take 64; put() marks the 8 bytes after them.
  const farptr custom = a.put(std::string(64, '\0'), 64);
  cdlg::chc::CUST_COLORS.set(r, custom);
  EXPECT_TRUE(cdlg::choose_color(a.fp(0))) << "OK by default";
  EXPECT_EQ(cdlg::chc::RGB_RESULT.get(a.at(0)), 0x0000FFu);

  std::vector<uint32_t> sixteen(16);
  // Every entry is a different grey, so an entry in the wrong place is noticed; the last is
  // 0x0F0F0F.
  for (uint32_t i = 0; i < 16; ++i) sixteen[i] = i * 0x010101;
  cdlg::push_color_answer({true, 0x123456, sixteen});
  EXPECT_TRUE(cdlg::choose_color(a.fp(0)));
  EXPECT_EQ(cdlg::chc::RGB_RESULT.get(a.at(0)), 0x123456u);
  const uint8_t* c = mem::ptr(custom, 72);
  EXPECT_EQ(dword(c, 15), 15u * 0x010101);
  EXPECT_EQ(c[64], 0xEE) << "nothing past the sixteen";
  cdlg::push_color_answer({false, 0});
  EXPECT_FALSE(cdlg::choose_color(a.fp(0)));
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), 0u);

  // An unanswered dialog says OK, as the first call showed, so false here can only come from the
  // missing table.
  cdlg::chc::CUST_COLORS.set(a.at(0), 0);
  EXPECT_FALSE(cdlg::choose_color(a.fp(0)));
  EXPECT_EQ(cdlg::comm_dlg_extended_error(), cdlg::CDERR_INITIALIZATION);
}
