// The styled report document: the reader side of the three files a styled
// report is written in (qn/styled_files.h).  It loads both indexes into
// memory, keeps a window of up to 300 line records, hands out copies of
// single records, grows the indexes as the formatter announces lines and
// pages, and deletes the three files when it goes.
//
// Everything read from the files is outside input:
// - a record length outside 1 to 32,767, an offset outside the report file
//   or a record that runs past the file's end reads as a failed line
//   (length 0); the record after it is read at its own index offset, so
//   one damaged record fails its line alone;
// - nothing is allocated that the files' sizes do not justify: the index
//   arrays follow the complete entries found, a record is allocated only
//   once it is known to lie inside the report file;
// - a page number in the line index outside 0 .. page count is clamped as
//   GetPageOfLine clamps its argument.
// Decisions where the description leaves it open:
// - a report name without a "." gets ".lid" and ".pid" appended;
// - when a cache fill fails after the line asked for was read, that line
//   is handed out (the lines before the failure are good);
// - a growth step with a negative count, or one that would take more than
//   kMaxIndexBytes for an array, counts as memory that cannot be had: the
//   indexes freeze;
// - the destructor deletes the three files also after a failed Open, so
//   the document must only ever be given private copies.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qn/mem.h"

namespace qn::styled {

class CStyledReportDoc {
 public:
  static constexpr int kCacheSlots = 300;
  static constexpr size_t kMaxIndexBytes = size_t(1) << 30;

  explicit CStyledReportDoc(const char* reportName);
  virtual ~CStyledReportDoc();
  CStyledReportDoc(const CStyledReportDoc&) = delete;
  CStyledReportDoc& operator=(const CStyledReportDoc&) = delete;

  int Open();
  int32_t GetLineCount() const { return line_count_; }
  int32_t GetPageCount() const { return page_count_; }
  // A new copy (new[]) of the line's record in *copy, its length returned;
  // 0 and null for a line outside 0 .. line count - 1 or one that cannot
  // be read.
  int ReadLine(int32_t line, char** copy);
  int32_t GetPageOfLine(int32_t line) const;
  int32_t GetFirstLineOfPage(int32_t page) const;
  void GrowIndexes(int32_t pageCount, int32_t lineCount);

  const std::string& ReportName() const { return report_name_; }
  const std::string& LineIndexName() const { return lid_name_; }
  const std::string& PageIndexName() const { return pid_name_; }
  bool Frozen() const { return frozen_ != 0; }
  int32_t CacheFirst() const { return cache_first_; }
  int32_t CacheLast() const { return cache_last_; }

 private:
  // A slot: the record's bytes; empty for a record that could not be read.
  using Slot = std::vector<char>;
  // Reads the record at the report stream's position into the slot, the
  // file being `size` bytes long; false (slot emptied) when it is not a
  // whole record inside the file.
  bool ReadRecord(int32_t& pos, int32_t size, Slot& slot);
  int32_t ReportSize();
  int HandOut(int32_t line, char** copy);

  qn::farptr report_ = 0, lid_ = 0, pid_ = 0;
  std::string report_name_, lid_name_, pid_name_;
  int32_t line_count_ = 0, page_count_ = 0;
  std::vector<int32_t> offsets_, line_pages_, page_lines_;
  int16_t frozen_ = 0;
  std::vector<Slot> slots_;
  std::vector<bool> slot_read_;
  int32_t cache_first_ = -1, cache_last_ = -1;
  int32_t last_requested_ = 0;
};

}  // namespace qn::styled
