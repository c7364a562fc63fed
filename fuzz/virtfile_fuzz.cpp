// Fuzzes the editor's text buffer: the input is a file's bytes, loaded
// and saved again.  The file written must be the text before the first
// 0x1A with every line ended by CR LF (a line ended by LF alone gets its
// CR; a last line without an end keeps none; an empty text is one empty
// line), followed by one 0x1A; and loading it again must give the same
// lines.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "private_dir.h"
#include "qn/dosname.h"
#include "qn/msgbox.h"
#include "wpvirt.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "virtfile_fuzz: %s\n", what);
  std::abort();
}

const std::string& dir() {
  static const std::string d = [] {
    char templ[] = "/tmp/quarn-virtfile-XXXXXX";
    const char* made = ::mkdtemp(templ);
    check(made != nullptr, "no private directory");
    fuzz::remove_at_exit(made);
    ::setenv("TMP", made, 1);
    qn::ui::set_quiet(true);
    return std::string(made);
  }();
  return d;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string native = dir() + "/F.QEX";
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(native, std::ios::binary | std::ios::trunc);
    out << input;
  }
  const std::string name = qn::dos::to_dos(dir()) + "\\F.QEX";
  std::string expected;
  const std::string text = input.substr(0, input.find('\x1A'));
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) expected += '\r';
    expected += text[i];
  }
  if (expected.empty()) expected = "\r\n";
  expected += '\x1A';
  {
    qn::edit::TVirtFile f;
    check(f.Load(name, false), "the file did not load");
    const int32_t lines = f.GetLineCount();
    check(lines >= 1, "no line after a load");
    check(f.Save(), "the save failed");
    check(read_file(native) == expected, "the saved file is not the text");
    check(read_file(dir() + "/F.BAK") == input, "the backup is not the old file");
    qn::edit::TVirtFile again;
    check(again.Load(name, false), "the saved file did not load");
    check(again.GetLineCount() == lines, "the saved file has other lines");
    for (int32_t n = 1; n <= lines; ++n) check(*again.GetLine(n) == *f.GetLine(n), "a line read back differs");
  }
  ::unlink((dir() + "/F.BAK").c_str());
  return 0;
}
