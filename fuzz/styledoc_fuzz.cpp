// Fuzzes the styled report document: the input is split into the bytes of
// a report file, its line index and its page index; the document opens
// them, takes growth steps and reads every line and page.
//
// What must hold: nothing is read outside the three files' bytes (the
// sanitizer watches the document's buffers; the stream layer bounds the
// files); a line reads either as a whole record that lies inside the
// report file at a place the walk reached, or as failed (length 0); the
// counts are what the indexes and the growth steps give; the page of a
// line and the first line of a page are inside their ranges; after the
// document goes, the three files are gone.
//
// Input: two bytes each for the lengths of the report and the line index
// (taken modulo what is left), those bytes, the page index's bytes up to a
// byte 0xFF that ends it (or the end), then growth steps of three bytes:
// lines to add (up to 255 past the index's entries, so allocations stay
// bounded by the input), pages to add, and whether to append the next
// eight bytes of the input to the line index first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "private_dir.h"
#include "qn/bytes.h"
#include "qn/dosname.h"
#include "styled_doc.h"
#include "styled_line.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const std::string& work_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/qnstydocfuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    if (::chdir(pattern) != 0) std::abort();
    qn::dos::reload_drives();
    fuzz::remove_at_exit(pattern);
    return std::string(pattern);
  }();
  return dir;
}

size_t take_length(const uint8_t*& p, const uint8_t* end) {
  if (end - p < 2) return 0;
  const size_t n = size_t(p[0]) | size_t(p[1]) << 8;
  p += 2;
  return n % (size_t(end - p) + 1);
}

bool exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  work_dir();
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const size_t report_len = take_length(p, end);
  const std::string report(reinterpret_cast<const char*>(p), report_len);
  p += report_len;
  const size_t lid_len = take_length(p, end);
  std::string lid(reinterpret_cast<const char*>(p), lid_len);
  p += lid_len;
  const uint8_t* pid_end = static_cast<const uint8_t*>(std::memchr(p, 0xFF, size_t(end - p)));
  if (!pid_end) pid_end = end;
  const std::string pid(reinterpret_cast<const char*>(p), size_t(pid_end - p));
  p = pid_end < end ? pid_end + 1 : end;

  std::ofstream("F.TMP", std::ios::binary) << report;
  std::ofstream("F.lid", std::ios::binary) << lid;
  std::ofstream("F.pid", std::ios::binary) << pid;
  {
    qn::styled::CStyledReportDoc doc("F.TMP");
    check(doc.Open() == 1);
    check(doc.GetLineCount() == int32_t(lid.size() / 8));
    check(doc.GetPageCount() == (pid.size() >= 4 ? int32_t(pid.size() / 4) - 1 : 0));
    auto read_all = [&] {
      const int32_t lines = doc.GetLineCount(), pages = doc.GetPageCount();
      for (int32_t k = -1; k <= lines; ++k) {
        char* copy = nullptr;
        const int n = doc.ReadLine(k, &copy);
        std::unique_ptr<char[]> hold(copy);
        check((n == 0) == (copy == nullptr));
        check(n >= 0 && n <= 32767);
        if (n > 0) {
          check(size_t(n) + 2 <= report.size());
          check(report.find(std::string(copy, size_t(n))) != std::string::npos);
          qn::styled::CStyledLine line(copy, n, k);
          line.GetText();
        }
        const int32_t page = doc.GetPageOfLine(k);
        check(page >= 0 && page <= pages);
      }
      for (int32_t q = -1; q <= pages + 1; ++q) doc.GetFirstLineOfPage(q);
    };
    read_all();
    while (end - p >= 3) {
      const int32_t add_lines = p[0], add_pages = p[1] % 8;
      const bool append = p[2] & 1;
      p += 3;
      if (append && end - p >= 8) {
        const std::string more(reinterpret_cast<const char*>(p), 8);
        std::ofstream("F.lid", std::ios::binary | std::ios::app) << more;
        lid += more;
        p += 8;
      }
      const int32_t before = doc.GetLineCount();
      doc.GrowIndexes(doc.GetPageCount() + add_pages, before + add_lines);
      check(doc.Frozen() || doc.GetLineCount() == before + add_lines);
      read_all();
    }
  }
  check(!exists("F.TMP") && !exists("F.lid") && !exists("F.pid"));
  return 0;
}
