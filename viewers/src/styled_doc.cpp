// CStyledReportDoc: the three files of a styled report read through the
// engine host's streams (qn/styled_files.h draws them; styled_doc.h says
// what is checked).
#include "styled_doc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "qn/bytes.h"
#include "qn/clib.h"
#include "qn/styled_files.h"

namespace qn::styled {

namespace {

constexpr int kSeekSet = 0;
constexpr int kSeekEnd = 2;

// One 4-byte little-endian item from a stream.
bool read32(qn::farptr stream, int32_t* v) {
  uint8_t b[4];
  if (_FREAD(b, 4, 1, stream) != 1) return false;
  *v = ld<int32_t>(b);
  return true;
}

// Resizes an index array to n entries, the new ones zero; false (the
// array as it was) when n is negative, too large or memory is short.
bool resize_index(std::vector<int32_t>& a, int64_t n) {
  if (n < 0 || static_cast<uint64_t>(n) * sizeof(int32_t) > CStyledReportDoc::kMaxIndexBytes) return false;
  try {
    a.resize(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

CStyledReportDoc::CStyledReportDoc(const char* reportName)
    : report_name_(reportName ? reportName : ""),
      lid_name_(styfile::index_name(report_name_, ".lid")),
      pid_name_(styfile::index_name(report_name_, ".pid")),
      slots_(kCacheSlots),
      slot_read_(kCacheSlots, false) {}

CStyledReportDoc::~CStyledReportDoc() {
  if (report_) _FCLOSE(report_);
  if (lid_) _FCLOSE(lid_);
  if (pid_) _FCLOSE(pid_);
  _UNLINK(lid_name_.c_str());
  _UNLINK(pid_name_.c_str());
  _UNLINK(report_name_.c_str());
}

int32_t CStyledReportDoc::ReportSize() {
  if (_FSEEK(report_, 0, kSeekEnd) != 0) return 0;
  const int32_t size = _FTELL(report_);
  return size < 0 ? 0 : size;
}

bool CStyledReportDoc::ReadRecord(int32_t& pos, int32_t size, Slot& slot) {
  slot.clear();
  slot.shrink_to_fit();
  uint8_t head[styfile::RECORD_HEAD];
  if (pos < 0 || pos > size - int32_t(styfile::RECORD_HEAD)) return false;
  if (_FREAD(head, sizeof head, 1, report_) != 1) return false;
  const int length = styfile::RECORD_LENGTH.get(head);
  pos += styfile::RECORD_HEAD;
  if (length < styfile::kMinRecord || length > styfile::kMaxRecord || length > size - pos) return false;
  try {
    slot.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (_FREAD(slot.data(), static_cast<size_t>(length), 1, report_) != 1) {
    slot.clear();
    return false;
  }
  pos += length;
  return true;
}

int CStyledReportDoc::Open() {
  report_ = _FOPEN(report_name_.c_str(), "rb");
  lid_ = _FOPEN(lid_name_.c_str(), "rb");
  pid_ = _FOPEN(pid_name_.c_str(), "rb");
  if (!report_ || !lid_ || !pid_) return 0;

  // The line index: its complete entries, counted, then read.
  int32_t lines = 0;
  for (int32_t a, b; read32(lid_, &a) && read32(lid_, &b);) ++lines;
  _FSEEK(lid_, 0, kSeekSet);
  if (!resize_index(offsets_, int64_t(lines) + 1) || !resize_index(line_pages_, int64_t(lines) + 1)) return 0;
  line_count_ = lines;
  for (int32_t n = 0; n < lines; ++n)
    if (!read32(lid_, &offsets_[size_t(n)]) || !read32(lid_, &line_pages_[size_t(n)])) break;

  // The page index; its last entry is the page being written.
  int32_t pages = 0;
  for (int32_t a; read32(pid_, &a);) ++pages;
  _FSEEK(pid_, 0, kSeekSet);
  if (!resize_index(page_lines_, int64_t(pages) + 1)) return 0;
  for (int32_t p = 0; p < pages; ++p)
    if (!read32(pid_, &page_lines_[size_t(p)])) break;
  page_count_ = pages > 0 ? pages - 1 : 0;

  // The first window, read from the start of the report file.
  const int32_t size = ReportSize();
  _FSEEK(report_, 0, kSeekSet);
  int32_t pos = 0;
  int k = 0;
  for (; k < line_count_ && k < kCacheSlots; ++k) {
    if (!ReadRecord(pos, size, slots_[size_t(k)])) break;
    slot_read_[size_t(k)] = true;
  }
  if (k >= 1) {
    cache_first_ = 0;
    cache_last_ = k - 1;
  }
  return 1;
}

int CStyledReportDoc::HandOut(int32_t line, char** copy) {
  const size_t k = static_cast<size_t>(line - cache_first_);
  const Slot& slot = slots_[k];
  if (!slot_read_[k] || slot.empty()) return 0;
  char* out = new (std::nothrow) char[slot.size()];
  if (!out) return 0;
  std::memcpy(out, slot.data(), slot.size());
  *copy = out;
  last_requested_ = line;
  return static_cast<int>(slot.size());
}

int CStyledReportDoc::ReadLine(int32_t line, char** copy) {
  if (copy) *copy = nullptr;
  if (!copy || !report_ || line < 0 || line >= line_count_) return 0;
  if (cache_first_ >= 0 && line >= cache_first_ && line <= cache_last_) return HandOut(line, copy);

  // A miss: a window placed ahead in the direction of travel.
  int32_t start = line < last_requested_ ? line - 200 : line - 100;
  if (start < 0) start = 0;
  const int32_t size = ReportSize();
  int32_t pos = offsets_[size_t(start)];
  if (pos >= 0 && pos <= size) _FSEEK(report_, pos, kSeekSet);
  int k = 0;
  for (; start + k < line_count_ && k < kCacheSlots; ++k) {
    const size_t slot = size_t(k);
    if (ReadRecord(pos, size, slots_[slot])) {
      slot_read_[slot] = true;
      continue;
    }
    // A damaged record fails its own line; the next is read at its own
    // offset.  A record missing at the end of the file ends the window.
    slot_read_[slot] = false;
    const int32_t next = start + k + 1;
    if (next >= line_count_) {
      ++k;
      break;
    }
    pos = offsets_[size_t(next)];
    if (pos < 0 || pos > size - int32_t(styfile::RECORD_HEAD)) {
      ++k;
      break;
    }
    _FSEEK(report_, pos, kSeekSet);
  }
  cache_first_ = start;
  cache_last_ = start + k - 1;
  if (line > cache_last_) return 0;
  return HandOut(line, copy);
}

int32_t CStyledReportDoc::GetPageOfLine(int32_t line) const {
  line = std::clamp(line, int32_t(0), line_count_);
  if (size_t(line) >= line_pages_.size()) return 0;
  return std::clamp(line_pages_[size_t(line)], int32_t(0), page_count_);
}

int32_t CStyledReportDoc::GetFirstLineOfPage(int32_t page) const {
  page = std::clamp(page, int32_t(0), page_count_);
  if (size_t(page) >= page_lines_.size()) return 0;
  return page_lines_[size_t(page)];
}

void CStyledReportDoc::GrowIndexes(int32_t pageCount, int32_t lineCount) {
  if (frozen_ || !lid_ || !pid_) return;
  // A failed resize keeps its array whole; the ones already resized are
  // put back, so the document goes on with its old counts.
  const size_t lines_then = offsets_.size();
  if (!resize_index(offsets_, int64_t(lineCount) + 1)) {
    frozen_ = 1;
    return;
  }
  if (!resize_index(line_pages_, int64_t(lineCount) + 1)) {
    offsets_.resize(lines_then);
    frozen_ = 1;
    return;
  }
  if (!resize_index(page_lines_, int64_t(pageCount) + 1)) {
    offsets_.resize(lines_then);
    line_pages_.resize(lines_then);
    frozen_ = 1;
    return;
  }
  const int32_t old_lines = line_count_;
  _FSEEK(lid_, static_cast<int32_t>(std::min<int64_t>(int64_t(old_lines) * styfile::lid::BYTES, INT32_MAX)), kSeekSet);
  line_count_ = lineCount;
  for (int32_t n = old_lines; n <= lineCount; ++n)
    if (!read32(lid_, &offsets_[size_t(n)]) || !read32(lid_, &line_pages_[size_t(n)])) break;

  const int32_t old_pages = page_count_;
  _FSEEK(pid_, static_cast<int32_t>(std::min<int64_t>(int64_t(old_pages) * styfile::pid::BYTES, INT32_MAX)), kSeekSet);
  page_count_ = pageCount;
  for (int32_t p = old_pages; p <= pageCount; ++p)
    if (!read32(pid_, &page_lines_[size_t(p)])) break;
}

}  // namespace qn::styled
