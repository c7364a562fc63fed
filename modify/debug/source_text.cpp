// The debugger's source lines and help texts.
//
// DBGTXT gives line n of the procedure's source file, named by its
// 18-character name-type-mode word.  Line -1 prepares the text store: the
// whole file is read once into at most 2500 lines and 60000 bytes, each
// line kept up to its last non-blank character, so that the window can
// move through the source without reading the file again.  Lines past
// what the store holds are read from the file; an empty read fixes the
// line count there.
//
// DBGHLP shows help text 1, 2 or 3 (the files MDEBUG1, MDEBUG2 and
// MDEBUG3 of type ERR, found along the search paths): in line mode each
// line through the output routine, in window mode in one box.
#include "debug_window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/envir.h"
#include "qn/blocks/flycm.h"
#include "qn/chain.h"
#include "qn/recio.h"

namespace qn::modify {

namespace {

constexpr int32_t kStoreLines = 2500;
constexpr size_t kStoreBytes = 60000;
constexpr int kHelpLines = 18;

struct TextStore {
  std::string name;                // the file the store holds
  bool used = false;               // false: lines are read from the file
  std::vector<std::string> lines;  // each up to its last non-blank
  size_t bytes = 0;
  bool complete = false;           // the whole file is in the store
  int32_t count = 0;               // lines known (-1 an empty file, 0 not yet known)
};
TextStore& store() {
  static TextStore s;
  return s;
}

// Line n of the file as it reads, or false past its end.
bool read_file_line(const uint8_t* name, int32_t n, std::string& out) {
  uint8_t buffer[520] = {};
  int16_t length = 0;
  if (ERRGET(&n, name, buffer, &length) < 0 || length <= 0) return false;
  out.assign(reinterpret_cast<const char*>(buffer), size_t(std::min<int16_t>(length, 512)));
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == 0x1A) c = ' ';
  return true;
}

std::string kept(std::string s) {
  const size_t last = s.find_last_not_of(' ');
  s.resize(last == std::string::npos ? 1 : last + 1);
  if (s.empty()) s = " ";
  return s;
}

using IntelmFn = int32_t(int32_t*, const int32_t*, const int32_t*);

// The forms interface, when the host offers one, may keep the source
// itself: a nonzero answer leaves the store unused.
bool forms_interface_keeps_source() {
  if (envir::DEBUGGER_ELEMENT.get() == 0) return false;
  auto* f = host::bind<IntelmFn>("INTELM", "QNSTUB");
  if (!f) return false;
  int32_t result = 1;
  const int32_t handle = 0, mode = 2;
  f(&result, &handle, &mode);
  return result != 0;
}

void prepare(const uint8_t* name) {
  TextStore& s = store();
  s = TextStore{};
  s.name.assign(reinterpret_cast<const char*>(name), 18);
  if (forms_interface_keeps_source()) return;
  s.used = true;
  for (int32_t n = 1;; ++n) {
    std::string line;
    if (!read_file_line(name, n, line)) {
      s.complete = true;
      break;
    }
    line = kept(line);
    if (n > kStoreLines || s.bytes + line.size() > kStoreBytes) break;
    s.bytes += line.size();
    s.lines.push_back(std::move(line));
  }
  s.count = s.lines.empty() && s.complete ? -1 : s.complete ? int32_t(s.lines.size()) : 0;
}

}  // namespace

std::string source_line(int32_t line, bool* found) {
  uint8_t text[80];
  int16_t length = 0;
  const uint8_t* name = flycm::SOURCE_NAME.ptr();
  DBGTXT(&line, name, text, &length);
  *found = length > 0;
  return std::string(reinterpret_cast<const char*>(text), size_t(std::clamp<int16_t>(length, 0, 80)));
}

}  // namespace qn::modify

using namespace qn;
using namespace qn::modify;

QN_EXPORT void DBGTXT(const int32_t* line, const uint8_t* name, uint8_t* text, int16_t* length) {
  *length = 0;
  TextStore& s = store();
  if (*line == -1) {
    prepare(name);
    return;
  }
  std::memset(text, ' ', 80);
  const int32_t n = *line;
  if (n < 1 || s.count == -1 || (s.count > 0 && n > s.count)) return;
  std::string got;
  if (s.used && n <= int32_t(s.lines.size())) {
    got = s.lines[size_t(n - 1)];
  } else if (!read_file_line(name, n, got)) {
    s.count = n - 1 > 0 ? n - 1 : -1;
    return;
  }
  got = kept(got);
  const size_t shown = std::min<size_t>(got.size(), 80);
  std::memcpy(text, got.data(), shown);
  *length = int16_t(shown);
}

QN_EXPORT void DBGHLP(const int16_t* n) {
  if (*n < 1 || *n > 3) return;
  uint8_t name[18];
  std::memset(name, ' ', sizeof name);
  const std::string file = "MDEBUG" + std::to_string(*n);
  std::memcpy(name, file.data(), file.size());
  std::memcpy(name + 8, "ERR", 3);
  name[16] = '*';
  std::vector<std::string> lines;
  for (int32_t line = 1; line <= kHelpLines; ++line) {
    std::string t;
    if (!read_file_line(name, line, t)) break;
    lines.push_back(kept(t) == " " ? std::string() : kept(t));
  }
  const bool window = flycm::WINDOW_MODE.get() == 1;
  if (lines.empty()) {
    if (window) {
      debug_popup_line(" Help file not found");
      debug_popup_show();
    } else {
      debug_line("Help file not found");
    }
    return;
  }
  if (!window) {
    for (const std::string& l : lines) debug_line(l);
    return;
  }
  debug_help_box(lines, int(lines.size()) == kHelpLines);
}
