// CRtfWriter and CRtfFileWriter (rtf_writer.h): the pieces of an RTF
// document, its colour and font tables, the page settings, the file form
// and the memory form over a selection of a styled report's lines.
#include "rtf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "styled_doc.h"
#include "styled_draw.h"
#include "styled_line.h"

namespace qn::styled {

// Entry k here becomes RTF colour k + 1, so black, third in the list, is \cf3. 0x8E2323 stands at
// both 13 and 14; the lookup stops at the first match, so 14 is not handed out.
const uint32_t kSeedColours[kSeedColourCount] = {
    0x93DB70, 0x99CC32, 0x000000, 0xFF0000, 0x9F9F5F, 0x6F4242, 0x8E236B, 0xD8D8BF, 0xBC8F8F, 0xCC3232,
    0xFF007F, 0x4F2F2F, 0x8E2323, 0x8E2323, 0xCC9932, 0xFF7F00, 0x8E6B23, 0x007FFF, 0xFFFF00, 0x23238E,
    0x2A2AA5, 0x60A4F4, 0x327FCC, 0x70DBDB, 0xADEAEA, 0x00FF00, 0x2F4F2F, 0x2F4F4F, 0x238E23, 0x32CC32,
    0x238E6B, 0x426F42, 0x00FF7F, 0x8FBC8F, 0x6B8E23, 0x7FFF00, 0x32CC99, 0x4F4F2F, 0x545454, 0xA8A8A8,
    0xC0C0C0, 0x5F9F9F, 0xFF00FF, 0x6B238E, 0x3232CC, 0xDB70DB, 0xCC3299, 0xDB7093, 0x8F8FBC, 0xEAADEA,
    0x0000FF, 0x2F2F4F, 0x9370DB, 0x7F00FF, 0x9932CC, 0x42426F, 0x236B8E, 0x7093DB, 0xD8BFD8, 0xEAEAAD,
    0xDB9370, 0xDBDB70, 0x4F2F4F, 0x9F5F9F, 0xBFD8D8, 0xFFFFFF, 0x00FFFF, 0x70DB93,
};

namespace {

// This text is both the table entry and the key GetColourNumber compares, so one format must serve
// both. Three 11-character ints make 49 characters, which fit the buffer.
std::string colour_text(int red, int green, int blue) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\\red%i\\green%i\\blue%i;", red, green, blue);
  return buf;
}

// Red is the low byte: 0x93DB70 gives \red112\green219\blue147. The top byte is dropped, so
// colours differing only there share an entry.
std::string colour_text(uint32_t c) {
  return colour_text(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

}  // namespace

// The family is stored without its backslash; GetFontTable puts that in front.
void CRtfWriter::AddFont(const std::string& face, const std::string& family) {
  fonts_.push_back(family + " " + face + ";");
}

void CRtfWriter::AddColour(int red, int green, int blue) { colours_.push_back(colour_text(red, green, blue)); }

void CRtfWriter::AddColourRef(uint32_t colour) { colours_.push_back(colour_text(colour)); }

// The seeds get numbers 1 to 68 only when the table is still empty; colours added earlier would
// shift them.
void CRtfWriter::AddSeedColours() {
  for (uint32_t c : kSeedColours) AddColourRef(c);
}

// Compares text entry by entry and keeps no memory of a miss, so every run in a missing colour
// brings up the box again. The 0 returned then selects the automatic colour.
int CRtfWriter::GetColourNumber(uint32_t colour) const {
  const std::string text = colour_text(colour);
  for (size_t k = 0; k < colours_.size(); ++k)
    if (colours_[k] == text) return static_cast<int>(k) + 1;
  ui::message_box(owner_, text.c_str(), "missing color", ui::MB_OK);
  return 0;
}

// The order of v is the order in which GetPageSettings prints page_; change both together.
void CRtfWriter::SetPage(int paperWidth, int paperHeight, int left, int right, int top, int bottom, int gutter) {
  const int v[7] = {paperWidth, paperHeight, left, right, top, bottom, gutter};
  std::memcpy(page_, v, sizeof page_);
}

// Index -1 lands in \f0 and index 0 in \f1, which is the font + 1 that GetRtf writes. That holds
// only if no font was added before. Names A, B, C, A from index -1 on give three entries.
void CRtfWriter::AddStyleFonts() {
  const std::string first = FaceName(-1);
  AddFont(first, "fnil");
  for (int index = 0; static_cast<int>(fonts_.size()) < kMaxFonts; ++index) {
    const std::string name = FaceName(index);
    if (name == first) break;
    AddFont(name, "fnil");
  }
}

// Each axis is scaled by its own resolution, since the two may differ: 5100 dots at 600 per inch
// are 8.5 inches, or 12240 twips.
void CRtfWriter::SetPageFromMetrics(const PageMetrics& m) {
  const auto across = [&](int v) { return win::mul_div(v, 1440, m.ppi_x); };
  const auto down = [&](int v) { return win::mul_div(v, 1440, m.ppi_y); };
  SetPage(across(m.width), down(m.height), across(m.left), across(m.right), down(m.top), down(m.bottom), 0);
}

// The outer brace opened here stays open until GetTrailer closes it.
std::string CRtfWriter::GetHeader() const { return "{\\rtf1\\ansi\\deff0\\deflang1024"; }

std::string CRtfWriter::GetColourTable() const {
  // The lone semicolon is an empty entry, the automatic colour 0; it is why the numbers of
  // colours_ start at 1.
  std::string out = "{\\colortbl;";
  for (const std::string& c : colours_) out += c + "\n";
  return out + "}";
}

std::string CRtfWriter::GetFontTable() const {
  std::string out = "{\\fonttbl";
  // Fonts are numbered from 0, unlike colours, as the table has no empty first entry.
  for (size_t n = 0; n < fonts_.size(); ++n) out += "\\f" + std::to_string(n) + "\\" + fonts_[n] + "\n";
  return out + "}";
}

std::string CRtfWriter::GetPageSettings() const {
  char buf[160];
  std::snprintf(buf, sizeof buf, "\\paperw%i \\paperh%i \\margl%i \\margr%i \\margt%i \\margb%i \\gutter%i ", page_[0],
                page_[1], page_[2], page_[3], page_[4], page_[5], page_[6]);
  return buf;
}

std::string CRtfWriter::GetTrailer() const { return "}"; }

// Any early return leaves file_ null, so callers must ask IsOpen before relying on the writer.
CRtfFileWriter::CRtfFileWriter(const std::string& fileName, unsigned owner) : CRtfWriter(owner) {
  const dos::Resolved r = dos::resolve(fileName, dos::Want::Create);
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir || r.native.empty()) return;
  native_ = r.native;
  const size_t slash = native_.rfind('/');
  // The temporary file goes in the target's own directory because rename cannot cross file
  // systems. For "/X.RTF" the slash is at 0 and substr would give an empty name, hence the "/"
  // case.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : native_.substr(0, slash);
  int fd = -1;
  temp_ = dos::create_temp(dir, "rtf", "TMP", &fd);
  if (temp_.empty() || fd < 0) {
    temp_.clear();
    return;
  }
  // The new file keeps the mode of the one it replaces, else the mode a
  // newly created file gets.
  struct stat st;
  mode_t mode;
  if (::stat(native_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  // From here the stream owns fd and fclose closes it; only when fdopen fails must fd be closed by
  // hand.
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

CRtfFileWriter::~CRtfFileWriter() {
  // Commit sets file_ to null whether it succeeds or not, so this runs only for a file never
  // committed.
  if (file_) {
    std::fclose(file_);
    ::unlink(temp_.c_str());
  }
}

// The stream is a text stream: each line feed goes out as CR LF.
void CRtfFileWriter::Put(const std::string& text) {
  // One failed write makes all later pieces drop out, and Commit then refuses to replace the named
  // file.
  if (!file_ || failed_) return;
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  out += "\r\n";
  if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) failed_ = true;
}

void CRtfFileWriter::WriteHeader() { Put(GetHeader()); }
void CRtfFileWriter::WriteColourTable() { Put(GetColourTable()); }
void CRtfFileWriter::WriteFontTable() { Put(GetFontTable()); }
void CRtfFileWriter::WritePageSettings() { Put(GetPageSettings()); }
void CRtfFileWriter::WriteLine(const std::string& text) { Put(text); }
void CRtfFileWriter::WriteTrailer() { Put(GetTrailer()); }

// May be called once; a second call finds file_ null and returns false.
bool CRtfFileWriter::Commit() {
  if (!file_) return false;
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  bool ok = !failed_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  // fclose stands first so that it runs even when ok is already false; the other way round, &&
  // would skip it and leave the stream open.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok) ok = ::rename(temp_.c_str(), native_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  return ok;
}

namespace {

// Must run before any piece is written: the tables are printed as they stand, and GetRtf looks its
// colours up in them.
void prepare(CRtfWriter& w, const PageMetrics& printer) {
  w.AddStyleFonts();
  w.AddSeedColours();
  w.SetPageFromMetrics(printer);
}

// The selection's ends in line order, inside the document.
bool span(CStyledReportDoc& doc, int32_t& low, int32_t& high) {
  // For an empty document high ends at -1 and low at 0, so the answer is false and the callers
  // write a document without lines.
  if (low > high) std::swap(low, high);
  if (low < 0) low = 0;
  if (high > doc.GetLineCount() - 1) high = doc.GetLineCount() - 1;
  return low <= high;
}

}  // namespace

// Write errors are not checked between the pieces; they collect in the writer and show in Commit's
// answer.
bool WriteRtfFile(CStyledReportDoc& doc, int32_t low, int32_t high, const PageMetrics& printer,
                  const std::string& dosName, unsigned owner) {
  CRtfFileWriter w(dosName, owner);
  if (!w.IsOpen()) return false;
  prepare(w, printer);
  w.WriteHeader();
  w.WriteColourTable();
  w.WriteFontTable();
  w.WritePageSettings();
  if (span(doc, low, high))
    for (int32_t n = low; n <= high; ++n) {
      CStyledLine line(doc, n);
      // A line that gave no data is left out, since WriteLine would still put a bare CR LF in the
      // file.
      if (line.Length() > 0) w.WriteLine(line.GetRtf(w));
    }
  w.WriteTrailer();
  return w.Commit();
}

// The pieces follow each other with no line feed between them, unlike the file form.
std::string RtfDocument(CStyledReportDoc& doc, int32_t low, int32_t high, const PageMetrics& printer,
                        unsigned owner) {
  CRtfWriter w(owner);
  prepare(w, printer);
  std::string out = w.GetHeader() + w.GetColourTable() + w.GetFontTable() + w.GetPageSettings();
  if (span(doc, low, high))
    for (int32_t n = low; n <= high; ++n) {
      CStyledLine line(doc, n);
      if (line.Length() > 0) out += line.GetRtf(w);
    }
  return out + w.GetTrailer() + "\n";
}

// The extra byte is never written: GMEM_ZEROINIT makes it the closing NUL. The caller owns the
// unlocked block.
global::hglobal GlobalText(const std::string& text) {
  const global::hglobal h =
      global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, static_cast<uint32_t>(text.size()) + 1);
  if (!h) return 0;
  const farptr base = global::lock(h);
  // A block past 64 KB spans several selectors: copy segment by segment.
  size_t done = 0;
  while (done < text.size()) {
    const farptr at = mem::add(base, static_cast<int64_t>(done));
    // Bytes left in the current segment. With the base at offset 0, 70000 bytes go as 65536 and
    // then 4464.
    const uint32_t room = 0x10000u - (at & 0xFFFFu);
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(room, text.size() - done));
    uint8_t* p = mem::ptr(at, n);
    if (!p) {
      global::unlock(h);
      global::free(h);
      return 0;
    }
    std::memcpy(p, text.data() + done, n);
    done += n;
  }
  global::unlock(h);
  return h;
}

global::hglobal BuildRtfBlock(CStyledReportDoc& doc, int32_t low, int32_t high, const PageMetrics& printer,
                              unsigned owner) {
  return GlobalText(RtfDocument(doc, low, high, printer, owner));
}

}  // namespace qn::styled
