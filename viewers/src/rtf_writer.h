// The styled viewer's RTF export: the RTF text builder CRtfWriter, its
// file form CRtfFileWriter, and the two entry points the frame calls for
// Save Selection, Copy and the export launch modes.
//
// A document as both forms write it (file form: every line feed below is
// CR LF in the file; memory form: only the line feeds inside the tables
// and the one after the trailer, then a NUL):
//
//   {\rtf1\ansi\deff0\deflang1024                            header
//   {\colortbl;\red112\green219\blue147;                      colour 0 automatic, then 68 seeds
//   ...\red147\green219\blue112;
//   }
//   {\fonttbl\f0\fnil Times New Roman;                        font n = style font index n - 1
//   \f1\fnil Courier New;
//   ...}
//   \paperw12240 \paperh15840 \margl1440 \margr1440 \margt1440 \margb1440 \gutter0    in twips
//   {\pard \tx1\tx1440\tqdec\tx5760\cf3\f1\fs20\b0\i0\ul0\tab Name\cf3\tab 12.50\par}   one line
//   \page                                                     a page-break line
//   }
//
// Run texts are converted from OEM to ANSI; a backslash or brace is
// preceded by a backslash, and every byte at or above 0x80, below 0x20 or
// DEL (0x7F) is written as \'hh (lower-case hex), so readers that take
// only 7-bit text read the same characters and no control byte (a NUL
// above all, which would end the clipboard's text) reaches the document.
//
// How the frame calls it:
//   - Save Selection and launch mode 2: WriteRtfFile(doc, low, high,
//     printerMetrics, dosName, owner).  dosName is a DOS path (the save
//     dialog's full name, or the hold name with ".rtf"); false when the
//     file cannot be made or written, and then the file is as it was.
//   - Copy and launch mode 3: BuildRtfBlock(doc, low, high,
//     printerMetrics, owner) gives a zero-filled movable global block
//     holding the document and its NUL (0 when memory runs out); the frame
//     puts it on the clipboard under the registered "Rich Text Format"
//     beside CF_TEXT and does not free it.
// low..high are the selection's ends (both included); owner is the window
// that owns the "missing color" boxes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qn/global.h"

namespace qn::styled {

class CStyledReportDoc;
struct PageMetrics;

// The colour table's seed colours (COLORREF, 0x00BBGGRR), RTF colours 1
// to 68 in this order.
inline constexpr int kSeedColourCount = 68;
extern const uint32_t kSeedColours[kSeedColourCount];

class CRtfWriter {
 public:
  explicit CRtfWriter(unsigned owner = 0) : owner_(owner) {}
  virtual ~CRtfWriter() = default;

  // Appends "family face;".
  void AddFont(const std::string& face, const std::string& family);
  // Appends "\red%i\green%i\blue%i;".
  void AddColour(int red, int green, int blue);
  void AddColourRef(uint32_t colour);
  void AddSeedColours();
  // The 1-based number of the first entry equal to the colour's text;
  // when none is, a "missing color" box shows the text and the answer is 0.
  int GetColourNumber(uint32_t colour) const;
  void SetPage(int paperWidth, int paperHeight, int left, int right, int top, int bottom, int gutter);

  // The fonts of the style font table (QWLOOKS) from index -1 on, up to
  // the name of index -1 coming again (at most kMaxFonts).
  void AddStyleFonts();
  // The page settings in twips from a device's page metrics.
  void SetPageFromMetrics(const PageMetrics& m);

  std::string GetHeader() const;
  std::string GetColourTable() const;
  std::string GetFontTable() const;
  std::string GetPageSettings() const;
  std::string GetTrailer() const;

  const std::vector<std::string>& Fonts() const { return fonts_; }
  const std::vector<std::string>& Colours() const { return colours_; }

  // A style table whose names never repeat the first still ends here.
  static constexpr int kMaxFonts = 256;

 private:
  unsigned owner_ = 0;
  int page_[7] = {0, 0, 0, 0, 0, 0, 0};
  std::vector<std::string> fonts_;
  std::vector<std::string> colours_;
};

// The file form.  The pieces go to a temporary file beside the named one,
// which replaces it only once everything is written and flushed: a full
// disk or a failed write leaves the named file as it was.
class CRtfFileWriter : public CRtfWriter {
 public:
  // fileName is a DOS path; a device, a missing directory or a file that
  // cannot be created leaves the writer closed and nothing is written.
  explicit CRtfFileWriter(const std::string& fileName, unsigned owner = 0);
  ~CRtfFileWriter() override;
  CRtfFileWriter(const CRtfFileWriter&) = delete;
  CRtfFileWriter& operator=(const CRtfFileWriter&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  // Each writes its piece and one line feed (CR LF in the file).
  void WriteHeader();
  void WriteColourTable();
  void WriteFontTable();
  void WritePageSettings();
  void WriteLine(const std::string& text);
  void WriteTrailer();
  // Flushes and puts the file in place; false (the temporary file
  // removed, the named file as it was) when anything failed.  The
  // destructor discards a file not committed.
  bool Commit();

 private:
  void Put(const std::string& text);
  std::FILE* file_ = nullptr;
  std::string native_, temp_;
  bool failed_ = false;
};

bool WriteRtfFile(CStyledReportDoc& doc, int32_t low, int32_t high, const PageMetrics& printer,
                  const std::string& dosName, unsigned owner = 0);
// A text in a zero-filled movable global block, NUL-ended (0 when no
// memory can be had).
global::hglobal GlobalText(const std::string& text);
global::hglobal BuildRtfBlock(CStyledReportDoc& doc, int32_t low, int32_t high, const PageMetrics& printer,
                              unsigned owner = 0);

// The memory form's text (without its NUL) for the lines low..high.
std::string RtfDocument(CStyledReportDoc& doc, int32_t low, int32_t high, const PageMetrics& printer,
                        unsigned owner = 0);

}  // namespace qn::styled
