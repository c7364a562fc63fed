// Fuzzes QNVVSET's fixed-column files: NAME.DAT made of the input's bytes,
// read through the read slots with a buffer whose size the input chooses.
//
// What must hold: the records are the file's lines, in order, as a plain
// reading gives them (a line ends with LF, a CR before it is dropped, a
// 0x1A that ends the file is dropped), each padded with blanks to the
// buffer; a line longer than the buffer is an error naming its line and
// reading goes on after it; a keyed read of length 0 starts again at the
// first line; the file is left as it was.
//
// Input: one byte for the buffer size (1 to 40), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vvset_harness.h"

namespace {

fuzz::Vvset vv;

struct Line {
  bool too_long;
  std::string record;
};

// The lines as a plain reading gives them.
std::vector<Line> reference(const std::string& text, size_t cap) {
  std::vector<Line> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    at = lf == std::string::npos ? text.size() : lf + 1;
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (lf == std::string::npos && !line.empty() && line.back() == '\x1a') {
      line.pop_back();
      if (line.empty()) break;
    }
    if (line.size() > cap) out.push_back({true, ""});
    else out.push_back({false, line + std::string(cap - line.size(), ' ')});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vv.init("fixline_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t cap = 1 + data[0] % 40;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = vv.file("EMPF.DAT");
  fuzz::write_file(path, data + 1, size - 1);
  const std::vector<Line> want = reference(text, size_t(cap));

  vv.connect();
  uint32_t f = 0, p = 0;
  vv_check(vv.open_file("EMPF", qn::vxdrv::kModeFix, false, 0, 0, 0, &f).rc == 0);
  vv_check(vv.open_path(f, cap, &p).rc == 0);
  for (int pass = 0; pass < 2; ++pass) {
    fuzz::Answer a = pass == 0 ? vv.read_next(p, cap) : vv.keyed_read(p, cap);
    for (size_t i = 0;; ++i) {
      if (i == want.size()) {
        vv_check(a.rc == 0 && a.length == 0);
        break;
      }
      if (want[i].too_long) {
        vv_check(a.rc == qn::vxdrv::kDriverError && a.code == qn::vxdrv::kDbTooLong);
        vv_check(a.text.find("LINE " + std::to_string(i + 1) + " ") != std::string::npos);
      } else {
        vv_check(a.rc == 0 && a.record == want[i].record);
      }
      a = vv.read_next(p, cap);
    }
    vv_check(vv.read_next(p, cap).length == 0);
  }
  vv.close_file(f);
  vv.disconnect();
  FILE* in = std::fopen(path.c_str(), "rb");
  std::string after;
  char buf[4096];
  size_t n;
  while (in && (n = std::fread(buf, 1, sizeof buf, in)) > 0) after.append(buf, n);
  if (in) std::fclose(in);
  vv_check(after == text);
  return 0;
}
