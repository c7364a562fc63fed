// Fuzzes the procedure chunk parser: the input is a procedure file,
// parsed from a drive, and the same bytes split at line feeds into two
// line arrays parsed onto the list; then the appended chunks are merged
// back over one chunk and the list is dumped.  Every chunk has a known
// type and lines of at most 254 characters from the file; no line is
// lost unless JOIN chunks were joined (their comments go); the dump
// writes two blocks a chunk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "private_dir.h"
#include "qn/chunk.h"
#include "qn/dosname.h"
#include "qn/msgbox.h"
#include "qn/profile.h"

namespace {

std::string g_dir;  // native root of drive C

void setup() {
  if (!g_dir.empty()) return;
  char win[] = "/tmp/qnchunkwin-XXXXXX";
  char drive[] = "/tmp/qnchunkc-XXXXXX";
  if (!mkdtemp(win) || !mkdtemp(drive)) std::abort();
  fuzz::remove_at_exit(win);
  fuzz::remove_at_exit(drive);
  setenv("QUARN_WINDIR", win, 1);
  qn::profile::write_string("Drives", "C", drive, "WQUARN.INI");
  qn::dos::reload_drives();
  qn::ui::set_quiet(true);
  g_dir = drive;
}

bool known_type(int16_t t) {
  switch (t) {
    case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 15: case 16: case 17: case 22:
      return true;
    default:
      return false;
  }
}

// Checks the list and gives its count of lines and comment lines.
int check(CPARSERFILECHUNKLIST* l, bool from_file, bool* joined) {
  int lines = 0;
  for (int i = 0; i < l->GETCOUNT(); ++i) {
    CFILECHUNK* c = l->GETCHUNKAT(i);
    if (!c || !known_type(c->GETTYPE())) std::abort();
    if (c->GETTYPE() == 10) *joined = true;
    CStringArray* a = c->GETCSTRINGARRAYPOINTER();
    for (int k = 0; k < a->GetSize(); ++k)
      if (from_file && a->GetAt(k).GetLength() > 254) std::abort();
    lines += a->GetSize();
    if (CStringArray* m = c->GETCSTRINGCOMMENTARRAYPOINTER()) lines += m->GetSize();
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream(g_dir + "/IN.QEX", std::ios::binary) << text;
  }
  CWORDPAIRSPARSER p("C:\\IN.QEX", INITIAL_KEYS, TERMINAL_KEYS);
  CPARSERFILECHUNKLIST* l = p.GETCHUNKLIST();
  if (!l) std::abort();
  bool joined = false;
  check(l, true, &joined);

  // The same bytes as two line arrays, split in the middle.
  CStringArray first, second;
  size_t at = 0, n = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    (n++ % 2 ? second : first).Add(text.substr(at, end - at).c_str());
    at = end + 1;
  }
  const int before = l->GETCOUNT();
  const int lines_before = check(l, true, &joined);
  p.PARSE(&first, &second);
  bool joined_new = false;
  const int lines_after = check(l, false, &joined_new);
  const int given = first.GetSize() + second.GetSize();
  if (!joined_new && lines_after - lines_before != given) std::abort();
  if (lines_after - lines_before > given) std::abort();

  // The appended chunks go back over one of the old ones.
  const int count = l->GETCOUNT();
  if (before > 0 && count > before) {
    const int target = size ? data[0] % before : 0;
    if (l->MERGETAIL(before, count, target) != 1) std::abort();
    if (l->GETCOUNT() > count - 1) std::abort();
  }
  if (l->MERGETAIL(count, count, 0) != 0) std::abort();
  check(l, false, &joined_new);

  if (p.DUMP("C:\\OUT.DMP") != 1) std::abort();
  std::ifstream in(g_dir + "/OUT.DMP", std::ios::binary);
  std::string dump((std::istreambuf_iterator<char>(in)), {});
  size_t starts = 0;
  for (size_t pos = 0; (pos = dump.find(" START>\r\n", pos)) != std::string::npos; ++pos) ++starts;
  if (starts < size_t(2 * l->GETCOUNT())) std::abort();
  unlink((g_dir + "/OUT.DMP").c_str());
  return 0;
}
